// End-to-end conversions from and to DSD files, checked by independent
// readers: ffprobe, mediainfo and ffmpeg's decode, numpy for level and
// SINAD, and small raw parsers for the bits of the DSD files we write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/convPlan.h"
#include "engine/dspTypes.h"
#include "engine/tonmorph.h"
#include "formats/id3v2.h"
#include "tests/support/entryFiles.h"
#include "engine/gainEnvelope.h"
#include "engine/tonmorph.h"
#include "tests/support/driverFiles.h"
#include "tests/support/dspTestUtil.h"
#include "tests/support/testEnv.h"

namespace {

using drv::Frames;
using drv::measure;
using drv::probe;
using drv::Tone;

class Driver : public tb::ScratchDir {};

// DSD sources to PCM at several rates: the one-bit level maps to PCM full
// scale at half modulation; the decoded tone has the source's level, the
// design's response and a clean band (the test modulator's own noise is the
// floor here).
TEST_F(Driver, DsdToPcm) {
  const unsigned dsdFs = 2822400;
  const uint64_t samples = dsdFs / 2;
  drv::Bits bits = drv::modulate(dspt::sine(0.5, 1000, dsdFs, samples, 0.25));
  ASSERT_TRUE(drv::writeDsf(path("tone.dsf"), dsdFs, bits, samples));
  ASSERT_TRUE(drv::writeDff(path("tone.dff"), dsdFs, bits));
  ASSERT_TRUE(drv::writeWsd(path("tone.wsd"), dsdFs, bits));
  for (const char* src : {"tone.dsf", "tone.dff", "tone.wsd"}) {
    for (int idx : {0, 1, 2, 4, 7}) {
      SCOPED_TRACE(testing::Message() << src << " -> " << gFsTable[idx]);
      drv::Request r;
      r.src = path(src);
      r.dst = path("dst.wav");
      r.fsIndex = idx;
      r.bits = 24;
      r.out = (long long)samples;
      ASSERT_EQ(drv::convert(r).code, 0);
      EXPECT_EQ(probe(r.dst, "sample_rate"), std::to_string(gFsTable[idx]) + "\n");
      Tone t = measure(r.dst, 1000, 0.2);
      EXPECT_NEAR(t.levelL, -6.0206, 0.1);
      EXPECT_NEAR(t.levelR, -12.0412, 0.1);
      EXPECT_GE(t.sinadL, 65.0);  // the second-order test modulator sets this floor
    }
  }
}

// DSD to DSD at the same rate with no processing copies the region's bits;
// IN and OUT fall on whole bytes; DSF padding and tag bytes never count as
// signal, whatever the padding holds.
TEST_F(Driver, DsdSameRateCopiesTheSourceBits) {
  const uint64_t samples = 8 * 4096 * 5 + 8 * 1234;  // last block partly filled
  drv::Bits bits = drv::randomBits(2, samples / 8, 7);
  std::vector<uint8_t> trailer(300, 0xA5);
  ASSERT_TRUE(drv::writeDsf(path("src.dsf"), 2822400, bits, samples, 0x00, trailer));
  ASSERT_TRUE(drv::writeDff(path("src.dff"), 2822400, bits));
  ASSERT_TRUE(drv::writeWsd(path("src.wsd"), 2822400, bits));
  struct C {
    const char* src;
    int type;
    long long in, out;
  } cases[] = {
      {"src.dsf", 2, 8003, 100007}, {"src.dsf", 3, 0, 1LL << 40},
      {"src.dff", 2, 16, 200000},   {"src.dff", 3, 8 * 4095 + 5, 1LL << 40},
      {"src.wsd", 2, 0, 1LL << 40}, {"src.wsd", 3, 800, 9000},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(testing::Message() << c.src << " -> " << c.type << " IN " << c.in);
    drv::Request r;
    r.src = path(c.src);
    r.dst = path(c.type == 2 ? "dst.dsf" : "dst.dff");
    r.fsIndex = 16;
    r.fileType = c.type;
    r.bits = 1;
    r.in = c.in;
    r.out = c.out;
    tDspVolItem env[kDspVolItems];
    drv::unityEnvelope(env, c.in, c.out, 2822400, 2822400);
    r.envelope = env;
    ASSERT_EQ(drv::convert(r).code, 0);
    drv::DsdData d;
    ASSERT_TRUE(c.type == 2 ? drv::readDsf(r.dst, &d) : drv::readDff(r.dst, &d));
    const long long in8 = c.in / 8 * 8;
    const long long out8 = std::min<long long>(c.out / 8 * 8, samples);
    ASSERT_EQ((long long)d.samples, out8 - in8);
    for (int ch = 0; ch < 2; ++ch) {
      std::vector<uint8_t> want(bits[ch].begin() + in8 / 8, bits[ch].begin() + out8 / 8);
      EXPECT_TRUE(d.bits[ch] == want) << "channel " << ch;
    }
  }
}

}  // namespace

namespace {

// A region running to the end of the data gives the same target whatever the
// container: DSF (read in block groups) and DSDIFF hold the same bits.
TEST_F(Driver, RegionToTheEndIsWholeInEveryContainer) {
  const uint64_t samples = 8 * 4096 * 30 + 8 * 777;
  drv::Bits bits = drv::modulate(dspt::sine(0.5, 1000, 2822400, samples));
  ASSERT_TRUE(drv::writeDsf(path("src.dsf"), 2822400, bits, samples));
  ASSERT_TRUE(drv::writeDff(path("src.dff"), 2822400, bits));
  for (long long in : {0LL, 40000LL, 32768LL * 3 + 8}) {
    std::string sums[2];
    for (int k = 0; k < 2; ++k) {
      drv::Request r;
      r.src = path(k == 0 ? "src.dsf" : "src.dff");
      r.dst = path("dst.wav");
      r.fsIndex = 0;
      r.bits = 24;
      r.in = in;
      r.out = 1LL << 40;
      ASSERT_EQ(drv::convert(r).code, 0);
      // The samples (the header carries the time of writing).
      tb::run("ffmpeg -v error -i " + tb::shellQuote(r.dst) + " -f s24le -", &sums[k]);
      std::u16string p16 = tb::u16(r.dst);
      tAudioFileRawInfo info{};
      ASSERT_EQ(getAudioFileInformation(tb::wp(p16), reinterpret_cast<unsigned*>(&info)), 0);
      EXPECT_EQ(info.sizeLow / 6, (samples - in) / 64) << "IN " << in;
    }
    EXPECT_TRUE(sums[0] == sums[1]) << "IN " << in;
  }
}

// A rate change between DSD rates whose region ends inside a byte: the
// DSDIFF target holds whole bytes of every channel (its sound chunk a
// multiple of the channel count, no byte the writer did not fill) and the
// same whole bytes as the DSF target of the same conversion.
TEST_F(Driver, DsdRateChangesEndOnWholeBytesInBothContainers) {
  const uint64_t samples = 8 * 4096 * 5 + 8 * 1234 + 8;
  const drv::Bits bits = drv::randomBits(2, samples / 8, 11);
  ASSERT_TRUE(drv::writeDsf(path("src.dsf"), 5644800, bits, samples));
  struct C {
    int fsIndex;
    long long in, out;
  } cases[] = {{16, 13, 100003}, {16, 0, 100013}, {16, 5, 1LL << 40}, {18, 13, 100003}};
  for (const C& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "DSD128 -> " << gFsTable[c.fsIndex] << " IN " << c.in << " OUT " << c.out);
    drv::DsdData got[2];
    for (int k = 0; k < 2; ++k) {
      drv::Request r;
      r.src = path("src.dsf");
      r.dst = path(k == 0 ? "dst.dsf" : "dst.dff");
      r.fsIndex = c.fsIndex;
      r.fileType = k == 0 ? 2 : 3;
      r.bits = 1;
      r.in = c.in;
      r.out = c.out;
      ASSERT_EQ(drv::convert(r).code, 0);
      ASSERT_TRUE(k == 0 ? drv::readDsf(r.dst, &got[k]) : drv::readDff(r.dst, &got[k]));
    }
    // DSF counts the samples of a partial last byte (padded with silence);
    // DSDIFF can hold whole bytes only.
    const uint64_t sound = got[1].dataBytes;
    EXPECT_EQ(sound % 2, 0u) << "sound chunk of " << sound << " bytes for two channels";
    EXPECT_EQ(sound / 2 * 8, got[0].samples / 8 * 8);
    EXPECT_EQ(got[1].samples, got[0].samples / 8 * 8);
    ASSERT_EQ(got[1].bits.size(), 2u);
    for (int ch = 0; ch < 2; ++ch) {
      ASSERT_GE(got[0].bits[ch].size(), got[1].bits[ch].size());
      EXPECT_TRUE(
          std::equal(got[1].bits[ch].begin(), got[1].bits[ch].end(), got[0].bits[ch].begin()))
          << "channel " << ch;
    }
  }
}

std::vector<tAudioFileRawMark> marksOf(const std::string& file) {
  std::u16string p = tb::u16(file);
  std::vector<tAudioFileRawMark> marks(kTmMarkCapacity);
  tAudioFileRawInfo info{};
  info.marks = marks.data();
  EXPECT_EQ(getAudioFileInformation(tb::wp(p), reinterpret_cast<unsigned*>(&info)), 0) << file;
  marks.resize(info.markCount);
  return marks;
}

// The tag record of a conversion and the texts it points to.
struct TagRecord {
  tID3tagInfo rec{};
  std::u16string title, artist, album, comment, genre, art;
};

// Marks and tags reach every DSD target type: our reader finds the marks of
// the region on the target's time line, mutagen reads the DSF tag.
TEST_F(Driver, MarksAndTagsInDsdTargets) {
  tb::DsdGen g;
  g.samples = 8 * 4096 * 40;
  g.marks = {{800, "before"}, {8000, "at IN"}, {100000, "inside"}, {600000, "after"}};
  ASSERT_TRUE(tb::entryDff(g).b.size() > 0);
  {
    FILE* f = std::fopen(path("src.dff").c_str(), "wb");
    const std::vector<uint8_t> b = tb::entryDff(g).b;
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  }
  TagRecord t;
  t.title = tb::u16("Driver Title");
  t.artist = tb::u16("Driver Artist");
  t.album = tb::u16("");
  t.comment = tb::u16("");
  t.genre = tb::u16("");
  t.art = tb::u16("");
  t.rec.title = tb::wp(t.title);
  t.rec.artist = tb::wp(t.artist);
  t.rec.album = tb::wp(t.album);
  t.rec.comment = tb::wp(t.comment);
  t.rec.genre = tb::wp(t.genre);
  t.rec.albumArtPath = tb::wp(t.art);
  t.rec.year = -1;
  t.rec.hour = -1;
  t.rec.minute = -1;
  t.rec.tcSecond = -1;
  t.rec.tcFrame = -1;
  for (int type : {2, 3}) {
    SCOPED_TRACE(type == 2 ? "DSF" : "DSDIFF");
    drv::Request r;
    r.src = path("src.dff");
    r.dst = path(type == 2 ? "dst.dsf" : "dst.dff");
    r.fsIndex = 16;
    r.fileType = type;
    r.bits = 1;
    r.in = 8000;
    r.out = 500000;
    r.tagInfo = &t.rec;
    ASSERT_EQ(drv::convert(r).code, 0);
    std::vector<tAudioFileRawMark> m = marksOf(r.dst);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_STREQ(m[0].name, "at IN");
    EXPECT_EQ(m[0].position, 0);
    EXPECT_STREQ(m[1].name, "inside");
    EXPECT_EQ(m[1].position, 100000 - 8000);
    if (type == 2) {
      std::string out;
      const std::string script = "from mutagen.dsf import DSF\nt = DSF('" + r.dst +
                                 "').tags\nprint(t['TIT2'].text[0]); print(t['TPE1'].text[0])\n";
      tb::run(std::string(tb::python()) + " -c " + tb::shellQuote(script), &out);
      EXPECT_NE(out.find("Driver Title"), std::string::npos) << out;
      EXPECT_NE(out.find("Driver Artist"), std::string::npos) << out;
    }
  }
}

// The engine's channel pair holds two lanes: a DSD source of more channels
// is refused at its first read, in file and playback mode, and no target
// appears.
TEST_F(Driver, DsdSourcesOfMoreThanTwoChannelsAreRefused) {
  struct C {
    const char* name;
    int code;
  } cases[] = {{"three.dsf", kTmErrDsfToDsd}, {"three.dff", kTmErrDsdiffToDsd}};
  for (const C& c : cases)
    for (int command : {int(kTmCommandWriteFile), 2}) {
      SCOPED_TRACE(std::string(c.name) + (command == kTmCommandWriteFile ? " file" : " feed"));
      tb::DsdGen g;
      g.channels = 3;
      g.samples = 8 * 4096 * 2;
      const tb::ByteImage img = c.code == kTmErrDsfToDsd ? tb::entryDsf(g) : tb::entryDff(g);
      ASSERT_TRUE(img.writeFile(path(c.name)));
      drv::Request r;
      r.src = path(c.name);
      r.dst = path("out.wav");
      r.fsIndex = 2;  // 88.2 kHz
      r.fileType = 0;
      r.bits = 24;
      r.in = 0;
      r.out = 1LL << 40;
      r.command = command;
      testing::internal::CaptureStdout();
      const int code = drv::convert(r).code;
      const std::string printed = testing::internal::GetCapturedStdout();
      EXPECT_EQ(code, c.code);
      EXPECT_NE(printed.find("ch is not 1 or 2  3"), std::string::npos) << printed;
      EXPECT_FALSE(drv::exists(r.dst));
    }
}

}  // namespace
