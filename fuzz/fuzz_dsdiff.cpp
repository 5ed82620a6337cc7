// Fuzz target: the DSDIFF read path (header, property chunk, sound data,
// marks, start time, title and artist).
#include <stdlib.h>

#include <string>

#include "formats/dsdiff.h"
#include "formats/id3v2.h"
#include "fuzz/fuzzTarget.h"
#include "tests/support/byteImage.h"
#include "tests/support/dsdFixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = tmpfile();
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fflush(f);
  tRiffStatus kind;
  // Preset to zero because reader results are not checked and `a` and `ch` are used afterwards.
  unsigned long long off = 0, a = 0, b = 0, start = 0;
  unsigned rate = 0, bits = 0, ch = 0;
  unsigned short tag = 0;
  gDSDIFF.checkHeader(f, &kind);
  gDSDIFF.searchData(f, &off, &a, &b);
  gDSDIFF.searchFmtChunk(f, &rate, &bits, &ch, &tag);
  gDSDIFF.searchBextChunk(f, &start);
  // One-bit samples, so bytes * 8 / channels gives samples per channel: 3000 bytes in stereo make
  // 12000. The test avoids dividing by a zero channel count.
  gDSDIFF.loadCueData(f, ch ? a * 8 / ch : 0, 0);
  short title[kID3TextUnits] = {0}, artist[kID3TextUnits] = {0};
  tID3tagInfoAFile rec{};
  rec.title = title;
  rec.artist = artist;
  gDSDIFF.loadTagData(f, &rec);

  // Join a small valid file to the input and the input to it.
  static const std::vector<uint8_t> other = [] {
    // Built once per process; each input then gets its own file copy of it.
    tb::dsd::DffSpec s;
    s.data.assign(1001, 0x69);
    s.after = {tb::dsd::dffDiin("T", "A")};
    return tb::dsd::dffImage(s);
  }();
  FILE* o = tmpfile();
  FILE* t = tmpfile();
  if (o && t) {
    std::fwrite(other.data(), 1, other.size(), o);
    std::fflush(o);
    tBwfHdrParam p{};
    p.timeReference = 12345;
    gDSDIFF.combine(f, o, t, &p, 0);
    // Runs on both files as the first join left them, with the same scratch file.
    gDSDIFF.combine(o, f, t, &p, 0);
  }
  if (o) std::fclose(o);
  if (t) std::fclose(t);
  std::fclose(f);
  return 0;
}

void fuzzSeeds(std::vector<std::vector<uint8_t>>& seeds) {
  using namespace tb::dsd;
  DffSpec s;
  s.data = tone(1000, 2822400, 3000);
  seeds.push_back(dffImage(s));
  s.channels = 1;
  // An odd length, where a DSDIFF chunk needs a pad byte.
  s.data.resize(2999);
  tb::ByteImage cue;
  // Two cue points, at positions 100 and 200, whose ids 1 and 2 are the ones the labels below
  // refer to.
  cue.u32be(2);
  for (unsigned i = 1; i <= 2; ++i)
    cue.u32be(i).u64be(0).fourcc("data").u64be(0).u64be(0).u64be(i * 100);
  tb::ByteImage list;
  list.fourcc("adtl");
  list.bytes(dffChunk("labl", tb::ByteImage().u32be(1).str("Intro").u8(0).b));
  list.bytes(dffChunk("labl", tb::ByteImage().u32be(2).str("A very long label").u8(0).b));
  tb::ByteImage plst;
  // One entry that refers to cue id 2, with length 50.
  plst.u32be(1).u32be(2).u64be(50).u32be(1);
  s.before = {dffChunk("cue ", cue.b), dffChunk("LIST", list.b), dffChunk("plst", plst.b)};
  tb::ByteImage bext;
  // The time reference sits at payload offset 338; its 8 bytes end at 346, and the last fill
  // completes the 858.
  bext.fill(338).u32le(12345).u32le(0).fill(858 - 346);
  s.after = {dffDiin("Title", "Artist"), dffChunk("bext", bext.b)};
  seeds.push_back(dffImage(s));
}
