// The device layer: lists output devices, reads their rates, prepares a
// device for output, sets its rate and formats and runs output on one of two
// paths: an output queue served by the device control thread's run loop, or
// an I/O procedure on the device (with hog mode where the device allows it).
// Both paths call the render hook once per output buffer with the format code
// that fits the device and the rate.
//
// Render hook contract: render(rate, format, samples, out, channels) fills one
// output buffer. format: low 15 bits 18 = PCM (two 32-bit words per frame
// used), 33 = DSD; 0x8000 = 32-bit float container (else PCM int32 / DoP
// 24-bit big-endian packed); 0x10000 = native DSD; 0x20000 = native DSD
// start-up mute. samples: frames for PCM, DSD samples per lane for DSD.
// channels: frame stride in words (PCM) or group stride (DSD). It runs on the
// device's I/O thread or inside the queue callback: it must not allocate,
// lock, block or print.
//
// The decision tables (path choice, buffer frames, byte clamp, format codes)
// are free functions below so that they can be tested without a device.
#ifndef SCULPT_AUDIO_COREAUDIOWRAP_H
#define SCULPT_AUDIO_COREAUDIOWRAP_H

#include "platform/audioHal.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <cstdint>

typedef void (*tCoreAudioRender)(unsigned rate, int format, int samples, unsigned char* out,
                                 int channels);

// Format codes handed to the render.
enum : int {
  kFmtPcm = 18,
  kFmtDsd = 33,
  kFmtFloat = 0x8000,
  kFmtNativeDsd = 0x10000,
  kFmtNativeMute = 0x20000,
};

// Names of the maker's own products taking part in the decisions (a setting;
// neutral defaults).
struct tCoreAudioNameLists {
  QStringList hidden;   // left out of the device list
  QStringList hog;      // always take the I/O-procedure path
  QStringList integer;  // of those, the ones that take integer PCM
};
tCoreAudioNameLists coreAudio_defaultNameLists();

// The names under which the operating system shows its built-in output.
extern const char* const kBuiltInOutputNames[22];
bool coreAudio_isBuiltInOutput(const QString& name);

// ---- decision tables ----------------------------------------------------------
struct tCoreAudioPathChoice {
  bool builtIn = false;    // built-in output: I/O procedure, no hog mode, made default
  bool halEnable = false;  // I/O procedure path (else output queue)
  bool takeHog = false;    // ask for hog mode
  bool integer = false;    // integer PCM in the I/O procedure
};
tCoreAudioPathChoice coreAudio_choosePath(const QString& name, int channels,
                                          const tCoreAudioNameLists& lists);

// The device's nominal rate for an output rate (DSD rates run at rate / 16).
unsigned coreAudio_nominalRate(unsigned rate);
// PCM frames per buffer at a nominal rate.
int coreAudio_pcmFramesPerBuffer(unsigned nominalRate);
// DSD frames per buffer; 0 where the table has no entry.
int coreAudio_dsdFramesPerBuffer(unsigned rate, bool halPath, bool native);
// Bytes per DSD sample word: 4 on the I/O-procedure path, 3 (DoP) or 2
// (native) on the queue path.
int coreAudio_dsdSampleBytes(bool halPath, bool native);
// The I/O-procedure path's buffer byte count: channels x frames x bits / 8,
// clamped into the device's byte range (when known) and rounded down to a
// multiple of 32.
uint32_t coreAudio_halByteCount(int channels, int frames, int bits, const tHalRange* range);

struct tCoreAudioRenderCall {
  int format = 0;
  int samples = 0;
  int bytesPerFrame = 0;  // queue path only
};
// Format code and sample count for one I/O-procedure buffer of `bytes`;
// *muteCount is the native-DSD start-up mute still to go and is reduced.
tCoreAudioRenderCall coreAudio_ioProcCall(unsigned rate, bool dsdNative, bool integer,
                                          uint32_t bytes, int channels, int* muteCount);
// Format code, samples and bytes per frame for one queue buffer of `frames`.
tCoreAudioRenderCall coreAudio_queueCall(unsigned rate, bool dsdNative, int frames);

// ---- the device layer --------------------------------------------------------------
class CCoreAudioIOThread : public QThread {
  Q_OBJECT

 public:
  enum { kMaxDevices = 30, kMaxRates = 20 };

  CCoreAudioIOThread();
  ~CCoreAudioIOThread() override;

  int mDevCount = 0;
  QString mDevNames[kMaxDevices];
  unsigned int mDevIds[kMaxDevices] = {};
  int mRateCount = 0;
  int* mRates = nullptr;  // storage for kMaxRates
  std::atomic<bool> mRunning{false};
  std::atomic<bool> mStopReq{false};

  static std::atomic<unsigned int> mCurFs;
  static std::atomic<unsigned int> mAUSampleRate;
  static std::atomic<bool> mAUHALEnable;
  static std::atomic<bool> mHogModeOK;
  static std::atomic<bool> mStartedHogMode;
  static std::atomic<bool> mAUHAL_Integer;
  static std::atomic<bool> mCurDevBuiltInOutput;
  static std::atomic<bool> mQuorQD_DsdNative;
  static std::atomic<int> mDsd0MuteCount;
  static std::atomic<bool> mAllowAccessBuffer;
  static std::atomic<int> mPlayChannels;
  static std::atomic<unsigned int> startedDev;
  static std::atomic<tHalIOProcId> procID;

  struct tQueueRecord {
    std::atomic<tAQueue*> queue{nullptr};
    int framesPerBuffer = 0;
    tAQBuffer* buffers[3] = {};
    tHalStreamFormat format;
    std::atomic<bool> running{false};
  };
  static tQueueRecord _in;
  static std::atomic<tAQueue*> _queue;

  void getDevNames();
  void getDevSystemInfo(int dev);
  int selectDevice(int dev);
  int setSamplingFreq(int dev, unsigned int rate);
  static void setup(int dev);
  void AudioStopReq();
  static void Term(int);
  int Init();

  static void AQBufferCallback(void* user, tAQueue* queue, tAQBuffer* buffer);
  static tHalStatus IOProc(tHalDeviceId dev, const tHalTimeStamp* now, tHalBufferList* out,
                           void* user);

  void stop();

  // ---- settings and seams ----
  static void setRenderHook(tCoreAudioRender render);
  static tCoreAudioRender renderHook();
  static void setNameLists(const tCoreAudioNameLists& lists);
  static tCoreAudioNameLists nameLists();
  // Length of the queue path's last run-loop run after a stop (2 s).
  static void setQueueDrainSeconds(double seconds);
  // I/O-procedure buffers that came without data memory (not rendered).
  static uint64_t nullBufferCount();

 protected:
  void run() override;
};

#endif
