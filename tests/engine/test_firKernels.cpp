// The polyphase kernels chosen at run time: the AVX2 and the SSE2 form give
// the same target bytes for every rate pair of the rate table, through the
// whole conversion (blocks, tail, packing, the modulator of DSD targets).
#include <gtest/gtest.h>

#include <string>

#include "engine/dspTypes.h"
#include "engine/firKernels.h"
#include "tests/support/driverFiles.h"
#include "tests/support/firKernelChoice.h"
#include "tests/support/testEnv.h"

namespace {

class FirKernels : public tb::ScratchDir {};

TEST_F(FirKernels, Avx2AndSse2WriteTheSameBytesForEveryRatePair) {
  if (!simdKernelAvailable(tSimdKernel::avx2)) GTEST_SKIP() << "this CPU has no AVX2";
  dspt::FirKernelScope restore;
  int compared = 0;
  for (int si = 0; si < kFsTableSize; ++si) {
    const unsigned sFs = gFsTable[si];
    if (sFs == 1) continue;
    // 50 ms of full-range random samples (PCM: 24-bit codes; DSD: bits):
    // several blocks of most conversions and a short last one.
    const bool srcDsd = dspIsDsdIndex(si);
    const uint64_t frames = sFs / 20 / 8 * 8;
    const std::string src = path(srcDsd ? "src.dsf" : "src.wav");
    if (srcDsd)
      ASSERT_TRUE(drv::writeDsf(src, sFs, drv::randomBits(2, frames / 8, sFs), frames));
    else
      ASSERT_TRUE(drv::writeWav(src, 2, 24, 1, sFs, drv::randomPcm(frames, 2, 24, sFs)));
    for (int di = 0; di < kFsTableSize; ++di) {
      const unsigned dFs = gFsTable[di];
      if (dFs == 1 || dFs == sFs || di == 19) continue;  // no filter; no DSD512 target
      const bool dstDsd = dspIsDsdIndex(di);
      SCOPED_TRACE(testing::Message() << sFs << " -> " << dFs);
      drv::Request r;
      r.src = src;
      r.dst = path(dstDsd ? "dst.dsf" : "dst.wav");
      r.fsIndex = di;
      r.fileType = dstDsd ? kTmFileDsf : kTmFileWav;
      r.bits = dstDsd ? 1 : 24;
      r.out = static_cast<long long>(frames);
      std::string bytes[2];
      for (tFirKernel k : {tFirKernel::sse2, tFirKernel::avx2}) {
        ASSERT_TRUE(firSetKernel(k));
        ASSERT_EQ(drv::convert(r).code, 0) << dspt::firKernelName(k);
        bytes[k == tFirKernel::avx2] = drv::readFileClockBlanked(r.dst);
      }
      ASSERT_GT(bytes[0].size(), 1000u);
      EXPECT_TRUE(bytes[0] == bytes[1]) << "the kernels' targets differ";
      ++compared;
    }
  }
  EXPECT_EQ(compared,
            12 * 11 - 12 + 1);  // every ordered pair of distinct rates, DSD512 only a source
}

}  // namespace
