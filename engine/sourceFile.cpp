// Opening a source file and reading its sample format, the same way for
// every entry point.
#include "engine/sourceFile.h"

#include <cstdio>

#include "formats/audioFile.h"
#include "formats/vfs.h"
#include "formats/wstr.h"

int tonmorph_openSource(const short* path, const char* mode, int type, FILE** file, int* typeOut) {
  *file = nullptr;
  FILE* f = nullptr;
  if (!path || v_openRegular(&f, path, mode) != 0 || !f) return kTmErrReadOpen;
  if (type == kTmFileFromExtension) type = getFileTypeFromExtention(path);
  if (type < 0) {
    v_close(f);
    return kTmErrCheckHeader;
  }
  *file = f;
  if (typeOut) *typeOut = type;
  return 0;
}

std::mutex& tonmorph_formatLock() {
  static std::mutex m;
  return m;
}

// ---------------------------------------------------------------------------
int getFileTypeFromExtention(const short* path) {
  if (!path) return -1;
  static const struct {
    const char* ext;
    int type;
  } kTypes[] = {
      {".wav", kTmFileWav}, {".dsf", kTmFileDsf}, {".dff", kTmFileDsdiff}, {".wsd", kTmFileWsd}};
  short ext[8];
  for (const auto& t : kTypes) {
    convAscToUni(ext, t.ext);
    if (checkFileExtention(path, ext)) return t.type;
  }
  return -1;
}

// ---------------------------------------------------------------------------
int tonmorph_readSourceFormat(int type, FILE* file, tTmSourceFormat* out, bool quiet,
                              bool pcmTags) {
  auto say = [quiet](const char* text) {
    if (!quiet) puts(text);
  };
  tRiffStatus kind = kRiffStatusNone;
  if (audiofile_checkHeader(type, file, &kind) != 0) {
    say(TM_TXT_CHECK_HEADER);
    return kTmErrCheckHeader;
  }
  unsigned rate = 0, bits = 0, channels = 0;
  unsigned short formatTag = 0;
  if (audiofile_searchFmtChunk(type, file, &rate, &bits, &channels, &formatTag) != 0 || rate == 0 ||
      bits == 0 || channels == 0) {
    say(TM_TXT_SEARCH_FMT);
    return kTmErrSearchFmt;
  }
  if (pcmTags && bits >= 32 && formatTag != 1 && formatTag != 3) {
    say(TM_TXT_SEARCH_FMT);
    return kTmErrFmtTag;
  }
  unsigned long long dataOffset = 0, dataBytes = 0, dataBytes2 = 0;
  if (audiofile_searchData(type, file, &dataOffset, &dataBytes, &dataBytes2) != 0) {
    say(TM_TXT_SEARCH_DATA);
    return kTmErrSearchData;
  }
  // A DSF "data" size counts its chunk header and the block padding (and is
  // 0 in a file still being written); the second count is the exact signal
  // bytes from the sample count (the other formats give the same count twice).
  if (type == kTmFileDsf) dataBytes = dataBytes2;
  out->rate = rate;
  out->bits = bits;
  out->channels = channels;
  out->formatTag = formatTag;
  out->dataOffset = dataOffset;
  out->dataBytes = dataBytes;
  return 0;
}
