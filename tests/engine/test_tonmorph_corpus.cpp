// Output corpus: the bytes of every kind of output the library writes,
// pinned as sha256 sums. Conversions (PCM to PCM at each rate and depth, the
// filter modes, dither, EQ, fades, PCM to DSF and DSDIFF at DSD64/128/256,
// DSD to PCM, DSD to DSD with and without fades, marks and tags), the
// playback feed, overviews at every level, combine results and the file
// information records. A reorganisation of the library must leave every sum
// as it is; a deliberate change of output re-records the table (run with
// TM_CORPUS_PRINT=1 and paste what it prints).
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/gainEnvelope.h"
#include "engine/peakEq.h"
#include "engine/tonmorph.h"
#include "engine/waveForm.h"
#include "formats/wav.h"
#include "tests/support/driverFiles.h"
#include "tests/support/entryFiles.h"
#include "tests/support/testEnv.h"

namespace {

// The sum is taken over the caller's memory in place: fromRawData wraps the pointer without
// copying, so the buffer has to stay alive and unchanged until hash returns, which it does within
// this one expression. The length goes through int, so n has to fit in one. The result is 64
// lower-case hex digits, the form the recorded tables use.
std::string sha(const void* data, size_t n) {
  return QCryptographicHash::hash(QByteArray::fromRawData(static_cast<const char*>(data), int(n)),
                                  QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

// The file's sum without the wall-clock date and time of its "bext" chunk.
std::string fileSum(const std::string& path) {
  // The whole file goes into the sum, so headers, chunk sizes, marks, tags and padding are pinned
  // along with the samples. A change to metadata alone therefore fails a row even when the sound
  // is the same.
  const std::string b = drv::readFileClockBlanked(path);
  return sha(b.data(), b.size());
}

// Fills in one constant time, so output that depends on the clock comes out the same on each run.
// The memset comes first so that the members not assigned below, such as the weekday, the day of
// the year and the daylight saving flag, are zero and not stack leftovers.
void fixedClock(struct tm* t) {
  std::memset(t, 0, sizeof *t);
  // struct tm counts years from 1900 and months from zero, so the year is stored as 120 and month
  // 4 is May.
  t->tm_year = 2020 - 1900;
  t->tm_mon = 4;
  t->tm_mday = 17;
  t->tm_hour = 9;
  t->tm_min = 30;
  t->tm_sec = 5;
}

using Sums = std::vector<std::pair<std::string, std::string>>;

// Compares the sums with the recorded table, or prints them as a new table.
void expectSums(const Sums& got, const std::map<std::string, std::string>& want) {
  // It is enough for the variable to be set; its value is not looked at. Rows are printed in the
  // syntax of the map initialisers below so that they can be pasted in. Printing does not replace
  // the comparison, so a run that prints still fails wherever the old table differs.
  if (std::getenv("TM_CORPUS_PRINT")) {
    for (const auto& g : got)
      std::printf("      {\"%s\", \"%s\"},\n", g.first.c_str(), g.second.c_str());
  }
  // Each computed sum is looked up by name, so the order of rows in the table does not matter. A
  // name that is missing is reported with its new sum and the loop goes on, so that one run shows
  // all the differences at once.
  for (const auto& g : got) {
    auto it = want.find(g.first);
    if (it == want.end()) {
      ADD_FAILURE() << g.first << ": no recorded sum (" << g.second << ")";
      continue;
    }
    EXPECT_EQ(g.second, it->second) << g.first;
  }
  // The loop above only sees names that were computed. The count catches the opposite case, a
  // recorded row that no job produces any more. It also trips when the table holds the same name
  // twice, because the map keeps just one of them.
  EXPECT_EQ(got.size(), want.size());
}

// The sources every section reads, written once per test.
class OutputCorpus : public tb::ScratchDir {
 protected:
  void SetUp() override {
    // The base class goes first because the source files are written below its scratch directory.
    tb::ScratchDir::SetUp();
    // The clock is replaced before any test body runs a conversion or a combine, so their output
    // sees only the fixed time. A failed ASSERT further down skips the test body, but googletest
    // still calls TearDown, so the hook is taken out in that case too.
    wav_setClock(&fixedClock);
    // Each source lasts a tenth of a second, for example 4410 frames at 44100 Hz and 19200 at
    // 192000 Hz, which keeps more than a hundred conversions quick. The two 32-bit sources differ
    // in tag: 3 is floating point in the WAVE format, 1 is integer PCM.
    struct W {
      const char* name;
      unsigned rate, bits, tag, channels;
      uint64_t frames;
    } wavs[] = {
        {"w44s16.wav", 44100, 16, 1, 2, 4410},    {"w48s24.wav", 48000, 24, 1, 2, 4800},
        {"w96f32.wav", 96000, 32, 3, 2, 9600},    {"w88i32.wav", 88200, 32, 1, 2, 8820},
        {"w192s24.wav", 192000, 24, 1, 2, 19200}, {"w8s16.wav", 8000, 16, 1, 2, 800},
        {"w32m16.wav", 32000, 16, 1, 1, 3200},
    };
    for (const W& w : wavs) {
      tb::WavGen g;
      g.rate = w.rate;
      g.bits = w.bits;
      g.tag = w.tag;
      g.channels = w.channels;
      g.frames = w.frames;
      // Only w44s16.wav matches, so it alone among the WAV sources carries marks, a "bext" chunk
      // and a time reference of 60 seconds. Conversions uses the region from 272 to 3856 of this
      // file, so the mark at 100 lies before IN, the one at 2000 inside and the one at 4000 after
      // OUT.
      if (w.rate == 44100) {
        g.marks = {{100, "first"}, {2000, "middle"}, {4000, "late"}};
        g.bext = true;
        g.timeRef = 44100ULL * 60;
      }
      ASSERT_TRUE(tb::entryWav(g).writeFile(path(w.name)));
    }
    tb::DsdGen d;
    // One byte holds eight one-bit samples, so this is three blocks of 4096 bytes for each
    // channel, 98304 samples. DSF stores its data in blocks of 4096 bytes per channel, so the last
    // block is full and needs no padding.
    d.samples = 8 * 4096 * 3;
    ASSERT_TRUE(tb::entryDsf(d).writeFile(path("d64.dsf")));
    ASSERT_TRUE(tb::entryWsd(d).writeFile(path("d64.wsd")));
    // The DSDIFF source is a copy of the same settings with marks, a title, an artist and a time
    // reference added. The DSF and WSD files above are written from the plain settings, which is
    // why their outputs share sums while those of the DSDIFF file can differ.
    tb::DsdGen m = d;
    m.marks = {{4096, "one"}, {50000, "two"}};
    m.title = "Corpus Title";
    m.artist = "Corpus Artist";
    m.timeRef = 2822400ULL * 10;
    ASSERT_TRUE(tb::entryDff(m).writeFile(path("d64.dff")));
    tb::DsdGen d128 = d;
    // Twice the DSD64 rate and five blocks per channel in place of three, so both the rate and the
    // length differ from the other DSD sources.
    d128.rate = 5644800;
    d128.samples = 8 * 4096 * 5;
    ASSERT_TRUE(tb::entryDsf(d128).writeFile(path("d128.dsf")));
    tb::DsdGen mono = d;
    mono.channels = 1;
    ASSERT_TRUE(tb::entryDsf(mono).writeFile(path("d64m.dsf")));
  }
  void TearDown() override {
    // The hook is global to the library, so it is taken out here; otherwise tests of other
    // fixtures in the same process would run with the fixed time.
    wav_setClock(nullptr);
    tb::ScratchDir::TearDown();
  }
};

// One conversion of the corpus.
struct Job {
  // Jobs are mostly written as brace lists, so the order of the members matters: source,
  // destination, rate index, file type, bits and then filter mode. Members left out take the
  // defaults below. A new member belongs at the end, or the positional lists would fill the wrong
  // ones.
  std::string src, dst;
  // The rate is an index that dspFsFromIndex turns into a frequency. The jobs use 0 to 5 and 7 for
  // PCM and 16 to 18 for DSD, where bits is 1.
  int fsIndex, type, bits;
  unsigned filterMode = 0;
  int dither = 0;
  int channels = 2;
  double fadeShare = 0;  // fade in and out over this share of the region
  bool eq = false, tag = false, forceModulate = false, playback = false;
};

// Derives the length from the size of the sound data, not from a frame count in the record. For
// w44s16.wav that is 17640 bytes * 8 / (2 channels * 16 bits) = 4410 frames. A file that can't be
// read gives 0, which Conversions turns into a failure before it builds a region from it.
uint64_t framesOf(const std::string& path) {
  std::u16string p = tb::u16(path);
  tAudioFileRawInfo info{};
  if (getAudioFileInformation(tb::wp(p), reinterpret_cast<unsigned*>(&info)) != 0) return 0;
  // The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  const uint64_t bytes = uint64_t(info.sizeHigh) << 32 | info.sizeLow;
  return bytes * 8 / (uint64_t(info.channels) * info.bits);
}

// The return code is not looked at here. Conversions calls framesOf on the same file as well and
// stops when that gives 0, so an unreadable source is caught there.
unsigned rateOf(const std::string& path) {
  std::u16string p = tb::u16(path);
  tAudioFileRawInfo info{};
  getAudioFileInformation(tb::wp(p), reinterpret_cast<unsigned*>(&info));
  return info.fs;
}

// The playback feed: every block handed to the caller, as doubles.
QCryptographicHash* sFeed = nullptr;
// Adds the n sample pairs of the given ring slot to the hash at once, since a slot belongs to the
// ring and is not kept for the test. Hashing in pieces gives the same sum as hashing the joined
// bytes, so the sum pins the order and the values of the stream but not how it was cut into
// blocks.
int feedBlock(unsigned long long, int n, int, int slot, int, void* ring, unsigned char**, int,
              int) {
  double2** r = static_cast<double2**>(ring);
  sFeed->addData(reinterpret_cast<const char*>(r[slot]), int(sizeof(double2) * size_t(n)));
  return 0;
}
// A constant answer, like the 0 that feedBlock returns, so the callbacks bring no timing or state
// of their own into the result.
int feedDone() { return 1; }

// Builds the list of jobs first, then runs them in order and records one sum for each. The
// position in the list is part of the row name, so a job inserted in the middle renames every row
// after it; adding new jobs at the end leaves the existing rows valid.
TEST_F(OutputCorpus, Conversions) {
  std::vector<Job> jobs;
  // Takes the job by value, so a local Job can be added, changed in one or two members and added
  // again without touching the entry already in the list.
  auto add = [&](Job j) { jobs.push_back(j); };
  // PCM to PCM: every source at every target rate, depths in turn.
  const char* pcmSources[] = {"w44s16.wav",  "w48s24.wav", "w96f32.wav", "w88i32.wav",
                              "w192s24.wav", "w8s16.wav",  "w32m16.wav"};
  // The counter runs on across sources. Each source has seven target rates and there are three
  // depths, so the pairing shifts by one from source to source: the first starts at 16 bits, the
  // second at 24 and the third at 32. That way each target rate is met at each depth without
  // running all the combinations.
  int k = 0;
  for (const char* s : pcmSources)
    for (int idx : {0, 1, 2, 3, 4, 5, 7}) {
      const int depths[] = {16, 24, 32};
      add({s, "pcm.wav", idx, kTmFileWav, depths[k++ % 3]});
    }
  // Filter modes (3 is the transform form), dither, EQ, fades, mono target.
  for (unsigned mode : {2u, 3u}) {
    // The loop values are unsigned because filterMode is, and a brace list refuses a narrowing
    // conversion from a variable. The default mode 0 is already covered by the jobs above, among
    // them the same source, rate and depth as this one.
    add({"w44s16.wav", "pcm.wav", 1, kTmFileWav, 24, mode});
    add({"w48s24.wav", "pcm.wav", 0, kTmFileWav, 24, mode});
    add({"w96f32.wav", "pcm.wav", 5, kTmFileWav, 32, mode});
  }
  for (int dither : {1, 2}) {
    // The same conversion without dither is already in the list as job 15, so rows 15, 55 and 56
    // show dither 0, 1 and 2 side by side. The sums can only be pinned if the dither noise is the
    // same sequence on each run.
    Job j{"w96f32.wav", "pcm.wav", 1, kTmFileWav, 16};
    j.dither = dither;
    add(j);
  }
  {
    // Job 10 is this conversion without the equaliser. The second add keeps the equaliser and
    // switches to filter mode 3, so the two are covered together as well.
    Job j{"w48s24.wav", "pcm.wav", 3, kTmFileWav, 24};
    j.eq = true;
    add(j);
    j.filterMode = 3;
    add(j);
    // Fades are laid over the region in source samples. Here the region is 3584 frames long and a
    // quarter of it is 896. The second add changes only the target rate, so the same fade is
    // rendered at another output frequency.
    Job f{"w44s16.wav", "pcm.wav", 0, kTmFileWav, 24};
    f.fadeShare = 0.25;
    add(f);
    f.fsIndex = 2;
    add(f);
    Job m{"w48s24.wav", "pcm.wav", 1, kTmFileWav, 16};
    m.channels = 1;
    add(m);
    // Job 1 without the tag is the row to compare with: a difference only in this one points to
    // how the tag is written and not to the sound.
    Job t{"w44s16.wav", "pcm.wav", 1, kTmFileWav, 24};
    t.tag = true;
    add(t);
    // The file type is not part of the row name, so this row reads like an ordinary WAV job and
    // only its number tells it apart.
    add({"w48s24.wav", "pcm.wav", 2, kTmFileFlac, 24});  // served as WAV
  }
  // PCM to DSD.
  for (int idx : {16, 17, 18}) {
    add({"w44s16.wav", "dsd.dsf", idx, 2, 1});
    add({"w44s16.wav", "dsd.dff", idx, 3, 1});
  }
  // DSD64 runs at 2822400 Hz, which is 64 times 44100 but 58.8 times 48000 and 352.8 times 8000.
  // These sources therefore exercise ratios that are not whole numbers, and output lengths that
  // need not end on a whole byte.
  add({"w48s24.wav", "dsd.dsf", 16, 2, 1});
  add({"w48s24.wav", "dsd.dff", 16, 3, 1});
  add({"w8s16.wav", "dsd.dsf", 16, 2, 1});
  add({"w8s16.wav", "dsd.dff", 17, 3, 1});
  {
    // The remaining PCM to DSD jobs combine features: a mono target from the floating point
    // source, fades together with a tag, and the equaliser together with filter mode 3. Job 64 is
    // the second one without fades and tag.
    Job m{"w96f32.wav", "dsd.dsf", 16, 2, 1};
    m.channels = 1;
    add(m);
    Job f{"w44s16.wav", "dsd.dsf", 16, 2, 1};
    // A share that does not divide the region evenly: 3584 * 0.2 is 716.8, which is cut to 716
    // samples.
    f.fadeShare = 0.2;
    f.tag = true;
    add(f);
    Job e{"w48s24.wav", "dsd.dff", 16, 3, 1};
    e.eq = true;
    e.filterMode = 3;
    add(e);
  }
  // DSD to PCM.
  for (const char* s : {"d64.dsf", "d64.dff", "d64.wsd", "d128.dsf", "d64m.dsf"}) {
    // The three DSD64 containers hold the same sound. In the table the DSF and WSD rows have equal
    // sums, as in rows 77 and 81, so a change that affects only one of the two points to how that
    // container is read.
    add({s, "pcm.wav", 2, kTmFileWav, 24});
    add({s, "pcm.wav", 0, kTmFileWav, 16});
  }
  add({"d64.dsf", "pcm.wav", 5, kTmFileWav, 32, 3});
  add({"d64.dff", "pcm.wav", 3, kTmFileWav, 32, 2});
  // DSD to DSD: pure copies, fades, rate changes, marks and tags.
  for (const char* s : {"d64.dsf", "d64.dff", "d64.wsd"}) {
    // Source and target rate are the same here and nothing asks for processing. Again the DSF and
    // WSD sources give equal sums for the same target.
    add({s, "dsd.dsf", 16, 2, 1});
    add({s, "dsd.dff", 16, 3, 1});
  }
  {
    // Faded DSD is modulated (the application asks for it so).
    Job f{"d64.dsf", "dsd.dsf", 16, 2, 1};
    f.fadeShare = 0.25;
    f.forceModulate = true;
    add(f);
    f.dst = "dsd.dff";
    f.type = 3;
    add(f);
    // The same request as job 89 apart from forceModulate. The two recorded sums differ, so the
    // pair shows that the flag alone changes the output, with no fade involved.
    Job m{"d64.dsf", "dsd.dsf", 16, 2, 1};
    m.forceModulate = true;
    add(m);
    // This source already has a title and an artist of its own, so these two jobs pin what is
    // written when the request brings a tag as well.
    Job t{"d64.dff", "dsd.dsf", 16, 2, 1};
    t.tag = true;
    add(t);
    t.dst = "dsd.dff";
    t.type = 3;
    add(t);
    add({"d64.dsf", "dsd.dsf", 17, 2, 1});
    add({"d128.dsf", "dsd.dff", 16, 3, 1});
    // A mono source with the default request for two channels.
    add({"d64m.dsf", "dsd.dsf", 16, 2, 1});
  }
  // The playback feed.
  {
    // A playback job has no destination; the loop below puts a placeholder name in the request and
    // hashes what the callback receives. The four jobs cover PCM and DSD sources, each with a PCM
    // and a DSD target.
    Job p{"w44s16.wav", "", 1, kTmFileWav, 32};
    p.playback = true;
    add(p);
    p.src = "d64.dsf";
    p.fsIndex = 2;
    add(p);
    Job d{"w44s16.wav", "", 16, kTmFileDsf, 1};
    d.playback = true;
    add(d);
    d.src = "d64.dsf";
    add(d);
  }

  // These strings live outside the loop because the tag record only refers to their text through
  // tb::wp, and that has to stay valid while a conversion runs.
  std::u16string title = tb::u16("Corpus Song"), artist = tb::u16("Corpus Band"),
                 album = tb::u16("Corpus Album"), comment = tb::u16("made for the corpus"),
                 genre = tb::u16("Test"), art = tb::u16("");
  Sums got;
  // Collects whatever is printed to stdout during the conversions. The capture has to end before
  // expectSums is called, because the new table goes to stdout too and would be swallowed.
  testing::internal::CaptureStdout();
  for (size_t i = 0; i < jobs.size(); ++i) {
    const Job& j = jobs[i];
    // This text is the key into the table, so any change to its format breaks the lookup of all
    // rows. The number keeps keys apart when two jobs otherwise read the same. The later parts
    // appear only when the option is in use, as in "55 w96f32.wav -> pcm.wav @1/16 ch2 mode0
    // dither1".
    const std::string name =
        std::to_string(i) + " " + j.src + " -> " + (j.playback ? std::string("feed") : j.dst) +
        " @" + std::to_string(j.fsIndex) + "/" + std::to_string(j.bits) + " ch" +
        std::to_string(j.channels) + " mode" + std::to_string(j.filterMode) +
        (j.dither ? " dither" + std::to_string(j.dither) : "") + (j.fadeShare > 0 ? " fades" : "") +
        (j.eq ? " eq" : "") + (j.tag ? " tag" : "") + (j.forceModulate ? " modulated" : "");
    const uint64_t frames = framesOf(path(j.src));
    const unsigned srcFs = rateOf(path(j.src));
    ASSERT_GT(frames, 0u) << name;
    // A fresh request for each job, so an envelope, equaliser or tag pointer of the previous job
    // can't carry over.
    drv::Request r;
    r.src = path(j.src);
    r.dst = path(j.playback ? "feed.wav" : j.dst);
    r.fsIndex = j.fsIndex;
    r.fileType = j.type;
    r.bits = j.bits;
    r.channels = j.channels;
    r.filterMode = j.filterMode;
    r.dither = j.dither;
    r.forceModulate = j.forceModulate;
    // A region inside the source: IN past the first samples, OUT before the end.
    r.in = (long long)(frames / 16) / 8 * 8;
    // Both ends are rounded down to a multiple of 8, which for DSD is a whole byte. With 4410
    // frames IN is 4410 / 16 = 275, rounded to 272, and OUT is 4410 - 551 = 3859, rounded to 3856.
    r.out = (long long)(frames - frames / 8) / 8 * 8;
    // The request only holds pointers to the envelope, the equaliser and the tag. They are
    // therefore declared in the loop body and not inside the if blocks that fill them, so that
    // they are still alive when convert is called below.
    tDspVolItem env[kDspVolItems];
    if (j.fadeShare > 0) {
      const long long fade = (long long)((r.out - r.in) * j.fadeShare);
      // Takes both rates because the region and the fade lengths are counted in source samples
      // while the output runs at the target rate. The one length is given twice, once for each end
      // of the region.
      drv::unityEnvelope(env, r.in, r.out, srcFs, dspFsFromIndex(j.fsIndex), 0.8, fade, fade);
      r.envelope = env;
    }
    tPEQ peq;
    bool on = true;
    if (j.eq) {
      // The enable switch is a pointer to a variable of the caller, so "on" has to live as long as
      // the equaliser is used.
      peq.pEnable = &on;
      // The band is set up for the target rate, taken from the same index as the request. For the
      // DSD target of job 76 that is the DSD rate and not the 48000 Hz of the source. Band 2 is
      // the only one switched on here.
      peq.band[2].setupParam(4.0, 3000, 0.8, dspFsFromIndex(j.fsIndex), eqTypePeaking);
      peq.band[2].bandOn = true;
      r.peq = &peq;
    }
    tID3tagInfo tag{};
    if (j.tag) {
      tag.track = 3;
      tag.trackTotal = 9;
      tag.title = tb::wp(title);
      tag.artist = tb::wp(artist);
      tag.album = tb::wp(album);
      tag.comment = tb::wp(comment);
      tag.genre = tb::wp(genre);
      tag.albumArtPath = tb::wp(art);
      tag.year = 2021;
      tag.month = 6;
      tag.day = 2;
      tag.hour = 14;
      tag.minute = 5;
      tag.tcSecond = -1;
      tag.tcFrame = -1;
      // One hour and 11 samples, counted at the source rate, so the value is not a whole number of
      // seconds. The cast comes before the product because a DSD64 rate gives 2822400 * 3600 =
      // 10160640000, which does not fit in 32 bits.
      tag.startSample = (unsigned long long)srcFs * 3600 + 11;
      r.tagInfo = &tag;
    }
    if (j.playback) {
      r.command = kTmCommandPlayback;
      r.ringBlocks = 4;
      QCryptographicHash h(QCryptographicHash::Sha256);
      // The hash lives on the stack of this branch. The pointer to it is cleared right after
      // convert and before the ASSERT, which may leave the function, so no path leaves sFeed
      // pointing to a hash that is gone.
      sFeed = &h;
      const int code = drv::convert(r, &feedBlock, &feedDone).code;
      sFeed = nullptr;
      ASSERT_EQ(code, 0) << name;
      got.push_back({name, h.result().toHex().toStdString()});
    } else {
      ASSERT_EQ(drv::convert(r).code, 0) << name;
      // The sum is taken before the next job starts, because many jobs write to the same
      // destination name and overwrite the file.
      got.push_back({name, fileSum(r.dst)});
    }
  }
  // Ends the capture and drops the text, so that expectSums prints to the real stdout.
  testing::internal::GetCapturedStdout();
  // Some rows share a sum on purpose, such as 89 with 93 and 90 with 94, where the DSF and WSD
  // sources lead to identical files. When re-recording, a pair like this that falls apart deserves
  // a closer look.
  const std::map<std::string, std::string> want = {
      {"0 w44s16.wav -> pcm.wav @0/16 ch2 mode0",
       "cea475f5043b542296b364d7afd3b1f0d39905a7dffb8c1d88ca8c3294dd91b0"},
      {"1 w44s16.wav -> pcm.wav @1/24 ch2 mode0",
       "731d96ed515b63b9ee99f273fcec5ab1bb3a0ec10e9674092ea8a7fc24b03dd8"},
      {"2 w44s16.wav -> pcm.wav @2/32 ch2 mode0",
       "7aebb0c98449885b23f787c1ec512b08f9b7fa84bf23123dcfc20cbf098aecc5"},
      {"3 w44s16.wav -> pcm.wav @3/16 ch2 mode0",
       "55098718307f603d0534498bbfeb9a4311229dfbce56d5eb4346d34686736a03"},
      {"4 w44s16.wav -> pcm.wav @4/24 ch2 mode0",
       "48c38c354c9c2061b5c6d62e26e6d8d9ef0014fb8eb3bb20b2ca74527fc70c33"},
      {"5 w44s16.wav -> pcm.wav @5/32 ch2 mode0",
       "ec842e9307107b917229f265732f63747c5f2db210a41f68590b596f4fb57001"},
      {"6 w44s16.wav -> pcm.wav @7/16 ch2 mode0",
       "bd3ac1f364e4ffa13b1f06a6ad0a739c5eb599c1c9678256788d50dc4f17db39"},
      {"7 w48s24.wav -> pcm.wav @0/24 ch2 mode0",
       "8cfbf4019caa1cc0245168140caf850f1f4934c89bcfac2f638f0979a12eee87"},
      {"8 w48s24.wav -> pcm.wav @1/32 ch2 mode0",
       "30814d14425368ea4f7d3fc498dfa0c3fa016aaf9883f5219d388eac6927f750"},
      {"9 w48s24.wav -> pcm.wav @2/16 ch2 mode0",
       "64f0b2a697f46787afb051ebe1cd1178a6e439a21aae0e44c9b1e42622b539d7"},
      {"10 w48s24.wav -> pcm.wav @3/24 ch2 mode0",
       "9da11b9749333056d00af6254248171f83eb1b014070857d37869e9e8fa53298"},
      {"11 w48s24.wav -> pcm.wav @4/32 ch2 mode0",
       "55452435b1947f5c61375ec35a01187740294016758c9f66fe3af8f5aaae09ae"},
      {"12 w48s24.wav -> pcm.wav @5/16 ch2 mode0",
       "b045f5beaaf19e58cb823f9dfeef768ed82efa8e6393cd8e3afe8762efc9ca5f"},
      {"13 w48s24.wav -> pcm.wav @7/24 ch2 mode0",
       "22347e01cf4063f327b3393272cd6bc6395c674077fdf3afa18d8e25a96350c4"},
      {"14 w96f32.wav -> pcm.wav @0/32 ch2 mode0",
       "e8394319215ab1fc5e21bb2c57ed9f8375c2f37a84639a236afcff786871e399"},
      {"15 w96f32.wav -> pcm.wav @1/16 ch2 mode0",
       "302f88117b7c02926f0e29a6b3a9ee45eb3df37cfb1eb8581974f6f9918befec"},
      {"16 w96f32.wav -> pcm.wav @2/24 ch2 mode0",
       "0dacb2d81c255f44e89d43a0c72c11110bec7af01b8277a72284d88c0c7afc31"},
      {"17 w96f32.wav -> pcm.wav @3/32 ch2 mode0",
       "7a336ebba19539ac2d74d43da3783b0e21a4f877cc332191ccdf94b4b50b195f"},
      {"18 w96f32.wav -> pcm.wav @4/16 ch2 mode0",
       "693c992edfdd12d335cb1913ca55b31db959a9d23844ba83e9761e9a1eae0d4f"},
      {"19 w96f32.wav -> pcm.wav @5/24 ch2 mode0",
       "10a1426622b27827987634cabcd2bfa7384405153b1b741140c064c0a1790372"},
      {"20 w96f32.wav -> pcm.wav @7/32 ch2 mode0",
       "8540fcdb987047acadf70b86ae3630c1bc906f49ed7fda1c4344e28d44276cee"},
      {"21 w88i32.wav -> pcm.wav @0/16 ch2 mode0",
       "23405a467f13f9e53e0f3e4f026d30ca30cb110f77ec0d773e134bbececf6a5e"},
      {"22 w88i32.wav -> pcm.wav @1/24 ch2 mode0",
       "7e46864dbd4653a3dd5977bb6f2980c79483948f16385cc8d0bf40ad2e99b341"},
      {"23 w88i32.wav -> pcm.wav @2/32 ch2 mode0",
       "431c4f8ae85c9fa8f0b01a987a4a14e5728d98fb339fa11a84289815e19064ff"},
      {"24 w88i32.wav -> pcm.wav @3/16 ch2 mode0",
       "18328de1d2eb2cc9d5ec771aa5afc99ca44249433b4f03344a3fdd70fc060779"},
      {"25 w88i32.wav -> pcm.wav @4/24 ch2 mode0",
       "c36a9c39591cb8ab0e8b255ae61f8446a5b8d2cc6f0f59e324cd2a00e9aa52ae"},
      {"26 w88i32.wav -> pcm.wav @5/32 ch2 mode0",
       "2bd9306f0886ddc9d954bce04a5c6e06ec40a7e6d2d81401a78cd013ee56d834"},
      {"27 w88i32.wav -> pcm.wav @7/16 ch2 mode0",
       "bb433de150de33aab7562973e3d3b54e764c951ed80df2deaf9104f095e22225"},
      {"28 w192s24.wav -> pcm.wav @0/24 ch2 mode0",
       "7e69d54a4e0bc2b99d1e9afc441ac067dec5d80b5f2a5f90fa56e363f0f8ce86"},
      {"29 w192s24.wav -> pcm.wav @1/32 ch2 mode0",
       "e5328fe50a25111d5c7bedd9419e2a8af8521a65143f72b7d0d656028adaa224"},
      {"30 w192s24.wav -> pcm.wav @2/16 ch2 mode0",
       "dd33f935f2976f8b7abdb4a5874cdbd6c70aff91a90f44b549679181dbadd202"},
      {"31 w192s24.wav -> pcm.wav @3/24 ch2 mode0",
       "ef1b8e5b106893bfe172e3b1e08f4f4522a70e047c3357900db7ad7eec64e803"},
      {"32 w192s24.wav -> pcm.wav @4/32 ch2 mode0",
       "8cd024de8270e709fe154a95cf2bd24b5ba59b1989d3791b638bc59e8e4b109d"},
      {"33 w192s24.wav -> pcm.wav @5/16 ch2 mode0",
       "07bf8c6f04d017271bcea132d72c71e4f9639a54b0bcaace131bc3bca355d3da"},
      {"34 w192s24.wav -> pcm.wav @7/24 ch2 mode0",
       "320a5529a812bfc6b88678b7af0064d40da38213eba93adbf907eee40f9b5af3"},
      {"35 w8s16.wav -> pcm.wav @0/32 ch2 mode0",
       "942cfda57b45cd34c5e8a4772a75c27ef25e12d84dc0fc2ef4e4d04db2ef6a9c"},
      {"36 w8s16.wav -> pcm.wav @1/16 ch2 mode0",
       "c105555c52f8ec8f2e2cb17d33abf00f9d49698ada5c0477e483c5e159032ff1"},
      {"37 w8s16.wav -> pcm.wav @2/24 ch2 mode0",
       "00ff7e2f91ad3f58033360e34519d5c8ee4079bb2ac64261965749dfbc3d7dda"},
      {"38 w8s16.wav -> pcm.wav @3/32 ch2 mode0",
       "be49469fccd2a478ca4ac878bfbb8d33debbeae482f56b39eaf95542342e2691"},
      {"39 w8s16.wav -> pcm.wav @4/16 ch2 mode0",
       "f7afde254353b02574525f269916d47eb5adaeb1868aa3e6a0ebdaa2c04ce621"},
      {"40 w8s16.wav -> pcm.wav @5/24 ch2 mode0",
       "5672cbb75a90091615299e529852c5f5c68b5398b0e05a2a8ee22e28a18175c1"},
      {"41 w8s16.wav -> pcm.wav @7/32 ch2 mode0",
       "58b57aa5720207390f8c1ebb9e27a4028e2aa692678162b16b2aeb6908eb982f"},
      {"42 w32m16.wav -> pcm.wav @0/16 ch2 mode0",
       "607dd52abc6a039fa176b1b8e1de20d60b2f98a3c2df94ab904a7123a5ee548a"},
      {"43 w32m16.wav -> pcm.wav @1/24 ch2 mode0",
       "89f6f8b8af8dcb9b38588bbfc6cec90ff89b7442b8665bfa710512ccd6fd395f"},
      {"44 w32m16.wav -> pcm.wav @2/32 ch2 mode0",
       "965a342f2f78ca751b98e25c2c9236f3131c1590cefda0ae0b74d6783c52e457"},
      {"45 w32m16.wav -> pcm.wav @3/16 ch2 mode0",
       "6a15f8db5924984e6fa34eddfa87892527aaff5f4d30a8528b23e30604f762a6"},
      {"46 w32m16.wav -> pcm.wav @4/24 ch2 mode0",
       "69aee4b68db71fdf413bb058f2436f1bc4464e86edafde7ae3e955cc936601bd"},
      {"47 w32m16.wav -> pcm.wav @5/32 ch2 mode0",
       "105a3b1945d22fbc2f3a7f6b98d2053e989f6fc0d5fa65ca847848196dc1abbc"},
      {"48 w32m16.wav -> pcm.wav @7/16 ch2 mode0",
       "2dbb7d8aaea3c581d86dd72f0a14e115bb8458a6c34deffcd6f77fa064cbb73b"},
      {"49 w44s16.wav -> pcm.wav @1/24 ch2 mode2",
       "9ecc894232b361e664b5cd759708062e41f28d318445d84010bae1e9b99fdf04"},
      {"50 w48s24.wav -> pcm.wav @0/24 ch2 mode2",
       "e8865b36d99dc308e154252b7d57fc2317e95d1e146221ffd33cecab46356404"},
      {"51 w96f32.wav -> pcm.wav @5/32 ch2 mode2",
       "59855cd69d1d0d0e52d9a2761b72ad95407375376e607ed18611deee83fb9884"},
      {"52 w44s16.wav -> pcm.wav @1/24 ch2 mode3",
       "7aff4eb0296d2e6ae31053505a96831dad279ba4822d483156163aa3dcc75278"},
      {"53 w48s24.wav -> pcm.wav @0/24 ch2 mode3",
       "1c91e52c7259357e9cb33038879dee7b180bb5373c651fc33f04e9d47228ab33"},
      {"54 w96f32.wav -> pcm.wav @5/32 ch2 mode3",
       "f7e331b588f935f28382df576ef9c2bde2c72df4bc250fccc47affcabe683405"},
      {"55 w96f32.wav -> pcm.wav @1/16 ch2 mode0 dither1",
       "a7e74bb7dbbed708d857c3910450f0a5c9f5f2b13af8a71d096c428b3687de6b"},
      {"56 w96f32.wav -> pcm.wav @1/16 ch2 mode0 dither2",
       "c83b9765ace885e529838a3ad6b0f2d5694c1cb1fb49963feafa00d6fd426db9"},
      {"57 w48s24.wav -> pcm.wav @3/24 ch2 mode0 eq",
       "0198539815b86ab75e85d30283cdba39ff04e3efc5bea59c7f6955b63e6c691e"},
      {"58 w48s24.wav -> pcm.wav @3/24 ch2 mode3 eq",
       "3476fce247165eb5e21a87062eddb0e7f32453514f5cec40b23618354a658bc5"},
      {"59 w44s16.wav -> pcm.wav @0/24 ch2 mode0 fades",
       "118cb9742e575d2a35ca6760126a4c1807db5dfd1d7604904de44967932b5a14"},
      {"60 w44s16.wav -> pcm.wav @2/24 ch2 mode0 fades",
       "29a52fbf536301d3d2e3e7af1d34e6c58ea6771690084203e4dadc5af6fbbaf8"},
      {"61 w48s24.wav -> pcm.wav @1/16 ch1 mode0",
       "8ce363500b94ddf69d91520092ec18719de44cbb72935c7c3fd093059a4f093d"},
      {"62 w44s16.wav -> pcm.wav @1/24 ch2 mode0 tag",
       "0b796fbba3c700a9f928385c3490c74bc07aacbbf70ee01ba99146a8c807b348"},
      {"63 w48s24.wav -> pcm.wav @2/24 ch2 mode0",
       "27259c131a612de8ea2fe95adebbbfab676d378017fed7f0954fa651bc28d12e"},
      {"64 w44s16.wav -> dsd.dsf @16/1 ch2 mode0",
       "f8fc442664c08b40514d1fbac1d42c124ed44e0cd09568b0db91947ed2788e11"},
      {"65 w44s16.wav -> dsd.dff @16/1 ch2 mode0",
       "e0eed14c2f715e6a7d554d9194630c7507bc325ace96419e66c9d01ce6432124"},
      {"66 w44s16.wav -> dsd.dsf @17/1 ch2 mode0",
       "4af33a7d146aa465bc8146eee1e280541db7d6e09c6c084308c8d898162f9e49"},
      {"67 w44s16.wav -> dsd.dff @17/1 ch2 mode0",
       "03abc94ab77f7a14d272d3d8da8cd5f59e608f5b420889c4f8045967e0e19a3d"},
      {"68 w44s16.wav -> dsd.dsf @18/1 ch2 mode0",
       "8a29a1722e1b5e19263da89b264236da60b49f14a7c0449c83bcdcfced39015b"},
      {"69 w44s16.wav -> dsd.dff @18/1 ch2 mode0",
       "46343d626049d3470a7a296f90f4dd0d9ca32923d6113ff7ea6a7f06343717c6"},
      {"70 w48s24.wav -> dsd.dsf @16/1 ch2 mode0",
       "57ebf2d60afbca8d0572c83c14163810efa2b4942c82d08d7d862801f5e76dc2"},
      {"71 w48s24.wav -> dsd.dff @16/1 ch2 mode0",
       "40653b3ceebf43f5cd8c109440364407c2e9861fa9a1223b27aa7eb431379cad"},
      {"72 w8s16.wav -> dsd.dsf @16/1 ch2 mode0",
       "e54480aadd742aa53e62159a3f1bcf22c9dc21f3cc5be01c84d6f18a1cda3ce0"},
      // Re-recorded when the DSDIFF writer stopped counting a partial last
      // byte that it never wrote (the sound chunk had an odd size).
      {"73 w8s16.wav -> dsd.dff @17/1 ch2 mode0",
       "00b36f8072af1d1f4664de272aa72dd221ab2797db620a9b746cf57f28e89a9f"},
      {"74 w96f32.wav -> dsd.dsf @16/1 ch1 mode0",
       "7eb6ea69e38364741b55e64651279c22ea276eeaf810a6c8081c87471987ccbf"},
      {"75 w44s16.wav -> dsd.dsf @16/1 ch2 mode0 fades tag",
       "8b32bf8ecfabbde61c1fc7e721c3119483874ee8eba2c9063af8442dd655e18f"},
      {"76 w48s24.wav -> dsd.dff @16/1 ch2 mode3 eq",
       "3521cfa552d50bde972a08603393cb2a456ac4dccfed6f288d17707d93c56c1b"},
      {"77 d64.dsf -> pcm.wav @2/24 ch2 mode0",
       "4213a79888c98e91b3096a86c0e9524b7057281e84a66c2403db7653b3d34567"},
      {"78 d64.dsf -> pcm.wav @0/16 ch2 mode0",
       "179b1dd003de395ca2dc033d17c4ccc34d748787550d250cf2cb0484a4a74c70"},
      {"79 d64.dff -> pcm.wav @2/24 ch2 mode0",
       "e44fd2dd6220db2a7a62267b82972e25d4872ac742372d8a2c4f389642304041"},
      {"80 d64.dff -> pcm.wav @0/16 ch2 mode0",
       "62e00b4753599db3594d6650fc9ddf39a8d8b35233d939f33dc930680c085e39"},
      {"81 d64.wsd -> pcm.wav @2/24 ch2 mode0",
       "4213a79888c98e91b3096a86c0e9524b7057281e84a66c2403db7653b3d34567"},
      {"82 d64.wsd -> pcm.wav @0/16 ch2 mode0",
       "179b1dd003de395ca2dc033d17c4ccc34d748787550d250cf2cb0484a4a74c70"},
      {"83 d128.dsf -> pcm.wav @2/24 ch2 mode0",
       "1c8f41861b9daa12ba2acc6be4c7a62c6eff0ca3b8067265685ce98c0112f1ba"},
      {"84 d128.dsf -> pcm.wav @0/16 ch2 mode0",
       "cb845651b779a8b77d2f8cb4216b27681c326b66ac7d8213d282916b94718556"},
      {"85 d64m.dsf -> pcm.wav @2/24 ch2 mode0",
       "d7d8c84690e13b97096f0794f5fcc09fa72c144af82aed2409dac5af59469265"},
      {"86 d64m.dsf -> pcm.wav @0/16 ch2 mode0",
       "2c786ea670841ce21b0a047e693c3cc34f319e32b0dbcc4343a07197bec500b8"},
      {"87 d64.dsf -> pcm.wav @5/32 ch2 mode3",
       "5dbbba9b507b828b2916e7a118a3a35e7854c41b67ebd0cba10eeff6ac5cc7cd"},
      {"88 d64.dff -> pcm.wav @3/32 ch2 mode2",
       "e47cbfeda280faaa8d20a60ea6d91d11026c2b147a3406613d01179f096b4f70"},
      {"89 d64.dsf -> dsd.dsf @16/1 ch2 mode0",
       "f1b600f588c44439a3251ab79ac3f57d63578dff7663b10ceadac1eda8bf78d5"},
      {"90 d64.dsf -> dsd.dff @16/1 ch2 mode0",
       "3eb3fd91b05f5460600c968fed5e407b992c4287b44c390d748aa179a21015cd"},
      {"91 d64.dff -> dsd.dsf @16/1 ch2 mode0",
       "6b501a0891f45584a29696c1921e4ab4009a1cd102f6b25664652f21bdd696ed"},
      {"92 d64.dff -> dsd.dff @16/1 ch2 mode0",
       "d9b1d218c2f813087d5ba796c95e942f9349a119cc6ea35ea3b8a7dead173a90"},
      {"93 d64.wsd -> dsd.dsf @16/1 ch2 mode0",
       "f1b600f588c44439a3251ab79ac3f57d63578dff7663b10ceadac1eda8bf78d5"},
      {"94 d64.wsd -> dsd.dff @16/1 ch2 mode0",
       "3eb3fd91b05f5460600c968fed5e407b992c4287b44c390d748aa179a21015cd"},
      {"95 d64.dsf -> dsd.dsf @16/1 ch2 mode0 fades modulated",
       "f71e3a0a1fedcff52826375a0b680467660c2245853569ffc0e92a553434d9da"},
      {"96 d64.dsf -> dsd.dff @16/1 ch2 mode0 fades modulated",
       "6d9867f5865031e3b38c7163af57c4cddc9e4db31f26f2a606803f97266d94a7"},
      {"97 d64.dsf -> dsd.dsf @16/1 ch2 mode0 modulated",
       "84d806057697d005abb3252a8f1682eea291296b1eb420925418f9273f5ae148"},
      {"98 d64.dff -> dsd.dsf @16/1 ch2 mode0 tag",
       "bf84696af85e607bd0d1a8ddcd7d6ec380535a41ad53f2d68e109c3f046c8d37"},
      {"99 d64.dff -> dsd.dff @16/1 ch2 mode0 tag",
       "ec31c8c0dc69ece99e1daa9b812c0cb8e9d368ac466ea7a55c31ddafaf065b61"},
      {"100 d64.dsf -> dsd.dsf @17/1 ch2 mode0",
       "fbdbbcee3128760c776548d7cb0c5ab4248e8ed661c27744f02dfe276e6bc8ff"},
      {"101 d128.dsf -> dsd.dff @16/1 ch2 mode0",
       "22178e334803aed27fb1e119aa85dc8c9694c6804af101d3c3579b43d05645f9"},
      {"102 d64m.dsf -> dsd.dsf @16/1 ch2 mode0",
       "d71512a6841755ae2e330cef4f4b2ff4dee07eed7f28650bcb978ffc193d89c4"},
      {"103 w44s16.wav -> feed @1/32 ch2 mode0",
       "b63ea23a2134d94af4906f0ce6db4e28a730ccda7ef3d5b90a390558a913e015"},
      {"104 d64.dsf -> feed @2/32 ch2 mode0",
       "a0ecf694e056320facdcc8d67051e50cbf95079e8d6436cf24680be4f1f60e5e"},
      {"105 w44s16.wav -> feed @16/1 ch2 mode0",
       "6e7da6146bf68144e59a6c94ff5e64a8c6b53e371e1883a23cbc00de74b2625b"},
      {"106 d64.dsf -> feed @16/1 ch2 mode0",
       "c319b7795ac789f898a8534e3550bfff1fa9602722e1862fff83ed8234b0904b"},
  };
  expectSums(got, want);
}

// Overviews of every source at one to seven levels, whole and in a region.
TEST_F(OutputCorpus, Overviews) {
  // Eight sources, seven level counts and two ranges give 112 rows. Here the row names carry no
  // number, so the order of the loops is free and a new source leaves the other names unchanged.
  Sums got;
  for (const char* s : {"w44s16.wav", "w96f32.wav", "w32m16.wav", "d64.dsf", "d64.dff", "d64.wsd",
                        "d128.dsf", "d64m.dsf"}) {
    const uint64_t frames = framesOf(path(s));
    // The upper bound comes from the library. If it is raised, the additional level counts have no
    // recorded row and fail as missing until the table is extended.
    for (unsigned levels = 1; levels <= kWaveFormMaxLevels; ++levels) {
      for (int region = 0; region < 2; ++region) {
        std::vector<long> ppl(levels);
        // The number of points grows unevenly with the level: 10, 31, 66, 115, 178, 255 and 346.
        // None is a multiple of another, so no level can be obtained by simply merging a whole
        // number of points of a finer one.
        for (unsigned l = 0; l < levels; ++l) ppl[l] = long(3 + 7 * (l + 1) * (l + 1));
        // One array of maxima and one of minima for each level. The library gets arrays of raw
        // pointers into them, so the inner vectors must not be resized once mxp and mnp are
        // filled.
        std::vector<std::vector<double2>> mx(levels), mn(levels);
        std::vector<double2*> mxp(levels), mnp(levels);
        for (unsigned l = 0; l < levels; ++l) {
          // Sized to the points requested for this level and cleared, so that entries the call
          // leaves alone go into the hash as zero and not as chance values.
          mx[l].assign(size_t(ppl[l]), {0, 0});
          mn[l].assign(size_t(ppl[l]), {0, 0});
          mxp[l] = mx[l].data();
          mnp[l] = mn[l].data();
        }
        std::u16string p = tb::u16(path(s));
        // With 4410 frames the region runs from 882 to 4410 - 1470 = 2940. Neither end is rounded,
        // unlike the regions in Conversions. The whole file is asked for with the largest 64-bit
        // value as its end, far beyond the length of any source.
        const long long start = region ? (long long)(frames / 5) : 0;
        const unsigned long long end = region ? frames - frames / 3 : ~0ull;
        const int n = getAudioWaveForm(tb::wp(p), start, end, ppl.data(), mxp.data(), mnp.data(),
                                       nullptr, nullptr, levels);
        ASSERT_GT(n, 0) << s << " " << levels;
        QCryptographicHash h(QCryptographicHash::Sha256);
        // The return value goes in first, so a changed result count alters the sum even when the
        // arrays stay the same. After it come the levels in order, maxima before minima; changing
        // this order would invalidate the table.
        h.addData(reinterpret_cast<const char*>(&n), sizeof n);
        for (unsigned l = 0; l < levels; ++l) {
          h.addData(reinterpret_cast<const char*>(mx[l].data()),
                    int(mx[l].size() * sizeof(double2)));
          h.addData(reinterpret_cast<const char*>(mn[l].data()),
                    int(mn[l].size() * sizeof(double2)));
        }
        got.push_back(
            {std::string(s) + " levels " + std::to_string(levels) + (region ? " region" : " whole"),
             h.result().toHex().toStdString()});
      }
    }
  }
  // The rows of d64.dsf, d64.dff and d64.wsd are equal for each level count and range. The
  // overview depends on the sound alone, so the marks and the title in the DSDIFF file leave no
  // trace in it.
  const std::map<std::string, std::string> want = {
      {"w44s16.wav levels 1 whole",
       "314fa0b2890508ed0c9e66d05711e659c47cd28e09d5e4e32b76bb48e9301666"},
      {"w44s16.wav levels 1 region",
       "c041d91e8b6bfb1e062a86ebb559ea155195e03a5ee23eb634d1ffbe6a3b469c"},
      {"w44s16.wav levels 2 whole",
       "f33e781c212ed8905516df15a0362e73067fe704cc67e59fa5d603816fd86cf9"},
      {"w44s16.wav levels 2 region",
       "2c80c21e0c97e77f407261a8ffc0c5d84e7a88c95121e29c0b9ccd965c90adef"},
      {"w44s16.wav levels 3 whole",
       "74dab1db89526d22b38d25e8c6013da3adceae7f8a1ef5f5edccfad104422f2b"},
      {"w44s16.wav levels 3 region",
       "2545772d61d03b98d44869582859a09a6914cd374d73b811dd8e78b4349c0d7e"},
      {"w44s16.wav levels 4 whole",
       "31e9e71feab016c6094a26d2ef941d8fc5c19d59e209ca4f71920ee975006a79"},
      {"w44s16.wav levels 4 region",
       "eba4e0ae8d4df8051a8bb1ce67337a1d40b9ba3dbf9be27f2012832aa6b69b01"},
      {"w44s16.wav levels 5 whole",
       "7af27bcd5421804937276000d90eb06bcf9bc2bbd888ecd959b89529c77e47a3"},
      {"w44s16.wav levels 5 region",
       "a271afd6b6e59e08c423181f64fd36f086d356b3b7a43e788c24230aaceb39db"},
      {"w44s16.wav levels 6 whole",
       "3918754551602034226dc35026e71d3552d524b067371b16d7910795d44974e7"},
      {"w44s16.wav levels 6 region",
       "443c39922aa1aa561624e376cbab125e21699c8360ce515b9ccb1426c3885897"},
      {"w44s16.wav levels 7 whole",
       "ce31a474c3b8198b2993db32f626ce2e7934134abaa7428733106474bcb66757"},
      {"w44s16.wav levels 7 region",
       "9c72a98ac4064a09f97c88fe63f6db7a727d164058272c775dbb5c63852dd1ed"},
      {"w96f32.wav levels 1 whole",
       "bb369625afd1ae4f1dcd0e3898f4eaae804147bae3001539cc0b8f54d66a5bd7"},
      {"w96f32.wav levels 1 region",
       "ea0cbcb98f401b6bc259fe3f1ed391492b522bb4327722200639aa39ab6bd85c"},
      {"w96f32.wav levels 2 whole",
       "6e01f04df992eaf76a0dff041fab5949a1b3db85973cfb1e857ca0be6dd63791"},
      {"w96f32.wav levels 2 region",
       "61e739bda0cfccf72eb3b21e62c7854035a6f2e22a578bbc097d69602f347714"},
      {"w96f32.wav levels 3 whole",
       "0877f1d0d50402675541ab4a0d456f942e01f9ec1606ccfa1d577b2951f783d4"},
      {"w96f32.wav levels 3 region",
       "66c26b9eb6a3ad80891a48b55a50b8a128880b3e13054f4878baf480bfcc6e11"},
      {"w96f32.wav levels 4 whole",
       "7c48cb3542d021df8c69191a995e443dc5100f9583e1b1480eb905e975f813a1"},
      {"w96f32.wav levels 4 region",
       "d8e0c93364e1a145af95864d307c03b8db592d7375c6645862d1bf8a88a9ca14"},
      {"w96f32.wav levels 5 whole",
       "2cab6e0a83bf862aa248ca9ee2f0c6a817fbe22e83e0757579457a085166364e"},
      {"w96f32.wav levels 5 region",
       "f50bce6b63445d4fe275d60bacb0c5b14a405e0cf73fc6b3ca9f4a9642008c23"},
      {"w96f32.wav levels 6 whole",
       "4f2d5b04b9dd05fedbd5dfdc4f1c756c75867b2b4d4e2a59ae462d0db16f62cc"},
      {"w96f32.wav levels 6 region",
       "8133f6554541dc7901be59980ca74f7ebb2179d41636faa47049f12c854a05f0"},
      {"w96f32.wav levels 7 whole",
       "b6406738b84cbd2d6b06838c8c23002fc361e1f42780680f4baad68c562a7984"},
      {"w96f32.wav levels 7 region",
       "fa2d773672ca61fbaf5b45c70ba21a0c2fcec3364edc10ae41ee7e1408ba394b"},
      {"w32m16.wav levels 1 whole",
       "b9a77e92ea16d9b376b62c9071b8593e639aeac31c0eb290f197dfafd9ea97cc"},
      {"w32m16.wav levels 1 region",
       "7454c75cf13363d73b28e1315404744760b564094fa37fda744e1eb3ea74fd73"},
      {"w32m16.wav levels 2 whole",
       "d4ad5c02f37a864daa38e71554a6cfd384113ca390fe5a70e46122e3bdf3e063"},
      {"w32m16.wav levels 2 region",
       "b3cecf52fd36427a321ac2e3e2cd6a4154c19752ff889a135c79816d904b9cd7"},
      {"w32m16.wav levels 3 whole",
       "42691c0cbc1591b0b94c64692b6f39d03ed25fe8b893db91c5b5535469296836"},
      {"w32m16.wav levels 3 region",
       "0db875c8566c4ec031f892be8cbcfc9cdf37450e3ef2a9ac160df09b4e06b19c"},
      {"w32m16.wav levels 4 whole",
       "0059600b817d68abb359a6e9aae10dd42ab579c7a7e875e11bc2ba38a12599c3"},
      {"w32m16.wav levels 4 region",
       "fd40021b603a4eb0fa6b0125258b7b4f6c45cd5488246fa240a4330cd7af36b4"},
      {"w32m16.wav levels 5 whole",
       "af447881bd248bf9e5b9f016f6505eceb4d8395ff67e66a5b63f576c1e88051a"},
      {"w32m16.wav levels 5 region",
       "828c970104531db77385f3a7beae79061c8c64abff3ae6997117c5a89b307ed1"},
      {"w32m16.wav levels 6 whole",
       "1d58d67911e8027a33ccf8c745f95649d15ad3efa91b2cc6750f7b9fd8117414"},
      {"w32m16.wav levels 6 region",
       "a198fd7f9137ff87939bd1bb41c8e07033d08b8fcf6c9d55596ac102eb53c98b"},
      {"w32m16.wav levels 7 whole",
       "bb19cfdde6d8da8549029e83c5be7000078de84c45291ea3a1082d1589cbe813"},
      {"w32m16.wav levels 7 region",
       "7468738220e07e32d90e60bf6d5432f8fa2b3bcc862cba6af3baff712e6ef146"},
      {"d64.dsf levels 1 whole",
       "e96d4e7d0d12e0a9bde985a2217896a62a550d21325c20494bb078e444d9ac4f"},
      {"d64.dsf levels 1 region",
       "ee19689bae73937aac9a7bcb1450babf84054e5086a348127e31a8b798556a72"},
      {"d64.dsf levels 2 whole",
       "b74e0250bd490338fed77b7c6880cdffc92bc977564298a2873feb0ead1d9465"},
      {"d64.dsf levels 2 region",
       "90a76d147e30a910b146dceeede3bac34eb7f7096cc8da2fb51230304050c017"},
      {"d64.dsf levels 3 whole",
       "9ce6c535586e75e77051970f2388e89450491dffa431fbadd8639c92084e7aa2"},
      {"d64.dsf levels 3 region",
       "5439f45410fbd98cfddaed65d639f0bf5daa5a4f12bbf0ea25faf8921cb73939"},
      {"d64.dsf levels 4 whole",
       "57c894cd64b1a74497b56f29ab0410b3b0a395e0e437fd6335ce494e6b243feb"},
      {"d64.dsf levels 4 region",
       "f2f3ab2f3503e21d300372383ee5b677872788ed9fe16f12f9ce8aa1d3479422"},
      {"d64.dsf levels 5 whole",
       "5fd77ee1062b8d2ca6b2752daf6447d60116c3119205d0aeb82263fd63821f53"},
      {"d64.dsf levels 5 region",
       "4d91e073ca2e465702cf042bf9ebd4b3b5fec53f86efceec384fa4fb6a09b69d"},
      {"d64.dsf levels 6 whole",
       "4afbee4b33f0f6c070a4a367150e890ebe432f78c0dee2d0ab44a5297270b3c8"},
      {"d64.dsf levels 6 region",
       "525a755d6e7d1b4961ef60fa91873c129ad558d26c9aeb01cee35e44d699cb3b"},
      {"d64.dsf levels 7 whole",
       "0532e1567ea3f2fc4d87487f1b8122763d7efb4b5fc1088d12e9255102de9ca8"},
      {"d64.dsf levels 7 region",
       "1159322c5f01d9de34db26004263e490fbeea15eec533ca65d669968fa108445"},
      {"d64.dff levels 1 whole",
       "e96d4e7d0d12e0a9bde985a2217896a62a550d21325c20494bb078e444d9ac4f"},
      {"d64.dff levels 1 region",
       "ee19689bae73937aac9a7bcb1450babf84054e5086a348127e31a8b798556a72"},
      {"d64.dff levels 2 whole",
       "b74e0250bd490338fed77b7c6880cdffc92bc977564298a2873feb0ead1d9465"},
      {"d64.dff levels 2 region",
       "90a76d147e30a910b146dceeede3bac34eb7f7096cc8da2fb51230304050c017"},
      {"d64.dff levels 3 whole",
       "9ce6c535586e75e77051970f2388e89450491dffa431fbadd8639c92084e7aa2"},
      {"d64.dff levels 3 region",
       "5439f45410fbd98cfddaed65d639f0bf5daa5a4f12bbf0ea25faf8921cb73939"},
      {"d64.dff levels 4 whole",
       "57c894cd64b1a74497b56f29ab0410b3b0a395e0e437fd6335ce494e6b243feb"},
      {"d64.dff levels 4 region",
       "f2f3ab2f3503e21d300372383ee5b677872788ed9fe16f12f9ce8aa1d3479422"},
      {"d64.dff levels 5 whole",
       "5fd77ee1062b8d2ca6b2752daf6447d60116c3119205d0aeb82263fd63821f53"},
      {"d64.dff levels 5 region",
       "4d91e073ca2e465702cf042bf9ebd4b3b5fec53f86efceec384fa4fb6a09b69d"},
      {"d64.dff levels 6 whole",
       "4afbee4b33f0f6c070a4a367150e890ebe432f78c0dee2d0ab44a5297270b3c8"},
      {"d64.dff levels 6 region",
       "525a755d6e7d1b4961ef60fa91873c129ad558d26c9aeb01cee35e44d699cb3b"},
      {"d64.dff levels 7 whole",
       "0532e1567ea3f2fc4d87487f1b8122763d7efb4b5fc1088d12e9255102de9ca8"},
      {"d64.dff levels 7 region",
       "1159322c5f01d9de34db26004263e490fbeea15eec533ca65d669968fa108445"},
      {"d64.wsd levels 1 whole",
       "e96d4e7d0d12e0a9bde985a2217896a62a550d21325c20494bb078e444d9ac4f"},
      {"d64.wsd levels 1 region",
       "ee19689bae73937aac9a7bcb1450babf84054e5086a348127e31a8b798556a72"},
      {"d64.wsd levels 2 whole",
       "b74e0250bd490338fed77b7c6880cdffc92bc977564298a2873feb0ead1d9465"},
      {"d64.wsd levels 2 region",
       "90a76d147e30a910b146dceeede3bac34eb7f7096cc8da2fb51230304050c017"},
      {"d64.wsd levels 3 whole",
       "9ce6c535586e75e77051970f2388e89450491dffa431fbadd8639c92084e7aa2"},
      {"d64.wsd levels 3 region",
       "5439f45410fbd98cfddaed65d639f0bf5daa5a4f12bbf0ea25faf8921cb73939"},
      {"d64.wsd levels 4 whole",
       "57c894cd64b1a74497b56f29ab0410b3b0a395e0e437fd6335ce494e6b243feb"},
      {"d64.wsd levels 4 region",
       "f2f3ab2f3503e21d300372383ee5b677872788ed9fe16f12f9ce8aa1d3479422"},
      {"d64.wsd levels 5 whole",
       "5fd77ee1062b8d2ca6b2752daf6447d60116c3119205d0aeb82263fd63821f53"},
      {"d64.wsd levels 5 region",
       "4d91e073ca2e465702cf042bf9ebd4b3b5fec53f86efceec384fa4fb6a09b69d"},
      {"d64.wsd levels 6 whole",
       "4afbee4b33f0f6c070a4a367150e890ebe432f78c0dee2d0ab44a5297270b3c8"},
      {"d64.wsd levels 6 region",
       "525a755d6e7d1b4961ef60fa91873c129ad558d26c9aeb01cee35e44d699cb3b"},
      {"d64.wsd levels 7 whole",
       "0532e1567ea3f2fc4d87487f1b8122763d7efb4b5fc1088d12e9255102de9ca8"},
      {"d64.wsd levels 7 region",
       "1159322c5f01d9de34db26004263e490fbeea15eec533ca65d669968fa108445"},
      {"d128.dsf levels 1 whole",
       "39514bca6e56f5cb1f4d78b254083300754f3c6f77de884d0f384029bc488d66"},
      {"d128.dsf levels 1 region",
       "7e20ef1ef2a24a596ccaa3fc1554436b170d4fbe54f0d6e82bb43ca68ba46c50"},
      {"d128.dsf levels 2 whole",
       "1526de1accf1e358fbaa7e33156ab5362527a4582e107bee59ef953ed621dec4"},
      {"d128.dsf levels 2 region",
       "1e6909150a1e808c863d0f277c884ab6fcb7eb1f2d40c8a0234ca6146d3cdf7d"},
      {"d128.dsf levels 3 whole",
       "77c7285c853153a6eb538f153a0c0719e96fc48bfbaf745b638afeebb5bf5baf"},
      {"d128.dsf levels 3 region",
       "3ac5f496f512eeb7855bf6d43d0c3bc7383a4504c9f8fded851f33ff118c1b77"},
      {"d128.dsf levels 4 whole",
       "fc958f43b3007e59f443c4950c35aa4327981b8898e8d1470432b436fc7b20a8"},
      {"d128.dsf levels 4 region",
       "611f7fc7170065b0eabb27778698fb1d5cf293eef149d7d6eee0cd64a16d0303"},
      {"d128.dsf levels 5 whole",
       "d7ed8d8bed32001078ce4c709d9df606aa49ab76867ebb94f13e03349bc10c81"},
      {"d128.dsf levels 5 region",
       "1f45e50e4d4818e79a8f98b6c67d58e96ce262bc4d6b955992d918ebea7489a8"},
      {"d128.dsf levels 6 whole",
       "d7079456b1076d8c2e4899b0d2503914ff961a27f0cc2c92632076f406806a49"},
      {"d128.dsf levels 6 region",
       "c763f9b3d5604dad6b3fb14310a51fffd2e78b81d8662fa3f2cbacb6dfc93a46"},
      {"d128.dsf levels 7 whole",
       "9836d66b680c3f7b70a217d28066bc07e55d6992ec0c336a19a828b558020953"},
      {"d128.dsf levels 7 region",
       "c43ad1b85711804fdc6402586e255e22b68c519d597c11b98a4e69222e83f1e8"},
      {"d64m.dsf levels 1 whole",
       "3026246883188cbdf705f5ca1a82fdef1eaa95e08394105889896fc3a8c31b1a"},
      {"d64m.dsf levels 1 region",
       "36300341d042f923430e1e97dd553a807565511b66d45dd05bc3b63d1fd93be8"},
      {"d64m.dsf levels 2 whole",
       "21dee2bd28700472bce88987c3e17ca812e6b9cedaa5252fa9b29eaec4848ae4"},
      {"d64m.dsf levels 2 region",
       "d71da517f82e4ac32406fb5dc16471c67e2b6f5935e8fc3abc921ef1cfb9d1c9"},
      {"d64m.dsf levels 3 whole",
       "5dbfbf1fb74c5bee21ae85327990a24d49c120c9b3e294f69e3dd04f0a854742"},
      {"d64m.dsf levels 3 region",
       "67efdbf47bb970185f4f51250fbbed838b12ba7c7e2ad6e953255f64cdd556ec"},
      {"d64m.dsf levels 4 whole",
       "dfa6c6fe3f076f69306008f85fd7cb47bbc07a66553484b53dfde25211387897"},
      {"d64m.dsf levels 4 region",
       "0aba942bb5e376dddb6d0dba1db2167b344b1de5f7a9fae69081a775655d9871"},
      {"d64m.dsf levels 5 whole",
       "f1bc62e54e9862ba7334e9c48d2338de941608117df13bca2602f1add51aa699"},
      {"d64m.dsf levels 5 region",
       "532bcbd7ecd8b1e1b6162dd44663b217ebb5b29e4a8e1efddc95a52286ee6af6"},
      {"d64m.dsf levels 6 whole",
       "5df304edfc6cf1579c48b0e561dee618dacb16294af8b6773999cf7592f0c80c"},
      {"d64m.dsf levels 6 region",
       "81be835b91a57ab86bfaeff0a8920726fb57665a660c4d7941589e494e0d6b84"},
      {"d64m.dsf levels 7 whole",
       "3d8d5da8bc68c1d1cc1f0b42dcf9a85484bbfe17635cb571aa2f4f3345e16f9f"},
      {"d64m.dsf levels 7 region",
       "b17925f3b2f83de1801ed54bb8d7343fb1d8331ec19164aef2c5c5991ed3399e"},
  };
  expectSums(got, want);
}

// Combines of each type, and the information records of every source and of
// the combined files.
TEST_F(OutputCorpus, CombinesAndInformation) {
  Sums got;
  // Reads the record of one file with room for its marks and adds a sum under "info" and the file
  // name. The return code is hashed with the fields instead of being asserted, so a change in it
  // shows up as a changed sum.
  auto information = [&](const std::string& name) {
    std::u16string p = tb::u16(path(name));
    tAudioFileRawMark marks[kTmMarkCapacity];
    // The whole array is hashed below, including entries that no mark fills. Clearing it as raw
    // memory also covers any padding inside the entries, which would otherwise differ from run to
    // run.
    std::memset(marks, 0, sizeof marks);
    tAudioFileRawInfo info{};
    info.marks = marks;
    const int r = getAudioFileInformation(tb::wp(p), reinterpret_cast<unsigned*>(&info));
    // The fields are copied out one by one because the record also holds the address of the marks
    // array, which is not the same in each run. An array of plain unsigned values has no padding
    // either, so the hashed bytes are fully determined.
    const unsigned fields[] = {unsigned(r),     info.fs,        info.bits,       info.channels,
                               info.dataOffset, info.sizeHigh,  info.sizeLow,    info.fileType,
                               info.formatTag,  info.markCount, info.timeRefLow, info.timeRefHigh};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(reinterpret_cast<const char*>(fields), int(sizeof fields));
    h.addData(reinterpret_cast<const char*>(marks), int(sizeof marks));
    got.push_back({"info " + name, h.result().toHex().toStdString()});
  };
  testing::internal::CaptureStdout();
  // Head names are distinct, so each combined file gets an "info" row of its own. The table covers
  // integer and floating point WAV, DSF in stereo and mono, and DSDIFF.
  const struct {
    const char* src;
    int type;
    const char* head;
  } combines[] = {{"w44s16.wav", kTmFileWav, "c.wav"},
                  {"w96f32.wav", kTmFileWav, "cf.wav"},
                  {"d64.dsf", 2, "c.dsf"},
                  {"d64m.dsf", 2, "cm.dsf"},
                  {"d64.dff", 3, "c.dff"}};
  for (const auto& c : combines) {
    // Head and tail are both copies of the same source, so a file is joined to itself. Working on
    // copies keeps the sources intact, which matters because their information records are read
    // after this loop.
    const std::string bytes = drv::readFile(path(c.src));
    ASSERT_TRUE(tb::writeFile(path(c.head), std::vector<uint8_t>(bytes.begin(), bytes.end())));
    ASSERT_TRUE(tb::writeFile(path("tail"), std::vector<uint8_t>(bytes.begin(), bytes.end())));
    // The tail takes the extension of its source; strrchr returns the text from the last dot on,
    // dot included, so "w44s16.wav" gives "tail.wav". A source name in the table therefore has to
    // contain a dot.
    const std::string tailName = std::string("tail") + std::strrchr(c.src, '.');
    std::rename(path("tail").c_str(), path(tailName).c_str());
    // Named variables, not temporaries, so the paths stay alive for the whole of the combine call.
    // The working file is placed in the scratch directory as well.
    std::u16string h = tb::u16(path(c.head)), t = tb::u16(path(tailName)),
                   tmp = tb::u16(path("_SculptEditorRiffTemp.bin"));
    // Apart from the channel count the header parameters stay zero, and they are built anew for
    // each combine so nothing is handed on from the one before.
    tBwfHdrParam hdr{};
    hdr.channels = 2;
    int progress = 0;
    ASSERT_EQ(combineFiles(c.type, tb::wp(h), tb::wp(t), tb::wp(tmp), &hdr, &progress), 0) << c.src;
    // The joined result is found under the head's name, so that is the file summed. Its
    // information record is read next, which checks that the new sizes and marks can be read back
    // by the library.
    got.push_back({std::string("combine ") + c.src, fileSum(path(c.head))});
    information(c.head);
  }
  for (const char* s :
       {"w44s16.wav", "w48s24.wav", "w96f32.wav", "w88i32.wav", "w192s24.wav", "w8s16.wav",
        "w32m16.wav", "d64.dsf", "d64.dff", "d64.wsd", "d128.dsf", "d64m.dsf"})
    information(s);
  testing::internal::GetCapturedStdout();
  // Five combines with two rows each and twelve sources make 22 rows. If a "combine" row changes
  // while its "info" row holds, the difference lies in bytes that the information record does not
  // reflect.
  const std::map<std::string, std::string> want = {
      {"combine w44s16.wav", "1cfe6ebadb0ae59ae0afe1bf4536b49c8087a76bfedd807796da192a0553caff"},
      {"info c.wav", "e49cb66c2bee2fc522dfa9284491f085feb52c7e58174536e3c836ac4dd1d783"},
      {"combine w96f32.wav", "7a20157d6605b6e7c006f6cfc8bbdc41dc1162e36ed3490a136e639a3e8b2c77"},
      {"info cf.wav", "65a8dfdee664dec4df87394cada67f4d1f5618ab49740c0b09762ac2cc1816c9"},
      {"combine d64.dsf", "e1ee2e04e137ba5df5116a3ae9131b19ef4136bdbea3cab53e4c5e6e1fc65ca1"},
      {"info c.dsf", "d8f665b97c811a6cc268f354a3cd7408fc8dc2757c2564a66aeaa45a5842744b"},
      {"combine d64m.dsf", "869b5ecd698168d5cc6ab8c5082bf25946870207991ff7a70e5441cc8712c764"},
      {"info cm.dsf", "315b4c443a3cebba05175792dd1834e2b7ca23c0bec054eefa633cde7cf6d5af"},
      {"combine d64.dff", "4fe5fa6234fcdc47e47e1335338d6f3bf7df1d65428d955bfbbc3fe07dcfc94f"},
      {"info c.dff", "248536d891c6dc065bfaf9048de52eb9c551c7bf4e49ef6e6e812414276e8959"},
      {"info w44s16.wav", "e6af9398999a49caad9358386b5b96189116347796cc3c6e43863b0a3aa46834"},
      {"info w48s24.wav", "aa31b697083d8a6b6c92bdccca28365a9ae14b3b4714acd7dfbe5545d20d3239"},
      {"info w96f32.wav", "1b4a57deccd46cc340bbbc4ad6bc417ae2d15d5cf8126ee695b8b33e52a5c622"},
      {"info w88i32.wav", "1d531b1ed9410d0f06c558f0ff1e325360efd1223785c8b58757ef9ed50a4a62"},
      {"info w192s24.wav", "21505f7586cfbea06e3dbbe3336303b83f3465b7c629cfeeb77aa273a05d80c6"},
      {"info w8s16.wav", "324d50115e0dc0ae1a82261c76343f99f06dc01b117d3f2c398c93fe3436f7fa"},
      {"info w32m16.wav", "3c453ab31fd0f38dc431111c56f61fa95fdf97478d14a30f9089210bde424765"},
      {"info d64.dsf", "5b0bbc62f9461ada6c99740ddfa8471de11ace6cad7a63309da0b158bf704fb7"},
      {"info d64.dff", "5860d6e674d7942570f382563c51c6f756280e3ee3dd67ccbd574a68a00eea3c"},
      {"info d64.wsd", "d4b6e5bfe33196e667100368226dff95895d2aa1129cc8fc50b4808df448b1ac"},
      {"info d128.dsf", "71ca3a17afd014fffd10d256d493eb7ecfb28d28c0b3f954e150b59b952bdacc"},
      {"info d64m.dsf", "fc21f6ee66f3efa9070c015460dd6e8db89ddd9e9061390862a466c8a3bf1750"},
  };
  expectSums(got, want);
}

}  // namespace
