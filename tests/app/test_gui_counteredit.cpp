// The counter's line edit under a real (offscreen or Xvfb) application:
// its key whitelist, editing keys, clipboard and the two signals.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>

#include "app/widgetTc.h"

namespace {

// Sends key events to a shown and focused line edit and checks the text, selection, clipboard,
// focus and signals that result. The application is created once for the suite and reused, while
// each test gets a new widget, so text and held keys do not carry over. Focus is set and events
// are processed before a test body runs.
class CounterEdit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these have
    // to be static.
    static int argc = 1;
    static char name[] = "test_gui_counteredit";
    static char* argv[] = {name, nullptr};
    if (!qApp) new QApplication(argc, argv);
  }
  void SetUp() override {
    edit = std::make_unique<widgetTc>();
    edit->show();
    edit->setFocus();
    QApplication::processEvents();
  }
  std::unique_ptr<widgetTc> edit;
};

TEST_F(CounterEdit, OnlyTheWhitelistReachesTheText) {
  // The letters, the semicolon, the minus and the spaces are dropped one by one; the keys after
  // them still arrive.
  QTest::keyClicks(edit.get(), "12:3a;b.4-5 x");
  EXPECT_EQ(edit->text(), "12:3.45");
  QTest::keyClick(edit.get(), Qt::Key_7, Qt::KeypadModifier);
  EXPECT_EQ(edit->text(), "12:3.457");
}

TEST_F(CounterEdit, EditingKeys) {
  edit->setText("00:01:05.25");
  edit->setCursorPosition(5);
  QTest::keyClick(edit.get(), Qt::Key_Backspace);
  EXPECT_EQ(edit->text(), "00:0:05.25");
  QTest::keyClick(edit.get(), Qt::Key_Delete);
  EXPECT_EQ(edit->text(), "00:005.25");
  QTest::keyClick(edit.get(), Qt::Key_Left);
  QTest::keyPress(edit.get(), Qt::Key_Shift);
  // The arrow events carry no shift modifier, so the selection depends on the earlier Shift press
  // being remembered. The cursor is at 3 in "00:005.25", and two steps select "00".
  QTest::keyClick(edit.get(), Qt::Key_Right);
  QTest::keyClick(edit.get(), Qt::Key_Right);
  QTest::keyRelease(edit.get(), Qt::Key_Shift);
  EXPECT_EQ(edit->selectedText(), "00");
  EXPECT_FALSE(edit->shiftHeld);
}

TEST_F(CounterEdit, ClipboardKeysNeedControl) {
  edit->setText("01:02");
  QTest::keyPress(edit.get(), Qt::Key_Control);
  QTest::keyClick(edit.get(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(edit.get(), Qt::Key_C, Qt::ControlModifier);
  QTest::keyRelease(edit.get(), Qt::Key_Control);
  EXPECT_EQ(QApplication::clipboard()->text(), "01:02");
  QTest::keyClick(edit.get(), Qt::Key_A);  // without control: dropped
  EXPECT_EQ(edit->text(), "01:02");
  edit->setText("");
  QTest::keyClick(edit.get(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit->text(), "01:02");
  // Undo takes back the paste as one step.
  QTest::keyClick(edit.get(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(edit->text(), "");
}

TEST_F(CounterEdit, ReturnAndEscapeGiveUpTheFocusAndSignal) {
  QSignalSpy enter(edit.get(), &widgetTc::enterKeyPressed);
  QSignalSpy escape(edit.get(), &widgetTc::escapeKeyPressed);
  for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
    // The previous round gave up the focus, so it has to be set again.
    edit->setFocus();
    edit->setText("12");
    edit->selectAll();
    QTest::keyClick(edit.get(), Qt::Key(key));
    EXPECT_FALSE(edit->hasSelectedText());
    EXPECT_FALSE(edit->hasFocus());
  }
  edit->setFocus();
  QTest::keyClick(edit.get(), Qt::Key_Escape);
  EXPECT_EQ(enter.count(), 2);
  EXPECT_EQ(escape.count(), 1);
  EXPECT_FALSE(edit->hasFocus());
}

}  // namespace
