// The waveform view's scene builder and gestures without GL: the segment
// polygons of every combination of heights, the line mode, lanes, track
// alignment and the draw range, marks, handles, cursor and drop hint; the
// press/move/release state machine with its clamping and signal order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "views/trackScene.h"

namespace {

struct Poly {
  std::vector<tSceneVertex> v;
};

std::vector<Poly> polygons(const tTrackScene& s) {
  std::vector<Poly> out;
  for (const auto& b : s.batches)
    if (b.op == tSceneOp::Fill)
      for (size_t p = 0; p < b.first.size(); ++p)
        out.push_back({std::vector<tSceneVertex>(b.v.begin() + b.first[p],
                                                 b.v.begin() + b.first[p] + b.count[p])});
  return out;
}

std::vector<std::pair<tSceneVertex, tSceneVertex>> lines(const tTrackScene& s) {
  std::vector<std::pair<tSceneVertex, tSceneVertex>> out;
  for (const auto& b : s.batches)
    if (b.op == tSceneOp::Lines)
      for (size_t i = 0; i + 1 < b.v.size(); i += 2) out.push_back({b.v[i], b.v[i + 1]});
  return out;
}

std::vector<tSceneBatch> ofKind(const tTrackScene& s, tSceneOp op) {
  std::vector<tSceneBatch> out;
  for (const auto& b : s.batches)
    if (b.op == op) out.push_back(b);
  return out;
}

double area(const Poly& p) {
  double a = 0;
  for (size_t i = 0; i < p.v.size(); ++i) {
    const auto& q = p.v[i];
    const auto& r = p.v[(i + 1) % p.v.size()];
    a += q.x * r.y - r.x * q.y;
  }
  return std::fabs(a) / 2;
}

// Colour the fill should have at height y of a lane: the ramp from the
// centre colour to the peak colour, held at the peak colour beyond the limit.
tTrackRgb expectedColor(const tTrackViewState& s, double y, double g, double limit) {
  double t = (y - g) / (limit - g);
  t = std::clamp(t, 0.0, 1.0);
  const auto& C = s.mCenterColor;
  const auto& P = s.mPeakColor;
  return {C.r - (C.r - P.r) * t, C.g - (C.g - P.g) * t, C.b - (C.b - P.b) * t};
}

// ---------------------------------------------------------------------------
// Segment polygons: all 16 combinations of the upper and lower cases.

struct HeightCase {
  const char* name;
  double first, second;  // heights at points k and k + 1
  int polygons;          // polygons this part makes
};
// Mono lane of one track: limit lines 0.9 and 0.1 around the centre 0.5.
constexpr double kU = 0.9, kG = 0.5, kL = 0.1;
const HeightCase kUpper[] = {
    {"both beyond", 0.95, 0.97, 2},
    {"both inside", 0.7, 0.8, 1},
    {"rises past the limit", 0.7, 1.1, 2},
    {"falls back inside", 1.1, 0.7, 2},
    // Boundaries: a height exactly at the limit line counts as inside.
    {"both at the limit", kU, kU, 1},
    {"from the limit outward", kU, 1.0, 2},
    {"from beyond to the limit", 1.0, kU, 2},
    {"flat at the centre", kG, kG, 1},
};
const HeightCase kLower[] = {
    {"both beyond", 0.05, 0.02, 2},         {"both inside", 0.3, 0.2, 1},
    {"starts beyond", -0.1, 0.3, 2},        {"ends beyond", 0.3, -0.1, 2},
    {"both at the limit", kL, kL, 1},       {"from beyond to the limit", 0.0, kL, 2},
    {"from the limit outward", kL, 0.0, 2}, {"flat at the centre", kG, kG, 1},
};

TEST(TrackSegmentPolygon, EveryCombinationFillsExactlyTheAreaWithTheRampColours) {
  tTrackViewState s;
  const double k = 3, N = 10, x0 = k / N, x1 = (k + 1) / N;
  for (const auto& up : kUpper) {
    for (const auto& lo : kLower) {
      SCOPED_TRACE(std::string("upper ") + up.name + ", lower " + lo.name);
      tTrackScene sc;
      drawWavePolygon(sc, s, up.first, up.second, lo.first, lo.second, k, kU, kG, kL, N);
      const auto ps = polygons(sc);
      ASSERT_EQ(int(ps.size()), up.polygons + lo.polygons);
      double upperArea = 0, lowerArea = 0;
      for (size_t i = 0; i < ps.size(); ++i) {
        const bool upper = int(i) < up.polygons;  // upper part first
        (upper ? upperArea : lowerArea) += area(ps[i]);
        for (const auto& v : ps[i].v) {
          EXPECT_GE(v.x, x0 - 1e-12);
          EXPECT_LE(v.x, x1 + 1e-12);
          if (upper)
            EXPECT_GE(v.y, kG - 1e-12);
          else
            EXPECT_LE(v.y, kG + 1e-12);
          const tTrackRgb c = expectedColor(s, v.y, kG, upper ? kU : kL);
          EXPECT_NEAR(v.r, c.r, 1e-6) << "at y " << v.y;
          EXPECT_NEAR(v.g, c.g, 1e-6) << "at y " << v.y;
          EXPECT_NEAR(v.b, c.b, 1e-6) << "at y " << v.y;
          EXPECT_EQ(v.a, 1.0f);
        }
      }
      // Together the pieces are the trapezoid between the centre and
      // the segment's line, with no gap or overlap.
      EXPECT_NEAR(upperArea, (x1 - x0) * ((up.first + up.second) / 2 - kG), 1e-12);
      EXPECT_NEAR(lowerArea, (x1 - x0) * (kG - (lo.first + lo.second) / 2), 1e-12);
    }
  }
}

TEST(TrackSegmentPolygon, CrossingsSplitWhereTheSegmentMeetsTheLimitLine) {
  tTrackViewState s;
  struct Row {
    double a, b, c, d, xcUpper, xcLower;
  } rows[] = {
      // a 0.7 -> 1.1 meets 0.9 half-way; c -0.1 -> 0.3 meets 0.1 half-way.
      {0.7, 1.1, -0.1, 0.3, 0.35, 0.35},
      // a 1.3 -> 0.7: 0.9 reached two thirds of the way; c 0.3 -> -0.3 one third.
      {1.3, 0.7, 0.3, -0.3, 0.3 + 0.1 * 2 / 3, 0.3 + 0.1 / 3},
  };
  for (const auto& r : rows) {
    tTrackScene sc;
    drawWavePolygon(sc, s, r.a, r.b, r.c, r.d, 3, kU, kG, kL, 10);
    const auto ps = polygons(sc);
    ASSERT_EQ(ps.size(), 4u);
    // The triangle beyond the limit has its tip on the limit line at xc.
    auto hasVertex = [](const Poly& p, double x, double y) {
      for (const auto& v : p.v)
        if (std::fabs(v.x - x) < 1e-12 && std::fabs(v.y - y) < 1e-12) return true;
      return false;
    };
    EXPECT_TRUE(hasVertex(ps[1], r.xcUpper, kU));
    EXPECT_EQ(ps[1].v.size(), 3u);
    EXPECT_TRUE(hasVertex(ps[3], r.xcLower, kL));
    EXPECT_EQ(ps[3].v.size(), 3u);
  }
}

// ---------------------------------------------------------------------------
// Line mode.

TEST(TrackSegmentLine, LargerMagnitudeWinsAndASignChangeBendsThroughTheCentre) {
  tTrackViewState s;  // one track, zoom 1: a value v is drawn at g + v / D
  const double D = 2;
  struct Row {
    const char* name;
    double a, b, c, d;
    int pieces;
    double y0, y1;
  } rows[] = {
      {"both positive", 0.4, 0.6, -0.1, -0.2, 1, kG + 0.2, kG + 0.3},
      {"both negative", 0.1, 0.1, -0.5, -0.7, 1, kG - 0.25, kG - 0.35},
      {"positive to negative", 0.4, 0.1, -0.1, -0.6, 2, kG + 0.2, kG - 0.3},
      {"negative to positive", 0.1, 0.6, -0.4, -0.1, 2, kG - 0.2, kG + 0.3},
      // Equal magnitudes: the minimum wins (the maximum must be larger).
      {"a tie", 0.3, 0.3, -0.3, -0.3, 1, kG - 0.15, kG - 0.15},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    tTrackScene sc;
    drawWaveLine(sc, s, r.a, r.b, r.c, r.d, 3, kU, kG, kL, D, 10);
    const auto ls = lines(sc);
    ASSERT_EQ(int(ls.size()), r.pieces);
    EXPECT_NEAR(ls.front().first.x, 0.3, 1e-12);
    EXPECT_NEAR(ls.front().first.y, r.y0, 1e-12);
    EXPECT_NEAR(ls.back().second.x, 0.4, 1e-12);
    EXPECT_NEAR(ls.back().second.y, r.y1, 1e-12);
    if (r.pieces == 2) {
      EXPECT_NEAR(ls[0].second.x, 0.35, 1e-12);
      EXPECT_NEAR(ls[0].second.y, kG, 1e-12);
      EXPECT_FLOAT_EQ(ls[0].second.b, float(s.mCenterColor.b));
      EXPECT_FLOAT_EQ(ls[0].second.g, float(s.mCenterColor.g));
    }
  }
}

TEST(TrackSegmentLine, EndsBeyondTheLimitArePeakColouredTheOthersUseTheSecondPointsFraction) {
  tTrackViewState s;
  s.mLevelZoom = 4;  // 0.3 is drawn at g + 0.6, beyond the limit
  tTrackScene sc;
  // First end at g + 0.6 (beyond u), second at g + 0.2 (fraction 0.5).
  drawWaveLine(sc, s, 0.3, 0.1, 0, 0, 0, kU, kG, kL, 2, 10);
  const auto ls = lines(sc);
  ASSERT_EQ(ls.size(), 1u);
  EXPECT_FLOAT_EQ(ls[0].first.g, float(s.mPeakColor.g));
  const tTrackRgb half = expectedColor(s, kG + 0.2, kG, kU);
  EXPECT_NEAR(ls[0].second.g, half.g, 1e-6);
  EXPECT_NEAR(ls[0].second.r, half.r, 1e-6);
}

// ---------------------------------------------------------------------------
// Lanes, layout and the background.

TEST(TrackLanes, CentresLimitsAndDivisorsPerTrackAndChannelCount) {
  struct Row {
    int track, n, channels, lanes;
    double centre0, upper0, lower0, d, centre1, upper1, lower1;
  } rows[] = {
      {0, 1, 1, 1, 0.5, 0.9, 0.1, 2, 0, 0, 0},
      {0, 1, 2, 2, 0.75, 0.9, 0.6, 4, 0.25, 0.4, 0.1},
      {0, 2, 1, 1, 0.75, 0.95, 0.55, 2, 0, 0, 0},
      {1, 2, 2, 2, 0.375, 0.45, 0.3, 4, 0.125, 0.2, 0.05},
      {7, 8, 6, 2, 0.75 / 8, 0.9 / 8, 0.6 / 8, 4, 0.25 / 8, 0.4 / 8, 0.1 / 8},
      {0, 8, 1, 1, 7.0 / 8 + 0.5 / 8, 7.0 / 8 + 0.9 / 8, 7.0 / 8 + 0.1 / 8, 2, 0, 0, 0},
  };
  for (const auto& r : rows) {
    tTrackLane l[2];
    ASSERT_EQ(trackLanes(r.track, r.n, r.channels, l), r.lanes);
    EXPECT_DOUBLE_EQ(l[0].centre, r.centre0);
    EXPECT_DOUBLE_EQ(l[0].upper, r.upper0);
    EXPECT_DOUBLE_EQ(l[0].lower, r.lower0);
    EXPECT_DOUBLE_EQ(l[0].divisor, r.d);
    if (r.lanes == 2) {
      EXPECT_DOUBLE_EQ(l[1].centre, r.centre1);
      EXPECT_DOUBLE_EQ(l[1].upper, r.upper1);
      EXPECT_DOUBLE_EQ(l[1].lower, r.lower1);
    }
  }
}

TEST(TrackLayout, MarginsAreTenPixelsAndAZeroSizeStaysFinite) {
  tTrackViewState s;
  trackLayout(s, {704, 184, 1});
  EXPECT_DOUBLE_EQ(s.mMarginX, 10.0 / 704);
  EXPECT_DOUBLE_EQ(s.mMarginY, 10.0 / 184);
  EXPECT_DOUBLE_EQ(s.mLeft, -10.0 / 704);
  EXPECT_DOUBLE_EQ(s.mRight, 1 + 10.0 / 704);
  EXPECT_DOUBLE_EQ(s.mBottom, -10.0 / 184);
  EXPECT_DOUBLE_EQ(s.mTop, 1 + 20.0 / 184);
  tTrackViewState t;
  trackLayout(t, {704, 184, 2});  // the same logical layout at twice the pixels
  EXPECT_DOUBLE_EQ(t.mMarginX, s.mMarginX);
  EXPECT_DOUBLE_EQ(t.mTop, s.mTop);
  tTrackViewState z;
  trackLayout(z, {0, 0, 1});
  EXPECT_TRUE(std::isfinite(z.mMarginX) && std::isfinite(z.mTop));
  const tTrackGeometry g{0, 0, 2};
  EXPECT_EQ(g.deviceW(), 1);
  EXPECT_EQ((tTrackGeometry{704.6, 184, 1.5}).deviceW(), std::floor(704.6 * 1.5));
}

TEST(TrackBackground, SeparatorsFollowTheTracksChannelCounts) {
  struct Row {
    int n;
    std::vector<int> channels;
    int halfLines, borders;
  } rows[] = {
      {1, {1}, 0, 0}, {1, {2}, 1, 0}, {3, {2, 1, 6}, 2, 2}, {8, {1, 1, 1, 1, 2, 2, 2, 2}, 4, 7}};
  for (const auto& r : rows) {
    tTrackViewState s;
    s.mTrackCount = r.n;
    for (int i = 0; i < r.n; ++i) s.mChannels[i] = r.channels[size_t(i)];
    trackLayout(s, {704, 184, 1});
    tTrackScene sc;
    buildTrackBackground(sc, s, {704, 184, 1});
    int half = 0, border = 0, frame = 0;
    for (const auto& l : lines(sc)) {
      if (std::fabs(l.first.r - 56 / 255.0) < 1e-6)
        ++half;
      else if (std::fabs(l.first.r - 112 / 255.0) < 1e-6)
        ++border;
      else if (std::fabs(l.first.r - 28 / 255.0) < 1e-6)
        ++frame;
    }
    EXPECT_EQ(half, r.halfLines) << r.n;
    EXPECT_EQ(border, r.borders) << r.n;
    EXPECT_EQ(frame, 4);
    EXPECT_EQ(polygons(sc).size(), 2u);  // black, then the lane field
  }
}

// ---------------------------------------------------------------------------
// Waveform layer: segment ranges, track alignment, centre lines.

struct Overview {
  std::vector<std::vector<double2>> maxT, minT;
  std::vector<double2*> maxP, minP;
  Overview(int tracks, long long points, double value = 0.5) {
    maxT.assign(size_t(tracks), std::vector<double2>(size_t(points), double2{value, value}));
    minT.assign(size_t(tracks), std::vector<double2>(size_t(points), double2{-value, -value}));
    for (int i = 0; i < tracks; ++i) {
      maxP.push_back(maxT[size_t(i)].data());
      minP.push_back(minT[size_t(i)].data());
    }
  }
};

// Segments the wave layer drew for each track: the x spans of their first
// polygons, found by the polygons' x ranges (values 0.5 give 2 polygons per
// segment of a mono lane, all inside the limit lines).
struct SegmentSpan {
  int count;
  double firstX, lastX;
};
SegmentSpan span(const tTrackScene& sc) {
  SegmentSpan r{0, 1e9, -1e9};
  for (const auto& p : polygons(sc)) {
    for (const auto& v : p.v) {
      r.firstX = std::min(r.firstX, v.x);
      r.lastX = std::max(r.lastX, v.x);
    }
    ++r.count;
  }
  r.count /= 2;
  return r;
}

TEST(TrackWave, SegmentRangesNeverReadPastTheLevelAndShorterTracksLineUp) {
  struct Row {
    const char* name;
    long long shown, first, total;
    int mode;  // full or append
    long long from, count;
    unsigned long long length1;  // second track's samples (the first has 1000)
    int segments0, segments1;
    double lastX0, lastX1;
  } rows[] = {
      // Full: points 0 .. shown - 1, segments 0 .. shown - 2.
      {"full, whole level", 10, 0, 10, kTrackRedrawFull, 0, 10, 1000, 9, 9, 0.9, 0.9},
      // Appends start one segment early (the seam with the previous
      // piece); one ending at the level's end leaves out the segment from
      // the last point to the one after it.
      {"append to the end", 10, 0, 10, kTrackRedrawAppend, 6, 4, 1000, 4, 4, 0.9, 0.9},
      {"append inside", 10, 0, 10, kTrackRedrawAppend, 2, 4, 1000, 5, 5, 0.6, 0.6},
      // A half-length track: its points are twice as dense on the first
      // track's axis and it ends half-way, its last segment ending at its
      // last point (point 10 lies past its arrays).
      {"half-length second track", 10, 0, 10, kTrackRedrawFull, 0, 10, 500, 9, 9, 0.9, 0.45},
      // Shown from point 4: the second track starts at its point 8 and
      // has one segment left before its arrays end.
      {"shown from point 4", 6, 4, 10, kTrackRedrawFull, 0, 6, 500, 5, 1, 5.0 / 6, 1.0 / 12},
      // A track of length 0 draws nothing and divides by nothing.
      {"zero-length second track", 10, 0, 10, kTrackRedrawFull, 0, 10, 0, 9, 0, 0.9, -1e9},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Overview ov(2, r.total);
    unsigned long long lengths[2] = {1000, r.length1};
    for (int track = 0; track < 2; ++track) {
      tTrackViewState s;
      s.mChannels[0] = s.mChannels[1] = 1;
      const long long ready[2] = {r.total, r.total};
      trackSetWaveForm(s, int(r.shown), ov.maxP.data(), ov.minP.data(), r.first, ready, r.total, 0,
                       r.shown, 2, lengths);
      s.mRedrawMode = r.mode;
      s.mDrawFrom = r.from;
      s.mDrawCount = r.count;
      const long long F = trackDrawRange(s);
      // Draw one track alone by hiding the other's arrays.
      double2* noMax[2] = {ov.maxP[0], ov.maxP[1]};
      double2* noMin[2] = {ov.minP[0], ov.minP[1]};
      noMax[1 - track] = nullptr;
      noMin[1 - track] = nullptr;
      s.mMaxPeaks = noMax;
      s.mMinPeaks = noMin;
      tTrackScene sc;
      buildTrackWave(sc, s, s.mDrawFrom, s.mDrawTo, F);
      const SegmentSpan got = span(sc);
      EXPECT_EQ(got.count, track ? r.segments1 : r.segments0) << "track " << track;
      if (got.count) {
        EXPECT_NEAR(got.lastX, track ? r.lastX1 : r.lastX0, 1e-12) << "track " << track;
        const double firstX = r.mode == kTrackRedrawAppend ? (r.from - 1) / double(r.shown) : 0.0;
        EXPECT_NEAR(got.firstX, firstX, 1e-12) << "track " << track;
      }
    }
  }
}

TEST(TrackWave, CentreLinesFollowReadyCountsAndLineModeReplacesPolygons) {
  Overview ov(1, 100);
  unsigned long long lengths[1] = {4410};
  struct Row {
    const char* name;
    long long first, ready;
    int lineMode;
    bool allowLines;
    int centreLines;
    double endX;
    bool polygons;
  } rows[] = {
      {"ready half", 0, 50, 0, true, 2, 0.5, true},
      {"ready all", 0, 100, 0, true, 2, 1.0, true},
      {"first shown at the ready count", 50, 50, 0, true, 0, 0, true},
      {"line mode", 0, 100, 1, true, 0, 0, false},
      {"line mode refused for a long file", 0, 100, 1, false, 2, 1.0, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    tTrackViewState s;
    const long long ready[1] = {r.ready};
    const long long shown = 100 - r.first;
    trackSetWaveForm(s, int(shown), ov.maxP.data(), ov.minP.data(), r.first, ready, 100, 0, shown,
                     1, lengths);
    s.mLineMode = r.lineMode;
    s.mAllowLines = r.allowLines;
    const long long F = trackDrawRange(s);
    tTrackScene sc;
    buildTrackWave(sc, s, s.mDrawFrom, s.mDrawTo, F);
    int centre = 0;
    double endX = 0;
    for (const auto& l : lines(sc))
      if (l.first.y == l.second.y && (l.first.y == 0.75 || l.first.y == 0.25)) {
        ++centre;
        endX = l.second.x;
      }
    EXPECT_EQ(centre, r.centreLines);
    if (centre) {
      EXPECT_NEAR(endX, r.endX, 1e-12);
    }
    EXPECT_EQ(polygons(sc).empty(), !r.polygons);
    if (!r.polygons) {
      EXPECT_EQ(int(lines(sc).size()), 99 * 2);  // one line per segment and channel
    }
  }
}

TEST(TrackWave, SubPixelSegmentsWithoutAPixelCentreAreLeftOut) {
  // 704 logical pixels, no margin counted here: segments k / N .. (k + 1) / N.
  tTrackViewState s;
  trackLayout(s, {704, 184, 1});
  const double W = 704;
  auto centres = [&](double x0, double x1) {
    int n = 0;
    for (int c = 0; c < 704; ++c) {
      const double x = s.mLeft + (c + 0.5) / W * (s.mRight - s.mLeft);
      n += x >= x0 && x <= x1;
    }
    return n;
  };
  // Every kept segment holds a pixel centre or lies within a 64th of a
  // pixel of one; every left-out one holds none.
  for (long long N : {2816LL, 1408LL, 1000LL, 705LL}) {
    SCOPED_TRACE(N);
    const double slack = 1.0 / 64 / W * (s.mRight - s.mLeft);
    int kept = 0;
    for (long long k = 0; k < N; ++k) {
      const double x0 = double(k) / N, x1 = double(k + 1) / N;
      const bool keep = trackSegmentHoldsPixelCentre(s, x0, x1, W);
      kept += keep;
      if (keep)
        EXPECT_GT(centres(x0 - slack, x1 + slack), 0) << k;
      else
        EXPECT_EQ(centres(x0, x1), 0) << k;
    }
    // At least one kept segment per pixel column inside the lanes, and
    // few more (those within the slack of a centre).
    const double columns = 704 / (1 + 2 * s.mMarginX);
    EXPECT_GE(kept, std::floor(columns));
    EXPECT_LE(kept, 1.15 * columns + 2);
  }
  EXPECT_TRUE(trackSegmentHoldsPixelCentre(s, 0.1, 0.1, 0.0));  // no width: keep all

  // The wave layer uses it for fills only, and only given the width.
  Overview ov(1, 2816);
  unsigned long long lengths[1] = {48000};
  const long long ready[1] = {2816};
  trackSetWaveForm(s, 2816, ov.maxP.data(), ov.minP.data(), 0, ready, 2816, 0, 2816, 1, lengths);
  const long long F = trackDrawRange(s);
  tTrackScene all, culled;
  buildTrackWave(all, s, s.mDrawFrom, s.mDrawTo, F);
  buildTrackWave(culled, s, s.mDrawFrom, s.mDrawTo, F, W);
  EXPECT_EQ(span(all).count, 2815 * 2);  // two stereo lanes
  const double columns = 704 / (1 + 2 * s.mMarginX);
  EXPECT_GE(span(culled).count, 2 * std::floor(columns));
  EXPECT_LE(span(culled).count, 2 * (1.15 * columns + 2));
  s.mLineMode = 1;
  tTrackScene lineAll, lineCulled;
  buildTrackWave(lineAll, s, s.mDrawFrom, s.mDrawTo, F);
  buildTrackWave(lineCulled, s, s.mDrawFrom, s.mDrawTo, F, W);
  EXPECT_EQ(lineCulled.lineCount(), lineAll.lineCount());
}

TEST(TrackScene, AClearedSceneBuildsTheSameBatchesAsANewOne) {
  // A scene keeps its batches' storage across clear(): nothing of an
  // earlier scene (kind, width, image, text) may leak into the next.
  tTrackViewState s;
  trackLayout(s, {704, 184, 1});
  tAudioFileRawMark marks[2] = {};
  std::memcpy(marks[0].name, "OVER", 4);
  marks[1].position = 100;
  s.mMarks = marks;
  s.mMarkCount = 2;
  s.mMarkTotal = 1000;
  tTrackScene reused;
  auto same = [](const tTrackScene& a, const tTrackScene& b) {
    ASSERT_EQ(a.batches.size(), b.batches.size());
    for (size_t i = 0; i < a.batches.size(); ++i) {
      const tSceneBatch &x = a.batches[i], &y = b.batches[i];
      EXPECT_EQ(int(x.op), int(y.op));
      EXPECT_EQ(x.lineWidth, y.lineWidth);
      EXPECT_EQ(x.v.size(), y.v.size());
      EXPECT_EQ(x.first, y.first);
      EXPECT_EQ(x.count, y.count);
      EXPECT_EQ(x.image, y.image);
      EXPECT_EQ(x.x, y.x);
      EXPECT_EQ(x.text, y.text);
      EXPECT_EQ(x.pixelSize, y.pixelSize);
    }
  };
  // Background (wide lines), then overlays, then a cursor, then the hint,
  // each into the same scene, each against a new one.
  const std::vector<std::function<void(tTrackScene&)>> builds = {
      [&](tTrackScene& o) {
        buildTrackBackground(o, s, {704, 184, 1});
      },
      [&](tTrackScene& o) { buildTrackOverlays(o, s); },
      [&](tTrackScene& o) {
        buildTrackCursor(o, s, {704, 184, 1});
      },
      [&](tTrackScene& o) { buildTrackDropHint(o, s, "hint"); },
      [&](tTrackScene& o) {
        buildTrackBackground(o, s, {704, 184, 1});
      },
  };
  for (const auto& build : builds) {
    reused.clear();
    build(reused);
    tTrackScene fresh;
    build(fresh);
    same(reused, fresh);
  }
}
// ---------------------------------------------------------------------------
// Overlays, cursor and hint.

TEST(TrackOverlays, MarksHandlesAndRamps) {
  std::vector<tAudioFileRawMark> marks(150);
  for (size_t i = 0; i < marks.size(); ++i) {
    std::snprintf(marks[i].name, sizeof marks[i].name, "%s%zu",
                  i == 0 ? "OVER" : (i == 1 ? "UNLK" : "Mark"), i);
    marks[i].position = 1000 * i;
  }
  struct Row {
    int count;
    long long total;
    int moveMode;
    int triangles;
    int inImage, outImage;
  } rows[] = {
      {0, 100000, kTrackMoveNone, 0, kSceneHandleOff, kSceneHandleOff},
      {3, 100000, kTrackMoveIn, 3, kSceneHandleOn, kSceneHandleOff},
      {150, 100000, kTrackMoveOut, kTrackMaxMarks, kSceneHandleOff, kSceneHandleOn},
      {-4, 100000, kTrackMoveCursor, 0, kSceneHandleOff, kSceneHandleOff},
      {3, 0, kTrackMoveNone, 3, kSceneHandleOff, kSceneHandleOff},  // no total yet
  };
  for (const auto& r : rows) {
    tTrackViewState s;
    trackLayout(s, {704, 184, 1});
    s.mMarks = marks.data();
    s.mMarkCount = r.count;
    s.mMarkTotal = r.total;
    s.mTotalCount = 2816;
    s.mShownSpan = 2816;
    s.mInPoint = 0.25;
    s.mFadeInEnd = 0.3;
    s.mFadeOutStart = 0.6;
    s.mOutPoint = 0.75;
    s.mGainLine = 0.8;
    s.mMoveMode = r.moveMode;
    tTrackScene sc;
    buildTrackOverlays(sc, s);
    const auto ps = polygons(sc);
    ASSERT_EQ(int(ps.size()), r.triangles);
    for (size_t m = 0; m < ps.size(); ++m) {
      const double x = double(marks[m].position) / (r.total ? r.total : 1);
      EXPECT_NEAR(ps[m].v[0].x, x, 1e-12);
      EXPECT_DOUBLE_EQ(ps[m].v[0].y, 1.0);
      EXPECT_NEAR(ps[m].v[1].x, x + 0.006, 1e-12);
      EXPECT_DOUBLE_EQ(ps[m].v[2].y, 1.05);
      const float red = ps[m].v[0].r, green = ps[m].v[0].g, blue = ps[m].v[0].b;
      if (m == 0)
        EXPECT_TRUE(red == 1 && green == 0 && blue == 0);
      else if (m == 1)
        EXPECT_TRUE(red == float(243 / 255.0) && green == float(98 / 255.0) &&
                    blue == float(1 / 255.0));
      else
        EXPECT_TRUE(red == 1 && green == 1 && blue == 1);
    }
    const auto ls = lines(sc);
    ASSERT_EQ(ls.size(), 4u);
    EXPECT_DOUBLE_EQ(ls[0].first.x, 0.25);
    EXPECT_DOUBLE_EQ(ls[0].second.x, 0.3);
    EXPECT_DOUBLE_EQ(ls[0].second.y, 0.8);
    EXPECT_DOUBLE_EQ(ls[1].first.x, 0.6);
    EXPECT_DOUBLE_EQ(ls[1].second.x, 0.75);
    const auto img = ofKind(sc, tSceneOp::Image);
    ASSERT_EQ(img.size(), 2u);  // OUT first, then IN on top
    EXPECT_EQ(img[0].image, r.outImage);
    EXPECT_DOUBLE_EQ(img[0].x, 0.75 - s.mMarginX);
    EXPECT_EQ(img[1].image, r.inImage);
    EXPECT_DOUBLE_EQ(img[1].x, 0.25 - s.mMarginX);
    EXPECT_DOUBLE_EQ(img[1].y, 0.5 - s.mMarginY);
  }
}

TEST(TrackOverlays, CursorPlaceAndDropHint) {
  tTrackViewState s;
  trackLayout(s, {704, 184, 1});
  struct Row {
    double cursorX;
    bool drawn;
    double x;
  } rows[] = {
      {0.0, true, -7.0 / 704 + 0.0015},
      {0.5, true, 352.0 / 704 - 7.0 / 704 + 0.0015},
      {0.1234, true, std::floor(0.1234 * 704 + 0.5) / 704 - 7.0 / 704 + 0.0015},
      {NAN, false, 0},
  };
  for (const auto& r : rows) {
    s.mCursorX = r.cursorX;
    tTrackScene sc;
    buildTrackCursor(sc, s, {704, 184, 1});
    const auto img = ofKind(sc, tSceneOp::Image);
    ASSERT_EQ(img.size(), r.drawn ? 1u : 0u);
    if (r.drawn) {
      EXPECT_EQ(img[0].image, kSceneCursor);
      EXPECT_DOUBLE_EQ(img[0].x, r.x);
      EXPECT_DOUBLE_EQ(img[0].y, -s.mMarginY);
    }
  }
  for (bool hint : {true, false}) {
    s.mShowDropHint = hint;
    tTrackScene sc;
    buildTrackDropHint(sc, s, "drop");
    const auto t = ofKind(sc, tSceneOp::Text);
    ASSERT_EQ(t.size(), hint ? 1u : 0u);
    if (hint) {
      EXPECT_EQ(t[0].text, "drop");
      EXPECT_EQ(t[0].pixelSize, 24);
      EXPECT_DOUBLE_EQ(t[0].x, 0.2);
      EXPECT_DOUBLE_EQ(t[0].y, 0.3);
      EXPECT_FLOAT_EQ(t[0].r, 0.9f);
    }
  }
}

// ---------------------------------------------------------------------------
// Feeding.

TEST(TrackFeed, SetWaveFormChoosesFullOrAppendAndMendsAZeroLength) {
  struct Row {
    int shown;
    long long first, from, count;
    int mode;
  } rows[] = {
      {100, 0, 0, 100, kTrackRedrawFull},   // count = shown
      {100, 0, 0, 30, kTrackRedrawFull},    // from = first
      {100, 10, 10, 30, kTrackRedrawFull},  // from = first
      {100, 0, 30, 20, kTrackRedrawAppend},
      {100, 0, 90, 20, kTrackRedrawFull},    // past the shown span
      {100, 0, 80, 20, kTrackRedrawAppend},  // up to its end
  };
  for (const auto& r : rows) {
    tTrackViewState s;
    unsigned long long lengths[2] = {0, 5};
    const long long ready[2] = {7, 9};
    double2* tables[2] = {};
    trackSetWaveForm(s, r.shown, tables, tables, r.first, ready, 400, r.from, r.count, 2, lengths);
    EXPECT_EQ(s.mRedrawMode, r.mode) << r.from << "+" << r.count;
    if (r.mode == kTrackRedrawAppend) {
      EXPECT_EQ(s.mDrawTo, r.from + r.count);
    }
    EXPECT_EQ(lengths[0], 1u);
    EXPECT_EQ(s.mLength0, 1u);
    EXPECT_EQ(s.mReadyCount[1], 9);
    EXPECT_EQ(s.mTrackCount, 2);
    EXPECT_DOUBLE_EQ(s.mShownSpan, r.shown);
    EXPECT_DOUBLE_EQ(s.mTotalCount, 400);
  }
  // Track counts beyond the view's eight are held at eight.
  tTrackViewState s;
  long long ready[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  unsigned long long lengths[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
  trackSetWaveForm(s, 10, nullptr, nullptr, 0, ready, 10, 0, 10, 9, lengths);
  EXPECT_EQ(s.mTrackCount, kTrackMaxTracks);
}

TEST(TrackFeed, ArrangeSlotsKeepTheRegionLengthWithinTheFile) {
  struct Row {
    bool in;
    double x, in0, out0, in1, out1;
  } rows[] = {
      {true, 0.2, 0.1, 0.5, 0.2, 0.5},
      {true, 0.7, 0.1, 0.5, 0.7, 1.0},  // past OUT: OUT moves by 0.6 but stops at 1
      {true, 0.6, 0.3, 0.5, 0.6, 0.8},
      {false, 0.7, 0.1, 0.5, 0.1, 0.7},
      {false, 0.2, 0.3, 0.9, 0.0, 0.2},  // before IN: IN moves back, not below 0
      {false, 0.5, 0.6, 0.8, 0.3, 0.5},
  };
  for (const auto& r : rows) {
    tTrackViewState s;
    s.mInPoint = r.in0;
    s.mOutPoint = r.out0;
    s.mFadeInEnd = 0.05;
    s.mFadeOutStart = 0.95;
    if (r.in)
      trackArrangeIn(s, r.x);
    else
      trackArrangeOut(s, r.x);
    EXPECT_NEAR(s.mInPoint, r.in1, 1e-12);
    EXPECT_NEAR(s.mOutPoint, r.out1, 1e-12);
    EXPECT_EQ(s.mFadeInEnd, s.mInPoint);
    EXPECT_EQ(s.mFadeOutStart, s.mOutPoint);
    EXPECT_EQ(s.mRedrawMode, kTrackRedrawFull);
  }
}

// ---------------------------------------------------------------------------
// Gestures.

class TrackGesture : public ::testing::Test {
 protected:
  tTrackViewState s;
  const tTrackGeometry g{704, 184, 1};
  void SetUp() override {
    trackLayout(s, g);
    s.mTotalCount = 2816;
    s.mShownSpan = 2816;
    s.mShownCount = 2816;
    s.mInPoint = 0.25;
    s.mOutPoint = 0.75;
    s.mFadeInEnd = 0.3;
    s.mFadeOutStart = 0.7;
    s.mGain = s.mGainLine = 1.5;
  }
  // Pixel x of a view-space u.
  double px(double u) const { return (u - s.mLeft) / (s.mRight - s.mLeft) * g.w; }
  // Pixel y at the handles' height.
  double handleY() const { return (0.5 + s.mMarginY - s.mBottom) / (s.mTop - s.mBottom) * g.h; }
  static std::vector<tTrackSignal> sent(const tTrackEffects& fx) {
    return std::vector<tTrackSignal>(fx.sent, fx.sent + fx.signalCount);
  }
};

TEST_F(TrackGesture, PressPicksInBeforeOutAndOtherwisePlacesTheCursor) {
  auto fx = trackPress(s, g, px(0.25), handleY());
  EXPECT_EQ(s.mMoveMode, kTrackMoveIn);
  EXPECT_EQ(s.mRedrawMode, kTrackRedrawFull);
  EXPECT_TRUE(sent(fx).empty());
  trackRelease(s);

  s.mOutPoint = 0.252;  // zones overlap: IN wins
  trackPress(s, g, px(0.251), handleY());
  EXPECT_EQ(s.mMoveMode, kTrackMoveIn);
  trackRelease(s);
  s.mOutPoint = 0.75;

  trackPress(s, g, px(0.75), handleY());
  EXPECT_EQ(s.mMoveMode, kTrackMoveOut);
  trackRelease(s);

  // Above the handle zone: the cursor.
  fx = trackPress(s, g, px(0.75), 20);
  EXPECT_EQ(s.mMoveMode, kTrackMoveCursor);
  EXPECT_EQ(s.mRedrawMode, kTrackRedrawCursor);
  EXPECT_EQ(sent(fx), std::vector<tTrackSignal>{kSigEditParamChanged});
  EXPECT_NEAR(s.mCursorPos, 0.75, 1e-3);
  trackRelease(s);
  EXPECT_EQ(s.mRedrawMode, kTrackRedrawCursor);  // a cursor drag ends cursor-only

  // Left of the shown span: cursor drawn at 0, position the fraction
  // under the pointer, clamped.
  s.mFirstShown = 1408;
  s.mShownSpan = 1408;
  trackPress(s, g, 1, 20);
  EXPECT_EQ(s.mCursorX, 0.0);
  EXPECT_GT(s.mCursorPos, 0.49);
  EXPECT_LT(s.mCursorPos, 0.5);
  trackPress(s, g, 700, 20);
  EXPECT_EQ(s.mCursorX, 1.0);
}

TEST_F(TrackGesture, DragStepsClampSwapAndResetFadesAndGainWithTheirSignals) {
  const std::vector<tTrackSignal> handleStep = {kSigPointMoved, kSigEditParamChanged,
                                                kSigMousePressed};
  const std::vector<tTrackSignal> cursorStep = {kSigEditParamChanged, kSigMousePressed};
  struct Step {
    double u;  // pointer in view space (fraction of the file here)
    double in, out;
    int mode;
  };
  struct Row {
    const char* name;
    int grab;  // 1 IN, 4 OUT
    std::vector<Step> steps;
  } rows[] = {
      {"IN inside", 1, {{0.4, 0.4, 0.75, 1}, {0.1, 0.1, 0.75, 1}}},
      {"IN left of the start", 1, {{-0.01, 0.0, 0.75, 1}}},
      {"IN onto OUT swaps", 1, {{0.75, 0.75, 0.75, 4}, {0.8, 0.75, 0.8, 4}}},
      // A fast drag from IN past the end: the swap clamps OUT at 1.
      {"IN past the end swaps and clamps", 1, {{1.01, 0.75, 1.0, 4}, {1.012, 0.75, 1.0, 4}}},
      {"OUT past the end", 4, {{1.01, 0.25, 1.0, 4}}},
      {"OUT before IN swaps", 4, {{0.2, 0.2, 0.25, 1}, {0.1, 0.1, 0.25, 1}}},
      // A fast drag from OUT left of the start: the swap clamps IN at 0.
      {"OUT left of the start swaps and clamps", 4, {{-0.01, 0.0, 0.25, 1}, {0.3, 0.25, 0.3, 4}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    trackPress(s, g, px(r.grab == 1 ? 0.25 : 0.75), handleY());
    ASSERT_EQ(s.mMoveMode, r.grab);
    for (const auto& st : r.steps) {
      s.mGain = s.mGainLine = 1.7;
      const auto fx = trackMove(s, g, px(st.u), 5);
      EXPECT_EQ(sent(fx), handleStep);
      EXPECT_EQ(s.mRedrawMode, kTrackRedrawFull);
      EXPECT_NEAR(s.mInPoint, st.in, 2e-3) << "at u " << st.u;
      EXPECT_NEAR(s.mOutPoint, st.out, 2e-3) << "at u " << st.u;
      EXPECT_GE(s.mInPoint, 0.0);
      EXPECT_LE(s.mOutPoint, 1.0);
      EXPECT_LE(s.mInPoint, s.mOutPoint);
      EXPECT_EQ(s.mMoveMode, st.mode);
      EXPECT_EQ(s.mFadeInEnd, s.mInPoint);
      EXPECT_EQ(s.mFadeOutStart, s.mOutPoint);
      EXPECT_EQ(s.mGain, 1.0);
      EXPECT_EQ(s.mGainLine, 1.0);
    }
    const auto fx = trackRelease(s);
    EXPECT_TRUE(sent(fx).empty());
    EXPECT_EQ(s.mMoveMode, kTrackMoveNone);
    EXPECT_EQ(s.mRedrawMode, kTrackRedrawFull);
  }

  SetUp();
  trackPress(s, g, px(0.5), 20);
  const auto fx = trackMove(s, g, px(1.2), 20);
  EXPECT_EQ(sent(fx), cursorStep);
  EXPECT_EQ(s.mCursorX, 1.0);
  EXPECT_EQ(s.mCursorPos, 1.0);
  EXPECT_EQ(s.mRedrawMode, kTrackRedrawCursor);
  EXPECT_EQ(s.mGain, 1.0);  // a cursor step resets the gain too
  // A move with no drag does nothing.
  trackRelease(s);
  EXPECT_TRUE(sent(trackMove(s, g, px(0.3), 20)).empty());
}

TEST_F(TrackGesture, RecordingIgnoresPressAndMoveButAReleaseStillEndsTheDrag) {
  int recordState = 0;
  s.mRecordState = &recordState;
  trackPress(s, g, px(0.25), handleY());
  ASSERT_EQ(s.mMoveMode, kTrackMoveIn);
  recordState = 1;
  EXPECT_TRUE(sent(trackMove(s, g, px(0.4), 5)).empty());
  EXPECT_EQ(s.mInPoint, 0.25);
  EXPECT_FALSE(trackPress(s, g, px(0.6), 20).repaint);
  EXPECT_EQ(s.mMoveMode, kTrackMoveIn);
  const auto fx = trackRelease(s);
  EXPECT_TRUE(sent(fx).empty());
  EXPECT_EQ(s.mMoveMode, kTrackMoveNone);
  recordState = 0;
  // Later moves with no button held drag nothing.
  EXPECT_TRUE(sent(trackMove(s, g, px(0.4), 5)).empty());
  EXPECT_EQ(s.mInPoint, 0.25);
}

TEST_F(TrackGesture, EmptyCountsAndZeroSizesKeepEveryValueFinite) {
  struct Row {
    double w, h, total, span;
  } rows[] = {{0, 0, 2816, 2816}, {704, 184, 0, 0}, {704, 184, 0, 2816}, {0, 184, -5, 0}};
  for (const auto& r : rows) {
    tTrackViewState t;
    const tTrackGeometry geo{r.w, r.h, 1};
    trackLayout(t, geo);
    t.mTotalCount = r.total;
    t.mShownSpan = r.span;
    for (double x : {-50.0, 0.0, 3.0, 400.0, 1e6}) {
      trackPress(t, geo, x, 20);
      trackMove(t, geo, x * 0.5, 20);
      trackRelease(t);
      trackPress(t, geo, x, 92);
      trackMove(t, geo, x * 2, 92);
      trackMove(t, geo, -x, 92);
      trackRelease(t);
      for (double v : {t.mInPoint, t.mOutPoint, t.mCursorPos, t.mCursorX, trackFractionX(t, 0.5),
                       trackMarkX(t, 77)})
        EXPECT_TRUE(std::isfinite(v));
      EXPECT_LE(t.mInPoint, t.mOutPoint);
    }
  }
}

TEST_F(TrackGesture, RandomGesturesKeepZeroInOutOne) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> x(-300, 1000), y(-20, 200);
  for (int i = 0; i < 20000; ++i) {
    const int op = int(rng() % 4);
    if (op == 0) {
      // Aim at a handle half of the time.
      const double hx = (rng() & 1) ? px(s.mInPoint) : px(s.mOutPoint);
      trackPress(s, g, (rng() & 2) ? hx : x(rng), (rng() & 4) ? handleY() : y(rng));
    } else if (op == 3) {
      trackRelease(s);
    } else {
      trackMove(s, g, x(rng), y(rng));
    }
    ASSERT_GE(s.mInPoint, 0.0) << i;
    ASSERT_LE(s.mInPoint, s.mOutPoint) << i;
    ASSERT_LE(s.mOutPoint, 1.0) << i;
    ASSERT_GE(s.mCursorPos, 0.0);
    ASSERT_LE(s.mCursorPos, 1.0);
  }
}

}  // namespace
