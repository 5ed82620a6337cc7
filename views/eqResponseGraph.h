#pragma once
// The EQ response graph: a log-frequency / dB grid with labels, the live
// spectrum of the two playback channels with a slow fall, each band's
// response as a translucent area, their sum as a white line and the four
// band points, which the user drags to change a band's frequency and gain.
// The owner writes the points, curve tables and flags directly, then calls
// redrawEqCurve or repaint; the graph itself computes no filter response.
#include <QImage>
#include <memory>

#include "views/eqGraph.h"
#include "views/glViewBase.h"

class widgetEq : public glViewBase {
  Q_OBJECT
 public:
  explicit widgetEq(QWidget* parent = nullptr);
  ~widgetEq() override;

  // Total table (4) = sum of the band tables whose eqCurveOn is set, then
  // repaint. The argument names the band that changed and is not needed.
  void redrawEqCurve(int band);
  // The two channels' spectrum arrays (dB per bin, valid while the engine
  // lives), their length and rate; then repaint, unless the length is 0 now
  // and was 0 before (the frame would not change).
  void setFftParams(double** data, int length, int rate);
  void setHfMode(bool on);
  bool isHfMode() const { return hfMode; }

  eqPointRec eqPoint[4];
  eqCurveRow* eqCurveTable[5];  // rows of kEqCurveRoom; 0..3 bands, 4 the total
  int eqCurvePoints = kEqCurveRows;
  bool eqCurveOn[4] = {false, false, false, false};
  bool eqPointOn[4] = {false, false, false, false};
  bool eqAllOn = false;

  int selPoint = 0;  // grabbed point: 0 none, else band + 1
  double hitRangeGain = 0.0;
  double pointOffsetX = 0.0, pointOffsetY = 0.0;
  double gridMaxLogFreq = kEqGridMaxLog;
  double viewMaxLogFreq = kEqViewMaxLog;
  int fftRate = 44100;
  int fftLength = 0;

  // The frame as a scene (also applies the spectrum's fall, as a paint does).
  void buildScene(glScene& scene) override;

  // The held spectrum, 2 x kEqSpectrumBins dB values (channel 1 follows 0).
  static double sFftAmplitudeBack[2 * kEqSpectrumBins];

 signals:
  void eqParamChanged(int band);

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void paintView() override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  void updateGeometryValues();
  void paintBgGraph(glScene& s) const;
  void drawFftWave(glScene& s, int n, int rate);
  void drawEqCurve(glScene& s, int band) const;
  void drawEqTotalCurve(glScene& s) const;
  void drawEqPoint(glScene& s) const;
  void drawLabels(glScene& s) const;

  bool hfMode = false;
  const double* fftData[2] = {nullptr, nullptr};
  std::unique_ptr<eqCurveRow[]> curveStore;
  QImage pointImage[4][3];  // unlit, lit, grabbed
};
