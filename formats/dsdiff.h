#pragma once
// DSDIFF files (file type 3): uncompressed 1-bit DSD in a big-endian "FRM8"
// form. Besides the standard chunks the module keeps marks (big-endian 64-bit
// "cue ", "LIST"/"adtl"/"labl" and "plst" chunks), the start time in a BWF
// "bext" chunk, and title and artist in "DIIN". Reached through `gDSDIFF`.
#include <cstdio>

#include "formats/audioFile.h"
#include "formats/tmExport.h"

TM_EXPORT const tAudioFileAccess gDSDIFF;

enum {
  kDsdiffHeaderSize = 32768,  // the header createHeader writes; samples follow
  kDsdiffMaxChannels = 4095,  // channel identifiers "C000" .. "CFFF"
};

// Top-level walk from byte 16: offset of the chunk header and its unpadded
// data size. 0, or -1 with offset 0.
int gChunk64_searchSpecifiedChunkSize(FILE* file, const char* id, unsigned long long* offset,
                                      unsigned long long* size);
int gChunk64_searchSpecifiedChunk(FILE* file, const char* id, unsigned long long* offset);
// Rate, bits (1), channels and tag (0) from "PROP"/"SND ". 0, or -1 when the
// property chunk is missing, unreadable, compressed, or gives no rate or no
// channels.
int gChunk64_searchFmtChunk(FILE* file, unsigned* rate, unsigned* bits, unsigned* channels,
                            unsigned short* tag);

// Sample frames (WSD shares the layout): `bytes` bytes of each channel from
// data interleaved byte by byte into chans[c]. 0, or -1 for no channels.
int dsdiff_readFrames(unsigned char* const* chans, unsigned channels, const unsigned char* data,
                      unsigned long long bytes);
// Channel arrays -> bytes interleaved by channel. With channels 2 to 6 the
// stream goes on at bit k = carry->offset mod 8 with dsf_writeFrames' first
// byte rule: out receives the (k + samples) / 8 whole bytes of each
// channel, a trailing partial byte is carried. With every call a multiple
// of 8 samples that is the plain interleave. One channel: samples / 8 bytes.
// The new offset (0..7), or -1 for channels outside 1 to 6.
int dsdiff_writeFrames(tAfDsdCarry* carry, unsigned char* out, const unsigned char* const* chans,
                       unsigned channels, unsigned samples);
