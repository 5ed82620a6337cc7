#pragma once
// Shared set-up of the main window's end-to-end tests: a private folder
// emptied before each test, no crash-backup file from an earlier run, the
// virtual device instead of ALSA, the conversion library from the build
// tree, and the virtual device's configuration cleared afterwards.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/mainwindow.h"
#include "audio/libLocator.h"
#include "platform/virtualBackend.h"
#include "tests/support/dsdFixtures.h"
#include "tests/support/gui/guiHarness.h"
#include "ui_mainwindow.h"

namespace mwt {

class MainWindowFixture : public ::testing::Test {
 protected:
  // `dirName`: the private folder under the harness root (mDir); nullptr
  // for a test that needs none.
  explicit MainWindowFixture(const char* dirName = nullptr) : mDirName(dirName) {}

  void SetUp() override {
    if (mDirName) {
      mDir = QDir(gui::env().root).filePath(QString::fromUtf8(mDirName)).toStdString();
      QDir(QString::fromStdString(mDir)).removeRecursively();
      QDir().mkpath(QString::fromStdString(mDir));
    }
    QFile::remove(sculpt::composeBackupFilePath());
    setenv("SCULPT_ALSA", "0", 1);
    tonmorphLib_setOverride(QStringLiteral(TONMORPH_LIB));
  }
  void TearDown() override { virt_setConfig(std::string(), true); }
  std::string path(const std::string& name) const { return mDir + "/" + name; }

  std::string mDir;

 private:
  const char* mDirName;
};

// Opens `file` with the OPEN button; `boxes` answers the file dialog.
inline void clickOpen(MainWindow& w, const std::string& file, gui::ModalWatcher& boxes) {
  boxes.chooseFile(QString::fromStdString(file));
  QTest::mouseClick(w.form()->pushButtonOpen, Qt::LeftButton);
  gui::settle(50);
}

// Opens `file` with the OPEN button and waits until the window holds it.
inline bool openAndWait(MainWindow& w, const std::string& file, gui::ModalWatcher& boxes,
                        int ms = 5000) {
  clickOpen(w, file, boxes);
  return gui::waitUntil([&] { return w.trackPath() == QString::fromStdString(file); }, ms);
}

// Answers the DSD file's playback question with its DSD button.
inline void answerPlayAsDsd(gui::ModalWatcher& boxes) {
  boxes.onDialog([](QDialog* d) {
    if (auto* b = d->findChild<QPushButton*>("pushButtonDSD")) QTest::mouseClick(b, Qt::LeftButton);
  });
}

// Waits for the play button to come up with the transport stopped.
inline bool waitStopped(MainWindow& w, int ms) {
  return gui::waitUntil(
      [&] { return !w.form()->playButton->isChecked() && w.transportState() == 7; }, ms);
}

// Two channels of pseudo-random DSD bytes from one seed: no stretch of them
// repeats, so a capture can be matched against them bit for bit.
inline std::vector<tb::dsd::Bytes> randomDsdPair(uint32_t seed, size_t bytes) {
  tb::dsd::Bytes l(bytes), r(bytes);
  uint32_t x = seed;
  for (size_t i = 0; i < bytes; ++i) {
    x = x * 1664525u + 1013904223u;
    l[i] = uint8_t(x >> 24);
    r[i] = uint8_t(x >> 16);
  }
  return {l, r};
}

}  // namespace mwt
