// Single-line numeric entry field of the EQ and oscillator windows: takes
// digits, '-' and '.', Backspace, Delete and the left and right arrows and
// swallows every other key (so Escape in a field never closes its window);
// a click selects the whole text; Return or Enter gives up the focus, cuts
// the text to `decimals` decimals and emits enterKeyPressed().
#ifndef SCULPT_VIEWS_WIDGETEQPARAMTEXT_H
#define SCULPT_VIEWS_WIDGETEQPARAMTEXT_H

#include <QLineEdit>

class widgetEqParamText : public QLineEdit {
  Q_OBJECT

 public:
  explicit widgetEqParamText(QWidget* parent = nullptr);

  // Decimals that valueConfirmed() keeps and setValue() writes.
  int decimals = 1;

  // Cuts (never rounds) the text after the first '.' to `decimals`
  // characters, drops anything after a second '.', then emits
  // enterKeyPressed(). A text without '.' stays as it is.
  void valueConfirmed();
  // Writes v rounded half up at `decimals` decimals.
  void setValue(double v);

  // The text valueConfirmed() makes of `text`.
  static QString cutDecimals(const QString& text, int decimals);
  // The text setValue() writes for v.
  static QString valueText(double v, int decimals);

 signals:
  void enterKeyPressed();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

#endif
