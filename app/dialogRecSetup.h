// The recording set-up window: recording and playback devices, channel
// pairs, rates, bit depth and the folder recordings go to. Only the folder
// takes effect: it becomes the process's current directory, against which
// the main window's relative recording path resolves.
#ifndef SCULPT_APP_DIALOGRECSETUP_H
#define SCULPT_APP_DIALOGRECSETUP_H

#include <QDialog>

namespace Ui {
class DialogRecSetup;
}

// Which device combos a call addresses: 0 both, 1 the recording device, any
// other value the playback device (the main window passes 2, its CoreAudio
// devices).
enum tDevTypeDriver : int {
  kDevTypeBoth = 0,
  kDevTypeRecording = 1,
  kDevTypeCoreAudio = 2,
};

class DialogRecSetup : public QDialog {
  Q_OBJECT

 public:
  explicit DialogRecSetup(QWidget* parent = nullptr);
  ~DialogRecSetup() override;

  void setInputCh(unsigned count);
  void addDevice(tDevTypeDriver type, QString name);
  void clearDevice(tDevTypeDriver type);
  void setCurrentDevice(tDevTypeDriver type, int index);

  unsigned inputChannels() const { return mInputChannels; }

  Ui::DialogRecSetup* ui;

 public slots:
  void on_pushSelDir_clicked();

 private:
  template <class F>
  void forDevices(tDevTypeDriver type, F f);
  void showFolder(const QString& path);

  unsigned mInputChannels = 0;
};

#endif
