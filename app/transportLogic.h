// Transport decisions of the main window that need no widgets: the message
// for a playback result, the tick's display delay and its latency ring, the
// mark jumps, the cursor's page position and the play start time.
#ifndef SCULPT_APP_TRANSPORTLOGIC_H
#define SCULPT_APP_TRANSPORTLOGIC_H

#include <QString>

#include "audio/audioFileInfo.h"

struct tAudioFileRawMark;

// The message box text for a playback result, or an empty string when the
// result shows no box (results >= 0, -30 nothing to play, -254/-255 stopped).
QString transport_resultMessage(int result);
// "Playback Failed" box text: the message, a line break and "[Code = N]".
QString transport_resultBoxText(int result);
bool transport_resultIsQuiet(int result);

// Ticks the display runs late: one output buffer in 45 ms ticks plus one, at
// most 7 (the ring's size). A rate <= 0 gives 1.
int transport_delayDepth(int frameSize, int outputRate);

// Output samples played, at the play rate, as a position in the file.
unsigned long long transport_filePosition(unsigned long long outputSamples, int fileRate,
                                          int playRate);

// The next mark after `position` (forward) or, backward, the last mark more
// than one second (`fileRate` samples) before it. -1 when there is none.
int transport_markSkip(const tAudioFileRawMark* marks, int count, long long position, int fileRate,
                       int direction);

// Overview level for a time zoom: the highest k in 1..6 with zoom greater than
// the level table's entry k-1, else 0.
int transport_levelForZoom(double zoom);
extern const int sWaveFormMaxThreashTable[7];

// The cursor's place in the visible page: (ratio*L - pageStart) / (L/zoom).
// Returns -1 (not visible) when the level is empty or the zoom is not positive.
double transport_pagePosition(double ratio, long long levelPoints, long long pageStart,
                              double zoom);

tTimeInfo transport_timeInfo(long long position, int fileRate);

// The latency ring of the tick: texts, positions and peak pairs shown D
// ticks after they were stored. The index always wraps inside the ring,
// also when D shrinks between ticks.
class tLatencyRing {
 public:
  static constexpr int kEntries = 7;
  struct Peak {
    double l = 0, r = 0;
  };

  void clear();
  // Every entry holds the same text and position (a jump: stop, play from IN).
  void fill(const QString& text, long long position);
  // Shows the stored text (returned), stores the new one, advances.
  QString pushText(const QString& text, long long position, int depth, long long* delayedPosition);
  Peak pushPeak(Peak p, int depth);
  int textIndex() const { return mTextIndex; }
  int peakIndex() const { return mPeakIndex; }
  // The text the next push would show (end-of-region display).
  QString currentText() const { return mTexts[mTextIndex]; }
  void advanceText(int depth);

 private:
  static int next(int i, int depth);
  QString mTexts[kEntries];
  long long mPositions[kEntries] = {};
  Peak mPeaks[kEntries];
  int mTextIndex = 0;
  int mPeakIndex = 0;
};

#endif
