#pragma once
// Checks every open road runs before and after asking the library about a
// file: extensions, rates, the parse-failure message and file-name texts.
// The warnings are modal, show file names as plain text and return after
// the user presses Ok. Translation context "QObject".
#include <QtCore/QString>

class QLabel;
class QWidget;

// True when the text after the path's last "." (lower-cased) is "wav",
// "dsf" or "dff"; otherwise shows "Cannot Open" / "<name>\nUnsupported
// audio file." and returns false.
bool isValidFileExtension(QWidget* parent, const QString* path);
// The same against the table of files that can be combined.
bool isValidFileExtensionForCombine(QWidget* parent, const QString* path);
// True for 44100..384000 and 2822400..11289600 Hz; otherwise shows
// "Unsupported sampling frequency." and returns false.
bool isValidFs(QWidget* parent, unsigned int fs);
// Shows the same warning as a failed extension check.
void showMessageBox_parseFailed(QWidget* parent, const QString* path);
// The part of the path after its last "/".
QString fileNameString(const QString* path);
// `text` shortened in the middle to the label's width in its current font.
QString elidedString(QString text, QLabel* label);

namespace sculpt {
// A modal warning box with the single button Ok and no default button; its
// text is plain text (a file name holding markup is shown as written).
void warningBox(QWidget* parent, const QString& title, const QString& text);
// Shows a file name in a label as plain text, elided in the middle.
void showFileName(QLabel* label, const QString& name);
}  // namespace sculpt
