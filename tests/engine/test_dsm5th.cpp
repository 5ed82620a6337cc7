// Fifth-order modulator: in-band SNR measured in numpy on the raw bit
// stream, the overload guard, mute convergence, fades, the DSD-pure splice
// table, bit-exact pass-through, phase continuity, the presets, and every
// kernel of the loop against the scalar order.
#include <emmintrin.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "engine/dsm5th.h"
#include "engine/simdKernel.h"
#include "tests/support/dspTestUtil.h"
#include "tests/support/testEnv.h"

namespace {

constexpr double kUnit = 36028797018963968.0;  // 2^55: the 1-bit level
// Full scale of PCM fed to the modulator: the rate converter's gain for a
// DSD target (2^54), so PCM 1.0 is half the 1-bit level.
constexpr double kFullScale = 18014398509481984.0;
// "1 kHz" on a bin centre of the 2^20-sample (DSD64) analysis: 1001.33 Hz.
const double kToneHz = 372.0 * 2822400.0 / 1048576.0;

using Bytes = std::vector<unsigned char>;

// Modulates a stereo signal in blocks; returns the two lanes' bytes.
void modulate(classDsm5th& m, const dspt::Frames& in, unsigned block, Bytes* l, Bytes* r,
              double mute = 0.0) {
  l->assign(in.size() / 8, 0);
  r->assign(in.size() / 8, 0);
  const double2 amt{mute, mute};
  for (size_t pos = 0; pos < in.size(); pos += block) {
    unsigned n = unsigned(std::min<size_t>(block, in.size() - pos));
    unsigned char* out[2] = {l->data() + pos / 8, r->data() + pos / 8};
    m.dsm5th(out, &in[pos], n, 0, &amt);
  }
}

dspt::Frames tone(double dbfs, double f, double fs, size_t n) {
  const double a = std::pow(10.0, dbfs / 20.0) * kFullScale;
  dspt::Frames x(n);
  for (size_t i = 0; i < n; ++i) {
    const double s = std::sin(2.0 * M_PI * f * double(i) / fs);
    x[i] = {a * s, -a * s};
  }
  return x;
}

class DsmScratch : public tb::ScratchDir {};

TEST_F(DsmScratch, InBandSnrOfSineAtDsd64AndHigher) {
  struct Case {
    double rate;
    double dbfs;
    double minSnr;
  };
  const Case cases[] = {
      {2822400, -60, 40}, {2822400, -20, 80}, {2822400, -6, 95},
      {2822400, -3, 97},  {5644800, -6, 0},   {11289600, -6, 0},
  };
  std::string files;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case& c = cases[i];
    const size_t n = (size_t(1) << 20) * size_t(c.rate / 2822400) + 65536;
    classDsm5th m;
    m.initDsm5thIntegrators(0);
    Bytes l, r;
    modulate(m, tone(c.dbfs, kToneHz, c.rate, n), 4096, &l, &r);
    for (int lane = 0; lane < 2; ++lane) {
      std::string f = path("snr" + std::to_string(i) + (lane ? "r" : "l") + ".dsd");
      ASSERT_TRUE(dspt::writeBytes(f, lane ? r.data() : l.data(), l.size()));
      files += " " + tb::shellQuote(f) + " ";
    }
  }
  std::vector<double> snr;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    std::string out;
    std::string fl = tb::shellQuote(path("snr" + std::to_string(i) + "l.dsd")) + " " +
                     tb::shellQuote(path("snr" + std::to_string(i) + "r.dsd"));
    char args[64];
    std::snprintf(args, sizeof args, "%d %.9f 65536 ", int(cases[i].rate), kToneHz);
    ASSERT_EQ(dspt::runPy("dsd_snr.py", args + fl, &out), 0);
    std::vector<double> v = dspt::parseNumbers(out);
    ASSERT_EQ(v.size(), 2u) << out;
    std::printf("rate %.0f level %.0f dBFS: SNR %.2f / %.2f dB\n", cases[i].rate, cases[i].dbfs,
                v[0], v[1]);
    snr.push_back(std::min(v[0], v[1]));
  }
  for (size_t i = 0; i < 4; ++i) EXPECT_GE(snr[i], cases[i].minSnr) << cases[i].dbfs << " dBFS";
  EXPECT_GT(snr[4], snr[2] + 10) << "DSD128 above DSD64";
  EXPECT_GT(snr[5], snr[4] + 10) << "DSD256 above DSD128";
}

}  // namespace

namespace {

bool bitAt(const Bytes& b, size_t t) { return (b[t / 8] >> (7 - t % 8)) & 1; }

// First-order modulator of the fallback path, written out independently.
Bytes firstOrder(const std::vector<double>& x, size_t n) {
  Bytes out(n / 8, 0);
  int64_t acc = 0;
  for (size_t i = 0; i < n; ++i) {
    const bool bit = acc >= 0;
    if (bit) out[i / 8] |= uint8_t(0x80 >> (i % 8));
    acc += int64_t(x[i]) - (bit ? int64_t(kUnit) : -int64_t(kUnit));
  }
  return out;
}

TEST(Dsm, OverloadGuardTripsOnFullScaleSquareAndRecovers) {
  classDsm5th m;
  m.initDsm5thIntegrators(0);
  const size_t sq = 8 * 20000, quiet = 8 * 30000, n = sq + quiet;
  dspt::Frames in(n);
  std::vector<double> lane(n);
  for (size_t i = 0; i < n; ++i) {
    double v = i < sq ? ((i / 1400) % 2 ? -2.0 : 2.0) * kFullScale
                      : 0.25 * kFullScale * std::sin(i * 0.002);
    in[i] = {v, v};
    lane[i] = v;
  }
  Bytes l(n / 8), r(n / 8);
  const double2 amt{0, 0};
  std::vector<int> ov(n / 8);
  int holdMax = 0;
  for (size_t j = 0; j < n / 8; ++j) {  // byte by byte, to watch the guard
    unsigned char* o[2] = {&l[j], &r[j]};
    m.dsm5th(o, &in[8 * j], 8, 0, &amt);
    ov[j] = m.overload;
    holdMax = std::max(holdMax, m.overloadHold);
  }
  // Blocks of any size give the same stream.
  classDsm5th m2;
  m2.initDsm5thIntegrators(0);
  Bytes l2, r2;
  modulate(m2, in, 4096, &l2, &r2);
  EXPECT_EQ(l2, l);
  size_t first = 0;
  while (first < ov.size() && !ov[first]) ++first;
  ASSERT_LT(first, sq / 8) << "the guard never tripped";
  size_t end = first;
  while (end < ov.size() && ov[end]) ++end;
  EXPECT_LT(end, ov.size()) << "the guard never released";
  EXPECT_GE(end - first, 5001u) << "at least 5001 bytes come from the fallback";
  // Renewed runaways while the square lasts restart the count: the release
  // comes no sooner than 5000 bytes after the loud stretch ends.
  EXPECT_GE(end, sq / 8 + 5000);
  EXPECT_EQ(holdMax, 5000);
  // While the guard holds, the output is the first-order stream delayed by
  // 15 samples (the fallback runs from the start, its history 0x96...).
  Bytes ref = firstOrder(lane, n);
  for (size_t j = first + 2; j + 1 < end; ++j)
    for (int k = 0; k < 8; ++k) {
      const size_t t = 8 * j + size_t(k);
      ASSERT_EQ(bitAt(l, t), bitAt(ref, t - 15)) << "byte " << j;
    }
  // After the release the loop modulates normally again: ones and zeros
  // balance around the quiet signal and no further overload occurs.
  size_t ones = 0, tail = 0;
  for (size_t j = end + 100; j < ov.size(); ++j, ++tail) {
    ASSERT_EQ(ov[j], 0) << j;
    ones += size_t(__builtin_popcount(l[j]));
  }
  EXPECT_NEAR(double(ones) / double(8 * tail), 0.5, 0.01);
}

TEST(Dsm, FullMuteConvergesToSilenceByte) {
  // Gain 0 from the start of a PCM conversion: the fraction cutting puts
  // the loop on its grid, the lanes splice into the silence pattern and
  // stay there.
  classDsm5th m;
  initParamsConverting(&m, true);  // PCM source: modulated start
  m.dsdPure = false;
  m.initDsm5thIntegrators(0);
  const unsigned block = 4096;
  dspt::Frames in(block, double2{0.0, 0.0});
  int firstSilent = -1;
  for (int bi = 0; bi < 64; ++bi) {
    Bytes l(block / 8), r(block / 8);
    unsigned char volatile* o[2] = {l.data(), r.data()};
    ASSERT_EQ(convertPcm2Dsd(&m, o, in.data(), block, 0, nullptr, nullptr, 0, 0.0), 0);
    EXPECT_TRUE(m.fullMute);
    bool silent = true;
    for (size_t j = 0; j < l.size(); ++j) silent = silent && l[j] == 0x96 && r[j] == 0x96;
    if (silent && firstSilent < 0) firstSilent = bi;
    if (firstSilent >= 0) {
      EXPECT_TRUE(silent) << "block " << bi << " after silence from block " << firstSilent;
    }
  }
  EXPECT_GE(firstSilent, 0) << "never reached the silence byte";
  EXPECT_LT(firstSilent, 32);
  EXPECT_EQ(m.pureActive[0], 1);
  EXPECT_EQ(m.pureActive[1], 1);
}

TEST(Dsm, MuteAmountAndSmoothing) {
  struct Case {
    double gain, mute;
    bool full;
  };
  const Case cases[] = {{0.5, 0.0, false},
                        {0.011, 0.0, false},
                        {0.01, 0.99, false},
                        {0.0, 1.0, true},
                        {1.0, 0.0, false}};
  for (const Case& c : cases) {
    classDsm5th m;
    m.initDsm5thIntegrators(0);
    initParamsConverting(&m, true);  // PCM source: modulated start
    m.dsdPure = false;
    dspt::Frames in(64, double2{0, 0});
    Bytes l(8), r(8);
    unsigned char volatile* o[2] = {l.data(), r.data()};
    ASSERT_EQ(convertPcm2Dsd(&m, o, in.data(), 64, 0, nullptr, nullptr, 0, c.gain), 0);
    EXPECT_EQ(m.muteTarget.left, c.mute) << c.gain;
    EXPECT_EQ(m.muteTarget.right, c.mute) << c.gain;
    EXPECT_EQ(m.fullMute, c.full) << c.gain;
  }
  // The library preset smooths by 0.9 per byte: 0.1 after one byte, within
  // 5e-05 of the target after 94 bytes (not yet after 93).
  classDsm5th m;
  m.initDsm5thIntegrators(0);
  const double2 one{1.0, 1.0};
  dspt::Frames in(16, double2{0, 0});
  Bytes l(2), r(2);
  unsigned char* o[2] = {l.data(), r.data()};
  m.dsm5th(o, in.data(), 16, 0, &one);  // two bytes: one smoothing step (the last byte reuses it)
  EXPECT_NEAR(m.muteLevel.left, 0.1, 1e-15);
  int bytes = 1;
  while (std::fabs(m.muteLevel.left - 1.0) >= 5e-05) {
    m.dsm5th(o, in.data(), 16, 0, &one);
    ++bytes;
  }
  EXPECT_EQ(bytes, 94);
}

TEST(Dsm, SpliceDelayFromFilterLength) {
  struct Case {
    int fir, delay;
  };
  const Case cases[] = {{0, 17}, {1, 17}, {2, 17}, {3, 18}, {511, 272}, {4095, 2064}};
  for (const Case& c : cases) {
    classDsm5th m;
    m.initDsm5thIntegrators(0);
    initParamsConverting(&m, true);  // PCM source: modulated start
    dspt::Frames in(64, double2{0, 0});
    Bytes l(8), r(8);
    unsigned char volatile* o[2] = {l.data(), r.data()};
    ASSERT_EQ(convertPcm2Dsd(&m, o, in.data(), 64, 0, nullptr, nullptr, c.fir, 0.5), 0);
    EXPECT_EQ(m.sDelayConvFir, c.delay) << c.fir;
  }
}

// The decision table of one block, row by row: pending request, the
// lane's source/modulated state, gain and DSD-pure permission; the actions
// on the cutting flags, pureWanted and the acknowledgement, and what the
// lane is compared with.
TEST(Dsm, SpliceDecisionTableRows) {
  enum { S = 0, M = 1 };
  const int kKeep = -1;
  struct Row {
    int req;  // 0 none, 1, 2 (pending)
    int active, wanted;
    double gain;
    bool pure;
    int cfAfter;  // starting from 0x01 (cutting off): kKeep = 0x01
    int wantedAfter;
    int ackAfter;  // kKeep = unchanged (0)
    int cmp;
  };
  const Row rows[] = {
      {0, 0, 0, 0.0, true, 0x81, 1, kKeep, M},
      {0, 0, 1, 1.0, true, 0x81, 1, kKeep, S},
      {0, 1, 1, 1.0, true, 0x00, 1, kKeep, S},
      {0, 1, 1, 0.5, true, 0x00, 0, kKeep, S},
      {0, 1, 1, 1.0, false, 0x00, 0, kKeep, S},
      {1, 1, 1, 1.0, true, 0x00, 1, 1, S},  // acknowledgements are ORed
      {1, 1, 1, 0.5, true, kKeep, 0, kKeep, M},
      {1, 1, 0, 0.0, false, kKeep, 0, kKeep, M},
      {1, 1, 0, 0.5, false, kKeep, 0, kKeep, S},
      {1, 0, 1, 0.0, false, kKeep, 1, kKeep, M},
      {1, 0, 1, 0.5, false, kKeep, 1, kKeep, S},
      // "request 1, modulated, not wanted, unity gain, pure": the block's
      // step 4 has already made the lane wanted, so the (1, 0, 1) row runs.
      {1, 0, 0, 1.0, true, kKeep, 1, kKeep, S},
      {1, 0, 0, 1.0, false, kKeep, 0, 1, S},
      {1, 0, 0, 0.0, false, kKeep, 0, kKeep, M},
      {1, 0, 0, 0.5, false, 0x00, 0, kKeep, S},
      {2, 1, 1, 0.0, true, 0x00, 1, 2, M},
      {2, 1, 1, 0.5, true, kKeep, 0, kKeep, S},
      {2, 1, 0, 0.0, false, kKeep, 0, kKeep, M},
      {2, 1, 0, 0.5, false, kKeep, 0, kKeep, S},
      {2, 0, 1, 0.0, false, kKeep, 1, kKeep, M},
      {2, 0, 1, 0.5, false, 0x00, 0, kKeep, S},
      {2, 0, 0, 0.0, false, 0x81, 1, kKeep, M},
      {2, 0, 0, 0.5, false, kKeep, 0, kKeep, S},
  };
  const unsigned count = 256;
  Bytes srcL(count / 8 + 8, 0x5A), srcR(count / 8 + 8, 0xA5);
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    const Row& w = rows[i];
    SCOPED_TRACE(testing::Message() << "row " << i);
    classDsm5th m;
    m.initDsm5thIntegrators(0);
    initParamsConverting(&m);
    m.dsdPure = w.pure;
    if (w.req) reqDsdConvertWithFading(&m, 0, w.req), reqDsdConvertWithFading(&m, 1, w.req);
    for (int l = 0; l < 2; ++l) {
      m.pureActive[l] = w.active;
      m.pureWanted[l] = w.wanted;
      m.cutFlags[l] = 0x01;
      m.matchThreshold = 100;  // no splice completes: the row's state stays visible
    }
    dspt::Frames in(count, double2{0, 0});
    Bytes l(count / 8), r(count / 8);
    unsigned char volatile* o[2] = {l.data(), r.data()};
    unsigned char* src[2] = {srcL.data(), srcR.data()};
    ASSERT_EQ(convertPcm2Dsd(&m, o, in.data(), count, 0, nullptr, src, 0, w.gain), 0);
    for (int lane = 0; lane < 2; ++lane) {
      // A pure lane with unity gain wants the source whatever the row.
      EXPECT_EQ(m.cutFlags[lane], w.cfAfter == kKeep ? 0x01 : w.cfAfter) << "lane " << lane;
      EXPECT_EQ(m.pureWanted[lane], w.wantedAfter) << "lane " << lane;
      EXPECT_EQ(m.sFadeAck[lane], w.ackAfter == kKeep ? 0 : w.ackAfter) << "lane " << lane;
      EXPECT_EQ(m.sDsmLastCompare[lane], w.cmp) << "lane " << lane;
    }
  }
}

Bytes randomBits(size_t bytes, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(bytes);
  for (auto& v : b) v = uint8_t(rng());
  return b;
}

// Runs convertPcm2Dsd over a DSD source in blocks with a gain per block;
// the PCM fed to the modulator is the source's own bit stream at the
// 1-bit level (a same-rate DSD conversion).
// Block bi of such a run, into outL/outR (sized for the whole run).
void pureBlock(classDsm5th& m, const Bytes& srcL, const Bytes& srcR, unsigned block, size_t bi,
               double gain, Bytes* outL, Bytes* outR) {
  const size_t at = bi * block / 8;
  dspt::Frames in(block);
  for (unsigned i = 0; i < block; ++i) {
    const size_t t = bi * block + i;
    in[i] = {(bitAt(srcL, t) ? 1 : -1) * gain * 2.0 * kFullScale * 0.5,
             (bitAt(srcR, t) ? 1 : -1) * gain * 2.0 * kFullScale * 0.5};
  }
  unsigned char volatile* o[2] = {outL->data() + at, outR->data() + at};
  unsigned char* src[2] = {const_cast<unsigned char*>(srcL.data()) + at,
                           const_cast<unsigned char*>(srcR.data()) + at};
  ASSERT_EQ(convertPcm2Dsd(&m, o, in.data(), block, 0, nullptr, src, 0, gain), 0);
}

void runPure(classDsm5th& m, const Bytes& srcL, const Bytes& srcR, unsigned block,
             const std::vector<double>& gains, Bytes* outL, Bytes* outR) {
  outL->assign(gains.size() * block / 8, 0);
  outR->assign(gains.size() * block / 8, 0);
  for (size_t bi = 0; bi < gains.size(); ++bi)
    pureBlock(m, srcL, srcR, block, bi, gains[bi], outL, outR);
}

// Two conversions block by block in turn, each with its own modulator: a
// same-rate DSD-pure one fading in (fade requests, pure permission) and a
// modulated one at half gain. Each gives the bytes it gives alone: no
// request, acknowledgement, permission or delay passes between them.
TEST(Dsm, TwoConversionsShareNoModulatorState) {
  const unsigned block = 4096;
  const size_t blocks = 24;
  Bytes srcL = randomBits(blocks * block / 8 + 8, 31),
        srcR = randomBits(blocks * block / 8 + 8, 32);
  std::vector<double> fadeIn = {0, 0.2, 0.6};
  fadeIn.resize(blocks, 1.0);
  const std::vector<double> half(blocks, 0.5);
  auto start = [](classDsm5th& m, bool pure) {
    initParamsConverting(&m, !pure);
    m.dsdPure = pure;
    m.initDsm5thIntegrators(0);
    if (pure) reqDsdConvertWithFading(&m, 0, 1), reqDsdConvertWithFading(&m, 1, 1);
  };
  Bytes aloneL[2], aloneR[2];
  {
    classDsm5th a, b;
    start(a, true);
    start(b, false);
    runPure(a, srcL, srcR, block, fadeIn, &aloneL[0], &aloneR[0]);
    runPure(b, srcL, srcR, block, half, &aloneL[1], &aloneR[1]);
  }
  classDsm5th a, b;
  start(a, true);
  start(b, false);
  Bytes l[2], r[2];
  for (int k = 0; k < 2; ++k)
    l[k].assign(blocks * block / 8, 0), r[k].assign(blocks * block / 8, 0);
  for (size_t bi = 0; bi < blocks; ++bi) {
    pureBlock(a, srcL, srcR, block, bi, fadeIn[bi], &l[0], &r[0]);
    pureBlock(b, srcL, srcR, block, bi, half[bi], &l[1], &r[1]);
  }
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(l[k], aloneL[k]) << (k ? "modulated" : "pure") << " run, left";
    EXPECT_EQ(r[k], aloneR[k]) << (k ? "modulated" : "pure") << " run, right";
  }
  EXPECT_EQ(a.sFadeAck[0], 1) << "the pure run completed its fade-in";
  EXPECT_EQ(b.sFadeReq[0] | b.sFadeAck[0], 0) << "the modulated run saw no request";
  EXPECT_EQ(a.pureActive[0], 1);
  EXPECT_EQ(b.pureActive[0], 0);
}

TEST(Dsm, PureMiddleIsTheSourceDelayedBitForBit) {
  const unsigned block = 4096;
  const size_t blocks = 12;
  Bytes srcL = randomBits(blocks * block / 8 + 8, 11),
        srcR = randomBits(blocks * block / 8 + 8, 12);
  classDsm5th m;
  initParamsConverting(&m);
  m.dsdPure = true;
  m.initDsm5thIntegrators(0);
  m.initDsm5thPeakLevel();
  Bytes l, r;
  runPure(m, srcL, srcR, block, std::vector<double>(blocks, 1.0), &l, &r);
  for (size_t t = 0; t < l.size() * 8; ++t) {
    const bool wantL = t < 17 ? bitAt(Bytes(3, 0x96), t + 7) : bitAt(srcL, t - 17);
    const bool wantR = t < 17 ? bitAt(Bytes(3, 0x96), t + 7) : bitAt(srcR, t - 17);
    ASSERT_EQ(bitAt(l, t), wantL) << t;
    ASSERT_EQ(bitAt(r, t), wantR) << t;
  }
}

TEST(Dsm, FadeInFromSilenceIntoSourceAndOutAgain) {
  const unsigned block = 4096;
  std::vector<double> up = {0, 0, 0.1, 0.3, 0.6, 0.9};
  up.resize(80, 1.0);
  Bytes srcL = randomBits(120 * block / 8 + 8, 21), srcR = randomBits(120 * block / 8 + 8, 22);
  classDsm5th m;
  initParamsConverting(&m);
  m.dsdPure = true;
  m.initDsm5thIntegrators(0);
  reqDsdConvertWithFading(&m, 0, 1);
  reqDsdConvertWithFading(&m, 1, 1);
  Bytes l, r;
  runPure(m, srcL, srcR, block, up, &l, &r);
  // The silence pattern first (until the lane splices into the modulated
  // fade-in), the source (delayed 17) at the end.
  EXPECT_EQ(l[0], 0x96);
  EXPECT_EQ(r[0], 0x96);
  EXPECT_EQ(m.pureActive[0], 1);
  EXPECT_EQ(m.pureActive[1], 1);
  EXPECT_EQ(m.sFadeAck[0], 1);
  EXPECT_EQ(m.sFadeAck[1], 1);
  const size_t lastBlock = (up.size() - 1) * block;
  for (size_t t = lastBlock; t < lastBlock + block; ++t) {
    ASSERT_EQ(bitAt(l, t), bitAt(srcL, t - 17)) << t;
    ASSERT_EQ(bitAt(r, t), bitAt(srcR, t - 17)) << t;
  }

  // Fade out: the gain leaves unity; the output ends in the silence byte.
  std::vector<double> down = {0.8, 0.5, 0.2, 0.05};
  down.resize(120, 0.0);  // the cutting walks each integrator onto its grid: allow it time
  reqDsdConvertWithFading(&m, 0, 2);
  reqDsdConvertWithFading(&m, 1, 2);
  runPure(m, srcL, srcR, block, down, &l, &r);
  for (size_t j = l.size() - block / 8; j < l.size(); ++j) {
    ASSERT_EQ(l[j], 0x96) << j;
    ASSERT_EQ(r[j], 0x96) << j;
  }
  EXPECT_EQ(m.sFadeAck[0], 3);
  EXPECT_EQ(m.sFadeAck[1], 3);
}

// A PCM source has no DSD stream: whatever its byte arrays hold (here they
// are never written), no output byte may come from them. Run under
// valgrind memcheck too: an output that depended on them would be reported.
TEST(Dsm, PcmSourceOutputIsDefinedFromTheFirstByte) {
  const unsigned block = 4096;
  for (int variant = 0; variant < 2; ++variant) {
    classDsm5th m;
    initParamsConverting(&m, true);  // PCM source: modulated start
    m.dsdPure = false;
    m.initDsm5thIntegrators(0);
    unsigned char* junkL = static_cast<unsigned char*>(std::malloc(block / 8 + 8));
    unsigned char* junkR = static_cast<unsigned char*>(std::malloc(block / 8 + 8));
    dspt::Frames in = tone(-20, kToneHz, 2822400, block);
    Bytes l(block / 8), r(block / 8);
    unsigned char volatile* o[2] = {l.data(), r.data()};
    unsigned char* src[2] = {junkL, junkR};
    ASSERT_EQ(convertPcm2Dsd(&m, o, in.data(), block, 0, nullptr, variant ? src : nullptr, 0, 1.0),
              0);
    // The same block through the plain modulator gives the same bytes.
    classDsm5th ref;
    ref.initDsm5thIntegrators(0);
    Bytes rl(block / 8), rr(block / 8);
    unsigned char* ro[2] = {rl.data(), rr.data()};
    const double2 zero{0, 0};
    ref.dsm5th(ro, in.data(), block, 0, &zero);
    unsigned sum = 0;
    for (size_t j = 0; j < l.size(); ++j) {
      ASSERT_EQ(l[j], rl[j]) << j;  // branches on every output byte
      ASSERT_EQ(r[j], rr[j]) << j;
      sum += l[j] + r[j];
    }
    EXPECT_GT(sum, 0u);
    std::free(junkL);
    std::free(junkR);
  }
}

TEST(Dsm, PhaseContinuesTheStreamWithoutRepeatsOrGaps) {
  // Splitting a stream at arbitrary sample counts, each call continuing at
  // the phase the last one left, gives the bytes of one call.
  const size_t n = 8 * 3000;
  dspt::Frames in = tone(-6, kToneHz, 2822400, n);
  classDsm5th a;
  a.initDsm5thIntegrators(0);
  Bytes wl(n / 8), wr(n / 8);
  unsigned char* wo[2] = {wl.data(), wr.data()};
  const double2 zero{0, 0};
  a.dsm5th(wo, in.data(), unsigned(n), 0, &zero);

  classDsm5th b;
  b.initDsm5thIntegrators(0);
  Bytes sl(n / 8 + 1, 0), sr(n / 8 + 1, 0);
  const unsigned sizes[] = {5, 3, 13, 8, 1, 1001, 7, 64, 2};
  size_t pos = 0;
  for (size_t ci = 0; pos < n; ++ci) {
    const unsigned cnt = unsigned(std::min<size_t>(sizes[ci % 9], n - pos));
    const unsigned p = unsigned(pos % 8);
    const unsigned nb = (p + cnt + 7) / 8;
    unsigned char bl[200], br[200];
    unsigned char* o[2] = {bl, br};
    b.dsm5th(o, &in[pos], cnt, int(p), &zero);
    // The first byte completes the open byte; its low 8 - p bits are new.
    for (unsigned j = 0; j < nb; ++j) {
      sl[pos / 8 + j] = bl[j];
      sr[pos / 8 + j] = br[j];
    }
    pos += cnt;
  }
  for (size_t j = 0; j < n / 8; ++j) {
    ASSERT_EQ(sl[j], wl[j]) << j;
    ASSERT_EQ(sr[j], wr[j]) << j;
  }
}

TEST(Dsm, PresetsDifferOnlyWhereTheirConstantsDo) {
  const size_t n = 8 * 20000;
  const double2 zero{0, 0};
  for (double db : {-20.0, 0.0}) {
    dspt::Frames in = tone(db, kToneHz, 2822400, n);
    classDsm5th lib;
    classDsm5thApp app;
    lib.initDsm5thIntegrators(0);
    app.initDsm5thIntegrators(0);
    Bytes a(n / 8), b(n / 8), c(n / 8), d(n / 8);
    unsigned char* o1[2] = {a.data(), b.data()};
    unsigned char* o2[2] = {c.data(), d.data()};
    lib.dsm5th(o1, in.data(), unsigned(n), 0, &zero);
    app.dsm5th(o2, in.data(), unsigned(n), 0, &zero);
    if (db < -10) {
      EXPECT_EQ(a, c) << "s4 stays below both thresholds: identical streams";
    } else {
      EXPECT_NE(a, c) << "outer levels in use: the thresholds differ";
    }
  }
}

}  // namespace

namespace {

// The plain path runs both lanes in SSE2 registers, the fading path lane by
// lane in scalars; with the cutting off they must give the same bits, in
// normal and in overload mode.
TEST(Dsm, VectorAndScalarLoopsAgreeBitForBit) {
  const size_t n = 8 * 60000;
  dspt::Frames in = tone(-3, kToneHz, 2822400, n);
  for (size_t i = 8 * 20000; i < 8 * 21000; ++i)
    in[i] = {((i / 900) % 2 ? -2.5 : 2.5) * kFullScale, 0.0};
  classDsm5th vec, sca;
  vec.initDsm5thIntegrators(0);
  sca.initDsm5thIntegrators(0);
  const double2 zero{0, 0};
  Bytes a(n / 8), b(n / 8), c(n / 8), d(n / 8);
  int overloadBlocks = 0;
  for (size_t pos = 0; pos < n; pos += 4000) {
    unsigned char* o1[2] = {a.data() + pos / 8, b.data() + pos / 8};
    unsigned char volatile* o2[2] = {c.data() + pos / 8, d.data() + pos / 8};
    vec.dsm5th(o1, &in[pos], 4000, 0, &zero);
    sca.muteLevel = sca.muteTarget = zero;  // settled: the scalar loop runs
    sca.cutFlags[0] = sca.cutFlags[1] = 0;  // with the cutting off
    sca.dsm5thFade(o2, &in[pos], 4000, 0, &zero);
    overloadBlocks += vec.overload;
  }
  EXPECT_GT(overloadBlocks, 0) << "the loud stretch must reach the overload mode";
  EXPECT_EQ(a, c);
  EXPECT_EQ(b, d);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(vec.integ[k][0], sca.integ[k][0]);
  EXPECT_EQ(vec.requantAcc[1], sca.requantAcc[1]);
  EXPECT_EQ(vec.fallbackBits[0], sca.fallbackBits[0]);
}

}  // namespace

namespace {

TEST(Dsm, FirstByteAtNonZeroPhaseStartsFromTheSilenceHistory) {
  for (int phase : {1, 3, 7}) {
    classDsm5th m;
    m.initDsm5thIntegrators(0);
    dspt::Frames in(64, double2{0, 0});
    Bytes l(9), r(9);
    unsigned char* o[2] = {l.data(), r.data()};
    const double2 zero{0, 0};
    m.dsm5th(o, in.data(), 64, phase, &zero);
    const unsigned char high = uint8_t(0xFF00u >> phase);  // the p earlier bits
    EXPECT_EQ(l[0] & high, uint8_t(0x96u << (8 - phase)) & high) << phase;
    EXPECT_EQ(r[0] & high, uint8_t(0x96u << (8 - phase)) & high) << phase;
  }
}

TEST(Dsm, SpliceSearchRelaxesAfterHalfASecond) {
  // Source and output differ in a 1001 1001 pattern: runs of two equal
  // bits, never eight. The search finds nothing until more than 1,411,200
  // samples were searched, then accepts runs of two.
  classDsm5th m;
  const int count = 4096;
  Bytes out(count / 8, 0x00), src(count / 8 + 8, 0x00);
  for (size_t j = 0; j < src.size(); ++j) src[j] = 0x99;
  // delay 8: whole-byte alignment, compared byte j is src[j + 1] vs out[j + 1].
  m.pureWanted[0] = 1;
  m.pureActive[0] = 0;
  m.cutFlags[0] = 0;
  int calls = 0;
  while (m.pureActive[0] == 0 && calls < 400) {
    std::fill(out.begin(), out.end(), 0x00);
    unsigned char volatile* o[2] = {out.data(), out.data()};
    unsigned char* sp[2] = {src.data(), src.data()};
    m.compareDsm(o, sp, count, 0, 8, true);
    ++calls;
    if (m.pureActive[0] == 0) {
      ASSERT_EQ(m.matchThreshold, int64_t(calls) * count > 1411200 ? 2 : 8) << calls;
    }
  }
  EXPECT_EQ(m.pureActive[0], 1);
  EXPECT_EQ(calls, 1411200 / count + 2);  // the first call with the relaxed threshold splices
  EXPECT_EQ(m.matchThreshold, 8) << "a splice restores the strict threshold";
  EXPECT_EQ(m.searchedSamples, 0);

  // The application preset's search alone: position after the first run.
  classDsm5thApp app;
  unsigned char o2[8] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  unsigned char s2[9] = {0, 0xFF, 0xF0, 0x00, 0, 0, 0, 0, 0};
  int run = 0;
  // delay 8: compared byte j = s2[j + 1] ^ o2[j + 1]: FF, F0, 00 ... The run
  // of 4 carried out of byte 1 reaches 8 inside byte 2, whose stretch of
  // equal bits ends at the byte's end: position 24.
  EXPECT_EQ(app.compareDsmSub(o2, s2, 64, &run, 8, 8), 24);
  EXPECT_EQ(run, 0);
  run = 0;
  unsigned char s3[9] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF};
  EXPECT_EQ(app.compareDsmSub(o2, s3, 64, &run, 8, 8), -1);
  EXPECT_EQ(run, 1) << "the run at the end of the last compared byte";
}

}  // namespace

namespace {

// The loop written out once more, one lane and one sample at a time, in
// plain scalar arithmetic: the order every kernel must reproduce bit for
// bit (the integrators' updates, the truncation of sample plus pattern, the
// smoothing of the mute level, the overload guard and the bytes).
struct RefModulator {
  struct Lane {
    uint64_t s[5] = {0, 0, 0, 0, 0};
    uint64_t fb = 0, acc = 0, req = 0;
    uint64_t bits = 0x9696969696969696ull, fbits = 0x9696969696969696ull;
  } lane[2];
  double level[2] = {0, 0}, pat[8][2] = {};
  int overload = 0, prev = 0, hard = 0, hold = 0;
  int64_t outerHi;  // the preset's outer threshold / 2^32
  explicit RefModulator(int64_t outerThreshold) : outerHi(outerThreshold >> 32) {}

  static int64_t sra(uint64_t v, int k) { return int64_t(v) >> k; }
  static int32_t magnitude(uint64_t s0) {
    const int32_t hi = int32_t(int64_t(s0) >> 32);
    return hi < 0 ? ~hi : hi;
  }
  void call(unsigned char* out[2], const double2* in, unsigned count, int phase, double2 mute) {
    static const double kP[8] = {-1, -1, 1, -1, 1, 1, -1, 1};
    const uint64_t u = uint64_t(1) << 55;
    const double target[2] = {mute.left, mute.right};
    for (int k = 0; k < 8; ++k)
      for (int l = 0; l < 2; ++l) pat[k][l] = target[l] * kP[k] * kUnit;
    const unsigned p = unsigned(((phase % 8) + 8) % 8), total = p + count, n = (total + 7) / 8;
    for (unsigned j = 0; j < n; ++j) {
      const bool last = j + 1 == n;
      const unsigned k0 = j == 0 ? p : 0, k1 = last ? total - 8 * j : 8;
      if (!last) {
        for (int l = 0; l < 2; ++l) level[l] = target[l] + 0.9 * (level[l] - target[l]);
        for (int k = 0; k < 8; ++k)
          for (int l = 0; l < 2; ++l) pat[k][l] = level[l] * kP[k] * kUnit;
      }
      const bool ov = overload != 0;
      if (ov) {
        if (prev == 0 || hard) {
          hold = 5000;
          for (Lane& L : lane) std::fill(L.s, L.s + 5, 0);
        } else if (hold > 0) {
          --hold;
        }
      }
      for (unsigned k = k0; k < k1; ++k)
        for (int l = 0; l < 2; ++l) {
          Lane& L = lane[l];
          const double2& v = in[8 * j + k - p];
          const double x = l ? v.right : v.left;
          const uint64_t xi = uint64_t(_mm_cvttsd_si64(_mm_set_sd(ov ? x : x + pat[k][l])));
          const bool bit = int64_t(L.req) >= 0;
          L.bits = (L.bits << 1) | (bit ? 1 : 0);
          const int64_t hi = int64_t(L.s[4]) >> 32;
          const bool outer = hi > outerHi || hi < -outerHi;
          L.fb = (int64_t(L.s[4]) >= 0 ? 1 : -1) * (outer ? 3 : 1) * u;
          L.req += L.fb - (bit ? u : -u);
          L.s[4] += sra(L.s[3], 1) - L.fb;
          L.s[3] += sra(L.s[2], 2) - L.fb;
          L.s[2] += sra(L.s[1], 3) - L.fb;
          L.s[1] += sra(L.s[0], 4) - L.fb;
          L.s[0] += xi - L.fb;
          const bool fbit = int64_t(L.acc) >= 0;
          L.fbits = (L.fbits << 1) | (fbit ? 1 : 0);
          L.acc += xi - (fbit ? u : -u);
        }
      for (int l = 0; l < 2; ++l)
        out[l][j] = uint8_t((ov ? lane[l].fbits >> 15 : lane[l].bits) << (8 - k1));
      const bool enter = magnitude(lane[0].s[0]) > (1 << 27) || magnitude(lane[1].s[0]) > (1 << 27);
      const bool held = magnitude(lane[0].s[0]) > (1 << 21) || magnitude(lane[1].s[0]) > (1 << 21);
      prev = overload;
      if (ov) {
        hard = enter;
        overload = hold > 0 || held;
      } else {
        overload = enter;
      }
    }
  }
  // The instance's state after a call, word for word.
  void expectSameState(const classDsm5th& m) const {
    for (int l = 0; l < 2; ++l) {
      for (int k = 0; k < 5; ++k) EXPECT_EQ(uint64_t(m.integ[k][l]), lane[l].s[k]) << "s" << k;
      EXPECT_EQ(uint64_t(m.feedback[l]), lane[l].fb);
      EXPECT_EQ(uint64_t(m.requantAcc[l]), lane[l].req);
      EXPECT_EQ(uint64_t(m.fallbackAcc[l]), lane[l].acc);
      EXPECT_EQ(m.outBits[l], lane[l].bits);
      EXPECT_EQ(m.fallbackBits[l], lane[l].fbits);
      EXPECT_EQ(m.requantOut[l], (lane[l].bits & 1) ? int64_t(kUnit) : -int64_t(kUnit));
      EXPECT_EQ(m.fallbackFeedback[l], (lane[l].fbits & 1) ? int64_t(kUnit) : -int64_t(kUnit));
      const double lv = l ? m.muteLevel.right : m.muteLevel.left;
      EXPECT_EQ(std::memcmp(&lv, &level[l], sizeof lv), 0) << "mute level";
      for (int k = 0; k < 8; ++k) {
        const double pv = l ? m.patternAdd[k].right : m.patternAdd[k].left;
        EXPECT_EQ(std::memcmp(&pv, &pat[k][l], sizeof pv), 0) << "pattern " << k;
      }
    }
    EXPECT_EQ(m.overload, overload);
    EXPECT_EQ(m.overloadPrev, prev);
    EXPECT_EQ(m.overloadHard, hard);
    EXPECT_EQ(m.overloadHold, hold);
  }
};

struct KernelCase {
  const char* name;
  std::function<double2(size_t)> signal;
  std::vector<unsigned> blocks;  // cycled
  std::vector<double> mutes;     // per block, cycled
  bool phases;                   // each call continues the open byte (phase = position mod 8)
  bool appPreset;
};

double2 stereoTone(size_t i, double dbfs) {
  const double a = std::pow(10.0, dbfs / 20.0) * kFullScale;
  const double s = a * std::sin(2.0 * M_PI * kToneHz * double(i) / 2822400.0);
  return {s, -s};
}

// Every kernel of the plain loop (SSE2, and AVX2 where the processor has
// it) gives the bytes and the state of the scalar order, call by call, on
// tones, silence, overload (full-scale squares, huge, infinite and NaN
// samples), fades of the mute pattern, mono and stereo, odd sample counts
// and open bytes.
TEST(Dsm, EveryKernelFollowsTheScalarOrderBitForBit) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> noise(-2.2 * kFullScale, 2.2 * kFullScale);
  std::vector<double2> noiseTable(1 << 16);
  for (auto& v : noiseTable) v = {noise(rng), noise(rng)};
  const std::vector<unsigned> odd = {1, 3, 7, 9, 17, 23, 24, 31, 1001, 4095, 8, 2};
  const std::vector<KernelCase> cases = {
      {"tone -6 dBFS", [](size_t i) { return stereoTone(i, -6); }, {4096}, {0.0}, false, false},
      {"tone -60 dBFS", [](size_t i) { return stereoTone(i, -60); }, {4096}, {0.0}, false, false},
      {"silence",
       [](size_t) {
         return double2{0.0, -0.0};
       },
       {4096, 5},
       {0.0},
       true,
       false},
      {"mono left only",
       [](size_t i) {
         return double2{stereoTone(i, -3).left, 0.0};
       },
       {4000},
       {0.0},
       false,
       false},
      {"mono both lanes",
       [](size_t i) {
         return double2{stereoTone(i, -3).left, stereoTone(i, -3).left};
       },
       {4000},
       {0.0},
       false,
       false},
      {"full-scale square (overload)",
       [](size_t i) {
         const double v = ((i / 1400) % 2 ? -2.0 : 2.0) * kFullScale;
         return double2{v, i % 3000 < 100 ? v : 0.1 * v};
       },
       {4096},
       {0.0},
       false,
       false},
      {"huge, infinite and NaN samples",
       [](size_t i) {
         const double v = i % 5000 == 7   ? NAN
                          : i % 7000 == 3 ? INFINITY
                          : i % 9000 == 5 ? 1e30
                                          : 0.9 * kFullScale;
         return double2{v, -v};
       },
       {4096, 333},
       {0.0, 0.5},
       false,
       false},
      {"noise beyond full scale",
       [&](size_t i) { return noiseTable[i % noiseTable.size()]; },
       {4096},
       {0.0},
       false,
       false},
      {"fades of the mute pattern",
       [](size_t i) { return stereoTone(i, -20); },
       {1000, 4096},
       {0.0, 1.0, 1.0, 0.5, 0.99, -0.0, 0.0, 0.2},
       false,
       false},
      {"odd counts and open bytes",
       [](size_t i) { return stereoTone(i, -6); },
       odd,
       {0.0, 0.0, 0.7, 0.0, 1.0},
       true,
       false},
      {"application preset, 0 dBFS",
       [](size_t i) { return stereoTone(i, 0); },
       odd,
       {0.0, 0.3},
       true,
       true},
  };
  const size_t frames = 8 * 40000;
  std::vector<int32_t> kernels = {classDsm5th::kPairSse2};
  if (simdKernelAvailable(tSimdKernel::avx2))
    kernels.push_back(classDsm5th::kPairAuto);
  else
    std::printf("no AVX2 on this processor: SSE2 kernel only\n");
  for (const KernelCase& c : cases) {
    std::vector<double2> in(frames + 8);
    for (size_t i = 0; i < in.size(); ++i) in[i] = c.signal(i);
    for (int32_t kernel : kernels) {
      SCOPED_TRACE(testing::Message()
                   << c.name << (kernel == classDsm5th::kPairSse2 ? ", SSE2" : ", AVX2"));
      classDsm5thApp app;
      classDsm5th lib;
      classDsm5th& m = c.appPreset ? app : lib;
      m.initDsm5thIntegrators(0);
      m.pairKernel = kernel;
      RefModulator ref(m.outerThreshold[0]);
      size_t pos = 0;
      bool overloaded = false;
      for (size_t call = 0; pos < frames; ++call) {
        const unsigned cnt =
            unsigned(std::min<size_t>(c.blocks[call % c.blocks.size()], frames - pos));
        const double mu = c.mutes[call % c.mutes.size()];
        const int phase = c.phases ? int(pos % 8) : 0;
        const unsigned nb = (unsigned(phase) + cnt + 7) / 8;
        Bytes got[2] = {Bytes(nb), Bytes(nb)}, want[2] = {Bytes(nb), Bytes(nb)};
        unsigned char* g[2] = {got[0].data(), got[1].data()};
        unsigned char* w[2] = {want[0].data(), want[1].data()};
        const double2 amount{mu, mu};
        m.dsm5th(g, &in[pos], cnt, phase, &amount);
        ref.call(w, &in[pos], cnt, phase, amount);
        ASSERT_EQ(got[0], want[0]) << "left, call " << call;
        ASSERT_EQ(got[1], want[1]) << "right, call " << call;
        pos += cnt;
        overloaded = overloaded || ref.overload;
      }
      ref.expectSameState(m);
      if (std::strstr(c.name, "overload")) {
        EXPECT_TRUE(overloaded) << "the guard must trip";
      }
    }
  }
}

}  // namespace
