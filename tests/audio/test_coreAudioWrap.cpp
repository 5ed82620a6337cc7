// The device layer: its decision tables, and both output paths on virtual
// devices with the manual clock.
#include "audio/coreAudioWrap.h"
#include "platform/captureSink.h"
#include "platform/virtualBackend.h"
#include "tests/support/platformTestUtil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using tb::RenderRecorder;

// ---- tables -------------------------------------------------------------------------
TEST(CoreAudioTables, PathChoiceByNameAndChannels) {
  tCoreAudioNameLists lists;
  // The first name is on the hog list alone, the second on both lists, so the cases can tell the
  // effect of each list apart.
  lists.hog << "Maker DAC"
            << "Maker Interface";
  lists.integer << "Maker Interface";
  // Order of the decision: a built-in output takes the I/O procedure without hog mode at any
  // channel count; a name on the hog list takes it with hog mode; any other device needs exactly
  // two channels for it. One channel therefore goes to the queue just as four do.
  struct Case {
    const char* name;
    int channels;
    bool builtIn, hal, hog, integer;
  } cases[] = {
      {"Built-in Output", 2, true, true, false, false},
      {"内蔵出力", 8, true, true, false, false},  // any language, any channel count
      {"Ausgang (integriert)", 4, true, true, false, false},
      {"Some Card", 2, false, true, true, false},    // two channels: I/O procedure
      {"Some Card", 4, false, false, false, false},  // more: output queue
      {"Some Card", 1, false, false, false, false},
      {"Maker DAC", 8, false, true, true, false},  // listed: always I/O procedure
      {"Maker Interface", 16, false, true, true, true},
      {"Maker Interface", 2, false, true, true, true},
      {"maker dac", 8, false, false, false, false},  // names match exactly
  };
  for (const Case& c : cases) {
    // The names are UTF-8 literals and one of them is not ASCII, so the conversion is spelled out.
    tCoreAudioPathChoice p = coreAudio_choosePath(QString::fromUtf8(c.name), c.channels, lists);
    EXPECT_EQ(p.builtIn, c.builtIn) << c.name << " " << c.channels;
    EXPECT_EQ(p.halEnable, c.hal) << c.name << " " << c.channels;
    EXPECT_EQ(p.takeHog, c.hog) << c.name << " " << c.channels;
    EXPECT_EQ(p.integer, c.integer) << c.name << " " << c.channels;
  }
}

TEST(CoreAudioTables, BufferFramesForPcmAndDsd) {
  // The sizes keep the duration of 2048 frames at 48 kHz, with the fraction cut off: 44100 * 2048
  // / 48000 = 1881.6 gives 1881, and 352800 gives 15052.8, so 15052.
  const std::pair<unsigned, int> pcm[] = {{44100, 1881},   {48000, 2048},  {88200, 3763},
                                          {96000, 4096},   {176400, 7526}, {192000, 8192},
                                          {352800, 15052}, {384000, 16384}};
  for (auto& p : pcm) EXPECT_EQ(coreAudio_pcmFramesPerBuffer(p.first), p.second) << p.first;

  // Expected frames per rate for the I/O procedure, for DoP on the queue and for native DSD on the
  // queue. A 0 means there is no size for that combination: native starts at 11289600, and
  // 45158400 has none at all.
  struct Dsd {
    unsigned rate;
    int hal, dop, native;
  } dsd[] = {
      {2822400, 2112, 2688, 0},     {5644800, 4032, 5184, 0}, {11289600, 2304, 2880, 4416},
      {22579200, 4416, 5760, 8640}, {45158400, 0, 0, 0},
  };
  for (const Dsd& d : dsd) {
    // The second argument selects the I/O procedure, the third native DSD. The first two checks
    // differ in the native flag alone and expect the same size, as that flag does not matter on
    // this path.
    EXPECT_EQ(coreAudio_dsdFramesPerBuffer(d.rate, true, false), d.hal) << d.rate;
    EXPECT_EQ(coreAudio_dsdFramesPerBuffer(d.rate, true, true), d.hal) << d.rate;
    EXPECT_EQ(coreAudio_dsdFramesPerBuffer(d.rate, false, false), d.dop) << d.rate;
    EXPECT_EQ(coreAudio_dsdFramesPerBuffer(d.rate, false, true), d.native) << d.rate;
    // Each size is a whole multiple of 192 frames: 2112 is 11 * 192 and 4416 is 23 * 192.
    EXPECT_EQ(d.hal % 192, 0);
  }
  // Bytes per channel and frame: 4 on the I/O procedure path, 3 for DoP on the queue, 2 for native
  // on the queue.
  EXPECT_EQ(coreAudio_dsdSampleBytes(true, true), 4);
  EXPECT_EQ(coreAudio_dsdSampleBytes(false, false), 3);
  EXPECT_EQ(coreAudio_dsdSampleBytes(false, true), 2);
  // DSD rates start at 2822400 and are divided by 16, since a device frame carries 16 one-bit
  // samples per channel. One below that limit the rate passes through unchanged.
  EXPECT_EQ(coreAudio_nominalRate(2822399), 2822399u);
  EXPECT_EQ(coreAudio_nominalRate(2822400), 176400u);
  EXPECT_EQ(coreAudio_nominalRate(22579200), 1411200u);
}

// The count is channels * frames * bits / 8, clamped to the device's range if there is one, then
// cut to a multiple of 32. For 2 * 1881 * 4 = 15048 the result is 15040. As the cut comes last, it
// can land below the minimum: 80 is raised to 1000 and ends as 992.
TEST(CoreAudioTables, HalByteCountIsClampedThenRoundedDownTo32) {
  struct Case {
    int channels, frames, bits;
    bool haveRange;
    tHalRange range;
    uint32_t expect;
  } cases[] = {
      {2, 1881, 32, false, {}, 15040},  // 15048 rounded down
      {2, 2048, 32, false, {}, 16384},
      {2, 1881, 32, true, {0, 8192}, 8192},  // clamped to the maximum
      {2, 16384, 32, true, {256, 32768 * 8}, 131072},
      {2, 10, 32, true, {1000, 4000}, 992},       // raised to the minimum, then rounded below it
      {8, 2112, 32, true, {64, 1 << 20}, 67584},  // DSD on an 8-channel device
      {2, 2304, 32, false, {}, 18432},
      {0, 2048, 32, false, {}, 0},
  };
  // A null range stands for a device that reports none and skips the clamp; the default range of
  // those cases is not used.
  for (const Case& c : cases)
    EXPECT_EQ(
        coreAudio_halByteCount(c.channels, c.frames, c.bits, c.haveRange ? &c.range : nullptr),
        c.expect)
        << c.channels << "x" << c.frames;
}

TEST(CoreAudioTables, FormatCodesOfBothPaths) {
  // Input is the byte count of the device buffer, from which the sample count follows: 15040 / (2
  // channels * 4 bytes) = 1880 frames. PCM passes frames on as they are, DSD passes 16 times as
  // many, so 2112 frames become 33792 samples.
  struct Io {
    unsigned rate;
    bool native, integer;
    uint32_t bytes;
    int channels;
    int format, samples;
  } io[] = {
      {44100, false, false, 15040, 2, 0x8012, 1880},
      {44100, false, true, 15040, 2, 18, 1880},
      {192000, true, true, 8192 * 8, 2, 18, 8192},  // native flag means nothing for PCM
      {2822400, false, false, 2112 * 8, 2, 0x8021, 2112 * 16},
      {2822400, true, false, 2112 * 8, 2, 0x8021, 2112 * 16},  // native needs 11.2 MHz
      {5644800, false, false, 4032 * 32, 8, 0x8021, 4032 * 16},
      {11289600, false, false, 2304 * 8, 2, 0x8021, 2304 * 16},
      {11289600, true, false, 2304 * 8, 2, 0x18021, 2304 * 16},  // mute already done
  };
  for (const Io& c : io) {
    // The call uses up the start-up mute through this pointer. Zero means the mute is over, so
    // native DSD at 11289600 gives 0x18021 here and not the muted 0x38021.
    int mute = 0;
    tCoreAudioRenderCall r =
        coreAudio_ioProcCall(c.rate, c.native, c.integer, c.bytes, c.channels, &mute);
    EXPECT_EQ(r.format, c.format) << c.rate;
    EXPECT_EQ(r.samples, c.samples) << c.rate;
  }
  // The queue starts from frames instead of bytes and has no mute counter. Bytes per frame are for
  // two channels: 2 * 4 for PCM, 2 * 3 for DoP, 2 * 2 for native. The codes lack the 0x8000 bit
  // that the I/O procedure sets for float PCM and DSD.
  struct Q {
    unsigned rate;
    bool native;
    int frames;
    int format, samples, bpf;
  } q[] = {
      {44100, false, 1881, 18, 1881, 8},
      {384000, true, 16384, 18, 16384, 8},
      {2822400, false, 2688, 33, 2688 * 16, 6},
      {11289600, false, 2880, 33, 2880 * 16, 6},
      {11289600, true, 4416, 0x10021, 4416 * 16, 4},
      {22579200, true, 8640, 0x10021, 8640 * 16, 4},
  };
  for (const Q& c : q) {
    tCoreAudioRenderCall r = coreAudio_queueCall(c.rate, c.native, c.frames);
    EXPECT_EQ(r.format, c.format) << c.rate;
    EXPECT_EQ(r.samples, c.samples) << c.rate;
    EXPECT_EQ(r.bytesPerFrame, c.bpf) << c.rate;
  }
}

// 564480 samples are 50 ms at 11289600. Fifteen buffers of 36864 use 552960 and leave 11520, so
// the sixteenth still starts muted. It asks for more than is left, and the counter must stop at 0
// instead of going negative.
TEST(CoreAudioTables, StartUpMuteSwitchesToNativeDsdAfter564480Samples) {
  int mute = 564480;
  std::vector<int> formats;
  for (int i = 0; i < 20; ++i)
    formats.push_back(coreAudio_ioProcCall(11289600, true, false, 2304 * 8, 2, &mute).format);
  // 36864 samples a buffer: 15 whole buffers and part of the 16th are mute.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(formats[i], i < 16 ? 0x38021 : 0x18021) << "buffer " << i;
  EXPECT_EQ(mute, 0);
}

// ---- the device layer on virtual devices -----------------------------------------------
class DeviceLayer : public ::testing::Test {
 protected:
  // Hook, drain time and name lists are static in the device class and would carry over from one
  // test to the next, so they are set afresh here. The short drain keeps the queue tests quick.
  void SetUp() override {
    RenderRecorder::reset(RenderRecorder::kCounter);
    CCoreAudioIOThread::setRenderHook(&RenderRecorder::render);
    CCoreAudioIOThread::setQueueDrainSeconds(0.05);
    CCoreAudioIOThread::setNameLists(coreAudio_defaultNameLists());
    dev.reset(new CCoreAudioIOThread);
  }
  // Also runs after a failed ASSERT, when the device may still be playing. The procedure is
  // stopped before the hook is taken away. Tests that already called Term go through it a second
  // time here.
  void TearDown() override {
    dev->AudioStopReq();
    CCoreAudioIOThread::Term(0);
    CCoreAudioIOThread::setRenderHook(nullptr);
  }
  // Sets the virtual devices and returns the listed id of `name`.
  unsigned use(const std::string& spec, const std::string& name) {
    // The configuration must be in place before the list is read. Looking the id up in the list,
    // and not in the backend, also checks that the device is listed. A missing name is a non-fatal
    // failure, so the test goes on with id 0.
    virt_setConfig(spec);
    dev->getDevNames();
    for (int i = 0; i < dev->mDevCount; ++i)
      if (dev->mDevNames[i] == QString::fromStdString(name)) return dev->mDevIds[i];
    ADD_FAILURE() << name << " not listed";
    return 0;
  }
  std::unique_ptr<CCoreAudioIOThread> dev;
};

// 34 devices are offered. The hidden one comes first and must not use up a slot: the 30 entries
// are Dev 0 to Dev 29, and the last three are dropped.
TEST_F(DeviceLayer, DeviceListLeavesOutHiddenNamesAndHoldsAtMost30) {
  tCoreAudioNameLists lists;
  lists.hidden << "Secret";
  CCoreAudioIOThread::setNameLists(lists);
  std::string spec = "Secret,ch=2,clock=manual";
  for (int i = 0; i < 33; ++i) spec += ";Dev " + std::to_string(i) + ",clock=manual";
  virt_setConfig(spec);
  dev->getDevNames();
  EXPECT_EQ(dev->mDevCount, 30);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(dev->mDevNames[i], QString("Dev %1").arg(i));
  EXPECT_NE(dev->mDevIds[0], 0u);

  // A device whose name cannot be read is left out.
  virt_setConfig("A,clock=manual;B,clock=manual;C,clock=manual");
  // The list closes the gap: C moves up to index 1 behind A, instead of an empty entry staying
  // where B was.
  virt_failProperty(virt_find("B"), kHalPropName, kHalErrInjected);
  dev->getDevNames();
  ASSERT_GE(dev->mDevCount, 2);
  EXPECT_EQ(dev->mDevNames[0], "A");
  EXPECT_EQ(dev->mDevNames[1], "C");
}

TEST_F(DeviceLayer, RateListTakesEachRangesMinimumAndHoldsAtMost20) {
  std::string rates;
  // Builds 8000 to 32000 in steps of 1000, 25 rates in all. The twentieth and last one kept is
  // 8000 + 19 * 1000 = 27000.
  for (int i = 0; i < 25; ++i) rates += (i ? "/" : "") + std::to_string(8000 + 1000 * i);
  unsigned id = use("R,clock=manual,rates=" + rates, "R");
  dev->getDevSystemInfo(int(id));
  EXPECT_EQ(dev->mRateCount, 20);
  EXPECT_EQ(dev->mRates[19], 27000);
  // A range counts with its lower end alone, so 88200-192000 adds just 88200. The list keeps the
  // device's order and is not sorted, which is why 44100 comes second.
  id = use("R2,clock=manual,rates=88200-192000/44100", "R2");
  dev->getDevSystemInfo(int(id));
  ASSERT_EQ(dev->mRateCount, 2);
  EXPECT_EQ(dev->mRates[0], 88200);
  EXPECT_EQ(dev->mRates[1], 44100);
}

TEST_F(DeviceLayer, SelectDeviceSetsThePathFlags) {
  tCoreAudioNameLists lists;
  lists.hog << "Maker Box";
  lists.integer << "Maker Box";
  CCoreAudioIOThread::setNameLists(lists);
  virt_setConfig(
      "Built-in Output,ch=2,hog=0,clock=manual;Quad,ch=4,clock=manual;"
      "Stereo,ch=2,clock=manual;NoHog,ch=2,hog=0,clock=manual;Maker Box,ch=8,clock=manual;"
      "Other,clock=manual");
  dev->getDevNames();
  auto idOf = [&](const char* n) { return int(virt_find(n)); };
  // The status reports the hog request, not whether the device is usable: NoHog returns the
  // refusal but keeps the I/O procedure enabled. The built-in output refuses hog mode as well and
  // still returns 0, as it is not asked for there. The devices that are asked for hog mode do not
  // become the system default, the other two do.
  struct Case {
    const char* name;
    int status;
    bool builtIn, hal, hogOK, integer;
    bool becomesDefault;
  } cases[] = {
      {"Built-in Output", 0, true, true, false, false, true},
      {"Quad", 0, false, false, false, false, true},
      {"Stereo", 0, false, true, true, false, false},
      {"NoHog", kHalErrHogRefused, false, true, false, false, false},
      {"Maker Box", 0, false, true, true, true, false},
  };
  for (const Case& c : cases) {
    // Puts the default back on a device outside the table, so that the check below sees the effect
    // of this selection and not of the one before.
    hal_setDefaultOutput(virt_find("Other"));
    EXPECT_EQ(dev->selectDevice(idOf(c.name)), c.status) << c.name;
    EXPECT_EQ(CCoreAudioIOThread::mCurDevBuiltInOutput.load(), c.builtIn) << c.name;
    EXPECT_EQ(CCoreAudioIOThread::mAUHALEnable.load(), c.hal) << c.name;
    EXPECT_EQ(CCoreAudioIOThread::mHogModeOK.load(), c.hogOK) << c.name;
    EXPECT_EQ(CCoreAudioIOThread::mAUHAL_Integer.load(), c.integer) << c.name;
    tHalDeviceId def = 0;
    hal_getDefaultOutput(&def);
    EXPECT_EQ(def == tHalDeviceId(idOf(c.name)), c.becomesDefault) << c.name;
  }
  // Two more devices were selected after Stereo, and this process still owns its hog mode:
  // selecting another device does not give it back.
  int owner = -1;
  hal_getHogMode(tHalDeviceId(idOf("Stereo")), &owner);
  EXPECT_EQ(owner, int(getpid()));
}

TEST_F(DeviceLayer, SetSamplingFreqWritesRatesAndFormats) {
  unsigned id = use(
      "Rate,ch=2,rates=44100/88200/176400/352800/705600,bits=16/24/32,dsd=1,clock=manual", "Rate");
  dev->selectDevice(int(id));
  // The rate asked for stays in mCurFs, while the device runs at the nominal rate: 2822400 / 16 =
  // 176400 and 11289600 / 16 = 705600. Native DSD needs both the flag and a rate of at least
  // 11289600; otherwise the stream stays linear PCM.
  struct Case {
    unsigned rate;
    bool native;
    double nominal;
    uint32_t bits;
    tHalFormatId fid;
  } cases[] = {
      {88200, false, 88200, 24, kHalLinearPCM},  // the 32-bit-in-6-bytes write is refused
      {2822400, false, 176400, 24, kHalLinearPCM},
      {11289600, true, 705600, 16, kHalNativeDSD},
      {5644800, true, 352800, 24, kHalLinearPCM},  // native only from 11.2 MHz
  };
  for (const Case& c : cases) {
    // Must be set before the rate, because the rate call picks the physical format from it. It is
    // static and SetUp does not reset it, so a test whose result depends on it has to set it
    // itself.
    CCoreAudioIOThread::mQuorQD_DsdNative = c.native;
    dev->setSamplingFreq(int(id), c.rate);
    EXPECT_EQ(CCoreAudioIOThread::mCurFs.load(), c.rate);
    EXPECT_EQ(CCoreAudioIOThread::mAUSampleRate.load(), unsigned(c.nominal));
    double nominal = 0;
    hal_getNominalRate(id, &nominal);
    EXPECT_EQ(nominal, c.nominal) << c.rate;
    tHalStreamFormat f;
    hal_getPhysicalFormat(id, &f);
    EXPECT_EQ(f.bitsPerChannel, c.bits) << c.rate;
    EXPECT_EQ(f.formatId, c.fid) << c.rate;
  }
}

TEST_F(DeviceLayer, HalPathPlaysThePcmRenderBitExactly) {
  // Runs once with float and once with integer samples; the data that reaches the device must be
  // the same words in both.
  for (bool integer : {false, true}) {
    RenderRecorder::reset(RenderRecorder::kCounter);
    // Integer PCM is chosen by name: the device must be in the integer list.
    tCoreAudioNameLists lists;
    // The comma joins both insertions into one statement, so the if covers the two of them.
    // Integer output needs the hog list too, as in the path table.
    if (integer) lists.hog << "Hal", lists.integer << "Hal";
    CCoreAudioIOThread::setNameLists(lists);
    unsigned id = use(std::string("Hal,ch=2,rates=44100/48000,clock=manual,capture=2000000,io=") +
                          (integer ? "int" : "float"),
                      "Hal");
    dev->selectDevice(int(id));
    dev->setSamplingFreq(int(id), 44100);
    // Returns at once on this path; the manual clock then makes one procedure call per pumped
    // period.
    CCoreAudioIOThread::setup(int(id));
    ASSERT_TRUE(CCoreAudioIOThread::mAllowAccessBuffer.load());
    uint32_t frames = 0;
    hal_getBufferFrameSize(id, &frames);
    EXPECT_EQ(frames, 1880u);  // 15048 bytes rounded down to 15040
    EXPECT_EQ(virt_pump(id, 5), 5);
    dev->AudioStopReq();
    CCoreAudioIOThread::Term(0);
    EXPECT_EQ(virt_pump(id, 1), 0) << "the procedure still runs after Term";
    // Read after Term, when no render can add to the record any more.
    std::vector<tb::RenderCall> calls = RenderRecorder::calls();
    ASSERT_EQ(calls.size(), 5u);
    for (const tb::RenderCall& c : calls) {
      EXPECT_EQ(c.format, integer ? 18 : 0x8012);
      EXPECT_EQ(c.samples, 1880);
      EXPECT_EQ(c.channels, 2);
      EXPECT_EQ(c.rate, 44100u);
    }
    captureSink* cap = virt_capture(id);
    std::vector<int32_t> s;
    ASSERT_EQ(capture_decodePcm(cap->bytes(), cap->segments().at(0).format, &s), 0);
    ASSERT_EQ(s.size(), 5u * 1880 * 2);
    // The counter runs on across all 5 * 1880 frames, so a lost, repeated or swapped sample shows
    // at its frame, also at a buffer border. The cast compares bit patterns, not signed values.
    for (size_t f = 0; f < s.size() / 2; ++f)
      for (int k = 0; k < 2; ++k)
        ASSERT_EQ(uint32_t(s[f * 2 + k]), tb::counterWord(f, k)) << "frame " << f;
    EXPECT_EQ(cap->tags().front(), uint32_t(integer ? 18 : 0x8012));
  }
}

// With three stereo streams the device hands over three buffers per period. The render fills one
// and the others get the same bytes; a length summed over the buffers would ask for 3 * 2048
// samples.
TEST_F(DeviceLayer, SeveralOutputBuffersGetOneRenderOfTheRightLength) {
  unsigned id = use("Multi,ch=2,streams=3,rates=48000,clock=manual,capture=1000000", "Multi");
  dev->selectDevice(int(id));
  dev->setSamplingFreq(int(id), 48000);
  CCoreAudioIOThread::setup(int(id));
  virt_pump(id, 4);
  dev->AudioStopReq();
  CCoreAudioIOThread::Term(0);
  std::vector<tb::RenderCall> calls = RenderRecorder::calls();
  ASSERT_EQ(calls.size(), 4u);  // one render per period, not one per buffer
  for (const tb::RenderCall& c : calls) EXPECT_EQ(c.samples, 2048);
  captureSink* cap = virt_capture(id);
  std::vector<uint8_t> s0 = cap->bytes(0);
  EXPECT_EQ(s0.size(), 4u * 2048 * 2 * 4);
  EXPECT_EQ(cap->bytes(1), s0);
  EXPECT_EQ(cap->bytes(2), s0);
  std::vector<int32_t> s;
  capture_decodePcm(s0, cap->segments().at(0).format, &s);
  // Frame 4095 is the last of the second period, so its counter value shows that the render
  // position went on after the first 2048 frames.
  EXPECT_EQ(uint32_t(s[2 * 4095]), tb::counterWord(4095, 0));  // continuous over the periods
}

TEST_F(DeviceLayer, NativeDsdStartsWithTheMuteThenSwitches) {
  unsigned id =
      use("Native,ch=2,rates=44100/705600,bits=16/32,dsd=1,clock=manual,capture=4000000", "Native");
  dev->selectDevice(int(id));
  // Flag first, then the rate, then setup, which loads the mute counter. The rate call already
  // depends on the flag.
  CCoreAudioIOThread::mQuorQD_DsdNative = true;
  dev->setSamplingFreq(int(id), 11289600);
  CCoreAudioIOThread::setup(int(id));
  EXPECT_EQ(CCoreAudioIOThread::mDsd0MuteCount.load(), 564480);
  // Two periods more than the 16 muted ones, so the switch is seen on both sides.
  virt_pump(id, 18);
  dev->AudioStopReq();
  CCoreAudioIOThread::Term(0);
  std::vector<uint32_t> tags = virt_capture(id)->tags();
  ASSERT_EQ(tags.size(), 18u);
  for (size_t i = 0; i < tags.size(); ++i)
    EXPECT_EQ(tags[i], i < 16 ? 0x38021u : 0x18021u) << "buffer " << i;
  tHalStreamFormat f;
  hal_getPhysicalFormat(id, &f);
  EXPECT_EQ(f.formatId, kHalNativeDSD);
  // Read after playing. The rate test above sees 16 bits for native DSD, but there setup has not
  // run.
  EXPECT_EQ(f.bitsPerChannel, 32u);
  EXPECT_EQ(RenderRecorder::calls().at(0).samples, 2304 * 16);
}

TEST_F(DeviceLayer, DopOnTheHalPathKeepsItsMarkersBitExactly) {
  // The render now supplies DoP words with markers; the decoder checks the marker of each frame,
  // so a sample changed on its way to the 24-bit device would be found.
  RenderRecorder::reset(RenderRecorder::kDopWords);
  unsigned id = use("DoP,ch=2,rates=44100/176400,bits=24,clock=manual,capture=2000000", "DoP");
  dev->selectDevice(int(id));
  dev->setSamplingFreq(int(id), 2822400);
  CCoreAudioIOThread::setup(int(id));
  virt_pump(id, 3);
  dev->AudioStopReq();
  CCoreAudioIOThread::Term(0);
  captureSink* cap = virt_capture(id);
  std::vector<uint8_t> lanes[2];
  size_t bad = 0;
  ASSERT_EQ(capture_decodeDoP(cap->bytes(), cap->segments().at(0).format, lanes, &bad), 0)
      << "marker broken at frame " << bad;
  // Each frame carries two DSD bytes per channel: 3 periods * 2112 frames * 2 = 12672 bytes per
  // lane.
  EXPECT_EQ(lanes[0].size(), 3u * 2112 * 2);
  EXPECT_EQ(RenderRecorder::calls().at(0).format, 0x8021);
}

// A refused hog mode does not prevent playing. Term is called here without a stop request before
// it, so it has to end the callbacks by itself, whatever mHogModeOK says.
TEST_F(DeviceLayer, TermStopsTheProcedureAlsoWhenHogModeWasRefused) {
  unsigned id = use("Refuse,ch=2,hog=0,rates=48000,frames=256,clock=paced", "Refuse");
  EXPECT_EQ(dev->selectDevice(int(id)), kHalErrHogRefused);
  EXPECT_FALSE(CCoreAudioIOThread::mHogModeOK.load());
  dev->setSamplingFreq(int(id), 48000);
  CCoreAudioIOThread::setup(int(id));
  ASSERT_TRUE(tb::waitFor([] { return RenderRecorder::count() > 1; }, 2000));
  CCoreAudioIOThread::Term(0);
  size_t n = RenderRecorder::count();
  // Long enough to notice a procedure that still runs: even a buffer of 2048 frames lasts just
  // 42.7 ms at 48 kHz.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(RenderRecorder::count(), n) << "render called after Term";
}

// Is 1 while the device thread is inside the render. The 30 ms sleep leaves the test thread time
// to ask for the stop in the middle of it.
std::atomic<int> sSlowInside{0};
void slowRender(unsigned, int, int, unsigned char*, int) {
  sSlowInside = 1;
  std::this_thread::sleep_for(30ms);
  sSlowInside = 0;
}

TEST_F(DeviceLayer, AudioStopReqWaitsForARunningRender) {
  CCoreAudioIOThread::setRenderHook(&slowRender);
  unsigned id = use("Slow,ch=2,rates=48000,frames=64,clock=paced", "Slow");
  dev->selectDevice(int(id));
  dev->setSamplingFreq(int(id), 48000);
  CCoreAudioIOThread::setup(int(id));
  for (int i = 0; i < 3; ++i) {
    // Opens the gate again that the stop request of the round before closed. The procedure itself
    // keeps running through all three rounds, as Term comes after the loop.
    CCoreAudioIOThread::mAllowAccessBuffer = true;
    // Makes sure the stop request meets a render in progress; without this wait it could fall
    // between two renders and prove nothing.
    ASSERT_TRUE(tb::waitFor([] { return sSlowInside.load() == 1; }, 2000));
    dev->AudioStopReq();
    EXPECT_EQ(sSlowInside.load(), 0) << "stop returned while the render ran";
  }
  CCoreAudioIOThread::Term(0);
}

TEST_F(DeviceLayer, QueuePathRendersTwoChannelsUntilAudioStopReq) {
  unsigned id = use("Quad,ch=4,rates=44100/48000,bits=32,clock=manual,capture=2000000", "Quad");
  dev->selectDevice(int(id));
  EXPECT_FALSE(CCoreAudioIOThread::mAUHALEnable.load());
  dev->setSamplingFreq(int(id), 44100);
  std::atomic<bool> returned{false};
  // On the queue path setup stays inside until the stop request, so it needs a thread of its own
  // while the test drives the clock.
  std::thread control([&] {
    CCoreAudioIOThread::setup(int(id));
    returned = true;
  });
  ASSERT_TRUE(tb::waitFor([] { return CCoreAudioIOThread::_in.running.load(); }, 2000));
  // The queue plays two channels even on a four-channel device; the other two are checked for
  // silence below.
  EXPECT_EQ(CCoreAudioIOThread::mPlayChannels.load(), 2);
  uint32_t frames = 0;
  hal_getBufferFrameSize(id, &frames);
  // Three primed buffers of 1881 frames, then the callbacks keep it fed.
  for (int i = 0; i < 40; ++i) {
    virt_pump(id, 1);
    // The refill runs on another thread and the manual clock does not wait for it, so each period
    // leaves it a moment to queue the next buffer.
    std::this_thread::sleep_for(2ms);
  }
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(returned.load());  // the control thread stays while the device plays
  dev->AudioStopReq();
  ASSERT_TRUE(tb::waitFor([&] { return returned.load(); }, 3000));
  control.join();
  CCoreAudioIOThread::Term(0);
  std::vector<tb::RenderCall> calls = RenderRecorder::calls();
  // Three renders fill the primed buffers, so a fourth shows that played buffers come back for
  // refilling.
  ASSERT_GE(calls.size(), 4u);
  for (const tb::RenderCall& c : calls) {
    EXPECT_EQ(c.format, 18);
    // The queue uses the table size as it is: 1881 frames, not the 1880 that the 32-byte rounding
    // leaves on the I/O procedure path.
    EXPECT_EQ(c.samples, 1881);
    EXPECT_EQ(c.channels, 2);
  }
  captureSink* cap = virt_capture(id);
  std::vector<int32_t> s;
  capture_decodePcm(cap->bytes(), cap->segments().at(0).format, &s);
  size_t played = s.size() / 4;
  ASSERT_GE(played, size_t(3 * 1881));
  size_t checked = 0;
  for (size_t f = 0; f < played; ++f) {
    EXPECT_EQ(s[f * 4 + 2], 0);
    EXPECT_EQ(s[f * 4 + 3], 0);
    // A silent frame counts as the end only after the three primed buffers, 3 * 1881 = 5643
    // frames. An earlier gap is compared with the counter and fails.
    if (s[f * 4] == 0 && s[f * 4 + 1] == 0 && checked >= 3 * 1881) break;  // ran dry at the end
    ASSERT_EQ(uint32_t(s[f * 4]), tb::counterWord(f, 0)) << "frame " << f;
    ASSERT_EQ(uint32_t(s[f * 4 + 1]), tb::counterWord(f, 1)) << "frame " << f;
    ++checked;
  }
  EXPECT_GE(checked, size_t(3 * 1881));
}

TEST_F(DeviceLayer, QueuePathDsdBuffersHaveTheTableSizes) {
  RenderRecorder::reset(RenderRecorder::kSilent);
  unsigned id = use("QuadDsd,ch=4,rates=44100/176400/705600,bits=24/32,clock=manual", "QuadDsd");
  struct Case {
    unsigned rate;
    bool native;
    int format, samples;
  } cases[] = {{2822400, false, 33, 2688 * 16}, {11289600, true, 0x10021, 4416 * 16}};
  // Setup primes the buffers and then plays until stopped. As the manual clock is not pumped, no
  // buffer is played or refilled, and the renders are exactly the three primings.
  for (const Case& c : cases) {
    RenderRecorder::reset(RenderRecorder::kSilent);
    dev->selectDevice(int(id));
    CCoreAudioIOThread::mQuorQD_DsdNative = c.native;
    dev->setSamplingFreq(int(id), c.rate);
    std::thread control([&] { CCoreAudioIOThread::setup(int(id)); });
    ASSERT_TRUE(tb::waitFor([] { return CCoreAudioIOThread::_in.running.load(); }, 2000));
    dev->AudioStopReq();
    // The thread holds references to the loop's variables and must be joined before the next round
    // selects and configures the device again.
    control.join();
    CCoreAudioIOThread::Term(0);
    std::vector<tb::RenderCall> calls = RenderRecorder::calls();
    ASSERT_EQ(calls.size(), 3u);  // the three primed buffers
    EXPECT_EQ(calls[0].format, c.format);
    EXPECT_EQ(calls[0].samples, c.samples);
    // Two channels of 3 bytes for DoP and of 2 bytes for native, both in big-endian order.
    EXPECT_EQ(CCoreAudioIOThread::_in.format.bytesPerFrame, c.native ? 4u : 6u);
    EXPECT_TRUE(CCoreAudioIOThread::_in.format.flags & kHalFmtBigEndian);
  }
}

}  // namespace
