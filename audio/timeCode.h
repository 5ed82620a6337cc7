// Sample positions <-> time code (hours, minutes, seconds, frames) for the
// film and video frame rates, drop-frame numbering included, and for decimal
// fractions of a second. Pure functions: no state, no allocation.
#ifndef SCULPT_AUDIO_TIMECODE_H
#define SCULPT_AUDIO_TIMECODE_H

#include <cstdint>

struct tTimeCode {
  uint32_t hours;    // 0..23
  uint32_t minutes;  // 0..59
  uint32_t seconds;  // 0..59
  uint32_t frames;   // frame in the second, or the fraction for the decimal types
};

// Any other value behaves as eTcHundredths.
enum tTcFrameType : int {
  eTc23_976 = 0,  // 24 numbered frames, time runs 1001/1000 slow
  eTc24 = 1,
  eTc25 = 2,
  eTc29_97Drop = 3,
  eTc29_97NonDrop = 4,
  eTc30Drop = 5,  // drop-frame numbering on a true 30 frames per second
  eTc30NonDrop = 6,
  eTcHundredths = 7,
  eTcThousandths = 8,
  eTcTenThousandths = 9,
};

// Fills all four fields of *tc. Hours wrap at 24.
void gTc_convSampleToTimeCode(unsigned long long pos, int fs, tTcFrameType type, tTimeCode* tc);
// Stores the first sample of the time code's frame (or fraction) in *pos:
// the sample whose time code is *tc.
void gTc_convTimeCodeToSample(tTimeCode* tc, unsigned long long* pos, int fs, tTcFrameType type);

#endif
