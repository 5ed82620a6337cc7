/*
 * Designs windowed-sinc low-pass filters and uses them to convert blocks of stereo pairs between
 * sample rates. Coefficients are made first; they then serve the polyphase converter directly, are
 * regrouped by phase into rows, or reach the FFT converter as a spectrum. An expansion step puts
 * PCM or DSD input into the layout the chosen converter reads. The converters compute filtered
 * sums, scale each by one envelope step and pass it through the pan matrix; the time-domain ones
 * can then run the EQ over the block. Envelope state lives in the caller's tDspVolParam and moves
 * one step per output, so blocks must be passed in stream order.
 */
#include "engine/firFilter.h"

#include <emmintrin.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/dsdDecimator.h"
#include "engine/fft.h"
#include "engine/firKernels.h"
#include "engine/peakEq.h"
#include "engine/panVol.h"

namespace {

struct Mix {
  __m128d cl, cr;  // x.l * (m0, m1) + x.r * (m2, m3)
};

// Loads the four gains as two columns, so that mixing a pair takes two multiplies and one add.
// Without a matrix the identity passes left to left and right to right.
Mix panMatrix(int source) {
  const double* m = getPanVol(source);
  Mix mx;
  if (m) {
    // _mm_set_pd takes the high lane first, so m[0] lands in the left lane and m[1] in the right.
    mx.cl = _mm_set_pd(m[1], m[0]);
    mx.cr = _mm_set_pd(m[3], m[2]);
  } else {
    mx.cl = _mm_set_pd(0.0, 1.0);
    mx.cr = _mm_set_pd(1.0, 0.0);
  }
  return mx;
}

// Each input channel is copied into both lanes and scaled by its column: left out is m0 l + m2 r,
// right out is m1 l + m3 r.
inline __m128d mix(const Mix& m, __m128d x) {
  const __m128d l = _mm_unpacklo_pd(x, x), r = _mm_unpackhi_pd(x, x);
  return _mm_add_pd(_mm_mul_pd(m.cl, l), _mm_mul_pd(m.cr, r));
}

// One envelope step; returns the new gain (1.0 without an envelope).
inline double envelopeStep(tDspVolParam* vol, const tDspVolItem* table) {
  if (!vol || !table) return 1.0;
  if (vol->segment < 0) vol->segment = 0;
  // At most one entry is entered per call, so entries sharing a position are passed on successive
  // outputs. The bound on segment + 1 keeps the last entry in force for good.
  if (vol->segment + 1 < kDspVolItems && table[vol->segment + 1].position <= vol->counter)
    ++vol->segment;
  const tDspVolItem& it = table[vol->segment];
  // Kinds 1 and -1 are ramps that add step to the running gain, so the sign of the change comes
  // from step and not from kind. Other kinds set the gain to value outright.
  vol->gain = (it.kind == 1 || it.kind == -1) ? vol->gain + it.step : it.value;
  ++vol->counter;
  return vol->gain;
}

// n envelope steps into r[0 .. n): the values and the state of n calls of
// envelopeStep, taken one stretch between two table entries at a time.
void envelopeSteps(tDspVolParam* vol, const tDspVolItem* table, double* r, unsigned n) {
  if (!vol || !table) {
    for (unsigned j = 0; j < n; ++j) r[j] = 1.0;
    return;
  }
  // The state is worked on in locals and written back once after the loop.
  int seg = vol->segment < 0 ? 0 : vol->segment;
  double gain = vol->gain;
  long long counter = vol->counter;
  for (unsigned j = 0; j < n;) {
    // The same single advance as in envelopeStep. If the entry after the new one is already due
    // too, the stretch below is cut to one output, and the next pass advances again.
    if (seg + 1 < kDspVolItems && table[seg + 1].position <= counter) ++seg;
    // This output and the ones after it up to the next entry's position.
    unsigned long long m = n - j;
    if (seg + 1 < kDspVolItems) {
      const long long next = table[seg + 1].position;
      const unsigned long long ahead =
          next > counter ? (unsigned long long)next - (unsigned long long)counter : 1;
      // With the next entry at position 100 and counter at 90, ten outputs are filled before the
      // table is looked at again; fewer if r ends sooner.
      if (ahead < m) m = ahead;
    }
    const tDspVolItem& it = table[seg];
    if (it.kind == 1 || it.kind == -1) {
      for (unsigned long long t = 0; t < m; ++t) {
        // The step is added once per output instead of computing gain + t * step, because repeated
        // addition rounds exactly as n single calls would.
        gain = gain + it.step;
        r[j + t] = gain;
      }
    } else {
      gain = it.value;
      for (unsigned long long t = 0; t < m; ++t) r[j + t] = gain;
    }
    counter += (long long)m;
    j += unsigned(m);
  }
  vol->segment = seg;
  vol->gain = gain;
  vol->counter = counter;
}

// _mm_load_pd needs a 16-byte boundary, so the pair arrays passed to the converters must be
// aligned to that.
inline __m128d ld(const double2* p) { return _mm_load_pd(&p->left); }

}  // namespace

long long getGcd(long long a, long long b) {
  if (a <= 0 || b <= 0) return 0;
  // The arguments may come in either order: when a < b the first pass merely swaps them.
  while (b != 0) {
    const long long t = a % b;
    a = b;
    b = t;
  }
  return a;
}

long long getLcm(long long a, long long b) {
  const long long g = getGcd(a, b);
  if (g == 0) return 0;
  // Dividing before multiplying keeps the intermediate value small. For 44100 and 48000 the gcd is
  // 300, giving 147 * 48000 = 7056000.
  return (a / g) * b;
}

int gAudio_designFir(double fs, double cutoff, int taps, double2* coefs, long long capacity,
                     unsigned up, double gain) {
  if (taps < 1 || capacity < 1 || !(fs > 0.0) || !coefs) return -1;
  const int h = taps / 2;
  // The window period is 2h for even taps and 2h + 1 for odd: 8 taps give h = 4, T = 8 and nine
  // coefficients, 9 taps give h = 4, T = 9 and also nine.
  const double T = double(2 * h + (taps % 2));
  // Zero stuffing leaves one non-zero pair in up, which lowers the level by that factor; scaling
  // the coefficients by up restores it.
  const double scale = double(up) * gain;
  long long w = 0;
  // w counts written pairs while i runs over the centred index, so a small capacity drops
  // coefficients from the right end only.
  for (int i = -h; i <= h && w < capacity; ++i, ++w) {
    double c;
    if (i == 0) {
      // The limit of the sinc at zero, where the general formula would divide by zero; the window
      // is 1 there.
      c = 2.0 * scale * cutoff / fs;
    } else {
      const double di = double(i);
      const double win = 0.35875 + 0.48829 * std::cos(2.0 * M_PI * di / T) +
                         0.14128 * std::cos(4.0 * M_PI * di / T) +
                         0.01168 * std::cos(6.0 * M_PI * di / T);
      c = std::sin(2.0 * M_PI * cutoff * di / fs) * scale / (M_PI * di) * win;
    }
    coefs[w].left = coefs[w].right = c;
  }
  const int written = int(w);
  for (; w < capacity; ++w) coefs[w].left = coefs[w].right = 0.0;
  return written;
}

void gAudio_setDecimFirParam(unsigned, double fs, double cutoff, int taps, double2* coefs,
                             unsigned up, double gain, unsigned fftSize) {
  if (taps < 1) return;
  // The designed length and not taps: for even taps it is taps + 1, so all coefficients are kept
  // even when fftSize is smaller.
  const long long n = 2LL * (taps / 2) + 1;
  gAudio_designFir(fs, cutoff, taps, coefs, n > fftSize ? n : fftSize, up, gain);
}

int gAudio_setMeterFirParam(double fs, double cutoff, int taps, double* tables) {
  if (taps < 1 || !tables || !(fs > 0.0)) return -1;
  const int h = taps / 2;
  const long long groups = taps / 8 + 1;
  const long long n = 2LL * h + 1;
  const long long size = n > groups * 8 ? n : groups * 8;
  // The tables read 8 * groups coefficients, which can be more than the n computed ones. The
  // zeroed tail makes the surplus bits count for nothing: 9 taps give 9 coefficients in 16 places.
  double* c = static_cast<double*>(std::calloc(size_t(size), sizeof(double)));
  if (!c) return -1;
  const double T = double(2 * h + 1);
  for (int i = -h; i <= h; ++i) {
    double v;
    if (i == 0) {
      v = 2.0 * cutoff / fs;
    } else {
      const double di = double(i);
      v = std::sin(2.0 * M_PI * cutoff * di / fs) / (M_PI * di) *
          (0.42 + 0.5 * std::cos(2.0 * M_PI * di / T) + 0.08 * std::cos(4.0 * M_PI * di / T));
    }
    c[i + h] = v;
  }
  for (long long j = 0; j < groups; ++j)
    for (int k = 0; k < 256; ++k) {
      double s = 0.0;
      // Bit 7 is the earliest bit of a byte and so meets the lowest coefficient. For k = 128 the
      // sum is c[8j] minus the seven after it; for k = 255 it is all eight added. One lookup thus
      // replaces eight multiply-adds.
      for (int m = 0; m < 8; ++m) s += ((k >> (7 - m)) & 1 ? 1.0 : -1.0) * c[8 * j + m];
      tables[256 * j + k] = s;
    }
  std::free(c);
  return 0;
}

namespace {
inline void fillPair(double2* out, double v) { out->left = out->right = v; }
inline double dsdLevel(const unsigned char* ch, unsigned long long bit) {
  // Bit 10, for example, is in byte 1 at shift 5, since the most significant bit comes first.
  return (ch[bit >> 3] >> (7 - (bit & 7))) & 1 ? kDsdBitLevel : -kDsdBitLevel;
}
}  // namespace

int gAudio_upconvert(double2* out, void** in, unsigned frames, unsigned srcFs, unsigned lcm,
                     unsigned char hold, unsigned char isDsd, unsigned lead, unsigned bitOffset,
                     FILE*) {
  if (!out || !in || srcFs == 0 || lcm % srcFs != 0) return -1;
  const unsigned up = lcm / srcFs;
  for (unsigned i = 0; i < lead; ++i) fillPair(&out[i], 0.0);
  if (isDsd) {
    const unsigned char* l = static_cast<const unsigned char*>(in[0]);
    const unsigned char* r = static_cast<const unsigned char*>(in[1]);
    if (!l || !r) return -1;
    if (hold) {
      for (unsigned i = 0; i < frames; ++i) {
        const double2 v{dsdLevel(l, i), dsdLevel(r, i)};
        // The index is widened to size_t before multiplying, so that up * i cannot wrap at 32 bits
        // on long blocks.
        for (unsigned k = 0; k < up; ++k) out[size_t(up) * i + k] = v;
      }
    } else {
      for (unsigned i = 0; i < frames; ++i)
        out[i] = double2{dsdLevel(l, bitOffset + i), dsdLevel(r, bitOffset + i)};
    }
    return 0;
  }
  const double2* p = static_cast<const double2*>(in[0]);
  if (!p) return -1;
  if (hold) {
    for (unsigned i = 0; i < frames; ++i)
      for (unsigned k = 0; k < up; ++k) out[lead + size_t(up) * i + k] = p[i];
  } else {
    for (unsigned i = 0; i < frames; ++i) out[lead + i] = p[i];
  }
  return 0;
}

namespace {
// An even number of 16-byte pairs per row makes each row begin on a 32-byte boundary, given that
// the storage does.
inline unsigned long long roundUp2(unsigned long long n) { return (n + 1) / 2 * 2; }
}  // namespace

tFirRows::~tFirRows() {
  std::free(pairs);
  std::free(start);
  std::free(slots);
}

int firRowsBuild(tFirRows* rows, const double2* coefs, unsigned taps, unsigned up, unsigned down) {
  if (!rows) return 1;
  // Old storage goes first and the fields are reset, so a rows object can be rebuilt, and a return
  // of 1 or -1 leaves it empty and fit for destruction.
  std::free(rows->pairs);
  std::free(rows->start);
  std::free(rows->slots);
  rows->pairs = nullptr;
  rows->start = nullptr;
  rows->slots = nullptr;
  rows->up = rows->down = rows->taps = rows->period = rows->periodStep = 0;
  // With up > taps some phases would have no tap at all, and the unsigned taps - 1 - phi below
  // would wrap.
  if (!coefs || up < 2 || up > taps || down == 0) return 1;
  const unsigned g = unsigned(getGcd(up, down));
  const unsigned period = up / g;
  // Rows in the order output 0, 1, 2 ... meet them (phase (-down i) mod
  // up); a phase that order never reaches (up and down not coprime) after.
  unsigned long long total = 0;
  // Phase phi owns the taps phi, phi + up, ... up to taps - 1. With taps = 7 and up = 3 the rows
  // hold 3, 2 and 2 taps, stored as 4, 2 and 2 pairs.
  for (unsigned phi = 0; phi < up; ++phi) total += roundUp2((taps - 1 - phi) / up + 1);
  // Row starts are kept as unsigned, so the total has to fit in 32 bits.
  if (total > 0xFFFFFFFFULL) return 1;
  // total is even, so the size is a multiple of the 32-byte alignment, as aligned_alloc expects.
  double2* pairs = static_cast<double2*>(std::aligned_alloc(32, total * sizeof(double2)));
  unsigned* start = static_cast<unsigned*>(std::malloc(size_t(up) * sizeof(unsigned)));
  tFirSlot* slots = static_cast<tFirSlot*>(std::malloc(size_t(period) * sizeof(tFirSlot)));
  if (!pairs || !start || !slots) {
    std::free(pairs);
    std::free(start);
    std::free(slots);
    return -1;
  }
  // ~0u marks a phase as not yet placed; place relies on it to ignore phases met twice.
  for (unsigned phi = 0; phi < up; ++phi) start[phi] = ~0u;
  unsigned long long at = 0;
  auto place = [&](unsigned phi) {
    if (start[phi] != ~0u) return;
    start[phi] = unsigned(at);
    const unsigned long long n = (taps - 1 - phi) / up + 1;
    for (unsigned long long k = 0; k < n; ++k) pairs[at + k] = coefs[phi + up * k];
    // The padding pair is zeroed, so it adds nothing if a sum takes it in.
    if (n % 2) pairs[at + n] = double2{0.0, 0.0};
    at += roundUp2(n);
  };
  for (unsigned long long t = 0; t < up; ++t) place(unsigned((up - (down * t) % up) % up));
  for (unsigned phi = 0; phi < up; ++phi) place(phi);
  for (unsigned long long t = 0; t < period; ++t) {
    // p + phi is the first multiple of up at or after p, where a real source pair sits. For up =
    // 3, down = 2, the phases are 0, 1, 2 and the first pairs 0, 1, 2; output 3 is back at phase
    // 0, two source pairs (periodStep) on.
    const unsigned long long p = down * t, phi = (up - p % up) % up;
    slots[t] = {start[phi], unsigned((p + phi) / up), (long long)((taps - 1 - phi) / up) + 1};
  }
  // The object is filled only now that all three allocations have succeeded; from here its
  // destructor owns them.
  rows->pairs = pairs;
  rows->start = start;
  rows->slots = slots;
  rows->up = up;
  rows->down = down;
  rows->taps = taps;
  rows->period = period;
  rows->periodStep = down / g;
  return 0;
}

int gAudio_downconvert(double2* out, const double2* in, unsigned frames, unsigned srcFs,
                       unsigned dstFs, unsigned lcm, unsigned char hold, unsigned lead,
                       const double2* coefs, unsigned taps, FILE* f, int source, tDspVolParam* vol,
                       const tDspVolItem* table, bool eq, tPEQ* peq, double gain) {
  return gAudio_downconvertRows(out, in, frames, srcFs, dstFs, lcm, hold, lead, coefs, taps, f,
                                source, vol, table, eq, peq, gain, nullptr);
}

int gAudio_downconvertRows(double2* out, const double2* in, unsigned frames, unsigned srcFs,
                           unsigned dstFs, unsigned lcm, unsigned char hold, unsigned lead,
                           const double2* coefs, unsigned taps, FILE*, int source,
                           tDspVolParam* vol, const tDspVolItem* table, bool eq, tPEQ* peq,
                           double gain, const tFirRows* rows) {
  if (!out || !in || srcFs == 0 || dstFs == 0 || lcm % srcFs != 0 || lcm % dstFs != 0) return -1;
  const unsigned long long up = lcm / srcFs, down = lcm / dstFs;
  const Mix m = panMatrix(source);
  // Held input is already at the lcm rate and equal rates need no filter, so both bypass the
  // coefficients, which may then be null.
  const bool fir = !hold && !(up == 1 && down == 1);
  if (fir && (!coefs || taps == 0)) return -1;
  const __m128d g = _mm_set1_pd(gain);
  auto emit = [&](unsigned i, double r, __m128d x) {
    const __m128d y = _mm_mul_pd(_mm_set1_pd(r), mix(m, x));
    // Adds to out instead of overwriting it, so several sources can be summed into one block.
    _mm_store_pd(&out[i].left, _mm_add_pd(ld(&out[i]), y));
  };
  if (!fir) {
    for (unsigned i = 0; i < frames; ++i) {
      const double r = envelopeStep(vol, table);
      emit(i, r, hold ? ld(&in[down * i]) : _mm_mul_pd(ld(&in[i]), g));
    }
    if (eq) peqApply(peq, out, int(frames));
    return 0;
  }
  // Rows built for other factors or another length would give wrong taps, so all three must match;
  // otherwise coefs is read with a stride of up.
  const bool byRows =
      rows && rows->pairs && rows->up == up && rows->down == down && rows->taps == taps;
  const unsigned long long stride = byRows ? 1 : up;
  // lead + p (p = down * i, the output instant) and p + taps - 1 (its last
  // tap), each kept as quotient and remainder by up and stepped by down
  // without a division; the indices are the same as the divisions give.
  const unsigned long long stepQ = down / up, stepR = down % up;
  unsigned long long pq = lead / up, pr = lead % up;
  unsigned long long tq = (taps - 1) / up, tr = (taps - 1) % up;
  // Each call moves the running quotients on by one output, so this must be called exactly once
  // per output and in order.
  auto window = [&](unsigned i) {
    const unsigned long long phi = pr == 0 ? 0 : up - pr;
    // p + phi = (pq or pq + 1) * up - lead
    const unsigned long long first = lead == 0 ? pq + (pr != 0) : (down * i + phi) / up;
    const unsigned long long last = tq;  // inclusive
    tFirWindow w{byRows ? rows->pairs + rows->start[phi] : coefs + phi, in + first,
                 (long long)(last - first) + 1};
    pq += stepQ;
    pr += stepR;
    // Both remainders are below up, so their sum is below 2 up and one subtraction is enough to
    // carry.
    if (pr >= up) {
      pr -= up;
      ++pq;
    }
    tq += stepQ;
    tr += stepR;
    if (tr >= up) {
      tr -= up;
      ++tq;
    }
    return w;
  };
  // Outputs i and i + period use the same phase and the same number of
  // taps; their windows lie down * period / up source pairs apart. Runs of
  // 2 period outputs are summed in such pairs, sharing the coefficient
  // loads; the rest in neighbour pairs. The envelope gains and windows are
  // taken in output order first, as the envelope steps are.
  const unsigned long long period = up / getGcd((long long)up, (long long)down);
  // With the rows and no lead, output i's window is slot i mod period
  // moved by whole turns.
  const bool bySlots = byRows && lead == 0;
  // Slots are used for the whole call or not at all, so the running quotients in window need not
  // be kept in step with them.
  const tFirSlot* const slots = bySlots ? rows->slots : nullptr;
  const double2* const rowPairs = bySlots ? rows->pairs : nullptr;
  unsigned slot = 0;
  // Source pair at which the current turn starts; slot and turn carry over from one span to the
  // next.
  const double2* turn = in;
  constexpr unsigned kSpan = 1024;
  double rs[kSpan];
  tFirWindow ws[kSpan];
  double2 xs[kSpan];
  for (unsigned i = 0; i < frames;) {
    const unsigned left = frames - i < kSpan ? frames - i : kSpan;
    unsigned span = left, shared = 0;
    if (period > 1 && 2 * period <= left) {
      // The longest whole number of double periods that fits. At up = 160 and down = 147 the
      // period is 160, so 960 of 1024 outputs go in shared pairs, and the next pass starts at
      // output 960.
      span = unsigned(left / (2 * period) * (2 * period));
      shared = unsigned(period);
    }
    envelopeSteps(vol, table, rs, span);
    if (bySlots) {
      for (unsigned j = 0; j < span; ++j) {
        const tFirSlot& t = slots[slot];
        ws[j] = tFirWindow{rowPairs + t.row, turn + t.first, t.n};
        if (++slot == period) {
          slot = 0;
          turn += rows->periodStep;
        }
      }
    } else {
      for (unsigned j = 0; j < span; ++j) ws[j] = window(i + j);
    }
    firSums(ws, span, shared, stride, xs);
    for (unsigned j = 0; j < span; ++j) emit(i + j, rs[j], ld(&xs[j]));
    i += span;
  }
  // Runs after the whole block is summed, so it also filters whatever out held before the call.
  if (eq) peqApply(peq, out, int(frames));
  return 0;
}

int gAudio_downconvertDsdBytes(double2* out, const unsigned char* l, const unsigned char* r,
                               unsigned frames, const tDsdByteFir* fir, int source,
                               tDspVolParam* vol, const tDspVolItem* table, bool eq, tPEQ* peq,
                               bool intoEmpty) {
  if (!out || !l || !r || !fir || !fir->tables) return -1;
  const Mix m = panMatrix(source);
  // Raw sums a chunk at a time, then the envelope and the matrix.
  constexpr unsigned kChunk = 512;
  double2 sums[kChunk];
  // One output moves the stream on by whole bytes, so the bit phase is the same for each output
  // and the same tables fit.
  const size_t step = fir->downBytes;
  for (unsigned i0 = 0; i0 < frames; i0 += kChunk) {
    const unsigned n = frames - i0 < kChunk ? frames - i0 : kChunk;
    dsdByteFirBlock(*fir, l + step * i0, r + step * i0, n, sums);
    for (unsigned i = 0; i < n; ++i) {
      const double g = envelopeStep(vol, table);
      const __m128d y = _mm_mul_pd(_mm_set1_pd(g), mix(m, ld(&sums[i])));
      // Adding to zero instead of storing y directly turns a -0.0 into +0.0, as adding to a
      // cleared block does. With intoEmpty, out is not read, so it may be uninitialized.
      const __m128d was = intoEmpty ? _mm_setzero_pd() : ld(&out[i0 + i]);
      _mm_store_pd(&out[i0 + i].left, _mm_add_pd(was, y));
    }
  }
  if (eq) peqApply(peq, out, int(frames));
  return 0;
}

int gAudio_upconvertFreqAxis(double2* out, const double2* pcmIn, unsigned char** dsdIn,
                             unsigned frames, unsigned srcFs, unsigned lcm, unsigned char hold,
                             unsigned char isDsd, unsigned lead, unsigned bitOffset, FILE* f) {
  if (!out || srcFs == 0 || lcm % srcFs != 0) return -1;
  const unsigned up = lcm / srcFs;
  if (hold) {
    void* in[2];
    if (isDsd) {
      if (!dsdIn) return -1;
      in[0] = dsdIn[0];
      in[1] = dsdIn[1];
    } else {
      // The cast only fits the void* interface: gAudio_upconvert turns it back into a const
      // pointer, and it reads in[1] for DSD only.
      in[0] = const_cast<double2*>(pcmIn);
      in[1] = nullptr;
    }
    return gAudio_upconvert(out, in, frames, srcFs, lcm, 1, isDsd, lead, bitOffset, f);
  }
  for (unsigned i = 0; i < lead; ++i) fillPair(&out[i], 0.0);
  if (isDsd) {
    if (!dsdIn || !dsdIn[0] || !dsdIn[1]) return -1;
    for (unsigned j = 0; j < frames; ++j) {
      double2* o = out + size_t(up) * j;
      o[0] = double2{dsdLevel(dsdIn[0], bitOffset + j), dsdLevel(dsdIn[1], bitOffset + j)};
      // The gaps are written explicitly because the transform reads every place of the lcm-rate
      // signal, unlike the polyphase form, which skips them.
      for (unsigned k = 1; k < up; ++k) fillPair(&o[k], 0.0);
    }
    return 0;
  }
  if (!pcmIn) return -1;
  for (unsigned j = 0; j < frames; ++j) {
    double2* o = out + lead + size_t(up) * j;
    o[0] = pcmIn[j];
    for (unsigned k = 1; k < up; ++k) fillPair(&o[k], 0.0);
  }
  return 0;
}

namespace {
// Owns an aligned work buffer, so each early return of the FFT converter frees what was allocated.
// p is null when the allocation failed and has to be tested.
struct Work {
  double2* p = nullptr;
  explicit Work(size_t n) {
    p = static_cast<double2*>(std::aligned_alloc(16, n * sizeof(double2)));
  }
  ~Work() { std::free(p); }
  Work(const Work&) = delete;
  Work& operator=(const Work&) = delete;
};
}  // namespace

int gAudio_downconvertFreqAxis(double2* out, const double2* in, unsigned frames, unsigned srcFs,
                               unsigned dstFs, unsigned lcm, unsigned char, unsigned,
                               const double2* specRe, const double2* specIm, unsigned taps, FILE*,
                               int source, classFFT* fft, int fftSize, int fftArg,
                               tDspVolParam* vol, const tDspVolItem* table, bool, tPEQ*) {
  if (!out || !in || !specRe || !specIm || !fft || fftSize < 1 || dstFs == 0 || srcFs == 0 ||
      lcm % dstFs != 0)
    return -1;
  const unsigned long long down = lcm / dstFs;
  // The last output reads index taps + down * (frames - 1), which must lie inside the block. The
  // test on frames keeps frames - 1 from wrapping at zero.
  if (frames > 0 && taps + down * (frames - 1) >= (unsigned long long)fftSize) return -1;
  const size_t n = size_t(fftSize) + 1;
  Work src(n), re(n), im(n);
  if (!src.p || !re.p || !im.p) return -1;
  // doFft destroys its input, so it is given a copy and in stays unchanged.
  std::memcpy(src.p, in, size_t(fftSize) * sizeof(double2));
  // fftArg is handed on as the stage count, so it must be log2(fftSize) and match the tables of
  // fft.
  if (fft->doFft(fftSize, fftArg, re.p, im.p, src.p) != 0) return -1;
  for (int k = 0; k < fftSize; ++k) {
    const __m128d a = ld(&re.p[k]), b = ld(&im.p[k]);
    const __m128d c = ld(&specRe[k]), d = ld(&specIm[k]);
    // Complex product (a + jb)(c + jd) per bin, one channel per lane. All four values are loaded
    // before either store, since re and im are overwritten in place.
    _mm_store_pd(&re.p[k].left, _mm_sub_pd(_mm_mul_pd(a, c), _mm_mul_pd(b, d)));
    _mm_store_pd(&im.p[k].left, _mm_add_pd(_mm_mul_pd(a, d), _mm_mul_pd(b, c)));
  }
  if (fft->doIfft(fftSize, fftArg, src.p, re.p, im.p) != 0) return -1;
  const Mix m = panMatrix(source);
  for (unsigned i = 0; i < frames; ++i) {
    const double r = envelopeStep(vol, table);
    // The product of spectra is a circular convolution, so the first results mix in the end of the
    // block. With taps = 8 the filter has nine coefficients and results 0 to 7 are affected;
    // reading starts at 8.
    const __m128d y = _mm_mul_pd(_mm_set1_pd(r), mix(m, ld(&src.p[taps + down * i])));
    _mm_store_pd(&out[i].left, y);
  }
  return 0;
}

int gAudioDecimationFir(double2* out, const double2* current, const double2* coefs, int taps,
                        const double2* history, int historyCount) {
  // Clamped so that neither loop passes the end of coefs: with 5 taps and a count of 2, history
  // takes coefs 0 and 1 and current takes 2 to 4.
  if (historyCount < 0) historyCount = 0;
  if (historyCount > taps) historyCount = taps;
  __m128d a = _mm_setzero_pd();
  for (int k = 0; k < historyCount; ++k)
    a = _mm_add_pd(a, _mm_mul_pd(ld(&history[k]), ld(&coefs[k])));
  for (int k = 0; k < taps - historyCount; ++k)
    a = _mm_add_pd(a, _mm_mul_pd(ld(&current[k]), ld(&coefs[historyCount + k])));
  _mm_store_pd(&out->left, a);
  return 0;
}
