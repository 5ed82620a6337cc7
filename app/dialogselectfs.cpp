/*
 * Shows the question with button texts set by the caller and reports the answer as one of two
 * signals. The button slots do not close the dialog; that is left to the receiver.
 */
#include "app/dialogselectfs.h"

#include "ui_dialogselectfs.h"

DialogSelectFs::DialogSelectFs(QWidget* parent) : QDialog(parent), ui(new Ui::DialogSelectFs) {
  ui->setupUi(this);
  // The label's text is the system's own plain text.
  ui->labelSelectFs->setTextFormat(Qt::PlainText);
}

DialogSelectFs::~DialogSelectFs() { delete ui; }

void DialogSelectFs::setPCMButtonText(const QString& text) { ui->pushButtonPCM->setText(text); }

void DialogSelectFs::setDSDButtonText(const QString& text) { ui->pushButtonDSD->setText(text); }

void DialogSelectFs::on_pushButtonPCM_clicked() { emit diagSelFsPCMpushed(); }

void DialogSelectFs::on_pushButtonDSD_clicked() { emit diagSelFsDSDpushed(); }
