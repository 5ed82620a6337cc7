/*
 * Turns overview requests into queued calls of a library entry point. The owner stores its
 * arguments with setParameters, and queuing a command makes takeRequest copy them into a request
 * object. On the worker thread commandStarting clears the progress counter, applyCommand runs the
 * command on that copy, and commandFinished emits the signals. The result and progress fields are
 * atomics shared by both threads; the stored arguments have no lock.
 */
#include "audio/waveFormThread.h"

#include <climits>

#include "formats/wstr.h"

static_assert(sizeof(std::atomic<bool>) == 1 && std::atomic<bool>::is_always_lock_free,
              "the cancel flag is the byte the library polls");
static_assert(sizeof(std::atomic<long long>) == sizeof(unsigned long long) &&
                  std::atomic<long long>::is_always_lock_free,
              "the progress counter is the word the library writes");
static_assert(sizeof(long) == sizeof(long long), "point counts pass as long");

long ClassGetWaveForm::apply(short* path, long long, long long, long long* pointsPerLevel,
                             double2** maxBuffers, double2** minBuffers, std::atomic<bool>* cancel,
                             std::atomic<long long>* done, tGetAudioWaveFormFunc waveFormFunc,
                             int levels) {
  if (!waveFormFunc) return -1;
  // The library counts points in long; copy the counts it reads.
  long counts[kWaveFormMaxLevels] = {};
  // Used only when the count array is null or levels is outside 1 to 7: the caller's pointer then
  // goes through unchanged, since a copy of unknown length could overrun counts.
  long* countsArg = reinterpret_cast<long*>(pointsPerLevel);
  if (pointsPerLevel && levels >= 1 && levels <= kWaveFormMaxLevels) {
    for (int i = 0; i < levels; ++i) counts[i] = long(pointsPerLevel[i]);
    countsArg = counts;
  }
  // The whole file, whatever range was asked for.
  return waveFormFunc(path, 0, (unsigned long long)LLONG_MAX, countsArg, maxBuffers, minBuffers,
                      reinterpret_cast<volatile char*>(cancel),
                      reinterpret_cast<unsigned long long*>(done), (unsigned int)levels);
}

namespace {

// One request as it was when it was queued.
struct tWaveFormRequest : workerRequest {
  // Empty stands for a null path. A copied path holds at least its terminator, so an empty string
  // still gives one unit and is passed on as a path.
  std::vector<short> path;
  long long points[kWaveFormMaxLevels] = {};
  double2* maxTables[kWaveFormMaxLevels] = {};
  double2* minTables[kWaveFormMaxLevels] = {};
  // These three normally point at the arrays above, inside this same object, so a request must
  // stay where it was allocated; a copy would point into the original.
  long long* pointsArg = nullptr;
  double2** maxArg = nullptr;
  double2** minArg = nullptr;
  tGetAudioWaveFormFunc func = nullptr;
  int levels = 0;
  int track = 0;
};

}  // namespace

waveFormThread::waveFormThread(QObject* parent) : workerQueue(QThread::NormalPriority, parent) {}

waveFormThread::~waveFormThread() { shutdown(); }

void waveFormThread::setParameters(short* path, long long* pointsPerLevel, int,
                                   double2** maxBuffers, double2** minBuffers, trackGraphic* view,
                                   int levels, int track) {
  // A new buffer first: path may be mPath itself (the same request again).
  std::vector<short> copy;
  // The extra unit is the terminator, which the later w_strlen calls depend on.
  if (path) copy.assign(path, path + w_strlen(path) + 1);
  mPathCopy.swap(copy);
  mPath = path ? mPathCopy.data() : nullptr;
  mPointsPerLevel = pointsPerLevel;
  mMaxBuffers = maxBuffers;
  mMinBuffers = minBuffers;
  mView = view;
  mLevels = levels;
  mTrack = track;
}

std::unique_ptr<workerRequest> waveFormThread::takeRequest(workerCommand*) {
  auto r = std::make_unique<tWaveFormRequest>();
  if (mPath) r->path.assign(mPath, mPath + w_strlen(mPath) + 1);
  r->func = mWaveFormFunc;
  r->levels = mLevels;
  r->track = mTrack;
  if (mLevels >= 1 && mLevels <= kWaveFormMaxLevels) {
    // Copy what the library will read, so the request keeps its own.
    for (int i = 0; i < mLevels; ++i) {
      r->points[i] = mPointsPerLevel ? mPointsPerLevel[i] : 0;
      r->maxTables[i] = mMaxBuffers ? mMaxBuffers[i] : nullptr;
      r->minTables[i] = mMinBuffers ? mMinBuffers[i] : nullptr;
    }
    // A null array stays null instead of becoming an array of zeros, so the command sees the same
    // distinction the owner made.
    r->pointsArg = mPointsPerLevel ? r->points : nullptr;
    r->maxArg = mMaxBuffers ? r->maxTables : nullptr;
    r->minArg = mMinBuffers ? r->minTables : nullptr;
  } else {
    // A level count the library refuses: hand it on as it is.
    r->pointsArg = mPointsPerLevel;
    r->maxArg = mMaxBuffers;
    r->minArg = mMinBuffers;
  }
  return r;
}

void waveFormThread::commandStarting(workerRequest*) {
  // Progress belongs to the request that runs now.
  mDone.store(0);
}

long long waveFormThread::applyCommand(WFTransaction* cmd, workerRequest* req) {
  // The cast holds because takeRequest creates no other request type.
  auto* r = static_cast<tWaveFormRequest*>(req);
  const long result =
      cmd->apply(r->path.empty() ? nullptr : r->path.data(), 0, LLONG_MAX, r->pointsArg, r->maxArg,
                 r->minArg, cancelFlag(), &mDone, r->func, r->levels);
  mResult.store(result);
  // Keeps the final count readable after the next request has reset mDone.
  mDoneAtEnd.store(mDone.load());
  return result;
}

// A stop that arrives just after apply returns still sets cancelled, so a complete result can be
// reported as cancelled.
void waveFormThread::commandFinished(workerRequest* req, long long result, bool cancelled) {
  const int track = static_cast<tWaveFormRequest*>(req)->track;
  emit waveFormPrepared(track, cancelled);
  emit waveFormResult(track, cancelled, long(result), mDoneAtEnd.load());
}
