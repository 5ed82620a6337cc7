/*
 * Both constructors run the same setup once the base class is built, leaving a progress dialog
 * that its own timer and value changes do not open.
 */
#include "app/skdProgressDialog.h"

#include <limits>

void sculpt::keepHidden(QProgressDialog* dialog) {
  // The largest int is about 24.8 days in milliseconds. Setting a duration can itself restart the
  // timer, so the reset has to come second.
  dialog->setMinimumDuration(std::numeric_limits<int>::max());
  dialog->reset();  // stops the timer the constructor started
}

skdProgressDialog::skdProgressDialog(QWidget* parent, Qt::WindowFlags flags)
    : QProgressDialog(parent, flags) {
  myConstructor();
}

skdProgressDialog::skdProgressDialog(const QString& labelText, const QString& cancelButtonText,
                                     int minimum, int maximum, QWidget* parent,
                                     Qt::WindowFlags flags)
    : QProgressDialog(labelText, cancelButtonText, minimum, maximum, parent, flags) {
  myConstructor();
}

skdProgressDialog::~skdProgressDialog() = default;

void skdProgressDialog::myConstructor() {
  setModal(false);
  // Clears just these two bits and keeps the caller's other window flags.
  setWindowFlags(windowFlags() & ~(Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint));
  sculpt::keepHidden(this);
}
