// The one place where the application shows a modal warning box or asks for
// a folder. Tests replace the handlers to answer without a window.
#ifndef SCULPT_APP_DIALOGSEAM_H
#define SCULPT_APP_DIALOGSEAM_H

#include <QFileDialog>
#include <QString>

class QWidget;

namespace sculpt {

// A warning box with a title, a text and one OK button.
typedef void (*tWarningHandler)(QWidget* parent, const QString& title, const QString& text);
// A folder chooser; returns the chosen folder or an empty string.
typedef QString (*tFolderHandler)(QWidget* parent, const QString& caption, const QString& start,
                                  QFileDialog::Options options);

void showWarning(QWidget* parent, const QString& title, const QString& text);
QString chooseFolder(QWidget* parent, const QString& caption, const QString& start,
                     QFileDialog::Options options);

// Null restores the standard dialogs. Returns the previous handler.
tWarningHandler setWarningHandler(tWarningHandler handler);
tFolderHandler setFolderHandler(tFolderHandler handler);

}  // namespace sculpt

#endif
