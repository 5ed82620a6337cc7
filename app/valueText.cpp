/*
 * Formats file properties and gain for display, maps sample rates to index numbers, and resets tag
 * records. The format helpers are plain lookups with a fallback for values they do not list;
 * labelGain adds colour and a double-click signal to a text label.
 */
#include "app/valueText.h"

#include <cmath>

#include "engine/tonmorphTypes.h"

QString getFreqTextFromRawValue(int fs) {
  // Matched exactly. The M texts are cut to one decimal, not rounded, so 11289600 reads 11.2M; an
  // unlisted 22050 falls through to whole kilohertz, "22kHz".
  static const struct {
    int fs;
    const char* text;
  } table[] = {{44100, "44.1k"},    {48000, "48k"},     {88200, "88.2k"},   {96000, "96k"},
               {176400, "176.4k"},  {192000, "192k"},   {352800, "352.8k"}, {384000, "384k"},
               {705600, "705.6k"},  {768000, "768k"},   {2822400, "2.8M"},  {5644800, "5.6M"},
               {11289600, "11.2M"}, {22579200, "22.5M"}};
  for (const auto& row : table)
    if (row.fs == fs) return QString::fromLatin1(row.text) + "Hz";
  return QString::number(fs / 1000) + "kHz";
}

QString getFileTypeStringFromParam(int type) {
  static const char* const names[] = {"WAV(PCM)", "FLAC(PCM)", "DSF(DSD)", "DSDIFF(DSD)",
                                      "WSD(1bit)"};
  // The bound 5 is the length of the name list and has to change with it.
  return type >= 0 && type < 5 ? QString::fromLatin1(names[type]) : QString();
}

QString getChStringFromParam(int channels) {
  if (channels == 2) return QStringLiteral("STEREO");
  if (channels == 1) return QStringLiteral("MONO");
  return QString::number(channels) + "Channels";
}

QString getBitStringFromParam(int bits) {
  switch (bits) {
    case 1:
    case 16:
    case 24:
    case 32:
    case 64:
      return QString::number(bits) + "bit";
    default:
      // Unlisted depths take the plural, so 20 gives "20bits".
      return QString::number(bits) + "bits";
  }
}

// The numbers jump from 9 to 16 at the first megahertz rate. 44100 has no case of its own and gets
// 0, the same as an unknown rate.
int getFreqIndexFromFsValue(int fs) {
  switch (fs) {
    case 48000:
      return 1;
    case 88200:
      return 2;
    case 96000:
      return 3;
    case 176400:
      return 4;
    case 192000:
      return 5;
    case 352800:
      return 6;
    case 384000:
      return 7;
    case 705600:
      return 8;
    case 768000:
      return 9;
    case 2822400:
      return 16;
    case 5644800:
      return 17;
    case 11289600:
      return 18;
    case 22579200:
      return 19;
    default:
      return 0;
  }
}

void gInitTagInfo(tID3tagInfo* tag) {
  // Text pointers may be null. Others must have room for at least one element; just the terminator
  // is written, so older characters stay behind it.
  for (short* text : {tag->title, tag->artist, tag->album, tag->comment, tag->genre})
    if (text) text[0] = 0;
  tag->track = 0;
  tag->year = -1;
  tag->month = 0;
  tag->day = 0;
  // 0 would be a valid hour or minute, so -1 stands for no time.
  tag->hour = -1;
  tag->minute = -1;
  tag->tcSecond = -1;
  tag->tcFrame = -1;
  tag->albumArtValid = false;
}

labelGain::labelGain(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::RichText); }
labelGain::~labelGain() = default;

// Takes a linear factor: 2.0 shows 6.0 dB in red, 0.5 shows -6.0 dB in grey. The colour follows
// the unrounded value, so 1.003 shows a red 0.0.
void labelGain::setValueAndColor(double gain) {
  const double d = 20.0 * std::log10(gain);
  if (d > 0)
    setText("<font color=#828282>Gain = <font color=red>" + QString::number(d, 'f', 1) + " dB");
  else
    setText("<font color=#828282>Gain = " + QString::number(d, 'f', 1) + " dB");
}

// Without a call to the base class the press stays accepted and is not passed on to the parent
// widget.
void labelGain::mousePressEvent(QMouseEvent*) {}
void labelGain::mouseDoubleClickEvent(QMouseEvent*) { emit doubleClicked(); }
