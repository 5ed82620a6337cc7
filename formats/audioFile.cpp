// Format dispatch: the table of per-format tables and its forwarders.
#include "formats/audioFile.h"
#include "formats/dsdiff.h"
#include "formats/dsf.h"

#include <cstring>

namespace {

const tAudioFileAccess* table(int type) {
  if (type < 0 || type >= kFileTypeTableCount) return nullptr;
  return gAudioFile[type];
}

}  // namespace

const tAudioFileAccess* const gAudioFile[kFileTypeTableCount] = {
    &gWAV,     // WAV
    &gWAV,     // FLAC (WAV operations)
    &gDSF,     // DSF
    &gDSDIFF,  // DSDIFF
    &gWSD,     // WSD
};

#define AF_FORWARD(slot, ...)              \
  const tAudioFileAccess* t = table(type); \
  if (!t) return kAfNotThisFormat;         \
  return t->slot(__VA_ARGS__)

int audiofile_checkHeader(int type, FILE* file, tRiffStatus* kind) {
  AF_FORWARD(checkHeader, file, kind);
}
int audiofile_searchData(int type, FILE* file, unsigned long long* dataOffset,
                         unsigned long long* dataSize, unsigned long long* dataSize2) {
  AF_FORWARD(searchData, file, dataOffset, dataSize, dataSize2);
}
int audiofile_searchChunk(int type, FILE* file, const char* id, unsigned long long* offset) {
  AF_FORWARD(searchChunk, file, id, offset);
}
int audiofile_searchFmtChunk(int type, FILE* file, unsigned* rate, unsigned* bits,
                             unsigned* channels, unsigned short* formatTag) {
  AF_FORWARD(searchFmtChunk, file, rate, bits, channels, formatTag);
}
int audiofile_searchBextChunk(int type, FILE* file, unsigned long long* start) {
  AF_FORWARD(searchBextChunk, file, start);
}
int audiofile_deleteChunk(int type, FILE* file, const char* id) {
  AF_FORWARD(deleteChunk, file, id);
}
int audiofile_createHeader(int type, FILE* file, tBwfHdrParam* param, unsigned arg) {
  AF_FORWARD(createHeader, file, param, arg);
}
int audiofile_updateDataSize(int type, FILE* file, unsigned long long dataBytes,
                             unsigned long long frames) {
  AF_FORWARD(updateDataSize, file, dataBytes, frames);
}
int audiofile_divide(int type, FILE* src, FILE* second, FILE* temp, unsigned long long splitPos) {
  AF_FORWARD(divide, src, second, temp, splitPos);
}
int audiofile_combine(int type, FILE* head, FILE* tail, FILE* temp, tBwfHdrParam* param,
                      unsigned handler) {
  AF_FORWARD(combine, head, tail, temp, param, handler);
}
int audiofile_saveCueData(int type, FILE* file, int placement, int list,
                          unsigned long long totalFrames) {
  AF_FORWARD(saveCueData, file, placement, list, totalFrames);
}
int audiofile_saveCueDataNew(int type, FILE* file, int placement, int list,
                             unsigned long long totalFrames) {
  AF_FORWARD(saveCueDataNew, file, placement, list, totalFrames);
}
int audiofile_loadCueData(int type, FILE* file, unsigned long long totalFrames, int list) {
  AF_FORWARD(loadCueData, file, totalFrames, list);
}
int audiofile_setStartSample(int type, FILE* file, unsigned long long start) {
  AF_FORWARD(setStartSample, file, start);
}
int audiofile_getStartSample(int type, FILE* file, unsigned long long* start) {
  AF_FORWARD(getStartSample, file, start);
}
int audiofile_getReserveSize(int type) {
  const tAudioFileAccess* t = table(type);
  return t ? t->getReserveSize() : 0;
}
int audioFIle_loadTagData(int type, FILE* file, tID3tagInfoAFile* tag) {
  AF_FORWARD(loadTagData, file, tag);
}
int audioFile_registerTagData(int type, tID3tagInfoAFile* tag) { AF_FORWARD(registerTagData, tag); }

int audiofile_dsdChannelSpan(int type, unsigned long long first, unsigned long long count,
                             unsigned channels, tAfDsdSpan* out) {
  if (!out || channels == 0) return kAfNotThisFormat;
  if (type == kFileTypeDSF) {
    *out = dsf_channelSpan(first, count, channels);
    return kAfOk;
  }
  if (type != kFileTypeDSDIFF && type != kFileTypeWSD) return kAfNotThisFormat;
  *out = tAfDsdSpan{};
  out->start = first * channels;
  out->span = count * channels;
  return kAfOk;
}

void audiofile_getFileExtention(unsigned type, char* out) {
  static const char* const kExt[] = {".wav", ".flac", ".dsf", ".dff", ".wsd", ".aif", ".mp3"};
  if (!out) return;
  const char* e = type < sizeof kExt / sizeof kExt[0] ? kExt[type] : kExt[0];
  std::memcpy(out, e, std::strlen(e) + 1);
}
