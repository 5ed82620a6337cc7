// What a virtual device played: the bytes of every period in the device's
// physical format, per output stream, with the tag (the render's format code,
// see hal_noteBufferTag) of each period. Appending is lock- and allocation-
// free (storage is reserved up front); reading is safe at any time and sees
// every append that completed before it.
#ifndef SCULPT_PLATFORM_CAPTURESINK_H
#define SCULPT_PLATFORM_CAPTURESINK_H

#include "platform/audioHal.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct tCaptureSegment {
  uint32_t stream = 0;
  uint32_t tag = 0;
  uint64_t offset = 0;  // into that stream's bytes
  uint32_t bytes = 0;
  tHalStreamFormat format;
};

class captureSink {
 public:
  captureSink(size_t bytesPerStream, uint32_t streams, size_t maxSegments);

  // Real-time side. False (and the overflow flag set) when full.
  bool append(uint32_t stream, uint32_t tag, const tHalStreamFormat& fmt, const void* data,
              uint32_t bytes);
  // Only while nothing appends.
  void clear();

  std::vector<uint8_t> bytes(uint32_t stream = 0) const;
  std::vector<tCaptureSegment> segments() const;
  // The tag of every segment of one stream, in order.
  std::vector<uint32_t> tags(uint32_t stream = 0) const;
  bool overflowed() const { return mOverflow.load(std::memory_order_acquire); }

  // Raw words of one stream; a WAV file of it (integer PCM in the format of
  // the stream's first segment). 0 on success, -1 on a failed write.
  int writeRaw(const std::string& path, uint32_t stream = 0) const;
  int writeWav(const std::string& path, uint32_t stream = 0) const;
  // What a listener would check: the last stretch of one format (since the
  // last format change) as a WAV file for PCM, or decoded back to a stereo
  // DSF file for native DSD and for DoP (a stretch whose every frame carries
  // the markers; zero buffers at its end, delivered after the client stopped
  // rendering, are left out). 0 on success, -1 on a failed write or an empty
  // capture.
  int writeListenFile(const std::string& path, uint32_t stream = 0) const;

 private:
  struct tStream {
    std::unique_ptr<uint8_t[]> data;
    std::atomic<uint64_t> size{0};
  };
  size_t mCapacity;
  uint32_t mStreams;
  std::unique_ptr<tStream[]> mData;
  std::unique_ptr<tCaptureSegment[]> mSegs;
  size_t mMaxSegs;
  std::atomic<size_t> mSegCount{0};
  std::atomic<bool> mOverflow{false};
};

// ---- decoders ----------------------------------------------------------------
// Integer PCM samples (top-aligned 32-bit) of interleaved physical bytes.
int capture_decodePcm(const std::vector<uint8_t>& bytes, const tHalStreamFormat& fmt,
                      std::vector<int32_t>* samples);

// DSD over PCM: every frame carries the marker 0x05 or 0xFA in the top byte of
// each of its first two channels (the same marker in both), alternating from
// frame to frame, and two DSD bytes per lane below it. Fills lane 0 and lane 1
// (earliest byte first). Returns 0, or -1 with *badFrame set at the first frame
// whose markers break the rule (or when the format is not 24 or 32 bits).
int capture_decodeDoP(const std::vector<uint8_t>& bytes, const tHalStreamFormat& fmt,
                      std::vector<uint8_t> lanes[2], size_t* badFrame = nullptr);

// Native DSD in the top 16 bits of each word of the first two channels: two
// DSD bytes per lane per frame, most significant first.
int capture_decodeNativeDsd(const std::vector<uint8_t>& bytes, const tHalStreamFormat& fmt,
                            std::vector<uint8_t> lanes[2]);

#endif
