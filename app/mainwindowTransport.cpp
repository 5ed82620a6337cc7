// Transport (play, stop, play from IN, marks, repeat, keys), the counter and
// the 45 ms tick through which the window follows the engine.
#include <QKeyEvent>
#include <QMouseEvent>
#include <QThread>
#include <cstdlib>

#include "app/audioFileChecker.h"
#include "app/conversionGate.h"
#include "app/mainwindow.h"
#include "audio/contAsio.h"
#include "audio/oscillator.h"
#include "ui_mainwindow.h"
#include "views/chStripMeter.h"
#include "views/chstrip.h"

// ---- counter ----------------------------------------------------------------------

long long MainWindow::getTimecodeOffset() const {
  // The offset is for display only. mPlayPosition always counts from the start of the file, so it
  // is added when a value is formatted and passed to the parser when one is typed.
  return mCounterFormat.mode == eCounterTimecode ? mFileInfo[0].timeReference : 0;
}

void MainWindow::prepareTimeInfoDisp(QString* out, long long samples, int rate) {
  *out = counterText_format(mCounterFormat, samples, rate);
  // Formatting also has side effects: the entry's style follows the counter mode, and the mark
  // label follows the sample value passed in the latest call.
  const QString style =
      counterText_styleForMode(ui->lineEditTime->styleSheet(), mCounterFormat.mode);
  // Setting a style sheet makes Qt restyle the widget, so it is done only on a real change; this
  // code runs on every tick during playback.
  if (style != ui->lineEditTime->styleSheet()) ui->lineEditTime->setStyleSheet(style);
  ui->labelMark->setText(counterText_markLabel(mMarks, mMarkCount, samples));
}

void MainWindow::setCounter(long long samples, int rate) {
  QString text;
  prepareTimeInfoDisp(&text, samples, rate);
  // While the user types, the entry is left alone.
  if (!ui->lineEditTime->hasFocus()) ui->lineEditTime->setText(text);
}

void MainWindow::timeCounterEnterPressed() {
  const QString text = ui->lineEditTime->text();
  long long pos = 0;
  // Text that cannot be parsed leaves the position alone, and the old counter value is put back.
  if (!counterText_parse(mCounterFormat, text, int(mFileInfo[0].fs), getTimecodeOffset(),
                         mFileInfo[0].totalSamples, &pos)) {
    timeCounterEscapePressed();
    return;
  }
  mPlayPosition = pos;
  mPositionRatio =
      mFileInfo[0].totalSamples ? double(pos) / double(mFileInfo[0].totalSamples) : 0.0;
  placeCursor();
  // The escape path ends a successful entry too, because it rewrites the counter from the new
  // mPlayPosition.
  timeCounterEscapePressed();
}

void MainWindow::timeCounterEscapePressed() {
  ui->lineEditTime->deselect();
  // Focus has to go before setCounter is called, which does not write to the entry while it has
  // focus.
  ui->lineEditTime->clearFocus();
  setCounter(mPlayPosition + getTimecodeOffset(), int(mFileInfo[0].fs));
}

void MainWindow::counterTimeTriggered(bool on) {
  // Being switched off is ignored; the mode is set by the action that is switched on.
  if (!on) return;
  mCounterFormat.mode = eCounterTime;
  setCounter(mPlayPosition + getTimecodeOffset(), int(mFileInfo[0].fs));
}

void MainWindow::counterSampleTriggered(bool on) {
  if (!on) return;
  mCounterFormat.mode = eCounterSamples;
  setCounter(mPlayPosition + getTimecodeOffset(), int(mFileInfo[0].fs));
}

void MainWindow::counterTimecodeTriggered(bool on) {
  if (!on) return;
  mCounterFormat.mode = eCounterTimecode;
  setCounter(mPlayPosition + getTimecodeOffset(), int(mFileInfo[0].fs));
}

void MainWindow::frameRateTriggered(tTcFrameType type) {
  mCounterFormat.frameType = type;
  setCounter(mPlayPosition + getTimecodeOffset(), int(mFileInfo[0].fs));
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
  // A click elsewhere in the window takes a typed time just as Enter does.
  if (ui->lineEditTime->hasFocus()) {
    ui->lineEditTime->deselect();
    ui->lineEditTime->clearFocus();
    timeCounterEnterPressed();
  }
  QMainWindow::mousePressEvent(event);
}

// ---- cursor -----------------------------------------------------------------------

trackGraphic* MainWindow::mainView() const { return ui->widgetTrack1; }

void MainWindow::placeCursor() {
  // Converts the position in the file into one on the visible page, where 0 to 1 is in view. It
  // reads mViewStart and mTimeZoom, so a redraw that moves the view has to come first.
  const double p =
      transport_pagePosition(mPositionRatio, mLevelPoints[currentLevel()], mViewStart, mTimeZoom);
  ui->widgetTrack1->lineCurrentPosition(p);
  mEditWindow.wave->lineCurrentPosition(p);
}

// ---- transport --------------------------------------------------------------------

bool MainWindow::isPlayableCondition() {
  if (mTrackPath[0].isEmpty()) {
    sculpt::warningBox(this, tr("File Not Opened"), tr("Please open audio file."));
    return false;
  }
  // Entry 0 of the device list stands for no device.
  if (ui->comboBox_asioDev->currentIndex() <= 0) {
    sculpt::warningBox(this, tr("Audio Device Not Selected"), tr("Please select audio device."));
    return false;
  }
  if (ui->comboBox_asioFreq->currentText() == QLatin1String("(offline)")) {
    sculpt::warningBox(this, tr("Audio Device is Offline"),
                       tr("Please connect active audio device."));
    return false;
  }
  return true;
}

void MainWindow::tonmorphertMain(int mode, int track) {
  audioThread* t = mAudioThreads[track];
  if (!t) return;
  // Counted for track 0 only and before the command is queued. allTransactionsDone compares this
  // with the started runs to recognise a finish that a newer play command has overtaken.
  if (track == 0) ++mPlaysQueued;
  t->addTransaction(new ClassTonmorph(mode));
  t->setPriority(QThread::HighestPriority);
}

bool MainWindow::playStart() {
  if (!isPlayableCondition()) {
    ui->playButton->setChecked(false);
    return false;
  }
  setDsdPure();
  // Refreshes mEditParam and mVolTable, which the OUT check and the producers below use.
  trackEditParamChanged();
  mLastProducerStatus = mAudioThreads[0]->getStatus();
  // Commands are queued only when the producer is idle and the transport is stopped. A call during
  // playback skips this block and still returns true.
  if (mLastProducerStatus == 0 &&
      (mTransportState == kStateStopped || mTransportState == kStateInitial)) {
    // Starting beyond OUT would end at once, so it is refused; starting exactly at OUT is allowed.
    if (mPlayPosition > mEditParam.outSample) {
      ui->playButton->setChecked(false);
      return false;
    }
    // Every track's file is read again first: a file that vanished gives its
    // message and nothing is queued.
    for (int i = 0; i < int(mMixParam.trackCount) && i < mProducerCount; ++i) {
      tTonmorphParam probe;
      const int r = getAudioParam(&probe, mTrackPath[i], i);
      if (r < 0) {
        showMessageBox_parseFailed(this, &mDisplayPath);
        ui->playButton->setChecked(false);
        return false;
      }
    }
    // The library serves one conversion at a time: playback holds the
    // application's conversion gate until its producer's run ends.
    if (!sculpt::conversionGate::acquire(sculpt::tConversionUser::kPlayback, 0) &&
        sculpt::conversionGate::holder() != sculpt::tConversionUser::kPlayback) {
      sculpt::warningBox(
          this, tr("Playback Failed"),
          tr("Another conversion is still running.\nPlease try again when it has finished."));
      ui->playButton->setChecked(false);
      return false;
    }
    mTimeInfo = transport_timeInfo(mPlayPosition, int(mFileInfo[0].fs));
    mTransportState = kStatePlaying;
    for (int i = 0; i < int(mMixParam.trackCount) && i < mProducerCount; ++i) {
      // Copies mPlayPosition into the command as its start, so the position must be final by now.
      getAudioParam(&mTonmorphParam, mTrackPath[i], i);
      mAudioThreads[i]->setParam(kCmdPlay, &mTonmorphParam, &mFileInfo[i], &mTimeInfo, mVolTable, i,
                                 &mID3tagInfo);
      tonmorphertMain(2, i);
    }
  }
  mPlaying = true;
  // stopRequest needs the rate this run started with, even if the user picks another one
  // meanwhile.
  mPlayStartFs = mPlayFs;
  return true;
}

void MainWindow::stopRequest() {
  if (!mAudioThreads[0]) return;
  mLastProducerStatus = mAudioThreads[0]->getStatus();
  mTransportState = kStateStopped;
  const long long offset = getTimecodeOffset();
  setDsdPure();
  // A producer whose status was forced to idle may still run its command:
  // it is asked to stop too.
  const bool busy = mAudioThreads[0]->mRunning.load() || mAudioThreads[0]->pendingCount() > 0;
  if (mLastProducerStatus != 1 && busy) {
    mStopRequested = true;
    mAudioThreads[0]->stop();
    // If the producer does not finish within 1.5 s, its status is forced to idle and it gets
    // another 1.5 s, so this can hold the window for about 3 s.
    if (!mAudioThreads[0]->waitIdle(1500)) {
      mAudioThreads[0]->setForceStatus(0);
      mAudioThreads[0]->waitIdle(1500);
    }
  }
  if (mLastProducerStatus == 1) {
    mStopRequested = true;
    mAudioThreads[0]->stop();
    // Waits at most 150 x 10 ms = 1.5 s.
    for (int i = 0; i < 150 && mAudioThreads[0]->getStatus() != 0; ++i) QThread::msleep(10);
    const int rate = mPlayStartFs > 0 ? mPlayStartFs : 1;
    // Played samples are counted at the play rate and must be scaled to the file's: 192000 samples
    // at 96000 Hz are 2 s, which is sample 96000 in a 48000 Hz file. The fallback rate of 1 avoids
    // a division by zero.
    mPlayPosition = (long long)(unsigned long long)(double(getPlayingSample()) *
                                                    double(mFileInfo[0].fs) / double(rate));
    mPositionRatio =
        mFileInfo[0].totalSamples ? double(mPlayPosition) / double(mFileInfo[0].totalSamples) : 0.0;
    QString text;
    prepareTimeInfoDisp(&text, mPlayPosition + offset, int(mFileInfo[0].fs));
    if (!ui->lineEditTime->hasFocus()) ui->lineEditTime->setText(text);
    placeCursor();
    mRing.fill(text, mPlayPosition);
  }
  mLastProducerStatus = 0;
  ui->playButton->setChecked(false);
}

void MainWindow::on_stopButton_clicked() {
  // Cleared before the producer stops, so allTransactionsDone does not take the finish for the end
  // of the file and move the cursor there.
  mPlaying = false;
  if (mRecordState != 3 && mRecordState != 4) {
    mRecordState = 0;
    ui->recButton->setChecked(false);
    gAudioThread_setMonitorStatus(false);
    stopRequest();
  }
}

void MainWindow::on_playButton_clicked() {
  // While recording, the play button acts as the record button.
  if (mRecordState == 3 || mRecordState == 4) {
    on_recButton_clicked();
    return;
  }
  // A checkable button has already toggled when clicked arrives. Checked means it was just
  // switched on; unchecked means it was pressed during playback, so it is checked again and
  // playback continues.
  if (ui->playButton->isChecked())
    playStart();
  else
    ui->playButton->setChecked(true);
}

void MainWindow::on_zeroPlayButton_clicked() {
  // Repeated presses within 300 ms are ignored, measured in ticks of 45 ms: 6 ticks are 270 ms and
  // too early, 7 are 315 ms and enough.
  if (unsigned(mTickCount - mLastZeroPlayTick) * 45u < 300u) return;
  const long long total = (long long)mFileInfo[0].totalSamples;
  mPositionRatio = total ? double(mEditParam.inSample) / double(total) : 0.0;
  placeCursor();
  stopRequest();
  // Set after stopRequest, which overwrites mPlayPosition with the place where playback stopped.
  mPlayPosition = mEditParam.inSample;
  QString text;
  prepareTimeInfoDisp(&text, mPlayPosition + getTimecodeOffset(), int(mFileInfo[0].fs));
  if (!ui->lineEditTime->hasFocus()) ui->lineEditTime->setText(text);
  mRing.fill(text, mPlayPosition);
  if (playStart()) ui->playButton->setChecked(true);
  mLastZeroPlayTick = mTickCount;
}

void MainWindow::markSkip(int direction) {
  const long long offset = getTimecodeOffset();
  // Stopping first brings mPlayPosition up to date, and the search for the next mark starts from
  // it.
  stopRequest();
  const int m =
      transport_markSkip(mMarks, mMarkCount, mPlayPosition, int(mFileInfo[0].fs), direction);
  // Without a mark in that direction playback stays stopped.
  if (m < 0) return;
  const long long pos = (long long)mMarks[m].position;
  setCounter(pos + offset, int(mFileInfo[0].fs));
  mPlayPosition = pos;
  if (playStart()) ui->playButton->setChecked(true);
}

// During playback mPositionRatio is the delayed position, so the point lands where the cursor is
// seen.
void MainWindow::on_setPointButtonSetIn_clicked() { emit moveInPoint(mPositionRatio); }

void MainWindow::on_setPointButtonSetOut_clicked() { emit moveOutPoint(mPositionRatio); }

void MainWindow::pointMoved() {
  setWDTEnable(false);
  on_stopButton_clicked();
}

void MainWindow::transportToggle() {
  mLastProducerStatus = mAudioThreads[0]->getStatus();
  if (mLastProducerStatus == 1) {
    on_stopButton_clicked();
    return;
  }
  // The first call finds the button unchecked and only checks it; the second then finds it checked
  // and starts playback. If it was checked already, the second start queues nothing new.
  on_playButton_clicked();
  on_playButton_clicked();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const bool keypad = event->modifiers() & Qt::KeypadModifier;
  // Zero on the keypad acts like the space bar; the zero in the main row does not.
  if (key == Qt::Key_Space || (key == Qt::Key_0 && keypad))
    transportToggle();
  else if (key == Qt::Key_R)
    on_zoomOutTimeButton_clicked();
  else if (key == Qt::Key_T)
    on_zoomInTimeButton_clicked();
  else if (key == Qt::Key_Left)
    markSkip(-1);
  else if (key == Qt::Key_Right)
    markSkip(1);
}

void MainWindow::widgetsKeyPressed(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space ||
      (event->key() == Qt::Key_0 && (event->modifiers() & Qt::KeypadModifier)))
    transportToggle();
  else
    keyPressEvent(event);
}

void MainWindow::allTransactionsDone(int result) {
  // Start and done signals arrive in order: a done whose run started before
  // the latest queued command belongs to a run the repeat has replaced.
  if (mPlaysQueued > mPlaysStarted) return;
  const bool quiet = transport_resultIsQuiet(result);
  if (quiet) {
    // mPlaying is still set only if nothing stopped the run, so the file was played to its end and
    // the counter is moved there.
    if (mPlaying) {
      mPlayPosition = (long long)mFileInfo[0].totalSamples;
      setCounter(mPlayPosition + getTimecodeOffset(), int(mFileInfo[0].fs));
      mPositionRatio = 1.0;
      placeCursor();
    }
  } else {
    sculpt::warningBox(this, tr("Playback Failed"), transport_resultBoxText(result));
  }
  // Repeat restarts from IN unless a stop was requested. The flag is cleared below once the
  // stopped run has reported its end.
  if (quiet && mRepeatMode && !mStopRequested) {
    on_zeroPlayButton_clicked();
    return;
  }
  mStopRequested = false;
  ui->playButton->setChecked(false);
  mTransportState = kStateStopped;
}

// ---- the tick ---------------------------------------------------------------------

void MainWindow::reallocMonitorBuffers(int frameSize) {
  // A frame is a pair of doubles, 16 bytes, so 512 frames need 8192 bytes.
  const size_t bytes = size_t(frameSize) * 16;
  for (int b = 0; b < kMonitorBlocks; ++b) {
    // The audio side must let go of the block before it is freed, or it could write into released
    // memory.
    gAudioThread_setMonitorBuffer(0, b, nullptr);
    std::free(mMonitorBuffers[b]);
    void* p = nullptr;
    // The pointer is not reliable after a failed allocation, so null is registered for that block.
    if (posix_memalign(&p, 16, bytes) != 0) p = nullptr;
    mMonitorBuffers[b] = static_cast<double2*>(p);
    gAudioThread_setMonitorBuffer(0, b, mMonitorBuffers[b]);
  }
  mMonitorFrameSize = frameSize;
}

void MainWindow::showOfflineBox() {
  // Disarmed first, shown once: the tick keeps running while the box is open.
  setWDTEnable(false);
  if (mOfflineBoxShown) return;
  mOfflineBoxShown = true;
  sculpt::warningBox(this, tr("Audio Device is Offline"),
                     tr("Selected audio device goes offline."));
  mOfflineBoxShown = false;
}

void MainWindow::takeSeveralHundredMili() {
  // Ticks can still arrive while the window is being set up or torn down.
  if (!ui || mFinished) return;
  // 1.
  const int frameSize = mTick.frameSize();
  // Tells how far the display has to lag behind the engine, from the device's buffer size and the
  // play rate. Counter, cursor and meters share this value and so stay together.
  const int depth = transport_delayDepth(frameSize, mPlayFs);
  const long long offset = getTimecodeOffset();
  ++mTickCount;
  const int fileFs = int(mFileInfo[0].fs);
  const unsigned long long total = mFileInfo[0].totalSamples;

  // 2.
  double2 peaks{0.0, 0.0};
  unsigned long long h = 0;
  const int status = mTick.playStatus();
  if (mRecordState != 3 && mRecordState != 4) {
    // Here status 0 means playing, unlike the producer's getStatus, where 1 means running.
    if (status == 0 || COscClass.getOscStatus()) {
      h = transport_filePosition(mTick.playingSample(), fileFs, mPlayFs);
      mPlayPosition = (long long)h;
      QString text;
      prepareTimeInfoDisp(&text, (long long)h + offset, fileFs);
      long long delayed = 0;
      // mPlayPosition keeps the engine's real position, while the counter and mPositionRatio use
      // the delayed one that matches what is heard.
      const QString shown = mRing.pushText(text, (long long)h, depth, &delayed);
      if (!ui->lineEditTime->hasFocus()) ui->lineEditTime->setText(shown);
      mPositionRatio = total ? double(delayed) / double(total) : 0.0;
      placeCursor();
      const double p = transport_pagePosition(mPositionRatio, mLevelPoints[currentLevel()],
                                              mViewStart, mTimeZoom);
      // The page turns when the cursor leaves it, but not while the user holds the slider.
      if ((p > 1.0 || p < 0.0) && !mSliderPressed) drawWaveFrom();
      peaks = mTick.peaks();
    } else {
      mTick.peaks();
    }
  }

  // 3: end of the region.
  if (status == 0 && (long long)h > mEditParam.outSample && !mTrackPath[0].isEmpty()) {
    on_stopButton_clicked();
    // playStart queues a command only when the producer reports idle, so the status is forced
    // before a repeat.
    mAudioThreads[0]->setForceStatus(0);
    if (mRepeatMode) {
      on_zeroPlayButton_clicked();
    } else {
      mPlayPosition = mEditParam.outSample;
      QString text;
      prepareTimeInfoDisp(&text, mPlayPosition + offset, fileFs);
      // Filling the ring makes the counter jump straight to OUT instead of running through the
      // remaining delayed texts.
      mRing.fill(text, mPlayPosition);
      if (!ui->lineEditTime->hasFocus()) ui->lineEditTime->setText(mRing.currentText());
      mRing.advanceText(depth);
      mPositionRatio = total ? double(mEditParam.outSample) / double(total) : 0.0;
      placeCursor();
    }
  }

  // 4: meters, shown as late as the counter.
  const tLatencyRing::Peak shownPeak =
      mRing.pushPeak(tLatencyRing::Peak{peaks.left, peaks.right}, depth);
  const int kind = mPlayFs >= 2822400 ? 1 : 0;
  // The main meter and every strip meter get the same pair; it is taken from zero peaks when
  // nothing plays.
  const double2 pair{shownPeak.l, shownPeak.r};
  ui->widgetMeter->setMeterData(pair, kind, 45);
  for (int i = 0; i < mMixer.mStripCount; ++i)
    if (mMixer.mStrips[i] && mMixer.mStrips[i]->mMeter)
      mMixer.mStrips[i]->mMeter->setMeterData(pair, kind, 45);

  // 5: a growing overview.
  if (mPreparing == 1 && mPrepResult == 0) waveFormRedraw(mViewStart, 1);

  // 6: watchdog.
  if (mWdtEnable && mTick.watchdogExpired(45)) {
    showOfflineBox();
    on_stopButton_clicked();
    mAudioThreads[0]->setForceStatus(0);
    // Goes back to the list entry for no device after the stop, so the window does not stay on a
    // device that no longer answers.
    on_comboBox_driver_currentIndexChanged(0);
    mDevIndex = 0;
    if (switchable_asioDev(0) && mDriver == 2) bootCoreAudioDevice(-1);
  }

  // 7.
  if (mLoadingBar) mLoadingBar->setValue(mFlacProgress.load());

  // 8: monitor blocks follow the device's buffer size.
  if (frameSize > 0 && frameSize != mMonitorFrameSize) reallocMonitorBuffers(frameSize);

  // 10: offline retry, about every 3 s.
  if (ui->comboBox_asioDev->currentIndex() >= 1 &&
      ui->comboBox_asioFreq->currentText() == QLatin1String("(offline)")) {
    // The test uses the count before it is raised, so the 67th offline tick makes the attempt: 67
    // x 45 ms is about 3 s.
    if (mOfflineCount++ >= 66) {
      mOfflineCount = 0;
      mDevIndex = ui->comboBox_asioDev->currentIndex();
      if (switchable_asioDev(mDevIndex) && mDriver == 2) {
        mFsAnswered = false;
        mDopOffered = true;
        // List entry 0 is no device, so entry 1 is device 0.
        bootCoreAudioDevice(mDevIndex - 1);
      }
    }
  } else {
    // Starting from zero gives the next offline period its full wait.
    mOfflineCount = 0;
  }
}
