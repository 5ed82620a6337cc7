/*
 * Builds audio file bytes in memory, so a test can choose the header fields, inconsistent ones
 * included. The payload builders return only a chunk's content; riffFile() puts id and size in
 * front of each and fills in the outer size last, once the length is known. writeSparseRf64()
 * writes to disk itself, since its sample area may be too large to hold in memory.
 */
#include "tests/support/wavFixture.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace tb {

std::vector<uint8_t> fmtPayload(uint16_t channels, uint16_t bits, uint32_t rate, uint16_t tag) {
  ByteImage b;
  // Block align is the bytes of one frame: 2 channels of 24 bits give 6, and at 48000 Hz a byte
  // rate of 288000.
  uint16_t align = uint16_t(channels * bits / 8);
  b.u16le(tag).u16le(channels).u32le(rate).u32le(uint32_t(align) * rate).u16le(align).u16le(bits);
  return b.b;
}

std::vector<uint8_t> bextPayload(uint64_t timeReference, const std::string& history, size_t size) {
  // At least 602 bytes are allocated so the fixed writes at 256 and 338 stay in range; the final
  // resize cuts back to a smaller requested size.
  std::vector<uint8_t> p(size < 602 ? 602 : size, 0);
  std::memcpy(&p[256], "TestOriginator", 14);
  for (int i = 0; i < 8; ++i) p[338 + size_t(i)] = uint8_t(timeReference >> (8 * i));
  // History only gets the room past byte 602: size 610 keeps its first 8 characters, the default
  // size none.
  if (!history.empty() && size > 602)
    std::memcpy(&p[602], history.data(), std::min(history.size(), size - 602));
  p.resize(size);
  return p;
}

std::vector<uint8_t> cuePayload(const std::vector<std::pair<uint32_t, uint32_t>>& points) {
  ByteImage b;
  b.u32le(uint32_t(points.size()));
  for (auto& pt : points)
    b.u32le(pt.first).u32le(0).fourcc("data").u32le(0).u32le(0).u32le(pt.second);
  return b.b;
}

std::vector<uint8_t> adtlPayload(const std::vector<std::pair<uint32_t, std::string>>& labels) {
  ByteImage b;
  b.fourcc("adtl");
  for (auto& l : labels) {
    auto m = b.beginChunk("labl");
    b.u32le(l.first).str(l.second).u8(0);
    b.endChunk(m);
  }
  return b.b;
}

std::vector<uint8_t> plstPayload(const std::vector<std::pair<uint32_t, uint32_t>>& segs) {
  ByteImage b;
  b.u32le(uint32_t(segs.size()));
  for (auto& s : segs) b.u32le(s.first).u32le(s.second).u32le(1);
  return b.b;
}

ByteImage riffFile(const std::vector<RiffChunk>& chunks, bool rf64, int64_t riffSizeField,
                   const char* form) {
  ByteImage b;
  b.fourcc(rf64 ? "RF64" : "RIFF").u32le(0).fourcc(form);
  for (auto& c : chunks) {
    b.fourcc(c.id.c_str());
    // An explicit size field does not change the payload, which is still written whole, so the two
    // can disagree.
    b.u32le(c.sizeField >= 0 ? uint32_t(c.sizeField) : uint32_t(c.payload.size()));
    b.bytes(c.payload);
    if (c.pad) b.padEven();
  }
  b.patch32le(4, riffSizeField >= 0 ? uint32_t(riffSizeField) : uint32_t(b.size() - 8));
  return b;
}

ByteImage simpleWav(uint16_t channels, uint16_t bits, uint32_t rate, uint32_t frames) {
  ByteImage data;
  unsigned bytes = bits / 8;
  for (uint32_t f = 0; f < frames; ++f)
    for (uint16_t c = 0; c < channels; ++c) {
      // Frame 3 of channel 1 gives 1021 (0x3FD), stored at 16 bits as FD 03.
      uint32_t v = f * 7 + c * 1000;
      for (unsigned k = 0; k < bytes; ++k) data.u8(uint8_t(v >> (8 * k)));
    }
  return riffFile({{"fmt ", fmtPayload(channels, bits, rate)}, {"data", data.b}});
}

bool writeSparseRf64(const std::string& path, uint16_t channels, uint16_t bits, uint32_t rate,
                     uint64_t dataBytes, const std::vector<RiffChunk>& trailing) {
  ByteImage tail;
  // The pad byte of an odd data length opens the tail, so the first trailing chunk starts at an
  // even offset.
  if (dataBytes & 1) tail.u8(0);
  for (auto& c : trailing) {
    tail.fourcc(c.id.c_str());
    tail.u32le(c.sizeField >= 0 ? uint32_t(c.sizeField) : uint32_t(c.payload.size()));
    tail.bytes(c.payload);
    if (c.pad) tail.padEven();
  }
  ByteImage h;
  h.fourcc("RF64").u32le(0xFFFFFFFFu).fourcc("WAVE");
  h.fourcc("ds64").u32le(28);
  size_t riffPos = h.size();
  h.u64le(0).u64le(dataBytes).u64le(dataBytes / (channels * bits / 8)).u32le(0);
  h.fourcc("fmt ").u32le(16).bytes(fmtPayload(channels, bits, rate));
  h.fourcc("data").u32le(0xFFFFFFFFu);
  uint64_t total = h.size() + dataBytes + tail.size();
  h.patch64le(riffPos, total - 8);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(h.b.data(), 1, h.size(), f) == h.size();
  ok = ok && fseeko(f, off_t(h.size() + dataBytes), SEEK_SET) == 0;
  if (ok && !tail.b.empty()) ok = std::fwrite(tail.b.data(), 1, tail.size(), f) == tail.size();
  // The seek leaves a hole that reads as zeros but does not lengthen the file by itself; without a
  // tail to write, ftruncate sets the length.
  if (ok && tail.b.empty()) ok = ftruncate(fileno(f), off_t(total)) == 0;
  return std::fclose(f) == 0 && ok;
}

ByteImage wsdHeader(uint64_t fileSize, uint32_t rate, uint8_t channels, uint64_t start) {
  ByteImage b;
  b.fourcc("1bit").fill(8);
  // Low word first, each word big-endian: 0x100000002 becomes 00000002 00000001.
  b.u32be(uint32_t(fileSize)).u32be(uint32_t(fileSize >> 32));
  b.padTo(36).u32be(rate).padTo(44).u8(channels).padTo(72);
  b.u32be(uint32_t(start)).u32be(uint32_t(start >> 32));
  b.padTo(2048);
  return b;
}

FILE* openFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

}  // namespace tb
