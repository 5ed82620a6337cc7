// The channel strip's two-channel meter: the meter algorithm on a 6-row table,
// drawn as two vertical bars (left channel in the right half) with their OVER
// lamps on top, in fractions of the widget's size.
#pragma once

#include "engine/dspTypes.h"

#include "views/glViewBase.h"
#include "views/meterState.h"

void stripMeterScene(glScene& s, const meterState& m);

class chStripMeter : public glViewBase, public meterState {
  Q_OBJECT
 public:
  explicit chStripMeter(QWidget* parent = nullptr);

  // One update (steps as on the main meter, without repainting: the caller
  // repaints after feeding every strip). The period argument is not read.
  void setMeterData(const double2& v, int scale, int period);

  int mWidth = 0;
  int mHeight = 0;

 protected:
  void resizeGL(int w, int h) override;
  void buildScene(glScene& s) override;
  void mousePressEvent(QMouseEvent*) override {}
};
