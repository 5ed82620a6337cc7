// GUI environment for the view tests (include from exactly one source of a
// test program): a QApplication built before the first test, with the views'
// surface format installed and a private HOME. Without a display the program
// fails (QApplication cannot open the xcb platform), it never skips.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QThread>
#include <QWindow>
#include <QWidget>
#include <cstdlib>
#include <memory>

#include "views/glViewBase.h"

namespace guienv {

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    home = std::make_unique<QTemporaryDir>();
    const QByteArray h = home->path().toLocal8Bit();
    setenv("HOME", h.constData(), 1);
    setenv("XDG_CONFIG_HOME", (h + "/.config").constData(), 1);
    setenv("XDG_DATA_HOME", (h + "/.local/share").constData(), 1);
    setenv("XDG_CACHE_HOME", (h + "/.cache").constData(), 1);
    glViewBase::installDefaultFormat();
    static int argc = 1;
    static char name[] = "viewtest";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override {
    app.reset();
    home.reset();
  }
  std::unique_ptr<QTemporaryDir> home;
  std::unique_ptr<QApplication> app;
};

inline ::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new Environment);

inline bool waitExposed(QWidget* w, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!(w->windowHandle() && w->windowHandle()->isExposed())) {
    if (t.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  QApplication::processEvents();
  return true;
}

}  // namespace guienv
