// The main window's stereo level meter: meterGraphic holds the state, its two
// bars (drawingMeterWidget) and two OVER lamps (drawingOverWidget) are GL
// children in the main window's form that draw it.
#pragma once

#include <QWidget>
#include "engine/dspTypes.h"

#include "views/glViewBase.h"
#include "views/meterState.h"

class drawingMeterWidget;
class drawingOverWidget;

// Scenes of the bar of channel c (in logical pixels of a w x h bar, positions
// from the bar's mPosition) and of an OVER lamp.
void meterBarScene(glScene& s, const meterState* m, bool ready, int c, const double* position,
                   double w, double h);
void overLampScene(glScene& s, const meterState* m, bool ready, int c, double w, double h);

class meterGraphic : public QWidget, public meterState {
  Q_OBJECT
 public:
  explicit meterGraphic(QWidget* parent = nullptr);

  // Gives bar and lamp ch read access to the state and marks them ready;
  // a pointer still null is skipped.
  void setDrawingParameter(int ch);
  // One update (see meterState::update); the period argument is not read.
  // Repaints left bar, left lamp, right bar, right lamp.
  void setMeterData(const double2& v, int scale, int period);

  drawingMeterWidget* mMeterBar[2] = {nullptr, nullptr};
  drawingOverWidget* mOverLamp[2] = {nullptr, nullptr};

 protected:
  void mousePressEvent(QMouseEvent* e) override;
};

// What a bar and a lamp share: size, channel, readiness, the meter they
// draw, and the press signal (a press is not passed on to the meter).
class meterChildWidget : public glViewBase {
  Q_OBJECT
 public:
  explicit meterChildWidget(QWidget* parent = nullptr) : glViewBase(parent) {}

  int mWidth = 0;
  int mHeight = 0;
  int mChannel = 0;
  bool mReady = false;
  const meterState* mMeter = nullptr;

 signals:
  void mousePressed();

 protected:
  // The logical size is taken at every resize, also before the first paint.
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void takeSize();
  virtual void sizeChanged() {}
};

class drawingMeterWidget : public meterChildWidget {
  Q_OBJECT
 public:
  explicit drawingMeterWidget(QWidget* parent = nullptr) : meterChildWidget(parent) {}

  double mPosition[26] = {};

 protected:
  void buildScene(glScene& s) override;
  void sizeChanged() override;
};

class drawingOverWidget : public meterChildWidget {
  Q_OBJECT
 public:
  explicit drawingOverWidget(QWidget* parent = nullptr) : meterChildWidget(parent) {}

 protected:
  void buildScene(glScene& s) override;
};
