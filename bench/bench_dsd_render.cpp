// CPU of the render's DSD output per second of audio (one core, stereo,
// meters on): the counter "cpu_pct" is the percentage of one core that one
// second of output takes. One iteration renders one device buffer of the
// virtual device's size at that rate (DoP on the I/O-procedure path).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/dsdRender.h"
#include "engine/peakEq.h"
#include "tests/support/dsdFixtures.h"
#include "tests/support/dsdRenderHarness.h"

namespace {

constexpr int kDopFloat = 0x8000 | 33;
constexpr int kNative32 = 0x10000 | 0x8000 | 33;

enum Mode { Pure, Remod, RemodEq };

void run(benchmark::State& state, int rate, int format, Mode mode, int frames) {
    const int part = frames * 16;
    tb::DsdRenderHarness h(rate);
    // 0.25 s of a two-tone 1-bit source, replayed.
    const size_t bytes = size_t(rate / 4 / 8) / size_t(part / 8) * size_t(part / 8);
    const tb::dsd::Bytes l = tb::dsd::tone(1000.0, unsigned(rate), bytes, 0.5);
    const tb::dsd::Bytes r = tb::dsd::tone(1500.0, unsigned(rate), bytes, 0.45);
    std::vector<double2> ring = tb::dsdBitsToRing(l, r);
    std::vector<double2> x(part);
    std::vector<unsigned char> out(size_t(frames) * 2 * 4);
    tDsdPartEnv env;
    env.dsdPure = env.dsdPureFade = mode == Pure;
    env.eqOn = mode == RemodEq;
    bool eqSwitch = true;
    tPEQ peq;
    peq.pEnable = &eqSwitch;
    const double f[4] = {100, 1000, 5000, 12000};
    for (int b = 0; b < 4; ++b) {
        peq.band[b].bandOn = true;
        peq.band[b].setupParam(b % 2 ? -6.0 : 6.0, f[b], 1.0, rate, b == 0 ? eqTypeShelf : eqTypePeaking);
    }
    size_t at = 0;
    auto one = [&] {
        if (at + part > ring.size()) at = 0;
        // The render works in place on the ring block; a fresh copy only
        // where the EQ would otherwise filter its own output again.
        double2* blk = const_cast<double2*>(ring.data()) + at;
        if (mode == RemodEq) {
            std::memcpy(static_cast<void*>(x.data()), blk, sizeof(double2) * part);
            peqApply(&peq, x.data(), part);
            blk = x.data();
        }
        unsigned char* src[2] = {const_cast<uint8_t*>(l.data()) + at / 8,
                                 const_cast<uint8_t*>(r.data()) + at / 8};
        dsdRender_beginBuffer(h.st, format, part);
        dsdRender_silence(h.st, format, part, out.data(), 2);
        h.part(env, format, part, 0, blk, src, out.data(), 2);
        at += part;
    };
    // Warm up: faded in, and for the pure mode spliced into the source.
    h.requestFadeIn();
    for (int i = 0; i < 4000; ++i) {
        one();
        const bool in = h.ack[0].load() == 1 && h.ack[1].load() == 1;
        if (in && (mode != Pure || (h.dsm.pureActive[0] == 1 && h.dsm.pureActive[1] == 1))) break;
    }
    if (mode == Pure && (h.dsm.pureActive[0] != 1 || h.dsm.pureActive[1] != 1))
        state.SkipWithError("never spliced into the source");
    for (auto _ : state) {
        one();
        benchmark::DoNotOptimize(out.data());
    }
    const double audio = double(part) / rate * double(state.iterations());
    state.counters["cpu_pct"] = benchmark::Counter(audio / 100.0, benchmark::Counter::kIsRate |
                                                                     benchmark::Counter::kInvert);
}

// Buffer frames of the I/O-procedure path (DoP) and of native DSD.
void BM_PureDop64(benchmark::State& s) { run(s, 2822400, kDopFloat, Pure, 2112); }
void BM_PureDop128(benchmark::State& s) { run(s, 5644800, kDopFloat, Pure, 4032); }
void BM_PureDop256(benchmark::State& s) { run(s, 11289600, kDopFloat, Pure, 2304); }
void BM_PureNative256(benchmark::State& s) { run(s, 11289600, kNative32, Pure, 2304); }
void BM_Remod256(benchmark::State& s) { run(s, 11289600, kDopFloat, Remod, 2304); }
void BM_Remod256Eq(benchmark::State& s) { run(s, 11289600, kDopFloat, RemodEq, 2304); }
void BM_Remod512(benchmark::State& s) { run(s, 22579200, kNative32, Remod, 4416); }

BENCHMARK(BM_PureDop64)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PureDop128)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PureDop256)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PureNative256)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Remod256)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Remod256Eq)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Remod512)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
