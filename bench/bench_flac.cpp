// FLAC decode of a 60 s 96 kHz 24-bit stereo file: the application's decode
// worker (to a 64-bit float WAV) against `flac -d` (to a 24-bit WAV), back to
// back on the same file. Run: build/bench/bench_flac
#include <benchmark/benchmark.h>

#include <QString>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/flac2wavThread.h"
#include "tests/support/testEnv.h"
#include "tests/support/wavCheck.h"

namespace {

// Times one FLAC decode twice: through the worker called in this process, and through the flac
// command. Both benchmarks share the file that Fixture makes on first use, by synthesising a WAV
// and encoding it with the same command. That setup runs before either timed loop. If a step
// fails, ok stays false and both benchmarks skip. Every pass overwrites the same output name, and
// the folder goes when the static Fixture is destroyed at program exit.
struct Fixture {
  std::string dir, flac;
  bool ok = false;
  Fixture() {
    char tmpl[] = "/tmp/sculpt-bench-flac-XXXXXX";
    // An early return leaves dir empty, so the destructor has nothing to delete.
    if (!mkdtemp(tmpl)) return;
    dir = tmpl;
    const std::string wav = dir + "/src.wav";
    flac = dir + "/src.flac";
    const uint32_t rate = 96000, frames = 60 * rate;
    uint32_t noise = 1;
    ok = tb::writePcmWav(wav, 2, 24, rate, frames, [&](uint32_t i, int c) {
      noise = noise * 1664525u + 1013904223u;
      // The noise adds at most 0.005 to the sine's 0.5, so the scaled peak is about 4.24 million,
      // inside the signed 24-bit limit of 8388607.
      const double s = 0.5 * std::sin(2 * M_PI * (440.0 + 220.0 * c) * i / rate) +
                       0.01 * (double(noise >> 8) / 16777216.0 - 0.5);
      return int32_t(std::lround(s * 8388607.0));
    });
    ok = ok && tb::run("flac -s -f -o " + tb::shellQuote(flac) + " " + tb::shellQuote(wav)) == 0;
    std::remove(wav.c_str());
  }
  ~Fixture() {
    if (!dir.empty()) tb::run("rm -rf " + tb::shellQuote(dir));
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_FlacDecode_SculptWorker(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ok) {
    state.SkipWithError("no fixture (flac missing?)");
    return;
  }
  const QString out = QString::fromStdString(f.dir + "/ours.wav");
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::atomic<int> progress{0};
    tFlacFileInfo info{};
    const int r = ClassFlac2Wav::flac2wav(QString::fromStdString(f.flac), out, &stop, &progress,
                                          nullptr, &info);
    if (r != 0) state.SkipWithError("decode failed");
  }
  state.counters["audio_seconds"] = 60;
}

void BM_FlacDecode_FlacCommand(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ok) {
    state.SkipWithError("no fixture (flac missing?)");
    return;
  }
  const std::string cmd =
      "flac -s -d -f -o " + tb::shellQuote(f.dir + "/peer.wav") + " " + tb::shellQuote(f.flac);
  for (auto _ : state) {
    if (tb::run(cmd) != 0) state.SkipWithError("flac -d failed");
  }
  state.counters["audio_seconds"] = 60;
}

}  // namespace

BENCHMARK(BM_FlacDecode_SculptWorker)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
// Wall-clock time is needed here, because the command decodes in a child process whose CPU time is
// not charged to this thread.
BENCHMARK(BM_FlacDecode_FlacCommand)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
