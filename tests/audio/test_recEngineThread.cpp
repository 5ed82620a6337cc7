// The recorder end to end: a test capture side fills the engine's record ring
// of track 0 as a capture path would, the recorder thread writes it into a
// WAV file, and sox, libsndfile and our own reader check what reached it.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "audio/audioEngine.h"
#include "audio/recEngineThread.h"
#include "tests/support/recTestFeeder.h"
#include "tests/support/testEnv.h"
#include "tests/support/wavCheck.h"

namespace {

constexpr int kFrames = 64;  // frames per record block

// Frame i of the pushed material: a ramp over the whole recording, exact in
// 32-bit float and in 24-bit integers (multiples of 2^-19), the right
// channel the negated half of the left.
double2 rampFrame(uint64_t i) {
  const double l = double(i % (1u << 20)) / double(1u << 19) - 1.0;
  return double2{l, -0.5 * l};
}

class Recorder : public tb::ScratchDir {
 protected:
  void SetUp() override {
    tb::ScratchDir::SetUp();
    ASSERT_EQ(test_recAllocateBlocks(kFrames), 0);
  }
  void TearDown() override {
    if (rec) {
      rec->recStop();
      rec->waitIdle(5000);
      rec.reset();
    }
    test_recFreeBlocks();
    tb::ScratchDir::TearDown();
  }

  // Queues one recording to `file`.
  void begin(const std::string& file, unsigned bits = 16, unsigned channels = 2) {
    rec = std::make_unique<recEngineThread>();
    QObject::connect(
        rec.get(), &recEngineThread::recStopped, rec.get(), [this] { ++stopped; },
        Qt::DirectConnection);
    tRecParameters p;
    p.path = QString::fromStdString(file);
    p.rate = 96000;
    p.bits = bits;
    p.channels = channels;
    p.samplesPerBlock = test_recFramesPerBlock();
    rec->setRecParameters(&p);
    rec->addTransaction(new ClassRecEngine);
  }
  // Starts and waits until the recorder holds its ring position.
  void startRecording() {
    rec->recStart();
    ASSERT_TRUE(tb::waitFor([&] { return rec->controlFlags()->recording.load() != 0; }));
  }
  // Stops and waits for the command's end; its result.
  int stopRecording() {
    rec->recStop();
    EXPECT_TRUE(rec->waitIdle(10000));
    EXPECT_EQ(stopped.load(), 1);
    return rec->lastResult();
  }

  // Captures `blocks` blocks continuing the ramp.
  void push(int blocks) {
    std::vector<double2> f(size_t(blocks) * kFrames);
    for (auto& v : f) v = rampFrame(pushed++);
    ASSERT_EQ(test_recCaptureBlocks(f.data(), blocks), 0);
  }
  // Waits until the recorder has taken every ready block.
  bool drained() {
    return tb::waitFor([] { return tellRecordableBlocks(0) == 0; }, 5000);
  }

  // The file's samples as sox decodes them (interleaved doubles).
  std::vector<double> soxSamples(const std::string& file) {
    const std::string raw = path("sox.f64");
    EXPECT_EQ(tb::run("sox -V1 " + tb::shellQuote(file) + " -t f64 " + tb::shellQuote(raw)), 0);
    std::vector<uint8_t> b = tb::readAll(raw);
    std::vector<double> d(b.size() / 8);
    std::memcpy(d.data(), b.data(), d.size() * 8);
    return d;
  }

  std::unique_ptr<recEngineThread> rec;
  std::atomic<int> stopped{0};
  uint64_t pushed = 0;
};

TEST_F(Recorder, StartThenStopWithNoBlocksGivesAnEmptyDataChunk) {
  const std::string file = path("empty.wav");
  begin(file);
  startRecording();
  EXPECT_EQ(stopRecording(), kRecOk);
  EXPECT_EQ(rec->controlFlags()->done.load(), 1);
  tb::WrittenWav w = tb::readWrittenWav(file);
  ASSERT_TRUE(tb::wavSizesConsistent(w));
  EXPECT_EQ(w.dataOffset, 32768u);
  EXPECT_EQ(w.dataSize, 0u);
  EXPECT_EQ(w.formatTag, 1);
  EXPECT_EQ(w.channels, 2);
  EXPECT_EQ(w.bits, 16);
  EXPECT_EQ(w.rate, 96000u);
  EXPECT_EQ(tb::sndfileFrames(file), 0);
}

TEST_F(Recorder, StopWithoutStartLeavesNoFile) {
  const std::string file = path("never.wav");
  begin(file);
  push(10);  // capture before the start is not part of the recording
  EXPECT_EQ(stopRecording(), kRecOk);
  EXPECT_EQ(rec->controlFlags()->done.load(), 1);
  EXPECT_FALSE(std::ifstream(file).good());
  // The next command runs on a fresh set of flags.
  const std::string again = path("again.wav");
  stopped = 0;
  tRecParameters p;
  p.path = QString::fromStdString(again);
  p.rate = 48000;
  p.bits = 24;
  p.channels = 2;
  p.samplesPerBlock = kFrames;
  rec->setRecParameters(&p);
  rec->addTransaction(new ClassRecEngine);
  EXPECT_EQ(rec->controlFlags()->stop.load(), 0);
  startRecording();
  EXPECT_EQ(stopRecording(), kRecOk);
  EXPECT_EQ(tb::readWrittenWav(again).rate, 48000u);
}

// Blocks are written in batches once more than 128 are ready.
TEST_F(Recorder, OneHundredTwentyNineReadyBlocksAreWrittenOneHundredTwentyEightWait) {
  const std::string file = path("batch.wav");
  begin(file, 32);
  startRecording();
  push(128);
  std::this_thread::sleep_for(std::chrono::milliseconds(6 * ClassRecEngine::kPollMs));
  EXPECT_EQ(tellRecordableBlocks(0), 128);
  push(1);
  EXPECT_TRUE(drained());
  EXPECT_EQ(stopRecording(), kRecOk);
  tb::WrittenWav w = tb::readWrittenWav(file);
  ASSERT_TRUE(tb::wavSizesConsistent(w));
  EXPECT_EQ(w.dataSize, 129u * kFrames * 8);
}

// Capture started before the recording (discarded) puts the recording's
// first block deep in the ring; 300 blocks then cross the wrap from 255 to 0
// and must come out as the pushed ramp, in order, sample for sample.
TEST_F(Recorder, ThreeHundredBlocksAcrossTheRingWrapComeOutInOrder) {
  const std::string file = path("wrap.wav");
  push(200);  // pre-roll
  begin(file, 32);
  startRecording();
  EXPECT_EQ(tellRecordableBlocks(0), 0);
  const uint64_t first = pushed;
  push(150);
  ASSERT_TRUE(drained());
  push(150);
  EXPECT_EQ(stopRecording(), kRecOk);
  EXPECT_EQ(rec->controlFlags()->lostBlocks.load(), 0u);

  tb::WrittenWav w = tb::readWrittenWav(file);
  ASSERT_TRUE(tb::wavSizesConsistent(w));
  EXPECT_EQ(w.formatTag, 3);
  ASSERT_EQ(w.dataSize, 300u * kFrames * 2 * 4);
  const float* s = reinterpret_cast<const float*>(w.data.data());
  size_t wrong = 0;
  for (uint64_t i = 0; i < 300u * kFrames; ++i) {
    const double2 e = rampFrame(first + i);
    if (s[2 * i] != float(e.left) || s[2 * i + 1] != float(e.right)) ++wrong;
  }
  EXPECT_EQ(wrong, 0u);
}

// A capture side that laps the recorder overwrites blocks not yet written:
// those are counted and skipped, and the file holds the newest 256 blocks,
// never a stale or doubled one.
TEST_F(Recorder, AnOverrunIsCountedAndOnlyIntactBlocksAreWritten) {
  const std::string file = path("overrun.wav");
  begin(file, 24);
  startRecording();
  const uint64_t first = pushed;
  push(300);  // one delivery: the recorder sees 300 ready at its next poll
  ASSERT_TRUE(drained());
  EXPECT_EQ(rec->controlFlags()->lostBlocks.load(), 44u);
  EXPECT_EQ(stopRecording(), kRecOk);

  tb::WrittenWav w = tb::readWrittenWav(file);
  ASSERT_TRUE(tb::wavSizesConsistent(w));
  ASSERT_EQ(w.dataSize, 256u * kFrames * 2 * 3);
  auto s24 = [&](size_t k) {
    const uint8_t* p = w.data.data() + 3 * k;
    return int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
  };
  size_t wrong = 0;
  for (uint64_t i = 0; i < 256u * kFrames; ++i) {
    const double2 e = rampFrame(first + 44u * kFrames + i);
    if (s24(2 * i) != std::lround(e.left * 8388608.0) ||
        s24(2 * i + 1) != std::lround(e.right * 8388608.0))
      ++wrong;
  }
  EXPECT_EQ(wrong, 0u);
}

// Every format the recorder writes, read back by sox and libsndfile.
TEST_F(Recorder, FormatsReadBySoxAndLibsndfile) {
  if (!tb::haveTool("sox") || !tb::haveTool("sndfile-info"))
    GTEST_SKIP() << "sox/sndfile-info missing";
  struct Case {
    unsigned bits, channels;
    double lsb;
  };
  const Case cases[] = {{16, 2, 1.0 / 32768},
                        {24, 2, 1.0 / 8388608},
                        {32, 2, 0.0},
                        {16, 1, 1.0 / 32768},
                        {32, 1, 0.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.bits) + " bits, " + std::to_string(k.channels) + " ch");
    const std::string file =
        path("fmt" + std::to_string(k.bits) + "_" + std::to_string(k.channels) + ".wav");
    stopped = 0;
    begin(file, k.bits, k.channels);
    startRecording();
    const uint64_t first = pushed;
    push(140);
    ASSERT_TRUE(drained());
    push(20);  // the rest goes out with the stop
    ASSERT_EQ(stopRecording(), kRecOk);
    const uint64_t frames = 160u * kFrames;
    EXPECT_EQ(tb::sndfileFrames(file), (long long)frames);
    std::string info;
    for (const char* o : {"-r", "-c", "-b"}) {
      std::string one;
      tb::run(std::string("soxi ") + o + " " + tb::shellQuote(file) + " 2>/dev/null", &one);
      info += one;
    }
    EXPECT_EQ(info, "96000\n" + std::to_string(k.channels) + "\n" + std::to_string(k.bits) + "\n");
    std::vector<double> s = soxSamples(file);
    ASSERT_EQ(s.size(), frames * k.channels);
    double worst = 0;
    for (uint64_t i = 0; i < frames; ++i) {
      const double2 e = rampFrame(first + i);
      worst = std::max(worst, std::fabs(s[i * k.channels] - e.left));
      if (k.channels == 2) worst = std::max(worst, std::fabs(s[2 * i + 1] - e.right));
    }
    EXPECT_LE(worst, k.lsb) << "worst difference " << worst;
    rec.reset();
  }
}

// A block write that fails (the file may not grow: a file-size limit) ends
// the recording with -2; the header then describes the whole frames that
// reached the disk, so readers open the file with the blocks written.
TEST_F(Recorder, AFailedBlockWriteKeepsAReadableFileOfTheBlocksWritten) {
  const std::string file = path("full.wav");
  const unsigned blockBytes = kFrames * 2 * 2;
  const rlim_t limit = 32768 + 100 * blockBytes;
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  if (old.rlim_max != RLIM_INFINITY && old.rlim_max < limit)
    GTEST_SKIP() << "file size limit already low";
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit lim = old;
  lim.rlim_cur = limit;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);

  begin(file, 16);
  startRecording();
  const uint64_t first = pushed;
  push(140);  // 100 fit
  const bool ended =
      tb::waitFor([&] { return rec->pendingCount() == 0 && stopped.load() == 1; }, 5000);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  ASSERT_TRUE(ended) << "the recorder went on after a failed write";
  ASSERT_TRUE(rec->waitIdle(5000));
  EXPECT_EQ(rec->lastResult(), kRecErrWrite);
  EXPECT_EQ(rec->controlFlags()->done.load(), 0);

  tb::WrittenWav w = tb::readWrittenWav(file);
  ASSERT_TRUE(tb::wavSizesConsistent(w));
  EXPECT_EQ(w.dataSize, 100u * blockBytes);
  EXPECT_EQ(tb::sndfileFrames(file), 100 * kFrames);
  std::vector<double> s = soxSamples(file);
  ASSERT_EQ(s.size(), 100u * kFrames * 2);
  double worst = 0;
  for (size_t i = 0; i < 100u * kFrames; ++i)
    worst = std::max(worst, std::fabs(s[2 * i] - rampFrame(first + i).left));
  EXPECT_LE(worst, 1.0 / 32768);
}

TEST_F(Recorder, RefusedRequests) {
  struct Case {
    const char* what;
    std::string file;
    unsigned bits, channels, rate;
    int perBlock;
  };
  const Case cases[] = {
      {"no such folder", path("no/such/dir/r.wav"), 16, 2, 44100, kFrames},
      {"20 bits", path("b20.wav"), 20, 2, 44100, kFrames},
      {"3 channels", path("c3.wav"), 16, 3, 44100, kFrames},
      {"rate 0", path("r0.wav"), 16, 2, 0, kFrames},
      {"no block size", path("n0.wav"), 16, 2, 44100, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    recEngineThread t;
    tRecParameters p;
    p.path = QString::fromStdString(k.file);
    p.bits = k.bits;
    p.channels = k.channels;
    p.rate = k.rate;
    p.samplesPerBlock = k.perBlock;
    t.setRecParameters(&p);
    t.addTransaction(new ClassRecEngine);
    ASSERT_TRUE(t.waitIdle(5000));
    EXPECT_EQ(t.lastResult(), kRecErrCreate);
    EXPECT_EQ(t.controlFlags()->done.load(), 0);
    EXPECT_FALSE(std::ifstream(k.file).good());
  }
  // A folder without write permission (skipped as root).
  if (geteuid() != 0) {
    ASSERT_EQ(tb::run("mkdir " + tb::shellQuote(path("ro")) + " && chmod 555 " +
                      tb::shellQuote(path("ro"))),
              0);
    recEngineThread t;
    tRecParameters p;
    p.path = QString::fromStdString(path("ro/r.wav"));
    p.rate = 44100;
    p.samplesPerBlock = kFrames;
    t.setRecParameters(&p);
    t.addTransaction(new ClassRecEngine);
    ASSERT_TRUE(t.waitIdle(5000));
    EXPECT_EQ(t.lastResult(), kRecErrCreate);
  }
}

// While a recording holds the ring its blocks are not replaced; the ready
// count and the capture number move by atomic steps from any thread.
TEST_F(Recorder, TheRingIsKeptWhileRecordingAndItsCountersAreAtomic) {
  begin(path("held.wav"));
  startRecording();
  EXPECT_TRUE(recEngine_isRecording());
  double2** ring = getRecBuffer(0);
  double2* block0 = ring[0];
  EXPECT_EQ(test_recAllocateBlocks(kFrames * 2), -1);
  EXPECT_EQ(test_recFreeBlocks(), -1);
  EXPECT_EQ(ring[0], block0);
  EXPECT_EQ(stopRecording(), kRecOk);
  EXPECT_FALSE(recEngine_isRecording());
  EXPECT_EQ(test_recAllocateBlocks(kFrames), 0);

  // Concurrent capture deliveries and recorder subtractions never lose a
  // count (plain read-modify-writes would).
  initRecordableBlocks(0);
  const int start = tellCurrentCaptureBlockNumber(0);
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([] {
      for (int i = 0; i < 20000; ++i) {
        addRecordableBlocks(0, 3);
        subRecordableBlocks(0, 1);
        advanceCaptureBlockNumber(0);
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(tellRecordableBlocks(0), 4 * 20000 * 2);
  EXPECT_EQ(tellCurrentCaptureBlockNumber(0), (start + 4 * 20000) % kRecBlocks);
  initRecordableBlocks(0);
}

}  // namespace
