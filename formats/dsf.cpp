// DSF format: header, sizes, block-wise joining of two files.
#include "formats/dsf.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/chunk.h"
#include "formats/id3v2.h"
#include "formats/vfs.h"
#include "formats/wstr.h"

namespace {

constexpr unsigned char kSilence = kAfDsdSilenceByte;

// The "DSD " chunk and the "fmt " facts. 0; -17 not a DSF file; -1 no
// usable "fmt ".
int readHead(FILE* file, tDsfFmt* fmt) {
  unsigned char h[28];
  // A file too short for the header is not a DSF file.
  if (v_lseek(file, 0, 0) != 0 || v_read(file, h, 28) != 28) return kAfNotThisFormat;
  if (std::memcmp(h, "DSD ", 4) != 0) return kAfNotThisFormat;
  return dsf_readFmt(file, fmt) == 0 ? 0 : kAfFail;
}

int checkHeader(FILE* file, tRiffStatus*) {
  tDsfFmt fmt;
  return readHead(file, &fmt);
}

// Offset of the first sample, the "data" size field (it counts its header)
// and the exact signal bytes from the "fmt " facts.
int locateDataOf(FILE* file, const tDsfFmt* fmt, unsigned long long* dataOffset,
                 unsigned long long* field, unsigned long long* signalBytes) {
  unsigned long long off = 0, size = 0;
  if (gChunk_searchDataTop(file, &off, &size, kChunkModeDsf) != 0) return -1;
  unsigned long long fileSize = 0;
  if (v_getFileSize(file, &fileSize) != 0) return -1;
  // A size that does not hold its own header or runs past the end is refused.
  if (size != 0 && (size < 12 || off - 12 + size > fileSize || off - 12 + size < off - 12))
    return -1;
  // The signal bytes must lie inside the data chunk (or, while its size is
  // still 0, inside the file).
  unsigned long long room = size != 0 ? size - 12 : fileSize - off;
  if (fmt->sampleCount / 8 > room / fmt->channels) return -1;
  unsigned long long bytes = fmt->sampleCount / 8 * fmt->channels;
  *dataOffset = off;
  *field = size;
  *signalBytes = bytes;
  return 0;
}

int locateData(FILE* file, unsigned long long* dataOffset, unsigned long long* field,
               unsigned long long* signalBytes, tDsfFmt* fmt) {
  unsigned char h[28];
  if (!vfs_readAt(file, 0, h, 28) || std::memcmp(h, "DSD ", 4) != 0) return -1;
  if (dsf_readFmt(file, fmt) != 0) return -1;
  return locateDataOf(file, fmt, dataOffset, field, signalBytes);
}

int searchDataTop(FILE* file, unsigned long long* dataOffset, unsigned long long* dataBytes,
                  unsigned long long* dataBytes2) {
  *dataBytes2 = 0;
  tDsfFmt fmt;
  unsigned long long off = 0, field = 0, bytes = 0;
  if (locateData(file, &off, &field, &bytes, &fmt) != 0) return -1;
  *dataOffset = off;
  *dataBytes = field;
  *dataBytes2 = bytes;
  return 0;
}

int searchChunk(FILE* file, const char* id, unsigned long long* offset) {
  return gChunk_searchSpecifiedChunk(file, id, offset, kChunkModeDsf);
}

int searchFmtChunk(FILE* file, unsigned* rate, unsigned* bits, unsigned* ch, unsigned short* tag) {
  *tag = 0;
  tDsfFmt fmt;
  if (dsf_readFmt(file, &fmt) != 0) return -1;
  *rate = fmt.rate;
  *bits = fmt.bits;
  *ch = fmt.channels;
  return 0;
}

int searchBextChunk(FILE*, unsigned long long* start) {
  *start = 0;
  return -1;
}
int deleteChunk(FILE*, const char*) { return -1; }

void buildHeader(unsigned char* h, unsigned channels, unsigned rate) {
  std::memset(h, 0, kDsfHeaderSize);
  std::memcpy(h, "DSD ", 4);
  gChunk_wr64le(h + 4, 28);
  gChunk_wr64le(h + 12, kDsfHeaderSize);
  std::memcpy(h + 28, "fmt ", 4);
  gChunk_wr64le(h + 32, kDsfFmtSize);
  gChunk_wr32le(h + 40, 1);
  gChunk_wr32le(h + 44, 0);
  gChunk_wr32le(h + 48, channels);
  gChunk_wr32le(h + 52, channels);
  gChunk_wr32le(h + 56, rate);
  gChunk_wr32le(h + 60, 1);
  gChunk_wr32le(h + 72, kDsfBlockSize);
  std::memcpy(h + 80, "data", 4);
}

int createHeader(FILE* file, tBwfHdrParam* param, unsigned) {
  if (!param) return -1;
  unsigned char h[kDsfHeaderSize];
  buildHeader(h, param->channels, param->sampleRate);
  if (!vfs_writeAt(file, 0, h, kDsfHeaderSize) || v_flush(file) != 0) return -1;
  return 0;
}

// Rewrites the three size fields for `bytes` of whole blocks and `frames`.
int writeSizes(FILE* file, unsigned long long bytes, unsigned long long frames,
               unsigned long long* dataEnd) {
  unsigned long long fmtOff = 0, dataOff = 0;
  unsigned char b[8];
  if (gChunk_searchSpecifiedChunk(file, "data", &dataOff, kChunkModeDsf) != 0) return -1;
  if (gChunk_searchSpecifiedChunk(file, "fmt ", &fmtOff, kChunkModeDsf) != 0) return -1;
  *dataEnd = dataOff + 12 + bytes;
  gChunk_wr64le(b, *dataEnd);
  if (!vfs_writeAt(file, 20, b, 8)) return -1;
  gChunk_wr64le(b, bytes + 12);
  if (!vfs_writeAt(file, dataOff + 4, b, 8)) return -1;
  gChunk_wr64le(b, frames);
  if (!vfs_writeAt(file, fmtOff + 36, b, 8)) return -1;
  return v_flush(file) == 0 ? 0 : -1;
}

// The tag behind the samples from mark list `list`, with the header's tag
// offset and file size brought up to date.
int saveCueData(FILE* file, int, int list, unsigned long long) {
  tDsfFmt fmt{};
  const bool haveFmt = dsf_readFmt(file, &fmt) == 0;
  unsigned long long tagOff = 0;
  const int r = id3_saveCueData(file, haveFmt ? &fmt.rate : nullptr, list, &tagOff);
  if (r <= 0) return r;
  if (dsf_setMetadataOffset(file, tagOff) != 0 || updateFileSizeDsf(file) != 0) return -1;
  return 0;
}

int loadCueData(FILE* file, unsigned long long, int list) {
  tDsfFmt fmt{};
  return id3_loadCueData(file, dsf_readFmt(file, &fmt) == 0 ? fmt.rate : 0, list);
}

int updateDataSize(FILE* file, unsigned long long bytes, unsigned long long frames) {
  unsigned long long dataEnd = 0;
  if (writeSizes(file, bytes, frames, &dataEnd) != 0) return -1;
  saveCueData(file, 0, 0, 0);
  // Without a tag behind the samples the metadata offset stays 0.
  unsigned long long size = 0;
  if (v_getFileSize(file, &size) == 0 && size <= dataEnd) dsf_setMetadataOffset(file, 0);
  updateFileSizeDsf(file);
  return 0;
}

int divide(FILE* src, FILE* dst, FILE*, unsigned long long position) {
  tDsfFmt fmt;
  unsigned long long off = 0, field = 0, bytes = 0;
  if (checkHeader(src, nullptr) != 0 || locateData(src, &off, &field, &bytes, &fmt) != 0) return -1;
  if (fmt.channels == 0 || field < 12) return -1;
  unsigned long long size = field - 12;
  if (position > size) return -1;
  if (vfs_editFile(src, dst, 0, 0, true, (long long)off, 0) != 0) return -1;
  if (vfs_editFile(src, dst, off + position, off, true, (long long)(size - position), 0) != 0)
    return -1;
  if (v_ftruncate(src, (long long)(off + position)) != 0) return -1;
  updateDataSize(src, position, position * 8 / fmt.channels);
  updateDataSize(dst, size - position, (size - position) * 8 / fmt.channels);
  return 0;
}

// Appends the tail's samples to the head channel by channel, block-wise,
// keeping the head's tag (whatever lies behind its samples).
int combine(FILE* head, FILE* tail, FILE* temp, tBwfHdrParam*, unsigned) {
  tDsfFmt hf, tf;
  unsigned long long hOff = 0, hField = 0, A = 0, tOff = 0, tField = 0, B = 0;
  if (checkHeader(head, nullptr) != 0 || locateData(head, &hOff, &hField, &A, &hf) != 0) return -1;
  if (checkHeader(tail, nullptr) != 0 || locateData(tail, &tOff, &tField, &B, &tf) != 0) return -1;
  const unsigned ch = hf.channels;
  if (ch == 0 || tf.channels != ch || tf.rate != hf.rate || hf.blockSize != kDsfBlockSize ||
      tf.blockSize != kDsfBlockSize)
    return -1;
  const unsigned long long group = (unsigned long long)kDsfBlockSize * ch;
  const unsigned long long hp = A / ch, tp = B / ch;  // bytes per channel
  const unsigned long long hGroups = (hp + kDsfBlockSize - 1) / kDsfBlockSize;
  const unsigned long long tGroups = (tp + kDsfBlockSize - 1) / kDsfBlockSize;
  unsigned long long headFile = 0, tailFile = 0;
  if (v_getFileSize(head, &headFile) != 0 || v_getFileSize(tail, &tailFile) != 0) return -17;

  // Save what lies behind the head's samples (its tag) before it is overwritten.
  unsigned long long hDataEnd = hField >= 12 ? hOff + (hField - 12) : hOff + hGroups * group;
  if (hDataEnd > headFile) hDataEnd = headFile;
  tVfsTrailer trailer;
  if (trailer.save(head, hDataEnd, temp, "_id3v2tagTemp") != 0) return -1;

  std::vector<unsigned char> in(group), silence(kDsfBlockSize, kSilence);
  const unsigned long long frac = hp % kDsfBlockSize;
  const unsigned long long fill = kDsfBlockSize - frac;
  for (unsigned long long g = 0; g < tGroups; ++g) {
    const unsigned long long done = g * kDsfBlockSize;
    const unsigned long long valid =
        tp - done < kDsfBlockSize ? tp - done : (unsigned long long)kDsfBlockSize;
    // The tail's group; a short last group is read as far as the file goes.
    unsigned long long avail = tailFile > tOff + g * group ? tailFile - (tOff + g * group) : 0;
    size_t want = size_t(avail < group ? avail : group);
    std::fill(in.begin(), in.end(), kSilence);
    if (want && !vfs_readAt(tail, tOff + g * group, in.data(), int(want))) return -1;
    for (unsigned i = 0; i < ch; ++i) {
      const unsigned char* blk = in.data() + size_t(i) * kDsfBlockSize;
      unsigned long long k = hp + done;  // channel byte index of this block's first byte
      unsigned long long pos = hOff + (k / kDsfBlockSize) * group + i * kDsfBlockSize + frac;
      unsigned long long first = valid < fill ? valid : fill;
      if (!vfs_writeAt(head, pos, blk, int(first))) return -1;
      if (valid > fill) {
        unsigned long long next = hOff + (k / kDsfBlockSize + 1) * group + i * kDsfBlockSize;
        if (!vfs_writeAt(head, next, blk + fill, int(valid - fill))) return -1;
      }
    }
    reportEditProgress(int(100 - (B - (done + valid) * ch) * 100 / (B ? B : 1)));
  }
  // Pad every channel's last block with silence.
  const unsigned long long total = hp + tp;
  const unsigned long long groups = (total + kDsfBlockSize - 1) / kDsfBlockSize;
  const unsigned long long used = total - (groups ? groups - 1 : 0) * kDsfBlockSize;
  if (groups && used < kDsfBlockSize) {
    for (unsigned i = 0; i < ch; ++i) {
      unsigned long long pos = hOff + (groups - 1) * group + i * kDsfBlockSize + used;
      if (!vfs_writeAt(head, pos, silence.data(), int(kDsfBlockSize - used))) return -1;
    }
  }
  unsigned long long newBytes = groups * group;
  unsigned long long dataEnd = 0;
  if (writeSizes(head, newBytes, total * 8, &dataEnd) != 0) return -1;
  if (trailer.restore(head, dataEnd) != 0) return -1;
  if (dsf_setMetadataOffset(head, trailer.bytes() > 0 ? dataEnd : 0) != 0) return -1;
  int r = updateFileSizeDsf(head);
  return r < 0 ? r : 0;
}

int setStartSample(FILE*, unsigned long long) { return -1; }
int getStartSample(FILE*, unsigned long long*) { return -1; }
int getReserveSize() { return vfs_getCurrentClusterSize() + 171; }

}  // namespace

tAfDsdSpan dsf_channelSpan(unsigned long long first, unsigned long long count, unsigned channels) {
  // From byte `off` of the first channel's block of group g0 to the last
  // byte in the last channel's block of group g1.
  const unsigned long long g0 = first / kDsfBlockSize, off = first % kDsfBlockSize;
  tAfDsdSpan s;
  s.silence = 0x69;  // 0x96 stored least significant bit first
  s.blockOffset = unsigned(off);
  if (count == 0) return s;
  const unsigned long long last = first + count - 1, g1 = last / kDsfBlockSize;
  s.start = g0 * channels * kDsfBlockSize + off;
  s.span = (g1 - g0) * channels * kDsfBlockSize + (channels - 1ULL) * kDsfBlockSize +
           last % kDsfBlockSize + 1 - off;
  return s;
}

int dsf_readFmt(FILE* file, tDsfFmt* fmt) {
  unsigned long long off = 0;
  unsigned size = 0;
  if (gChunk_searchSpecifiedChunkSize(file, "fmt ", &off, &size, kChunkModeDsf) != 0) return -1;
  unsigned char b[kDsfFmtSize];
  if (!vfs_readAt(file, off, b, kDsfFmtSize)) return -1;
  fmt->channelType = gChunk_rd32le(b + 20);
  fmt->channels = gChunk_rd32le(b + 24);
  fmt->rate = gChunk_rd32le(b + 28);
  fmt->bits = gChunk_rd32le(b + 32);
  fmt->sampleCount = gChunk_rd64le(b + 36);
  fmt->blockSize = gChunk_rd32le(b + 44);
  // Channels and rate divide and size everything downstream. One bit per
  // sample is the only width this format carries here, and the format
  // defines at most six channels.
  if (fmt->channels == 0 || fmt->channels > kDsfMaxChannels || fmt->rate == 0 || fmt->bits != 1)
    return -1;
  return 0;
}

int updateFileSizeDsf(FILE* file) {
  unsigned long long size = 0;
  if (v_getFileSize(file, &size) != 0) return -17;
  unsigned char b[8];
  gChunk_wr64le(b, size);
  if (!vfs_writeAt(file, 12, b, 8) || v_flush(file) != 0) return -1;
  return 0;
}

int dsf_setMetadataOffset(FILE* file, unsigned long long offset) {
  unsigned char b[8];
  gChunk_wr64le(b, offset);
  if (!vfs_writeAt(file, 20, b, 8) || v_flush(file) != 0) return -1;
  return 0;
}

short* w_strcpy_temp(short* dst, const short* src) { return w_strcpy(dst, src); }

namespace {
constexpr unsigned char rev8(unsigned v) {
  return static_cast<unsigned char>(((v & 1) << 7) | ((v & 2) << 5) | ((v & 4) << 3) |
                                    ((v & 8) << 1) | ((v & 16) >> 1) | ((v & 32) >> 3) |
                                    ((v & 64) >> 5) | ((v & 128) >> 7));
}
struct RevTable {
  unsigned char t[256];
  constexpr RevTable() : t() {
    for (unsigned i = 0; i < 256; ++i) t[i] = rev8(i);
  }
};
constexpr RevTable kRev;
}  // namespace

const unsigned char sBitReverseTable256[256] = {
#define R(i) kRev.t[i]
#define R4(i) R(i), R(i + 1), R(i + 2), R(i + 3)
#define R16(i) R4(i), R4(i + 4), R4(i + 8), R4(i + 12)
    R16(0),   R16(16),  R16(32),  R16(48),  R16(64),  R16(80),  R16(96), R16(112), R16(128),
    R16(144), R16(160), R16(176), R16(192), R16(208), R16(224), R16(240)
#undef R16
#undef R4
#undef R
};

int dsf_open(FILE* file, tAfFile* h) {
  tDsfFmt fmt;
  if (readHead(file, &fmt) != 0) return kAfOpenHeader;
  // dsf_readFmt refuses a zero rate or channel count and any depth but 1.
  h->rate = fmt.rate;
  h->bits = fmt.bits;
  h->channels = fmt.channels;
  h->formatTag = 0;
  h->blockBytes = kDsfBlockSize;
  h->frameBytes = fmt.channels;
  unsigned long long off = 0, field = 0, bytes = 0;
  if (locateDataOf(file, &fmt, &off, &field, &bytes) != 0) return kAfOpenData;
  h->dataOffset = off;
  h->dataBytes = bytes;
  return kAfOpenDone;
}

// ---- DSF sample frames --------------------------------------------------------
namespace {

constexpr unsigned kGroupSamples = 8 * kDsfBlockSize;  // samples of one channel block

// Bytes [0, bytes) of every channel from blocks that start `off` bytes into
// the first channel's block. Each byte loop works on local pointers: a byte
// store could otherwise alias the caller's pointer array.
// Sixteen bytes, each with its bits in reverse order.
inline __m128i reverseBits16(__m128i x) {
  const __m128i m1 = _mm_set1_epi8(0x55), m2 = _mm_set1_epi8(0x33), m4 = _mm_set1_epi8(0x0F);
  x = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(x, 1), m1),
                   _mm_slli_epi16(_mm_and_si128(x, m1), 1));
  x = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(x, 2), m2),
                   _mm_slli_epi16(_mm_and_si128(x, m2), 2));
  return _mm_or_si128(_mm_and_si128(_mm_srli_epi16(x, 4), m4),
                      _mm_slli_epi16(_mm_and_si128(x, m4), 4));
}

// out[b] = the bits of in[b] reversed, b < n.
inline void reverseBytes(unsigned char* out, const unsigned char* in, size_t n) {
  size_t b = 0;
  for (; b + 16 <= n; b += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + b),
                     reverseBits16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + b))));
  for (; b < n; ++b) out[b] = sBitReverseTable256[in[b]];
}

// A channel's run of bytes, bits reversed or as stored.
template <bool kReverse>
inline void channelBytes(unsigned char* out, const unsigned char* in, size_t n) {
  if (kReverse)
    reverseBytes(out, in, n);
  else
    std::memcpy(out, in, n);
}

template <bool kReverse>
void unpackBlocks(unsigned char* const* chans, unsigned channels, const unsigned char* data,
                  unsigned long long bytes, unsigned off) {
  unsigned char* const l = chans[0];
  unsigned char* const r = chans[1];
  size_t j = 0, k = 0;
  while (bytes > 0) {
    const unsigned room = kDsfBlockSize - off;
    const unsigned c = bytes < room ? unsigned(bytes) : room;
    if (channels == 2) {  // the common case
      channelBytes<kReverse>(l + k, data + j, c);
      channelBytes<kReverse>(r + k, data + j + kDsfBlockSize, c);
    } else {
      for (unsigned ch = 0; ch < channels; ++ch)
        channelBytes<kReverse>(chans[ch] + k, data + j + size_t(ch) * kDsfBlockSize, c);
    }
    k += c;
    j += c + size_t(channels - 1) * kDsfBlockSize;
    bytes -= c;
    off = 0;
  }
}

void emitGroup(unsigned char* out, const tAfDsdCarry* c, unsigned channels) {
  for (unsigned ch = 0; ch < channels; ++ch) {
    const unsigned char* blk = c->block[ch];
    unsigned char* o = out + size_t(ch) * kDsfBlockSize;
    for (unsigned b = 0; b < kDsfBlockSize; ++b) o[b] = sBitReverseTable256[blk[b]];
  }
}

// High r bits of a byte (r = 0..7).
inline unsigned char highMask(unsigned r) { return static_cast<unsigned char>(0xFF00u >> r); }

int packBlocks(tAfDsdCarry* c, unsigned char* out, const unsigned char* const* chans,
               unsigned channels, unsigned samples, bool final, unsigned* count,
               unsigned* emitted) {
  const unsigned char* src[kDsfMaxChannels];
  for (unsigned ch = 0; ch < channels; ++ch) src[ch] = chans[ch];
  const unsigned o = c->offset;
  const unsigned r = o % 8;
  const unsigned char keep = highMask(r);
  unsigned written = 0;  // sample positions written to out
  unsigned signal = 0;   // signal samples among them
  // The stream's bytes go into the open group from byte o / 8 on; byte 0
  // merges into the unfinished byte there; a full group is emitted.
  unsigned pos = o / 8;  // byte index inside the current group
  const unsigned nb = samples == 0 ? 0 : (r + samples + 7) / 8;  // bytes touched
  const unsigned whole = (r + samples) / 8;                      // bytes completed
  for (unsigned j = 0; j < whole;) {
    const unsigned seg = std::min(whole - j, unsigned(kDsfBlockSize) - pos);
    for (unsigned ch = 0; ch < channels; ++ch) {
      unsigned char* blk = c->block[ch] + pos;
      const unsigned char first = blk[0];
      std::memcpy(blk, src[ch] + j, seg);
      if (j == 0 && r != 0) blk[0] = static_cast<unsigned char>((first & keep) | (blk[0] & ~keep));
    }
    j += seg;
    pos += seg;
    if (pos == kDsfBlockSize) {
      emitGroup(out + size_t(written / 8) * channels, c, channels);
      written += kGroupSamples;
      signal += kGroupSamples;
      pos = 0;
    }
  }
  if (nb > whole) {  // a trailing partial byte stays open at pos
    for (unsigned ch = 0; ch < channels; ++ch) {
      unsigned char v = src[ch][whole];
      if (whole == 0 && r != 0)
        v = static_cast<unsigned char>((c->block[ch][pos] & keep) | (v & ~keep));
      c->block[ch][pos] = v;
    }
  }
  const unsigned end = (o + samples) % kGroupSamples;  // bit position in the open group
  c->offset = end;
  if (final && end > 0) {
    // Whole bytes of the open group are signal; the rest (a trailing
    // partial byte included) is the silence byte, 0x96 as the file reads.
    const unsigned full = end / 8;
    const unsigned char pad = sBitReverseTable256[kSilence];
    for (unsigned ch = 0; ch < channels; ++ch)
      std::memset(c->block[ch] + full, pad, kDsfBlockSize - full);
    emitGroup(out + size_t(written / 8) * channels, c, channels);
    written += kGroupSamples;
    signal += end;
    c->offset = 0;
  } else if (final) {
    c->offset = 0;
  }
  *count = written;
  *emitted = signal;
  return int(c->offset);
}

}  // namespace

namespace {

template <bool kReverse>
int readFrames(unsigned char* const* chans, unsigned channels, const unsigned char* data,
               unsigned long long bytes, unsigned blockOffset) {
  if (channels == 0 || channels > kDsfMaxChannels) return kAfFail;
  if (channels == 1) {
    // One channel: its blocks follow each other, the bytes are contiguous.
    channelBytes<kReverse>(chans[0], data, size_t(bytes));
    return kAfOk;
  }
  if (blockOffset >= kDsfBlockSize) return kAfFail;
  unpackBlocks<kReverse>(chans, channels, data, bytes, blockOffset);
  return kAfOk;
}

}  // namespace

int dsf_readFrames(unsigned char* const* chans, unsigned channels, const unsigned char* data,
                   unsigned long long bytes, unsigned blockOffset) {
  return readFrames<true>(chans, channels, data, bytes, blockOffset);
}

int dsf_readFramesStored(unsigned char* const* chans, unsigned channels, const unsigned char* data,
                         unsigned long long bytes, unsigned blockOffset) {
  return readFrames<false>(chans, channels, data, bytes, blockOffset);
}

int dsf_writeFrames(tAfDsdCarry* carry, unsigned char* out, const unsigned char* const* chans,
                    unsigned channels, unsigned samples, bool final, unsigned* count,
                    unsigned* emitted) {
  if (channels == 0 || channels > kDsfMaxChannels) return kAfFail;
  if (channels == 1) {
    const unsigned char* src = chans[0];
    for (unsigned k = 0; k < samples / 8; ++k) out[k] = sBitReverseTable256[src[k]];
    *count = *emitted = samples & ~7u;
    carry->offset = (carry->offset + samples) % kGroupSamples;
    return int(carry->offset);
  }
  return packBlocks(carry, out, chans, channels, samples, final, count, emitted);
}

const tAudioFileAccess gDSF = {
    AF_SLOT(checkHeader),    AF_SLOT(searchDataTop),   AF_SLOT(searchChunk),
    AF_SLOT(searchFmtChunk), AF_SLOT(searchBextChunk), AF_SLOT(deleteChunk),
    AF_SLOT(createHeader),   AF_SLOT(updateDataSize),  AF_SLOT(divide),
    AF_SLOT(combine),        AF_SLOT(saveCueData),     AF_SLOT(saveCueData),
    AF_SLOT(loadCueData),    AF_SLOT(setStartSample),  AF_SLOT(getStartSample),
    AF_SLOT(getReserveSize), AF_SLOT(id3_loadTagData), AF_SLOT(id3_registerTagData),
};
