#include "engine/tonmorphSub.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/convPlan.h"
#include "engine/dsdDecimator.h"
#include "engine/dsm5th.h"
#include "engine/dspTypes.h"
#include "engine/fft.h"
#include "engine/firFilter.h"
#include "engine/packers.h"
#include "engine/peakEq.h"
#include "engine/tonmorph.h"
#include "formats/audioFile.h"
#include "formats/markList.h"
#include "formats/vfs.h"
#include "formats/wstr.h"

namespace {

// ---- the delta-sigma modulator of DSD targets
void modSetup(bool pure) {
  // Every run starts from the modulator's initial state: nothing of the
  // previous target (its source history, mute level, splice state) may
  // reach the first bytes of this one.
  aClassDsm5th = classDsm5th();
  initParamsConverting(&aClassDsm5th, !pure);
  gDsdPure = pure;
  aClassDsm5th.initDsm5thIntegrators(0);
  aClassDsm5th.initDsm5thPeakLevel();
}
void modFade(int request) {
  reqDsdConvertWithFading(0, request);
  reqDsdConvertWithFading(1, request);
}
int modBlock(unsigned char** out, double2* in, unsigned n, int phase, unsigned char** src,
             unsigned taps, double gain) {
  return convertPcm2Dsd(&aClassDsm5th, const_cast<unsigned char volatile**>(out), in, n,
                        phase, nullptr, src, int(taps), gain);
}

constexpr unsigned char kDsdSilence = 0x96;
constexpr unsigned char kDsdSilenceLsbFirst = 0x69;  // 0x96 with its bits reversed
constexpr int kDsfBlock = 4096;
constexpr int kPathUnits = 4096;
constexpr int kFftStages = 16;  // log2 of the transform size

// ---- words shared with the caller: atomic accesses on the caller's record
template <typename T>
T loadShared(volatile T* p) {
  return __atomic_load_n(const_cast<T*>(p), __ATOMIC_ACQUIRE);
}
template <typename T>
void storeShared(T* p, T v) {
  __atomic_store_n(p, v, __ATOMIC_RELEASE);
}

void* allocAligned(unsigned long long bytes) {
  void* p = nullptr;
  if (bytes == 0) bytes = 16;
  if (posix_memalign(&p, 64, (bytes + 63) / 64 * 64) != 0) return nullptr;
  std::memset(p, 0, bytes);
  return p;
}

// A gain envelope that passes everything: used when the caller gives none.
const tDspVolItem kUnityEnvelope[kDspVolItems] = {
    {0, 1.0, 0.0, 0}, {kDspVolEnd, 1.0, 0.0, 0}, {kDspVolEnd, 1.0, 0.0, 0},
    {kDspVolEnd, 1.0, 0.0, 0}, {kDspVolEnd, 1.0, 0.0, 0}, {kDspVolEnd, 1.0, 0.0, 0},
    {kDspVolEnd, 1.0, 0.0, 0}, {kDspVolEnd, 1.0, 0.0, 0}, {kDspVolEnd, 1.0, 0.0, 0},
    {kDspVolEnd, 1.0, 0.0, 0}};

// Everything one run owns. The destructor releases whatever exists, so every
// return path closes the source, removes an unfinished temporary target and
// frees the buffers.
struct Run {
  FILE* src = nullptr;
  FILE* dst = nullptr;
  bool tempLive = false;
  short tempPath[kPathUnits] = {};
  double2* coefs = nullptr;
  double* byteTables = nullptr;  // byte tables of the filter (DSD sources on whole bytes)
  unsigned char* readBuf = nullptr;
  unsigned char* outBytes = nullptr;
  double2** ring = nullptr;
  int ringCount = 0;
  double2* decoded = nullptr;
  unsigned char** pairs = nullptr;  // 2 per ring block
  double2* upBuf = nullptr;
  unsigned char* dsdOut[2] = {nullptr, nullptr};
  int* bitRev = nullptr;
  double2 *fftA = nullptr, *fftB = nullptr, *fftC = nullptr, *fftD = nullptr;

  ~Run() {
    if (dst) v_close(dst);
    if (tempLive) v_rm(tempPath);
    if (src) v_close(src);
    std::free(coefs);
    std::free(byteTables);
    std::free(readBuf);
    std::free(outBytes);
    if (ring) {
      for (int i = 0; i < ringCount; ++i) std::free(ring[i]);
      std::free(ring);
    }
    std::free(decoded);
    if (pairs) {
      for (int i = 0; i < 2 * ringCount; ++i) std::free(pairs[i]);
      std::free(pairs);
    }
    std::free(upBuf);
    std::free(dsdOut[0]);
    std::free(dsdOut[1]);
    std::free(bitRev);
    std::free(fftA);
    std::free(fftB);
    std::free(fftC);
    std::free(fftD);
  }
};

int fail(int code, const char* text) {
  if (text) puts(text);
  return code;
}

// Reads `count` bytes at `offset` of the source into `buf`; bytes past the
// end of the file stay as they were. Returns the bytes read or -1.
long readAt(FILE* f, unsigned long long offset, unsigned char* buf, unsigned long long count,
            bool* seekFailed) {
  *seekFailed = false;
  if (count == 0) return 0;
  if (v_lseek(f, static_cast<long long>(offset), SEEK_SET) != 0) {
    *seekFailed = true;
    return -1;
  }
  return v_read(f, buf, static_cast<int>(count));
}

}  // namespace

int tonmorphSub(short* dstPath, short** srcPaths, void* /*unused*/, tTonmorphSendParams* send,
                double* panVol, int* srcCount, volatile tTonmorphCom* com,
                tTonmorphBlockFin blockFin, tTonmorphWaitDone waitDone,
                tDspVolItem* volTable) {
  if (!send || !com) return kTmErrSrcCount;
  // ---- what the caller asked for (read once at set-up)
  const int command = loadShared(&com->command);
  const int ringAsked = loadShared(&com->ringBlocks);
  const long long inSample = loadShared(&com->inSample);
  const long long outSample = loadShared(&com->outSample);
  const bool realTime = loadShared(&com->realTime) != 0;
  tID3tagInfo* const tagInfo = loadShared(&com->tagInfo);
  const bool fileMode = command == kTmCommandWriteFile;
  pPanVol = panVol;
  // The caller's matrix is valid only for this call: the kernels fall back
  // to the identity once it returns.
  struct PanVolScope {
    ~PanVolScope() { pPanVol = nullptr; }
  } panVolScope;
  init_PanVol();

  if (!srcCount || *srcCount != 1 || !srcPaths || !srcPaths[0]) return kTmErrSrcCount;
  gRandom_seedInitValue();
  const short* srcPath = srcPaths[0];
  const tDspVolItem* table = volTable ? volTable : kUnityEnvelope;

  Run run;
  if (v_openRegular(&run.src, srcPath, "rb") != 0 || !run.src) {
    run.src = nullptr;
    return fail(kTmErrReadOpen, TM_TXT_READ_OPEN);
  }
  // A target that is the source itself (same path, a link to it) would be
  // destroyed by writing it: refused before anything is opened for writing.
  if (fileMode && (!dstPath || vfs_sameFile(dstPath, srcPath)))
    return fail(kTmErrWriteOpen, TM_TXT_WRITE_OPEN);

  // Headers, marks and tags share the format modules' state with the
  // read-only entry points: hold their lock for these short phases only.
  std::unique_lock<std::mutex> formatPhase(tonmorph_formatLock());

  // ---- the source's format
  const int srcType = getFileTypeFromExtention(srcPath);
  tRiffStatus kind = kRiffStatusNone;
  if (srcType < 0 || audiofile_checkHeader(srcType, run.src, &kind) != 0)
    return fail(kTmErrCheckHeader, TM_TXT_CHECK_HEADER);
  unsigned srcFs = 0, srcBits = 0, srcCh = 0;
  unsigned short formatTag = 0;
  if (audiofile_searchFmtChunk(srcType, run.src, &srcFs, &srcBits, &srcCh, &formatTag) != 0)
    return fail(kTmErrSearchFmt, TM_TXT_SEARCH_FMT);
  if (srcBits >= 32 && formatTag != 1 && formatTag != 3)
    return fail(kTmErrFmtTag, TM_TXT_SEARCH_FMT);
  unsigned long long dataOffset = 0, dataSize = 0, dataSize2 = 0;
  if (audiofile_searchData(srcType, run.src, &dataOffset, &dataSize, &dataSize2) != 0)
    return fail(kTmErrSearchData, TM_TXT_SEARCH_DATA);
  // DSF: the exact signal bytes, never the padding of the last block or the
  // tag behind it.
  const unsigned long long dataBytes = srcType == kTmFileDsf ? dataSize2 : dataSize;

  // ---- the plan (refuses zero fields before any arithmetic)
  tConvPlanInput pin{};
  pin.srcType = srcType;
  pin.srcFs = srcFs;
  pin.srcBits = srcBits;
  pin.srcCh = srcCh;
  pin.dataBytes = dataBytes;
  pin.dstType = static_cast<int>(send->fileType);
  pin.dstFs = send->fsIndex < static_cast<unsigned>(kFsTableSize) ? gFsTable[send->fsIndex] : 0;
  pin.dstBits = send->bits;
  pin.dstCh = send->dstChannels;
  pin.filterMode = send->filterMode;
  pin.fileMode = fileMode;
  pin.realTime = realTime;
  pin.inSample = inSample;
  pin.outSample = outSample;
  pin.ringBlocks = ringAsked;
  if (srcFs == 0 || srcBits == 0 || srcCh == 0) return fail(kTmErrSearchFmt, TM_TXT_SEARCH_FMT);
  const tConvPlan plan = makeConvPlan(pin);
  if (plan.result == kTmErrSearchFmt) return fail(plan.result, TM_TXT_SEARCH_FMT);
  if (plan.result == kTmErrCreateHeader) return fail(plan.result, TM_TXT_CREATE_HEADER);
  const unsigned dstFs = pin.dstFs;
  const unsigned dstBits = pin.dstBits;
  const unsigned dstCh = pin.dstCh;
  const int dstType = pin.dstType;

  // ---- marks inside the region, moved to the target's time line
  gMarkList.create(0);
  if (audiofile_loadCueData(srcType, run.src, static_cast<unsigned long long>(plan.total > 0 ? plan.total : 0), 0) < 0)
    return fail(kTmErrSearchData, TM_TXT_LOAD_CUE);
  if (plan.result < 0) return plan.result;  // nothing to convert
  {
    struct Kept {
      char name[16];
      unsigned long long pos;
    };
    Kept kept[kMarkListNodes];
    int count = 0, nKept = 0;
    gMarkList.getMarkCnt(0, &count);
    for (int i = 0; i < count && i < kMarkListNodes; ++i) {
      unsigned long long p = 0;
      char name[16] = {};
      if (gMarkList.getMarkFs(0, i, &p) < 0) continue;
      gMarkList.getMarkName(0, i, name);
      const long long sp = static_cast<long long>(p);
      if (sp < plan.inPos || sp > plan.outPos) continue;
      std::memcpy(kept[nKept].name, name, sizeof name);
      kept[nKept].name[15] = 0;
      kept[nKept].pos = static_cast<unsigned long long>(static_cast<double>(sp - plan.inPos) *
                                                        dstFs / static_cast<double>(srcFs));
      ++nKept;
    }
    if (fileMode) {
      for (int i = count; i >= 0; --i) gMarkList.delMark(0, i);
      for (int i = 0; i < nKept; ++i)
        gMarkList.addMark(0, 1, -1, kept[i].name, kept[i].pos, kept[i].pos,
                          kMarkAddCountSerial | kMarkAddKeepName);
    }
    gMarkList.setModifyFlag(0);
  }
  // Start time of the target (the source's own reference is not used).
  unsigned long long bext = 0;
  audiofile_searchBextChunk(srcType, run.src, &bext);
  const unsigned long long startTime =
      tagInfo ? static_cast<unsigned long long>(static_cast<double>(tagInfo->startSample) *
                                                dstFs / static_cast<double>(srcFs))
              : 0;

  // ---- DSD-pure decision and the modulator
  const bool eqOn = fileMode || realTime;
  tPEQ* peq0 = loadShared(&com->peq);
  const bool eqSwitch = peq0 && peq0->pEnable && *peq0->pEnable;
  const bool pure = dstFs == srcFs && !eqSwitch && eqOn;

  // ---- envelope start: the table's own integer rule
  tDspVolParam vol{};
  vol.counter = plan.envStart;
  {
    int seg = 0;
    vol.gain = dspVolGainAt(table, vol.counter, &seg);
    vol.segment = seg;
  }

  printf("Source File Number = %d\n", 0);
  printf("Up Convert FS = %d\n", static_cast<int>(plan.lcm));
  printf("aWorkSample = %d\n", static_cast<int>(plan.outBlock));

  // ---- filter and buffers, all before the first block
  const unsigned taps = plan.taps;
  const bool srcDsd = plan.srcDsd;
  const bool dstDsd = plan.dstDsd;
  const bool fft = plan.fftMode;
  const unsigned lcm32 = static_cast<unsigned>(plan.lcm);
  if (taps > 0) {
    // The design writes its 2*(taps/2)+1 coefficients (zero-padded to the
    // transform size in FFT mode); the polyphase loop reads no further.
    const unsigned long long pairs = std::max<unsigned long long>(taps + 16, fft ? kConvFftSize : 0);
    run.coefs = static_cast<double2*>(allocAligned(pairs * sizeof(double2)));
    if (!run.coefs) return fail(kTmErrFirMemory, TM_TXT_MALLOC_FIR);
    if (fft) {
      run.bitRev = static_cast<int*>(allocAligned(kConvFftSize * sizeof(int)));
      if (!run.bitRev) return kTmErrFftWork3;
      puts("malloc FFT buffers");
      run.fftA = static_cast<double2*>(allocAligned((kConvFftSize + 1) * sizeof(double2)));
      if (!run.fftA) return kTmErrFftWork1;
      run.fftB = static_cast<double2*>(allocAligned((kConvFftSize + 1) * sizeof(double2)));
      if (!run.fftB) return kTmErrFftWork2;
      run.fftC = static_cast<double2*>(allocAligned((kConvFftSize + 1) * sizeof(double2)));
      run.fftD = static_cast<double2*>(allocAligned((2 * kConvFftSize + 1) * sizeof(double2)));
      if (!run.fftC || !run.fftD) return kTmErrFftWork3;
    }
    gAudio_setDecimFirParam(send->filterMode, static_cast<double>(plan.lcm), plan.cutoff,
                            static_cast<int>(taps), run.coefs, plan.up, plan.gain,
                            fft ? static_cast<unsigned>(kConvFftSize) : 0);
    if (fft) {
      // The filter's spectrum, once per run.
      const int N = static_cast<int>(kConvFftSize);
      if (aClassFFT.calcFftCoef(N, run.fftD, run.fftD + N, run.bitRev) != 0) return kTmErrFirFft;
      std::memcpy(run.fftA, run.coefs, sizeof(double2) * kConvFftSize);
      if (aClassFFT.doFft(N, kFftStages, run.fftB, run.fftC, run.fftA) < 0) return kTmErrFirFft;
    }
  }
  // A DSD source whose every output window starts on a whole byte is
  // filtered by byte lookups instead of over its bits expanded to doubles.
  tDsdByteFir byteFir;
  if (srcDsd && !fft && dsdByteFirApplies(plan.up, plan.down, taps)) {
    run.byteTables =
        static_cast<double*>(allocAligned(dsdByteFirTableDoubles(taps) * sizeof(double)));
    if (!run.byteTables) return fail(kTmErrFirMemory, TM_TXT_MALLOC_FIR);
    if (dsdByteFirBuild(&byteFir, run.byteTables, run.coefs, taps, plan.up, plan.down,
                        kDsdBitLevel) != 0)
      return fail(kTmErrFirMemory, TM_TXT_MALLOC_FIR);
  }
  clearDsfOffset();
  modSetup(pure);

  run.readBuf = static_cast<unsigned char*>(allocAligned(plan.readBufBytes));
  if (!run.readBuf) return kTmErrReadBufMemory;
  run.outBytes = static_cast<unsigned char*>(allocAligned(plan.outBufBytes));
  if (!run.outBytes) return kTmErrOutBufMemory;
  run.ring = static_cast<double2**>(std::calloc(plan.ringBlocks, sizeof(double2*)));
  run.pairs = static_cast<unsigned char**>(std::calloc(2 * plan.ringBlocks, sizeof(unsigned char*)));
  if (!run.ring || !run.pairs) return kTmErrRingMemory;
  run.ringCount = plan.ringBlocks;
  for (int i = 0; i < plan.ringBlocks; ++i) {
    run.ring[i] = static_cast<double2*>(allocAligned(1ULL * plan.ringPairs * sizeof(double2)));
    if (!run.ring[i]) return kTmErrRingMemory;
  }
  run.decoded = static_cast<double2*>(allocAligned(plan.decodedPairs * sizeof(double2)));
  if (!run.decoded) return kTmErrDecodeMemory;
  for (int i = 0; i < 2 * plan.ringBlocks; ++i) {
    run.pairs[i] = static_cast<unsigned char*>(allocAligned(plan.dsdPairBytes));
    if (!run.pairs[i]) return kTmErrDsdPairMemory;
    std::memset(run.pairs[i], kDsdSilence, plan.dsdPairBytes);  // a PCM source has none
  }
  run.upBuf = static_cast<double2*>(allocAligned((srcDsd || fft ? plan.upPairs : 1) * sizeof(double2)));
  if (!run.upBuf) return kTmErrUpBufMemory;
  run.dsdOut[0] = static_cast<unsigned char*>(allocAligned(plan.dsdOutBytes));
  run.dsdOut[1] = static_cast<unsigned char*>(allocAligned(plan.dsdOutBytes));
  if (!run.dsdOut[0] || !run.dsdOut[1]) return kTmErrDsdOutMemory;

  // ---- the target: a temporary file beside it, renamed over it at the end
  if (fileMode) {
    if (vfs_makeTempFile(&run.dst, dstPath, TM_CONVERT_TEMP_STEM, run.tempPath, kPathUnits) != 0 ||
        !run.dst) {
      run.dst = nullptr;
      return fail(kTmErrWriteOpen, TM_TXT_WRITE_OPEN);
    }
    run.tempLive = true;
    tBwfHdrParam hdr{};
    hdr.channels = static_cast<unsigned short>(dstCh);
    hdr.bitsPerSample = static_cast<unsigned short>(dstBits);
    hdr.sampleRate = dstFs;
    hdr.stereo = dstCh != 1 ? 1 : 0;
    hdr.rf64 = plan.rf64 ? 1 : 0;
    if (audiofile_createHeader(dstType, run.dst, &hdr, static_cast<unsigned>(dstType)) != 0)
      return fail(kTmErrCreateHeader, TM_TXT_CREATE_HEADER);
  }

  formatPhase.unlock();

  // ---- block loop
  const unsigned up = plan.up, down = plan.down;
  const unsigned long long frameBytes = 1ULL * srcCh * srcBits / 8;  // PCM
  const long long total = plan.total;
  const long long dsdBytesPerCh = (total + 7) / 8;                    // DSD
  const int stopCode = dstDsd ? kTmStoppedDsd : kTmStoppedPcm;
  const int blockBytes = dstBits == 1 ? static_cast<int>((plan.outBlock + 7) / 8)
                                      : static_cast<int>(plan.outBlock * 16);
  const int firLen = (srcDsd && !plan.sameRate) ? static_cast<int>(taps) : 0;
  const unsigned tapsSpan = taps > 0 ? taps : 1;
  const long long remSrc0 = plan.remSrc;
  long long remSrc = plan.remSrc;
  long long remOut = plan.outCount;
  unsigned long long produced = 0;
  unsigned long long writtenBytes = 0;
  long long blockIndex = 0;
  int phase = 0;
  double prevGain = 0.0;
  bool pureStarted = false, fading = false;
  int* const progress = send->progress;

  auto stopRun = [&]() {
    if (waitDone) waitDone();
    return stopCode;  // the temporary target is removed by `run`
  };

  while (remOut > 0) {
    const int slot = static_cast<int>((produced / plan.outBlock) % plan.ringBlocks);
    if (progress) {
      int pr = remSrc0 < 100 ? 100 : static_cast<int>(100 - remSrc / (remSrc0 / 100));
      storeShared(progress, std::max(0, std::min(100, pr)));
    }
    double2* block = run.ring[slot];
    std::memset(block, 0, sizeof(double2) * plan.outBlock);
    const unsigned n = static_cast<unsigned>(std::min<long long>(remOut, plan.outBlock));
    // Source samples the n outputs of this block reach.
    // Source samples the block reaches: what the n outputs' filter spans, or
    // one transform block in FFT mode.
    const unsigned long long need =
        fft ? kConvFftSize / up + 1 : (1ULL * down * (n - 1) + tapsSpan - 1) / up + 1;
    tPEQ* peq = loadShared(&com->peq);
    const bool eq = eqOn && peq != nullptr;
    unsigned char* pl = run.pairs[2 * slot];
    unsigned char* pr = run.pairs[2 * slot + 1];

    if (!srcDsd) {
      // Window of source frames [ws, ws + need): zeros outside the data.
      const long long ws = plan.inPos + blockIndex * plan.srcBlock - plan.histSamples;
      if (need * frameBytes > plan.readBufBytes) return fail(kTmErrReadData, TM_TXT_READ_DATA);
      std::memset(run.readBuf, 0, need * frameBytes);
      const long long f0 = std::max(0LL, ws);
      const long long f1 = std::min<long long>(total, ws + static_cast<long long>(need));
      if (f1 > f0) {
        bool seekFailed = false;
        const long got = readAt(run.src, dataOffset + f0 * frameBytes,
                                run.readBuf + (f0 - ws) * frameBytes, (f1 - f0) * frameBytes,
                                &seekFailed);
        if (seekFailed) return fail(kTmErrSeek, TM_TXT_SEEK);
        if (got < 0) return fail(kTmErrReadData, TM_TXT_READ_DATA);
      }
      if (wav2pcm(run.decoded, run.readBuf, static_cast<unsigned>(need),
                  static_cast<unsigned char>(srcCh), static_cast<unsigned char>(srcBits), nullptr,
                  formatTag) != 0)
        return fail(kTmErrWavToPcm, TM_TXT_WAV_TO_PCM);
      if (fft) {
        if (gAudio_upconvertFreqAxis(run.upBuf, run.decoded, nullptr, static_cast<unsigned>(need),
                                     srcFs, lcm32, 0, 0, 0, 0, nullptr) != 0)
          return fail(kTmErrUpConvert, TM_TXT_UP_CONVERT);
        if (gAudio_downconvertFreqAxis(block, run.upBuf, n, srcFs, dstFs, lcm32, 0, 0, run.fftB,
                                       run.fftC, taps, nullptr, 0, &aClassFFT,
                                       static_cast<int>(kConvFftSize), kFftStages, &vol, table, eq,
                                       peq) != 0)
          return fail(kTmErrDownConvert, TM_TXT_DOWN_CONVERT);
        // The transform form leaves the track EQ to its caller.
        if (eq) peqApply(peq, block, static_cast<int>(n));
      } else if (gAudio_downconvert(block, run.decoded, n, srcFs, dstFs, lcm32, 0, 0, run.coefs,
                                    taps, nullptr, 0, &vol, table, eq, peq, plan.gain) != 0) {
        return fail(kTmErrDownConvert, TM_TXT_DOWN_CONVERT);
      }
    } else {
      // Bits [bitPos, bitPos + need) of each channel; silence past the signal.
      const long long bitPos = plan.inPos + blockIndex * plan.srcBlock;
      const long long b0 = bitPos / 8;
      const unsigned bitOff = static_cast<unsigned>(bitPos % 8);
      const long long nb = (bitOff + static_cast<long long>(need) + 7) / 8;
      const long long valid = std::max(0LL, std::min(nb, dsdBytesPerCh - b0));
      if (valid > 0) {
        bool seekFailed = false;
        long got = 0;
        if (srcType == kTmFileDsf && srcCh != 1) {
          // Channel blocks of 4096 bytes: the data start at byte `off` of the
          // first channel's block of group g0.
          const long long g0 = b0 / kDsfBlock, off = b0 % kDsfBlock;
          const long long last = b0 + valid - 1;
          const long long g1 = last / kDsfBlock;
          const long long span =
              (g1 - g0) * srcCh * kDsfBlock + (srcCh - 1LL) * kDsfBlock + last % kDsfBlock + 1 - off;
          if (static_cast<unsigned long long>(span) > plan.readBufBytes)
            return fail(kTmErrDsfToDsd, TM_TXT_DSF_TO_DSD);
          std::memset(run.readBuf, kDsdSilenceLsbFirst, span);
          got = readAt(run.src, dataOffset + g0 * srcCh * kDsfBlock + off, run.readBuf, span,
                       &seekFailed);
          if (!seekFailed && got >= 0 &&
              dsf2dsd(run.pairs + 2 * slot, run.readBuf, static_cast<unsigned>(valid * 8),
                      static_cast<unsigned char>(srcCh), static_cast<unsigned>(off)) != 0)
            return fail(kTmErrDsfToDsd, TM_TXT_DSF_TO_DSD);
        } else if (srcType == kTmFileDsf) {
          std::memset(run.readBuf, kDsdSilenceLsbFirst, valid);
          got = readAt(run.src, dataOffset + b0, run.readBuf, valid, &seekFailed);
          if (!seekFailed && got >= 0 &&
              dsf2dsd(run.pairs + 2 * slot, run.readBuf, static_cast<unsigned>(valid * 8), 1, 0) != 0)
            return fail(kTmErrDsfToDsd, TM_TXT_DSF_TO_DSD);
        } else {
          std::memset(run.readBuf, kDsdSilence, valid * srcCh);
          got = readAt(run.src, dataOffset + b0 * srcCh, run.readBuf, valid * srcCh, &seekFailed);
          if (!seekFailed && got >= 0 &&
              dsdiff2dsd(run.pairs + 2 * slot, run.readBuf, static_cast<unsigned>(valid * 8),
                         static_cast<unsigned char>(srcCh)) != 0)
            return fail(kTmErrDsdiffToDsd, TM_TXT_DSDIFF_TO_DSD);
        }
        if (seekFailed) return fail(kTmErrSeek, TM_TXT_SEEK);
        if (got < 0) return fail(kTmErrReadData, TM_TXT_READ_DATA);
      }
      std::memset(pl + valid, kDsdSilence, nb - valid);
      std::memset(pr + valid, kDsdSilence, nb - valid);
      if (fft) {
        if (gAudio_upconvertFreqAxis(run.upBuf, nullptr, run.pairs + 2 * slot,
                                     static_cast<unsigned>(need), srcFs, lcm32, 0, 1, 0, bitOff,
                                     nullptr) != 0)
          return fail(kTmErrUpConvert, TM_TXT_UP_CONVERT);
        if (gAudio_downconvertFreqAxis(block, run.upBuf, n, srcFs, dstFs, lcm32, 0, 0, run.fftB,
                                       run.fftC, taps, nullptr, 0, &aClassFFT,
                                       static_cast<int>(kConvFftSize), kFftStages, &vol, table, eq,
                                       peq) != 0)
          return fail(kTmErrDownConvert, TM_TXT_DOWN_CONVERT);
        // The transform form leaves the track EQ to its caller.
        if (eq) peqApply(peq, block, static_cast<int>(n));
      } else if (byteFir.tables && bitOff == 0) {
        if (gAudio_downconvertDsdBytes(block, pl, pr, n, &byteFir, 0, &vol, table, eq, peq) != 0)
          return fail(kTmErrDownConvert, TM_TXT_DOWN_CONVERT);
      } else {
        void* in[2] = {pl, pr};
        if (gAudio_upconvert(run.upBuf, in, static_cast<unsigned>(need), srcFs, lcm32, 0, 1, 0,
                             bitOff, nullptr) != 0)
          return fail(kTmErrUpConvert, TM_TXT_UP_CONVERT);
        if (gAudio_downconvert(block, run.upBuf, n, srcFs, dstFs, lcm32, 0, 0, run.coefs, taps,
                               nullptr, 0, &vol, table, eq, peq, plan.gain) != 0)
          return fail(kTmErrDownConvert, TM_TXT_DOWN_CONVERT);
      }
    }
    produced += n;
    const int stream = loadShared(&com->stream);

    // ---- hand-over and packing
    unsigned long long writeBytes = 0;
    if (!dstDsd) {
      if (dstType == kTmFileWav && blockFin &&
          blockFin(produced, static_cast<int>(n), static_cast<int>(plan.outBlock), slot,
                   blockBytes, run.ring, run.pairs, firLen, stream) < 0)
        return stopRun();
      if (fileMode) {
        if (pcm2wav(run.outBytes, block, n, static_cast<unsigned char>(dstCh),
                    static_cast<unsigned char>(dstBits), loadShared(&com->dither)) != 0)
          return fail(kTmErrPcmToWav, TM_TXT_PCM_TO_WAV);
        writeBytes = 1ULL * n * dstCh * dstBits / 8;
      }
    } else if (!fileMode) {
      if (blockFin && blockFin(produced, static_cast<int>(n), static_cast<int>(plan.outBlock),
                               slot, blockBytes, run.ring, run.pairs, firLen, stream) < 0)
        return stopRun();
    } else {
      const double g = vol.gain;
      double modGain = g;
      if (gDsdPure) {
        if (!pureStarted) {
          prevGain = g;
          pureStarted = true;
          if (g < 1.0) {
            modFade(1);
            fading = true;
          }
        } else if (prevGain == 1.0 && g < 1.0) {
          fading = false;
          modFade(2);
        }
        modGain = fading ? prevGain : g;
      }
      if (!loadShared(&com->forceModulate) && gDsdPure && srcDsd && plan.sameRate) {
        std::memcpy(run.dsdOut[0], pl, (n + 7) / 8);
        std::memcpy(run.dsdOut[1], pr, (n + 7) / 8);
      } else {
        const int r = modBlock(run.dsdOut, block, n, phase, run.pairs + 2 * slot, taps, modGain);
        if (r < 0) return fail(kTmErrModulate, TM_TXT_MODULATE);
        phase = r;
      }
      prevGain = g;
      if (blockFin && blockFin(produced, static_cast<int>(n), static_cast<int>(plan.outBlock),
                               slot, blockBytes, run.ring, run.pairs, firLen, stream) < 0)
        return stopRun();
      if (dstType == kTmFileDsdiff) {
        if (dsd2dsdiff(run.outBytes, run.dsdOut, n, static_cast<unsigned char>(dstCh), nullptr) < 0)
          return fail(kTmErrDsdToDsdiff, TM_TXT_DSD_TO_DSDIFF);
        writeBytes = 1ULL * n * dstCh / 8;
      } else {
        unsigned count = 0, emitted = 0;
        if (dsd2dsf(run.outBytes, run.dsdOut, n, static_cast<unsigned char>(dstCh), 0, &count,
                    &emitted) < 0)
          return fail(kTmErrDsdToDsf, TM_TXT_DSD_TO_DSF);
        writeBytes = 1ULL * count * dstCh / 8;
      }
    }
    if (fileMode && writeBytes > 0) {
      if (v_write(run.dst, run.outBytes, static_cast<int>(writeBytes)) !=
          static_cast<long>(writeBytes))
        return fail(kTmErrWriteData, TM_TXT_WRITE_DATA);
    }
    writtenBytes += writeBytes;
    remOut -= n;
    remSrc -= plan.srcBlock;
    ++blockIndex;
  }

  // ---- finishing
  unsigned long long frames = produced;
  if (fileMode && dstType == kTmFileDsf && produced > 0) {
    unsigned count = 0, emitted = 0;
    if (dsd2dsf(run.outBytes, run.dsdOut, 0, static_cast<unsigned char>(dstCh), 1, &count,
                &emitted) < 0)
      return fail(kTmErrDsdToDsf, TM_TXT_DSD_TO_DSF);
    const unsigned long long bytes = 1ULL * count * dstCh / 8;
    if (bytes > 0 &&
        v_write(run.dst, run.outBytes, static_cast<int>(bytes)) != static_cast<long>(bytes))
      return fail(kTmErrWriteData, TM_TXT_WRITE_DATA);
    writtenBytes += bytes;
  }
  if (dstType == kTmFileDsdiff) frames = writtenBytes * 8 / dstCh;

  formatPhase.lock();
  audioFile_registerTagData(dstType, tagInfo);
  if (fileMode) {
    if (audiofile_updateDataSize(dstType, run.dst, writtenBytes, frames) != 0)
      return kTmErrUpdateSize;
    if (audiofile_saveCueData(dstType, run.dst, 0, 0, frames) < 0)
      puts("audiofile_saveCueData Error! ");
    if (audiofile_setStartSample(dstType, run.dst, startTime) < 0)
      puts("audiofile_setStartSample Error! ");
    // The target is complete only once every byte reached the disk.
    FILE* f = run.dst;
    run.dst = nullptr;
    if (v_close(f) != 0) return fail(kTmErrWriteData, TM_TXT_WRITE_DATA);
    if (vfs_renameOver(run.tempPath, dstPath) != 0) return fail(kTmErrWriteOpen, TM_TXT_WRITE_OPEN);
    run.tempLive = false;
  }
  formatPhase.unlock();
  if (progress) storeShared(progress, 100);
  __atomic_fetch_or(const_cast<int*>(&com->command), kTmCommandDone, __ATOMIC_ACQ_REL);
  if (waitDone)
    while (waitDone() == 0) {
    }
  return kTmOk;
}
