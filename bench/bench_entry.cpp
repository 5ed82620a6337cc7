// File information on every format (5 GB RF64 and a 6 GB DSD256 DSF
// included) and waveform overview throughput from the page cache.
// Targets: file information well under 5 ms; overview at least 1 GB/s.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/dsdDecimator.h"
#include "engine/tonmorph.h"
#include "engine/waveForm.h"
#include "tests/support/entryFiles.h"
#include "tests/support/testEnv.h"
#include "tests/support/wavFixture.h"

namespace {

// The generated files (several GB, sparse or not) live in one folder that is
// removed when the program ends.
struct Scratch {
  std::string dir;
  Scratch() {
    char tmpl[] = "/tmp/sculpt-bench-entry-XXXXXX";
    if (const char* d = mkdtemp(tmpl)) dir = d;
  }
  ~Scratch() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

std::string scratch() {
  static Scratch s;
  if (s.dir.empty()) std::abort();
  return s.dir;
}

std::string file(const std::string& name) { return scratch() + "/" + name; }

// Writes a large file in pieces (real bytes, so the overview reads data).
void writeBig(const std::string& path, const tb::ByteImage& head, uint64_t bytes,
              const std::vector<uint8_t>& piece) {
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(head.b.data(), 1, head.size(), f);
  for (uint64_t done = 0; done < bytes; done += piece.size())
    std::fwrite(piece.data(), 1, std::min<uint64_t>(piece.size(), bytes - done), f);
  std::fclose(f);
}

void prepareInfoFiles() {
  static bool done = false;
  if (done) return;
  done = true;
  tb::WavGen w;
  w.frames = 48000 * 10;
  w.marks = {{100, "A"}, {48000, "B"}};
  w.bext = true;
  tb::entryWav(w).writeFile(file("info.wav"));
  tb::writeSparseRf64(file("info_rf64.wav"), 2, 24, 96000, 5000000000ull / 6 * 6);
  tb::entryDsf(tb::DsdGen{}).writeFile(file("info.dsf"));
  tb::writeSparseDsf(file("info_big.dsf"), 2, 2822400 * 4,
                     8ull * 4096 * 6ull * 1024 * 1024 * 1024 / (2 * 4096 * 8) * 8);
  tb::DsdGen d;
  d.marks = {{4096, "Intro"}};
  d.title = "T";
  tb::entryDff(d).writeFile(file("info.dff"));
  tb::entryWsd(tb::DsdGen{}).writeFile(file("info.wsd"));
}

void BM_FileInformation(benchmark::State& state, const char* name) {
  prepareInfoFiles();
  std::u16string p = tb::u16(file(name));
  tAudioFileRawMark marks[kTmMarkCapacity];
  for (auto _ : state) {
    tAudioFileRawInfo raw{};
    raw.marks = marks;
    int r = getAudioFileInformation(tb::wp(p), reinterpret_cast<unsigned*>(&raw));
    if (r != 0) state.SkipWithError("file information failed");
    benchmark::DoNotOptimize(raw);
  }
}
BENCHMARK_CAPTURE(BM_FileInformation, wav, "info.wav")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FileInformation, rf64_5GB, "info_rf64.wav")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FileInformation, dsf, "info.dsf")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FileInformation, dsf_dsd256_6GB, "info_big.dsf")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FileInformation, dff, "info.dff")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FileInformation, wsd, "info.wsd")->Unit(benchmark::kMicrosecond);

void BM_Overview(benchmark::State& state, int kind, long finest, tDsdKernel kernel = dsdKernel()) {
  const tDsdKernel saved = dsdKernel();
  if (!dsdSetKernel(kernel)) {
    state.SkipWithError("kernel not available on this CPU");
    return;
  }
  const bool dsd = kind != 0;
  const std::string name = kind == 2 ? file("ov.wsd") : dsd ? file("ov.dsf") : file("ov.wav");
  uint64_t bytes;
  if (dsd) {
    bytes = 256ull << 20;  // DSD64 stereo, whole block groups
    tb::DsdGen piece;
    piece.samples = 8 * 4096 * 64;
    tb::ByteImage p = tb::entryDsf(piece);
    // The piece's header with the full sizes (file, samples, data chunk).
    tb::ByteImage small{{p.b.begin(), p.b.begin() + 92}};
    small.patch64le(12, 92 + bytes).patch64le(64, bytes * 4).patch64le(84, 12 + bytes);
    if (kind == 2) {
      tb::ByteImage w = tb::entryWsd(piece);
      tb::ByteImage hdr = tb::wsdHeader(2048 + bytes, 2822400, 2, 0);
      if (access(name.c_str(), F_OK) != 0)
        writeBig(name, hdr, bytes, {w.b.begin() + 2048, w.b.end()});
    } else if (access(name.c_str(), F_OK) != 0) {
      writeBig(name, small, bytes, {p.b.begin() + 92, p.b.end()});
    }
  } else {
    bytes = 1ull << 30;  // 24-bit stereo
    tb::WavGen g;
    g.bits = 24;
    g.frames = bytes / 6;
    tb::ByteImage hdr = tb::riffFile({{"fmt ", tb::fmtPayload(2, 24, 96000)}, {"data", {}}});
    hdr.patch32le(hdr.size() - 4, uint32_t(bytes / 6 * 6));
    hdr.patch32le(4, uint32_t(hdr.size() - 8 + bytes / 6 * 6));
    bytes = bytes / 6 * 6;
    if (access(name.c_str(), F_OK) != 0)
      writeBig(name, hdr, bytes, tb::entryPcm(2, 24, 1, 65536 * 4));
  }
  std::u16string p = tb::u16(name);
  // A screen-wide pyramid: 7 levels, 512 finest points per coarsest point.
  std::vector<long> ppl = {finest / 512, finest / 256, finest / 128, finest / 64,
                           finest / 32,  finest / 16,  finest};
  std::vector<std::vector<double2>> mx, mn;
  std::vector<double2*> mxp, mnp;
  for (long n : ppl) {
    mx.emplace_back(size_t(n));
    mn.emplace_back(size_t(n));
    mxp.push_back(mx.back().data());
    mnp.push_back(mn.back().data());
  }
  // Warm the page cache.
  getAudioWaveForm(tb::wp(p), 0, ~0ull, ppl.data(), mxp.data(), mnp.data(), nullptr, nullptr,
                   unsigned(ppl.size()));
  for (auto _ : state) {
    int r = getAudioWaveForm(tb::wp(p), 0, ~0ull, ppl.data(), mxp.data(), mnp.data(), nullptr,
                             nullptr, unsigned(ppl.size()));
    if (r < 0) state.SkipWithError("overview failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations() * bytes));
  dsdSetKernel(saved);
}
// Finest points of a 2048-pixel view (the application's widest pyramid) and
// of a 64-pixel one (longer points).
BENCHMARK_CAPTURE(BM_Overview, wav24_1GB, 0, 2048 * 2048)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Overview, dsf_dsd64, 1, 2048 * 2048)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Overview, wsd_dsd64, 2, 2048 * 2048)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Overview, wav24_1GB_64px, 0, 64 * 2048)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Overview, dsf_dsd64_64px, 1, 64 * 2048)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
// The DSD overviews with the meter filter's SSE2 form (the form a CPU
// without AVX2 runs).
BENCHMARK_CAPTURE(BM_Overview, dsf_dsd64_sse2, 1, 2048 * 2048, tDsdKernel::sse2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Overview, dsf_dsd64_64px_sse2, 1, 64 * 2048, tDsdKernel::sse2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
