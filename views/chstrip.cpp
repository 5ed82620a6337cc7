/*
 * Converts between fader positions, typed text and the volume and pan values of the mixer strips,
 * and keeps fader cap, entry field and stored value in step. A cap movement arrives as a position,
 * becomes a value and is written to the entry; typed text goes the other way, is normalised and
 * moves the cap. The free functions hold the conversions, and the strip classes connect them to
 * their widgets. A channel strip stores the new value before it emits its signal, because the
 * signal carries only the track number.
 */
#include "views/chstrip.h"

#include <QPixmap>
#include <algorithm>
#include <cmath>

#include "ui_chstrip.h"
#include "ui_masterstrip.h"
#include "views/chStripMeter.h"
#include "views/widgetFaderBase.h"

// Needs all 80 entries of mVolTable filled. Scanning down from entry 79 finds the highest index
// whose position is not past the cap: with entries at 0, 2 and 4 and the rest further on, position
// 3 gives entry 1.
float stripVolumeAtPosition(const WidgetMixvolBase* f, int position) {
  for (int k = 79; k >= 0; --k)
    if (f->mVolTable[k].position <= position) return f->mVolTable[k].dB;
  return f->mVolTable[0].dB;  // positions are never negative: not reached
}

double stripVolumeFromText(const QString& text) {
  bool ok = false;
  const double v = text.toDouble(&ok);
  // A NaN would otherwise pass both clamps and reach the gains.
  if (!ok || std::isnan(v)) return -16.0;
  return std::clamp(v, -120.0, 6.0);
}

QString stripPanText(int pan) {
  pan = std::clamp(pan, -100, 100);
  // The letter carries the sign, so the number is negated for display: -20 becomes "L20".
  if (pan < 0) return QStringLiteral("L%1").arg(-pan);
  if (pan == 0) return QStringLiteral("C");
  return QStringLiteral("R%1").arg(pan);
}

int stripPanFromText(const QString& text) {
  // A sign of 0 stays in place for empty text or an unknown first character, such as "C", and
  // makes the product at the end 0 whatever the number parses to.
  int sign = 0;
  QString number = text;
  const QChar c = text.isEmpty() ? QChar() : text.at(0);
  if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
    sign = 1;
  } else if (c == QLatin1Char('+') || c == QLatin1Char('R') || c == QLatin1Char('r')) {
    sign = 1;
    number = text.mid(1);
  } else if (c == QLatin1Char('-') || c == QLatin1Char('L') || c == QLatin1Char('l')) {
    sign = -1;
    number = text.mid(1);
  }
  bool ok = false;
  int value = number.toInt(&ok);
  if (!ok) value = 0;
  // The magnitude is limited before the sign is applied: "r250" gives 100, "L20" gives -20, and
  // "R3.5" gives 0 because toInt rejects it.
  return std::clamp(value, -100, 100) * sign;
}

int stripPanAtPosition(int position, int faderWidth) {
  // The multiplication comes first so that the integer division keeps its resolution. With a width
  // of 116 the divisor is 100: position 0 gives -100, 50 gives 0 and 100 gives 100. The width must
  // not be 16, which would divide by zero.
  return position * 200 / (faderWidth - 16) - 100;
}

QString stripTrackIcon(int track) {
  switch (track) {
    case 0:
      return QStringLiteral(":/resources/parts/point_eq_1-on.png");
    case 1:
      return QStringLiteral(":/resources/parts/point_eq_2-on.png");
    case 2:
      return QStringLiteral(":/resources/parts/point_eq_3-on.png");
    case 3:
      return QStringLiteral(":/resources/parts/point_eq_4-on.png");
    // Track 4 and up, and negative numbers, share this icon.
    default:
      return QStringLiteral(":/resources/parts/point_BlueFlat_on.png");
  }
}

namespace {
void showCap(QLabel* cap, const char* picture) {
  cap->setPixmap(QPixmap(QString::fromLatin1(picture)));
}

// The volume fader and entry, the same on both strips.
void setUpVolumeFader(WidgetMixvolBase* fader, faderTopVol* cap) {
  // Call this after setupUi, since it reads the fader's height from the form, and before the first
  // setVolumePosition.
  fader->mCap = cap;
  cap->mRange = fader->height();
  fader->makeVolTable();
}

// The fader moved: its level into the entry, the cap shows it is held.
float showFaderVolume(WidgetMixvolBase* fader, QLineEdit* entry, QLabel* cap, int position) {
  const float dB = stripVolumeAtPosition(fader, position);
  entry->setText(QString::number(double(dB), 'f', 1));
  showCap(cap, kFaderCapOn);
  return dB;
}

// A typed volume: shown with one decimal, the cap moved to it.
double takeVolumeEntry(QLineEdit* entry, WidgetMixvolBase* fader) {
  // The returned value keeps the typed precision while the entry is rounded: "-3.14" shows -3.1
  // but returns -3.14.
  const double v = stripVolumeFromText(entry->text());
  entry->setText(QString::number(v, 'f', 1));
  fader->setVolumePosition(v);
  entry->clearFocus();
  return v;
}
}  // namespace

// --- channel strip ----------------------------------------------------------

chstrip::chstrip(QWidget* parent) : QWidget(parent), ui(new Ui::chstrip) {
  // setupUi also connects the on_lineEdit..._editingFinished slots by object name, so renaming a
  // field or its slot silently breaks that link.
  ui->setupUi(this);
  // The strip's panel comes from the mixer's style sheet.
  setAttribute(Qt::WA_StyledBackground, true);
  mMeter = ui->openGLWidgetMeter;
  // While the track number is negative no change is reported, which keeps the strip silent during
  // the set-up below.
  mTrackNumber = -1;
  setUpVolumeFader(ui->widgetVolBase, ui->label_FaderTopVol);
  ui->widgetPanBase->mCap = ui->label_FaderTopPan;
  ui->label_FaderTopPan->mRange = ui->widgetPanBase->width();
  ui->widgetPanBase->makeVolTable();
  // Fader base and cap both lead to the same slot, so a move is handled alike whichever of the two
  // widgets reports it.
  connect(ui->widgetPanBase, &WidgetPanBase::panMoved, this, &chstrip::panChanged);
  connect(ui->label_FaderTopPan, &faderTopPan::faderMoved, this, &chstrip::panChanged);
  connect(ui->widgetVolBase, &WidgetMixvolBase::faderMoved, this, &chstrip::volChanged);
  connect(ui->label_FaderTopVol, &faderTopVol::faderMoved, this, &chstrip::volChanged);
  connect(ui->widgetPanBase, &WidgetPanBase::mouseReleased, this, &chstrip::panChangedFixed);
  connect(ui->widgetVolBase, &WidgetMixvolBase::mouseReleased, this, &chstrip::volChangedFixed);
  ui->lineEditDelay->setText(QStringLiteral("0"));
  ui->lineEditPan->setText(QStringLiteral("C"));
  ui->lineEditVol->setText(QStringLiteral("0.0"));
  ui->widgetVolBase->setVolumePosition(0.0);
}

// Frees only the structure of pointers; the widgets themselves are children of the strip and go
// with it.
chstrip::~chstrip() { delete ui; }

void chstrip::setTrackNumber(int track) {
  mTrackNumber = track;
  ui->labelCh->setPixmap(QPixmap(stripTrackIcon(track)));
}

// Writes the text only. Callers set mPan and place the cap themselves.
void chstrip::setPanValue(int pan) { ui->lineEditPan->setText(stripPanText(pan)); }

void chstrip::volChanged(int position) {
  // mVolume must be set before the signal, so that a receiver given only the track number can read
  // the new level from the strip.
  mVolume = showFaderVolume(ui->widgetVolBase, ui->lineEditVol, ui->label_FaderTopVol, position);
  if (mTrackNumber >= 0) emit reportVolumeChanged(mTrackNumber);
}

void chstrip::panChanged(int position) {
  mPan = stripPanAtPosition(position, ui->widgetPanBase->width());
  setPanValue(mPan);
  showCap(ui->label_FaderTopPan, kFaderCapOn);
  if (mTrackNumber >= 0) emit reportPanChanged(mTrackNumber);
}

void chstrip::volChangedFixed() { showCap(ui->label_FaderTopVol, kFaderCapOff); }

void chstrip::panChangedFixed() { showCap(ui->label_FaderTopPan, kFaderCapOff); }

void chstrip::on_lineEditPan_editingFinished() {
  const int pan = stripPanFromText(ui->lineEditPan->text());
  mPan = pan;
  ui->widgetPanBase->setPanPosition(pan);
  // Rewrites the entry in its standard form, so "l20" becomes "L20" and "250" becomes "R100".
  setPanValue(pan);
  ui->lineEditPan->clearFocus();
  if (mTrackNumber >= 0) emit reportPanChanged(mTrackNumber);
}

void chstrip::on_lineEditVol_editingFinished() {
  mVolume = float(takeVolumeEntry(ui->lineEditVol, ui->widgetVolBase));
  if (mTrackNumber >= 0) emit reportVolumeChanged(mTrackNumber);
}

// --- master strip -------------------------------------------------------------

masterstrip::masterstrip(QWidget* parent) : QWidget(parent), ui(new Ui::masterstrip) {
  ui->setupUi(this);
  setAttribute(Qt::WA_StyledBackground, true);
  setUpVolumeFader(ui->widgetVolBase, ui->label_FaderTopVol);
  connect(ui->widgetVolBase, &WidgetMixvolBase::faderMoved, this, &masterstrip::volChanged);
  connect(ui->label_FaderTopVol, &faderTopVol::faderMoved, this, &masterstrip::volChanged);
  connect(ui->widgetVolBase, &WidgetMixvolBase::mouseReleased, this, &masterstrip::volChangedFixed);
  ui->lineEditVol->setText(QStringLiteral("0.0"));
  ui->widgetVolBase->setVolumePosition(0.0);
}

masterstrip::~masterstrip() { delete ui; }

void masterstrip::volChanged(int position) {
  // The returned level is dropped, since this strip holds no volume value of its own.
  showFaderVolume(ui->widgetVolBase, ui->lineEditVol, ui->label_FaderTopVol, position);
}

void masterstrip::volChangedFixed() { showCap(ui->label_FaderTopVol, kFaderCapOff); }

void masterstrip::on_lineEditVol_editingFinished() {
  takeVolumeEntry(ui->lineEditVol, ui->widgetVolBase);
}
