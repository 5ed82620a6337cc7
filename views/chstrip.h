// The mixer's channel strip (volume fader and entry, pan fader and entry,
// meter, track icon) and the master strip (volume fader and entry only).
// A channel strip reports every change with its track number; the master
// strip keeps its fader and entry in step and reports nothing.
#pragma once

#include <QString>
#include <QWidget>

class chStripMeter;
class WidgetMixvolBase;

namespace Ui {
class chstrip;
class masterstrip;
}  // namespace Ui

// Shared by both strips.
// The volume (dB) of a volume-fader position: the last table entry at or
// above the cap's position, scanning from the bottom of the table.
float stripVolumeAtPosition(const WidgetMixvolBase* fader, int position);
// A typed volume: a number with a decimal point, clamped to -120..+6 (the
// infinities too); a text that is no number, or NaN, gives -16.
double stripVolumeFromText(const QString& text);
// "L20", "C", "R35" for pans -100..+100 (clamped).
QString stripPanText(int pan);
// A typed pan: an optional sign letter (+, R, r, -, L, l), then an integer
// clamped to 0..100; anything else is 0 (centre).
int stripPanFromText(const QString& text);
// The pan of a pan-fader position for a fader of the given width.
int stripPanAtPosition(int position, int faderWidth);

class chstrip : public QWidget {
  Q_OBJECT
 public:
  explicit chstrip(QWidget* parent = nullptr);
  ~chstrip() override;

  void setTrackNumber(int track);
  void setPanValue(int pan);

  Ui::chstrip* ui;
  chStripMeter* mMeter = nullptr;
  float mVolume = 0.0f;
  int mPan = 0;
  int mTrackNumber = -1;

 signals:
  void reportVolumeChanged(int track);
  void reportPanChanged(int track);

 public slots:
  void volChanged(int position);
  void panChanged(int position);
  void volChangedFixed();
  void panChangedFixed();
  void on_lineEditPan_editingFinished();
  void on_lineEditVol_editingFinished();
};

class masterstrip : public QWidget {
  Q_OBJECT
 public:
  explicit masterstrip(QWidget* parent = nullptr);
  ~masterstrip() override;

  Ui::masterstrip* ui;

 public slots:
  void volChanged(int position);
  void volChangedFixed();
  void on_lineEditVol_editingFinished();
};

// Track icons by track number.
QString stripTrackIcon(int track);
