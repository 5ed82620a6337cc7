// ctest-labels: no_tsan
// The decision logic of the export and combine windows, case by case: the
// format, rate and bit cascades, the derived names, the saved choices, the
// path and overwrite checks and the result messages. The export's
// conversion is a stand-in here (the end-to-end tests run the real one), so
// every result code can be produced and what the conversion was handed can
// be read back.
#include "app/conversionGate.h"
#include "app/valueText.h"
#include "audio/libLocator.h"
#include "dialogs/dialogCombine.h"
#include "dialogs/dialogEdit.h"
#include "engine/peakEq.h"
#include "tests/support/gui/dialogTestUtil.h"
#include "tests/support/gui/guiHarness.h"

#include <QtCore/QDir>
#include <QtCore/QThread>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QDropEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

// ---- the stand-in conversion ------------------------------------------------------
std::atomic<int> sFakeResult{0};
// Counts entries into the fake conversion. It is shared by the whole process, so
// StandInExport::SetUp sets it back to 0 before each test.
std::atomic<int> sFakeCalls{0};
std::atomic<bool> sFakeHold{false};
// The table, coefficients and start sample are plain memory written during the conversion call.
// Tests read them after exportWith returns, not while an export is running.
tDspVolItem sSeenTable[kDspVolItems];
double sSeenCoef[kPeqCoefPairs];
unsigned long long sSeenStart = 0;
std::atomic<int> sSeenPriority{-1};

// The signature has to match the tonmorphert pointer in tTonmorphAPIs, so the parameters that are
// not used stay in the list without names. Only com and table are looked at.
int fakeTonmorphert(short*, short**, void*, tTonmorphSendParams*, double*, int*,
                    volatile tTonmorphCom* com, tTonmorphBlockFin, tTonmorphWaitDone,
                    tDspVolItem* table) {
  // Counted before the hold loop below, so a test that sees the count reach 1 knows the conversion
  // has been entered and is still inside while sFakeHold is set.
  sFakeCalls.fetch_add(1);
  sSeenPriority.store(int(QThread::currentThread()->priority()));
  std::memcpy(sSeenTable, table, sizeof sSeenTable);
  // Band 3 is the one ExportForm sets up. Its coefficients have to be copied during the call,
  // because by the end of the export the window has put the playback-rate design back.
  if (com->peq) com->peq->band[3].readCoefs(sSeenCoef);
  sSeenStart = com->tagInfo ? com->tagInfo->startSample : 0;
  while (sFakeHold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // The result is loaded after the hold ends, so a value stored while the conversion is being held
  // still takes effect.
  return sFakeResult.load();
}

// Returns the entries in list order, so comparing against a QStringList checks the order as well
// as the contents.
QStringList items(QComboBox* b) {
  QStringList l;
  for (int i = 0; i < b->count(); ++i) l << b->itemText(i);
  return l;
}

// Builds an export window around the library named by TONMORPH_LIB and gives tests direct access
// to its widgets, found by object name. A renamed widget leaves a null pointer here, and the first
// use of it crashes.
struct ExportForm {
  std::unique_ptr<DialogEdit> w;
  QComboBox *format, *freq, *bit, *dither;
  QCheckBox* shortFade;
  QLineEdit *file, *dir, *ext;
  QPushButton* bounce;
  tPEQ peq;
  bool eqOn = true;
  int executes = 0;
  ExportForm() {
    // Set before the window is created, so that whatever its constructor looks up in the library
    // already follows the override.
    tonmorphLib_setOverride(QStringLiteral(TONMORPH_LIB));
    w.reset(new DialogEdit);
    format = w->findChild<QComboBox*>("BounceFormat");
    freq = w->findChild<QComboBox*>("BounceFreq");
    bit = w->findChild<QComboBox*>("BounceBit");
    dither = w->findChild<QComboBox*>("BounceDither");
    shortFade = w->findChild<QCheckBox*>("checkBoxApplyShortFade");
    file = w->findChild<QLineEdit*>("plainTextEditFile");
    dir = w->findChild<QLineEdit*>("plainTextEditDir");
    ext = w->findChild<QLineEdit*>("plainTextEditFileType");
    bounce = w->findChild<QPushButton*>("pushBounce");
    // pEnable stores the address of this form's own eqOn, so a form must stay where it was built.
    peq.pEnable = &eqOn;
    // ResultMessages passes the same 6.0, 1000.0 and 0.7 to peqDesign to work out the expected
    // coefficients; change both places together.
    peq.band[3].setupParam(6.0, 1000.0, 0.7, 44100.0, eqTypePeaking);
    peq.band[3].bandOn = true;
    w->sendParameters(&peq, 0.0, 44100);
  }
  // Only the name varies: each source is announced as 44.1 kHz, 16 bit, stereo, whether or not
  // such a file exists.
  void open(const QString& name) {
    w->setEditFileName(name, "WAV(PCM)", "44.1kHz", "16bit", "STEREO", 2);
  }
};

TEST(ExportLogic, NamesFromTheSourceAndTheRate) {
  ExportForm f;
  // Format 0, rate 1 and bit 1 select WAV(PCM), 48kHz and 24bit, so the _48k suffix below comes
  // from the target rate and not from the 44.1 kHz source.
  f.w->restoreChoices(0, 1, 1, true);
  // The text from the last dot on is dropped, then the remaining dots are removed: take.one.wav
  // becomes take.one, then takeone. A name with no dot leaves nothing in front of the suffix, so
  // noext gives just _48k.
  const struct {
    const char* source;
    const char* name;
  } rows[] = {{"take.one.wav", "takeone_48k"},
              {"song.wav", "song_48k"},
              {"noext", "_48k"},
              {".hidden.wav", "hidden_48k"}};
  for (const auto& r : rows) {
    f.open(r.source);
    EXPECT_EQ(f.file->text(), r.name) << r.source;
    EXPECT_EQ(f.ext->text(), ".wav");
  }
}

// PCM suffixes drop the fraction of the rate (88.2kHz gives _88k, 352.8kHz gives _352k) while DSD
// suffixes keep it (_2.8M). The rate index is not the list position either: PCM uses 0 to 7, but
// the DSD rates start at 16.
TEST(ExportLogic, RateTable) {
  ExportForm f;
  f.open("song.wav");
  const struct {
    int format;
    const char* text;
    unsigned fs;
    int index;
    const char* suffix;
  } rows[] = {
      {0, "44.1kHz", 44100, 0, "_44k"},       {0, "48kHz", 48000, 1, "_48k"},
      {0, "88.2kHz", 88200, 2, "_88k"},       {0, "96kHz", 96000, 3, "_96k"},
      {0, "176.4kHz", 176400, 4, "_176k"},    {0, "192kHz", 192000, 5, "_192k"},
      {0, "352.8kHz", 352800, 6, "_352k"},    {0, "384kHz", 384000, 7, "_384k"},
      {1, "2.8MHz", 2822400, 16, "_2.8M"},    {1, "5.6MHz", 5644800, 17, "_5.6M"},
      {2, "11.2MHz", 11289600, 18, "_11.2M"},
  };
  for (const auto& r : rows) {
    // The format goes first because it refills the rate list. Looking up 2.8MHz while the PCM
    // rates are still listed would find nothing and select -1.
    f.format->setCurrentIndex(r.format);
    f.freq->setCurrentIndex(f.freq->findText(r.text));
    EXPECT_EQ(f.w->mDstFs, r.fs) << r.text;
    EXPECT_EQ(f.w->mDstFsIndex, r.index) << r.text;
    EXPECT_EQ(f.file->text(), QString("song") + r.suffix);
  }
  // The last row left the format at DSF, yet an empty selection yields 44100, the first row of the
  // rate table above, and not 2.8MHz, the first entry of the DSF list.
  f.freq->setCurrentIndex(-1);  // no selection: the first row's values
  EXPECT_EQ(f.w->mDstFs, 44100u);
  EXPECT_EQ(f.file->text(), "song_44k");
}

TEST(ExportLogic, FormatAndBitCascades) {
  ExportForm f;
  f.w->restoreChoices(0, 1, 1, true);
  f.open("song.wav");
  // A typed name does not survive a format change: the name is derived again from the source and
  // the new rate, as song_2.8M below shows.
  f.file->setText("typed by the user");
  f.format->setCurrentIndex(2);  // DSF
  EXPECT_EQ(f.ext->text(), ".dsf");
  // The file type number is not the combo index. DSF is index 2 and type 2, but DSDIFF is index 1
  // and type 3.
  EXPECT_EQ(f.w->mDstFileType, 2);
  EXPECT_EQ(items(f.bit), QStringList({"1bit"}));
  EXPECT_EQ(items(f.freq), QStringList({"2.8MHz", "5.6MHz", "11.2MHz"}));
  EXPECT_EQ(f.freq->currentText(), "2.8MHz");
  EXPECT_EQ(f.w->mDstBits, 1);
  EXPECT_EQ(f.file->text(), "song_2.8M");
  f.format->setCurrentIndex(1);  // DSDIFF
  EXPECT_EQ(f.ext->text(), ".dff");
  EXPECT_EQ(f.w->mDstFileType, 3);
  // Returning to PCM selects 48kHz and 24bit, not the first entries of the refilled lists, which
  // would be 44.1kHz and 16bit.
  f.format->setCurrentIndex(0);
  EXPECT_EQ(f.ext->text(), ".wav");
  EXPECT_EQ(f.bit->currentText(), "24bit");
  EXPECT_EQ(f.freq->currentText(), "48kHz");
  EXPECT_EQ(f.file->text(), "song_48k");
  // The dither list depends on the bit depth: three entries for the integer depths, one for float.
  // Each change also puts the dither choice back to 0.
  const struct {
    const char* bit;
    int bits;
    int ditherItems;
  } rows[] = {{"16bit", 16, 3}, {"24bit", 24, 3}, {"32bit Float", 32, 1}};
  for (const auto& r : rows) {
    f.bit->setCurrentIndex(f.bit->findText(r.bit));
    EXPECT_EQ(f.w->mDstBits, r.bits);
    EXPECT_EQ(f.dither->count(), r.ditherItems);
    EXPECT_EQ(f.w->mDither, 0);
  }
  EXPECT_FALSE(f.dither->isVisible());
}

TEST(ExportLogic, SavedChoicesAndTheirFallbacks) {
  const struct {
    int format, freq, bit;
    bool fade;
    const char *fmtText, *freqText, *bitText;
  } rows[] = {
      {0, 1, 1, true, "WAV(PCM)", "48kHz", "24bit"},       // the defaults
      {1, 2, 0, false, "DSDIFF(DSD)", "11.2MHz", "1bit"},  // DSD lists before the indexes
      {0, 7, 2, true, "WAV(PCM)", "384kHz", "32bit Float"},
      {9, 99, -3, true, "WAV(PCM)", "48kHz", "24bit"},  // out of range: the defaults
      {2, 5, 4, false, "DSF(DSD)", "2.8MHz", "1bit"},   // out of range for DSD: its defaults
  };
  for (const auto& r : rows) {
    ExportForm f;
    // The saved indexes only have meaning within the list of their format: rate 2 is 11.2MHz for
    // DSD but 88.2kHz for PCM. Likewise rate 5 exists for PCM but not among the three DSD rates,
    // so it falls back to 2.8MHz. The fade flag is applied even when the indexes are rejected.
    f.w->restoreChoices(r.format, r.freq, r.bit, r.fade);
    EXPECT_EQ(f.format->currentText(), r.fmtText);
    EXPECT_EQ(f.freq->currentText(), r.freqText);
    EXPECT_EQ(f.bit->currentText(), r.bitText);
    EXPECT_EQ(f.shortFade->isChecked(), r.fade);
    int a, b, c;
    bool d;
    // Storing from one window and restoring into a fresh one has to give the same texts, also for
    // rows whose indexes were replaced by defaults.
    f.w->storeChoices(&a, &b, &c, &d);
    ExportForm g;
    g.w->restoreChoices(a, b, c, d);
    EXPECT_EQ(g.freq->currentText(), r.freqText);
    EXPECT_EQ(g.bit->currentText(), r.bitText);
  }
}

TEST(ExportLogic, PathLengthAndOverwriteQuestion) {
  QTemporaryDir d;
  ExportForm f;
  f.w->restoreChoices(0, 1, 1, true);
  f.open("song.wav");
  // Counts how often the window gets past its own checks and asks for the conversion; a refused or
  // cancelled export must leave it at 0.
  QObject::connect(f.w.get(), &DialogEdit::convertExecute, [&] { ++f.executes; });
  f.w->show();
  gui::ModalWatcher boxes;
  dlgt::spare(boxes, f.w.get());
  // 255 units pass, 256 do not.
  for (int total : {255, 256}) {
    f.dir->setText(d.path());
    // The 1 is the slash and the 4 is ".wav". With a folder path of 20 units, a total of 255 needs
    // a name of 230 units.
    f.file->setText(QString(total - d.path().size() - 1 - 4, QChar('n')));
    ASSERT_EQ(f.w->destinationPath().size(), total);
    EXPECT_EQ(f.w->destinationProblem(f.w->destinationPath()).isEmpty(), total == 255);
  }
  // The loop ended with the 256-unit path still in the fields, so this click meets the length
  // refusal.
  QTest::mouseClick(f.bounce, Qt::LeftButton);
  gui::settle(100);
  ASSERT_EQ(dlgt::messageBoxes(boxes).size(), 1u);
  EXPECT_EQ(dlgt::messageBoxes(boxes)[0].title, "Error");
  EXPECT_EQ(dlgt::messageBoxes(boxes)[0].icon, QMessageBox::Critical);
  EXPECT_EQ(dlgt::messageBoxes(boxes)[0].text,
            "The file name would be too long.\nYou can shorten the file name and try again,\nor "
            "try a location that has a shorter path.");
  EXPECT_EQ(f.executes, 0);
  // An existing target: Cancel ends here, OK goes on.
  f.file->setText("song_48k");
  QFile old(d.filePath("song_48k.wav"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("old");
  old.close();
  // The answer has to be set before the click, since the watcher gives it when the question
  // appears.
  boxes.answer(QMessageBox::Cancel);
  QTest::mouseClick(f.bounce, Qt::LeftButton);
  gui::settle(100);
  EXPECT_EQ(dlgt::countBoxText(boxes, "song_48k.wav already exists.\nDo you want to overwrite?"),
            1);
  EXPECT_EQ(f.executes, 0);
  boxes.answer(QMessageBox::Ok);
  QTest::mouseClick(f.bounce, Qt::LeftButton);
  gui::settle(100);
  EXPECT_EQ(f.executes, 1);
  QFile kept(d.filePath("song_48k.wav"));  // the window itself removes nothing
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("old"));
  f.w->hide();
}

// Runs one export through the stand-in and returns the result box.
QString exportWith(ExportForm& f, gui::ModalWatcher& boxes, int result) {
  // Stored before the click, because the fake picks it up while the export is running.
  sFakeResult.store(result);
  // Boxes from earlier exports stay in the watcher's list, so a new one is recognised by the list
  // growing past this size.
  const size_t before = dlgt::messageBoxes(boxes).size();
  QTest::mouseClick(f.bounce, Qt::LeftButton);
  gui::waitUntil([&] { return !f.w->isBusy() && dlgt::messageBoxes(boxes).size() > before; },
                 20000);
  const auto b = dlgt::messageBoxes(boxes);
  // If no box arrives in time the result is a null string, so the caller's comparison fails with a
  // readable message instead of back() being called on an empty list.
  return b.size() > before ? b.back().text : QString();
}

// Each test gets a real source file in its own folder and a shown window whose conversion is the
// fake. The source carries a start reference of 1000 samples and IN lies at sample 44100; the
// expected positions below are built from these two numbers.
struct StandInExport : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(d.isValid());
    src = d.filePath("src.wav");
    ASSERT_TRUE(dlgt::writeWav(src.toStdString(), 44100, 16, 2,
                               dlgt::sine(44100 * 4, 2, 16, 44100, 440, 0.3), 1000));
    f.reset(new ExportForm);
    tTonmorphAPIs apis;
    apis.tonmorphert = &fakeTonmorphert;
    f->w->mThread.setApis(apis);
    f->w->restoreChoices(0, 1, 1, true);
    f->w->mSrcFilePath = src;
    f->open("src.wav");
    QDir::setCurrent(d.path());
    f->w->setDestination(nullptr);
    f->w->mEditParam = tWaveEditParam{44100, 0, 1.0, 0, 44100 * 3};
    f->w->show();
    dlgt::spare(boxes, f->w.get());
    // Answers each message box with OK, so a result box does not keep the export from finishing.
    boxes.answer(QMessageBox::Ok);
    sFakeCalls.store(0);
  }
  void TearDown() override {
    // A test that stops early may leave the fake spinning in its hold loop. Ending the hold before
    // the window is destroyed lets that conversion return.
    sFakeHold.store(false);
    f.reset();
  }
  QTemporaryDir d;
  QString src;
  std::unique_ptr<ExportForm> f;
  gui::ModalWatcher boxes;
};

TEST_F(StandInExport, ResultMessages) {
  // Both -255 and -254 read as an abort, without a code; the other negative results show theirs.
  // Only success closes the window, so after an abort or a failure the user can try again at once.
  const struct {
    int result;
    const char* text;
    QMessageBox::Icon icon;
    bool staysOpen;
  } rows[] = {
      {-255, "Export aborted.", QMessageBox::Information, true},
      {-254, "Export aborted.", QMessageBox::Information, true},
      {-3, "Export failed.\n[Code = -3]", QMessageBox::Warning, true},
      {-28, "Export failed.\n[Code = -28]", QMessageBox::Warning, true},
      {0, "Export completed.", QMessageBox::Information, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.result);
    // A completed export hides the window, so it is shown again for each row.
    f->w->show();
    EXPECT_EQ(exportWith(*f, boxes, r.result), r.text);
    EXPECT_EQ(dlgt::messageBoxes(boxes).back().title, "Export File");
    EXPECT_EQ(dlgt::messageBoxes(boxes).back().icon, r.icon);
    EXPECT_EQ(sSeenPriority.load(),
              int(QThread::LowPriority));  // the conversion ran at low priority
    EXPECT_EQ(f->w->isVisible(), r.staysOpen);
    // During the export the bands were at the target rate; now at the playback rate.
    double want[kPeqCoefPairs], now[kPeqCoefPairs];
    peqDesign(want, 6.0, 1000.0, 0.7, 48000.0, eqTypePeaking);
    for (int i = 0; i < kPeqCoefPairs; ++i) EXPECT_DOUBLE_EQ(sSeenCoef[i], want[i]);
    peqDesign(want, 6.0, 1000.0, 0.7, 44100.0, eqTypePeaking);
    ASSERT_TRUE(f->peq.band[3].readCoefs(now));
    for (int i = 0; i < kPeqCoefPairs; ++i) EXPECT_DOUBLE_EQ(now[i], want[i]);
    // The gate has to be free after each outcome, aborts and failures included, or the next export
    // would find it taken.
    EXPECT_EQ(sculpt::conversionGate::holder(), sculpt::tConversionUser::kNone);
  }
}

TEST_F(StandInExport, ShortFadeAndStartTimeReachTheConversion) {
  for (bool fade : {true, false}) {
    f->shortFade->setChecked(fade);
    // The failing result is chosen because it leaves the window open for the second pass.
    ASSERT_EQ(exportWith(*f, boxes, -3), "Export failed.\n[Code = -3]");
    // 0.1 s of source samples at 44.1 kHz (4410), at the 48 kHz target.
    EXPECT_EQ(sSeenTable[2].position - sSeenTable[1].position,
              fade ? dspVolRescale(4410, 44100, 48000) : 0);
    // IN is sample 44100 of a 44.1 kHz source, one second, which is 48000 at the target rate. The
    // fade length is rescaled the same way, 4410 becoming 4800, whereas the start sample checked
    // below stays in source samples: 1000 + 44100 = 45100.
    EXPECT_EQ(sSeenTable[1].position, 48000);
    // Without a caller's record: the source's reference plus IN.
    EXPECT_EQ(sSeenStart, 1000u + 44100u);
  }
}

TEST_F(StandInExport, ASecondExportWhileOneRunsIsIgnored) {
  // Set before the click, otherwise the fake could return before the second attempt is made.
  sFakeHold.store(true);
  sFakeResult.store(0);
  QTest::mouseClick(f->bounce, Qt::LeftButton);
  ASSERT_TRUE(f->w->isBusy());
  // Being busy does not yet mean the conversion was entered; waiting for the count makes the
  // attempts below fall in the middle of it.
  ASSERT_TRUE(gui::waitUntil([] { return sFakeCalls.load() == 1; }, 5000));
  // Starting is tried both through the button and by calling convertPlay directly. Neither may
  // reach the fake or queue another run, so the count and the number of result boxes both stay at
  // 1.
  QTest::mouseClick(f->bounce, Qt::LeftButton);
  f->w->convertPlay(1);
  QTest::keyClick(f->w.get(), Qt::Key_Escape);  // not closable while busy
  EXPECT_TRUE(f->w->isVisible());
  sFakeHold.store(false);
  ASSERT_TRUE(gui::waitUntil([&] { return !f->w->isBusy(); }, 5000));
  gui::settle(100);
  EXPECT_EQ(sFakeCalls.load(), 1);
  EXPECT_EQ(dlgt::countBoxText(boxes, "Export completed."), 1);
}

TEST_F(StandInExport, MissingLibraryAndABusyGateAreReportedNotRun) {
  // With this function pointer null the export ends with -1000. The fake is told to return 0 here,
  // so the code shown can only come from the window's side.
  auto keep = f->w->mGetAudioFileInformation;
  f->w->mGetAudioFileInformation = nullptr;
  EXPECT_EQ(exportWith(*f, boxes, 0), "Export failed.\n[Code = -1000]");
  f->w->mGetAudioFileInformation = keep;
  EXPECT_EQ(sFakeCalls.load(), 0);
  // A source the library cannot read.
  f->w->mSrcFilePath = d.filePath("missing.wav");
  EXPECT_EQ(exportWith(*f, boxes, 0), "Export failed.\n[Code = -3]");
  f->w->mSrcFilePath = src;
  // Playback still holds the gate: the export waits for it (bounded) ...
  ASSERT_TRUE(sculpt::conversionGate::acquire(sculpt::tConversionUser::kPlayback, 0));
  // Playback lets go after 300 ms, while the export is still waiting, so the export goes on to
  // complete.
  std::thread releaser([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sculpt::conversionGate::release(sculpt::tConversionUser::kPlayback);
  });
  EXPECT_EQ(exportWith(*f, boxes, 0), "Export completed.");
  releaser.join();
  // This is the first call to reach the fake: the two failures above ended before the conversion.
  EXPECT_EQ(sFakeCalls.load(), 1);
  // ... and gives up with a message when it never ends.
  f->w->show();
  ASSERT_TRUE(sculpt::conversionGate::acquire(sculpt::tConversionUser::kPlayback, 0));
  // The export's wait for the gate has to end within the 20 seconds exportWith allows, or no
  // message would be seen here.
  EXPECT_EQ(exportWith(*f, boxes, 0),
            "Another conversion is still running.\nPlease try again when it has finished.");
  // The gate belongs to the whole process, so it is handed back for the tests that follow.
  sculpt::conversionGate::release(sculpt::tConversionUser::kPlayback);
  EXPECT_EQ(sFakeCalls.load(), 1);
}

// ---- combine ------------------------------------------------------------------------
struct CombineForm {
  std::unique_ptr<DialogCombine> w;
  QLineEdit *dir, *file, *ext;
  QPushButton* combine;
  labelCombine *head, *tail;
  CombineForm() {
    tonmorphLib_setOverride(QStringLiteral(TONMORPH_LIB));
    w.reset(new DialogCombine);
    dir = w->findChild<QLineEdit*>("plainTextEditDir");
    file = w->findChild<QLineEdit*>("plainTextEditFile");
    ext = w->findChild<QLineEdit*>("plainTextEditFileType");
    combine = w->findChild<QPushButton*>("pushButton");
    head = w->findChild<labelCombine*>("label_HeadName");
    tail = w->findChild<labelCombine*>("label_TailName");
  }
  // Imitates a drop without a drop event: the path is put on the label, then the window's handler
  // for that side is called, which reads the path from there.
  void drop(labelCombine* l, const QString& path) {
    l->mFilePath = path;
    if (l == head) {
      w->dropedToHeadFile();
    } else {
      w->dropedToTailFile();
    }
  }
};

TEST(CombineLogic, NamesAndTheirCuts) {
  QTemporaryDir d;
  CombineForm f;
  // With a null destination the window takes the current folder, so the current folder has to be
  // set first.
  QDir::setCurrent(d.path());
  f.w->setDestination(nullptr);
  // The head's properties are passed in, so this file need not exist. The tail below is dropped,
  // which makes the window read it, so that one is written to disk.
  f.w->setHeadFile(d.filePath("take.one.wav"), "take.one.wav", 0, 44100, 16, 2, 1, "16bit");
  EXPECT_EQ(f.file->text(), "takeone_");
  EXPECT_EQ(f.ext->text(), ".wav");
  const QString tail = d.filePath("take2.WAV");
  ASSERT_TRUE(
      dlgt::writeWav(tail.toStdString(), 44100, 16, 2, dlgt::sine(100, 2, 16, 44100, 440, 0.3)));
  f.drop(f.tail, tail);
  EXPECT_EQ(f.file->text(), "takeone_take2");
  // A name that makes the path too long is cut to 254 units, never inside a
  // surrogate pair.
  const int room = 254 - (d.path().size() + 1 + 4);
  // With room 229, a pair starting at 228 would have only its first half inside the limit, so both
  // halves go and the path ends at 253 units. Starting at 227 the pair just fits and the path is
  // the full 254.
  for (int pairAt : {room - 1, room - 2}) {
    QString name = QString(pairAt, QChar('h')) + QString::fromUtf8("😀") + QString(40, QChar('x'));
    f.w->setHeadFile(d.filePath(name + ".wav"), name + ".wav", 0, 44100, 16, 2, 1, "16bit");
    const QString full = f.dir->text() + "/" + f.file->text() + f.ext->text();
    EXPECT_LE(full.size(), 254);
    EXPECT_FALSE(f.file->text().endsWith(QChar(QChar::highSurrogate(0x1F600))));
    EXPECT_EQ(full.size(), pairAt == room - 1 ? 253 : 254);
  }
  // A folder that leaves no room: the name stays and a warning says why.
  gui::ModalWatcher boxes;
  // The folder alone is longer than 254 units, so no cut of the name could make the path fit.
  f.dir->setText(QString(260, QChar('f')));
  f.w->setHeadFile(d.filePath("a.wav"), "a.wav", 0, 44100, 16, 2, 1, "16bit");
  EXPECT_EQ(f.file->text(), "a_take2");
  EXPECT_EQ(
      dlgt::countBoxText(
          boxes, "Directory name is too long.\nPlease try a location that has a shorter path"),
      1);
}

TEST(CombineLogic, CombineMessages) {
  QTemporaryDir d;
  // Uses EXPECT_TRUE because gtest's ASSERT macros return without a value and cannot be used in a
  // lambda that returns the path.
  auto wav = [&](const char* n, unsigned rate, int bits, int ch) {
    const QString p = d.filePath(n);
    EXPECT_TRUE(
        dlgt::writeWav(p.toStdString(), rate, bits, ch, dlgt::sine(100, ch, bits, rate, 440, 0.3)));
    return p;
  };
  const QString base = wav("a.wav", 44100, 16, 2), rate = wav("r.wav", 48000, 24, 2),
                mono = wav("m.wav", 44100, 16, 1);
  // All the reasons are gathered in one box, one line each, and only properties that differ are
  // named: r.wav differs from a.wav in rate and bits, m.wav only in channels.
  const struct {
    const char* what;
    QString head, tail;
    const char* text;
  } rows[] = {
      {"neither", QString(), QString(), "Head file not selected.\nTail file not selected."},
      {"no tail", base, QString(), "Tail file not selected."},
      {"rate and bits", base, rate,
       "Sampling frequency of two files does not match.\nBit length of two files does not match."},
      {"channels only", base, mono, "Num. of channels of two files does not match."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    CombineForm f;
    gui::ModalWatcher boxes;
    dlgt::spare(boxes, f.w.get());
    QDir::setCurrent(d.path());
    f.w->setDestination(nullptr);
    f.w->show();
    if (!r.head.isEmpty()) f.drop(f.head, r.head);
    if (!r.tail.isEmpty()) f.drop(f.tail, r.tail);
    QTest::mouseClick(f.combine, Qt::LeftButton);
    gui::settle(100);
    ASSERT_EQ(dlgt::messageBoxes(boxes).size(), 1u);
    EXPECT_EQ(dlgt::messageBoxes(boxes)[0].title, "Cannot Combine");
    EXPECT_EQ(dlgt::messageBoxes(boxes)[0].text, r.text);
    EXPECT_FALSE(f.w->isBusy());
  }
}

TEST(CombineLogic, RefusedFilesLeaveTheSideAsItWas) {
  QTemporaryDir d;
  const QString good = d.filePath("good.wav"), fast = d.filePath("fast.wav"),
                flac = d.filePath("song.flac"), junk = d.filePath("junk.wav");
  ASSERT_TRUE(
      dlgt::writeWav(good.toStdString(), 44100, 16, 2, dlgt::sine(100, 2, 16, 44100, 440, 0.3)));
  // A well-formed WAV file, so what refuses it is its rate and not its contents.
  ASSERT_TRUE(
      dlgt::writeWav(fast.toStdString(), 705600, 16, 2, dlgt::sine(100, 2, 16, 705600, 440, 0.3)));
  // Both files hold the same text, so the different codes come from the name: song.flac is turned
  // away by its extension (-1), while junk.wav gets past that and fails when it is read (-2).
  for (const QString& p : {flac, junk}) {
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not audio");
  }
  CombineForm f;
  gui::ModalWatcher boxes;
  dlgt::spare(boxes, f.w.get());
  f.w->show();
  f.drop(f.head, good);
  const QString shown = f.head->text();
  const struct {
    QString path;
    const char* text;
    int code;
  } rows[] = {
      {flac, "song.flac\nUnsupported audio file.", -1},
      {junk, "junk.wav\nUnsupported audio file.", -2},
      {fast, "Unsupported sampling frequency.", -3},
  };
  for (const auto& r : rows) {
    boxes.clear();
    f.head->mFilePath = r.path;
    QString path;
    tAudioFileInfo info;
    // The action is called once directly for its code and once through the drop handler. Each call
    // reports the problem itself, hence the two boxes expected below.
    EXPECT_EQ(f.w->droppedFileAction(path, &info, f.head), r.code);
    f.drop(f.head, r.path);
    const auto b = dlgt::messageBoxes(boxes);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].title, "Cannot Open");
    EXPECT_EQ(b[0].text, r.text);
    EXPECT_EQ(f.head->text(), shown);
    EXPECT_EQ(f.w->mHeadFilePath, good);
  }
  // A cancelled Select changes nothing either.
  boxes.clear();
  boxes.chooseFile(QString());
  QTest::mouseClick(f.w->findChild<QPushButton*>("pushButtonSelectHead"), Qt::LeftButton);
  gui::settle(100);
  EXPECT_EQ(f.w->mHeadFilePath, good);
  EXPECT_TRUE(dlgt::messageBoxes(boxes).empty());
}

TEST(CombineLogic, DestinationLengthLimit) {
  QTemporaryDir d;
  const QString a = d.filePath("a.wav"), b = d.filePath("b.wav");
  ASSERT_TRUE(
      dlgt::writeWav(a.toStdString(), 44100, 16, 2, dlgt::sine(100, 2, 16, 44100, 440, 0.3)));
  ASSERT_TRUE(
      dlgt::writeWav(b.toStdString(), 44100, 16, 2, dlgt::sine(100, 2, 16, 44100, 440, 0.3)));
  // The combine limit is one unit lower than the export's: 254 passes and 255 is refused, where
  // the export still accepts 255.
  for (int total : {254, 255}) {
    SCOPED_TRACE(total);
    CombineForm f;
    gui::ModalWatcher boxes;
    boxes.answer(QMessageBox::Ok);
    dlgt::spare(boxes, f.w.get());
    QDir::setCurrent(d.path());
    f.w->setDestination(nullptr);
    f.w->show();
    f.drop(f.head, a);
    f.drop(f.tail, b);
    // Set after both drops, because a drop derives the name again and would overwrite it.
    f.file->setText(QString(total - d.path().size() - 1 - 4, QChar('n')));
    QTest::mouseClick(f.combine, Qt::LeftButton);
    // The accepted length runs a real combine, so the test waits for the window to be idle and for
    // a box; the refused length shows its box without a run.
    gui::waitUntil([&] { return !f.w->isBusy() && !dlgt::messageBoxes(boxes).empty(); }, 20000);
    ASSERT_FALSE(dlgt::messageBoxes(boxes).empty());
    EXPECT_EQ(dlgt::messageBoxes(boxes).back().text,
              total == 254
                  ? QString("Combine completed.")
                  : QString("The file name would be too long.\nYou can shorten the file name and "
                            "try again,\nor try a location that has a shorter path."));
  }
}

}  // namespace

namespace {

// The folder buttons of both windows: a chosen folder becomes the current
// folder and the folder field; a cancelled chooser changes nothing.
TEST(FolderChoice, ExportAndCombine) {
  QTemporaryDir d, other;
  ExportForm e;
  CombineForm c;
  for (int side = 0; side < 2; ++side) {
    SCOPED_TRACE(side == 0 ? "export" : "combine");
    // Both branches are cast to QDialog* because the conditional operator needs a common type for
    // the two window classes.
    QDialog* w = side == 0 ? static_cast<QDialog*>(e.w.get()) : static_cast<QDialog*>(c.w.get());
    QLineEdit* field = side == 0 ? e.dir : c.dir;
    // The current folder belongs to the process, and the first pass leaves it at the chosen
    // folder, so each pass starts by setting it back.
    QDir::setCurrent(d.path());
    field->setText(d.path());
    w->show();
    gui::ModalWatcher boxes;
    dlgt::spare(boxes, w);
    QPushButton* button = w->findChild<QPushButton*>("pushSelDir");
    boxes.chooseFile(QString());
    QTest::mouseClick(button, Qt::LeftButton);
    gui::settle(100);
    EXPECT_EQ(field->text(), d.path());
    EXPECT_EQ(QDir::currentPath(), d.path());
    // The accepted choice comes after the cancelled one, so the cancel is checked against a field
    // and a current folder that still hold the starting path.
    boxes.chooseFile(other.path());
    QTest::mouseClick(button, Qt::LeftButton);
    gui::settle(100);
    EXPECT_EQ(field->text(), other.path());
    EXPECT_EQ(QDir::currentPath(), other.path());
    w->hide();
  }
}

}  // namespace
