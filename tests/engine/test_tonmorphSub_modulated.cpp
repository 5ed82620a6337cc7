// Conversions into DSD through the delta-sigma modulator: PCM to DSF and
// DSDIFF at every DSD rate, checked by ffprobe, mediainfo and ffmpeg's
// decode; DSD to DSD with fades, whose untouched middle is the source
// itself, delayed.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/dspTypes.h"
#include "engine/gainEnvelope.h"
#include "tests/support/byteImage.h"
#include "tests/support/driverFiles.h"
#include "tests/support/dspTestUtil.h"
#include "tests/support/testEnv.h"

namespace {

using drv::Frames;
using drv::measure;
using drv::probe;
using drv::Tone;

class Driver : public tb::ScratchDir {
 protected:
  // A one-bit conversion request: the first `frames` of `src` to `dst` at
  // the rate index, as DSF (type 2) or DSDIFF (type 3).
  drv::Request toDsd(const char* src, const char* dst, int fsIndex, int type,
                     long long frames) const {
    drv::Request r;
    r.src = path(src);
    r.dst = path(dst);
    r.fsIndex = fsIndex;
    r.fileType = type;
    r.bits = 1;
    r.out = frames;
    return r;
  }
  // Modulates the first `frames` of src.wav to tone.dsf (DSD64), then
  // converts that back to back.wav at the rate index and depth given.
  void viaDsd64(long long frames, int dstIndex, int bits, drv::Request* back) {
    const drv::Request m = toDsd("src.wav", "tone.dsf", 16, 2, frames);
    ASSERT_EQ(drv::convert(m).code, 0);
    drv::Request& r = *back;
    r.src = path("tone.dsf");
    r.dst = path("back.wav");
    r.fsIndex = dstIndex;
    r.bits = bits;
    r.out = 1LL << 40;
    ASSERT_EQ(drv::convert(r).code, 0);
  }
};

// PCM to DSF and DSDIFF at DSD64/128/256: read by ffprobe and mediainfo;
// ffmpeg's decode of a -6 dBFS sine has the design's level (PCM full scale
// is half the one-bit level) and in-band SINAD of at least 95 dB.
TEST_F(Driver, PcmToDsdTargets) {
  const unsigned srcFs = 44100;
  const long long frames = srcFs;  // 1 s
  ASSERT_TRUE(drv::writeWav(path("src.wav"), 2, 24, 1, srcFs,
                            drv::pcmBytes(dspt::sine(0.5, 1000, srcFs, frames), 2, 24)));
  const bool haveMediainfo = tb::haveTool("mediainfo");
  for (int idx : {16, 17, 18}) {
    for (int type : {2, 3}) {
      SCOPED_TRACE(testing::Message() << gFsTable[idx] << (type == 2 ? " DSF" : " DSDIFF"));
      const drv::Request r = toDsd("src.wav", type == 2 ? "dst.dsf" : "dst.dff", idx, type, frames);
      ASSERT_EQ(drv::convert(r).code, 0);
      EXPECT_EQ(probe(r.dst, "codec_name"),
                std::string(type == 2 ? "dsd_lsbf_planar" : "dsd_msbf") + "\n");
      if (haveMediainfo) {
        std::string mi;
        tb::run("mediainfo --Inform='Audio;%Format%' " + tb::shellQuote(r.dst), &mi);
        EXPECT_NE(mi.find("DSD"), std::string::npos) << mi;
      }
      drv::DsdData d;
      ASSERT_TRUE(type == 2 ? drv::readDsf(r.dst, &d) : drv::readDff(r.dst, &d));
      EXPECT_EQ(d.rate, gFsTable[idx]);
      EXPECT_EQ(d.ch, 2u);
      EXPECT_NEAR(double(d.samples), double(frames) * gFsTable[idx] / srcFs, 8.0);
      Tone t = measure(r.dst, 1000, 0.2);
      EXPECT_NEAR(t.levelL, -12.0412, 0.1);
      EXPECT_NEAR(t.levelR, -12.0412, 0.1);
      EXPECT_GE(t.sinadL, 95.0);
      EXPECT_GE(t.sinadR, 95.0);
    }
  }
}

// PCM to DSD from sources at rates whose up factor is not a whole number of
// bytes (8, 16, 32, 64 kHz): every DSD rate, DSF and DSDIFF. The written
// sizes agree with the header and with the length asked for, and ffmpeg's
// decode keeps each channel's tone in its channel at the design's level
// with a clean band (no glitch at the block joints).
TEST_F(Driver, PcmToDsdFromRatesOutsideTheTable) {
  const double seconds = 0.25;
  for (unsigned srcFs : {8000u, 16000u, 32000u, 64000u}) {
    const long long frames = (long long)(srcFs * seconds);
    Frames left = dspt::sine(0.5, 1000, srcFs, size_t(frames));
    Frames right = dspt::sine(0.5, 1500, srcFs, size_t(frames));
    for (size_t i = 0; i < left.size(); ++i) left[i].right = right[i].right;
    ASSERT_TRUE(drv::writeWav(path("src.wav"), 2, 16, 1, srcFs, drv::pcmBytes(left, 2, 16)));
    for (int idx : {16, 17, 18}) {
      for (int type : {2, 3}) {
        // DSDIFF at DSD64, and where the up factor is largest (8 kHz to
        // DSD256): its writer counts bytes the same way at every rate.
        if (type == 3 && idx != 16 && !(srcFs == 8000 && idx == 18)) continue;
        SCOPED_TRACE(testing::Message()
                     << srcFs << " -> " << gFsTable[idx] << (type == 2 ? " DSF" : " DSDIFF"));
        const drv::Request r =
            toDsd("src.wav", type == 2 ? "dst.dsf" : "dst.dff", idx, type, frames);
        ASSERT_EQ(drv::convert(r).code, 0);
        const unsigned long long want = (unsigned long long)frames * gFsTable[idx] / srcFs;
        const std::string bytes = drv::readFile(r.dst);
        drv::DsdData d;
        if (type == 2) {
          ASSERT_TRUE(drv::readDsf(r.dst, &d));
          // The data chunk holds whole block groups covering the samples.
          const unsigned long long groups = (d.samples / 8 + 4095) / 4096;
          EXPECT_EQ(tb::rd64le(reinterpret_cast<const uint8_t*>(bytes.data()) + 84) - 12,
                    groups * 4096 * 2);
        } else {
          ASSERT_TRUE(drv::readDff(r.dst, &d));
          EXPECT_EQ(d.samples % 8, 0u);  // whole bytes of both channels
        }
        EXPECT_EQ(d.ch, 2u);
        EXPECT_EQ(d.rate, gFsTable[idx]);
        EXPECT_NEAR(double(d.samples), double(want), 16.0);
        // Each tone stays in its own channel (a swap fails both levels) at
        // the design's level, with a clean band.
        Tone t = measure(r.dst, 1000, 0.05, 1500);
        // From 8 kHz into DSD128 and DSD256 the up factor (3528, 7056)
        // outgrows the longest filter (32,767 taps, 9 and 4.6 per phase):
        // its images of the 1.5 kHz tone stay in band.
        const bool shortFilter = srcFs == 8000 && idx != 16;
        const double sinadFloor = !shortFilter ? 90.0 : idx == 17 ? 70.0 : 20.0;
        const double levelTolerance = !shortFilter ? 0.02 : idx == 17 ? 0.1 : 1.5;
        EXPECT_NEAR(t.levelL, -12.0412, levelTolerance);
        EXPECT_NEAR(t.levelR, -12.0412, levelTolerance);
        EXPECT_GE(t.sinadL, sinadFloor);
        EXPECT_GE(t.sinadR, sinadFloor);
      }
    }
  }
  // Mono from 8 kHz into a DSF (no block padding): the header's count is
  // what the data holds.
  const long long frames = 8000;
  ASSERT_TRUE(drv::writeWav(path("mono.wav"), 1, 16, 1, 8000,
                            drv::pcmBytes(dspt::sine(0.5, 1000, 8000, size_t(frames)), 1, 16)));
  drv::Request r = toDsd("mono.wav", "mono.dsf", 16, 2, frames);
  r.channels = 1;
  ASSERT_EQ(drv::convert(r).code, 0);
  drv::DsdData d;
  ASSERT_TRUE(drv::readDsf(r.dst, &d));
  EXPECT_EQ(d.ch, 1u);
  EXPECT_NEAR(double(d.samples), 2822400.0, 16.0);
  const std::string bytes = drv::readFile(r.dst);
  EXPECT_EQ(tb::rd64le(reinterpret_cast<const uint8_t*>(bytes.data()) + 84) - 12, d.samples / 8);
}

// PCM through the modulator and back: the level survives the round trip
// and the band stays clean.
TEST_F(Driver, PcmToDsdAndBack) {
  const unsigned srcFs = 88200;
  const long long frames = srcFs / 2;
  ASSERT_TRUE(drv::writeWav(path("src.wav"), 2, 24, 1, srcFs,
                            drv::pcmBytes(dspt::sine(0.5, 1000, srcFs, frames, 0.25), 2, 24)));
  drv::Request r;
  ASSERT_NO_FATAL_FAILURE(viaDsd64(frames, 2, 24, &r));
  Tone t = measure(r.dst, 1000, 0.1);
  EXPECT_NEAR(t.levelL, -6.0206, 0.1);
  EXPECT_NEAR(t.levelR, -12.0412, 0.1);
  EXPECT_GE(t.sinadL, 95.0);
}

// DSD to DSD at the same rate with fades (modulation forced, as the
// application asks for faded envelopes): the middle is the source delayed by
// the modulator's 17 samples, bit for bit; the faded ends decode to quiet,
// valid DSD: in band they are as quiet as the fade says.
TEST_F(Driver, DsdFadesKeepTheSourceInTheMiddle) {
  const unsigned fs = 2822400;
  const uint64_t samples = fs;  // 1 s
  drv::Bits src = drv::modulate(dspt::sine(0.5, 1000, fs, samples, 0.5));
  ASSERT_TRUE(drv::writeDsf(path("src.dsf"), fs, src, samples));
  drv::Bits first;
  for (int type : {2, 3}) {
    SCOPED_TRACE(type == 2 ? "DSF" : "DSDIFF");
    tDspVolItem env[kDspVolItems];
    drv::unityEnvelope(env, 0, (long long)samples, fs, fs, 1.0, fs / 10, fs / 10);
    drv::Request r =
        toDsd("src.dsf", type == 2 ? "dst.dsf" : "dst.dff", 16, type, (long long)samples);
    r.envelope = env;
    r.forceModulate = true;
    ASSERT_EQ(drv::convert(r).code, 0);
    drv::DsdData d;
    ASSERT_TRUE(type == 2 ? drv::readDsf(r.dst, &d) : drv::readDff(r.dst, &d));
    ASSERT_EQ(d.samples, samples);
    // Each run starts from the modulator's initial state: the second target
    // holds the same bits as the first.
    if (first.empty()) {
      first = d.bits;
    } else {
      EXPECT_TRUE(d.bits == first) << "the previous run leaked into this one";
    }
    // The middle third, against the source 17 samples earlier.
    const uint64_t from = samples / 3, to = 2 * samples / 3;
    for (int ch = 0; ch < 2; ++ch) {
      uint64_t diff = 0;
      for (uint64_t i = from; i < to; ++i) {
        const int o = (d.bits[ch][i / 8] >> (7 - i % 8)) & 1;
        const uint64_t j = i - 17;
        const int s = (src[ch][j / 8] >> (7 - j % 8)) & 1;
        diff += o != s;
      }
      EXPECT_EQ(diff, 0u) << "channel " << ch;
    }
    // The ends: quiet and decodable.
    std::string out;
    const std::string script =
        "import subprocess, numpy as np\n"
        "from scipy.signal import butter, sosfiltfilt\n"
        "raw = subprocess.run(['ffmpeg','-v','error','-i','" +
        r.dst +
        "','-f','f64le','-ac','2','-'], capture_output=True, check=True).stdout\n"
        "x = np.frombuffer(raw, dtype='<f8').reshape(-1, 2)\n"
        "ok = np.isfinite(x).all()\n"
        "x = sosfiltfilt(butter(8, 20000, fs=352800, output='sos'), x, axis=0)\n"
        "n = len(x) // 1000\n"
        "print(ok, np.abs(x[: n]).max(), np.abs(x[-n :]).max(),"
        " np.abs(x[len(x) // 2 - 50 * n : len(x) // 2 + 50 * n]).max())\n";
    tb::run(std::string(tb::python()) + " -c " + tb::shellQuote(script), &out);
    std::vector<double> v = dspt::parseNumbers(out.substr(out.find(' ') + 1));
    ASSERT_EQ(v.size(), 3u) << out;
    EXPECT_EQ(out.substr(0, 4), "True") << out;
    // In band, the first and last millisecond stay 30 dB below the middle
    // (the fade's own level there is 1 %; the modulator's switch from the
    // silence pattern adds a small step).
    EXPECT_LT(v[0], 0.03 * v[2]) << "fade-in start";
    EXPECT_LT(v[1], 0.03 * v[2]) << "fade-out end";
    EXPECT_GT(v[2], 0.2) << "middle";
  }
}

}  // namespace

namespace {

double designDb(double fs, double cutoff, int taps, double f) {
  std::string out;
  dspt::runPy("driver_design.py",
              std::to_string(fs) + " " + std::to_string(cutoff) + " " + std::to_string(taps) + " " +
                  std::to_string(f),
              &out);
  std::vector<double> v = dspt::parseNumbers(out);
  EXPECT_EQ(v.size(), 1u) << out;
  return v.empty() ? 0 : v[0];
}

// DSD to PCM follows the designed response of both filters on the way (PCM
// to DSD64, then DSD64 down to the target): flat in the pass band, -6 dB at
// the target's corner, within the modulator's own ripple.
TEST_F(Driver, DsdToPcmResponse) {
  struct C {
    double freq;
    int dstIndex;
    double cutoff;
    int taps;
    double tol;
  } cases[] = {{15000, 0, 19845, 2047, 0.15},
               {18000, 0, 19845, 2047, 0.15},
               {19845, 0, 19845, 2047, 0.15},
               {30000, 4, 44100, 1023, 0.25}};
  const unsigned srcFs = 88200;
  const long long frames = srcFs / 2;
  for (const C& c : cases) {
    SCOPED_TRACE(testing::Message() << c.freq << " Hz to " << gFsTable[c.dstIndex]);
    ASSERT_TRUE(drv::writeWav(path("src.wav"), 2, 24, 1, srcFs,
                              drv::pcmBytes(dspt::sine(0.5, c.freq, srcFs, frames), 2, 24)));
    drv::Request r;
    ASSERT_NO_FATAL_FAILURE(viaDsd64(frames, c.dstIndex, 32, &r));
    const double want =
        designDb(2822400, 88200 * 0.45, 1023, c.freq) + designDb(2822400, c.cutoff, c.taps, c.freq);
    Tone t = measure(r.dst, c.freq, 0.1);
    // The modulator's own signal transfer rises with frequency (about
    // +0.07 dB at 15 kHz, +0.17 dB at 30 kHz; ffmpeg's decode of the DSF
    // shows the same).
    EXPECT_NEAR(t.levelL - (-6.0206), want, c.tol);
  }
}

}  // namespace
