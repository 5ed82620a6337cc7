// Whole-file conversion through the library's entry point.
//   bench_convert SRC DST FS_INDEX FILE_TYPE BITS [FILTER_MODE]
// converts SRC (all of it) and prints the seconds it took;
//   bench_convert --overview SRC
// builds SRC's waveform overview and prints the seconds. bench/compare
// uses both to time us against the peer tools. Without arguments
// it runs a Google Benchmark of a short 44.1k -> 48k conversion.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/gainEnvelope.h"
#include "engine/tonmorph.h"
#include "engine/waveForm.h"
#include "formats/vfs.h"
#include "tests/support/testEnv.h"

namespace {

int finOk(unsigned long long, int, int, int, int, void*, unsigned char**, int, int) { return 0; }
int doneOk() { return 1; }

int convertFile(const std::string& src, const std::string& dst, int fsIndex, int type, int bits,
                unsigned filterMode) {
  std::u16string s = tb::u16(src), d = tb::u16(dst);
  short* srcs[1] = {tb::wp(s)};
  int progress = 0, count = 1;
  tTonmorphSendParams send{};
  send.progress = &progress;
  send.fsIndex = unsigned(fsIndex);
  send.fileType = unsigned(type);
  send.bits = (unsigned short)bits;
  send.srcChannels = 2;
  send.dstChannels = 2;
  send.filterMode = filterMode;
  tTonmorphCom com{};
  com.command = kTmCommandWriteFile;
  com.inSample = 0;
  com.outSample = 1LL << 50;  // to the end of the source
  com.ringBlocks = 64;
  tDspVolItem table[kDspVolItems];
  table[0] = {0, 1.0, 0.0, 0};
  for (int i = 1; i < kDspVolItems; ++i) table[i] = {kDspVolEnd, 1.0, 0.0, 0};
  double panVol[16] = {1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1};
  return tonmorphert(tb::wp(d), srcs, nullptr, &send, panVol, &count, &com, &finOk, &doneOk, table);
}

void BM_Convert44to48(benchmark::State& state) {
  const std::string dir = "/tmp";
  const std::string src = dir + "/bench_convert_src.wav";
  tb::run("sox -n -r 44100 -b 16 -c 2 " + src + " synth 5 sine 1000 vol 0.5");
  for (auto _ : state) {
    int r = convertFile(src, dir + "/bench_convert_dst.wav", 1, 0, 24, 0);
    if (r != 0) state.SkipWithError("conversion failed");
  }
  state.SetItemsProcessed(state.iterations() * 5 * 44100);
}
BENCHMARK(BM_Convert44to48)->Unit(benchmark::kMillisecond);

}  // namespace

// The waveform overview of a whole file as the application asks for it
// (seven levels, 2048 finest points per pixel of a 700-pixel view).
int overviewFile(const std::string& src) {
  std::u16string s = tb::u16(src);
  const long width = 700;
  long ppl[7] = {width * 4,   width * 8,    width * 16,  width * 32,
                 width * 128, width * 1024, width * 2048};
  std::vector<std::vector<double2>> mx(7), mn(7);
  double2* mxp[7];
  double2* mnp[7];
  for (int i = 0; i < 7; ++i) {
    mx[i].resize(size_t(ppl[i]));
    mn[i].resize(size_t(ppl[i]));
    mxp[i] = mx[i].data();
    mnp[i] = mn[i].data();
  }
  const int r = getAudioWaveForm(tb::wp(s), 0, ~0ull, ppl, mxp, mnp, nullptr, nullptr, 7);
  return r == ppl[6] ? 0 : r;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--overview") == 0) {
    std::freopen("/dev/null", "w", stdout);
    const auto t0 = std::chrono::steady_clock::now();
    const int r = overviewFile(argv[2]);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (r != 0) std::fprintf(stderr, "overview failed: %d\n", r);
    std::fprintf(stderr, "%.3f\n", s);
    return r == 0 ? 0 : 1;
  }
  if (argc >= 6) {
    std::freopen("/dev/null", "w", stdout);  // the library's console texts
    const auto t0 = std::chrono::steady_clock::now();
    const int r = convertFile(argv[1], argv[2], std::atoi(argv[3]), std::atoi(argv[4]),
                              std::atoi(argv[5]), argc > 6 ? unsigned(std::atoi(argv[6])) : 0u);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (r != 0) std::fprintf(stderr, "conversion failed: %d\n", r);
    std::fprintf(stderr, "%.3f\n", s);
    return r == 0 ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
