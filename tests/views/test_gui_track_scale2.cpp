// The waveform view at a device pixel ratio of 2 (QT_SCALE_FACTOR=2): cached
// pictures of the logical size times two, the @2x pictures, the same layout
// in twice the pixels, cursor-only repaints that touch only the cursor's
// columns, and mouse positions mapped from logical pixels.
#include <gtest/gtest.h>

#include <QTest>

#include <cstdlib>
#include <vector>

#include "tests/support/gui/guiHarness.h"
#include "tests/support/trackViewTest.h"

namespace {

// Before the harness builds the application.
const bool kScaled = [] {
  setenv("QT_SCALE_FACTOR", "2", 1);
  return true;
}();

constexpr QRgb kField = 0xff060f2e;
constexpr QRgb kCursor = 0xffffc84a;

class TrackScale2 : public tb::TrackViewFixture {
 protected:
  std::vector<double2> maxT, minT;
  double2* maxP[1] = {};
  double2* minP[1] = {};
  long long ready[1] = {2816};
  unsigned long long lengths[1] = {96000};
  void SetUp() override {
    ASSERT_TRUE(kScaled);
    tb::TrackViewFixture::SetUp();
    maxT.assign(2816, double2{0.6, 0.3});
    minT.assign(2816, double2{-0.6, -0.3});
    maxP[0] = maxT.data();
    minP[0] = minT.data();
  }
  void show() { view->setWaveForm(2816, maxP, minP, 0, ready, 2816, 0, 2816, 1, lengths); }
  int cursorColumn(const QImage& img, double y) {
    for (int x = 0; x < img.width(); ++x)
      if (img.pixel(x, int(row(y))) == kCursor) return x;
    return -1;
  }
};

TEST_F(TrackScale2, CachesPicturesAndLayoutAreInDevicePixels) {
  ASSERT_DOUBLE_EQ(ratio(), 2.0);
  EXPECT_EQ(view->mPixelRatio, 2.0f);
  view->mShowDropHint = true;
  show();
  view->arrangeInPoint(0.25);
  view->arrangeOutPoint(0.75);
  view->lineCurrentPosition(0.5);
  EXPECT_EQ(view->cacheWidth(), 2 * kW);
  EXPECT_EQ(view->cacheHeight(), 2 * kH);
  const QImage img = frame();
  img.save(gui::env().screenshots + "/track_view_scale2.png");
  ASSERT_EQ(img.size(), QSize(2 * kW, 2 * kH));
  // Margins stay ten logical pixels.
  EXPECT_NEAR(col(0.0), 2 * 10 * kW / (kW + 20.0), 1e-9);
  // Stereo lanes: fill at the left lane's centre, field beyond its maxima.
  EXPECT_NE(at(img, 0.6, 0.75), kField);
  EXPECT_EQ(at(img, 0.6, 0.75 + 0.6 / 4 + 0.02), kField);
  EXPECT_NE(at(img, 0.6, 0.25 - 0.3 / 4 + 0.01), kField);
  EXPECT_EQ(at(img, 0.6, 0.25 - 0.3 / 4 - 0.02), kField);
  // The cursor's line (the @2x picture, 30 pixels wide) at 0.5.
  EXPECT_NEAR(cursorColumn(img, 0.4), col(0.5), 2.5);
  // Handles in their @2x size: 40 device pixels around (x, 0.5).
  int handle = 0;
  for (int dx = -19; dx <= 19; ++dx)
    for (int dy = -19; dy <= 19; ++dy)
      if (img.pixel(int(col(0.25)) + dx, int(row(0.5)) + dy) != kField) ++handle;
  EXPECT_GT(handle, 400);
  // The drop hint at the same place as at ratio 1, (0.2, 0.3) in graph
  // units, 24 logical pixels tall: light text starts right of x 0.2 and
  // none lies in the band left of it.
  auto light = [&](double x0, double x1) {
    int n = 0;
    for (int x = int(col(x0)); x < int(col(x1)); ++x)
      for (int y = int(row(0.3)) - 48; y < int(row(0.3)) + 8; ++y)
        n += qGray(img.pixel(x, y)) > 200;
    return n;
  };
  EXPECT_GT(light(0.2, 0.5), 400);
  EXPECT_EQ(light(0.02, 0.19), 0);
}

TEST_F(TrackScale2, ACursorOnlyRepaintTouchesOnlyTheCursorsColumns) {
  view->mShowDropHint = false;
  view->lineCurrentPosition(0.3);
  show();
  const QImage full = frame();
  view->lineCurrentPosition(0.8);
  ASSERT_EQ(view->lastPaintMode(), kTrackRedrawCursor);
  const QImage moved = frame();
  EXPECT_NEAR(cursorColumn(moved, 0.4), col(0.8), 2.5);
  const std::vector<int> cols = tb::differingColumns(full, moved);
  ASSERT_FALSE(cols.empty());
  for (int c : cols)
    EXPECT_TRUE(std::fabs(c - col(0.3)) <= 17 || std::fabs(c - col(0.8)) <= 17) << "column " << c;
}

TEST_F(TrackScale2, MousePositionsAreLogicalPixels) {
  view->mShowDropHint = false;
  show();
  view->arrangeInPoint(0.25);
  view->arrangeOutPoint(0.75);
  QTest::mousePress(view, Qt::LeftButton, {}, mouseAt(0.75, 0.5 + view->mMarginY));
  EXPECT_EQ(view->mMoveMode, kTrackMoveOut);
  QTest::mouseRelease(view, Qt::LeftButton, {}, mouseAt(0.75, 0.5 + view->mMarginY));
  QTest::mousePress(view, Qt::LeftButton, {}, mouseAt(0.4, 0.9));
  EXPECT_EQ(view->mMoveMode, kTrackMoveCursor);
  EXPECT_NEAR(view->mCursorPos, 0.4, 3e-3);
  QTest::mouseRelease(view, Qt::LeftButton, {}, mouseAt(0.4, 0.9));
}

}  // namespace
