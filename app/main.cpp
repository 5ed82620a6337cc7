// SculptEditor: start-up, the main window, the event loop.
#include <QApplication>
#include <QSocketNotifier>
#include <QTranslator>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "app/mainwindow.h"
#include "app/skdSplashScreen.h"
#include "app/startup.h"

namespace {
// SIGTERM and SIGINT end the program as closing its window does (settings
// saved, device stopped, temporary files removed): the handler only writes
// a byte that the event loop reads.
int sSignalPipe[2] = {-1, -1};
void onSignal(int)
{
  const char c = 1;
  const ssize_t n = ::write(sSignalPipe[0], &c, 1);
  (void)n;
}
}  // namespace

int main(int argc, char* argv[])
{
  sculpt::setStartupEnvironment();
  QApplication app(argc, argv);
  sculpt::tStartup s = sculpt::startApplication(app);
  int rc = 0;
  // The signal pipe is there before the window is built, so a SIGTERM during
  // start-up waits in it and ends the program in order once the loop runs.
  const bool signalPipe = ::socketpair(AF_UNIX, SOCK_STREAM, 0, sSignalPipe) == 0;
  if (signalPipe) {
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
  }
  {
    MainWindow w;
    w.setEdition(kEditionQuor);
    w.show();
    if (s.splash)
      s.splash->finish(&w);
    QSocketNotifier* notifier = nullptr;
    if (signalPipe) {
      notifier = new QSocketNotifier(sSignalPipe[1], QSocketNotifier::Read, &app);
      QObject::connect(notifier, &QSocketNotifier::activated, &w, [&w] {
        char c;
        const ssize_t n = ::read(sSignalPipe[1], &c, 1);
        (void)n;
        w.close();
        QApplication::closeAllWindows();
        QApplication::quit();
      });
    }
    rc = app.exec();
  }
  delete s.splash;
  delete s.translator;
  return rc;
}
