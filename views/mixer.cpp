/*
 * Keeps the strips in an array indexed by track number and turns each one's volume and pan into
 * the gains of that track's entry in the mix record. A strip's change signal carries its track
 * number; the slot copies the one changed value into the entry and recalculates the gains. While
 * mMixParam is null, entry() gives null and the slots do nothing. addDelTrack takes the track to
 * serve from the record's count.
 */
#include "views/mixer.h"

#include <cmath>

#include "ui_mixer.h"
#include "views/chStripMeter.h"
#include "views/chstrip.h"

// A volume of -20 gives a = 0.1. In stereo only the side away from the pan is lowered: pan 50
// leaves the right at a and puts the left at a * cos(pi / 4), about 0.707 a.
void mixRecalcGains(tMixTrackParam& e) {
  const double pi = 3.14159265358979323846;
  const double a = std::pow(10.0, e.volume / 20.0);
  if (e.channels == 2) {
    e.gainLR = 0.0;
    e.gainRL = 0.0;
    if (e.pan == 0.0) {
      e.gainLL = a;
      e.gainRR = a;
    } else if (e.pan < 0.0) {
      e.gainLL = a;
      e.gainRR = a * std::cos(e.pan * pi / 200.0);
    } else {
      e.gainLL = a * std::cos(e.pan * pi / 200.0);
      e.gainRR = a;
    }
  } else {
    // Pan -100 to 100 becomes an angle from 0 to pi / 2; the centre is pi / 4, about 0.707 a on
    // both sides.
    const double t = (e.pan + 100.0) * pi / 400.0;
    e.gainLL = a * std::cos(t);
    e.gainLR = a * std::sin(t);
    e.gainRL = 0.0;
    e.gainRR = 0.0;
  }
}

mixer::mixer(QWidget* parent) : QDialog(parent), ui(new Ui::mixer) {
  ui->setupUi(this);
  mStrips[0] = new chstrip(this);
  mMasterStrip = new masterstrip(this);
  mStrips[0]->setTrackNumber(0);
  mStripCount = 1;
  placeStrips();
  connect(mStrips[0], &chstrip::reportVolumeChanged, this, &mixer::volumeChanged);
  connect(mStrips[0], &chstrip::reportPanChanged, this, &mixer::panChanged);
  mStrips[0]->mMeter->setMeterUpdateTiming(45);
}

mixer::~mixer() {
  // Deleting a child removes it from the dialog's child list, so QDialog's destructor does not
  // delete it again.
  for (int i = mStripCount - 1; i >= 0; --i) delete mStrips[i];
  delete mMasterStrip;
  delete ui;
}

chstrip* mixer::createStrip(int track) {
  chstrip* s = new chstrip(this);
  s->setTrackNumber(track);
  connect(s, &chstrip::reportVolumeChanged, this, &mixer::volumeChanged);
  connect(s, &chstrip::reportPanChanged, this, &mixer::panChanged);
  s->mMeter->setMeterUpdateTiming(45);
  return s;
}

void mixer::placeStrips() {
  const int spacing = mStrips[0]->width();
  for (int i = 0; i < mStripCount; ++i) mStrips[i]->move(i * spacing, 0);
  mMasterStrip->move(mStripCount * spacing, 0);
}

bool mixer::addDelTrack(int mode) {
  if (mode != 1) return false;
  // The track that asks: the last one of the record (the main window raises
  // the count first). Without a record, the next strip.
  int track = mStripCount;
  if (mMixParam) track = int(__atomic_load_n(&mMixParam->trackCount, __ATOMIC_ACQUIRE)) - 1;
  // An empty record gives track -1 and is refused here.
  if (track < 0 || track >= kMaxStrips) return false;
  if (track < mStripCount) {
    // Strips stay when the tracks are replaced; the one of this index serves
    // the track again, and the record takes its values.
    chstrip* s = mStrips[track];
    if (tMixTrackParam* e = entry(track)) {
      e->volume = double(s->mVolume);
      e->pan = double(s->mPan);
      mixRecalcGains(*e);
    }
    s->show();
    s->raise();
    return true;
  }
  // Fills any gap as well, so that strip index and track number stay equal.
  while (mStripCount <= track) {
    mStrips[mStripCount] = createStrip(mStripCount);
    ++mStripCount;
  }
  placeStrips();
  for (int i = 0; i < mStripCount; ++i) {
    mStrips[i]->show();
    mStrips[i]->raise();
  }
  return true;
}

tMixTrackParam* mixer::entry(int track) {
  if (!mMixParam || track < 0 || track >= kMaxStrips) return nullptr;
  return &mMixParam->track[track];
}

void mixer::recalMixParam(int track) {
  if (tMixTrackParam* e = entry(track)) mixRecalcGains(*e);
}

void mixer::volumeChanged(int track) {
  tMixTrackParam* e = entry(track);
  // Slots of mStrips from mStripCount on are null.
  if (!e || track >= mStripCount) return;
  e->volume = double(mStrips[track]->mVolume);
  recalMixParam(track);
}

void mixer::panChanged(int track) {
  tMixTrackParam* e = entry(track);
  if (!e || track >= mStripCount) return;
  e->pan = double(mStrips[track]->mPan);
  recalMixParam(track);
}
