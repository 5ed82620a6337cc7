/*
 * Fills a form from a tag record, checks and collects what the user typed, and writes it back into
 * a record of the owner's. The tag type picks a row of the disable table, and that row decides
 * both which widgets are enabled and which values are shown, so setTagType has to run before
 * setID3tagInfo. Loading tags from an audio file goes through setID3tagInfo as well, using a
 * record whose buffers the dialog owns. Most edits stay in the widgets until accept() gathers them
 * into mEditedTagInfo and signals the owner, which then calls getEditedTagInfo. The album art has
 * no text widget, so its path goes into mEditedTagInfo as soon as it is chosen.
 */
#include "dialogs/dialogEditTag.h"

#include "app/valueText.h"
#include "audio/libLocator.h"
#include "ui_dialogedittag.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtGui/QImageReader>
#include <QtGui/QPixmap>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMessageBox>

#include <cstring>

// Rows follow the values of tEnumTagType and columns follow the widget list in setTagType, so
// neither can be reordered alone. For example, row 2 (DSDIFF) has 0 in columns 1 and 3 and 1 in
// column 2: title and artist can be edited, the album cannot.
const unsigned char sTagDisableTable[4][18] = {
    // 0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16 17
    {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1},  // WAV
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0},  // FLAC
    {1, 0, 1, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1},  // DSDIFF
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0},  // DSF
};

namespace {
const char* const kNoPhoto = ":/resources/parts/NoPhoto.png";
// Start of each text inside the one shared block, in units. The first five texts take
// kTagTextUnits (256) each; the comment comes last because it is longer.
constexpr int kTextOffsetTitle = 0, kTextOffsetArtist = 256, kTextOffsetAlbum = 512,
              kTextOffsetGenre = 768, kTextOffsetArt = 1024, kTextOffsetComment = 1280;
// 1280 + 512 = 1792 units for all six texts.
constexpr int kLoadedUnits = 1280 + kTagCommentUnits;

// Copies text into a buffer of `units` units, terminated; a text that does
// not fit is cut at a code-point boundary (the fields never let one through).
void copyText(short* dst, int units, const QString& text) {
  if (!dst || units < 1) return;
  int n = text.size();
  // With 256 units and a text of 300, n becomes 255. If unit 254 is the first half of a surrogate
  // pair, n drops to 254, so half a character is never stored.
  if (n > units - 1) {
    n = units - 1;
    if (n > 0 && text.at(n - 1).isHighSurrogate()) --n;
  }
  for (int i = 0; i < n; ++i) dst[i] = static_cast<short>(text.at(i).unicode());
  dst[n] = 0;
}

// Stops at the first zero or after `units` units, so a full buffer without a terminator is not
// read past its end. A null pointer gives an empty text.
QString textOf(const short* p, int units) {
  if (!p) return QString();
  int n = 0;
  while (n < units && p[n]) ++n;
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(p), n);
}

// The decimal value of a field; 0 for an empty or non-numeric text.
int numberOf(const QString& text) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  return ok ? v : 0;
}
}  // namespace

// Built on the first call and shared afterwards. setID3tagInfo uses an index into this list as a
// row of the genre box, so the box must hold the same names in the same order.
const QStringList& DialogEditTag::genreNames() {
  static const QStringList names = {
      "A capella",
      "Acid",
      "Acid Jazz",
      "Acid Punk",
      "Acoustic",
      "Alternative",
      "AlternRock",
      "Ambient",
      "Avantgarde",
      "Ballad",
      "Bass",
      "Bebob",
      "Big Band",
      "Bluegrass",
      "Blues",
      "Booty Bass",
      "Cabaret",
      "Celtic",
      "Chamber Music",
      "Chanson",
      "Chorus",
      "Christian Rap",
      "Classic Rock",
      "Classical",
      "Club",
      "Comedy",
      "Country",
      "Cult",
      "Dance",
      "Dance Hall",
      "Darkwave",
      "Death Metal",
      "Disco",
      "Dream",
      "Drum Solo",
      "Duet",
      "Easy Listening",
      "Electronic",
      "Ethnic",
      "Eurodance",
      "Euro-House",
      "Euro-Techno",
      "Fast Fusion",
      "Folk",
      "Folklore",
      "Folk-Rock",
      "Freestyle",
      "Funk",
      "Fusion",
      "Game",
      "Gangsta",
      "Gospel",
      "Gothic",
      "Gothic Rock",
      "Grunge",
      "Hard Rock",
      "Hip-Hop",
      "House",
      "Humour",
      "Industrial",
      "Instrumental",
      "Instrumental Pop",
      "Instrumental Rock",
      "Jazz",
      "Jazz+Funk",
      "Jungle",
      "Latin",
      "Lo-Fi",
      "Meditative",
      "Metal",
      "Musical",
      "National Folk",
      "Native American",
      "New Age",
      "New Wave",
      "Noise",
      "Oldies",
      "Opera",
      "Other",
      "Polka",
      "Pop",
      "Pop/Funk",
      "Pop-Folk",
      "Porn Groove",
      "Power Ballad",
      "Pranks",
      "Primus",
      "Progressive Rock",
      "Psychadelic",
      "Psychedelic Rock",
      "Punk",
      "Punk Rock",
      "R&B",
      "Rap",
      "Rave",
      "Reggae",
      "Retro",
      "Revival",
      "Rhythmic Soul",
      "Rock",
      "Rock & Roll",
      "Samba",
      "Satire",
      "Showtunes",
      "Ska",
      "Slow Jam",
      "Slow Rock",
      "Sonata",
      "Soul",
      "Sound Clip",
      "Soundtrack",
      "Southern Rock",
      "Space",
      "Speech",
      "Swing",
      "Symphonic Rock",
      "Symphony",
      "Tango",
      "Techno",
      "Techno-Industrial",
      "Top 40",
      "Trailer",
      "Trance",
      "Tribal",
      "Trip-Hop",
      "Vocal",
  };
  return names;
}

DialogEditTag::DialogEditTag(QWidget* parent) : QDialog(parent), ui(new Ui::DialogEditTag) {
  // Creates the widgets used below and connects the on_<widget>_<signal> slots by name; renaming a
  // button or its slot on one side only leaves the button dead.
  ui->setupUi(this);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  setupGenreBox();
  // The fields hold at most what the record's buffers take.
  for (QLineEdit* e : {ui->lineEditTitle, ui->lineEditAlbum, ui->lineEditArtist})
    e->setMaxLength(kTagTextUnits - 1);
  ui->lineEditComment->setMaxLength(kTagCommentUnits - 1);
  // Nine digits at most, 999999999, fit an int, so numberOf cannot overflow on these three fields.
  ui->lineEditYear->setMaxLength(9);
  ui->lineEditTrack->setMaxLength(9);
  ui->lineEditTotalTrack->setMaxLength(9);

  // May be null; on_pushButtonLoad_clicked tests it before calling.
  mId3tagInformation =
      reinterpret_cast<tId3tagInformationEntry>(tonmorphLib_resolve("id3tagInformation"));
  const QStringList pictures = QStandardPaths::standardLocations(QStandardPaths::PicturesLocation);
  mArtFolder = QDir(pictures.isEmpty() ? QDir::homePath() : pictures.first());

  // The trailing () zeroes the block, so all six texts read as empty before the first load. The
  // record holds bare pointers into it, so the block must live as long as the record is used.
  mLoadedBuffers.reset(new short[kLoadedUnits]());
  short* b = mLoadedBuffers.get();
  mLoadedTagInfo.title = b + kTextOffsetTitle;
  mLoadedTagInfo.artist = b + kTextOffsetArtist;
  mLoadedTagInfo.album = b + kTextOffsetAlbum;
  mLoadedTagInfo.genre = b + kTextOffsetGenre;
  mLoadedTagInfo.albumArtPath = b + kTextOffsetArt;
  mLoadedTagInfo.comment = b + kTextOffsetComment;

  // Sets the type without touching the widgets; their enabled state follows it once setTagType
  // runs.
  mTagType = eTagTypeWav;
}

DialogEditTag::~DialogEditTag() {
  // The private folder and the pictures in it go with the editor.
  mArtDir.reset();
  // Frees only the struct of pointers; the widgets are children of the dialog and go with it.
  delete ui;
}

QString DialogEditTag::loadedArtFolder() const {
  return mArtDir && mArtDir->isValid() ? mArtDir->path() : QString();
}

void DialogEditTag::resetLoadedArtHint() {
  // A private folder (0700, unique name) for the pictures "Load Tag Data"
  // extracts, made at the first load; the library writes each picture to a
  // new unique file beside the hint.
  if (!mArtDir) {
    // Made once and reused by later loads. If creation fails, mArtDir is still set, so it is not
    // tried again and mArtHint stays empty.
    mArtDir.reset(
        new QTemporaryDir(QDir::tempPath() + QStringLiteral("/sculptEditor_loadedTag.XXXXXX")));
    if (mArtDir->isValid()) mArtHint = mArtDir->path() + QStringLiteral("/loadedTag");
  }
  // A hint that does not fit the buffer is not given: the library then finds
  // no place of ours and the picture is not taken.
  if (mArtHint.isEmpty() || mArtHint.size() >= kTagTextUnits)
    mLoadedTagInfo.albumArtPath[0] = 0;
  else
    copyText(mLoadedTagInfo.albumArtPath, kTagTextUnits, mArtHint);
}

void DialogEditTag::forgetLoadedPicture() {
  // The previous load's picture goes unless the last OK took it.
  if (!mLastLoadedArt.isEmpty() && mLastLoadedArt != mEditedTagInfo.albumArtPath)
    QFile::remove(mLastLoadedArt);
  mLastLoadedArt.clear();
}

// The table lookup shared by the enabling code and the code that fills the fields, so a disabled
// field is also a blank one. The column must be 0 to 17 and is not checked; a type out of range
// uses the WAV row.
bool DialogEditTag::flag(int column) const {
  const int t = (mTagType >= 0 && mTagType <= 3) ? mTagType : 0;
  return sTagDisableTable[t][column] != 0;
}

void DialogEditTag::setupGenreBox() {
  mGenreList = genreNames();
  ui->comboBoxGenre->clear();
  ui->comboBoxGenre->insertItems(0, mGenreList);
  // A box that is not editable selects its first row when items are added to an empty list;
  // without this, an untouched form would report the first genre.
  ui->comboBoxGenre->setCurrentIndex(-1);
}

// True if each UTF-16 unit is at most 255, the Latin-1 range: é (233) passes, ł (322) does not. An
// empty text passes.
bool DialogEditTag::checkLatinCharacter(const QString& text) {
  for (QChar c : text)
    if (c.unicode() > 255) return false;
  return true;
}

void DialogEditTag::setTagType(tEnumTagType type) {
  mTagType = (type >= eTagTypeWav && type <= eTagTypeDsf) ? type : eTagTypeWav;
  // The position in this list is the column number in sTagDisableTable, so the empty entries at 12
  // and 14 must stay to keep the later columns in step.
  const QList<QList<QWidget*>> columns = {
      {ui->labelNo, ui->lineEditTrack, ui->labelSlash_track, ui->lineEditTotalTrack},
      {ui->labelTitle, ui->lineEditTitle},
      {ui->labelAlbum, ui->lineEditAlbum},
      {ui->labelArtist, ui->lineEditArtist},
      {ui->labelGenre, ui->comboBoxGenre},
      {ui->comboBox_Month, ui->labelSlash, ui->labelSlash2},
      {ui->comboBox_Day},
      {ui->lineEditYear},
      {ui->comboBox_Hour},
      {ui->comboBoxMin, ui->labelColon},
      {ui->comboBoxSec, ui->labelColon_2},
      {ui->comboBoxFrm, ui->labelSemiColon},
      {},
      {ui->labelDateTime},
      {},
      {ui->labelComment, ui->lineEditComment},
      {ui->labelJacket, ui->labelPhoto, ui->pushButtonPhoto},
  };
  for (int c = 0; c < columns.size(); ++c) {
    if (c == 12 || c == 14) continue;
    for (QWidget* w : columns[c]) w->setEnabled(!flag(c));
  }
  // Column 14 hides or shows its label instead of greying it out, so it is handled outside the
  // loop.
  if (flag(14)) {
    ui->labelTC->hide();
  } else {
    ui->labelTC->show();
    ui->labelTC->raise();
  }
  // Stays enabled for each type, because its slot checks the flags field by field.
  ui->pushButtonGetTime->setEnabled(true);
}

// Selects nothing (-1) when the column is disabled or the row does not exist, so callers can pass
// record values without checking their range.
void DialogEditTag::selectOrClear(QComboBox* box, bool clear, int row) {
  box->setCurrentIndex(!clear && row >= 0 && row < box->count() ? row : -1);
}

// A picture that cannot be decoded leaves the label empty; the NoPhoto image is shown only by
// showNoPhoto.
void DialogEditTag::showPicture(const QString& path) {
  QImageReader reader(path);
  const QImage img = reader.read();
  ui->labelPhoto->setPixmap(img.isNull() ? QPixmap() : QPixmap::fromImage(img));
}

void DialogEditTag::showNoPhoto() {
  ui->labelPhoto->setPixmap(QPixmap(QString::fromLatin1(kNoPhoto)));
}

void DialogEditTag::setID3tagInfo(tID3tagInfo* record) {
  if (!record) return;
  const bool dsdiff = mTagType == eTagTypeDsdiff;
  ui->lineEditAlbum->setText(flag(2) ? QString() : textOf(record->album, kTagTextUnits));
  QString title = flag(1) ? QString() : textOf(record->title, kTagTextUnits);
  // accept() refuses such a text for DSDIFF, so it is dropped whole here instead of being shown in
  // a form that could not be confirmed.
  if (dsdiff && !checkLatinCharacter(title)) title.clear();
  ui->lineEditTitle->setText(title);
  QString artist = flag(3) ? QString() : textOf(record->artist, kTagTextUnits);
  if (dsdiff && !checkLatinCharacter(artist)) artist.clear();
  ui->lineEditArtist->setText(artist);
  ui->lineEditComment->setText(flag(15) ? QString() : textOf(record->comment, kTagCommentUnits));
  ui->lineEditYear->setText(record->year < 0 || flag(7) ? QString()
                                                        : QString::number(record->year));
  // Months and days count from 1 and rows from 0: month 12 selects row 11, and month 0 gives row
  // -1, a blank box. Hours, minutes, seconds and frames count from 0 and are used as they are.
  selectOrClear(ui->comboBox_Month, flag(5), record->month - 1);
  selectOrClear(ui->comboBox_Day, flag(6), record->day - 1);
  selectOrClear(ui->comboBox_Hour, flag(8), record->hour);
  selectOrClear(ui->comboBoxMin, flag(9), record->minute);
  selectOrClear(ui->comboBoxSec, flag(10), record->tcSecond);
  selectOrClear(ui->comboBoxFrm, flag(11), record->tcFrame);
  // A genre the record names is selected, so that OK does not replace it;
  // an empty or unknown one leaves the box as it was.
  if (!flag(4)) {
    const QString genre = textOf(record->genre, kTagTextUnits);
    if (!genre.isEmpty()) {
      for (int i = 0; i < mGenreList.size(); ++i)
        if (mGenreList.at(i).compare(genre, Qt::CaseInsensitive) == 0) {
          // The match ignores case, so "hip-hop" selects "Hip-Hop", and OK then stores the
          // spelling of the list.
          ui->comboBoxGenre->setCurrentIndex(i);
          break;
        }
    }
  }
  // The picture goes into mEditedTagInfo here, not at OK, since configID3tagInfoFromWindow has no
  // widget to read its path from.
  if (record->albumArtValid && !flag(16)) {
    const QString art = textOf(record->albumArtPath, kTagTextUnits);
    showPicture(art);
    mEditedTagInfo.albumArtPath = art;
    mEditedTagInfo.albumArtValid = true;
  } else {
    showNoPhoto();
    mEditedTagInfo.albumArtPath.clear();
    mEditedTagInfo.albumArtValid = false;
  }
}

void DialogEditTag::on_pushButtonPhoto_clicked() {
  const QString path = QFileDialog::getOpenFileName(
      this, tr("Please select the album art file"), mArtFolder.absolutePath(),
      tr("Supported files (*.jpg *.jpeg *.png) ;;All files (*.*)"));
  if (path.isEmpty()) return;
  // The path must fit in 255 units plus the zero; copyText would otherwise cut it in
  // getEditedTagInfo, and the record would name another file.
  if (path.size() >= kTagTextUnits) {
    QMessageBox::warning(this, tr("Warning"),
                         tr("The path of the picture file is too long.") + "\n" +
                             tr("Please choose a picture in a folder with a shorter path."));
    return;
  }
  QImageReader reader(path);
  const QImage img = reader.read();
  // The picture is decoded in full before anything is changed, so a refused file leaves the
  // previous choice and folder in place.
  if (img.isNull()) {
    QMessageBox::warning(this, tr("Warning"),
                         QFileInfo(path).fileName() + "\n" + tr("Unsupported picture file."));
    return;
  }
  mArtFolder = QDir(QFileInfo(path).absolutePath());
  ui->labelPhoto->setPixmap(QPixmap::fromImage(img));
  mEditedTagInfo.albumArtPath = path;
  mEditedTagInfo.albumArtValid = true;
}

void DialogEditTag::on_pushButtonGetTime_clicked() {
  // The clock is read once, so the date and the time belong to the same moment even around
  // midnight.
  const QDateTime now = mClock ? mClock() : QDateTime::currentDateTime();
  const QDate d = now.date();
  const QTime t = now.time();
  ui->lineEditYear->setText(flag(7) ? QString() : QString::number(d.year()));
  selectOrClear(ui->comboBox_Month, flag(5), d.month() - 1);
  selectOrClear(ui->comboBox_Day, flag(6), d.day() - 1);
  selectOrClear(ui->comboBox_Hour, flag(8), t.hour());
  selectOrClear(ui->comboBoxMin, flag(9), t.minute());
  selectOrClear(ui->comboBoxSec, flag(10), t.second());
  // QTime has no frames, so the time code starts at frame 0.
  selectOrClear(ui->comboBoxFrm, flag(11), 0);
}

void DialogEditTag::on_pushButtonReset_clicked() {
  for (QLineEdit* e : {ui->lineEditTitle, ui->lineEditAlbum, ui->lineEditArtist,
                       ui->lineEditComment, ui->lineEditYear})
    e->clear();
  // No selection is read back at OK as month and day 0, and as -1 for the hour, minute, second and
  // frame.
  for (QComboBox* b : {ui->comboBoxGenre, ui->comboBox_Month, ui->comboBox_Day, ui->comboBox_Hour,
                       ui->comboBoxMin, ui->comboBoxSec, ui->comboBoxFrm})
    b->setCurrentIndex(-1);
  showNoPhoto();
  mEditedTagInfo.albumArtValid = false;
}

void DialogEditTag::on_pushButtonLoad_clicked() {
  const QString path = QFileDialog::getOpenFileName(
      this, tr("Please Select the Audio file to load tag data"), QDir::currentPath(),
      tr("Supported files (*.wav *.dsf *.dff);;All files (*.*)"));
  // Runs before the cancel test, so cancelling also empties the loaded record; the form itself is
  // left as it was.
  gInitTagInfo(&mLoadedTagInfo);
  if (path.isEmpty()) return;
  // Makes the next load dialog open in this folder. The current directory belongs to the whole
  // process, so relative paths elsewhere follow it too.
  QDir::setCurrent(QFileInfo(path).absolutePath());
  forgetLoadedPicture();
  // Needed before each load: the library returns the picture's path in the same buffer,
  // overwriting the hint.
  resetLoadedArtHint();
  // Cleared so that a true value after the call can only come from this load.
  mLoadedTagInfo.albumArtValid = false;
  if (mId3tagInformation) {
    // The entry point takes a writable, zero-terminated path, so it gets a local copy that lives
    // until the call returns.
    std::u16string w = path.toStdU16String();
    mId3tagInformation(kId3tagLoad, kTmFileFromExtension, reinterpret_cast<short*>(&w[0]),
                       &mLoadedTagInfo);
    if (mLoadedTagInfo.albumArtValid)
      mLastLoadedArt = textOf(mLoadedTagInfo.albumArtPath, kTagTextUnits);
  }
  // Without a library entry this shows the freshly initialised record.
  setID3tagInfo(&mLoadedTagInfo);
}

// Reverses the row mapping of setID3tagInfo. Disabled fields are read as well; since that method
// left them blank, they give empty texts, 0 or -1.
void DialogEditTag::configID3tagInfoFromWindow() {
  tID3tagInfoQt& e = mEditedTagInfo;
  e.track = numberOf(ui->lineEditTrack->text());
  e.trackTotal = numberOf(ui->lineEditTotalTrack->text());
  e.title = ui->lineEditTitle->text();
  e.album = ui->lineEditAlbum->text();
  e.artist = ui->lineEditArtist->text();
  e.comment = ui->lineEditComment->text();
  const int g = ui->comboBoxGenre->currentIndex();
  e.genre = g >= 0 ? ui->comboBoxGenre->itemText(g) : QString();
  // Row 0 is month 1, and no selection (-1) becomes 0, which setID3tagInfo shows as blank again.
  e.month = ui->comboBox_Month->currentIndex() + 1;
  e.day = ui->comboBox_Day->currentIndex() + 1;
  e.hour = ui->comboBox_Hour->currentIndex();
  e.minute = ui->comboBoxMin->currentIndex();
  e.tcSecond = ui->comboBoxSec->currentIndex();
  e.tcFrame = ui->comboBoxFrm->currentIndex();
  e.year = numberOf(ui->lineEditYear->text());
}

// The check comes before anything is collected, so a refusal keeps the dialog open and leaves the
// values of the last OK alone.
void DialogEditTag::accept() {
  // DSDIFF stores one byte per character: the title and the artist alike.
  if (mTagType == eTagTypeDsdiff && (!checkLatinCharacter(ui->lineEditTitle->text()) ||
                                     !checkLatinCharacter(ui->lineEditArtist->text()))) {
    QMessageBox box(QMessageBox::Warning, tr("Warning"),
                    tr("Latin Characters are only supported in the DSDIFF file."), QMessageBox::Ok,
                    this);
    box.exec();
    return;
  }
  // Must come before the signal: a directly connected owner calls getEditedTagInfo while the
  // signal is being sent.
  configID3tagInfoFromWindow();
  emit id3paramsConfirmed();
  // The base class accept() is not called, so accepted() is not emitted here; id3paramsConfirmed()
  // is what tells the owner.
  hide();
}

// Writes through the record's own text pointers, which the caller must have set to buffers of 256
// units, or 512 for the comment. copyText skips a null pointer, so that text is left out and the
// rest is still copied.
void DialogEditTag::getEditedTagInfo(tID3tagInfo* record) {
  if (!record) return;
  const tID3tagInfoQt& e = mEditedTagInfo;
  record->track = e.track;
  record->trackTotal = e.trackTotal;
  copyText(record->title, kTagTextUnits, e.title);
  copyText(record->artist, kTagTextUnits, e.artist);
  copyText(record->album, kTagTextUnits, e.album);
  copyText(record->genre, kTagTextUnits, e.genre);
  record->year = e.year;
  record->month = e.month;
  record->day = e.day;
  record->hour = e.hour;
  record->minute = e.minute;
  copyText(record->comment, kTagCommentUnits, e.comment);
  copyText(record->albumArtPath, kTagTextUnits, e.albumArtPath);
  record->albumArtValid = e.albumArtValid;
  record->tcSecond = e.tcSecond;
  record->tcFrame = e.tcFrame;
}
