// The DSD output bound to the engine's shared state: the render's modulator,
// fade smoother, fade words, volume, EQ, meters and the oscillator. These are
// the entry points the render (audio/render.cpp) calls for the DSD codes.
#include "audio/dsdRender.h"
#include "audio/dsdRenderEngine.h"
#include "audio/oscillator.h"
#include "audio/renderState.h"

#include "engine/peakEq.h"

#include <algorithm>

namespace {

tDsdRenderState sDsd;  // render thread while a device runs; set up with the device stopped

double2 fadeGainOf(void*) { return eng::CFadeVolLpf.gainPair(); }
double2 fadeTargetOf(void*) { return eng::CFadeVolLpf.targetPair(); }
double2 fadeMuteOf(void*) { return eng::CFadeVolLpf.oneMinusGainPair(); }
void fadeStepOf(void*) { eng::CFadeVolLpf.proc_1stIir(); }

void bind() {
  sDsd.dsm = &eng::CDsm5th;
  sDsd.fade.obj = &eng::CFadeVolLpf;
  sDsd.fade.gain = fadeGainOf;
  sDsd.fade.target = fadeTargetOf;
  sDsd.fade.oneMinusGain = fadeMuteOf;
  sDsd.fade.step = fadeStepOf;
  sDsd.fadeReq = eng::sFadeReq;
  sDsd.fadeAck = eng::sFadeAck;
  sDsd.totalVol = eng::sTotalVol;
  sDsd.setDecimationFirParam = eng::pSetDecimationFirParam.load();
}

// Track 0's EQ is on and the library does not apply it.
bool track0EqOn() {
  if (eng::sPreEqEnable.load(std::memory_order_relaxed) || eng::mixTrackCount() == 0) return false;
  tPEQ** table = eng::spTrk1PEQ.load(std::memory_order_acquire);
  if (!table) return false;
  tPEQ* p = __atomic_load_n(&table[0], __ATOMIC_ACQUIRE);
  if (!p) return false;
  bool* enable = __atomic_load_n(&p->pEnable, __ATOMIC_ACQUIRE);
  return enable && __atomic_load_n(enable, __ATOMIC_RELAXED);
}

}  // namespace

tDsdRenderState& dsdRender_engineState() { return sDsd; }

void dsdRender_engineBeginBuffer(int format, int samples) {
  dsdRender_beginBuffer(sDsd, format, samples);
}

void dsdRender_engineSilence(int format, int samples, unsigned char* out, int channels) {
  dsdRender_silence(sDsd, format, samples, out, channels);
}

void dsdRender_engineClearMeter() { dsdRender_clearMeter(sDsd); }

void dsdRender_part(int format, int count, int offset, double2* block, unsigned char** src,
                    unsigned char* out, int channels) {
  if (!block || !out || count <= 0 || !sDsd.dsm) return;
  double2* x = block + offset;
  eng::applyTrackEq(x, count);
  tDsdPartEnv env;
  env.masterVol = {eng::sMasterVol[0].load(std::memory_order_relaxed),
                   eng::sMasterVol[1].load(std::memory_order_relaxed)};
  env.meteringPoint = eng::sMeteringPoint.load(std::memory_order_relaxed);
  env.dsdPure = eng::sDsdPure.load(std::memory_order_relaxed);
  env.dsdPureFade = eng::sDsdPureFade.load(std::memory_order_relaxed);
  env.eqOn = track0EqOn();
  const eng::tPlayedFile file = eng::playedFile();
  env.mono = file.channels == 1;
  env.delayConvFir = eng::sDelayConvFir.load(std::memory_order_relaxed);
  // The ring's source bytes are a stream of the play rate only for a DSD
  // file played at its own rate.
  const unsigned fs = unsigned(eng::playFs.load(std::memory_order_relaxed));
  const bool srcIsStream = src && src[0] && src[1] && file.fs == fs && fs >= eng::kDsdRateMin;
  if (count % 32 != 0) eng::sDsdPartNotMul32.fetch_add(1, std::memory_order_relaxed);
  const tDsdPartResult r = dsdRender_convertPart(sDsd, env, format, count, offset, x,
                                                 srcIsStream ? src : nullptr, out, channels);
  eng::foldPeak(r.peak.left, r.peak.right);
}

void dsdRender_oscillator(int format, int samples, unsigned char* out, int channels) {
  if (!out || samples <= 0 || channels <= 0 || !sDsd.dsm) return;
  tOscOutput osc;
  osc.pattern = COscClass.getWaveType() == 1;
  osc.patternWord = COscClass.getFixedPattern();
  osc.level = COscClass.getLevel();
  double2* sine = eng::gRenderBuf.oscScratch;
  double2* work = sDsd.meterBuf.get();  // the meter does not run with the oscillator
  if (!osc.pattern && (!sine || !work)) return;
  const int chunk = std::min(eng::kOscScratchFrames, std::max(16, sDsd.capacity / 16 * 16));
  const int slot = dsdRender_slotBytes(dsdRender_layout(format));
  double2 hold{0.0, 0.0};
  for (int done = 0; done < samples;) {
    const int n = std::min(samples - done, chunk);
    if (!osc.pattern) COscClass.generateSineWave(sine, n);
    hold = dsdRender_oscillatorDsd(sDsd, osc, format, n, sine, work,
                                   out + (long long)(done / 16) * channels * slot, channels);
    done += n;
  }
  eng::peakHoldVal[0].store(hold.left, std::memory_order_relaxed);
  eng::peakHoldVal[1].store(hold.right, std::memory_order_relaxed);
}

void dsdRender_initParameters(int rate) {
  bind();
  if (sDsd.capacity == 0) dsdRender_reserve(sDsd, 160000);
  dsdRender_initParameters(sDsd, rate);
}
