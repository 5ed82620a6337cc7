// The command-queue worker: order of commands, hooks and signals, restarts,
// stop and cancel, request snapshots, priorities, destruction with work still
// queued, and a stress run of two producers against a worker that keeps
// starting and ending.
#include "audio/workerThread.h"

#include <gtest/gtest.h>

#include "tests/support/testEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "tests/support/workerFamily.h"

namespace {

using Events = std::vector<std::string>;

using tb::waitFor;

// The gate holds command 1 inside its body until 2 and 3 are queued, which makes the whole event
// order predictable and lets one exact list be compared. Without the gate the run could end
// between two appends, and the list and the run count would differ from time to time.
TEST(WorkerThread, QueuedCommandsRunInOrderOnOneRunWithSignalsPerCommandAndAtTheEnd) {
  tb::workerLog log;
  testWorker w(&log);
  tb::workerGate gate;
  std::vector<std::thread::id> applyThreads;
  std::mutex applyLock;
  auto body = [&](long long r) {
    // r is captured by value because the worker calls this lambda after body has returned and its
    // parameter is gone. The other captures are locals of the test, which outlive the commands.
    return [&, r](int, std::atomic<bool>*) {
      std::lock_guard<std::mutex> l(applyLock);
      applyThreads.push_back(std::this_thread::get_id());
      return r;
    };
  };
  std::vector<long long> doneResults;
  std::vector<long long> emptyResults;
  // A connection without a receiver object calls the lambda directly on the emitting thread, so
  // the vector is filled by the worker. It is read here only after waitIdle.
  QObject::connect(&w, &testWorker::commandDone, [&](long long r, bool c, int) {
    EXPECT_FALSE(c);
    doneResults.push_back(r);
  });
  QObject::connect(&w, &testWorker::allDone, [&](long long r) { emptyResults.push_back(r); });

  w.addTransaction(new testCommand(1, &log, [&](int, std::atomic<bool>*) {
    gate.waitOpen();
    std::lock_guard<std::mutex> l(applyLock);
    applyThreads.push_back(std::this_thread::get_id());
    return 10LL;
  }));
  // Once the worker is blocked in command 1, that command has left the queue, so the count of 2
  // below means exactly commands 2 and 3.
  ASSERT_TRUE(gate.waitBlocked());
  // Appended while the first command runs: taken by the same run.
  w.addTransaction(new testCommand(2, &log, body(20)));
  w.addTransaction(new testCommand(3, &log, body(30)));
  EXPECT_EQ(w.pendingCount(), 2);
  EXPECT_TRUE(w.mRunning.load());
  EXPECT_FALSE(w.mFinished.load());
  gate.open();
  ASSERT_TRUE(w.waitIdle(10000));

  // "appended" for 2 and 3 falls between "apply 1" and "delete 1", as command 1 is held at the
  // gate then. "start" comes before each command, and a command is deleted before its result is
  // signalled. "empty" and "end" come once for the run, and "empty" carries the last result, 30.
  const Events expected = {"appended", "start",    "apply 1", "appended", "appended", "delete 1",
                           "done 10",  "start",    "apply 2", "delete 2", "done 20",  "start",
                           "apply 3",  "delete 3", "done 30", "empty 30", "end"};
  EXPECT_EQ(log.events(), expected);
  EXPECT_EQ(doneResults, (std::vector<long long>{10, 20, 30}));
  EXPECT_EQ(emptyResults, (std::vector<long long>{30}));
  EXPECT_EQ(w.runCount(), 1u);
  EXPECT_FALSE(w.mRunning.load());
  EXPECT_TRUE(w.mFinished.load());
  ASSERT_EQ(applyThreads.size(), 3u);
  // The commands have to run off the calling thread; a worker that applied them inside
  // addTransaction would give this thread's id.
  for (auto id : applyThreads) EXPECT_NE(id, std::this_thread::get_id());
}

// Waiting for idle between appends forces one run per command: after round 3 the run count is 3.
// The log is cleared in each round, so every comparison covers a full cycle from "appended" to
// "end".
TEST(WorkerThread, ThreadEndsWhenQueueIsEmptyAndNextAppendStartsItAgain) {
  tb::workerLog log;
  testWorker w(&log);
  for (int round = 1; round <= 3; ++round) {
    log.clear();
    w.addTransaction(new testCommand(round, &log));
    ASSERT_TRUE(w.waitIdle(10000));
    EXPECT_FALSE(w.isRunning());
    EXPECT_EQ(w.runCount(), unsigned(round));
    EXPECT_TRUE(w.mFinished.load());
    const std::string id = std::to_string(round);
    EXPECT_EQ(log.events(), (Events{"appended", "start", "apply " + id, "delete " + id,
                                    "done " + id, "empty " + id, "end"}));
  }
}

// A run that has seen its queue empty is still returning when the next
// command arrives: that command must start a new run, not wait for the next
// append.
TEST(WorkerThread, CommandAppendedWhileTheRunIsEndingStartsANewRun) {
  tb::workerLog log;
  testWorker w(&log);
  tb::workerGate ending;
  // This holds the run at its very end, after mFinished is set but while the thread still counts
  // as running. The two checks after waitBlocked confirm that state before the second command is
  // appended.
  w.mAfterRunGate = &ending;
  w.addTransaction(new testCommand(1, &log));
  ASSERT_TRUE(ending.waitBlocked());
  EXPECT_TRUE(w.isRunning());
  EXPECT_TRUE(w.mFinished.load());
  // The gate is opened from a second thread because addTransaction may itself wait for the old run
  // to end. Opening it on this thread after the append would then never be reached.
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ending.open();
  });
  w.addTransaction(new testCommand(2, &log));
  opener.join();
  // The wait looks for the logged result of command 2, not just for an idle worker, since a worker
  // that left the command in its queue could look idle too.
  ASSERT_TRUE(waitFor(
      [&] {
        const Events ev = log.events();
        return std::count(ev.begin(), ev.end(), "done 2") == 1;
      },
      5000))
      << "the command appended while the run was ending never ran";
  ASSERT_TRUE(w.waitIdle(10000));
  EXPECT_EQ(w.runCount(), 2u);
}

// A run count of 0 shows that the null was dropped before a thread was started, not taken by a run
// and skipped there.
TEST(WorkerThread, NullCommandIsIgnored) {
  testWorker w(nullptr);
  w.addTransaction(nullptr);
  EXPECT_EQ(w.runCount(), 0u);
  EXPECT_FALSE(w.mRunning.load());
}

TEST(WorkerThread, StopOnAnIdleWorkerReportsFinishedAtOnce) {
  testWorker w(nullptr);
  // A new worker does not count as finished. stop() has to set the flag itself here, as there is
  // no run whose end would set it, and an owner waiting for mFinished would wait without end.
  EXPECT_FALSE(w.mFinished.load());
  w.stop();
  EXPECT_TRUE(w.mStopReq.load());
  EXPECT_TRUE(w.mFinished.load());
  EXPECT_EQ(w.runCount(), 0u);
}

// Stopping a worker that has only just been started must not report it
// finished before its run has ended (its owner frees the buffers then).
TEST(WorkerThread, StopRightAfterStartReportsFinishedOnlyWhenTheRunHasEnded) {
  tb::workerLog log;
  testWorker w(&log);
  tb::workerGate gate;
  std::atomic<bool> sawCancel{false};
  w.addTransaction(new testCommand(1, &log, [&](int, std::atomic<bool>* c) {
    gate.waitOpen();
    // The flag is read after the gate opens, so it shows whether the cancel from stop() survived
    // even when stop() came before the run took this command.
    sawCancel = c->load();
    return -31LL;
  }));
  w.stop();  // possibly before run() has begun
  EXPECT_FALSE(w.mFinished.load());
  EXPECT_TRUE(w.mRunning.load());
  ASSERT_TRUE(gate.waitBlocked());
  EXPECT_FALSE(w.mFinished.load());
  gate.open();
  // Only now may the flag turn true: the gate is open, the command can return and the run can end.
  // The two earlier checks cover the time before and during the command.
  ASSERT_TRUE(waitFor([&] { return w.mFinished.load(); }));
  EXPECT_TRUE(sawCancel.load());
  ASSERT_TRUE(w.waitIdle(10000));
}

struct CancelCase {
  const char* name;
  bool stopBeforeSecond;  // stop() after the second command was queued
  bool appendAfterStop;   // a third command appended after stop()
  // One entry per command in queue order, so its length is also the number of commands that have
  // to run: 2 without the third append, 3 with it.
  std::vector<bool> expectedCancelled;
};

class WorkerCancel : public ::testing::TestWithParam<CancelCase> {};

// stop() cancels the running command and every one queued before it; a
// command appended afterwards runs normally and does not clear the cancel of
// the command that is still running.
TEST_P(WorkerCancel, CancelReachesExactlyTheCommandsQueuedBeforeStop) {
  const CancelCase& tc = GetParam();
  tb::workerLog log;
  testWorker w(&log);
  tb::workerGate gate;
  std::vector<bool> seen;
  std::mutex seenLock;
  std::vector<bool> reported;
  QObject::connect(&w, &testWorker::commandDone,
                   [&](long long, bool c, int) { reported.push_back(c); });
  auto body = [&](bool block) {
    return [&, block](int, std::atomic<bool>* c) {
      if (block) gate.waitOpen();
      std::lock_guard<std::mutex> l(seenLock);
      // Command 1 samples the flag only after the gate has opened, when stop() and all the appends
      // are done. It would therefore see false if a later append had cleared its cancel.
      seen.push_back(c->load());
      return c->load() ? -31LL : 0LL;
    };
  };
  w.addTransaction(new testCommand(1, &log, body(true)));
  ASSERT_TRUE(gate.waitBlocked());
  if (tc.stopBeforeSecond) {
    w.addTransaction(new testCommand(2, &log, body(false)));
    w.stop();
  } else {
    w.stop();
    w.addTransaction(new testCommand(2, &log, body(false)));
  }
  if (tc.appendAfterStop) w.addTransaction(new testCommand(3, &log, body(false)));
  EXPECT_TRUE(w.mCancel.load()) << "the running command stays cancelled";
  gate.open();
  ASSERT_TRUE(w.waitIdle(10000));
  EXPECT_EQ(seen, tc.expectedCancelled);
  // The flag in the signal has to agree with what the command itself saw, so a receiver can tell a
  // cancelled result from a normal one.
  EXPECT_EQ(reported, tc.expectedCancelled);
}

// In queuedBeforeAndAfter, command 1 is running and 2 is queued when stop() comes, and 3 follows
// it, which gives true, true, false. In twoAfterStop only command 1 is there at stop(), so 2 and 3
// both run uncancelled.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkerCancel,
    ::testing::Values(CancelCase{"queuedBeforeStop", true, false, {true, true}},
                      CancelCase{"queuedAfterStop", false, false, {true, false}},
                      CancelCase{"queuedBeforeAndAfter", true, true, {true, true, false}},
                      CancelCase{"twoAfterStop", false, true, {true, false, false}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WorkerThread, AppendAfterAnEarlierStopRunsTheCommandUncancelled) {
  testWorker w(nullptr);
  w.stop();
  // The start value -1 tells a command that never ran from one that ran uncancelled (0) or
  // cancelled (1).
  std::atomic<int> cancelled{-1};
  w.addTransaction(new testCommand(1, nullptr, [&](int, std::atomic<bool>* c) {
    cancelled = c->load() ? 1 : 0;
    return 0LL;
  }));
  ASSERT_TRUE(w.waitIdle(10000));
  EXPECT_EQ(cancelled.load(), 0);
  EXPECT_TRUE(w.mFinished.load());
}

// Each command runs with the request fields as they were when it was queued.
TEST(WorkerThread, CommandRunsWithTheRequestCopiedWhenItWasQueued) {
  tb::workerLog log;
  testWorker w(&log);
  tb::workerGate gate;
  std::vector<int> applyTags, signalTags;
  std::mutex l;
  QObject::connect(&w, &testWorker::commandDone,
                   [&](long long, bool, int tag) { signalTags.push_back(tag); });
  auto body = [&](bool block) {
    return [&, block](int tag, std::atomic<bool>*) {
      if (block) gate.waitOpen();
      std::lock_guard<std::mutex> g(l);
      applyTags.push_back(tag);
      return 0LL;
    };
  };
  w.mTag = 7;
  w.addTransaction(new testCommand(1, &log, body(true)));
  ASSERT_TRUE(gate.waitBlocked());
  w.mTag = 8;
  w.addTransaction(new testCommand(2, &log, body(false)));
  // Nothing is queued after this change, so 9 must not show up anywhere. Command 2 was queued
  // under 8 and has to see 8, although mTag is already 9 when it runs.
  w.mTag = 9;
  gate.open();
  ASSERT_TRUE(w.waitIdle(10000));
  EXPECT_EQ(applyTags, (std::vector<int>{7, 8}));
  // The signal takes its tag from the same copy as the command. Reading the live field instead
  // would give 9 for both.
  EXPECT_EQ(signalTags, (std::vector<int>{7, 8}));
}

struct PriorityCase {
  QThread::Priority set;
  QThread::Priority seen;
};

class WorkerPriority : public ::testing::TestWithParam<PriorityCase> {};

TEST_P(WorkerPriority, PriorityIsSetOnEveryStart) {
  testWorker w(nullptr, GetParam().set);
  // The second pass is the point of the test: the thread has ended by then, and a priority applied
  // only to the first start would be missing.
  for (int i = 0; i < 2; ++i) {
    std::atomic<int> seen{-1};
    w.addTransaction(new testCommand(1, nullptr, [&](int, std::atomic<bool>*) {
      // The priority is read inside the command, while the thread is running, because a QThread
      // has no priority of its own to report once it has ended.
      seen = int(QThread::currentThread()->priority());
      return 0LL;
    }));
    ASSERT_TRUE(w.waitIdle(10000));
    EXPECT_EQ(seen.load(), int(GetParam().seen));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Priorities, WorkerPriority,
    ::testing::Values(PriorityCase{QThread::NormalPriority, QThread::NormalPriority},
                      PriorityCase{QThread::TimeCriticalPriority, QThread::TimeCriticalPriority},
                      PriorityCase{QThread::InheritPriority, QThread::InheritPriority}));

// The receivers of the application live on the GUI thread: signals arrive
// queued, in order, one per command and one at the end.
TEST(WorkerThread, QueuedSignalsReachTheOwnerThreadInOrder) {
  // QCoreApplication keeps references to argc and argv, so both have to be variables that live as
  // long as app.
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  testWorker w(nullptr);
  QObject receiver;
  std::vector<std::string> got;
  // The receiver object lives on this thread while the worker emits from its own, so Qt queues
  // each call until the event loop here runs.
  QObject::connect(&w, &testWorker::commandDone, &receiver, [&](long long r, bool, int) {
    EXPECT_EQ(QThread::currentThread(), app.thread());
    got.push_back("done " + std::to_string(r));
  });
  QObject::connect(&w, &testWorker::allDone, &receiver, [&](long long r) {
    got.push_back("all " + std::to_string(r));
    // If the worker drains its queue between two appends, an early "all" ends the loop before the
    // last command is done. The waitIdle and processEvents after exec() then deliver what is still
    // queued.
    app.quit();
  });
  for (int i = 1; i <= 4; ++i) w.addTransaction(new testCommand(i, nullptr));
  app.exec();
  ASSERT_TRUE(w.waitIdle(10000));
  QCoreApplication::processEvents();
  // The four commands may take one or more runs; every run ends with "all".
  std::vector<std::string> dones;
  for (auto& e : got)
    if (e.rfind("done", 0) == 0) dones.push_back(e);
  EXPECT_EQ(dones, (std::vector<std::string>{"done 1", "done 2", "done 3", "done 4"}));
  EXPECT_EQ(got.back(), "all 4");
}

// Destroying a worker cancels the running command, deletes the queued ones
// without running them and waits for its thread.
TEST(WorkerThread, DestructionWithCommandsQueuedCancelsWaitsAndDeletesAll) {
  tb::workerLog log;
  tb::workerGate started;
  std::atomic<bool> returned{false};
  // sDeleted counts across all tests of the process, so only the difference from this value says
  // anything about this test.
  const long long deletedBefore = testCommand::sDeleted.load();
  {
    testWorker w(&log);
    w.addTransaction(new testCommand(1, &log, [&](int, std::atomic<bool>* c) {
      started.open();
      while (!c->load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
      // The delay after the cancel is seen exposes a destructor that does not wait: it would get
      // past the block before returned is set.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      returned = true;
      return -31LL;
    }));
    w.addTransaction(new testCommand(2, &log));
    w.addTransaction(new testCommand(3, &log));
    // Command 1 has to be running before the worker is destroyed, or it could be deleted unrun
    // like the others and returned would stay false. Commands 2 and 3 cannot be taken meanwhile,
    // as 1 returns only when cancelled.
    started.waitOpen();
  }
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(testCommand::sDeleted.load() - deletedBefore, 3);
  const Events ev = log.events();
  EXPECT_EQ(std::count(ev.begin(), ev.end(), "apply 2"), 0);
  EXPECT_EQ(std::count(ev.begin(), ev.end(), "apply 3"), 0);
  EXPECT_EQ(std::count(ev.begin(), ev.end(), "delete 2"), 1);
  EXPECT_EQ(std::count(ev.begin(), ev.end(), "delete 3"), 1);
}

TEST(WorkerThread, DestructionOfAWorkerThatNeverRanAndOfOneThatEnded) {
  const long long deletedBefore = testCommand::sDeleted.load();
  { testWorker idle(nullptr); }
  {
    testWorker ended(nullptr);
    ended.addTransaction(new testCommand(1, nullptr));
    ASSERT_TRUE(ended.waitIdle(10000));
  }
  // The idle worker had no command and adds nothing; the other one deleted its single command
  // during the run, and its destructor must not delete it again.
  EXPECT_EQ(testCommand::sDeleted.load() - deletedBefore, 1);
}

// Two producers append 10,000 commands with pauses long enough for the
// worker to drain its queue and end; every command must run exactly once and
// be deleted, however appends and the end of a run interleave.
TEST(WorkerThread, StressTwoProducersWhileTheWorkerStartsAndEndsRepeatedly) {
  constexpr int kPerProducer = 5000;
  constexpr int kTotal = 2 * kPerProducer;
  std::vector<std::atomic<int>> hits(kTotal);
  for (auto& h : hits) h = 0;
  std::atomic<int> applied{0};
  std::atomic<int> signalled{0};
  const long long deletedBefore = testCommand::sDeleted.load();
  testWorker w(nullptr);
  w.mAfterRunSleepUs = 20;
  QObject::connect(&w, &testWorker::commandDone, [&](long long, bool c, int) {
    EXPECT_FALSE(c);
    signalled.fetch_add(1);
  });

  auto producer = [&](int base, unsigned seed) {
    std::mt19937 rng(seed);
    for (int i = 0; i < kPerProducer; ++i) {
      const int id = base + i;
      w.addTransaction(new testCommand(id, nullptr, [&, id](int, std::atomic<bool>*) {
        hits[id].fetch_add(1);
        applied.fetch_add(1);
        return 0LL;
      }));
      // Of 64 values, 4 give a pause of 200 to 799 microseconds, 4 one of 0 to 59, 12 a yield and
      // 44 none. Each producer thus makes about 5000 * 4 / 64 = 312 long pauses in which the queue
      // can drain, and the short ones let appends land near the end of a run.
      const unsigned r = rng() % 64;
      if (r < 4)
        std::this_thread::sleep_for(std::chrono::microseconds(200 + rng() % 600));
      else if (r < 8)
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 60));
      else if (r < 20)
        std::this_thread::yield();
    }
  };
  // The bases 0 and 5000 keep the ids of the two producers apart, so every slot of hits belongs to
  // one command. The fixed seeds repeat the same pauses, though not the same thread timing.
  std::thread a(producer, 0, 1u);
  std::thread b(producer, kPerProducer, 2u);
  a.join();
  b.join();
  ASSERT_TRUE(waitFor([&] { return applied.load() == kTotal; }, 30000))
      << "applied " << applied.load() << " of " << kTotal;
  ASSERT_TRUE(w.waitIdle(10000));
  // The total alone is not enough: one command lost and another run twice would still add up to
  // 10,000.
  for (int i = 0; i < kTotal; ++i) ASSERT_EQ(hits[i].load(), 1) << "command " << i;
  EXPECT_EQ(signalled.load(), kTotal);
  EXPECT_EQ(testCommand::sDeleted.load() - deletedBefore, kTotal);
  EXPECT_EQ(w.pendingCount(), 0);
  RecordProperty("runs", std::to_string(w.runCount()));
  // With few restarts the race between an append and the end of a run was hardly exercised, and
  // the checks above would prove little.
  EXPECT_GT(w.runCount(), 20u) << "the worker should have ended and restarted many times";
  EXPECT_TRUE(w.mFinished.load());
}

}  // namespace
