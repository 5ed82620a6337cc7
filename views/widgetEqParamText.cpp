/*
 * Filters the input of a numeric line edit and formats its numbers. Keys become line edit calls by
 * hand and never reach QLineEdit's own handler; Return ends in valueConfirmed(), which trims the
 * text before it signals, while setValue() writes text without that signal.
 */
#include "views/widgetEqParamText.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStringList>

#include <cmath>

widgetEqParamText::widgetEqParamText(QWidget* parent) : QLineEdit(parent) {}

QString widgetEqParamText::cutDecimals(const QString& text, int decimals) {
  const QStringList pieces = text.split(QLatin1Char('.'));  // empty pieces kept
  // The point survives even at 0 decimals: "12.345.6" gives "12.3" at 1 and "12." at 0.
  if (pieces.size() < 2) return text;
  return pieces.at(0) + QLatin1Char('.') + pieces.at(1).left(decimals < 0 ? 0 : decimals);
}

QString widgetEqParamText::valueText(double v, int decimals) {
  const int n = decimals < 0 ? 0 : decimals;
  // Adding half a unit of the last kept decimal makes the cut below round: -1.26 at 1 decimal
  // gives 1.31, then "1.3", then "-1.3".
  const double a = std::fabs(v) + 0.5 * std::pow(10.0, -n);
  // The exact decimal expansion of a, cut after n decimals.
  const QString full = QString::number(a, 'f', 20);
  const int point = full.indexOf(QLatin1Char('.'));
  QString text = n > 0 ? full.left(point + 1 + n) : full.left(point);
  // The sign follows v, not the rounded digits, so -0.04 at 1 decimal reads "-0.0".
  if (v < 0) text.prepend(QLatin1Char('-'));
  return text;
}

void widgetEqParamText::valueConfirmed() {
  setText(cutDecimals(text(), decimals));
  emit enterKeyPressed();
}

void widgetEqParamText::setValue(double v) { setText(valueText(v, decimals)); }

void widgetEqParamText::mousePressEvent(QMouseEvent* event) {
  selectAll();
  event->accept();
}

void widgetEqParamText::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  event->accept();  // no key passes on to the window
  if (key >= Qt::Key_0 && key <= Qt::Key_9) {
    insert(QString(QChar('0' + (key - Qt::Key_0))));
    return;
  }
  switch (key) {
    case Qt::Key_Minus:
      insert(QStringLiteral("-"));
      break;
    case Qt::Key_Period:
      insert(QStringLiteral("."));
      break;
    case Qt::Key_Backspace:
      backspace();
      break;
    case Qt::Key_Delete:
      del();
      break;
    case Qt::Key_Left:
      cursorBackward(false, 1);
      break;
    case Qt::Key_Right:
      cursorForward(false, 1);
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      clearFocus();
      valueConfirmed();
      break;
    default:
      break;
  }
}
