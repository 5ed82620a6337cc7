// ctest-labels: no_tsan
// ctest-serial
// Open and play from the main window, end to end: the file is opened with
// the OPEN button, played with the play button on a paced virtual device
// whose capture is written to a file, and an independent numpy reader
// compares what the device received with the file's own samples.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <fstream>

#include "app/dialogselectfs.h"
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

// Run by check() with the mode, the source, the capture and two more arguments, after @SOURCE_DIR@
// has been replaced. The pcm mode hands the fourth argument to compare_pcm as a number; the dsd
// mode reads the fifth instead, the count of bits left out at the end. The splice is one past the
// last differing bit before that tail, the largest over the channels: with differences at bits 10
// and 900 it is 901. Without exactly one hit the dsd result holds no length or splice keys.
const char* const kCheckPy = R"PY(
import sys, json
import numpy as np
SOURCE_DIR = "@SOURCE_DIR@"

sys.path.insert(0, SOURCE_DIR + '/tests/py')
from capture_readers import read_dsf
from capture_compare import compare_pcm, bit_hits

mode = sys.argv[1]
out = {}
if mode == 'pcm':
    out.update(compare_pcm(sys.argv[2], sys.argv[3], float(sys.argv[4])))
elif mode == 'dsd':
    rate, src = read_dsf(sys.argv[2])
    crate, cap = read_dsf(sys.argv[3])
    out['rate'] = crate
    a, b = src[0], cap[0]
    # The splice point: the file's bits from the middle, found in the capture.
    n0 = len(a) // 2
    hits = bit_hits(a, b, n0, 256)
    out['hits'] = len(hits)
    if len(hits) == 1:
        d = hits[0] - n0
        # The fade-in's modulated start hands over to the file's own bits at
        # the splice point; the device buffer that holds the end of the region
        # (where the envelope closes) is modulated again. Between the two every
        # bit equals the file's.
        tail = int(sys.argv[5])
        splice = 0
        for c in range(len(src)):
            seg = cap[c][d:d + len(a)]
            n = min(len(seg), len(src[c]))
            out['length_%d' % c] = int(n)
            bad = np.nonzero(seg[:n] != src[c][:n])[0]
            body = bad[bad < n - tail]
            if len(body):
                splice = max(splice, int(body[-1]) + 1)
        out['splice'] = splice
        out['compared'] = len(a) - tail - splice
print(json.dumps(out))
)PY";

// Message boxes among the recorded dialogs (the file dialogs are recorded too).
std::vector<gui::Box> messages(const gui::ModalWatcher& w) {
  // The vector is built anew from the watcher's list on each call, so the counts in a test add up
  // over its steps instead of starting from zero again.
  std::vector<gui::Box> v;
  for (const gui::Box& b : w.boxes())
    if (b.className == QLatin1String("QMessageBox")) v.push_back(b);
  return v;
}

// A plain text search that is enough for the flat JSON line of kCheckPy. The 3 added to the key
// length skips its two quotes and the colon; json.dumps puts a space after the colon, hence "
// true" and " false", and atof skips that space before a number. From {"hits": 1} the rest is "
// 1}" and the result 1. A missing key gives NAN, which fails EXPECT_EQ and EXPECT_LT alike, so a
// value the script did not print cannot pass.
double field(const std::string& json, const std::string& key) {
  const size_t p = json.find("\"" + key + "\":");
  if (p == std::string::npos) return NAN;
  const std::string rest = json.substr(p + key.size() + 3);
  if (rest.rfind(" true", 0) == 0) return 1;
  if (rest.rfind(" false", 0) == 0) return 0;
  return std::atof(rest.c_str());
}

// Returns what the script printed, for field() to search. A bad exit status is recorded with
// EXPECT and does not end the test, so the callers still look up their keys in whatever came out.
// The default of arg2 fills the fifth argument, which the pcm mode does not read.
std::string check(const std::string& dir, const std::string& mode, const std::string& a,
                  const std::string& b, const std::string& arg, const std::string& arg2 = "0") {
  const std::string py = dir + "/check.py";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // script before Python is started on it.
  std::ofstream(py)
      << QString::fromUtf8(kCheckPy).replace("@SOURCE_DIR@", SOURCE_DIR).toStdString();
  std::string out;
  const int st = tb::run(std::string(tb::python()) + " " + py + " " + mode + " " +
                             tb::shellQuote(a) + " " + tb::shellQuote(b) + " " + arg + " " + arg2,
                         &out);
  EXPECT_EQ(st, 0) << out;
  std::printf("  %s: %s", mode.c_str(), out.c_str());
  return out;
}

// Full-range noise with a tone: every bit matters.
bool writeSignalWav(const std::string& path, uint32_t rate, int bits, size_t frames) {
  std::vector<uint8_t> data;
  const int sb = bits / 8;
  // The largest positive sample, 32767 at 16 bits and 8388607 at 24. The shift is done in int, so
  // bits has to stay below 32.
  const int32_t max = (1 << (bits - 1)) - 1;
  // A fixed start value gives the same samples in every run, so a mismatch can be reproduced.
  uint32_t x = 12345;
  // i counts interleaved samples: i / 2 is the frame and i & 1 the channel, which shifts the right
  // channel's tone by one radian so that the two channels differ.
  for (size_t i = 0; i < frames * 2; ++i) {
    // The generator relies on unsigned arithmetic wrapping modulo 2^32.
    x = x * 1664525u + 1013904223u;
    const double tone = 0.6 * std::sin(double(i / 2) * 0.0123 + double(i & 1));
    // The upper 24 bits scaled to 0..1, centred and multiplied by 0.78 stay within 0.39 of zero.
    // With the tone's 0.6 the sum reaches 0.99 at most, so the clamp in the next line does not
    // flatten any sample.
    const double noise = (double(x >> 8) / double(1 << 24) - 0.5) * 0.78;
    const int32_t v = int32_t(std::lrint(std::max(-1.0, std::min(1.0, tone + noise)) * max));
    // Little-endian bytes, lowest first. The cast to unsigned makes the shift of a negative sample
    // well defined: -2 at 16 bits becomes FE FF.
    for (int b = 0; b < sb; ++b) data.push_back(uint8_t(uint32_t(v) >> (8 * b)));
  }
  return tb::riffFile({{"fmt ", tb::fmtPayload(2, uint16_t(bits), rate)}, {"data", data}})
      .writeFile(path);
}

// The two methods only pass on to the shared mwt helpers, so that the tests below read shorter.
class MainWindowPlay : public mwt::MainWindowFixture {
 protected:
  MainWindowPlay() : mwt::MainWindowFixture("play") {}
  void open(MainWindow& w, const std::string& file, gui::ModalWatcher& boxes) {
    mwt::clickOpen(w, file, boxes);
  }
  bool waitStopped(MainWindow& w, int ms) { return mwt::waitStopped(w, ms); }
};

// A 32-bit float has a 24-bit significand and can hold each 24-bit sample exactly, so zero
// mismatches can be asked for although the device runs with io=float.
TEST_F(MainWindowPlay, A24Bit48kWavPlaysToItsEndBitExactly) {
  const std::string src = path("src.wav"), cap = path("capture.wav");
  ASSERT_TRUE(writeSignalWav(src, 48000, 24, 48000 * 2));
  // Set before the window is constructed, because the device box is expected to show this device
  // without any further step.
  virt_setConfig("Slice,ch=2,rates=44100/48000/96000,frames=512,clock=paced,io=float,capturefile=" +
                     cap + ",capture=200000000",
                 true);
  {
    // The watcher is declared before the window and so is destroyed after it; it is still there
    // while the window closes.
    gui::ModalWatcher boxes;
    MainWindow w;
    w.show();
    Ui::MainWindow* ui = w.form();
    ASSERT_EQ(ui->comboBox_asioDev->currentText(), "Slice");
    open(w, src, boxes);
    EXPECT_EQ(ui->label_orgFreq->text(), "48kHz");
    EXPECT_EQ(ui->label_orgBit->text(), "24bit");
    EXPECT_EQ(ui->label_orgCh->text(), "STEREO");
    EXPECT_EQ(ui->label_orgFileType->text(), "WAV(PCM)");
    EXPECT_EQ(ui->label_orgTime->text(), "00:00:02.00");
    EXPECT_EQ(w.outputRate(), 48000) << "AUTO plays the file's rate";
    EXPECT_TRUE(ui->playButton->isEnabled());
    QTest::mouseClick(ui->playButton, Qt::LeftButton);
    EXPECT_TRUE(ui->playButton->isChecked());
    // 8 is the state seen together with a checked play button; the stopped checks in these tests
    // expect 7.
    EXPECT_EQ(w.transportState(), 8);
    ASSERT_TRUE(waitStopped(w, 20000)) << "the natural end unchecks the play button";
    // Two seconds at 48000 frames each.
    EXPECT_EQ(w.playPosition(), 96000) << "the cursor ends at the end";
    EXPECT_EQ(ui->lineEditTime->text(), "00:00:02.00");
    EXPECT_EQ(messages(boxes).size(), 0u)
        << (!messages(boxes).empty()
                ? (messages(boxes)[0].title + " / " + messages(boxes)[0].text).toStdString()
                : "");
    gui::screenshot(&w, "main_window_played");
  }  // the device stops and writes its capture
  const std::string j = check(mDir, "pcm", src, cap, "0.1");
  EXPECT_EQ(field(j, "rate"), 48000.0);
  // Asserted, since the counts below mean something only when the capture lines up with the file
  // at a single place.
  ASSERT_EQ(field(j, "hits"), 1.0) << "the file's samples appear once in the capture";
  // 4800 frames are left out of the comparison, the 0.1 passed to check() times the rate of 48000.
  EXPECT_EQ(field(j, "compared"), double(96000 - 4800));
  EXPECT_EQ(field(j, "mismatches"), 0.0);
  EXPECT_EQ(field(j, "tail_nonzero"), 0.0);
}

TEST_F(MainWindowPlay, ADsd64DsfPlaysAsDopBitExactly) {
  const std::string src = path("src.dsf"), cap = path("capture.dsf");
  tb::dsd::DsfSpec spec;
  spec.rate = 2822400;
  // Two seconds of pseudo-random bits per channel: the pure DSD path passes
  // them untouched, and no stretch of them repeats.
  spec.channels = mwt::randomDsdPair(99, 2822400 / 8 * 2);
  ASSERT_TRUE(tb::writeFile(src, tb::dsd::dsfImage(spec)));
  // A device that lists 176.4 kHz: DoP at 2.8 MHz is offered.
  virt_setConfig(
      "DopDac,ch=2,rates=44100/48000/88200/96000/176400,frames=512,clock=paced,bits=24,"
      "capturefile=" +
          cap + ",capture=400000000",
      true);
  {
    gui::ModalWatcher boxes;
    MainWindow w;
    w.show();
    Ui::MainWindow* ui = w.form();
    ASSERT_EQ(ui->comboBox_asioDev->currentText(), "DopDac");
    // An unknown device asks PCM or DSD (a modal dialog shown without
    // waiting); the answer DSD plays DoP.
    QString pcmText, dsdText;
    // Counts the dialogs, so that the wait below can tell that the question came up and was
    // answered.
    int asked = 0;
    // The handler is in place before the file is opened, because opening is what raises the
    // question. It copies both captions before it clicks, as the click closes the dialog.
    boxes.onDialog([&](QDialog* d) {
      ++asked;
      pcmText = d->findChild<QPushButton*>("pushButtonPCM")->text();
      dsdText = d->findChild<QPushButton*>("pushButtonDSD")->text();
      QTest::mouseClick(d->findChild<QPushButton*>("pushButtonDSD"), Qt::LeftButton);
    });
    open(w, src, boxes);
    EXPECT_EQ(ui->label_orgFreq->text(), "2.8MHz");
    EXPECT_EQ(ui->label_orgBit->text(), "1bit");
    EXPECT_EQ(ui->label_orgFileType->text(), "DSF(DSD)");
    ASSERT_TRUE(gui::waitUntil([&] { return asked == 1; }, 2000));
    // DoP packs 16 DSD bits into each 24-bit frame, so 2822400 bits per second need 2822400 / 16 =
    // 176400 frames per second. That is why the device above lists this rate and 24 bits.
    EXPECT_EQ(pcmText, "176.4kHz(PCM)");
    EXPECT_EQ(dsdText, "2.8MHz(DSD)");
    EXPECT_FALSE(w.selectFsDialog()->isVisible());
    // The answer is remembered under the device's name, as the first entry of the list.
    EXPECT_EQ(w.userDopList()[0].name, "DopDac");
    EXPECT_TRUE(w.userDopList()[0].dopAllowed);
    // For DSD the rate, and with it the lengths compared below, is counted in bits per channel.
    EXPECT_EQ(w.outputRate(), 2822400);
    QTest::mouseClick(ui->playButton, Qt::LeftButton);
    ASSERT_TRUE(waitStopped(w, 30000));
    EXPECT_EQ(messages(boxes).size(), 0u);
  }
  // One device buffer: 512 frames of 16 DSD bits.
  const std::string j = check(mDir, "dsd", src, cap, "0.1", std::to_string(512 * 16));
  EXPECT_EQ(field(j, "rate"), 2822400.0);
  // With more or fewer hits the script prints no lengths and no splice, and the checks after this
  // one would have nothing to read.
  ASSERT_EQ(field(j, "hits"), 1.0);
  EXPECT_EQ(field(j, "length_0"), 2822400.0 * 2) << "the whole file reached the device";
  EXPECT_EQ(field(j, "length_1"), 2822400.0 * 2);
  // Half a second is 1411200 bits, the upper bound for the modulated start. The script looks for
  // the alignment from the middle of the file, one second in, well behind that bound.
  EXPECT_LT(field(j, "splice"), 2822400.0 * 0.5)
      << "from the splice point on the capture equals the file's bits";
}

TEST_F(MainWindowPlay, StopPlayFromInRepeatAndFailures) {
  const std::string src = path("src.wav");
  ASSERT_TRUE(writeSignalWav(src, 44100, 16, 44100 * 6));
  // No capture file here: this test looks at the window's own state only.
  virt_setConfig("Stopper,ch=2,rates=44100/48000,frames=512,clock=paced,io=float", true);
  gui::ModalWatcher boxes;
  MainWindow w;
  w.show();
  Ui::MainWindow* ui = w.form();
  // Play refused without a file.
  QTest::mouseClick(ui->playButton, Qt::LeftButton);
  ASSERT_EQ(messages(boxes).size(), 0u) << "the disabled button does nothing";
  w.tickSources();  // (the real engine drives the tick here)
  open(w, src, boxes);
  QTest::mouseClick(ui->playButton, Qt::LeftButton);
  // More than one second played, so that the later check of a restart has a stop position clearly
  // away from 0.
  ASSERT_TRUE(gui::waitUntil([&] { return w.playPosition() > 44100; }, 10000));
  // Stop in the middle: no box, the counter at the stop position.
  QTest::mouseClick(ui->stopButton, Qt::LeftButton);
  EXPECT_FALSE(ui->playButton->isChecked());
  const long long stopped = w.playPosition();
  EXPECT_GT(stopped, 44100);
  EXPECT_LT(stopped, 44100 * 6);
  // At a tick of 45 ms this covers about six ticks, enough for a moving position to show.
  gui::settle(300);
  EXPECT_EQ(messages(boxes).size(), 0u);
  EXPECT_EQ(w.playPosition(), stopped) << "the tick leaves a stopped position";
  // Play from IN: back to 0 and playing.
  gui::settle(400);  // past the 300 ms guard
  QTest::mouseClick(ui->zeroPlayButton, Qt::LeftButton);
  EXPECT_TRUE(ui->playButton->isChecked());
  // A position above 0 but below the earlier stop can only be met after a restart from the
  // beginning; going on from the stop would start at that value.
  ASSERT_TRUE(
      gui::waitUntil([&] { return w.playPosition() > 0 && w.playPosition() < stopped; }, 5000));
  QTest::mouseClick(ui->stopButton, Qt::LeftButton);
  // Repeat: the natural end restarts from IN with the button checked.
  ui->actionRepeat_Mode->trigger();
  gui::settle(400);
  const QString file2 = QString::fromStdString(path("short.wav"));
  ASSERT_TRUE(writeSignalWav(file2.toStdString(), 44100, 16, 44100 / 2));
  open(w, file2.toStdString(), boxes);
  QTest::mouseClick(ui->playButton, Qt::LeftButton);
  bool sawRestart = false;
  // Starting from 0 keeps the first poll from counting as a restart.
  long long last = 0;
  gui::waitUntil(
      [&] {
        const long long p = w.playPosition();
        // A restart is a drop of more than 4410 frames, 0.1 s, between two polls. With the
        // half-second file, going from 21000 to 500 counts because 4910 is below 21000, while a
        // small step back does not.
        if (p + 4410 < last) sawRestart = true;
        last = p;
        return sawRestart;
      },
      8000);
  EXPECT_TRUE(sawRestart) << "repeat restarts from IN";
  EXPECT_TRUE(ui->playButton->isChecked());
  // The same action a second time switches repeat off again, so the stop and the failure below run
  // in the normal mode.
  ui->actionRepeat_Mode->trigger();
  QTest::mouseClick(ui->stopButton, Qt::LeftButton);
  EXPECT_FALSE(ui->playButton->isChecked());
  EXPECT_EQ(messages(boxes).size(), 0u);

  // The file vanishes: its message, nothing queued.
  QFile::remove(file2);
  gui::settle(400);
  QTest::mouseClick(ui->zeroPlayButton, Qt::LeftButton);
  // Counted right after the click with no wait in between, so the message has to come up while the
  // click is handled.
  ASSERT_EQ(messages(boxes).size(), 1u);
  EXPECT_EQ(messages(boxes)[0].title, "Cannot Open");
  EXPECT_FALSE(ui->playButton->isChecked());
  EXPECT_EQ(w.transportState(), 7);
}

TEST_F(MainWindowPlay, ArrowKeysSkipBetweenMarks) {
  const std::string p = path("marks.wav");
  // Four seconds of silence at 4 bytes a frame, two channels of 16 bits. The marks lie at 1 s
  // (48000) and 2.5 s (120000).
  std::vector<uint8_t> data(4 * 48000 * 4);
  ASSERT_TRUE(tb::riffFile({{"fmt ", tb::fmtPayload(2, 16, 48000)},
                            {"data", data},
                            {"cue ", tb::cuePayload({{1, 48000}, {2, 120000}})},
                            {"LIST", tb::adtlPayload({{1, "One"}, {2, "Two"}})}})
                  .writeFile(p));
  virt_setConfig("Marks,ch=2,rates=44100/48000,frames=512,clock=paced", true);
  gui::ModalWatcher boxes;
  MainWindow w;
  w.show();
  Ui::MainWindow* ui = w.form();
  open(w, p, boxes);
  ASSERT_EQ(w.form()->widgetTrack1->mMarkCount, 2);
  // Right: the next mark after the cursor, and play from it.
  QTest::keyClick(&w, Qt::Key_Right);
  EXPECT_TRUE(ui->playButton->isChecked());
  ASSERT_TRUE(gui::waitUntil([&] { return w.playPosition() > 48000; }, 5000));
  // Still before the second mark, so the key went to the nearest one ahead and not to the last.
  EXPECT_LT(w.playPosition(), 120000);
  // Left less than a second after the only earlier mark: no mark, stopped.
  QTest::keyClick(&w, Qt::Key_Left);
  EXPECT_FALSE(ui->playButton->isChecked());
  EXPECT_EQ(w.transportState(), 7);
  // Right again: the second mark.
  QTest::keyClick(&w, Qt::Key_Right);
  ASSERT_TRUE(gui::waitUntil([&] { return w.playPosition() > 120000; }, 5000));
  // Space stops, Space plays on.
  QTest::keyClick(&w, Qt::Key_Space);
  EXPECT_FALSE(ui->playButton->isChecked());
  // Taken while stopped, so that the wait below shows that play moves beyond this point.
  const long long stopped = w.playPosition();
  QTest::keyClick(&w, Qt::Key_Space);
  EXPECT_TRUE(ui->playButton->isChecked());
  ASSERT_TRUE(gui::waitUntil([&] { return w.playPosition() > stopped; }, 5000));
  QTest::mouseClick(ui->stopButton, Qt::LeftButton);
  EXPECT_EQ(messages(boxes).size(), 0u);
}

TEST_F(MainWindowPlay, RefusedOpensKeepThePreviousFileAndTag) {
  const std::string good = path("good.wav"), bad = path("bad.wav"), text = path("notes.txt");
  ASSERT_TRUE(writeSignalWav(good, 96000, 24, 9600));
  {
    // The RIFF and WAVE words are there but no format or data chunk follows, so the name and the
    // first bytes look right and the content has to be refused.
    std::ofstream(bad) << "RIFF....WAVEjunk";
    std::ofstream(text) << "hello";
  }
  virt_setConfig("Solo,ch=2,rates=44100/48000/96000,clock=paced", true);
  gui::ModalWatcher boxes;
  MainWindow w;
  Ui::MainWindow* ui = w.form();
  open(w, good, boxes);
  ASSERT_EQ(ui->label_orgFreq->text(), "96kHz");
  // Taken after the good file is open; its own overview is thereby left out of the comparison
  // below.
  const int requests = w.overviewRequests();
  open(w, bad, boxes);
  ASSERT_EQ(messages(boxes).size(), 1u);
  EXPECT_EQ(messages(boxes)[0].title, "Cannot Open");
  EXPECT_EQ(messages(boxes)[0].text, "bad.wav\nUnsupported audio file.");
  EXPECT_EQ(w.trackPath(), QString::fromStdString(good));
  EXPECT_EQ(w.fileInfo().fs, 96000u);
  EXPECT_EQ(ui->label_orgFreq->text(), "96kHz");
  EXPECT_EQ(w.overviewRequests(), requests) << "no overview for a refused file";
  open(w, text, boxes);
  // The second refusal adds its box to the same watcher, which makes two in all.
  EXPECT_EQ(messages(boxes).size(), 2u);
  EXPECT_EQ(w.trackPath(), QString::fromStdString(good));
}

}  // namespace
