#pragma once
// WSD files (read only): the `gWSD` operation table (file type 4), plus the
// hex digit and rate code conversions shared by the format modules.
#include "formats/audioFile.h"

enum { kWsdDataStart = 2048, kWsdHeaderRead = 88 };

// 0..15 to "0".."9", "A".."F"; other values give 0.
unsigned char conv_bb_ab(unsigned char value);
// "0".."9", "A".."F", "a".."f" to 0..15; other characters give 0.
unsigned char conv_ab_bb(unsigned char ch);
// Sample rate to the start-time writers' rate code (0 for unlisted rates).
int convFsDef(unsigned rate);
