// ctest-labels: no_tsan
// (ThreadSanitizer: Qt's own locks are futexes it cannot see, so the X11 event thread and the
// accessibility bridge's D-Bus thread started by every QApplication show as races inside Qt.)
// The shell's small windows and widgets: splash, About in both editions,
// licence page, manuals, styled classes, progress dialogs, file and rate
// checks and the gain label.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextBrowser>

#include <set>

#include "app/audioFileChecker.h"
#include "app/dialogAbout.h"
#include "app/skdProgressDialog.h"
#include "app/skdSplashScreen.h"
#include "app/styledWidgets.h"
#include "app/valueText.h"
#include "tests/support/gui/guiHarness.h"

namespace {

// Builds the shell's small windows and widgets one test at a time and compares their texts,
// geometry, flags and style sheets with literal values or with the bundled resources. Where a
// style sheet alone proves little, a test shows the widget, lets the event loop settle and
// examines grabbed pixels. Modal boxes and desktop URLs are caught by harness objects, which have
// to exist before the call that triggers them. Screenshots are left for a person to judge and
// decide no result here.
QString resourceText(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

// Both sides are converted to one pixel format, because a pixmap's image need not have the format
// the file decodes to. The null test comes first since two null images compare equal, which would
// let a missing picture match a missing resource.
bool samePicture(const QPixmap& shown, const QString& resource) {
  return !shown.isNull() && shown.toImage().convertToFormat(QImage::Format_ARGB32) ==
                                QImage(resource).convertToFormat(QImage::Format_ARGB32);
}

// Uses EXPECT because gtest's ASSERT macros return void and cannot stand in a function with a
// result. A missing child is reported by name and comes back as null.
template <class W>
W* child(QWidget* parent, const char* name) {
  W* w = parent->findChild<W*>(QString::fromLatin1(name));
  EXPECT_TRUE(w) << name;
  return w;
}

}  // namespace

TEST(Splash, ShowsVersionAndCopyrightOverThePicture) {
  const QPixmap picture(":/resources/bg_QUOR/QUOR_Sculpt_splash.png");
  ASSERT_FALSE(picture.isNull());
  skdSplashScreen splash(picture);
  splash.show();
  ASSERT_TRUE(gui::waitUntil([&] { return splash.isVisible(); }));
  QLabel* version = splash.findChild<QLabel*>("labelVersion");
  QLabel* copyright = splash.findChild<QLabel*>("labelCopyright");
  ASSERT_TRUE(version && copyright);
  // "Version", two blanks, 1.01, one blank, "Build", one blank, 0072
  EXPECT_EQ(version->text(), "Version  1.01 Build 0072");
  // The same text joined from its parts: "Version " ends in a blank and " 1.01 " begins with one,
  // which gives the two blanks.
  EXPECT_EQ(version->text(), QString("Version ") + " 1.01 " + "Build " + "0072");
  EXPECT_EQ(version->geometry(), QRect(264, 331, 200, 21));
  EXPECT_EQ(copyright->geometry(), QRect(264, 362, 220, 21));
  EXPECT_EQ(version->styleSheet(), "color: rgb(0, 0, 0); font: 13px;");
  EXPECT_EQ(copyright->styleSheet(), "color: rgb(0, 0, 0); font: 9px;");
  EXPECT_EQ(copyright->text(), QString::fromUtf8(sculpt::kCopyrightNotice));
  EXPECT_TRUE(QRect(QPoint(0, 0), picture.size()).contains(copyright->geometry()));
  gui::screenshot(&splash, "splash");
}

TEST(About, BothEditions) {
  {
    DialogAbout about;
    EXPECT_EQ(about.windowTitle(), "About This Application");
    EXPECT_TRUE(about.isModal());
    // Equal minimum and maximum sizes are what keep the user from resizing the dialog.
    EXPECT_EQ(about.minimumSize(), QSize(380, 144));
    EXPECT_EQ(about.maximumSize(), QSize(380, 144));
    EXPECT_FALSE(about.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_EQ(child<QLabel>(&about, "labelVersion")->text(), "Version  1.01");
    EXPECT_EQ(child<QLabel>(&about, "labelBuild")->text(), "Build 0072");
    const QString notice = QString::fromUtf8(sculpt::kCopyrightNotice);
    // The notice is spread over two labels, split at a line break; joining them with "\n" must
    // give back the whole constant, so no part of it can be dropped.
    EXPECT_EQ(child<QLabel>(&about, "labelCopyright")->text() + "\n" +
                  child<QLabel>(&about, "labelCopyright2")->text(),
              notice);
    // any edition but 1 keeps the MODRIK form
    about.setEdition(kEditionModrik);
    about.setEdition(static_cast<tSetEdition>(7));
    EXPECT_EQ(child<QLabel>(&about, "labelAppName")->text(), "MODRIK Sculpt Editor");
    EXPECT_EQ(child<QLabel>(&about, "labelAppName")->styleSheet(),
              "color: rgb(132, 151, 233);\nfont-size: 16px;\nfont-weight: 700;\n");
    EXPECT_EQ(child<QLabel>(&about, "labelVersion")->styleSheet(), "color: rgb(255, 255, 255)");
    // Qt::ReturnByValue picks the QLabel::pixmap() overload that returns a pixmap rather than a
    // pointer.
    EXPECT_TRUE(samePicture(child<QLabel>(&about, "labelBackground")->pixmap(Qt::ReturnByValue),
                            ":/resources/bg/about_back.png"));
    about.show();
    gui::settle();
    gui::screenshot(&about, "about_modrik");
  }
  // A new dialog, so nothing set for the first edition can carry over into these checks.
  DialogAbout about;
  about.setEdition(kEditionQuor);
  EXPECT_EQ(child<QLabel>(&about, "labelAppName")->text(), "QUOR Sculpt Editor");
  EXPECT_EQ(child<QLabel>(&about, "labelAppName")->styleSheet(),
            "QLabel{color: rgb(24, 59, 208);font-size: 16px;font-weight: 700;}");
  // These four labels are black in this edition, whereas the version label above is white in the
  // other one. The object name is streamed so that a failure inside the loop tells which label is
  // wrong.
  for (QLabel* l :
       {child<QLabel>(&about, "labelVersion"), child<QLabel>(&about, "labelBuild"),
        child<QLabel>(&about, "labelCopyright"), child<QLabel>(&about, "labelCopyright2")})
    EXPECT_EQ(l->styleSheet(), "QLabel{color: rgb(0, 0, 0);}") << l->objectName().toStdString();
  EXPECT_TRUE(samePicture(child<QLabel>(&about, "labelBackground")->pixmap(Qt::ReturnByValue),
                          ":/resources/bg_QUOR/QUOR_about_back.png"));
  about.show();
  gui::settle();
  gui::screenshot(&about, "about_quor");
}

TEST(About, EachRequestBuildsAFreshModalDialogThatOkCloses) {
  gui::ModalWatcher modal;
  std::set<QDialog*> seen;
  // The handler is registered before the first request because the dialogs are modal: it does the
  // checks and clicks OK while the dialog is open.
  modal.onDialog([&](QDialog* d) {
    seen.insert(d);
    auto* about = qobject_cast<DialogAbout*>(d);
    // A failed ASSERT leaves only this lambda, not the test, so the OK click below would be
    // skipped for that dialog.
    ASSERT_TRUE(about);
    EXPECT_EQ(child<QLabel>(about, "labelAppName")->text(), "QUOR Sculpt Editor");
    QTest::mouseClick(child<QPushButton>(about, "pushButtonOK"),
                      Qt::LeftButton);  // released() closes it
  });
  QWidget parent;
  sculpt::showAboutDialog(&parent);
  sculpt::showAboutDialog(&parent);
  EXPECT_EQ(modal.count(), 2);
  EXPECT_EQ(modal[0].title, "About This Application");
  // The parent outlives both dialogs, so one that was merely hidden on closing would still be
  // found among its children.
  EXPECT_TRUE(parent.findChildren<DialogAbout*>().isEmpty()) << "closing destroys the dialog";
}

TEST(Licences, PageHasTheLicencesAndItsAnchorsResolve) {
  dialogLicenses dlg;
  EXPECT_EQ(dlg.windowTitle(), "Licenses");
  EXPECT_TRUE(dlg.isModal());
  EXPECT_EQ(dlg.minimumSize(), QSize(600, 600));
  EXPECT_FALSE(dlg.windowFlags() & Qt::WindowContextHelpButtonHint);
  QTextBrowser* b = child<QTextBrowser>(&dlg, "textBrowserLicenses");
  EXPECT_TRUE(b->isReadOnly());
  EXPECT_TRUE(b->openExternalLinks());
  const QString plain = b->toPlainText();
  for (const char* title :
       {"GNU LESSER GENERAL PUBLIC LICENSE", "GNU GENERAL PUBLIC LICENSE",
        "Version 3, 29 June 2007", "IPA Font License Agreement v1.0", "IPAフォントライセンスv1.0"})
    EXPECT_TRUE(plain.contains(QString::fromUtf8(title), Qt::CaseSensitive)) << title;
  // Every internal link has its anchor in the document, and there are two.
  std::set<QString> names, links;
  // Anchors are properties of the character format, so the walk goes through the fragments of each
  // text block. One pass gathers both the names defined and the internal targets linked to.
  for (QTextBlock blk = b->document()->begin(); blk.isValid(); blk = blk.next())
    for (auto it = blk.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat f = it.fragment().charFormat();
      for (const QString& n : f.anchorNames()) names.insert(n);
      // mid(1) drops the leading '#', so that a link to "#qt" is stored as "qt" and can be looked
      // up among the anchor names. Links without the '#' lead outside the page and are passed
      // over.
      if (f.isAnchor() && f.anchorHref().startsWith('#')) links.insert(f.anchorHref().mid(1));
    }
  // A set holds each target once, so this counts distinct targets, however many links point at
  // them. It also keeps the loop below from passing on an empty set.
  EXPECT_EQ(links.size(), 2u);
  for (const QString& l : links) EXPECT_TRUE(names.count(l)) << l.toStdString();
  // The page is shown and settled before the scroll position is read, so that the text is laid out
  // and the scroll bar has its range.
  dlg.show();
  gui::settle();
  const int before = b->verticalScrollBar()->value();
  b->scrollToAnchor("ipafont");
  gui::settle();
  // Scrolling to an unknown anchor would leave the position as it was, so a larger value shows
  // that "ipafont" was found further down the page.
  EXPECT_GT(b->verticalScrollBar()->value(), before);
  b->scrollToAnchor("qt");
  gui::screenshot(&dlg, "licenses");
  // OK accepts the dialog.
  QTest::mouseClick(child<QPushButton>(&dlg, "pushButtonOK"), Qt::LeftButton);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST(Manuals, OpenTheFilesBesideTheExecutableThroughTheDesktop) {
  // Must be in place before the manuals are requested, since it collects the URLs that the test
  // then inspects. The argument false asks for the _E_ file and true for the _J_ file.
  gui::UrlCatcher urls;
  sculpt::openManual(false);
  sculpt::openManual(true);
  ASSERT_EQ(urls.urls().size(), 2);
  const QString dir = QCoreApplication::applicationDirPath();
  EXPECT_EQ(urls.urls()[0], QUrl::fromLocalFile(dir + "/QUOR_Sculpt_Editor_OM_E_vA.pdf"));
  EXPECT_EQ(urls.urls()[1], QUrl::fromLocalFile(dir + "/QUOR_Sculpt_Editor_OM_J_vA.pdf"));
  // The build writes both manuals beside the program.
  for (const char* name : {"QUOR_Sculpt_Editor_OM_E_vA.pdf", "QUOR_Sculpt_Editor_OM_J_vA.pdf"}) {
    // BINARY_DIR is a string literal set by the build and is joined to "/" at compile time. The
    // five bytes read are the signature a PDF begins with, so an empty or wrong file fails.
    QFile f(QStringLiteral(BINARY_DIR "/") + name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    EXPECT_TRUE(f.read(5) == "%PDF-") << name;
  }
}

TEST(StyledClasses, EachTakesItsOwnSheetAndKeepsItsClassName) {
  QWidget host;
  // The widgets are created inside the table but owned by host, which deletes them at the end of
  // the test.
  const struct {
    QWidget* w;
    const char* cls;
    const char* sheet;
  } cases[] = {
      {new setPointButton(&host), "setPointButton", ":/resources/qss/setpointbutton.qss"},
      {new blackButton(&host), "blackButton", ":/resources/qss/blackButton.qss"},
      {new blackComboBox(&host), "blackComboBox", ":/resources/qss/blackComboBox.qss"},
      {new skdPlayButton(&host), "skdPlayButton", ":/resources/qss/skdPlayButtonQUOR.qss"},
      {new skdStopButton(&host), "skdStopButton", ":/resources/qss/skdStopButtonQUOR.qss"},
      {new skdZeroPlayButton(&host), "skdZeroPlayButton",
       ":/resources/qss/skdZeroPlayButtonQUOR.qss"},
      {new whiteButton(&host), "whiteButton", ":/resources/qss/whiteButton.qss"},
      {new zoomInButton(&host), "zoomInButton", ":/resources/qss/zoomInButton.qss"},
      {new zoomOutButton(&host), "zoomOutButton", ":/resources/qss/zoomOutButton.qss"},
  };
  for (const auto& c : cases) {
    // Qt style sheets match type selectors against the meta-object's class name. A class without
    // Q_OBJECT would report its base class here, and rules written for its own name would not
    // apply.
    EXPECT_STREQ(c.w->metaObject()->className(), c.cls);
    // resourceText() gives an empty string for a file it cannot open, so without this line a
    // widget with no sheet would match a missing resource in the next check.
    EXPECT_FALSE(c.w->styleSheet().isEmpty()) << c.cls;
    EXPECT_EQ(c.w->styleSheet(), resourceText(c.sheet)) << c.cls;
  }
  EXPECT_TRUE(sculpt::readStyleSheet(":/resources/qss/missing.qss").isEmpty());
}

// The transport and edit buttons as the main window places them, in their
// states, for a person to look at; and the states really differ on screen.
TEST(StyledClasses, ButtonsDrawTheirStatePictures) {
  QWidget panel;
  panel.resize(420, 120);
  // The #panel selector matches the object name set on the next line and keeps the dark background
  // off the child buttons.
  panel.setStyleSheet("QWidget#panel { background: rgb(29, 32, 38); }");
  panel.setObjectName("panel");
  auto* zero = new skdZeroPlayButton(&panel);
  zero->setGeometry(10, 10, 52, 36);
  auto* stop = new skdStopButton(&panel);
  stop->setGeometry(80, 12, 33, 34);
  auto* play = new skdPlayButton(&panel);
  play->setGeometry(130, 11, 45, 35);
  // setChecked() has no effect on a button that is not checkable, so this has to come first on the
  // checked button below. The unchecked one is made checkable too, leaving the checked state as
  // the difference between them.
  play->setCheckable(true);
  auto* playOn = new skdPlayButton(&panel);
  playOn->setGeometry(190, 11, 45, 35);
  playOn->setCheckable(true);
  playOn->setChecked(true);
  auto* playOff = new skdPlayButton(&panel);
  playOff->setGeometry(250, 11, 45, 35);
  playOff->setEnabled(false);
  auto* in = new setPointButton(&panel);
  in->setGeometry(10, 60, 110, 23);
  in->setText("IN");
  auto* out = new setPointButton(&panel);
  out->setGeometry(124, 60, 110, 23);
  out->setText("OUT");
  out->setEnabled(false);
  auto* zi = new zoomInButton(&panel);
  zi->setGeometry(250, 60, 16, 16);
  auto* zo = new zoomOutButton(&panel);
  zo->setGeometry(270, 60, 16, 16);
  auto* open = new QPushButton("OPEN", &panel);
  open->setGeometry(300, 60, 83, 26);
  auto* sel = new blackButton(&panel);
  sel->setGeometry(300, 90, 52, 25);
  sel->setText("Select\nFolder");
  panel.show();
  gui::settle();
  // All the buttons are cut from this one grab. They are direct children of the panel, so their
  // geometry is already in its coordinates.
  const QImage img = gui::grab(&panel);
  gui::screenshot(&panel, "styled_buttons");
  // The three play buttons share the size 45 by 35. Images of unequal size would compare as
  // different whatever they showed.
  EXPECT_NE(img.copy(play->geometry()), img.copy(playOn->geometry()));
  EXPECT_NE(img.copy(play->geometry()), img.copy(playOff->geometry()));
  // The captions IN and OUT differ, so comparing whole buttons would pass on the text alone. Only
  // the left 20 of the 110 columns are compared, to judge the button picture.
  EXPECT_NE(img.copy(in->geometry()).copy(0, 0, 20, 23),
            img.copy(out->geometry()).copy(0, 0, 20, 23));
}

TEST(StyledClasses, StopButtonHandsKeysOnWithoutClicking) {
  QWidget host;
  auto* stop = new skdStopButton(&host);
  host.show();
  ASSERT_TRUE(gui::waitUntil([&] { return host.isVisible(); }));
  stop->setFocus();
  QSignalSpy clicks(stop, &QPushButton::clicked);
  std::vector<int> seen;
  // The key code is copied at once because the event is valid only while the signal is being
  // delivered.
  QObject::connect(stop, &skdStopButton::keyPressed,
                   [&](QKeyEvent* e) { seen.push_back(e->key()); });
  // Space is the telling key: a plain QPushButton answers its press and release with a click. The
  // vector also checks that the keys arrive once each and in order.
  QTest::keyClick(stop, Qt::Key_Space);
  QTest::keyClick(stop, Qt::Key_R);
  QTest::keyClick(stop, Qt::Key_Right);
  gui::settle();
  EXPECT_EQ(seen, (std::vector<int>{Qt::Key_Space, Qt::Key_R, Qt::Key_Right}));
  EXPECT_EQ(clicks.count(), 0) << "the button's own key handling must not run";
}

TEST(ProgressDialog, NeverShowsItselfHasNoCloseOrHelpAndDoesNotBlock) {
  QWidget owner;
  owner.show();
  skdProgressDialog loading("Loading...", "Cancel", 0, 100, &owner);
  skdProgressDialog busy(&owner);
  // An ordinary QProgressDialog, to show that keepHidden() alone is enough to stop it from
  // appearing by itself.
  QProgressDialog plain("Member", QString(), 0, 0);
  sculpt::keepHidden(&plain);
  for (QProgressDialog* d :
       {static_cast<QProgressDialog*>(&loading), static_cast<QProgressDialog*>(&busy)}) {
    EXPECT_FALSE(d->isModal());
    EXPECT_FALSE(d->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(d->windowFlags() & Qt::WindowContextHelpButtonHint);
  }
  loading.setValue(1);  // progress alone does not show it either
  // QProgressDialog by default shows itself after 4000 ms, so the wait has to be longer than that;
  // a shorter one would pass even with the automatic showing still active.
  QTest::qWait(5000);
  EXPECT_FALSE(loading.isVisible());
  EXPECT_FALSE(busy.isVisible());
  EXPECT_FALSE(plain.isVisible());
  // Shown on request, it leaves the owner usable.
  loading.show();
  gui::settle();
  EXPECT_TRUE(loading.isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(FileChecks, Extensions) {
  // Upper and lower case are treated alike, and only a suffix of the file name itself counts: in
  // "/m/a.b/track" the dot belongs to a directory, and in "/m/a.wav." nothing follows the last
  // dot, so both are refused.
  const struct {
    const char* path;
    bool ok;
  } cases[] = {{"/m/Track.DSF", true},   {"/m/track.dsf", true}, {"/m/a.wav", true},
               {"/m/a.WaV", true},       {"/m/a.dff", true},     {"/m/track.flac", false},
               {"/m/track.aiff", false}, {"/m/noext", false},    {"/m/a.b/track", false},
               {"/m/a.wav.", false}};
  // Runs the whole table twice, first through the ordinary check and then through the one for
  // combining, which must give the same answers and the same box.
  for (int combine = 0; combine < 2; ++combine)
    for (const auto& c : cases) {
      // A fresh watcher for each path, so the counts start from zero and a box from an earlier
      // case cannot be taken for this one.
      gui::ModalWatcher boxes;
      const QString p = QString::fromUtf8(c.path);
      const bool ok =
          combine ? isValidFileExtensionForCombine(nullptr, &p) : isValidFileExtension(nullptr, &p);
      EXPECT_EQ(ok, c.ok) << c.path;
      if (c.ok) {
        EXPECT_EQ(boxes.count(), 0) << c.path;
        continue;
      }
      ASSERT_EQ(boxes.count(), 1) << c.path;
      EXPECT_EQ(boxes[0].title, "Cannot Open");
      EXPECT_EQ(boxes[0].text, fileNameString(&p) + "\nUnsupported audio file.");
      EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
      EXPECT_EQ(boxes[0].buttons, QStringList{"OK"});
    }
}

TEST(FileChecks, Rates) {
  // Both ends of each span are accepted: 44100 to 384000, and 2822400 to 11289600. 50000 is no
  // customary audio rate, and its passing shows that the lower span is a range, not a list.
  for (unsigned fs : {44100u, 50000u, 384000u, 2822400u, 5644800u, 11289600u}) {
    gui::ModalWatcher boxes;
    EXPECT_TRUE(isValidFs(nullptr, fs)) << fs;
    EXPECT_EQ(boxes.count(), 0);
  }
  // One step outside each limit must fail: 44099, 384001, 2822399 and 11289601. 705600 and 768000
  // lie in the gap between the spans, and zero is refused like any other low value.
  for (unsigned fs : {0u, 44099u, 384001u, 705600u, 768000u, 2822399u, 11289601u, 22579200u}) {
    gui::ModalWatcher boxes;
    EXPECT_FALSE(isValidFs(nullptr, fs)) << fs;
    ASSERT_EQ(boxes.count(), 1) << fs;
    EXPECT_EQ(boxes[0].title, "Cannot Open");
    EXPECT_EQ(boxes[0].text, "Unsupported sampling frequency.");
  }
}

TEST(FileChecks, FileNamesWithMarkupStayPlainText) {
  gui::ModalWatcher boxes;
  const QString p = "/m/<b>bold & <i>x.txt";
  showMessageBox_parseFailed(nullptr, &p);
  ASSERT_EQ(boxes.count(), 1);
  EXPECT_EQ(boxes.countText("<b>bold & <i>x.txt\nUnsupported audio file."), 1);
  // text() returns the string as it was set even when the box would render it as markup, so the
  // format is what proves that the tags are shown literally. The default format would guess from
  // the content.
  EXPECT_EQ(boxes[0].textFormat, Qt::PlainText);

  QLabel label;
  label.resize(376, 21);
  sculpt::showFileName(&label, "<font color=red>red</font>.wav");
  EXPECT_EQ(label.textFormat(), Qt::PlainText);
  EXPECT_EQ(label.text(), "<font color=red>red</font>.wav");
}

TEST(FileChecks, ElidedInTheMiddleOnlyWhenTooLong) {
  QLabel label;
  label.resize(376, 21);
  const QString shortName = "short.wav";
  EXPECT_EQ(elidedString(shortName, &label), shortName);
  // 6 x 25 + 7 = 157 characters for 376 pixels leaves about 2.4 pixels each, so the name is too
  // wide in any legible font.
  const QString longName = QString("very_long_recording_name_").repeated(6) + "end.wav";
  const QString e = elidedString(longName, &label);
  EXPECT_NE(e, longName);
  EXPECT_TRUE(e.contains(QChar(0x2026)));
  EXPECT_TRUE(e.startsWith("very_long"));
  EXPECT_TRUE(e.endsWith("end.wav"));
  // Measured with the label's own font, since the same text has another width in another font.
  EXPECT_LE(QFontMetrics(label.font()).horizontalAdvance(e), label.width());
}

TEST(GainLabel, TextsColoursAndClicks) {
  labelGain label;
  label.resize(151, 20);
  // The figure is 20 * log10(gain): 2.0 gives 6.02, shown as 6.0, and 0.5 gives -6.0. Zero has no
  // finite logarithm and reads -inf. Only the positive value gets the red tag.
  const struct {
    double g;
    const char* text;
  } cases[] = {
      {1.0, "<font color=#828282>Gain = 0.0 dB"},
      {2.0, "<font color=#828282>Gain = <font color=red>6.0 dB"},
      {0.5, "<font color=#828282>Gain = -6.0 dB"},
      {0.0, "<font color=#828282>Gain = -inf dB"},
  };
  for (const auto& c : cases) {
    label.setValueAndColor(c.g);
    EXPECT_EQ(label.text().toStdString(), c.text) << c.g;
  }
  EXPECT_EQ(label.textFormat(), Qt::RichText);
  label.setValueAndColor(2.0);
  label.show();
  gui::settle();
  // The value is drawn red above 0 dB.
  const QImage img = gui::grab(&label);
  bool red = false;
  for (int y = 0; y < img.height() && !red; ++y)
    for (int x = 0; x < img.width() && !red; ++x) {
      const QColor c = img.pixelColor(x, y);
      // Smoothed glyph edges blend with the background, so a range is tested instead of pure red.
      // The grey of the caption, 130 in each channel, fails the first condition.
      red = c.red() > 180 && c.green() < 80 && c.blue() < 80;
    }
  EXPECT_TRUE(red);

  QSignalSpy dbl(&label, &labelGain::doubleClicked);
  QTest::mouseClick(&label, Qt::LeftButton);
  EXPECT_EQ(dbl.count(), 0);
  QTest::mouseDClick(&label, Qt::LeftButton);
  EXPECT_EQ(dbl.count(), 1);
}

// The application sheet and the styled classes on the edition-1 background,
// at the places the main window's form gives them: for a person to judge the
// look, and a check that the sheet's button picture is what a button draws.
TEST(ApplicationLook, ControlsOnTheMainBackground) {
  QWidget w;
  w.setFixedSize(800, 600);
  // Created first so that it lies at the bottom: siblings made later are stacked above it, and a
  // background added last would cover the controls.
  auto* bg = new QLabel(&w);
  bg->setGeometry(0, 0, 800, 600);
  bg->setPixmap(QPixmap(":/resources/bg_QUOR/QUOR_main_back.png"));
  auto* dev = new QComboBox(&w);
  dev->setGeometry(167, 10, 232, 21);
  dev->addItem("(Select Device...)");
  auto* freq = new QComboBox(&w);
  freq->setGeometry(478, 10, 70, 21);
  freq->addItems({"44.1kHz", "96kHz"});
  auto* time = new QLineEdit("00:00:00.00", &w);
  time->setGeometry(49, 71, 192, 38);
  time->setFrame(false);
  time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  time->setStyleSheet(
      "color: rgb(255, 255, 255); font-size: 31px; background-color: rgb(0, 0, 0);");
  auto* fileName = new QLabel("File Name :", &w);
  fileName->setGeometry(50, 547, 81, 16);
  fileName->setStyleSheet("QLabel{color: rgb(0, 0, 0);}");
  auto* name = new QLabel(&w);
  name->setGeometry(123, 543, 376, 21);
  name->setStyleSheet("QLabel{color: rgb(0, 0, 0);font-size: 17px;}");
  sculpt::showFileName(name, "Piano Trio in B flat major, 1st movement (DSD 11.2MHz master).dff");
  const struct {
    const char* text;
    int x, width;
  } infos[] = {{"00:03:12", 54, 77},
               {"DSDIFF(DSD)", 140, 84},
               {"11.2MHz", 230, 64},
               {"1bit", 300, 64},
               {"STEREO", 370, 64}};
  for (const auto& info : infos) {
    auto* l = new QLabel(info.text, &w);
    l->setGeometry(info.x, 569, info.width, 16);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet("QLabel{color: rgb(0, 0, 0);}");
  }
  auto* gain = new labelGain(&w);
  gain->setGeometry(350, 139, 151, 20);
  // 20 * log10(1.41) is about 2.98, so the label shows 3.0 dB and the screenshot includes the red
  // value.
  gain->setValueAndColor(1.41);
  auto* setLabel = new QLabel("SET POINT", &w);
  setLabel->setGeometry(224, 396, 70, 23);
  setLabel->setStyleSheet("color: rgb(255, 255, 255);");
  (new setPointButton(&w))->setGeometry(296, 396, 110, 23);
  // Finds the button made on the line before, which has no variable. This must stay ahead of the
  // next setPointButton, or last() would return that one.
  w.findChildren<setPointButton*>().last()->setText("IN");
  auto* outButton = new setPointButton(&w);
  outButton->setGeometry(410, 396, 110, 23);
  outButton->setText("OUT");
  (new zoomOutButton(&w))->setGeometry(717, 371, 16, 16);
  (new zoomInButton(&w))->setGeometry(736, 371, 16, 16);
  (new zoomInButton(&w))->setGeometry(756, 242, 16, 16);
  (new zoomOutButton(&w))->setGeometry(756, 261, 16, 16);
  (new skdZeroPlayButton(&w))->setGeometry(365, 470, 52, 36);
  (new skdStopButton(&w))->setGeometry(444, 472, 33, 34);
  auto* play = new skdPlayButton(&w);
  play->setGeometry(509, 471, 45, 35);
  play->setCheckable(true);
  play->setChecked(true);
  QPushButton* open = nullptr;
  int bx = 0;
  // The left edges pair with the captions by position, so the two lists must keep the same order
  // and length: COMBINE goes to 668.
  const int xs[] = {49, 153, 250, 668};
  for (const char* t : {"OPEN", "EXPORT", "EQ", "COMBINE"}) {
    auto* b = new QPushButton(t, &w);
    b->setGeometry(xs[bx++], 475, 83, 26);
    if (!open) open = b;
  }
  // findChildren() also returns subclasses and lists direct children in creation order, so last()
  // is COMBINE. A push button added after the loop would be disabled in its place.
  w.findChildren<QPushButton*>().last()->setEnabled(false);
  w.show();
  gui::settle(50);
  const QImage shot = gui::grab(&w);
  gui::screenshot(&w, "application_look_quor");
  // The OPEN button's middle shows the silver of its border-image picture.
  const QColor mid = shot.pixelColor(open->geometry().center() + QPoint(30, 0));
  EXPECT_GT(mid.lightness(), 150) << mid.name().toStdString();
  // The size comes from the style sheet, which reaches font() once the widget has been polished,
  // so this is read after show().
  EXPECT_EQ(time->font().pixelSize(), 31);
}
