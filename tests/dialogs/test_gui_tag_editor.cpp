// ctest-labels: no_tsan
// The tag editor: the round trip of a record through the widgets for every
// tag type, the DSDIFF Latin-1 rule, Get Current Time, Reset, Select, and
// "Load Tag Data" from a DSF tagged by mutagen, with the extracted pictures
// kept in a private folder per editor.
#include "app/startup.h"
#include "app/valueText.h"
#include "audio/libLocator.h"
#include "dialogs/dialogEditTag.h"
#include "tests/support/byteImage.h"
#include "tests/support/dsdFixtures.h"
#include "tests/support/gui/dialogTestUtil.h"
#include "tests/support/gui/guiHarness.h"
#include "tests/support/testEnv.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace {

// A record with its own buffers, as the main window keeps one.
struct Record {
  // The pointers in r lead into this object's own texts. A member-wise copy would keep pointing at
  // the buffers of the object it was copied from, so records are passed on as &rec.r.
  short texts[6][512] = {};
  tID3tagInfo r{};
  Record() {
    r.title = texts[0];
    r.artist = texts[1];
    r.album = texts[2];
    r.comment = texts[3];
    r.genre = texts[4];
    r.albumArtPath = texts[5];
    gInitTagInfo(&r);
    // These two are set after gInitTagInfo so that their starting values do not depend on its
    // defaults.
    r.trackTotal = 0;
    r.startSample = 0;
  }
  // b must hold s.size() + 1 units, so at most 511 characters from the basic plane fit into one of
  // the buffers above.
  static void set(short* b, const QString& s) {
    for (int i = 0; i < s.size(); ++i) b[i] = short(s.at(i).unicode());
    b[s.size()] = 0;
  }
  // The text is read up to its terminating zero, so this works only on a buffer that has one.
  static QString get(const short* b) {
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(b));
  }
};

// The widget pointers are borrowed from the dialog in e and end with it. Tests work through the
// real widgets, so the dialog's own handlers and limits apply to everything they enter.
struct Editor {
  std::unique_ptr<DialogEditTag> e;
  QLineEdit *track, *total, *title, *album, *artist, *year, *comment;
  QComboBox *genre, *month, *day, *hour, *minute, *second, *frame;
  QLabel *tc, *photo;
  QPushButton *ok, *getTime, *reset, *load, *select;
  int confirmed = 0;
  Editor() {
    tonmorphLib_setOverride(QStringLiteral(TONMORPH_LIB));
    e.reset(new DialogEditTag);
    auto le = [&](const char* n) { return e->findChild<QLineEdit*>(n); };
    auto cb = [&](const char* n) { return e->findChild<QComboBox*>(n); };
    track = le("lineEditTrack"), total = le("lineEditTotalTrack"), title = le("lineEditTitle");
    album = le("lineEditAlbum"), artist = le("lineEditArtist"), year = le("lineEditYear");
    comment = le("lineEditComment");
    genre = cb("comboBoxGenre"), month = cb("comboBox_Month"), day = cb("comboBox_Day");
    hour = cb("comboBox_Hour"), minute = cb("comboBoxMin"), second = cb("comboBoxSec"),
    frame = cb("comboBoxFrm");
    tc = e->findChild<QLabel*>("labelTC");
    photo = e->findChild<QLabel*>("labelPhoto");
    // The OK button is created by the button box as a standard button, so it is fetched through
    // the box and not by an object name.
    ok = e->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok);
    getTime = e->findChild<QPushButton*>("pushButtonGetTime");
    reset = e->findChild<QPushButton*>("pushButtonReset");
    load = e->findChild<QPushButton*>("pushButtonLoad");
    select = e->findChild<QPushButton*>("pushButtonPhoto");
    // The lambda keeps the address of this Editor, so an Editor must stay where it was built. The
    // counter tells a confirmed OK from one the dialog has refused.
    QObject::connect(e.get(), &DialogEditTag::id3paramsConfirmed, [this] { ++confirmed; });
  }
  // The type is set before the record, because it decides which values of the record reach the
  // fields. The same editor can be shown again with another type or record.
  void show(tEnumTagType t, tID3tagInfo* r) {
    e->setTagType(t);
    e->setID3tagInfo(r);
    e->show();
    e->raise();
  }
  // A real click runs the dialog's checks, so the window may still be open afterwards.
  void pressOk() { QTest::mouseClick(ok, Qt::LeftButton); }
};

// The texts, date and time all get values that differ from an empty record. A field that comes
// back empty was therefore dropped by the editor and not missing from the start.
Record fullRecord() {
  Record rec;
  Record::set(rec.r.title, "Nocturne");
  Record::set(rec.r.artist, "Ensemble");
  Record::set(rec.r.album, "Night Pieces");
  Record::set(rec.r.comment, "Recorded live");
  Record::set(rec.r.genre, "Jazz");
  rec.r.year = 2024;
  rec.r.month = 5;
  rec.r.day = 17;
  rec.r.hour = 21;
  rec.r.minute = 42;
  rec.r.tcSecond = 13;
  rec.r.tcFrame = 29;
  return rec;
}

TEST(TagEditor, RoundTripByTagType) {
  // A row holds what must come back after OK, not what goes in. An unused date field comes back as
  // 0 and an unused time field as -1, since 0 is a valid hour, minute, second or frame.
  struct Row {
    tEnumTagType type;
    const char* title;
    const char* album;
    int year, month, day, hour, minute, second, frame;
    const char* genre;
    const char* comment;
    bool tcShown;
  } rows[] = {
      // WAV: only the start time code
      {eTagTypeWav, "", "", 0, 0, 0, 21, 42, 13, 29, "", "", true},
      {eTagTypeFlac, "Nocturne", "Night Pieces", 2024, 5, 17, 21, 42, -1, -1, "Jazz",
       "Recorded live", false},
      {eTagTypeDsdiff, "Nocturne", "", 0, 0, 0, 21, 42, 13, 29, "", "", true},
      {eTagTypeDsf, "Nocturne", "Night Pieces", 2024, 5, 17, 21, 42, -1, -1, "Jazz",
       "Recorded live", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(int(row.type));
    Editor ed;
    gui::ModalWatcher boxes;
    dlgt::spare(boxes, ed.e.get());
    Record in = fullRecord();
    ed.show(row.type, &in.r);
    EXPECT_EQ(ed.e->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(ed.tc->isVisible(), row.tcShown);
    EXPECT_EQ(ed.title->isEnabled(), row.type != eTagTypeWav);
    EXPECT_EQ(ed.second->isEnabled(), row.tcShown);
    // The track numbers are typed in because they must come through for every type, even for WAV,
    // where the title is disabled.
    ed.track->setText("3");
    ed.total->setText("12");
    ed.pressOk();
    EXPECT_EQ(ed.confirmed, 1);
    EXPECT_FALSE(ed.e->isVisible());
    // The result goes into a second record with its own buffers, so a value that was merely left
    // in the input cannot pass for an edited one.
    Record out;
    ed.e->getEditedTagInfo(&out.r);
    EXPECT_EQ(out.r.track, 3);
    EXPECT_EQ(out.r.trackTotal, 12);
    EXPECT_EQ(Record::get(out.r.title), row.title);
    EXPECT_EQ(Record::get(out.r.album), row.album);
    EXPECT_EQ(Record::get(out.r.artist), row.type == eTagTypeWav ? "" : "Ensemble");
    EXPECT_EQ(Record::get(out.r.comment), row.comment);
    EXPECT_EQ(Record::get(out.r.genre), row.genre);
    EXPECT_EQ(out.r.year, row.year);
    EXPECT_EQ(out.r.month, row.month);
    EXPECT_EQ(out.r.day, row.day);
    EXPECT_EQ(out.r.hour, row.hour);
    EXPECT_EQ(out.r.minute, row.minute);
    EXPECT_EQ(out.r.tcSecond, row.second);
    EXPECT_EQ(out.r.tcFrame, row.frame);
    // The input has no picture, so none may appear.
    EXPECT_FALSE(out.r.albumArtValid);
    EXPECT_TRUE(dlgt::messageBoxes(boxes).empty());
  }
}

// All buffers of the test record have 512 units, but the editor stops the title at 255 characters,
// which makes 256 units with the terminator. The comment may fill its 512 units.
TEST(TagEditor, TextsAreLimitedToTheRecordsBuffers) {
  Editor ed;
  gui::ModalWatcher boxes;
  dlgt::spare(boxes, ed.e.get());
  Record in;
  ed.show(eTagTypeDsf, &in.r);
  // QLineEdit applies its maximum length to setText as well as to typing, so the long text is cut
  // at once.
  ed.title->setText(QString(400, QChar('t')));
  ed.comment->setText(QString(700, QChar('c')));
  EXPECT_EQ(ed.title->text().size(), 255);  // the field takes no more than the buffer
  EXPECT_EQ(ed.comment->text().size(), 511);
  ed.pressOk();
  Record out;
  ed.e->getEditedTagInfo(&out.r);
  EXPECT_EQ(Record::get(out.r.title), QString(255, QChar('t')));
  EXPECT_EQ(Record::get(out.r.comment), QString(511, QChar('c')));
  // texts[1] follows directly after the title's buffer, so a write past its end would show up
  // here.
  EXPECT_EQ(out.texts[1][0], 0);  // the neighbouring buffer untouched
}

// The rule works in both directions: OK refuses texts beyond Latin-1 and keeps the window open,
// and a record that already holds such a text is shown with that field empty.
TEST(TagEditor, DsdiffKeepsLatinOneInTitleAndArtist) {
  struct Row {
    const char* title;
    const char* artist;
    bool accepted;
  } rows[] = {
      {"Café", "Ensemble été", true},
      {"Nocturne ★", "Ensemble", false},
      {"Nocturne", "Trio ★", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title);
    Editor ed;
    gui::ModalWatcher boxes;
    dlgt::spare(boxes, ed.e.get());
    Record in;
    ed.show(eTagTypeDsdiff, &in.r);
    ed.title->setText(row.title);
    ed.artist->setText(row.artist);
    ed.pressOk();
    gui::settle(100);
    // A refused text must not send the signal, or the receiver would take over a record the dialog
    // has rejected.
    EXPECT_EQ(ed.confirmed, row.accepted ? 1 : 0);
    EXPECT_EQ(ed.e->isVisible(), !row.accepted);
    EXPECT_EQ(dlgt::countBoxText(boxes, "Latin Characters are only supported in the DSDIFF file."),
              row.accepted ? 0 : 1);
  }
  // A record beyond Latin-1 shows empty fields; Latin-1 is shown.
  Editor ed;
  Record in;
  // Each field is judged on its own: the title with the star (U+2605) is dropped while the
  // accented artist stays.
  Record::set(in.r.title, "Nocturne ★");
  Record::set(in.r.artist, "Ensemble été");
  ed.show(eTagTypeDsdiff, &in.r);
  EXPECT_EQ(ed.title->text(), "");
  EXPECT_EQ(ed.artist->text(), "Ensemble été");
  // The two calls sit on either side of the limit: "ÿ" is U+00FF, the last Latin-1 character, and
  // "Ā" is U+0100, the first one beyond it.
  EXPECT_TRUE(DialogEditTag::checkLatinCharacter(QString::fromUtf8("ÿé")));
  EXPECT_FALSE(DialogEditTag::checkLatinCharacter(QString::fromUtf8("Ā")));
  ed.e->hide();
}

TEST(TagEditor, GetCurrentTimeReadsTheInjectedClock) {
  Editor ed;
  // A fixed time makes the expected values exact. Its parts all differ, so two swapped fields
  // would be noticed.
  ed.e->setClock([] { return QDateTime(QDate(2025, 11, 3), QTime(7, 8, 9)); });
  Record in;
  ed.show(eTagTypeWav, &in.r);
  QTest::mouseClick(ed.getTime, Qt::LeftButton);
  // A WAV has only the time code, so the button leaves the date fields empty and fills the time
  // down to the second. The clock supplies no frame number, and the frame becomes 0.
  EXPECT_EQ(ed.year->text(), "");
  EXPECT_EQ(ed.month->currentIndex(), -1);
  // The hour, minute and second lists start at 0, so the index equals the value.
  EXPECT_EQ(ed.hour->currentIndex(), 7);
  EXPECT_EQ(ed.minute->currentIndex(), 8);
  EXPECT_EQ(ed.second->currentIndex(), 9);
  EXPECT_EQ(ed.frame->currentIndex(), 0);
  // The same editor goes on as DSF. The 9 seconds and frame 0 from the first click must be gone,
  // because this type has a date but no time code.
  ed.show(eTagTypeDsf, &in.r);
  QTest::mouseClick(ed.getTime, Qt::LeftButton);
  EXPECT_EQ(ed.year->text(), "2025");
  EXPECT_EQ(ed.month->currentText(), "Nov.");
  EXPECT_EQ(ed.day->currentText(), "3");
  EXPECT_EQ(ed.second->currentIndex(), -1);
  EXPECT_EQ(ed.frame->currentIndex(), -1);
  ed.e->hide();
}

TEST(TagEditor, ResetClearsTheFieldsButNotTheTrackNumbers) {
  QTemporaryDir d;
  const QString png = d.filePath("cover.png");
  QImage img(8, 8, QImage::Format_RGB32);
  img.fill(Qt::red);
  ASSERT_TRUE(img.save(png));
  Editor ed;
  gui::ModalWatcher boxes;
  dlgt::spare(boxes, ed.e.get());
  Record in = fullRecord();
  // The picture is there before the reset, so the cleared flag below is an effect of the button.
  Record::set(in.r.albumArtPath, png);
  in.r.albumArtValid = true;
  ed.show(eTagTypeDsf, &in.r);
  ed.track->setText("4");
  QTest::mouseClick(ed.reset, Qt::LeftButton);
  EXPECT_EQ(ed.title->text(), "");
  EXPECT_EQ(ed.genre->currentIndex(), -1);
  EXPECT_EQ(ed.hour->currentIndex(), -1);
  EXPECT_EQ(ed.track->text(), "4");
  ed.pressOk();
  Record out;
  ed.e->getEditedTagInfo(&out.r);
  EXPECT_FALSE(out.r.albumArtValid);
  // Reset clears only the flag. Whoever reads the record has to go by albumArtValid, since a path
  // alone does not mean that there is a picture.
  EXPECT_EQ(Record::get(out.r.albumArtPath), png);  // the path stays
  EXPECT_EQ(out.r.year, 0);
  EXPECT_EQ(out.r.month, 0);
  EXPECT_EQ(out.r.hour, -1);
  EXPECT_EQ(out.r.track, 4);
}

TEST(TagEditor, SelectTakesOnlyAPictureWithAPathThatFits) {
  QTemporaryDir d;
  // notes.png has a picture's extension but plain text inside, so a check of the file name alone
  // would let it through.
  const QString png = d.filePath("cover.png"), text = d.filePath("notes.png");
  QImage img(16, 16, QImage::Format_RGB32);
  img.fill(Qt::blue);
  ASSERT_TRUE(img.save(png));
  {
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture at all");
  }
  // The path grows past 270 characters, more than the 255 the record takes. It is built from
  // several folders because a single name of that length would exceed the file system's limit.
  QString deep = d.path();
  while (deep.size() < 270) deep += "/folder_with_a_long_name";
  ASSERT_TRUE(QDir().mkpath(deep));
  const QString longPng = deep + "/cover.png";
  // A valid picture is stored there, so its path length is the only reason to refuse it.
  ASSERT_TRUE(img.save(longPng));
  struct Row {
    QString path;
    bool taken;
    const char* box;
  } rows[] = {
      {text, false, "notes.png\nUnsupported picture file."},
      {longPng, false,
       "The path of the picture file is too long.\nPlease choose a picture in a folder with a "
       "shorter path."},
      {png, true, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path.toStdString());
    Editor ed;
    gui::ModalWatcher boxes;
    dlgt::spare(boxes, ed.e.get());
    Record in;
    ed.show(eTagTypeDsf, &in.r);
    // The answer has to be ready before the click, because the click itself opens the file dialog.
    boxes.chooseFile(row.path);
    QTest::mouseClick(ed.select, Qt::LeftButton);
    gui::settle(100);
    ed.pressOk();
    Record out;
    ed.e->getEditedTagInfo(&out.r);
    EXPECT_EQ(out.r.albumArtValid, row.taken);
    // A refused choice leaves the path empty; a shortened path must not end up in the record.
    EXPECT_EQ(Record::get(out.r.albumArtPath), row.taken ? row.path : QString());
    // For the accepted picture the count is taken for "-", a text that stands for no message, and
    // has to be 0.
    EXPECT_EQ(dlgt::countBoxText(boxes, row.box ? QString::fromUtf8(row.box) : QString("-")),
              row.box ? 1 : 0);
  }
}

// A DSF tagged by mutagen (an independent writer).
const char* const kTagDsf = R"PY(
import sys
from mutagen.dsf import DSF
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TCON, TDRC, APIC
f = DSF(sys.argv[1])
if f.tags is None: f.add_tags()
f.tags.add(TIT2(encoding=3, text=sys.argv[2]))
f.tags.add(TPE1(encoding=3, text=sys.argv[3]))
f.tags.add(TALB(encoding=1, text='Night Pieces'))
f.tags.add(TCON(encoding=0, text='Jazz'))
f.tags.add(TDRC(encoding=0, text='2023-04-05'))
f.tags.add(APIC(encoding=0, mime='image/png', type=3, desc='cover', data=open(sys.argv[4], 'rb').read()))
f.save()
)PY";

// Returns the path of the DSF and, through png, that of the picture embedded in it. Each call
// needs its own name, or it would overwrite the files of an earlier one.
QString taggedDsf(const QTemporaryDir& d, const QString& name, const QColor& color, QString* png) {
  const QString path = d.filePath(name + ".dsf");
  *png = d.filePath(name + ".png");
  QImage img(24, 24, QImage::Format_RGB32);
  img.fill(color);
  EXPECT_TRUE(img.save(*png));
  tb::dsd::DsfSpec s;
  s.channels = {tb::dsd::tone(1000, 2822400, 8192), tb::dsd::tone(1000, 2822400, 8192)};
  EXPECT_TRUE(tb::writeFile(path.toStdString(), tb::dsd::dsfImage(s)));
  std::string out;
  // The script stores the texts in three ID3 encodings: UTF-8 for title and artist, UTF-16 for the
  // album and Latin-1 for genre and date. A loader that handles only one of them fails in the
  // tests below.
  EXPECT_EQ(
      dlgt::runPython(
          kTagDsf, {path.toStdString(), "Nocturne №2", "Ensemble été", png->toStdString()}, &out),
      0)
      << out;
  return path;
}

// A file that cannot be opened gives an empty array. The tests compare with content they have
// written themselves, so a missing file still shows up as a difference.
QByteArray bytesOf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(TagEditor, LoadTagDataFromADsfTaggedByMutagen) {
  QTemporaryDir d;
  QString png1, png2;
  const QString dsf1 = taggedDsf(d, "first", Qt::red, &png1);
  const QString dsf2 = taggedDsf(d, "second", Qt::green, &png2);
  Editor ed;
  gui::ModalWatcher boxes;
  dlgt::spare(boxes, ed.e.get());
  Record in;
  ed.show(eTagTypeDsf, &in.r);
  boxes.chooseFile(dsf1);
  QTest::mouseClick(ed.load, Qt::LeftButton);
  gui::settle(100);
  EXPECT_EQ(ed.title->text(), "Nocturne №2");
  EXPECT_EQ(ed.artist->text(), "Ensemble été");
  EXPECT_EQ(ed.album->text(), "Night Pieces");
  EXPECT_EQ(ed.genre->currentText(), "Jazz");
  EXPECT_EQ(ed.year->text(), "2023");
  // Loading also moves the working directory to the folder of the chosen file.
  EXPECT_EQ(QDir::currentPath(), QFileInfo(dsf1).absolutePath());
  ed.pressOk();
  Record out;
  ed.e->getEditedTagInfo(&out.r);
  ASSERT_TRUE(out.r.albumArtValid);
  const QString art1 = Record::get(out.r.albumArtPath);
  // The extracted picture has to match the embedded bytes exactly, so it must not be decoded and
  // saved again on the way.
  EXPECT_EQ(bytesOf(art1), bytesOf(png1));
  EXPECT_TRUE(art1.startsWith(ed.e->loadedArtFolder() + "/"));
  // The mask picks out read and write for others and read for the group; none of these bits may be
  // set on the folder.
  EXPECT_EQ(QFileInfo(ed.e->loadedArtFolder()).permissions() &
                (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup),
            QFile::Permissions());
  // A later load does not touch the confirmed picture.
  ed.show(eTagTypeDsf, &out.r);
  boxes.chooseFile(dsf2);
  QTest::mouseClick(ed.load, Qt::LeftButton);
  gui::settle(100);
  ed.pressOk();
  Record out2;
  ed.e->getEditedTagInfo(&out2.r);
  const QString art2 = Record::get(out2.r.albumArtPath);
  EXPECT_NE(art2, art1);
  EXPECT_EQ(bytesOf(art2), bytesOf(png2));
  EXPECT_EQ(bytesOf(art1), bytesOf(png1));
  // A WAV has no tag here: the fields are cleared, the no-photo picture shown.
  const QString wav = d.filePath("plain.wav");
  ASSERT_TRUE(
      dlgt::writeWav(wav.toStdString(), 44100, 16, 2, dlgt::sine(441, 2, 16, 44100, 440, 0.3)));
  // The editor starts with the filled record from the second load, so empty fields afterwards show
  // that the load cleared them.
  ed.show(eTagTypeDsf, &out2.r);
  boxes.chooseFile(wav);
  QTest::mouseClick(ed.load, Qt::LeftButton);
  gui::settle(100);
  EXPECT_EQ(ed.title->text(), "");
  EXPECT_EQ(ed.month->currentIndex(), -1);
  // Cancelled: nothing changes.
  ed.title->setText("kept");
  // An empty path stands for a cancelled file dialog.
  boxes.chooseFile(QString());
  QTest::mouseClick(ed.load, Qt::LeftButton);
  gui::settle(100);
  EXPECT_EQ(ed.title->text(), "kept");
  ed.e->hide();
}

TEST(TagEditor, TwoEditorsUsePrivateFoldersAndNeverFollowAPlantedLink) {
  QTemporaryDir d;
  QString png;
  const QString dsf = taggedDsf(d, "tagged", Qt::yellow, &png);
  // A link planted at the name a fixed scheme would use, pointing at a victim.
  const QString victim = d.filePath("victim.txt");
  {
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("precious");
  }
  // The X characters are meant literally here: this is the bare template, a name that would be
  // used only if nobody replaced them with a random part.
  const QString planted = QDir::tempPath() + "/sculptEditor_loadedTag.XXXXXX";
  // symlink() fails when the name exists, so a link left by an interrupted run is removed first.
  QFile::remove(planted);
  ASSERT_EQ(::symlink(victim.toLocal8Bit().constData(), planted.toLocal8Bit().constData()), 0);
  // The paths outlive the inner block, so they can be checked after both editors are gone.
  QString arts[2];
  {
    Editor a, b;
    gui::ModalWatcher boxes;
    // The editors are dialogs themselves and must stay open, so the handler rejects every dialog
    // except these two.
    boxes.onDialog([&](QDialog* dlg) {
      if (dlg != a.e.get() && dlg != b.e.get()) dlg->reject();
    });
    Editor* eds[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
      Record in;
      eds[i]->show(eTagTypeDsf, &in.r);
      boxes.chooseFile(dsf);
      QTest::mouseClick(eds[i]->load, Qt::LeftButton);
      gui::settle(100);
      eds[i]->pressOk();
      Record out;
      eds[i]->e->getEditedTagInfo(&out.r);
      arts[i] = Record::get(out.r.albumArtPath);
      EXPECT_EQ(bytesOf(arts[i]), bytesOf(png));
    }
    // Both editors loaded the same file while both were alive, so a name derived from the file or
    // the process alone would collide here.
    EXPECT_NE(arts[0], arts[1]);
    EXPECT_NE(a.e->loadedArtFolder(), b.e->loadedArtFolder());
    EXPECT_EQ(bytesOf(victim), QByteArray("precious"));
  }
  // Each editor removes its own folder; the planted link and its target stay.
  EXPECT_FALSE(QFileInfo::exists(arts[0]));
  EXPECT_FALSE(QFileInfo::exists(arts[1]));
  // isSymLink looks at the link itself, so this shows that the link was neither replaced by a
  // folder nor deleted.
  EXPECT_TRUE(QFileInfo(planted).isSymLink());
  EXPECT_EQ(bytesOf(victim), QByteArray("precious"));
  // Removing a link leaves the file it points to alone.
  QFile::remove(planted);
}

// On Unix Qt takes the temporary folder from TMPDIR. A folder of 300 characters makes the path of
// any extracted picture longer than the record can hold.
TEST(TagEditor, ALongTemporaryFolderNeitherCrashesNorOverflows) {
  QTemporaryDir d;
  QString png;
  // The fixture files are made before TMPDIR changes, so their own paths stay short and only the
  // editor meets the long folder.
  const QString dsf = taggedDsf(d, "tagged", Qt::cyan, &png);
  QString deep = d.path();
  while (deep.size() < 300) deep += "/a_rather_long_folder_name";
  ASSERT_TRUE(QDir().mkpath(deep));
  const QByteArray old = qgetenv("TMPDIR");
  qputenv("TMPDIR", deep.toLocal8Bit());
  {
    Editor ed;
    gui::ModalWatcher boxes;
    dlgt::spare(boxes, ed.e.get());
    Record in;
    ed.show(eTagTypeDsf, &in.r);
    boxes.chooseFile(dsf);
    QTest::mouseClick(ed.load, Qt::LeftButton);
    gui::settle(100);
    EXPECT_EQ(ed.title->text(), "Nocturne №2");  // the texts arrive; the picture has no place
    ed.pressOk();
    Record out;
    ed.e->getEditedTagInfo(&out.r);
    // At most 255 characters, which leaves room for the terminator in 256 units.
    EXPECT_LT(Record::get(out.r.albumArtPath).size(), 256);
  }
  // The variable belongs to the whole process, and later tests create temporary folders too, so
  // the earlier state has to come back. An empty value is treated as not set.
  if (old.isEmpty())
    qunsetenv("TMPDIR");
  else
    qputenv("TMPDIR", old);
}

// The order is fixed by the table and is not a plain sort by character code: that would put
// "Euro-House" before "Eurodance" and "Pop-Folk" before "Pop/Funk". Spellings such as "Bebob" and
// "Psychadelic" are part of the table and are checked as they stand.
TEST(TagEditor, GenreListFollowsTheTable) {
  const QStringList& g = DialogEditTag::genreNames();
  ASSERT_EQ(g.size(), 126);
  EXPECT_EQ(g.mid(0, 7), QStringList({"A capella", "Acid", "Acid Jazz", "Acid Punk", "Acoustic",
                                      "Alternative", "AlternRock"}));
  EXPECT_EQ(g.last(), "Vocal");
  for (const char* n : {"Bebob", "Humour", "Jazz+Funk", "Pop/Funk", "Pop-Folk", "Psychadelic",
                        "R&B", "Rock & Roll", "Top 40", "Dance Hall"})
    EXPECT_TRUE(g.contains(n)) << n;
  const int e = g.indexOf("Eurodance");
  EXPECT_EQ(g.mid(e, 3), QStringList({"Eurodance", "Euro-House", "Euro-Techno"}));
  const int p = g.indexOf("Pop");
  EXPECT_EQ(g.mid(p, 3), QStringList({"Pop", "Pop/Funk", "Pop-Folk"}));
  Editor ed;
  EXPECT_EQ(ed.genre->count(), 126);
  // No genre is selected at first, so an untouched editor does not hand out the first entry as a
  // choice.
  EXPECT_EQ(ed.genre->currentIndex(), -1);
}

// Between them the two pictures show both layouts: WAV with the time code, and DSF with the full
// set of fields.
TEST(TagEditorScreens, BothEditions) {
  QTemporaryDir d;
  const QString png = d.filePath("cover.png");
  QImage img(64, 64, QImage::Format_RGB32);
  img.fill(QColor(60, 90, 160));
  ASSERT_TRUE(img.save(png));
  for (int edition : {0, 1}) {
    Editor ed;
    if (edition == 1) {
      // The font is registered first, because the style sheet needs the family name that this call
      // returns.
      const QString family = sculpt::registerApplicationFont();
      ed.e->setStyleSheet(sculpt::styleSheetWithFont(":/resources/qss/defaultQUOR.qss", family));
    }
    Record in = fullRecord();
    Record::set(in.r.albumArtPath, png);
    in.r.albumArtValid = true;
    ed.show(edition ? eTagTypeDsf : eTagTypeWav, &in.r);
    ed.track->setText("2");
    ed.total->setText("9");
    gui::settle(100);
    gui::screenshot(ed.e.get(), edition ? "tag_editor_quor_dsf" : "tag_editor_modrik_wav");
    ed.e->hide();
  }
}

}  // namespace
