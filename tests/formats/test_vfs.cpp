// The stdio file layer: block copies and their progress, sizes with buffered
// data, direction switches on update streams, failures of full disks, 64-bit
// offsets, UTF-8 paths and the safe-write helpers.
#include "formats/vfs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <numeric>

#include "tests/support/byteImage.h"
#include "tests/support/testEnv.h"

namespace {

class FileLayer : public tb::ScratchDir {
 protected:
  // The i >> 8 term keeps the pattern from repeating every 256 bytes: with seed 1, byte 0 is 1 and
  // byte 256 is 2. Data copied from a wrong 256-byte block is therefore noticed.
  std::vector<uint8_t> pattern(size_t n, uint8_t seed = 1) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + seed + (i >> 8));
    return v;
  }
  FILE* open(const std::string& name, const char* mode) {
    auto p = tb::u16(path(name));
    FILE* f = nullptr;
    EXPECT_EQ(v_open(&f, tb::wp(p), mode), 0) << name;
    return f;
  }
};

TEST_F(FileLayer, OpenAndCloseEdgeCases) {
  EXPECT_EQ(v_close(nullptr), 0);
  auto missing = tb::u16(path("missing.bin"));
  // A non-null start value proves that a failed open stores null instead of leaving the pointer
  // untouched.
  FILE* f = reinterpret_cast<FILE*>(0x1);
  EXPECT_EQ(v_open(&f, tb::wp(missing), "rb"), ENOENT);
  EXPECT_EQ(f, nullptr);
  EXPECT_NE(v_create(&f, tb::wp(missing), "wb+"), ENOENT);
  EXPECT_NE(f, nullptr);
  EXPECT_EQ(v_close(f), 0);
}

// One copy request and its outcome. A length of -1 means up to the end of the source, and atOffset
// false appends to the destination whatever dstOffset says.
struct EditCase {
  const char* what;
  size_t srcSize;
  unsigned long long srcOffset;
  unsigned long long dstOffset;
  bool atOffset;
  long long length;
  size_t dstInitial;
  int result;
  size_t expectDstSize;
  size_t copiedAt;     // where the copy lands in dst
  size_t copiedBytes;  // how many bytes of src (from srcOffset) it holds
};

// Found by googletest through the argument type, so a failing case prints its description rather
// than its raw bytes.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.what; }

class EditFile : public FileLayer, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditFile, CopiesTheRequestedRange) {
  const EditCase& c = GetParam();
  // The two seeds differ, so at equal positions source and old destination bytes differ and a copy
  // that did nothing cannot pass.
  auto src = pattern(c.srcSize, 3);
  auto dst0 = pattern(c.dstInitial, 9);
  tb::writeFile(path("src"), src);
  tb::writeFile(path("dst"), dst0);
  FILE* s = open("src", "rb");
  // "rb+" keeps the old content, which the append and middle-of-file cases need; "wb+" would empty
  // the file first.
  FILE* d = open("dst", "rb+");
  EXPECT_EQ(vfs_editFile(s, d, c.srcOffset, c.dstOffset, c.atOffset, c.length, 0), c.result)
      << c.what;
  // Both streams are closed before the file is read back, because bytes still in a stream's buffer
  // would be missing from it.
  EXPECT_EQ(v_close(s), 0);
  EXPECT_EQ(v_close(d), 0);
  auto dst = tb::readFile(path("dst"));
  // The size is asserted even for failing cases, and before indexing, so the loops below stay
  // inside dst.
  ASSERT_EQ(dst.size(), c.expectDstSize) << c.what;
  if (c.result == 0) {
    for (size_t i = 0; i < c.copiedBytes; ++i)
      ASSERT_EQ(dst[c.copiedAt + i], src[c.srcOffset + i]) << c.what << " at " << i;
    // Bytes in front of the copy must be the old ones. The bound on dst0 stops the comparison
    // where the old file ended.
    for (size_t i = 0; i < c.copiedAt && i < dst0.size(); ++i)
      ASSERT_EQ(dst[i], dst0[i]) << c.what << " before the copy at " << i;
  }
}

// The sizes follow from the requests: 300000 bytes from offset 1000 leave 299000, and appending
// 200000 to 50 gives 200050. Writing 300 bytes at 500 into a 2000-byte file keeps it at 2000. When
// the source ends early the call fails, but the 1000 bytes already copied remain in the
// destination.
INSTANTIATE_TEST_SUITE_P(
    Lengths, EditFile,
    ::testing::Values(
        EditCase{"whole length -1 from an offset", 300000, 1000, 0, true, -1, 10, 0, 299000, 0,
                 299000},
        EditCase{"length 0 writes nothing", 5000, 0, 0, true, 0, 100, 0, 100, 0, 0},
        EditCase{"append ignores the offset", 200000, 0, 12345, false, 200000, 50, 0, 200050, 50,
                 200000},
        EditCase{"exactly one block", 98304, 0, 10, true, 98304, 10, 0, 98314, 10, 98304},
        EditCase{"one byte past a block", 98305, 0, 0, true, 98305, 0, 0, 98305, 0, 98305},
        EditCase{"into the middle of dst", 1000, 100, 500, true, 300, 2000, 0, 2000, 500, 300},
        EditCase{"source ends early", 1000, 0, 0, true, 5000, 0, -1, 1000, 0, 0},
        EditCase{"negative length, offset past the end", 1000, 5000, 0, true, -1, 10, -1, 10, 0,
                 0}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Type 1 scales the percentage into 0 to 90, so 79 becomes 71. Type 2 maps it to 90 and up, so 79
// becomes 97. Types 0 and 7 store nothing.
struct ProgressCase {
  long long length;
  int type;
  int expected;  // last value stored, -5 = none
};

TEST_F(FileLayer, EditFileProgressFigures) {
  // 250,000 bytes report 40 after the first block and 79 after the second;
  // 150,000 bytes report 66 once; a single block reports nothing.
  const ProgressCase cases[] = {
      {250000, 1, 79 * 90 / 100},
      {250000, 2, 90 + 79 / 10},
      {150000, 1, 66 * 90 / 100},
      {150000, 2, 90 + 66 / 10},
      {98304, 1, -5},
      {250000, 0, -5},
      {250000, 7, -5},
  };
  auto src = pattern(250000);
  tb::writeFile(path("src"), src);
  for (const auto& c : cases) {
    // -5 is a value no report produces, so finding it afterwards means nothing was stored.
    int progress = -5;
    pProgress = &progress;
    FILE* s = open("src", "rb");
    FILE* d = open("dst", "wb+");
    EXPECT_EQ(vfs_editFile(s, d, 0, 0, true, c.length, c.type), 0);
    v_close(s);
    v_close(d);
    EXPECT_EQ(progress, c.expected) << c.length << " type " << c.type;
  }
  // The global must not keep pointing at the loop's local variable, which no longer exists.
  pProgress = nullptr;
}

TEST_F(FileLayer, ProgressReporters) {
  // Edit progress is in * 90 / 100 but at least 1, so 0 and 1 both give 1. Header progress is 90 +
  // in / 10 but at most 99, so 100 gives 99 instead of 100.
  struct {
    int (*fn)(int);
    int in;
    int out;
  } cases[] = {
      {reportEditProgress, 0, 1},         {reportEditProgress, 1, 1},
      {reportEditProgress, 100, 90},      {reportEditProgress, 50, 45},
      {reportMakeHeaderProgress, 95, 99}, {reportMakeHeaderProgress, 50, 95},
      {reportMakeHeaderProgress, 0, 90},  {reportMakeHeaderProgress, 100, 99},
  };
  int progress = 0;
  pProgress = &progress;
  for (auto& c : cases) {
    EXPECT_EQ(c.fn(c.in), 0);
    EXPECT_EQ(progress, c.out) << c.in;
  }
  pProgress = nullptr;  // no caller registered: reporting stores nothing
  EXPECT_EQ(reportEditProgress(10), 0);
  EXPECT_EQ(reportMakeHeaderProgress(10), 0);
}

TEST_F(FileLayer, CopyOverKeepsTheLongerTail) {
  // Copying 10 bytes over 100 replaces only the start. v_copy does not shorten the destination, so
  // the other 90 bytes must survive.
  auto src = pattern(10, 5), dst0 = pattern(100, 77);
  tb::writeFile(path("src"), src);
  tb::writeFile(path("dst"), dst0);
  FILE* s = open("src", "rb");
  FILE* d = open("dst", "rb+");
  EXPECT_EQ(v_copy(d, s), 0);
  v_close(s);
  v_close(d);
  auto dst = tb::readFile(path("dst"));
  ASSERT_EQ(dst.size(), 100u);
  EXPECT_TRUE(std::equal(src.begin(), src.end(), dst.begin()));
  EXPECT_TRUE(std::equal(dst0.begin() + 10, dst0.end(), dst.begin() + 10));

  // Larger than the copy buffer, and an empty source is a failure.
  auto big = pattern(3 * 1048576 + 17);
  // The extra 17 bytes make the final piece a short one, which must be written with its own
  // length.
  tb::writeFile(path("big"), big);
  s = open("big", "rb");
  d = open("dst", "wb+");
  EXPECT_EQ(v_copy(d, s), 0);
  v_close(s);
  v_close(d);
  EXPECT_EQ(tb::readFile(path("dst")), big);
  tb::writeFile(path("empty"), {});
  s = open("empty", "rb");
  d = open("dst", "rb+");
  EXPECT_EQ(v_copy(d, s), -1);
  v_close(s);
  v_close(d);
}

TEST_F(FileLayer, SizeAndTruncateSeeBufferedWrites) {
  FILE* f = open("grow", "wb+");
  auto data = pattern(1000);
  ASSERT_EQ(v_write(f, data.data(), 1000), 1000);
  unsigned long long size = 0;
  EXPECT_EQ(v_getFileSize(f, &size), 0);
  EXPECT_EQ(size, 1000u);  // still in the stream's buffer, but counted
  // A size written from the file size after appending must be right.
  ASSERT_EQ(v_lseek(f, 0, 2), 0);
  ASSERT_EQ(v_write(f, data.data(), 24), 24);
  EXPECT_EQ(v_getFileSize(f, &size), 0);
  EXPECT_EQ(size, 1024u);
  // Truncating below buffered data: the buffer must not re-extend the file.
  ASSERT_EQ(v_write(f, data.data(), 500), 500);
  // Here 1024 bytes plus 500 more have been written, and the cut to 300 must win over whatever
  // part of them is still buffered.
  EXPECT_EQ(v_ftruncate(f, 300), 0);
  EXPECT_EQ(v_getFileSize(f, &size), 0);
  EXPECT_EQ(size, 300u);
  EXPECT_EQ(v_close(f), 0);
  // The size is checked once more on disk, because closing is the last moment at which leftover
  // buffered bytes could be written.
  EXPECT_EQ(std::filesystem::file_size(path("grow")), 300u);
}

TEST_F(FileLayer, UpdateStreamSwitchesDirection) {
  auto orig = pattern(20, 11);
  tb::writeFile(path("upd"), orig);
  // Standard C requires a flush or a seek between writing and reading on an update stream. The
  // test does neither, so v_read and v_write have to handle the switch themselves.
  FILE* f = open("upd", "rb+");
  const unsigned char w1[5] = {1, 2, 3, 4, 5};
  unsigned char r[5] = {};
  // write, then read at once: the read continues behind the written bytes
  ASSERT_EQ(v_write(f, w1, 5), 5);
  ASSERT_EQ(v_read(f, r, 5), 5);
  EXPECT_EQ(0, std::memcmp(r, orig.data() + 5, 5));
  // read, then write at once: the write lands behind the read bytes
  const unsigned char w2[3] = {9, 9, 9};
  ASSERT_EQ(v_write(f, w2, 3), 3);
  // 5 written, 5 read and 3 written bytes put the position at 13.
  EXPECT_EQ(v_tell(f), 13);
  EXPECT_EQ(v_close(f), 0);
  auto now = tb::readFile(path("upd"));
  std::vector<uint8_t> want = orig;
  std::copy(w1, w1 + 5, want.begin());
  std::copy(w2, w2 + 3, want.begin() + 10);
  EXPECT_EQ(now, want);
}

// Runs `body` in a child whose file size limit is `limit` bytes, with SIGXFSZ
// ignored, and returns the child's exit code.
int inLimitedChild(rlim_t limit, const std::function<int()>& body) {
  // The limit is set in a child because it would otherwise restrict the whole test process, which
  // could not raise the hard limit again without privileges.
  pid_t pid = fork();
  if (pid == 0) {
    // By default this signal ends the process; when it is ignored, a write beyond the limit
    // returns an error that the code can report.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    // _exit skips exit handlers and stdio flushing, so buffers inherited from the parent are not
    // written a second time.
    _exit(body());
  }
  int st = 0;
  waitpid(pid, &st, 0);
  // 100 marks a child that did not exit normally and is distinct from the codes the bodies return.
  return WIFEXITED(st) ? WEXITSTATUS(st) : 100;
}

TEST_F(FileLayer, FullDiskIsAFailure) {
  auto p = tb::u16(path("limited"));
  // A large write runs into the limit: short count, and close fails too.
  int rc = inLimitedChild(100000, [&] {
    // Each failing step returns its own number, since the parent learns nothing from the child but
    // the exit code.
    FILE* f = nullptr;
    if (v_open(&f, tb::wp(p), "wb+")) return 10;
    std::vector<unsigned char> buf(200000, 0x55);
    long n = v_write(f, buf.data(), int(buf.size()));
    if (n >= 200000) return 11;
    return v_close(f) == -1 ? 0 : 12;
  });
  EXPECT_EQ(rc, 0);
  // A small write fits the stream's buffer; only the final flush fails.
  rc = inLimitedChild(100, [&] {
    FILE* f = nullptr;
    if (v_open(&f, tb::wp(p), "wb+")) return 10;
    std::vector<unsigned char> buf(500, 0x55);
    if (v_write(f, buf.data(), 500) != 500) return 11;
    return v_close(f) == -1 ? 0 : 12;
  });
  EXPECT_EQ(rc, 0);
  // Block copies report it as well.
  tb::writeFile(path("src"), pattern(300000));
  auto ps = tb::u16(path("src"));
  rc = inLimitedChild(150000, [&] {
    FILE *s = nullptr, *d = nullptr;
    if (v_open(&s, tb::wp(ps), "rb") || v_open(&d, tb::wp(p), "wb+")) return 10;
    // The first block of 98304 bytes fits below the limit of 150000, and the second would reach
    // 196608 and has to fail.
    if (vfs_editFile(s, d, 0, 0, true, -1, 0) != -1) return 11;
    v_close(d);
    if (v_open(&d, tb::wp(p), "wb+")) return 13;
    // The failure may surface in the copy or only in the final flush, so the step counts as wrong
    // only if neither reports it.
    if (v_copy(d, s) != -1 && v_close(d) != -1) return 12;
    return 0;
  });
  EXPECT_EQ(rc, 0);
}

TEST_F(FileLayer, SparseFileBeyond4GiB) {
  const long long five = 5000000000LL;
  FILE* f = open("sparse", "wb+");
  // Seeking past the end and writing leaves a hole, so the file needs little disk space. The
  // offset is above 4294967296, so an offset cut to 32 bits would land elsewhere.
  ASSERT_EQ(v_lseek(f, five, 0), 0);
  const unsigned char mark[4] = {'E', 'N', 'D', '!'};
  ASSERT_EQ(v_write(f, mark, 4), 4);
  unsigned long long size = 0;
  EXPECT_EQ(v_getFileSize(f, &size), 0);
  EXPECT_EQ(size, (unsigned long long)five + 4);
  // The read starts two bytes before the mark, so the mark itself is expected from index 2 of the
  // buffer.
  ASSERT_EQ(v_lseek(f, five - 2, 0), 0);
  EXPECT_EQ(v_tell(f), five - 2);
  unsigned char back[6] = {};
  ASSERT_EQ(v_read(f, back, 6), 6);
  EXPECT_EQ(0, std::memcmp(back + 2, mark, 4));
  ASSERT_EQ(v_lseek(f, -4, 2), 0);
  EXPECT_EQ(v_tell(f), five);
  EXPECT_EQ(v_ftruncate(f, five + 1), 0);
  EXPECT_EQ(v_getFileSize(f, &size), 0);
  EXPECT_EQ(size, (unsigned long long)five + 1);
  EXPECT_EQ(v_close(f), 0);
}

TEST_F(FileLayer, PathsReachTheSystemAsUtf8) {
  const std::string name =
      "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5.wav";  // é, 日本, U+1F3B5
  // The name mixes UTF-8 sequences of two, three and four bytes. The four-byte one needs a
  // surrogate pair in UTF-16, so the conversion back must join two units.
  auto p = tb::u16(path(name));
  FILE* f = nullptr;
  ASSERT_EQ(v_open(&f, tb::wp(p), "wb+"), 0);
  EXPECT_EQ(v_close(f), 0);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(path(name))));
  EXPECT_EQ(v_pathToUtf8(tb::wp(p)), path(name));
  EXPECT_EQ(v_rm(tb::wp(p)), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(path(name))));
  EXPECT_EQ(v_rm(tb::wp(p)), -1);
}

TEST_F(FileLayer, TempFilesAreUniqueAndBesideTheTarget) {
  std::filesystem::create_directory(path("out"));
  auto target = tb::u16(path("out/song.wav"));
  short t1[4096], t2[4096];
  FILE *f1 = nullptr, *f2 = nullptr;
  ASSERT_EQ(vfs_makeTempFile(&f1, tb::wp(target), "_RiffTemp", t1, 4096), 0);
  // The second request comes while the first file still exists, so it has to pick another name.
  ASSERT_EQ(vfs_makeTempFile(&f2, tb::wp(target), "_RiffTemp", t2, 4096), 0);
  std::string n1 = v_pathToUtf8(t1), n2 = v_pathToUtf8(t2);
  EXPECT_NE(n1, n2);
  // rfind with start 0 matches only at the beginning, so this checks both the folder and the
  // prefix. A file in the target's own folder can later be renamed over it without crossing file
  // systems.
  EXPECT_EQ(n1.rfind(path("out/_RiffTemp"), 0), 0u) << n1;
  struct stat st;
  ASSERT_EQ(stat(n1.c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0044, 0u);  // the usual mode, not mkstemp's 0600
  const unsigned char data[3] = {1, 2, 3};
  EXPECT_EQ(v_write(f1, data, 3), 3);
  EXPECT_EQ(v_close(f1), 0);
  EXPECT_EQ(v_close(f2), 0);
  EXPECT_EQ(vfs_renameOver(t1, tb::wp(target)), 0);
  EXPECT_EQ(tb::readFile(path("out/song.wav")), std::vector<uint8_t>({1, 2, 3}));
  EXPECT_EQ(v_rm(t2), 0);
  // A target in an unwritable or missing folder gets no temporary file.
  auto nowhere = tb::u16(path("missing/x.wav"));
  EXPECT_EQ(vfs_makeTempFile(&f1, tb::wp(nowhere), "_RiffTemp", t1, 4096), -1);
  EXPECT_EQ(f1, nullptr);
  // Too small a buffer for the name: refused, nothing left behind.
  EXPECT_EQ(vfs_makeTempFile(&f1, tb::wp(target), "_RiffTemp", t1, 4), -1);
  // Only song.wav remains: the first temporary file became it, the second was removed and the
  // refused request left none.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path("out")), {}), 1);
}

TEST_F(FileLayer, SameFileSeesLinks) {
  // a and b have equal contents but are different files, so the expected 0 shows that identity is
  // compared, not bytes.
  tb::writeFile(path("a"), {1});
  tb::writeFile(path("b"), {1});
  ASSERT_EQ(link(path("a").c_str(), path("hard").c_str()), 0);
  ASSERT_EQ(symlink(path("a").c_str(), path("soft").c_str()), 0);
  struct {
    const char* x;
    const char* y;
    int same;
  } cases[] = {
      {"a", "a", 1}, {"a", "hard", 1}, {"soft", "a", 1}, {"a", "b", 0}, {"a", "missing", 0}};
  for (auto& c : cases) {
    auto x = tb::u16(path(c.x)), y = tb::u16(path(c.y));
    EXPECT_EQ(vfs_sameFile(tb::wp(x), tb::wp(y)), c.same) << c.x << " " << c.y;
  }
  // The relative path is resolved against the working directory, so this expects the scratch
  // folder to be the current one.
  auto rel = tb::u16("./a"), abs = tb::u16(path("a"));
  EXPECT_EQ(vfs_sameFile(tb::wp(rel), tb::wp(abs)), 1);
}

TEST(FileLayerMisc, CreatFlagAndClusterSize) {
  EXPECT_EQ(getCreatFlag(-41), -1);
  EXPECT_EQ(getCreatFlag(-1), -1);
  EXPECT_EQ(getCreatFlag(0), 0);
  EXPECT_EQ(getCreatFlag(5), 0);
  int cluster = vfs_getCurrentClusterSize();
  EXPECT_GT(cluster, 0);
  // Clearing the lowest set bit leaves 0 only for a power of two, as in 4096 & 4095. Zero would
  // pass as well, hence the check before it.
  EXPECT_EQ(cluster & (cluster - 1), 0);  // a power of two
}

}  // namespace
