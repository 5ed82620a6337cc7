/*
 * Turns playback numbers into what the main window shows or does next. The free functions keep no
 * state and answer unusable input with a fixed value such as 0, 1 or -1. tLatencyRing holds the
 * only changing state: texts, positions and peaks wait there for the number of ticks passed as the
 * depth, so that the display matches the delayed sound.
 */
#include "app/transportLogic.h"

#include "engine/tonmorphTypes.h"

// Must stay in ascending order for transport_levelForZoom(), which reads the first six entries.
const int sWaveFormMaxThreashTable[7] = {4, 8, 16, 32, 128, 1024, 2048};

QString transport_resultMessage(int result) {
  // Quiet results leave here, so the default below is reached just by unlisted negative codes such
  // as -6 or -31.
  if (transport_resultIsQuiet(result)) return QString();
  switch (result) {
    case -1:
      return QStringLiteral("Open file failed.");
    case -2:
      return QStringLiteral("File not opened.");
    case -3:
    case -26:
      return QStringLiteral("Export failed.");
    case -4:
    case -5:
    case -11:
    case -12:
    case -15:
    case -19:
    case -22:
    case -36:
    case -122:
      return QStringLiteral("Insufficient memory.");
    case -7:
    case -8:
    case -9:
    case -33:
    case -34:
    case -35:
      return QStringLiteral("Unsupported audio file.");
    case -10:
      return QStringLiteral("Create file failid.");
    case -13:
    case -14:
      return QStringLiteral("Read file failed.");
    case -16:
    case -17:
    case -18:
    case -20:
    case -21:
    case -23:
    case -24:
    case -25:
    case -27:
    case -32:
      return QStringLiteral("Convert format failed.");
    case -28:
    case -29:
      return QStringLiteral("Write file failed.");
    default:
      return QStringLiteral("Unexpected failure.");
  }
}

bool transport_resultIsQuiet(int result) {
  return result >= 0 || result == -30 || result == -254 || result == -255;
}

// A quiet result would give an empty first line above the code, so test for it before showing a
// box.
QString transport_resultBoxText(int result) {
  return transport_resultMessage(result) + QLatin1Char('\n') +
         QStringLiteral("[Code = %1]").arg(result);
}

int transport_delayDepth(int frameSize, int outputRate) {
  if (outputRate <= 0 || frameSize <= 0) return 1;
  // Single precision as the display always has computed it.
  const float d =
      static_cast<float>(frameSize) * 1000.0f / (static_cast<float>(outputRate) * 45.0f) + 1.0f;
  // Truncated, not rounded: 2048 frames at 44100 Hz give 2.03 and so 2 ticks, while 16384 frames
  // give 9.26 and are cut to 7.
  int depth = static_cast<int>(d);
  if (depth > tLatencyRing::kEntries) depth = tLatencyRing::kEntries;
  if (depth < 1) depth = 1;
  return depth;
}

unsigned long long transport_filePosition(unsigned long long outputSamples, int fileRate,
                                          int playRate) {
  if (fileRate <= 0 || playRate <= 0) return 0;
  // long double keeps the product exact for any DSD rate and length.
  const long double v = static_cast<long double>(outputSamples) * fileRate / playRate;
  // The fraction is dropped. For example, 96000 samples played at 48000 Hz from a 44100 Hz file
  // give position 88200.
  return v <= 0 ? 0ull : static_cast<unsigned long long>(v);
}

// The first match in scan order wins, so the marks must be sorted by position for it to be the
// nearest. A mark exactly at the position is not a forward target.
int transport_markSkip(const tAudioFileRawMark* marks, int count, long long position, int fileRate,
                       int direction) {
  if (!marks || count <= 0) return -1;
  if (count > kTmMarkCapacity) count = kTmMarkCapacity;
  if (direction >= 0) {
    for (int i = 0; i < count; ++i)
      if (static_cast<long long>(marks[i].position) > position) return i;
    return -1;
  }
  // The one-second margin lets a jump back pass a mark that has just been played. At 44100 Hz and
  // position 100000, a mark at 60000 is too close and one at 50000 is taken.
  for (int i = count - 1; i >= 0; --i)
    if (static_cast<long long>(marks[i].position) + fileRate < position) return i;
  return -1;
}

int transport_levelForZoom(double zoom) {
  // Searching from the top finds the highest level first. Zoom 20 exceeds 16 but not 32 and gives
  // 3; zoom 16 itself gives 2, as the comparison is strict.
  for (int k = 6; k >= 1; --k)
    if (zoom > sWaveFormMaxThreashTable[k - 1]) return k;
  return 0;
}

double transport_pagePosition(double ratio, long long levelPoints, long long pageStart,
                              double zoom) {
  // Written as a negation so that a NaN zoom is rejected too.
  if (levelPoints <= 0 || !(zoom > 0)) return -1.0;
  const double page = static_cast<double>(levelPoints) / zoom;
  // With ratio 0.5, 1000 points, zoom 4 and page start 400, the page is 250 points wide and the
  // result 0.4. Nothing is clamped: values below 0 or above 1 lie outside the page.
  return (ratio * static_cast<double>(levelPoints) - static_cast<double>(pageStart)) / page;
}

tTimeInfo transport_timeInfo(long long position, int fileRate) {
  tTimeInfo t{0, 0, 0};
  if (fileRate <= 0 || position < 0) return t;
  // Widened so that r * 60 cannot overflow, as it would in a 32-bit int above 35791394.
  const long long r = fileRate;
  // Position 5534550 at 44100 Hz is 125.5 seconds and splits into 2 minutes, 5 seconds and 50
  // hundredths.
  t.minutes = static_cast<unsigned char>(position / (r * 60));
  t.seconds = static_cast<unsigned char>((position / r) % 60);
  // 128-bit product: position * 100 overflows for long DSD files only past
  // 10^17 samples, but the rule costs nothing.
  t.hundredths = static_cast<unsigned char>((static_cast<__int128>(position) * 100 / r) % 100);
  return t;
}

void tLatencyRing::clear() {
  for (int i = 0; i < kEntries; ++i) {
    mTexts[i].clear();
    mPositions[i] = 0;
    mPeaks[i] = Peak{};
  }
  mTextIndex = 0;
  mPeakIndex = 0;
}

// Leaves the indexes and the peaks alone; with equal entries, the next push shows this text at any
// depth.
void tLatencyRing::fill(const QString& text, long long position) {
  for (int i = 0; i < kEntries; ++i) {
    mTexts[i] = text;
    mPositions[i] = position;
  }
}

int tLatencyRing::next(int i, int depth) {
  if (depth < 1) depth = 1;
  if (depth > kEntries) depth = kEntries;
  // Using >= rather than == brings back an index left beyond a smaller depth: 6 with depth 3 goes
  // to 0.
  if (++i >= depth) i = 0;
  return i;
}

// Steps past a text without storing a new one, so currentText() can read out those still waiting.
void tLatencyRing::advanceText(int depth) { mTextIndex = next(mTextIndex, depth); }

QString tLatencyRing::pushText(const QString& text, long long position, int depth,
                               long long* delayedPosition) {
  if (mTextIndex >= kEntries) mTextIndex = 0;
  const QString shown = mTexts[mTextIndex];
  // A text goes in at the old index and its position at the new one, one slot further. With depth
  // 3 from index 0 they land in slots 0 and 1, and the fourth push returns both.
  mTexts[mTextIndex] = text;
  mTextIndex = next(mTextIndex, depth);
  // The ring's position at the new index is the one stored D ticks ago;
  // the new position then takes its place.
  if (delayedPosition) *delayedPosition = mPositions[mTextIndex];
  mPositions[mTextIndex] = position;
  return shown;
}

// Peaks have their own index, so they can be pushed on ticks that push no text.
tLatencyRing::Peak tLatencyRing::pushPeak(Peak p, int depth) {
  if (mPeakIndex >= kEntries) mPeakIndex = 0;
  const Peak shown = mPeaks[mPeakIndex];
  mPeaks[mPeakIndex] = p;
  mPeakIndex = next(mPeakIndex, depth);
  return shown;
}
