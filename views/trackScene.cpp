/*
 * Turns the state of a track view into lists of polygons, lines, images and text, and turns mouse
 * and owner calls into changes of that state; nothing here draws or calls GL. Graph units put the
 * shown span at x 0 to 1 and the track lanes at y 0 to 1, with margins around them set by
 * trackLayout, which has to run before the builders and the mouse functions. The state functions
 * choose a redraw mode, from which the view picks the layers to rebuild. The mouse functions
 * return their repaint request and signals as effects for the caller to carry out.
 */
#include "views/trackScene.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// A count used as a divisor: zero, negative or not finite counts as 1, so
// every mapped position stays finite.
double divisor(double d) { return (d > 0.0 && std::isfinite(d)) ? d : 1.0; }

double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

tSceneVertex vtx(double x, double y, const tTrackRgb& c, float a = 1.0f) {
  return {x, y, float(c.r), float(c.g), float(c.b), a};
}

tTrackRgb rgb255(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }

// The fill's colour at fraction t of the way from the centre to the limit.
tTrackRgb rampColor(const tTrackViewState& s, double t) {
  // Linear per channel: t = 0 gives the centre colour and t = 1 the peak colour. t is not clamped.
  const tTrackRgb& c = s.mCenterColor;
  const tTrackRgb& p = s.mPeakColor;
  return {c.r - (c.r - p.r) * t, c.g - (c.g - p.g) * t, c.b - (c.b - p.b) * t};
}

// At least 1, since lane heights are divided by it, and at most kTrackMaxTracks, since it bounds
// the loops over the per-track arrays.
int trackCountOf(const tTrackViewState& s) { return std::clamp(s.mTrackCount, 1, kTrackMaxTracks); }

}  // namespace

// Whole device pixels, rounded down: a width of 801 at ratio 1.5 gives 1201. The minimum of 1
// keeps a collapsed view from giving an empty picture.
double tTrackGeometry::deviceW() const { return std::max(1.0, std::floor(w * ratio)); }
double tTrackGeometry::deviceH() const { return std::max(1.0, std::floor(h * ratio)); }

// Margins of 10 logical pixels in graph units: a width of 1000 gives x from -0.01 to 1.01. The top
// gets 10 / h more than the bottom, the strip into which the mark triangles reach.
void trackLayout(tTrackViewState& s, const tTrackGeometry& g) {
  const double w = std::max(1.0, g.w), h = std::max(1.0, g.h);
  s.mMarginX = 10.0 / w;
  s.mMarginY = 10.0 / h;
  s.mLeft = -s.mMarginX;
  s.mRight = 1.0 + s.mMarginX;
  s.mBottom = -s.mMarginY;
  s.mTop = 1.0 + s.mMarginY + 10.0 / h;
}

// ---------------------------------------------------------------------------

void tTrackScene::clear() {
  // Reversed, so that the next scene's first batch takes this one's first
  // batch's storage: a view builds scenes of the same shape again and again.
  for (auto it = batches.rbegin(); it != batches.rend(); ++it) {
    // Clearing a vector keeps its capacity, which is the storage the spare batch hands on.
    it->v.clear();
    it->first.clear();
    it->count.clear();
    it->text.clear();
    mSpare.push_back(std::move(*it));
  }
  batches.clear();
}

// Takes the last spare batch if there is one. A spare still holds the plain values of its former
// use, so each of them is reset here; its vectors and text were emptied by clear(). Fill in the
// returned reference before the next add, which may move the batches.
tSceneBatch& tTrackScene::add(tSceneOp op) {
  if (mSpare.empty()) {
    batches.emplace_back();
  } else {
    batches.push_back(std::move(mSpare.back()));
    mSpare.pop_back();
  }
  tSceneBatch& b = batches.back();
  b.op = op;
  b.lineWidth = 1.0f;
  b.image = 0;
  b.x = b.y = 0.0;
  b.pixelSize = 0;
  b.r = b.g = b.b = 1.0f;
  return b;
}

// Joins the last batch if that is a fill too, so that a run of polygons goes out in one draw call.
// Only the last batch is looked at, which keeps the painting order: later shapes cover earlier
// ones. The polygon must be convex, because it is drawn as a triangle fan.
void tTrackScene::polygon(const tSceneVertex* v, int n) {
  tSceneBatch& b = (batches.empty() || batches.back().op != tSceneOp::Fill) ? add(tSceneOp::Fill)
                                                                            : batches.back();
  // The start index has to be taken before the vertices are appended. A quad and then a triangle
  // give first 0, 4 and count 4, 3.
  b.first.push_back(int(b.v.size()));
  b.count.push_back(n);
  b.v.insert(b.v.end(), v, v + n);
}

void tTrackScene::line(const tSceneVertex& a, const tSceneVertex& b, float width) {
  // The line width applies to a whole draw call, so another width needs a new batch.
  if (batches.empty() || batches.back().op != tSceneOp::Lines || batches.back().lineWidth != width)
    add(tSceneOp::Lines).lineWidth = width;
  batches.back().v.push_back(a);
  batches.back().v.push_back(b);
}

void tTrackScene::image(int which, double x, double y) {
  tSceneBatch& b = add(tSceneOp::Image);
  b.image = which;
  b.x = x;
  b.y = y;
}

void tTrackScene::text(const std::string& utf8, double x, double y, int pixelSize,
                       const tTrackRgb& c) {
  tSceneBatch& b = add(tSceneOp::Text);
  b.text = utf8;
  b.x = x;
  b.y = y;
  b.pixelSize = pixelSize;
  b.r = float(c.r);
  b.g = float(c.g);
  b.b = float(c.b);
}

int tTrackScene::polygonCount() const {
  int n = 0;
  for (const auto& b : batches)
    if (b.op == tSceneOp::Fill) n += int(b.count.size());
  return n;
}

int tTrackScene::lineCount() const {
  int n = 0;
  for (const auto& b : batches)
    if (b.op == tSceneOp::Lines) n += int(b.v.size() / 2);
  return n;
}

// ---------------------------------------------------------------------------

int trackLanes(int track, int n, int channels, tTrackLane lanes[2]) {
  // Track 0 gets the top slot, and b is the bottom of the track's slot. With two tracks, stereo
  // track 0 has b = 0.5, its left centre at 0.875 and limit lines at 0.95 and 0.8. The last value
  // divides the peak height: at zoom 1 a left peak of 1.0 rises 1 / (2 * 4) = 0.125 and just
  // reaches the slot's top at 1.0.
  n = std::max(1, n);
  const double b = double(n - 1 - track) / n;
  if (channels == 1) {
    lanes[0] = {b + 0.5 / n, b + 0.9 / n, b + 0.1 / n, 2.0};
    return 1;
  }
  lanes[0] = {b + 0.75 / n, b + 0.9 / n, b + 0.6 / n, 4.0};
  lanes[1] = {b + 0.25 / n, b + 0.4 / n, b + 0.1 / n, 4.0};
  return 2;
}

// Converts a point index on track 0's scale to the track's own, x * l0 / li rounded down. For a
// track half as long as track 0, index 100 becomes 200.
long long trackScaleIndex(long long x, unsigned long long l0, unsigned long long li) {
  if (x <= 0) return 0;
  if (li == 0 || li == l0) return x;
  // The product of two 64-bit values can exceed 64 bits, so it is formed in 128; a quotient too
  // large for long long is capped.
  const unsigned __int128 r = (unsigned __int128)(unsigned long long)x * l0 / li;
  return r > (unsigned __int128)LLONG_MAX ? LLONG_MAX : (long long)r;
}

// Maps a fraction of the whole file to x in the shown span. With 1000 points in total, 400 shown
// from point 200, fraction 0.5 gives (500 - 200) / 400 = 0.75. Positions outside the span fall
// below 0 or above 1 and are not clamped.
double trackFractionX(const tTrackViewState& s, double f) {
  return (f * s.mTotalCount - double(s.mFirstShown)) / divisor(s.mShownSpan);
}

// Same mapping as trackFractionX, with the fraction taken as sample over mMarkTotal.
double trackMarkX(const tTrackViewState& s, long long sample) {
  return (double(sample) / divisor(double(s.mMarkTotal)) * s.mTotalCount - double(s.mFirstShown)) /
         divisor(s.mShownSpan);
}

// ---------------------------------------------------------------------------
// One segment between points k and k + 1: the area between the centre line
// and the maxima (upper part) and the minima (lower part), shaded from the
// centre colour at the centre to the peak colour at the limit line and in
// the peak colour beyond it. Each part has four cases by which of its two
// heights lie beyond the limit line; a crossing is split at xc.

void drawWavePolygon(tTrackScene& out, const tTrackViewState& s, double a, double b, double c,
                     double d, double k, double u, double g, double l, double shown) {
  // The heights are already in graph units: a and b are the maxima at points k and k + 1, c and d
  // the minima, u and l the upper and lower limit lines, g the centre. A height that is NaN meets
  // none of the conditions, so that part draws nothing.
  const double n = divisor(shown);
  const double x0 = k / n, x1 = (k + 1.0) / n;
  const tTrackRgb& P = s.mPeakColor;
  const tTrackRgb& C = s.mCenterColor;
  auto up = [&](double y) { return rampColor(s, (y - g) / (u - g)); };
  auto down = [&](double y) { return rampColor(s, (g - y) / (g - l)); };

  if (a > u && b > u) {
    // GL blends colours linearly between vertices, so the part beyond the limit needs a polygon of
    // its own to stay in the plain peak colour; the second one carries the ramp down to the
    // centre.
    const tSceneVertex q1[] = {vtx(x0, a, P), vtx(x1, b, P), vtx(x1, u, P), vtx(x0, u, P)};
    const tSceneVertex q2[] = {vtx(x0, u, P), vtx(x1, u, P), vtx(x1, g, C), vtx(x0, g, C)};
    out.polygon(q1, 4);
    out.polygon(q2, 4);
  } else if (a <= u && b <= u) {
    const tSceneVertex q[] = {vtx(x0, a, up(a)), vtx(x1, b, up(b)), vtx(x1, g, C), vtx(x0, g, C)};
    out.polygon(q, 4);
  } else if (a <= u && u < b) {
    // Where the edge from a to b meets the limit. With a = 0.8, b = 1.0, u = 0.9, k = 3 and n = 10
    // it is (0.5 + 3) / 10 = 0.35. b is greater than a here, so the divisor is not zero.
    const double xc = ((u - a) / (b - a) + k) / n;
    const tSceneVertex p[] = {vtx(x0, a, up(a)), vtx(xc, u, P), vtx(x1, u, P), vtx(x1, g, C),
                              vtx(x0, g, C)};
    const tSceneVertex t[] = {vtx(xc, u, P), vtx(x1, b, P), vtx(x1, u, P)};
    out.polygon(p, 5);
    out.polygon(t, 3);
  } else if (a > u && u >= b) {
    // The falling edge, measured back from the right end of the segment; a is greater than b here.
    const double xc = (1.0 - (u - b) / (a - b) + k) / n;
    const tSceneVertex p[] = {vtx(x0, u, P), vtx(xc, u, P), vtx(x1, b, up(b)), vtx(x1, g, C),
                              vtx(x0, g, C)};
    const tSceneVertex t[] = {vtx(x0, u, P), vtx(xc, u, P), vtx(x0, a, P)};
    out.polygon(p, 5);
    out.polygon(t, 3);
  }

  // The lower part mirrors the upper one: beyond now means below l, and the ramp runs from g down
  // to l.
  if (c < l && d < l) {
    const tSceneVertex q1[] = {vtx(x0, c, P), vtx(x1, d, P), vtx(x1, l, P), vtx(x0, l, P)};
    const tSceneVertex q2[] = {vtx(x0, l, P), vtx(x1, l, P), vtx(x1, g, C), vtx(x0, g, C)};
    out.polygon(q1, 4);
    out.polygon(q2, 4);
  } else if (c >= l && d >= l) {
    const tSceneVertex q[] = {vtx(x0, c, down(c)), vtx(x1, d, down(d)), vtx(x1, g, C),
                              vtx(x0, g, C)};
    out.polygon(q, 4);
  } else if (c < l && l <= d) {
    const double xc = ((l - c) / (d - c) + k) / n;
    const tSceneVertex p[] = {vtx(x0, g, C), vtx(x1, g, C), vtx(x1, d, down(d)), vtx(xc, l, P),
                              vtx(x0, l, P)};
    const tSceneVertex t[] = {vtx(x0, l, P), vtx(xc, l, P), vtx(x0, c, P)};
    out.polygon(p, 5);
    out.polygon(t, 3);
  } else if (d < l && l <= c) {
    const double xc = ((c - l) / (c - d) + k) / n;
    const tSceneVertex p[] = {vtx(x0, g, C), vtx(x1, g, C), vtx(x1, l, P), vtx(xc, l, P),
                              vtx(x0, c, down(c))};
    const tSceneVertex t[] = {vtx(x1, l, P), vtx(x1, d, P), vtx(xc, l, P)};
    out.polygon(p, 5);
    out.polygon(t, 3);
  }
}

// One segment as a line through the larger magnitude of each point; a sign
// change bends it through the centre at the segment's middle.
void drawWaveLine(tTrackScene& out, const tTrackViewState& s, double a, double b, double c,
                  double d, double k, double u, double g, double l, double dv, double shown) {
  const double n = divisor(shown);
  // The peaks arrive unscaled here, unlike in drawWavePolygon, because their signs and magnitudes
  // are compared first.
  const double scale = s.mLevelZoom / (s.mTrackCountF * dv);
  // True when the maximum reaches further from zero than the minimum: a = 0.3 with c = -0.5 gives
  // false and c is drawn. Equal magnitudes choose the minimum.
  const bool pos0 = a > -c, pos1 = b > -d;
  const double y0 = (pos0 ? a : c) * scale + g;
  const double y1 = (pos1 ? b : d) * scale + g;
  // The ramp position comes from the height at point k + 1 alone, and both ends use that colour
  // unless they lie beyond a limit line.
  const double t = pos1 ? (y1 - g) / (u - g) : (g - y1) / (g - l);
  const tTrackRgb inside = rampColor(s, t);
  auto colorAt = [&](double y) { return (y > u || y < l) ? s.mPeakColor : inside; };
  const tSceneVertex e0 = vtx(k / n, y0, colorAt(y0));
  const tSceneVertex e1 = vtx((k + 1.0) / n, y1, colorAt(y1));
  if (pos0 != pos1) {
    // Without the middle point, a change from maximum to minimum would be one straight stroke that
    // meets the centre line wherever the two heights put it.
    const tSceneVertex m = vtx((k + 0.5) / n, g, s.mCenterColor);
    out.line(e0, m);
    out.line(m, e1);
  } else {
    out.line(e0, e1);
  }
}

// ---------------------------------------------------------------------------

void buildTrackBackground(tTrackScene& out, const tTrackViewState& s, const tTrackGeometry& geom) {
  // Painted from back to front: black over the whole view, then the lane field, which leaves the
  // top strip black, then the frame and the lane lines.
  const double w = std::max(1.0, geom.w), h = std::max(1.0, geom.h);
  const tTrackRgb black{0, 0, 0};
  const tSceneVertex all[] = {vtx(s.mLeft, s.mBottom, black), vtx(s.mRight, s.mBottom, black),
                              vtx(s.mRight, s.mTop, black), vtx(s.mLeft, s.mTop, black)};
  out.polygon(all, 4);
  const double top = 1.0 + s.mMarginY;
  const tTrackRgb field = rgb255(6, 15, 46);
  const tSceneVertex lanes[] = {vtx(s.mLeft, s.mBottom, field), vtx(s.mRight, s.mBottom, field),
                                vtx(s.mRight, top, field), vtx(s.mLeft, top, field)};
  out.polygon(lanes, 4);

  const tTrackRgb frame = rgb255(28, 4, 67);
  out.line(vtx(s.mLeft, top, frame), vtx(s.mRight, top, frame), 2.0f);
  // The frame lines are 2 pixels wide and centred on their coordinates, so about one pixel of
  // inset at the bottom, right and left keeps their full width inside the view. The upper line has
  // room above it.
  out.line(vtx(s.mLeft, s.mBottom + 1.0 / h, frame), vtx(s.mRight, s.mBottom + 1.0 / h, frame),
           2.0f);
  out.line(vtx(s.mRight - 1.0 / w, top, frame), vtx(s.mRight - 1.0 / w, s.mBottom, frame), 2.0f);
  out.line(vtx(s.mLeft + 1.0 / w, top, frame), vtx(s.mLeft + 1.0 / w, s.mBottom, frame), 2.0f);

  const int n = trackCountOf(s);
  const tTrackRgb half = rgb255(56, 63, 88), border = rgb255(112, 126, 176);
  for (int i = 0; i < n; ++i) {
    const double b = double(n - 1 - i) / n;
    // Any track that is not mono gets a divider between its two channels at half its slot; in a
    // mono slot this is where the waveform's own centre lies.
    if (s.mChannels[i] != 1) out.line(vtx(0.0, b + 0.5 / n, half), vtx(1.0, b + 0.5 / n, half));
    // b is the bottom of slot i, so the last track, whose bottom is 0, gets no border.
    if (i + 1 < n) out.line(vtx(0.0, b, border), vtx(1.0, b, border));
  }
}

// Sets the range of points to draw, counted from the first one shown, and returns where the centre
// line starts. An append from 1600 with count 160 draws 1600 to 1760, with the centre line from
// 1610. A full redraw of 1000 points sets 0 to 999, replacing the range given by trackSetWaveForm.
long long trackDrawRange(tTrackViewState& s) {
  if (s.mRedrawMode == kTrackRedrawAppend) {
    s.mDrawTo = s.mDrawFrom + s.mDrawCount;
    return s.mDrawFrom + s.mDrawCount / 16;
  }
  s.mDrawFrom = 0;
  s.mDrawTo = s.mShownCount - 1;
  return 0;
}

bool trackSegmentHoldsPixelCentre(const tTrackViewState& s, double x0, double x1,
                                  double deviceWidth) {
  // A 64th of a pixel is far above the rasterizer's snapping error (a 256th
  // in Mesa) and far below the spacing of pixel centres.
  constexpr double kSlack = 1.0 / 64.0;
  const double span = s.mRight - s.mLeft;
  // Without a usable width nothing can be ruled out, so the segment is kept. The negated
  // comparisons catch NaN as well.
  if (!(deviceWidth > 0.0) || !(span > 0.0)) return true;
  // Subtracting 0.5 puts the pixel centres on whole numbers, so the test asks for an integer
  // between p0 and p1. From 3.2 to 3.6 there is none and the segment is left out; from 3.2 to 4.1
  // there is 4.
  const double p0 = (x0 - s.mLeft) / span * deviceWidth - 0.5;
  const double p1 = (x1 - s.mLeft) / span * deviceWidth - 0.5;
  return std::floor(p1 + kSlack) >= std::ceil(p0 - kSlack);
}

void buildTrackWave(tTrackScene& out, const tTrackViewState& s, long long from, long long to,
                    long long centreFrom, double deviceWidth) {
  // Both arrays are needed, even for the centre lines. from, to and centreFrom are on track 0's
  // scale, relative to the first point shown.
  if (!s.mMaxPeaks || !s.mMinPeaks) return;
  const int n = trackCountOf(s);
  const double T = s.mTotalCount;
  // The arrays hold the level's points 0 .. total - 1.
  const long long points = (T > 0.0 && std::isfinite(T)) ? (long long)T : 0;
  const bool lines = s.mLineMode && s.mAllowLines;
  // A length of 0 for track 0 counts as 1, since the other tracks are scaled by it.
  const unsigned long long l0 = s.mLength0 ? s.mLength0 : 1;

  for (int i = 0; i < n; ++i) {
    // Without a length table the tracks all count as being as long as track 0.
    const unsigned long long li = s.mTrackLengths ? (i == 0 ? l0 : s.mTrackLengths[i]) : l0;
    if (li == 0) continue;  // a track of length 0 has nothing to draw
    // S is the first shown point in the track's own index and N the number of its points that span
    // x 0 to 1. With 1000 points in all, each of them shown, a track half as long as track 0 gets
    // N = 2000, so its waveform ends near x = 0.5.
    const long long S = trackScaleIndex(s.mFirstShown, l0, li);
    const double N = divisor(double(trackScaleIndex(s.mShownCount, l0, li)));
    // Points left from S to the level's end, not below 0; it caps the ranges below.
    const double A = std::max(0.0, std::floor(T - double(S)));
    tTrackLane lane[2];
    const int lanes = trackLanes(i, n, s.mChannels[i], lane);

    // The centre line belongs to the fill style only. It comes before the polygons, so the
    // waveform covers it.
    if (!lines && s.mShownCount >= 2 && s.mFirstShown < s.mReadyCount[i]) {
      const double z = std::min(A, double(trackScaleIndex(centreFrom, l0, li)));
      const double e = std::min(double(trackScaleIndex(s.mReadyCount[i], l0, li)), A);
      for (int c = 0; c < lanes; ++c)
        out.line(vtx(z / N, lane[c].centre, s.mCenterColor),
                 vtx(std::min(1.0, e / N), lane[c].centre, s.mCenterColor));
    }

    const double2* mx = s.mMaxPeaks[i];
    const double2* mn = s.mMinPeaks[i];
    // A track without arrays keeps the centre line drawn above.
    if (!mx || !mn) continue;
    // The minimum is taken in double, before the conversion back, so that an index capped by
    // trackScaleIndex never gets converted itself.
    long long j0 = (long long)std::min(A, double(trackScaleIndex(from, l0, li)));
    long long j1 = (long long)std::min(A, double(trackScaleIndex(to, l0, li)));
    // An append starts one segment early: the segment ending at the first
    // new point was drawn by the previous piece while that point was
    // still empty, a notch toward the centre at every piece's seam. Its
    // new drawing covers the old one (maxima and minima grow away from
    // the centre), in the same colours.
    if (j0 > 0 && j0 < j1) --j0;
    // Segment k joins points S + k and S + k + 1: the last one the arrays
    // hold ends at point total - 1, so a range that reaches the level's
    // end leaves out the segment that would start there.
    j1 = std::min(j1, points - 1 - S);
    // Culling only pays (and is only exact) for fills of sub-pixel segments.
    const bool cull = !lines && deviceWidth > 0.0 && deviceWidth / N < s.mRight - s.mLeft;
    // k counts from the first shown point: S + k indexes the arrays, while k / N gives the x
    // position.
    for (long long k = j0; k < j1; ++k) {
      if (cull && !trackSegmentHoldsPixelCentre(s, double(k) / N, double(k + 1) / N, deviceWidth))
        continue;
      const double2& p0 = mx[S + k];
      const double2& p1 = mx[S + k + 1];
      const double2& q0 = mn[S + k];
      const double2& q1 = mn[S + k + 1];
      for (int c = 0; c < lanes; ++c) {
        const tTrackLane& L = lane[c];
        // Lane 0 shows the left values and lane 1 the right ones, so a mono track draws only left.
        const double a = c ? p0.right : p0.left, b = c ? p1.right : p1.left;
        const double cc = c ? q0.right : q0.left, d = c ? q1.right : q1.left;
        if (lines) {
          drawWaveLine(out, s, a, b, cc, d, double(k), L.upper, L.centre, L.lower, L.divisor, N);
        } else {
          // The same scale as in drawWaveLine: zoom 1, two tracks and divisor 4 give 1 / 8 of the
          // graph's height per unit of peak.
          const double f = s.mLevelZoom / (s.mTrackCountF * L.divisor);
          drawWavePolygon(out, s, L.centre + a * f, L.centre + b * f, L.centre + cc * f,
                          L.centre + d * f, double(k), L.upper, L.centre, L.lower, N);
        }
      }
    }
  }
}

void buildTrackOverlays(tTrackScene& out, const tTrackViewState& s) {
  const tTrackRgb white{1, 1, 1};
  const double xIn = trackFractionX(s, s.mInPoint), xOut = trackFractionX(s, s.mOutPoint);
  const double xFi = trackFractionX(s, s.mFadeInEnd), xFo = trackFractionX(s, s.mFadeOutStart);
  // The fades run between the bottom and the gain line. With mFadeInEnd equal to mInPoint the ramp
  // has no width and falls on the vertical IN line.
  out.line(vtx(xIn, 0, white), vtx(xFi, s.mGainLine, white));
  out.line(vtx(xFo, s.mGainLine, white), vtx(xOut, 0, white));
  out.line(vtx(xIn, 0, white), vtx(xIn, 1, white));
  out.line(vtx(xOut, 1, white), vtx(xOut, 0, white));

  // A null table counts as no marks, and the count is limited to kTrackMaxMarks.
  const int marks = s.mMarks ? std::clamp(s.mMarkCount, 0, kTrackMaxMarks) : 0;
  for (int m = 0; m < marks; ++m) {
    const tAudioFileRawMark& r = s.mMarks[m];
    tTrackRgb c = white;
    // Only the first four characters are compared, so a longer name with this start gets the
    // colour too.
    if (std::strncmp(r.name, "OVER", 4) == 0)
      c = {1, 0, 0};
    else if (std::strncmp(r.name, "UNLK", 4) == 0)
      c = rgb255(243, 98, 1);
    const double x = trackMarkX(s, (long long)r.position);
    // A triangle standing on its tip at the mark's position, at the upper edge of the lanes.
    const tSceneVertex t[] = {vtx(x, 1.0, c), vtx(x + 0.006, 1.05, c), vtx(x - 0.006, 1.05, c)};
    out.polygon(t, 3);
  }

  // The position is that of the picture's lower-left corner, hence the shift by one margin. IN is
  // added after OUT, so it lies on top when the two meet, matching trackPress, which tests IN
  // first.
  out.image(s.mMoveMode == kTrackMoveOut ? kSceneHandleOn : kSceneHandleOff, xOut - s.mMarginX,
            0.5 - s.mMarginY);
  out.image(s.mMoveMode == kTrackMoveIn ? kSceneHandleOn : kSceneHandleOff, xIn - s.mMarginX,
            0.5 - s.mMarginY);
}

void buildTrackCursor(tTrackScene& out, const tTrackViewState& s, const tTrackGeometry& geom) {
  // A position that is not finite draws no cursor.
  if (!std::isfinite(s.mCursorX)) return;
  const double w = std::max(1.0, geom.w);
  // Snaps the cursor to whole steps of 1 / w, then shifts it to the picture's left edge. With w =
  // 1000, 0.1234 becomes 0.123 and the picture starts at 0.123 - 0.007 + 0.0015 = 0.1175.
  const double x = std::floor(s.mCursorX * w + 0.5) / w - 7.0 / w + 0.0015;
  out.image(kSceneCursor, x, -s.mMarginY);
}

void buildTrackDropHint(tTrackScene& out, const tTrackViewState& s, const std::string& text) {
  if (s.mShowDropHint) out.text(text, 0.2, 0.3, 24, {0.9, 0.9, 0.9});
}

// ---------------------------------------------------------------------------

void trackSetWaveForm(tTrackViewState& s, int shown, double2** maxPeaks, double2** minPeaks,
                      long long first, const long long* ready, long long total, long long from,
                      long long count, int trackCount, unsigned long long* trackLengths) {
  // The peak arrays and the length table are kept as pointers, so they must stay valid for as long
  // as the view may draw from them; the ready counts are copied.
  const int n = std::clamp(trackCount, 1, kTrackMaxTracks);
  s.mShownCount = shown;
  s.mShownSpan = double(shown);
  s.mMaxPeaks = maxPeaks;
  s.mMinPeaks = minPeaks;
  s.mFirstShown = first;
  for (int i = 0; i < n; ++i) s.mReadyCount[i] = ready ? ready[i] : 0;
  s.mTotalCount = double(total);
  s.mDrawFrom = from;
  s.mDrawCount = count;
  s.mTrackCount = n;
  s.mTrackCountF = double(n);
  s.mTrackLengths = trackLengths;
  // This writes into the caller's table: track 0's length is the base of the scaling and must not
  // be 0.
  if (trackLengths && trackLengths[0] == 0) trackLengths[0] = 1;
  s.mLength0 = trackLengths ? trackLengths[0] : 1;
  // Appending works only on top of the cached waveform, so a range past the shown count, one as
  // long as it, or one starting at the first point redraws everything. With first 0 and 1000
  // shown, from 400 with count 100 is an append up to 500.
  if (shown < from + count || count == shown || from == first) {
    s.mRedrawMode = kTrackRedrawFull;
  } else {
    s.mRedrawMode = kTrackRedrawAppend;
    s.mDrawTo = from + count;
  }
}

void trackReload(tTrackViewState& s) {
  s.mInPoint = 0.0;
  s.mOutPoint = 1.0;
  s.mFadeInEnd = 0.0;
  s.mFadeOutStart = 1.0;
  s.mGainLine = 1.0;
  s.mGain = 1.0;
  s.mMoveMode = kTrackMoveNone;
  // Total and span of 1 let one graph unit stand for the whole file until trackSetWaveForm brings
  // real counts.
  s.mTotalCount = 1.0;
  s.mShownSpan = 1.0;
  s.mRedrawMode = kTrackRedrawFull;
}

void trackArrangeIn(tTrackViewState& s, double x) {
  // An IN beyond OUT pushes OUT along and keeps the distance, up to the end: IN 0.2, OUT 0.5 and x
  // = 0.6 give OUT 0.9. It has to happen before mInPoint is overwritten, as the distance comes
  // from the old value.
  if (x > s.mOutPoint) s.mOutPoint = std::min(1.0, s.mOutPoint - s.mInPoint + x);
  s.mInPoint = x;
  // Moving either point removes both fades, here and in trackArrangeOut.
  s.mFadeInEnd = s.mInPoint;
  s.mFadeOutStart = s.mOutPoint;
  s.mRedrawMode = kTrackRedrawFull;
}

void trackArrangeOut(tTrackViewState& s, double x) {
  // The mirror case stops at 0: IN 0.2, OUT 0.5 and x = 0.1 would put IN at -0.2, so it becomes 0.
  // Here too the old distance is needed before mOutPoint changes.
  if (x < s.mInPoint) s.mInPoint = std::max(0.0, x - (s.mOutPoint - s.mInPoint));
  s.mOutPoint = x;
  s.mFadeInEnd = s.mInPoint;
  s.mFadeOutStart = s.mOutPoint;
  s.mRedrawMode = kTrackRedrawFull;
}

// ---------------------------------------------------------------------------

namespace {

// A null pointer counts as not recording.
bool recording(const tTrackViewState& s) { return s.mRecordState && *s.mRecordState != 0; }

bool onHandle(const tTrackViewState& s, const tTrackPoint& m, double x) {
  // m.v grows downward while the graph's y grows upward, with y = 1 + mMarginY - v. The uneven
  // bounds therefore mean a band of 1.5 margins above and below y = 0.5, the height at which the
  // handles are drawn.
  return std::fabs(m.u - x) <= s.mMarginX && 0.5 - 0.5 * s.mMarginY <= m.v &&
         m.v <= 0.5 + 2.5 * s.mMarginY;
}

}  // namespace

// Gives the mouse in three forms: u is the graph's x, v runs over the graph's height from the top
// of the widget down, and p is the fraction of the whole file, the inverse of trackFractionX. With
// u = 0.5 and 400 of 1000 points shown from 200, p = (200 + 200) / 1000 = 0.4.
tTrackPoint trackMapMouse(const tTrackViewState& s, const tTrackGeometry& g, double x, double y) {
  const double w = std::max(1.0, g.w), h = std::max(1.0, g.h);
  tTrackPoint m;
  m.u = s.mLeft + (s.mRight - s.mLeft) * x / w;
  m.v = s.mBottom + (s.mTop - s.mBottom) * y / h;
  m.p = (m.u * divisor(s.mShownSpan) + double(s.mFirstShown)) / divisor(s.mTotalCount);
  return m;
}

tTrackEffects trackPress(tTrackViewState& s, const tTrackGeometry& g, double x, double y) {
  tTrackEffects fx;
  // While recording, a press changes nothing and asks for no repaint.
  if (recording(s)) return fx;
  const tTrackPoint m = trackMapMouse(s, g, x, y);
  fx.repaint = true;
  if (onHandle(s, m, trackFractionX(s, s.mInPoint))) {
    s.mMoveMode = kTrackMoveIn;
    // The lit handle is part of the cached frame, so a cursor-only redraw would not show it.
    s.mRedrawMode = kTrackRedrawFull;
  } else if (onHandle(s, m, trackFractionX(s, s.mOutPoint))) {
    s.mMoveMode = kTrackMoveOut;
    s.mRedrawMode = kTrackRedrawFull;
  } else {
    // mCursorX is the place within the view, mCursorPos the place within the file; they differ
    // once only a part is shown.
    s.mCursorX = clamp01(m.u);
    s.mCursorPos = clamp01(m.p);
    s.mMoveMode = kTrackMoveCursor;
    s.mRedrawMode = kTrackRedrawCursor;
    fx.emitSignal(kSigEditParamChanged);
  }
  return fx;
}

tTrackEffects trackMove(tTrackViewState& s, const tTrackGeometry& g, double x, double y) {
  tTrackEffects fx;
  if (recording(s) || s.mMoveMode == kTrackMoveNone) return fx;
  const tTrackPoint m = trackMapMouse(s, g, x, y);
  const double p = m.p;
  if (s.mMoveMode == kTrackMoveIn) {
    if (p <= 0.0) {
      s.mInPoint = 0.0;
    } else if (p >= s.mOutPoint) {
      // IN passed OUT: the drag goes on as an OUT drag.
      s.mInPoint = s.mOutPoint;
      // With IN 0.3, OUT 0.5 and p = 0.6, IN stops at 0.5 and OUT takes 0.6. The old OUT must go
      // to IN before this line replaces it.
      s.mOutPoint = std::min(p, 1.0);
      s.mMoveMode = kTrackMoveOut;
    } else {
      s.mInPoint = std::min(p, 1.0);
    }
    s.mRedrawMode = kTrackRedrawFull;
    fx.emitSignal(kSigPointMoved);
  } else if (s.mMoveMode == kTrackMoveOut) {
    // Strictly less, while the IN drag hands over at equality: with both points at the same place
    // the drag stays with OUT and does not switch back and forth.
    if (p < s.mInPoint) {
      s.mOutPoint = s.mInPoint;
      s.mInPoint = std::max(p, 0.0);
      s.mMoveMode = kTrackMoveIn;
    } else {
      s.mOutPoint = std::min(p, 1.0);
    }
    s.mRedrawMode = kTrackRedrawFull;
    fx.emitSignal(kSigPointMoved);
  } else if (s.mMoveMode == kTrackMoveCursor) {
    s.mCursorX = clamp01(m.u);
    s.mCursorPos = clamp01(p);
    s.mRedrawMode = kTrackRedrawCursor;
  } else {
    return fx;
  }
  fx.repaint = true;
  // Every drag step starts the fades and the gain afresh.
  s.mFadeInEnd = s.mInPoint;
  // These copies come after the branches above, so they take the moved points, including the ones
  // a crossing has swapped.
  s.mFadeOutStart = s.mOutPoint;
  s.mGainLine = 1.0;
  s.mGain = 1.0;
  // Signals are emitted in the order they are added, so pointMoved comes before these two when IN
  // or OUT was dragged.
  fx.emitSignal(kSigEditParamChanged);
  fx.emitSignal(kSigMousePressed);
  return fx;
}

tTrackEffects trackRelease(tTrackViewState& s) {
  // A release ends the drag even while recording, so that no later move
  // goes on dragging without a button held.
  tTrackEffects fx;
  // Must read the drag mode before it is cleared. Letting go of a handle needs a full redraw to
  // show it unlit again; the cursor needs only its own.
  s.mRedrawMode = s.mMoveMode == kTrackMoveCursor ? kTrackRedrawCursor : kTrackRedrawFull;
  s.mMoveMode = kTrackMoveNone;
  fx.repaint = true;
  return fx;
}
