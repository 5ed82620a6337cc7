// ctest-labels: no_tsan
// The EQ window on a screen with a device pixel ratio of 2: the graph and the
// Q bars draw at twice their logical size, while the mouse, the hit boxes and
// the point offsets stay in logical pixels, so a point is grabbed where it is
// seen and a drag lands where the mouse is.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/viewTestUtil.h"
#include "tests/support/gui/eqInput.h"
#include "views/dialogPeq.h"
#include "views/eqBand.h"
#include "views/eqControls.h"
#include "views/eqResponseGraph.h"

using namespace eqtest;

namespace {
// Before the harness builds the application.
const bool kScaled = qputenv("QT_SCALE_FACTOR", "2");

QPointF logicalPixel(const widgetEq* g, double logF, double gain) {
  return QPointF((logF - kEqViewMinLog) / (g->viewMaxLogFreq - kEqViewMinLog) * g->width(),
                 (kEqViewTop - gain) / (kEqViewTop - kEqViewBottom) * g->height());
}
}  // namespace

TEST(EqScaled, GraphAndQBarsMapTheMouseInLogicalPixels) {
  ASSERT_TRUE(kScaled);
  tPEQ peq;
  double volume = 0.0;
  DialogPeq dlg;
  dlg.dsdPureSink = [](bool) {};
  peq.masterEnable = &dlg.mMasterEqOn;
  dlg.mMasterEqOn = true;
  peakEq& eq2 = peq.band[2];
  eq2.freq = 400.0;
  eq2.gain = -6.0;
  eqSetBandOn(eq2, true);
  dlg.sendPeqParam(&peq, 48000, &volume);
  dlg.setEqParamOfWidgetEq();
  dlg.setEqParamOfDialogEq();
  dlg.show();
  dlg.refresh();
  ASSERT_TRUE(viewtest::waitExposed(&dlg));
  auto* g = dlg.findChild<widgetEq*>("widgetEQ");
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->devicePixelRatioF(), 2.0);
  EXPECT_EQ(g->size(), QSize(671, 261));
  EXPECT_EQ(g->deviceSize(), QSize(1342, 522));
  EXPECT_DOUBLE_EQ(g->hitRangeGain, eqHitRangeGain(671, 261, kEqGridMaxLog));
  EXPECT_DOUBLE_EQ(g->pointOffsetY, 37 * 18.0 / 261);  // the 37-pixel image, logical

  // The frame is drawn at the device size with EQ2's dip where the graph
  // units put it: its area (yellow) just above the point, black beside it.
  const QImage img = g->grabFramebuffer();
  ASSERT_EQ(img.size(), QSize(1342, 522));
  const QPointF area = logicalPixel(g, std::log10(430.0), -2.0) * 2.0;  // off the 400 Hz line
  const QColor c = img.pixelColor(area.toPoint());
  EXPECT_GT(c.red(), 60);
  EXPECT_GT(c.green(), 50);
  EXPECT_LT(c.blue(), 20);
  EXPECT_EQ(img.pixelColor((logicalPixel(g, std::log10(430.0), 10.0) * 2.0).toPoint()),
            QColor(0, 0, 0));

  // A press on the point as seen grabs EQ2, a drag puts it under the mouse.
  press(g, logicalPixel(g, std::log10(400.0), -6.0));
  ASSERT_EQ(g->selPoint, 2);
  moveTo(g, logicalPixel(g, 3.0, 9.0));
  release(g, logicalPixel(g, 3.0, 9.0));
  EXPECT_NEAR(std::log10(eq2.freq), 3.0, 3.4 / 671);
  EXPECT_NEAR(eq2.gain, 9.0, 42.5 / 261);

  // The Q bar: its right end is Q 16, its middle the logarithmic middle.
  auto* bar = dlg.findChild<WidgetQbar*>("widget_Q2");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->size(), QSize(100, 14));
  press(bar, QPointF(100, 7));
  EXPECT_DOUBLE_EQ(eq2.q, 16.0);
  press(bar, QPointF(50, 7));
  EXPECT_DOUBLE_EQ(
      eq2.q, std::trunc((std::pow(10.0, (kQbarLogMin + kQbarLogMax) / 2) + 0.05) * 10.0) / 10.0);

  gui::settle();
  windowPicture(&dlg).save(gui::env().screenshots + "/eq_dialog_scaled.png");
}

// A point's picture covers its 37 logical pixels (74 device pixels), so it
// sits around the point as the placement offsets assume.
TEST(EqScaled, PointPicturesKeepTheirLogicalSize) {
  widgetEq g;
  g.resize(671, 261);
  g.show();
  ASSERT_TRUE(viewtest::waitExposed(&g));
  ASSERT_EQ(g.devicePixelRatioF(), 2.0);
  for (int b = 0; b < 4; ++b) g.eqPoint[b] = {350.0, b == 1 ? 14.5 : -15.0, std::log10(350.0)};
  g.eqPoint[0] = {3500.0, -15.0, std::log10(3500.0)};
  g.redrawEqCurve(0);
  const QImage frame = g.grabFramebuffer();
  auto coloured = [](const QColor& c) {
    return std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 60;
  };
  // Rows of EQ2's unlit picture that hold a coloured pixel, and the same in
  // the frame around the point.
  const QImage pic(":/resources/parts/point_eq_2-off.png");
  ASSERT_FALSE(pic.isNull());
  int picRows = 0;
  for (int y = 0; y < pic.height(); ++y) {
    bool any = false;
    for (int x = 0; x < pic.width() && !any; ++x)
      any = coloured(pic.pixelColor(x, y)) && pic.pixelColor(x, y).alpha() > 128;
    picRows += any;
  }
  const QPointF at = logicalPixel(&g, std::log10(350.0), 14.5) * 2.0;
  int frameRows = 0;
  for (int y = std::max(0, int(at.y()) - 90); y < std::min(frame.height(), int(at.y()) + 90); ++y) {
    bool any = false;
    for (int x = int(at.x()) - 90; x < int(at.x()) + 90 && !any; ++x)
      any = coloured(frame.pixelColor(x, y));
    frameRows += any;
  }
  ASSERT_GT(picRows, 20);
  EXPECT_NEAR(frameRows, 2 * picRows, 4);
}
