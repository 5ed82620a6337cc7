// A drawing of one GL view as plain data: filled rectangles, lines, line
// strips, polygons with per-vertex colours, images and texts, all in graph
// units of an orthographic view (x from left to right, y upwards from bottom
// to top). Views build a scene from their model (tested without GL) and hand
// it to glViewBase::play, which sends it to OpenGL in the order of the items.
#pragma once

#include <QFont>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <vector>

struct glColour {
  float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
  // From 0..255 components (the way the views' colours are written).
  static glColour rgb255(int r, int g, int b, float a = 1.0f) {
    return glColour{r / 255.0f, g / 255.0f, b / 255.0f, a};
  }
  bool operator==(const glColour& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
  bool operator!=(const glColour& o) const { return !(*this == o); }
};

struct glVertex {
  double x = 0.0, y = 0.0;
  glColour colour;
};

enum class glItemKind {
  Quad,       // filled rectangle: points[0] and points[1] are opposite corners
  Line,       // one segment points[0]..points[1]
  LineStrip,  // connected segments through all points
  Polygon,    // filled convex polygon, colour per vertex (smooth shading)
  Image,      // picture, lower-left corner at points[0]; see glItem::size
  Text        // text anchored at points[0] with glItem::align
};

struct glItem {
  glItemKind kind = glItemKind::Quad;
  std::vector<glVertex> points;
  glColour colour;         // every kind but Polygon (whose vertices carry their own)
  float lineWidth = 1.0f;  // Line and LineStrip, in logical pixels
  QImage image;            // Image
  QSizeF size;             // Image: size in graph units; empty = the picture's own pixels
  QString text;            // Text
  QFont font;              // Text
  int align = 0;           // Text: Qt::Alignment flags relative to the anchor

  // Horizontal and vertical extent of the item's points.
  double minX() const;
  double maxX() const;
  double minY() const;
  double maxY() const;
};

class glScene {
 public:
  glScene(double left = 0.0, double right = 1.0, double bottom = 0.0, double top = 1.0);

  // The graph-unit rectangle that the view spans (the orthographic projection).
  void setRange(double left, double right, double bottom, double top);
  double left() const { return mLeft; }
  double right() const { return mRight; }
  double bottom() const { return mBottom; }
  double top() const { return mTop; }

  // The frame starts cleared to this colour unless clearing is switched off
  // (an overlay drawn over a restored frame).
  void setClearColour(const glColour& c) { mClearColour = c; }
  const glColour& clearColour() const { return mClearColour; }
  void setClears(bool on) { mClears = on; }
  bool clears() const { return mClears; }

  void quad(double x0, double y0, double x1, double y1, const glColour& c);
  void line(double x0, double y0, double x1, double y1, const glColour& c, float width = 1.0f);
  void lineStrip(const std::vector<QPointF>& pts, const glColour& c, float width = 1.0f);
  void polygon(const std::vector<glVertex>& vertices);
  void polygon(const std::vector<QPointF>& pts, const glColour& c);
  // Picture with its lower-left corner at (x, y), drawn pixel for pixel
  // (one picture pixel = one device pixel).
  void image(const QImage& img, double x, double y);
  // Picture scaled to the graph-unit rectangle (x0, y0)..(x1, y1).
  void imageScaled(const QImage& img, double x0, double y0, double x1, double y1);
  // Text whose anchor (x, y) sits at the side of its box given by align
  // (Qt::AlignLeft/Right/HCenter with Qt::AlignTop/Bottom/VCenter).
  void text(const QString& s, double x, double y, const glColour& c, const QFont& font, int align);

  void clear() { mItems.clear(); }
  const std::vector<glItem>& items() const { return mItems; }
  std::vector<const glItem*> itemsOfKind(glItemKind kind) const;

  // Mapping from graph units to logical widget pixels (y downwards) for a
  // widget of the given logical size, and back.
  QPointF toPixel(double x, double y, const QSizeF& logicalSize) const;
  QPointF toGraph(const QPointF& pixel, const QSizeF& logicalSize) const;

 private:
  double mLeft, mRight, mBottom, mTop;
  glColour mClearColour{0.0f, 0.0f, 0.0f, 0.0f};
  bool mClears = true;
  std::vector<glItem> mItems;
};
