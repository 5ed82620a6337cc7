/*
 * Loads the button's style sheet once, at construction; an unreadable resource leaves it empty.
 */
#include "app/skdRecButton.h"

#include "app/styledWidgets.h"

skdRecButton::skdRecButton(QWidget* parent) : QPushButton(parent) {
  setStyleSheet(sculpt::readStyleSheet(QStringLiteral(":/resources/qss/skdRecButton.qss")));
}

skdRecButton::~skdRecButton() = default;
