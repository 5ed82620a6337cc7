// ctest-labels: no_tsan
// The EQ response graph: mouse mapping, hit boxes and drag limits, the curve
// rows and their total, the spectrum's geometry and fall, what a frame holds,
// pixels of a drawn frame, and the band and total curves the EQ window
// computes against scipy's freqz of the coefficients it designed.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTextStream>
#include <cmath>
#include <fstream>
#include <sstream>

#include "tests/support/gui/guiHarness.h"
#include "tests/support/testEnv.h"
#include "tests/support/gui/eqInput.h"
#include <QWindow>
#include "views/dialogPeq.h"
#include "views/eqBand.h"
#include "views/eqGraph.h"
#include "views/eqResponseGraph.h"

using namespace eqtest;

namespace {
// The size is odd in both directions, so the midpoint cases below land on half pixels: 335.5 and
// 130.5.
constexpr int kW = 671, kH = 261;  // the graph's size in the EQ window

QPointF pixelOf(const widgetEq& g, double logF, double gain) {
  return QPointF((logF - kEqViewMinLog) / (g.viewMaxLogFreq - kEqViewMinLog) * g.width(),
                 (kEqViewTop - gain) / (kEqViewTop - kEqViewBottom) * g.height());
}

// Identifies a polygon by the colour of its first vertex alone, which is enough while a filled
// area has one colour. The expected colours must be the same float values the graph draws with.
int countPolygonsOf(const glScene& s, const glColour& c) {
  int n = 0;
  for (const glItem* it : s.itemsOfKind(glItemKind::Polygon))
    if (it->points[0].colour == c) ++n;
  return n;
}
}  // namespace

// The corners fix the view's limits, and the middle shows that both axes are linear in log
// frequency and dB. The last case lies 10 pixels outside and is extrapolated, not clamped: holding
// a drag inside the grid is left to eqDragPoint.
TEST(EqGraphGeometry, MapsMousePixelsToGraphUnits) {
  struct Case {
    double x, y, viewMax, logF, gain;
  } cases[] = {
      {0, 0, kEqViewMaxLog, 1.101, 21.2},
      {kW, kH, kEqViewMaxLog, 4.501, -21.3},
      {kW / 2.0, kH / 2.0, kEqViewMaxLog, 2.801, -0.05},
      {kW, 0, kEqViewMaxLogHf, 5.2, 21.2},
      {-10, kH + 10, kEqViewMaxLog, 1.101 - 3.4 * 10 / kW, -21.3 - 42.5 * 10 / kH},
  };
  for (const Case& c : cases) {
    const eqGraphPos p = eqMouseToGraph(c.x, c.y, kW, kH, c.viewMax);
    EXPECT_NEAR(p.logF, c.logF, 1e-12) << c.x;
    EXPECT_NEAR(p.gain, c.gain, 1e-12) << c.y;
  }
  // A hit box reaches 0.06 decades sideways, and this is the gain that covers as many pixels
  // vertically. On a 3-decade grid 0.06 is 13.4 of 671 pixels, and 13.4 of 261 pixels over 36 dB
  // is 1.85 dB. The wide grid spans 3.699 decades, so there the result is 1.50 dB.
  EXPECT_NEAR(eqHitRangeGain(kW, kH, kEqGridMaxLog), kW * 0.06 * 36 / (kH * 3.0), 1e-12);
  EXPECT_NEAR(eqHitRangeGain(kW, kH, kEqGridMaxLogHf), kW * 0.06 * 36 / (kH * 3.699), 1e-12);
}

TEST(EqGraphGeometry, HitBoxesIncludeTheirBoundsAndPreferTheLowerBand) {
  const eqPointRec pts[4] = {{100, 0, 2.0},
                             {800, 6, std::log10(800.0)},
                             {820, 6, std::log10(820.0)},
                             {5000, -12, std::log10(5000.0)}};
  // Half height of the hit box in dB, passed in by the caller; the half width of 0.06 decades is
  // eqHitPoint's own.
  const double r = 2.0;
  struct Case {
    double logF, gain;
    int band;
  } cases[] = {
      {2.0, 0.0, 0},
      {2.06, 2.0, 0},
      {1.94, -2.0, 0},
      {2.0601, 0.0, -1},
      {2.0, 2.0001, -1},
      {std::log10(810.0), 6.0, 1},  // inside bands 1 and 2: the lower wins
      {std::log10(820.0) + 0.055, 6.0, 2},
      {std::log10(5000.0), -13.5, 3},
      {3.0, 15.0, -1},
  };
  // The result is a zero-based band, or -1 for a miss. The case 0.055 above 820 Hz is 0.066
  // decades from 800 Hz, outside band 1's box, so band 2 wins there without the overlap rule.
  for (const Case& c : cases)
    EXPECT_EQ(eqHitPoint(pts, {c.logF, c.gain}, r), c.band) << c.logF << " " << c.gain;
}

// Limits apply to the logarithm, not to the frequency: 4.6 is held at 4.301, which is 19998.6 Hz
// and not 20000. The expected values therefore use pow of the same limit.
TEST(EqGraphGeometry, DragsAreHeldInsideTheGrid) {
  struct Case {
    double logF, gain, gridMax, freq, gainOut;
  } cases[] = {
      {3.0, 30.0, kEqGridMaxLog, 1000.0, 18.0},
      {3.0, -25.0, kEqGridMaxLog, 1000.0, -18.0},
      {4.6, 0.0, kEqGridMaxLog, std::pow(10.0, 4.301), 0.0},
      {1.0, 3.5, kEqGridMaxLog, std::pow(10.0, 1.301), 3.5},
      {5.19, 0.0, kEqGridMaxLogHf, 100000.0, 0.0},
      {std::log10(30000.0), 18.0, kEqGridMaxLogHf, 30000.0, 18.0},
  };
  for (const Case& c : cases) {
    const eqPointRec p = eqDragPoint({c.logF, c.gain}, c.gridMax);
    EXPECT_NEAR(p.freq, c.freq, c.freq * 1e-12) << c.logF;
    EXPECT_DOUBLE_EQ(p.gain, c.gainOut);
    // freq and logFreq are stored side by side, so a clamped drag must leave them describing the
    // same frequency.
    EXPECT_NEAR(p.logFreq, std::log10(p.freq), 1e-12);
  }
}

TEST(EqGraphGeometry, CurveRowsAndTheirTotal) {
  std::vector<eqCurveRow> rows[5];
  for (auto& r : rows) {
    r.resize(kEqCurveRoom);
    eqFillCurveFrequencies(r.data());
  }
  // Marks on both sides of each change of step: 1 Hz up to 1000 Hz, 10 Hz up to 10 kHz, then 100
  // Hz. Row 980 is thus 1000 Hz, and below that the row is the frequency minus 20.
  const struct {
    int row;
    double freq;
  } marks[] = {{0, 20},     {79, 99},     {80, 100},     {979, 999},
               {980, 1000}, {1879, 9990}, {1880, 10000}, {1979, 19900}};
  for (const auto& m : marks) {
    EXPECT_DOUBLE_EQ(rows[0][m.row].freq, m.freq);
    EXPECT_DOUBLE_EQ(rows[0][m.row].logFreq, std::log10(m.freq));
  }
  // A different gain per band and a slope along the rows reveal a wrong band or a wrong row in the
  // sum. Bands 0 and 2 give 1 + 3 = 4 at row 0, and 1 dB more from each at row 1000.
  for (int b = 0; b < 4; ++b)
    for (int i = 0; i < kEqCurveRows; ++i) rows[b][i].gain = (b + 1) * 1.0 + i * 1e-3;
  const eqCurveRow* bands[4] = {rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data()};
  const bool some[4] = {true, false, true, false};
  eqSumTotal(bands, some, rows[4].data(), kEqCurveRows);
  EXPECT_DOUBLE_EQ(rows[4][0].gain, 4.0);
  EXPECT_DOUBLE_EQ(rows[4][1000].gain, 4.0 + 2.0);
  const bool none[4] = {false, false, false, false};
  // rows[4] still holds the previous sum, so the zeros show that the total is rewritten even when
  // no band contributes.
  eqSumTotal(bands, none, rows[4].data(), kEqCurveRows);
  for (int i = 0; i < kEqCurveRows; ++i) ASSERT_EQ(rows[4][i].gain, 0.0);
}

TEST(EqGraphGeometry, SpectrumColumnsFallAndFollowTheRate) {
  std::vector<double> amp(kEqSpectrumBins, -10.0), held(kEqSpectrumBins, -300.0);
  amp[0] = -95.0;
  // In the normal mode the columns stop near 40 kHz: at 176400 Hz that is int(8192 * 40000 /
  // 176400) = 1857 bins, one more than the columns. The wide mode goes on to half the length. A
  // lastX of 0 means the edge is not checked; lengths and rates out of range must give no columns.
  struct Case {
    int n, rate;
    bool hf;
    int columns;
    double lastX;
  } cases[] = {
      {8192, 44100, false, 4096 - 4, std::log10(20.0 + (4096 - 4 - 1) * 44100.0 / 8192)},
      {8192, eqSpectrumDrawRate(2822400), false, 1857 - 1,
       std::log10(20.0 + 1855 * 176400.0 / 8192)},
      {8192, eqSpectrumDrawRate(11289600), true, 4096 - 1,
       std::log10(20.0 + 4094 * 176400.0 / 8192)},
      {8192, 384000, false, int(8192 * 40000.0 / 384000) - 1, 0},
      {0, 44100, false, 0, 0},
      {kEqSpectrumBins + 1, 44100, false, 0, 0},
      {8192, 0, false, 0, 0},
      {8192, -44100, false, 0, 0},
  };
  // One below the lowest DSD rate passes unchanged, while the two DSD rates in the table come out
  // as 176400.
  EXPECT_EQ(eqSpectrumDrawRate(2822399), 2822399);
  for (const Case& c : cases) {
    // The call writes the held values back, so every case needs them reset. At -300 they lie below
    // the new amplitudes, which then show at once without any fall.
    std::fill(held.begin(), held.end(), -300.0);
    std::vector<eqSpectrumColumn> cols;
    eqSpectrumChannel(held.data(), amp.data(), c.n, c.rate, c.hf, &cols);
    ASSERT_EQ(static_cast<int>(cols.size()), c.columns) << c.n << " at " << c.rate;
    if (c.columns == 0) {
      // Nothing drawn and nothing held changed.
      EXPECT_EQ(held[0], -300.0);
      EXPECT_EQ(held[100], -300.0);
      continue;
    }
    EXPECT_DOUBLE_EQ(cols[0].x0, std::log10(20.0));
    EXPECT_DOUBLE_EQ(cols[0].y0, kEqViewBottom);  // bin 0 below -90 dB: the bottom edge
    EXPECT_DOUBLE_EQ(cols[0].y1, -2.0);           // -10 dB at 5 dB per unit
    if (c.lastX != 0) EXPECT_NEAR(cols.back().x1, c.lastX, 1e-12);
    // Exact equality is intended: neighbours share the very same edge, so rounding can leave
    // neither a gap nor an overlap between them.
    for (size_t k = 1; k < cols.size(); ++k) ASSERT_EQ(cols[k].x0, cols[k - 1].x1);
  }
  // The held values fall 4.95 dB per paint towards a quieter spectrum; bins
  // below -90 dB sit on the bottom grid line.
  std::fill(held.begin(), held.end(), -10.0);
  std::fill(amp.begin(), amp.end(), -200.0);
  std::vector<eqSpectrumColumn> cols;
  // 17 is the first count that crosses the floor: 16 paints reach -89.2 dB, 17 reach -94.15 dB.
  // The height then stays at -90 / 5 = -18 although the held value keeps falling.
  for (int paint = 0; paint < 17; ++paint) {
    cols.clear();
    eqSpectrumChannel(held.data(), amp.data(), 8192, 44100, false, &cols);
  }
  EXPECT_NEAR(held[10], -10.0 - 17 * 4.95, 1e-9);
  EXPECT_EQ(held[5000], -10.0);  // above `last`: neither drawn nor decayed
  EXPECT_DOUBLE_EQ(cols[3].y1, -18.0);
}

// Each test gets a new widget, but the held spectrum, widgetEq::sFftAmplitudeBack, is static and
// carries over from one test to the next.
class EqGraphWidget : public ::testing::Test {
 protected:
  void SetUp() override {
    g.resize(kW, kH);
    g.show();
    // Painted frames are counted and grabbed later, so the window must be exposed first. A failure
    // here keeps the test body from running.
    ASSERT_TRUE(gui::waitUntil([&] { return g.windowHandle() && g.windowHandle()->isExposed(); }));
  }
  widgetEq g;
};

// selPoint counts from 1, with 0 for no grab, while eqParamChanged carries the zero-based band.
// Band 1 therefore appears as selPoint 2 and signal argument 1.
TEST_F(EqGraphWidget, PressGrabsAPointByItsLogicalPositionAndDragsItWithinLimits) {
  Spy<int> changed(&g, &widgetEq::eqParamChanged);
  // A press outside every point, then moves: nothing.
  press(&g, pixelOf(g, 3.5, 12.0));
  moveTo(&g, pixelOf(g, 3.6, 10.0));
  EXPECT_EQ(g.selPoint, 0);
  EXPECT_EQ(changed.count(), 0);
  release(&g, pixelOf(g, 3.6, 10.0));

  press(&g, pixelOf(g, std::log10(800.0) + 0.03, 1.0));  // band 1 (EQ2)
  EXPECT_EQ(g.selPoint, 2);
  EXPECT_EQ(changed.count(), 0);  // a press emits nothing
  const long long frames = g.framesPainted();
  moveTo(&g, pixelOf(g, 3.0, 6.0));
  EXPECT_EQ(g.framesPainted() - frames, 1);  // no owner redrew: the graph draws the move
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.args[0], 1);
  // The point goes to the mouse itself, and the offset at which it was grabbed is dropped. That
  // offset of 0.03 decades is about 6 pixels, well beyond the one pixel allowed here.
  EXPECT_NEAR(g.eqPoint[1].logFreq, 3.0, 3.4 / kW);
  EXPECT_NEAR(g.eqPoint[1].gain, 6.0, 42.5 / kH);
  moveTo(&g, QPointF(kW + 50, -40));  // above and right of the grid
  EXPECT_DOUBLE_EQ(g.eqPoint[1].gain, 18.0);
  EXPECT_DOUBLE_EQ(g.eqPoint[1].logFreq, kEqGridMaxLog);
  EXPECT_DOUBLE_EQ(g.eqPoint[1].freq, std::pow(10.0, kEqGridMaxLog));
  moveTo(&g, QPointF(-30, kH + 30));
  EXPECT_DOUBLE_EQ(g.eqPoint[1].freq, std::pow(10.0, 1.301));
  EXPECT_DOUBLE_EQ(g.eqPoint[1].gain, -18.0);
  release(&g, QPointF(-30, kH + 30));
  EXPECT_EQ(g.selPoint, 0);
  moveTo(&g, QPointF(300, 100));
  // Three moves during the grab, three signals; the move after the release adds none.
  EXPECT_EQ(changed.count(), 3);

  g.setHfMode(true);
  g.eqPoint[3] = {5000, 0, std::log10(5000.0)};
  press(&g, pixelOf(g, std::log10(5000.0), 0.0));
  EXPECT_EQ(g.selPoint, 4);
  // This pixel maps to about 5.19 on the wide view, past the grid's end at 5.0, so the point stops
  // at 100 kHz.
  moveTo(&g, QPointF(kW - 1, kH / 2.0));
  EXPECT_DOUBLE_EQ(g.eqPoint[3].freq, 100000.0);
  release(&g, QPointF(kW - 1, kH / 2.0));
}

// Points are drawn with band 1 on top, so grabbing the lower band takes the picture that is seen.
TEST_F(EqGraphWidget, OverlappingPointsGrabTheLowerBand) {
  g.eqPoint[2] = g.eqPoint[1] = {800, 3, std::log10(800.0)};
  press(&g, pixelOf(g, std::log10(800.0), 3.0));
  EXPECT_EQ(g.selPoint, 2);
  release(&g, QPointF(0, 0));
}

TEST_F(EqGraphWidget, FrameHoldsAreasAndTotalOnlyForBandsThatAreOn) {
  glScene s;
  g.buildScene(s);
  EXPECT_TRUE(s.itemsOfKind(glItemKind::LineStrip).empty());
  EXPECT_TRUE(s.itemsOfKind(glItemKind::Polygon).empty());
  EXPECT_EQ(s.itemsOfKind(glItemKind::Line).size(), 36u + 7u);
  EXPECT_EQ(s.itemsOfKind(glItemKind::Text).size(), 18u);
  for (int i = 0; i < kEqCurveRows; ++i) g.eqCurveTable[0][i].gain = 6.0;
  for (int i = 0; i < kEqCurveRows; ++i) g.eqCurveTable[2][i].gain = -2.0;
  g.eqCurveOn[0] = g.eqCurveOn[2] = true;
  // The table was written directly, so the total in row set 4 is stale until this call. It sums
  // the bands that are on, not just the one passed: 6 - 2 = 4.
  g.redrawEqCurve(0);
  EXPECT_DOUBLE_EQ(g.eqCurveTable[4][500].gain, 4.0);
  s.clear();
  g.buildScene(s);
  // An area is one polygon between each pair of neighbouring rows, hence one fewer than the rows.
  EXPECT_EQ(countPolygonsOf(s, glColour{0.8196078f, 0.0f, 0.0352941f, 0.5f}), kEqCurveRows - 1);
  EXPECT_EQ(countPolygonsOf(s, glColour{0.0f, 0.7019608f, 0.0f, 0.5f}), kEqCurveRows - 1);
  EXPECT_EQ(countPolygonsOf(s, glColour{0.7411765f, 0.5960784f, 0.0f, 0.5f}), 0);
  const auto strips = s.itemsOfKind(glItemKind::LineStrip);
  ASSERT_EQ(strips.size(), 1u);
  EXPECT_EQ(strips[0]->points.size(), static_cast<size_t>(kEqCurveRows));
  EXPECT_NEAR(strips[0]->maxX(), std::log10(19900.0), 1e-12);  // also in the wide mode
  g.eqCurveOn[0] = g.eqCurveOn[2] = false;
  g.redrawEqCurve(0);
  for (int i = 0; i < kEqCurveRows; ++i) ASSERT_EQ(g.eqCurveTable[4][i].gain, 0.0);
}

TEST_F(EqGraphWidget, PointsShowUnlitLitOrGrabbedImages) {
  auto images = [&] {
    glScene s;
    g.buildScene(s);
    std::vector<QImage> out;
    for (const glItem* it : s.itemsOfKind(glItemKind::Image)) out.push_back(it->image);
    return out;  // band 4 first, band 1 last (on top)
  };
  auto picture = [](int band, const char* state) {
    return QImage(QString(":/resources/parts/point_eq_%1-%2.png").arg(band).arg(state));
  };
  // A point is lit when both its own flag and eqAllOn are set. The images come in reverse band
  // order, so band b is at index 3 - b.
  for (int b = 0; b < 4; ++b) g.eqPointOn[b] = true;
  g.eqAllOn = false;  // the EQ as a whole off: every point unlit
  std::vector<QImage> shown = images();
  ASSERT_EQ(shown.size(), 4u);
  for (int b = 0; b < 4; ++b) EXPECT_EQ(shown[3 - b], picture(b + 1, "off")) << b;
  g.eqAllOn = true;
  g.eqPointOn[2] = false;
  shown = images();
  EXPECT_EQ(shown[3 - 0], picture(1, "on"));
  EXPECT_EQ(shown[3 - 2], picture(3, "off"));
  // A grabbed point shows its grabbed image whatever the flags.
  g.eqAllOn = false;
  press(&g, pixelOf(g, g.eqPoint[2].logFreq, g.eqPoint[2].gain));
  ASSERT_EQ(g.selPoint, 3);
  shown = images();
  EXPECT_EQ(shown[3 - 2], picture(3, "onon"));
  release(&g, QPointF(0, 0));
  EXPECT_EQ(images()[3 - 2], picture(3, "off"));
}

TEST_F(EqGraphWidget, SpectrumOfADsdRateIsDrawnAs176k4AndLengthZeroDrawsNothing) {
  // The fixture's widget outlives the test body; static storage keeps the pointers handed to it
  // valid for as long as it exists.
  static double amp[2 * kEqSpectrumBins];
  std::fill(std::begin(amp), std::end(amp), -30.0);
  double* data[2] = {amp, amp + kEqSpectrumBins};
  const glColour ch0{0.5f, 0.5f, 1.0f, 0.35f}, ch1{1.0f, 0.5f, 1.0f, 0.35f};
  // The raw DSD rate goes in, so the widget has to reduce it itself. Unreduced, 40 kHz would be
  // reached after 116 bins and leave 115 columns instead of 1856.
  g.setFftParams(data, 8192, 2822400);
  glScene s;
  g.buildScene(s);
  EXPECT_EQ(countPolygonsOf(s, ch0), 1857 - 1);
  EXPECT_EQ(countPolygonsOf(s, ch1), 1857 - 1);
  g.setFftParams(data, 0, 44100);
  // With no data the held values must not decay either, or the spectrum would fall while nothing
  // is drawn.
  const double before = widgetEq::sFftAmplitudeBack[10];
  s.clear();
  g.buildScene(s);
  EXPECT_EQ(countPolygonsOf(s, ch0), 0);
  EXPECT_EQ(widgetEq::sFftAmplitudeBack[10], before);
  g.setFftParams(data, 8192, 0);  // no rate: nothing, never a division by zero
  s.clear();
  g.buildScene(s);
  EXPECT_EQ(countPolygonsOf(s, ch0), 0);
  g.setFftParams(nullptr, 8192, 44100);
  s.clear();
  g.buildScene(s);
  EXPECT_EQ(countPolygonsOf(s, ch0), 0);
}

TEST_F(EqGraphWidget, DrawsGridAreaTotalLineAndLabels) {
  for (int i = 0; i < kEqCurveRows; ++i) {
    const double x = g.eqCurveTable[0][i].logFreq - 3.0;
    // At 2.93 the bell is 11.5 dB high, so the probe at 4 dB is inside the area and the one at -4
    // dB outside. That frequency, about 851 Hz, also misses the 800 and 900 Hz grid lines by some
    // 5 pixels.
    g.eqCurveTable[0][i].gain = 12.0 * std::exp(-x * x * 8.0);  // a bell at 1 kHz
  }
  g.eqCurveOn[0] = true;
  g.eqPointOn[0] = true;
  g.eqAllOn = true;
  g.eqPoint[0] = {1000, 12, 3.0};
  g.redrawEqCurve(0);
  const QImage img = g.grabFramebuffer();
  img.save(gui::env().screenshots + "/eq_graph.png");
  auto at = [&](double logF, double gain) {
    const QPointF p = pixelOf(g, logF, gain);
    return img.pixelColor(int(p.x()), int(p.y()));
  };
  // The 1 kHz decade line in its lighter grey, a 300 Hz line in the darker.
  const QColor decade = at(3.0, -15.0), minor = at(std::log10(300.0), -15.0);
  EXPECT_NEAR(decade.red(), 116, 4);
  EXPECT_EQ(decade.red(), decade.blue());
  EXPECT_NEAR(minor.red(), 56, 4);
  // EQ1's area, red at half alpha over black, between the curve and 0 dB.
  const QColor area = at(2.93, 4.0);
  // Half of 0.8196 * 255 is 104.5.
  EXPECT_NEAR(area.red(), 104, 6);
  EXPECT_LT(area.green(), 10);
  EXPECT_EQ(at(2.93, -4.0), QColor(0, 0, 0));
  // The total line runs along the bell's flank in white at alpha 0.8.
  bool white = false;
  for (int dy = -2; dy <= 2 && !white; ++dy) {
    const QPointF p = pixelOf(g, 3.3, 12.0 * std::exp(-0.3 * 0.3 * 8.0));
    const QColor c = img.pixelColor(int(p.x()), int(p.y()) + dy);
    // White at alpha 0.8 over black gives 204. The red area has almost no green and the brightest
    // grid line is near 116, so neither passes for the curve.
    white = c.green() > 150 && c.blue() > 150;
  }
  EXPECT_TRUE(white);
  // Labels in white below the grid, nothing in the right margin above 30 kHz.
  int labelPixels = 0;
  // Text starts below the lowest grid line at -18 dB, so the scan begins at -19 dB, row 246. The
  // count shows that labels are drawn, not what they say.
  for (int x = 0; x < kW; ++x)
    for (int y = int(pixelOf(g, 0, -19.0).y()); y < kH; ++y)
      if (img.pixelColor(x, y).lightness() > 200) ++labelPixels;
  EXPECT_GT(labelPixels, 50);
}

class EqCurves : public tb::ScratchDir {};

// The coefficients the dialog designed and the curve's own frequencies go to a script through two
// files, and its dB values come back one line per band. The graph is thus held against an
// independent evaluation of the same filters.
TEST_F(EqCurves, BandAndTotalCurvesMatchFreqzOfTheDesignedCoefficients) {
  struct Band {
    tEqType type;
    double gain, freq, q;
    bool on;
  } bands[4] = {
      {eqTypeShelf, 9.0, 120.0, 0.7, true},      // EQ1
      {eqTypePeaking, -12.0, 800.0, 4.0, true},  // EQ2
      {eqTypePeaking, 18.0, 6000.0, 16.0, false},
      {eqTypePeaking, -6.0, 15000.0, 0.3, true},
  };
  for (int fs : {44100, 96000}) {
    DialogPeq dlg;
    tPEQ peq;
    peq.masterEnable = &dlg.mMasterEqOn;
    double volume = 0.0;
    for (int n = 1; n <= 4; ++n) {
      // tPEQ stores the bands in reverse: EQ1 is band[3] and EQ4 is band[0], whereas eqCurveTable
      // starts with EQ1.
      peakEq& b = peq.band[4 - n];
      b.type = bands[n - 1].type;
      b.gain = bands[n - 1].gain;
      b.freq = bands[n - 1].freq;
      b.q = bands[n - 1].q;
      b.on = bands[n - 1].on;
    }
    // The dialog needs the parameters and the sample rate before the calls below can fill the
    // graph and the controls. The coefficients are read back after all of them.
    dlg.sendPeqParam(&peq, fs, &volume);
    dlg.setEqParamOfWidgetEq();
    dlg.setEqParamOfDialogEq();
    dlg.selAllEqOnOff(1);
    widgetEq* g = dlg.findChild<widgetEq*>("widgetEQ");
    ASSERT_NE(g, nullptr);
    {
      // The inner block closes both streams, which flushes them before the script opens the files.
      std::ofstream coefs(path("coefs.txt")), freqs(path("freqs.txt"));
      // 17 significant digits carry a double through text unchanged, so the comparison is not
      // blurred by the files.
      coefs.precision(17);
      freqs.precision(17);
      for (int n = 1; n <= 4; ++n) {
        double c[kPeqCoefPairs];
        ASSERT_TRUE(peq.band[4 - n].readCoefs(c));
        coefs << fs << " " << c[0] << " " << c[1] << " " << c[2] << " " << c[3] << " " << c[4]
              << "\n";
      }
      for (int i = 0; i < g->eqCurvePoints; ++i) freqs << g->eqCurveTable[0][i].freq << "\n";
    }
    std::string out;
    ASSERT_EQ(tb::run(std::string(tb::python()) + " " SOURCE_DIR "/tests/py/eq_freqz.py " +
                          path("coefs.txt") + " " + path("freqs.txt"),
                      &out),
              0);
    std::istringstream lines(out);
    std::vector<std::vector<double>> ref(4);
    for (int b = 0; b < 4; ++b) {
      std::string line;
      ASSERT_TRUE(std::getline(lines, line));
      std::istringstream v(line);
      double d;
      while (v >> d) ref[b].push_back(d);
      // The loops below index the reference by curve row, so a short line must stop the test here.
      ASSERT_EQ(static_cast<int>(ref[b].size()), g->eqCurvePoints);
    }
    double worst = 0.0;
    for (int i = 0; i < g->eqCurvePoints; ++i) {
      double total = 0.0;
      for (int b = 0; b < 4; ++b) {
        worst = std::max(worst, std::fabs(g->eqCurveTable[b][i].gain - ref[b][i]));
        ASSERT_NEAR(g->eqCurveTable[b][i].gain, ref[b][i], 0.01) << "band " << b << " row " << i;
        // EQ3 is off: its own curve is still computed and compared, but it must not enter the
        // total.
        if (bands[b].on) total += ref[b][i];
      }
      ASSERT_NEAR(g->eqCurveTable[4][i].gain, total, 0.01) << "row " << i;
    }
    // The curves are those of the bands as set: the shelf's low end, the
    // peak's centre.
    EXPECT_GT(g->eqCurveTable[0][0].gain, 8.0);
    // Row 780 is 800 Hz, the centre of EQ2, where a peaking filter has exactly its set gain
    // whatever its Q. The tolerance can therefore be far tighter than for the whole curve.
    EXPECT_NEAR(g->eqCurveTable[1][800 - 20].gain, -12.0, 1e-6);
    EXPECT_LT(worst, 0.01);
  }
}
