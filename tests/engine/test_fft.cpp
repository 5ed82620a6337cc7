// FFT against numpy for every power-of-two size 2 .. 65536, inverse round
// trip, the analyser's level calibration and its size checks, DSD expansion.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "engine/fft.h"
#include "tests/support/dspTestUtil.h"
#include "tests/support/testEnv.h"

namespace {

// These tests drive one transform class through its plain FFT, its level analyser and its DSD bit
// expansion. Each transform test first fills cosine, sine and bit-reversal tables for one size,
// and the calls that follow on the same object must agree with that size and its stage count.
// Samples are left/right pairs, so both channels pass through a transform together and are checked
// separately. The size sweep writes its data to scratch files for a Python script to judge, while
// the other tests compare with values worked out by hand.
struct Tables {
  std::vector<double2> c, s;
  std::vector<int> br;
  explicit Tables(int n) : c(size_t(n)), s(size_t(n)), br(size_t(n)) {}
};

class FftScratch : public tb::ScratchDir {};

TEST_F(FftScratch, ForwardTransformMatchesNumpyForAllSizes) {
  // The fixed seed gives the same input on every run.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<int> sizes;
  for (int n = 2; n <= 65536; n *= 2) sizes.push_back(n);
  for (int n : sizes) {
    classFFT* fft = new classFFT;  // the window makes it large: keep it off the stack
    Tables t(n);
    ASSERT_EQ(fft->calcFftCoef(n, t.c.data(), t.s.data(), t.br.data()), 0);
    dspt::Frames x(static_cast<size_t>(n)), src, re(static_cast<size_t>(n)),
        im(static_cast<size_t>(n));
    for (auto& v : x) v = {u(rng), u(rng) * 0.01};  // lanes differ in level and content
    // The transform works on a copy, so the file and the round-trip check below use x whatever
    // doFft does to its input.
    src = x;
    // Ends with stages = log2(n), for example 3 for n = 8.
    int stages = 0;
    while ((1 << stages) < n) ++stages;
    ASSERT_EQ(fft->doFft(n, stages, re.data(), im.data(), src.data()), 0);
    ASSERT_TRUE(
        dspt::writeBytes(path("in_" + std::to_string(n) + ".bin"), x.data(), x.size() * 16));
    // File layout the script reads: n real pairs, then n imaginary pairs.
    std::vector<double2> both(re);
    both.insert(both.end(), im.begin(), im.end());
    ASSERT_TRUE(
        dspt::writeBytes(path("out_" + std::to_string(n) + ".bin"), both.data(), both.size() * 16));

    // The inverse gives the input back.
    dspt::Frames back(static_cast<size_t>(n));
    ASSERT_EQ(fft->doIfft(n, stages, back.data(), re.data(), im.data()), 0);
    for (int i = 0; i < n; ++i) {
      ASSERT_NEAR(back[size_t(i)].left, x[size_t(i)].left, 1e-12) << n;
      // The right lane is 100 times quieter, so its tolerance is 100 times tighter; leakage from
      // the left lane would show here.
      ASSERT_NEAR(back[size_t(i)].right, x[size_t(i)].right, 1e-14) << n;
    }
    delete fft;
  }
  std::string out;
  ASSERT_EQ(dspt::runPy("fft_check.py", tb::shellQuote(dir), &out), 0);
  std::vector<double> v = dspt::parseNumbers(out);
  // The script prints two numbers per size, in ascending order: the size and its error.
  ASSERT_EQ(v.size(), 2 * sizes.size()) << out;
  for (size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_EQ(int(v[2 * i]), sizes[i]);
    EXPECT_LT(v[2 * i + 1], 1e-13) << "size " << sizes[i];
  }
}

TEST(Fft, SmallCases) {
  auto fft = std::make_unique<classFFT>();
  Tables t8(8);
  ASSERT_EQ(fft->calcFftCoef(8, t8.c.data(), t8.s.data(), t8.br.data()), 0);
  // Indices with their three bits reversed: 1 = 001 becomes 100 = 4, and 3 = 011 becomes 110 = 6.
  const int rev[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(t8.br[size_t(k)], rev[k]);
  dspt::Frames x(8, double2{1.0, 1.0}), re(8), im(8), back(8);
  ASSERT_EQ(fft->doFft(8, 3, re.data(), im.data(), x.data()), 0);
  // The forward transform is unscaled, so eight ones sum to 8 in bin 0; the inverse has to divide
  // by n to return 1.0.
  EXPECT_EQ(re[0].left, 8.0);
  EXPECT_EQ(re[0].right, 8.0);
  for (int k = 1; k < 8; ++k) {
    EXPECT_NEAR(re[size_t(k)].left, 0.0, 1e-15);
    EXPECT_NEAR(im[size_t(k)].right, 0.0, 1e-15);
  }
  ASSERT_EQ(fft->doIfft(8, 3, back.data(), re.data(), im.data()), 0);
  for (auto& v : back) EXPECT_NEAR(v.left, 1.0, 1e-15);

  // n = 1 copies the input.
  Tables t1(1);
  ASSERT_EQ(fft->calcFftCoef(1, t1.c.data(), t1.s.data(), t1.br.data()), 0);
  dspt::Frames one{{0.25, -0.5}}, r1(1), i1(1);
  ASSERT_EQ(fft->doFft(1, 0, r1.data(), i1.data(), one.data()), 0);
  EXPECT_EQ(r1[0].left, 0.25);
  EXPECT_EQ(r1[0].right, -0.5);

  // Sizes that do not match the tables are refused, not overrun.
  Tables t3(3);
  EXPECT_EQ(fft->calcFftCoef(3, t3.c.data(), t3.s.data(), t3.br.data()), -1);
  dspt::Frames big(16);
  EXPECT_EQ(fft->doFft(16, 4, big.data(), big.data(), big.data()), -1);  // tables are for 1
  EXPECT_EQ(fft->doFft(1, 1, r1.data(), i1.data(), one.data()), -1);     // stages not log2(n)
}

// The analyser as the library sets it up: tables of 32768 entries.
struct Analyzer {
  std::unique_ptr<classFFT> fft = std::make_unique<classFFT>();
  Tables t{kFftWindowCapacity};
  int init(int n, int fs) {
    return fft->initAnalyzingFFT(n, fs, t.c.data(), t.s.data(), t.br.data());
  }
};

TEST(FftAnalyzer, FullScaleSineOnBinCentreReadsZeroDb) {
  const int n = 8192;
  const double fs = 48000.0;
  Analyzer a;
  ASSERT_EQ(a.init(n, int(fs)), 0);
  // Bin 171 is 171 * 48000 / 8192 = 1001.953125 Hz, a whole number of cycles in the block, so the
  // window alone decides which bins the tone reaches.
  const int bin = 171;
  dspt::Frames x = dspt::sine(1.0, bin * fs / n, fs, n, 0.5);
  std::vector<double> l(n), r(n);
  ASSERT_EQ(a.fft->analyzeFFT(n, 13, l.data(), r.data(), x.data()), 0);
  EXPECT_NEAR(l[bin], 0.0, 1e-9);
  EXPECT_NEAR(r[bin], 20.0 * std::log10(0.5), 1e-9);
  EXPECT_NEAR(l[n - bin], 0.0, 1e-9);      // mirrored upper half
  EXPECT_NEAR(l[bin + 1], -6.0206, 1e-3);  // Hann: neighbours at half amplitude
  // A Hann window spreads a bin-centred tone over three bins only, so five bins away just rounding
  // noise remains.
  EXPECT_LT(l[bin + 5], -200.0);

  // A silent channel reads minus infinity in every bin.
  dspt::Frames quiet = dspt::sine(1.0, bin * fs / n, fs, n, 0.0);
  ASSERT_EQ(a.fft->analyzeFFT(n, 13, l.data(), r.data(), quiet.data()), 0);
  // The left lane is still at full scale, so any leakage between lanes would make these values
  // finite.
  for (int k = 0; k < n; ++k) ASSERT_TRUE(std::isinf(r[size_t(k)]) && r[size_t(k)] < 0) << k;
}

TEST(FftAnalyzer, SetUpRefusesSizesItsTablesCannotHold) {
  struct Case {
    int points;
    int want;
  };
  // 65536 is a power of two but exceeds the 32768 table entries; 6000 and 8193 would fit but are
  // not powers of two.
  const Case cases[] = {{8192, 0}, {32768, 0}, {1, 0},     {65536, -1}, {1 << 20, -1},
                        {0, -1},   {-8, -1},   {6000, -1}, {8193, -1}};
  Analyzer a;
  for (const Case& c : cases) EXPECT_EQ(a.init(c.points, 44100), c.want) << c.points;
  ASSERT_EQ(a.init(1024, 44100), 0);
  // A size or stage count other than the tables' is refused, nothing written.
  std::vector<double> l(2048, 7.0), r(2048, 7.0);
  dspt::Frames x(2048);
  EXPECT_EQ(a.fft->analyzeFFT(2048, 11, l.data(), r.data(), x.data()), -68);
  EXPECT_EQ(l[0], 7.0);
  // Here the size matches but the stage count does not: 1024 needs 10.
  EXPECT_EQ(a.fft->analyzeFFT(1024, 9, l.data(), r.data(), x.data()), -68);
  // The matching call still succeeds after both refusals.
  EXPECT_EQ(a.fft->analyzeFFT(1024, 10, l.data(), r.data(), x.data()), 0);
}

TEST(FftAnalyzer, DsdBitsExpandToFullScaleLevels) {
  const unsigned char left[2] = {0x96, 0xF0}, right[2] = {0x00, 0xFF};
  int l[12], r[12];
  auto fft = std::make_unique<classFFT>();
  ASSERT_EQ(fft->decimationDsd(12, 0, l, r, left, right), 0);
  const int P = 2147483647, M = -2147483647;
  // Bits are taken from the highest down: 0x96 = 10010110 gives P M M P M P P M, then the top four
  // bits of 0xF0 give four P. Twelve samples stop in mid-byte.
  const int wantL[12] = {P, M, M, P, M, P, P, M, P, P, P, P};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(l[i], wantL[i]) << i;
    EXPECT_EQ(r[i], i < 8 ? M : P) << i;
  }
}

}  // namespace
