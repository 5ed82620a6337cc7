// ctest-labels: no_tsan
// (ThreadSanitizer: Qt's X11 and D-Bus threads lock with futexes it cannot see.)
// The GL views on a screen with a device pixel ratio of 2: frames are drawn
// at the logical size times the ratio, and the graph units stay logical.
#include <gtest/gtest.h>

#include <QApplication>

#include "tests/support/viewTestUtil.h"
#include "views/chStripMeter.h"
#include "views/meterGraphic.h"

namespace {
// Before the harness builds the application.
const bool kScaled = qputenv("QT_SCALE_FACTOR", "2");

bool isColour(const QColor& c, int r, int g, int b) {
  return std::abs(c.red() - r) <= 3 && std::abs(c.green() - g) <= 3 && std::abs(c.blue() - b) <= 3;
}
bool isDark(const QColor& c) { return c.red() < 10 && c.green() < 10 && c.blue() < 10; }
}  // namespace

TEST(glViewsScaled, MainBarDrawsAtTwiceTheLogicalSize) {
  ASSERT_TRUE(kScaled);
  QWidget window;
  window.resize(500, 40);
  meterGraphic* meter = new meterGraphic(&window);
  meter->setGeometry(4, 4, 492, 30);
  drawingMeterWidget* bar = new drawingMeterWidget(meter);
  bar->setGeometry(21, 1, 423, 6);
  meter->mMeterBar[0] = bar;
  meter->setDrawingParameter(0);
  meter->setMeterUpdateTiming(45);
  window.show();
  ASSERT_TRUE(viewtest::waitExposed(&window));
  ASSERT_EQ(bar->devicePixelRatioF(), 2.0);
  EXPECT_EQ(bar->deviceSize(), QSize(846, 12));
  meter->setMeterData({2147483648.0 * 0.1, 0}, 0, 45);  // -20 dB: green to 0.316 of the width
  EXPECT_EQ(bar->mWidth, 423);                          // positions stay in logical pixels
  EXPECT_DOUBLE_EQ(bar->mPosition[8], 423 * 0.316);
  const QImage img = bar->grabFramebuffer();
  ASSERT_EQ(img.size(), QSize(846, 12));
  const int end = int(2 * 423 * 0.316);  // 267 device pixels
  EXPECT_TRUE(isColour(img.pixelColor(end - 3, 6), 0, 210, 30));
  EXPECT_TRUE(isDark(img.pixelColor(end + 3, 6)));
  EXPECT_TRUE(isDark(img.pixelColor(700, 6)));
}

TEST(glViewsScaled, StripMeterFillsItsWholeFrame) {
  QWidget window;
  window.resize(30, 160);
  chStripMeter* m = new chStripMeter(&window);
  m->setGeometry(10, 4, 10, 151);
  m->setMeterUpdateTiming(45);
  window.show();
  ASSERT_TRUE(viewtest::waitExposed(&window));
  m->setMeterData({4294967296.0, 4294967296.0}, 0, 45);
  const QImage img = m->grabFramebuffer();
  ASSERT_EQ(img.size(), QSize(20, 302));
  EXPECT_TRUE(isColour(img.pixelColor(18, 300), 0, 210, 30));  // bottom row of the right half
  EXPECT_TRUE(isColour(img.pixelColor(1, 1), 252, 42, 42));    // lamp at the top of the left half
}
