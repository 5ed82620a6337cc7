// The FLAC decode worker: turns a FLAC file into a 64-bit float WAV file
// (the application's WAV writer, no "bext") on a worker thread, one decode
// per command, and reports each decode's end.
//
// The WAV's sizes always describe the samples actually written, so a
// stopped, damaged or failed decode leaves either no file (negative result)
// or a consistent shorter one (result 0).
#ifndef SCULPT_AUDIO_FLAC2WAVTHREAD_H
#define SCULPT_AUDIO_FLAC2WAVTHREAD_H

#include "audio/workerThread.h"
#include "engine/tonmorphTypes.h"

#include <QString>

#include <atomic>

// How the main window's open path places a file: 0 into slot 0, dropping the
// other slots; 1 as a further slot.
enum tFileOpenMode : int {
  kFileOpenNew = 0,
  kFileOpenAdd = 1,
};

// Facts of the last decoded stream ({1, 44100, 2, 16} when no STREAMINFO
// block was seen).
struct tFlacFileInfo {
  unsigned long long totalSamples;
  unsigned int sampleRate;
  unsigned int channels;
  unsigned int bitsPerSample;
};

// Completion record of one decode, owned by the thread.
struct tFlac2WavMessages {
  int result = 0;
  QString source;       // the FLAC file
  QString destination;  // the WAV file
  tFileOpenMode mode = kFileOpenNew;
};

// Results of a decode.
enum tFlacResult : int {
  kFlacOk = 0,            // decoded (or stopped, or cut short by damage): a consistent WAV
  kFlacErrWrite = -1,     // the WAV could not be created or written, or no decoder
  kFlacErrSource = -2,    // not a decodable FLAC stream: no frame was delivered
  kFlacErrChannels = -3,  // more than 2 channels, or a frame with another channel count
};

// Command base of the FLAC worker.
class flacTransaction : public workerCommand {
 public:
  virtual int apply(QString source, QString destination, std::atomic<bool>* stop,
                    std::atomic<int>* progress, tID3tagInfo* tag, tFlacFileInfo* info) = 0;
};

// Decodes source into destination. Progress (0..100, may be null) follows
// the frames written; an embedded picture goes to tag->albumArtPath (the
// last PICTURE block wins). On a negative result no destination file is left.
class ClassFlac2Wav : public flacTransaction {
 public:
  int apply(QString source, QString destination, std::atomic<bool>* stop,
            std::atomic<int>* progress, tID3tagInfo* tag, tFlacFileInfo* info) override;
  static int flac2wav(const QString& source, const QString& destination, std::atomic<bool>* stop,
                      std::atomic<int>* progress, tID3tagInfo* tag, tFlacFileInfo* info);
};

class flac2wavThread : public workerQueue<flacTransaction> {
  Q_OBJECT

 public:
  explicit flac2wavThread(QObject* parent = nullptr);
  ~flac2wavThread() override;

  // Stores the request for the next addTransaction (owner's thread). The
  // progress integer and the tag record must outlive the decode.
  void setParameters(QString source, QString destination, tFileOpenMode mode,
                     std::atomic<int>* progress, tID3tagInfo* tag);
  // Facts of the last decoded stream.
  void getFlacFileInfo(tFlacFileInfo* info) const;

 signals:
  // After every command, from the worker thread; the record stays valid
  // until the next command ends.
  void flac2wavCompleted(tFlac2WavMessages* messages);

 protected:
  std::unique_ptr<workerRequest> takeRequest(workerCommand* cmd) override;
  long long applyCommand(flacTransaction* cmd, workerRequest* req) override;
  void commandFinished(workerRequest* req, long long result, bool cancelled) override;

 private:
  QString mSource;
  QString mDestination;
  tFileOpenMode mMode = kFileOpenNew;
  std::atomic<int>* mProgress = nullptr;
  tID3tagInfo* mTag = nullptr;
  tFlac2WavMessages mMessages;           // guarded by mMutex
  tFlacFileInfo mInfo{1, 44100, 2, 16};  // guarded by mMutex
};

#endif
