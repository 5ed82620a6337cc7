// EQ band: measured gains against an independent analytic response, identity
// at 0 dB, stability over the whole control range, exact block handling,
// the track record's application rule, and whole coefficient sets across
// threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <fstream>
#include <thread>

#include "engine/peakEq.h"
#include "tests/support/dspTestUtil.h"
#include "tests/support/testEnv.h"

namespace {

// The identity and pole tests loop over this whole list, since the same band settings give
// different coefficients at each rate.
const double kPcmRates[] = {44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000};

// Field order matters twice: the case table fills it by position, and the test writes the same
// order, one case per line, as input for the response script.
struct GainCase {
  tEqType type;
  double gain, freq, q, fs, ftest;
};

// A separate fixture supplies path() for the case file. The other tests write no files and use
// plain TEST under the name Peq; gtest does not let TEST and TEST_F share one suite name.
class PeqScratch : public tb::ScratchDir {};

TEST_F(PeqScratch, FilteredSineGainsMatchAnalyticResponse) {
  const GainCase cases[] = {
      {eqTypePeaking, 12.0, 1000, 0.7, 44100, 1000},
      {eqTypePeaking, 12.0, 1000, 0.7, 44100, 300},
      {eqTypePeaking, 12.0, 1000, 0.7, 44100, 5000},
      {eqTypePeaking, -18.0, 5000, 4.0, 48000, 5000},
      {eqTypePeaking, -18.0, 5000, 4.0, 48000, 4500},
      {eqTypePeaking, 6.0, 15000, 2.0, 96000, 12000},
      {eqTypePeaking, 18.0, 20000, 16.0, 44100, 19900},
      {eqTypePeaking, 3.0, 200, 0.1, 192000, 2000},
      {eqTypePeaking, -9.0, 60000, 1.0, 384000, 60000},
      {eqTypePeaking, 9.0, 100000, 1.0, 176400, 30000},
      {eqTypeShelf, 12.0, 200, 0.7, 44100, 50},
      {eqTypeShelf, 12.0, 200, 0.7, 44100, 200},
      {eqTypeShelf, 12.0, 200, 0.7, 44100, 3000},
      {eqTypeShelf, -15.0, 1000, 2.0, 96000, 700},
      {eqTypeShelf, 6.0, 5000, 0.3, 352800, 5000},
      {eqTypeShelf, -6.0, 20000, 1.0, 48000, 10000},
      {eqTypeShelf, 18.0, 80, 0.7, 88200, 100},
      {eqTypeShelf, 9.0, 100000, 1.0, 44100, 8000},
  };
  std::ofstream list(path("cases.txt"));
  std::vector<double> measured;
  for (const GainCase& c : cases) {
    peakEq band;
    band.eqType = c.type;
    band.setupParam(c.gain, c.freq, c.q, c.fs, c.type);
    const size_t n = size_t(c.fs);  // one second: long past every transient here
    // The lanes carry different amplitudes and each is divided by its own below. Swapped lanes
    // would therefore read half the gain on the left and twice on the right, about 12 dB apart.
    dspt::Frames x = dspt::sine(0.25, c.ftest, c.fs, n, 0.125);
    band.procEq(x.data(), x.data(), int(n));
    // Measuring the second half skips the start-up transient. It spans half a second, and the
    // table's test frequencies are even numbers of Hz, so it holds whole cycles: 300 Hz gives 150.
    const size_t from = n / 2, len = n / 2;
    double l = dspt::toneAmplitude(x, 0, c.ftest, c.fs, from, len) / 0.25;
    double r = dspt::toneAmplitude(x, 1, c.ftest, c.fs, from, len) / 0.125;
    EXPECT_NEAR(dspt::dB(l), dspt::dB(r), 1e-6) << "lanes differ, f " << c.ftest;
    measured.push_back(dspt::dB(l));
    list << int(c.type) << ' ' << c.gain << ' ' << c.freq << ' ' << c.q << ' ' << c.fs << ' '
         << c.ftest << '\n';
  }
  // The stream is still in scope, so it must be closed here to flush buffered lines before the
  // script opens the file.
  list.close();
  std::string out;
  ASSERT_EQ(dspt::runPy("eq_response.py", tb::shellQuote(path("cases.txt")), &out), 0);
  std::vector<double> want = dspt::parseNumbers(out);
  // Both loops rely on one result per case; a short or long reply must stop the test before it is
  // used to index measured and cases.
  ASSERT_EQ(want.size(), measured.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i << " type " << cases[i].type << " f "
                                    << cases[i].freq << " at " << cases[i].fs);
    EXPECT_NEAR(measured[i], want[i], 0.01);
    peakEq band;
    band.setupParam(cases[i].gain, cases[i].freq, cases[i].q, cases[i].fs, cases[i].type);
    // The same reference checks the computed response, which involves no audio, so it is held to
    // 1e-6 dB where the sine measurement gets 0.01 dB.
    EXPECT_NEAR(band.calcDBatFreq(cases[i].fs, cases[i].ftest), want[i], 1e-6);
  }
}

TEST(Peq, ZeroGainIsIdentityForBothTypes) {
  for (tEqType type : {eqTypePeaking, eqTypeShelf}) {
    for (double fs : kPcmRates) {
      peakEq band;
      band.setupParam(0.0, 1234.0, 0.7, fs, type);
      double c[kPeqCoefPairs];
      // This has to be an ASSERT: c is uninitialised and the checks below would read it if the
      // call failed.
      ASSERT_TRUE(band.readCoefs(c));
      // c[0] and c[1] are the feedback terms, c[2] to c[4] the input terms. With c[2] = 1, c[3] =
      // -c[0] and c[4] = -c[1], numerator and denominator are the same polynomial and the response
      // is exactly 1. The filtered signal gets a small tolerance for rounding in the recursion.
      EXPECT_EQ(c[2], 1.0);
      EXPECT_EQ(c[3], -c[0]);
      EXPECT_EQ(c[4], -c[1]);
      dspt::Frames x = dspt::sine(0.9, 997.0, fs, 4096, 0.3);
      dspt::Frames y(x.size());
      band.procEq(y.data(), x.data(), int(x.size()));
      for (size_t i = 0; i < x.size(); ++i) {
        ASSERT_NEAR(y[i].left, x[i].left, 1e-12) << i;
        ASSERT_NEAR(y[i].right, x[i].right, 1e-12) << i;
      }
    }
  }
}

// Largest pole magnitude of 1 - c0 z^-1 - c1 z^-2.
double poleRadius(const double c[kPeqCoefPairs]) {
  // The poles solve z^2 - c0 z - c1 = 0. The square root is complex because a resonant band has a
  // negative discriminant, where a real root would give NaN. For c0 = 1, c1 = -0.5 the
  // discriminant is -1, the poles are (1 ± i)/2 and the radius is about 0.707.
  std::complex<double> disc = std::sqrt(std::complex<double>(c[0] * c[0] + 4.0 * c[1], 0.0));
  return std::max(std::abs((c[0] + disc) / 2.0), std::abs((c[0] - disc) / 2.0));
}

TEST(Peq, PolesInsideUnitCircleOverWholeControlRange) {
  // The window allows 20 Hz .. 100 kHz (wide graph mode), -18 .. +18 dB,
  // Q 0.1 .. 16, at every PCM play rate.
  const double gains[] = {-18, -12, -3, 0, 3, 12, 18};
  const double qs[] = {0.1, 0.3, 0.7, 2, 6, 16};
  double worst = 0;
  for (double fs : kPcmRates)
    for (tEqType type : {eqTypePeaking, eqTypeShelf})
      for (double g : gains)
        for (double q : qs)
          for (double lf = std::log10(20.0); lf <= 5.0 + 1e-9; lf += 0.05) {
            // Equal steps in the exponent space the centres by ratio: 0.05 is a factor of about
            // 1.122, so 20 Hz is followed by about 22.4 Hz.
            double f = std::pow(10.0, lf);
            double c[kPeqCoefPairs];
            peqDesign(c, g, f, q, fs, type);
            double r = poleRadius(c);
            worst = std::max(worst, r);
            // A pole on or outside the unit circle would keep ringing or grow. NaN coefficients
            // fail here too, because a comparison with NaN is false.
            ASSERT_LT(r, 1.0) << "type " << type << " g " << g << " q " << q << " f " << f << " fs "
                              << fs;
          }
  EXPECT_LT(worst, 1.0);
}

TEST(Peq, BandAboveHalfTheRateStaysFinite) {
  peakEq band;
  // The centre lies far above the 22050 Hz half rate, combined with the largest gain and Q of the
  // control range.
  band.setupParam(18.0, 100000.0, 16.0, 44100.0, eqTypePeaking);
  dspt::Frames x = dspt::sine(1.0, 15000.0, 44100.0, 44100);
  band.procEq(x.data(), x.data(), int(x.size()));
  for (const double2& v : x) {
    ASSERT_TRUE(std::isfinite(v.left));
    // +18 dB is a factor of about 7.9, so 100 leaves ample room for a full-scale sine and still
    // catches a runaway filter.
    ASSERT_LT(std::fabs(v.left), 100.0);
  }
}

TEST(Peq, BlocksOfAnySizeFilterExactlyTheirFrames) {
  // Whole-signal filtering equals block-wise filtering for the render's
  // block sizes, and no frame past a block's count is touched.
  const int sizes[] = {1, 3, 6, 551, 1102, 2205, 4410};
  dspt::Frames x = dspt::sine(0.5, 440.0, 44100.0, 20000, 0.25);
  peakEq whole;
  whole.setupParam(9.0, 3000.0, 1.5, 44100.0, eqTypePeaking);
  dspt::Frames ref(x.size());
  whole.procEq(ref.data(), x.data(), int(x.size()));
  for (int bs : sizes) {
    peakEq band;
    band.setupParam(9.0, 3000.0, 1.5, 44100.0, eqTypePeaking);
    dspt::Frames y = x;
    size_t pos = 0;
    // The extra 1 keeps a guard frame behind each block. With blocks of 4410 in 20000 frames, four
    // blocks run and pos ends at 17640.
    while (pos + size_t(bs) + 1 <= y.size()) {
      // The frame still holds unfiltered input. It is compared bytewise after the call, so any
      // write past the block shows.
      const double2 guard = y[pos + size_t(bs)];
      band.procEq(&y[pos], &y[pos], bs);
      ASSERT_EQ(std::memcmp(&y[pos + size_t(bs)], &guard, sizeof guard), 0) << "block " << bs;
      pos += size_t(bs);
    }
    // Equality is exact because the band carries its state from call to call, so splitting the
    // signal must not change the arithmetic. Frames from pos on were never filtered and are left
    // out.
    for (size_t i = 0; i < pos; ++i) {
      ASSERT_EQ(y[i].left, ref[i].left) << "block " << bs << " frame " << i;
      ASSERT_EQ(y[i].right, ref[i].right) << "block " << bs << " frame " << i;
    }
  }
}

TEST(Peq, ParametersTypesAndResponsePoints) {
  peakEq band;
  EXPECT_FALSE(band.bandOn);
  EXPECT_EQ(band.freqHz, 100.0);
  EXPECT_EQ(band.qFactor, 0.7);
  EXPECT_EQ(band.gainDB, 0.0);
  EXPECT_EQ(band.eqType, eqTypePeaking);
  ASSERT_NE(band.coefBlock, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(band.coefBlock) % 16, 0u);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(band.coefBlock[k].left, 0.0);

  band.bandOn = true;
  band.eqType = eqTypeShelf;
  band.setupParam(6.0, 500.0, 1.0, 48000.0, eqTypePeaking);
  EXPECT_TRUE(band.bandOn);
  EXPECT_EQ(band.eqType, eqTypeShelf);  // setupParam does not store the type
  EXPECT_NEAR(band.calcDBatFreq(48000.0, 500.0), 6.0, 1e-9);

  band.reCalcCoef(48000.0);  // the stored type: a shelf
  // A peak at 500 Hz would leave 5 Hz almost untouched, so 6 dB here shows the shelf was used.
  // Only the rate is passed to reCalcCoef, so gain, frequency and Q come from what setupParam
  // stored.
  EXPECT_NEAR(band.calcDBatFreq(48000.0, 5.0), 6.0, 0.01);
  EXPECT_NEAR(band.calcDBatFreq(48000.0, 20000.0), 0.0, 0.01);

  peakEq other;
  other.setupParam(6.0, 500.0, 1.0, 48000.0, tEqType(2));  // any type but 1 is peaking
  EXPECT_NEAR(other.calcDBatFreq(48000.0, 500.0), 6.0, 1e-9);

  // initParam clears the state only.
  dspt::Frames x = dspt::sine(0.5, 400.0, 48000.0, 64);
  // Filtering first leaves history in the band, so the zeros checked after initParam mean
  // something.
  other.procEq(x.data(), x.data(), 64);
  other.initParam();
  for (int k = 5; k < 9; ++k) EXPECT_EQ(other.coefBlock[k].left, 0.0);
  EXPECT_NEAR(other.calcDBatFreq(48000.0, 500.0), 6.0, 1e-9);
}

TEST(Peq, TrackRecordOrderSwitchAndTotalGain) {
  bool master = false;
  tPEQ peq;
  peq.pEnable = &master;
  peq.totalGainDB = -6.0;
  // The linear value is deliberately distinguishable from the dB one: -6 dB is about 0.5012, which
  // would give 0.2506 at the end and miss the 1e-4 tolerance around 0.25.
  peq.totalGainLinear = 0.5;
  // Bands 1 and 2 stay off between the two active ones, so a loop that stopped at the first
  // disabled band would miss this boost.
  peq.band[3].bandOn = true;
  peq.band[3].setupParam(12.0, 1000.0, 0.7, 44100.0, eqTypePeaking);
  peq.band[0].bandOn = true;
  peq.band[0].setupParam(-12.0, 1000.0, 0.7, 44100.0, eqTypePeaking);
  peq.band[1].setupParam(18.0, 1000.0, 0.7, 44100.0, eqTypePeaking);  // off
  dspt::Frames x = dspt::sine(0.5, 1000.0, 44100.0, 44100);
  dspt::Frames y = x;
  peqApply(&peq, y.data(), int(y.size()));
  EXPECT_EQ(std::memcmp(x.data(), y.data(), x.size() * sizeof(double2)), 0) << "switch off";

  master = true;
  peqApply(&peq, y.data(), int(y.size()));
  // +12 then -12 at the same centre cancel; the total gain halves.
  EXPECT_NEAR(dspt::toneAmplitude(y, 0, 1000.0, 44100.0, 22050, 22050), 0.25, 1e-4);
  // These were set as totalGainDB and pEnable; the second spellings must reach the same values.
  EXPECT_NEAR(peq.totalGainDb, -6.0, 0);
  EXPECT_EQ(peq.masterEnable, &master);
}

// One thread edits a band back and forth between two settings while another
// filters an impulse with it: every filtering call must see one of the two
// coefficient sets whole. Run under ThreadSanitizer too.
TEST(Peq, EditsReachFilteringThreadWhole) {
  peakEq band;
  const double fs = 48000.0;
  struct Setting {
    double g, f, q;
    tEqType t;
  };
  const Setting sets[2] = {{12.0, 200.0, 0.5, eqTypePeaking}, {-18.0, 9000.0, 8.0, eqTypeShelf}};
  // Expected first three outputs for a unit impulse. Together they involve all five coefficients.
  double want[2][3];
  for (int s = 0; s < 2; ++s) {
    double c[kPeqCoefPairs];
    peqDesign(c, sets[s].g, sets[s].f, sets[s].q, fs, sets[s].t);
    want[s][0] = c[2];
    want[s][1] = c[3] + c[0] * c[2];
    want[s][2] = c[4] + c[0] * want[s][1] + c[1] * c[2];
  }
  band.setupParam(sets[0].g, sets[0].f, sets[0].q, fs, sets[0].t);
  std::atomic<bool> stop{false};
  std::atomic<long> edits{0};
  std::thread editor([&] {
    int s = 1;
    while (!stop.load(std::memory_order_relaxed)) {
      // The test puts no lock around the band, so keeping a set whole is left entirely to
      // setupParam and procEq.
      band.setupParam(sets[s].g, sets[s].f, sets[s].q, fs, sets[s].t);
      s ^= 1;
      edits.fetch_add(1, std::memory_order_relaxed);
    }
  });
  long torn = 0, seen[2] = {0, 0};
  dspt::Frames imp(3);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  while (torn == 0 && std::chrono::steady_clock::now() < until) {
    imp[0] = {1.0, 1.0};
    imp[1] = imp[2] = {0.0, 0.0};
    // Clearing the history makes each pass a fresh impulse response; otherwise the tail of the
    // previous one would be added and look like a mixed set.
    band.initParam();
    band.procEq(imp.data(), imp.data(), 3);
    // Computed like the filter: y1 = c3 + c0*y0 and y2 = c4 + c0*y1 + c1*y0
    // when the set is whole; any mixture of two sets lands elsewhere.
    int match = -1;
    for (int s = 0; s < 2; ++s)
      if (imp[0].left == want[s][0] && std::fabs(imp[1].left - want[s][1]) < 1e-12 &&
          std::fabs(imp[2].left - want[s][2]) < 1e-12)
        match = s;
    // A mismatch is only counted and ends the loop, so control still reaches the join. Leaving the
    // test with the thread joinable would terminate the program.
    if (match < 0)
      ++torn;
    else
      ++seen[match];
  }
  stop = true;
  editor.join();
  EXPECT_EQ(torn, 0);
  // Without at least one edit the run would prove nothing. The next check sums both counters, as
  // scheduling may let only one setting be observed.
  EXPECT_GT(edits.load(), 0);
  EXPECT_GT(seen[0] + seen[1], 0);
}

}  // namespace
