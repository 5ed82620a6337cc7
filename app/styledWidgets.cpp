/*
 * Reads style sheets from the resource bundle and applies them as widgets are constructed. The
 * buttons get their constructors and destructors from one macro; the combo box is written out
 * because the macro's base class is QPushButton.
 */
#include "app/styledWidgets.h"

#include <QtCore/QFile>

QString sculpt::readStyleSheet(const QString& resource) {
  QFile f(resource);
  if (!f.open(QIODevice::ReadOnly)) return QString();
  // Latin-1 turns each byte into one character, so a two-byte UTF-8 character in a sheet would
  // arrive as two.
  return QString::fromLatin1(f.readAll());
}

// The sheet argument must be a string literal, because it is joined to the path at compile time.
#define SCULPT_STYLED_BUTTON_IMPL(Name, sheet)                                       \
  Name::Name(QWidget* parent) : QPushButton(parent) {                                \
    setStyleSheet(sculpt::readStyleSheet(QStringLiteral(":/resources/qss/" sheet))); \
  }                                                                                  \
  Name::~Name() = default;

SCULPT_STYLED_BUTTON_IMPL(setPointButton, "setpointbutton.qss")
SCULPT_STYLED_BUTTON_IMPL(blackButton, "blackButton.qss")
SCULPT_STYLED_BUTTON_IMPL(skdPlayButton, "skdPlayButtonQUOR.qss")
SCULPT_STYLED_BUTTON_IMPL(skdZeroPlayButton, "skdZeroPlayButtonQUOR.qss")
SCULPT_STYLED_BUTTON_IMPL(whiteButton, "whiteButton.qss")
SCULPT_STYLED_BUTTON_IMPL(zoomInButton, "zoomInButton.qss")
SCULPT_STYLED_BUTTON_IMPL(zoomOutButton, "zoomOutButton.qss")
SCULPT_STYLED_BUTTON_IMPL(skdStopButton, "skdStopButtonQUOR.qss")

#undef SCULPT_STYLED_BUTTON_IMPL

void skdStopButton::keyPressEvent(QKeyEvent* event) { emit keyPressed(event); }

blackComboBox::blackComboBox(QWidget* parent) : QComboBox(parent) {
  setStyleSheet(sculpt::readStyleSheet(QStringLiteral(":/resources/qss/blackComboBox.qss")));
}
blackComboBox::~blackComboBox() = default;
