#pragma once
// The tag editor: edits the metadata written into an exported file (track,
// title, album, artist, genre, date and time, comment, album art and the
// start time code). Which fields are editable follows the tag type chosen
// by the owner from the file format. The owner shows a record with
// setID3tagInfo, the user edits, OK emits id3paramsConfirmed() and the owner
// copies the values back with getEditedTagInfo.
//
// Texts are limited in the fields themselves to what the record's buffers
// hold, so nothing is cut on the way into the record. "Load Tag Data" lets
// the library extract an embedded picture into a private folder of this
// editor (mode 0700, unique names), never into a shared, predictable name.
#include "engine/tonmorphTypes.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QDialog>

#include <functional>
#include <memory>

namespace Ui {
class DialogEditTag;
}
class QComboBox;

enum tEnumTagType { eTagTypeWav = 0, eTagTypeFlac = 1, eTagTypeDsdiff = 2, eTagTypeDsf = 3 };

// Per tag type, 18 flags: 1 disables the column's widgets (column 14: hides
// labelTC); columns 12 and 17 are read by nothing.
extern const unsigned char sTagDisableTable[4][18];

// The values taken at the last OK.
struct tID3tagInfoQt {
  int track = 0;
  int trackTotal = 0;
  QString title;
  QString artist;
  QString album;
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = -1;
  int minute = -1;
  QString comment;
  QString genre;
  QString albumArtPath;
  bool albumArtValid = false;
  int tcSecond = -1;
  int tcFrame = -1;
};

// Units the record's buffers hold, the terminating zero included.
constexpr int kTagTextUnits = 256;
constexpr int kTagCommentUnits = 512;

typedef int (*tId3tagInformationEntry)(int op, int fileType, short* path, tID3tagInfo* tag);

class DialogEditTag : public QDialog {
  Q_OBJECT

 public:
  explicit DialogEditTag(QWidget* parent = nullptr);
  ~DialogEditTag() override;

  void setTagType(tEnumTagType type);
  void setID3tagInfo(tID3tagInfo* record);
  void getEditedTagInfo(tID3tagInfo* record);
  static bool checkLatinCharacter(const QString& text);

  // The genre names in the order of the genre box.
  static const QStringList& genreNames();
  // The clock read by "Get Current Time" (tests inject their own).
  void setClock(std::function<QDateTime()> clock) { mClock = std::move(clock); }
  // The folder that receives pictures extracted by "Load Tag Data" (empty
  // before the first load and when it could not be created).
  QString loadedArtFolder() const;
  tEnumTagType tagType() const { return mTagType; }
  const tID3tagInfoQt& editedTagInfo() const { return mEditedTagInfo; }
  // Replaces the library entry point (tests; null disables loading).
  void setId3tagEntry(tId3tagInformationEntry entry) { mId3tagInformation = entry; }

  Ui::DialogEditTag* ui;

 signals:
  void id3paramsConfirmed();

 public slots:
  void on_pushButtonPhoto_clicked();
  void on_pushButtonGetTime_clicked();
  void on_pushButtonReset_clicked();
  void on_pushButtonLoad_clicked();
  void accept() override;

 private:
  void setupGenreBox();
  void configID3tagInfoFromWindow();
  void showPicture(const QString& path);
  void showNoPhoto();
  void selectOrClear(QComboBox* box, bool clear, int row);
  void resetLoadedArtHint();
  void forgetLoadedPicture();
  bool flag(int column) const;

  QDir mArtFolder;
  tID3tagInfoQt mEditedTagInfo;
  tId3tagInformationEntry mId3tagInformation = nullptr;
  std::unique_ptr<QTemporaryDir> mArtDir;  // private folder of extracted pictures
  QString mArtHint;                        // the name the library places its picture beside
  QString mLastLoadedArt;                  // picture of the last load (removed when replaced)
  tID3tagInfo mLoadedTagInfo{};
  std::unique_ptr<short[]> mLoadedBuffers;  // the six text buffers of mLoadedTagInfo
  QStringList mGenreList;
  tEnumTagType mTagType = eTagTypeWav;
  std::function<QDateTime()> mClock;
};
