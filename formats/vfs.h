#pragma once
// Stdio file layer: every file access of the format modules and the engine.
// Paths are NUL-terminated UTF-16 strings; they reach the OS as UTF-8.
#include <cstdio>

// v_open / v_create: 0 on success, else the system error number; *file is
// null on failure. Modes used: "rb", "rb+", "wb+", "w+b".
int v_open(FILE** file, const short* path, const char* mode);
int v_create(FILE** file, const short* path, const char* mode);
// Opens an existing regular file for reading ("rb") or update ("rb+"). The
// type is checked on the open descriptor before any read, and the open
// itself never waits: a FIFO, device, socket or folder is refused at once.
// 0, or the system error number (EINVAL for a bad mode or a file that is
// not a regular file); *file is null on failure.
int v_openRegular(FILE** file, const short* path, const char* mode);
// 0, or -1 when the final flush failed or the stream had a write error.
int v_close(FILE* file);
long v_read(FILE* file, unsigned char* buf, int n);
long v_write(FILE* file, const unsigned char* data, int n);
int v_lseek(FILE* file, long long offset, unsigned whence);
long v_tell(FILE* file);
int v_flush(FILE* file);
// Size of the stream's file, bytes still in the stream's buffer included.
int v_getFileSize(FILE* file, unsigned long long* size);
int v_ftruncate(FILE* file, long long length);
int v_rm(const short* path);
int v_copy(FILE* dst, FILE* src);
int vfs_editFile(FILE* src, FILE* dst, unsigned long long srcOffset, unsigned long long dstOffset,
                 bool atOffset, long long length, int progressType);
int vfs_getCurrentClusterSize();
int getCreatFlag(int value);

// Progress of a running combine, stored into *pProgress (when set).
extern int* pProgress;
int reportEditProgress(int p);        // max(1, p*90/100)
int reportMakeHeaderProgress(int p);  // min(99, 90 + p/10)

// ---- helpers for safe writing (not part of the exported interface) ----
#include <string>
// The UTF-8 form of a UTF-16 path (unpaired surrogates become U+FFFD).
std::string v_pathToUtf8(const short* path);
// Creates a new file "<folder of nearPath>/<stem>XXXXXX" exclusively (mkstemp,
// no symlink followed) and opens it "w+b". Its UTF-16 path goes to outPath
// (capacity in units). 0 or -1.
int vfs_makeTempFile(FILE** file, const short* nearPath, const char* stem, short* outPath,
                     int outCapacity);
// The file a path names: a symbolic link's final target (absolute), any
// other path as it is. 0, or -1 when it does not fit `outCapacity` units or
// the link cannot be resolved.
int vfs_linkTarget(const short* path, short* out, int outCapacity);
// Renames `from` over `to` (atomic on one file system). 0 or -1.
int vfs_renameOver(const short* from, const short* to);
// 1 when both paths name one existing file (same device and inode), else 0.
int vfs_sameFile(const short* a, const short* b);

// ---- whole reads and writes, copies and temporary files beside a stream ----
// Whole reads and writes (at the current position or at an offset). true on success.
bool vfs_readAll(FILE* f, unsigned char* buf, size_t n);
bool vfs_writeAll(FILE* f, const unsigned char* buf, size_t n);
bool vfs_readAt(FILE* f, unsigned long long off, unsigned char* buf, size_t n);
bool vfs_writeAt(FILE* f, unsigned long long off, const unsigned char* buf, size_t n);
// Copies length bytes from src at srcOffset to the current end of dst. 0 or -1.
int vfs_appendCopy(FILE* dst, FILE* src, unsigned long long srcOffset, unsigned long long length);
// The absolute path of an open stream's file (empty when it has none or it
// was removed).
std::u16string vfs_streamPath(FILE* f);
// A new unique temporary file beside the file behind `near` (the working
// folder when its path is unknown), named stem + random suffix; its path goes
// to outPath. 0 or -1.
int vfs_makeTempBeside(FILE* near, const char* stem, FILE** tmp, short* outPath, int capacity);

// What lies behind a file's samples (a tag, trailing chunks), set aside
// while the samples grow over it and put back behind them. The temporary
// file is the caller's, or one made beside the file and removed at the end.
class tVfsTrailer {
 public:
  tVfsTrailer() = default;
  tVfsTrailer(const tVfsTrailer&) = delete;
  tVfsTrailer& operator=(const tVfsTrailer&) = delete;
  ~tVfsTrailer();
  // Copies [from, end of file) of `file` into `temp` (or a new file named
  // stem + suffix beside `file` when temp is null). 0 or -1.
  int save(FILE* file, unsigned long long from, FILE* temp, const char* stem);
  // Cuts `file` at `at` and appends what was saved. 0 or -1.
  int restore(FILE* file, unsigned long long at);
  unsigned long long bytes() const { return mBytes; }

 private:
  FILE* mTemp = nullptr;
  FILE* mOwn = nullptr;
  short mOwnPath[4096] = {0};
  unsigned long long mBytes = 0;
};
