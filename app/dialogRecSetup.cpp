/*
 * Keeps the recording set-up window's lists and the folder for recordings. Device calls go through
 * one helper that picks the combos by device type. The folder has no member of its own: the
 * process's current directory is the state, and the text field is updated to show it.
 */
#include "app/dialogRecSetup.h"

#include "app/channelPairs.h"
#include "ui_dialogrecsetup.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

DialogRecSetup::DialogRecSetup(QWidget* parent) : QDialog(parent), ui(new Ui::DialogRecSetup) {
  ui->setupUi(this);
  ui->BounceFreq->setCurrentIndex(-1);
  ui->ComboboxPlayFreq->setCurrentIndex(-1);
  ui->BounceFormat->setCurrentIndex(0);
  ui->BounceBit->setCurrentIndex(0);
  // Recordings go to the user's Music folder until another is chosen;
  // without one they go to the current folder.
  const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
  // setCurrent fails if the Music folder does not exist; the field then shows the folder really in
  // use.
  if (!music.isEmpty() && QDir::setCurrent(music))
    showFolder(music);
  else
    showFolder(QDir::currentPath());
}

DialogRecSetup::~DialogRecSetup() { delete ui; }

void DialogRecSetup::showFolder(const QString& path) {
  ui->plainTextEditDir->setPlainText(QDir::toNativeSeparators(path));
}

void DialogRecSetup::setInputCh(unsigned count) {
  mInputChannels = count;
  sculpt::fillChannelPairs(ui->comboBoxInputCh, count);
}

template <class F>
void DialogRecSetup::forDevices(tDevTypeDriver type, F f) {
  // Type 0 reaches both combos, 1 only the recording one, 2 only the playback one.
  if (type == kDevTypeBoth || type == kDevTypeRecording) f(ui->comboBoxRecDevice);
  if (type != kDevTypeRecording) f(ui->comboBoxPlayDevice);
}

void DialogRecSetup::addDevice(tDevTypeDriver type, QString name) {
  forDevices(type, [&](QComboBox* c) { c->addItem(name); });
}

void DialogRecSetup::clearDevice(tDevTypeDriver type) {
  forDevices(type, [](QComboBox* c) { c->clear(); });
}

void DialogRecSetup::setCurrentDevice(tDevTypeDriver type, int index) {
  forDevices(type, [&](QComboBox* c) { c->setCurrentIndex(index); });
}

void DialogRecSetup::on_pushSelDir_clicked() {
  const QString dir = QFileDialog::getExistingDirectory(
      this, tr("Please select the folder to record."), QDir::currentPath(),
      QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
  if (dir.isEmpty()) return;
  // An empty result means the user cancelled. The field changes only when the directory did, so
  // the two cannot disagree.
  if (QDir::setCurrent(dir)) showFolder(dir);
}
