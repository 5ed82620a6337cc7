#include "audio/wavDataSize.h"

#include "formats/audioFile.h"
#include "formats/vfs.h"
#include "formats/wav.h"

namespace {
constexpr unsigned long long kRiffLimit = 0xFFFFFFFFull;
constexpr int kTempPathUnits = 4096;
}  // namespace

int wavFinishDataSize(FILE* file, const short* path, unsigned long long dataBytes,
                      unsigned long long frames)
{
    if (!file)
        return -1;
    if (v_flush(file) != 0)
        return -1;
    const unsigned long long end = kWavHeaderBytes + dataBytes;
    unsigned long long size = 0;
    if (v_getFileSize(file, &size) != 0)
        return -1;
    if (size != end && v_ftruncate(file, (long long)end) != 0)
        return -1;

    tRiffStatus kind = kRiffStatusNone;
    gClass_WavFile wav;
    if (wav.checkHeader(file, &kind) != 0)
        return -1;
    if (kind == kRiffStatusRF64 || end - 8 <= kRiffLimit)
        return wav.updateDataSize(file, dataBytes, frames) == 0 ? 0 : -1;

    // A RIFF header cannot describe the file: rebuild it as RF64.
    if (!path)
        return -1;
    FILE* temp = nullptr;
    short tempPath[kTempPathUnits];
    if (vfs_makeTempFile(&temp, path, "_RiffTemp", tempPath, kTempPathUnits) != 0)
        return -1;
    const int r = wav_writeHeaderSize(file, temp, end - 8, dataBytes);
    v_close(temp);
    v_rm(tempPath);
    return r == 0 ? 0 : -1;
}
