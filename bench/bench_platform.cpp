// Callback timing of a paced virtual device through the device layer, with
// the render replaced by a copy: 384 kHz PCM and DSD256 as DoP, 10 s each.
// Reports the worst and mean lateness of a period's start after its due time.
#include "audio/coreAudioWrap.h"
#include "platform/virtualBackend.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Measures how punctually a paced virtual device starts its periods when the render is only a
// memcpy. runPaced fills this buffer, installs copyRender as the hook and lets the device run for
// the given time, then turns the device's timing record into counters. The callback reads the
// buffer while the device runs, so it is filled before setup and left alone until Term.
std::vector<uint32_t> sSource;

void copyRender(unsigned, int format, int samples, unsigned char* out, int channels) {
  // With the top bit masked off, format 18 takes one word per sample and channel. Otherwise 16
  // one-bit samples share a word, so 8192 samples in stereo need 512 * 2 = 1024 words.
  size_t words =
      (format & 0x7fff) == 18 ? size_t(samples) * channels : size_t(samples / 16) * channels;
  if (words > sSource.size()) words = sSource.size();
  std::memcpy(out, sSource.data(), words * 4);
}

void runPaced(benchmark::State& state, unsigned rate, double seconds) {
  sSource.assign(16384 * 8, 0);
  // Bit 1 of the index changes every stereo frame: words 0 and 1 are alike, 2 and 3 take the other
  // value.
  for (size_t i = 0; i < sSource.size(); ++i)
    sSource[i] = (i & 2) ? 0xbd2d2d40u : 0x3d32d2c0u;  // DoP words over silence
  virt_setConfig(
      "Bench,ch=2,rates=44100/48000/88200/96000/176400/192000/352800/384000/705600,"
      "range=32-16384,clock=paced");
  CCoreAudioIOThread::setNameLists(tCoreAudioNameLists());
  CCoreAudioIOThread::setRenderHook(&copyRender);
  CCoreAudioIOThread dev;
  dev.getDevNames();
  unsigned id = virt_find("Bench");
  for (auto _ : state) {
    dev.selectDevice(int(id));
    dev.setSamplingFreq(int(id), rate);
    CCoreAudioIOThread::setup(int(id));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let it settle
    virt_resetTiming(id);
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // Read before the stop request, so that shutting down cannot add to the lateness.
    tVirtualTiming t = virt_timing(id);
    dev.AudioStopReq();
    CCoreAudioIOThread::Term(0);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    uint32_t frames = 0;
    hal_getBufferFrameSize(id, &frames);
    state.counters["periods"] = double(t.periods);
    state.counters["frames_per_period"] = frames;
    state.counters["period_us"] = 1e6 * frames / coreAudio_nominalRate(rate);
    state.counters["worst_late_us"] = t.maxLatenessNs / 1e3;
    // Guards the division when no period has run.
    state.counters["mean_late_us"] = t.periods ? double(t.sumLatenessNs) / t.periods / 1e3 : 0;
    state.counters["late_over_a_period"] = double(t.lateOverPeriod);
  }
  // The hook is cleared only after Term has ended the last run.
  CCoreAudioIOThread::setRenderHook(nullptr);
}

void BM_Paced384kPcm(benchmark::State& state) { runPaced(state, 384000, 10.0); }
void BM_PacedDsd256DoP(benchmark::State& state) { runPaced(state, 11289600, 10.0); }

}  // namespace

BENCHMARK(BM_Paced384kPcm)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_PacedDsd256DoP)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
