/*
 * Drives an output device along one of two paths, which selectDevice chooses and keeps in static
 * state that the static callbacks read. The expected order is getDevNames, selectDevice,
 * setSamplingFreq, setup, and to end output AudioStopReq, then Term. On the queue path setup stays
 * in a run loop until stopped while AQBufferCallback refills buffers; on the other path it
 * installs IOProc and returns. Both callbacks turn rate and buffer size into a format code and
 * sample count through the free functions, then call the render hook. As the state is static, it
 * serves one output at a time.
 */
#include "audio/coreAudioWrap.h"

#include <unistd.h>

#include <QByteArray>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

// UTF-8 text compared whole, so a name must match to the letter. The header declares the same
// bound of 22; adding a name means changing both.
const char* const kBuiltInOutputNames[22] = {
    "Built-in Output",    "内蔵出力",          "Ausgang (integriert)",
    "Sortie intégrée",    "内建输出",          "Salida integrada",
    "Saída integrada",    "Встроенный выход",  "內建輸出",
    "Ingebouwde uitgang", "내장 출력",         "Wyjście wbudowane",
    "Yerleşik Çıkış",     "Output Internal",   "Output terbina dalam",
    "Đầu ra Tích hợp",    "Indbygget udgang",  "Sisäinen lähtö",
    "Inbyggd utgång",     "สัญญาณออกในตัวเครื่อง", "Vestavěný výstup",
    "مخرج متضمن",
};

tCoreAudioNameLists coreAudio_defaultNameLists() {
  tCoreAudioNameLists l;
  // Lists are matched by whole name, so hiding a control entry leaves the output with the shorter
  // name visible.
  l.hidden << "Tonlab Link Control"
           << "Tonlab Link Monitor"
           << "Tonlab Studio 4 Control"
           << "Tonlab Studio 8 Control"
           << "Tonlab Studio 16 Control"
           << "Tonlab Desk Control"
           << "Tonlab Rack Control";
  l.hog << "Tonlab USB DAC"
        << "Tonlab USB DAC Pro"
        << "Tonlab Link"
        << "Tonlab Studio 4"
        << "Tonlab Studio 8"
        << "Tonlab Studio 16"
        << "Tonlab Desk"
        << "Tonlab Rack"
        << "Tonlab Field";
  l.integer << "Tonlab Studio 8"
            << "Tonlab Studio 16"
            << "Tonlab Rack";
  return l;
}

bool coreAudio_isBuiltInOutput(const QString& name) {
  for (const char* n : kBuiltInOutputNames)
    if (name == QString::fromUtf8(n)) return true;
  return false;
}

// The built-in test comes first, so neither the lists nor the channel count can give that output
// hog mode. Otherwise a listed name or exactly two channels leads to the I/O procedure: an
// unlisted device with 2 channels takes it, one with 6 goes to the queue, as does one whose
// channel count could not be read (0).
tCoreAudioPathChoice coreAudio_choosePath(const QString& name, int channels,
                                          const tCoreAudioNameLists& lists) {
  tCoreAudioPathChoice c;
  if (coreAudio_isBuiltInOutput(name)) {
    c.builtIn = true;
    c.halEnable = true;
    return c;
  }
  if (!lists.hog.contains(name) && channels != 2) return c;  // output queue
  c.halEnable = true;
  c.takeHog = true;
  c.integer = lists.integer.contains(name);
  return c;
}

// A DSD frame carries 16 bits per lane, hence the division: 2822400 gives 176400 and 11289600
// gives 705600, while 44100 stays as it is.
unsigned coreAudio_nominalRate(unsigned rate) { return rate < 2822400 ? rate : rate / 16; }

int coreAudio_pcmFramesPerBuffer(unsigned nominalRate) {
  // Keeps the buffer near 2048 / 48000 s, about 43 ms, at each rate: 44100 gives 1881 (1881.6 cut
  // off). The product is 64-bit because it would pass 32 bits from a rate of 2097152 on.
  return int(uint64_t(nominalRate) * 2048 / 48000);
}

int coreAudio_dsdSampleBytes(bool halPath, bool native) { return halPath ? 4 : (native ? 2 : 3); }

int coreAudio_dsdFramesPerBuffer(unsigned rate, bool halPath, bool native) {
  struct tRow {
    unsigned rate;
    int hal, dop, native;
  };
  static const tRow rows[] = {
      {2822400, 2112, 2688, 0},
      {5644800, 4032, 5184, 0},
      {11289600, 2304, 2880, 4416},
      {22579200, 4416, 5760, 8640},
  };
  for (const tRow& r : rows)
    if (r.rate == rate) return halPath ? r.hal : (native ? r.native : r.dop);
  return 0;
}

// Two channels of 1881 frames at 32 bits make 15048 bytes, rounded down to 15040. The maximum is
// applied after the minimum, so it wins if the two conflict, and the rounding comes last.
uint32_t coreAudio_halByteCount(int channels, int frames, int bits, const tHalRange* range) {
  int64_t n = int64_t(channels) * frames * bits / 8;
  if (n < 0) n = 0;
  if (range) {
    if (n < range->min) n = range->min;
    if (n > range->max) n = range->max;
  }
  if (n > 0xFFFFFFFFll) n = 0xFFFFFFFFll;
  return uint32_t(n) & ~31u;
}

// Native DSD is tested first because its rates also satisfy the plain DSD test. muteCount is read
// only in that branch. With no channels the result has 0 samples, which also avoids a division by
// zero.
tCoreAudioRenderCall coreAudio_ioProcCall(unsigned rate, bool dsdNative, bool integer,
                                          uint32_t bytes, int channels, int* muteCount) {
  tCoreAudioRenderCall c;
  if (channels <= 0) return c;
  if (rate >= 11289600 && dsdNative) {
    // Each 4-byte word holds 16 DSD samples of one lane, so bytes / (4 x channels) x 16 shortens
    // to bytes x 4 / channels: 4096 bytes for 2 channels are 512 frames or 8192 samples.
    c.samples = int(uint64_t(bytes) * 4 / channels);
    // The mute flag covers the whole buffer in which the count runs out. From 564480 with 8192
    // samples a buffer, 69 buffers are muted.
    c.format = (*muteCount > 0) ? (kFmtNativeMute | kFmtNativeDsd | kFmtFloat | kFmtDsd)
                                : (kFmtNativeDsd | kFmtFloat | kFmtDsd);
    *muteCount = std::max(0, *muteCount - c.samples);
  } else if (rate >= 2822400) {
    c.format = kFmtFloat | kFmtDsd;
    c.samples = int(uint64_t(bytes) * 4 / channels);
  } else {
    c.format = integer ? kFmtPcm : (kFmtFloat | kFmtPcm);
    // PCM counts frames of one 4-byte word per channel: 4096 bytes for 2 channels are 512.
    c.samples = int(bytes / (uint32_t(channels) * 4));
  }
  return c;
}

// Bytes per frame assume two lanes, of 2 bytes (native), 3 (DoP) or 4 (PCM), which agrees with the
// 2 channels setup fixes for the queue path. At 2822400, 2688 DoP frames give 43008 samples in
// 16128 bytes.
tCoreAudioRenderCall coreAudio_queueCall(unsigned rate, bool dsdNative, int frames) {
  tCoreAudioRenderCall c;
  if (rate >= 11289600 && dsdNative) {
    c.samples = frames * 16;
    c.format = kFmtNativeDsd | kFmtDsd;
    c.bytesPerFrame = 4;
  } else if (rate >= 2822400) {
    c.samples = frames * 16;
    c.format = kFmtDsd;
    c.bytesPerFrame = 6;
  } else {
    c.samples = frames;
    c.format = kFmtPcm;
    c.bytesPerFrame = 8;
  }
  return c;
}

// ---- class state -------------------------------------------------------------------
std::atomic<unsigned int> CCoreAudioIOThread::mCurFs{44100};
// Nominal device rate belonging to mCurFs; setSamplingFreq stores the two together and setup reads
// both.
std::atomic<unsigned int> CCoreAudioIOThread::mAUSampleRate{44100};
std::atomic<bool> CCoreAudioIOThread::mAUHALEnable{false};
std::atomic<bool> CCoreAudioIOThread::mHogModeOK{false};
// True whenever output was started through the I/O procedure, including on the built-in output,
// which never asks for hog mode. Term goes by it.
std::atomic<bool> CCoreAudioIOThread::mStartedHogMode{false};
std::atomic<bool> CCoreAudioIOThread::mAUHAL_Integer{false};
std::atomic<bool> CCoreAudioIOThread::mCurDevBuiltInOutput{false};
std::atomic<bool> CCoreAudioIOThread::mQuorQD_DsdNative{false};
// DSD samples per lane still to be muted: set by setup, counted down by IOProc.
std::atomic<int> CCoreAudioIOThread::mDsd0MuteCount{0};
// Gate for IOProc: setup opens it last, AudioStopReq closes it.
std::atomic<bool> CCoreAudioIOThread::mAllowAccessBuffer{false};
std::atomic<int> CCoreAudioIOThread::mPlayChannels{2};
std::atomic<unsigned int> CCoreAudioIOThread::startedDev{0};
// 0 means there is no procedure to stop or destroy.
std::atomic<tHalIOProcId> CCoreAudioIOThread::procID{0};
CCoreAudioIOThread::tQueueRecord CCoreAudioIOThread::_in;
// Taken by exchange in AudioStopReq, so a queue is stopped and disposed of only once.
std::atomic<tAQueue*> CCoreAudioIOThread::_queue{nullptr};

namespace {

std::atomic<tCoreAudioRender> sRender{nullptr};
std::atomic<double> sDrainSeconds{2.0};
std::atomic<uint64_t> sNullBuffers{0};
// Odd while the I/O procedure is inside its render: a stop waits for it.
std::atomic<uint64_t> sIOProcSeq{0};
std::mutex sListsMutex;
tCoreAudioNameLists sLists = coreAudio_defaultNameLists();

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Interleaved format with one frame per packet. bytesPerFrame is not derived from channels and
// bits, so the caller passes matching values, such as 8 bytes for 2 channels of 32 bits.
tHalStreamFormat linearPcm(double rate, uint32_t bytesPerFrame, uint32_t channels, uint32_t bits,
                           bool bigEndian = false) {
  tHalStreamFormat f;
  f.rate = rate;
  f.formatId = kHalLinearPCM;
  f.flags = kHalFmtSignedInteger | kHalFmtPacked | (bigEndian ? uint32_t(kHalFmtBigEndian) : 0u);
  f.bytesPerPacket = bytesPerFrame;
  f.framesPerPacket = 1;
  f.bytesPerFrame = bytesPerFrame;
  f.channels = channels;
  f.bitsPerChannel = bits;
  return f;
}

// Returns 0 when the format cannot be read; IOProc then asks the render for 0 samples.
int physicalChannels(tHalDeviceId dev) {
  tHalStreamFormat f;
  if (hal_getPhysicalFormat(dev, &f) != kHalOk) return 0;
  return int(f.channels);
}

}  // namespace

void CCoreAudioIOThread::setRenderHook(tCoreAudioRender render) { sRender.store(render); }

tCoreAudioRender CCoreAudioIOThread::renderHook() { return sRender.load(); }

void CCoreAudioIOThread::setNameLists(const tCoreAudioNameLists& lists) {
  std::lock_guard<std::mutex> g(sListsMutex);
  sLists = lists;
}

// Returns a copy made under the lock, so a caller can go on using it while setNameLists replaces
// the lists.
tCoreAudioNameLists CCoreAudioIOThread::nameLists() {
  std::lock_guard<std::mutex> g(sListsMutex);
  return sLists;
}

void CCoreAudioIOThread::setQueueDrainSeconds(double seconds) { sDrainSeconds.store(seconds); }

uint64_t CCoreAudioIOThread::nullBufferCount() { return sNullBuffers.load(); }

// The rate list starts zeroed. The body resets static state, so constructing another object resets
// it for existing ones too.
CCoreAudioIOThread::CCoreAudioIOThread() : mRates(new int[kMaxRates]()) {
  mAUSampleRate = 44100;
  mCurFs = 44100;
  mAUHALEnable = false;
  mQuorQD_DsdNative = false;
  mAllowAccessBuffer = false;
  mStartedHogMode = false;
  mCurDevBuiltInOutput = false;
  mHogModeOK = false;
  mAUHAL_Integer = false;
  mDsd0MuteCount = 0;
  mPlayChannels = 2;
}

CCoreAudioIOThread::~CCoreAudioIOThread() { delete[] mRates; }

// The first query only asks how many devices there are, the second fills the ids. If that one
// fails, the list becomes empty.
void CCoreAudioIOThread::getDevNames() {
  uint32_t total = 0, none = 0;
  hal_getDevices(nullptr, &none, &total);
  std::vector<tHalDeviceId> ids(total ? total : 1);
  uint32_t count = total;
  if (hal_getDevices(ids.data(), &count) != kHalOk) count = 0;
  tCoreAudioNameLists lists = nameLists();
  int n = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t streams = 0;
    std::string uid, name;
    // Devices without an output stream, such as plain inputs, are left out.
    if (hal_getOutputStreamCount(ids[i], &streams) != kHalOk || streams < 1) continue;
    // The UID is not stored; a device that cannot report one is skipped.
    if (hal_getUID(ids[i], &uid) != kHalOk || hal_getName(ids[i], &name) != kHalOk) continue;
    QString qname = QString::fromUtf8(name.c_str());
    if (lists.hidden.contains(qname)) continue;
    if (n >= kMaxDevices) continue;  // the list holds 30 devices; later ones are left out
    mDevNames[n] = qname;
    mDevIds[n] = ids[i];
    ++n;
  }
  // Clears the unused slots so that a device since removed does not linger from an earlier, longer
  // list.
  for (int i = n; i < kMaxDevices; ++i) {
    mDevNames[i].clear();
    mDevIds[i] = 0;
  }
  mDevCount = n;
}

void CCoreAudioIOThread::getDevSystemInfo(int dev) {
  tHalRateRange ranges[kMaxRates];
  // Passes in the room available; afterwards it holds the number of ranges.
  uint32_t count = kMaxRates;
  if (hal_getAvailableRates(tHalDeviceId(dev), ranges, &count) != kHalOk) count = 0;
  mRateCount = int(count);
  // Only the lower end of each range is kept: a range from 44100 to 96000 would be listed as
  // 44100.
  for (uint32_t i = 0; i < count; ++i) mRates[i] = int(ranges[i].min);
}

// The name comes from the list getDevNames filled, so that must run first for the name lists to
// take effect. The static flags set here decide which path a later setup takes.
int CCoreAudioIOThread::selectDevice(int dev) {
  QString name;
  for (int i = 0; i < mDevCount && i < kMaxDevices; ++i)
    if (mDevIds[i] == unsigned(dev)) name = mDevNames[i];
  int channels = physicalChannels(tHalDeviceId(dev));
  std::printf("%s\n", name.toUtf8().constData());

  tCoreAudioNameLists lists = nameLists();
  tCoreAudioPathChoice path = coreAudio_choosePath(name, channels, lists);
  mCurDevBuiltInOutput = path.builtIn;
  if (path.builtIn) std::printf("BuiltIn AudioDeviceID = %d\n", dev);

  if (path.builtIn) {
    mAUHAL_Integer = false;
    tHalStatus st = hal_setDefaultOutput(tHalDeviceId(dev));
    mAUHALEnable = true;
    mHogModeOK = false;
    std::printf("AUHAL Enable ");
    std::fflush(stdout);
    return st;
  }
  std::printf("getpid = %d", int(getpid()));
  // This status is not reported: st is overwritten on both paths below.
  tHalStatus st = hal_setSupportsMixing(tHalDeviceId(dev), false);
  if (!path.halEnable) {
    mAUHAL_Integer = false;
    mAUHALEnable = false;
    st = hal_setDefaultOutput(tHalDeviceId(dev));
    std::printf("AUHAL Disable ");
    std::fflush(stdout);
    return st;
  }
  // A refusal is not fatal. The I/O procedure path is still enabled, and the hog status is what
  // the caller receives, so a nonzero result does not mean the device is unusable.
  st = hal_setHogMode(tHalDeviceId(dev), int(getpid()));
  if (st != kHalOk) {
    std::printf("Can't hog device, but the format is usable. %d", int(st));
    mHogModeOK = false;
  } else {
    std::printf("hog device, OK. %d", 0);
    mHogModeOK = true;
  }
  mAUHALEnable = true;
  std::printf("AUHAL Enable ");
  std::fflush(stdout);
  mAUHAL_Integer = path.integer;
  return st;
}

// Stores both rates before touching the device, so setup uses them even if the device refuses. The
// result is the status of the last format call only.
int CCoreAudioIOThread::setSamplingFreq(int dev, unsigned int rate) {
  tHalDeviceId d = tHalDeviceId(dev);
  unsigned au = coreAudio_nominalRate(rate);
  mAUSampleRate = au;
  mCurFs = rate;
  hal_setNominalRate(d, kHalScopeGlobal, au);
  hal_setNominalRate(d, kHalScopeOutput, au);
  hal_setNominalRate(d, kHalScopeInput, au);
  if (rate >= 11289600 && mQuorQD_DsdNative) {
    // Two lanes of 16 bits make the 4 bytes per frame; only the format id differs from PCM of that
    // shape.
    tHalStreamFormat f = linearPcm(au, 4, 2, 16);
    f.formatId = kHalNativeDSD;
    return hal_setPhysicalFormat(d, f);
  }
  hal_setPhysicalFormat(d, linearPcm(au, 6, 2, 24));
  hal_setPhysicalFormat(d, linearPcm(au, 6, 2, 32));
  return hal_setVirtualFormat(d, linearPcm(au, 8, 2, 32));
}

// Starts output with the path and rates chosen earlier. On the queue path it blocks the calling
// thread until output is stopped, so the stop has to come from another thread.
void CCoreAudioIOThread::setup(int dev) {
  const tHalDeviceId d = tHalDeviceId(dev);
  const bool hal = mAUHALEnable;
  mPlayChannels = hal ? physicalChannels(d) : 2;
  const unsigned curFs = mCurFs;
  const unsigned au = mAUSampleRate;
  const bool pcm = curFs < 2822400;
  const bool native = mQuorQD_DsdNative && curFs >= 11289600;
  int c = 4;
  int frames = 0;
  tHalStreamFormat desc;
  if (pcm) {
    desc = linearPcm(au, 8, 2, 32);
    frames = coreAudio_pcmFramesPerBuffer(au);
  } else {
    c = coreAudio_dsdSampleBytes(hal, native);
    // 564480 samples last 50 ms at 11289600 and 25 ms at 22579200.
    if (native) mDsd0MuteCount = 564480;
    int ch = mPlayChannels;
    // Describes the queue's data: DoP with 3-byte words and 2 channels gives 6 bytes per frame and
    // 24 bits, high byte first.
    desc = linearPcm(au, uint32_t(c * ch), uint32_t(ch), uint32_t(8 * c), true);
    frames = coreAudio_dsdFramesPerBuffer(curFs, hal, native);
  }
  _in.format = desc;
  // Has to be set before the buffers are primed below, since the callback sizes its data from it.
  _in.framesPerBuffer = frames;
  // Recorded at start so that Term closes the device and path really in use, even if another
  // device is selected meanwhile.
  startedDev = d;
  mStartedHogMode = hal;

  if (!hal) {
    tAQueue* q = nullptr;
    // Binding the queue to this thread's run loop is why the thread has to keep running the loop
    // below.
    tHalStatus st = aq_newOutput(desc, AQBufferCallback, &_in, hal_currentRunLoop(), &q);
    if (st != kHalOk) {
      std::printf("AudioQueueNewOutput Err %d\n", int(st));
      return;
    }
    _in.queue = q;
    uint32_t bytes = desc.bytesPerFrame * uint32_t(frames);
    for (tAQBuffer*& b : _in.buffers) {
      b = nullptr;
      // Calling the callback by hand renders and enqueues each buffer, so the queue has data
      // before it starts.
      if (bytes && aq_allocateBuffer(q, bytes, &b) == kHalOk) AQBufferCallback(&_in, q, b);
    }
    aq_setVolume(q, 1.0f);
    aq_start(q);
    _queue = q;
    _in.running = true;
    while (_in.running.load()) hal_runLoopRun(0.2);
    hal_runLoopRun(sDrainSeconds.load());
    return;
  }

  // PCM buffers are sized for two channels whatever the device has. DSD uses the device's own
  // count.
  const int channels = pcm ? 2 : mPlayChannels.load();
  const int bits = pcm ? 32 : 8 * c;
  uint32_t bufByteCount = uint32_t(std::max(0, channels * frames * bits / 8));
  std::printf("bufByteCount= %d \n", int(bufByteCount));
  uint32_t frameSize = 0;
  hal_getBufferFrameSize(d, &frameSize);
  std::printf("frame buffer size = %d \n", int(frameSize));
  tHalRange range;
  bool haveRange = hal_getBufferSizeRange(d, &range) == kHalOk;
  // Replaces the first estimate, which was only printed. At 5644800 with 2 channels, 4032 frames
  // of 8 bytes give 32256, already a multiple of 32.
  bufByteCount = coreAudio_halByteCount(channels, frames, bits, haveRange ? &range : nullptr);
  std::printf("Ranged bufByteCount= %d \n", int(bufByteCount));
  hal_setBufferSize(d, bufByteCount);
  // Frames follow from the rounded byte count: 15040 bytes for 2 channels give 1880 frames, not
  // the 1881 asked for.
  if (channels > 0) hal_setBufferFrameSize(d, bufByteCount / uint32_t(channels * 4));
  tHalDeviceId def = 0;
  tHalStatus st = hal_getDefaultOutput(&def);
  if (st != kHalOk) {
    std::printf("NoiseGenerator::AudioHardwareGetProperty status %d", int(st));
    std::fflush(stdout);
    return;
  }
  tHalStreamFormat phys =
      linearPcm(au, uint32_t(c * channels), uint32_t(channels), uint32_t(8 * c));
  if (native) phys.formatId = kHalNativeDSD;
  hal_setPhysicalFormat(d, phys);
  // Read again because the format just set may have changed the channel count, and IOProc uses it
  // as the frame stride.
  mPlayChannels = physicalChannels(d);
  tHalIOProcId id = 0;
  if (hal_createIOProc(d, IOProc, nullptr, &id) != kHalOk) {
    std::printf("Create IOProc Err ");
    std::fflush(stdout);
    return;
  }
  // Stored before the start, so Term can still destroy the procedure if starting fails.
  procID = id;
  if (hal_startIOProc(d, id) != kHalOk) {
    std::printf("Start Err ");
    std::fflush(stdout);
    return;
  }
  // Opened last: calls that arrive earlier return without rendering.
  mAllowAccessBuffer = true;
}

// Refills one buffer and hands it back. A buffer that leaves by an early return is not enqueued
// again and so drops out of the rotation.
void CCoreAudioIOThread::AQBufferCallback(void* user, tAQueue* queue, tAQBuffer* buffer) {
  tQueueRecord* rec = static_cast<tQueueRecord*>(user);
  if (!rec || !buffer) return;
  const int frames = rec->framesPerBuffer;
  const unsigned curFs = mCurFs;
  tCoreAudioRenderCall call = coreAudio_queueCall(curFs, mQuorQD_DsdNative, frames);
  if (frames == 0) {
    std::printf("frame=%x", frames);
    std::fflush(stdout);
    return;
  }
  uint64_t bytes = uint64_t(frames) * uint64_t(call.bytesPerFrame);
  if (bytes > buffer->capacity) return;  // buffer made for another format: never write past it
  buffer->byteSize = uint32_t(bytes);
  if (tCoreAudioRender r = sRender.load())
    r(curFs, call.format, call.samples, static_cast<unsigned char*>(buffer->data), mPlayChannels);
  aq_enqueueBuffer(queue, buffer);
}

tHalStatus CCoreAudioIOThread::IOProc(tHalDeviceId, const tHalTimeStamp*, tHalBufferList* out,
                                      void*) {
  // Counted before the gate is checked. AudioStopReq closes the gate and then reads the counter,
  // so either it sees this call and waits, or this call sees the gate closed; swapping the two
  // steps here would let a render slip past a stop.
  sIOProcSeq.fetch_add(1);
  // The destructor makes the counter even again on every return path.
  struct tLeave {
    ~tLeave() { sIOProcSeq.fetch_add(1); }
  } leave;
  if (!mAllowAccessBuffer.load() || !out || out->count == 0) return 0;
  const uint32_t count = std::min<uint32_t>(out->count, kHalMaxStreams);
  // Silence first, so a buffer stays quiet when no hook is set or when it gets no copy below.
  for (uint32_t i = 0; i < count; ++i)
    if (out->buffers[i].data) std::memset(out->buffers[i].data, 0, out->buffers[i].bytes);
  // One render per call, into the first buffer that has memory; the other
  // buffers of the call get a copy, so the play position advances once.
  int first = -1;
  for (uint32_t i = 0; i < count; ++i) {
    if (!out->buffers[i].data)
      sNullBuffers.fetch_add(1, std::memory_order_relaxed);
    else if (first < 0)
      first = int(i);
  }
  if (first < 0) return 0;
  tHalBuffer& b = out->buffers[first];
  const int channels = mPlayChannels;
  int mute = mDsd0MuteCount.load();
  tCoreAudioRenderCall call =
      coreAudio_ioProcCall(mCurFs, mQuorQD_DsdNative, mAUHAL_Integer, b.bytes, channels, &mute);
  mDsd0MuteCount.store(mute);
  if (tCoreAudioRender r = sRender.load())
    r(mCurFs, call.format, call.samples, static_cast<unsigned char*>(b.data), channels);
  for (uint32_t i = uint32_t(first) + 1; i < count; ++i) {
    tHalBuffer& o = out->buffers[i];
    // Copies only between equal channel counts, as the interleaving would not match otherwise, and
    // never past the shorter buffer.
    if (o.data && o.channels == b.channels) std::memcpy(o.data, b.data, std::min(o.bytes, b.bytes));
  }
  return 0;
}

void CCoreAudioIOThread::AudioStopReq() {
  if (_in.running.load()) {
    tAQueue* q = _queue.exchange(nullptr);
    if (q) {
      aq_stop(q, true);
      aq_dispose(q, true);
    }
    _in.queue = nullptr;
    // Cleared after the queue is gone; this lets the loop in setup end.
    _in.running = false;
  }
  mAllowAccessBuffer = false;
  // Wait for a render that is running now, so the caller may reset the
  // render state as soon as this returns.
  uint64_t s = sIOProcSeq.load();
  // An odd value means a render is under way: 7 waits until the counter moves on to 8. Waiting for
  // a change rather than for an even value is enough, because a later call finds the gate closed.
  if (s & 1)
    while (sIOProcSeq.load() == s) std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// Ignores its argument and closes the recorded device. On the queue path it only ends setup's loop
// and pauses; the queue itself is disposed of in AudioStopReq.
void CCoreAudioIOThread::Term(int) {
  _in.running = false;
  if (mStartedHogMode) {
    // Taking the id out makes a repeated Term harmless: the second call finds 0 and skips the
    // device calls.
    tHalIOProcId id = procID.exchange(0);
    tHalDeviceId d = startedDev;
    if (id != 0) {
      // Stop before destroying on every path, so no render runs on a
      // destroyed procedure.
      if (hal_stopIOProc(d, id) != kHalOk) {
        std::printf("Stop Err ");
        std::fflush(stdout);
      }
      sleepMs(30);
      if (hal_destroyIOProc(d, id) != kHalOk) {
        std::printf("Destroy IOProc Err ");
        std::fflush(stdout);
        return;
      }
    }
  }
  sleepMs(30);
}

int CCoreAudioIOThread::Init() { return 0; }

// No audio passes through this thread: it idles until stop() sets mStopReq, and neither function
// touches the device.
void CCoreAudioIOThread::run() {
  mRunning = true;
  while (!mStopReq.load()) sleepMs(1);
  mRunning = false;
}

void CCoreAudioIOThread::stop() { mStopReq = true; }
