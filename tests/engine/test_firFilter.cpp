// Rate converters and FIR design: the measured response of real conversions
// against the designed filter (computed independently in numpy), images and
// aliases, where an impulse lands, the FFT form, the envelope, matrix and EQ
// switch, the meter tables, and the design's array bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <fstream>
#include <sstream>

#include "engine/convPlan.h"
#include "engine/fft.h"
#include "engine/firFilter.h"
#include "engine/peakEq.h"
#include "engine/tonmorph.h"
#include "tests/support/dspTestUtil.h"
#include "tests/support/firKernelChoice.h"
#include "tests/support/testEnv.h"

namespace {

TEST(FirArith, LcmAndGcd) {
  struct Case {
    long long a, b, lcm, gcd;
  };
  const Case cases[] = {
      {44100, 48000, 7056000, 300},
      {2822400, 44100, 2822400, 44100},
      {0, 48000, 0, 0},
      {48000, 0, 0, 0},
      {-44100, 48000, 0, 0},
      {22579200, 48000, 112896000, 9600},
      {384000, 352800, 56448000, 2400},
      {2147483647, 2147483646, 4611686011984936962LL, 1},
      {1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(getLcm(c.a, c.b), c.lcm) << c.a << " " << c.b;
    EXPECT_EQ(getGcd(c.a, c.b), c.gcd) << c.a << " " << c.b;
  }
}

TEST(FirDesign, ShapeSymmetryPaddingAndBounds) {
  const double fs = 7056000, cutoff = 19845;
  const unsigned up = 160;
  std::vector<double2> c(31 + 100, double2{7.0, 7.0});
  gAudio_setDecimFirParam(0, fs, cutoff, 31, c.data(), up, 1.0, 100);
  EXPECT_DOUBLE_EQ(c[15].left, 2.0 * up * cutoff / fs);
  for (int i = 1; i <= 15; ++i) {
    EXPECT_EQ(c[size_t(15 - i)].left, c[size_t(15 + i)].left) << i;
    EXPECT_EQ(c[size_t(15 + i)].left, c[size_t(15 + i)].right);
  }
  for (size_t i = 31; i < 100; ++i) ASSERT_EQ(c[i].left, 0.0) << "zero padding up to fftSize";
  EXPECT_EQ(c[100].left, 7.0) << "nothing past fftSize";

  // Without an FFT size exactly the 2h + 1 coefficients are written.
  std::vector<double2> d(32, double2{7.0, 7.0});
  gAudio_setDecimFirParam(0, fs, cutoff, 31, d.data(), up, 1.0, 0);
  EXPECT_EQ(d[31].left, 7.0);
  // The capacity-bounded form never writes past what the array holds, even
  // for an even length whose design has taps + 1 coefficients.
  struct Cap {
    int taps;
    long long capacity;
    int written;
  };
  const Cap caps[] = {{32, 32, 32}, {511, 511, 511}, {25, 25, 25}, {25, 40, 25}, {8, 4, 4}};
  for (const Cap& k : caps) {
    std::vector<double2> e(size_t(k.capacity) + 1, double2{7.0, 7.0});
    EXPECT_EQ(gAudio_designFir(48000, 4000, k.taps, e.data(), k.capacity, 1, 1.0), k.written);
    EXPECT_EQ(e[size_t(k.capacity)].left, 7.0) << k.taps;
  }
  EXPECT_EQ(gAudio_designFir(48000, 4000, 0, d.data(), 32, 1, 1.0), -1);
  EXPECT_EQ(gAudio_designFir(48000, 4000, 31, nullptr, 32, 1, 1.0), -1);
}

struct Conversion {
  const char* name;
  unsigned src, dst;
  bool srcDsd, dstDsd;
  unsigned outFrames;
  std::vector<double> tones;  // source tones, equal amplitude
  bool stopband;              // the tones lie in the stopband
};

struct Plan {
  long long lcm;
  unsigned up, down, taps;
  double cutoff;
};

Plan planFor(const Conversion& c) {
  Plan p;
  p.lcm = getLcm(c.src, c.dst);
  p.up = unsigned(p.lcm / c.src);
  p.down = unsigned(p.lcm / c.dst);
  p.cutoff = convCutoff(c.src, c.dst, true);
  p.taps = selectFirOrder(0, p.up, p.lcm, p.cutoff, c.srcDsd, c.dstDsd);
  return p;
}

double fold(double f, double fs) {
  double g = std::fmod(f, fs);
  return g > fs / 2 ? fs - g : g;
}

// Runs one conversion of a sum of tones through the polyphase converter
// and returns the output's left lane.
std::vector<double> convert(const Conversion& c, const Plan& p, double amp) {
  const size_t nSrc = (size_t(p.down) * (c.outFrames - 1) + p.taps - 1) / p.up + 1;
  std::vector<double> x(nSrc, 0.0);
  for (size_t j = 0; j < nSrc; ++j)
    for (double f : c.tones) x[j] += amp * std::sin(2.0 * M_PI * f * double(j) / c.src);
  dspt::Frames in(nSrc);
  if (c.srcDsd) {
    std::vector<unsigned char> bits = dspt::dsdSecondOrder(x);
    void* ch[2] = {bits.data(), bits.data()};
    EXPECT_EQ(gAudio_upconvert(in.data(), ch, unsigned(nSrc), c.src, unsigned(p.lcm), 0, 1, 0, 0,
                               nullptr),
              0);
  } else {
    for (size_t j = 0; j < nSrc; ++j) in[j] = {x[j], -x[j]};
  }
  std::vector<double2> coefs(2 * (p.taps / 2) + 1);
  gAudio_setDecimFirParam(0, double(p.lcm), p.cutoff, int(p.taps), coefs.data(), p.up, 1.0, 0);
  dspt::Frames out(c.outFrames, double2{0.0, 0.0});
  EXPECT_EQ(
      gAudio_downconvert(out.data(), in.data(), c.outFrames, c.src, c.dst, unsigned(p.lcm), 0, 0,
                         coefs.data(), p.taps, nullptr, 0, nullptr, nullptr, false, nullptr, 1.0),
      0);
  std::vector<double> y(c.outFrames);
  for (size_t i = 0; i < y.size(); ++i) {
    y[i] = out[i].left;
    EXPECT_EQ(out[i].right, c.srcDsd ? out[i].left : -out[i].left);
  }
  return y;
}

class FirScratch : public tb::ScratchDir {};

TEST_F(FirScratch, ConversionsMatchTheDesignedResponse) {
  pPanVol = nullptr;  // identity mix
  const std::vector<double> pass = {100, 1000, 5000, 10000, 15000, 18000};
  const Conversion convs[] = {
      {"44k1-48k", 44100, 48000, false, false, 8192, pass, false},
      {"48k-44k1", 48000, 44100, false, false, 8192, pass, false},
      {"96k-44k1", 96000, 44100, false, false, 8192, pass, false},
      {"dsd64-44k1", 2822400, 44100, true, false, 8192, pass, false},
      {"48k-dsd64", 48000, 2822400, false, true, 131072, pass, false},
      {"48k-44k1 stop", 48000, 44100, false, false, 8192, {23900}, true},
      {"96k-44k1 stop", 96000, 44100, false, false, 8192, {30000, 40000}, true},
      {"dsd64-44k1 stop", 2822400, 44100, true, false, 8192, {30000, 100000}, true},
  };
  struct Comp {
    double fOut, fSrc;
    int tone;
    bool main;
  };
  std::vector<std::vector<Comp>> comps;
  std::vector<Plan> plans;
  std::vector<double> amps;
  std::ofstream manifest(path("manifest.txt"));
  for (size_t ci = 0; ci < sizeof convs / sizeof convs[0]; ++ci) {
    Conversion c = convs[ci];
    Plan p = planFor(c);
    if (!c.stopband) c.tones.push_back(p.cutoff);  // the -6 dB point
    const double amp = c.srcDsd ? 0.06 : 0.1;
    std::vector<double> y = convert(c, p, amp);
    std::vector<Comp> list;
    auto add = [&](double fSrc, int tone, bool main) {
      const double fo = fold(fSrc, c.dst);
      if (fo < 20 || fo > c.dst / 2.0 - 20) return;
      for (const Comp& k : list)
        if (std::fabs(k.fOut - fo) < 20) return;
      list.push_back({fo, fSrc, tone, main});
    };
    for (size_t t = 0; t < c.tones.size(); ++t) add(c.tones[t], int(t), true);
    if (p.up > 1)
      for (size_t t = 0; t < c.tones.size(); ++t) {
        add(c.src - c.tones[t], int(t), false);
        add(c.src + c.tones[t], int(t), false);
      }
    const std::string file = path(std::string("out") + std::to_string(ci) + ".f64");
    ASSERT_TRUE(dspt::writeDoubles(file, y));
    std::ostringstream line;
    line.precision(17);
    line << file << " 0 " << y.size() << ' ' << c.dst << ' ' << p.lcm << ' ' << p.up << ' '
         << p.cutoff << ' ' << p.taps << ' ' << (c.srcDsd ? 2 * amp : amp);
    for (const Comp& k : list) line << ' ' << k.fOut << ' ' << k.fSrc;
    manifest << line.str() << '\n';
    comps.push_back(list);
    plans.push_back(p);
  }
  manifest.close();
  std::string out;
  ASSERT_EQ(dspt::runPy("fir_check.py", tb::shellQuote(path("manifest.txt")), &out), 0) << out;
  std::istringstream lines(out);
  for (size_t ci = 0; ci < comps.size(); ++ci) {
    std::string l;
    ASSERT_TRUE(std::getline(lines, l)) << out;
    std::vector<double> v = dspt::parseNumbers(l);
    ASSERT_EQ(v.size(), 2 * comps[ci].size()) << l;
    const Conversion& c = convs[ci];
    const Plan& p = plans[ci];
    // The window's main-lobe half-width on either side of the cutoff is the
    // design's transition band.
    const double halfWidth = 4.0 * double(p.lcm) / p.taps;
    const double passEnd = p.cutoff - halfWidth, stopStart = p.cutoff + halfWidth;
    // What a measurement can resolve: the test modulator's noise for a DSD
    // source, double rounding otherwise.
    const double floorDb = c.srcDsd ? -95.0 : -120.0;
    for (size_t k = 0; k < comps[ci].size(); ++k) {
      const Comp& cp = comps[ci][k];
      const double meas = v[2 * k], design = v[2 * k + 1];
      SCOPED_TRACE(testing::Message()
                   << c.name << " taps " << p.taps << " fSrc " << cp.fSrc << " fOut " << cp.fOut
                   << " measured " << meas << " designed " << design);
      if (cp.main && !c.stopband) {
        EXPECT_NEAR(meas, design, 0.2);
        if (cp.fSrc == p.cutoff) {
          EXPECT_NEAR(design, -6.02, 0.05);
        } else if (cp.fSrc <= passEnd) {
          EXPECT_NEAR(design, 0.0, 0.01);  // passband
        }
      } else {
        // Images and aliases: no more than the design lets through.
        EXPECT_LT(meas, std::max(design + 1.0, floorDb));
        if (std::fabs(cp.fSrc) >= stopStart) {
          EXPECT_LT(design, -90.0);
        }
      }
    }
  }
}

TEST(FirConvert, ImpulseLandsWhereTheDelayRulesPutIt) {
  pPanVol = nullptr;
  const unsigned src = 44100, dst = 48000;
  const long long lcm = getLcm(src, dst);
  const unsigned up = 160, down = 147, taps = 4095, h = taps / 2;
  std::vector<double2> coefs(taps);
  gAudio_setDecimFirParam(0, double(lcm), 19845, int(taps), coefs.data(), up, 1.0, 0);
  const unsigned frames = 400, j0 = 200;
  const size_t nSrc = (size_t(down) * (frames - 1) + taps - 1) / up + 1;
  dspt::Frames in(nSrc, double2{0, 0}), out(frames, double2{0, 0});
  in[j0] = {1.0, -0.5};
  ASSERT_EQ(
      gAudio_downconvert(out.data(), in.data(), frames, src, dst, unsigned(lcm), 0, 0, coefs.data(),
                         taps, nullptr, 0, nullptr, nullptr, false, nullptr, 1.0),
      0);
  size_t peak = 0;
  for (unsigned i = 0; i < frames; ++i) {
    const long long t =
        (long long)up * j0 - (long long)down * i;  // coefficient index the impulse meets
    const double want = (t >= 0 && t < (long long)taps) ? coefs[size_t(t)].left : 0.0;
    ASSERT_EQ(out[i].left, want) << i;
    ASSERT_EQ(out[i].right, -0.5 * want) << i;
    if (std::fabs(out[i].left) > std::fabs(out[peak].left)) peak = i;
  }
  EXPECT_EQ(peak, (up * j0 - h + down / 2) / down);  // the centre tap, to the nearest output
}

// Every output's sum in one fixed order: taps k mod 4 into four sums (the
// taps after the last whole group of four into the first), then (s0 + s1) +
// (s2 + s3). However the converter schedules its outputs (pairs of
// neighbours, pairs sharing a phase, blocks and the tail), whichever kernel
// sums them (SSE2, AVX2) and wherever it reads the coefficients from (the
// design's array with stride up, or the rows by phase), each output must
// have exactly these bits.
TEST(FirConvert, EveryOutputKeepsItsSummationOrder) {
  pPanVol = nullptr;
  dspt::FirKernelScope restore;
  struct Case {
    unsigned src, dst, frames;
    unsigned lcmTimes;  // 2: factors that are not coprime (an lcm rate twice the least)
  };
  const Case cases[] = {
      {96000, 2822400, 9001, 1},  {96000, 2822400, 3, 1},     {96000, 2822400, 294, 1},
      {44100, 48000, 8999, 1},    {48000, 44100, 5000, 1},    {96000, 192000, 4097, 1},
      {44100, 5644800, 2500, 1},  {2822400, 88200, 300, 1},   {88200, 96000, 1, 1},
      {44100, 384000, 2563, 1},   {44100, 11289600, 1537, 1}, {44100, 48000, 1000, 2},
      {2822400, 5644800, 777, 1},
  };
  for (const Case& c : cases) {
    const long long lcm = getLcm(c.src, c.dst) * c.lcmTimes;
    const unsigned long long up = lcm / c.src, down = lcm / c.dst;
    const unsigned taps = selectFirOrder(0, unsigned(up), lcm, convCutoff(c.src, c.dst, true),
                                         c.src > 1000000, c.dst > 1000000);
    std::vector<double2> coefs(2 * (taps / 2) + 1);
    gAudio_setDecimFirParam(0, double(lcm), convCutoff(c.src, c.dst, true), int(taps), coefs.data(),
                            unsigned(up), 1.0, 0);
    const size_t nSrc = (size_t(down) * (c.frames - 1) + taps - 1) / up + 1;
    dspt::Frames in(nSrc);
    for (size_t j = 0; j < nSrc; ++j)
      in[j] = {std::sin(0.37 * double(j)), std::cos(0.011 * double(j))};
    dspt::Frames want(c.frames);
    for (unsigned i = 0; i < c.frames; ++i) {
      const unsigned long long p = down * i, phi = (up - p % up) % up, first = (p + phi) / up;
      const long long n = (long long)((p + taps - 1) / up - first) + 1;
      double s[2][4] = {};
      for (long long k = 0; k < n; ++k) {
        const int a = k < n / 4 * 4 ? int(k % 4) : 0;
        const double2 cf = coefs[phi + up * k], x = in[first + k];
        s[0][a] += cf.left * x.left;
        s[1][a] += cf.right * x.right;
      }
      want[i].left = (s[0][0] + s[0][1]) + (s[0][2] + s[0][3]);
      want[i].right = (s[1][0] + s[1][1]) + (s[1][2] + s[1][3]);
    }
    tFirRows rows;
    ASSERT_EQ(firRowsBuild(&rows, coefs.data(), taps, unsigned(up), unsigned(down)),
              up > 1 ? 0 : 1);
    for (tFirKernel k : dspt::firKernelsHere()) {
      ASSERT_TRUE(firSetKernel(k));
      for (const tFirRows* r : {(const tFirRows*)nullptr, (const tFirRows*)&rows}) {
        dspt::Frames out(c.frames, double2{0, 0});
        ASSERT_EQ(gAudio_downconvertRows(out.data(), in.data(), c.frames, c.src, c.dst,
                                         unsigned(lcm), 0, 0, coefs.data(), taps, nullptr, 0,
                                         nullptr, nullptr, false, nullptr, 1.0, r),
                  0);
        for (unsigned i = 0; i < c.frames; ++i)
          ASSERT_EQ(std::memcmp(&out[i], &want[i], sizeof(double2)), 0)
              << c.src << "->" << c.dst << " x" << c.lcmTimes << " " << dspt::firKernelName(k)
              << (r ? " rows" : " strided") << " output " << i;
      }
    }
  }
}

// The rows hold every phase's taps once, in the order the outputs meet the
// phases; they are laid out only where they help, and rows built for other
// factors or another length are not used.
TEST(FirConvert, RowsByPhase) {
  pPanVol = nullptr;
  const unsigned taps = 63;
  std::vector<double2> coefs(taps);
  for (unsigned k = 0; k < taps; ++k) coefs[k] = {double(k + 1), -double(k + 1)};
  struct Case {
    unsigned up, down;
  };
  for (const Case& c : {Case{2, 1}, Case{5, 3}, Case{4, 2}, Case{63, 1}}) {
    tFirRows rows;
    ASSERT_EQ(firRowsBuild(&rows, coefs.data(), taps, c.up, c.down), 0);
    std::vector<int> seen(taps, 0);
    for (unsigned phi = 0; phi < c.up; ++phi) {
      const unsigned n = (taps - 1 - phi) / c.up + 1;
      const double2* row = rows.pairs + rows.start[phi];
      EXPECT_EQ(reinterpret_cast<uintptr_t>(row) % 32, 0u) << "row " << phi;
      for (unsigned k = 0; k < n; ++k) {
        ASSERT_EQ(row[k].left, coefs[phi + c.up * k].left) << c.up << " " << phi << " " << k;
        ASSERT_EQ(row[k].right, coefs[phi + c.up * k].right);
        ++seen[phi + c.up * k];
      }
    }
    for (unsigned k = 0; k < taps; ++k)
      EXPECT_EQ(seen[k], 1) << c.up << "/" << c.down << " tap " << k;
    // Output i meets phase (-down i) mod up: consecutive outputs read
    // consecutive rows where the factors are coprime.
    if (std::gcd(c.up, c.down) == 1)
      for (unsigned i = 1; i < c.up; ++i) {
        const unsigned a = (c.up - (c.down * (i - 1)) % c.up) % c.up;
        const unsigned b = (c.up - (c.down * i) % c.up) % c.up;
        EXPECT_LT(rows.start[a], rows.start[b]) << c.up << "/" << c.down << " output " << i;
      }
  }
  tFirRows none;
  EXPECT_EQ(firRowsBuild(&none, coefs.data(), taps, 1, 2), 1) << "up 1: already adjacent";
  EXPECT_EQ(firRowsBuild(&none, coefs.data(), taps, 64, 1), 1) << "up past the length";
  EXPECT_EQ(none.pairs, nullptr);

  // Rows of another design are ignored: the converter reads coefs.
  tFirRows other;
  std::vector<double2> zeros(taps, double2{0, 0});
  ASSERT_EQ(firRowsBuild(&other, zeros.data(), taps, 2, 3), 0);  // down 3, not 1
  const unsigned frames = 40;
  dspt::Frames in(frames + taps, double2{1.0, 1.0}), a(frames, double2{0, 0}), b = a;
  ASSERT_EQ(gAudio_downconvert(a.data(), in.data(), frames, 48000, 96000, 96000, 0, 0, coefs.data(),
                               taps, nullptr, 0, nullptr, nullptr, false, nullptr, 1.0),
            0);
  ASSERT_EQ(
      gAudio_downconvertRows(b.data(), in.data(), frames, 48000, 96000, 96000, 0, 0, coefs.data(),
                             taps, nullptr, 0, nullptr, nullptr, false, nullptr, 1.0, &other),
      0);
  EXPECT_EQ(std::memcmp(a.data(), b.data(), frames * sizeof(double2)), 0);
  EXPECT_NE(a[frames / 2].left, 0.0);
}

TEST(FirConvert, FftFormEqualsDirectConvolution) {
  pPanVol = nullptr;
  const unsigned src = 36000, dst = 48000, lcm = 144000, up = 4, down = 3, taps = 255;
  const int N = 4096, stages = 12;
  std::vector<double2> coefs(N + 1);
  gAudio_setDecimFirParam(3, lcm, 15000, int(taps), coefs.data(), up, 1.0, N);
  auto fft = std::make_unique<classFFT>();
  std::vector<double2> ct(N), st(N), A(coefs.begin(), coefs.begin() + N), B(N), C(N);
  std::vector<int> br(N);
  ASSERT_EQ(fft->calcFftCoef(N, ct.data(), st.data(), br.data()), 0);
  ASSERT_EQ(fft->doFft(N, stages, B.data(), C.data(), A.data()), 0);
  // A zero-stuffed block of noise-like PCM.
  const unsigned nSrc = N / up;
  dspt::Frames pcm(nSrc), z(N + 8);
  for (unsigned j = 0; j < nSrc; ++j)
    pcm[j] = {std::sin(j * 0.37) + 0.3 * std::cos(j * 1.9), std::sin(j * 0.011)};
  ASSERT_EQ(
      gAudio_upconvertFreqAxis(z.data(), pcm.data(), nullptr, nSrc, src, lcm, 0, 0, 0, 0, nullptr),
      0);
  for (unsigned m = 0; m < N; ++m) {
    if (m % up)
      ASSERT_EQ(z[m].left, 0.0);
    else
      ASSERT_EQ(z[m].left, pcm[m / up].left);
  }
  const unsigned frames = (N - taps) / down;
  dspt::Frames out(frames);
  ASSERT_EQ(gAudio_downconvertFreqAxis(out.data(), z.data(), frames, src, dst, lcm, 0, 0, B.data(),
                                       C.data(), taps, nullptr, 0, fft.get(), N, stages, nullptr,
                                       nullptr, false, nullptr),
            0);
  for (unsigned i = 0; i < frames; ++i) {
    double l = 0, r = 0;
    for (unsigned k = 0; k < taps; ++k) {
      l += coefs[k].left * z[taps + i * down - k].left;
      r += coefs[k].left * z[taps + i * down - k].right;
    }
    ASSERT_NEAR(out[i].left, l, 1e-11) << i;
    ASSERT_NEAR(out[i].right, r, 1e-11) << i;
  }
  // A block too short for the outputs asked for is refused, not overread.
  EXPECT_EQ(gAudio_downconvertFreqAxis(out.data(), z.data(), frames + 2, src, dst, lcm, 0, 0,
                                       B.data(), C.data(), taps, nullptr, 0, fft.get(), N, stages,
                                       nullptr, nullptr, false, nullptr),
            -1);
}

// The filtered path takes its envelope gains a stretch at a time: every
// output still gets the gain of stepping the table one output after the
// other (a ramp by repeated additions, one segment advance per output at
// most, even where two entries share a position), across the converter's
// blocks of outputs, and the state it leaves is that of the last step.
TEST(FirConvert, FilteredEnvelopeStepsOneOutputAtATime) {
  pPanVol = nullptr;
  const unsigned src = 44100, dst = 48000, frames = 3000, taps = 4095;
  const long long lcm = getLcm(src, dst);
  const unsigned up = 160, down = 147;
  std::vector<double2> coefs(taps);
  gAudio_setDecimFirParam(0, double(lcm), 19845, int(taps), coefs.data(), up, 1.0, 0);
  tFirRows rows;
  ASSERT_EQ(firRowsBuild(&rows, coefs.data(), taps, up, down), 0);
  const size_t nSrc = (size_t(down) * (frames - 1) + taps - 1) / up + 1;
  dspt::Frames in(nSrc);
  for (size_t j = 0; j < nSrc; ++j) in[j] = {std::sin(0.1 * double(j)), std::cos(0.07 * double(j))};
  dspt::Frames x(frames, double2{0, 0});
  ASSERT_EQ(gAudio_downconvertRows(x.data(), in.data(), frames, src, dst, unsigned(lcm), 0, 0,
                                   coefs.data(), taps, nullptr, 0, nullptr, nullptr, false, nullptr,
                                   1.0, &rows),
            0);
  tDspVolItem table[kDspVolItems];
  for (int k = 0; k < kDspVolItems; ++k) table[k] = {kDspVolEnd, 1.0, 0.0, 0};
  table[0] = {0, 0.0, 0.0, 0};
  table[1] = {150, 0.0, 1.0 / 1000, 1};  // fade-in across the first block boundary
  table[2] = {1150, 0.7, 0.0, 0};
  table[3] = {1600, 0.5, 0.0, 0};  // two entries at one position
  table[4] = {1600, 0.9, 0.0, 0};
  table[5] = {2100, 0.9, -0.9 / 777, -1};
  table[6] = {2877, 0.0, 0.0, 0};
  const tDspVolParam start{0.25, 40, 0};
  tDspVolParam want = start, vol = start;
  dspt::Frames out(frames, double2{0, 0});
  ASSERT_EQ(gAudio_downconvertRows(out.data(), in.data(), frames, src, dst, unsigned(lcm), 0, 0,
                                   coefs.data(), taps, nullptr, 0, &vol, table, false, nullptr, 1.0,
                                   &rows),
            0);
  for (unsigned i = 0; i < frames; ++i) {
    if (want.segment + 1 < kDspVolItems && table[want.segment + 1].position <= want.counter)
      ++want.segment;
    const tDspVolItem& it = table[want.segment];
    want.gain = (it.kind == 1 || it.kind == -1) ? want.gain + it.step : it.value;
    ++want.counter;
    ASSERT_EQ(out[i].left, want.gain * x[i].left) << i;
    ASSERT_EQ(out[i].right, want.gain * x[i].right) << i;
  }
  EXPECT_EQ(vol.segment, want.segment);
  EXPECT_EQ(vol.counter, want.counter);
  EXPECT_EQ(std::memcmp(&vol.gain, &want.gain, sizeof(double)), 0);
  EXPECT_EQ(want.segment, 6);
}

TEST(FirConvert, EnvelopeMatrixAndEqSwitch) {
  const unsigned n = 64;
  dspt::Frames in(n);
  for (unsigned i = 0; i < n; ++i) in[i] = {0.5 + i * 0.001, -0.25};
  // Identity matrix, constant envelope 1.0, equal rates: the input times gain.
  double identity[16] = {1, 0, 0, 1};
  pPanVol = identity;
  tDspVolItem table[kDspVolItems];
  for (int k = 0; k < kDspVolItems; ++k) table[k] = {kDspVolEnd, 1.0, 0.0, 0};
  table[0] = {0, 1.0, 0.0, 0};
  tDspVolParam vol{1.0, 0, 0};
  dspt::Frames out(n, double2{0, 0});
  ASSERT_EQ(gAudio_downconvert(out.data(), in.data(), n, 48000, 48000, 48000, 0, 0, nullptr, 0,
                               nullptr, 0, &vol, table, false, nullptr, 3.0),
            0);
  for (unsigned i = 0; i < n; ++i) {
    ASSERT_EQ(out[i].left, in[i].left * 3.0);
    ASSERT_EQ(out[i].right, in[i].right * 3.0);
  }
  EXPECT_EQ(vol.counter, (long long)n);

  // A falling ramp of L samples from position 10 takes the gain from 1 to 0;
  // the segment advances on the first output whose counter reaches it.
  const int L = 40;
  table[1] = {10, 1.0, -1.0 / L, -1};
  table[2] = {10 + L, 0.0, 0.0, 0};
  vol = {1.0, 0, 0};
  double swap[16] = {0, 1, 1, 0};  // L' = R, R' = L
  pPanVol = swap;
  dspt::Frames o2(n, double2{0, 0});
  ASSERT_EQ(gAudio_downconvert(o2.data(), in.data(), n, 48000, 48000, 48000, 0, 0, nullptr, 0,
                               nullptr, 0, &vol, table, false, nullptr, 1.0),
            0);
  for (unsigned i = 0; i < n; ++i) {
    double g = i < 10 ? 1.0 : (i < 10u + L ? 1.0 - double(i - 10 + 1) / L : 0.0);
    ASSERT_NEAR(o2[i].left, g * in[i].right, 1e-12) << i;
    ASSERT_NEAR(o2[i].right, g * in[i].left, 1e-12) << i;
  }
  EXPECT_EQ(vol.segment, 2);
  pPanVol = identity;

  // The EQ: applied when asked and the master switch is on, not otherwise.
  bool master = false;
  tPEQ peq;
  peq.pEnable = &master;
  peq.totalGainLinear = 0.5;
  for (bool sw : {false, true}) {
    master = sw;
    for (bool eq : {false, true}) {
      dspt::Frames o3(n, double2{0, 0});
      vol = {1.0, 0, 0};
      table[1] = {kDspVolEnd, 1.0, 0.0, 0};
      ASSERT_EQ(gAudio_downconvert(o3.data(), in.data(), n, 48000, 48000, 48000, 0, 0, nullptr, 0,
                                   nullptr, 0, &vol, table, eq, &peq, 1.0),
                0);
      EXPECT_EQ(o3[5].left, (sw && eq) ? in[5].left * 0.5 : in[5].left) << sw << eq;
    }
  }
  pPanVol = nullptr;
}

TEST(FirConvert, UpconvertForms) {
  const unsigned char l[2] = {0x96, 0xFF}, r[2] = {0x00, 0x0F};
  void* ch[2] = {const_cast<unsigned char*>(l), const_cast<unsigned char*>(r)};
  dspt::Frames o(64, double2{9, 9});
  // hold = 1: each bit repeated up times (44100 -> lcm 88200: up 2).
  ASSERT_EQ(gAudio_upconvert(o.data(), ch, 8, 44100, 88200, 1, 1, 0, 0, nullptr), 0);
  const int bits96[8] = {1, 0, 0, 1, 0, 1, 1, 0};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(o[size_t(2 * i)].left, bits96[i] ? 2.0 : -2.0);
    EXPECT_EQ(o[size_t(2 * i + 1)].left, bits96[i] ? 2.0 : -2.0);
    EXPECT_EQ(o[size_t(2 * i)].right, -2.0);
  }
  // hold = 0: one pair per bit from bitOffset.
  ASSERT_EQ(gAudio_upconvert(o.data(), ch, 8, 2822400, 2822400, 0, 1, 0, 4, nullptr), 0);
  const int from4[8] = {0, 1, 1, 0, 1, 1, 1, 1};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(o[size_t(i)].left, from4[i] ? 2.0 : -2.0) << i;
    EXPECT_EQ(o[size_t(i)].right, -2.0) << i;  // 0x00 then the high, clear bits of 0x0F
  }
  // PCM with a lead of zero pairs.
  dspt::Frames pcm = {{0.1, 0.2}, {0.3, 0.4}};
  void* pc[2] = {pcm.data(), nullptr};
  ASSERT_EQ(gAudio_upconvert(o.data(), pc, 2, 44100, 132300, 1, 0, 2, 0, nullptr), 0);
  EXPECT_EQ(o[0].left, 0.0);
  EXPECT_EQ(o[1].right, 0.0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(o[size_t(2 + k)].left, 0.1);
    EXPECT_EQ(o[size_t(5 + k)].right, 0.4);
  }
  // Zero-stuffed DSD for the FFT form.
  unsigned char* dp[2] = {const_cast<unsigned char*>(l), const_cast<unsigned char*>(r)};
  ASSERT_EQ(gAudio_upconvertFreqAxis(o.data(), nullptr, dp, 8, 44100, 132300, 0, 1, 0, 0, nullptr),
            0);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(o[size_t(3 * i)].left, bits96[i] ? 2.0 : -2.0);
    EXPECT_EQ(o[size_t(3 * i + 1)].left, 0.0);
    EXPECT_EQ(o[size_t(3 * i + 2)].right, 0.0);
  }
  EXPECT_EQ(gAudio_upconvert(o.data(), ch, 8, 44100, 100000, 1, 1, 0, 0, nullptr),
            -1);  // no whole up
}

TEST(FirMeter, TablesAndSplitFir) {
  const int taps = 25;
  std::vector<double> tables(size_t(meterFirTableSize(taps)) + 1, 7.0);
  ASSERT_EQ(meterFirTableSize(taps), 4 * 256);
  ASSERT_EQ(gAudio_setMeterFirParam(2822400.0, 20000.0, taps, tables.data()), 0);
  EXPECT_EQ(tables.back(), 7.0);
  // A byte stream through the tables equals the FIR of its +-1 bits.
  std::vector<double> c(32, 0.0);
  const int h = taps / 2;
  for (int i = -h; i <= h; ++i) {
    double T = 2 * h + 1;
    c[size_t(i + h)] =
        i == 0 ? 2.0 * 20000.0 / 2822400.0
               : std::sin(2 * M_PI * 20000.0 * i / 2822400.0) / (M_PI * i) *
                     (0.42 + 0.5 * std::cos(2 * M_PI * i / T) + 0.08 * std::cos(4 * M_PI * i / T));
  }
  const unsigned char bytes[4] = {0x96, 0x0F, 0xA5, 0x3C};
  double viaTables = 0, direct = 0;
  for (int j = 0; j < 4; ++j) {
    viaTables += tables[size_t(256 * j + bytes[j])];
    for (int m = 0; m < 8; ++m)
      direct += ((bytes[j] >> (7 - m)) & 1 ? 1.0 : -1.0) * c[size_t(8 * j + m)];
  }
  EXPECT_NEAR(viaTables, direct, 1e-15);

  // The meter FIR over a history part and a current part.
  std::vector<double2> co(9), hist(9), cur(9);
  for (int k = 0; k < 9; ++k) {
    co[size_t(k)] = {0.1 * (k + 1), 0.1 * (k + 1)};
    hist[size_t(k)] = {double(k), -double(k)};
    cur[size_t(k)] = {100.0 + k, 1.0};
  }
  for (int hc : {0, 3, 9, 12, -1}) {
    double2 o;
    ASSERT_EQ(gAudioDecimationFir(&o, cur.data(), co.data(), 9, hist.data(), hc), 0);
    const int hh = std::max(0, std::min(hc, 9));
    double want = 0;
    for (int k = 0; k < hh; ++k) want += hist[size_t(k)].left * co[size_t(k)].left;
    for (int k = 0; k < 9 - hh; ++k) want += cur[size_t(k)].left * co[size_t(hh + k)].left;
    EXPECT_NEAR(o.left, want, 1e-12) << hc;
  }
}

}  // namespace
