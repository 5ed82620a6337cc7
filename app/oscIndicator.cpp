/*
 * Two clickable labels each keep a flag and a matching picture in step, changing both on a mouse
 * press before they signal the new state.
 */
#include "app/oscIndicator.h"

#include <QMouseEvent>
#include <QPixmap>

// Sets no picture, so the label stays blank until a pixmap is set.
oscIndicator::oscIndicator(QWidget* parent) : QLabel(parent) {}

void oscIndicator::changeoscIndicator(bool on) {
  isOn = on;
  setPixmap(
      QPixmap(on ? QStringLiteral(":/jpgData/oscOn.png") : QStringLiteral(":/jpgData/oscOff.png")));
}

void oscIndicator::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (clickControl == 2) {
    emit oscIndicatorClicked();
  } else if (clickControl == 1) {
    changeoscIndicator(!isOn);
    // changeoscIndicator() has already stored the new state, so a click on an off indicator emits
    // 1.
    emit selOscOnOff(isOn ? 1 : 0);
  }
}

labelInMonitor::labelInMonitor(QWidget* parent) : QLabel(parent) {}

void labelInMonitor::mousePressEvent(QMouseEvent* event) {
  event->accept();
  isOn = !isOn;
  setPixmap(QPixmap(isOn ? QStringLiteral(":/jpgData/inMoniOn.png")
                         : QStringLiteral(":/jpgData/inMoniOff.png")));
  emit selectEnable(isOn);
}
