// ctest-labels: no_tsan
// (Qt on xcb starts its X11 and D-Bus threads whose futex locks ThreadSanitizer cannot see.)
// The numeric entry field of the EQ and oscillator windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <cstdlib>

#include "tests/support/gui/guiHarness.h"

#include "views/widgetEqParamText.h"

namespace {

// Key and mouse input delivered the way the window system would.
void key(QWidget* w, int k, Qt::KeyboardModifiers m = Qt::NoModifier, const QString& text = {}) {
  // The events live on the stack because sendEvent delivers synchronously and takes no ownership.
  // They go straight to the widget, whether or not it has focus.
  QKeyEvent press(QEvent::KeyPress, k, m, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, k, m, text);
  QApplication::sendEvent(w, &release);
}
void keys(QWidget* w, const char* s) {
  for (; *s; ++s) {
    const char c = *s;
    // Qt's letter key codes are those of the capitals, so 'x' is sent as Qt::Key_X while the text
    // passed below stays "x".
    int k =
        c >= 'a' && c <= 'z' ? Qt::Key_A + (c - 'a') : int(c);  // digits, '.', '-' are their codes
    key(w, k, Qt::NoModifier, QString(QChar(c)));
  }
}
void click(QWidget* w, QPoint at) {
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  // The release carries Qt::NoButton as its button state, since that state is the one after the
  // event; the press already counts its own button.
  QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

struct CutCase {
  const char* text;
  int decimals;
  const char* result;
};

// Digits count from the first point, and a second point ends the number: "1.2.3" with one decimal
// gives "1.2" and ".." gives ".". With zero decimals the point itself stays, so "5.5" becomes
// "5.".
TEST(WidgetEqParamText, ValueConfirmedCutsDecimalsAndAlwaysSignals) {
  const CutCase cases[] = {
      {"12.345", 1, "12.3"}, {"12", 1, "12"}, {"1.2.3", 1, "1.2"},
      {".5", 1, ".5"},       {"3.", 1, "3."}, {"-7.891", 2, "-7.89"},
      {"..", 1, "."},        {"", 2, ""},     {"5.5", 0, "5."},
  };
  widgetEqParamText field(nullptr);
  int signalled = 0;
  QObject::connect(&field, &widgetEqParamText::enterKeyPressed, [&] { ++signalled; });
  int n = 0;
  for (const CutCase& k : cases) {
    field.decimals = k.decimals;
    field.setText(QString::fromUtf8(k.text));
    field.valueConfirmed();
    EXPECT_EQ(field.text().toStdString(), k.result) << k.text;
    // n rises once per case, so a missing or doubled signal fails at the case that caused it, the
    // empty text included.
    EXPECT_EQ(signalled, ++n);
  }
}

struct ValueCase {
  double v;
  int decimals;
  const char* text;
};

// Unlike the cut in valueConfirmed, this pads with zeros (16 gives "16.0"), carries (0.96 gives
// "1.0") and writes no point at zero decimals.
TEST(WidgetEqParamText, SetValueRoundsHalfUp) {
  const ValueCase cases[] = {
      {0.94, 1, "0.9"},   {0.96, 1, "1.0"}, {16, 1, "16.0"},      {1.05, 2, "1.05"},
      {-0.26, 1, "-0.3"}, {0.1, 1, "0.1"},  {-16.0, 2, "-16.00"}, {1000, 0, "1000"},
  };
  widgetEqParamText field(nullptr);
  for (const ValueCase& k : cases) {
    field.decimals = k.decimals;
    field.setValue(k.v);
    EXPECT_EQ(field.text().toStdString(), k.text) << k.v;
  }
}

TEST(WidgetEqParamText, KeysOfANumberOnly) {
  // Declared before the field so that it is destroyed after it; a parent destroyed first would
  // delete its child, which is on the stack here.
  QWidget window;
  widgetEqParamText field(&window);
  window.show();
  field.setFocus();
  field.setText("");
  // The filter goes by character, not position: the letters are dropped, but a minus after the
  // point is kept.
  keys(&field, "1a2.-x5");
  EXPECT_EQ(field.text(), "12.-5");
  // Arrows move the cursor; Backspace and Delete remove one character.
  key(&field, Qt::Key_Left);
  // The cursor stands between '-' and '5', so the minus goes.
  key(&field, Qt::Key_Backspace);
  EXPECT_EQ(field.text(), "12.5");
  key(&field, Qt::Key_Left);
  // The cursor is now before the point, which Delete removes.
  key(&field, Qt::Key_Delete);
  EXPECT_EQ(field.text(), "125");
  key(&field, Qt::Key_Right);
  key(&field, Qt::Key_9, Qt::KeypadModifier, "9");
  EXPECT_EQ(field.text(), "1259");
  // Home, copy/paste and Escape do nothing and do not reach the window.
  key(&field, Qt::Key_Home);
  key(&field, Qt::Key_A, Qt::ControlModifier);
  key(&field, Qt::Key_V, Qt::ControlModifier);
  key(&field, Qt::Key_Escape);
  // The 7 lands at the end, which shows that Home left the cursor alone and Ctrl+A selected
  // nothing that typing would replace.
  key(&field, Qt::Key_7, Qt::NoModifier, "7");
  EXPECT_EQ(field.text(), "12597");
  EXPECT_TRUE(window.isVisible());
}

TEST(WidgetEqParamText, ClickSelectsAllAndReturnConfirms) {
  QWidget window;
  widgetEqParamText field(&window);
  window.show();
  field.setText("-16.257");
  // Puts the cursor inside the text with nothing selected, so the selection checked below comes
  // from the click.
  field.setCursorPosition(2);
  click(&field, QPoint(3, 3));
  EXPECT_EQ(field.selectedText(), "-16.257");
  // Typing replaces the selection.
  keys(&field, "3.456");
  EXPECT_EQ(field.text(), "3.456");
  field.setFocus();
  int confirmed = 0;
  QObject::connect(&field, &widgetEqParamText::enterKeyPressed, [&] { ++confirmed; });
  key(&field, Qt::Key_Return);
  // Cut, not rounded: 3.456 would round to 3.5. This test has not set decimals yet, so the single
  // digit comes from the field's initial value.
  EXPECT_EQ(field.text(), "3.4");
  EXPECT_EQ(confirmed, 1);
  EXPECT_FALSE(field.hasFocus());
  field.setFocus();
  field.decimals = 2;
  field.setText("7.891");
  key(&field, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(field.text(), "7.89");
  EXPECT_EQ(confirmed, 2);
}

}  // namespace
