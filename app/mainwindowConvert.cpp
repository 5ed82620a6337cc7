// The main window's side of the export, combine and tag windows: it hands
// them the open track, stops its own playback before a conversion starts
// (the library serves one conversion at a time) and takes edited tags back.
#include <QEvent>
#include <QThread>

#include "app/audioFileChecker.h"
#include "app/mainwindow.h"
#include "audio/timeCode.h"
#include "dialogs/dialogCombine.h"
#include "dialogs/dialogEdit.h"
#include "dialogs/dialogEditTag.h"
#include "ui_mainwindow.h"

namespace {
// Longest wait for the playback producer to end before a conversion.
constexpr int kStopPollMs = 10;
constexpr int kStopPolls = 300;
// Marks the start of each press in the track view, so that a cursor click
// is taken once per press (the view reports it again on every redraw while
// the button is held, and reports nothing on release).
class cursorPressWatch : public QObject {
 public:
  cursorPressWatch(QObject* parent, bool* taken) : QObject(parent), mTaken(taken) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick)
      *mTaken = false;
    return false;
  }

 private:
  bool* mTaken;
};
}  // namespace

void MainWindow::createConvertWindows() {
  ui->widgetTrack1->installEventFilter(new cursorPressWatch(this, &mCursorClickTaken));
  mExportWindow = new DialogEdit(this);
  mCombineWindow = new DialogCombine(this);
  mTagEditor = new DialogEditTag(nullptr);
  mExportWindow->sendParameters(mPEQ[0], mMonitorVolume, mPlayFs);
  connect(mExportWindow, SIGNAL(convertExecute()), this, SLOT(convertExecute()));
  connect(mExportWindow, SIGNAL(tagParamConfirmedExportWindow()), this,
          SLOT(tagParamConfirmedExportWindow()));
  connect(mCombineWindow, SIGNAL(combineExecute()), this, SLOT(combineExecute()));
  connect(mTagEditor, SIGNAL(id3paramsConfirmed()), this, SLOT(tagParamConfirmed()));
}

void MainWindow::showExportWindow() {
  mExportWindow->mEditParam = mEditParam;
  mExportWindow->mSrcFilePath = mTrackPath[0];
  mExportWindow->setEditFileName(fileNameString(&mDisplayPath), ui->label_orgFileType->text(),
                                 ui->label_orgFreq->text(), ui->label_orgBit->text(),
                                 ui->label_orgCh->text(), int(mFileInfo[0].channels));
  mExportWindow->setDestination(&mDestination);
  mExportWindow->sendID3tagInfo(&mID3tagInfo, int(mFileInfo[0].fs), mCounterFormat.frameType);
  mExportWindow->show();
}

// Playback and a conversion share the engine: playback is stopped as the
// STOP button does, and the conversion starts once the producer is idle
// (bounded; the conversion itself then waits for the conversion gate).
void MainWindow::stopPlaybackForConversion() {
  if (!mAudioThreads[0]) return;
  mLastProducerStatus = mAudioThreads[0]->getStatus();
  const bool busy = mLastProducerStatus == 1 || mAudioThreads[0]->mRunning.load() ||
                    mAudioThreads[0]->pendingCount() > 0;
  if (!busy) return;
  on_stopButton_clicked();
  for (int i = 0; i < kStopPolls; ++i) {
    if (mAudioThreads[0]->getStatus() == 0 && !mAudioThreads[0]->mRunning.load() &&
        mAudioThreads[0]->pendingCount() == 0)
      break;
    QThread::msleep(kStopPollMs);
  }
}

void MainWindow::convertExecute() {
  stopPlaybackForConversion();
  mExportWindow->convertPlay(1);
}

void MainWindow::combineExecute() { stopPlaybackForConversion(); }

void MainWindow::on_pushButton_Combine_clicked() {
  const tAudioFileInfo& f0 = mFileInfo[0];
  if (!mTrackPath[0].isEmpty() && f0.fileType != 4 && !mFlacFlag)
    mCombineWindow->setHeadFile(mTrackPath[0], fileNameString(&mDisplayPath), int(f0.fileType),
                                int(f0.fs), int(f0.bits), int(f0.channels), f0.formatTag,
                                ui->label_orgBit->text());
  mCombineWindow->setDestination(&mDestination);
  mCombineWindow->show();
}

void MainWindow::on_pushButtonEditTag_clicked() {
  tEnumTagType type = eTagTypeWav;
  if (mFlacFlag)
    type = eTagTypeFlac;
  else if (mFileInfo[0].fileType == 1)
    type = eTagTypeFlac;
  else if (mFileInfo[0].fileType == 2)
    type = eTagTypeDsf;
  else if (mFileInfo[0].fileType == 3)
    type = eTagTypeDsdiff;
  mTagEditor->setTagType(type);
  mTagEditor->setID3tagInfo(&mID3tagInfo);
  mTagEditor->show();
  mTagEditor->raise();
}

void MainWindow::tagParamConfirmed() {
  mTagEditor->getEditedTagInfo(&mID3tagInfo);
  tagHMSFtoStartTcSample(&mID3tagInfo);
}

// The tag's time code to its start time reference. The record's start is
// the time of the source's first sample (an export adds its IN to it). A
// WAV track's time code follows IN, so the time code stands for IN there:
// an unchanged time code keeps the file's exact reference; a new one gives
// the time of IN minus IN (at least 0).
void MainWindow::tagHMSFtoStartTcSample(tID3tagInfo* tag) {
  const tAudioFileInfo& f0 = mFileInfo[0];
  tTimeCode tc{uint32_t(qMax(tag->hour, 0)), uint32_t(qMax(tag->minute, 0)),
               uint32_t(qMax(tag->tcSecond, 0)), uint32_t(qMax(tag->tcFrame, 0))};
  unsigned long long start = 0;
  if (f0.fs > 0) gTc_convTimeCodeToSample(&tc, &start, int(f0.fs), mCounterFormat.frameType);
  if (mTrackPath[0].isEmpty() || f0.fs == 0) {
    tag->startSample = start;
    return;
  }
  const unsigned long long follow =
      f0.fileType == 0 ? (unsigned long long)qMax(0LL, mEditParam.inSample) : 0ULL;
  const unsigned long long reference = (unsigned long long)qMax(0LL, (long long)f0.timeReference);
  tTimeCode now{};
  gTc_convSampleToTimeCode(follow + reference, int(f0.fs), mCounterFormat.frameType, &now);
  if (tc.hours == now.hours && tc.minutes == now.minutes && tc.seconds == now.seconds &&
      tc.frames == now.frames)
    tag->startSample = reference;
  else
    tag->startSample = start > follow ? start - follow : 0;
}
