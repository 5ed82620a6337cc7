/*
 * Supplies main() for the GUI tests and the helpers they call. main() prepares a private
 * environment, installs the Qt message handler, builds the QApplication and runs the tests, then
 * takes these down in reverse. Warnings pass through the handler, which consults the live
 * ExpectMessage objects before it fails a test. Dialogs are answered from a timer, because the
 * test code that opened one is blocked until it closes.
 */
#include "tests/support/gui/guiHarness.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QMutex>
#include <QtCore/QTimer>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QPushButton>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "app/leakCheck.h"
#include "app/startup.h"
#include "views/glViewBase.h"

#ifndef BINARY_DIR
#define BINARY_DIR "."
#endif

namespace gui {
namespace {

Env gEnv;
// Qt calls the handler on whichever thread logs, so gMessages is read and written only under this
// lock.
QMutex gMessageLock;
QStringList gMessages;
// Not owned: each ExpectMessage enters itself on construction and leaves on destruction.
std::vector<ExpectMessage*> gExpected;

// Messages of the display stack that say nothing about the code under test.
const char* const kAllowed[] = {
    "QStandardPaths: XDG_RUNTIME_DIR",
    "propagateSizeHints",
    "libpng warning",
    "MESA-LOADER",
    "QXcbConnection: XCB error",
    "QOpenGLWidget: Failed to make context current",  // none expected, but Xvfb may race at exit
    "QXcbIntegration: Cannot create platform OpenGL context, neither GLX nor EGL are enabled",
};

void handler(QtMsgType type, const QMessageLogContext&, const QString& msg) {
  {
    // The inner scope frees the lock before the rest runs; the mutex is not recursive, so a
    // message logged from further down would otherwise deadlock.
    QMutexLocker lock(&gMessageLock);
    gMessages << msg;
  }
  if (type == QtDebugMsg || type == QtInfoMsg) {
    std::fprintf(stderr, "%s\n", qPrintable(msg));
    return;
  }
  std::fprintf(stderr, "Qt: %s\n", qPrintable(msg));
  // Expectations come before the allowlist, so a message that matches both is still counted.
  if (consumeExpected(msg)) return;
  for (const char* a : kAllowed)
    if (msg.contains(QLatin1String(a))) return;
  if (type == QtFatalMsg) std::abort();
  ADD_FAILURE() << "Qt warning: " << msg.toStdString();
}

QString makeDir(const QString& path, QFile::Permissions perms = QFile::Permissions()) {
  QDir().mkpath(path);
  if (perms) QFile::setPermissions(path, perms);
  return path;
}

void setupEnvironment() {
  // Must be a writable array, as mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/sculpt-gui-XXXXXX";
  const char* root = mkdtemp(tmpl);
  if (!root) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  gEnv.root = QString::fromLocal8Bit(root);
  gEnv.home = makeDir(gEnv.root + "/home");
  gEnv.music = makeDir(gEnv.home + "/Music");
  gEnv.dataHome = makeDir(gEnv.home + "/.local/share");
  gEnv.configHome = makeDir(gEnv.home + "/.config");
  gEnv.cacheHome = makeDir(gEnv.home + "/.cache");
  gEnv.runtimeDir =
      makeDir(gEnv.root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  gEnv.screenshots = makeDir(QStringLiteral(BINARY_DIR "/screenshots"));
  QFile dirs(gEnv.configHome + "/user-dirs.dirs");
  // $HOME is written literally; whoever reads the file expands it.
  if (dirs.open(QIODevice::WriteOnly)) dirs.write("XDG_MUSIC_DIR=\"$HOME/Music\"\n");
  dirs.close();
  setenv("HOME", qPrintable(gEnv.home), 1);
  setenv("XDG_DATA_HOME", qPrintable(gEnv.dataHome), 1);
  setenv("XDG_CONFIG_HOME", qPrintable(gEnv.configHome), 1);
  setenv("XDG_CACHE_HOME", qPrintable(gEnv.cacheHome), 1);
  setenv("XDG_RUNTIME_DIR", qPrintable(gEnv.runtimeDir), 1);
  // An inherited value must not compete with the file written above.
  unsetenv("XDG_MUSIC_DIR");
  if (chdir(qPrintable(gEnv.home)) != 0) std::perror("chdir");
}

}  // namespace

bool consumeExpected(const QString& message) {
  // The first match wins: if two live expectations fit one message, only the one created earlier
  // counts it.
  for (ExpectMessage* e : gExpected)
    if (message.contains(e->mSubstring)) {
      ++e->mCount;
      return true;
    }
  return false;
}

const Env& env() { return gEnv; }

QStringList messages() {
  QMutexLocker lock(&gMessageLock);
  return gMessages;
}

// Tests pred before handling any event, so a condition that already holds returns at once, and
// tests it a last time after the deadline.
bool waitUntil(const std::function<bool()>& pred, int ms) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > ms) return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // processEvents alone can leave deleteLater objects alive when no event loop is running around
    // it, so their deletion is forced here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    usleep(1000);
  }
  return true;
}

void settle(int ms) {
  // The loop tests the time at its end, so even settle(0) makes one pass.
  QElapsedTimer t;
  t.start();
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    usleep(1000);
  } while (t.elapsed() < ms);
}

QImage grab(QWidget* w) { return w->grab().toImage(); }

QString screenshot(QWidget* w, const QString& name) {
  const QString path = gEnv.screenshots + "/" + name + ".png";
  const QImage img = grab(w);
  EXPECT_TRUE(img.save(path)) << "cannot write " << path.toStdString();
  return path;
}

ModalWatcher::ModalWatcher() : mTimer(new QTimer(this)) {
  // A modal exec() runs its own event loop, in which this timer still fires; that is how a box
  // gets answered while its caller waits.
  connect(mTimer, &QTimer::timeout, this, &ModalWatcher::poll);
  mTimer->start(10);
}

ModalWatcher::~ModalWatcher() = default;

int ModalWatcher::countText(const QString& text) const {
  int n = 0;
  for (const Box& b : mBoxes) n += b.text == text;
  return n;
}

// Handles the active modal dialog once per tick. A dialog that its handler leaves open is recorded
// again each time, so one left for 50 ms can add about five entries.
void ModalWatcher::poll() {
  QWidget* w = QApplication::activeModalWidget();
  if (!w || !w->isVisible()) return;
  if (auto* box = qobject_cast<QMessageBox*>(w)) {
    Box rec{QStringLiteral("QMessageBox"),
            box->windowTitle(),
            box->text(),
            box->informativeText(),
            box->icon(),
            box->textFormat(),
            {}};
    for (QAbstractButton* b : box->buttons()) rec.buttons << b->text();
    // Recorded before the click, since the click may end the box's life.
    mBoxes.push_back(rec);
    QAbstractButton* b = nullptr;
    // Gives null when the box lacks the wanted button, and the choice then falls through to
    // default, escape and first button.
    if (mAnswer != QMessageBox::NoButton) b = box->button(mAnswer);
    if (!b) b = box->defaultButton();
    if (!b) b = box->escapeButton();
    if (!b && !box->buttons().isEmpty()) b = box->buttons().first();
    if (b)
      b->click();
    else
      box->close();
    return;
  }
  if (auto* d = qobject_cast<QDialog*>(w)) {
    mBoxes.push_back({QString::fromLatin1(d->metaObject()->className()),
                      d->windowTitle(),
                      QString(),
                      QString(),
                      QMessageBox::NoIcon,
                      Qt::AutoText,
                      {}});
    auto* files = qobject_cast<QFileDialog*>(d);
    // For file dialogs chooseFile takes precedence over an onDialog handler, and it stays in force
    // for later ones.
    if (files && mChooseFile) {
      if (mChosenFile.isEmpty()) {
        files->reject();
      } else {
        files->selectFile(mChosenFile);
        // accept() is protected in QFileDialog but public in QDialog; the virtual call still
        // reaches the file dialog's own version.
        static_cast<QDialog*>(files)
            ->accept();  // QFileDialog::accept checks and takes the selection
      }
    } else if (mOnDialog) {
      mOnDialog(d);
    } else {
      d->reject();
    }
  }
}

ExpectMessage::ExpectMessage(const QString& substring) : mSubstring(substring) {
  gExpected.push_back(this);
}
ExpectMessage::~ExpectMessage() {
  gExpected.erase(std::remove(gExpected.begin(), gExpected.end(), this), gExpected.end());
}

UrlCatcher::UrlCatcher() {
  // Qt invokes the slot by its name, so renaming handle() would break this without a compile
  // error.
  for (const char* s : {"file", "http", "https"})
    QDesktopServices::setUrlHandler(s, this, "handle");
}
UrlCatcher::~UrlCatcher() {
  for (const char* s : {"file", "http", "https"}) QDesktopServices::unsetUrlHandler(s);
}

}  // namespace gui

__attribute__((weak)) const char* gui::platformName() { return "xcb"; }

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Test discovery at build time only lists the tests: no display needed.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

  const char* display = std::getenv("DISPLAY");
  // An empty DISPLAY counts as none.
  if (!display || !*display) {
    std::fprintf(stderr, "GUI tests need an X display: run them under `xvfb-run -a`.\n");
    return 1;
  }
  qputenv("QT_QPA_PLATFORM", gui::platformName());
  gui::setupEnvironment();
  // Installed before QApplication exists, so warnings from its start-up are caught too.
  qInstallMessageHandler(gui::handler);

  // Declared outside the block so that QApplication is destroyed while the handler and the private
  // folders still exist.
  int rc;
  {
    // Qt's own dialogs, which the modal watcher can answer.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // The GL views' context format, as the program's start-up installs it.
    glViewBase::installDefaultFormat();
    QApplication app(argc, argv);
    // The look of the program: its font and application style sheet.
    const QString family = sculpt::registerApplicationFont();
    app.setStyleSheet(
        sculpt::styleSheetWithFont(QStringLiteral(":/resources/qss/defaultQUOR.qss"), family));
    rc = RUN_ALL_TESTS();
    sculpt::runLeakCheckNow();
  }
  qInstallMessageHandler(nullptr);
  // Runs after failed tests as well; the screenshots lie outside this tree and remain.
  QDir(gui::gEnv.root).removeRecursively();
  return rc;
}
