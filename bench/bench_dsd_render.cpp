// CPU of the render's DSD output per second of audio (one core, stereo,
// meters on): the counter "cpu_pct" is the percentage of one core that one
// second of output takes. One iteration renders one device buffer of the
// virtual device's size at that rate (DoP on the I/O-procedure path).
//
// BM_PacedDsd256 plays a 3 s DSD256 DSF through the producer, the real
// library and a paced virtual device (DoP, native DSD; DSD-pure, volume
// -1 dB, EQ on) and reports the longest callback and the buffer period.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "audio/audioEngine.h"
#include "audio/audioThread.h"
#include "audio/coreAudioWrap.h"
#include "audio/dsdRender.h"
#include "audio/libLocator.h"
#include "audio/renderState.h"
#include "engine/peakEq.h"
#include "platform/virtualBackend.h"
#include "tests/support/dsdFixtures.h"
#include "tests/support/dsdRenderHarness.h"

namespace {

// The two format codes differ only in bit 0x10000, which the native DSD runs add.
constexpr int kDopFloat = 0x8000 | 33;
constexpr int kNative32 = 0x10000 | 0x8000 | 33;

// Pure sets both DSD-pure flags of the part's environment. Remod leaves them off, and RemodEq also
// filters each block with the EQ before it is rendered.
enum Mode { Pure, Remod, RemodEq };

// One frame carries 16 one-bit samples per channel, so 2304 frames are a part of 36864 samples, or
// 3.27 ms at 11289600 Hz. Setup and warm-up happen before the timed loop, which then repeats the
// same one-buffer step.
void run(benchmark::State& state, int rate, int format, Mode mode, int frames) {
  const int part = frames * 16;
  tb::DsdRenderHarness h(rate);
  // 0.25 s of a two-tone 1-bit source, replayed.
  const size_t bytes = size_t(rate / 4 / 8) / size_t(part / 8) * size_t(part / 8);
  // The length is cut to whole parts so that replay wraps on a part boundary. At 11289600 Hz with
  // 2304 frames, 352800 bytes become 76 * 4608 = 350208 per channel.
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
  // The EQ keeps a pointer to this local switch, so the switch must live as long as peq is used.
  peq.pEnable = &eqSwitch;
  const double f[4] = {100, 1000, 5000, 12000};
  for (int b = 0; b < 4; ++b) {
    peq.band[b].bandOn = true;
    peq.band[b].setupParam(b % 2 ? -6.0 : 6.0, f[b], 1.0, rate,
                           b == 0 ? eqTypeShelf : eqTypePeaking);
  }
  size_t at = 0;
  auto one = [&] {
    // Starts the source again when no whole part is left, so neither the ring nor the byte
    // pointers run past their end.
    if (at + part > ring.size()) at = 0;
    // The render works in place on the ring block; a fresh copy only
    // where the EQ would otherwise filter its own output again.
    double2* blk = const_cast<double2*>(ring.data()) + at;
    if (mode == RemodEq) {
      std::memcpy(static_cast<void*>(x.data()), blk, sizeof(double2) * part);
      peqApply(&peq, x.data(), part);
      blk = x.data();
    }
    // The position counts samples, and eight of them share a source byte. It moves in multiples of
    // 16, so the division is exact and the bytes match the ring block.
    unsigned char* src[2] = {const_cast<uint8_t*>(l.data()) + at / 8,
                             const_cast<uint8_t*>(r.data()) + at / 8};
    dsdRender_beginBuffer(h.st, format, part);
    dsdRender_silence(h.st, format, part, out.data(), 2);
    h.part(env, format, part, 0, blk, src, out.data(), 2);
    at += part;
  };
  // Warm up: faded in, and for the pure mode spliced into the source.
  h.requestFadeIn();
  // Renders until both channels have acknowledged the fade-in and, in pure mode, both are playing
  // the source directly. The cap of 4000 buffers keeps a state that never arrives from hanging the
  // run.
  for (int i = 0; i < 4000; ++i) {
    one();
    const bool in = h.ack[0].load() == 1 && h.ack[1].load() == 1;
    if (in && (mode != Pure || (h.dsm.pureActive[0] == 1 && h.dsm.pureActive[1] == 1))) break;
  }
  // Reporting the error before the timed loop makes that loop run no iterations, so a remodulated
  // signal is not measured as pure.
  if (mode == Pure && (h.dsm.pureActive[0] != 1 || h.dsm.pureActive[1] != 1))
    state.SkipWithError("never spliced into the source");
  for (auto _ : state) {
    one();
    benchmark::DoNotOptimize(out.data());
  }
  // Seconds of audio rendered over all iterations.
  const double audio = double(part) / rate * double(state.iterations());
  // The rate flag divides by the elapsed time and the invert flag turns the result over, giving
  // 100 * time / audio. A 3.27 ms buffer rendered in 0.1 ms shows about 3.1.
  state.counters["cpu_pct"] =
      benchmark::Counter(audio / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Buffer frames of the I/O-procedure path (DoP) and of native DSD.
void BM_PureDop64(benchmark::State& s) { run(s, 2822400, kDopFloat, Pure, 2112); }
void BM_PureDop128(benchmark::State& s) { run(s, 5644800, kDopFloat, Pure, 4032); }
void BM_PureDop256(benchmark::State& s) { run(s, 11289600, kDopFloat, Pure, 2304); }
void BM_PureNative256(benchmark::State& s) { run(s, 11289600, kNative32, Pure, 2304); }
void BM_Remod256(benchmark::State& s) { run(s, 11289600, kDopFloat, Remod, 2304); }
void BM_Remod256Eq(benchmark::State& s) { run(s, 11289600, kDopFloat, RemodEq, 2304); }
// 4416 frames are 70656 samples, 3.13 ms at this rate, close to the period of the 256 runs.
void BM_Remod512(benchmark::State& s) { run(s, 22579200, kNative32, Remod, 4416); }

BENCHMARK(BM_PureDop64)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PureDop128)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PureDop256)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PureNative256)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Remod256)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Remod256Eq)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Remod512)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ---- the paced device at DSD256 ----------------------------------------------------------------

std::atomic<long long> sWorstNs{0};
// Size of the latest buffer in DSD samples, from which the benchmark derives the period.
std::atomic<int> sSamples{0};

// Stands in as the device's render hook: it passes the call on to the engine and records how long
// it took.
void timedRender(unsigned rate, int format, int samples, unsigned char* out, int channels) {
  const auto t0 = std::chrono::steady_clock::now();
  eng::bufferSwitchCoreAudioQueue(rate, format, samples, out, channels);
  const long long ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  long long w = sWorstNs.load();
  // Keeps the maximum without a lock. A failed exchange reloads w, so the loop ends as soon as the
  // stored value is at least as large.
  while (ns > w && !sWorstNs.compare_exchange_weak(w, ns)) {}
  sSamples.store(samples);
}

// Each mode changes one setting: the DSD-pure switch, the master volume of -1 dB, or the EQ
// switch.
enum PacedMode { PacedPure, PacedVolume, PacedEq };

// Writes the source and sets up the global hooks once, then plays the file in real time and waits
// for the producer's signal. The globals are given pointers to locals of this function, so they
// have to be cleared before it returns.
void BM_PacedDsd256(benchmark::State& state) {
  const bool native = state.range(0) != 0;
  const PacedMode mode = PacedMode(state.range(1));
  const unsigned rate = 11289600;
  const double seconds = 3.0;
  const std::string dir = "/tmp/bench_dsd_render";
  std::system(("mkdir -p " + dir).c_str());
  const std::string src = dir + "/tone256.dsf";
  // Bytes per channel: 11289600 / 8 * 3 = 4233600.
  const size_t bytes = size_t(rate / 8 * seconds);
  {
    tb::dsd::DsfSpec spec;
    spec.rate = rate;
    // DSF data with one bit per sample holds the earliest sample in the lowest bit, so the tones
    // are converted before the image is built.
    spec.channels = {tb::dsd::lsbFirst(tb::dsd::tone(1000.0, rate, bytes, 0.5)),
                     tb::dsd::lsbFirst(tb::dsd::tone(1500.0, rate, bytes, 0.45))};
    const tb::dsd::Bytes img = tb::dsd::dsfImage(spec);
    FILE* f = std::fopen(src.c_str(), "wb");
    if (!f || std::fwrite(img.data(), 1, img.size(), f) != img.size()) {
      state.SkipWithError("cannot write the source");
      if (f) std::fclose(f);
      return;
    }
    std::fclose(f);
  }
  tonmorphLib_setOverride(QStringLiteral(TONMORPH_LIB));
  initAudioIO_parameters();
  static audioThread producer;
  std::atomic<bool> done{false};
  // Without a receiver object the lambda runs directly in the emitting thread, so no event loop is
  // needed here, and the flag has to be atomic.
  QObject::connect(&producer, &audioThread::allTransactionsDone_, [&](int) { done.store(true); });
  CCoreAudioIOThread::setRenderHook(&timedRender);
  CCoreAudioIOThread::setNameLists(coreAudio_defaultNameLists());
  virt_setConfig(native ? "Native,ch=2,rates=352800/705600,bits=16/32,dsd=1,clock=paced"
                        : "DoP,ch=2,rates=352800/705600,bits=24,clock=paced");
  // The bands are configured in all modes. Only this switch decides whether they are on.
  bool eqSwitch = mode == PacedEq;
  tPEQ peq;
  peq.pEnable = &eqSwitch;
  const double fq[4] = {100, 1000, 5000, 12000};
  for (int b = 0; b < 4; ++b) {
    peq.band[b].bandOn = true;
    peq.band[b].setupParam(b % 2 ? -6.0 : 6.0, fq[b], 1.0, rate,
                           b == 0 ? eqTypeShelf : eqTypePeaking);
  }
  tPEQ* table[8] = {&peq};
  tMixParam mix;
  mix.trackCount = 1;
  tDspVolItem vol[kDspVolItems];
  // Marks all entries unused, then sets unity gain from position 0 and an end entry after it.
  for (auto& it : vol) it = tDspVolItem{-1, 0.0, 0.0, 0};
  vol[0] = tDspVolItem{0, 1.0, 0.0, 0};
  vol[1] = tDspVolItem{kDspVolEnd, 1.0, 0.0, 0};
  for (auto _ : state) {
    std::unique_ptr<CCoreAudioIOThread> dev(new CCoreAudioIOThread);
    dev->getDevNames();
    int id = int(dev->mDevIds[0]);
    dev->selectDevice(id);
    CCoreAudioIOThread::mQuorQD_DsdNative = native;
    dev->setSamplingFreq(id, rate);
    initDsdParameters(int(rate));
    setDsdPureOrNot(mode == PacedPure);
    setMasterVolDsp(mode == PacedVolume ? -1.0 : 0.0);
    setPEQClassToDSP(table);
    gAudioThread_setMixParam(&mix);
    tAudioFileInfo fi;
    fi.fs = rate;
    fi.bits = 1;
    fi.channels = 2;
    // Samples are counted per channel, 33868800, while dataBytes below covers both channels,
    // 8467200.
    fi.totalSamples = bytes * 8;
    fi.dataBytes = (long long)bytes * 2;
    fi.fileType = 2;
    tTonmorphParam p;
    p.srcPath = QString::fromStdString(src);
    p.dstPath = QString::fromStdString(dir + "/play.dsf");
    p.fsIndex = 18;
    p.fileType = 2;
    p.bits = 1;
    p.srcChannels = 2;
    p.dstChannels = 2;
    p.com.command = kTmCommandPlayback;
    p.com.outSample = (long long)fi.totalSamples;
    tTimeInfo time;
    producer.setParam(kCmdPlay, &p, &fi, &time, vol, 0, nullptr);
    setAudioIoThreadId(producer.registryIndex());
    // Must be cleared before the transaction is added. Clearing it later could wipe out the
    // completion signal and leave the wait loop running for good.
    done.store(false);
    sWorstNs = 0;
    // The underrun counter is not reset here, so its starting value is kept and only the
    // difference is reported.
    const unsigned long long under0 = eng::sUnderruns.load();
    CCoreAudioIOThread::setup(id);
    producer.addTransaction(new ClassTonmorph(2));
    while (!done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    dev->AudioStopReq();
    CCoreAudioIOThread::Term(0);
    // Nanoseconds to milliseconds. A worst time above period_ms means that one callback took
    // longer than the audio it delivered.
    state.counters["worst_ms"] = sWorstNs.load() / 1e6;
    state.counters["period_ms"] = 1e3 * sSamples.load() / rate;
    state.counters["underruns"] = double(eng::sUnderruns.load() - under0);
  }
  // The producer is static and outlives this call, while the connected lambda refers to the local
  // flag. Left connected, the next run's signal would write to a dead variable.
  QObject::disconnect(&producer, &audioThread::allTransactionsDone_, nullptr, nullptr);
  // The EQ table and the mix parameters are locals, so the engine must let go of them before the
  // function returns.
  setPEQClassToDSP(nullptr);
  gAudioThread_setMixParam(nullptr);
  CCoreAudioIOThread::setRenderHook(nullptr);
  CCoreAudioIOThread::mQuorQD_DsdNative = false;
  std::remove(src.c_str());
}
// Two device types times three modes make six runs. One iteration is enough, as each plays three
// seconds at the device's own pace.
BENCHMARK(BM_PacedDsd256)
    ->ArgNames({"native", "mode"})
    ->ArgsProduct({{0, 1}, {PacedPure, PacedVolume, PacedEq}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
