// The ID3v2 tag of DSF files: the frames we write, marks in the mark frame,
// reading tags of other tools (mutagen, v2.3 and v2.4), re-tagging them,
// the picture, and tags that are broken or oversized.
#include "formats/id3v2.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <map>

#include "formats/dsf.h"
#include "tests/support/byteImage.h"
#include "tests/support/dsdFixtures.h"
#include "tests/support/dsdLib.h"
#include "tests/support/testEnv.h"

namespace {

using tb::dsd::Bytes;
using tb::dsd::TagRecord;

// One frame as it stands in the tag: the four-character id and the body without the 10-byte frame
// header.
struct Frame {
  std::string id;
  Bytes body;
};

// The frames of the ID3v2.3 tag that a DSF file's header points to.
std::vector<Frame> tagFrames(const Bytes& file) {
  std::vector<Frame> out;
  // The tag offset is a little-endian 64-bit number in bytes 20 to 27, so a shorter file has none
  // to read and gives an empty list.
  if (file.size() < 28) return out;
  size_t off = size_t(tb::rd64le(&file[20]));
  // Offset 0 stands for a file without a tag. The fourth compared byte is the major version, so a
  // v2.4 tag also gives an empty list; a test that finds frames here has thereby checked that the
  // tag is v2.3.
  if (off == 0 || off + 10 > file.size() || std::memcmp(&file[off], "ID3\x03", 4) != 0) return out;
  // The tag size is stored in four bytes of seven bits each: 00 00 02 01 means 2 * 128 + 1 = 257.
  // It doesn't count the 10 bytes of the tag header, hence the extra 10 in end.
  size_t size = size_t(file[off + 6]) << 21 | size_t(file[off + 7]) << 14 |
                size_t(file[off + 8]) << 7 | file[off + 9];
  size_t p = off + 10, end = off + 10 + size;
  // Padding has a zero byte where the next frame id would start, so the walk ends there, or when
  // fewer than 10 bytes are left for a header.
  while (p + 10 <= end && file[p]) {
    // Frame sizes in v2.3 are plain big-endian numbers, unlike the tag size above: 00 00 02 01
    // means 513 here.
    size_t n = tb::rd32be(&file[p + 4]);
    out.push_back({std::string(reinterpret_cast<const char*>(&file[p]), 4),
                   Bytes(file.begin() + long(p + 10), file.begin() + long(p + 10 + n))});
    p += 10 + n;
  }
  return out;
}

// Adds no terminator; expected bodies spell out their zero bytes so that a missing or doubled one
// shows up.
Bytes str(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes v;
  for (auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}
// Only the 8-byte PNG signature is real, which is enough because the tests compare bytes and don't
// decode the image. The rest is a repeating 256-byte pattern (the first byte after the signature
// is 8 * 31 = 248), so lost or shifted data shows up. The result has at least 8 bytes, even for a
// smaller n.
Bytes pngBytes(size_t n) {
  Bytes v = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  for (size_t i = 8; i < n; ++i) v.push_back(uint8_t(i * 31));
  return v;
}

// Fixture with a scratch directory per test. Some steps use bare file names, such as s.py below
// and cover.png in the picture case, so they rely on the scratch directory being the working
// directory.
class Id3 : public tb::ScratchDir {
 protected:
  // Sizes are bytes per channel, with eight 1-bit samples in each: the default 5000 bytes are
  // 40000 samples, about 0.0142 s at 2822400 Hz. The two channels hold different patterns.
  std::vector<Bytes> stereo(size_t perCh = 5000) {
    return {Bytes(perCh, 0x55), Bytes(perCh, 0xAA)};
  }
  // Runs the script and returns its output, with stderr merged in so that a Python traceback lands
  // in the failure message. Without rc a non-zero exit code fails the test; with rc the caller has
  // to judge it.
  std::string py(const std::string& script, int* rc = nullptr) {
    tb::writeFile(path("s.py"), str(script));
    std::string out;
    int r = tb::run(std::string(tb::python()) + " s.py 2>&1", &out);
    if (rc)
      *rc = r;
    else
      EXPECT_EQ(r, 0) << out;
    return out;
  }
  // Fills the text, number and date fields but not the picture, which needs a file on disk. Hour
  // and minute 0 are real values (midnight); a missing time is -1. The title has a character
  // outside Latin-1, so it can't be stored in one byte per character.
  void fullRecord(TagRecord& t) {
    t.rec.track = 3;
    t.rec.trackTotal = 12;
    t.title = u"Title \u00e9\u65e5";
    t.artist = u"Artist";
    t.album = u"Album";
    t.rec.year = 2024;
    t.rec.month = 12;
    t.rec.day = 25;
    t.rec.hour = 0;
    t.rec.minute = 0;
    t.comment = u"A comment";
    t.genre = u"Classical";
  }
};

TEST_F(Id3, WrittenFramesCarryTheRecordAndTheirTerminators) {
  tb::writeFile(path("cover.png"), pngBytes(3000));
  TagRecord t;
  fullRecord(t);
  // The path alone isn't enough: the picture is embedded only while albumArtValid is set as well.
  t.art = tb::u16(path("cover.png"));
  t.rec.albumArtValid = true;
  ASSERT_EQ(tb::dsd::writeDsf(path("t.dsf"), stereo(), 2822400, {{"MARK01", 2822400}}, &t), 0);
  auto frames = tagFrames(tb::readFile(path("t.dsf")));
  std::vector<std::string> order;
  std::map<std::string, Bytes> body;
  for (auto& f : frames) {
    // The map below keeps just the last body per id, so a frame written twice would show up only
    // in this list.
    order.push_back(f.id);
    body[f.id] = f.body;
  }
  // The comparison is exact, so an extra, missing or moved frame fails. TSSE is there although the
  // record has no field for it, and the mark frame comes last, behind the picture.
  EXPECT_EQ(order, (std::vector<std::string>{"TRCK", "TIT2", "TPE1", "TALB", "TYER", "TDAT", "TIME",
                                             "COMM", "TCON", "TSSE", "APIC", "SYLT"}));
  // The leading 0 is the encoding byte for Latin-1 and the last 0 is the terminator.
  EXPECT_EQ(body["TRCK"], cat({{0}, str("3/12"), {0}}));
  EXPECT_EQ(body["TYER"], cat({{0}, str("2024"), {0}}));
  // Day before month: day 25 and month 12 give "2512".
  EXPECT_EQ(body["TDAT"], cat({{0}, str("2512"), {0}}));
  EXPECT_EQ(body["TIME"], cat({{0}, str("0000"), {0}}));
  EXPECT_EQ(body["TSSE"], cat({{0}, str("MODRIK Sculpt Editor    v61.01 b0072"), {0}}));
  // Encoding 1 is UTF-16: the byte-order mark FF FE, little-endian units, then a terminator of two
  // bytes.
  EXPECT_EQ(body["TPE1"],
            cat({{1, 0xFF, 0xFE}, {'A', 0, 'r', 0, 't', 0, 'i', 0, 's', 0, 't', 0}, {0, 0}}));
  // The language is followed by an empty description, which has its own byte-order mark and
  // two-byte terminator, and then by the text with a second byte-order mark. A reader that expects
  // only one mark would take the other for text.
  EXPECT_EQ(body["COMM"],
            cat({{1},
                 str("eng"),
                 {0xFF, 0xFE, 0, 0, 0xFF, 0xFE},
                 {'A', 0, ' ', 0, 'c', 0, 'o', 0, 'm', 0, 'm', 0, 'e', 0, 'n', 0, 't', 0},
                 {0, 0}}));
  // The three zeros are the terminator of the MIME type, the picture type 0 and the terminator of
  // the empty description. The picture follows without a terminator, up to the end of the frame.
  EXPECT_EQ(body["APIC"], cat({{0}, str("image/png"), {0, 0, 0}, pngBytes(3000)}));
  const Bytes& s = body["SYLT"];
  // 27 bytes come before the first mark: 7 of frame header fields and a first entry of 15
  // characters, a terminator and a 4-byte time. The single mark takes 40: 35 characters, a
  // terminator and a 4-byte time.
  ASSERT_EQ(s.size(), 27u + 40u);
  // Timestamp format 2 means milliseconds and content type 4 means events; the 0 ends an empty
  // descriptor.
  EXPECT_EQ(Bytes(s.begin(), s.begin() + 7), cat({{0}, str("eng"), {2, 4, 0}}));
  EXPECT_EQ(Bytes(s.begin() + 7, s.begin() + 27),
            cat({str("MODRIK DSF MARK"), {0, 0, 0, 1, 0x0C}}));
  // A mark holds its position twice: exactly, as 16 hex digits of samples in the text (2822400 =
  // 0x2B1100), and as milliseconds in the time field. One second at 2822400 Hz gives 1000 = 0x3E8.
  EXPECT_EQ(Bytes(s.begin() + 27, s.end()),
            cat({str("MARK01      @fs=00000000002B1100   "), {0}, {0, 0, 0x03, 0xE8}}));
}

TEST_F(Id3, FramesAreLeftOutWhenTheirFieldsAreEmpty) {
  // Each case spoils one field of a full record and names the frame that has to vanish because of
  // it.
  struct Case {
    const char* name;
    std::function<void(TagRecord&)> edit;
    const char* absent;
  } cases[] = {
      {"no total", [](TagRecord& t) { t.rec.trackTotal = 0; }, "TRCK"},
      {"year 0", [](TagRecord& t) { t.rec.year = 0; }, "TYER"},
      {"no day", [](TagRecord& t) { t.rec.day = 0; }, "TDAT"},
      {"no hour", [](TagRecord& t) { t.rec.hour = -1; }, "TIME"},
      {"no title", [](TagRecord& t) { t.title.clear(); }, "TIT2"},
      {"no comment", [](TagRecord& t) { t.comment.clear(); }, "COMM"},
      {"picture not valid", [](TagRecord& t) { t.rec.albumArtValid = false; }, "APIC"},
      {"picture neither PNG nor JPEG",
       [](TagRecord&) { tb::writeFile("cover.png", str("GIF89a......")); }, "APIC"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew in each round because the last case overwrites the file with other content.
    tb::writeFile(path("cover.png"), pngBytes(100));
    TagRecord t;
    fullRecord(t);
    t.art = tb::u16(path("cover.png"));
    t.rec.albumArtValid = true;
    // Runs after the record and the picture file are complete and before the write, so an edit may
    // change either of them.
    c.edit(t);
    ASSERT_EQ(tb::dsd::writeDsf(path("t.dsf"), stereo(), 2822400, {}, &t), 0);
    auto frames = tagFrames(tb::readFile(path("t.dsf")));
    for (auto& f : frames) EXPECT_NE(f.id, c.absent);
    // The mark frame is written even without marks. It then holds only its 27 fixed bytes, which
    // are the header fields and the first entry.
    EXPECT_EQ(frames.back().id, "SYLT");
    EXPECT_EQ(frames.back().body.size(), 27u);  // no marks
  }
}

TEST_F(Id3, JpegPicturesOfBothKindsAreEmbedded) {
  for (const char* kind : {"JFIF", "Exif"}) {
    // The two kinds differ in the marker byte, E0 for JFIF and E1 for Exif, and in the name that
    // follows the two length bytes. The remaining bytes are filler, since the picture is embedded
    // without being decoded.
    Bytes jpeg = cat({{0xFF, 0xD8, 0xFF, kind[0] == 'J' ? uint8_t(0xE0) : uint8_t(0xE1), 0, 16},
                      str(kind),
                      Bytes(200, 7)});
    tb::writeFile(path("c.jpg"), jpeg);
    TagRecord t;
    t.art = tb::u16(path("c.jpg"));
    t.rec.albumArtValid = true;
    ASSERT_EQ(tb::dsd::writeDsf(path("t.dsf"), stereo(), 2822400, {}, &t), 0);
    // Without this flag the loop would also pass on a tag that has no picture frame.
    bool found = false;
    for (auto& f : tagFrames(tb::readFile(path("t.dsf"))))
      if (f.id == "APIC") {
        found = true;
        EXPECT_EQ(f.body, cat({{0}, str("image/jpeg"), {0, 0, 0}, jpeg}));
      }
    EXPECT_TRUE(found) << kind;
  }
}

TEST_F(Id3, ReadingBackGivesTheRecordMarksAndPicture) {
  tb::writeFile(path("cover.png"), pngBytes(40000));
  TagRecord t;
  fullRecord(t);
  t.art = tb::u16(path("cover.png"));
  t.rec.albumArtValid = true;
  // The marks are passed out of position order on purpose; the list they are read into sorts them
  // (17, 99, 2822400).
  ASSERT_EQ(tb::dsd::writeDsf(path("t.dsf"), stereo(), 2822400,
                              {{"MARK01", 2822400}, {"PRE 03", 17}, {"AB", 99}}, &t),
            0);
  FILE* f = tb::dsd::openFile(path("t.dsf"), "rb");
  TagRecord r;
  // A path that the reader must not use: it picks a file name of its own and returns it in
  // albumArtPath.
  r.art = tb::u16(path("wanted.png"));
  ASSERT_EQ(gDSF.loadTagData(f, r.bind()), 0);
  EXPECT_EQ(TagRecord::str(r.rec.title), u"Title \u00e9\u65e5");
  EXPECT_EQ(TagRecord::str(r.rec.artist), u"Artist");
  EXPECT_EQ(TagRecord::str(r.rec.album), u"Album");
  EXPECT_EQ(TagRecord::str(r.rec.genre), u"Classical");
  EXPECT_EQ(r.rec.year, 2024);
  EXPECT_EQ(r.rec.month, 12);
  EXPECT_EQ(r.rec.day, 25);
  EXPECT_EQ(r.rec.hour, 0);
  EXPECT_EQ(r.rec.minute, 0);
  EXPECT_EQ(r.rec.track, 0);  // never filled
  EXPECT_TRUE(r.rec.albumArtValid);
  // The picture went to a new unique file, not to the path of the record.
  std::string pic = v_pathToUtf8(r.rec.albumArtPath);
  EXPECT_NE(pic, path("wanted.png"));
  EXPECT_FALSE(std::filesystem::exists(path("wanted.png")));
  EXPECT_EQ(tb::readFile(pic), pngBytes(40000));
  // The reader leaves the extracted picture behind for its caller, so the test has to delete it.
  std::remove(pic.c_str());

  // Uses the handle that has just been read for the tag, so the mark reader can't depend on the
  // file position it finds. The last argument is the mark list to fill.
  ASSERT_EQ(gDSF.loadCueData(f, 0, 2), 0);
  auto marks = tb::dsd::getMarks(2);
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[0].name, "PRE 03");
  EXPECT_EQ(marks[0].position, 17u);
  EXPECT_EQ(marks[1].name, "AB");
  EXPECT_EQ(marks[1].position, 99u);
  EXPECT_EQ(marks[2].name, "MARK01");
  EXPECT_EQ(marks[2].position, 2822400u);
  v_close(f);
}

TEST_F(Id3, ReadingATagWithoutPictureTouchesNoFile) {
  tb::writeFile(path("keep.png"), str("precious"));
  TagRecord t;
  t.title = u"x";
  ASSERT_EQ(tb::dsd::writeDsf(path("t.dsf"), stereo(), 2822400, {}, &t), 0);
  Bytes before = tb::readFile(path("t.dsf"));
  // Sorted because a directory iterator returns names in no particular order, which would make the
  // comparison below unreliable.
  auto list = [&] {
    std::vector<std::string> v;
    for (auto& e : std::filesystem::directory_iterator(dir)) v.push_back(e.path().filename());
    std::sort(v.begin(), v.end());
    return v;
  };
  // Taken after t.dsf and keep.png exist, so any difference later is a file that the reader made
  // or removed.
  auto files = list();
  FILE* f = tb::dsd::openFile(path("t.dsf"), "rb");
  TagRecord r;
  r.art = tb::u16(path("keep.png"));
  // Set although the tag has no picture: the reader leaves the flag alone in that case. A caller
  // that wants to learn from it whether a picture was found has to clear it first.
  r.rec.albumArtValid = true;
  ASSERT_EQ(gDSF.loadTagData(f, r.bind()), 0);
  v_close(f);
  EXPECT_TRUE(r.rec.albumArtValid);  // as the caller set it
  EXPECT_EQ(tb::readFile(path("keep.png")), str("precious"));
  EXPECT_EQ(tb::readFile(path("t.dsf")), before);
  EXPECT_EQ(list(), files);
}

// Read, register, write, read: texts come back unchanged (no byte-order
// marks pile up), whichever byte order the source used.
TEST_F(Id3, TextsSurviveAReadWriteCycle) {
  struct Case {
    const char* name;
    Bytes body;
    std::u16string want;
  } cases[] = {
      {"UTF-16 little endian", tb::dsd::utf16Text(u"Caf\u00e9 \u4e2d"), u"Caf\u00e9 \u4e2d"},
      {"UTF-16 big endian", tb::dsd::utf16Text(u"Caf\u00e9 \u4e2d", true), u"Caf\u00e9 \u4e2d"},
      {"Latin-1", tb::dsd::latin1Text("Caf\xe9"), u"Caf\u00e9"},
      {"UTF-8", tb::dsd::utf8Text("Caf\xc3\xa9"), u"Caf\u00e9"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    tb::dsd::DsfSpec s;
    s.channels = stereo(100);
    // The source tag is v2.4 while tagFrames reads only v2.3, so the title count below also proves
    // that the tag was rewritten.
    s.tag = tb::dsd::id3Tag(4, {tb::dsd::id3Frame(4, "TIT2", c.body)});
    tb::writeFile(path("in.dsf"), tb::dsd::dsfImage(s));
    // The first round reads the foreign encoding, the later ones read what the previous round
    // wrote. Text that grows or changes with each save would show up there.
    for (int cycle = 0; cycle < 3; ++cycle) {
      FILE* f = tb::dsd::openFile(path("in.dsf"), "rb+");
      TagRecord r;
      ASSERT_EQ(gDSF.loadTagData(f, r.bind()), 0);
      ASSERT_EQ(TagRecord::str(r.rec.title), c.want) << "cycle " << cycle;
      gDSF.registerTagData(&r.rec);
      // Clears the change flag of the mark list, so that the registered record alone has to bring
      // about the rewrite.
      gMarkList.setModifyFlag(0);
      ASSERT_EQ(gDSF.saveCueData(f, 0, 0, 0), 0);
      v_close(f);
      int titles = 0;
      // Counts the title frames: the registered title has to replace the one in the file instead
      // of joining it.
      for (auto& fr : tagFrames(tb::readFile(path("in.dsf")))) titles += fr.id == "TIT2";
      EXPECT_EQ(titles, 1);
    }
  }
}

TEST_F(Id3, RegisteringCopiesTheTexts) {
  TagRecord t;
  t.title = u"Original";
  gDSF.registerTagData(t.bind());
  // Changes the buffer after registration and before the write. If only the pointer were kept, the
  // file would say "Xriginal".
  t.buf[0][0] = 'X';  // the caller reuses its buffer
  // No record is passed here, so the title in the file can come only from the registration above.
  ASSERT_EQ(tb::dsd::writeDsf(path("t.dsf"), stereo(), 2822400, {}, nullptr), 0);
  FILE* f = tb::dsd::openFile(path("t.dsf"), "rb");
  TagRecord r;
  gDSF.loadTagData(f, r.bind());
  v_close(f);
  EXPECT_EQ(TagRecord::str(r.rec.title), u"Original");
}

// mutagen reads every frame we write.
TEST_F(Id3, MutagenReadsOurFrames) {
  tb::writeFile(path("cover.png"), pngBytes(5000));
  TagRecord t;
  fullRecord(t);
  t.art = tb::u16(path("cover.png"));
  t.rec.albumArtValid = true;
  ASSERT_EQ(tb::dsd::writeDsf(path("t.dsf"), stereo(), 2822400, {{"MARK01", 1411200}}, &t), 0);
  // Entry 0 of the mark frame is its constant first entry, so the marks start at s.text[1]. The
  // script compares the title itself and prints True, which keeps the output independent of the
  // console encoding.
  std::string out =
      py("from mutagen.dsf import DSF\n"
         "f = DSF('t.dsf'); t = f.tags\n"
         "print('TIT2', t['TIT2'].text[0] == 'Title \\u00e9\\u65e5')\n"
         "print('TPE1', t['TPE1'].text[0]); print('TALB', t['TALB'].text[0])\n"
         "print('TRCK', t['TRCK'].text[0]); print('TCON', t['TCON'].text[0])\n"
         "print('DATE', t['TDRC'].text[0] if 'TDRC' in t else t['TYER'].text[0])\n"
         "c = t.getall('COMM')[0]; print('COMM', c.lang, repr(c.desc), c.text[0])\n"
         "a = t.getall('APIC')[0]; print('APIC', a.mime, a.data == open('cover.png','rb').read())\n"
         "s = t.getall('SYLT')[0]; print('SYLT', s.text[1][0].strip(), s.text[1][1])\n"
         "print('LEN', round(f.info.length, 4), f.info.channels, f.info.sample_rate)\n");
  EXPECT_NE(out.find("TIT2 True"), std::string::npos) << out;
  EXPECT_NE(out.find("TPE1 Artist"), std::string::npos) << out;
  EXPECT_NE(out.find("TALB Album"), std::string::npos) << out;
  EXPECT_NE(out.find("TRCK 3/12"), std::string::npos) << out;
  EXPECT_NE(out.find("TCON Classical"), std::string::npos) << out;
  // mutagen joins the separate year, day-month and time frames into one date, so this line checks
  // "2024", "2512" and "0000" together.
  EXPECT_NE(out.find("DATE 2024-12-25 00:00"), std::string::npos) << out;
  EXPECT_NE(out.find("COMM eng '' A comment"), std::string::npos) << out;
  EXPECT_NE(out.find("APIC image/png True"), std::string::npos) << out;
  // 1411200 samples are half a second: 0x158880 in the text and 500 in the time field.
  EXPECT_NE(out.find("SYLT MARK01      @fs=0000000000158880 500"), std::string::npos) << out;
  EXPECT_NE(out.find("LEN 0.0142 2 2822400"), std::string::npos) << out;
}

// Tags written by mutagen (v2.3 and v2.4, padded, with a large picture) are
// read by us, and re-tagging them keeps every frame visible to mutagen.
TEST_F(Id3, MutagenTagsAreReadAndSurviveRetagging) {
  // Far above the 16 KiB at which a text frame is skipped, so the picture needs a path of its own
  // that has no such limit.
  tb::writeFile(path("big.png"), pngBytes(300000));
  // The versions code frame sizes differently: 300000 is 00 04 93 E0 in v2.3 and 00 12 27 60 in
  // v2.4, where each byte carries seven bits. The large picture makes a mix-up visible.
  for (int version : {3, 4}) {
    SCOPED_TRACE("v2." + std::to_string(version));
    tb::dsd::DsfSpec s;
    s.channels = stereo(3000);
    tb::writeFile(path("m.dsf"), tb::dsd::dsfImage(s));
    py("from mutagen.dsf import DSF\n"
       "from mutagen.id3 import TIT2, TPE1, TALB, TCON, TRCK, COMM, APIC, TXXX, TDRC\n"
       "f = DSF('m.dsf'); f.add_tags(); t = f.tags\n"
       "t.add(TIT2(encoding=3, text='M\\u00fcnchen \\u97f3')); t.add(TPE1(encoding=1, "
       "text='Art'))\n"
       "t.add(TALB(encoding=0, text='Alb')); t.add(TCON(encoding=3, text='Jazz'))\n"
       "t.add(TRCK(encoding=0, text='2/9')); t.add(TDRC(encoding=0, text='2019-07-04 13:45'))\n"
       "t.add(COMM(encoding=1, lang='eng', desc='', text='c' * 300))\n"
       "t.add(TXXX(encoding=1, desc='mine', text='kept'))\n"
       "t.add(APIC(encoding=0, mime='image/png', type=3, desc='', "
       "data=open('big.png','rb').read()))\n"
       "f.save(v2_version=" +
       std::to_string(version) + ", padding=lambda info: 4000)\n");
    // Opened for update because the same handle is used first to read the tag and then to rewrite
    // it.
    FILE* f = tb::dsd::openFile(path("m.dsf"), "rb+");
    TagRecord r;
    ASSERT_EQ(gDSF.loadTagData(f, r.bind()), 0);
    EXPECT_EQ(TagRecord::str(r.rec.title), u"M\u00fcnchen \u97f3");
    EXPECT_EQ(TagRecord::str(r.rec.artist), u"Art");
    EXPECT_EQ(TagRecord::str(r.rec.album), u"Alb");
    EXPECT_EQ(TagRecord::str(r.rec.genre), u"Jazz");
    EXPECT_EQ(r.rec.year, 2019);
    EXPECT_EQ(r.rec.month, 7);
    EXPECT_EQ(r.rec.day, 4);
    EXPECT_EQ(r.rec.hour, 13);
    EXPECT_EQ(r.rec.minute, 45);
    ASSERT_TRUE(r.rec.albumArtValid);
    std::string pic = v_pathToUtf8(r.rec.albumArtPath);
    EXPECT_EQ(tb::readFile(pic), pngBytes(300000));
    std::remove(pic.c_str());

    // Re-tag: marks only, then a new title as well.
    tb::dsd::setMarks({{"MARK01", 100}});
    // No record has been registered in this round, so the title, the picture and the unknown TXXX
    // frame all have to be carried over from the tag in the file.
    ASSERT_EQ(gDSF.saveCueData(f, 0, 0, 0), 0);
    v_close(f);
    // mutagen's keys can have a suffix, as in 'TXXX:mine', so only the first four characters are
    // compared.
    std::string check =
        "from mutagen.dsf import DSF\n"
        "t = DSF('m.dsf').tags\n"
        "print(t.version[1], sorted(set(k[:4] for k in t.keys())))\n"
        "print('TIT2', t['TIT2'].text[0] == 'M\\u00fcnchen \\u97f3', len(t.getall('TIT2')))\n"
        "print('COMM', len(t.getall('COMM')[0].text[0]), 'TXXX', t['TXXX:mine'].text[0])\n"
        "print('APIC', t.getall('APIC')[0].data == open('big.png','rb').read())\n"
        "print('SYLT', t.getall('SYLT')[0].text[1][0][:6])\n";
    std::string out = py(check);
    // The leading 3 is the version after the save: a v2.4 tag becomes v2.3 as well. SYLT and TSSE
    // are new, the other frames come from the source tag.
    EXPECT_NE(out.find("3 ['APIC', 'COMM', 'SYLT', 'TALB', 'TCON', 'TDRC', 'TIT2', 'TPE1', 'TRCK', "
                       "'TSSE', 'TXXX']"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("TIT2 True 1"), std::string::npos) << out;
    // The comment takes more than 127 bytes, where v2.3 and v2.4 code sizes differently. A v2.4
    // size copied unchanged into the v2.3 tag would give the frame a wrong length.
    EXPECT_NE(out.find("COMM 300 TXXX kept"), std::string::npos) << out;
    EXPECT_NE(out.find("APIC True"), std::string::npos) << out;
    EXPECT_NE(out.find("SYLT MARK01"), std::string::npos) << out;

    f = tb::dsd::openFile(path("m.dsf"), "rb+");
    TagRecord nt;
    // Only the title is set. Fields left empty must not remove frames from the file, so TPE1 still
    // has to read "Art" below.
    nt.title = u"New title";
    gDSF.registerTagData(nt.bind());
    tb::dsd::setMarks({{"MARK02", 200}});
    ASSERT_EQ(gDSF.saveCueData(f, 0, 0, 0), 0);
    v_close(f);
    out =
        py("from mutagen.dsf import DSF\n"
           "t = DSF('m.dsf').tags\n"
           "print('TIT2', [x.text[0] for x in t.getall('TIT2')], 'TPE1', t['TPE1'].text[0])\n"
           "print('SYLT', len(t.getall('SYLT')), t.getall('SYLT')[0].text[1][0][:6])\n");
    EXPECT_NE(out.find("TIT2 ['New title'] TPE1 Art"), std::string::npos) << out;
    // The count of 1 shows that the new mark frame replaces the old one.
    EXPECT_NE(out.find("SYLT 1 MARK02"), std::string::npos) << out;
  }
}

// Broken and oversized tags: the reader stays inside the frames and buffers.
TEST_F(Id3, BrokenAndOversizedTagsAreReadSafely) {
  using tb::dsd::id3Frame;
  // The 27 bytes that precede the first mark; each mark case below appends its own entries to
  // them.
  Bytes sylt = cat({{0}, str("eng"), {2, 4, 0}, str("MODRIK DSF MARK"), {0, 0, 0, 1, 0x0C}});
  Bytes manyMarks = sylt;
  for (int i = 0; i < 150; ++i) {
    char e[40];
    // Yields exactly 35 characters. The positions 1, 11, 21 and so on are all different, so no
    // mark is dropped for sharing a position; only the capacity of the list can stop them.
    std::snprintf(e, sizeof e, "MARK%02d      @fs=%016X   ", i % 100, i * 10 + 1);
    manyMarks.insert(manyMarks.end(), e, e + 35);
    // The text terminator followed by a 4-byte time, which is 1 for all entries although their hex
    // positions differ.
    manyMarks.insert(manyMarks.end(), {0, 0, 0, 0, 1});
  }
  Bytes longEntry = cat({sylt, Bytes(300, 'Z'), {0, 0, 0, 0, 1}});
  Bytes noTerminator = cat({sylt, Bytes(30, 'Q')});
  // 20000 UTF-16 units are 40000 bytes, which puts the frame above 16 KiB.
  std::u16string longTitle(20000, u'T');
  // titleLen counts UTF-16 units and marks is the number that reaches the list. Of 150 entries 99
  // fit, an overlong entry still counts as one, and a title of 1000 units is cut to 255. An
  // oversized title frame is skipped, but the artist behind it is still read.
  struct Case {
    const char* name;
    Bytes tag;
    std::u16string artist;
    size_t titleLen;
    int marks;
  } cases[] = {
      {"frame above 16 KiB", tb::dsd::id3Tag(3, {id3Frame(3, "TIT2", tb::dsd::utf16Text(longTitle)),
                                                  id3Frame(3, "TPE1", tb::dsd::latin1Text("After"))}), u"After", 0, 0},
      {"150 mark entries", tb::dsd::id3Tag(3, {id3Frame(3, "SYLT", manyMarks)}), u"", 0, 99},
      {"an entry of 300 characters", tb::dsd::id3Tag(3, {id3Frame(3, "SYLT", longEntry)}), u"", 0, 1},
      {"an entry without terminator", tb::dsd::id3Tag(3, {id3Frame(3, "SYLT", noTerminator)}), u"", 0, 0},
      {"text of 1000 units", tb::dsd::id3Tag(3, {id3Frame(3, "TIT2", tb::dsd::utf16Text(std::u16string(1000, u'x')))}), u"", 255, 0},
      {"frame past the tag", [] {
         Bytes b = tb::dsd::id3Tag(3, {id3Frame(3, "TPE1", tb::dsd::latin1Text("Z"))});
         b[14] = 0x7F;  // frame size far beyond the tag
         return b;
       }(), u"", 0, 0},
      {"tag past the file", [] {
         Bytes b = tb::dsd::id3Tag(3, {id3Frame(3, "TPE1", tb::dsd::latin1Text("Y"))});
         // The highest byte of the tag size, now 127 << 21 or about 266 million bytes. The frame
         // itself is intact, so its text is still expected.
         b[6] = 0x7F;
         return b;
       }(), u"Y", 0, 0},
      {"extended header too big", [] {
         Bytes b = tb::dsd::id3Tag(3, {id3Frame(3, "TPE1", tb::dsd::latin1Text("Y"))});
         // Sets the flag for an extended header; the next line inserts its huge size right after
         // the 10-byte tag header, in front of the frame.
         b[5] = 0x40;
         b.insert(b.begin() + 10, {0x7F, 0xFF, 0xFF, 0xFF});
         return b;
       }(), u"", 0, 0},
      {"padding behind the frames", tb::dsd::id3Tag(3, {id3Frame(3, "TPE1", tb::dsd::latin1Text("P"))}, 64), u"P", 0, 0},
      {"v2.2 tag", [] {
         Bytes b = {'I', 'D', '3', 2, 0, 0, 0, 0, 0, 20};
         // A v2.2 frame has a three-character id, a three-byte size and no flags. The size 8 is
         // the encoding byte plus the seven characters.
         Bytes fr = {'T', 'T', '2', 0, 0, 8, 0, 'O', 'l', 'd', ' ', 't', 'a', 'g'};
         b.insert(b.end(), fr.begin(), fr.end());
         b.resize(30, 0);
         return b;
       }(), u"", 0, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    tb::dsd::DsfSpec s;
    s.channels = stereo(100);
    s.tag = c.tag;
    Bytes image = tb::dsd::dsfImage(s);
    tb::writeFile(path("b.dsf"), image);
    FILE* f = tb::dsd::openFile(path("b.dsf"), "rb");
    TagRecord r;
    // A damaged tag isn't an error for the caller: the call succeeds and the fields that couldn't
    // be read stay empty.
    ASSERT_EQ(gDSF.loadTagData(f, r.bind()), 0);
    EXPECT_EQ(TagRecord::str(r.rec.artist), c.artist);
    EXPECT_EQ(TagRecord::str(r.rec.title).size(), c.titleLen);
    // All cases share list 3, so loading also has to drop the marks of the case before: the 99 of
    // one case are followed by 1.
    ASSERT_EQ(gDSF.loadCueData(f, 0, 3), 0);
    int n = -1;
    gMarkList.getMarkCnt(3, &n);
    EXPECT_EQ(n, c.marks);
    v_close(f);
    EXPECT_EQ(tb::readFile(path("b.dsf")), image);
  }
}

// A rewrite that cannot complete (the file may not grow) reports it.
TEST_F(Id3, AFailedRewriteIsReported) {
  tb::writeFile(path("cover.png"), pngBytes(200000));
  // Written without a picture, so that adding one of 200000 bytes must enlarge the file far beyond
  // the 1000 bytes allowed below.
  ASSERT_EQ(tb::dsd::writeDsf(path("t.dsf"), stereo(), 2822400, {{"MARK01", 5}}, nullptr), 0);
  unsigned long long size = std::filesystem::file_size(path("t.dsf"));
  // The size limit and the ignored signal apply to a whole process, so they are set in a child and
  // can't disturb the other tests.
  pid_t pid = fork();
  if (pid == 0) {
    // Writing past the limit raises SIGXFSZ, which would end the child. When it is ignored the
    // write fails with an error instead, and that is what saveCueData has to report.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {rlim_t(size + 1000), rlim_t(size + 1000)};
    setrlimit(RLIMIT_FSIZE, &rl);
    FILE* f = tb::dsd::openFile(path("t.dsf"), "rb+");
    TagRecord t;
    t.art = tb::u16(path("cover.png"));
    t.rec.albumArtValid = true;
    gDSF.registerTagData(t.bind());
    gMarkList.setModifyFlag(0);
    int r = gDSF.saveCueData(f, 0, 0, 0);
    v_close(f);
    // Leaves without running the exit handlers and destructors inherited from the test program.
    // Exit code 0 means that the failure was reported.
    _exit(r < 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // False if a signal ended the child, so a crash isn't mistaken for a reported error.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "saveCueData reported success";
  // No temporary file is left behind.
  for (auto& e : std::filesystem::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().find("_id3v2tagTemp"), std::string::npos);
}

}  // namespace
