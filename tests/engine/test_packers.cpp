// Sample packers: exact PCM round trips, the packing edge cases, channel
// errors, dither statistics and noise shaping, and the DSF / DSDIFF / WSD
// byte layouts (round trips, block-split independence).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include "engine/packers.h"
#include "tests/support/dspTestUtil.h"

namespace {

using Bytes = std::vector<unsigned char>;

TEST(PcmPackers, Every16BitCodeRoundTrips) {
  for (unsigned char ch : {1, 2}) {
    Bytes in(65536u * ch * 2);
    for (unsigned c = 0; c < 65536; ++c)
      for (unsigned k = 0; k < ch; ++k) {
        unsigned code = k ? (c ^ 0x5A5Au) : c;  // right lane: other codes in another order
        in[(c * ch + k) * 2] = uint8_t(code);
        in[(c * ch + k) * 2 + 1] = uint8_t(code >> 8);
      }
    dspt::Frames pcm(65536);
    ASSERT_EQ(wav2pcm(pcm.data(), in.data(), 65536, ch, 16, nullptr, 1), 0);
    Bytes out(in.size(), 0xEE);
    ASSERT_EQ(pcm2wav(out.data(), pcm.data(), 65536, ch, 16, 0), 0);
    EXPECT_EQ(out, in) << "channels " << int(ch);
  }
}

TEST(PcmPackers, Random24BitCodesRoundTrip) {
  std::mt19937 rng(24);
  const unsigned frames = 1u << 20;
  Bytes in(frames * 2 * 3);
  for (auto& b : in) b = uint8_t(rng());
  // The extremes and their neighbours, whatever the generator gives.
  const uint32_t edges[] = {0x800000, 0x800001, 0x7FFFFF, 0x7FFFFE, 0, 1, 0xFFFFFF};
  for (unsigned i = 0; i < sizeof edges / sizeof edges[0]; ++i)
    for (int b = 0; b < 3; ++b) in[i * 3 + b] = uint8_t(edges[i] >> (8 * b));
  dspt::Frames pcm(frames);
  ASSERT_EQ(wav2pcm(pcm.data(), in.data(), frames, 2, 24, nullptr, 1), 0);
  Bytes out(in.size());
  ASSERT_EQ(pcm2wav(out.data(), pcm.data(), frames, 2, 24, 0), 0);
  EXPECT_EQ(out, in);
}

TEST(PcmPackers, EdgeValues) {
  struct Case {
    double s;
    int bits;
    std::vector<unsigned char> want;
  };
  const Case cases[] = {
      {1.0, 16, {0xFF, 0x7F}},
      {-1.0, 16, {0x00, 0x80}},
      {0.5, 16, {0x00, 0x40}},
      {2.0, 16, {0xFF, 0x7F}},
      {-7.5, 16, {0x00, 0x80}},
      {0.0, 16, {0x00, 0x00}},
      {1.0, 24, {0xFF, 0xFF, 0x7F}},
      {-1.0, 24, {0x00, 0x00, 0x80}},
      {-1.0 / 8388608.0, 24, {0xFF, 0xFF, 0xFF}},
      {0.25, 32, {0x00, 0x00, 0x80, 0x3E}},  // IEEE single, unscaled
  };
  for (const Case& c : cases) {
    double2 in{c.s, 0.0};
    Bytes out(c.want.size() + 1, 0xEE);
    ASSERT_EQ(pcm2wav(out.data(), &in, 1, 1, uint8_t(c.bits), 0), 0);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + long(c.want.size())), c.want)
        << c.s << " @" << c.bits;
    EXPECT_EQ(out.back(), 0xEE) << "wrote past one mono sample";
  }
  struct Dec {
    std::vector<unsigned char> data;
    int bits;
    unsigned short tag;
    double want;
  };
  const Dec decs[] = {
      {{0x00, 0x80}, 16, 1, -1.0},
      {{0xFF, 0x7F}, 16, 1, 32767.0 / 32768.0},
      {{0x00, 0x00, 0x80}, 24, 1, -1.0},
      {{0x00, 0x00, 0x80, 0x3E}, 32, 3, 0.25},
      {{0x00, 0x00, 0x00, 0x80}, 32, 1, -1.0},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0xBF}, 64, 1, -1.0},
  };
  for (const Dec& d : decs) {
    double2 v{9, 9};
    ASSERT_EQ(wav2pcm(&v, d.data.data(), 1, 1, uint8_t(d.bits), nullptr, d.tag), 0);
    EXPECT_EQ(v.left, d.want) << d.bits;
    EXPECT_EQ(v.right, 0.0) << "mono fills the right lane with 0";
  }
  // 64-bit doubles pass through unchanged both ways.
  double2 in{0.1234567890123, -3.5};
  Bytes b(16);
  ASSERT_EQ(pcm2wav(b.data(), &in, 1, 2, 64, 0), 0);
  double2 back;
  ASSERT_EQ(wav2pcm(&back, b.data(), 1, 2, 64, nullptr, 1), 0);
  EXPECT_EQ(back.left, in.left);
  EXPECT_EQ(back.right, in.right);
}

TEST(PcmPackers, UnsupportedDepthsAndChannelCounts) {
  double2 in[2] = {{0.5, 0.5}, {0.5, 0.5}};
  unsigned char out[64] = {0};
  EXPECT_EQ(pcm2wav(out, in, 2, 2, 8, 0), -1);
  EXPECT_EQ(pcm2wav(out, in, 2, 3, 16, 0), -1);
  EXPECT_EQ(pcm2wav(out, in, 2, 0, 24, 0), -1);
  EXPECT_EQ(pcm2wav(out, in, 2, 3, 32, 0), 0);
  EXPECT_EQ(out[0], 0) << "32 bits with a bad channel count writes nothing";
  EXPECT_EQ(wav2pcm(in, out, 2, 2, 20, nullptr, 1), -1);

  unsigned char a[16] = {0}, b2[16] = {0};
  unsigned char* pair[2] = {a, b2};
  unsigned cnt = 0, em = 0;
  struct Call {
    const char* name;
    std::function<int()> f;
  };
  const Call calls[] = {
      {"wav2pcm", [&] { return wav2pcm(in, out, 1, 3, 16, nullptr, 1); }},
      {"dsf2dsd", [&] { return dsf2dsd(pair, out, 8, 3, 0); }},
      {"dsd2dsf", [&] { return dsd2dsf(out, pair, 8, 3, 0, &cnt, &em); }},
      {"dsdiff2dsd", [&] { return dsdiff2dsd(pair, out, 8, 3); }},
      {"dsd2dsdiff", [&] { return dsd2dsdiff(out, pair, 8, 3, nullptr); }},
  };
  for (const Call& c : calls) {
    testing::internal::CaptureStdout();
    int r = c.f();
    std::fflush(stdout);
    EXPECT_EQ(r, -1) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ch is not 1 or 2  3\n") << c.name;
  }
}

double corr(const std::vector<double>& a, const std::vector<double>& b) {
  double ma = 0, mb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    ma += a[i];
    mb += b[i];
  }
  ma /= double(a.size());
  mb /= double(b.size());
  double sab = 0, saa = 0, sbb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  return sab / std::sqrt(saa * sbb);
}

TEST(Dither, GeneratorStatistics) {
  gRandom_seedInitValue();
  const double2 one{1.0, 1.0};
  const size_t n = 1u << 20;
  std::vector<double> l(n), r(n);
  for (size_t i = 0; i < n; ++i) {
    double2 v;
    gRandom_calcRamdomValue(&v, &one);
    l[i] = v.left;
    r[i] = v.right;
  }
  // The fixed seed: lanes 0 and 1 are 0xab58cfc0 and 0x3b540961.
  EXPECT_EQ(l[0], double(int32_t(0xab58cfc0u)));
  EXPECT_EQ(r[0], double(int32_t(0x3b540961u)));
  double peak = 0, mean = 0;
  for (size_t i = 0; i < n; ++i) {
    peak = std::max(peak, std::max(std::fabs(l[i]), std::fabs(r[i])));
    mean += l[i] + r[i];
  }
  mean /= 2.0 * double(n);
  EXPECT_LE(peak, 2147483648.0);
  EXPECT_GT(peak, 0.999 * 2147483648.0);
  EXPECT_LT(std::fabs(mean), 0.005 * 2147483648.0);
  // One-bit shift register: each value is about half the one before plus a
  // new top bit, which gives the lag-1 correlation -1/4 of this design.
  std::vector<double> l0(l.begin(), l.end() - 1), l1(l.begin() + 1, l.end());
  EXPECT_NEAR(corr(l0, l1), -0.25, 0.01);
  EXPECT_LT(std::fabs(corr(l, r)), 0.01) << "channels must be independent";

  // Reseeding restarts the sequence.
  gRandom_seedInitValue();
  double2 v;
  gRandom_calcRamdomValue(&v, &one);
  EXPECT_EQ(v.left, l[0]);
}

std::vector<double> decode16(const Bytes& b, int lane, int channels) {
  std::vector<double> v(b.size() / 2 / size_t(channels));
  for (size_t i = 0; i < v.size(); ++i) {
    size_t at = (i * size_t(channels) + size_t(lane)) * 2;
    v[i] = double(int16_t(uint16_t(b[at] | (b[at + 1] << 8)))) / 32768.0;
  }
  return v;
}

TEST(Dither, RandomDitherFollowsTheGeneratorPerFrame) {
  const unsigned n = 100000;
  // 0.9 LSB above a code: without dither always that code, with dither the
  // next code whenever the noise adds 0.1 LSB or more.
  const double s = (1000.0 + 0.9) / 32768.0;
  dspt::Frames in(n, double2{s, -s});
  Bytes plain(n * 4), dith(n * 4);
  gRandom_seedInitValue();
  ASSERT_EQ(pcm2wav(plain.data(), in.data(), n, 2, 16, 0), 0);
  ASSERT_EQ(pcm2wav(dith.data(), in.data(), n, 2, 16, 1), 0);
  std::vector<double> p = decode16(plain, 0, 2), d = decode16(dith, 0, 2),
                      dr = decode16(dith, 1, 2);
  gRandom_seedInitValue();
  const double2 scale{1.0789593218788871e-05, 1.0789593218788871e-05};
  size_t up = 0;
  for (unsigned i = 0; i < n; ++i) {
    ASSERT_EQ(p[i], 1000.0 / 32768.0);
    double2 r;
    gRandom_calcRamdomValue(&r, &scale);
    const double wantL = std::floor(std::nearbyint(s * 2147483648.0 + r.left) / 65536.0) / 32768.0;
    const double wantR =
        std::floor(std::nearbyint(-s * 2147483648.0 + r.right) / 65536.0) / 32768.0;
    ASSERT_EQ(d[i], wantL) << i;
    ASSERT_EQ(dr[i], wantR) << i;
    up += d[i] > p[i];
  }
  // Noise peak 2^14.5 of 2^16 per LSB: P(noise >= 0.1 LSB) = (0.354 - 0.1) / 0.707.
  EXPECT_NEAR(double(up) / n, (0.35355 - 0.1) / 0.7071, 0.02);
}

// Power of the error after a 16-frame moving average (the low band) over
// the total error power (DC removed).
double lowBandShare(std::vector<double> e) {
  double mean = 0;
  for (double v : e) mean += v;
  mean /= double(e.size());
  for (double& v : e) v -= mean;  // the packer truncates: its plain error has a DC part
  double tot = 0, low = 0;
  for (size_t i = 16; i < e.size(); ++i) {
    double m = 0;
    for (size_t k = 0; k < 16; ++k) m += e[i - k];
    m /= 16.0;
    low += m * m;
    tot += e[i] * e[i];
  }
  return low / tot;
}

TEST(Dither, NoiseShapingMovesTheQuantisationErrorUp) {
  const unsigned n = 65536;
  dspt::Frames in = dspt::sine(0.3, 1000.0, 44100.0, n, 0.01);
  double share[3];
  for (int mode : {0, 2}) {
    gRandom_seedInitValue();
    Bytes out(n * 4);
    ASSERT_EQ(pcm2wav(out.data(), in.data(), n, 2, 16, mode), 0);
    std::vector<double> y = decode16(out, 0, 2), e(n);
    for (unsigned i = 0; i < n; ++i) e[i] = y[i] - in[i].left;
    share[mode] = lowBandShare(e);
  }
  // White error keeps about 1/16 of its power in the low band; first-order
  // shaped error (1 - z^-1) about 1/128.
  EXPECT_NEAR(share[0], 1.0 / 16.0, 0.02);
  EXPECT_LT(share[2], 1.0 / 64.0);

  // At and beyond full scale the fed-back error stays bounded.
  gRandom_seedInitValue();
  dspt::Frames sq(4096);
  for (size_t i = 0; i < sq.size(); ++i)
    sq[i] = (i / 64) % 2 ? double2{-1.5, 1.0} : double2{1.5, -1.0};
  Bytes out(sq.size() * 4);
  ASSERT_EQ(pcm2wav(out.data(), sq.data(), unsigned(sq.size()), 2, 16, 2), 0);
  std::vector<double> y = decode16(out, 0, 2);
  for (size_t i = 100; i < sq.size(); ++i) {
    if ((i % 64) < 2) continue;  // the first frames after a jump carry the residue
    ASSERT_EQ(std::fabs(y[i]), (i / 64) % 2 ? 1.0 : 32767.0 / 32768.0) << i;
  }
}

// A packer state carries the generator and the residue from call to call:
// a signal packed in uneven pieces with one state gives the bytes of one
// call with the default state, and packing with an own state leaves the
// default state's sequence where it was.
// The packers one sample at a time, in the order the vector paths must
// keep: scale, dither or residue, max with -limit, min with +limit, round.
namespace ref {

constexpr double kScale31 = 2147483648.0, kLimit = 2147483647.0;
constexpr double kDitherScale = 1.0789593218788871e-05;

double limit(double x) { return std::fmin(std::fmax(x, -kLimit), kLimit); }
int32_t roundNearest(double x) { return int32_t(std::nearbyint(x)); }

void step(uint32_t* lanes) {
  for (int i = 0; i < 4; ++i) {
    const uint32_t a = lanes[i];
    lanes[i] = (a >> 1) | (((a ^ (a >> 1) ^ (a >> 21) ^ (a >> 31)) & 1u) << 31);
  }
}

void put(unsigned char* p, uint64_t v, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

void pack(tPcmPackState* st, unsigned char* out, const double2* in, unsigned frames, unsigned ch,
          unsigned bits, int dither) {
  const unsigned bytes = bits / 8;
  for (unsigned i = 0; i < frames; ++i) {
    double x[2] = {in[i].left, in[i].right};
    if (bits == 16 && dither == 1) {
      x[0] = x[0] * kScale31 + double(int32_t(st->sRamdomValue[0])) * kDitherScale;
      x[1] = x[1] * kScale31 + double(int32_t(st->sRamdomValue[1])) * kDitherScale;
      step(st->sRamdomValue);
    } else if (bits <= 24) {
      x[0] *= kScale31;
      x[1] *= kScale31;
    }
    for (unsigned c = 0; c < ch; ++c) {
      unsigned char* p = out + (size_t(i) * ch + c) * bytes;
      if (bits == 32) {
        const float f = float(x[c]);
        uint32_t w;
        std::memcpy(&w, &f, 4);
        put(p, w, 4);
        continue;
      }
      if (bits == 64) {
        uint64_t w;
        std::memcpy(&w, &x[c], 8);
        put(p, w, 8);
        continue;
      }
      if (bits == 16 && dither == 2) x[c] += st->sNSResidue[c];
      const double lim = limit(x[c]);
      const int32_t q = roundNearest(lim);
      put(p, uint32_t(q) >> (32 - bits), bytes);
      if (bits == 16 && dither == 2)
        st->sNSResidue[c] = lim - double(int32_t(uint32_t(q) & 0xFFFF0000u));
    }
  }
}

void unpack(double2* out, const unsigned char* d, unsigned frames, unsigned ch, unsigned bits,
            unsigned short tag) {
  const unsigned bytes = bits / 8;
  for (unsigned i = 0; i < frames; ++i) {
    double v[2] = {0.0, 0.0};
    for (unsigned c = 0; c < ch; ++c) {
      const unsigned char* p = d + (size_t(i) * ch + c) * bytes;
      uint64_t w = 0;
      for (int b = int(bytes) - 1; b >= 0; --b) w = (w << 8) | p[b];
      if (bits == 16) {
        v[c] = double(int16_t(w)) * (1.0 / 32768.0);
      } else if (bits == 24) {
        v[c] = double(int32_t(uint32_t(w) << 8)) * (1.0 / kScale31);
      } else if (bits == 32 && tag == 3) {
        float f;
        const uint32_t w32 = uint32_t(w);
        std::memcpy(&f, &w32, 4);
        v[c] = double(f);
      } else if (bits == 32) {
        v[c] = double(int32_t(w)) * (1.0 / kScale31);
      } else {
        std::memcpy(&v[c], &w, 8);
      }
    }
    out[i] = double2{v[0], v[1]};
  }
}

}  // namespace ref

// Samples that reach every branch of the packers: the limits and just past
// them, infinities, NaN, signed zero, subnormals, halfway codes (ties to
// even at both depths), then random values in and beyond full scale.
dspt::Frames awkwardFrames(unsigned n, unsigned seed) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double awkward[] = {1.0,
                            -1.0,
                            std::nextafter(1.0, 2.0),
                            std::nextafter(-1.0, -2.0),
                            2147483647.0 / 2147483648.0,
                            1e300,
                            -1e300,
                            inf,
                            -inf,
                            nan,
                            -nan,
                            0.0,
                            -0.0,
                            4.9e-324,
                            -2.2e-308,
                            0.5 / 32768.0,
                            1.5 / 32768.0,
                            -0.5 / 32768.0,
                            0.5 / 8388608.0,
                            2.5 / 8388608.0,
                            3.4e38,
                            3.5e38,
                            1e-46};
  const unsigned ns = sizeof awkward / sizeof awkward[0];
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.3, 1.3);
  dspt::Frames f(n);
  for (unsigned i = 0; i < n; ++i) {
    const bool sp = i < 2 * ns;
    f[i].left = sp ? awkward[i % ns] : u(rng);
    f[i].right = sp ? awkward[(i * 7 + 3) % ns] : u(rng);
  }
  return f;
}

bool sameBits(const dspt::Frames& a, const dspt::Frames& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double2)) == 0);
}

TEST(PcmPackers, EveryPathWritesTheBytesOfTheSampleAtATimeOrder) {
  struct Case {
    unsigned char bits;
    int dither;
  } cases[] = {{16, 0}, {16, 1}, {16, 2}, {16, 7}, {24, 0}, {24, 1}, {24, 2}, {32, 0}, {64, 0}};
  // Odd counts and every tail length of the four-sample groups.
  const unsigned counts[] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 46, 1021, 4099};
  for (const Case& c : cases)
    for (unsigned char ch : {1, 2})
      for (unsigned n : counts) {
        SCOPED_TRACE(testing::Message() << int(c.bits) << " bit, dither " << c.dither << ", "
                                        << int(ch) << " ch, " << n << " frames");
        const dspt::Frames in = awkwardFrames(n, n * 31 + c.bits);
        const size_t size = size_t(n) * ch * c.bits / 8;
        tPcmPackState got{}, want{};
        packers_seed(&got);
        got.sNSResidue[0] = 0.25;
        got.sNSResidue[1] = -0.75;  // mono must leave this one alone
        want = got;
        Bytes out(size + 8, 0xA5), expect(size + 8, 0xA5);
        // Two calls: the carry-over between them is part of the order.
        const unsigned half = n / 2;
        ASSERT_EQ(packers_pcm2wav(&got, out.data(), in.data(), half, ch, c.bits, c.dither), 0);
        ASSERT_EQ(packers_pcm2wav(&got, out.data() + size_t(half) * ch * c.bits / 8,
                                  in.data() + half, n - half, ch, c.bits, c.dither),
                  0);
        ref::pack(&want, expect.data(), in.data(), n, ch, c.bits, c.dither);
        EXPECT_EQ(out, expect);  // including the untouched bytes past the end
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << "packer state";
      }
}

TEST(PcmPackers, EveryUnpackPathMatchesTheSampleAtATimeDecode) {
  struct Case {
    unsigned char bits;
    unsigned short tag;
  } cases[] = {{16, 1}, {16, 3}, {24, 1}, {32, 1}, {32, 3}, {64, 3}, {64, 1}};
  const unsigned counts[] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 46, 1021, 4099};
  std::mt19937 rng(77);
  for (const Case& c : cases)
    for (unsigned char ch : {1, 2})
      for (unsigned n : counts) {
        SCOPED_TRACE(testing::Message() << int(c.bits) << " bit, tag " << c.tag << ", " << int(ch)
                                        << " ch, " << n << " frames");
        // Exactly the data's size, so a read past it shows under ASan.
        Bytes data(size_t(n) * ch * c.bits / 8);
        for (auto& b : data) b = uint8_t(rng());
        // Float patterns worth a look: signalling and quiet NaN, infinity,
        // a subnormal (most random words are ordinary values).
        const uint32_t words[] = {0x7F800001u, 0xFFC00000u, 0x7F800000u, 0x00000001u};
        if (c.bits == 32)
          for (size_t k = 0; k < 4 && 4 * (k + 1) <= data.size(); ++k)
            std::memcpy(&data[4 * k], &words[k], 4);
        dspt::Frames got(n, double2{9.0, 9.0}), want(n);
        ASSERT_EQ(wav2pcm(got.data(), data.data(), n, ch, c.bits, nullptr, c.tag), 0);
        ref::unpack(want.data(), data.data(), n, ch, c.bits, c.tag);
        EXPECT_TRUE(sameBits(got, want));
      }
}

TEST(PackerState, CarriesOverAcrossCallsAndStaysApartFromTheDefault) {
  struct C {
    unsigned char bits, channels;
    int dither;
  } cases[] = {{16, 2, 1}, {16, 1, 1}, {16, 2, 2}, {16, 1, 2}, {16, 2, 0}, {24, 2, 1}};
  const unsigned n = 6000;
  // Just above full scale at the end: the residue of a limited sample too.
  dspt::Frames in = dspt::sine(0.6, 1234.5, 44100.0, n, 0.45);
  for (unsigned i = n - 50; i < n; ++i) in[i] = double2{1.2, -1.3};
  for (const C& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << int(c.bits) << " bit, " << int(c.channels) << " ch, dither " << c.dither);
    const size_t frameBytes = size_t(c.channels) * c.bits / 8;
    Bytes whole(n * frameBytes);
    gRandom_seedInitValue();
    ASSERT_EQ(pcm2wav(whole.data(), in.data(), n, c.channels, c.bits, c.dither), 0);

    // The same signal in pieces with an own state; the default state packs
    // its own copy in two halves around it.
    Bytes pieces(whole.size(), 0xEE), split(whole.size(), 0xEE);
    gRandom_seedInitValue();
    ASSERT_EQ(pcm2wav(split.data(), in.data(), n / 2, c.channels, c.bits, c.dither), 0);
    tPcmPackState own;
    packers_seed(&own);
    const unsigned cuts[] = {0, 1, 777, 778, 4096, n};
    for (size_t k = 0; k + 1 < std::size(cuts); ++k)
      ASSERT_EQ(packers_pcm2wav(&own, pieces.data() + cuts[k] * frameBytes, in.data() + cuts[k],
                                cuts[k + 1] - cuts[k], c.channels, c.bits, c.dither),
                0);
    ASSERT_EQ(pcm2wav(split.data() + n / 2 * frameBytes, in.data() + n / 2, n - n / 2, c.channels,
                      c.bits, c.dither),
              0);
    EXPECT_TRUE(pieces == whole) << "own state, packed in pieces";
    EXPECT_TRUE(split == whole) << "default state, with an own state used in between";
  }
  // The generator calls on an own state follow the default state's sequence.
  tPcmPackState own;
  packers_seed(&own);
  gRandom_seedInitValue();
  const double2 one{1.0, 1.0};
  for (int i = 0; i < 1000; ++i) {
    double2 a, b;
    gRandom_calcRamdomValue(&a, &one);
    packers_calcRandom(&own, &b, &one);
    ASSERT_EQ(a.left, b.left) << i;
    ASSERT_EQ(a.right, b.right) << i;
  }
}

// ---------------------------------------------------------------- DSD ----

Bytes randomStream(size_t bytes, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(bytes);
  for (auto& v : b) v = uint8_t(rng());
  return b;
}

// Feeds a stereo stream (MSB-first bytes; `samples` bits) to dsd2dsf in
// chunks of the given sizes (cycled); a chunk starting at bit r of a byte
// gets that byte first with junk in its r high bits. Returns the file bytes.
Bytes writeDsf(const Bytes& L, const Bytes& R, unsigned samples,
               const std::vector<unsigned>& chunks, unsigned* emittedTotal) {
  clearDsfOffset();
  Bytes file;
  unsigned pos = 0, ci = 0, em = 0;
  std::mt19937 junk(5);
  while (pos < samples) {
    unsigned s = std::min(chunks[ci++ % chunks.size()], samples - pos);
    const bool last = pos + s == samples;
    const unsigned r = pos % 8, nb = (r + s + 7) / 8;
    Bytes l(L.begin() + pos / 8, L.begin() + pos / 8 + nb),
        rr(R.begin() + pos / 8, R.begin() + pos / 8 + nb);
    if (r) {
      const unsigned char keep = uint8_t(0xFF >> r);
      l[0] = uint8_t((l[0] & keep) | (junk() & ~keep));
      rr[0] = uint8_t((rr[0] & keep) | (junk() & ~keep));
    }
    unsigned char* pair[2] = {l.data(), rr.data()};
    Bytes out((s / kDsfGroupSamples + 2) * 2 * kDsfBlockBytes);
    unsigned count = 0, emitted = 0;
    int off = dsd2dsf(out.data(), pair, s, 2, last ? 1 : 0, &count, &emitted);
    EXPECT_EQ(off, last ? 0 : int((pos + s) % kDsfGroupSamples));
    EXPECT_EQ(count % kDsfGroupSamples, 0u);
    file.insert(file.end(), out.begin(), out.begin() + count / 4);
    em += emitted;
    pos += s;
  }
  *emittedTotal = em;
  return file;
}

TEST(DsfLayout, WriterEdgeCases) {
  Bytes L = randomStream(4096, 1), R = randomStream(4096, 2);
  unsigned char* pair[2] = {L.data(), R.data()};
  Bytes out(3 * 8192);
  unsigned count = 9, emitted = 9;
  clearDsfOffset();
  EXPECT_EQ(dsd2dsf(out.data(), pair, 32768, 2, 0, &count, &emitted), 0);
  EXPECT_EQ(count, 32768u);
  EXPECT_EQ(emitted, 32768u);
  for (unsigned b = 0; b < 4096; ++b) {
    ASSERT_EQ(out[b], sBitReverseTable256[L[b]]);
    ASSERT_EQ(out[4096 + b], sBitReverseTable256[R[b]]);
  }
  clearDsfOffset();
  EXPECT_EQ(dsd2dsf(out.data(), pair, 100, 2, 1, &count, &emitted), 0);
  EXPECT_EQ(count, 32768u);
  EXPECT_EQ(emitted, 100u);
  for (unsigned b = 0; b < 4096; ++b) {
    ASSERT_EQ(out[b], b < 12 ? sBitReverseTable256[L[b]] : 0x96) << b;
    ASSERT_EQ(out[4096 + b], b < 12 ? sBitReverseTable256[R[b]] : 0x96) << b;
  }
  // Not final, short: carried, nothing written.
  clearDsfOffset();
  EXPECT_EQ(dsd2dsf(out.data(), pair, 800, 2, 0, &count, &emitted), 800);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(emitted, 0u);
  // Final with nothing held writes nothing.
  clearDsfOffset();
  EXPECT_EQ(dsd2dsf(out.data(), pair, 0, 2, 1, &count, &emitted), 0);
  EXPECT_EQ(count, 0u);
  // Mono: reversed bytes straight through, no padding.
  clearDsfOffset();
  Bytes m(8, 0);
  EXPECT_EQ(dsd2dsf(m.data(), pair, 60, 1, 1, &count, &emitted), 60);
  EXPECT_EQ(count, 56u);
  for (int b = 0; b < 7; ++b) EXPECT_EQ(m[size_t(b)], sBitReverseTable256[L[size_t(b)]]);
  EXPECT_EQ(m[7], 0);
  // Mono reader with 7 samples writes nothing.
  unsigned char a[2] = {0x11, 0x11}, c[2] = {0x22, 0x22};
  unsigned char* rp[2] = {a, c};
  EXPECT_EQ(dsf2dsd(rp, L.data(), 7, 1, 0), 0);
  EXPECT_EQ(a[0], 0x11);
  EXPECT_EQ(c[0], 0x22);
}

TEST(DsfLayout, SameBytesHoweverTheInputIsSplit) {
  const unsigned samples = 3 * kDsfGroupSamples + 1234 * 8;
  Bytes L = randomStream(samples / 8 + 1, 3), R = randomStream(samples / 8 + 1, 4);
  unsigned emWhole = 0;
  Bytes whole = writeDsf(L, R, samples, {samples}, &emWhole);
  EXPECT_EQ(emWhole, samples);
  ASSERT_EQ(whole.size(), 4u * 2 * kDsfBlockBytes);
  const std::vector<std::vector<unsigned>> splits = {{8},         {4096},      {32768},
                                                     {32760, 16}, {65536 + 8}, {7, 1, 13, 3},
                                                     {1001},      {32767},     {4100, 3, 29000}};
  for (const auto& sp : splits) {
    unsigned em = 0;
    Bytes got = writeDsf(L, R, samples, sp, &em);
    EXPECT_EQ(em, samples) << "split " << sp[0];
    EXPECT_EQ(got, whole) << "split " << sp[0];
  }
  // Reading the file back gives the stream, from the start and from an
  // offset inside the first block.
  Bytes l2(samples / 8), r2(samples / 8);
  unsigned char* pair[2] = {l2.data(), r2.data()};
  ASSERT_EQ(dsf2dsd(pair, whole.data(), samples, 2, 0), 0);
  EXPECT_TRUE(std::equal(l2.begin(), l2.end(), L.begin()));
  EXPECT_TRUE(std::equal(r2.begin(), r2.end(), R.begin()));
  const unsigned off = 1000, rest = samples - off * 8;
  ASSERT_EQ(dsf2dsd(pair, whole.data() + off, rest, 2, off), 0);
  EXPECT_TRUE(std::equal(l2.begin(), l2.begin() + rest / 8, L.begin() + off));
  EXPECT_TRUE(std::equal(r2.begin(), r2.begin() + rest / 8, R.begin() + off));
}

TEST(DsdiffLayout, InterleaveRoundTripsAndSplits) {
  const unsigned samples = 8 * 5000;
  Bytes L = randomStream(samples / 8 + 1, 6), R = randomStream(samples / 8 + 1, 7);
  Bytes whole(samples / 4);
  unsigned char* pair[2] = {L.data(), R.data()};
  clearDsfOffset();
  EXPECT_EQ(dsd2dsdiff(whole.data(), pair, samples, 2, nullptr), 0);
  for (unsigned j = 0; j < samples / 8; ++j) {
    ASSERT_EQ(whole[2 * j], L[j]);
    ASSERT_EQ(whole[2 * j + 1], R[j]);
  }
  // Chunks that are not whole bytes give the same file.
  clearDsfOffset();
  Bytes file;
  unsigned pos = 0;
  const unsigned chunks[] = {13, 3, 8, 1001, 7, 64};
  for (unsigned ci = 0; pos < samples; ++ci) {
    unsigned s = std::min(chunks[ci % 6], samples - pos);
    unsigned k = pos % 8, nb = (k + s + 7) / 8;
    Bytes l(L.begin() + pos / 8, L.begin() + pos / 8 + nb),
        r(R.begin() + pos / 8, R.begin() + pos / 8 + nb);
    if (k) {
      l[0] ^= uint8_t(0xFF00 >> k);
      r[0] ^= uint8_t(0xFF00 >> k);
    }  // junk in the high bits
    unsigned char* p[2] = {l.data(), r.data()};
    Bytes out(2 * nb + 2);
    int off = dsd2dsdiff(out.data(), p, s, 2, nullptr);
    ASSERT_EQ(off, int((pos + s) % 8));
    file.insert(file.end(), out.begin(), out.begin() + 2 * ((k + s) / 8));
    pos += s;
  }
  EXPECT_EQ(file, whole);
  // DSDIFF and WSD readers split the interleave back.
  for (auto reader : {&dsdiff2dsd, &wsd2dsd}) {
    Bytes l2(samples / 8), r2(samples / 8);
    unsigned char* p2[2] = {l2.data(), r2.data()};
    ASSERT_EQ(reader(p2, whole.data(), samples, 2), 0);
    EXPECT_TRUE(std::equal(l2.begin(), l2.end(), L.begin()));
    EXPECT_TRUE(std::equal(r2.begin(), r2.end(), R.begin()));
  }
  // Mono: the right channel is silence.
  Bytes l3(samples / 8), r3(samples / 8);
  unsigned char* p3[2] = {l3.data(), r3.data()};
  ASSERT_EQ(dsdiff2dsd(p3, L.data(), samples, 1), 0);
  EXPECT_TRUE(std::equal(l3.begin(), l3.end(), L.begin()));
  for (unsigned char v : r3) ASSERT_EQ(v, 0x96);
}

}  // namespace

// The DSF reader gives every byte of every channel with its bits reversed,
// at lengths around the 16-byte steps of its unpacking, from inside a block
// and across blocks, mono and stereo.
TEST(DsfLayout, ReaderReversesEveryByte) {
  auto reversed = [](unsigned char v) {
    unsigned char r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<unsigned char>(r | ((v >> i) & 1) << (7 - i));
    return r;
  };
  const struct {
    unsigned channels, bytes, offset;
  } cases[] = {{1, 1, 0},    {1, 15, 0},    {1, 16, 0},   {1, 17, 0},      {1, 300, 0},
               {2, 1, 0},    {2, 31, 4090}, {2, 33, 17},  {2, 4096, 0},    {2, 5000, 4095},
               {2, 9000, 1}, {2, 256, 0},   {2, 8191, 7}, {2, 4096 * 3, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.channels << " ch " << c.bytes << " bytes from " << c.offset);
    Bytes data = randomStream(4096 * 2 * 5, c.bytes + c.offset);
    for (unsigned v = 0; v < 256; ++v) data[v] = static_cast<unsigned char>(v);  // every value
    Bytes l(c.bytes + 8, 0x11), r(c.bytes + 8, 0x22);
    unsigned char* pair[2] = {l.data(), r.data()};
    const unsigned char* from = data.data() + (c.channels == 2 ? c.offset : 0);
    ASSERT_EQ(dsf2dsd(pair, from, 8 * c.bytes, static_cast<unsigned char>(c.channels), c.offset),
              0);
    for (unsigned k = 0; k < c.bytes; ++k) {
      if (c.channels == 1) {
        ASSERT_EQ(l[k], reversed(data[k])) << k;
        ASSERT_EQ(r[k], 0x96) << k;
        continue;
      }
      // Channel byte k lies in block (offset + k) / 4096 of its channel.
      const size_t at = size_t(c.offset + k) / 4096 * 8192 + (c.offset + k) % 4096;
      ASSERT_EQ(l[k], reversed(data[at])) << k;
      ASSERT_EQ(r[k], reversed(data[at + 4096])) << k;
    }
    EXPECT_EQ(l[c.bytes], 0x11);  // nothing past the count
    EXPECT_EQ(r[c.bytes], 0x22);
  }
}
