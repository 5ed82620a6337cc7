// The test oscillator's generator and its PCM and DSD output through the render.
#include "audio/audioEngine.h"
#include "audio/oscillator.h"
#include "audio/renderState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Pulls n samples in blocks of at most chunk, so the generator has to carry its phase from one
// call to the next. The last block may be short: n = 100000 with chunk = 4099 gives 24 full blocks
// and one of 1624. Both channels must match exactly, so only the left is returned.
std::vector<double> run(oscillatorMain& osc, int n, int chunk = 1000) {
  std::vector<double2> buf(static_cast<size_t>(chunk));
  std::vector<double> out;
  out.reserve(size_t(n));
  for (int done = 0; done < n;) {
    const int k = std::min(chunk, n - done);
    osc.generateSineWave(buf.data(), k);
    for (int i = 0; i < k; ++i) {
      EXPECT_EQ(buf[size_t(i)].left, buf[size_t(i)].right);
      out.push_back(buf[size_t(i)].left);
    }
    done += k;
  }
  return out;
}

TEST(Oscillator, FromZeroStateIsTheSineAtPhaseKPlusOneOmega) {
  oscillatorMain osc;
  EXPECT_EQ(osc.getFs(), 44100.0);
  EXPECT_EQ(osc.getFreq(), 1000.0);
  // The default level is -16 dB: 10^(-16/20) = 0.158489.
  EXPECT_NEAR(osc.getLevel(), 0.158489, 1e-6);
  EXPECT_FALSE(osc.getOscStatus());
  for (double f : {1000.0, 20.0, 19997.0}) {
    oscillatorMain o;
    o.setOscFS(48000);
    o.setOscFreq(f);
    o.setOscLevel(-6.0);
    o.sOscOn();
    EXPECT_TRUE(o.getOscStatus());
    const double w = 2 * M_PI * f / 48000, level = std::pow(10.0, -6.0 / 20);
    // At 1000 Hz a period is 48 samples, and 4099 = 85 * 48 + 19, so block boundaries fall at
    // shifting phases and a lost state would show.
    std::vector<double> y = run(o, 100000, 4099);
    for (size_t k = 0; k < y.size(); ++k)
      ASSERT_NEAR(y[k], level * std::sin(double(k + 1) * w), 1e-9) << f << " Hz, sample " << k;
  }
}

// Switching on while already running keeps the old oscillation and adds a new one.
TEST(Oscillator, ASecondOnAddsASecondImpulse) {
  oscillatorMain o;
  o.sOscOn();
  const double w = 2 * M_PI * 1000 / 44100, level = o.getLevel();
  std::vector<double> a = run(o, 300);
  o.sOscOn();
  std::vector<double> b = run(o, 300);
  for (size_t k = 0; k < b.size(); ++k) {
    // For k = 0 the first sine has reached phase 301w while the second starts at w.
    const double expect = level * (std::sin(double(300 + k + 1) * w) + std::sin(double(k + 1) * w));
    ASSERT_NEAR(b[k], expect, 1e-9) << k;
  }
  EXPECT_NEAR(a[0], level * std::sin(w), 1e-15);
}

// Unlike a second on, off clears the running state. 1234 samples is no whole number of 44.1-sample
// periods, so a leftover phase would show in the sum.
TEST(Oscillator, OffThenOnRestartsAtPhaseOmega) {
  oscillatorMain o;
  o.setOscLevel(0.0);
  o.sOscOn();
  run(o, 1234);
  o.sOscOff();
  EXPECT_FALSE(o.getOscStatus());
  o.sOscOn();
  const double w = 2 * M_PI * 1000 / 44100;
  std::vector<double> y = run(o, 500);
  for (size_t k = 0; k < y.size(); ++k) ASSERT_NEAR(y[k], std::sin(double(k + 1) * w), 1e-12) << k;
}

TEST(Oscillator, ParametersChangeWhileTheRenderGenerates) {
  // The GUI thread writes while the render thread reads: whole sets only.
  oscillatorMain o;
  o.sOscOn();
  std::atomic<bool> done{false};
  std::thread gui([&] {
    // Sweeps 100 to 2099 Hz and 0 to -39 dB, with the sample rate switching on each pass.
    for (int i = 0; i < 2000; ++i) {
      o.setOscFreq(100.0 + i);
      o.setOscLevel(-double(i % 40));
      o.setOscFS(i % 2 ? 44100.0 : 48000.0);
    }
    done.store(true);
  });
  std::vector<double2> buf(64);
  double peak = 0;
  while (!done.load()) {
    o.generateSineWave(buf.data(), 64);
    for (const double2& v : buf) peak = std::max(peak, std::fabs(v.left));
  }
  // A std::thread destroyed while still joinable terminates the program.
  gui.join();
  EXPECT_TRUE(std::isfinite(peak));
}

// ---- through the render ----------------------------------------------------------------------
class OscRender : public ::testing::Test {
 protected:
  void SetUp() override {
    eng::resetEngineState();
    initDsdParameters(44100);
    COscClass.setOscFS(44100);
    COscClass.setOscFreq(1000);
    COscClass.setWaveType(0);
  }
  // COscClass outlives each test, so a sine left running or a changed level would leak into the
  // next one.
  void TearDown() override {
    COscClass.sOscOff();
    COscClass.setOscLevel(-16.0);
    COscClass.setWaveType(0);
    eng::resetEngineState();
  }
  std::vector<uint32_t> render(int format, int frames, int channels) {
    // The non-zero fill makes slots the render leaves untouched differ from slots it writes as
    // silence.
    std::vector<uint32_t> out(size_t(frames) * channels, 0xEEEEEEEEu);
    eng::bufferSwitchCoreAudioQueue(44100, format, frames,
                                    reinterpret_cast<unsigned char*>(out.data()), channels);
    return out;
  }
  static float asFloat(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
  }
};

// +18 dB is about 7.94 times full scale, and 441 frames hold exactly ten periods, so both limits
// are reached.
TEST_F(OscRender, IntegerOutputIsClippedAtPlus18dB) {
  COscClass.setOscLevel(18.0);
  COscClass.sOscOn();
  std::vector<uint32_t> w = render(0x12, 441, 2);
  int32_t hi = 0, lo = 0;
  for (size_t i = 0; i < w.size(); i += 2) {
    hi = std::max(hi, int32_t(w[i]));
    lo = std::min(lo, int32_t(w[i]));
    ASSERT_EQ(w[i], w[i + 1]);
  }
  EXPECT_EQ(hi, 2147483647) << "the crest sits at full scale, not wrapped";
  EXPECT_EQ(lo, -2147483647);
  // The first quarter period rises monotonically (no wrap to negative).
  for (int i = 1; i < 11; ++i) ASSERT_GE(int32_t(w[2 * i]), int32_t(w[2 * (i - 1)])) << i;
  // The peak reading is taken ahead of the clip. No sample lands exactly on a crest at 44.1 per
  // period, so the expected value is the level itself, not the largest sample.
  const double2 p = getPeakHoldAudio();
  EXPECT_DOUBLE_EQ(p.left, std::pow(10.0, 18.0 / 20) * 2147483647.0);
}

TEST_F(OscRender, FloatOutputIsClippedAndMatchesTheGenerator) {
  COscClass.setOscLevel(0.0);
  COscClass.sOscOn();
  std::vector<uint32_t> w = render(0x8012, 64, 4);
  const double om = 2 * M_PI * 1000 / 44100;
  for (int i = 0; i < 64; ++i) {
    ASSERT_NEAR(asFloat(w[4 * size_t(i)]), std::sin((i + 1) * om), 1e-6);
    ASSERT_EQ(w[4 * size_t(i) + 2], 0u) << "slots past the first two stay silent";
  }
  // Off must come first, or the next on would add to the sine still running.
  COscClass.sOscOff();
  COscClass.setOscLevel(12.0);
  COscClass.sOscOn();
  w = render(0x8012, 441, 2);
  for (uint32_t x : w) ASSERT_LE(std::fabs(asFloat(x)), 1.0f);
}

TEST_F(OscRender, FixedPatternFillsBothSlots) {
  COscClass.setWaveType(1);
  COscClass.setFixedPattern(0xA53CA53Cu);
  COscClass.sOscOn();
  std::vector<uint32_t> w = render(0x12, 16, 2);
  for (uint32_t x : w) ASSERT_EQ(x, 0xA53CA53Cu);
  // The pattern counts as unsigned, 2772215100, although its top bit would make it negative as
  // int32_t. Float output carries that same number, neither scaled nor clipped to 1.
  EXPECT_EQ(getPeakHoldAudio().left, double(0xA53CA53Cu));
  w = render(0x8012, 16, 2);
  EXPECT_EQ(asFloat(w[0]), float(0xA53CA53Cu));
  // Low code 2 is taken as PCM.
  w = render(2, 4, 2);
  EXPECT_EQ(w[0], 0xA53CA53Cu);
}

// At the top of the level range the sine reaches the fifth-order modulator
// limited to the 0 dB DSD reference: the loop never enters its overload mode
// (which clears the integrators and falls back to a first-order loop), at any
// DSD rate, from 20 Hz to 20 kHz. Checked after every render buffer: an
// overload holds its mode for 5000 bytes, longer than a buffer.
TEST_F(OscRender, DsdAtPlus18dBNeverOverloadsTheModulator) {
  const int samples = 8192;  // per lane and buffer
  // Each 32-bit word accounts for 16 samples of one lane: 512 words per lane, 1024 for both.
  std::vector<uint32_t> out(samples / 16 * 2);
  for (unsigned rate : {2822400u, 5644800u, 11289600u}) {
    for (double hz : {20.0, 1000.0, 7000.0, 20000.0}) {
      SCOPED_TRACE(std::to_string(rate) + " Hz rate, " + std::to_string(hz) + " Hz sine");
      initDsdParameters(int(rate));
      COscClass.setOscFS(rate);
      COscClass.setOscFreq(hz);
      COscClass.setOscLevel(18.0);
      COscClass.sOscOn();
      int overloaded = 0;
      // An eighth of a second is 352800 samples at the lowest rate, so 44 buffers, and covers 2.5
      // cycles of the 20 Hz sine.
      for (unsigned done = 0; done < rate / 8; done += samples) {
        eng::bufferSwitchCoreAudioQueue(rate, 0x8021, samples,
                                        reinterpret_cast<unsigned char*>(out.data()), 2);
        if (eng::CDsm5th.overload || eng::CDsm5th.overloadHard) ++overloaded;
      }
      // Without this the next pass would stack its sine on this one and exceed the level under
      // test.
      COscClass.sOscOff();
      EXPECT_EQ(overloaded, 0);
    }
  }
}

}  // namespace
