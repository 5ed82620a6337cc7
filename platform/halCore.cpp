// Device registry, property front end, I/O procedure engine, output queues and
// run loops of the audio hardware layer.
#include "platform/halDevice.h"
#include "platform/sampleConvert.h"
#include "platform/halBackends.h"

#include <semaphore.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {

// Guards gDevices and gNextId. Vanished devices stay in the list, so lookups have to filter them
// out where it matters.
std::mutex gRegMutex;
// Never destroyed: device objects outlive every late call, also at exit.
std::vector<halDevice*>& gDevices = *new std::vector<halDevice*>;
// Counting starts above zero, which leaves 0 free to mean "no device", as in gDefault.
tHalDeviceId gNextId = 0x100;
// The device chosen through hal_setDefaultOutput, or 0. The id is kept when that device vanishes,
// so readers must check that it is still present.
std::atomic<tHalDeviceId> gDefault{0};
std::once_flag gInitOnce;

// Tags noted by I/O callbacks during the current cycle, one per stream in the order of the calls.
// They are per thread because cycle runs the callbacks and reads the tags on the same thread.
thread_local uint32_t tlTags[kHalMaxStreams];
thread_local uint32_t tlTagCount = 0;
// The tag noted last on this thread; aq_enqueueBuffer attaches it to the next buffer and clears
// it.
thread_local uint32_t tlQueueTag = 0;

// Scans are serialized by a mutex of their own. gRegMutex cannot serve here, because registering a
// device during the scan takes it and it is not recursive.
void doRescan() {
  static std::mutex rescanMutex;
  std::lock_guard<std::mutex> g(rescanMutex);
  virt_rescanDevices();
  alsa_rescanDevices();
}

// Concurrent first callers wait until the scan is done. Code that runs inside the scan must not
// come back through here, or it would wait for itself; hal_findDevice and hal_findByUID do not
// call it.
void ensureInit() {
  std::call_once(gInitOnce, [] { doRescan(); });
}

// The polling step of waitCycle and waitCallback. Polling spares the audio thread from having to
// signal a waiter.
void pauseBriefly() { std::this_thread::sleep_for(std::chrono::microseconds(50)); }

halDevice* present(tHalDeviceId id) {
  ensureInit();
  return hal_findDevice(id);
}

}  // namespace

// ---- registry ----------------------------------------------------------------
tHalDeviceId hal_registerDevice(halDevice* dev) {
  std::lock_guard<std::mutex> g(gRegMutex);
  dev->id = gNextId++;
  gDevices.push_back(dev);
  return dev->id;
}

// Also finds vanished devices, which the stop and destroy calls need so that a client can still
// clean up.
halDevice* hal_findAnyDevice(tHalDeviceId id) {
  std::lock_guard<std::mutex> g(gRegMutex);
  for (halDevice* d : gDevices)
    if (d->id == id) return d;
  return nullptr;
}

halDevice* hal_findDevice(tHalDeviceId id) {
  halDevice* d = hal_findAnyDevice(id);
  return (d && !d->vanished.load()) ? d : nullptr;
}

// Skips vanished devices, so an old object with the same UID does not hide a present one.
halDevice* hal_findByUID(const std::string& uid) {
  std::lock_guard<std::mutex> g(gRegMutex);
  for (halDevice* d : gDevices)
    if (!d->vanished.load() && d->spec.uid == uid) return d;
  return nullptr;
}

std::vector<halDevice*> hal_presentDevices() {
  std::lock_guard<std::mutex> g(gRegMutex);
  std::vector<halDevice*> out;
  for (halDevice* d : gDevices)
    if (!d->vanished.load()) out.push_back(d);
  return out;
}

void hal_vanishDevice(halDevice* dev) {
  // The flag goes up before the engine is stopped, so a start arriving in between is refused and
  // cycle delivers nothing more.
  dev->vanished.store(true);
  dev->shutdownEngine();
}

void hal_rescan() {
  // Uses up the once flag without scanning, so a first call through here does not lead to a second
  // scan by ensureInit later.
  std::call_once(gInitOnce, [] {});
  doRescan();
}

// ---- device object ---------------------------------------------------------------
halDevice::halDevice(const tHalDeviceSpec& s)
    : spec(s), mFrameSize(std::min(std::max(s.frames, s.frameRange.min), s.frameRange.max)) {
  for (auto& f : mFault) f.store(0);
  // Without a rate list the device runs at 48000; otherwise it starts at the low end of the first
  // range.
  mNominal = s.rates.empty() ? 48000.0 : s.rates.front().min;
  mPhysical.rate = mNominal;
  mPhysical.formatId = kHalLinearPCM;
  mPhysical.flags = kHalFmtSignedInteger | kHalFmtPacked;
  mPhysical.channels = s.channels;
  // The last listed depth is the initial one, so the order of physicalBits matters.
  uint32_t bits = s.physicalBits.empty() ? 32 : s.physicalBits.back();
  mPhysical.bitsPerChannel = bits;
  // Packed frames: two channels of 24 bits take 2 * 24 / 8 = 6 bytes.
  mPhysical.bytesPerFrame = mPhysical.bytesPerPacket = s.channels * bits / 8;
  mPhysical.framesPerPacket = 1;
}

halDevice::~halDevice() = default;

// Both ends are inclusive, so a range with equal ends describes a single fixed rate.
bool halDevice::acceptsRate(double r) const {
  for (const tHalRateRange& rr : spec.rates)
    if (r >= rr.min && r <= rr.max) return true;
  return false;
}

// Checks a format against the device's fixed properties without changing anything. A rate of 0
// means "keep the current rate" and passes; setPhysical fills in the nominal rate afterwards.
tHalStatus halDevice::acceptsPhysical(const tHalStreamFormat& f) const {
  if (f.channels != spec.channels || hal_physicalSampleBytes(f) == 0 || f.framesPerPacket != 1)
    return kHalErrUnsupported;
  if (f.formatId == kHalNativeDSD && !spec.nativeDsd) return kHalErrUnsupported;
  if (std::find(spec.physicalBits.begin(), spec.physicalBits.end(), f.bitsPerChannel) ==
      spec.physicalBits.end())
    return kHalErrUnsupported;
  if (f.rate != 0 && !acceptsRate(f.rate)) return kHalErrUnsupported;
  return kHalOk;
}

tHalStatus halDevice::getNominalRate(double* r) {
  std::lock_guard<std::mutex> g(mProps);
  *r = mNominal;
  return kHalOk;
}

tHalStatus halDevice::setNominalRate(double r) {
  if (!acceptsRate(r)) return kHalErrUnsupported;
  {
    // The scope ends before the engine restart on purpose: updateEngineLocked takes mProps while
    // it holds mEngineMutex. Holding mProps across the restart would deadlock on this same mutex.
    std::lock_guard<std::mutex> g(mProps);
    // An unchanged rate returns early and spares a running engine the interruption.
    if (mNominal == r) return kHalOk;
    mNominal = r;
    mPhysical.rate = r;
  }
  return engineRestartLocked();
}

tHalStatus halDevice::getPhysical(tHalStreamFormat* f) {
  std::lock_guard<std::mutex> g(mProps);
  *f = mPhysical;
  f->rate = mNominal;
  return kHalOk;
}

tHalStatus halDevice::setPhysical(const tHalStreamFormat& f) {
  tHalStatus s = acceptsPhysical(f);
  if (s != kHalOk) return s;
  {
    std::lock_guard<std::mutex> g(mProps);
    mPhysical = f;
    // The nominal rate and the rate in mPhysical are kept equal, whichever of the two setters is
    // used.
    if (f.rate != 0) mNominal = f.rate;
    mPhysical.rate = mNominal;
  }
  return engineRestartLocked();
}

tHalStatus halDevice::getVirtual(tHalStreamFormat* f) {
  std::lock_guard<std::mutex> g(mProps);
  // What clients read and write in their callbacks: 32-bit samples, integer or float depending on
  // the device, whatever the physical depth is.
  f->rate = mNominal;
  f->formatId = kHalLinearPCM;
  f->flags =
      spec.integerIO ? (kHalFmtSignedInteger | kHalFmtPacked) : (kHalFmtFloat | kHalFmtPacked);
  f->channels = spec.channels;
  f->bitsPerChannel = 32;
  f->bytesPerFrame = f->bytesPerPacket = spec.channels * 4;
  f->framesPerPacket = 1;
  return kHalOk;
}

tHalStatus halDevice::setFrameSize(uint32_t frames) {
  if (frames < spec.frameRange.min || frames > spec.frameRange.max) return kHalErrUnsupported;
  // The exchange stores the new size and yields the old one in a single step, so setting the same
  // size again causes no restart.
  if (mFrameSize.exchange(frames) == frames) return kHalOk;
  return engineRestartLocked();
}

// Unlike setFrameSize, this clamps a size out of range instead of refusing it, and restarts a
// running engine even when the size is unchanged.
void halDevice::forceFrameSize(uint32_t frames) {
  frames = std::min(std::max(frames, spec.frameRange.min), spec.frameRange.max);
  mFrameSize.store(frames);
  engineRestartLocked();
}

tHalStatus halDevice::setHog(int owner) {
  std::lock_guard<std::mutex> g(mProps);
  // A negative owner releases the device whoever holds it, and comes before the refusal tests so
  // that releasing works even while claims are refused.
  if (owner < 0) {
    mHog = -1;
    return kHalOk;
  }
  if (!spec.hogAllowed || mHogRefused.load()) return kHalErrHogRefused;
  // The present owner may claim the device again; only a different owner is turned away.
  if (mHog >= 0 && mHog != owner) return kHalErrHogTaken;
  mHog = owner;
  return kHalOk;
}

int halDevice::hogOwner() {
  std::lock_guard<std::mutex> g(mProps);
  return mHog;
}

void halDevice::setMixing(bool m) {
  std::lock_guard<std::mutex> g(mProps);
  mMixing = m;
}

// Resolves a procedure id. The low 8 bits hold the slot index plus one and the rest a serial
// number, so 0x503 means mProcs[2] with serial 5. The serial must match, which rejects an old id
// after its slot was given to another procedure. Slot states are 0 for free, 1 for created and 2
// for running.
halDevice::tProcSlot* halDevice::slot(tHalIOProcId id) {
  uint32_t i = id & 0xff;
  if (id == 0 || i == 0 || i > kMaxProcs) return nullptr;
  tProcSlot& s = mProcs[i - 1];
  if (s.state.load() == 0 || s.serial != (id >> 8)) return nullptr;
  return &s;
}

tHalStatus halDevice::createProc(tHalIOProc fn, void* user, tHalIOProcId* id) {
  if (!fn || !id) return kHalErrBadArgument;
  std::lock_guard<std::mutex> g(mProps);
  for (uint32_t i = 0; i < kMaxProcs; ++i) {
    tProcSlot& s = mProcs[i];
    if (s.state.load() == 0) {
      s.fn = fn;
      s.user = user;
      // Limited to 24 bits so that it fits above the slot byte. Even when the serial wraps to 0
      // the id is not 0, because the slot part is at least 1.
      s.serial = ++mProcSerial & 0xffffff;
      // Stored after the other fields, because cycle looks at the slots without taking mProps.
      s.state.store(1);
      *id = (s.serial << 8) | (i + 1);
      return kHalOk;
    }
  }
  return kHalErrTooMany;
}

tHalStatus halDevice::startProc(tHalIOProcId id) {
  tProcSlot* s;
  {
    std::lock_guard<std::mutex> g(mProps);
    s = slot(id);
    if (!s) return kHalErrNoProc;
  }
  if (vanished.load()) return kHalErrNoDevice;
  int expected = 1;
  // Moves a created slot to running and leaves one that already runs alone. The state must change
  // before the engine update, which looks for running slots to decide whether the clock is needed.
  s->state.compare_exchange_strong(expected, 2);
  std::lock_guard<std::mutex> g(mEngineMutex);
  tHalStatus st = updateEngineLocked();
  // Without a running engine the slot goes back to created, so the client can try again later.
  if (st != kHalOk) s->state.store(1);
  return st;
}

// Once this returns to a thread other than the I/O thread, the callback is no longer running, so
// the client may free what it uses. On a vanished device the work is still done, although
// kHalErrNoDevice is returned.
tHalStatus halDevice::stopProc(tHalIOProcId id) {
  tProcSlot* s;
  {
    std::lock_guard<std::mutex> g(mProps);
    s = slot(id);
    if (!s) return kHalErrNoProc;
  }
  int expected = 2;
  s->state.compare_exchange_strong(expected, 1);
  waitCycle();
  std::lock_guard<std::mutex> g(mEngineMutex);
  updateEngineLocked();
  return vanished.load() ? kHalErrNoDevice : kHalOk;
}

tHalStatus halDevice::destroyProc(tHalIOProcId id) {
  tHalStatus st = stopProc(id);
  // Only an unknown id ends the call here; kHalErrNoDevice still goes on to free the slot.
  if (st == kHalErrNoProc) return st;
  std::lock_guard<std::mutex> g(mProps);
  tProcSlot* s = slot(id);
  if (s) {
    s->state.store(0);
    s->fn = nullptr;
    s->user = nullptr;
  }
  return st;
}

// A device takes one queue at a time: the exchange succeeds only while none is attached.
tHalStatus halDevice::attachQueue(aqQueueImpl* q) {
  aqQueueImpl* expected = nullptr;
  return mQueue.compare_exchange_strong(expected, q) ? kHalOk : kHalErrTooMany;
}

// Clears the pointer only if it still refers to q, then waits out a cycle that may have loaded it
// before.
void halDevice::detachQueue(aqQueueImpl* q) {
  aqQueueImpl* expected = q;
  mQueue.compare_exchange_strong(expected, nullptr);
  waitCycle();
  updateEngine();
}

bool halDevice::onIOThread() const { return mIOThread.load() == std::this_thread::get_id(); }

// Waits until callbacks in progress have finished; an odd mCycleSeq means cycle is inside them.
// Callers first clear the state that cycle checks. With sequentially consistent atomics, either
// cycle sees the cleared state or this sees the odd count. The I/O thread returns at once, since
// it would be waiting for itself.
void halDevice::waitCycle() {
  if (onIOThread()) return;
  uint64_t s = mCycleSeq.load();
  // Any change of the count ends the wait. If 7 was read, 8 and 9 both do, because a later cycle
  // already sees the caller's new state.
  if (!(s & 1)) return;
  while (mCycleSeq.load() == s) pauseBriefly();
}

void halDevice::updateEngine() {
  std::lock_guard<std::mutex> g(mEngineMutex);
  updateEngineLocked();
}

// Brings the engine in line with demand: it runs while a procedure is running or the attached
// queue is started, and stops otherwise. The caller must hold mEngineMutex.
tHalStatus halDevice::updateEngineLocked() {
  bool need = false;
  for (const tProcSlot& s : mProcs)
    if (s.state.load() == 2) need = true;
  aqQueueImpl* q = mQueue.load();
  if (q && q->started.load()) need = true;
  if (need && !mEngineRunning) {
    if (mShutdown || vanished.load()) return kHalErrNoDevice;
    // Sized for the largest permitted period, so changing the frame size needs no new buffers:
    // 4096 frames of two channels take 32768 bytes. Allocation happens only while the engine is
    // stopped, when cycle is not using the buffers.
    size_t bytes = size_t(spec.frameRange.max) * spec.channels * 4;
    if (bytes != mBufBytes) {
      for (uint32_t s = 0; s < spec.streams && s < kHalMaxStreams; ++s) {
        mIO[s].reset(new uint8_t[bytes]);
        mPhys[s].reset(new uint8_t[bytes]);
      }
      mBufBytes = bytes;
    }
    {
      // cycle reads this copy without a lock, so a change of format or rate reaches it through an
      // engine restart.
      std::lock_guard<std::mutex> g(mProps);
      mEnginePhys = mPhysical;
      mEnginePhys.rate = mNominal;
    }
    mSampleTime = 0;
    tHalStatus st = engineStart();
    if (st != kHalOk) return st;
    mEngineRunning = true;
  } else if (!need && mEngineRunning) {
    if (onIOThread()) return kHalOk;  // stopped from its own callback: the clock stops it later
    engineStop();
    mEngineRunning = false;
    // Thread ids can be reused once a thread has ended; a stale one could make some other thread
    // pass for the I/O thread.
    mIOThread.store(std::thread::id());
  }
  return kHalOk;
}

// Takes mEngineMutex itself despite its name, so callers must not hold it. A stopped engine needs
// no restart, as the next start picks up the new settings. On the I/O thread it returns without
// restarting, and the format copy stays as it was.
tHalStatus halDevice::engineRestartLocked() {
  std::lock_guard<std::mutex> g(mEngineMutex);
  if (!mEngineRunning) return kHalOk;
  if (onIOThread()) return kHalOk;
  engineStop();
  mEngineRunning = false;
  mIOThread.store(std::thread::id());
  return updateEngineLocked();
}

void halDevice::shutdownEngine() {
  std::lock_guard<std::mutex> g(mEngineMutex);
  // Stays set, so updateEngineLocked refuses a new start on this device from now on.
  mShutdown = true;
  if (mEngineRunning && !onIOThread()) {
    engineStop();
    mEngineRunning = false;
    mIOThread.store(std::thread::id());
  }
}

// Runs one period: clears the I/O buffers, lets the procedures or the queue fill them, converts
// them to the physical format and hands them to deliver. Returns the number of frames delivered,
// or 0 when there was nothing to do. A request above the largest period is cut, because the
// buffers are sized for that.
uint32_t halDevice::cycle(uint32_t frames, uint64_t hostNs) {
  if (frames > spec.frameRange.max) frames = spec.frameRange.max;
  if (frames == 0 || vanished.load(std::memory_order_relaxed)) return 0;
  const uint32_t ch = spec.channels;
  const uint32_t streams = std::min<uint32_t>(spec.streams, kHalMaxStreams);
  const uint32_t bytes = frames * ch * 4;
  tHalBufferList list;
  list.count = streams;
  for (uint32_t s = 0; s < streams; ++s) {
    // Whatever no client writes is played as zeros, including the tail that a queue running short
    // leaves behind.
    std::memset(mIO[s].get(), 0, bytes);
    list.buffers[s].channels = ch;
    list.buffers[s].bytes = bytes;
    list.buffers[s].data = mIO[s].get();
  }
  tlTagCount = 0;
  bool integer = spec.integerIO;
  uint32_t queueTag = 0;
  bool fromQueue = false;
  tHalTimeStamp ts;
  ts.sampleTime = mSampleTime;
  ts.hostTimeNs = hostNs;

  // From here to the second increment the count is odd, which tells waitCycle that client code may
  // be running. The slot states must be read after this step, or a stop could miss a callback
  // about to begin.
  mCycleSeq.fetch_add(1);
  bool any = false;
  for (tProcSlot& s : mProcs) {
    if (s.state.load() == 2) {
      any = true;
      // Each procedure gets its own copy of the list, so changes to counts or pointers do not
      // reach the next one. The sample memory is shared, and a later procedure sees what an
      // earlier one wrote.
      tHalBufferList copy = list;
      s.fn(id, &ts, &copy, s.user);
    }
  }
  // The queue is used only when no procedure is running.
  if (!any) {
    aqQueueImpl* q = mQueue.load();
    if (q && q->started.load()) {
      fromQueue = true;
      // pull writes 32-bit integers even on a device whose callbacks use float, so the conversion
      // below has to be told.
      integer = true;
      if (q->current) queueTag = q->current->captureTag;
      // The queue feeds stream 0 only; the other streams keep their zeros.
      q->pull(reinterpret_cast<int32_t*>(mIO[0].get()), frames, ch);
      if (!q->current && queueTag == 0) queueTag = tlQueueTag;
    }
  }
  // Conversion and delivery lie outside the odd span. They use the device's own buffers, so a
  // client waiting in waitCycle is not held up by them.
  mCycleSeq.fetch_add(1);

  uint32_t tags[kHalMaxStreams];
  for (uint32_t s = 0; s < streams; ++s) {
    // When a callback notes fewer tags than there are streams, the last one is repeated: tags A
    // and B on three streams give A, B, B. With no note at all the tag is 0.
    if (fromQueue)
      tags[s] = queueTag;
    else if (s < tlTagCount)
      tags[s] = tlTags[s];
    else
      tags[s] = tlTagCount ? tlTags[tlTagCount - 1] : 0;
    hal_convertToPhysical(mIO[s].get(), integer, frames * ch, mEnginePhys, mPhys[s].get());
  }
  mSampleTime += frames;
  deliver(frames, tags);
  return frames;
}

// ---- queue pull ---------------------------------------------------------------------
struct aqRunLoopImpl {
  std::mutex m;
  // Guarded by m. The pointers do not own the queues, so aq_dispose takes a queue out of here
  // before it is deleted.
  std::vector<aqQueueImpl*> sources;
  sem_t wake;
  std::thread::id owner;
  aqRunLoopImpl() { sem_init(&wake, 0, 0); }
  ~aqRunLoopImpl() { sem_destroy(&wake); }
};

// Only a handle. Queues share ownership of the impl behind it, so the semaphore and the list
// outlive the thread that created them for as long as a queue needs them.
struct tHalRunLoop {
  std::shared_ptr<aqRunLoopImpl> impl;
};

// Copies queued frames into the device's interleaved buffer on the I/O thread and returns how many
// it wrote. It is the consumer of the play ring and the producer of the done ring. Both use
// counters that keep counting up and are reduced modulo N for the slot, so equal counters mean an
// empty ring.
uint32_t aqQueueImpl::pull(int32_t* out, uint32_t frames, uint32_t channels) {
  const uint32_t bpf = format.bytesPerFrame;
  const uint32_t qch = format.channels;
  // Bytes per sample: a 6-byte stereo frame gives 3.
  const uint32_t sb = qch ? bpf / qch : 0;
  const bool be = (format.flags & kHalFmtBigEndian) != 0;
  const float vol = volume.load(std::memory_order_relaxed);
  // Device channels beyond the queue's are left untouched and so stay zero.
  const uint32_t nch = std::min(qch, channels);
  const uint32_t N = kMaxBuffers + 1;
  uint32_t f = 0;
  while (f < frames) {
    if (!current) {
      uint32_t h = playHead.load(std::memory_order_relaxed);
      // The acquire pairs with the release in aq_enqueueBuffer, so the slot and the buffer's
      // contents are visible once the new tail is.
      if (h == playTail.load(std::memory_order_acquire)) break;
      current = play[h % N];
      playHead.store(h + 1, std::memory_order_release);
      currentOffset = 0;
    }
    // Counts whole frames only. A buffer with no frame left gives 0 and is completed below without
    // output, so it cannot stall the loop.
    uint32_t avail = bpf ? (current->byteSize - currentOffset) / bpf : 0;
    uint32_t n = std::min(avail, frames - f);
    const uint8_t* src = static_cast<const uint8_t*>(current->data) + currentOffset;
    for (uint32_t i = 0; i < n; ++i) {
      for (uint32_t c = 0; c < nch; ++c) {
        int32_t v = hal_readPackedSample(src + size_t(i) * bpf + size_t(c) * sb, sb, be);
        // At full volume the samples pass unchanged bit for bit, which DSD data carried in PCM
        // words depends on.
        if (vol != 1.0f) {
          double d = double(v) * vol;
          // Converting a double outside the int32 range is undefined, hence the limits first.
          v = d >= 2147483647.0 ? INT32_MAX : d <= -2147483648.0 ? INT32_MIN : int32_t(d);
        }
        out[size_t(f + i) * channels + c] = v;
      }
    }
    f += n;
    currentOffset += n * bpf;
    // Also true when the buffer ends exactly with the period, so its owner hears of it now and not
    // one period later.
    if (avail == n) {
      // Buffer complete: hand it back to the run loop of the queue's owner.
      uint32_t t = doneTail.load(std::memory_order_relaxed);
      if (t - doneHead.load(std::memory_order_acquire) < N) {
        done[t % N] = current;
        // The generation is stored with the completion so that deliverPending can discard it if
        // the queue has been stopped since.
        doneGen[t % N] = generation.load(std::memory_order_relaxed);
        doneTail.store(t + 1, std::memory_order_release);
        // Posting a semaphore takes no lock that the run loop could be holding, so the I/O thread
        // is not blocked here.
        sem_post(&loop->wake);
      }
      current = nullptr;
    }
  }
  return f;
}

// ---- front end: devices -------------------------------------------------------------------
#define HAL_DEVICE(dev, prop)     \
  halDevice* d = present(dev);    \
  if (!d) return kHalErrNoDevice; \
  if (tHalStatus fs = d->fault(prop)) return fs;

// count goes in as the capacity of ids and comes back as the number written, while total reports
// how many there are. With 5 devices and a capacity of 2 they become 2 and 5. A null ids with a
// count of 0 just asks for the total.
tHalStatus hal_getDevices(tHalDeviceId* ids, uint32_t* count, uint32_t* total) {
  ensureInit();
  if (!count || (!ids && *count)) return kHalErrBadArgument;
  std::vector<halDevice*> devs = hal_presentDevices();
  uint32_t n = std::min<uint32_t>(*count, uint32_t(devs.size()));
  for (uint32_t i = 0; i < n; ++i) ids[i] = devs[i]->id;
  *count = n;
  if (total) *total = uint32_t(devs.size());
  return kHalOk;
}

static std::atomic<tHalStatus> gDefaultFault{0};

void hal_setDefaultOutputFault(tHalStatus s) { gDefaultFault.store(s); }

tHalStatus hal_getDefaultOutput(tHalDeviceId* dev) {
  ensureInit();
  if (!dev) return kHalErrBadArgument;
  if (tHalStatus s = gDefaultFault.load()) return s;
  tHalDeviceId id = gDefault.load();
  // The chosen device counts only while it is present; otherwise the search below picks a
  // replacement without forgetting the choice.
  if (id && hal_findDevice(id)) {
    *dev = id;
    return kHalOk;
  }
  std::vector<halDevice*> devs = hal_presentDevices();
  if (devs.empty()) return kHalErrNoDevice;
  // The system's default: the first ALSA device when there is one.
  for (halDevice* d : devs)
    if (d->spec.uid.compare(0, 5, "alsa:") == 0) {
      *dev = d->id;
      return kHalOk;
    }
  *dev = devs.front()->id;
  return kHalOk;
}

tHalStatus hal_setDefaultOutput(tHalDeviceId dev) {
  // The macro declares d for the lines below and returns early if the device is not present or a
  // fault is set for the property. It comes first, so a set fault wins over argument errors.
  HAL_DEVICE(dev, kHalPropDefaultOutput)
  if (tHalStatus s = gDefaultFault.load()) return s;
  gDefault.store(d->id);
  return kHalOk;
}

tHalStatus hal_getName(tHalDeviceId dev, std::string* name) {
  HAL_DEVICE(dev, kHalPropName)
  if (!name) return kHalErrBadArgument;
  *name = d->spec.name;
  return kHalOk;
}

tHalStatus hal_getUID(tHalDeviceId dev, std::string* uid) {
  HAL_DEVICE(dev, kHalPropUID)
  if (!uid) return kHalErrBadArgument;
  *uid = d->spec.uid;
  return kHalOk;
}

tHalStatus hal_getOutputStreamCount(tHalDeviceId dev, uint32_t* streams) {
  HAL_DEVICE(dev, kHalPropStreams)
  if (!streams) return kHalErrBadArgument;
  *streams = d->spec.streams;
  return kHalOk;
}

tHalStatus hal_getAvailableRates(tHalDeviceId dev, tHalRateRange* ranges, uint32_t* count,
                                 uint32_t* total) {
  HAL_DEVICE(dev, kHalPropRates)
  if (!count || (!ranges && *count)) return kHalErrBadArgument;
  uint32_t n = std::min<uint32_t>(*count, uint32_t(d->spec.rates.size()));
  for (uint32_t i = 0; i < n; ++i) ranges[i] = d->spec.rates[i];
  *count = n;
  if (total) *total = uint32_t(d->spec.rates.size());
  return kHalOk;
}

tHalStatus hal_getNominalRate(tHalDeviceId dev, double* rate) {
  HAL_DEVICE(dev, kHalPropNominalRate)
  if (!rate) return kHalErrBadArgument;
  return d->getNominalRate(rate);
}

tHalStatus hal_setNominalRate(tHalDeviceId dev, tHalScope scope, double rate) {
  HAL_DEVICE(dev, kHalPropNominalRate)
  (void)scope;
  return d->setNominalRate(rate);
}

tHalStatus hal_getPhysicalFormat(tHalDeviceId dev, tHalStreamFormat* fmt) {
  HAL_DEVICE(dev, kHalPropPhysicalFormat)
  if (!fmt) return kHalErrBadArgument;
  return d->getPhysical(fmt);
}

tHalStatus hal_setPhysicalFormat(tHalDeviceId dev, const tHalStreamFormat& fmt) {
  HAL_DEVICE(dev, kHalPropPhysicalFormat)
  return d->setPhysical(fmt);
}

tHalStatus hal_getVirtualFormat(tHalDeviceId dev, tHalStreamFormat* fmt) {
  HAL_DEVICE(dev, kHalPropVirtualFormat)
  if (!fmt) return kHalErrBadArgument;
  return d->getVirtual(fmt);
}

tHalStatus hal_setVirtualFormat(tHalDeviceId dev, const tHalStreamFormat& fmt) {
  HAL_DEVICE(dev, kHalPropVirtualFormat)
  // The I/O sample kind is fixed per device; accept a description that
  // matches it.
  tHalStreamFormat cur;
  d->getVirtual(&cur);
  bool wantFloat = (fmt.flags & kHalFmtFloat) != 0;
  // The last test rejects a mismatch: asking for float on an integer device, or for integer on a
  // float device.
  if (fmt.channels != cur.channels || fmt.bitsPerChannel != 32 ||
      fmt.bytesPerFrame != cur.bytesPerFrame || wantFloat == d->integerIO())
    return kHalErrUnsupported;
  if (fmt.rate != 0) return d->setNominalRate(fmt.rate);
  return kHalOk;
}

tHalStatus hal_getIOIsInteger(tHalDeviceId dev, bool* integer) {
  HAL_DEVICE(dev, kHalPropVirtualFormat)
  if (!integer) return kHalErrBadArgument;
  *integer = d->integerIO();
  return kHalOk;
}

tHalStatus hal_getBufferFrameSize(tHalDeviceId dev, uint32_t* frames) {
  HAL_DEVICE(dev, kHalPropBufferFrameSize)
  if (!frames) return kHalErrBadArgument;
  *frames = d->frameSize();
  return kHalOk;
}

tHalStatus hal_setBufferFrameSize(tHalDeviceId dev, uint32_t frames) {
  HAL_DEVICE(dev, kHalPropBufferFrameSize)
  return d->setFrameSize(frames);
}

tHalStatus hal_getBufferFrameSizeRange(tHalDeviceId dev, tHalRange* frames) {
  HAL_DEVICE(dev, kHalPropBufferFrameSize)
  if (!frames) return kHalErrBadArgument;
  *frames = d->spec.frameRange;
  return kHalOk;
}

tHalStatus hal_getBufferSizeRange(tHalDeviceId dev, tHalRange* bytes) {
  HAL_DEVICE(dev, kHalPropBufferSizeRange)
  if (!bytes) return kHalErrBadArgument;
  // Bytes count one stream's 32-bit I/O samples: 64 frames of two channels are 64 * 2 * 4 = 512
  // bytes.
  bytes->min = d->spec.frameRange.min * d->spec.channels * 4;
  bytes->max = d->spec.frameRange.max * d->spec.channels * 4;
  return kHalOk;
}

tHalStatus hal_setBufferSize(tHalDeviceId dev, uint32_t bytes) {
  HAL_DEVICE(dev, kHalPropBufferSize)
  uint32_t per = d->spec.channels * 4;
  // Only whole frames are accepted. For two channels 4096 bytes become 512 frames, while 4100
  // leaves a remainder of 4 and is refused.
  if (bytes % per != 0) return kHalErrUnsupported;
  return d->setFrameSize(bytes / per);
}

tHalStatus hal_setSupportsMixing(tHalDeviceId dev, bool mixing) {
  HAL_DEVICE(dev, kHalPropSupportsMixing)
  d->setMixing(mixing);
  return kHalOk;
}

tHalStatus hal_setHogMode(tHalDeviceId dev, int owner) {
  HAL_DEVICE(dev, kHalPropHogMode)
  return d->setHog(owner);
}

tHalStatus hal_getHogMode(tHalDeviceId dev, int* owner) {
  HAL_DEVICE(dev, kHalPropHogMode)
  if (!owner) return kHalErrBadArgument;
  *owner = d->hogOwner();
  return kHalOk;
}

// ---- front end: I/O procedures ------------------------------------------------------------
tHalStatus hal_createIOProc(tHalDeviceId dev, tHalIOProc proc, void* user, tHalIOProcId* id) {
  halDevice* d = present(dev);
  if (!d) return kHalErrNoDevice;
  return d->createProc(proc, user, id);
}

tHalStatus hal_startIOProc(tHalDeviceId dev, tHalIOProcId id) {
  halDevice* d = present(dev);
  if (!d) return kHalErrNoDevice;
  return d->startProc(id);
}

tHalStatus hal_stopIOProc(tHalDeviceId dev, tHalIOProcId id) {
  ensureInit();
  // Looks among vanished devices too, so a client can take down its procedure after the device has
  // gone; creating and starting require a present one.
  halDevice* d = hal_findAnyDevice(dev);
  if (!d) return kHalErrNoDevice;
  return d->stopProc(id);
}

tHalStatus hal_destroyIOProc(tHalDeviceId dev, tHalIOProcId id) {
  ensureInit();
  halDevice* d = hal_findAnyDevice(dev);
  if (!d) return kHalErrNoDevice;
  return d->destroyProc(id);
}

// Called by whoever renders, on the rendering thread. It serves both paths: an I/O callback notes
// one tag per stream in order, and a queue client notes one before enqueueing a buffer. Tags
// beyond kHalMaxStreams are dropped from the list but still become the queue tag.
void hal_noteBufferTag(uint32_t tag) {
  if (tlTagCount < kHalMaxStreams) tlTags[tlTagCount++] = tag;
  tlQueueTag = tag;
}

// ---- run loop ---------------------------------------------------------------------------------
static thread_local tHalRunLoop tlLoop;

// Creates the calling thread's loop on first use. The returned pointer refers to thread-local
// storage and is valid only while that thread lives.
tHalRunLoop* hal_currentRunLoop() {
  if (!tlLoop.impl) {
    tlLoop.impl = std::make_shared<aqRunLoopImpl>();
    tlLoop.impl->owner = std::this_thread::get_id();
  }
  return &tlLoop;
}

static void deleteQueue(aqQueueImpl* q) { delete q; }

// Delivers the pending completions of every queue of the loop; returns how many.
static int deliverPending(aqRunLoopImpl* L) {
  std::vector<aqQueueImpl*> srcs;
  {
    // Works on a copy, because callbacks run without the lock and may create or dispose of queues.
    std::lock_guard<std::mutex> g(L->m);
    srcs = L->sources;
  }
  int n = 0;
  const uint32_t N = aqQueueImpl::kMaxBuffers + 1;
  for (aqQueueImpl* q : srcs) {
    for (;;) {
      {
        std::lock_guard<std::mutex> g(L->m);
        // The queue may have been disposed of by an earlier callback, so its pointer is only
        // compared until it is found in the list again.
        if (std::find(L->sources.begin(), L->sources.end(), q) == L->sources.end()) break;
        uint32_t h = q->doneHead.load(std::memory_order_relaxed);
        if (h == q->doneTail.load(std::memory_order_acquire)) break;
        // Done under the lock that aq_dispose takes to remove the queue. A dispose on another
        // thread therefore either removes it first, and the test above ends the loop, or finds the
        // count odd and waits.
        q->callbackSeq.fetch_add(1);  // odd: a callback of q runs
      }
      uint32_t h = q->doneHead.load(std::memory_order_relaxed);
      aqBufferImpl* b = q->done[h % N];
      uint64_t gen = q->doneGen[h % N];
      // The slot is released before the callback, and so b and gen are read first.
      q->doneHead.store(h + 1, std::memory_order_release);
      // Completions from before a stop are consumed without a call. If an entry carries generation
      // 3 and aq_stop has raised the count to 4, the client does not hear of it.
      if (gen == q->generation.load() && q->started.load() && !q->disposed.load()) {
        q->cb(q->user, reinterpret_cast<tAQueue*>(q), b);
        ++n;
      }
      q->callbackSeq.fetch_add(1);
      // Set when the callback disposed of its own queue. Deletion had to wait until the callback
      // returned, and q must not be touched after it.
      if (q->deleteAfterCallback.load()) {
        deleteQueue(q);
        break;
      }
    }
  }
  return n;
}

int hal_runLoopRun(double seconds, bool stopOnFirst) {
  // Holds a reference of its own, so the loop stays alive for the whole run.
  std::shared_ptr<aqRunLoopImpl> L = hal_currentRunLoop()->impl;
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  double whole = std::floor(seconds > 0 ? seconds : 0);
  deadline.tv_sec += time_t(whole);
  // The fraction becomes nanoseconds, and a sum of a full second or more is carried over: 1.25 s
  // adds 1 s and 250000000 ns.
  deadline.tv_nsec += long((seconds - whole) * 1e9);
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  int delivered = 0;
  for (;;) {
    // Delivery comes before the time check, so a run of 0 seconds still hands out what is pending.
    // One pass may deliver several completions, even with stopOnFirst.
    delivered += deliverPending(L.get());
    if (stopOnFirst && delivered) break;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec > deadline.tv_sec ||
        (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec))
      break;
    // The deadline is absolute, so repeated wakeups do not lengthen the run. The result can be
    // ignored because the loop checks both the rings and the clock again.
    sem_clockwait(&L->wake, CLOCK_MONOTONIC, &deadline);
  }
  return delivered;
}

// ---- output queues -----------------------------------------------------------------------------
static aqQueueImpl* impl(tAQueue* q) { return reinterpret_cast<aqQueueImpl*>(q); }

tHalStatus aq_newOutput(const tHalStreamFormat& fmt, tAQOutputCallback cb, void* user,
                        tHalRunLoop* loop, tAQueue** queue) {
  if (!cb || !queue) return kHalErrBadArgument;
  tHalDeviceId devId = 0;
  tHalStatus s = hal_getDefaultOutput(&devId);
  if (s != kHalOk) return s;
  // The queue is tied to the device that is the default now; a later change of the default does
  // not move it.
  halDevice* d = hal_findDevice(devId);
  if (!d) return kHalErrNoDevice;
  uint32_t sb = fmt.channels ? fmt.bytesPerFrame / fmt.channels : 0;
  bool be = (fmt.flags & kHalFmtBigEndian) != 0;
  // Accepts packed integers only: 4-byte little-endian, or 2- or 3-byte big-endian. A frame size
  // that does not divide evenly fails as well: 7 bytes for two channels give sb = 3, and 2 * 3 is
  // not 7.
  if (fmt.channels == 0 || fmt.channels > d->spec.channels || (fmt.flags & kHalFmtFloat) ||
      fmt.bytesPerFrame != fmt.channels * sb || fmt.bitsPerChannel != sb * 8 ||
      !((sb == 4 && !be) || (be && (sb == 2 || sb == 3))))
    return kHalErrUnsupported;
  if (!loop) loop = hal_currentRunLoop();
  std::unique_ptr<aqQueueImpl> q(new aqQueueImpl);
  q->device = d;
  q->format = fmt;
  q->cb = cb;
  q->user = user;
  q->loop = loop->impl;
  // Attaching can fail when the device already has a queue. It comes before the loop registration,
  // so on failure q is freed with nothing in the loop pointing to it.
  s = d->attachQueue(q.get());
  if (s != kHalOk) return s;
  {
    std::lock_guard<std::mutex> g(q->loop->m);
    q->loop->sources.push_back(q.get());
  }
  *queue = reinterpret_cast<tAQueue*>(q.release());
  return kHalOk;
}

tHalStatus aq_allocateBuffer(tAQueue* queue, uint32_t bytes, tAQBuffer** buffer) {
  aqQueueImpl* q = impl(queue);
  if (!q || !buffer || bytes == 0) return kHalErrBadArgument;
  std::lock_guard<std::mutex> g(q->mAlloc);
  // The rings have kMaxBuffers + 1 slots, so this limit keeps them large enough for every buffer
  // being queued once.
  if (q->buffers.size() >= aqQueueImpl::kMaxBuffers) return kHalErrTooMany;
  std::unique_ptr<aqBufferImpl> b(new aqBufferImpl);
  b->data = new uint8_t[bytes]();
  b->capacity = bytes;
  b->byteSize = 0;
  *buffer = b.get();
  q->buffers.push_back(std::move(b));
  return kHalOk;
}

tHalStatus aq_enqueueBuffer(tAQueue* queue, tAQBuffer* buffer) {
  aqQueueImpl* q = impl(queue);
  if (!q || !buffer) return kHalErrBadArgument;
  if (q->disposed.load()) return kHalErrNoProc;
  if (q->device->vanished.load()) return kHalErrNoDevice;
  std::lock_guard<std::mutex> g(q->mAlloc);
  aqBufferImpl* b = nullptr;
  // Only a buffer allocated from this queue is accepted; the pointer is compared before anything
  // is read through it.
  for (auto& p : q->buffers)
    if (p.get() == buffer) b = p.get();
  // byteSize is set by the client, and pull trusts it as the end of the data, so a value above the
  // capacity must stop here.
  if (!b || b->byteSize > b->capacity) return kHalErrBadArgument;
  const uint32_t N = aqQueueImpl::kMaxBuffers + 1;
  uint32_t t = q->playTail.load(std::memory_order_relaxed);
  if (t - q->playHead.load(std::memory_order_acquire) >= N - 1) return kHalErrTooMany;
  // Clearing the tag after use means a buffer enqueued without a new note carries 0 and not its
  // predecessor's tag.
  b->captureTag = tlQueueTag;
  tlQueueTag = 0;
  q->play[t % N] = b;
  // Published last, so the I/O thread finds the slot filled. mAlloc keeps other producers out,
  // which is why the tail could be read relaxed above.
  q->playTail.store(t + 1, std::memory_order_release);
  return kHalOk;
}

tHalStatus aq_setVolume(tAQueue* queue, float volume) {
  aqQueueImpl* q = impl(queue);
  if (!q) return kHalErrBadArgument;
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(volume >= 0.0f && volume <= 1.0f)) return kHalErrUnsupported;
  q->volume.store(volume);
  return kHalOk;
}

tHalStatus aq_start(tAQueue* queue) {
  aqQueueImpl* q = impl(queue);
  if (!q || q->disposed.load()) return kHalErrBadArgument;
  halDevice* d = q->device;
  if (d->vanished.load()) return kHalErrNoDevice;
  double nominal = 0;
  d->getNominalRate(&nominal);
  // The device is switched to the queue's rate, as pull does no rate conversion. A format rate of
  // 0 leaves the device as it is.
  if (q->format.rate != 0 && q->format.rate != nominal) {
    tHalStatus s = d->setNominalRate(q->format.rate);
    if (s != kHalOk) return s;
  }
  // Must precede updateEngine, which reads this flag to decide whether the clock is needed.
  q->started.store(true);
  d->updateEngine();
  return kHalOk;
}

// Waits for a running callback of q to finish. The loop's own thread returns at once, because the
// callback runs on that thread and would be waiting for itself.
static void waitCallback(aqQueueImpl* q) {
  if (q->loop->owner == std::this_thread::get_id()) return;
  uint64_t s = q->callbackSeq.load();
  if (!(s & 1)) return;
  while (q->callbackSeq.load() == s) pauseBriefly();
}

tHalStatus aq_stop(tAQueue* queue, bool immediate) {
  (void)immediate;  // both kinds stop at once: pending buffers are dropped
  aqQueueImpl* q = impl(queue);
  if (!q) return kHalErrBadArgument;
  q->started.store(false);
  // After this the I/O thread is out of pull, so current and playHead, which belong to it while
  // the queue plays, can be reset below.
  q->device->waitCycle();
  // Raised only after the last cycle, so completions it pushed also carry the old generation and
  // are discarded.
  q->generation.fetch_add(1);
  waitCallback(q);
  {
    std::lock_guard<std::mutex> g(q->mAlloc);
    q->current = nullptr;
    q->playHead.store(q->playTail.load());
  }
  q->device->updateEngine();
  return q->device->vanished.load() ? kHalErrNoDevice : kHalOk;
}

tHalStatus aq_dispose(tAQueue* queue, bool immediate) {
  aqQueueImpl* q = impl(queue);
  // The exchange lets one caller through; a second dispose while the queue still exists gets an
  // error.
  if (!q || q->disposed.exchange(true)) return kHalErrBadArgument;
  aq_stop(queue, immediate);
  q->device->detachQueue(q);
  bool inOwnCallback = false;
  {
    std::lock_guard<std::mutex> g(q->loop->m);
    auto& v = q->loop->sources;
    v.erase(std::remove(v.begin(), v.end(), q), v.end());
    // An odd count on the loop's own thread means this call comes from inside the queue's
    // callback, so deliverPending still needs the object and deletes it later.
    inOwnCallback = q->loop->owner == std::this_thread::get_id() && (q->callbackSeq.load() & 1);
  }
  if (inOwnCallback) {
    q->deleteAfterCallback.store(true);
    return kHalOk;
  }
  waitCallback(q);
  deleteQueue(q);
  return kHalOk;
}

tHalDeviceId aq_device(const tAQueue* queue) {
  const aqQueueImpl* q = reinterpret_cast<const aqQueueImpl*>(queue);
  return q ? q->device->id : 0;
}
