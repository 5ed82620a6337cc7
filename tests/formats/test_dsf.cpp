// DSF files: the header and its sizes, reading the facts of files made by
// other means, joining two files block by block, refusing bad files, and
// independent readers (ffmpeg, mediainfo) on what we write.
#include "formats/dsf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>

#include "formats/audioFile.h"
#include "tests/support/byteImage.h"
#include "tests/support/dsdFixtures.h"
#include "tests/support/dsdLib.h"
#include "tests/support/testEnv.h"

namespace {

using tb::dsd::Bytes;

// Fixture for the file-based tests. It adds test data to what Scratch offers, open() and path(),
// which the tests use to write a file through one handle and read it back by name.
class Dsf : public tb::dsd::Scratch {
 protected:
  Bytes pattern(size_t n, uint8_t seed) {
    Bytes v(n);
    // The 13 * i part repeats after 256 bytes, so the i >> 9 part shifts the values by one for
    // each further 512 bytes. Two neighbouring 4096-byte blocks thus differ by 8 at every place,
    // and a block that is swapped or written twice shows up in a comparison.
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 13 + (i >> 9));
    return v;
  }
};

TEST_F(Dsf, NewHeaderIs92BytesWithTheChannelCountAsChannelType) {
  for (unsigned ch : {1u, 2u, 6u}) {
    FILE* f = open("h.dsf", "w+b");
    tBwfHdrParam p{};
    p.channels = (unsigned short)ch;
    p.sampleRate = 2822400;
    ASSERT_EQ(gDSF.createHeader(f, &p, 0), 0);
    // The handle is closed before the file is read by name, so that buffered bytes have reached
    // it.
    v_close(f);
    Bytes b = tb::readFile(path("h.dsf"));
    // An assert, not an expect: the lookups below index up to byte 91.
    ASSERT_EQ(b.size(), 92u);
    // Offset, width and expected value of the little-endian header fields. The three chunks take
    // 28 + 52 + 12 = 92 bytes, which is also the file size at offset 12 while there are no
    // samples. The tag offset at 20, the sample count at 64 and the data size at 84 stay 0 until
    // updateDataSize fills them in.
    struct {
      size_t off;
      int width;
      uint64_t value;
    } fields[] = {{4, 8, 28}, {12, 8, 92},   {20, 8, 0},  {32, 8, 52},      {40, 4, 1},
                  {44, 4, 0}, {48, 4, ch},   {52, 4, ch}, {56, 4, 2822400}, {60, 4, 1},
                  {64, 8, 0}, {72, 4, 4096}, {76, 4, 0},  {84, 8, 0}};
    for (auto& x : fields) {
      uint64_t v = x.width == 8 ? tb::rd64le(&b[x.off]) : tb::rd32le(&b[x.off]);
      EXPECT_EQ(v, x.value) << "channels " << ch << " offset " << x.off;
    }
    EXPECT_EQ(std::memcmp(&b[0], "DSD ", 4), 0);
    EXPECT_EQ(std::memcmp(&b[28], "fmt ", 4), 0);
    EXPECT_EQ(std::memcmp(&b[80], "data", 4), 0);
  }
}

TEST_F(Dsf, SizeUpdateOfAStereoFileSetsOffsetsCountsAndPlacesTheTag) {
  FILE* f = open("s.dsf", "w+b");
  tBwfHdrParam p{};
  p.channels = 2;
  p.sampleRate = 2822400;
  ASSERT_EQ(gDSF.createHeader(f, &p, 0), 0);
  Bytes data(65536, 0x69);
  std::fwrite(data.data(), 1, data.size(), f);
  // updateDataSize takes the marks from shared state, not from an argument, so they have to be set
  // before the call.
  tb::dsd::setMarks({{"MARK01", 1000}});
  ASSERT_EQ(gDSF.updateDataSize(f, 65536, 262144), 0);
  v_close(f);
  Bytes b = tb::readFile(path("s.dsf"));
  // The tag starts right behind the samples: 92 + 65536 = 65628. The data chunk's size counts its
  // own 12-byte header, giving 65548. The sample count is per channel: 65536 bytes / 2 channels *
  // 8 bits = 262144.
  EXPECT_EQ(tb::rd64le(&b[20]), 65628u);
  EXPECT_EQ(tb::rd64le(&b[84]), 65548u);
  EXPECT_EQ(tb::rd64le(&b[64]), 262144u);
  EXPECT_EQ(tb::rd64le(&b[12]), b.size());
  // More than the tag's 10-byte header must follow offset 65628, which also keeps the compare
  // below inside the buffer.
  ASSERT_GT(b.size(), 65638u);
  EXPECT_EQ(std::memcmp(&b[65628], "ID3\x03", 4), 0);
}

TEST_F(Dsf, SizeUpdateWithoutMarksLeavesNoDanglingTagOffset) {
  FILE* f = open("n.dsf", "w+b");
  tBwfHdrParam p{};
  p.channels = 1;
  p.sampleRate = 2822400;
  ASSERT_EQ(gDSF.createHeader(f, &p, 0), 0);
  Bytes data(4096, 0x69);
  std::fwrite(data.data(), 1, data.size(), f);
  gMarkList.create(0);  // modify flag clear: no tag is written
  ASSERT_EQ(gDSF.updateDataSize(f, 4096, 4096 * 8), 0);
  v_close(f);
  Bytes b = tb::readFile(path("n.dsf"));
  EXPECT_EQ(b.size(), 92u + 4096u);
  // With no tag the offset must be 0. A value of 4188, the end of the samples, would send a reader
  // past the end of the file.
  EXPECT_EQ(tb::rd64le(&b[20]), 0u);
  EXPECT_EQ(tb::rd64le(&b[12]), b.size());
}

TEST_F(Dsf, ReadsTheFactsOfAnIndependentFile) {
  tb::dsd::DsfSpec s;
  s.rate = 5644800;
  s.channels = {pattern(5000, 1), pattern(5000, 2)};
  s.sampleCount = 5000 * 8 - 3;  // the last byte is partly used
  ASSERT_TRUE(tb::writeFile(path("i.dsf"), tb::dsd::dsfImage(s)));
  FILE* f = open("i.dsf", "rb");
  tRiffStatus kind = kRiffStatusNone;
  EXPECT_EQ(audiofile_checkHeader(kFileTypeDSF, f, &kind), 0);
  unsigned long long off = 0, a = 0, b = 0;
  ASSERT_EQ(audiofile_searchData(kFileTypeDSF, f, &off, &a, &b), 0);
  EXPECT_EQ(off, 92u);
  // 5000 bytes per channel need two blocks of 4096, so the stored size is 12 + 16384 = 16396,
  // padding included.
  EXPECT_EQ(a, 12u + 2 * 4096 * 2);  // the field as stored counts its header
  // The usable size comes from the sample count instead: 39997 / 8 rounds down to 4999 whole
  // bytes, times 2 channels is 9998. Padding and the partly used last byte are left out.
  EXPECT_EQ(b, (5000u * 8 - 3) / 8 * 2);
  unsigned rate = 0, bits = 0, ch = 0;
  // Starts at a value that is not expected, so the check for 0 proves that the call wrote it. The
  // same goes for start = 7 below.
  unsigned short tag = 9;
  ASSERT_EQ(audiofile_searchFmtChunk(kFileTypeDSF, f, &rate, &bits, &ch, &tag), 0);
  EXPECT_EQ(rate, 5644800u);
  EXPECT_EQ(bits, 1u);
  EXPECT_EQ(ch, 2u);
  EXPECT_EQ(tag, 0);
  unsigned long long start = 7;
  EXPECT_EQ(audiofile_searchBextChunk(kFileTypeDSF, f, &start), -1);
  EXPECT_EQ(start, 0u);
  // A DSF file has no place for a start sample and its chunks cannot be deleted, so both calls
  // must report failure.
  EXPECT_EQ(audiofile_setStartSample(kFileTypeDSF, f, 5), -1);
  EXPECT_EQ(audiofile_deleteChunk(kFileTypeDSF, f, "fmt "), -1);
  v_close(f);
}

// Combine: every channel of the result is the head's bytes then the tail's,
// padded with silence to whole blocks; the head's tag and marks survive.
TEST_F(Dsf, CombineJoinsEveryChannelAndKeepsTheHeadsTag) {
  // Sizes chosen around block edges. Heads of 3 and 2 whole blocks let the tail start in a new
  // block, while a head of 1000 bytes makes each tail byte move within its block. 7192 + 1000 =
  // 8192 fills two blocks with no padding, and the last case has an empty tail.
  struct Case {
    unsigned ch;
    size_t headPerCh;
    size_t tailPerCh;
  } cases[] = {{1, 3 * 4096, 5000},      {1, 4096 + 1000, 9000}, {2, 2 * 4096, 4096},
               {2, 1000, 3 * 4096 + 17}, {2, 4096 + 3096, 1000}, {3, 5000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("channels " + std::to_string(c.ch) + " head " + std::to_string(c.headPerCh) +
                 " tail " + std::to_string(c.tailPerCh));
    std::vector<Bytes> head, tail;
    for (unsigned i = 0; i < c.ch; ++i) {
      // Seeds differ by channel and between head and tail, so mixed-up channels or parts cannot
      // compare equal.
      head.push_back(pattern(c.headPerCh, uint8_t(10 + i)));
      tail.push_back(pattern(c.tailPerCh, uint8_t(100 + i)));
    }
    tb::dsd::TagRecord ht;
    ht.title = u"Head title";
    ht.artist = u"Head artist";
    ASSERT_EQ(
        tb::dsd::writeDsf(path("head.dsf"), head, 2822400, {{"MARK01", 300}, {"MARK02", 900}}, &ht),
        0);
    tb::dsd::TagRecord tt;
    tt.title = u"Tail title";
    ASSERT_EQ(tb::dsd::writeDsf(path("tail.dsf"), tail, 2822400, {{"MARK07", 5}}, &tt), 0);
    // Something else is registered when the join runs: it must not be written.
    tb::dsd::TagRecord other;
    other.title = u"Stale";
    gDSF.registerTagData(other.bind());
    tb::dsd::setMarks({{"STALE1", 1}});

    FILE* h = open("head.dsf", "rb+");
    FILE* t = open("tail.dsf", "rb");
    FILE* tmp = open("tmp.bin", "w+b");
    tBwfHdrParam p{};
    // With one and three channels in the cases, a join that trusted this 2 would lay out the
    // blocks wrongly.
    p.channels = 2;  // the caller's value is not what decides
    ASSERT_EQ(audiofile_combine(kFileTypeDSF, h, t, tmp, &p, 0), 0);
    v_close(h);
    v_close(t);
    v_close(tmp);

    Bytes b = tb::readFile(path("head.dsf"));
    size_t total = c.headPerCh + c.tailPerCh;
    // Blocks per channel, rounded up: 1000 + 12305 = 13305 bytes need 4. The sizes and offsets
    // below count these whole blocks, but the sample count covers the 13305 real bytes alone.
    size_t groups = (total + 4095) / 4096;
    EXPECT_EQ(tb::rd64le(&b[64]), total * 8);
    EXPECT_EQ(tb::rd64le(&b[84]), 12 + groups * 4096 * c.ch);
    EXPECT_EQ(tb::rd64le(&b[20]), 92 + groups * 4096 * c.ch);
    EXPECT_EQ(tb::rd64le(&b[12]), b.size());
    for (unsigned i = 0; i < c.ch; ++i) {
      Bytes want = head[i];
      want.insert(want.end(), tail[i].begin(), tail[i].end());
      // groups * 4096 is at least total, so the resize can add padding but cannot cut off joined
      // bytes.
      want.resize(groups * 4096, 0x96);
      EXPECT_EQ(tb::dsd::dsfChannel(b, i, c.ch, groups * 4096), want) << "channel " << i;
    }
    // The tag behind the samples is the head's, and it is all that follows them.
    size_t tagOff = 92 + groups * 4096 * c.ch;
    ASSERT_GE(b.size(), tagOff + 10);
    EXPECT_EQ(std::memcmp(&b[tagOff], "ID3\x03", 4), 0);
    // An ID3 size holds seven bits in each of its four bytes, so the shifts go by 7 and not 8:
    // bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257. It leaves out the tag's own 10-byte header, which
    // is added below.
    size_t tagSize = size_t(b[tagOff + 6]) << 21 | size_t(b[tagOff + 7]) << 14 |
                     size_t(b[tagOff + 8]) << 7 | b[tagOff + 9];
    EXPECT_EQ(b.size(), tagOff + 10 + tagSize);

    FILE* r = open("head.dsf", "rb");
    tb::dsd::TagRecord got;
    ASSERT_EQ(gDSF.loadTagData(r, got.bind()), 0);
    EXPECT_EQ(tb::dsd::TagRecord::str(got.rec.title), u"Head title");
    EXPECT_EQ(tb::dsd::TagRecord::str(got.rec.artist), u"Head artist");
    ASSERT_EQ(gDSF.loadCueData(r, 0, 1), 0);
    auto marks = tb::dsd::getMarks(1);
    // Exactly two marks: neither the tail's MARK07 nor STALE1 may come through. Their positions
    // stay as they were, because the tail is added behind the head's samples.
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].name, "MARK01");
    EXPECT_EQ(marks[0].position, 300u);
    EXPECT_EQ(marks[1].position, 900u);
    v_close(r);
  }
}

TEST_F(Dsf, CombineRefusesATailWithOtherChannelsAndLeavesTheHead) {
  ASSERT_EQ(tb::dsd::writeDsf(path("head.dsf"), {pattern(5000, 1), pattern(5000, 2)}, 2822400, {},
                              nullptr),
            0);
  ASSERT_EQ(tb::dsd::writeDsf(path("tail.dsf"), {pattern(5000, 3)}, 2822400, {}, nullptr), 0);
  Bytes before = tb::readFile(path("head.dsf"));
  FILE* h = open("head.dsf", "rb+");
  FILE* t = open("tail.dsf", "rb");
  tBwfHdrParam p{};
  p.channels = 1;
  // The caller's channel count agrees with the tail, so the mismatch can be found only from the
  // head's own header. No temporary file is given, so the refusal has to come before one is
  // needed.
  EXPECT_EQ(gDSF.combine(h, t, nullptr, &p, 0), -1);
  v_close(h);
  v_close(t);
  EXPECT_EQ(tb::readFile(path("head.dsf")), before);
}

// Bad files: every read step that can refuse them does, nothing hangs or
// crashes, and nothing is written.
TEST_F(Dsf, BadFilesAreRefusedWithoutWriting) {
  tb::dsd::DsfSpec s;
  s.channels = {pattern(100, 1), pattern(100, 2)};
  const Bytes good = tb::dsd::dsfImage(s);
  // Edits a fresh copy of the good image, so that each case carries just its own damage.
  auto with = [&](std::function<void(Bytes&)> edit) {
    Bytes b = good;
    edit(b);
    return b;
  };
  auto put64 = [](Bytes& b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  auto put32 = [](Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  // The edits hit the first chunk's size at 4, the fmt id at 28, channels at 52, rate at 56,
  // sample count at 64 and data size at 84. A size of ~0 - 10 wraps round to a small number when
  // an offset of 11 or more is added, so a plain "offset + size > end" test would miss it. The
  // 40-byte file ends right after the fmt chunk's id and size; the 60-byte one ends inside its
  // fields, which run to 80.
  struct Case {
    const char* name;
    Bytes image;
  } cases[] = {
      {"empty", {}},
      {"truncated header", Bytes(good.begin(), good.begin() + 40)},
      {"no fmt chunk", with([&](Bytes& b) { std::memcpy(&b[28], "xxxx", 4); })},
      {"zero channels", with([&](Bytes& b) { put32(b, 52, 0); })},
      {"zero rate", with([&](Bytes& b) { put32(b, 56, 0); })},
      {"data size past the end", with([&](Bytes& b) { put64(b, 84, 1ull << 40); })},
      {"sample count past the data", with([&](Bytes& b) { put64(b, 64, ~0ull); })},
      {"zero-sized first chunk", with([&](Bytes& b) { put64(b, 4, 0); })},
      {"wrapping chunk size", with([&](Bytes& b) { put64(b, 4, ~0ull - 10); })},
      {"fmt chunk cut short", Bytes(good.begin(), good.begin() + 60)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(tb::writeFile(path("bad.dsf"), c.image));
    // Opened for writing too, so that a stray write would succeed and be caught by the final
    // compare.
    FILE* f = open("bad.dsf", "rb+");
    tRiffStatus kind;
    unsigned long long off = 0, a = 0, b = 0;
    unsigned rate = 0, bits = 0, ch = 0;
    unsigned short tag = 0;
    // All three steps run even when an earlier one has failed, so each must cope with the damage
    // by itself. searchData is the one that has to refuse every image here.
    int rh = gDSF.checkHeader(f, &kind);
    int rd = gDSF.searchData(f, &off, &a, &b);
    int rf = gDSF.searchFmtChunk(f, &rate, &bits, &ch, &tag);
    EXPECT_TRUE(rh < 0 || rd < 0 || rf < 0);
    EXPECT_LT(rd, 0);
    tb::dsd::TagRecord t;
    // The loaders return 0 even for these files: having no readable tag or marks does not count as
    // an error.
    EXPECT_EQ(gDSF.loadTagData(f, t.bind()), 0);
    EXPECT_EQ(gDSF.loadCueData(f, 0, 0), 0);
    v_close(f);
    EXPECT_EQ(tb::readFile(path("bad.dsf")), c.image);
  }
}

// ffmpeg decodes what we write with the exact frame count and the channel
// order intact (a different tone per channel); mediainfo names the format.
TEST_F(Dsf, IndependentReadersDecodeOurFile) {
  if (!tb::haveTool("ffmpeg") || !tb::haveTool("mediainfo")) GTEST_SKIP() << "tools missing";
  const unsigned rate = 2822400;
  // 20000 = 4 * 4096 + 3616, so the last block of each channel ends in 480 bytes of padding. The
  // frame count below shows that these are not decoded as sound.
  const size_t perCh = 20000;  // not a whole number of blocks
  // With 1 in the header's bits field, DSF keeps the earliest sample in the lowest bit of a byte,
  // hence the lsbFirst step.
  std::vector<Bytes> ch = {tb::dsd::lsbFirst(tb::dsd::tone(1000, rate, perCh)),
                           tb::dsd::lsbFirst(tb::dsd::tone(5000, rate, perCh))};
  tb::dsd::TagRecord t;
  t.title = u"Tone test";
  t.artist = u"Sculpt tests";
  ASSERT_EQ(tb::dsd::writeDsf(path("tone.dsf"), ch, rate, {{"MARK01", 8000}}, &t), 0);
  std::string out;
  long frames = 0, f0 = 0, f1 = 0;
  ASSERT_TRUE(tb::dsd::ffmpegTones("tone.dsf", &frames, &f0, &f1, &out)) << out;
  EXPECT_EQ(frames, long(perCh));  // one decoded sample per byte and channel
  // The tones lie 4000 Hz apart, far beyond the tolerance of 40, so swapped channels would fail
  // both checks.
  EXPECT_NEAR(f0, 1000, 40);
  EXPECT_NEAR(f1, 5000, 40);
  std::string mi;
  ASSERT_EQ(tb::run("mediainfo tone.dsf", &mi), 0);
  EXPECT_NE(mi.find("DSF"), std::string::npos) << mi;
  EXPECT_NE(mi.find("Tone test"), std::string::npos) << mi;
  EXPECT_NE(mi.find("Sculpt tests"), std::string::npos) << mi;
}

// Where a channel byte range lies in the channel blocks, against the
// byte-by-byte layout: every byte [first, first + count) of every channel
// is inside the span, the first channel's first byte starts it, the last
// channel's last byte ends it, and the block offset is the first byte's
// place in its block.
TEST(DsfChannelSpan, CoversEveryChannelsBytesExactly) {
  // The ranges include one that crosses a block edge (4095 + 2), one inside the last byte of a
  // block (8191 + 1) and one that ends exactly on an edge (17 + 4079 = 4096).
  const struct {
    unsigned long long first, count;
    unsigned channels;
  } cases[] = {{0, 1, 1},          {0, 4096, 2}, {4095, 2, 2}, {5000, 10000, 2},
               {123, 4096 * 3, 6}, {8191, 1, 3}, {0, 1, 2},    {4096 * 7 + 17, 4079, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << "+" << c.count << " x" << c.channels);
    // Place of byte k of channel ch, counted from the start of the samples, not of the file. For k
    // = 5000, channel 1 of 2: one full group of 8192, plus 4096 for channel 0's block, plus 904
    // within the block, is 13192.
    auto at = [&](unsigned long long k, unsigned ch) {
      return (k / 4096) * c.channels * 4096 + ch * 4096ULL + k % 4096;
    };
    tAfDsdSpan s;
    ASSERT_EQ(audiofile_dsdChannelSpan(kFileTypeDSF, c.first, c.count, c.channels, &s), 0);
    EXPECT_EQ(s.start, at(c.first, 0));
    // For 4095 + 2 with two channels the last byte is at 12288, so the span is 12289 - 4095 = 8194
    // bytes for 4 wanted ones. A caller has to pick its bytes out of the span by block.
    EXPECT_EQ(s.start + s.span, at(c.first + c.count - 1, c.channels - 1) + 1);
    EXPECT_EQ(s.blockOffset, c.first % 4096);
    EXPECT_EQ(s.silence, 0x69);
    // Steps of 511 sample the range rather than visit each byte; being shorter than a block, they
    // skip no full block.
    for (unsigned ch = 0; ch < c.channels; ++ch)
      for (unsigned long long k = c.first; k < c.first + c.count; k += 511) {
        EXPECT_GE(at(k, ch), s.start);
        EXPECT_LT(at(k, ch), s.start + s.span);
      }
    // Interleaved formats: channel bytes side by side.
    ASSERT_EQ(audiofile_dsdChannelSpan(kFileTypeDSDIFF, c.first, c.count, c.channels, &s), 0);
    EXPECT_EQ(s.start, c.first * c.channels);
    EXPECT_EQ(s.span, c.count * c.channels);
    // The same silence as 0x69 with the bits in reverse order: 10010110 against 01101001.
    EXPECT_EQ(s.silence, 0x96);
  }
  tAfDsdSpan s;
  // A format without DSD data and a channel count of 0 get the same answer, so callers must check
  // the result before using the span.
  EXPECT_EQ(audiofile_dsdChannelSpan(kFileTypeWAV, 0, 8, 2, &s), kAfNotThisFormat);
  EXPECT_EQ(audiofile_dsdChannelSpan(kFileTypeDSF, 0, 8, 0, &s), kAfNotThisFormat);
}

}  // namespace
