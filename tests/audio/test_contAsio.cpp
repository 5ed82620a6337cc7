// The device control thread: command order, busy flag, both output paths and
// a long start/stop/re-rate loop on a paced virtual device.
#include "audio/contAsio.h"
#include "platform/virtualBackend.h"
#include "tests/support/platformTestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tb::RenderRecorder;

std::mutex sLogMutex;
std::vector<std::string> sLog;

void logLine(const std::string& s) {
  std::lock_guard<std::mutex> g(sLogMutex);
  sLog.push_back(s);
}

std::vector<std::string> takeLog() {
  std::lock_guard<std::mutex> g(sLogMutex);
  std::vector<std::string> out;
  out.swap(sLog);
  return out;
}

// Wraps a real command and logs what it ran with.
template <class Cmd>
class Logged : public CCATransaction {
 public:
  explicit Logged(const char* name) : mName(name) {}
  int apply(CCoreAudioIOThread* device, int id, unsigned rate) override {
    logLine(std::string(mName) + " " + std::to_string(rate));
    Cmd c;
    int r = c.apply(device, id, rate);
    logLine(std::string(mName) + " done");
    return r;
  }

 private:
  const char* mName;
};

// Holds the control thread inside its first command until released, so a test
// can look at the busy flag while the queue is certainly not yet drained.
class Gate : public CCATransaction {
 public:
  explicit Gate(std::shared_future<void> open) : mOpen(std::move(open)) {}
  int apply(CCoreAudioIOThread*, int, unsigned) override {
    mOpen.wait();
    return 0;
  }

 private:
  std::shared_future<void> mOpen;
};

class ControlThread : public ::testing::Test {
 protected:
  void SetUp() override {
    takeLog();
    RenderRecorder::reset(RenderRecorder::kSilent);
    CCoreAudioIOThread::setRenderHook(&RenderRecorder::render);
    CCoreAudioIOThread::setQueueDrainSeconds(0.05);
    CCoreAudioIOThread::setNameLists(tCoreAudioNameLists());
    ctl.reset(new CContCoreAudioThread);
    QObject::connect(
        ctl.get(), &CContCoreAudioThread::allTransactionsDone, ctl.get(),
        [this] { done.fetch_add(1); }, Qt::DirectConnection);
  }
  void TearDown() override {
    ctl.reset();
    CCoreAudioIOThread::setRenderHook(nullptr);
  }
  unsigned use(const std::string& spec, const std::string& name) {
    virt_setConfig(spec);
    ctl->mDevice->getDevNames();
    tHalDeviceId id = virt_find(name);
    EXPECT_NE(id, 0u);
    return id;
  }
  // The main window's restart: stop request, Stop, rate, SetRate, Start.
  void restart(unsigned id, unsigned rate, bool logged = false) {
    ctl->mDevice->AudioStopReq();
    if (logged)
      ctl->addTransaction(new Logged<ClassStopAudioQueue>("stop"));
    else
      ctl->addTransaction(new ClassStopAudioQueue);
    ctl->setSamplingFreq(int(id), rate);
    if (logged)
      ctl->addTransaction(new Logged<ClassSetSampleRateCoreAudio>("rate"));
    else
      ctl->addTransaction(new ClassSetSampleRateCoreAudio);
    if (logged)
      ctl->addTransaction(new Logged<ClassStartAudioQueue>("start"));
    else
      ctl->addTransaction(new ClassStartAudioQueue);
  }
  bool waitIdle(int ms = 5000) {
    return tb::waitFor([this] { return !ctl->mBusy.load(); }, ms);
  }
  std::unique_ptr<CContCoreAudioThread> ctl;
  std::atomic<int> done{0};
};

TEST_F(ControlThread, RunsCommandsInOrderWithTheStoredRateAndClearsBusyAtTheEnd) {
  EXPECT_EQ(ctl->mDeviceId.load(), 0);
  EXPECT_EQ(ctl->mRate.load(), 44100u);
  EXPECT_FALSE(ctl->mBusy.load());
  unsigned id = use("Ctl,ch=2,rates=44100/96000,clock=manual", "Ctl");
  ctl->mDevice->selectDevice(int(id));
  std::promise<void> open;
  ctl->addTransaction(new Gate(open.get_future().share()));
  restart(id, 96000, true);
  EXPECT_TRUE(ctl->mBusy.load());  // commands are still queued
  open.set_value();
  ASSERT_TRUE(waitIdle());
  ASSERT_TRUE(tb::waitFor([this] { return ctl->mFinished.load(); }, 2000));
  EXPECT_EQ(done.load(), 1);  // one signal for the whole queue
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"stop 96000", "stop done", "rate 96000",
                                                 "rate done", "start 96000", "start done"}));
  EXPECT_EQ(CCoreAudioIOThread::mCurFs.load(), 96000u);
  EXPECT_TRUE(CCoreAudioIOThread::mAllowAccessBuffer.load());
  EXPECT_NE(CCoreAudioIOThread::procID.load(), 0u);
  EXPECT_EQ(virt_pump(id, 3), 3);
  EXPECT_EQ(RenderRecorder::count(), 3u);

  // The thread ends with its queue and starts again for the next command.
  ctl->mDevice->AudioStopReq();
  std::promise<void> open2;
  ctl->addTransaction(new Gate(open2.get_future().share()));
  ctl->addTransaction(new Logged<ClassStopAudioQueue>("stop"));
  EXPECT_TRUE(ctl->mBusy.load());
  open2.set_value();
  ASSERT_TRUE(waitIdle());
  ASSERT_TRUE(tb::waitFor([this] { return done.load() == 2; }, 2000));
  EXPECT_EQ(virt_pump(id, 1), 0);  // stopped for good
}

TEST_F(ControlThread, StopAndInitOnlyToggleTheStopFlag) {
  ctl->stop();
  EXPECT_TRUE(ctl->mStopReq.load());
  EXPECT_EQ(ctl->Init(), 0);
  EXPECT_FALSE(ctl->mStopReq.load());
  bool flag = false;
  EXPECT_EQ(ctl->waitThread(&flag), 0);
}

TEST_F(ControlThread, OnTheQueuePathStartHoldsTheThreadUntilAudioStopReq) {
  unsigned id = use("Quad,ch=4,rates=44100/48000,clock=paced,frames=512", "Quad");
  ctl->mDevice->selectDevice(int(id));
  ASSERT_FALSE(CCoreAudioIOThread::mAUHALEnable.load());
  restart(id, 48000, true);
  ASSERT_TRUE(tb::waitFor([] { return CCoreAudioIOThread::_in.running.load(); }, 3000));
  // A command appended now waits behind the playing start command.
  ctl->addTransaction(new Logged<ClassStopAudioQueue>("late"));
  std::this_thread::sleep_for(150ms);
  EXPECT_TRUE(ctl->mBusy.load());
  EXPECT_EQ(done.load(), 0);
  EXPECT_GT(RenderRecorder::count(), 3u);  // the queue is being fed
  std::vector<std::string> log = takeLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "start 48000");
  auto t0 = std::chrono::steady_clock::now();
  ctl->mDevice->AudioStopReq();
  ASSERT_TRUE(waitIdle());
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(waited, 0.2 + 0.05 + 1.0);
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"start done", "late 48000", "late done"}));
  EXPECT_EQ(done.load(), 1);
  EXPECT_FALSE(CCoreAudioIOThread::_in.running.load());
}

TEST_F(ControlThread, DestroyingTheThreadWhileTheQueuePlaysEnds) {
  unsigned id = use("Quad2,ch=4,rates=44100,clock=paced", "Quad2");
  ctl->mDevice->selectDevice(int(id));
  restart(id, 44100);
  ASSERT_TRUE(tb::waitFor([] { return CCoreAudioIOThread::_in.running.load(); }, 3000));
  auto t0 = std::chrono::steady_clock::now();
  ctl.reset();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 3.0);
}

// Start, stop, re-rate and restart a few hundred times on a paced device, as
// the main window does, while the device calls back; run it under the thread
// sanitizer to check the shared state.
TEST_F(ControlThread, RestartLoopOnAPacedDevice) {
  RenderRecorder::reset(RenderRecorder::kCounter);
  unsigned id = use("Loop,ch=2,rates=44100/48000/96000/176400,range=32-16384,clock=paced", "Loop");
  ctl->mDevice->selectDevice(int(id));
  const unsigned rates[] = {44100, 48000, 96000, 2822400};
  size_t lastCount = 0;
  int advanced = 0;
  const int rounds = 200;
  for (int i = 0; i < rounds; ++i) {
    restart(id, rates[i % 4]);
    ASSERT_TRUE(waitIdle()) << "round " << i;
    ASSERT_EQ(CCoreAudioIOThread::mCurFs.load(), rates[i % 4]);
    ASSERT_TRUE(CCoreAudioIOThread::mAllowAccessBuffer.load());
    if (i % 20 == 0) {
      // Let it play a little now and then.
      size_t before = RenderRecorder::count();
      if (tb::waitFor([&] { return RenderRecorder::count() > before; }, 2000)) ++advanced;
    }
    lastCount = RenderRecorder::count();
  }
  ctl->mDevice->AudioStopReq();
  ctl->addTransaction(new ClassStopAudioQueue);
  ASSERT_TRUE(waitIdle());
  size_t n = RenderRecorder::count();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(RenderRecorder::count(), n) << "render after the last stop";
  EXPECT_EQ(advanced, rounds / 20);
  EXPECT_GE(lastCount, size_t(rounds / 20));
  EXPECT_GE(done.load(), rounds + 1);  // at least one per round
}

}  // namespace
