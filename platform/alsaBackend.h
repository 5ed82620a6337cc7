// ALSA devices for the audio hardware layer.
//  * Every card's playback PCM device is listed as "hw:" device: the
//    exclusive path (hog mode is granted), named after its card, with the
//    rates and sample widths the hardware accepts.
//  * The "default" PCM is listed as "Default Output": the shared path (hog
//    mode refused), two channels.
//  * A machine without a sound card lists none of them; the virtual devices
//    stay. SCULPT_ALSA=0 leaves ALSA out entirely.
// The I/O thread zero-fills, calls the procedures, converts, writes with
// snd_pcm_writei and recovers from underruns. PCM goes out as S32_LE,
// S24_3LE or S16_LE, bit-exactly (DoP survives); native DSD physical formats
// (DSD bits in the top 16 bits of each word) as DSD_U16_BE, or DSD_U32_BE
// (two words per sample) where the device offers only that.
#ifndef SCULPT_PLATFORM_ALSABACKEND_H
#define SCULPT_PLATFORM_ALSABACKEND_H

#include <cstddef>
#include <cstdint>
#include <string>

extern const char* const kAlsaDefaultDeviceName;  // "Default Output"

// Packs native DSD from 32-bit little-endian words (DSD bytes b0 b1 in the
// top half, b0 earliest) of `frames` frames of `channels` channels:
// wordsPerSample 1 gives DSD_U16_BE (b0 b1 per channel and frame); 2 gives
// DSD_U32_BE (b0 b1 of frame 2k, then b0 b1 of frame 2k+1), frames even.
// Returns the bytes written to out.
size_t alsa_packNativeDsd(const uint8_t* words, uint32_t frames, uint32_t channels,
                          int wordsPerSample, uint8_t* out);

#endif
