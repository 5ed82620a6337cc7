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
  // The lookup gives -1 for an unknown extension; the stream is closed here because *file is still
  // null and the caller has nothing to close.
  if (type < 0) {
    v_close(f);
    return kTmErrCheckHeader;
  }
  *file = f;
  if (typeOut) *typeOut = type;
  return 0;
}

std::mutex& tonmorph_formatLock() {
  // Built at the first call, which the language guards against two threads arriving together.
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
  // Room for four characters and a terminator; a longer extension added to the table must still
  // fit in eight units.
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
  // The step tells how far the open came; the checks below go in that order and the first failure
  // sets the code.
  const int step = audiofile_open(out, file, type);
  if (step == kAfOpenHeader) {
    say(TM_TXT_CHECK_HEADER);
    return kTmErrCheckHeader;
  }
  if (step == kAfOpenFormat) {
    say(TM_TXT_SEARCH_FMT);
    return kTmErrSearchFmt;
  }
  // The sample format is refused before the data is looked at.
  if (pcmTags && out->bits >= 32 && out->formatTag != 1 && out->formatTag != 3) {
    say(TM_TXT_SEARCH_FMT);
    return kTmErrFmtTag;
  }
  // With pcmTags, a 32-bit file of tag 2 that also lacks data has already returned kTmErrFmtTag;
  // without it, the file gets kTmErrSearchData here.
  if (step != kAfOpenDone) {
    say(TM_TXT_SEARCH_DATA);
    return kTmErrSearchData;
  }
  return 0;
}
