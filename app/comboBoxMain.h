// The device combo box of the main window: its key presses go to the main
// window's transport keys instead of changing the selected device.
#ifndef SCULPT_APP_COMBOBOXMAIN_H
#define SCULPT_APP_COMBOBOXMAIN_H
#include <QComboBox>
class QKeyEvent;
class comboBoxMain : public QComboBox {
  Q_OBJECT
 public:
  explicit comboBoxMain(QWidget* parent = nullptr) : QComboBox(parent) {}
 signals:
  void keyPressed(QKeyEvent* event);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};
#endif
