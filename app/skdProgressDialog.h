#pragma once
// The non-modal progress dialog of the main, export and combine windows:
// no close button, no help button, and it never shows itself (only an
// explicit show() does).
#include <QtWidgets/QProgressDialog>

namespace sculpt {
// Stops Qt's minimum-duration timer (started by QProgressDialog's own
// constructor, it would show a hidden dialog after four seconds) and keeps
// setValue() from showing the dialog on its own.
void keepHidden(QProgressDialog* dialog);
}  // namespace sculpt

class skdProgressDialog : public QProgressDialog {
  Q_OBJECT
 public:
  explicit skdProgressDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  skdProgressDialog(const QString& labelText, const QString& cancelButtonText, int minimum,
                    int maximum, QWidget* parent = nullptr,
                    Qt::WindowFlags flags = Qt::WindowFlags());
  ~skdProgressDialog() override;
  // Not modal; window flags without the close and context-help buttons.
  void myConstructor();
};
