// Contract of the audio hardware layer, on the virtual back end.
#include "platform/audioHal.h"
#include "platform/captureSink.h"
#include "platform/sampleConvert.h"
#include "platform/virtualBackend.h"
#include "tests/support/platformTestUtil.h"
#include "tests/support/testEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <cstring>
#include <fstream>
#include <thread>

// Counts allocations made on threads that have served an I/O callback.
static thread_local bool tlServedIO = false;
// Shared by the flagged threads and read by the test thread, hence atomic, while the flag itself
// is kept per thread.
static std::atomic<int> sIOAllocations{0};

// Replaces the global allocator of the whole test program. The library's default new[] forwards
// here, so vector and string storage is seen too, but a direct malloc is not. malloc(0) may return
// null, which would look like exhausted memory, so one byte is requested instead.
void* operator new(size_t n) {
  if (tlServedIO) sIOAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Both forms must be replaced along with new: the memory comes from malloc and has to go back
// through free, whichever form the compiler picks.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using namespace std::chrono_literals;

// Installs a new device list, so ids from an earlier call go stale. The check is an EXPECT because
// gtest's ASSERT macros need a function returning void; on failure the caller goes on with id 0.
tHalDeviceId useDevice(const std::string& spec, const std::string& name) {
  virt_setConfig(spec);
  tHalDeviceId id = virt_find(name);
  EXPECT_NE(id, 0u) << spec;
  return id;
}

// Sample i, counted across channels, as a top-aligned word: the 24-bit bytes 96 96 05 give
// 0x05969600, so 24-bit and 32-bit captures can be compared with the same constants.
uint32_t wordOf(const std::vector<uint8_t>& b, size_t i, uint32_t bytes) {
  return uint32_t(hal_readPackedSample(&b[i * bytes], bytes, false));
}

// ---- conversion --------------------------------------------------------------
TEST(HalConvert, FloatWordsBecomeExactIntegerWords) {
  // First row traced: 0x3d32d2c0 has significand 0xB2D2C0 and exponent -5. Scaled by 2^31 that is
  // 0xB2D2C0 * 8 = 0x05969600; 24 bits keep 05 96 96, stored low byte first as 96 96 05. The
  // scaling is a power of two, so no bit is rounded away.
  struct Case {
    uint32_t floatBits;
    uint32_t bits;
    std::vector<uint8_t> bytes;  // little-endian physical sample
  } cases[] = {
      {0x3d32d2c0, 24, {0x96, 0x96, 0x05}},  // DoP marker 0x05 over silence
      {0xbd2d2d40, 24, {0x96, 0x96, 0xFA}},  // DoP marker 0xFA over silence
      {0xbf52d400, 24, {0x00, 0x96, 0x96}},  // native DSD silence in a container
      {0x3d32d2c0, 32, {0x00, 0x96, 0x96, 0x05}},
      {0xbd2d2d40, 32, {0x00, 0x96, 0x96, 0xFA}},
      {0x3f800000, 32, {0xff, 0xff, 0xff, 0x7f}},  // +1.0 saturates
      {0xbf800000, 32, {0x00, 0x00, 0x00, 0x80}},  // -1.0
      {0x40000000, 16, {0xff, 0x7f}},              // +2.0 clips
      {0xc0000000, 16, {0x00, 0x80}},              // -2.0 clips
      {0x7fc00000, 24, {0x00, 0x00, 0x00}},        // NaN is silence
      {0x00000000, 24, {0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    float f;
    // The bit pattern is copied, not converted: a cast from uint32_t to float would turn the
    // number itself into a float.
    std::memcpy(&f, &c.floatBits, 4);
    tHalStreamFormat phys;
    phys.channels = 1;
    phys.bitsPerChannel = c.bits;
    phys.bytesPerFrame = c.bits / 8;
    phys.flags = kHalFmtSignedInteger | kHalFmtPacked;
    uint8_t out[4] = {};
    ASSERT_EQ(hal_convertToPhysical(&f, false, 1, phys, out), c.bits / 8);
    EXPECT_EQ(std::vector<uint8_t>(out, out + c.bits / 8), c.bytes)
        << std::hex << c.floatBits << " to " << std::dec << c.bits << " bits";
  }
}

TEST(HalConvert, IntegerWordsPassUnchangedKeepingTopBits) {
  // The low bytes 12, 34 and ff must be cut off, not rounded. At 16 bits 0x7fffffff becomes
  // 0x7fff0000; rounding up would overflow into the negative range.
  int32_t in[3] = {int32_t(0x05969612), int32_t(0xFA969634), 0x7fffffff};
  tHalStreamFormat phys;
  phys.channels = 1;
  phys.flags = kHalFmtSignedInteger | kHalFmtPacked;
  for (uint32_t bits : {16u, 24u, 32u}) {
    phys.bitsPerChannel = bits;
    phys.bytesPerFrame = bits / 8;
    uint8_t out[12];
    ASSERT_EQ(hal_convertToPhysical(in, true, 3, phys, out), 3 * bits / 8);
    for (int i = 0; i < 3; ++i) {
      // The shift pair clears the bits the format cannot hold: 0x05969612 at 24 bits gives
      // 0x05969600. At 32 bits both shifts are zero and the word stays whole.
      uint32_t expect = uint32_t(in[i]) >> (32 - bits) << (32 - bits);
      EXPECT_EQ(uint32_t(hal_readPackedSample(out + i * bits / 8, bits / 8, false)), expect);
    }
  }
}

// ---- configuration ----------------------------------------------------------------
TEST(VirtualConfig, ParsesFieldsAndRefusesMalformedOnes) {
  std::vector<tVirtualDeviceConfig> c;
  ASSERT_TRUE(virt_parseConfig(
      "A,ch=4,streams=2,rates=44100/48000-96000,frames=256,range=64-1024,io=int,bits=24/32,"
      "hog=0,dsd=1,clock=manual,capture=4096;B",
      &c));
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].name, "A");
  EXPECT_EQ(c[0].channels, 4u);
  EXPECT_EQ(c[0].streams, 2u);
  // Two entries come from 44100/48000-96000: the slash separates entries and the dash makes one
  // entry a continuous range.
  ASSERT_EQ(c[0].rates.size(), 2u);
  EXPECT_EQ(c[0].rates[1].min, 48000);
  EXPECT_EQ(c[0].rates[1].max, 96000);
  EXPECT_EQ(c[0].frames, 256u);
  EXPECT_EQ(c[0].frameRange.max, 1024u);
  EXPECT_TRUE(c[0].integerIO);
  EXPECT_FALSE(c[0].hog);
  EXPECT_TRUE(c[0].nativeDsd);
  // Not paced means that time moves only through virt_pump, which makes cycle counts in the tests
  // below exact. Device B gives no clock and is paced.
  EXPECT_FALSE(c[0].paced);
  EXPECT_EQ(c[0].captureBytes, 4096u);
  EXPECT_EQ(c[1].name, "B");
  EXPECT_TRUE(c[1].paced);

  // Besides bad numbers and unknown words, the list holds structural errors: a field without a
  // value, a device without a name, a reversed range, and a frame size of 8 that lies outside its
  // own range of 16-32.
  const char* bad[] = {
      "A,ch=0",       "A,ch=x",      "A,streams=9", "A,rates=0",    "A,rates=96000-48000",
      "A,frames=0",   "A,io=double", "A,bits=20",   "A,hog=maybe",  "A,clock=fast",
      "A,colour=red", "A,ch",        ",ch=2",       "A,range=10-5", "A,frames=8,range=16-32",
  };
  for (const char* b : bad) {
    std::string err;
    EXPECT_FALSE(virt_parseConfig(b, &c, &err)) << b;
    // Refusal alone is not enough: the parser must also leave a message, and err is new for each
    // entry so an older message cannot satisfy the check.
    EXPECT_FALSE(err.empty()) << b;
  }
}

TEST(VirtualConfig, EnvironmentNamesTheDevicesAndIdsAreNeverReused) {
  setenv("SCULPT_VIRTUAL_DEVICES", "Env One,ch=2;Env Two,ch=6", 1);
  virt_setConfig("");
  tHalDeviceId one = virt_find("Env One"), two = virt_find("Env Two");
  EXPECT_NE(one, 0u);
  EXPECT_NE(two, 0u);
  EXPECT_NE(one, two);
  unsetenv("SCULPT_VIRTUAL_DEVICES");
  // The explicit list replaces both devices from the environment, which is why Env Two can no
  // longer be found at the end.
  virt_setConfig("Env One,ch=2");
  tHalDeviceId again = virt_find("Env One");
  EXPECT_NE(again, 0u);
  EXPECT_NE(again, one);  // a fresh device, a fresh id
  std::string name;
  // A caller still holding the old id must get an error, not silently reach the new device of the
  // same name.
  EXPECT_EQ(hal_getName(one, &name), kHalErrNoDevice);
  EXPECT_EQ(virt_find("Env Two"), 0u);
}

// ---- properties --------------------------------------------------------------------
TEST(HalProperties, RatesFormatsBufferSizesAndFaults) {
  tHalDeviceId d =
      useDevice("P,ch=2,rates=44100/48000/88200-192000,frames=512,range=64-4096,clock=manual", "P");
  tHalRateRange r[2];
  // n goes in as the capacity of the array and comes back as the number of entries filled; total
  // reports how many the device has, so a caller can tell that its array was too small.
  uint32_t n = 2, total = 0;
  ASSERT_EQ(hal_getAvailableRates(d, r, &n, &total), kHalOk);
  EXPECT_EQ(n, 2u);  // bounded by the caller's capacity
  EXPECT_EQ(total, 3u);
  EXPECT_EQ(r[0].min, 44100);
  EXPECT_EQ(r[0].max, 44100);

  EXPECT_EQ(hal_setNominalRate(d, kHalScopeGlobal, 96000), kHalOk);  // inside the range
  EXPECT_EQ(hal_setNominalRate(d, kHalScopeGlobal, 22050), kHalErrUnsupported);
  double rate = 0;
  EXPECT_EQ(hal_getNominalRate(d, &rate), kHalOk);
  EXPECT_EQ(rate, 96000);

  tHalStreamFormat f;
  ASSERT_EQ(hal_getPhysicalFormat(d, &f), kHalOk);
  f.bitsPerChannel = 24;
  // Two channels of three bytes each make a 6-byte frame; the size has to agree with the bit
  // depth, as the next attempt shows.
  f.bytesPerFrame = f.bytesPerPacket = 6;
  EXPECT_EQ(hal_setPhysicalFormat(d, f), kHalOk);
  f.bitsPerChannel = 32;  // 32 bits in 6 bytes: not a format
  EXPECT_EQ(hal_setPhysicalFormat(d, f), kHalErrUnsupported);
  f.channels = 4;
  f.bytesPerFrame = 16;
  EXPECT_EQ(hal_setPhysicalFormat(d, f), kHalErrUnsupported);  // not this device's channels
  // f still holds the refused values, so it must be read again from the device before the
  // comparison means anything.
  ASSERT_EQ(hal_getPhysicalFormat(d, &f), kHalOk);
  EXPECT_EQ(f.bitsPerChannel, 24u);  // the refused writes changed nothing

  tHalRange bytes;
  ASSERT_EQ(hal_getBufferSizeRange(d, &bytes), kHalOk);
  // Buffer sizes count the 4-byte samples handed to the I/O procedure, not the physical ones: the
  // device is at 24 bits here, yet 64 frames take 64 * 2 * 4 = 512 bytes.
  EXPECT_EQ(bytes.min, 64u * 2 * 4);
  EXPECT_EQ(bytes.max, 4096u * 2 * 4);
  // 8192 bytes at 8 bytes per frame are 1024 frames. Further down the same number is passed as
  // frames and exceeds the limit of 4096.
  EXPECT_EQ(hal_setBufferSize(d, 1024 * 8), kHalOk);
  uint32_t frames = 0;
  EXPECT_EQ(hal_getBufferFrameSize(d, &frames), kHalOk);
  EXPECT_EQ(frames, 1024u);
  EXPECT_EQ(hal_setBufferFrameSize(d, 8192), kHalErrUnsupported);

  // An injected fault hits reads as well as writes of the property and stays until it is cleared
  // with 0.
  virt_failProperty(d, kHalPropNominalRate, kHalErrInjected);
  EXPECT_EQ(hal_setNominalRate(d, kHalScopeOutput, 48000), kHalErrInjected);
  EXPECT_EQ(hal_getNominalRate(d, &rate), kHalErrInjected);
  virt_failProperty(d, kHalPropNominalRate, 0);
  EXPECT_EQ(hal_setNominalRate(d, kHalScopeOutput, 48000), kHalOk);
}

TEST(HalProperties, HogModeIsExclusivePerDevice) {
  virt_setConfig("H1,clock=manual;H2,clock=manual;Never,hog=0,clock=manual");
  tHalDeviceId a = virt_find("H1"), b = virt_find("H2"), never = virt_find("Never");
  EXPECT_EQ(hal_setHogMode(a, 100), kHalOk);
  EXPECT_EQ(hal_setHogMode(a, 100), kHalOk);  // the owner again
  EXPECT_EQ(hal_setHogMode(a, 200), kHalErrHogTaken);
  EXPECT_EQ(hal_setHogMode(b, 200), kHalOk);  // other devices are free
  int owner = 0;
  EXPECT_EQ(hal_getHogMode(a, &owner), kHalOk);
  EXPECT_EQ(owner, 100);
  // -1 gives the device up; only then can owner 200, refused above, take it.
  EXPECT_EQ(hal_setHogMode(a, -1), kHalOk);
  EXPECT_EQ(hal_setHogMode(a, 200), kHalOk);
  EXPECT_EQ(hal_setHogMode(never, 1), kHalErrHogRefused);
  virt_refuseHog(b, true);
  // b is still held by 200, so the result also shows that a refusing device answers before
  // ownership is looked at: refused, not taken.
  EXPECT_EQ(hal_setHogMode(b, 300), kHalErrHogRefused);
}

// ---- I/O procedures -----------------------------------------------------------------
struct ProcProbe {
  // The fields are atomic because a paced device calls the procedure on its own thread while the
  // test thread reads them.
  std::atomic<int> calls{0};
  std::atomic<int> inside{0};
  std::atomic<int> dirty{0};  // buffers that were not zero on entry
  std::atomic<int> sleepMs{0};
  std::atomic<uint32_t> lastBytes{0};
  std::atomic<uint32_t> buffers{0};
};

// Records what the engine hands over. inside brackets the whole call, and calls is raised before
// inside is cleared, so once a test sees inside at 0 after a stop, the count includes the last
// call.
tHalStatus probeProc(tHalDeviceId, const tHalTimeStamp*, tHalBufferList* out, void* user) {
  ProcProbe* p = static_cast<ProcProbe*>(user);
  p->inside.store(1);
  p->buffers.store(out->count);
  for (uint32_t i = 0; i < out->count; ++i) {
    uint8_t* b = static_cast<uint8_t*>(out->buffers[i].data);
    for (uint32_t k = 0; k < out->buffers[i].bytes; ++k)
      if (b[k]) {
        // One count per buffer, not per byte: the scan ends at the first byte that is not zero.
        p->dirty.fetch_add(1);
        break;
      }
    std::memset(b, 0x5A, out->buffers[i].bytes);  // leave garbage for the next call
  }
  // Only the first buffer's size is kept, and 0 for an empty list, where buffers[0] must not be
  // read.
  p->lastBytes.store(out->count ? out->buffers[0].bytes : 0);
  if (int ms = p->sleepMs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  p->calls.fetch_add(1);
  p->inside.store(0);
  return 0;
}

TEST(HalIOProc, BuffersAreZeroFilledBeforeEveryCall) {
  tHalDeviceId d = useDevice("Z,ch=2,streams=3,frames=128,clock=manual", "Z");
  ProcProbe p;
  tHalIOProcId id = 0;
  ASSERT_EQ(hal_createIOProc(d, probeProc, &p, &id), kHalOk);
  ASSERT_EQ(hal_startIOProc(d, id), kHalOk);
  // The result is the number of cycles run. With the manual clock they are finished when the call
  // returns, so the counts can be checked without waiting.
  EXPECT_EQ(virt_pump(d, 20), 20);
  EXPECT_EQ(p.calls.load(), 20);
  EXPECT_EQ(p.buffers.load(), 3u);
  // ch counts channels per stream: each of the three buffers holds 128 frames of 2 channels, 1024
  // bytes.
  EXPECT_EQ(p.lastBytes.load(), 128u * 2 * 4);
  EXPECT_EQ(p.dirty.load(), 0);
  EXPECT_EQ(hal_destroyIOProc(d, id), kHalOk);
  EXPECT_EQ(virt_pump(d, 5), 0);  // nothing started: the clock stands
}

TEST(HalIOProc, StopWaitsForARunningCallbackAndNoneFollows) {
  tHalDeviceId d = useDevice("S,ch=2,frames=64,rates=48000,clock=paced", "S");
  for (int round = 0; round < 3; ++round) {
    ProcProbe p;
    // A cycle of 64 frames at 48000 lasts about 1.3 ms, so a 30 ms callback keeps the I/O thread
    // busy nearly all the time and the stop lands in the middle of one.
    p.sleepMs.store(30);
    tHalIOProcId id = 0;
    ASSERT_EQ(hal_createIOProc(d, probeProc, &p, &id), kHalOk);
    ASSERT_EQ(hal_startIOProc(d, id), kHalOk);
    ASSERT_TRUE(tb::waitFor([&] { return p.inside.load() == 1; }, 2000));
    ASSERT_EQ(hal_stopIOProc(d, id), kHalOk);
    EXPECT_EQ(p.inside.load(), 0) << "stop returned while the callback ran";
    int calls = p.calls.load();
    // Twice the callback's length: one that slipped past the stop would have finished and been
    // counted by now.
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(p.calls.load(), calls) << "a callback followed the stop";
    // Destroying a running procedure stops it first.
    ASSERT_EQ(hal_startIOProc(d, id), kHalOk);
    ASSERT_TRUE(tb::waitFor([&] { return p.inside.load() == 1; }, 2000));
    // p lives on this round's stack, so destroy may return only after the last callback has let go
    // of it.
    ASSERT_EQ(hal_destroyIOProc(d, id), kHalOk);
    EXPECT_EQ(p.inside.load(), 0);
    calls = p.calls.load();
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(p.calls.load(), calls);
  }
}

TEST(HalIOProc, VanishedDeviceFailsCleanly) {
  // A second device keeps the list from being empty after V is gone, so the search through the
  // remaining ids has something to look at.
  tHalDeviceId d = useDevice("V,ch=2,frames=64,clock=paced;Other,clock=manual", "V");
  ProcProbe p;
  tHalIOProcId id = 0;
  ASSERT_EQ(hal_createIOProc(d, probeProc, &p, &id), kHalOk);
  ASSERT_EQ(hal_startIOProc(d, id), kHalOk);
  ASSERT_TRUE(tb::waitFor([&] { return p.calls.load() > 2; }, 2000));
  virt_vanish(d);
  // Read directly after virt_vanish without a pause: the call must already have waited for a
  // running callback, or the count would still rise.
  int calls = p.calls.load();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(p.calls.load(), calls);
  std::string s;
  double rate;
  tHalStreamFormat f;
  EXPECT_EQ(hal_getName(d, &s), kHalErrNoDevice);
  EXPECT_EQ(hal_getNominalRate(d, &rate), kHalErrNoDevice);
  EXPECT_EQ(hal_setPhysicalFormat(d, f), kHalErrNoDevice);
  EXPECT_EQ(hal_setHogMode(d, 1), kHalErrNoDevice);
  EXPECT_EQ(hal_startIOProc(d, id), kHalErrNoDevice);
  EXPECT_EQ(hal_stopIOProc(d, id), kHalErrNoDevice);
  // The first destroy reports the missing device but still removes the procedure, so the second
  // finds no procedure. Cleanup code may therefore call it on a vanished device and leak nothing.
  EXPECT_EQ(hal_destroyIOProc(d, id), kHalErrNoDevice);
  EXPECT_EQ(hal_destroyIOProc(d, id), kHalErrNoProc);
  tHalDeviceId ids[64];
  uint32_t n = 64;
  ASSERT_EQ(hal_getDevices(ids, &n), kHalOk);
  for (uint32_t i = 0; i < n; ++i) EXPECT_NE(ids[i], d);
  EXPECT_EQ(hal_setDefaultOutput(d), kHalErrNoDevice);
}

TEST(HalIOProc, DeviceChangingItsFrameSizeChangesTheBuffers) {
  tHalDeviceId d = useDevice("F,ch=2,frames=256,range=32-2048,clock=manual", "F");
  ProcProbe p;
  tHalIOProcId id = 0;
  ASSERT_EQ(hal_createIOProc(d, probeProc, &p, &id), kHalOk);
  ASSERT_EQ(hal_startIOProc(d, id), kHalOk);
  virt_pump(d, 1);
  EXPECT_EQ(p.lastBytes.load(), 256u * 8);
  // The device changes its size while the procedure is started, with no stop and restart. The next
  // cycle must bring 100 * 8 = 800 bytes instead of 2048, so a procedure has to read the size on
  // every call.
  virt_changeFrameSize(d, 100);
  virt_pump(d, 1);
  EXPECT_EQ(p.lastBytes.load(), 100u * 8);
  uint32_t frames = 0;
  hal_getBufferFrameSize(d, &frames);
  EXPECT_EQ(frames, 100u);
  hal_destroyIOProc(d, id);
}

TEST(HalIOProc, StalledDeviceStopsCallingBack) {
  tHalDeviceId d = useDevice("St,clock=manual", "St");
  ProcProbe p;
  tHalIOProcId id = 0;
  ASSERT_EQ(hal_createIOProc(d, probeProc, &p, &id), kHalOk);
  ASSERT_EQ(hal_startIOProc(d, id), kHalOk);
  virt_stall(d, true);
  // A stalled device still counts pumped cycles, so the return value of virt_pump does not prove
  // that a callback ran.
  EXPECT_EQ(virt_pump(d, 10), 10);  // time passes ...
  EXPECT_EQ(p.calls.load(), 0);     // ... but nothing is called
  virt_stall(d, false);
  // The ten stalled cycles are lost, not made up for: two pumps give exactly two calls.
  virt_pump(d, 2);
  EXPECT_EQ(p.calls.load(), 2);
  hal_destroyIOProc(d, id);
}

// The device converts what the procedure wrote into its physical format.
tHalStatus dopWordsProc(tHalDeviceId, const tHalTimeStamp*, tHalBufferList* out, void*) {
  // Two stereo frames: marker 05 on both channels, then FA on both. The pattern restarts with each
  // buffer, and alternation holds across cycles only because the buffer has 64 frames, an even
  // number.
  static const uint32_t words[4] = {0x3d32d2c0, 0x3d32d2c0, 0xbd2d2d40, 0xbd2d2d40};
  uint32_t* w = static_cast<uint32_t*>(out->buffers[0].data);
  for (uint32_t i = 0; i < out->buffers[0].bytes / 4; ++i) w[i] = words[i % 4];
  return 0;
}

TEST(HalIOProc, DopMarkersAndSilenceSurviveTheFloatConversion) {
  for (uint32_t bits : {24u, 32u}) {
    tHalDeviceId d = useDevice("D,ch=2,rates=176400,frames=64,clock=manual,capture=65536", "D");
    tHalStreamFormat f;
    ASSERT_EQ(hal_getPhysicalFormat(d, &f), kHalOk);
    f.bitsPerChannel = bits;
    f.bytesPerFrame = f.bytesPerPacket = 2 * bits / 8;
    ASSERT_EQ(hal_setPhysicalFormat(d, f), kHalOk);
    tHalIOProcId id = 0;
    ASSERT_EQ(hal_createIOProc(d, dopWordsProc, nullptr, &id), kHalOk);
    ASSERT_EQ(hal_startIOProc(d, id), kHalOk);
    virt_pump(d, 3);
    hal_destroyIOProc(d, id);
    captureSink* cap = virt_capture(d);
    ASSERT_NE(cap, nullptr);
    std::vector<uint8_t> raw = cap->bytes();
    // Three cycles of 64 stereo frames are 384 words: 1152 bytes at 24 bits, 1536 at 32.
    ASSERT_EQ(raw.size(), 3u * 64 * 2 * bits / 8);
    for (size_t i = 0; i < raw.size() / (bits / 8); ++i) {
      uint32_t w = wordOf(raw, i, bits / 8);  // top-aligned
      // i / 2 is the frame number, so words 0 and 1 carry marker 05 and words 2 and 3 carry FA.
      uint32_t expect = ((i / 2) % 2 == 0) ? 0x05969600u : 0xFA969600u;
      ASSERT_EQ(w, expect) << "word " << i << " at " << bits << " bits";
    }
    std::vector<uint8_t> lanes[2];
    size_t bad = 99;
    EXPECT_EQ(capture_decodeDoP(raw, cap->segments().at(0).format, lanes, &bad), 0);
    // Each frame carries two DSD bytes per channel beside the marker, so 192 frames give 384 bytes
    // in a lane.
    EXPECT_EQ(lanes[0].size(), 3u * 64 * 2);
    for (uint8_t b : lanes[1]) ASSERT_EQ(b, 0x96);
  }
}

// ---- capture decoders -------------------------------------------------------------
TEST(CaptureDecode, DopMarkerAlternationIsChecked) {
  tHalStreamFormat f;
  f.channels = 2;
  f.bitsPerChannel = 24;
  f.bytesPerFrame = 6;
  f.flags = kHalFmtSignedInteger | kHalFmtPacked;
  // Builds one little-endian 24-bit frame. The marker is the last byte of each sample because it
  // is the top one, and the earlier DSD byte sits just below it: 11 22 decodes as 0x22, then 0x11.
  auto frame = [](std::vector<uint8_t>& b, uint8_t ml, uint8_t mr) {
    b.insert(b.end(), {0x11, 0x22, ml, 0x33, 0x44, mr});
  };
  // bad is the index of the first frame that breaks the rule. In the fourth case frame 1 has FA on
  // the left but 05 on the right, so the result is 1 although the left channel alternates
  // properly.
  struct Case {
    std::vector<std::pair<uint8_t, uint8_t>> markers;
    int result;
    size_t bad;
  } cases[] = {
      {{{0x05, 0x05}, {0xFA, 0xFA}, {0x05, 0x05}}, 0, 0},
      {{{0xFA, 0xFA}, {0x05, 0x05}}, 0, 0},                 // may start on either marker
      {{{0x05, 0x05}, {0x05, 0x05}}, -1, 1},                // no alternation
      {{{0x05, 0x05}, {0xFA, 0x05}}, -1, 1},                // lanes disagree
      {{{0x05, 0x05}, {0xFA, 0xFA}, {0x00, 0x00}}, -1, 2},  // PCM where DoP was due
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b;
    for (auto& m : c.markers) frame(b, m.first, m.second);
    std::vector<uint8_t> lanes[2];
    // Preset to a value no case expects, so a decoder that fails without reporting the frame is
    // caught.
    size_t bad = 12345;
    EXPECT_EQ(capture_decodeDoP(b, f, lanes, &bad), c.result);
    if (c.result == 0) {
      ASSERT_EQ(lanes[0].size(), c.markers.size() * 2);
      EXPECT_EQ(lanes[0][0], 0x22);
      EXPECT_EQ(lanes[0][1], 0x11);
      EXPECT_EQ(lanes[1][0], 0x44);
    } else {
      EXPECT_EQ(bad, c.bad);
    }
  }
}

TEST(CaptureDecode, NativeDsdTakesTheTopSixteenBits) {
  tHalStreamFormat f;
  f.channels = 2;
  f.bitsPerChannel = 32;
  f.bytesPerFrame = 8;
  f.flags = kHalFmtSignedInteger | kHalFmtPacked;
  // The first sample, 00 00 B1 A1, is the little-endian word 0xA1B10000. Its top byte comes first
  // in time, so the left lane starts A1 B1; the low half is padding.
  std::vector<uint8_t> b = {0x00, 0x00, 0xB1, 0xA1, 0x00, 0x00, 0xB2, 0xA2,
                            0x00, 0x00, 0xD1, 0xC1, 0x00, 0x00, 0xD2, 0xC2};
  std::vector<uint8_t> lanes[2];
  ASSERT_EQ(capture_decodeNativeDsd(b, f, lanes), 0);
  EXPECT_EQ(lanes[0], (std::vector<uint8_t>{0xA1, 0xB1, 0xC1, 0xD1}));
  EXPECT_EQ(lanes[1], (std::vector<uint8_t>{0xA2, 0xB2, 0xC2, 0xD2}));
}

class CaptureFiles : public tb::ScratchDir {};

TEST_F(CaptureFiles, RawAndWavFilesHoldTheCapturedWords) {
  captureSink sink(64, 1, 8);
  tHalStreamFormat f;
  f.rate = 48000;
  f.channels = 2;
  f.bitsPerChannel = 24;
  f.bytesPerFrame = 6;
  f.flags = kHalFmtSignedInteger | kHalFmtPacked | kHalFmtBigEndian;
  const uint8_t data[12] = {0x05, 0x96, 0x69, 0x05, 0x96, 0x69, 0xFA, 1, 2, 0xFA, 3, 4};
  ASSERT_TRUE(sink.append(0, 33, f, data, 12));
  // 12 bytes are stored and 60 more would make 72, over the limit of 64. The append is refused
  // whole: the raw file below still holds just the first 12 bytes. The temporary vector lives
  // until the end of the statement, so its data pointer stays valid during the call.
  EXPECT_FALSE(sink.append(0, 33, f, std::vector<uint8_t>(60).data(), 60));  // full
  EXPECT_TRUE(sink.overflowed());
  EXPECT_EQ(sink.tags(), std::vector<uint32_t>{33});
  ASSERT_EQ(sink.writeRaw(path("c.raw")), 0);
  ASSERT_EQ(sink.writeWav(path("c.wav")), 0);
  std::ifstream raw(path("c.raw"), std::ios::binary);
  std::vector<uint8_t> r((std::istreambuf_iterator<char>(raw)), {});
  EXPECT_EQ(r, std::vector<uint8_t>(data, data + 12));
  std::ifstream wav(path("c.wav"), std::ios::binary);
  std::vector<uint8_t> w((std::istreambuf_iterator<char>(wav)), {});
  // A plain PCM WAV file has a 44-byte header; the 12 captured bytes follow it. The header fields
  // checked below are little-endian, and both values fit in their low byte.
  ASSERT_EQ(w.size(), 44u + 12u);
  EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF");
  EXPECT_EQ(w[22], 2);   // channels
  EXPECT_EQ(w[34], 24);  // bits
  // WAV data is little-endian: the first sample 05 96 69 reads 69 96 05.
  EXPECT_EQ(w[44], 0x69);
  EXPECT_EQ(w[46], 0x05);
  // An outside reader checks the header where it is installed; elsewhere the byte checks above
  // have to do.
  if (tb::haveTool("sndfile-info")) {
    std::string out;
    tb::run("sndfile-info " + tb::shellQuote(path("c.wav")), &out);
    EXPECT_NE(out.find("Channels    : 2"), std::string::npos) << out;
    EXPECT_NE(out.find("48000"), std::string::npos) << out;
  }
}

// ---- output queues and the run loop ----------------------------------------------------
struct QueueProbe {
  std::thread::id owner;
  std::atomic<bool> inRunLoop{false};
  std::atomic<int> callbacks{0};
  std::atomic<int> wrongThread{0};
  std::atomic<int> outsideRunLoop{0};
  // Not atomic: next is touched only by the callback, which must run on the owner's thread. If
  // that rule broke, wrongThread would show it.
  int next = 0;
  uint32_t frames = 64;
};

// Fills a buffer with the next counter words and queues it again, so the same three buffers keep
// circulating. It also serves to prime the queue, when the test calls it directly.
void queueCallback(void* user, tAQueue* q, tAQBuffer* b) {
  QueueProbe* p = static_cast<QueueProbe*>(user);
  if (std::this_thread::get_id() != p->owner) p->wrongThread.fetch_add(1);
  if (!p->inRunLoop.load()) p->outsideRunLoop.fetch_add(1);
  p->callbacks.fetch_add(1);
  int32_t* w = static_cast<int32_t*>(b->data);
  // The counter is raised before use, so no word is zero and a zero frame in the capture can only
  // be silence. The first buffer holds 1 to 128, each shifted up by 8 bits.
  for (uint32_t i = 0; i < p->frames * 2; ++i) w[i] = int32_t(uint32_t(++p->next) << 8);
  b->byteSize = p->frames * 8;
  aq_enqueueBuffer(q, b);
}

tHalStreamFormat queueFormat(double rate) {
  tHalStreamFormat f;
  f.rate = rate;
  f.flags = kHalFmtSignedInteger | kHalFmtPacked;
  f.channels = 2;
  f.bitsPerChannel = 32;
  f.bytesPerFrame = f.bytesPerPacket = 8;
  return f;
}

TEST(HalQueue, CallbacksRunOnlyInsideTheCreatorsRunLoopAndBuffersPlayInOrder) {
  // Cycles of 48 frames against buffers of 64 make buffer ends fall inside a cycle, so the order
  // check also covers the join between two buffers. The device has four channels, the queue two.
  tHalDeviceId d =
      useDevice("Q,ch=4,rates=48000,frames=48,bits=32,clock=paced,capture=400000", "Q");
  // aq_newOutput takes no device and plays on the default output, so that has to be chosen first.
  ASSERT_EQ(hal_setDefaultOutput(d), kHalOk);
  QueueProbe p;
  p.owner = std::this_thread::get_id();
  tAQueue* q = nullptr;
  ASSERT_EQ(aq_newOutput(queueFormat(48000), queueCallback, &p, hal_currentRunLoop(), &q), kHalOk);
  EXPECT_EQ(aq_device(q), d);
  tAQBuffer* bufs[3];
  for (tAQBuffer*& b : bufs) {
    ASSERT_EQ(aq_allocateBuffer(q, p.frames * 8, &b), kHalOk);
    // Runs outside the run loop and so raises callbacks and outsideRunLoop; both are reset after
    // the loop so that only real deliveries count.
    queueCallback(&p, q, b);  // prime, as the device layer does
  }
  p.callbacks = 0;
  p.outsideRunLoop = 0;
  ASSERT_EQ(aq_start(q), kHalOk);
  // Another thread running its own run loop never receives this queue's callbacks.
  std::thread other([] { hal_runLoopRun(0.1); });
  other.join();
  std::this_thread::sleep_for(100ms);  // the device plays; completions wait
  EXPECT_EQ(p.callbacks.load(), 0);
  p.inRunLoop = true;
  // Returns the number of callbacks delivered. More than three means that buffers queued again
  // inside the loop were played and came back too, not just the three primed ones.
  int n = hal_runLoopRun(0.2);
  p.inRunLoop = false;
  EXPECT_GT(n, 3);
  EXPECT_EQ(p.callbacks.load(), n);
  ASSERT_EQ(aq_stop(q, true), kHalOk);
  int after = p.callbacks.load();
  // The run loop gets another chance after the stop: completions still pending at that moment must
  // have been dropped, not kept for later.
  p.inRunLoop = true;
  hal_runLoopRun(0.05);
  p.inRunLoop = false;
  EXPECT_EQ(p.callbacks.load(), after) << "a callback followed the stop";
  EXPECT_EQ(p.wrongThread.load(), 0);
  EXPECT_EQ(p.outsideRunLoop.load(), 0);
  ASSERT_EQ(aq_dispose(q, true), kHalOk);

  // What played: the queue's words in order on channels 0 and 1, zeros on 2
  // and 3; silence where the queue ran dry.
  captureSink* cap = virt_capture(d);
  std::vector<int32_t> s;
  ASSERT_EQ(capture_decodePcm(cap->bytes(), cap->segments().at(0).format, &s), 0);
  int32_t expect = 1;
  size_t played = 0;
  for (size_t i = 0; i + 3 < s.size(); i += 4) {
    EXPECT_EQ(s[i + 2], 0);
    EXPECT_EQ(s[i + 3], 0);
    // The three primed buffers last 192 frames, 4 ms, while the test sleeps for 100 ms, so gaps
    // are expected. expect is left alone here: a gap may delay the counter but not skip a word.
    if (s[i] == 0 && s[i + 1] == 0) continue;  // silence of an empty queue
    ASSERT_EQ(s[i], int32_t(uint32_t(expect) << 8)) << "frame " << i / 4;
    ASSERT_EQ(s[i + 1], int32_t(uint32_t(expect + 1) << 8));
    expect += 2;
    ++played;
  }
  EXPECT_GE(played, size_t(n) * p.frames);  // every completed buffer played whole
}

TEST(HalQueue, EmptyQueuePlaysSilenceAndDisposeFromAnotherThreadWaitsForTheCallback) {
  tHalDeviceId d = useDevice("QS,ch=2,rates=44100,frames=32,clock=manual,capture=100000", "QS");
  ASSERT_EQ(hal_setDefaultOutput(d), kHalOk);
  struct Slow {
    std::atomic<int> inside{0};
    std::atomic<int> calls{0};
  } slow;
  auto cb = [](void* user, tAQueue* q, tAQBuffer* b) {
    Slow* s = static_cast<Slow*>(user);
    s->inside = 1;
    std::this_thread::sleep_for(40ms);
    s->calls++;
    s->inside = 0;
    b->byteSize = 32 * 8;
    aq_enqueueBuffer(q, b);
  };
  tAQueue* q = nullptr;
  ASSERT_EQ(aq_newOutput(queueFormat(44100), cb, &slow, nullptr, &q), kHalOk);
  ASSERT_EQ(aq_start(q), kHalOk);
  virt_pump(d, 4);  // nothing enqueued
  std::vector<uint8_t> raw = virt_capture(d)->bytes();
  // Four cycles of 32 stereo frames with 4-byte samples: 1024 bytes. A started queue with nothing
  // in it still feeds the device, and the bytes must be zeros.
  ASSERT_EQ(raw.size(), 4u * 32 * 2 * 4);
  for (uint8_t b : raw) ASSERT_EQ(b, 0);
  tAQBuffer* buf = nullptr;
  ASSERT_EQ(aq_allocateBuffer(q, 32 * 8, &buf), kHalOk);
  // byteSize says how much of the buffer is valid and has to be set before it is queued.
  buf->byteSize = 32 * 8;
  ASSERT_EQ(aq_enqueueBuffer(q, buf), kHalOk);
  virt_pump(d, 1);  // plays it: a completion is pending
  std::thread loop([] { hal_runLoopRun(0.3, true); });
  // The queue belongs to this thread: another thread's run loop delivers nothing.
  loop.join();
  EXPECT_EQ(slow.calls.load(), 0);
  std::atomic<bool> disposed{false};
  std::thread disposer([&] {
    // Waiting until the callback is inside makes dispose collide with it. The callback sleeps for
    // 40 ms, which leaves time for the other thread to notice and make the call.
    ASSERT_TRUE(tb::waitFor([&] { return slow.inside.load() == 1; }, 2000));
    aq_dispose(q, true);
    EXPECT_EQ(slow.inside.load(), 0) << "dispose returned while the callback ran";
    disposed = true;
  });
  // The creator's run loop delivers the pending completion here, on this thread, while the other
  // thread disposes of the queue.
  hal_runLoopRun(0.2, true);
  // The thread uses slow and disposed by reference, so it must be joined before they go out of
  // scope.
  disposer.join();
  EXPECT_TRUE(disposed.load());
  // The callback queues its buffer again while dispose is waiting; that must not lead to a second
  // call.
  EXPECT_EQ(slow.calls.load(), 1);
}

TEST(HalQueue, RefusesFormatsItCannotPlay) {
  tHalDeviceId d = useDevice("QF,ch=2,clock=manual", "QF");
  ASSERT_EQ(hal_setDefaultOutput(d), kHalOk);
  auto cb = [](void*, tAQueue*, tAQBuffer*) {};
  tHalStreamFormat f = queueFormat(48000);
  f.channels = 4;
  f.bytesPerFrame = 16;
  tAQueue* q = nullptr;
  EXPECT_EQ(aq_newOutput(f, cb, nullptr, nullptr, &q),
            kHalErrUnsupported);  // more channels than the device
  f = queueFormat(48000);
  // The float flag is added to an otherwise playable integer format, so the refusal is due to the
  // flag alone.
  f.flags |= kHalFmtFloat;
  EXPECT_EQ(aq_newOutput(f, cb, nullptr, nullptr, &q), kHalErrUnsupported);
  f = queueFormat(48000);
  f.flags |= kHalFmtBigEndian;
  f.bitsPerChannel = 24;
  f.bytesPerFrame = 6;
  ASSERT_EQ(aq_newOutput(f, cb, nullptr, nullptr, &q), kHalOk);  // DoP words
  tAQueue* second = nullptr;
  // The first queue is still alive and holds the device; a second is refused even with a format
  // that was just accepted.
  EXPECT_EQ(aq_newOutput(f, cb, nullptr, nullptr, &second),
            kHalErrTooMany);  // one queue per device
  EXPECT_EQ(aq_dispose(q, true), kHalOk);
}

}  // namespace

namespace {

// Flags the thread it runs on, so allocations count only from its first callback on; what the
// engine allocates while starting up is left out.
tHalStatus markingProc(tHalDeviceId, const tHalTimeStamp*, tHalBufferList* out, void* user) {
  tlServedIO = true;
  static_cast<std::atomic<int>*>(user)->fetch_add(1);
  std::memset(out->buffers[0].data, 0x11, out->buffers[0].bytes);
  return 0;
}

// Runs on the thread of the run loop, or directly when priming, and so leaves that thread
// unflagged. The contents do not matter here, only that full buffers keep circulating.
void markingQueueCallback(void* user, tAQueue* q, tAQBuffer* b) {
  static_cast<std::atomic<int>*>(user)->fetch_add(1);
  b->byteSize = b->capacity;
  aq_enqueueBuffer(q, b);
}

TEST(HalRealTime, TheIOThreadAllocatesNothingWhileItRuns) {
  // I/O procedure path, several streams, capture on.
  tHalDeviceId d =
      useDevice("RT,ch=2,streams=2,rates=48000,frames=64,clock=paced,capture=1000000", "RT");
  std::atomic<int> calls{0};
  tHalIOProcId id = 0;
  sIOAllocations = 0;
  ASSERT_EQ(hal_createIOProc(d, markingProc, &calls, &id), kHalOk);
  ASSERT_EQ(hal_startIOProc(d, id), kHalOk);
  // More than 50 cycles of about 1.3 ms each, so the engine is observed in steady running and not
  // only at its start.
  ASSERT_TRUE(tb::waitFor([&] { return calls.load() > 50; }, 3000));
  ASSERT_EQ(hal_destroyIOProc(d, id), kHalOk);
  // Read after destroy has returned: no callback is running any more, and allocations made while
  // stopping are included.
  EXPECT_EQ(sIOAllocations.load(), 0);

  // Queue path: the I/O thread pulls buffers and hands completions back.
  tHalDeviceId q = useDevice("RTQ,ch=2,rates=48000,frames=64,clock=paced", "RTQ");
  ASSERT_EQ(hal_setDefaultOutput(q), kHalOk);
  std::atomic<int> done{0};
  tAQueue* queue = nullptr;
  ASSERT_EQ(aq_newOutput(queueFormat(48000), markingQueueCallback, &done, nullptr, &queue), kHalOk);
  for (int i = 0; i < 3; ++i) {
    tAQBuffer* b = nullptr;
    // 512 bytes are exactly one cycle of 64 frames, so nearly every cycle finishes a buffer and
    // has a completion to hand back, the step most likely to allocate.
    ASSERT_EQ(aq_allocateBuffer(queue, 64 * 8, &b), kHalOk);
    markingQueueCallback(&done, queue, b);
  }
  // A procedure on the same device marks its I/O thread; it runs first
  // and then stops, after which the queue is played by the same engine.
  std::atomic<int> mark{0};
  ASSERT_EQ(hal_createIOProc(q, markingProc, &mark, &id), kHalOk);
  ASSERT_EQ(aq_start(queue), kHalOk);
  ASSERT_EQ(hal_startIOProc(q, id), kHalOk);
  ASSERT_TRUE(tb::waitFor([&] { return mark.load() > 0; }, 3000));
  // Reset once the I/O thread is known to be flagged, so the count covers the change from
  // procedure to queue and all the queue playing after it.
  sIOAllocations = 0;
  ASSERT_EQ(hal_stopIOProc(q, id), kHalOk);
  int before = done.load();
  hal_runLoopRun(0.2);
  // 0.2 seconds are about 150 cycles; asking for just over ten leaves room for a loaded machine.
  EXPECT_GT(done.load(), before + 10);
  aq_dispose(queue, true);
  hal_destroyIOProc(q, id);
  EXPECT_EQ(sIOAllocations.load(), 0);
}

}  // namespace
