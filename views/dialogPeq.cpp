/*
 * Edits a four-band equaliser in place, in a tPEQ that the caller owns, and keeps fields, Q bars,
 * curve graph and total-gain knob showing the same values. An edit is parsed and limited, stored
 * in the band, turned into coefficients by setupBand and then into curve points by calcEqCurve, in
 * that order. sendPeqParam has to supply the tPEQ first; until then the edit handlers return
 * without effect. Changes that bear on DSD purity pass through applyDsdPurity to a replaceable
 * sink, and a timer feeds spectrum data to the graph.
 */
#include "views/dialogPeq.h"

#include <QTimer>
#include <cmath>

#include "app/dsdPureRule.h"
#include "audio/audioEngine.h"
#include "ui_dialogpeq.h"
#include "views/eqBand.h"
#include "views/eqControls.h"
#include "views/eqResponseGraph.h"
#include "views/widgetEqParamText.h"

namespace {
const char kFieldOn[] =
    "background-image: url(:/resources/parts/Area_on.png);\n"
    "border-image: url(:/resources/parts/Area_on.png);";
const char kFieldOff[] =
    "background-image: url(:/resources/parts/Area_off.png);\n"
    "border-image: url(:/resources/parts/Area_off.png);";

// Unreadable, infinite or NaN text counts as 0 and then goes through the caller's range check:
// "abc" becomes 20 Hz as a frequency and 0 dB as a gain.
double parseNumber(const QString& s) {
  bool ok = false;
  const double v = s.toDouble(&ok);
  return ok && std::isfinite(v) ? v : 0.0;
}

// A NaN would fail both comparisons and come back unchanged; for typed text parseNumber has
// already replaced it.
double clampTo(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

QString fixed(double v, int decimals) { return QString::number(v, 'f', decimals); }
}  // namespace

DialogPeq::DialogPeq(QWidget* parent)
    : QDialog(parent),
      dsdPureSink(&setDsdPureOrNot),
      spectrumSource(&getPlayingFftAnalyzing),
      ui(new Ui_DialogPeq) {
  ui->setupUi(this);
  // The signals do not say which band they come from, so each band gets its own slots, picked from
  // tables of member pointers. Bands count from 1 and table entries from 0, hence i = n - 1.
  for (int n = 1; n <= 4; ++n) {
    const BandWidgets w = bandWidgets(n);
    using Self = DialogPeq;
    static void (Self::*const freqSlot[4])() = {
        &Self::eq1freqTextEntered, &Self::eq2freqTextEntered, &Self::eq3freqTextEntered,
        &Self::eq4freqTextEntered};
    static void (Self::*const gainSlot[4])() = {
        &Self::eq1GainTextEntered, &Self::eq2GainTextEntered, &Self::eq3GainTextEntered,
        &Self::eq4GainTextEntered};
    static void (Self::*const qSlot[4])() = {&Self::eq1QTextEntered, &Self::eq2QTextEntered,
                                             &Self::eq3QTextEntered, &Self::eq4QTextEntered};
    static void (Self::*const qConf[4])(int) = {&Self::eq1QConfirmed, &Self::eq2QConfirmed,
                                                &Self::eq3QConfirmed, &Self::eq4QConfirmed};
    static void (Self::*const freqFin[4])() = {
        &Self::eq1FreqEditingFinished, &Self::eq2FreqEditingFinished, &Self::eq3FreqEditingFinished,
        &Self::eq4FreqEditingFinished};
    static void (Self::*const gainFin[4])() = {
        &Self::eq1GainEditingFinished, &Self::eq2GainEditingFinished, &Self::eq3GainEditingFinished,
        &Self::eq4GainEditingFinished};
    static void (Self::*const qFin[4])() = {&Self::eq1QeditingFinished, &Self::eq2QeditingFinished,
                                            &Self::eq3QeditingFinished, &Self::eq4QeditingFinished};
    static void (Self::*const onOff[4])(int) = {&Self::Eq1OnOff_clicked, &Self::Eq2OnOff_clicked,
                                                &Self::Eq3OnOff_clicked, &Self::Eq4OnOff_clicked};
    const int i = n - 1;
    connect(w.freq, &widgetEqParamText::enterKeyPressed, this, freqSlot[i]);
    connect(w.gain, &widgetEqParamText::enterKeyPressed, this, gainSlot[i]);
    connect(w.q, &widgetEqParamText::enterKeyPressed, this, qSlot[i]);
    connect(w.qbar, &WidgetQbar::qValueChanged, this, qConf[i]);
    // editingFinished also comes when a field loses focus, so it has its own slot apart from the
    // Enter key.
    connect(w.freq, &QLineEdit::editingFinished, this, freqFin[i]);
    connect(w.gain, &QLineEdit::editingFinished, this, gainFin[i]);
    connect(w.q, &QLineEdit::editingFinished, this, qFin[i]);
    connect(w.onOff, &eqOnOffButton::mousePressed, this, onOff[i]);
  }
  connect(ui->labelEQ1Type, &eqtypesw::selEqType, this, &DialogPeq::selectEQ1Type);
  connect(ui->labelEqTypeShelf, &eqtypesw::selEqType, this, &DialogPeq::selectEQ1Shelving);
  connect(ui->labelEQOnOff, &eqIndicator::selEqOnOff, this, &DialogPeq::selAllEqOnOff);
  connect(ui->widgetEQ, &widgetEq::eqParamChanged, this, &DialogPeq::eqParamChangedByGraph);
  connect(ui->widgetEqTotalGainBase, &widget_knob::valueChanged, this, &DialogPeq::eqGainChanged);
  connect(ui->textEditEqGain, &QLineEdit::editingFinished, this, &DialogPeq::eqGainEditingFinished);
  ui->labelEQOnOff->selectClickControl(eqClickToggle);
  prepareKnob();
  mCycleTimer = new QTimer(this);
  connect(mCycleTimer, &QTimer::timeout, this, &DialogPeq::dialogEqCycle);
  // A period of 55 ms refreshes the spectrum about 18 times a second.
  mCycleTimer->start(55);
  ui->textEditFreq1->clearFocus();
}

DialogPeq::~DialogPeq() {
  // Deleting the timer here also takes it off this dialog's list of children, so QObject does not
  // delete it a second time.
  delete mCycleTimer;
  delete ui;
}

void DialogPeq::prepareKnob() {
  // The ends -18 and 18 match the limits in checkRangeEqGain and the divisor in
  // eqTotalGainTopRedraw; change them together.
  ui->widgetEqTotalGainBase->prepareKnobTable(360, -18, 18, 10, changeTypeLinear);
}

// The order in each list must follow the members of BandWidgets: frequency, gain, Q, Q bar, on/off
// button. A number outside 1..3 gets the widgets of band 4.
DialogPeq::BandWidgets DialogPeq::bandWidgets(int n) const {
  switch (n) {
    case 1:
      return {ui->textEditFreq1, ui->textEditGain1, ui->textEditQ1, ui->widget_Q1,
              ui->labelEq1OnOff};
    case 2:
      return {ui->textEditFreq2, ui->textEditGain2, ui->textEditQ2, ui->widget_Q2,
              ui->labelEq2OnOff};
    case 3:
      return {ui->textEditFreq3, ui->textEditGain3, ui->textEditQ3, ui->widget_Q3,
              ui->labelEq3OnOff};
    default:
      return {ui->textEditFreq4, ui->textEditGain4, ui->textEditQ4, ui->widget_Q4,
              ui->labelEq4OnOff};
  }
}

// ---------------------------------------------------------------------------
void DialogPeq::sendPeqParam(tPEQ* peq, int playFs, double* masterVolumeDb) {
  // Only the pointers are kept, so both targets must stay alive while the dialog uses them. The
  // widgets are not updated here; setEqParamOfWidgetEq and setEqParamOfDialogEq do that. A null
  // volume pointer is allowed and is read as 0 dB.
  mPEQ = peq;
  mPlayFs = playFs;
  mMasterVolumeDb = masterVolumeDb;
}

void DialogPeq::setEqParamOfWidgetEq() {
  if (!mPEQ) return;
  for (int n = 1; n <= 4; ++n) {
    const peakEq& b = band(n);
    // The third member is the base-10 logarithm of the frequency, 3 for 1000 Hz, so the frequency
    // must be above zero.
    ui->widgetEQ->eqPoint[n - 1] = {b.freq, b.gain, std::log10(b.freq)};
  }
}

// Loads the stored equaliser into the dialog's controls. The graph's points are not copied here;
// setEqParamOfWidgetEq does that.
void DialogPeq::setEqParamOfDialogEq() {
  if (!mPEQ) return;
  for (int n = 1; n <= 4; ++n) {
    setupBand(n);
    // The response is worked out from the band itself, so setupBand must have run for the current
    // values and rate.
    calcEqCurve(&band(n), n - 1);
    bandWidgets(n).q->setValue(band(n).q);
    bandWidgets(n).qbar->setQvalue(band(n).q);
  }
  ui->labelEQOnOff->changeEqIndicator(eqMasterOn(mPEQ->masterEnable));
  ui->widgetEqTotalGainBase->setKnobValue(mPEQ->totalGainDb);
  redrawEqTotalGainKnob();
  for (int n = 1; n <= 4; ++n) {
    const BandWidgets w = bandWidgets(n);
    for (widgetEqParamText* f : {w.freq, w.gain, w.q}) f->setAlignment(Qt::AlignRight);
  }
  ui->textEditEqGain->setAlignment(Qt::AlignRight);
  ui->textEditEqGain->setText(fixed(mPEQ->totalGainDb, 1));
  for (int n = 1; n <= 4; ++n) bandWidgets(n).freq->setText(fixed(band(n).freq, 0));
  for (int n = 1; n <= 4; ++n) bandWidgets(n).gain->setText(fixed(band(n).gain, 1));
  // Sets the graph's on/off flags before the curves are redrawn below.
  checkEqOnOrNot();
  for (int row = 0; row < 4; ++row) ui->widgetEQ->redrawEqCurve(row);
  for (int n = 1; n <= 4; ++n) redrawEqInfo(n);
}

void DialogPeq::refresh() {
  prepareKnob();
  const int qx[4] = {152, 323, 493, 663};
  const BandWidgets w[4] = {bandWidgets(1), bandWidgets(2), bandWidgets(3), bandWidgets(4)};
  for (int i = 0; i < 4; ++i) w[i].qbar->setGeometry(qx[i], 441, 100, 14);
  ui->widgetEQ->setGeometry(120, 10, 671, 261);
  ui->widgetEqTotalGainBase->setGeometry(27, 221, 64, 64);
  ui->label_EqTotalGainTop->setGeometry(27, 7, 11, 11);
  // The dot shows the stored total gain from the opening on, as the knob's
  // row and the field do (left at its form place it would read 0 dB).
  eqTotalGainTopRedraw();
  ui->textEditFreq1->clearFocus();
  ui->textEditFreq1->valueConfirmed();
}

void DialogPeq::changeFs(int fs) {
  mPlayFs = fs;
  // The play rate is one of the inputs to the purity rule, so the verdict is renewed with it.
  applyDsdPurity();
}

void DialogPeq::selectEqHfMode(bool on) { ui->widgetEQ->setHfMode(on); }

void DialogPeq::setSourceFormat(bool sourceIsDsd, int fileFs) {
  mSourceIsDsd = sourceIsDsd;
  mFileFs = fileFs;
  applyDsdPurity();
}

// Takes no value because checkDsdPurity reads the volume through the pointer given to
// sendPeqParam.
void DialogPeq::masterVolumeChanged() { applyDsdPurity(); }

// ---------------------------------------------------------------------------
double DialogPeq::checkRangeEqFreq(double v) { return clampTo(v, 20.0, 20000.0); }
double DialogPeq::checkRangeEqGain(double v) { return clampTo(v, -18.0, 18.0); }
double DialogPeq::checkRangeEqQ(double v) { return clampTo(v, kEqMinQ, kEqMaxQ); }

void DialogPeq::setupBand(int n) {
  peakEq& b = band(n);
  // Feeds the band's own settings back in, so callers change the fields first and then call this
  // to bring the coefficients up to date at the present play rate.
  eqSetupBand(b, b.gain, b.freq, b.q, mPlayFs, b.type);
}

void DialogPeq::calcEqCurve(peakEq* b, int row) {
  widgetEq* g = ui->widgetEQ;
  eqCurveRow* t = g->eqCurveTable[row];
  // The smaller of the two counts keeps the loop inside the row, even if the graph asks for more
  // points than the table has room for.
  const int n = std::min(g->eqCurvePoints, kEqCurveRoom);
  // Frequency and gain sit side by side in each table entry rather than in separate arrays, so the
  // response is requested one point at a time. The frequencies must already be filled in.
  for (int i = 0; i < n; ++i) eqBandResponse(*b, mPlayFs, &t[i].freq, 1, &t[i].gain);
}

// After a band's parameters changed: coefficients, points, curve, total.
void DialogPeq::bandChanged(int n) {
  setupBand(n);
  setEqParamOfWidgetEq();
  calcEqCurve(&band(n), n - 1);
  ui->widgetEQ->redrawEqCurve(n - 1);
}

void DialogPeq::freqEntered(int n) {
  if (!mPEQ) return;
  widgetEqParamText* f = bandWidgets(n).freq;
  const double v = checkRangeEqFreq(parseNumber(f->text()));
  band(n).freq = v;
  // The field is rounded but the band is not: 1234.6 is stored as typed and shown as 1235.
  f->setText(fixed(v, 0));
  bandChanged(n);
}

void DialogPeq::gainEntered(int n) {
  if (!mPEQ) return;
  widgetEqParamText* f = bandWidgets(n).gain;
  const double v = checkRangeEqGain(parseNumber(f->text()));
  band(n).gain = v;
  // Shown with one decimal while the band keeps the typed value: 3.26 is stored and reads 3.3.
  f->setText(fixed(v, 1));
  bandChanged(n);
}

void DialogPeq::qEntered(int n) {
  // Tenths of Q, truncated toward zero; the small bias keeps a text such as
  // 2.3 (22.999... times ten in binary) at 23.
  const double v = parseNumber(bandWidgets(n).q->text()) * 10.0;
  qConfirmed(n, static_cast<int>(std::trunc(v + (v < 0 ? -1e-9 : 1e-9))));
}

void DialogPeq::qConfirmed(int n, int q10) {
  if (!mPEQ) return;
  const double q = checkRangeEqQ(q10 / 10.0);
  band(n).q = q;
  bandChanged(n);
  bandWidgets(n).q->setValue(q);
  bandWidgets(n).qbar->setQvalue(q);
}

// These slots only notify their field; they neither parse the text nor touch the band.
void DialogPeq::eq1FreqEditingFinished() { ui->textEditFreq1->valueConfirmed(); }
void DialogPeq::eq2FreqEditingFinished() { ui->textEditFreq2->valueConfirmed(); }
void DialogPeq::eq3FreqEditingFinished() { ui->textEditFreq3->valueConfirmed(); }
void DialogPeq::eq4FreqEditingFinished() { ui->textEditFreq4->valueConfirmed(); }
void DialogPeq::eq1GainEditingFinished() { ui->textEditGain1->valueConfirmed(); }
void DialogPeq::eq2GainEditingFinished() { ui->textEditGain2->valueConfirmed(); }
void DialogPeq::eq3GainEditingFinished() { ui->textEditGain3->valueConfirmed(); }
void DialogPeq::eq4GainEditingFinished() { ui->textEditGain4->valueConfirmed(); }
void DialogPeq::eq1QeditingFinished() { ui->textEditQ1->valueConfirmed(); }
void DialogPeq::eq2QeditingFinished() { ui->textEditQ2->valueConfirmed(); }
void DialogPeq::eq3QeditingFinished() { ui->textEditQ3->valueConfirmed(); }
void DialogPeq::eq4QeditingFinished() { ui->textEditQ4->valueConfirmed(); }

void DialogPeq::eqParamChangedByGraph(int point) {
  // Points count from 0 and bands from 1. Any other index is dropped before it can reach the
  // arrays.
  if (!mPEQ || point < 0 || point > 3) return;
  const int n = point + 1;
  // The graph must have updated the point before it signals. The point is the source here, so it
  // is not written back as bandChanged would do.
  const eqPointRec& p = ui->widgetEQ->eqPoint[point];
  band(n).freq = p.freq;
  band(n).gain = p.gain;
  setupBand(n);
  bandWidgets(n).gain->setText(fixed(p.gain, 1));
  bandWidgets(n).freq->setText(fixed(p.freq, 0));
  calcEqCurve(&band(n), point);
  ui->widgetEQ->redrawEqCurve(point);
}

void DialogPeq::onOffClicked(int n) {
  if (!mPEQ) return;
  eqSetBandOn(band(n), !eqBandOn(band(n)));
  setupBand(n);
  // A band's on state is an input to the purity rule, so the verdict is renewed at each toggle.
  applyDsdPurity();
  checkEqOnOrNot();
  calcEqCurve(&band(n), n - 1);
  ui->widgetEQ->redrawEqCurve(n - 1);
  redrawEqInfo(n);
}

void DialogPeq::selectBand1Type(tEqType type) {
  if (!mPEQ) return;
  // The type is not an input to the purity rule, so only coefficients, curve and pictures are
  // renewed.
  eqSetBandType(band(1), type);
  setupBand(1);
  calcEqCurve(&band(1), 0);
  ui->widgetEQ->redrawEqCurve(0);
  redrawEq1Info();
}

void DialogPeq::selAllEqOnOff(int state) {
  // The flag belongs to the dialog, so the switch works even without a tPEQ; the purity and band
  // updates below then return early.
  eqSetMaster(&mMasterEqOn, state != 0);  // the render reads it through masterEnable
  applyDsdPurity();
  checkEqOnOrNot();
  ui->widgetEQ->redrawEqCurve(0);
  redrawEqTotalGainKnob();
  for (int n = 1; n <= 4; ++n) redrawEqInfo(n);
  // Emitted last, so that receivers find flags and pictures already updated.
  emit selectAllEqOnOff(state);
}

void DialogPeq::checkEqOnOrNot() {
  widgetEq* g = ui->widgetEQ;
  for (int i = 0; i < 4; ++i) {
    if (mMasterEqOn) {
      // Without a tPEQ each band counts as off, and the test order keeps band() from being
      // reached.
      const bool on = mPEQ && eqBandOn(band(i + 1));
      g->eqCurveOn[i] = on;
      g->eqPointOn[i] = on;
    } else {
      // With the master off the curves go dark, while eqPointOn keeps its last values and eqAllOn
      // carries the off state.
      g->eqCurveOn[i] = false;
    }
  }
  g->eqAllOn = mMasterEqOn;
  g->repaintNow();
}

// ---------------------------------------------------------------------------
void DialogPeq::eqGainChanged() {
  if (!mPEQ) return;
  // The knob is the source here, so only the field, the stored gain and the dot follow it.
  const double g = ui->widgetEqTotalGainBase->getValueDB();
  ui->textEditEqGain->setText(fixed(g, 1));
  eqSetTotalGain(*mPEQ, g);
  eqTotalGainTopRedraw();
}

void DialogPeq::eqGainEditingFinished() {
  if (!mPEQ) return;
  const double g = checkRangeEqGain(parseNumber(ui->textEditEqGain->text()));
  ui->textEditEqGain->setText(fixed(g, 1));
  // For a typed gain the knob has to be moved as well; "25" is limited to 18.0 before it gets
  // there.
  ui->widgetEqTotalGainBase->setKnobValue(g);
  eqSetTotalGain(*mPEQ, g);
  eqTotalGainTopRedraw();
}

void DialogPeq::eqTotalGainTopRedraw() {
  if (!mPEQ) return;
  // Maps -18..+18 dB to -135..+135 degrees, with 0 dB at the top. The dot moves on a circle of
  // radius 18, and cosine is negated because y grows downwards: 0 dB gives (26, 8), +18 dB gives
  // (39, 39) and -18 dB gives (13, 39).
  const double t = mPEQ->totalGainDb / 18.0 * 0.75 * M_PI;
  ui->label_EqTotalGainTop->move(static_cast<int>(18.0 * std::sin(t) + 26.5),
                                 static_cast<int>(-18.0 * std::cos(t) + 26.5));
}

void DialogPeq::redrawEqTotalGainKnob() {
  // Reads the master state through the tPEQ, so without one the dial and its field look off.
  const bool on = mPEQ && eqMasterOn(mPEQ->masterEnable);
  ui->label_EqTotalGainBack->setPixmap(
      QPixmap(on ? ":/resources/parts/Dial_on.png" : ":/resources/parts/Dial_off.png"));
  ui->textEditEqGain->setStyleSheet(on ? kFieldOn : kFieldOff);
}

void DialogPeq::redrawEqInfo(int n) {
  if (!mPEQ) return;
  const bool bandIsOn = eqBandOn(band(n));
  // A band is lit only if both it and the master are on. A band that is on under a switched-off
  // master gets the ON_disable picture, so its own setting stays visible.
  const bool lit = mMasterEqOn && bandIsOn;
  const BandWidgets w = bandWidgets(n);
  for (widgetEqParamText* f : {w.freq, w.gain, w.q}) f->setStyleSheet(lit ? kFieldOn : kFieldOff);
  w.onOff->setPixmap(QPixmap(lit        ? ":/resources/parts/button-ON.png"
                             : bandIsOn ? ":/resources/parts/button-ON_disable.png"
                                        : ":/resources/parts/button-OFF_disable.png"));
  w.qbar->bandOn = lit;
  w.qbar->repaintNow();
  // Only band 1 has a type choice, so the other bands have no type pictures to set.
  if (n != 1) return;
  const bool shelf = band(1).type == eqTypeShelf;
  // The two type pictures are complementary: a lit shelf band shows Peak_off beside Shelf_on, and
  // an unlit one shows the _disable variants of the same pair.
  const char* peak =
      lit ? (shelf ? ":/resources/parts/TYPE-Peak_off.png" : ":/resources/parts/TYPE-Peak_on.png")
          : (shelf ? ":/resources/parts/TYPE-Peak_off_disable.png"
                   : ":/resources/parts/TYPE-Peak_on_disable.png");
  const char* shelfPic =
      lit ? (shelf ? ":/resources/parts/TYPE-Shelf_on.png" : ":/resources/parts/TYPE-Shelf_off.png")
          : (shelf ? ":/resources/parts/TYPE-Shelf_on_disable.png"
                   : ":/resources/parts/TYPE-Shelf_off_disable.png");
  ui->labelEQ1Type->setPixmap(QPixmap(peak));
  ui->labelEqTypeShelf->setPixmap(QPixmap(shelfPic));
}

// ---------------------------------------------------------------------------
bool DialogPeq::checkDsdPurity() const {
  // Without an equaliser there is nothing to judge, so the answer is no.
  if (!mPEQ) return false;
  tDsdPureInputs in;
  in.sourceIsDsd = mSourceIsDsd;
  in.masterEqOn = mMasterEqOn;
  for (int i = 0; i < 4; ++i) in.bandOn[i] = eqBandOn(mPEQ->band[i]);
  in.monitorVolumeDb = mMasterVolumeDb ? *mMasterVolumeDb : 0.0;
  in.playFs = mPlayFs;
  in.fileFs = mFileFs;
  return dsdPureAllowed(in);
}

void DialogPeq::applyDsdPurity() {
  if (!mPEQ) return;
  // The sink may be empty and is then skipped. It gets the verdict on every call, changed or not.
  if (dsdPureSink) dsdPureSink(checkDsdPurity());
}

void DialogPeq::dialogEqCycle() {
  // With no spectrumSource the graph is still called, with null pointers and a length of 0.
  double* data[2] = {nullptr, nullptr};
  int length = 0;
  if (spectrumSource) {
    int len0 = 0, len1 = 0;
    data[0] = spectrumSource(0, &len0);
    data[1] = spectrumSource(1, &len1);
    length = len0;
  }
  ui->widgetEQ->setFftParams(data, length, mPlayFs);
}
