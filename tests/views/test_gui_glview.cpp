// ctest-labels: no_tsan
// (ThreadSanitizer: Qt's X11 and D-Bus threads lock with futexes it cannot see.)
// The GL view base: scene mapping, and pixel read-backs proving that the player
// draws quads, lines, polygons, pictures and texts where the scene puts them,
// restores a saved frame and uses the logical size for its viewport.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSurfaceFormat>
#include <functional>

#include <QApplication>

#include "tests/support/viewTestUtil.h"
#include "views/glViewBase.h"

namespace {

class sceneView : public glViewBase {
 public:
  std::function<void(glScene&)> build;
  std::function<void(sceneView&)> paint;  // replaces the default paint when set
  void buildScene(glScene& s) override {
    if (build) build(s);
  }
  void paintView() override {
    if (paint)
      paint(*this);
    else
      glViewBase::paintView();
  }
  using glViewBase::hasSavedFrame;
  using glViewBase::play;
  using glViewBase::restoreFrame;
  using glViewBase::saveFrame;
};

QColor px(const QImage& img, int x, int y) { return img.pixelColor(x, y); }

bool near(const QColor& c, int r, int g, int b, int tol = 2) {
  return std::abs(c.red() - r) <= tol && std::abs(c.green() - g) <= tol &&
         std::abs(c.blue() - b) <= tol;
}

const glColour kRed = glColour::rgb255(252, 42, 42);
const glColour kGreen = glColour::rgb255(0, 210, 30);
const glColour kGrey = glColour::rgb255(40, 40, 40);

}  // namespace

TEST(glScene, MapsGraphUnitsToLogicalPixelsAndBack) {
  glScene s(-1.0, 3.0, 10.0, 20.0);
  const QSizeF size(200, 50);
  EXPECT_EQ(s.toPixel(-1.0, 20.0, size), QPointF(0, 0));
  EXPECT_EQ(s.toPixel(3.0, 10.0, size), QPointF(200, 50));
  EXPECT_EQ(s.toPixel(1.0, 15.0, size), QPointF(100, 25));
  const QPointF g = s.toGraph(QPointF(50, 10), size);
  EXPECT_DOUBLE_EQ(g.x(), 0.0);
  EXPECT_DOUBLE_EQ(g.y(), 18.0);
}

TEST(glScene, KeepsItemsInOrderWithTheirExtents) {
  glScene s;
  s.quad(0.5, 0.2, 0.1, 0.9, kRed);
  s.line(0, 0, 1, 1, kGreen, 2.0f);
  s.polygon({{0, 0, kRed}, {1, 0, kGreen}, {0.5, 1, kGrey}});
  s.imageScaled(QImage(4, 4, QImage::Format_ARGB32), 0.8, 0.6, 0.2, 0.1);
  ASSERT_EQ(s.items().size(), 4u);
  const glItem& q = s.items()[0];
  EXPECT_EQ(q.kind, glItemKind::Quad);
  EXPECT_DOUBLE_EQ(q.minX(), 0.1);
  EXPECT_DOUBLE_EQ(q.maxY(), 0.9);
  EXPECT_EQ(s.items()[1].lineWidth, 2.0f);
  EXPECT_EQ(s.items()[2].points[2].colour, kGrey);
  const glItem& im = s.items()[3];
  EXPECT_DOUBLE_EQ(im.points[0].x, 0.2);
  EXPECT_DOUBLE_EQ(im.points[0].y, 0.1);
  EXPECT_DOUBLE_EQ(im.size.width(), 0.6);
  EXPECT_DOUBLE_EQ(im.size.height(), 0.5);
  EXPECT_EQ(s.itemsOfKind(glItemKind::Line).size(), 1u);
}

TEST(glViewBase, FormatIsCompatibilityProfileWithoutVerticalSync) {
  const QSurfaceFormat f = glViewBase::viewFormat();
  EXPECT_EQ(f.swapInterval(), 0);
  EXPECT_EQ(f.profile(), QSurfaceFormat::CompatibilityProfile);
  sceneView v;
  EXPECT_EQ(v.format().swapInterval(), 0);
  // The harness installs it before the application, as the start-up does,
  // so every context of the process (shared ones included) has it.
  EXPECT_EQ(QSurfaceFormat::defaultFormat().swapInterval(), 0);
  EXPECT_EQ(QSurfaceFormat::defaultFormat().profile(), QSurfaceFormat::CompatibilityProfile);
}

class glPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    view.resize(100, 50);
    view.show();
    ASSERT_TRUE(viewtest::waitExposed(&view));
  }
  sceneView view;
};

TEST_F(glPlayer, DrawsQuadsLinesAndPolygonsInGraphUnits) {
  view.build = [](glScene& s) {
    s.setRange(0, 10, 0, 5);  // 10 px per unit both ways
    s.setClearColour(kGrey);
    s.quad(1, 1, 4, 4, kRed);          // x 10..40, y (from top) 10..40
    s.line(7.05, 0, 7.05, 5, kGreen);  // vertical line at pixel column 70
    s.polygon(
        {{5, 0, kGreen}, {6, 0, kGreen}, {6, 1, kGreen}, {5, 1, kGreen}});  // bottom-right square
  };
  const QImage img = view.grabFramebuffer();
  ASSERT_EQ(img.size(), QSize(100, 50));
  EXPECT_TRUE(near(px(img, 25, 25), 252, 42, 42));
  EXPECT_TRUE(near(px(img, 5, 5), 40, 40, 40));
  EXPECT_TRUE(near(px(img, 45, 25), 40, 40, 40));
  EXPECT_TRUE(near(px(img, 70, 25), 0, 210, 30));
  EXPECT_TRUE(near(px(img, 68, 25), 40, 40, 40));
  EXPECT_TRUE(near(px(img, 55, 45), 0, 210, 30));  // y up: unit 0..1 is the bottom rows
  EXPECT_TRUE(near(px(img, 55, 35), 40, 40, 40));
}

TEST_F(glPlayer, SmoothPolygonBlendsItsVertexColours) {
  view.build = [](glScene& s) {
    s.setRange(0, 1, 0, 1);
    const glColour black{0, 0, 0, 1}, white{1, 1, 1, 1};
    s.polygon({{0, 0, black}, {1, 0, white}, {1, 1, white}, {0, 1, black}});
  };
  const QImage img = view.grabFramebuffer();
  EXPECT_LT(px(img, 5, 25).red(), 30);
  EXPECT_GT(px(img, 95, 25).red(), 225);
  EXPECT_NEAR(px(img, 50, 25).red(), 128, 12);
}

TEST_F(glPlayer, PicturesAtRasterPositionsAndScaled) {
  QImage pic(6, 4, QImage::Format_ARGB32);
  pic.fill(QColor(10, 20, 250));
  view.build = [pic](glScene& s) {
    s.setRange(-1, 1, -1, 1);
    s.setClearColour({0, 0, 0, 1});
    s.image(pic, 0.0, 0.0);    // lower-left corner at pixel (50, 25 from the bottom)
    s.image(pic, -1.1, -1.0);  // starts left of the view: its visible part still drawn
    s.imageScaled(pic, 0.5, 0.5, 1.0, 1.0);  // top-right quarter's quarter: x 75..100, y 0..12.5
  };
  const QImage img = view.grabFramebuffer();
  EXPECT_TRUE(near(px(img, 50, 24), 10, 20, 250));
  EXPECT_TRUE(near(px(img, 55, 21), 10, 20, 250));
  EXPECT_TRUE(near(px(img, 56, 24), 0, 0, 0));
  EXPECT_TRUE(near(px(img, 50, 25), 0, 0, 0));
  EXPECT_TRUE(
      near(px(img, 0, 49), 10, 20, 250));  // 6-px picture starting 5 px left: column 0 covered
  EXPECT_TRUE(near(px(img, 1, 49), 0, 0, 0));
  EXPECT_TRUE(near(px(img, 90, 6), 10, 20, 250));
  EXPECT_TRUE(near(px(img, 70, 6), 0, 0, 0));
}

TEST_F(glPlayer, TextThroughThePainterThenGLAgain) {
  view.build = [](glScene& s) {
    s.setRange(0, 100, 0, 50);
    s.setClearColour({0, 0, 0, 1});
    QFont f;
    f.setPixelSize(14);
    s.text("WWW", 50, 25, {1, 1, 1, 1}, f, Qt::AlignHCenter | Qt::AlignVCenter);
    s.quad(0, 0, 10, 10, kRed);  // after the text: GL again, in the same units
  };
  const QImage img = view.grabFramebuffer();
  int lit = 0, left = 0;
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) {
      if (px(img, x, y).red() > 128 && px(img, x, y).green() > 128) {
        ++lit;
        if (x < 30) ++left;
      }
    }
  EXPECT_GT(lit, 20);
  EXPECT_EQ(left, 0);  // centred on x = 50
  EXPECT_TRUE(near(px(img, 5, 45), 252, 42, 42));
}

TEST_F(glPlayer, RestoredFrameCarriesAnOverlayWithoutRebuilding) {
  int fullBuilds = 0;
  double cursor = 2;
  view.paint = [&](sceneView& v) {
    glScene overlay(0, 10, 0, 5);
    overlay.setClears(false);
    overlay.line(cursor + 0.05, 0, cursor + 0.05, 5, kGreen);
    if (!v.restoreFrame()) {
      glScene full(0, 10, 0, 5);
      full.setClearColour(kGrey);
      full.quad(0, 0, 5, 5, kRed);
      v.play(full);
      v.saveFrame();
      ++fullBuilds;
    }
    v.play(overlay);
  };
  QImage a = view.grabFramebuffer();
  cursor = 8;
  QImage b = view.grabFramebuffer();
  EXPECT_EQ(fullBuilds, 1);
  EXPECT_TRUE(near(px(a, 20, 25), 0, 210, 30));
  EXPECT_TRUE(near(px(b, 20, 25), 252, 42, 42));  // old cursor gone: the saved frame had none
  EXPECT_TRUE(near(px(b, 80, 25), 0, 210, 30));
  EXPECT_TRUE(near(px(b, 60, 25), 40, 40, 40));
  view.resize(120, 50);  // a new size invalidates the saved frame
  QImage c = view.grabFramebuffer();
  EXPECT_EQ(fullBuilds, 2);
  EXPECT_EQ(c.size(), QSize(120, 50));
}

TEST_F(glPlayer, ViewportFollowsTheLogicalSize) {
  view.build = [](glScene& s) {
    s.setRange(0, 1, 0, 1);
    s.setClearColour({0, 0, 0, 1});
    s.quad(0.5, 0, 1, 1, kRed);
  };
  view.resize(60, 30);
  const QImage img = view.grabFramebuffer();
  ASSERT_EQ(img.size(), QSize(60, 30));
  EXPECT_EQ(view.deviceSize(), QSize(60, 30));
  EXPECT_TRUE(near(px(img, 31, 15), 252, 42, 42));
  EXPECT_TRUE(near(px(img, 28, 15), 0, 0, 0));
  EXPECT_TRUE(near(px(img, 59, 29), 252, 42, 42));
}

TEST_F(glPlayer, RepaintNowDrawsAtOnceAndTheFrameSurvivesComposition) {
  glColour colour = kRed;
  view.build = [&](glScene& s) { s.setClearColour(colour); };
  view.grabFramebuffer();
  const long long before = view.framesPainted();
  colour = kGreen;
  view.repaintNow();  // no event loop
  EXPECT_EQ(view.framesPainted(), before + 1);
  colour = kGrey;
  // The next paint (here the grab, normally the composition) shows the frame
  // repaintNow drew instead of drawing again.
  EXPECT_TRUE(near(px(view.grabFramebuffer(), 10, 10), 0, 210, 30));
  EXPECT_EQ(view.framesPainted(), before + 1);
  QApplication::processEvents();
  EXPECT_TRUE(near(px(view.grabFramebuffer(), 10, 10), 40, 40, 40));
  // Several in a row (one tick after another, no event loop): each draws.
  const long long n = view.framesPainted();
  for (glColour c : {kRed, kGreen, kRed}) {
    colour = c;
    view.repaintNow();
  }
  EXPECT_EQ(view.framesPainted(), n + 3);
  EXPECT_TRUE(near(px(view.grabFramebuffer(), 10, 10), 252, 42, 42));
}
