// What one EQ edit costs on the GUI thread (a band designed and its response
// evaluated at the graph's 1980 frequencies) and what a band costs the render
// per buffer.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/peakEq.h"

namespace {
std::vector<double> curveFrequencies() {
  std::vector<double> f;
  for (int i = 0; i < 1980; ++i) f.push_back(20.0 * std::pow(1000.0, i / 1979.0));
  return f;
}
}  // namespace

static void BM_EqEditOneBand(benchmark::State& state) {
  const std::vector<double> freqs = curveFrequencies();
  std::vector<double> gain(freqs.size());
  peakEq band;
  double g = -18.0;
  for (auto _ : state) {
    band.setupParam(g, 1000.0, 1.4, 44100.0, eqTypePeaking);
    for (size_t i = 0; i < freqs.size(); ++i) gain[i] = band.calcDBatFreq(44100.0, freqs[i]);
    benchmark::DoNotOptimize(gain.data());
    g = g < 18.0 ? g + 0.1 : -18.0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EqEditOneBand);

static void BM_EqBandBuffer512(benchmark::State& state) {
  peakEq band;
  band.setupParam(9.0, 1000.0, 1.4, 44100.0, eqTypePeaking);
  std::vector<double2> buf(512);
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = {std::sin(i * 0.1), std::cos(i * 0.1)};
  for (auto _ : state) {
    band.procEq(buf.data(), buf.data(), 512);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_EqBandBuffer512);
