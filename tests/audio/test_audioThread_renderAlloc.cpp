// ctest-labels: no_asan no_tsan
// The render allocates and frees nothing: malloc and its relatives are
// replaced for this program and count the calls made while the render runs
// (the sanitizers bring their own allocator, so this program runs without
// them).
#include "audio/audioEngine.h"
#include "audio/audioThread.h"
#include "audio/coreAudioWrap.h"
#include "audio/libLocator.h"
#include "audio/oscillator.h"
#include "audio/renderState.h"
#include "engine/gainEnvelope.h"
#include "engine/peakEq.h"
#include "platform/virtualBackend.h"
#include "tests/support/testEnv.h"
#include "tests/support/wavFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

// glibc's own entry points, declared by hand. The replacements below forward to them, because a
// call to the public name would come straight back into the replacement and recurse.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);
extern "C" void __libc_free(void*);

namespace {
// Per thread, so that allocations by gtest, the producer or the device setup on other threads are
// not counted while a render runs. The total is atomic because in the second test the device
// thread adds to it and the test thread reads it.
thread_local bool tCounting = false;
std::atomic<long> gCalls{0};
inline void note() {
  if (tCounting) gCalls.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" {
// Defined in the executable, so it takes the place of the library symbol for the whole process.
// The default operator new ends here too, which means containers and Qt objects are counted as
// well.
void* malloc(size_t n) {
  note();
  return __libc_malloc(n);
}
void* calloc(size_t a, size_t b) {
  note();
  return __libc_calloc(a, b);
}
void* realloc(void* p, size_t n) {
  note();
  return __libc_realloc(p, n);
}
// Freeing null does no work and is not counted; a real release counts just like an allocation.
void free(void* p) {
  if (p) note();
  __libc_free(p);
}
void* aligned_alloc(size_t a, size_t n) {
  note();
  return __libc_memalign(a, n);
}
void* memalign(size_t a, size_t n) {
  note();
  return __libc_memalign(a, n);
}
// Reports failure through the return value, so the caller's pointer is written first and then
// tested.
int posix_memalign(void** p, size_t a, size_t n) {
  note();
  *p = __libc_memalign(a, n);
  return *p ? 0 : 12;
}
}

namespace {

// The render as the device layer calls it, counting what it allocates.
void countedRender(unsigned rate, int format, int samples, unsigned char* out, int channels) {
  // Counting is on just for the span of the render call, on the thread that makes it. The
  // signature is that of the render hook, so the second test can install this function in the
  // device layer.
  tCounting = true;
  eng::bufferSwitchCoreAudioQueue(rate, format, samples, out, channels);
  tCounting = false;
}

// Installs a four-band equalizer and a one-track mix for the life of the object. The engine gets
// pointers to the members, so an instance must outlive the last render; the destructor takes both
// pointers back.
struct EqOn {
  tPEQ eq;
  bool enable = true;
  tPEQ* table[8] = {};
  tMixParam mix;
  explicit EqOn(double fs) {
    eq.pEnable = &enable;
    for (int b = 0; b < 4; ++b) {
      // For b = 0 to 3 the first argument runs 3, 2, 1, 0 and the second 100, 400, 900, 1600, so
      // the bands differ from each other.
      eq.band[b].setupParam(3.0 - b, 100.0 * (b + 1) * (b + 1), 1.0, fs, eqTypePeaking);
      eq.band[b].bandOn = true;
    }
    table[0] = &eq;
    mix.trackCount = 1;
    setPEQClassToDSP(table);
    gAudioThread_setMixParam(&mix);
  }
  ~EqOn() {
    setPEQClassToDSP(nullptr);
    gAudioThread_setMixParam(nullptr);
  }
};

// Calls the render on the test thread with engine state planted by hand: no conversion and no
// device is involved. That gives exact control over formats, channel counts and request sizes.
TEST(RenderAllocation, DirectRenderOfEveryPathAllocatesNothing) {
  tonmorphLib_setOverride(QStringLiteral(TONMORPH_LIB));
  initAudioIO_parameters();
  eng::resetEngineState();
  initDsdParameters(384000);
  EqOn eq(384000);
  audioThread producer;
  tAudioFileInfo fi;
  fi.fs = 384000;
  // Far more samples than the loops below request, so the total length does not cut the run short.
  fi.totalSamples = 1ull << 40;
  producer.setParam(kCmdPlay, nullptr, &fi, nullptr, nullptr, 0, nullptr);
  setAudioIoThreadId(producer.registryIndex());
  std::vector<double2> data(64 * 4096, double2{0.25, -0.25});
  double2* blocks[64];
  // One bit per sample: a 4096-sample block takes 512 bytes per lane, or 1024 bytes for the pair,
  // hence the two pointers 512 bytes apart below.
  std::vector<unsigned char> dsd(64 * 4096 / 8 * 2, 0x69);
  unsigned char* pairs[128];
  for (int b = 0; b < 64; ++b) {
    blocks[b] = &data[size_t(b) * 4096];
    pairs[2 * b] = &dsd[size_t(b) * 1024];
    pairs[2 * b + 1] = &dsd[size_t(b) * 1024 + 512];
  }
  int word = kTmCommandPlayback;
  // The engine keeps the address of this local, as it does for the block tables stored next. They
  // have to stay in scope until the last render.
  eng::spCom.store(&word);
  eng::sDownSampleBuf0[0].store(blocks);
  eng::sDsdOrgBuffer[0].store(pairs);
  eng::sBufUnitSize[0].store(4096);
  eng::sNumBufBlk.store(64);
  eng::BufBlkSizeFs.store(4096);
  eng::sConvertCount[0].store(1ull << 40);
  eng::sDspProcStatus.store(1);
  eng::threadStatus.store(1);
  eng::sRingOpen.store(true);
  eng::sPrevPlayDataVlid.store(true);
  eng::playFs.store(384000);
  eng::sFadeReq[0].store(1);
  eng::sFadeReq[1].store(1);
  std::vector<uint32_t> out(8192 * 8);
  // The hook sees what the render thread would allocate.
  gCalls.store(0);
  tCounting = true;
  // Self-check of the counter: one malloc and one free must give 2, otherwise the zero expected at
  // the end would prove nothing. The volatile pointer keeps the optimizer from dropping the pair.
  void* volatile probe = std::malloc(16);
  std::free(probe);
  tCounting = false;
  ASSERT_EQ(gCalls.load(), 2);
  gCalls.store(0);
  for (int format : {0x12, 0x8012}) {
    // Sizes grow from 1000 to 2813, so requests do not line up with the 4096-sample blocks: three
    // calls add up to 3111 samples, the fourth takes the sum to 4222.
    for (int i = 0; i < 50; ++i)
      countedRender(384000, format, 1000 + i * 37, reinterpret_cast<unsigned char*>(out.data()), 2);
  }
  COscClass.sOscOn();
  for (int format : {0x12, 0x8012})
    countedRender(384000, format, 4000, reinterpret_cast<unsigned char*>(out.data()), 4);
  COscClass.sOscOff();
  // DSD formats at DSD64 (DoP float, DoP packed, native 32-bit).
  eng::playFs.store(2822400);
  for (int format : {0x8021, 0x21, 0x18021})
    for (int i = 0; i < 10; ++i)
      countedRender(2822400, format, 16 * 2048, reinterpret_cast<unsigned char*>(out.data()), 2);
  // The stop is also handled inside counted renders. The status was set to 1 above, so reading 0
  // afterwards shows that this path was really taken.
  eng::thread_stopReq.store(true);
  for (int i = 0; i < 20; ++i)
    countedRender(384000, 0x12, 4096, reinterpret_cast<unsigned char*>(out.data()), 2);
  EXPECT_EQ(gCalls.load(), 0) << "allocations or frees on the render thread";
  EXPECT_EQ(eng::threadStatus.load(), 0) << "the stop ran too";
  setAudioIoThreadId(-1);
  eng::resetEngineState();
}

// The same count on the full chain: the producer converts a file while the paced device calls the
// render from its own thread through the hook.
TEST(RenderAllocation, PlaybackThroughTheDeviceAllocatesNothingOnTheRenderThread) {
  tonmorphLib_setOverride(QStringLiteral(TONMORPH_LIB));
  initAudioIoParameters();
  eng::resetEngineState();
  initAudioIO_parameters();
  const std::string dir = std::string(BINARY_DIR) + "/render_alloc";
  tb::run("mkdir -p " + tb::shellQuote(dir));
  const std::string src = dir + "/src.wav";
  std::vector<uint8_t> pcm(96000 * 6);
  // One 3-byte little-endian sample per step. 576000 bytes make 96000 stereo frames, one second;
  // the peak of 3000000 stays inside the 24-bit range of 8388607.
  for (size_t i = 0; i + 3 <= pcm.size(); i += 3) {
    const int32_t v = int32_t(std::lrint(3000000 * std::sin(double(i) * 0.001)));
    pcm[i] = uint8_t(v), pcm[i + 1] = uint8_t(v >> 8), pcm[i + 2] = uint8_t(v >> 16);
  }
  ASSERT_TRUE(tb::riffFile({{"fmt ", tb::fmtPayload(2, 24, 96000)}, {"data", pcm}}).writeFile(src));

  audioThread producer;
  ASSERT_TRUE(producer.libraryLoaded());
  setAudioIoThreadId(producer.registryIndex());
  std::atomic<bool> done{false};
  // Without a context object Qt runs the lambda directly on the emitting thread. No event loop is
  // needed, but the flag must be atomic.
  QObject::connect(&producer, &audioThread::allTransactionsDone_, [&](int) { done.store(true); });
  CCoreAudioIOThread::setRenderHook(&countedRender);
  CCoreAudioIOThread::setNameLists(coreAudio_defaultNameLists());
  virt_setConfig("Alloc,ch=2,rates=96000,clock=paced");
  std::unique_ptr<CCoreAudioIOThread> dev(new CCoreAudioIOThread);
  dev->getDevNames();
  int id = -1;
  for (int i = 0; i < dev->mDevCount; ++i)
    if (dev->mDevNames[i] == QStringLiteral("Alloc")) id = int(dev->mDevIds[i]);
  ASSERT_GE(id, 0);
  dev->selectDevice(id);
  dev->setSamplingFreq(id, 96000);
  initDsdParameters(96000);
  EqOn eq(96000);

  tAudioFileInfo fi;
  fi.fs = 96000;
  fi.bits = 24;
  fi.channels = 2;
  fi.totalSamples = 96000;
  tTonmorphParam p;
  p.srcPath = QString::fromStdString(src);
  p.dstPath = QString::fromStdString(dir + "/play.wav");
  p.fsIndex = 3;
  p.com.command = kTmCommandPlayback;
  p.com.outSample = 96000;
  tDspVolItem vol[kDspVolItems];
  for (auto& it : vol) it = tDspVolItem{-1, 0, 0, 0};
  tWaveEditParam edit{0, 4800, 0.8, 4800, 96000};
  setDspVolume(0, &edit, 96000, 96000, 0, vol);
  producer.setParam(kCmdPlay, &p, &fi, nullptr, vol, 0, nullptr);
  gCalls.store(0);
  // Two channels select the I/O procedure, so setup returns while the device plays. On the queue
  // path it would hold this thread until a stop request.
  CCoreAudioIOThread::setup(id);
  producer.addTransaction(new ClassTonmorph(2));
  ASSERT_TRUE(tb::waitFor([&] { return done.load(); }, 20000));
  dev->AudioStopReq();
  CCoreAudioIOThread::Term(0);
  CCoreAudioIOThread::setRenderHook(nullptr);
  // Shows that audio really flowed; a device that never rendered would also have counted zero
  // allocations.
  EXPECT_GT(gAudioThread_getCurrentOutSampleCount(), 96000);
  EXPECT_EQ(gCalls.load(), 0) << "allocations or frees on the render thread";
  setAudioIoThreadId(-1);
  virt_setConfig("");
}

}  // namespace
