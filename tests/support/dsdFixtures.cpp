/*
 * Builds one-bit test tones and complete DSF, DSDIFF and ID3v2 images in memory by appending
 * fields in file order. Sizes and offsets that depend on later content go in as 0 and are patched
 * once it is there. Results nest: id3Frame bodies go into id3Tag, whose result can be a DSF tag,
 * and dffChunk results make up dffImage. Output of tone needs lsbFirst before it goes into a DSF
 * image.
 */
#include "tests/support/dsdFixtures.h"

#include <cmath>

#include "tests/support/byteImage.h"

namespace tb {
namespace dsd {

Bytes tone(double freqHz, unsigned rate, size_t bytes, double amplitude) {
  Bytes out(bytes, 0);
  double i1 = 0, i2 = 0, y = 0;
  const double w = 2 * M_PI * freqHz / rate;
  for (size_t n = 0; n < bytes * 8; ++n) {
    double x = amplitude * std::sin(w * double(n));
    // Both integrators take the previous output bit as feedback, so y is updated last. With
    // amplitude 0 the bits repeat 1001, which gives bytes of 0x99.
    i1 += x - y;
    i2 += i1 - y;
    y = i2 >= 0 ? 1.0 : -1.0;
    if (y > 0) out[n / 8] |= uint8_t(0x80 >> (n % 8));
  }
  return out;
}

Bytes lsbFirst(const Bytes& in) {
  Bytes out(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    uint8_t v = in[i], r = 0;
    for (int b = 0; b < 8; ++b) r |= uint8_t(((v >> b) & 1) << (7 - b));
    out[i] = r;
  }
  return out;
}

Bytes dsfImage(const DsfSpec& s) {
  const size_t ch = s.channels.size();
  size_t perCh = 0;
  for (auto& c : s.channels) perCh = c.size() > perCh ? c.size() : perCh;
  // Rounds up to whole blocks of the longest stream: 4097 bytes per channel take 2 groups, or
  // 16384 data bytes for two channels.
  const size_t groups = (perCh + 4095) / 4096;
  const uint64_t data = uint64_t(groups) * 4096 * ch;
  ByteImage b;
  b.fourcc("DSD ").u64le(28).u64le(0).u64le(0);
  b.fourcc("fmt ")
      .u64le(52)
      .u32le(1)
      .u32le(0)
      .u32le(uint32_t(ch))
      .u32le(uint32_t(ch))
      .u32le(s.rate)
      .u32le(1)
      .u64le(s.sampleCount >= 0 ? uint64_t(s.sampleCount) : uint64_t(perCh) * 8)
      .u32le(4096)
      .u32le(0);
  b.fourcc("data").u64le(12 + data);
  for (size_t g = 0; g < groups; ++g)
    for (size_t c = 0; c < ch; ++c)
      for (size_t i = 0; i < 4096; ++i) {
        size_t k = g * 4096 + i;
        b.u8(k < s.channels[c].size() ? s.channels[c][k] : 0x96);
      }
  if (!s.tag.empty()) {
    // The tag's offset is the size before the tag is appended; without a tag the field stays 0.
    // The total size at 12 is patched last so that it includes the tag.
    b.patch64le(20, b.size());
    b.bytes(s.tag);
  }
  b.patch64le(12, b.size());
  return b.b;
}

// Stores 7 bits per byte, high part first: 200 becomes 00 00 01 48 hex. v must be below 2^28.
static void synchsafe(ByteImage& b, uint32_t v) {
  b.u8(uint8_t((v >> 21) & 0x7F))
      .u8(uint8_t((v >> 14) & 0x7F))
      .u8(uint8_t((v >> 7) & 0x7F))
      .u8(uint8_t(v & 0x7F));
}

Bytes id3Frame(int version, const std::string& id, const Bytes& body) {
  ByteImage b;
  b.str(id.substr(0, 4));
  if (version == 4)
    synchsafe(b, uint32_t(body.size()));
  else
    b.u32be(uint32_t(body.size()));
  b.u16be(0).bytes(body);
  return b.b;
}

Bytes id3Tag(int version, const std::vector<Bytes>& frames, size_t padding) {
  ByteImage body;
  for (auto& f : frames) body.bytes(f);
  body.fill(padding);
  ByteImage b;
  b.str("ID3").u8(uint8_t(version)).u8(0).u8(0);
  // Counts frames and padding but not the 10 header bytes, and is synchsafe in both versions,
  // unlike the frame sizes.
  synchsafe(b, uint32_t(body.size()));
  b.bytes(body.b);
  return b.b;
}

Bytes latin1Text(const std::string& s) {
  Bytes v{0};
  v.insert(v.end(), s.begin(), s.end());
  return v;
}
Bytes utf16Text(const std::u16string& s, bool be) {
  Bytes v{1};
  v.push_back(be ? 0xFE : 0xFF);
  v.push_back(be ? 0xFF : 0xFE);
  for (char16_t c : s) {
    if (be) {
      v.push_back(uint8_t(c >> 8));
      v.push_back(uint8_t(c));
    } else {
      v.push_back(uint8_t(c));
      v.push_back(uint8_t(c >> 8));
    }
  }
  return v;
}
Bytes utf8Text(const std::string& s) {
  Bytes v{3};
  v.insert(v.end(), s.begin(), s.end());
  return v;
}

Bytes dffChunk(const std::string& id, const Bytes& body) {
  ByteImage b;
  // The size field leaves out the pad byte: a 3-byte body stores 3 but makes a 16-byte chunk.
  b.fourcc(id.c_str()).u64be(body.size()).bytes(body).padEven();
  return b.b;
}

Bytes dffImage(const DffSpec& s) {
  ByteImage prop;
  prop.fourcc("SND ");
  prop.bytes(dffChunk("FS  ", ByteImage().u32be(s.rate).b));
  ByteImage chnl;
  chnl.u16be(uint16_t(s.channels));
  for (unsigned i = 0; i < s.channels; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "C%03X", i & 0xFFF);
    chnl.fourcc(id);
  }
  prop.bytes(dffChunk("CHNL", chnl.b));
  ByteImage cmpr;
  // 14 is the length of the text that follows; the final 0 brings the body to an even 20 bytes.
  cmpr.fourcc(s.compression.c_str()).u8(14).str("not compressed").u8(0);
  prop.bytes(dffChunk("CMPR", cmpr.b));
  ByteImage b;
  b.fourcc("FRM8").u64be(0).fourcc("DSD ");
  b.bytes(dffChunk("FVER", ByteImage().u32be(0x01050000).b));
  b.bytes(dffChunk("PROP", prop.b));
  for (auto& c : s.before) b.bytes(c);
  b.bytes(dffChunk("DSD ", s.data));
  for (auto& c : s.after) b.bytes(c);
  b.patch64be(4, b.size() - 12);
  return b.b;
}

Bytes dffDiin(const std::string& title, const std::string& artist) {
  ByteImage body;
  if (!title.empty())
    body.bytes(dffChunk("DITI", ByteImage().u32be(uint32_t(title.size())).str(title).b));
  if (!artist.empty())
    body.bytes(dffChunk("DIAR", ByteImage().u32be(uint32_t(artist.size())).str(artist).b));
  return dffChunk("DIIN", body.b);
}

}  // namespace dsd
}  // namespace tb
