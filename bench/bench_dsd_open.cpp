// Opening a DSF or DSDIFF file and reading its facts, marks and tag: the cost
// must not depend on the file's size (sparse 6 GB DSD256 files, the DSF tag
// and the DSDIFF "DIIN" behind the samples, against 10 MB files).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

#include "formats/audioFile.h"
#include "formats/dsdiff.h"
#include "formats/dsf.h"
#include "formats/id3v2.h"
#include "formats/markList.h"
#include "formats/vfs.h"

namespace {

// 11289600 is 256 times 44100. As a plain unsigned it fits 32 bits, but a minute count multiplied
// by it soon does not, so the sample positions below are computed in unsigned long long.
constexpr unsigned kDsd256 = 11289600;

// Each path is remembered so that the files are deleted at exit. The handler is registered on the
// first call only, while the list is still empty. It is registered after the static vector was
// constructed, so it runs before that vector is destroyed.
std::string tempPath(const char* name) {
  const char* base = std::getenv("TMPDIR");
  std::string path = std::string(base && *base ? base : "/tmp") + "/" + name;
  static std::vector<std::string> made;
  if (made.empty())
    std::atexit([] {
      for (auto& m : made) unlink(m.c_str());
    });
  made.push_back(path);
  return path;
}

// Sets 20 marks one minute apart, the count that openAndRead checks. The last lies at 19 * 60 *
// 11289600 = 12870144000, which is why i is widened before the multiplication.
void fillMarks() {
  gMarkList.create(0);
  for (int i = 0; i < 20; ++i) {
    char nm[32] = "MARK";
    gMarkList.addMark(0, 0, -1, nm, (unsigned long long)i * kDsd256 * 60, 0, 0);
  }
}

// The record points into this object's own arrays, so the object must outlive every use of rec,
// and a copy's rec would still point at the original's arrays.
struct Texts {
  short title[kID3TextUnits], artist[kID3TextUnits], album[kID3TextUnits], genre[kID3TextUnits],
      comment[kID3CommentUnits], art[kID3PathUnits];
  tID3tagInfoAFile rec{};
  Texts() {
    const char* t = "A title of a long recording";
    for (int i = 0; i < kID3TextUnits; ++i) {
      // The text is 27 characters long. The limit stops reading at its end, and the zeros after it
      // terminate the strings.
      title[i] = artist[i] = album[i] = genre[i] = i < 27 ? short(t[i]) : 0;
    }
    comment[0] = art[0] = 0;
    rec.title = title;
    rec.artist = artist;
    rec.album = album;
    rec.genre = genre;
    rec.comment = comment;
    rec.albumArtPath = art;
    rec.year = 2024;
    rec.month = 5;
    rec.day = 6;
    rec.hour = 7;
    rec.minute = 8;
  }
};

// Returns an empty path if the file cannot be opened. The marks and the tag are registered before
// updateDataSize, the last call that gets the file.
std::string makeDsf(const char* name, unsigned long long dataBytes) {
  std::string path = tempPath(name);
  FILE* f = std::fopen(path.c_str(), "wb+");
  if (!f) return "";
  tBwfHdrParam p{};
  p.channels = 2;
  p.bitsPerSample = 1;
  p.sampleRate = kDsd256;
  gDSF.createHeader(f, &p, 0);
  // Extends the file to its full length without writing the samples, so building the large file
  // stays cheap.
  v_ftruncate(f, (long long)(kDsfHeaderSize + dataBytes));
  fillMarks();
  Texts t;
  gDSF.registerTagData(&t.rec);
  // Samples per channel: half the bytes belong to each of two channels, with eight 1-bit samples
  // in a byte. 9994240 bytes give 39976960.
  gDSF.updateDataSize(f, dataBytes, dataBytes / 2 * 8);
  std::fclose(f);
  return path;
}

// Unlike makeDsf, the size is set first, and the marks and the start sample are then written by
// calls of their own.
std::string makeDff(const char* name, unsigned long long dataBytes) {
  std::string path = tempPath(name);
  FILE* f = std::fopen(path.c_str(), "wb+");
  if (!f) return "";
  tBwfHdrParam p{};
  p.channels = 2;
  p.bitsPerSample = 1;
  p.sampleRate = kDsd256;
  gDSDIFF.createHeader(f, &p, 0);
  v_ftruncate(f, (long long)(kDsdiffHeaderSize + dataBytes));
  gDSDIFF.updateDataSize(f, dataBytes, dataBytes / 2 * 8);
  fillMarks();
  Texts t;
  gDSDIFF.registerTagData(&t.rec);
  gDSDIFF.saveCueData(f, 0, 0, dataBytes / 2 * 8);
  // A start time of one hour, 40642560000 samples, hence the ull.
  gDSDIFF.setStartSample(f, 3600ull * kDsd256);
  std::fclose(f);
  return path;
}

void openAndRead(benchmark::State& state, const std::string& path, int type) {
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    tRiffStatus kind;
    unsigned rate = 0, bits = 0, ch = 0;
    unsigned short tag = 0;
    unsigned long long off = 0, bytes = 0, bytes2 = 0, start = 0;
    int r = audiofile_checkHeader(type, f, &kind);
    r |= audiofile_searchFmtChunk(type, f, &rate, &bits, &ch, &tag);
    r |= audiofile_searchData(type, f, &off, &bytes, &bytes2);
    // Turns bytes into samples per channel: 10000000 bytes in two channels give 40000000. A
    // channel count of zero is replaced by 1 to avoid dividing by zero.
    r |= audiofile_loadCueData(type, f, bytes2 * 8 / (ch ? ch : 1), 0);
    audiofile_searchBextChunk(type, f, &start);
    Texts t;
    // The constructor has already put an 'A' here. Clearing it means that the check below passes
    // only if the load filled in the title.
    t.title[0] = 0;
    r |= audioFIle_loadTagData(type, f, &t.rec);
    int marks = 0;
    gMarkList.getMarkCnt(0, &marks);
    std::fclose(f);
    if (r != 0 || marks != 20 || t.title[0] != 'A') state.SkipWithError("read failed");
    benchmark::DoNotOptimize(start);
  }
}

void BM_OpenRead_Dsf_6GB_Dsd256(benchmark::State& state) {
  // The static makes the file once, outside the timed loop, even when the framework calls this
  // function again with more iterations. The size is rounded down to whole pairs of 4096-byte
  // channel blocks: 5999992832 bytes.
  static std::string path = makeDsf("bench_dsd_6g.dsf", 6000000000ull / 8192 * 8192);
  openAndRead(state, path, kFileTypeDSF);
}
void BM_OpenRead_Dsf_10MB(benchmark::State& state) {
  static std::string path = makeDsf("bench_dsd_10m.dsf", 10000000ull / 8192 * 8192);
  openAndRead(state, path, kFileTypeDSF);
}
void BM_OpenRead_Dsdiff_6GB_Dsd256(benchmark::State& state) {
  static std::string path = makeDff("bench_dsd_6g.dff", 6000000000ull);
  openAndRead(state, path, kFileTypeDSDIFF);
}
void BM_OpenRead_Dsdiff_10MB(benchmark::State& state) {
  static std::string path = makeDff("bench_dsd_10m.dff", 10000000ull);
  openAndRead(state, path, kFileTypeDSDIFF);
}

BENCHMARK(BM_OpenRead_Dsf_6GB_Dsd256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenRead_Dsf_10MB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenRead_Dsdiff_6GB_Dsd256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenRead_Dsdiff_10MB)->Unit(benchmark::kMicrosecond);

}  // namespace
