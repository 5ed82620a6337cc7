// Counter texts: time, samples and time code, and typed entries read back.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <random>

#include "app/counterText.h"
#include "engine/tonmorphTypes.h"

namespace {

// Checks counter texts in both directions: counterText_format turns a sample position and a rate
// into text, and counterText_parse turns a typed entry back into a position clamped to the file.
// Tables pin exact texts and edge cases, seeded random positions make the round trip through both
// functions, and a Python process recomputes the rounded fractions independently. The style sheet
// per mode and the mark label have tests of their own.
tCounterFormat fmt(tCounterMode mode, int digits = 2, tTcFrameType ft = eTc29_97Drop) {
  tCounterFormat f;
  f.mode = mode;
  f.digits = digits;
  f.frameType = ft;
  return f;
}

struct FormatRow {
  tCounterMode mode;
  int digits;
  long long samples;
  int rate;
  const char* text;
};

TEST(CounterFormat, TimeSamplesAndCarries) {
  // At 44100 Hz, 2866500 samples are exactly 65 s. 44099 samples are 99.998 hundredths, which
  // round to 100 and carry, but 9999.77 ten-thousandths, which truncate to 9999. At 384 kHz the
  // product 383999 * 10000 is about 3.84e9, too large for a signed 32-bit int.
  const FormatRow rows[] = {
      {eCounterTime, 2, 2866500, 44100, "00:01:05.00"},
      {eCounterTime, 2, 44099, 44100, "00:00:01.00"},  // fraction rounds to 100: carry
      {eCounterTime, 3, 4410, 44100, "00:00:00.100"},  // exactly 0.1 s, no carry
      {eCounterTime, 2, 3599LL * 44100 + 44099, 44100, "01:00:00.00"},  // seconds and minutes wrap
      {eCounterTime, 4, 44099, 44100, "00:00:00.9999"},                 // four digits truncate
      {eCounterTime, 2, 100LL * 3600 * 48000, 48000, "100:00:00.00"},   // hours in full
      {eCounterTime, 4, 383999, 384000, "00:00:00.9999"},      // 64-bit fraction at 384 kHz
      {eCounterTime, 4, 11289599, 11289600, "00:00:00.9999"},  // DSD rate
      {eCounterTime, 2, 2822400LL * 61 + 1411200, 2822400, "00:01:01.50"},
      {eCounterSamples, 2, 123456789, 44100, "123456789"},
      {eCounterTime, 2, -5, 44100, "00:00:00.00"},
      {eCounterTime, 3, 1000, 0, "00:00:00.000"},  // no rate: nothing divides
  };
  for (const FormatRow& r : rows) {
    EXPECT_EQ(counterText_format(fmt(r.mode, r.digits), r.samples, r.rate).toStdString(), r.text)
        << r.samples << " @ " << r.rate << " digits " << r.digits;
  }
}

TEST(CounterFormat, TimecodeForEveryFrameType) {
  // One hour exactly at 48 kHz: 29.97 non-drop runs slow, the others read 01:00:00;00.
  const struct {
    tTcFrameType ft;
    const char* text;
  } rows[] = {
      {eTc23_976, "00:59:56;09"},    {eTc24, "01:00:00;00"},           {eTc25, "01:00:00;00"},
      {eTc29_97Drop, "01:00:00;00"}, {eTc29_97NonDrop, "00:59:56;12"}, {eTc30Drop, "01:00:03;18"},
      {eTc30NonDrop, "01:00:00;00"},
  };
  // Worked for one hour: 29.97 fps counts 107892 whole frames. Numbered 30 to the second without
  // drops, that is 3596 s and 12 frames, 00:59:56;12. Drop numbering skips 108 numbers an hour,
  // which gives 108000 and 01:00:00;00. True 30 fps with drop numbering gives 108000 + 108 =
  // 108108, hence 01:00:03;18.
  for (const auto& r : rows)
    EXPECT_EQ(
        counterText_format(fmt(eCounterTimecode, 2, r.ft), 3600LL * 48000, 48000).toStdString(),
        r.text)
        << int(r.ft);
  // The frame field takes the width of the fraction digits.
  EXPECT_EQ(counterText_format(fmt(eCounterTimecode, 3, eTc25), 48000 + 48000 / 25 * 7, 48000),
            "00:00:01;007");
  // Hours wrap at 24 in time-code mode.
  EXPECT_EQ(counterText_format(fmt(eCounterTimecode, 2, eTc25), 25LL * 3600 * 44100, 44100),
            "01:00:00;00");
}

TEST(CounterFormat, StyleFollowsMode) {
  const QString sheet = QStringLiteral("QLineEdit { font-size: 31px; }");
  const QString small = counterText_styleForMode(sheet, eCounterSamples);
  EXPECT_EQ(small, "QLineEdit { font-size: 28px; }");
  // Starts from the reduced sheet: the 28px has to go back to 31px, so switching modes repeatedly
  // must not shrink the font step by step.
  EXPECT_EQ(counterText_styleForMode(small, eCounterTime), sheet);
  EXPECT_EQ(counterText_styleForMode(small, eCounterTimecode), sheet);
}

struct ParseRow {
  tCounterMode mode;
  int digits;
  const char* text;
  long long tcOffset;
  long long expected;
};

TEST(CounterParse, EntriesAreClampedToTheFile) {
  const int rate = 48000;
  // 28,800,000 samples, the upper clamp for the sample and time rows that run past the end.
  const unsigned long long total = 10ull * 60 * rate;  // ten minutes
  // Missing leading parts count as zero and a short fraction is filled up to the unit: "1:05.5" is
  // 65 s and 50 hundredths, 3,144,000 samples. In time-code rows tcOffset is in samples and is
  // subtracted before the clamp, so 5 s less an offset of 3 s gives 96000, and 2 s less 3 s gives
  // 0.
  const ParseRow rows[] = {
      {eCounterSamples, 2, "12345", 0, 12345},
      {eCounterSamples, 2, "-5", 0, 0},
      {eCounterSamples, 2, "abc", 0, 0},
      {eCounterSamples, 2, "999999999999", 0, (long long)total},  // past the end: the end
      {eCounterTime, 2, "00:01:05.50", 0, 65LL * rate + rate / 2},
      {eCounterTime, 2, "1:05.5", 0, 65LL * rate + rate / 2},  // ".5" is 50 hundredths
      {eCounterTime, 3, "0:0:1.5", 0, rate + rate / 2},
      {eCounterTime, 4, "0:0:0.25", 0, rate / 4},
      {eCounterTime, 2, "0:0:0.567", 0, rate * 56 / 100},  // digits beyond the unit dropped
      {eCounterTime, 2, "-1:00", 0, 0},                    // pasted negative time
      {eCounterTime, 2, "::", 0, 0},
      {eCounterTime, 2, "x:y.z", 0, 0},
      {eCounterTime, 2, "99:00:00.00", 0, (long long)total},
      {eCounterTime, 2, "123456789012345678901234567890", 0, 0},  // unreadable part
      {eCounterTimecode, 2, "00:00:02;00", 0, 2LL * rate},
      {eCounterTimecode, 2, "00:00:02;00", 3LL * rate, 0},  // before the start time code
      {eCounterTimecode, 2, "00:00:05;00", 3LL * rate, 2LL * rate},
      {eCounterTimecode, 2, "-3;-4", 0, 0},
  };
  for (const ParseRow& r : rows) {
    // -1 lies outside every valid result, so a parse that returns true without writing the
    // position fails the comparison.
    long long pos = -1;
    tCounterFormat f = fmt(r.mode, r.digits, eTc25);
    // Unreadable text still counts as an entry and returns true with position 0; the refused case
    // is the empty text below.
    ASSERT_TRUE(counterText_parse(f, QString::fromLatin1(r.text), rate, r.tcOffset, total, &pos))
        << r.text;
    EXPECT_EQ(pos, r.expected) << r.text << " mode " << int(r.mode);
  }
  long long pos = 7;
  // An empty entry returns false and must leave the position as it was, which the 7 makes visible.
  EXPECT_FALSE(counterText_parse(fmt(eCounterTime), QString(), rate, 0, total, &pos));
  EXPECT_EQ(pos, 7);
  // Nothing open: every entry is position 0.
  EXPECT_TRUE(
      counterText_parse(fmt(eCounterTime), QStringLiteral("00:01:00.00"), rate, 0, 0, &pos));
  EXPECT_EQ(pos, 0);
}

TEST(CounterParse, ShownTextsReadBackToTheirPosition) {
  // Every shown time (4 digits, truncated) and time code reads back to a
  // position at or before the shown one, in the same unit.
  std::mt19937_64 rng(7);
  for (int rate : {44100, 48000, 96000, 192000, 384000, 2822400, 11289600}) {
    const unsigned long long total = 3ull * 3600 * rate;
    for (int i = 0; i < 200; ++i) {
      // Keeps s inside the file so that the clamp never hides an error. At 11289600 Hz the total
      // is about 1.2e11, beyond 32 bits, hence the 64-bit generator.
      const long long s = (long long)(rng() % total);
      long long back = -1;
      const QString t4 = counterText_format(fmt(eCounterTime, 4), s, rate);
      ASSERT_TRUE(counterText_parse(fmt(eCounterTime, 4), t4, rate, 0, total, &back));
      EXPECT_LE(back, s);
      // Parsing must pick the first sample that shows the same text. At 44100 Hz a ten-thousandth
      // is 4.41 samples, so ".0001" covers samples 5 to 8; reading it back as 4 would show
      // ".0000".
      EXPECT_EQ(counterText_format(fmt(eCounterTime, 4), back, rate), t4) << rate << " " << s;
      const QString tc = counterText_format(fmt(eCounterTimecode, 2, eTc29_97Drop), s, rate);
      ASSERT_TRUE(
          counterText_parse(fmt(eCounterTimecode, 2, eTc29_97Drop), tc, rate, 0, total, &back));
      EXPECT_EQ(counterText_format(fmt(eCounterTimecode, 2, eTc29_97Drop), back, rate), tc)
          << rate << " " << s;
    }
  }
}

TEST(CounterFormat, RoundingMatchesSinglePrecisionArithmetic) {
  // numpy float32 computes the 2- and 3-digit fractions independently.
  std::mt19937_64 rng(11);
  const int rates[] = {44100,  48000,  88200,  96000,   176400,
                       192000, 352800, 384000, 2822400, 5644800};
  QStringList lines;
  QVector<QString> ours;
  for (int rate : rates) {
    for (int i = 0; i < 300; ++i) {
      const long long s = (long long)(rng() % (unsigned long long)(rate * 7200LL));
      // Four digits are left out because they truncate, while the script models rounding.
      for (int digits : {2, 3}) {
        lines << QStringLiteral("%1 %2 %3").arg(s).arg(rate).arg(digits);
        ours << counterText_format(fmt(eCounterTime, digits), s, rate);
      }
    }
  }
  // Each step is forced back to float32, because a product or quotient kept in double could round
  // the other way near a half. A fraction that reaches the scale becomes 0 and adds a second, the
  // same carry as in the table above.
  const char* script = R"PY(
import sys, numpy as np
out = []
for line in sys.stdin.read().split('\n'):
    if not line: continue
    s, r, d = map(int, line.split())
    t, q = s // r, s % r
    scale = np.float32(1000.0 if d == 3 else 100.0)
    v = np.float32(np.float32(q) * scale)
    v = np.float32(v / np.float32(r))
    v = np.float32(v + np.float32(0.5))
    f = int(v)
    if f >= int(scale):
        f = 0; t += 1
    out.append('%02d:%02d:%02d.%0*d' % (t // 3600, (t // 60) % 60, t % 60, d, f))
print('\n'.join(out))
)PY";
  QProcess py;
  py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script)});
  ASSERT_TRUE(py.waitForStarted());
  py.write(lines.join(QLatin1Char('\n')).toLatin1());
  // The script reads its input to the end before it computes, so without this close it would wait
  // until the 60 s limit.
  py.closeWriteChannel();
  ASSERT_TRUE(py.waitForFinished(60000));
  ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
  const QStringList theirs =
      QString::fromLatin1(py.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
  // ours, theirs and lines share one index; a missing output line would shift the pairs and read
  // past the end of theirs.
  ASSERT_EQ(theirs.size(), ours.size());
  for (int i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], theirs[i]) << lines[i].toStdString();
}

TEST(CounterMarkLabel, LastMarkAtOrBeforeThePosition) {
  tAudioFileRawMark marks[3] = {};
  std::snprintf(marks[0].name, sizeof marks[0].name, "%s", "Intro");
  marks[0].position = 100;
  std::memcpy(marks[1].name, "ExactlySixteenBy", 16);  // no terminator: 16 bytes at most
  marks[1].position = 200;
  std::snprintf(marks[2].name, sizeof marks[2].name, "%s", "Coda");
  marks[2].position = 300;
  // Marks stand in ascending order. Position 50 comes before the first mark and leaves the bare
  // prefix, 100 already belongs to the mark at 100, and 299 still belongs to the one at 200.
  EXPECT_EQ(counterText_markLabel(marks, 3, 50), "MARK = ");
  EXPECT_EQ(counterText_markLabel(marks, 3, 100), "MARK = Intro");
  EXPECT_EQ(counterText_markLabel(marks, 3, 299), "MARK = ExactlySixteenBy");
  EXPECT_EQ(counterText_markLabel(marks, 3, 1000), "MARK = Coda");
  EXPECT_EQ(counterText_markLabel(nullptr, 0, 1000), "MARK = ");
}

}  // namespace
