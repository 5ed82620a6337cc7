#pragma once
// DSF files (file type 2): 1-bit DSD in blocks of 4,096 bytes per channel,
// little-endian "DSD ", "fmt " and "data" chunks, an ID3v2 tag behind the
// samples (formats/id3v2.h). Reached through the table `gDSF`.
#include <cstdio>

#include "formats/audioFile.h"
#include "formats/tmExport.h"

TM_EXPORT const tAudioFileAccess gDSF;

enum {
  kDsfHeaderSize = 92,
  kDsfBlockSize = kAfDsfBlockBytes,
  kDsfFmtSize = 52,
  kDsfMaxChannels = 6,  // channel types 1 to 7 define at most six
};

// The facts of a DSF file's "fmt " chunk.
struct tDsfFmt {
  unsigned channels;
  unsigned channelType;
  unsigned rate;
  unsigned bits;
  unsigned blockSize;
  unsigned long long sampleCount;  // per channel
};
// Reads the "fmt " chunk (whole 52 bytes). 0, or -1 when missing or short,
// or when channels (1 to 6), rate (not 0) or bits per sample (1) are not ones
// this format carries.
int dsf_readFmt(FILE* file, tDsfFmt* fmt);
// Writes the current file size into the "DSD " chunk. 0; -17 size unknown; -1.
int updateFileSizeDsf(FILE* file);
// Writes the "DSD " chunk's metadata (tag) offset. 0 or -1.
int dsf_setMetadataOffset(FILE* file, unsigned long long offset);
// Where bytes [first, first + count) of every channel lie in the sample data
// (one 4,096-byte block per channel in each group).
tAfDsdSpan dsf_channelSpan(unsigned long long first, unsigned long long count, unsigned channels);
short* w_strcpy_temp(short* dst, const short* src);

// The 256-entry bit-reversal table (least <-> most significant bit first).
extern const unsigned char sBitReverseTable256[256];

// The header facts of a DSF file in one pass over its header (what the
// checkHeader, searchFmtChunk and searchData slots find). A tAfOpenStep.
int dsf_open(FILE* file, tAfFile* h);
// Sample frames: `bytes` bytes of each of `channels` channels (1 to 6) from
// DSF block data whose first byte is byte `blockOffset` of the first
// channel's block (one channel: the bytes run on), into chans[c] most
// significant bit first. 0, or -1 for a channel count or offset outside.
int dsf_readFrames(unsigned char* const* chans, unsigned channels, const unsigned char* data,
                   unsigned long long bytes, unsigned blockOffset);
// The same frames with each byte as the file stores it (least significant
// bit first): for readers that look bytes up in tables laid out for that
// order.
int dsf_readFramesStored(unsigned char* const* chans, unsigned channels, const unsigned char* data,
                         unsigned long long bytes, unsigned blockOffset);
// Channel arrays (most significant bit first) -> DSF block groups (one
// 4,096-byte block per channel in turn, bits reversed). The stream goes on
// at bit carry->offset (mod 8 = r): each call's arrays start with the byte
// that holds its first sample, whose low 8 - r bits are merged into the
// unfinished byte. Whole groups go to out, the unfinished one is carried;
// final pads it with the silence byte (a trailing partial byte is not
// written) and emits it. *count: sample positions written (out holds
// count * channels / 8 bytes), *emitted: signal samples among them. One
// channel: samples / 8 bytes straight to out, without padding. The new
// carry offset, or -1 for channels outside 1 to 6.
int dsf_writeFrames(tAfDsdCarry* carry, unsigned char* out, const unsigned char* const* chans,
                    unsigned channels, unsigned samples, bool final, unsigned* count,
                    unsigned* emitted);
