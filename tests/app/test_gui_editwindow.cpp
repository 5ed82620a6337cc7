// The edit window (a top-level window holding a second waveform view) and
// the mark widget (a GL widget filled with one colour), read back on screen.
#include <gtest/gtest.h>

#include <QGridLayout>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/editWindow.h"
#include "app/widgetMark.h"
#include "tests/support/gui/guiHarness.h"
#include "views/trackGraphic.h"

namespace {

TEST(EditWindow, HoldsItsViewInAGridAndShowsIt) {
  editWindow w;
  EXPECT_EQ(w.objectName(), "editWindow");
  EXPECT_EQ(w.windowTitle(), "Form");
  EXPECT_EQ(w.size(), QSize(642, 430));
  EXPECT_TRUE(w.isWindow());
  ASSERT_NE(w.wave, nullptr);
  EXPECT_EQ(w.wave, w.findChild<trackGraphic*>("widgetWave"));
  auto* grid = w.findChild<QGridLayout*>("gridLayout");
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(w.layout(), grid);
  ASSERT_EQ(grid->count(), 1);
  int r = -1, c = -1, rs = 0, cs = 0;
  grid->getItemPosition(0, &r, &c, &rs, &cs);
  EXPECT_EQ(grid->itemAt(0)->widget(), w.wave);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(rs, 1);
  EXPECT_EQ(cs, 1);
  EXPECT_EQ(w.wave->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
  EXPECT_EQ(w.wave->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
  EXPECT_EQ(w.wave->sizePolicy().horizontalStretch(), 0);

  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  // The view fills the window inside the layout's margins and draws.
  EXPECT_GT(w.wave->width(), 600);
  EXPECT_GT(w.wave->height(), 380);
  w.wave->mShowDropHint = false;
  w.wave->trackReloaded();
  const QImage img = w.wave->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(img.pixel(img.width() / 2, img.height() / 3), 0xff060f2eu);
}

// The main window feeds the edit window's view the same calls as its own:
// an overview, IN and OUT, marks and the cursor, drawn at the window's size.
TEST(EditWindow, ItsViewDrawsWhatTheMainWindowFeedsIt) {
  editWindow w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  trackGraphic* v = w.wave;
  const int W = v->width(), H = v->height();

  // A stereo overview of the view's width times 4 points: a swelling tone.
  const long long points = 704 * 4;
  std::vector<double2> maxT(static_cast<size_t>(points)), minT(static_cast<size_t>(points));
  for (long long k = 0; k < points; ++k) {
    const double e = 0.1 + 0.85 * std::pow(std::sin(3.14159 * double(k) / points), 2) *
                               (0.8 + 0.2 * std::sin(k * 0.05));
    maxT[size_t(k)] = {e, 0.8 * e};
    minT[size_t(k)] = {-0.95 * e, -0.75 * e};
  }
  double2* maxP[1] = {maxT.data()};
  double2* minP[1] = {minT.data()};
  long long ready[1] = {points};
  unsigned long long lengths[1] = {48000ull * 30};
  tAudioFileRawMark marks[3] = {};
  std::memcpy(marks[0].name, "OVER", 4);
  marks[0].position = 48000ull * 9;
  std::memcpy(marks[1].name, "UNLK", 4);
  marks[1].position = 48000ull * 15;
  std::memcpy(marks[2].name, "MARK", 4);
  marks[2].position = 48000ull * 22;

  v->mShowDropHint = false;
  v->mLevelZoom = 1.0;
  v->trackReloaded();
  v->mMarks = marks;
  v->mMarkCount = 3;
  v->mMarkTotal = (long long)lengths[0];
  v->setWaveForm(int(points), maxP, minP, 0, ready, points, 0, points, 1, lengths);
  v->arrangeInPoint(0.12);
  v->arrangeOutPoint(0.86);
  v->lineCurrentPosition(0.4);
  const QImage img = v->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
  gui::screenshot(&w, "edit_window");
  ASSERT_EQ(img.size(), QSize(W, H));

  auto col = [&](double x) { return int((x - v->mLeft) / (v->mRight - v->mLeft) * W); };
  auto row = [&](double y) { return int((v->mTop - y) / (v->mTop - v->mBottom) * H); };
  // Fill around the left lane's centre in the middle of the file, the
  // field near the lane's top at the quiet start.
  const QRgb centre = img.pixel(col(0.5), row(0.75) - 2);
  EXPECT_GT(qBlue(centre), 200);
  EXPECT_GT(qGreen(centre), 100);
  EXPECT_EQ(img.pixel(col(0.02), row(0.98)), 0xff060f2eu);
  // IN and OUT lines, white, through the upper lane.
  EXPECT_EQ(img.pixel(col(0.12), row(0.97)), 0xffffffffu);
  EXPECT_EQ(img.pixel(col(0.86), row(0.97)), 0xffffffffu);
  // The three mark triangles above the lanes: red, orange, white.
  const int markRow = row(1.04);
  EXPECT_EQ(img.pixel(col(9.0 / 30), markRow), qRgb(255, 0, 0));
  EXPECT_EQ(img.pixel(col(15.0 / 30), markRow), qRgb(243, 98, 1));
  EXPECT_EQ(img.pixel(col(22.0 / 30), markRow), qRgb(255, 255, 255));
  // The cursor runs from the bottom edge to the top of the lanes in this
  // taller view too, with its head above them.
  int cursorCol = -1;
  for (int x = col(0.4) - 3; x <= col(0.4) + 3 && cursorCol < 0; ++x)
    if (img.pixel(x, H / 2) == 0xffffc84au) cursorCol = x;
  ASSERT_GE(cursorCol, 0);
  for (double y : {0.02, 0.3, 0.6, 0.95})
    EXPECT_EQ(img.pixel(cursorCol, row(y)), 0xffffc84au) << "y " << y;
  auto widthAt = [&](int y) {
    int n = 0;
    for (int x = cursorCol - 8; x <= cursorCol + 8; ++x) n += img.pixel(x, y) == 0xffffc84au;
    return n;
  };
  int head = 0;
  for (int y = 2; y < 10; ++y) head = std::max(head, widthAt(y));
  EXPECT_GE(head, 9);  // the head, 4 pixels below the top as in the main view
  EXPECT_LE(widthAt(H / 2), 2);
  EXPECT_EQ(widthAt(1), 0);
}

TEST(WidgetMark, FillsItselfWithItsColour) {
  QWidget top;
  top.resize(60, 40);
  auto* m = new WidgetMark(&top);
  m->setGeometry(0, 0, 60, 40);
  top.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
  auto centre = [&] {
    const QImage img = m->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    return std::pair<QRgb, QRgb>{img.pixel(30, 20), img.pixel(0, 39)};
  };
  // Before any colour: the clear grey everywhere.
  EXPECT_EQ(centre().first, qRgb(204, 204, 204));
  struct Row {
    double r, g, b;
    QRgb want;
  } rows[] = {
      {1, 0, 0, qRgb(255, 0, 0)}, {0.2, 0.4, 0.6, qRgb(51, 102, 153)}, {0, 0, 0, qRgb(0, 0, 0)}};
  for (const auto& row : rows) {
    m->setColor(row.r, row.g, row.b);
    EXPECT_EQ(m->red, row.r);
    EXPECT_EQ(m->blue, row.b);
    const auto px = centre();
    EXPECT_EQ(px.first, row.want);
    EXPECT_EQ(px.second, row.want);  // corner to corner
  }
}

}  // namespace
