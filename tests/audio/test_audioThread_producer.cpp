// The playback producer with a fake "tonmorphert": what apply hands the
// library, the block callback's publication and throttle, stop, export
// cancel and the reset after every run.
#include "audio/audioThread.h"
#include "audio/renderState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Divisor in the expected smoother coefficients. It departs from ln 10 in the eighth decimal and
// the comparison is exact, so putting std::log(10.0) here would change the expected bits.
constexpr double kL = 2.3025851249694824;

// ---- the fake library ----------------------------------------------------------------------
struct FakeRun {
  // What the fake saw when it was called.
  long long in = 0, out = 0;
  int command = 0;
  unsigned char forceModulate = 0, realTime = 0;
  int ringBlocks = 0;
  tDspVolItem* volTable = nullptr;
  double2 fadeCoef{0, 0}, muteCoef{0, 0};
  unsigned long long playingSample = 0;
  int playFs = 0;
  // Sampled on entry, because the flag is already cleared again when apply returns.
  bool playReqPosted = false;
  // How it runs.
  int unit = 256;
  int blocks = 10;          // blocks to produce
  int result = 0;           // returned at the end (0: after the done bit and waitDone)
  bool autoConsume = true;  // play everything at the end (no render running)
  // Runs on the thread that runs the fake, after the result is recorded, so a flag set for block 4
  // first acts on the callback for block 5.
  std::function<void(int block, int fin)> onBlock;  // after each callback
  // What happened.
  std::vector<int> finResults;
  unsigned long long maxAhead = 0;
  // Taken between the rejected callback and waitDone: the ring must be closed, with no render
  // inside it, by the time the callback returns.
  bool ringClosedAtStop = false;
  int waitDoneCalls = 0;
};
// The library entry is a plain function pointer with nowhere to carry test state, so the fake
// finds its settings here.
FakeRun* gRun = nullptr;

// Records what it was handed, then produces block by block on the caller's thread. It leaves in
// one of three ways: kTmStoppedPcm after a negative callback result, the configured error without
// the done bit, or 0 once the done bit is set and waitDone answers non-zero.
int fakeTonmorphert(short*, short**, void*, tTonmorphSendParams*, double*, int*,
                    volatile tTonmorphCom* com, tTonmorphBlockFin blockFin,
                    tTonmorphWaitDone waitDone, tDspVolItem* volTable) {
  FakeRun& r = *gRun;
  tTonmorphCom* c = const_cast<tTonmorphCom*>(com);
  r.in = c->inSample;
  r.out = c->outSample;
  r.command = __atomic_load_n(&c->command, __ATOMIC_ACQUIRE);
  r.forceModulate = c->forceModulate;
  r.realTime = c->realTime;
  r.ringBlocks = c->ringBlocks;
  r.volTable = volTable;
  r.fadeCoef = eng::CFadeVolLpf.coefPair();
  r.muteCoef = eng::CDsm5th.muteSmoothCoef;
  r.playingSample = eng::playingSample.load();
  r.playFs = eng::playFs.load();
  r.playReqPosted = eng::thread_playReq.load();
  // Ring of 64 blocks in one allocation: with unit 256 it holds 16384 frames and block b starts at
  // frame b * 256. The vectors die when the function returns, so the engine must have let go of
  // the ring by then.
  std::vector<double2> data(size_t(r.unit) * 64);
  std::vector<double2*> ring(64);
  std::vector<unsigned char*> pairs(128, nullptr);
  for (int b = 0; b < 64; ++b) ring[size_t(b)] = &data[size_t(b) * r.unit];
  unsigned long long produced = 0;
  for (int b = 0; b < r.blocks; ++b) {
    // Running total including the block being handed over: the first callback gets 256 with ring
    // index 0, the 65th gets 16640 with index 0 again.
    produced += unsigned(r.unit);
    const int fin = blockFin(produced, r.unit, r.unit, b % 64, r.unit * 16, ring.data(),
                             pairs.data(), 0, c->stream);
    r.finResults.push_back(fin);
    const unsigned long long ahead = produced - eng::sPlayBufOfs[0].load();
    if (fin == 0 && ahead > r.maxAhead) r.maxAhead = ahead;
    if (r.onBlock) r.onBlock(b, fin);
    if (fin < 0) {
      r.ringClosedAtStop = !eng::sRingOpen.load() && eng::sRenderInRing.load() == 0;
      ++r.waitDoneCalls;
      waitDone();
      return kTmStoppedPcm;
    }
  }
  if (r.result != 0) return r.result;
  // Set before the wait, and by fetch_or, so the other bits stay and one changed elsewhere at the
  // same moment is not lost.
  __atomic_fetch_or(&c->command, kTmCommandDone, __ATOMIC_ACQ_REL);
  // With no render to advance the play position, everything published is declared played;
  // otherwise waitDone would go on answering 0 and the loop below would not end.
  if (r.autoConsume) eng::sPlayBufOfs[0].store(eng::sConvertCount[0].load());
  while (waitDone() == 0) ++r.waitDoneCalls;
  return 0;
}

tTonmorphAPIs fakeApis() {
  tTonmorphAPIs a;
  a.tonmorphert = &fakeTonmorphert;
  return a;
}

// Gives each test a reset engine, a valid request to play a 44100 Hz file at rate index 0, and a
// fresh FakeRun. Tests change single fields and call apply, which runs the fake to its end before
// returning.
class Producer : public ::testing::Test {
 protected:
  void SetUp() override {
    eng::resetEngineState();
    run = FakeRun();
    gRun = &run;
    param = tTonmorphParam();
    param.srcPath = "/tmp/source.wav";
    param.dstPath = "/tmp/play.wav";
    param.fsIndex = 0;
    param.com.command = kTmCommandPlayback;
    param.com.inSample = 0;
    param.com.outSample = 44100;
    file = tAudioFileInfo();
    file.fs = 44100;
    file.totalSamples = 441000;
  }
  void TearDown() override {
    gRun = nullptr;
    eng::resetEngineState();
  }
  int apply(int type = kCmdPlay, tDspVolItem* vol = nullptr, tTonmorphAPIs apis = fakeApis()) {
    ClassTonmorph c(2);
    return c.apply(type, &param, apis, &file, nullptr, vol, nullptr);
  }
  // A render stand-in that consumes `perStep` samples every millisecond
  // while the producer plays.
  void consumeWhilePlaying(std::atomic<bool>* stop, unsigned perStep) {
    while (!stop->load()) {
      // Idles until playback is running, so the thread can be started ahead of apply. The step is
      // capped at the published count: with 100 samples left and perStep 1024 the position moves
      // by 100.
      if (eng::threadStatus.load() == 1) {
        const unsigned long long c = eng::sConvertCount[0].load();
        const unsigned long long p = eng::sPlayBufOfs[0].load();
        if (c > p) eng::sPlayBufOfs[0].store(std::min(c, p + perStep));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  FakeRun run;
  tTonmorphParam param;
  tAudioFileInfo file;
};

// ---- what apply hands the library ---------------------------------------------------------
TEST_F(Producer, EnvelopeDecidesForceModulation) {
  auto item = [](long long pos, double v, int kind) { return tDspVolItem{pos, v, 0.0, kind}; };
  struct Case {
    const char* name;
    std::vector<tDspVolItem> items;
    bool force;
  };
  // Modulation is forced by a ramp that has a length (0 to 100) or by a held gain such as 0.5. A
  // ramp whose two ends share position 0 takes no time, and a jump from 0 to 1 at sample 100
  // passes through no value between.
  const std::vector<Case> cases = {
      {"unity with zero-length fades",
       {item(0, 0, 1), item(0, 1, 0), item(1000, 1, -1), item(1000, 0, 0), item(kDspVolEnd, 0, 0)},
       false},
      {"a fade-in of 100 samples",
       {item(0, 0, 1), item(100, 1, 0), item(1000, 1, -1), item(1000, 0, 0),
        item(kDspVolEnd, 0, 0)},
       true},
      {"a gain of 0.5", {item(0, 0.5, 0), item(1000, 0.5, 0), item(kDspVolEnd, 0, 0)}, true},
      {"a step between constant segments",
       {item(0, 0, 0), item(100, 1, 0), item(kDspVolEnd, 1, 0)},
       false},
      {"a gain past the end marker is not read",
       {item(0, 1, 0), item(kDspVolEnd, 1, 0), item(kDspVolEnd, 0.5, 0)},
       false},
  };
  for (const Case& c : cases) {
    std::vector<tDspVolItem> t(kDspVolItems, item(-1, 0, 0));
    for (size_t i = 0; i < c.items.size(); ++i) t[i] = c.items[i];
    run = FakeRun();
    run.blocks = 1;
    EXPECT_EQ(apply(kCmdPlay, t.data()), 0) << c.name;
    EXPECT_EQ(run.forceModulate, c.force ? 1 : 0) << c.name;
    EXPECT_EQ(run.volTable, t.data()) << "the caller's own table goes to the library";
  }
  // A table without an end marker: the scan stays inside its ten items.
  std::vector<tDspVolItem> full(kDspVolItems, item(5, 1.0, 0));
  run = FakeRun();
  run.blocks = 1;
  EXPECT_EQ(apply(kCmdPlay, full.data()), 0);
  EXPECT_EQ(run.forceModulate, 0);
}

TEST_F(Producer, DsdRatesRoundInAndOutDownToMultiplesOf8) {
  struct Case {
    unsigned fileFs, fsIndex;
    long long in, out, expectIn, expectOut;
  };
  // Rounding applies when either the file or the play rate is DSD: 90007 = 11250 * 8 + 7 becomes
  // 90000, and an IN of 7 becomes 0.
  const Case cases[] = {
      {2822400, 16, 1001, 90007, 1000, 90000},  // DSD at its own rate
      {2822400, 4, 15, 9, 8, 8},                // DSD played as PCM
      {44100, 17, 7, 8191, 0, 8184},            // PCM played as DSD
      {44100, 0, 1001, 90007, 1001, 90007},     // PCM: untouched
  };
  for (const Case& c : cases) {
    file.fs = c.fileFs;
    param.fsIndex = c.fsIndex;
    param.com.inSample = c.in;
    param.com.outSample = c.out;
    run = FakeRun();
    run.blocks = 1;
    apply();
    EXPECT_EQ(run.in, c.expectIn) << c.fileFs << " at index " << c.fsIndex;
    EXPECT_EQ(run.out, c.expectOut);
    EXPECT_EQ(run.realTime, c.fileFs >= 2822400 && c.fsIndex < 16 ? 1 : 0);
    EXPECT_EQ(run.ringBlocks, 64);
  }
}

TEST_F(Producer, SmootherCoefficientsToTheLastBit) {
  for (unsigned idx : {0u, 3u, 7u, 16u, 19u}) {
    param.fsIndex = idx;
    file.fs = eng::sFsTable[idx];
    run = FakeRun();
    run.blocks = 1;
    apply();
    const double fs = eng::sFsTable[idx];
    double fade, mute;
    // Rates from index 16 up take other time constants. Keep the order of operations in these
    // expressions: the comparison is exact, and a regrouped formula can differ in the last bit.
    if (idx >= 16) {
      // The division by 500 comes before the widening to double, so with an integer table 2822400
      // contributes 5644 and not 5644.8.
      fade = 1.0 - 2.0 / (1.0 + 2.0 * 0.03 * double(eng::sFsTable[idx] / 500) / kL);
      mute = 1.0 - 2.0 / (1.0 + fs * 0.0075 / kL);
    } else {
      fade = 1.0 - 2.0 / (1.0 + 2.0 * 0.01 * fs / kL);
      mute = 1.0 - 2.0 / (1.0 + fs * 0.02 / kL);
    }
    EXPECT_EQ(run.playFs, int(fs));
    EXPECT_EQ(run.fadeCoef.left, fade) << idx;
    EXPECT_EQ(run.fadeCoef.right, fade) << idx;
    EXPECT_EQ(run.muteCoef.left, mute) << idx;
    EXPECT_EQ(run.muteCoef.right, mute) << idx;
  }
}

TEST_F(Producer, PlayPositionAtThePlayRate) {
  struct Case {
    unsigned fileFs, fsIndex;
    long long in;
    unsigned long long expect;
  };
  // The expected position is IN * play rate / file rate, rounded down: 1000 * 44100 / 96000 =
  // 459.375 gives 459. In the last row 2^40 * 22579200 is above 2^64, so a plain 64-bit product
  // would give a wrong position.
  const Case cases[] = {
      {44100, 1, 44100, 48000},
      {96000, 0, 1000, 459},                  // 441000 / 960 truncated
      {2822400, 4, 2822400 * 2, 352800},      // DSD to 176.4 kHz
      {22579200, 19, 1ll << 40, 1ull << 40},  // rate x IN exceeds 64 bits
  };
  for (const Case& c : cases) {
    file.fs = c.fileFs;
    param.fsIndex = c.fsIndex;
    param.com.inSample = c.in;
    param.com.outSample = c.in + 4096;
    run = FakeRun();
    run.blocks = 1;
    apply();
    EXPECT_EQ(run.playingSample, c.expect) << c.fileFs << " -> " << eng::sFsTable[c.fsIndex];
  }
}

// ---- the block callback -------------------------------------------------------------------------
TEST_F(Producer, ThrottleNeverRunsMoreThan63BlocksAhead) {
  run.blocks = 400;
  run.autoConsume = false;
  std::atomic<bool> stop{false};
  std::thread render([&] { consumeWhilePlaying(&stop, 256 * 4); });
  EXPECT_EQ(apply(), 0);
  stop.store(true);
  render.join();
  ASSERT_EQ(run.finResults.size(), 400u);
  for (int r : run.finResults) ASSERT_EQ(r, 0);
  EXPECT_LE(run.maxAhead, 63u * 256);
  EXPECT_GE(run.maxAhead, 60u * 256) << "the producer does run ahead";
}

TEST_F(Producer, StopWhileThrottlingEndsTheRunAtTheNextWake) {
  run.blocks = 1000;
  std::chrono::steady_clock::time_point stopAt;
  std::thread stopper;
  run.onBlock = [&](int b, int) {
    // Block 62 is the 63rd, which fills the allowed lead, so the callback for block 63 is the one
    // that has to wait.
    if (b == 62) {
      // Nothing consumes: the next callback throttles. The render's stop
      // step ends playback meanwhile.
      stopper = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stopAt = std::chrono::steady_clock::now();
        eng::threadStatus.store(0);
      });
    }
  };
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(apply(), kTmStoppedPcm);
  const auto t1 = std::chrono::steady_clock::now();
  // The join comes before stopAt is read, since the other thread writes it without a lock. A
  // std::thread destroyed while joinable would also terminate the program.
  stopper.join();
  ASSERT_EQ(run.finResults.size(), 64u);
  EXPECT_EQ(run.finResults.back(), -1);
  EXPECT_TRUE(run.ringClosedAtStop) << "the ring is closed before the library frees it";
  EXPECT_GE(t1 - t0, std::chrono::milliseconds(50));
  EXPECT_LT(t1 - stopAt, std::chrono::milliseconds(200));
  EXPECT_FALSE(eng::thread_stopReq.load());
}

TEST_F(Producer, ExportCancelRejectsTheNextBlockOnce) {
  param.com.command = kTmCommandWriteFile;
  run.blocks = 20;
  run.onBlock = [&](int b, int) {
    // Set after block 4 was accepted, so the callback for block 5 rejects: six results, the last
    // one -1.
    if (b == 4) eng::thread_reject.store(true);
  };
  EXPECT_EQ(apply(kCmdExport), kTmStoppedPcm);
  ASSERT_EQ(run.finResults.size(), 6u);
  EXPECT_EQ(run.finResults[4], 0);
  EXPECT_EQ(run.finResults[5], -1);
  EXPECT_FALSE(eng::thread_reject.load()) << "cleared by the callback";
  EXPECT_FALSE(run.playReqPosted) << "an export posts no play request";
}

TEST_F(Producer, EngineIsResetAfterEveryResult) {
  for (int result : {0, int(kTmErrReadData), int(kTmStoppedPcm)}) {
    run = FakeRun();
    run.blocks = 3;
    // The stop code comes out of the fake's rejected-block branch, so the configured result stays
    // 0 for that row.
    run.result = result == kTmStoppedPcm ? 0 : result;
    if (result == kTmStoppedPcm)
      run.onBlock = [](int b, int) {
        if (b == 1) eng::threadStatus.store(0);
      };
    std::atomic<bool> stop{false};
    std::thread render([&] { consumeWhilePlaying(&stop, 64); });
    const int r = apply();
    stop.store(true);
    render.join();
    EXPECT_EQ(r, result);
    EXPECT_EQ(eng::threadStatus.load(), 0) << result;
    EXPECT_EQ(eng::sDspProcStatus.load(), 0);
    EXPECT_EQ(param.com.command, 0);
    EXPECT_FALSE(eng::playBufOk.load());
    EXPECT_FALSE(eng::thread_reject.load());
    EXPECT_FALSE(eng::thread_playReq.load());
    EXPECT_FALSE(eng::sRingOpen.load());
    EXPECT_EQ(eng::sConvertCount[0].load(), 0u);
    EXPECT_EQ(eng::sDownSampleBuf0[0].load(), nullptr);
    EXPECT_NE(eng::spCom.load(), &param.com.command) << "no pointer into a finished request";
  }
}

TEST_F(Producer, EndOfPlayWaitsUntilTheRenderHasPlayedEverything) {
  run.blocks = 8;
  run.autoConsume = false;
  std::atomic<bool> stop{false};
  // 8 blocks of 256 at 32 samples a step take 64 steps of at least 1 ms. The producer is done well
  // before that, so waitDone gets called while data is left.
  std::thread render([&] { consumeWhilePlaying(&stop, 32); });
  EXPECT_EQ(apply(), 0);
  stop.store(true);
  render.join();
  EXPECT_GE(run.waitDoneCalls, 1) << "waitDone answered 0 while data was left";
}

TEST_F(Producer, StaleStopRequestAndAcknowledgementsDoNotEndTheNextPlay) {
  // Leftovers of an earlier play. apply has to clear them before the first block callback, or the
  // new run would begin with a stop.
  eng::thread_stopReq.store(true);
  eng::sFadeAck[0].store(2);
  eng::sFadeAck[1].store(2);
  run.blocks = 1;
  bool stopSeen = true;
  run.onBlock = [&](int, int) {
    stopSeen = eng::thread_stopReq.load() || eng::sFadeAck[0].load() != 0;
  };
  apply();
  EXPECT_FALSE(stopSeen);
  EXPECT_TRUE(run.playReqPosted);
}

TEST_F(Producer, MissingLibraryFailsWithoutACall) {
  EXPECT_LT(apply(kCmdPlay, nullptr, tTonmorphAPIs()), 0);
  param.fsIndex = 40;
  EXPECT_LT(apply(), 0) << "rate index outside the table";
  param.fsIndex = 0;
  param.com.stream = 9;
  EXPECT_LT(apply(), 0) << "stream outside the tables";
}

// ---- the thread
// ------------------------------------------------------------------------------------
TEST_F(Producer, ThreadRunsTheCommandWithTheRequestAsQueued) {
  audioThread t;
  t.setApis(fakeApis());
  // Starts at 1 to differ from the expected -14, and is atomic because a functor connected without
  // a context object runs on the emitting thread.
  std::atomic<int> done{1};
  QObject::connect(&t, &audioThread::allTransactionsDone_, [&](int r) { done.store(r); });
  run.blocks = 2;
  run.result = -14;
  t.setParam(kCmdPlay, &param, &file, nullptr, nullptr, 0, nullptr);
  t.addTransaction(new ClassTonmorph(2));
  // A later setParam does not reach the queued command.
  param.com.inSample = 999;
  t.setParam(kCmdPlay, &param, &file, nullptr, nullptr, 0, nullptr);
  // The worker writes run without a lock, so its fields are read only once the thread is idle.
  ASSERT_TRUE(t.waitIdle(5000));
  EXPECT_EQ(done.load(), -14);
  EXPECT_EQ(run.in, 0);
  EXPECT_EQ(t.getStatus(), 0);
}

TEST_F(Producer, StopOfAPlaybackAsksForTheFadeAndOfAnExportForTheReject) {
  audioThread t;
  param.com.command = kTmCommandPlayback;
  t.setParam(kCmdPlay, &param, &file, nullptr, nullptr, 0, nullptr);
  // No transaction was queued; stop picks its request from the command word given to setParam.
  t.stop();
  EXPECT_TRUE(eng::thread_stopReq.load());
  EXPECT_FALSE(eng::thread_reject.load());
  eng::thread_stopReq.store(false);
  param.com.command = kTmCommandWriteFile;
  t.setParam(kCmdExport, &param, &file, nullptr, nullptr, 0, nullptr);
  t.stop();
  EXPECT_TRUE(eng::thread_reject.load());
  EXPECT_FALSE(eng::thread_stopReq.load());
}

TEST_F(Producer, AFurtherProducerLeavesARunningPlaybackAlone) {
  // Makes the engine look as if it were playing. 64, 96000 and 12345 differ from the reset values,
  // so a constructor that resets would be noticed.
  eng::threadStatus.store(1);
  eng::sDspProcStatus.store(1);
  eng::sNumBufBlk.store(64);
  eng::playFs.store(96000);
  eng::sConvertCount[0].store(12345);
  {
    audioThread exportThread;
    EXPECT_EQ(eng::sNumBufBlk.load(), 64);
    EXPECT_EQ(eng::playFs.load(), 96000);
    EXPECT_EQ(eng::sConvertCount[0].load(), 12345u);
  }
  eng::threadStatus.store(0);
  eng::sDspProcStatus.store(0);
  audioThread idle;
  EXPECT_EQ(eng::sNumBufBlk.load(), 16) << "nothing running: the engine is reset";
  EXPECT_EQ(eng::playFs.load(), 44100);
}

TEST_F(Producer, RegistryHoldsAtMostTen) {
  std::vector<std::unique_ptr<audioThread>> threads;
  // Two more than the registry holds: the last thread is still constructed and reports index -1.
  // The counts are checked as upper limits, which also holds when slots are already taken by
  // threads outside this test.
  for (int i = 0; i < 12; ++i) threads.emplace_back(new audioThread);
  int registered = 0;
  for (auto& t : threads) registered += t->registryIndex() >= 0;
  EXPECT_LE(eng::numOfThreads.load(), 10);
  EXPECT_LE(registered, 10);
  EXPECT_EQ(threads.back()->registryIndex(), -1);
}

}  // namespace
