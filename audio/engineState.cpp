// The engine's shared state and the free accessor functions over it.
#include "audio/audioEngine.h"
#include "audio/audioThread.h"
#include "audio/libLocator.h"
#include "audio/renderState.h"
#include "engine/peakEq.h"

#include <cmath>
#include <cstdio>
#include <new>

namespace eng {

// The render path reads and writes these words without taking a lock. An atomic type that fell
// back to a hidden mutex could stall it, so such a platform fails to build instead.
static_assert(std::atomic<double>::is_always_lock_free, "lock-free doubles");
static_assert(std::atomic<unsigned long long>::is_always_lock_free, "lock-free counters");
static_assert(std::atomic<double2**>::is_always_lock_free, "lock-free pointers");
static_assert(std::atomic<bool>::is_always_lock_free, "lock-free flags");
static_assert(std::atomic<int>::is_always_lock_free, "lock-free words");

// Rates by index: 0 to 7 are PCM, and 16 to 19 are the 1-bit rates at 64, 128, 256 and 512 times
// 44100. The remaining slots hold 1 rather than 0, so dividing by an entry stays defined.
const unsigned sFsTable[32] = {
    44100,   48000,   88200,    96000,    176400, 192000, 352800, 384000, 1, 1, 1, 1, 1, 1, 1, 1,
    2822400, 5644800, 11289600, 22579200, 1,      1,      1,      1,      1, 1, 1, 1, 1, 1, 1, 1};

std::atomic<int> threadStatus{0};
std::atomic<bool> thread_playReq{false};
std::atomic<bool> thread_stopReq{false};
std::atomic<bool> thread_reject{false};
std::atomic<int> sDspProcStatus{0};
std::atomic<bool> playBufOk{false};
std::atomic<bool> sPrevPlayDataVlid{false};
std::atomic<int> sInputMonitorEnable{0};

std::atomic<unsigned long long> sConvertCount[kStreams];
std::atomic<unsigned long long> sPlayBufOfs[kStreams];
std::atomic<int> sBufUnitSize[kStreams];
std::atomic<double2**> sDownSampleBuf0[kStreams];
std::atomic<unsigned char**> sDsdOrgBuffer[kStreams];
std::atomic<int> BufBlkSizeFs{0};
std::atomic<int> sNumBufBlk{16};
std::atomic<bool> sRingOpen{false};
std::atomic<int> sRenderInRing{0};

std::atomic<unsigned long long> playingSample{0};
std::atomic<int> playFs{44100};
// Gives spCom a real int to point at from start-up and again after resetEngineState, so a load of
// spCom does not yield null before a command word is installed.
static int sNoCommand = 0;
std::atomic<int*> spCom{&sNoCommand};

std::atomic<int> sFadeReq[2];
std::atomic<int> sFadeAck[2];

// Static objects in their order of construction: volumes, the modulator,
// the fade smoother (the oscillator lives in audio/oscillator.cpp).
std::atomic<double> sMasterVol[2] = {{1.0}, {1.0}};
std::atomic<double> sTotalVol[2] = {{1.0}, {1.0}};
classDsm5thApp CDsm5th;
lpf CFadeVolLpf;

std::atomic<double> sMasterVoldB{0.0};
std::atomic<int> sMeteringPoint{0};
std::atomic<double> peakHoldVal[2];
std::atomic<bool> clearPeakHoldF{false};
std::atomic<tPEQ**> spTrk1PEQ{nullptr};
std::atomic<tMixParam*> spMixParam{nullptr};

std::atomic<bool> sDsdPure{false};
std::atomic<bool> sDsdPureFade{false};
std::atomic<bool> sPreEqEnable{false};
std::atomic<int> sConvFirLen{0};
std::atomic<int> sDelayConvFir{17};
std::atomic<int> sMeterFirInterval{1};
tAtomicVolItem sDspVolTable[kDspVolItems];

std::atomic<audioThread*> pAudioThreads[kMaxProducers];
std::atomic<int> numOfThreads{0};
std::atomic<int> sAudioIoThreadId{-1};

std::atomic<int> wdtInit_ms{0};
std::atomic<int> wdtRemain_ms{0};
std::atomic<int> sAudioCurrentBufferSize{0};
std::atomic<long long> sOutSampleCount{0};

tRenderBuffers gRenderBuf;
std::atomic<tSetDecimationFirParam> pSetDecimationFirParam{nullptr};
std::atomic<tGAudioDecimationFir> pGAudioDecimationFir{nullptr};
std::atomic<tInitAnalyzingFFTparams> pInitAnalyzingFFTparams{nullptr};
double2 sMeterDecimBuf[kDsdMeterTaps];
double2 sMeterDecimBufPCMPCM[kPcmMeterTaps];
std::atomic<bool> sMeterFiltersReady{false};

std::atomic<unsigned long long> sOversizeBuffers{0};
std::atomic<unsigned long long> sDsdPartNotMul32{0};
std::atomic<unsigned long long> sUnderruns{0};

// ---- the fade smoother ---------------------------------------------------------------
static constexpr double kLn10f = 2.3025851249694824;  // ln 10 as a single-precision value

// Starts faded out, with gain 0 and its complement 1. The coefficient is 0 until set_coefA_byFs
// runs, and with 0 a single step lands directly on the target instead of ramping.
lpf::lpf() {
  for (int i = 0; i < 2; ++i) {
    coef[i].store(0.0);
    gain[i].store(0.0);
    oneMinusGain[i].store(1.0);
    target[i].store(0.0);
  }
}

// Derives the per-step factor by which the distance to the target shrinks, so that t seconds at fs
// steps per second leave a tenth of it. For t = 0.01 and fs = 44100, a = 1 - 2 / 384.05 = 0.99479,
// and 441 steps give about 0.1. t * fs must be above 0: at 0 the factor is -1 and the gain flips
// around the target without settling.
void lpf::set_coefA_byFs(double t, double fs) {
  const double a = 1.0 - 2.0 / (1.0 + 2.0 * t * fs / kLn10f);
  coef[0].store(a, std::memory_order_relaxed);
  coef[1].store(a, std::memory_order_relaxed);
}

// The argument order is the reverse of set_coefA_byFs: rate first, then the time, here in
// milliseconds.
void lpf::set_coefA_byteTime(double fs, double ms) { set_coefA_byFs(ms / 1000.0, fs); }

// One step for both lanes; the return value is lane 0's new gain. From gain 0 towards target 1
// with a = 0.99479, the first step gives 0.00521. The load and the store are separate operations,
// so only one thread may step the smoother at a time, or steps get lost.
double lpf::proc_1stIir() {
  double y0 = 0.0;
  for (int i = 0; i < 2; ++i) {
    const double x = target[i].load(std::memory_order_relaxed);
    const double y =
        (gain[i].load(std::memory_order_relaxed) - x) * coef[i].load(std::memory_order_relaxed) + x;
    gain[i].store(y, std::memory_order_relaxed);
    // The complement is kept beside the gain because the modulator takes 1 - y as its mute amount;
    // the two have to move together.
    oneMinusGain[i].store(1.0 - y, std::memory_order_relaxed);
    if (i == 0) y0 = y;
  }
  return y0;
}

// Snaps a lane onto its target once it is closer than 5e-05, since the exponential approach closes
// in without a defined end and the DSD choice table tests for a gain of exactly 0 or 1. At 0.01 s
// and 44100 a full fade gets that close after about 1900 steps, some 43 ms. True means both lanes
// have settled; a lane that has settled is snapped even while the other still moves.
bool lpf::checkConsistent() {
  bool both = true;
  for (int i = 0; i < 2; ++i) {
    const double x = target[i].load(std::memory_order_relaxed);
    double y = gain[i].load(std::memory_order_relaxed);
    if (std::fabs(y - x) < 5e-05) {
      y = x;
      gain[i].store(y, std::memory_order_relaxed);
    } else {
      both = false;
    }
    oneMinusGain[i].store(1.0 - y, std::memory_order_relaxed);
  }
  return both;
}

// Does not wait for anything: it is one snap test and one step. A lane that was just snapped stays
// put, because (x - x) * a + x is x again.
void lpf::takeSeveralHundredMili() {
  checkConsistent();
  proc_1stIir();
}

// Moves only the target. The gain follows through later calls of proc_1stIir, which is what turns
// a switch into a ramp.
void lpf::setTarget(double x) {
  target[0].store(x, std::memory_order_relaxed);
  target[1].store(x, std::memory_order_relaxed);
}

// Jumps to silence instead of fading. Target and gain are cleared together, as a target left at 1
// would start a fade-in at the next step. The coefficient is kept.
void lpf::reset() {
  setTarget(0.0);
  setGainPair(double2{0.0, 0.0});
}

double2 lpf::gainPair() const {
  return double2{gain[0].load(std::memory_order_relaxed), gain[1].load(std::memory_order_relaxed)};
}

double2 lpf::oneMinusGainPair() const {
  return double2{oneMinusGain[0].load(std::memory_order_relaxed),
                 oneMinusGain[1].load(std::memory_order_relaxed)};
}

double2 lpf::targetPair() const {
  return double2{target[0].load(std::memory_order_relaxed),
                 target[1].load(std::memory_order_relaxed)};
}

double2 lpf::coefPair() const {
  return double2{coef[0].load(std::memory_order_relaxed), coef[1].load(std::memory_order_relaxed)};
}

// Sets the gain without a ramp and rewrites the complement with it, so 1 - y still holds for
// readers of oneMinusGainPair.
void lpf::setGainPair(double2 g) {
  gain[0].store(g.left, std::memory_order_relaxed);
  gain[1].store(g.right, std::memory_order_relaxed);
  oneMinusGain[0].store(1.0 - g.left, std::memory_order_relaxed);
  oneMinusGain[1].store(1.0 - g.right, std::memory_order_relaxed);
}

// ---- helpers ---------------------------------------------------------------------------
unsigned mixTrackCount() {
  // The acquire load pairs with the release store in gAudioThread_setMixParam, so the fields
  // filled in before publishing are visible here. Without a mix there are 0 tracks, which also
  // turns applyTrackEq into a no-op.
  tMixParam* m = spMixParam.load(std::memory_order_acquire);
  return m ? __atomic_load_n(&m->trackCount, __ATOMIC_RELAXED) : 0u;
}

void applyTrackEq(double2* x, int count) {
  // With sPreEqEnable set the library has already applied the EQ, and running it here would filter
  // the signal twice.
  if (sPreEqEnable.load(std::memory_order_relaxed) || count <= 0) return;
  tPEQ** table = spTrk1PEQ.load(std::memory_order_acquire);
  if (!table) return;
  const unsigned tracks = mixTrackCount();
  // There is one signal, filtered in place, so the EQs of several enabled tracks act in series on
  // the same samples. Track counts above kMixMaxTracks are cut off there.
  for (unsigned i = 0; i < tracks && i < unsigned(kMixMaxTracks); ++i) {
    tPEQ* p = __atomic_load_n(&table[i], __ATOMIC_ACQUIRE);
    if (!p) continue;
    bool* enable = __atomic_load_n(&p->pEnable, __ATOMIC_ACQUIRE);
    if (!enable || !__atomic_load_n(enable, __ATOMIC_RELAXED)) continue;
    // Bands run from 3 down to 0, each on the output of the one before, and the total gain follows
    // after the last band.
    for (int b = 3; b >= 0; --b)
      if (__atomic_load_n(&p->band[b].bandOn, __ATOMIC_RELAXED)) p->band[b].procEq(x, x, count);
    // The generic __atomic_load is used because the _n form does not accept a double.
    double g;
    __atomic_load(&p->totalGainLinear, &g, __ATOMIC_RELAXED);
    for (int k = 0; k < count; ++k) {
      x[k].left *= g;
      x[k].right *= g;
    }
  }
}

// A null items pointer resets the table: position becomes -1 and the other fields 0.
// resetEngineState relies on this.
void storeVolTable(const tDspVolItem* items) {
  for (int i = 0; i < kDspVolItems; ++i) {
    tAtomicVolItem& d = sDspVolTable[i];
    d.position.store(items ? items[i].position : -1, std::memory_order_relaxed);
    d.value.store(items ? items[i].value : 0.0, std::memory_order_relaxed);
    d.step.store(items ? items[i].step : 0.0, std::memory_order_relaxed);
    d.kind.store(items ? items[i].kind : 0, std::memory_order_relaxed);
  }
}

void loadVolTable(tDspVolItem* items) {
  for (int i = 0; i < kDspVolItems; ++i) {
    const tAtomicVolItem& s = sDspVolTable[i];
    items[i].position = s.position.load(std::memory_order_relaxed);
    items[i].value = s.value.load(std::memory_order_relaxed);
    items[i].step = s.step.load(std::memory_order_relaxed);
    items[i].kind = s.kind.load(std::memory_order_relaxed);
  }
}

// With no thread selected (id -1) or an empty slot, the result is a default-constructed
// tPlayedFile, so callers need no null test.
tPlayedFile playedFile() {
  tPlayedFile f;
  const int id = sAudioIoThreadId.load(std::memory_order_relaxed);
  if (id < 0 || id >= kMaxProducers) return f;
  audioThread* t = pAudioThreads[id].load(std::memory_order_acquire);
  if (!t) return f;
  f.fs = t->fileFs();
  f.totalSamples = t->fileSamples();
  f.channels = t->fileChannels();
  return f;
}

void foldPeak(double left, double right) {
  if (clearPeakHoldF.exchange(false, std::memory_order_acq_rel)) {
    peakHoldVal[0].store(left, std::memory_order_relaxed);
    peakHoldVal[1].store(right, std::memory_order_relaxed);
    return;
  }
  if (left > peakHoldVal[0].load(std::memory_order_relaxed))
    peakHoldVal[0].store(left, std::memory_order_relaxed);
  if (right > peakHoldVal[1].load(std::memory_order_relaxed))
    peakHoldVal[1].store(right, std::memory_order_relaxed);
}

// Forgets the buffer pointers without freeing what they point at; the storage stays with its
// owner.
void resetRingTables() {
  for (int s = 0; s < kStreams; ++s) {
    sConvertCount[s].store(0, std::memory_order_relaxed);
    sPlayBufOfs[s].store(0, std::memory_order_relaxed);
    sDownSampleBuf0[s].store(nullptr, std::memory_order_relaxed);
    sDsdOrgBuffer[s].store(nullptr, std::memory_order_relaxed);
    sBufUnitSize[s].store(0, std::memory_order_relaxed);
  }
}

}  // namespace eng

using namespace eng;

// ---- engine set-up --------------------------------------------------------------------
void initAudioIoParameters() {
  sDspProcStatus.store(0);
  playBufOk.store(false);
  BufBlkSizeFs.store(0);
  // Only the registrations are dropped; the producer objects are not deleted here.
  for (int i = 0; i < kMaxProducers; ++i) pAudioThreads[i].store(nullptr);
  numOfThreads.store(0);
  resetRingTables();
}

bool initAudioIO_parameters() {
  auto setFir =
      reinterpret_cast<tSetDecimationFirParam>(tonmorphLib_resolve("setDecimationFirParam"));
  // Stored before the test, so a failed lookup also clears an earlier pointer. The DSD state
  // copies this pointer in dsdRender_initParameters, so this function has to run before that for
  // the DSD meter filter to be designed.
  pSetDecimationFirParam.store(setFir);
  if (!setFir) return false;
  pGAudioDecimationFir.store(
      reinterpret_cast<tGAudioDecimationFir>(tonmorphLib_resolve("gAudioDecimationFir")));
  pInitAnalyzingFFTparams.store(
      reinterpret_cast<tInitAnalyzingFFTparams>(tonmorphLib_resolve("initAnalyzingFFTparams")));
  // The spectrum set-up is optional and skipped when it does not resolve. The two FIR functions
  // are required and decide the return value.
  if (tInitAnalyzingFFTparams f = pInitAnalyzingFFTparams.load()) f(8192, playFs.load());
  return pGAudioDecimationFir.load() != nullptr;
}

void setAudioIoThreadId(int index) {
  // An index out of range becomes -1, which playedFile treats as no file.
  sAudioIoThreadId.store(index >= 0 && index < kMaxProducers ? index : -1);
}

// Only the pointer is kept, so the table must outlive its use by the render. The release store
// makes entries written beforehand visible to applyTrackEq.
void setPEQClassToDSP(tPEQ** perTrack) { spTrk1PEQ.store(perTrack, std::memory_order_release); }

void gAudioThread_setMixParam(tMixParam* mix) { spMixParam.store(mix, std::memory_order_release); }

void setMasterVolDsp(double dB) {
  // At -100 dB and below the gain is exactly 0 and the stored level reads -300. Above that it is
  // 10^(dB / 20): 0 dB gives 1.0 and -20 dB gives 0.1. A NaN fails the comparison and mutes as
  // well.
  if (dB > -100.0) {
    const double v = std::pow(10.0, dB / 20.0);
    sMasterVol[0].store(v);
    sMasterVol[1].store(v);
    sMasterVoldB.store(dB);
  } else {
    sMasterVol[0].store(0.0);
    sMasterVol[1].store(0.0);
    sMasterVoldB.store(-300.0);
  }
}

void setDsdPureOrNot(bool allowed) { sDsdPure.store(allowed); }

void setAudioIODriver(tDriverComboBox) {}

void gAudioThread_clearTrackInfo(int track) {
  if (track >= 0 && track < kStreams) sDownSampleBuf0[track].store(nullptr);
}

int getDsmStatus(int lane) {
  if (lane < 0 || lane > 1) return 0;
  // Reads the lane's state as the render last set it; the DSD set-up starts it at 1, the source
  // state. A lane other than 0 or 1 reports 0.
  return __atomic_load_n(&CDsm5th.pureActive[lane], __ATOMIC_RELAXED);
}

// ---- play position and counters --------------------------------------------------------------
unsigned long long getPlayingSample() { return playingSample.load(std::memory_order_relaxed); }

long long gAudioThread_getCurrentOutSampleCount() {
  return sOutSampleCount.load(std::memory_order_relaxed);
}

int gAudioThread_getAudioBufferFrameSize() {
  return sAudioCurrentBufferSize.load(std::memory_order_relaxed);
}

// ---- meters ----------------------------------------------------------------------------------
double2 getPeakHoldAudio() {
  double2 v{peakHoldVal[0].load(std::memory_order_relaxed),
            peakHoldVal[1].load(std::memory_order_relaxed)};
  // A mono file shows its left peak in both lanes.
  if (playedFile().channels == 1) v.right = v.left;
  // Reading only requests the clear, and the next foldPeak carries it out. Two reads with no
  // render between them therefore return the same peak.
  clearPeakHoldF.store(true, std::memory_order_release);
  return v;
}

void gAudioThread_clearPeakAudio() {
  peakHoldVal[0].store(0.0);
  peakHoldVal[1].store(0.0);
}

static double2 sMonPeakPosi{0.0, 0.0};
static double2 sMonPeakNega{0.0, 0.0};

void gAudioThread_getMoniPeak(double2* positive, double2* negative) {
  // Nothing captures input in this system: both pairs stay 0.
  if (positive) *positive = sMonPeakPosi;
  if (negative) *negative = sMonPeakNega;
}

// ---- watchdog ----------------------------------------------------------------------------------
void setWDT(int ms) {
  wdtInit_ms.store(ms);
  // Rearms the countdown; an expired watchdog stays expired until this is called.
  wdtRemain_ms.store(ms);
}

// True means expired. The remainder is left alone when it is smaller than ms, so it does not go
// below 0 for non-negative steps. After setWDT(100), calls with 30 leave 70, 40 and 10 and return
// false; the fourth finds 10 < 30 and returns true.
bool downCountWDT(int ms) {
  int remain = wdtRemain_ms.load();
  for (;;) {
    if (remain < ms) return true;
    // A failed exchange reloads remain, so the test above is repeated on the current value and a
    // concurrent setWDT is not overwritten.
    if (wdtRemain_ms.compare_exchange_weak(remain, remain - ms)) return false;
  }
}

// ---- input monitor ----------------------------------------------------------------------------
void gAudioThread_setMonitorStatus(bool on) {
  if (on) {
    sInputMonitorEnable.store(1);
    CFadeVolLpf.setTarget(1.0);
  } else {
    sInputMonitorEnable.store(0);
    // The fade gain is shared with playback, so switching the monitor off pulls it down only while
    // threadStatus is 0.
    if (threadStatus.load() == 0) CFadeVolLpf.setTarget(0.0);
  }
}

void gAudioThread_setInputMonitorChannel(unsigned) {}

// ---- record blocks -----------------------------------------------------------------------------
static double2* sMonitorBlocks[kStreams][kRecBlocks];
static std::atomic<double2**> spMonitorBuffer[kStreams];
static std::atomic<int> sRecordableNum[kStreams];
static std::atomic<int> sRecCurBlkNum[kStreams];

namespace eng {
// Points the eight record tables at their storage and clears the counters
// (the producer's constructor).
void resetRecordTables() {
  // The block pointers installed through gAudioThread_setMonitorBuffer survive this; only the
  // table pointers and counters are reset.
  for (int t = 0; t < kStreams; ++t) {
    spMonitorBuffer[t].store(sMonitorBlocks[t]);
    sRecordableNum[t].store(0);
    sRecCurBlkNum[t].store(0);
  }
}
}  // namespace eng

static bool trackOk(int track) { return track >= 0 && track < kStreams; }

// Falls back to the static storage, because the table pointer is null until resetRecordTables has
// run.
static double2** recTable(int track) {
  double2** t = spMonitorBuffer[track].load();
  return t ? t : sMonitorBlocks[track];
}

void gAudioThread_setMonitorBuffer(int track, int block, double2* p) {
  if (trackOk(track) && block >= 0 && block < kRecBlocks)
    __atomic_store_n(&recTable(track)[block], p, __ATOMIC_RELEASE);
}

// Hands out the live table, not a copy, so later gAudioThread_setMonitorBuffer calls show through
// it. An invalid track gives null.
double2** getRecBuffer(int track) { return trackOk(track) ? recTable(track) : nullptr; }

void initRecordableBlocks(int track) {
  if (trackOk(track)) sRecordableNum[track].store(0);
}

int tellRecordableBlocks(int track) { return trackOk(track) ? sRecordableNum[track].load() : 0; }

// The counter has no floor: subtract only blocks that tellRecordableBlocks has reported, or it
// turns negative.
void subRecordableBlocks(int track, int n) {
  if (trackOk(track)) sRecordableNum[track].fetch_sub(n);
}

int tellCurrentCaptureBlockNumber(int track) {
  return trackOk(track) ? sRecCurBlkNum[track].load() : 0;
}

void addRecordableBlocks(int track, int n) {
  if (trackOk(track)) sRecordableNum[track].fetch_add(n);
}

void advanceCaptureBlockNumber(int track) {
  if (!trackOk(track)) return;
  int cur = sRecCurBlkNum[track].load();
  // Advance and wrap have to happen as one step, which a plain fetch_add cannot do. On failure cur
  // is reloaded and the next number recomputed; kRecBlocks - 1 is followed by 0.
  while (!sRecCurBlkNum[track].compare_exchange_weak(cur, (cur + 1) % kRecBlocks)) {}
}

int getSamplesPerBlock() { return 0; }

// ---- spectrum
// ------------------------------------------------------------------------------------
static std::atomic<double> sFftAmplitude[2 * 65536];
static std::atomic<int> sFftOrder{0};

namespace eng {
void clearSpectrum() {
  for (auto& v : sFftAmplitude) v.store(0.0, std::memory_order_relaxed);
  sFftOrder.store(0);
}
}  // namespace eng

double* getPlayingFftAnalyzing(int channel, int* length) {
  // The length counts doubles per channel. An order of 8 gives 65536, the whole of one channel's
  // half, so larger orders would run past it. After clearSpectrum the length is 0.
  if (length) *length = sFftOrder.load() * 8192;
  static_assert(sizeof(std::atomic<double>) == sizeof(double), "plain view of the spectrum");
  return reinterpret_cast<double*>(&sFftAmplitude[channel == 1 ? 65536 : 0]);
}

namespace eng {
// Restores the start-up values through many separate stores, so nothing may be rendering
// meanwhile. The producer registrations, the resolved library functions and the spectrum are not
// touched; initAudioIoParameters and clearSpectrum cover the first and the last.
void resetEngineState() {
  threadStatus.store(0);
  thread_playReq.store(false);
  thread_stopReq.store(false);
  thread_reject.store(false);
  sDspProcStatus.store(0);
  playBufOk.store(false);
  sPrevPlayDataVlid.store(false);
  sInputMonitorEnable.store(0);
  resetRingTables();
  BufBlkSizeFs.store(0);
  sNumBufBlk.store(16);
  sRingOpen.store(false);
  playingSample.store(0);
  playFs.store(44100);
  spCom.store(&sNoCommand);
  for (int i = 0; i < 2; ++i) {
    sFadeReq[i].store(0);
    sFadeAck[i].store(0);
    sMasterVol[i].store(1.0);
    sTotalVol[i].store(1.0);
    peakHoldVal[i].store(0.0);
  }
  CFadeVolLpf.reset();
  // The coefficient depends on the rate and matches the playFs default stored above; another
  // output rate needs it computed again.
  CFadeVolLpf.set_coefA_byFs(0.01, 44100);
  sMasterVoldB.store(0.0);
  sMeteringPoint.store(0);
  clearPeakHoldF.store(false);
  spTrk1PEQ.store(nullptr);
  spMixParam.store(nullptr);
  sDsdPure.store(false);
  sDsdPureFade.store(false);
  sPreEqEnable.store(false);
  sConvFirLen.store(0);
  sDelayConvFir.store(17);
  sMeterFirInterval.store(1);
  storeVolTable(nullptr);
  sAudioIoThreadId.store(-1);
  wdtInit_ms.store(0);
  wdtRemain_ms.store(0);
  sAudioCurrentBufferSize.store(0);
  sOutSampleCount.store(0);
  sOversizeBuffers.store(0);
  sDsdPartNotMul32.store(0);
  sUnderruns.store(0);
  resetRecordTables();
}
}  // namespace eng
