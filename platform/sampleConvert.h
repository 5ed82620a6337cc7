// Sample conversion between the I/O procedure's 32-bit words and a device's
// integer physical format, and the queue formats' integer words. Pure
// functions, shared by every back end and reachable by tests.
#ifndef SCULPT_PLATFORM_SAMPLECONVERT_H
#define SCULPT_PLATFORM_SAMPLECONVERT_H

#include "platform/audioHal.h"

#include <cstdint>

// Float sample to a 32-bit word: clip to [-1, 1], scale by 2^31, round to
// nearest (ties to even), saturate. Bit-exact for every float that encodes
// an integer word of 24 significant bits or fewer.
int32_t hal_floatToInt32(float f);

// Bytes of one sample in a physical format (2, 3 or 4), 0 when the format is
// not one the layer can write (signed packed integers of 16, 24 or 32 bits).
uint32_t hal_physicalSampleBytes(const tHalStreamFormat& fmt);

// Converts `samples` 32-bit words (float when !integer, else int32) into the
// physical format, keeping the top bits; returns the bytes written.
uint32_t hal_convertToPhysical(const void* io, bool integer, uint32_t samples,
                               const tHalStreamFormat& phys, uint8_t* out);

// Reads one integer sample of a packed format (16, 24 or 32 bits, either byte
// order) as a top-aligned 32-bit word.
int32_t hal_readPackedSample(const uint8_t* p, uint32_t bytes, bool bigEndian);
void hal_writePackedSample(int32_t v, uint8_t* p, uint32_t bytes, bool bigEndian);

#endif
