/*
 * Gives tests a worker whose hooks leave a readable trail and whose commands can be held at a
 * known moment. Each hook writes to the shared log before it emits its signal, so a slot already
 * finds the entry there. The log is not owned and must outlive the worker and its commands, whose
 * destructors write to it too.
 */
#include "tests/support/workerFamily.h"

#include <chrono>
#include <thread>

namespace tb {

void workerGate::open() {
  std::lock_guard<std::mutex> l(mLock);
  mOpen = true;
  // Threads in waitOpen() and waitBlocked() share one condition variable, so all are woken and
  // each checks its own predicate.
  mCond.notify_all();
}

void workerGate::waitOpen() {
  std::unique_lock<std::mutex> l(mLock);
  // The count never goes down, so waitBlocked() stays true after the waiter has gone on.
  ++mBlocked;
  mCond.notify_all();
  mCond.wait(l, [this] { return mOpen; });
}

bool workerGate::waitBlocked(int ms) {
  std::unique_lock<std::mutex> l(mLock);
  return mCond.wait_for(l, std::chrono::milliseconds(ms), [this] { return mBlocked > 0; });
}

void workerLog::add(const std::string& e) {
  std::lock_guard<std::mutex> l(mLock);
  mEvents.push_back(e);
}

std::vector<std::string> workerLog::events() const {
  std::lock_guard<std::mutex> l(mLock);
  return mEvents;
}

void workerLog::clear() {
  std::lock_guard<std::mutex> l(mLock);
  mEvents.clear();
}

}  // namespace tb

std::atomic<long long> testCommand::sDeleted{0};

testCommand::testCommand(int id, tb::workerLog* log, tBody body)
    : mId(id), mLog(log), mBody(std::move(body)) {}

testCommand::~testCommand() {
  if (mLog) mLog->add("delete " + std::to_string(mId));
  sDeleted.fetch_add(1);
}

long long testCommand::apply(int tag, std::atomic<bool>* cancel) {
  if (mLog) mLog->add("apply " + std::to_string(mId));
  return mBody ? mBody(tag, cancel) : mId;
}

testWorker::testWorker(tb::workerLog* log, QThread::Priority p) : workerQueue(p), mLog(log) {}

// Shut down here, while the overridden hooks and mLog still exist; in the base destructor virtual
// calls would no longer reach them.
testWorker::~testWorker() { shutdown(); }

std::unique_ptr<workerRequest> testWorker::takeRequest(workerCommand*) {
  // The request holds its own copy of the tag, so later changes to mTag leave it alone.
  return std::make_unique<testWorkerRequest>(mTag.load());
}

void testWorker::transactionAppended() {
  if (mLog) mLog->add("appended");
}

void testWorker::commandStarting(workerRequest* req) {
  const int tag = static_cast<testWorkerRequest*>(req)->mTag;
  if (mLog) mLog->add("start");
  emit commandStarted(tag);
}

long long testWorker::applyCommand(testTransaction* cmd, workerRequest* req) {
  return cmd->apply(static_cast<testWorkerRequest*>(req)->mTag, cancelFlag());
}

void testWorker::commandFinished(workerRequest* req, long long result, bool cancelled) {
  const int tag = static_cast<testWorkerRequest*>(req)->mTag;
  if (mLog) mLog->add("done " + std::to_string(result) + (cancelled ? " cancelled" : ""));
  emit commandDone(result, cancelled, tag);
}

void testWorker::queueEmptied(long long result) {
  if (mLog) mLog->add("empty " + std::to_string(result));
  emit allDone(result);
}

void testWorker::runEnded() {
  if (mLog) mLog->add("end");
}

void testWorker::afterRun() {
  // The gate serves one run, as the exchange clears it; the sleep applies to every run until it is
  // set back.
  if (tb::workerGate* g = mAfterRunGate.exchange(nullptr)) g->waitOpen();
  if (int us = mAfterRunSleepUs.load()) std::this_thread::sleep_for(std::chrono::microseconds(us));
}
