// The waveform track view: the min/max overview of up to eight tracks, IN
// and OUT with their handles, the fade ramps, the marks and the play cursor,
// drawn with fixed-function OpenGL. The user drags IN and OUT and places the
// cursor; every change of the edit values is reported by editParamChanged().
//
// The state the owner writes and reads directly lives in tTrackViewState
// (views/trackScene.h); the drawing of each paint comes from the scene
// builder there. Two cached pictures keep repaints cheap: the waveform
// without overlays (appends draw onto it) and the whole frame without the
// cursor (cursor moves copy it back and draw the cursor image).
//
// The GL base supplies the context, the device size and the synchronous
// repaint. The waveform is sent from vertex and index buffers, one draw call
// per batch of the scene, since a full paint of eight tracks holds some 10^4
// polygons even with the segments that hold no pixel centre left out.
#ifndef SCULPT_VIEWS_TRACKGRAPHIC_H
#define SCULPT_VIEWS_TRACKGRAPHIC_H

#include <QImage>

#include <vector>

#include "views/glViewBase.h"
#include "views/trackScene.h"

class QOpenGLFunctions_2_1;

class trackGraphic : public glViewBase, public tTrackViewState {
  Q_OBJECT

 public:
  explicit trackGraphic(QWidget* parent = nullptr);
  ~trackGraphic() override;

  // Hands over a level of the overview (see trackSetWaveForm), repaints
  // and emits editParamChanged().
  void setWaveForm(int shown, double2** maxPeaks, double2** minPeaks, long long first,
                   long long* ready, long long total, long long from, long long count,
                   int trackCount, unsigned long long* trackLengths);
  // The play cursor at fraction x of the shown span; cursor-only repaint.
  void lineCurrentPosition(double x);
  // A new file: edit values back to the whole file; full repaint.
  void trackReloaded();

  // Size of the cached pictures in device pixels (0 before the first paint).
  int cacheWidth() const { return mCacheW; }
  int cacheHeight() const { return mCacheH; }
  // Redraw mode of the last paint, after cache checks (for tests and timing).
  int lastPaintMode() const { return mLastPaintMode; }
  tTrackGeometry viewGeometry() const;
  // Leaving out sub-pixel segments that hold no pixel centre (on by
  // default; the frame is the same either way, tests compare the two).
  void setSubPixelCulling(bool on) { mCullSubPixel = on; }

 signals:
  void mousePressed();
  void editParamChanged();
  void pointMoved();

 public slots:
  void arrangeInPoint(F64 inPoint);
  void arrangeOutPoint(F64 outPoint);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void initializeGL() override;
  void resizeGL(int w, int h) override;
  void paintGL() override;
  void paintView() override;

 private:
  void apply(const tTrackEffects& fx);
  // Draws the frame now, whatever was drawn before it and not yet shown,
  // and schedules its composition (which then does not draw it again).
  void repaintSync();
  void repaintAs(int mode);
  void drawCursor(const tTrackGeometry& g);
  void drawCursorImage(int px, int py);
  void playScene(const tTrackScene& scene, const tTrackGeometry& g);
  void saveInto(std::vector<unsigned char>& buf);
  void restoreFrom(const std::vector<unsigned char>& buf);
  const QImage* imageFor(int which) const;
  void loadImages();

  QImage mHandleOff, mHandleOn, mCursorImage;  // RGBA bytes, bottom row first
  int mCursorHeadRows = 0;                     // rows of the cursor's head
  bool mImagesLoaded = false;
  std::vector<unsigned char> mWaveImage, mFrameImage;
  bool mWaveValid = false, mFrameValid = false;
  int mCacheW = 0, mCacheH = 0;
  int mLastPaintMode = -1;
  bool mDrawnAhead = false;  // drawn by repaintSync, not yet composed
  bool mCullSubPixel = true;
  QOpenGLFunctions_2_1* mGl = nullptr;
  // One scene per layer, each keeping its storage from paint to paint.
  tTrackScene mWaveScene, mOverlayScene, mCursorScene, mTextScene;
  // A scene's fills as single-precision triangles and its lines, as sent.
  struct glVertex {
    float x, y, r, g, b, a;
  };
  std::vector<glVertex> mGlVertices;
  std::vector<unsigned> mGlIndices;
  // One vertex and one index buffer, grown as needed and rewritten per
  // batch: the driver copies into storage it keeps instead of allocating
  // an upload of client arrays for every draw.
  unsigned mVertexBuffer = 0, mIndexBuffer = 0;
  size_t mVertexBufferBytes = 0, mIndexBufferBytes = 0;
  void upload(unsigned target, unsigned& buffer, size_t& capacity, const void* data, size_t bytes);
};

#endif
