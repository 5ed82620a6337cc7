// Read path of WAV/BWF/RF64 files (and WSD headers) on arbitrary bytes:
// header check, "fmt ", data, "bext", cue points and labels.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "formats/audioFile.h"
#include "formats/chunk.h"
#include "formats/markList.h"
#include "fuzz/fuzzTarget.h"
#include "tests/support/wavFixture.h"

namespace {

// The lambda runs once, so one stream serves every input of the process. It lives in memory when
// memfd_create works and falls back to a temporary file; the result can still be null, which the
// caller checks.
FILE* scratch() {
  static FILE* f = [] {
    int fd = memfd_create("fuzz_wav", 0);
    return fd >= 0 ? fdopen(fd, "w+b") : std::tmpfile();
  }();
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = scratch();
  if (!f) return 0;
  // Bytes still buffered from the previous input must leave the stream before the truncation, or
  // they could land in the new content. Truncating matters because a shorter input would otherwise
  // keep the tail of a longer one.
  std::fflush(f);
  if (ftruncate(fileno(f), 0) != 0) return 0;
  std::rewind(f);
  if (size && std::fwrite(data, 1, size, f) != size) return 0;
  std::fflush(f);
  // Both types parse the same bytes, and a failed header check does not stop the later searches.
  for (int type : {kFileTypeWAV, kFileTypeWSD}) {
    tRiffStatus kind;
    audiofile_checkHeader(type, f, &kind);
    unsigned rate = 0, bits = 0, ch = 0;
    unsigned short tag = 0;
    int fmt = audiofile_searchFmtChunk(type, f, &rate, &bits, &ch, &tag);
    unsigned long long off = 0, bytes = 0, bytes2 = 0, start = 0;
    int dat = audiofile_searchData(type, f, &off, &bytes, &bytes2);
    audiofile_searchBextChunk(type, f, &start);
    audiofile_getStartSample(type, f, &start);
    unsigned long long frames = 0;
    // Frames are data bits over bits per frame: 256 bytes at 2 channels of 16 bits give 2048 / 32
    // = 64. A zero channel count or width divides by 1 instead.
    if (fmt == 0 && dat == 0)
      frames = bytes * 8 / (ch && bits ? (unsigned long long)ch * bits : 1ull);
    audiofile_loadCueData(type, f, frames, 0);
    int n = 0;
    gMarkList.getMarkCnt(0, &n);
    for (int i = 0; i < n; ++i) {
      char name[kQueueNameMax + 1];
      unsigned long long pos = 0;
      gMarkList.getMarkName(0, i, name);
      gMarkList.getMarkFs(0, i, &pos);
    }
  }
  unsigned long long off = 0;
  for (const char* id : {"LIST", "iXML", "id3 ", "JUNK"})
    gChunk_searchSpecifiedChunk(f, id, &off, 0);
  gChunk_searchSpecifiedChunk(f, "data", &off, 1);
  return 0;
}

void fuzzSeeds(std::vector<std::vector<uint8_t>>& seeds) {
  using tb::RiffChunk;
  seeds.push_back(tb::simpleWav(2, 16, 48000, 64).b);
  seeds.push_back(tb::simpleWav(1, 24, 96000, 33).b);
  // The cue points, labels and playlist entries share the ids 1 to 3, so they can be matched up.
  seeds.push_back(
      tb::riffFile({{"fmt ", tb::fmtPayload(2, 16, 48000)},
                    {"bext", tb::bextPayload(4800, "A=PCM,F=48000,W=16,M=stereo\r\n", 858)},
                    {"cue ", tb::cuePayload({{1, 0}, {2, 10}, {3, 20}})},
                    {"LIST", tb::adtlPayload({{1, "Intro05"}, {2, "Verse"}, {3, "ALongerLabel"}})},
                    {"plst", tb::plstPayload({{1, 10}, {2, 10}, {3, 12}})},
                    {"data", std::vector<uint8_t>(128, 3)}})
          .b);
  // In RF64 a 32-bit size of 0xFFFFFFFF refers the reader to ds64, which is all zero here.
  seeds.push_back(tb::riffFile({{"ds64", std::vector<uint8_t>(28, 0)},
                                {"fmt ", tb::fmtPayload(2, 24, 96000)},
                                {"data", std::vector<uint8_t>(60, 1), 0xFFFFFFFF},
                                {"cue ", tb::cuePayload({{1, 5}})}},
                               true)
                      .b);
  tb::ByteImage wsd = tb::wsdHeader(2048 + 64, 2822400, 2, 77);
  wsd.fill(64, 0x69);
  seeds.push_back(wsd.b);
}
