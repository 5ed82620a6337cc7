/*
 * Turns the choices in the window into one conversion job and brings its outcome back to the user.
 * Picking a format refills the rate and bit lists, and their change slots derive the codes, the
 * name suffix and the file name. The export button checks the destination and hands over to
 * convertPlay, directly or through convertExecute; that takes the conversion gate, reads the
 * source's properties, fills mParam and queues the job on mThread. The result returns queued to
 * allTransactionsDone, which frees the gate and retunes the shared EQ to the playback rate. mBusy,
 * set from queueing to result, blocks a second start and closing.
 */
#include "dialogs/dialogEdit.h"

#include "app/audioFileChecker.h"
#include "app/conversionGate.h"
#include "app/skdProgressDialog.h"
#include "audio/libLocator.h"
#include "audio/renderState.h"
#include "engine/peakEq.h"
#include "ui_dialogedit.h"

#include <QtCore/QFileInfo>
#include <QtCore/QLibrary>
#include <QtCore/QMetaMethod>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMessageBox>

#include <sys/stat.h>

#include <chrono>
#include <thread>

namespace {
// How long an export waits for a running conversion (playback stopping) to
// leave the conversion gate.
constexpr int kGateWaitMs = 5000;
// Counted in UTF-16 units, as QString::size() does, over the whole path with folder and extension:
// 255 units pass, 256 are refused.
constexpr int kPathLimitUnits = 256;

// Ties a rate's text in the combo box to its value in Hz, its conversion code and its file name
// suffix. The text is the lookup key in evaluateFreq, so it must match the entries of kPcmRates
// and kDsdRates character for character.
struct tFreqRow {
  const char* text;
  unsigned int fs;
  int index;
  const char* suffix;
};
// The index is the code passed on as fsIndex, not the row in the combo box: "2.8MHz" is row 0 of
// the DSD list but has index 16.
const tFreqRow kFreqRows[] = {
    {"44.1kHz", 44100, 0, "_44k"},       {"48kHz", 48000, 1, "_48k"},
    {"88.2kHz", 88200, 2, "_88k"},       {"96kHz", 96000, 3, "_96k"},
    {"176.4kHz", 176400, 4, "_176k"},    {"192kHz", 192000, 5, "_192k"},
    {"352.8kHz", 352800, 6, "_352k"},    {"384kHz", 384000, 7, "_384k"},
    {"2.8MHz", 2822400, 16, "_2.8M"},    {"5.6MHz", 5644800, 17, "_5.6M"},
    {"11.2MHz", 11289600, 18, "_11.2M"},
};
// The order matters: storeChoices hands out the row number, and both rebuildLists and
// restoreChoices take row 1 as the 48 kHz default.
const char* const kPcmRates[] = {"44.1kHz",  "48kHz",  "88.2kHz",  "96kHz",
                                 "176.4kHz", "192kHz", "352.8kHz", "384kHz"};
const char* const kDsdRates[] = {"2.8MHz", "5.6MHz", "11.2MHz"};

// Follows symbolic links, so a link yields the device and inode of its target. Returns false for a
// path that does not exist, and *st must not be read then.
bool statOf(const QString& path, struct stat* st) {
  return ::stat(QFile::encodeName(path).constData(), st) == 0;
}

// The text colour is the caller's choice for the active and inactive window alike; the disabled
// state has a fixed grey so that it stays distinguishable.
void setWhitePalette(QCheckBox* box, const QColor& active) {
  QPalette pal = box->palette();
  pal.setColor(QPalette::Active, QPalette::WindowText, active);
  pal.setColor(QPalette::Inactive, QPalette::WindowText, active);
  pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(106, 104, 100));
  box->setPalette(pal);
}
}  // namespace

DialogEdit::DialogEdit(QWidget* parent) : QDialog(parent), ui(new Ui::DialogEdit) {
  ui->setupUi(this);
  ui->labelBackground->lower();
  setWindowFlags((windowFlags() | Qt::CustomizeWindowHint) & ~Qt::WindowContextHelpButtonHint);
  setFixedSize(540, 440);
  setWindowModality(Qt::ApplicationModal);

  mProgressDialog = new skdProgressDialog(QString(), tr("Abort"), 0, 100, this);
  mProgressDialog->setWindowTitle(tr("Exporting..."));
  mProgressDialog->hide();
  // The raw record holds just a pointer to the marks, so it needs this array attached before the
  // library is asked to fill it.
  mRawInfo.marks = mMarks;
  mComboBounceFormat = ui->BounceFormat;
  mComboBounceFreq = ui->BounceFreq;
  mComboBounceBit = ui->BounceBit;
  mCheckApplyShortFade = ui->checkBoxApplyShortFade;

  ui->BounceFormat->clear();
  // Adding rows to the emptied box selects row 0, which fires the format slot when it is
  // connected; that slot then fills the rate and bit lists.
  ui->BounceFormat->addItems(
      {QStringLiteral("WAV(PCM)"), QStringLiteral("DSDIFF(DSD)"), QStringLiteral("DSF(DSD)")});
  ui->BounceFormat->setCurrentIndex(0);
  // rebuildLists leaves 8 PCM rates, so a longer list is still the one from the form and the slot
  // is called by hand.
  if (ui->BounceFreq->count() > 8) on_BounceFormat_currentIndexChanged(0);  // the slot did not run
  mDstFileType = 0;
  mDstFs = 48000;
  mDstFsIndex = 1;
  mDstBits = 24;
  mChannels = 2;
  ui->BounceBit->setCurrentIndex(2);

  connect(&mThread, &audioThread::transactionStarted_, this, &DialogEdit::transactionStarted,
          Qt::QueuedConnection);
  // The export runs at low priority. Set on the worker itself as its command
  // starts, so it never races with a run that has already ended.
  connect(
      &mThread, &audioThread::transactionStarted_, &mThread,
      [](int) { QThread::currentThread()->setPriority(QThread::LowPriority); },
      Qt::DirectConnection);
  // Queued, because the signal comes from the worker while the handler touches widgets and opens
  // message boxes, which belong to the GUI thread.
  connect(&mThread, &audioThread::allTransactionsDone_, this, &DialogEdit::allTransactionsDone,
          Qt::QueuedConnection);
  connect(mProgressDialog, &QProgressDialog::canceled, this, &DialogEdit::cancelExporting);

  // If the library or the entry is missing, the pointer stays null and the window still opens;
  // convertPlay then reports kExportNoLibrary.
  mLibrary = new QLibrary;
  if (tonmorphLib_load(mLibrary))
    mGetAudioFileInformation =
        reinterpret_cast<tGetAudioFileInformation>(mLibrary->resolve("getAudioFileInformation"));

  mProgressTimer = new QTimer(this);
  mProgressTimer->setTimerType(Qt::PreciseTimer);
  mProgressTimer->setSingleShot(false);
  connect(mProgressTimer, &QTimer::timeout, this, &DialogEdit::takeSeveralHundredMili);

  ui->pushEditTag->hide();
  ui->BounceDither->hide();
  ui->labelDstDither->hide();
  for (QLineEdit* e : {ui->plainTextEditFile, ui->plainTextEditDir, ui->plainTextEditFileType}) {
    e->setFrame(true);
    e->setStyleSheet(QStringLiteral("border-style:solid;border:1px solid black;"));
  }
  ui->labelBits->setText(QStringLiteral("Bit :"));
  ui->labelBounceBit->setText(QStringLiteral("Bit :"));
  setWhitePalette(ui->checkBoxApplyShortFade, QColor(255, 255, 255));
}

DialogEdit::~DialogEdit() {
  // A running export is asked to end and waited for before the records it
  // reads (envelope, tag) go away.
  if (mBusy) mThread.stop();
  mThread.waitIdle(-1);
  // The queued result can no longer reach this window, so the gate is given back here, and only
  // after the worker is idle; otherwise another conversion could start beside it.
  if (mGateHeld) sculpt::conversionGate::release(sculpt::tConversionUser::kExport);
  delete ui;
  ui = nullptr;
  delete mLibrary;
}

void DialogEdit::setEdition(tSetEdition edition) {
  if (edition != kEditionQuor) return;
  ui->labelBackground->setPixmap(
      QPixmap(QStringLiteral(":/resources/bg_QUOR/QUOR_Export_back.png")));
  for (QLabel* l : {ui->labelEditDir, ui->labelEditFile, ui->labelBounceFormat, ui->labelBounceFreq,
                    ui->labelBounceBit, ui->labelDstChannels, ui->labelDstDither, ui->label_dstCh})
    l->setStyleSheet(QStringLiteral("QLabel{color: rgb(0, 0, 0);}"));
  setWhitePalette(ui->checkBoxApplyShortFade, QColor(0, 0, 0));
  ui->labelExportTo->setStyleSheet(
      QStringLiteral("QLabel{color: rgb(24, 59, 208);font-size: 16px;}"));
}

// Keeps the pointer, not a copy: an export recalculates the caller's own EQ bands, so the object
// must outlive this window's use of it. playFs is the rate those bands return to afterwards.
void DialogEdit::sendParameters(tPEQ* peq, double, int playFs) {
  mPEQ = peq;
  mPlayFs = playFs;
}

void DialogEdit::setEditFileName(QString name, QString typeText, QString fsText, QString bitText,
                                 QString chText, int channels) {
  const QStringList parts = name.split(QLatin1Char('.'));
  mBaseName.clear();
  // Drops the part after the last dot and joins the rest without dots: "take.wav" gives "take",
  // "a.b.wav" gives "ab".
  for (int i = 0; i + 1 < parts.size(); ++i) mBaseName += parts.at(i);
  ui->label_orgFileName->setText(elidedString(name, ui->label_orgFileName));
  ui->label_orgFileType->setText(typeText);
  ui->label_orgFreq->setText(fsText);
  ui->label_orgBit->setText(bitText);
  ui->label_orgCh->setText(chText);
  mChannels = channels;
  // Needs the new mBaseName, since it rebuilds the target file name from it and the current rate
  // suffix.
  evaluateFreq();
  ui->label_dstCh->setText(chText);
}

// The argument is not used: the folder shown is the process's working directory, which
// on_pushSelDir_clicked changes.
void DialogEdit::setDestination(QDir*) { ui->plainTextEditDir->setText(QDir::currentPath()); }

void DialogEdit::sendID3tagInfo(tID3tagInfo* tag, int, tTcFrameType) { mTagInfo = tag; }

void DialogEdit::waitMsec(int ms) {
  if (ms <= 0) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The format must come first, because its slot refills the two other lists and resets their rows.
// The remaining indexes are then checked against the right lists: a saved rate row 5 means 192 kHz
// for WAV, but with a DSD format, which has 3 rates, it falls back to row 0.
void DialogEdit::restoreChoices(int formatIndex, int freqIndex, int bitIndex, bool applyShortFade) {
  ui->BounceFormat->setCurrentIndex(
      formatIndex >= 0 && formatIndex < ui->BounceFormat->count() ? formatIndex : 0);
  const bool dsd = ui->BounceFormat->currentIndex() != 0;
  ui->BounceFreq->setCurrentIndex(
      freqIndex >= 0 && freqIndex < ui->BounceFreq->count() ? freqIndex : (dsd ? 0 : 1));
  ui->BounceBit->setCurrentIndex(
      bitIndex >= 0 && bitIndex < ui->BounceBit->count() ? bitIndex : (dsd ? 0 : 1));
  ui->checkBoxApplyShortFade->setChecked(applyShortFade);
}

// Stores combo box rows, the form restoreChoices expects, not the codes in mDstFileType or
// mDstFsIndex. A null pointer skips that value.
void DialogEdit::storeChoices(int* formatIndex, int* freqIndex, int* bitIndex,
                              bool* applyShortFade) const {
  if (formatIndex) *formatIndex = ui->BounceFormat->currentIndex();
  if (freqIndex) *freqIndex = ui->BounceFreq->currentIndex();
  if (bitIndex) *bitIndex = ui->BounceBit->currentIndex();
  if (applyShortFade) *applyShortFade = ui->checkBoxApplyShortFade->isChecked();
}

// ---- target choices -------------------------------------------------------------
void DialogEdit::on_BounceFormat_currentIndexChanged(int index) {
  bool dsd = false;
  // Rows and file type codes run in different orders: row 1 is type 3 (.dff), row 2 is type 2
  // (.dsf). Row -1, reported for an empty selection, is treated as WAV.
  switch (index) {
    case 1:
      mDstFileType = 3;
      ui->plainTextEditFileType->setText(QStringLiteral(".dff"));
      dsd = true;
      break;
    case 2:
      mDstFileType = 2;
      ui->plainTextEditFileType->setText(QStringLiteral(".dsf"));
      dsd = true;
      break;
    default:
      mDstFileType = 0;
      ui->plainTextEditFileType->setText(QStringLiteral(".wav"));
      break;
  }
  rebuildLists(dsd);
  // Must follow rebuildLists, whose rate change has just updated mFsSuffix. Whatever stood in the
  // name field is replaced.
  ui->plainTextEditFile->setText(mBaseName + mFsSuffix);
}

// Clearing and refilling fire the change slots along the way, so mDstFs and mDstBits pass through
// fallback values. The selection made at the end leaves them matching the visible rows: 2.8 MHz
// and 1 bit for DSD, 48 kHz and 24 bit for PCM.
void DialogEdit::rebuildLists(bool dsd) {
  QComboBox* bit = ui->BounceBit;
  QComboBox* freq = ui->BounceFreq;
  bit->setCurrentIndex(-1);
  bit->clear();
  if (dsd) {
    bit->insertItem(0, QStringLiteral("1bit"));
  } else {
    bit->insertItems(
        0, {QStringLiteral("16bit"), QStringLiteral("24bit"), QStringLiteral("32bit Float")});
  }
  freq->setCurrentIndex(-1);
  freq->clear();
  int row = 0;
  if (dsd) {
    for (const char* r : kDsdRates) freq->insertItem(row++, QString::fromLatin1(r));
    bit->setCurrentIndex(0);
    freq->setCurrentIndex(0);
    fillDither(false);
  } else {
    for (const char* r : kPcmRates) freq->insertItem(row++, QString::fromLatin1(r));
    fillDither(true);
    ui->BounceDither->setCurrentIndex(0);
    bit->setCurrentIndex(1);
    freq->setCurrentIndex(1);
  }
}

// Refilling always ends on row 0, "None". Through the index slot this also sets mDither back to 0,
// so a change of format or bit depth discards an earlier dither choice.
void DialogEdit::fillDither(bool three) {
  QComboBox* d = ui->BounceDither;
  d->setCurrentIndex(-1);
  d->clear();
  if (three)
    d->insertItems(
        0, {QStringLiteral("None"), QStringLiteral("Dither"), QStringLiteral("Noise Shape")});
  else
    d->insertItem(0, QStringLiteral("None"));
  d->setCurrentIndex(0);
}

// Looks the rate up by text, because a row number alone is ambiguous: row 0 is 44.1 kHz in one
// list and 2.8 MHz in the other. An empty or unknown text, as during a refill, gives the 44.1 kHz
// values set first.
void DialogEdit::evaluateFreq() {
  const QString text =
      ui->BounceFreq->currentIndex() >= 0 ? ui->BounceFreq->currentText() : QString();
  mDstFs = 44100;
  mDstFsIndex = 0;
  mFsSuffix = QStringLiteral("_44k");
  for (const tFreqRow& r : kFreqRows)
    if (text == QLatin1String(r.text)) {
      mDstFs = r.fs;
      mDstFsIndex = r.index;
      mFsSuffix = QString::fromLatin1(r.suffix);
      break;
    }
  ui->plainTextEditFile->setText(mBaseName + mFsSuffix);
}

// "16bit" has no branch of its own; it shares the fallback with an empty text. The value 32 stands
// for float samples.
void DialogEdit::evaluateBit() {
  const QString text =
      ui->BounceBit->currentIndex() >= 0 ? ui->BounceBit->currentText() : QString();
  if (text == QLatin1String("1bit")) {
    mDstBits = 1;
  } else if (text == QLatin1String("24bit")) {
    mDstBits = 24;
  } else if (text == QLatin1String("32bit Float")) {
    mDstBits = 32;
  } else {
    mDstBits = 16;
  }
  // The dither and noise shaping entries are offered for 16 and 24 bit only; 32 bit float and 1
  // bit get just "None".
  fillDither(mDstBits == 16 || mDstBits == 24);
}

void DialogEdit::on_BounceFreq_currentIndexChanged(int) { evaluateFreq(); }
void DialogEdit::on_BounceBit_currentIndexChanged(int) { evaluateBit(); }
void DialogEdit::on_BounceDither_currentIndexChanged(int index) {
  // Row -1, which occurs while fillDither empties the list, maps to 0 like "None".
  mDither = index == 2 ? 2 : index == 1 ? 1 : 0;
}

void DialogEdit::on_pushSelDir_clicked() {
  if (mBusy) return;
  const QString dir = QFileDialog::getExistingDirectory(
      this, tr("Please select the folder to export."), QDir::currentPath(),
      QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
  if (dir.isEmpty()) return;
  // Changes the working directory of the whole process, so relative paths elsewhere follow it too.
  // It is also where this folder dialog opens next time and what setDestination shows.
  QDir::setCurrent(dir);
  ui->plainTextEditDir->setText(dir);
}

// ---- checks and start -------------------------------------------------------------
QString DialogEdit::destinationPath() const {
  // Reads the fields afresh on each call, so the check and the later start see the current text:
  // "/music", "take_48k" and ".wav" give "/music/take_48k.wav".
  return ui->plainTextEditDir->text() + QLatin1Char('/') + ui->plainTextEditFile->text() +
         ui->plainTextEditFileType->text();
}

// Used both on the button press and again in convertPlay, since the fields or the disk may have
// changed in between and convertPlay can be called on its own.
QString DialogEdit::destinationProblem(const QString& path) const {
  if (path.size() >= kPathLimitUnits)
    return tr("The file name would be too long.") + "\n" +
           tr("You can shorten the file name and try again,\nor try a location that has a shorter "
              "path.");
  if (mSrcFilePath.isEmpty()) return QString();
  const QString same = tr("The export file is the original file.") + "\n" +
                       tr("Please choose another file name or folder.");
  // The same file by device and inode (symbolic and hard links included) ...
  struct stat d, s;
  if (statOf(path, &d) && statOf(mSrcFilePath, &s) && d.st_dev == s.st_dev && d.st_ino == s.st_ino)
    return same;
  // ... or by canonical path ("./", "..", a linked folder).
  const QFileInfo di(path);
  // The folder is resolved instead of the file, because canonicalFilePath() returns an empty
  // string for a file that does not exist yet. A missing folder gives an empty string too, and the
  // comparison is then skipped.
  const QString dstDir = QFileInfo(di.absolutePath()).canonicalFilePath();
  const QString src = QFileInfo(mSrcFilePath).canonicalFilePath();
  if (!dstDir.isEmpty() && !src.isEmpty() && dstDir + QLatin1Char('/') + di.fileName() == src)
    return same;
  return QString();
}

void DialogEdit::on_pushBounce_released() {
  if (mBusy) return;  // one export at a time
  const QString name = ui->plainTextEditFile->text() + ui->plainTextEditFileType->text();
  const QString path = destinationPath();
  const QString problem = destinationProblem(path);
  if (!problem.isEmpty()) {
    QMessageBox::critical(this, tr("Error"), problem, QMessageBox::Ok);
    return;
  }
  if (QFileInfo::exists(path)) {
    const int answer = QMessageBox::question(
        this, tr("Confirmation"), name + tr(" already exists.\nDo you want to overwrite?"),
        QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoButton);
    // Closing the question with Escape counts as Cancel, so nothing is started without an explicit
    // OK.
    if (answer != QMessageBox::Ok) return;
  }
  // A text that fails the check is emptied by a zero in its first unit. This has to happen before
  // convertPlay, whose copy of the record points to the same text buffers.
  if (mDstFileType == 3 && mTagInfo) {
    // DSDIFF keeps one byte per character.
    if (mTagInfo->title && !DialogEditTag::checkLatinCharacter(QString::fromUtf16(
                               reinterpret_cast<const char16_t*>(mTagInfo->title))))
      mTagInfo->title[0] = 0;
    if (mTagInfo->artist && !DialogEditTag::checkLatinCharacter(QString::fromUtf16(
                                reinterpret_cast<const char16_t*>(mTagInfo->artist))))
      mTagInfo->artist[0] = 0;
  }
  // The main window stops playback and calls convertPlay(1); without a
  // receiver the window starts the export itself.
  if (isSignalConnected(QMetaMethod::fromSignal(&DialogEdit::convertExecute)))
    emit convertExecute();
  else
    convertPlay(1);
}

void DialogEdit::failBeforeStart(int code) {
  QMessageBox box(QMessageBox::Warning, tr("Export File"),
                  tr("Export failed.") + "\n" + tr("[Code = %1]").arg(code), QMessageBox::Ok, this);
  box.exec();
}

// Rewrites the coefficients inside the shared tPEQ, so a call for the target rate must be matched
// by one for mPlayFs when the export ends. Without an EQ it does nothing.
void DialogEdit::recalcEq(unsigned int fs) {
  if (!mPEQ) return;
  for (int b = 3; b >= 0; --b) mPEQ->band[b].reCalcCoef(static_cast<double>(fs));
}

void DialogEdit::convertPlay(int) {
  // Covers a direct call while an export runs; going on would overwrite mParam and the tables that
  // job was given.
  if (mBusy) return;
  const QString name = ui->plainTextEditFile->text() + ui->plainTextEditFileType->text();
  const QString dstPath = destinationPath();
  const QString problem = destinationProblem(dstPath);
  if (!problem.isEmpty()) {
    QMessageBox::critical(this, tr("Error"), problem, QMessageBox::Ok);
    return;
  }
  // One conversion at a time: a playback that is being stopped has this
  // long to leave the gate.
  if (!sculpt::conversionGate::acquire(sculpt::tConversionUser::kExport, kGateWaitMs)) {
    // The gate was not obtained, so this path returns without a release, unlike giveUp below.
    QMessageBox::warning(this, tr("Export File"),
                         tr("Another conversion is still running.") + "\n" +
                             tr("Please try again when it has finished."));
    return;
  }
  mGateHeld = true;
  // Ends an attempt that already holds the gate. The gate is freed before the message box opens,
  // so an unanswered box does not block other conversions.
  auto giveUp = [this](int code) {
    sculpt::conversionGate::release(sculpt::tConversionUser::kExport);
    mGateHeld = false;
    failBeforeStart(code);
  };
  if (!mGetAudioFileInformation || !mThread.libraryLoaded()) return giveUp(kExportNoLibrary);
  // The library entry takes a writable short*, hence a local UTF-16 copy that lives through the
  // call.
  std::u16string src = mSrcFilePath.toStdU16String();
  mRawInfo = tAudioFileRawInfo{};
  // The reset above wiped the pointer to the marks array, so it is attached again before the call.
  mRawInfo.marks = mMarks;
  const int info = mGetAudioFileInformation(reinterpret_cast<short*>(&src[0]),
                                            reinterpret_cast<unsigned int*>(&mRawInfo));
  if (info < 0) return giveUp(info);
  // A call that succeeds but leaves the rate, bit depth or channel count at zero is reported as an
  // unrecognised format.
  if (mRawInfo.fs == 0 || mRawInfo.bits == 0 || mRawInfo.channels == 0)
    return giveUp(kTmErrSearchFmt);

  mParam = tTonmorphParam();
  mParam.dstPath = dstPath;
  mParam.srcPath = mSrcFilePath;
  mParam.fsIndex = static_cast<unsigned>(mDstFsIndex);
  mParam.fileType = static_cast<unsigned>(mDstFileType);
  mParam.hold = 0;
  mParam.bits = mDstBits;
  mParam.srcChannels = mRawInfo.channels;
  for (double& v : mParam.panVol) v = 0.0;
  mParam.panVol[0] = 1.0;
  mParam.panVol[3] = 1.0;
  mParam.srcCount = 1;
  mParam.progress = 0;
  mParam.com = tTonmorphCom{};
  mParam.com.command = kTmCommandWriteFile;
  mParam.com.inSample = mEditParam.inSample;
  mParam.com.outSample = mEditParam.outSample;
  mParam.com.peq = mPEQ;
  mParam.com.dither = mDither;
  mParam.com.stream = 0;
  mParam.dstChannels = static_cast<unsigned>(mChannels);
  mParam.filterMode = 0;

  audioFileInfo_fromRaw(mRawInfo, &mSrcFileInfo);

  // A tenth of a second in samples at the source rate, for example 4800 at 48 kHz, or 0 when the
  // box is not ticked.
  const long long minFade =
      ui->checkBoxApplyShortFade->isChecked() ? static_cast<long long>(mSrcFileInfo.fs * 0.1) : 0;
  setDspVolume(0, &mEditParam, mSrcFileInfo.fs, mDstFs, minFade, mDspVolTable);

  // The target's start time is the source's start plus IN (the library
  // rescales it to the target rate). The caller's record stays as it is.
  if (mTagInfo) {
    // Copies the record but not its texts: the pointers still lead to the caller's buffers, which
    // must stay alive until the export ends. The start sample is a separate value and can be moved
    // here.
    mExportTag = *mTagInfo;
  } else {
    // One zeroed block, allocated on first need and then reused, holds six empty texts; text n
    // starts at n * kTagCommentUnits.
    if (!mOwnTagTexts) mOwnTagTexts.reset(new short[6 * kTagCommentUnits]());
    short* b = mOwnTagTexts.get();
    mExportTag = tID3tagInfo{};
    mExportTag.title = b;
    mExportTag.artist = b + kTagCommentUnits;
    mExportTag.album = b + 2 * kTagCommentUnits;
    mExportTag.comment = b + 3 * kTagCommentUnits;
    mExportTag.genre = b + 4 * kTagCommentUnits;
    mExportTag.albumArtPath = b + 5 * kTagCommentUnits;
    mExportTag.year = -1;
    mExportTag.hour = mExportTag.minute = mExportTag.tcSecond = mExportTag.tcFrame = -1;
    mExportTag.startSample = static_cast<unsigned long long>(mSrcFileInfo.timeReference);
  }
  // A negative IN counts as 0, because the cast to unsigned would turn it into a huge offset. With
  // a start of 48000 and IN at 96000 the target starts at sample 144000, still counted at the
  // source rate.
  const long long in = mEditParam.inSample > 0 ? mEditParam.inSample : 0;
  mExportTag.startSample += static_cast<unsigned long long>(in);

  // The job receives addresses and runs on after this method returns, which is why these records
  // are members and not locals. They must be left alone until the result arrives.
  mThread.setParam(kCmdExport, &mParam, &mSrcFileInfo, &mTimeInfo, mDspVolTable, 0, &mExportTag);
  // The bands have to be tuned to the target rate before the job is queued; allTransactionsDone
  // tunes them back.
  recalcEq(mDstFs);
  mBusy = true;
  mAbortSent = false;
  mThread.addTransaction(new ClassTonmorph(1));

  mProgressDialog->setLabelText(tr("Exporting \"") + name + tr("\" ..."));
  // The same progress dialog serves every export, so the last value of the previous run is cleared
  // before it is shown.
  mProgressDialog->setValue(mProgressDialog->minimum());
  mProgressDialog->show();
  mProgressTimer->start(200);
}

void DialogEdit::takeSeveralHundredMili() {
  if (!mBusy) return;
  int p = mThread.getConvProgress();
  if (p < 0) p = 0;
  if (p > 99) p = 99;  // the dialog stays up until the result arrives
  mProgressDialog->setValue(p);
}

void DialogEdit::cancelExporting() {
  // Only a running export is stopped, once: an Abort that comes late must
  // not reach the next export.
  if (!mBusy || mAbortSent) return;
  // stop() is only a request. mBusy and the gate stay held until allTransactionsDone receives the
  // result, so no new export can slip in while the worker winds down.
  mAbortSent = true;
  mThread.stop();
}

void DialogEdit::transactionStarted(int) {}

// Settles the state before any message box opens: exec() runs its own event loop, in which timer
// ticks or clicks would otherwise still find an export marked as running.
void DialogEdit::allTransactionsDone(int result) {
  if (!mBusy) return;
  mProgressTimer->stop();
  mProgressDialog->hide();
  mBusy = false;
  mAbortSent = false;
  // A stop request that arrived after the last block is dropped here, so
  // it cannot end the next conversion at its first block.
  eng::thread_reject.store(false);
  if (mGateHeld) sculpt::conversionGate::release(sculpt::tConversionUser::kExport);
  mGateHeld = false;

  QMessageBox box(this);
  box.setWindowTitle(tr("Export File"));
  box.setStandardButtons(QMessageBox::Ok);
  if (result >= 0) {
    box.setIcon(QMessageBox::Information);
    box.setText(tr("Export completed."));
    box.exec();
    // The window closes only after success. After an abort or a failure it stays open with its
    // choices, ready for another try.
    hide();
  } else if (result == kTmStoppedPcm || result == kTmStoppedDsd) {
    box.setIcon(QMessageBox::Information);
    box.setText(tr("Export aborted."));
    box.exec();
  } else {
    box.setIcon(QMessageBox::Warning);
    box.setText(tr("Export failed.") + "\n" + tr("[Code = %1]").arg(result));
    box.exec();
  }
  // Reached for all three outcomes, so playback finds the EQ at its own rate again.
  recalcEq(static_cast<unsigned>(mPlayFs));
}

// Escape arrives here, while the title bar's close button goes through closeEvent; both have to
// refuse while an export runs.
void DialogEdit::reject() {
  if (mBusy) return;  // only Abort ends a running export
  QDialog::reject();
}

void DialogEdit::closeEvent(QCloseEvent* event) {
  if (mBusy) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}
