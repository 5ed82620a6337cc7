#pragma once
// Shared pieces of the waveform view's GUI tests: a shown view at the main
// window's size, its frame read back, and graph-unit to pixel mapping.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QWidget>

#include <cmath>
#include <memory>
#include <vector>

#include "views/trackGraphic.h"

namespace tb {

class TrackViewFixture : public ::testing::Test {
 protected:
  std::unique_ptr<QWidget> top;
  trackGraphic* view = nullptr;
  static constexpr int kW = 704, kH = 184;  // the main window's view

  void SetUp() override {
    top = std::make_unique<QWidget>();
    top->resize(kW, kH);
    view = new trackGraphic(top.get());
    view->setGeometry(0, 0, kW, kH);
    view->setMouseTracking(true);
    top->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(top.get()));
    ASSERT_TRUE(view->isValid()) << "no GL context";
  }
  void TearDown() override { top.reset(); }

  // The frame as drawn, in device pixels, top row first.
  QImage frame() { return view->grabFramebuffer().convertToFormat(QImage::Format_RGB32); }

  double ratio() const { return view->devicePixelRatioF(); }
  // Device pixel column and row of a point in graph units.
  double col(double x) const {
    return (x - view->mLeft) / (view->mRight - view->mLeft) * kW * ratio();
  }
  double row(double y) const {
    return (view->mTop - y) / (view->mTop - view->mBottom) * kH * ratio();
  }
  QRgb at(const QImage& img, double x, double y) const {
    return img.pixel(int(std::floor(col(x))), int(std::floor(row(y))));
  }
  // Logical pixel position of a graph point, for mouse events.
  QPoint mouseAt(double x, double y) const {
    return QPoint(int(std::lround(col(x) / ratio())), int(std::lround(row(y) / ratio())));
  }
};

// Distance of two colours, largest channel difference.
inline int colourDistance(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                   std::abs(qBlue(a) - qBlue(b))});
}

// Columns in which two frames differ.
inline std::vector<int> differingColumns(const QImage& a, const QImage& b) {
  std::vector<int> cols;
  for (int x = 0; x < a.width(); ++x)
    for (int y = 0; y < a.height(); ++y)
      if (a.pixel(x, y) != b.pixel(x, y)) {
        cols.push_back(x);
        break;
      }
  return cols;
}

}  // namespace tb
