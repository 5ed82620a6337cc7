// The PCM packer per block of a conversion: 16-bit without dither, with the
// random dither and with noise shaping, and 24-bit, over one 4096-frame
// block of a stereo sine.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/packers.h"

namespace {

constexpr unsigned kFrames = 4096;

std::vector<double2> block() {
  std::vector<double2> v(kFrames);
  for (unsigned i = 0; i < kFrames; ++i) {
    const double x = 0.7 * std::sin(2.0 * M_PI * 997.0 * i / 44100.0);
    v[i] = double2{x, -0.5 * x};
  }
  return v;
}

void BM_PackPcm(benchmark::State& state) {
  const unsigned char bits = static_cast<unsigned char>(state.range(0));
  const int dither = static_cast<int>(state.range(1));
  const std::vector<double2> in = block();
  std::vector<unsigned char> out(kFrames * 2 * bits / 8);
  gRandom_seedInitValue();
  for (auto _ : state) {
    pcm2wav(out.data(), in.data(), kFrames, 2, bits, dither);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
BENCHMARK(BM_PackPcm)->Args({16, 0})->Args({16, 1})->Args({16, 2})->Args({24, 0});

}  // namespace
