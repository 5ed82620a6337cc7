// DSD output of the render, driven directly: silence words, DoP markers,
// packing, the DSD-pure choice table, the splice into and out of the source
// stream, the meter, the oscillator path, and no allocation.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "audio/dsdRender.h"
#include "engine/dsm5th.h"
#include "tests/support/dsdFixtures.h"
#include "tests/support/dsdRenderAllocHook.h"
#include "tests/support/dsdRenderHarness.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kDop24 = 33;
constexpr int kDopFloat = 0x8000 | 33;
constexpr int kNative16 = 0x10000 | 33;
constexpr int kNative32 = 0x10000 | 0x8000 | 33;
constexpr int kNative32Mute = 0x20000 | 0x10000 | 0x8000 | 33;

uint32_t wordAt(const unsigned char* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// Float word -> the 32-bit integer it encodes (x 2^31, exact).
int32_t floatToWord(const unsigned char* p) {
  float f;
  std::memcpy(&f, p, 4);
  return int32_t(std::lround(double(f) * 2147483648.0));
}

// Slot s of frame f back to (marker, b0, b1) for every layout.
struct Slot {
  uint8_t marker, b0, b1;
};
Slot readSlot(int format, const unsigned char* buf, int f, int s, int channels) {
  const tDsdLayout lay = dsdRender_layout(format);
  const int sb = dsdRender_slotBytes(lay);
  const unsigned char* p = buf + (f * channels + s) * sb;
  switch (lay) {
    case tDsdLayout::DopPacked:
      return {p[0], p[1], p[2]};
    case tDsdLayout::Native16:
      return {0, p[0], p[1]};
    case tDsdLayout::DopFloat: {
      const uint32_t w = uint32_t(floatToWord(p));
      EXPECT_EQ(w & 0xff, 0u);
      return {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8)};
    }
    case tDsdLayout::Native32: {
      const uint32_t w = uint32_t(floatToWord(p));
      EXPECT_EQ(w & 0xffff, 0u);
      return {0, uint8_t(w >> 24), uint8_t(w >> 16)};
    }
    default:
      return {0, 0, 0};
  }
}

// ---- formats and silence ---------------------------------------------------------------

TEST(DsdRenderFormat, LayoutsAndBytes) {
  struct Row {
    int format;
    tDsdLayout layout;
    int slot;
  } rows[] = {
      {kDop24, tDsdLayout::DopPacked, 3},
      {kDopFloat, tDsdLayout::DopFloat, 4},
      {kNative16, tDsdLayout::Native16, 2},
      {kNative32, tDsdLayout::Native32, 4},
      {kNative32Mute, tDsdLayout::Native32, 4},
      {40 | 0x8000, tDsdLayout::DopFloat, 4},
      {18, tDsdLayout::None, 0},
      {18 | 0x8000, tDsdLayout::None, 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(dsdRender_layout(r.format), r.layout) << std::hex << r.format;
    EXPECT_EQ(dsdRender_slotBytes(r.layout), r.slot);
    EXPECT_EQ(dsdRender_partBytes(r.format, 32 * 5 + 16, 4), 11LL * 4 * r.slot);
  }
}

TEST(DsdRenderSilence, ExactWordsPerFormatAndChannelCount) {
  // Words as they stand in the buffer: frame 0 and frame 1 of every slot.
  struct Row {
    int format;
    uint32_t even, odd;  // container words (float bits), or bytes for packed layouts
  } rows[] = {
      {kDopFloat, 0x3d32d2c0u, 0xbd2d2d40u},
      {kNative32, 0xbf52d400u, 0xbf52d400u},
      {kNative32Mute, 0u, 0u},
  };
  for (int channels : {2, 4}) {
    for (const Row& r : rows) {
      tb::DsdRenderHarness h(2822400, false);
      const int samples = 16 * 7;
      std::vector<unsigned char> buf(7 * channels * 4 + 8, 0xEE);
      dsdRender_beginBuffer(h.st, r.format, samples);
      EXPECT_EQ(dsdRender_silence(h.st, r.format, samples, buf.data(), channels),
                7LL * channels * 4);
      for (int f = 0; f < 7; ++f)
        for (int c = 0; c < channels; ++c)
          EXPECT_EQ(wordAt(&buf[(f * channels + c) * 4]), (f & 1) ? r.odd : r.even)
              << std::hex << r.format << " ch " << channels << " frame " << f;
      EXPECT_EQ(buf[7 * channels * 4], 0xEE);  // nothing past the buffer
    }
    // 24-bit packed DoP: 05 96 96 in every slot of even frames, FA 96 96 of odd ones.
    tb::DsdRenderHarness h(2822400, false);
    std::vector<unsigned char> buf(5 * channels * 3 + 4, 0xEE);
    dsdRender_beginBuffer(h.st, kDop24, 80);
    EXPECT_EQ(dsdRender_silence(h.st, kDop24, 80, buf.data(), channels), 5LL * channels * 3);
    for (int f = 0; f < 5; ++f)
      for (int c = 0; c < channels; ++c) {
        const unsigned char* p = &buf[(f * channels + c) * 3];
        EXPECT_EQ(p[0], (f & 1) ? 0xFA : 0x05);
        EXPECT_EQ(p[1], 0x96);
        EXPECT_EQ(p[2], 0x96);
      }
    EXPECT_EQ(buf[5 * channels * 3], 0xEE);
    // Native 16-bit lanes: 0x96 over the whole buffer.
    std::vector<unsigned char> n16(5 * channels * 2 + 4, 0xEE);
    EXPECT_EQ(dsdRender_silence(h.st, kNative16, 80, n16.data(), channels), 5LL * channels * 2);
    for (int i = 0; i < 5 * channels * 2; ++i) EXPECT_EQ(n16[i], 0x96);
    EXPECT_EQ(n16[5 * channels * 2], 0xEE);
  }
  tb::DsdRenderHarness h(2822400, false);
  unsigned char pcm[16] = {};
  EXPECT_EQ(dsdRender_silence(h.st, 18, 2, pcm, 2), 0);  // PCM is not the DSD path's
}

// ---- DoP markers across buffers --------------------------------------------------------------

TEST(DsdRenderDop, MarkersAlternateAcrossBuffersOfAnyLength) {
  for (int format : {kDop24, kDopFloat}) {
    tb::DsdRenderHarness h(2822400, false);
    const int channels = 2;
    std::vector<Slot> frames;
    // Frame counts that are not a multiple of two (buffer samples not a
    // multiple of 32), some buffers partly filled by packed parts.
    const int counts[] = {3, 5, 2, 7, 1, 1, 4, 9};
    std::mt19937 rng(7);
    for (int b = 0; b < 8; ++b) {
      const int n = counts[b];
      std::vector<unsigned char> buf(n * channels * 4);
      dsdRender_beginBuffer(h.st, format, n * 16);
      dsdRender_silence(h.st, format, n * 16, buf.data(), channels);
      if (b % 2 == 1) {  // a second silence (not playing) must not move the markers
        dsdRender_silence(h.st, format, n * 16, buf.data(), channels);
        // and data over the first frames in two parts
        Bytes l(2 * n), r(2 * n);
        for (auto& v : l) v = uint8_t(rng());
        for (auto& v : r) v = uint8_t(rng());
        const unsigned char* lanes[2] = {l.data(), r.data()};
        long long at = dsdRender_pack(h.st, format, lanes, 16, buf.data(), channels);
        const unsigned char* lanes2[2] = {l.data() + 2, r.data() + 2};
        dsdRender_pack(h.st, format, lanes2, (n - 1) * 16, buf.data() + at, channels);
      }
      for (int f = 0; f < n; ++f) {
        Slot a = readSlot(format, buf.data(), f, 0, channels);
        Slot c = readSlot(format, buf.data(), f, 1, channels);
        EXPECT_EQ(a.marker, c.marker);
        frames.push_back(a);
      }
    }
    for (size_t f = 0; f < frames.size(); ++f)
      ASSERT_EQ(frames[f].marker, (f & 1) ? 0xFA : 0x05) << "format " << format << " frame " << f;
  }
}

// ---- packing -----------------------------------------------------------------------------------

TEST(DsdRenderPack, BytesWithHighFirstByteDecodeBack) {
  std::mt19937 rng(3);
  for (int format : {kDop24, kDopFloat, kNative16, kNative32}) {
    for (int channels : {2, 4}) {
      tb::DsdRenderHarness h(11289600, false);
      const int frames = 12;
      Bytes l(2 * frames), r(2 * frames);
      for (int i = 0; i < 2 * frames; ++i) {
        l[i] = uint8_t(rng()) | (i % 2 == 0 ? 0x80 : 0);  // b0 >= 0x80
        r[i] = uint8_t(rng());
      }
      l[0] = 0xFF;
      l[1] = 0xFF;
      r[0] = 0x80;
      r[1] = 0x00;
      const int sb = dsdRender_slotBytes(dsdRender_layout(format));
      std::vector<unsigned char> buf(frames * channels * sb);
      dsdRender_beginBuffer(h.st, format, frames * 16);
      dsdRender_silence(h.st, format, frames * 16, buf.data(), channels);
      const unsigned char* lanes[2] = {l.data(), r.data()};
      EXPECT_EQ(dsdRender_pack(h.st, format, lanes, frames * 16, buf.data(), channels),
                (long long)buf.size());
      for (int f = 0; f < frames; ++f) {
        Slot a = readSlot(format, buf.data(), f, 0, channels);
        Slot b = readSlot(format, buf.data(), f, 1, channels);
        EXPECT_EQ(a.b0, l[2 * f]);
        EXPECT_EQ(a.b1, l[2 * f + 1]);
        EXPECT_EQ(b.b0, r[2 * f]);
        EXPECT_EQ(b.b1, r[2 * f + 1]);
        for (int c = 2; c < channels; ++c) {  // other slots keep the silence
          Slot s = readSlot(format, buf.data(), f, c, channels);
          EXPECT_EQ(s.b0, 0x96);
          EXPECT_EQ(s.b1, 0x96);
        }
        if (dsdRender_layout(format) == tDsdLayout::Native32 ||
            dsdRender_layout(format) == tDsdLayout::DopFloat) {
          float v;
          std::memcpy(&v, &buf[f * channels * 4], 4);
          EXPECT_LE(std::fabs(v), 1.0f);  // the signed word: never beyond full scale
        }
      }
    }
  }
  // The container word of the native layout is the signed one.
  EXPECT_EQ(dsdRender_nativeWord(0xFF, 0xFF), int32_t(0xFFFF0000u));
  EXPECT_EQ(dsdRender_wordToFloat(dsdRender_nativeWord(0x80, 0x00)), -1.0f);
  EXPECT_EQ(dsdRender_wordToFloat(dsdRender_dopWord(0xFA, 0x96, 0x96)) < 0.0f, true);
}

TEST(DsdRenderPack, StartUpMuteSilencesOnlyTheSilenceWords) {
  // The start-up mute of native DSD writes zero words where the render
  // writes silence; a part packed over it keeps its data.
  tb::DsdRenderHarness h(11289600, false);
  std::vector<unsigned char> buf(4 * 2 * 4);
  dsdRender_beginBuffer(h.st, kNative32Mute, 64);
  dsdRender_silence(h.st, kNative32Mute, 64, buf.data(), 2);
  for (unsigned char b : buf) EXPECT_EQ(b, 0);
  Bytes l = {0xA1, 0xB2, 0xC3, 0xD4}, r = {0x11, 0x22, 0x33, 0x44};
  const unsigned char* lanes[2] = {l.data(), r.data()};
  dsdRender_pack(h.st, kNative32Mute, lanes, 32, buf.data(), 2);
  Slot a = readSlot(kNative32Mute, buf.data(), 1, 0, 2);
  EXPECT_EQ(a.b0, 0xC3);
  EXPECT_EQ(a.b1, 0xD4);
  EXPECT_EQ(wordAt(&buf[2 * 2 * 4]), 0u);  // frame 2 stays muted
}

// ---- the DSD-pure table, row by row
// --------------------------------------------------------------

struct PureCase {
  const char* name;
  // state before
  int req, ack, active, wanted, cut;
  double gain, target;
  bool pure, eq;
  double coef;  // fade smoother coefficient (1: holds still; 0: jumps to target)
  // expected
  int row;
  int ackAfter, wantedAfter, cutAfter;
  bool silence;
  int delay;  // with offset 3 (phase 3) and a fir delay of 17
};

class DsdPureTable : public ::testing::TestWithParam<PureCase> {};

TEST_P(DsdPureTable, RowActionsAndChosenStream) {
  const PureCase& c = GetParam();
  tb::DsdRenderHarness h(2822400, false);
  for (int l = 0; l < 2; ++l) {
    h.req[l] = c.req;
    h.ack[l] = c.ack;
    h.dsm.pureActive[l] = c.active;
    h.dsm.pureWanted[l] = c.wanted;
    h.dsm.cutFlags[l] = c.cut;
  }
  h.fade.gain = {c.gain, c.gain};
  h.fade.oneMinus = {1 - c.gain, 1 - c.gain};
  h.fade.target = {c.target, c.target};
  h.fade.coef = {c.coef, c.coef};
  // A source stream that no modulator output matches (all ones), so that
  // no splice happens inside the part and the flags stay as the row left them.
  const int count = 256;
  Bytes sl(count / 8 + 8, 0xFF), sr(count / 8 + 8, 0xFF);
  unsigned char* src[2] = {sl.data(), sr.data()};
  std::vector<double2> x(count, double2{0.0, 0.0});
  std::vector<unsigned char> out(count / 16 * 2 * 4);
  tDsdPartEnv env;
  env.dsdPure = env.dsdPureFade = c.pure;
  env.eqOn = c.eq;
  env.delayConvFir = 17;
  dsdRender_beginBuffer(h.st, kDopFloat, count);
  dsdRender_convertPart(h.st, env, kDopFloat, count, 3, x.data(), src, out.data(), 2);
  for (int l = 0; l < 2; ++l) {
    EXPECT_EQ(h.st.lastRow[l], c.row) << c.name;
    EXPECT_EQ(h.ack[l].load(), c.ackAfter) << c.name;
    EXPECT_EQ(h.dsm.pureWanted[l], c.wantedAfter) << c.name;
    EXPECT_EQ(h.dsm.cutFlags[l] & 0x80, c.cutAfter & 0x80) << c.name;
    if (c.cutAfter == 0) {
      EXPECT_EQ(h.dsm.cutFlags[l], 0) << c.name;
    }
    EXPECT_EQ(h.st.lastSilence[l], c.silence) << c.name;
    EXPECT_EQ(h.st.lastDelay[l], c.delay) << c.name;
  }
}

// Rows in table order; every row of the table appears at least once.
const PureCase kPureCases[] = {
    // fade-in pending
    {"in A1 W1 g1", 1, 0, 1, 1, 0x80, 1.0, 1.0, true, false, 1, 0, 1, 1, 0, false, 20},
    {"in A1 W1 g.5", 1, 0, 1, 1, 0, 0.5, 1.0, true, false, 1, 1, 0, 0, 0, true, 0},
    {"in A1 W0 g0", 1, 0, 1, 0, 0, 0.0, 1.0, true, false, 1, 2, 0, 0, 0, true, 0},
    {"in A1 W0 g.5", 1, 0, 1, 0, 0, 0.5, 1.0, true, false, 1, 2, 0, 0, 0, false, 17},
    {"in A0 W1 g0", 1, 0, 0, 1, 0, 0.0, 1.0, true, false, 1, 3, 0, 1, 0, true, 0},
    {"in A0 W1 g.5", 1, 0, 0, 1, 0, 0.5, 1.0, true, false, 1, 3, 0, 1, 0, false, 17},
    {"in A0 W0 g1 pure", 1, 0, 0, 0, 0, 1.0, 1.0, true, false, 1, 4, 0, 1, 0x80, false, 17},
    {"in A0 W0 g1 not pure", 1, 0, 0, 0, 0, 1.0, 1.0, false, false, 1, 5, 1, 0, 0, false, 17},
    {"in A0 W0 g0", 1, 0, 0, 0, 0, 0.0, 1.0, true, false, 1, 6, 0, 0, 0, true, 0},
    {"in A0 W0 g.5", 1, 0, 0, 0, 0x80, 0.5, 1.0, true, false, 1, 7, 0, 0, 0, false, 17},
    // fade-out pending (request 1 acknowledged)
    {"out A1 W1 g0", 2, 1, 1, 1, 0x80, 0.0, 0.0, true, false, 1, 8, 2, 1, 0, true, 3},
    {"out A1 W1 g.5", 2, 1, 1, 1, 0, 0.5, 0.0, true, false, 1, 9, 1, 0, 0, false, 17},
    {"out A1 W0 g0", 2, 1, 1, 0, 0, 0.0, 0.0, true, false, 1, 10, 1, 0, 0, true, 0},
    {"out A1 W0 g.5", 2, 1, 1, 0, 0, 0.5, 0.0, true, false, 1, 10, 1, 0, 0, false, 17},
    {"out A0 W1 g0", 2, 1, 0, 1, 0, 0.0, 0.0, true, false, 1, 11, 1, 1, 0, true, 0},
    {"out A0 W1 g.5", 2, 1, 0, 1, 0x80, 0.5, 0.0, true, false, 1, 12, 1, 0, 0, false, 17},
    {"out A0 W0 g.5 holds", 2, 1, 0, 0, 0, 0.5, 0.0, true, false, 1, 13, 1, 0, 0, false, 17},
    {"out A0 W0 reaches 0", 2, 1, 0, 0, 0, 0.5, 0.0, true, false, 0, 13, 1, 1, 0x80, true, 0},
    // no fade pending
    {"none eq on", 1, 1, 1, 1, 0x80, 1.0, 1.0, true, true, 1, 14, 1, 0, 0, false, 17},
    {"none t0 g0", 2, 2, 0, 0, 0, 0.0, 0.0, true, false, 1, 15, 2, 1, 0x80, true, 0},
    {"none g1 pure A1", 1, 1, 1, 1, 0x80, 1.0, 1.0, true, false, 1, 16, 1, 1, 0, false, 17},
    {"none g1 pure A0", 1, 1, 0, 0, 0, 1.0, 1.0, true, false, 1, 16, 1, 1, 0x80, false, 17},
    {"none g1 not pure", 1, 1, 1, 1, 0x80, 1.0, 1.0, false, false, 1, 17, 1, 0, 0, false, 17},
    {"none g.5", 0, 0, 1, 1, 0x80, 0.5, 1.0, true, false, 1, 17, 0, 0, 0, false, 17},
};

INSTANTIATE_TEST_SUITE_P(Rows, DsdPureTable, ::testing::ValuesIn(kPureCases));

TEST(DsdPureTableData, EveryRowIsReachedAndTheTableIsComplete) {
  std::vector<int> seen(kDsdPureTableRows, 0);
  for (const PureCase& c : kPureCases) seen[c.row]++;
  for (int i = 0; i < kDsdPureTableRows; ++i) EXPECT_GT(seen[i], 0) << "row " << i;
  // Every situation finds a row.
  for (auto p : {tDsdPending::FadeIn, tDsdPending::FadeOut, tDsdPending::None})
    for (int a : {0, 1})
      for (int w : {0, 1})
        for (double g : {0.0, 0.3, 1.0})
          for (double t : {0.0, 1.0})
            for (bool pure : {false, true})
              for (bool eq : {false, true})
                EXPECT_GE(dsdRender_pureRow({p, a, w, g, t, pure, eq}), 0);
  EXPECT_EQ(dsdRender_pending(1, 0), tDsdPending::FadeIn);
  EXPECT_EQ(dsdRender_pending(3, 1), tDsdPending::FadeOut);
  EXPECT_EQ(dsdRender_pending(2, 2), tDsdPending::None);
  EXPECT_EQ(dsdRender_pending(1, 2), tDsdPending::FadeIn);
}

// ---- the splice: fade in from silence to the source bits, fade out back
// ------------------------------

struct Stream {
  Bytes l, r;
};
Stream toneStream(int rate, size_t bytes) {
  return {tb::dsd::tone(1000.0, rate, bytes, 0.5), tb::dsd::tone(1500.0, rate, bytes, 0.45)};
}

// Plays `s` through the harness as native 16-bit lanes in parts of `part`
// samples; returns the two output lanes.
Stream play(tb::DsdRenderHarness& h, const Stream& s, const tDsdPartEnv& env, int part,
            int stopAtByte = -1, std::vector<int>* acks = nullptr) {
  std::vector<double2> x = tb::dsdBitsToRing(s.l, s.r);
  Stream out;
  const int channels = 2;
  std::vector<unsigned char> buf(part / 16 * channels * 2);
  for (size_t at = 0; at + part <= x.size(); at += part) {
    if (stopAtByte >= 0 && int(at / 8) >= stopAtByte) h.requestFadeOut();
    unsigned char* src[2] = {const_cast<uint8_t*>(s.l.data()) + at / 8,
                             const_cast<uint8_t*>(s.r.data()) + at / 8};
    dsdRender_beginBuffer(h.st, kNative16, part);
    dsdRender_silence(h.st, kNative16, part, buf.data(), channels);
    h.part(env, kNative16, part, int(at % 8), x.data() + at, src, buf.data(), channels);
    for (int f = 0; f < part / 16; ++f) {
      out.l.push_back(buf[f * 4]);
      out.l.push_back(buf[f * 4 + 1]);
      out.r.push_back(buf[f * 4 + 2]);
      out.r.push_back(buf[f * 4 + 3]);
    }
    if (acks) acks->push_back(h.ack[0].load() | h.ack[1].load() << 4);
  }
  return out;
}

// Bit i of a byte stream, earliest first.
int bitAt(const Bytes& b, long long i) { return (b[size_t(i / 8)] >> (7 - i % 8)) & 1; }

// The first output bit from which on the output equals the source delayed by
// `delay` samples up to `end`, or -1.
long long spliceFrom(const Bytes& out, const Bytes& src, int delay, long long end) {
  long long from = end;
  while (from > delay && bitAt(out, from - 1) == bitAt(src, from - 1 - delay)) --from;
  return from < end - 64 ? from : -1;
}

TEST(DsdRenderSplice, FadeInReturnsToTheSourceBitsAndFadeOutEndsInSilence) {
  const int rate = 2822400;
  const Stream s = toneStream(rate, 423360);  // 1.2 s
  tb::DsdRenderHarness h(rate);
  tDsdPartEnv env;
  env.dsdPure = env.dsdPureFade = true;
  h.requestFadeIn();
  std::vector<int> acks;
  const int stopByte = 211680;  // 0.6 s
  Stream out = play(h, s, env, 4096, stopByte, &acks);
  // Fade-in acknowledged in both lanes, then the fade-out too.
  EXPECT_EQ(h.ack[0].load(), 2);
  EXPECT_EQ(h.ack[1].load(), 2);
  // Before the stop: from a splice point on, the exact source bits, 17 late.
  const long long stopBit = stopByte * 8LL;
  for (int lane = 0; lane < 2; ++lane) {
    const Bytes& o = lane ? out.r : out.l;
    const Bytes& src = lane ? s.r : s.l;
    const long long from = spliceFrom(o, src, 17, stopBit);
    ASSERT_GE(from, 0) << "lane " << lane;
    // The fade (0.03 s to nine tenths) and the fraction cutting before the
    // splice take well under 0.5 s.
    EXPECT_LT(from, 8LL * 176400) << "lane " << lane;
    // The start is silence pattern, not the source.
    EXPECT_EQ(o[0], 0x96);
    // The end is the silence pattern again.
    for (size_t b = o.size() - 64; b < o.size(); ++b) ASSERT_EQ(o[b], 0x96) << b;
  }
  EXPECT_GT(h.st.splicedLaneParts.load(), 0u);
}

TEST(DsdRenderSplice, VolumeBelowUnityOrEqNeverSplices) {
  const int rate = 2822400;
  const Stream s = toneStream(rate, 48000);
  for (int variant = 0; variant < 2; ++variant) {
    tb::DsdRenderHarness h(rate);
    tDsdPartEnv env;
    env.dsdPure = env.dsdPureFade = true;  // as set, but the volume or the EQ forbids it
    if (variant == 0)
      env.masterVol = {0.5, 0.5};
    else
      env.eqOn = true;
    h.requestFadeIn();
    Stream out = play(h, s, env, 4096);
    for (int lane = 0; lane < 2; ++lane) {
      const Bytes& o = lane ? out.r : out.l;
      const Bytes& src = lane ? s.r : s.l;
      // No long stretch equals the delayed source.
      EXPECT_EQ(spliceFrom(o, src, 17, (long long)o.size() * 8), -1) << variant;
      EXPECT_EQ(h.dsm.pureActive[lane], 0);
    }
  }
}

// ---- the meter
// -------------------------------------------------------------------------------------------

TEST(DsdRenderMeter, SineReadsItsLevelInFullScaleUnits) {
  for (int rate : {2822400, 5644800, 11289600, 22579200}) {
    tb::DsdRenderHarness h(rate);
    ASSERT_TRUE(h.st.meterDesigned);
    EXPECT_EQ(h.st.meterInterval, rate / 176400);
    const double level = 0.25;  // -12 dBFS
    const int part = 8192;
    std::vector<double2> x(part);
    std::vector<unsigned char> buf(part / 16 * 2 * 4);
    tDsdPartEnv env;
    double peak = 0;
    long long n = 0;
    for (int p = 0; p < 40; ++p) {
      for (int k = 0; k < part; ++k, ++n) {
        const double v = level * kDsdFullScale * std::sin(2 * M_PI * 1000.0 * n / rate);
        x[k] = {v, v};
      }
      dsdRender_beginBuffer(h.st, kNative32, part);
      tDsdPartResult r = h.part(env, kNative32, part, 0, x.data(), nullptr, buf.data(), 2);
      if (p >= 20) peak = std::max(peak, std::max(r.peak.left, r.peak.right));
    }
    EXPECT_NEAR(20 * std::log10(peak / level), 0.0, 0.1) << rate;
  }
  tb::DsdRenderHarness h(352800);
  EXPECT_EQ(h.st.meterInterval, 2);
  dsdRender_initParameters(h.st, 44100);
  EXPECT_EQ(h.st.meterInterval, 1);
}

TEST(DsdRenderMeter, SourceByteMeterEqualsTheSampleMeter) {
  // While the lanes play the source at unity the meter reads the source
  // bytes through tables; the sample form of the same filter must agree.
  const int rate = 2822400;
  const Stream s = toneStream(rate, 40000);
  std::vector<double> peaks[2];
  for (int bytesForm = 0; bytesForm < 2; ++bytesForm) {
    tb::DsdRenderHarness h(rate);
    std::vector<double2> x = tb::dsdBitsToRing(s.l, s.r);
    std::vector<unsigned char> buf(4096 / 16 * 2 * 4);
    tDsdPartEnv env;
    env.dsdPure = env.dsdPureFade = bytesForm == 1;
    env.masterVol = {1.0, 1.0};
    for (size_t at = 0; at + 4096 <= x.size(); at += 4096) {
      unsigned char* src[2] = {const_cast<uint8_t*>(s.l.data()) + at / 8,
                               const_cast<uint8_t*>(s.r.data()) + at / 8};
      dsdRender_beginBuffer(h.st, kNative16, 4096);
      // no fade request: gain 1 from the start, both forms see the same input
      h.fade.gain = h.fade.target = {1.0, 1.0};
      h.fade.oneMinus = {0.0, 0.0};
      tDsdPartResult r =
          dsdRender_convertPart(h.st, env, kNative16, 4096, 0, x.data() + at, src, buf.data(), 2);
      peaks[bytesForm].push_back(r.peak.left);
      peaks[bytesForm].push_back(r.peak.right);
    }
  }
  ASSERT_EQ(peaks[0].size(), peaks[1].size());
  for (size_t i = 0; i < peaks[0].size(); ++i) EXPECT_NEAR(peaks[1][i], peaks[0][i], 1e-12) << i;
  EXPECT_GT(peaks[0].back(), 0.3);
}

TEST(DsdRenderMeter, DsdSineReadsItsLevelThroughBothMeterForms) {
  // A 1-bit sine of the library's modulator at a known level (-12 dB of the
  // 1-bit level): read through the source-byte tables (DSD-pure at unity)
  // and through the sample filter (re-modulated), both within 0.1 dB.
  const double level = 0.25;
  for (int rate : {2822400, 11289600}) {
    const size_t bytes = size_t(rate) / 8 / 5;  // 0.2 s
    Stream s{Bytes(bytes), Bytes(bytes)};
    {
      classDsm5th m;
      m.initDsm5thIntegrators(0);
      std::vector<double2> x(bytes * 8);
      for (size_t k = 0; k < x.size(); ++k) {
        const double v = level * kDsdFullScale * std::sin(2 * M_PI * 1000.0 * double(k) / rate);
        x[k] = {v, v};
      }
      const double2 mute{0, 0};
      unsigned char* o[2] = {s.l.data(), s.r.data()};
      m.dsm5th(o, x.data(), unsigned(x.size()), 0, &mute);
    }
    for (int bytesForm = 0; bytesForm < 2; ++bytesForm) {
      tb::DsdRenderHarness h(rate);
      std::vector<double2> x = tb::dsdBitsToRing(s.l, s.r);
      const int part = 8192;
      std::vector<unsigned char> buf(part / 16 * 2 * 2);
      tDsdPartEnv env;
      env.dsdPure = env.dsdPureFade = bytesForm == 1;
      h.fade.gain = h.fade.target = {1.0, 1.0};
      h.fade.oneMinus = {0.0, 0.0};
      double peak = 0;
      for (size_t at = 0; at + part <= x.size(); at += part) {
        unsigned char* src[2] = {s.l.data() + at / 8, s.r.data() + at / 8};
        dsdRender_beginBuffer(h.st, kNative16, part);
        const tDsdPartResult r =
            dsdRender_convertPart(h.st, env, kNative16, part, 0, x.data() + at, src, buf.data(), 2);
        if (at >= x.size() / 2) peak = std::max(peak, std::max(r.peak.left, r.peak.right));
      }
      EXPECT_NEAR(20 * std::log10(peak / level), 0.0, 0.1)
          << rate << (bytesForm ? " source-byte meter" : " sample meter");
    }
  }
}

TEST(DsdRenderMeter, AvxKernelAgreesWithSse2OnTheSameInputs) {
  tb::DsdRenderHarness h(11289600);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-kDsdFullScale, kDsdFullScale);
  alignas(16) double2 hist[kDsdMeterTaps];
  std::vector<double2> cur(1200);
  for (double2& v : hist) v = {u(rng), u(rng)};
  for (double2& v : cur) v = {u(rng), u(rng)};
  // Every split between history and current samples, the short tails of
  // both loops included.
  for (int k : {0, 1, 7, 8, 9, 255, 503, 510, 511, 512, 519, 1200}) {
    double2 a, b;
    ASSERT_TRUE(dsdRender_meterFirKernel(false, h.st.meterCoefs, hist, cur.data(), k, &a));
    if (!dsdRender_meterFirKernel(true, h.st.meterCoefs, hist, cur.data(), k, &b))
      GTEST_SKIP() << "no AVX";
    double2 ref{0, 0};
    for (int t = 0; t < kDsdMeterTaps; ++t) {
      const int pos = k - kDsdMeterTaps + t;
      const double2 x = pos < 0 ? hist[kDsdMeterTaps + pos] : cur[size_t(pos)];
      ref.left += x.left * h.st.meterCoefs[t].left;
      ref.right += x.right * h.st.meterCoefs[t].right;
    }
    EXPECT_NEAR(a.left, ref.left, 1e-9 * kDsdFullScale) << k;
    EXPECT_NEAR(b.left, a.left, 1e-12 * kDsdFullScale) << k;
    EXPECT_NEAR(b.right, a.right, 1e-12 * kDsdFullScale) << k;
  }
}

// ---- the oscillator output path
// --------------------------------------------------------------------------

TEST(DsdRenderOscillator, DsdStaysWithinTheModulatorScaleAndPatternsRepeat) {
  tb::DsdRenderHarness h(2822400, false);
  tOscOutput osc;
  osc.level = 7.943;  // +18 dB
  // DSD: the overloaded sine is limited, the modulator keeps its normal loop.
  const int samples = 64000;
  std::vector<double2> dsine(samples), work(samples);
  for (int i = 0; i < samples; ++i) {
    const double v = osc.level * std::sin(2 * M_PI * 1000.0 * i / 2822400);
    dsine[i] = {v, v};
  }
  std::vector<unsigned char> out(samples / 16 * 2 * 4);
  dsdRender_beginBuffer(h.st, kDopFloat, samples);
  double2 hold = dsdRender_oscillatorDsd(h.st, osc, kDopFloat, samples, dsine.data(), work.data(),
                                         out.data(), 2);
  EXPECT_DOUBLE_EQ(hold.left, osc.level * 0.5);
  for (int i = 0; i < samples; ++i) ASSERT_LE(std::fabs(work[i].left), kDsdFullScale);
  for (int f = 0; f < samples / 16; ++f)
    ASSERT_EQ(readSlot(kDopFloat, out.data(), f, 0, 2).marker, (f & 1) ? 0xFA : 0x05);
  // Fixed pattern: the word's bytes, most significant first.
  osc.pattern = true;
  osc.patternWord = 0x12345678;
  std::vector<unsigned char> n16(4 * 2 * 2);
  dsdRender_oscillatorDsd(h.st, osc, kNative16, 64, nullptr, nullptr, n16.data(), 2);
  const uint8_t expect[] = {0x12, 0x34, 0x12, 0x34, 0x56, 0x78, 0x56, 0x78};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(n16[i], expect[i]);
}

// ---- no allocation on the render thread
// ---------------------------------------------------------------------

TEST(DsdRenderAlloc, PartsSilenceAndPackingAllocateNothing) {
  const int rate = 2822400;
  const Stream s = toneStream(rate, 40000);
  tb::DsdRenderHarness h(rate);
  std::vector<double2> x = tb::dsdBitsToRing(s.l, s.r);
  std::vector<unsigned char> buf(8192 / 16 * 2 * 4);
  tDsdPartEnv env;
  env.dsdPure = env.dsdPureFade = true;
  h.requestFadeIn();
  tb::allocReset();
  for (int format : {kDop24, kDopFloat, kNative16, kNative32}) {
    tb::allocCounting(true);
    for (size_t at = 0; at + 8192 <= x.size(); at += 8192) {
      unsigned char* src[2] = {const_cast<uint8_t*>(s.l.data()) + at / 8,
                               const_cast<uint8_t*>(s.r.data()) + at / 8};
      dsdRender_beginBuffer(h.st, format, 8192);
      dsdRender_silence(h.st, format, 8192, buf.data(), 2);
      h.part(env, format, 8192, 0, x.data() + at, src, buf.data(), 2);
      dsdRender_clearMeter(h.st);
    }
    tb::allocCounting(false);
  }
  EXPECT_EQ(tb::allocCount(), 0);
  // The hook is live: a deliberate allocation is seen.
  tb::allocCounting(true);
  void* probe = ::operator new(16);
  tb::allocCounting(false);
  ::operator delete(probe);
  EXPECT_EQ(tb::allocCount(), 1);
}

TEST(DsdRenderPieces, PartsLongerThanTheReserveAreRenderedInPieces) {
  const int rate = 2822400;
  const Stream s = toneStream(rate, 3000);  // 24000 samples
  std::vector<unsigned char> whole, pieces;
  for (int cap : {160000, 4000}) {
    tb::DsdRenderHarness h(rate, false);
    h.st.capacity = 0;
    h.st.scratchBytes.reset();
    h.st.meterBuf.reset();
    ASSERT_EQ(dsdRender_reserve(h.st, cap), 0);
    std::vector<double2> x = tb::dsdBitsToRing(s.l, s.r);
    std::vector<unsigned char> buf(24000 / 16 * 2 * 2);
    tDsdPartEnv env;
    unsigned char* src[2] = {const_cast<uint8_t*>(s.l.data()), const_cast<uint8_t*>(s.r.data())};
    dsdRender_beginBuffer(h.st, kNative16, 24000);
    tDsdPartResult r =
        dsdRender_convertPart(h.st, env, kNative16, 24000, 0, x.data(), src, buf.data(), 2);
    EXPECT_EQ(r.bytes, (long long)buf.size());
    (cap == 4000 ? pieces : whole) = buf;
  }
  // Same modulator run, so the same bits (the fade is not moving: no request).
  EXPECT_EQ(whole, pieces);
}

}  // namespace
