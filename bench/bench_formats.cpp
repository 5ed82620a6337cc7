// Opening a WAV file and reading its format, data position, marks and start
// time: the cost must not depend on the file's size (sparse 5 GB RF64 file
// against a 10 MB RIFF file).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

#include "formats/audioFile.h"
#include "formats/markList.h"
#include "formats/vfs.h"
#include "formats/wav.h"

namespace {

// Compares the cost of reading a WAV file's metadata at two very different sizes. makeFile writes
// a header, extends the file without writing samples, then adds 20 marks and a start time. Each
// benchmark keeps its path in a function static, so the file is made once, ahead of the timed
// loop. openAndRead then reopens it on every pass and runs the lookups in sequence. The mark list
// is global and serves both the writing and the reading.
std::string makeFile(const char* name, unsigned rf64, unsigned long long dataBytes) {
  const char* base = std::getenv("TMPDIR");
  std::string path = std::string(base && *base ? base : "/tmp") + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb+");
  if (!f) return "";
  tBwfHdrParam p{};
  p.channels = 2;
  p.bitsPerSample = 24;
  p.sampleRate = 96000;
  p.stereo = 1;
  p.rf64 = rf64;
  gWAV.createHeader(f, &p, 0);
  v_ftruncate(f, (long long)(32768 + dataBytes));
  gWAV.updateDataSize(f, dataBytes, dataBytes / 6);
  gMarkList.create(0);
  for (int i = 0; i < 20; ++i) {
    char nm[32] = "Mark";
    gMarkList.addMark(0, 0, -1, nm, (unsigned long long)i * 96000 * 60, 0, 0);
  }
  gWAV.saveCueData(f, 0, 0, dataBytes / 6);
  gWAV.setStartSample(f, 96000ull * 3600);
  std::fclose(f);
  static std::vector<std::string> made;
  // Registered once, after the vector is constructed, so at exit the handler runs before the
  // vector is destroyed.
  if (made.empty())
    std::atexit([] {
      for (auto& m : made) unlink(m.c_str());
    });
  made.push_back(path);
  return path;
}

void openAndRead(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    tRiffStatus kind;
    unsigned rate = 0, bits = 0, ch = 0;
    unsigned short tag = 0;
    unsigned long long off = 0, bytes = 0, bytes2 = 0, start = 0;
    int r = audiofile_checkHeader(0, f, &kind);
    r |= audiofile_searchFmtChunk(0, f, &rate, &bits, &ch, &tag);
    r |= audiofile_searchData(0, f, &off, &bytes, &bytes2);
    // Needs the results of the two searches above: 24-bit stereo gives 2 * 24 / 8 = 6 bytes per
    // frame, which turns bytes into a frame count.
    r |= audiofile_loadCueData(0, f, bytes / (ch * bits / 8), 0);
    r |= audiofile_searchBextChunk(0, f, &start);
    int marks = 0;
    gMarkList.getMarkCnt(0, &marks);
    std::fclose(f);
    // The list still holds marks from before the load, so a load that appended instead of
    // replacing would miss the count of 20.
    if (r != 0 || marks != 20) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(start);
  }
}

void BM_OpenRead_Rf64_5GB(benchmark::State& state) {
  // The remainder is 2, so the data is 4999999998 bytes, or 833333333 whole 6-byte frames.
  static std::string path = makeFile("bench_formats_5g.wav", 1, 5000000000ull - 5000000000ull % 6);
  openAndRead(state, path);
}
void BM_OpenRead_Riff_10MB(benchmark::State& state) {
  static std::string path = makeFile("bench_formats_10m.wav", 0, 10000002ull - 32768);
  openAndRead(state, path);
}

BENCHMARK(BM_OpenRead_Rf64_5GB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenRead_Riff_10MB)->Unit(benchmark::kMicrosecond);

}  // namespace
