// ctest-labels: no_tsan
// The EQ window's small controls: indicator, type selector and on/off button
// clicks, the numeric field's keys, confirmation and value texts, the total
// gain knob's table and drags, and the Q bar's mouse mapping and colours.
#include <gtest/gtest.h>

#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <cmath>

#include "tests/support/gui/guiHarness.h"
#include "views/eqControls.h"
#include "views/widgetEqParamText.h"

#include "tests/support/gui/eqInput.h"
#include <QWindow>

using namespace eqtest;

TEST(EqIndicator, ClickBehaviourFollowsItsControl) {
  eqIndicator ind;
  Spy<int> onOff(&ind, &eqIndicator::selEqOnOff);
  Spy<> clicked(&ind, &eqIndicator::eqIndicatorClicked);
  press(&ind);  // control 0 (the mixer strips): ignored
  EXPECT_EQ(onOff.count() + clicked.count(), 0);
  EXPECT_FALSE(ind.indicatorOn);

  ind.selectClickControl(eqClickToggle);
  press(&ind);
  press(&ind);
  ASSERT_EQ(onOff.count(), 2);
  EXPECT_EQ(onOff.args[0], 1);
  EXPECT_EQ(onOff.args[1], 0);
  EXPECT_FALSE(ind.indicatorOn);

  ind.selectClickControl(eqClickNotify);
  press(&ind);
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_EQ(onOff.count(), 2);
  EXPECT_FALSE(ind.indicatorOn);  // never changes its own picture

  ind.changeEqIndicator(true);  // emits nothing
  EXPECT_TRUE(ind.indicatorOn);
  EXPECT_EQ(onOff.count() + clicked.count(), 3);
}

TEST(EqIndicator, TypeSelectorAndOnOffButtonEmitOnPress) {
  eqtypesw sel;
  eqOnOffButton button;
  Spy<int> type(&sel, &eqtypesw::selEqType);
  Spy<int> pressed(&button, &eqOnOffButton::mousePressed);
  press(&sel);
  press(&button, QPoint(1, 1), Qt::RightButton);
  ASSERT_EQ(type.count(), 1);
  EXPECT_EQ(type.args[0], 0);
  ASSERT_EQ(pressed.count(), 1);
  EXPECT_EQ(pressed.args[0], 0);
}

TEST(EqParamText, ValueConfirmedCutsDecimalsAndAlwaysEmits) {
  struct Case {
    const char* in;
    int decimals;
    const char* out;
  } cases[] = {
      {"12.345", 1, "12.3"}, {"12", 1, "12"},      {"1.2.3", 1, "1.2"},      {".5", 1, ".5"},
      {"3.", 1, "3."},       {"-0.99", 1, "-0.9"}, {"1000.66", 1, "1000.6"}, {"1.239", 2, "1.23"},
      {"7.5", 0, "7."},      {"", 1, ""},
  };
  widgetEqParamText f;
  Spy<> entered(&f, &widgetEqParamText::enterKeyPressed);
  int n = 0;
  for (const Case& c : cases) {
    f.decimals = c.decimals;
    f.setText(c.in);
    f.valueConfirmed();
    EXPECT_EQ(f.text(), QString(c.out)) << c.in;
    EXPECT_EQ(entered.count(), ++n);
  }
}

TEST(EqParamText, SetValueRoundsHalfUp) {
  struct Case {
    double v;
    int decimals;
    const char* out;
  } cases[] = {
      {0.94, 1, "0.9"}, {0.96, 1, "1.0"},   {16, 1, "16.0"}, {1.05, 2, "1.05"}, {0.1, 1, "0.1"},
      {0.7, 1, "0.7"},  {-0.94, 1, "-0.9"}, {3, 0, "3"},     {0.05, 1, "0.1"},
  };
  widgetEqParamText f;
  for (const Case& c : cases) {
    f.decimals = c.decimals;
    f.setValue(c.v);
    EXPECT_EQ(f.text(), QString(c.out)) << c.v << " with " << c.decimals;
  }
  // Every Q the EQ window writes (tenths from 0.1 to 16) shows as itself.
  f.decimals = 1;
  for (int t = 1; t <= 160; ++t) {
    f.setValue(t / 10.0);
    ASSERT_EQ(f.text(), QString("%1.%2").arg(t / 10).arg(t % 10));
  }
}

TEST(EqParamText, KeysEditOnlyNumbers) {
  QDialog dlg;
  widgetEqParamText f(&dlg);
  dlg.show();
  ASSERT_TRUE(
      gui::waitUntil([&] { return dlg.windowHandle() && dlg.windowHandle()->isExposed(); }));
  f.setText("12");
  f.setCursorPosition(2);
  typeText(&f, "a3b.-");
  EXPECT_EQ(f.text(), "123.-");
  key(&f, Qt::Key_Backspace);
  EXPECT_EQ(f.text(), "123.");
  key(&f, Qt::Key_Left);
  key(&f, Qt::Key_Left);
  key(&f, Qt::Key_Delete);
  EXPECT_EQ(f.text(), "12.");
  key(&f, Qt::Key_Right);
  key(&f, Qt::Key_7, Qt::KeypadModifier);
  EXPECT_EQ(f.text(), "12.7");
  key(&f, Qt::Key_Home);  // ignored: the cursor stays at the end
  key(&f, Qt::Key_5);
  EXPECT_EQ(f.text(), "12.75");
  // A press selects everything, so the next digit replaces the text.
  press(&f, QPoint(3, 3));
  key(&f, Qt::Key_9);
  EXPECT_EQ(f.text(), "9");
  // Copy and paste shortcuts do nothing.
  key(&f, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(f.text(), "9");
}

TEST(EqParamText, ReturnEndsTheEditingThenConfirmsAndEscapeKeepsTheWindowOpen) {
  QDialog dlg;
  widgetEqParamText f(&dlg);
  widgetEqParamText other(&dlg);
  other.move(0, 30);
  dlg.show();
  ASSERT_TRUE(
      gui::waitUntil([&] { return dlg.windowHandle() && dlg.windowHandle()->isExposed(); }));
  QApplication::setActiveWindow(&dlg);
  f.setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(f.hasFocus());
  QStringList order;
  QObject::connect(&f, &QLineEdit::editingFinished, [&] { order << "finished:" + f.text(); });
  QObject::connect(&f, &widgetEqParamText::enterKeyPressed,
                   [&] { order << "entered:" + f.text(); });
  typeText(&f, "3.25");
  key(&f, Qt::Key_Escape);
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(f.text(), "3.25");
  key(&f, Qt::Key_Return);
  EXPECT_FALSE(f.hasFocus());
  EXPECT_EQ(order, QStringList({"finished:3.25", "entered:3.2"}));
  EXPECT_TRUE(dlg.isVisible());
}

TEST(EqKnob, TableHas360RowsThatRoundTripAtOneDecimal) {
  widget_knob k;
  EXPECT_DOUBLE_EQ(k.getValueDB(), 0.0);  // no table yet: guarded
  k.prepareKnobTable(360, -18, 18, 10, changeTypeLinear);
  ASSERT_EQ(k.count(), 360);
  for (int i = 0; i < 360; ++i) {
    const double v = (-180 + i) / 10.0;  // the decimal value as the field parses it
    k.setKnobValue(QString::number(v, 'f', 1).toDouble());
    ASSERT_EQ(k.index(), i) << v;
    ASSERT_EQ(k.getValueDB(), v) << i;
    ASSERT_EQ(QString::number(k.getValueDB(), 'f', 1), QString::number(v, 'f', 1));
  }
  k.setKnobValue(0.0);
  EXPECT_EQ(k.index(), 180);
  k.setKnobValue(18.0);  // every row is below +18: the knob stays
  EXPECT_EQ(k.index(), 180);
  k.setKnobValue(-40.0);
  EXPECT_EQ(k.index(), 0);
  // A new table keeps the row, limited to its last row.
  k.setKnobValue(17.9);
  k.prepareKnobTable(100, -18, 18, 10, changeTypeLinear);
  EXPECT_EQ(k.index(), 99);
  // Log spacing: 1 .. 100 in 4 rows of a decade half.
  const std::vector<double> logRows = knobTableValues(4, 1.0, 100.0, 100, changeTypeLog);
  ASSERT_EQ(logRows.size(), 4u);
  EXPECT_DOUBLE_EQ(logRows[0], 1.0);
  EXPECT_DOUBLE_EQ(logRows[1], 3.16);
  EXPECT_DOUBLE_EQ(logRows[2], 10.0);
  EXPECT_DOUBLE_EQ(logRows[3], 31.62);
}

TEST(EqKnob, DragMovesOneRowPerPixelAndStopsAtTheEnds) {
  widget_knob k;
  k.resize(64, 64);
  k.prepareKnobTable(360, -18, 18, 10, changeTypeLinear);
  k.setKnobValue(0.0);
  Spy<> changed(&k, &widget_knob::valueChanged);
  moveTo(&k, QPoint(30, 10));  // not dragging: nothing
  EXPECT_EQ(changed.count(), 0);
  press(&k, QPoint(30, 40));
  EXPECT_EQ(changed.count(), 0);
  moveTo(&k, QPoint(30, 30));  // up 10 pixels: +1.0 dB
  EXPECT_DOUBLE_EQ(k.getValueDB(), 1.0);
  moveTo(&k, QPoint(30, 35));
  EXPECT_DOUBLE_EQ(k.getValueDB(), 0.5);
  moveTo(&k, QPoint(30, -400));  // far above: last row
  EXPECT_DOUBLE_EQ(k.getValueDB(), 17.9);
  moveTo(&k, QPoint(30, -500));  // still emits at the end
  EXPECT_EQ(k.index(), 359);
  EXPECT_EQ(changed.count(), 4);
  release(&k, QPoint(30, -500));
  moveTo(&k, QPoint(30, 200));
  EXPECT_EQ(changed.count(), 4);
  press(&k, QPoint(30, 0));
  moveTo(&k, QPoint(30, 1000));
  EXPECT_EQ(k.index(), 0);
}

TEST(EqQbar, MouseMapsToTenthsOfQWithinTheBar) {
  struct Case {
    double x, width;
    double q;
  } cases[] = {
      {-5, 100, 0.1}, {0, 100, 0.1},    {105, 100, 16.0}, {100, 100, 16.0},
      {50, 100, 1.3}, {45.3, 100, 1.0}, {10, 0, 0.1},     {10, -3, 0.1},
  };
  for (const Case& c : cases) {
    const double l = qbarLogFromX(c.x, c.width);
    EXPECT_NEAR(qbarQFromLog(l), c.q, 1e-12) << c.x << " in " << c.width;
  }
  WidgetQbar bar;
  bar.resize(100, 14);
  Spy<int> q(&bar, &WidgetQbar::qValueChanged);
  press(&bar, QPoint(-3, 5));
  press(&bar, QPoint(130, 5));
  moveTo(&bar, QPoint(50, 5));
  moveTo(&bar, QPoint(10, 5), Qt::NoButton);  // a move without the left button: ignored
  ASSERT_EQ(q.count(), 3);
  EXPECT_EQ(q.args[0], 1);
  EXPECT_EQ(q.args[1], 160);
  EXPECT_EQ(q.args[2], 13);
}

TEST(EqQbar, DrawsTheBarUpToQInTheBandColours) {
  WidgetQbar bar;
  bar.resize(100, 14);
  bar.show();
  ASSERT_TRUE(
      gui::waitUntil([&] { return bar.windowHandle() && bar.windowHandle()->isExposed(); }));
  bar.setQvalue(1.0);  // log 0: 1/2.204 of the width
  bar.bandOn = true;
  bar.repaint();
  QImage img = bar.grabFramebuffer();
  const int edge = static_cast<int>(100 * 1.0 / 2.204);
  const QColor lit = img.pixelColor(10, 7);
  EXPECT_GT(lit.blue(), 180);
  EXPECT_GT(lit.green(), 120);
  const QColor track = img.pixelColor(edge + 8, 7);
  EXPECT_NEAR(track.red(), 5, 3);
  EXPECT_NEAR(track.green(), 39, 3);
  EXPECT_NEAR(track.blue(), 102, 3);
  EXPECT_EQ(img.pixelColor(50, 0), QColor(0, 0, 0));  // the frame
  bar.bandOn = false;
  bar.repaint();
  img = bar.grabFramebuffer();
  EXPECT_LT(img.pixelColor(10, 7).green(), lit.green());
  // A Q that is no positive number shows an empty bar, never a NaN width.
  bar.setQvalue(0.0);
  bar.repaint();
  img = bar.grabFramebuffer();
  EXPECT_NEAR(img.pixelColor(10, 7).blue(), 102, 3);
}
