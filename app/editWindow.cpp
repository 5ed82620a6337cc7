/*
 * Builds the second waveform window and publishes its view through `wave`.
 */
#include "app/editWindow.h"

#include "ui_editWindow.h"

editWindow::editWindow(QWidget* parent) : QWidget(parent), ui(new Ui::editWindow) {
  ui->setupUi(this);
  wave = ui->widgetWave;
}

editWindow::~editWindow() { delete ui; }
