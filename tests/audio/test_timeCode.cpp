// Time code: known positions and labels, every drop-frame label of a day
// counted by brute force, and round trips at the audio and DSD rates for
// every frame type.
#include "audio/timeCode.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using u64 = unsigned long long;

std::string text(const tTimeCode& tc) {
  char buf[64];
  snprintf(buf, sizeof buf, "%02u:%02u:%02u:%02u", tc.hours, tc.minutes, tc.seconds, tc.frames);
  return buf;
}

tTimeCode toTc(u64 pos, int fs, int type) {
  tTimeCode tc{99, 99, 99, 99};
  gTc_convSampleToTimeCode(pos, fs, tTcFrameType(type), &tc);
  return tc;
}

u64 toPos(tTimeCode tc, int fs, int type) {
  u64 pos = ~0ull;
  gTc_convTimeCodeToSample(&tc, &pos, fs, tTcFrameType(type));
  return pos;
}

// First sample of counted frame f at the given frames per 1001 (or per 1000) seconds.
u64 firstSampleOfFrame(u64 f, u64 fs, u64 num, u64 den) { return (f * fs * den + num - 1) / num; }

struct ToTcCase {
  const char* name;
  int type;
  int fs;
  u64 pos;
  const char* expected;
};

class SampleToTimeCode : public ::testing::TestWithParam<ToTcCase> {};

TEST_P(SampleToTimeCode, GivesTheLabel) {
  const ToTcCase& c = GetParam();
  EXPECT_EQ(text(toTc(c.pos, c.fs, c.type)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, SampleToTimeCode,
    ::testing::Values(
        ToTcCase{"df2997_frame1800", 3, 44100, 2648646, "00:01:00:02"},
        ToTcCase{"df2997_frame1800_lastBefore", 3, 44100, 2648645, "00:00:59:29"},
        ToTcCase{"df2997_frame17982", 3, 44100, firstSampleOfFrame(17982, 44100, 30000, 1001),
                 "00:10:00:00"},
        ToTcCase{"df2997_frame17981", 3, 44100, firstSampleOfFrame(17981, 44100, 30000, 1001),
                 "00:09:59:29"},
        ToTcCase{"df30_60s", 5, 48000, 2880000, "00:01:00:02"},
        ToTcCase{"nd2997_60s_realTime", 4, 48000, 2880000, "00:00:59:28"},
        ToTcCase{"nd30_60s", 6, 48000, 2880000, "00:01:00:00"},
        ToTcCase{"f23976_oneSecond", 0, 48000, 48000, "00:00:00:23"},
        ToTcCase{"f23976_24frames", 0, 48000, 48048, "00:00:01:00"},
        ToTcCase{"f24_halfSecond", 1, 44100, 22050, "00:00:00:12"},
        ToTcCase{"f25_lastSampleOfFrame", 2, 48000, 1919, "00:00:00:00"},
        ToTcCase{"f25_frame1", 2, 48000, 1920, "00:00:00:01"},
        ToTcCase{"hundredths", 7, 44100, 44099, "00:00:00:99"},
        ToTcCase{"thousandths", 8, 48000, 47999, "00:00:00:999"},
        ToTcCase{"tenThousandths_maxFraction", 9, 22579200, 22579199, "00:00:00:9999"},
        ToTcCase{"tenThousandths_dsd512_longPos", 9, 22579200, 22579200ull * 86399 + 22579199,
                 "23:59:59:9999"},
        ToTcCase{"above9_asHundredths", 12, 44100, 44099, "00:00:00:99"},
        ToTcCase{"wrap24h_nd30", 6, 48000, 48000ull * 86400, "00:00:00:00"},
        ToTcCase{"wrap24h_hundredths", 7, 44100, 44100ull * 86400, "00:00:00:00"},
        ToTcCase{"wrap24h_f25_plus1h", 2, 96000, 96000ull * (86400 + 3600), "01:00:00:00"},
        // 30 drop-frame labels run out before 24 hours of real time pass.
        ToTcCase{"wrap24h_df30", 5, 48000, 1600ull * 2589408, "00:00:00:00"},
        ToTcCase{"df30_24hReal", 5, 48000, 48000ull * 86400, "00:01:26:14"},
        ToTcCase{"df2997_24hReal", 3, 48000, 48000ull * 86400, "00:00:00:02"},
        ToTcCase{"lastFrameOfDay_df2997", 3, 48000,
                 firstSampleOfFrame(24ull * 107892 - 1, 48000, 30000, 1001), "23:59:59:29"},
        ToTcCase{"zeroRate", 6, 0, 12345, "00:00:00:00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimeCode, PositionZeroIsMidnightForEveryType) {
  for (int type : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12})
    for (int fs : {44100, 48000, 2822400})
      EXPECT_EQ(text(toTc(0, fs, type)), "00:00:00:00") << "type " << type << " fs " << fs;
}

struct ToPosCase {
  const char* name;
  int type;
  int fs;
  tTimeCode tc;
  u64 expected;
};

class TimeCodeToSample : public ::testing::TestWithParam<ToPosCase> {};

TEST_P(TimeCodeToSample, GivesTheFirstSampleOfTheFrame) {
  const ToPosCase& c = GetParam();
  EXPECT_EQ(toPos(c.tc, c.fs, c.type), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, TimeCodeToSample,
    ::testing::Values(
        ToPosCase{"df2997_1min", 3, 48000, {0, 1, 0, 2}, 2882880},
        ToPosCase{"df2997_1min_44k", 3, 44100, {0, 1, 0, 2}, 2648646},
        ToPosCase{
            "df2997_10min", 3, 44100, {0, 10, 0, 0}, firstSampleOfFrame(17982, 44100, 30000, 1001)},
        ToPosCase{"df30_1min", 5, 48000, {0, 1, 0, 2}, 2880000},
        ToPosCase{"nd30_1h", 6, 48000, {1, 0, 0, 0}, 48000ull * 3600},
        // 24 frames per second at 44.1 kHz: frame 1 starts at 1837.5, so
        // at sample 1838 (sample 1837 still shows frame 0).
        ToPosCase{"f24_frame1", 1, 44100, {0, 0, 0, 1}, 1838},
        ToPosCase{"f25_frame1", 2, 48000, {0, 0, 0, 1}, 1920},
        ToPosCase{"f23976_1s", 0, 48000, {0, 0, 1, 0}, 48048},
        ToPosCase{"nd2997_frame1", 4, 44100, {0, 0, 0, 1}, 1472},
        ToPosCase{"hundredths_1_50", 7, 44100, {0, 0, 1, 50}, 44100 + 22050},
        ToPosCase{"above9_asHundredths", 12, 44100, {0, 0, 1, 50}, 44100 + 22050},
        ToPosCase{"tenThousandths", 9, 44100, {0, 0, 0, 1}, 5},
        ToPosCase{"zeroRate", 6, 0, {1, 2, 3, 4}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Independent model of drop-frame labels: step a label by one frame,
// skipping frames 0 and 1 at the start of each minute but every tenth.
bool isDropped(const tTimeCode& tc) {
  return tc.seconds == 0 && tc.frames < 2 && tc.minutes % 10 != 0;
}

tTimeCode nextDropLabel(tTimeCode tc) {
  do {
    if (++tc.frames == 30) {
      tc.frames = 0;
      if (++tc.seconds == 60) {
        tc.seconds = 0;
        if (++tc.minutes == 60) {
          tc.minutes = 0;
          tc.hours = (tc.hours + 1) % 24;
        }
      }
    }
  } while (isDropped(tc));
  return tc;
}

bool sameTc(const tTimeCode& a, const tTimeCode& b) {
  return a.hours == b.hours && a.minutes == b.minutes && a.seconds == b.seconds &&
         a.frames == b.frames;
}

struct DropCase {
  int type;
  int fs;
  u64 num, den;  // frames per second = num / den
};

class DropFrameDay : public ::testing::TestWithParam<DropCase> {};

// Every counted frame of 24 hours gets the next drop-frame label in turn,
// so the labels of a day are exactly the 24*60*60*30 - 24*54*2 labels that
// drop-frame numbering leaves; each label's first sample comes back from the
// label, and the sample before it still shows the previous label.
TEST_P(DropFrameDay, EveryLabelOfTheDayOnceInOrder) {
  const DropCase& c = GetParam();
  u64 naive = 0;
  for (uint32_t h = 0; h < 24; ++h)
    for (uint32_t m = 0; m < 60; ++m)
      for (uint32_t s = 0; s < 60; ++s)
        for (uint32_t f = 0; f < 30; ++f) naive += !isDropped(tTimeCode{h, m, s, f});
  ASSERT_EQ(naive, 2589408u);

  tTimeCode expected{0, 0, 0, 0};
  u64 labels = 0;
  u64 frame = 0;
  for (;; ++frame) {
    const u64 pos = firstSampleOfFrame(frame, c.fs, c.num, c.den);
    const tTimeCode tc = toTc(pos, c.fs, c.type);
    if (frame > 0 && sameTc(tc, tTimeCode{0, 0, 0, 0})) break;  // the day has wrapped
    ASSERT_TRUE(sameTc(tc, expected))
        << "frame " << frame << ": " << text(tc) << " expected " << text(expected);
    ASSERT_EQ(toPos(tc, c.fs, c.type), pos) << "frame " << frame << " " << text(tc);
    if (pos > 0) {
      const tTimeCode before = toTc(pos - 1, c.fs, c.type);
      ASSERT_FALSE(sameTc(before, tc)) << "frame " << frame;
    }
    ++labels;
    expected = nextDropLabel(expected);
  }
  EXPECT_EQ(labels, naive);
  EXPECT_EQ(frame, naive);
}

INSTANTIATE_TEST_SUITE_P(Types, DropFrameDay,
                         ::testing::Values(DropCase{3, 48000, 30000, 1001},
                                           DropCase{3, 44100, 30000, 1001},
                                           DropCase{5, 48000, 30, 1}));

struct TypeInfo {
  int type;
  u64 num, den;  // units per second = num / den
};

const TypeInfo kTypes[] = {
    {0, 24000, 1001}, {1, 24, 1},  {2, 25, 1},   {3, 30000, 1001}, {4, 30000, 1001}, {5, 30, 1},
    {6, 30, 1},       {7, 100, 1}, {8, 1000, 1}, {9, 10000, 1},    {12, 100, 1},
};

class TimeCodeRoundTrip : public ::testing::TestWithParam<int> {};

// sample -> time code -> sample lands at or before the start by less than
// one frame (or unit), and the time code of the result is the same label.
TEST_P(TimeCodeRoundTrip, EveryTypeBackWithinOneFrame) {
  const int fs = GetParam();
  std::mt19937_64 rng(u64(fs) * 7919);
  for (const TypeInfo& t : kTypes) {
    const u64 unit = (u64(fs) * t.den + t.num - 1) / t.num;  // samples per frame, rounded up
    // Positions below 24 hours of time code (drop-frame labels of a day
    // cover a little less real time than 24 hours).
    const bool drop = t.type == 3 || t.type == 5;
    const u64 labelsPerDay = drop ? 2589408 : (t.num + t.den - 1) / t.den * 86400;
    const u64 day =
        t.type >= 7 ? u64(fs) * 86400 : firstSampleOfFrame(labelsPerDay, fs, t.num, t.den);
    std::vector<u64> positions = {
        0,           1,       unit - 1,         unit,         unit + 1,
        u64(fs) - 1, u64(fs), u64(fs) * 60 - 1, u64(fs) * 60, u64(fs) * 600,
        day - 1};
    for (u64 f : {1ull, 1799ull, 1800ull, 17981ull, 17982ull, 107891ull, 107892ull}) {
      const u64 p = firstSampleOfFrame(f, fs, t.num, t.den);
      if (p < day) {
        positions.push_back(p);
        positions.push_back(p - 1);
      }
    }
    for (int i = 0; i < 2000; ++i) positions.push_back(rng() % day);
    for (u64 pos : positions) {
      const tTimeCode tc = toTc(pos, fs, t.type);
      const u64 back = toPos(tc, fs, t.type);
      ASSERT_LE(back, pos) << "type " << t.type << " pos " << pos << " " << text(tc);
      ASSERT_LT(pos - back, unit) << "type " << t.type << " pos " << pos << " " << text(tc);
      ASSERT_TRUE(sameTc(toTc(back, fs, t.type), tc)) << "type " << t.type << " pos " << pos;
      ASSERT_LT(tc.hours, 24u);
      ASSERT_LT(tc.minutes, 60u);
      ASSERT_LT(tc.seconds, 60u);
      ASSERT_LT(u64(tc.frames), (t.num + t.den - 1) / t.den);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, TimeCodeRoundTrip,
                         ::testing::Values(44100, 48000, 96000, 192000, 2822400, 5644800),
                         [](const auto& info) { return std::to_string(info.param); });

// A typed label converts to a sample that shows that same label, for labels
// all over the day (the time reference of a file written from a typed time
// code reads back as that time code).
TEST_P(TimeCodeRoundTrip, LabelToSampleShowsTheSameLabel) {
  const int fs = GetParam();
  std::mt19937 rng{unsigned(fs)};
  for (const TypeInfo& t : kTypes) {
    const uint32_t perSecond = uint32_t((t.num + t.den - 1) / t.den);
    for (int i = 0; i < 3000; ++i) {
      tTimeCode tc{uint32_t(rng() % 24), uint32_t(rng() % 60), uint32_t(rng() % 60),
                   uint32_t(rng() % perSecond)};
      if ((t.type == 3 || t.type == 5) && isDropped(tc)) continue;
      const u64 pos = toPos(tc, fs, t.type);
      ASSERT_TRUE(sameTc(toTc(pos, fs, t.type), tc))
          << "type " << t.type << " " << text(tc) << " -> " << pos << " -> "
          << text(toTc(pos, fs, t.type));
    }
  }
}

}  // namespace
