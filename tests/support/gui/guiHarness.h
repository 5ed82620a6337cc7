#pragma once
// GUI test harness: every test_gui_*.cpp under tests/ links the `testsupport_gui`
// library, which supplies main(). Write plain GoogleTest cases; main() has
// already done this before the first test runs:
//
//   * private HOME, XDG data/config/cache/runtime folders and a Music folder
//     (also named in ~/.config/user-dirs.dirs), the working folder set to the
//     private HOME; all removed at exit. gui::env() gives the paths.
//   * one QApplication on the xcb platform (run under `xvfb-run -a`; with no
//     display the program fails, it never skips), with the application's
//     font and style sheet applied exactly as the program's start-up does.
//   * a Qt message handler that fails the running test on any warning that
//     is not on a short allowlist: connection warnings ("QObject::connect"),
//     style-sheet parse warnings ("Could not parse ... stylesheet") and every
//     other qWarning/qCritical. A test that provokes a warning on purpose
//     declares it:   gui::ExpectMessage m("Unknown property");  ... EXPECT_EQ(m.count(), 1);
//
// Modal boxes. A ModalWatcher answers every modal dialog that opens while
// it lives (QMessageBox::warning etc. included) and records it:
//
//   gui::ModalWatcher boxes;                      // answers with the default button
//   isValidFs(nullptr, 1000);                     // shows a warning and returns
//   ASSERT_EQ(boxes.count(), 1);
//   EXPECT_EQ(boxes[0].title, "Cannot Open");
//   EXPECT_EQ(boxes[0].text, "Unsupported sampling frequency.");
//
//   boxes.answer(QMessageBox::No);                // answer later boxes with No
//   boxes.onDialog([](QDialog* d) { ...; d->accept(); });  // non-message-box dialogs
//   boxes.chooseFile("/tmp/x/a.wav");   // the next file dialogs select this path and accept
//                                      // (an empty path cancels them); Qt's own dialogs are
//                                      // used (AA_DontUseNativeDialogs), so this always works
//
// Waiting and looking:
//   gui::waitUntil([&] { return w.isVisible(); }, 2000);   // processes events
//   gui::settle();                                          // a few event-loop turns
//   QString png = gui::screenshot(&window, "mixer_two_tracks");  // build/screenshots/
//   QImage img = gui::grab(&window);    // QOpenGLWidget children included
//
// URLs handed to the desktop (QDesktopServices::openUrl) are caught:
//   gui::UrlCatcher urls;  ...;  ASSERT_EQ(urls.urls().size(), 1);
//
// For pixel checks of GL drawing use QOpenGLWidget::grabFramebuffer(); Mesa
// renders it under Xvfb.
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtWidgets/QMessageBox>

#include <functional>
#include <vector>

class QDialog;
class QTimer;
class QWidget;

namespace gui {

struct Env {
  QString root;      // the temporary tree holding everything below
  QString home;      // HOME, and the working folder at start
  QString music;     // $HOME/Music (the standard Music location)
  QString dataHome;  // XDG_DATA_HOME
  QString configHome;
  QString cacheHome;
  QString runtimeDir;
  QString screenshots;  // <build>/screenshots
};
const Env& env();

// Processes events until pred() holds or `ms` pass; returns pred().
bool waitUntil(const std::function<bool()>& pred, int ms = 5000);
// Processes pending events (and posted deletes) a few times.
void settle(int ms = 50);

// The widget as the screen shows it (GL children included).
QImage grab(QWidget* w);
// Writes grab(w) to <build>/screenshots/<name>.png and returns the path.
QString screenshot(QWidget* w, const QString& name);

struct Box {
  QString className;  // "QMessageBox" or the dialog's class
  QString title;
  QString text;
  QString informativeText;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  Qt::TextFormat textFormat = Qt::AutoText;
  QStringList buttons;  // the texts of the box's buttons
};

class ModalWatcher : public QObject {
  Q_OBJECT
 public:
  ModalWatcher();
  ~ModalWatcher() override;
  // Button to press in later message boxes (NoButton = the box's default,
  // else its escape button, else the first button).
  void answer(QMessageBox::StandardButton b) { mAnswer = b; }
  // Handler for modal dialogs that are not message boxes; it must close the
  // dialog. Without one they are rejected.
  void onDialog(std::function<void(QDialog*)> f) { mOnDialog = std::move(f); }
  // File dialogs select `path` and accept; an empty path rejects them.
  void chooseFile(const QString& path) {
    mChosenFile = path;
    mChooseFile = true;
  }
  int count() const { return int(mBoxes.size()); }
  const Box& operator[](int i) const { return mBoxes.at(size_t(i)); }
  const std::vector<Box>& boxes() const { return mBoxes; }
  void clear() { mBoxes.clear(); }
  // How many recorded boxes have exactly this text.
  int countText(const QString& text) const;

 private:
  void poll();
  QTimer* mTimer;
  QMessageBox::StandardButton mAnswer = QMessageBox::NoButton;
  std::function<void(QDialog*)> mOnDialog;
  QString mChosenFile;
  bool mChooseFile = false;
  std::vector<Box> mBoxes;
};

bool consumeExpected(const QString& message);

// Declares that messages containing `substring` are expected while it lives:
// they are counted instead of failing the test.
class ExpectMessage {
 public:
  explicit ExpectMessage(const QString& substring);
  ~ExpectMessage();
  int count() const { return mCount; }
  ExpectMessage(const ExpectMessage&) = delete;
  ExpectMessage& operator=(const ExpectMessage&) = delete;

 private:
  friend bool consumeExpected(const QString& message);
  QString mSubstring;
  int mCount = 0;
};

// Catches the URLs of the "file", "http" and "https" schemes that are
// handed to the desktop while it lives.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  UrlCatcher();
  ~UrlCatcher() override;
  const QList<QUrl>& urls() const { return mUrls; }
 public slots:
  void handle(const QUrl& url) { mUrls << url; }

 private:
  QList<QUrl> mUrls;
};

// Messages seen by the handler since the start (all kinds), for tests that
// want to inspect what Qt printed.
QStringList messages();

// The Qt platform main() starts the application on: "xcb". A test program
// that shows no window may define its own (a strong definition replaces
// this weak one), e.g. "offscreen" to run without the X event thread.
const char* platformName();

}  // namespace gui
