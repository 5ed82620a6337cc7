// The PCM-or-DSD question: its texts and the two answers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "app/deviceRates.h"
#include "app/dialogselectfs.h"

namespace {

// Puts up the two-button question for a DSD file, checks its fixed wording and layout, and shows
// that each button raises its own signal; app() runs first because Qt aborts when a widget is
// built without a QApplication.
QApplication* app() {
  // QApplication keeps references to argc and argv, so the count, the name and the array are
  // static and outlive this call.
  static int argc = 1;
  static char name[] = "test_gui_selectfs";
  static char* argv[] = {name, nullptr};
  static QApplication* a = qApp ? static_cast<QApplication*>(qApp) : new QApplication(argc, argv);
  return a;
}

TEST(SelectFs, TextsAndAnswers) {
  app();
  DialogSelectFs d;
  EXPECT_EQ(d.windowTitle(), "DSD-compatible audio device?");
  EXPECT_TRUE(d.isModal());
  auto* label = d.findChild<QLabel*>("labelSelectFs");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(),
            "This file is DSD format.\nPlease select playing frequency.\n(If non-compatible audio "
            "device to DSD,\n"
            "please select PCM)");
  auto* pcm = d.findChild<QPushButton*>("pushButtonPCM");
  auto* dsd = d.findChild<QPushButton*>("pushButtonDSD");
  ASSERT_TRUE(pcm && dsd);
  EXPECT_EQ(pcm->geometry(), QRect(20, 90, 140, 32));
  EXPECT_EQ(dsd->geometry(), QRect(190, 90, 140, 32));
  // For 5644800 Hz the PCM text names one sixteenth of the rate: 5644800 / 16 = 352800.
  d.setPCMButtonText(deviceRates_pcmButtonText(5644800));
  d.setDSDButtonText(deviceRates_dsdButtonText(5644800));
  EXPECT_EQ(pcm->text(), "352.8kHz(PCM)");
  EXPECT_EQ(dsd->text(), "5.6MHz(DSD)");
  QSignalSpy pcmSpy(&d, &DialogSelectFs::diagSelFsPCMpushed);
  QSignalSpy dsdSpy(&d, &DialogSelectFs::diagSelFsDSDpushed);
  d.show();
  QTest::mouseClick(pcm, Qt::LeftButton);
  // One click against two makes the expected counts differ, so crossed signals would be caught.
  QTest::mouseClick(dsd, Qt::LeftButton);
  QTest::mouseClick(dsd, Qt::LeftButton);
  EXPECT_EQ(pcmSpy.count(), 1);
  EXPECT_EQ(dsdSpy.count(), 2);
}

}  // namespace
