#pragma once
// The four-band parametric EQ window. It edits the first track's EQ record in
// place while the render thread plays through it: every edit reaches the
// render as a whole coefficient set (views/eqBand.h). It also owns the master
// EQ switch that every track's record points at.
#include <QDialog>
#include <functional>

#include "engine/peakEq.h"

class QTimer;
class widgetEqParamText;
class WidgetQbar;
class eqOnOffButton;
class Ui_DialogPeq;  // the form class (forms/dialogpeq.ui)

class DialogPeq : public QDialog {
  Q_OBJECT
 public:
  explicit DialogPeq(QWidget* parent = nullptr);
  ~DialogPeq() override;

  // The record to edit, the play rate in Hz and the master volume (dB).
  void sendPeqParam(tPEQ* peq, int playFs, double* masterVolumeDb);
  void setEqParamOfWidgetEq();
  void setEqParamOfDialogEq();
  void refresh();
  // A new play rate: stored, and the DSD-pure rule asked again.
  void changeFs(int fs);
  void selectEqHfMode(bool on);
  // The playing file's kind and rate, for the DSD-pure rule (a file open).
  void setSourceFormat(bool sourceIsDsd, int fileFs);

  // The DSD-pure decision of the current state (the application-wide rule).
  bool checkDsdPurity() const;

  // Where the DSD-pure decision goes and where the spectrum comes from:
  // the audio engine's setDsdPureOrNot and getPlayingFftAnalyzing by
  // default; tests replace them.
  std::function<void(bool)> dsdPureSink;
  std::function<double*(int channel, int* length)> spectrumSource;

  Ui_DialogPeq* ui = nullptr;
  bool mMasterEqOn = false;
  tPEQ* mPEQ = nullptr;
  int mPlayFs = 44100;
  double* mMasterVolumeDb = nullptr;
  QTimer* mCycleTimer = nullptr;

 signals:
  void selectAllEqOnOff(int state);

 public slots:
  void eq1freqTextEntered() { freqEntered(1); }
  void eq2freqTextEntered() { freqEntered(2); }
  void eq3freqTextEntered() { freqEntered(3); }
  void eq4freqTextEntered() { freqEntered(4); }
  void eq1GainTextEntered() { gainEntered(1); }
  void eq2GainTextEntered() { gainEntered(2); }
  void eq3GainTextEntered() { gainEntered(3); }
  void eq4GainTextEntered() { gainEntered(4); }
  void eq1QTextEntered() { qEntered(1); }
  void eq2QTextEntered() { qEntered(2); }
  void eq3QTextEntered() { qEntered(3); }
  void eq4QTextEntered() { qEntered(4); }
  void eq1QConfirmed(int q10) { qConfirmed(1, q10); }
  void eq2QConfirmed(int q10) { qConfirmed(2, q10); }
  void eq3QConfirmed(int q10) { qConfirmed(3, q10); }
  void eq4QConfirmed(int q10) { qConfirmed(4, q10); }
  void eq1FreqEditingFinished();
  void eq2FreqEditingFinished();
  void eq3FreqEditingFinished();
  void eq4FreqEditingFinished();
  void eq1GainEditingFinished();
  void eq2GainEditingFinished();
  void eq3GainEditingFinished();
  void eq4GainEditingFinished();
  void eq1QeditingFinished();
  void eq2QeditingFinished();
  void eq3QeditingFinished();
  void eq4QeditingFinished();
  void Eq1OnOff_clicked(int) { onOffClicked(1); }
  void Eq2OnOff_clicked(int) { onOffClicked(2); }
  void Eq3OnOff_clicked(int) { onOffClicked(3); }
  void Eq4OnOff_clicked(int) { onOffClicked(4); }
  void selectEQ1Type(int) { selectBand1Type(eqTypePeaking); }
  void selectEQ1Shelving(int) { selectBand1Type(eqTypeShelf); }
  void selAllEqOnOff(int state);
  void eqParamChangedByGraph(int point);
  void eqGainChanged();
  void eqGainEditingFinished();
  void dialogEqCycle();
  // The monitor volume changed: the DSD-pure rule is asked again.
  void masterVolumeChanged();

 public:
  static double checkRangeEqFreq(double v);
  static double checkRangeEqGain(double v);
  static double checkRangeEqQ(double v);
  void calcEqCurve(peakEq* band, int row);
  void checkEqOnOrNot();
  void eqTotalGainTopRedraw();
  void redrawEqTotalGainKnob();
  void redrawEq1Info() { redrawEqInfo(1); }
  void redrawEq2Info() { redrawEqInfo(2); }
  void redrawEq3Info() { redrawEqInfo(3); }
  void redrawEq4Info() { redrawEqInfo(4); }

 private:
  struct BandWidgets {
    widgetEqParamText* freq;
    widgetEqParamText* gain;
    widgetEqParamText* q;
    WidgetQbar* qbar;
    eqOnOffButton* onOff;
  };
  BandWidgets bandWidgets(int n) const;
  // Band EQn (1..4) of the record: index 4 - n; graph row n - 1.
  peakEq& band(int n) const { return mPEQ->band[4 - n]; }
  void setupBand(int n);
  void bandChanged(int n);
  void freqEntered(int n);
  void gainEntered(int n);
  void qEntered(int n);
  void qConfirmed(int n, int q10);
  void onOffClicked(int n);
  void selectBand1Type(tEqType type);
  void redrawEqInfo(int n);
  void applyDsdPurity();
  void prepareKnob();

  bool mSourceIsDsd = false;
  int mFileFs = 0;
};
