// Base of every OpenGL view of the application: a QOpenGLWidget drawing with
// the fixed-function pipeline in a compatibility-profile context.
//
// A view describes its frame as a glScene (views/glScene.h) in graph units and
// the base plays it: on every paint the viewport is set from the logical size
// times the device pixel ratio and the projection from the scene's range, then
// the items are sent in order (texts and scaled pictures through a QPainter on
// the same widget). A drawn frame can be saved and restored, so a repaint that
// only moves a cursor does not rebuild the whole picture.
#pragma once

#include <QImage>
#include <QOpenGLWidget>
#include <QSize>
#include <QSurfaceFormat>
#include <memory>

#include "views/glScene.h"

class QPainter;

class glViewBase : public QOpenGLWidget {
  Q_OBJECT
 public:
  explicit glViewBase(QWidget* parent = nullptr);
  ~glViewBase() override;

  // Compatibility profile, swap interval 0: a synchronous repaint never waits
  // for vertical sync (several views repaint on every 45 ms tick).
  static QSurfaceFormat viewFormat();
  // Makes viewFormat() the application's default; call before the first
  // window is created (main does it before building QApplication).
  static void installDefaultFormat();

  // Frame size in device pixels: logical size times the device pixel ratio.
  QSize deviceSize() const;

  // Draws the frame now, into the widget's framebuffer, and schedules only
  // its composition on screen. QWidget::repaint of a GL widget is turned into
  // a later update when the window composed less than a frame ago, so views
  // that must follow every tick synchronously use this instead.
  void repaintNow();

  // Frames played so far (tests and benchmarks watch it).
  long long framesPainted() const { return mFrames; }

 protected:
  // The frame's content. The default paint builds one scene and plays it.
  virtual void buildScene(glScene& scene);
  // Whole paint, for views that combine saved frames and overlays; runs with
  // the viewport already set.
  virtual void paintView();

  // Sends a scene to GL: projection from its range, clear (unless switched
  // off), then the items in order.
  void play(const glScene& scene);

  // Reads the current frame back into client memory / draws it back. restore
  // returns false (and draws nothing) when no frame of the current device
  // size was saved.
  void saveFrame();
  bool restoreFrame();
  void discardSavedFrame() { mSavedFrame = QImage(); }
  bool hasSavedFrame() const { return !mSavedFrame.isNull() && mSavedFrame.size() == deviceSize(); }

  void initializeGL() override;
  void resizeGL(int w, int h) override;
  void paintGL() override;

 private:
  void applyProjection(const glScene& scene);
  void drawItemGL(const glItem& item, const glScene& scene);
  void drawImageGL(const glItem& item, const glScene& scene);
  void drawOverlayItem(QPainter& p, const glItem& item, const glScene& scene);

  QImage mSavedFrame;   // RGBA bytes, bottom row first (GL order)
  bool mFresh = false;  // drawn by repaintNow, not yet composed
  long long mFrames = 0;
};
