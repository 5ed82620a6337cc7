// ctest-labels: no_tsan
// The main window's 45 ms tick driven through its seam (scripted positions,
// peaks, frame sizes and watchdog) without real time, the playback result
// messages, and the overview road.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/conversionGate.h"
#include "app/mainwindow.h"
#include "app/transportLogic.h"
#include "audio/libLocator.h"
#include "platform/virtualBackend.h"
#include "tests/support/gui/guiHarness.h"
#include "tests/support/gui/mainWindowFixture.h"
#include "tests/support/testEnv.h"
#include "tests/support/wavFixture.h"
#include "ui_mainwindow.h"

namespace {

// A square wave, the same on both channels, that changes sign every 50 frames and starts on the
// negative side; at 44100 Hz that is 441 Hz. Amplitude 0.5 gives samples of 16384 in size, 0.5 *
// 32767 = 16383.5 rounded to even, and amplitude 0 gives silence. Each stretch of 100 frames
// contains both extremes, which the overview test below relies on.
bool writeWav(const std::string& path, uint32_t rate, size_t frames, double amplitude) {
  std::vector<uint8_t> data;
  for (size_t i = 0; i < frames; ++i) {
    const int16_t v = int16_t(std::lrint(amplitude * 32767 * ((i / 50) % 2 ? 1 : -1)));
    for (int c = 0; c < 2; ++c) {
      data.push_back(uint8_t(v));
      data.push_back(uint8_t(uint16_t(v) >> 8));
    }
  }
  return tb::riffFile({{"fmt ", tb::fmtPayload(2, 16, rate)}, {"data", data}}).writeFile(path);
}

class MainWindowTick : public mwt::MainWindowFixture {
 protected:
  MainWindowTick() : mwt::MainWindowFixture("tick") {}
  void SetUp() override {
    mwt::MainWindowFixture::SetUp();
    // The manual clock keeps the device from running by itself; a test that needs real play sets a
    // paced device over this one.
    virt_setConfig("Manual,ch=2,rates=44100/48000/96000,frames=512,clock=manual", true);
  }
  void TearDown() override {
    mwt::MainWindowFixture::TearDown();
    // The last test points the library path at a missing file. The override outlives the window,
    // so the usual path is put back after each test.
    tonmorphLib_setOverride(QStringLiteral(TONMORPH_LIB));
  }
  // Goes straight to openFile, without the button and the file dialog.
  void open(MainWindow& w, const std::string& file) {
    w.openFile(QString::fromStdString(file), kFileOpenNew);
  }
  // Takes the tick off its timer: the test calls it.
  void manualTick(MainWindow& w) {
    // The tick is recognised by its interval alone. If the 45 ms in the window change, this has to
    // change too, or the timer runs on and adds ticks that the tests do not count.
    for (QTimer* t : w.findChildren<QTimer*>())
      if (t->interval() == 45) t->stop();
  }
  std::string mDir;
};

TEST_F(MainWindowTick, DelayedDisplayEndOfRegionAndRingShrink) {
  const std::string f = path("a.wav");
  ASSERT_TRUE(writeWav(f, 44100, 44100 * 4, 0.5));
  MainWindow w;
  Ui::MainWindow* ui = w.form();
  open(w, f);
  manualTick(w);
  ASSERT_EQ(w.fileInfo().totalSamples, 44100u * 4);
  // Scripted engine: playing, a growing position, a frame size of 8192
  // frames at 44.1 kHz (the display runs 5 ticks late).
  unsigned long long pos = 0;
  // Both values are captured by reference in the functions below, so an assignment in the test is
  // what the next tick sees.
  int frames = 8192;
  tTickSources& s = w.tickSources();
  s.frameSize = [&] { return frames; };
  s.playStatus = [] { return 0; };
  s.playingSample = [&] { return pos; };
  s.peaks = [] { return double2{0.25, 0.5}; };
  s.watchdogExpired = [](int) { return false; };
  // 8192 frames last 186 ms at 44.1 kHz, a little over four ticks of 45 ms, so the fifth tick is
  // the first one by which the block has been played.
  ASSERT_EQ(transport_delayDepth(8192, 44100), 5);
  std::vector<QString> shown;
  for (int i = 0; i < 12; ++i) {
    // 0.1 s more on each tick. Tick 11 shows what tick 6 stored, 4410 * 7 = 30870 frames or 0.70
    // s.
    pos = 4410ULL * (i + 1);
    w.takeSeveralHundredMili();
    shown.push_back(ui->lineEditTime->text());
  }
  // The text shown at tick i is the position stored 5 ticks earlier.
  EXPECT_EQ(shown[5], "00:00:00.10");
  EXPECT_EQ(shown[11], "00:00:00.70");
  EXPECT_EQ(w.playPosition(), 4410LL * 12) << "the play position itself is not delayed";
  EXPECT_EQ(w.monitorFrameSize(), 8192) << "monitor blocks follow the frame size";

  // The ring shrinks from 7 to 1 between two ticks: the index stays inside.
  frames = 16384;
  for (int i = 0; i < 3; ++i) w.takeSeveralHundredMili();
  frames = 512;
  for (int i = 0; i < 3; ++i) {
    pos += 4410;
    w.takeSeveralHundredMili();
    // With one entry left, 0 is the only valid index; one kept from the longer ring would point
    // outside.
    EXPECT_LT(w.latencyRing().textIndex(), 1);
  }

  // Past OUT: stopped at OUT, the counter at OUT on every ring entry.
  pos = 44100ULL * 4 + 100;
  w.takeSeveralHundredMili();
  EXPECT_EQ(w.playPosition(), 44100LL * 4);
  EXPECT_EQ(ui->lineEditTime->text(), "00:00:04.00");
  EXPECT_FALSE(ui->playButton->isChecked());
  EXPECT_EQ(w.transportState(), 7);

  // Nothing open in a second window: the tick divides by no zero total
  // (the sanitizer builds catch one).
  MainWindow empty;
  manualTick(empty);
  // The copied functions still refer to pos and frames of this test, so both must outlive the
  // ticks of the second window. Its tick reads 176500 frames, which is 4.002 s and shown as 4.00.
  empty.tickSources() = s;
  for (int i = 0; i < 5; ++i) empty.takeSeveralHundredMili();
  EXPECT_TRUE(empty.trackPath().isEmpty());
  EXPECT_EQ(empty.form()->lineEditTime->text(), "00:00:04.00");
}

TEST_F(MainWindowTick, TenThousandTicks) {
  const std::string f = path("a.wav");
  ASSERT_TRUE(writeWav(f, 44100, 44100 * 4, 0.5));
  MainWindow w;
  open(w, f);
  manualTick(w);
  // The overview is finished first, so that its work does not fall into the measured ticks.
  gui::waitUntil([&] { return w.overviewReady(); }, 5000);
  unsigned long long pos = 0;
  tTickSources& s = w.tickSources();
  s.frameSize = [] { return 512; };
  s.playStatus = [] { return 0; };
  s.playingSample = [&] { return pos; };
  s.peaks = [] { return double2{0.1, 0.2}; };
  s.watchdogExpired = [](int) { return false; };
  std::vector<double> us;
  us.reserve(10000);
  for (int i = 0; i < 10000; ++i) {
    // The position runs from 0 to 2999 * 50 = 149950 and then starts over. It stays below the
    // 176400 frames of the file, so no tick takes the road that stops at OUT.
    pos = (unsigned long long)(i % 3000) * 50;
    const auto t0 = std::chrono::steady_clock::now();
    w.takeSeveralHundredMili();
    us.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  // nth_element sorts only as far as needed to put the middle value at index 5000. The time is
  // printed and recorded but not checked, as it depends on the machine.
  std::nth_element(us.begin(), us.begin() + 5000, us.end());
  std::printf("  tick median %.1f us (GL repaint deferred to the event loop)\n", us[5000]);
  RecordProperty("tick_median_us", std::to_string(us[5000]));
  EXPECT_EQ(w.monitorFrameSize(), 512);
}

TEST_F(MainWindowTick, PlayFromInIgnoresASecondClickWithin300ms) {
  virt_setConfig("Paced,ch=2,rates=44100/48000,frames=512,clock=paced", true);
  const std::string f = path("a.wav");
  ASSERT_TRUE(writeWav(f, 44100, 44100 * 2, 0.5));
  MainWindow w;
  open(w, f);
  manualTick(w);
  tTickSources& s = w.tickSources();
  s.frameSize = [] { return 512; };
  // The scripted engine reports that nothing is playing, unlike the 0 in the tests above.
  s.playStatus = [] { return -1; };
  s.watchdogExpired = [](int) { return false; };
  // 450 ms worth of ticks lie behind the window before the first click, more than the guard lasts.
  for (int i = 0; i < 10; ++i) w.takeSeveralHundredMili();
  const unsigned before = w.playsQueued();
  w.on_zeroPlayButton_clicked();
  EXPECT_EQ(w.playsQueued(), before + 1);
  // The guard is counted in ticks, not in real time: 6 * 45 = 270 ms is still inside the 300 ms,
  // and the seventh tick makes it 315.
  for (int i = 0; i < 6; ++i) w.takeSeveralHundredMili();
  w.on_zeroPlayButton_clicked();
  EXPECT_EQ(w.playsQueued(), before + 1) << "6 ticks later the click is ignored";
  w.takeSeveralHundredMili();
  w.on_zeroPlayButton_clicked();
  EXPECT_EQ(w.playsQueued(), before + 2) << "7 ticks later it plays from IN again";
  w.on_stopButton_clicked();
}

TEST_F(MainWindowTick, OfflineDeviceIsRetriedEvery67Ticks) {
  MainWindow w;
  Ui::MainWindow* ui = w.form();
  manualTick(w);
  ASSERT_EQ(ui->comboBox_asioDev->currentIndex(), 1);
  w.tickSources().watchdogExpired = [](int) { return false; };
  // The device is selected but its rate list went offline.
  ui->comboBox_asioFreq->clear();
  ui->comboBox_asioFreq->addItem("(offline)");
  // The retry comes after 67 * 45 ms, about three seconds. The ticks count from the start of the
  // window, so none may be made before this loop.
  for (int i = 0; i < 66; ++i) w.takeSeveralHundredMili();
  EXPECT_EQ(ui->comboBox_asioFreq->currentText(), "(offline)");
  w.takeSeveralHundredMili();
  EXPECT_EQ(ui->comboBox_asioFreq->currentText(), "AUTO") << "the 67th tick boots the device again";
}

TEST_F(MainWindowTick, EveryPlaybackResultHasItsMessage) {
  MainWindow w;
  manualTick(w);
  struct Case {
    int code;
    const char* message;
  };
  // The texts are compared letter by letter, so a new wording in the program has to be entered
  // here as well. Several codes share one message, and -999 stands for a code without a message of
  // its own, which still has to bring up a box.
  const Case cases[] = {{-1, "Open file failed."},       {-2, "File not opened."},
                        {-3, "Export failed."},          {-26, "Export failed."},
                        {-4, "Insufficient memory."},    {-122, "Insufficient memory."},
                        {-7, "Unsupported audio file."}, {-35, "Unsupported audio file."},
                        {-10, "Create file failid."},    {-13, "Read file failed."},
                        {-16, "Convert format failed."}, {-32, "Convert format failed."},
                        {-28, "Write file failed."},     {-6, "Unexpected failure."},
                        {-31, "Unexpected failure."},    {-999, "Unexpected failure."}};
  for (const Case& c : cases) {
    // A new watcher for each code keeps the count at one box per case.
    gui::ModalWatcher boxes;
    w.allTransactionsDone(c.code);
    ASSERT_EQ(boxes.count(), 1) << c.code;
    EXPECT_EQ(boxes[0].title, "Playback Failed");
    EXPECT_EQ(boxes[0].text,
              QString::fromUtf8(c.message) + "\n[Code = " + QString::number(c.code) + "]");
    EXPECT_EQ(w.transportState(), 7);
  }
  // These results must end without a box, the positive 5 and three negative codes among them; a
  // plain test for below zero would therefore not do.
  for (int quiet : {0, 5, -30, -254, -255}) {
    gui::ModalWatcher boxes;
    w.allTransactionsDone(quiet);
    EXPECT_EQ(boxes.count(), 0) << quiet;
  }
}

// numpy: the coarsest level as the extremes of equal buckets of the
// samples, the zero line included (PCM drawn at 0.8 of full scale).
const char* const kBucketPy = R"PY(
import sys, numpy as np
wav, dump, points = sys.argv[1], sys.argv[2], int(sys.argv[3])
b = open(wav, 'rb').read()
x = np.frombuffer(b[44:], dtype='<i2').astype(np.float64).reshape(-1, 2) / 32768.0 * 0.8
edges = (np.arange(points + 1) * len(x)) // points
mx = np.maximum(0, np.array([x[edges[i]:edges[i + 1]].max(axis=0) for i in range(points)]))
mn = np.minimum(0, np.array([x[edges[i]:edges[i + 1]].min(axis=0) for i in range(points)]))
d = np.fromfile(dump, dtype='<f8').reshape(2, points, 2)
print(max(np.abs(d[0] - mx).max(), np.abs(d[1] - mn).max()))
)PY";

TEST_F(MainWindowTick, ASinesOverviewMatchesABucketReduction) {
  const std::string f = path("sine.wav");
  // 40 seconds, 1764000 frames, so each bucket of the coarsest level covers many samples.
  const size_t frames = 44100 * 40;
  std::vector<uint8_t> data;
  data.reserve(frames * 4);
  for (size_t i = 0; i < frames; ++i) {
    const double t = double(i) / 44100.0;
    // Left and right differ in frequency, level and phase, so swapped channels would show. Drawn
    // at 0.8 the left sine has a peak of 0.4 and changes by at most 0.4 * 2 * pi / 44100 =
    // 0.000057 per sample; a bucket edge ten samples off stays below 0.0006.
    const int16_t l = int16_t(std::lrint(0.5 * 32767 * std::sin(2 * M_PI * 1.0 * t)));
    const int16_t r = int16_t(std::lrint(0.25 * 32767 * std::sin(2 * M_PI * 0.5 * t + 1.0)));
    for (int16_t v : {l, r}) {
      data.push_back(uint8_t(v));
      data.push_back(uint8_t(uint16_t(v) >> 8));
    }
  }
  // The script skips 44 bytes: 12 of RIFF header, 24 of format chunk and 8 of data header. Another
  // chunk before the data would shift its samples.
  ASSERT_TRUE(tb::riffFile({{"fmt ", tb::fmtPayload(2, 16, 44100)}, {"data", data}}).writeFile(f));
  MainWindow w;
  open(w, f);
  ASSERT_TRUE(gui::waitUntil([&] { return w.overviewReady(); }, 30000));
  const long long points = w.levelPoints(0);
  const std::string dump = path("level0.raw");
  {
    QFile out(QString::fromStdString(dump));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // A point is two doubles, left and right, hence 16 bytes. All maxima come first and then all
    // minima, the order in which the script reshapes the dump. The block closes the file before
    // Python reads it.
    out.write(reinterpret_cast<const char*>(w.overviewBuffer(0, 0, true)), points * 16);
    out.write(reinterpret_cast<const char*>(w.overviewBuffer(0, 0, false)), points * 16);
  }
  const std::string py = path("bucket.py");
  {
    QFile script(QString::fromStdString(py));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(kBucketPy);
  }
  std::string out;
  ASSERT_EQ(tb::run(std::string(tb::python()) + " " + py + " " + f + " " + dump + " " +
                        std::to_string(points),
                    &out),
            0)
      << out;
  std::printf("  largest difference to the bucket reduction: %s", out.c_str());
  // A bucket boundary a few samples off moves a 1 Hz sine by far less than this.
  EXPECT_LT(std::atof(out.c_str()), 1e-3);
}

TEST_F(MainWindowTick, OverviewOfTheLastOpenedFileAndBoundedRetries) {
  // A: a long quiet file whose overview takes a while; B: short and loud.
  const std::string a = path("a.wav"), b = path("b.wav");
  ASSERT_TRUE(writeWav(a, 96000, 96000 * 60, 0.0));
  ASSERT_TRUE(writeWav(b, 44100, 44100, 0.9));
  MainWindow w;
  open(w, a);
  // Opened without waiting for A, so that A's overview may still be in the making when B asks for
  // its own.
  open(w, b);
  ASSERT_TRUE(gui::waitUntil([&] { return w.overviewReady(); }, 20000));
  gui::settle(300);  // a late result of A would arrive now
  EXPECT_EQ(w.trackPath(), QString::fromStdString(b));
  // Fetched only after the overview is ready and after the pause, so that a late result of A would
  // be seen in them.
  const double2* max0 = w.overviewBuffer(0, 0, true);
  const double2* min0 = w.overviewBuffer(0, 0, false);
  const long long points = w.levelPoints(0);
  // B's samples are 0.9 of full scale and A's are zero, so 0.5 separates the two files clearly.
  int loud = 0;
  for (long long i = 0; i < points; ++i)
    if (max0[i].left > 0.5 || min0[i].left < -0.5) ++loud;
  EXPECT_GT(loud, points * 9 / 10) << "slot 0 shows B's overview, not A's";

  // A file that cannot be read any more: its overview fails and is asked
  // again at most twice, while the GUI keeps ticking.
  const std::string c = path("c.wav");
  ASSERT_TRUE(writeWav(c, 44100, 44100 * 2, 0.5));
  open(w, c);
  // Taken after the file is open, so what is added from here on comes from the redraw below: one
  // request and two retries make 3.
  const int requests = w.overviewRequests();
  ASSERT_TRUE(gui::waitUntil([&] { return w.overviewReady(); }, 10000));
  // Removed only once the first overview is complete; the redraw that follows is then the one that
  // meets the missing file.
  QFile::remove(QString::fromStdString(c));
  w.drawWaveFormSelectedColumn(0);
  // The timer is left running in this test. Twenty more ticks take about 0.9 s, which fits into
  // the 3 s of the wait below; its result is not used, as the last line checks the same count.
  const int ticks = w.tickCount();
  ASSERT_TRUE(gui::waitUntil([&] { return !w.overviewPreparing(); }, 10000));
  gui::waitUntil([&] { return w.tickCount() > ticks + 20; }, 3000);
  EXPECT_EQ(w.overviewRequests(), requests + 3) << "one request and two retries";
  EXPECT_GT(w.tickCount(), ticks + 20);
}

TEST_F(MainWindowTick, PlaybackWaitsForNoOtherConversion) {
  const std::string f = path("a.wav");
  ASSERT_TRUE(writeWav(f, 44100, 4410, 0.5));
  MainWindow w;
  open(w, f);
  manualTick(w);
  // The gate is taken in the name of the export, without one running, so the refusal does not
  // depend on timing.
  ASSERT_TRUE(sculpt::conversionGate::acquire(sculpt::tConversionUser::kExport, 0));
  {
    gui::ModalWatcher boxes;
    // A click would check the button before play starts. playStart is called directly here, so the
    // button is checked by hand to show that the refusal unchecks it.
    w.form()->playButton->setChecked(true);
    EXPECT_FALSE(w.playStart());
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes[0].text,
              "Another conversion is still running.\nPlease try again when it has finished.");
    EXPECT_FALSE(w.form()->playButton->isChecked());
    EXPECT_EQ(w.playsQueued(), 0u) << "nothing queued beside the export";
  }
  // The gate belongs to no window, so it has to be given back here or later conversions in the
  // same process would be refused.
  sculpt::conversionGate::release(sculpt::tConversionUser::kExport);
}

TEST_F(MainWindowTick, WithoutTheLibraryOpenSaysCannotOpen) {
  // Set before the window exists, so that nothing in it can find the library first; TearDown puts
  // the usual path back.
  tonmorphLib_setOverride(QDir(QString::fromStdString(mDir)).filePath("missing/libtonmorph.so.1"));
  const std::string f = path("a.wav");
  ASSERT_TRUE(writeWav(f, 44100, 4410, 0.5));
  MainWindow w;
  gui::ModalWatcher boxes;
  open(w, f);
  ASSERT_EQ(boxes.count(), 1);
  EXPECT_EQ(boxes[0].title, "Cannot Open");
  // The wave file itself is sound, so the refusal comes from the library alone, and no path may be
  // left behind that would make the window look as if a file were open.
  EXPECT_TRUE(w.trackPath().isEmpty());
  EXPECT_FALSE(w.form()->playButton->isEnabled());
}

}  // namespace
