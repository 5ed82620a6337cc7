/*
 * Packs the 32-bit words of an I/O procedure into a device's integer samples.
 * hal_convertToPhysical checks the format once, then passes each sample through hal_floatToInt32
 * when it is float and on to the packed writer. The reader undoes the writer for the bits that
 * were kept. Nothing here holds state.
 */
#include "platform/sampleConvert.h"

#include <cmath>
#include <cstring>

int32_t hal_floatToInt32(float f) {
  double d = double(f);
  // NaN passes both clip tests, as its comparisons are false, so it becomes silence here.
  if (std::isnan(d)) return 0;
  if (d > 1.0) d = 1.0;
  if (d < -1.0) d = -1.0;
  d *= 2147483648.0;
  d = std::nearbyint(d);
  // 1.0 scales to 2147483648, one more than int32_t can hold, and the cast below would be
  // undefined.
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return int32_t(d);
}

uint32_t hal_physicalSampleBytes(const tHalStreamFormat& fmt) {
  if (fmt.channels == 0 || fmt.bytesPerFrame % fmt.channels != 0) return 0;
  if (fmt.flags & kHalFmtFloat) return 0;
  uint32_t b = fmt.bytesPerFrame / fmt.channels;
  if ((b != 2 && b != 3 && b != 4) || fmt.bitsPerChannel != b * 8) return 0;
  return b;
}

int32_t hal_readPackedSample(const uint8_t* p, uint32_t bytes, bool bigEndian) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < bytes; ++i) {
    uint32_t byte = bigEndian ? p[i] : p[bytes - 1 - i];
    v = (v << 8) | byte;
  }
  return int32_t(v << (32 - 8 * bytes));
}

void hal_writePackedSample(int32_t v, uint8_t* p, uint32_t bytes, bool bigEndian) {
  // Truncates rather than rounds: 0x12345678 in 3 bytes becomes 0x123456, stored little-endian as
  // 56 34 12.
  uint32_t u = uint32_t(v) >> (32 - 8 * bytes);
  for (uint32_t i = 0; i < bytes; ++i) {
    uint8_t byte = uint8_t(u >> (8 * i));
    if (bigEndian)
      p[bytes - 1 - i] = byte;
    else
      p[i] = byte;
  }
}

uint32_t hal_convertToPhysical(const void* io, bool integer, uint32_t samples,
                               const tHalStreamFormat& phys, uint8_t* out) {
  uint32_t b = hal_physicalSampleBytes(phys);
  if (b == 0) return 0;
  bool be = (phys.flags & kHalFmtBigEndian) != 0;
  if (integer) {
    const int32_t* s = static_cast<const int32_t*>(io);
    if (b == 4 && !be) {
      std::memcpy(out, s, size_t(samples) * 4);
    } else {
      for (uint32_t i = 0; i < samples; ++i)
        hal_writePackedSample(s[i], out + size_t(i) * b, b, be);
    }
  } else {
    const float* s = static_cast<const float*>(io);
    for (uint32_t i = 0; i < samples; ++i)
      hal_writePackedSample(hal_floatToInt32(s[i]), out + size_t(i) * b, b, be);
  }
  return samples * b;
}
