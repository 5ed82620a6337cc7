/*
 * Converts a sample position to counter text and typed text back to a position, in one of three
 * modes. Formatting splits the position into whole seconds and a rest, and parsing splits the text
 * at the mode's separator, reads the clock part and rebuilds samples through the time code
 * conversion. Parsing is lenient: unreadable parts count as 0, and results are limited to the
 * file's length. The style and mark label helpers serve the same display.
 */
#include "app/counterText.h"

#include <QStringList>

#include "engine/tonmorphTypes.h"

namespace {

QString twoDigits(unsigned long long v) {
  return QString::number(v).rightJustified(2, QLatin1Char('0'));
}

QString padded(unsigned long long v, int width) {
  return QString::number(v).rightJustified(width, QLatin1Char('0'));
}

int clampDigits(int digits) { return digits < 2 ? 2 : (digits > 4 ? 4 : digits); }

// A decimal integer part of an entry; unreadable or missing text reads 0.
long long readPart(const QStringList& parts, int index) {
  if (index < 0 || index >= parts.size()) return 0;
  bool ok = false;
  const long long v = parts[index].trimmed().toLongLong(&ok);
  return ok ? v : 0;
}

// hours:minutes:seconds as a signed count of seconds (the last part is seconds).
long long readClock(const QString& text) {
  // Parts are counted from the end, so "90" and "1:30" both mean 90 seconds; parts before the
  // hours are ignored. Signs apply to each part alone: "-1:30" is -60 + 30 = -30.
  const QStringList parts = text.split(QLatin1Char(':'));
  const int n = parts.size();
  const long long s = readPart(parts, n - 1);
  const long long m = n >= 2 ? readPart(parts, n - 2) : 0;
  const long long h = n >= 3 ? readPart(parts, n - 3) : 0;
  // Each part is bounded well below overflow before the sum (a pasted
  // 30-digit number reads as unreadable, i.e. 0).
  auto bound = [](long long v) {
    return v > 1000000000LL ? 1000000000LL : (v < -1000000000LL ? -1000000000LL : v);
  };
  return bound(h) * 3600 + bound(m) * 60 + bound(s);
}

long long clampPosition(long long v, unsigned long long total) {
  if (v < 0) return 0;
  // Negative values have already returned, so the cast to unsigned keeps the value.
  if (static_cast<unsigned long long>(v) > total) return static_cast<long long>(total);
  return v;
}

}  // namespace

QString counterText_format(const tCounterFormat& fmt, long long samples, int rate) {
  const int digits = clampDigits(fmt.digits);
  const unsigned long long s = samples < 0 ? 0ull : static_cast<unsigned long long>(samples);
  // A sample count needs no rate, so this comes before the rate test.
  if (fmt.mode == eCounterSamples) return QString::number(s);
  // The time branch below divides by the rate, so a rate of 0 must not get past here.
  if (rate <= 0) {
    const QString frac = padded(0, digits);
    return fmt.mode == eCounterTimecode ? QStringLiteral("00:00:00;") + frac
                                        : QStringLiteral("00:00:00.") + frac;
  }
  if (fmt.mode == eCounterTimecode) {
    tTimeCode tc{};
    gTc_convSampleToTimeCode(s, rate, fmt.frameType, &tc);
    return twoDigits(tc.hours) + QLatin1Char(':') + twoDigits(tc.minutes) + QLatin1Char(':') +
           twoDigits(tc.seconds) + QLatin1Char(';') + padded(tc.frames, digits);
  }
  const unsigned long long r = static_cast<unsigned long long>(rate);
  unsigned long long t = s / r;
  const unsigned long long q = s % r;
  unsigned long long f = 0;
  if (digits == 4) {
    // Truncated, not rounded: since q is less than r the result stays at or below 9999 and needs
    // no carry.
    f = q * 10000ull / r;  // 64-bit: q * 10000 overflows 32 bits above 214 kHz
  } else {
    // Rounded in single precision, as the counter always has shown it.
    const float scale = digits == 3 ? 1000.0f : 100.0f;
    const float v = static_cast<float>(q) * scale / static_cast<float>(r) + 0.5f;
    f = static_cast<unsigned long long>(v);
    // At 48000 Hz with two digits, a rest of 47999 gives about 99.998 + 0.5, so 100: the field
    // shows 00 and the seconds go up by one.
    if (f >= static_cast<unsigned long long>(scale)) {
      f = 0;
      ++t;  // carries through seconds, minutes and hours below
    }
  }
  // Hours do not wrap at 24 and may grow beyond two digits.
  const unsigned long long hours = t / 3600;
  const unsigned long long minutes = (t / 60) % 60;
  const unsigned long long seconds = t % 60;
  return twoDigits(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':') +
         twoDigits(seconds) + QLatin1Char('.') + padded(f, digits);
}

bool counterText_parse(const tCounterFormat& fmt, const QString& text, int rate, long long tcOffset,
                       unsigned long long total, long long* position) {
  // On both false returns *position is left untouched.
  if (!position) return false;
  if (text.isEmpty()) return false;
  const int digits = clampDigits(fmt.digits);
  if (fmt.mode == eCounterSamples) {
    bool ok = false;
    const long long v = text.trimmed().toLongLong(&ok);
    *position = clampPosition(ok ? v : 0, total);
    return true;
  }
  if (rate <= 0) {
    *position = 0;
    return true;
  }
  const QChar sep = fmt.mode == eCounterTimecode ? QLatin1Char(';') : QLatin1Char('.');
  const QStringList halves = text.split(sep);
  const long long clock = readClock(halves[0]);
  // Has to precede the casts below, which would turn negative parts into huge unsigned ones.
  if (clock < 0) {
    *position = 0;
    return true;
  }
  tTimeCode tc{};
  // Splitting the total again normalises the entry: "0:90" becomes 1 minute and 30 seconds.
  tc.hours = static_cast<uint32_t>(clock / 3600);
  tc.minutes = static_cast<uint32_t>((clock / 60) % 60);
  tc.seconds = static_cast<uint32_t>(clock % 60);
  unsigned long long pos = 0;
  if (fmt.mode == eCounterTimecode) {
    long long frames = 0;
    if (halves.size() >= 2) {
      bool ok = false;
      const double v = halves[1].trimmed().toDouble(&ok);
      // The limit keeps the value within the 32-bit frames field; a typed "12.7" counts as 12
      // frames.
      frames = ok && v > 0 && v < 1e6 ? static_cast<long long>(v) : 0;
    }
    tc.frames = static_cast<uint32_t>(frames);
    gTc_convTimeCodeToSample(&tc, &pos, rate, fmt.frameType);
    // Subtracted as signed numbers, so a time code before the file's start goes negative and is
    // limited to 0.
    const long long p = static_cast<long long>(pos) - tcOffset;
    *position = clampPosition(p, total);
    return true;
  }
  // Time mode: the typed fraction is brought to the unit shown (".5" with two
  // digits is 50 hundredths); digits beyond the unit are dropped.
  unsigned long long units = 0;
  if (halves.size() >= 2) {
    QString frac;
    for (QChar c : halves[1].trimmed()) {
      if (!c.isDigit()) break;
      frac.append(c);
    }
    frac = frac.left(digits).leftJustified(digits, QLatin1Char('0'));
    units = frac.toULongLong();
  }
  // The frames field carries the fraction here, and unit tells the conversion its scale. "0:01.5"
  // with two digits becomes 1 second and 50 hundredths.
  tc.frames = static_cast<uint32_t>(units);
  const tTcFrameType unit =
      digits == 4 ? eTcTenThousandths : (digits == 3 ? eTcThousandths : eTcHundredths);
  gTc_convTimeCodeToSample(&tc, &pos, rate, unit);
  *position = clampPosition(
      static_cast<long long>(pos > 0x7fffffffffffffffull ? 0x7fffffffffffffffull : pos), total);
  return true;
}

QString counterText_styleForMode(const QString& styleSheet, tCounterMode mode) {
  QString s = styleSheet;
  // Replaces each occurrence of the size in the sheet, not just the counter's own rule. A sheet
  // that already has the mode's size comes back unchanged.
  if (mode == eCounterSamples)
    s.replace(QStringLiteral("31px"), QStringLiteral("28px"));
  else
    s.replace(QStringLiteral("28px"), QStringLiteral("31px"));
  return s;
}

QString counterText_markLabel(const tAudioFileRawMark* marks, int count, long long samples) {
  QString label = QStringLiteral("MARK = ");
  if (!marks || count <= 0) return label;
  if (count > kTmMarkCapacity) count = kTmMarkCapacity;
  int last = -1;
  for (int i = 0; i < count; ++i) {
    // Stopping at the first later mark relies on marks sorted by position. Of several marks at the
    // same position the last one is taken.
    if (static_cast<long long>(marks[i].position) > samples) break;
    last = i;
  }
  if (last < 0) return label;
  // A name may fill its whole field without a closing NUL, so the length is bounded and passed on
  // explicitly.
  int len = 0;
  while (len < kTmMarkNameSize && marks[last].name[len] != '\0') ++len;
  return label + QString::fromLocal8Bit(marks[last].name, len);
}
