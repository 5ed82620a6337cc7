// Set-up arithmetic of a conversion over every rate pair and file type:
// factors, filter lengths, delays, block sizes, lengths, rounding and the
// capacities the block loop relies on.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "engine/convPlan.h"
#include "engine/dspTypes.h"
#include "engine/tonmorphTypes.h"

namespace {

const unsigned* const kRates = gFsTable;

tConvPlanInput base() {
  tConvPlanInput in{};
  in.srcType = kTmFileWav;
  in.srcFs = 44100;
  in.srcBits = 16;
  in.srcCh = 2;
  in.dataBytes = 44100ULL * 4 * 60;
  in.dstType = kTmFileWav;
  in.dstFs = 48000;
  in.dstBits = 24;
  in.dstCh = 2;
  in.filterMode = 0;
  in.fileMode = true;
  in.realTime = false;
  in.inSample = 0;
  in.outSample = 44100;
  in.ringBlocks = 64;
  return in;
}

tConvPlanInput make(int srcType, unsigned srcFs, int dstType, unsigned dstFs) {
  tConvPlanInput in = base();
  in.srcType = srcType;
  in.srcFs = srcFs;
  in.srcBits = srcType == kTmFileWav ? 24 : 1;
  in.dataBytes = 1ULL * srcFs * in.srcBits * in.srcCh / 8 * 30;  // 30 s
  in.dstType = dstType;
  in.dstFs = dstFs;
  in.dstBits = dstType == kTmFileWav ? 24 : 1;
  in.inSample = srcFs;  // 1 s to 11 s
  in.outSample = 11LL * srcFs;
  return in;
}

struct Row {
  const char* name;
  tConvPlanInput in;
  long long lcm;
  unsigned up, down;
  double cutoff;
  unsigned taps;
  long long delay;
  unsigned outBlock, srcBlock, readBytes, hist;
  long long outCount, remSrc;
  bool fft;
};

std::vector<Row> rows() {
  std::vector<Row> r;
  tConvPlanInput a = base();
  r.push_back({"44.1k->48k", a, 7056000, 160, 147, 19845, 4095, 25, 1280, 1176, 21084, 12, 48000,
               44137, false});
  a.srcFs = 48000;
  a.dstFs = 44100;
  a.outSample = 48000;
  a.dataBytes = 48000ULL * 4 * 60;
  r.push_back({"48k->44.1k", a, 7056000, 147, 160, 19845, 4095, 27, 1176, 1280, (1280 + 4095) * 4,
               13, 44100, 48000 + 27 + 13, false});
  tConvPlanInput d = make(kTmFileDsf, 2822400, kTmFileWav, 176400);
  d.inSample = 40000;  // DSF reads from the 32768-sample group
  d.outSample = 2822400 + 40000;
  r.push_back({"DSD64 DSF->176.4k file", d, 2822400, 1, 16, 44100, 1023, 1023, 11760, 188160,
               (188160 + 1023) * 2 / 8, 0, 2822400 / 16, 2822400 + 40000 + 1023 - 1023 - 32768,
               false});
  d.fileMode = false;
  r.push_back({"DSD64 DSF->176.4k playback", d, 2822400, 1, 16, 79380, 511, 511, 11760, 188160,
               (188160 + 511) * 2 / 8, 0, 2822400 / 16, 2822400 + 40000 - 32768, false});
  d.realTime = true;
  d.dstFs = 44100;
  r.push_back({"DSD64 DSF->44.1k real time", d, 2822400, 1, 64, 19845, 2047, 2047, 551, 35264,
               (35264 + 2047) * 2 / 8, 0, 2822400 / 64, 2822400 + 40000 - 32768, false});
  tConvPlanInput s = make(kTmFileDsf, 2822400, kTmFileDsf, 2822400);
  s.inSample = 13;
  s.outSample = 1003;
  r.push_back({"DSD64 same rate, IN/OUT on bytes", s, 2822400, 1, 1, 88200, 0, 0, 188160, 188160,
               47040, 0, 992, 1000, false});
  tConvPlanInput u = make(kTmFileDsf, 2822400, kTmFileDsdiff, 5644800);
  u.inSample = 0;
  u.outSample = 2822400;
  r.push_back({"DSD64->DSD128", u, 5644800, 2, 1, 88200, 255, 144, 188160, 94080,
               (94080 + 255) * 2 / 8, 0, 5644800, 2822400 + 144 - 127, false});
  tConvPlanInput m = base();
  m.dstType = kTmFileDsf;
  m.dstFs = 2822400;
  m.dstBits = 1;
  r.push_back({"44.1k->DSD64", m, 2822400, 64, 1, 19845, 2047, 31, 188160, 2940, (2940 + 2047) * 4,
               15, 2822400, 44100 + 31 + 15, false});
  tConvPlanInput f = base();
  f.filterMode = 3;
  r.push_back({"FFT 44.1k->48k", f, 7056000, 160, 147, 19845, 18496, 115, 320, 294, 262144, 57,
               48000, 44100 + 115 + 57, true});
  f.dstFs = 192000;
  r.push_back({"FFT 44.1k->192k falls back to FIR", f, 28224000, 640, 147, 19845, 16383, 25, 1280,
               294, (294 + 16383) * 4, 12, 192000, 44100 + 25 + 12, false});
  f.dstFs = 384000;
  r.push_back({"FFT 44.1k->384k falls back to FIR", f, 56448000, 1280, 147, 19845, 32767, 25, 1280,
               147, (147 + 32767) * 4, 12, 384000, 44100 + 25 + 12, false});
  tConvPlanInput l = base();
  l.filterMode = 2;
  r.push_back({"long FIR 44.1k->48k", l, 7056000, 160, 147, 19845, 32767, 204, 1280, 1176,
               (1176 + 32767) * 4, 102, 48000, 44100 + 204 + 102, false});
  return r;
}

TEST(ConvPlan, WorkedRows) {
  for (const Row& w : rows()) {
    SCOPED_TRACE(w.name);
    tConvPlan p = makeConvPlan(w.in);
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(p.lcm, w.lcm);
    EXPECT_EQ(p.up, w.up);
    EXPECT_EQ(p.down, w.down);
    EXPECT_DOUBLE_EQ(p.cutoff, w.cutoff);
    EXPECT_EQ(p.taps, w.taps);
    EXPECT_EQ(p.delay, w.delay);
    EXPECT_EQ(p.outBlock, w.outBlock);
    EXPECT_EQ(p.srcBlock, w.srcBlock);
    EXPECT_EQ(p.readBytes, w.readBytes);
    EXPECT_EQ(p.histSamples, w.hist);
    EXPECT_EQ(p.outCount, w.outCount);
    EXPECT_EQ(p.remSrc, w.remSrc);
    EXPECT_EQ(p.fftMode, w.fft);
  }
}

// Requests refused before any arithmetic or because nothing is in range.
TEST(ConvPlan, Refusals) {
  struct R {
    const char* name;
    void (*edit)(tConvPlanInput&);
    int code;
  } cases[] = {
      {"source rate 0", [](tConvPlanInput& i) { i.srcFs = 0; }, kTmErrSearchFmt},
      {"source bits 0", [](tConvPlanInput& i) { i.srcBits = 0; }, kTmErrSearchFmt},
      {"source channels 0", [](tConvPlanInput& i) { i.srcCh = 0; }, kTmErrSearchFmt},
      {"target channels 0", [](tConvPlanInput& i) { i.dstCh = 0; }, kTmErrCreateHeader},
      {"target bits 0", [](tConvPlanInput& i) { i.dstBits = 0; }, kTmErrCreateHeader},
      {"unused rate index", [](tConvPlanInput& i) { i.dstFs = 1; }, kTmErrCreateHeader},
      {"WSD target",
       [](tConvPlanInput& i) {
         i.dstType = kTmFileWsd;
         i.dstBits = 1;
       },
       kTmErrCreateHeader},
      {"DSD target with PCM bits", [](tConvPlanInput& i) { i.dstType = kTmFileDsf; },
       kTmErrCreateHeader},
      {"negative IN", [](tConvPlanInput& i) { i.inSample = -5; }, kTmErrNothingToConvert},
      {"empty range at equal rates",
       [](tConvPlanInput& i) {
         i.dstFs = 44100;
         i.inSample = i.outSample = 100;
       },
       kTmErrNothingToConvert},
      {"IN past the end by more than the history",
       [](tConvPlanInput& i) {
         i.inSample = 44100LL * 60 + 13;
         i.outSample = i.inSample + 10;
       },
       kTmErrNothingToConvert},
  };
  for (const R& c : cases) {
    tConvPlanInput in = base();
    c.edit(in);
    EXPECT_EQ(makeConvPlan(in).result, c.code) << c.name;
  }
  // With a rate change an empty range still reads the look-ahead: no target
  // samples, but not refused.
  tConvPlanInput in = base();
  in.inSample = in.outSample = 100;
  tConvPlan p = makeConvPlan(in);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.outCount, 0);
  // IN past the end but within the history still has something to read.
  in.inSample = 44100LL * 60 + 11;
  in.outSample = in.inSample + 10;
  EXPECT_EQ(makeConvPlan(in).result, 0);
}

TEST(ConvPlan, RangeAtTheEndOfTheData) {
  // OUT + delay reaches the data end: the run stops at the end; WAV on
  // either side counts from IN to the end, DSD to DSD leaves out the delay.
  tConvPlanInput w = base();
  w.outSample = 44100LL * 60 - 3;
  tConvPlan p = makeConvPlan(w);
  EXPECT_EQ(p.end, 44100LL * 60 + p.histSamples);
  EXPECT_EQ(p.outCount, 44100LL * 60 * 160 / 147);
  tConvPlanInput d = make(kTmFileDsdiff, 2822400, kTmFileDsf, 5644800);
  d.inSample = 0;
  d.outSample = 30LL * 2822400;
  p = makeConvPlan(d);
  EXPECT_EQ(p.outCount, (30LL * 2822400 - p.delay) * 2);
  EXPECT_EQ(p.end, 30LL * 2822400 - p.taps / p.up);
  // RF64 once the data passes 4 GiB.
  tConvPlanInput big = base();
  big.dstFs = 384000;
  big.dstBits = 32;
  big.dataBytes = 44100ULL * 4 * 4000;
  big.outSample = 44100LL * 3900;
  EXPECT_TRUE(makeConvPlan(big).rf64);
  big.outSample = 44100LL * 1300;
  EXPECT_FALSE(makeConvPlan(big).rf64);
  // The envelope counter starts at IN rescaled by the table's integer rule.
  tConvPlanInput e = base();
  e.inSample = 1;
  EXPECT_EQ(makeConvPlan(e).envStart, 1);
  e.inSample = 44100;
  EXPECT_EQ(makeConvPlan(e).envStart, 48000);
}

bool isFirLength(unsigned t) {
  if (t == 18496) return true;
  for (unsigned v = 31; v <= 32767; v = v * 2 + 1)
    if (t == v) return true;
  return false;
}

// Every rate pair of the table and every source/target type, both modes and
// all filter modes: the factors match, blocks consume exactly what they
// produce, and every buffer holds what one block reads and writes.
TEST(ConvPlan, EveryRatePairAndType) {
  const int srcTypes[] = {kTmFileWav, kTmFileDsf, kTmFileDsdiff, kTmFileWsd};
  const int dstTypes[] = {kTmFileWav, kTmFileDsf, kTmFileDsdiff};
  // Sources: every PCM rate the WAV reader takes, 8 kHz to 768 kHz, beside
  // the table's; targets: the table's rates.
  std::vector<unsigned> pcmSources = {8000,  11025, 12000, 16000,  22050,
                                      24000, 32000, 64000, 705600, 768000};
  std::vector<unsigned> dsdSources, pcmTargets, dsdTargets;
  for (int i = 0; i < kFsTableSize; ++i) {
    if (kRates[i] == 1) continue;
    (i < 16 ? pcmSources : dsdSources).push_back(kRates[i]);
    if (i < 16)
      pcmTargets.push_back(kRates[i]);
    else if (i != 19)
      dsdTargets.push_back(kRates[i]);  // no DSD512 target
  }
  int checked = 0;
  for (int st : srcTypes) {
    for (unsigned sFs : st == kTmFileWav ? pcmSources : dsdSources) {
      for (int dt : dstTypes) {
        for (unsigned dFs : dt == kTmFileWav ? pcmTargets : dsdTargets) {
          for (unsigned mode : {0u, 2u, 3u}) {
            for (int pm = 0; pm < 3; ++pm) {
              tConvPlanInput in = make(st, sFs, dt, dFs);
              in.filterMode = mode;
              in.fileMode = pm == 0;
              in.realTime = pm == 2;
              SCOPED_TRACE(testing::Message() << "src " << st << "@" << sFs << " dst " << dt << "@"
                                              << dFs << " mode " << mode << " pm " << pm);
              tConvPlan p = makeConvPlan(in);
              ASSERT_EQ(p.result, 0);
              ++checked;
              EXPECT_EQ(p.lcm, std::lcm<long long>(sFs, dFs));
              EXPECT_EQ(1LL * p.up * sFs, p.lcm);
              EXPECT_EQ(1LL * p.down * dFs, p.lcm);
              EXPECT_EQ(p.sameRate, sFs == dFs);
              EXPECT_EQ(p.taps == 0, sFs == dFs);
              if (p.taps) {
                EXPECT_TRUE(isFirLength(p.taps)) << p.taps;
              }
              EXPECT_LE(p.cutoff, 0.45 * std::min(sFs, dFs) + 1e-6);
              EXPECT_EQ(p.gain, dt == kTmFileWav ? 1.0 : kConvDsdGain);
              if (st != kTmFileWav) {
                EXPECT_EQ(p.inPos % 8, 0);
                EXPECT_EQ(p.outPos % 8, 0);
              }
              // Delay rule.
              if (dt == kTmFileWav)
                EXPECT_EQ(p.delay, p.taps / p.up);
              else if (p.sameRate)
                EXPECT_EQ(p.delay, 0);
              else
                EXPECT_EQ(p.delay, p.taps / p.up + (st != kTmFileWav ? 17 : 0));
              // 10 s inside the data: the target gets exactly 10 s.
              EXPECT_EQ(p.outCount, 10LL * dFs);
              EXPECT_EQ(p.envStart, dFs);
              // Blocks: the source advances by exactly what a block's
              // outputs span, so block boundaries never shift the phase.
              EXPECT_GT(p.outBlock, 0u);
              EXPECT_EQ(1ULL * p.srcBlock * p.up, 1ULL * p.outBlock * p.down);
              // The DSD writers take whole bytes: every block but the last
              // is a multiple of 8 samples.
              if (dt != kTmFileWav) {
                EXPECT_EQ(p.outBlock % 8, 0u) << p.outBlock;
              }
              if (in.realTime && !p.fftMode) {
                EXPECT_LE(p.outBlock,
                          std::max(dFs / 80, dt == kTmFileWav ? p.up : std::lcm(p.up, 8u)));
              }
              if (p.fftMode) {
                EXPECT_EQ(p.taps, 18496u);
                EXPECT_EQ((1LL * p.outBlock * p.down) % (1LL * p.up * p.down), 0);
                EXPECT_LE(1LL * p.outBlock * p.down + p.taps, kConvFftSize);
              }
              // Capacities: the coefficient array holds the design and its
              // zero tail; a read (history, block, look-ahead, 3 spare bytes
              // and the DSF block growth) fits the read buffer; decoding and
              // expansion fit their buffers.
              EXPECT_LE(p.taps + 131085ULL, p.fftMode ? kConvCoefPairsFft : kConvCoefPairs);
              const unsigned long long frameBits = 1ULL * in.srcBits * in.srcCh;
              const unsigned long long need = (p.srcBlock + p.taps) * frameBits / 8;
              EXPECT_GE(p.readBytes, need);
              EXPECT_GE(p.readBufBytes, p.readBytes + 3 + 8192ULL);

              const unsigned long long len = (p.readBytes + 3ULL) * 8 / frameBits;
              // The last output of a block reads source sample
              // (down*(outBlock-1) + taps - 1)/up of the window.
              if (!p.fftMode) {
                EXPECT_GT(len, (1ULL * p.down * (p.outBlock - 1) + p.taps - 1) / p.up);
              } else {
                EXPECT_GE(p.readBufBytes * 8 / frameBits, kConvFftSize / p.up + 1);
              }
              if (st == kTmFileWav) {
                EXPECT_GE(p.decodedPairs, len);
              } else {
                EXPECT_GE(p.dsdPairBytes * 8, len);
                EXPECT_GE(p.upPairs, p.fftMode ? kConvFftSize + p.up : len);
              }
              EXPECT_GE(p.ringPairs, p.outBlock);
              EXPECT_GE(p.dsdOutBytes, (p.outBlock + 7ULL) / 8);
              EXPECT_GE(p.outBufBytes, 1ULL * p.outBlock * in.dstCh * in.dstBits / 8);
              // A file conversion stays below 200 MB whatever the rates.
              EXPECT_EQ(p.ringBlocks, in.fileMode ? 1 : 64);
              const unsigned long long bytes =
                  p.readBufBytes + p.outBufBytes + 1ULL * p.ringBlocks * p.ringPairs * 16 +
                  p.decodedPairs * 16 + 2ULL * p.ringBlocks * p.dsdPairBytes + p.upPairs * 16 +
                  2 * p.dsdOutBytes + 16ULL * kConvCoefPairs;
              if (in.fileMode) {
                EXPECT_LT(bytes, 200ULL << 20);
              }
            }
          }
        }
      }
    }
  }
  EXPECT_GT(checked, 0);
}

TEST(ConvPlan, FirLengthRule) {
  struct F {
    unsigned mode, up;
    long long lcm;
    double cutoff;
    bool sd, dd;
    unsigned want;
  } cases[] = {
      {0, 160, 7056000, 19845, false, false, 4095},  // n = up*20 = 3200
      {0, 1, 2822400, 44100, true, false, 1023},     // n = lcm*8/cutoff = 512
      {0, 1, 2822400, 44100.9, true, false, 1023},   // cutoff truncated first
      {0, 2, 5644800, 88200, true, true, 255},       // DSD to DSD: n = 128
      {0, 4, 11289600, 88200, true, true, 511},      // n = 256
      {0, 4, 45158400, 88200, true, true, 2047},     // n = 1024: one past 1023
      {0, 1, 2822400, 100, false, false, 32767},     // n >= 16384
      {0, 1, 31, 1e9, false, false, 31},             // at least 31
      {2, 1, 0, 0, false, false, 32767},
      {3, 1, 0, 0, false, false, 18496},
  };
  for (const F& f : cases)
    EXPECT_EQ(selectFirOrder(f.mode, f.up, f.lcm, f.cutoff, f.sd, f.dd), f.want)
        << f.up << " " << f.lcm << " " << f.cutoff;
  EXPECT_EQ(selectSampleUnit(18496, 65536, 160, 147), 47040);
  EXPECT_EQ(selectSampleUnit(18496, 65536, 640, 147), 0);
  EXPECT_EQ(selectSampleUnit(0, 100, 7, 1), 98);
}

TEST(ConvPlan, CutoffCaps) {
  struct C {
    unsigned s, d;
    bool file;
    double want;
  } cases[] = {
      {2822400, 176400, true, 44100},       {2822400, 176400, false, 79380},
      {2822400, 352800, false, 88200},      {2822400, 5644800, true, 88200},
      {5644800, 11289600, true, 176400},    {11289600, 22579200, true, 352800},
      {11289600, 22579200, false, 1411200}, {5644800, 11289600, false, 705600},
      {2822400, 5644800, false, 352800},    {44100, 48000, true, 19845},
      {5644800, 352800, true, 158760},
  };
  for (const C& c : cases)
    EXPECT_DOUBLE_EQ(convCutoff(c.s, c.d, c.file), c.want) << c.s << "->" << c.d << " " << c.file;
}

}  // namespace
