// The waveform view on screen (Xvfb, Mesa): fill colours by row, marks,
// handles, cursor and drop hint read back from the frame; cursor-only and
// append repaints against full paints; mouse gestures and their signals;
// short, zero-length and appended tracks drawn without reading past the
// overview arrays.
#include <gtest/gtest.h>

#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/gui/guiHarness.h"
#include "tests/support/trackViewTest.h"

namespace {

using tb::colourDistance;
using tb::differingColumns;

constexpr QRgb kField = 0xff060f2e;  // (6, 15, 46): the lanes' background
constexpr QRgb kCursor = 0xffffc84a;

QRgb rampRgb(double t) {
  const double c[3] = {75, 186, 255}, p[3] = {7, 118, 255};
  auto ch = [&](int i) { return int(std::lround(c[i] - (c[i] - p[i]) * t)); };
  return qRgb(ch(0), ch(1), ch(2));
}

// One track's overview held by the test (the main window's role).
struct Tracks {
  std::vector<std::vector<double2>> maxT, minT;
  std::vector<double2*> maxP, minP;
  std::vector<long long> ready;
  std::vector<unsigned long long> lengths;
  Tracks(int n, long long points)
      : maxT(size_t(n), std::vector<double2>(size_t(points), double2{0, 0})),
        minT(size_t(n), std::vector<double2>(size_t(points), double2{0, 0})),
        ready(size_t(n), points),
        lengths(size_t(n), 48000) {
    for (int i = 0; i < n; ++i) {
      maxP.push_back(maxT[size_t(i)].data());
      minP.push_back(minT[size_t(i)].data());
    }
  }
  void fill(int track, long long from, long long to, double hi, double lo) {
    for (long long k = from; k < to; ++k) {
      maxT[size_t(track)][size_t(k)] = {hi, hi * 0.5};
      minT[size_t(track)][size_t(k)] = {lo, lo * 0.5};
    }
  }
  void show(trackGraphic* v, long long shown, long long first, long long from, long long count) {
    v->setWaveForm(int(shown), maxP.data(), minP.data(), first, ready.data(),
                   (long long)maxT[0].size(), from, count, int(maxP.size()), lengths.data());
  }
};

class TrackView : public tb::TrackViewFixture {};

TEST_F(TrackView, AnEmptyViewShowsTheFieldFrameCursorAndDropHint) {
  view->mShowDropHint = true;
  view->trackReloaded();
  const QImage img = frame();
  gui::screenshot(top.get(), "track_view_empty");
  ASSERT_EQ(img.size(), QSize(kW, kH));
  EXPECT_EQ(at(img, 0.6, 0.8), kField);
  EXPECT_EQ(at(img, 0.6, 0.1), kField);
  // The strip above the lanes stays black.
  EXPECT_EQ(at(img, 0.5, 1.0 + view->mMarginY + 5.0 / kH), 0xff000000u);
  // The cursor at 0: its line within a pixel of the left end of the lanes.
  int cursorAt = -1;
  for (int x = 0; x < 30 && cursorAt < 0; ++x)
    if (img.pixel(x, int(row(0.3))) == kCursor) cursorAt = x;
  EXPECT_NEAR(cursorAt, col(0.0), 1.5);
  // The hint: light text to the right of (0.2, 0.3), within 24 pixels above it.
  auto hintPixels = [&](const QImage& f) {
    int n = 0;
    for (int x = int(col(0.2)); x < int(col(0.2)) + 300; ++x)
      for (int y = int(row(0.3)) - 24; y < int(row(0.3)) + 4; ++y)
        if (qGray(f.pixel(x, y)) > 150) ++n;
    return n;
  };
  EXPECT_GT(hintPixels(img), 200);
  // And on the screen, after a paint of the widget's own.
  view->update();
  QImage screen;
  EXPECT_TRUE(gui::waitUntil(
      [&] {
        screen =
            top->screen()->grabWindow(top->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        return hintPixels(screen) > 200;
      },
      5000));
  screen.save(gui::env().screenshots + "/track_view_empty_screen.png");
  view->mShowDropHint = false;
  view->lineCurrentPosition(0.0);
  EXPECT_EQ(hintPixels(frame()), 0);
}

TEST_F(TrackView, FillShadesFromTheCentreToTheLimitRowByRow) {
  // One mono track: maxima 0.6 (drawn at 0.8), minima -1.0 (drawn at 0.0,
  // beyond the lower limit 0.1).
  view->mChannels[0] = 1;
  view->mShowDropHint = false;
  Tracks t(1, 2816);
  t.fill(0, 0, 2816, 0.6, -1.0);
  t.show(view, 2816, 0, 0, 2816);
  const QImage img = frame();
  gui::screenshot(top.get(), "track_view_fill_rows");
  const double x = 0.55;
  // Upper part: at height y the ramp colour of (y - 0.5) / 0.4.
  for (double y = 0.52; y < 0.79; y += 0.02) {
    const QRgb want = rampRgb((y - 0.5) / 0.4);
    EXPECT_LE(colourDistance(at(img, x, y), want), 4)
        << "y " << y << " got " << std::hex << at(img, x, y) << " want " << want;
  }
  EXPECT_EQ(at(img, x, 0.83), kField);  // above the maxima
  // Lower part: ramp down to the limit line at 0.1, then the peak colour.
  for (double y = 0.48; y > 0.12; y -= 0.04)
    EXPECT_LE(colourDistance(at(img, x, y), rampRgb((0.5 - y) / 0.4)), 4) << "y " << y;
  for (double y = 0.08; y > 0.01; y -= 0.02)
    EXPECT_LE(colourDistance(at(img, x, y), qRgb(7, 118, 255)), 2) << "y " << y;
}

TEST_F(TrackView, MarksHandlesOverlaysAndTheCursorWhereTheyBelong) {
  view->mShowDropHint = false;
  std::vector<tAudioFileRawMark> marks(3);
  std::strcpy(marks[0].name, "OVER001");
  std::strcpy(marks[1].name, "UNLK002");
  std::strcpy(marks[2].name, "Verse");
  marks[0].position = 10000;
  marks[1].position = 20000;
  marks[2].position = 30000;
  view->mMarks = marks.data();
  view->mMarkCount = 3;
  view->mMarkTotal = 40000;
  Tracks t(1, 2816);
  t.fill(0, 0, 2816, 0.3, -0.3);
  t.show(view, 2816, 0, 0, 2816);
  view->arrangeInPoint(0.125);
  view->arrangeOutPoint(0.875);
  view->lineCurrentPosition(0.6);
  const QImage img = frame();
  gui::screenshot(top.get(), "track_view_marks_handles_cursor");

  const QRgb want[3] = {qRgb(255, 0, 0), qRgb(243, 98, 1), qRgb(255, 255, 255)};
  for (int m = 0; m < 3; ++m) {
    const double x = 0.25 * (m + 1);
    EXPECT_EQ(at(img, x, 1.035), want[m]) << "mark " << m;
    EXPECT_EQ(at(img, x + 0.02, 1.035), kField) << "beside mark " << m;
  }
  // White IN and OUT lines.
  for (double x : {0.125, 0.875}) {
    int white = 0;
    for (int c = int(col(x)) - 1; c <= int(col(x)) + 1; ++c)
      white += img.pixel(c, int(row(0.8))) == 0xffffffffu;
    EXPECT_GE(white, 1) << x;
  }
  // Handles: 20 pixels square, lower-left corner at (x - margin, 0.5 - margin):
  // their centre is at (x, 0.5).
  for (double x : {0.125, 0.875}) {
    int handle = 0;
    for (int dx = -9; dx <= 9; ++dx)
      for (int dy = -9; dy <= 9; ++dy) {
        const QRgb p = img.pixel(int(col(x)) + dx, int(row(0.5)) + dy);
        if (colourDistance(p, kField) > 40 && p != 0xffffffffu) ++handle;
      }
    EXPECT_GT(handle, 60) << "handle at " << x;
    EXPECT_EQ(at(img, x + 0.03, 0.5 - 0.5 * view->mMarginY),
              at(img, 0.3, 0.5 - 0.5 * view->mMarginY));
  }
  // The cursor line at 0.6, inside the 15-pixel picture placed 7 pixels
  // left of it.
  const double left = col(std::floor(0.6 * kW + 0.5) / kW - 7.0 / kW + 0.0015);
  int cursorCols = 0;
  for (int x = int(left); x < int(left) + 15; ++x)
    if (img.pixel(x, int(row(0.2))) == kCursor) ++cursorCols;
  EXPECT_EQ(at(img, 0.55, 0.2), at(img, 0.65, 0.2));
  EXPECT_GE(cursorCols, 1);
}

// The cursor's soft edges over a white line (OUT, where a finished playback
// leaves the cursor), as the window composes the view (widget grab): every
// blend of the cursor's yellow and white keeps a full red channel. The frame
// must stay opaque: composed as premultiplied colour, an edge pixel whose
// alpha the blend had lowered overflows.
TEST_F(TrackView, TheCursorBlendsOverTheWhiteOutLineWithoutWrapping) {
  view->mShowDropHint = false;
  Tracks t(1, 2816);
  t.fill(0, 0, 2816, 0.3, -0.3);
  t.show(view, 2816, 0, 0, 2816);
  view->arrangeOutPoint(0.875);
  view->arrangeInPoint(0.125);
  int whiteCol = -1;
  QImage img = frame();
  for (int c = int(col(0.875)) - 1; c <= int(col(0.875)) + 1 && whiteCol < 0; ++c)
    if (img.pixel(c, int(row(0.8))) == 0xffffffffu) whiteCol = c;
  ASSERT_GE(whiteCol, 0);
  for (int dx = -8; dx <= 8; ++dx) {
    view->lineCurrentPosition(0.875 + dx / double(kW));
    img = gui::grab(top.get()).convertToFormat(QImage::Format_RGB32);
    for (double y = 0.05; y < 0.95; y += 0.05) {
      if (std::fabs(y - 0.5) < 0.1) continue;  // the OUT handle
      const QRgb p = img.pixel(whiteCol, int(row(y)));
      EXPECT_GE(qRed(p), 250) << "cursor step " << dx << " y " << y << " got " << std::hex << p;
    }
  }
}

TEST_F(TrackView, ACursorOnlyRepaintDiffersFromAFullPaintOnlyInTheCursorsColumns) {
  view->mShowDropHint = false;
  Tracks t(2, 2816);
  t.fill(0, 0, 2816, 0.7, -0.5);
  t.fill(1, 0, 1400, 0.2, -0.9);
  view->mChannels[1] = 1;
  view->lineCurrentPosition(0.2);
  t.show(view, 2816, 0, 0, 2816);
  ASSERT_EQ(view->lastPaintMode(), kTrackRedrawFull);
  const QImage full = frame();

  view->lineCurrentPosition(0.7);
  ASSERT_EQ(view->lastPaintMode(), kTrackRedrawCursor);
  const QImage moved = frame();
  gui::screenshot(top.get(), "track_view_two_tracks");
  const std::vector<int> cols = differingColumns(full, moved);
  ASSERT_FALSE(cols.empty());
  const double old = col(0.2), now = col(0.7);
  for (int c : cols)
    EXPECT_TRUE(std::fabs(c - old) <= 9 || std::fabs(c - now) <= 9) << "column " << c;

  // And moving it back gives the full paint's picture again.
  view->lineCurrentPosition(0.2);
  EXPECT_TRUE(differingColumns(full, frame()).empty());
}

TEST_F(TrackView, AppendDrawsOntoTheCachedWaveformLikeAFullPaint) {
  view->mShowDropHint = false;
  Tracks t(1, 2816);
  t.ready[0] = 1000;
  t.fill(0, 0, 1000, 0.6, -0.4);
  t.show(view, 2816, 0, 0, 2816);
  ASSERT_EQ(view->lastPaintMode(), kTrackRedrawFull);

  t.fill(0, 1000, 2816, 0.8, -0.7);
  t.ready[0] = 2816;
  t.show(view, 2816, 0, 1000, 1816);
  ASSERT_EQ(view->lastPaintMode(), kTrackRedrawAppend);
  const QImage appended = frame();

  t.show(view, 2816, 0, 0, 2816);  // a full paint of the same arrays
  ASSERT_EQ(view->lastPaintMode(), kTrackRedrawFull);
  const QImage full = frame();
  // The segment before the append range, drawn by the first piece while
  // the point at 1000 was still empty, is drawn again: no notch at the
  // seam, the appended frame is the full one (colours within rounding).
  int worst = 0;
  for (int y = 0; y < full.height(); ++y)
    for (int x = 0; x < full.width(); ++x)
      worst = std::max(worst, colourDistance(full.pixel(x, y), appended.pixel(x, y)));
  EXPECT_LE(worst, 1);
}

// Sub-pixel segments without a pixel centre are left out of a paint: the
// frame must be the one drawn with every segment, at every density of points
// per pixel, for one and eight tracks, in full and append paints.
TEST_F(TrackView, LeavingOutSegmentsWithoutAPixelCentreChangesNoPixel) {
  view->mShowDropHint = false;
  struct Row {
    int tracks;
    long long points, shown, first;
  } rows[] = {{1, 2816, 2816, 0},  {8, 2816, 2816, 0}, {1, 2816, 1408, 700},
              {2, 5632, 1000, 33}, {1, 2816, 705, 0},  {8, 2816, 2111, 5}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.tracks << " tracks, " << r.shown << " shown");
    Tracks t(r.tracks, r.points);
    for (int i = 0; i < r.tracks; ++i) {
      view->mChannels[i] = i % 3 == 1 ? 1 : 2;
      for (long long k = 0; k < r.points; ++k) {
        // Every polygon case: in and beyond the limits, crossings.
        const double e = 0.1 + 0.9 * std::fabs(std::sin(k * 0.013 + i));
        const double w = std::sin(k * 1.7 + i);
        t.maxT[size_t(i)][size_t(k)] = {e * (0.8 + 0.2 * w), 0.9 * e};
        t.minT[size_t(i)][size_t(k)] = {-e, -e * (0.7 + 0.3 * w)};
      }
    }
    QImage frames[2];
    for (int cull = 0; cull < 2; ++cull) {
      view->setSubPixelCulling(cull == 1);
      t.show(view, r.shown, r.first, 0, r.shown / 3);  // from = first: full
      t.show(view, r.shown, r.first, r.shown / 3, r.shown - r.shown / 3);
      ASSERT_EQ(view->lastPaintMode(),
                r.first == r.shown / 3 ? kTrackRedrawFull : kTrackRedrawAppend);
      frames[cull] = frame();
    }
    EXPECT_TRUE(differingColumns(frames[0], frames[1]).empty());
    EXPECT_EQ(frames[0], frames[1]);
  }
  view->setSubPixelCulling(true);
}

TEST_F(TrackView, ShortZeroLengthAndAppendedTracksStayInsideTheirArrays) {
  // Arrays of exactly the level's points: a read past them shows under
  // the address sanitizer.
  view->mShowDropHint = false;
  Tracks t(3, 700);
  t.fill(0, 0, 700, 0.5, -0.5);
  t.fill(1, 0, 700, 0.9, -0.9);
  t.fill(2, 0, 700, 0.4, -0.4);
  t.lengths = {48000, 12000, 0};  // a quarter-length track and an empty one
  t.show(view, 700, 0, 0, 700);
  QImage img = frame();
  // The quarter-length track (lane 1 of 3) ends a quarter of the way.
  const double lane1 = 1.0 / 3 + 0.75 / 3;  // its left-channel centre
  EXPECT_NE(at(img, 0.2, lane1 + 0.02), kField);
  EXPECT_EQ(at(img, 0.3, lane1 + 0.02), kField);
  // The zero-length track draws nothing but its field.
  EXPECT_EQ(at(img, 0.5, 0.25 / 3 + 0.02), kField);

  // Shown from the middle, appends reaching the level's end.
  t.show(view, 350, 350, 0, 350);
  for (long long from = 100; from < 350; from += 50) t.show(view, 350, 350, from, 350 - from);
  img = frame();
  EXPECT_NE(at(img, 0.9, 2.0 / 3 + 0.8 / 3), kField);

  // A zero-length first track is taken as one sample.
  t.lengths[0] = 0;
  t.show(view, 700, 0, 0, 700);
  EXPECT_EQ(t.lengths[0], 1u);
  EXPECT_EQ(view->mLength0, 1u);
  frame();
}

// ---------------------------------------------------------------------------
// Mouse gestures.

class TrackMouse : public tb::TrackViewFixture {
 protected:
  std::vector<std::string> log;
  Tracks tracks{1, 2816};
  void SetUp() override {
    tb::TrackViewFixture::SetUp();
    view->mShowDropHint = false;
    tracks.fill(0, 0, 2816, 0.5, -0.5);
    tracks.show(view, 2816, 0, 0, 2816);
    QObject::connect(view, &trackGraphic::mousePressed, [this] { log.push_back("pressed"); });
    QObject::connect(view, &trackGraphic::editParamChanged, [this] { log.push_back("edit"); });
    QObject::connect(view, &trackGraphic::pointMoved, [this] { log.push_back("moved"); });
    view->trackReloaded();
    view->arrangeInPoint(0.25);
    view->arrangeOutPoint(0.75);
    log.clear();
  }
  void move(QPoint p) {
    QMouseEvent e(QEvent::MouseMove, p, view->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(view, &e);
  }
  QPoint handle(double x) const { return mouseAt(x, 0.5 + view->mMarginY); }
};

TEST_F(TrackMouse, DraggingInAndOutSendsTheirSignalsSwapsAndClampsAtTheEdges) {
  using V = std::vector<std::string>;
  const V step = {"moved", "edit", "pressed"};
  QTest::mousePress(view, Qt::LeftButton, {}, handle(0.25));
  EXPECT_EQ(view->mMoveMode, kTrackMoveIn);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(view->lastPaintMode(), kTrackRedrawFull);

  move(mouseAt(0.4, 0.2));
  EXPECT_EQ(log, step);
  EXPECT_NEAR(view->mInPoint, 0.4, 2e-3);
  // Past OUT: the drag turns into an OUT drag, then a fast move far past
  // the right edge stops OUT at 1.
  move(mouseAt(0.9, 0.2));
  EXPECT_EQ(view->mMoveMode, kTrackMoveOut);
  EXPECT_NEAR(view->mInPoint, 0.75, 1e-12);
  EXPECT_NEAR(view->mOutPoint, 0.9, 2e-3);
  move(QPoint(kW + 200, 40));
  EXPECT_EQ(view->mOutPoint, 1.0);
  // Back left past IN and far past the left edge: IN stops at 0.
  move(QPoint(-300, 40));
  EXPECT_EQ(view->mMoveMode, kTrackMoveIn);
  EXPECT_EQ(view->mInPoint, 0.0);
  EXPECT_EQ(view->mOutPoint, 0.75);
  EXPECT_EQ(log.size(), 4 * step.size());
  for (size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i], step[i % 3]) << i;
  // The handle being dragged shows in its "on" picture.
  const QImage dragging = frame();
  QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(-300, 40));
  EXPECT_EQ(view->mMoveMode, kTrackMoveNone);
  EXPECT_EQ(view->lastPaintMode(), kTrackRedrawFull);
  EXPECT_EQ(log.size(), 12u);  // no signal from the release
  const QImage released = frame();
  EXPECT_FALSE(differingColumns(dragging, released).empty());
  EXPECT_EQ(view->mFadeInEnd, view->mInPoint);
  EXPECT_EQ(view->mFadeOutStart, view->mOutPoint);
}

TEST_F(TrackMouse, APressPlacesTheCursorAndADragMovesItCursorOnly) {
  view->mGain = view->mGainLine = 1.4;
  QTest::mousePress(view, Qt::LeftButton, {}, mouseAt(0.6, 0.9));
  EXPECT_EQ(view->mMoveMode, kTrackMoveCursor);
  EXPECT_EQ(log, std::vector<std::string>{"edit"});
  EXPECT_EQ(view->lastPaintMode(), kTrackRedrawCursor);
  EXPECT_NEAR(view->mCursorPos, 0.6, 2e-3);
  EXPECT_EQ(view->mGain, 1.4);  // a press alone keeps the gain
  move(QPoint(kW + 50, 20));
  EXPECT_EQ(view->mCursorX, 1.0);
  EXPECT_EQ(view->mCursorPos, 1.0);
  EXPECT_EQ(view->lastPaintMode(), kTrackRedrawCursor);
  EXPECT_EQ(view->mGain, 1.0);
  EXPECT_EQ(log, (std::vector<std::string>{"edit", "edit", "pressed"}));
  QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(kW + 50, 20));
  EXPECT_EQ(view->lastPaintMode(), kTrackRedrawCursor);
  EXPECT_EQ(view->mInPoint, 0.25);
  EXPECT_EQ(view->mOutPoint, 0.75);
}

TEST_F(TrackMouse, WhileRecordingNothingChangesAndAReleaseStillEndsTheDrag) {
  int recording = 0;
  view->mRecordState = &recording;
  QTest::mousePress(view, Qt::LeftButton, {}, handle(0.75));
  ASSERT_EQ(view->mMoveMode, kTrackMoveOut);
  recording = 1;
  move(mouseAt(0.5, 0.2));
  QTest::mousePress(view, Qt::LeftButton, {}, mouseAt(0.1, 0.9));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(view->mOutPoint, 0.75);
  QTest::mouseRelease(view, Qt::LeftButton, {}, mouseAt(0.5, 0.2));
  EXPECT_EQ(view->mMoveMode, kTrackMoveNone);
  recording = 0;
  // The pointer moves on with no button held (mouse tracking): no drag.
  move(mouseAt(0.3, 0.2));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(view->mOutPoint, 0.75);
  view->mRecordState = nullptr;
}

TEST_F(TrackMouse, SlotsAndOwnerCallsReportEveryChange) {
  QSignalSpy edits(view, &trackGraphic::editParamChanged);
  QSignalSpy moved(view, &trackGraphic::pointMoved);
  QSignalSpy pressed(view, &trackGraphic::mousePressed);
  view->arrangeInPoint(0.9);  // past OUT: OUT keeps the length up to 1
  EXPECT_EQ(view->mOutPoint, 1.0);
  view->arrangeOutPoint(0.05);
  EXPECT_EQ(view->mInPoint, 0.0);
  view->trackReloaded();
  Tracks t(1, 100);
  t.show(view, 100, 0, 0, 100);
  view->lineCurrentPosition(0.3);  // no signal
  EXPECT_EQ(edits.count(), 4);
  EXPECT_EQ(moved.count(), 0);
  EXPECT_EQ(pressed.count(), 0);
}

}  // namespace
