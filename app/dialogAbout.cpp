#include "app/dialogAbout.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

#include "ui_dialogabout.h"
#include "ui_dialoglicenses.h"

DialogAbout::DialogAbout(QWidget* parent) : QDialog(parent), ui(new Ui::DialogAbout) {
  ui->setupUi(this);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  ui->labelVersion->setText(tr("Version ") + QString::asprintf("%5.2f", sculpt::kProductVersion));
  // Zeros pad the build to four digits, so 72 reads "0072". The version above has two decimals in
  // a width of five.
  ui->labelBuild->setText(tr("Build ") + QString::asprintf("%04d", sculpt::kProductBuild));
  const QString notice = QString::fromUtf8(sculpt::kCopyrightNotice);
  const int lf = notice.indexOf('\n');
  // Without a line feed the whole notice goes into the first label and the second stays empty.
  ui->labelCopyright->setText(lf < 0 ? notice : notice.left(lf));
  ui->labelCopyright2->setText(lf < 0 ? QString() : notice.mid(lf + 1));
}

DialogAbout::~DialogAbout() { delete ui; }

void DialogAbout::setEdition(tSetEdition edition) {
  if (edition != kEditionQuor) return;
  ui->labelBackground->setPixmap(QPixmap(QStringLiteral(":resources/bg_QUOR/QUOR_about_back.png")));
  ui->labelAppName->setText(QStringLiteral("QUOR Sculpt Editor"));
  ui->labelAppName->setStyleSheet(
      QStringLiteral("QLabel{color: rgb(24, 59, 208);font-size: 16px;font-weight: 700;}"));
  const QString black = QStringLiteral("QLabel{color: rgb(0, 0, 0);}");
  ui->labelVersion->setStyleSheet(black);
  ui->labelBuild->setStyleSheet(black);
  ui->labelCopyright->setStyleSheet(black);
  ui->labelCopyright2->setStyleSheet(black);
}

dialogLicenses::dialogLicenses(QWidget* parent) : QDialog(parent), ui(new Ui::dialogLicenses) {
  ui->setupUi(this);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  QFile f(QStringLiteral(":/resources/html/license.html"));
  QByteArray page = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  const int nul = page.indexOf('\0');
  // The page ends at its first zero byte, so nothing behind it reaches the text browser. A
  // resource that cannot be opened gives an empty page.
  if (nul >= 0) page.truncate(nul);
  ui->textBrowserLicenses->setHtml(QString::fromUtf8(page));
}

dialogLicenses::~dialogLicenses() { delete ui; }

void sculpt::showAboutDialog(QWidget* parent) {
  DialogAbout about(parent);
  about.setEdition(kEditionQuor);
  about.exec();
}

void sculpt::showLicensesDialog(QWidget* parent) {
  dialogLicenses licenses(parent);
  licenses.exec();
}

QString sculpt::manualPath(bool japanese) {
  return QCoreApplication::applicationDirPath() +
         (japanese ? QStringLiteral("/QUOR_Sculpt_Editor_OM_J_vA.pdf")
                   : QStringLiteral("/QUOR_Sculpt_Editor_OM_E_vA.pdf"));
}

void sculpt::openManual(bool japanese) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(manualPath(japanese)));
}
