// What the EQ window costs on the GUI thread, with its graph drawn on the
// software renderer (run under xvfb-run -a): one band edit as the user types
// it (design, 1980 response points, total, a frame drawn before the slot
// returns), one drag move of a point, the loading of all four bands when the window opens, and the
// 55 ms spectrum tick with a full spectrum and with none. Each frame is finished on the GL
// side (glFinish) so the renderer's work is counted.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>
#include <cmath>
#include <memory>

#include "views/dialogPeq.h"
#include "views/eqBand.h"
#include "views/eqResponseGraph.h"
#include "views/glViewBase.h"
#include "views/widgetEqParamText.h"

namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "bench_views_eq";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<QApplication> a = [] {
    glViewBase::installDefaultFormat();
    return std::make_unique<QApplication>(argc, argv);
  }();
  return *a;
}

// A shown window with four bands on, as after an opening.
struct eqWindow {
  tPEQ peq;
  double volume = 0.0;
  DialogPeq dlg;
  widgetEq* graph = dlg.findChild<widgetEq*>("widgetEQ");
  eqWindow() {
    dlg.dsdPureSink = [](bool) {};
    dlg.spectrumSource = nullptr;
    peq.masterEnable = &dlg.mMasterEqOn;
    dlg.mMasterEqOn = true;
    const double f[4] = {80, 400, 2500, 9000};
    for (int i = 0; i < 4; ++i) {
      peq.band[3 - i].freq = f[i];
      peq.band[3 - i].gain = i % 2 ? -4.0 : 5.0;
      peq.band[3 - i].q = 1.4;
      eqSetBandOn(peq.band[3 - i], true);
    }
    dlg.sendPeqParam(&peq, 44100, &volume);
    dlg.setEqParamOfWidgetEq();
    dlg.setEqParamOfDialogEq();
    dlg.show();
    dlg.refresh();
    for (int i = 0; i < 500 && !(dlg.windowHandle() && dlg.windowHandle()->isExposed()); ++i)
      QApplication::processEvents(QEventLoop::AllEvents, 10);
    QApplication::processEvents();
  }
  void finish() {
    graph->makeCurrent();
    glFinish();
    graph->doneCurrent();
  }
};

void BM_EqWindowBandEdit(benchmark::State& state) {
  app();
  eqWindow w;
  auto* gain = w.dlg.findChild<widgetEqParamText*>("textEditGain2");
  const long long frames0 = w.graph->framesPainted();
  int n = 0;
  for (auto _ : state) {
    gain->setText(QString::number(-18.0 + (n++ % 361) * 0.1, 'f', 1));
    gain->valueConfirmed();
    w.finish();
  }
  state.counters["frames_per_edit"] = double(w.graph->framesPainted() - frames0) / double(n);
}
BENCHMARK(BM_EqWindowBandEdit)->Unit(benchmark::kMicrosecond);

// One mouse move of a grabbed point: the band follows, its curve and the
// total are redrawn.
void BM_EqWindowPointDrag(benchmark::State& state) {
  app();
  eqWindow w;
  widgetEq* g = w.graph;
  auto pixel = [&](double logF, double gain) {
    return QPointF((logF - kEqViewMinLog) / (g->viewMaxLogFreq - kEqViewMinLog) * g->width(),
                   (kEqViewTop - gain) / (kEqViewTop - kEqViewBottom) * g->height());
  };
  auto send = [&](QEvent::Type t, QPointF p, Qt::MouseButton b, Qt::MouseButtons held) {
    QMouseEvent e(t, p, g->mapToGlobal(p.toPoint()), b, held, Qt::NoModifier);
    QApplication::sendEvent(g, &e);
  };
  send(QEvent::MouseButtonPress, pixel(std::log10(400.0), -4.0), Qt::LeftButton, Qt::LeftButton);
  const long long frames0 = g->framesPainted();
  int n = 0;
  for (auto _ : state) {
    const double x = 2.5 + 0.002 * (n % 200), y = -6.0 + 0.05 * (n % 200);
    send(QEvent::MouseMove, pixel(x, y), Qt::NoButton, Qt::LeftButton);
    ++n;
    w.finish();
  }
  send(QEvent::MouseButtonRelease, pixel(2.5, -6.0), Qt::LeftButton, Qt::NoButton);
  state.counters["frames_per_move"] = double(g->framesPainted() - frames0) / double(n);
}
BENCHMARK(BM_EqWindowPointDrag)->Unit(benchmark::kMicrosecond);

void BM_EqWindowLoad(benchmark::State& state) {
  app();
  eqWindow w;
  for (auto _ : state) {
    w.dlg.setEqParamOfWidgetEq();
    w.dlg.setEqParamOfDialogEq();
    w.finish();
  }
}
BENCHMARK(BM_EqWindowLoad)->Unit(benchmark::kMicrosecond);

// A spectrum of 8192 bins at 44.1 kHz: about 4070 columns per channel.
void BM_EqSpectrumTick(benchmark::State& state) {
  app();
  eqWindow w;
  static double amp[2][kEqSpectrumBins];
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < kEqSpectrumBins; ++i)
      amp[c][i] = -20.0 - 60.0 * std::fabs(std::sin(i * 0.01 + c));
  w.dlg.spectrumSource = [](int ch, int* len) {
    *len = 8192;
    return amp[ch == 1];
  };
  for (auto _ : state) {
    w.dlg.dialogEqCycle();
    w.finish();
  }
}
BENCHMARK(BM_EqSpectrumTick)->Unit(benchmark::kMicrosecond);

// The tick as the engine feeds it today: no spectrum (length 0).
void BM_EqIdleTick(benchmark::State& state) {
  app();
  eqWindow w;
  w.dlg.spectrumSource = [](int, int* len) {
    *len = 0;
    return static_cast<double*>(nullptr);
  };
  const long long frames0 = w.graph->framesPainted();
  int n = 0;
  for (auto _ : state) {
    w.dlg.dialogEqCycle();
    ++n;
  }
  state.counters["frames_per_tick"] = double(w.graph->framesPainted() - frames0) / double(n);
}
BENCHMARK(BM_EqIdleTick)->Unit(benchmark::kMicrosecond);

}  // namespace
