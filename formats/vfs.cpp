// Stdio file layer over standard buffered streams with 64-bit offsets.
#include "formats/vfs.h"

#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <vector>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "formats/wstr.h"

int* pProgress = nullptr;

namespace {

constexpr long long kEditBlock = 0x18000;   // 98,304 bytes per copy step
constexpr long long kCopyBlock = 0x100000;  // 1 MiB

QString toQString(const short* path) {
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(path));
}

// C stdio needs a positioning call between output and input on an update
// stream; glibc tells us the last direction.
void beforeRead(FILE* f) {
  if (__fwriting(f) && !__freadable(f)) return;  // write-only: let fread fail
  if (__fwriting(f)) fseeko(f, 0, SEEK_CUR);
}
// The same rule in the other direction: a seek by 0 leaves the position alone but permits the
// switch from reading to writing. A read-only stream is passed over, and fwrite then fails by
// itself.
void beforeWrite(FILE* f) {
  if (__freading(f) && __fwritable(f)) fseeko(f, 0, SEEK_CUR);
}

// The pointer is read once, so the test and the store use the same target. The atomic store lets
// another thread poll the value, but it orders no other data.
void storeProgress(int v) {
  int* p = pProgress;
  if (p) __atomic_store_n(p, v, __ATOMIC_RELAXED);
}

}  // namespace

std::string v_pathToUtf8(const short* path) {
  if (!path) return std::string();
  QByteArray u = toQString(path).toUtf8();
  return std::string(u.constData(), size_t(u.size()));
}

int v_open(FILE** file, const short* path, const char* mode) {
  *file = nullptr;
  if (!path) return EINVAL;
  std::string p = v_pathToUtf8(path);
  // Clearing errno keeps a stale value from being reported, and the EIO fallback below means that
  // a failed open never returns 0.
  errno = 0;
  FILE* f = std::fopen(p.c_str(), mode);
  if (!f) return errno ? errno : EIO;
  *file = f;
  return 0;
}

int v_create(FILE** file, const short* path, const char* mode) { return v_open(file, path, mode); }

int v_openRegular(FILE** file, const short* path, const char* mode) {
  *file = nullptr;
  if (!path || !mode) return EINVAL;
  int flags;
  // Only modes that neither create nor truncate are accepted, so a missing file is reported as an
  // error.
  if (!std::strcmp(mode, "rb"))
    flags = O_RDONLY;
  else if (!std::strcmp(mode, "rb+") || !std::strcmp(mode, "r+b"))
    flags = O_RDWR;
  else
    return EINVAL;
  std::string p = v_pathToUtf8(path);
  // O_NONBLOCK: opening a FIFO without a writer would otherwise wait forever.
  int fd = ::open(p.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno ? errno : EIO;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return EINVAL;
  }
  // Regular files never block; ordinary blocking reads from here on.
  int fl = fcntl(fd, F_GETFL);
  if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return EIO;
  }
  FILE* f = fdopen(fd, mode);
  if (!f) {
    // errno is saved first because close may overwrite it. Until fdopen succeeds the descriptor
    // belongs to this function, so each failure path closes it; afterwards fclose does.
    int e = errno ? errno : EIO;
    ::close(fd);
    return e;
  }
  *file = f;
  return 0;
}

int v_close(FILE* file) {
  if (!file) return 0;
  // The error flag has to be read before fclose ends the stream. Without it, an earlier failed
  // write would go unnoticed when the final flush succeeds.
  bool hadError = std::ferror(file) != 0;
  int r = std::fclose(file);
  return (r != 0 || hadError) ? -1 : 0;
}

// Returns the bytes read. End of file, an error, a null file and n <= 0 can all give 0, so callers
// compare the result with the count they asked for.
long v_read(FILE* file, unsigned char* buf, int n) {
  if (!file || n <= 0) return 0;
  beforeRead(file);
  return long(std::fread(buf, 1, size_t(n), file));
}

long v_write(FILE* file, const unsigned char* data, int n) {
  if (!file || n <= 0) return 0;
  beforeWrite(file);
  return long(std::fwrite(data, 1, size_t(n), file));
}

// whence is 0 for the start, 1 for the current position and 2 for the end. The result is a status,
// not the new position.
int v_lseek(FILE* file, long long offset, unsigned whence) {
  if (!file || whence > 2) return -1;
  static const int kWhence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
  return fseeko(file, off_t(offset), kWhence[whence]) == 0 ? 0 : -1;
}

long v_tell(FILE* file) { return file ? long(ftello(file)) : -1; }

int v_flush(FILE* file) { return std::fflush(file) == 0 ? 0 : -1; }

int v_getFileSize(FILE* file, unsigned long long* size) {
  *size = 0;
  if (!file) return -1;
  std::fflush(file);  // bytes still buffered belong to the file
  struct stat st;
  if (fstat(fileno(file), &st) != 0) return -1;
  *size = (unsigned long long)st.st_size;
  return 0;
}

int v_ftruncate(FILE* file, long long length) {
  if (!file || length < 0) return -1;
  // Buffered bytes must reach the file before the cut, or a later flush could write them behind
  // it. The stream position is not moved, so seek before writing again.
  if (std::fflush(file) != 0) return -1;
  return ftruncate(fileno(file), off_t(length)) == 0 ? 0 : -1;
}

int v_rm(const short* path) {
  if (!path) return -1;
  return std::remove(v_pathToUtf8(path).c_str()) == 0 ? 0 : -1;
}

// Copies the whole of src over the start of dst and does not shorten a longer dst. An empty src
// returns -1, since the first read yields nothing.
int v_copy(FILE* dst, FILE* src) {
  if (!dst || !src) return -1;
  if (fseeko(src, 0, SEEK_END) != 0) return -1;
  off_t len = ftello(src);
  if (len < 0) return -1;
  if (fseeko(src, 0, SEEK_SET) != 0 || fseeko(dst, 0, SEEK_SET) != 0) return -1;
  std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[kCopyBlock]);
  if (!buf) return -1;
  long long remaining = len;
  do {
    int n = int(remaining < kCopyBlock ? remaining : kCopyBlock);
    long got = v_read(src, buf.get(), n);
    if (got <= 0) return -1;
    if (v_write(dst, buf.get(), int(got)) != got) return -1;
    remaining -= got;
  } while (remaining > 0);
  return 0;
}

// Copies `length` bytes from srcOffset, or everything up to the end of src when length is
// negative. They go to dstOffset when atOffset is set, otherwise to the end of dst.
int vfs_editFile(FILE* src, FILE* dst, unsigned long long srcOffset, unsigned long long dstOffset,
                 bool atOffset, long long length, int progressType) {
  if (!src || !dst) return -1;
  if (v_lseek(src, (long long)srcOffset, 0) != 0) return -1;
  if (v_lseek(dst, atOffset ? (long long)dstOffset : 0, atOffset ? 0 : 2) != 0) return -1;
  if (length < 0) {
    unsigned long long size = 0;
    if (v_getFileSize(src, &size) != 0 || srcOffset > size) return -1;
    length = (long long)(size - srcOffset);
  }
  // A buffer per call: a combine may run beside a conversion.
  std::unique_ptr<unsigned char[]> work(new (std::nothrow) unsigned char[kEditBlock]);
  if (!work) return -1;
  long long remaining = length;
  // This first result is not tested, so a length of 0 writes nothing, reaches remaining == 0 and
  // succeeds. If bytes were expected but none came, the read at the end of the loop fails.
  long got = v_read(src, work.get(), int(remaining < kEditBlock ? remaining : kEditBlock));
  for (;;) {
    if (v_write(dst, work.get(), int(got)) != got) return -1;
    remaining -= got;
    if (remaining == 0) {
      if (v_flush(src) != 0 || v_flush(dst) != 0) return -1;
      return 0;
    }
    if (remaining < 0) return -1;
    // length cannot be 0 here. For 0x30000 bytes the first block leaves half, so percent is 50,
    // stored as 45 for type 1 or 95 for type 2. The last block returns before reporting.
    int percent = int(100 - remaining * 100 / length);
    if (progressType == 2)
      reportMakeHeaderProgress(percent);
    else if (progressType == 1)
      reportEditProgress(percent);
    got = v_read(src, work.get(), int(remaining < kEditBlock ? remaining : kEditBlock));
    if (got <= 0) return -1;
  }
}

// Gives the block size of the file system holding the working folder, or 0 when it cannot be read.
int vfs_getCurrentClusterSize() {
  struct statvfs st;
  if (statvfs("./", &st) != 0) return 0;
  return int(st.f_bsize);
}

int getCreatFlag(int value) { return value < 0 ? -1 : 0; }

// Squeezes 0 to 100 into 1 to 90, which leaves the top of the scale to reportMakeHeaderProgress.
int reportEditProgress(int p) {
  int v = p * 90 / 100;
  storeProgress(v < 1 ? 1 : v);
  return 0;
}

// Covers 90 to 99: 50 becomes 95, and 100 is held at 99, so neither report function stores 100 for
// inputs up to 100.
int reportMakeHeaderProgress(int p) {
  int v = 90 + p / 10;
  storeProgress(v > 99 ? 99 : v);
  return 0;
}

int vfs_makeTempFile(FILE** file, const short* nearPath, const char* stem, short* outPath,
                     int outCapacity) {
  *file = nullptr;
  if (!nearPath || !stem || !outPath || outCapacity <= 0) return -1;
  std::string target = v_pathToUtf8(nearPath);
  std::string::size_type slash = target.rfind('/');
  // "/a/b" gives "/a", a bare "b" gives ".", and "/b" keeps its slash so that the folder is never
  // empty.
  std::string folder =
      slash == std::string::npos ? std::string(".") : target.substr(0, slash == 0 ? 1 : slash);
  std::string tmpl = folder + (folder.back() == '/' ? "" : "/") + stem + "XXXXXX";
  // mkstemp replaces the six X characters in place, so it needs a writable copy of the template.
  std::unique_ptr<char[]> name(new char[tmpl.size() + 1]);
  std::memcpy(name.get(), tmpl.c_str(), tmpl.size() + 1);
  int fd = mkstemp(name.get());  // O_CREAT|O_EXCL: never follows a symlink
  if (fd < 0) return -1;
  // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives mode
  // 0644.
  mode_t um = umask(0);  // mkstemp makes 0600; give the file the usual mode
  umask(um);
  fchmod(fd, 0666 & ~um);
  QString q = QString::fromUtf8(name.get());
  // The size counts UTF-16 units and the 1 is for the NUL. The file already exists by now, so a
  // path that does not fit must also remove it.
  if (q.size() + 1 > outCapacity) {
    close(fd);
    unlink(name.get());
    return -1;
  }
  FILE* f = fdopen(fd, "w+b");
  if (!f) {
    close(fd);
    unlink(name.get());
    return -1;
  }
  std::memcpy(outPath, q.utf16(), size_t(q.size()) * 2);
  outPath[q.size()] = 0;
  *file = f;
  return 0;
}

int vfs_linkTarget(const short* path, short* out, int outCapacity) {
  if (!path || !out || outCapacity <= 0) return -1;
  std::string p = v_pathToUtf8(path);
  QString q = QString::fromUtf16(reinterpret_cast<const char16_t*>(path));
  struct stat st;
  // lstat looks at the link itself. A path that is no link, or does not exist yet, is returned
  // unchanged, while a link with a missing target fails at realpath.
  if (lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // With a null buffer realpath allocates the result by malloc, so it is released by free, not
    // delete.
    std::unique_ptr<char, void (*)(void*)> real(realpath(p.c_str(), nullptr), std::free);
    if (!real) return -1;
    q = QString::fromUtf8(real.get());
  }
  if (q.size() + 1 > outCapacity) return -1;
  std::memcpy(out, q.utf16(), size_t(q.size()) * 2);
  out[q.size()] = 0;
  return 0;
}

int vfs_renameOver(const short* from, const short* to) {
  if (!from || !to) return -1;
  return std::rename(v_pathToUtf8(from).c_str(), v_pathToUtf8(to).c_str()) == 0 ? 0 : -1;
}

int vfs_sameFile(const short* a, const short* b) {
  if (!a || !b) return 0;
  struct stat sa, sb;
  // stat follows symbolic links, so a link and its target count as the same file. If either path
  // cannot be read, the answer is 0.
  if (stat(v_pathToUtf8(a).c_str(), &sa) != 0 || stat(v_pathToUtf8(b).c_str(), &sb) != 0) return 0;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino ? 1 : 0;
}

// ---------------------------------------------------------------------------
std::u16string vfs_streamPath(FILE* f) {
  if (!f) return std::u16string();
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(f));
  std::vector<char> buf(4096);
  ssize_t n = readlink(link, buf.data(), buf.size() - 1);
  // Pipes and sockets show names such as "pipe:[...]" without a leading slash, so they yield no
  // path. readlink adds no NUL, hence the explicit length below.
  if (n <= 0 || buf[0] != '/') return std::u16string();
  QString q = QString::fromUtf8(buf.data(), int(n));
  // Linux appends this suffix to the link text once the file has been unlinked.
  if (q.endsWith(QLatin1String(" (deleted)"))) return std::u16string();
  return q.toStdU16String();
}

int vfs_makeTempBeside(FILE* near, const char* stem, FILE** tmp, short* outPath, int capacity) {
  std::u16string p = vfs_streamPath(near);
  // Only the folder part is used, so the "x" is never opened and the file goes into the working
  // folder.
  if (p.empty()) p = u"./x";
  return vfs_makeTempFile(tmp, reinterpret_cast<const short*>(p.c_str()), stem, outPath, capacity);
}

bool vfs_readAll(FILE* f, unsigned char* buf, size_t n) {
  while (n > 0) {
    // v_read takes an int count, so larger requests go in steps of 1 MiB. A short step fails the
    // whole call, with the bytes read so far already in buf.
    int step = int(n > 0x100000 ? 0x100000 : n);
    if (v_read(f, buf, step) != step) return false;
    buf += step;
    n -= size_t(step);
  }
  return true;
}
bool vfs_writeAll(FILE* f, const unsigned char* buf, size_t n) {
  while (n > 0) {
    int step = int(n > 0x100000 ? 0x100000 : n);
    if (v_write(f, buf, step) != step) return false;
    buf += step;
    n -= size_t(step);
  }
  return true;
}
bool vfs_readAt(FILE* f, unsigned long long off, unsigned char* buf, size_t n) {
  return v_lseek(f, (long long)off, 0) == 0 && vfs_readAll(f, buf, n);
}
bool vfs_writeAt(FILE* f, unsigned long long off, const unsigned char* buf, size_t n) {
  return v_lseek(f, (long long)off, 0) == 0 && vfs_writeAll(f, buf, n);
}

int vfs_appendCopy(FILE* dst, FILE* src, unsigned long long srcOffset, unsigned long long length) {
  // Each stream is positioned once, before the loop, so dst and src must be separate streams.
  if (v_lseek(dst, 0, 2) != 0) return -1;
  if (v_lseek(src, (long long)srcOffset, 0) != 0) return -1;
  std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[32768]);
  if (!buf) return -1;
  while (length > 0) {
    size_t step = length > 32768 ? 32768 : size_t(length);
    if (!vfs_readAll(src, buf.get(), step) || !vfs_writeAll(dst, buf.get(), step)) return -1;
    length -= step;
  }
  return v_flush(dst) == 0 ? 0 : -1;
}

// ---------------------------------------------------------------------------
tVfsTrailer::~tVfsTrailer() {
  // mOwn is set only when save made the file itself. A temporary file passed in by the caller is
  // neither closed nor removed.
  if (mOwn) {
    v_close(mOwn);
    v_rm(mOwnPath);
  }
}

int tVfsTrailer::save(FILE* file, unsigned long long from, FILE* temp, const char* stem) {
  unsigned long long size = 0;
  if (v_getFileSize(file, &size) != 0) return -1;
  // With from 1000 and size 1500, 500 bytes are saved. A start at or past the end saves none and
  // succeeds without a temporary file.
  mBytes = from < size ? size - from : 0;
  if (mBytes == 0) return 0;
  if (!temp) {
    if (vfs_makeTempBeside(file, stem, &mOwn, mOwnPath, 4096) != 0) {
      mOwn = nullptr;
      return -1;
    }
    temp = mOwn;
  }
  mTemp = temp;
  // The temporary file is emptied first, so the saved bytes start at offset 0, where restore reads
  // them.
  return v_ftruncate(temp, 0) == 0 && vfs_appendCopy(temp, file, from, mBytes) == 0 ? 0 : -1;
}

int tVfsTrailer::restore(FILE* file, unsigned long long at) {
  // The cut comes first because vfs_appendCopy writes at the end of the file. An `at` beyond the
  // present end lengthens the file with zero bytes instead.
  if (v_ftruncate(file, (long long)at) != 0) return -1;
  return mBytes > 0 && vfs_appendCopy(file, mTemp, 0, mBytes) != 0 ? -1 : 0;
}
