// Waveform overview: every level of the min/max pyramid against a direct
// numpy computation on generated files, argument checks, cancel, progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/dsdDecimator.h"
#include "engine/firFilter.h"
#include "engine/tonmorph.h"
#include "engine/waveForm.h"
#include "tests/support/driverFiles.h"
#include "tests/support/entryFiles.h"
#include "tests/support/testEnv.h"
#include "tests/support/wavFixture.h"

namespace {

// Independent model of the overview: the finest points from the samples,
// the coarser levels as running extremes over ratio finest points.
const char* kModel = R"PY(
import sys, numpy as np
path, kind, start, end = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
ppl = [int(x) for x in sys.argv[5].split(',')]
data = open(path, 'rb').read()
def rev(b):
    return np.unpackbits(b.reshape(-1, 1), axis=1, bitorder='little').reshape(-1)
if kind == 'wav':
    ch, bits, off, nbytes, tag = [int(x) for x in sys.argv[6:11]]
    raw = np.frombuffer(data[off:off + nbytes], dtype=np.uint8)
    if bits == 64:
        x = np.frombuffer(raw.tobytes(), '<f8').astype(np.float64)
    elif bits == 32 and tag == 3:
        x = np.frombuffer(raw.tobytes(), '<f4').astype(np.float64)
    elif bits == 32:
        x = np.frombuffer(raw.tobytes(), '<i4').astype(np.float64) * 2.0**-31
    elif bits == 16:
        x = np.frombuffer(raw.tobytes(), '<i2').astype(np.float64) * 2.0**-15
    elif bits == 24:
        t = raw.reshape(-1, 3).astype(np.int64)
        v = (t[:, 0] << 8) | (t[:, 1] << 16) | (t[:, 2] << 24)
        x = ((v + 2**31) % 2**32 - 2**31).astype(np.float64) * 2.0**-31
    x = x.reshape(-1, ch)
    if ch == 1:
        x = np.concatenate([x, np.zeros_like(x)], axis=1)
    x = x * 0.8
    total = x.shape[0]
    dsd = False
else:
    ch, rate, off, nbytes = [int(x) for x in sys.argv[6:10]]
    raw = np.frombuffer(data[off:off + nbytes], dtype=np.uint8)
    if kind == 'dsf':
        blocks = raw.reshape(-1, ch, 4096)
        chans = [rev(blocks[:, c, :].reshape(-1)) for c in range(ch)]
    else:
        inter = raw.reshape(-1, ch)
        chans = [np.unpackbits(inter[:, c]) for c in range(ch)]
    if ch == 1:
        chans.append(np.unpackbits(np.full(len(chans[0]) // 8, 0x96, dtype=np.uint8)))
    taps = 255; h = taps // 2; T = 2 * h + 1
    fs = float(rate); cut = fs / 64.0
    i = np.arange(-h, h + 1, dtype=np.float64)
    with np.errstate(divide='ignore', invalid='ignore'):
        c = np.sin(2 * np.pi * cut * i / fs) / (np.pi * i)
    c[h] = 2 * cut / fs
    c = c * (0.42 + 0.5 * np.cos(2 * np.pi * i / T) + 0.08 * np.cos(4 * np.pi * i / T))
    c = c[:248]
    s = [b.astype(np.float64) * 2 - 1 for b in chans]
    lv = [np.correlate(v, c, 'valid') * 1.6 for v in s]
    total = nbytes * 8 // ch - 255
    dsd = True
fin = len(ppl) - 1
N = ppl[fin]
span = min(total, end) - start
per = -(-span // N)
if dsd:
    per = (per + 7) // 8 * 8
per = max(per, 1)
pts = []
for p in range(N):
    s0 = p * span // N + start
    if dsd:
        s0 = (s0 + 7) // 8 * 8
    n = min(per, max(total - s0, 0))
    if dsd:
        n = n // 8 * 8
    mx = np.zeros(2); mn = np.zeros(2)
    if n > 0:
        if dsd:
            js = np.arange(s0, s0 + n, 16)
            seg = np.stack([lv[0][js], lv[1][js]], axis=1)
        else:
            seg = x[s0:s0 + n]
        mx = np.maximum(mx, seg.max(axis=0)); mn = np.minimum(mn, seg.min(axis=0))
    pts.append((mx, mn))
for lev in range(len(ppl)):
    if lev == fin:
        out = pts
    else:
        r = N // ppl[lev]
        out = []
        for k in range(min(ppl[lev], N // r)):
            grp = pts[k * r:(k + 1) * r]
            out.append((np.maximum(0, np.max([g[0] for g in grp], axis=0)),
                        np.minimum(0, np.min([g[1] for g in grp], axis=0))))
    print(lev, len(out))
    for mx, mn in out:
        print('%.17g %.17g %.17g %.17g' % (mx[0], mx[1], mn[0], mn[1]))
)PY";

struct Pyramid {
  std::vector<long> ppl;
  std::vector<std::vector<double2>> mx, mn;
  std::vector<double2*> mxp, mnp;
  explicit Pyramid(std::vector<long> points) : ppl(std::move(points)) {
    for (long n : ppl) {
      mx.emplace_back(size_t(n), double2{-9, -9});
      mn.emplace_back(size_t(n), double2{9, 9});
    }
    for (size_t i = 0; i < ppl.size(); ++i) {
      mxp.push_back(mx[i].data());
      mnp.push_back(mn[i].data());
    }
  }
  int run(const std::string& path, long long start, unsigned long long end,
          volatile char* cancel = nullptr, unsigned long long* done = nullptr) {
    std::u16string p = tb::u16(path);
    return getAudioWaveForm(tb::wp(p), start, end, ppl.data(), mxp.data(), mnp.data(), cancel, done,
                            unsigned(ppl.size()));
  }
};

std::string join(const std::vector<long>& v) {
  std::string s;
  for (long x : v) s += (s.empty() ? "" : ",") + std::to_string(x);
  return s;
}

class WaveformOverview : public tb::ScratchDir {
 protected:
  // Runs the model and compares every level, point by point.
  void compare(Pyramid& pyr, const std::string& file, const std::string& kind, long long start,
               unsigned long long end, const std::string& fmt, double tol) {
    std::ofstream(path("model.py")) << kModel;
    std::string out;
    std::string cmd = std::string(tb::python()) + " " + tb::shellQuote(path("model.py")) + " " +
                      tb::shellQuote(file) + " " + kind + " " + std::to_string(start) + " " +
                      std::to_string(end) + " " + join(pyr.ppl) + " " + fmt;
    ASSERT_EQ(tb::run(cmd, &out), 0) << out;
    std::istringstream in(out);
    for (size_t lev = 0; lev < pyr.ppl.size(); ++lev) {
      size_t l = 0, n = 0;
      ASSERT_TRUE(in >> l >> n);
      ASSERT_EQ(l, lev);
      for (size_t k = 0; k < n; ++k) {
        double a, b, c, d;
        ASSERT_TRUE(in >> a >> b >> c >> d);
        ASSERT_LT(k, pyr.mx[lev].size());
        EXPECT_NEAR(pyr.mx[lev][k].left, a, tol) << "level " << lev << " point " << k;
        EXPECT_NEAR(pyr.mx[lev][k].right, b, tol) << "level " << lev << " point " << k;
        EXPECT_NEAR(pyr.mn[lev][k].left, c, tol) << "level " << lev << " point " << k;
        EXPECT_NEAR(pyr.mn[lev][k].right, d, tol) << "level " << lev << " point " << k;
      }
    }
  }
};

}  // namespace

TEST_F(WaveformOverview, PcmLevelsMatchModel) {
  const struct {
    unsigned channels, bits, tag;
    long long start;
    unsigned long long end;
    std::vector<long> ppl;
  } cases[] = {
      {2, 24, 1, 0, ~0ull, {10, 40, 400}},
      {2, 24, 1, 12345, 150000, {7, 50, 333}},  // a region inside the file
      {1, 24, 1, 3, ~0ull, {11, 1111}},
      {1, 16, 1, 5000, ~0ull, {3, 9, 27, 81, 243}},
      {2, 16, 1, 0, 1000, {500, 2000}},  // fewer samples than points
      {2, 16, 1, 1, 199999, {4, 1001}},  // odd lengths: the vector loop's tail
      {2, 32, 1, 0, ~0ull, {10, 100}},
      {1, 32, 3, 77, ~0ull, {10, 100}},
      {2, 32, 3, 0, ~0ull, {5, 250}},
      {2, 64, 3, 999, 100000, {10, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " ch " << c.bits << " bit from " << c.start);
    tb::WavGen g;
    g.channels = c.channels;
    g.bits = c.bits;
    g.tag = c.tag;
    g.frames = 200000;
    g.trailingList = true;  // chunks behind the samples are not samples
    ASSERT_TRUE(tb::entryWav(g).writeFile(path("w.wav")));
    Pyramid pyr(c.ppl);
    unsigned long long done = 0;
    ASSERT_EQ(pyr.run(path("w.wav"), c.start, c.end, nullptr, &done), c.ppl.back());
    EXPECT_EQ(done, (unsigned long long)c.ppl[0]);
    const unsigned long long bytes = g.frames * c.channels * c.bits / 8;
    compare(pyr, path("w.wav"), "wav", c.start, c.end,
            std::to_string(c.channels) + " " + std::to_string(c.bits) + " 44 " +
                std::to_string(bytes) + " " + std::to_string(c.tag),
            1e-12);
  }
}

TEST_F(WaveformOverview, DsdLevelsMatchModel) {
  const struct {
    int type;
    unsigned channels;
    long long start;
  } cases[] = {
      {kTmFileDsf, 2, 0},      {kTmFileDsf, 2, 100003}, {kTmFileDsf, 1, 4096 * 8 + 5},
      {kTmFileDsdiff, 2, 777}, {kTmFileDsdiff, 1, 0},   {kTmFileWsd, 2, 64},
      {kTmFileWsd, 1, 12345},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "type " << c.type << " " << c.channels << " ch from " << c.start);
    tb::DsdGen g;
    g.channels = c.channels;
    g.samples = 8 * 4096 * 6;
    std::string file, kind;
    tb::ByteImage img;
    unsigned long long off = 0, bytes = g.samples / 8 * c.channels;
    if (c.type == kTmFileDsf) {
      img = tb::entryDsf(g);
      file = path("d.dsf");
      kind = "dsf";
      off = 92;
    } else if (c.type == kTmFileDsdiff) {
      img = tb::entryDff(g);
      file = path("d.dff");
      kind = "dff";
      off = img.size() - bytes;
    } else {
      img = tb::entryWsd(g);
      file = path("d.wsd");
      kind = "wsd";
      off = 2048;
    }
    ASSERT_TRUE(img.writeFile(file));
    Pyramid pyr({4, 20, 100});
    ASSERT_EQ(pyr.run(file, c.start, ~0ull), 100);
    compare(pyr, file, kind, c.start, ~0ull,
            std::to_string(c.channels) + " 2822400 " + std::to_string(off) + " " +
                std::to_string(bytes),
            1e-6);  // sums are formed in float
  }
}

TEST_F(WaveformOverview, SilenceGivesZeroAtEveryLevel) {
  tb::ByteImage silent = tb::riffFile(
      {{"fmt ", tb::fmtPayload(2, 16, 48000)}, {"data", std::vector<uint8_t>(4 * 20000, 0)}});
  ASSERT_TRUE(silent.writeFile(path("s.wav")));
  Pyramid pyr({2, 10, 100});
  ASSERT_EQ(pyr.run(path("s.wav"), 0, ~0ull), 100);
  for (size_t lev = 0; lev < 3; ++lev)
    for (size_t k = 0; k < pyr.mx[lev].size(); ++k) {
      EXPECT_EQ(pyr.mx[lev][k].left, 0.0);
      EXPECT_EQ(pyr.mx[lev][k].right, 0.0);
      EXPECT_EQ(pyr.mn[lev][k].left, 0.0);
      EXPECT_EQ(pyr.mn[lev][k].right, 0.0);
    }
}

TEST_F(WaveformOverview, SevenLevelsCoarsestTakesOnePointPer512) {
  tb::WavGen g;
  g.frames = 3 * 4096 * 7;
  ASSERT_TRUE(tb::entryWav(g).writeFile(path("w.wav")));
  const long width = 2;
  Pyramid pyr(
      {width * 4, width * 8, width * 16, width * 32, width * 64, width * 128, width * 2048});
  ASSERT_EQ(pyr.run(path("w.wav"), 0, ~0ull), width * 2048);
  for (long k = 0; k < width * 4; ++k) {
    double want = 0;
    for (long j = 512 * k; j < 512 * (k + 1); ++j) want = std::max(want, pyr.mx[6][size_t(j)].left);
    EXPECT_EQ(pyr.mx[0][size_t(k)].left, want) << k;
  }
}

TEST_F(WaveformOverview, BadArgumentsAndFilesAreRefused) {
  tb::WavGen g;
  ASSERT_TRUE(tb::entryWav(g).writeFile(path("ok.wav")));
  ASSERT_TRUE(tb::writeFile(path("empty.wav"), {}));
  ASSERT_TRUE(tb::writeFile(path("junk.dsf"), std::vector<uint8_t>(100, 7)));
  // A WAV under a name whose extension no format claims: refused like the
  // file information refuses it, not read as WAV.
  ASSERT_TRUE(tb::entryWav(g).writeFile(path("wave.aif")));
  g.channels = 6;
  ASSERT_TRUE(tb::entryWav(g).writeFile(path("six.wav")));
  std::u16string ok = tb::u16(path("ok.wav"));
  long ppl[8] = {10, 10, 10, 10, 10, 10, 10, 10};
  std::vector<double2> buf(10);
  double2* arr[8];
  for (auto& a : arr) a = buf.data();
  long zero[2] = {10, 0}, wide[2] = {20, 10}, neg[2] = {-1, 10};
  double2* withNull[2] = {buf.data(), nullptr};
  const struct {
    const char* what;
    long* ppl;
    double2** mx;
    unsigned levels;
    long long start;
  } cases[] = {
      {"zero levels", ppl, arr, 0, 0},
      {"more levels than kept", ppl, arr, 8, 0},
      {"zero finest points", zero, arr, 2, 0},
      {"coarse level wider than the finest", wide, arr, 2, 0},
      {"negative points", neg, arr, 2, 0},
      {"null level array", ppl, withNull, 2, 0},
      {"no point counts", nullptr, arr, 2, 0},
      {"negative start", ppl, arr, 2, -5},
      {"start past the end", ppl, arr, 2, 1000000},
  };
  for (const auto& c : cases) {
    int r =
        getAudioWaveForm(tb::wp(ok), c.start, ~0ull, c.ppl, c.mx, c.mx, nullptr, nullptr, c.levels);
    EXPECT_LT(r, 0) << c.what;
  }
  testing::internal::CaptureStdout();
  const struct {
    const char* file;
    int code;
  } files[] = {
      {"missing.wav", -3}, {"empty.wav", -8}, {"junk.dsf", -7}, {"six.wav", -17}, {"wave.aif", -7}};
  for (const auto& f : files) {
    std::u16string p = tb::u16(path(f.file));
    EXPECT_EQ(getAudioWaveForm(tb::wp(p), 0, ~0ull, ppl, arr, arr, nullptr, nullptr, 1), f.code)
        << f.file;
  }
  testing::internal::GetCapturedStdout();
}

TEST_F(WaveformOverview, CancelFromAnotherThreadEndsPromptly) {
  // A large sparse file: the overview would read for a long while.
  const unsigned long long bytes = 1ull << 31;
  ASSERT_TRUE(tb::writeSparseRf64(path("big.wav"), 2, 16, 48000, bytes));
  Pyramid pyr({100, 1000});
  volatile char cancel = 0;
  unsigned long long done = 0;
  std::atomic<int> result{1};
  std::atomic<long long> endedNs{0};
  std::thread worker([&] {
    result = pyr.run(path("big.wav"), 0, ~0ull, &cancel, &done);
    endedNs = std::chrono::steady_clock::now().time_since_epoch().count();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const auto setAt = std::chrono::steady_clock::now();
  __atomic_store_n(const_cast<char*>(&cancel), 1, __ATOMIC_RELAXED);
  worker.join();
  ASSERT_EQ(result.load(), kTmErrCancelled);
  const auto took = std::chrono::nanoseconds(endedNs.load()) - setAt.time_since_epoch();
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 50);
  EXPECT_LT(__atomic_load_n(&done, __ATOMIC_ACQUIRE), 100u);
}

TEST_F(WaveformOverview, FileInformationOnAnotherThreadMeanwhile) {
  tb::WavGen g;
  g.frames = 400000;
  g.marks = {{10, "A"}, {2000, "B"}};
  ASSERT_TRUE(tb::entryWav(g).writeFile(path("w.wav")));
  tb::DsdGen d;
  ASSERT_TRUE(tb::entryDsf(d).writeFile(path("d.dsf")));
  std::atomic<bool> stop{false};
  std::atomic<int> infoFailures{0}, infoCalls{0};
  std::thread other([&] {
    std::u16string p = tb::u16(path("w.wav"));
    while (!stop.load()) {
      tAudioFileRawMark marks[kTmMarkCapacity];
      tAudioFileRawInfo raw{};
      raw.marks = marks;
      if (getAudioFileInformation(tb::wp(p), reinterpret_cast<unsigned*>(&raw)) != 0 ||
          raw.markCount != 2 || marks[1].position != 2000)
        ++infoFailures;
      ++infoCalls;
    }
  });
  // The overviews start once the other thread is calling, and it keeps
  // calling until they are done.
  while (infoCalls.load() == 0) std::this_thread::yield();
  for (int i = 0; i < 3; ++i) {
    Pyramid pyr({10, 100, 1000});
    unsigned long long done = 0;
    EXPECT_EQ(pyr.run(path("w.wav"), 0, ~0ull, nullptr, &done), 1000);
    EXPECT_EQ(done, 10u);
    Pyramid dsd({10, 100});
    EXPECT_EQ(dsd.run(path("d.dsf"), 0, ~0ull), 100);
  }
  const int during = infoCalls.load();
  while (infoCalls.load() < during + 2) std::this_thread::yield();
  stop = true;
  other.join();
  EXPECT_EQ(infoFailures.load(), 0);
}

namespace {

// Every level of two pyramids, bit for bit.
void expectSameBits(const Pyramid& a, const Pyramid& b) {
  for (size_t lev = 0; lev < a.ppl.size(); ++lev) {
    const size_t bytes = a.mx[lev].size() * sizeof(double2);
    EXPECT_EQ(std::memcmp(a.mx[lev].data(), b.mx[lev].data(), bytes), 0) << "level " << lev;
    EXPECT_EQ(std::memcmp(a.mn[lev].data(), b.mn[lev].data(), bytes), 0) << "level " << lev;
  }
}

struct DsdKernelScope {
  tDsdKernel saved = dsdKernel();
  ~DsdKernelScope() { dsdSetKernel(saved); }
};

}  // namespace

// The meter filter's SSE2 and AVX2 forms give the same overview of the same
// file: points of one byte, of odd byte counts, of whole 4096-byte blocks,
// and points longer than one read (several chunks each), from DSF and
// DSDIFF, stereo and mono.
TEST_F(WaveformOverview, DsdKernelsGiveTheSameBits) {
  if (!simdKernelAvailable(tSimdKernel::avx2)) GTEST_SKIP() << "no AVX2 on this CPU";
  DsdKernelScope scope;
  const struct {
    int type;
    unsigned channels;
    long long start;
    unsigned long long end;
    std::vector<long> ppl;
  } cases[] = {
      {kTmFileDsf, 2, 0, ~0ull, {8, 64, 4096}},
      {kTmFileDsf, 2, 13, 8 * 100003, {3, 33333}},  // one-byte points
      {kTmFileDsf, 1, 77, ~0ull, {7, 999}},         // odd byte counts
      {kTmFileDsf, 2, 8 * 4096, ~0ull, {1, 3}},     // points of several reads
      {kTmFileDsdiff, 2, 5, ~0ull, {10, 1001}},
      {kTmFileDsdiff, 1, 0, ~0ull, {2}},
  };
  tb::DsdGen g;
  g.samples = 8 * 4096 * 80;  // 2.6 M samples per channel: longer than one read
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " " << c.channels << " ch from "
                                    << c.start << " points " << c.ppl.back());
    g.channels = c.channels;
    const std::string file = path(c.type == kTmFileDsf ? "k.dsf" : "k.dff");
    ASSERT_TRUE((c.type == kTmFileDsf ? tb::entryDsf(g) : tb::entryDff(g)).writeFile(file));
    Pyramid sse(c.ppl), avx(c.ppl);
    ASSERT_TRUE(dsdSetKernel(tDsdKernel::sse2));
    ASSERT_EQ(sse.run(file, c.start, c.end), c.ppl.back());
    ASSERT_TRUE(dsdSetKernel(tDsdKernel::avx2));
    ASSERT_EQ(avx.run(file, c.start, c.end), c.ppl.back());
    expectSameBits(sse, avx);
    double hi = 0, lo = 0;  // the points compared hold a signal
    for (size_t k = 0; k < avx.mx.back().size(); ++k) {
      hi = std::max(hi, avx.mx.back()[k].left);
      lo = std::min(lo, avx.mn.back()[k].left);
    }
    EXPECT_GT(hi, 0.1);
    EXPECT_LT(lo, -0.1);
  }
}

// A pyramid whose levels nest (each coarser entry spans whole entries of the
// next finer level) is made level from level; the same levels inside a
// pyramid that does not nest are made from every point. Both give the same
// bits, for float samples with NaN, +-0, +-inf and subnormals too, and for
// DSD.
TEST_F(WaveformOverview, NestedLevelsEqualLevelsMadeFromEveryPoint) {
  const double inf = HUGE_VAL, nan = std::nan("");
  drv::Frames f(60000);
  for (size_t i = 0; i < f.size(); ++i) {
    const double t = double(i);
    f[i] = double2{0.6 * std::sin(t * 0.013) * std::sin(t * 0.0007),
                   -0.4 * std::cos(t * 0.021) + 1e-310 * double(i % 3)};
  }
  // Whole stretches of -0 and +0, special values scattered, one point of
  // NaN only.
  for (size_t i = 1000; i < 3000; ++i) f[i] = double2{-0.0, -0.0};
  for (size_t i = 3000; i < 3500; ++i) f[i] = double2{0.0, -0.0};
  for (size_t i = 9000; i < 9100; ++i) f[i] = double2{nan, nan};
  f[20000] = double2{inf, -inf};
  f[20001] = double2{nan, -inf};
  f[33333] = double2{-inf, nan};
  f[44444] = double2{4e-320, -4e-320};
  ASSERT_TRUE(drv::writeWav(path("f.wav"), 2, 32, 3, 48000, drv::pcmBytes(f, 2, 32, 3)));
  ASSERT_TRUE(drv::writeWav(path("d.wav"), 2, 64, 3, 48000, drv::pcmBytes(f, 2, 64, 3)));
  tb::DsdGen g;
  g.samples = 8 * 4096 * 40;
  ASSERT_TRUE(tb::entryDsf(g).writeFile(path("n.dsf")));

  const struct {
    const char* file;
    std::vector<long> nested, mixed;  // mixed: the nested levels and one that breaks them
  } cases[] = {
      {"f.wav", {6, 48, 384, 3072}, {6, 48, 384, 1024, 3072}},
      {"d.wav", {6, 48, 384, 3072}, {6, 48, 384, 1024, 3072}},
      {"f.wav", {1, 1, 7, 7000}, {1, 1, 7, 2300, 7000}},  // equal levels, a whole-file level
      {"n.dsf", {4, 64, 2048, 32768}, {4, 64, 2048, 5000, 32768}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file << " " << join(c.nested));
    Pyramid a(c.nested), b(c.mixed);
    ASSERT_EQ(a.run(path(c.file), 0, ~0ull), c.nested.back());
    ASSERT_EQ(b.run(path(c.file), 0, ~0ull), c.mixed.back());
    for (size_t lev = 0; lev < c.nested.size(); ++lev) {
      const size_t other = lev + 1 < c.nested.size() ? lev : c.mixed.size() - 1;
      const size_t bytes = a.mx[lev].size() * sizeof(double2);
      EXPECT_EQ(std::memcmp(a.mx[lev].data(), b.mx[other].data(), bytes), 0) << "level " << lev;
      EXPECT_EQ(std::memcmp(a.mn[lev].data(), b.mn[other].data(), bytes), 0) << "level " << lev;
    }
    // The coarsest level holds the signal's extremes (the special values
    // included where there are some).
    EXPECT_GT(a.mx[0][0].left, 0.1);
    EXPECT_LT(a.mn[0][0].right, -0.1);
  }
}

// Two overviews of one file on two threads at once (the waveform worker may
// split a request): each gives what it gives alone. Run under TSan too.
TEST_F(WaveformOverview, TwoOverviewsOfOneFileAtOnce) {
  tb::DsdGen g;
  g.samples = 8 * 4096 * 24;
  ASSERT_TRUE(tb::entryDsf(g).writeFile(path("t.dsf")));
  const std::vector<long> ppl = {10, 100, 2000};
  Pyramid alone(ppl);
  ASSERT_EQ(alone.run(path("t.dsf"), 0, ~0ull), 2000);
  for (int round = 0; round < 3; ++round) {
    Pyramid a(ppl), b(ppl);
    unsigned long long doneA = 0, doneB = 0;
    std::atomic<int> ra{0}, rb{0};
    std::thread ta([&] { ra = a.run(path("t.dsf"), 0, ~0ull, nullptr, &doneA); });
    std::thread tbr([&] { rb = b.run(path("t.dsf"), 0, ~0ull, nullptr, &doneB); });
    ta.join();
    tbr.join();
    ASSERT_EQ(ra.load(), 2000);
    ASSERT_EQ(rb.load(), 2000);
    EXPECT_EQ(doneA, 10u);
    EXPECT_EQ(doneB, 10u);
    expectSameBits(alone, a);
    expectSameBits(alone, b);
  }
}

namespace {

// The DSD overview's finest points straight from their definition: the
// meter value at channel byte b is the float sum, for j = 0..15 in that
// order, of (T_2j[B[b + 2j]] + T_2j+1[B[b + 2j + 1]]) with T_31 taken as
// 0; a point of n whole bytes from byte b0 takes 1.6 times the extremes of
// the values at b0, b0 + 2, ... (n + 1) / 2 of them, and 0.
struct MeterModel {
  std::vector<double> t;
  MeterModel() : t(32 * 256) { gAudio_setMeterFirParam(2822400.0, 44100.0, 255, t.data()); }
  float at(const std::vector<uint8_t>& B, size_t b) const {
    float acc = 0.0f;
    for (size_t j = 0; j < 16; ++j) {
      const float e = float(t[256 * (2 * j) + B[b + 2 * j]]);
      const float o = j == 15 ? 0.0f : float(t[256 * (2 * j + 1) + B[b + 2 * j + 1]]);
      acc += e + o;
    }
    return acc;
  }
  // Finest points of a region of `samples` per channel, as the overview
  // places them.
  void points(const std::vector<uint8_t>& B, uint64_t samples, long long start,
              unsigned long long end, long n, std::vector<double>* hi,
              std::vector<double>* lo) const {
    const unsigned long long total = samples - 255, last = std::min(total, end);
    const unsigned long long span = last - (unsigned long long)start;
    const unsigned long long per = ((span + n - 1) / n + 7) & ~7ull;
    hi->assign(size_t(n), 0.0);
    lo->assign(size_t(n), 0.0);
    for (long p = 0; p < n; ++p) {
      const unsigned long long s =
          ((unsigned long long)((unsigned __int128)p * span / n) + start + 7) & ~7ull;
      const unsigned long long bytes = s < total ? std::min(per, total - s) / 8 : 0;
      for (unsigned long long u = 0; u < (bytes + 1) / 2; ++u) {
        const double v = 1.6 * double(at(B, size_t(s / 8 + 2 * u)));
        (*hi)[size_t(p)] = std::max((*hi)[size_t(p)], v);
        (*lo)[size_t(p)] = std::min((*lo)[size_t(p)], v);
      }
    }
  }
};

}  // namespace

// The overview runs one window per byte grid along the stream and reuses
// what neighbouring points share; every point still equals its definition
// bit for bit: points of one byte, points whose first bytes alternate
// between odd and even, that overlap or leave gaps on their grid, regions,
// and points longer than one read.
TEST_F(WaveformOverview, DsdPointsEqualTheirDefinitionBitForBit) {
  const struct {
    int type;
    unsigned channels;
    long long start;
    unsigned long long end;
    long points;
  } cases[] = {
      {kTmFileDsf, 2, 0, ~0ull, 33333},        // about 78 samples: odd and even first bytes
      {kTmFileDsf, 2, 3, 8 * 200001, 200000},  // one byte each
      {kTmFileDsf, 2, 1000, ~0ull, 7777},      // 334 samples: gaps on each grid
      {kTmFileDsf, 2, 0, ~0ull, 4096},         // 640 samples, all on the even grid
      {kTmFileDsf, 1, 99, ~0ull, 1001},       {kTmFileDsf, 2, 0, ~0ull, 2},  // longer than one read
      {kTmFileDsdiff, 2, 17, 2000017, 3001},  {kTmFileDsdiff, 1, 0, ~0ull, 12345},
  };
  const MeterModel model;
  tb::DsdGen g;
  g.samples = 8 * 4096 * 80;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " " << c.channels << " ch from "
                                    << c.start << " points " << c.points);
    g.channels = c.channels;
    const std::string file = path(c.type == kTmFileDsf ? "m.dsf" : "m.dff");
    ASSERT_TRUE((c.type == kTmFileDsf ? tb::entryDsf(g) : tb::entryDff(g)).writeFile(file));
    Pyramid pyr({c.points});
    ASSERT_EQ(pyr.run(file, c.start, c.end), c.points);
    for (unsigned ch = 0; ch < c.channels; ++ch) {
      std::vector<double> hi, lo;
      model.points(tb::entryDsdChannel(ch, g.samples / 8, 0), g.samples, c.start, c.end, c.points,
                   &hi, &lo);
      size_t differ = 0, first = 0;
      for (size_t k = 0; k < size_t(c.points); ++k) {
        const double2& mx = pyr.mx[0][k];
        const double2& mn = pyr.mn[0][k];
        const bool same = std::memcmp(ch ? &mx.right : &mx.left, &hi[k], sizeof(double)) == 0 &&
                          std::memcmp(ch ? &mn.right : &mn.left, &lo[k], sizeof(double)) == 0;
        if (!same && differ++ == 0) first = k;
      }
      EXPECT_EQ(differ, 0u) << "channel " << ch << ", first at point " << first;
    }
  }
}
