#pragma once
// Format dispatch: one table of 18 operations per file format, the table of
// tables `gAudioFile` indexed by the file type, and the `audiofile_`
// forwarders that pick the table by type.
#include <cstdio>

#include "formats/tmExport.h"

// File type index shared by the whole system.
enum tAudioFileType {
  kFileTypeWAV = 0,
  kFileTypeFLAC = 1,  // served by the WAV operations
  kFileTypeDSF = 2,
  kFileTypeDSDIFF = 3,
  kFileTypeWSD = 4,   // read only
  kFileTypeAIFF = 5,  // extension text only
  kFileTypeMP3 = 6,   // extension text only
  kFileTypeTableCount = 5,
};

// RIFF header kind (32-bit).
enum tRiffStatus : int {
  kRiffStatusNone = 0,
  kRiffStatusRIFF = 1,
  kRiffStatusRF64 = 2,
};

// Header parameters for creating and combining files.
struct tBwfHdrParam {
  unsigned short channels;
  unsigned short bitsPerSample;      // 1 for DSD
  unsigned int sampleRate;           // Hz
  short stereo;                      // 1 when the channel count is not 1
  unsigned long long timeReference;  // start in samples since midnight
  unsigned int rf64;                 // 1: RF64 header with "ds64"
};

struct tID3tagInfoAFile;  // the tag record of the DSF/ID3 module

// Status codes of the format layer.
enum {
  kAfOk = 0,
  kAfFail = -1,            // I/O failure or refused operation
  kAfNotThisFormat = -17,  // not this format, bad index or type, nothing to do
  kAfNoFreeNode = -25,
  kAfListFull = -41,  // mark list full, or a "bext" was appended
};

struct tAudioFileAccess {
  int (*checkHeader)(FILE* file, tRiffStatus* kind);  // 0
  int (*searchData)(FILE* file, unsigned long long* dataOffset, unsigned long long* dataSize,
                    unsigned long long* dataSize2);                            // 1
  int (*searchChunk)(FILE* file, const char* id, unsigned long long* offset);  // 2
  int (*searchFmtChunk)(FILE* file, unsigned* rate, unsigned* bits, unsigned* channels,
                        unsigned short* formatTag);                                            // 3
  int (*searchBextChunk)(FILE* file, unsigned long long* start);                               // 4
  int (*deleteChunk)(FILE* file, const char* id);                                              // 5
  int (*createHeader)(FILE* file, tBwfHdrParam* param, unsigned arg);                          // 6
  int (*updateDataSize)(FILE* file, unsigned long long dataBytes, unsigned long long frames);  // 7
  int (*divide)(FILE* src, FILE* second, FILE* temp, unsigned long long splitPos);             // 8
  int (*combine)(FILE* head, FILE* tail, FILE* temp, tBwfHdrParam* param, unsigned handler);   // 9
  int (*saveCueData)(FILE* file, int placement, int list, unsigned long long totalFrames);     // 10
  int (*saveCueDataNew)(FILE* file, int placement, int list, unsigned long long totalFrames);  // 11
  int (*loadCueData)(FILE* file, unsigned long long totalFrames, int list);                    // 12
  int (*setStartSample)(FILE* file, unsigned long long start);                                 // 13
  int (*getStartSample)(FILE* file, unsigned long long* start);                                // 14
  int (*getReserveSize)();                                                                     // 15
  int (*loadTagData)(FILE* file, tID3tagInfoAFile* tag);                                       // 16
  int (*registerTagData)(tID3tagInfoAFile* tag);                                               // 17
};

TM_EXPORT const tAudioFileAccess* const gAudioFile[kFileTypeTableCount];

// A slot of an exported format table: the format's function behind a wrapper
// that lets no exception leave the library (one that escapes gives -1).
template <auto Fn>
struct tAfSlot;
template <typename... A, int (*Fn)(A...)>
struct tAfSlot<Fn> {
  static int call(A... a) noexcept {
    try {
      return Fn(a...);
    } catch (...) {
      return -1;
    }
  }
};
#define AF_SLOT(fn) tAfSlot<fn>::call

// The per-format tables (each defined by its format module).
TM_EXPORT const tAudioFileAccess gWAV;
TM_EXPORT const tAudioFileAccess gWSD;

// Where bytes [first, first + count) of every channel of a DSD file's sample
// data lie: the read starts `start` bytes into the sample data and spans
// `span` bytes; `blockOffset` is the byte of the first channel's block where
// the first byte sits (DSF channel blocks; 0 for interleaved data), and
// `silence` is the format's idle byte as the file stores it.
struct tAfDsdSpan {
  unsigned long long start = 0, span = 0;
  unsigned blockOffset = 0;
  unsigned char silence = 0x96;
};
// DSF: channel blocks; DSDIFF and WSD: bytes interleaved by channel. 0, or
// -17 for a type that is not DSD (or no channels).
int audiofile_dsdChannelSpan(int type, unsigned long long first, unsigned long long count,
                             unsigned channels, tAfDsdSpan* out);

// Forwarders: type first, then the slot's arguments. A type outside 0..4
// returns -17 without a call (getReserveSize: 0).
int audiofile_checkHeader(int type, FILE* file, tRiffStatus* kind);
int audiofile_searchData(int type, FILE* file, unsigned long long* dataOffset,
                         unsigned long long* dataSize, unsigned long long* dataSize2);
int audiofile_searchChunk(int type, FILE* file, const char* id, unsigned long long* offset);
int audiofile_searchFmtChunk(int type, FILE* file, unsigned* rate, unsigned* bits,
                             unsigned* channels, unsigned short* formatTag);
int audiofile_searchBextChunk(int type, FILE* file, unsigned long long* start);
int audiofile_deleteChunk(int type, FILE* file, const char* id);
int audiofile_createHeader(int type, FILE* file, tBwfHdrParam* param, unsigned arg);
int audiofile_updateDataSize(int type, FILE* file, unsigned long long dataBytes,
                             unsigned long long frames);
int audiofile_divide(int type, FILE* src, FILE* second, FILE* temp, unsigned long long splitPos);
int audiofile_combine(int type, FILE* head, FILE* tail, FILE* temp, tBwfHdrParam* param,
                      unsigned handler);
int audiofile_saveCueData(int type, FILE* file, int placement, int list,
                          unsigned long long totalFrames);
int audiofile_saveCueDataNew(int type, FILE* file, int placement, int list,
                             unsigned long long totalFrames);
int audiofile_loadCueData(int type, FILE* file, unsigned long long totalFrames, int list);
int audiofile_setStartSample(int type, FILE* file, unsigned long long start);
int audiofile_getStartSample(int type, FILE* file, unsigned long long* start);
int audiofile_getReserveSize(int type);
int audioFIle_loadTagData(int type, FILE* file, tID3tagInfoAFile* tag);
int audioFile_registerTagData(int type, tID3tagInfoAFile* tag);
// Extension text with its dot (".wav" for 0 and every unknown type), at most
// 6 bytes with the NUL.
void audiofile_getFileExtention(unsigned type, char* out);
