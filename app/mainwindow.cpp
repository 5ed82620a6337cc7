// The main window's life: construction (objects, buffers, connections,
// timers), the settings applied to it, the small controls, and shutdown.
#include "app/mainwindow.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QLibrary>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/audioFileChecker.h"
#include "app/conversionGate.h"
#include "app/dialogAbout.h"
#include "app/dialogRecSetup.h"
#include "app/dialogselectfs.h"
#include "app/dsdPureRule.h"
#include "app/skdProgressDialog.h"
#include "app/valueText.h"
#include "audio/contAsio.h"
#include "audio/libLocator.h"
#include "audio/oscillator.h"
#include "audio/recEngineThread.h"
#include "audio/renderState.h"
#include "audio/waveFormThread.h"
#include "dialogs/dialogEdit.h"
#include "engine/peakEq.h"
#include "platform/usbProbe.h"
#include "ui_mainwindow.h"

namespace {

// The 16-byte aligned blocks the render and the overview worker use.
void* alignedAlloc(size_t bytes) {
  // posix_memalign stores its result in p and reports failure through its return value, so p is
  // used only after a 0. A size of zero is raised to 16 bytes to get a real block. Release the
  // block with std::free.
  void* p = nullptr;
  if (posix_memalign(&p, 16, bytes ? bytes : 16) != 0) return nullptr;
  return p;
}

// Sleeps on the GUI thread in steps of `stepMs` while `busy` holds, at most
// `polls` times. True when the condition cleared.
template <class F>
bool pollWhile(F busy, int stepMs, int polls) {
  // The calling thread sleeps and runs no event loop here, so another thread must clear the
  // condition directly; a queued signal or a timer of this thread would not arrive meanwhile. The
  // condition is tested once more after the last sleep. With 10 ms and 301 polls the sleeps add up
  // to about 3 s.
  for (int i = 0; i < polls; ++i) {
    if (!busy()) return true;
    QThread::msleep(stepMs);
  }
  return !busy();
}

constexpr int kRecPeakBytes = 22928;
// 2048 frames of one pair of doubles: 2048 * 16 = 32768 bytes. Change it together with
// mMonitorFrameSize.
constexpr int kMonitorBlockBytes = 32768;
constexpr int kTagTextBytes = 256 * 2;

}  // namespace

// The steps build on one another. The engine is handed pointers to members and buffers that exist
// by then, connectAll() needs the worker threads and dialogs, and the settings are loaded after
// the connections so that changes to the controls reach their slots. finishApp() withdraws the
// monitor blocks, the EQ blocks and the mixer record from the engine again.
MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), mPrivateTemp(QDir::tempPath() + QStringLiteral("/SculptEditor-XXXXXX")) {
  // 1-2: form object, member windows, first state.
  ui = new Ui::MainWindow;
  mPlayFs = mPlayStartFs = 44100;
  mFsIndex = 0;
  mMonitorVolume = 0.0;
  mCounterFormat.digits = 2;
  mCounterFormat.mode = eCounterTime;
  mCounterFormat.frameType = eTc29_97Drop;
  for (auto& v : mVolTable) v = tDspVolItem{-1, 0.0, 0.0, 0};

  // 3: the form; the window cannot be maximised or resized.
  ui->setupUi(this);
  setWindowFlags(
      (windowFlags() & ~(Qt::WindowMaximizeButtonHint | Qt::WindowFullscreenButtonHint)) |
      Qt::CustomizeWindowHint);
  // The size hint becomes the only size; the positions set below are fixed pixels and would not
  // follow a resize.
  setFixedSize(sizeHint());

  // 4: settings path; device pixel ratio.
  mSettingsPath = sculpt::composeBackupFilePath();
  mPixelRatio = float(devicePixelRatioF());

  // 5: the meter and its bars and lamps.
  ui->widgetMeter->mMeterBar[0] = ui->widgetLchMeter;
  ui->widgetMeter->mOverLamp[0] = ui->widgetLchOver;
  ui->widgetMeter->setDrawingParameter(0);
  ui->widgetLchMeter->mChannel = ui->widgetLchOver->mChannel = 0;
  ui->widgetMeter->mMeterBar[1] = ui->widgetRchMeter;
  ui->widgetMeter->mOverLamp[1] = ui->widgetRchOver;
  ui->widgetMeter->setDrawingParameter(1);
  ui->widgetRchMeter->mChannel = ui->widgetRchOver->mChannel = 1;

  // 6: monitor blocks, sized for 2048 frames; handed over by the tick.
  for (auto& b : mMonitorBuffers) b = static_cast<double2*>(alignedAlloc(kMonitorBlockBytes));
  mMonitorFrameSize = 2048;

  // 8: geometry and the hidden driver choice.
  ui->widgetTrack1->setGeometry(50, 164, 700, 180);
  ui->comboBox_driver->addItem(QStringLiteral("CoreAudio"));
  ui->frameAudioDriverLabel->hide();
  ui->comboBox_driver->hide();
  ui->lineDriver->hide();
  ui->pushAsioCont->hide();
  ui->frameAsioDevLabel->setGeometry(10, 7, 43, 24);
  ui->comboBox_asioDev->setGeometry(54, 10, 345, 21);
  ui->comboBox_asioFreq->setGeometry(478, 10, 86, 21);
  ui->lineAsioDev->setGeometry(569, 6, 1, 26);

  // 9: USB probe.
  serachQUORUSBAudio();

  // 11: the overview pyramid and the recording peak buffers.
  allocateOverviewPyramid();
  for (auto& p : mRecPeak) p = static_cast<double2*>(std::calloc(1, kRecPeakBytes));

  // 12: the mark buffer, shared with both views.
  std::memset(mMarks, 0, sizeof(mMarks));
  // Both views point at the same array, so a mark is written once for both. Each view keeps its
  // own count, however, which has to be set in both.
  for (trackGraphic* v : {ui->widgetTrack1, mEditWindow.wave}) {
    v->mMarks = mMarks;
    v->mMarkCount = 0;
  }

  // 14: the mixer record.
  mMixParam = tMixParam{};
  mMixParam.trackCount = 1;
  mMixParam.track[0] = tMixTrackParam{};
  gAudioThread_setMixParam(&mMixParam);
  // The mixer window works on this very record. The engine was given its address too, and shutdown
  // sets that back to null.
  mMixer.mMixParam = &mMixParam;

  // 16: the 8 EQ blocks, all pointing at the EQ window's master switch.
  for (auto& peq : mPEQ) {
    peq = new tPEQ;
    // All blocks share this one bool, so a change in the EQ window acts on them together. The
    // pointer stays valid because finishApp() deletes the blocks while mPeqWindow, a member, still
    // exists.
    peq->pEnable = &mPeqWindow.mMasterEqOn;
  }
  setPEQClassToDSP(mPEQ);
  mPeqWindow.sendPeqParam(mPEQ[0], mPlayFs, &mMonitorVolume);

  // 17: device control, overview worker, dialogs, FLAC and recording workers.
  mContCoreAudio = new CContCoreAudioThread;
  mWaveFormThread = new waveFormThread;
  mWaveFormThread->mView = ui->widgetTrack1;
  mSelectFs = new DialogSelectFs(this);
  mFlac2Wav = new flac2wavThread;
  mRecEngine = new recEngineThread;
  // Has no parent, so Qt does not delete it with the window; finishApp() does. Its constructor
  // also moves the process's current folder to Music when that folder exists.
  mRecSetup = new DialogRecSetup(nullptr);
  createConvertWindows();

  // 18.
  setAcceptDrops(true);
  mTransportState = kStateInitial;
  ui->widgetTrack1->mRecordState = &mRecordState;

  // 19: the engine and the first producer.
  CCoreAudioIOThread::setRenderHook(&eng::bufferSwitchCoreAudioQueue);
  initAudioIoParameters();
  mAudioThreads[0] = new audioThread;
  setAudioIoThreadId(mAudioThreads[0]->registryIndex());
  mProducerCount = 1;
  initAudioIO_parameters();

  // 20.
  ui->labelEqIndicator->selectClickControl(eqClickNotify);

  // 22: the conversion library, through the shared locator. A missing
  // library leaves the entry points null; every caller checks them.
  mLib = new QLibrary;
  if (tonmorphLib_load(mLib)) {
    mGetAudioFileInformation =
        reinterpret_cast<tGetAudioFileInformation>(mLib->resolve("getAudioFileInformation"));
    mGetAudioWaveForm = reinterpret_cast<tGetAudioWaveFormFunc>(mLib->resolve("getAudioWaveForm"));
    mId3tagInformation =
        reinterpret_cast<tId3tagInformationFunc>(mLib->resolve("id3tagInformation"));
  }
  mWaveFormThread->mWaveFormFunc = mGetAudioWaveForm;

  // 21, 23: connections and the exclusive action groups.
  mCounterGroup = new QActionGroup(this);
  for (QAction* a : {ui->actionCounterTime, ui->actionCounterSample, ui->actionTimecode})
    mCounterGroup->addAction(a);
  mFrameGroup = new QActionGroup(this);
  for (QAction* a : {ui->action23_976F, ui->action24F, ui->action25F, ui->action29_97DF,
                     ui->action29_97NDF, ui->action30DF, ui->action30NDF})
    mFrameGroup->addAction(a);
  mOverGroup = new QActionGroup(this);
  mOverGroup->addAction(ui->actionOverHolds2sec);
  mOverGroup->addAction(ui->actionOverHoldsUntilClicked);
  connectAll();

  // 24: the tick and the first-information timer.
  mTimer = new QTimer(this);
  connect(mTimer, &QTimer::timeout, this, &MainWindow::takeSeveralHundredMili);
  // 45 ms gives about 22 ticks a second. The meter is told the same interval in the next line and
  // in the setMeterData call below, so change all three together.
  mTimer->start(45);
  ui->widgetMeter->setMeterUpdateTiming(45);
  mFirstInfoTimer = new QTimer(this);
  connect(mFirstInfoTimer, &QTimer::timeout, this, &MainWindow::showFirstInformationPopup);
  mFirstInfoTimer->start(500);

  // 25.
  QThread::currentThread()->setPriority(QThread::TimeCriticalPriority);

  // 26: mute pattern; driver; position and zoom.
  mMutePat = static_cast<unsigned char*>(std::malloc(65536));
  if (mMutePat) std::memset(mMutePat, 0x96, 65536);
  mDriver = 0;
  setAudioIODriver(0);
  mPlayPosition = 0;
  mTimeZoom = 1;

  // 27: the Music folder is the starting folder of the open dialog.
  const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
  // The Music folder may not exist yet. Without creating it, setCurrent would fail and the process
  // would stay in the folder it was started from.
  QDir().mkpath(music);
  QDir::setCurrent(music);

  // 28.
  for (int i = 0; i < kTracks; ++i) {
    mTrackPath[i].clear();
    mFileInfo[i] = tAudioFileInfo{};
  }

  // 29: the Tools menu holds only the OVER submenu until the settings say more.
  ui->menuTools->clear();
  // clear() empties the menu, but actions owned by the form live on, so the settings can add
  // actionOscillator afterwards.
  ui->menuTools->addMenu(ui->menuOVER_Indicator);

  // Tag record text buffers (zeroed) and the album-art file: a unique file
  // in a private per-user folder, removed at exit.
  mID3tagInfo = tID3tagInfo{};
  mID3tagInfo.title = static_cast<short*>(std::calloc(256, 2));
  mID3tagInfo.artist = static_cast<short*>(std::calloc(256, 2));
  mID3tagInfo.album = static_cast<short*>(std::calloc(256, 2));
  // The comment has room for 512 UTF-16 units, the other five texts for 256 each. All are zeroed,
  // so an unfilled text reads as empty.
  mID3tagInfo.comment = static_cast<short*>(std::calloc(512, 2));
  mID3tagInfo.genre = static_cast<short*>(std::calloc(256, 2));
  mID3tagInfo.albumArtPath = static_cast<short*>(std::calloc(256, 2));
  if (mPrivateTemp.isValid()) {
    QTemporaryFile art(mPrivateTemp.path() + QStringLiteral("/albumArt-XXXXXX"));
    // Otherwise the file would vanish when `art` goes out of scope, while its name is still
    // needed. finishApp() removes it.
    art.setAutoRemove(false);
    if (art.open()) mAlbumArtFile = art.fileName();
  }
  if (mID3tagInfo.albumArtPath && !mAlbumArtFile.isEmpty()) {
    // At most 255 units are copied, so the terminating zero still fits into the 256-unit buffer,
    // at index 255 at the latest.
    const int n = qMin(mAlbumArtFile.size(), 255);
    std::memcpy(mID3tagInfo.albumArtPath, mAlbumArtFile.utf16(), size_t(n) * 2);
    mID3tagInfo.albumArtPath[n] = 0;
  }
  gInitTagInfo(&mID3tagInfo);

  // 30: the settings file; it ends by resuming the saved device and rate.
  loadParametersFromFile();

  // 31: monitor fader and EQ indicator.
  ui->widgetFadeBase->makeVolTable();
  ui->widgetFadeBase->setVolumePosition(mMonitorVolume);
  // Sends the loaded volume through the normal path, so that the label, the DSP and the DSD-pure
  // state agree with the fader. A stored -300 comes out as "-inf dB".
  changeMonitorVolume(int(mMonitorVolume));
  ui->labelEqIndicator->changeEqIndicator(mPeqWindow.mMasterEqOn);

  // 32-33.
  setUIOperability(false);
  ui->widgetTrack1->setGeometry(50, 164, 700, 180);
  ui->widgetMeter->setGeometry(262, 70, 492, 40);
  for (QWidget* w : std::initializer_list<QWidget*>{
           ui->labelEqIndicator, ui->pushCh1PEQ, ui->pushButtonAdd, ui->pushEditWin, ui->pushMixer,
           ui->pushButtonEditTag, ui->recButton, ui->labelMark, ui->labelLevelDB,
           ui->widgetFadeBase, ui->label_VolumeDB, ui->pushButtonPostFader, ui->labelFadeIn,
           ui->labelFadeOut, ui->labelGainVal})
    w->hide();

  // 34: the scroll bar.
  ui->waveScrollBar->setStyleSheet(QStringLiteral(
      "QScrollBar:horizontal {    border: 1px solid #2B2B2B;    background: #151515;    height: "
      "15px;    margin: 0px "
      "20px 0 20px;    border-radius: 2px;}QScrollBar::handle:horizontal {    background: #373737; "
      "   min-width: "
      "20px;    border-radius: 2px;}QScrollBar::add-line:horizontal {    background: #151515;    "
      "width: 20px;    "
      "subcontrol-position: right;    subcontrol-origin: margin;    border: 1px solid #2B2B2B;    "
      "border-radius: "
      "2px;}QScrollBar::sub-line:horizontal {    background: #151515;    width: 20px;    "
      "subcontrol-position: left; "
      "   subcontrol-origin: margin;    border: 1px solid #2B2B2B;    border-radius: "
      "2px;}QScrollBar:left-arrow:"
      "horizontal, QScrollBar::right-arrow:horizontal {    width: 3px;    height: 3px;    "
      "background: #373737;}"
      "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal {    background: none;}"));
  ui->waveScrollBar->setPageStep(4096 * ui->waveScrollBar->maximum());
  mScrollGuard = true;
  // setRange() can move the value and so emit valueChanged. The guard is up just for this call, so
  // that a handler can tell it from the user's scrolling.
  ui->waveScrollBar->setRange(0, 100);
  mScrollGuard = false;

  // 35.
  mRing.clear();
  ui->widgetMeter->setMeterData(double2{0.0, 0.0}, 0, 45);
  ui->comboBox_asioDev->installEventFilter(this);

  // On this platform a clicked button or combo box takes the keyboard focus
  // and swallows Space and the keypad keys: the transport keys must work with
  // the focus anywhere, so these controls take no focus.
  for (QWidget* w : findChildren<QPushButton*>()) w->setFocusPolicy(Qt::NoFocus);
  ui->comboBox_asioFreq->setFocusPolicy(Qt::NoFocus);
  ui->comboBox_asioDev->setFocusPolicy(Qt::NoFocus);
  ui->waveScrollBar->setFocusPolicy(Qt::NoFocus);
  setFocusPolicy(Qt::StrongFocus);

  // 37: loading and busy dialogs; each has its own bar.
  mLoadingDialog = new skdProgressDialog(QString(), tr("Abort"), 0, 100, this);
  mLoadingDialog->setWindowTitle(tr("Loading..."));
  mLoadingBar = new QProgressBar;
  mLoadingDialog->setBar(mLoadingBar);
  mLoadingDialog->hide();
  mBusyDialog = new skdProgressDialog(QString(), QString(), 0, 0, this);
  mBusyBar = new QProgressBar;
  mBusyDialog->setBar(mBusyBar);
  mBusyDialog->hide();
  sculpt::keepHidden(&mHiddenProgress);
  mHiddenProgress.hide();
  ui->lineEditRecFileName->hide();
  ui->label_recExt->hide();
  ui->pushSelDir->hide();

  // 38.
  ui->actionAboutThisApplication->setText(tr("About QUOR Sculpt Editor"));
  setWindowTitle(tr("QUOR Sculpt Editor"));
}

MainWindow::~MainWindow() {
  // finishApp() still reads the controls and the waveform view, so the form object goes after it.
  // Deleting `ui` frees only the set of pointers; the widgets are children of the window and go
  // with it.
  finishApp();
  delete ui;
  ui = nullptr;
}

void MainWindow::allocateOverviewPyramid() {
  // Demand-zero (calloc): the address space is reserved at start-up, pages
  // come only as the overview worker writes them.
  const long long width = ui->widgetTrack1->width();
  // Rounded up to a multiple of four points: a width of 700 stays 700, 702 becomes 704. Only the
  // allocation uses the rounded width; mLevelPoints keeps the exact one.
  const long long rounded = (width + 3) / 4 * 4;
  for (int k = 0; k < kLevels; ++k) {
    mLevelPoints[k] = width * sWaveFormMaxThreashTable[k];
    mLevelBytes[k] = size_t(rounded * sWaveFormMaxThreashTable[k]) * sizeof(double2);
  }
  mLevels = kLevels;
  for (int s = 0; s < kTracks; ++s) {
    int k = 0;
    for (; k < kLevels; ++k) {
      mWaveMax[s][k] = static_cast<double2*>(std::calloc(1, mLevelBytes[k]));
      mWaveMin[s][k] = static_cast<double2*>(std::calloc(1, mLevelBytes[k]));
      // A level counts only when both its arrays exist. On failure the half that succeeded is
      // freed (free accepts null), the pair is set to null and the track stops at k complete
      // levels, the count finishApp() later frees by. mLevels ends as the smallest count among the
      // tracks, so a level below it exists for every track.
      if (!mWaveMax[s][k] || !mWaveMin[s][k]) {
        std::free(mWaveMax[s][k]);
        std::free(mWaveMin[s][k]);
        mWaveMax[s][k] = mWaveMin[s][k] = nullptr;
        break;
      }
    }
    mLevelCount[s] = k;
    mLevels = qMin(mLevels, k);
    mFinestCount[s] = 1;
  }
  for (int s = 0; s < kTracks; ++s) {
    // The views start on level 0. If even that level could not be allocated, both pointers are
    // null.
    mViewMax[s] = mWaveMax[s][0];
    mViewMin[s] = mWaveMin[s][0];
  }
}

void MainWindow::connectAll() {
  audioThread* p = mAudioThreads[0];
  // String-based connections are matched at run time: a wrong signature compiles and only logs a
  // warning, so a slot that is renamed must be changed here too. The objects named here must
  // already exist.
  connect(p, SIGNAL(transactionStarted_(int)), this, SLOT(transactionStarted(int)));
  connect(p, SIGNAL(allTransactionsDone_(int)), this, SLOT(allTransactionsDone(int)));
  // The gate is released by the producer's end itself (an export waiting on
  // the GUI thread would block the queued signal).
  connect(
      p, &audioThread::allTransactionsDone_, p,
      [](int) { sculpt::conversionGate::release(sculpt::tConversionUser::kPlayback); },
      Qt::DirectConnection);
  connect(mWaveFormThread, SIGNAL(waveFormResult(int, bool, long, long long)), this,
          SLOT(waveFormResultMain(int, bool, long, long long)));
  connect(ui->widgetTrack1, SIGNAL(mousePressed()), this, SLOT(trackMousePressed()));
  connect(ui->widgetTrack1, SIGNAL(editParamChanged()), this, SLOT(trackEditParamChanged()));
  connect(ui->widgetTrack1, SIGNAL(pointMoved()), this, SLOT(pointMoved()));
  connect(ui->labelGainVal, SIGNAL(doubleClicked()), this, SLOT(labelGainValDoubleClicked()));
  connect(this, SIGNAL(moveInPoint(F64)), ui->widgetTrack1, SLOT(arrangeInPoint(F64)));
  connect(this, SIGNAL(moveOutPoint(F64)), ui->widgetTrack1, SLOT(arrangeOutPoint(F64)));
  connect(&mOscWindow, SIGNAL(digitFrameChanged(int)), this, SLOT(digitFrameChanged(int)));
  connect(ui->waveScrollBar, SIGNAL(sliderPressed()), this, SLOT(waveSliderPressed()));
  connect(ui->waveScrollBar, SIGNAL(sliderReleased()), this, SLOT(waveSliderReleased()));
  connect(mSelectFs, SIGNAL(diagSelFsPCMpushed()), this, SLOT(selectedPlayDSDtoPCM()));
  connect(mSelectFs, SIGNAL(diagSelFsDSDpushed()), this, SLOT(selectedPlayDSDtoDSD()));
  connect(mContCoreAudio, SIGNAL(allTransactionsDone()), this, SLOT(coreAudioTransactionDone()));
  connect(&mPeqWindow, SIGNAL(selectAllEqOnOff(int)), this, SLOT(selAllEqOnOff(int)));
  connect(ui->labelEqIndicator, SIGNAL(eqIndicatorClicked()), this, SLOT(eqIndicatorClicked()));
  connect(ui->lineEditTime, SIGNAL(enterKeyPressed()), this, SLOT(timeCounterEnterPressed()));
  connect(ui->lineEditTime, SIGNAL(escapeKeyPressed()), this, SLOT(timeCounterEscapePressed()));
  connect(ui->widgetFadeBase, SIGNAL(faderMoved(int)), this, SLOT(monitorVolumeMoved(int)));
  connect(ui->label_FaderTop, SIGNAL(faderMoved(int)), this, SLOT(monitorVolumeMoved(int)));
  connect(ui->actionAboutThisApplication, SIGNAL(triggered()), this, SLOT(menuAboutClicked()));
  connect(ui->actionAboutLicenses, SIGNAL(triggered()), this, SLOT(menuLicensesClicked()));
  connect(ui->actionOscillator, SIGNAL(triggered()), this, SLOT(menuOscillatorClicked()));
  connect(ui->actionSet_DoP_DSD_Playable_Device, SIGNAL(triggered()), this,
          SLOT(DoPPlayableDeviceClicked()));
  connect(ui->actionEnglishManual, SIGNAL(triggered()), this, SLOT(menuEnglishManualClicked()));
  connect(ui->actionJapaneseManual, SIGNAL(triggered()), this, SLOT(menuJapaneseManualClicked()));
  connect(ui->actionOverHolds2sec, SIGNAL(toggled(bool)), this,
          SLOT(menuOverHolds2sec_toggled(bool)));
  connect(ui->actionOverHoldsUntilClicked, SIGNAL(toggled(bool)), this,
          SLOT(menuOverHoldsUntilClicked_toggled(bool)));
  connect(ui->actionRepeat_Mode, SIGNAL(triggered(bool)), this, SLOT(repeatModeTriggered(bool)));
  connect(ui->actionCounterTime, SIGNAL(triggered(bool)), this, SLOT(counterTimeTriggered(bool)));
  connect(ui->actionCounterSample, SIGNAL(triggered(bool)), this,
          SLOT(counterSampleTriggered(bool)));
  connect(ui->actionTimecode, SIGNAL(triggered(bool)), this, SLOT(counterTimecodeTriggered(bool)));
  connect(ui->action23_976F, SIGNAL(triggered(bool)), this, SLOT(frameRate23Triggered(bool)));
  connect(ui->action24F, SIGNAL(triggered(bool)), this, SLOT(frameRate24Triggered(bool)));
  connect(ui->action25F, SIGNAL(triggered(bool)), this, SLOT(frameRate25Triggered(bool)));
  connect(ui->action29_97DF, SIGNAL(triggered(bool)), this, SLOT(frameRate2997DFTriggered(bool)));
  connect(ui->action29_97NDF, SIGNAL(triggered(bool)), this, SLOT(frameRate2997NDFTriggered(bool)));
  connect(ui->action30DF, SIGNAL(triggered(bool)), this, SLOT(frameRate30DFTriggered(bool)));
  connect(ui->action30NDF, SIGNAL(triggered(bool)), this, SLOT(frameRate30NDFTriggered(bool)));
  connect(ui->stopButton, SIGNAL(keyPressed(QKeyEvent*)), this,
          SLOT(widgetsKeyPressed(QKeyEvent*)));
  connect(ui->comboBox_asioDev, SIGNAL(keyPressed(QKeyEvent*)), this,
          SLOT(widgetsKeyPressed(QKeyEvent*)));
  connect(mFlac2Wav, SIGNAL(flac2wavCompleted(tFlac2WavMessages*)), this,
          SLOT(flac2wavCompleted(tFlac2WavMessages*)));
  for (QObject* m :
       {static_cast<QObject*>(ui->widgetLchMeter), static_cast<QObject*>(ui->widgetRchMeter),
        static_cast<QObject*>(ui->widgetLchOver), static_cast<QObject*>(ui->widgetRchOver)})
    connect(m, SIGNAL(mousePressed()), this, SLOT(meterPressed()));
  connectGlue();
}

void MainWindow::setEdition(tSetEdition edition) {
  if (edition != kEditionQuor) return;
  ui->labelBackground->setPixmap(QPixmap(QStringLiteral(":/resources/bg_QUOR/QUOR_main_back.png")));
  for (QLabel* l : {ui->labelFileName, ui->label_orgTime, ui->label_orgFileType, ui->label_orgFreq,
                    ui->label_orgBit, ui->label_orgCh})
    l->setStyleSheet(QStringLiteral("QLabel{color: rgb(0, 0, 0);}"));
  ui->label_orgFileNameArea->setStyleSheet(
      QStringLiteral("QLabel{color: rgb(0, 0, 0);font-size: 17px;}"));
}

QString MainWindow::albumArtPath() const {
  // Reads up to the terminating zero. A null buffer, as after finishApp(), gives an empty path.
  return mID3tagInfo.albumArtPath
             ? QString::fromUtf16(reinterpret_cast<const ushort*>(mID3tagInfo.albumArtPath))
             : QString();
}

// The leading :: selects the free function of the same name; without it the method would call
// itself without end.
void MainWindow::serachQUORUSBAudio() { ::serachQUORUSBAudio(); }

void MainWindow::setWDTEnable(bool on) {
  setWDT(20000);
  mWdtEnable = on;
}

// ---- settings -------------------------------------------------------------------

void MainWindow::loadParametersFromFile() {
  tAppInitParams p;
  sculpt::loadSettingsFile(mSettingsPath, &p, mPlayFs);
  // The whole record is kept because saveParametersToFile() starts from it: values not overwritten
  // there, such as the band types, go back to the file as loaded.
  mSettings = p;
  mMonitorVolume = p.monitorVolume;
  mDriver = p.driver;
  // EQ: defaults into every block, the file's values into track 0's.
  for (int t = 0; t < kTracks; ++t) {
    for (int b = 0; b < 4; ++b) {
      // The settings list the bands in the opposite order: band 0 takes entry 3, band 3 takes
      // entry 0. Saving uses the same mapping, so both places must change together.
      const tEqBandSetting& s = (t == 0) ? p.eq[3 - b] : sculpt::defaultSettings().eq[3 - b];
      peakEq& band = mPEQ[t]->band[b];
      band.on = s.on;
      band.freq = s.freq;
      band.q = s.q;
      band.gain = s.gain;
      band.setupParam(s.gain, s.freq, s.q, double(mPlayFs), tEqType(s.type));
      band.on = s.on;
    }
    mPEQ[t]->totalGainDB = (t == 0) ? p.masterGain : 0.0;
    // Decibels to a linear factor: 0 dB gives 1.0, -20 dB gives 0.1.
    mPEQ[t]->totalGainLinear = std::pow(10.0, mPEQ[t]->totalGainDB / 20.0);
  }
  mPeqWindow.mMasterEqOn = false;
  ui->pushButtonPostFader->setChecked(p.postFader);
  // Any negative hold time means until clicked. A change of the checked action reaches the meter
  // through the toggled slots, which are connected by now.
  if (p.overHoldTime < 0)
    ui->actionOverHoldsUntilClicked->setChecked(true);
  else
    ui->actionOverHolds2sec->setChecked(true);
  if (p.oscillatorMode) ui->menuTools->addAction(ui->actionOscillator);
  for (int i = 0; i < kUserDopSlots; ++i)
    mUserDop[i] = tDopDevEntry{p.dop[i].name, p.dop[i].dopAllowed};
  mPeqWindow.sendPeqParam(mPEQ[0], mPlayFs, &mMonitorVolume);
  if (mExportWindow)
    mExportWindow->restoreChoices(p.bounceFormat, p.bounceFreq, p.bounceBit, p.applyShortFade);
  // Comes last, so that the device is resumed with the EQ values and the user's DoP slots already
  // loaded.
  resumeAudioDevice(p.device, p.playFreq);
}

void MainWindow::saveParametersToFile() {
  // Starts from the loaded record and overwrites the fields set below. It reads controls and EQ
  // blocks, so shutdown has to call it before they are deleted.
  tAppInitParams p = mSettings;
  p.monitorVolume = mMonitorVolume;
  p.driver = 2;
  p.device = ui->comboBox_asioDev->currentText();
  p.playFreq = ui->comboBox_asioFreq->currentText();
  for (int b = 0; b < 4; ++b) {
    const peakEq& band = mPEQ[0]->band[b];
    tEqBandSetting& s = p.eq[3 - b];
    s.on = band.on;
    s.freq = band.freq;
    s.q = band.q;
    s.gain = band.gain;
  }
  p.masterEqOn = mPEQ[0]->pEnable && *mPEQ[0]->pEnable;
  p.masterGain = mPEQ[0]->totalGainDB;
  p.postFader = ui->pushButtonPostFader->isChecked();
  // Only -1 or 2000 is written: a loaded time of 5000 selects the 2-second action and is saved as
  // 2000.
  p.overHoldTime = ui->actionOverHoldsUntilClicked->isChecked() ? -1 : 2000;
  // The menu itself is the record of this mode: loading adds the action, and its presence is what
  // gets saved.
  p.oscillatorMode = ui->menuTools->actions().contains(ui->actionOscillator);
  for (int i = 0; i < kUserDopSlots; ++i)
    p.dop[i] = tDopSlot{mUserDop[i].name, mUserDop[i].dopAllowed};
  if (mExportWindow)
    mExportWindow->storeChoices(&p.bounceFormat, &p.bounceFreq, &p.bounceBit, &p.applyShortFade);
  sculpt::saveSettingsFile(mSettingsPath, p);
}

// ---- small controls ---------------------------------------------------------------

void MainWindow::setDsdPure() {
  const int type = mFileInfo[0].fileType;
  // Types 2, 3 and 4 count as DSD, and only while track 0 has a path. This method applies the
  // answer; checkDsdPurity() works it out in the same way but only returns it, so a new file type
  // must be added to both.
  const bool dsd = !mTrackPath[0].isEmpty() && (type == 2 || type == 3 || type == 4);
  setDsdPureOrNot(dsdPureAllowed(mPEQ[0], dsd, mMonitorVolume, mPlayFs, int(mFileInfo[0].fs)));
}

bool MainWindow::checkDsdPurity() const {
  const int type = mFileInfo[0].fileType;
  const bool dsd = !mTrackPath[0].isEmpty() && (type == 2 || type == 3 || type == 4);
  return dsdPureAllowed(mPEQ[0], dsd, mMonitorVolume, mPlayFs, int(mFileInfo[0].fs));
}

void MainWindow::changeMonitorVolume(int dB) {
  QString text;
  // The scale ends at -99: that value shows as "-99 dB", while -100 and below show as "-inf dB"
  // and are held as -300.
  if (dB < -99) {
    mMonitorVolume = -300.0;
    text = QStringLiteral("-inf");
  } else {
    mMonitorVolume = dB;
    text = QString::number(dB);
  }
  ui->label_VolumeDB->setText(text + QStringLiteral(" dB"));
  // Must follow the assignment above, because the DSD rule reads mMonitorVolume. Only exactly 0 dB
  // allows untouched DSD, so a step to -1 ends it.
  setDsdPure();
  setMasterVolDsp(double(dB));
  if (mExportWindow) mExportWindow->sendParameters(mPEQ[0], mMonitorVolume, mPlayFs);
}

// setupUi() connects this slot by its name, which happens before the first producer is created;
// the pointer is null again after shutdown.
void MainWindow::on_pushButtonPostFader_toggled(bool on) {
  if (mAudioThreads[0])
    mAudioThreads[0]->setMeteringPoint(on ? kMeterAfterVolume : kMeterBeforeVolume);
}

// setDsdPure() reads the master switch through the EQ block, not `state`, so the switch must
// already have its new value when this slot runs.
void MainWindow::selAllEqOnOff(int state) {
  ui->labelEqIndicator->changeEqIndicator(state != 0);
  setDsdPure();
}

void MainWindow::on_pushMixer_clicked() {
  mMixer.show();
  mMixer.raise();
}

void MainWindow::menuAboutClicked() {
  DialogAbout d(this);
  d.setEdition(kEditionQuor);
  d.exec();
}

void MainWindow::menuLicensesClicked() {
  dialogLicenses d(this);
  d.exec();
}

void MainWindow::menuEnglishManualClicked() {
  QDesktopServices::openUrl(QUrl::fromLocalFile(QCoreApplication::applicationDirPath() +
                                                QStringLiteral("/QUOR_Sculpt_Editor_OM_E_vA.pdf")));
}

void MainWindow::menuJapaneseManualClicked() {
  QDesktopServices::openUrl(QUrl::fromLocalFile(QCoreApplication::applicationDirPath() +
                                                QStringLiteral("/QUOR_Sculpt_Editor_OM_J_vA.pdf")));
}

void MainWindow::menuOscillatorClicked() {
  mOscWindow.show();
  mOscWindow.raise();
}

void MainWindow::menuOverHolds2sec_toggled(bool on) {
  // A change between the two exclusive actions sends toggled to both; only the one switched on
  // sets the hold time.
  if (on) ui->widgetMeter->setOverHoldTime(2000);
}

void MainWindow::menuOverHoldsUntilClicked_toggled(bool on) {
  if (on) ui->widgetMeter->setOverHoldTime(-1);
}

void MainWindow::meterPressed() { ui->widgetMeter->setOver(false); }

// The timer repeats every 500 ms; stopping it at its first tick makes it fire just once.
void MainWindow::showFirstInformationPopup() { mFirstInfoTimer->stop(); }

void MainWindow::closeEvent(QCloseEvent* event) {
  // A separate window left visible can keep Qt from ending the program after its last window
  // closes. Threads, device and buffers are not touched here; finishApp() ends them when the
  // destructor runs.
  mOscWindow.hide();
  mPeqWindow.hide();
  event->accept();
}

// ---- shutdown ---------------------------------------------------------------------

void MainWindow::finishApp() {
  // A second call must do nothing: the pointers used below are null by then, and saving the
  // settings would read deleted EQ blocks.
  if (mFinished) return;
  mFinished = true;
  // 1-3: watchdog off, settings, playback.
  setWDT(20000);
  mWdtEnable = false;
  saveParametersToFile();
  stopRequest();
  // Every producer ends its command before the device and the buffers go.
  for (int i = 0; i < mProducerCount; ++i)
    if (mAudioThreads[i] &&
        (mAudioThreads[i]->mRunning.load() || mAudioThreads[i]->pendingCount() > 0)) {
      // A device that stopped calling back never drains the ring: the
      // forced idle status ends the library's wait for the end of play.
      mAudioThreads[i]->stop();
      // A producer has 1.5 s to end by itself and 3 s more after the forced status, so each one
      // can hold up shutdown for about 4.5 s.
      if (!mAudioThreads[i]->waitIdle(1500)) {
        mAudioThreads[i]->setForceStatus(0);
        mAudioThreads[i]->waitIdle(3000);
      }
    }
  sculpt::conversionGate::release(sculpt::tConversionUser::kPlayback);
  // The windows with their own conversion threads go before the engine.
  if (mExportWindow && mExportWindow->isBusy()) {
    mExportWindow->mThread.stop();
    mExportWindow->mThread.waitIdle(3000);
  }
  delete mTagEditor;
  mTagEditor = nullptr;
  std::printf("Play Stop OK \n");
  std::fflush(stdout);

  // 4-5: stop the output and wait for the control thread's real completion.
  if (mContCoreAudio->mDevice) mContCoreAudio->mDevice->AudioStopReq();
  mContCoreAudio->addTransaction(new ClassStopAudioQueue);
  // Up to about 5 s (501 polls of 10 ms) with AUHAL enabled, about 3 s without. Shutdown goes on
  // when the time is up.
  if (CCoreAudioIOThread::mAUHALEnable.load())
    pollWhile([&] { return mContCoreAudio->mBusy.load(); }, 10, 501);
  else
    pollWhile([&] { return mContCoreAudio->mBusy.load(); }, 10, 301);

  // 6: the control thread ends.
  mContCoreAudio->stop();
  // Waits 2.9 s at most; the result only picks the line to print.
  const bool ok = pollWhile([&] { return mContCoreAudio->mRunning.load(); }, 100, 29);
  std::printf(ok ? "mContCoreAudioThread finish OK\n" : "mContCoreAudioThread finish timeout\n");
  std::fflush(stdout);

  // 7: the overview worker ends.
  mWaveFormThread->stop();
  pollWhile([&] { return mWaveFormThread->mRunning.load(); }, 100, 29);

  // 8-9: monitor blocks (taken back from the engine first), timers, library,
  // EQ blocks, threads and dialogs.
  for (int b = 0; b < kMonitorBlocks; ++b) {
    // The engine has to lose its pointer before the block is freed; in the other order it could
    // still use freed memory.
    gAudioThread_setMonitorBuffer(0, b, nullptr);
    std::free(mMonitorBuffers[b]);
    mMonitorBuffers[b] = nullptr;
  }
  mPeqWindow.hide();
  // With the timers gone, no tick can reach the objects deleted below. None came during the polled
  // waits either, as this thread was asleep.
  delete mTimer;
  mTimer = nullptr;
  delete mFirstInfoTimer;
  mFirstInfoTimer = nullptr;
  // Deleting the QLibrary object does not unload the library, so function pointers taken from it
  // stay valid for the objects deleted further down.
  delete mLib;
  mLib = nullptr;
  // The same order as for the monitor blocks: the DSP gives up the array first, then the blocks
  // go.
  setPEQClassToDSP(nullptr);
  for (auto& peq : mPEQ) {
    delete peq;
    peq = nullptr;
  }
  delete mContCoreAudio;
  mContCoreAudio = nullptr;
  delete mWaveFormThread;
  mWaveFormThread = nullptr;
  delete mSelectFs;
  mSelectFs = nullptr;
  for (int i = 0; i < mProducerCount; ++i) {
    delete mAudioThreads[i];
    mAudioThreads[i] = nullptr;
  }
  mProducerCount = 0;
  setAudioIoThreadId(-1);
  gAudioThread_setMixParam(nullptr);
  delete mFlac2Wav;
  mFlac2Wav = nullptr;
  delete mRecEngine;
  mRecEngine = nullptr;
  delete mRecSetup;
  mRecSetup = nullptr;

  // 10: the remaining buffers.
  std::free(mMutePat);
  mMutePat = nullptr;
  // Walks only the levels that were fully allocated, by the count that allocateOverviewPyramid()
  // stored.
  for (int s = 0; s < kTracks; ++s)
    for (int k = 0; k < mLevelCount[s]; ++k) {
      std::free(mWaveMax[s][k]);
      std::free(mWaveMin[s][k]);
      mWaveMax[s][k] = mWaveMin[s][k] = nullptr;
    }
  for (auto& p : mRecPeak) {
    std::free(p);
    p = nullptr;
  }

  // 11: the FLAC temporary files and the album-art file.
  const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
  // These are SculptEditorFlacTemp0.wav and SculptEditorFlacTemp1.wav. For a file that does not
  // exist remove() just returns false.
  for (int i = 0; i < 2; ++i)
    QFile::remove(music + QStringLiteral("/SculptEditorFlacTemp") + QString::number(i) +
                  QStringLiteral(".wav"));
  if (!mAlbumArtFile.isEmpty()) QFile::remove(mAlbumArtFile);
  mPrivateTemp.remove();

  // 12: all six tag buffers, then the form.
  for (short** p : {&mID3tagInfo.title, &mID3tagInfo.artist, &mID3tagInfo.album,
                    &mID3tagInfo.comment, &mID3tagInfo.genre, &mID3tagInfo.albumArtPath}) {
    std::free(*p);
    *p = nullptr;
  }
  mTrackPath[0].clear();
  // mMarks is an array inside this window and both views still exist after this function, so
  // neither may keep a pointer to it.
  ui->widgetTrack1->mMarks = nullptr;
  mEditWindow.wave->mMarks = nullptr;
}
