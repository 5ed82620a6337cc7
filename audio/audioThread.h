// The playback producer: a worker thread that runs the library's
// "tonmorphert" conversion, either writing a file (export) or feeding the
// library's ring of blocks that the real-time render plays. The per-block
// callback publishes the ring and throttles the conversion so that it never
// runs more than 63 blocks ahead of the render.
#ifndef SCULPT_AUDIO_AUDIOTHREAD_H
#define SCULPT_AUDIO_AUDIOTHREAD_H

#include "audio/audioEngine.h"
#include "audio/audioFileInfo.h"
#include "audio/workerThread.h"
#include "engine/gainEnvelope.h"
#include "engine/tonmorphTypes.h"

#include <QLibrary>
#include <QString>

#include <atomic>
#include <memory>

// The play or export request.
struct tTonmorphParam {
  QString dstPath;  // target; for playback a fixed name never written
  QString srcPath;
  unsigned int fsIndex = 0;   // play or target rate index
  unsigned int fileType = 0;  // target type (0 WAV, 2 DSF, 3 DSDIFF)
  int hold = 0;
  int bits = 24;
  unsigned int srcChannels = 2;
  double panVol[16] = {1, 0, 0, 1};
  int srcCount = 1;
  int progress = 0;    // written by the library (atomically)
  tTonmorphCom com{};  // shared with the library while it runs
  unsigned int dstChannels = 2;
  unsigned int filterMode = 0;
};

// The library's entry points, passed by value to every command.
typedef int (*tTonmorphertFunc)(short* dstPath, short** srcPaths, void* unused,
                                tTonmorphSendParams* send, double* panVol, int* srcCount,
                                volatile tTonmorphCom* com, tTonmorphBlockFin blockFin,
                                tTonmorphWaitDone waitDone, tDspVolItem* volTable);
typedef int (*tId3tagInformationFunc)(int op, int fileType, short* path, tID3tagInfo* tag);
struct tTonmorphAPIs {
  tTonmorphertFunc tonmorphert = nullptr;
  tId3tagInformationFunc id3tagInformation = nullptr;
};

// Command types of setParam / apply.
enum : int {
  kCmdFadeOutStop = 7,
  kCmdPlay = 8,
  kCmdExport = 194,
};

// Result of apply when the library or its entry point is missing.
constexpr int kApplyNoLibrary = -1000;

class Transaction : public workerCommand {
 public:
  virtual int apply(int commandType, tTonmorphParam* param, tTonmorphAPIs apis,
                    tAudioFileInfo* fileInfo, tTimeInfo* timeInfo, tDspVolItem* volTable,
                    tID3tagInfo* tagInfo) = 0;
};

class ClassTonmorph : public Transaction {
 public:
  explicit ClassTonmorph(int mode) : mMode(mode) {}
  int apply(int commandType, tTonmorphParam* param, tTonmorphAPIs apis, tAudioFileInfo* fileInfo,
            tTimeInfo* timeInfo, tDspVolItem* volTable, tID3tagInfo* tagInfo) override;

 private:
  int mMode;  // stored, not read
};

// The library's callbacks.
class CTonmorphCallback {
 public:
  CTonmorphCallback() : mWord(0) {}
  static int convert1blockFin(unsigned long long produced, int n, int outBlock, int slot,
                              int blockBytes, void* ring, unsigned char** dsdPairs, int firLen,
                              int stream);

 private:
  int mWord;
};

class audioThread : public workerQueue<Transaction> {
  Q_OBJECT

 public:
  audioThread();
  ~audioThread() override;

  // Copies the request for the next command (under the mutex); the
  // envelope table and the tag record must stay valid until it has run.
  void setParam(int commandType, tTonmorphParam* param, tAudioFileInfo* fileInfo,
                tTimeInfo* timeInfo, tDspVolItem* volTable, int track, tID3tagInfo* tagInfo);

  // Export: asks the conversion to end at the next block; playback: asks
  // the render to fade out and stop.
  void stop();
  int getStatus();
  void setForceStatus(int status);
  int getConvProgress() const;
  void setMeteringPoint(eMeteringPoint point);

  // The file facts of the last setParam (read by the render for the start
  // gate, the end of file and the mono copy).
  unsigned fileFs() const { return mFileFs.load(std::memory_order_acquire); }
  unsigned long long fileSamples() const { return mFileSamples.load(std::memory_order_relaxed); }
  unsigned fileChannels() const { return mFileChannels.load(std::memory_order_relaxed); }
  int registryIndex() const { return mIndex; }
  bool libraryLoaded() const { return mApis.tonmorphert != nullptr; }
  // Replaces the entry points (tests drive the producer with a fake library).
  void setApis(const tTonmorphAPIs& apis) { mApis = apis; }

 signals:
  void transactionStarted_(int);
  void allTransactionsDone_(int);

 protected:
  std::unique_ptr<workerRequest> takeRequest(workerCommand* cmd) override;
  long long applyCommand(Transaction* cmd, workerRequest* req) override;
  void commandStarting(workerRequest* req) override;
  void queueEmptied(long long lastResult) override;

 private:
  std::unique_ptr<QLibrary> mLib;
  tTonmorphAPIs mApis;
  tTonmorphParam mParam;  // guarded by mMutex until the command runs
  tAudioFileInfo mFileInfo;
  tTimeInfo mTimeInfo;
  tDspVolItem* mVolTable = nullptr;
  tID3tagInfo* mTagInfo = nullptr;
  int mCommandType = 0;
  int mTrack = 0;
  int mIndex = -1;
  std::atomic<bool> mStopByte{false};
  std::atomic<int> mLastStatus{0};
  std::atomic<int*> mComWord{nullptr};   // the running request's command word
  std::atomic<int*> mProgress{nullptr};  // the running request's progress
  std::atomic<int> mLastProgress{0};     // progress when the last command ended
  std::unique_ptr<int> mCallerWord;
  std::atomic<unsigned> mFileFs{0};
  std::atomic<unsigned long long> mFileSamples{0};
  std::atomic<unsigned> mFileChannels{0};
};

// Engine one-time reset of the producer's tables (the registry stays).
void audioThread_resetEngineForTests();

#endif
