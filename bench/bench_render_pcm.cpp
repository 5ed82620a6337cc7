// CPU of the PCM render per second of audio (one core, stereo, meters on):
// the counter "cpu_pct" is the percentage of one core that one second of
// output takes. One iteration renders one device buffer of the size the
// device layer uses at that rate.
//
// BM_ProducerLead384k plays a 40 s 384 kHz file through the producer, the
// real library and a paced virtual device, and reports the lowest lead (s)
// seen while the library was still producing, and the underruns.
#include <benchmark/benchmark.h>

#include "audio/audioEngine.h"
#include "audio/audioThread.h"
#include "audio/coreAudioWrap.h"
#include "audio/libLocator.h"
#include "audio/renderState.h"
#include "engine/peakEq.h"
#include "platform/virtualBackend.h"
#include "tests/support/wavFixture.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Measures the PCM render in two ways. BM_RenderPcm calls the render callback directly in a loop,
// while RenderRig stands in for the producer with a prefilled ring and state set as if playback
// were under way. BM_ProducerLead384k runs the actual producer against a paced device and polls
// the shared counters from outside. The rig hands the engine's globals pointers to its own
// members, so it must outlive every render call, and its destructor detaches them before the
// members go.
struct RenderRig {
  std::vector<double2> data;
  double2* blocks[64];
  int word = kTmCommandPlayback;
  tPEQ eq;
  bool eqSwitch = true;
  tPEQ* table[8] = {};
  tMixParam mix;
  std::unique_ptr<audioThread> producer;

  RenderRig(int rate, bool eqOn) {
    tonmorphLib_setOverride(QStringLiteral(TONMORPH_LIB));
    initAudioIO_parameters();
    eng::resetEngineState();
    initDsdParameters(rate);
    producer.reset(new audioThread);
    tAudioFileInfo fi;
    fi.fs = unsigned(rate);
    // About 93 years of audio at 384 kHz, so the loop cannot reach the end of the track.
    fi.totalSamples = 1ull << 50;
    producer->setParam(kCmdPlay, nullptr, &fi, nullptr, nullptr, 0, nullptr);
    setAudioIoThreadId(producer->registryIndex());
    const int unit = 8192;
    // 64 blocks of 8192 make 524288 frames, about 1.4 s at 384 kHz. The vector must not be resized
    // afterwards, since the block pointers below point into it.
    data.resize(size_t(64) * unit);
    for (size_t i = 0; i < data.size(); ++i)
      data[i] = double2{0.5 * std::sin(double(i) * 0.01), 0.4 * std::sin(double(i) * 0.013)};
    for (int b = 0; b < 64; ++b) blocks[b] = &data[size_t(b) * unit];
    eng::spCom.store(&word);
    eng::sDownSampleBuf0[0].store(blocks);
    eng::sBufUnitSize[0].store(unit);
    eng::sNumBufBlk.store(64);
    eng::BufBlkSizeFs.store(unit);
    eng::sDspProcStatus.store(1);
    eng::threadStatus.store(1);
    eng::sRingOpen.store(true);
    eng::sPrevPlayDataVlid.store(true);
    eng::playBufOk.store(true);
    eng::playFs.store(rate);
    // Target and current gain are both set to 1.0, so that the measured buffers do not include a
    // fade.
    eng::CFadeVolLpf.setTarget(1.0);
    eng::CFadeVolLpf.setGainPair(double2{1.0, 1.0});
    setMasterVolDsp(-3.0);
    if (eqOn) {
      eq.pEnable = &eqSwitch;
      const double f[4] = {100, 1000, 5000, 12000};
      for (int b = 0; b < 4; ++b) {
        eq.band[b].setupParam(3.0, f[b], 1.0, rate, eqTypePeaking);
        eq.band[b].bandOn = true;
      }
      // One track uses the first slot; the other seven stay null.
      table[0] = &eq;
      mix.trackCount = 1;
      setPEQClassToDSP(table);
      gAudioThread_setMixParam(&mix);
    }
  }
  // The body runs before the members are destroyed, so the EQ table and mix are withdrawn while
  // they still exist.
  ~RenderRig() {
    setPEQClassToDSP(nullptr);
    gAudioThread_setMixParam(nullptr);
    setAudioIoThreadId(-1);
    eng::resetEngineState();
  }
  // Must run before each render call. It only moves the write counter to 63 * 8192 = 516096 frames
  // past the read offset; no samples are written, as the same ring is replayed. One block of the
  // 64 is left out of the lead.
  void feed() {
    // Keep 63 blocks ahead of the render.
    eng::sConvertCount[0].store(eng::sPlayBufOfs[0].load() + 63ull * 8192);
  }
};

void BM_RenderPcm(benchmark::State& state) {
  const int rate = int(state.range(0));
  // The high bit selects float output; the low bits are the same for both.
  const int format = state.range(1) ? 0x8012 : 0x12;
  const bool eqOn = state.range(2) != 0;
  RenderRig rig(rate, eqOn);
  const int frames = coreAudio_pcmFramesPerBuffer(unsigned(rate));
  std::vector<uint32_t> out(size_t(frames) * 2);
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    rig.feed();
    eng::bufferSwitchCoreAudioQueue(unsigned(rate), format, frames,
                                    reinterpret_cast<unsigned char*>(out.data()), 2);
    benchmark::DoNotOptimize(out.data());
  }
  // Wall time of the whole loop, feed() included. As an example, 1000 buffers of 512 frames at
  // 44100 Hz are 11.6 s of audio, so 0.116 s spent gives 1 percent.
  const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  state.counters["frames"] = frames;
  // Render time over the audio time it produced: the share of one core.
  state.counters["cpu_pct"] =
      100.0 * spent / (double(state.iterations()) * double(frames) / double(rate));
  state.SetLabel(std::string(format & 0x8000 ? "float" : "int") + (eqOn ? " eq" : ""));
}
BENCHMARK(BM_RenderPcm)
    ->ArgNames({"rate", "float", "eq"})
    ->ArgsProduct({{44100, 384000}, {0, 1}, {0, 1}});

// Lead is the producer's frame counter minus the render's offset, sampled every 5 ms until the
// transaction reports its end. A dip shorter than the polling interval can go unseen.
void BM_ProducerLead384k(benchmark::State& state) {
  const std::string dir = "/tmp/bench_render_pcm";
  std::system(("mkdir -p " + dir).c_str());
  const std::string src = dir + "/src384.wav";
  const unsigned rate = 384000, seconds = 40;
  {
    // 384000 * 40 * 6 = 92160000 bytes; the enclosing block frees them before playback starts.
    std::vector<uint8_t> pcm(size_t(rate) * seconds * 6);
    for (size_t i = 0, f = 0; i + 6 <= pcm.size(); i += 6, ++f) {
      // The peak of 4000000 fits in signed 24 bits, so the three low bytes, stored lowest first,
      // keep the whole value.
      const int32_t v = int32_t(std::lrint(4000000 * std::sin(double(f) * 0.0163)));
      for (int c = 0; c < 2; ++c)
        pcm[i + 3 * c] = uint8_t(v), pcm[i + 3 * c + 1] = uint8_t(v >> 8),
                    pcm[i + 3 * c + 2] = uint8_t(v >> 16);
    }
    tb::riffFile({{"fmt ", tb::fmtPayload(2, 24, rate)}, {"data", pcm}}).writeFile(src);
  }
  tonmorphLib_setOverride(QStringLiteral(TONMORPH_LIB));
  initAudioIoParameters();
  eng::resetEngineState();
  initAudioIO_parameters();
  audioThread producer;
  setAudioIoThreadId(producer.registryIndex());
  std::atomic<bool> done{false};
  // Without a context object the lambda runs in whichever thread emits the signal, hence the
  // atomic flag.
  QObject::connect(&producer, &audioThread::allTransactionsDone_, [&](int) { done.store(true); });
  CCoreAudioIOThread::setRenderHook(&eng::bufferSwitchCoreAudioQueue);
  CCoreAudioIOThread::setNameLists(coreAudio_defaultNameLists());
  virt_setConfig("Lead,ch=2,rates=384000,clock=paced");
  for (auto _ : state) {
    std::unique_ptr<CCoreAudioIOThread> dev(new CCoreAudioIOThread);
    dev->getDevNames();
    // The first device is the fallback, replaced when one named Lead is listed.
    int id = int(dev->mDevIds[0]);
    for (int i = 0; i < dev->mDevCount; ++i)
      if (dev->mDevNames[i] == QStringLiteral("Lead")) id = int(dev->mDevIds[i]);
    dev->selectDevice(id);
    dev->setSamplingFreq(id, rate);
    initDsdParameters(int(rate));
    tAudioFileInfo fi;
    fi.fs = rate;
    fi.bits = 24;
    fi.totalSamples = 1ull * rate * seconds;
    tTonmorphParam p;
    p.srcPath = QString::fromStdString(src);
    p.dstPath = QString::fromStdString(dir + "/play.wav");
    p.fsIndex = 7;
    p.com.command = kTmCommandPlayback;
    p.com.outSample = (long long)fi.totalSamples;
    producer.setParam(kCmdPlay, &p, &fi, nullptr, nullptr, 0, nullptr);
    // Cleared before the transaction is queued; clearing it later could wipe out an early
    // completion and leave the loop below waiting forever.
    done.store(false);
    CCoreAudioIOThread::setup(id);
    producer.addTransaction(new ClassTonmorph(2));
    unsigned long long minLead = ~0ull, underruns = 0;
    bool gate = false;
    while (!done.load()) {
      const bool valid = eng::sPrevPlayDataVlid.load() && eng::playBufOk.load();
      int* com = eng::spCom.load();
      // The pointer may be null, so it is tested first. Once the done bit is set the ring only
      // drains, and counting that would pull the lowest lead towards zero in every run.
      const bool producing = com && !(__atomic_load_n(com, __ATOMIC_ACQUIRE) & kTmCommandDone);
      if (valid && producing) {
        gate = true;
        minLead = std::min(minLead, eng::sConvertCount[0].load() - eng::sPlayBufOfs[0].load());
        // Taken only while producing, so underruns after the producer has finished are left out.
        underruns = eng::sUnderruns.load();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    dev->AudioStopReq();
    CCoreAudioIOThread::Term(0);
    // A lead of 192000 frames reads as 0.5 s. The value -1 means that no poll found valid playback
    // with the producer still working, so there is no minimum to report.
    state.counters["lowest_lead_s"] = gate ? double(minLead) / rate : -1.0;
    state.counters["underruns"] = double(underruns);
  }
  // Removed after Term, when the device no longer needs the render.
  CCoreAudioIOThread::setRenderHook(nullptr);
  std::remove(src.c_str());
}
BENCHMARK(BM_ProducerLead384k)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
