// The per-file handle: the facts audiofile_open reads equal what the file
// information entry point reports, and the DSD frame writers and readers of
// each format round-trip a stream through a file, with the layouts the
// formats define.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/sourceFile.h"
#include "engine/tonmorph.h"
#include "formats/audioFile.h"
#include "formats/dsdiff.h"
#include "formats/dsf.h"
#include "formats/vfs.h"
#include "tests/support/entryFiles.h"
#include "tests/support/testEnv.h"

namespace {

using Bytes = std::vector<unsigned char>;

class AudioFileHandle : public tb::ScratchDir {};

unsigned char reversed(unsigned char v) {
  unsigned char r = 0;
  for (int i = 0; i < 8; ++i)
    if (v & (1u << i)) r |= static_cast<unsigned char>(0x80u >> i);
  return r;
}

// A distinct one-bit stream per channel, most significant bit first.
std::vector<Bytes> streams(unsigned channels, size_t bytes, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<Bytes> s(channels, Bytes(bytes));
  for (auto& ch : s)
    for (auto& b : ch) b = static_cast<unsigned char>(gen());
  return s;
}

// Calls of uneven sizes that split the stream anywhere (also inside a byte,
// which the writers carry over) and together give `samples`.
std::vector<unsigned> splits(unsigned samples, bool wholeBytes, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<unsigned> out;
  unsigned done = 0;
  while (done < samples) {
    unsigned n = 1 + gen() % 20000;
    if (wholeBytes) n = (n + 7) & ~7u;
    n = std::min(n, samples - done);
    out.push_back(n);
    done += n;
  }
  return out;
}

}  // namespace

// Every fixture format: the handle's facts are those the information entry
// point reports for the same file.
TEST_F(AudioFileHandle, FactsEqualTheFileInformation) {
  struct Case {
    const char* name;
    tb::ByteImage image;
    unsigned frameBytes, blockBytes;
  };
  auto wav = [](unsigned ch, unsigned bits, unsigned tag) {
    tb::WavGen g;
    g.channels = ch;
    g.bits = bits;
    g.tag = tag;
    g.frames = 4321;
    g.marks = {{10, "A"}};
    g.bext = true;
    return tb::entryWav(g);
  };
  auto dsd = [](unsigned ch, uint64_t samples) {
    tb::DsdGen g;
    g.channels = ch;
    g.samples = samples;
    return g;
  };
  const Case cases[] = {
      {"w16.wav", wav(2, 16, 1), 4, 0},
      {"w24m.wav", wav(1, 24, 1), 3, 0},
      {"wf32.wav", wav(2, 32, 3), 8, 0},
      {"wf64.wav", wav(2, 64, 3), 16, 0},
      {"s2.dsf", tb::entryDsf(dsd(2, 8 * 4096 * 2 + 800)), 2, 4096},
      {"s1.dsf", tb::entryDsf(dsd(1, 8 * 100)), 1, 4096},
      {"s2.dff", tb::entryDff(dsd(2, 8 * 5000)), 2, 0},
      {"s1.dff", tb::entryDff(dsd(1, 8 * 5000)), 1, 0},
      {"s2.wsd", tb::entryWsd(dsd(2, 8 * 4096)), 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = this->path(c.name);
    ASSERT_TRUE(c.image.writeFile(path));
    std::u16string p = tb::u16(path);
    tAudioFileRawInfo raw{};
    tAudioFileRawMark marks[kTmMarkCapacity];
    raw.marks = marks;
    testing::internal::CaptureStdout();
    ASSERT_EQ(getAudioFileInformation(tb::wp(p), reinterpret_cast<unsigned*>(&raw)), 0);
    testing::internal::GetCapturedStdout();

    FILE* f = nullptr;
    int type = -1;
    ASSERT_EQ(tonmorph_openSource(tb::wp(p), "rb", kTmFileFromExtension, &f, &type), 0);
    tAfFile h;
    EXPECT_EQ(audiofile_open(&h, f, type), kAfOpenDone);
    EXPECT_EQ(h.file, f);
    EXPECT_EQ(unsigned(h.type), raw.fileType);
    EXPECT_EQ(h.rate, raw.fs);
    EXPECT_EQ(h.bits, raw.bits);
    EXPECT_EQ(h.channels, raw.channels);
    EXPECT_EQ(h.formatTag, raw.formatTag);
    EXPECT_EQ(unsigned(h.dataOffset), raw.dataOffset);
    EXPECT_EQ(h.dataBytes, (unsigned long long)raw.sizeHigh << 32 | raw.sizeLow);
    EXPECT_EQ(h.frames(), h.dataBytes * 8 / (raw.channels * raw.bits));
    EXPECT_EQ(h.frameBytes, c.frameBytes);
    EXPECT_EQ(h.blockBytes, c.blockBytes);
    v_close(f);
  }
}

namespace {

// The format's frame writer over the streams, call by call; each call's
// arrays start at the stream byte that holds its first sample (the
// modulator's convention). DSDIFF gives its whole bytes of every call.
Bytes packStreams(int type, const std::vector<Bytes>& s, const std::vector<unsigned>& calls) {
  const unsigned n = static_cast<unsigned>(s.size());
  tAfDsdCarry carry;
  Bytes file, out(size_t(kAfDsfBlockBytes) * n * 8 + 64);
  std::vector<const unsigned char*> ch(n);
  unsigned pos = 0;
  auto put = [&](size_t bytes) { file.insert(file.end(), out.begin(), out.begin() + long(bytes)); };
  for (unsigned samples : calls) {
    for (unsigned c = 0; c < n; ++c) ch[c] = s[c].data() + pos / 8;
    if (type == kFileTypeDSF) {
      unsigned count = 0, emitted = 0;
      EXPECT_GE(dsf_writeFrames(&carry, out.data(), ch.data(), n, samples, false, &count, &emitted),
                0);
      EXPECT_EQ(count, emitted);
      put(size_t(count) / 8 * n);
    } else {
      const unsigned whole = (pos % 8 + samples) / 8;
      EXPECT_EQ(dsdiff_writeFrames(&carry, out.data(), ch.data(), n, samples),
                int((pos + samples) % 8));
      put(size_t(whole) * n);
    }
    pos += samples;
  }
  if (type == kFileTypeDSF) {
    unsigned count = 0, emitted = 0;
    const int offset = dsf_writeFrames(&carry, out.data(), ch.data(), n, 0, true, &count, &emitted);
    if (n > 1) {  // one channel has no group to close
      EXPECT_EQ(offset, 0);
      EXPECT_EQ(emitted, pos % (8 * kAfDsfBlockBytes));
    }
    put(size_t(count) / 8 * n);
  }
  return file;
}

}  // namespace

// DSF, one to six channels: blocks of 4,096 bytes per channel in turn, bits
// least significant first, the last block padded with the silence byte (one
// channel: the bytes straight, as the format's only channel block runs on);
// read back from any byte of the stream, the channels come out as written.
TEST(DsfFrames, WriteAndReadRoundTripInTheBlockLayout) {
  const unsigned samples = 8 * 4096 * 3 + 8 * 1234 + 5;  // a partial last block and byte
  for (unsigned n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    const std::vector<Bytes> s = streams(n, samples / 8 + 1, n);
    // One channel is written in whole bytes only: its writer keeps no carry.
    const Bytes data = packStreams(kFileTypeDSF, s, splits(samples, n == 1, 40 + n));
    const size_t signal = samples / 8;  // the trailing partial byte is padding
    const size_t groups = (signal + 4095) / 4096;
    ASSERT_EQ(data.size(), n == 1 ? signal : groups * n * 4096);
    for (size_t i = 0; i < data.size(); ++i) {
      const size_t g = i / (4096 * n), c = (i / 4096) % n, b = g * 4096 + i % 4096;
      const unsigned char want = b < signal ? reversed(s[c][b]) : 0x96;
      ASSERT_EQ(data[i], want) << "byte " << i;
    }
    // Windows that start inside a block and run over block boundaries.
    for (auto [first, count] : {std::pair<size_t, size_t>{0, signal},
                                {4095, 2},
                                {1000, 3 * 4096 - 2000},
                                {signal - 7, 7}}) {
      tAfDsdSpan at;
      ASSERT_EQ(audiofile_dsdChannelSpan(kFileTypeDSF, first, count, n, &at), 0);
      std::vector<Bytes> got(n, Bytes(count));
      std::vector<unsigned char*> ch;
      for (auto& g : got) ch.push_back(g.data());
      ASSERT_EQ(dsf_readFrames(ch.data(), n, data.data() + at.start, count, at.blockOffset), 0);
      for (unsigned c = 0; c < n; ++c)
        ASSERT_TRUE(std::equal(got[c].begin(), got[c].end(), s[c].begin() + long(first)))
            << "channel " << c << " from " << first;
      // The same frames in the stored bit order: each byte reversed.
      ASSERT_EQ(dsf_readFramesStored(ch.data(), n, data.data() + at.start, count, at.blockOffset),
                0);
      for (unsigned c = 0; c < n; ++c)
        for (size_t k = 0; k < count; ++k)
          ASSERT_EQ(got[c][k], reversed(s[c][first + k]))
              << "stored order, channel " << c << " byte " << first + k;
    }
  }
  // Seven channels are not a DSF layout.
  tAfDsdCarry carry;
  unsigned char buf[8] = {}, *seven[7];
  for (auto& p : seven) p = buf;
  unsigned count = 0, emitted = 0;
  EXPECT_EQ(dsf_writeFrames(&carry, buf, seven, 7, 8, false, &count, &emitted), kAfFail);
  EXPECT_EQ(dsf_readFrames(seven, 7, buf, 1, 0), kAfFail);
  EXPECT_EQ(dsf_readFramesStored(seven, 7, buf, 1, 0), kAfFail);
}

// DSDIFF, one to six channels: bytes interleaved by channel, most
// significant bit first; calls that end inside a byte carry it over.
TEST(DsdiffFrames, WriteAndReadRoundTripInterleaved) {
  const unsigned samples = 8 * 30000 + 3;
  for (unsigned n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    const std::vector<Bytes> s = streams(n, samples / 8 + 1, 70 + n);
    const Bytes data = packStreams(kFileTypeDSDIFF, s, splits(samples, n == 1, 80 + n));
    const size_t whole = samples / 8;
    ASSERT_EQ(data.size(), whole * n);
    for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(data[i], s[i % n][i / n]) << "byte " << i;
    std::vector<Bytes> got(n, Bytes(whole - 10));
    std::vector<unsigned char*> ch;
    for (auto& g : got) ch.push_back(g.data());
    ASSERT_EQ(dsdiff_readFrames(ch.data(), n, data.data() + 10 * n, whole - 10), 0);
    for (unsigned c = 0; c < n; ++c)
      ASSERT_TRUE(std::equal(got[c].begin(), got[c].end(), s[c].begin() + 10)) << c;
  }
}

// Through files: a target handle writes the frames, the file is opened as
// a source, and its handle reads them back; a mono source fills the second
// lane with silence.
TEST_F(AudioFileHandle, TargetFramesReadBackThroughTheSourceHandle) {
  for (int type : {int(kFileTypeDSF), int(kFileTypeDSDIFF)})
    for (unsigned n : {1u, 2u}) {
      SCOPED_TRACE(std::to_string(type) + "/" + std::to_string(n));
      const unsigned samples = 8 * (4096 * 2 + 777);
      const std::vector<Bytes> s = streams(n, samples / 8, 90 + n);
      std::u16string p = tb::u16(path(type == kFileTypeDSF ? "t.dsf" : "t.dff"));
      FILE* f = nullptr;
      ASSERT_EQ(v_create(&f, tb::wp(p), "wb+"), 0);
      tBwfHdrParam hdr{};
      hdr.channels = static_cast<unsigned short>(n);
      hdr.bitsPerSample = 1;
      hdr.sampleRate = 2822400;
      ASSERT_EQ(audiofile_createHeader(type, f, &hdr, 0), 0);
      tAfTarget t;
      t.type = type;
      t.channels = n;
      std::vector<unsigned char> out(size_t(kAfDsfBlockBytes) * 2 * 8);
      unsigned long long written = 0, bytes = 0;
      std::vector<const unsigned char*> ch(n);
      for (unsigned pos = 0; pos < samples; pos += 4096 * 8 / 2) {
        const unsigned step = std::min(samples - pos, 4096u * 8 / 2);
        for (unsigned c = 0; c < n; ++c) ch[c] = s[c].data() + pos / 8;
        ASSERT_EQ(audiofile_writeDsdFrames(&t, out.data(), ch.data(), step, false, &bytes), 0);
        ASSERT_EQ(v_write(f, out.data(), int(bytes)), long(bytes));
        written += bytes;
      }
      ASSERT_EQ(audiofile_writeDsdFrames(&t, out.data(), ch.data(), 0, true, &bytes), 0);
      ASSERT_EQ(v_write(f, out.data(), int(bytes)), long(bytes));
      written += bytes;
      ASSERT_EQ(audiofile_updateDataSize(type, f, written, samples), 0);
      v_close(f);

      ASSERT_EQ(v_open(&f, tb::wp(p), "rb"), 0);
      tAfFile h;
      ASSERT_EQ(audiofile_open(&h, f, type), kAfOpenDone);
      EXPECT_EQ(h.dataBytes, 1ULL * samples / 8 * n);
      EXPECT_EQ(h.frames(), samples);
      const unsigned long long first = 4000, count = samples / 8 - first;
      Bytes raw(count * n + 2 * 4096 * n), l(count), r(count);
      unsigned char* lanes[2] = {l.data(), r.data()};
      ASSERT_EQ(audiofile_readDsdFrames(h, first, count, raw.data(), raw.size(), lanes, 2),
                kAfReadDone);
      EXPECT_TRUE(std::equal(l.begin(), l.end(), s[0].begin() + long(first)));
      if (n == 2) {
        EXPECT_TRUE(std::equal(r.begin(), r.end(), s[1].begin() + long(first)));
      } else {
        EXPECT_EQ(std::count(r.begin(), r.end(), 0x96), long(count));
      }
      // Too small a buffer for the span, or fewer lanes than channels.
      EXPECT_EQ(audiofile_readDsdFrames(h, first, count, raw.data(), count * n - 1, lanes, 2),
                kAfReadLayout);
      if (n == 2) {
        EXPECT_EQ(audiofile_readDsdFrames(h, first, count, raw.data(), raw.size(), lanes, 1),
                  kAfReadLayout);
      }
      v_close(f);
    }
}
