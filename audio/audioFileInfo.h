// The application's record of one open track's file, filled from the
// library's raw file-information record, and the play start time.
#ifndef SCULPT_AUDIO_AUDIOFILEINFO_H
#define SCULPT_AUDIO_AUDIOFILEINFO_H

#include "engine/tonmorphTypes.h"

struct tAudioFileInfo {
  unsigned int fs = 44100;  // sample rate in Hz (DSD: bit rate)
  unsigned int bits = 16;   // bits per sample (DSD: 1)
  unsigned int channels = 2;
  unsigned int dataOffset = 0;          // byte offset of the sample data
  long long dataBytes = 0;              // size of the sample data in bytes
  unsigned long long totalSamples = 0;  // dataBytes * 8 / (bits * channels)
  unsigned long long seconds = 0;       // totalSamples / fs
  int fileType = 0;                     // 0 WAV, 1 FLAC, 2 DSF, 3 DSDIFF, 4 WSD
  unsigned int formatTag = 0;           // 1 integer PCM, 3 float
  long long timeReference = 0;          // start time reference in samples
};

// Fills `out` from the library's record. A record with zero bits, channels
// or rate gives zero samples or seconds instead of dividing by zero.
void audioFileInfo_fromRaw(const tAudioFileRawInfo& raw, tAudioFileInfo* out);

// The play start time: minutes, seconds and hundredths.
struct tTimeInfo {
  unsigned char minutes = 0;
  unsigned char seconds = 0;
  unsigned char hundredths = 0;
};

#endif
