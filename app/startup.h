#pragma once
// The program's start-up steps, in the order main() runs them:
//
//   sculpt::setStartupEnvironment();          // before the application exists
//   QApplication app(argc, argv);
//   sculpt::tStartup s = sculpt::startApplication(app);
//   MainWindow w; w.setEdition(kEditionQuor); w.show();
//   s.splash->finish(&w);
//   int rc = app.exec();                      // then w, s.splash, s.translator
#include <QtCore/QString>

class QApplication;
class QTranslator;
class skdSplashScreen;

namespace sculpt {

struct tStartup {
  QTranslator* translator = nullptr;  // installed (Japanese systems only); owned by the caller
  QString fontFamily;                 // the family that replaced "DEFAULT-FONT"
  skdSplashScreen* splash = nullptr;  // shown; owned by the caller
};

// Sets "QT_AUTO_SCREEN_SCALE_FACTOR" to "2" and installs the GL views'
// default surface format (glViewBase::installDefaultFormat).
void setStartupEnvironment();

// Loads the translator "SculptEditor" from `folder` and installs it when the
// system locale's language is Japanese (installed whether or not the load
// succeeded). Returns it, or null on other systems.
QTranslator* installTranslator(QApplication& app, const QString& folder);

// Registers the font (the application font ":/resources/font/ipagp.ttf" by
// default) and returns its first family; when the font cannot be
// registered, the family of the system's default font.
QString registerApplicationFont(
    const QString& resource = QStringLiteral(":/resources/font/ipagp.ttf"));

// The style sheet `resource` decoded as Latin-1, with every "DEFAULT-FONT"
// replaced by `family`; empty when the resource cannot be read.
QString styleSheetWithFont(const QString& resource, const QString& family);

// Steps 3 to 6: translator from the executable's folder, application font,
// the edition-1 application style sheet, and the splash screen (shown).
tStartup startApplication(QApplication& app);

}  // namespace sculpt
