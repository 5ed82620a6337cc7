// Final size update of the WAV files the application writes itself (the
// recorder and the FLAC decoder): a 32 KiB header from gClass_WavFile's
// createHeader followed by the samples.
#ifndef SCULPT_AUDIO_WAVDATASIZE_H
#define SCULPT_AUDIO_WAVDATASIZE_H

#include <cstdio>

// Cuts the file to the header plus dataBytes (a failed write may have left a
// partial block behind) and sets the data and RIFF sizes to what the file
// holds. When the file outgrows a RIFF header it becomes RF64 through the WAV
// layer's header rebuild, whose temporary file goes beside `path`. 0 or -1.
int wavFinishDataSize(FILE* file, const short* path, unsigned long long dataBytes,
                      unsigned long long frames);

#endif
