// The ALSA back end without a sound card: a temporary HOME whose .asoundrc
// makes the default PCM a file plug-in over the null device. What reaches the
// file must equal, byte for byte, what a virtual device captured for the same
// signal.
#include "audio/coreAudioWrap.h"
#include "platform/alsaBackend.h"
#include "platform/audioHal.h"
#include "platform/captureSink.h"
#include "platform/virtualBackend.h"
#include "tests/support/platformTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string gHome;
std::string gRawPath;

// Must run before the first call into the hardware layer (ALSA reads the
// user's configuration once).
void makeAlsaHome() {
  static bool done = false;
  if (done) return;
  done = true;
  char tmpl[] = "/tmp/sculpt-alsa-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  gHome = tmpl;
  gRawPath = gHome + "/out.raw";
  std::ofstream(gHome + "/.asoundrc") << "pcm.!default {\n"
                                         "  type file\n"
                                         "  slave.pcm \"null\"\n"
                                         "  file \""
                                      << gRawPath
                                      << "\"\n"
                                         "  format \"raw\"\n"
                                         "}\n";
  setenv("HOME", gHome.c_str(), 1);
  unsetenv("ALSA_CONFIG_PATH");
  setenv("SCULPT_ALSA", "1", 1);
  hal_rescan();
}

std::vector<uint8_t> readFile(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), {});
}

tHalDeviceId alsaDefault() {
  tHalDeviceId ids[64];
  uint32_t n = 64;
  hal_getDevices(ids, &n);
  for (uint32_t i = 0; i < n; ++i) {
    std::string uid;
    if (hal_getUID(ids[i], &uid) == kHalOk && uid == "alsa:default") return ids[i];
  }
  return 0;
}

// A counter signal written as floats, frame by frame; after `target` frames
// it slows down so the file over the null device does not grow fast.
struct Signal {
  uint64_t frame = 0;             // the I/O thread's own
  std::atomic<uint64_t> made{0};  // frames made, for the waiting test
  uint64_t target = 0;
  bool dop = false;
};

tHalStatus signalProc(tHalDeviceId, const tHalTimeStamp*, tHalBufferList* out, void* user) {
  Signal* s = static_cast<Signal*>(user);
  tHalBuffer& b = out->buffers[0];
  uint32_t* w = static_cast<uint32_t*>(b.data);
  uint32_t frames = b.bytes / (b.channels * 4);
  for (uint32_t f = 0; f < frames; ++f, ++s->frame)
    for (uint32_t c = 0; c < 2 && c < b.channels; ++c) {
      uint32_t word = tb::counterWord(s->frame, int(c));
      if (s->dop) word = ((s->frame & 1) ? 0xFA000000u : 0x05000000u) | ((word >> 8) & 0xFFFF00u);
      w[size_t(f) * b.channels + c] = tb::floatBitsOfWord(word);
    }
  s->made.store(s->frame);
  if (s->frame >= s->target) std::this_thread::sleep_for(1ms);
  return 0;
}

void setBits(tHalDeviceId d, uint32_t bits, double rate) {
  tHalStreamFormat f;
  ASSERT_EQ(hal_getPhysicalFormat(d, &f), kHalOk);
  f.rate = rate;
  f.bitsPerChannel = bits;
  f.bytesPerFrame = f.bytesPerPacket = f.channels * bits / 8;
  ASSERT_EQ(hal_setPhysicalFormat(d, f), kHalOk) << bits;
}

class Alsa : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { makeAlsaHome(); }
  // The temporary HOME goes with the suite (ALSA has read its
  // configuration; the file plug-in's output is closed by then).
  static void TearDownTestSuite() {
    if (!gHome.empty()) {
      std::error_code ec;
      fs::remove_all(gHome, ec);
    }
  }
};

size_t leadingZeroBytes(const std::vector<uint8_t>& v) {
  size_t n = 0;
  while (n < v.size() && v[n] == 0) ++n;
  return n;
}

TEST_F(Alsa, DefaultDeviceIsListedAsTheSharedStereoOutput) {
  tHalDeviceId d = alsaDefault();
  ASSERT_NE(d, 0u) << "the file PCM of .asoundrc was not listed";
  std::string name;
  hal_getName(d, &name);
  EXPECT_EQ(name, kAlsaDefaultDeviceName);
  tHalStreamFormat f;
  hal_getPhysicalFormat(d, &f);
  EXPECT_EQ(f.channels, 2u);
  EXPECT_EQ(hal_setHogMode(d, 1), kHalErrHogRefused);  // shared, never exclusive
  tHalRateRange r[32];
  uint32_t n = 32;
  ASSERT_EQ(hal_getAvailableRates(d, r, &n), kHalOk);
  bool has44 = false, has384 = false;
  for (uint32_t i = 0; i < n; ++i) {
    has44 = has44 || r[i].min == 44100;
    has384 = has384 || r[i].min == 384000;
  }
  EXPECT_TRUE(has44);
  EXPECT_TRUE(has384);
}

TEST_F(Alsa, FileReceivesExactlyWhatTheVirtualDeviceCaptured) {
  tHalDeviceId a = alsaDefault();
  ASSERT_NE(a, 0u);
  struct Case {
    uint32_t bits;
    bool dop;
  } cases[] = {{32, false}, {24, false}, {16, false}, {24, true}, {32, true}};
  for (const Case& c : cases) {
    const uint64_t frames = 512 * 40;
    virt_setConfig("Ref,ch=2,rates=48000/176400,frames=512,clock=manual,capture=4000000");
    tHalDeviceId v = virt_find("Ref");
    double rate = c.dop ? 176400 : 48000;
    setBits(v, c.bits, rate);
    setBits(a, c.bits, rate);
    ASSERT_EQ(hal_setBufferFrameSize(a, 512), kHalOk);

    Signal vs;
    vs.target = ~0ull;
    vs.dop = c.dop;
    tHalIOProcId vid = 0;
    ASSERT_EQ(hal_createIOProc(v, signalProc, &vs, &vid), kHalOk);
    ASSERT_EQ(hal_startIOProc(v, vid), kHalOk);
    virt_pump(v, int(frames / 512));
    hal_destroyIOProc(v, vid);
    std::vector<uint8_t> expect = virt_capture(v)->bytes();
    ASSERT_EQ(expect.size(), frames * 2 * c.bits / 8);

    fs::remove(gRawPath);
    Signal as;
    as.target = frames + 4096;
    as.dop = c.dop;
    tHalIOProcId aid = 0;
    ASSERT_EQ(hal_createIOProc(a, signalProc, &as, &aid), kHalOk);
    ASSERT_EQ(hal_startIOProc(a, aid), kHalOk);
    ASSERT_TRUE(tb::waitFor([&] { return as.made.load() >= as.target; }, 10000));
    ASSERT_EQ(hal_stopIOProc(a, aid), kHalOk);  // closes the PCM: the file is complete
    ASSERT_EQ(hal_destroyIOProc(a, aid), kHalOk);

    std::vector<uint8_t> got = readFile(gRawPath);
    ASSERT_GE(got.size(), expect.size()) << c.bits << " bits";
    got.resize(expect.size());
    EXPECT_TRUE(got == expect) << c.bits << " bits" << (c.dop ? " DoP" : "");
    if (c.dop) {
      tHalStreamFormat f;
      hal_getPhysicalFormat(a, &f);
      std::vector<uint8_t> lanes[2];
      size_t bad = 0;
      EXPECT_EQ(capture_decodeDoP(got, f, lanes, &bad), 0) << "marker broken at frame " << bad;
    }
  }
}

// The same through the device layer: select, set the rate, start, render.
std::atomic<int> sCalls{0};
void slowingRender(unsigned rate, int format, int samples, unsigned char* out, int channels) {
  tb::RenderRecorder::render(rate, format, samples, out, channels);
  if (sCalls.fetch_add(1) > 24) std::this_thread::sleep_for(1ms);
}

TEST_F(Alsa, DeviceLayerPlaysTheSameBytesOnAlsaAsOnAVirtualDevice) {
  CCoreAudioIOThread::setNameLists(tCoreAudioNameLists());
  CCoreAudioIOThread::setRenderHook(&slowingRender);
  std::vector<uint8_t> expect;
  {
    virt_setConfig("Ref2,ch=2,rates=48000,clock=manual,capture=4000000");
    tb::RenderRecorder::reset(tb::RenderRecorder::kCounter);
    CCoreAudioIOThread dev;
    dev.getDevNames();
    unsigned id = virt_find("Ref2");
    dev.selectDevice(int(id));
    dev.setSamplingFreq(int(id), 48000);
    CCoreAudioIOThread::setup(int(id));
    virt_pump(id, 20);
    dev.AudioStopReq();
    CCoreAudioIOThread::Term(0);
    expect = virt_capture(id)->bytes();
  }
  fs::remove(gRawPath);
  tb::RenderRecorder::reset(tb::RenderRecorder::kCounter);
  sCalls = 0;
  CCoreAudioIOThread dev;
  dev.getDevNames();
  int id = -1;
  for (int i = 0; i < dev.mDevCount; ++i)
    if (dev.mDevNames[i] == kAlsaDefaultDeviceName) id = int(dev.mDevIds[i]);
  ASSERT_GT(id, 0);
  dev.selectDevice(id);
  EXPECT_TRUE(CCoreAudioIOThread::mAUHALEnable.load());
  EXPECT_FALSE(CCoreAudioIOThread::mHogModeOK.load());
  dev.setSamplingFreq(id, 48000);
  CCoreAudioIOThread::setup(id);
  ASSERT_TRUE(CCoreAudioIOThread::mAllowAccessBuffer.load());
  ASSERT_TRUE(tb::waitFor([] { return sCalls.load() > 30; }, 10000));
  dev.AudioStopReq();
  CCoreAudioIOThread::Term(0);
  CCoreAudioIOThread::setRenderHook(nullptr);
  std::vector<uint8_t> got = readFile(gRawPath);
  // The ALSA I/O thread runs from the moment the procedure starts; until
  // the device layer opens its buffers (right after the start returns)
  // its cycles are silent. However long a loaded machine keeps that gap,
  // the silence is whole frames ahead of the render's first frame, and
  // from there the file holds exactly what the virtual device captured.
  const size_t frameBytes = 2 * 4;
  const size_t zerosGot = leadingZeroBytes(got), zerosExpect = leadingZeroBytes(expect);
  ASSERT_GE(zerosGot, zerosExpect);
  const size_t lead = zerosGot - zerosExpect;
  EXPECT_EQ(lead % frameBytes, 0u) << lead << " bytes of silence ahead";
  ASSERT_GE(got.size(), lead + expect.size()) << lead << " bytes of silence ahead";
  EXPECT_TRUE(std::equal(expect.begin(), expect.end(), got.begin() + long(lead)))
      << lead << " bytes of silence ahead";
  EXPECT_EQ(tb::RenderRecorder::calls().at(0).format, 0x8012);
}

TEST(AlsaPack, NativeDsdWordsBecomeDsdSampleFormats) {
  // Two frames of two channels; each word holds DSD bytes b0 b1 in its top half.
  const uint8_t words[16] = {0, 0, 0xB1, 0xA1, 0, 0, 0xB2, 0xA2,
                             0, 0, 0xD1, 0xC1, 0, 0, 0xD2, 0xC2};
  uint8_t out[16] = {};
  ASSERT_EQ(alsa_packNativeDsd(words, 2, 2, 1, out), 8u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8),
            (std::vector<uint8_t>{0xA1, 0xB1, 0xA2, 0xB2, 0xC1, 0xD1, 0xC2, 0xD2}));
  ASSERT_EQ(alsa_packNativeDsd(words, 2, 2, 2, out), 8u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8),
            (std::vector<uint8_t>{0xA1, 0xB1, 0xC1, 0xD1, 0xA2, 0xB2, 0xC2, 0xD2}));
}

}  // namespace
