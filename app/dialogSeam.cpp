/*
 * Sends warning boxes and folder questions through two replaceable function pointers. Callers use
 * showWarning() and chooseFolder(), which call whatever handler is set at that moment, at first
 * the standard Qt dialogs.
 */
#include "app/dialogSeam.h"

#include <QMessageBox>

namespace sculpt {

namespace {

void standardWarning(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

QString standardFolder(QWidget* parent, const QString& caption, const QString& start,
                       QFileDialog::Options options)
{
    return QFileDialog::getExistingDirectory(parent, caption, start, options);
}

// Neither pointer is ever null, because the setters put the standard function in place of null;
// the calls therefore need no test.
tWarningHandler sWarning = standardWarning;
tFolderHandler sFolder = standardFolder;

}  // namespace

void showWarning(QWidget* parent, const QString& title, const QString& text)
{
    sWarning(parent, title, text);
}

QString chooseFolder(QWidget* parent, const QString& caption, const QString& start,
                     QFileDialog::Options options)
{
    return sFolder(parent, caption, start, options);
}

tWarningHandler setWarningHandler(tWarningHandler handler)
{
    tWarningHandler old = sWarning;
    sWarning = handler ? handler : standardWarning;
    // Pass this value back to the setter to restore the earlier handler.
    return old;
}

tFolderHandler setFolderHandler(tFolderHandler handler)
{
    tFolderHandler old = sFolder;
    sFolder = handler ? handler : standardFolder;
    return old;
}

}  // namespace sculpt
