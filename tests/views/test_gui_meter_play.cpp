// ctest-labels: no_tsan
// (ThreadSanitizer: Qt's X11 and D-Bus threads lock with futexes it cannot see.)
// The meters driven end to end: a WAV file with a 0.5 FS sine on the left and
// a 0.3 FS sine on the right plays through the real library, the producer
// and the render on a paced virtual device; a 45 ms tick on the GUI thread
// feeds getPeakHoldAudio() to the main meter and to the mixer's strip meter,
// as the main window does. The meters must stand at the rows and positions
// of those levels, and the drawn bars must show it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "audio/audioEngine.h"
#include "audio/audioThread.h"
#include "audio/coreAudioWrap.h"
#include "audio/libLocator.h"
#include "audio/renderState.h"
#include "engine/gainEnvelope.h"
#include "platform/virtualBackend.h"
#include "tests/support/mainMeterForm.h"
#include "tests/support/producerPlayback.h"
#include "tests/support/testEnv.h"
#include "tests/support/viewTestUtil.h"
#include "tests/support/wavFixture.h"
#include "views/chStripMeter.h"
#include "views/chstrip.h"
#include "views/mixer.h"

namespace {

constexpr unsigned kRate = 44100;
constexpr double kLeftAmp = 0.5, kRightAmp = 0.3;

// 24-bit stereo sine file, 1 kHz, the two channels at their own amplitudes.
bool writeSineWav(const std::string& path, double seconds) {
  const size_t frames = size_t(kRate * seconds);
  const double max = double((1 << 23) - 1);
  std::vector<uint8_t> data;
  data.reserve(frames * 6);
  for (size_t i = 0; i < frames; ++i) {
    const double s = std::sin(2 * M_PI * 1000.0 * double(i) / kRate);
    for (double a : {kLeftAmp, kRightAmp}) {
      const uint32_t v = uint32_t(int32_t(std::lrint(a * max * s)));
      for (int b = 0; b < 3; ++b) data.push_back(uint8_t(v >> (8 * b)));
    }
  }
  return tb::riffFile({{"fmt ", tb::fmtPayload(2, 24, kRate)}, {"data", data}}).writeFile(path);
}

// What one tick left in a meter.
struct reading {
  double ms;   // since the start gate opened
  int top[2];  // highest lit segment row (0..22), -1 none
  double fraction[2];
  double mark[2];
  bool over[2];
};

reading read(const meterState& m, double ms) {
  reading r{ms,
            {-1, -1},
            {m.mFraction[0], m.mFraction[1]},
            {m.mPeakMarkPos[0], m.mPeakMarkPos[1]},
            {m.mOver[0], m.mOver[1]}};
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < m.rows() - 1; ++i)
      if (m.mSegmentLit[i][c]) r.top[c] = i;
  return r;
}

// Where the meter stands for a steady peak of `amp` of full scale: the top
// lit row, the fill of the next segment, and the mark at the fill's end
// (positions `P` in the meter's units).
struct expected {
  int top;
  double fraction;
  double mark;
};
expected expect(const meterState& m, double amp, const double* P) {
  const double level = 20 * std::log10(amp * 2147483647.0);
  const double* t = m.thresholds(0);
  int top = -1;
  while (top + 1 < m.rows() - 1 && t[top + 1] <= level) ++top;
  const int i = top + 1;
  const double f = (level - t[top]) / (t[i] - t[top]);
  return {top, f, P[i] + (P[i + 1] - P[i]) * f};
}

bool isColour(const QColor& c, int r, int g, int b) {
  return std::abs(c.red() - r) <= 3 && std::abs(c.green() - g) <= 3 && std::abs(c.blue() - b) <= 3;
}
bool isDark(const QColor& c) { return c.red() < 10 && c.green() < 10 && c.blue() < 10; }

}  // namespace

class MeterPlay : public tb::ScratchDir {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(pbt::startProducer(producer, &sResult, &sDone)); }
  static void TearDownTestSuite() { pbt::stopProducer(producer); }

  static audioThread* producer;
  static std::atomic<int> sResult;
  static std::atomic<bool> sDone;
};
audioThread* MeterPlay::producer = nullptr;
std::atomic<int> MeterPlay::sResult{1};
std::atomic<bool> MeterPlay::sDone{false};

TEST_F(MeterPlay, SinePlayedOnAVirtualDeviceLightsTheMetersAtItsLevel) {
  const std::string src = path("sine.wav");
  ASSERT_TRUE(writeSineWav(src, 4.0));

  // The main window's part: its meter, its mix record handed to the render
  // and to the mixer, whose strip 0 meters track 0.
  QWidget window;
  window.setObjectName("mainWindowBack");
  window.setStyleSheet(
      "QWidget#mainWindowBack { background-image: url(:/resources/bg_QUOR/QUOR_main_back.png); }");
  window.resize(800, 130);
  mainMeterForm form(&window, QPoint(262, 70));
  meterGraphic* meter = form.meter;
  meter->setOverHoldTime(2000);
  tMixParam rec;
  for (tMixTrackParam& t : rec.track) t = tMixTrackParam{0, 0, 0, 0, 0, 0, 0};
  rec.trackCount = 1;
  rec.track[0] = tMixTrackParam{1.0, 0, 0, 1.0, 0.0, 0.0, 2};
  gAudioThread_setMixParam(&rec);
  mixer mix;
  mix.mMixParam = &rec;
  chStripMeter* strip = mix.mStrips[0]->mMeter;
  window.show();
  mix.show();
  ASSERT_TRUE(viewtest::waitExposed(&window));
  ASSERT_TRUE(viewtest::waitExposed(&mix));

  // The device and the file, as the main window opens and plays it.
  CCoreAudioIOThread::setNameLists(coreAudio_defaultNameLists());
  virt_setConfig("METER,ch=2,rates=44100/48000/96000,frames=512,clock=paced,io=float");
  std::unique_ptr<CCoreAudioIOThread> dev(new CCoreAudioIOThread);
  dev->getDevNames();
  const int id = pbt::deviceId(*dev, QStringLiteral("METER"));
  ASSERT_GE(id, 0);
  dev->selectDevice(id);
  dev->setSamplingFreq(id, kRate);
  initDsdParameters(int(kRate));
  setMasterVolDsp(0.0);
  setWDT(20000);

  tAudioFileInfo fi;
  tTonmorphParam p;
  tDspVolItem vol[kDspVolItems];
  ASSERT_TRUE(pbt::wholeFileRequest(src, path("play.wav"), kRate, &p, &fi, vol));
  tTimeInfo ti;
  sDone.store(false);
  sResult.store(1);
  producer->setParam(kCmdPlay, &p, &fi, &ti, vol, 0, nullptr);
  CCoreAudioIOThread::setup(id);
  producer->addTransaction(new ClassTonmorph(2));

  // The 45 ms tick while the file plays: the held peak to the main meter
  // (which repaints its bars and lamps itself), then to the strip meters of
  // the tracks in use, which are repainted after all of them are fed.
  std::vector<reading> mainReadings, stripReadings;
  QImage barShot[2], stripShot;
  QElapsedTimer gate;
  QElapsedTimer limit;
  limit.start();
  const double shotAt = 2000;
  while (!sDone.load() && limit.elapsed() < 60000) {
    if (eng::playBufOk.load() && !gate.isValid()) gate.start();
    const double2 peak = getPeakHoldAudio();
    meter->setMeterData(peak, 0, 45);
    const unsigned tracks = __atomic_load_n(&rec.trackCount, __ATOMIC_ACQUIRE);
    for (unsigned t = 0; t < tracks; ++t) mix.mStrips[t]->mMeter->setMeterData(peak, 0, 45);
    for (unsigned t = 0; t < tracks; ++t) mix.mStrips[t]->mMeter->repaintNow();
    if (gate.isValid()) {
      const double ms = double(gate.elapsed());
      mainReadings.push_back(read(*meter, ms));
      stripReadings.push_back(read(*strip, ms));
      if (barShot[0].isNull() && ms >= shotAt) {
        barShot[0] = form.bar[0]->grabFramebuffer();
        barShot[1] = form.bar[1]->grabFramebuffer();
        stripShot = strip->grabFramebuffer();
        const QString d = QString(BINARY_DIR) + "/screenshots";
        QDir().mkpath(d);
        window.grab(QRect(240, 55, 530, 70)).save(d + "/meter_playing.png");
        mix.grab(QRect(0, 220, 90, 200)).save(d + "/strip_playing.png");
      }
      if (ms > 3000) producer->stop();
    }
    const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(45);
    while (std::chrono::steady_clock::now() < next) {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  EXPECT_TRUE(sDone.load());
  producer->waitIdle(5000);
  dev->AudioStopReq();
  CCoreAudioIOThread::Term(0);
  gAudioThread_setMixParam(nullptr);
  // The strip took its update period from the mixer.
  EXPECT_EQ(strip->mUpdatePeriod, 45);

  // The main meter in steady play (well after the fade-in, before the stop).
  const expected mainL = expect(*meter, kLeftAmp, form.bar[0]->mPosition);
  const expected mainR = expect(*meter, kRightAmp, form.bar[0]->mPosition);
  EXPECT_EQ(mainL.top, 14);  // -6.02 dB: rows to -8 dB, segment 15 (to -6 dB) almost full
  EXPECT_EQ(mainR.top, 11);  // -10.46 dB: rows to -12 dB, segment 12 (to -10 dB) three quarters
  int steady = 0;
  for (const reading& r : mainReadings) {
    if (r.ms < 1000 || r.ms > 2800) continue;
    ++steady;
    EXPECT_EQ(r.top[0], mainL.top) << r.ms;
    EXPECT_EQ(r.top[1], mainR.top) << r.ms;
    EXPECT_NEAR(r.fraction[0], mainL.fraction, 0.02) << r.ms;
    EXPECT_NEAR(r.fraction[1], mainR.fraction, 0.02) << r.ms;
    EXPECT_NEAR(r.mark[0], mainL.mark, 0.5) << r.ms;  // pixels of the 423-pixel bar
    EXPECT_NEAR(r.mark[1], mainR.mark, 0.5) << r.ms;
    EXPECT_FALSE(r.over[0] || r.over[1]) << r.ms;
  }
  EXPECT_GT(steady, 15) << "ticks in steady play";

  // The strip meter of track 0: its 6 rows, positions in fractions of its height.
  const expected stripL = expect(*strip, kLeftAmp, strip->table().position);
  const expected stripR = expect(*strip, kRightAmp, strip->table().position);
  EXPECT_EQ(stripL.top, 1);
  EXPECT_EQ(stripR.top, 1);
  for (const reading& r : stripReadings) {
    if (r.ms < 1000 || r.ms > 2800) continue;
    EXPECT_EQ(r.top[0], stripL.top) << r.ms;
    EXPECT_EQ(r.top[1], stripR.top) << r.ms;
    EXPECT_NEAR(r.fraction[0], stripL.fraction, 0.01) << r.ms;
    EXPECT_NEAR(r.fraction[1], stripR.fraction, 0.01) << r.ms;
    EXPECT_NEAR(r.mark[0], stripL.mark, 0.005) << r.ms;
    EXPECT_FALSE(r.over[0] || r.over[1]) << r.ms;
  }

  // What was drawn at the 2 s tick: yellow up to each bar's end, dark after.
  ASSERT_FALSE(barShot[0].isNull());
  const int endL = int(mainL.mark), endR = int(mainR.mark);
  EXPECT_TRUE(isColour(barShot[0].pixelColor(5, 3), 0, 210, 30));
  EXPECT_TRUE(isColour(barShot[0].pixelColor(endL - 3, 3), 255, 245, 85));
  EXPECT_TRUE(isDark(barShot[0].pixelColor(endL + 4, 3)));
  EXPECT_TRUE(isColour(barShot[1].pixelColor(endR - 3, 3), 255, 245, 85));
  EXPECT_TRUE(isDark(barShot[1].pixelColor(endR + 4, 3)));
  EXPECT_TRUE(isDark(barShot[1].pixelColor(endL - 3, 3)));
  // The strip: left channel in the right half, right channel in the left.
  const int h = stripShot.height();
  auto yOf = [h](double frac) { return int((1.0 - frac) * h); };
  EXPECT_TRUE(isColour(stripShot.pixelColor(8, yOf(stripL.mark - 0.02)), 255, 245, 85));
  EXPECT_TRUE(isDark(stripShot.pixelColor(8, yOf(stripL.mark + 0.02))));
  EXPECT_TRUE(isColour(stripShot.pixelColor(1, yOf(stripR.mark - 0.02)), 255, 245, 85));
  EXPECT_TRUE(isDark(stripShot.pixelColor(1, yOf(stripR.mark + 0.02))));
  EXPECT_GT(stripL.mark, stripR.mark + 0.05);
}
