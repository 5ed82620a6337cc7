// The mixer window: one channel strip per track and the master strip side by
// side; each strip's volume and pan become that track's 2 x 2 gain matrix in
// the main window's mix record.
#pragma once

#include <QDialog>

#include "audio/audioEngine.h"

class chstrip;
class masterstrip;

namespace Ui {
class mixer;
}

// The gain law of one track's entry: volume (dB) and pan to the four gains,
// a cosine balance for stereo (channels 2), a constant-power pan otherwise.
void mixRecalcGains(tMixTrackParam& e);

class mixer : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kMaxStrips = kMixMaxTracks;

  explicit mixer(QWidget* parent = nullptr);
  ~mixer() override;

  // Mode 1: a strip for the track just added (the record's track count - 1).
  // A strip that already exists for that track is shown again and its values
  // are written back into the record; beyond eight strips the append is
  // refused. Returns false when no strip serves the track.
  bool addDelTrack(int mode);
  void recalMixParam(int track);

  Ui::mixer* ui;
  int mStripCount = 0;
  tMixParam* mMixParam = nullptr;
  chstrip* mStrips[kMaxStrips] = {};
  masterstrip* mMasterStrip = nullptr;

 public slots:
  void volumeChanged(int track);
  void panChanged(int track);

 private:
  chstrip* createStrip(int track);
  void placeStrips();
  tMixTrackParam* entry(int track);
};
