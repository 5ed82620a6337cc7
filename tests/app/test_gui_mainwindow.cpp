// ctest-labels: no_tsan
// The main window as a user meets it: its form, start-up and shutdown, the
// devices it lists and boots, the settings it keeps, the counter.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextStream>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/dialogselectfs.h"
#include "app/mainwindow.h"
#include "audio/contAsio.h"
#include "audio/libLocator.h"
#include "platform/virtualBackend.h"
#include "tests/support/gui/guiHarness.h"
#include "ui_mainwindow.h"

namespace {

// Returns the number after `key` in the process status, or -1 if no line starts with it. atol
// skips the blanks and stops at the unit, so "VmRSS:   51200 kB" gives 51200. Keys include the
// colon so that a longer name with the same beginning does not match.
long statusKb(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const std::string k(key);
  while (std::getline(f, line))
    if (line.rfind(k, 0) == 0) return std::atol(line.c_str() + k.size());
  return -1;
}
long residentKb() { return statusKb("VmRSS:"); }

// Devices for one window: ALSA left out, the virtual devices as given.
struct Devices {
  // Must exist before the window, whose constructor already looks up devices and may boot one.
  explicit Devices(const std::string& config) {
    setenv("SCULPT_ALSA", "0", 1);
    tonmorphLib_setOverride(QStringLiteral(TONMORPH_LIB));
    virt_setConfig(config, true);
  }
  // Locals are destroyed in reverse order, so a window declared after its Devices is gone before
  // the configuration changes here. The test that allocates its window deletes it by hand for the
  // same order.
  ~Devices() { virt_setConfig(std::string(), true); }
};

QStringList items(QComboBox* c) {
  QStringList l;
  for (int i = 0; i < c->count(); ++i) l << c->itemText(i);
  return l;
}

// The tests share one settings file. A device name left by an earlier test would change which
// device the next window selects, so tests call this before they build a window.
void removeSettings() { QFile::remove(sculpt::composeBackupFilePath()); }

// Entries are separated by semicolons, each a name followed by its properties. Beta has rates that
// Alpha lacks, so the rate list shows which of the two was booted. The same text is handed to the
// child program through its environment.
const char* const kTwoDevices =
    "Alpha,ch=2,rates=44100/48000/96000,clock=paced;"
    "Beta,ch=2,rates=44100/48000/88200/96000/176400/192000/352800/384000,clock=paced";

// ---- construction -----------------------------------------------------------------

TEST(MainWindowForm, WidgetsActionsMenusAndMemory) {
  // Allocated with new further down, the window can be deleted in the middle of the test, and what
  // its destructor cleans up can be checked afterwards.
  removeSettings();
  Devices d(kTwoDevices);
  const long before = residentKb();
  const auto t0 = std::chrono::steady_clock::now();
  auto* w = new MainWindow;
  // Read before show(), so the pages that the GL views bring in are not part of this figure.
  const long constructed = residentKb();
  std::printf(
      "  resident kB: before %ld, constructed %ld (%.0f ms)\n", before, constructed,
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  w->setEdition(kEditionQuor);
  w->show();
  // show() makes isVisible() true at once, but the native window is exposed only after the display
  // server has answered, so the time measured includes that.
  ASSERT_TRUE(gui::waitUntil(
      [&] { return w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed(); }));
  const double shownMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::printf("  constructed and shown in %.0f ms\n", shownMs);
  RecordProperty("shown_ms", std::to_string(shownMs));
  gui::settle(200);
  const long after = residentKb();
  // Counts only anonymous memory. The resident total also holds file-backed pages of shared
  // libraries, which depend on the GL driver in use.
  const long anonAfter = statusKb("RssAnon:");
  Ui::MainWindow* ui = w->form();

  // Every widget of the form, by name and class.
  const std::vector<std::pair<const char*, const char*>> widgets = {
      {"pushCh1PEQ", "QPushButton"},
      {"widgetTrack1", "trackGraphic"},
      {"pushButtonEdit", "QPushButton"},
      {"waveScrollBar", "QScrollBar"},
      {"labelFadeIn", "QLabel"},
      {"labelFadeOut", "QLabel"},
      {"labelGainVal", "labelGain"},
      {"labelInPoint", "QLabel"},
      {"labelOutPoint", "QLabel"},
      {"labelFileName", "QLabel"},
      {"label_orgFreq", "QLabel"},
      {"label_orgFileType", "QLabel"},
      {"label_orgFileNameArea", "QLabel"},
      {"label_orgBit", "QLabel"},
      {"label_orgCh", "QLabel"},
      {"pushButton_Combine", "QPushButton"},
      {"lineEditTime", "widgetTc"},
      {"comboBox_asioDev", "comboBoxMain"},
      {"comboBox_asioFreq", "QComboBox"},
      {"comboBox_driver", "QComboBox"},
      {"widgetMeter", "meterGraphic"},
      {"widgetLchMeter", "drawingMeterWidget"},
      {"widgetLchOver", "drawingOverWidget"},
      {"widgetRchMeter", "drawingMeterWidget"},
      {"widgetRchOver", "drawingOverWidget"},
      {"pushAsioCont", "whiteButton"},
      {"label_VolumeDB", "QLabel"},
      {"labelEqIndicator", "eqIndicator"},
      {"widgetFadeBase", "WidgetFaderBase"},
      {"label_FaderTop", "faderTop"},
      {"labelBackground", "QLabel"},
      {"pushButtonPostFader", "QPushButton"},
      {"pushButtonOpen", "QPushButton"},
      {"label_orgTime", "QLabel"},
      {"setPointButtonSetIn", "setPointButton"},
      {"setPointButtonSetOut", "setPointButton"},
      {"labelSetPoint", "QLabel"},
      {"labelInOut", "QLabel"},
      {"playButton", "skdPlayButton"},
      {"stopButton", "skdStopButton"},
      {"zeroPlayButton", "skdZeroPlayButton"},
      {"zoomOutTimeButton", "zoomOutButton"},
      {"zoomInTimeButton", "zoomInButton"},
      {"zoomOutLevelButton", "zoomOutButton"},
      {"zoomInLevelButton", "zoomInButton"},
      {"lineDriver", "QFrame"},
      {"lineAsioDev", "QFrame"},
      {"lineAsioFreq", "QFrame"},
      {"frameAsioDevLabel", "QFrame"},
      {"labelAudio_2", "QLabel"},
      {"labelDevice", "QLabel"},
      {"frameAudioDriverLabel", "QFrame"},
      {"labelAudio_1", "QLabel"},
      {"labelDriver", "QLabel"},
      {"frameAsioFreqLabel", "QFrame"},
      {"labelPlay", "QLabel"},
      {"labelFrequency", "QLabel"},
      {"labelLevelDB", "QLabel"},
      {"labelMark", "QLabel"},
      {"pushButtonAdd", "QPushButton"},
      {"pushMixer", "QPushButton"},
      {"pushEditWin", "QPushButton"},
      {"labelJacket", "QLabel"},
      {"pushButtonEditTag", "QPushButton"},
      {"recButton", "skdRecButton"},
      {"lineEditRecFileName", "QLineEdit"},
      {"label_recExt", "QLabel"},
      {"pushSelDir", "blackButton"}};
  for (const auto& e : widgets) {
    QWidget* c = w->findChild<QWidget*>(QString::fromLatin1(e.first));
    // Stops the test at a missing widget, because the next line dereferences the pointer.
    ASSERT_NE(c, nullptr) << e.first;
    // The meta-object gives the real class, so a custom widget that was replaced by its plain Qt
    // base in the form fails here.
    EXPECT_STREQ(c->metaObject()->className(), e.second) << e.first;
  }
  EXPECT_EQ(ui->labelBackground->geometry(), QRect(0, 0, 800, 600));
  EXPECT_EQ(ui->widgetTrack1->geometry(), QRect(50, 164, 700, 180));
  EXPECT_EQ(ui->comboBox_asioDev->geometry(), QRect(54, 10, 345, 21));
  EXPECT_EQ(ui->lineEditTime->geometry(), QRect(49, 71, 192, 38));
  EXPECT_EQ(ui->playButton->geometry(), QRect(509, 471, 45, 35));

  // Actions: text, checkable, checked.
  struct A {
    QAction* a;
    const char* text;
    bool checkable, checked;
  };
  // These are the states right after start-up, so they are compared before any action is
  // triggered.
  const std::vector<A> actions = {
      {ui->actionAboutLicenses, "Licenses", false, false},
      {ui->actionAboutThisApplication, "About QUOR Sculpt Editor", false, false},
      {ui->actionOverHolds2sec, "Holds 2 sec.", true, true},
      {ui->actionOverHoldsUntilClicked, "Holds Until Clicked", true, false},
      {ui->actionOscillator, "Special Menu", false, false},
      {ui->actionSet_DoP_DSD_Playable_Device, "Set DoP DSD Playable Device", true, true},
      {ui->actionRepeat_Mode, "Repeat Play Mode", true, false},
      {ui->actionCounterTime, "Time", true, true},
      {ui->actionCounterSample, "Sample", true, false},
      {ui->actionTimecode, "Timecode", true, false},
      {ui->action29_97DF, "29.97DF", true, true},
      {ui->action30NDF, "30NDF", true, false},
      {ui->actionEQ_HF_Mode, "EQ HF Mode", true, false},
      {ui->actionRec_Setup, "Device Setup", false, false}};
  for (const A& a : actions) {
    EXPECT_EQ(a.a->text(), QString::fromUtf8(a.text));
    EXPECT_EQ(a.a->isCheckable(), a.checkable) << a.text;
    EXPECT_EQ(a.a->isChecked(), a.checked) << a.text;
  }
  // Exclusive groups: checking Sample unchecks Time.
  ui->actionCounterSample->trigger();
  // trigger() acts like a click, so the action group unchecks the other entry. Time is then
  // triggered again to restore the starting state for the checks that follow.
  EXPECT_FALSE(ui->actionCounterTime->isChecked());
  ui->actionCounterTime->trigger();

  // Menu bar: Tools (only the OVER submenu without the settings' oscillator
  // entry) and Help.
  const QList<QAction*> top = ui->menuBar->actions();
  ASSERT_EQ(top.size(), 2);
  EXPECT_EQ(top[0]->text(), "Tools");
  EXPECT_EQ(top[1]->text(), "&Help");
  // The size is asserted first because the next line indexes the list.
  ASSERT_EQ(ui->menuTools->actions().size(), 1);
  EXPECT_EQ(ui->menuTools->actions()[0]->menu(), ui->menuOVER_Indicator);
  EXPECT_EQ(ui->menuHelp->actions().size(), 4);

  // Size: a fixed 800 x 600 central area under the menu bar.
  EXPECT_EQ(ui->centralWidget->size(), QSize(800, 600));
  // The height leaves no room for a tool bar or status bar: menu bar plus 600 is the whole window.
  EXPECT_EQ(w->height(), 600 + ui->menuBar->height());
  // Equal minimum and maximum sizes are what keep the user from resizing the window.
  EXPECT_EQ(w->minimumSize(), w->maximumSize());
  EXPECT_EQ(w->windowTitle(), "QUOR Sculpt Editor");

  // The constructor's hidden widgets and disabled controls.
  for (QWidget* h :
       std::initializer_list<QWidget*>{ui->comboBox_driver, ui->pushAsioCont, ui->labelEqIndicator,
                                       ui->pushMixer, ui->recButton, ui->widgetFadeBase,
                                       ui->labelGainVal, ui->lineEditRecFileName, ui->pushSelDir})
    EXPECT_FALSE(h->isVisible()) << h->objectName().toStdString();
  for (QWidget* c :
       std::initializer_list<QWidget*>{ui->playButton, ui->stopButton, ui->zeroPlayButton,
                                       ui->setPointButtonSetIn, ui->lineEditTime})
    EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
  // With no file loaded the transport is disabled, but opening a file must be possible.
  EXPECT_TRUE(ui->pushButtonOpen->isEnabled());
  EXPECT_EQ(ui->labelInOut->text(), "In-Out = --:--:--.--");
  // Transport keys reach the window whatever was clicked.
  EXPECT_EQ(ui->playButton->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(ui->comboBox_asioFreq->focusPolicy(), Qt::NoFocus);

  // The overview pyramid: 7 levels for every slot, reserved, reading zero,
  // while the resident memory stays small (demand-zero pages).
  for (int s = 0; s < MainWindow::kTracks; ++s) EXPECT_EQ(w->overviewLevelCount(s), 7);
  // 700 is the width of the track view in pixels, so level 6 holds 2048 points per pixel,
  // 1,433,600 in all.
  EXPECT_EQ(w->levelPoints(6), 700LL * 2048);
  double2* finest = w->overviewBuffer(7, 6, true);
  // The pointer is asserted before its first and last points are read. The last valid index is
  // 1,433,599, so the read at the end also shows that the level is reserved in full.
  ASSERT_NE(finest, nullptr);
  EXPECT_EQ(finest[0].left, 0.0);
  EXPECT_EQ(finest[700 * 2048 - 1].right, 0.0);
  // Constructed: the whole process below 150 MB. Shown: the GL views bring
  // the software renderer's code pages (shared, file-backed, about 100 MB
  // with Mesa's llvmpipe under Xvfb); the process's own memory stays small.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LT(constructed, 150 * 1024) << "resident kB after construction";
  // The limits are in kB, so 150 * 1024 is 153,600 kB. Sanitizer builds skip both, since their
  // shadow memory adds to the resident size.
  EXPECT_LT(anonAfter, 150 * 1024) << "anonymous resident kB with the window shown";
#endif
  std::printf("  resident kB shown: %ld (anonymous %ld)\n", after, anonAfter);
  RecordProperty("rss_kb_after_construction", std::to_string(constructed));
  RecordProperty("rss_kb_shown", std::to_string(after));

  // The album-art file: unique, in a private folder.
  const QString art = w->albumArtPath();
  ASSERT_FALSE(art.isEmpty());
  EXPECT_TRUE(QFileInfo::exists(art));
  // Path and folder are taken as values now, because they are needed after the window has been
  // deleted.
  const QFileInfo folder(QFileInfo(art).absolutePath());
  // The masked bits must all be clear: the group cannot read the folder, and others can neither
  // read nor write it.
  EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
  // The X's are the placeholder of a temporary-file template. Finding them in the name would mean
  // that no unique name was made.
  EXPECT_NE(QFileInfo(art).fileName(), QStringLiteral("albumArt-XXXXXX"));

  gui::screenshot(w, "main_window_start");
  // The FLAC decoder's two temporary files in the Music folder go at exit.
  const QString temp0 = gui::env().music + "/SculptEditorFlacTemp0.wav";
  const QString temp1 = gui::env().music + "/SculptEditorFlacTemp1.wav";
  // No FLAC file is decoded in this test, so the two files are created by hand to give the
  // destructor something to remove. Each is closed at the end of its pass.
  for (const QString& t : {temp0, temp1}) {
    QFile f(t);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  // Runs the whole shutdown here, while the virtual devices still exist; the checks below look at
  // what it left on disk.
  delete w;
  EXPECT_FALSE(QFileInfo::exists(temp0));
  EXPECT_FALSE(QFileInfo::exists(temp1));
  EXPECT_FALSE(QFileInfo::exists(art)) << "album-art file removed at exit";
  EXPECT_FALSE(QFileInfo::exists(folder.absoluteFilePath())) << "private folder removed at exit";
}

// ---- devices ----------------------------------------------------------------------

TEST(MainWindowDevices, NoDeviceOneDeviceTwoDevices) {
  removeSettings();
  {
    // A lone separator configures no device at all, and with ALSA off the window finds nothing to
    // list.
    Devices d(";");
    MainWindow w;
    Ui::MainWindow* ui = w.form();
    EXPECT_EQ(items(ui->comboBox_asioDev), QStringList{"(No Device)"});
    EXPECT_EQ(items(ui->comboBox_asioFreq), QStringList{"(offline)"});
    // Without a booted device there are no buffer callbacks to watch, so the watchdog stays off.
    EXPECT_FALSE(w.watchdogOn());
  }
  {
    Devices d("Solo,ch=2,rates=44100/48000/96000/176400/352800/384000,clock=paced");
    MainWindow w;
    Ui::MainWindow* ui = w.form();
    EXPECT_EQ(items(ui->comboBox_asioDev), (QStringList{"(Select Device...)", "Solo"}));
    EXPECT_EQ(ui->comboBox_asioDev->currentIndex(), 1) << "a single device is selected and booted";
    // The list follows the device's rates: Solo has no 192 kHz, so none is shown. DoP carries 16
    // DSD bits in each PCM sample, so 2.8224 MHz needs 176.4 kHz and 5.6448 MHz needs 352.8 kHz,
    // both of which Solo has.
    EXPECT_EQ(items(ui->comboBox_asioFreq),
              (QStringList{"AUTO", "44.1kHz", "48kHz", "96kHz", "176.4kHz", "352.8kHz", "384kHz",
                           "2.8MHz", "5.6MHz"}));
    EXPECT_TRUE(w.watchdogOn());
    // The rate box stands at AUTO with no file open, and the device then runs at 44100.
    EXPECT_EQ(w.outputRate(), 44100);
    // The window's rate and the rate held by the audio thread class are separate values, so both
    // are compared.
    EXPECT_EQ(CCoreAudioIOThread::mCurFs.load(), 44100u);
  }
  {
    Devices d(kTwoDevices);
    MainWindow w;
    Ui::MainWindow* ui = w.form();
    EXPECT_EQ(items(ui->comboBox_asioDev), (QStringList{"(Select Device...)", "Alpha", "Beta"}));
    // With more than one device none is booted on the user's behalf; the prompt stays selected and
    // the rates stay offline.
    EXPECT_EQ(ui->comboBox_asioDev->currentIndex(), 0);
    EXPECT_EQ(items(ui->comboBox_asioFreq), QStringList{"(offline)"});
    // The user picks Beta: its rates, 352.8 kHz right before 384 kHz, DoP last.
    ui->comboBox_asioDev->setCurrentIndex(2);
    // setCurrentIndex() does not emit activated(), which Qt sends only for a choice made by the
    // user, so the slot is called directly.
    w.on_comboBox_asioDev_activated(2);
    EXPECT_EQ(items(ui->comboBox_asioFreq),
              (QStringList{"AUTO", "44.1kHz", "48kHz", "88.2kHz", "96kHz", "176.4kHz", "192kHz",
                           "352.8kHz", "384kHz", "2.8MHz", "5.6MHz"}));
    // A rate change restarts the device at that rate, quickly.
    const auto t0 = std::chrono::steady_clock::now();
    // Here no slot is called by hand: the box's change signals are also sent for changes made in
    // code. The restart is finished when this call returns, as the checks below do not wait, so
    // the time around it is how long the GUI thread was blocked.
    ui->comboBox_asioFreq->setCurrentText("96kHz");
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(w.outputRate(), 96000);
    // Picking a fixed rate leaves AUTO mode.
    EXPECT_FALSE(w.autoRate());
    EXPECT_EQ(CCoreAudioIOThread::mCurFs.load(), 96000u);
    EXPECT_TRUE(w.watchdogOn());
    // The time is recorded but not limited, so a slow machine does not fail the test.
    RecordProperty("rate_change_ms", std::to_string(ms));
    std::printf("  rate change blocked the GUI thread %.1f ms\n", ms);
  }
}

TEST(MainWindowDevices, ResumesTheSavedDeviceAndRate) {
  removeSettings();
  {
    // The settings must be on disk before the window is built. The inner block closes the file,
    // which flushes it.
    QFile f(sculpt::composeBackupFilePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Each setting is a title line starting with two slashes, followed by its value lines. Only
    // two settings are given; the window must cope with the others being absent.
    f.write("//Audio Device\nBeta\n//Play Freq\n48kHz\n");
  }
  Devices d(kTwoDevices);
  MainWindow w;
  Ui::MainWindow* ui = w.form();
  // Two devices would normally leave the prompt selected, so Beta here can only come from the
  // saved settings.
  EXPECT_EQ(ui->comboBox_asioDev->currentText(), "Beta");
  EXPECT_EQ(ui->comboBox_asioFreq->currentText(), "48kHz");
  EXPECT_EQ(w.outputRate(), 48000);
  EXPECT_EQ(CCoreAudioIOThread::mCurFs.load(), 48000u);
}

TEST(MainWindowDevices, AVanishedDeviceGivesOneOfflineBoxAndComesBack) {
  removeSettings();
  const std::string cfg = "Solo,ch=2,rates=44100/48000,clock=paced";
  Devices d(cfg);
  MainWindow w;
  Ui::MainWindow* ui = w.form();
  ASSERT_TRUE(w.watchdogOn());
  // The device goes away while it is running, after the window has booted it.
  virt_vanish(virt_find("Solo"));
  // The watchdog expires on the next tick (driven through the seam, not 20 s).
  int expiries = 0;
  // Takes the place of the real watchdog test. Only the first call returns true, so exactly one
  // expiry is reported, and a second box would have to come from the window itself.
  w.tickSources().watchdogExpired = [&](int) { return ++expiries == 1; };
  const int ticks = w.tickCount();
  // Set up before waitUntil starts to process events, so the offline box finds its answerer when
  // it opens.
  gui::ModalWatcher boxes;
  ASSERT_TRUE(gui::waitUntil([&] { return boxes.count() >= 1; }, 3000));
  // The tick keeps running while the box is open, and no second box comes.
  ASSERT_TRUE(gui::waitUntil([&] { return w.tickCount() > ticks + 10; }, 3000));
  EXPECT_EQ(boxes.count(), 1);
  EXPECT_EQ(boxes[0].title, "Audio Device is Offline");
  EXPECT_EQ(boxes[0].text, "Selected audio device goes offline.");
  // The watchdog is switched off along with the device; otherwise it would go on expiring for a
  // device that no longer runs.
  EXPECT_FALSE(w.watchdogOn());
  EXPECT_EQ(items(ui->comboBox_asioDev), QStringList{"(No Device)"});
  EXPECT_EQ(items(ui->comboBox_asioFreq), QStringList{"(offline)"});

  // The device returns; a click on the device list finds and boots it.
  virt_setConfig(cfg, true);
  // A real press is sent because the search for devices hangs on the click, not on a change of the
  // selection.
  QTest::mousePress(ui->comboBox_asioDev, Qt::LeftButton);
  gui::settle(100);
  // The press also opened the drop-down list, which is closed before the results are read.
  ui->comboBox_asioDev->hidePopup();
  EXPECT_EQ(ui->comboBox_asioDev->currentText(), "Solo");
  EXPECT_EQ(ui->comboBox_asioFreq->currentText(), "AUTO");
  EXPECT_TRUE(w.watchdogOn());
  // The count is unchanged: the device's return brings no further box.
  EXPECT_EQ(boxes.count(), 1);
}

// ---- counter ----------------------------------------------------------------------

TEST(MainWindowCounter, TypedPositionsAreClampedAndTheTickLeavesTheEntryAlone) {
  removeSettings();
  Devices d(";");
  MainWindow w;
  w.show();
  Ui::MainWindow* ui = w.form();
  // Without a file the entry is disabled, and a disabled widget cannot take the focus, so the test
  // enables it.
  ui->lineEditTime->setEnabled(true);
  QApplication::setActiveWindow(&w);
  // Keyboard focus is granted only inside the active window, and activation arrives through
  // events, so each step is waited for before the next.
  ASSERT_TRUE(gui::waitUntil([&] { return w.isActiveWindow(); }, 2000));
  ui->lineEditTime->setFocus();
  ASSERT_TRUE(gui::waitUntil([&] { return ui->lineEditTime->hasFocus(); }, 2000));
  // A negative time lies before the start of any file, so it has to be clamped.
  ui->lineEditTime->setText("-1:00");
  // The tick does not overwrite what the user types.
  const int ticks = w.tickCount();
  // More than three ticks pass while the entry has the focus; an update by the tick would have
  // replaced the text by then.
  ASSERT_TRUE(gui::waitUntil([&] { return w.tickCount() > ticks + 3; }, 2000));
  EXPECT_EQ(ui->lineEditTime->text(), "-1:00");
  // Return confirms the entry: the position is clamped to 0, the focus is given up and the text is
  // rewritten in the counter's own format.
  QTest::keyClick(ui->lineEditTime, Qt::Key_Return);
  EXPECT_EQ(w.playPosition(), 0);
  EXPECT_FALSE(ui->lineEditTime->hasFocus());
  EXPECT_EQ(ui->lineEditTime->text(), "00:00:00.00");
}

// ---- settings survive a restart of the program -------------------------------------

struct ProgramRun {
  // -1 means the program did not start or had to be killed after the time limit, -2 that it
  // crashed or died from a signal. Any other value is its own exit code.
  int exitCode = -1;
  QString out;
};

// Starts the built program, lets it run for `ms` milliseconds, then asks it to end and collects
// its output.
ProgramRun runProgram(const QProcessEnvironment& env, int ms) {
  QProcess p;
  p.setProcessEnvironment(env);
  // Standard error is merged into standard output, so a single read returns everything, whichever
  // stream a message went to.
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral(BINARY_DIR "/SculptEditor"), QStringList());
  ProgramRun r;
  // Generous bounds: on a loaded machine start-up and the ordered shutdown
  // (device stop, producers, settings) can take many seconds; a hang still
  // fails, with what the program printed.
  if (!p.waitForStarted(30000)) return r;
  QThread::msleep(ms);
  // Sends SIGTERM on Linux. A program that did not handle it would die from the signal and be
  // reported as -2, so an exit code of 0 shows an ordered end.
  p.terminate();
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished(5000);
    r.out = QString::fromUtf8(p.readAll());
    return r;
  }
  // After a crash QProcess's exit code has no meaning, so the exit status is looked at first.
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
  r.out = QString::fromUtf8(p.readAll());
  return r;
}

// A file that cannot be opened reads as empty text, so callers see a failed content check rather
// than an error.
QString readAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(f.readAll());
}

TEST(MainWindowSettings, DefaultFileAfterAFirstRunAndValuesSurviveARestart) {
  const QString data = QDir(gui::env().root).filePath("programData");
  // Any earlier folder is removed so that the program really meets a first run without settings.
  QDir(data).removeRecursively();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_DATA_HOME", data);
  env.insert("SCULPT_ALSA", "0");
  // The child is a separate process, so its devices come through the environment instead of
  // virt_setConfig().
  env.insert("SCULPT_VIRTUAL_DEVICES", kTwoDevices);
  const QString file = data + "/QUOR/sculptEditor.txt";

  // First run: the defaults are written at shutdown.
  ProgramRun first = runProgram(env, 2000);
  ASSERT_EQ(first.exitCode, 0) << first.out.toStdString();
  // These lines are printed on the way through the shutdown, so they show that playback and the
  // device thread were stopped, not merely that the process ended.
  EXPECT_TRUE(first.out.contains("Play Stop OK")) << first.out.toStdString();
  EXPECT_TRUE(first.out.contains("mContCoreAudioThread finish OK")) << first.out.toStdString();
  const QString defaults = readAll(file);
  ASSERT_FALSE(defaults.isEmpty());
  // Two devices and no saved choice leave nothing booted, so the texts shown in the two boxes are
  // what is saved.
  EXPECT_TRUE(defaults.contains("//Audio Device\n(Select Device...)\n")) << defaults.toStdString();
  EXPECT_TRUE(defaults.contains("//Play Freq\n(offline)\n"));
  EXPECT_TRUE(defaults.contains("//DopDevList\nNone\nfalse\n"));

  // Values of a session: the device, its rate, a remembered DoP answer and
  // the OVER hold; the next run resumes them and writes them back.
  QString edited = defaults;
  // replace() changes nothing when the text is not found. If a default differed from what is
  // expected here, the edited file would lack the new value and the checks of the second run would
  // fail.
  edited.replace("//Audio Device\n(Select Device...)\n", "//Audio Device\nBeta\n");
  edited.replace("//Play Freq\n(offline)\n", "//Play Freq\n96kHz\n");
  edited.replace("//DopDevList\nNone\nfalse\n", "//DopDevList\nBeta\ntrue\n");
  edited.replace("//OverHoldTime\n2000\n", "//OverHoldTime\n-1\n");
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(edited.toUtf8());
  }
  ProgramRun second = runProgram(env, 2000);
  ASSERT_EQ(second.exitCode, 0) << second.out.toStdString();
  // Shows that the device was really booted at the saved rate; the file checks alone would also
  // pass if the values were only read and written back.
  EXPECT_TRUE(second.out.contains("PlayFs=96000")) << second.out.toStdString();
  const QString kept = readAll(file);
  EXPECT_TRUE(kept.contains("//Audio Device\nBeta\n")) << kept.toStdString();
  EXPECT_TRUE(kept.contains("//Play Freq\n96kHz\n"));
  EXPECT_TRUE(kept.contains("//DopDevList\nBeta\ntrue\n"));
  EXPECT_TRUE(kept.contains("//OverHoldTime\n-1\n"));
}

}  // namespace

namespace {

// The ALSA back end through the program: a HOME whose .asoundrc defines the
// default PCM (a file plugin into the null device), no virtual devices. The
// one device is listed, selected and booted, and remembered.
TEST(MainWindowSettings, ASignalDuringStartUpEndsTheProgramInOrder) {
  // A SIGTERM while the window is still being built (its device lookup has
  // just printed its line; booting may run a nested event loop) waits for
  // the main loop, then the program shuts down as closing its window does
  // and writes its settings.
  const QString data = QDir(gui::env().root).filePath(QStringLiteral("signalData"));
  QDir(data).removeRecursively();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_DATA_HOME", data);
  env.insert("SCULPT_ALSA", "0");
  env.insert("SCULPT_VIRTUAL_DEVICES", kTwoDevices);
  QProcess p;
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral(BINARY_DIR "/SculptEditor"), QStringList());
  ASSERT_TRUE(p.waitForStarted(30000));
  QByteArray out;
  while (!out.contains("Device not found") && p.waitForReadyRead(30000)) out += p.readAll();
  // The loop also ends when the output stops or nothing arrives for 30 seconds, so the line is
  // checked again before the signal is sent.
  ASSERT_TRUE(out.contains("Device not found")) << out.toStdString();
  p.terminate();
  ASSERT_TRUE(p.waitForFinished(60000)) << out.toStdString();
  // Picks up what was printed after the signal, including the shutdown messages checked below.
  out += p.readAll();
  // The status is checked apart from the code, since death by the signal counts as a crash.
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("Play Stop OK")) << out.toStdString();
  EXPECT_TRUE(QFileInfo::exists(data + "/QUOR/sculptEditor.txt"));
}

TEST(MainWindowSettings, AlsaDefaultOutputOfATemporaryAsoundrcIsListedAndBooted) {
  // Each card is listed with its id in brackets and a colon, such as "0 [PCH            ]:
  // HDA-Intel". Without cards, or without the file, the text has no such mark and the test runs.
  if (readAll("/proc/asound/cards").contains("]:"))
    GTEST_SKIP() << "this machine has a sound card: its devices would be listed too";
  const QString home = QDir(gui::env().root).filePath("alsaHome");
  QDir(home).removeRecursively();
  QDir().mkpath(home);
  {
    QFile f(home + "/.asoundrc");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The exclamation mark replaces ALSA's own default PCM instead of merging with it. The file
    // plugin writes the samples to out.raw in the test's home and passes them on to the null
    // device, so no sound hardware is needed.
    f.write(
        QStringLiteral("pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"%1/out.raw\"\n"
                       "  format \"raw\"\n}\n")
            .arg(home)
            .toUtf8());
  }
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // ALSA looks for .asoundrc in the folder named by HOME, so the child sees the file written
  // above.
  env.insert("HOME", home);
  env.insert("XDG_DATA_HOME", home + "/data");
  env.insert("SCULPT_ALSA", "1");
  // No virtual devices, so the ALSA output is the single device and is selected and booted without
  // a user.
  env.insert("SCULPT_VIRTUAL_DEVICES", ";");
  // A value inherited from the caller would replace ALSA's main configuration, which is the one
  // that loads .asoundrc.
  env.remove("ALSA_CONFIG_PATH");
  ProgramRun r = runProgram(env, 2500);
  ASSERT_EQ(r.exitCode, 0) << r.out.toStdString();
  // As with the single virtual device, AUTO without a file runs at 44100.
  EXPECT_TRUE(r.out.contains("PlayFs=44100")) << r.out.toStdString();
  const QString kept = readAll(home + "/data/QUOR/sculptEditor.txt");
  EXPECT_TRUE(kept.contains("//Audio Device\nDefault Output\n")) << kept.toStdString();
  EXPECT_TRUE(kept.contains("//Play Freq\nAUTO\n")) << kept.toStdString();
}

}  // namespace
