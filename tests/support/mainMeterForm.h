#pragma once
// The main window's stereo meter as its form lays it out and the main window
// wires it (bars and lamps, channels, 45 ms timing, the first update), for
// the meter tests and benchmarks.
#include <QPoint>
#include <QWidget>

#include "views/meterGraphic.h"

struct mainMeterForm {
  meterGraphic* meter;
  drawingMeterWidget* bar[2];
  drawingOverWidget* lamp[2];

  mainMeterForm(QWidget* parent, QPoint at) {
    meter = new meterGraphic(parent);
    meter->setGeometry(at.x(), at.y(), 492, 40);
    for (int c = 0; c < 2; ++c) {
      bar[c] = new drawingMeterWidget(meter);
      bar[c]->setGeometry(21, c ? 15 : 1, 423, 6);
      lamp[c] = new drawingOverWidget(meter);
      lamp[c]->setGeometry(452, c ? 15 : 1, 37, 6);
      meter->mMeterBar[c] = bar[c];
      meter->mOverLamp[c] = lamp[c];
      meter->setDrawingParameter(c);
      bar[c]->mChannel = c;
      lamp[c]->mChannel = c;
    }
    meter->setMeterUpdateTiming(45);
    meter->setMeterData({0, 0}, 0, 45);
  }
};
