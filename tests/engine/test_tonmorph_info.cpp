// File information and tags through the entry points: generated files of
// every supported format, checked against the generator and against ffprobe,
// and a table of bad inputs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/tonmorph.h"
#include "engine/waveForm.h"
#include "formats/markList.h"
#include "formats/vfs.h"
#include "tests/support/byteImage.h"
#include "tests/support/driverFiles.h"
#include "tests/support/entryFiles.h"
#include "tests/support/testEnv.h"
#include "tests/support/wavFixture.h"

namespace {

// Carries one getAudioFileInformation call from info() to the checks: the filled record, the mark
// array it writes to, the result code and the captured output. raw.marks keeps the address set
// inside info(), so a copied Info would still point at the array of the object it was copied from;
// the tests read names and positions through the marks member.
struct Info {
  tAudioFileRawInfo raw{};
  tAudioFileRawMark marks[kTmMarkCapacity];
  int result = 0;
  std::string printed;
  // The cast comes before the shift because shifting a 32-bit value by 32 is undefined. A size of
  // 4999999998 bytes arrives as high 1 and low 705032702.
  unsigned long long size() const { return (unsigned long long)raw.sizeHigh << 32 | raw.sizeLow; }
  unsigned long long timeRef() const {
    return (unsigned long long)raw.timeRefHigh << 32 | raw.timeRefLow;
  }
  // Works for PCM and DSD alike, as bits is 1 for DSD: 28806 bytes of stereo 24 bit give 28806 * 8
  // / 48 = 4801 frames. An unfilled record would divide by zero, so check the result code first.
  unsigned long long frames() const { return size() * 8 / (raw.channels * raw.bits); }
};

Info info(const std::string& path) {
  Info r;
  // The filler makes entries the call did not write recognisable, and no stray zero byte can pass
  // for the end of a name.
  std::memset(r.marks, 0x55, sizeof r.marks);
  r.raw.marks = r.marks;
  std::u16string p = tb::u16(path);
  // googletest allows one stdout capture at a time, so info() must not be called while another
  // capture is open.
  testing::internal::CaptureStdout();
  r.result = getAudioFileInformation(tb::wp(p), reinterpret_cast<unsigned*>(&r.raw));
  r.printed = testing::internal::GetCapturedStdout();
  return r;
}

// ffprobe's view of the first stream: rate, channels, frames (DSD: bits per
// channel; ffprobe counts DSD in bytes at an eighth of the bit rate).
struct Probe {
  unsigned rate = 0, channels = 0;
  unsigned long long frames = 0;
};
Probe probe(const std::string& path, bool dsd) {
  std::string out;
  tb::run(
      "ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate,channels,"
      "duration_ts -of default=nw=1 " +
          tb::shellQuote(path),
      &out);
  // A key missing from the output leaves its field at 0, so an ffprobe that fails shows up as a
  // mismatch in the caller's comparison.
  Probe p;
  for (const char* key : {"sample_rate=", "channels=", "duration_ts="}) {
    size_t at = out.find(key);
    if (at == std::string::npos) continue;
    // The substring runs to the end of the output; stoull stops at the line break behind the
    // number.
    unsigned long long v = std::stoull(out.substr(at + std::strlen(key)));
    // For DSD64 ffprobe reports 352800, and times 8 that is the 2822400 the library reports.
    if (key[0] == 's') p.rate = unsigned(dsd ? v * 8 : v);
    if (key[0] == 'c') p.channels = unsigned(v);
    if (key[0] == 'd') p.frames = dsd ? v * 8 : v;
  }
  return p;
}

class EntryInfo : public tb::ScratchDir {};

}  // namespace

TEST_F(EntryInfo, PcmWavEveryFormatAgreesWithGeneratorAndFfprobe) {
  // Tag 1 is integer PCM and tag 3 is IEEE float, so 32 bit appears under both and only the
  // reported tag tells them apart.
  const struct {
    unsigned channels, bits, tag, rate;
  } cases[] = {
      {1, 16, 1, 44100}, {2, 16, 1, 48000},  {6, 16, 1, 48000},  {1, 24, 1, 96000},
      {2, 24, 1, 96000}, {6, 24, 1, 192000}, {2, 32, 1, 48000},  {1, 32, 3, 44100},
      {2, 32, 3, 88200}, {6, 32, 3, 48000},  {2, 64, 3, 352800}, {1, 64, 3, 384000},
  };
  const bool haveProbe = tb::haveTool("ffprobe");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " ch " << c.bits << " bit tag " << c.tag);
    tb::WavGen g;
    g.channels = c.channels;
    g.bits = c.bits;
    g.tag = c.tag;
    g.rate = c.rate;
    // An odd frame count makes the mono 24 bit case 4801 * 3 = 14403 bytes long. The size must
    // come back as exactly that, without the pad byte RIFF puts behind odd chunks.
    g.frames = 4801;
    tb::ByteImage img = tb::entryWav(g);
    ASSERT_TRUE(img.writeFile(path("f.wav")));
    Info r = info(path("f.wav"));
    ASSERT_EQ(r.result, 0) << r.printed;
    EXPECT_EQ(r.raw.fs, c.rate);
    EXPECT_EQ(r.raw.bits, c.bits);
    EXPECT_EQ(r.raw.channels, c.channels);
    EXPECT_EQ(r.raw.formatTag, c.tag);
    EXPECT_EQ(r.raw.fileType, 0u);
    EXPECT_EQ(r.size(), g.frames * c.channels * c.bits / 8);
    EXPECT_EQ(r.frames(), g.frames);
    // The data begins behind "RIFF", "WAVE", "fmt " (8 + 16) and "data" (8).
    EXPECT_EQ(r.raw.dataOffset, 12u + 24u + 8u);
    EXPECT_EQ(r.raw.markCount, 0u);
    EXPECT_EQ(r.timeRef(), 0u);  // no "bext"
    EXPECT_EQ(r.raw.marks, r.marks);
    if (haveProbe) {
      Probe p = probe(path("f.wav"), false);
      EXPECT_EQ(p.rate, r.raw.fs);
      EXPECT_EQ(p.channels, r.raw.channels);
      EXPECT_EQ(p.frames, r.frames());
    }
  }
}

TEST_F(EntryInfo, WavMarksNamesAndTimeReference) {
  tb::WavGen g;
  g.frames = 96000;
  g.bext = true;
  // Needs more than 32 bits: the record must carry high 1 and low 0x23456789, which timeRef()
  // joins again.
  g.timeRef = 0x123456789ull;
  // Out of order on purpose; names of 10 characters and more are cut to 10.
  g.marks = {{48000, "Chorus"}, {0, "MARK01"}, {95999, "VeryLongMarkName"}, {1000, "OVER03"}};
  ASSERT_TRUE(tb::entryWav(g).writeFile(path("m.wav")));
  Info r = info(path("m.wav"));
  ASSERT_EQ(r.result, 0) << r.printed;
  EXPECT_EQ(r.timeRef(), g.timeRef);
  ASSERT_EQ(r.raw.markCount, 4u);
  const struct {
    unsigned long long pos;
    const char* name;
  } want[] = {{0, "MARK01"}, {1000, "OVER03"}, {48000, "Chorus"}, {95999, "VeryLongMa"}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(r.marks[i].position, want[i].pos) << i;
    EXPECT_STREQ(r.marks[i].name, want[i].name) << i;
  }
  // Entries behind the count are untouched.
  EXPECT_EQ(static_cast<unsigned char>(r.marks[4].name[0]), 0x55);
}

TEST_F(EntryInfo, SparseRf64OfFiveGigabytes) {
  // Rounded down to whole frames of 2 * 3 = 6 bytes, which gives 4999999998. That is past 4 GiB,
  // so the high half of the size must be 1.
  const unsigned long long dataBytes = 5000000000ull / 6 * 6;
  ASSERT_TRUE(tb::writeSparseRf64(path("big.wav"), 2, 24, 96000, dataBytes));
  Info r = info(path("big.wav"));
  ASSERT_EQ(r.result, 0) << r.printed;
  EXPECT_EQ(r.raw.fs, 96000u);
  EXPECT_EQ(r.raw.bits, 24u);
  EXPECT_EQ(r.raw.channels, 2u);
  EXPECT_EQ(r.size(), dataBytes);
  EXPECT_EQ(r.raw.sizeHigh, 1u);
  EXPECT_EQ(r.frames(), dataBytes / 6);
  // RIFF header 12, "ds64" 8 + 28, "fmt " 8 + 16 and the "data" header 8: the samples begin at 80.
  EXPECT_EQ(r.raw.dataOffset, 12u + 36u + 24u + 8u);
  if (tb::haveTool("ffprobe")) {
    Probe p = probe(path("big.wav"), false);
    EXPECT_EQ(p.rate, 96000u);
    EXPECT_EQ(p.channels, 2u);
    EXPECT_EQ(p.frames, dataBytes / 6);
  }
}

TEST_F(EntryInfo, WsdRateChannelsSizeAndStart) {
  for (unsigned channels : {1u, 2u}) {
    tb::DsdGen g;
    g.channels = channels;
    g.rate = 5644800;
    // The count is per channel: 80000 one-bit samples are 10000 bytes for each channel, so the
    // stereo file must report 20000.
    g.samples = 8 * 10000;
    g.timeRef = 777;
    ASSERT_TRUE(tb::entryWsd(g).writeFile(path("w.wsd")));
    Info r = info(path("w.wsd"));
    ASSERT_EQ(r.result, 0) << r.printed;
    EXPECT_EQ(r.raw.fs, g.rate);
    EXPECT_EQ(r.raw.bits, 1u);
    EXPECT_EQ(r.raw.channels, channels);
    EXPECT_EQ(r.raw.fileType, 4u);
    EXPECT_EQ(r.raw.dataOffset, 2048u);
    EXPECT_EQ(r.size(), g.samples / 8 * channels);
    EXPECT_EQ(r.timeRef(), 777u);
    if (tb::haveTool("ffprobe")) {
      Probe p = probe(path("w.wsd"), true);
      EXPECT_EQ(p.rate, g.rate);
      EXPECT_EQ(p.channels, channels);
    }
  }
}

TEST_F(EntryInfo, MarkNamesAreBoundedByTheirField) {
  // A DSDIFF label may be long; the field holds 15 characters and a NUL.
  tb::DsdGen g;
  g.channels = 2;
  g.marks = {{8000, std::string(40, 'x')}, {16000, "B"}};
  ASSERT_TRUE(tb::entryDff(g).writeFile(path("m.dff")));
  Info r = info(path("m.dff"));
  ASSERT_EQ(r.result, 0) << r.printed;
  ASSERT_EQ(r.raw.markCount, 2u);
  // info() filled the names with 0x55, so a terminator found inside the field was written by the
  // call. Checking the length and not the text leaves open how many characters are kept.
  EXPECT_LT(std::strlen(r.marks[0].name), size_t(kTmMarkNameSize));
  EXPECT_EQ(r.marks[0].position, 8000u);
  EXPECT_STREQ(r.marks[1].name, "B");
  EXPECT_EQ(r.marks[1].position, 16000u);
}

TEST_F(EntryInfo, DsfAndDsdiffFromDsd64ToDsd256) {
  const bool haveProbe = tb::haveTool("ffprobe");
  for (unsigned mult : {1u, 2u, 4u})
    for (unsigned channels : {1u, 2u})
      for (int type : {kTmFileDsf, kTmFileDsdiff}) {
        SCOPED_TRACE(testing::Message()
                     << "DSD" << 64 * mult << " " << channels << " ch type " << type);
        tb::DsdGen g;
        g.channels = channels;
        g.rate = 2822400 * mult;
        g.samples = 8 * 4096 * 2;  // whole blocks: no padding in the DSF
        const std::string name = type == kTmFileDsf ? path("d.dsf") : path("d.dff");
        tb::ByteImage img = type == kTmFileDsf ? tb::entryDsf(g) : tb::entryDff(g);
        ASSERT_TRUE(img.writeFile(name));
        Info r = info(name);
        ASSERT_EQ(r.result, 0) << r.printed;
        EXPECT_EQ(r.raw.fs, g.rate);
        EXPECT_EQ(r.raw.bits, 1u);
        EXPECT_EQ(r.raw.channels, channels);
        EXPECT_EQ(r.raw.fileType, unsigned(type));
        EXPECT_EQ(r.size(), g.samples / 8 * channels);
        EXPECT_EQ(r.frames(), g.samples);
        EXPECT_EQ(r.raw.markCount, 0u);
        // In a DSF the samples follow 28 bytes of "DSD " chunk, 52 of "fmt " and 12 of "data"
        // header, which makes 92. In the generated DSDIFF they run to the end of the file, so the
        // start is the file size less the sample size.
        EXPECT_EQ(r.raw.dataOffset, type == kTmFileDsf ? 92u : unsigned(img.size() - r.size()));
        if (haveProbe) {
          Probe p = probe(name, true);
          EXPECT_EQ(p.rate, g.rate);
          EXPECT_EQ(p.channels, channels);
          EXPECT_EQ(p.frames, g.samples);
        }
      }
}

TEST_F(EntryInfo, DsdiffMarksAndStartTime) {
  tb::DsdGen g;
  g.marks = {{4096, "Intro"}, {32768, "MARK02"}};
  // One hour at 2822400 is 10160640000, which does not fit 32 bits, so both halves of the time
  // reference are exercised.
  g.timeRef = 2822400ull * 3600;
  ASSERT_TRUE(tb::entryDff(g).writeFile(path("t.dff")));
  Info r = info(path("t.dff"));
  ASSERT_EQ(r.result, 0) << r.printed;
  EXPECT_EQ(r.timeRef(), g.timeRef);
  ASSERT_EQ(r.raw.markCount, 2u);
  EXPECT_EQ(r.marks[0].position, 4096u);
  EXPECT_STREQ(r.marks[0].name, "Intro");
  EXPECT_EQ(r.marks[1].position, 32768u);
  EXPECT_STREQ(r.marks[1].name, "MARK02");
}

TEST_F(EntryInfo, DsfMarksWrittenThroughTheFormatLayer) {
  std::u16string p = tb::u16(path("m.dsf"));
  FILE* f = nullptr;
  ASSERT_EQ(v_open(&f, tb::wp(p), "wb+"), 0);
  tBwfHdrParam hdr{};
  hdr.channels = 2;
  hdr.bitsPerSample = 1;
  hdr.sampleRate = 5644800;
  // The steps build the file in order: header, samples behind it, sizes, then marks. It is closed
  // before info() opens it by name.
  ASSERT_EQ(audiofile_createHeader(kTmFileDsf, f, &hdr, kTmFileDsf), 0);
  tb::DsdGen g;
  tb::ByteImage img = tb::entryDsf(g);
  // Borrows the sample area of a generated DSF by dropping its 92 header bytes; the write below
  // puts it at the same offset behind the header made by the format layer.
  std::vector<uint8_t> samples(img.b.begin() + 92, img.b.end());
  ASSERT_EQ(v_lseek(f, 92, 0), 0);
  ASSERT_EQ(v_write(f, samples.data(), int(samples.size())), long(samples.size()));
  ASSERT_EQ(audiofile_updateDataSize(kTmFileDsf, f, samples.size(), g.samples), 0);
  // audiofile_saveCueData is passed no marks: they travel through this global list. It is created
  // anew before the marks are added and again after the save, so the test neither starts with
  // another's marks nor leaves its own behind.
  gMarkList.create(0);
  const struct {
    unsigned long long pos;
    const char* name;
  } want[] = {{8, "MARK01"}, {50000, "Verse"}, {90000, "A long mark name"}};
  for (const auto& m : want) {
    char name[64];
    std::snprintf(name, sizeof name, "%s", m.name);
    ASSERT_EQ(gMarkList.addMark(0, 0, -1, name, m.pos, 0, 4), 0);
  }
  gMarkList.setModifyFlag(0);
  ASSERT_EQ(audiofile_saveCueData(kTmFileDsf, f, 0, 0, g.samples), 0);
  ASSERT_EQ(v_close(f), 0);
  gMarkList.create(0);

  Info r = info(path("m.dsf"));
  ASSERT_EQ(r.result, 0) << r.printed;
  EXPECT_EQ(r.raw.fs, 5644800u);
  EXPECT_EQ(r.frames(), g.samples);
  ASSERT_EQ(r.raw.markCount, 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r.marks[i].position, want[i].pos) << i;
    // The DSF mark frame keeps the first six characters of a name.
    EXPECT_EQ(std::string(want[i].name).substr(0, 6), r.marks[i].name) << i;
  }
}

TEST_F(EntryInfo, BadInputsGiveTheirCodes) {
  ASSERT_EQ(mkdir(path("dir.wav").c_str(), 0755), 0);
  ASSERT_TRUE(tb::writeFile(path("empty.dsf"), {}));
  tb::ByteImage wav = tb::entryWav(tb::WavGen{});
  // Valid WAV bytes under another extension: the name alone gets the file refused, and unlike the
  // other header errors this one prints nothing.
  ASSERT_TRUE(tb::writeFile(path("good.aif"), wav.b));
  // 20 bytes are the RIFF header (12) and the "fmt " chunk header (8). The header check passes and
  // the missing format body is what fails, hence -8 and not -7.
  ASSERT_TRUE(tb::writeFile(path("trunc.wav"), {wav.b.begin(), wav.b.begin() + 20}));
  tb::ByteImage zeroCh = tb::riffFile({{"fmt ", tb::fmtPayload(0, 16, 48000)}, {"data", {1, 2}}});
  ASSERT_TRUE(zeroCh.writeFile(path("zeroch.wav")));
  tb::ByteImage zeroRate =
      tb::riffFile({{"fmt ", tb::fmtPayload(2, 16, 0)}, {"data", {1, 2, 3, 4}}});
  ASSERT_TRUE(zeroRate.writeFile(path("zerorate.wav")));
  tb::ByteImage noData = tb::riffFile({{"fmt ", tb::fmtPayload(2, 16, 48000)}});
  ASSERT_TRUE(noData.writeFile(path("nodata.wav")));
  tb::ByteImage notRiff = wav;
  std::memcpy(notRiff.b.data(), "RIFX", 4);
  ASSERT_TRUE(notRiff.writeFile(path("notriff.wav")));
  tb::ByteImage dsf = tb::entryDsf(tb::DsdGen{});
  ASSERT_TRUE(tb::writeFile(path("trunc.dsf"), {dsf.b.begin(), dsf.b.begin() + 40}));
  tb::ByteImage dff = tb::entryDff(tb::DsdGen{});
  // 16 bytes hold just the "FRM8" header (12) and the form type (4), so no chunk follows.
  ASSERT_TRUE(tb::writeFile(path("trunc.dff"), {dff.b.begin(), dff.b.begin() + 16}));
  tb::ByteImage wsd = tb::entryWsd(tb::DsdGen{});
  ASSERT_TRUE(tb::writeFile(path("trunc.wsd"), {wsd.b.begin(), wsd.b.begin() + 50}));
  tb::DsdGen zero;
  zero.channels = 0;
  ASSERT_TRUE(tb::entryWsd(zero).writeFile(path("zeroch.wsd")));
  tb::DsdGen dsdZero;
  dsdZero.channels = 0;
  ASSERT_TRUE(tb::entryDsf(dsdZero).writeFile(path("zeroch.dsf")));
  ASSERT_TRUE(tb::entryDff(dsdZero).writeFile(path("zeroch.dff")));
  tb::DsdGen rateZero;
  rateZero.rate = 0;
  ASSERT_TRUE(tb::entryDsf(rateZero).writeFile(path("zerorate.dsf")));
  // A file the system lets us open but not read.
  ASSERT_EQ(symlink("/proc/self/mem", path("unreadable.wav").c_str()), 0);

  // The code tells how far reading got: -3 at opening, -7 at the header, -8 at the format, -9 at
  // the data. The same defect can land on different codes: zero channels give -8 in WAV, WSD and
  // DSDIFF but -7 in DSF.
  const struct {
    const char* name;
    int code;
    const char* printed;  // null: nothing
  } cases[] = {
      {"missing.wav", -3, "Read File Open Error!"},
      {"dir.wav", -3, "Read File Open Error!"},
      {"empty.dsf", -7, "Check Header Error!"},
      {"good.aif", -7, nullptr},
      {"trunc.wav", -8, "Search FMT Chunk Error!"},
      {"zeroch.wav", -8, "Search FMT Chunk Error!"},
      {"zerorate.wav", -8, "Search FMT Chunk Error!"},
      {"nodata.wav", -9, "Search DATA Chunk Error!"},
      {"notriff.wav", -7, "Check Header Error!"},
      {"trunc.dsf", -7, "Check Header Error!"},
      {"trunc.dff", -7, "Check Header Error!"},
      {"trunc.wsd", -7, "Check Header Error!"},
      {"zeroch.wsd", -8, "Search FMT Chunk Error!"},
      {"zeroch.dsf", -7, "Check Header Error!"},
      {"zeroch.dff", -8, "Search FMT Chunk Error!"},
      {"zerorate.dsf", -7, "Check Header Error!"},
      {"unreadable.wav", -8, "Search FMT Chunk Error!"},
  };
  for (const auto& c : cases) {
    Info r = info(path(c.name));
    EXPECT_EQ(r.result, c.code) << c.name;
    if (c.printed) {
      // The format layer may print its own diagnostics first.
      const std::string line = std::string(c.printed) + "\n";
      EXPECT_GE(r.printed.size(), line.size()) << c.name;
      // Compares only the tail of the output. std::min keeps the start in range when the output is
      // shorter than the expected line: with 5 characters against 20 it starts at 0, where a plain
      // subtraction would wrap and make substr throw.
      EXPECT_EQ(r.printed.substr(r.printed.size() - std::min(r.printed.size(), line.size())), line)
          << c.name;
    } else
      EXPECT_EQ(r.printed, "") << c.name;
    EXPECT_EQ(r.raw.fs, 0u) << c.name << ": the record stays unfilled";
  }
}

TEST_F(EntryInfo, NullArgumentsAreRefused) {
  unsigned raw[16] = {};
  testing::internal::CaptureStdout();
  // Only a negative answer is required, not a particular code, and the captured output is dropped
  // unchecked.
  EXPECT_LT(getAudioFileInformation(nullptr, raw), 0);
  std::u16string p = tb::u16(path("x.wav"));
  EXPECT_LT(getAudioFileInformation(tb::wp(p), nullptr), 0);
  testing::internal::GetCapturedStdout();
}

namespace {
// What each read entry point answers for one file: information, tag, overview.
struct ReadAnswers {
  // info and tag are result codes with 0 for success. overview is a negative code or, on success,
  // the number of points, 16 as readAll asks for them.
  int info = 0, tag = 0, overview = 0;
};
ReadAnswers readAll(const std::string& file) {
  ReadAnswers a;
  // Comes before the capture below because info() opens and closes a capture of its own.
  a.info = info(file).result;
  std::u16string p = tb::u16(file);
  tb::TagBuffers tag;
  a.tag = id3tagInformation(0, kTmFileFromExtension, tb::wp(p), &tag.rec);
  // One overview of 16 points is requested. mx and mn must have room for that many, so the three
  // sizes change together.
  long points[1] = {16};
  double2 mx[16], mn[16];
  double2* mxp[1] = {mx};
  double2* mnp[1] = {mn};
  testing::internal::CaptureStdout();
  a.overview = getAudioWaveForm(tb::wp(p), 0, ~0ull, points, mxp, mnp, nullptr, nullptr, 1);
  testing::internal::GetCapturedStdout();
  return a;
}
}  // namespace

// DSF headers whose fields would divide by zero when multiplied in 32 bits,
// size buffers past any memory, or describe what the format never carries:
// every read entry point refuses them with the header code.
TEST_F(EntryInfo, CraftedDsfHeadersAreRefusedByEveryReadEntryPoint) {
  // The products are 2 * 2^31 and 2^16 * 2^16, both 2^32, which is 0 in 32 bits. 2^28 channels do
  // not wrap, but at 4096 bytes a block each they would need 2^40 bytes. The last three rows are
  // small numbers with a channel count or sample width that must be refused as well.
  const struct {
    const char* what;
    uint32_t channels, bits;
    uint64_t samples;
  } cases[] = {
      {"2 channels of 2^31 bits (product wraps to 0)", 2, 0x80000000u, 0},
      {"2^16 channels of 2^16 bits (product wraps to 0)", 0x10000, 0x10000, 0},
      {"2^28 channels", 1u << 28, 1, 0},
      {"7 channels", 7, 1, 8 * 4096},
      {"8 bits per sample", 2, 8, 8 * 4096},
      {"0 bits per sample", 2, 0, 8 * 4096},
  };
  tb::DsdGen g;
  g.samples = 8 * 4096;
  const tb::ByteImage good = tb::entryDsf(g);
  // The control case: the unpatched file must be accepted, so the refusals below come from the
  // patched fields. The comma expression writes the file first and then yields its path.
  ASSERT_EQ(readAll((good.writeFile(path("good.dsf")), path("good.dsf"))).info, 0);
  for (const auto& c : cases) {
    tb::ByteImage img = good;
    // The "fmt " chunk starts at 28, which puts the channel count at 52, the bits per sample at 60
    // and the 64-bit sample count at 64.
    img.patch32le(52, c.channels).patch32le(60, c.bits).patch64le(64, c.samples);
    ASSERT_TRUE(img.writeFile(path("bad.dsf")));
    ReadAnswers a = readAll(path("bad.dsf"));
    EXPECT_EQ(a.info, kTmErrCheckHeader) << c.what;
    EXPECT_EQ(a.tag, kTmErrCheckHeader) << c.what;
    EXPECT_EQ(a.overview, kTmErrCheckHeader) << c.what;
  }
}

// A DSF's sample bytes are what its sample count says, for every entry
// point alike: a file still being written (data size 0) has its signal, one
// without samples has none (the data chunk's own size counts its header
// and the block padding).
TEST_F(EntryInfo, DsfSampleBytesComeFromTheSampleCount) {
  tb::DsdGen g;
  // 33568 samples are 4196 bytes per channel, 100 more than one block. The size must be 8392 for
  // both channels, while the padded blocks take 2 * 8192 = 16384.
  g.samples = 8 * 4096 + 800;
  const tb::ByteImage good = tb::entryDsf(g);
  const struct {
    const char* what;
    uint64_t samples, dataField;  // ~0: as written
    uint64_t want;
  } cases[] = {
      {"complete", g.samples, ~0ull, g.samples / 8 * 2},
      {"data size still 0", g.samples, 0, g.samples / 8 * 2},
      {"no samples", 0, ~0ull, 0},
  };
  for (const auto& c : cases) {
    tb::ByteImage img = good;
    img.patch64le(64, c.samples);
    // The "data" chunk starts at 80 and its 64-bit size follows the four-byte id.
    if (c.dataField != ~0ull) img.patch64le(84, c.dataField);
    ASSERT_TRUE(img.writeFile(path("s.dsf")));
    Info a = info(path("s.dsf"));
    ASSERT_EQ(a.result, 0) << c.what;
    EXPECT_EQ(a.size(), c.want) << c.what;
  }
}

// Empty chunks (size 0) are legal RIFF: they may stand before "fmt " and
// before "data", and the file reads as if they were not there.
TEST_F(EntryInfo, EmptyChunksBeforeFmtAndDataAreSteppedOver) {
  tb::WavGen g;
  const tb::ByteImage plain = tb::entryWav(g);
  const std::vector<uint8_t> pcm = tb::entryPcm(g.channels, g.bits, g.tag, g.frames);
  // The samples come from the generator's default settings while the format is spelled out here,
  // so 2 channels, 16 bits and 48000 must stay equal to those defaults.
  const tb::ByteImage withEmpty = tb::riffFile({{"JUNK", {}},
                                                {"fmt ", tb::fmtPayload(2, 16, 48000)},
                                                {"fake", {}},
                                                {"PAD ", {}},
                                                {"data", pcm}});
  ASSERT_TRUE(plain.writeFile(path("plain.wav")));
  ASSERT_TRUE(withEmpty.writeFile(path("empty.wav")));
  Info a = info(path("plain.wav")), b = info(path("empty.wav"));
  ASSERT_EQ(b.result, 0) << b.printed;
  EXPECT_EQ(b.raw.fs, 48000u);
  EXPECT_EQ(b.raw.channels, 2u);
  EXPECT_EQ(b.raw.bits, 16u);
  EXPECT_EQ(b.size(), a.size());
  // RIFF header 12, "JUNK" 8, "fmt " 8 + 16, then 8 each for "fake", "PAD " and the "data" header:
  // 68, where the plain file has 44.
  EXPECT_EQ(b.raw.dataOffset, 12u + 8 + 8 + 16 + 8 + 8 + 8);
  // ffprobe reads the same file the same way.
  Probe p = probe(path("empty.wav"), false);
  EXPECT_EQ(p.rate, 48000u);
  EXPECT_EQ(p.channels, 2u);
  EXPECT_EQ(p.frames, g.frames);
  ReadAnswers r = readAll(path("empty.wav"));
  EXPECT_EQ(r.tag, kTmErrTag);  // a valid WAV: the library reads no tag from it
  EXPECT_EQ(r.overview, 16);
}

// A FIFO, a character device or a socket named like an audio file is
// refused at once by every read entry point and by the conversion: nothing
// waits for a writer. Each call runs in a child with an alarm, so a hang
// fails the test instead of stalling it.
TEST_F(EntryInfo, NonRegularFilesAreRefusedWithoutWaiting) {
  std::vector<std::string> names;
  for (const char* ext : {".wav", ".dsf", ".dff", ".wsd"}) {
    const std::string n = std::string("fifo") + ext;
    ASSERT_EQ(mkfifo(path(n).c_str(), 0644), 0);
    names.push_back(n);
  }
  // Unlike a FIFO, this device opens without waiting and never runs out of bytes, so it covers
  // refusal by file type where opening would not block.
  ASSERT_EQ(symlink("/dev/zero", path("zero.wav").c_str()), 0);
  names.push_back("zero.wav");
  for (const std::string& n : names) {
    // A failed expectation in the child would not reach the parent's test result, so the child
    // sums up its checks in its exit status.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // One alarm covers all four calls. If it fires, SIGALRM ends the child by signal, WIFEXITED
      // is false below, and the parent's waitpid returns in any case.
      alarm(20);
      ReadAnswers a = readAll(path(n));
      drv::Request req;
      req.src = path(n);
      req.dst = path("out.wav");
      testing::internal::CaptureStdout();
      const int conv = drv::convert(req).code;
      testing::internal::GetCapturedStdout();
      // The same unopenable source has two codes: the read entry points answer kTmErrWriteOpen,
      // the conversion kTmErrReadOpen.
      const bool ok = a.info == kTmErrWriteOpen && a.tag == kTmErrWriteOpen &&
                      a.overview == kTmErrWriteOpen && conv == kTmErrReadOpen;
      // _exit leaves without running the fixture's teardown or exit handlers, so the child does
      // not clean up the scratch folder the parent still uses.
      _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << n << ": the call blocked (or crashed)";
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << n << ": not refused as unopenable";
    }
  }
}
