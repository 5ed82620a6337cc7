// File open and track information, the overview road (preparation,
// levels, zoom, scrolling) and the edit values that playback needs.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <cstring>

#include "app/audioFileChecker.h"
#include "app/dialogselectfs.h"
#include "app/skdProgressDialog.h"
#include "app/mainwindow.h"
#include "app/valueText.h"
#include "audio/timeCode.h"
#include "audio/waveFormThread.h"
#include "ui_mainwindow.h"

namespace {
// Turns a QString into the 16-bit array the library calls take. One extra element stays zero as
// the terminator, so "a.wav" gives six elements and an empty path gives a single zero. The caller
// has to keep the vector alive as long as its data() pointer is in use.
std::vector<short> utf16Path(const QString& path) {
  std::vector<short> v(size_t(path.size()) + 1, 0);
  std::memcpy(v.data(), path.utf16(), size_t(path.size()) * 2);
  return v;
}
}  // namespace

// ---- drag and drop, open dialog ------------------------------------------------------

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Only a URI list is accepted here; whether the first entry is a local file is checked later in
  // dropEvent.
  if (event->mimeData()->hasFormat(QStringLiteral("text/uri-list"))) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  // The export window, when it exists, refuses drops while it is shown.
  for (QWidget* w :
       findChildren<QWidget*>(QStringLiteral("DialogEdit"), Qt::FindDirectChildrenOnly))
    if (w->isVisible()) {
      QMessageBox box(QMessageBox::Warning, QString(), tr("Cannot open while exporting."),
                      QMessageBox::Ok, this);
      // Plain text keeps Qt from reading the message as rich text.
      box.setTextFormat(Qt::PlainText);
      box.exec();
      return;
    }
  const QList<QUrl> urls = event->mimeData()->urls();
  // The empty test has to come first, because first() on an empty list is invalid. Further URLs in
  // the same drop are ignored.
  if (urls.isEmpty() || !urls.first().isLocalFile()) return;
  openFile(urls.first().toLocalFile(), kFileOpenNew);
}

void MainWindow::on_pushButtonOpen_clicked() {
  const QString path =
      QFileDialog::getOpenFileName(this, tr("Open Audio File"), QDir::currentPath(),
                                   tr("Supported files (*.wav *.dsf *.dff);;All files (*.*)"));
  // A cancelled dialog returns an empty path.
  if (path.isEmpty()) return;
  // Both open dialogs start in the current directory, so the next one begins in this file's
  // folder.
  QDir::setCurrent(QFileInfo(path).absolutePath());
  openFile(path, kFileOpenNew);
}

void MainWindow::on_pushButtonAdd_clicked() {
  const QString path =
      QFileDialog::getOpenFileName(this, tr("Open Audio File"), QDir::currentPath(),
                                   tr("Supported files (*.wav *.dsf *.dff);;All files (*.*)"));
  if (path.isEmpty()) return;
  QDir::setCurrent(QFileInfo(path).absolutePath());
  // With kFileOpenAdd the file goes into the slot after the loaded tracks instead of replacing
  // slot 0.
  openFile(path, kFileOpenAdd);
}

// ---- open ---------------------------------------------------------------------------

void MainWindow::openFile(const QString& path, tFileOpenMode mode) {
  // Playback stops before the path is checked, so a refused file also leaves the transport
  // stopped. During record states 3 and 4 the stop handler only clears mPlaying.
  on_stopButton_clicked();
  if (!isValidFileExtension(this, &path)) return;
  // The text after the last dot, in lower case: "Take.1.WAV" gives "wav".
  const QString ext = path.split(QLatin1Char('.')).last().toLower();
  const QString temp = QStandardPaths::writableLocation(QStandardPaths::MusicLocation) +
                       QStringLiteral("/SculptEditorFlacTemp") + QString::number(mFlacTempIndex) +
                       QStringLiteral(".wav");
  // Alternates between 0 and 1, so two successive opens use different temporary names. It advances
  // for every accepted file, FLAC or not.
  mFlacTempIndex = (mFlacTempIndex + 1) % 2;
  if (ext != QLatin1String("flac")) {
    mFlacFlag = false;
    // Without a conversion the displayed path and the path to read are the same.
    openFile2(path, path, mode);
    return;
  }
  // The FLAC detour (not reached: the extension check admits no FLAC files).
  QFile::remove(temp);
  mFlac2Wav->stop();
  // Waits at most 29 x 100 ms = 2.9 s for an earlier conversion to finish, then goes on either
  // way.
  for (int i = 0; i < 29 && !mFlac2Wav->mFinished.load(); ++i) QThread::msleep(100);
  mFlac2Wav->setParameters(path, temp, mode, &mFlacProgress, &mID3tagInfo);
  mFlac2Wav->addTransaction(new ClassFlac2Wav);
  // Lets openFile2 show file type 1 instead of the type of the temporary WAV.
  mFlacFlag = true;
  mLoadingDialog->setLabelText(tr("Loading \"") + fileNameString(&path) + tr("\"..."));
  mLoadingDialog->move(x() + width() / 2 - mLoadingDialog->width() / 2, y() + height() / 4);
  mLoadingDialog->show();
}

void MainWindow::flac2wavCompleted(tFlac2WavMessages* messages) {
  mLoadingDialog->hide();
  if (!messages || messages->result < 0) return;
  // The source is the name shown to the user, while the destination is the converted file that is
  // read.
  openFile2(messages->source, messages->destination, messages->mode);
}

// Fills param for one slot and reads the file's header; a negative return means failure. On
// success it also replaces the slot's file information, channel count and length, and for slot 0
// the marks. openFile2 uses it to load, reloadPrevious to restore, and playStart both to test the
// files and to build the play command.
int MainWindow::getAudioParam(tTonmorphParam* param, const QString& path, int slot) {
  param->srcPath = path;
  param->fsIndex = unsigned(mFsIndex);
  param->dstChannels = 2;
  // 2822400 is 64 x 44100, the lowest DSD rate. A play rate of 192000 therefore selects 24-bit
  // PCM, and 2822400 selects 1-bit output with a .dff name.
  if (mPlayFs < 2822400) {
    param->fileType = 0;
    param->bits = 24;
    param->dstPath = QStringLiteral("converted.wav");
  } else {
    param->fileType = 3;
    param->bits = 1;
    param->dstPath = QStringLiteral("converted.dff");
  }
  param->filterMode = 0;
  param->hold = 0;
  if (!mGetAudioFileInformation) return kApplyNoLibrary;
  // Read into scratch records; the slot changes only when the read succeeds.
  tAudioFileRawMark marks[kTmMarkCapacity];
  std::memset(marks, 0, sizeof(marks));
  tAudioFileRawInfo raw{};
  // The library writes its marks through this pointer, so it must point at the scratch array
  // before the call.
  raw.marks = marks;
  std::vector<short> p16 = utf16Path(path);
  const int r = mGetAudioFileInformation(p16.data(), reinterpret_cast<unsigned int*>(&raw));
  if (r < 0) return r;
  tAudioFileInfo fi;
  audioFileInfo_fromRaw(raw, &fi);
  if (fi.fs == 0 || fi.channels == 0 || fi.bits == 0)
    return kTmErrCheckHeader;  // a header that would divide by zero is unsupported
  // Only the first track supplies the marks that the counter, the views and mark skipping use.
  if (slot == 0) {
    std::memcpy(mMarks, marks, sizeof(mMarks));
    mRawInfo = raw;
    // The copied record still points at the local array, which ends with this function, so it is
    // redirected to the member copy.
    mRawInfo.marks = mMarks;
  }
  param->srcChannels = raw.channels;
  mFileInfo[slot] = fi;
  mMixParam.track[slot].channels = int(raw.channels);
  mTrackSamples[slot] = fi.totalSamples;
  if (slot == 0) {
    // The file may report more marks than the arrays hold, so the count is limited to their
    // capacity.
    mMarkCount = qMin(int(raw.markCount), int(kTmMarkCapacity));
    for (trackGraphic* v : {ui->widgetTrack1, mEditWindow.wave}) {
      v->mMarkCount = mMarkCount;
      v->mMarkTotal = (long long)fi.totalSamples;
      // Lines are allowed for files of up to 900 s, which is 15 minutes.
      v->mAllowLines = fi.seconds <= 900;
    }
  }
  for (trackGraphic* v : {ui->widgetTrack1, mEditWindow.wave})
    v->mChannels[slot] = int(fi.channels);
  for (double& d : param->panVol) d = 0.0;
  param->panVol[0] = 1.0;
  param->panVol[3] = 1.0;
  param->srcCount = 1;
  param->progress = 0;
  param->com = tTonmorphCom{};
  param->com.command = kTmCommandPlayback;
  // The run starts at mPlayPosition, so callers that start playback must set the position first.
  param->com.inSample = mPlayPosition;
  // The command runs to the end of the file, not to the OUT point. Stopping at OUT is done by the
  // tick, which compares the position with mEditParam.outSample.
  param->com.outSample = (long long)fi.totalSamples;
  param->com.peq = mPEQ[0];
  param->com.stream = slot;
  return r;
}

// Puts back a slot's values after getAudioParam has overwritten them with those of a file that is
// then refused. It works because mTrackPath still names the previous file at that moment. An empty
// slot has nothing to reread.
void MainWindow::reloadPrevious(int slot) {
  if (!mTrackPath[slot].isEmpty()) {
    tTonmorphParam p;
    getAudioParam(&p, mTrackPath[slot], slot);
  }
}

void MainWindow::openFile2(const QString& displayPath, const QString& filePath,
                           tFileOpenMode mode) {
  // The track count doubles as the index of the next free slot: with two tracks loaded, an added
  // file goes to slot 2.
  const int slot = mode == kFileOpenNew ? 0 : int(mMixParam.trackCount);
  // With all slots in use the added file is dropped without a message.
  if (slot >= kTracks) return;
  tTonmorphParam local;
  const int r = getAudioParam(&local, filePath, slot);
  if (r < 0) {
    showMessageBox_parseFailed(this, &displayPath);
    return;  // the slot's record was not touched
  }
  // The rate can be judged only after the header is read, and by then the slot already holds the
  // new file's values. A refusal therefore has to restore the previous track, or reset the record
  // if there was none.
  if (!isValidFs(this, mFileInfo[slot].fs)) {
    reloadPrevious(slot);
    if (mTrackPath[slot].isEmpty()) mFileInfo[slot] = tAudioFileInfo{};
    return;
  }
  if (mode == kFileOpenNew)
    mMixParam.trackCount = 1;
  else
    mMixParam.trackCount = unsigned(slot + 1);
  // Delayed counter texts and peaks of the earlier file must not appear for the new one.
  mRing.clear();

  // Tag: read into a scratch record, committed now that the open succeeded.
  if (mId3tagInformation && mID3tagInfo.title) {
    gInitTagInfo(&mID3tagInfo);
    std::vector<short> p16 = utf16Path(filePath);
    // A failed tag read clears the picture label, so the previous file's artwork does not stay.
    if (mId3tagInformation(0, int(mFileInfo[slot].fileType), p16.data(), &mID3tagInfo) < 0)
      ui->labelJacket->clear();
  } else {
    ui->labelJacket->clear();
  }
  // Start time code: IN is 0 for a new file.
  const tAudioFileInfo& f0 = mFileInfo[0];
  if (f0.fileType == 0 || f0.fileType == 3) {
    tTimeCode tc{};
    // The reference counts samples from midnight or another origin of the file, so the file's own
    // rate is needed to turn it into hours, minutes, seconds and frames.
    gTc_convSampleToTimeCode((unsigned long long)f0.timeReference, int(f0.fs),
                             mCounterFormat.frameType, &tc);
    mID3tagInfo.hour = int(tc.hours);
    mID3tagInfo.minute = int(tc.minutes);
    mID3tagInfo.tcSecond = int(tc.seconds);
    mID3tagInfo.tcFrame = int(tc.frames);
  }
  // Stored only after every check has passed; reloadPrevious depends on that order.
  mTrackPath[slot] = filePath;
  if (slot == 0) mEditParam.inSample = 0;  // a new file starts with IN at 0
  tagHMSFtoStartTcSample(&mID3tagInfo);

  if (mode == kFileOpenNew) {
    // Read after the slot's record is replaced, because in time code mode the offset is the new
    // file's own time reference.
    const long long offset = getTimecodeOffset();
    ui->widgetTrack1->trackReloaded();
    mEditWindow.wave->trackReloaded();
    mDisplayPath = displayPath;
    const QString name = fileNameString(&displayPath);
    sculpt::showFileName(ui->label_orgFileNameArea, name);
    QString t;
    // In time code mode the offset is included, so the label then shows the end time code rather
    // than the bare length.
    prepareTimeInfoDisp(&t, (long long)f0.totalSamples + offset, int(f0.fs));
    ui->label_orgTime->setText(t);
    ui->label_orgFileType->setText(getFileTypeStringFromParam(mFlacFlag ? 1 : int(f0.fileType)));
    ui->label_orgBit->setText(getBitStringFromParam(int(f0.bits)));
    ui->label_orgFreq->setText(getFreqTextFromRawValue(int(f0.fs)));
    ui->label_orgCh->setText(getChStringFromParam(int(f0.channels)));
    setUIOperability(true);
    mPlayPosition = 0;
    for (auto& c : mFinestCount) c = 1;
    mPositionRatio = 0.0;
    mPreparedSlot = 0;
    for (auto& p : mFinalProgress) p = 0;
    // Points are fractions of the file length, so 0.0 and 1.0 select the whole file.
    emit moveInPoint(0.0);
    emit moveOutPoint(1.0);
    placeCursor();
    setCounter(0 + offset, int(f0.fs));
    ui->widgetMeter->setOver(false);
    mTimeZoom = 1;
    ui->waveScrollBar->setPageStep(ui->waveScrollBar->maximum() * 4096);
    // Changing the range or value of the bar can emit valueChanged. The guard lets that handler
    // store the value but skip its redraw.
    mScrollGuard = true;
    ui->waveScrollBar->setMaximum(100);
    ui->waveScrollBar->setValue(0);
    mScrollGuard = false;
    ui->widgetTrack1->mLevelZoom = 1.0;
    mEditWindow.wave->mLevelZoom = 1.0;
    // Brings the labels, mEditParam and the volume table in line with the new file before the
    // overview is requested.
    trackEditParamChanged();
  }
  drawWaveFormSelectedColumn(slot);

  // Play rate for AUTO: the same fit as the rate combo's.
  if (slot == 0 && mAutoFs) {
    // Kept so that the device is restarted below only for a real change of rate.
    const int before = mPlayFs;
    mPlayFs = deviceRates_fit(int(f0.fs), playRates());
    mFsIndex = getFreqIndexFromFsValue(mPlayFs);
    if (deviceRates_needsDsdQuestion(mPlayFs, mFsAnswered, mDevListed)) {
      mSelectFs->setPCMButtonText(deviceRates_pcmButtonText(mPlayFs));
      mSelectFs->setDSDButtonText(deviceRates_dsdButtonText(mPlayFs));
      mSelectFs->move(x() + (width() - mSelectFs->width()) / 2, y() + height() / 3);
      mSelectFs->show();
    }
    // The device restarts only when the play rate changes.
    if (ui->comboBox_asioDev->currentIndex() > 0 && mPlayFs != before) changeFs();
  }
  // Repeated because mPlayFs may have changed above, and the volume table is computed from it. For
  // an added file this is the only update.
  trackEditParamChanged();
}

// Switches the controls that need a loaded file; the drop hint is shown exactly when they are off.
// Switching off also resets the time labels, while switching on leaves them for
// trackEditParamChanged to fill.
void MainWindow::setUIOperability(bool on) {
  ui->widgetTrack1->mShowDropHint = !on;
  mEditWindow.wave->mShowDropHint = !on;
  for (QWidget* w : std::initializer_list<QWidget*>{
           ui->setPointButtonSetIn, ui->setPointButtonSetOut, ui->pushButtonEdit,
           ui->zeroPlayButton, ui->stopButton, ui->playButton, ui->lineEditTime,
           ui->zoomInLevelButton, ui->zoomOutLevelButton, ui->zoomInTimeButton,
           ui->zoomOutTimeButton, ui->recButton})
    w->setEnabled(on);
  if (!on) {
    ui->labelFadeIn->setText(QStringLiteral("Fade In = 00:00:00.00"));
    ui->labelFadeOut->setText(QStringLiteral("Fade Out = 00:00:00.00"));
    ui->labelInPoint->setText(QStringLiteral("In Point = 00:00:00.00"));
    ui->labelOutPoint->setText(QStringLiteral("Out Point = 00:00:00.00"));
    ui->labelInOut->setText(QStringLiteral("In-Out = --:--:--.--"));
  }
}

// ---- overview -----------------------------------------------------------------------

void MainWindow::drawWaveFormSelectedColumn(int slot) {
  // A new first file makes the running request pointless, so it is cancelled, with a wait of at
  // most 10 x 10 ms. An added track queues behind the running request instead.
  if (slot == 0) {
    mWaveFormThread->stop();
    for (int i = 0; i < 10 && mWaveFormThread->mRunning.load(); ++i) QThread::msleep(10);
  }
  // Fresh demand-zero pages instead of clearing 73 MB per slot; only while
  // the worker is idle (a cancelled request may still be writing).
  const bool idle = mWaveFormThread->waitIdle(2000);
  for (int k = 0; k < mLevelCount[slot]; ++k) {
    if (idle) {
      std::free(mWaveMax[slot][k]);
      std::free(mWaveMin[slot][k]);
      mWaveMax[slot][k] = static_cast<double2*>(std::calloc(1, mLevelBytes[k]));
      mWaveMin[slot][k] = static_cast<double2*>(std::calloc(1, mLevelBytes[k]));
      // When memory runs out at level k, that level and the ones after it are freed and the count
      // is cut to k. A failure at level 3 of 6 frees levels 3, 4 and 5 and leaves three usable
      // levels. The loop must stop here, as the remaining pointers are now null.
      if (!mWaveMax[slot][k] || !mWaveMin[slot][k]) {
        for (int j = k; j < mLevelCount[slot]; ++j) {
          std::free(mWaveMax[slot][j]);
          std::free(mWaveMin[slot][j]);
          mWaveMax[slot][j] = mWaveMin[slot][j] = nullptr;
        }
        mLevelCount[slot] = k;
        break;
      }
    } else {
      // The worker may still write through these pointers, so the buffers are cleared in place and
      // not freed.
      std::memset(mWaveMax[slot][k], 0, mLevelBytes[k]);
      std::memset(mWaveMin[slot][k], 0, mLevelBytes[k]);
    }
  }
  for (auto& c : mFinestCount) c = 1;
  for (int s = 0; s < kTracks; ++s) {
    mViewMax[s] = mWaveMax[s][0];
    mViewMin[s] = mWaveMin[s][0];
  }
  // The views may still point at buffers that were just freed, so they get the new ones with a
  // single point before the worker starts.
  for (trackGraphic* v : {ui->widgetTrack1, mEditWindow.wave})
    v->setWaveForm(1, mViewMax, mViewMin, 0, mFinestCount, 1, 0, 1, int(mMixParam.trackCount),
                   mTrackSamples);
  // mPreparing 1 with mPrepResult 0 means the overview is growing, and the tick redraws it. A
  // finished overview sets mPrepResult to 1; one that finally fails sets mPreparing back to 0.
  mPreparing = 1;
  mPrepResult = 0;
  mOverviewRetries = 0;
  // Gives the request a number that makes results of earlier ones recognisable. With 4 and 5
  // queued, the first result takes 4, differs from the current 5 and is dropped; the second
  // matches.
  ++mOverviewGeneration;
  // Held in a member because the worker runs after this function has returned and is given a
  // pointer into it.
  mOverviewPath = utf16Path(mTrackPath[slot]);
  mWaveFormThread->mWaveFormFunc = mGetAudioWaveForm;
  mWaveFormThread->setParameters(mOverviewPath.data(), mLevelPoints, 1, mWaveMax[slot],
                                 mWaveMin[slot], ui->widgetTrack1, mLevelCount[slot], slot);
  mWaveFormThread->addTransaction(new ClassGetWaveForm);
  // One entry goes in for each queued request, in the same order, since results are matched by
  // position alone.
  mOverviewQueued.append(mOverviewGeneration);
  ++mOverviewRequests;
}

void MainWindow::waveFormPreparedMain(int slot, bool cancelled) {
  waveFormResultMain(slot, cancelled, mWaveFormThread->mResult.load(),
                     mWaveFormThread->mDoneAtEnd.load());
}

void MainWindow::waveFormResultMain(int slot, bool cancelled, long result, long long doneAtEnd) {
  // Results arrive in request order; one that belongs to a replaced request
  // is dropped, never shown as the new file's.
  const unsigned gen = mOverviewQueued.isEmpty() ? 0 : mOverviewQueued.takeFirst();
  if (gen != mOverviewGeneration || cancelled || mPreparing != 1) return;
  mOverviewLastResult = result;
  mOverviewLastDone = doneAtEnd;
  if (result < 0) {
    // At most two retries (a missing library or an unreadable file never
    // becomes readable by asking again).
    if (mOverviewRetries >= 2) {
      mPreparing = 0;
      mPrepResult = 0;
      return;
    }
    // A retry keeps the generation and adds its own queue entry. With the first attempt, a file is
    // therefore asked for at most three times.
    ++mOverviewRetries;
    mWaveFormThread->setParameters(mOverviewPath.data(), mLevelPoints, 1, mWaveMax[slot],
                                   mWaveMin[slot], ui->widgetTrack1, mLevelCount[slot], slot);
    mWaveFormThread->addTransaction(new ClassGetWaveForm);
    mOverviewQueued.append(mOverviewGeneration);
    ++mOverviewRequests;
    return;
  }
  // From here the redraw uses this stored progress instead of the worker's live counter, which the
  // next request will reuse.
  mFinalProgress[slot] = doneAtEnd;
  mPreparedSlot = slot;
  mPrepResult = 1;
  mFinestCount[slot] = result;
  waveFormRedraw(mViewStart, 1);
}

// Shows one window of the overview in both views. start counts points of the current level and is
// clamped; mode 1 lets a still growing overview be drawn only as far as it is ready. The clamped
// start is kept in mViewStart, which placeCursor and the scroll code read afterwards.
void MainWindow::waveFormRedraw(long long start, int mode) {
  long long p[kTracks];
  for (int i = 0; i < kTracks; ++i) {
    // Slots above mPreparedSlot have no points yet, the slots below it use their stored progress,
    // and the slot itself uses the live counter until the result is in.
    if (i > mPreparedSlot)
      p[i] = 0;
    else if (i == mPreparedSlot)
      p[i] = mPrepResult ? mFinalProgress[i] : mWaveFormThread->mDone.load();
    else
      p[i] = mFinalProgress[i];
    mViewMax[i] = mWaveMax[i][0];
    mViewMin[i] = mWaveMin[i][0];
  }
  long long L = mLevelPoints[0];
  const int k = currentLevel();
  if (k > 0) {
    L = mLevelPoints[k];
    for (int i = 0; i < kTracks; ++i) {
      mViewMax[i] = mWaveMax[i][k];
      mViewMin[i] = mWaveMin[i][k];
      // Progress is counted in points of level 0 and has to be converted to the chosen level.
      // Multiplying before dividing keeps the fraction that integer division would lose.
      p[i] = p[i] * sWaveFormMaxThreashTable[k] / 4;
    }
  }
  // The zoom buttons double from 1 up to 2048, so 2048 is the only one of their steps that turns
  // line mode on.
  for (trackGraphic* v : {ui->widgetTrack1, mEditWindow.wave})
    v->mLineMode = mTimeZoom > 1024 ? 1 : 0;
  const long long visible = L / mTimeZoom;
  // Keeps a full window inside the level. With L = 65536 and zoom 4, 16384 points are visible, so
  // a start of 60000 becomes 49152.
  mViewStart = (start + visible > L) ? L - visible : start;
  if (mViewStart < 0) mViewStart = 0;
  long long count = visible;
  // At the start of the file only the finished part is drawn: with 5000 of 16384 visible points
  // ready, count is 5000.
  if (mode == 1 && mViewStart == 0 && p[0] <= visible) count = qMax(p[0], 0LL);
  // While recording, the main view shows the recorded peaks instead of the file. The two arrays
  // are static because the view is given their addresses, which must stay valid after the return.
  if (mRecordState == 3 || mRecordState == 4) {
    static long long recReady[1] = {1333};
    static unsigned long long recLen[1] = {1333};
    ui->widgetTrack1->setWaveForm(1333, mRecPeak, mRecPeak + 1, 0, recReady, 1333, 0, 1333, 1,
                                  recLen);
    return;
  }
  for (trackGraphic* v : {ui->widgetTrack1, mEditWindow.wave})
    v->setWaveForm(int(visible), mViewMax, mViewMin, mViewStart, p, L, 0, count,
                   int(mMixParam.trackCount), mTrackSamples);
}

// Turns the page so that the view starts at the play position, where applyTimeZoom centres it. The
// start is limited to 1 - 1/zoom: at zoom 4 a position of 0.9 starts the page at 0.75.
void MainWindow::drawWaveFrom() {
  const long long L = mLevelPoints[currentLevel()];
  double f = mPositionRatio;
  if (f < 0)
    f = 0;
  else if (f + 1.0 / mTimeZoom > 1.0)
    f = 1.0 - 1.0 / mTimeZoom;
  waveFormRedraw((long long)(f * double(L)), 0);
  const int max = ui->waveScrollBar->maximum();
  ui->waveScrollBar->setPageStep(max * 2 / mTimeZoom);
  placeCursor();
  // Zoom 1 has no scroll travel and would make the divisor zero. At zoom 4, a start at a quarter
  // of the level and a maximum of 100 give 0.25 x 100 / 0.75, cut to 33.
  if (mTimeZoom > 1 && L > 0)
    ui->waveScrollBar->setValue(
        int((double(mViewStart) / double(L) * max) / (1.0 - 1.0 / mTimeZoom)));
}

void MainWindow::on_zoomInTimeButton_clicked() {
  applyTimeZoom(mTimeZoom < 2048 ? mTimeZoom * 2 : mTimeZoom);
}

void MainWindow::on_zoomOutTimeButton_clicked() {
  applyTimeZoom(mTimeZoom > 1 ? mTimeZoom / 2 : mTimeZoom);
}

// The new zoom centred on the cursor; the scroll bar follows without
// scrolling the view again.
void MainWindow::applyTimeZoom(int zoom) {
  // Read before the range changes below, because the page step is computed from the old maximum.
  const int oldMax = ui->waveScrollBar->maximum();
  mTimeZoom = zoom;
  const long long L = mLevelPoints[currentLevel()];
  // Half a window left of the cursor: at zoom 4 a cursor at 0.5 gives a start of 0.375 and a view
  // up to 0.625.
  double f = mPositionRatio - 1.0 / (2.0 * mTimeZoom);
  if (f < 0)
    f = 0;
  else if (f + 1.0 / mTimeZoom > 1)
    f = 1.0 - 1.0 / mTimeZoom;
  waveFormRedraw((long long)(f * double(L)), 0);
  ui->waveScrollBar->setPageStep(mTimeZoom == 1 ? oldMax * 4096 : oldMax * 2 / mTimeZoom);
  placeCursor();
  mScrollGuard = true;
  // The range grows with the zoom so that one step stays near an eighth of a window. Zoom 8 keeps
  // the minimum of 100, and zoom 16 uses 128.
  const int max = qMax(100, 8 * mTimeZoom);
  ui->waveScrollBar->setMaximum(max);
  ui->waveScrollBar->setValue(
      mTimeZoom > 1 && L > 0 ? int((double(mViewStart) / double(L) * max) / (1.0 - 1.0 / mTimeZoom))
                             : 0);
  mScrollGuard = false;
}

void MainWindow::on_zoomInLevelButton_clicked() {
  // The limit of 64 is tested on the main view only, so both views must always be changed
  // together.
  if (ui->widgetTrack1->mLevelZoom < 64) {
    ui->widgetTrack1->mLevelZoom *= 2;
    mEditWindow.wave->mLevelZoom *= 2;
  }
  waveFormRedraw(mViewStart, 0);
}

void MainWindow::on_zoomOutLevelButton_clicked() {
  if (ui->widgetTrack1->mLevelZoom > 1) {
    ui->widgetTrack1->mLevelZoom /= 2;
    mEditWindow.wave->mLevelZoom /= 2;
  }
  waveFormRedraw(mViewStart, 0);
}

void MainWindow::on_waveScrollBar_valueChanged(int value) {
  // Stored even when the guard is set, so the member follows changes made by the program too.
  mScrollValue = value;
  if (mScrollGuard) return;
  const long long L = mLevelPoints[currentLevel()];
  const int max = qMax(1, ui->waveScrollBar->maximum());
  // The start can travel only over 1 - 1/zoom of the level, so the bar's maximum shows the last
  // full window. The cast widens the product, which would overflow an int.
  waveFormRedraw((long long)((1.0 - 1.0 / mTimeZoom) * double((long long)value * L / max)), 0);
  placeCursor();
}

// ---- edit values --------------------------------------------------------------------

void MainWindow::trackEditParamChanged() {
  // Turns the fractions held by the main view into samples of the first file, then refreshes the
  // labels, mEditParam, the volume table and the start time code. It also carries out a cursor
  // click. Playback and export rely on the values left here.
  const tAudioFileInfo& f0 = mFileInfo[0];
  const double T = double(f0.totalSamples);
  const trackGraphic* v = ui->widgetTrack1;
  const long long offset = getTimecodeOffset();
  // Fades are stored as lengths, not positions. With 480000 samples, IN at 0.25 and a fade end at
  // 0.375, IN is 120000 and the fade is 60000 samples long.
  const long long fadeIn = (long long)(T * (v->mFadeInEnd - v->mInPoint));
  const long long fadeOut = (long long)(T * (v->mOutPoint - v->mFadeOutStart));
  const long long in = (long long)(T * v->mInPoint);
  const long long out = (long long)(T * v->mOutPoint);
  const int fs = int(f0.fs);
  QString t;
  prepareTimeInfoDisp(&t, fadeIn + offset, fs);
  ui->labelFadeIn->setText(tr("Fade In = ") + t);
  prepareTimeInfoDisp(&t, fadeOut + offset, fs);
  ui->labelFadeOut->setText(tr("Fade Out = ") + t);
  prepareTimeInfoDisp(&t, in + offset, fs);
  ui->labelInPoint->setText(tr("In Point = ") + t);
  prepareTimeInfoDisp(&t, out + offset, fs);
  ui->labelOutPoint->setText(tr("Out Point = ") + t);
  // Both end samples count, so IN 100 and OUT 199 give 100.
  prepareTimeInfoDisp(&t, out - in + 1, fs);
  ui->labelInOut->setText(tr("In-Out = ") + t);
  ui->labelGainVal->setValueAndColor(v->mGain);
  mEditParam = tWaveEditParam{in, fadeIn, v->mGain, fadeOut, out};
  // setDspVolume gets a pointer to a copy, so mEditParam cannot be changed through it.
  tWaveEditParam copy = mEditParam;
  setDspVolume((long long)T, &copy, f0.fs, unsigned(mPlayFs), 0, mVolTable);
  if (f0.fileType == 0 && fs > 0) {
    tTimeCode tc{};
    // The start time code moves with the IN point, as a file cut there begins that much later.
    gTc_convSampleToTimeCode((unsigned long long)(in + f0.timeReference), fs,
                             mCounterFormat.frameType, &tc);
    mID3tagInfo.hour = int(tc.hours);
    mID3tagInfo.minute = int(tc.minutes);
    mID3tagInfo.tcSecond = int(tc.seconds);
    mID3tagInfo.tcFrame = int(tc.frames);
  }
  // A click is taken once: later reports during the same press (overview
  // redraws) must not stop a playback started meanwhile.
  if (v->mMoveMode != kTrackMoveCursor) mCursorClickTaken = false;
  if (v->mMoveMode == kTrackMoveCursor && !mCursorClickTaken) {
    mCursorClickTaken = true;
    mPlaying = false;
    mLastProducerStatus = mAudioThreads[0]->getStatus();
    mTransportState = kStateStopped;
    if (mLastProducerStatus == 1) {
      mStopRequested = true;
      mAudioThreads[0]->stop();
      // Waits at most 200 x 10 ms = 2 s for the producer to become idle before the new position is
      // set.
      for (int i = 0; i < 200 && mAudioThreads[0]->getStatus() != 0; ++i) QThread::msleep(10);
    }
    mPlayPosition = (long long)(T * v->mCursorPos);
    QString c;
    prepareTimeInfoDisp(&c, mPlayPosition + offset, fs);
    ui->lineEditTime->setText(c);
    mPositionRatio = T > 0 ? double(mPlayPosition) / T : 0.0;
    // Replaces the delayed entries, so the counter does not fall back to positions from before the
    // click.
    mRing.fill(c, mPlayPosition);
    ui->playButton->setChecked(false);
    if (ui->lineEditTime->hasFocus()) ui->lineEditTime->clearFocus();
  }
}

void MainWindow::labelGainValDoubleClicked() {
  for (trackGraphic* v : {ui->widgetTrack1, mEditWindow.wave}) {
    // Gain is a linear factor, so 1.0 is 0 dB.
    v->mGain = 1.0;
    v->mGainLine = 1.0;
    v->update();
  }
  ui->labelGainVal->setTextFormat(Qt::PlainText);
  ui->labelGainVal->setText(tr("Gain = 0.0 dB"));
}

void MainWindow::on_pushButtonEdit_clicked() {
  if (mTrackPath[0].isEmpty()) {
    sculpt::warningBox(this, tr("File Not Opened"), tr("Please open audio file."));
    ui->playButton->setChecked(false);
    return;
  }
  // The difference must reach 100 samples: IN 1000 with OUT 1099 is refused, with OUT 1100
  // accepted.
  if (mEditParam.outSample - mEditParam.inSample < 100) {
    sculpt::warningBox(this, tr("Cannot Export"), tr("IN - OUT too short."));
    return;
  }
  showExportWindow();
}

void MainWindow::on_pushEditWin_clicked() {
  mEditWindow.show();
  mEditWindow.raise();
}
