#include "app/skdSplashScreen.h"

#include <QtWidgets/QLabel>

#include "app/edition.h"

skdSplashScreen::skdSplashScreen(const QPixmap& picture, Qt::WindowFlags flags)
    : QSplashScreen(picture, flags),
      mLabelVersion(new QLabel(this)),
      mLabelCopyright(new QLabel(this)) {
  arrangeLabelVersion(mLabelVersion);
  arrangeLabelCopyright(mLabelCopyright);
  mLabelVersion->raise();
  mLabelCopyright->raise();
}

skdSplashScreen::~skdSplashScreen() = default;

void skdSplashScreen::arrangeLabelVersion(QLabel* label) {
  label->setGeometry(264, 331, 200, 21);
  label->setStyleSheet(QStringLiteral("color: rgb(0, 0, 0); font: 13px;"));
  label->setObjectName(QStringLiteral("labelVersion"));
  // The version is padded to five characters with two decimals and the build to four digits: 1.5
  // becomes " 1.50" and 42 becomes "0042".
  label->setText(tr("Version ") + QString::asprintf("%5.2f ", sculpt::kProductVersion) +
                 tr("Build ") + QString::asprintf("%04d", sculpt::kProductBuild));
}

void skdSplashScreen::arrangeLabelCopyright(QLabel* label) {
  label->setGeometry(264, 362, 220, 21);
  label->setStyleSheet(QStringLiteral("color: rgb(0, 0, 0); font: 9px;"));
  label->setObjectName(QStringLiteral("labelCopyright"));
  // Plain text keeps the notice's line break, which rich text would fold into a space.
  label->setTextFormat(Qt::PlainText);
  label->setText(QString::fromUtf8(sculpt::kCopyrightNotice));
}
