// ctest-labels: no_tsan
// (Qt on xcb starts its X11 and D-Bus threads whose futex locks ThreadSanitizer cannot see.)
// The recording set-up window and the record button.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/dialogRecSetup.h"
#include "app/channelPairs.h"
#include "app/skdRecButton.h"
#include "tests/support/gui/guiHarness.h"

namespace {

// Builds the recording set-up window in each test and checks its form, its lists, the folder
// choice and its result, then checks the record button's style. The window works on the current
// directory, which belongs to the whole process: its constructor moves to the Music folder if
// there is one, and the folder button moves it again. The fixture therefore returns to the home
// folder before and after each test. Folders must be prepared before the window is built, because
// the constructor already looks at them.
class RecSetup : public ::testing::Test {
 protected:
  void SetUp() override { QDir::setCurrent(gui::env().home); }
  void TearDown() override { QDir::setCurrent(gui::env().home); }

  template <class T>
  T* child(QWidget* w, const char* name) {
    T* c = w->findChild<T*>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  // Returns the entries in row order, so one comparison covers their number, order and wording.
  QStringList items(QComboBox* c) {
    QStringList l;
    for (int i = 0; i < c->count(); ++i) l << c->itemText(i);
    return l;
  }
};

TEST_F(RecSetup, FormAsBuiltAndTheMusicFolderBecomesCurrent) {
  DialogRecSetup d;
  EXPECT_EQ(d.objectName(), "DialogRecSetup");
  EXPECT_EQ(d.windowTitle(), "Dialog");
  EXPECT_EQ(d.size(), QSize(540, 450));
  const QStringList rates = {"44.1kHz",  "48kHz",  "88.2kHz", "96kHz",  "176.4kHz", "192kHz",
                             "352.8kHz", "384kHz", "2.8MHz",  "5.6MHz", "11.2MHz"};
  auto* recFreq = child<QComboBox>(&d, "BounceFreq");
  auto* playFreq = child<QComboBox>(&d, "ComboboxPlayFreq");
  EXPECT_EQ(items(recFreq), rates);
  EXPECT_EQ(items(playFreq), rates);
  // The rate lists start with nothing chosen (-1), while format and bit depth start on row 0. Code
  // that reads the rate index must expect -1.
  EXPECT_EQ(recFreq->currentIndex(), -1);
  EXPECT_EQ(playFreq->currentIndex(), -1);
  EXPECT_EQ(items(child<QComboBox>(&d, "BounceFormat")), QStringList{"WAV(PCM)"});
  EXPECT_EQ(child<QComboBox>(&d, "BounceFormat")->currentIndex(), 0);
  EXPECT_EQ(items(child<QComboBox>(&d, "BounceBit")),
            (QStringList{"16bit", "24bit", "32bit Float"}));
  EXPECT_EQ(child<QComboBox>(&d, "BounceBit")->currentIndex(), 0);
  EXPECT_EQ(child<QLabel>(&d, "labelEditFile")->text(), " Rec File Name :");
  EXPECT_EQ(child<QLabel>(&d, "labelRecDevice")->text(), "Rec Device :");
  EXPECT_EQ(child<QPushButton>(&d, "pushSelDir")->text(), "Select\nFolder");
  auto* type = child<QPlainTextEdit>(&d, "plainTextEditFileType");
  EXPECT_EQ(type->toPlainText(), "_xxx.wav");
  EXPECT_TRUE(type->isReadOnly());
  EXPECT_EQ(type->frameShape(), QFrame::NoFrame);
  EXPECT_EQ(type->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(type->textInteractionFlags(), Qt::NoTextInteraction);

  // The Music folder is the current directory and is shown.
  EXPECT_EQ(QDir::currentPath(), QDir(gui::env().music).canonicalPath());
  EXPECT_EQ(child<QPlainTextEdit>(&d, "plainTextEditDir")->toPlainText(), gui::env().music);

  d.addDevice(kDevTypeBoth, "Virtual Out A");
  d.addDevice(kDevTypeRecording, "Virtual In");
  d.setInputCh(4);
  // As a user sees it once the main window has filled the play side and a
  // rate has been chosen on both sides.
  sculpt::fillChannelPairs(child<QComboBox>(&d, "comboBoxOutputCh"), 2);
  // findText returns -1 for a missing entry, which would leave the list without a choice.
  child<QComboBox>(&d, "BounceFreq")
      ->setCurrentIndex(child<QComboBox>(&d, "BounceFreq")->findText("96kHz"));
  child<QComboBox>(&d, "ComboboxPlayFreq")
      ->setCurrentIndex(child<QComboBox>(&d, "ComboboxPlayFreq")->findText("96kHz"));
  child<QPlainTextEdit>(&d, "plainTextEditFile")->setPlainText("Session take 1");
  d.show();
  gui::settle();
  gui::screenshot(&d, "rec_setup_window");
}

// Without a Music folder the window neither makes one nor moves: the
// current folder stays and is shown.
TEST_F(RecSetup, WithoutAMusicFolderTheCurrentFolderStays) {
  const QString music = gui::env().music;
  // The folder has to be gone before the window is built, since the constructor decides where to
  // go.
  ASSERT_TRUE(QDir(music).removeRecursively());
  const QString here = gui::env().home + "/elsewhere";
  ASSERT_TRUE(QDir().mkpath(here));
  ASSERT_TRUE(QDir::setCurrent(here));
  {
    DialogRecSetup d;
    EXPECT_EQ(QDir::currentPath(), QDir(here).canonicalPath());
    EXPECT_EQ(child<QPlainTextEdit>(&d, "plainTextEditDir")->toPlainText(),
              QDir::toNativeSeparators(QDir::currentPath()));
    EXPECT_FALSE(QDir(music).exists());
  }
  // Other tests in this fixture expect the Music folder, so it is made again. The checks in the
  // block above are EXPECTs, so a failure there still lets the test get to this line.
  ASSERT_TRUE(QDir().mkpath(music));
}

TEST_F(RecSetup, ChannelPairsAndDeviceCombos) {
  DialogRecSetup d;
  auto* in = child<QComboBox>(&d, "comboBoxInputCh");
  // Odd counts round up to whole pairs: 1 gives one entry, 3 gives two. The last step goes from 4
  // down to 1 in the same window, which shows that old entries are removed before new ones are
  // added. inputChannels keeps the number as given, so 3 stays 3 and does not become 4.
  struct {
    unsigned n;
    QStringList pairs;
  } cases[] = {
      {0, {}},
      {2, {"Channel 1-2"}},
      {3, {"Channel 1-2", "Channel 3-4"}},
      {4, {"Channel 1-2", "Channel 3-4"}},
      {1, {"Channel 1-2"}},
  };
  for (const auto& k : cases) {
    d.setInputCh(k.n);
    EXPECT_EQ(items(in), k.pairs) << k.n;
    EXPECT_EQ(d.inputChannels(), k.n);
  }

  auto* rec = child<QComboBox>(&d, "comboBoxRecDevice");
  auto* play = child<QComboBox>(&d, "comboBoxPlayDevice");
  d.addDevice(kDevTypeBoth, "Both");
  d.addDevice(kDevTypeRecording, "Rec only");
  d.addDevice(kDevTypeCoreAudio, "Play only");
  // Only the recording and the both type reach the record list. Other types, even the bare number
  // 7, go to the play list alone.
  d.addDevice(tDevTypeDriver(7), "Play too");
  EXPECT_EQ(items(rec), (QStringList{"Both", "Rec only"}));
  EXPECT_EQ(items(play), (QStringList{"Both", "Play only", "Play too"}));
  // The index is a row in the list the type belongs to, here "Play too". The record list keeps row
  // 0, which QComboBox selects itself when the first entry is added to an empty list.
  d.setCurrentDevice(kDevTypeCoreAudio, 2);
  EXPECT_EQ(play->currentIndex(), 2);
  EXPECT_EQ(rec->currentIndex(), 0);
  // The same row number is set in both lists, though the rows hold different devices: "Play only"
  // on one side and "Rec only" on the other.
  d.setCurrentDevice(kDevTypeBoth, 1);
  EXPECT_EQ(play->currentIndex(), 1);
  EXPECT_EQ(rec->currentIndex(), 1);
  d.clearDevice(kDevTypeRecording);
  EXPECT_EQ(rec->count(), 0);
  EXPECT_EQ(play->count(), 3);
  // The record list is already empty here, so the play list is what shows the effect.
  d.clearDevice(kDevTypeBoth);
  EXPECT_EQ(play->count(), 0);
}

TEST_F(RecSetup, FolderChoiceChangesTheCurrentDirectory) {
  DialogRecSetup d;
  d.show();
  const QString target = gui::env().home + "/takes";
  ASSERT_TRUE(QDir().mkpath(target));
  gui::ModalWatcher boxes;
  // The handler fills these by reference while click() waits for the dialog to close, so they can
  // be checked right after it returns.
  QString seenTitle, seenStart;
  bool dirsOnly = false, noResolve = false;
  boxes.onDialog([&](QDialog* dlg) {
    auto* fd = qobject_cast<QFileDialog*>(dlg);
    // A failed ASSERT in here leaves only the lambda, not the test.
    ASSERT_NE(fd, nullptr);
    seenTitle = fd->windowTitle();
    seenStart = fd->directory().absolutePath();
    dirsOnly = fd->testOption(QFileDialog::ShowDirsOnly);
    noResolve = fd->testOption(QFileDialog::DontResolveSymlinks);
    fd->setDirectory(target);
    fd->selectFile(target);
    // accept is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(fd, "accept");
  });
  child<QPushButton>(&d, "pushSelDir")->click();
  EXPECT_EQ(seenTitle, "Please select the folder to record.");
  EXPECT_EQ(seenStart, QDir(gui::env().music).canonicalPath());
  EXPECT_TRUE(dirsOnly);
  EXPECT_TRUE(noResolve);
  EXPECT_EQ(QDir::currentPath(), QDir(target).canonicalPath());
  EXPECT_EQ(child<QPlainTextEdit>(&d, "plainTextEditDir")->toPlainText(), target);

  // Cancelled: nothing changes.
  boxes.onDialog([](QDialog* dlg) { dlg->reject(); });
  child<QPushButton>(&d, "pushSelDir")->click();
  // After a cancel the folder of the first choice stays in both places; the window does not fall
  // back to Music.
  EXPECT_EQ(QDir::currentPath(), QDir(target).canonicalPath());
  EXPECT_EQ(child<QPlainTextEdit>(&d, "plainTextEditDir")->toPlainText(), target);
}

TEST_F(RecSetup, OkAcceptsAndCancelRejects) {
  DialogRecSetup d;
  auto* box = child<QDialogButtonBox>(&d, "buttonBox");
  d.show();
  // Ok goes first because a new QDialog already has the result 0, which equals Rejected. Only
  // after Accepted does the check on Cancel prove a change.
  box->button(QDialogButtonBox::Ok)->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_FALSE(d.isVisible());
  // Accepting only hid the window, so the same object can be shown again.
  d.show();
  box->button(QDialogButtonBox::Cancel)->click();
  EXPECT_EQ(d.result(), QDialog::Rejected);
}

TEST(RecButton, StyledFromItsSheet) {
  QFile f(":/resources/qss/skdRecButton.qss");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString sheet = QString::fromLatin1(f.readAll());
  // Without this check an empty sheet would match a button that has no style at all.
  EXPECT_FALSE(sheet.isEmpty());
  QWidget parent;
  // Declared after its parent and so destroyed first. In the other order the parent would delete a
  // child that lives on the stack.
  skdRecButton b(&parent);
  EXPECT_EQ(b.parent(), &parent);
  EXPECT_EQ(b.styleSheet(), sheet);
  // setChecked has no effect on a button that is not checkable, so this must come before the
  // second picture.
  b.setCheckable(true);
  b.resize(45, 35);
  parent.resize(120, 50);
  b.move(10, 8);
  parent.show();
  gui::settle();
  gui::screenshot(&parent, "rec_button_off");
  b.setChecked(true);
  gui::settle();
  gui::screenshot(&parent, "rec_button_on");
}

}  // namespace
