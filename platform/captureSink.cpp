/*
 * Stores the raw bytes a device played in one fixed buffer per stream, with a shared list of
 * segments that records the stream, tag and format of each run of bytes, and turns the capture
 * into files. A single writer calls append, which copies the bytes and then publishes the
 * counters; readers load those counters and copy out what lies below them. The file writers work
 * on such copies: they choose a format from the segments, try the DSD decoders where that applies,
 * and emit raw, WAV or DSF data. clear resets the counters but keeps the storage.
 */
#include "platform/captureSink.h"

#include "platform/sampleConvert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

captureSink::captureSink(size_t bytesPerStream, uint32_t streams, size_t maxSegments)
    : mCapacity(bytesPerStream),
      mStreams(streams ? streams : 1),
      mData(new tStream[streams ? streams : 1]),
      mSegs(new tCaptureSegment[maxSegments ? maxSegments : 1]),
      mMaxSegs(maxSegments ? maxSegments : 1) {
  // Storage is allocated here so that append has nothing to allocate. A zero capacity still gets
  // one byte of storage, but mCapacity stays zero, so a non-empty append is refused.
  for (uint32_t s = 0; s < mStreams; ++s)
    mData[s].data.reset(new uint8_t[mCapacity ? mCapacity : 1]);
}

bool captureSink::append(uint32_t stream, uint32_t tag, const tHalStreamFormat& fmt,
                         const void* data, uint32_t bytes) {
  if (stream >= mStreams) return false;
  tStream& st = mData[stream];
  // Relaxed loads are enough because append itself advances these counters. Two appends at the
  // same time, even to different streams, would claim the same segment slot.
  uint64_t size = st.size.load(std::memory_order_relaxed);
  size_t segs = mSegCount.load(std::memory_order_relaxed);
  // Both limits are tested before anything is written, so a refused period changes nothing but the
  // flag. With a capacity of 1000 and 900 bytes stored, 100 more fit and 101 do not.
  if (size + bytes > mCapacity || segs >= mMaxSegs) {
    mOverflow.store(true, std::memory_order_release);
    return false;
  }
  std::memcpy(st.data.get() + size, data, bytes);
  tCaptureSegment& seg = mSegs[segs];
  seg.stream = stream;
  seg.tag = tag;
  seg.offset = size;
  seg.bytes = bytes;
  seg.format = fmt;
  // Release order makes the copied bytes visible to a reader that acquires the new size. The
  // segment count is stored last, so a reader that sees the segment and then loads the size finds
  // the segment's bytes in range.
  st.size.store(size + bytes, std::memory_order_release);
  mSegCount.store(segs + 1, std::memory_order_release);
  return true;
}

void captureSink::clear() {
  for (uint32_t s = 0; s < mStreams; ++s) mData[s].size.store(0, std::memory_order_release);
  mSegCount.store(0, std::memory_order_release);
  mOverflow.store(false, std::memory_order_release);
}

std::vector<uint8_t> captureSink::bytes(uint32_t stream) const {
  if (stream >= mStreams) return {};
  uint64_t n = mData[stream].size.load(std::memory_order_acquire);
  const uint8_t* p = mData[stream].data.get();
  return std::vector<uint8_t>(p, p + n);
}

std::vector<tCaptureSegment> captureSink::segments() const {
  size_t n = mSegCount.load(std::memory_order_acquire);
  return std::vector<tCaptureSegment>(mSegs.get(), mSegs.get() + n);
}

std::vector<uint32_t> captureSink::tags(uint32_t stream) const {
  std::vector<uint32_t> out;
  for (const tCaptureSegment& s : segments())
    if (s.stream == stream) out.push_back(s.tag);
  return out;
}

static int writeAll(FILE* f, const void* p, size_t n) {
  return (n == 0 || std::fwrite(p, 1, n, f) == n) ? 0 : -1;
}

int captureSink::writeRaw(const std::string& path, uint32_t stream) const {
  std::vector<uint8_t> b = bytes(stream);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return -1;
  int r = writeAll(f, b.data(), b.size());
  // fclose flushes what stdio still buffers, so a full disk may show up only here; that counts as
  // a failed write too.
  if (std::fclose(f) != 0) r = -1;
  return r;
}

static void put16(std::vector<uint8_t>& h, uint32_t v) {
  h.push_back(uint8_t(v));
  h.push_back(uint8_t(v >> 8));
}
static void put32(std::vector<uint8_t>& h, uint32_t v) {
  // Low half first, so 0x11223344 comes out as 44 33 22 11 whatever the host's byte order.
  put16(h, v & 0xffff);
  put16(h, v >> 16);
}

// The packet fields are not compared, so a difference in those alone does not end a stretch.
static bool sameFormat(const tHalStreamFormat& a, const tHalStreamFormat& b) {
  return a.rate == b.rate && a.formatId == b.formatId && a.flags == b.flags &&
         a.bytesPerFrame == b.bytesPerFrame && a.channels == b.channels &&
         a.bitsPerChannel == b.bitsPerChannel;
}

static int writeWavBytes(const std::string& path, std::vector<uint8_t> b,
                         const tHalStreamFormat& fmt);
static int writeDsf(const std::string& path, const std::vector<uint8_t> lanes[2], uint32_t rate);

int captureSink::writeWav(const std::string& path, uint32_t stream) const {
  tHalStreamFormat fmt;
  // The stream's first segment describes the whole file; bytes recorded after a format change go
  // in under the same header.
  for (const tCaptureSegment& s : segments())
    if (s.stream == stream) {
      fmt = s.format;
      break;
    }
  return writeWavBytes(path, bytes(stream), fmt);
}

int captureSink::writeListenFile(const std::string& path, uint32_t stream) const {
  // The segments are copied before the bytes. An append in between can then add bytes without a
  // segment, but not a segment without its bytes.
  const std::vector<tCaptureSegment> segs = segments();
  int last = -1;
  for (int i = int(segs.size()) - 1; i >= 0; --i)
    if (segs[size_t(i)].stream == stream) {
      last = i;
      break;
    }
  if (last < 0) return -1;
  const tHalStreamFormat fmt = segs[size_t(last)].format;
  uint64_t begin = segs[size_t(last)].offset;
  // Walks back from the newest segment while the format stays the same and moves begin to the
  // earliest offset. If the stream's formats run A, B, B, begin ends up at the first B.
  for (int i = last; i >= 0; --i) {
    const tCaptureSegment& s = segs[size_t(i)];
    if (s.stream != stream) continue;
    if (!sameFormat(s.format, fmt)) break;
    begin = s.offset;
  }
  const std::vector<uint8_t> all = bytes(stream);
  if (begin > all.size()) return -1;
  const std::vector<uint8_t> b(all.begin() + long(begin), all.end());
  std::vector<uint8_t> lanes[2];
  if (fmt.formatId == kHalNativeDSD) {
    if (capture_decodeNativeDsd(b, fmt, lanes) != 0) return -1;
    // A frame holds two DSD bytes per lane, which are 16 one-bit samples, so the DSD rate is 16
    // times the frame rate: 176400 gives 2822400.
    return writeDsf(path, lanes, uint32_t(fmt.rate * 16));
  }
  // The decoder also succeeds on input without a single whole frame, so the lanes must hold data
  // before the stretch counts as DoP.
  if (capture_decodeDoP(b, fmt, lanes) == 0 && !lanes[0].empty())
    return writeDsf(path, lanes, uint32_t(fmt.rate * 16));
  // The cycles between a client letting go of its buffers and the device
  // stopping deliver the buffers the client left untouched: zeros. A DoP
  // stretch that ends in such buffers is the DoP stream before them.
  uint64_t end = all.size();
  for (int i = last; i >= 0; --i) {
    const tCaptureSegment& s = segs[size_t(i)];
    if (s.stream != stream) continue;
    // A segment can be trimmed only if it lies inside the stretch and ends exactly where the kept
    // part ends.
    if (s.offset < begin || s.offset + s.bytes != end) break;
    const uint8_t* p = all.data() + s.offset;
    if (std::any_of(p, p + s.bytes, [](uint8_t v) { return v != 0; })) break;
    end = s.offset;
  }
  // Decoding is tried again only when something was trimmed and something is left. A stretch of
  // nothing but zeros falls through and is written as WAV, zeros included.
  if (end < all.size() && end > begin) {
    const std::vector<uint8_t> dop(all.begin() + long(begin), all.begin() + long(end));
    if (capture_decodeDoP(dop, fmt, lanes) == 0 && !lanes[0].empty())
      return writeDsf(path, lanes, uint32_t(fmt.rate * 16));
  }
  return writeWavBytes(path, b, fmt);
}

static int writeWavBytes(const std::string& path, std::vector<uint8_t> b,
                         const tHalStreamFormat& fmt) {
  uint32_t sb = hal_physicalSampleBytes(fmt);
  // 36 is the number of header bytes that follow the RIFF size field, so this keeps the sum
  // written there within 32 bits.
  if (sb == 0 || b.size() > 0xFFFFFFFFull - 36) return -1;
  // WAV data is little-endian: swap a big-endian capture.
  if (fmt.flags & kHalFmtBigEndian) {
    // Mirrors each sample in place; with three bytes the outer two change places and the middle
    // one stays.
    for (size_t i = 0; i + sb <= b.size(); i += sb)
      for (uint32_t k = 0; k < sb / 2; ++k) std::swap(b[i + k], b[i + sb - 1 - k]);
  }
  std::vector<uint8_t> h;
  h.insert(h.end(), {'R', 'I', 'F', 'F'});
  put32(h, uint32_t(36 + b.size()));
  h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(h, 16);
  put16(h, 1);
  put16(h, fmt.channels);
  put32(h, uint32_t(fmt.rate));
  put32(h, uint32_t(fmt.rate) * fmt.bytesPerFrame);
  put16(h, fmt.bytesPerFrame);
  put16(h, fmt.bitsPerChannel);
  h.insert(h.end(), {'d', 'a', 't', 'a'});
  put32(h, uint32_t(b.size()));
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return -1;
  int r = writeAll(f, h.data(), h.size());
  if (r == 0) r = writeAll(f, b.data(), b.size());
  if (r == 0 && (b.size() & 1)) r = writeAll(f, "", 1);
  if (std::fclose(f) != 0) r = -1;
  return r;
}

int capture_decodePcm(const std::vector<uint8_t>& bytes, const tHalStreamFormat& fmt,
                      std::vector<int32_t>* samples) {
  uint32_t sb = hal_physicalSampleBytes(fmt);
  if (sb == 0 || !samples) return -1;
  bool be = (fmt.flags & kHalFmtBigEndian) != 0;
  samples->clear();
  samples->reserve(bytes.size() / sb);
  // Bytes after the last whole sample are ignored: 10 bytes of 3-byte samples give three values.
  for (size_t i = 0; i + sb <= bytes.size(); i += sb)
    samples->push_back(hal_readPackedSample(&bytes[i], sb, be));
  return 0;
}

int capture_decodeDoP(const std::vector<uint8_t>& bytes, const tHalStreamFormat& fmt,
                      std::vector<uint8_t> lanes[2], size_t* badFrame) {
  std::vector<int32_t> s;
  if (fmt.channels < 2 || fmt.bitsPerChannel < 24 || capture_decodePcm(bytes, fmt, &s) != 0) {
    if (badFrame) *badFrame = 0;
    return -1;
  }
  lanes[0].clear();
  lanes[1].clear();
  size_t frames = s.size() / fmt.channels;
  uint8_t expect = 0;
  for (size_t f = 0; f < frames; ++f) {
    uint32_t l = uint32_t(s[f * fmt.channels]);
    uint32_t r = uint32_t(s[f * fmt.channels + 1]);
    uint8_t ml = uint8_t(l >> 24), mr = uint8_t(r >> 24);
    // Samples are top-aligned, so the marker sits in bits 24 to 31 at either depth. The first
    // frame may carry either marker; after that it must be the one the previous frame did not
    // have.
    bool ok = ml == mr && (ml == 0x05 || ml == 0xFA) && (f == 0 || ml == expect);
    if (!ok) {
      // The lanes keep the frames decoded before this one, so callers must go by the return value
      // and not by the lanes.
      if (badFrame) *badFrame = f;
      return -1;
    }
    expect = ml == 0x05 ? 0xFA : 0x05;
    // A left sample of 0x05A1B200 yields A1 and then B2; its lowest byte is ignored.
    lanes[0].push_back(uint8_t(l >> 16));
    lanes[0].push_back(uint8_t(l >> 8));
    lanes[1].push_back(uint8_t(r >> 16));
    lanes[1].push_back(uint8_t(r >> 8));
  }
  return 0;
}

int capture_decodeNativeDsd(const std::vector<uint8_t>& bytes, const tHalStreamFormat& fmt,
                            std::vector<uint8_t> lanes[2]) {
  std::vector<int32_t> s;
  if (fmt.channels < 2 || fmt.bitsPerChannel < 16 || capture_decodePcm(bytes, fmt, &s) != 0)
    return -1;
  lanes[0].clear();
  lanes[1].clear();
  size_t frames = s.size() / fmt.channels;
  for (size_t f = 0; f < frames; ++f) {
    for (int lane = 0; lane < 2; ++lane) {
      // Channels beyond the second are skipped. A word of 0xA1B20000 gives A1, then B2.
      uint32_t w = uint32_t(s[f * fmt.channels + lane]);
      lanes[lane].push_back(uint8_t(w >> 24));
      lanes[lane].push_back(uint8_t(w >> 16));
    }
  }
  return 0;
}

// A stereo DSF file of two lanes (earliest sample in bit 7 in memory; the
// file keeps it in bit 0), 4096-byte blocks per channel, the last ones padded
// with the silence pattern.
static int writeDsf(const std::string& path, const std::vector<uint8_t> lanes[2], uint32_t rate) {
  const size_t n = std::min(lanes[0].size(), lanes[1].size());
  // Rounds up to whole blocks: 5000 bytes per lane take 2 blocks, which makes dataBytes 16384 for
  // both channels.
  const size_t blocks = (n + 4095) / 4096;
  const uint64_t dataBytes = uint64_t(blocks) * 4096 * 2;
  std::vector<uint8_t> h;
  auto put64 = [&h](uint64_t v) {
    put32(h, uint32_t(v));
    put32(h, uint32_t(v >> 32));
  };
  h.insert(h.end(), {'D', 'S', 'D', ' '});
  put64(28);
  // The total file size: the 28-byte DSD chunk, the 52-byte fmt chunk, the 12-byte data header and
  // the padded blocks.
  put64(28 + 52 + 12 + dataBytes);
  put64(0);  // no metadata
  h.insert(h.end(), {'f', 'm', 't', ' '});
  put64(52);
  put32(h, 1);  // format version
  put32(h, 0);  // DSD raw
  put32(h, 2);  // channel type: stereo
  put32(h, 2);  // channels
  put32(h, rate);
  put32(h, 1);  // bits per sample: LSB first
  // Samples per channel without the padding, so a player can tell where the sound ends.
  put64(uint64_t(n) * 8);
  put32(h, 4096);
  put32(h, 0);
  h.insert(h.end(), {'d', 'a', 't', 'a'});
  put64(12 + dataBytes);
  auto reverse = [](uint8_t v) {
    // Swaps nibbles, then bit pairs, then single bits: 0x01 becomes 0x10, then 0x40, then 0x80.
    v = uint8_t((v & 0xF0) >> 4 | (v & 0x0F) << 4);
    v = uint8_t((v & 0xCC) >> 2 | (v & 0x33) << 2);
    return uint8_t((v & 0xAA) >> 1 | (v & 0x55) << 1);
  };
  // The body starts out as all padding, so bytes the loop below does not reach need no second
  // pass.
  std::vector<uint8_t> body(size_t(dataBytes), 0x69);
  // Blocks alternate between the channels: block 1 of channel 1 is the fourth in the body and
  // starts at byte 12288.
  for (size_t blk = 0; blk < blocks; ++blk)
    for (int ch = 0; ch < 2; ++ch)
      for (size_t i = 0; i < 4096 && blk * 4096 + i < n; ++i)
        body[(blk * 2 + size_t(ch)) * 4096 + i] = reverse(lanes[ch][blk * 4096 + i]);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return -1;
  int r = writeAll(f, h.data(), h.size());
  if (r == 0) r = writeAll(f, body.data(), body.size());
  if (std::fclose(f) != 0) r = -1;
  return r;
}
