// The engine's free accessor functions over its shared state, and the
// library locator.
#include "audio/audioEngine.h"
#include "audio/audioThread.h"
#include "audio/libLocator.h"
#include "audio/renderState.h"
#include "tests/support/testEnv.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <cmath>
#include <fstream>

namespace {

// Engine state is process-wide (the eng:: variables), so it is reset on both sides of a test. A
// test may leave a peak, a thread status or a recording count behind without changing what the
// next one sees.
class EngineAccess : public ::testing::Test {
 protected:
  void SetUp() override { eng::resetEngineState(); }
  void TearDown() override { eng::resetEngineState(); }
};

TEST_F(EngineAccess, MasterVolumeTable) {
  struct Case {
    double dB;
    double factor;
    double storedDb;
  };
  // The table pins the mute threshold: -100 dB gives factor 0 and is stored as -300, while -99.9
  // dB still goes through 10^(dB/20). Both lanes must hold the same factor. The comparisons are
  // exact, so the expected values are built with std::pow instead of rounded decimals.
  const Case cases[] = {
      {-100.0, 0.0, -300.0}, {-99.9, std::pow(10.0, -99.9 / 20.0), -99.9},
      {0.0, 1.0, 0.0},       {6.0, std::pow(10.0, 6.0 / 20.0), 6.0},
      {-300.0, 0.0, -300.0},
  };
  for (const Case& c : cases) {
    setMasterVolDsp(c.dB);
    EXPECT_EQ(eng::sMasterVol[0].load(), c.factor) << c.dB;
    EXPECT_EQ(eng::sMasterVol[1].load(), c.factor) << c.dB;
    EXPECT_EQ(eng::sMasterVoldB.load(), c.storedDb) << c.dB;
  }
}

TEST_F(EngineAccess, WatchdogCountsDownAndExpires) {
  setWDT(100);
  struct Step {
    int ms;
    bool expired;
    int left;
  };
  // Expiry is reported when a step asks for more than is left, not when the count reaches zero.
  // From 100, two steps of 45 leave 10, and a step of 10 uses that up without expiring. The next 1
  // ms finds nothing left and expires, with the count staying at 0. A step of 0 never asks for
  // more than is left.
  const Step steps[] = {
      {45, false, 55}, {45, false, 10}, {10, false, 0}, {1, true, 0}, {0, false, 0}};
  for (const Step& s : steps) {
    EXPECT_EQ(downCountWDT(s.ms), s.expired) << s.ms;
    EXPECT_EQ(eng::wdtRemain_ms.load(), s.left);
  }
  // Counting down from several threads loses no step.
  setWDT(1000000);
  // Four threads take 10000 steps of 5 ms each, 200000 in all, which leaves 800000 of the million.
  // The start value is large enough that the stop at zero cannot hide a lost step.
  std::vector<std::thread> t;
  for (int k = 0; k < 4; ++k)
    t.emplace_back([] {
      for (int i = 0; i < 10000; ++i) downCountWDT(5);
    });
  for (auto& x : t) x.join();
  EXPECT_EQ(eng::wdtRemain_ms.load(), 1000000 - 4 * 10000 * 5);
}

TEST_F(EngineAccess, PeakHoldReadTwiceAndMonoProducer) {
  EXPECT_EQ(getPeakHoldAudio().left, 0.0) << "before any playback";
  eng::peakHoldVal[0].store(1000.0);
  eng::peakHoldVal[1].store(250.0);
  // Reading only asks for a restart through clearPeakHoldF and leaves the held values alone, which
  // is why a second read before the next part returns the same pair.
  const double2 a = getPeakHoldAudio();
  EXPECT_TRUE(eng::clearPeakHoldF.load()) << "the next part restarts the hold";
  const double2 b = getPeakHoldAudio();
  EXPECT_EQ(a.left, 1000.0);
  EXPECT_EQ(a.right, 250.0);
  EXPECT_EQ(b.left, a.left);
  EXPECT_EQ(b.right, a.right);
  // A restart folds the next part's peak in place of the hold.
  eng::foldPeak(10.0, 20.0);
  // 10 replaces the held 1000 although it is smaller, because the pending restart makes the first
  // fold overwrite. The next fold takes the larger value per lane: 5 leaves 10 in place, 30
  // replaces 20.
  EXPECT_EQ(eng::peakHoldVal[0].load(), 10.0);
  eng::foldPeak(5.0, 30.0);
  EXPECT_EQ(eng::peakHoldVal[0].load(), 10.0);
  EXPECT_EQ(eng::peakHoldVal[1].load(), 30.0);

  audioThread producer;
  tAudioFileInfo mono;
  mono.channels = 1;
  producer.setParam(kCmdPlay, nullptr, &mono, nullptr, nullptr, 0, nullptr);
  // The registry index links the peak reader to this producer and its one-channel file. The right
  // value is then 10 from lane 0, not the 30 still held in lane 1.
  setAudioIoThreadId(producer.registryIndex());
  const double2 m = getPeakHoldAudio();
  EXPECT_EQ(m.left, 10.0);
  EXPECT_EQ(m.right, 10.0) << "lane 0 in both for a mono file";
  // The index refers to a local producer, so it is withdrawn before that object goes out of scope.
  setAudioIoThreadId(-1);
  gAudioThread_clearPeakAudio();
  EXPECT_EQ(getPeakHoldAudio().right, 0.0);
}

TEST_F(EngineAccess, RecordBlocksAndInputMonitor) {
  double2 block[4];
  // The last valid block index is 255 and the first invalid ones are 256 for the block and 8 for
  // the first index. The valid entry must survive both ignored calls.
  gAudioThread_setMonitorBuffer(3, 255, block);
  gAudioThread_setMonitorBuffer(3, 256, block);  // outside: ignored
  gAudioThread_setMonitorBuffer(8, 0, block);    // outside: ignored
  ASSERT_NE(getRecBuffer(3), nullptr);
  EXPECT_EQ(getRecBuffer(3)[255], block);
  EXPECT_EQ(getRecBuffer(8), nullptr);
  EXPECT_EQ(tellRecordableBlocks(3), 0);
  subRecordableBlocks(3, 2);
  // The count is signed and not clamped: taking 2 from 0 gives -2 until initRecordableBlocks sets
  // it back.
  EXPECT_EQ(tellRecordableBlocks(3), -2);
  initRecordableBlocks(3);
  EXPECT_EQ(tellRecordableBlocks(3), 0);
  EXPECT_EQ(tellCurrentCaptureBlockNumber(3), 0);
  EXPECT_EQ(getSamplesPerBlock(), 0);
  // Both start at 1 so that the zeros below prove the call wrote them.
  double2 pos{1, 1}, neg{1, 1};
  gAudioThread_getMoniPeak(&pos, &neg);
  EXPECT_EQ(pos.left, 0.0);
  EXPECT_EQ(neg.right, 0.0);

  // Switching the monitor on sets the fade target to 1.0. Switching it off lowers the target to 0
  // only while threadStatus is 0.
  gAudioThread_setMonitorStatus(true);
  EXPECT_EQ(eng::CFadeVolLpf.targetPair().left, 1.0);
  eng::threadStatus.store(1);
  gAudioThread_setMonitorStatus(false);
  EXPECT_EQ(eng::CFadeVolLpf.targetPair().left, 1.0) << "playing: the target stays";
  eng::threadStatus.store(0);
  gAudioThread_setMonitorStatus(false);
  EXPECT_EQ(eng::CFadeVolLpf.targetPair().right, 0.0);
}

TEST_F(EngineAccess, SmallSettersAndReaders) {
  // -1 shows that the call writes the length even when there is nothing to analyse. The returned
  // buffer is still valid to read.
  int len = -1;
  double* spec = getPlayingFftAnalyzing(1, &len);
  EXPECT_EQ(len, 0);
  ASSERT_NE(spec, nullptr);
  EXPECT_EQ(spec[0], 0.0);
  // The two lanes lie in one array, 65536 doubles apart.
  EXPECT_EQ(getPlayingFftAnalyzing(0, &len) + 65536, spec);

  setDsdPureOrNot(true);
  EXPECT_TRUE(eng::sDsdPure.load());
  audioThread t;
  t.setMeteringPoint(kMeterAfterVolume);
  EXPECT_EQ(eng::sMeteringPoint.load(), 1);
  t.setMeteringPoint(static_cast<eMeteringPoint>(5));
  EXPECT_EQ(eng::sMeteringPoint.load(), 1) << "other values are ignored";
  t.setForceStatus(0);
  EXPECT_EQ(t.getStatus(), 0);
  // The cast address is only a recognisable non-null value, so that the change to null can be
  // seen.
  eng::sDownSampleBuf0[2].store(reinterpret_cast<double2**>(&t));
  gAudioThread_clearTrackInfo(2);
  EXPECT_EQ(eng::sDownSampleBuf0[2].load(), nullptr);
  eng::playingSample.store(77);
  EXPECT_EQ(getPlayingSample(), 77u);
  tMixParam mix;
  __atomic_store_n(&mix.trackCount, 3u, __ATOMIC_RELAXED);
  gAudioThread_setMixParam(&mix);
  EXPECT_EQ(eng::mixTrackCount(), 3u);
  EXPECT_EQ(getDsmStatus(0), eng::CDsm5th.pureActive[0]);
  EXPECT_EQ(getDsmStatus(2), 0);
}

TEST_F(EngineAccess, TrackFileRecordFromTheRawRecord) {
  struct Case {
    unsigned fs, bits, channels, sizeHigh, sizeLow;
    unsigned long long samples, seconds;
  };
  // Samples are data bytes * 8 / bits / channels, and seconds are samples / fs in whole numbers.
  // 1440000 bytes at 24 bits and 2 channels give 240000 samples, or 5 s at 48 kHz. The third row
  // has only the high size word set, so dropping it would give 0 samples. A zero rate still yields
  // 1000 / 4 = 250 samples but 0 seconds.
  const Case cases[] = {
      {48000, 24, 2, 0, 1440000, 240000, 5},
      {2822400, 1, 2, 0, 705600, 2822400, 1},
      {96000, 32, 2, 1, 0, (1ull << 32) / 8, (1ull << 32) / 8 / 96000},
      {44100, 0, 2, 0, 1000, 0, 0},  // a bad record divides by nothing
      {0, 16, 2, 0, 1000, 250, 0},
  };
  for (const Case& c : cases) {
    tAudioFileRawInfo raw{};
    raw.fs = c.fs;
    raw.bits = c.bits;
    raw.channels = c.channels;
    raw.sizeHigh = c.sizeHigh;
    raw.sizeLow = c.sizeLow;
    raw.fileType = 2;
    raw.formatTag = 1;
    raw.timeRefLow = 5;
    raw.timeRefHigh = 1;
    tAudioFileInfo fi;
    audioFileInfo_fromRaw(raw, &fi);
    EXPECT_EQ(fi.totalSamples, c.samples) << c.fs;
    EXPECT_EQ(fi.seconds, c.seconds) << c.fs;
    EXPECT_EQ(fi.dataBytes, (static_cast<long long>(c.sizeHigh) << 32) | c.sizeLow);
    EXPECT_EQ(fi.timeReference, (1ll << 32) + 5);
    EXPECT_EQ(fi.fileType, 2);
  }
  tAudioFileInfo d;
  EXPECT_EQ(d.fs, 44100u);
  EXPECT_EQ(d.bits, 16u);
  EXPECT_EQ(d.channels, 2u);
  EXPECT_EQ(d.totalSamples, 0u);
}

TEST(LibraryLocator, SearchesTheExecutableFolderThenLibNeverTheCurrentFolder) {
  tonmorphLib_setOverride(QString());
  const QStringList folders = tonmorphLib_searchFolders();
  ASSERT_EQ(folders.size(), 2);
  // The section call drops the last path part, so /a/b/prog becomes /a/b.
  EXPECT_EQ(folders[0],
            QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().section('/', 0, -2));
  EXPECT_TRUE(folders[1].endsWith(QStringLiteral("/lib")));
  for (const QString& f : folders) EXPECT_TRUE(f.startsWith('/'));
  // A library in the current folder is not found.
  const std::string cwd = std::string(BINARY_DIR) + "/locator_cwd";
  // A real copy of the library is used, so that not finding it is down to the search rule and not
  // to a bad file.
  tb::run("mkdir -p " + tb::shellQuote(cwd) + " && cp " + tb::shellQuote(TONMORPH_LIB) + " " +
          tb::shellQuote(cwd + "/libtonmorph.so.1"));
  std::string oldCwd(4096, 0);
  ASSERT_NE(getcwd(&oldCwd[0], oldCwd.size()), nullptr);
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  const QString found = tonmorphLib_path();
  EXPECT_FALSE(found.startsWith(QString::fromStdString(cwd))) << found.toStdString();
  // The buffer is 4096 characters long, but c_str() is read up to the first NUL, which getcwd
  // placed after the path. The folder is restored because it belongs to the whole process.
  ASSERT_EQ(chdir(oldCwd.c_str()), 0);

  tonmorphLib_setOverride(QStringLiteral(TONMORPH_LIB));
  EXPECT_EQ(tonmorphLib_path(), QStringLiteral(TONMORPH_LIB));
  QLibrary lib;
  ASSERT_TRUE(tonmorphLib_load(&lib));
  EXPECT_NE(lib.resolve("tonmorphert"), nullptr);
  EXPECT_NE(tonmorphLib_resolve("setDecimationFirParam"), nullptr);
  EXPECT_EQ(tonmorphLib_resolve("noSuchEntry"), nullptr);
  // A relative override gives an empty path. It does not fall back to the search folders.
  tonmorphLib_setOverride(QStringLiteral("relative/libtonmorph.so.1"));
  EXPECT_TRUE(tonmorphLib_path().isEmpty()) << "only absolute paths";
  tonmorphLib_setOverride(QString());
}

TEST(LibraryLocator, ProducerWithoutTheLibraryFailsApply) {
  tonmorphLib_setOverride(QStringLiteral("/nonexistent/libtonmorph.so.1"));
  audioThread t;
  EXPECT_FALSE(t.libraryLoaded());
  tTonmorphParam p;
  tAudioFileInfo fi;
  std::atomic<int> result{1};
  // The connection has no receiver object, so Qt runs the lambda in the thread that emits the
  // signal. That is why result is atomic.
  QObject::connect(&t, &audioThread::allTransactionsDone_, [&](int r) { result.store(r); });
  t.setParam(kCmdPlay, &p, &fi, nullptr, nullptr, 0, nullptr);
  t.addTransaction(new ClassTonmorph(2));
  ASSERT_TRUE(t.waitIdle(5000));
  EXPECT_EQ(result.load(), kApplyNoLibrary);
  tonmorphLib_setOverride(QString());
}

}  // namespace
