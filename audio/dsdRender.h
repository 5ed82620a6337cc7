// DSD output of the real-time render: re-modulation of the ring's PCM with
// the application's modulator, the per-lane choice between the re-modulated
// bits, the untouched source bits (DSD-pure) and the silence pattern, DoP in
// a 24-bit packed or 32-bit float container, native DSD in 16-bit lanes or a
// 32-bit container, the DSD silence words, the DSD meter and the
// oscillator's output path.
//
// Everything here is a function over explicit state (tDsdRenderState plus
// the arguments of one call) so it can be driven without a device or a
// producer. The render callback calls, per buffer:
//   dsdRender_beginBuffer   once, first (DoP marker phase of the buffer)
//   dsdRender_silence       wherever it writes silence (any number of times)
//   dsdRender_convertPart   per stretch of a ring block (after its own fade
//                           request step and the track EQ)
//   dsdRender_clearMeter    when it does not play
// None of these allocate, lock, block or print. Buffers are reserved ahead
// with dsdRender_reserve; parts longer than the reserve are rendered in
// pieces.
#ifndef SCULPT_AUDIO_DSDRENDER_H
#define SCULPT_AUDIO_DSDRENDER_H

#include "engine/dspTypes.h"

#include <atomic>
#include <cstdint>
#include <memory>

class classDsm5thApp;

// ---- output formats ----------------------------------------------------------
enum class tDsdLayout : uint8_t {
  None,       // not a DSD code
  DopPacked,  // DoP, 3 bytes per slot: marker b0 b1 (big-endian 24-bit)
  DopFloat,   // DoP, float words (int32 marker b0 b1 00) * 2^-31
  Native16,   // native DSD, 2 bytes per slot: b0 b1
  Native32,   // native DSD, float words (int32 b0 b1 00 00) * 2^-31
};
// Layout of a format code (low 15 bits 33, or 40 from the oscillator; 0x8000
// container, 0x10000 native).
tDsdLayout dsdRender_layout(int format);
bool dsdRender_isDsd(int format);
// Bytes one frame (16 samples per lane) takes per channel slot: 3, 4, 2, 4.
int dsdRender_slotBytes(tDsdLayout layout);
// Bytes a part of `samples` per lane occupies in the output (whole frames).
long long dsdRender_partBytes(int format, int samples, int channels);

constexpr uint8_t kDsdSilenceByte = 0x96;
constexpr uint8_t kDopMarker0 = 0x05;
constexpr uint8_t kDopMarker1 = 0xFA;
constexpr double kDsdFullScale = 36028797018963968.0;  // 2^55: the 1-bit level

// The 32-bit word of one slot (as written, before any float conversion):
// DoP: marker<<24 | b0<<16 | b1<<8; native: b0<<24 | b1<<16 (signed).
inline int32_t dsdRender_dopWord(uint8_t marker, uint8_t b0, uint8_t b1) {
  return int32_t(uint32_t(marker) << 24 | uint32_t(b0) << 16 | uint32_t(b1) << 8);
}
inline int32_t dsdRender_nativeWord(uint8_t b0, uint8_t b1) {
  return int32_t(uint32_t(b0) << 24 | uint32_t(b1) << 16);
}
// word * 2^-31 as a float (exact: at most 24 significant bits).
inline float dsdRender_wordToFloat(int32_t word) {
  return float(double(word) * (1.0 / 2147483648.0));
}

// ---- the fade smoother as the DSD path sees it ---------------------------------
// Reaches the render's fade smoother (lane 0 and lane 1 of every pair).
// Without a smoother the gain is 1 (faded in) and nothing moves.
struct tDsdFadeRef {
  void* obj = nullptr;
  double2 (*gain)(void* obj) = nullptr;          // current fade gain y
  double2 (*target)(void* obj) = nullptr;        // fade target x
  double2 (*oneMinusGain)(void* obj) = nullptr;  // 1 - y, the modulator's mute amount
  void (*step)(void* obj) = nullptr;             // one step: y = (y - x) a + x, then 1 - y
};

// ---- the DSD-pure choice table ---------------------------------------------------
enum class tDsdPending : uint8_t { FadeIn, FadeOut, None };
enum class tDsdFlag : uint8_t { Any, Is1, Not1 };                     // pureActive, pureWanted
enum class tDsdGain : uint8_t { Any, One, Zero, Not1, Not0, Other };  // Other: neither 0 nor 1
enum class tDsdCut : uint8_t { Keep, Clear, Or80, ByActive };  // ByActive: A != 0 ? 0 : K | 0x80
enum class tDsdStream : uint8_t { Source, Silence, SilenceIfG0 };
enum class tDsdDelay : uint8_t {
  Normal,
  SourcePlusPhase,
  Phase
};  // Normal: source fir delay, silence 0

struct tDsdPureRow {
  tDsdPending pending;
  tDsdFlag active, wanted;
  tDsdGain gain;  // g = lane 0 of the fade gain
  int8_t pure;    // -1 any, 1: sDsdPure and sDsdPureFade set
  int8_t eq;      // -1 any, 1: track 0's EQ on and not applied by the library
  int8_t target;  // -1 any, 0: t = 0, 1: t = 1.0 (t = lane 0 of the fade target)
  // actions
  int8_t ack;  // 0 none, else the acknowledgement value stored
  tDsdCut cut;
  int8_t setWanted;  // -1 none, 0 or 1
  bool stepFade;     // advance the smoother; if g is then 0: K |= 0x80, W = 1
  tDsdStream stream;
  tDsdDelay delay;
};
// The table, first matching row wins.
extern const tDsdPureRow kDsdPureTable[];
extern const int kDsdPureTableRows;

struct tDsdLaneSituation {
  tDsdPending pending;
  int active, wanted;   // the lane's pureActive, pureWanted
  double gain, target;  // lane 0 of the fade gain and target
  bool pure;            // sDsdPure && sDsdPureFade
  bool eq;              // track 0's EQ on and sPreEqEnable false
};
// Index of the row that applies, or -1 (never for a complete table).
int dsdRender_pureRow(const tDsdLaneSituation& s);
// Pending fade of a lane: request 1 unacknowledged first, then request 2.
tDsdPending dsdRender_pending(int req, int ack);

// ---- the DSD meter ------------------------------------------------------------------
constexpr int kDsdMeterTaps = 511;
constexpr int kDsdWarmSamples = 4096;
typedef void (*tSetDecimationFirParam)(int taps, double2* coefs, double fs, double cutoff,
                                       double gain);

// ---- per part arguments and results ---------------------------------------------------
struct tDsdPartEnv {
  double2 masterVol{1.0, 1.0};
  int meteringPoint = 0;     // 1: meter after the volume
  bool dsdPure = false;      // sDsdPure (main window: no processing changes the signal)
  bool dsdPureFade = false;  // sDsdPureFade (envelope flat at unity in this buffer)
  bool eqOn = false;         // track 0's EQ on and not applied by the library
  bool mono = false;         // the playing file has one channel
  int delayConvFir = 17;     // sDelayConvFir
};
struct tDsdPartResult {
  double2 peak{0.0, 0.0};  // the part's meter peak (1.0 = the modulator's full scale)
  long long bytes = 0;     // bytes written at out (out moves on by this)
};

// ---- state -------------------------------------------------------------------------------
struct tDsdRenderState {
  classDsm5thApp* dsm = nullptr;  // &CDsm5th unless a test brings its own
  tDsdFadeRef fade;
  std::atomic<int>* fadeReq = nullptr;      // sFadeReq[2]
  std::atomic<int>* fadeAck = nullptr;      // sFadeAck[2]
  std::atomic<double>* totalVol = nullptr;  // sTotalVol[2] (meter gain; written per chunk)

  // The library's FIR designer (null: no meter filter; meters read 0). The
  // meter's decimation itself runs here (the library's one-accumulator
  // form costs four times as much at these rates; same sums otherwise).
  tSetDecimationFirParam setDecimationFirParam = nullptr;

  // DSD meter: 511 coefficients, the last 511 meter samples, the interval.
  alignas(16) double2 meterCoefs[kDsdMeterTaps] = {};
  alignas(16) double2 meterHistory[kDsdMeterTaps] = {};
  bool meterDesigned = false;
  // The same filter as byte tables over the source bit stream (64 bytes of
  // window, the first position weighted 0): used while the meter input is
  // exactly the source bits at unity gain. 64 x 256 doubles.
  std::unique_ptr<double[]> meterTables;
  uint8_t meterSrcHistory[2][64] = {};  // the last 64 source bytes per lane
  int meterInterval = 1;                // sMeterFirInterval

  // DoP marker phase: 0 = the next frame carries 0x05, 1 = 0xFA.
  int dopNext = 0;
  int dopBuffer = 0;  // marker phase of the current buffer's first frame
  int dopCursor = 0;  // marker phase of the next frame packed

  // Scratch, reserved ahead (capacity in samples per lane, a multiple of 4000).
  int capacity = 0;
  std::unique_ptr<unsigned char[]> scratchBytes;  // modulated lanes and silence lanes
  unsigned char* modLane[2] = {nullptr, nullptr};
  unsigned char* silenceLane[2] = {nullptr, nullptr};
  std::unique_ptr<double2[]> meterBuf;
  std::unique_ptr<unsigned char[]> meterWindow;  // 64 + capacity / 8 bytes per lane

  // While both lanes play the untouched source the modulator's output is
  // never used and it is not run; the last stretch of its input is kept so
  // it can be settled on the signal again before it is needed.
  bool modulatorIdle = false;
  std::unique_ptr<double2[]> warm;  // kDsdWarmSamples pairs
  int warmCount = 0;

  // The latest part's choice per lane: table row, silence (else source)
  // compared and spliced, and the delay handed to the splice.
  int lastRow[2] = {-1, -1};
  bool lastSilence[2] = {false, false};
  int lastDelay[2] = {0, 0};

  // Counters in place of prints (read by tests and diagnostics).
  std::atomic<uint64_t> oddParts{0};  // parts whose length is not a multiple of 32
  std::atomic<uint64_t> parts{0};
  std::atomic<uint64_t> splicedLaneParts{0};  // lane-parts that carried source bits out
};

// Reserves the scratch for parts of up to maxSamples per lane (rounded up
// to a multiple of 4000); never on the render thread. 0, or -1 without memory
// (the old reserve stays).
int dsdRender_reserve(tDsdRenderState& st, int maxSamples);

// The DSD part of the render's parameter set-up for an output rate (after a
// synchronous stop of the device only): clears the modulator's comparison
// state and the fade requests and acknowledgements, puts both lanes in the
// source state (pureWanted = pureActive = 1), sets the meter interval
// (rate / 176400 from 176400 up, else 1), designs the 511-tap meter filter
// (cutoff min(50000, rate / 128), gain 1) when the designer is set, and
// clears the meter history. The caller resets its fade smoother (gain and
// target 0, 0.01 s at `rate`) and sDsdPure / sDsdPureFade.
void dsdRender_initParameters(tDsdRenderState& st, int rate);
// First buffer ever: the modulator's integrators and peak levels.
void dsdRender_initModulator(tDsdRenderState& st);

// Once per output buffer of a DSD code, before anything is written.
void dsdRender_beginBuffer(tDsdRenderState& st, int format, int samples);

// DSD silence over a whole buffer of `samples` per lane, for every channel
// slot: DoP frames with the buffer's alternating markers and 0x96 bytes;
// native 0x96 bytes (16-bit lanes) or the container word of 0x96 0x96 (zero
// words while the start-up mute bit is set). Returns the bytes written; 0
// for a PCM code.
long long dsdRender_silence(const tDsdRenderState& st, int format, int samples, unsigned char* out,
                            int channels);

// Packs `count` samples per lane of two lane byte arrays into slots 0 and 1
// of whole frames at out (other slots untouched), continuing the DoP marker
// cursor. Returns the bytes the frames span.
long long dsdRender_pack(tDsdRenderState& st, int format, const unsigned char* const lane[2],
                         int count, unsigned char* out, int channels);

// One stretch of a ring block: `count` samples from `offset` of the block
// (block points at the first of them; they are scaled in place), src = the
// two lanes' source bytes advanced by offset / 8, or null when the ring
// carries no source stream at the play rate (a PCM file, another rate): the
// silence pattern stands in for it then. The caller has run its fade
// request step and applied the track EQ. Volume in chunks of 500 samples,
// modulation, the per-lane DSD-pure choice, the meter, the packing.
tDsdPartResult dsdRender_convertPart(tDsdRenderState& st, const tDsdPartEnv& env, int format,
                                     int count, int offset, double2* block,
                                     unsigned char* const* src, unsigned char* out, int channels);

// One output of the meter's 511-tap filter (coefficients, the last 511
// meter samples, then cur[0 .. k)) with the SSE2 or the AVX kernel; false
// when the processor has no AVX. The render takes AVX where there is.
bool dsdRender_meterFirKernel(bool avx, const double2* coefs, const double2* hist,
                              const double2* cur, int k, double2* y);

// Clears the meter history (the render does not play).
void dsdRender_clearMeter(tDsdRenderState& st);

// ---- oscillator output ----------------------------------------------------------------
struct tOscOutput {
  bool pattern = false;  // fixed-pattern mode (else sine)
  uint32_t patternWord = 0;
  double level = 0.0;  // sine amplitude (1.0 = full scale)
};
// Writes `samples` per lane of the oscillator as DSD: fixed pattern = the
// word's bytes, most significant first, repeated in both lanes; sine =
// `sine` (amplitude = level, `samples` pairs) x 2^54, limited to 2^54 (the
// 0 dB DSD reference, where the modulator stays stable at every frequency;
// in `work`, `samples` pairs), modulated at phase 0
// without mute. Packed as for playback into slots 0 and 1. Returns the value
// the peak hold takes (both lanes): the word, or level / 2.
double2 dsdRender_oscillatorDsd(tDsdRenderState& st, const tOscOutput& osc, int format, int samples,
                                const double2* sine, double2* work, unsigned char* out,
                                int channels);

#endif
