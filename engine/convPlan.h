#pragma once
// Set-up arithmetic of one conversion: rates, up and down factors, filter
// length and cutoff, delays, block sizes, the IN/OUT rounding, the range to
// read and the number of target samples, and the sizes of the run's buffers.
// One pure function with no I/O, so the whole rule set can be checked over
// every rate pair and file type without touching a file.
#include <cstdint>

// What the plan needs to know about the source, the target and the request.
struct tConvPlanInput {
  int srcType;           // 0 WAV, 2 DSF, 3 DSDIFF, 4 WSD
  unsigned int srcFs;    // from the format chunk (DSD: bit rate)
  unsigned int srcBits;  // DSD: 1
  unsigned int srcCh;
  unsigned long long dataBytes;  // sample bytes of the data chunk
  int dstType;                   // 0 WAV (1 served as WAV), 2 DSF, 3 DSDIFF
  unsigned int dstFs;
  unsigned int dstBits;     // 16, 24, 32 or 1
  unsigned int dstCh;       // 1 or 2
  unsigned int filterMode;  // 3 FFT, 2 long FIR, else computed
  bool fileMode;            // command 1: write a target file
  bool realTime;            // playback with small blocks
  long long inSample;
  long long outSample;
  int ringBlocks;  // playback ring asked for (at most 192)
};

struct tConvPlan {
  int result;               // 0, or the negative code that refuses the request
  bool srcDsd, dstDsd;      // one-bit source / target
  bool fftMode;             // FFT fast convolution (filter mode 3 that fits)
  bool sameRate;            // up = down = 1
  long long inPos, outPos;  // IN/OUT, DSD sources on whole bytes (multiples of 8)
  long long total;          // source samples in the data chunk (after the DSF trim)
  long long lcm;
  unsigned int up, down;
  double cutoff;             // low-pass corner in Hz
  double gain;               // filter gain: 2^54 for DSD targets, else 1
  unsigned int taps;         // FIR length, 0 at equal rates
  long long delay;           // source samples read past OUT
  long long readStart;       // first source sample of the read range
  long long end;             // end of the read range (history included)
  long long outCount;        // target samples the run produces
  bool rf64;                 // the target needs the 64-bit WAV form
  unsigned int outBlock;     // target samples per block
  unsigned int srcBlock;     // source samples consumed per block
  unsigned int readBytes;    // source bytes read per block
  unsigned int histSamples;  // zero history ahead of the first PCM source sample
  unsigned int histBytes;
  long long remSrc;    // source samples to read, end - readStart
  long long envStart;  // envelope counter at IN, in target samples
  // Buffer sizes of the run.
  unsigned long long readBufBytes;
  unsigned long long outBufBytes;
  int ringBlocks;                   // ring blocks allocated
  unsigned int ringPairs;           // double2 per ring block
  unsigned long long blockSamples;  // readBytes*8/(srcBits*srcCh): samples one read holds
  unsigned long long decodedPairs;
  unsigned long long dsdPairBytes;  // each of the two source byte arrays per ring block
  unsigned long long upPairs;
  unsigned long long dsdOutBytes;  // each of the two DSD output arrays
};

constexpr long long kConvFftSize = 65536;
constexpr unsigned int kConvFftTaps = 18496;
constexpr unsigned int kConvLongTaps = 32767;
constexpr unsigned int kConvCoefPairs = 2621664;  // FIR coefficient array
constexpr unsigned int kConvCoefPairsFft = 1048880;
constexpr int kConvMaxRingBlocks = 192;
constexpr double kConvDsdGain = 18014398509481984.0;  // 2^54

// The filter length rule on its own (filter mode, up factor, lcm, cutoff,
// source and target one-bit): 0 at equal rates is applied by the caller.
unsigned int selectFirOrder(unsigned int filterMode, unsigned int up, long long lcm, double cutoff,
                            bool srcDsd, bool dstDsd);
// (b - a) cut down to a whole number of c*d units.
long long selectSampleUnit(long long a, long long b, long long c, long long d);

// The low-pass corner for a rate pair in file or playback mode.
double convCutoff(unsigned int srcFs, unsigned int dstFs, bool fileMode);

tConvPlan makeConvPlan(const tConvPlanInput& in);
