// The waveform worker against a stand-in entry point: what it hands the
// entry point, the tables it leaves, its signals, stop and cancel, a cancel
// followed at once by the next file's request, and destruction while a
// request runs.
#include "audio/waveFormThread.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <chrono>
#include <climits>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/testEnv.h"
#include "tests/support/workerFakeWaveForm.h"

namespace {

// One emission of waveFormResult, with the fields in the order of the signal's arguments because
// the slot in watch fills it by position.
struct Report {
  int track;
  bool cancelled;
  long result;
  long long doneAtEnd;
};

using tb::waitFor;

class WaveFormWorker : public ::testing::Test {
 protected:
  static constexpr int kLevels = 3;
  static constexpr int kSlots = 2;
  // Points per level, coarsest first. The literals in the tests follow from these: a complete run
  // gives 128 as its result, the count of the last level, and 8 as its progress, the count of the
  // first. Changing a count means changing those too.
  long long counts[kLevels] = {8, 32, 128};

  // Tables as the owner keeps them: the vectors hold the memory, the pointer arrays are what the
  // worker is given. A vector must not grow or shrink while a request may still write through its
  // pointer.
  struct Slot {
    std::vector<double2> max[kLevels], min[kLevels];
    double2* maxPtr[kLevels];
    double2* minPtr[kLevels];
  };
  Slot tables[kSlots];
  std::u16string pathA = u"/music/first take.wav";
  std::u16string pathB = u"/music/second take.dsf";

  // Guards both lists below, which the worker's thread appends to while the test thread may be
  // reading.
  std::mutex reportLock;
  std::vector<Report> reports;
  std::vector<std::pair<int, bool>> prepared;

  void SetUp() override {
    tb::fakeWaveForm().reset();
    for (Slot& s : tables)
      for (int l = 0; l < kLevels; ++l) {
        // Zeroed before the pointers are taken, as assign may move the storage. A point the worker
        // never reaches then stays at zero.
        s.max[l].assign(size_t(counts[l]), double2{0, 0});
        s.min[l].assign(size_t(counts[l]), double2{0, 0});
        s.maxPtr[l] = s.max[l].data();
        s.minPtr[l] = s.min[l].data();
      }
  }
  void TearDown() override { tb::fakeWaveForm().reset(); }

  // The slots have no receiver object, so Qt calls them directly in the thread that emits, usually
  // the worker's. That is why they lock, and why the order of the lists is the order of emission.
  void watch(waveFormThread& w) {
    QObject::connect(&w, &waveFormThread::waveFormResult,
                     [this](int t, bool c, long r, long long d) {
                       std::lock_guard<std::mutex> l(reportLock);
                       reports.push_back({t, c, r, d});
                     });
    QObject::connect(&w, &waveFormThread::waveFormPrepared, [this](int t, bool c) {
      std::lock_guard<std::mutex> l(reportLock);
      prepared.push_back({t, c});
    });
  }
  // Returns a copy, so a test can poll the count while the worker is still reporting.
  std::vector<Report> reportsSoFar() {
    std::lock_guard<std::mutex> l(reportLock);
    return reports;
  }
  // The parameters go in before the transaction that is to run with them. The path is taken by
  // value and dies on return, so the worker cannot rely on the caller's buffer once a request is
  // queued.
  void request(waveFormThread& w, std::u16string path, int slot) {
    w.setParameters(tb::wp(path), counts, 700, tables[slot].maxPtr, tables[slot].minPtr, nullptr,
                    kLevels, slot);
    w.addTransaction(new ClassGetWaveForm());
  }
  // Every point of every level of the slot holds the file's values.
  void expectFilledWith(int slot, const std::u16string& path) {
    // Expected values depend on path, level and point, so data left from another file fails the
    // comparison. A failed ASSERT only leaves this helper; the calling test goes on.
    for (int l = 0; l < kLevels; ++l)
      for (long q = 0; q < counts[l]; ++q) {
        const double2 mx = tb::fakeWaveMax(path, l, q), mn = tb::fakeWaveMin(path, l, q);
        ASSERT_EQ(tables[slot].max[l][q].left, mx.left) << "level " << l << " point " << q;
        ASSERT_EQ(tables[slot].max[l][q].right, mx.right) << "level " << l << " point " << q;
        ASSERT_EQ(tables[slot].min[l][q].left, mn.left) << "level " << l << " point " << q;
        ASSERT_EQ(tables[slot].min[l][q].right, mn.right) << "level " << l << " point " << q;
      }
  }
};

TEST_F(WaveFormWorker, WithoutEntryPointTheRequestGivesMinusOneAndStillSignals) {
  waveFormThread w;
  watch(w);
  // Slot 1 rather than 0, so the reported track cannot pass by being a default.
  request(w, pathA, 1);
  ASSERT_TRUE(w.waitIdle(10000));
  EXPECT_EQ(w.mResult.load(), -1);
  ASSERT_EQ(reportsSoFar().size(), 1u);
  EXPECT_EQ(reports[0].track, 1);
  EXPECT_FALSE(reports[0].cancelled);
  EXPECT_EQ(reports[0].result, -1);
  ASSERT_EQ(prepared.size(), 1u);
  EXPECT_EQ(prepared[0], std::make_pair(1, false));
}

TEST_F(WaveFormWorker, BuildsTheWholeFileIntoTheOwnersTables) {
  waveFormThread w;
  w.mWaveFormFunc = tb::fakeGetAudioWaveForm;
  watch(w);
  // No QThread priority has the value -1, so the check below also fails if the signal never
  // arrives. The slot runs in the emitting thread, which makes currentThread the worker.
  std::atomic<int> priority{-1};
  QObject::connect(&w, &waveFormThread::waveFormPrepared,
                   [&](int, bool) { priority = int(QThread::currentThread()->priority()); });
  std::u16string path = pathA;
  request(w, path, 0);
  // The caller's path buffer may change at once: the request has its own.
  path.assign(path.size(), u'x');
  ASSERT_TRUE(w.waitIdle(10000));

  const auto calls = tb::fakeWaveForm().callsSoFar();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].path, pathA);
  EXPECT_EQ(calls[0].start, 0);
  // The range from 0 to the largest signed value asks for the whole file without its length being
  // known.
  EXPECT_EQ(calls[0].end, (unsigned long long)LLONG_MAX);
  EXPECT_EQ(calls[0].levels, unsigned(kLevels));
  EXPECT_EQ(calls[0].counts, (std::vector<long>{8, 32, 128}));
  expectFilledWith(0, pathA);
  EXPECT_EQ(w.mResult.load(), 128);
  EXPECT_EQ(w.mDone.load(), 8);
  EXPECT_EQ(w.mDoneAtEnd.load(), 8);
  ASSERT_EQ(reportsSoFar().size(), 1u);
  EXPECT_EQ(reports[0].track, 0);
  EXPECT_FALSE(reports[0].cancelled);
  EXPECT_EQ(reports[0].result, 128);
  EXPECT_EQ(reports[0].doneAtEnd, 8);
  EXPECT_EQ(priority.load(), int(QThread::NormalPriority));
  EXPECT_TRUE(w.mFinished.load());
}

// Two requests in quick succession run in order on one run of the thread,
// each with the parameters it was queued with, one signal each.
TEST_F(WaveFormWorker, TwoRequestsInQuickSuccessionRunInOrderWithTheirOwnParameters) {
  waveFormThread w;
  w.mWaveFormFunc = tb::fakeGetAudioWaveForm;
  watch(w);
  tb::workerGate hold;
  tb::fakeWaveForm().holdFirst = &hold;
  request(w, pathA, 0);
  // Only once the first call is blocked inside the entry point is the second request queued, so
  // the two are sure to overlap.
  ASSERT_TRUE(hold.waitBlocked());
  request(w, pathB, 1);
  hold.open();
  ASSERT_TRUE(w.waitIdle(10000));

  const auto calls = tb::fakeWaveForm().callsSoFar();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].path, pathA);
  EXPECT_EQ(calls[1].path, pathB);
  expectFilledWith(0, pathA);
  expectFilledWith(1, pathB);
  // One run for two requests: the thread took the second from the queue instead of ending and
  // being started again.
  EXPECT_EQ(w.runCount(), 1u);
  const auto r = reportsSoFar();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].track, 0);
  EXPECT_EQ(r[1].track, 1);
  EXPECT_FALSE(r[0].cancelled);
  EXPECT_FALSE(r[1].cancelled);
  EXPECT_EQ(prepared, (std::vector<std::pair<int, bool>>{{0, false}, {1, false}}));
}

// The owner queues the same preparation again from the worker's own
// request members, as it does after a failed result.
TEST_F(WaveFormWorker, SameRequestAgainFromTheWorkersOwnMembers) {
  waveFormThread w;
  w.mWaveFormFunc = tb::fakeGetAudioWaveForm;
  watch(w);
  request(w, pathA, 1);
  ASSERT_TRUE(w.waitIdle(10000));
  // The arguments are the worker's own members, so setParameters must not clear or release them
  // before it has read them.
  w.setParameters(w.mPath, w.mPointsPerLevel, 700, w.mMaxBuffers, w.mMinBuffers, w.mView, w.mLevels,
                  w.mTrack);
  w.addTransaction(new ClassGetWaveForm());
  ASSERT_TRUE(w.waitIdle(10000));
  // The tables were already right after the first run, so it is the second call and the second
  // report that show the repeat took place.
  const auto calls = tb::fakeWaveForm().callsSoFar();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].path, pathA);
  expectFilledWith(1, pathA);
  ASSERT_EQ(reportsSoFar().size(), 2u);
  EXPECT_EQ(reports[1].track, 1);
  EXPECT_EQ(reports[1].result, 128);
}

TEST_F(WaveFormWorker, StopOnAnIdleWorkerSetsFinishedAtOnce) {
  waveFormThread w;
  // No request is there to set the flag later, so stop has to do it itself or an owner waiting for
  // it would hang.
  w.stop();
  EXPECT_TRUE(w.mFinished.load());
  EXPECT_TRUE(w.mStopReq.load());
}

TEST_F(WaveFormWorker, StopOnARunningRequestCancelsItAndTheSignalSaysSo) {
  waveFormThread w;
  w.mWaveFormFunc = tb::fakeGetAudioWaveForm;
  watch(w);
  // Slows the fake so that the stop lands between the first point and the eighth.
  tb::fakeWaveForm().pointDelayUs = 500;
  request(w, pathA, 0);
  // Progress above zero proves the request is running; an earlier stop could meet an idle worker,
  // which is another case.
  ASSERT_TRUE(waitFor([&] { return w.mDone.load() > 0; }));
  EXPECT_FALSE(w.mFinished.load());
  w.stop();
  ASSERT_TRUE(waitFor([&] { return w.mFinished.load(); }));
  // The entry point's own return value for a cancelled call, passed on unchanged.
  EXPECT_EQ(w.mResult.load(), -31);
  const auto r = reportsSoFar();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(r[0].cancelled);
  EXPECT_EQ(r[0].result, -31);
  EXPECT_LT(r[0].doneAtEnd, 8);
  EXPECT_EQ(prepared, (std::vector<std::pair<int, bool>>{{0, true}}));
}

TEST_F(WaveFormWorker, AppendAfterAStopRunsTheNextRequestNormally) {
  waveFormThread w;
  w.mWaveFormFunc = tb::fakeGetAudioWaveForm;
  watch(w);
  // This leaves the stop request set with nothing to cancel. Queuing must clear it, or the next
  // request would end as cancelled.
  w.stop();
  request(w, pathB, 0);
  ASSERT_TRUE(w.waitIdle(10000));
  expectFilledWith(0, pathB);
  ASSERT_EQ(reportsSoFar().size(), 1u);
  EXPECT_FALSE(reports[0].cancelled);
  EXPECT_EQ(reports[0].result, 128);
}

struct SwitchCase {
  const char* name;
  bool holdBeforeFirstPoint;  // else cancel midway through the first file
};

// WithParamInterface adds GetParam to the plain fixture, so both kinds of test share its tables
// and helpers.
class WaveFormSwitch : public WaveFormWorker, public ::testing::WithParamInterface<SwitchCase> {};

// The owner stops the worker for a new file and queues the new request
// without waiting: the old request stays cancelled, only the new file's
// overview is reported as done and left in the tables.
TEST_P(WaveFormSwitch, CancelAndNewRequestDeliverOnlyTheNewFile) {
  waveFormThread w;
  w.mWaveFormFunc = tb::fakeGetAudioWaveForm;
  watch(w);
  tb::workerGate hold;
  tb::fakeWaveForm().pointDelayUs = 300;
  // Held here, the first call has made no progress, so the test waits for the gate and not for
  // mDone.
  if (GetParam().holdBeforeFirstPoint) tb::fakeWaveForm().holdFirst = &hold;
  request(w, pathA, 0);
  if (GetParam().holdBeforeFirstPoint)
    ASSERT_TRUE(hold.waitBlocked());
  else
    ASSERT_TRUE(waitFor([&] { return w.mDone.load() > 0; }));
  w.stop();
  // Queued while the old call may not yet have noticed the stop. In the held case it resumes only
  // after this line, and must still end with -31 although a new request has arrived since.
  request(w, pathB, 0);
  hold.open();
  ASSERT_TRUE(waitFor([&] { return reportsSoFar().size() == 2; }));
  ASSERT_TRUE(w.waitIdle(10000));

  const auto calls = tb::fakeWaveForm().callsSoFar();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].path, pathA);
  EXPECT_EQ(calls[0].result, -31);
  EXPECT_EQ(calls[1].path, pathB);
  EXPECT_EQ(calls[1].result, 128);
  const auto r = reportsSoFar();
  EXPECT_TRUE(r[0].cancelled);
  EXPECT_EQ(r[0].result, -31);
  EXPECT_FALSE(r[1].cancelled);
  EXPECT_EQ(r[1].result, 128);
  EXPECT_EQ(r[1].doneAtEnd, 8);
  // Both requests use track 0, so only the cancelled flag tells the owner which signal belongs to
  // the new file.
  EXPECT_EQ(prepared, (std::vector<std::pair<int, bool>>{{0, true}, {0, false}}));
  EXPECT_EQ(w.mResult.load(), 128);
  // Both files write to the same slot, so any point left over from the first would show here.
  expectFilledWith(0, pathB);
}

INSTANTIATE_TEST_SUITE_P(Cases, WaveFormSwitch,
                         ::testing::Values(SwitchCase{"heldBeforeFirstPoint", true},
                                           SwitchCase{"midway", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Destroying the worker while a request runs cancels it and waits, so the
// owner may free the tables right after; a queued request never runs.
TEST_F(WaveFormWorker, DestructionWhileARequestRunsWaitsBeforeTheTablesGo) {
  // On the heap, so that the test decides when the destructor runs.
  auto* w = new waveFormThread;
  w->mWaveFormFunc = tb::fakeGetAudioWaveForm;
  tb::fakeWaveForm().pointDelayUs = 1000;
  request(*w, pathA, 0);
  // Still waiting in the queue when the worker is deleted; the single recorded call below shows
  // that it was dropped.
  request(*w, pathB, 1);
  ASSERT_TRUE(waitFor([&] { return w->mDone.load() > 0; }));
  delete w;
  const auto calls = tb::fakeWaveForm().callsSoFar();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].result, -31);
  for (Slot& s : tables)
    for (int l = 0; l < kLevels; ++l) {
      // Clearing keeps the capacity; shrink_to_fit asks for the memory itself to be given back, as
      // an owner would free it.
      s.max[l].clear();
      s.max[l].shrink_to_fit();
      s.min[l].clear();
      s.min[l].shrink_to_fit();
    }
  // Leaves a moment for a thread that outlived the worker to make another call, which the count
  // would reveal.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(tb::fakeWaveForm().callsSoFar().size(), 1u);
}

}  // namespace
