/*
 * Builds small WSD images in memory, writes them to a scratch file and reads them back through the
 * audiofile_ dispatch or gWSD directly. The fixture owns the open handle f, which TearDown closes
 * before the base class does its own teardown. Image size fields and real file lengths are set
 * separately, so tests can make them disagree. The last test needs no file and checks the hex
 * digit and sample rate code conversions.
 */
#include "formats/wsd.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "formats/audioFile.h"
#include "formats/markList.h"
#include "tests/support/testEnv.h"
#include "tests/support/wavFixture.h"

namespace {

struct WsdTest : tb::ScratchDir {
  FILE* f = nullptr;
  void TearDown() override {
    if (f) std::fclose(f);
    tb::ScratchDir::TearDown();
  }
  // Closes the previous handle before storing the new one, so a test may call this repeatedly. The
  // fixture keeps ownership of the returned handle; callers must not close it.
  FILE* open(const tb::ByteImage& img) {
    EXPECT_TRUE(img.writeFile(path("t.wsd")));
    if (f) std::fclose(f);
    f = tb::openFile(path("t.wsd"), "rb");
    return f;
  }
};

TEST_F(WsdTest, ReadsHeaderThroughTheDispatch) {
  // The size field counts the header too: 2048 header bytes plus 4096 data bytes, hence the
  // expected data offset 2048 and size 4096.
  tb::ByteImage img = tb::wsdHeader(2048 + 4096, 2822400, 2, 123456789012ull);
  img.fill(4096, 0x69);
  open(img);
  tRiffStatus kind = kRiffStatusNone;
  EXPECT_EQ(audiofile_checkHeader(kFileTypeWSD, f, &kind), 0);
  EXPECT_EQ(kind, kRiffStatusRIFF);
  unsigned rate = 0, bits = 0, ch = 0;
  // Starts at 9 so that the expected 0 shows the call really stored a tag.
  unsigned short tag = 9;
  ASSERT_EQ(audiofile_searchFmtChunk(kFileTypeWSD, f, &rate, &bits, &ch, &tag), 0);
  EXPECT_EQ(rate, 2822400u);
  EXPECT_EQ(bits, 1u);
  EXPECT_EQ(ch, 2u);
  EXPECT_EQ(tag, 0u);
  unsigned long long off = 0, size = 0, size2 = 0, start = 0;
  ASSERT_EQ(audiofile_searchData(kFileTypeWSD, f, &off, &size, &size2), 0);
  EXPECT_EQ(off, 2048u);
  EXPECT_EQ(size, 4096u);
  EXPECT_EQ(size2, 4096u);
  ASSERT_EQ(audiofile_searchBextChunk(kFileTypeWSD, f, &start), 0);
  EXPECT_EQ(start, 123456789012ull);
  ASSERT_EQ(audiofile_searchChunk(kFileTypeWSD, f, "anything", &off), 0);
  EXPECT_EQ(off, 2048u);
}

TEST_F(WsdTest, MagicIsCaseSensitive) {
  tb::ByteImage img = tb::wsdHeader(4096, 2822400, 2, 0);
  // Only the letters change case; the rest of the header stays valid, so -17 comes from the magic
  // alone.
  img.b[1] = 'B';
  img.b[2] = 'I';
  img.b[3] = 'T';
  open(img);
  tRiffStatus kind;
  EXPECT_EQ(gWSD.checkHeader(f, &kind), -17);
  open(tb::ByteImage().str("1bit"));
  EXPECT_EQ(gWSD.checkHeader(f, &kind), -1);  // too short to read
}

TEST_F(WsdTest, FileSizeWordOrder) {
  // Bytes 12..19: 00 10 00 00 00 00 00 01, low word first.
  tb::ByteImage img = tb::wsdHeader(0, 2822400, 2, 0);
  // Each word is big-endian: low 0x00100000, high 0x00000001, together 0x100100000 = 4296015872.
  // Taking off the 2048 header bytes gives the expected 4296013824.
  const uint8_t words[8] = {0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
  std::memcpy(&img.b[12], words, 8);
  ASSERT_TRUE(img.writeFile(path("t.wsd")));
  // Make the file really that long (sparse) so the size is not clamped.
  ASSERT_EQ(truncate(path("t.wsd").c_str(), off_t(0x100100000ull)), 0);
  f = tb::openFile(path("t.wsd"), "rb");
  unsigned long long off = 0, size = 0, size2 = 0;
  ASSERT_EQ(gWSD.searchData(f, &off, &size, &size2), 0);
  EXPECT_EQ(size, 4296013824ull);
}

TEST_F(WsdTest, BadHeadersAreRefused) {
  struct Case {
    const char* what;
    uint64_t fileSize;
    uint32_t rate;
    uint8_t ch;
    int data, fmt;
    uint64_t expect;
  };
  // 2148 is 2048 + 100, so a zero rate or channel count fails the format lookup while the data
  // lookup still succeeds. The 1 << 40 row is cut to the 100 bytes really present.
  const Case cases[] = {
      {"data size below header", 1000, 2822400, 2, -1, 0, 0},
      {"size past end clamped", 1ull << 40, 2822400, 2, 0, 0, 100},
      {"rate 0", 2148, 0, 2, 0, -1, 100},
      {"channels 0", 2148, 2822400, 0, 0, -1, 100},
  };
  for (const Case& c : cases) {
    tb::ByteImage img = tb::wsdHeader(c.fileSize, c.rate, c.ch, 0);
    img.fill(100);
    open(img);
    // The non-zero 7 shows that a refused header actively clears size2.
    unsigned long long off = 0, size = 7, size2 = 7;
    EXPECT_EQ(gWSD.searchData(f, &off, &size, &size2), c.data) << c.what;
    if (c.data == 0)
      EXPECT_EQ(size, c.expect) << c.what;
    else
      EXPECT_EQ(size2, 0u) << c.what;
    unsigned r, b, ch;
    unsigned short t;
    EXPECT_EQ(gWSD.searchFmtChunk(f, &r, &b, &ch, &t), c.fmt) << c.what;
  }
}

TEST_F(WsdTest, WritingIsRefused) {
  open(tb::wsdHeader(2048, 2822400, 2, 0));
  tBwfHdrParam p{};
  EXPECT_EQ(gWSD.deleteChunk(f, "data"), -1);
  EXPECT_EQ(gWSD.createHeader(f, &p, 0), -1);
  EXPECT_EQ(gWSD.updateDataSize(f, 1, 1), -1);
  EXPECT_EQ(gWSD.divide(f, f, f, 1), -1);
  EXPECT_EQ(gWSD.combine(f, f, f, &p, 0), -1);
  EXPECT_EQ(gWSD.saveCueData(f, 0, 0, 1), -1);
  EXPECT_EQ(gWSD.saveCueDataNew(f, 0, 0, 1), -1);
  EXPECT_EQ(gWSD.setStartSample(f, 1), -1);
  unsigned long long s;
  EXPECT_EQ(gWSD.getStartSample(f, &s), -1);
  EXPECT_EQ(gWSD.getReserveSize(), 0);
  EXPECT_EQ(gWSD.loadTagData(f, nullptr), 0);
  EXPECT_EQ(gWSD.registerTagData(nullptr), -17);
  // One mark is added first, so a loadCueData that cleared or extended the list would change the
  // count.
  gMarkList.create(0);
  char nm[16] = "x";
  gMarkList.addMark(0, 0, -1, nm, 5, 0, 4);
  EXPECT_EQ(gWSD.loadCueData(f, 10, 0), 0);
  int n = 0;
  gMarkList.getMarkCnt(0, &n);
  EXPECT_EQ(n, 1);  // the list is left untouched
}

TEST(HexAndRateCodes, Tables) {
  for (unsigned v = 0; v < 16; ++v) {
    unsigned char c = conv_bb_ab((unsigned char)v);
    EXPECT_EQ(c, "0123456789ABCDEF"[v]);
    EXPECT_EQ(conv_ab_bb(c), v);
  }
  // Out-of-range input gives 0. For conv_ab_bb that is also the value of the digit '0', so the
  // result alone cannot reveal a bad character.
  EXPECT_EQ(conv_bb_ab(16), 0);
  EXPECT_EQ(conv_ab_bb('f'), 15);
  EXPECT_EQ(conv_ab_bb('g'), 0);
  struct Case {
    unsigned rate;
    int code;
  };
  // Code 0 is returned for 44100 but also for 352800 and 11289600, so it does not identify one
  // rate.
  const Case cases[] = {{44100, 0},  {48000, 1},  {88200, 2},   {96000, 3},   {176400, 4},
                        {192000, 5}, {352800, 0}, {384000, 6},  {2822400, 7}, {5644800, 8},
                        {47952, 10}, {48048, 11}, {11289600, 0}};
  for (const Case& c : cases) EXPECT_EQ(convFsDef(c.rate), c.code) << c.rate;
}

}  // namespace
