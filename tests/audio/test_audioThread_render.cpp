// The real-time render driven directly: a hand-built ring of blocks, the
// engine's flags set by hand, and the packed output words checked.
#include "audio/audioEngine.h"
#include "audio/audioThread.h"
#include "audio/renderState.h"
#include "engine/peakEq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using eng::CFadeVolLpf;

// The value the test ring holds at ring sample s (lane 0; lane 1 is its negative).
double ringValue(unsigned long long s) { return (double(s % 997) + 1.0) / 4096.0; }

// Integer words carry 2^31 per unit, saturated to the int32 range.
int32_t intWord(double v) {
  // Clamped while still a double, because 1.0 * 2^31 = 2147483648 has no int32 value; it comes out
  // as 2147483647.
  v = std::min(2147483647.0, std::max(-2147483648.0, v * 2147483648.0));
  return int32_t(std::lrint(v));
}

// The test takes the place of the audio callback and calls the render itself, one buffer at a
// time. The usual order is makeRing, play, unity where no fade is wanted, then render.
class Render : public ::testing::Test {
 protected:
  static audioThread* producer;

  void SetUp() override {
    eng::resetEngineState();
    initDsdParameters(44100);
    // Created once, shared by the tests and not deleted by the fixture. Its registry index ties
    // the render to the file info that setFile hands over.
    if (!producer) producer = new audioThread;
    // 2^32 samples puts the end of the file out of reach for tests that set no length of their
    // own.
    setFile(44100, 1ull << 32, 2);
    setAudioIoThreadId(producer->registryIndex());
    mWord = kTmCommandPlayback;
    eng::spCom.store(&mWord);
  }
  // The engine globals were given the addresses of mWord and mBlocks, members that die with the
  // fixture, so the state is reset first.
  void TearDown() override { eng::resetEngineState(); }

  void setFile(unsigned fs, unsigned long long samples, unsigned channels) {
    tAudioFileInfo fi;
    fi.fs = fs;
    fi.totalSamples = samples;
    fi.channels = channels;
    producer->setParam(kCmdPlay, nullptr, &fi, nullptr, nullptr, 0, nullptr);
  }

  // 64 blocks of `unit` frames; block b frame i holds ringValue(b * unit + i).
  void makeRing(int unit) {
    mUnit = unit;
    mData.assign(size_t(64) * unit, double2{0, 0});
    for (size_t s = 0; s < mData.size(); ++s) mData[s] = double2{ringValue(s), -ringValue(s)};
    // Taken after assign has settled the storage, since a later reallocation would leave these
    // pointers dangling.
    for (int b = 0; b < 64; ++b) mBlocks[b] = &mData[size_t(b) * unit];
    eng::sDownSampleBuf0[0].store(mBlocks);
    eng::sBufUnitSize[0].store(unit);
    eng::sNumBufBlk.store(64);
    eng::BufBlkSizeFs.store(unit);
  }

  // Playing, with `produced` samples published and `consumed` played.
  void play(unsigned long long produced, unsigned long long consumed = 0, bool gateOpen = true) {
    // Both counts are running totals, not ring indexes. sPrevPlayDataVlid is left alone: tests
    // that play less than the usual start amount set it themselves.
    eng::sConvertCount[0].store(produced);
    eng::sPlayBufOfs[0].store(consumed);
    eng::sDspProcStatus.store(1);
    eng::threadStatus.store(1);
    eng::playBufOk.store(gateOpen);
    eng::sRingOpen.store(true);
  }

  void unity() {
    // Target and current gain are both set to 1, so no ramp is left to run and samples come out
    // unscaled.
    CFadeVolLpf.setTarget(1.0);
    CFadeVolLpf.setGainPair(double2{1.0, 1.0});
  }

  // One buffer; the output starts filled with 0xEE so untouched words show.
  std::vector<uint32_t> render(int format, int samples, int channels, size_t words = 0) {
    if (!words) words = size_t(samples) * channels;
    std::vector<uint32_t> out(words + 8, 0xEEEEEEEEu);
    eng::bufferSwitchCoreAudioQueue(44100, format, samples,
                                    reinterpret_cast<unsigned char*>(out.data()), channels);
    return out;
  }

  static float asFloat(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
  }

  int mWord = 0;
  int mUnit = 0;
  std::vector<double2> mData;
  double2* mBlocks[64] = {};
};
audioThread* Render::producer = nullptr;

// ---- silence ------------------------------------------------------------------------
TEST_F(Render, SilenceOfEveryFormat) {
  struct Case {
    const char* name;
    int format;
    int samples;
    int channels;
    std::vector<uint8_t> pattern;  // repeated over `bytes`
    size_t bytes;
  };
  auto le = [](uint32_t w) {
    return std::vector<uint8_t>{uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
  };
  auto cat = [](std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> r;
    for (auto& p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
  };
  // The rows other than PCM divide the sample count by 16: 512 / 16 = 32 frames, times 2 channels
  // of 3 bytes, is 192 bytes. DoP patterns span two frames because the marker byte alternates
  // between 0x05 and 0xFA.
  const std::vector<Case> cases = {
      {"PCM int", 0x12, 64, 2, {0, 0, 0, 0}, 64 * 2 * 4},
      {"PCM float 4ch", 0x8012, 64, 4, {0, 0, 0, 0}, 64 * 4 * 4},
      {"native 32-bit", 0x18021, 512, 2, le(0xbf52d400u), 512 / 16 * 2 * 4},
      {"native 32-bit mute", 0x38021, 512, 2, {0, 0, 0, 0}, 512 / 16 * 2 * 4},
      {"native 16-bit", 0x10021, 512, 2, {0x96}, 512 / 16 * 2 * 2},
      {"DoP float", 0x8021, 512, 2,
       cat({le(0x3d32d2c0u), le(0x3d32d2c0u), le(0xbd2d2d40u), le(0xbd2d2d40u)}), 512 / 16 * 2 * 4},
      {"DoP 24-bit",
       0x21,
       512,
       2,
       {0x05, 0x96, 0x96, 0x05, 0x96, 0x96, 0xFA, 0x96, 0x96, 0xFA, 0x96, 0x96},
       512 / 16 * 2 * 3},
      // Every slot of a frame carries that frame's marker.
      {"DoP 24-bit 4ch",
       0x21,
       512,
       4,
       {0x05, 0x96, 0x96, 0x05, 0x96, 0x96, 0x05, 0x96, 0x96, 0x05, 0x96, 0x96,
        0xFA, 0x96, 0x96, 0xFA, 0x96, 0x96, 0xFA, 0x96, 0x96, 0xFA, 0x96, 0x96},
       512 / 16 * 4 * 3},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(c.bytes + 64, 0xEE);
    eng::sCopy0DataToAudioQueueBuffer(c.format, 0, c.samples, out.data(), c.channels);
    for (size_t i = 0; i < c.bytes; ++i)
      ASSERT_EQ(out[i], c.pattern[i % c.pattern.size()]) << c.name << " byte " << i;
    for (size_t i = c.bytes; i < out.size(); ++i)
      ASSERT_EQ(out[i], 0xEE) << c.name << " wrote past its extent at " << i;
    // A buffer the render leaves silent (nothing playing) holds the same.
    std::vector<uint8_t> buf(c.bytes + 64, 0xEE);
    // SetUp left the engine reset, so this takes the render's silent path; comparing whole vectors
    // covers the 64 guard bytes too.
    eng::bufferSwitchCoreAudioQueue(44100, c.format, c.samples, buf.data(), c.channels);
    EXPECT_EQ(buf, out) << c.name;
  }
}

// ---- PCM packing ------------------------------------------------------------------------
TEST_F(Render, PcmIntAndFloatPackingWithClipping) {
  // 3e-10 * 2^31 is about 0.64, which rounds to the integer word 1, so rounding at the smallest
  // step is covered along with clipping.
  const double values[] = {0.5, -0.5, 1.5, -1.5, 1.0, -1.0, 3e-10, 0.25};
  for (int format : {0x12, 0x8012}) {
    eng::resetEngineState();
    setAudioIoThreadId(producer->registryIndex());
    eng::spCom.store(&mWord);
    makeRing(64);
    for (int i = 0; i < 8; ++i) mData[i] = double2{values[i], -values[i]};
    play(64 * 63);
    eng::sPrevPlayDataVlid.store(true);
    unity();
    std::vector<uint32_t> w = render(format, 8, 2);
    for (int i = 0; i < 8; ++i) {
      const double v = std::min(1.0, std::max(-1.0, values[i]));
      if (format == 0x12) {
        EXPECT_EQ(int32_t(w[2 * i]), intWord(values[i])) << i;
        EXPECT_EQ(int32_t(w[2 * i + 1]), intWord(-values[i])) << i;
      } else {
        EXPECT_EQ(asFloat(w[2 * i]), float(v)) << i;
        EXPECT_EQ(asFloat(w[2 * i + 1]), float(-v)) << i;
      }
    }
    if (format == 0x12) {
      EXPECT_EQ(int32_t(w[0]), 1 << 30) << "half scale is exactly 2^30";
      EXPECT_EQ(int32_t(w[4]), 2147483647) << "+1.5 saturates";
      EXPECT_EQ(int32_t(w[6]), int32_t(-2147483647 - 1)) << "-1.5 saturates";
    }
    EXPECT_EQ(w[16], 0xEEEEEEEEu) << "nothing past the buffer";
    EXPECT_EQ(eng::sPlayBufOfs[0].load(), 8u);
    EXPECT_EQ(getPlayingSample(), 8u);
  }
}

TEST_F(Render, FadeInReachesExactlyUnityAndIsAcknowledged) {
  makeRing(4096);
  // 63 blocks of 4096 are 258048 frames; even 200 buffers of 256 use just 51200, so the fade
  // cannot run short of data.
  play(4096 * 63);
  eng::sFadeReq[0].store(1);
  eng::sFadeReq[1].store(1);
  double prev = 0.0;
  bool rising = true;
  int buffers = 0;
  // Ends on exact equality: the smoother has to land on 1.0 and not merely approach it. The bound
  // of 200 turns a gain that does not land into a failure instead of a hang.
  while (CFadeVolLpf.gainPair().left != 1.0 && buffers < 200) {
    render(0x12, 256, 2);
    const double g = CFadeVolLpf.gainPair().left;
    rising = rising && g >= prev;
    prev = g;
    ++buffers;
  }
  EXPECT_TRUE(rising);
  ASSERT_EQ(CFadeVolLpf.gainPair().left, 1.0);
  EXPECT_EQ(CFadeVolLpf.gainPair().right, 1.0);
  // 0.01 s to nine tenths at 44.1 kHz: settled within 5e-5 after about 44 ms.
  EXPECT_GT(buffers, 5);
  // A buffer of 256 frames lasts about 5.8 ms, so 44 ms is roughly 8 buffers, well inside the two
  // bounds.
  EXPECT_LT(buffers, 12);
  render(0x12, 256, 2);
  EXPECT_EQ(eng::sFadeAck[0].load(), 1);
  EXPECT_EQ(eng::sFadeAck[1].load(), 1);
  // Read before rendering, because the number of samples the fade consumed depends on how many
  // buffers it took.
  const unsigned long long s0 = eng::sPlayBufOfs[0].load();
  std::vector<uint32_t> w = render(0x12, 16, 2);
  for (int i = 0; i < 16; ++i)
    ASSERT_EQ(int32_t(w[2 * i]), intWord(ringValue(s0 + i))) << "unity after the fade";
}

TEST_F(Render, DataGateNeedsMoreThan62BlocksOrTheDoneBit) {
  makeRing(128);
  struct Case {
    const char* name;
    unsigned long long produced;
    int word;
    bool plays;
  };
  // With blocks of 128 the limit is 62 * 128 = 7936: exactly that many samples stay silent, 7937
  // play. The done bit lifts the limit, as no more data will come and a tail of 300 samples would
  // otherwise not be played.
  const Case cases[] = {
      {"62 blocks", 62 * 128, kTmCommandPlayback, false},
      {"62 blocks + 1", 62 * 128 + 1, kTmCommandPlayback, true},
      {"short tail, done", 300, kTmCommandPlayback | kTmCommandDone, true},
      {"short tail, not done", 300, kTmCommandPlayback, false},
  };
  for (const Case& c : cases) {
    // A case that plays leaves this flag set, which would open the gate for the next case.
    eng::sPrevPlayDataVlid.store(false);
    mWord = c.word;
    play(c.produced);
    unity();
    std::vector<uint32_t> w = render(0x12, 64, 2);
    EXPECT_EQ(w[0] != 0, c.plays) << c.name;
    EXPECT_EQ(eng::sPlayBufOfs[0].load(), c.plays ? 64u : 0u) << c.name;
    EXPECT_EQ(eng::sPrevPlayDataVlid.load(), c.plays) << c.name;
  }
  // Once it plays, any data at all keeps it playing.
  eng::sPrevPlayDataVlid.store(true);
  mWord = kTmCommandPlayback;
  play(10);
  EXPECT_NE(render(0x12, 64, 2)[0], 0u);
}

TEST_F(Render, StartGateOpensAfterOneBlockOrAtTheRestOfTheFile) {
  makeRing(128);
  eng::sPrevPlayDataVlid.store(true);
  unity();
  play(100, 0, false);
  render(0x12, 32, 2);
  EXPECT_FALSE(eng::playBufOk.load()) << "less than one block, file goes on";
  // The same 100 samples are now the entire file, so waiting for a full block of 128 would be
  // waiting for data that cannot come.
  setFile(44100, 100, 2);  // the data covers the rest of the file
  render(0x12, 32, 2);
  EXPECT_TRUE(eng::playBufOk.load());
}

TEST_F(Render, RingWrapsFromTheLastBlockToTheFirst) {
  makeRing(100);
  // 40 frames left in block 63; the buffer of 100 reaches 60 into block 0.
  const unsigned long long consumed = 64ull * 100 * 3 + 63 * 100 + 60;
  // consumed is 25560, and 25560 % 6400 = 6360 is frame 60 of block 63. Output frames 0 to 39 come
  // from there, and frame 40 is ring index 0.
  play(consumed + 63 * 100, consumed);
  eng::sPrevPlayDataVlid.store(true);
  unity();
  std::vector<uint32_t> w = render(0x12, 100, 2);
  for (int i = 0; i < 100; ++i) {
    const unsigned long long ringIndex = (consumed + i) % (64 * 100);
    ASSERT_EQ(int32_t(w[2 * i]), intWord(ringValue(ringIndex))) << i;
  }
  EXPECT_EQ(eng::sPlayBufOfs[0].load(), consumed + 100);
}

TEST_F(Render, UnderrunPlaysWhatThereIsAndAdvancesThePositionByTheBuffer) {
  makeRing(256);
  play(100);
  eng::sPrevPlayDataVlid.store(true);
  // Starts apart from sPlayBufOfs to show how the two counters part on an underrun: the ring
  // position stops at the 100 samples that existed, while the playing position still gains the
  // full 256.
  eng::playingSample.store(1000);
  unity();
  std::vector<uint32_t> w = render(0x12, 256, 2);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(int32_t(w[2 * i]), intWord(ringValue(i)));
  // The ring holds non-zero values past sample 100 too, so zeros here show that the unpublished
  // part was not played.
  for (int i = 100; i < 256; ++i) ASSERT_EQ(w[2 * i], 0u) << "silence after the data, frame " << i;
  EXPECT_EQ(eng::sPlayBufOfs[0].load(), 100u);
  EXPECT_EQ(getPlayingSample(), 1256u);
  EXPECT_EQ(eng::sUnderruns.load(), 1u);
}

TEST_F(Render, MonoFileFillsBothSlotsAndMultichannelKeepsOtherSlotsSilent) {
  makeRing(256);
  setFile(44100, 1ull << 32, 1);
  play(256 * 63);
  eng::sPrevPlayDataVlid.store(true);
  unity();
  std::vector<uint32_t> w = render(0x12, 64, 2);
  // Lane 1 of the ring is the negative of lane 0, so equal slots mean lane 0 was written twice.
  for (int i = 0; i < 64; ++i) ASSERT_EQ(w[2 * i + 1], w[2 * i]) << "mono copy, frame " << i;

  setFile(44100, 1ull << 32, 2);
  std::vector<uint32_t> q = render(0x8012, 64, 4);
  const unsigned long long s0 = 64;
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(asFloat(q[4 * i]), float(ringValue(s0 + i)));
    ASSERT_EQ(asFloat(q[4 * i + 1]), float(-ringValue(s0 + i)));
    ASSERT_EQ(q[4 * i + 2], 0u);
    ASSERT_EQ(q[4 * i + 3], 0u);
  }
}

TEST_F(Render, EndOfFileStopsTheRenderAndClearsThePlayValue) {
  makeRing(256);
  setFile(44100, 1000, 2);
  play(1000);
  eng::sPrevPlayDataVlid.store(true);
  // Two buffers of 64 take the position to 964 and then 1028; the second passes the file's 1000
  // samples and stops playback.
  eng::playingSample.store(900);
  unity();
  render(0x12, 64, 2);
  EXPECT_EQ(eng::threadStatus.load(), 1) << "964 < 1000";
  render(0x12, 64, 2);
  EXPECT_EQ(eng::threadStatus.load(), 0);
  EXPECT_EQ(eng::sDspProcStatus.load(), 0);
  EXPECT_EQ(mWord & kTmCommandPlayback, 0);
  EXPECT_EQ(eng::sConvertCount[0].load(), 0u);
  EXPECT_EQ(eng::sDownSampleBuf0[0].load(), nullptr);
  EXPECT_EQ(checkPlayStatusImmd(), -1);
}

TEST_F(Render, EndOfFileAtDsd512RatesDoesNotOverflow) {
  // playFs x file samples exceeds 64 bits for a long DSD512 file.
  makeRing(256);
  eng::playFs.store(22579200);
  const unsigned long long samples = 22579200ull * 3600 * 3;  // three hours
  setFile(22579200, samples, 2);
  play(256 * 63);
  eng::sPrevPlayDataVlid.store(true);
  // 64 short of the end: the first 32 frames leave 32, the next 32 land exactly on the length, and
  // reaching it is enough to stop.
  eng::playingSample.store(samples - 64);
  render(0x12, 32, 2);
  EXPECT_EQ(eng::threadStatus.load(), 1);
  render(0x12, 32, 2);
  EXPECT_EQ(eng::threadStatus.load(), 0);
}

TEST_F(Render, MeterAndPeakHoldAtHalfScale) {
  makeRing(256);
  for (auto& v : mData) v = double2{0.5, -0.25};
  for (int format : {0x12, 0x8012}) {
    play(256 * 63);
    eng::sPrevPlayDataVlid.store(true);
    unity();
    // Reading restarts the hold, so the value checked next comes from the one buffer rendered
    // after this call.
    getPeakHoldAudio();  // restart the hold
    render(format, 64, 2);
    double2 p = getPeakHoldAudio();
    // Peaks are magnitudes scaled by 2^31 - 1, not by the 2^31 of the packed words: 0.5 reads
    // 1073741823.5, and the negative lane reads positive.
    EXPECT_DOUBLE_EQ(p.left, 0.5 * 2147483647.0) << format;
    EXPECT_DOUBLE_EQ(p.right, 0.25 * 2147483647.0) << format;
    // Read twice without a rendered buffer: the same value.
    double2 again = getPeakHoldAudio();
    EXPECT_EQ(again.left, p.left);
    EXPECT_EQ(again.right, p.right);
  }
  setFile(44100, 1ull << 32, 1);
  double2 mono = getPeakHoldAudio();
  EXPECT_EQ(mono.right, mono.left) << "mono file: lane 0 in both";
}

TEST_F(Render, MasterVolumeScalesAndSilences) {
  makeRing(256);
  for (auto& v : mData) v = double2{0.5, -0.5};
  struct Case {
    double dB;
    double factor;
  };
  // The factor is 10^(dB / 20). -99.9 dB gives about 1.01e-5, a word near 10862 for a sample of
  // 0.5, whereas -100 dB counts as off and gives exact zero.
  for (Case c : {Case{0.0, 1.0}, Case{-20.0, 0.1}, Case{-99.9, std::pow(10.0, -99.9 / 20)},
                 Case{-100.0, 0.0}}) {
    setMasterVolDsp(c.dB);
    play(256 * 63);
    eng::sPrevPlayDataVlid.store(true);
    unity();
    std::vector<uint32_t> w = render(0x12, 4, 2);
    EXPECT_EQ(int32_t(w[0]), intWord(0.5 * c.factor)) << c.dB;
    if (c.dB == -99.9) {
      EXPECT_NE(w[0], 0u) << "-99.9 dB still plays";
    }
  }
}

TEST_F(Render, StopFadesOutThenStopsAndRejectsTheNextBlock) {
  makeRing(4096);
  play(4096 * 63);
  eng::sPrevPlayDataVlid.store(true);
  unity();
  render(0x12, 256, 2);
  eng::thread_stopReq.store(true);
  int buffers = 0;
  // The render carries out the stop itself over several buffers: the gain falls to exact 0, the
  // status, play bit and stop request are cleared, and thread_reject is raised, on which the
  // producer's next block callback returns -1.
  while (eng::threadStatus.load() == 1 && buffers < 100) {
    render(0x12, 256, 2);
    ++buffers;
  }
  EXPECT_EQ(eng::threadStatus.load(), 0);
  EXPECT_GT(buffers, 5) << "a fade, not a cut";
  EXPECT_TRUE(eng::thread_reject.load());
  EXPECT_FALSE(eng::thread_stopReq.load());
  EXPECT_EQ(mWord & kTmCommandPlayback, 0);
  EXPECT_EQ(CFadeVolLpf.gainPair().left, 0.0);
  std::vector<uint32_t> w = render(0x12, 64, 2);
  EXPECT_EQ(w[0], 0u);
}

TEST_F(Render, StopWithoutDataCompletesAtOnce) {
  makeRing(256);
  play(10);  // the gate never opens on 10 samples
  eng::thread_stopReq.store(true);
  // There is nothing audible to fade, so the stop gets two buffers to complete.
  render(0x12, 64, 2);
  render(0x12, 64, 2);
  EXPECT_EQ(eng::threadStatus.load(), 0);
}

TEST_F(Render, ClosedRingIsNeverRead) {
  makeRing(256);
  play(256 * 63);
  eng::sPrevPlayDataVlid.store(true);
  unity();
  // Playback is otherwise ready, so the silence comes from the closed ring. sRenderInRing must be
  // back at 0 afterwards, because the producer side has to see that before the ring memory is
  // freed.
  eng::sRingOpen.store(false);
  std::vector<uint32_t> w = render(0x12, 64, 2);
  EXPECT_EQ(w[0], 0u);
  EXPECT_EQ(eng::sPlayBufOfs[0].load(), 0u);
  EXPECT_EQ(eng::sRenderInRing.load(), 0);
}

TEST_F(Render, WatchdogAndCountersAreReloadedEveryBuffer) {
  setWDT(20000);
  // Leaves 10 of 20000, so reading 20000 afterwards shows a real reload. Nothing is playing here:
  // silent buffers reload and count as well.
  EXPECT_FALSE(downCountWDT(19990));
  render(0x12, 480, 2);
  EXPECT_EQ(eng::wdtRemain_ms.load(), 20000);
  EXPECT_EQ(gAudioThread_getAudioBufferFrameSize(), 480);
  render(0x12, 100, 2);
  EXPECT_EQ(gAudioThread_getCurrentOutSampleCount(), 580);
}

TEST_F(Render, TrackEqAppliesBelowTheTrackCountUnlessTheLibraryDoesIt) {
  makeRing(256);
  for (size_t i = 0; i < mData.size(); ++i)
    mData[i] = double2{0.25 * std::sin(double(i) * 0.3), 0.25 * std::cos(double(i) * 0.3)};
  const std::vector<double2> original = mData;
  tPEQ eq;
  // The EQ reads its master switch through a pointer to this local, so the cases flip it without
  // registering the table again.
  bool on = true;
  eq.pEnable = &on;
  eq.band[2].setupParam(6.0, 2000.0, 1.0, 44100, eqTypePeaking);
  eq.band[2].bandOn = true;
  tPEQ* table[8] = {&eq};
  tMixParam mix;
  setPEQClassToDSP(table);
  gAudioThread_setMixParam(&mix);
  struct Case {
    const char* name;
    unsigned tracks;
    bool masterOn, preEq, changes;
  };
  const Case cases[] = {
      {"one track, on", 1, true, false, true},
      {"no track counted", 0, true, false, false},
      {"master switch off", 1, false, false, false},
      {"EQ done by the library", 1, true, true, false},
  };
  for (const Case& c : cases) {
    mData = original;
    // Puts the band back to its starting state before the render, and again before the reference
    // run, so both filter the same 128 frames from the same start.
    eq.band[2].initParam();
    __atomic_store_n(&mix.trackCount, c.tracks, __ATOMIC_RELAXED);
    on = c.masterOn;
    eng::sPreEqEnable.store(c.preEq);
    play(256 * 63);
    eng::sPrevPlayDataVlid.store(true);
    unity();
    std::vector<uint32_t> w = render(0x8012, 128, 2);
    // What the band makes of the same frames, from its own state.
    std::vector<double2> expect(original.begin(), original.begin() + 128);
    if (c.changes) {
      eq.band[2].initParam();
      eq.band[2].procEq(expect.data(), expect.data(), 128);
    }
    // Guards against a band that changes nothing, for which the output would match the reference
    // even with the EQ bypassed.
    int differ = 0;
    for (int i = 0; i < 128; ++i) {
      ASSERT_EQ(asFloat(w[2 * i]), float(expect[i].left)) << c.name << " frame " << i;
      differ += expect[i].left != original[i].left;
    }
    EXPECT_EQ(differ > 0, c.changes) << c.name;
  }
  // eq, table and mix are locals, so the engine's pointers to them are withdrawn before they go
  // out of scope.
  setPEQClassToDSP(nullptr);
  gAudioThread_setMixParam(nullptr);
}

TEST_F(Render, StopWithTheInputMonitorOnEndsAtOnce) {
  makeRing(256);
  play(256 * 63);
  eng::sPrevPlayDataVlid.store(true);
  unity();
  gAudioThread_setMonitorStatus(true);
  eng::thread_stopReq.store(true);
  render(0x12, 64, 2);
  EXPECT_EQ(eng::threadStatus.load(), 0) << "no fade with the monitor on";
  // A gain still at 1 shows that the fade was skipped and not just fast.
  EXPECT_EQ(CFadeVolLpf.gainPair().left, 1.0);
  gAudioThread_setMonitorStatus(false);
}

}  // namespace
