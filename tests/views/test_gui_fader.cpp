// ctest-labels: no_tsan
// (ThreadSanitizer: Qt's X11 and D-Bus threads lock with futexes it cannot see.)
// Faders: the monitor and strip volume tables (exact positions), presses and
// drags on the bases and the caps, positioning by level, and the monitor cap
// for stored volumes.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <climits>
#include <vector>

#include <QApplication>

#include "tests/support/viewTestUtil.h"
#include "views/widgetFaderBase.h"

namespace {

// Delivers one left-button event synchronously, so the widget has reacted when the call returns.
// It keeps Qt's convention for button and buttons: a move names no button but reports the left one
// held, and a release names the left one with none held. The screen position is separate because
// the caps measure their drags by it.
void mouse(QWidget* w, QEvent::Type type, QPointF local, QPointF screen = QPointF()) {
  const Qt::MouseButton b = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  const Qt::MouseButtons bs = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(type, local, local, screen, b, bs, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}
void press(QWidget* w, QPointF p, QPointF screen = QPointF()) {
  mouse(w, QEvent::MouseButtonPress, p, screen);
}
void drag(QWidget* w, QPointF p, QPointF screen = QPointF()) {
  mouse(w, QEvent::MouseMove, p, screen);
}
void release(QWidget* w, QPointF p, QPointF screen = QPointF()) {
  mouse(w, QEvent::MouseButtonRelease, p, screen);
}

// The monitor fader as the main window's form has it, wired as the main
// window wires it.
struct monitorFader {
  // Owns the widgets below: base is its child and cap is the base's, so Qt deletes both with it.
  // The connections capture this, so the fixture must stay where it was built.
  QWidget window;
  WidgetFaderBase* base;
  faderTop* cap;
  std::vector<int> reported;
  monitorFader() {
    window.resize(300, 40);
    base = new WidgetFaderBase(&window);
    base->setGeometry(20, 10, 250, 18);
    cap = new faderTop(base);
    cap->setGeometry(30, 0, 18, 18);
    // Comes after setGeometry because the table is worked out from the base's width, here 250.
    base->makeVolTable();
    base->mCap = cap;
    // Sets how far the cap may be dragged: the tests expect a rightmost position of 250 - 16 =
    // 234.
    cap->mRange = base->width();
    QObject::connect(base, &WidgetFaderBase::faderMoved, [this](int p) { reported.push_back(p); });
    QObject::connect(cap, &faderTop::faderMoved, [this](int p) { reported.push_back(p); });
  }
};

struct stripFaders {
  QWidget window;
  WidgetMixvolBase* vol;
  faderTopVol* volCap;
  WidgetPanBase* pan;
  faderTopPan* panCap;
  std::vector<int> volReported, panReported;
  int released = 0;
  stripFaders() {
    window.resize(90, 450);
    vol = new WidgetMixvolBase(&window);
    vol->setGeometry(10, 250, 31, 141);
    volCap = new faderTopVol(vol);
    volCap->setGeometry(8, 88, 20, 20);
    pan = new WidgetPanBase(&window);
    pan->setGeometry(12, 189, 61, 20);
    panCap = new faderTopPan(pan);
    panCap->setGeometry(20, 0, 20, 20);
    vol->mCap = volCap;
    // The volume fader is vertical, so its range is the base's height, 141, which gives a lowest
    // cap position of 141 - 16 = 125. The pan fader is horizontal and takes its width, 61, which
    // gives 45.
    volCap->mRange = vol->height();
    vol->makeVolTable();
    pan->mCap = panCap;
    panCap->mRange = pan->width();
    QObject::connect(vol, &WidgetMixvolBase::faderMoved,
                     [this](int p) { volReported.push_back(p); });
    QObject::connect(volCap, &faderTopVol::faderMoved, [this](int p) { volReported.push_back(p); });
    QObject::connect(pan, &WidgetPanBase::panMoved, [this](int p) { panReported.push_back(p); });
    QObject::connect(panCap, &faderTopPan::faderMoved, [this](int p) { panReported.push_back(p); });
    QObject::connect(vol, &WidgetMixvolBase::mouseReleased, [this] { ++released; });
    QObject::connect(pan, &WidgetPanBase::mouseReleased, [this] { ++released; });
  }
};

}  // namespace

TEST(faderTables, MonitorTableForWidth250) {
  WidgetFaderBase b;
  b.resize(250, 18);
  b.makeVolTable();
  const int golden[49] = {240, 232, 224, 216, 209, 201, 193, 186, 178, 170, 163, 155, 147,
                          144, 140, 136, 132, 128, 124, 121, 117, 113, 109, 105, 101, 98,
                          94,  90,  86,  82,  78,  75,  71,  67,  63,  59,  55,  52,  48,
                          44,  40,  36,  32,  29,  25,  21,  17,  13,  9};
  for (int k = 0; k < 49; ++k) {
    EXPECT_EQ(b.mVolTable[k].position, golden[k]) << k;
    // Levels fall by 1 dB down to -36 at entry 36, then by 2 dB from -38 at entry 37 to -58 at
    // entry 47; entry 48 stands for -120.
    const int dB = k <= 36 ? -k : (k <= 47 ? -38 - 2 * (k - 37) : -120);
    EXPECT_EQ(b.mVolTable[k].dB, dB) << k;
  }
  // Entries past the last level are filler, with a position to the left of every real one.
  for (int k = 49; k < 64; ++k) {
    EXPECT_EQ(b.mVolTable[k].position, -1);
    EXPECT_EQ(b.mVolTable[k].dB, -120);
  }
}

TEST(faderTables, StripTableForHeight141) {
  WidgetMixvolBase b;
  b.resize(31, 141);
  b.makeVolTable();
  const int golden[74] = {0,  1,   3,   5,   6,   8,   10,  11,  13,  15,  16,  18,  20,  21, 23,
                          24, 26,  28,  29,  31,  33,  34,  36,  38,  40,  41,  43,  45,  46, 48,
                          50, 51,  53,  55,  56,  58,  60,  61,  63,  65,  66,  68,  70,  71, 73,
                          75, 76,  78,  79,  81,  83,  84,  86,  88,  89,  91,  93,  94,  96, 98,
                          99, 101, 103, 104, 106, 108, 109, 111, 113, 114, 116, 118, 119, 121};
  for (int k = 0; k < 74; ++k) EXPECT_EQ(b.mVolTable[k].position, golden[k]) << k;
  // The rows sit where the step changes: 0.5 dB from +6 to -12 at entry 36, 1 dB to -36 at entry
  // 60, 2 dB to -60 at entry 72, then -120.
  struct {
    int k;
    float dB;
  } levels[] = {{0, 6.0f},    {1, 5.5f},    {12, 0.0f},   {24, -6.0f},  {36, -12.0f}, {37, -13.0f},
                {48, -24.0f}, {60, -36.0f}, {61, -38.0f}, {72, -60.0f}, {73, -120.0f}};
  for (auto l : levels) EXPECT_EQ(b.mVolTable[l.k].dB, l.dB) << l.k;
  // Positions grow with the index here, so the filler is INT_MAX, past the lowest cap position,
  // where the monitor table has -1.
  for (int k = 74; k < 80; ++k) {
    EXPECT_EQ(b.mVolTable[k].position, INT_MAX);
    EXPECT_EQ(b.mVolTable[k].dB, -120.0f);
  }
}

TEST(faderMonitor, PressAndDragOnTheBase) {
  monitorFader f;
  f.window.show();
  ASSERT_TRUE(viewtest::waitExposed(&f.window));
  struct {
    double x;
    // The expected x is the pointer's x rounded, less 5, held to 0..234: 100.5 gives 101 - 5 = 96,
    // 100.49 gives 95, and 245 gives 240, cut to 234.
    int cap;
  } rows[] = {{3, 0}, {245, 234}, {100.5, 96}, {100.49, 95}, {-40, 0}, {400, 234}};
  for (auto r : rows) {
    f.reported.clear();
    press(f.base, QPointF(r.x, 9));
    EXPECT_EQ(f.cap->x(), r.cap) << r.x;
    EXPECT_EQ(f.cap->y(), 0);
    EXPECT_EQ(f.cap->size(), QSize(18, 18));
    ASSERT_EQ(f.reported.size(), 1u);
    EXPECT_EQ(f.reported[0], r.cap);
    release(f.base, QPointF(r.x, 9));
  }
  press(f.base, QPointF(50, 9));
  drag(f.base, QPointF(60, 30));  // a drag keeps following x, off the base too
  EXPECT_EQ(f.cap->x(), 55);
  release(f.base, QPointF(60, 30));
  drag(f.base, QPointF(120, 9));  // after release: no longer dragging
  EXPECT_EQ(f.cap->x(), 55);
  EXPECT_EQ(f.reported.back(), 55);
}

TEST(faderMonitor, CapForStoredVolumes) {
  monitorFader f;
  struct {
    double dB;
    // The first entry at or below the asked level is taken: -12.5 falls to -13 at 144, and -37 to
    // -38 at 52. 0 dB puts the cap at 240, so positioning is not held to the 234 where a drag
    // stops.
    int x;
  } rows[] = {{0, 240},  {-1, 232}, {-12.5, 144}, {-6, 193}, {-36, 55},
              {-37, 52}, {-58, 13}, {-99, 9},     {-120, 9}};
  for (auto r : rows) {
    f.base->setVolumePosition(r.dB);
    EXPECT_EQ(f.cap->x(), r.x) << r.dB;
  }
  f.base->setVolumePosition(-300);  // "off" as stored: no entry at or below, the cap stays
  EXPECT_EQ(f.cap->x(), 9);
  EXPECT_TRUE(f.reported.empty());  // positioning reports nothing
}

TEST(faderMonitor, CapDragStopsAtTheRange) {
  monitorFader f;
  f.window.show();
  ASSERT_TRUE(viewtest::waitExposed(&f.window));
  f.cap->move(220, 0);
  // Each position is the pressed one, 220, plus the travel on the screen: +30 gives 250, cut to
  // 234, and -300 gives -80, cut to 0. The local x moves by 15 in the first drag while the screen
  // x moves by 10.5, so a cap that followed local positions would miss 231.
  press(f.cap, QPointF(5, 5), QPointF(500, 300));
  EXPECT_TRUE(f.cap->mDragging);
  EXPECT_EQ(f.cap->mPressPos, 220);
  EXPECT_EQ(f.cap->mPressScreenPos, 500);
  drag(f.cap, QPointF(20, 5), QPointF(510.5, 340));  // halves round up: +11
  EXPECT_EQ(f.cap->x(), 231);
  drag(f.cap, QPointF(35, 5), QPointF(530, 300));
  EXPECT_EQ(f.cap->x(), 234);
  drag(f.cap, QPointF(35, 5), QPointF(200, 300));
  EXPECT_EQ(f.cap->x(), 0);
  EXPECT_EQ(f.reported, (std::vector<int>{231, 234, 0}));
  release(f.cap, QPointF(35, 5), QPointF(200, 300));
  EXPECT_FALSE(f.cap->mDragging);
}

TEST(faderMonitor, PressAndReleaseOnTheCapEmitsNothing) {
  monitorFader f;
  press(f.cap, QPointF(5, 5), QPointF(100, 100));
  const QPixmap onPic = f.cap->pixmap(Qt::ReturnByValue);
  release(f.cap, QPointF(5, 5), QPointF(100, 100));
  EXPECT_TRUE(f.reported.empty());
  EXPECT_EQ(f.cap->x(), 30);
  EXPECT_FALSE(f.cap->mDragging);
  // With the pictures in the resources the two differ; without, both are empty.
  EXPECT_EQ(QPixmap(kFaderCapOn).isNull(), onPic.isNull());
}

TEST(faderMonitor, PressBeforeTheCapIsSetIsHarmless) {
  WidgetFaderBase b;
  b.resize(250, 18);
  int reports = 0;
  // The counter watches the monitor base. For the strip and pan bases below, the check is that a
  // press and a positioning without a cap run through.
  QObject::connect(&b, &WidgetFaderBase::faderMoved, [&](int) { ++reports; });
  press(&b, QPointF(100, 9));
  drag(&b, QPointF(120, 9));
  release(&b, QPointF(120, 9));
  b.setVolumePosition(0);
  WidgetMixvolBase v;
  press(&v, QPointF(10, 50));
  v.setVolumePosition(0);
  WidgetPanBase p;
  press(&p, QPointF(10, 10));
  p.setPanPosition(0);
  EXPECT_EQ(reports, 0);
}

TEST(faderStrip, VolumePositionsAndDrag) {
  stripFaders f;
  f.window.show();
  ASSERT_TRUE(viewtest::waitExposed(&f.window));
  struct {
    double dB;
    // The x of 7 comes from the positioning, since the fixture put the cap at 8. A level above +6
    // takes the top entry, and -11.4 falls to -11.5 at 58.
    QPoint at;
  } rows[] = {{0, {7, 20}},     {6.2, {7, 0}},   {-12, {7, 60}},
              {-11.4, {7, 58}}, {-60, {7, 119}}, {-61, {7, 121}}};
  for (auto r : rows) {
    f.vol->setVolumePosition(r.dB);
    EXPECT_EQ(f.volCap->pos(), r.at) << r.dB;
  }
  f.vol->setVolumePosition(-130);
  EXPECT_EQ(f.volCap->pos(), QPoint(7, 121));
  EXPECT_TRUE(f.volReported.empty());

  // The cap's top is the pointer's y less 15: 40 gives 25, while 200 and -5 are cut to 125 and 0.
  // The pointer's x has no effect.
  press(f.vol, QPointF(3, 40));
  EXPECT_EQ(f.volCap->pos(), QPoint(7, 25));
  drag(f.vol, QPointF(3, 200));
  EXPECT_EQ(f.volCap->pos(), QPoint(7, 125));  // H - 16: maps to -120 dB
  drag(f.vol, QPointF(3, -5));
  EXPECT_EQ(f.volCap->pos(), QPoint(7, 0));
  release(f.vol, QPointF(3, -5));
  EXPECT_EQ(f.volReported, (std::vector<int>{25, 125, 0}));
  EXPECT_EQ(f.released, 1);
  EXPECT_EQ(f.volCap->size(), QSize(20, 20));

  f.volCap->move(7, 100);  // vertical cap drag by the pointer's screen y
  press(f.volCap, QPointF(5, 5), QPointF(50, 400));
  drag(f.volCap, QPointF(5, 5), QPointF(52, 440));
  EXPECT_EQ(f.volCap->pos(), QPoint(7, 125));
  // The travel counts from the press, not from the last position: 100 + (390 - 400) = 90, although
  // the cap was stopped at 125 in between.
  drag(f.volCap, QPointF(5, 5), QPointF(52, 390));
  EXPECT_EQ(f.volCap->pos(), QPoint(7, 90));
  release(f.volCap, QPointF(5, 5), QPointF(52, 390));
  EXPECT_EQ(f.released, 1);  // a cap's release is not the base's
}

TEST(faderStrip, PanPositionsAndDrag) {
  stripFaders f;
  f.window.show();
  ASSERT_TRUE(viewtest::waitExposed(&f.window));
  struct {
    int pan;
    // The values fit (pan + 100) * 45 / 200 rounded down: 50 gives 33.75, so 33, and -1, 0 and 1
    // share the centre at 22.
    int x;
  } rows[] = {{0, 22}, {100, 45}, {-100, 0}, {-1, 22}, {1, 22}, {50, 33}};
  for (auto r : rows) {
    f.pan->setPanPosition(r.pan);
    EXPECT_EQ(f.panCap->pos(), QPoint(r.x, 0)) << r.pan;
  }
  // The cap's x is the pointer's x less 16: 38 gives 22, and 70 gives 54, cut to 45.
  press(f.pan, QPointF(38, 10));
  EXPECT_EQ(f.panCap->x(), 22);
  drag(f.pan, QPointF(70, 10));
  EXPECT_EQ(f.panCap->x(), 45);
  drag(f.pan, QPointF(2, 10));
  EXPECT_EQ(f.panCap->x(), 0);
  release(f.pan, QPointF(2, 10));
  EXPECT_EQ(f.panReported, (std::vector<int>{22, 45, 0}));
  EXPECT_EQ(f.released, 1);
}
