/*
 * Checks what the user enters in the oscillator window and passes it on as signals. Each confirmed
 * field is parsed, clamped to its limits, written back in its final form and then emitted, so the
 * text on screen matches what the receiver gets. Wave type and pattern work differently: they are
 * stored in public members first, and a signal without arguments tells the receiver to read them.
 */
#include "app/dialogOscillator.h"

#include "app/channelPairs.h"
#include "ui_dialogoscillator.h"

#include <QMessageBox>
#include <QMouseEvent>

#include <algorithm>

DialogOscillator::DialogOscillator(QWidget* parent)
    : QDialog(parent), ui(new Ui::DialogOscillator) {
  ui->setupUi(this);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  ui->radioButtonSine->setChecked(true);
  ui->lineEditLevel->decimals = 2;

  connect(ui->labelOscIndicator, &oscIndicator::selOscOnOff, this,
          &DialogOscillator::oscIndClicked);
  connect(ui->lineEditFreq, &widgetEqParamText::enterKeyPressed, this,
          &DialogOscillator::changeOscFreqAndLevel);
  connect(ui->lineEditLevel, &widgetEqParamText::enterKeyPressed, this,
          &DialogOscillator::changeOscFreqAndLevel);
  connect(ui->lineEditDigitFrame, &widgetEqParamText::enterKeyPressed, this,
          &DialogOscillator::changeDigitOfFrame);
  // clicked comes from the user's action only, so the setChecked(false) calls in the slots do not
  // trigger the other slot.
  connect(ui->radioButtonSine, &QRadioButton::clicked, this, &DialogOscillator::radioSineClicked);
  connect(ui->radioButtonFixed, &QRadioButton::clicked, this,
          &DialogOscillator::radioFixedPatClicked);
  connect(ui->lineEditFixedPat, &QLineEdit::textChanged, this, &DialogOscillator::fixedPatChanged);
  connect(ui->labelInMoni, &labelInMonitor::selectEnable, this,
          &DialogOscillator::selectInMonitorEn);
}

DialogOscillator::~DialogOscillator() { delete ui; }

// Digits fill the word from the top: "A5 3" gives 0xA5300000. In "0x12" the leading 0 counts as a
// digit and the x is skipped, giving 0x01200000.
uint32_t DialogOscillator::parseFixedPattern(const QString& text) {
  uint32_t pattern = 0;
  int digits = 0;  // hexadecimal digits taken, at most the eight of four bytes
  for (QChar ch : text) {
    const ushort u = ch.unicode();
    int v = -1;
    if (u >= '0' && u <= '9')
      v = u - '0';
    else if (u >= 'a' && u <= 'f')
      v = u - 'a' + 10;
    else if (u >= 'A' && u <= 'F')
      v = u - 'A' + 10;
    if (v < 0) continue;
    // A ninth digit would make the shift count negative (28 - 32), which is undefined.
    if (digits == 8) break;
    pattern |= uint32_t(v) << (28 - 4 * digits);
    ++digits;
  }
  return pattern;
}

int DialogOscillator::fieldInteger(const QString& text) {
  bool ok = false;
  const int i = text.trimmed().toInt(&ok, 10);
  if (ok) return i;
  const double d = text.trimmed().toDouble(&ok);
  // The range test keeps the conversion to int defined and also turns away NaN. "440.7" reads as
  // 440, "abc" as 0.
  if (!ok || !(d > -2147483648.0 && d < 2147483648.0)) return 0;
  return int(d);
}

void DialogOscillator::oscIndClicked(int on) { emit selOscOnOff(on); }

void DialogOscillator::changeOscFreqAndLevel() {
  freqConfirmed();
  levelConfirmed();
}

// A click on the window's free area confirms both fields, as Enter would.
void DialogOscillator::mousePressEvent(QMouseEvent* event) {
  event->accept();
  changeOscFreqAndLevel();
}

void DialogOscillator::freqConfirmed() {
  const int hz = std::clamp(fieldInteger(ui->lineEditFreq->text()), kFreqMin, kFreqMax);
  ui->lineEditFreq->setText(QString::number(hz));
  emit freqChanged(hz);
}

void DialogOscillator::levelConfirmed() {
  bool ok = false;
  double dB = ui->lineEditLevel->text().trimmed().toDouble(&ok);
  // Has to come before the clamp, which would let NaN through because its comparisons are false.
  if (!ok || dB != dB) dB = 0.0;
  dB = std::clamp(dB, kLevelMin, kLevelMax);
  ui->lineEditLevel->setText(QString::number(dB, 'f', 2));
  emit levelChanged(dB);
}

void DialogOscillator::changeDigitOfFrame() {
  const int digits = std::clamp(fieldInteger(ui->lineEditDigitFrame->text()), kDigitMin, kDigitMax);
  ui->lineEditDigitFrame->setText(QString::number(digits));
  emit digitFrameChanged(digits);
}

void DialogOscillator::radioSineClicked(bool checked) {
  if (!checked) return;
  ui->radioButtonFixed->setChecked(false);
  // Set before the signal, since the receiver gets no value with it.
  waveType = 0;
  emit oscParamChanged();
}

void DialogOscillator::radioFixedPatClicked(bool checked) {
  if (!checked) return;
  ui->radioButtonSine->setChecked(false);
  waveType = 1;
  emit oscParamChanged();
}

void DialogOscillator::fixedPatChanged() {
  fixedPattern = parseFixedPattern(ui->lineEditFixedPat->text());
  emit oscParamChanged();
}

void DialogOscillator::selectInMonitorEn(bool on) {
  if (inputChannels != 0) {
    emit selectInMonitorEnToMain(on);
    return;
  }
  QMessageBox::warning(this, tr("Could not monitor."),
                       tr("No Recordable inputs in this device.\n"
                          "Please select recordable audio device."),
                       QMessageBox::Ok);
}

void DialogOscillator::setAsioInputCh(unsigned n) {
  // Stored before the combo is refilled, because refilling can change its index and so emit
  // changeInputMoniCh.
  inputChannels = int32_t(n);
  sculpt::fillChannelPairs(ui->comboBoxInputCh, n);
}

void DialogOscillator::on_comboBoxInputCh_currentIndexChanged(int index) {
  emit changeInputMoniCh(index);
}

void DialogOscillator::setCurrentSampleRate(int rate) { sampleRate = rate; }
