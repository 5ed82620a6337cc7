// End-to-end file conversions on generated sources, checked by independent
// readers: ffprobe/ffmpeg for format, frame count and decoded samples, numpy
// for level and SINAD, and small raw parsers for the bits of DSD targets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/convPlan.h"
#include "engine/dspTypes.h"
#include "engine/gainEnvelope.h"
#include "engine/packers.h"
#include "engine/peakEq.h"
#include "engine/tonmorph.h"
#include "formats/markList.h"
#include "tests/support/driverFiles.h"
#include "tests/support/dspTestUtil.h"
#include "tests/support/testEnv.h"

namespace {

using drv::Frames;
using drv::measure;
using drv::probe;
using drv::Tone;

class Driver : public tb::ScratchDir {};

// ffmpeg's decode of the audio as raw bytes of the given sample format.
std::string decodeRaw(const std::string& path, const std::string& fmt) {
  std::string out;
  tb::run("ffmpeg -v error -i " + tb::shellQuote(path) + " -f " + fmt + " -", &out);
  return out;
}

const char* codecFor(int bits) {
  return bits == 16 ? "pcm_s16le" : bits == 24 ? "pcm_s24le" : "pcm_f32le";
}
const char* rawFor(int bits) { return bits == 16 ? "s16le" : bits == 24 ? "s24le" : "f32le"; }

// ---------------------------------------------------------------------------
// Same-rate PCM with unity gain and no EQ or dither reproduces the source
// samples exactly, from the first sample of the region on, at every depth.
TEST_F(Driver, SameRatePcmCopiesAreBitExact) {
  struct C {
    unsigned bits, tag, rate;
    int fsIndex;
    long long in, out;
  } cases[] = {
      {16, 1, 44100, 0, 0, 20000},     {16, 1, 96000, 3, 1237, 30011}, {24, 1, 48000, 1, 0, 20000},
      {24, 1, 192000, 5, 4411, 40000}, {32, 3, 88200, 2, 17, 20000},
  };
  const long long frames = 41000;
  for (const C& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bit " << c.rate << " IN " << c.in);
    std::vector<uint8_t> data;
    if (c.tag == 3) {
      data = drv::pcmBytes(dspt::sine(0.7, 997, c.rate, frames, 0.3), 2, 32, 3);
    } else {
      data = drv::randomPcm(frames, 2, c.bits, c.rate + c.bits);
    }
    ASSERT_TRUE(drv::writeWav(path("src.wav"), 2, c.bits, c.tag, c.rate, data));
    tDspVolItem env[kDspVolItems];
    drv::unityEnvelope(env, c.in, c.out, c.rate, c.rate);
    drv::Request r;
    r.src = path("src.wav");
    r.dst = path("dst.wav");
    r.fsIndex = c.fsIndex;
    r.bits = int(c.bits);
    r.in = c.in;
    r.out = c.out;
    r.envelope = env;
    drv::Result res = drv::convert(r);
    ASSERT_EQ(res.code, 0);
    EXPECT_EQ(probe(r.dst, "codec_name"), std::string(codecFor(int(c.bits))) + "\n");
    EXPECT_EQ(probe(r.dst, "sample_rate"), std::to_string(c.rate) + "\n");
    const std::string want = decodeRaw(r.src, rawFor(int(c.bits)));
    const std::string got = decodeRaw(r.dst, rawFor(int(c.bits)));
    const size_t fb = 2 * c.bits / 8;
    ASSERT_EQ(got.size(), size_t(c.out - c.in) * fb);
    EXPECT_TRUE(got == want.substr(size_t(c.in) * fb, got.size())) << "samples differ";
    EXPECT_EQ(res.progress, 100);
    EXPECT_TRUE(res.doneSeen);
  }
}

// The caller's pan and volume matrix lives on its stack: once a conversion
// returns, successful or not, the library no longer points at it.
TEST_F(Driver, PanMatrixDoesNotOutliveTheCall) {
  const unsigned rate = 48000;
  ASSERT_TRUE(drv::writeWav(path("src.wav"), 2, 16, 1, rate, drv::randomPcm(4800, 2, 16, 7)));
  drv::Request r;
  r.src = path("src.wav");
  r.dst = path("dst.wav");
  r.fsIndex = 1;
  r.bits = 16;
  r.out = 4800;
  EXPECT_EQ(drv::convert(r).code, 0);
  EXPECT_EQ(pPanVol, nullptr);
  r.src = path("missing.wav");
  EXPECT_LT(drv::convert(r).code, 0);
  EXPECT_EQ(pPanVol, nullptr);
}

// A run mixes every block with the matrix the caller gave when it started:
// the caller's matrix written, or pPanVol pointed at another matrix, after
// the first block changes nothing in the target.
TEST_F(Driver, ARunKeepsThePanMatrixItStartedWith) {
  const unsigned rate = 48000;
  const long long frames = 4 * rate;
  ASSERT_TRUE(drv::writeWav(path("src.wav"), 2, 24, 1, rate, drv::randomPcm(frames, 2, 24, 11)));
  drv::Request r;
  r.src = path("src.wav");
  r.fsIndex = 0;  // 44.1 kHz: the down-converter mixes every block
  r.bits = 24;
  r.out = frames - 1;
  r.dst = path("plain.wav");
  const drv::Result plain = drv::convert(r);
  ASSERT_EQ(plain.code, 0);
  ASSERT_GT(plain.blocks, 2);
  // The samples as ffmpeg decodes them (the header carries the wall clock).
  const std::string want = decodeRaw(r.dst, "s24le");
  ASSERT_FALSE(want.empty());

  static int sCase;
  static double sSwap[16];
  struct Cb {
    static int fin(unsigned long long, int, int, int, int, void*, unsigned char**, int, int) {
      if (!pPanVol) return -1;  // the caller's pointer is kept during the run
      if (sCase == 0)
        std::memset(pPanVol, 0, 16 * sizeof(double));  // the caller's matrix
      else
        pPanVol = sSwap;
      return 0;
    }
  };
  for (int k = 0; k < 16; ++k) sSwap[k] = (k % 4 == 1 || k % 4 == 2) ? 1.0 : 0.0;
  for (sCase = 0; sCase < 2; ++sCase) {
    SCOPED_TRACE(sCase == 0 ? "caller's matrix written" : "pPanVol pointed elsewhere");
    r.dst = path("changed.wav");
    ASSERT_EQ(drv::convert(r, &Cb::fin).code, 0);
    EXPECT_TRUE(decodeRaw(r.dst, "s24le") == want) << "the target saw the change";
    EXPECT_EQ(pPanVol, nullptr);
  }
}

// A run dithers with its own generator: it starts from the fixed seed
// whatever other packers did before, and other packers' generator goes on
// beside it as if no run had taken place.
TEST_F(Driver, DitherOfARunIsItsOwn) {
  const unsigned rate = 44100;
  const long long frames = rate;
  ASSERT_TRUE(drv::writeWav(path("src.wav"), 2, 24, 1, rate, drv::randomPcm(frames, 2, 24, 5)));
  const unsigned n = 4000;
  dspt::Frames in = dspt::sine(0.5, 1000.0, rate, n, 0.25);
  for (int dither : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "dither " << dither);
    std::vector<unsigned char> whole(n * 4), split(n * 4);
    gRandom_seedInitValue();
    ASSERT_EQ(pcm2wav(whole.data(), in.data(), n, 2, 16, dither), 0);

    drv::Request r;
    r.src = path("src.wav");
    r.fsIndex = 1;  // 48 kHz
    r.bits = 16;
    r.dither = dither;
    r.out = frames - 1;
    std::string first;
    for (int run = 0; run < 2; ++run) {
      // The default generator at another place before each run.
      gRandom_seedInitValue();
      ASSERT_EQ(pcm2wav(split.data(), in.data(), n / 2 + run, 2, 16, dither), 0);
      r.dst = path("dst.wav");
      ASSERT_EQ(drv::convert(r).code, 0);
      ASSERT_EQ(pcm2wav(split.data() + (n / 2 + run) * 4, in.data() + n / 2 + run, n - n / 2 - run,
                        2, 16, dither),
                0);
      EXPECT_TRUE(split == whole) << "the run moved the default generator";
      // The samples as ffmpeg decodes them (the header carries the wall clock).
      const std::string got = decodeRaw(r.dst, "s16le");
      ASSERT_FALSE(got.empty());
      if (run == 0)
        first = got;
      else
        EXPECT_TRUE(got == first) << "the run's dither depends on others";
    }
  }
}

// PCM to PCM at every target rate and depth: format and frame count as
// ffprobe reads them, the level of a 1 kHz sine and a clean spectrum.
TEST_F(Driver, PcmToEveryRateAndDepth) {
  const unsigned srcFs = 44100;
  const long long frames = srcFs / 2;
  ASSERT_TRUE(drv::writeWav(path("src.wav"), 2, 24, 1, srcFs,
                            drv::pcmBytes(dspt::sine(0.5, 1000, srcFs, frames), 2, 24)));
  for (int idx = 0; idx < 8; ++idx) {
    for (int bits : {16, 24, 32}) {
      const unsigned dstFs = gFsTable[idx];
      SCOPED_TRACE(testing::Message() << dstFs << " Hz " << bits << " bit");
      drv::Request r;
      r.src = path("src.wav");
      r.dst = path("dst.wav");
      r.fsIndex = idx;
      r.bits = bits;
      r.in = 0;
      r.out = frames;
      ASSERT_EQ(drv::convert(r).code, 0);
      EXPECT_EQ(probe(r.dst, "codec_name"), std::string(codecFor(bits)) + "\n");
      EXPECT_EQ(probe(r.dst, "sample_rate"), std::to_string(dstFs) + "\n");
      const long long want = frames * dstFs / srcFs;
      const std::string raw = decodeRaw(r.dst, "f32le");
      EXPECT_EQ((long long)raw.size(), want * 8);
      Tone t = measure(r.dst, 1000);
      EXPECT_NEAR(t.levelL, -6.0206, 0.05);
      EXPECT_NEAR(t.levelR, -6.0206, 0.05);
      EXPECT_GT(t.sinadL, bits == 16 ? 85.0 : 110.0);
    }
  }
}

// Source rates whose up factor exceeds the usual block (11025 Hz to 192 and
// 384 kHz, 768 kHz to 44.1 kHz): every block spans whole source samples, so
// the block joints leave no trace in the level or the band (a block that
// restarted the source early gave 22 dB and 3 dB here). Into 384 kHz the up
// factor (5120) outgrows the longest filter (32,767 taps, 6.4 per phase):
// its images set the floor there.
TEST_F(Driver, PcmFromRatesWhoseUnitOutgrowsTheBlock) {
  const struct {
    unsigned srcFs;
    int idx;
    double level, sinad;  // tolerance, floor
  } cases[] = {{11025, 5, 0.05, 100.0}, {11025, 7, 0.2, 50.0}, {768000, 0, 0.05, 100.0}};
  for (const auto& c : cases) {
    const unsigned dstFs = gFsTable[c.idx];
    SCOPED_TRACE(testing::Message() << c.srcFs << " -> " << dstFs);
    const long long frames = c.srcFs / 2;
    ASSERT_TRUE(
        drv::writeWav(path("src.wav"), 2, 24, 1, c.srcFs,
                      drv::pcmBytes(dspt::sine(0.5, 1000, c.srcFs, size_t(frames)), 2, 24)));
    drv::Request r;
    r.src = path("src.wav");
    r.dst = path("dst.wav");
    r.fsIndex = c.idx;
    r.bits = 24;
    r.out = frames;
    ASSERT_EQ(drv::convert(r).code, 0);
    const std::string raw = decodeRaw(r.dst, "f32le");
    EXPECT_EQ((long long)raw.size(), frames * dstFs / c.srcFs * 8);
    Tone t = measure(r.dst, 1000);
    EXPECT_NEAR(t.levelL, -6.0206, c.level);
    EXPECT_GT(t.sinadL, c.sinad);
  }
}

// The designed response: flat in the pass band, -6 dB at the cutoff
// (0.45 of the lower rate), and the stop band far down.
TEST_F(Driver, ResamplerResponseFollowsTheDesign) {
  struct C {
    unsigned srcFs;
    int dstIndex;
    double freq, wantDb, tol;
  } cases[] = {
      {48000, 0, 5000, 0.0, 0.02},   {48000, 0, 15000, 0.0, 0.05}, {96000, 0, 19845, -6.02, 0.3},
      {44100, 1, 19845, -6.02, 0.3}, {96000, 5, 30000, 0.0, 0.02},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.srcFs << " -> " << gFsTable[c.dstIndex] << " at " << c.freq);
    const long long frames = c.srcFs / 2;
    ASSERT_TRUE(drv::writeWav(path("src.wav"), 2, 24, 1, c.srcFs,
                              drv::pcmBytes(dspt::sine(0.5, c.freq, c.srcFs, frames), 2, 24)));
    drv::Request r;
    r.src = path("src.wav");
    r.dst = path("dst.wav");
    r.fsIndex = c.dstIndex;
    r.bits = 32;
    r.out = frames;
    ASSERT_EQ(drv::convert(r).code, 0);
    Tone t = measure(r.dst, c.freq);
    EXPECT_NEAR(t.levelL - (-6.0206), c.wantDb, c.tol);
  }
}

// Every filter mode: the computed FIR, the long FIR and FFT fast
// convolution (which falls back to the FIR where a transform block holds no
// whole up*down unit) give the frame count and the level of the design.
TEST_F(Driver, FilterModes) {
  struct C {
    unsigned srcFs;
    int dstIndex;
    unsigned mode;
  } cases[] = {{44100, 1, 3}, {48000, 0, 3}, {44100, 5, 3}, {44100, 7, 3},
               {88200, 7, 3}, {96000, 2, 2}, {44100, 1, 2}};
  for (const C& c : cases) {
    const unsigned dstFs = gFsTable[c.dstIndex];
    SCOPED_TRACE(testing::Message() << c.srcFs << " -> " << dstFs << " mode " << c.mode);
    const long long frames = c.srcFs / 2;
    ASSERT_TRUE(drv::writeWav(path("src.wav"), 2, 24, 1, c.srcFs,
                              drv::pcmBytes(dspt::sine(0.5, 1000, c.srcFs, frames), 2, 24)));
    drv::Request r;
    r.src = path("src.wav");
    r.dst = path("dst.wav");
    r.fsIndex = c.dstIndex;
    r.bits = 32;
    r.out = frames;
    r.filterMode = c.mode;
    ASSERT_EQ(drv::convert(r).code, 0);
    EXPECT_EQ((long long)decodeRaw(r.dst, "f32le").size(), frames * dstFs / c.srcFs * 8);
    Tone t = measure(r.dst, 1000);
    EXPECT_NEAR(t.levelL, -6.0206, 0.05);
    EXPECT_GT(t.sinadL, 110.0);
  }
}

// The track EQ applies in file mode after the rate change, in every filter
// mode, and only while its master switch is on.
TEST_F(Driver, TrackEqApplies) {
  struct C {
    const char* name;
    unsigned srcFs;
    int dstIndex;
    unsigned mode;
    bool enabled;
    double wantDb;
  } cases[] = {
      {"48k -> 96k", 48000, 3, 0, true, 6.0},
      {"48k -> 96k FFT", 48000, 3, 3, true, 6.0},
      {"same rate", 48000, 1, 0, true, 6.0},
      {"switch off", 48000, 3, 0, false, 0.0},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.name);
    const unsigned dstFs = gFsTable[c.dstIndex];
    const long long frames = c.srcFs / 2;
    ASSERT_TRUE(drv::writeWav(path("src.wav"), 2, 24, 1, c.srcFs,
                              drv::pcmBytes(dspt::sine(0.25, 1000, c.srcFs, frames), 2, 24)));
    tPEQ eq;
    bool enabled = c.enabled;
    eq.pEnable = &enabled;
    eq.band[3].setupParam(6.0, 1000, 1.0, dstFs, eqTypePeaking);
    eq.band[3].bandOn = true;
    drv::Request r;
    r.src = path("src.wav");
    r.dst = path("dst.wav");
    r.fsIndex = c.dstIndex;
    r.bits = 32;
    r.out = frames;
    r.filterMode = c.mode;
    r.peq = &eq;
    ASSERT_EQ(drv::convert(r).code, 0);
    Tone t = measure(r.dst, 1000, 0.2);
    EXPECT_NEAR(t.levelL - (-12.0412), c.wantDb, 0.05);
    EXPECT_NEAR(t.levelR - (-12.0412), c.wantDb, 0.05);
  }
}

// The gain envelope applied sample by sample: a constant source comes out
// as the table's linear ramps, from the first sample of the region on, with
// the start counter and the table on one rounding rule (also at a rate
// change, where IN does not map to a whole target sample).
TEST_F(Driver, EnvelopeRampsEndToEnd) {
  struct C {
    unsigned srcFs;
    int dstIndex;
    long long in, fadeIn, fadeOut, out;
    double gain, tol;
  } cases[] = {
      {48000, 1, 1000, 480, 960, 9000, 0.8, 1e-7},
      {48000, 1, 0, 0, 0, 5000, 1.0, 0.0},
      {44100, 1, 4411, 441, 0, 9000, 1.0, 1e-3},
      {96000, 2, 3001, 0, 2000, 12000, 0.5, 1e-3},
  };
  for (const C& c : cases) {
    const unsigned dstFs = gFsTable[c.dstIndex];
    SCOPED_TRACE(testing::Message() << c.srcFs << " -> " << dstFs << " IN " << c.in);
    Frames f(20000, double2{0.5, -0.25});
    ASSERT_TRUE(drv::writeWav(path("src.wav"), 2, 32, 3, c.srcFs, drv::pcmBytes(f, 2, 32, 3)));
    tDspVolItem env[kDspVolItems];
    drv::unityEnvelope(env, c.in, c.out, c.srcFs, dstFs, c.gain, c.fadeIn, c.fadeOut);
    drv::Request r;
    r.src = path("src.wav");
    r.dst = path("dst.wav");
    r.fsIndex = c.dstIndex;
    r.bits = 32;
    r.in = c.in;
    r.out = c.out;
    r.envelope = env;
    ASSERT_EQ(drv::convert(r).code, 0);
    const std::string raw = decodeRaw(r.dst, "f32le");
    // The reference: the table walked at the start counter, then one step
    // per sample.
    long long counter = dspVolRescale(c.in, c.srcFs, dstFs);
    int seg = 0;
    double g = dspVolGainAt(env, counter, &seg);
    const size_t n = raw.size() / 8;
    ASSERT_GT(n, 0u);
    double worst = 0;
    for (size_t i = 0; i < n; ++i, ++counter) {
      if (seg + 1 < kDspVolItems && env[seg + 1].position <= counter) ++seg;
      g = (env[seg].kind == 1 || env[seg].kind == -1) ? g + env[seg].step : env[seg].value;
      float l, rr;
      std::memcpy(&l, raw.data() + 8 * i, 4);
      std::memcpy(&rr, raw.data() + 8 * i + 4, 4);
      // Away from the region's ends the filter sees the constant only.
      if (c.tol > 0 && (i < 64 || i + 64 > n)) continue;
      worst = std::max(worst, std::fabs(l - 0.5 * g));
      worst = std::max(worst, std::fabs(rr + 0.25 * g));
    }
    EXPECT_LE(worst, c.tol);
  }
}

// An impulse lands at (p - IN) * dstFs / srcFs in the target: the PCM path
// has no delay.
TEST_F(Driver, ImpulseLandsWhereTheRateRatioPutsIt) {
  const unsigned rates[][3] = {{44100, 1, 0},  {48000, 0, 0}, {96000, 5, 0}, {44100, 7, 0},
                               {192000, 2, 0}, {44100, 1, 3}, {96000, 0, 3}, {48000, 3, 2}};
  for (auto& rr : rates) {
    const unsigned srcFs = rr[0];
    const unsigned dstFs = gFsTable[rr[1]];
    Frames f(20000, double2{0, 0});
    const long long p = 9000, in = 3000;
    f[size_t(p)] = {0.5, -0.5};
    ASSERT_TRUE(drv::writeWav(path("src.wav"), 2, 32, 3, srcFs, drv::pcmBytes(f, 2, 32, 3)));
    drv::Request r;
    r.src = path("src.wav");
    r.dst = path("dst.wav");
    r.fsIndex = int(rr[1]);
    r.bits = 32;
    r.in = in;
    r.out = 18000;
    r.filterMode = rr[2];
    ASSERT_EQ(drv::convert(r).code, 0);
    const std::string raw = decodeRaw(r.dst, "f32le");
    size_t best = 0;
    float peak = 0;
    for (size_t i = 0; i < raw.size() / 8; ++i) {
      float v;
      std::memcpy(&v, raw.data() + 8 * i, 4);
      if (v > peak) {
        peak = v;
        best = i;
      }
    }
    // The filter's centre lies taps/2 LCM samples into the window, which
    // starts hist source samples ahead: the sub-sample remainder of that
    // history is the design's only offset.
    tConvPlanInput pin{};
    pin.srcType = 0;
    pin.srcFs = srcFs;
    pin.srcBits = 32;
    pin.srcCh = 2;
    pin.dataBytes = 20000 * 8;
    pin.dstFs = dstFs;
    pin.dstBits = 32;
    pin.dstCh = 2;
    pin.fileMode = true;
    pin.inSample = in;
    pin.outSample = 18000;
    pin.filterMode = rr[2];
    tConvPlan pl = makeConvPlan(pin);
    const double want =
        (double(pl.up) * double(p - in + pl.histSamples) - double(pl.taps / 2)) / double(pl.down);
    EXPECT_NEAR(double(best), want, 1.0) << srcFs << " -> " << dstFs << " mode " << rr[2];
  }
}

}  // namespace

namespace {

std::vector<tAudioFileRawMark> marksOf(const std::string& file, unsigned* rate) {
  std::u16string p = tb::u16(file);
  std::vector<tAudioFileRawMark> marks(kTmMarkCapacity);
  tAudioFileRawInfo info{};
  info.marks = marks.data();
  EXPECT_EQ(getAudioFileInformation(tb::wp(p), reinterpret_cast<unsigned*>(&info)), 0) << file;
  marks.resize(info.markCount);
  if (rate) *rate = info.fs;
  return marks;
}

// Marks inside IN..OUT (OUT included) move to the target's time line; the
// ones outside are dropped; the start time follows the tag record's start
// sample; read back by our own reader.
TEST_F(Driver, MarksFollowTheRegion) {
  const unsigned srcFs = 48000;
  const long long frames = 48000;
  std::vector<drv::WavMark> marks = {{100, "before"},  {999, "just before"}, {1000, "at IN"},
                                     {5000, "inside"}, {20000, "at OUT"},    {20001, "after"}};
  ASSERT_TRUE(drv::writeWav(path("src.wav"), 2, 16, 1, srcFs,
                            drv::pcmBytes(dspt::sine(0.5, 1000, srcFs, frames), 2, 16), marks));
  struct C {
    int fsIndex;
    int type;
    const char* dst;
  } cases[] = {{1, 0, "same.wav"}, {3, 0, "double.wav"}, {0, 0, "cd.wav"}};
  for (const C& c : cases) {
    SCOPED_TRACE(c.dst);
    drv::Request r;
    r.src = path("src.wav");
    r.dst = path(c.dst);
    r.fsIndex = c.fsIndex;
    r.fileType = c.type;
    r.bits = 24;
    r.in = 1000;
    r.out = 20000;
    // The tag record's start sample, rescaled, is the target's start time.
    tID3tagInfo tag{};
    const unsigned long long start = 48000ULL * 3600 + 7;
    tag.startSample = start;
    r.tagInfo = &tag;
    gMarkList.create(0);
    char kept[16] = "kept";
    ASSERT_EQ(gMarkList.addMark(0, 0, -1, kept, 123, 0, kMarkAddKeepName), 0);
    ASSERT_EQ(drv::convert(r).code, 0);
    unsigned rate = 0;
    std::vector<tAudioFileRawMark> got = marksOf(r.dst, &rate);
    {
      std::u16string p16 = tb::u16(r.dst);
      tAudioFileRawInfo info{};
      ASSERT_EQ(getAudioFileInformation(tb::wp(p16), reinterpret_cast<unsigned*>(&info)), 0);
      const unsigned long long ref = (unsigned long long)info.timeRefHigh << 32 | info.timeRefLow;
      EXPECT_EQ(ref, (unsigned long long)(double(start) * gFsTable[c.fsIndex] / 48000.0));
    }
    const unsigned dstFs = gFsTable[c.fsIndex];
    EXPECT_EQ(rate, dstFs);
    // The run kept the marks in its own list: the shared list 0 holds what
    // its user put there.
    int shared = -1;
    gMarkList.getMarkCnt(0, &shared);
    char sharedName[kQueueNameMax + 1] = {};
    gMarkList.getMarkName(0, 0, sharedName);
    EXPECT_EQ(shared, 1);
    EXPECT_STREQ(sharedName, "kept");
    ASSERT_EQ(got.size(), 3u);
    const char* names[] = {"at IN", "inside", "at OUT"};
    const long long pos[] = {1000, 5000, 20000};
    for (int i = 0; i < 3; ++i) {
      EXPECT_STREQ(got[size_t(i)].name, names[i]);
      // A mark at the very end is stored on the last sample of the target.
      const long long frames = (20000 - 1000) * (long long)dstFs / srcFs;
      EXPECT_EQ(got[size_t(i)].position,
                std::min(frames - 1, (long long)(double(pos[i] - 1000) * dstFs / double(srcFs))));
    }
  }
}

}  // namespace
