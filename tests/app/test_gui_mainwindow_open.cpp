// ctest-labels: no_tsan
// Opening files in the main window: the facts shown for each kind of file
// (checked against sox where it reads the file), marks, the start time code,
// refused opens, drops, and the time an open takes.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <chrono>
#include <cmath>

#include "app/mainwindow.h"
#include "audio/libLocator.h"
#include "platform/virtualBackend.h"
#include "tests/support/dsdFixtures.h"
#include "tests/support/gui/guiHarness.h"
#include "tests/support/gui/mainWindowFixture.h"
#include "tests/support/testEnv.h"
#include "tests/support/wavFixture.h"
#include "ui_mainwindow.h"

namespace {

// Each test makes its own MainWindow in its body, after SetUp has run, so the window starts with
// the single virtual device set here. The tests write their files under path(), which comes from
// the base fixture.
class MainWindowOpen : public mwt::MainWindowFixture {
 protected:
  MainWindowOpen() : mwt::MainWindowFixture("open") {}
  void SetUp() override {
    mwt::MainWindowFixture::SetUp();
    virt_setConfig("Solo,ch=2,rates=44100/48000/88200/96000/176400/192000,frames=512,clock=paced",
                   true);
  }
};

// One row of the table: make writes the file at the path it is given and returns false on failure,
// and the other fields are the label texts and length the window must show for it.
struct OpenCase {
  const char* name;
  std::function<bool(const std::string&)> make;
  const char* freq;
  const char* bits;
  const char* channels;
  const char* type;
  // Counted per channel, so stereo does not double it: 1.5 s at 48000 Hz is 72000. For DSD it
  // counts single bits.
  unsigned long long samples;
  bool viaSox;  // the length is checked against soxi -D
};

// The args stand after the null input -n and before the output path, so sox applies them to the
// written file. They go to the shell unquoted and may hold several options; only the path is
// quoted. True means sox exited with 0.
bool soxFile(const std::string& p, const std::string& args) {
  return tb::run("sox -n " + args + " " + tb::shellQuote(p) + " synth 1.5 sine 440 2>&1") == 0;
}

TEST_F(MainWindowOpen, FactsOfEachKindOfFile) {
  const std::vector<OpenCase> cases = {
      {"a.wav", [](const std::string& p) { return soxFile(p, "-r 48000 -b 24 -c 2"); }, "48kHz",
       "24bit", "STEREO", "WAV(PCM)", 72000, true},
      {"m.wav", [](const std::string& p) { return soxFile(p, "-r 44100 -b 16 -c 1"); }, "44.1kHz",
       "16bit", "MONO", "WAV(PCM)", 66150, true},
      {"f.wav",
       [](const std::string& p) { return soxFile(p, "-r 96000 -e floating-point -b 32 -c 2"); },
       "96kHz", "32bit", "STEREO", "WAV(PCM)", 144000, true},
      {"r.wav",
       [](const std::string& p) {
         // A 24-bit stereo frame takes 6 bytes, so this is 19200 frames, or 0.1 s at 192000 Hz.
         return tb::riffFile({{"fmt ", tb::fmtPayload(2, 24, 192000)},
                              {"data", std::vector<uint8_t>(6 * 19200)}},
                             true)
             .writeFile(p);
       },
       "192kHz", "24bit", "STEREO", "WAV(PCM)", 19200, false},
      {"d.dsf",
       [](const std::string& p) {
         tb::dsd::DsfSpec s;
         s.rate = 5644800;
         // One byte holds eight 1-bit samples, so 5644800 / 8 bytes for each channel make one
         // second, which gives the 5644800 samples expected below.
         const tb::dsd::Bytes b(5644800 / 8, 0x69);
         s.channels = {b, b};
         return tb::writeFile(p, tb::dsd::dsfImage(s));
       },
       "5.6MHz", "1bit", "STEREO", "DSF(DSD)", 5644800, false},
      {"d.dff",
       [](const std::string& p) {
         tb::dsd::DffSpec s;
         // Here one buffer serves both channels, hence the factor 2: 705600 bytes, 352800 per
         // channel, times 8 bits is 2822400 samples.
         s.data = tb::dsd::Bytes(2822400 / 8 * 2, 0x69);
         return tb::writeFile(p, tb::dsd::dffImage(s));
       },
       "2.8MHz", "1bit", "STEREO", "DSDIFF(DSD)", 2822400, false},
  };
  gui::ModalWatcher boxes;
  // Hiding a QDialog ends its exec(), so an open that asks goes on instead of blocking the test.
  // The handler must be in place before the first open.
  boxes.onDialog([](QDialog* d) { d->hide(); });  // the PCM-or-DSD question
  // One window takes all the files in turn, so a label left over from the previous file shows up
  // as a mismatch.
  MainWindow w;
  Ui::MainWindow* ui = w.form();
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = path(c.name);
    ASSERT_TRUE(c.make(p));
    w.openFile(QString::fromStdString(p), kFileOpenNew);
    // Stops here if the open failed, since the labels would then still describe the file before.
    ASSERT_EQ(w.trackPath(), QString::fromStdString(p));
    EXPECT_EQ(ui->label_orgFreq->text(), c.freq);
    EXPECT_EQ(ui->label_orgBit->text(), c.bits);
    EXPECT_EQ(ui->label_orgCh->text(), c.channels);
    EXPECT_EQ(ui->label_orgFileType->text(), c.type);
    EXPECT_EQ(w.fileInfo().totalSamples, c.samples);
    EXPECT_EQ(ui->label_orgFileNameArea->text(), c.name);
    if (c.viaSox) {
      std::string out;
      ASSERT_EQ(tb::run("soxi -D " + tb::shellQuote(p), &out), 0);
      const double seconds = std::atof(out.c_str());
      // The tolerance is below one sample period, about 10.4 us at 96000 Hz, so a length wrong by
      // a single sample fails.
      EXPECT_NEAR(double(w.fileInfo().totalSamples) / w.fileInfo().fs, seconds, 1e-6);
      EXPECT_EQ(ui->label_orgTime->text(), "00:00:01.50");
    }
  }
  int messages = 0;
  // Only message boxes count, so a dialog of another class that was hidden during the opens does
  // not fail the test.
  for (const gui::Box& b : boxes.boxes())
    if (b.className == QLatin1String("QMessageBox")) ++messages;
  EXPECT_EQ(messages, 0);
}

// The file holds 3 s of 16-bit stereo at 48000 Hz with cues at 1 s and 2 s, whose labels are tied
// to them by the ids 1 and 2. Its time reference of 48000 * 3600 samples is one hour. The way back
// to samples may be off by one time-code frame, 48000 / 29.97 or about 1602 samples.
TEST_F(MainWindowOpen, MarksAndStartTimeCode) {
  const std::string p = path("marks.wav");
  ASSERT_TRUE(tb::riffFile({{"fmt ", tb::fmtPayload(2, 16, 48000)},
                            {"bext", tb::bextPayload(48000ULL * 3600)},
                            {"data", std::vector<uint8_t>(4 * 48000 * 3)},
                            {"cue ", tb::cuePayload({{1, 48000}, {2, 96000}})},
                            {"LIST", tb::adtlPayload({{1, "Verse"}, {2, "Chorus"}})}})
                  .writeFile(p));
  MainWindow w;
  w.openFile(QString::fromStdString(p), kFileOpenNew);
  ASSERT_EQ(w.trackPath(), QString::fromStdString(p));
  EXPECT_EQ(w.fileInfo().timeReference, 48000LL * 3600);
  EXPECT_EQ(w.form()->widgetTrack1->mMarkCount, 2);
  EXPECT_EQ(w.tagInfo().hour, 1) << "start time code from the time reference (IN = 0)";
  EXPECT_EQ(w.tagInfo().minute, 0);
  // Back to samples through the 29.97 drop-frame time code 01:00:00;00.
  EXPECT_NEAR(double(w.tagInfo().startSample), 48000.0 * 3600, 48000.0 / 29.97);
  // The counter in time-code mode adds the start time code.
  w.form()->actionTimecode->trigger();
  EXPECT_TRUE(w.form()->lineEditTime->text().startsWith("01:00:00"))
      << w.form()->lineEditTime->text().toStdString();
  w.form()->actionCounterTime->trigger();
}

TEST_F(MainWindowOpen, DropsOpenTheFirstLocalFileOnly) {
  const std::string a = path("a.wav"), b = path("b.wav");
  ASSERT_TRUE(tb::simpleWav(2, 16, 44100, 4410).writeFile(a));
  ASSERT_TRUE(tb::simpleWav(2, 16, 48000, 4800).writeFile(b));
  MainWindow w;
  w.show();
  // Sends the enter and the drop straight to the window. sendEvent returns only after the event is
  // handled, so data may live on the stack. The enter must be accepted in every case below, even
  // where the drop then opens nothing.
  auto drop = [&](const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(400, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent ev(QPointF(400, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &ev);
  };
  drop({QUrl::fromLocalFile(QString::fromStdString(a)),
        QUrl::fromLocalFile(QString::fromStdString(b))});
  EXPECT_EQ(w.trackPath(), QString::fromStdString(a)) << "the first URL of several";
  drop({QUrl("http://example.invalid/x.wav")});
  EXPECT_EQ(w.trackPath(), QString::fromStdString(a)) << "a non-local URL opens nothing";
  // While the export window is shown, drops are refused with a message.
  QWidget exportWindow(&w, Qt::Window);
  // A plain child widget with this object name, once shown, is enough to bring on the refusal; no
  // real export window is needed. It is declared after w, so it is destroyed first and leaves its
  // parent's child list.
  exportWindow.setObjectName("DialogEdit");
  exportWindow.show();
  // Created after the earlier drops and before the refused one, so the count of 1 belongs to that
  // drop alone.
  gui::ModalWatcher boxes;
  drop({QUrl::fromLocalFile(QString::fromStdString(b))});
  ASSERT_EQ(boxes.count(), 1);
  EXPECT_EQ(boxes[0].text, "Cannot open while exporting.");
  EXPECT_EQ(w.trackPath(), QString::fromStdString(a));
}

TEST_F(MainWindowOpen, AFileNameIsShownAsPlainText) {
  const std::string p = path("<b>bold<i>.wav");
  ASSERT_TRUE(tb::simpleWav(2, 16, 44100, 4410).writeFile(p));
  MainWindow w;
  w.openFile(QString::fromStdString(p), kFileOpenNew);
  // QLabel's text() returns the string as set in either format, so the text check alone would pass
  // even if the tags were rendered as bold. The format check is what proves plain display.
  EXPECT_EQ(w.form()->label_orgFileNameArea->textFormat(), Qt::PlainText);
  EXPECT_EQ(w.form()->label_orgFileNameArea->text(), "<b>bold<i>.wav");
}

// The two times are printed and recorded but have no limit, so a slow machine does not fail the
// test; only the facts are asserted.
TEST_F(MainWindowOpen, TimesOfAnOpenAndOfTheEditValues) {
  // A 5 GB sparse RF64 file: its facts are read in constant time.
  const std::string p = path("big.wav");
  // Dividing and multiplying by 6 rounds down to whole 24-bit stereo frames: 833333333 frames,
  // 4999999998 bytes. That is more than a 32-bit size field can hold.
  ASSERT_TRUE(tb::writeSparseRf64(p, 2, 24, 96000, 5000000000ULL / 6 * 6));
  MainWindow w;
  // A fixed play rate: the open restarts no device.
  w.form()->comboBox_asioFreq->setCurrentText("44.1kHz");
  const auto t0 = std::chrono::steady_clock::now();
  w.openFile(QString::fromStdString(p), kFileOpenNew);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_EQ(w.fileInfo().totalSamples, 5000000000ULL / 6);
  EXPECT_EQ(w.form()->label_orgFreq->text(), "96kHz");
  std::printf("  5 GB RF64 open to labels shown: %.1f ms\n", ms);
  RecordProperty("open_5gb_ms", std::to_string(ms));
  const auto t1 = std::chrono::steady_clock::now();
  // A single call is too short to time well, so the mean of 1000 is taken.
  for (int i = 0; i < 1000; ++i) w.trackEditParamChanged();
  const double us =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t1).count() /
      1000;
  std::printf("  trackEditParamChanged: %.1f us per call\n", us);
  RecordProperty("edit_param_us", std::to_string(us));
  // With no edit made, the out point must still be the file's full length after all the repeated
  // calls.
  EXPECT_EQ(w.editParam().outSample, (long long)(5000000000ULL / 6));
}

}  // namespace
