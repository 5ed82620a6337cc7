#include "views/widgetEqParamText.h"

#include <QKeyEvent>
#include <cmath>

QString eqParamCutDecimals(const QString& text, int decimals) {
  const QStringList parts = text.split(QLatin1Char('.'));
  if (parts.size() < 2) return text;
  return parts[0] + QLatin1Char('.') + parts[1].left(std::max(0, decimals));
}

QString eqParamValueText(double v, int decimals) {
  const int n = std::max(0, std::min(decimals, 9));
  const long long scale = static_cast<long long>(std::llround(std::pow(10.0, n)));
  const double a = std::fabs(v) + 0.5 / static_cast<double>(scale);
  const long long t = static_cast<long long>(std::floor(a * static_cast<double>(scale)));
  QString s = QString::number(t / scale);
  if (n > 0) s += QLatin1Char('.') + QString::number(t % scale).rightJustified(n, QLatin1Char('0'));
  return v < 0.0 ? QLatin1Char('-') + s : s;
}

void widgetEqParamText::valueConfirmed() {
  setText(eqParamCutDecimals(text(), decimals));
  emit enterKeyPressed();
}

void widgetEqParamText::setValue(double v) { setText(eqParamValueText(v, decimals)); }

void widgetEqParamText::mousePressEvent(QMouseEvent*) {
  setFocus(Qt::MouseFocusReason);
  selectAll();
}

void widgetEqParamText::keyPressEvent(QKeyEvent* e) {
  const int k = e->key();
  if (k >= Qt::Key_0 && k <= Qt::Key_9) {
    insert(QString(QChar('0' + (k - Qt::Key_0))));
  } else if (k == Qt::Key_Minus) {
    insert(QStringLiteral("-"));
  } else if (k == Qt::Key_Period) {
    insert(QStringLiteral("."));
  } else if (k == Qt::Key_Backspace) {
    backspace();
  } else if (k == Qt::Key_Delete) {
    del();
  } else if (k == Qt::Key_Left) {
    cursorBackward(false);
  } else if (k == Qt::Key_Right) {
    cursorForward(false);
  } else if (k == Qt::Key_Return || k == Qt::Key_Enter) {
    clearFocus();
    valueConfirmed();
  }
  e->accept();
}
