// A small command family on the worker-thread pattern, for the tests: it
// records every hook and signal in order, counts commands that were applied
// and deleted, and lets a command block on a gate so a test can hold the
// worker in a chosen state.
#ifndef TESTS_SUPPORT_WORKERFAMILY_H
#define TESTS_SUPPORT_WORKERFAMILY_H

#include "audio/workerThread.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tb {

// A latch a command can block on until the test opens it.
class workerGate {
 public:
  void open();
  void waitOpen();
  // Waits until a command is blocked on the gate (bounded); true when it is.
  bool waitBlocked(int ms = 5000);

 private:
  std::mutex mLock;
  std::condition_variable mCond;
  bool mOpen = false;
  int mBlocked = 0;
};

// Event log shared by the family and its commands.
class workerLog {
 public:
  void add(const std::string& e);
  std::vector<std::string> events() const;
  void clear();

 private:
  mutable std::mutex mLock;
  std::vector<std::string> mEvents;
};

}  // namespace tb

class testTransaction : public workerCommand {
 public:
  virtual long long apply(int tag, std::atomic<bool>* cancel) = 0;
};

// Runs body (if any) and returns its result, or returns id.
class testCommand : public testTransaction {
 public:
  using tBody = std::function<long long(int tag, std::atomic<bool>* cancel)>;
  testCommand(int id, tb::workerLog* log, tBody body = {});
  ~testCommand() override;
  long long apply(int tag, std::atomic<bool>* cancel) override;

  static std::atomic<long long> sDeleted;

 private:
  int mId;
  tb::workerLog* mLog;
  tBody mBody;
};

class testWorkerRequest : public workerRequest {
 public:
  explicit testWorkerRequest(int tag) : mTag(tag) {}
  int mTag;
};

class testWorker : public workerQueue<testTransaction> {
  Q_OBJECT

 public:
  explicit testWorker(tb::workerLog* log, QThread::Priority p = QThread::NormalPriority);
  ~testWorker() override;

  std::atomic<int> mTag{0};  // request field, copied when a command is queued
  // When set, the run blocks on it after it has ended (the window in which
  // a run is past its last command but its thread still exists).
  std::atomic<tb::workerGate*> mAfterRunGate{nullptr};
  // Microseconds every run lingers after it has ended (widens that window).
  std::atomic<int> mAfterRunSleepUs{0};

 signals:
  void commandStarted(int tag);
  void commandDone(long long result, bool cancelled, int tag);
  void allDone(long long result);

 protected:
  std::unique_ptr<workerRequest> takeRequest(workerCommand*) override;
  void transactionAppended() override;
  void commandStarting(workerRequest* req) override;
  long long applyCommand(testTransaction* cmd, workerRequest* req) override;
  void commandFinished(workerRequest* req, long long result, bool cancelled) override;
  void queueEmptied(long long result) override;
  void runEnded() override;
  void afterRun() override;

 private:
  tb::workerLog* mLog;
};

#endif
