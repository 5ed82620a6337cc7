// Transport decisions: result messages, the tick's delay and latency ring,
// mark jumps, the cursor's page position and the play start time.
#include <gtest/gtest.h>

#include <QList>
#include <QStringList>
#include <cstdio>

#include "app/transportLogic.h"
#include "engine/tonmorphTypes.h"

namespace {

// Feeds the transport helpers fixed numbers and compares their answers, with no audio device or
// window involved. The latency ring is the one object that carries state between calls: it is
// cleared first, then each push stores the newest value and hands back an older one. The other
// helpers are plain functions of their arguments, and their tests include edge input such as a
// zero rate, an empty mark list or a position past the last mark.
TEST(Transport, EveryResultCodesMessage) {
  const struct {
    std::initializer_list<int> codes;
    const char* message;
  } rows[] = {
      {{-1}, "Open file failed."},
      {{-2}, "File not opened."},
      {{-3, -26}, "Export failed."},
      {{-4, -5, -11, -12, -15, -19, -22, -36, -122}, "Insufficient memory."},
      {{-7, -8, -9, -33, -34, -35}, "Unsupported audio file."},
      {{-10}, "Create file failid."},
      {{-13, -14}, "Read file failed."},
      {{-16, -17, -18, -20, -21, -23, -24, -25, -27, -32}, "Convert format failed."},
      {{-28, -29}, "Write file failed."},
      {{-6, -31, -37, -100, -253, -256, -1000}, "Unexpected failure."},
  };
  for (const auto& r : rows)
    for (int code : r.codes) {
      EXPECT_EQ(transport_resultMessage(code), r.message) << code;
      EXPECT_FALSE(transport_resultIsQuiet(code)) << code;
    }
  // The quiet codes are not one range: -254 and -255 are silent while their neighbours -253 and
  // -256 have a message.
  for (int quiet : {0, 1, 5, -30, -254, -255}) {
    EXPECT_TRUE(transport_resultIsQuiet(quiet)) << quiet;
    EXPECT_TRUE(transport_resultMessage(quiet).isEmpty()) << quiet;
  }
  EXPECT_EQ(transport_resultBoxText(-13), "Read file failed.\n[Code = -13]");
}

// The depth stays between 1 and 7 in these cases, which fits the ring's indexes staying below 7. A
// zero buffer or rate gives 1.
TEST(Transport, DelayDepth) {
  EXPECT_EQ(transport_delayDepth(512, 44100), 1);
  EXPECT_EQ(transport_delayDepth(8192, 44100), 5);
  EXPECT_EQ(transport_delayDepth(1 << 20, 44100), 7);
  EXPECT_EQ(transport_delayDepth(2048, 2822400), 1);
  EXPECT_EQ(transport_delayDepth(0, 44100), 1);
  EXPECT_EQ(transport_delayDepth(4096, 0), 1);
}

// With depth 3, tick 3 stores "3" and 300 and hands back "0" and 0 from tick 0. The first three
// ticks find cleared cells, hence the empty texts.
TEST(Transport, LatencyRingShowsValuesDTicksLate) {
  tLatencyRing ring;
  ring.clear();
  const int depth = 3;
  long long delayed = -1;
  QStringList shown;
  QList<long long> positions;
  for (int t = 0; t < 8; ++t) {
    shown << ring.pushText(QString::number(t), 100 * t, depth, &delayed);
    positions << delayed;
  }
  EXPECT_EQ(shown, QStringList({"", "", "", "0", "1", "2", "3", "4"}));
  // The delayed position belongs to the same tick as the delayed text.
  EXPECT_EQ(positions, QList<long long>({0, 0, 0, 0, 100, 200, 300, 400}));
}

TEST(Transport, LatencyRingSurvivesADepthThatShrinks) {
  tLatencyRing ring;
  ring.clear();
  long long delayed = 0;
  for (int t = 0; t < 6; ++t) ring.pushText(QStringLiteral("a"), t, 7, &delayed);
  EXPECT_EQ(ring.textIndex(), 6);
  // A smaller buffer after a device change: the index wraps at once.
  ring.pushText(QStringLiteral("b"), 7, 2, &delayed);
  // The index stood at 6, outside a ring of two cells, so it has to be brought into range before
  // the push uses it.
  EXPECT_LT(ring.textIndex(), 2);
  for (int t = 0; t < 20; ++t) {
    // Text and peaks run through the depths 1 to 7 in different orders, so each index has to wrap
    // by itself.
    ring.pushText(QStringLiteral("c"), t, 1 + t % 7, &delayed);
    ring.pushPeak({double(t), double(t)}, 1 + (t * 3) % 7);
    EXPECT_LT(ring.textIndex(), 7);
    EXPECT_LT(ring.peakIndex(), 7);
  }
  // After a jump the older cells would show stale positions, so filling replaces them and the next
  // push already returns the new place.
  ring.fill(QStringLiteral("jump"), 42);
  EXPECT_EQ(ring.pushText(QStringLiteral("x"), 43, 4, &delayed), "jump");
  EXPECT_EQ(delayed, 42);
}

TEST(Transport, MarkSkip) {
  tAudioFileRawMark marks[3] = {};
  const long long pos[3] = {44100, 441000, 882000};
  for (int i = 0; i < 3; ++i) {
    std::snprintf(marks[i].name, sizeof marks[i].name, "M%d", i);
    marks[i].position = pos[i];
  }
  const int rate = 44100;
  EXPECT_EQ(transport_markSkip(marks, 3, 0, rate, 1), 0);
  // Standing exactly on a mark counts as having reached it, so forward goes to the next one.
  EXPECT_EQ(transport_markSkip(marks, 3, 44100, rate, 1), 1);
  EXPECT_EQ(transport_markSkip(marks, 3, 900000, rate, 1), -1);
  // Half a second after mark 1: backwards skips it and lands on mark 0.
  EXPECT_EQ(transport_markSkip(marks, 3, 441000 + 22050, rate, -1), 0);
  // At 44101 samples, just over a second past mark 1, backwards returns to mark 1 itself.
  EXPECT_EQ(transport_markSkip(marks, 3, 441000 + 44101, rate, -1), 1);
  EXPECT_EQ(transport_markSkip(marks, 3, 44100 + 22050, rate, -1), -1);
  EXPECT_EQ(transport_markSkip(nullptr, 0, 10, rate, 1), -1);
}

TEST(Transport, ZoomLevelAndPagePosition) {
  const struct {
    double zoom;
    int level;
  } rows[] = {{1, 0},  {4, 0},   {4.5, 1}, {8, 1},    {9, 2},
              {33, 4}, {128, 4}, {129, 5}, {1025, 6}, {5000, 6}};
  for (const auto& r : rows) EXPECT_EQ(transport_levelForZoom(r.zoom), r.level) << r.zoom;
  EXPECT_DOUBLE_EQ(transport_pagePosition(0.5, 2800, 0, 1), 0.5);
  // Zoom 4 shows 5600 / 4 = 1400 points from 2100 on. The cursor at 0.5 is point 2800, and (2800 -
  // 2100) / 1400 = 0.5. At 0.1 the same sum gives -1.1, left of the page.
  EXPECT_DOUBLE_EQ(transport_pagePosition(0.5, 5600, 2100, 4), 0.5);
  EXPECT_LT(transport_pagePosition(0.1, 5600, 2100, 4), 0);
  EXPECT_GT(transport_pagePosition(0.9, 5600, 2100, 4), 1);
  EXPECT_EQ(transport_pagePosition(0.5, 0, 0, 1), -1);  // nothing open: no division by zero
  EXPECT_EQ(transport_pagePosition(0.5, 100, 0, 0), -1);
}

TEST(Transport, FilePositionAndTimeInfo) {
  EXPECT_EQ(transport_filePosition(48000, 44100, 48000), 44100u);
  // A 24-hour DSD512 play: the product does not overflow.
  const unsigned long long day = 24ull * 3600 * 22579200;
  // The plain product would be about 4.4e19, above the 1.8e19 that 64 unsigned bits can hold.
  EXPECT_EQ(transport_filePosition(day, 22579200, 22579200), day);
  EXPECT_EQ(transport_filePosition(day, 2822400, 22579200), day / 8);
  EXPECT_EQ(transport_filePosition(100, 44100, 0), 0u);
  // 125 seconds are 2 minutes and 5 seconds, and the extra 11025 samples are a quarter of a
  // second.
  const tTimeInfo t = transport_timeInfo(44100LL * 125 + 44100 / 4, 44100);
  EXPECT_EQ(t.minutes, 2);
  EXPECT_EQ(t.seconds, 5);
  EXPECT_EQ(t.hundredths, 25);
  const tTimeInfo z = transport_timeInfo(1000, 0);
  EXPECT_EQ(z.minutes + z.seconds + z.hundredths, 0);
}

}  // namespace
