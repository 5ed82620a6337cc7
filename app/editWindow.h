// A top-level window holding a second waveform view. The main window keeps
// its view in step with its own and reaches it through `wave`.
#ifndef SCULPT_APP_EDITWINDOW_H
#define SCULPT_APP_EDITWINDOW_H

#include <QWidget>

class trackGraphic;
namespace Ui {
class editWindow;
}

class editWindow : public QWidget {
  Q_OBJECT

 public:
  explicit editWindow(QWidget* parent = nullptr);
  ~editWindow() override;

  trackGraphic* wave = nullptr;  // the form's widgetWave

 private:
  Ui::editWindow* ui = nullptr;
};

#endif
