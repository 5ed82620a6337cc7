#include "audio/workerThread.h"

#include <QDeadlineTimer>

#include <chrono>

workerCommand::~workerCommand() = default;
workerRequest::~workerRequest() = default;

workerThread::workerThread(QThread::Priority runPriority, QObject* parent)
    : QThread(parent), mRunPriority(runPriority) {}

workerThread::~workerThread() {
  // A family that calls shutdown() in its own destructor has already
  // stopped the thread; this only covers the case where nothing was running.
  shutdown();
}

std::unique_ptr<workerRequest> workerThread::takeRequest(workerCommand*) { return nullptr; }
void workerThread::transactionAppended() {}
void workerThread::commandStarting(workerRequest*) {}
void workerThread::commandFinished(workerRequest*, long long, bool) {}
void workerThread::queueEmptied(long long) {}
void workerThread::runEnded() {}
void workerThread::afterRun() {}

void workerThread::settleLocked(std::unique_lock<std::mutex>& lock) {
  while (mState == kExiting || mState == kReturned) {
    if (mState == kExiting) {
      mWait.wait(lock);  // afterRun() is running
      continue;
    }
    // Only Qt's own epilogue is left. By the time the lock is taken again
    // another caller may have started a later run that is itself ending,
    // which must be waited for in turn.
    const unsigned long long endingRun = mRunCount.load(std::memory_order_relaxed);
    lock.unlock();
    QThread::wait();
    lock.lock();
    if (mState == kReturned && mRunCount.load(std::memory_order_relaxed) == endingRun)
      mState = kIdle;
  }
}

void workerThread::startLocked() {
  mState = kStarted;
  mRunning.store(true);
  mFinished.store(false);
  mRunCount.fetch_add(1, std::memory_order_relaxed);
  QThread::start(QThread::InheritPriority);
  if (mRunPriority != QThread::InheritPriority) setPriority(mRunPriority);
}

void workerThread::appendTransaction(workerCommand* cmd) {
  if (!cmd) return;
  std::unique_ptr<workerCommand> owned(cmd);
  std::unique_lock<std::mutex> lock(mMutex);
  if (mShutdown) return;  // the worker is being destroyed: the command is dropped
  tQueued entry{cmd, nullptr, ++mAppended};
  entry.req = takeRequest(cmd).release();
  mQueue.append(entry);
  owned.release();
  transactionAppended();

  // A run that has already seen its queue empty is about to return, and
  // QThread::start does nothing until it has: let it end, then start anew.
  // (From the worker thread itself, e.g. in afterRun, it cannot be waited
  // for; the command then runs with the next append.)
  if (QThread::currentThread() != this) settleLocked(lock);
  if (mState == kIdle && !mShutdown && !mQueue.isEmpty()) startLocked();
  mWait.notify_all();
}

void workerThread::stop() {
  std::unique_lock<std::mutex> lock(mMutex);
  mStopReq.store(true);
  mCancelUpTo = mAppended;
  if (mRunningSeq != 0) mCancel.store(true);
  if (mState == kIdle) mFinished.store(true);
}

bool workerThread::waitIdle(int ms) {
  if (QThread::currentThread() == this) return false;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  std::unique_lock<std::mutex> lock(mMutex);
  auto done = [this] { return mState == kIdle || mState == kReturned; };
  if (ms < 0)
    mWait.wait(lock, done);
  else if (!mWait.wait_until(lock, deadline, done))
    return false;
  if (mState == kIdle) return true;
  lock.unlock();
  // The run has done its work; let its thread return as well.
  if (ms < 0) return QThread::wait();
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
  return QThread::wait(QDeadlineTimer(left > 0 ? left : 0));
}

int workerThread::pendingCount() const {
  std::unique_lock<std::mutex> lock(mMutex);
  return mQueue.size();
}

void workerThread::shutdown() {
  QList<tQueued> dropped;
  {
    std::unique_lock<std::mutex> lock(mMutex);
    if (mShutdown && mState == kIdle) return;
    mShutdown = true;
    dropped.swap(mQueue);
    mStopReq.store(true);
    mCancelUpTo = mAppended;
    if (mRunningSeq != 0) mCancel.store(true);
  }
  for (const tQueued& q : dropped) {
    delete q.cmd;
    delete q.req;
  }
  if (QThread::currentThread() == this) return;
  std::unique_lock<std::mutex> lock(mMutex);
  mWait.wait(lock, [this] { return mState != kStarted; });
  settleLocked(lock);
  mState = kIdle;
  mRunning.store(false);
  mFinished.store(true);
}

void workerThread::run() {
  std::unique_lock<std::mutex> lock(mMutex);
  for (;;) {
    // A run is started only for a queued command, so the queue is empty
    // here only when shutdown() has taken it away.
    if (mQueue.isEmpty()) break;
    const tQueued entry = mQueue.takeFirst();
    mRunningSeq = entry.seq;
    mCancel.store(entry.seq <= mCancelUpTo);
    lock.unlock();

    commandStarting(entry.req);
    const long long result = execute(entry.cmd, entry.req);
    delete entry.cmd;

    lock.lock();
    const bool cancelled = mCancel.load();
    mRunningSeq = 0;
    commandFinished(entry.req, result, cancelled);
    delete entry.req;
    if (mQueue.isEmpty()) {
      queueEmptied(result);
      break;
    }
  }
  mRunning.store(false);
  mFinished.store(true);
  runEnded();
  mState = kExiting;
  mWait.notify_all();
  lock.unlock();
  afterRun();
  // Past this point the thread touches nothing of the worker: waiters that
  // see kReturned only have to let QThread finish.
  lock.lock();
  mState = kReturned;
  mWait.notify_all();
}

#if defined(__SANITIZE_THREAD__)
// Qt 5 is not built with ThreadSanitizer: QThread's start, finish and wait
// synchronise through Qt's futex-based mutex, which the sanitizer cannot see,
// so it would report the condition variables inside QThread as racing. Ignore
// the interceptors called from Qt itself; accesses of our own code stay
// checked.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libQt5Core.so.5\n"; }
#endif
