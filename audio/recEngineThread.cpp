/*
 * Records captured audio blocks from a ring of buffers into a WAV file. The command creates the
 * file first, then polls its flags: start fixes the ring position, later passes write pending
 * blocks in batches, and stop writes the rest. Once the header is written, each way out runs
 * through finish, which sets the sizes, closes the file and settles the flags. The thread class
 * passes in a copy of the parameters and drives the loop through the shared flags.
 */
#include "audio/recEngineThread.h"

#include "audio/audioEngine.h"
#include "audio/wavDataSize.h"
#include "engine/packers.h"
#include "formats/vfs.h"
#include "formats/wav.h"

#include <thread>

namespace {

// Raised when a recording begins and lowered in finish, where the recording flag tells whether it
// had been raised.
std::atomic<int> sRecordingNow{0};

struct tRecRequest : workerRequest {
  tRecParameters params;
};

}  // namespace

bool recEngine_isRecording() { return sRecordingNow.load() != 0; }

void tRecControlFlags::clear() {
  start.store(0);
  stop.store(0);
  recording.store(0);
  done.store(0);
  lostBlocks.store(0);
}

// ---- command ---------------------------------------------------------------

ClassRecEngine::ClassRecEngine() : mWav(new gClass_WavFile) {}

ClassRecEngine::~ClassRecEngine() { delete mWav; }

int ClassRecEngine::writingToFile(int count, std::atomic<unsigned>* lost) {
  if (count <= 0) return 0;
  if (count > kRecBlocks) {
    // The capture side has gone round the ring past the blocks not yet
    // written: those are gone. Go on with the oldest block still intact.
    const int skipped = count - kRecBlocks;
    if (lost) lost->fetch_add(unsigned(skipped));
    // With a ring of 8, 11 pending blocks and index 6, three are lost, the index becomes 1 and 8
    // blocks are written.
    mRingIndex = (mRingIndex + skipped) % kRecBlocks;
    count = kRecBlocks;
  }
  const unsigned channels = mParams.channels;
  // 512 stereo frames at 24 bits make 3072 bytes.
  const int bytes = int(channels * unsigned(mFramesPerBlock) * mParams.bits / 8);
  for (int i = 0; i < count; ++i) {
    double2* block = mRing ? __atomic_load_n(&mRing[mRingIndex], __ATOMIC_ACQUIRE) : nullptr;
    if (!block) return -1;
    pcm2wavFunc(mPack.data(), block, unsigned(mFramesPerBlock), (unsigned char)channels,
                (unsigned char)mParams.bits, 0);
    if (v_write(mOut, mPack.data(), bytes) != bytes) return -1;
    mRingIndex = (mRingIndex + 1) % kRecBlocks;
    // Counted only after the whole block is written, so finish never describes a partial one.
    mTotalFrames += unsigned(mFramesPerBlock);
  }
  return 0;
}

int ClassRecEngine::finish(int result, tRecControlFlags* flags, bool keepFile) {
  if (keepFile) {
    // The header describes the blocks that reached the file, whatever
    // happened after them.
    const unsigned frameBytes = mParams.channels * mParams.bits / 8;
    unsigned long long described = 0;
    const unsigned long long bytes = mTotalFrames * frameBytes;
    const int r = wavFinishDataSize(mOut, wavPathUnits(mPath), bytes, frameBytes, &described);
    // The first error wins; the checks here and at the close replace only kRecOk.
    if (result == kRecOk && r != 0)
      result = kRecErrFinish;
    else if (result == kRecOk && described != bytes)
      result = kRecErrWrite;  // the last blocks were lost on their way to the disk
  }
  if (v_close(mOut) != 0 && result == kRecOk) result = kRecErrWrite;
  mOut = nullptr;
  if (!keepFile) v_rm(wavPathUnits(mPath));
  // Swapping with an empty vector gives the memory back, which clear() need not do.
  std::vector<unsigned char>().swap(mPack);
  if (flags->recording.load()) sRecordingNow.fetch_sub(1);
  // Also set when the recording was stopped before it began, as that counts as kRecOk.
  if (result == kRecOk) flags->done.store(1);
  return result;
}

int ClassRecEngine::apply(tRecParameters* params, tRecControlFlags* flags) {
  mParams = *params;
  mTotalFrames = 0;
  mRing = getRecBuffer(0);
  mFramesPerBlock = getSamplesPerBlock();
  if (mFramesPerBlock <= 0) mFramesPerBlock = mParams.samplesPerBlock;
  const bool formatOk = (mParams.bits == 16 || mParams.bits == 24 || mParams.bits == 32) &&
                        (mParams.channels == 1 || mParams.channels == 2) && mParams.rate > 0;
  // These refusals come before the file is created, so there is nothing to remove.
  if (!formatOk || mFramesPerBlock <= 0 || mFramesPerBlock > (1 << 20) || !mRing)
    return kRecErrCreate;

  mPath = mParams.path;
  if (v_open(&mOut, wavPathUnits(mPath), "wb+") != 0 || !mOut) return kRecErrCreate;
  tBwfHdrParam header{};
  header.channels = (unsigned short)mParams.channels;
  header.bitsPerSample = (unsigned short)mParams.bits;
  header.sampleRate = mParams.rate;
  header.stereo = mParams.channels != 1;
  if (mWav->createHeader(mOut, &header, 0) != 0) {
    v_close(mOut);
    mOut = nullptr;
    v_rm(wavPathUnits(mPath));
    return kRecErrCreate;
  }
  // Eight bytes per sample is more than the widest accepted format, 32 bits, needs.
  mPack.assign(size_t(mFramesPerBlock) * mParams.channels * 8, 0);

  while (!flags->stop.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    // A stop during the sleep goes straight to the final write below.
    if (flags->stop.load()) break;
    if (!flags->start.load()) continue;
    // The first pass that sees start only sets the position, so the file begins at the block
    // capture has reached by then.
    if (!flags->recording.load()) {
      initRecordableBlocks(0);
      mRingIndex = tellCurrentCaptureBlockNumber(0) % kRecBlocks;
      sRecordingNow.fetch_add(1);
      flags->recording.store(1);
      continue;
    }
    const int n = tellRecordableBlocks(0);
    // Smaller amounts wait for a later pass or for the final write.
    if (n > kBatchBlocks) {
      if (writingToFile(n, &flags->lostBlocks) != 0) return finish(kRecErrWrite, flags, true);
      // Takes off all n, lost blocks included, because the ring index moved past those too.
      subRecordableBlocks(0, n);
    }
  }

  // A start and stop that both fall between two polls end here as well.
  if (!flags->recording.load())
    return finish(kRecOk, flags, false);  // stopped before it began: no file
  // Whatever is pending goes out now, however few blocks it is.
  const int n = tellRecordableBlocks(0);
  if (writingToFile(n, &flags->lostBlocks) != 0) return finish(kRecErrWrite, flags, true);
  subRecordableBlocks(0, n);
  return finish(kRecOk, flags, true);
}

// ---- worker ----------------------------------------------------------------

recEngineThread::recEngineThread(QObject* parent) : workerQueue(QThread::NormalPriority, parent) {}

recEngineThread::~recEngineThread() {
  // A recording only ends through its stop flag.
  mFlags.stop.store(1);
  shutdown();
}

// Takes effect with the next request, since a running command works on its own copy.
void recEngineThread::setRecParameters(tRecParameters* params) {
  if (params) mParams = *params;
}

std::unique_ptr<workerRequest> recEngineThread::takeRequest(workerCommand*) {
  auto r = std::make_unique<tRecRequest>();
  r->params = mParams;
  return r;
}

// A stop flag left from the last recording would end the new one at once. A start given before
// this point is wiped, so recStart has to come after it.
void recEngineThread::transactionAppended() { mFlags.clear(); }

void recEngineThread::recStart() { mFlags.start.store(1); }

void recEngineThread::recStop() {
  // Start is cleared first so that a recording still waiting does not begin just before the stop.
  mFlags.start.store(0);
  mFlags.stop.store(1);
}

void recEngineThread::clearContFlags() { mFlags.clear(); }

long long recEngineThread::applyCommand(recEngineTransaction* cmd, workerRequest* req) {
  auto* r = static_cast<tRecRequest*>(req);
  const int result = cmd->apply(&r->params, &mFlags);
  // recStopped carries no result, so the code is kept here.
  mLastResult.store(result);
  return result;
}

void recEngineThread::commandFinished(workerRequest*, long long, bool) { emit recStopped(); }
