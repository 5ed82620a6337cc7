// Entry-point helpers: file type from the extension, pan and volume matrix.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "engine/tonmorph.h"
#include "formats/audioFile.h"
#include "tests/support/testEnv.h"

// Checks the library's entry points by calling them directly on small in-memory inputs and
// comparing return codes, written values and untouched guard entries. Some of the calls share
// global state: the pan and volume lookup reads whatever matrix pPanVol points at, and the
// spectrum functions need a preceding initAnalyzingFFTparams for the same size. The last test
// covers the wrappers that keep exceptions from leaving the library.
TEST(EntryFileType, FromExtension) {
  const struct {
    const char* path;
    int type;
  } cases[] = {
      {"a.wav", kTmFileWav},
      {"a.WAV", kTmFileWav},
      {"/x/y/a.dsf", kTmFileDsf},
      {"a.DsF", kTmFileDsf},
      {"a.dff", kTmFileDsdiff},
      {"a.wsd", kTmFileWsd},
      {"a.aif", -1},
      {"a.flac", -1},
      {"a.mp3", -1},
      {"noext", -1},
      {"dir.wav/file", -1},
      {"a.wav.bak", -1},
      {"a.wavx", -1},
      {"", -1},
      {".wav", kTmFileWav},
  };
  for (const auto& c : cases) {
    std::u16string p = tb::u16(c.path);
    EXPECT_EQ(getFileTypeFromExtention(tb::wp(p)), c.type) << c.path;
  }
  EXPECT_EQ(getFileTypeFromExtention(nullptr), -1);
}

TEST(EntryPanVol, AddressOfEachSource) {
  double m[16];
  for (int i = 0; i < 16; ++i) m[i] = i;
  // The pointer is global and m lives on this stack frame, so the previous value is put back at
  // the end.
  double* saved = pPanVol;
  pPanVol = nullptr;
  EXPECT_EQ(getPanVol(0), nullptr);
  pPanVol = m;
  for (int s = 0; s < kTmPanVolSources; ++s) {
    // Each source owns four consecutive doubles. Since m[i] equals i, source 1 starts at m + 4 and
    // its last entry reads 7.
    ASSERT_EQ(getPanVol(s), m + 4 * s);
    EXPECT_EQ(getPanVol(s)[3], 4 * s + 3);
  }
  EXPECT_EQ(getPanVol(-1), nullptr);
  EXPECT_EQ(getPanVol(kTmPanVolSources), nullptr);
  // More entries than the two channels must not write past them.
  int pans[8] = {1, 2, 3, 4, 5, 6, 7, 8}, vols[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  setPanVol(8, pans, vols);
  init_PanVol();
  calcPanVol();
  pPanVol = saved;
}

// ---------------------------------------------------------------------------
// Spectrum analyser entry points.
#include <cmath>
#include <vector>

TEST(EntryAnalyser, SetUpRefusesSizesOutsideItsTables) {
  const struct {
    int points;
    bool ok;
  } cases[] = {{8192, true}, {32768, true}, {2, true},     {1, true},    {65536, false},
               {0, false},   {-8, false},   {3000, false}, {8191, false}};
  for (const auto& c : cases) {
    long r = initAnalyzingFFTparams(c.points, 48000);
    if (c.ok)
      EXPECT_EQ(r, 0) << c.points;
    else
      EXPECT_LT(r, 0) << c.points;
  }
}

TEST(EntryAnalyser, FullScaleSineReadsZeroDecibels) {
  // 8192 is 2 to the 13th, hence 13 stages. Bin 512 gives a period of exactly 16 samples, so the
  // block holds whole cycles and the tone does not smear into distant bins.
  const int n = 8192, stages = 13, bin = 512;
  ASSERT_EQ(initAnalyzingFFTparams(n, 48000), 0);
  std::vector<double2> in(n);
  for (int i = 0; i < n; ++i) {
    double ph = 2 * M_PI * bin * i / n;
    in[size_t(i)] = double2{std::sin(ph), 0.5 * std::cos(ph)};
  }
  std::vector<double> left(n), right(n);
  for (auto fn : {analyzeFFTspectrum, analyzeFFTspectrum2}) {
    // The functions take a mutable buffer, so each gets a fresh copy and the second result cannot
    // depend on the first call.
    std::vector<double2> copy = in;
    ASSERT_EQ(fn(n, stages, left.data(), right.data(), copy.data()), 0);
    EXPECT_NEAR(left[bin], 0.0, 0.01);
    EXPECT_NEAR(right[bin], 20 * std::log10(0.5), 0.01);
    EXPECT_LT(left[bin + 40], -100.0);
  }
  // A size other than the one set up is refused, not read past the tables.
  std::vector<double2> big(16384);
  std::vector<double> l2(16384), r2(16384);
  EXPECT_LT(analyzeFFTspectrum(16384, 14, l2.data(), r2.data(), big.data()), 0);
}

TEST(EntryAnalyser, DsdBitsExpandToLevels) {
  // Bits expand from the most significant down: 0x80 sets level 0 and 0x01 sets level 7. Twelve
  // levels use only the first four bits of the second byte, so index 8 is the top bit of 0xFF.
  unsigned char l[2] = {0x80, 0xFF}, r[2] = {0x01, 0x00};
  int outL[12], outR[12];
  ASSERT_EQ(
      decimationDsdData(12, 0, outL, outR, reinterpret_cast<int*>(l), reinterpret_cast<int*>(r)),
      0);
  EXPECT_EQ(outL[0], 2147483647);
  EXPECT_EQ(outL[1], -2147483647);
  EXPECT_EQ(outL[8], 2147483647);
  EXPECT_EQ(outR[7], 2147483647);
  EXPECT_EQ(outR[0], -2147483647);
}

// ---------------------------------------------------------------------------
// Filter design entry points of the meter path.
TEST(EntryFilters, DecimationDesignStaysInsideTheCallersArray) {
  for (int taps : {25, 511, 24}) {
    SCOPED_TRACE(taps);
    // Four extra entries hold 7.0 as a guard; any write past taps changes one.
    std::vector<double2> coefs(size_t(taps) + 4, double2{7.0, 7.0});
    setDecimationFirParam(taps, coefs.data(), 48000.0, 12000.0, 1.0);
    for (size_t k = size_t(taps); k < coefs.size(); ++k) EXPECT_EQ(coefs[k].left, 7.0) << k;
    // A symmetric low-pass with both lanes equal, passing DC at about unit gain.
    double dc = 0;
    for (int k = 0; k < taps; ++k) {
      EXPECT_EQ(coefs[size_t(k)].left, coefs[size_t(k)].right);
      dc += coefs[size_t(k)].left;
    }
    // The even length, 24, is checked only for bounds and equal lanes.
    if (taps % 2) {
      for (int k = 0; k < taps / 2; ++k)
        EXPECT_DOUBLE_EQ(coefs[size_t(k)].left, coefs[size_t(taps - 1 - k)].left);
      EXPECT_NEAR(dc, 1.0, 0.02);
    }
  }
}

TEST(EntryFilters, MeterTablesAndDecimationThroughTheEntryPoints) {
  // 25 taps, eight to a byte, round up to four tables of 256 entries; the last eight doubles are
  // the guard.
  std::vector<double> tables(4 * 256 + 8, 5.0);
  setMeterFirParam(25, tables.data(), 2822400.0, 44100.0);
  for (size_t k = 4 * 256; k < tables.size(); ++k) EXPECT_EQ(tables[k], 5.0);
  // Complementary bytes give opposite sums.
  EXPECT_DOUBLE_EQ(tables[0x00], -tables[0xFF]);
  EXPECT_DOUBLE_EQ(tables[256 + 0x0F], -tables[256 + 0xF0]);

  std::vector<double2> coefs(5), history(2), current(3);
  for (int k = 0; k < 5; ++k) coefs[size_t(k)] = double2{double(k + 1), double(10 * (k + 1))};
  history[0] = double2{1, 1};
  current[2] = double2{2, 2};
  double2 out{};
  // The two history samples precede the three current ones under the five coefficients. history[0]
  // meets the first and current[2] the last, so left is 1 + 10 = 11 and right is 10 + 100 = 110.
  EXPECT_EQ(gAudioDecimationFir(&out, current.data(), coefs.data(), 5, history.data(), 2), 0);
  EXPECT_EQ(out.left, 1 * 1 + 2 * 5);
  EXPECT_EQ(out.right, 10 * 1 + 2 * 50);
}

namespace {
int throwsBadAlloc(FILE*, tRiffStatus*) { throw std::bad_alloc(); }
int throwsOther(FILE*, tRiffStatus*) { throw std::runtime_error("format"); }
int answers(FILE*, tRiffStatus*) { return 7; }
}  // namespace

// Whatever a body throws stays inside the library: an entry point's body
// and a format table's slot turn it into their failure code.
TEST(EntryGuard, ExceptionsBecomeFailureCodes) {
  // The explicit return type is needed because a lambda that only throws would otherwise deduce
  // void.
  EXPECT_EQ(tonmorph_guard(kTmErrPathMemory, []() -> int { throw std::bad_alloc(); }),
            kTmErrPathMemory);
  // Throwing an int shows that the guard also catches types not derived from std::exception.
  EXPECT_EQ(tonmorph_guard(-1, []() -> int { throw 5; }), -1);
  EXPECT_EQ(tonmorph_guard(-1, [] { return 3; }), 3);
  // With no code to return, the flag proves the body ran before its exception was swallowed.
  bool ran = false;
  tonmorph_guardVoid([&] {
    ran = true;
    throw std::bad_alloc();
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(AF_SLOT(throwsBadAlloc)(nullptr, nullptr), -1);
  EXPECT_EQ(AF_SLOT(throwsOther)(nullptr, nullptr), -1);
  EXPECT_EQ(AF_SLOT(answers)(nullptr, nullptr), 7);
}
