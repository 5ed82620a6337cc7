#pragma once
// Fifth-order delta-sigma modulator: stereo PCM (in the loop's integer
// scale, one unit = 2^55 = the 1-bit level) to 1-bit DSD, two lanes side by
// side on signed 64-bit integers. Fixed-point loop: five integrators coupled
// by right shifts (1/16, 1/8, 1/4, 1/2), a four-level quantiser (+-1, +-3
// units), a first-order error-feedback requantiser to one bit, an overload
// guard with a first-order fallback modulator, fades by a mute pattern with
// fraction cutting, and the splice between the modulated stream and an
// untouched DSD source ("DSD-pure").
//
// Plain kernels: no file I/O, no threads, no locks; dsm5th, dsm5thFade,
// CuttingFractionCircuit and compareDsm allocate nothing (real-time safe).
// One instance serves one caller at a time.
//
// Output layout: out[0] left, out[1] right, one byte per eight samples, the
// earliest sample in bit 7, a 1 bit = the positive level.
//
// Phase: with p = phase mod 8, the call continues a stream whose last byte
// holds p samples: its first byte takes the first 8 - p samples into its low
// bits (the high p bits repeat the previous call's last samples), later bytes
// take the following samples, so every sample is used exactly once and a
// call yields (p + count + 7) / 8 bytes per lane. A trailing partial byte
// holds its samples in its high bits. This is what the DSD writers
// (dsd2dsf, dsd2dsdiff) expect.
#include <cstdint>
#include <cstdio>

#include "engine/dspTypes.h"

class classDsm5th {
 public:
  classDsm5th();
  virtual ~classDsm5th() = default;

  // Clears the loop (integrators, feedback, fallback, requantiser, overload)
  // and sets both bit histories to 0x96...; before the first block.
  void initDsm5thIntegrators(int unused = 0);
  void initDsm5thPeakLevel();

  // Modulates `count` stereo samples into the bytes out[0][..], out[1][..]
  // ((phase mod 8 + count + 7) / 8 each). muteAmount: the pair of mute
  // amounts b for this block (0 = no pattern, 1 = the mute pattern at full
  // level).
  void dsm5th(unsigned char** out, const double2* in, unsigned count, int phase,
              const double2* muteAmount);
  // The same, plus fraction cutting and the mute-consistency step after
  // every sample once the mute amount has settled.
  void dsm5thFade(unsigned char volatile** out, const double2* in, unsigned count, int phase,
                  const double2* muteAmount);
  // One fraction-cutting step per lane; returns the lane-1 flags.
  int CuttingFractionCircuit();
  // Keeps, replaces or splices the whole bytes of out[lane] (count / 8) with
  // the source bytes src[lane] delayed by `delay` samples (16 + delay mod 8
  // behind, through the three history bytes); src[lane] must hold
  // count / 8 + 1 bytes.
  void compareDsm(unsigned char volatile** out, unsigned char** src, int count, int lane, int delay,
                  bool useSrc);
  void consistMute(bool enable);
  bool checkConsistent();

  // ---- state (lane 0 = left, lane 1 = right) ----
  int64_t integ[5][2];
  int64_t feedback[2];
  int64_t fallbackFeedback[2];
  int64_t fallbackAcc[2];
  uint64_t outBits[2];
  uint64_t fallbackBits[2];
  double2 patternAdd[8];
  int64_t requantAcc[2];
  int64_t requantOut[2];
  int32_t overloadEnterLimit[2];
  int32_t overloadHoldLimit[2];
  uint64_t stageShift[4][2];
  int64_t cutMask[5][2];
  double2 patternLevel;  // +2^55 (left lane), -2^55 (right lane)
  int64_t levelTable[4][2];
  int64_t bitLevel[2][2];
  int64_t outerThreshold[2];
  int64_t cutAdd[5][2];
  double2 muteSmoothCoef;
  double2 muteLevel;
  double2 muteTarget;
  int32_t cutFlags[2];
  int32_t pureWanted[2];
  int32_t pureActive[2];
  int32_t matchRun[2];
  uint8_t srcHistory[2][4];
  int32_t overload;
  int32_t overloadPrev;
  int32_t overloadHard;
  int32_t peakLevel[2];
  bool fullMute;
  int32_t overloadHold;
  int32_t matchThreshold;
  int64_t searchedSamples;

  // The instruction set of the plain loop (no fraction cutting): AVX2 where
  // the processor has it, else SSE2; both give the same bits. kPairSse2
  // keeps an instance on SSE2.
  enum : int32_t { kPairAuto = 0, kPairSse2 = 1 };
  int32_t pairKernel;

  // ---- what convertPcm2Dsd keeps of a conversion (the run owns its
  // modulator, so two conversions share none of it) ----
  bool dsdPure;           // same-rate DSD output may use the source stream
  int32_t sFadeReq[2];    // fade requests per lane: bit 1 fade in, bit 2 fade out
  int32_t sFadeAck[2];    // their acknowledgements
  int32_t sDelayConvFir;  // delay in DSD samples of the source behind the modulated stream
  // What the latest block compared each lane with: 0 the source (delay
  // sDelayConvFir), 1 the silence byte (delay 0).
  int32_t sDsmLastCompare[2];

 protected:
  // Preset constants: outer-level threshold and the cutting grids.
  void setPreset(int64_t outerThr, const int64_t mask[5], const int64_t add[5]);

 private:
  // One smoothing step of the mute amount and the pattern it scales.
  void smoothPattern(double2& level, double2 pat[8]) const;
  template <bool kFade, typename Byte>
  void modulate(Byte** out, const double2* in, unsigned count, int phase,
                const double2* muteAmount);
};

// The application's preset (higher outer threshold, finer cutting grids).
class classDsm5thApp : public classDsm5th {
 public:
  classDsm5thApp();
  // The splice search of compareDsm for one lane: the bit position after
  // the first run of `threshold` equal bits (then *run = 0), or -1 with *run
  // the run carried out of the last byte. Compares out[j + o] with the
  // source delayed by `delay` (o = (delay + 7) / 8) for whole bytes.
  int compareDsmSub(unsigned char volatile* out, unsigned char* src, int count, int* run, int delay,
                    int threshold);
};

// The exported modulator instance and DSD-pure flag, kept for the exported
// tables: each conversion runs a modulator of its own and copies its
// dsdPure decision here.
TM_EXPORT classDsm5th aClassDsm5th;
TM_EXPORT bool gDsdPure;

// One block: chooses dsm5th or dsm5thFade by the pending fade requests and
// splice state, then runs compareDsm for lane 0 and lane 1 against the
// source bytes src (a DSD source block of count / 8 bytes per lane, delayed
// by (firLength - 1) / 2 + 17 samples) or the silence byte. `gain` is the
// block's envelope gain (1.0 unity, 0.0 silence). src may be null (a PCM
// source): the silence byte stands in for it and is never the output
// unless the table asks for silence. Returns 0, or -1 when a silence
// buffer cannot be allocated (nothing written).
int convertPcm2Dsd(classDsm5th* dsm, unsigned char volatile** out, const double2* in,
                   unsigned count, int phase, FILE* unused, unsigned char** src, int firLength,
                   double gain);
// Clears the fade requests and puts both lanes in the source state
// (pureWanted = pureActive = 1), once per conversion before dsdPure is set.
// modulatedStart (for every conversion that may not use the source stream,
// a PCM source above all): both lanes start in the modulated state instead,
// so no source byte is ever copied.
void initParamsConverting(classDsm5th* dsm, bool modulatedStart = false);
// ORs request bits (1: start below unity, 2: gain leaves unity) into a lane.
void reqDsdConvertWithFading(classDsm5th* dsm, int lane, int bits);
