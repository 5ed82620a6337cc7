/*
 * Makes audio fixtures, runs the converter on them and reads the results back for tests. Samples
 * become PCM bytes or one-bit streams, which the writers wrap in WAV, DSF, DFF or WSD containers.
 * In memory, Bits holds one byte vector per channel with the earliest sample in the top bit; the
 * DSF reader and writer reverse each byte, while the DFF and WSD code copies it as it is. convert
 * fills the engine's parameter blocks from a Request and gathers what its callbacks saw, and probe
 * and measure hand files to external tools.
 */
#include "tests/support/driverFiles.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/tonmorph.h"
#include "tests/support/dspTestUtil.h"
#include "tests/support/byteImage.h"
#include "tests/support/testEnv.h"
#include "tests/support/wavFixture.h"

namespace drv {

namespace {
// Mirrors the bit order, so 0x01 becomes 0x80. Applying it twice gives the byte back, which is why
// the DSF reader and writer share it.
uint8_t reverse8(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r = uint8_t(r | (((b >> i) & 1) << (7 - i)));
  return r;
}
bool save(const std::string& path, const std::vector<uint8_t>& b) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  return std::fclose(f) == 0 && ok;
}
// The cast to uint8_t keeps bytes of 0x80 and above from being sign-extended into the result. The
// caller must make sure that p + n lies within the string.
uint64_t le(const std::string& s, size_t p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | uint8_t(s[p + size_t(i)]);
  return v;
}
uint64_t be(const std::string& s, size_t p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | uint8_t(s[p + size_t(i)]);
  return v;
}
}  // namespace

// Interleaves the channels frame by frame; each channel after the first takes the right sample.
// Tag 3 with 32 bits writes floats without scaling or clamping, everything else becomes signed
// integers.
std::vector<uint8_t> pcmBytes(const Frames& f, unsigned ch, unsigned bits, unsigned tag) {
  tb::ByteImage b;
  for (const double2& s : f) {
    for (unsigned c = 0; c < ch; ++c) {
      const double x = c == 0 ? s.left : s.right;
      if (bits == 32 && tag == 3) {
        b.f32le(float(x));
        continue;
      }
      const double scale = std::ldexp(1.0, int(bits) - 1);
      double q = std::nearbyint(x * scale);
      // Positive full scale has no integer code: at 16 bits 1.0 scales to 32768 and is clamped to
      // 32767, while -1.0 fits as -32768.
      q = std::max(-scale, std::min(scale - 1, q));
      const int64_t v = int64_t(q);
      if (bits == 16)
        b.u16le(uint16_t(v));
      else if (bits == 24)
        b.u24le(uint32_t(v) & 0xFFFFFF);
      else
        b.u32le(uint32_t(v));
    }
  }
  return b.b;
}

// The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on every
// platform. 1000 frames of 2 channels at 24 bits make 6000 bytes.
std::vector<uint8_t> randomPcm(uint64_t frames, unsigned ch, unsigned bits, uint32_t seed) {
  std::mt19937 g(seed);
  std::vector<uint8_t> v(size_t(frames * ch * bits / 8));
  for (auto& x : v) x = uint8_t(g());
  return v;
}

bool writeWav(const std::string& path, unsigned ch, unsigned bits, unsigned tag, unsigned rate,
              const std::vector<uint8_t>& data, const std::vector<WavMark>& marks) {
  tb::ByteImage b;
  b.fourcc("RIFF").u32le(0).fourcc("WAVE");
  auto fmt = b.beginChunk("fmt ");
  // The last field is bytes per second: 44100 Hz, 2 channels and 16 bits give 176400.
  b.u16le(uint16_t(tag)).u16le(uint16_t(ch)).u32le(rate).u32le(rate * ch * bits / 8);
  b.u16le(uint16_t(ch * bits / 8)).u16le(uint16_t(bits));
  b.endChunk(fmt);
  if (!marks.empty()) {
    auto cue = b.beginChunk("cue ");
    b.u32le(uint32_t(marks.size()));
    for (size_t i = 0; i < marks.size(); ++i)
      b.u32le(uint32_t(i + 1))
          .u32le(marks[i].pos)
          .fourcc("data")
          .u32le(0)
          .u32le(0)
          .u32le(marks[i].pos);
    b.endChunk(cue);
    auto list = b.beginChunk("LIST");
    b.fourcc("adtl");
    for (size_t i = 0; i < marks.size(); ++i) {
      auto l = b.beginChunk("labl");
      // The number must equal the one given to the same mark in the cue chunk, since it is what
      // ties a name to its position. The closing zero counts in the label's size.
      b.u32le(uint32_t(i + 1)).str(marks[i].name).u8(0);
      b.endChunk(l);
    }
    b.endChunk(list);
  }
  auto d = b.beginChunk("data");
  b.bytes(data);
  b.endChunk(d);
  // Patched last, when all chunks and their padding are in; the RIFF size leaves out its own id
  // and size field, 8 bytes.
  b.patch32le(4, uint32_t(b.size() - 8));
  return save(path, b.b);
}

// Second-order sigma-delta loop: both integrators accumulate the input minus the last output, and
// the sign of the second becomes the next bit. Input is halved first. Silence settles into 0,0,1,1
// repeating, which packs to 0x33. Unused bits in the last byte stay 0.
Bits modulate(const Frames& f) {
  Bits out(2, std::vector<uint8_t>((f.size() + 7) / 8, 0));
  for (int c = 0; c < 2; ++c) {
    double i1 = 0, i2 = 0, y = 1;
    for (size_t n = 0; n < f.size(); ++n) {
      const double x = 0.5 * (c == 0 ? f[n].left : f[n].right);
      i1 += x - y;
      i2 += i1 - y;
      y = i2 >= 0 ? 1.0 : -1.0;
      if (y > 0) out[size_t(c)][n / 8] |= uint8_t(0x80 >> (n % 8));
    }
  }
  return out;
}

Bits randomBits(unsigned ch, uint64_t bytes, uint32_t seed) {
  std::mt19937 g(seed);
  Bits b(ch, std::vector<uint8_t>(size_t(bytes)));
  for (auto& c : b)
    for (auto& x : c) x = uint8_t(g());
  return b;
}

bool writeDsf(const std::string& path, unsigned rate, const Bits& bits, uint64_t samples,
              uint8_t pad, const std::vector<uint8_t>& trailer) {
  const unsigned ch = unsigned(bits.size());
  // Rounded up twice, to bytes and then to 4096-byte blocks: 40000 samples are 5000 bytes, so each
  // channel takes 2 blocks and a stereo file holds 16384 data bytes.
  const uint64_t perCh = (samples + 7) / 8;
  const uint64_t blocks = (perCh + 4095) / 4096;
  const uint64_t dataBytes = blocks * 4096 * ch;
  tb::ByteImage b;
  // 92 is the length of the three headers, 28 + 52 + 12. The trailer starts right after the audio,
  // and its offset is written as 0 when there is none.
  const uint64_t total = 92 + dataBytes + trailer.size();
  b.fourcc("DSD ").u64le(28).u64le(total).u64le(trailer.empty() ? 0 : 92 + dataBytes);
  b.fourcc("fmt ").u64le(52).u32le(1).u32le(0);
  b.u32le(ch == 1 ? 1 : 2).u32le(ch).u32le(rate).u32le(1).u64le(samples).u32le(4096).u32le(0);
  b.fourcc("data").u64le(12 + dataBytes);
  for (uint64_t blk = 0; blk < blocks; ++blk)
    for (unsigned c = 0; c < ch; ++c)
      for (uint64_t k = 0; k < 4096; ++k) {
        const uint64_t i = blk * 4096 + k;
        // Fills the rest of a channel's last block, and any part its bit vector doesn't cover. The
        // pad byte is written as given, not reversed.
        b.u8(i < perCh && i < bits[c].size() ? reverse8(bits[c][size_t(i)]) : pad);
      }
  b.bytes(trailer);
  return save(path, b.b);
}

namespace {
// Builds everything before the audio chunk. The outer size at offset 4 stays 0 until the caller
// patches it, and PROP is closed after its inner chunks so that its size covers them.
tb::ByteImage dffHead(unsigned rate, unsigned ch) {
  tb::ByteImage b;
  b.fourcc("FRM8").u64be(0).fourcc("DSD ");
  auto fver = b.beginChunk("FVER", true, 8);
  b.u32be(0x01050000);
  b.endChunk(fver);
  auto prop = b.beginChunk("PROP", true, 8);
  b.fourcc("SND ");
  auto fs = b.beginChunk("FS  ", true, 8);
  b.u32be(rate);
  b.endChunk(fs);
  auto chnl = b.beginChunk("CHNL", true, 8);
  b.u16be(uint16_t(ch));
  b.fourcc("SLFT");
  if (ch > 1) b.fourcc("SRGT");
  b.endChunk(chnl);
  auto cmpr = b.beginChunk("CMPR", true, 8);
  b.fourcc("DSD ").u8(14).str("not compressed").u8(0);
  b.endChunk(cmpr);
  b.endChunk(prop);
  return b;
}
}  // namespace

bool writeDff(const std::string& path, unsigned rate, const Bits& bits) {
  const unsigned ch = unsigned(bits.size());
  tb::ByteImage b = dffHead(rate, ch);
  auto dsd = b.beginChunk("DSD ", true, 8);
  for (size_t i = 0; i < bits[0].size(); ++i)
    for (unsigned c = 0; c < ch; ++c) b.u8(bits[c][i]);
  b.endChunk(dsd);
  // The outer size excludes its 4-byte id and 8-byte size field but includes any pad byte after
  // the audio.
  b.patch64be(4, b.size() - 12);
  return save(path, b.b);
}

// Interleaves one byte per channel in turn. The first channel's length sets the count, so the
// others must be at least as long.
bool writeWsd(const std::string& path, unsigned rate, const Bits& bits) {
  const unsigned ch = unsigned(bits.size());
  const uint64_t data = bits[0].size() * ch;
  tb::ByteImage b = tb::wsdHeader(2048 + data, rate, uint8_t(ch), 0);
  for (size_t i = 0; i < bits[0].size(); ++i)
    for (unsigned c = 0; c < ch; ++c) b.u8(bits[c][i]);
  return save(path, b.b);
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Zeroes the date and time in broadcast extension chunks, so files written at different moments
// can be compared byte for byte. The id is searched for across the whole file, not by walking
// chunks.
std::string readFileClockBlanked(const std::string& path) {
  std::string b = readFile(path);
  for (size_t p = b.find("bext"); p != std::string::npos; p = b.find("bext", p + 4)) {
    // A chunk header is a 4-byte id plus the size, which takes 8 bytes in an FRM8 file and 4
    // otherwise.
    const size_t header = b.compare(0, 4, "FRM8") == 0 ? 12 : 8;
    const size_t at = p + header + 320;
    if (at + 18 <= b.size()) std::memset(&b[at], 0, 18);
  }
  return b;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Undoes the block layout of writeDsf and trims the padding to the sample count. On failure, out
// may already hold some header fields; dataBytes isn't set here.
bool readDsf(const std::string& path, DsdData* out) {
  const std::string s = readFile(path);
  if (s.size() < 92 || s.compare(0, 4, "DSD ") != 0 || s.compare(28, 4, "fmt ") != 0) return false;
  out->ch = unsigned(le(s, 52, 4));
  out->rate = unsigned(le(s, 56, 4));
  out->samples = le(s, 64, 8);
  const uint64_t blockSize = le(s, 72, 4);
  const size_t fmtEnd = 28 + size_t(le(s, 32, 8));
  if (s.compare(fmtEnd, 4, "data") != 0 || blockSize != 4096 || out->ch == 0) return false;
  const uint64_t dataBytes = le(s, fmtEnd + 4, 8) - 12;
  const size_t base = fmtEnd + 12;
  if (base + dataBytes > s.size()) return false;
  const uint64_t perCh = (out->samples + 7) / 8;
  out->bits.assign(out->ch, std::vector<uint8_t>(size_t(perCh)));
  for (uint64_t i = 0; i < perCh; ++i)
    for (unsigned c = 0; c < out->ch; ++c) {
      // Skips whole block groups, then the blocks of earlier channels, then goes into the block.
      // In stereo, byte 5000 of channel 1 is at 8192 + 4096 + 904 = 13192.
      const uint64_t p = (i / 4096) * 4096 * out->ch + c * 4096 + i % 4096;
      if (p >= dataBytes) return false;
      out->bits[c][size_t(i)] = reverse8(uint8_t(s[base + size_t(p)]));
    }
  return true;
}

// Walks the chunks until the audio is found. The channel count comes from PROP, so PROP has to
// precede the audio chunk.
bool readDff(const std::string& path, DsdData* out) {
  const std::string s = readFile(path);
  if (s.size() < 16 || s.compare(0, 4, "FRM8") != 0) return false;
  size_t p = 16;
  const size_t end = std::min(s.size(), size_t(12 + be(s, 4, 8)));
  while (p + 12 <= end) {
    const std::string id = s.substr(p, 4);
    const uint64_t n = be(s, p + 4, 8);
    const size_t body = p + 12;
    if (id == "PROP") {
      // Inner chunks start after the 4-byte property type.
      size_t q = body + 4;
      while (q + 12 <= body + n) {
        const std::string sid = s.substr(q, 4);
        const uint64_t sn = be(s, q + 4, 8);
        if (sid == "FS  ") out->rate = unsigned(be(s, q + 12, 4));
        if (sid == "CHNL") out->ch = unsigned(be(s, q + 12, 2));
        q += 12 + size_t(sn + (sn & 1));
      }
    } else if (id == "DSD ") {
      if (out->ch == 0 || body + n > s.size()) return false;
      // Derived from the byte count, since no sample count is read: 1000 bytes in stereo give 4000
      // samples, with any filler bits of the last byte included.
      out->samples = n * 8 / out->ch;
      out->dataBytes = n;
      out->bits.assign(out->ch, std::vector<uint8_t>(size_t(n / out->ch)));
      for (uint64_t i = 0; i < n / out->ch; ++i)
        for (unsigned c = 0; c < out->ch; ++c)
          out->bits[c][size_t(i)] = uint8_t(s[body + size_t(i * out->ch + c)]);
      return true;
    }
    // Chunk sizes leave out the pad byte, so an odd size moves on by one more.
    p = body + size_t(n + (n & 1));
  }
  return false;
}

void unityEnvelope(tDspVolItem* t, long long in, long long out, unsigned srcFs, unsigned dstFs,
                   double gain, long long fadeIn, long long fadeOut) {
  tWaveEditParam e{in, fadeIn, gain, fadeOut, out};
  // Every slot starts as an end marker, so the entries setDspVolume doesn't write still terminate
  // the table.
  for (int i = 0; i < kDspVolItems; ++i) t[i] = {kDspVolEnd, 0, 0, 0};
  setDspVolume(0, &e, srcFs, dstFs, 0, t);
}

Result convert(const Request& r, tTonmorphBlockFin blockFin, tTonmorphWaitDone waitDone,
               volatile tTonmorphCom* comOut) {
  // Static because the default callbacks are plain functions without a context argument. They are
  // reset on each call, so two conversions must not run at the same time.
  static int sBlocks;
  static bool sDone;
  static volatile tTonmorphCom* sCom;
  std::u16string dst = tb::u16(r.dst), src = tb::u16(r.src);
  short* srcs[1] = {tb::wp(src)};
  // Stays -1 in the result if the engine never reports progress.
  int progress = -1;
  tTonmorphSendParams send{};
  send.progress = &progress;
  send.fsIndex = unsigned(r.fsIndex);
  send.fileType = unsigned(r.fileType);
  send.bits = (unsigned short)r.bits;
  send.srcChannels = 2;
  send.dstChannels = unsigned(r.channels);
  send.filterMode = r.filterMode;
  double panVol[16] = {1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1};
  int srcCount = 1;
  tTonmorphCom local{};
  // A caller that passes its own block can watch or change it from its callbacks while the
  // conversion runs.
  volatile tTonmorphCom* com = comOut ? comOut : &local;
  com->command = r.command;
  com->inSample = r.in;
  com->outSample = r.out;
  com->peq = r.peq;
  com->realTime = 0;
  com->ringBlocks = r.ringBlocks;
  com->dither = r.dither;
  com->stream = 0;
  com->tagInfo = r.tagInfo;
  com->forceModulate = r.forceModulate ? 1 : 0;
  tDspVolItem table[kDspVolItems];
  if (r.envelope)
    std::memcpy(table, r.envelope, sizeof table);
  else
    for (int i = 0; i < kDspVolItems; ++i) table[i] = {i == 0 ? 0 : kDspVolEnd, 1.0, 0, 0};
  sBlocks = 0;
  sDone = false;
  sCom = com;
  struct Cb {
    static int fin(unsigned long long, int, int, int, int, void*, unsigned char**, int, int) {
      ++sBlocks;
      return 0;
    }
    static int done() {
      // Overwritten on each call, so the result shows the flag as it was at the last one.
      sDone = (sCom->command & kTmCommandDone) != 0;
      return 1;
    }
  };
  Result res;
  // A callback supplied by the caller replaces the counting one, so blocks then stays 0, or
  // doneSeen false.
  res.code = tonmorphert(tb::wp(dst), srcs, nullptr, &send, panVol, &srcCount, com,
                         blockFin ? blockFin : &Cb::fin, waitDone ? waitDone : &Cb::done, table);
  res.blocks = sBlocks;
  res.doneSeen = sDone;
  res.progress = progress;
  return res;
}

// Returns the bare values of the first audio stream, without keys or section wrappers and with
// their line breaks. The exit status isn't checked.
std::string probe(const std::string& path, const std::string& entries) {
  std::string out;
  tb::run("ffprobe -v error -select_streams a:0 -show_entries stream=" + entries +
              " -of default=nw=1:nk=1 " + tb::shellQuote(path),
          &out);
  return out;
}

Tone measure(const std::string& path, double freq, double skip, double freqRight) {
  std::string out;
  std::string freqs = std::to_string(freq);
  // A zero right frequency means the script is given just one.
  if (freqRight != 0) freqs += "," + std::to_string(freqRight);
  const int rc = dspt::runPy("driver_tone.py",
                             tb::shellQuote(path) + " " + freqs + " " + std::to_string(skip), &out);
  std::vector<double> v = dspt::parseNumbers(out);
  Tone t;
  if (rc != 0 || v.size() < 6) {
    // Marks the test as failed but lets it go on, with a default Tone as the result.
    ADD_FAILURE() << "tone analysis failed: " << out;
    return t;
  }
  t = {v[0], v[1], v[2], v[3], v[4], v[5]};
  return t;
}

}  // namespace drv
