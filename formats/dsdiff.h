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
