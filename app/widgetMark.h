// A GL widget that fills itself with one colour.
#ifndef SCULPT_APP_WIDGETMARK_H
#define SCULPT_APP_WIDGETMARK_H

#include "views/glViewBase.h"

class WidgetMark : public glViewBase {
  Q_OBJECT

 public:
  explicit WidgetMark(QWidget* parent = nullptr);

  // Stores the fill colour (each 0 to 1) and repaints.
  void setColor(double r, double g, double b);

  // Until the first setColor the widget shows its clear grey.
  double red = 0.8, green = 0.8, blue = 0.8;

 protected:
  // Cleared to grey (0.8), then one quad over x and y 0 to 1.
  void buildScene(glScene& scene) override;
};

#endif
