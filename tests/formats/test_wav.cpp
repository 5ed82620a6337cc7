/*
 * Exercises reading, writing and editing of RIFF and RF64 wave files through gWAV, the wav_
 * functions and the audiofile_ dispatchers. Files come either from the code's own header writer or
 * from byte images that also describe damaged input. Expected offsets and sizes are then checked
 * directly in the bytes on disk. Marks travel through the global list gMarkList, so tests recreate
 * list 0 between saving and loading. Bytes are read back only after the stream is closed or
 * through that same stream. Some tests also ask external programs to read the result when they are
 * installed.
 */
#include "formats/wav.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "formats/audioFile.h"
#include "formats/chunk.h"
#include "formats/markList.h"
#include "formats/vfs.h"
#include "tests/support/testEnv.h"
#include "tests/support/wavFixture.h"

namespace {

using tb::ByteImage;
using tb::RiffChunk;

// A replaceable clock makes the date and time in the bext chunk predictable. tm_year counts from
// 1900 and tm_mon from 0, so these values appear as 2026-03-04 and 05:06:07.
void fixedClock(struct tm* t) {
  std::memset(t, 0, sizeof *t);
  t->tm_year = 2026 - 1900;
  t->tm_mon = 2;  // March
  t->tm_mday = 4;
  t->tm_hour = 5;
  t->tm_min = 6;
  t->tm_sec = 7;
}

// The stereo flag is set for every channel count but 1, so a test that needs two unrelated
// channels clears it afterwards.
tBwfHdrParam hdr(unsigned short ch, unsigned short bits, unsigned rate, unsigned rf64 = 0) {
  tBwfHdrParam p{};
  p.channels = ch;
  p.bitsPerSample = bits;
  p.sampleRate = rate;
  p.stereo = ch != 1;
  p.timeReference = 0;
  p.rf64 = rf64;
  return p;
}

// Keeps a list of open streams so that a test left early by a failed ASSERT still gets them closed
// in TearDown. A stream obtained from open or write must be closed through close, because a plain
// fclose would leave it in the list to be closed twice.
struct WavTest : tb::ScratchDir {
  void SetUp() override {
    tb::ScratchDir::SetUp();
    wav_setClock(fixedClock);
    // The mark lists are global, so each one is emptied here to keep marks of an earlier test out.
    for (int l = 0; l < kMarkListCount; ++l) gMarkList.create(l);
  }
  void TearDown() override {
    // Streams are closed before the base class tears down the scratch folder that holds their
    // files.
    for (FILE* f : open_) std::fclose(f);
    wav_setClock(nullptr);
    tb::ScratchDir::TearDown();
  }
  FILE* open(const std::string& name, const char* mode = "rb+") {
    FILE* f = tb::openFile(path(name), mode);
    EXPECT_NE(f, nullptr) << name;
    if (f) open_.push_back(f);
    return f;
  }
  void close(FILE* f) {
    for (auto it = open_.begin(); it != open_.end(); ++it)
      if (*it == f) {
        open_.erase(it);
        break;
      }
    std::fclose(f);
  }
  FILE* write(const std::string& name, const ByteImage& img) {
    EXPECT_TRUE(img.writeFile(path(name)));
    return open(name);
  }
  // Writes a file the way the converter does: header, samples, sizes.
  void makeFile(const std::string& name, const tBwfHdrParam& p,
                const std::vector<uint8_t>& samples) {
    FILE* f = open(name, "wb+");
    // createHeader takes a pointer to modifiable parameters, so it gets a copy and the caller's
    // set stays unchanged.
    tBwfHdrParam q = p;
    ASSERT_EQ(gWAV.createHeader(f, &q, 0), 0);
    // The samples go to the end of the new header. The sizes can only be set after them, once the
    // sample length is known.
    ASSERT_EQ(v_lseek(f, 0, 2), 0);
    ASSERT_EQ(v_write(f, samples.data(), int(samples.size())), long(samples.size()));
    ASSERT_EQ(gWAV.updateDataSize(f, samples.size(), 0), 0);
    close(f);
  }
  std::vector<uint8_t> bytes(const std::string& name) { return tb::readFile(path(name)); }
  std::vector<FILE*> open_;
};

// Repeatable pseudo-random bytes: the same seed gives the same sequence, so a test can generate
// the expected samples again instead of keeping them. The byte is taken from bits 16 to 23 because
// the low bits of such a generator repeat after short periods.
std::vector<uint8_t> ramp(size_t n, uint32_t seed = 1) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 16);
  }
  return v;
}

// ---- header layout --------------------------------------------------------

TEST_F(WavTest, GoldenHeaderLayouts) {
  // The At fields are file offsets of chunk ids, and 0 stands for a chunk that the case does not
  // contain.
  struct Case {
    const char* what;
    unsigned rf64;
    bool bext;
    unsigned fmtAt, bextAt, junkAt, junkSize;
  };
  // The chunks add up to a fixed end: fmt at 12 takes 24 bytes, bext at 36 takes 866, and JUNK at
  // 902 takes 8 + 31850, which reaches 32760. An RF64 header puts 36 bytes of ds64 first, so the
  // following offsets grow by 36 and the JUNK shrinks by 36.
  const Case cases[] = {
      {"riff", 0, true, 12, 36, 902, 31850},
      {"rf64", 1, true, 48, 72, 938, 31814},
      {"riff without bext", 0, false, 12, 0, 36, 32716},
      {"rf64 without bext", 1, false, 48, 0, 72, 32680},
  };
  for (const Case& c : cases) {
    FILE* f = open(std::string("h") + std::to_string(&c - cases) + ".wav", "wb+");
    tBwfHdrParam p = hdr(2, 24, 48000, c.rf64);
    ASSERT_EQ(wav_createHeader(f, &p, c.bext), 0) << c.what;
    close(f);
    auto b = bytes(std::string("h") + std::to_string(&c - cases) + ".wav");
    ASSERT_EQ(b.size(), 32768u) << c.what;
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), c.rf64 ? "RF64" : "RIFF") << c.what;
    // The RIFF size excludes its own 8-byte header, so 32768 bytes give 32760. With no samples
    // yet, the RF64 header holds the real value here too.
    EXPECT_EQ(tb::rd32le(&b[4]), 32760u) << c.what;
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 12), "WAVE");
    if (c.rf64) {
      EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 16), "ds64");
      EXPECT_EQ(tb::rd32le(&b[16]), 28u);
    }
    const uint8_t* fmt = &b[c.fmtAt];
    EXPECT_EQ(std::string(fmt, fmt + 4), "fmt ") << c.what;
    EXPECT_EQ(tb::rd32le(fmt + 4), 16u);
    EXPECT_EQ(tb::rd16le(fmt + 8), 1u);
    EXPECT_EQ(tb::rd16le(fmt + 10), 2u);
    EXPECT_EQ(tb::rd32le(fmt + 12), 48000u);
    // 48000 frames of 2 channels with 3 bytes each give 288000 bytes per second and 6 bytes per
    // frame.
    EXPECT_EQ(tb::rd32le(fmt + 16), 288000u);
    EXPECT_EQ(tb::rd16le(fmt + 20), 6u);
    EXPECT_EQ(tb::rd16le(fmt + 22), 24u);
    if (c.bext) {
      const uint8_t* be = &b[c.bextAt];
      EXPECT_EQ(std::string(be, be + 4), "bext");
      // The payload of 858 bytes is 602 bytes of fixed fields and 256 for the coding history that
      // starts behind them.
      EXPECT_EQ(tb::rd32le(be + 4), 858u);
      EXPECT_STREQ(reinterpret_cast<const char*>(be + 8 + 256), "MODRIK Sculpt Editor");
      EXPECT_EQ(std::string(be + 8 + 320, be + 8 + 330), "2026-03-04");
      EXPECT_EQ(std::string(be + 8 + 330, be + 8 + 338), "05:06:07");
      EXPECT_EQ(tb::rd64le(be + 8 + 338), 0u);
      EXPECT_STREQ(reinterpret_cast<const char*>(be + 8 + 602), "A=PCM,F=48000,W=24,M=stereo\r\n");
    }
    EXPECT_EQ(std::string(&b[c.junkAt], &b[c.junkAt] + 4), "JUNK") << c.what;
    EXPECT_EQ(tb::rd32le(&b[c.junkAt + 4]), c.junkSize) << c.what;
    // The data id sits at 32760 in all four layouts, so the samples start at 32768 whatever chunks
    // come before.
    EXPECT_EQ(std::string(&b[32760], &b[32764]), "data");
    EXPECT_EQ(tb::rd32le(&b[32764]), 0u);
  }
}

TEST_F(WavTest, FormatTagAndCodingHistoryByChannels) {
  // 16 and 24 bits use format tag 1 for PCM, and 32 bits use 3 for floating point. The history
  // says stereo only for two channels with the flag set; otherwise it gives the count, as in
  // 6-channel.
  struct Case {
    unsigned short ch, bits;
    short stereo;
    unsigned tag;
    const char* history;
  };
  const Case cases[] = {
      {2, 16, 1, 1, "A=PCM,F=44100,W=16,M=stereo\r\n"},
      {1, 24, 0, 1, "A=PCM,F=44100,W=24,M=mono\r\n"},
      {2, 32, 0, 3, "A=PCM,F=44100,W=32,M=2-channel\r\n"},
      {6, 32, 1, 3, "A=PCM,F=44100,W=32,M=6-channel\r\n"},
  };
  for (const Case& c : cases) {
    FILE* f = open("t.wav", "wb+");
    tBwfHdrParam p = hdr(c.ch, c.bits, 44100);
    p.stereo = c.stereo;
    ASSERT_EQ(gWAV.createHeader(f, &p, 0), 0);
    close(f);
    auto b = bytes("t.wav");
    // The tag is the first field of the fmt payload: 12 for the RIFF header plus 8 for the chunk
    // header gives 20.
    EXPECT_EQ(tb::rd16le(&b[20]), c.tag) << c.bits;
    EXPECT_STREQ(reinterpret_cast<const char*>(&b[36 + 8 + 602]), c.history);
  }
}

// ---- reading ----------------------------------------------------------------

TEST_F(WavTest, ReadsFormatDataAndStartOfWrittenFile) {
  makeFile("a.wav", hdr(2, 16, 48000), ramp(4000));
  FILE* f = open("a.wav");
  // Both type numbers must give the same answers for this file.
  for (int type : {0, 1}) {
    tRiffStatus kind = kRiffStatusNone;
    EXPECT_EQ(audiofile_checkHeader(type, f, &kind), 0);
    EXPECT_EQ(kind, kRiffStatusRIFF);
    unsigned rate = 0, bits = 0, ch = 0;
    unsigned short tag = 0;
    ASSERT_EQ(audiofile_searchFmtChunk(type, f, &rate, &bits, &ch, &tag), 0);
    EXPECT_EQ(rate, 48000u);
    EXPECT_EQ(bits, 16u);
    EXPECT_EQ(ch, 2u);
    EXPECT_EQ(tag, 1u);
    unsigned long long off = 0, size = 0, size2 = 0;
    ASSERT_EQ(audiofile_searchData(type, f, &off, &size, &size2), 0);
    EXPECT_EQ(off, 32768u);
    EXPECT_EQ(size, 4000u);
    EXPECT_EQ(size2, 4000u);
    // Starting from 9 shows that the stored time reference of 0 really is written to the variable.
    unsigned long long start = 9;
    EXPECT_EQ(audiofile_searchBextChunk(type, f, &start), 0);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(audiofile_getReserveSize(type), vfs_getCurrentClusterSize() + 4380);
    EXPECT_EQ(audioFIle_loadTagData(type, f, nullptr), -17);
  }
  auto b = bytes("a.wav");
  EXPECT_EQ(b.size(), 32768u + 4000);
  // createHeader wrote a size without samples, so this proves that updateDataSize brought the
  // outer size up to date as well.
  EXPECT_EQ(tb::rd32le(&b[4]), b.size() - 8);
}

TEST_F(WavTest, ShortFilePassesHeaderCheckWithKindNone) {
  // Six bytes are too few for a RIFF header. The check still returns 0, and only the kind, set
  // beforehand to another value, shows that nothing was recognised.
  FILE* f = write("s.wav", ByteImage().fourcc("RIFF").u16le(0));
  tRiffStatus kind = kRiffStatusRIFF;
  EXPECT_EQ(gWAV.checkHeader(f, &kind), 0);
  EXPECT_EQ(kind, kRiffStatusNone);
}

// Bad input: each gets its negative code, nothing is written, no hang.
TEST_F(WavTest, BadInputTable) {
  auto fmt = tb::fmtPayload(2, 16, 48000);
  // Holds the expected code of each lookup separately, because they fail independently: a file
  // without fmt is refused by checkHeader and searchFmtChunk while searchData still succeeds.
  struct Case {
    const char* what;
    ByteImage img;
    int header, fmt, data, bext;
  };
  // The argument is an offset in the fmt payload: 2 for the channels, 4 for the rate and 14 for
  // the bits. The rate has four bytes, so two more are cleared for it.
  auto zeroField = [&](size_t at) {
    auto p = fmt;
    p[at] = 0;
    p[at + 1] = 0;
    if (at == 4) p[6] = p[7] = 0;
    return tb::riffFile({{"fmt ", p}, {"data", {1, 2, 3, 4}}});
  };
  ByteImage notWave = tb::riffFile({{"fmt ", fmt}}, false, -1, "AVI ");
  ByteImage noFmt = tb::riffFile({{"data", {1, 2}}});
  ByteImage shortFmt = tb::riffFile({{"fmt ", std::vector<uint8_t>(fmt.begin(), fmt.begin() + 8)}});
  // The LIST chunk claims far more bytes than the file has, so the data chunk behind it cannot be
  // reached. The fmt chunk in front of it is still found.
  ByteImage dataPast = tb::riffFile(
      {{"fmt ", fmt}, {"LIST", std::vector<uint8_t>(4), 0x7FFFFFF0}, {"data", {1, 2}}});
  // The time reference occupies payload bytes 338 to 345, so 346 bytes are needed and 345 is one
  // too few.
  ByteImage shortBext =
      tb::riffFile({{"fmt ", fmt}, {"bext", std::vector<uint8_t>(345, 1)}, {"data", {1, 2}}});
  ByteImage hugeBext =
      tb::riffFile({{"fmt ", fmt}, {"bext", tb::bextPayload(5, "", 8192)}, {"data", {1, 2}}});
  ByteImage truncHdr = tb::riffFile({{"fmt ", fmt}});
  // The fmt payload runs from byte 20 to 36, so cutting the file at 30 ends it in the middle.
  truncHdr.b.resize(30);
  // In an RF64 file 0xFFFFFFFF means that the real size is in ds64. With no ds64 chunk the size is
  // unknown and the search must fail.
  ByteImage rf64NoDs =
      tb::riffFile({{"fmt ", fmt}, {"data", std::vector<uint8_t>(8), 0xFFFFFFFF}}, true);
  std::vector<Case> cases = {
      {"not WAVE", notWave, -17, 0, -1, -1},         {"no fmt", noFmt, -17, -1, 0, -1},
      {"short fmt", shortFmt, 0, -1, -1, -1},        {"channels 0", zeroField(2), 0, -1, 0, -1},
      {"rate 0", zeroField(4), 0, -1, 0, -1},        {"bits 0", zeroField(14), 0, -1, 0, -1},
      {"chunk past end", dataPast, 0, 0, -1, -1},    {"bext too short", shortBext, 0, 0, 0, -1},
      {"bext too long", hugeBext, 0, 0, 0, -1},      {"truncated fmt", truncHdr, 0, -1, -1, -1},
      {"rf64 without ds64", rf64NoDs, 0, 0, -1, -1},
  };
  for (auto& c : cases) {
    ASSERT_TRUE(c.img.writeFile(path("bad.wav")));
    std::string before = tb::sha256(path("bad.wav"));
    FILE* f = open("bad.wav", "rb");
    tRiffStatus kind;
    EXPECT_EQ(gWAV.checkHeader(f, &kind), c.header) << c.what;
    unsigned r = 0, b = 0, ch = 0;
    unsigned short tag = 0;
    EXPECT_EQ(gWAV.searchFmtChunk(f, &r, &b, &ch, &tag), c.fmt) << c.what;
    // The start value 7 shows that a failed search stores 0 here instead of leaving the old
    // number.
    unsigned long long off = 0, size = 0, size2 = 7;
    int dr = gWAV.searchData(f, &off, &size, &size2);
    EXPECT_EQ(dr, c.data) << c.what;
    if (dr != 0) {
      EXPECT_EQ(size2, 0u) << c.what;
    }
    unsigned long long start = 0;
    EXPECT_EQ(gWAV.searchBextChunk(f, &start), c.bext) << c.what;
    // Loading marks from a damaged file is not an error: it returns 0 and leaves the list empty.
    EXPECT_EQ(gWAV.loadCueData(f, 1000, 0), 0) << c.what;
    int n = -1;
    gMarkList.getMarkCnt(0, &n);
    EXPECT_EQ(n, 0) << c.what;
    close(f);
    EXPECT_EQ(tb::sha256(path("bad.wav")), before) << c.what;
  }
}

TEST_F(WavTest, DataSizePastEndIsCutToTheBytesPresent) {
  // The data chunk claims 100000 bytes but 100 follow, and both reported sizes must be those 100.
  FILE* f = write("t.wav", tb::riffFile({{"fmt ", tb::fmtPayload(2, 16, 48000)},
                                         {"data", std::vector<uint8_t>(100), 100000}}));
  unsigned long long off = 0, size = 0, size2 = 0;
  ASSERT_EQ(gWAV.searchData(f, &off, &size, &size2), 0);
  EXPECT_EQ(size, 100u);
  EXPECT_EQ(size2, 100u);
}

// Labels of 0..4 bytes carry no text and are skipped; a 5-byte one gives
// one character.
TEST_F(WavTest, ShortLabelsAreSkipped) {
  for (unsigned lablSize = 0; lablSize <= 5; ++lablSize) {
    ByteImage list;
    list.fourcc("adtl").fourcc("labl").u32le(lablSize);
    ByteImage body;
    // A label payload is a 4-byte cue id followed by the text. The body holds 5 bytes, id 1 and Z,
    // and only the first lablSize of them are copied, so sizes below 5 carry no character.
    body.u32le(1).str("Z");
    list.bytes(body.b.data(), lablSize);
    // Chunks start at even offsets, so an odd label needs a pad byte that its size field does not
    // count.
    list.padEven();
    ByteImage img = tb::riffFile({{"fmt ", tb::fmtPayload(2, 16, 48000)},
                                  {"cue ", tb::cuePayload({{1, 10}})},
                                  {"LIST", list.b},
                                  {"data", std::vector<uint8_t>(64)}});
    FILE* f = write("l.wav", img);
    ASSERT_EQ(gWAV.loadCueData(f, 16, 0), 0);
    char name[kQueueNameMax + 1];
    ASSERT_EQ(gMarkList.getMarkName(0, 0, name), 0);
    EXPECT_STREQ(name, lablSize == 5 ? "Z" : "") << lablSize;
    close(f);
  }
}

// ---- sizes ----------------------------------------------------------------

TEST_F(WavTest, Rf64SizesOnSparseFiveGigabyteFile) {
  FILE* f = open("big.wav", "wb+");
  tBwfHdrParam p = hdr(2, 24, 96000, 1);
  ASSERT_EQ(gWAV.createHeader(f, &p, 0), 0);
  // Rounds down to whole frames of 6 bytes: 5000000000 leaves a remainder of 2, so 4999999998
  // bytes or 833333333 frames remain.
  const unsigned long long dataBytes = 5000000000ull - 5000000000ull % 6;
  // Extending by truncation makes a sparse file, so no samples need to be written for a size
  // beyond 32 bits.
  ASSERT_EQ(v_ftruncate(f, (long long)(32768 + dataBytes)), 0);
  ASSERT_EQ(gWAV.updateDataSize(f, dataBytes, dataBytes / 6), 0);
  unsigned long long fs = 0;
  v_getFileSize(f, &fs);
  unsigned char h[80];
  ASSERT_EQ(v_lseek(f, 0, 0), 0);
  ASSERT_EQ(v_read(f, h, 80), 80);
  // Both 32-bit size fields hold the marker 0xFFFFFFFF, and the real values stand in ds64: the
  // RIFF size at byte 20 and the data size at 28.
  EXPECT_EQ(gChunk_rd32le(h + 4), 0xFFFFFFFFu);
  EXPECT_EQ(gChunk_rd64le(h + 20), fs - 8);
  EXPECT_EQ(gChunk_rd64le(h + 28), dataBytes);
  EXPECT_EQ(gChunk_rd64le(h + 36), 0u);
  unsigned char d[8];
  ASSERT_EQ(v_lseek(f, 32760, 0), 0);
  ASSERT_EQ(v_read(f, d, 8), 8);
  EXPECT_EQ(gChunk_rd32le(d + 4), 0xFFFFFFFFu);
  unsigned long long off = 0, size = 0, size2 = 0;
  ASSERT_EQ(gWAV.searchData(f, &off, &size, &size2), 0);
  EXPECT_EQ(size, dataBytes);
  close(f);
  if (tb::haveTool("ffprobe")) {
    std::string out;
    tb::run("ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                tb::shellQuote(path("big.wav")),
            &out);
    // The expected length is 833333333 / 96000, about 8680.56 seconds, which a reader that used
    // the 32-bit size would miss by far.
    EXPECT_NEAR(std::stod(out), double(dataBytes / 6) / 96000.0, 0.01);
  }
  if (tb::haveTool("mediainfo")) {
    std::string out;
    tb::run("mediainfo --Inform='General;%Format_Profile%' " + tb::shellQuote(path("big.wav")),
            &out);
    EXPECT_NE(out.find("RF64"), std::string::npos) << out;
  }
}

// Marks stored behind more than 4 GiB of samples are found and loaded.
TEST_F(WavTest, MarksBehindFiveGigabytesOfSamples) {
  const uint64_t dataBytes = 5000000004ull;  // 833,333,334 frames of 6 bytes
  // The second position is the largest value a 32-bit field can hold, so reading it as a signed
  // number would show at once.
  ASSERT_TRUE(tb::writeSparseRf64(path("far.wav"), 2, 24, 96000, dataBytes,
                                  {{"cue ", tb::cuePayload({{1, 100}, {2, 4294967295u}})},
                                   {"LIST", tb::adtlPayload({{1, "Far"}, {2, "Farther"}})}}));
  FILE* f = open("far.wav", "rb");
  ASSERT_EQ(gWAV.loadCueData(f, dataBytes / 6, 0), 0);
  int n = 0;
  gMarkList.getMarkCnt(0, &n);
  ASSERT_EQ(n, 2);
  char nm[kQueueNameMax + 1];
  unsigned long long pos = 0;
  gMarkList.getMarkName(0, 1, nm);
  gMarkList.getMarkFs(0, 1, &pos);
  EXPECT_STREQ(nm, "Farther");
  // The position lies beyond the 833,333,334 frames passed to the load and is still kept as
  // stored.
  EXPECT_EQ(pos, 4294967295u);
}

// An RF64 header keeps working below 4 GiB (a stopped export): the sizes
// stay consistent.
TEST_F(WavTest, Rf64HeaderAcceptsSmallSizes) {
  makeFile("r.wav", hdr(2, 16, 44100, 1), ramp(1000));
  auto b = bytes("r.wav");
  // Below the limit the 32-bit fields carry the real sizes instead of the marker, and they must
  // agree with the 64-bit ones in ds64.
  EXPECT_EQ(tb::rd32le(&b[4]), b.size() - 8);
  EXPECT_EQ(tb::rd64le(&b[20]), b.size() - 8);
  EXPECT_EQ(tb::rd64le(&b[28]), 1000u);
  EXPECT_EQ(tb::rd32le(&b[32764]), 1000u);
}

TEST_F(WavTest, RiffHeaderRefusesSizesAbove32Bits) {
  makeFile("r.wav", hdr(2, 16, 44100), ramp(100));
  FILE* f = open("r.wav");
  std::string before = tb::sha256(path("r.wav"));
  // 0x100000000 is one more than 32 bits can hold. The call fails, and comparing hashes after the
  // close shows that no buffered change reached the file.
  EXPECT_EQ(wav_updateWavFileSize(f, 0x100000000ull), -1);
  close(f);
  EXPECT_EQ(tb::sha256(path("r.wav")), before);
}

// Rebuilding the header with the other kind goes through the temporary
// file; when the temporary file cannot be written the original stays.
TEST_F(WavTest, HeaderRebuildCopiesThenTruncates) {
  makeFile("r.wav", hdr(2, 16, 44100, 1), ramp(1000));
  std::string before = tb::sha256(path("r.wav"));
  // The empty file is opened read-only below, so writing the temporary copy to it fails. Both this
  // and the null stream must be detected before the original is changed.
  ASSERT_TRUE(ByteImage().writeFile(path("ro.bin")));
  FILE* f = open("r.wav");
  FILE* ro = open("ro.bin", "rb");
  EXPECT_EQ(wav_writeHeaderSize(f, ro, 32768 + 1000 - 8, 1000), -1);
  EXPECT_EQ(wav_writeHeaderSize(f, nullptr, 32768 + 1000 - 8, 1000), -1);
  close(f);
  EXPECT_EQ(tb::sha256(path("r.wav")), before);

  f = open("r.wav");
  FILE* tmp = open("tmp.bin", "wb+");
  // The arguments are the RIFF size and the data size. Asking for 600 of the 1000 sample bytes
  // also requires the old tail to be cut off, and the RF64 header is replaced by a RIFF one of the
  // same length.
  ASSERT_EQ(wav_writeHeaderSize(f, tmp, 32768 + 600 - 8, 600), 0);
  close(f);
  auto b = bytes("r.wav");
  ASSERT_EQ(b.size(), 32768u + 600);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(tb::rd32le(&b[4]), b.size() - 8);
  EXPECT_EQ(tb::rd32le(&b[32764]), 600u);
  auto samples = ramp(1000);
  // ramp produces the same bytes again, so the first 600 prove that the samples kept their place.
  EXPECT_TRUE(std::equal(b.begin() + 32768, b.end(), samples.begin()));
}

// ---- marks ----------------------------------------------------------------

void addMarks(const std::vector<std::pair<unsigned long long, std::string>>& marks) {
  for (auto& m : marks) {
    // The name is copied into a local array and would be cut at 299 characters; the longest label
    // used here has 80.
    char nm[300];
    std::snprintf(nm, sizeof nm, "%s", m.second.c_str());
    ASSERT_EQ(gMarkList.addMark(0, 0, -1, nm, m.first, 0, 4), 0);
  }
}

TEST_F(WavTest, MarksWrittenInsideJunkAndReadBack) {
  makeFile("m.wav", hdr(2, 16, 48000), std::vector<uint8_t>(144000 * 4));
  addMarks({{0, "Intro05"}, {48000, "Verse"}, {96000, "ALongerLabel"}});
  FILE* f = open("m.wav");
  ASSERT_EQ(gWAV.saveCueData(f, 0, 0, 144000), 0);
  close(f);
  auto b = bytes("m.wav");
  // The marks fit into the header's padding, so the file keeps its length and the samples do not
  // move.
  EXPECT_EQ(b.size(), 32768u + 576000);
  EXPECT_EQ(tb::rd32le(&b[4]), b.size() - 8);
  // "cue " sits where the header's JUNK was, then LIST, then plst, then JUNK.
  ASSERT_EQ(std::string(&b[902], &b[906]), "cue ");
  // A count of 4 bytes and three points of 24 bytes give 76, so the LIST chunk follows 84 bytes
  // later.
  EXPECT_EQ(tb::rd32le(&b[906]), 76u);
  // The cue payload starts at 910. Point i begins at 4 + 24 * i in it, and its sample offset is
  // the last field, 20 bytes in.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tb::rd32le(&b[910 + 4 + 24 * i + 20]), unsigned(48000 * i));
  size_t list = 902 + 84;
  ASSERT_EQ(std::string(&b[list], &b[list + 4]), "LIST");
  EXPECT_EQ(std::string(&b[list + 8], &b[list + 12]), "adtl");
  EXPECT_EQ(std::string(&b[list + 12], &b[list + 16]), "labl");
  EXPECT_EQ(tb::rd32le(&b[list + 16]), 12u);  // Intro05: 4 + 7 + 1
  size_t plst = list + 8 + tb::rd32le(&b[list + 4]);
  ASSERT_EQ(std::string(&b[plst], &b[plst + 4]), "plst");
  // A count of 4 bytes and three segments of 12 give 40.
  EXPECT_EQ(tb::rd32le(&b[plst + 4]), 40u);
  // A segment lasts until the next mark, and the last one until the end: 144000 - 96000 is again
  // 48000.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tb::rd32le(&b[plst + 12 + 12 * i + 4]), 48000u);
  size_t junk = plst + 48;
  ASSERT_EQ(std::string(&b[junk], &b[junk + 4]), "JUNK");
  // The remaining JUNK must end exactly at 32760, where the data chunk begins; otherwise a reader
  // walking the chunks would miss the samples.
  EXPECT_EQ(junk + 8 + tb::rd32le(&b[junk + 4]), 32760u);

  // The list is emptied first, so the marks found afterwards can only come from the file.
  gMarkList.create(0);
  f = open("m.wav", "rb");
  ASSERT_EQ(gWAV.loadCueData(f, 144000, 0), 0);
  int n = 0;
  gMarkList.getMarkCnt(0, &n);
  ASSERT_EQ(n, 3);
  // The loaded name is cut to ten characters, while the file holds the full label, as the
  // sndfile-info check below expects.
  const char* names[] = {"Intro05", "Verse", "ALongerLab"};
  for (int i = 0; i < 3; ++i) {
    unsigned long long pos = 0;
    char nm[kQueueNameMax + 1];
    unsigned exec = 0;
    gMarkList.getMarkFs(0, i, &pos);
    gMarkList.getMarkName(0, i, nm);
    gMarkList.getExecFlag(0, i, &exec);
    EXPECT_EQ(pos, unsigned(48000 * i));
    EXPECT_STREQ(nm, names[i]);
    // These marks are named by the plst chunk, which sets their flag on loading.
    EXPECT_EQ(exec, 1u);
  }
  unsigned mod = 1;
  gMarkList.getModifyFlag(0, &mod);
  // Loading must leave the list marked as unmodified, although it adds marks to it.
  EXPECT_EQ(mod, 0u);
  if (tb::haveTool("sndfile-info")) {
    std::string out;
    tb::run("sndfile-info " + tb::shellQuote(path("m.wav")), &out);
    const char* labels[] = {"Intro05", "Verse", "ALongerLabel"};
    for (int i = 0; i < 3; ++i) {
      std::regex cue("Cue ID :\\s+" + std::to_string(i + 1) + "\\s.*Offset :\\s+" +
                     std::to_string(48000 * i) + "\\b");
      EXPECT_TRUE(std::regex_search(out, cue)) << out;
      std::string labl = "labl : " + std::to_string(i + 1) + " : " + labels[i];
      EXPECT_NE(out.find(labl), std::string::npos) << out;
    }
  }
}

TEST_F(WavTest, MarksUnchangedListWritesNothing) {
  makeFile("m.wav", hdr(2, 16, 48000), std::vector<uint8_t>(400));
  std::string before = tb::sha256(path("m.wav"));
  FILE* f = open("m.wav");
  // No mark was added since the list was created, so the save has nothing to do and returns 0 with
  // the file untouched.
  EXPECT_EQ(gWAV.saveCueData(f, 0, 0, 100), 0);
  close(f);
  EXPECT_EQ(tb::sha256(path("m.wav")), before);
}

// "cue ", "LIST" and "plst" must all fit before any is written.
TEST_F(WavTest, MarksThatDoNotFitTheJunkWriteNothing) {
  // The cue chunk needs 60 bytes, and two labels of 8 + 4 + 81 bytes need 186 more, which is over
  // 200. The whole total has to be checked first, because a cue chunk written alone would leave
  // points without names.
  std::vector<uint8_t> junk(200);
  ByteImage img = tb::riffFile({{"fmt ", tb::fmtPayload(2, 16, 48000)},
                                {"JUNK", junk},
                                {"data", std::vector<uint8_t>(400)}});
  ASSERT_TRUE(img.writeFile(path("j.wav")));
  std::string before = tb::sha256(path("j.wav"));
  // cue (8+4+48) fits in 200, but LIST with two 80-character labels does not.
  addMarks({{0, std::string(80, 'a')}, {50, std::string(80, 'b')}});
  FILE* f = open("j.wav");
  EXPECT_EQ(gWAV.saveCueData(f, 0, 0, 100), -17);
  close(f);
  EXPECT_EQ(tb::sha256(path("j.wav")), before);
}

TEST_F(WavTest, MarksAppendedWhenThereIsNoJunk) {
  ByteImage img = tb::riffFile(
      {{"fmt ", tb::fmtPayload(1, 16, 8000)}, {"data", std::vector<uint8_t>(301), -1, false}});
  ASSERT_TRUE(img.writeFile(path("n.wav")));
  addMarks({{10, "Odd"}});
  FILE* f = open("n.wav");
  ASSERT_EQ(gWAV.saveCueData(f, 0, 0, 150), 0);
  gMarkList.create(0);
  // Loading through the same stream shows that the appended chunks can be found without reopening
  // the file.
  ASSERT_EQ(gWAV.loadCueData(f, 150, 0), 0);
  close(f);
  auto b = bytes("n.wav");
  EXPECT_EQ(b.size() % 2, 0u);
  EXPECT_EQ(tb::rd32le(&b[4]), b.size() - 8);
  char nm[kQueueNameMax + 1];
  ASSERT_EQ(gMarkList.getMarkName(0, 0, nm), 0);
  EXPECT_STREQ(nm, "Odd");
}

// Negative placement: an earlier run of mark chunks with its JUNK is reused
// when the new chunks fit; otherwise the old chunks are retired (renamed)
// and the new ones appended.
TEST_F(WavTest, MarksReplacingEarlierOnes) {
  makeFile("p.wav", hdr(2, 16, 48000), std::vector<uint8_t>(4000));
  addMarks({{10, "First"}, {20, "Second"}});
  FILE* f = open("p.wav");
  // The second argument of -1 asks for the marks behind the samples, unlike the 0 used above.
  ASSERT_EQ(gWAV.saveCueData(f, -1, 0, 1000), 0);
  unsigned long long junk = 0, dmyd = 0, cue = 0, data = 0;
  ASSERT_EQ(gWAV.searchChunk(f, "DMYD", &dmyd), 0);
  EXPECT_EQ(dmyd, 902u);  // the header's padding was retired
  ASSERT_EQ(gWAV.searchChunk(f, "cue ", &cue), 0);
  ASSERT_EQ(gWAV.searchChunk(f, "data", &data), 0);
  // The 4000 sample bytes are even, so the new chunk starts directly behind them without padding.
  EXPECT_EQ(cue, data + 8 + 4000);
  ASSERT_EQ(gWAV.searchChunk(f, "JUNK", &junk), 0);
  // 8 bytes of header, a count of 4 and two points of 24 bytes make 60; the spare space starts
  // right behind them.
  EXPECT_EQ(junk, cue + 8 + 4 + 48);
  // A smaller list fits the run and its JUNK: written in place.
  gMarkList.create(0);
  addMarks({{30, "Only"}});
  ASSERT_EQ(gWAV.saveCueData(f, -1, 0, 1000), 0);
  unsigned long long cue2 = 0;
  ASSERT_EQ(gWAV.searchChunk(f, "cue ", &cue2), 0);
  // The unchanged offset proves that the earlier chunk was overwritten in place and no second one
  // was appended.
  EXPECT_EQ(cue2, cue);
  gMarkList.create(0);
  ASSERT_EQ(gWAV.loadCueData(f, 1000, 0), 0);
  int n = 0;
  gMarkList.getMarkCnt(0, &n);
  ASSERT_EQ(n, 1);
  char nm[kQueueNameMax + 1];
  gMarkList.getMarkName(0, 0, nm);
  EXPECT_STREQ(nm, "Only");
  close(f);
  auto b = bytes("p.wav");
  EXPECT_EQ(tb::rd32le(&b[4]), b.size() - 8);
}

TEST_F(WavTest, LoadWithoutCueLeavesEmptyList) {
  makeFile("e.wav", hdr(2, 16, 48000), ramp(40));
  // This mark must be gone after the load, which replaces the list even if the file has no cue
  // chunk.
  addMarks({{5, "x"}});
  FILE* f = open("e.wav", "rb");
  EXPECT_EQ(gWAV.loadCueData(f, 10, 0), 0);
  int n = -1;
  gMarkList.getMarkCnt(0, &n);
  EXPECT_EQ(n, 0);
}

TEST_F(WavTest, CuePointAtTotalFramesMovesBackOne) {
  // The total is 100 frames, so the last valid position is 99. The points 7 and 8 both move there
  // and only one is kept. Point 9 stands last in the file but comes first in the list, since marks
  // are ordered by position.
  ByteImage img = tb::riffFile({{"fmt ", tb::fmtPayload(2, 16, 48000)},
                                {"cue ", tb::cuePayload({{7, 100}, {8, 100}, {9, 40}})},
                                {"data", std::vector<uint8_t>(400)}});
  FILE* f = write("c.wav", img);
  ASSERT_EQ(gWAV.loadCueData(f, 100, 0), 0);
  int n = 0;
  gMarkList.getMarkCnt(0, &n);
  ASSERT_EQ(n, 2);  // the second point at 99 is dropped
  unsigned long long pos = 0;
  gMarkList.getMarkFs(0, 1, &pos);
  EXPECT_EQ(pos, 99u);
  unsigned exec = 9;
  gMarkList.getExecFlag(0, 0, &exec);
  EXPECT_EQ(exec, 0u);  // no plst: not in the play list
}

// ---- start time -------------------------------------------------------------

TEST_F(WavTest, StartTimeWrapsAtOneDay) {
  makeFile("s.wav", hdr(2, 24, 96000), ramp(600));
  FILE* f = open("s.wav");
  // One day at 96000 Hz is 96000 * 86400 = 8294400000 samples, so the value passed wraps to 100.
  ASSERT_EQ(gWAV.setStartSample(f, 8294400100ull), 0);
  unsigned long long start = 0;
  ASSERT_EQ(gWAV.getStartSample(f, &start), 0);
  EXPECT_EQ(start, 100u);
  ASSERT_EQ(gWAV.searchBextChunk(f, &start), 0);
  EXPECT_EQ(start, 100u);
}

TEST_F(WavTest, StartTimeAppendsBextWhenMissing) {
  // The odd length checks that a pad byte is put between the samples and the new chunk.
  for (size_t dataLen : {400u, 401u}) {
    ByteImage img = tb::riffFile({{"fmt ", tb::fmtPayload(1, 8, 48000)},
                                  {"data", std::vector<uint8_t>(dataLen), -1, false}});
    ASSERT_TRUE(img.writeFile(path("b.wav")));
    FILE* f = open("b.wav");
    // -41 is returned when the chunk had to be added. The start time is stored all the same, as
    // the next lookup shows.
    EXPECT_EQ(gWAV.setStartSample(f, 4800), -41);
    unsigned long long start = 0;
    EXPECT_EQ(gWAV.searchBextChunk(f, &start), 0);
    EXPECT_EQ(start, 4800u);
    close(f);
    auto b = bytes("b.wav");
    // The chunk adds 8 + 858 = 866 bytes, plus one pad byte when the samples are odd.
    EXPECT_EQ(b.size(), img.size() + (dataLen & 1) + 866) << dataLen;
    EXPECT_EQ(tb::rd32le(&b[4]), b.size() - 8);
    size_t at = b.size() - 866;
    EXPECT_EQ(std::string(&b[at], &b[at + 4]), "bext");
    EXPECT_STREQ(reinterpret_cast<const char*>(&b[at + 8 + 602]), "A=PCM,F=48000,W=8,M=mono\r\n");
  }
}

TEST_F(WavTest, ShortBextIsNotRewritten) {
  ByteImage img = tb::riffFile({{"fmt ", tb::fmtPayload(2, 16, 48000)},
                                {"bext", std::vector<uint8_t>(300, 0)},
                                {"data", std::vector<uint8_t>(40)}});
  ASSERT_TRUE(img.writeFile(path("b.wav")));
  std::string before = tb::sha256(path("b.wav"));
  FILE* f = open("b.wav");
  EXPECT_EQ(gWAV.setStartSample(f, 5), -1);
  unsigned long long s = 0;
  EXPECT_EQ(gWAV.getStartSample(f, &s), -1);
  close(f);
  EXPECT_EQ(tb::sha256(path("b.wav")), before);
}

// ---- chunk removal, split and join -------------------------------------------

TEST_F(WavTest, DeleteChunkClosesTheGap) {
  ByteImage img = tb::riffFile({{"fmt ", tb::fmtPayload(2, 16, 48000)},
                                {"odd ", std::vector<uint8_t>(17, 5)},
                                {"data", {1, 2, 3, 4}}});
  FILE* f = write("d.wav", img);
  ASSERT_EQ(gWAV.deleteChunk(f, "odd "), 0);
  close(f);
  auto b = bytes("d.wav");
  // Removing the chunk takes out its 8-byte header, 17 bytes of payload and the pad byte, 26 in
  // total. Missing the pad would leave data at an odd offset.
  EXPECT_EQ(b.size(), img.size() - 26);
  EXPECT_EQ(std::string(&b[36], &b[40]), "data");
  EXPECT_EQ(b.back(), 4);
}

TEST_F(WavTest, JoinKeepsChunksBehindTheHeadSamples) {
  // Different seeds make the two parts distinguishable, so joining them in the wrong order would
  // be noticed.
  auto s1 = ramp(1001, 1), s2 = ramp(3000, 2);
  // Head: samples (odd length) followed by a LIST and an id3 chunk.
  ByteImage head = tb::riffFile({{"fmt ", tb::fmtPayload(1, 8, 8000)},
                                 {"data", s1},
                                 {"LIST", tb::adtlPayload({{1, "keep"}})},
                                 {"id3 ", {'I', 'D', '3', 0}}});
  ByteImage tail = tb::riffFile({{"fmt ", tb::fmtPayload(1, 8, 8000)}, {"data", s2}});
  ASSERT_TRUE(head.writeFile(path("head.wav")));
  ASSERT_TRUE(tail.writeFile(path("tail.wav")));
  FILE* h = open("head.wav");
  FILE* t = open("tail.wav", "rb");
  FILE* tmp = open("tmp.bin", "wb+");
  tBwfHdrParam p = hdr(1, 8, 8000);
  // Neither input has a bext chunk, so this value can only be found later if the join writes one.
  p.timeReference = 1234;
  ASSERT_EQ(gWAV.combine(h, t, tmp, &p, 0), 0);
  unsigned long long off = 0, size = 0, start = 0;
  ASSERT_EQ(gWAV.searchData(h, &off, &size, nullptr), 0);
  EXPECT_EQ(size, 4001u);
  unsigned long long listOff = 0, id3Off = 0;
  ASSERT_EQ(gWAV.searchChunk(h, "LIST", &listOff), 0);
  ASSERT_EQ(gWAV.searchChunk(h, "id3 ", &id3Off), 0);
  // The joined samples number 1001 + 3000 = 4001, an odd length, so the next chunk starts one pad
  // byte later. The head's own pad byte must not remain between the two parts, as the comparison
  // below checks.
  EXPECT_EQ(listOff, off + 4002);
  EXPECT_EQ(gWAV.searchBextChunk(h, &start), 0);
  EXPECT_EQ(start, 1234u);
  close(h);
  auto b = bytes("head.wav");
  EXPECT_EQ(tb::rd32le(&b[4]), b.size() - 8);
  std::vector<uint8_t> joined(b.begin() + long(off), b.begin() + long(off + size));
  std::vector<uint8_t> expect = s1;
  expect.insert(expect.end(), s2.begin(), s2.end());
  EXPECT_EQ(joined, expect);
  // The file ends with the moved chunks and the appended bext: no remnants.
  EXPECT_EQ(std::string(&b[b.size() - 866], &b[b.size() - 862]), "bext");
  EXPECT_EQ(std::string(&b[id3Off], &b[id3Off + 4]), "id3 ");
  // The id3 chunk is 8 + 4 = 12 bytes long and ends exactly where the bext chunk begins.
  EXPECT_EQ(id3Off + 12, b.size() - 866);
}

TEST_F(WavTest, SplitGivesBothParts) {
  auto s = ramp(2000);
  makeFile("src.wav", hdr(2, 16, 48000), s);
  FILE* src = open("src.wav");
  FILE* second = open("second.wav", "wb+");
  FILE* tmp = open("tmp.bin", "wb+");
  // The split point is a byte count within the samples, not a frame number: 800 of 2000 stay and
  // 1200 move to the second file.
  ASSERT_EQ(gWAV.divide(src, second, tmp, 800), 0);
  unsigned long long off = 0, size = 0;
  ASSERT_EQ(gWAV.searchData(src, &off, &size, nullptr), 0);
  EXPECT_EQ(size, 800u);
  ASSERT_EQ(gWAV.searchData(second, &off, &size, nullptr), 0);
  EXPECT_EQ(size, 1200u);
  EXPECT_EQ(gWAV.divide(src, second, tmp, 5000), -1);  // past the samples
  close(second);
  auto b = bytes("second.wav");
  EXPECT_EQ(tb::rd32le(&b[4]), b.size() - 8);
  // The second file gets a full header of its own, so its samples start at 32768 and continue from
  // byte 800 of the source.
  EXPECT_TRUE(std::equal(b.begin() + 32768, b.end(), s.begin() + 800));
}

TEST_F(WavTest, ApplicationClassFormWritesNoBextAndSetsSizes) {
  gClass_WavFile w;
  FILE* f = open("app.wav", "wb+");
  tBwfHdrParam p = hdr(2, 16, 44100);
  ASSERT_EQ(w.createHeader(f, &p, 0), 0);
  unsigned long long off = 0;
  // Unlike gWAV.createHeader, this form leaves the bext chunk out, so the search has to fail.
  EXPECT_EQ(w.searchSpecifiedChunk(f, "bext", &off), -1);
  auto s = ramp(400);
  ASSERT_EQ(v_lseek(f, 0, 2), 0);
  ASSERT_EQ(v_write(f, s.data(), int(s.size())), 400);
  ASSERT_EQ(w.updateDataSize(f, 400, 100), 0);
  struct Case {
    unsigned long long value;
    unsigned change;
    int rc;
    unsigned expect;
  };
  // The cases build on each other through the size stored in the file. Change 0 adds, 1 subtracts
  // and 2 sets: 33160 becomes 33260, then 33210, then 1000. Taking 5000 from 1000 would fall below
  // zero, and 3 is no known change, so both fail and the 1000 stays.
  const Case cases[] = {{100, 0, 0, 32760 + 400 + 100},
                        {50, 1, 0, 32760 + 400 + 50},
                        {1000, 2, 0, 1000},
                        {5000, 1, -1, 1000},
                        {1, 3, -1, 1000}};
  for (const Case& c : cases) {
    EXPECT_EQ(w.updateWavFileSize(f, c.value, c.change), c.rc) << c.change;
    unsigned char h[8];
    ASSERT_EQ(v_lseek(f, 0, 0), 0);
    ASSERT_EQ(v_read(f, h, 8), 8);
    EXPECT_EQ(gChunk_rd32le(h + 4), c.expect) << c.change;
  }
}

// ---- independent readers ------------------------------------------------------

TEST_F(WavTest, IndependentReadersAgree) {
  if (!tb::haveTool("ffprobe")) GTEST_SKIP() << "ffprobe missing";
  for (unsigned short bits : {16, 24}) {
    // A tenth of a second is 4800 frames of two channels: 19200 bytes at 16 bits and 28800 at 24.
    std::vector<uint8_t> s = ramp(48000 / 10 * 2 * bits / 8);
    tBwfHdrParam p = hdr(2, bits, 48000);
    p.timeReference = 0;
    makeFile("i.wav", p, s);
    FILE* f = open("i.wav");
    // One day plus one second must be stored as 48000, which ffprobe reports below as the time
    // reference.
    ASSERT_EQ(gWAV.setStartSample(f, 48000ull * 86400 + 48000), 0);
    close(f);
    std::string out;
    tb::run("ffprobe -v error -show_streams -show_format " + tb::shellQuote(path("i.wav")), &out);
    EXPECT_NE(out.find("sample_rate=48000"), std::string::npos) << out;
    EXPECT_NE(out.find("channels=2"), std::string::npos);
    EXPECT_NE(out.find("bits_per_sample=" + std::to_string(bits)), std::string::npos);
    EXPECT_NE(out.find("duration=0.100000"), std::string::npos);
    EXPECT_NE(out.find("TAG:time_reference=48000"), std::string::npos) << out;
    EXPECT_NE(out.find("TAG:coding_history=A=PCM,F=48000,W=" + std::to_string(bits) + ",M=stereo"),
              std::string::npos)
        << out;
    // Python's wave module reads back exactly the samples we wrote.
    tb::writeFile(path("expect.bin"), s);
    std::string py =
        std::string(tb::python()) +
        " -c \"import wave,sys; w=wave.open(sys.argv[1]); "
        "d=w.readframes(w.getnframes()); "
        "print(w.getsampwidth(), w.getframerate(), d==open(sys.argv[2],'rb').read())\" " +
        tb::shellQuote(path("i.wav")) + " " + tb::shellQuote(path("expect.bin"));
    out.clear();
    ASSERT_EQ(tb::run(py, &out), 0);
    // The script prints the sample width in bytes, the rate and the comparison result, so a single
    // string checks all three.
    EXPECT_EQ(out, std::to_string(bits / 8) + " 48000 True\n");
  }
}

}  // namespace
