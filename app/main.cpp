// SculptEditor: start-up, the main window, the event loop.
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QTranslator>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "app/mainwindow.h"
#include "app/skdSplashScreen.h"
#include "app/leakCheck.h"
#include "app/startup.h"

namespace {
// SIGTERM and SIGINT end the program as closing its window does (settings
// saved, device stopped, temporary files removed): the handler only writes
// a byte that the event loop reads.
int sSignalPipe[2] = {-1, -1};
bool sQuitAsked = false;
bool sMainLoopRunning = false;

void quitInOrder() {
  QApplication::closeAllWindows();
  QApplication::quit();
}
void onSignal(int) {
  const char c = 1;
  const ssize_t n = ::write(sSignalPipe[0], &c, 1);
  (void)n;
}
}  // namespace

int main(int argc, char* argv[]) {
  sculpt::setStartupEnvironment();
  // The signal pipe comes first, so that a signal at any point of start-up
  // also ends the program in order, through the event loop.
  const bool signalPipe = ::socketpair(AF_UNIX, SOCK_STREAM, 0, sSignalPipe) == 0;
  if (signalPipe) {
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
  }
  QApplication app(argc, argv);
  sculpt::tStartup s = sculpt::startApplication(app);
  if (signalPipe) {
    auto* notifier = new QSocketNotifier(sSignalPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
      char c;
      const ssize_t n = ::read(sSignalPipe[1], &c, 1);
      (void)n;
      sQuitAsked = true;
      // During start-up a nested event loop may deliver the signal: the
      // main loop then ends the program as soon as it runs.
      if (sMainLoopRunning) quitInOrder();
    });
  }
  int rc = 0;
  {
    MainWindow w;
    w.setEdition(kEditionQuor);
    w.show();
    if (s.splash) s.splash->finish(&w);
    QTimer::singleShot(0, &app, [] {
      sMainLoopRunning = true;
      if (sQuitAsked) quitInOrder();
    });
    rc = app.exec();
  }
  delete s.splash;
  delete s.translator;
  sculpt::runLeakCheckNow();
  return rc;
}
