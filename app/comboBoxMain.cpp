/*
 * Hands every key press to keyPressed, bypassing QComboBox's own handling.
 */
#include "app/comboBoxMain.h"

#include <QKeyEvent>

void comboBoxMain::keyPressEvent(QKeyEvent* event) { emit keyPressed(event); }
