// The final size update of the recorder's and the FLAC decoder's WAV files.
#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

#include "audio/wavDataSize.h"
#include "formats/vfs.h"
#include "formats/wav.h"
#include "tests/support/testEnv.h"
#include "tests/support/wavCheck.h"

namespace {

class WavFinish : public tb::ScratchDir {
 protected:
  // A new file with the application's header and `bytes` of samples.
  FILE* make(const std::string& name, unsigned long long bytes, bool sparse = false) {
    p16 = tb::u16(path(name));
    FILE* f = nullptr;
    EXPECT_EQ(v_open(&f, tb::wp(p16), "wb+"), 0);
    tBwfHdrParam h{};
    h.channels = 2;
    h.bitsPerSample = 16;
    h.sampleRate = 48000;
    h.stereo = 1;
    gClass_WavFile wav;
    EXPECT_EQ(wav.createHeader(f, &h, 0), 0);
    if (sparse) {
      EXPECT_EQ(v_ftruncate(f, (long long)(kWavHeaderBytes + bytes)), 0);
    } else {
      std::vector<unsigned char> d(static_cast<size_t>(bytes));
      for (size_t i = 0; i < d.size(); ++i) d[i] = (unsigned char)(i * 7);
      EXPECT_EQ(v_write(f, d.data(), int(d.size())), long(d.size()));
    }
    return f;
  }
  std::u16string p16;
};

TEST_F(WavFinish, SizesDescribeWholeFramesActuallyInTheFile) {
  struct Case {
    unsigned long long inFile, claimed, described;
  };
  const Case cases[] = {
      {4000, 4000, 4000},  // as written
      {4002, 4000, 4000},  // a partial block behind: cut off
      {3000, 4000, 3000},  // fewer bytes reached the file than were counted
      {3003, 4000, 3000},  // ... and the last frame is partial
      {0, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.inFile) + " in file, " + std::to_string(k.claimed) + " claimed");
    FILE* f = make("a.wav", k.inFile);
    unsigned long long described = 1;
    EXPECT_EQ(wavFinishDataSize(f, tb::wp(p16), k.claimed, 4, &described), 0);
    EXPECT_EQ(described, k.described);
    v_close(f);
    tb::WrittenWav w = tb::readWrittenWav(path("a.wav"));
    ASSERT_TRUE(tb::wavSizesConsistent(w));
    EXPECT_FALSE(w.rf64);
    EXPECT_EQ(w.dataSize, k.described);
    EXPECT_EQ(tb::sndfileFrames(path("a.wav")), (long long)(k.described / 4));
  }
}

// Past 4 GiB a RIFF header cannot hold the sizes: the file becomes RF64
// with every byte kept (a sparse file keeps the test light on disk).
TEST_F(WavFinish, PastFourGibibytesTheFileBecomesRf64) {
  const unsigned long long bytes = 0x100000000ull + 4096;
  FILE* f = make("big.wav", bytes, true);
  // A recognisable last frame.
  const unsigned char tail[4] = {1, 2, 3, 4};
  ASSERT_EQ(v_lseek(f, (long long)(kWavHeaderBytes + bytes - 4), 0), 0);
  ASSERT_EQ(v_write(f, tail, 4), 4);
  unsigned long long described = 0;
  ASSERT_EQ(wavFinishDataSize(f, tb::wp(p16), bytes, 4, &described), 0);
  EXPECT_EQ(described, bytes);
  v_close(f);
  tb::WrittenWav w = tb::readWrittenWav(path("big.wav"), false);
  ASSERT_TRUE(tb::wavSizesConsistent(w));
  EXPECT_TRUE(w.rf64);
  EXPECT_EQ(w.dataSize, bytes);
  EXPECT_EQ(w.channels, 2);
  EXPECT_EQ(w.bits, 16);
  EXPECT_EQ(w.rate, 48000u);
  FILE* r = std::fopen(path("big.wav").c_str(), "rb");
  ASSERT_NE(r, nullptr);
  fseeko(r, off_t(w.dataOffset + bytes - 4), SEEK_SET);
  unsigned char got[4] = {};
  ASSERT_EQ(std::fread(got, 1, 4, r), 4u);
  std::fclose(r);
  EXPECT_EQ(0, std::memcmp(got, tail, 4));
  // The rebuild's temporary file is gone.
  std::string ls;
  tb::run("ls " + tb::shellQuote(dir), &ls);
  EXPECT_EQ(ls, "big.wav\n");
  std::string probe;
  if (tb::haveTool("ffprobe")) {
    tb::run("ffprobe -v error -show_entries stream=channels,sample_rate -of csv=p=0 " +
                tb::shellQuote(path("big.wav")),
            &probe);
    EXPECT_EQ(probe, "48000,2\n");
  }
}

}  // namespace
