// Virtual output devices: always present, configured by a setting or the
// environment variable SCULPT_VIRTUAL_DEVICES, with a capture sink and fault
// injection for tests.
//
// Setting syntax: devices separated by ';', each a name followed by
// comma-separated key=value fields:
//   ch=2            channels per output stream
//   streams=1       output buffers per I/O call (1..8)
//   rates=44100/48000/...   discrete rates; a field a-b is a range
//   frames=512      initial buffer frame size
//   range=32-16384  accepted buffer frame sizes
//   io=float|int    sample kind of the I/O procedure's buffers
//   bits=16/24/32   accepted physical sample widths (the last is the initial one)
//   hog=1|0         whether hog mode is granted
//   dsd=0|1         whether native DSD physical formats are accepted
//   clock=paced|manual   paced: a thread per device at the buffer period;
//                   manual: periods run only inside virt_pump
//   capture=BYTES   capture sink size per stream (0: no capture)
//   capturefile=PATH   when the device stops, what stream 0 received is
//                   written to PATH: PCM as a WAV file at the device's rate
//                   and width, DoP and native DSD decoded to a DSF file
//                   (implies a capture of 1 GiB unless capture= is given)
// Example: "Virtual Output,ch=2,rates=44100/48000,clock=manual,capture=1000000"
#ifndef SCULPT_PLATFORM_VIRTUALBACKEND_H
#define SCULPT_PLATFORM_VIRTUALBACKEND_H

#include "platform/audioHal.h"
#include "platform/captureSink.h"

#include <cstdint>
#include <string>
#include <vector>

struct tVirtualDeviceConfig {
  std::string name;
  uint32_t channels = 2;
  uint32_t streams = 1;
  std::vector<tHalRateRange> rates;
  uint32_t frames = 512;
  tHalRange frameRange{32, 16384};
  bool integerIO = false;
  std::vector<uint32_t> bits{16, 24, 32};
  bool hog = true;
  bool nativeDsd = false;
  bool paced = true;
  uint64_t captureBytes = 0;
  std::string captureFile;
};

// The devices used when neither the setting nor the environment names any.
extern const char* const kVirtualDefaultDevices;

// Parses a setting; returns false with *error set on a malformed field.
bool virt_parseConfig(const std::string& text, std::vector<tVirtualDeviceConfig>* out,
                      std::string* error = nullptr);

// Sets the setting (empty: use the environment, then the defaults). With
// recreate, every virtual device vanishes at once and fresh devices (new ids,
// empty captures, no faults) are registered; otherwise the next hal_rescan
// applies it, keeping devices whose configuration did not change.
void virt_setConfig(const std::string& text, bool recreate = true);

// Present virtual device by name (0 when none).
tHalDeviceId virt_find(const std::string& name);

// Manual clock: runs up to `periods` periods on the calling thread (only
// while the device's engine runs). Returns the periods run.
int virt_pump(tHalDeviceId dev, int periods);

// Capture sink of a device (nullptr when it has none).
captureSink* virt_capture(tHalDeviceId dev);

// ---- fault injection ---------------------------------------------------------
void virt_stall(tHalDeviceId dev, bool stalled);  // callbacks stop, time goes on
void virt_vanish(tHalDeviceId dev);               // the device disappears
void virt_refuseHog(tHalDeviceId dev, bool refuse);
void virt_changeFrameSize(tHalDeviceId dev, uint32_t frames);
void virt_failProperty(tHalDeviceId dev, tHalProperty prop, tHalStatus status);  // 0 clears
void virt_failDefaultOutput(tHalStatus status);

// ---- timing of a paced device ----------------------------------------------------
struct tVirtualTiming {
  uint64_t periods = 0;        // periods delivered since the last reset
  uint64_t maxLatenessNs = 0;  // worst start of a period after its due time
  uint64_t sumLatenessNs = 0;
  uint64_t lateOverPeriod = 0;  // periods that started more than one period late
};
tVirtualTiming virt_timing(tHalDeviceId dev);
void virt_resetTiming(tHalDeviceId dev);

#endif
