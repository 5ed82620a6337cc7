/*
 * Prepares the process and the application object before the main window appears.
 * setStartupEnvironment() runs first, without an application; startApplication() then chains
 * translator, font, style sheet and splash, and hands what it created to the caller in one struct.
 */
#include "app/startup.h"

#include <QtCore/QLocale>
#include <QtCore/QTranslator>
#include <QtGui/QFontDatabase>
#include <QtWidgets/QApplication>

#include "app/edition.h"
#include "app/skdSplashScreen.h"
#include "app/styledWidgets.h"
#include "views/glViewBase.h"

const char* const sculpt::kCopyrightNotice =
    "Copyright (C) 2026 QUOR Audio Works.\nAll rights reserved.";

void sculpt::setStartupEnvironment() {
  // Qt reads this variable while the application object is being constructed, so setting it later
  // would have no effect.
  qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "2");
  // Every GL view shares one context format (compatibility profile, no wait
  // for vertical sync); it must be the default before the application exists.
  glViewBase::installDefaultFormat();
}

QTranslator* sculpt::installTranslator(QApplication& app, const QString& folder) {
  if (QLocale::system().language() != QLocale::Japanese) return nullptr;
  // Created without a parent, so nothing deletes it on the caller's behalf.
  auto* translator = new QTranslator;
  translator->load(QStringLiteral("SculptEditor"), folder);
  app.installTranslator(translator);
  return translator;
}

QString sculpt::registerApplicationFont(const QString& resource) {
  const int id = QFontDatabase::addApplicationFont(resource);
  // addApplicationFont() reports failure as -1, for which there are no families to ask.
  const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
  if (!families.isEmpty() && !families.first().isEmpty()) return families.first();
  // An empty family would make Qt reject the whole style sheet.
  return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

QString sculpt::styleSheetWithFont(const QString& resource, const QString& family) {
  QString sheet = readStyleSheet(resource);
  sheet.replace(QStringLiteral("DEFAULT-FONT"), family, Qt::CaseSensitive);
  return sheet;
}

sculpt::tStartup sculpt::startApplication(QApplication& app) {
  tStartup s;
  // The translator goes in first because the splash screen calls tr() while it builds its labels.
  s.translator = installTranslator(app, QCoreApplication::applicationDirPath());
  // The family must be known before the style sheet is built, since its name is pasted into the
  // sheet's text.
  s.fontFamily = registerApplicationFont();
  app.setStyleSheet(
      styleSheetWithFont(QStringLiteral(":/resources/qss/defaultQUOR.qss"), s.fontFamily));
  s.splash =
      new skdSplashScreen(QPixmap(QStringLiteral(":/resources/bg_QUOR/QUOR_Sculpt_splash.png")));
  s.splash->show();
  return s;
}
