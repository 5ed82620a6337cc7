// What a virtual device received, written to the file named by its
// capturefile setting: PCM as WAV, DoP and native DSD decoded to DSF.
#include "audio/audioEngine.h"
#include "audio/coreAudioWrap.h"
#include "audio/renderState.h"
#include "platform/captureSink.h"
#include "platform/virtualBackend.h"
#include "tests/support/testEnv.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <fstream>
#include <iterator>

namespace {

// A file that cannot be opened gives an empty vector, so the tests assert the size before they
// index into the result.
std::vector<uint8_t> readAll(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Reads n bytes, at most 8, with the lowest byte first: 00 11 2B 00 gives 0x2B1100 = 2822400. at()
// throws on a short file, which fails the test instead of reading past the end.
uint64_t le(const std::vector<uint8_t>& b, size_t at, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v |= uint64_t(b.at(at + size_t(i))) << (8 * i);
  return v;
}

// Mirrors the bit order, so 0x01 becomes 0x80. DoP carries the earliest DSD bit at the top of a
// byte, while the DSF files here are marked LSB first, so expected bytes pass through this.
uint8_t reversed(uint8_t v) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r = uint8_t(r | (((v >> i) & 1) << (7 - i)));
  return r;
}

tHalStreamFormat pcm24(double rate) {
  tHalStreamFormat f;
  f.rate = rate;
  f.flags = kHalFmtSignedInteger | kHalFmtPacked;
  // Two channels of 3 packed bytes make 6 bytes per frame, and a packet is one frame.
  f.bytesPerPacket = f.bytesPerFrame = 6;
  f.channels = 2;
  f.bitsPerChannel = 24;
  return f;
}

// DoP frames from frame `first` on: lane 0 carries bytes 0, 1, 2, ... of
// the stream, lane 1 their complement; the markers alternate from 0x05.
std::vector<uint8_t> dopFrames(int first, int frames) {
  // Frame 1 has b0 = 2, b1 = 3 and marker FA, giving 03 02 FA for lane 0 and FC FD FA for lane 1.
  // Marker and data depend on the absolute frame number, so dopFrames(3000, 2000) continues
  // dopFrames(0, 3000) without a break. The byte values wrap every 128 frames.
  std::vector<uint8_t> bytes;
  for (int fr = first; fr < first + frames; ++fr) {
    const uint8_t marker = fr % 2 ? 0xFA : 0x05;
    for (int lane = 0; lane < 2; ++lane) {
      const uint8_t b0 = uint8_t(2 * fr), b1 = uint8_t(2 * fr + 1);
      const uint8_t x0 = lane ? uint8_t(~b0) : b0, x1 = lane ? uint8_t(~b1) : b1;
      bytes.insert(bytes.end(), {x1, x0, marker});  // little-endian 24-bit word
    }
  }
  return bytes;
}

using CaptureFile = tb::ScratchDir;

TEST_F(CaptureFile, DopDecodesToADsfFileWithTheLaneBytesInFileOrder) {
  captureSink sink(1 << 20, 1, 64);
  // Each DoP frame carries 16 DSD bits per lane, so a 176400 Hz carrier holds 176400 * 16 =
  // 2822400 bits per second.
  const tHalStreamFormat f = pcm24(176400);
  const std::vector<uint8_t> bytes = dopFrames(0, 5000);
  ASSERT_TRUE(sink.append(0, 0, f, bytes.data(), uint32_t(bytes.size())));
  const std::string out = path("dop.dsf");
  ASSERT_EQ(sink.writeListenFile(out), 0);
  const std::vector<uint8_t> d = readAll(out);
  ASSERT_GE(d.size(), 92u);
  EXPECT_EQ(std::string(d.begin(), d.begin() + 4), "DSD ");
  EXPECT_EQ(le(d, 12, 8), d.size()) << "file size field";
  EXPECT_EQ(std::string(d.begin() + 28, d.begin() + 32), "fmt ");
  EXPECT_EQ(le(d, 28 + 24, 4), 2u) << "channels";
  EXPECT_EQ(le(d, 28 + 28, 4), 2822400u) << "DSD64 from the 176.4 kHz carrier";
  EXPECT_EQ(le(d, 28 + 32, 4), 1u) << "LSB first";
  EXPECT_EQ(le(d, 28 + 36, 8), 5000u * 2 * 8) << "samples per channel";
  EXPECT_EQ(le(d, 28 + 44, 4), 4096u);
  // The DSD chunk takes 28 bytes, the fmt chunk 52 and the data chunk's header 12, so the sample
  // bytes start at 92. The size assertion above covers exactly these headers.
  const size_t data = 28 + 52 + 12;
  EXPECT_EQ(std::string(d.begin() + 80, d.begin() + 84), "data");
  const size_t n = 10000;  // bytes per lane
  // 10000 bytes per lane fill two blocks of 4096 and 1808 bytes of a third. The other 2288 are
  // padding, and both lanes are padded alike.
  ASSERT_EQ(d.size(), data + 3 * 4096 * 2) << "three blocks per channel";
  for (size_t i = 0; i < n; ++i) {
    // Blocks alternate between the lanes. Byte 5000 is in block 1 at offset 904, so lane 0 has it
    // at data + 2 * 4096 + 904 and lane 1 one block later.
    const size_t blk = i / 4096, k = i % 4096;
    ASSERT_EQ(d[data + (blk * 2 + 0) * 4096 + k], reversed(uint8_t(i))) << i;
    ASSERT_EQ(d[data + (blk * 2 + 1) * 4096 + k], reversed(uint8_t(~uint8_t(i)))) << i;
  }
  EXPECT_EQ(d[data + (2 * 2) * 4096 + 4095], 0x69) << "padding is the silence pattern";
}

// Buffers of zeros after the DoP stream (the device's cycles after its
// client stopped rendering) are not part of it; zeros inside it are a
// broken stream, written as PCM.
TEST_F(CaptureFile, ZeroBuffersAfterADopStreamAreLeftOut) {
  const tHalStreamFormat f = pcm24(176400);
  // 512 frames of 6 bytes. A zero frame has neither marker, so it cannot pass as DoP.
  const std::vector<uint8_t> zeros(6 * 512, 0);
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> buffers;
    const char* magic;
    uint64_t samples;  // per channel, DSF only
  };
  const Case cases[] = {
      {"two zero buffers at the end",
       {dopFrames(0, 3000), dopFrames(3000, 2000), zeros, zeros},
       "DSD ",
       5000 * 16},
      {"a zero buffer inside", {dopFrames(0, 3000), zeros, dopFrames(3000, 2000)}, "RIFF", 0},
      {"zeros only", {zeros, zeros}, "RIFF", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    captureSink sink(1 << 20, 1, 64);
    for (const std::vector<uint8_t>& b : c.buffers)
      ASSERT_TRUE(sink.append(0, 0, f, b.data(), uint32_t(b.size())));
    const std::string out = path("listen.bin");
    ASSERT_EQ(sink.writeListenFile(out), 0);
    const std::vector<uint8_t> d = readAll(out);
    ASSERT_GE(d.size(), 92u);
    EXPECT_EQ(std::string(d.begin(), d.begin() + 4), c.magic);
    // A count of 0 marks the cases written as WAV, which have no DSF fields to read.
    if (c.samples) {
      EXPECT_EQ(le(d, 28 + 36, 8), c.samples) << "samples per channel";
      // The stream's last byte (9999 of lane 0) in its third block.
      const size_t data = 28 + 52 + 12, last = 9999;
      // Byte 9999 is at offset 9999 - 8192 = 1807 of lane 0's third block, which follows two
      // blocks of each lane. The assertion keeps the read below inside the file.
      ASSERT_GT(d.size(), data + 4 * 4096 + last % 4096);
      EXPECT_EQ(d[data + 4 * 4096 + last % 4096], reversed(uint8_t(last)));
    }
  }
}

TEST_F(CaptureFile, PcmIsAWavFileOfTheLastFormat) {
  captureSink sink(1 << 20, 1, 64);
  // The two formats use different fill bytes, so the first data byte shows which stretch was kept.
  // Only the two 1200-byte buffers at 96 kHz remain, 2400 bytes after a 44-byte header.
  std::vector<uint8_t> a(600, 0x11), b(1200, 0x22);
  ASSERT_TRUE(sink.append(0, 0, pcm24(44100), a.data(), uint32_t(a.size())));
  tHalStreamFormat f96 = pcm24(96000);
  ASSERT_TRUE(sink.append(0, 0, f96, b.data(), uint32_t(b.size())));
  ASSERT_TRUE(sink.append(0, 0, f96, b.data(), uint32_t(b.size())));
  const std::string out = path("pcm.wav");
  ASSERT_EQ(sink.writeListenFile(out), 0);
  const std::vector<uint8_t> d = readAll(out);
  ASSERT_EQ(d.size(), 44u + 2400);
  EXPECT_EQ(le(d, 24, 4), 96000u) << "the rate of the last stretch";
  EXPECT_EQ(le(d, 34, 2), 24u);
  EXPECT_EQ(le(d, 40, 4), 2400u);
  EXPECT_EQ(d[44], 0x22);
  // A sink that received nothing reports -1.
  captureSink empty(16, 1, 4);
  EXPECT_EQ(empty.writeListenFile(path("none.wav")), -1);
}

TEST_F(CaptureFile, DeviceWritesItsFileWhenItStops) {
  struct Case {
    unsigned rate;
    const char* file;
    const char* magic;
  };
  CCoreAudioIOThread::setRenderHook(&eng::bufferSwitchCoreAudioQueue);
  CCoreAudioIOThread::setNameLists(coreAudio_defaultNameLists());
  for (const Case& c : {Case{44100, "pcm.wav", "RIFF"}, Case{2822400, "dop.dsf", "DSD "}}) {
    // The engine state is cleared for each rate, so the DSD pass does not inherit anything from
    // the PCM pass.
    eng::resetEngineState();
    const std::string out = path(c.file);
    // The device offers no 2822400 rate, so that stream has to travel as DoP on the 176400
    // carrier. With the manual clock, the cycles are the ones virt_pump asks for.
    virt_setConfig("Cap,ch=2,rates=44100/176400,bits=24,clock=manual,capturefile=" + out);
    std::unique_ptr<CCoreAudioIOThread> dev(new CCoreAudioIOThread);
    dev->getDevNames();
    int id = -1;
    for (int i = 0; i < dev->mDevCount; ++i)
      if (dev->mDevNames[i] == QStringLiteral("Cap")) id = int(dev->mDevIds[i]);
    // Without this stop, an id of -1 would go on to the device calls.
    ASSERT_GE(id, 0);
    dev->selectDevice(id);
    dev->setSamplingFreq(id, c.rate);
    // The DSD parameters follow the stream rate and are set before setup and the first pumped
    // cycle.
    initDsdParameters(int(c.rate));
    CCoreAudioIOThread::setup(id);
    EXPECT_EQ(virt_pump(tHalDeviceId(id), 4), 4);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(out))) << "written at the stop";
    dev->AudioStopReq();
    CCoreAudioIOThread::Term(0);
    const std::vector<uint8_t> d = readAll(out);
    ASSERT_GE(d.size(), 44u) << c.file;
    EXPECT_EQ(std::string(d.begin(), d.begin() + 4), c.magic);
    if (c.rate == 2822400) {
      // Silence decoded from DoP: every DSD byte is the silence pattern.
      const size_t data = 28 + 52 + 12;
      EXPECT_EQ(d[data], 0x69);
      EXPECT_EQ(d[data + 4096 + 100], 0x69);
    }
  }
  // The hook is static and would otherwise stay in place for later tests.
  CCoreAudioIOThread::setRenderHook(nullptr);
  virt_setConfig("");
}

}  // namespace
