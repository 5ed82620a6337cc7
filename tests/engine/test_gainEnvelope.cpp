// Gain envelope tables: positions, values and steps for the edit cases, the
// start walk, and per-sample stepping against linear interpolation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/gainEnvelope.h"

namespace {

// One expected table row: a segment starts at pos with value and changes by step per target
// sample; kind is +1 for a fade-in, -1 for a fade-out and 0 for a constant.
struct Item {
  long long pos;
  double value, step;
  int kind;
};

struct TableCase {
  const char* name;
  tWaveEditParam edit;
  unsigned srcFs, dstFs;
  // Counted in source-rate samples like the edit's own fades: 4410 at 44100 becomes a ramp of 4800
  // samples at 48000.
  long long minFade;
  // Items 0 to 5 in order: silence, fade-in, constant gain, fade-out, silence, end mark.
  Item want[6];
};

// Each edit gives IN, fade-in, gain, fade-out and OUT at the source rate, while the expected
// positions are at the target rate. In the gain 0 case the rate doubles, so IN 10 becomes 20, the
// fade of 4 ends at 28, and the fade-out starts at 60 - 8 = 52.
const TableCase kCases[] = {
    {"rate change with minimum fade",
     {44100, 0, 1.0, 0, 88200},
     44100,
     48000,
     4410,
     {{0, 0, 0, 0},
      {48000, 0, 1.0 / 4800, +1},
      {52800, 1.0, 0, 0},
      {91200, 1.0, -1.0 / 4800, -1},
      {96000, 0, 0, 0},
      {kDspVolEnd, 0, 0, 0}}},
    {"no fades, no minimum: whole step in one sample",
     {1000, 0, 0.5, 0, 5000},
     48000,
     48000,
     0,
     {{0, 0, 0, 0},
      {1000, 0, 0.5, +1},
      {1000, 0.5, 0, 0},
      {5000, 0.5, -0.5, -1},
      {5000, 0, 0, 0},
      {kDspVolEnd, 0, 0, 0}}},
    {"fades below the minimum, one negative, are raised",
     {100, -7, 2.0, 3, 1100},
     1000,
     1000,
     10,
     {{0, 0, 0, 0},
      {100, 0, 0.2, +1},
      {110, 2.0, 0, 0},
      {1090, 2.0, -0.2, -1},
      {1100, 0, 0, 0},
      {kDspVolEnd, 0, 0, 0}}},
    {"rescaling truncates toward zero",
     {1, 0, 1.0, 0, 3},
     44100,
     48000,
     0,
     {{0, 0, 0, 0},
      {1, 0, 1.0, +1},
      {1, 1.0, 0, 0},
      {3, 1.0, -1.0, -1},
      {3, 0, 0, 0},
      {kDspVolEnd, 0, 0, 0}}},
    {"gain 0 is silent throughout",
     {10, 4, 0.0, 4, 30},
     48000,
     96000,
     0,
     {{0, 0, 0, 0},
      {20, 0, 0, +1},
      {28, 0, 0, 0},
      {52, 0, -0.0, -1},
      {60, 0, 0, 0},
      {kDspVolEnd, 0, 0, 0}}},
    {"given fades longer than the region are written as computed",
     {0, 80, 1.0, 80, 100},
     1000,
     1000,
     0,
     {{0, 0, 0, 0},
      {0, 0, 1.0 / 80, +1},
      {80, 1.0, 0, 0},
      {20, 1.0, -1.0 / 80, -1},
      {100, 0, 0, 0},
      {kDspVolEnd, 0, 0, 0}}},
    {"minimum longer than half the region is limited to half",
     {1000, 0, 1.0, 0, 1100},
     1000,
     1000,
     4410,
     {{0, 0, 0, 0},
      {1000, 0, 1.0 / 50, +1},
      {1050, 1.0, 0, 0},
      {1050, 1.0, -1.0 / 50, -1},
      {1100, 0, 0, 0},
      {kDspVolEnd, 0, 0, 0}}},
    {"minimum never makes a long given fade overlap",
     {0, 90, 1.0, 0, 100},
     1000,
     1000,
     40,
     {{0, 0, 0, 0},
      {0, 0, 1.0 / 90, +1},
      {90, 1.0, 0, 0},
      {90, 1.0, -1.0 / 10, -1},
      {100, 0, 0, 0},
      {kDspVolEnd, 0, 0, 0}}},
    {"DSD rate to PCM rate",
     {2822400, 282240, 1.0, 282240, 5644800},
     2822400,
     44100,
     0,
     {{0, 0, 0, 0},
      {44100, 0, 1.0 / 4410, +1},
      {48510, 1.0, 0, 0},
      {83790, 1.0, -1.0 / 4410, -1},
      {88200, 0, 0, 0},
      {kDspVolEnd, 0, 0, 0}}},
};

TEST(GainEnvelope, TablesForTheEditCases) {
  for (const TableCase& c : kCases) {
    SCOPED_TRACE(c.name);
    tDspVolItem t[kDspVolItems];
    // Fill with values that no case expects, so that an item left unwritten fails the comparison
    // and a write past item 5 shows up below.
    for (int i = 0; i < kDspVolItems; ++i) t[i] = {-12345, 7.0, 7.0, 9};
    setDspVolume(999, &c.edit, c.srcFs, c.dstFs, c.minFade, t);
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(t[i].position, c.want[i].pos);
      // Compares within 4 ULP, and +0.0 equals -0.0, so the sign of a zero step is not checked.
      EXPECT_DOUBLE_EQ(t[i].value, c.want[i].value);
      EXPECT_DOUBLE_EQ(t[i].step, c.want[i].step);
      EXPECT_EQ(t[i].kind, c.want[i].kind);
    }
    for (int i = 6; i < kDspVolItems; ++i) {
      EXPECT_EQ(t[i].position, -12345) << "item " << i << " must stay untouched";
      EXPECT_EQ(t[i].kind, 9);
    }
  }
}

// With the minimum fade in play, positions ascend for every region length,
// including regions shorter than the minimum and given fades of any split.
TEST(GainEnvelope, PositionsAscendWithAnyMinimumFade) {
  const unsigned rates[][2] = {{44100, 44100}, {44100, 48000}, {96000, 44100}, {2822400, 176400}};
  for (auto& r : rates) {
    // The lengths sit around the minimum of 4410 and around 8820, the shortest region that holds
    // two minimum fades; below that the minimum is limited.
    for (long long region : {0LL, 1LL, 2LL, 7LL, 100LL, 4409LL, 4410LL, 8819LL, 8820LL, 100000LL}) {
      // The two fades add up to exactly the region, so the given fades meet but do not overlap.
      // Longer ones would give descending positions, as in the table case with two fades of 80 in
      // a region of 100.
      for (long long fin : {0LL, region / 3, region}) {
        tWaveEditParam e{12345, fin, 1.0, region - fin, 12345 + region};
        tDspVolItem t[kDspVolItems];
        setDspVolume(0, &e, r[0], r[1], 4410, t);
        // Equal neighbours are allowed: with region 0 the fade-in, constant and fade-out items
        // fall on one position.
        for (int i = 1; i < 6; ++i)
          ASSERT_LE(t[i - 1].position, t[i].position)
              << "rates " << r[0] << "->" << r[1] << " region " << region << " fadeIn " << fin
              << " item " << i;
      }
    }
  }
}

// Reference reader: the per-sample rule of the converters (advance at most
// one item when the counter reaches it; a ramp adds its step, a constant sets
// its value) starting from the walk at the start counter.
std::vector<double> stepGains(const tDspVolItem* t, long long start, int count) {
  int seg = 0;
  // The walk supplies both the gain and the segment index, so stepping can begin in the middle of
  // a ramp.
  double g = dspVolGainAt(t, start, &seg);
  std::vector<double> out;
  long long c = start;
  for (int i = 0; i < count; ++i) {
    // Items sharing a position are taken on successive samples. With IN 1000, gain 0.5 and no
    // fades, a reader coming from silence adds the whole step at sample 1000 and reaches the
    // constant item at 1001. The index check comes first to keep the lookahead inside the table.
    if (seg + 1 < kDspVolItems && t[seg + 1].position <= c) ++seg;
    // A ramp builds on the running gain, so rounding accumulates until the next constant item
    // replaces it.
    g = (t[seg].kind == 1 || t[seg].kind == -1) ? g + t[seg].step : t[seg].value;
    out.push_back(g);
    ++c;
  }
  return out;
}

TEST(GainEnvelope, UnityWithoutFadesIsExactFromTheFirstSample) {
  const unsigned rates[] = {44100,  48000,  88200,   96000,   176400,  192000,
                            352800, 384000, 2822400, 5644800, 11289600};
  for (unsigned fs : rates) {
    for (long long in : {0LL, 1LL, 3LL, 4410LL, 123456789LL}) {
      tWaveEditParam e{in, 0, 1.0, 0, in + 1000};
      tDspVolItem t[kDspVolItems];
      setDspVolume(0, &e, fs, fs, 0, t);
      const long long start = dspVolRescale(in, fs, fs);
      // 1000 samples of the region and two beyond OUT: the first takes the -1.0 step, the second
      // reads the final silent item.
      std::vector<double> g = stepGains(t, start, 1002);
      for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(g[i], 1.0) << "fs " << fs << " in " << in << " i " << i;
      EXPECT_EQ(g[1000], 0.0);
      EXPECT_EQ(g[1001], 0.0);
    }
  }
}

TEST(GainEnvelope, RampsSteppedPerSampleFollowLinearInterpolation) {
  struct C {
    tWaveEditParam e;
    unsigned src, dst;
    long long minFade;
    long long startOffset;  // start counter relative to IN', may lie inside a fade
  } cases[] = {
      {{1000, 480, 0.8, 960, 10000}, 48000, 48000, 0, 0},
      {{44100, 0, 1.0, 0, 88200}, 44100, 48000, 4410, 0},
      {{44100, 0, 1.0, 0, 88200}, 44100, 48000, 4410, 1234},    // start inside the fade-in
      {{5000, 3000, 1.5, 2000, 20000}, 96000, 44100, 0, -700},  // start before IN
  };
  for (const C& c : cases) {
    tDspVolItem t[kDspVolItems];
    setDspVolume(0, &c.e, c.src, c.dst, c.minFade, t);
    // With offset 1234 in a ramp of 4800 the walk starts at 1234/4800, and the first sample
    // already gets 1235/4800.
    const long long start = t[1].position + c.startOffset;
    // Runs ten samples past OUT to cover the silence after the fade-out.
    const int count = static_cast<int>(t[4].position - start + 10);
    std::vector<double> g = stepGains(t, start, count);
    for (int i = 0; i < count; ++i) {
      const long long pos = start + i;
      // Linear interpolation of the segment holding the sample, taken one
      // sample late: the gain applied at a sample is the one reached by it.
      double want = dspVolGainAt(t, pos + 1, nullptr);
      // Pin the end and the flat part to their exact values instead of relying on the walk under
      // test.
      if (pos + 1 >= t[4].position) want = 0.0;
      if (pos + 1 >= t[2].position && pos + 1 < t[3].position) want = c.e.gain;
      ASSERT_NEAR(g[i], want, 1e-9) << "sample " << pos;
    }
    // The fade-in ends exactly on the gain; the fade-out reaches 0 at OUT.
    const long long endIn = t[2].position - 1 - start;
    // A start beyond the fade-in would make this index negative. In the first case it is 1480 - 1
    // - 1000 = 479, the 480th step of 0.8 / 480.
    if (endIn >= 0) {
      EXPECT_NEAR(g[endIn], c.e.gain, 1e-12);
    }
    EXPECT_NEAR(g[t[4].position - 1 - start], 0.0, 1e-9);
  }
}

// The items lie at 100, 110, 180 and 200. A position equal to an item's start already belongs to
// that item, and 190 is halfway down the fade-out, hence 0.5.
TEST(GainEnvelope, StartWalk) {
  tWaveEditParam e{100, 10, 1.0, 20, 200};
  tDspVolItem t[kDspVolItems];
  setDspVolume(0, &e, 1000, 1000, 0, t);
  struct W {
    long long pos;
    double gain;
    int seg;
  } walks[] = {{0, 0.0, 0},   {99, 0.0, 0},  {100, 0.0, 1}, {105, 0.5, 1},      {110, 1.0, 2},
               {179, 1.0, 2}, {190, 0.5, 3}, {200, 0.0, 4}, {1LL << 60, 0.0, 4}};
  for (const W& w : walks) {
    // No segment has index -1, so a walk that fails to report one is caught.
    int seg = -1;
    EXPECT_DOUBLE_EQ(dspVolGainAt(t, w.pos, &seg), w.gain) << w.pos;
    EXPECT_EQ(seg, w.seg) << w.pos;
  }
  // A negative position ends the walk; a first item beyond the position
  // gives 0.
  tDspVolItem cut[kDspVolItems] = {{0, 0, 0, 0}, {-1, 0, 0, 0}};
  EXPECT_EQ(dspVolGainAt(cut, 5, nullptr), 0.0);
  // The first item's value is 1, so the 0 expected at position 10 cannot come from reading that
  // item.
  tDspVolItem late[kDspVolItems] = {{50, 1, 0, 0}, {100, 1, 0, 0}, {kDspVolEnd, 0, 0, 0}};
  EXPECT_EQ(dspVolGainAt(late, 10, nullptr), 0.0);
  EXPECT_EQ(dspVolGainAt(late, 60, nullptr), 1.0);
}

TEST(GainEnvelope, RescaleRule) {
  EXPECT_EQ(dspVolRescale(1, 44100, 48000), 1);
  EXPECT_EQ(dspVolRescale(44100, 44100, 48000), 48000);
  // The exact quotient is about -3.27; rounding down would give -4.
  EXPECT_EQ(dspVolRescale(-3, 44100, 48000), -3);  // toward zero
  EXPECT_EQ(dspVolRescale(123456789, 96000, 96000), 123456789);
  // The product before the division is about 2.3e17: beyond 32 bits and the 53-bit precision of a
  // double, but within a signed 64-bit integer.
  EXPECT_EQ(dspVolRescale(5644800LL * 3600, 2822400, 11289600), 5644800LL * 3600 * 4);
  // A source rate of 0 yields 0 instead of a division by zero.
  EXPECT_EQ(dspVolRescale(77, 0, 48000), 0);
}

}  // namespace
