/*
 * Collects the items of one frame in drawing order and converts between graph units and widget
 * pixels. The adding methods fill in the fields that their kind uses and append the item, so a
 * later item is drawn over earlier ones. Points keep the units they came in; the range matters
 * only when a scene is played or a point converted.
 */
#include "views/glScene.h"

#include <algorithm>
#include <limits>

namespace {
template <typename F>
double extent(const std::vector<glVertex>& pts, double init, F pick) {
  double v = init;
  for (const glVertex& p : pts) v = pick(v, p);
  return v;
}
}  // namespace

// An item without points gives +infinity here and -infinity from maxX, so its minimum lies above
// its maximum. For an image or a text only the anchor counts, not the size or the text box.
double glItem::minX() const {
  return extent(points, std::numeric_limits<double>::infinity(),
                [](double v, const glVertex& p) { return std::min(v, p.x); });
}
double glItem::maxX() const {
  return extent(points, -std::numeric_limits<double>::infinity(),
                [](double v, const glVertex& p) { return std::max(v, p.x); });
}
double glItem::minY() const {
  return extent(points, std::numeric_limits<double>::infinity(),
                [](double v, const glVertex& p) { return std::min(v, p.y); });
}
double glItem::maxY() const {
  return extent(points, -std::numeric_limits<double>::infinity(),
                [](double v, const glVertex& p) { return std::max(v, p.y); });
}

glScene::glScene(double left, double right, double bottom, double top)
    : mLeft(left), mRight(right), mBottom(bottom), mTop(top) {}

void glScene::setRange(double left, double right, double bottom, double top) {
  mLeft = left;
  mRight = right;
  mBottom = bottom;
  mTop = top;
}

void glScene::quad(double x0, double y0, double x1, double y1, const glColour& c) {
  glItem it;
  it.kind = glItemKind::Quad;
  it.points = {{x0, y0, c}, {x1, y1, c}};
  it.colour = c;
  mItems.push_back(std::move(it));
}

void glScene::line(double x0, double y0, double x1, double y1, const glColour& c, float width) {
  glItem it;
  it.kind = glItemKind::Line;
  it.points = {{x0, y0, c}, {x1, y1, c}};
  it.colour = c;
  it.lineWidth = width;
  mItems.push_back(std::move(it));
}

void glScene::lineStrip(const std::vector<QPointF>& pts, const glColour& c, float width) {
  glItem it;
  it.kind = glItemKind::LineStrip;
  it.points.reserve(pts.size());
  for (const QPointF& p : pts) it.points.push_back({p.x(), p.y(), c});
  it.colour = c;
  it.lineWidth = width;
  mItems.push_back(std::move(it));
}

void glScene::polygon(const std::vector<glVertex>& vertices) {
  glItem it;
  it.kind = glItemKind::Polygon;
  it.points = vertices;
  // front() needs at least one vertex; an empty polygon is still stored, with the default colour.
  if (!vertices.empty()) it.colour = vertices.front().colour;
  mItems.push_back(std::move(it));
}

void glScene::polygon(const std::vector<QPointF>& pts, const glColour& c) {
  std::vector<glVertex> v;
  v.reserve(pts.size());
  for (const QPointF& p : pts) v.push_back({p.x(), p.y(), c});
  polygon(v);
}

void glScene::image(const QImage& img, double x, double y) {
  glItem it;
  it.kind = glItemKind::Image;
  it.points = {{x, y, {}}};
  it.image = img;
  mItems.push_back(std::move(it));
}

void glScene::imageScaled(const QImage& img, double x0, double y0, double x1, double y1) {
  glItem it;
  it.kind = glItemKind::Image;
  // The corners may come in either order: (5, 1) and (2, 4) give the lower-left point (2, 1) and
  // the size 3 x 3.
  it.points = {{std::min(x0, x1), std::min(y0, y1), {}}};
  it.size = QSizeF(std::abs(x1 - x0), std::abs(y1 - y0));
  it.image = img;
  mItems.push_back(std::move(it));
}

void glScene::text(const QString& s, double x, double y, const glColour& c, const QFont& font,
                   int align) {
  glItem it;
  it.kind = glItemKind::Text;
  it.points = {{x, y, c}};
  it.colour = c;
  it.text = s;
  it.font = font;
  it.align = align;
  mItems.push_back(std::move(it));
}

std::vector<const glItem*> glScene::itemsOfKind(glItemKind kind) const {
  std::vector<const glItem*> out;
  // The pointers lead into mItems, so adding an item or calling clear makes them invalid.
  for (const glItem& it : mItems)
    if (it.kind == kind) out.push_back(&it);
  return out;
}

QPointF glScene::toPixel(double x, double y, const QSizeF& s) const {
  const double px = (x - mLeft) / (mRight - mLeft) * s.width();
  // Pixels count downwards, so y is measured from the top: in a range of 0 to 10 at height 200, y
  // = 7.5 gives 50. The range must not be empty.
  const double py = (mTop - y) / (mTop - mBottom) * s.height();
  return QPointF(px, py);
}

QPointF glScene::toGraph(const QPointF& p, const QSizeF& s) const {
  // Inverse of toPixel for the same size, whose width and height must not be zero.
  const double x = mLeft + p.x() / s.width() * (mRight - mLeft);
  const double y = mTop - p.y() / s.height() * (mTop - mBottom);
  return QPointF(x, y);
}
