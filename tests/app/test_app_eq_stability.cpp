// Every band the application designs is stable: for every PCM play rate, both
// band types, the gain limits and every point frequency the graph can reach
// (up to 100 kHz in its wide mode), the poles lie inside the unit circle, and
// filtering with such a band gives finite output.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "engine/peakEq.h"
#include "views/eqBand.h"

namespace {

const int kPcmRates[] = {44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000};

// Largest pole radius of 1 - c0 z^-1 - c1 z^-2.
double poleRadius(const double c[kPeqCoefPairs]) {
  const std::complex<double> disc = std::sqrt(std::complex<double>(c[0] * c[0] + 4.0 * c[1], 0.0));
  const std::complex<double> p1 = (c[0] + disc) / 2.0, p2 = (c[0] - disc) / 2.0;
  return std::max(std::abs(p1), std::abs(p2));
}

bool allFinite(const double c[kPeqCoefPairs]) {
  for (int k = 0; k < kPeqCoefPairs; ++k)
    if (!std::isfinite(c[k])) return false;
  return true;
}

// Point frequencies from 20 Hz to 100 kHz, about 60 per decade, plus the
// graph's exact limits.
std::vector<double> pointFrequencies() {
  std::vector<double> f;
  for (double l = 1.301; l < 5.0; l += 1.0 / 60.0) f.push_back(std::pow(10.0, l));
  f.push_back(std::pow(10.0, 4.301));
  f.push_back(100000.0);
  return f;
}

}  // namespace

TEST(EqStability, EveryReachableDesignHasItsPolesInsideTheUnitCircle) {
  const std::vector<double> freqs = pointFrequencies();
  peakEq band;
  int designs = 0;
  for (int fs : kPcmRates)
    for (tEqType type : {eqTypePeaking, eqTypeShelf})
      for (double gain : {-18.0, 18.0})
        for (double q : {kEqMinQ, 0.7, kEqMaxQ})
          for (double f : freqs) {
            eqSetupBand(band, gain, f, q, fs, type);
            double c[kPeqCoefPairs];
            ASSERT_TRUE(band.readCoefs(c));
            ASSERT_TRUE(allFinite(c)) << fs << " " << type << " " << gain << " " << f << " " << q;
            ASSERT_LT(poleRadius(c), 1.0)
                << fs << " " << type << " " << gain << " " << f << " " << q;
            ++designs;
          }
  EXPECT_GT(designs, 0);
}

TEST(EqStability, RateChangeRedesignsAnHfBandBelowTheNewNyquist) {
  // A band dragged to 90 kHz at 384 kHz, then the play rate drops to 44.1 kHz.
  peakEq band;
  eqSetupBand(band, 18.0, 90000.0, kEqMaxQ, 384000, eqTypePeaking);
  eqRecalcBand(band, 44100);
  double c[kPeqCoefPairs];
  ASSERT_TRUE(band.readCoefs(c));
  EXPECT_TRUE(allFinite(c));
  EXPECT_LT(poleRadius(c), 1.0);
  EXPECT_DOUBLE_EQ(band.freq, 90000.0);  // the stored parameter is the user's
}

// Values that reach the band from a settings file or a rate not yet known.
TEST(EqStability, GuardsDesignsFromInvalidParameters) {
  struct Case {
    double gain, freq, q, fs;
  } cases[] = {
      {6.0, 1000.0, 0.0, 44100},
      {6.0, 1000.0, -1.0, 44100},
      {6.0, 1000.0, std::numeric_limits<double>::quiet_NaN(), 44100},
      {std::numeric_limits<double>::infinity(), 1000.0, 0.7, 44100},
      {6.0, 0.0, 0.7, 44100},
      {6.0, -50.0, 0.7, 44100},
      {6.0, 1000.0, 0.7, 0.0},
      {6.0, 1000.0, 0.7, -48000.0},
  };
  for (const Case& k : cases)
    for (tEqType type : {eqTypePeaking, eqTypeShelf}) {
      peakEq band;
      eqSetupBand(band, k.gain, k.freq, k.q, k.fs, type);
      double c[kPeqCoefPairs];
      ASSERT_TRUE(band.readCoefs(c));
      EXPECT_TRUE(allFinite(c)) << k.gain << " " << k.freq << " " << k.q << " " << k.fs;
      EXPECT_LT(poleRadius(c), 1.0);
    }
}

TEST(EqStability, BandDraggedTo30kHzAt44k1FiltersToFiniteOutput) {
  for (tEqType type : {eqTypePeaking, eqTypeShelf}) {
    tPEQ peq;
    bool master = true;
    peq.masterEnable = &master;
    eqSetupBand(peq.band[3], 18.0, 30000.0, kEqMaxQ, 44100, type);
    eqSetBandOn(peq.band[3], true);
    eqSetTotalGain(peq, 0.0);
    // Two seconds of a full-scale sine and noise-like steps, block by block.
    const int kBlock = 512;
    std::vector<double2> buf(kBlock);
    double peak = 0.0;
    unsigned seed = 1;
    for (int blk = 0; blk < 2 * 44100 / kBlock; ++blk) {
      for (int n = 0; n < kBlock; ++n) {
        seed = seed * 1103515245u + 12345u;
        const double t = blk * kBlock + n;
        buf[n].left = std::sin(2 * M_PI * 1000.0 * t / 44100.0);
        buf[n].right = (seed >> 16) / 32768.0 - 1.0;
      }
      peqApply(&peq, buf.data(), kBlock);
      for (const double2& s : buf) {
        ASSERT_TRUE(std::isfinite(s.left) && std::isfinite(s.right)) << "type " << type;
        peak = std::max({peak, std::fabs(s.left), std::fabs(s.right)});
      }
    }
    EXPECT_LT(peak, 100.0);  // bounded: at most the band's gain over full scale
  }
}
