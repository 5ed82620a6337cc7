// Final size update of the WAV files the application writes itself (the
// recorder and the FLAC decoder): a 32 KiB header from gClass_WavFile's
// createHeader followed by the samples.
#ifndef SCULPT_AUDIO_WAVDATASIZE_H
#define SCULPT_AUDIO_WAVDATASIZE_H

#include <QString>

#include <cstdio>

// A path for the file layer: the string's own NUL-terminated UTF-16 units,
// valid while the string lives unchanged.
inline const short* wavPathUnits(const QString& path) {
  return reinterpret_cast<const short*>(path.utf16());
}

// Flushes the stream and sets the data and RIFF sizes to the samples the file
// really holds: dataBytes, or fewer when a failed write left less on disk
// (whole frames of frameBytes only; a partial frame or block behind them is
// cut off). When the file outgrows a RIFF header it becomes RF64: the WAV
// layer writes its RF64 header over the RIFF one (same 32 KiB layout, the
// samples are not moved); a file of another layout goes through the WAV
// layer's header rebuild, whose temporary file goes beside `path`.
// *bytesOut (may be null) receives the data size written into the header.
// 0, or -1 when the header could not be brought up to date.
int wavFinishDataSize(FILE* file, const short* path, unsigned long long dataBytes,
                      unsigned frameBytes, unsigned long long* bytesOut = nullptr);

#endif
