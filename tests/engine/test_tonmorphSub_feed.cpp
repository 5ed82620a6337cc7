// The playback feed through fake callbacks, stops and failures of file
// conversions (nothing partial is left, an existing target stays intact),
// and the refusals made before anything is written.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <string>
#include <thread>
#include <vector>

#include "engine/convPlan.h"
#include "engine/dspTypes.h"
#include "engine/tonmorph.h"
#include "tests/support/byteImage.h"
#include "tests/support/driverFiles.h"
#include "tests/support/dspTestUtil.h"
#include "tests/support/testEnv.h"

namespace {

class Feed : public tb::ScratchDir {
 protected:
  std::vector<std::string> listDir() {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = d ? readdir(d) : nullptr) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    if (d) closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }
  void writeTone(const std::string& name, unsigned rate, long long frames) {
    ASSERT_TRUE(drv::writeWav(path(name), 2, 16, 1, rate,
                              drv::pcmBytes(dspt::sine(0.5, 1000, rate, frames), 2, 16)));
  }
};

// ---- a recording fake of the caller's two callbacks
struct Call {
  unsigned long long produced;
  int n, outBlock, slot, blockBytes;
  void* ring;
  unsigned char** pairs;
  int firLen, stream;
  int commandAtCall;
};
struct Fake {
  std::vector<Call> calls;
  int stopAt = -1;      // index of the call that answers -1
  int doneAnswers = 0;  // waitDone answers 0 this many times, then 1
  int waitCalls = 0;
  bool doneBitAtWait = false;
  volatile tTonmorphCom* com = nullptr;
};
Fake* gFake;
int fakeFin(unsigned long long produced, int n, int outBlock, int slot, int blockBytes, void* ring,
            unsigned char** pairs, int firLen, int stream) {
  gFake->calls.push_back(
      {produced, n, outBlock, slot, blockBytes, ring, pairs, firLen, stream, gFake->com->command});
  return int(gFake->calls.size()) - 1 == gFake->stopAt ? -1 : 0;
}
int fakeWait() {
  ++gFake->waitCalls;
  gFake->doneBitAtWait = (gFake->com->command & kTmCommandDone) != 0;
  return gFake->waitCalls > gFake->doneAnswers ? 1 : 0;
}

drv::Result feed(Fake& f, const drv::Request& r) {
  static tTonmorphCom com;
  com = tTonmorphCom{};
  gFake = &f;
  f.com = &com;
  return drv::convert(r, &fakeFin, &fakeWait, &com);
}

// Playback: the ring slots cycle, every block is announced with the
// produced count, the block geometry and (DSD sources at another rate) the
// filter length; nothing is written; the done bit is set before waitDone is
// polled, and polled until it answers.
TEST_F(Feed, PlaybackRingCyclesAndHandshake) {
  struct C {
    const char* name;
    bool dsdSource;
    int fsIndex, fileType, bits, ringBlocks;
  } cases[] = {
      {"44.1k PCM to 48k", false, 1, 0, 24, 4},       {"44.1k PCM to 44.1k", false, 0, 0, 16, 64},
      {"44.1k PCM fed at DSD64", false, 16, 2, 1, 2}, {"DSD64 to 44.1k", true, 0, 0, 24, 3},
      {"DSD64 to 176.4k", true, 4, 0, 24, 64},        {"DSD64 to DSD64", true, 16, 2, 1, 2},
  };
  const long long pcmFrames = 44100 * 3;
  writeTone("src.wav", 44100, pcmFrames);
  drv::Bits bits = drv::modulate(dspt::sine(0.5, 1000, 2822400, 2822400));
  ASSERT_TRUE(drv::writeDsf(path("src.dsf"), 2822400, bits, 2822400));
  for (const C& c : cases) {
    SCOPED_TRACE(c.name);
    Fake f;
    f.doneAnswers = 2;
    drv::Request r;
    r.src = path(c.dsdSource ? "src.dsf" : "src.wav");
    r.dst = path("never.wav");
    r.command = kTmCommandPlayback;
    r.fsIndex = c.fsIndex;
    r.fileType = c.fileType;
    r.bits = c.bits;
    r.ringBlocks = c.ringBlocks;
    r.in = 0;
    r.out = c.dsdSource ? 2822400 : pcmFrames;
    drv::Result res = feed(f, r);
    ASSERT_EQ(res.code, 0);
    EXPECT_FALSE(drv::exists(r.dst));
    // The plan the driver follows, for the expected geometry.
    tConvPlanInput pin{};
    pin.srcType = c.dsdSource ? 2 : 0;
    pin.srcFs = c.dsdSource ? 2822400 : 44100;
    pin.srcBits = c.dsdSource ? 1 : 16;
    pin.srcCh = 2;
    pin.dataBytes = c.dsdSource ? 2822400 / 4 : pcmFrames * 4;
    pin.dstType = c.fileType;
    pin.dstFs = gFsTable[c.fsIndex];
    pin.dstBits = unsigned(c.bits);
    pin.dstCh = 2;
    pin.fileMode = false;
    pin.inSample = 0;
    pin.outSample = r.out;
    pin.ringBlocks = c.ringBlocks;
    tConvPlan p = makeConvPlan(pin);
    ASSERT_EQ(p.result, 0);
    const long long blocks = (p.outCount + p.outBlock - 1) / p.outBlock;
    ASSERT_EQ((long long)f.calls.size(), blocks);
    unsigned long long produced = 0;
    for (size_t k = 0; k < f.calls.size(); ++k) {
      const Call& call = f.calls[k];
      produced += unsigned(call.n);
      EXPECT_EQ(call.slot, int(k % unsigned(c.ringBlocks))) << k;
      EXPECT_EQ(call.produced, produced);
      EXPECT_EQ(call.outBlock, int(p.outBlock));
      EXPECT_EQ(call.blockBytes, c.bits == 1 ? int((p.outBlock + 7) / 8) : int(p.outBlock * 16));
      EXPECT_EQ(call.firLen, (c.dsdSource && !p.sameRate) ? int(p.taps) : 0);
      EXPECT_EQ(call.ring, f.calls[0].ring);
      EXPECT_EQ(call.commandAtCall & kTmCommandDone, 0);
    }
    EXPECT_EQ((long long)produced, p.outCount);
    EXPECT_EQ(f.waitCalls, 3);
    EXPECT_TRUE(f.doneBitAtWait);
    EXPECT_EQ(res.progress, 100);
  }
}

// The ring holds the converted samples: a PCM feed at the same rate hands
// out exactly the source samples, block by block, the tail of the last block
// silent.
TEST_F(Feed, RingBlocksCarryTheSamples) {
  const long long frames = 200000;
  std::vector<uint8_t> data = drv::pcmBytes(dspt::sine(0.25, 440, 44100, frames, 0.5), 2, 16);
  ASSERT_TRUE(drv::writeWav(path("src.wav"), 2, 16, 1, 44100, data));
  static std::vector<double2> seen;
  seen.clear();
  struct Cb {
    static int fin(unsigned long long, int n, int outBlock, int slot, int, void* ring,
                   unsigned char**, int, int) {
      double2* b = static_cast<double2**>(ring)[slot];
      for (int i = 0; i < n; ++i) seen.push_back(b[i]);
      for (int i = n; i < outBlock; ++i)
        if (b[i].left != 0 || b[i].right != 0) return -2;
      return 0;
    }
    static int done() { return 1; }
  };
  drv::Request r;
  r.src = path("src.wav");
  r.dst = path("x.wav");
  r.command = kTmCommandPlayback;
  r.fsIndex = 0;
  r.ringBlocks = 5;
  r.in = 1000;
  r.out = frames;
  ASSERT_EQ(drv::convert(r, &Cb::fin, &Cb::done).code, 0);
  ASSERT_EQ((long long)seen.size(), frames - 1000);
  for (long long i = 0; i < frames - 1000; ++i) {
    const size_t o = size_t(i + 1000) * 4;
    const double l = int16_t(data[o] | data[o + 1] << 8) / 32768.0;
    const double rr = int16_t(data[o + 2] | data[o + 3] << 8) / 32768.0;
    ASSERT_EQ(seen[size_t(i)].left, l) << i;
    ASSERT_EQ(seen[size_t(i)].right, rr) << i;
  }
}

// A -1 from blockFin stops the run: -255 for a PCM target, -254 for a DSD
// one, waitDone is called exactly once, no done bit; in file mode no target
// (and no temporary file) remains and an existing target is untouched.
TEST_F(Feed, StopFromTheBlockCallback) {
  writeTone("src.wav", 44100, 44100 * 20);
  drv::Bits dsd = drv::randomBits(2, 2822400 * 20 / 8, 3);
  ASSERT_TRUE(drv::writeDsf(path("src.dsf"), 2822400, dsd, 2822400 * 20));
  struct C {
    int command, fileType, fsIndex, bits, code;
    bool existing;
    const char* src = "src.wav";
  } cases[] = {
      {kTmCommandPlayback, 0, 1, 24, kTmStoppedPcm, false},
      {kTmCommandPlayback, 2, 16, 1, kTmStoppedDsd, false},
      {kTmCommandWriteFile, 0, 1, 24, kTmStoppedPcm, false},
      {kTmCommandWriteFile, 0, 1, 24, kTmStoppedPcm, true},
      {kTmCommandWriteFile, 2, 16, 1, kTmStoppedDsd, true},
      {kTmCommandWriteFile, 3, 17, 1, kTmStoppedDsd, false},
      {kTmCommandWriteFile, 2, 16, 1, kTmStoppedDsd, true, "src.dsf"},
      {kTmCommandWriteFile, 3, 16, 1, kTmStoppedDsd, false, "src.dsf"},
      {kTmCommandWriteFile, 0, 2, 24, kTmStoppedPcm, true, "src.dsf"},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(testing::Message() << "command " << c.command << " type " << c.fileType
                                    << (c.existing ? " over an existing target" : ""));
    const std::string target = path(c.fileType == 0   ? "dst.wav"
                                    : c.fileType == 2 ? "dst.dsf"
                                                      : "dst.dff");
    for (const char* n : {"dst.wav", "dst.dsf", "dst.dff"}) std::remove(path(n).c_str());
    if (c.existing) {
      ASSERT_TRUE(drv::writeWav(target, 1, 16, 1, 8000, std::vector<uint8_t>(100, 7)));
    }
    const std::string before = c.existing ? tb::sha256(target) : "";
    Fake f;
    f.stopAt = 2;
    drv::Request r;
    r.src = path(c.src);
    r.dst = target;
    r.command = c.command;
    r.fileType = c.fileType;
    r.fsIndex = c.fsIndex;
    r.bits = c.bits;
    r.out = 44100 * 20;
    EXPECT_EQ(feed(f, r).code, c.code);
    EXPECT_EQ(f.calls.size(), 3u);
    EXPECT_EQ(f.waitCalls, 1);
    EXPECT_FALSE(f.doneBitAtWait);
    if (c.existing) {
      EXPECT_EQ(tb::sha256(target), before);
    } else {
      EXPECT_FALSE(drv::exists(target));
    }
    std::vector<std::string> names = listDir();
    EXPECT_EQ(names.size(), c.existing ? 3u : 2u)
        << "a temporary file was left: " << testing::PrintToString(names);
  }
}

// Refusals before anything is written: same file as the source (path,
// symlink, hard link), a missing or unreadable source, a bad source count,
// zero header fields, an unknown extension, nothing in range.
TEST_F(Feed, RefusalsLeaveEverythingAsItWas) {
  writeTone("src.wav", 48000, 4800);
  ASSERT_EQ(::symlink(path("src.wav").c_str(), path("link.wav").c_str()), 0);
  ASSERT_EQ(::link(path("src.wav").c_str(), path("hard.wav").c_str()), 0);
  // Header fields that would divide by zero: channels, bits, rate 0.
  auto zeroWav = [&](const std::string& name, unsigned ch, unsigned bits, unsigned rate) {
    tb::ByteImage b;
    b.fourcc("RIFF").u32le(0).fourcc("WAVE");
    auto fmt = b.beginChunk("fmt ");
    b.u16le(1).u16le(uint16_t(ch)).u32le(rate).u32le(0).u16le(0).u16le(uint16_t(bits));
    b.endChunk(fmt);
    auto d = b.beginChunk("data");
    b.fill(4000, 1);
    b.endChunk(d);
    b.patch32le(4, uint32_t(b.size() - 8));
    FILE* f = std::fopen(path(name).c_str(), "wb");
    std::fwrite(b.b.data(), 1, b.size(), f);
    std::fclose(f);
  };
  zeroWav("ch0.wav", 0, 16, 48000);
  zeroWav("bits0.wav", 2, 0, 48000);
  zeroWav("rate0.wav", 2, 16, 0);
  ASSERT_TRUE(drv::writeWav(path("src.aif"), 2, 16, 1, 48000, std::vector<uint8_t>(400, 0)));
  ASSERT_EQ(::mkdir(path("folder.wav").c_str(), 0755), 0);  // opens, but cannot be read
  // DSF headers with channels, rate or bits 0 (the words at 52, 56 and 60).
  for (int field : {52, 56, 60}) {
    const std::string name = "zero" + std::to_string(field) + ".dsf";
    ASSERT_TRUE(drv::writeDsf(path(name), 2822400, drv::randomBits(2, 4096, 1), 8 * 4096));
    FILE* f = std::fopen(path(name).c_str(), "r+b");
    std::fseek(f, field, SEEK_SET);
    const uint32_t zero = 0;
    std::fwrite(&zero, 4, 1, f);
    std::fclose(f);
  }
  const std::string srcSum = tb::sha256(path("src.wav"));
  const std::vector<std::string> before = listDir();
  struct C {
    const char* name;
    std::string src, dst;
    long long in, out;
    int code;
  } cases[] = {
      {"same path", path("src.wav"), path("src.wav"), 0, 4800, kTmErrWriteOpen},
      {"symlink to the source", path("src.wav"), path("link.wav"), 0, 4800, kTmErrWriteOpen},
      {"hard link to the source", path("src.wav"), path("hard.wav"), 0, 4800, kTmErrWriteOpen},
      {"missing source", path("none.wav"), path("dst.wav"), 0, 4800, kTmErrReadOpen},
      {"unreadable source (any failure code)", path("folder.wav"), path("dst.wav"), 0, 4800, 0},
      {"channels 0", path("ch0.wav"), path("dst.wav"), 0, 100, kTmErrSearchFmt},
      {"bits 0", path("bits0.wav"), path("dst.wav"), 0, 100, kTmErrSearchFmt},
      {"rate 0", path("rate0.wav"), path("dst.wav"), 0, 100, kTmErrSearchFmt},
      {"unknown extension", path("src.aif"), path("dst.wav"), 0, 100, kTmErrCheckHeader},
      {"DSF channels 0 (any failure code)", path("zero52.dsf"), path("dst.wav"), 0, 100, 0},
      {"DSF rate 0 (any failure code)", path("zero56.dsf"), path("dst.wav"), 0, 100, 0},
      {"DSF bits 0 (any failure code)", path("zero60.dsf"), path("dst.wav"), 0, 100, 0},
      {"empty range", path("src.wav"), path("dst.wav"), 100, 100, kTmErrNothingToConvert},
      {"IN past the end", path("src.wav"), path("dst.wav"), 90000, 90100, kTmErrNothingToConvert},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.name);
    drv::Request r;
    r.src = c.src;
    r.dst = c.dst;
    r.fsIndex = 1;
    r.bits = 16;
    r.in = c.in;
    r.out = c.out;
    drv::Result res = drv::convert(r);
    if (c.code == 0) {
      EXPECT_LT(res.code, 0);
    } else {
      EXPECT_EQ(res.code, c.code);
    }
    EXPECT_FALSE(res.doneSeen);
    EXPECT_EQ(tb::sha256(path("src.wav")), srcSum);
    EXPECT_EQ(listDir(), before);
  }
  // An empty range with a rate change still reads the filter's look-ahead:
  // no target samples, an empty data chunk, the handshake and 0.
  {
    drv::Request r;
    r.src = path("src.wav");
    r.dst = path("empty.wav");
    r.fsIndex = 0;
    r.bits = 16;
    r.in = r.out = 100;
    drv::Result res = drv::convert(r);
    EXPECT_EQ(res.code, 0);
    EXPECT_TRUE(res.doneSeen);
    std::u16string p16 = tb::u16(r.dst);
    tAudioFileRawInfo info{};
    ASSERT_EQ(getAudioFileInformation(tb::wp(p16), reinterpret_cast<unsigned*>(&info)), 0);
    EXPECT_EQ(info.fs, 44100u);
    EXPECT_EQ(info.sizeLow, 0u);
    EXPECT_EQ(info.sizeHigh, 0u);
    std::remove(r.dst.c_str());
  }
  // Source count other than 1, before anything is opened.
  std::u16string dst = tb::u16(path("dst.wav")), src = tb::u16(path("src.wav"));
  short* srcs[1] = {tb::wp(src)};
  int count = 2, progress = 0;
  tTonmorphSendParams send{};
  send.progress = &progress;
  send.bits = 16;
  send.dstChannels = 2;
  tTonmorphCom com{};
  com.command = 1;
  com.outSample = 100;
  EXPECT_EQ(tonmorphert(tb::wp(dst), srcs, nullptr, &send, nullptr, &count, &com, nullptr, nullptr,
                        nullptr),
            kTmErrSrcCount);
  EXPECT_EQ(listDir(), before);
}

// An unreadable source (permissions; skipped as root, who reads anyway).
TEST_F(Feed, UnreadableSource) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  writeTone("src.wav", 48000, 4800);
  ASSERT_EQ(::chmod(path("src.wav").c_str(), 0), 0);
  drv::Request r;
  r.src = path("src.wav");
  r.dst = path("dst.wav");
  r.fsIndex = 1;
  r.out = 4800;
  EXPECT_EQ(drv::convert(r).code, kTmErrReadOpen);
  EXPECT_FALSE(drv::exists(r.dst));
  ::chmod(path("src.wav").c_str(), 0644);
}

// A full disk (a file size limit in a child process): the write fails with
// its code, no partial target remains, an existing target is intact.
TEST_F(Feed, FullDiskFailsAndKeepsTheOldTarget) {
  writeTone("src.wav", 44100, 44100 * 4);
  drv::Bits dsd = drv::randomBits(2, 2822400 * 4 / 8, 5);
  ASSERT_TRUE(drv::writeDsf(path("src.dsf"), 2822400, dsd, 2822400 * 4));
  struct C {
    int fileType, fsIndex, bits;
    rlim_t limit;
    const char* src = "src.wav";
  } cases[] = {{0, 5, 24, 300000},
               {0, 1, 16, 500000},
               {0, 0, 16, 100},
               {2, 16, 1, 200000},
               {3, 17, 1, 300000},
               {2, 16, 1, 200000, "src.dsf"},
               {3, 16, 1, 100000, "src.dsf"},
               {0, 4, 24, 400000, "src.dsf"}};
  for (const C& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.fileType << " limit " << c.limit);
    const std::string target = path(c.fileType == 0   ? "dst.wav"
                                    : c.fileType == 2 ? "dst.dsf"
                                                      : "dst.dff");
    for (const char* n : {"dst.wav", "dst.dsf", "dst.dff"}) std::remove(path(n).c_str());
    ASSERT_TRUE(drv::writeWav(target, 1, 16, 1, 8000, std::vector<uint8_t>(50, 3)));
    const std::string before = tb::sha256(target);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit lim{c.limit, c.limit};
      setrlimit(RLIMIT_FSIZE, &lim);
      drv::Request r;
      r.src = path(c.src);
      r.dst = target;
      r.fileType = c.fileType;
      r.fsIndex = c.fsIndex;
      r.bits = c.bits;
      r.out = 44100LL * 4 * (std::string(c.src) == "src.dsf" ? 64 : 1);
      _exit(-drv::convert(r).code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    const int code = -WEXITSTATUS(status);
    EXPECT_TRUE(code == kTmErrWriteData || code == kTmErrCreateHeader || code == kTmErrUpdateSize)
        << code;
    EXPECT_EQ(tb::sha256(target), before);
    EXPECT_EQ(listDir().size(), 3u)
        << "a temporary file was left: " << testing::PrintToString(listDir());
  }
}

// Playback shared words under threads: another thread watches progress and
// the command word while the feed runs and asks for a stop through the
// callback; clean under ThreadSanitizer.
TEST_F(Feed, SharedWordsAcrossThreads) {
  writeTone("src.wav", 44100, 44100 * 10);
  static std::atomic<bool> stopAsked;
  static std::atomic<int> blocksSeen;
  stopAsked = false;
  blocksSeen = 0;
  struct Cb {
    static int fin(unsigned long long, int, int, int, int, void*, unsigned char**, int, int) {
      ++blocksSeen;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      return stopAsked.load() ? -1 : 0;
    }
    static int done() { return 1; }
  };
  static tTonmorphCom com;
  com = tTonmorphCom{};
  com.command = kTmCommandPlayback;
  com.outSample = 44100 * 10;
  com.ringBlocks = 8;
  com.realTime = 1;
  int progress = 0;
  std::atomic<bool> finished{false};
  int lastSeen = 0;
  bool monotonic = true;
  std::thread watcher([&] {
    while (!finished.load()) {
      const int p = __atomic_load_n(&progress, __ATOMIC_ACQUIRE);
      if (p < lastSeen) monotonic = false;
      lastSeen = p;
      if (blocksSeen.load() >= 20) stopAsked = true;
      (void)__atomic_load_n(&com.command, __ATOMIC_ACQUIRE);
      std::this_thread::yield();
    }
  });
  std::u16string dst = tb::u16(path("x.wav")), src = tb::u16(path("src.wav"));
  short* srcs[1] = {tb::wp(src)};
  int count = 1;
  tTonmorphSendParams send{};
  send.progress = &progress;
  send.fsIndex = 1;
  send.bits = 24;
  send.dstChannels = 2;
  const int code = tonmorphert(tb::wp(dst), srcs, nullptr, &send, nullptr, &count, &com, &Cb::fin,
                               &Cb::done, nullptr);
  finished = true;
  watcher.join();
  EXPECT_EQ(code, kTmStoppedPcm);
  EXPECT_TRUE(monotonic);
  EXPECT_GE(blocksSeen.load(), 20);
}

}  // namespace

namespace {

// Sources whose headers promise more than the file holds, or sizes that are
// not whole frames: every conversion ends with a code (no crash, no overrun
// under the sanitizers), and a target that exists holds no more than the
// region asked for.
TEST_F(Feed, DamagedSourcesNeverOverrun) {
  auto truncate = [&](const std::string& name, long keep) {
    ASSERT_EQ(::truncate(path(name).c_str(), keep), 0);
  };
  auto patch32 = [&](const std::string& name, long at, uint32_t v) {
    FILE* f = std::fopen(path(name).c_str(), "r+b");
    std::fseek(f, at, SEEK_SET);
    std::fwrite(&v, 4, 1, f);
    std::fclose(f);
  };
  // WAV whose data runs past the end of the file.
  writeTone("cut.wav", 44100, 44100);
  truncate("cut.wav", 44 + 44100 * 2);
  // WAV whose data is not a whole number of frames.
  ASSERT_TRUE(
      drv::writeWav(path("odd.wav"), 2, 24, 1, 48000, std::vector<uint8_t>(6 * 1000 + 5, 9)));
  // DSF whose sample count promises more than its blocks hold.
  ASSERT_TRUE(
      drv::writeDsf(path("long.dsf"), 2822400, drv::randomBits(2, 4096 * 3, 2), 8 * 4096 * 3));
  patch32("long.dsf", 64, 8 * 4096 * 40);
  // DSF cut in the middle of its blocks.
  ASSERT_TRUE(
      drv::writeDsf(path("cut.dsf"), 2822400, drv::randomBits(2, 4096 * 8, 3), 8 * 4096 * 8));
  truncate("cut.dsf", 92 + 4096 * 5 + 100);
  // DSDIFF cut in the middle of its sound data.
  ASSERT_TRUE(drv::writeDff(path("cut.dff"), 2822400, drv::randomBits(2, 50000, 4)));
  truncate("cut.dff", 20000);
  struct C {
    const char* src;
    int fsIndex, fileType, bits;
  } cases[] = {{"cut.wav", 1, 0, 24}, {"cut.wav", 0, 0, 16},  {"odd.wav", 0, 0, 24},
               {"odd.wav", 1, 0, 16}, {"long.dsf", 0, 0, 24}, {"long.dsf", 16, 2, 1},
               {"cut.dsf", 2, 0, 24}, {"cut.dsf", 16, 3, 1},  {"cut.dff", 16, 2, 1},
               {"cut.dff", 4, 0, 24}};
  for (const C& c : cases) {
    SCOPED_TRACE(testing::Message() << c.src << " -> " << gFsTable[c.fsIndex]);
    drv::Request r;
    r.src = path(c.src);
    r.dst = path(c.fileType == 0 ? "dst.wav" : c.fileType == 2 ? "dst.dsf" : "dst.dff");
    r.fsIndex = c.fsIndex;
    r.fileType = c.fileType;
    r.bits = c.bits;
    r.out = 1LL << 40;
    drv::Result res = drv::convert(r);
    EXPECT_LE(res.code, 0);
    if (res.code < 0) {
      EXPECT_FALSE(drv::exists(r.dst));
    } else {
      std::u16string p16 = tb::u16(r.dst);
      tAudioFileRawInfo info{};
      EXPECT_EQ(getAudioFileInformation(tb::wp(p16), reinterpret_cast<unsigned*>(&info)), 0);
      const unsigned long long bytes = (unsigned long long)info.sizeHigh << 32 | info.sizeLow;
      EXPECT_LE(bytes, 64ULL << 20);
    }
    std::remove(r.dst.c_str());
  }
}

}  // namespace
