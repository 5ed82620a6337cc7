// The PCM packer and unpacker per block of a conversion: every target depth
// (16-bit without dither, with the random dither and with noise shaping,
// 24-bit, 32-bit float, 64-bit float) and every source depth, stereo and
// mono, over one 4096-frame block of a sine. Items are samples.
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

// Args: bits, dither, channels.
void BM_PackPcm(benchmark::State& state) {
  const unsigned char bits = static_cast<unsigned char>(state.range(0));
  const int dither = static_cast<int>(state.range(1));
  const unsigned char ch = static_cast<unsigned char>(state.range(2));
  const std::vector<double2> in = block();
  std::vector<unsigned char> out(kFrames * 2 * bits / 8);
  gRandom_seedInitValue();
  for (auto _ : state) {
    pcm2wav(out.data(), in.data(), kFrames, ch, bits, dither);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kFrames * ch);
}
BENCHMARK(BM_PackPcm)
    ->Args({16, 0, 2})
    ->Args({16, 1, 2})
    ->Args({16, 2, 2})
    ->Args({24, 0, 2})
    ->Args({32, 0, 2})
    ->Args({64, 0, 2})
    ->Args({16, 0, 1})
    ->Args({24, 0, 1});

// Args: bits, formatTag, channels.
void BM_UnpackPcm(benchmark::State& state) {
  const unsigned char bits = static_cast<unsigned char>(state.range(0));
  const unsigned short tag = static_cast<unsigned short>(state.range(1));
  const unsigned char ch = static_cast<unsigned char>(state.range(2));
  const std::vector<double2> src = block();
  std::vector<unsigned char> bytes(kFrames * 2 * bits / 8);
  pcm2wav(bytes.data(), src.data(), kFrames, ch, bits == 32 && tag == 1 ? 24 : bits, 0);
  std::vector<double2> out(kFrames);
  for (auto _ : state) {
    wav2pcm(out.data(), bytes.data(), kFrames, ch, bits, nullptr, tag);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kFrames * ch);
}
BENCHMARK(BM_UnpackPcm)
    ->Args({16, 1, 2})
    ->Args({24, 1, 2})
    ->Args({32, 1, 2})
    ->Args({32, 3, 2})
    ->Args({64, 3, 2})
    ->Args({16, 1, 1})
    ->Args({24, 1, 1});

}  // namespace
