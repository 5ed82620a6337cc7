// ctest-labels: no_tsan
// (ThreadSanitizer: Qt's own locks are futexes it cannot see, so the X11 event thread and the
// accessibility bridge's D-Bus thread started by every QApplication show as races inside Qt.)
// The program's start-up steps. The translator test runs them in a child
// process (this program again, running only the disabled child case) so
// the system language can be set through LC_ALL.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTranslator>
#include <QtGui/QSurfaceFormat>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

#include <cstdio>
#include <map>

#include "app/skdSplashScreen.h"
#include "app/startup.h"
#include "tests/support/gui/guiHarness.h"

namespace {

const char kJapanese[] = "オーディオファイルを開く";

std::map<QString, QString> runChild(const QString& lcAll) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LC_ALL", lcAll);
  env.insert("LANG", lcAll);
  env.remove("LANGUAGE");
  child.setProcessEnvironment(env);
  child.start(
      QCoreApplication::applicationFilePath(),
      {"--gtest_also_run_disabled_tests", "--gtest_filter=Startup.DISABLED_ChildRunsTheSteps"});
  EXPECT_TRUE(child.waitForFinished(30000));
  EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
  std::map<QString, QString> out;
  for (const QString& line : QString::fromUtf8(child.readAllStandardOutput()).split('\n')) {
    const int eq = line.indexOf('=');
    if (line.startsWith("STARTUP_") && eq > 0) out[line.left(eq)] = line.mid(eq + 1);
  }
  return out;
}

}  // namespace

// Runs only inside the child started by the test below.
TEST(Startup, DISABLED_ChildRunsTheSteps) {
  qApp->setStyleSheet(QString());
  sculpt::tStartup s = sculpt::startApplication(*qApp);
  ASSERT_TRUE(s.splash);
  std::printf("STARTUP_TRANSLATOR=%d\n", s.translator != nullptr);
  std::printf("STARTUP_TEXT=%s\n",
              QCoreApplication::translate("MainWindow", "Open Audio File").toUtf8().constData());
  std::printf("STARTUP_FAMILY=%s\n", s.fontFamily.toUtf8().constData());
  std::printf("STARTUP_PLACEHOLDER=%d\n", qApp->styleSheet().contains("DEFAULT-FONT"));
  std::printf("STARTUP_SHEET_FAMILY=%d\n", qApp->styleSheet().contains("\"" + s.fontFamily + "\""));
  std::printf("STARTUP_SPLASH=%d\n", s.splash->isVisible());
  std::fflush(stdout);
  delete s.splash;
  if (s.translator) qApp->removeTranslator(s.translator);
  delete s.translator;
}

TEST(Startup, JapaneseSystemsInstallTheTranslatorFromTheExecutablesFolder) {
  // A one-message translation built with lrelease into this program's folder.
  const QString ts = gui::env().root + "/SculptEditor_ja.ts";
  QFile f(ts);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS "
                     "version=\"2.1\" language=\"ja_JP\">\n"
                     "<context><name>MainWindow</name><message><source>Open Audio "
                     "File</source><translation>") +
          kJapanese + "</translation></message></context>\n</TS>\n");
  f.close();
  const QString qm = QCoreApplication::applicationDirPath() + "/SculptEditor.qm";
  ASSERT_EQ(QProcess::execute("lrelease", {"-silent", ts, "-qm", qm}), 0);

  const auto ja = runChild("ja_JP.UTF-8");
  EXPECT_EQ(ja.at("STARTUP_TRANSLATOR"), "1");
  EXPECT_EQ(ja.at("STARTUP_TEXT"), QString::fromUtf8(kJapanese));
  EXPECT_EQ(ja.at("STARTUP_PLACEHOLDER"), "0");
  EXPECT_EQ(ja.at("STARTUP_SHEET_FAMILY"), "1");
  EXPECT_FALSE(ja.at("STARTUP_FAMILY").isEmpty());
  EXPECT_EQ(ja.at("STARTUP_SPLASH"), "1");

  const auto c = runChild("C");
  EXPECT_EQ(c.at("STARTUP_TRANSLATOR"), "0");
  EXPECT_EQ(c.at("STARTUP_TEXT"), "Open Audio File");
  EXPECT_EQ(c.at("STARTUP_FAMILY"), ja.at("STARTUP_FAMILY"));

  // Without the file the translator is installed all the same and changes nothing.
  ASSERT_TRUE(QFile::remove(qm));
  const auto missing = runChild("ja_JP.UTF-8");
  EXPECT_EQ(missing.at("STARTUP_TRANSLATOR"), "1");
  EXPECT_EQ(missing.at("STARTUP_TEXT"), "Open Audio File");
}

TEST(Startup, ScaleFactorAndGlFormatAreSetBeforeTheApplication) {
  qunsetenv("QT_AUTO_SCREEN_SCALE_FACTOR");
  const QSurfaceFormat before = QSurfaceFormat::defaultFormat();
  QSurfaceFormat::setDefaultFormat(QSurfaceFormat());
  sculpt::setStartupEnvironment();
  EXPECT_EQ(qgetenv("QT_AUTO_SCREEN_SCALE_FACTOR"), "2");
  const QSurfaceFormat f = QSurfaceFormat::defaultFormat();
  EXPECT_EQ(f.profile(), QSurfaceFormat::CompatibilityProfile);
  EXPECT_EQ(f.swapInterval(), 0);
  QSurfaceFormat::setDefaultFormat(before);
}

TEST(Startup, ApplicationFontReplacesThePlaceholder) {
  const QString family = sculpt::registerApplicationFont();
  EXPECT_TRUE(family.contains("IPA")) << family.toStdString();
  const QString sheet = sculpt::styleSheetWithFont(":/resources/qss/defaultQUOR.qss", family);
  EXPECT_FALSE(sheet.contains("DEFAULT-FONT"));
  EXPECT_TRUE(sheet.contains("font-family: \"" + family + "\""));
}

// A font that cannot be registered leaves the system font's family in the
// sheet, never an empty family (which would make Qt drop the whole sheet).
TEST(Startup, UnregistrableFontFallsBackToTheSystemFamily) {
  const QString family = sculpt::registerApplicationFont(":/resources/font/missing.ttf");
  ASSERT_FALSE(family.isEmpty());
  const QString sheet = sculpt::styleSheetWithFont(":/resources/qss/defaultQUOR.qss", family);
  QWidget w;
  w.setStyleSheet(sheet);
  auto* b = new QPushButton("OK", &w);
  w.show();
  b->ensurePolished();
  gui::settle(10);  // a parse warning would fail the test through the harness
  EXPECT_EQ(b->font().family(), family);
}
