/*
 * Writes small RIFF, RF64 and DSF images to a scratch directory and checks how the chunk functions
 * find, measure and rewrite chunks in them. The fixture keeps the current file in one shared
 * handle, which the searches, directly or through the output-capturing helper, read from. The last
 * search argument selects the layout: 0 walks RIFF from behind its 12-byte header, 1 walks DSF
 * from offset 0. The tests at the end need no file, as they check how the dispatch functions treat
 * a file type number.
 */
#include "formats/chunk.h"

#include <gtest/gtest.h>

#include <cstring>

#include "formats/audioFile.h"
#include "tests/support/testEnv.h"
#include "tests/support/wavFixture.h"

namespace {

using tb::ByteImage;
using tb::RiffChunk;

struct ChunkTest : tb::ScratchDir {
  FILE* f = nullptr;
  void TearDown() override {
    if (f) std::fclose(f);
    tb::ScratchDir::TearDown();
  }
  // The fixture keeps ownership of the returned handle and closes it on the next call or in
  // TearDown, so a test must not close it. The mode is "rb+" because the size update test writes
  // through it.
  FILE* open(const ByteImage& img, const char* name = "t.bin") {
    EXPECT_TRUE(img.writeFile(path(name)));
    if (f) std::fclose(f);
    f = tb::openFile(path(name), "rb+");
    return f;
  }
  // Flushing before the capture keeps earlier buffered text out of the result; flushing after the
  // call brings its own text in.
  std::string captured(const char* id, int* rc, unsigned long long* off, unsigned mode = 0) {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    *rc = gChunk_searchSpecifiedChunk(f, id, off, mode);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(ChunkTest, OddSizedChunkIsPaddedWhenWalking) {
  std::vector<uint8_t> odd(17, 0xAA);
  open(tb::riffFile(
      {{"fmt ", tb::fmtPayload(2, 16, 48000)}, {"odd ", odd}, {"data", {1, 2, 3, 4}}}));
  unsigned long long off = 0;
  unsigned size = 0;
  ASSERT_EQ(gChunk_searchSpecifiedChunkSize(f, "odd ", &off, &size, 0), 0);
  // 12 bytes of RIFF header plus the 24-byte "fmt " chunk give 36. The reported size stays 17,
  // while the step to "data" uses 18, so that chunk starts at 36 + 8 + 18 = 62 and its payload at
  // 70.
  EXPECT_EQ(off, 36u);
  EXPECT_EQ(size, 17u);
  ASSERT_EQ(gChunk_searchSpecifiedChunkSize(f, "data", &off, &size, 0), 0);
  EXPECT_EQ(off, 36u + 8 + 18);
  unsigned long long dataOff = 0, dataSize = 0;
  ASSERT_EQ(gChunk_searchDataTop(f, &dataOff, &dataSize, 0), 0);
  EXPECT_EQ(dataOff, 36u + 8 + 18 + 8);
  EXPECT_EQ(dataSize, 4u);
}

// A RIFF size counts the payload only, so an empty chunk's header moves the
// walk on; a DSF size counts its header, so 0 there cannot and ends it.
TEST_F(ChunkTest, EmptyChunksAreSteppedOverInRiffAndEndADsfWalk) {
  auto fmt = tb::fmtPayload(2, 16, 48000);
  const struct {
    const char* what;
    ByteImage img;
    const char* id;
    unsigned long long off;
  } found[] = {
      {"before fmt", tb::riffFile({{"zero", {}}, {"fmt ", fmt}, {"data", {1, 2}}}), "fmt ", 20},
      {"before data", tb::riffFile({{"fmt ", fmt}, {"zero", {}}, {"data", {1, 2}}}), "data", 44},
      {"two in a row", tb::riffFile({{"fmt ", fmt}, {"JUNK", {}}, {"zero", {}}, {"data", {1, 2}}}),
       "data", 52},
  };
  for (const auto& c : found) {
    open(c.img);
    // Neither expected result is -5, so a call that left the code unset would show.
    int rc = -5;
    unsigned long long off = 0;
    captured(c.id, &rc, &off);
    EXPECT_EQ(rc, 0) << c.what;
    EXPECT_EQ(off, c.off) << c.what;
  }
  // An empty chunk last: the walk ends at the end of the file.
  open(tb::riffFile({{"fmt ", fmt}, {"zero", {}}}));
  int rc = 0;
  // A nonzero start value proves that a failed search sets the offset to 0.
  unsigned long long off = 7;
  captured("data", &rc, &off);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(off, 0u);

  ByteImage dsf;
  dsf.fourcc("DSD ").u64le(28).u64le(0).u64le(0);
  // This chunk sits at 28 with size 0, so adding the size would leave the walk at 28 for good;
  // "data" at 40 must stay unreached.
  dsf.fourcc("zero").u64le(0);
  dsf.fourcc("data").u64le(12);
  open(dsf);
  off = 7;
  std::string out = captured("data", &rc, &off, 1);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(off, 0u);
  EXPECT_NE(out.find("Cannot search next chunk! "), std::string::npos);
}

TEST_F(ChunkTest, MissingChunkReportsReadAtEnd) {
  open(tb::riffFile({{"fmt ", tb::fmtPayload(2, 16, 48000)}, {"data", {1, 2}}}));
  int rc = 0;
  unsigned long long off = 0;
  std::string out = captured("cue ", &rc, &off);
  EXPECT_EQ(rc, -1);
  EXPECT_NE(out.find("kCHUNK_ERR fread "), std::string::npos);
}

// Bad chains end with -1 and never hang: sizes past the end, truncated
// headers, a DSF size that wraps the position back.
TEST_F(ChunkTest, BadChainsEndTheWalk) {
  struct Case {
    const char* what;
    ByteImage img;
    unsigned mode;
  };
  ByteImage wrap;
  wrap.fourcc("DSD ").u64le(28).u64le(28).u64le(0);
  // At position 28 the step would lead back to 16, and a walk that followed it could go round
  // without end.
  wrap.fourcc("fmt ").u64le(0xFFFFFFFFFFFFFFF4ull);  // pos + size wraps to pos - 12
  wrap.fill(40);
  ByteImage past = tb::riffFile(
      {{"fmt ", tb::fmtPayload(2, 16, 48000)}, {"big ", std::vector<uint8_t>(8, 0), 0x7FFFFFF0}});
  ByteImage trunc = tb::riffFile({{"fmt ", tb::fmtPayload(2, 16, 48000)}});
  // Two bytes where an 8-byte chunk header is due.
  trunc.fourcc("da");
  ByteImage tiny;
  // Eight bytes in all, less than the RIFF header itself.
  tiny.fourcc("RIFF").u32le(4);
  std::vector<Case> cases;
  cases.push_back({"dsf wrap", wrap, 1});
  cases.push_back({"past end", past, 0});
  cases.push_back({"truncated header", trunc, 0});
  cases.push_back({"too short", tiny, 0});
  for (auto& c : cases) {
    open(c.img);
    unsigned long long off = 99;
    int rc = 0;
    captured("data", &rc, &off, c.mode);
    EXPECT_EQ(rc, -1) << c.what;
    EXPECT_EQ(off, 0u) << c.what;
  }
}

TEST_F(ChunkTest, Rf64DataSizeComesFromDs64AndChunksBehindAreFound) {
  // More than 4,294,967,295, so the 32-bit size field of "data" cannot hold it.
  const uint64_t dataBytes = 5000000000ull;
  ASSERT_TRUE(tb::writeSparseRf64(path("big.wav"), 2, 24, 96000, dataBytes,
                                  {{"cue ", tb::cuePayload({{1, 100}})}}));
  f = tb::openFile(path("big.wav"), "rb");
  ASSERT_NE(f, nullptr);
  unsigned long long dataOff = 0, dataSize = 0;
  ASSERT_EQ(gChunk_searchDataTop(f, &dataOff, &dataSize, 0), 0);
  // RIFF header 12, "ds64" 36, "fmt " 24 and the header of "data" 8: the payload starts at 80.
  EXPECT_EQ(dataOff, 12u + 36 + 24 + 8);
  EXPECT_EQ(dataSize, dataBytes);
  unsigned long long off = 0;
  ASSERT_EQ(gChunk_searchSpecifiedChunk(f, "cue ", &off, 0), 0);
  EXPECT_EQ(off, dataOff + dataBytes);
  EXPECT_GT(off, 0xFFFFFFFFull);
}

TEST_F(ChunkTest, Rf64WithoutDs64StopsAtData) {
  // The size 0xFFFFFFFF refers the reader to "ds64". Without that chunk the true length is
  // unknown, so "cue " behind the data cannot be reached, and the raw field value is what the
  // failed data search leaves in the size.
  ByteImage img = tb::riffFile({{"fmt ", tb::fmtPayload(2, 16, 48000)},
                                {"data", std::vector<uint8_t>(16, 0), 0xFFFFFFFF},
                                {"cue ", tb::cuePayload({{1, 1}})}},
                               true);
  open(img);
  int rc = 0;
  unsigned long long off = 0;
  captured("cue ", &rc, &off);
  EXPECT_EQ(rc, -1);
  unsigned long long dataOff = 0, dataSize = 0;
  EXPECT_EQ(gChunk_searchDataTop(f, &dataOff, &dataSize, 0), -1);
  EXPECT_EQ(dataSize, 0xFFFFFFFFu);
}

TEST_F(ChunkTest, DsfModeWalksFromZeroWithHeaderCountingSizes) {
  ByteImage img;
  img.fourcc("DSD ").u64le(28).u64le(0).u64le(0);
  img.fourcc("fmt ").u64le(52).fill(40);
  img.fourcc("data").u64le(12 + 4096).fill(4096);
  open(img);
  unsigned long long off = 0, dataOff = 0, dataSize = 0;
  ASSERT_EQ(gChunk_searchSpecifiedChunk(f, "fmt ", &off, 1), 0);
  EXPECT_EQ(off, 28u);
  ASSERT_EQ(gChunk_searchDataTop(f, &dataOff, &dataSize, 1), 0);
  EXPECT_EQ(dataOff, 28u + 52 + 12);
  // The size keeps the 12 header bytes counted in, unlike RIFF: 4108 for 4096 bytes of samples.
  EXPECT_EQ(dataSize, 12u + 4096);
}

TEST_F(ChunkTest, CheckChunkIdAndUpdateChunkSize) {
  unsigned char hdr[8] = {'L', 'I', 'S', 'T', 17, 0, 0, 0};
  unsigned size = 0;
  EXPECT_EQ(gChunk_checkChunkId(hdr, "LIST", &size), hdr);
  EXPECT_EQ(size, 17u);
  EXPECT_EQ(gChunk_checkChunkId(hdr, "cue ", &size), nullptr);
  // The size is written even when the id differs, and rounded up to even (17 gives 18), which is
  // the distance to the next chunk.
  EXPECT_EQ(size, 18u);

  open(tb::riffFile({{"fmt ", tb::fmtPayload(2, 16, 48000)}, {"data", std::vector<uint8_t>(100)}}));
  struct Case {
    unsigned value, change, expect;
    int rc;
  };
  // The cases run in order on one file, each starting from the size the last one left: 100 + 10 =
  // 110, 110 - 30 = 80, then set to 64. Change 3 is refused and leaves 64.
  const Case cases[] = {{10, 0, 110, 0}, {30, 1, 80, 0}, {64, 2, 64, 0}, {1, 3, 64, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(gChunk_updateChunkSize(f, "data", c.value, c.change, 0), c.rc);
    unsigned long long off = 0;
    unsigned sz = 0;
    ASSERT_EQ(gChunk_searchSpecifiedChunkSize(f, "data", &off, &sz, 0), 0);
    EXPECT_EQ(sz, c.expect);
  }
}

// The file pointers are null, so the type has to be refused before the file is used. The status
// variable must keep its earlier value.
TEST(Dispatch, TypesOutsideTheTableAreRefused) {
  tRiffStatus kind = kRiffStatusRF64;
  EXPECT_EQ(audiofile_checkHeader(7, nullptr, &kind), -17);
  EXPECT_EQ(kind, kRiffStatusRF64);
  EXPECT_EQ(audiofile_checkHeader(-1, nullptr, &kind), -17);
  EXPECT_EQ(audiofile_getReserveSize(9), 0);
  unsigned long long v = 0;
  EXPECT_EQ(audiofile_searchBextChunk(5, nullptr, &v), -17);
  EXPECT_EQ(audioFile_registerTagData(5, nullptr), -17);
}

TEST(Dispatch, ExtensionTexts) {
  struct Case {
    unsigned type;
    const char* ext;
  };
  const Case cases[] = {{0, ".wav"}, {1, ".flac"}, {2, ".dsf"}, {3, ".dff"}, {4, ".wsd"},
                        {5, ".aif"}, {6, ".mp3"},  {7, ".wav"}, {42, ".wav"}};
  for (const Case& c : cases) {
    // The filler makes a missing terminator visible: ".wav" without one would read ".wavXXX".
    char out[8] = "XXXXXXX";
    audiofile_getFileExtention(c.type, out);
    EXPECT_STREQ(out, c.ext) << c.type;
  }
}

}  // namespace
