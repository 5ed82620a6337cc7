// Exported entry points of libtonmorph: conversion, file information, tags,
// combine, filter and spectrum set-up, and the pan and volume helpers.
#include "engine/tonmorph.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/fft.h"
#include "engine/firFilter.h"
#include "engine/tonmorphSub.h"
#include "formats/markList.h"
#include "formats/vfs.h"
#include "formats/wstr.h"

double* pPanVol = nullptr;

namespace {
// Per-channel pan and volume (left, right); reset at every conversion.
float sChPan[2] = {-100.0f, 100.0f};
float sChVol[2] = {0.5f, 0.5f};

// One combine at a time: the file layer reports its progress through the
// single pProgress pointer.
std::mutex sCombineLock;

// Closes a stream on every return path.
struct FileCloser {
  FILE* f = nullptr;
  ~FileCloser() {
    if (f) v_close(f);
  }
  int close() {
    int r = f ? v_close(f) : 0;
    f = nullptr;
    return r;
  }
};

// Opens a regular file; a directory or other non-file counts as unopenable.
int openRegular(FILE** f, const short* path, const char* mode) {
  if (v_open(f, path, mode) != 0 || !*f) {
    *f = nullptr;
    return -1;
  }
  struct stat st;
  if (fstat(fileno(*f), &st) != 0 || !S_ISREG(st.st_mode)) {
    v_close(*f);
    *f = nullptr;
    return -1;
  }
  return 0;
}
}  // namespace

std::mutex& tonmorph_formatLock() {
  static std::mutex m;
  return m;
}

// ---------------------------------------------------------------------------
int tonmorph(short* dstPath, short** srcPaths, void* unused, tTonmorphSendParams* send,
             double* panVol, int* srcCount, volatile tTonmorphCom* com,
             tTonmorphBlockFin blockFin, tTonmorphWaitDone waitDone, tDspVolItem* volTable) {
  return tonmorphSub(dstPath, srcPaths, unused, send, panVol, srcCount, com, blockFin,
                     waitDone, volTable);
}

int tonmorphert(short* dstPath, short** srcPaths, void* unused, tTonmorphSendParams* send,
                double* panVol, int* srcCount, volatile tTonmorphCom* com,
                tTonmorphBlockFin blockFin, tTonmorphWaitDone waitDone,
                tDspVolItem* volTable) {
  return tonmorph(dstPath, srcPaths, unused, send, panVol, srcCount, com, blockFin, waitDone,
                  volTable);
}

// ---------------------------------------------------------------------------
int getFileTypeFromExtention(const short* path) {
  if (!path) return -1;
  static const struct {
    const char* ext;
    int type;
  } kTypes[] = {{".wav", kTmFileWav}, {".dsf", kTmFileDsf}, {".dff", kTmFileDsdiff},
                {".wsd", kTmFileWsd}};
  short ext[8];
  for (const auto& t : kTypes) {
    convAscToUni(ext, t.ext);
    if (checkFileExtention(path, ext)) return t.type;
  }
  return -1;
}

// ---------------------------------------------------------------------------
int tonmorph_readSourceFormat(int type, FILE* file, tTmSourceFormat* out) {
  tRiffStatus kind = kRiffStatusNone;
  if (audiofile_checkHeader(type, file, &kind) != 0) {
    puts(TM_TXT_CHECK_HEADER);
    return kTmErrCheckHeader;
  }
  unsigned rate = 0, bits = 0, channels = 0;
  unsigned short formatTag = 0;
  if (audiofile_searchFmtChunk(type, file, &rate, &bits, &channels, &formatTag) != 0 ||
      rate == 0 || bits == 0 || channels == 0) {
    puts(TM_TXT_SEARCH_FMT);
    return kTmErrSearchFmt;
  }
  unsigned long long dataOffset = 0, dataBytes = 0, dataBytes2 = 0;
  if (audiofile_searchData(type, file, &dataOffset, &dataBytes, &dataBytes2) != 0) {
    puts(TM_TXT_SEARCH_DATA);
    return kTmErrSearchData;
  }
  // A DSF "data" size counts its chunk header and the block padding; the
  // second count is the exact signal bytes (the other formats give the same
  // count twice).
  if (type == kTmFileDsf && dataBytes2 != 0 && dataBytes2 < dataBytes) dataBytes = dataBytes2;
  out->rate = rate;
  out->bits = bits;
  out->channels = channels;
  out->formatTag = formatTag;
  out->dataOffset = dataOffset;
  out->dataBytes = dataBytes;
  return 0;
}

// ---------------------------------------------------------------------------
int getAudioFileInfo(const short* path, tAudioFileRawInfo* info) {
  FileCloser file;
  if (!path || openRegular(&file.f, path, "rb") != 0) {
    puts(TM_TXT_READ_OPEN);
    return kTmErrWriteOpen;
  }
  const int type = getFileTypeFromExtention(path);
  if (type < 0) return kTmErrCheckHeader;

  tTmSourceFormat fmt;
  unsigned long long timeRef = 0;
  tAudioFileRawMark marks[kTmMarkCapacity];
  int markCount = 0;
  {
    std::lock_guard<std::mutex> lock(tonmorph_formatLock());
    const int r = tonmorph_readSourceFormat(type, file.f, &fmt);
    if (r != 0) return r;
    const unsigned long long frames =
        fmt.dataBytes * 8 / (unsigned long long)(fmt.channels * fmt.bits);
    gMarkList.create(kTmInfoMarkList);
    if (audiofile_loadCueData(type, file.f, frames, kTmInfoMarkList) != 0) {
      puts(TM_TXT_LOAD_CUE);
      return kTmErrSearchData;
    }
    int n = 0;
    gMarkList.getMarkCnt(kTmInfoMarkList, &n);
    for (int i = 0; i < n && markCount < kTmMarkCapacity; ++i) {
      tAudioFileRawMark& m = marks[markCount];
      std::memset(&m, 0, sizeof m);
      unsigned long long pos = 0;
      if (gMarkList.getMarkFs(kTmInfoMarkList, i, &pos) != 0) continue;
      m.position = pos;
      markList_getMarkNameN(kTmInfoMarkList, i, m.name, sizeof m.name);
      m.name[sizeof m.name - 1] = 0;
      ++markCount;
    }
    gMarkList.create(kTmInfoMarkList);
    if (audiofile_searchBextChunk(type, file.f, &timeRef) != 0) timeRef = 0;
  }
  file.close();

  if (info->marks) {
    std::memcpy(info->marks, marks, sizeof(tAudioFileRawMark) * size_t(markCount));
  } else {
    markCount = 0;  // no room given: report none
  }
  info->fs = fmt.rate;
  info->bits = fmt.bits;
  info->channels = fmt.channels;
  info->dataOffset = unsigned(fmt.dataOffset);
  info->sizeHigh = unsigned(fmt.dataBytes >> 32);
  info->sizeLow = unsigned(fmt.dataBytes);
  info->fileType = unsigned(type);
  info->formatTag = fmt.formatTag;
  info->markCount = unsigned(markCount);
  info->timeRefLow = unsigned(timeRef);
  info->timeRefHigh = unsigned(timeRef >> 32);
  return kTmOk;
}

int getAudioFileInformation(short* path, unsigned int* rawInfo) {
  if (!rawInfo) return kTmErrWriteOpen;
  return getAudioFileInfo(path, reinterpret_cast<tAudioFileRawInfo*>(rawInfo));
}

// ---------------------------------------------------------------------------
int id3tagInfo(int op, int fileType, const short* path, tID3tagInfo* tag) {
  tID3tagInfoAFile* afile = tag;
  if (op == kId3tagRegister) {
    if (!tag) return kTmErrTag;
    std::lock_guard<std::mutex> lock(tonmorph_formatLock());
    return audioFile_registerTagData(fileType, afile) < 0 ? kTmErrTag : kTmOk;
  }
  if (op != kId3tagLoad) return kTmOk;

  FileCloser file;
  if (!path || openRegular(&file.f, path, "rb") != 0) return kTmErrWriteOpen;
  int type = fileType;
  if (type == kTmFileFromExtension) {
    type = getFileTypeFromExtention(path);
    if (type < 0) return kTmErrCheckHeader;
  }
  if (!tag) return kTmErrTag;
  int r;
  {
    std::lock_guard<std::mutex> lock(tonmorph_formatLock());
    r = audioFIle_loadTagData(type, file.f, afile);
  }
  return r < 0 ? kTmErrTag : kTmOk;
}

int id3tagInformation(int op, int fileType, short* path, tID3tagInfo* tag) {
  return id3tagInfo(op, fileType, path, tag);
}

// ---------------------------------------------------------------------------
namespace {
// The file name of `path` without folder and extension, as 8-bit text, for
// the stem of a temporary file ("_RiffTemp" when it has none).
void tempStem(const short* path, char* out, size_t cap) {
  strlcpy(out, "_RiffTemp", cap);
  if (!path) return;
  size_t n = w_strlen(path), start = 0;
  for (size_t i = 0; i < n; ++i)
    if (path[i] == '/') start = i + 1;
  size_t j = 0;
  for (size_t i = start; i < n && path[i] != '.' && j + 1 < cap; ++i) {
    unsigned short u = (unsigned short)path[i];
    if (u < 0x21 || u > 0x7e) return;  // keep the default for anything unusual
    out[j++] = char(u);
  }
  if (j == 0) return;
  out[j] = 0;
}

constexpr int kTempPathUnits = 4096;
}  // namespace

int audioCombine(int fileType, const short* headPath, const short* tailPath,
                 const short* tempPath, tBwfHdrParam* hdr, int* progress) {
  std::lock_guard<std::mutex> combineLock(sCombineLock);
  FileCloser head, tail, result, scratch;
  short resultPath[kTempPathUnits], scratchPath[kTempPathUnits];
  resultPath[0] = scratchPath[0] = 0;
  auto cleanUp = [&](int code) {
    result.close();
    scratch.close();
    if (resultPath[0]) v_rm(resultPath);
    if (scratchPath[0]) v_rm(scratchPath);
    return code;
  };

  if (!headPath || openRegular(&head.f, headPath, "rb+") != 0) return -1;
  if (!tailPath || openRegular(&tail.f, tailPath, "rb") != 0) return -3;
  // Appending a file to itself would read what it writes.
  if (vfs_sameFile(headPath, tailPath)) return -1;
  struct stat headStat;
  if (fstat(fileno(head.f), &headStat) != 0) return -1;
  if (fileType < kTmFileWav || fileType > kTmFileWsd) return -17;

  // The result is built in a new file beside the head and replaces the head
  // only when it is complete; the sources stay as they are until then.
  if (vfs_makeTempFile(&result.f, headPath, "_SculptEditorCombine", resultPath,
                       kTempPathUnits) != 0) {
    resultPath[0] = 0;
    return cleanUp(-1);
  }
  char stem[64];
  tempStem(tempPath, stem, sizeof stem);
  if (vfs_makeTempFile(&scratch.f, tempPath ? tempPath : headPath, stem, scratchPath,
                       kTempPathUnits) != 0) {
    scratchPath[0] = 0;
    return cleanUp(-1);
  }
  if (v_copy(result.f, head.f) != 0 || v_flush(result.f) != 0) return cleanUp(-1);
  head.close();

  int r;
  {
    std::lock_guard<std::mutex> lock(tonmorph_formatLock());
    pProgress = progress;
    r = audiofile_combine(fileType, result.f, tail.f, scratch.f, hdr, 0);
    pProgress = nullptr;
  }
  if (r != 0) return cleanUp(r);
  tail.close();
  if (fchmod(fileno(result.f), headStat.st_mode & 07777) != 0) return cleanUp(-1);
  if (result.close() != 0) return cleanUp(-1);  // a failed flush is a failed write
  if (vfs_renameOver(resultPath, headPath) != 0) return cleanUp(-1);
  resultPath[0] = 0;
  cleanUp(0);
  if (progress) __atomic_store_n(progress, 100, __ATOMIC_RELAXED);
  return 0;
}

int combineFiles(int fileType, short* headPath, short* tailPath, short* tempPath,
                 tBwfHdrParam* hdr, int* progress) {
  return audioCombine(fileType, headPath, tailPath, tempPath, hdr, progress);
}

// ---------------------------------------------------------------------------
// Filter design and spectrum analyser entry points.
namespace {
constexpr int kAnalyzerPoints = 32768;  // capacity of the analyser's tables
double2 sFftCoefRe[kAnalyzerPoints];
double2 sFftCoefIm[kAnalyzerPoints];
int sBitReserseTable[kAnalyzerPoints];

// The analyser behind the spectrum entry points, built at load.
classFFT sFFT;
}  // namespace


void setDecimationFirParam(int taps, double2* coefs, double fs, double cutoff, double gain) {
  // The caller's array holds `taps` pairs: nothing is written past them.
  gAudio_designFir(fs, cutoff, taps, coefs, taps, 1, gain);
}

void setMeterFirParam(int taps, double* tables, double fs, double cutoff) {
  gAudio_setMeterFirParam(fs, cutoff, taps, tables);
}

// The exported meter filter: the C entry point over the engine's kernel.
int gAudioDecimationFir(double2* out, double2* current, double2* coefs, int taps,
                        double2* history, int historyCount) {
  if (!out || !coefs || taps < 1) return 0;
  return gAudioDecimationFir(out, static_cast<const double2*>(current),
                             static_cast<const double2*>(coefs), taps,
                             static_cast<const double2*>(history), historyCount);
}

long initAnalyzingFFTparams(int points, int fs) {
  if (points < 1 || points > kAnalyzerPoints || (points & (points - 1)) != 0)
    return kTmErrBadArgument;
  return sFFT.initAnalyzingFFT(points, fs, sFftCoefRe, sFftCoefIm, sBitReserseTable);
}

int analyzeFFTspectrum(int n, int stages, double* dbLeft, double* dbRight, double2* in) {
  return sFFT.analyzeFFT(n, stages, dbLeft, dbRight, in);
}

int analyzeFFTspectrum2(int n, int stages, double* dbLeft, double* dbRight, double2* in) {
  return analyzeFFTspectrum(n, stages, dbLeft, dbRight, in);
}

int decimationDsdData(int n, int unused, int* outLeft, int* outRight, int* dsdLeft,
                      int* dsdRight) {
  return sFFT.decimationDsd(n, unused, outLeft, outRight,
                            reinterpret_cast<const unsigned char*>(dsdLeft),
                            reinterpret_cast<const unsigned char*>(dsdRight));
}

// ---------------------------------------------------------------------------
void init_PanVol() {
  sChPan[0] = -100.0f;
  sChPan[1] = 100.0f;
  sChVol[0] = 0.5f;
  sChVol[1] = 0.5f;
}

void setPanVol(int n, const int* pans, const int* vols) {
  if (!pans || !vols) return;
  if (n > 2) n = 2;  // two channels are kept
  for (int i = 0; i < n; ++i) {
    sChPan[i] = float(pans[i]);
    sChVol[i] = float(vols[i]);
  }
}

void calcPanVol() {}

double* getPanVol(int source) {
  if (!pPanVol || source < 0 || source >= kTmPanVolSources) return nullptr;
  return pPanVol + 4 * source;
}

void convertFloatToIntPCM(int* left, int* right, const double2* in, int count, int n) {
  if (!left || !right || (!in && count > 0)) return;
  if (count > n) count = n;
  int i = 0;
  auto conv = [](double v) {
    double x = v * 2147483647.0;
    if (!(x < 2147483647.0)) x = x != x ? 0.0 : 2147483647.0;
    if (x < -2147483647.0) x = -2147483647.0;
    return int(std::nearbyint(x));
  };
  for (; i < count; ++i) {
    left[i] = conv(in[i].left);
    right[i] = conv(in[i].right);
  }
  for (; i < n; ++i) left[i] = right[i] = 0;
}
