// One 45 ms tick of meter work: the main meter's update with its four GL
// children drawn synchronously, and the strip meters fed and drawn, at the
// main window's and the mixer's sizes. Run under xvfb-run -a (Mesa's software
// renderer). Also the pure meter update on its own.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <QApplication>
#include <QWindow>
#include <cmath>
#include <memory>

#include "views/chStripMeter.h"
#include "views/glViewBase.h"
#include "views/meterGraphic.h"
#include "views/mixer.h"
#include "views/chstrip.h"
#include "tests/support/mainMeterForm.h"

namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "bench_views";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<QApplication> a = [] {
    glViewBase::installDefaultFormat();
    return std::make_unique<QApplication>(argc, argv);
  }();
  return *a;
}

void waitExposed(QWidget* w) {
  for (int i = 0; i < 500 && !(w->windowHandle() && w->windowHandle()->isExposed()); ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  QApplication::processEvents();
}

struct meterWindow {
  QWidget window;
  mainMeterForm form{&window, QPoint(262, 70)};
  meterGraphic* meter = form.meter;
  mixer mix;
  tMixParam rec;
  explicit meterWindow(int tracks) {
    window.resize(800, 120);
    meter->setOverHoldTime(2000);
    mix.mMixParam = &rec;
    rec.trackCount = 1;
    for (int t = 1; t < tracks; ++t) {
      rec.trackCount = unsigned(t + 1);
      mix.addDelTrack(1);
    }
    window.show();
    mix.show();
    waitExposed(&window);
    waitExposed(&mix);
  }
  void tick(int n) {
    const double v = 2147483648.0 * (0.3 + 0.6 * std::fabs(std::sin(n * 0.37)));
    const double2 peak{v, v * 0.7};
    meter->setMeterData(peak, 0, 45);
    for (unsigned t = 0; t < rec.trackCount; ++t) mix.mStrips[t]->mMeter->setMeterData(peak, 0, 45);
    for (unsigned t = 0; t < rec.trackCount; ++t) mix.mStrips[t]->mMeter->repaintNow();
  }
};

// The tick's drawing, finished on the GPU side (glFinish) so the software
// renderer's work is counted.
void BM_MeterTick(benchmark::State& state) {
  app();
  meterWindow w(int(state.range(0)));
  int n = 0;
  for (auto _ : state) {
    w.tick(n++);
    w.form.bar[0]->makeCurrent();
    glFinish();
    w.form.bar[0]->doneCurrent();
  }
  const long long frames = w.form.bar[0]->framesPainted() + w.form.lamp[0]->framesPainted() +
                           w.form.bar[1]->framesPainted() + w.form.lamp[1]->framesPainted();
  state.counters["main_meter_frames_per_tick"] = double(frames) / double(n);
}
BENCHMARK(BM_MeterTick)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

// The same with the composition on screen that follows in the event loop.
void BM_MeterTickComposed(benchmark::State& state) {
  app();
  meterWindow w(int(state.range(0)));
  int n = 0;
  for (auto _ : state) {
    w.tick(n++);
    QApplication::processEvents();
  }
}
BENCHMARK(BM_MeterTickComposed)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_MeterStateUpdate(benchmark::State& state) {
  meterState m(gMainMeterTable);
  m.setMeterUpdateTiming(45);
  double p[26];
  for (int i = 0; i < 26; ++i) p[i] = 423 * gMainMeterPosiTableOrigin[i];
  int n = 0;
  for (auto _ : state) {
    const double v = 2147483648.0 * (0.3 + 0.6 * std::fabs(std::sin(++n * 0.37)));
    m.meterUpdate(double2{v, v}, 0, p);
    benchmark::DoNotOptimize(m.mFraction[0]);
  }
}
BENCHMARK(BM_MeterStateUpdate);

}  // namespace
