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

// DSD facts the format modules share.
enum {
  kAfDsdSilenceByte = 0x96,  // the idle pattern, most significant bit first
  kAfDsdMaxChannels = 6,     // channels the DSD frame writers carry
  kAfDsfBlockBytes = 4096,   // one DSF channel block
};

// Where bytes [first, first + count) of every channel of a DSD file's sample
// data lie: the read starts `start` bytes into the sample data and spans
// `span` bytes; `blockOffset` is the byte of the first channel's block where
// the first byte sits (DSF channel blocks; 0 for interleaved data), and
// `silence` is the format's idle byte as the file stores it.
struct tAfDsdSpan {
  unsigned long long start = 0, span = 0;
  unsigned blockOffset = 0;
  unsigned char silence = kAfDsdSilenceByte;
};
// DSF: channel blocks; DSDIFF and WSD: bytes interleaved by channel. 0, or
// -17 for a type that is not DSD (or no channels).
int audiofile_dsdChannelSpan(int type, unsigned long long first, unsigned long long count,
                             unsigned channels, tAfDsdSpan* out);

// ---- the per-file handle ----------------------------------------------------

// What a format module found in a file's header, read once when the file is
// opened; every later step of the same call works from these facts instead
// of walking the header again.
struct tAfFile {
  FILE* file = nullptr;
  int type = -1;  // file type index
  unsigned rate = 0, bits = 0, channels = 0;
  unsigned short formatTag = 0;       // 1 integer PCM, 3 IEEE float, 0 none
  unsigned long long dataOffset = 0;  // first sample byte
  unsigned long long dataBytes = 0;   // exact signal bytes, every channel
  // Layout of the samples: DSF keeps one block of `blockBytes` per channel in
  // turn; every other format interleaves frames of `frameBytes` (a DSD frame
  // is one byte per channel: eight samples).
  unsigned blockBytes = 0;
  unsigned frameBytes = 0;

  // Frames of the signal (PCM frames, DSD samples per channel).
  unsigned long long frames() const {
    const unsigned long long bitsPerFrame = 1ULL * channels * bits;
    return bitsPerFrame ? dataBytes * 8 / bitsPerFrame : 0;
  }
};

// What a DSD frame writer carries from one call to the next: the bit
// position inside the open block group (DSF) or byte (DSDIFF), the bytes of
// the unfinished DSF block group and the unfinished DSDIFF byte of each
// channel. Zero offset: a new stream.
struct tAfDsdCarry {
  unsigned offset = 0;
  unsigned char block[kAfDsdMaxChannels][kAfDsfBlockBytes];
  unsigned char partial[kAfDsdMaxChannels] = {};
};

// A file being written: its facts and what its frame writer carries.
struct tAfTarget : tAfFile {
  tAfDsdCarry carry;
};

// Steps of opening a file; a failed one is what audiofile_open returns.
enum tAfOpenStep {
  kAfOpenDone = 0,
  kAfOpenHeader = 1,  // not a file of the type
  kAfOpenFormat = 2,  // no sample format, or a zero rate, depth or channel count
  kAfOpenData = 3,    // no sample data
};
// Reads the header facts of `file` as a file of `type` into *h (the format
// facts also when only the data step failed). 0 or the failed step.
int audiofile_open(tAfFile* h, FILE* file, int type);

// Results of the frame readers.
enum tAfReadResult {
  kAfReadDone = 0,
  kAfReadLayout = 1,  // the bytes do not fit the buffer or the layout
  kAfReadSeek = 2,
  kAfReadFailed = 3,
};
// PCM: frames [first, first + count) into buf as the file stores them;
// frames outside the signal read as zero bytes. buf holds count frames.
int audiofile_readPcmFrames(const tAfFile& h, long long first, unsigned long long count,
                            unsigned char* buf);
// DSD: bytes [first, first + count) of every channel into chans[0 ..
// lanes - 1], most significant bit first; lanes past the file's channels
// get the silence byte. `raw` (rawBytes) receives the stored bytes on
// the way. A file with more channels than lanes: kAfReadLayout.
int audiofile_readDsdFrames(const tAfFile& h, unsigned long long first, unsigned long long count,
                            unsigned char* raw, unsigned long long rawBytes,
                            unsigned char* const* chans, unsigned lanes);
// Where bytes [first, first + count) of every channel lie in the sample data.
int audiofile_dsdChannelSpan(const tAfFile& h, unsigned long long first, unsigned long long count,
                             tAfDsdSpan* out);
// The stored bytes of such a span (`raw`, from its first byte) to channel
// arrays, as audiofile_readDsdFrames does after its read.
int audiofile_dsdToChannels(const tAfFile& h, const unsigned char* raw, unsigned long long count,
                            unsigned blockOffset, unsigned char* const* chans, unsigned lanes);
// DSD target: `samples` samples of each channel (chans, most significant
// bit first) in the target's layout into out; *bytes receives what to write.
// final (DSF) closes the open block group with silence. 0 or -1.
int audiofile_writeDsdFrames(tAfTarget* t, unsigned char* out, const unsigned char* const* chans,
                             unsigned samples, bool final, unsigned long long* bytes);
// The file's marks into mark list `list` (what slot 12 does, from the facts).
int audiofile_loadMarks(const tAfFile& h, unsigned long long frames, int list);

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
