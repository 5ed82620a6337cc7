// The byte-table form of the DSD decimating FIR against the expanded form
// (bits to +-level doubles, then the polyphase down-converter) on the same
// random streams, laid out by the DSF and DSDIFF unpackers for one and two
// channels, at the filter lengths and factors the conversion plan gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "engine/convPlan.h"
#include "engine/dsdDecimator.h"
#include "engine/firFilter.h"
#include "engine/packers.h"
#include "engine/tonmorph.h"
#include "tests/support/driverFiles.h"
#include "tests/support/testEnv.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Case {
  unsigned srcFs, dstFs;
  unsigned taps;  // 0: the plan's length for the pair
};

unsigned planTaps(unsigned srcFs, unsigned dstFs) {
  tConvPlanInput in{};
  in.srcType = kTmFileDsf;
  in.srcFs = srcFs;
  in.srcBits = 1;
  in.srcCh = 2;
  in.dataBytes = 1 << 20;
  in.dstType = kTmFileWav;
  in.dstFs = dstFs;
  in.dstBits = 24;
  in.dstCh = 2;
  in.fileMode = true;
  in.outSample = 1 << 20;
  in.ringBlocks = 1;
  const tConvPlan p = makeConvPlan(in);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.up, 1u);
  return p.taps;
}

// The two channel arrays of `bytes` bytes each, unpacked from a random
// source image of the given container and channel count. Mono leaves the
// second array as the unpacker fills it.
void randomPairs(int container, unsigned channels, size_t bytes, std::mt19937* rng, Bytes* l,
                 Bytes* r) {
  constexpr size_t kBlock = 4096;
  std::uniform_int_distribution<int> byte(0, 255);
  const size_t image = container == kTmFileDsf && channels == 2
                           ? (bytes + kBlock - 1) / kBlock * kBlock * 2
                           : bytes * channels;
  Bytes data(image);
  for (auto& b : data) b = static_cast<unsigned char>(byte(*rng));
  l->assign(bytes, 0);
  r->assign(bytes, 0);
  unsigned char* pair[2] = {l->data(), r->data()};
  const unsigned samples = static_cast<unsigned>(bytes * 8);
  const int rc = container == kTmFileDsf
                     ? dsf2dsd(pair, data.data(), samples, static_cast<unsigned char>(channels), 0)
                     : dsdiff2dsd(pair, data.data(), samples, static_cast<unsigned char>(channels));
  ASSERT_EQ(rc, 0);
}

// A gain ramp from output 300 over 700 outputs, so the envelope steps
// across the chunks of the byte form.
void rampTable(tDspVolItem* table) {
  for (int k = 0; k < kDspVolItems; ++k) table[k] = {kDspVolEnd, 1.0, 0.0, 0};
  table[0] = {0, 1.0, 0.0, 0};
  table[1] = {300, 1.0, -0.6 / 700, -1};
  table[2] = {1000, 0.4, 0.0, 0};
}

}  // namespace

TEST(DsdByteFir, EqualsTheExpandedFilter) {
  const Case cases[] = {
      {2822400, 88200, 0},
      {2822400, 176400, 0},
      {2822400, 352800, 0},
      {5644800, 88200, 0},
      {2822400, 44100, 0},
      {5644800, 176400, 0},
      // Lengths that leave part groups, fewer groups than one pass, an even
      // length (its design has one coefficient more than the filter uses).
      {2822400, 88200, 5},
      {2822400, 88200, 8},
      {2822400, 88200, 100},
      {2822400, 88200, 77},
      {2822400, 352800, 129},
  };
  double matrix[16] = {0.8, -0.15, 0.3, 0.9};
  pPanVol = matrix;
  std::mt19937 rng(20261231);
  const unsigned frames = 1300;  // more than two chunks of the byte form
  for (const Case& c : cases) {
    const unsigned taps = c.taps ? c.taps : planTaps(c.srcFs, c.dstFs);
    const unsigned down = c.srcFs / c.dstFs;
    const double cutoff = convCutoff(c.srcFs, c.dstFs, true);
    std::vector<double2> coefs(taps + 16, double2{0, 0});
    gAudio_setDecimFirParam(0, c.srcFs, cutoff, static_cast<int>(taps), coefs.data(), 1, 1.0, 0);
    std::vector<double> tables(dsdByteFirTableDoubles(taps));
    tDsdByteFir fir;
    ASSERT_EQ(dsdByteFirBuild(&fir, tables.data(), coefs.data(), taps, 1, down, kDsdBitLevel), 0);
    EXPECT_EQ(fir.groups, (taps + 7) / 8);
    EXPECT_EQ(fir.downBytes, down / 8);

    const unsigned need = down * (frames - 1) + taps;  // bits the outputs reach
    const size_t bytes = (need + 7) / 8;               // exactly what the byte form reads
    for (int container : {kTmFileDsf, kTmFileDsdiff}) {
      for (unsigned channels : {1u, 2u}) {
        SCOPED_TRACE(::testing::Message()
                     << c.srcFs << " -> " << c.dstFs << " taps " << taps << " container "
                     << container << " channels " << channels);
        Bytes l, r;
        randomPairs(container, channels, bytes, &rng, &l, &r);
        tDspVolItem table[kDspVolItems];
        rampTable(table);

        std::vector<double2> expanded(need + 32), ref(frames, double2{0.25, -0.5});
        void* in[2] = {l.data(), r.data()};
        ASSERT_EQ(
            gAudio_upconvert(expanded.data(), in, need, c.srcFs, c.srcFs, 0, 1, 0, 0, nullptr), 0);
        tDspVolParam volA{1.0, 0, 0};
        ASSERT_EQ(
            gAudio_downconvert(ref.data(), expanded.data(), frames, c.srcFs, c.dstFs, c.srcFs, 0, 0,
                               coefs.data(), taps, nullptr, 0, &volA, table, false, nullptr, 1.0),
            0);

        std::vector<double2> got(frames, double2{0.25, -0.5});  // both add to what is there
        tDspVolParam volB{1.0, 0, 0};
        ASSERT_EQ(gAudio_downconvertDsdBytes(got.data(), l.data(), r.data(), frames, &fir, 0, &volB,
                                             table, false, nullptr),
                  0);

        double peak = 0.0, worst = 0.0;
        for (unsigned i = 0; i < frames; ++i) {
          peak = std::max({peak, std::fabs(ref[i].left - 0.25), std::fabs(ref[i].right + 0.5)});
          worst = std::max({worst, std::fabs(got[i].left - ref[i].left),
                            std::fabs(got[i].right - ref[i].right)});
          ASSERT_NEAR(got[i].left, ref[i].left, 1e-9) << "output " << i;
          ASSERT_NEAR(got[i].right, ref[i].right, 1e-9) << "output " << i;
        }
        EXPECT_GT(peak, 0.01);  // the outputs compared are not all near zero
        EXPECT_LT(worst, 1e-12);
        EXPECT_EQ(volB.counter, volA.counter);
        EXPECT_EQ(volB.segment, volA.segment);
        EXPECT_EQ(volB.gain, volA.gain);

        // Into a block that holds nothing yet (here: NaN), the bits of adding
        // into a cleared one.
        std::vector<double2> cleared(frames, double2{0.0, 0.0}),
            empty(frames, double2{std::nan(""), std::nan("")});
        tDspVolParam volC{1.0, 0, 0}, volD{1.0, 0, 0};
        ASSERT_EQ(gAudio_downconvertDsdBytes(cleared.data(), l.data(), r.data(), frames, &fir, 0,
                                             &volC, table, false, nullptr),
                  0);
        ASSERT_EQ(gAudio_downconvertDsdBytes(empty.data(), l.data(), r.data(), frames, &fir, 0,
                                             &volD, table, false, nullptr, true),
                  0);
        EXPECT_EQ(std::memcmp(cleared.data(), empty.data(), sizeof(double2) * frames), 0);
      }
    }
  }
  pPanVol = nullptr;
}

TEST(DsdByteFir, ServesOnlyWindowsOnWholeBytes) {
  std::vector<double2> coefs(64, double2{0.01, 0.01});
  std::vector<double> tables(dsdByteFirTableDoubles(63));
  struct Refused {
    unsigned up, down, taps;
  } refused[] = {{2, 32, 63}, {1, 12, 63}, {1, 4, 63}, {1, 0, 63}, {1, 32, 0}};
  for (const Refused& c : refused) {
    tDsdByteFir fir;
    EXPECT_FALSE(dsdByteFirApplies(c.up, c.down, c.taps)) << c.up << " " << c.down;
    EXPECT_EQ(dsdByteFirBuild(&fir, tables.data(), coefs.data(), c.taps, c.up, c.down, 2.0), -1);
    EXPECT_EQ(fir.tables, nullptr);
  }
  tDsdByteFir fir;
  EXPECT_EQ(dsdByteFirBuild(&fir, nullptr, coefs.data(), 63, 1, 32, 2.0), -1);
  EXPECT_EQ(dsdByteFirBuild(&fir, tables.data(), nullptr, 63, 1, 32, 2.0), -1);
  EXPECT_EQ(gAudio_downconvertDsdBytes(nullptr, nullptr, nullptr, 1, &fir, 0, nullptr, nullptr,
                                       false, nullptr),
            -1);
  ASSERT_EQ(dsdByteFirBuild(&fir, tables.data(), coefs.data(), 63, 1, 32, 2.0), 0);
  // Byte 0xF0 under the last (part) group: taps 56..59 set, 60..62 clear, the
  // missing 64th tap nothing.
  EXPECT_NEAR(tables[256 * 7 + 0xF0], (4 * 0.01 - 3 * 0.01) * 2.0, 1e-15);
  EXPECT_NEAR(tables[256 * 7 + 0xFF], 7 * 0.01 * 2.0, 1e-15);
}

namespace {

// The samples of a 32-bit PCM WAV as written.
std::vector<int32_t> wavSamples32(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  std::vector<int32_t> v;
  if (!f) return v;
  Bytes b;
  unsigned char buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + got);
  std::fclose(f);
  for (size_t i = 12; i + 8 <= b.size();) {
    const uint32_t size = b[i + 4] | b[i + 5] << 8 | b[i + 6] << 16 | uint32_t(b[i + 7]) << 24;
    if (std::equal(b.begin() + i, b.begin() + i + 4, "data")) {
      const size_t n = std::min<size_t>(size, b.size() - i - 8) / 4;
      v.resize(n);
      std::memcpy(v.data(), b.data() + i + 8, n * 4);
      return v;
    }
    i += 8 + size + (size & 1);
  }
  return v;
}

}  // namespace

class DsdByteFirDriver : public tb::ScratchDir {};

// Whole conversions of random DSD64 files, one and two channels, DSF and
// DSDIFF, from an IN past the first block: every output of the 32-bit
// (float) target is the filter over the source bits from IN + 32 j (silence
// past the data), within the last bit of the packing.
TEST_F(DsdByteFirDriver, TargetIsTheFilterOverTheSourceBits) {
  const unsigned rate = 2822400, dstFs = 88200, down = 32;
  const uint64_t bytes = 60000;  // per channel: more than two blocks of the driver
  const long long inBit = 8 * 3001;
  for (int container : {kTmFileDsf, kTmFileDsdiff}) {
    for (unsigned ch : {1u, 2u}) {
      SCOPED_TRACE(::testing::Message() << "container " << container << " channels " << ch);
      const drv::Bits bits = drv::randomBits(ch, bytes, 77 + ch + unsigned(container));
      const std::string src = container == kTmFileDsf ? "in.dsf" : "in.dff";
      ASSERT_TRUE(container == kTmFileDsf ? drv::writeDsf(path(src), rate, bits, bytes * 8)
                                          : drv::writeDff(path(src), rate, bits));
      drv::Request rq;
      rq.src = path(src);
      rq.dst = path("out.wav");
      rq.fsIndex = 2;  // 88.2 kHz
      rq.fileType = kTmFileWav;
      rq.bits = 32;
      rq.channels = 2;
      rq.in = inBit;
      rq.out = 1LL << 40;
      ASSERT_EQ(drv::convert(rq).code, 0);
      const std::vector<int32_t> got = wavSamples32(path("out.wav"));
      ASSERT_GT(got.size(), 2 * 4000u);

      // The reference: the expanded bits through the down-converter
      // (identity matrix, unity gain).
      pPanVol = nullptr;
      const unsigned taps = planTaps(rate, dstFs);
      std::vector<double2> coefs(taps + 16, double2{0, 0});
      gAudio_setDecimFirParam(0, rate, convCutoff(rate, dstFs, true), int(taps), coefs.data(), 1,
                              1.0, 0);
      const unsigned frames = unsigned(got.size() / 2);
      const unsigned need = down * (frames - 1) + taps;
      Bytes l((need + 7) / 8 + 8, 0x96), r((need + 7) / 8 + 8, 0x96);
      for (size_t k = 0; k < l.size() && inBit / 8 + k < bytes; ++k) {
        l[k] = bits[0][inBit / 8 + k];
        if (ch == 2) r[k] = bits[1][inBit / 8 + k];
      }
      std::vector<double2> expanded(need + 32), ref(frames, double2{0, 0});
      void* in[2] = {l.data(), r.data()};
      ASSERT_EQ(gAudio_upconvert(expanded.data(), in, need, rate, rate, 0, 1, 0, 0, nullptr), 0);
      ASSERT_EQ(
          gAudio_downconvert(ref.data(), expanded.data(), frames, rate, dstFs, rate, 0, 0,
                             coefs.data(), taps, nullptr, 0, nullptr, nullptr, false, nullptr, 1.0),
          0);
      // The packer stores 32 bits as float: the same doubles round to the
      // same floats, a sum a last bit apart to the neighbour at most.
      int worst = 0;
      for (unsigned i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) {
          const float want = float(c ? ref[i].right : ref[i].left);
          int32_t w;
          std::memcpy(&w, &want, 4);
          worst = std::max(worst, std::abs(got[2 * i + c] - w));
        }
      EXPECT_LE(worst, 1);
    }
  }
}
