// The picture switches of the oscillator window: the generator's on/off
// indicator and the input-monitor switch.
#ifndef SCULPT_APP_OSCINDICATOR_H
#define SCULPT_APP_OSCINDICATOR_H

#include <QLabel>

class QMouseEvent;

// Generator on/off picture. clickControl 1: a click toggles the picture and
// emits selOscOnOff(int); 2: a click emits oscIndicatorClicked() only; any
// other value ignores clicks. Takes the EQ indicator's click-control values.
class oscIndicator : public QLabel {
  Q_OBJECT

 public:
  explicit oscIndicator(QWidget* parent = nullptr);

  void selectClickControl(int control) { clickControl = control; }
  // Shows the on or off picture without emitting.
  void changeoscIndicator(bool on);

  bool isOn = false;
  int clickControl = 1;

 signals:
  void selOscOnOff(int on);
  void oscIndicatorClicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

// Input-monitor switch: every click toggles the picture and emits
// selectEnable(bool) with the new state.
class labelInMonitor : public QLabel {
  Q_OBJECT

 public:
  explicit labelInMonitor(QWidget* parent = nullptr);

  bool isOn = false;

 signals:
  void selectEnable(bool on);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

#endif
