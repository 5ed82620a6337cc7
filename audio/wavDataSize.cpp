#include "audio/wavDataSize.h"

#include "formats/audioFile.h"
#include "formats/vfs.h"
#include "formats/wav.h"

namespace {
constexpr unsigned long long kRiffLimit = 0xFFFFFFFFull;
constexpr int kTempPathUnits = 4096;
// The application's header has the same 32 KiB layout in both kinds, so a
// RIFF file outgrowing 4 GiB becomes RF64 by writing the RF64 header over
// the old one: the samples stay where they are and nothing is copied.
// False when the file has another layout.
bool rf64InPlace(FILE* file, gClass_WavFile* wav) {
  unsigned rate = 0, bits = 0, channels = 0;
  unsigned short tag = 0;
  unsigned long long dataOffset = 0, dataSize = 0;
  if (wav->searchFmtChunk(file, &rate, &bits, &channels, &tag) != 0 ||
      wav->searchDataTop(file, &dataOffset, &dataSize, nullptr) != 0 ||
      dataOffset != kWavHeaderBytes || tag != (bits < 32 ? 1 : 3))
    return false;
  tBwfHdrParam header{};
  header.channels = (unsigned short)channels;
  header.bitsPerSample = (unsigned short)bits;
  header.sampleRate = rate;
  header.stereo = channels != 1;
  header.rf64 = 1;
  return wav->createHeader(file, &header, 0) == 0;
}

}  // namespace

int wavFinishDataSize(FILE* file, const short* path, unsigned long long dataBytes,
                      unsigned frameBytes, unsigned long long* bytesOut) {
  if (bytesOut) *bytesOut = 0;
  if (!file || frameBytes == 0) return -1;
  v_flush(file);  // a failure shows in the file's size below
  unsigned long long size = 0;
  if (v_getFileSize(file, &size) != 0 || size < kWavHeaderBytes) return -1;
  unsigned long long data = size - kWavHeaderBytes;
  if (data > dataBytes) data = dataBytes;
  data -= data % frameBytes;
  const unsigned long long end = kWavHeaderBytes + data;
  if (size != end && v_ftruncate(file, (long long)end) != 0) return -1;

  tRiffStatus kind = kRiffStatusNone;
  gClass_WavFile wav;
  if (wav.checkHeader(file, &kind) != 0) return -1;
  int r = -1;
  if (kind == kRiffStatusRF64 || end - 8 <= kRiffLimit) {
    r = wav.updateDataSize(file, data, data / frameBytes) == 0 ? 0 : -1;
  } else if (rf64InPlace(file, &wav)) {
    r = wav.updateDataSize(file, data, data / frameBytes) == 0 ? 0 : -1;
  } else if (path) {
    // Another layout: rebuild the header through a temporary file.
    FILE* temp = nullptr;
    short tempPath[kTempPathUnits];
    if (vfs_makeTempFile(&temp, path, "_RiffTemp", tempPath, kTempPathUnits) == 0) {
      r = wav_writeHeaderSize(file, temp, end - 8, data) == 0 ? 0 : -1;
      v_close(temp);
      v_rm(tempPath);
    }
  }
  if (r == 0 && v_flush(file) != 0) r = -1;
  if (r == 0 && bytesOut) *bytesOut = data;
  return r;
}
