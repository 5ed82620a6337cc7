/*
 * Runs the producer's conversion commands and hands their blocks to the render. setParam fills the
 * next request, takeRequest snapshots it, commandStarting publishes its command and progress
 * words, and applyCommand calls apply, which prepares the shared render state and then stays
 * inside the library call. During a playback convert1blockFin publishes the ring and holds the
 * library back, while checkPlayStatus tells it when the converted data has been played. The
 * threads meet through atomics, with mMutex guarding the request and the pointers into it.
 */
#include "audio/audioThread.h"

#include "audio/libLocator.h"
#include "audio/renderState.h"

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

using namespace eng;

namespace {

constexpr double kLn10f = 2.3025851249694824;  // ln 10 as a single-precision value
// Stands in for the command word between commands, so that spCom still points at a live int after
// the request has been destroyed.
int sNoCommandWord = 0;
std::atomic<int> sConversions{0};  // conversions running (apply in progress)

// The request as it was when its command was queued.
struct tAudioRequest : workerRequest {
  int commandType = 0;
  tTonmorphParam param;
  tAudioFileInfo fileInfo;
  tTimeInfo timeInfo;
  tDspVolItem* volTable = nullptr;
  tID3tagInfo* tagInfo = nullptr;
};

// One element more than the text stays 0 and terminates it. Characters beyond 16 bits remain
// surrogate pairs.
std::vector<short> utf16Of(const QString& s) {
  std::vector<short> w(static_cast<size_t>(s.size()) + 1, 0);
  for (int i = 0; i < s.size(); ++i)
    w[static_cast<size_t>(i)] = static_cast<short>(s.at(i).unicode());
  return w;
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits (bounded) until no render is inside its buffer.
void waitRenderOutside() {
  // The limit keeps a render that does not leave from blocking the calling thread for good; after
  // 500 ms the wait simply ends.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (sRenderInRing.load() != 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// Before the library may free its ring: the render stops reading it, and a
// render already inside has left.
void closeRing() {
  // The flag goes first: with the order reversed, a new render could enter between the end of the
  // wait and the closing.
  sRingOpen.store(false);
  waitRenderOutside();
}

// Maps a stream number outside 0 to kStreams - 1 to -1, so that callers can refuse it before
// indexing the per-stream arrays.
int bounded(int stream) { return stream >= 0 && stream < kStreams ? stream : -1; }

void clearPlayBit() {
  // The atomic AND clears this bit alone; other bits that change in the word at the same moment
  // survive.
  if (int* c = spCom.load(std::memory_order_acquire))
    __atomic_fetch_and(c, ~kPlayStatusBit, __ATOMIC_ACQ_REL);
}

// Whether the envelope alters the signal: a value other than 0 or 1, or a
// ramp of non-zero length between two different values. The scan ends at the
// end marker and never leaves the table.
bool envelopeForcesModulation(const tDspVolItem* t) {
  // A pair of values 1 and 0 at positions 1000 and 2000 returns true if the first item's kind is
  // not 0. With kind 0 it is a plain step and does not count, and neither does a ramp whose two
  // positions are equal.
  if (!t) return false;
  for (int i = 0; i < kDspVolItems; ++i) {
    if (t[i].value != 0.0 && t[i].value != 1.0) return true;
    if (i > 0 && t[i - 1].kind != 0 && t[i].value != t[i - 1].value &&
        t[i].position != t[i - 1].position)
      return true;
    if (t[i].position == kDspVolEnd) break;
  }
  return false;
}

// Puts the shared state back to idle. The ring has to be closed before this, because the tables
// reset here are the ones the render reads.
void resetEngineAfterRun(tTonmorphParam* param) {
  threadStatus.store(0);
  sDspProcStatus.store(0);
  __atomic_store_n(&param->com.command, 0, __ATOMIC_RELEASE);
  playBufOk.store(false);
  thread_reject.store(false);
  sPrevPlayDataVlid.store(false);
  resetRingTables();
}

}  // namespace

// ---- the callbacks ------------------------------------------------------------------
int CTonmorphCallback::convert1blockFin(unsigned long long produced, int, int outBlock, int,
                                        int blockBytes, void* ring, unsigned char** dsdPairs,
                                        int firLen, int stream) {
  int* com = spCom.load(std::memory_order_acquire);
  const int word = com ? __atomic_load_n(com, __ATOMIC_ACQUIRE) : 0;
  // An export uses none of the ring code below. It continues with 0, or ends with -1 once stop()
  // has set thread_reject; the exchange consumes that request so that it cannot end the next
  // export too. The done bit is masked so that it does not hide the command.
  if ((word & ~kDoneBit) == kTmCommandWriteFile) return thread_reject.exchange(false) ? -1 : 0;

  const int s = bounded(stream);
  if (s < 0) {
    closeRing();
    return -1;
  }
  sConvFirLen.store(firLen, std::memory_order_relaxed);
  // A firLen of 1023 gives 511 + 17 = 528.
  eng::sDelayConvFir.store((firLen - 1) / 2 + 17, std::memory_order_relaxed);
  sDownSampleBuf0[s].store(static_cast<double2**>(ring), std::memory_order_release);
  sDsdOrgBuffer[s].store(dsdPairs, std::memory_order_release);
  sBufUnitSize[s].store(outBlock, std::memory_order_release);
  // Stored after the ring pointers and with release, so a thread that acquires the new count also
  // sees the pointers belonging to it.
  sConvertCount[s].store(produced, std::memory_order_release);
  const bool dsd = static_cast<unsigned>(playFs.load()) >= kDsdRateMin;
  // DSD packs eight samples into a byte, while a PCM frame is a double2 of 16 bytes: a block of
  // 65536 bytes holds 4096 PCM frames.
  BufBlkSizeFs.store(dsd ? blockBytes * 8 : blockBytes / 16);

  // Neither playing nor asked to play: status 0 or a pending reject ends the conversion, and
  // another status lets it continue without throttling.
  if (!thread_playReq.load() && threadStatus.load() != 1) {
    if (threadStatus.load() == 0 || thread_reject.exchange(false)) {
      closeRing();
      return -1;
    }
    return 0;
  }
  // Never more than sNumBufBlk - 1 blocks ahead of the render.
  for (;;) {
    // Both counts are unsigned. The signed comparison below turns a render position beyond the
    // converted count into a negative lead, which passes, instead of a huge one that would wait.
    const unsigned long long ahead = sConvertCount[s].load(std::memory_order_acquire) -
                                     sPlayBufOfs[s].load(std::memory_order_acquire);
    // With 16 blocks of 4096 frames the limit is 15 * 4096 = 61440. The block held back is the one
    // the render may still be reading.
    const long long limit = static_cast<long long>(sNumBufBlk.load() - 1) * BufBlkSizeFs.load();
    if (static_cast<long long>(ahead) <= limit) break;
    // Read again on every pass, since playback can stop during the wait; without this exit the
    // render would no longer advance and the loop would not end.
    const int st = threadStatus.load();
    if (st == 0) {
      thread_stopReq.store(false);
      clearPlayBit();
      closeRing();
      return -1;
    }
    if (st != 1 && !thread_playReq.load()) return 0;
    sleepMs(10);
  }
  // The first block that gets here starts playback, so the render finds data when the status turns
  // to 1. The exchange makes the start happen once per request.
  if (thread_playReq.exchange(false)) {
    threadStatus.store(1);
    sDspProcStatus.store(1);
  }
  return 0;
}

// Looks at stream 0 alone. Both an ended playback and a render that has caught up with the
// conversion answer -1.
int checkPlayStatusImmd() {
  return threadStatus.load() == 1 && sConvertCount[0].load(std::memory_order_acquire) >
                                         sPlayBufOfs[0].load(std::memory_order_acquire)
             ? 0
             : -1;
}

int checkPlayStatus() {
  sleepMs(30);
  const int r = checkPlayStatusImmd();
  if (r != 0) closeRing();  // the library frees its ring once this answers
  return r;
}

void reqDspPlay(int status) { sDspProcStatus.store(status); }

// Meant to be polled: while the fade is under way each call returns early and leaves
// thread_stopReq set. The stop step comes only when the gain is 0 on both sides and both lanes
// have acknowledged with bit 2. With the input monitor on, the fade is skipped.
void check_thread_stopRequest() {
  if (!thread_stopReq.load()) return;
  if (!sInputMonitorEnable.load()) {
    eng::sFadeReq[0].store(2);
    eng::sFadeReq[1].store(2);
    CFadeVolLpf.setTarget(0.0);
    const double2 g = CFadeVolLpf.gainPair();
    if (!(g.left == 0.0 && g.right == 0.0 && (eng::sFadeAck[0].load() & 2) &&
          (eng::sFadeAck[1].load() & 2)))
      return;
  }
  renderStopStep();
}

// ---- the command ----------------------------------------------------------------------
int ClassTonmorph::apply(int commandType, tTonmorphParam* param, tTonmorphAPIs apis,
                         tAudioFileInfo* fileInfo, tTimeInfo*, tDspVolItem* volTable,
                         tID3tagInfo* tagInfo) {
  if (!param || !fileInfo) return kTmErrBadArgument;
  if (!apis.tonmorphert) return kApplyNoLibrary;
  // Checked before anything shared is touched: fsIndex selects from sFsTable, and stream indexes
  // the per-stream arrays.
  if (param->fsIndex >= 32 || bounded(param->com.stream) < 0) return kTmErrBadArgument;
  sConversions.fetch_add(1);
  // The destructor lowers the count on every way out of apply. The audioThread constructor reads
  // it to decide whether the engine may be reset.
  struct tLeave {
    ~tLeave() { sConversions.fetch_sub(1); }
  } leave;

  // The library receives raw pointers into these vectors, so they have to outlive the call below.
  std::vector<short> src = utf16Of(param->srcPath);
  std::vector<short> dst = utf16Of(param->dstPath);
  short* srcList[1] = {src.data()};

  const unsigned rate = sFsTable[param->fsIndex];
  playFs.store(static_cast<int>(rate));
  const bool dsdPlay = param->fsIndex >= 16 && param->fsIndex <= 19;
  if (dsdPlay) {
    CFadeVolLpf.set_coefA_byFs(0.03, static_cast<double>(rate / 500));
    const double c = 1.0 - 2.0 / (1.0 + rate * 0.0075 / kLn10f);
    CDsm5th.muteSmoothCoef = double2{c, c};
    // Untouched DSD output needs equal file and play rates; a PCM rate rules it out altogether.
    if (fileInfo->fs != rate) sDsdPure.store(false);
  } else {
    CFadeVolLpf.set_coefA_byFs(0.01, rate);
    // At 44100 Hz, 0.02 s is 882 samples: 882 / ln 10 = 383.05, so c = 1 - 2 / 384.05 = 0.99479.
    // Raised to the 882nd power that is about 0.01.
    const double c = 1.0 - 2.0 / (1.0 + rate * 0.02 / kLn10f);
    CDsm5th.muteSmoothCoef = double2{c, c};
    sDsdPure.store(false);
  }
  unsigned analysisRate = rate;
  if (rate >= kDsdRateMin || fileInfo->fs >= kDsdRateMin) {
    // Eight DSD samples share a byte, so both ends move down to a byte boundary: 1003 becomes
    // 1000.
    param->com.inSample -= param->com.inSample % 8;
    param->com.outSample -= param->com.outSample % 8;
    // The interval is a divisor just below, so it must be at least 1.
    if (sMeterFirInterval.load() < 1) sMeterFirInterval.store(1);
    analysisRate = rate / static_cast<unsigned>(sMeterFirInterval.load());
  }
  if (tInitAnalyzingFFTparams f = pInitAnalyzingFFTparams.load())
    f(8192, static_cast<int>(analysisRate));

  const int stream = param->com.stream;
  sPlayBufOfs[stream].store(0);
  sBufUnitSize[stream].store(0);
  const unsigned long long in =
      param->com.inSample > 0 ? static_cast<unsigned long long>(param->com.inSample) : 0;
  // Converts the start from file samples to output samples: 44100 in a 44100 Hz file played at
  // 88200 Hz becomes 88200. The 128-bit product cannot overflow, and a file rate of 0 gives
  // position 0.
  playingSample.store(fileInfo->fs ? static_cast<unsigned long long>(
                                         static_cast<unsigned __int128>(rate) * in / fileInfo->fs)
                                   : 0);
  // Points into the request, so it must be moved away before apply returns and the request can be
  // destroyed.
  spCom.store(&param->com.command, std::memory_order_release);
  storeVolTable(volTable);
  param->com.forceModulate = envelopeForcesModulation(volTable) ? 1 : 0;
  // True for a DSD file that is converted to a PCM rate.
  const bool preEq = fileInfo->fs >= kDsdRateMin && rate < kDsdRateMin;
  param->com.realTime = preEq ? 1 : 0;
  sPreEqEnable.store(preEq);
  sNumBufBlk.store(kRingBlocks);
  param->com.ringBlocks = kRingBlocks;

  tTonmorphSendParams send{};
  send.progress = &param->progress;
  send.fsIndex = param->fsIndex;
  send.fileType = param->fileType;
  send.hold = param->hold;
  send.bits = static_cast<unsigned short>(param->bits);
  send.srcChannels = param->srcChannels;
  send.dstChannels = param->dstChannels;
  send.filterMode = param->filterMode;
  param->com.tagInfo = tagInfo;

  // The play handshake is posted last, on a clean state: a stop request or
  // an acknowledgement left from the previous run must not end this one.
  if (commandType == kCmdPlay) {
    thread_stopReq.store(false);
    eng::sFadeAck[0].store(0);
    eng::sFadeAck[1].store(0);
    sRingOpen.store(true);
    eng::sFadeReq[0].store(1);
    eng::sFadeReq[1].store(1);
    // convert1blockFin consumes this flag and sets the status to 1, so the fade requests and the
    // open ring have to be in place beforehand.
    thread_playReq.store(true);
  } else if (commandType == kCmdFadeOutStop) {
    if (threadStatus.load() == 1) {
      eng::sFadeReq[0].store(2);
      eng::sFadeReq[1].store(2);
      if (!sInputMonitorEnable.load()) {
        CFadeVolLpf.setTarget(0.0);
        // Waits at most 10 * 10 ms for silence, then goes on whether or not the fade has finished.
        for (int i = 0; i < 10; ++i) {
          const double2 g = CFadeVolLpf.gainPair();
          if (g.left == 0.0 && g.right == 0.0 && (eng::sFadeAck[0].load() & 2) &&
              (eng::sFadeAck[1].load() & 2))
            break;
          sleepMs(10);
        }
      }
    }
    sRingOpen.store(true);
  } else {
    sRingOpen.store(true);
  }

  int srcCount = param->srcCount;
  // Blocks this thread for the whole conversion; the two callbacks run from inside it.
  const int result =
      apis.tonmorphert(dst.data(), srcList, nullptr, &send, param->panVol, &srcCount, &param->com,
                       &CTonmorphCallback::convert1blockFin, &checkPlayStatus, volTable);
  // The library may end without a last checkPlayStatus, so the ring is closed here as well, before
  // the tables are reset.
  closeRing();
  thread_playReq.store(false);
  resetEngineAfterRun(param);
  // The request dies with the command: nothing may reach its command word.
  spCom.store(&sNoCommandWord);
  // Waits once more for a render that may have picked up the old command pointer before it was
  // replaced.
  waitRenderOutside();
  return result;
}

// ---- the thread ------------------------------------------------------------------------
audioThread::audioThread() : workerQueue<Transaction>(QThread::InheritPriority) {
  mLib.reset(new QLibrary);
  // If loading or resolving fails, tonmorphert stays null and apply answers kApplyNoLibrary.
  if (tonmorphLib_load(mLib.get())) {
    mApis.tonmorphert = reinterpret_cast<tTonmorphertFunc>(mLib->resolve("tonmorphert"));
    mApis.id3tagInformation =
        reinterpret_cast<tId3tagInformationFunc>(mLib->resolve("id3tagInformation"));
  }
  int n = numOfThreads.load();
  // Claims a registry slot without a lock. A failed exchange reloads n, so two producers cannot
  // take the same index; when the registry is full mIndex stays -1 and the producer works
  // unregistered.
  while (n < kMaxProducers && !numOfThreads.compare_exchange_weak(n, n + 1)) {}
  if (n < kMaxProducers) {
    mIndex = n;
    pAudioThreads[n].store(this, std::memory_order_release);
  }
  clearSpectrum();
  // A further producer (the export window's) must not disturb a playback
  // or a conversion that is running.
  if (sConversions.load() == 0 && threadStatus.load() == 0 && sDspProcStatus.load() == 0)
    audioThread_resetEngineForTests();
}

// The constructor also uses this when nothing is running. The 16 blocks set here are a default
// that apply replaces with kRingBlocks.
void audioThread_resetEngineForTests() {
  thread_reject.store(false);
  sAudioCurrentBufferSize.store(0);
  clearPeakHoldF.store(false);
  sNumBufBlk.store(16);
  sInputMonitorEnable.store(0);
  playFs.store(44100);
  CFadeVolLpf.set_coefA_byFs(0.01, 44100);
  resetRingTables();
  resetRecordTables();
  sOutSampleCount.store(0);
}

audioThread::~audioThread() {
  // Has to come before the members go: the worker calls this class's overrides, which are no
  // longer reachable in the base destructor.
  shutdown();
  if (mIndex >= 0) {
    audioThread* self = this;
    // Empties the slot only if it still holds this producer.
    pAudioThreads[mIndex].compare_exchange_strong(self, nullptr);
    // A render that found this producer in the registry has left.
    waitRenderOutside();
  }
  // The library stays loaded: the QLibrary object goes, the mapping stays.
}

void audioThread::setParam(int commandType, tTonmorphParam* param, tAudioFileInfo* fileInfo,
                           tTimeInfo* timeInfo, tDspVolItem* volTable, int track,
                           tID3tagInfo* tagInfo) {
  std::lock_guard<std::mutex> g(mMutex);
  mCommandType = commandType;
  // A null param, fileInfo or timeInfo keeps the earlier copy, whereas the envelope table, track
  // and tag record are replaced even by null.
  if (param) mParam = *param;
  if (fileInfo) {
    mFileInfo = *fileInfo;
    mFileSamples.store(fileInfo->totalSamples, std::memory_order_relaxed);
    mFileChannels.store(fileInfo->channels, std::memory_order_relaxed);
    // The rate is stored last, with release: a reader that loads fileFs() first then sees the
    // sample count and channels of the same call, or newer ones.
    mFileFs.store(fileInfo->fs, std::memory_order_release);
  }
  if (timeInfo) mTimeInfo = *timeInfo;
  mVolTable = volTable;
  mTrack = track;
  mTagInfo = tagInfo;
}

// The copy detaches the queued command from later setParam calls. The envelope table and the tag
// record are carried as pointers only.
std::unique_ptr<workerRequest> audioThread::takeRequest(workerCommand*) {
  std::unique_ptr<tAudioRequest> r(new tAudioRequest);
  r->commandType = mCommandType;
  r->param = mParam;
  r->fileInfo = mFileInfo;
  r->timeInfo = mTimeInfo;
  r->volTable = mVolTable;
  r->tagInfo = mTagInfo;
  return std::unique_ptr<workerRequest>(r.release());
}

void audioThread::commandStarting(workerRequest* req) {
  emit transactionStarted_(0);
  auto* r = static_cast<tAudioRequest*>(req);
  // Allocated once and kept by the producer, so the address given to the library outlives the
  // single request.
  if (!mCallerWord) mCallerWord.reset(new int(0));
  *mCallerWord = r->param.com.command;
  r->param.com.callerWord = reinterpret_cast<uintptr_t>(mCallerWord.get());
  // stop() and getConvProgress() follow these pointers under the same mutex.
  std::lock_guard<std::mutex> g(mMutex);
  mProgress.store(&r->param.progress, std::memory_order_release);
  mComWord.store(&r->param.com.command, std::memory_order_release);
}

long long audioThread::applyCommand(Transaction* cmd, workerRequest* req) {
  auto* r = static_cast<tAudioRequest*>(req);
  const int result = cmd->apply(r->commandType, &r->param, mApis, &r->fileInfo, &r->timeInfo,
                                r->volTable, r->tagInfo);
  // Keep the final progress readable after the request has gone.
  std::lock_guard<std::mutex> g(mMutex);
  // Saved before the pointers are cleared, all under one lock, so getConvProgress() moves from the
  // live value to the final one without a gap.
  mLastProgress.store(__atomic_load_n(&r->param.progress, __ATOMIC_ACQUIRE));
  mComWord.store(nullptr, std::memory_order_release);
  mProgress.store(nullptr, std::memory_order_release);
  return result;
}

void audioThread::queueEmptied(long long lastResult) {
  emit allTransactionsDone_(static_cast<int>(lastResult));
}

void audioThread::stop() {
  mStopByte.store(true);
  int word;
  {
    std::lock_guard<std::mutex> g(mMutex);
    int* running = mComWord.load(std::memory_order_acquire);
    // With no command running, the word of the last setParam decides which kind of stop is meant.
    word = running ? __atomic_load_n(running, __ATOMIC_ACQUIRE) : mParam.com.command;
  }
  // The two flags have different readers: convert1blockFin takes thread_reject at the next
  // exported block, and check_thread_stopRequest acts on thread_stopReq with a fade.
  if ((word & ~kDoneBit) == kTmCommandWriteFile)
    thread_reject.store(true);
  else
    thread_stopReq.store(true);
}

int audioThread::getStatus() {
  const int s = threadStatus.load();
  mLastStatus.store(s);
  return s;
}

void audioThread::setForceStatus(int status) { threadStatus.store(status); }

int audioThread::getConvProgress() const {
  // Held while p is read, otherwise applyCommand could finish and the request be freed between the
  // load and the read.
  std::lock_guard<std::mutex> g(mMutex);
  int* p = mProgress.load(std::memory_order_acquire);
  return p ? __atomic_load_n(p, __ATOMIC_ACQUIRE) : mLastProgress.load();
}

void audioThread::setMeteringPoint(eMeteringPoint point) {
  // A value outside the two known points is ignored and the current one stays.
  if (point == kMeterBeforeVolume || point == kMeterAfterVolume) sMeteringPoint.store(point);
}
