// Audio hardware layer of the application: output devices, their properties,
// I/O procedures, output queues and the run loop that delivers queue
// callbacks. It is our own small interface, offering exactly what the device
// layer (audio/coreAudioWrap) uses, with two back ends chosen at run time:
// virtual devices (always present, see virtualBackend.h) and ALSA devices
// (see alsaBackend.h).
//
// Contract
// --------
// Devices
//  * Every device has a stable, non-zero id for the life of the process (an
//    id is never reused, also after the device vanished), a UTF-8 name and a
//    UTF-8 UID. hal_getDevices lists the present devices in a fixed order:
//    virtual devices first, then ALSA devices.
//  * Rates are reported as ranges; a discrete rate has min == max.
//  * Buffer sizes are given in frames (hal_*BufferFrameSize) and in bytes of
//    the I/O procedure's buffers (hal_*BufferSize*): bytes = frames x channels
//    x 4, because I/O buffers always hold 32-bit words.
//  * Hog mode is exclusive per device: hal_setHogMode(dev, owner) with
//    owner >= 0 takes it (fails with kHalErrHogTaken when another owner
//    holds it, kHalErrHogRefused when the device never grants it);
//    owner = -1 gives it back.
//  * Errors are status codes (0 success, negative failure), never exceptions.
//    A device that vanished makes every call on it fail with kHalErrNoDevice;
//    its I/O procedures and queues stop calling back and can still be stopped
//    and destroyed (which then succeed or fail cleanly, never crash).
// I/O procedures
//  * One I/O thread per started device calls every started procedure of the
//    device once per period with one output buffer per output stream. The
//    buffers are zero-filled before every call. They hold float32 samples,
//    or int32 samples on a device whose I/O format is integer
//    (hal_getIOIsInteger).
//  * After the call the device converts float data to its integer physical
//    format bit-exactly: clip to [-1, 1], scale by 2^31, round to nearest,
//    saturate to int32, keep the top bits of the physical sample width. So a
//    float that encodes an exact 24-bit word (DoP markers, DSD silence) gives
//    exactly that word. Integer data is passed unchanged (top bits kept).
//  * hal_stopIOProc is synchronous: when it returns no call of that
//    procedure is running and none follows. hal_destroyIOProc stops a
//    running procedure first. A procedure may call neither on its own device
//    from inside its callback (they then only clear the started flag).
//  * The I/O thread allocates, locks and prints nothing while it runs.
// Output queues
//  * A queue plays on the device that is the default output when it is
//    created, its buffers in the order they were enqueued, at the format's
//    rate. An empty queue plays silence.
//  * Buffer-complete callbacks are posted to the run loop of the thread that
//    created the queue and run only inside that thread's hal_runLoopRun call.
//  * aq_stop and aq_dispose are synchronous: when they return no callback of
//    the queue is running and none follows.
#ifndef SCULPT_PLATFORM_AUDIOHAL_H
#define SCULPT_PLATFORM_AUDIOHAL_H

#include <cstddef>
#include <cstdint>
#include <string>

typedef uint32_t tHalDeviceId;  // 0 = no device
typedef int32_t tHalStatus;     // 0 = success, negative = failure

enum : tHalStatus {
  kHalOk = 0,
  kHalErrNoDevice = -1,     // unknown or vanished device
  kHalErrBadArgument = -2,  // null pointer, bad size
  kHalErrUnsupported = -3,  // value the device does not accept
  kHalErrHogRefused = -4,   // the device never grants hog mode
  kHalErrHogTaken = -5,     // another owner holds hog mode
  kHalErrNoProc = -6,       // unknown I/O procedure or queue
  kHalErrTooMany = -7,      // no free slot (procedures, buffers)
  kHalErrNotRunning = -8,   // operation needs a running object
  kHalErrDevice = -9,       // the device itself failed (back end error)
  kHalErrInjected = -10,    // fault injected by a test
};

// Scope of a property (nominal rate writes go to all three).
enum tHalScope { kHalScopeGlobal = 0, kHalScopeOutput = 1, kHalScopeInput = 2 };

// Properties, used for fault injection and diagnostics.
enum tHalProperty {
  kHalPropName = 0,
  kHalPropUID,
  kHalPropStreams,
  kHalPropRates,
  kHalPropNominalRate,
  kHalPropPhysicalFormat,
  kHalPropVirtualFormat,
  kHalPropBufferFrameSize,
  kHalPropBufferSizeRange,
  kHalPropBufferSize,
  kHalPropSupportsMixing,
  kHalPropHogMode,
  kHalPropDefaultOutput,
  kHalPropCount
};

struct tHalRateRange {
  double min = 0;
  double max = 0;
};

struct tHalRange {
  uint32_t min = 0;
  uint32_t max = 0;
};

// Format flags of a stream description.
enum : uint32_t {
  kHalFmtFloat = 1u << 0,
  kHalFmtBigEndian = 1u << 1,
  kHalFmtSignedInteger = 1u << 2,
  kHalFmtPacked = 1u << 3,
};

enum tHalFormatId : uint32_t {
  kHalLinearPCM = 0,
  kHalNativeDSD = 1,  // DSD bits in the top bits of each word (no markers)
};

struct tHalStreamFormat {
  double rate = 0;
  tHalFormatId formatId = kHalLinearPCM;
  uint32_t flags = 0;
  uint32_t bytesPerPacket = 0;
  uint32_t framesPerPacket = 1;
  uint32_t bytesPerFrame = 0;
  uint32_t channels = 0;
  uint32_t bitsPerChannel = 0;
};

// ---- devices ----------------------------------------------------------------
// Fills up to *count ids (in: capacity, out: number written). *total, when
// given, receives the number of present devices (may exceed the capacity).
tHalStatus hal_getDevices(tHalDeviceId* ids, uint32_t* count, uint32_t* total = nullptr);
tHalStatus hal_getDefaultOutput(tHalDeviceId* dev);
tHalStatus hal_setDefaultOutput(tHalDeviceId dev);

tHalStatus hal_getName(tHalDeviceId dev, std::string* name);
tHalStatus hal_getUID(tHalDeviceId dev, std::string* uid);
tHalStatus hal_getOutputStreamCount(tHalDeviceId dev, uint32_t* streams);
// Fills up to *count ranges (in: capacity, out: written); *total as above.
tHalStatus hal_getAvailableRates(tHalDeviceId dev, tHalRateRange* ranges, uint32_t* count,
                                 uint32_t* total = nullptr);
tHalStatus hal_getNominalRate(tHalDeviceId dev, double* rate);
tHalStatus hal_setNominalRate(tHalDeviceId dev, tHalScope scope, double rate);

// Physical format: what the device plays (first output stream).
tHalStatus hal_getPhysicalFormat(tHalDeviceId dev, tHalStreamFormat* fmt);
tHalStatus hal_setPhysicalFormat(tHalDeviceId dev, const tHalStreamFormat& fmt);
// Virtual format: what the I/O procedure sees (float32 or int32, 4 bytes per
// sample); setting it may only change the sample kind (float or integer)
// where the device allows it.
tHalStatus hal_getVirtualFormat(tHalDeviceId dev, tHalStreamFormat* fmt);
tHalStatus hal_setVirtualFormat(tHalDeviceId dev, const tHalStreamFormat& fmt);
tHalStatus hal_getIOIsInteger(tHalDeviceId dev, bool* integer);

tHalStatus hal_getBufferFrameSize(tHalDeviceId dev, uint32_t* frames);
tHalStatus hal_setBufferFrameSize(tHalDeviceId dev, uint32_t frames);
tHalStatus hal_getBufferFrameSizeRange(tHalDeviceId dev, tHalRange* frames);
tHalStatus hal_getBufferSizeRange(tHalDeviceId dev, tHalRange* bytes);
tHalStatus hal_setBufferSize(tHalDeviceId dev, uint32_t bytes);

tHalStatus hal_setSupportsMixing(tHalDeviceId dev, bool mixing);
tHalStatus hal_setHogMode(tHalDeviceId dev, int owner);
tHalStatus hal_getHogMode(tHalDeviceId dev, int* owner);

// ---- I/O procedures -----------------------------------------------------------
struct tHalBuffer {
  uint32_t channels = 0;  // interleaved channels in this buffer
  uint32_t bytes = 0;     // frames x channels x 4
  void* data = nullptr;   // float32 or int32 samples
};

enum { kHalMaxStreams = 8 };

struct tHalBufferList {
  uint32_t count = 0;
  tHalBuffer buffers[kHalMaxStreams];
};

struct tHalTimeStamp {
  uint64_t sampleTime = 0;  // frames played since the device started
  uint64_t hostTimeNs = 0;  // CLOCK_MONOTONIC when the period began
};

typedef tHalStatus (*tHalIOProc)(tHalDeviceId dev, const tHalTimeStamp* now, tHalBufferList* out,
                                 void* user);
typedef uint32_t tHalIOProcId;  // 0 = none

tHalStatus hal_createIOProc(tHalDeviceId dev, tHalIOProc proc, void* user, tHalIOProcId* id);
tHalStatus hal_startIOProc(tHalDeviceId dev, tHalIOProcId id);
tHalStatus hal_stopIOProc(tHalDeviceId dev, tHalIOProcId id);
tHalStatus hal_destroyIOProc(tHalDeviceId dev, tHalIOProcId id);

// ---- run loop ---------------------------------------------------------------
struct tHalRunLoop;
// The calling thread's run loop (made on first use, lives as long as the thread).
tHalRunLoop* hal_currentRunLoop();
// Runs the calling thread's run loop for the given time, delivering posted
// callbacks; returns early only when stopOnFirst is set and one was delivered.
// Returns the number of callbacks delivered.
int hal_runLoopRun(double seconds, bool stopOnFirst = false);

// ---- output queues ------------------------------------------------------------
struct tAQueue;
struct tAQBuffer {
  void* data = nullptr;
  uint32_t capacity = 0;  // bytes allocated
  uint32_t byteSize = 0;  // bytes to play, set before enqueueing
  uint32_t tag = 0;       // free for the owner
};
typedef void (*tAQOutputCallback)(void* user, tAQueue* queue, tAQBuffer* buffer);

// Supported queue formats: 2 channels of 32-bit little-endian signed integers,
// or big-endian signed packed integers of 16 or 24 bits (DoP and native DSD
// words), any channel count up to the device's.
tHalStatus aq_newOutput(const tHalStreamFormat& fmt, tAQOutputCallback cb, void* user,
                        tHalRunLoop* loop, tAQueue** queue);
tHalStatus aq_allocateBuffer(tAQueue* q, uint32_t bytes, tAQBuffer** buffer);
tHalStatus aq_enqueueBuffer(tAQueue* q, tAQBuffer* buffer);
tHalStatus aq_setVolume(tAQueue* q, float volume);
tHalStatus aq_start(tAQueue* q);
tHalStatus aq_stop(tAQueue* q, bool immediate);
tHalStatus aq_dispose(tAQueue* q, bool immediate);
tHalDeviceId aq_device(const tAQueue* q);

// ---- capture annotations ------------------------------------------------------
// Called by a render function from inside an I/O procedure or a queue
// callback: tags the buffer being filled (the n-th call tags the n-th buffer of
// an I/O call; in a queue callback it tags the next enqueued buffer). Capture
// sinks keep the tag with the data. Lock- and allocation-free.
void hal_noteBufferTag(uint32_t tag);

// Re-reads the back ends (virtual device setting, ALSA cards). Devices that
// are no longer there vanish; new ones get new ids.
void hal_rescan();

#endif
