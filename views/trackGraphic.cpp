#include "views/trackGraphic.h"

#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// Loads a picture in GL byte order (RGBA, bottom row first); a picture that
// fails to load stays null and draws nothing.
QImage glImage(const QString& path) {
  QImage img(path);
  if (img.isNull()) return img;
  return img.convertToFormat(QImage::Format_RGBA8888).mirrored();
}

}  // namespace

trackGraphic::trackGraphic(QWidget* parent) : glViewBase(parent) { loadImages(); }

// The handle and cursor pictures for the current pixel ratio: the @2x set
// from a ratio of 2. A widget learns its final ratio only once it is on a
// screen, so each paint checks it again.
void trackGraphic::loadImages() {
  const double r = devicePixelRatioF();
  const bool twice = r >= 2.0;
  if (mImagesLoaded && twice == (mPixelRatio >= 2.0f)) {
    mPixelRatio = float(r);
    return;
  }
  mImagesLoaded = true;
  mPixelRatio = float(r);
  const QString sfx = twice ? QStringLiteral("@2x.png") : QStringLiteral(".png");
  mHandleOff = glImage(QStringLiteral(":/resources/parts/point_BlueFlat_off") + sfx);
  mHandleOn = glImage(QStringLiteral(":/resources/parts/point_BlueFlat_on") + sfx);
  mCursorImage = glImage(QStringLiteral(":/resources/parts/playCursor") + sfx);
  // The cursor's head: the rows from the top down to the first that is
  // the stem's (the stem is the bottom row, repeated).
  mCursorHeadRows = 0;
  const QImage& c = mCursorImage;
  if (!c.isNull()) {
    const int rowBytes = c.width() * 4;
    int top = c.height() - 1;  // GL order: the last row is the top
    while (top > 0 && std::memcmp(c.constScanLine(top), c.constScanLine(0), size_t(rowBytes)) != 0)
      --top;
    mCursorHeadRows = c.height() - 1 - top;
  }
}

trackGraphic::~trackGraphic() {
  if ((mVertexBuffer || mIndexBuffer) && context()) {
    makeCurrent();
    mGl->glDeleteBuffers(1, &mVertexBuffer);
    mGl->glDeleteBuffers(1, &mIndexBuffer);
    doneCurrent();
  }
}

tTrackGeometry trackGraphic::viewGeometry() const {
  tTrackGeometry g;
  g.w = width();
  g.h = height();
  g.ratio = devicePixelRatioF();
  return g;
}

// ---------------------------------------------------------------------------
// Owner's calls and slots.

void trackGraphic::setWaveForm(int shown, double2** maxPeaks, double2** minPeaks, long long first,
                               long long* ready, long long total, long long from, long long count,
                               int trackCount, unsigned long long* trackLengths) {
  trackSetWaveForm(*this, shown, maxPeaks, minPeaks, first, ready, total, from, count, trackCount,
                   trackLengths);
  repaintSync();
  emit editParamChanged();
}

void trackGraphic::lineCurrentPosition(double x) {
  mCursorX = x;
  repaintAs(kTrackRedrawCursor);
}

void trackGraphic::trackReloaded() {
  trackReload(*this);
  repaintSync();
  emit editParamChanged();
}

void trackGraphic::arrangeInPoint(F64 inPoint) {
  trackArrangeIn(*this, inPoint);
  repaintSync();
  emit editParamChanged();
}

void trackGraphic::arrangeOutPoint(F64 outPoint) {
  trackArrangeOut(*this, outPoint);
  repaintSync();
  emit editParamChanged();
}

void trackGraphic::repaintAs(int mode) {
  mRedrawMode = mode;
  repaintSync();
}

void trackGraphic::repaintSync() {
  if (!isVisible() || !isValid()) {
    update();
    return;
  }
  makeCurrent();
  glViewBase::paintGL();
  doneCurrent();
  mDrawnAhead = true;
  update();
}

void trackGraphic::paintGL() {
  if (mDrawnAhead) {  // the composition after repaintSync: already drawn
    mDrawnAhead = false;
    return;
  }
  glViewBase::paintGL();
}

// ---------------------------------------------------------------------------
// Mouse.

void trackGraphic::apply(const tTrackEffects& fx) {
  if (fx.repaint) repaintSync();
  for (int i = 0; i < fx.signalCount; ++i) {
    switch (fx.sent[i]) {
      case kSigPointMoved:
        emit pointMoved();
        break;
      case kSigEditParamChanged:
        emit editParamChanged();
        break;
      case kSigMousePressed:
        emit mousePressed();
        break;
    }
  }
}

void trackGraphic::mousePressEvent(QMouseEvent* e) {
  apply(trackPress(*this, viewGeometry(), e->x(), e->y()));
}

void trackGraphic::mouseMoveEvent(QMouseEvent* e) {
  apply(trackMove(*this, viewGeometry(), e->x(), e->y()));
}

void trackGraphic::mouseReleaseEvent(QMouseEvent*) { apply(trackRelease(*this)); }

// ---------------------------------------------------------------------------
// GL.

void trackGraphic::initializeGL() {
  mGl = context()->versionFunctions<QOpenGLFunctions_2_1>();
  if (mGl) mGl->initializeOpenGLFunctions();
  trackLayout(*this, viewGeometry());
}

void trackGraphic::resizeGL(int w, int h) {
  glViewBase::resizeGL(w, h);
  mDrawnAhead = false;
  // The cached pictures no longer fit: the next paint draws everything.
  trackLayout(*this, viewGeometry());
  mWaveValid = mFrameValid = false;
  mRedrawMode = kTrackRedrawFull;
}

const QImage* trackGraphic::imageFor(int which) const {
  switch (which) {
    case kSceneHandleOff:
      return &mHandleOff;
    case kSceneHandleOn:
      return &mHandleOn;
    default:
      return &mCursorImage;
  }
}

void trackGraphic::saveInto(std::vector<unsigned char>& buf) {
  mGl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
  mGl->glReadPixels(0, 0, mCacheW, mCacheH, GL_RGBA, GL_UNSIGNED_BYTE, buf.data());
}

void trackGraphic::restoreFrom(const std::vector<unsigned char>& buf) {
  mGl->glDisable(GL_BLEND);
  mGl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  mGl->glWindowPos2i(0, 0);
  mGl->glDrawPixels(mCacheW, mCacheH, GL_RGBA, GL_UNSIGNED_BYTE, buf.data());
  mGl->glEnable(GL_BLEND);
}

void trackGraphic::upload(unsigned target, unsigned& buffer, size_t& capacity, const void* data,
                          size_t bytes) {
  if (!buffer) mGl->glGenBuffers(1, &buffer);
  mGl->glBindBuffer(target, buffer);
  if (bytes > capacity) {
    capacity = std::max(bytes + bytes / 2, size_t(1) << 16);
    mGl->glBufferData(target, GLsizeiptr(capacity), nullptr, GL_STREAM_DRAW);
  }
  mGl->glBufferSubData(target, 0, GLsizeiptr(bytes), data);
}

void trackGraphic::playScene(const tTrackScene& scene, const tTrackGeometry& g) {
  QOpenGLFunctions_2_1* f = mGl;
  const double spanX = mRight - mLeft, spanY = mTop - mBottom;
  for (const tSceneBatch& b : scene.batches) {
    switch (b.op) {
      case tSceneOp::Fill:
      case tSceneOp::Lines: {
        if (b.v.empty()) break;
        // One draw call per batch, in floats (what the pipeline uses
        // anyway): convex polygons as indexed triangle fans, lines as
        // vertex pairs. Every colour here is opaque, so these draw with
        // blending off (the same pixels, less work per fragment).
        std::vector<glVertex>& out = mGlVertices;
        out.resize(b.v.size());
        for (size_t i = 0; i < b.v.size(); ++i) {
          const tSceneVertex& v = b.v[i];
          out[i] = {float(v.x), float(v.y), v.r, v.g, v.b, v.a};
        }
        upload(GL_ARRAY_BUFFER, mVertexBuffer, mVertexBufferBytes, out.data(),
               out.size() * sizeof(glVertex));
        f->glDisable(GL_BLEND);
        f->glEnableClientState(GL_VERTEX_ARRAY);
        f->glEnableClientState(GL_COLOR_ARRAY);
        f->glVertexPointer(2, GL_FLOAT, sizeof(glVertex),
                           reinterpret_cast<void*>(offsetof(glVertex, x)));
        f->glColorPointer(4, GL_FLOAT, sizeof(glVertex),
                          reinterpret_cast<void*>(offsetof(glVertex, r)));
        if (b.op == tSceneOp::Fill) {
          std::vector<GLuint>& idx = mGlIndices;
          idx.clear();
          for (size_t p = 0; p < b.first.size(); ++p) {
            const GLuint v0 = GLuint(b.first[p]);
            for (int i = 1; i + 1 < b.count[p]; ++i) {
              idx.push_back(v0);
              idx.push_back(v0 + GLuint(i));
              idx.push_back(v0 + GLuint(i) + 1);
            }
          }
          upload(GL_ELEMENT_ARRAY_BUFFER, mIndexBuffer, mIndexBufferBytes, idx.data(),
                 idx.size() * sizeof(GLuint));
          f->glDrawElements(GL_TRIANGLES, GLsizei(idx.size()), GL_UNSIGNED_INT, nullptr);
          f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        } else {
          // Widths are logical pixels.
          f->glLineWidth(GLfloat(b.lineWidth * g.ratio));
          f->glDrawArrays(GL_LINES, 0, GLsizei(out.size()));
        }
        f->glDisableClientState(GL_COLOR_ARRAY);
        f->glDisableClientState(GL_VERTEX_ARRAY);
        f->glBindBuffer(GL_ARRAY_BUFFER, 0);
        f->glEnable(GL_BLEND);
        break;
      }
      case tSceneOp::Image: {
        const QImage* img = imageFor(b.image);
        if (img->isNull()) break;
        // Pixel for pixel with its lower-left corner at a window
        // position; what lies outside the view is clipped.
        const double wx = (b.x - mLeft) / spanX * mCacheW;
        const double wy = (b.y - mBottom) / spanY * mCacheH;
        if (!(std::fabs(wx) < 1e6 && std::fabs(wy) < 1e6)) break;
        const int px = int(std::floor(wx + 0.5)), py = int(std::floor(wy + 0.5));
        f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        if (b.image == kSceneCursor) {
          drawCursorImage(px, py);
          break;
        }
        f->glWindowPos2i(px, py);
        f->glDrawPixels(img->width(), img->height(), GL_RGBA, GL_UNSIGNED_BYTE, img->constBits());
        break;
      }
      case tSceneOp::Text:
        break;  // drawn by drawText after the GL layers
    }
  }
}

// The cursor picture fits the main window's view: from the bottom edge to
// 4 pixels below the top. In a taller view (the edit window's) the stem is
// drawn longer, its bottom row repeated, and the head sits as high as in the
// main window's view: the same picture, reaching the top of the lanes.
void trackGraphic::drawCursorImage(int px, int py) {
  QOpenGLFunctions_2_1* f = mGl;
  const QImage& c = mCursorImage;
  const int tall = mCacheH - int(std::lround(4.0 * mPixelRatio)) - py;
  const int head = mCursorHeadRows;
  if (tall <= c.height() || head <= 0 || head >= c.height()) {
    f->glWindowPos2i(px, py);
    f->glDrawPixels(c.width(), c.height(), GL_RGBA, GL_UNSIGNED_BYTE, c.constBits());
    return;
  }
  f->glWindowPos2i(px, py);
  f->glPixelZoom(1.0f, float(tall - head));
  f->glDrawPixels(c.width(), 1, GL_RGBA, GL_UNSIGNED_BYTE, c.constBits());
  f->glPixelZoom(1.0f, 1.0f);
  f->glWindowPos2i(px, py + tall - head);
  f->glDrawPixels(c.width(), head, GL_RGBA, GL_UNSIGNED_BYTE, c.constScanLine(c.height() - head));
}

void trackGraphic::drawCursor(const tTrackGeometry& g) {
  mCursorScene.clear();
  buildTrackCursor(mCursorScene, *this, g);
  playScene(mCursorScene, g);
}

void trackGraphic::paintView() {
  if (!mGl) return;
  QOpenGLFunctions_2_1* f = mGl;
  const tTrackGeometry g = viewGeometry();
  trackLayout(*this, g);
  loadImages();

  // The cached pictures: logical size times the pixel ratio, allocated
  // before any paint that restores them.
  const int W = int(g.deviceW()), H = int(g.deviceH());
  if (W != mCacheW || H != mCacheH || mWaveImage.size() != size_t(W) * H * 4) {
    mCacheW = W;
    mCacheH = H;
    mWaveImage.assign(size_t(W) * H * 4, 0);
    mFrameImage.assign(size_t(W) * H * 4, 0);
    mWaveValid = mFrameValid = false;
  }
  int mode = mRedrawMode;
  if ((mode == kTrackRedrawCursor && !mFrameValid) || (mode == kTrackRedrawAppend && !mWaveValid))
    mode = kTrackRedrawFull;
  mLastPaintMode = mode;

  // A QPainter of an earlier paint may have left its program and arrays.
  f->glUseProgram(0);
  for (GLuint i = 0; i < 3; ++i) f->glDisableVertexAttribArray(i);
  f->glBindBuffer(GL_ARRAY_BUFFER, 0);
  f->glDisable(GL_DEPTH_TEST);
  f->glDisable(GL_SCISSOR_TEST);
  f->glDisable(GL_TEXTURE_2D);
  f->glShadeModel(GL_SMOOTH);
  f->glViewport(0, 0, W, H);
  f->glMatrixMode(GL_PROJECTION);
  f->glLoadIdentity();
  f->glOrtho(mLeft, mRight, mBottom, mTop, -1.0, 1.0);
  f->glMatrixMode(GL_MODELVIEW);
  f->glLoadIdentity();

  f->glClearColor(0.1f, 0.1f, 0.1f, 0.0f);
  f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  f->glEnable(GL_BLEND);
  // Colour blends by source alpha; the frame's own alpha stays 1. The
  // window composes the frame as premultiplied colour, where a soft edge
  // that had lowered the alpha under full colour (the cursor over a white
  // line) would overflow: white would turn cyan, yellow black.
  f->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
  f->glLineWidth(1.0f);

  const bool havePeaks = mMaxPeaks && mMinPeaks;
  if (mode == kTrackRedrawCursor) {
    restoreFrom(mFrameImage);
  } else if (!havePeaks) {
    mWaveScene.clear();
    buildTrackBackground(mWaveScene, *this, g);
    playScene(mWaveScene, g);
    saveInto(mFrameImage);
    mFrameValid = true;
    mWaveValid = false;
  } else {
    mWaveScene.clear();
    if (mode == kTrackRedrawAppend) {
      restoreFrom(mWaveImage);
    } else {
      buildTrackBackground(mWaveScene, *this, g);
    }
    const long long centreFrom = trackDrawRange(*this);
    buildTrackWave(mWaveScene, *this, mDrawFrom, mDrawTo, centreFrom,
                   mCullSubPixel ? double(W) : 0.0);
    playScene(mWaveScene, g);
    saveInto(mWaveImage);
    mWaveValid = true;
    mOverlayScene.clear();
    buildTrackOverlays(mOverlayScene, *this);
    playScene(mOverlayScene, g);
    saveInto(mFrameImage);
    mFrameValid = true;
  }
  drawCursor(g);

  // Text through QPainter, at its place in graph units; in neither cached
  // picture.
  mTextScene.clear();
  buildTrackDropHint(mTextScene, *this, tr("Please drag & drop a sound file here.").toStdString());
  for (const tSceneBatch& b : mTextScene.batches) {
    if (b.op != tSceneOp::Text) continue;
    QPainter p(this);
    QFont font = this->font();
    font.setWeight(50);
    font.setStyle(QFont::StyleItalic);
    font.setPixelSize(b.pixelSize);
    p.setFont(font);
    p.setPen(QColor::fromRgbF(b.r, b.g, b.b));
    const double x = (b.x - mLeft) / (mRight - mLeft) * g.w;
    const double y = (mTop - b.y) / (mTop - mBottom) * g.h;
    p.drawText(QPointF(x, y), QString::fromStdString(b.text));
  }
}
