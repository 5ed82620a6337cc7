// The device control thread: runs the slow device operations (start, stop,
// rate change) one after another away from the GUI thread, at time-critical
// priority. It owns the device layer object. On the output-queue path the
// start command does not return while the device plays: the thread runs the
// run loop that delivers the queue's callbacks, so a stop is requested from
// the GUI thread first (CCoreAudioIOThread::AudioStopReq) and the stop
// command is queued behind it.
//
// A rate change as the main window issues it:
//   device->AudioStopReq();
//   ctl->addTransaction(new ClassStopAudioQueue);
//   ctl->setSamplingFreq(id, rate);
//   ctl->addTransaction(new ClassSetSampleRateCoreAudio);
//   ctl->addTransaction(new ClassStartAudioQueue);
//   then poll ctl->mBusy (I/O-procedure path) or wait (queue path).
#ifndef SCULPT_AUDIO_CONTASIO_H
#define SCULPT_AUDIO_CONTASIO_H

#include "audio/coreAudioWrap.h"
#include "audio/workerThread.h"

#include <atomic>

class CCATransaction : public workerCommand {
 public:
  virtual int apply(CCoreAudioIOThread* device, int deviceId, unsigned rate) = 0;
};

// Sleeps 10 ms, then starts output (on the queue path: returns after the
// output has been stopped).
class ClassStartAudioQueue : public CCATransaction {
 public:
  int apply(CCoreAudioIOThread* device, int deviceId, unsigned rate) override;
};

class ClassStopAudioQueue : public CCATransaction {
 public:
  int apply(CCoreAudioIOThread* device, int deviceId, unsigned rate) override;
};

class ClassSetSampleRateCoreAudio : public CCATransaction {
 public:
  int apply(CCoreAudioIOThread* device, int deviceId, unsigned rate) override;
};

class CContCoreAudioThread : public workerQueue<CCATransaction> {
  Q_OBJECT

 public:
  CContCoreAudioThread();
  // Stops the device first (a start command on the queue path would
  // otherwise never end), then waits for the thread and deletes the device.
  ~CContCoreAudioThread() override;

  CCoreAudioIOThread* mDevice = nullptr;
  std::atomic<int> mDeviceId{0};
  std::atomic<unsigned int> mRate{44100};
  // True from the moment a command is appended until the queue is empty.
  std::atomic<bool> mBusy{false};
  // mFinished (set when a run ends) and mStopReq come from workerThread.

  // The device id and rate the following commands use.
  void setSamplingFreq(int deviceId, unsigned int rate);
  // Appends a command (ownership passes to the queue) and starts the thread.
  void addTransaction(CCATransaction* cmd);

  // Sets or clears mStopReq; nothing else reads it.
  void stop();
  int Init();
  // Sleeps in steps of 4 ms while *flag is true.
  int waitThread(bool* flag);
  int waitThread(const std::atomic<bool>* flag);

  // Kept from other driver models: they do nothing (the main window calls
  // the device object's own operations).
  void requestStart() {}
  void requestStop() {}
  void getDevSystemInfo(int) {}
  void getDevNames() {}
  void selectDevice(int) {}

 signals:
  void allTransactionsDone();

 protected:
  long long applyCommand(CCATransaction* cmd, workerRequest* req) override;
  void transactionAppended() override;
  void commandStarting(workerRequest* req) override;
  void queueEmptied(long long lastResult) override;
};

#endif
