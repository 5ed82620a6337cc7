/*
 * Turns the meter state into rectangles and lines in a 0..1 scene, with y taken directly from the
 * table's position column. setMeterData advances the shared meterState and buildScene later reads
 * it back through stripMeterScene, so feeding and drawing are separate steps. Drawing changes
 * nothing in the state.
 */
#include "views/chStripMeter.h"

void stripMeterScene(glScene& s, const meterState& m) {
  s.setRange(0, 1, 0, 1);
  s.setClearColour({0.0f, 0.0f, 0.0f, 0.0f});
  const tMeterTable& t = m.table();
  const double* P = t.position;
  const int segments = t.rows - 1;
  auto colour = [&](int row) {
    const double* c = meterColorTable[t.colour[row]];
    return glColour{float(c[0]), float(c[1]), float(c[2]), 1.0f};
  };
  // Pair element 0 (left) in the right half, element 1 in the left half.
  const double x0[2] = {0.51, 0.0};
  const double x1[2] = {1.0, 0.49};
  for (int i = 0; i < segments; ++i) {
    for (int c = 0; c < 2; ++c) {
      if (m.mSegmentLit[i][c])
        s.quad(x0[c], P[i], x1[c], P[i + 1], colour(i));
      else if (i >= 1 && m.mSegmentLit[i - 1][c])
        s.quad(x0[c], P[i], x1[c], P[i] + (P[i + 1] - P[i]) * m.mFraction[c], colour(i));
    }
  }
  for (int c = 0; c < 2; ++c) {
    // A position of exactly 0.0 stands for no peak mark.
    if (m.mPeakMarkPos[c] != 0.0) {
      const double* k = m.mPeakMarkColour[c];
      s.line(x0[c], m.mPeakMarkPos[c], x1[c], m.mPeakMarkPos[c],
             glColour{float(k[0]), float(k[1]), float(k[2]), 1.0f});
    }
    if (m.mOver[c]) s.quad(x0[c], P[segments + 1], x1[c], 1.0, glColour::rgb255(252, 42, 42));
  }
}

chStripMeter::chStripMeter(QWidget* parent) : glViewBase(parent), meterState(gStripMeterTable) {}

void chStripMeter::setMeterData(const double2& v, int scale, int) {
  meterUpdate(v, scale, table().position);
}

void chStripMeter::resizeGL(int w, int h) {
  glViewBase::resizeGL(w, h);
  mWidth = width();
  mHeight = height();
}

void chStripMeter::buildScene(glScene& s) { stripMeterScene(s, *this); }
