/*
 * Appends fields to one growing byte vector, using shifts so the output doesn't depend on host
 * byte order. Appending methods return the image, so calls chain; beginChunk returns a Mark
 * instead, which endChunk uses to write the size into bytes already appended. Nested chunks must
 * be ended from the inside out, each after its whole body is in place.
 */
#pragma once
// Builds binary file images field by field for test fixtures: little and big
// endian integers, four-character codes, chunks with patched sizes, padding.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tb {

class ByteImage {
 public:
  std::vector<uint8_t> b;

  size_t size() const { return b.size(); }
  ByteImage& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  ByteImage& u16le(uint16_t v) { return le(v, 2); }
  ByteImage& u24le(uint32_t v) { return le(v, 3); }
  ByteImage& u32le(uint32_t v) { return le(v, 4); }
  ByteImage& u64le(uint64_t v) { return le(v, 8); }
  ByteImage& u16be(uint16_t v) { return be(v, 2); }
  ByteImage& u32be(uint32_t v) { return be(v, 4); }
  ByteImage& u64be(uint64_t v) { return be(v, 8); }
  // The bits are copied unchanged into an integer and written low byte first: 1.0f comes out as 00
  // 00 80 3F.
  ByteImage& f32le(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return u32le(v);
  }
  ByteImage& f64le(double f) {
    uint64_t v;
    std::memcpy(&v, &f, 8);
    return u64le(v);
  }
  ByteImage& f64be(double f) {
    uint64_t v;
    std::memcpy(&v, &f, 8);
    return u64be(v);
  }
  // Four-character code, space padded to 4 bytes.
  ByteImage& fourcc(const char* id) {
    size_t n = std::strlen(id);
    for (size_t i = 0; i < 4; ++i) b.push_back(i < n ? uint8_t(id[i]) : uint8_t(' '));
    return *this;
  }
  ByteImage& str(const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  ByteImage& bytes(const void* p, size_t n) {
    const uint8_t* q = static_cast<const uint8_t*>(p);
    b.insert(b.end(), q, q + n);
    return *this;
  }
  ByteImage& bytes(const std::vector<uint8_t>& v) { return bytes(v.data(), v.size()); }
  ByteImage& fill(size_t n, uint8_t v = 0) {
    b.insert(b.end(), n, v);
    return *this;
  }
  // The total is the length of the whole image, not a count to add; an image already that long is
  // left alone.
  ByteImage& padTo(size_t total, uint8_t v = 0) {
    if (b.size() < total) fill(total - b.size(), v);
    return *this;
  }
  ByteImage& padEven() {
    if (b.size() & 1) b.push_back(0);
    return *this;
  }

  // Chunks: begin writes the id and a size placeholder and returns a mark;
  // end patches the size (bytes after the size field) and optionally pads.
  struct Mark {
    // Offsets rather than pointers, because appending can reallocate the vector.
    size_t sizePos;
    size_t dataPos;
    int width;
    bool bigEndian;
  };
  Mark beginChunk(const char* id, bool bigEndian = false, int sizeWidth = 4) {
    fourcc(id);
    Mark m{b.size(), 0, sizeWidth, bigEndian};
    fill(size_t(sizeWidth));
    m.dataPos = b.size();
    return m;
  }
  ByteImage& endChunk(const Mark& m, bool padOdd = true) {
    // Measured before padding, so the pad byte isn't counted: a 3-byte body gets size 3, then one
    // zero. The padding goes by the length of the whole image, not of the body.
    uint64_t n = b.size() - m.dataPos;
    patch(m.sizePos, n, m.width, m.bigEndian);
    if (padOdd) padEven();
    return *this;
  }

  ByteImage& patch32le(size_t pos, uint32_t v) { return patch(pos, v, 4, false); }
  ByteImage& patch32be(size_t pos, uint32_t v) { return patch(pos, v, 4, true); }
  ByteImage& patch64le(size_t pos, uint64_t v) { return patch(pos, v, 8, false); }
  ByteImage& patch64be(size_t pos, uint64_t v) { return patch(pos, v, 8, true); }
  // Overwrites bytes that already exist; at() throws if the field runs past the end. 0x1234 with
  // width 2 is stored as 34 12, or as 12 34 when bigEndian is set.
  ByteImage& patch(size_t pos, uint64_t v, int width, bool bigEndian) {
    for (int i = 0; i < width; ++i) {
      int shift = bigEndian ? 8 * (width - 1 - i) : 8 * i;
      b.at(pos + size_t(i)) = uint8_t(v >> shift);
    }
    return *this;
  }

  bool writeFile(const std::string& path) const;

 private:
  ByteImage& le(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  ByteImage& be(uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
};

// Reading back fields of a file or buffer.
uint32_t rd32le(const uint8_t* p);
uint16_t rd16le(const uint8_t* p);
uint64_t rd64le(const uint8_t* p);
uint32_t rd32be(const uint8_t* p);
uint64_t rd64be(const uint8_t* p);
std::vector<uint8_t> readFile(const std::string& path);
bool writeFile(const std::string& path, const std::vector<uint8_t>& data);

}  // namespace tb
