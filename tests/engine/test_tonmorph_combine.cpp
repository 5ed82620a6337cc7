// combineFiles: head then tail for WAV, DSF and DSDIFF, checked by
// independent readers; the sources stay as they were; failures leave the
// target as it was and no files behind.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/tonmorph.h"
#include "tests/support/byteImage.h"
#include "tests/support/entryFiles.h"
#include "tests/support/testEnv.h"

namespace {

// The names come back as a sorted set, so two listings compare equal whatever order readdir uses.
// Entries of subfolders are not followed, and a folder that cannot be opened gives an empty set.
std::set<std::string> listDir(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

// Writes the same bytes under a second name instead of linking, so combining into the copy leaves
// the first file available for comparison.
bool copyFile(const std::string& from, const std::string& to) {
  return tb::writeFile(to, tb::readFile(from));
}

// Raw sample bytes as ffmpeg's demuxer hands them out.
std::vector<uint8_t> ffmpegRaw(const std::string& file, const std::string& out) {
  // Stream copy into the bare data format: nothing is decoded and no header is written, so a
  // comparison is byte for byte. -y lets a second call overwrite its earlier output without
  // asking.
  std::string cmd = "ffmpeg -v error -y -i " + tb::shellQuote(file) + " -map 0:a -c copy -f data " +
                    tb::shellQuote(out);
  // A failed run yields an empty vector. A caller must therefore compare with something known to
  // be non-empty, or two failures would count as a match.
  if (tb::run(cmd) != 0) return {};
  return tb::readFile(out);
}

// Runs combineFiles inside the scratch folder. The temporary file is placed there too, so anything
// left behind shows up in a listDir check.
class EntryCombine : public tb::ScratchDir {
 protected:
  int combine(int type, const std::string& head, const std::string& tail, int* progress,
              unsigned channels = 2) {
    // Named locals keep the converted paths alive until combineFiles returns.
    std::u16string h = tb::u16(head), t = tb::u16(tail),
                   tmp = tb::u16(path("_SculptEditorRiffTemp.bin"));
    // Everything but the channel count stays zero.
    tBwfHdrParam hdr{};
    hdr.channels = (unsigned short)channels;
    return combineFiles(type, tb::wp(h), tb::wp(t), tb::wp(tmp), &hdr, progress);
  }
};

}  // namespace

// The combine writes its result over the head's path, so each depth works on a copy of the head
// and checks both source files by their sums afterwards.
TEST_F(EntryCombine, WavSamplesAreHeadThenTail) {
  for (unsigned bits : {16u, 24u}) {
    SCOPED_TRACE(bits);
    tb::WavGen head, tail;
    head.bits = tail.bits = bits;
    head.frames = 3000;
    tail.frames = 4500;
    // The tail's pattern starts where the head's stops: 3000 frames and then 4500 more must read
    // like one run of 7500. A lost, repeated or swapped part breaks the sequence.
    tail.firstFrame = 3000;
    ASSERT_TRUE(tb::entryWav(head).writeFile(path("head.wav")));
    ASSERT_TRUE(tb::entryWav(tail).writeFile(path("tail.wav")));
    const std::string headSum = tb::sha256(path("head.wav")),
                      tailSum = tb::sha256(path("tail.wav"));
    ASSERT_TRUE(copyFile(path("head.wav"), path("out.wav")));
    int progress = 0;
    ASSERT_EQ(combine(0, path("out.wav"), path("tail.wav"), &progress), 0);
    EXPECT_EQ(progress, 100);
    EXPECT_EQ(tb::sha256(path("head.wav")), headSum);
    EXPECT_EQ(tb::sha256(path("tail.wav")), tailSum);
    // The stream is a temporary that closes at the end of this statement, so the script is
    // completely on disk before Python starts.
    std::ofstream(path("read.py")) << "import wave,sys\n"
                                      "w=wave.open(sys.argv[1],'rb')\n"
                                      "sys.stdout.buffer.write(w.readframes(w.getnframes()))\n";
    std::string got;
    ASSERT_EQ(tb::run(std::string(tb::python()) + " " + tb::shellQuote(path("read.py")) + " " +
                          tb::shellQuote(path("out.wav")),
                      &got),
              0);
    // 7500 stereo frames are 30000 bytes at 16 bits and 45000 at 24.
    std::vector<uint8_t> want = tb::entryPcm(2, bits, 1, 7500);
    // Must stop the test on a mismatch: std::equal below reads as many bytes from got as want
    // holds.
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), reinterpret_cast<const uint8_t*>(got.data())));
    // Only the result is left: no temporary files.
    EXPECT_EQ(listDir(dir), (std::set<std::string>{"head.wav", "tail.wav", "out.wav", "read.py"}));
    // Empties the folder so that the next depth cannot pass on files from this one.
    for (auto& n : listDir(dir)) std::remove(path(n).c_str());
  }
}

// The expected result is not computed here: a third file is generated in one piece with the
// combined length, and ffmpeg must hand out the same bytes for both.
TEST_F(EntryCombine, DsfAndDsdiffSamplesAreHeadThenTail) {
  if (!tb::haveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  for (int type : {kTmFileDsf, kTmFileDsdiff})
    for (unsigned channels : {1u, 2u}) {
      SCOPED_TRACE(testing::Message() << "type " << type << " " << channels << " ch");
      const std::string ext = type == kTmFileDsf ? ".dsf" : ".dff";
      tb::DsdGen head, tail;
      head.channels = tail.channels = channels;
      // A DSF block holds 4096 bytes per channel and a byte holds 8 samples, so this is 65536
      // samples or two full blocks. With no padding at the end of the head, the tail's data can
      // follow directly.
      head.samples = 8 * 4096 * 2;  // whole block groups
      tail.samples = 8 * 4096 * 3;
      // Counted in bytes of one channel: 65536 / 8 = 8192, the byte after the head's last one.
      tail.firstByte = head.samples / 8;
      auto make = [&](const tb::DsdGen& g) {
        return type == kTmFileDsf ? tb::entryDsf(g) : tb::entryDff(g);
      };
      ASSERT_TRUE(make(head).writeFile(path("head" + ext)));
      ASSERT_TRUE(make(tail).writeFile(path("tail" + ext)));
      tb::DsdGen whole = head;
      // 65536 + 98304 = 163840 samples, five blocks per channel.
      whole.samples = head.samples + tail.samples;
      ASSERT_TRUE(make(whole).writeFile(path("whole" + ext)));
      const std::string tailSum = tb::sha256(path("tail" + ext));
      ASSERT_TRUE(copyFile(path("head" + ext), path("out" + ext)));
      int progress = 0;
      ASSERT_EQ(combine(type, path("out" + ext), path("tail" + ext), &progress, channels), 0);
      EXPECT_EQ(progress, 100);
      EXPECT_EQ(tb::sha256(path("tail" + ext)), tailSum);
      std::vector<uint8_t> got = ffmpegRaw(path("out" + ext), path("out.raw"));
      std::vector<uint8_t> want = ffmpegRaw(path("whole" + ext), path("whole.raw"));
      // ffmpegRaw gives an empty vector on failure, so without this two failed reads would compare
      // equal.
      ASSERT_FALSE(want.empty());
      EXPECT_EQ(got.size(), want.size());
      EXPECT_TRUE(got == want);
      for (auto& n : listDir(dir)) std::remove(path(n).c_str());
    }
}

TEST_F(EntryCombine, RefusalsLeaveEverythingAsItWas) {
  tb::WavGen g;
  ASSERT_TRUE(tb::entryWav(g).writeFile(path("a.wav")));
  ASSERT_TRUE(tb::entryWav(g).writeFile(path("b.wav")));
  // A hard link is the same file under a different path, which comparing the path strings alone
  // would not reveal.
  ASSERT_EQ(link(path("a.wav").c_str(), path("a-link.wav").c_str()), 0);
  const std::string sum = tb::sha256(path("a.wav"));
  const struct {
    const char* what;
    int type;
    const char* head;
    const char* tail;
    int code;
  } cases[] = {
      {"head missing", 0, "none.wav", "b.wav", -1},
      {"tail missing", 0, "a.wav", "none.wav", -3},
      {"tail is the head", 0, "a.wav", "a.wav", -1},
      {"tail is the head by another name", 0, "a.wav", "a-link.wav", -1},
      {"type outside 0 to 4", 9, "a.wav", "b.wav", -17},
      {"WSD has no append", 4, "a.wav", "b.wav", -1},
  };
  // Taken once before the loop, since no case may add or remove a file. That includes none.wav,
  // which must not be created when it is named as the head.
  const std::set<std::string> before = listDir(dir);
  for (const auto& c : cases) {
    // Starts away from 100, so a value of 100 afterwards can only come from the call.
    int progress = -5;
    EXPECT_EQ(combine(c.type, path(c.head), path(c.tail), &progress), c.code) << c.what;
    EXPECT_NE(progress, 100) << c.what;
    EXPECT_EQ(tb::sha256(path("a.wav")), sum) << c.what;
    EXPECT_EQ(listDir(dir), before) << c.what;
  }
}

TEST_F(EntryCombine, ForcedWriteFailuresLeaveTheTargetUntouched) {
  tb::WavGen head, tail;
  // 200000 stereo frames of 16 bits are 800000 bytes of samples. The result is thus far larger
  // than the head plus the 4096 bytes of slack in the first case, while the head's own copy still
  // fits.
  head.frames = 200000;
  tail.frames = 200000;
  ASSERT_TRUE(tb::entryWav(head).writeFile(path("out.wav")));
  ASSERT_TRUE(tb::entryWav(tail).writeFile(path("tail.wav")));
  const std::string sum = tb::sha256(path("out.wav"));
  const off_t headSize = off_t(tb::readFile(path("out.wav")).size());
  const std::set<std::string> before = listDir(dir);

  // Each case runs in a child process so the limits stay there.
  const struct {
    const char* what;
    bool unwritableFolder;
    rlim_t sizeLimit;  // 0: none
  } cases[] = {
      {"file size limit below the result", false, rlim_t(headSize + 4096)},
      {"file size limit below the head copy", false, rlim_t(headSize / 2)},
      {"folder not writable", true, 0},
  };
  for (const auto& c : cases) {
    if (c.unwritableFolder) {
      // Files can still be opened and read, but none can be created, renamed or deleted in the
      // folder.
      ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
      // The target itself is writable by everyone, so a refusal comes from the folder and not from
      // the file's own mode.
      chmod(path("out.wav").c_str(), 0666);
      chmod(path("tail.wav").c_str(), 0644);
    }
    // Limits, signal handling and user id belong to the whole process, and an ordinary user cannot
    // raise a lowered hard limit again.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // By default this signal kills the process at the size limit. Ignored, the write fails with
      // an error that combineFiles can report.
      signal(SIGXFSZ, SIG_IGN);
      if (c.sizeLimit) {
        rlimit lim{c.sizeLimit, c.sizeLimit};
        setrlimit(RLIMIT_FSIZE, &lim);
      }
      // The group has to change first, because after setuid the process no longer has the right to
      // change it.
      if (c.unwritableFolder && geteuid() == 0) {
        // Root writes anywhere: become an ordinary user for this case.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(200);
      }
      int progress = 0;
      int r = combine(0, path("out.wav"), path("tail.wav"), &progress);
      // Exit code 0 means the combine failed as expected. Otherwise the code lies between 100 and
      // 163, for example 100 when it returned 0, and so never collides with the 200 used above.
      // _exit skips the exit handlers inherited from the parent.
      _exit(r < 0 && progress != 100 ? 0 : 100 + (r & 0x3f));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Restored before the checks below, which may leave the test early, so that later cases and
    // the cleanup can write to the folder again.
    if (c.unwritableFolder) chmod(dir.c_str(), 0700);
    // False when a signal ended the child, so a crash is not taken for a refusal.
    ASSERT_TRUE(WIFEXITED(status)) << c.what;
    if (WEXITSTATUS(status) == 200) {
      ADD_FAILURE() << c.what << ": could not drop privileges";
      continue;
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.what << ": the combine did not fail";
    EXPECT_EQ(tb::sha256(path("out.wav")), sum) << c.what;
    EXPECT_EQ(listDir(dir), before) << c.what;
  }
}

// A tail of another sample format would end up under the head's header: a
// corrupt file. Every difference (channels, rate, depth, format tag; for
// DSD the rate) is refused before anything is written.
TEST_F(EntryCombine, TailsOfAnotherFormatAreRefused) {
  tb::WavGen pcm;
  // 32 bits, so that the float case can differ from the head in its format tag alone.
  pcm.bits = 32;
  tb::DsdGen dsd;
  dsd.samples = 8 * 4096;
  const struct {
    const char* what;
    int type;
    tb::ByteImage head, tail;
  } cases[] = {
      {"WAV channels", kTmFileWav, tb::entryWav(pcm),
       [&] {
         // As in the other lambdas here, a copy of the base generator gets one changed field, so a
         // refusal can only be due to that difference.
         auto g = pcm;
         g.channels = 1;
         return tb::entryWav(g);
       }()},
      {"WAV rate", kTmFileWav, tb::entryWav(pcm),
       [&] {
         auto g = pcm;
         g.rate = 44100;
         return tb::entryWav(g);
       }()},
      {"WAV depth", kTmFileWav, tb::entryWav(pcm),
       [&] {
         auto g = pcm;
         g.bits = 24;
         return tb::entryWav(g);
       }()},
      {"WAV float tail on an integer head", kTmFileWav, tb::entryWav(pcm),
       [&] {
         auto g = pcm;
         // Tag 3 is IEEE float in a WAV header; the depth stays at 32 bits.
         g.tag = 3;
         return tb::entryWav(g);
       }()},
      {"DSF DSD128 tail on a DSD64 head", kTmFileDsf, tb::entryDsf(dsd),
       [&] {
         auto g = dsd;
         g.rate = 5644800;
         return tb::entryDsf(g);
       }()},
      {"DSF channels", kTmFileDsf, tb::entryDsf(dsd),
       [&] {
         auto g = dsd;
         g.channels = 1;
         return tb::entryDsf(g);
       }()},
      {"DSDIFF DSD128 tail on a DSD64 head", kTmFileDsdiff, tb::entryDff(dsd),
       [&] {
         auto g = dsd;
         g.rate = 5644800;
         return tb::entryDff(g);
       }()},
      {"DSDIFF channels", kTmFileDsdiff, tb::entryDff(dsd),
       [&] {
         auto g = dsd;
         g.channels = 1;
         return tb::entryDff(g);
       }()},
      {"a DSF tail given as DSDIFF", kTmFileDsdiff, tb::entryDff(dsd), tb::entryDsf(dsd)},
  };
  for (const auto& c : cases) {
    // Both names end in .bin for every case, so the format is told by the type argument and the
    // content, not by the extension.
    ASSERT_TRUE(c.head.writeFile(path("out.bin")));
    ASSERT_TRUE(c.tail.writeFile(path("tail.bin")));
    const std::string sum = tb::sha256(path("out.bin"));
    const std::set<std::string> before = listDir(dir);
    int progress = 0;
    // Any negative code will do, as the cases are refused for different reasons.
    EXPECT_LT(combine(c.type, path("out.bin"), path("tail.bin"), &progress), 0) << c.what;
    EXPECT_NE(progress, 100) << c.what;
    EXPECT_EQ(tb::sha256(path("out.bin")), sum) << c.what;
    EXPECT_EQ(listDir(dir), before) << c.what;
  }
}

// DSF files claiming 2^28 channels (and no samples) would size a block
// buffer of a terabyte: both the combine and the file information refuse
// them, the calling process lives on and no temporary file stays behind.
TEST_F(EntryCombine, HugeChannelCountsAreRefusedWithoutAbort) {
  tb::DsdGen g;
  g.samples = 0;
  tb::ByteImage img = tb::entryDsf(g);
  // Offset 52 is the channel count in a DSF header: 28 bytes of DSD chunk, then 24 bytes into the
  // fmt chunk. At 4096 bytes per channel, 2^28 channels make a block group of 2^40 bytes.
  img.patch32le(52, 1u << 28);
  ASSERT_TRUE(img.writeFile(path("out.dsf")));
  // The tail is the same image as the head, so no difference between the two can be the cause of
  // the refusal.
  ASSERT_TRUE(img.writeFile(path("tail.dsf")));
  const std::set<std::string> before = listDir(dir);
  int progress = 0;
  EXPECT_LT(combine(kTmFileDsf, path("out.dsf"), path("tail.dsf"), &progress, 2), 0);
  EXPECT_EQ(listDir(dir), before);
  tAudioFileRawInfo raw{};
  std::u16string p = tb::u16(path("out.dsf"));
  // Keeps whatever the call prints out of the test log; the captured text is dropped below.
  testing::internal::CaptureStdout();
  EXPECT_EQ(getAudioFileInformation(tb::wp(p), reinterpret_cast<unsigned*>(&raw)),
            kTmErrCheckHeader);
  testing::internal::GetCapturedStdout();
}

// A destination reached through a symbolic link: the combined file replaces
// the link's target, and the link stays a link.
TEST_F(EntryCombine, ASymlinkDestinationStaysALink) {
  tb::WavGen head, tail;
  head.frames = 3000;
  tail.frames = 4500;
  tail.firstFrame = 3000;
  ASSERT_EQ(mkdir(path("real").c_str(), 0755), 0);
  ASSERT_TRUE(tb::entryWav(head).writeFile(path("real/out.wav")));
  ASSERT_TRUE(tb::entryWav(tail).writeFile(path("tail.wav")));
  // The link's text is relative and resolves from the folder that holds the link, not from the
  // working directory.
  ASSERT_EQ(symlink("real/out.wav", path("link.wav").c_str()), 0);
  int progress = 0;
  ASSERT_EQ(combine(kTmFileWav, path("link.wav"), path("tail.wav"), &progress), 0);
  struct stat st;
  // lstat describes the link itself, where stat would follow it and report the regular file.
  ASSERT_EQ(lstat(path("link.wav").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // This is never empty (30000 bytes), so a failed ffmpegRaw cannot match it.
  const std::vector<uint8_t> want = tb::entryPcm(2, 16, 1, 7500);
  const std::vector<uint8_t> got = ffmpegRaw(path("link.wav"), path("out.raw"));
  EXPECT_TRUE(got == want);
  // listDir does not descend, so the target's folder and the link's folder are checked separately
  // for leftovers. out.raw in the second list is this test's own output.
  EXPECT_EQ(listDir(path("real")), (std::set<std::string>{"out.wav"}));
  EXPECT_EQ(listDir(dir), (std::set<std::string>{"real", "link.wav", "tail.wav", "out.raw"}));
}
