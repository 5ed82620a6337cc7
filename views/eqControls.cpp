/*
 * Turns mouse events on the small EQ controls into signals. A control that keeps a value updates
 * it before it emits, so a slot that reads the control back gets the new one. The setters emit
 * nothing, so an owner can push a value in without its own slot being called again. Knob positions
 * are rows of a precomputed table, while the Q bar works in log10 of Q and rounds only the value
 * it reports.
 */
#include "views/eqControls.h"

#include <QMouseEvent>
#include <QPixmap>
#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------
eqIndicator::eqIndicator(QWidget* parent) : QLabel(parent) {}

void eqIndicator::changeEqIndicator(bool on) {
  indicatorOn = on;
  setPixmap(
      QPixmap(on ? ":/resources/parts/EQ_button-on.png" : ":/resources/parts/EQ_button-off.png"));
}

void eqIndicator::mousePressEvent(QMouseEvent*) {
  if (clickControl == eqClickNotify) {
    emit eqIndicatorClicked();
  } else if (clickControl == eqClickToggle) {
    changeEqIndicator(!indicatorOn);
    emit selEqOnOff(indicatorOn ? 1 : 0);
  }
}

void eqtypesw::mousePressEvent(QMouseEvent*) { emit selEqType(typeValue); }

void eqOnOffButton::mousePressEvent(QMouseEvent*) { emit mousePressed(0); }

// ---------------------------------------------------------------------------
std::vector<double> knobTableValues(int count, double min, double max, int resolution,
                                    tChangeType type) {
  std::vector<double> t;
  if (count <= 0) return t;
  t.reserve(count);
  // A log table needs both limits positive; otherwise the rows are spaced evenly whatever the
  // type. Four linear rows from -18 to 18 are -18, -9, 0 and 9; two log rows from 10 to 1000 are
  // 10 and 100.
  const bool logSpaced = type != changeTypeLinear && min > 0.0 && max > 0.0;
  for (int i = 0; i < count; ++i) {
    double v = logSpaced ? std::pow(10.0, std::log10(min) + i * std::log10(max / min) / count)
                         : min + i * (max - min) / count;
    if (resolution > 0) v = std::round(v * resolution) / resolution;
    t.push_back(v);
  }
  return t;
}

void widget_knob::prepareKnobTable(int count, double min, double max, int resolution,
                                   tChangeType type) {
  knobTable = knobTableValues(count, min, max, resolution, type);
  knobCount = static_cast<int>(knobTable.size());
  // The outer max must come last: an empty table makes the upper limit -1, and the index still
  // ends at 0.
  knobIndex = std::max(0, std::min(knobIndex, knobCount - 1));
}

void widget_knob::setKnobValue(double v) {
  for (int i = 0; i < knobCount; ++i) {
    // Relies on rows that rise. With rows -18, -9, 0 and 9, a v of -5 selects 0. The negated test
    // also stops at row 0 when v is NaN.
    if (!(knobTable[i] < v)) {
      knobIndex = i;
      return;
    }
  }
}

double widget_knob::getValueDB() const {
  if (knobCount <= 0) return 0.0;
  return knobTable[knobIndex];
}

void widget_knob::mousePressEvent(QMouseEvent* e) {
  dragging = true;
  dragLastY = static_cast<int>(std::lround(e->localPos().y()));
}

void widget_knob::mouseMoveEvent(QMouseEvent* e) {
  if (!dragging) return;
  const int y = static_cast<int>(std::lround(e->localPos().y()));
  // One pixel upwards is one row up, as y grows downwards. dragLastY follows the mouse even while
  // the index is held at an end, so turning back moves the knob at once.
  knobIndex += dragLastY - y;
  knobIndex = std::max(0, std::min(knobIndex, knobCount - 1));
  dragLastY = y;
  emit valueChanged();
}

void widget_knob::mouseReleaseEvent(QMouseEvent*) { dragging = false; }

// ---------------------------------------------------------------------------
double qbarLogFromX(double x, double width) {
  if (!(width > 0.0) || x < 0.0) return kQbarLogMin;
  if (x > width) return kQbarLogMax;
  return kQbarLogMin + x * (kQbarLogMax - kQbarLogMin) / width;
}

// For example 0.86 becomes 9.1 before truncation and gives 0.9; the bar's right end, about 15.996,
// gives 16.0.
double qbarQFromLog(double qLog) { return std::trunc((std::pow(10.0, qLog) + 0.05) * 10.0) / 10.0; }

WidgetQbar::WidgetQbar(QWidget* parent) : glViewBase(parent), qLog(std::log10(0.9)) {}

void WidgetQbar::setQvalue(double q) {
  qValue = q;
  qLog = q > 0.0 && std::isfinite(q) ? std::log10(q) : qLogMin;
  update();
}

void WidgetQbar::setQbarPoint(QMouseEvent* e) {
  // qLog stays unrounded so the bar follows the mouse, while qValue moves in tenths: x = 100 in a
  // 200 pixel bar gives a log of 0.102 and a Q of 1.3.
  qLog = qbarLogFromX(e->localPos().x(), width());
  qValue = qbarQFromLog(qLog);
  // The small addition keeps a product just under a whole number from being cut to the tenth
  // below.
  emit qValueChanged(static_cast<int>(qValue * 10.0 + 1e-9));
  update();
}

void WidgetQbar::mousePressEvent(QMouseEvent* e) { setQbarPoint(e); }

void WidgetQbar::mouseMoveEvent(QMouseEvent* e) {
  if (e->buttons() & Qt::LeftButton) setQbarPoint(e);
}

void WidgetQbar::buildScene(glScene& s) {
  // One logical pixel in graph units, from the logical size.
  const double pixelX = 1.0 / std::max(1, width()), pixelY = 1.0 / std::max(1, height());
  s.setRange(qLogMin - pixelX, qLogMax + pixelX, 0.0, 1.0);
  s.setClearColour(glColour{0.0f, 0.0f, 0.0f, 1.0f});
  s.quad(qLogMin - pixelX, 0.0, qLogMax + pixelX, 1.0, glColour{0.0f, 0.0f, 0.0f, 1.0f});
  s.quad(qLogMin, pixelY, qLogMax, 1.0 - pixelY, glColour{0.0196078f, 0.1529412f, 0.4f, 1.0f});
  const glColour a = bandOn ? glColour{0.4117647f, 0.7176471f, 0.92f, 1.0f}
                            : glColour{0.1317647f, 0.2807843f, 1.0f, 1.0f};
  const glColour b = bandOn ? glColour{0.0117647f, 0.3176471f, 0.8f, 1.0f}
                            : glColour{0.0117647f, 0.1607843f, 0.4156863f, 1.0f};
  // setQvalue sets no limits, so the bar's end is held to the track here.
  const double xe = std::min(std::max(qLog, qLogMin), qLogMax);
  for (const double edge : {pixelY, 1.0 - pixelY})
    s.polygon({{qLogMin, 0.5, a}, {xe, 0.5, a}, {xe, edge, b}, {qLogMin, edge, b}});
}
