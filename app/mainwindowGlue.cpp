// The main window's small glue between its controls and the engine, the
// views and the recorder: the EQ window, the oscillator window and its
// generator, input monitoring and the record button.
#include <QAction>
#include <QThread>
#include <cstring>

#include "app/audioFileChecker.h"
#include "app/dialogRecSetup.h"
#include "app/mainwindow.h"
#include "app/skdProgressDialog.h"
#include "audio/oscillator.h"
#include "audio/recEngineThread.h"
#include "engine/peakEq.h"
#include "ui_mainwindow.h"

namespace {
// Pause between switching the generator off and changing its parameters.
constexpr unsigned long kOscSettleMs = 10;
// One recording peak buffer: 1433 display columns of two (left, right) pairs.
constexpr size_t kRecPeakBufferBytes = 22928;
}  // namespace

// These text-based connections are matched at run time: a renamed slot still compiles, and only a
// Qt warning shows that it no longer connects. mRecEngine must exist by now, and a second call
// would make each slot run twice per signal.
void MainWindow::connectGlue() {
  connect(&mOscWindow, SIGNAL(selOscOnOff(int)), this, SLOT(oscIndicatorChanged(int)));
  connect(&mOscWindow, SIGNAL(freqChanged(int)), this, SLOT(oscFreqChanged(int)));
  connect(&mOscWindow, SIGNAL(levelChanged(double)), this, SLOT(oscLevelChanged(double)));
  connect(&mOscWindow, SIGNAL(oscParamChanged()), this, SLOT(oscParamChanged()));
  connect(&mOscWindow, SIGNAL(selectInMonitorEnToMain(bool)), this, SLOT(selectInMonitorEn(bool)));
  connect(&mOscWindow, SIGNAL(changeInputMoniCh(int)), this, SLOT(changeInputMonitorCh(int)));
  connect(ui->actionEQ_HF_Mode, SIGNAL(toggled(bool)), this, SLOT(selectEqHFmode(bool)));
  connect(ui->actionRec_Setup, SIGNAL(triggered(bool)), this, SLOT(recSetup(bool)));
  connect(mRecEngine, SIGNAL(recStopped()), this, SLOT(recStopped()));
}

// ---- monitor volume -------------------------------------------------------------------

// The fader's table holds positions that fall with the index: the entry
// nearest the bottom at or above the position gives the dB value.
void MainWindow::monitorVolumeMoved(int position) {
  // Stays at 0 dB when the position lies above every entry in the table.
  int dB = 0;
  const auto& table = ui->widgetFadeBase->mVolTable;
  // The search starts at the smallest position and stops at the first one that is large enough. If
  // the last entries were 20 and 10, a position of 15 would skip 10 and take the dB value of 20.
  for (int k = 63; k >= 0; --k)
    if (table[k].position >= position) {
      dB = table[k].dB;
      break;
    }
  changeMonitorVolume(dB);
}

// ---- EQ window ----------------------------------------------------------------------

void MainWindow::on_pushCh1PEQ_clicked() {
  eqIndicatorClicked();
  mPeqWindow.raise();
}

void MainWindow::eqIndicatorClicked() {
  // The volume is passed by address and not by value, and only the first EQ block goes to the
  // window.
  mPeqWindow.sendPeqParam(mPEQ[0], mPlayFs, &mMonitorVolume);
  mPeqWindow.setEqParamOfWidgetEq();
  mPeqWindow.setEqParamOfDialogEq();
  mPeqWindow.show();
  mPeqWindow.refresh();
}

void MainWindow::selectEqHFmode(bool on) { mPeqWindow.selectEqHfMode(on); }

void MainWindow::initEqParam() {
  for (tPEQ* block : mPEQ)
    if (block)
      for (int b = 3; b >= 0; --b) block->band[b].initParam();
}

void MainWindow::setActionOverHoldTime(int ms) {
  // A negative time means hold until clicked; any other value, 0 included, selects the timed
  // action whatever its length.
  if (ms < 0)
    ui->actionOverHoldsUntilClicked->setChecked(true);
  else
    ui->actionOverHolds2sec->setChecked(true);
}

// ---- oscillator -----------------------------------------------------------------------

void MainWindow::oscIndicatorChanged(int on) {
  // The wave type is set first, so the generator starts with the one selected in the window.
  COscClass.setWaveType(mOscWindow.waveType);
  if (on != 0)
    COscClass.sOscOn();
  else
    COscClass.sOscOff();
}

// A running generator is switched off, given time to settle, changed and switched on again. An
// idle one gets the same pause but stays off.
void MainWindow::oscFreqChanged(int hz) {
  if (COscClass.getOscStatus()) {
    COscClass.sOscOff();
    QThread::msleep(kOscSettleMs);
    COscClass.setOscFreq(double(hz));
    COscClass.sOscOn();
  } else {
    QThread::msleep(kOscSettleMs);
    COscClass.setOscFreq(double(hz));
  }
}

void MainWindow::oscLevelChanged(double dB) { COscClass.setOscLevel(dB); }

void MainWindow::oscParamChanged() {
  // Remembered so that editing parameters does not start a generator that was off.
  const bool wasOn = COscClass.getOscStatus();
  if (wasOn) COscClass.sOscOff();
  COscClass.setFixedPattern(mOscWindow.fixedPattern);
  COscClass.setWaveType(mOscWindow.waveType);
  QThread::msleep(kOscSettleMs);
  if (wasOn) COscClass.sOscOn();
}

// ---- input monitoring and recording ------------------------------------------------------

void MainWindow::selectInMonitorEn(bool on) {
  if (!on) {
    mInputMonitor = false;
  } else if (mRecInputChannels > 0) {
    mInputMonitor = true;
  } else {
    // mInputMonitor keeps its earlier value on this path, and the call at the end passes that
    // value on to the engine.
    sculpt::warningBox(
        this, tr("Could not monitor."),
        tr("No Recordable inputs in this device.\nPlease select recordable audio device."));
  }
  gAudioThread_setMonitorStatus(mInputMonitor);
}

void MainWindow::changeInputMonitorCh(int pair) {
  // Converts a stereo pair to its first channel: pair 0 gives channel 0, pair 1 gives 2 and pair 3
  // gives 6.
  mInputMonitorCh = 2 * pair;
  gAudioThread_setInputMonitorChannel(unsigned(mInputMonitorCh));
}

void MainWindow::setupInputChMenu() {
  // A negative count is raised to 0 first, since the cast would turn -1 into a huge channel
  // number.
  mOscWindow.setAsioInputCh(unsigned(qMax(mRecInputChannels, 0)));
  if (mRecSetup) mRecSetup->setInputCh(unsigned(qMax(mRecInputChannels, 0)));
}

// Recording takes two presses. The first moves state 0 to 3 and prepares the engine, the second
// moves 3 to 4 and starts recording. Presses in other states do nothing here, and recStopped
// returns to 0.
void MainWindow::on_recButton_clicked() {
  switch (mRecordState) {
    case 0: {
      // Called before the input check because it shows the warning when the device has no inputs;
      // the button is then released and the state stays 0.
      selectInMonitorEn(true);
      if (mRecInputChannels <= 0) {
        ui->recButton->setChecked(false);
        return;
      }
      tRecParameters request;
      request.path = QStringLiteral("./MODRIK_001.wav");
      request.rate = 48000;
      request.bits = 24;
      request.channels = 2;
      request.samplesPerBlock = mRecBlockSize;
      // The parameters are handed over before the command that starts the engine's work is queued.
      mRecEngine->setRecParameters(&request);
      mRecEngine->addTransaction(new ClassRecEngine);
      mRecordState = 3;
      mRecCounterBase = 0;
      mRecPeakColumn = 0;
      ui->playButton->setChecked(true);
      break;
    }
    case 3:
      // The flag is tested so that a recording already under way is not started a second time.
      if (!mRecEngine->controlFlags()->recording.load()) mRecEngine->recStart();
      ui->recButton->setChecked(true);
      ui->playButton->setChecked(true);
      mRecordState = 4;
      break;
    default:
      break;
  }
}

void MainWindow::recStopped() {
  if (mBusyDialog) mBusyDialog->hide();
  mRecEngine->clearContFlags();
  // Buffers that were not allocated are skipped; the others are zeroed so that no peaks of this
  // recording remain for the next.
  for (double2* p : mRecPeak)
    if (p) std::memset(p, 0, kRecPeakBufferBytes);
  // Back to 0, so the next press prepares a new recording from the beginning.
  mRecordState = 0;
  ui->recButton->setChecked(false);
  mInputMonitor = false;
  gAudioThread_setMonitorStatus(false);
  stopRequest();
}

void MainWindow::recSetup(bool) {
  if (!mRecSetup) return;
  mRecSetup->show();
  mRecSetup->raise();
}
