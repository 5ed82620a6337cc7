// The counter's line edit: takes digits, ".", ":", editing and clipboard keys
// and Return/Escape; every other key is dropped before QLineEdit sees it.
#ifndef SCULPT_APP_WIDGETTC_H
#define SCULPT_APP_WIDGETTC_H

#include <QLineEdit>

class widgetTc : public QLineEdit {
  Q_OBJECT
 public:
  explicit widgetTc(QWidget* parent = nullptr);

  bool shiftHeld = false;
  bool controlHeld = false;

 signals:
  void enterKeyPressed();
  void escapeKeyPressed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
};

#endif
