/*
 * Screens audio files by extension and sampling rate, and tells the user when one is refused. Each
 * check returns true silently, or shows a modal warning and then returns false, so a caller can
 * simply stop on false without a message of its own. The box and label helpers force plain text,
 * because file names pass through them.
 */
#include "app/audioFileChecker.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>

namespace {
// Entries must be lower case, since checkExtension lowers the path's ending before comparing.
const QString validExtensions[3] = {QStringLiteral("wav"), QStringLiteral("dsf"),
                                    QStringLiteral("dff")};
const QString validExtensionsForCombine[3] = {QStringLiteral("wav"), QStringLiteral("dsf"),
                                              QStringLiteral("dff")};

bool checkExtension(QWidget* parent, const QString* path, const QString (&table)[3]) {
  // "take.WAV" gives "wav". Without a dot the whole path is compared and refused, and for
  // "/a.b/take" the ending is "b/take", which fails too.
  const QString ext = path->split('.', Qt::KeepEmptyParts, Qt::CaseSensitive).last().toLower();
  for (const QString& valid : table)
    if (ext == valid) return true;
  showMessageBox_parseFailed(parent, path);
  return false;
}
}  // namespace

void sculpt::warningBox(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(static_cast<QPushButton*>(nullptr));
  box.exec();
}

void sculpt::showFileName(QLabel* label, const QString& name) {
  label->setTextFormat(Qt::PlainText);
  label->ensurePolished();  // elide with the font the label's style sheet gives it
  // The text is shortened for the width at this moment; a label resized later needs another call.
  label->setText(elidedString(name, label));
}

bool isValidFileExtension(QWidget* parent, const QString* path) {
  return checkExtension(parent, path, validExtensions);
}

bool isValidFileExtensionForCombine(QWidget* parent, const QString* path) {
  return checkExtension(parent, path, validExtensionsForCombine);
}

bool isValidFs(QWidget* parent, unsigned int fs) {
  // Both ranges include their ends, and rates between them are refused, for example 705600.
  if ((fs >= 44100 && fs <= 384000) || (fs >= 2822400 && fs <= 11289600)) return true;
  sculpt::warningBox(parent, QObject::tr("Cannot Open"),
                     QObject::tr("Unsupported sampling frequency."));
  return false;
}

void showMessageBox_parseFailed(QWidget* parent, const QString* path) {
  sculpt::warningBox(parent, QObject::tr("Cannot Open"),
                     fileNameString(path) + "\n" + QObject::tr("Unsupported audio file."));
}

QString fileNameString(const QString* path) { return path->split('/', Qt::KeepEmptyParts).last(); }

QString elidedString(QString text, QLabel* label) {
  return QFontMetrics(label->font()).elidedText(text, Qt::ElideMiddle, label->width(), 0);
}
