/*
 * Turns the meter state into scenes for the bars and lamps and repaints them on each update.
 * setMeterData runs meterUpdate first, then the children redraw from that one state, which they
 * read through mMeter. Until setDrawingParameter has linked a child it shows only a cleared frame,
 * and that call needs the child pointers to be set before it.
 */
#include "views/meterGraphic.h"

#include <QMouseEvent>

namespace {
glColour colourOf(const double* rgba) {
  return glColour{float(rgba[0]), float(rgba[1]), float(rgba[2]), 1.0f};
}
const glColour kLampRed = glColour::rgb255(252, 42, 42);
const glColour kUnlit{0.0f, 0.0f, 0.0f, 0.0f};
}  // namespace

void meterBarScene(glScene& s, const meterState* m, bool ready, int c, const double* P, double w,
                   double h) {
  s.setRange(0, w, 0, h);
  s.setClearColour(kUnlit);
  if (!ready || !m) return;
  const tMeterTable& t = m->table();
  // Row i fills P[i] to P[i + 1], so the last row, the OVER row, has no segment here.
  for (int i = 0; i < t.rows - 1; ++i) {
    const glColour col = colourOf(meterColorTable[t.colour[i]]);
    if (m->mSegmentLit[i][c]) {
      s.quad(P[i], 0, P[i + 1], h, col);
    } else if (i >= 1 && m->mSegmentLit[i - 1][c]) {
      // The segment after the last lit one is filled in part: from 33 to 59 pixels with a fraction
      // of 0.5 it ends at 46.
      s.quad(P[i], 0, P[i] + (P[i + 1] - P[i]) * m->mFraction[c], h, col);
    }
  }
  if (m->mPeakMarkPos[c] != 0.0)
    s.line(m->mPeakMarkPos[c], h, m->mPeakMarkPos[c], 0, colourOf(m->mPeakMarkColour[c]));
}

void overLampScene(glScene& s, const meterState* m, bool ready, int c, double w, double h) {
  s.setRange(0, w, 0, h);
  s.setClearColour(kUnlit);
  if (ready && m && m->mOver[c]) s.quad(0, 0, w, h, kLampRed);
}

// ---------------------------------------------------------------------------

meterGraphic::meterGraphic(QWidget* parent) : QWidget(parent), meterState(gMainMeterTable) {}

void meterGraphic::setDrawingParameter(int ch) {
  if (ch < 0 || ch > 1) return;
  if (mMeterBar[ch]) {
    mMeterBar[ch]->mMeter = this;
    mMeterBar[ch]->mReady = true;
  }
  if (mOverLamp[ch]) {
    mOverLamp[ch]->mMeter = this;
    mOverLamp[ch]->mReady = true;
  }
}

void meterGraphic::setMeterData(const double2& v, int scale, int) {
  // Both channels place their mark with the left bar's positions.
  meterUpdate(v, scale, mMeterBar[0] ? mMeterBar[0]->mPosition : nullptr);
  glViewBase* order[4] = {mMeterBar[0], mOverLamp[0], mMeterBar[1], mOverLamp[1]};
  for (glViewBase* w : order)
    if (w) w->repaintNow();
}

// Clears the flag of both channels but repaints nothing; the lamps read it at their next paint.
void meterGraphic::mousePressEvent(QMouseEvent*) { setOver(false); }

// ---------------------------------------------------------------------------

void meterChildWidget::resizeEvent(QResizeEvent* e) {
  glViewBase::resizeEvent(e);
  takeSize();
}

void meterChildWidget::takeSize() {
  // Both resizeEvent and buildScene come here, so the positions fit the current width at every
  // paint and are recomputed only when the size changes.
  if (mWidth == width() && mHeight == height()) return;
  mWidth = width();
  mHeight = height();
  sizeChanged();
}

void meterChildWidget::mousePressEvent(QMouseEvent*) { emit mousePressed(); }

void drawingMeterWidget::sizeChanged() {
  for (int i = 0; i < 26; ++i) mPosition[i] = mWidth * gMainMeterPosiTableOrigin[i];
}

void drawingMeterWidget::buildScene(glScene& s) {
  takeSize();
  meterBarScene(s, mMeter, mReady, mChannel, mPosition, mWidth, mHeight);
}

void drawingOverWidget::buildScene(glScene& s) {
  takeSize();
  overLampScene(s, mMeter, mReady, mChannel, mWidth, mHeight);
}
