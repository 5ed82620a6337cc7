// DSDIFF files: the header, sizes after the full write sequence, marks, the
// start time, title and artist (Shift-JIS and other tools' Latin-1), joining
// two files, refusing bad files, and independent readers on what we write.
#include "formats/dsdiff.h"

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
using tb::dsd::TagRecord;

// The offset is that of the id, so the payload starts 12 bytes later. The size is the stored one,
// without the pad byte.
struct Chunk {
  std::string id;
  size_t offset;
  uint64_t size;
};

// The top-level chunks of a form, walked independently; `complete` tells
// whether the walk ended exactly at the end of the file.
std::vector<Chunk> chunks(const Bytes& b, bool* complete = nullptr) {
  std::vector<Chunk> out;
  // The form header takes 16 bytes: "FRM8", a 64-bit size and the form type.
  size_t p = 16;
  while (p + 12 <= b.size()) {
    uint64_t s = tb::rd64be(&b[p + 4]);
    out.push_back({std::string(reinterpret_cast<const char*>(&b[p]), 4), p, s});
    // Stops before adding a size larger than the file, which could wrap the position. The chunk
    // stays in the list, but the position stays on its header, so `complete` comes out false.
    if (s > b.size()) break;
    // Header, payload and a pad byte after an odd size: 5999 bytes of samples take 12 + 5999 + 1 =
    // 6012.
    p += 12 + size_t(s) + (s & 1);
  }
  if (complete) *complete = p == b.size();
  return out;
}
// Gives the first match, as a pointer into the caller's vector, so the vector must outlive it.
const Chunk* find(const std::vector<Chunk>& c, const std::string& id) {
  for (auto& x : c)
    if (x.id == id) return &x;
  return nullptr;
}

class Dsdiff : public tb::dsd::Scratch {
 protected:
  // The same length and seed give the same bytes, so a test can rebuild what it expects instead of
  // storing it. The term i >> 7 breaks the 256-byte period that i * 29 alone would have, so data
  // moved by 256 bytes does not compare equal.
  Bytes pattern(size_t n, uint8_t seed) {
    Bytes v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 29 + (i >> 7));
    return v;
  }
  // Reads the file from disk by name, so a test that wrote through a handle closes it first;
  // otherwise buffered bytes could be absent.
  Bytes file(const std::string& name) { return tb::readFile(path(name)); }
};

TEST_F(Dsdiff, HeaderForOneTwoAndSixChannels) {
  struct Case {
    unsigned ch;
    std::vector<std::string> ids;
  } cases[] = {
      {1, {"C000"}}, {2, {"SLFT", "SRGT"}}, {6, {"C000", "C001", "C002", "C003", "C004", "C005"}}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.ch);
    FILE* f = open("h.dff", "w+b");
    tBwfHdrParam p{};
    p.channels = (unsigned short)c.ch;
    p.sampleRate = 5644800;
    ASSERT_EQ(gDSDIFF.createHeader(f, &p, 0), 0);
    v_close(f);
    Bytes b = file("h.dff");
    ASSERT_EQ(b.size(), 32768u);
    const size_t n = c.ch;
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "FRM8");
    // 0x7FF4 is 32756, the 32768 bytes of the file less the 12 of the form's id and size.
    EXPECT_EQ(tb::rd64be(&b[4]), 0x7FF4u);
    EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 20), "DSD FVER");
    EXPECT_EQ(tb::rd64be(&b[20]), 4u);
    EXPECT_EQ(tb::rd32be(&b[28]), 0x01040000u);
    EXPECT_EQ(std::string(b.begin() + 32, b.begin() + 36), "PROP");
    // The property type takes 4 bytes, "FS  " 16, "CHNL" 14 + 4n and "CMPR" 32, together 4n + 66;
    // for stereo 74.
    EXPECT_EQ(tb::rd64be(&b[36]), 4 * n + 66);
    EXPECT_EQ(std::string(b.begin() + 44, b.begin() + 52), "SND FS  ");
    EXPECT_EQ(tb::rd32be(&b[60]), 5644800u);
    EXPECT_EQ(std::string(b.begin() + 64, b.begin() + 68), "CHNL");
    EXPECT_EQ(tb::rd64be(&b[68]), 4 * n + 2);
    EXPECT_EQ(b[76] << 8 | b[77], int(n));
    for (size_t i = 0; i < n; ++i)
      EXPECT_EQ(std::string(b.begin() + long(78 + 4 * i), b.begin() + long(82 + 4 * i)), c.ids[i]);
    // The channel ids of 4 bytes each push all that follows back, so the later offsets are counted
    // from here: 86 for stereo.
    size_t q = 78 + 4 * n;
    EXPECT_EQ(std::string(b.begin() + long(q), b.begin() + long(q + 4)), "CMPR");
    EXPECT_EQ(tb::rd64be(&b[q + 4]), 20u);
    // "DSD ", a length byte of 14 and 14 characters make 19 bytes; the zero checked next pads the
    // payload to the 20 that its size states.
    EXPECT_EQ(std::string(b.begin() + long(q + 12), b.begin() + long(q + 31)),
              "DSD \x0enot compressed");
    EXPECT_EQ(b[q + 31], 0);
    EXPECT_EQ(std::string(b.begin() + long(q + 32), b.begin() + long(q + 36)), "JUNK");
    // "JUNK" takes up what the channel ids leave, so that the sound chunk's header sits at 32756
    // for any channel count. For stereo: 118 + 12 + 32626 = 32756.
    EXPECT_EQ(tb::rd64be(&b[q + 36]), 32634 - 4 * n);
    EXPECT_EQ(std::string(b.begin() + 32756, b.begin() + 32760), "DSD ");
    // No samples yet. The sound chunk's header ends at 32768, where the first sample byte will go.
    EXPECT_EQ(tb::rd64be(&b[32760]), 0u);
    bool complete = false;
    auto c2 = chunks(b, &complete);
    EXPECT_TRUE(complete);
    unsigned rate = 0, bits = 0, ch = 0;
    // Starts at 1 so that the expected 0 must come from the call.
    unsigned short tag = 1;
    FILE* r = open("h.dff", "rb");
    EXPECT_EQ(gDSDIFF.searchFmtChunk(r, &rate, &bits, &ch, &tag), 0);
    EXPECT_EQ(rate, 5644800u);
    EXPECT_EQ(bits, 1u);
    EXPECT_EQ(ch, c.ch);
    EXPECT_EQ(tag, 0);
    v_close(r);
  }
  FILE* f = open("bad.dff", "w+b");
  tBwfHdrParam p{};
  p.sampleRate = 2822400;
  // Both counts, none and far too many, must be refused by createHeader.
  for (unsigned short ch : {0, 5000}) {
    p.channels = ch;
    EXPECT_EQ(gDSDIFF.createHeader(f, &p, 0), -1) << ch;
  }
  v_close(f);
}

// The full write sequence of a conversion: every chunk in place, the form
// size equal to the file size less 12, odd data and texts padded.
TEST_F(Dsdiff, FullWriteSequenceKeepsTheFormConsistent) {
  // One even and one odd length. The odd one needs a pad byte behind the samples, which the chunk
  // size must not count but the form size must.
  for (size_t bytes : {6000u, 5999u}) {
    SCOPED_TRACE(bytes);
    TagRecord t;
    t.title = u"Odd";  // 3 bytes: padded
    t.artist = u"Even";
    Bytes data = pattern(bytes, 3);
    int startResult = 0;
    ASSERT_EQ(tb::dsd::writeDff(path("w.dff"), 1, 2822400, data,
                                {{"MARK01", 800}, {"MARK02", 4000}}, &t, 123456, &startResult),
              0);
    EXPECT_EQ(startResult, -41);  // a new "bext" was appended
    Bytes b = file("w.dff");
    EXPECT_EQ(tb::rd64be(&b[4]), b.size() - 12);
    bool complete = false;
    auto c = chunks(b, &complete);
    EXPECT_TRUE(complete);
    std::vector<std::string> ids;
    for (auto& x : c) ids.push_back(x.id);
    // The three mark chunks stand between "PROP" and "JUNK", in the space the header reserved,
    // while title, artist and "bext" follow the samples.
    EXPECT_EQ(ids, (std::vector<std::string>{"FVER", "PROP", "cue ", "LIST", "plst", "JUNK", "DSD ",
                                             "DIIN", "bext"}));
    const Chunk* snd = find(c, "DSD ");
    ASSERT_NE(snd, nullptr);
    // Unchanged from the empty header: writing marks must shrink "JUNK" by what they take and not
    // move the samples.
    EXPECT_EQ(snd->offset, 32756u);
    EXPECT_EQ(snd->size, bytes);
    EXPECT_EQ(Bytes(b.begin() + 32768, b.begin() + long(32768 + bytes)), data);
    const Chunk* diin = find(c, "DIIN");
    ASSERT_NE(diin, nullptr);
    EXPECT_EQ(diin->offset % 2, 0u);
    // A 12-byte header, a 4-byte text length, 3 characters and a pad byte. The chunk size, 8,
    // counts the pad byte, while the text length, 3, does not, so a reader must take the title's
    // length from the inner field.
    Bytes diti(b.begin() + long(diin->offset + 12), b.begin() + long(diin->offset + 12 + 20));
    EXPECT_EQ(diti,
              (Bytes{'D', 'I', 'T', 'I', 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 3, 'O', 'd', 'd', 0}));

    FILE* f = open("w.dff", "rb");
    unsigned long long off = 0, n1 = 0, n2 = 0, start = 0;
    ASSERT_EQ(gDSDIFF.searchData(f, &off, &n1, &n2), 0);
    EXPECT_EQ(off, 32768u);
    EXPECT_EQ(n1, bytes);
    EXPECT_EQ(n2, bytes);
    ASSERT_EQ(gDSDIFF.searchBextChunk(f, &start), 0);
    EXPECT_EQ(start, 123456u);
    TagRecord r;
    ASSERT_EQ(gDSDIFF.loadTagData(f, r.bind()), 0);
    EXPECT_EQ(TagRecord::str(r.rec.title), u"Odd");
    EXPECT_EQ(TagRecord::str(r.rec.artist), u"Even");
    // One channel, so each byte holds 8 frames: 6000 bytes are 48000 frames. The last argument
    // names the list that getMarks reads back with the same number.
    ASSERT_EQ(gDSDIFF.loadCueData(f, bytes * 8, 4), 0);
    auto marks = tb::dsd::getMarks(4);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].name, "MARK01");
    EXPECT_EQ(marks[0].position, 800u);
    EXPECT_EQ(marks[1].position, 4000u);
    v_close(f);
  }
}

TEST_F(Dsdiff, MarkChunksAndTheirEdgeCases) {
  const size_t bytes = 4000;  // stereo: 16000 frames
  ASSERT_EQ(tb::dsd::writeDff(
                path("m.dff"), 2, 2822400, pattern(bytes, 1),
                {{"MARK01", 100}, {"A label of many characters", 500}, {"END", 16000}}, nullptr, 0),
            0);
  Bytes b = file("m.dff");
  auto c = chunks(b);
  const Chunk* pl = find(c, "plst");
  ASSERT_NE(pl, nullptr);
  // A 4-byte count and 16 bytes per mark; the 64-bit length checked below lies 4 bytes into each
  // entry.
  EXPECT_EQ(pl->size, 4u + 16 * 3);
  // Lengths run from each mark to the next, the last to the end of the samples.
  EXPECT_EQ(tb::rd64be(&b[pl->offset + 12 + 4 + 4]), 400u);
  // The second mark runs from 500 to 16000. The third stands at 16000 itself, so nothing is left
  // and its length is 0.
  EXPECT_EQ(tb::rd64be(&b[pl->offset + 12 + 4 + 16 + 4]), 15500u);
  EXPECT_EQ(tb::rd64be(&b[pl->offset + 12 + 4 + 32 + 4]), 0u);
  FILE* f = open("m.dff", "rb");
  // With 16000 frames the last valid position is 15999, so the mark at 16000 lies one past the end
  // when it is loaded.
  ASSERT_EQ(gDSDIFF.loadCueData(f, 16000, 5), 0);
  v_close(f);
  auto marks = tb::dsd::getMarks(5);
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[0].name, "MARK01");
  EXPECT_EQ(marks[1].name, "A label of");  // cut to 10
  EXPECT_EQ(marks[2].position, 15999u);    // the last sample moves one earlier

  // An empty list with its modify flag set still writes the three chunks.
  ASSERT_EQ(tb::dsd::writeDff(path("e.dff"), 2, 2822400, pattern(bytes, 1), {}, nullptr, 0), 0);
  Bytes e = file("e.dff");
  auto ce = chunks(e);
  for (const char* id : {"cue ", "LIST", "plst"}) {
    const Chunk* x = find(ce, id);
    ASSERT_NE(x, nullptr) << id;
    // Four bytes are the fixed part of each payload, with no entry behind it.
    EXPECT_EQ(x->size, 4u) << id;
  }
}

// Marks rewritten into an existing file replace the old ones; a removed chunk
// leaves a consistent form.
TEST_F(Dsdiff, RewritingMarksAndRemovingChunks) {
  ASSERT_EQ(
      tb::dsd::writeDff(path("x.dff"), 2, 2822400, pattern(4000, 1), {{"MARK01", 10}}, nullptr, 0),
      0);
  FILE* f = open("x.dff", "rb+");
  tb::dsd::setMarks({{"MARK05", 50}, {"MARK06", 60}});
  // Saves over a file that already has mark chunks. Loading afterwards must give the two new marks
  // and not MARK01 as well.
  ASSERT_EQ(gDSDIFF.saveCueData(f, -1, 0, 16000), 0);
  ASSERT_EQ(gDSDIFF.loadCueData(f, 16000, 1), 0);
  auto marks = tb::dsd::getMarks(1);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].name, "MARK05");
  EXPECT_EQ(marks[1].position, 60u);
  // A fresh file has no such chunk in its write sequence; the second save leaves "DMYA" and "DMYB"
  // behind. One is deleted here, and the checks below want the other kept.
  EXPECT_EQ(gDSDIFF.deleteChunk(f, "DMYA"), 0);
  EXPECT_EQ(gDSDIFF.deleteChunk(f, "nope"), -1);
  v_close(f);
  Bytes b = file("x.dff");
  // Deleting a chunk has to take its bytes out of the form size too, or the size and the end of
  // the file would no longer agree.
  EXPECT_EQ(tb::rd64be(&b[4]), b.size() - 12);
  bool complete = false;
  auto c = chunks(b, &complete);
  EXPECT_TRUE(complete);
  EXPECT_EQ(find(c, "DMYA"), nullptr);
  EXPECT_NE(find(c, "DMYB"), nullptr);
  const Chunk* snd = find(c, "DSD ");
  ASSERT_NE(snd, nullptr);
  // The place of the samples is taken from the walk, not assumed to be 32768, as what matters is
  // that their bytes survive the rewriting and the deletion.
  EXPECT_EQ(Bytes(b.begin() + long(snd->offset + 12), b.begin() + long(snd->offset + 12 + 4000)),
            pattern(4000, 1));
}

TEST_F(Dsdiff, StartTime) {
  ASSERT_EQ(tb::dsd::writeDff(path("s.dff"), 2, 2822400, pattern(100, 1), {}, nullptr, 0), 0);
  size_t size = file("s.dff").size();
  FILE* f = open("s.dff", "rb+");
  // Computed in 64 bits, as a day at this rate is 243,855,360,000 samples.
  const unsigned long long day = 2822400ull * 86400;
  // 90,000 s: one day is taken off. An existing "bext" is rewritten in place.
  EXPECT_EQ(gDSDIFF.setStartSample(f, 2822400ull * 90000), 0);
  unsigned long long start = 0;
  ASSERT_EQ(gDSDIFF.searchBextChunk(f, &start), 0);
  // 90,000 s less 86,400 s leaves 3,600 s, or 10,160,640,000 samples, which also needs more than
  // 32 bits in the file.
  EXPECT_EQ(start, 2822400ull * 90000 - day);
  unsigned long long got = 5;
  EXPECT_EQ(gDSDIFF.getStartSample(f, &got), 0);
  // This call succeeds with 0 although the file now holds a start time; the stored value is read
  // through searchBextChunk.
  EXPECT_EQ(got, 0u);
  v_close(f);
  EXPECT_EQ(file("s.dff").size(), size);

  // A "bext" too short for its time reference is neither read nor written;
  // one of 8,192 bytes or more is not read.
  for (size_t bextSize : {100u, 8192u}) {
    // The image is built by the test's own code, since it needs "bext" sizes that the writer does
    // not produce.
    tb::dsd::DffSpec s;
    s.data = pattern(100, 2);
    s.after = {tb::dsd::dffChunk("bext", Bytes(bextSize, 0))};
    Bytes image = tb::dsd::dffImage(s);
    tb::writeFile(path("b.dff"), image);
    f = open("b.dff", "rb+");
    EXPECT_EQ(gDSDIFF.searchBextChunk(f, &start), -1) << bextSize;
    // The time reference ends at byte 346 of the "bext" payload (338 + 8). With 100 bytes there is
    // no place for it, so writing must fail and, as checked after closing, leave the file byte for
    // byte as it was. For 8,192 bytes only the reading is checked.
    if (bextSize < 346) {
      EXPECT_EQ(gDSDIFF.setStartSample(f, 5), -1);
    }
    v_close(f);
    if (bextSize < 346) {
      EXPECT_EQ(file("b.dff"), image);
    }
  }
}

// Title and artist: Shift-JIS written whole and read back; texts of other
// tools in ASCII or Latin-1 read as before.
TEST_F(Dsdiff, TitleAndArtistTexts) {
  // Texts that need two-byte characters, a mix of both kinds, and a record with one text empty,
  // which must not keep the other from being written.
  struct Case {
    std::u16string title, artist;
  } ours[] = {
      {u"\u65e5\u672c\u8a9e\u306e\u984c\u540d", u"\u30a2\u30fc\u30c6\u30a3\u30b9\u30c8"},
      {u"Plain ASCII", u"\u6771\u4eac Tokyo"},
      {u"", u"Only artist"},
  };
  for (auto& c : ours) {
    TagRecord t;
    t.title = c.title;
    t.artist = c.artist;
    ASSERT_EQ(tb::dsd::writeDff(path("t.dff"), 2, 2822400, pattern(100, 1), {}, &t, 0), 0);
    FILE* f = open("t.dff", "rb");
    TagRecord r;
    ASSERT_EQ(gDSDIFF.loadTagData(f, r.bind()), 0);
    EXPECT_EQ(TagRecord::str(r.rec.title), c.title);
    EXPECT_EQ(TagRecord::str(r.rec.artist), c.artist);
    v_close(f);
  }
  // Bytes that Shift-JIS could claim. 0xE9 starts a two-byte character there, but the space behind
  // it cannot complete one; 0xC0 is a half-width katakana on its own, yet the text has to come out
  // as Latin-1.
  struct Other {
    std::string title, artist;
    std::u16string wantTitle, wantArtist;
  } others[] = {
      {"ASCII title", "ASCII artist", u"ASCII title", u"ASCII artist"},
      {"Caf\xe9 ", "M\xfcller", u"Caf\u00e9 ", u"M\u00fcller"},
      {"Na\xefve", "\xc0 la", u"Na\u00efve", u"\u00c0 la"},
  };
  for (auto& o : others) {
    tb::dsd::DffSpec s;
    s.data = pattern(100, 2);
    s.after = {tb::dsd::dffDiin(o.title, o.artist)};
    tb::writeFile(path("o.dff"), tb::dsd::dffImage(s));
    FILE* f = open("o.dff", "rb");
    TagRecord r;
    ASSERT_EQ(gDSDIFF.loadTagData(f, r.bind()), 0);
    EXPECT_EQ(TagRecord::str(r.rec.title), o.wantTitle);
    EXPECT_EQ(TagRecord::str(r.rec.artist), o.wantArtist);
    v_close(f);
  }
  // No texts: no "DIIN", and reading says so.
  TagRecord empty;
  // A record is passed here, unlike the null pointer of other tests, but both its texts are empty.
  ASSERT_EQ(tb::dsd::writeDff(path("n.dff"), 2, 2822400, pattern(100, 1), {}, &empty, 0), 0);
  EXPECT_EQ(find(chunks(file("n.dff")), "DIIN"), nullptr);
  FILE* f = open("n.dff", "rb");
  TagRecord r;
  EXPECT_EQ(gDSDIFF.loadTagData(f, r.bind()), -1);
  v_close(f);
}

// Combine: the result's samples are the head's then the tail's; the head's
// marks, title, artist and start time survive; nothing of the tail's metadata
// and no remnant follows.
TEST_F(Dsdiff, CombineJoinsSamplesAndKeepsTheHeadsMetadata) {
  // The lengths cover an odd head, whose pad byte must give way to the first tail byte, an odd
  // tail, whose sum of 6999 needs a new pad byte, an even stereo pair and an empty tail.
  struct Case {
    unsigned ch;
    size_t head, tail;
  } cases[] = {{1, 5001, 3000}, {1, 4000, 2999}, {2, 6000, 4002}, {2, 2, 0}};
  for (auto& c : cases) {
    SCOPED_TRACE("channels " + std::to_string(c.ch) + " head " + std::to_string(c.head) + " tail " +
                 std::to_string(c.tail));
    Bytes head = pattern(c.head, 5), tail = pattern(c.tail, 9);
    TagRecord ht;
    ht.title = u"Head";
    ht.artist = u"Head artist";
    ASSERT_EQ(tb::dsd::writeDff(path("head.dff"), c.ch, 2822400, head,
                                {{"MARK01", 8}, {"MARK02", 16}}, &ht, 777),
              0);
    TagRecord tt;
    // Longer than the head's title, so that leftovers of the tail's metadata would show in the
    // chunk walk or the texts.
    tt.title = u"Tail with a much longer title than the head has";
    ASSERT_EQ(tb::dsd::writeDff(path("tail.dff"), c.ch, 2822400, tail, {{"MARK09", 4}}, &tt, 999),
              0);
    // Registers a text that belongs to neither file. The joined file must still carry the head's
    // title, so combine may not write whatever record was registered before.
    TagRecord stale;
    stale.title = u"Stale";
    gDSDIFF.registerTagData(stale.bind());
    FILE* h = open("head.dff", "rb+");
    FILE* t = open("tail.dff", "rb");
    FILE* tmp = open("tmp.bin", "w+b");
    tBwfHdrParam p{};
    p.channels = (unsigned short)c.ch;
    p.timeReference = 777;
    // The head file is extended in place: the result is read from head.dff below. The third handle
    // is a scratch file opened for writing and reading.
    ASSERT_EQ(audiofile_combine(kFileTypeDSDIFF, h, t, tmp, &p, 0), 0);
    v_close(h);
    v_close(t);
    v_close(tmp);
    Bytes b = file("head.dff");
    EXPECT_EQ(tb::rd64be(&b[4]), b.size() - 12);
    bool complete = false;
    auto cs = chunks(b, &complete);
    EXPECT_TRUE(complete);
    const Chunk* snd = find(cs, "DSD ");
    ASSERT_NE(snd, nullptr);
    // The samples must meet without a gap: with 5001 + 3000 bytes, the tail starts right at byte
    // 5001 and the size is 8001.
    Bytes want = head;
    want.insert(want.end(), tail.begin(), tail.end());
    EXPECT_EQ(snd->size, want.size());
    EXPECT_EQ(
        Bytes(b.begin() + long(snd->offset + 12), b.begin() + long(snd->offset + 12 + want.size())),
        want);
    // Counts instead of using find, which would stop at the first match and miss a second chunk
    // carried over from the tail.
    int diins = 0, bexts = 0;
    for (auto& x : cs) diins += x.id == "DIIN", bexts += x.id == "bext";
    EXPECT_EQ(diins, 1);
    EXPECT_EQ(bexts, 1);
    FILE* r = open("head.dff", "rb");
    TagRecord got;
    ASSERT_EQ(gDSDIFF.loadTagData(r, got.bind()), 0);
    EXPECT_EQ(TagRecord::str(got.rec.title), u"Head");
    EXPECT_EQ(TagRecord::str(got.rec.artist), u"Head artist");
    unsigned long long start = 0;
    ASSERT_EQ(gDSDIFF.searchBextChunk(r, &start), 0);
    EXPECT_EQ(start, 777u);
    // The frame count is that of the joined file: 8001 mono bytes give 64008. In the last case 2
    // stereo bytes give 8 frames, and the mark at 16, beyond the end, must still load unchanged.
    ASSERT_EQ(gDSDIFF.loadCueData(r, want.size() * 8 / c.ch, 6), 0);
    auto marks = tb::dsd::getMarks(6);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[1].position, 16u);
    v_close(r);
  }
  // Different channel counts are not joined.
  ASSERT_EQ(tb::dsd::writeDff(path("a.dff"), 2, 2822400, pattern(100, 1), {}, nullptr, 0), 0);
  ASSERT_EQ(tb::dsd::writeDff(path("b.dff"), 1, 2822400, pattern(100, 1), {}, nullptr, 0), 0);
  Bytes before = file("a.dff");
  FILE* h = open("a.dff", "rb+");
  FILE* t = open("b.dff", "rb");
  // The scratch file and the parameters are null, so the mismatch must be found before either is
  // needed. The head, open for writing, must stay as it was.
  EXPECT_EQ(gDSDIFF.combine(h, t, nullptr, nullptr, 0), -1);
  v_close(h);
  v_close(t);
  EXPECT_EQ(file("a.dff"), before);
  // DSDIFF files cannot be divided: the call answers -17, the code the dispatch functions give for
  // a type they do not handle.
  EXPECT_EQ(gDSDIFF.divide(nullptr, nullptr, nullptr, 0), -17);
}

// Bad files: refused with negative codes, no hang, nothing written.
TEST_F(Dsdiff, BadFilesAreRefusedWithoutWriting) {
  tb::dsd::DffSpec base;
  base.data = pattern(64, 1);
  base.after = {tb::dsd::dffDiin("T", "A")};
  const Bytes good = tb::dsd::dffImage(base);
  // Edits the description and builds the image anew, so the sizes fit the edited content and the
  // edited field is the fault under test.
  auto spec = [&](std::function<void(tb::dsd::DffSpec&)> edit) {
    tb::dsd::DffSpec s = base;
    edit(s);
    return tb::dsd::dffImage(s);
  };
  // Patches bytes of the finished image, for sizes that contradict the content.
  auto with = [&](std::function<void(Bytes&)> edit) {
    Bytes b = good;
    edit(b);
    return b;
  };
  // The form header takes 16 bytes and "FVER" another 16, a 12-byte header and 4 of payload.
  const size_t fver = 16, prop = 16 + 16;  // offsets of FVER and PROP headers
  struct Case {
    const char* name;
    Bytes image;
  } cases[] = {
      {"empty", {}},
      {"form header only", Bytes(good.begin(), good.begin() + 16)},
      {"cut inside PROP", Bytes(good.begin(), good.begin() + 60)},
      {"zero rate", spec([](tb::dsd::DffSpec& s) { s.rate = 0; })},
      {"zero channels", spec([](tb::dsd::DffSpec& s) { s.channels = 0; })},
      {"compressed", spec([](tb::dsd::DffSpec& s) { s.compression = "DST "; })},
      {"sound data past the end",
       [&] {
         // With nothing behind the samples, cutting 10 bytes off the end shortens the sound data
         // itself: the size still says 64.
         Bytes b = spec([](tb::dsd::DffSpec& s) { s.after.clear(); });
         b.resize(b.size() - 10);
         return b;
       }()},
      {"chunk size past the end", with([&](Bytes& b) { b[fver + 4] = 0x10; })},
      {"chunk size that wraps to itself", with([&](Bytes& b) {
         // 2^64 - 12, so from 16 the next position is 16 + 12 + 2^64 - 12, which is 16 again. A
         // walk without a check would never leave the chunk.
         uint64_t v = ~0ull - 11;  // pos + 12 + size wraps to pos
         for (int i = 0; i < 8; ++i) b[fver + 4 + i] = uint8_t(v >> (56 - 8 * i));
       })},
      {"foreign PROP whose size wraps to itself", with([&](Bytes& b) {
         // Changes the property type, so that the chunk is no longer the sound property chunk and
         // a reader has to step over it by its size, which wraps in the same way.
         std::memcpy(&b[prop + 12], "XYZ ", 4);
         uint64_t v = ~0ull - 11;
         for (int i = 0; i < 8; ++i) b[prop + 4 + i] = uint8_t(v >> (56 - 8 * i));
       })},
      {"PROP sub-chunk past its chunk", with([&](Bytes& b) { b[prop + 16 + 4 + 7] = 0xF0; })},
      {"CHNL larger than its property chunk", with([&](Bytes& b) {
         // 32 + 16 + 16 = 64: the header and type of "PROP", then the whole "FS  " chunk. Setting
         // byte 4 of the big-endian size adds 2^24 to it.
         size_t chnl = prop + 16 + 16;  // behind "SND " and FS
         b[chnl + 4 + 4] = 0x01;
       })},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    tb::writeFile(path("bad.dff"), c.image);
    FILE* f = open("bad.dff", "rb+");
    tRiffStatus kind;
    unsigned long long off = 0, a = 0, b = 0, start = 0;
    unsigned rate = 0, bits = 0, ch = 0;
    unsigned short tag = 0;
    // The three results are judged together, since one kind of damage need not be seen by each
    // reader; a single negative code is enough to refuse the file.
    int rh = gDSDIFF.checkHeader(f, &kind);
    int rf = gDSDIFF.searchFmtChunk(f, &rate, &bits, &ch, &tag);
    int rd = gDSDIFF.searchData(f, &off, &a, &b);
    EXPECT_TRUE(rh < 0 || rf < 0 || rd < 0) << rh << " " << rf << " " << rd;
    // The result is left open, as some of these images may fail here and others not. What counts
    // is that the call returns.
    gDSDIFF.searchBextChunk(f, &start);
    // Missing or unreadable marks are not an error: the answer is 0 even for an empty file.
    EXPECT_EQ(gDSDIFF.loadCueData(f, 0, 0), 0);
    TagRecord r;
    gDSDIFF.loadTagData(f, r.bind());
    v_close(f);
    // The file was opened for updating, so equal bytes show that none of the calls above wrote to
    // it.
    EXPECT_EQ(file("bad.dff"), c.image);
  }
  // Oversized texts in "DIIN" are bounded by the record's buffers.
  std::string longTitle(3000, 'L');
  tb::dsd::DffSpec s = base;
  s.after = {tb::dsd::dffDiin(longTitle, "A")};
  tb::writeFile(path("long.dff"), tb::dsd::dffImage(s));
  FILE* f = open("long.dff", "rb");
  TagRecord r;
  EXPECT_EQ(gDSDIFF.loadTagData(f, r.bind()), 0);
  // 3000 characters are cut to 255, and the artist behind the long title must still be found, so
  // the reader has to step by the stored length and not by what it kept.
  EXPECT_EQ(TagRecord::str(r.rec.title).size(), 255u);
  EXPECT_EQ(TagRecord::str(r.rec.artist), u"A");
  v_close(f);
  // A "DIIN" beyond 16 KiB is not read at all.
  s.after = {tb::dsd::dffDiin(std::string(20000, 'L'), "A")};
  tb::writeFile(path("huge.dff"), tb::dsd::dffImage(s));
  f = open("huge.dff", "rb");
  TagRecord h;
  EXPECT_EQ(gDSDIFF.loadTagData(f, h.bind()), -1);
  // A refused chunk must leave the record's title empty, not partly filled.
  EXPECT_EQ(TagRecord::str(h.rec.title), u"");
  v_close(f);
}

// ffmpeg decodes our file with the exact frame count and channel order;
// ffprobe and mediainfo see the format, title and artist.
TEST_F(Dsdiff, IndependentReadersDecodeOurFile) {
  if (!tb::haveTool("ffmpeg") || !tb::haveTool("mediainfo")) GTEST_SKIP() << "tools missing";
  const unsigned rate = 2822400;
  const size_t perCh = 15000;
  // A different tone in each channel, so that swapped channels would show as swapped frequencies.
  Bytes l = tb::dsd::tone(1000, rate, perCh), r = tb::dsd::tone(6000, rate, perCh);
  Bytes data;
  // DSDIFF interleaves by whole bytes, left first, so each step adds 8 samples of either channel.
  for (size_t i = 0; i < perCh; ++i) {
    data.push_back(l[i]);
    data.push_back(r[i]);
  }
  TagRecord t;
  t.title = u"Tone title";
  t.artist = u"Tone artist";
  ASSERT_EQ(tb::dsd::writeDff(path("tone.dff"), 2, rate, data, {{"MARK01", 800}}, &t, 0), 0);
  std::string out;
  long frames = 0, f0 = 0, f1 = 0;
  ASSERT_TRUE(tb::dsd::ffmpegTones("tone.dff", &frames, &f0, &f1, &out)) << out;
  // ffmpeg turns each DSD byte into one output sample, so the count equals the bytes per channel,
  // 15000. A decoded pad byte or a wrong size would change it.
  EXPECT_EQ(frames, long(perCh));
  // The signal lasts 120000 / 2822400 s, about 42 ms or 42 periods of the lower tone, so the
  // measured frequency gets a tolerance of 40 Hz.
  EXPECT_NEAR(f0, 1000, 40);
  EXPECT_NEAR(f1, 6000, 40);
  std::string probe;
  ASSERT_EQ(
      tb::run("ffprobe -v error -show_entries format_tags=title,artist -of default=nw=1 tone.dff",
              &probe),
      0);
  EXPECT_NE(probe.find("TAG:title=Tone title"), std::string::npos) << probe;
  EXPECT_NE(probe.find("TAG:artist=Tone artist"), std::string::npos) << probe;
  std::string mi;
  ASSERT_EQ(tb::run("mediainfo tone.dff", &mi), 0);
  EXPECT_NE(mi.find("DSDIFF"), std::string::npos) << mi;
  EXPECT_NE(mi.find("Tone artist"), std::string::npos) << mi;  // mediainfo shows no DITI title
  std::string mu;
  ASSERT_EQ(tb::run(std::string(tb::python()) +
                        " -c \"from mutagen.dsdiff import DSDIFF; i = DSDIFF('tone.dff').info; "
                        "print(i.channels, i.sample_rate, i.bits_per_sample)\"",
                    &mu),
            0)
      << mu;
  // The line is compared whole: two channels, the rate in one-bit samples per second and one bit
  // per sample.
  EXPECT_EQ(mu, "2 2822400 1\n");
}

}  // namespace
