/*
 * Assembles integers from single bytes, so the result depends on neither host byte order nor
 * alignment, and moves whole files to and from byte vectors. ByteImage::writeFile passes its
 * buffer to the free function of the same name.
 */
#include "tests/support/byteImage.h"

#include <cstdio>

namespace tb {

bool ByteImage::writeFile(const std::string& path) const { return tb::writeFile(path, b); }

uint16_t rd16le(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t rd32le(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t rd64le(const uint8_t* p) { return uint64_t(rd32le(p)) | uint64_t(rd32le(p + 4)) << 32; }
uint32_t rd32be(const uint8_t* p) {
  return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}
uint64_t rd64be(const uint8_t* p) { return uint64_t(rd32be(p)) << 32 | uint64_t(rd32be(p + 4)); }

std::vector<uint8_t> readFile(const std::string& path) {
  std::vector<uint8_t> v;
  FILE* f = std::fopen(path.c_str(), "rb");
  // A file that can't be opened gives the same empty vector as an empty file.
  if (!f) return v;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) v.insert(v.end(), buf, buf + n);
  std::fclose(f);
  return v;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // Closing comes first so that it happens even after a short write, and an error in the last
  // flush counts too.
  return std::fclose(f) == 0 && ok;
}

}  // namespace tb
