// The main window's side of the audio device: the device list, the rate
// list with DoP and native DSD, the rate choice, the device restart and the
// PCM-or-DSD question.
#include <QEvent>
#include <QThread>
#include <cstdio>

#include "app/dialogOscillator.h"
#include "app/dialogRecSetup.h"
#include "app/dialogselectfs.h"
#include "app/mainwindow.h"
#include "app/valueText.h"
#include "audio/contAsio.h"
#include "audio/oscillator.h"
#include "engine/peakEq.h"
#include "ui_mainwindow.h"

namespace {
// Null means there is no audio engine; the callers here test the result once and return before
// using the device.
CCoreAudioIOThread* deviceOf(CContCoreAudioThread* c) { return c ? c->mDevice : nullptr; }
}  // namespace

// This entry is a heading and not a device, so device k sits at combo index k + 1. That is why the
// boot calls subtract 1 and why an mDevIndex of 0 means no device is chosen.
QString MainWindow::getAsioDev_firstItem(int count) const {
  return count <= 0 ? tr("(No Device)") : tr("(Select Device...)");
}

void MainWindow::on_comboBox_driver_currentIndexChanged(int) {
  CCoreAudioIOThread* dev = deviceOf(mContCoreAudio);
  if (!dev) return;
  // 1-2.
  for (auto& n : mDevNames) n.clear();
  dev->getDevNames();
  mFillingDevList = true;
  ui->comboBox_asioDev->clear();
  ui->comboBox_asioDev->setCurrentIndex(-1);
  // While mDevListReady is false, switchable_asioDev answers false at once and leaves playback and
  // the rate list alone.
  mDevListReady = mRateListReady = false;
  mDriver = 2;
  // 3: at most 30 devices.
  const int count = qMin(dev->mDevCount, int(kDevSlots));
  ui->comboBox_asioDev->addItem(getAsioDev_firstItem(count));
  for (int i = 0; i < count; ++i) {
    mDevNames[i] = dev->mDevNames[i];
    ui->comboBox_asioDev->addItem(mDevNames[i]);
  }
  // 4.
  mFillingDevList = false;
  // Two entries mean the heading plus one device, so that device is chosen. With no device, or
  // with several, the heading stays selected.
  ui->comboBox_asioDev->setCurrentIndex(ui->comboBox_asioDev->count() == 2 ? 1 : 0);
  mDevListReady = mRateListReady = true;
  setAudioIODriver(mDriver);
  mDevIndex = ui->comboBox_asioDev->currentIndex();
  // 5: a single device boots at once.
  if (switchable_asioDev(mDevIndex) && mDriver == 2) {
    // The PCM-or-DSD answer belongs to the device it was given for, so each device choice clears
    // it and offers DoP again.
    mFsAnswered = false;
    mDopOffered = true;
    bootCoreAudioDevice(0);
  }
}

// Pressing the device combo looks for changed devices before the list opens. This happens only
// while the producer's status is 0, because a refill may stop and restart the device. Returning
// false lets the combo handle the press as usual.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui->comboBox_asioDev && event->type() == QEvent::MouseButtonPress) {
    mLastProducerStatus = mAudioThreads[0] ? mAudioThreads[0]->getStatus() : 0;
    if (mLastProducerStatus == 0) DeviceListClicked();
  }
  return false;
}

void MainWindow::DeviceListClicked() {
  CCoreAudioIOThread* dev = deviceOf(mContCoreAudio);
  if (!dev) return;
  const int before = ui->comboBox_asioDev->count() - 1;
  dev->getDevNames();
  const int count = qMin(dev->mDevCount, int(kDevSlots));
  // Names are compared slot by slot, so a changed order counts as a change just as a new or
  // removed device does.
  bool same = count == before;
  for (int i = 0; same && i < count; ++i) same = dev->mDevNames[i] == mDevNames[i];
  if (same) return;
  serachQUORUSBAudio();
  // The setting is copied first because a refill that finds a single device runs through changeFs,
  // which switches it as well.
  const bool wdt = mWdtEnable;
  if (wdt) setWDTEnable(false);
  on_comboBox_driver_currentIndexChanged(0);
  if (wdt) setWDTEnable(true);
}

// More than a test: with the list ready, an index of 0 or less also stops playback and reduces the
// rate list to "(offline)", an entry that changeFs refuses to start.
bool MainWindow::switchable_asioDev(int index) {
  if (!mDevListReady) return false;
  if (index > 0) return true;
  on_stopButton_clicked();
  // Clearing and filling the combo changes its current index. The flag makes the rate handler
  // ignore those changes, which would otherwise each restart the device.
  mFillingRateList = true;
  ui->comboBox_asioFreq->clear();
  ui->comboBox_asioFreq->addItem(QStringLiteral("(offline)"));
  mFillingRateList = false;
  return false;
}

// Qt emits activated for a user's choice only, not for setCurrentIndex. Code that selects a device
// itself, such as resumeAudioDevice, therefore has to repeat these steps.
void MainWindow::on_comboBox_asioDev_activated(int index) {
  mDevIndex = index;
  if (switchable_asioDev(index) && mDriver == 2) {
    mFsAnswered = false;
    mDopOffered = true;
    bootCoreAudioDevice(index - 1);
  }
}

void MainWindow::bootCoreAudioDevice(int device) {
  CCoreAudioIOThread* dev = deviceOf(mContCoreAudio);
  if (!dev || device < 0 || device >= dev->mDevCount) return;
  // The render's DSD state is reset only with the device stopped (the stop
  // waits for a render that is running).
  dev->AudioStopReq();
  initDsdParameters(mPlayFs);
  mRateListReady = false;
  const int id = int(dev->mDevIds[device]);
  dev->selectDevice(id);
  QThread::msleep(10);
  dev->getDevSystemInfo(id);

  mFillingRateList = true;
  ui->comboBox_asioFreq->clear();
  // The first item added to an empty combo becomes the current one, so each boot starts out on
  // AUTO whatever rate was chosen before.
  ui->comboBox_asioFreq->addItem(QStringLiteral("AUTO"));
  const QString text = ui->comboBox_asioDev->currentText();
  const tDopDecision dop = deviceRates_dopDecision(text, mUserDop, kUserDopSlots);
  mDevListed = dop.listed;
  mNativeDsd = text == deviceRates_nativeDsdDeviceName();
  CCoreAudioIOThread::mQuorQD_DsdNative = mNativeDsd;

  tRateListInput in;
  for (int i = 0; i < dev->mRateCount; ++i) in.reported.append(dev->mRates[i]);
  in.dopOffered = mDopOffered;
  in.listed = mDevListed;
  in.dopAllowed = dop.dopAllowed;
  in.nativeDsd = mNativeDsd;
  mRateItems = deviceRates_buildList(in);
  for (const tRateItem& it : mRateItems) ui->comboBox_asioFreq->addItem(it.text);
  mFillingRateList = false;
  mRateListReady = true;
  // The handler ignored the signals sent during the fill, so it is called once by hand. This call
  // picks the rate and starts the device; without it the boot would end with a filled list and a
  // stopped device.
  on_comboBox_asioFreq_currentIndexChanged(ui->comboBox_asioFreq->currentIndex());
}

QVector<int> MainWindow::playRates() const { return deviceRates_rates(mRateItems); }

void MainWindow::on_comboBox_asioFreq_currentIndexChanged(int) {
  if (mFillingRateList) return;
  stopRequest();
  selectPlayFs();
  // The wished rate may not be in the device's list, as with AUTO and a file's own rate. The
  // fitted value replaces it, and the index is worked out again to match.
  mPlayFs = deviceRates_fit(mPlayFs, playRates());
  mFsIndex = getFreqIndexFromFsValue(mPlayFs);
  changeFs();
  std::printf("PlayFs=%d\n", mPlayFs);
  std::fflush(stdout);
  mRing.clear();
}

// Turns the combo's text into mPlayFs without checking it against the device; the caller does the
// fitting. "(offline)" leaves the previous rate in place, and AUTO without a track gives 44100.
void MainWindow::selectPlayFs() {
  const tRateChoice c = deviceRates_textToRate(ui->comboBox_asioFreq->currentText());
  if (c.offline) {
    mAutoFs = false;
    return;
  }
  if (c.isAuto) {
    mAutoFs = true;
    if (!mTrackPath[0].isEmpty()) {
      mPlayFs = int(mFileInfo[0].fs);
      mFsIndex = getFreqIndexFromFsValue(mPlayFs);
    } else {
      mPlayFs = 44100;
      mFsIndex = 0;
    }
    return;
  }
  mAutoFs = false;
  mPlayFs = c.rate;
  mFsIndex = c.index;
}

// Returns -1 when the PCM-or-DSD question has to be put to the user and 0 otherwise. It judges the
// fitted rate and leaves mPlayFs as it is.
int MainWindow::selectAutoFs() {
  const int r = deviceRates_fit(mPlayFs, playRates());
  return deviceRates_needsDsdQuestion(r, mFsAnswered, mDevListed) ? -1 : 0;
}

// Gives up after 501 polls of 10 ms, about 5 seconds, without telling the caller. mContCoreAudio
// must not be null here.
void MainWindow::waitCoreAudioTransactionDone() {
  for (int i = 0; i < 501 && mContCoreAudio->mBusy.load(); ++i) QThread::msleep(10);
}

void MainWindow::changeFs() {
  CCoreAudioIOThread* dev = deviceOf(mContCoreAudio);
  // Read before the generator is switched off below, so that it comes back on only if it was
  // running.
  const bool oscOn = COscClass.getOscStatus();
  ui->widgetMeter->clearPrevMeter();
  gAudioThread_clearPeakAudio();
  if (!dev || !mRateListReady || mDevIndex <= 0 ||
      ui->comboBox_asioFreq->currentText() == QLatin1String("(offline)"))
    return;
  COscClass.sOscOff();
  setWDTEnable(false);
  on_stopButton_clicked();
  dev->AudioStopReq();
  initDsdParameters(mPlayFs);
  // The three commands must be queued in this order: stop, set the rate, start. The rate is handed
  // over before the command that applies it.
  mContCoreAudio->addTransaction(new ClassStopAudioQueue);
  QThread::msleep(1);
  const int d = mDevIndex - 1;
  const int id = d < dev->mDevCount ? int(dev->mDevIds[d]) : 0;
  mContCoreAudio->setSamplingFreq(id, unsigned(mPlayFs));
  mContCoreAudio->addTransaction(new ClassSetSampleRateCoreAudio);
  QThread::msleep(1);
  mContCoreAudio->addTransaction(new ClassStartAudioQueue);
  // The I/O-procedure path reports completion; the queue path's start
  // command runs the run loop and never completes while the device plays,
  // so there only the device's start-up time is waited for.
  if (CCoreAudioIOThread::mAUHALEnable.load())
    waitCoreAudioTransactionDone();
  else
    QThread::msleep(3001);
  setWDTEnable(true);
  mOscWindow.setCurrentSampleRate(mPlayFs);
  COscClass.setOscFS(double(mPlayFs));
  if (oscOn) COscClass.sOscOn();
  mPeqWindow.changeFs(mPlayFs);
  // Filter coefficients depend on the sample rate, so all four bands of each block are
  // recalculated; old ones would shift the EQ's frequencies.
  for (tPEQ* peq : mPEQ)
    for (int b = 3; b >= 0; --b) peq->band[b].reCalcCoef(double(mPlayFs));
  ui->widgetMeter->clearPrevMeter();
  gAudioThread_clearPeakAudio();
}

void MainWindow::resumeAudioDevice(const QString& device, const QString& rate) {
  on_comboBox_driver_currentIndexChanged(0);
  const int items = ui->comboBox_asioDev->count();
  // The count includes the heading: 1 means no device, 2 means a single device that the refill has
  // already booted, and more means the saved name has to be looked up.
  if (items <= 1) return;
  if (items > 2) {
    int found = ui->comboBox_asioDev->findText(device, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A saved device that is gone falls back to the heading, and switchable_asioDev then shows
    // "(offline)".
    if (found < 0) found = 0;
    ui->comboBox_asioDev->setCurrentIndex(found);
    if (mRecSetup) mRecSetup->setCurrentDevice(kDevTypeCoreAudio, found);
    mDevIndex = found;
    if (switchable_asioDev(found) && mDriver == 2) {
      mFsAnswered = false;
      mDopOffered = true;
      bootCoreAudioDevice(found - 1);
    }
  }
  if (ui->comboBox_asioFreq->count() > 1) {
    int r = ui->comboBox_asioFreq->findText(rate, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A rate this device does not list falls back to AUTO at index 0. The boot has already started
    // that one, so the unchanged index causes no second restart.
    if (r < 0) r = 0;
    ui->comboBox_asioFreq->setCurrentIndex(r);
  }
}

void MainWindow::resumeAudioDriverType(tDriverComboBox driver) {
  // Setting a combo to the index it already has emits no signal, so the handler is called directly
  // in that case.
  if (ui->comboBox_driver->currentIndex() == int(driver))
    on_comboBox_driver_currentIndexChanged(int(driver));
  else
    ui->comboBox_driver->setCurrentIndex(int(driver));
}

void MainWindow::registerDopDevList(const QString& name, bool allowed) {
  deviceRates_registerDop(mUserDop, kUserDopSlots, name, allowed);
}

void MainWindow::selectedPlayDSDtoPCM() {
  // For example, 2822400 becomes 176400.
  mPlayFs /= 16;
  mFsIndex = getFreqIndexFromFsValue(mPlayFs);
  mFsAnswered = true;
  // Must be cleared before the boot, which passes it on when it builds the rate list.
  mDopOffered = false;
  const int keepRate = mPlayFs;
  bootCoreAudioDevice(mDevIndex - 1);
  // The reboot applies the rate combo's choice (AUTO follows the file); the
  // answer asks for the PCM rate, so that is the one restarted.
  if (mPlayFs != keepRate) {
    mPlayFs = keepRate;
    mFsIndex = getFreqIndexFromFsValue(mPlayFs);
    changeFs();
  }
  registerDopDevList(ui->comboBox_asioDev->currentText(), false);
  mSelectFs->hide();
}

// The current rate stays, so nothing is rebooted. The answer is stored under the device's name,
// where the next boot looks it up.
void MainWindow::selectedPlayDSDtoDSD() {
  mFsAnswered = true;
  mDopOffered = true;
  registerDopDevList(ui->comboBox_asioDev->currentText(), true);
  mSelectFs->hide();
}
