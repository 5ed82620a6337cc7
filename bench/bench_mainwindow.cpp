// The main window's 45 ms tick while a DSD64 file plays as DoP on a paced
// virtual device, with the EQ window and the mixer shown (run under
// xvfb-run -a, the software renderer). Counters: the tick's own work per
// call, median and worst over 30 s of playback ("tick_median_ms",
// "tick_worst_ms", target < 10), the ticks taken and the render's underruns
// ("underruns", target 0).
#include "app/mainwindow.h"
#include "audio/libLocator.h"
#include "audio/renderState.h"
#include "platform/virtualBackend.h"
#include "tests/support/byteImage.h"
#include "tests/support/dsdFixtures.h"
#include "ui_mainwindow.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCore/QEventLoop>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QPushButton>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

// Runs the event loop for ms milliseconds.
void wait(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

QApplication* app() {
  static int argc = 1;
  static char name[] = "bench_mainwindow";
  static char* argv[] = {name, nullptr};
  static QApplication* a = [] {
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    auto* x = new QApplication(argc, argv);
    tonmorphLib_setOverride(QStringLiteral(TONMORPH_LIB));
    return x;
  }();
  return a;
}

void BM_TickWhileDsd64PlaysAsDop(benchmark::State& state) {
  app();
  QTemporaryDir dir;
  qputenv("HOME", dir.path().toLocal8Bit());
  qputenv("XDG_DATA_HOME", (dir.path() + "/share").toLocal8Bit());
  qputenv("SCULPT_ALSA", "0");
  const std::string src = dir.filePath("long.dsf").toStdString();
  const size_t seconds = 34;
  tb::dsd::DsfSpec spec;
  tb::dsd::Bytes l(2822400 / 8 * seconds), r(l.size());
  uint32_t x = 5;
  for (size_t i = 0; i < l.size(); ++i) {
    x = x * 1664525u + 1013904223u;
    l[i] = uint8_t(x >> 24);
    r[i] = uint8_t(x >> 16);
  }
  spec.channels = {l, r};
  tb::writeFile(src, tb::dsd::dsfImage(spec));
  virt_setConfig("DopDac,ch=2,rates=44100/48000/88200/96000/176400,frames=512,clock=paced,bits=24",
                 true);

  std::vector<double> ticks;
  unsigned long long underruns = 0;
  for (auto _ : state) {
    MainWindow w;
    w.show();
    // The DSD question is answered DSD; the open dialog takes the file.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
      if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        d->selectFile(QString::fromStdString(src));
        QMetaObject::invokeMethod(d, "accept");
      }
      for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* b = top->isVisible() ? top->findChild<QPushButton*>("pushButtonDSD") : nullptr)
          b->click();
    });
    answer.start(20);
    QTimer::singleShot(0, w.form()->pushButtonOpen, &QPushButton::click);
    QElapsedTimer opened;
    opened.start();
    while (w.outputRate() != 2822400 && opened.elapsed() < 10000) wait(20);
    answer.stop();
    w.on_pushCh1PEQ_clicked();
    w.on_pushMixer_clicked();
    // The window's own tick is replaced by the same slot behind a stopwatch.
    for (QTimer* t : w.findChildren<QTimer*>())
      if (t->interval() == 45) t->stop();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
      QElapsedTimer e;
      e.start();
      w.takeSeveralHundredMili();
      ticks.push_back(double(e.nsecsElapsed()) / 1e6);
    });
    const unsigned long long before = eng::sUnderruns.load();
    w.form()->playButton->click();
    tick.start(45);
    wait(30000);
    underruns = eng::sUnderruns.load() - before;
    tick.stop();
    w.form()->stopButton->click();
  }
  std::vector<double> sorted = ticks;
  std::sort(sorted.begin(), sorted.end());
  state.counters["ticks"] = double(sorted.size());
  state.counters["tick_median_ms"] = sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
  state.counters["tick_worst_ms"] = sorted.empty() ? 0.0 : sorted.back();
  state.counters["tick_p99_ms"] = sorted.empty() ? 0.0 : sorted[sorted.size() * 99 / 100];
  // Where the worst tick fell (0: the first tick after play was pressed).
  state.counters["worst_at"] =
      ticks.empty() ? 0.0 : double(std::max_element(ticks.begin(), ticks.end()) - ticks.begin());
  state.counters["over_10ms"] =
      double(std::count_if(ticks.begin(), ticks.end(), [](double t) { return t >= 10.0; }));
  state.counters["underruns"] = double(underruns);
  virt_setConfig(std::string(), true);
}
BENCHMARK(BM_TickWhileDsd64PlaysAsDop)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
