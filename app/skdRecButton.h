// The record button: a push button styled from ":/resources/qss/skdRecButton.qss".
#ifndef SCULPT_APP_SKDRECBUTTON_H
#define SCULPT_APP_SKDRECBUTTON_H

#include <QPushButton>

class skdRecButton : public QPushButton {
  Q_OBJECT

 public:
  explicit skdRecButton(QWidget* parent = nullptr);
  ~skdRecButton() override;
};

#endif
