// id3tagInformation: tags written by mutagen are read, tags we register are
// written into the next DSF and read by mutagen, and the other formats and
// operations answer with their codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/tonmorph.h"
#include "formats/audioFile.h"
#include "formats/markList.h"
#include "formats/vfs.h"
#include "tests/support/byteImage.h"
#include "tests/support/dsdFixtures.h"
#include "tests/support/entryFiles.h"
#include "tests/support/testEnv.h"

namespace {

// A tag record with its own text buffers, as the application keeps it.
struct Tag : tb::TagBuffers {
  // Number fields start at -1, so a year of 2019 after a read can only come from the call.
  Tag() {
    rec.year = -1;
    rec.hour = rec.minute = -1;
    rec.tcSecond = rec.tcFrame = -1;
  }
  // Reads up to the first zero unit, so the buffer must be terminated.
  static std::u16string text(const short* s) {
    std::u16string r;
    while (*s) r.push_back(char16_t(*s++));
    return r;
  }
  // Copies two bytes per UTF-16 unit and then the terminator; dst needs room for s.size() + 1
  // units, so u"keep" takes 10 bytes.
  static void set(short* dst, const std::u16string& s) {
    std::memcpy(dst, s.data(), s.size() * 2);
    dst[s.size()] = 0;
  }
};

class EntryTags : public tb::ScratchDir {
 protected:
  // Each call overwrites t.py. Error output is merged into out, so a failed script shows its
  // traceback and a warning would break an exact comparison of the output.
  int py(const std::string& script, std::string* out = nullptr) {
    std::ofstream(path("t.py")) << script;
    return tb::run(std::string(tb::python()) + " " + tb::shellQuote(path("t.py")) + " 2>&1", out);
  }
  bool haveMutagen() { return py("import mutagen.dsf\n") == 0; }
};

}  // namespace

TEST_F(EntryTags, ReadsWhatMutagenWroteIntoADsf) {
  if (!haveMutagen()) GTEST_SKIP() << "python3-mutagen missing";
  ASSERT_TRUE(tb::entryDsf(tb::DsdGen{}).writeFile(path("m.dsf")));
  std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 5, 0xFF, 0xD9};
  ASSERT_TRUE(tb::writeFile(path("pic.jpg"), jpeg));
  // Both passes work on the same m.dsf. The script deletes the old tag and reopens the file first,
  // because add_tags raises an error when a tag is already there.
  for (int version : {3, 4}) {
    SCOPED_TRACE(version);
    std::string out;
    ASSERT_EQ(py("from mutagen.dsf import DSF\n"
                 "from mutagen.id3 import TIT2,TPE1,TALB,TDRC,TCON,APIC\n"
                 "f=DSF('" +
                     path("m.dsf") +
                     "')\n"
                     "f.delete()\nf=DSF('" +
                     path("m.dsf") +
                     "')\n"
                     "f.add_tags()\n"
                     "f.tags.add(TIT2(encoding=1,text='Tit\\u00e9l \\u65e5'))\n"
                     "f.tags.add(TPE1(encoding=3,text='Artist'))\n"
                     "f.tags.add(TALB(encoding=0,text='Album'))\n"
                     "f.tags.add(TDRC(encoding=0,text='2019'))\n"
                     "f.tags.add(TCON(encoding=0,text='Jazz'))\n"
                     "f.tags.add(APIC(encoding=0,mime='image/jpeg',type=3,desc='',data=open('" +
                     path("pic.jpg") +
                     "','rb').read()))\n"
                     "f.save(v2_version=" +
                     std::to_string(version) + ")\n",
                 &out),
              0)
        << out;
    // Naming the format and leaving it to the .dsf extension must give the same answer.
    for (int type : {kTmFileDsf, kTmFileFromExtension}) {
      Tag t;
      std::u16string p = tb::u16(path("m.dsf"));
      ASSERT_EQ(id3tagInformation(0, type, tb::wp(p), &t.rec), 0);
      EXPECT_EQ(Tag::text(t.title), u"Tit\u00e9l \u65e5");
      EXPECT_EQ(Tag::text(t.artist), u"Artist");
      EXPECT_EQ(Tag::text(t.album), u"Album");
      EXPECT_EQ(t.rec.year, 2019);
      EXPECT_NE(Tag::text(t.genre).find(u"Jazz"), std::u16string::npos);
      EXPECT_TRUE(t.rec.albumArtValid);
      // The picture went to the file the record names.
      std::string art;
      // Narrows the path unit by unit, which holds only while the path is plain ASCII.
      for (short* s = t.art; *s; ++s) art.push_back(char(*s));
      ASSERT_FALSE(art.empty());
      EXPECT_EQ(tb::readFile(art), jpeg);
      EXPECT_EQ(t.rec.startSample, 0u);  // the library leaves it alone
      // Removed so that the next pass can't be satisfied by a picture left over from this one.
      std::remove(art.c_str());
    }
  }
}

TEST_F(EntryTags, MutagenReadsTheTagWeRegisteredAndWrote) {
  if (!haveMutagen()) GTEST_SKIP() << "python3-mutagen missing";
  Tag t;
  Tag::set(t.title, u"Our \u00c5 title");
  Tag::set(t.artist, u"Our artist");
  Tag::set(t.album, u"Our album");
  t.rec.year = 2024;
  // Operation 1 registers the record; no file is involved yet, hence the null path.
  ASSERT_EQ(id3tagInformation(1, kTmFileDsf, nullptr, &t.rec), 0);
  // Registering keeps a copy: later changes to the caller's buffers do not
  // reach the file.
  Tag::set(t.title, u"changed");

  // A DSF written through the format layer picks up the registered tag.
  std::u16string p = tb::u16(path("w.dsf"));
  FILE* f = nullptr;
  // Opened for reading as well as writing, so header fields can be read back and patched through
  // the same handle.
  ASSERT_EQ(v_open(&f, tb::wp(p), "wb+"), 0);
  tBwfHdrParam hdr{};
  hdr.channels = 2;
  hdr.bitsPerSample = 1;
  hdr.sampleRate = 2822400;
  ASSERT_EQ(audiofile_createHeader(kTmFileDsf, f, &hdr, kTmFileDsf), 0);
  tb::ByteImage img = tb::entryDsf(tb::DsdGen{});
  // Sample data begins at byte 92 of a DSF: 28 bytes of DSD chunk, 52 of fmt chunk and 12 of data
  // chunk header.
  std::vector<uint8_t> samples(img.b.begin() + 92, img.b.end());
  ASSERT_EQ(v_lseek(f, 92, 0), 0);
  ASSERT_EQ(v_write(f, samples.data(), int(samples.size())), long(samples.size()));
  // The last argument counts samples per channel: a byte holds 8 one-bit samples, shared by 2
  // channels, so 4 per byte.
  ASSERT_EQ(audiofile_updateDataSize(kTmFileDsf, f, samples.size(), samples.size() * 4), 0);
  // As a conversion finishes a target: its marks (none here) and the tag.
  gMarkList.create(0);
  // The mark list is global, so it is emptied and its modify flag cleared here to keep marks from
  // elsewhere out of this file.
  gMarkList.setModifyFlag(0);
  ASSERT_EQ(audiofile_saveCueData(kTmFileDsf, f, 0, 0, samples.size() * 4), 0);
  // Closing comes before the script runs, since buffered writes may not have reached the disk
  // until then.
  ASSERT_EQ(v_close(f), 0);

  std::string out;
  ASSERT_EQ(py("from mutagen.dsf import DSF\n"
               "f=DSF('" +
                   path("w.dsf") +
                   "')\n"
                   "print(f.tags['TIT2'].text[0].encode('utf-8').hex())\n"
                   "print(f.tags['TPE1'].text[0]); print(f.tags['TALB'].text[0])\n"
                   "print(f.info.channels, f.info.sample_rate)\n",
               &out),
            0)
      << out;
  std::string hexTitle;
  // The unsigned type matters: a negative char would be widened to ffffffc3 and cut to "ff" in b,
  // where 0xc3 must give "c3".
  for (unsigned char ch : std::string("Our \xc3\x85 title")) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", ch);
    hexTitle += b;
  }
  EXPECT_EQ(out, hexTitle + "\nOur artist\nOur album\n2 2822400\n");
}

TEST_F(EntryTags, OtherFormatsOperationsAndFailures) {
  tb::DsdGen d;
  d.title = "Dff title";
  d.artist = "Dff artist";
  ASSERT_TRUE(tb::entryDff(d).writeFile(path("t.dff")));
  ASSERT_TRUE(tb::entryDff(tb::DsdGen{}).writeFile(path("plain.dff")));
  ASSERT_TRUE(tb::entryWav(tb::WavGen{}).writeFile(path("a.wav")));
  // WAV content under an .aif name, so the "unknown extension" row fails on the name and not on a
  // missing file.
  ASSERT_TRUE(tb::entryWav(tb::WavGen{}).writeFile(path("a.aif")));
  ASSERT_TRUE(tb::entryWsd(tb::DsdGen{}).writeFile(path("a.wsd")));

  {
    Tag t;
    std::u16string p = tb::u16(path("t.dff"));
    ASSERT_EQ(id3tagInformation(0, kTmFileDsdiff, tb::wp(p), &t.rec), 0);
    EXPECT_EQ(Tag::text(t.title), u"Dff title");
    EXPECT_EQ(Tag::text(t.artist), u"Dff artist");
  }
  const struct {
    const char* what;
    int op, type;
    const char* file;
    int code;
  } cases[] = {
      {"WAV has no tag the library reads", 0, kTmFileWav, "a.wav", -37},
      {"WSD has no tag: nothing read", 0, kTmFileWsd, "a.wsd", 0},
      {"DSDIFF without DIIN", 0, kTmFileDsdiff, "plain.dff", -37},
      {"missing file", 0, kTmFileDsf, "none.dsf", -3},
      {"folder", 0, kTmFileDsf, ".", -3},
      {"unknown extension", 0, kTmFileFromExtension, "a.aif", -7},
      {"register for WAV", 1, kTmFileWav, "a.wav", -37},
      {"unknown operation", 5, kTmFileWav, "a.wav", 0},
      {"unknown operation, no file", 7, kTmFileDsf, "none.dsf", 0},
  };
  for (const auto& c : cases) {
    Tag t;
    Tag::set(t.title, u"keep");
    std::u16string p = tb::u16(path(c.file));
    EXPECT_EQ(id3tagInformation(c.op, c.type, tb::wp(p), &t.rec), c.code) << c.what;
    // Each row above meets one of these conditions, so "keep" must survive in all of them; a row
    // for a successful read would be exempt.
    if (c.code != 0 || c.op > 1 || c.type == kTmFileWsd) {
      EXPECT_EQ(Tag::text(t.title), u"keep") << c.what;
    }
  }
}

// A file whose header the format refuses has no tag to answer with: the tag
// call gives the code the file information gives, and the record stays as
// it was, however readable the tag itself is.
TEST_F(EntryTags, FilesTheFormatRefusesAreRefusedWithTheInformationCode) {
  namespace dsd = tb::dsd;
  dsd::DsfSpec spec;
  // Two channels of one full 4096-byte DSF block each.
  spec.channels = {std::vector<uint8_t>(4096, 0x69), std::vector<uint8_t>(4096, 0x69)};
  spec.tag = dsd::id3Tag(3, {dsd::id3Frame(3, "TIT2", dsd::latin1Text("Dsf title"))});
  tb::ByteImage dsf;
  dsf.b = dsd::dsfImage(spec);
  ASSERT_TRUE(dsf.writeFile(path("good.dsf")));
  tb::ByteImage eightBits = dsf;
  // The fmt chunk starts at byte 28, which puts the channel count at 52 and the bits per sample at
  // 60, both little-endian.
  eightBits.patch32le(60, 8);
  ASSERT_TRUE(eightBits.writeFile(path("bits8.dsf")));
  tb::ByteImage sevenChannels = dsf;
  sevenChannels.patch32le(52, 7);
  ASSERT_TRUE(sevenChannels.writeFile(path("ch7.dsf")));

  tb::DsdGen g;
  g.title = "Dff title";
  tb::ByteImage dff = tb::entryDff(g);
  ASSERT_TRUE(dff.writeFile(path("good.dff")));
  // "PROP" with its rate 0, and with a compressed stream.
  const auto at = [&](const char* id) {
    return size_t(std::search(dff.b.begin(), dff.b.end(), id, id + 4) - dff.b.begin());
  };
  tb::ByteImage noRate = dff;
  // A DSDIFF chunk has a 4-byte id and an 8-byte size, so its content starts 12 bytes in; numbers
  // are big-endian.
  noRate.patch32be(at("FS  ") + 12, 0);
  ASSERT_TRUE(noRate.writeFile(path("norate.dff")));
  tb::ByteImage dst = dff;
  // Only the four-character compression id changes; the chunk sizes stay valid, so the refusal
  // comes from the id alone.
  std::memcpy(&dst.b[at("CMPR") + 12], "DST ", 4);
  ASSERT_TRUE(dst.writeFile(path("dst.dff")));

  const struct {
    const char* file;
    int code;
    const char16_t* title;  // read from the good files
  } cases[] = {
      {"good.dsf", 0, u"Dsf title"},
      {"bits8.dsf", kTmErrCheckHeader, nullptr},
      {"ch7.dsf", kTmErrCheckHeader, nullptr},
      {"good.dff", 0, u"Dff title"},
      {"norate.dff", kTmErrSearchFmt, nullptr},
      {"dst.dff", kTmErrSearchFmt, nullptr},
  };
  for (const auto& c : cases) {
    std::u16string p = tb::u16(path(c.file));
    tAudioFileRawInfo raw{};
    // Keeps what the call prints out of the test log. Only one capture may be active, so each must
    // be ended before the next row starts.
    testing::internal::CaptureStdout();
    const int infoCode = getAudioFileInformation(tb::wp(p), reinterpret_cast<unsigned*>(&raw));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(infoCode, c.code) << c.file;
    Tag t;
    Tag::set(t.title, u"keep");
    // The type comes from the extension here, so both calls get nothing but the path to judge the
    // file by.
    EXPECT_EQ(id3tagInformation(0, kTmFileFromExtension, tb::wp(p), &t.rec), c.code) << c.file;
    // A null title marks a refused file, whose record must still hold "keep".
    EXPECT_EQ(Tag::text(t.title), c.title ? c.title : u"keep") << c.file;
  }
}
