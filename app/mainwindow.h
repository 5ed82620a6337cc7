// The main window: the controller of the application. It owns the worker
// threads (playback producers, device control, overview), the views and
// windows it shows, the buffers the engine and the overview worker write,
// and the 45 ms tick through which it follows the real-time engine.
#ifndef SCULPT_APP_MAINWINDOW_H
#define SCULPT_APP_MAINWINDOW_H
#include <QDir>
#include <QMainWindow>
#include <QProgressBar>
#include <QProgressDialog>
#include <QString>
#include <QTemporaryDir>
#include <QVector>
#include <atomic>
#include <functional>

#include "app/appSettings.h"
#include "app/counterText.h"
#include "app/deviceRates.h"
#include "app/dialogOscillator.h"
#include "app/edition.h"
#include "app/editWindow.h"
#include "app/transportLogic.h"
#include "audio/audioEngine.h"
#include "audio/audioFileInfo.h"
#include "audio/audioThread.h"
#include "audio/flac2wavThread.h"
#include "audio/waveFormThread.h"
#include "engine/dspTypes.h"
#include "engine/gainEnvelope.h"
#include "engine/tonmorphTypes.h"
#include "views/dialogPeq.h"
#include "views/mixer.h"
#include "views/trackScene.h"

namespace Ui {
class MainWindow;
}
// These types appear below only as pointers, so a declaration is enough and their headers stay out
// of every file that includes this one. A source file that calls into one of them or deletes one
// must include its full header first, because deleting an incomplete type can skip its destructor.
class QActionGroup;
class QTimer;
class QKeyEvent;
class QLibrary;
class CContCoreAudioThread;
class waveFormThread;
class DialogSelectFs;
class DialogRecSetup;
class recEngineThread;
class skdProgressDialog;
class DialogEdit;
class DialogCombine;
class DialogEditTag;
struct tPEQ;

// What the tick reads from the engine. The defaults are the engine's
// accessors; tests replace them to drive the tick without real time.
struct tTickSources {
  // Each source is a std::function, so a test can assign its own lambda through tickSources(). A
  // replacement must not be empty: calling an empty std::function throws std::bad_function_call.
  // The time-out in milliseconds is passed in by the caller of watchdogExpired and is not stored
  // here.
  std::function<int()> frameSize = [] { return gAudioThread_getAudioBufferFrameSize(); };
  std::function<int()> playStatus = [] { return checkPlayStatusImmd(); };
  std::function<unsigned long long()> playingSample = [] { return getPlayingSample(); };
  std::function<double2()> peaks = [] { return getPeakHoldAudio(); };
  std::function<bool(int)> watchdogExpired = [](int ms) { return downCountWDT(ms); };
};

// Qt widgets may be used only from the GUI thread, and nearly all state here is plain, unlocked
// data. A worker that needs to change it should go through a slot run on the GUI thread rather
// than write the members directly.
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  // These constants size the arrays below, and the accessors index them without a range check.
  // Valid tracks or slots are 0 to 7, levels 0 to 6 and device names 0 to 29. With 8 tracks and 7
  // levels there are 56 pointers for the maxima and 56 for the minima of the overview.
  enum { kTracks = 8, kLevels = 7, kMonitorBlocks = 256, kDevSlots = 30 };
  // The initial state has its own value, so a test for kStateStopped is false until the transport
  // state has been set for the first time. Code that means "not playing" has to allow for both.
  enum { kStateStopped = 7, kStatePlaying = 8, kStateInitial = 36 };

  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  void setEdition(tSetEdition edition);
  void finishApp();

  // ---- settings (applied to the window, written at shutdown) ----
  void loadParametersFromFile();
  void saveParametersToFile();
  QString settingsPath() const { return mSettingsPath; }

  // ---- device, rate and DoP ----
  void DeviceListClicked();
  // Calls the slot directly because changing a combo box from code does not emit activated; Qt
  // sends that signal only for a choice made by the user.
  void selectPlayDevice(int index) { on_comboBox_asioDev_activated(index); }
  bool switchable_asioDev(int index);
  void bootCoreAudioDevice(int device);
  void selectPlayFs();
  int selectAutoFs();
  void changeFs();
  void resumeAudioDevice(const QString& device, const QString& rate);
  void resumeAudioDriverType(tDriverComboBox driver);
  void registerDopDevList(const QString& name, bool allowed);
  bool checkDsdPurity() const;
  void waitCoreAudioTransactionDone();
  QString getAsioDev_firstItem(int count) const;
  void setWDTEnable(bool on);
  void serachQUORUSBAudio();

  // ---- transport ----
  bool playStart();
  bool isPlayableCondition();
  void stopRequest();
  void markSkip(int direction);
  void tonmorphertMain(int mode, int track);

  // ---- counter ----
  void prepareTimeInfoDisp(QString* out, long long samples, int rate);
  long long getTimecodeOffset() const;
  void frameRateTriggered(tTcFrameType type);

  // ---- file open ----
  void openFile(const QString& path, tFileOpenMode mode);
  void openFile2(const QString& displayPath, const QString& filePath, tFileOpenMode mode);
  int getAudioParam(tTonmorphParam* param, const QString& path, int slot);
  void drawWaveFormSelectedColumn(int slot);
  void waveFormRedraw(long long start, int mode);
  void drawWaveFrom();
  void setUIOperability(bool on);

  // ---- read access for tests and the other windows ----
  Ui::MainWindow* form() const { return ui; }
  editWindow* editWin() { return &mEditWindow; }
  DialogSelectFs* selectFsDialog() const { return mSelectFs; }
  CContCoreAudioThread* controlThread() const { return mContCoreAudio; }
  audioThread* producer(int track = 0) const { return mAudioThreads[track]; }
  // Returns a reference into the window's own array, so a caller that keeps it sees later changes
  // to that slot. Copy the value if it has to outlast them.
  const tAudioFileInfo& fileInfo(int slot = 0) const { return mFileInfo[slot]; }
  const QString& trackPath(int slot = 0) const { return mTrackPath[slot]; }
  const tID3tagInfo& tagInfo() const { return mID3tagInfo; }
  QString albumArtPath() const;
  int transportState() const { return mTransportState; }
  long long playPosition() const { return mPlayPosition; }
  int outputRate() const { return mPlayFs; }
  bool watchdogOn() const { return mWdtEnable; }
  bool autoRate() const { return mAutoFs; }
  bool deviceListed() const { return mDevListed; }
  bool dopOffered() const { return mDopOffered; }
  bool fsAnswered() const { return mFsAnswered; }
  // Yields a pointer to the first entry of a fixed array. The length is not passed along, so
  // callers must stop at kUserDopSlots.
  const tDopDevEntry* userDopList() const { return mUserDop; }
  int overviewLevelCount(int slot) const { return mLevelCount[slot]; }
  // Hands out the window's own buffer without transferring it. The table entries start as null, so
  // the result is null for a level that has not been allocated; check it before reading points.
  double2* overviewBuffer(int slot, int level, bool maximum) const {
    return maximum ? mWaveMax[slot][level] : mWaveMin[slot][level];
  }
  long long levelPoints(int level) const { return mLevelPoints[level]; }
  int monitorFrameSize() const { return mMonitorFrameSize; }
  int overviewRequests() const { return mOverviewRequests; }
  // Ready and preparing are kept in two separate fields, both 0 at the start. Neither being true
  // therefore means that no overview has been prepared yet or that the last attempt gave no usable
  // result.
  bool overviewReady() const { return mPrepResult == 1; }
  bool overviewPreparing() const { return mPreparing == 1; }
  unsigned playsQueued() const { return mPlaysQueued; }
  int tickCount() const { return mTickCount; }
  tLatencyRing& latencyRing() { return mRing; }
  tTickSources& tickSources() { return mTick; }
  // Returns a copy, so changing the result does not alter the edit values of the window.
  tWaveEditParam editParam() const { return mEditParam; }
  double monitorVolume() const { return mMonitorVolume; }
  tPEQ* eqBlock(int track) const { return mPEQ[track]; }
  // export, combine and tag windows; recording and monitoring glue
  DialogEdit* exportWindow() const { return mExportWindow; }
  DialogCombine* combineWindow() const { return mCombineWindow; }
  DialogEditTag* tagEditor() const { return mTagEditor; }
  DialogPeq* eqWindow() { return &mPeqWindow; }
  mixer* mixerWindow() { return &mMixer; }
  DialogOscillator* oscillatorWindow() { return &mOscWindow; }
  DialogRecSetup* recSetupWindow() const { return mRecSetup; }
  recEngineThread* recorder() const { return mRecEngine; }
  int recordState() const { return mRecordState; }
  tTcFrameType frameType() const { return mCounterFormat.frameType; }
  bool inputMonitorOn() const { return mInputMonitor; }
  int inputMonitorChannel() const { return mInputMonitorCh; }
  // The recordable inputs and the block size of the selected device: the
  // device layer reads no inputs, so both stay 0 unless a test sets them.
  void setRecordableInputs(int channels, int samplesPerBlock) {
    // Only the two numbers are stored. Nothing that was already built from the earlier values is
    // refreshed by this call.
    mRecInputChannels = channels;
    mRecBlockSize = samplesPerBlock;
  }
  void setupInputChMenu();
  void setActionOverHoldTime(int ms);
  void tagHMSFtoStartTcSample(tID3tagInfo* tag);

 signals:
  void moveInPoint(F64 position);
  void moveOutPoint(F64 position);

 public slots:
  // device
  void on_comboBox_driver_currentIndexChanged(int index);
  // Deliberate device choices arrive through the activated slot below. This signal also fires when
  // the list is filled or changed from code, and the empty body keeps such changes from switching
  // the device.
  void on_comboBox_asioDev_currentIndexChanged(int) {}
  void on_comboBox_asioDev_activated(int index);
  // Unlike activated, currentIndexChanged is also emitted when code fills, clears or reselects the
  // box, so this slot must cope with calls that no user caused, including index -1 for an empty
  // box.
  void on_comboBox_asioFreq_currentIndexChanged(int index);
  void on_pushAsioCont_clicked() {}
  void selectedPlayDSDtoPCM();
  void selectedPlayDSDtoDSD();
  void coreAudioTransactionDone() {}
  void DoPPlayableDeviceClicked() {}
  // transport
  void on_stopButton_clicked();
  void on_zeroPlayButton_clicked();
  void on_playButton_clicked();
  void on_setPointButtonSetIn_clicked();
  void on_setPointButtonSetOut_clicked();
  void allTransactionsDone(int result);
  // Counts starts regardless of the argument, as the counterpart of mPlaysQueued. With 3 commands
  // queued and 2 started, one is still waiting.
  void transactionStarted(int) { ++mPlaysStarted; }
  void takeSeveralHundredMili();
  void widgetsKeyPressed(QKeyEvent* event);
  void repeatModeTriggered(bool on) { mRepeatMode = on; }
  void pointMoved();
  void trackMousePressed() {}
  // counter
  void timeCounterEnterPressed();
  void timeCounterEscapePressed();
  void counterTimeTriggered(bool on);
  void counterSampleTriggered(bool on);
  void counterTimecodeTriggered(bool on);
  // The seven frame rate slots act only when their entry is switched on. If a change from 24 to 25
  // reports both the entry going off and the one going on, frameRateTriggered still runs once,
  // whichever report comes first.
  void frameRate23Triggered(bool on) {
    if (on) frameRateTriggered(eTc23_976);
  }
  void frameRate24Triggered(bool on) {
    if (on) frameRateTriggered(eTc24);
  }
  void frameRate25Triggered(bool on) {
    if (on) frameRateTriggered(eTc25);
  }
  // Drop and non-drop are separate types because they number the same frames differently.
  // Drop-frame code skips two numbers each minute except every tenth minute, which makes 54 x 2 =
  // 108 numbers an hour, so swapping the types shifts long positions by seconds.
  void frameRate2997DFTriggered(bool on) {
    if (on) frameRateTriggered(eTc29_97Drop);
  }
  void frameRate2997NDFTriggered(bool on) {
    if (on) frameRateTriggered(eTc29_97NonDrop);
  }
  void frameRate30DFTriggered(bool on) {
    if (on) frameRateTriggered(eTc30Drop);
  }
  void frameRate30NDFTriggered(bool on) {
    if (on) frameRateTriggered(eTc30NonDrop);
  }
  // Changes only the format; the counter text is not redrawn here.
  void digitFrameChanged(int digits) { mCounterFormat.digits = digits; }
  // open and overview
  void on_pushButtonOpen_clicked();
  void on_pushButtonAdd_clicked();
  void flac2wavCompleted(tFlac2WavMessages* messages);
  void waveFormPreparedMain(int slot, bool cancelled);
  void waveFormResultMain(int slot, bool cancelled, long result, long long doneAtEnd);
  void on_zoomInTimeButton_clicked();
  void on_zoomOutTimeButton_clicked();
  void on_zoomInLevelButton_clicked();
  void on_zoomOutLevelButton_clicked();
  void on_waveScrollBar_valueChanged(int value);
  void waveSliderPressed() { mSliderPressed = true; }
  void waveSliderReleased() { mSliderPressed = false; }
  // edit values
  void trackEditParamChanged();
  void labelGainValDoubleClicked();
  void on_pushButtonEdit_clicked();
  void on_pushButton_Combine_clicked();
  void on_pushButtonEditTag_clicked();
  void convertExecute();
  void combineExecute();
  void tagParamConfirmed();
  // Passes the window's own tag data, so the start sample is worked out from what mID3tagInfo
  // holds at that moment. Any new time has to be in there before this slot runs.
  void tagParamConfirmedExportWindow() { tagHMSFtoStartTcSample(&mID3tagInfo); }
  void on_pushEditWin_clicked();
  // small controls
  void on_pushCh1PEQ_clicked();
  void on_pushMixer_clicked();
  void on_pushButtonPostFader_toggled(bool on);
  void on_recButton_clicked();
  void recStopped();
  void recSetup(bool);
  void selectInMonitorEn(bool on);
  void changeInputMonitorCh(int pair);
  void oscIndicatorChanged(int on);
  void oscFreqChanged(int hz);
  void oscLevelChanged(double dB);
  void oscParamChanged();
  void selectEqHFmode(bool on);
  void initEqParam();
  void monitorVolumeMoved(int position);
  void changeMonitorVolume(int dB);
  void eqIndicatorClicked();
  void selAllEqOnOff(int state);
  void menuAboutClicked();
  void menuLicensesClicked();
  void menuEnglishManualClicked();
  void menuJapaneseManualClicked();
  void menuOscillatorClicked();
  void menuOverHolds2sec_toggled(bool on);
  void menuOverHoldsUntilClicked_toggled(bool on);
  void meterPressed();
  void showFirstInformationPopup();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void allocateOverviewPyramid();
  void applyTimeZoom(int zoom);
  void connectAll();
  void transportToggle();
  void setCounter(long long samples, int rate);
  void placeCursor();
  // The level is derived from the zoom on each call instead of being stored, so the two cannot
  // disagree after a zoom change.
  int currentLevel() const { return transport_levelForZoom(mTimeZoom); }
  void reallocMonitorBuffers(int frameSize);
  void showOfflineBox();
  QVector<int> playRates() const;
  trackGraphic* mainView() const;
  void setDsdPure();
  void reloadPrevious(int slot);
  void createConvertWindows();
  void connectGlue();
  void stopPlaybackForConversion();
  void showExportWindow();

  Ui::MainWindow* ui = nullptr;
  // These windows are members by value. They are destroyed in reverse order after the destructor
  // body and before the QMainWindow base, so they must never be deleted by hand, and code in their
  // destructors must not rely on what the body has already released.
  DialogOscillator mOscWindow;
  mixer mMixer;
  editWindow mEditWindow;
  DialogPeq mPeqWindow;
  // QTemporaryDir deletes its folder when it is destroyed, unless automatic removal is turned off,
  // so a path to the album art should not be used after the window is gone.
  QTemporaryDir mPrivateTemp;  // per-user private folder for the album art
  QString mAlbumArtFile;       // a unique file created in it
  QProgressDialog mHiddenProgress;
  QProgressBar* mLoadingBar = nullptr;  // the loading dialog's bar (owned by it)
  QProgressBar* mBusyBar = nullptr;     // the busy dialog's own bar (owned by it)
  QDir mDestination;

  tPEQ* mPEQ[kTracks] = {};
  CContCoreAudioThread* mContCoreAudio = nullptr;
  waveFormThread* mWaveFormThread = nullptr;
  DialogSelectFs* mSelectFs = nullptr;
  flac2wavThread* mFlac2Wav = nullptr;
  recEngineThread* mRecEngine = nullptr;
  DialogEdit* mExportWindow = nullptr;
  DialogCombine* mCombineWindow = nullptr;
  DialogEditTag* mTagEditor = nullptr;
  DialogRecSetup* mRecSetup = nullptr;
  // Entries start as null and producer() returns them unchanged, so callers have to expect null
  // for a track without a producer.
  audioThread* mAudioThreads[kTracks] = {};
  int mProducerCount = 0;
  // Function pointers resolved from a QLibrary are valid only while that library stays loaded.
  // Those below start as null and must be checked before a call.
  QLibrary* mLib = nullptr;
  // A resolved symbol carries no type information, so the compiler cannot check this signature
  // against the library. A mismatch in parameters shows up only as undefined behaviour at the
  // call.
  typedef int (*tGetAudioFileInformation)(short*, unsigned int*);
  tGetAudioFileInformation mGetAudioFileInformation = nullptr;
  tGetAudioWaveFormFunc mGetAudioWaveForm = nullptr;
  tId3tagInformationFunc mId3tagInformation = nullptr;
  QActionGroup* mCounterGroup = nullptr;
  QActionGroup* mFrameGroup = nullptr;
  QActionGroup* mOverGroup = nullptr;
  QTimer* mTimer = nullptr;
  QTimer* mFirstInfoTimer = nullptr;
  skdProgressDialog* mLoadingDialog = nullptr;
  skdProgressDialog* mBusyDialog = nullptr;
  bool mFinished = false;

  // buffers
  double2* mMonitorBuffers[kMonitorBlocks] = {};
  // Must match the size the monitor blocks were allocated with, or indexing runs past a block. At
  // 44100 Hz a block of 2048 frames lasts about 46.4 ms, close to one 45 ms tick, and 256 of them
  // cover about 11.9 s.
  int mMonitorFrameSize = 2048;
  double2* mWaveMax[kTracks][kLevels] = {};
  double2* mWaveMin[kTracks][kLevels] = {};
  // Indexed by level alone, like mLevelPoints, so one size applies to that level in all tracks.
  // mLevelCount is the part that differs from track to track.
  size_t mLevelBytes[kLevels] = {};
  int mLevelCount[kTracks] = {};
  int mLevels = 0;
  long long mLevelPoints[kLevels] = {};
  // Unsigned, while mPlayPosition and mViewStart are signed. In a mixed comparison a negative
  // position turns into a huge number, so convert to long long first.
  unsigned long long mTrackSamples[kTracks] = {};
  double2* mRecPeak[2] = {};
  tAudioFileRawMark mMarks[kTmMarkCapacity] = {};
  int mMarkCount = 0;
  tAudioFileRawInfo mRawInfo{};
  tID3tagInfo mID3tagInfo{};
  unsigned char* mMutePat = nullptr;

  // state
  QString mSettingsPath;
  tAppInitParams mSettings;
  int mPlayFs = 44100, mPlayStartFs = 44100, mFsIndex = 0;
  int mTransportState = kStateInitial;
  int mRecordState = 0;
  bool mInputMonitor = false;
  bool mCursorClickTaken = false;
  long long mRecCounterBase = 0;
  int mRecPeakColumn = 0;
  int mRecInputChannels = 0, mRecBlockSize = 0, mInputMonitorCh = 0;
  double mMonitorVolume = 0.0;
  tDriverComboBox mDriver = 0;
  int mDevIndex = 0;
  long long mPlayPosition = 0;
  double mPositionRatio = 0.0;
  int mTimeZoom = 1;
  long long mViewStart = 0;
  tCounterFormat mCounterFormat;
  bool mRepeatMode = false, mWdtEnable = false;
  float mPixelRatio = 1.0f;
  QString mTrackPath[kTracks];
  tAudioFileInfo mFileInfo[kTracks];
  QString mDisplayPath;
  QString mDevNames[kDevSlots];
  tDopDevEntry mUserDop[kUserDopSlots];
  tMixParam mMixParam{};
  bool mDevListReady = false, mRateListReady = false;
  bool mFillingDevList = false, mFillingRateList = false;
  QVector<tRateItem> mRateItems;
  bool mAutoFs = true, mDevListed = false, mNativeDsd = false;
  bool mDopOffered = true, mFsAnswered = false;
  int mLastProducerStatus = 0;
  unsigned mPlaysQueued = 0, mPlaysStarted = 0;  // commands of producer 0
  bool mPlaying = true, mStopRequested = false;
  // Starting at -1000 puts the last zero play far in the past: at tick 0 the distance is already
  // 1000 ticks, or 45 s at 45 ms each, so the first press cannot look like a quick repeat.
  int mTickCount = 0, mLastZeroPlayTick = -1000;
  int mOfflineCount = 0;
  bool mOfflineBoxShown = false;
  tLatencyRing mRing;
  tTickSources mTick;
  // The values are assigned by position, so they depend on the field order of tWaveEditParam. The
  // third one starts at 1.0 rather than 0; reordering the struct would silently move it to another
  // field.
  tWaveEditParam mEditParam{0, 0, 1.0, 0, 0};
  tDspVolItem mVolTable[kDspVolItems];
  tTonmorphParam mTonmorphParam;
  tTimeInfo mTimeInfo;
  bool mFlacFlag = false;
  int mFlacTempIndex = 0;
  // Atomic so that one thread can store the progress while another reads it without a lock. It
  // protects this number only and gives no cover to the FLAC fields beside it.
  std::atomic<int> mFlacProgress{0};
  bool mScrollGuard = false, mSliderPressed = false;
  int mScrollValue = 0;
  // overview preparation
  int mPreparing = 0, mPrepResult = 0, mPreparedSlot = 0;
  long long mFinalProgress[kTracks] = {};
  long long mFinestCount[kTracks] = {};
  double2* mViewMax[kTracks] = {};
  double2* mViewMin[kTracks] = {};
  // Numbering the requests lets a late answer to a superseded request be told apart from the
  // answer to the current one, even when both concern the same slot.
  unsigned mOverviewGeneration = 0;  // of the request in flight
  unsigned mOverviewAnswered = 0;    // generation of the last result taken
  int mOverviewRetries = 0;
  int mOverviewRequests = 0;
  long mOverviewLastResult = 0;
  long long mOverviewLastDone = 0;
  // Resizing or reassigning the vector can move its storage, so it must not change while a request
  // still reads the path through a pointer.
  std::vector<short> mOverviewPath;   // persistent copy of the request's path
  // waveFormResultMain is given no generation, so order is what ties an answer to its request.
  // With 4 and 5 queued, the first answer belongs to 4 and the second to 5. An entry missed or
  // removed twice would shift every later match.
  QVector<unsigned> mOverviewQueued;  // generations of the requests in flight, in order
};

#endif
