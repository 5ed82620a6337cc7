// WSD reader: header, sample format and start time; writing is refused.
#include "formats/wsd.h"

#include <cstring>

#include "formats/vfs.h"

namespace {

unsigned rd32be(const unsigned char* p) {
  return unsigned(p[0]) << 24 | unsigned(p[1]) << 16 | unsigned(p[2]) << 8 | unsigned(p[3]);
}
// Two big-endian words, the low half first.
unsigned long long rdLowHigh(const unsigned char* p) {
  // The cast comes before the shift so that the high word is not lost in 32 bits: 00 00 08 00 00
  // 00 00 01 gives 0x100000800.
  return (unsigned long long)rd32be(p) | (unsigned long long)rd32be(p + 4) << 32;
}

// Seeks to offset 0 first, so callers need not care where the file position stands. A file shorter
// than kWsdHeaderRead bytes fails, and `h` must have room for that many.
int readHeader(FILE* file, unsigned char* h) {
  if (!file || v_lseek(file, 0, 0) != 0) return -1;
  return v_read(file, h, kWsdHeaderRead) == kWsdHeaderRead ? 0 : -1;
}

int wsdCheckHeader(FILE* file, tRiffStatus* kind) {
  // Set before the read, so `kind` holds a value even when the check fails.
  if (kind) *kind = kRiffStatusRIFF;
  unsigned char h[kWsdHeaderRead];
  if (readHeader(file, h) != 0) return -1;
  // A wrong signature gives -17, which callers can tell from the -1 of a failed read.
  return std::memcmp(h, "1bit", 4) == 0 ? 0 : -17;
}

int wsdSearchData(FILE* file, unsigned long long* dataOffset, unsigned long long* dataSize,
                  unsigned long long* dataSize2) {
  // Both sizes are cleared before the first possible failure; `dataOffset` is written only on
  // success.
  if (dataSize) *dataSize = 0;
  if (dataSize2) *dataSize2 = 0;
  unsigned char h[kWsdHeaderRead];
  if (readHeader(file, h) != 0) return -1;
  unsigned long long size = rdLowHigh(h + 12);
  // The header's file size must leave room for the header itself.
  if (size < kWsdDataStart) return -1;
  unsigned long long real = 0;
  if (v_getFileSize(file, &real) != 0) return -1;
  // A header may claim more than the file holds. With 10000 claimed and 6000 present, 6000 - 2048
  // = 3952 data bytes are reported.
  if (size > real) size = real;
  // Tested again because the clamp can bring the size below the header length, and the unsigned
  // subtraction below would then wrap.
  if (size < kWsdDataStart) return -1;
  if (dataOffset) *dataOffset = kWsdDataStart;
  if (dataSize) *dataSize = size - kWsdDataStart;
  if (dataSize2) *dataSize2 = size - kWsdDataStart;
  return 0;
}

// Neither reads the file nor looks at the id: the answer is the fixed start of the samples.
int wsdSearchChunk(FILE*, const char*, unsigned long long* offset) {
  if (offset) *offset = kWsdDataStart;
  return 0;
}

int wsdSearchFmt(FILE* file, unsigned* rate, unsigned* bits, unsigned* channels,
                 unsigned short* formatTag) {
  unsigned char h[kWsdHeaderRead];
  if (readHeader(file, h) != 0) return -1;
  unsigned r = rd32be(h + 36);
  unsigned c = h[44];
  // Rejected before the outputs are written, so callers never get a zero rate or channel count to
  // divide by.
  if (r == 0 || c == 0) return -1;
  if (rate) *rate = r;
  if (bits) *bits = 1;
  if (channels) *channels = c;
  if (formatTag) *formatTag = 0;
  return 0;
}

int wsdSearchBext(FILE* file, unsigned long long* start) {
  unsigned char h[kWsdHeaderRead];
  if (readHeader(file, h) != 0) return -1;
  if (start) *start = rdLowHigh(h + 72);
  return 0;
}

// Operations that would change a file fail with -1, while the mark and tag loaders return 0
// without touching their arguments.
int wsdDeleteChunk(FILE*, const char*) { return -1; }
int wsdCreateHeader(FILE*, tBwfHdrParam*, unsigned) { return -1; }
int wsdUpdateDataSize(FILE*, unsigned long long, unsigned long long) { return -1; }
int wsdDivide(FILE*, FILE*, FILE*, unsigned long long) { return -1; }
int wsdCombine(FILE*, FILE*, FILE*, tBwfHdrParam*, unsigned) { return -1; }
int wsdSaveCue(FILE*, int, int, unsigned long long) { return -1; }
int wsdLoadCue(FILE*, unsigned long long, int) { return 0; }
int wsdSetStart(FILE*, unsigned long long) { return -1; }
int wsdGetStart(FILE*, unsigned long long*) { return -1; }
int wsdReserve() { return 0; }
int wsdLoadTag(FILE*, tID3tagInfoAFile*) { return 0; }
int wsdRegisterTag(tID3tagInfoAFile*) { return -17; }

}  // namespace

// Entries are matched by position, so their order must follow the fields of tAudioFileAccess.
// wsdSaveCue fills two neighbouring slots.
const tAudioFileAccess gWSD = {
    AF_SLOT(wsdCheckHeader),  AF_SLOT(wsdSearchData),     AF_SLOT(wsdSearchChunk),
    AF_SLOT(wsdSearchFmt),    AF_SLOT(wsdSearchBext),     AF_SLOT(wsdDeleteChunk),
    AF_SLOT(wsdCreateHeader), AF_SLOT(wsdUpdateDataSize), AF_SLOT(wsdDivide),
    AF_SLOT(wsdCombine),      AF_SLOT(wsdSaveCue),        AF_SLOT(wsdSaveCue),
    AF_SLOT(wsdLoadCue),      AF_SLOT(wsdSetStart),       AF_SLOT(wsdGetStart),
    AF_SLOT(wsdReserve),      AF_SLOT(wsdLoadTag),        AF_SLOT(wsdRegisterTag),
};

unsigned char conv_bb_ab(unsigned char value) {
  if (value <= 9) return (unsigned char)('0' + value);
  if (value <= 15) return (unsigned char)('A' + value - 10);
  // This is the number 0, not the digit "0" (48), so a caller can detect a value above 15.
  return 0;
}

unsigned char conv_ab_bb(unsigned char ch) {
  if (ch >= '0' && ch <= '9') return (unsigned char)(ch - '0');
  if (ch >= 'A' && ch <= 'F') return (unsigned char)(ch - 'A' + 10);
  if (ch >= 'a' && ch <= 'f') return (unsigned char)(ch - 'a' + 10);
  // The same result as for "0", so bad input must be caught before the call if it matters.
  return 0;
}

int convFsDef(unsigned rate) {
  switch (rate) {
    case 48000:
      return 1;
    case 88200:
      return 2;
    case 96000:
      return 3;
    case 176400:
      return 4;
    case 192000:
      return 5;
    case 384000:
      return 6;
    case 2822400:
      return 7;
    case 5644800:
      return 8;
    case 47952:
      return 10;
    case 48048:
      return 11;
    default:
      // 44100 lands here too, and code 9 is not produced for any rate.
      return 0;
  }
}
