// ctest-labels: no_tsan
// (ThreadSanitizer: Qt's own locks are futexes it cannot see, so the X11 event thread and the
// accessibility bridge's D-Bus thread started by every QApplication show as races inside Qt.)
// The GUI test harness itself: private folders, modal-box answers, the
// warning guard, URL capture, GL grabs under Xvfb, and failing without a display.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtGui/QDesktopServices>
#include <QtGui/QOpenGLFunctions>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QOpenGLWidget>

#include "tests/support/gui/guiHarness.h"

namespace {

class ClearWidget : public QOpenGLWidget, protected QOpenGLFunctions {
 protected:
  // Qt calls this with the context current before the first paintGL. The inherited GL functions
  // must be resolved here, or the calls in paintGL would go through unset pointers.
  void initializeGL() override { initializeOpenGLFunctions(); }
  void paintGL() override {
    glClearColor(0.0f, 0.5f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  }
};

}  // namespace

TEST(Harness, PrivateFoldersAndWorkingFolder) {
  const gui::Env& e = gui::env();
  EXPECT_TRUE(e.home.startsWith("/tmp/sculpt-gui-"));
  EXPECT_EQ(QDir::homePath(), e.home);
  EXPECT_EQ(QDir::currentPath(), e.home);
  EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::MusicLocation), e.music);
  EXPECT_TRUE(QDir(e.music).exists());
  EXPECT_TRUE(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
                  .startsWith(e.dataHome));
  EXPECT_TRUE(
      QStandardPaths::writableLocation(QStandardPaths::ConfigLocation).startsWith(e.configHome));
  // qgetenv returns raw bytes, so the expected path is converted to the local encoding first.
  EXPECT_EQ(qgetenv("XDG_RUNTIME_DIR"), e.runtimeDir.toLocal8Bit());
}

TEST(Harness, ModalBoxesAreRecordedAndAnswered) {
  gui::ModalWatcher boxes;
  EXPECT_EQ(QMessageBox::question(nullptr, "Replace?", "Replace the file?"), QMessageBox::Yes);
  // This answer also stands when the warning below opens. That box offers no No button, yet it
  // must still be closed or the test would hang in its event loop.
  boxes.answer(QMessageBox::No);
  EXPECT_EQ(QMessageBox::question(nullptr, "Replace?", "Replace the file?"), QMessageBox::No);
  QMessageBox::warning(nullptr, "Cannot Open", "Unsupported audio file.");
  ASSERT_EQ(boxes.count(), 3);
  EXPECT_EQ(boxes.countText("Replace the file?"), 2);
  EXPECT_EQ(boxes[2].title, "Cannot Open");
  EXPECT_EQ(boxes[2].icon, QMessageBox::Warning);
  EXPECT_EQ(boxes[0].buttons.size(), 2);

  // Other modal dialogs are rejected unless a handler closes them.
  bool ok = true;
  // ok starts as true, so a false afterwards can only come from the rejected dialog.
  QInputDialog::getText(nullptr, "Name", "Name:", QLineEdit::Normal, "x", &ok);
  EXPECT_FALSE(ok);
  boxes.onDialog([](QDialog* d) { d->accept(); });
  QInputDialog::getText(nullptr, "Name", "Name:", QLineEdit::Normal, "x", &ok);
  EXPECT_TRUE(ok);
  // Records are numbered across all kinds of dialog: the message boxes are 0 to 2, the rejected
  // input dialog is 3 and the accepted one 4.
  EXPECT_EQ(boxes[4].title, "Name");
}

TEST(Harness, FileDialogsAreAnsweredWithAPath) {
  const QString wanted = gui::env().music + "/take 1.wav";
  // The dialog accepts only existing files, so an empty one is created; the temporary QFile closes
  // it at the end of the statement.
  QFile(wanted).open(QIODevice::WriteOnly);
  gui::ModalWatcher boxes;
  boxes.chooseFile(wanted);
  EXPECT_EQ(QFileDialog::getOpenFileName(nullptr, "Open Audio File", gui::env().music,
                                         "Supported files (*.wav *.dsf *.dff);;All files (*.*)"),
            wanted);
  ASSERT_EQ(boxes.count(), 1);
  EXPECT_EQ(boxes[0].title, "Open Audio File");
  boxes.chooseFile(QString());
  EXPECT_TRUE(QFileDialog::getOpenFileName(nullptr, "Open Audio File", gui::env().music).isEmpty());
}

TEST(Harness, ExpectedWarningsAreCountedNotFailed) {
  // The text leaves out the number at the end, so both warnings below match it.
  gui::ExpectMessage expected("harness self-test warning");
  qWarning("harness self-test warning %d", 1);
  qWarning("harness self-test warning %d", 2);
  EXPECT_EQ(expected.count(), 2);
  EXPECT_TRUE(gui::messages().contains("harness self-test warning 2"));
}

TEST(Harness, DesktopUrlsAreCaught) {
  gui::UrlCatcher urls;
  QDesktopServices::openUrl(QUrl("https://example.org/manual"));
  QDesktopServices::openUrl(QUrl::fromLocalFile("/tmp/x.pdf"));
  ASSERT_EQ(urls.urls().size(), 2);
  EXPECT_EQ(urls.urls()[1].toLocalFile(), "/tmp/x.pdf");
}

TEST(Harness, GlWidgetsRenderUnderXvfbAndScreenshotsLandInTheBuildTree) {
  QWidget window;
  window.resize(120, 80);
  // Parented to the window on the next line, which deletes it; no delete is needed here.
  auto* gl = new ClearWidget;
  gl->setParent(&window);
  gl->setGeometry(10, 10, 100, 60);
  window.show();
  // The widget becomes valid only after its GL context is created, which happens once the window
  // is shown and events run.
  ASSERT_TRUE(gui::waitUntil([&] { return gl->isValid(); }));
  const QImage fb = gl->grabFramebuffer();
  const QColor c = fb.pixelColor(50, 30);
  EXPECT_EQ(c.red(), 0);
  EXPECT_NEAR(c.green(), 128, 2);
  EXPECT_EQ(c.blue(), 255);
  const QImage shot = gui::grab(&window);
  // The widget sits at (10, 10), so window point (60, 40) is its own point (50, 30), the one
  // checked above.
  EXPECT_EQ(shot.pixelColor(60, 40).blue(), 255);
  const QString path = gui::screenshot(&window, "harness_gl");
  EXPECT_TRUE(path.startsWith(QStringLiteral(BINARY_DIR "/screenshots/")));
  EXPECT_FALSE(QImage(path).isNull());
}

TEST(Harness, WithoutADisplayTheProgramFails) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  child.setProcessEnvironment(env);
  // The child is this same program. The filter picks a different test, so it cannot start itself
  // again without end.
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_filter=Harness.PrivateFoldersAndWorkingFolder"});
  ASSERT_TRUE(child.waitForFinished(20000));
  EXPECT_NE(child.exitCode(), 0);
  EXPECT_TRUE(child.readAllStandardError().contains("xvfb-run"));
}
