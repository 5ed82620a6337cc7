// The read-only entry points while a conversion runs on another thread:
// file information, tags and overviews answer correctly, and under
// ThreadSanitizer nothing they touch races with the conversion. Overviews
// read headers without the format lock, so two of them run at once too;
// the PCM packer of callers outside a run dithers beside a dithered run.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/packers.h"
#include "engine/tonmorph.h"
#include "engine/waveForm.h"
#include "tests/support/driverFiles.h"
#include "tests/support/entryFiles.h"
#include "tests/support/testEnv.h"

namespace {
class EntryConcurrent : public tb::ScratchDir {};

// The finest level of a two-level overview of the whole file, or empty when
// the call fails.
std::vector<double2> overview(const std::string& file) {
  std::u16string p = tb::u16(file);
  std::vector<long> ppl = {8, 64};
  std::vector<double2> mx0(8), mn0(8), mx1(64), mn1(64);
  double2* mx[2] = {mx0.data(), mx1.data()};
  double2* mn[2] = {mn0.data(), mn1.data()};
  if (getAudioWaveForm(tb::wp(p), 0, ~0ull, ppl.data(), mx, mn, nullptr, nullptr, 2) != 64)
    return {};
  mx1.insert(mx1.end(), mn1.begin(), mn1.end());
  return mx1;
}

bool sameFrames(const std::vector<double2>& a, const std::vector<double2>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].left != b[i].left || a[i].right != b[i].right) return false;
  return true;
}

// 16-bit packing with the default packer state from its seed.
std::vector<unsigned char> packDithered(const std::vector<double2>& in, int dither) {
  std::vector<unsigned char> out(in.size() * 4);
  gRandom_seedInitValue();
  pcm2wav(out.data(), in.data(), unsigned(in.size()), 2, 16, dither);
  return out;
}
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

  tb::DsdGen dsfOther;
  dsfOther.samples = 8 * 4096 * 3;
  ASSERT_TRUE(tb::entryDsf(dsfOther).writeFile(path("other.dsf")));
  const std::string overviewFiles[] = {path("other.dsf"), path("other.dff"), path("other.wav")};
  std::vector<double2> overviewWant[3];
  for (int k = 0; k < 3; ++k) {
    overviewWant[k] = overview(overviewFiles[k]);
    ASSERT_FALSE(overviewWant[k].empty()) << overviewFiles[k];
  }
  std::vector<double2> packIn(3000);
  for (size_t i = 0; i < packIn.size(); ++i)
    packIn[i] = double2{0.3 * double(i % 37) / 37.0, -0.2 * double(i % 11) / 11.0};
  const std::vector<unsigned char> packWant[2] = {packDithered(packIn, 1), packDithered(packIn, 2)};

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
    // A dithered 16-bit target: the run's own generator.
    a.dst = path("out3.wav");
    a.bits = 16;
    a.dither = 1;
    if (drv::convert(a).code != 0) ++conversionsFailed;
    converting = false;
  });
  // Overviews of DSD and PCM files, and the packer of callers outside a
  // run, on a third thread.
  std::atomic<int> otherCalls{0}, otherWrong{0};
  std::thread third([&] {
    do {
      for (int k = 0; k < 3; ++k)
        if (!sameFrames(overview(overviewFiles[k]), overviewWant[k])) ++otherWrong;
      for (int d = 0; d < 2; ++d)
        if (packDithered(packIn, d + 1) != packWant[d]) ++otherWrong;
      ++otherCalls;
    } while (converting.load());
  });

  int calls = 0, wrong = 0;
  std::u16string wav = tb::u16(path("other.wav")), dffPath = tb::u16(path("other.dff")),
                 dsfPath = tb::u16(path("other.dsf"));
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
    tAudioFileRawInfo dsfRaw{};
    dsfRaw.marks = marks;
    if (getAudioFileInformation(tb::wp(dsfPath), reinterpret_cast<unsigned*>(&dsfRaw)) != 0 ||
        dsfRaw.fs != 2822400 || dsfRaw.bits != 1 ||
        dsfRaw.sizeLow != dsfOther.samples / 8 * dsfRaw.channels)
      ++wrong;
    if (!sameFrames(overview(path("other.dsf")), overviewWant[0])) ++wrong;
    ++calls;
  } while (converting.load());
  converter.join();
  third.join();
  EXPECT_EQ(conversionsFailed.load(), 0);
  EXPECT_GT(calls, 1);
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(otherCalls.load(), 0);
  EXPECT_EQ(otherWrong.load(), 0);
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
