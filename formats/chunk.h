#pragma once
// Chunk walker for RIFF/RF64 (mode 0: 8-byte headers from offset 12) and DSF
// (mode 1: 12-byte headers with a 64-bit size counting the header, from 0).
// Positions are 64-bit; every walk stops when the next position does not
// move forward or lies past the end of the file.
#include <cstdio>

enum { kChunkModeRiff = 0, kChunkModeDsf = 1 };

// 0 and the chunk header's offset and 32-bit size (mode 1: the low half of
// the 64-bit size) when found; -1 (offset 0) when not.
int gChunk_searchSpecifiedChunkSize(FILE* file, const char* id, unsigned long long* offset,
                                    unsigned* size, unsigned mode);
int gChunk_searchSpecifiedChunk(FILE* file, const char* id, unsigned long long* offset,
                                unsigned mode);
// Offset of the first sample and the data byte count (RF64: from "ds64";
// mode 1: the 64-bit size field, which counts the 12-byte header).
// -1 with a size of 0 when "data" is missing.
int gChunk_searchDataTop(FILE* file, unsigned long long* dataOffset, unsigned long long* dataSize,
                         unsigned mode);
// Compares the first four bytes of an 8-byte header with id. Equal: returns
// the header and *size = its size field; else null and *size = the field
// rounded up to even.
const unsigned char* gChunk_checkChunkId(const unsigned char* header, const char* id,
                                         unsigned* size);
// Rewrites a chunk's 32-bit size field: change 0 adds value, 1 subtracts it,
// 2 sets it. 0 or -1.
int gChunk_updateChunkSize(FILE* file, const char* id, unsigned value, unsigned change,
                           unsigned mode);

// Little-endian field helpers shared by the format modules.
inline unsigned gChunk_rd32le(const unsigned char* p) {
  return unsigned(p[0]) | unsigned(p[1]) << 8 | unsigned(p[2]) << 16 | unsigned(p[3]) << 24;
}
inline unsigned long long gChunk_rd64le(const unsigned char* p) {
  return (unsigned long long)gChunk_rd32le(p) | (unsigned long long)gChunk_rd32le(p + 4) << 32;
}
inline void gChunk_wr32le(unsigned char* p, unsigned v) {
  p[0] = (unsigned char)v;
  p[1] = (unsigned char)(v >> 8);
  p[2] = (unsigned char)(v >> 16);
  p[3] = (unsigned char)(v >> 24);
}
inline void gChunk_wr64le(unsigned char* p, unsigned long long v) {
  gChunk_wr32le(p, unsigned(v));
  gChunk_wr32le(p + 4, unsigned(v >> 32));
}
inline void gChunk_wr16le(unsigned char* p, unsigned v) {
  p[0] = (unsigned char)v;
  p[1] = (unsigned char)(v >> 8);
}
inline unsigned gChunk_rd16le(const unsigned char* p) {
  return unsigned(p[0]) | unsigned(p[1]) << 8;
}
