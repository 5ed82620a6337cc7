#pragma once
// Texts of a file's facts (rate, type, channels, bits), the play-rate
// index, the reset of a tag record, and the gain label of the main window.
#include <QtCore/QString>
#include <QtWidgets/QLabel>

struct tID3tagInfo;

QString getFreqTextFromRawValue(int fs);       // "44.1kHz", "2.8MHz", else fs/1000 + "kHz"
QString getFileTypeStringFromParam(int type);  // "WAV(PCM)" ... "WSD(1bit)", else empty
QString getChStringFromParam(int channels);    // "STEREO", "MONO", else "<n>Channels"
QString getBitStringFromParam(int bits);       // "1bit" ... "64bit", else "<n>bits"
int getFreqIndexFromFsValue(int fs);  // the sample-rate index; 0 for 44100 and unknown rates
// Empties the five texts (buffers kept), track 0, year/hour/minute and the
// time-code second/frame -1, month/day 0, no album art. The track total,
// album-art path and start time reference are kept.
void gInitTagInfo(tID3tagInfo* tag);

// The edit gain of the track: "Gain = x.x dB" in grey, the value red above 0 dB.
class labelGain : public QLabel {
  Q_OBJECT
 public:
  explicit labelGain(QWidget* parent = nullptr);
  ~labelGain() override;
  void setValueAndColor(double gain);  // linear gain factor
 signals:
  void doubleClicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};
