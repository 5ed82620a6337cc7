// ctest-labels: no_tsan
// (ThreadSanitizer: Qt's own locks are futexes it cannot see, so the X11 event thread and the
// accessibility bridge's D-Bus thread started by every QApplication show as races inside Qt.)
// The resource bundle: every path the sources and style sheets name exists,
// every picture has the size its widget draws it at, and every style sheet
// parses.
#include <gtest/gtest.h>

#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtGui/QFontDatabase>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QMessageBox>

#include <map>
#include <set>

#include "app/startup.h"
#include "app/styledWidgets.h"
#include "tests/support/gui/guiHarness.h"

namespace {

QString readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Resource paths as the code writes them: ":/resources/...", ":resources/..."
// (which resolves the same) and ":/jpgData/...".
std::set<QString> resourcePathsIn(const QString& text) {
  static const QRegularExpression re(
      QStringLiteral(R"(:/?(?:resources|jpgData)/[A-Za-z0-9_@./-]+\.[a-z]+)"));
  std::set<QString> out;
  auto it = re.globalMatch(text);
  while (it.hasNext()) out.insert(it.next().captured(0));
  return out;
}

QStringList qssResources() {
  QStringList out;
  QDirIterator it(QStringLiteral(":/resources/qss"), {"*.qss"}, QDir::Files);
  while (it.hasNext()) out << it.next();
  out.sort();
  return out;
}

}  // namespace

TEST(ShellResources, EveryPathInTheSourcesResolves) {
  std::map<QString, QString> seenIn;  // path -> first file naming it
  for (const char* dir : {"app", "views", "dialogs", "forms", "audio", "resources/qss"}) {
    QDirIterator it(QStringLiteral(SOURCE_DIR "/") + dir, {"*.cpp", "*.h", "*.ui", "*.qss"},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString file = it.next();
      for (const QString& p : resourcePathsIn(readAll(file))) seenIn.emplace(p, file);
    }
  }
  ASSERT_GT(seenIn.size(), 40u) << "the scan found too few paths to be looking at the sources";
  for (const auto& [path, file] : seenIn)
    EXPECT_TRUE(QFile::exists(path)) << path.toStdString() << " named in " << file.toStdString();
}

TEST(ShellResources, EveryUrlInsideEachStyleSheetResolves) {
  const QStringList sheets = qssResources();
  ASSERT_EQ(sheets.size(), 12) << sheets.join(' ').toStdString();
  static const QRegularExpression url(QStringLiteral(R"(url\(([^)]*)\))"));
  for (const QString& sheet : sheets) {
    const QString text = readAll(sheet);
    int urls = 0;
    auto it = url.globalMatch(text);
    while (it.hasNext()) {
      const QString target = it.next().captured(1).trimmed();
      ++urls;
      EXPECT_TRUE(QFile::exists(target)) << target.toStdString() << " in " << sheet.toStdString();
    }
    EXPECT_GT(urls, 0) << sheet.toStdString();
  }
}

// The sizes the forms draw each picture at (not scaled, or scaled to this
// size); a change in the art that breaks one shows here.
TEST(ShellResources, PicturesHaveTheSizeTheirWidgetsDraw) {
  const struct {
    const char* path;
    int w, h;
  } sizes[] = {
      {":/resources/bg/mainWindow_back.png", 800, 600},
      {":/resources/bg_QUOR/QUOR_main_back.png", 800, 600},
      {":/resources/bg/about_back.png", 380, 144},
      {":resources/bg_QUOR/QUOR_about_back.png", 380, 144},
      {":/resources/bg/Export_back.png", 540, 441},
      {":/resources/bg_QUOR/QUOR_Export_back.png", 540, 441},
      {":/resources/bg/Combine_back.png", 540, 409},
      {":resources/bg_QUOR/QUOR_Combine_back.png", 540, 409},
      {":/resources/bg/EQ_back.png", 800, 600},
      {":/resources/parts/EQ_button-on.png", 85, 25},
      {":/resources/parts/EQ_button-off.png", 85, 25},
      {":/resources/parts/button-ON.png", 85, 25},
      {":/resources/parts/button-ON_disable.png", 85, 25},
      {":/resources/parts/button-OFF_disable.png", 85, 25},
      {":/resources/parts/TYPE-Peak_on.png", 45, 35},
      {":/resources/parts/TYPE-Shelf_off_disable.png", 45, 35},
      {":/resources/parts/Area_on.png", 56, 17},
      {":/resources/parts/Area_off.png", 56, 17},
      {":/resources/parts/Dial_on.png", 64, 64},
      {":/resources/parts/Dial_off.png", 64, 64},
      {":/resources/parts/Dial_point.png", 11, 11},
      {":/resources/parts/NoPhoto.png", 64, 64},
      {":/resources/parts_QUOR/QUOR_Operation-play_off.png", 45, 35},
      {":/resources/parts_QUOR/QUOR_Operation-stop_off.png", 33, 34},
      {":/resources/parts_QUOR/QUOR_Operation-top_off.png", 52, 36},
      {":/resources/parts_QUOR/QUOR_button_86x28_off.png", 86, 28},
      {":/resources/parts/scrol_p_off.png", 16, 16},
      {":/resources/parts/scrol_m_disable.png", 16, 16},
      {":/resources/parts/volume_off.png", 18, 18},
      {":/resources/parts/volume_on.png", 18, 18},
      {":/resources/icons/icon_over.png", 16, 16},
  };
  for (const auto& s : sizes) {
    const QImage img(QString::fromLatin1(s.path));
    ASSERT_FALSE(img.isNull()) << s.path;
    EXPECT_EQ(img.size(), QSize(s.w, s.h)) << s.path;
  }
  for (int band = 1; band <= 4; ++band)
    for (const char* st : {"off", "on", "onon"}) {
      const QString p = QString(":/resources/parts/point_eq_%1-%2.png").arg(band).arg(st);
      EXPECT_EQ(QImage(p).size(), QSize(37, 37)) << p.toStdString();
    }
  // The double-resolution pictures of the waveform view are twice the plain ones.
  for (const char* base : {"point_BlueFlat_off", "point_BlueFlat_on", "playCursor"}) {
    const QImage one(QString(":/resources/parts/%1.png").arg(base));
    const QImage two(QString(":/resources/parts/%1@2x.png").arg(base));
    EXPECT_EQ(two.size(), one.size() * 2) << base;
  }
}

// The generator's manifest and the bundle agree, and no picture is blank.
TEST(ShellResources, ManifestMatchesTheBundleAndPicturesAreDrawn) {
  const QStringList lines =
      readAll(QStringLiteral(RESOURCES_GEN_DIR "/pictures.txt")).split('\n', Qt::SkipEmptyParts);
  ASSERT_GE(lines.size(), 80);
  for (const QString& line : lines) {
    const QStringList f = line.split(' ');
    ASSERT_EQ(f.size(), 3) << line.toStdString();
    const QImage img(f[0]);
    ASSERT_FALSE(img.isNull()) << f[0].toStdString();
    EXPECT_EQ(img.size(), QSize(f[1].toInt(), f[2].toInt())) << f[0].toStdString();
    // Something is painted: at least a tenth of the pixels are not transparent
    // and the picture has more than one colour.
    const QImage a = img.convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    std::set<QRgb> colours;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) {
        const QRgb c = a.pixel(x, y);
        opaque += qAlpha(c) > 0;
        if (colours.size() < 3) colours.insert(c);
      }
    EXPECT_GE(opaque * 10, a.width() * a.height()) << f[0].toStdString();
    EXPECT_GE(colours.size(), 2u) << f[0].toStdString();
  }
}

TEST(ShellResources, StatesOfAButtonLookDifferent) {
  const char* groups[][5] = {
      {":/resources/parts_QUOR/QUOR_Operation-play_off.png",
       ":/resources/parts_QUOR/QUOR_Operation-play_on.png",
       ":/resources/parts_QUOR/QUOR_Operation-play_offon.png",
       ":/resources/parts_QUOR/QUOR_Operation-play_onon.png",
       ":/resources/parts_QUOR/QUOR_Operation-play_disable.png"},
      {":/resources/parts_QUOR/QUOR_button_86x28_off.png",
       ":/resources/parts_QUOR/QUOR_button_86x28_on.png",
       ":/resources/parts_QUOR/QUOR_button_86x28_disable.png", nullptr, nullptr},
      {":/resources/parts/SetPoint-button_off.png", ":/resources/parts/SetPoint-button_on.png",
       ":/resources/parts/SetPoint-button_disable.png", nullptr, nullptr},
      {":/resources/parts/EQ_button-off.png", ":/resources/parts/EQ_button-on.png", nullptr,
       nullptr, nullptr},
  };
  for (const auto& g : groups) {
    std::vector<QImage> imgs;
    for (const char* p : g)
      if (p) imgs.push_back(QImage(QString::fromLatin1(p)));
    for (size_t i = 0; i < imgs.size(); ++i)
      for (size_t j = i + 1; j < imgs.size(); ++j)
        EXPECT_NE(imgs[i], imgs[j]) << g[i] << " vs " << g[j];
  }
}

// Each sheet applied to a widget of its class: the harness fails the test on
// any parse warning.
TEST(ShellResources, EveryStyleSheetParses) {
  const QString family = sculpt::registerApplicationFont();
  for (const QString& sheet : qssResources()) {
    const QString text = sculpt::styleSheetWithFont(sheet, family);
    ASSERT_FALSE(text.isEmpty()) << sheet.toStdString();
    QWidget host;
    host.setStyleSheet(text);
    auto* button = new QPushButton("OK", &host);
    auto* combo = new QComboBox(&host);
    combo->addItems({"44.1kHz", "48kHz"});
    auto* box = new QMessageBox(QMessageBox::Warning, "t", "x", QMessageBox::Ok, &host);
    host.show();
    button->ensurePolished();
    combo->ensurePolished();
    box->ensurePolished();
    gui::settle(5);
  }
  // And the styled classes with their own sheets.
  QWidget host;
  new setPointButton(&host);
  new blackButton(&host);
  new blackComboBox(&host);
  new skdPlayButton(&host);
  new skdStopButton(&host);
  new skdZeroPlayButton(&host);
  new whiteButton(&host);
  new zoomInButton(&host);
  new zoomOutButton(&host);
  host.show();
  gui::settle(5);
  for (const QString& m : gui::messages()) EXPECT_FALSE(m.contains("parse")) << m.toStdString();
}

TEST(ShellResources, FontLicencePageAndDefaultSheetAreBundled) {
  EXPECT_GT(QFile(":/resources/font/ipagp.ttf").size(), 100000);
  EXPECT_TRUE(readAll(":/resources/html/license.html").contains("<html"));
  // The MODRIK sheet differs from the QUOR sheet only in its push-button images.
  QString quor = readAll(":/resources/qss/defaultQUOR.qss");
  QString modrik = readAll(":/resources/qss/default.qss");
  quor.replace("parts_QUOR/QUOR_button_86x28_", "parts/button_");
  EXPECT_EQ(quor, modrik);
}
