#pragma once
// The export window: writes the edited region (IN to OUT, with fades, gain
// and EQ) of the main window's open file as WAV, DSDIFF or DSF. It runs one
// conversion on its own producer thread at low priority, polls the progress
// every 200 ms into a progress dialog with "Abort", and reports the result.
// It also keeps the main window's current edit values and dither code.
//
// Safety: a destination that is the source (same path, or the same file by
// device and inode) is refused before anything is written; an existing
// target is replaced only when the new file is complete (the library writes
// a temporary file and renames it); one export runs at a time and passes
// the application's conversion gate.
#include "app/edition.h"
#include "audio/audioFileInfo.h"
#include "audio/audioThread.h"
#include "audio/timeCode.h"
#include "dialogs/dialogEditTag.h"
#include "engine/gainEnvelope.h"
#include "engine/tonmorphTypes.h"

#include <QtCore/QDir>
#include <QtCore/QString>
#include <QtWidgets/QDialog>

#include <memory>

namespace Ui {
class DialogEdit;
}
class QCheckBox;
class QComboBox;
class QLibrary;
class QTimer;
class skdProgressDialog;
struct tPEQ;
struct tAppInitParams;

typedef int (*tGetAudioFileInformation)(short* path, unsigned int* rawInfo);

// Result shown when the library or its file-information entry is missing.
constexpr int kExportNoLibrary = -1000;

class DialogEdit : public QDialog {
  Q_OBJECT

 public:
  explicit DialogEdit(QWidget* parent = nullptr);
  ~DialogEdit() override;

  void setEdition(tSetEdition edition);
  void sendParameters(tPEQ* peq, double unused, int playFs);
  void setEditFileName(QString name, QString typeText, QString fsText, QString bitText,
                       QString chText, int channels);
  void setDestination(QDir* dir);
  void sendID3tagInfo(tID3tagInfo* tag, int fs, tTcFrameType frameType);
  void convertPlay(int mode);
  // Blocks for ms milliseconds (kept for callers that wait on playback;
  // the export itself waits through the conversion gate).
  void waitMsec(int ms);

  // The saved choices: indexes out of range fall back to the defaults
  // (WAV, 48 kHz, 24 bit, Apply Short Fade on).
  void restoreChoices(int formatIndex, int freqIndex, int bitIndex, bool applyShortFade);
  void storeChoices(int* formatIndex, int* freqIndex, int* bitIndex, bool* applyShortFade) const;

  // Whether an export is running (from its start to its result).
  bool isBusy() const { return mBusy; }
  // The text refusing `path` as a destination, or empty when it may be written.
  QString destinationProblem(const QString& path) const;
  // The destination path as EXPORT builds it.
  QString destinationPath() const;

  // Read and written directly by the main window.
  tPEQ* mPEQ = nullptr;
  int mPlayFs = 44100;
  tWaveEditParam mEditParam{0, 0, 1.0, 0, 0};
  QString mSrcFilePath;
  QComboBox* mComboBounceFormat = nullptr;
  QComboBox* mComboBounceFreq = nullptr;
  QComboBox* mComboBounceBit = nullptr;
  QCheckBox* mCheckApplyShortFade = nullptr;
  int mDither = 0;
  skdProgressDialog* mProgressDialog = nullptr;
  Ui::DialogEdit* ui = nullptr;
  int mDstFileType = 0;
  unsigned int mDstFs = 48000;
  int mDstFsIndex = 1;
  QString mFsSuffix = QStringLiteral("_48k");
  int mDstBits = 24;
  int mChannels = 2;
  tAudioFileRawInfo mRawInfo{};
  tAudioFileRawMark mMarks[kTmMarkCapacity]{};
  tAudioFileInfo mSrcFileInfo;
  tTimeInfo mTimeInfo;
  audioThread mThread;
  QLibrary* mLibrary = nullptr;
  tGetAudioFileInformation mGetAudioFileInformation = nullptr;
  QTimer* mProgressTimer = nullptr;
  tTonmorphParam mParam;
  tDspVolItem mDspVolTable[kDspVolItems]{};
  QString mBaseName;
  DialogEditTag mTagEditor;
  tID3tagInfo* mTagInfo = nullptr;

 signals:
  void convertExecute();
  void tagParamConfirmedExportWindow();

 public slots:
  void on_pushSelDir_clicked();
  void on_BounceFormat_currentIndexChanged(int index);
  void on_BounceFreq_currentIndexChanged(int index);
  void on_BounceBit_currentIndexChanged(int index);
  void on_BounceDither_currentIndexChanged(int index);
  void on_pushBounce_released();
  void takeSeveralHundredMili();
  void cancelExporting();
  void allTransactionsDone(int result);
  void transactionStarted(int);
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void rebuildLists(bool dsd);
  void evaluateFreq();
  void evaluateBit();
  void fillDither(bool three);
  void recalcEq(unsigned int fs);
  void failBeforeStart(int code);

  bool mBusy = false;  // an export runs (EXPORT and Abort act only on it)
  bool mAbortSent = false;
  bool mGateHeld = false;
  tID3tagInfo mExportTag{};               // the tag handed to the conversion (start time at IN)
  std::unique_ptr<short[]> mOwnTagTexts;  // texts of mExportTag without a caller record
};
