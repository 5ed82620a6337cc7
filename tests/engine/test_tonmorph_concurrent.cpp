// The read-only entry points while a conversion runs on another thread:
// file information, tags and overviews answer correctly, and under
// ThreadSanitizer nothing they touch races with the conversion.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/tonmorph.h"
#include "engine/waveForm.h"
#include "tests/support/driverFiles.h"
#include "tests/support/entryFiles.h"
#include "tests/support/testEnv.h"

namespace {
class EntryConcurrent : public tb::ScratchDir {};
}  // namespace

TEST_F(EntryConcurrent, ReadOnlyCallsBesideARunningConversion) {
  // Conversion sources with marks, and other files for the second thread.
  tb::WavGen src;
  src.frames = 48000 * 4;
  src.marks = {{1000, "MARK01"}, {96000, "MARK02"}};
  ASSERT_TRUE(tb::entryWav(src).writeFile(path("src.wav")));
  tb::DsdGen dsdSrc;
  dsdSrc.samples = 8 * 4096 * 16;
  ASSERT_TRUE(tb::entryDsf(dsdSrc).writeFile(path("src.dsf")));
  tb::WavGen other;
  other.frames = 100000;
  other.marks = {{10, "A"}, {2000, "B"}};
  ASSERT_TRUE(tb::entryWav(other).writeFile(path("other.wav")));
  tb::DsdGen dff;
  dff.title = "Title";
  ASSERT_TRUE(tb::entryDff(dff).writeFile(path("other.dff")));

  std::atomic<bool> converting{true};
  std::atomic<int> conversionsFailed{0};
  std::thread converter([&] {
    // 48k -> 44.1k WAV, then DSD64 -> 88.2k WAV: rate changes take a while.
    drv::Request a;
    a.src = path("src.wav");
    a.dst = path("out1.wav");
    a.fsIndex = 0;
    a.bits = 24;
    a.out = (long long)src.frames - 1;
    if (drv::convert(a).code != 0) ++conversionsFailed;
    drv::Request b;
    b.src = path("src.dsf");
    b.dst = path("out2.wav");
    b.fsIndex = 2;
    b.bits = 24;
    b.out = (long long)dsdSrc.samples - 1;
    if (drv::convert(b).code != 0) ++conversionsFailed;
    converting = false;
  });

  int calls = 0, wrong = 0;
  std::u16string wav = tb::u16(path("other.wav")), dffPath = tb::u16(path("other.dff"));
  do {
    tAudioFileRawMark marks[kTmMarkCapacity];
    tAudioFileRawInfo raw{};
    raw.marks = marks;
    if (getAudioFileInformation(tb::wp(wav), reinterpret_cast<unsigned*>(&raw)) != 0 ||
        raw.markCount != 2 || marks[1].position != 2000 || raw.fs != 48000)
      ++wrong;
    tb::TagBuffers tag;
    if (id3tagInformation(0, kTmFileDsdiff, tb::wp(dffPath), &tag.rec) != 0 || tag.title[0] != 'T')
      ++wrong;
    std::vector<long> ppl = {10, 100};
    std::vector<double2> mx0(10), mn0(10), mx1(100), mn1(100);
    double2* mx[2] = {mx0.data(), mx1.data()};
    double2* mn[2] = {mn0.data(), mn1.data()};
    if (getAudioWaveForm(tb::wp(wav), 0, ~0ull, ppl.data(), mx, mn, nullptr, nullptr, 2) != 100)
      ++wrong;
    ++calls;
  } while (converting.load());
  converter.join();
  EXPECT_EQ(conversionsFailed.load(), 0);
  EXPECT_GT(calls, 1);
  EXPECT_EQ(wrong, 0);
  // The conversion kept its own marks: the read-only calls used other lists.
  tAudioFileRawMark marks[kTmMarkCapacity];
  tAudioFileRawInfo raw{};
  raw.marks = marks;
  std::u16string out = tb::u16(path("out1.wav"));
  ASSERT_EQ(getAudioFileInformation(tb::wp(out), reinterpret_cast<unsigned*>(&raw)), 0);
  EXPECT_EQ(raw.fs, 44100u);
  ASSERT_EQ(raw.markCount, 2u);
  EXPECT_STREQ(marks[0].name, "MARK01");
  EXPECT_STREQ(marks[1].name, "MARK02");
}
