// Inside of the audio hardware layer: the device object every back end
// derives from, the registry of devices and the queue and run-loop records.
// Not for use outside platform/ (and its tests).
#ifndef SCULPT_PLATFORM_HALDEVICE_H
#define SCULPT_PLATFORM_HALDEVICE_H

#include "platform/audioHal.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct aqQueueImpl;

struct tHalDeviceSpec {
  std::string name;
  std::string uid;
  uint32_t streams = 1;
  uint32_t channels = 2;
  std::vector<tHalRateRange> rates;
  bool integerIO = false;
  tHalRange frameRange{32, 16384};
  uint32_t frames = 512;
  bool hogAllowed = true;
  bool nativeDsd = false;  // accepts kHalNativeDSD physical formats
  std::vector<uint32_t> physicalBits{16, 24, 32};
};

class halDevice {
 public:
  explicit halDevice(const tHalDeviceSpec& spec);
  virtual ~halDevice();

  tHalDeviceId id = 0;
  const tHalDeviceSpec spec;
  std::atomic<bool> vanished{false};

  // ---- properties (any non-real-time thread) ----
  tHalStatus fault(tHalProperty p) const { return mFault[p].load(std::memory_order_relaxed); }
  void setFault(tHalProperty p, tHalStatus s) { mFault[p].store(s, std::memory_order_relaxed); }

  tHalStatus getNominalRate(double* r);
  tHalStatus setNominalRate(double r);
  tHalStatus getPhysical(tHalStreamFormat* f);
  tHalStatus setPhysical(const tHalStreamFormat& f);
  tHalStatus getVirtual(tHalStreamFormat* f);
  bool integerIO() const { return spec.integerIO; }
  uint32_t frameSize() const { return mFrameSize.load(std::memory_order_relaxed); }
  tHalStatus setFrameSize(uint32_t frames);
  // A device that changes its frame size on its own (fault injection);
  // the value is clamped to the device's range.
  void forceFrameSize(uint32_t frames);
  tHalStatus setHog(int owner);
  int hogOwner();
  void setHogRefused(bool refused) { mHogRefused.store(refused); }
  void setMixing(bool m);

  // ---- I/O procedures ----
  tHalStatus createProc(tHalIOProc fn, void* user, tHalIOProcId* id);
  tHalStatus startProc(tHalIOProcId id);
  tHalStatus stopProc(tHalIOProcId id);
  tHalStatus destroyProc(tHalIOProcId id);

  // ---- queues ----
  tHalStatus attachQueue(aqQueueImpl* q);
  void detachQueue(aqQueueImpl* q);
  // Waits until the I/O thread is outside the cycle it may be in now.
  void waitCycle();
  // Starts or stops the engine as the started procedures and queue need.
  void updateEngine();

  // The calling thread is this device's I/O thread.
  bool onIOThread() const;

  // Stops the engine for good (device vanished or rescan).
  void shutdownEngine();

 protected:
  // ---- back end ----
  virtual bool acceptsRate(double r) const;
  virtual tHalStatus acceptsPhysical(const tHalStreamFormat& f) const;
  // Start and stop the back end's clock; stop is synchronous.
  virtual tHalStatus engineStart() = 0;
  virtual void engineStop() = 0;
  // After a cycle: the physical bytes of each stream are in physBuffer(s).
  virtual void deliver(uint32_t frames, const uint32_t* tags) {}

  // Called by the back end's clock (its I/O thread or a test's pump) once per
  // period. Renders `frames` frames (clamped to the device's maximum) and
  // returns the frames made.
  uint32_t cycle(uint32_t frames, uint64_t hostNs);
  uint8_t* physBuffer(uint32_t s) { return mPhys[s].get(); }
  // Snapshot of the physical format taken when the engine started.
  const tHalStreamFormat& enginePhysical() const { return mEnginePhys; }
  void setIOThread(std::thread::id t) { mIOThread.store(t); }
  bool engineRunning() const { return mEngineRunning; }
  // The back end runs with another frame size than asked (no restart).
  void noteFrameSize(uint32_t frames) { mFrameSize.store(frames); }

  std::mutex mProps;        // properties (never held while the engine starts or stops)
  std::mutex mEngineMutex;  // engine start and stop
  double mNominal;
  tHalStreamFormat mPhysical;

 private:
  struct tProcSlot {
    std::atomic<int> state{0};  // 0 free, 1 created, 2 started
    tHalIOProc fn = nullptr;
    void* user = nullptr;
    uint32_t serial = 0;
  };
  enum { kMaxProcs = 8 };
  tHalStatus engineRestartLocked();
  tHalStatus updateEngineLocked();
  tProcSlot* slot(tHalIOProcId id);

  std::atomic<tHalStatus> mFault[kHalPropCount];
  std::atomic<uint32_t> mFrameSize;
  std::atomic<bool> mHogRefused{false};
  int mHog = -1;
  bool mMixing = true;
  tProcSlot mProcs[kMaxProcs];
  uint32_t mProcSerial = 0;
  std::atomic<aqQueueImpl*> mQueue{nullptr};
  std::atomic<uint64_t> mCycleSeq{0};  // odd while a cycle runs procedures
  std::atomic<std::thread::id> mIOThread{};
  bool mEngineRunning = false;  // guarded by mProps
  bool mShutdown = false;
  tHalStreamFormat mEnginePhys;
  uint64_t mSampleTime = 0;
  std::unique_ptr<uint8_t[]> mIO[kHalMaxStreams];
  std::unique_ptr<uint8_t[]> mPhys[kHalMaxStreams];
  size_t mBufBytes = 0;
};

// ---- registry ----------------------------------------------------------------
// Adds a device (the registry owns it; device objects live until exit so
// late calls on a vanished device stay safe) and gives it its id.
tHalDeviceId hal_registerDevice(halDevice* dev);
// Present device by id, nullptr when unknown or vanished.
halDevice* hal_findDevice(tHalDeviceId id);
// Device by id including vanished ones (for stop and destroy).
halDevice* hal_findAnyDevice(tHalDeviceId id);
// Marks a device vanished and stops its engine.
void hal_vanishDevice(halDevice* dev);
// Present devices of one back end whose UID is `uid`.
halDevice* hal_findByUID(const std::string& uid);
std::vector<halDevice*> hal_presentDevices();

// ---- queue record ---------------------------------------------------------------
struct aqBufferImpl : tAQBuffer {
  uint32_t captureTag = 0;
  ~aqBufferImpl() { delete[] static_cast<uint8_t*>(data); }
};

struct aqRunLoopImpl;

struct aqQueueImpl {
  enum { kMaxBuffers = 64 };
  halDevice* device = nullptr;
  tHalStreamFormat format;
  tAQOutputCallback cb = nullptr;
  void* user = nullptr;
  std::shared_ptr<aqRunLoopImpl> loop;
  std::mutex mAlloc;  // buffers and enqueue (producer side)
  std::vector<std::unique_ptr<aqBufferImpl>> buffers;
  // played in order: producer = enqueuers (serialised by mAlloc), consumer = I/O thread
  aqBufferImpl* play[kMaxBuffers + 1];
  std::atomic<uint32_t> playHead{0}, playTail{0};
  // completed: producer = I/O thread, consumer = run loop
  aqBufferImpl* done[kMaxBuffers + 1];
  uint64_t doneGen[kMaxBuffers + 1];
  std::atomic<uint32_t> doneHead{0}, doneTail{0};
  aqBufferImpl* current = nullptr;  // I/O thread only
  uint32_t currentOffset = 0;       // I/O thread only
  std::atomic<bool> started{false};
  std::atomic<bool> disposed{false};
  std::atomic<float> volume{1.0f};
  std::atomic<uint64_t> callbackSeq{0};          // odd while a callback runs
  std::atomic<uint64_t> generation{0};           // bumped by stop: drops older completions
  std::atomic<bool> deleteAfterCallback{false};  // disposed from inside its own callback

  // I/O thread: fills `frames` frames of `channels` int32 words.
  uint32_t pull(int32_t* out, uint32_t frames, uint32_t channels);
};

#endif
