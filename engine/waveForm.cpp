// Waveform overview: one sequential pass over a region builds the finest
// min/max level from the samples and every coarser level from the finest.
#include "engine/waveForm.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/firFilter.h"
#include "engine/packers.h"
#include "engine/sourceFile.h"
#include "formats/audioFile.h"
#include "formats/vfs.h"

namespace {

constexpr int kReadBufferBytes = 1024000;
constexpr int kMeterTaps = 255;
constexpr int kMeterTables = kMeterTaps / 8 + 1;  // 32 tables of 256 doubles
constexpr int kDsdLookahead = 256;                // samples the DSD filter looks ahead
constexpr int kDsdTailBytes = kDsdLookahead / 8;  // per channel
constexpr int kDsfBlock = 4096;
constexpr int kSeekTries = 5;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using CBuf = std::unique_ptr<T, FreeDeleter>;

template <typename T>
T* alignedAlloc(size_t bytes) {
  bytes = (bytes + 15) & ~size_t(15);
  void* p = std::aligned_alloc(16, bytes ? bytes : 16);
  return static_cast<T*>(p);
}

inline void grow(double2& mx, double2& mn, double l, double r) {
  if (l > mx.left) mx.left = l;
  if (r > mx.right) mx.right = r;
  if (l < mn.left) mn.left = l;
  if (r < mn.right) mn.right = r;
}

// Extremes of interleaved little-endian PCM, lane by lane (left, right; a
// mono file's right lane stays 0), already scaled by 0.8 as the overview
// shows them. Scaling is monotonic, so the extremes of the raw integers give
// exactly the values a per-sample conversion would give. `data` must allow
// reading one byte past the last sample.
template <typename T>
inline T loadAt(const unsigned char* p, size_t k) {
  T v;
  std::memcpy(&v, p + k * sizeof(T), sizeof(T));
  return v;
}

template <typename T>
inline void extremesOf(const unsigned char* v, unsigned frames, unsigned channels, T& maxL, T& maxR,
                       T& minL, T& minR) {
  if (channels == 1) {
    T a = maxL, b = minL;
    for (unsigned k = 0; k < frames; ++k) {
      const T x = loadAt<T>(v, k);
      a = x > a ? x : a;
      b = x < b ? x : b;
    }
    maxL = a;
    minL = b;
    return;
  }
  T a = maxL, b = maxR, c = minL, d = minR;
  for (unsigned k = 0; k < frames; ++k) {
    const T l = loadAt<T>(v, 2 * size_t(k)), r = loadAt<T>(v, 2 * size_t(k) + 1);
    a = l > a ? l : a;
    b = r > b ? r : b;
    c = l < c ? l : c;
    d = r < d ? r : d;
  }
  maxL = a;
  maxR = b;
  minL = c;
  minR = d;
}

void pcmExtremes(const unsigned char* data, unsigned frames, unsigned channels, unsigned bits,
                 unsigned short formatTag, double2& mx, double2& mn) {
  double hiL, hiR, loL, loR;
  if (bits == 16) {
    // Eight samples per step: lanes alternate left and right for stereo.
    __m128i hi = _mm_setzero_si128(), lo = _mm_setzero_si128();
    const unsigned n = frames * channels;
    unsigned k = 0;
    for (; k + 8 <= n; k += 8) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 2 * k));
      hi = _mm_max_epi16(hi, x);
      lo = _mm_min_epi16(lo, x);
    }
    alignas(16) int16_t h[8], l[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(h), hi);
    _mm_store_si128(reinterpret_cast<__m128i*>(l), lo);
    int16_t a = 0, b = 0, c = 0, d = 0;
    for (int i = 0; i < 8; ++i) {
      const bool right = channels == 2 && (i & 1);
      int16_t& mxv = right ? b : a;
      int16_t& mnv = right ? d : c;
      mxv = std::max(mxv, h[i]);
      mnv = std::min(mnv, l[i]);
    }
    for (; k < n; ++k) {
      int16_t v;
      std::memcpy(&v, data + 2 * k, 2);
      const bool right = channels == 2 && (k & 1);
      int16_t& mxv = right ? b : a;
      int16_t& mnv = right ? d : c;
      mxv = std::max(mxv, v);
      mnv = std::min(mnv, v);
    }
    const double s = 1.0 / 32768.0;
    hiL = a * s, hiR = b * s, loL = c * s, loR = d * s;
  } else if (bits == 24) {
    int32_t a = 0, b = 0, c = 0, d = 0;
    const unsigned n = frames * channels;
    auto at = [data](unsigned k) {
      uint32_t w;
      std::memcpy(&w, data + 3 * size_t(k), 4);  // the byte after the sample is dropped
      return int32_t(w << 8);
    };
    if (channels == 1) {
      for (unsigned k = 0; k < n; ++k) {
        const int32_t v = at(k);
        a = v > a ? v : a;
        c = v < c ? v : c;
      }
    } else {
      for (unsigned k = 0; k + 1 < n; k += 2) {
        const int32_t l = at(k), r = at(k + 1);
        a = l > a ? l : a;
        b = r > b ? r : b;
        c = l < c ? l : c;
        d = r < d ? r : d;
      }
    }
    const double s = 1.0 / 2147483648.0;
    hiL = a * s, hiR = b * s, loL = c * s, loR = d * s;
  } else if (bits == 32 && formatTag == 3) {
    float a = 0, b = 0, c = 0, d = 0;
    extremesOf<float>(data, frames, channels, a, b, c, d);
    hiL = a, hiR = b, loL = c, loR = d;
  } else if (bits == 32) {
    int32_t a = 0, b = 0, c = 0, d = 0;
    extremesOf<int32_t>(data, frames, channels, a, b, c, d);
    const double s = 1.0 / 2147483648.0;
    hiL = a * s, hiR = b * s, loL = c * s, loR = d * s;
  } else {
    double a = 0, b = 0, c = 0, d = 0;
    extremesOf<double>(data, frames, channels, a, b, c, d);
    hiL = a, hiR = b, loL = c, loR = d;
  }
  if (channels == 1) hiR = loR = 0.0;
  grow(mx, mn, hiL * 0.8, hiR * 0.8);
  grow(mx, mn, loL * 0.8, loR * 0.8);
}

struct FileCloser {
  FILE* f = nullptr;
  ~FileCloser() {
    if (f) v_close(f);
  }
};

bool cancelled(volatile char* cancel) {
  return cancel && __atomic_load_n(const_cast<char*>(cancel), __ATOMIC_RELAXED) != 0;
}

// A read-ahead window over the file: sequential points are served from
// memory, and the file is read in pieces of up to kReadBufferBytes.
class Window {
 public:
  Window(FILE* f, unsigned char* buf) : f_(f), buf_(buf) {}
  // Makes n bytes (n <= kReadBufferBytes) at file position pos available in
  // *out; bytes past the end of the file read as zero and are not counted in
  // *got. 0, kTmErrSeek or kTmErrReadData.
  int get(unsigned long long pos, size_t n, const unsigned char** out, size_t* got) {
    if (!valid_ || pos < base_ || pos + n > base_ + kReadBufferBytes ||
        (pos + n > base_ + len_ && !eof_)) {
      int r = fill(pos);
      if (r != 0) return r;
    }
    const size_t at = size_t(pos - base_);
    const size_t have = at < len_ ? len_ - at : 0;
    *got = have < n ? have : n;
    if (*got < n) std::memset(buf_ + at + *got, 0, n - *got);
    *out = buf_ + at;
    return 0;
  }

 private:
  int fill(unsigned long long pos) {
    valid_ = false;
    int tries = 0;
    while (v_lseek(f_, (long long)pos, 0) != 0)
      if (++tries == kSeekTries) return kTmErrSeek;
    size_t got = 0;
    while (got < size_t(kReadBufferBytes)) {
      long r = v_read(f_, buf_ + got, int(kReadBufferBytes - got));
      if (r <= 0) break;
      got += size_t(r);
    }
    if (got < size_t(kReadBufferBytes) && std::ferror(f_)) return kTmErrReadData;
    base_ = pos;
    len_ = got;
    eof_ = got < size_t(kReadBufferBytes);
    valid_ = true;
    return 0;
  }

  FILE* f_;
  unsigned char* buf_;
  unsigned long long base_ = 0;
  size_t len_ = 0;
  bool eof_ = false, valid_ = false;
};

// The meter filter output at byte pair u of a channel is
//   v(u) = sum over t = 0..30 of T_t[B[2u + t]]
// (T_t the filter's byte tables, the 32nd not consulted). Read the other
// way round, the byte at 2m adds T_30..T_0 (every second table) to the
// sixteen outputs m-15..m, and the byte at 2m+1 adds T_29..T_1 to m-14..m.
// So a window of sixteen running sums, one vector lookup per byte and a
// shift per output give every v(u) with 16 + 16 table reads instead of 31
// scattered ones, from 32 KiB of tables that stay in the first-level cache.
struct DsdWindowTables {
  alignas(16) float even[256][16];  // lane i: T_(30 - 2i)
  alignas(16) float odd[256][16];   // lane i: T_(31 - 2i); lane 0 unused (0)
};

void buildWindowTables(const double* design, DsdWindowTables* w) {
  for (int k = 0; k < 256; ++k)
    for (int i = 0; i < 16; ++i) {
      w->even[k][i] = float(design[256 * (30 - 2 * i) + k]);
      w->odd[k][i] = i == 0 ? 0.0f : float(design[256 * (31 - 2 * i) + k]);
    }
}

struct Window16 {
  __m128 r0 = _mm_setzero_ps(), r1 = _mm_setzero_ps(), r2 = _mm_setzero_ps(), r3 = _mm_setzero_ps();
  inline void add(const float* e, const float* o) {
    r0 = _mm_add_ps(r0, _mm_add_ps(_mm_load_ps(e), _mm_load_ps(o)));
    r1 = _mm_add_ps(r1, _mm_add_ps(_mm_load_ps(e + 4), _mm_load_ps(o + 4)));
    r2 = _mm_add_ps(r2, _mm_add_ps(_mm_load_ps(e + 8), _mm_load_ps(o + 8)));
    r3 = _mm_add_ps(r3, _mm_add_ps(_mm_load_ps(e + 12), _mm_load_ps(o + 12)));
  }
  inline float front() const { return _mm_cvtss_f32(r0); }
  // Drops the finished front sum and opens an empty one at the back.
  inline void shift() {
    const __m128 z = _mm_setzero_ps();
    r0 = _mm_shuffle_ps(_mm_move_ss(r0, r1), _mm_move_ss(r0, r1), _MM_SHUFFLE(0, 3, 2, 1));
    r1 = _mm_shuffle_ps(_mm_move_ss(r1, r2), _mm_move_ss(r1, r2), _MM_SHUFFLE(0, 3, 2, 1));
    r2 = _mm_shuffle_ps(_mm_move_ss(r2, r3), _mm_move_ss(r2, r3), _MM_SHUFFLE(0, 3, 2, 1));
    r3 = _mm_shuffle_ps(_mm_move_ss(r3, z), _mm_move_ss(r3, z), _MM_SHUFFLE(0, 3, 2, 1));
  }
};

// Min/max of 1.6 v(u) for u = 0 .. (bytes + 1) / 2 - 1 of both channels
// (every 16th sample); reads 30 bytes past `bytes` of each channel.
void dsdExtremes(const DsdWindowTables& w, const unsigned char* L, const unsigned char* R,
                 size_t bytes, double2& mx, double2& mn) {
  const size_t outputs = (bytes + 1) / 2;
  Window16 wl, wr;
  double hiL = mx.left, hiR = mx.right, loL = mn.left, loR = mn.right;
  for (size_t m = 0; m < outputs + 15; ++m) {
    wl.add(w.even[L[2 * m]], w.odd[L[2 * m + 1]]);
    wr.add(w.even[R[2 * m]], w.odd[R[2 * m + 1]]);
    if (m >= 15) {
      const double vl = 1.6 * double(wl.front()), vr = 1.6 * double(wr.front());
      hiL = vl > hiL ? vl : hiL;
      hiR = vr > hiR ? vr : hiR;
      loL = vl < loL ? vl : loL;
      loR = vr < loR ? vr : loR;
    }
    wl.shift();
    wr.shift();
  }
  mx = double2{hiL, hiR};
  mn = double2{loL, loR};
}

// The overview behind the entry point.
int waveForm(const short* path, long long start, unsigned long long end, const long* pointsPerLevel,
             double2** maxLevels, double2** minLevels, volatile char* cancel,
             unsigned long long* done, unsigned int levels) {
  // Arguments: every level must have room and no more points than the finest.
  if (!path || !pointsPerLevel || !maxLevels || !minLevels || levels == 0 ||
      levels > kWaveFormMaxLevels || start < 0)
    return kTmErrBadArgument;
  const unsigned fin = levels - 1;
  const long points = pointsPerLevel[fin];
  if (points <= 0) return kTmErrBadArgument;
  long ratio[kWaveFormMaxLevels];
  for (unsigned i = 0; i < levels; ++i) {
    if (pointsPerLevel[i] <= 0 || pointsPerLevel[i] > points || !maxLevels[i] || !minLevels[i])
      return kTmErrBadArgument;
    ratio[i] = points / pointsPerLevel[i];
  }

  FileCloser file;
  int type = -1;
  const int opened = tonmorph_openSource(path, "rb", kTmFileFromExtension, &file.f, &type);
  if (opened == kTmErrReadOpen) {
    puts(TM_TXT_READ_OPEN);
    return kTmErrWriteOpen;
  }
  if (opened != 0) return opened;

  // Reading the header touches no shared state of the format modules: no
  // lock beside a conversion or another overview.
  tTmSourceFormat fmt;
  if (const int r = tonmorph_readSourceFormat(type, file.f, &fmt); r != 0) return r;
  const unsigned rate = fmt.rate, bits = fmt.bits, channels = fmt.channels;
  const unsigned short formatTag = fmt.formatTag;
  const unsigned long long dataOffset = fmt.dataOffset, dataBytes = fmt.dataBytes;
  const bool dsd = type == kTmFileDsf || type == kTmFileDsdiff || type == kTmFileWsd;
  // The decoders take one or two channels; a PCM depth they do not know is
  // refused before any buffer is sized by it.
  if (dsd && (channels > 2 || bits != 1)) {
    if (type != kTmFileDsf) puts(TM_TXT_DSDIFF_TO_DSD);
    return type == kTmFileDsf ? kTmErrDsfToDsd : kTmErrDsdiffToDsd;
  }
  if (!dsd && (channels > 2 || (bits != 16 && bits != 24 && bits != 32 && bits != 64)))
    return kTmErrWavToPcm;

  CBuf<DsdWindowTables> tables;
  if (dsd) {
    std::unique_ptr<double[]> design(new (std::nothrow) double[kMeterTables * 256]);
    tables.reset(alignedAlloc<DsdWindowTables>(sizeof(DsdWindowTables)));
    if (!design || !tables) return kTmErrDecodeMemory;
    if (gAudio_setMeterFirParam(double(rate), double(rate) / 64.0, kMeterTaps, design.get()) != 0)
      return kTmErrDecodeMemory;
    buildWindowTables(design.get(), tables.get());
  }

  unsigned long long total = dataBytes * 8 / tonmorph_frameBits(fmt);
  if (dsd)
    total = total > (unsigned long long)(kDsdLookahead - 1) ? total - (kDsdLookahead - 1) : 0;
  const unsigned long long last = std::min(total, end);
  if (last <= (unsigned long long)start) return kTmErrNothingToConvert;
  const unsigned long long span = last - (unsigned long long)start;
  unsigned long long perPoint =
      (span + (unsigned long long)points - 1) / (unsigned long long)points;
  if (dsd) perPoint = (perPoint + 7) & ~7ull;
  if (perPoint == 0) perPoint = 1;

  const unsigned long long chunkSize =
      dsd ? 2048000ull / channels : 8192000ull / tonmorph_frameBits(fmt);
  const unsigned frameBytes = dsd ? 0 : bits * channels / 8;

  CBuf<unsigned char> dsdL, dsdR;
  const size_t dsdArray = size_t(chunkSize / 8) + kDsdTailBytes + 16;
  if (dsd) {
    dsdL.reset(alignedAlloc<unsigned char>(dsdArray));
    dsdR.reset(alignedAlloc<unsigned char>(dsdArray));
    if (!dsdL || !dsdR) return kTmErrDecodeMemory;
  }

  double2 runMax[kWaveFormMaxLevels], runMin[kWaveFormMaxLevels];
  long countdown[kWaveFormMaxLevels], index[kWaveFormMaxLevels];
  for (unsigned i = 0; i < levels; ++i) {
    runMax[i] = runMin[i] = double2{0.0, 0.0};
    countdown[i] = ratio[i];
    index[i] = 0;
  }

  // The read buffer only once the file is known to be one this call reads.
  CBuf<unsigned char> readBuf(alignedAlloc<unsigned char>(kReadBufferBytes + 2 * kDsfBlock));
  if (!readBuf) return kTmErrPathMemory;
  Window window(file.f, readBuf.get());
  for (long p = 0; p < points; ++p) {
    unsigned long long s =
        (unsigned long long)((unsigned __int128)p * span / (unsigned long long)points) +
        (unsigned long long)start;
    if (dsd) s = (s + 7) & ~7ull;
    double2 pmax{0.0, 0.0}, pmin{0.0, 0.0};
    // The point's samples, never past the sample data.
    unsigned long long remaining = s < total ? std::min(perPoint, total - s) : 0;
    unsigned long long offsetInPoint = 0;
    while (remaining > 0) {
      if (cancelled(cancel)) return kTmErrCancelled;
      unsigned long long chunk = std::min(chunkSize, remaining);
      const unsigned long long first = s + offsetInPoint;
      if (!dsd) {
        const unsigned char* data = nullptr;
        size_t got = 0;
        int r =
            window.get(dataOffset + first * frameBytes, size_t(chunk * frameBytes), &data, &got);
        if (r != 0) {
          puts(r == kTmErrSeek ? TM_TXT_SEEK : TM_TXT_READ_DATA);
          return r;
        }
        unsigned frames = unsigned(got / frameBytes);
        if (frames == 0) break;
        pcmExtremes(data, frames, channels, bits, formatTag, pmax, pmin);
        if (frames < chunk) {
          remaining = 0;
          break;
        }
      } else {
        chunk &= ~7ull;
        if (chunk == 0) break;
        const unsigned long long perChannel = chunk / 8 + kDsdTailBytes;
        tAfDsdSpan at;
        audiofile_dsdChannelSpan(fmt, first / 8, perChannel, &at);
        const unsigned blockOffset = at.blockOffset;
        const unsigned char* data = nullptr;
        size_t got = 0;
        int r = window.get(dataOffset + at.start, size_t(at.span), &data, &got);
        if (r != 0) {
          puts(r == kTmErrSeek ? TM_TXT_SEEK : TM_TXT_READ_DATA);
          return r;
        }
        if (got == 0) break;
        unsigned char* pair[2] = {dsdL.get(), dsdR.get()};
        if (audiofile_dsdToChannels(fmt, data, perChannel, blockOffset, pair, 2) != 0) {
          const bool dsf = type == kTmFileDsf;
          puts(dsf ? TM_TXT_DSF_TO_DSD : TM_TXT_DSDIFF_TO_DSD);
          return dsf ? kTmErrDsfToDsd : kTmErrDsdiffToDsd;
        }
        dsdExtremes(*tables, dsdL.get(), dsdR.get(), size_t(chunk / 8), pmax, pmin);
      }
      remaining -= chunk;
      offsetInPoint += chunk;
    }

    maxLevels[fin][p] = pmax;
    minLevels[fin][p] = pmin;
    for (unsigned i = 0; i < fin; ++i) {
      runMax[i].left = std::max(runMax[i].left, pmax.left);
      runMax[i].right = std::max(runMax[i].right, pmax.right);
      runMin[i].left = std::min(runMin[i].left, pmin.left);
      runMin[i].right = std::min(runMin[i].right, pmin.right);
      if (--countdown[i] == 0) {
        if (index[i] < pointsPerLevel[i]) {
          maxLevels[i][index[i]] = runMax[i];
          minLevels[i][index[i]] = runMin[i];
        }
        ++index[i];
        runMax[i] = runMin[i] = double2{0.0, 0.0};
        countdown[i] = ratio[i];
      }
    }
    if (done) {
      unsigned long long d = fin == 0 ? (unsigned long long)(p + 1)
                                      : (unsigned long long)std::min(index[0], pointsPerLevel[0]);
      __atomic_store_n(done, d, __ATOMIC_RELEASE);  // publishes the points
    }
  }
  return int(points);
}
}  // namespace

int getAudioWaveForm(short* path, long long start, unsigned long long end, long* pointsPerLevel,
                     double2** maxLevels, double2** minLevels, volatile char* cancel,
                     unsigned long long* done, unsigned int levels) {
  return tonmorph_guard(kTmErrDecodeMemory, [&] {
    return waveForm(path, start, end, pointsPerLevel, maxLevels, minLevels, cancel, done, levels);
  });
}
