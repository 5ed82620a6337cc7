/*
 * Lets the user pick a head and a tail sound file, checks that they fit together, and joins them
 * into one file on a worker thread. Files arrive by drop or picker and go through the same checks,
 * which fill the head and tail fields and propose a destination name. The combine button validates
 * those fields, takes the conversion gate and copies them into the thread, whose final signal
 * returns to combineFinished on the GUI thread. While a job runs, mBusy blocks changes and
 * closing, and the worker shares just the progress counter with the dialog. The worker builds the
 * result under a temporary name beside the destination and renames it into place, so a failed job
 * leaves an existing destination untouched.
 */
#include "dialogs/dialogCombine.h"

#include "app/audioFileChecker.h"
#include "app/conversionGate.h"
#include "app/skdProgressDialog.h"
#include "app/startup.h"
#include "app/valueText.h"
#include "audio/libLocator.h"
#include "ui_dialogcombine.h"

#include <QtCore/QFileInfo>
#include <QtCore/QLibrary>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryFile>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMessageBox>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {
// Both limits count the UTF-16 units of the whole path, folder, slash and extension included. A
// path cut to 254 still passes the refusal at 255; one lengthened by hand afterwards may not.
constexpr int kNameLimitUnits = 254;   // longest destination path the name is cut to
constexpr int kPathRefuseUnits = 255;  // COMBINE refuses this length and more
constexpr int kGateWaitMs = 3000;

// stat follows symbolic links, so device and inode are those of the target. On false, st holds
// nothing usable.
bool statOf(const QString& path, struct stat* st) {
  return ::stat(QFile::encodeName(path).constData(), st) == 0;
}

// The name without its last dot-separated part, the parts joined directly.
QString baseNameOf(const QString& path) {
  const QStringList parts = fileNameString(&path).split(QLatin1Char('.'));
  QString base;
  // Stopping before the last part drops the extension: "take.1.wav" gives "take1", and a name
  // without a dot gives an empty string.
  for (int i = 0; i + 1 < parts.size(); ++i) base += parts.at(i);
  return base;
}

// Copies src into the open descriptor out (kernel-side where the file
// system allows it). false on any short read or write.
bool copyInto(const QString& src, int out) {
  const int in = ::open(QFile::encodeName(src).constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  bool ok = true;
  for (;;) {
    // Null offsets make the kernel use and advance the positions of both descriptors, so the
    // fallback below can carry on exactly where this loop stopped. Each call asks for at most 64
    // MiB.
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 64 << 20, 0);
    if (n > 0) continue;
    if (n == 0) break;
    if (errno == EINTR) continue;
    // These four codes mean that this pair of files cannot be copied in the kernel, which the
    // plain loop can still do. Any other error ends the copy as failed.
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      ok = false;
      break;
    }
    // Fallback: a plain read and write loop from where the copy stands.
    static thread_local char buf[1 << 20];
    for (;;) {
      const ssize_t r = ::read(in, buf, sizeof buf);
      if (r == 0) break;
      if (r < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      ssize_t done = 0;
      // write may take fewer bytes than offered, so the rest of the block is sent again from done
      // onwards.
      while (done < r) {
        const ssize_t w = ::write(out, buf + done, size_t(r - done));
        if (w < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as a failure, otherwise this loop could spin without
        // progress.
        if (w <= 0) {
          ok = false;
          break;
        }
        done += w;
      }
      if (!ok) break;
    }
    // The fallback has read to the end of the source or failed, so the outer loop has nothing left
    // to do.
    break;
  }
  ::close(in);
  return ok;
}
}  // namespace

// ---- labelCombine -------------------------------------------------------------------
labelCombine::labelCombine(QWidget* parent) : QLabel(parent) {}

// The empty handler leaves the press accepted, so it does not travel on to the dialog behind the
// label.
void labelCombine::mousePressEvent(QMouseEvent*) {}

// Qt delivers a drop only to a widget that accepted the drag, so anything without a URI list never
// reaches dropEvent.
void labelCombine::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasFormat(QStringLiteral("text/uri-list"))) event->acceptProposedAction();
}

void labelCombine::dropEvent(QDropEvent* event) {
  // Only a local file is taken; an empty or remote list is ignored.
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.isEmpty() || !urls.first().isLocalFile() || urls.first().toLocalFile().isEmpty()) {
    event->ignore();
    return;
  }
  // The path is stored before the signal goes out because the dialog's slot reads it from the
  // label. Further files in the same drop are not looked at.
  mFilePath = urls.first().toLocalFile();
  event->acceptProposedAction();
  emit dropedFile();
}

// ---- combineThread --------------------------------------------------------------------
void combineThread::run() {
  // The counter is read by the GUI thread while this one runs. Relaxed order is enough since no
  // other data is published through it.
  if (mProgress) __atomic_store_n(mProgress, 1, __ATOMIC_RELAXED);
  if (!mCombineFiles) {
    emit allTransactionsDone_(kCombineNoLibrary);
    return;
  }
  // The head's copy is made in a new unique file beside the destination.
  const QFileInfo dst(mDstFilePath);
  // Placing the copy in the destination's own folder keeps the final rename within one directory,
  // where it can replace the target atomically.
  QTemporaryFile copy(dst.absolutePath() + QStringLiteral("/_SculptEditorRiffTemp.XXXXXX"));
  copy.setAutoRemove(true);
  if (!copy.open()) {
    emit allTransactionsDone_(-1);
    return;
  }
  const QString copyPath = copy.fileName();
  // The bytes are flushed to disk before the library is given the path, and a flush error counts
  // as a failed copy.
  if (!copyInto(mHeadFilePath, copy.handle()) || ::fsync(copy.handle()) != 0) {
    emit allTransactionsDone_(-1);
    return;
  }
  struct stat headStat;
  // QTemporaryFile creates its file for the owner alone, so the head's permission bits are carried
  // over, with owner write added: 0444 becomes 0644. If the head cannot be examined, 0644 is used.
  const mode_t mode =
      statOf(mHeadFilePath, &headStat) ? ((headStat.st_mode & 0777) | S_IWUSR) : 0644;
  ::fchmod(copy.handle(), mode);
  // Closing does not delete the file. Automatic removal waits until copy is destroyed, so the path
  // stays valid during the library call.
  copy.close();

  // The library entry takes non-const 16-bit pointers, so each path gets its own writable,
  // zero-terminated UTF-16 buffer that lives until the call returns.
  std::u16string c = copyPath.toStdU16String();
  std::u16string t = mTailFilePath.toStdU16String();
  std::u16string s = mTempFilePath.toStdU16String();
  int result =
      mCombineFiles(mFileType, reinterpret_cast<short*>(&c[0]), reinterpret_cast<short*>(&t[0]),
                    reinterpret_cast<short*>(&s[0]), &mHdrParam, mProgress);
  if (result >= 0) {
    // The library replaced the copy by the combined file; it now replaces
    // the destination in one step.
    if (::rename(QFile::encodeName(copyPath).constData(),
                 QFile::encodeName(mDstFilePath).constData()) != 0)
      result = -1;
    else
      copy.setAutoRemove(false);
  }
  // On failure the QTemporaryFile removes whatever stands at the copy's path.
  if (result < 0) QFile::remove(copyPath);
  // Each way out of run emits this signal once. The dialog depends on it to clear mBusy and
  // release the gate.
  emit allTransactionsDone_(result);
}

// ---- DialogCombine --------------------------------------------------------------------
DialogCombine::DialogCombine(QWidget* parent) : QDialog(parent), ui(new Ui::DialogCombine) {
  ui->setupUi(this);
  ui->labelBackground->lower();
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  setFixedSize(540, 409);
  setWindowModality(Qt::ApplicationModal);
  setAcceptDrops(true);
  ui->label_HeadName->setAcceptDrops(true);
  ui->label_TailName->setAcceptDrops(true);

  // The base style of a label that shows a real file. The italic additions below belong to the
  // prompt and vanish when this style is set alone.
  mLabelStyle =
      QStringLiteral("color: rgb(255, 255, 255);\npadding-left: 15px;\npadding-right: 75px;");
  for (labelCombine* l : {ui->label_HeadName, ui->label_TailName}) {
    l->setStyleSheet(mLabelStyle + QStringLiteral("font-style: italic;\nfont-size: 19px;\n"));
    // on_pushButton_clicked recognises a missing file by comparing the label with this same
    // translated text, so both strings must stay identical.
    l->setText(tr("Please drag & drop a sound file here."));
    // Plain text keeps a file name that contains markup characters from being rendered as rich
    // text.
    l->setTextFormat(Qt::PlainText);
  }
  connect(ui->label_HeadName, &labelCombine::dropedFile, this, &DialogCombine::dropedToHeadFile);
  connect(ui->label_TailName, &labelCombine::dropedFile, this, &DialogCombine::dropedToTailFile);

  mLibrary = new QLibrary;
  if (tonmorphLib_load(mLibrary)) {
    mGetAudioFileInformation = reinterpret_cast<tGetAudioFileInformationEntry>(
        mLibrary->resolve("getAudioFileInformation"));
    mCombineFiles = reinterpret_cast<tCombineFiles>(mLibrary->resolve("combineFiles"));
  }
  // The signal is emitted on the worker thread. Queuing it makes combineFinished run from the GUI
  // event loop, where widgets may be touched.
  connect(&mCombineThread, &combineThread::allTransactionsDone_, this,
          &DialogCombine::combineFinished, Qt::QueuedConnection);
  mProgressTimer = new QTimer(this);
  mProgressTimer->setTimerType(Qt::PreciseTimer);
  connect(mProgressTimer, &QTimer::timeout, this, &DialogCombine::takeSeveralHundredMili);

  for (QLineEdit* e : {ui->plainTextEditDir, ui->plainTextEditFile, ui->plainTextEditFileType}) {
    e->setFrame(true);
    e->setStyleSheet(QStringLiteral("border-style:solid;border:1px solid black;"));
  }
  const QString family = sculpt::registerApplicationFont();
  const QString sheet =
      sculpt::styleSheetWithFont(QStringLiteral(":/resources/qss/default.qss"), family);
  ui->pushButtonSelectHead->setStyleSheet(sheet);
  ui->pushButtonSelectTail->setStyleSheet(sheet);
}

DialogCombine::~DialogCombine() {
  // The worker reads its own copies and writes mCombineProgress: it ends first.
  mCombineThread.wait();
  // Covers a dialog destroyed before the queued combineFinished could run; otherwise the gate
  // would stay taken.
  if (mGateHeld) sculpt::conversionGate::release(sculpt::tConversionUser::kCombine);
  // Frees just the struct of pointers; the widgets themselves are children of the dialog and go
  // with it.
  delete ui;
  ui = nullptr;
  delete mLibrary;
}

// Takes a head file whose format the caller already knows, so neither the extension nor the
// library check of droppedFileAction runs here. Does nothing during a job. The bit text is shown
// as given, while the later comparison with the tail uses the numeric bits.
void DialogCombine::setHeadFile(QString path, QString name, int fileType, int fs, int bits,
                                int channels, unsigned formatTag, QString bitText) {
  if (mBusy) return;
  mHeadInfo.fileType = fileType;
  mHeadInfo.fs = static_cast<unsigned>(fs);
  mHeadInfo.bits = static_cast<unsigned>(bits);
  mHeadInfo.channels = static_cast<unsigned>(channels);
  mHeadInfo.formatTag = formatTag;
  mHeadFilePath = path;
  ui->label_HeadName->setStyleSheet(mLabelStyle);
  ui->label_HeadName->setText(elidedString(name, ui->label_HeadName));
  ui->label_HeadFreq->setText(getFreqTextFromRawValue(fs));
  ui->label_HeadBit->setText(bitText);
  ui->label_HeadCh->setText(getChStringFromParam(channels));
  setDstFileName();
}

// Stores the pointer without taking ownership. The field shows the process's current directory,
// which selectFile and on_pushSelDir_clicked also change.
void DialogCombine::setDestination(QDir* dir) {
  mDestinationDir = dir;
  if (!mBusy) ui->plainTextEditDir->setText(QDir::currentPath());
}

void DialogCombine::setEdition(tSetEdition edition) {
  if (edition != kEditionQuor) return;
  ui->labelBackground->setPixmap(
      QPixmap(QStringLiteral(":resources/bg_QUOR/QUOR_Combine_back.png")));
  ui->labelCombinedFolder->setStyleSheet(QStringLiteral("QLabel{color: rgb(0, 0, 0);}"));
  ui->labelCombinedFile->setStyleSheet(QStringLiteral("QLabel{color: rgb(0, 0, 0);}"));
  ui->labelCombined->setStyleSheet(
      QStringLiteral("QLabel{color: rgb(24, 59, 208);font-size: 16px;}"));
}

// Proposes head and tail base names joined by an underscore, with the head's extension: "a.wav"
// and "b.wav" give "a_b" and ".wav". Each call overwrites a name the user has typed.
void DialogCombine::setDstFileName() {
  mHeadBaseName = baseNameOf(mHeadFilePath);
  mTailBaseName = baseNameOf(mTailFilePath);
  const QString headName = fileNameString(&mHeadFilePath);
  const QStringList parts = headName.split(QLatin1Char('.'));
  ui->plainTextEditFile->setText(mHeadBaseName + QLatin1Char('_') + mTailBaseName);
  ui->plainTextEditFileType->setText(QLatin1Char('.') + parts.last());

  const QString folder = ui->plainTextEditDir->text();
  const QString ext = ui->plainTextEditFileType->text();
  const QString name = ui->plainTextEditFile->text();
  if (folder.size() + 1 + name.size() + ext.size() <= kNameLimitUnits) return;
  // What remains for the name after folder, slash and extension: a folder of 200 units and ".wav"
  // leave 254 - 205 = 49.
  int n = kNameLimitUnits - (folder.size() + 1 + ext.size());
  if (n >= 0) {
    // Cut at a code-point boundary: never half of a surrogate pair.
    if (n > 0 && n < name.size() && name.at(n - 1).isHighSurrogate()) --n;
    ui->plainTextEditFile->setText(name.left(n));
  } else {
    // The folder and extension alone exceed the limit, so cutting the name cannot help. It is left
    // whole, and the length check before combining refuses it.
    QMessageBox box(QMessageBox::Warning, tr("Warning"),
                    tr("Directory name is too long.") + "\n" +
                        tr("Please try a location that has a shorter path"),
                    QMessageBox::Ok, this);
    box.exec();
  }
}

// Checks the file named by the label and returns 1 on success, 0 when no path is set, -1 for the
// extension, -2 for an unreadable header and -3 for the sampling rate. path and info are written
// only on success, so a rejected file leaves the earlier choice in force.
int DialogCombine::droppedFileAction(QString& path, tAudioFileInfo* info, labelCombine* label) {
  if (label->mFilePath.isEmpty()) return 0;
  if (!isValidFileExtensionForCombine(this, &label->mFilePath)) return -1;
  tAudioFileRawInfo raw{};
  raw.marks = mMarks;
  // Without the library entry, raw keeps its zeroed bits and channels, so the file is refused
  // below as unreadable.
  int r = kCombineNoLibrary;
  if (mGetAudioFileInformation) {
    std::u16string w = label->mFilePath.toStdU16String();
    r = mGetAudioFileInformation(reinterpret_cast<short*>(&w[0]),
                                 reinterpret_cast<unsigned int*>(&raw));
  }
  // A header without bits or channels cannot be counted in frames.
  if (r < 0 || raw.bits == 0 || raw.channels == 0) {
    showMessageBox_parseFailed(this, &label->mFilePath);
    return -2;
  }
  if (!isValidFs(this, raw.fs)) return -3;
  path = label->mFilePath;
  tAudioFileInfo filled;
  audioFileInfo_fromRaw(raw, &filled);
  // The previous time reference is kept across the replacement of the other fields.
  filled.timeReference = info->timeReference;
  *info = filled;
  return 1;
}

QString DialogCombine::selectFile() {
  const QString path =
      QFileDialog::getOpenFileName(this, tr("Select Audio File"), QDir::currentPath(),
                                   tr("Supported files (*.wav *.dsf *.dff);;All files (*.*)"));
  // Makes the next picker open in the folder of this file.
  if (!path.isEmpty()) QDir::setCurrent(QFileInfo(path).absolutePath());
  return path;
}

void DialogCombine::droppedTo(bool head) {
  if (mBusy) return;  // the job reads the fields: nothing changes while it runs
  labelCombine* label = head ? ui->label_HeadName : ui->label_TailName;
  // References to the dialog's own members, so a successful check updates the head or tail
  // selection directly.
  QString& path = head ? mHeadFilePath : mTailFilePath;
  tAudioFileInfo* info = head ? &mHeadInfo : &mTailInfo;
  if (droppedFileAction(path, info, label) < 1) return;
  label->setStyleSheet(mLabelStyle);
  label->setText(elidedString(fileNameString(&path), label));
  (head ? ui->label_HeadFreq : ui->label_TailFreq)->setText(getFreqTextFromRawValue(int(info->fs)));
  (head ? ui->label_HeadBit : ui->label_TailBit)->setText(getBitStringFromParam(int(info->bits)));
  (head ? ui->label_HeadCh : ui->label_TailCh)->setText(getChStringFromParam(int(info->channels)));
  setDstFileName();
}

void DialogCombine::dropedToHeadFile() { droppedTo(true); }
void DialogCombine::dropedToTailFile() { droppedTo(false); }

void DialogCombine::on_pushButtonSelectHead_clicked() {
  if (mBusy) return;
  // A cancelled picker yields an empty path, which droppedFileAction answers with 0, so the
  // present selection stays.
  ui->label_HeadName->mFilePath = selectFile();
  dropedToHeadFile();
}

void DialogCombine::on_pushButtonSelectTail_clicked() {
  if (mBusy) return;
  ui->label_TailName->mFilePath = selectFile();
  dropedToTailFile();
}

void DialogCombine::on_pushSelDir_clicked() {
  if (mBusy) return;
  const QString dir = QFileDialog::getExistingDirectory(
      this, tr("Select Folder to Export"), QDir::currentPath(),
      QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
  if (dir.isEmpty()) return;
  QDir::setCurrent(dir);
  // The file name is not cut again for the new folder; the length check in on_pushButton_clicked
  // catches a path that has become too long.
  ui->plainTextEditDir->setText(dir);
}

// Tells whether writing to path would replace the head or the tail, even when it is spelled
// differently.
bool DialogCombine::isSourceFile(const QString& path) const {
  struct stat d;
  const bool dstExists = statOf(path, &d);
  const QFileInfo di(path);
  // Only the folder is resolved, because the canonical path of a file that does not exist yet is
  // empty. If /a/link points to /a/b, then /a/link/x.wav becomes /a/b/x.wav.
  const QString dstCanon =
      QFileInfo(di.absolutePath()).canonicalFilePath() + QLatin1Char('/') + di.fileName();
  for (const QString& src : {mHeadFilePath, mTailFilePath}) {
    if (src.isEmpty()) continue;
    struct stat s;
    // Equal device and inode mean the same file, which also catches hard links that no path
    // comparison would reveal.
    if (dstExists && statOf(src, &s) && s.st_dev == d.st_dev && s.st_ino == d.st_ino) return true;
    const QString canon = QFileInfo(src).canonicalFilePath();
    if (!canon.isEmpty() && canon == dstCanon) return true;
  }
  return false;
}

// Validates in stages, each entered only while no message has been collected, so the user sees the
// first failing group. Nothing is created or locked until every check and the overwrite question
// have passed.
void DialogCombine::on_pushButton_clicked() {
  if (mBusy) return;
  mDstFilePath = ui->plainTextEditDir->text() + QLatin1Char('/') + ui->plainTextEditFile->text() +
                 ui->plainTextEditFileType->text();
  const QString placeholder = tr("Please drag & drop a sound file here.");
  QString m;
  auto add = [&m](const QString& line) {
    m += (m.isEmpty() ? QString() : QStringLiteral("\n")) + line;
  };
  if (ui->label_HeadName->text() == placeholder) add(tr("Head file not selected."));
  if (ui->label_TailName->text() == placeholder) add(tr("Tail file not selected."));
  if (m.isEmpty() && mHeadInfo.fileType != mTailInfo.fileType)
    m = tr("File format of two files does not match.");
  // These four mismatches are gathered together, so one warning can list several of them.
  if (m.isEmpty()) {
    if (mHeadInfo.fs != mTailInfo.fs) add(tr("Sampling frequency of two files does not match."));
    if (mHeadInfo.bits != mTailInfo.bits) add(tr("Bit length of two files does not match."));
    if (mHeadInfo.channels != mTailInfo.channels)
      add(tr("Num. of channels of two files does not match."));
    if (mHeadInfo.formatTag != mTailInfo.formatTag)
      add(tr("Format ID of channels of two files does not match."));
  }
  if (m.isEmpty() && mDstFilePath.size() >= kPathRefuseUnits)
    m = tr("The file name would be too long.") + "\n" +
        tr("You can shorten the file name and try again,\nor try a location that has a shorter "
           "path.");
  // The result replaces the destination: it may not be one of the sources.
  if (m.isEmpty() && isSourceFile(mDstFilePath))
    m = tr("The combined file would replace the head or the tail file.") + "\n" +
        tr("Please choose another file name or folder.");
  if (!m.isEmpty()) {
    QMessageBox::warning(this, QStringLiteral("Cannot Combine"), m, QMessageBox::Ok);
    return;
  }
  mTempFilePath = ui->plainTextEditDir->text() + QStringLiteral("/_SculptEditorRiffTemp.bin");
  if (QFileInfo::exists(mDstFilePath)) {
    // The existing file is replaced only when the combined file is complete.
    const int answer =
        QMessageBox::question(this, tr("Confirmation"),
                              ui->plainTextEditFile->text() + ui->plainTextEditFileType->text() +
                                  tr(" already exists.\nDo you want to overwrite?"),
                              QMessageBox::Ok | QMessageBox::Cancel);
    if (answer == QMessageBox::Cancel) return;
  }
  // Emitted before the gate is requested, so slots connected directly have already returned when
  // the wait begins.
  emit combineExecute();
  if (!sculpt::conversionGate::acquire(sculpt::tConversionUser::kCombine, kGateWaitMs)) {
    QMessageBox::warning(this, QStringLiteral("Cannot Combine"),
                         tr("Another conversion is still running.") + "\n" +
                             tr("Please try again when it has finished."),
                         QMessageBox::Ok);
    return;
  }
  // Records that this dialog owes a release; combineFinished and the destructor both test it, so
  // the gate is given back once.
  mGateHeld = true;
  Combine2Files(mDstFilePath, mTempFilePath);
}

// The extension field is not in the list and keeps its own state. Drops are switched off as well,
// since they would change the selection.
void DialogCombine::setControlsEnabled(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{
           ui->pushButton, ui->pushSelDir, ui->pushButtonSelectHead, ui->pushButtonSelectTail,
           ui->plainTextEditDir, ui->plainTextEditFile})
    w->setEnabled(enabled);
  ui->label_HeadName->setAcceptDrops(enabled);
  ui->label_TailName->setAcceptDrops(enabled);
}

void DialogCombine::Combine2Files(QString dstPath, QString tempPath) {
  if (mBusy) return;
  // The progress window is created for the first job and reused by later ones.
  if (!mProgressDialog) {
    mProgressDialog = new skdProgressDialog(QString(), tr("Abort"), 0, 100, this);
    // A running job cannot be aborted, so the button is removed, and a dismissal by Escape shows
    // the window again through the connection below.
    mProgressDialog->setCancelButton(nullptr);
    mProgressDialog->setWindowTitle(tr("Combining..."));
    connect(mProgressDialog, &QDialog::rejected, mProgressDialog, &QWidget::show);
    mProgressDialog->hide();
  }
  mProgressDialog->setLabelText(tr("Combining files..."));
  mProgressDialog->setValue(mProgressDialog->minimum());
  mProgressDialog->show();

  combineThread& job = mCombineThread;
  // The thread works on its own copies, all filled in before start, so it never reads the dialog's
  // fields while running.
  job.mHeadFilePath = mHeadFilePath;
  job.mTailFilePath = mTailFilePath;
  job.mDstFilePath = dstPath;
  job.mTempFilePath = tempPath;
  job.mFileType = mHeadInfo.fileType;
  job.mHdrParam = tBwfHdrParam{};
  // The head's format describes the result; the checks before this call made sure that the tail
  // has the same values.
  job.mHdrParam.channels = static_cast<unsigned short>(mHeadInfo.channels);
  job.mHdrParam.bitsPerSample = static_cast<unsigned short>(mHeadInfo.bits);
  job.mHdrParam.sampleRate = static_cast<int>(mHeadInfo.fs);
  job.mHdrParam.timeReference = 0;
  // Reset before the timer starts, or the first tick could show the value left by an earlier job.
  __atomic_store_n(&mCombineProgress, 0, __ATOMIC_RELAXED);
  job.mProgress = &mCombineProgress;
  job.mCombineFiles = mCombineFiles;
  mBusy = true;
  setControlsEnabled(false);
  mProgressTimer->start(200);
  job.start();
  // QThread applies a priority only to a running thread, so this has to follow start.
  job.setPriority(QThread::NormalPriority);
}

// Runs every 200 ms during a job and limits the value to 0 to 99: 100 is shown as 99 and -1 as 0,
// so the bar does not look complete before combineFinished.
void DialogCombine::takeSeveralHundredMili() {
  if (!mProgressDialog) return;
  int p = progress();
  if (p > 99) p = 99;
  mProgressDialog->setValue(p < 0 ? 0 : p);
}

void DialogCombine::combineFinished(int result) {
  // The signal is sent from inside run, so the thread may still be cleaning up. Waiting lets it
  // end, since start has no effect on a thread that is still running.
  mCombineThread.wait();
  // The busy state and the gate are cleared before the message box, whose exec runs a nested event
  // loop and may stay open for long.
  mBusy = false;
  if (mGateHeld) sculpt::conversionGate::release(sculpt::tConversionUser::kCombine);
  mGateHeld = false;
  if (mProgressDialog) mProgressDialog->hide();
  mProgressTimer->stop();
  setControlsEnabled(true);
  QMessageBox box(this);
  box.setWindowTitle(tr("Combine Files"));
  box.setStandardButtons(QMessageBox::Ok);
  if (result >= 0) {
    box.setIcon(QMessageBox::Information);
    box.setText(tr("Combine completed."));
    box.exec();
    // Success closes the dialog; after a failure it stays open with its selections, ready for
    // another try.
    hide();
  } else {
    box.setIcon(QMessageBox::Warning);
    // The code is the library's negative result, or -1 when the copy or the final rename failed.
    box.setText(tr("Combine failed.") + "\n" + tr("[Code = %1]").arg(result));
    box.exec();
  }
  __atomic_store_n(&mCombineProgress, 0, __ATOMIC_RELAXED);
}

// Escape arrives here. During a job it is ignored, so the dialog stays until the result has been
// reported.
void DialogCombine::reject() {
  if (mBusy) return;
  QDialog::reject();
}

// Ignoring the event keeps the window open when it is closed from the title bar during a job.
void DialogCombine::closeEvent(QCloseEvent* event) {
  if (mBusy) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}
