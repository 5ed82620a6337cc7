#include "engine/convPlan.h"

#include <algorithm>
#include <numeric>

#include "engine/gainEnvelope.h"
#include "engine/tonmorphTypes.h"

namespace {

bool isDsdType(int type) {
  return type == kTmFileDsf || type == kTmFileDsdiff || type == kTmFileWsd;
}

long long towardZero8(long long x) { return x / 8 * 8; }

unsigned long long roundUp8(unsigned long long x) { return (x + 7) / 8 * 8; }

}  // namespace

double convCutoff(unsigned int srcFs, unsigned int dstFs, bool fileMode) {
  double cutoff = static_cast<double>(std::min(srcFs, dstFs)) * 0.9 * 0.5;
  if (fileMode) {
    if (cutoff >= 5000000.0)
      cutoff = 352800.0;
    else if (cutoff >= 2500000.0)
      cutoff = 176400.0;
    else if (cutoff >= 1200000.0)
      cutoff = 88200.0;
    if (srcFs == 2822400 && dstFs >= 176400 && dstFs < 1411200) cutoff = 44100.0;
  } else {
    if (cutoff >= 5000000.0)
      cutoff = 1411200.0;
    else if (cutoff >= 2500000.0)
      cutoff = 705600.0;
    else if (cutoff >= 1200000.0)
      cutoff = 352800.0;
    if (srcFs == 2822400 && dstFs >= 352800 && dstFs < 1411200) cutoff = 88200.0;
  }
  return cutoff;
}

unsigned int selectFirOrder(unsigned int filterMode, unsigned int up, long long lcm, double cutoff,
                            bool srcDsd, bool dstDsd) {
  if (filterMode == 3) return kConvFftTaps;
  if (filterMode == 2) return kConvLongTaps;
  const long long corner = static_cast<long long>(cutoff);
  if (corner <= 0) return kConvLongTaps;
  long long n;
  if (srcDsd && dstDsd)
    n = std::max<long long>(up * 5LL, lcm * 2 / corner);
  else
    n = std::max<long long>(up * 20LL, lcm * 8 / corner);
  for (unsigned int t = 31; t <= 16383; t = t * 2 + 1)
    if (static_cast<long long>(t) >= n) return t;
  return kConvLongTaps;
}

long long selectSampleUnit(long long a, long long b, long long c, long long d) {
  const long long span = b - a;
  const long long unit = c * d;
  if (unit <= 0) return span;
  return span - span % unit;
}

tConvPlan makeConvPlan(const tConvPlanInput& in) {
  tConvPlan p{};
  p.srcDsd = isDsdType(in.srcType);
  p.dstDsd = isDsdType(in.dstType);

  // Fields that would divide by zero or size a buffer are refused before any
  // arithmetic: the source's as an unsupported file, the target's as a
  // header that cannot be made.
  if (in.srcFs == 0 || in.srcBits == 0 || in.srcCh == 0 || in.srcCh > 64 || in.srcBits > 64) {
    p.result = kTmErrSearchFmt;
    return p;
  }
  if (in.dstFs < 2 || (in.dstCh != 1 && in.dstCh != 2) ||
      (in.dstBits != 16 && in.dstBits != 24 && in.dstBits != 32 && in.dstBits != 1) ||
      in.dstType == kTmFileWsd || in.dstType < 0 || in.dstType > kTmFileDsdiff ||
      (p.dstDsd != (in.dstBits == 1))) {
    p.result = kTmErrCreateHeader;
    return p;
  }

  const unsigned long long frameBits = 1ULL * in.srcBits * in.srcCh;
  p.inPos = in.inSample;
  p.outPos = in.outSample;
  if (p.srcDsd) {
    p.inPos = towardZero8(p.inPos);
    p.outPos = towardZero8(p.outPos);
  }
  if (p.inPos < 0) {
    p.result = kTmErrNothingToConvert;
    return p;
  }
  p.total = static_cast<long long>(in.dataBytes * 8 / frameBits);

  p.lcm = std::lcm(static_cast<long long>(in.srcFs), static_cast<long long>(in.dstFs));
  if (p.lcm > 0xFFFFFFFFLL) {  // the converters take the LCM rate as 32 bits
    p.result = kTmErrSearchFmt;
    return p;
  }
  p.up = static_cast<unsigned int>(p.lcm / in.srcFs);
  p.down = static_cast<unsigned int>(p.lcm / in.dstFs);
  p.sameRate = p.up == 1 && p.down == 1;
  p.cutoff = convCutoff(in.srcFs, in.dstFs, in.fileMode);
  p.gain = p.dstDsd ? kConvDsdGain : 1.0;

  // FFT mode needs at least one whole up*down unit in a transform block; the
  // rate pairs where it has none are converted with the computed FIR.
  p.fftMode = in.filterMode == 3 && !p.sameRate;
  unsigned int mode = in.filterMode;
  // A DSD target's writers (the modulator's bit phase, the DSF channel
  // blocks, the DSDIFF byte count) take whole bytes: its blocks are a
  // multiple of 8 samples as well as of the up factor.
  const unsigned blockUnit = p.dstDsd ? std::lcm(p.up, 8u) : p.up;
  if (p.fftMode && selectSampleUnit(kConvFftTaps, kConvFftSize, blockUnit, p.down) <= 0) {
    p.fftMode = false;
    mode = 0;
  }
  if (in.srcFs == in.dstFs)
    p.taps = 1;
  else
    p.taps = selectFirOrder(mode, p.up, p.lcm, p.cutoff, p.srcDsd, p.dstDsd);
  if (p.sameRate) p.taps = 0;

  const long long tapsPerUp = p.taps / p.up;
  if (!p.dstDsd)
    p.delay = tapsPerUp;
  else if (p.sameRate)
    p.delay = 0;
  else
    p.delay = p.srcDsd ? tapsPerUp + 17 : tapsPerUp;

  // A DSF source is read from the start of the IN point's block group. The
  // data end stays where it is: a region running to the end of the file
  // keeps its last samples whatever IN is.
  p.readStart = p.inPos;
  if (in.srcType == kTmFileDsf) p.readStart = p.inPos / 32768 * 32768;
  if (p.outPos + p.delay < p.total) {
    p.end = p.outPos + p.delay;
    p.outCount = (p.outPos - p.inPos) * p.up / p.down;
  } else {
    p.end = p.total;
    if (in.srcType == kTmFileWav || in.dstType == kTmFileWav)
      p.outCount = (p.total - p.inPos) * p.up / p.down;
    else
      p.outCount = (p.total - p.inPos - p.delay) * p.up / p.down;
  }
  p.rf64 = p.outCount * static_cast<long long>(in.dstCh * in.dstBits) / 8 + 65536 > 4294967295LL;

  if (p.fftMode) {
    const long long L = selectSampleUnit(p.taps, kConvFftSize, blockUnit, p.down);
    p.outBlock = static_cast<unsigned int>(L / p.down);
    p.srcBlock = static_cast<unsigned int>(L / p.up);
    p.readBytes = static_cast<unsigned int>(frameBits * kConvFftSize / 8);
  } else {
    p.outBlock = 1505280u / (p.down * 8u);
    if (in.realTime) p.outBlock = std::min(p.outBlock, in.dstFs / 80u);
    // A block must span a whole number of source samples (up and down are
    // coprime, so outBlock a multiple of up); otherwise every block would
    // restart the source a fraction of a sample early. Where one unit is
    // more than the block size, the block is that unit.
    if (p.outBlock > blockUnit)
      p.outBlock -= p.outBlock % blockUnit;
    else
      p.outBlock = blockUnit;
    p.srcBlock = static_cast<unsigned int>(1ULL * p.outBlock * p.down / p.up);
    p.readBytes = static_cast<unsigned int>((1ULL * p.srcBlock + p.taps) * frameBits / 8);
  }
  if (p.outBlock == 0 || p.srcBlock == 0) {
    p.result = kTmErrSearchFmt;
    return p;
  }

  if (!p.srcDsd) {
    p.histSamples = (p.taps / 2) / p.up;
    p.histBytes = static_cast<unsigned int>(p.histSamples * frameBits / 8);
    p.end += p.histSamples;
  } else if (!p.sameRate) {
    p.end -= tapsPerUp;
  }
  p.remSrc = p.end - p.readStart;
  p.envStart = dspVolRescale(in.inSample, in.srcFs, in.dstFs);

  p.readBufBytes = p.readBytes == 0 ? 32768 : roundUp8(p.readBytes + 32768ULL);
  p.outBufBytes = roundUp8((p.outBlock + 65536ULL) * in.dstCh * in.dstBits / 8 + 16);
  p.ringPairs = static_cast<unsigned int>(roundUp8(p.outBlock));
  // Nobody reads the ring of a file conversion, so it gets a single block:
  // at equal rates 64 blocks of 188,160 pairs would take 192 MB.
  p.ringBlocks = in.fileMode ? 1 : std::max(1, std::min(in.ringBlocks, kConvMaxRingBlocks));
  p.blockSamples = p.readBytes * 8ULL / frameBits;
  p.decodedPairs = p.blockSamples + p.taps + 1;
  p.dsdPairBytes = (p.blockSamples + p.taps) / 8 + 8;
  p.upPairs = p.fftMode ? kConvFftSize + 2ULL * p.up : p.blockSamples + p.taps + 32767;
  p.dsdOutBytes = ((p.outBlock + 7ULL) / 8 + 15) / 8 * 8;

  if (p.remSrc <= 0) {
    p.result = kTmErrNothingToConvert;
    return p;
  }
  p.result = 0;
  return p;
}
