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

namespace {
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

}  // namespace

// ---------------------------------------------------------------------------
int tonmorphert(short* dstPath, short** srcPaths, void* unused, tTonmorphSendParams* send,
                double* panVol, int* srcCount, volatile tTonmorphCom* com,
                tTonmorphBlockFin blockFin, tTonmorphWaitDone waitDone, tDspVolItem* volTable) {
  return tonmorph_guard(kTmErrPathMemory, [&] {
    return tonmorphSub(dstPath, srcPaths, unused, send, panVol, srcCount, com, blockFin, waitDone,
                       volTable);
  });
}

// ---------------------------------------------------------------------------
int getAudioFileInfo(const short* path, tAudioFileRawInfo* info) {
  FileCloser file;
  int type = -1;
  const int opened = tonmorph_openSource(path, "rb", kTmFileFromExtension, &file.f, &type);
  if (opened == kTmErrReadOpen) {
    puts(TM_TXT_READ_OPEN);
    return kTmErrWriteOpen;
  }
  if (opened != 0) return opened;

  tTmSourceFormat fmt;
  unsigned long long timeRef = 0;
  tAudioFileRawMark marks[kTmMarkCapacity];
  int markCount = 0;
  if (const int r = tonmorph_readSourceFormat(type, file.f, &fmt); r != 0) return r;
  {
    // The marks pass through a mark list of the shared mark-list module.
    std::lock_guard<std::mutex> lock(tonmorph_formatLock());
    const unsigned long long frames = fmt.dataBytes * 8 / tonmorph_frameBits(fmt);
    gMarkList.create(kTmInfoMarkList);
    if (audiofile_loadMarks(fmt, frames, kTmInfoMarkList) != 0) {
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
  }
  if (audiofile_searchBextChunk(type, file.f, &timeRef) != 0) timeRef = 0;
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
  return tonmorph_guard(kTmErrPathMemory, [&] {
    return getAudioFileInfo(path, reinterpret_cast<tAudioFileRawInfo*>(rawInfo));
  });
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
  int type = -1;
  const int opened = tonmorph_openSource(path, "rb", fileType, &file.f, &type);
  if (opened != 0) return opened == kTmErrReadOpen ? kTmErrWriteOpen : opened;
  if (!tag) return kTmErrTag;
  // A file the format refuses has no tag to answer with: the same code as
  // the file information gives.
  tTmSourceFormat fmt;
  if (const int h = tonmorph_readSourceFormat(type, file.f, &fmt, true); h != 0) return h;
  int r;
  {
    // A tag load clears the registered tag a conversion's target takes.
    std::lock_guard<std::mutex> lock(tonmorph_formatLock());
    r = audioFIle_loadTagData(type, file.f, afile);
  }
  return r < 0 ? kTmErrTag : kTmOk;
}

int id3tagInformation(int op, int fileType, short* path, tID3tagInfo* tag) {
  return tonmorph_guard(kTmErrTag, [&] { return id3tagInfo(op, fileType, path, tag); });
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

// A temporary file of one combine: closed and removed unless kept.
struct TempFile {
  FILE* f = nullptr;
  short path[kTempPathUnits];
  TempFile() { path[0] = 0; }
  ~TempFile() { discard(); }
  void discard() {
    if (f) v_close(f);
    f = nullptr;
    if (path[0]) v_rm(path);
    path[0] = 0;
  }
};

// The combine's progress pointer, cleared on every way out.
struct ProgressScope {
  explicit ProgressScope(int* p) { pProgress = p; }
  ~ProgressScope() { pProgress = nullptr; }
};

// Whether two files carry the same sample format (the file type is the same
// by construction: both were read with one format's table).
bool sameFormat(const tTmSourceFormat& a, const tTmSourceFormat& b) {
  return a.rate == b.rate && a.bits == b.bits && a.channels == b.channels &&
         a.formatTag == b.formatTag;
}
}  // namespace

int audioCombine(int fileType, const short* headPath, const short* tailPath, const short* tempPath,
                 tBwfHdrParam* hdr, int* progress) {
  std::lock_guard<std::mutex> combineLock(sCombineLock);
  FileCloser head, tail;
  TempFile result, scratch;

  // The type is checked below, after the opens.
  const int openType = fileType == kTmFileFromExtension ? kTmFileWav : fileType;
  if (tonmorph_openSource(headPath, "rb+", openType, &head.f, nullptr) != 0) return -1;
  if (tonmorph_openSource(tailPath, "rb", openType, &tail.f, nullptr) != 0) return -3;
  // Appending a file to itself would read what it writes.
  if (vfs_sameFile(headPath, tailPath)) return -1;
  struct stat headStat;
  if (fstat(fileno(head.f), &headStat) != 0) return -1;
  if (fileType < kTmFileWav || fileType > kTmFileWsd) return -17;
  {
    // Both files must be valid files of the type with one sample format:
    // the result carries the head's header over the tail's samples.
    std::lock_guard<std::mutex> lock(tonmorph_formatLock());
    tTmSourceFormat hf, tf;
    if (tonmorph_readSourceFormat(fileType, head.f, &hf, true) != 0) return -1;
    if (tonmorph_readSourceFormat(fileType, tail.f, &tf, true) != 0) return -1;
    if (!sameFormat(hf, tf)) return -1;
  }
  // A head reached through a symbolic link is replaced where the link
  // points, so the link stays a link.
  short target[kTempPathUnits];
  if (vfs_linkTarget(headPath, target, kTempPathUnits) != 0) return -1;

  // The result is built in a new file beside the head and replaces the head
  // only when it is complete; the sources stay as they are until then.
  if (vfs_makeTempFile(&result.f, target, "_SculptEditorCombine", result.path, kTempPathUnits) !=
      0) {
    result.path[0] = 0;
    return -1;
  }
  char stem[64];
  tempStem(tempPath, stem, sizeof stem);
  if (vfs_makeTempFile(&scratch.f, tempPath ? tempPath : target, stem, scratch.path,
                       kTempPathUnits) != 0) {
    scratch.path[0] = 0;
    return -1;
  }
  if (v_copy(result.f, head.f) != 0 || v_flush(result.f) != 0) return -1;
  head.close();

  int r;
  {
    std::lock_guard<std::mutex> lock(tonmorph_formatLock());
    ProgressScope progressScope(progress);
    r = audiofile_combine(fileType, result.f, tail.f, scratch.f, hdr, 0);
  }
  if (r != 0) return r;
  tail.close();
  if (fchmod(fileno(result.f), headStat.st_mode & 07777) != 0) return -1;
  FILE* done = result.f;
  result.f = nullptr;
  if (v_close(done) != 0) return -1;  // a failed flush is a failed write
  if (vfs_renameOver(result.path, target) != 0) return -1;
  result.path[0] = 0;
  scratch.discard();
  if (progress) __atomic_store_n(progress, 100, __ATOMIC_RELAXED);
  return 0;
}

int combineFiles(int fileType, short* headPath, short* tailPath, short* tempPath, tBwfHdrParam* hdr,
                 int* progress) {
  return tonmorph_guard(
      -1, [&] { return audioCombine(fileType, headPath, tailPath, tempPath, hdr, progress); });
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
  tonmorph_guardVoid([&] { gAudio_designFir(fs, cutoff, taps, coefs, taps, 1, gain); });
}

void setMeterFirParam(int taps, double* tables, double fs, double cutoff) {
  tonmorph_guardVoid([&] { gAudio_setMeterFirParam(fs, cutoff, taps, tables); });
}

// The exported meter filter: the C entry point over the engine's kernel.
int gAudioDecimationFir(double2* out, double2* current, double2* coefs, int taps, double2* history,
                        int historyCount) {
  if (!out || !coefs || taps < 1) return 0;
  return gAudioDecimationFir(out, static_cast<const double2*>(current),
                             static_cast<const double2*>(coefs), taps,
                             static_cast<const double2*>(history), historyCount);
}

long initAnalyzingFFTparams(int points, int fs) {
  if (points < 1 || points > kAnalyzerPoints || (points & (points - 1)) != 0)
    return kTmErrBadArgument;
  return tonmorph_guard(kTmErrBadArgument, [&] {
    return sFFT.initAnalyzingFFT(points, fs, sFftCoefRe, sFftCoefIm, sBitReserseTable);
  });
}

int analyzeFFTspectrum(int n, int stages, double* dbLeft, double* dbRight, double2* in) {
  return tonmorph_guard(kTmErrBadArgument,
                        [&] { return sFFT.analyzeFFT(n, stages, dbLeft, dbRight, in); });
}

int analyzeFFTspectrum2(int n, int stages, double* dbLeft, double* dbRight, double2* in) {
  return analyzeFFTspectrum(n, stages, dbLeft, dbRight, in);
}

int decimationDsdData(int n, int unused, int* outLeft, int* outRight, int* dsdLeft, int* dsdRight) {
  return tonmorph_guard(kTmErrBadArgument, [&] {
    return sFFT.decimationDsd(n, unused, outLeft, outRight,
                              reinterpret_cast<const unsigned char*>(dsdLeft),
                              reinterpret_cast<const unsigned char*>(dsdRight));
  });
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
