// The waveform worker: builds a file's multi-level min/max overview on a
// worker thread through the conversion library's "getAudioWaveForm" entry
// point, one request per command, and reports each request's end.
//
// The library fills the owner's tables while it runs and advances mDone
// after every finest point, so the owner can redraw the growing overview on
// its own timer; waveFormPrepared (and waveFormResult) follow every request.
#ifndef SCULPT_AUDIO_WAVEFORMTHREAD_H
#define SCULPT_AUDIO_WAVEFORMTHREAD_H

#include "audio/workerThread.h"
#include "engine/dspTypes.h"

#include <atomic>
#include <vector>

class trackGraphic;

// The library's "getAudioWaveForm" entry point, as resolved by name.
typedef int (*tGetAudioWaveFormFunc)(short* path, long long start, unsigned long long end,
                                     long* pointsPerLevel, double2** maxLevels, double2** minLevels,
                                     volatile char* cancel, unsigned long long* done,
                                     unsigned int levels);

// Most overview levels the library builds.
constexpr int kWaveFormMaxLevels = 7;

// Command base of the waveform worker. cancel is polled by the library;
// done receives the number of coarsest-level points completed.
class WFTransaction : public workerCommand {
 public:
  virtual long apply(short* path, long long start, long long end, long long* pointsPerLevel,
                     double2** maxBuffers, double2** minBuffers, std::atomic<bool>* cancel,
                     std::atomic<long long>* done, tGetAudioWaveFormFunc waveFormFunc,
                     int levels) = 0;
};

// Builds the whole file's overview: returns -1 without an entry point,
// otherwise the entry point's result (points made at the finest level, -31
// when cancelled, other negative codes for file errors).
class ClassGetWaveForm : public WFTransaction {
 public:
  ClassGetWaveForm() = default;
  long apply(short* path, long long start, long long end, long long* pointsPerLevel,
             double2** maxBuffers, double2** minBuffers, std::atomic<bool>* cancel,
             std::atomic<long long>* done, tGetAudioWaveFormFunc waveFormFunc, int levels) override;
};

class waveFormThread : public workerQueue<WFTransaction> {
  Q_OBJECT

 public:
  explicit waveFormThread(QObject* parent = nullptr);
  ~waveFormThread() override;

  // Stores the request for the next addTransaction (owner's thread, no
  // lock). The path is copied here; the point counts and the table
  // pointers are copied when the command is queued, so later changes by
  // the owner do not reach a queued or running request. The tables the
  // pointers point to must stay allocated until the worker has finished
  // (mFinished, or the waveFormPrepared of the request). width is not used.
  void setParameters(short* path, long long* pointsPerLevel, int width, double2** maxBuffers,
                     double2** minBuffers, trackGraphic* view, int levels, int track);

  // Request members (owner's thread).
  double2** mMaxBuffers = nullptr;
  double2** mMinBuffers = nullptr;
  tGetAudioWaveFormFunc mWaveFormFunc = nullptr;  // copied in by the owner
  short* mPath = nullptr;                         // points into the worker's own copy
  trackGraphic* mView = nullptr;                  // kept for the owner only
  long long* mPointsPerLevel = nullptr;
  int mLevels = 0;
  int mTrack = 0;

  // Results, written by the worker, readable from any thread.
  std::atomic<long> mResult{0};          // result of the last request
  std::atomic<long long> mDone{0};       // progress of the running request
  std::atomic<long long> mDoneAtEnd{0};  // mDone when the last request ended

 signals:
  // After every request, from the worker thread: the track it was made
  // for and whether it was cancelled.
  void waveFormPrepared(int track, bool cancelled);
  // The same moment, with that request's own result and final progress,
  // so a queued receiver never has to read mResult after a later request
  // has replaced it.
  void waveFormResult(int track, bool cancelled, long result, long long doneAtEnd);

 protected:
  std::unique_ptr<workerRequest> takeRequest(workerCommand* cmd) override;
  void commandStarting(workerRequest* req) override;
  long long applyCommand(WFTransaction* cmd, workerRequest* req) override;
  void commandFinished(workerRequest* req, long long result, bool cancelled) override;

 private:
  std::vector<short> mPathCopy;
};

#endif
