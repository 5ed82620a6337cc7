// Asks whether a DSD file plays as PCM or as DSD on a device that neither
// DoP list names.
#ifndef SCULPT_APP_DIALOGSELECTFS_H
#define SCULPT_APP_DIALOGSELECTFS_H

#include <QDialog>

namespace Ui {
class DialogSelectFs;
}

class DialogSelectFs : public QDialog {
  Q_OBJECT
 public:
  explicit DialogSelectFs(QWidget* parent = nullptr);
  ~DialogSelectFs() override;

  void setPCMButtonText(const QString& text);
  void setDSDButtonText(const QString& text);

 signals:
  void diagSelFsPCMpushed();
  void diagSelFsDSDpushed();

 private slots:
  void on_pushButtonPCM_clicked();
  void on_pushButtonDSD_clicked();

 private:
  Ui::DialogSelectFs* ui;
};

#endif
