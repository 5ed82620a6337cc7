// The main window's counter: a play position shown as a time, a sample count
// or a time code, and a typed text read back as a position. Pure functions;
// the main window adds the file's start time code in time-code mode.
#ifndef SCULPT_APP_COUNTERTEXT_H
#define SCULPT_APP_COUNTERTEXT_H

#include <QString>

#include "audio/timeCode.h"

struct tAudioFileRawMark;

enum tCounterMode : int {
  eCounterTime = 0,
  eCounterSamples = 1,
  eCounterTimecode = 2,
};

struct tCounterFormat {
  tCounterMode mode = eCounterTime;
  tTcFrameType frameType = eTc29_97Drop;
  int digits = 2;  // fraction digits in time mode, frame field width in time-code mode
};

// The counter's text for `samples` at `rate` (a rate <= 0 shows position 0).
QString counterText_format(const tCounterFormat& fmt, long long samples, int rate);

// The position a typed text stands for, in the format's mode. Time-code entries
// have `tcOffset` (the file's start time code) taken off. The result always lies
// in [0, total]: negative and malformed entries give 0, entries past the end
// give total. Returns false for an empty text (the caller shows the position
// again instead).
bool counterText_parse(const tCounterFormat& fmt, const QString& text, int rate, long long tcOffset,
                       unsigned long long total, long long* position);

// The counter's style sheet with the type size of the mode: the sample count is
// shown in 28-pixel type, times and time codes in 31-pixel type.
QString counterText_styleForMode(const QString& styleSheet, tCounterMode mode);

// "MARK = " and the name of the last mark at or before `samples` (names are
// 8-bit, at most 16 bytes, decoded in the local encoding).
QString counterText_markLabel(const tAudioFileRawMark* marks, int count, long long samples);

#endif
