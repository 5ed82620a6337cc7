#pragma once
// The small controls around the EQ graph: the EQ on/off indicator, the band
// type selectors, the band on/off buttons, the total-gain knob's invisible
// drag surface and the Q bars. Each turns a click or a drag into a signal and
// shows what its owner tells it; none of them knows the EQ's data.
#include <QLabel>
#include <QWidget>
#include <vector>

#include "views/glViewBase.h"

class QMouseEvent;

// Click behaviour of an eqIndicator.
enum tEqClickControl : int {
  eqClickIgnore = 0,
  eqClickToggle = 1,  // a click toggles the indicator and emits selEqOnOff(int)
  eqClickNotify = 2,  // a click emits eqIndicatorClicked() and changes nothing
};

// Spacing of a knob's values: 0 evenly, any other value evenly in log10.
enum tChangeType : int { changeTypeLinear = 0, changeTypeLog = 1 };

class eqIndicator : public QLabel {
  Q_OBJECT
 public:
  explicit eqIndicator(QWidget* parent = nullptr);
  void selectClickControl(tEqClickControl c) { clickControl = c; }
  // Shows the on or off picture; emits nothing.
  void changeEqIndicator(bool on);
  bool indicatorOn = false;
  tEqClickControl clickControl = eqClickIgnore;

 signals:
  void selEqOnOff(int state);
  void eqIndicatorClicked();

 protected:
  void mousePressEvent(QMouseEvent*) override;
};

class eqtypesw : public QLabel {
  Q_OBJECT
 public:
  explicit eqtypesw(QWidget* parent = nullptr) : QLabel(parent) {}
  int typeValue = 0;
 signals:
  void selEqType(int type);

 protected:
  void mousePressEvent(QMouseEvent*) override;
};

class eqOnOffButton : public QLabel {
  Q_OBJECT
 public:
  explicit eqOnOffButton(QWidget* parent = nullptr) : QLabel(parent) {}
 signals:
  void mousePressed(int);

 protected:
  void mousePressEvent(QMouseEvent*) override;
};

// The value table of a knob: count rows from min towards max (max itself is
// not a row), each rounded to the nearest multiple of 1 / resolution.
std::vector<double> knobTableValues(int count, double min, double max, int resolution,
                                    tChangeType type);

class widget_knob : public QWidget {
  Q_OBJECT
 public:
  explicit widget_knob(QWidget* parent = nullptr) : QWidget(parent) {}
  void prepareKnobTable(int count, double min, double max, int resolution, tChangeType type);
  // Moves to the first row whose value is not below v (stays when every row
  // is below v); emits nothing.
  void setKnobValue(double v);
  // The current row's value; 0 dB while there is no table.
  double getValueDB() const;
  int index() const { return knobIndex; }
  int count() const { return knobCount; }

 signals:
  void valueChanged();

 protected:
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  std::vector<double> knobTable;
  int knobCount = 0;
  int knobIndex = 0;
  int dragLastY = 0;
  bool dragging = false;
};

// Q bar geometry: the bar's log10 Q for a mouse x in a bar W pixels wide
// (clamped to the bar's range; qLogMin when the bar has no width), and the
// Q of a log10 value rounded half up to tenths.
constexpr double kQbarLogMin = -1.0;
constexpr double kQbarLogMax = 1.204;
double qbarLogFromX(double x, double width);
double qbarQFromLog(double qLog);

class WidgetQbar : public glViewBase {
  Q_OBJECT
 public:
  explicit WidgetQbar(QWidget* parent = nullptr);
  // Shows q (no signal, no limits); a q that is not a positive number shows
  // the bar empty.
  void setQvalue(double q);
  // The mouse-to-Q step of a press or a drag.
  void setQbarPoint(QMouseEvent* e);
  double value() const { return qValue; }
  double logValue() const { return qLog; }
  bool bandOn = false;
  // The bar as a scene: frame, dark track, and the bar up to Q shaded from
  // its centre line to its edges.
  void buildScene(glScene& scene) override;

 signals:
  void qValueChanged(int qTimesTen);

 protected:
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;

 private:
  double qValue = 0.9;
  double qLog;
  double qLogMin = kQbarLogMin;
  double qLogMax = kQbarLogMax;
};
