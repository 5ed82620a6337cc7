#pragma once
// A numeric entry field: digits, "-" and "." only, the text cut to `decimals`
// decimals when confirmed; Return gives up the focus and confirms.
#include <QLineEdit>

class widgetEqParamText : public QLineEdit {
  Q_OBJECT
 public:
  explicit widgetEqParamText(QWidget* parent = nullptr) : QLineEdit(parent) {}
  int decimals = 1;
  // Cuts the decimals beyond `decimals` (no rounding), then emits
  // enterKeyPressed().
  void valueConfirmed();
  // Writes v rounded half up to `decimals` decimals.
  void setValue(double v);

 signals:
  void enterKeyPressed();

 protected:
  void mousePressEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
};

// The text valueConfirmed() leaves, and the text setValue() writes.
QString eqParamCutDecimals(const QString& text, int decimals);
QString eqParamValueText(double v, int decimals);
