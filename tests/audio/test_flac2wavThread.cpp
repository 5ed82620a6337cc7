// The FLAC decode worker against FLAC files made by the `flac` command from
// generated WAVs, with ffmpeg's decode as the independent reference.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>

#include "audio/flac2wavThread.h"
#include "tests/support/testEnv.h"
#include "tests/support/wavCheck.h"

namespace {

using tb::shellQuote;

// Deterministic material that reaches both ends of the range.
int32_t material(uint32_t i, int c, int bits) {
  const int32_t full = (1 << (bits - 1)) - 1;
  if (i == 0) return c == 0 ? full : -full - 1;
  uint32_t x = i * 2654435761u + uint32_t(c) * 40503u;
  x ^= x >> 13;
  double s =
      0.6 * std::sin(2 * M_PI * 997.0 * i / 44100.0 + c) + 0.3 * (double(x % 2001) / 1000.0 - 1.0);
  return int32_t(std::lround(s * full));
}

class Flac2Wav : public tb::ScratchDir {
 protected:
  void SetUp() override {
    tb::ScratchDir::SetUp();
    if (!tb::haveTool("flac") || !tb::haveTool("ffmpeg")) GTEST_SKIP() << "flac/ffmpeg missing";
  }

  // A FLAC file of generated material; extra goes to the flac command line.
  std::string makeFlac(const std::string& name, int channels, int bits, uint32_t rate,
                       uint32_t frames, const std::string& extra = "") {
    const std::string wav = path(name + ".src.wav"), flac = path(name + ".flac");
    EXPECT_TRUE(tb::writePcmWav(wav, channels, bits, rate, frames,
                                [bits](uint32_t i, int c) { return material(i, c, bits); }));
    EXPECT_EQ(tb::run("flac -s -f " + extra + " -o " + shellQuote(flac) + " " + shellQuote(wav) +
                      " 2>&1"),
              0);
    return flac;
  }

  int decode(const std::string& flac, const std::string& wav, std::atomic<int>* progress = nullptr,
             tID3tagInfo* tag = nullptr, tFlacFileInfo* info = nullptr,
             std::atomic<bool>* stop = nullptr) {
    std::atomic<bool> noStop{false};
    return ClassFlac2Wav::flac2wav(QString::fromStdString(flac), QString::fromStdString(wav),
                                   stop ? stop : &noStop, progress, tag, info);
  }

  // ffmpeg's decode as interleaved 64-bit floats.
  std::vector<uint8_t> reference(const std::string& flac) {
    const std::string raw = path("ref.f64");
    EXPECT_EQ(tb::run("ffmpeg -v error -y -i " + shellQuote(flac) + " -f f64le " + shellQuote(raw)),
              0);
    return tb::readAll(raw);
  }

  // numpy's verdict on our samples against ffmpeg's: "equal N" or a diagnosis.
  std::string compareWithNumpy(const std::string& wav, const std::string& flac, uint64_t offset) {
    const std::string raw = path("ref.f64");
    EXPECT_EQ(tb::run("ffmpeg -v error -y -i " + shellQuote(flac) + " -f f64le " + shellQuote(raw)),
              0);
    std::string script =
        "import numpy as np,sys\n"
        "a=np.fromfile(sys.argv[1],dtype='<f8',offset=int(sys.argv[3]))\n"
        "b=np.fromfile(sys.argv[2],dtype='<f8')\n"
        "if a.size!=b.size: print('sizes',a.size,b.size)\n"
        "elif a.view('<u8').tolist()==b.view('<u8').tolist(): print('equal',a.size)\n"
        "else: print('differ',np.max(np.abs(a-b)))\n";
    std::ofstream(path("cmp.py")) << script;
    std::string out;
    tb::run(std::string(tb::python()) + " " + shellQuote(path("cmp.py")) + " " + shellQuote(wav) +
                " " + shellQuote(raw) + " " + std::to_string(offset),
            &out);
    return out;
  }
};

struct DecodeCase {
  int channels, bits;
  uint32_t rate;
  int32_t probe;  // a sample value and what it must become
  double probeValue;
};

TEST_F(Flac2Wav, DecodesToFloatWavEqualToFfmpegBitForBit) {
  const DecodeCase cases[] = {
      {2, 16, 44100, 16384, 0.5},
      {1, 16, 48000, -16384, -0.5},
      {2, 24, 96000, 4194304, 0.5},
      {1, 24, 88200, -8388608, -1.0},
  };
  for (const DecodeCase& k : cases) {
    SCOPED_TRACE(std::to_string(k.channels) + "ch " + std::to_string(k.bits) + "bit");
    const uint32_t frames = 20000;
    const std::string src = path("s.wav"), flac = path("s.flac"), out = path("s.out.wav");
    // Frame 1 carries the probe in channel 0; the rest is the usual material.
    ASSERT_TRUE(tb::writePcmWav(src, k.channels, k.bits, k.rate, frames, [&](uint32_t i, int c) {
      return i == 1 && c == 0 ? k.probe : material(i, c, k.bits);
    }));
    ASSERT_EQ(tb::run("flac -s -f -o " + shellQuote(flac) + " " + shellQuote(src) + " 2>&1"), 0);

    std::atomic<int> progress{-1};
    tFlacFileInfo info{};
    ASSERT_EQ(decode(flac, out, &progress, nullptr, &info), kFlacOk);
    EXPECT_EQ(progress.load(), 100);
    EXPECT_EQ(info.totalSamples, frames);
    EXPECT_EQ(info.sampleRate, k.rate);
    EXPECT_EQ(info.channels, unsigned(k.channels));
    EXPECT_EQ(info.bitsPerSample, unsigned(k.bits));

    tb::WrittenWav w = tb::readWrittenWav(out);
    ASSERT_TRUE(tb::wavSizesConsistent(w));
    EXPECT_FALSE(w.rf64);
    EXPECT_EQ(w.formatTag, 3);
    EXPECT_EQ(w.bits, 64);
    EXPECT_EQ(w.channels, k.channels);
    EXPECT_EQ(w.rate, k.rate);
    EXPECT_EQ(w.dataOffset, 32768u);
    ASSERT_EQ(w.dataSize, uint64_t(frames) * k.channels * 8);
    double probe = 0;
    std::memcpy(&probe, w.data.data() + size_t(k.channels) * 8, 8);
    EXPECT_EQ(probe, k.probeValue);
    EXPECT_EQ(compareWithNumpy(out, flac, w.dataOffset),
              "equal " + std::to_string(frames * k.channels) + "\n");
  }
}

TEST_F(Flac2Wav, TheSecondPictureIsTheAlbumArt) {
  std::ofstream(path("p1.bin"), std::ios::binary) << "first picture bytes";
  std::ofstream(path("p2.bin"), std::ios::binary) << std::string("second\0picture", 14);
  const std::string flac =
      makeFlac("pic", 2, 16, 44100, 5000,
               "--picture=" + shellQuote("3|image/png|a|1x1x24|" + path("p1.bin")) +
                   " --picture=" + shellQuote("4|image/png|b|1x1x24|" + path("p2.bin")));
  std::u16string art = tb::u16(path("art.bin"));
  tID3tagInfo tag{};
  tag.albumArtPath = tb::wp(art);
  ASSERT_EQ(decode(flac, path("pic.wav"), nullptr, &tag), kFlacOk);
  EXPECT_TRUE(tag.albumArtValid);
  EXPECT_EQ(tb::readAll(path("art.bin")), tb::readAll(path("p2.bin")));

  // An album-art file that cannot be written leaves the flag clear; the
  // decode itself goes on.
  std::u16string bad = tb::u16(path("no/such/dir/art.bin"));
  tID3tagInfo tag2{};
  tag2.albumArtPath = tb::wp(bad);
  ASSERT_EQ(decode(flac, path("pic2.wav"), nullptr, &tag2), kFlacOk);
  EXPECT_FALSE(tag2.albumArtValid);
}

// Runs on the worker thread and stops it part way: the WAV holds whole
// frames, its header describes exactly them, and they equal the start of
// ffmpeg's decode.
TEST_F(Flac2Wav, StopPartWayLeavesAConsistentShorterFile) {
  const uint32_t frames = 400000;
  const std::string flac = makeFlac("long", 2, 24, 96000, frames, "--blocksize=1152");
  const std::string out = path("long.wav");
  std::atomic<int> progress{0};
  flac2wavThread worker;
  std::atomic<int> result{1};
  std::atomic<int> completions{0};
  std::string lastDestination;  // written by the worker before waitIdle returns
  tFileOpenMode lastMode = kFileOpenNew;
  QObject::connect(
      &worker, &flac2wavThread::flac2wavCompleted, &worker,
      [&](tFlac2WavMessages* m) {
        result = m->result;
        lastDestination = m->destination.toStdString();
        lastMode = m->mode;
        EXPECT_EQ(m->source.toStdString(), flac);
        ++completions;
      },
      Qt::DirectConnection);
  worker.setParameters(QString::fromStdString(flac), QString::fromStdString(out), kFileOpenAdd,
                       &progress, nullptr);
  worker.addTransaction(new ClassFlac2Wav);
  ASSERT_TRUE(tb::waitFor([&] { return progress.load() >= 20 || completions.load() > 0; }));
  worker.stop();
  ASSERT_TRUE(worker.waitIdle(20000));
  ASSERT_EQ(completions.load(), 1);
  EXPECT_EQ(result.load(), kFlacOk);
  EXPECT_EQ(lastDestination, out);
  EXPECT_EQ(lastMode, kFileOpenAdd);

  tb::WrittenWav w = tb::readWrittenWav(out);
  ASSERT_TRUE(tb::wavSizesConsistent(w));
  const uint64_t written = w.dataSize / 16;
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, frames) << "the stop came after the end: make the file longer";
  EXPECT_EQ(tb::sndfileFrames(out), (long long)written);
  std::vector<uint8_t> ref = reference(flac);
  ASSERT_GE(ref.size(), w.data.size());
  EXPECT_EQ(0, std::memcmp(ref.data(), w.data.data(), w.data.size()));

  tFlacFileInfo info{};
  worker.getFlacFileInfo(&info);
  EXPECT_EQ(info.totalSamples, frames);
  EXPECT_EQ(info.sampleRate, 96000u);

  // The next command runs normally after a stop.
  progress = 0;
  worker.setParameters(QString::fromStdString(flac), QString::fromStdString(path("again.wav")),
                       kFileOpenNew, &progress, nullptr);
  worker.addTransaction(new ClassFlac2Wav);
  ASSERT_TRUE(worker.waitIdle(20000));
  EXPECT_EQ(result.load(), kFlacOk);
  EXPECT_EQ(progress.load(), 100);
  EXPECT_EQ(tb::readWrittenWav(path("again.wav"), false).dataSize, uint64_t(frames) * 16);
}

// Offset of the first frame of a FLAC file (past the metadata blocks), 0
// when the metadata does not parse.
size_t firstFrameOffset(const std::vector<uint8_t>& b) {
  if (b.size() < 4 || std::memcmp(b.data(), "fLaC", 4) != 0) return 0;
  size_t p = 4;
  for (;;) {
    if (p + 4 > b.size()) return 0;
    bool last = b[p] & 0x80;
    size_t len = size_t(b[p + 1]) << 16 | size_t(b[p + 2]) << 8 | b[p + 3];
    p += 4 + len;
    if (last) return p;
  }
}

// Cut files and a corrupted frame: either a negative result with no file, or
// a WAV whose header claims no more than it holds, holding samples ffmpeg
// agrees with frame by frame where no damage was.
TEST_F(Flac2Wav, DamagedFilesNeverGiveAHeaderClaimingMissingData) {
  const uint32_t frames = 50000;
  const std::string flac = makeFlac("dmg", 2, 16, 44100, frames, "--blocksize=4096");
  const std::vector<uint8_t> whole = tb::readAll(flac);
  ASSERT_GT(whole.size(), 20000u);
  struct Damage {
    const char* what;
    size_t cutAt;
    size_t flipAt;
  };
  const Damage damages[] = {
      {"cut in the signature", 3, 0},
      {"cut in STREAMINFO", 20, 0},
      {"cut after the metadata", whole.size() / 20, 0},
      {"cut at half", whole.size() / 2, 0},
      {"cut near the end", whole.size() - 7, 0},
      {"corrupted frame", whole.size(), whole.size() / 2},
      {"corrupted signature", whole.size(), 1},
      {"first frame corrupted", whole.size(), firstFrameOffset(whole) + 2},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::vector<uint8_t> bytes(whole.begin(), whole.begin() + long(d.cutAt));
    if (d.flipAt)
      for (size_t i = d.flipAt; i < d.flipAt + 64 && i < bytes.size(); ++i) bytes[i] ^= 0x5A;
    const std::string bad = path("bad.flac"), out = path("bad.wav");
    std::remove(out.c_str());
    {
      std::ofstream f(bad, std::ios::binary | std::ios::trunc);
      f.write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    }
    std::atomic<int> progress{0};
    const int r = decode(bad, out, &progress);
    EXPECT_LE(progress.load(), 100);
    const bool firstFrameLost = std::string(d.what) == "first frame corrupted";
    if (firstFrameLost) EXPECT_EQ(r, kFlacOk);
    if (r < 0) {
      EXPECT_TRUE(tb::readAll(out).empty()) << "a failed decode left a file";
      EXPECT_FALSE(std::ifstream(out).good());
      continue;
    }
    EXPECT_EQ(r, kFlacOk);
    tb::WrittenWav w = tb::readWrittenWav(out);
    ASSERT_TRUE(tb::wavSizesConsistent(w));
    EXPECT_EQ(tb::sndfileFrames(out), (long long)(w.dataSize / 16));
    EXPECT_LE(w.dataSize / 16, frames);
    // Frames after a damaged first one still make the file: its header is
    // written with the first frame delivered, whatever its number.
    if (firstFrameLost) {
      EXPECT_EQ(w.dataSize / 16, frames - 4096);
      std::vector<uint8_t> ref = reference(flac);
      ASSERT_EQ(ref.size(), size_t(frames) * 16);
      EXPECT_EQ(0, std::memcmp(ref.data() + 4096 * 16, w.data.data(), w.data.size()));
    }
  }
}

// STREAMINFO claiming fewer samples than the frames hold: every frame is
// written, the header describes them all, and the progress stops at 100.
TEST_F(Flac2Wav, AShortTotalInStreaminfoStillGivesTheWholeFileAndProgressTo100) {
  const uint32_t frames = 30000;
  const std::string flac = makeFlac("short", 2, 16, 44100, frames, "--blocksize=4096");
  std::vector<uint8_t> b = tb::readAll(flac);
  ASSERT_GT(b.size(), 26u);
  // Total samples: the low 4 bits of STREAMINFO byte 13 and bytes 14..17.
  const uint32_t claimed = 10000;
  b[8 + 13] &= 0xF0;
  b[8 + 14] = uint8_t(claimed >> 24);
  b[8 + 15] = uint8_t(claimed >> 16);
  b[8 + 16] = uint8_t(claimed >> 8);
  b[8 + 17] = uint8_t(claimed);
  std::memset(&b[8 + 18], 0, 16);  // no MD5 to check against
  {
    std::ofstream f(path("short2.flac"), std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), long(b.size()));
  }
  std::atomic<int> progress{0};
  tFlacFileInfo info{};
  ASSERT_EQ(decode(path("short2.flac"), path("short.wav"), &progress, nullptr, &info), kFlacOk);
  EXPECT_EQ(progress.load(), 100);
  EXPECT_EQ(info.totalSamples, claimed);
  tb::WrittenWav w = tb::readWrittenWav(path("short.wav"));
  ASSERT_TRUE(tb::wavSizesConsistent(w));
  EXPECT_EQ(w.dataSize, uint64_t(frames) * 16);
  EXPECT_EQ(tb::sndfileFrames(path("short.wav")), (long long)frames);
}

// Writes a FLAC file whose metadata is that of `head` and whose frames are
// those of `head` followed by those of `tail`.
bool spliceFrames(const std::string& head, const std::string& tail, const std::string& out) {
  auto firstFrame = firstFrameOffset;
  std::vector<uint8_t> a = tb::readAll(head), t = tb::readAll(tail);
  size_t tf = firstFrame(t);
  if (!firstFrame(a) || !tf) return false;
  a.insert(a.end(), t.begin() + long(tf), t.end());
  std::ofstream f(out, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(a.data()), long(a.size()));
  return bool(f);
}

TEST_F(Flac2Wav, ChannelLayoutsItCannotWriteEndTheDecodeWithNothingLeft) {
  // Six channels.
  const std::string six = makeFlac("six", 6, 16, 48000, 3000, "--channel-map=none");
  std::atomic<int> progress{0};
  tFlacFileInfo info{};
  EXPECT_EQ(decode(six, path("six.wav"), &progress, nullptr, &info), kFlacErrChannels);
  EXPECT_FALSE(std::ifstream(path("six.wav")).good());
  EXPECT_EQ(info.channels, 6u);

  // A stereo stream that goes on with mono frames: the stereo part must not
  // be followed by samples of another layout.
  const std::string st = makeFlac("st", 2, 16, 44100, 8192, "--blocksize=4096");
  const std::string mono = makeFlac("mono", 1, 16, 44100, 8192, "--blocksize=4096");
  ASSERT_TRUE(spliceFrames(st, mono, path("mixed.flac")));
  EXPECT_EQ(decode(path("mixed.flac"), path("mixed.wav")), kFlacErrChannels);
  EXPECT_FALSE(std::ifstream(path("mixed.wav")).good());
}

TEST_F(Flac2Wav, RefusedInputsAndDestinations) {
  const std::string flac = makeFlac("ok", 2, 16, 44100, 2000);
  // The destination cannot be created.
  EXPECT_EQ(decode(flac, path("missing/dir/x.wav")), kFlacErrWrite);
  // A destination folder without write permission (skipped as root).
  if (geteuid() != 0) {
    ASSERT_EQ(
        tb::run("mkdir " + shellQuote(path("ro")) + " && chmod 555 " + shellQuote(path("ro"))), 0);
    EXPECT_EQ(decode(flac, path("ro/x.wav")), kFlacErrWrite);
  }
  // No such source, and a source that is no FLAC: no frame, no file.
  EXPECT_EQ(decode(path("nothing.flac"), path("n.wav")), kFlacErrSource);
  EXPECT_FALSE(std::ifstream(path("n.wav")).good());
  std::ofstream(path("text.flac")) << "this is not a FLAC stream at all, only some text";
  EXPECT_EQ(decode(path("text.flac"), path("t.wav")), kFlacErrSource);
  EXPECT_FALSE(std::ifstream(path("t.wav")).good());
  // A stream whose STREAMINFO states no total is not decoded.
  std::vector<uint8_t> b = tb::readAll(flac);
  ASSERT_GT(b.size(), 26u);
  b[8 + 13] &= 0xF0;  // total samples: the low 4 bits of byte 13 and bytes 14..17
  std::memset(&b[8 + 14], 0, 4);
  {
    std::ofstream f(path("nototal.flac"), std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), long(b.size()));
  }
  EXPECT_EQ(decode(path("nototal.flac"), path("nt.wav")), kFlacErrSource);
  EXPECT_FALSE(std::ifstream(path("nt.wav")).good());
}

}  // namespace
