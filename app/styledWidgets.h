#pragma once
// Push buttons and a combo box that style themselves from a style sheet of
// the resource bundle. Each is its own meta-object class so that the
// sheet's type selectors (setPointButton { ... }) match it.
#include <QtWidgets/QComboBox>
#include <QtWidgets/QPushButton>

class QKeyEvent;

namespace sculpt {
// The resource read whole and decoded as Latin-1; empty when it cannot be read.
QString readStyleSheet(const QString& resource);
}  // namespace sculpt

// ":/resources/qss/setpointbutton.qss"
class setPointButton : public QPushButton {
  Q_OBJECT
 public:
  explicit setPointButton(QWidget* parent = nullptr);
  ~setPointButton() override;
};

// ":/resources/qss/blackButton.qss"
class blackButton : public QPushButton {
  Q_OBJECT
 public:
  explicit blackButton(QWidget* parent = nullptr);
  ~blackButton() override;
};

// ":/resources/qss/skdPlayButtonQUOR.qss"
class skdPlayButton : public QPushButton {
  Q_OBJECT
 public:
  explicit skdPlayButton(QWidget* parent = nullptr);
  ~skdPlayButton() override;
};

// ":/resources/qss/skdZeroPlayButtonQUOR.qss"
class skdZeroPlayButton : public QPushButton {
  Q_OBJECT
 public:
  explicit skdZeroPlayButton(QWidget* parent = nullptr);
  ~skdZeroPlayButton() override;
};

// ":/resources/qss/whiteButton.qss"
class whiteButton : public QPushButton {
  Q_OBJECT
 public:
  explicit whiteButton(QWidget* parent = nullptr);
  ~whiteButton() override;
};

// ":/resources/qss/zoomInButton.qss"
class zoomInButton : public QPushButton {
  Q_OBJECT
 public:
  explicit zoomInButton(QWidget* parent = nullptr);
  ~zoomInButton() override;
};

// ":/resources/qss/zoomOutButton.qss"
class zoomOutButton : public QPushButton {
  Q_OBJECT
 public:
  explicit zoomOutButton(QWidget* parent = nullptr);
  ~zoomOutButton() override;
};

// ":/resources/qss/skdStopButtonQUOR.qss". Key presses are not handled by
// the button: each is handed on through keyPressed() (the main window
// connects it to its own key handling).
class skdStopButton : public QPushButton {
  Q_OBJECT
 public:
  explicit skdStopButton(QWidget* parent = nullptr);
  ~skdStopButton() override;
 signals:
  void keyPressed(QKeyEvent* event);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// ":/resources/qss/blackComboBox.qss"
class blackComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit blackComboBox(QWidget* parent = nullptr);
  ~blackComboBox() override;
};
