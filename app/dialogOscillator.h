// The oscillator window ("Special Menu"): generator on/off, frequency and
// level, sine or fixed pattern, the time counter's fraction digits and the
// input-monitor switch with its channel pair. It only checks its fields and
// emits signals; the main window applies them to the generator.
#ifndef SCULPT_APP_DIALOGOSCILLATOR_H
#define SCULPT_APP_DIALOGOSCILLATOR_H

#include <QDialog>

#include <cstdint>

namespace Ui {
class DialogOscillator;
}

class DialogOscillator : public QDialog {
  Q_OBJECT

 public:
  explicit DialogOscillator(QWidget* parent = nullptr);
  ~DialogOscillator() override;

  int32_t waveType = 0;  // 0 sine, 1 fixed pattern
  uint32_t fixedPattern = 0xA53CA53C;
  Ui::DialogOscillator* ui;
  int32_t sampleRate = 0;     // current output rate
  int32_t inputChannels = 0;  // input channels of the current device

  // Field limits.
  static constexpr int kFreqMin = 20, kFreqMax = 20000;
  static constexpr double kLevelMin = -100.0, kLevelMax = 18.0;
  static constexpr int kDigitMin = 2, kDigitMax = 4;

  // The pattern word of a hexadecimal text: its digits taken in pairs from
  // the left (an odd last digit is the high digit of its byte), the first
  // four bytes from the most significant byte down. Characters that are no
  // hexadecimal digits are skipped.
  static uint32_t parseFixedPattern(const QString& text);
  // A field's text as an integer; text that is no number reads 0 (a
  // decimal number reads as its integer part).
  static int fieldInteger(const QString& text);

 public slots:
  void oscIndClicked(int on);
  void changeOscFreqAndLevel();
  void freqConfirmed();
  void levelConfirmed();
  void changeDigitOfFrame();
  void radioSineClicked(bool checked);
  void radioFixedPatClicked(bool checked);
  void fixedPatChanged();
  void selectInMonitorEn(bool on);
  void setAsioInputCh(unsigned n);
  void on_comboBoxInputCh_currentIndexChanged(int index);
  void setCurrentSampleRate(int rate);

 signals:
  void selOscOnOff(int on);
  void freqChanged(int hz);
  void levelChanged(double dB);
  void digitFrameChanged(int digits);
  void oscParamChanged();
  void selectInMonitorEnToMain(bool on);
  void changeInputMoniCh(int index);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

#endif
