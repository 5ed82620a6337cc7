#include "views/glViewBase.h"

#include <GL/gl.h>

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

glViewBase::glViewBase(QWidget* parent) : QOpenGLWidget(parent) {
  setFormat(viewFormat());
  // The framebuffer keeps its content between paints: a frame drawn by
  // repaintNow survives until it is composed.
  setUpdateBehavior(QOpenGLWidget::PartialUpdate);
}

glViewBase::~glViewBase() = default;

QSurfaceFormat glViewBase::viewFormat() {
  QSurfaceFormat f = QSurfaceFormat::defaultFormat();
  f.setRenderableType(QSurfaceFormat::OpenGL);
  f.setProfile(QSurfaceFormat::CompatibilityProfile);
  f.setVersion(2, 1);
  f.setSwapInterval(0);
  return f;
}

void glViewBase::installDefaultFormat() { QSurfaceFormat::setDefaultFormat(viewFormat()); }

QSize glViewBase::deviceSize() const {
  const double r = devicePixelRatioF();
  return QSize(int(std::lround(width() * r)), int(std::lround(height() * r)));
}

void glViewBase::initializeGL() {}

// Sizes are taken from width()/height() at every paint, never from the
// arguments here (they may be stale or already scaled).
void glViewBase::resizeGL(int, int) {
  discardSavedFrame();
  mFresh = false;
}

void glViewBase::repaintNow() {
  if (!isVisible() || !isValid()) {
    update();
    return;
  }
  makeCurrent();
  mFresh = false;  // a frame drawn by an earlier repaintNow is replaced
  paintGL();
  doneCurrent();
  mFresh = true;
  update();
}

void glViewBase::paintGL() {
  if (mFresh) {  // the composition after repaintNow: the frame is already there
    mFresh = false;
    return;
  }
  const QSize d = deviceSize();
  glViewport(0, 0, d.width(), d.height());
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_TEXTURE_2D);
  glShadeModel(GL_SMOOTH);
  paintView();
  ++mFrames;
}

void glViewBase::buildScene(glScene&) {}

void glViewBase::paintView() {
  glScene s;
  buildScene(s);
  play(s);
}

void glViewBase::applyProjection(const glScene& s) {
  const QSize d = deviceSize();
  glViewport(0, 0, d.width(), d.height());
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(s.left(), s.right(), s.bottom(), s.top(), -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_STENCIL_TEST);
  glShadeModel(GL_SMOOTH);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void glViewBase::play(const glScene& s) {
  applyProjection(s);
  if (s.clears()) {
    const glColour& c = s.clearColour();
    glClearColor(c.r, c.g, c.b, c.a);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // Texts and scaled pictures go through a painter on this widget; it is
  // opened at the first such item, and GL items after it run as native
  // painting with the projection set again.
  std::unique_ptr<QPainter> painter;
  bool native = false;
  for (const glItem& it : s.items()) {
    const bool overlay =
        it.kind == glItemKind::Text || (it.kind == glItemKind::Image && !it.size.isEmpty());
    if (overlay) {
      if (!painter) {
        painter = std::make_unique<QPainter>(this);
      } else if (native) {
        painter->endNativePainting();
        native = false;
      }
      drawOverlayItem(*painter, it, s);
    } else {
      if (painter && !native) {
        painter->beginNativePainting();
        native = true;
        applyProjection(s);
      }
      drawItemGL(it, s);
    }
  }
  if (painter) {
    if (native) painter->endNativePainting();
    painter->end();
  }
}

void glViewBase::drawItemGL(const glItem& it, const glScene& s) {
  const double r = devicePixelRatioF();
  auto colour = [](const glColour& c) { glColor4f(c.r, c.g, c.b, c.a); };
  switch (it.kind) {
    case glItemKind::Quad:
      colour(it.colour);
      glBegin(GL_QUADS);
      glVertex2d(it.points[0].x, it.points[0].y);
      glVertex2d(it.points[1].x, it.points[0].y);
      glVertex2d(it.points[1].x, it.points[1].y);
      glVertex2d(it.points[0].x, it.points[1].y);
      glEnd();
      break;
    case glItemKind::Line:
    case glItemKind::LineStrip:
      colour(it.colour);
      glLineWidth(float(it.lineWidth * r));
      glBegin(it.kind == glItemKind::Line ? GL_LINES : GL_LINE_STRIP);
      for (const glVertex& v : it.points) glVertex2d(v.x, v.y);
      glEnd();
      glLineWidth(1.0f);
      break;
    case glItemKind::Polygon:
      glBegin(GL_POLYGON);
      for (const glVertex& v : it.points) {
        colour(v.colour);
        glVertex2d(v.x, v.y);
      }
      glEnd();
      break;
    case glItemKind::Image:
      drawImageGL(it, s);
      break;
    case glItemKind::Text:
      break;
  }
}

// A picture drawn pixel for pixel at a raster position. The position is set
// at the projection's lower-left corner (always valid) and moved in window
// pixels with an empty bitmap, so a picture that starts outside the view is
// still drawn where it overlaps.
void glViewBase::drawImageGL(const glItem& it, const glScene& s) {
  if (it.image.isNull()) return;
  const QImage img = it.image.convertToFormat(QImage::Format_RGBA8888).mirrored();
  const QSize d = deviceSize();
  const double px = (it.points[0].x - s.left()) / (s.right() - s.left()) * d.width();
  const double py = (it.points[0].y - s.bottom()) / (s.top() - s.bottom()) * d.height();
  glRasterPos2d(s.left(), s.bottom());
  glBitmap(0, 0, 0.0f, 0.0f, float(std::floor(px + 1e-9)), float(std::floor(py + 1e-9)), nullptr);
  // A picture's pixels are logical pixels (its own ratio aside): on a screen
  // with a higher ratio it is zoomed so it covers the logical size that the
  // scene's placement assumes.
  const float zoom = float(devicePixelRatioF() / std::max(1.0, it.image.devicePixelRatioF()));
  glPixelZoom(zoom, zoom);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, img.bytesPerLine() / 4);
  glDrawPixels(img.width(), img.height(), GL_RGBA, GL_UNSIGNED_BYTE, img.constBits());
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelZoom(1.0f, 1.0f);
}

void glViewBase::drawOverlayItem(QPainter& p, const glItem& it, const glScene& s) {
  const QSizeF logical(width(), height());
  if (it.kind == glItemKind::Image) {
    const QPointF a = s.toPixel(it.points[0].x, it.points[0].y + it.size.height(), logical);
    const QPointF b = s.toPixel(it.points[0].x + it.size.width(), it.points[0].y, logical);
    p.drawImage(QRectF(a, b), it.image);
    return;
  }
  const QPointF a = s.toPixel(it.points[0].x, it.points[0].y, logical);
  p.setFont(it.font);
  p.setPen(QColor::fromRgbF(it.colour.r, it.colour.g, it.colour.b, it.colour.a));
  const QFontMetricsF fm(it.font);
  const QSizeF box(fm.horizontalAdvance(it.text) + 2.0, fm.height());
  double x = a.x(), y = a.y();
  if (it.align & Qt::AlignRight)
    x -= box.width();
  else if (it.align & Qt::AlignHCenter)
    x -= box.width() / 2.0;
  if (it.align & Qt::AlignBottom)
    y -= box.height();
  else if (it.align & Qt::AlignVCenter)
    y -= box.height() / 2.0;
  else if (it.align & Qt::AlignBaseline)
    y -= fm.ascent();  // the anchor on the baseline
  p.drawText(QRectF(QPointF(x, y), box),
             int(it.align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter, it.text);
}

void glViewBase::saveFrame() {
  const QSize d = deviceSize();
  if (d.isEmpty()) return;
  mSavedFrame = QImage(d, QImage::Format_RGBA8888);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, d.width(), d.height(), GL_RGBA, GL_UNSIGNED_BYTE, mSavedFrame.bits());
}

bool glViewBase::restoreFrame() {
  if (!hasSavedFrame()) return false;
  const QSize d = deviceSize();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, d.width(), 0, d.height(), -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_BLEND);
  glRasterPos2i(0, 0);
  glPixelZoom(1.0f, 1.0f);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glDrawPixels(d.width(), d.height(), GL_RGBA, GL_UNSIGNED_BYTE, mSavedFrame.constBits());
  return true;
}
