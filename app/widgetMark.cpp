/*
 * Paints one flat colour: setColor stores it and asks for a repaint, and buildScene narrows it to
 * float for the quad.
 */
#include "app/widgetMark.h"

WidgetMark::WidgetMark(QWidget* parent) : glViewBase(parent) {}

void WidgetMark::setColor(double r, double g, double b) {
  red = r;
  green = g;
  blue = b;
  repaintNow();
}

void WidgetMark::buildScene(glScene& scene) {
  scene.setRange(0.0, 1.0, 0.0, 1.0);
  scene.setClearColour({0.8f, 0.8f, 0.8f, 1.0f});
  scene.quad(0.0, 0.0, 1.0, 1.0, {float(red), float(green), float(blue), 1.0f});
}
