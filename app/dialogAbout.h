#pragma once
// The About dialog, the licence page dialog and the help menu's actions.
#include <QtWidgets/QDialog>

#include "app/edition.h"

namespace Ui {
class DialogAbout;
class dialogLicenses;
}  // namespace Ui

class DialogAbout : public QDialog {
  Q_OBJECT
 public:
  explicit DialogAbout(QWidget* parent = nullptr);
  ~DialogAbout() override;
  // Edition 1: QUOR background, product name and black texts; any other
  // value leaves the form as built.
  void setEdition(tSetEdition edition);
  Ui::DialogAbout* ui;
};

class dialogLicenses : public QDialog {
  Q_OBJECT
 public:
  explicit dialogLicenses(QWidget* parent = nullptr);
  ~dialogLicenses() override;
  Ui::dialogLicenses* ui;
};

namespace sculpt {
// Help menu: each request builds a fresh dialog on the stack, runs it
// modally and destroys it when it closes.
void showAboutDialog(QWidget* parent);
void showLicensesDialog(QWidget* parent);
// The manual beside the executable: "QUOR_Sculpt_Editor_OM_E_vA.pdf" or
// "..._J_vA.pdf"; opening hands it to the desktop's viewer (a missing file
// too; nothing is reported).
QString manualPath(bool japanese);
void openManual(bool japanese);
}  // namespace sculpt
