/*
 * Draws the EQ graph and lets the mouse drag its four band points. redrawEqCurve sums the band
 * tables into the total and repaints, while setFftParams keeps the spectrum pointers for the next
 * paint. Each paint goes through buildScene, which also lets the held spectrum levels fall. A
 * press selects a point, a move changes it and emits eqParamChanged, and a release lets it go.
 */
#include "views/eqResponseGraph.h"

#include <GL/gl.h>

#include <QMouseEvent>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <vector>

// The held levels, one block of kEqSpectrumBins per channel, are shared by all widgets of this
// class; constructing one sets them back to -300 dB.
double widgetEq::sFftAmplitudeBack[2 * kEqSpectrumBins];

namespace {
const double kLineTableGain[7] = {-18, -12, -6, 0, 6, 12, 18};
const double kCurvePaint[5][4] = {
    {0.8196078, 0.0, 0.0352941, 0.5},
    {0.7411765, 0.5960784, 0.0, 0.5},
    {0.0, 0.7019608, 0.0, 0.5},
    {0.4862745, 0.0078431, 0.7098039, 0.5},
    {1.0, 1.0, 1.0, 0.8},
};
// Values of selPoint by band index; 0 is left to mean that no point is held.
const int kSelTable[4] = {1, 2, 3, 4};

struct LabelPos {
  const char* text;
  double x, y;
};
}  // namespace

widgetEq::widgetEq(QWidget* parent) : glViewBase(parent) {
  const double initFreq[4] = {100.0, 800.0, 2000.0, 5000.0};
  for (int b = 0; b < 4; ++b) eqPoint[b] = {initFreq[b], 0.0, std::log10(initFreq[b])};
  // One zeroed block holds five tables of kEqCurveRoom rows: 0 to 3 for the bands, 4 for their
  // total. The table pointers point into it, so curveStore must live as long as they are used.
  curveStore.reset(new eqCurveRow[5 * kEqCurveRoom]());
  for (int t = 0; t < 5; ++t) {
    eqCurveTable[t] = curveStore.get() + t * kEqCurveRoom;
    eqFillCurveFrequencies(eqCurveTable[t]);
  }
  std::fill(std::begin(sFftAmplitudeBack), std::end(sFftAmplitudeBack), -300.0);
  static const char* const kState[3] = {"off", "on", "onon"};
  for (int b = 0; b < 4; ++b)
    for (int s = 0; s < 3; ++s) {
      // The state index must match the choice in drawEqPoint: 0 off, 1 on, 2 held by the mouse.
      QImage img(QString(":/resources/parts/point_eq_%1-%2.png").arg(b + 1).arg(kState[s]));
      pointImage[b][s] = img;
    }
  // Has to follow the image loading, because the point offsets come from the size of the first
  // picture.
  updateGeometryValues();
}

widgetEq::~widgetEq() = default;

void widgetEq::redrawEqCurve(int) {
  const eqCurveRow* bands[4] = {eqCurveTable[0], eqCurveTable[1], eqCurveTable[2], eqCurveTable[3]};
  eqSumTotal(bands, eqCurveOn, eqCurveTable[4], std::min(eqCurvePoints, kEqCurveRoom));
  repaintNow();
}

void widgetEq::setFftParams(double** data, int length, int rate) {
  // With no spectrum now and none before, the frame would come out the same
  // (nothing is drawn and nothing falls): the 55 ms tick then draws nothing.
  const bool unchanged = length == 0 && fftLength == 0;
  // Only the channel pointers are kept and buildScene reads through them later, so the arrays must
  // stay valid until another call replaces them.
  fftData[0] = data ? data[0] : nullptr;
  fftData[1] = data ? data[1] : nullptr;
  fftLength = length;
  fftRate = rate;
  if (!unchanged) repaintNow();
}

void widgetEq::setHfMode(bool on) {
  hfMode = on;
  gridMaxLogFreq = on ? kEqGridMaxLogHf : kEqGridMaxLog;
  viewMaxLogFreq = on ? kEqViewMaxLogHf : kEqViewMaxLog;
  // The box is fixed in decades across, so its height in dB depends on how many decades the grid
  // spans and has to follow the mode.
  hitRangeGain = eqHitRangeGain(std::max(1, width()), std::max(1, height()), gridMaxLogFreq);
  repaintNow();
}

// Hit box and image offsets from the logical size.
void widgetEq::updateGeometryValues() {
  // The lower limit of 1 keeps a widget without size from causing a division by zero.
  const double w = std::max(1, width()), h = std::max(1, height());
  hitRangeGain = eqHitRangeGain(w, h, gridMaxLogFreq);
  const QImage& ref = pointImage[0][0];
  // Half the picture's size in graph units, subtracted when drawing to centre it on its point. A
  // picture 30 pixels square in a 600 by 300 widget gives 0.075 decades and 1.8 dB.
  pointOffsetX = 0.5 * (gridMaxLogFreq - kEqGridMinLog) * ref.width() / w;
  pointOffsetY = ref.height() * 18.0 / h;
}

void widgetEq::resizeEvent(QResizeEvent* e) {
  glViewBase::resizeEvent(e);
  updateGeometryValues();
}

// The translucent areas and lines blend into the frame's alpha too; the
// frame is made opaque again so the window shows the colours as drawn.
void widgetEq::paintView() {
  glViewBase::paintView();
  // With this mask glClear changes alpha alone and leaves the drawn colours. The full mask must
  // come back afterwards, as it is context state and later drawing would otherwise write only
  // alpha.
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void widgetEq::buildScene(glScene& s) {
  s.setRange(kEqViewMinLog, viewMaxLogFreq, kEqViewBottom, kEqViewTop);
  s.setClearColour(glColour{0.0f, 0.0f, 0.0f, 1.0f});
  paintBgGraph(s);
  // Each pass lowers the held levels by up to kEqSpectrumFall, so any additional repaint, such as
  // one during a drag, makes the spectrum fall faster.
  drawFftWave(s, fftLength, eqSpectrumDrawRate(fftRate));
  for (int b = 0; b < 4; ++b) drawEqCurve(s, b);
  drawEqTotalCurve(s);
  drawEqPoint(s);
  drawLabels(s);
}

void widgetEq::paintBgGraph(glScene& s) const {
  for (int decade = 10; decade <= 10000; decade *= 10) {
    // The first decade starts at 2 so that the leftmost line is 20 Hz; the loops end at 90 kHz.
    // The line that opens a decade is brighter.
    for (int m = (decade == 10 ? 2 : 1); m <= 9; ++m) {
      const float grey = m == 1 ? 0.453125f : 0.21875f;
      const double x = std::log10(static_cast<double>(m) * decade);
      s.line(x, -18.0, x, 18.0, glColour{grey, grey, grey, 1.0f});
    }
  }
  s.line(5.0, -18.0, 5.0, 18.0, glColour{0.453125f, 0.453125f, 0.453125f, 1.0f});  // 100 kHz
  for (double g : kLineTableGain)
    s.line(kEqGridMinLog, g, gridMaxLogFreq, g, glColour{0.21875f, 0.21875f, 0.21875f, 1.0f});
}

void widgetEq::drawFftWave(glScene& s, int n, int rate) {
  static const glColour kColour[2] = {{0.5f, 0.5f, 1.0f, 0.35f}, {1.0f, 0.5f, 1.0f, 0.35f}};
  std::vector<eqSpectrumColumn> cols;
  for (int c = 0; c < 2; ++c) {
    if (!fftData[c]) continue;
    cols.clear();
    // eqSpectrumChannel refuses an n above kEqSpectrumBins, which keeps channel 0 from running
    // into channel 1's block.
    eqSpectrumChannel(sFftAmplitudeBack + c * kEqSpectrumBins, fftData[c], n, rate, hfMode, &cols);
    for (const auto& q : cols) {
      s.polygon({{q.x0, q.y0}, {q.x0, -18.0}, {q.x1, -18.0}, {q.x1, q.y1}}, kColour[c]);
      s.line(q.x0, q.y0, q.x0, -18.0, kColour[c]);
    }
  }
}

void widgetEq::drawEqCurve(glScene& s, int b) const {
  if (!eqCurveOn[b]) return;
  const eqCurveRow* t = eqCurveTable[b];
  const glColour c{float(kCurvePaint[b][0]), float(kCurvePaint[b][1]), float(kCurvePaint[b][2]),
                   float(kCurvePaint[b][3])};
  // One quad for each pair of neighbouring rows, closed at 0 dB, so a boost fills upwards and a
  // cut downwards.
  for (int i = 0; i + 1 < std::min(eqCurvePoints, kEqCurveRoom); ++i)
    s.polygon({{t[i].logFreq, t[i].gain},
               {t[i + 1].logFreq, t[i + 1].gain},
               {t[i + 1].logFreq, 0.0},
               {t[i].logFreq, 0.0}},
              c);
}

void widgetEq::drawEqTotalCurve(glScene& s) const {
  // With no band on, the sum would be a flat line at 0 dB, so nothing is drawn.
  if (!(eqCurveOn[0] || eqCurveOn[1] || eqCurveOn[2] || eqCurveOn[3])) return;
  const eqCurveRow* t = eqCurveTable[4];
  std::vector<QPointF> pts;
  const int n = std::min(eqCurvePoints, kEqCurveRoom);
  pts.reserve(n);
  for (int i = 0; i < n; ++i) pts.emplace_back(t[i].logFreq, t[i].gain);
  if (pts.size() >= 2) s.lineStrip(pts, glColour{1.0f, 1.0f, 1.0f, 0.8f});
}

void widgetEq::drawEqPoint(glScene& s) const {
  // Drawn from the last band to the first so that band 0 ends on top, matching eqHitPoint, which
  // picks the lowest band where hit boxes overlap.
  for (int b = 3; b >= 0; --b) {
    const int state = selPoint == b + 1 ? 2 : (eqPointOn[b] && eqAllOn ? 1 : 0);
    if (pointImage[b][state].isNull()) continue;
    s.image(pointImage[b][state], std::log10(eqPoint[b].freq) - pointOffsetX,
            eqPoint[b].gain - pointOffsetY);
  }
}

void widgetEq::drawLabels(glScene& s) const {
  const double l20 = std::log10(20.0);
  // Positions are in graph units: the frequency texts stand at -20.9, between the grid's bottom at
  // -18 and the view's at -21.3.
  const LabelPos labels[] = {
      {"20", l20 - 0.03, -20.9},
      {"50", std::log10(50.0) - 0.03, -20.9},
      {"100", 2 - 0.05, -20.9},
      {"200", std::log10(200.0) - 0.05, -20.9},
      {"500", std::log10(500.0) - 0.05, -20.9},
      {"1k", 3 - 0.03, -20.9},
      {"2k", std::log10(2000.0) - 0.03, -20.9},
      {"5k", std::log10(5000.0) - 0.03, -20.9},
      {"10k", 4 - 0.05, -20.9},
      {"20k [Hz]", std::log10(20000.0) - 0.05, -20.9},
      {"[dB]", l20 - 0.135, 19.7},
      {"18", l20 - 0.118, 17},
      {"12", l20 - 0.118, 11.5},
      {"6", l20 - 0.095, 5.5},
      {"0", l20 - 0.095, -0.5},
      {"-6", l20 - 0.115, -6.5},
      {"-12", l20 - 0.143, -12.5},
      {"-18", l20 - 0.143, -18},
  };
  QFont f = font();
  f.setWeight(QFont::Normal);
  f.setPixelSize(12);
  for (const auto& l : labels)
    s.text(QString::fromLatin1(l.text), l.x, l.y, glColour{1.0f, 1.0f, 1.0f, 1.0f}, f,
           Qt::AlignLeft | Qt::AlignBaseline);  // each text stands on its anchor
}

void widgetEq::mousePressEvent(QMouseEvent* e) {
  const eqGraphPos p =
      eqMouseToGraph(e->localPos().x(), e->localPos().y(), width(), height(), viewMaxLogFreq);
  const int b = eqHitPoint(eqPoint, p, hitRangeGain);
  // A press that hits no box leaves selPoint alone; it is 0 after a release, so moves then do
  // nothing.
  if (b >= 0) selPoint = kSelTable[b];
  repaintNow();
}

void widgetEq::mouseMoveEvent(QMouseEvent* e) {
  if (selPoint == 0) return;
  const eqGraphPos p =
      eqMouseToGraph(e->localPos().x(), e->localPos().y(), width(), height(), viewMaxLogFreq);
  int b = 0;
  while (b < 4 && kSelTable[b] != selPoint) ++b;
  if (b == 4) return;
  // Stored before the signal so that a slot can read the new values from eqPoint[b]. The limits
  // apply here: a drag to 25 dB stores 18.
  eqPoint[b] = eqDragPoint(p, gridMaxLogFreq);
  // The owner's slot usually redraws the curve, and with it the moved point:
  // then that frame is the one to show and a second one would only repeat it.
  const long long before = framesPainted();
  emit eqParamChanged(b);
  if (framesPainted() == before) repaintNow();
}

void widgetEq::mouseReleaseEvent(QMouseEvent*) {
  // Clearing selPoint ends the drag, and the repaint replaces the held picture with the on or off
  // one.
  selPoint = 0;
  repaintNow();
}
