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
void meterBarScene(glScene& s, const meterState* m, bool ready, int c, const double* position, double w, double h);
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

class drawingMeterWidget : public glViewBase {
  Q_OBJECT
 public:
  explicit drawingMeterWidget(QWidget* parent = nullptr);

  int mWidth = 0;
  int mHeight = 0;
  int mChannel = 0;
  bool mReady = false;
  double mPosition[26] = {};
  const meterState* mMeter = nullptr;

 signals:
  void mousePressed();

 protected:
  void resizeGL(int w, int h) override;
  void buildScene(glScene& s) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  void updateGeometry();
};

class drawingOverWidget : public glViewBase {
  Q_OBJECT
 public:
  explicit drawingOverWidget(QWidget* parent = nullptr);

  int mWidth = 0;
  int mHeight = 0;
  int mChannel = 0;
  bool mReady = false;
  const meterState* mMeter = nullptr;

 signals:
  void mousePressed();

 protected:
  void resizeGL(int w, int h) override;
  void buildScene(glScene& s) override;
  void mousePressEvent(QMouseEvent* e) override;
};
