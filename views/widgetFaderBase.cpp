/*
 * Places and drags the caps of volume and pan faders. The common base turns a press or drag on the
 * track into moveCap(), where each fader clamps the pointer to a cap position, moves its cap and
 * emits that position. In the other direction, the set...Position() methods move the cap without a
 * signal, the volume faders through a table of dB steps that depends on the widget's size. A cap
 * dragged directly moves itself and emits its own signal.
 */
#include "views/widgetFaderBase.h"

#include <QMouseEvent>
#include <QPixmap>
#include <algorithm>
#include <climits>
#include <cmath>

const char* const kFaderCapOn = ":/resources/parts/volume_on.png";
const char* const kFaderCapOff = ":/resources/parts/volume_off.png";

namespace {
// Pointer coordinates to whole pixels, halves going up.
int roundHalfUp(double v) { return int(std::floor(v + 0.5)); }
}  // namespace

faderBaseCommon::faderBaseCommon(QWidget* parent, const char* background)
    : QWidget(parent),
      mBackground(background ? new QImage(QString::fromLatin1(background)) : new QImage()) {}

faderBaseCommon::~faderBaseCommon() { delete mBackground; }

void faderBaseCommon::paintEvent(QPaintEvent*) {
  // A fader built without a background path holds an empty image and paints nothing here.
  if (mBackground->isNull()) return;
  mPainter.begin(this);
  mPainter.drawImage(0, 0,
                     mBackground->scaled(size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
  mPainter.end();
}

void faderBaseCommon::mousePressEvent(QMouseEvent* e) {
  mDragging = true;
  moveCap(roundHalfUp(e->localPos().x()), roundHalfUp(e->localPos().y()));
}

void faderBaseCommon::mouseMoveEvent(QMouseEvent* e) {
  if (mDragging) moveCap(roundHalfUp(e->localPos().x()), roundHalfUp(e->localPos().y()));
}

void faderBaseCommon::mouseReleaseEvent(QMouseEvent*) {
  mDragging = false;
  pressEnded();
}

// --- monitor volume -----------------------------------------------------------

WidgetFaderBase::WidgetFaderBase(QWidget* parent) : faderBaseCommon(parent, nullptr) {
  for (tFaderVolItem& it : mVolTable) it = {-1, -120};
}

// Fills the table from the loud end at the right to -120 dB at the left, for the width at the time
// of the call; a resize needs a new call. Width 136 gives d = -24, so steps of -4 pixels up to
// entry 12 and -2 after it: entry 0 sits at 126, entry 12 at 78, entry 48 at 6.
void WidgetFaderBase::makeVolTable() {
  const int W = width();
  for (tFaderVolItem& it : mVolTable) it = {-1, -120};
  const int d = (16 - W) / 5;
  // Single-precision steps summed one by one: the positions depend on the
  // rounding of exactly this sum.
  const float s6 = float(d) / 6.0f;
  const float s12 = float(d) / 12.0f;
  float a = float(W);
  int k = 0;
  for (; k <= 12; ++k) {
    if (k > 0) a += s6;
    mVolTable[k] = {int(a) - 10, -k};
  }
  for (; k <= 48; ++k) {
    a += s12;
    // 1 dB per entry down to -36, then 2 dB from -38 to -58, and the last entry is -120.
    const int dB = k <= 36 ? -k : (k <= 47 ? -38 - 2 * (k - 37) : -120);
    mVolTable[k] = {int(a) - 10, dB};
  }
}

void WidgetFaderBase::setVolumePosition(double dB) {
  if (!mCap) return;
  // Entries fall in dB, so the first one not above the value wins: -3.4 lands on the -4 entry.
  // Below -120 none matches and the cap stays put.
  for (const tFaderVolItem& it : mVolTable)
    if (it.dB <= dB) {
      mCap->move(it.position, 0);
      return;
    }
}

void WidgetFaderBase::moveCap(int x, int) {
  if (!mCap) return;
  // The inner max keeps the upper bound from dropping below 0 on a narrow widget, since std::clamp
  // needs ordered bounds.
  const int pos = std::clamp(x - 5, 0, std::max(0, width() - 16));
  mCap->move(pos, 0);
  emit faderMoved(pos);
}

// --- strip volume -------------------------------------------------------------

WidgetMixvolBase::WidgetMixvolBase(QWidget* parent)
    : faderBaseCommon(parent, ":/resources/bg/faderBack.png") {
  makeVolTable();
}

void WidgetMixvolBase::makeVolTable() {
  const int H = height();
  for (tMixvolItem& it : mVolTable) it = {INT_MAX, -120.0f};
  // The division by 6 is in whole pixels, before the float step: height 164 gives 24, so 2 pixels
  // per entry and -120 dB at 146.
  const float s = float((H - 20) / 6) / 12.0f;
  mVolTable[0] = {0, 6.0f};
  float sum = 0.0f;
  for (int k = 1; k <= 73; ++k) {
    sum += s;
    float dB;
    if (k <= 36)
      dB = 6.0f - 0.5f * k;
    else if (k <= 60)
      dB = float(-13 - (k - 37));
    else if (k <= 72)
      dB = float(-38 - 2 * (k - 61));
    else
      dB = -120.0f;
    mVolTable[k] = {int(sum), dB};
  }
}

void WidgetMixvolBase::setVolumePosition(double dB) {
  if (!mCap) return;
  // Same downward search as in the monitor fader, but positions grow toward the bottom; values
  // above 6 dB stop at the top.
  for (const tMixvolItem& it : mVolTable)
    if (it.dB <= dB) {
      mCap->move(7, it.position);
      return;
    }
}

void WidgetMixvolBase::moveCap(int, int y) {
  if (!mCap) return;
  const int pos = std::clamp(y - 15, 0, std::max(0, height() - 16));
  mCap->move(7, pos);
  emit faderMoved(pos);
}

// --- pan ------------------------------------------------------------------------

WidgetPanBase::WidgetPanBase(QWidget* parent)
    : faderBaseCommon(parent, ":/resources/bg/panBack.png") {}

void WidgetPanBase::setPanPosition(int pan) {
  if (!mCap) return;
  // Multiplies before dividing to keep integer precision: at width 116, pan -100, 0 and 100 give
  // 0, 50 and 100. The pan value is not clamped here.
  mCap->move(((pan + 100) * (width() - 16)) / 200, 0);
}

void WidgetPanBase::moveCap(int x, int) {
  if (!mCap) return;
  const int pos = std::clamp(x - 16, 0, std::max(0, width() - 16));
  mCap->move(pos, 0);
  emit panMoved(pos);
}

// --- caps -----------------------------------------------------------------------

faderCapCommon::faderCapCommon(QWidget* parent, bool vertical, int range)
    : QLabel(parent), mRange(range), mVertical(vertical) {}

void faderCapCommon::mousePressEvent(QMouseEvent* e) {
  mDragging = true;
  mPressPos = mVertical ? y() : x();
  // Screen coordinates, because the cap moves under the pointer and its local coordinates would
  // shift with it.
  mPressScreenPos = roundHalfUp(mVertical ? e->screenPos().y() : e->screenPos().x());
  setPixmap(QPixmap(QString::fromLatin1(kFaderCapOn)));
}

void faderCapCommon::mouseMoveEvent(QMouseEvent* e) {
  if (!mDragging) return;
  // Start position plus pointer travel: pressed at 40 with the pointer at 300, a move to 325 gives
  // 65.
  const int p = roundHalfUp(mVertical ? e->screenPos().y() : e->screenPos().x()) + mPressPos -
                mPressScreenPos;
  const int pos = p < 0 ? 0 : std::min(p, mRange - 16);
  if (mVertical)
    move(7, pos);
  else
    move(pos, 0);
  emit faderMoved(pos);
}

void faderCapCommon::mouseReleaseEvent(QMouseEvent*) {
  mDragging = false;
  setPixmap(QPixmap(QString::fromLatin1(kFaderCapOff)));
}
