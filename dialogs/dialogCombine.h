#pragma once
// The combine window: appends the audio of a tail file to a copy of a head
// file of the same format and writes the result as a new file. The job runs
// on a worker (combineThread): it copies the head into a unique temporary
// file beside the destination, lets the library append the tail to that
// copy, and renames the copy over the destination only on success, so an
// existing destination stays as it was until the new file is complete and
// nothing is left behind on failure. The sources are never written.
#include "app/edition.h"
#include "audio/audioFileInfo.h"
#include "engine/tonmorphTypes.h"

#include <QtCore/QDir>
#include <QtCore/QString>
#include <QtCore/QThread>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>

namespace Ui {
class DialogCombine;
}
class QTimer;
class QLibrary;
class skdProgressDialog;

typedef int (*tCombineFiles)(int fileType, short* headPath, short* tailPath, short* tempPath,
                             tBwfHdrParam* hdr, int* progress);
typedef int (*tGetAudioFileInformationEntry)(short* path, unsigned int* rawInfo);

// Result of a job whose library entry point is missing.
constexpr int kCombineNoLibrary = -1000;

// A drop target that remembers the local path of the last file dropped on it.
class labelCombine : public QLabel {
  Q_OBJECT
 public:
  explicit labelCombine(QWidget* parent = nullptr);
  QString mFilePath;
 signals:
  void dropedFile();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

class combineThread : public QThread {
  Q_OBJECT
 public:
  combineThread() : QThread(nullptr) {}
  ~combineThread() override { wait(); }

  int mFileType = 0;
  QString mHeadFilePath, mTailFilePath, mDstFilePath, mTempFilePath;
  tBwfHdrParam mHdrParam{};
  int* mProgress = nullptr;  // written atomically (by the library, too)
  tCombineFiles mCombineFiles = nullptr;

 signals:
  void allTransactionsDone_(int result);

 protected:
  void run() override;
};

class DialogCombine : public QDialog {
  Q_OBJECT

 public:
  explicit DialogCombine(QWidget* parent = nullptr);
  ~DialogCombine() override;

  void setHeadFile(QString path, QString name, int fileType, int fs, int bits, int channels,
                   unsigned formatTag, QString bitText);
  void setDestination(QDir* dir);
  void setEdition(tSetEdition edition);
  void setDstFileName();
  int droppedFileAction(QString& path, tAudioFileInfo* info, labelCombine* label);
  QString selectFile();
  void Combine2Files(QString dstPath, QString tempPath);

  bool isBusy() const { return mBusy; }
  int progress() const { return __atomic_load_n(&mCombineProgress, __ATOMIC_RELAXED); }

  Ui::DialogCombine* ui = nullptr;
  QString mHeadFilePath, mTailFilePath;
  tAudioFileInfo mHeadInfo, mTailInfo;
  QLibrary* mLibrary = nullptr;
  tGetAudioFileInformationEntry mGetAudioFileInformation = nullptr;
  tCombineFiles mCombineFiles = nullptr;
  combineThread mCombineThread;
  skdProgressDialog* mProgressDialog = nullptr;
  QString mHeadBaseName, mTailBaseName;
  QString mDstFilePath, mTempFilePath;
  QTimer* mProgressTimer = nullptr;
  QDir* mDestinationDir = nullptr;
  QString mLabelStyle;

 signals:
  // The user asked to combine and the checks passed; emitted before the
  // conversion gate is taken, so the main window can stop its playback.
  void combineExecute();

 public slots:
  void dropedToHeadFile();
  void dropedToTailFile();
  void takeSeveralHundredMili();
  void combineFinished(int result);
  void on_pushButton_clicked();
  void on_pushSelDir_clicked();
  void on_pushButtonSelectHead_clicked();
  void on_pushButtonSelectTail_clicked();
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void droppedTo(bool head);
  void setControlsEnabled(bool enabled);
  bool isSourceFile(const QString& path) const;

  int mCombineProgress = 0;  // accessed atomically: the worker's library code writes it
  bool mBusy = false;
  bool mGateHeld = false;
  tAudioFileRawMark mMarks[kTmMarkCapacity]{};
};
