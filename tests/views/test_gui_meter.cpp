// ctest-labels: no_tsan
// (ThreadSanitizer: Qt's X11 and D-Bus threads lock with futexes it cannot see.)
// Level meters: the shared meter algorithm on the main and the strip tables
// (segments, fraction, decay, peak mark, hold, OVER on both scales, faulty
// inputs), the scenes the bars, lamps and strip meter draw, and read-backs of
// the drawn main meter and strip meter.
#include <gtest/gtest.h>

#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>
#include <limits>

#include <QApplication>

#include "tests/support/mainMeterForm.h"
#include "tests/support/viewTestUtil.h"
#include "views/chStripMeter.h"
#include "views/meterGraphic.h"

namespace {

constexpr double kFull = 2147483648.0;  // 2^31: the PCM 0 dB row
// The largest positive 16-bit sample placed in the upper half of a 32-bit word, about 0.000265 dB
// below kFull. Its level in dB is the PCM threshold of the OVER row, 186.63833.
constexpr double kPcmOverPeak = 32767.0 * 65536.0;

// Peaks are raw magnitudes, not dB. Full level is 2^31 on the PCM scale and 0.5 on the DSD scale,
// so the two helpers differ in that reference alone.
double pcmAtDb(double db) { return kFull * std::pow(10.0, db / 20.0); }
double dsdAtDb(double db) { return 0.5 * std::pow(10.0, db / 20.0); }

// Main-meter positions as a 423-pixel bar has them.
struct barPositions {
  // Edges of the segments in pixels: segment k runs from p[k] to p[k+1] and is full when row k's
  // threshold is reached. A level between rows 7 and 8 therefore lies in segment 8.
  double p[26];
  barPositions() {
    for (int i = 0; i < 26; ++i) p[i] = 423 * gMainMeterPosiTableOrigin[i];
  }
};

class mainMeter : public ::testing::Test {
 protected:
  mainMeter() : m(gMainMeterTable) { m.setMeterUpdateTiming(45); }
  void feed(double l, double r, int scale = 0, int times = 1) {
    for (int i = 0; i < times; ++i) m.meterUpdate({l, r}, scale, pos.p);
  }
  // Gives the highest lit row of the level scale, or -1 for a dark bar. Row 23 is the OVER row and
  // is left out, because it can be lit while row 20 is dark: a peak of 2147483647 lights rows 0 to
  // 19 and row 23.
  int topLit(int c = 0) const {
    int top = -1;
    for (int i = 0; i < 23; ++i)
      if (m.mSegmentLit[i][c]) top = i;
    return top;
  }
  meterState m;
  barPositions pos;
};

}  // namespace

TEST(meterTables, ThresholdsAsStored) {
  // K is 20 * log10(2^31) and D is 20 * log10(0.5), so the thresholds are the dB values of raw
  // peaks and the offsets are dB relative to full level.
  const double K = 186.63859731166835;
  const double D = -6.020599913279624;
  const double offs[23] = {-54, -48, -44, -36, -30, -24, -22, -20, -18, -16.02, -14, -12,
                           -10, -9,  -8,  -6,  -4,  -3,  -2,  -1,  0,   1,      3};
  for (int i = 0; i < 23; ++i) {
    EXPECT_EQ(gMainMeterTable.pcm[i], K + offs[i]) << i;
    // Row 9 is the one offset that differs between the scales: -16.02 on PCM and -16.0 on DSD. A
    // peak at -16.01 dB therefore lights it on PCM and not on DSD.
    EXPECT_EQ(gMainMeterTable.dsd[i], D + (i == 9 ? -16.0 : offs[i])) << i;
  }
  EXPECT_EQ(gMainMeterTable.pcm[23], 186.63833223530796);
  EXPECT_EQ(gMainMeterTable.dsd[23], D);
  // The strip meter takes over the main rows for -54, -18, -4, 0 and +3 dB and the OVER row.
  const int stripRows[6] = {0, 8, 16, 20, 22, 23};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(gStripMeterTable.pcm[i], gMainMeterTable.pcm[stripRows[i]]);
    EXPECT_EQ(gStripMeterTable.dsd[i], gMainMeterTable.dsd[stripRows[i]]);
    EXPECT_EQ(gStripMeterTable.colour[i], gMainMeterTable.colour[stripRows[i]]);
  }
}

TEST_F(mainMeter, TimingSetsRateAndDecay) {
  EXPECT_EQ(m.mUpdatePeriod, 45);
  // 1000 / 45 is 22.2, cut to 22. The decay factor below is 10^(-0.9 / 20), which is a fall of 20
  // dB per second over 45 ms.
  EXPECT_EQ(m.mUpdatesPerSecond, 22);
  EXPECT_NEAR(m.mDecayFactor[0], 0.9015711376059569, 1e-15);
  EXPECT_EQ(m.mDecayFactor[0], m.mDecayFactor[1]);
  m.setMeterUpdateTiming(0);  // refused
  m.setMeterUpdateTiming(-5);
  EXPECT_EQ(m.mUpdatePeriod, 45);
  EXPECT_EQ(m.mUpdatesPerSecond, 22);
  feed(kFull, kFull);
  EXPECT_EQ(topLit(), 20);
}

TEST(meterState, ConstructionLeavesEverythingClear) {
  meterState m(gMainMeterTable);
  EXPECT_EQ(m.mOverHold, 1);
  EXPECT_EQ(m.mScale, 0);
  EXPECT_EQ(m.mDecayFactor[0], 0.0);
  for (int i = 0; i < 24; ++i) EXPECT_FALSE(m.mSegmentLit[i][0] || m.mSegmentLit[i][1]);
  EXPECT_FALSE(m.mOver[0] || m.mOver[1]);
  // Without a period the display shows only the newest peak.
  m.meterUpdate({kFull, 0}, 0, nullptr);
  // The decay factor is still 0, so nothing of the first peak is carried into this update. Null
  // positions are accepted.
  m.meterUpdate({0, 0}, 0, nullptr);
  EXPECT_FALSE(m.mSegmentLit[0][0]);
}

TEST(meterState, OverHoldConvertsWhenTheTimingArrives) {
  struct row {
    int ms;
    int period;  // 0: no timing set
    // Expected hold in updates. The first second is not counted: 2000 ms at 22 updates a second
    // gives 22, 3000 gives 44 and 1000 gives 0. A time of -1 stays -1, and 2000 ms without a
    // timing reads -1 too.
    int hold;
  } rows[] = {{2000, 45, 22}, {1000, 45, 0}, {1001, 45, 0},
              {3000, 45, 44}, {-1, 45, -1},  {2000, 0, -1}};
  for (const row& r : rows) {
    meterState a(gMainMeterTable), b(gMainMeterTable);
    // Hold after timing, and hold before timing: the same result.
    if (r.period) a.setMeterUpdateTiming(r.period);
    a.setOverHoldTime(r.ms);
    // No rate is known yet at this point, so the state has to keep the milliseconds and convert
    // them when the timing arrives.
    b.setOverHoldTime(r.ms);
    if (r.period) b.setMeterUpdateTiming(r.period);
    EXPECT_EQ(a.mOverHold, r.hold) << r.ms;
    EXPECT_EQ(b.mOverHold, r.hold) << r.ms;
  }
  meterState s(gStripMeterTable);  // no hold ever set: the timing keeps the initial 1
  s.setMeterUpdateTiming(45);
  EXPECT_EQ(s.mOverHold, 1);
}

TEST_F(mainMeter, LevelTable) {
  struct row {
    const char* what;
    double v;
    int scale;
    int top;      // highest lit row of 0..22, -1 none
    // Filled share of the segment above the top lit row. DSD 0.51 is 0.172 dB over full level and
    // the next row is 1 dB up, hence 0.172.
    double frac;  // < 0: just check "almost 1"
    bool over;
    bool row23;
  } rows[] = {
      {"0 dBFS PCM", kFull, 0, 20, 0.0, true, true},
      {"full-scale sample", 2147483647.0, 0, 19, -1, true, true},
      {"below over threshold", kPcmOverPeak - 2000.0, 0, 19, -1, false, false},
      {"-16.01 dB PCM lights row 9", pcmAtDb(-16.01), 0, 9, 0.005, false, false},
      {"-16.01 dB DSD does not", dsdAtDb(-16.01), 1, 8, 0.995, false, false},
      {"DSD 0.49", 0.49, 1, 19, 0.8245, false, false},
      {"DSD 0.51", 0.51, 1, 20, 0.172, true, true},
      {"-20 dB", pcmAtDb(-20.0), 0, 7, 0.0, false, false},
      {"-60 dB: nothing", pcmAtDb(-60.0), 0, -1, 0.0, false, false},
      {"silence", 0.0, 0, -1, 0.0, false, false},
      {"+6 dB clamps to 2^32", 1e12, 0, 22, 0.0, true, true},
  };
  for (const row& r : rows) {
    meterState s(gMainMeterTable);
    s.setMeterUpdateTiming(45);
    // Set beforehand because an update whose scale differs from mScale is dropped; the DSD rows
    // would otherwise show a dark bar.
    s.mScale = r.scale;
    s.meterUpdate({r.v, r.v}, r.scale, pos.p);
    int top = -1;
    for (int i = 0; i < 23; ++i)
      if (s.mSegmentLit[i][0]) top = i;
    EXPECT_EQ(top, r.top) << r.what;
    if (r.frac >= 0)
      EXPECT_NEAR(s.mFraction[0], r.frac, 2e-3) << r.what;
    else
      EXPECT_GT(s.mFraction[0], 0.99) << r.what;
    EXPECT_EQ(s.mOver[0], r.over) << r.what;
    EXPECT_EQ(s.mSegmentLit[23][0], r.row23) << r.what;
    EXPECT_EQ(s.mOver[1], r.over) << r.what;
  }
}

TEST_F(mainMeter, PeakMarkAtZeroDbStartsSegment21) {
  feed(kFull, kFull);
  EXPECT_FALSE(m.mSegmentLit[21][0]);
  EXPECT_FALSE(m.mSegmentLit[22][0]);
  // Row 20 is lit and nothing of the next segment is filled, so the mark falls on the edge where
  // segment 21 starts and takes that segment's orange.
  EXPECT_DOUBLE_EQ(m.mPeakMarkPos[0], pos.p[21]);
  EXPECT_EQ(m.mPeakMarkColour[0][0], meterColorTable[kMeterOrange][0]);
  EXPECT_EQ(m.mPeakMarkColour[0][1], meterColorTable[kMeterOrange][1]);
}

TEST_F(mainMeter, PeakMarkInterpolatesWithinItsSegment) {
  feed(pcmAtDb(-19.0), pcmAtDb(-40.0));
  // -19 dB: halfway through segment 8 (rows -20 .. -18).
  EXPECT_NEAR(m.mPeakMarkPos[0], pos.p[8] + (pos.p[9] - pos.p[8]) * 0.5, 1e-9);
  EXPECT_EQ(m.mPeakMarkColour[0][1], meterColorTable[kMeterGreen][1]);
  // -40 dB: halfway through segment 3 (rows -44 .. -36).
  EXPECT_NEAR(m.mPeakMarkPos[1], pos.p[3] + (pos.p[4] - pos.p[3]) * 0.5, 1e-9);
  feed(0.0, pcmAtDb(-60.0));  // the held peaks stay
  EXPECT_NEAR(m.mPeakMarkPos[0], pos.p[8] + (pos.p[9] - pos.p[8]) * 0.5, 1e-9);
  // A new state is needed here, since the held -19 and -40 dB peaks still give m its marks.
  meterState quiet(gMainMeterTable);
  quiet.setMeterUpdateTiming(45);
  quiet.meterUpdate({pcmAtDb(-60.0), 0}, 0, pos.p);
  EXPECT_EQ(quiet.mPeakMarkPos[0], 0.0);  // below -54 dB: no mark
}

TEST_F(mainMeter, HeldPeakAboveThePlus3RowGivesNoMark) {
  // +4 dB is below the +6 dB limit but above the last row, so no segment is left to place the mark
  // in. Position 0 means no mark.
  feed(pcmAtDb(4.0), pcmAtDb(4.0));
  EXPECT_EQ(topLit(), 22);
  EXPECT_TRUE(m.mSegmentLit[22][0]);
  EXPECT_EQ(m.mPeakMarkPos[0], 0.0);
  EXPECT_TRUE(m.mOver[0]);
}

TEST_F(mainMeter, HoldReleasesAfter23UpdatesAndTheMarkGoesOnThe24th) {
  feed(pcmAtDb(-10.0), pcmAtDb(-10.0));
  const double mark = m.mPeakMarkPos[0];
  ASSERT_GT(mark, 0.0);
  // The hold spans 22 updates, one second's worth, and the next one releases it. The 23rd update
  // still shows the mark although mPeakHold is already 0 when it returns, so the mark follows the
  // value held before the release.
  for (int u = 1; u <= 23; ++u) {
    feed(0.0, 0.0);
    EXPECT_EQ(m.mPeakMarkPos[0], mark) << "update " << u;
  }
  EXPECT_EQ(m.mPeakHold[0], 0.0);  // released on the 23rd
  feed(0.0, 0.0);
  EXPECT_EQ(m.mPeakMarkPos[0], 0.0);
}

TEST_F(mainMeter, ImpulseFallsPointNineDbPerUpdate) {
  feed(kFull, kFull);
  double prev = 20 * std::log10(m.mDecayLevel[0]);
  int updates = 0;
  // With silence as input the level is just multiplied by the decay factor, from 0 dB until it
  // drops below the -54 dB row. 60 steps of 0.9 dB land right on that threshold, where rounding
  // decides, so the final count may be off by one.
  while (m.mSegmentLit[0][0]) {
    feed(0.0, 0.0);
    const double now = 20 * std::log10(m.mDecayLevel[0]);
    EXPECT_NEAR(prev - now, 0.9, 1e-9);
    prev = now;
    ASSERT_LT(++updates, 100);
  }
  EXPECT_NEAR(updates, 60, 1);  // 54 dB / 0.9 dB
}

TEST_F(mainMeter, ScaleSwitchDropsOneUpdate) {
  feed(kFull, kFull, 0, 3);
  feed(0.4, 0.4, 1);  // DSD now: this pair is dropped
  EXPECT_EQ(topLit(), -1);
  EXPECT_EQ(m.mPeakHold[0], 0.0);
  EXPECT_TRUE(m.mOver[0]);  // the lamps stay as they are
  feed(0.4, 0.4, 1);
  EXPECT_EQ(topLit(), 18);  // 0.4 = -1.94 dB DSD
  // Switching back drops a pair as well, so even a full-level peak leaves the bar dark for this
  // update.
  feed(kFull, kFull, 0);
  EXPECT_EQ(topLit(), -1);
}

TEST_F(mainMeter, OverLampWithTwoSecondHold) {
  m.setOverHoldTime(2000);
  feed(kFull, kFull);
  // Starts at 1 for the update that lit the lamp, so after the loop it equals the number of the
  // silent update that put the lamp out: 23 + 22 + 2 = 47.
  int lit = 1;
  while (m.mOver[0]) {
    feed(0.0, 0.0);
    if (m.mOver[0]) ++lit;
    ASSERT_LT(lit, 200);
  }
  // Lit through the peak hold (re-armed on every update up to the release at
  // 23) and then 22 + 2 updates more: off at update 47.
  EXPECT_EQ(lit, 47);
}

TEST_F(mainMeter, OverLampShortHoldAndUntilCleared) {
  // 500 ms adds no updates to the hold: the lamp is still lit at update 24 and out at 25, the last
  // detection plus 2.
  m.setOverHoldTime(500);
  feed(kFull, 0);
  feed(0, 0, 0, 23);  // last detection at update 23 (the release update)
  EXPECT_TRUE(m.mOver[0]);
  EXPECT_FALSE(m.mOver[1]);
  feed(0, 0);
  EXPECT_TRUE(m.mOver[0]);
  feed(0, 0);
  EXPECT_FALSE(m.mOver[0]);

  // -1 keeps the lamp lit until it is cleared, here through 300 silent updates, long after the
  // held peak has been released.
  m.setOverHoldTime(-1);
  feed(kFull, kFull);
  feed(0, 0, 0, 300);
  EXPECT_TRUE(m.mOver[0]);
  EXPECT_TRUE(m.mOver[1]);
  m.setOver(false);
  EXPECT_FALSE(m.mOver[0]);
  // A count of 22 marks a hold that has run out, so the next lower peak replaces the held one at
  // once instead of after 23 updates.
  EXPECT_EQ(m.mHoldCount[0], 22);
}

TEST_F(mainMeter, SetOverReleasesTheHeldPeakAtTheNextLowerValue) {
  feed(pcmAtDb(-3.0), pcmAtDb(-3.0));
  m.setOver(false);
  feed(pcmAtDb(-30.0), pcmAtDb(-3.0));
  EXPECT_EQ(m.mPeakHold[0], pcmAtDb(-30.0));  // released at once
  EXPECT_EQ(m.mPeakHold[1], pcmAtDb(-3.0));   // not lower: kept
}

TEST_F(mainMeter, ClearPrevMeterClearsOnlyTheDisplayLevel) {
  m.setOverHoldTime(-1);
  feed(kFull, kFull);
  m.clearPrevMeter();
  EXPECT_EQ(m.mDecayLevel[0], 0.0);
  // One silent update is needed for the segments to follow the cleared level. The held peak and
  // the lamps are separate state, so the mark and OVER outlast it.
  feed(0, 0);
  EXPECT_EQ(topLit(), -1);
  EXPECT_GT(m.mPeakMarkPos[0], 0.0);
  EXPECT_TRUE(m.mOver[0]);
}

TEST_F(mainMeter, NonFinitePeaksCountAsTheLimitAndDoNotStick) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // A NaN stays NaN when multiplied by the decay factor, so storing one would block the display
  // for good. Both inputs have to be taken as the PCM limit, 2^32 or +6 dB, before they reach the
  // decay level or the held peak.
  feed(nan, inf);
  EXPECT_EQ(topLit(0), 22);
  EXPECT_EQ(topLit(1), 22);
  EXPECT_TRUE(std::isfinite(m.mDecayLevel[0]));
  EXPECT_TRUE(std::isfinite(m.mPeakHold[0]));
  // From +6 dB the bar needs about 67 updates of 0.9 dB to fall below -54 dB. 120 updates cover
  // that and the peak hold, so the -20 dB reading afterwards shows that nothing stuck.
  feed(0, 0, 0, 120);
  EXPECT_EQ(topLit(0), -1);
  feed(pcmAtDb(-20.0), pcmAtDb(-20.0));
  EXPECT_EQ(topLit(0), 7);
  EXPECT_GT(m.mPeakMarkPos[0], 0.0);
  meterState dsd(gMainMeterTable);
  dsd.setMeterUpdateTiming(45);
  // Uses up the update that is dropped when the scale changes from the initial PCM to DSD.
  dsd.meterUpdate({0, 0}, 1, pos.p);
  dsd.meterUpdate({nan, 0.25}, 1, pos.p);  // DSD limit 2.0: +12 dB, full bar
  EXPECT_TRUE(dsd.mSegmentLit[22][0]);
  EXPECT_EQ(dsd.mDecayLevel[0], 2.0);
}

// --- strip meter state ---------------------------------------------------

TEST(stripMeterState, SixRowsAndFractionsOfTheHeight) {
  meterState s(gStripMeterTable);
  s.setMeterUpdateTiming(45);
  // The strip table's positions are fractions of the widget's height, so the marks are fractions
  // too: halfway from 0.36 to 0.668 is 0.514.
  s.meterUpdate({pcmAtDb(-11.0), kFull}, 0, gStripMeterTable.position);
  // -11 dB lies halfway between the -18 and -4 rows: segment 2, fraction 0.5.
  EXPECT_TRUE(s.mSegmentLit[1][0]);
  EXPECT_FALSE(s.mSegmentLit[2][0]);
  EXPECT_NEAR(s.mFraction[0], 0.5, 1e-9);
  EXPECT_NEAR(s.mPeakMarkPos[0], 0.36 + (0.668 - 0.36) * 0.5, 1e-9);
  EXPECT_TRUE(s.mSegmentLit[3][1]);
  EXPECT_TRUE(s.mSegmentLit[5][1]);  // OVER row
  EXPECT_TRUE(s.mOver[1]);
  EXPECT_NEAR(s.mPeakMarkPos[1], 0.825, 1e-12);  // 0 dB: start of segment 4
}

TEST(stripMeterState, LampGoesOutThreeUpdatesAfterTheHeldLevelFalls) {
  meterState s(gStripMeterTable);
  s.setMeterUpdateTiming(45);
  s.meterUpdate({kFull, 0}, 0, gStripMeterTable.position);
  for (int u = 1; u <= 23; ++u) s.meterUpdate({0, 0}, 0, gStripMeterTable.position);
  ASSERT_TRUE(s.mOver[0]);  // held level still over at the release update
  // No hold time was set, so the initial hold of 1 applies. The lamp goes out at the release
  // update plus 1 plus 2, which is 3 more.
  int more = 0;
  while (s.mOver[0]) {
    s.meterUpdate({0, 0}, 0, gStripMeterTable.position);
    ++more;
    ASSERT_LT(more, 10);
  }
  EXPECT_EQ(more, 3);
}

// --- scenes ----------------------------------------------------------------

TEST_F(mainMeter, BarSceneSegmentsAndMark) {
  feed(pcmAtDb(-11.0), 0);  // rows 0..11 lit, half of segment 12 (between -12 and -10)
  glScene s;
  meterBarScene(s, &m, true, 0, pos.p, 423, 6);
  EXPECT_EQ(s.right(), 423);
  EXPECT_EQ(s.top(), 6);
  const auto quads = s.itemsOfKind(glItemKind::Quad);
  ASSERT_EQ(quads.size(), 13u);  // segments 0..11 (segment 0 has no width) and the part of 12
  // -11 dB lights rows up to 11 (-12 dB), and segment 11 ends at p[12]. The thirteenth quad
  // carries the bar on to the middle of segment 12.
  EXPECT_DOUBLE_EQ(quads[11]->maxX(), pos.p[12]);
  EXPECT_NEAR(quads[12]->maxX(), pos.p[12] + (pos.p[13] - pos.p[12]) * 0.5, 1e-9);
  EXPECT_EQ(quads[9]->colour, glColour::rgb255(0, 210, 30));
  EXPECT_EQ(quads[10]->colour, glColour::rgb255(255, 245, 85));
  EXPECT_EQ(quads[12]->colour, glColour::rgb255(255, 245, 85));
  for (const glItem* q : quads) {
    EXPECT_EQ(q->minY(), 0);
    EXPECT_EQ(q->maxY(), 6);
  }
  const auto lines = s.itemsOfKind(glItemKind::Line);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_DOUBLE_EQ(lines[0]->minX(), m.mPeakMarkPos[0]);

  glScene right;
  meterBarScene(right, &m, true, 1, pos.p, 423, 6);
  EXPECT_TRUE(right.items().empty());
  // With the flag false the scene stays empty and its clear colour transparent, whatever levels
  // the state holds.
  glScene notReady;
  meterBarScene(notReady, &m, false, 0, pos.p, 423, 6);
  EXPECT_TRUE(notReady.items().empty());
  EXPECT_EQ(notReady.clearColour(), (glColour{0, 0, 0, 0}));
}

TEST_F(mainMeter, LampScene) {
  feed(kFull, 0);
  glScene on, off, notReady;
  overLampScene(on, &m, true, 0, 37, 6);
  overLampScene(off, &m, true, 1, 37, 6);
  overLampScene(notReady, &m, false, 0, 37, 6);
  ASSERT_EQ(on.items().size(), 1u);
  EXPECT_EQ(on.items()[0].colour, glColour::rgb255(252, 42, 42));
  EXPECT_EQ(on.items()[0].maxX(), 37);
  EXPECT_TRUE(off.items().empty());
  EXPECT_TRUE(notReady.items().empty());
}

TEST(stripMeterScene, LeftChannelInTheRightHalfWithLampOnTop) {
  meterState s(gStripMeterTable);
  s.setMeterUpdateTiming(45);
  s.meterUpdate({kFull, pcmAtDb(-30.0)}, 0, gStripMeterTable.position);
  glScene sc;
  stripMeterScene(sc, s);
  EXPECT_EQ(sc.right(), 1);
  EXPECT_EQ(sc.top(), 1);
  double leftTop = 0, rightTop = 0;
  bool leftLamp = false, rightLamp = false;
  for (const glItem* q : sc.itemsOfKind(glItemKind::Quad)) {
    // Lamp and level quads share the same x range, so the bottom edge tells them apart. Without
    // this the lamp would count as the top of the bar.
    const bool lamp = q->minY() == 0.918;
    if (q->minX() == 0.51) {
      EXPECT_EQ(q->maxX(), 1.0);
      if (lamp)
        leftLamp = true;
      else
        leftTop = std::max(leftTop, q->maxY());
    } else {
      EXPECT_EQ(q->minX(), 0.0);
      EXPECT_EQ(q->maxX(), 0.49);
      if (lamp)
        rightLamp = true;
      else
        rightTop = std::max(rightTop, q->maxY());
    }
  }
  EXPECT_TRUE(leftLamp);
  EXPECT_FALSE(rightLamp);
  EXPECT_EQ(leftTop, 0.825);  // 0 dB: rows to 0 dB lit, fraction 0 in segment 4
  EXPECT_NEAR(rightTop, 0.36 * (24.0 / 36.0), 1e-9);  // -30 dB: 24/36 of segment 1
  // The level part ends at 0.902 at most and the lamp starts at 0.918, which leaves a dark band
  // between them.
  EXPECT_LE(leftTop, 0.902);
}

// --- drawn meters ----------------------------------------------------------

namespace {

QString shotDir() {
  const QString d = QString(BINARY_DIR) + "/screenshots";
  QDir().mkpath(d);
  return d;
}

// The main meter in a window of the dark theme.
struct windowHolder {
  // Sits in a base of its own because bases are built in the order they are listed: the window
  // exists before mainMeterForm receives its address, and it is destroyed after that form.
  QWidget window;
};
// The meter where the main window's form puts it, on the window's picture
// (its scale under the bars).
struct meterForm : windowHolder, mainMeterForm {
  meterForm() : mainMeterForm(&window, QPoint(262, 70)) {
    window.setObjectName("mainWindowBack");
    window.setStyleSheet(
        "QWidget#mainWindowBack { background-image: url(:/resources/bg_QUOR/QUOR_main_back.png); "
        "}");
    window.resize(800, 130);
    window.show();
  }
};

bool isDark(const QColor& c) { return c.red() < 10 && c.green() < 10 && c.blue() < 10; }

bool isColour(const QColor& c, int r, int g, int b) {
  return std::abs(c.red() - r) <= 3 && std::abs(c.green() - g) <= 3 && std::abs(c.blue() - b) <= 3;
}

}  // namespace

TEST(meterDrawn, MainBarColourWidthsAtKnownLevels) {
  meterForm f;
  ASSERT_TRUE(viewtest::waitExposed(&f.window));
  // Left -11 dB: green to column 0.407 x 423, yellow to the middle of
  // segment 12; right 0 dBFS: every row to 0 dB, OVER lamp lit.
  f.meter->setMeterData({pcmAtDb(-11.0), kFull}, 0, 45);
  const QImage left = f.bar[0]->grabFramebuffer();
  const QImage right = f.bar[1]->grabFramebuffer();
  ASSERT_EQ(left.size(), QSize(423, 6));
  // The probes stay a few pixels off each edge, where a column may be blended or carry the peak
  // mark: 171 is green, 174 and 218 yellow, 223 dark.
  const int greenEnd = int(0.407 * 423);              // 172.2
  const int yellowEnd = int((0.497 + 0.0235) * 423);  // middle of segment 12: 220.2
  EXPECT_TRUE(isColour(left.pixelColor(5, 3), 0, 210, 30));
  EXPECT_TRUE(isColour(left.pixelColor(greenEnd - 1, 3), 0, 210, 30));
  EXPECT_TRUE(isColour(left.pixelColor(greenEnd + 2, 3), 255, 245, 85));
  EXPECT_TRUE(isColour(left.pixelColor(yellowEnd - 2, 3), 255, 245, 85));
  EXPECT_TRUE(isDark(left.pixelColor(yellowEnd + 3, 3)));
  EXPECT_TRUE(isDark(left.pixelColor(400, 3)));
  EXPECT_TRUE(isColour(right.pixelColor(int(0.908 * 423) - 2, 3), 255, 245, 85));
  EXPECT_TRUE(isColour(right.pixelColor(int(0.908 * 423), 3), 243, 98,
                       1));  // mark at the start of segment 21
  EXPECT_TRUE(isDark(right.pixelColor(int(0.908 * 423) + 5, 3)));
  const QImage lampL = f.lamp[0]->grabFramebuffer();
  const QImage lampR = f.lamp[1]->grabFramebuffer();
  EXPECT_TRUE(isDark(lampL.pixelColor(18, 3)));
  EXPECT_TRUE(isColour(lampR.pixelColor(18, 3), 252, 42, 42));
  f.window.grab(QRect(240, 40, 530, 80)).save(shotDir() + "/meter_main.png");
}

TEST(meterDrawn, ClicksOnBarsLampsAndMeterPutTheLampsOut) {
  meterForm f;
  ASSERT_TRUE(viewtest::waitExposed(&f.window));
  // Keeps the lamps lit until they are cleared, so a lamp that goes out below does so because of
  // the click.
  f.meter->setOverHoldTime(-1);
  int barSignals = 0, lampSignals = 0;
  QObject::connect(f.bar[1], &drawingMeterWidget::mousePressed, [&] { ++barSignals; });
  QObject::connect(f.lamp[0], &drawingOverWidget::mousePressed, [&] { ++lampSignals; });
  auto press = [](QWidget* w) {
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  };
  // The main window connects the signals to setOver(false); do the same.
  for (int c = 0; c < 2; ++c) {
    QObject::connect(f.bar[c], &drawingMeterWidget::mousePressed, [&] { f.meter->setOver(false); });
    QObject::connect(f.lamp[c], &drawingOverWidget::mousePressed, [&] { f.meter->setOver(false); });
  }
  // This test connects nothing to the meter widget, the third target, so a press on it has to
  // clear the lamps without the connections above. The lamps are lit again before each press.
  QWidget* targets[3] = {f.bar[1], f.lamp[0], f.meter};
  for (QWidget* t : targets) {
    f.meter->setMeterData({kFull, kFull}, 0, 45);
    ASSERT_TRUE(f.meter->mOver[0] && f.meter->mOver[1]);
    press(t);
    EXPECT_FALSE(f.meter->mOver[0] || f.meter->mOver[1]);
  }
  // The bar and the lamp each report their own press once; the press on the meter reaches neither.
  EXPECT_EQ(barSignals, 1);
  EXPECT_EQ(lampSignals, 1);
}

TEST(meterDrawn, SetMeterDataRepaintsTheFourChildrenAtOnce) {
  meterForm f;
  ASSERT_TRUE(viewtest::waitExposed(&f.window));
  long long before[4] = {f.bar[0]->framesPainted(), f.lamp[0]->framesPainted(),
                         f.bar[1]->framesPainted(), f.lamp[1]->framesPainted()};
  f.meter->setMeterData({kFull, kFull}, 0, 45);  // no event loop in between
  // Each child's frame count must have grown by the time setMeterData returns. The saved counts
  // are ordered bar then lamp, left channel first.
  EXPECT_GT(f.bar[0]->framesPainted(), before[0]);
  EXPECT_GT(f.lamp[0]->framesPainted(), before[1]);
  EXPECT_GT(f.bar[1]->framesPainted(), before[2]);
  EXPECT_GT(f.lamp[1]->framesPainted(), before[3]);
}

TEST(meterDrawn, UnwiredMeterIsHarmless) {
  meterGraphic m;
  m.setDrawingParameter(0);  // pointers still null
  m.setDrawingParameter(5);
  m.setMeterUpdateTiming(45);
  m.setMeterData({kFull, kFull}, 0, 45);
  EXPECT_TRUE(m.mOver[0]);
  EXPECT_EQ(m.mPeakMarkPos[0], 0.0);  // no bar: no positions
}

TEST(meterDrawn, StripMeterHalvesAndLamp) {
  QWidget window;
  window.resize(40, 171);
  window.setStyleSheet("background-color: rgb(30, 31, 34);");
  chStripMeter* sm = new chStripMeter(&window);
  sm->setGeometry(15, 10, 10, 151);
  sm->setMeterUpdateTiming(45);
  window.show();
  ASSERT_TRUE(viewtest::waitExposed(&window));
  sm->setMeterData({kFull, pcmAtDb(-30.0)}, 0, 45);
  const QImage img = sm->grabFramebuffer();
  ASSERT_EQ(img.size(), QSize(10, 151));
  // Fractions count from the bottom and image rows from the top, so 0.96 becomes row int(0.04 *
  // 151) = 6.
  auto at = [&](int x, double frac) { return img.pixelColor(x, int((1.0 - frac) * 151)); };
  EXPECT_TRUE(isColour(at(8, 0.1), 0, 210, 30));  // left channel, right half
  EXPECT_TRUE(isColour(at(8, 0.7), 255, 245, 85));
  EXPECT_TRUE(isColour(at(8, 0.96), 252, 42, 42));  // lamp
  EXPECT_TRUE(isDark(at(8, 0.91)));                 // the empty band under the lamp
  // The -30 dB bar ends at 0.24 of the height, so 0.1 is lit and 0.5 is dark.
  EXPECT_TRUE(isColour(at(1, 0.1), 0, 210, 30));    // right channel, left half, -30 dB
  EXPECT_TRUE(isDark(at(1, 0.5)));
  EXPECT_TRUE(isDark(at(1, 0.96)));
  // A click does nothing.
  QMouseEvent e(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                Qt::NoModifier);
  QApplication::sendEvent(sm, &e);
  EXPECT_TRUE(sm->mOver[0]);
  sm->repaint();
  window.grab().save(shotDir() + "/meter_strip.png");
}
