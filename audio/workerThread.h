// The one command-queue worker thread of the application.
//
// A worker owns a first-in, first-out queue of command objects. A caller
// appends a command with addTransaction; the thread is started (or woken) for
// it, runs the queued commands one after another with the mutex released,
// deletes each one and reports through the family's signals. When the queue
// is empty the thread ends; the next addTransaction starts it again.
//
// Declaring a family:
//
//   class fooTransaction : public workerCommand {           // command base
//   public:
//       virtual int apply(int a, std::atomic<bool>* cancel) = 0;
//   };
//
//   class fooThread : public workerQueue<fooTransaction> {
//       Q_OBJECT
//   public:
//       fooThread() : workerQueue(QThread::NormalPriority) {}
//       ~fooThread() override { shutdown(); }               // required
//   signals:
//       void fooDone(int result);
//   protected:
//       long long applyCommand(fooTransaction* c, workerRequest*) override
//       { return c->apply(mA, cancelFlag()); }
//       void commandFinished(workerRequest*, long long r, bool) override
//       { emit fooDone(int(r)); }
//   private:
//       int mA = 0;
//   };
//
// Every hook below runs on the worker thread except takeRequest and
// transactionAppended, which run on the caller's thread inside
// addTransaction. The hooks marked "mutex held" run with mMutex locked: they
// must not call addTransaction or stop, and neither must a receiver that is
// connected to a signal they emit with Qt::DirectConnection.
#ifndef SCULPT_AUDIO_WORKERTHREAD_H
#define SCULPT_AUDIO_WORKERTHREAD_H

#include <QList>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

// Root of every command family: a family's abstract command base derives from
// it and adds its one pure virtual apply, so the virtual operations keep the
// order destructor, deleting destructor, apply.
class workerCommand {
 public:
  virtual ~workerCommand();
};

// Optional per-command copy of a family's request fields, taken when the
// command is appended, so that the values a command runs with are the ones
// that were current when it was queued and stay valid while it runs.
class workerRequest {
 public:
  virtual ~workerRequest();
};

class workerThread : public QThread {
  Q_OBJECT

 public:
  // runPriority is applied each time addTransaction starts the thread;
  // QThread::InheritPriority leaves the priority to the caller.
  explicit workerThread(QThread::Priority runPriority = QThread::InheritPriority,
                        QObject* parent = nullptr);
  // Waits for the thread. A family must call shutdown() in its own
  // destructor (the hooks are virtual and use the family's members).
  ~workerThread() override;

  // Cancels the running command and every command queued so far
  // (each still runs, with its cancel flag set, and still signals);
  // commands appended later run normally. Sets mStopReq, and mFinished when
  // no run is in progress. Never waits.
  void stop();

  // Waits until no run is in progress (ms < 0: no limit). True when idle.
  bool waitIdle(int ms = -1);

  // Number of commands waiting (not counting the one running).
  int pendingCount() const;

  // How many times the thread has been started for a run.
  unsigned long long runCount() const { return mRunCount.load(std::memory_order_relaxed); }

  // Shared flags, readable from any thread.
  std::atomic<bool> mRunning{false};   // from the start of a run to its end
  std::atomic<bool> mStopReq{false};   // set by stop(); not read by the worker
  std::atomic<bool> mCancel{false};    // cancel flag of the command running now
  std::atomic<bool> mFinished{false};  // the last run has ended (or stop() found it idle)

  // The running command's cancel flag, for commands that poll it.
  std::atomic<bool>* cancelFlag() { return &mCancel; }
  // The same flag as the byte that C entry points poll; read it with an
  // atomic load (e.g. __atomic_load_n) where the sanitizer should see it.
  volatile char* cancelByte() { return reinterpret_cast<volatile char*>(&mCancel); }

 protected:
  // Appends cmd (ownership passes to the queue), starting the thread when
  // no run is in progress, waking it otherwise. Never waits for a running
  // command. After shutdown() the command is deleted without running.
  void appendTransaction(workerCommand* cmd);

  // Cancels the running command, deletes the queued ones without running
  // them and waits for the thread. Idempotent; call it first in the family's
  // destructor.
  void shutdown();

  // ---- hooks ----
  // Caller's thread, mutex held: snapshot of the request fields for cmd.
  virtual std::unique_ptr<workerRequest> takeRequest(workerCommand* cmd);
  // Caller's thread, mutex held, after the command has been queued.
  virtual void transactionAppended();
  // Worker thread, mutex released, before apply.
  virtual void commandStarting(workerRequest* req);
  // Worker thread, mutex released: run the command and return its result.
  virtual long long execute(workerCommand* cmd, workerRequest* req) = 0;
  // Worker thread, mutex held, after the command has been deleted: the
  // per-command signal. cancelled is the command's cancel flag after apply.
  virtual void commandFinished(workerRequest* req, long long result, bool cancelled);
  // Worker thread, mutex held, when the queue is empty after a command.
  virtual void queueEmptied(long long lastResult);
  // Worker thread, mutex held, just before the run ends (after
  // queueEmptied), when mRunning is cleared and mFinished set.
  virtual void runEnded();
  // Worker thread, mutex released, after the run has ended. An append made
  // meanwhile waits for this to return and then starts a new run: keep it
  // short.
  virtual void afterRun();

  // Guards the queue, the run state and the end-of-command hooks. A
  // standard mutex rather than QMutex: Qt 5's futex-based mutex is
  // invisible to ThreadSanitizer.
  mutable std::mutex mMutex;
  // Woken by addTransaction and at the end of every run.
  std::condition_variable mWait;

 private:
  struct tQueued {
    workerCommand* cmd;
    workerRequest* req;
    unsigned long long seq;
  };
  // kStarted: a run is in progress; kExiting: it has ended its work and runs
  // afterRun(); kReturned: only QThread's own epilogue is left.
  enum tRunState { kIdle, kStarted, kExiting, kReturned };

  void run() final;
  void startLocked();
  void settleLocked(std::unique_lock<std::mutex>& lock);

  QList<tQueued> mQueue;
  tRunState mState = kIdle;            // guarded by mMutex
  bool mShutdown = false;              // guarded by mMutex
  unsigned long long mAppended = 0;    // sequence of the last appended command
  unsigned long long mCancelUpTo = 0;  // commands up to this sequence are cancelled
  unsigned long long mRunningSeq = 0;  // sequence of the command running now (0: none)
  QThread::Priority mRunPriority;
  std::atomic<unsigned long long> mRunCount{0};
};

// Typed front of a family: addTransaction takes the family's command base and
// applyCommand receives it with its type.
template <class Cmd>
class workerQueue : public workerThread {
 public:
  explicit workerQueue(QThread::Priority runPriority = QThread::InheritPriority,
                       QObject* parent = nullptr)
      : workerThread(runPriority, parent) {}

  void addTransaction(Cmd* cmd) { appendTransaction(cmd); }

 protected:
  virtual long long applyCommand(Cmd* cmd, workerRequest* req) = 0;
  long long execute(workerCommand* cmd, workerRequest* req) final {
    return applyCommand(static_cast<Cmd*>(cmd), req);
  }
};

#endif
