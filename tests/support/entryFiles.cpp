/*
 * Builds WAV, DSF, DSDIFF and WSD images in memory from samples computed by formula, so a test can
 * recompute an expected value from frame and channel alone. The WAV path interleaves entrySample
 * values through entryPcm; the DSD builders first fetch one byte vector per channel from
 * entryDsdChannel, then interleave them, in 4096-byte blocks for DSF and byte by byte for DSDIFF
 * and WSD. Nothing is kept between calls, so equal arguments give equal bytes. writeSparseDsf
 * shares only the DSF header code and is the one function here that touches the disk.
 */
#include "tests/support/entryFiles.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "tests/support/wavFixture.h"

namespace tb {

double entrySample(uint64_t f, unsigned c) {
  const double kPi = 3.14159265358979323846;
  // The envelope swings between 0.1 and 0.9 over 9973 frames. The tone runs at 0.01 cycles per
  // frame on channel 0 and 0.0137 on channel 1, which is 480 Hz and 657.6 Hz at 48000.
  double env = 0.5 + 0.4 * std::sin(2 * kPi * double(f) / 9973.0 + c);
  return env * std::sin(2 * kPi * double(f) * (0.01 + 0.0037 * c) + 0.3 * c);
}

std::vector<uint8_t> entryPcm(unsigned channels, unsigned bits, unsigned tag, uint64_t frames,
                              uint64_t firstFrame) {
  ByteImage b;
  b.b.reserve(size_t(frames * channels * bits / 8));
  for (uint64_t f = firstFrame; f < firstFrame + frames; ++f)
    for (unsigned c = 0; c < channels; ++c) {
      double v = entrySample(f, c);
      if (bits == 64) {
        b.f64le(v);
      } else if (bits == 32 && tag == 3) {
        // Tag 3 has to be tested before the plain 32-bit case, as float and integer samples share
        // that width.
        b.f32le(float(v));
      } else if (bits == 32) {
        b.u32le(uint32_t(int32_t(std::lround(v * 2147483647.0))));
      } else if (bits == 24) {
        // The mask drops the sign extension above bit 23: -1 becomes 0xFFFFFFFF and is passed on
        // as 0xFFFFFF.
        b.u24le(uint32_t(int32_t(std::lround(v * 8388607.0))) & 0xFFFFFF);
      } else {
        b.u16le(uint16_t(int16_t(std::lround(v * 32767.0))));
      }
    }
  return b.b;
}

ByteImage entryWav(const WavGen& g) {
  std::vector<RiffChunk> chunks;
  chunks.push_back(
      {"fmt ", fmtPayload(uint16_t(g.channels), uint16_t(g.bits), g.rate, uint16_t(g.tag))});
  if (g.bext) chunks.push_back({"bext", bextPayload(g.timeRef)});
  if (!g.marks.empty()) {
    std::vector<std::pair<uint32_t, uint32_t>> cue;
    std::vector<std::pair<uint32_t, std::string>> labl;
    // Cue points and labels are paired by this id alone, so both lists must take it in the same
    // pass.
    uint32_t id = 1;
    for (auto& m : g.marks) {
      cue.push_back({id, uint32_t(m.pos)});
      labl.push_back({id, m.name});
      ++id;
    }
    chunks.push_back({"cue ", cuePayload(cue)});
    chunks.push_back({"LIST", adtlPayload(labl)});
  }
  chunks.push_back({"data", entryPcm(g.channels, g.bits, g.tag, g.frames, g.firstFrame)});
  if (g.trailingList) {
    ByteImage info;
    info.fourcc("INFO");
    auto m = info.beginChunk("INAM");
    // The terminating zero is written before endChunk, so it belongs to the INAM text.
    info.str("trailing title").u8(0);
    info.endChunk(m);
    chunks.push_back({"LIST", info.b});
  }
  return riffFile(chunks);
}

std::vector<uint8_t> entryDsdChannel(unsigned c, uint64_t bytes, uint64_t firstByte) {
  // The modulator is restarted for every byte range from the same state the
  // whole stream would have, so parts concatenate to the whole.
  std::vector<uint8_t> out(static_cast<size_t>(bytes));
  const double kPi = 3.14159265358979323846;
  double integ = 0;
  const double freq = 0.00011 + 0.00007 * c;  // cycles per bit
  // Starts at byte 0 even for a later part, because the integrator depends on every bit before it;
  // the cost therefore grows with firstByte + bytes, and earlier bytes are computed and dropped.
  for (uint64_t i = 0; i < firstByte + bytes; ++i) {
    uint8_t byte = 0;
    for (int k = 0; k < 8; ++k) {
      uint64_t n = i * 8 + uint64_t(k);
      double x = 0.5 * std::sin(2 * kPi * freq * double(n) + c);
      int bit = integ >= 0 ? 1 : 0;
      // Feeds back the difference between the input and the emitted +1 or -1. With |x| at most 0.5
      // the integrator stays within -1.5 and 1.5. Channel 0 starts at 0, emits 1 and falls to -1,
      // then emits 0 and climbs back just above 0, so its first byte is 10101010, 0xAA.
      integ += x - (bit ? 1.0 : -1.0);
      byte = uint8_t(byte << 1 | bit);
    }
    if (i >= firstByte) out[size_t(i - firstByte)] = byte;
  }
  return out;
}

namespace {
// Mirrors the byte, 0xAA to 0x55, because the DSF written here holds the earliest bit in the
// lowest position while entryDsdChannel puts it in the highest.
uint8_t reverseBits(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r = uint8_t(r | (((b >> i) & 1) << (7 - i)));
  return r;
}

void dsfHeader(ByteImage& b, unsigned channels, unsigned rate, uint64_t samples, uint64_t dataBytes,
               uint64_t tagBytes) {
  // 92 is the sum of the three headers: 28 for "DSD ", 52 for "fmt " and 12 for "data". A tag
  // would start right behind the samples, hence the same sum as its offset, or 0 when there is
  // none.
  uint64_t total = 92 + dataBytes + tagBytes;
  b.fourcc("DSD ").u64le(28).u64le(total).u64le(tagBytes ? 92 + dataBytes : 0);
  b.fourcc("fmt ").u64le(52).u32le(1).u32le(0);
  // The channel type is a layout code, separate from the channel count written after it: six
  // channels give 7.
  const uint32_t chType = channels == 1 ? 1 : channels == 2 ? 2 : channels == 6 ? 7 : channels;
  b.u32le(chType).u32le(channels).u32le(rate).u32le(1).u64le(samples).u32le(4096).u32le(0);
  // The data chunk's size counts its own 12-byte header too.
  b.fourcc("data").u64le(12 + dataBytes);
}
}  // namespace

// Uses only the signal fields of DsdGen; marks, title, artist and timeRef have no effect here.
ByteImage entryDsf(const DsdGen& g) {
  const uint64_t perChannel = g.samples / 8;
  // Rounds up to whole blocks: the default 98304 samples are 12288 bytes, exactly 3 blocks, while
  // 12289 bytes would take 4.
  const uint64_t blocks = (perChannel + 4095) / 4096;
  const uint64_t dataBytes = blocks * 4096 * g.channels;
  ByteImage b;
  dsfHeader(b, g.channels, g.rate, g.samples, dataBytes, 0);
  std::vector<std::vector<uint8_t>> ch;
  for (unsigned c = 0; c < g.channels; ++c)
    ch.push_back(entryDsdChannel(c, perChannel, g.firstByte));
  for (uint64_t blk = 0; blk < blocks; ++blk)
    for (unsigned c = 0; c < g.channels; ++c)
      for (uint64_t k = 0; k < 4096; ++k) {
        uint64_t i = blk * 4096 + k;
        // The last block of each channel is filled up with zeros; the sample count in the header
        // tells where the signal ends.
        b.u8(i < perChannel ? reverseBits(ch[c][size_t(i)]) : 0);
      }
  return b;
}

ByteImage entryDff(const DsdGen& g) {
  const uint64_t perChannel = g.samples / 8;
  ByteImage b;
  // The form size is a placeholder until the last chunk is closed; patch64be fills it in at offset
  // 4.
  b.fourcc("FRM8").u64be(0).fourcc("DSD ");
  auto fver = b.beginChunk("FVER", true, 8);
  b.u32be(0x01050000);
  b.endChunk(fver);
  // PROP stays open while FS, CHNL and CMPR are written, so its size covers them; inner chunks
  // must be closed before it.
  auto prop = b.beginChunk("PROP", true, 8);
  b.fourcc("SND ");
  auto fs = b.beginChunk("FS  ", true, 8);
  b.u32be(g.rate);
  b.endChunk(fs);
  auto chnl = b.beginChunk("CHNL", true, 8);
  b.u16be(uint16_t(g.channels));
  static const char* kIds[] = {"SLFT", "SRGT", "C   ", "LFE ", "LS  ", "RS  "};
  for (unsigned c = 0; c < g.channels; ++c) b.fourcc(c < 6 ? kIds[c] : "C   ");
  b.endChunk(chnl);
  auto cmpr = b.beginChunk("CMPR", true, 8);
  // 14 is the length of the text that follows and must change with it.
  b.fourcc("DSD ").u8(14).str("not compressed");
  b.endChunk(cmpr);
  b.endChunk(prop);
  auto dsd = b.beginChunk("DSD ", true, 8);
  std::vector<std::vector<uint8_t>> ch;
  for (unsigned c = 0; c < g.channels; ++c)
    ch.push_back(entryDsdChannel(c, perChannel, g.firstByte));
  // Bytes go out unreversed, as DSDIFF also keeps the earliest bit highest.
  for (uint64_t i = 0; i < perChannel; ++i)
    for (unsigned c = 0; c < g.channels; ++c) b.u8(ch[c][size_t(i)]);
  b.endChunk(dsd);
  if (!g.marks.empty()) {
    auto cue = b.beginChunk("cue ", true, 8);
    b.u32be(uint32_t(g.marks.size()));
    uint32_t id = 1;
    // Each point takes 40 bytes with the position in the last field, so two marks make a payload
    // of 4 + 80 bytes.
    for (auto& m : g.marks) b.u32be(id++).u64be(0).fourcc("data").u64be(0).u64be(0).u64be(m.pos);
    b.endChunk(cue);
    auto list = b.beginChunk("LIST", true, 8);
    b.fourcc("adtl");
    // Numbering restarts so that each label gets the id of the cue point at the same index.
    id = 1;
    for (auto& m : g.marks) {
      auto l = b.beginChunk("labl", true, 8);
      b.u32be(id++).str(m.name).u8(0);
      b.endChunk(l);
    }
    b.endChunk(list);
  }
  if (!g.title.empty() || !g.artist.empty()) {
    auto diin = b.beginChunk("DIIN", true, 8);
    if (!g.title.empty()) {
      auto t = b.beginChunk("DITI", true, 8);
      // The count is in bytes, not characters, and no terminator follows.
      b.u32be(uint32_t(g.title.size())).str(g.title);
      b.endChunk(t);
    }
    if (!g.artist.empty()) {
      auto a = b.beginChunk("DIAR", true, 8);
      b.u32be(uint32_t(g.artist.size())).str(g.artist);
      b.endChunk(a);
    }
    b.endChunk(diin);
  }
  if (g.timeRef) {
    auto bext = b.beginChunk("bext", true, 8);
    b.bytes(bextPayload(g.timeRef));
    b.endChunk(bext);
  }
  // The size leaves out the 12 bytes of the form's id and of the size field itself.
  b.patch64be(4, b.size() - 12);
  return b;
}

ByteImage entryWsd(const DsdGen& g) {
  const uint64_t perChannel = g.samples / 8;
  // Counts 2048 bytes of header ahead of the samples, so this must agree with what wsdHeader
  // emits.
  const uint64_t fileSize = 2048 + perChannel * g.channels;
  ByteImage b = wsdHeader(fileSize, g.rate, uint8_t(g.channels), g.timeRef);
  std::vector<std::vector<uint8_t>> ch;
  for (unsigned c = 0; c < g.channels; ++c)
    ch.push_back(entryDsdChannel(c, perChannel, g.firstByte));
  for (uint64_t i = 0; i < perChannel; ++i)
    for (unsigned c = 0; c < g.channels; ++c) b.u8(ch[c][size_t(i)]);
  return b;
}

bool writeSparseDsf(const std::string& path, unsigned channels, unsigned rate, uint64_t samples) {
  const uint64_t blocks = (samples / 8 + 4095) / 4096;
  const uint64_t dataBytes = blocks * 4096 * channels;
  ByteImage b;
  dsfHeader(b, channels, rate, samples, dataBytes, 0);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(b.b.data(), 1, b.size(), f) == b.size();
  // Extends the file without writing the samples; the gap reads as zeros. The header may still sit
  // in the stdio buffer here, and fclose then writes it at offset 0, which is why its result
  // counts towards success.
  ok = ok && ftruncate(fileno(f), off_t(92 + dataBytes)) == 0;
  return std::fclose(f) == 0 && ok;
}

}  // namespace tb
