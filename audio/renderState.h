// State shared by the playback producer (audioThread), the real-time render
// and the main window, and the contract between the render and its DSD
// output module.
//
// Every shared value is a lock-free atomic. Ring publication: the producer
// stores a stream's block pointers and then its produced count with release;
// the render loads the count with acquire before it touches a block, and
// stores its read offset with release after it has finished with the block;
// the producer loads the offset with acquire before the library may reuse a
// block. Names follow the engine's own (threadStatus, sConvertCount, ...) in
// namespace eng, so they never clash with the library's globals.
#ifndef SCULPT_AUDIO_RENDERSTATE_H
#define SCULPT_AUDIO_RENDERSTATE_H

#include "engine/dsm5th.h"
#include "engine/dspTypes.h"
#include "engine/gainEnvelope.h"

#include <atomic>
#include <cstdint>

struct tPEQ;
struct tMixParam;
class audioThread;

namespace eng {

constexpr int kStreams = 8;
constexpr int kMaxProducers = 10;
constexpr int kRingBlocks = 64;       // sNumBufBlk from the first command on
constexpr int kStartGateBlocks = 62;  // blocks buffered before output starts
constexpr int kPlayStatusBit = 2;     // the playback value of the command word
constexpr int kDoneBit = 0x10000;     // ORed in by the library after its last block
constexpr unsigned kDsdRateMin = 2822400;
constexpr unsigned char kDsdSilenceByte = 0x96;

// Output format codes handed to the render (see audio/coreAudioWrap.h).
constexpr int kFmtLowMask = 0x7fff;
constexpr int kFmtPcmCode = 18;
constexpr int kFmtDsdCode = 33;
constexpr int kFmtFloatBit = 0x8000;
constexpr int kFmtNativeBit = 0x10000;
constexpr int kFmtMuteBit = 0x20000;
inline bool fmtIsPcm(int format) { return (format & kFmtLowMask) == kFmtPcmCode; }
inline bool fmtIsDsd(int format) { return (format & kFmtLowMask) == kFmtDsdCode; }

// Rate per sample-rate index (0..7 PCM, 16..19 DSD, every other entry 1).
extern const unsigned sFsTable[32];

// ---- play handshake ----------------------------------------------------------
extern std::atomic<int> threadStatus;        // 1 while the render consumes the ring
extern std::atomic<bool> thread_playReq;     // play requested, not yet started
extern std::atomic<bool> thread_stopReq;     // stop requested: fade out, then stop
extern std::atomic<bool> thread_reject;      // the next block callback ends the run
extern std::atomic<int> sDspProcStatus;      // 1 while the render takes ring blocks
extern std::atomic<bool> playBufOk;          // the render's start gate
extern std::atomic<bool> sPrevPlayDataVlid;  // the previous buffer had data
extern std::atomic<int> sInputMonitorEnable;

// ---- the ring, per stream (only stream 0 is rendered) --------------------------
extern std::atomic<unsigned long long> sConvertCount[kStreams];  // produced (release)
extern std::atomic<unsigned long long> sPlayBufOfs[kStreams];    // consumed (release)
extern std::atomic<int> sBufUnitSize[kStreams];                  // samples per block
extern std::atomic<double2**> sDownSampleBuf0[kStreams];         // PCM blocks
// Source DSD bytes: two pointers per block (lane 0, lane 1), the same stretch
// as the PCM block, earliest sample in bit 7.
extern std::atomic<unsigned char**> sDsdOrgBuffer[kStreams];
extern std::atomic<int> BufBlkSizeFs;  // samples per block as the throttle counts them
extern std::atomic<int> sNumBufBlk;    // 16 after construction, 64 from the first command

// Render guard: sRenderInRing is 1 while a render call runs (raised first,
// seq_cst). Before the library frees its ring the producer closes it
// (sRingOpen = false) and waits until sRenderInRing is 0; the same wait
// follows the reset of spCom and the removal of a producer from the registry,
// so the render never reaches freed memory.
extern std::atomic<bool> sRingOpen;
extern std::atomic<int> sRenderInRing;

// ---- play position and rates ------------------------------------------------------
extern std::atomic<unsigned long long> playingSample;  // samples of the play rate
extern std::atomic<int> playFs;                        // play rate in Hz
extern std::atomic<int*> spCom;  // command word of the running request (__atomic ops)

// ---- fades --------------------------------------------------------------------------
// Fade requests and acknowledgements per lane: bit value 1 fade in, 2 fade out.
extern std::atomic<int> sFadeReq[2];
extern std::atomic<int> sFadeAck[2];

// The fade smoother: y = (y - x) a + x per step, per lane.
class lpf {
 public:
  lpf();
  // a = 1 - 2 / (1 + 2 t fs / L), L = 2.3025851249694824: nine tenths of a
  // step in t seconds.
  void set_coefA_byFs(double t, double fs);
  void set_coefA_byteTime(double fs, double ms);
  // One step in both lanes; returns the new gain of lane 0.
  double proc_1stIir();
  // Snaps each lane within 5e-05 of its target onto it; true when both were.
  bool checkConsistent();
  void takeSeveralHundredMili();
  void setTarget(double x);  // both lanes
  void reset();              // gain 0, 1 - gain = 1, target 0
  double2 gainPair() const;
  double2 oneMinusGainPair() const;
  double2 targetPair() const;
  double2 coefPair() const;
  void setGainPair(double2 g);  // stores 1 - g too

  std::atomic<double> coef[2];
  std::atomic<double> gain[2];
  std::atomic<double> oneMinusGain[2];
  std::atomic<double> target[2];
};
extern lpf CFadeVolLpf;

// ---- volume, EQ, mixer, meters ------------------------------------------------------
extern std::atomic<double> sMasterVol[2];  // master volume factor
extern std::atomic<double> sMasterVoldB;
extern std::atomic<double> sTotalVol[2];  // fade gain x master volume (x F for PCM), last frame
extern std::atomic<int> sMeteringPoint;   // 0 before the volume, 1 after
extern std::atomic<double> peakHoldVal[2];
extern std::atomic<bool> clearPeakHoldF;
extern std::atomic<tPEQ**> spTrk1PEQ;
extern std::atomic<tMixParam*> spMixParam;
// Number of tracks whose EQ the render applies (the mixer record's count).
unsigned mixTrackCount();
// Applies track i's EQ in place when its record and master switch are set
// and the library does not apply the EQ itself; reads the switches atomically.
void applyTrackEq(double2* x, int count);

// ---- DSD state -----------------------------------------------------------------------
extern std::atomic<bool> sDsdPure;      // DSD-pure allowed (main window)
extern std::atomic<bool> sDsdPureFade;  // envelope flat at unity over this buffer (render)
extern std::atomic<bool> sPreEqEnable;  // EQ applied by the library (producer)
extern std::atomic<int> sConvFirLen;
extern std::atomic<int> sDelayConvFir;
extern std::atomic<int> sMeterFirInterval;
extern classDsm5thApp CDsm5th;  // the render's modulator (render thread only while playing)

// The running envelope, copied by the producer before it posts a play
// request; the render reads it field by field.
struct tAtomicVolItem {
  std::atomic<long long> position{0};
  std::atomic<double> value{0.0};
  std::atomic<double> step{0.0};
  std::atomic<int> kind{0};
};
extern tAtomicVolItem sDspVolTable[kDspVolItems];
void storeVolTable(const tDspVolItem* items);  // the first 10 items (null: clears)
void loadVolTable(tDspVolItem* items);         // a copy of the 10 items

// ---- producers ---------------------------------------------------------------------------
extern std::atomic<audioThread*> pAudioThreads[kMaxProducers];
extern std::atomic<int> numOfThreads;
extern std::atomic<int> sAudioIoThreadId;
// The registered producer's file rate, samples and channels (0 when there is
// none); read by the render at the start gate, the end of file and the
// mono copy.
struct tPlayedFile {
  unsigned fs = 0;
  unsigned long long totalSamples = 0;
  unsigned channels = 0;
};
tPlayedFile playedFile();

// ---- device counters and watchdog ---------------------------------------------------
extern std::atomic<int> wdtInit_ms;
extern std::atomic<int> wdtRemain_ms;
extern std::atomic<int> sAudioCurrentBufferSize;
extern std::atomic<long long> sOutSampleCount;

// ---- the render's buffers (allocated by initDsdParameters, never on the render) -----
// kRenderMaxSamples: the largest buffer the render serves (DSD samples per
// lane, or PCM frames); a larger buffer is answered with silence and counted.
constexpr int kRenderMaxSamples = 1 << 20;
constexpr int kOscScratchFrames = 65536;
struct tRenderBuffers {
  unsigned char* mutePat = nullptr;  // one block: lane 0, then lane 1 at mutePat + laneBytes
  int mutePatLaneBytes = 0;          // >= 32 KiB and >= kRenderMaxSamples / 8 + 8
  unsigned char* laneOut[2] = {};    // modulator output per lane (laneBytes each)
  double2* meter = nullptr;          // DSD meter samples (kRenderMaxSamples pairs)
  double2* oscScratch = nullptr;     // oscillator frames (kOscScratchFrames)
  double2* meterHistory = nullptr;   // meter filter history (2044 pairs)
  bool ready = false;
};
extern tRenderBuffers gRenderBuf;
inline unsigned char* mutePatLane(int lane) {
  return gRenderBuf.mutePat ? gRenderBuf.mutePat + lane * gRenderBuf.mutePatLaneBytes : nullptr;
}

// Library entry points the render uses (resolved by initAudioIO_parameters).
typedef void (*tSetDecimationFirParam)(int taps, double2* coefs, double fs, double cutoff,
                                       double gain);
typedef int (*tGAudioDecimationFir)(double2* out, double2* current, double2* coefs, int taps,
                                    double2* history, int historyCount);
typedef long (*tInitAnalyzingFFTparams)(int points, int fs);
extern std::atomic<tSetDecimationFirParam> pSetDecimationFirParam;
extern std::atomic<tGAudioDecimationFir> pGAudioDecimationFir;
extern std::atomic<tInitAnalyzingFFTparams> pInitAnalyzingFFTparams;
constexpr int kDsdMeterTaps = 511;
constexpr int kPcmMeterTaps = 25;
extern double2 sMeterDecimBuf[kDsdMeterTaps];        // DSD meter filter
extern double2 sMeterDecimBufPCMPCM[kPcmMeterTaps];  // PCM meter filter
extern std::atomic<bool> sMeterFiltersReady;

// Folds a part's peak pair into the hold (restarting it when asked).
void foldPeak(double left, double right);

// Real-time counters in place of prints on the render thread.
extern std::atomic<unsigned long long> sOversizeBuffers;  // buffers larger than reserved
extern std::atomic<unsigned long long> sDsdPartNotMul32;  // DSD parts not a multiple of 32
extern std::atomic<unsigned long long> sUnderruns;        // buffers with less data than asked

// ---- the render -------------------------------------------------------------------------
void bufferSwitchCoreAudioQueue(unsigned rate, int format, int samples, unsigned char* out,
                                int channels);
void sCopy0DataToAudioQueueBuffer(int format, int unused, int samples, unsigned char* out,
                                  int channels);
void convertDataToAudioQueueBuffer(int format, int count, int offset, double2* block,
                                   unsigned char** src, unsigned char* out, int channels);
void sSineWaveToCoreAudioBuffer(int format, int samples, unsigned char* out, unsigned char* unused,
                                int channels);
// Bytes one part of `count` samples writes (how far `out` moves).
long long renderPartBytes(int format, int count, int channels);
// The stop step of the render (also callable on demand).
void renderStopStep();
// Resets the handshake and the ring tables after a stop or the end.
void resetRingTables();
// Points the record tables at their storage and clears their counters.
void resetRecordTables();
// Clears the spectrum arrays.
void clearSpectrum();
// Every engine value back to its start-up state (nothing playing, no
// producer chosen); the producer registry stays.
void resetEngineState();

}  // namespace eng

// ---- the DSD output module (audio/dsdRenderEngine.cpp) ---------------------------
//  dsdRender_part: one part of one ring block as convertDataToAudioQueueBuffer
//    (the EQ, volume in 500-sample chunks, modulation, the DSD-pure choice,
//    meters, packing); writes renderPartBytes(format, count, channels) bytes.
//  dsdRender_oscillator: the oscillator as DoP or native DSD over `samples`.
//  dsdRender_initParameters: the DSD part of initDsdParameters (modulator
//    comparison state, pure flags, the 511-tap meter filter).
// The DSD silence and the DoP marker phase come from audio/dsdRenderEngine.h.
void dsdRender_part(int format, int count, int offset, double2* block, unsigned char** src,
                    unsigned char* out, int channels);
void dsdRender_oscillator(int format, int samples, unsigned char* out, int channels);
void dsdRender_initParameters(int rate);

#endif
