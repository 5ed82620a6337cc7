/*
 * Turns the library's raw record into the application's, building it in a local first; a null out
 * is ignored.
 */
#include "audio/audioFileInfo.h"

void audioFileInfo_fromRaw(const tAudioFileRawInfo& raw, tAudioFileInfo* out) {
  if (!out) return;
  tAudioFileInfo r;
  r.fs = raw.fs;
  r.bits = raw.bits;
  r.channels = raw.channels;
  r.dataOffset = raw.dataOffset;
  r.dataBytes =
      static_cast<long long>((static_cast<unsigned long long>(raw.sizeHigh) << 32) | raw.sizeLow);
  const unsigned long long bitsPerFrame = static_cast<unsigned long long>(raw.bits) * raw.channels;
  // 176400 bytes of 16-bit stereo give 1411200 / 32 = 44100 samples; a partial frame is dropped.
  r.totalSamples =
      bitsPerFrame ? static_cast<unsigned long long>(r.dataBytes) * 8ull / bitsPerFrame : 0;
  r.seconds = raw.fs ? r.totalSamples / raw.fs : 0;
  r.fileType = static_cast<int>(raw.fileType);
  r.formatTag = raw.formatTag;
  r.timeReference = static_cast<long long>(
      (static_cast<unsigned long long>(raw.timeRefHigh) << 32) | raw.timeRefLow);
  *out = r;
}
