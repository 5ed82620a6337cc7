#include "app/widgetTc.h"

#include <QKeyEvent>

widgetTc::widgetTc(QWidget* parent) : QLineEdit(parent) {}

void widgetTc::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // The held state comes from the key events themselves; the event's modifiers
  // also count so a Control held before the focus arrived still works.
  const bool control = controlHeld || (event->modifiers() & Qt::ControlModifier);
  const bool shift = shiftHeld || (event->modifiers() & Qt::ShiftModifier);
  switch (key) {
    case Qt::Key_Period:
    case Qt::Key_Colon:
    case Qt::Key_0:
    case Qt::Key_1:
    case Qt::Key_2:
    case Qt::Key_3:
    case Qt::Key_4:
    case Qt::Key_5:
    case Qt::Key_6:
    case Qt::Key_7:
    case Qt::Key_8:
    case Qt::Key_9:
      if (!control) {
        const QString t = event->text();
        // The keypad and shifted layouts deliver the same key codes; insert the character itself.
        if (t.size() == 1 &&
            (t[0].isDigit() || t[0] == QLatin1Char('.') || t[0] == QLatin1Char(':')))
          insert(t);
        else
          insert(QString(QChar(key)));
      }
      return;
    case Qt::Key_A:
      if (control) selectAll();
      return;
    case Qt::Key_C:
      if (control) copy();
      return;
    case Qt::Key_V:
      if (control) paste();
      return;
    case Qt::Key_X:
      if (control) cut();
      return;
    case Qt::Key_Y:
      if (control) redo();
      return;
    case Qt::Key_Z:
      if (control) undo();
      return;
    case Qt::Key_Escape:
      deselect();
      clearFocus();
      emit escapeKeyPressed();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      deselect();
      clearFocus();
      emit enterKeyPressed();
      return;
    case Qt::Key_Backspace:
      backspace();
      return;
    case Qt::Key_Delete:
      del();
      return;
    case Qt::Key_Left:
      cursorBackward(shift, 1);
      return;
    case Qt::Key_Right:
      cursorForward(shift, 1);
      return;
    case Qt::Key_Shift:
      shiftHeld = true;
      return;
    case Qt::Key_Control:
      controlHeld = true;
      return;
    default:
      return;  // dropped: letters, ";" and the rest never reach the text
  }
}

void widgetTc::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Shift) shiftHeld = false;
  if (event->key() == Qt::Key_Control) controlHeld = false;
}
