// WAV, BWF and RF64 files: header, sizes, marks, start time, split and join.
#include "formats/wav.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <unistd.h>

#include "formats/chunk.h"
#include "formats/ixml.h"
#include "formats/markList.h"
#include "formats/vfs.h"

namespace {

// The first size that no longer fits a 32-bit chunk field. Sizes from here up are written as
// 0xFFFFFFFF, and an RF64 file carries the real value in its "ds64" chunk.
constexpr unsigned long long k4G = 0x100000000ull;
// Size of the stack buffers used for block copies in moveDown and wavDivide.
constexpr int kWorkBlock = 8192;
constexpr int kMarkChunksMax = 32767;  // cue + LIST + plst with headers
// Payload bytes read from "cue ": the 4-byte count, then 24 bytes an entry, so (2388 - 4) / 24
// leaves room for 99 whole entries.
constexpr int kCueReadMax = 2388;
// Also the size of the one buffer wavLoadCueData uses for all three chunks, so it must stay the
// largest of the three limits.
constexpr int kListReadMax = 131060;
// 4 bytes of count plus 99 entries of 12 bytes.
constexpr int kPlstReadMax = 1192;
constexpr unsigned kBextReadMax = 8192;
constexpr unsigned kBextMinPayload = 346;  // up to the end of the time reference

std::atomic<int> sLastRiffStatus{kRiffStatusNone};
// Null means the system's local time is used.
std::atomic<tWavClock> sClock{nullptr};

using Buf = std::unique_ptr<unsigned char[]>;
// Gives zeroed memory, or null instead of an exception when memory runs out, so callers must test
// the result. The builders below rely on the zeroes for pad bytes and for header fields they do
// not set.
Buf alloc(size_t n) {
  Buf b(new (std::nothrow) unsigned char[n]);
  if (b) std::memset(b.get(), 0, n);
  return b;
}

// True only when all n bytes arrive, so a short read at the end of the file counts as a failure.
// The file position is moved and not restored.
bool readAt(FILE* f, unsigned long long pos, unsigned char* buf, int n) {
  return v_lseek(f, (long long)pos, 0) == 0 && v_read(f, buf, n) == n;
}
bool writeAt(FILE* f, unsigned long long pos, const unsigned char* buf, int n) {
  return v_lseek(f, (long long)pos, 0) == 0 && v_write(f, buf, n) == n;
}
bool fileSize(FILE* f, unsigned long long* size) { return v_getFileSize(f, size) == 0; }

}  // namespace

void wav_localTime(struct tm* out) {
  // Loaded once, so the test and the call use the same pointer even if wav_setClock runs in
  // between.
  tWavClock c = sClock.load();
  if (c) {
    c(out);
    return;
  }
  time_t t = time(nullptr);
  localtime_r(&t, out);
}

namespace {

// ---- reading -------------------------------------------------------------

int wavCheckHeader(FILE* file, tRiffStatus* kind) {
  tRiffStatus dummy;
  // Lets the rest of the function write through kind without testing for null again.
  if (!kind) kind = &dummy;
  *kind = kRiffStatusNone;
  if (!file) return -17;
  unsigned char h[12];
  if (!readAt(file, 0, h, 12)) {
    sLastRiffStatus = kRiffStatusNone;
    return 0;  // too short to tell: accepted with kind 0
  }
  if (std::memcmp(h, "RIFF", 4) == 0)
    *kind = kRiffStatusRIFF;
  else if (std::memcmp(h, "RF64", 4) == 0)
    *kind = kRiffStatusRF64;
  else
    return -17;
  // The kind is stored before the "WAVE" and "fmt " tests, so it can be set although the function
  // returns -17. Callers must look at the return value first.
  sLastRiffStatus = *kind;
  if (std::memcmp(h + 8, "WAVE", 4) != 0) return -17;
  unsigned long long off = 0;
  if (gChunk_searchSpecifiedChunk(file, "fmt ", &off, 0) != 0) return -17;
  return 0;
}

int wavSearchDataTop(FILE* file, unsigned long long* dataOffset, unsigned long long* dataSize,
                     unsigned long long* dataSize2) {
  unsigned long long off = 0, size = 0;
  int r = gChunk_searchDataTop(file, &off, &size, 0);
  if (r == 0) {
    // A data size past the end of the file is cut to the bytes present.
    unsigned long long fs = 0;
    // The size is measured from the first sample byte. With a file of 1000 bytes and samples from
    // 600, a stated size of 5000 becomes 400. Testing off > fs first keeps fs - off from wrapping.
    if (!fileSize(file, &fs) || off > fs)
      r = -1;
    else if (size > fs - off)
      size = fs - off;
  }
  // The offset and size are handed out even on failure; only dataSize2 is forced to 0 then.
  if (dataOffset) *dataOffset = off;
  if (dataSize) *dataSize = size;
  if (dataSize2) *dataSize2 = r == 0 ? size : 0;
  return r;
}

int wavSearchChunk(FILE* file, const char* id, unsigned long long* offset) {
  return gChunk_searchSpecifiedChunk(file, id, offset, 0);
}

struct Fmt {
  unsigned tag, channels, rate, bits;
};

int readFmt(FILE* file, Fmt* fmt) {
  unsigned long long off = 0;
  unsigned size = 0;
  if (gChunk_searchSpecifiedChunkSize(file, "fmt ", &off, &size, 0) != 0) return -1;
  unsigned char b[24];
  // The offset found is that of the chunk header, so the 24 bytes are 8 of header and the 16 every
  // "fmt " payload must have. That is why the fields below start at b + 8.
  if (size < 16 || !readAt(file, off, b, 24)) return -1;
  fmt->tag = gChunk_rd16le(b + 8);
  fmt->channels = gChunk_rd16le(b + 10);
  fmt->rate = gChunk_rd32le(b + 12);
  fmt->bits = gChunk_rd16le(b + 22);
  // Later code divides by these.
  if (fmt->channels == 0 || fmt->rate == 0 || fmt->bits == 0) return -1;
  return 0;
}

int wavSearchFmtChunk(FILE* file, unsigned* rate, unsigned* bits, unsigned* channels,
                      unsigned short* formatTag) {
  Fmt f{};
  // No output is touched unless the whole format could be read; null outputs are skipped.
  if (readFmt(file, &f) != 0) return -1;
  if (rate) *rate = f.rate;
  if (bits) *bits = f.bits;
  if (channels) *channels = f.channels;
  if (formatTag) *formatTag = (unsigned short)f.tag;
  return 0;
}

// The "bext" chunk's offset and size, when it is long enough to hold the
// time reference.
bool findBext(FILE* file, unsigned long long* off, unsigned* size) {
  // A chunk that is present but too short gives false as well, yet off and size are already filled
  // in by then.
  if (gChunk_searchSpecifiedChunkSize(file, "bext", off, size, 0) != 0) return false;
  return *size >= kBextMinPayload;
}

int wavSearchBextChunk(FILE* file, unsigned long long* start) {
  unsigned long long off = 0;
  unsigned size = 0;
  // Unlike wavGetStartSample, this also refuses chunks whose payload is 8192 bytes or more.
  if (!findBext(file, &off, &size) || size >= kBextReadMax) return -1;
  unsigned char t[8];
  // The 8 steps over the chunk's id and size; kWavBextTimeRefAt counts from the start of the
  // payload.
  if (!readAt(file, off + 8 + kWavBextTimeRefAt, t, 8)) return -1;
  if (start) *start = gChunk_rd64le(t);
  return 0;
}

int wavGetStartSample(FILE* file, unsigned long long* start) {
  unsigned long long off = 0;
  unsigned size = 0;
  if (!findBext(file, &off, &size)) return -1;
  unsigned char t[8];
  if (!readAt(file, off + 8 + kWavBextTimeRefAt, t, 8)) return -1;
  if (start) *start = gChunk_rd64le(t);
  return 0;
}

// ---- header --------------------------------------------------------------

void buildBext(unsigned char* p, const tBwfHdrParam* prm, bool appendForm) {
  // p: 866 bytes, chunk header included.
  std::memset(p, 0, kWavBextChunkBytes);
  // The cleared buffer matters: the fixed-width text fields filled below are shorter than their
  // space or left empty, and their remaining bytes must be zero.
  std::memcpy(p, "bext", 4);
  gChunk_wr32le(p + 4, kWavBextPayload);
  unsigned char* d = p + 8;
  std::memcpy(d + 256, "MODRIK Sculpt Editor", 20);
  struct tm tmv {};
  wav_localTime(&tmv);
  // Larger than the text needs, so an odd value from the clock callback is cut by snprintf and
  // cannot overrun.
  char date[48], tim[48];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", tmv.tm_year + 1900, tmv.tm_mon + 1,
                tmv.tm_mday);
  std::snprintf(tim, sizeof tim, "%02d:%02d:%02d", tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
  // Exactly 10 and 8 characters are copied, without the terminating zero. The two fields touch
  // (320 + 10 = 330) and the time reference follows the second one.
  std::memcpy(d + 320, date, 10);
  std::memcpy(d + 330, tim, 8);
  gChunk_wr64le(d + kWavBextTimeRefAt, prm->timeReference);
  char hist[256];
  // n is the length of this common start, and the channel part is written from there. For 48000
  // Hz, 24 bits and stereo the result is "A=PCM,F=48000,W=24,M=stereo" and a line end.
  int n = std::snprintf(hist, sizeof hist, "A=PCM,F=%u,W=%u,", prm->sampleRate,
                        unsigned(prm->bitsPerSample));
  // With appendForm, as used by wavSetStartSample, two channels are written as "M=2-channel"
  // whatever prm->stereo says.
  if (!appendForm && prm->channels == 2 && prm->stereo == 1)
    std::snprintf(hist + n, sizeof hist - size_t(n), "M=stereo\r\n");
  else if (prm->channels == 1)
    std::snprintf(hist + n, sizeof hist - size_t(n), "M=mono\r\n");
  else
    std::snprintf(hist + n, sizeof hist - size_t(n), "M=%u-channel\r\n", unsigned(prm->channels));
  // The text starts at payload byte 602 and takes its terminating zero along. hist holds 256
  // bytes, which is what is left of the 866-byte chunk after 8 + 602.
  std::memcpy(d + 602, hist, std::strlen(hist) + 1);
}

// Writes a complete header for a file without samples. The optional chunks vary in size, but a
// "JUNK" chunk fills the gap so that "data" starts at kWavDataChunkAt in every case. The sizes
// describe an empty file and have to be renewed once samples are written. The file is overwritten
// from offset 0 but not cut, so a caller reusing a file truncates it first.
int createHeaderImpl(FILE* file, const tBwfHdrParam* prm, bool withBext) {
  if (!file || !prm) return -1;
  Buf h = alloc(kWavHeaderBytes);
  if (!h) return -1;
  unsigned char* p = h.get();
  bool rf64 = prm->rf64 == 1;
  std::memcpy(p, rf64 ? "RF64" : "RIFF", 4);
  // The RIFF size leaves out the first 8 bytes. A file ending right after the 8-byte "data" header
  // is kWavDataChunkAt + 8 long, which gives this value.
  gChunk_wr32le(p + 4, kWavDataChunkAt);
  std::memcpy(p + 8, "WAVE", 4);
  unsigned pos = 12;
  if (rf64) {
    std::memcpy(p + pos, "ds64", 4);
    // Three 64-bit sizes and a 32-bit table length make 28 bytes; with the chunk header that is
    // the 36 added below.
    gChunk_wr32le(p + pos + 4, 28);
    pos += 36;  // riffSize, dataSize, sampleCount 0, table length 0
  }
  unsigned bits = prm->bitsPerSample, ch = prm->channels;
  // Bytes per frame: 2 channels of 24 bits give 6, and at 48000 Hz a byte rate of 288000.
  unsigned align = ch * bits / 8;
  std::memcpy(p + pos, "fmt ", 4);
  gChunk_wr32le(p + pos + 4, 16);
  // Format tag 1 is integer PCM, 3 is IEEE float; 32 bits is taken to mean float.
  gChunk_wr16le(p + pos + 8, bits < 32 ? 1 : 3);
  gChunk_wr16le(p + pos + 10, ch);
  gChunk_wr32le(p + pos + 12, prm->sampleRate);
  gChunk_wr32le(p + pos + 16, align * prm->sampleRate);
  gChunk_wr16le(p + pos + 20, align);
  gChunk_wr16le(p + pos + 22, bits);
  pos += 24;
  if (withBext) {
    buildBext(p + pos, prm, false);
    pos += kWavBextChunkBytes;
  }
  std::memcpy(p + pos, "JUNK", 4);
  // The 8 is this chunk's own header. In a RIFF file without "bext", pos is 12 + 24 = 36, so the
  // payload is kWavDataChunkAt - 44. saveMarkData can later place the marks in this space.
  gChunk_wr32le(p + pos + 4, kWavDataChunkAt - pos - 8);
  std::memcpy(p + kWavDataChunkAt, "data", 4);
  gChunk_wr32le(p + kWavDataChunkAt + 4, 0);
  if (!writeAt(file, 0, p, kWavHeaderBytes) || v_flush(file) != 0) return -1;
  return 0;
}

// Always includes "bext"; the last argument is not used.
int wavCreateHeader(FILE* file, tBwfHdrParam* prm, unsigned) {
  return createHeaderImpl(file, prm, true);
}

// ---- sizes ---------------------------------------------------------------

bool ds64Offset(FILE* file, unsigned long long* off) {
  unsigned size = 0;
  // At least 24 payload bytes are needed so that the RIFF size, data size and sample count, at 8,
  // 16 and 24 from the chunk header, can be written in place.
  return gChunk_searchSpecifiedChunkSize(file, "ds64", off, &size, 0) == 0 && size >= 24;
}

// Stores the RIFF size in the 32-bit field and, for RF64, in full in "ds64". 5,000,000,000 goes
// into the header as 0xFFFFFFFF and into "ds64" unchanged. The caller must have matched kind to
// the file.
int renewRiffSize(FILE* file, unsigned long long size, int kind) {
  unsigned char h[12];
  if (!readAt(file, 0, h, 12)) return -1;
  gChunk_wr32le(h + 4, size >= k4G ? 0xFFFFFFFFu : unsigned(size));
  if (!writeAt(file, 0, h, 12)) return -1;
  if (kind == kRiffStatusRF64) {
    unsigned long long ds = 0;
    if (!ds64Offset(file, &ds)) return -1;
    unsigned char v[8];
    gChunk_wr64le(v, size);
    if (!writeAt(file, ds + 8, v, 8)) return -1;
  }
  return v_flush(file) == 0 ? 0 : -1;
}

// Takes the file length less 8. All tests come before the first write, so a file without a usable
// "ds64", or a size too large for RIFF, is refused with its header unchanged.
int updateWavFileSizeImpl(FILE* file, unsigned long long riffSize) {
  tRiffStatus kind = kRiffStatusNone;
  if (wavCheckHeader(file, &kind) != 0) return -1;
  if (kind != kRiffStatusRIFF) {
    unsigned long long ds = 0;
    if (!ds64Offset(file, &ds)) return -1;
  }
  // A RIFF header cannot carry more than 32 bits; RF64 carries any size.
  if (kind == kRiffStatusRIFF && riffSize > 0xFFFFFFFFull) return -1;
  return renewRiffSize(file, riffSize, kind);
}

int renewDataChunkSize(FILE* file, unsigned long long size, int kind) {
  Fmt f{};
  if (readFmt(file, &f) != 0) return -1;
  unsigned long long off = 0;
  if (gChunk_searchSpecifiedChunk(file, "data", &off, 0) != 0) return -1;
  unsigned char s[4];
  gChunk_wr32le(s, size >= k4G ? 0xFFFFFFFFu : unsigned(size));
  // off points at the chunk header, so the size field is 4 bytes in.
  if (!writeAt(file, off + 4, s, 4)) return -1;
  if (kind == kRiffStatusRF64) {
    unsigned long long ds = 0;
    if (!ds64Offset(file, &ds)) return -1;
    unsigned char v[16];
    gChunk_wr64le(v, size);
    // Clears the sample count next to the data size, as the old count no longer fits.
    // wavUpdateDataSize writes only the data size and leaves the count alone.
    gChunk_wr64le(v + 8, 0);
    if (!writeAt(file, ds + 16, v, 16)) return -1;
  }
  return v_flush(file) == 0 ? 0 : -1;
}

// Sets the data size to dataBytes and then the RIFF size from the real file length, so the samples
// must already be in the file. The last argument is not used. A failed length query gives -17,
// other failures -1.
int wavUpdateDataSize(FILE* file, unsigned long long dataBytes, unsigned long long) {
  tRiffStatus kind = kRiffStatusNone;
  if (wavCheckHeader(file, &kind) != 0) kind = kRiffStatusNone;
  unsigned long long off = 0;
  if (gChunk_searchSpecifiedChunk(file, "data", &off, 0) != 0) {
    std::printf("searchSpecifiedChunk Error \n");
    return -1;
  }
  unsigned long long fs = 0;
  if (!fileSize(file, &fs)) {
    std::printf("v_getFileSize Error \n");
    return -17;
  }
  // A RIFF header cannot describe the file: refuse before writing anything.
  if (kind == kRiffStatusRIFF && fs - 8 > 0xFFFFFFFFull) return -1;
  if (v_lseek(file, (long long)off, 0) != 0) {
    std::printf("v_lseek Error \n");
    return -1;
  }
  // The header is read back and written whole, which keeps its id and changes only the four size
  // bytes.
  unsigned char h[8];
  long got = v_read(file, h, 8);
  if (got < 0) {
    std::printf("v_read Error \n");
    return -1;
  }
  if (got != 8) {
    std::printf("readSize Error \n");
    return -1;
  }
  gChunk_wr32le(h + 4, dataBytes >= k4G ? 0xFFFFFFFFu : unsigned(dataBytes));
  if (v_lseek(file, (long long)off, 0) != 0) {
    std::printf("v_lseek 2 Error \n");
    return -1;
  }
  if (v_write(file, h, 8) != 8) {
    std::printf("v_write Error \n");
    return -1;
  }
  if (kind == kRiffStatusRF64) {
    unsigned long long ds = 0;
    if (!ds64Offset(file, &ds)) return -1;
    unsigned char v[8];
    gChunk_wr64le(v, dataBytes);
    if (!writeAt(file, ds + 16, v, 8)) return -1;
  }
  if (v_flush(file) != 0) {
    std::printf("v_write Error \n");
    return -1;
  }
  if (!fileSize(file, &fs)) {
    std::printf("v_getFileSize Error \n");
    return -17;
  }
  // The RIFF size comes last and is taken from the length just read, not from dataBytes, so chunks
  // behind the samples are counted too.
  return updateWavFileSizeImpl(file, fs - 8);
}

// Copies `len` bytes inside one file from `from` to `to` (to < from) in
// 8 KiB blocks.
int moveDown(FILE* file, unsigned long long from, unsigned long long to, unsigned long long len) {
  unsigned char work[kWorkBlock];
  while (len > 0) {
    int n = int(len < kWorkBlock ? len : kWorkBlock);
    // Going upwards is right only because to < from: a write then touches only bytes that were
    // already read. With to > from it would overwrite bytes still to be copied.
    if (!readAt(file, from, work, n) || !writeAt(file, to, work, n)) return -1;
    from += unsigned(n);
    to += unsigned(n);
    len -= unsigned(n);
  }
  return 0;
}

// Makes sure the file can grow to `len` bytes, so a later copy cannot run
// out of space half way.
int reserve(FILE* file, unsigned long long len) {
  unsigned long long fs = 0;
  if (!fileSize(file, &fs)) return -1;
  if (len <= fs) return 0;
  // posix_fallocate returns the error number itself and does not set errno. It also raises the
  // file length, so callers cut the file to its real end after copying.
  int r = posix_fallocate(fileno(file), off_t(fs), off_t(len - fs));
  if (r == EOPNOTSUPP || r == EINVAL) return 0;  // file system without preallocation
  return r == 0 ? 0 : -1;
}

// Sets both sizes and changes the header between RIFF and RF64 when riffSize calls for it. If the
// kind already fits, the two fields are patched in place. Otherwise a new file is built in temp
// and copied back. moveFrom is the offset of chunks behind the samples that must survive the
// rebuild, 0 for none.
int writeHeaderSizeImpl(FILE* file, FILE* temp, unsigned long long riffSize,
                        unsigned long long dataSize, unsigned long long moveFrom) {
  tRiffStatus kind = kRiffStatusNone;
  if (wavCheckHeader(file, &kind) != 0 || kind == kRiffStatusNone) return -1;
  // Works in both directions: an RF64 file that has shrunk below 4 GiB goes back to RIFF.
  int wanted = riffSize < k4G ? kRiffStatusRIFF : kRiffStatusRF64;
  if (kind == wanted) {
    if (renewDataChunkSize(file, dataSize, kind) != 0) return -1;
    return renewRiffSize(file, riffSize, kind);
  }
  // Rebuild with the other header kind through the temporary file.
  if (!temp) return -1;
  Fmt f{};
  if (readFmt(file, &f) != 0) return -1;
  unsigned long long dataOff = 0, oldSize = 0;
  if (gChunk_searchDataTop(file, &dataOff, &oldSize, 0) != 0) return -1;
  unsigned long long fs = 0;
  if (!fileSize(file, &fs) || dataOff + dataSize > fs) return -1;
  // The trailing chunks must start at or after the end of the samples and inside the file;
  // otherwise sample bytes would be copied twice.
  if (moveFrom && (moveFrom < dataOff + dataSize || moveFrom > fs)) return -1;
  // Only the format is taken over from the old header. The new "bext" has time reference 0, so a
  // caller that needs another start time sets it afterwards, as wavCombine does.
  tBwfHdrParam prm{};
  prm.channels = (unsigned short)f.channels;
  prm.bitsPerSample = (unsigned short)f.bits;
  prm.sampleRate = f.rate;
  prm.stereo = f.channels != 1;
  prm.timeReference = 0;
  prm.rf64 = riffSize > 0xFFFFFFFFull;
  // temp is emptied first because createHeaderImpl does not cut what lies behind its header. Until
  // the copy back, the original is only read, so a failure up to there leaves it unchanged.
  if (v_ftruncate(temp, 0) != 0 || createHeaderImpl(temp, &prm, true) != 0) return -1;
  if (dataSize > 0 && vfs_editFile(file, temp, dataOff, 0, false, (long long)dataSize, 2) != 0) {
    v_ftruncate(temp, 0);
    return -1;
  }
  if (moveFrom && moveFrom < fs) {
    // Chunks start at even offsets, so after an odd number of sample bytes one zero byte goes in
    // before the trailing chunks. The data size does not count it.
    if (dataSize & 1) {
      unsigned char z = 0;
      if (v_lseek(temp, 0, 2) != 0 || v_write(temp, &z, 1) != 1) return -1;
    }
    if (vfs_editFile(file, temp, moveFrom, 0, false, (long long)(fs - moveFrom), 2) != 0) {
      v_ftruncate(temp, 0);
      return -1;
    }
  }
  unsigned long long tl = 0;
  // riffSize only chose the kind. The size written is the real length of temp less 8, since the
  // new header may differ in length from the old one.
  int newKind = prm.rf64 ? kRiffStatusRF64 : kRiffStatusRIFF;
  if (!fileSize(temp, &tl) || renewDataChunkSize(temp, dataSize, newKind) != 0 ||
      renewRiffSize(temp, tl - 8, newKind) != 0) {
    v_ftruncate(temp, 0);
    return -1;
  }
  // Copy over the original first; only then cut it to the copied length.
  if (reserve(file, tl) != 0) return -1;
  if (v_copy(file, temp) != 0 || v_flush(file) != 0) return -1;
  if (v_ftruncate(file, (long long)tl) != 0) return -1;
  return 0;
}

// ---- chunk removal -------------------------------------------------------

int wavDeleteChunk(FILE* file, const char* id) {
  unsigned long long off = 0;
  unsigned size = 0;
  if (gChunk_searchSpecifiedChunkSize(file, id, &off, &size, 0) != 0) return -1;
  unsigned long long fs = 0;
  if (!fileSize(file, &fs)) return -1;
  // An odd payload is followed by a pad byte that its size leaves out. A chunk at 1000 with size 5
  // ends at 1000 + 8 + 5 + 1 = 1014, so what follows moves down by 14.
  unsigned long long end = off + 8 + size + (size & 1);
  if (end > fs) end = fs;  // an unpadded last chunk
  // The tail is moved before the cut; the other way round, its last bytes would be lost.
  if (moveDown(file, end, off, fs - end) != 0) return -1;
  if (v_ftruncate(file, (long long)(fs - (end - off))) != 0) return -1;
  return 0;
}

// ---- marks ---------------------------------------------------------------

struct MarkChunks {
  // One block holds the three chunks back to back. list() and plst() are worked out from the
  // lengths before them, so all lengths must be set before these are used.
  Buf buf;
  int cueLen = 0, listLen = 0, plstLen = 0;  // chunk lengths, headers included
  unsigned char* cue() { return buf.get(); }
  unsigned char* list() { return buf.get() + cueLen; }
  unsigned char* plst() { return buf.get() + cueLen + listLen; }
  int total() const { return cueLen + listLen + plstLen; }
};

// Builds "cue ", "LIST"/"adtl"/"labl" and "plst" from a mark list; -17
// when they need more than 32,767 bytes.
int buildMarkChunks(int list, unsigned long long totalFrames, MarkChunks* mc) {
  // The first pass only adds up lengths, the second fills the buffer. Three marks give a "cue " of
  // 8 + 4 + 72 = 84 bytes and a "plst" of 8 + 4 + 36 = 48.
  int n = 0;
  if (gMarkList.getMarkCnt(list, &n) != 0) return -17;
  mc->cueLen = 8 + 4 + 24 * n;
  mc->plstLen = 8 + 4 + 12 * n;
  int listPayload = 4;
  char name[kQueueNameMax + 1];
  for (int i = 0; i < n; ++i) {
    gMarkList.getMarkName(list, i, name);
    int t = int(std::strlen(name)) + 1;
    // Each label takes a chunk header, the cue id, the name with its zero, and a pad byte if that
    // is odd. A six-letter name has t = 7 and takes 12 + 7 + 1 = 20 bytes.
    listPayload += 12 + t + (t & 1);
  }
  mc->listLen = 8 + listPayload;
  if (mc->total() > kMarkChunksMax) return -17;
  mc->buf = alloc(size_t(mc->total()));
  if (!mc->buf) return -17;
  unsigned char* c = mc->cue();
  std::memcpy(c, "cue ", 4);
  gChunk_wr32le(c + 4, unsigned(4 + 24 * n));
  gChunk_wr32le(c + 8, unsigned(n));
  unsigned char* l = mc->list();
  std::memcpy(l, "LIST", 4);
  gChunk_wr32le(l + 4, unsigned(listPayload));
  std::memcpy(l + 8, "adtl", 4);
  unsigned char* lp = l + 12;
  unsigned char* p = mc->plst();
  std::memcpy(p, "plst", 4);
  gChunk_wr32le(p + 4, unsigned(4 + 12 * n));
  gChunk_wr32le(p + 8, unsigned(n));
  for (int i = 0; i < n; ++i) {
    int num = 0;
    // The last mark has no successor, so its segment runs to totalFrames. Marks at 1000 and 5000
    // with 9000 frames give two segments of 4000.
    unsigned long long pos = 0, nextPos = totalFrames;
    gMarkList.getMarkNum(list, i, &num);
    gMarkList.getMarkFs(list, i, &pos);
    if (i + 1 < n) gMarkList.getMarkFs(list, i + 1, &nextPos);
    gMarkList.getMarkName(list, i, name);
    unsigned char* cp = c + 12 + 24 * i;
    gChunk_wr32le(cp, unsigned(num));
    gChunk_wr32le(cp + 4, 0);
    std::memcpy(cp + 8, "data", 4);
    gChunk_wr32le(cp + 12, 0);
    gChunk_wr32le(cp + 16, 0);
    gChunk_wr32le(cp + 20, unsigned(pos));
    int t = int(std::strlen(name)) + 1;
    std::memcpy(lp, "labl", 4);
    // The chunk's own size leaves out the pad byte, while lp below steps over it. The pad is zero
    // because alloc cleared the buffer.
    gChunk_wr32le(lp + 4, unsigned(4 + t));
    gChunk_wr32le(lp + 8, unsigned(num));
    std::memcpy(lp + 12, name, size_t(t));
    lp += 12 + t + (t & 1);
    unsigned char* sp = p + 12 + 12 * i;
    // The difference is taken in floating point so that it can go negative. A next position before
    // this one then gives length 0, where an unsigned subtraction would wrap to a huge value.
    long double len = (long double)nextPos - (long double)pos;
    unsigned segLen = len < 0 ? 0u : len > 4294967295.0L ? 0xFFFFFFFFu : unsigned(nextPos - pos);
    gChunk_wr32le(sp, unsigned(num));
    gChunk_wr32le(sp + 4, segLen);
    gChunk_wr32le(sp + 8, 1);
  }
  return 0;
}

// Appends a chunk at the end of the file, keeping it at an even offset and
// the file at an even length.
int appendChunk(FILE* file, const unsigned char* chunk, int len) {
  unsigned long long fs = 0;
  if (!fileSize(file, &fs)) return -1;
  unsigned char z = 0;
  if (v_lseek(file, 0, 2) != 0) return -1;
  // With a file of 1001 bytes, one zero byte is added first and the chunk starts at 1002.
  if ((fs & 1) && v_write(file, &z, 1) != 1) return -1;
  if (v_write(file, chunk, len) != len) return -1;
  if ((len & 1) && v_write(file, &z, 1) != 1) return -1;
  return 0;
}

// Walks every chunk header from offset 12 (bounded by the file's end); the
// visitor gets the header's offset, id, size and, for a "LIST", its type.
template <typename F>
int forEachChunk(FILE* file, F visit) {
  // The visitor returns false to stop, which still counts as success; -1 means the file could not
  // be read. The visitor may change a chunk's id in place, since the step to the next chunk uses
  // the size read before the call.
  unsigned long long fs = 0;
  if (!fileSize(file, &fs)) return -1;
  unsigned long long pos = 12;
  while (pos + 8 <= fs) {
    unsigned char h[12] = {};
    // An empty chunk at the very end has only 8 bytes left to read. The other four in h stay zero,
    // so they match no list type.
    int n = pos + 12 <= fs ? 12 : 8;
    if (!readAt(file, pos, h, n)) return -1;
    unsigned size = gChunk_rd32le(h + 4);
    if (!visit(pos, h, size)) return 0;
    unsigned long long next = pos + 8 + size + (size & 1);
    // 0xFFFFFFFF stands for a size kept elsewhere, as in RF64, so the next chunk cannot be located
    // and the walk ends here.
    if (size == 0xFFFFFFFFu || next <= pos) return 0;
    pos = next;
  }
  return 0;
}

// A "LIST" counts only when its type is "adtl"; lists of other types are left alone.
bool isMarkChunk(const unsigned char* h) {
  return std::memcmp(h, "cue ", 4) == 0 || std::memcmp(h, "plst", 4) == 0 ||
         (std::memcmp(h, "LIST", 4) == 0 && std::memcmp(h + 8, "adtl", 4) == 0);
}

// A run of mark chunks directly followed by a "JUNK" chunk: its start and
// the length of run and JUNK together.
bool checkMarkChunk(FILE* file, unsigned long long* start, unsigned long long* len) {
  bool found = false;
  // -1 means that no run is open. Any chunk that is neither a mark chunk nor "JUNK" closes the
  // run, and the search goes on behind it.
  long long runStart = -1;
  forEachChunk(file, [&](unsigned long long pos, const unsigned char* h, unsigned size) {
    if (isMarkChunk(h)) {
      if (runStart < 0) runStart = (long long)pos;
      return true;
    }
    // Example: a run starting at 2000, followed by "JUNK" at 2204 with size 1000, gives start 2000
    // and length 2204 + 8 + 1000 - 2000 = 1212.
    if (runStart >= 0 && std::memcmp(h, "JUNK", 4) == 0) {
      *start = (unsigned long long)runStart;
      *len = pos + 8 + size - *start;
      found = true;
      return false;
    }
    runStart = -1;
    return true;
  });
  return found;
}

int renameChunk(FILE* file, unsigned long long pos, const char* id) {
  // Only the four id bytes change. The size stays, so the chain of chunks remains readable.
  return writeAt(file, pos, reinterpret_cast<const unsigned char*>(id), 4) ? 0 : -1;
}

// Writes the mark chunks over an earlier run of them, or retires the old
// chunks (renamed) and appends the new ones at the end of the file.
int saveMarksReplacing(FILE* file, MarkChunks& mc) {
  const unsigned char* chunks[3] = {mc.cue(), mc.list(), mc.plst()};
  const int lens[3] = {mc.cueLen, mc.listLen, mc.plstLen};
  unsigned long long fs = 0;
  if (!fileSize(file, &fs)) return -17;
  unsigned long long start = 0, len = 0;
  // The extra 8 bytes are for the header of the "JUNK" chunk that must close the area again.
  if (checkMarkChunk(file, &start, &len) && start + len <= fs &&
      (unsigned long long)mc.total() + 8 <= len) {
    unsigned long long pos = start;
    for (int i = 0; i < 3; ++i) {
      if (!writeAt(file, pos, chunks[i], lens[i])) return -17;
      pos += unsigned(lens[i]);
    }
    unsigned char jh[8];
    std::memcpy(jh, "JUNK", 4);
    // The new "JUNK" ends where the old one did, so the chunks behind it stay reachable. For an
    // area of 1212 bytes from 2000 and 300 bytes of marks, it starts at 2300 with size 2000 + 1212
    // - 2300 - 8 = 904.
    gChunk_wr32le(jh + 4, unsigned(start + len - pos - 8));
    if (!writeAt(file, pos, jh, 8)) return -17;
    return v_flush(file) == 0 ? 0 : -17;
  }
  // The result must stay below 4 GiB. 32768 of the added bytes are the "JUNK" chunk appended
  // below.
  if (fs + (unsigned long long)mc.total() + 32792 >= k4G) return -17;
  int renamedJunk = 0;
  int rc = 0;
  forEachChunk(file, [&](unsigned long long pos, const unsigned char* h, unsigned) {
    const char* to = nullptr;
    if (std::memcmp(h, "JUNK", 4) == 0 && renamedJunk < 1000) {
      to = "DMYD";
      ++renamedJunk;
    } else if (std::memcmp(h, "cue ", 4) == 0) {
      to = "DMYA";
    } else if (std::memcmp(h, "LIST", 4) == 0 && std::memcmp(h + 8, "adtl", 4) == 0) {
      to = "DMYB";
    } else if (std::memcmp(h, "plst", 4) == 0) {
      to = "DMYC";
    }
    if (to && renameChunk(file, pos, to) != 0) rc = -17;
    // The walk stops at the first rename that fails.
    return rc == 0;
  });
  if (rc != 0) return rc;
  // Goes directly behind the new "cue ", so the next save finds a run that checkMarkChunk accepts.
  // Even an empty "cue " of 12 bytes gives an area of 12 + 32768 = 32780, enough for the largest
  // set buildMarkChunks allows (32767) plus 8.
  Buf junk = alloc(8 + 32760);
  if (!junk) return -17;
  std::memcpy(junk.get(), "JUNK", 4);
  gChunk_wr32le(junk.get() + 4, 32760);
  if (appendChunk(file, chunks[0], lens[0]) != 0 || appendChunk(file, junk.get(), 8 + 32760) != 0 ||
      appendChunk(file, chunks[1], lens[1]) != 0 || appendChunk(file, chunks[2], lens[2]) != 0)
    return -17;
  return v_flush(file) == 0 ? 0 : -17;
}

int saveMarkData(FILE* file, int placement, int list, int mode, unsigned long long totalFrames) {
  // Must come before the chunks are built, because the mark numbers become the cue ids that tie
  // the three chunks together.
  if (gMarkList.renumber(list) != 0) return -17;
  MarkChunks mc;
  if (buildMarkChunks(list, totalFrames, &mc) != 0) return -17;
  const unsigned char* chunks[3] = {mc.cue(), mc.list(), mc.plst()};
  const int lens[3] = {mc.cueLen, mc.listLen, mc.plstLen};
  // A negative placement in mode 0 rewrites the marks in place or at the end. Everything else uses
  // the space of a "JUNK" chunk, or appends when there is none.
  if (placement < 0 && mode == 0) return saveMarksReplacing(file, mc);
  unsigned long long junk = 0;
  unsigned junkSize = 0;
  if (gChunk_searchSpecifiedChunkSize(file, "JUNK", &junk, &junkSize, 0) != 0) {
    for (int i = 0; i < 3; ++i)
      if (appendChunk(file, chunks[i], lens[i]) != 0) return -17;
    return v_flush(file) == 0 ? 0 : -17;
  }
  unsigned long long fs = 0;
  if (!fileSize(file, &fs) || junk + 8 + junkSize > fs) return -17;
  // All three must fit before any is written.
  if ((unsigned long long)mc.total() > junkSize) return -17;
  unsigned long long pos = junk;
  unsigned long long left = junkSize;
  // After each chunk a "JUNK" header covers the rest of the space, and the next chunk overwrites
  // it, so the chain is whole after each round. With 4000 bytes and an 84-byte "cue ", the first
  // header says 3916.
  for (int i = 0; i < 3; ++i) {
    unsigned char jh[8];
    std::memcpy(jh, "JUNK", 4);
    left -= unsigned(lens[i]);
    gChunk_wr32le(jh + 4, unsigned(left));
    if (!writeAt(file, pos, chunks[i], lens[i])) return -17;
    pos += unsigned(lens[i]);
    if (!writeAt(file, pos, jh, 8)) return -17;
  }
  return v_flush(file) == 0 ? 0 : -17;
}

int saveCue(FILE* file, int placement, int list, unsigned long long totalFrames, int mode) {
  unsigned flag = 0;
  if (gMarkList.getModifyFlag(list, &flag) != 0) return -17;
  // An unchanged list is not written, and that counts as success.
  if (!flag) return 0;
  int r = saveMarkData(file, placement, list, mode, totalFrames);
  unsigned long long fs = 0;
  // Done even when saving failed, since some chunks may already have been appended. The result of
  // the save is what is returned.
  if (fileSize(file, &fs)) updateWavFileSizeImpl(file, fs - 8);
  return r;
}

int wavSaveCueData(FILE* file, int placement, int list, unsigned long long totalFrames) {
  return saveCue(file, placement, list, totalFrames, 0);
}
// Differs in mode only: with a negative placement it does not replace an earlier run but goes by
// way of "JUNK" or appending.
int wavSaveCueDataNew(FILE* file, int placement, int list, unsigned long long totalFrames) {
  return saveCue(file, placement, list, totalFrames, 1);
}

// Reads up to `max` payload bytes of a chunk (bounded by the file).
int readPayload(FILE* file, unsigned long long off, unsigned size, int max, unsigned char* buf,
                unsigned long long skip = 0) {
  // Returns the number of bytes read, 0 when nothing is left after skip, or -1. Callers go by this
  // count and not by the chunk's size field, which may reach past the file.
  unsigned long long fs = 0;
  if (!fileSize(file, &fs)) return -1;
  unsigned long long start = off + 8 + skip;
  // Testing size < skip here keeps the subtraction below from wrapping.
  if (start > fs || size < skip) return -1;
  unsigned long long want = size - skip;
  if (want > (unsigned long long)max) want = (unsigned long long)max;
  if (want > fs - start) want = fs - start;
  if (want == 0) return 0;
  if (v_lseek(file, (long long)start, 0) != 0) return -1;
  long got = v_read(file, buf, int(want));
  return got < 0 ? -1 : int(got);
}

// Fills the list in three steps: "cue " creates the marks, "LIST" names them and "plst" sets their
// exec flag. The last two find a mark by its cue id, so the order matters. A missing chunk is no
// error.
int wavLoadCueData(FILE* file, unsigned long long totalFrames, int list) {
  if (gMarkList.create(list) != 0) return -17;
  Buf buf = alloc(kListReadMax);
  if (!buf) return -1;
  unsigned char* b = buf.get();
  unsigned long long off = 0;
  unsigned size = 0;
  if (gChunk_searchSpecifiedChunkSize(file, "cue ", &off, &size, 0) == 0) {
    int got = readPayload(file, off, size, kCueReadMax, b);
    if (got >= 4) {
      unsigned n = gChunk_rd32le(b);
      unsigned present = unsigned(got - 4) / 24;
      // The stated count is cut to the entries really read: a payload of 52 bytes holds (52 - 4) /
      // 24 = 2, even if the count says 10.
      if (n > present) n = present;
      if (n > kMarkListMaxMarks) n = kMarkListMaxMarks;
      for (unsigned i = 0; i < n; ++i) {
        const unsigned char* cp = b + 4 + 24 * i;
        unsigned long long pos = gChunk_rd32le(cp + 20);
        // A mark exactly at the end is moved onto the last frame. The test for pos > 0 keeps an
        // empty file's mark at 0 from wrapping.
        if (pos == totalFrames && pos > 0) pos -= 1;
        char empty[kQueueNameMax + 1] = "";
        if (gMarkList.addMark(list, 0, int(gChunk_rd32le(cp)), empty, pos, 0, 5) != 0) continue;
        // The new mark is looked up again by position to clear its flag; below, only marks listed
        // in "plst" get the flag set.
        int idx = gMarkList.searchMark(list, pos, 1);
        if (idx >= 0) gMarkList.setExecFlag(list, idx, 0);
      }
    }
  }
  if (gChunk_searchSpecifiedChunkSize(file, "LIST", &off, &size, 0) == 0) {
    // The skip of 4 passes over the list type, so b starts at the first sub-chunk.
    int got = readPayload(file, off, size, kListReadMax, b, 4);
    int p = 0;
    while (got > 0 && p + 8 <= got) {
      unsigned sub = gChunk_rd32le(b + p + 4);
      unsigned long long padded = (unsigned long long)sub + (sub & 1);
      // The test uses the size without padding, so a last label whose pad byte is missing is still
      // accepted.
      if ((unsigned long long)p + 8 + sub > (unsigned long long)got) break;
      // A "labl" needs its cue id and at least one text byte.
      if (std::memcmp(b + p, "labl", 4) == 0 && sub >= 5) {
        unsigned id = gChunk_rd32le(b + p + 8);
        int idx = gMarkList.searchMarkNum(list, id, 1);
        if (idx >= 0) {
          char name[11];
          // Names are cut to 10 bytes, which with the zero added below fills the 11-byte buffer. A
          // stored terminating zero is copied along and does no harm.
          unsigned t = sub - 4 < 10 ? sub - 4 : 10;
          std::memcpy(name, b + p + 12, t);
          name[t] = 0;
          gMarkList.setMarkName(list, idx, name);
        }
      }
      p += int(8 + padded);
    }
  }
  if (gChunk_searchSpecifiedChunkSize(file, "plst", &off, &size, 0) == 0) {
    int got = readPayload(file, off, size, kPlstReadMax, b);
    if (got >= 4) {
      unsigned n = gChunk_rd32le(b);
      unsigned present = unsigned(got - 4) / 12;
      if (n > present) n = present;
      if (n > kMarkListMaxMarks) n = kMarkListMaxMarks;
      for (unsigned i = 0; i < n; ++i) {
        int idx = gMarkList.searchMarkNum(list, gChunk_rd32le(b + 4 + 12 * i), 1);
        if (idx >= 0) gMarkList.setExecFlag(list, idx, 1);
      }
    }
  }
  // Only now may the numbers change, since the lookups above need the ids from the file. Clearing
  // the modify flag afterwards keeps saveCue from rewriting a list that was just loaded.
  gMarkList.renumber(list);
  gMarkList.clrModifyFlag(list);
  return 0;
}

// ---- start time ----------------------------------------------------------

int wavSetStartSample(FILE* file, unsigned long long start) {
  Fmt f{};
  if (readFmt(file, &f) != 0) return -1;
  // Samples in one day: 4,147,200,000 at 48000 Hz. One day is taken off once, so a start of
  // 4,147,248,000 becomes 48,000.
  unsigned long long day = (unsigned long long)f.rate * 86400ull;
  if (start >= day) start -= day;
  unsigned long long off = 0;
  unsigned size = 0;
  if (gChunk_searchSpecifiedChunkSize(file, "bext", &off, &size, 0) == 0) {
    // Too short to hold the time reference: not rewritten.
    if (size < kBextMinPayload) return -1;
    unsigned char v[8];
    gChunk_wr64le(v, start);
    if (!writeAt(file, off + 8 + kWavBextTimeRefAt, v, 8) || v_flush(file) != 0) return -1;
    return 0;
  }
  // Without a "bext" chunk, a new one is added at the end of the file and the RIFF size is raised
  // to match.
  tBwfHdrParam prm{};
  prm.channels = (unsigned short)f.channels;
  prm.bitsPerSample = (unsigned short)f.bits;
  prm.sampleRate = f.rate;
  prm.timeReference = start;
  unsigned char bext[kWavBextChunkBytes];
  buildBext(bext, &prm, true);
  if (appendChunk(file, bext, kWavBextChunkBytes) != 0 || v_flush(file) != 0) return -1;
  unsigned long long fs = 0;
  if (!fileSize(file, &fs) || updateWavFileSizeImpl(file, fs - 8) != 0) return -1;
  // Not a failure: the start time is stored, and this value tells the caller that a chunk was
  // appended. A rewrite in place returns 0.
  return -41;
}

// ---- split and join ------------------------------------------------------

int wavDivide(FILE* src, FILE* second, FILE* temp, unsigned long long split) {
  unsigned long long dataOff = 0, dataSize = 0;
  if (wavSearchDataTop(src, &dataOff, &dataSize, nullptr) != 0) return -1;
  // split is a byte count from the first sample. Equal to dataSize is allowed and leaves the
  // second file without samples.
  if (split > dataSize) return -1;
  unsigned long long rest = dataSize - split;
  // The header (everything before the first sample) goes to the second file.
  if (v_ftruncate(second, 0) != 0) return -1;
  unsigned char work[kWorkBlock];
  for (unsigned long long p = 0; p < dataOff;) {
    int n = int(dataOff - p < kWorkBlock ? dataOff - p : kWorkBlock);
    if (!readAt(src, p, work, n) || !writeAt(second, p, work, n)) return -1;
    p += unsigned(n);
  }
  if (rest > 0 && vfs_editFile(src, second, dataOff + split, 0, false, (long long)rest, 1) != 0)
    return -1;
  // The second file's copied header still has the sizes of the whole, so both files get new ones.
  // The RIFF size is the length up to the last sample less 8: samples from 4096 and a split of
  // 10000 give 14088.
  if (wav_writeHeaderSize(src, temp, dataOff + split - 8, split) != 0) return -1;
  if (wav_writeHeaderSize(second, temp, dataOff + rest - 8, rest) != 0) return -1;
  return 0;
}

int wavCombine(FILE* head, FILE* tail, FILE* temp, tBwfHdrParam* param, unsigned handler) {
  unsigned long long hOff = 0, hSize = 0, tOff = 0, tSize = 0, hLen = 0;
  if (wavSearchDataTop(head, &hOff, &hSize, nullptr) != 0) return -1;
  if (wavSearchDataTop(tail, &tOff, &tSize, nullptr) != 0) return -1;
  // The head's header describes the joined samples: the tail must have its format.
  Fmt hf{}, tf{};
  if (readFmt(head, &hf) != 0 || readFmt(tail, &tf) != 0 || hf.tag != tf.tag ||
      hf.channels != tf.channels || hf.rate != tf.rate || hf.bits != tf.bits)
    return -1;
  if (v_flush(head) != 0 || v_flush(tail) != 0 || !fileSize(head, &hLen)) return -1;
  if (!temp) return -1;
  // Chunks behind the head's samples are kept aside and put back behind the
  // joined samples.
  unsigned long long behind = hOff + hSize + (hSize & 1);
  // The pad byte may be missing when the samples end the file.
  if (behind > hLen) behind = hLen;
  unsigned long long keep = hLen - behind;
  if (v_ftruncate(temp, 0) != 0) return -1;
  // The chunks must be saved before the tail's samples are written, because those go over the
  // place where the chunks are.
  if (keep > 0 && vfs_editFile(head, temp, behind, 0, true, (long long)keep, 0) != 0) return -1;
  unsigned long long joined = hSize + tSize;
  // Asks for the largest final length, with one byte for a possible pad, before the head's samples
  // or header are touched. Running out of space is thus noticed while the head can still be read
  // as before.
  if (reserve(head, hOff + joined + 1 + keep) != 0) return -1;
  if (tSize > 0 && vfs_editFile(tail, head, tOff, hOff + hSize, true, (long long)tSize, 1) != 0)
    return -1;
  unsigned long long end = hOff + joined;
  if (keep > 0) {
    // With samples from 4096, 1001 bytes in the head and 500 in the tail, joined is 1501. The
    // samples end at 5597, and the kept chunks start at 5598 after one zero byte.
    if (joined & 1) {
      unsigned char z = 0;
      if (!writeAt(head, end, &z, 1)) return -1;
      end += 1;
    }
    if (vfs_editFile(temp, head, 0, end, true, (long long)keep, 0) != 0) return -1;
    end += keep;
  }
  // Needed because reserve may have made the file longer than what was written.
  if (v_ftruncate(head, (long long)end) != 0) return -1;
  if (v_ftruncate(temp, 0) != 0) return -1;
  // Where the kept chunks now start, so that a change of header kind carries them along; 0 when
  // there are none.
  unsigned long long moveFrom = keep > 0 ? end - keep : 0;
  if (wav_writeHeaderSize(head, temp, end - 8, joined, moveFrom) != 0) return -1;
  giXMLHandler.setModifyFlag(int(handler));
  // Read again, since a change of header kind may have changed the length.
  unsigned long long fs = 0;
  if (!fileSize(head, &fs)) return -1;
  int r = updateWavFileSizeImpl(head, fs - 8);
  if (r != 0) return r;
  // Comes last because a rebuilt header has its time reference reset to 0. The result is ignored;
  // -41 would only mean that a chunk was added.
  wavSetStartSample(head, param ? param->timeReference : 0);
  return 0;
}

int wavGetReserveSize() { return vfs_getCurrentClusterSize() + 4380; }
// Tags are not handled for this format: loading and registering both answer -17.
int wavLoadTag(FILE*, tID3tagInfoAFile*) { return -17; }
int wavRegisterTag(tID3tagInfoAFile*) { return -17; }

}  // namespace

// The functions above are local to this source, so the rest of the program reaches them through
// this table or the wrappers below.
const tAudioFileAccess gWAV = {
    AF_SLOT(wavCheckHeader),    AF_SLOT(wavSearchDataTop),   AF_SLOT(wavSearchChunk),
    AF_SLOT(wavSearchFmtChunk), AF_SLOT(wavSearchBextChunk), AF_SLOT(wavDeleteChunk),
    AF_SLOT(wavCreateHeader),   AF_SLOT(wavUpdateDataSize),  AF_SLOT(wavDivide),
    AF_SLOT(wavCombine),        AF_SLOT(wavSaveCueData),     AF_SLOT(wavSaveCueDataNew),
    AF_SLOT(wavLoadCueData),    AF_SLOT(wavSetStartSample),  AF_SLOT(wavGetStartSample),
    AF_SLOT(wavGetReserveSize), AF_SLOT(wavLoadTag),         AF_SLOT(wavRegisterTag),
};

int wav_createHeader(FILE* file, const tBwfHdrParam* param, bool withBext) {
  return createHeaderImpl(file, param, withBext);
}
int wav_updateWavFileSize(FILE* file, unsigned long long riffSize) {
  return updateWavFileSizeImpl(file, riffSize);
}
int wav_writeHeaderSize(FILE* file, FILE* temp, unsigned long long riffSize,
                        unsigned long long dataSize, unsigned long long moveFrom) {
  return writeHeaderSizeImpl(file, temp, riffSize, dataSize, moveFrom);
}
// Passing null goes back to the system's local time.
void wav_setClock(tWavClock clock) { sClock = clock; }

int gClass_WavFile::checkHeader(FILE* file, tRiffStatus* kind) {
  return wavCheckHeader(file, kind);
}
int gClass_WavFile::searchDataTop(FILE* file, unsigned long long* dataOffset,
                                  unsigned long long* dataSize, unsigned long long* dataSize2) {
  return wavSearchDataTop(file, dataOffset, dataSize, dataSize2);
}
int gClass_WavFile::searchFmtChunk(FILE* file, unsigned* rate, unsigned* bits, unsigned* channels,
                                   unsigned short* formatTag) {
  return wavSearchFmtChunk(file, rate, bits, channels, formatTag);
}
int gClass_WavFile::searchBextChunk(FILE* file, unsigned long long* start) {
  return wavSearchBextChunk(file, start);
}
int gClass_WavFile::createHeader(FILE* file, tBwfHdrParam* param, unsigned writeBext) {
  // Only the value 1 asks for a "bext" chunk; any other leaves it out.
  return createHeaderImpl(file, param, writeBext == 1);
}
int gClass_WavFile::updateDataSize(FILE* file, unsigned long long dataBytes,
                                   unsigned long long frames) {
  return wavUpdateDataSize(file, dataBytes, frames);
}
// change picks how size is used: 0 adds it to the stored RIFF size, 1 takes it off, 2 sets it as
// it is. With 5000 stored and size 200, the results are 5200, 4800 and 200. Other values are
// refused.
int gClass_WavFile::updateWavFileSize(FILE* file, unsigned long long size, unsigned change) {
  if (change == 2) return updateWavFileSizeImpl(file, size);
  unsigned char h[8];
  if (change > 2 || !readAt(file, 0, h, 8)) return -1;
  unsigned long long cur = gChunk_rd32le(h + 4);
  // Taking off more than is stored would wrap round to a huge size.
  if (change == 1 && size > cur) return -1;
  return updateWavFileSizeImpl(file, change == 0 ? cur + size : cur - size);
}
int gClass_WavFile::searchSpecifiedChunk(FILE* file, const char* id, unsigned long long* offset) {
  return wavSearchChunk(file, id, offset);
}
