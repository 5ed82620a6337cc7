#pragma once
// Playing a whole file through the producer as the main window asks for it:
// the virtual device's id by name, the device rate's table index, and the
// playback request (file facts from the library, 24-bit stereo output at
// 0 dB, the whole file).
#include <gtest/gtest.h>

#include <QObject>
#include <QString>
#include <atomic>
#include <string>

#include "audio/audioEngine.h"
#include "audio/audioThread.h"
#include "audio/coreAudioWrap.h"
#include "audio/libLocator.h"
#include "audio/renderState.h"
#include "engine/gainEnvelope.h"
#include "tests/support/testEnv.h"

namespace pbt {

// A suite's producer on the build tree's library, the render as the device
// layer's hook: `result` and `done` receive the end of all transactions.
// False (the producer is still made) when the library did not load.
inline bool startProducer(audioThread*& producer, std::atomic<int>* result,
                          std::atomic<bool>* done) {
  tonmorphLib_setOverride(QStringLiteral(TONMORPH_LIB));
  initAudioIoParameters();
  producer = new audioThread;
  if (!producer->libraryLoaded()) return false;
  initAudioIO_parameters();
  setAudioIoThreadId(producer->registryIndex());
  QObject::connect(producer, &audioThread::allTransactionsDone_, [result, done](int r) {
    result->store(r);
    done->store(true);
  });
  CCoreAudioIOThread::setRenderHook(&eng::bufferSwitchCoreAudioQueue);
  CCoreAudioIOThread::setQueueDrainSeconds(0.05);
  return true;
}

// Undoes startProducer.
inline void stopProducer(audioThread*& producer) {
  CCoreAudioIOThread::setRenderHook(nullptr);
  delete producer;
  producer = nullptr;
  tonmorphLib_setOverride(QString());
}

// The index of `rate` in the engine's rate table, -1 when it is not there.
inline int rateIndex(unsigned rate) {
  for (int i = 0; i < 32; ++i)
    if (eng::sFsTable[i] == rate) return i;
  return -1;
}

// The id of the device called `name` (after dev.getDevNames()), -1 if none.
inline int deviceId(const CCoreAudioIOThread& dev, const QString& name) {
  int id = -1;
  for (int i = 0; i < dev.mDevCount; ++i)
    if (dev.mDevNames[i] == name) id = int(dev.mDevIds[i]);
  return id;
}

// Reads `src`'s facts with the library into `fi` and fills `p` and the
// volume items `vol` (kDspVolItems of them) for playing all of it at
// `rate`. False, with a test failure, when the library cannot read it.
inline bool wholeFileRequest(const std::string& src, const std::string& dst, unsigned rate,
                             tTonmorphParam* p, tAudioFileInfo* fi, tDspVolItem* vol) {
  std::u16string path16 = tb::u16(src);
  auto info = reinterpret_cast<int (*)(short*, unsigned int*)>(
      tonmorphLib_resolve("getAudioFileInformation"));
  EXPECT_NE(info, nullptr);
  if (!info) return false;
  tAudioFileRawMark marks[kTmMarkCapacity];
  tAudioFileRawInfo raw{};
  raw.marks = marks;
  const int st = info(tb::wp(path16), reinterpret_cast<unsigned*>(&raw));
  EXPECT_EQ(st, 0);
  if (st != 0) return false;
  audioFileInfo_fromRaw(raw, fi);
  p->srcPath = QString::fromStdString(src);
  p->dstPath = QString::fromStdString(dst);
  p->fsIndex = unsigned(rateIndex(rate));
  p->fileType = 0;
  p->bits = 24;
  p->srcChannels = fi->channels;
  p->dstChannels = 2;
  p->com.command = kTmCommandPlayback;
  p->com.inSample = 0;
  p->com.outSample = (long long)fi->totalSamples;
  p->com.stream = 0;
  tWaveEditParam edit{0, 0, 1.0, 0, (long long)fi->totalSamples};
  for (int i = 0; i < kDspVolItems; ++i) vol[i] = tDspVolItem{-1, 0.0, 0.0, 0};
  setDspVolume(0, &edit, fi->fs, rate, 0, vol);
  return true;
}

}  // namespace pbt
