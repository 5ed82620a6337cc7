// Speed of the DSP kernels: the modulator (plain, SSE2 and AVX2, with and
// without the mute pattern, and fading), the polyphase rate converter (SSE2
// and AVX2 kernels), the EQ and the analyser FFT.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <memory>
#include <vector>

#include "engine/dsdDecimator.h"
#include "engine/dsm5th.h"
#include "engine/fft.h"
#include "engine/firFilter.h"
#include "engine/firKernels.h"
#include "engine/peakEq.h"
#include "engine/convPlan.h"

namespace {

constexpr double kFullScale = 18014398509481984.0;  // 2^54

std::vector<double2> toneBlock(size_t n, double rate) {
  std::vector<double2> x(n);
  for (size_t i = 0; i < n; ++i) {
    double s = 0.5 * kFullScale * std::sin(2.0 * M_PI * 1000.0 * double(i) / rate);
    x[i] = {s, -s};
  }
  return x;
}

// ns per stereo frame = time per iteration / frames. The plain loop at
// unity gain (no mute pattern), on the processor's best kernel, on SSE2,
// and with a constant mute pattern added to every sample.
void dsm5thFrames(benchmark::State& st, int32_t kernel, double muteAmount) {
  const unsigned n = 65536;
  auto in = toneBlock(n, 2822400);
  std::vector<unsigned char> l(n / 8 + 8), r(n / 8 + 8);
  classDsm5th m;
  m.initDsm5thIntegrators(0);
  m.pairKernel = kernel;
  const double2 mute{muteAmount, muteAmount};
  m.muteLevel = mute;  // settled level: the pattern of every byte is the same
  for (auto _ : st) {
    unsigned char* o[2] = {l.data(), r.data()};
    m.dsm5th(o, in.data(), n, 0, &mute);
    benchmark::DoNotOptimize(l.data());
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * n);
  st.counters["ns_per_frame"] = benchmark::Counter(
      double(st.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void BM_Dsm5th(benchmark::State& st) { dsm5thFrames(st, classDsm5th::kPairAuto, 0.0); }
BENCHMARK(BM_Dsm5th);
void BM_Dsm5th_Sse2(benchmark::State& st) { dsm5thFrames(st, classDsm5th::kPairSse2, 0.0); }
BENCHMARK(BM_Dsm5th_Sse2);
void BM_Dsm5th_Pattern(benchmark::State& st) { dsm5thFrames(st, classDsm5th::kPairAuto, 0.5); }
BENCHMARK(BM_Dsm5th_Pattern);
void BM_Dsm5th_PatternSse2(benchmark::State& st) { dsm5thFrames(st, classDsm5th::kPairSse2, 0.5); }
BENCHMARK(BM_Dsm5th_PatternSse2);

void BM_Dsm5thFade(benchmark::State& st) {
  const unsigned n = 65536;
  auto in = toneBlock(n, 2822400);
  std::vector<unsigned char> l(n / 8 + 8), r(n / 8 + 8);
  classDsm5th m;
  m.initDsm5thIntegrators(0);
  m.cutFlags[0] = m.cutFlags[1] = 0x80;  // cutting active: the fade's full per-sample work
  const double2 mute{0.5, 0.5};
  for (auto _ : st) {
    unsigned char volatile* o[2] = {l.data(), r.data()};
    m.muteLevel = m.muteTarget = mute;  // settled: cutting runs after every sample
    m.cutFlags[0] = m.cutFlags[1] = 0x80;
    m.dsm5thFade(o, in.data(), n, 0, &mute);
    benchmark::DoNotOptimize(l.data());
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * n);
  st.counters["ns_per_frame"] = benchmark::Counter(
      double(st.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Dsm5thFade);

// Output samples per second of a polyphase conversion (file-mode design) as
// the driver runs it, coefficients by phase, with the given kernel;
// ns_per_output is the time per target sample.
void polyphase(benchmark::State& st, unsigned src, unsigned dst, bool srcDsd, tFirKernel kernel) {
  const tFirKernel saved = firKernel();
  if (!firSetKernel(kernel)) {
    st.SkipWithError("the CPU lacks this kernel");
    return;
  }
  const long long lcm = getLcm(src, dst);
  const unsigned up = unsigned(lcm / src), down = unsigned(lcm / dst);
  const double cutoff = convCutoff(src, dst, true);
  const unsigned taps = selectFirOrder(0, up, lcm, cutoff, srcDsd, false);
  std::vector<double2> coefs(2 * (taps / 2) + 1);
  gAudio_setDecimFirParam(0, double(lcm), cutoff, int(taps), coefs.data(), up, 1.0, 0);
  tFirRows rows;
  firRowsBuild(&rows, coefs.data(), taps, up, down);
  const unsigned frames = 8192;
  const size_t nSrc = (size_t(down) * (frames - 1) + taps - 1) / up + 1;
  std::vector<double2> in(nSrc);
  for (size_t i = 0; i < nSrc; ++i) in[i] = {std::sin(i * 0.01), std::cos(i * 0.013)};
  std::vector<double2> out(frames);
  for (auto _ : st) {
    for (auto& v : out) v = {0, 0};
    gAudio_downconvertRows(out.data(), in.data(), frames, src, dst, unsigned(lcm), 0, 0,
                           coefs.data(), taps, nullptr, 0, nullptr, nullptr, false, nullptr, 1.0,
                           &rows);
    benchmark::DoNotOptimize(out.data());
  }
  firSetKernel(saved);
  st.SetItemsProcessed(int64_t(st.iterations()) * frames);
  st.counters["taps"] = taps;
  st.counters["ns_per_output"] = benchmark::Counter(
      double(st.iterations()) * frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// BM_Fir_<pair>_sse2 and BM_Fir_<pair>_avx2 of one rate pair.
#define FIR_BENCH(name, src, dst, srcDsd)              \
  void BM_Fir_##name##_sse2(benchmark::State& st) {    \
    polyphase(st, src, dst, srcDsd, tFirKernel::sse2); \
  }                                                    \
  void BM_Fir_##name##_avx2(benchmark::State& st) {    \
    polyphase(st, src, dst, srcDsd, tFirKernel::avx2); \
  }                                                    \
  BENCHMARK(BM_Fir_##name##_sse2);                     \
  BENCHMARK(BM_Fir_##name##_avx2)
FIR_BENCH(44k1_48k, 44100, 48000, false);
FIR_BENCH(96k_192k, 96000, 192000, false);
FIR_BENCH(Dsd64_88k2, 2822400, 88200, true);
// The rate stages of PCM to DSD (96k: up 147, down 5; 44.1k: up 256, down 1)
// and of 44.1k to 384k (up 1280, down 147).
FIR_BENCH(96k_Dsd64, 96000, 2822400, false);
FIR_BENCH(96k_Dsd256, 96000, 11289600, false);
FIR_BENCH(44k1_Dsd256, 44100, 11289600, false);
FIR_BENCH(44k1_384k, 44100, 384000, false);

// The DSD byte-table decimator on the filter the plan gives a DSD source
// (file mode), per input byte (both channels' bytes the outputs step over),
// in the form the CPU picks and in its SSE2 form.
void byteFir(benchmark::State& st, unsigned src, unsigned dst, tDsdKernel kernel) {
  const tDsdKernel saved = dsdKernel();
  if (!dsdSetKernel(kernel)) {
    st.SkipWithError("kernel not available on this CPU");
    return;
  }
  const unsigned down = src / dst;
  const double cutoff = convCutoff(src, dst, true);
  const unsigned taps = selectFirOrder(0, 1, src, cutoff, true, false);
  std::vector<double2> coefs(taps + 16);
  gAudio_setDecimFirParam(0, double(src), cutoff, int(taps), coefs.data(), 1, 1.0, 0);
  std::vector<double> tables(dsdByteFirTableDoubles(taps));
  tDsdByteFir fir;
  dsdByteFirBuild(&fir, tables.data(), coefs.data(), taps, 1, down, 2.0);
  const unsigned frames = 8192;
  const size_t bytes = size_t(down / 8) * frames + fir.groups + 8;
  std::vector<unsigned char> l(bytes), r(bytes);
  std::mt19937 rng(7);
  for (size_t i = 0; i < bytes; ++i) l[i] = (unsigned char)rng(), r[i] = (unsigned char)rng();
  std::vector<double2> sums(frames);
  for (auto _ : st) {
    dsdByteFirBlock(fir, l.data(), r.data(), frames, sums.data());
    benchmark::DoNotOptimize(sums.data());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * 2 * (down / 8) * frames);
  st.counters["taps"] = taps;
  dsdSetKernel(saved);
}
void BM_DsdByteFir_Dsd64_88k2(benchmark::State& st) { byteFir(st, 2822400, 88200, dsdKernel()); }
void BM_DsdByteFir_Dsd64_176k4(benchmark::State& st) { byteFir(st, 2822400, 176400, dsdKernel()); }
void BM_DsdByteFir_Dsd128_88k2(benchmark::State& st) { byteFir(st, 5644800, 88200, dsdKernel()); }
void BM_DsdByteFir_Dsd64_88k2_sse2(benchmark::State& st) {
  byteFir(st, 2822400, 88200, tDsdKernel::sse2);
}
BENCHMARK(BM_DsdByteFir_Dsd64_88k2);
BENCHMARK(BM_DsdByteFir_Dsd64_176k4);
BENCHMARK(BM_DsdByteFir_Dsd128_88k2);
BENCHMARK(BM_DsdByteFir_Dsd64_88k2_sse2);

void BM_Eq4Bands(benchmark::State& st) {
  bool on = true;
  tPEQ peq;
  peq.pEnable = &on;
  const double f[4] = {60, 400, 3000, 12000};
  for (int b = 0; b < 4; ++b) {
    peq.band[b].bandOn = true;
    peq.band[b].setupParam(b % 2 ? -6.0 : 6.0, f[b], 1.0, 48000,
                           b == 0 ? eqTypeShelf : eqTypePeaking);
  }
  const int n = 4096;
  std::vector<double2> x(n);
  for (int i = 0; i < n; ++i) x[size_t(i)] = {std::sin(i * 0.1) * 0.1, std::cos(i * 0.1) * 0.1};
  for (auto _ : st) {
    peqApply(&peq, x.data(), n);
    benchmark::DoNotOptimize(x.data());
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * n);
  st.counters["ns_per_frame"] = benchmark::Counter(
      double(st.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Eq4Bands);

void BM_Fft8192Analysis(benchmark::State& st) {
  auto fft = std::make_unique<classFFT>();
  std::vector<double2> ct(8192), stb(8192);
  std::vector<int> br(8192);
  fft->initAnalyzingFFT(8192, 48000, ct.data(), stb.data(), br.data());
  std::vector<double2> x(8192);
  for (int i = 0; i < 8192; ++i) x[size_t(i)] = {std::sin(i * 0.3), std::cos(i * 0.7)};
  std::vector<double> l(8192), r(8192);
  for (auto _ : st) {
    fft->analyzeFFT(8192, 13, l.data(), r.data(), x.data());
    benchmark::DoNotOptimize(l.data());
  }
}
BENCHMARK(BM_Fft8192Analysis);

}  // namespace
