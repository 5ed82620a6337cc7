// The waveform track view's three kinds of repaint at the main window's view
// size (704 x 184) for 1 and 8 stereo tracks: a full paint of the finest
// level the main window shows (704 x 4 points), a cursor-only repaint and an
// append of one delivered piece. Each iteration ends with glFinish, so the
// software renderer's work is counted. Run under xvfb-run -a (Mesa).
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <QApplication>
#include <QWindow>

#include <cmath>
#include <memory>
#include <vector>

#include "views/glViewBase.h"
#include "views/trackGraphic.h"

namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "bench_views_track";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<QApplication> a = [] {
    glViewBase::installDefaultFormat();
    return std::make_unique<QApplication>(argc, argv);
  }();
  return *a;
}

constexpr int kW = 704, kH = 184;
constexpr long long kPoints = kW * 4;  // level 0: the view's width times 4
constexpr long long kPiece = kPoints / 16;

// A shown view and the overview arrays the main window would own, filled
// with a varying envelope so that segments take every polygon case.
struct trackWindow {
  QWidget top;
  trackGraphic* view;
  std::vector<std::vector<double2>> maxT, minT;
  std::vector<double2*> maxP, minP;
  std::vector<long long> ready;
  std::vector<unsigned long long> lengths;

  explicit trackWindow(int tracks)
      : view(new trackGraphic(&top)),
        maxT(size_t(tracks), std::vector<double2>(size_t(kPoints))),
        minT(size_t(tracks), std::vector<double2>(size_t(kPoints))),
        ready(size_t(tracks), kPoints),
        lengths(size_t(tracks), 48000ull * 60) {
    for (int t = 0; t < tracks; ++t) {
      for (long long k = 0; k < kPoints; ++k) {
        const double e = 0.15 + 0.8 * std::fabs(std::sin(k * 0.011 + t));
        const double w = 0.9 + 0.1 * std::sin(k * 0.7);
        maxT[size_t(t)][size_t(k)] = {e * w, 0.7 * e};
        minT[size_t(t)][size_t(k)] = {-e, -0.7 * e * w};
      }
      maxP.push_back(maxT[size_t(t)].data());
      minP.push_back(minT[size_t(t)].data());
    }
    top.resize(kW, kH);
    view->setGeometry(0, 0, kW, kH);
    view->mShowDropHint = false;
    top.show();
    for (int i = 0; i < 500 && !(top.windowHandle() && top.windowHandle()->isExposed()); ++i)
      QApplication::processEvents(QEventLoop::AllEvents, 10);
    QApplication::processEvents();
    view->trackReloaded();
    full();
    QApplication::processEvents();
  }
  void send(long long from, long long count) {
    view->setWaveForm(int(kPoints), maxP.data(), minP.data(), 0, ready.data(), kPoints, from, count,
                      int(maxP.size()), lengths.data());
  }
  void full() { send(0, kPoints); }
  void finish() {
    view->makeCurrent();
    glFinish();
    view->doneCurrent();
  }
};

void report(benchmark::State& state, trackWindow& w, int wanted) {
  if (w.view->lastPaintMode() != wanted) state.SkipWithError("the view painted in another mode");
}

void BM_TrackFullPaint(benchmark::State& state) {
  app();
  trackWindow w(int(state.range(0)));
  for (auto _ : state) {
    w.full();
    w.finish();
  }
  report(state, w, kTrackRedrawFull);
}
BENCHMARK(BM_TrackFullPaint)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_TrackCursorPaint(benchmark::State& state) {
  app();
  trackWindow w(int(state.range(0)));
  int n = 0;
  for (auto _ : state) {
    w.view->lineCurrentPosition((n++ % 700) / 700.0);
    w.finish();
  }
  report(state, w, kTrackRedrawCursor);
}
BENCHMARK(BM_TrackCursorPaint)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

// One piece of the overview, as the worker delivers them, drawn onto the
// cached waveform.
void BM_TrackAppendPaint(benchmark::State& state) {
  app();
  trackWindow w(int(state.range(0)));
  long long from = kPiece;
  for (auto _ : state) {
    w.send(from, kPiece);
    w.finish();
    from += kPiece;
    if (from + kPiece > kPoints) from = kPiece;
  }
  report(state, w, kTrackRedrawAppend);
}
BENCHMARK(BM_TrackAppendPaint)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
