// The recorder: writes the engine's record blocks of track 0 into a WAV file
// (the application's WAV writer, no "bext") on a worker thread, one
// recording per command.
//
// The capture side fills the 256-block ring of the engine (audioEngine.h):
// it writes a block at tellCurrentCaptureBlockNumber(0), advances that
// number and raises the ready count. The recorder takes the blocks in ring
// order from the capture block number it reads when recording begins, in
// batches once more than 128 are ready, polling every 50 ms.
#ifndef SCULPT_AUDIO_RECENGINETHREAD_H
#define SCULPT_AUDIO_RECENGINETHREAD_H

#include "audio/workerThread.h"
#include "engine/dspTypes.h"

#include <QString>

#include <atomic>
#include <cstdio>
#include <vector>

// The request.
struct tRecParameters {
  QString path;               // destination file
  unsigned int rate = 0;      // Hz
  unsigned int bits = 16;     // 16, 24 or 32 (IEEE float)
  unsigned int channels = 2;  // 1 or 2
  int samplesPerBlock = 0;    // frames per record block when the engine reports 0
};

// Shared by the GUI thread and the recorder.
struct tRecControlFlags {
  std::atomic<unsigned char> start{0};      // capture may be written (recStart 1, recStop 0)
  std::atomic<unsigned char> stop{0};       // end the recording (recStop)
  std::atomic<unsigned char> recording{0};  // the recorder has taken the ring position
  std::atomic<unsigned char> done{0};       // the command finished normally
  // Blocks the capture side overwrote before they could be written (ring
  // overruns); they are skipped, never written stale.
  std::atomic<unsigned> lostBlocks{0};

  void clear();
};

// Results of a recording.
enum tRecResult : int {
  kRecOk = 0,
  kRecErrCreate = -1,  // the file or its header could not be made, or the request is refused
  kRecErrWrite = -2,   // a block write failed: the file keeps the blocks written, sizes updated
  kRecErrFinish = -3,  // the final size update failed
};

// True while a recording holds its ring position: the record blocks must not
// be replaced then.
bool recEngine_isRecording();

class recEngineTransaction : public workerCommand {
 public:
  virtual int apply(tRecParameters* params, tRecControlFlags* flags) = 0;
};

class ClassRecEngine : public recEngineTransaction {
 public:
  ClassRecEngine();
  ~ClassRecEngine() override;

  int apply(tRecParameters* params, tRecControlFlags* flags) override;
  // Writes `count` ring blocks from the ring index on; more than the ring
  // holds is an overrun: the blocks already overwritten are skipped (and
  // counted in `lost`). 0 or -1.
  int writingToFile(int count, std::atomic<unsigned>* lost = nullptr);

  // Frames per poll before the recorder waits (the ring's batch threshold).
  static constexpr int kBatchBlocks = 128;
  static constexpr int kPollMs = 50;

 private:
  int finish(int result, tRecControlFlags* flags, bool keepFile);

  tRecParameters mParams;
  class gClass_WavFile* mWav;
  FILE* mOut = nullptr;
  QString mPath;
  double2** mRing = nullptr;
  int mFramesPerBlock = 0;
  int mRingIndex = 0;
  unsigned long long mTotalFrames = 0;
  std::vector<unsigned char> mPack;
};

class recEngineThread : public workerQueue<recEngineTransaction> {
  Q_OBJECT

 public:
  explicit recEngineThread(QObject* parent = nullptr);
  ~recEngineThread() override;

  void setRecParameters(tRecParameters* params);
  void recStart();
  void recStop();
  void clearContFlags();

  tRecControlFlags* controlFlags() { return &mFlags; }
  // Result of the last recording.
  int lastResult() const { return mLastResult.load(); }

 signals:
  void recStopped();

 protected:
  std::unique_ptr<workerRequest> takeRequest(workerCommand* cmd) override;
  void transactionAppended() override;
  long long applyCommand(recEngineTransaction* cmd, workerRequest* req) override;
  void commandFinished(workerRequest* req, long long result, bool cancelled) override;

 private:
  tRecParameters mParams;  // owner's thread; each command runs with its own copy
  tRecControlFlags mFlags;
  std::atomic<int> mLastResult{0};
};

#endif
