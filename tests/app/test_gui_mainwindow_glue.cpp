// ctest-labels: no_tsan
// The main window's glue to the engine, the views and the recorder: monitor
// fader, DSD-pure decision, EQ window, OVER hold and meter click, metering
// tap, oscillator sequences, input monitoring and the record button (driven
// through the recorder's test feeder), and the device combo box's keys.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <sstream>

#include "app/mainwindow.h"
#include "audio/audioEngine.h"
#include "audio/libLocator.h"
#include "audio/oscillator.h"
#include "audio/recEngineThread.h"
#include "audio/renderState.h"
#include "engine/peakEq.h"
#include "platform/virtualBackend.h"
#include "tests/support/byteImage.h"
#include "tests/support/dsdFixtures.h"
#include "tests/support/gui/dialogTestUtil.h"
#include "tests/support/gui/guiHarness.h"
#include "tests/support/gui/mainWindowFixture.h"
#include "tests/support/recTestFeeder.h"
#include "tests/support/testEnv.h"
#include "ui_mainwindow.h"

namespace {

const char* const kWavReader = R"PY(
import sys, wave, numpy as np
w = wave.open(sys.argv[1], 'rb')
raw = np.frombuffer(w.readframes(w.getnframes()), dtype=np.uint8).reshape(-1, 3).astype(np.int32)
v = raw[:, 0] | (raw[:, 1] << 8) | (raw[:, 2] << 16)
v = np.where(v >= 1 << 23, v - (1 << 24), v).reshape(-1, w.getnchannels())
ref = (np.arange(len(v)) % 1000 - 500) * 256
print(w.getframerate(), w.getsampwidth() * 8, w.getnchannels(), len(v),
      int(np.count_nonzero(v[:, 0] != ref)), int(np.count_nonzero(v[:, 1] != -ref)))
)PY";

class MainWindowGlue : public mwt::MainWindowFixture {
 protected:
  void TearDown() override {
    COscClass.sOscOff();
    mwt::MainWindowFixture::TearDown();
  }
};

TEST_F(MainWindowGlue, MonitorFaderEqMeterTapAndTheDsdPureDecision) {
  const std::string dir = QDir(gui::env().root).filePath("glue").toStdString();
  QDir().mkpath(QString::fromStdString(dir));
  const std::string dsf = dir + "/pure.dsf";
  tb::dsd::DsfSpec s;
  s.channels = {tb::dsd::Bytes(2822400 / 8, 0x69), tb::dsd::Bytes(2822400 / 8, 0x96)};
  ASSERT_TRUE(tb::writeFile(dsf, tb::dsd::dsfImage(s)));
  virt_setConfig("DopDac,ch=2,rates=44100/48000/88200/96000/176400,frames=512,clock=paced,bits=24",
                 true);
  gui::ModalWatcher boxes;
  mwt::answerPlayAsDsd(boxes);
  MainWindow w;
  w.show();
  Ui::MainWindow* ui = w.form();

  // Fader positions: each table entry's position gives its dB; the bottom
  // entry is "-inf" and silence.
  const auto& table = ui->widgetFadeBase->mVolTable;
  // (entries that share a position give the lowest of their values)
  for (int k : {0, 5, 12, 13, 36, 37, 47}) {
    SCOPED_TRACE(k);
    int j = k;
    while (j < 48 && table[j + 1].position == table[k].position) ++j;
    w.monitorVolumeMoved(table[k].position);
    EXPECT_EQ(ui->label_VolumeDB->text(), QString::number(table[j].dB) + " dB");
    EXPECT_EQ(w.monitorVolume(), double(table[j].dB));
  }
  // Between two entries the lower one; above the top 0 dB.
  w.monitorVolumeMoved(table[0].position + 50);
  EXPECT_EQ(w.monitorVolume(), 0.0);
  w.monitorVolumeMoved(table[48].position);
  EXPECT_EQ(ui->label_VolumeDB->text(), "-inf dB");
  EXPECT_EQ(w.monitorVolume(), -300.0);
  w.changeMonitorVolume(0);

  // DSD-pure: a DSF at its own rate with 0 dB and no EQ band on.
  boxes.chooseFile(QString::fromStdString(dsf));
  QTest::mouseClick(ui->pushButtonOpen, Qt::LeftButton);
  ASSERT_TRUE(gui::waitUntil([&] { return w.outputRate() == 2822400; }, 5000));
  EXPECT_TRUE(w.checkDsdPurity());
  w.changeMonitorVolume(-1);
  EXPECT_FALSE(w.checkDsdPurity()) << "-1 dB forbids the untouched stream";
  w.changeMonitorVolume(0);
  EXPECT_TRUE(w.checkDsdPurity());
  tPEQ* eq = w.eqBlock(0);
  eq->band[3].on = true;
  w.eqWindow()->mMasterEqOn = true;
  EXPECT_FALSE(w.checkDsdPurity()) << "a band on forbids it";
  eq->band[3].on = false;
  w.eqWindow()->mMasterEqOn = false;
  EXPECT_TRUE(w.checkDsdPurity());

  // The EQ window opens bound to track 0's block; the button raises it.
  w.on_pushCh1PEQ_clicked();
  EXPECT_TRUE(w.eqWindow()->isVisible());
  w.eqWindow()->hide();
  w.eqIndicatorClicked();
  EXPECT_TRUE(w.eqWindow()->isVisible());
  w.selAllEqOnOff(1);
  w.eqWindow()->hide();

  // OVER hold: the two actions and the hold time; a click on a meter part
  // clears the lamps.
  w.setActionOverHoldTime(-1);
  EXPECT_TRUE(ui->actionOverHoldsUntilClicked->isChecked());
  EXPECT_LT(ui->widgetMeter->mOverHold, 0);
  w.setActionOverHoldTime(2000);
  EXPECT_TRUE(ui->actionOverHolds2sec->isChecked());
  EXPECT_FALSE(ui->actionOverHoldsUntilClicked->isChecked());
  EXPECT_GT(ui->widgetMeter->mOverHold, 0);
  for (QWidget* part : std::initializer_list<QWidget*>{ui->widgetLchMeter, ui->widgetRchOver}) {
    ui->widgetMeter->setOver(true);
    ASSERT_TRUE(ui->widgetMeter->mOver[0] && ui->widgetMeter->mOver[1]);
    QTest::mouseClick(part, Qt::LeftButton);
    EXPECT_FALSE(ui->widgetMeter->mOver[0] || ui->widgetMeter->mOver[1]);
  }

  // The metering tap follows the post-fader button.
  ui->pushButtonPostFader->setChecked(true);
  EXPECT_EQ(eng::sMeteringPoint.load(), 1);
  ui->pushButtonPostFader->setChecked(false);
  EXPECT_EQ(eng::sMeteringPoint.load(), 0);
  EXPECT_EQ(dlgt::messageBoxes(boxes).size(), 0u);
}

TEST_F(MainWindowGlue, OscillatorSequencesAndTheDeviceComboBoxKeys) {
  virt_setConfig(
      "One,ch=2,rates=44100/48000,frames=512,clock=paced,io=float;Two,ch=2,rates=44100,frames=512,"
      "clock=paced,io=float",
      true);
  gui::ModalWatcher boxes;
  MainWindow w;
  w.show();
  COscClass.sOscOff();
  // A frequency change while off leaves the generator off.
  w.oscFreqChanged(440);
  EXPECT_FALSE(COscClass.getOscStatus());
  EXPECT_EQ(COscClass.getFreq(), 440.0);
  // On: the window's waveform mode is copied; a change keeps it on.
  w.oscillatorWindow()->waveType = 0;
  w.oscIndicatorChanged(1);
  EXPECT_TRUE(COscClass.getOscStatus());
  w.oscFreqChanged(880);
  EXPECT_TRUE(COscClass.getOscStatus());
  EXPECT_EQ(COscClass.getFreq(), 880.0);
  w.oscLevelChanged(-6.0);
  EXPECT_NEAR(COscClass.getLevel(), 0.501187, 1e-5);
  w.oscillatorWindow()->fixedPattern = 0x12345678u;
  w.oscillatorWindow()->waveType = 1;
  w.oscParamChanged();
  EXPECT_TRUE(COscClass.getOscStatus()) << "switched on again";
  EXPECT_EQ(COscClass.getFixedPattern(), 0x12345678u);
  EXPECT_EQ(COscClass.getWaveType(), 1);
  w.oscIndicatorChanged(0);
  EXPECT_FALSE(COscClass.getOscStatus());
  w.oscParamChanged();
  EXPECT_FALSE(COscClass.getOscStatus()) << "stays off";

  // The device combo box takes no keys: its item stays.
  Ui::MainWindow* ui = w.form();
  ASSERT_GE(ui->comboBox_asioDev->count(), 2);
  const int index = ui->comboBox_asioDev->currentIndex();
  for (Qt::Key k : {Qt::Key_Down, Qt::Key_Up, Qt::Key_End, Qt::Key_Home, Qt::Key_T})
    QTest::keyClick(ui->comboBox_asioDev, k);
  EXPECT_EQ(ui->comboBox_asioDev->currentIndex(), index);
  EXPECT_EQ(dlgt::messageBoxes(boxes).size(), 0u);
}

TEST_F(MainWindowGlue, RecordingIsRefusedWithoutInputsAndRunsItsStatesWithTheFeeder) {
  virt_setConfig("Rec,ch=2,rates=44100/48000,frames=512,clock=paced,io=float", true);
  gui::ModalWatcher boxes;
  MainWindow w;
  w.show();
  Ui::MainWindow* ui = w.form();

  // No recordable inputs (the case of this system): the warning, the button
  // unchecked, the state idle; input monitoring is refused the same way.
  ui->recButton->setChecked(true);
  w.on_recButton_clicked();
  ASSERT_EQ(dlgt::messageBoxes(boxes).size(), 1u);
  EXPECT_EQ(dlgt::messageBoxes(boxes)[0].title, "Could not monitor.");
  EXPECT_EQ(dlgt::messageBoxes(boxes)[0].text,
            "No Recordable inputs in this device.\nPlease select recordable audio device.");
  EXPECT_FALSE(ui->recButton->isChecked());
  EXPECT_EQ(w.recordState(), 0);
  w.selectInMonitorEn(true);
  EXPECT_EQ(dlgt::messageBoxes(boxes).size(), 2u);
  EXPECT_FALSE(w.inputMonitorOn());
  w.changeInputMonitorCh(3);
  EXPECT_EQ(w.inputMonitorChannel(), 6);

  // With inputs: arm, start, a third press does nothing; the fed blocks end
  // up in the recorder's file; its end returns everything to idle.
  constexpr int kFrames = 256;
  ASSERT_EQ(test_recAllocateBlocks(kFrames), 0);
  w.setRecordableInputs(2, kFrames);
  int stopped = 0;
  QObject::connect(w.recorder(), &recEngineThread::recStopped, &w, [&] { ++stopped; });
  w.on_recButton_clicked();
  EXPECT_EQ(w.recordState(), 3);
  EXPECT_TRUE(w.inputMonitorOn());
  EXPECT_TRUE(ui->playButton->isChecked());
  w.on_recButton_clicked();
  EXPECT_EQ(w.recordState(), 4);
  EXPECT_TRUE(ui->recButton->isChecked());
  ASSERT_TRUE(
      gui::waitUntil([&] { return w.recorder()->controlFlags()->recording.load() != 0; }, 5000));
  w.on_recButton_clicked();
  EXPECT_EQ(w.recordState(), 4);
  const int blocks = 40;
  std::vector<double2> f(size_t(blocks) * kFrames);
  for (size_t i = 0; i < f.size(); ++i) {
    const double l = double((int(i % 1000) - 500) * 256) / double(1 << 23);
    f[i] = double2{l, -l};
  }
  ASSERT_EQ(test_recCaptureBlocks(f.data(), blocks), 0);
  gui::settle(100);
  w.recorder()->recStop();
  ASSERT_TRUE(gui::waitUntil([&] { return stopped == 1 && w.recordState() == 0; }, 10000));
  EXPECT_FALSE(ui->recButton->isChecked());
  EXPECT_FALSE(w.inputMonitorOn());
  EXPECT_EQ(w.transportState(), 7);
  EXPECT_EQ(test_recFreeBlocks(), 0);
  EXPECT_EQ(dlgt::messageBoxes(boxes).size(), 2u);
  std::string out;
  ASSERT_EQ(
      dlgt::runPython(kWavReader, {QDir::current().filePath("MODRIK_001.wav").toStdString()}, &out),
      0)
      << out;
  std::istringstream r(out);
  long long rate, bits, ch, frames, badL, badR;
  r >> rate >> bits >> ch >> frames >> badL >> badR;
  EXPECT_EQ(rate, 48000);
  EXPECT_EQ(bits, 24);
  EXPECT_EQ(ch, 2);
  EXPECT_EQ(frames, blocks * kFrames);
  EXPECT_EQ(badL, 0);
  EXPECT_EQ(badR, 0);
}

}  // namespace
