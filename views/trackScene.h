// The waveform track view without GL: its public state, the layout of view
// space, the scene that one paint draws (as lists of filled polygons, lines,
// images and text in graph units) and the mouse gestures as plain functions.
// trackGraphic holds the state and plays the scenes through OpenGL; tests
// check the scenes and gestures directly.
#ifndef SCULPT_VIEWS_TRACKSCENE_H
#define SCULPT_VIEWS_TRACKSCENE_H

#include <string>
#include <vector>

#include "engine/dspTypes.h"
#include "engine/tonmorphTypes.h"

typedef double F64;

constexpr int kTrackMaxTracks = 8;
constexpr int kTrackMaxMarks = kTmMarkCapacity;  // the main window's mark buffer

// Redraw modes of the next paint.
enum tTrackRedrawMode { kTrackRedrawFull = 0, kTrackRedrawCursor = 1, kTrackRedrawAppend = 2 };
// Mouse edits in progress (the main window reads 6: a click placed the cursor).
enum tTrackMoveMode {
  kTrackMoveNone = 0,
  kTrackMoveIn = 1,
  kTrackMoveOut = 4,
  kTrackMoveCursor = 6
};

struct tTrackRgb {
  double r, g, b;
};

// Everything the view draws from and the main window reads or writes
// directly. The main window owns the peak arrays, the length array, the
// mark buffer and the record-state int; the view only points at them.
struct tTrackViewState {
  // Overview maxima and minima at the shown level: per track a pointer to
  // (left, right) pairs, one pair per point (mono tracks use left).
  // The waveform worker writes these arrays while a paint may read them,
  // without a lock and on purpose: the owner repaints after each delivered
  // piece, and a paint that overlaps a write simply draws the values it
  // finds (plain doubles, each written whole on x86-64; at worst a point
  // shows its old value until the next repaint). Never copy or lock them.
  double2** mMaxPeaks = nullptr;
  double2** mMinPeaks = nullptr;
  long long mShownCount = 0;  // shown points, for the drawing loops
  double mShownSpan = 1.0;    // the same, for the coordinate mapping
  double mTotalCount = 1.0;   // points of the whole level (the arrays' size)
  long long mFirstShown = 0;
  long long mReadyCount[kTrackMaxTracks] = {};
  int mTrackCount = 1;
  double mTrackCountF = 1.0;
  unsigned long long* mTrackLengths = nullptr;  // per-track total samples
  unsigned long long mLength0 = 1;              // first track's, never 0
  int mChannels[kTrackMaxTracks] = {2, 2, 2, 2, 2, 2, 2, 2};
  long long mDrawFrom = 0, mDrawCount = 0, mDrawTo = 0;  // append range
  int mRedrawMode = kTrackRedrawFull;
  double mLevelZoom = 1.0;
  int mLineMode = 0;
  bool mAllowLines = true;
  double mInPoint = 0.0, mOutPoint = 1.0;
  double mFadeInEnd = 0.0, mFadeOutStart = 1.0;
  double mGainLine = 1.0;
  double mGain = 1.0;
  double mCursorX = 0.0;    // play cursor, fraction of the shown span
  double mCursorPos = 0.0;  // cursor placed with the mouse, fraction of the file
  int mMoveMode = kTrackMoveNone;
  tAudioFileRawMark* mMarks = nullptr;
  int mMarkCount = 0;
  long long mMarkTotal = 0;
  int* mRecordState = nullptr;  // mouse input ignored while non-zero
  bool mShowDropHint = true;
  double mMarginX = 0.0, mMarginY = 0.0;
  double mLeft = 0.0, mRight = 1.0, mBottom = 0.0, mTop = 1.0;
  float mPixelRatio = 1.0f;
  tTrackRgb mPeakColor{7 / 255.0, 118 / 255.0, 255 / 255.0};
  tTrackRgb mCenterColor{75 / 255.0, 186 / 255.0, 255 / 255.0};
};

// The view's size: logical pixels and the device pixel ratio.
struct tTrackGeometry {
  double w = 1.0, h = 1.0;
  double ratio = 1.0;
  double deviceW() const;  // floor(w * ratio), at least 1
  double deviceH() const;
};

// Margins and projection from the size (a zero size counts as one pixel).
// The margins are 10 logical pixels: 10·r over the device width and height.
void trackLayout(tTrackViewState& s, const tTrackGeometry& g);

// ---------------------------------------------------------------------------
// Scene: what one paint draws, in graph units, in drawing order.

struct tSceneVertex {
  double x, y;
  float r, g, b, a;
};

enum class tSceneOp { Fill, Lines, Image, Text };
enum tSceneImage { kSceneHandleOff = 0, kSceneHandleOn = 1, kSceneCursor = 2 };

struct tSceneBatch {
  tSceneOp op = tSceneOp::Fill;
  float lineWidth = 1.0f;
  // Fill: convex polygons, polygon p has vertices [first[p], first[p] + count[p]).
  // Lines: vertex pairs, colours interpolated along each line.
  std::vector<tSceneVertex> v;
  std::vector<int> first, count;
  // Image: its lower-left corner; Text: its baseline start.
  int image = 0;
  double x = 0.0, y = 0.0;
  std::string text;           // UTF-8
  int pixelSize = 0;          // text
  float r = 1, g = 1, b = 1;  // text colour
};

struct tTrackScene {
  std::vector<tSceneBatch> batches;

  // Empties the scene; the batches' storage is kept for the next scene
  // built into this one, so a repaint allocates nothing once warm.
  void clear();
  // Appends a polygon (3 or more vertices) or a line, merging with the
  // last batch when it is of the same kind.
  void polygon(const tSceneVertex* v, int n);
  void line(const tSceneVertex& a, const tSceneVertex& b, float width = 1.0f);
  void image(int which, double x, double y);
  void text(const std::string& utf8, double x, double y, int pixelSize, const tTrackRgb& c);

  int polygonCount() const;
  int lineCount() const;

 private:
  tSceneBatch& add(tSceneOp op);
  std::vector<tSceneBatch> mSpare;  // emptied batches, next to be reused last
};

// Lane of a track: centre, limit lines and divisor for one channel.
struct tTrackLane {
  double centre, upper, lower, divisor;
};
// Lanes of track i of n: one for mono (channel count 1), left then right for
// any other count. Returns the number of lanes (1 or 2).
int trackLanes(int track, int n, int channels, tTrackLane lanes[2]);

// Index quantity x of track i scaled onto the first track's time axis:
// x·L0/Li, truncated, in 64-bit (wider in between so it never wraps).
long long trackScaleIndex(long long x, unsigned long long l0, unsigned long long li);

// x of a file fraction and of a mark, guarded against empty counts.
double trackFractionX(const tTrackViewState& s, double f);
double trackMarkX(const tTrackViewState& s, long long sample);

// One segment of the polygon and of the line drawing (see trackScene.cpp).
void drawWavePolygon(tTrackScene& out, const tTrackViewState& s, double a, double b, double c,
                     double d, double k, double upper, double centre, double lower, double shown);
void drawWaveLine(tTrackScene& out, const tTrackViewState& s, double a, double b, double c,
                  double d, double k, double upper, double centre, double lower, double divisor,
                  double shown);

// Layers of a paint.
void buildTrackBackground(tTrackScene& out, const tTrackViewState& s, const tTrackGeometry& g);
// Centre lines and waveform segments [from, to) (counted from the first
// shown point); centreFrom is where the centre lines start (F).
// With deviceWidth (the frame's width in device pixels) given, a filled
// segment narrower than a pixel that contains no pixel centre is left out:
// the rasterizer would give it no fragment, so the frame is the same and a
// level of four points per pixel sends a quarter of the polygons.
void buildTrackWave(tTrackScene& out, const tTrackViewState& s, long long from, long long to,
                    long long centreFrom, double deviceWidth = 0.0);
// Whether segment [x0, x1] (graph units) holds a pixel centre of a frame
// deviceWidth pixels wide, with a small tolerance toward keeping it.
bool trackSegmentHoldsPixelCentre(const tTrackViewState& s, double x0, double x1,
                                  double deviceWidth);
void buildTrackOverlays(tTrackScene& out, const tTrackViewState& s);
void buildTrackCursor(tTrackScene& out, const tTrackViewState& s, const tTrackGeometry& g);
void buildTrackDropHint(tTrackScene& out, const tTrackViewState& s, const std::string& text);

// Draw range of a paint in full or append mode: writes mDrawFrom/mDrawTo
// as a paint sets them and returns F, where the centre lines start.
long long trackDrawRange(tTrackViewState& s);

// ---------------------------------------------------------------------------
// Feeding and gestures. Each returns what the widget must do next: repaint
// (with the redraw mode left in the state) and which signals to emit, in order.

enum tTrackSignal { kSigPointMoved, kSigEditParamChanged, kSigMousePressed };

struct tTrackEffects {
  bool repaint = false;
  int signalCount = 0;
  tTrackSignal sent[3] = {};
  void emitSignal(tTrackSignal sig) { sent[signalCount++] = sig; }
};

void trackSetWaveForm(tTrackViewState& s, int shown, double2** maxPeaks, double2** minPeaks,
                      long long first, const long long* ready, long long total, long long from,
                      long long count, int trackCount, unsigned long long* trackLengths);
void trackReload(tTrackViewState& s);
void trackArrangeIn(tTrackViewState& s, double x);
void trackArrangeOut(tTrackViewState& s, double x);

// Mouse position (logical pixels from the top-left) to view space and to
// the file fraction under it.
struct tTrackPoint {
  double u, v, p;
};
tTrackPoint trackMapMouse(const tTrackViewState& s, const tTrackGeometry& g, double x, double y);

tTrackEffects trackPress(tTrackViewState& s, const tTrackGeometry& g, double x, double y);
tTrackEffects trackMove(tTrackViewState& s, const tTrackGeometry& g, double x, double y);
tTrackEffects trackRelease(tTrackViewState& s);

#endif
