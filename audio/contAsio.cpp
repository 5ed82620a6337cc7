/*
 * Carries out queued device commands one at a time on a worker thread. Appending a command raises
 * mBusy; the worker hands each command the device object with the current id and rate, and once
 * the queue is empty it lowers mBusy and emits allTransactionsDone. Start and stop go to static
 * functions of the device layer and ignore the device pointer, while a rate change needs it and
 * yields -1 without one.
 */
#include "audio/contAsio.h"

#include "platform/threadPriority.h"

#include <chrono>
#include <thread>

int ClassStartAudioQueue::apply(CCoreAudioIOThread*, int deviceId, unsigned) {
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  CCoreAudioIOThread::setup(deviceId);
  return 0;
}

int ClassStopAudioQueue::apply(CCoreAudioIOThread*, int deviceId, unsigned) {
  CCoreAudioIOThread::Term(deviceId);
  return 0;
}

int ClassSetSampleRateCoreAudio::apply(CCoreAudioIOThread* device, int deviceId, unsigned rate) {
  return device ? device->setSamplingFreq(deviceId, rate) : -1;
}

CContCoreAudioThread::CContCoreAudioThread()
    : workerQueue(QThread::TimeCriticalPriority), mDevice(new CCoreAudioIOThread) {}

CContCoreAudioThread::~CContCoreAudioThread() {
  if (mDevice) mDevice->AudioStopReq();
  shutdown();
  // Comes after shutdown, so no command is using the device any more. The 0 is ignored: Term
  // closes the device recorded at start.
  CCoreAudioIOThread::Term(0);
  delete mDevice;
}

void CContCoreAudioThread::setSamplingFreq(int deviceId, unsigned int rate) {
  mDeviceId.store(deviceId);
  mRate.store(rate);
}

void CContCoreAudioThread::addTransaction(CCATransaction* cmd) { appendTransaction(cmd); }

void CContCoreAudioThread::transactionAppended() { mBusy.store(true); }

void CContCoreAudioThread::commandStarting(workerRequest*) {
  // Qt's priority has no effect under the normal scheduler; ask for
  // real-time scheduling where the process may use it.
  plat_setCurrentThreadPriority(kThreadPriorityTimeCritical);
}

// Id and rate are read when the command runs, not when it is appended, so setSamplingFreq also
// affects commands still waiting.
long long CContCoreAudioThread::applyCommand(CCATransaction* cmd, workerRequest*) {
  return cmd->apply(mDevice, mDeviceId.load(), mRate.load());
}

void CContCoreAudioThread::queueEmptied(long long) {
  mBusy.store(false);
  emit allTransactionsDone();
}

void CContCoreAudioThread::stop() { mStopReq.store(true); }

int CContCoreAudioThread::Init() {
  mStopReq.store(false);
  return 0;
}

int CContCoreAudioThread::waitThread(bool* flag) {
  while (flag && __atomic_load_n(flag, __ATOMIC_ACQUIRE))
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  return 0;
}

int CContCoreAudioThread::waitThread(const std::atomic<bool>* flag) {
  while (flag && flag->load()) std::this_thread::sleep_for(std::chrono::milliseconds(4));
  return 0;
}
