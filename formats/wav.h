#pragma once
// WAV, BWF and RF64 files: the `gWAV` operation table (file types 0 and 1)
// and the helpers behind it.
#include <cstdio>
#include <ctime>

#include "formats/audioFile.h"

enum {
  kWavHeaderBytes = 32768,  // samples of a new file begin here
  kWavDataChunkAt = 32760,
  kWavBextChunkBytes = 866,  // header + 858 payload bytes
  kWavBextPayload = 858,
  kWavBextTimeRefAt = 338,  // payload offset of the time reference
};

// Builds the 32 KiB header of a new file and writes it at offset 0. With
// `withBext` false the "JUNK" chunk follows "fmt " directly (the
// application's recorder and decoder files). 0 or -1.
int wav_createHeader(FILE* file, const tBwfHdrParam* param, bool withBext);
// Sets the RIFF size (and the "ds64" RIFF size of an RF64 file). A RIFF
// header only takes sizes up to 0xFFFFFFFF. 0 or -1.
int wav_updateWavFileSize(FILE* file, unsigned long long riffSize);
// Rewrites the data and RIFF sizes, rebuilding the header through `temp` when
// the size needs the other header kind (RIFF <-> RF64). Bytes from
// `moveFrom` to the end of the file (chunks behind the samples) follow the
// samples in a rebuilt file; pass 0 for none. 0 or -1.
int wav_writeHeaderSize(FILE* file, FILE* temp, unsigned long long riffSize,
                        unsigned long long dataSize, unsigned long long moveFrom = 0);

// The clock used for the "bext" date and time; null restores local time.
typedef void (*tWavClock)(struct tm* out);
void wav_setClock(tWavClock clock);
// The local date and time from that clock (also used by the iXML module).
void wav_localTime(struct tm* out);

// The application's class form of the WAV operations.
class gClass_WavFile {
 public:
  virtual ~gClass_WavFile() = default;
  virtual int checkHeader(FILE* file, tRiffStatus* kind);
  virtual int searchDataTop(FILE* file, unsigned long long* dataOffset,
                            unsigned long long* dataSize, unsigned long long* dataSize2);
  virtual int searchFmtChunk(FILE* file, unsigned* rate, unsigned* bits, unsigned* channels,
                             unsigned short* formatTag);
  virtual int searchBextChunk(FILE* file, unsigned long long* start);
  // writeBext 1 writes the "bext" chunk; the application passes 0.
  virtual int createHeader(FILE* file, tBwfHdrParam* param, unsigned writeBext);
  virtual int updateDataSize(FILE* file, unsigned long long dataBytes, unsigned long long frames);
  // change: 0 add to the stored RIFF size, 1 subtract, 2 set.
  virtual int updateWavFileSize(FILE* file, unsigned long long size, unsigned change);
  virtual int searchSpecifiedChunk(FILE* file, const char* id, unsigned long long* offset);
};
