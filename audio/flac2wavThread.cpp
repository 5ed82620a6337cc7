/*
 * Decodes a FLAC file through libFLAC callbacks into a 64-bit float WAV, and runs that job on a
 * worker thread. flac2wav opens the output and steps the decoder: metadata_callback must see
 * STREAMINFO before write_callback accepts a frame, the first accepted frame writes the header,
 * and the sizes are set once the loop ends. An error inside write_callback travels through
 * mFailure, since libFLAC is only told to abort. The thread class copies its parameters into a
 * request for each command and publishes the stream facts and the result when the command
 * finishes.
 */
#include "audio/flac2wavThread.h"

#include "audio/wavDataSize.h"
#include "engine/packers.h"
#include "formats/vfs.h"
#include "formats/wav.h"

#include <FLAC++/decoder.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr unsigned long long kRiffLimit = 0xFFFFFFFFull;
constexpr unsigned long long kRf64Margin = 65536;

// libFLAC's file decoder writing every frame as 64-bit float samples into
// the WAV stream it is given.
class OurDecoder : public FLAC::Decoder::File {
 public:
  OurDecoder(FILE* out, std::atomic<int>* progress, tID3tagInfo* tag)
      : mOut(out), mProgress(progress), mTag(tag) {}

  // Copies the stream facts when STREAMINFO was seen (0), else -1.
  int getFlacFilesInformation(tFlacFileInfo* info) const {
    // On -1 the caller's record stays untouched, so the defaults flac2wav put there survive.
    if (!mStreamInfoSeen || !info) return -1;
    *info = {mTotalSamples, mSampleRate, mChannels, mBits};
    return 0;
  }

  // Sets the WAV's sizes to the frames written so far; -1 when they did
  // not all reach the file.
  int updateWavDataChunkSize(FILE* file, const short* path) {
    if (!mHeaderWritten) return 0;
    // Counted from the frames written, not from the announced total: 1000 stereo frames give 16000
    // bytes in units of 16.
    const unsigned long long bytes = mWritten * mChannels * 8;
    unsigned long long described = 0;
    if (wavFinishDataSize(file, path, bytes, mChannels * 8, &described) != 0) return -1;
    return described == bytes ? 0 : -1;
  }

  bool headerWritten() const { return mHeaderWritten; }
  int failure() const { return mFailure; }

 protected:
  FLAC__StreamDecoderWriteStatus write_callback(const FLAC__Frame* frame,
                                                const FLAC__int32* const buffer[]) override;
  void metadata_callback(const FLAC__StreamMetadata* metadata) override;
  // Doing nothing lets libFLAC look for the next frame and carry on, so one damaged frame does not
  // end the decode.
  void error_callback(FLAC__StreamDecoderErrorStatus) override {}

 private:
  // libFLAC only learns that it must stop; the reason waits in mFailure until flac2wav reads it
  // after its loop.
  FLAC__StreamDecoderWriteStatus abortWith(int code) {
    mFailure = code;
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }

  FILE* mOut;
  std::atomic<int>* mProgress;
  tID3tagInfo* mTag;
  // In sample frames, that is samples per channel, as STREAMINFO announces them.
  unsigned long long mTotalSamples = 0;
  unsigned mSampleRate = 0;
  unsigned mChannels = 0;
  unsigned mBits = 0;
  unsigned mMaxBlock = 0;
  // Sample frames that reached the file; a block whose write fails is not counted.
  unsigned long long mWritten = 0;
  double mScale = 1.0;
  bool mStreamInfoSeen = false;
  bool mHeaderWritten = false;
  int mFailure = 0;
  std::vector<double2> mPairs;        // one frame at the largest block size
  std::vector<unsigned char> mBytes;  // its packed samples
};

FLAC__StreamDecoderWriteStatus OurDecoder::write_callback(const FLAC__Frame* frame,
                                                          const FLAC__int32* const buffer[]) {
  // A total of zero is refused as well, because the progress below divides by it.
  if (!mStreamInfoSeen || mTotalSamples == 0) return abortWith(kFlacErrSource);
  const unsigned channels = frame->header.channels;
  // The header and the byte counts rest on mChannels, so a frame of another width would misplace
  // the samples after it.
  if (channels != mChannels || channels > 2) return abortWith(kFlacErrChannels);
  if (!buffer[0] || (channels >= 2 && !buffer[1])) return abortWith(kFlacErrSource);
  const unsigned n = frame->header.blocksize;
  // The buffers are sized once for mMaxBlock; a longer frame would run past their ends.
  if (n > mMaxBlock) return abortWith(kFlacErrSource);

  if (!mHeaderWritten) {
    // The first frame delivered, whatever its number (a damaged start may
    // have been skipped).
    tBwfHdrParam param{};
    param.channels = (unsigned short)mChannels;
    param.bitsPerSample = 64;
    param.sampleRate = mSampleRate;
    param.stereo = mChannels != 1;
    // The form is chosen from the announced length, as the header goes out before the samples. A
    // stereo frame takes 16 bytes, so 268431359 frames come to 4294967280 with the margin and stay
    // plain, while 268431360 come to 4294967296, one past the limit.
    param.rf64 = mTotalSamples * mChannels * 8 + kRf64Margin > kRiffLimit ? 1 : 0;
    gClass_WavFile wav;
    if (wav.createHeader(mOut, &param, 0) != 0) return abortWith(kFlacErrWrite);
    mHeaderWritten = true;
    mPairs.assign(mMaxBlock, double2{});
    mBytes.assign(size_t(mMaxBlock) * mChannels * 8, 0);
  }

  const FLAC__int32* left = buffer[0];
  const FLAC__int32* right = channels >= 2 ? buffer[1] : nullptr;
  for (unsigned i = 0; i < n; ++i) {
    mPairs[i].left = double(left[i]) * mScale;
    mPairs[i].right = right ? double(right[i]) * mScale : 0.0;
  }
  pcm2wavFunc(mBytes.data(), mPairs.data(), n, (unsigned char)channels, 64, 0);
  // Fits an int: the largest FLAC block, 65535 frames, makes 1048560 bytes in stereo.
  const long bytes = long(n) * long(channels) * 8;
  if (v_write(mOut, mBytes.data(), int(bytes)) != bytes) return abortWith(kFlacErrWrite);

  mWritten += n;
  if (mProgress) {
    // 4096 of 44100 frames give 409600 / 44100 = 9. The cap covers a stream that runs longer than
    // announced.
    const unsigned long long p = mWritten * 100 / mTotalSamples;
    mProgress->store(int(std::min<unsigned long long>(p, 100)), std::memory_order_relaxed);
  }
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void OurDecoder::metadata_callback(const FLAC__StreamMetadata* metadata) {
  if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO) {
    const FLAC__StreamMetadata_StreamInfo& si = metadata->data.stream_info;
    if (mStreamInfoSeen) return;  // only the first one describes the stream
    mTotalSamples = si.total_samples;
    mSampleRate = si.sample_rate;
    mChannels = si.channels;
    mBits = si.bits_per_sample;
    mMaxBlock = si.max_blocksize;
    // Brings full scale to 1.0: at 16 bits the factor is 1/32768, so -32768 becomes -1.0 and 16384
    // becomes 0.5.
    mScale = 1.0 / double(1ull << (mBits - 1));
    mStreamInfoSeen = true;
  } else if (metadata->type == FLAC__METADATA_TYPE_PICTURE) {
    if (!mTag || !mTag->albumArtPath) return;
    FILE* f = nullptr;
    if (v_open(&f, mTag->albumArtPath, "wb+") != 0 || !f) return;
    const FLAC__StreamMetadata_Picture& pic = metadata->data.picture;
    bool ok = true;
    const unsigned char* data = pic.data;
    unsigned long long left = pic.data_length;
    while (ok && left > 0) {
      // Pieces of at most 1 MiB keep the length within an int; 2.5 MiB goes out as 1048576,
      // 1048576 and 524288 bytes.
      const int n = int(std::min<unsigned long long>(left, 1u << 20));
      ok = v_write(f, data, n) == n;
      data += n;
      left -= unsigned(n);
    }
    // The calls stand left of && so that the file is flushed and closed even after a failed write.
    ok = v_flush(f) == 0 && ok;
    ok = v_close(f) == 0 && ok;
    mTag->albumArtValid = ok;
  }
}

}  // namespace

int ClassFlac2Wav::apply(QString source, QString destination, std::atomic<bool>* stop,
                         std::atomic<int>* progress, tID3tagInfo* tag, tFlacFileInfo* info) {
  return flac2wav(source, destination, stop, progress, tag, info);
}

int ClassFlac2Wav::flac2wav(const QString& source, const QString& destination,
                            std::atomic<bool>* stop, std::atomic<int>* progress, tID3tagInfo* tag,
                            tFlacFileInfo* info) {
  // Callers find these values when the decode ends before STREAMINFO was seen.
  if (info) *info = {1, 44100, 2, 16};
  if (progress) progress->store(0, std::memory_order_relaxed);
  const QString dst = destination;
  FILE* out = nullptr;
  if (v_open(&out, wavPathUnits(dst), "wb+") != 0 || !out) return kFlacErrWrite;

  int result = kFlacOk;
  {
    // The inner scope destroys the decoder before the file it writes to is closed.
    OurDecoder decoder(out, progress, tag);
    if (!decoder.is_valid()) {
      result = kFlacErrWrite;
    } else {
      decoder.set_md5_checking(true);
      // By default libFLAC passes on STREAMINFO alone, so picture blocks must be requested, and
      // that has to happen before init.
      decoder.set_metadata_respond(FLAC__METADATA_TYPE_PICTURE);
      const QByteArray src = source.toUtf8();
      if (decoder.init(src.constData()) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        result = kFlacErrSource;
      } else {
        // One step at a time so a stop ends the decode at the next frame.
        while (!(stop && stop->load(std::memory_order_relaxed))) {
          // One step handles a metadata block or a frame. If it fails with no code in mFailure,
          // the frames already written are still finished into a WAV below.
          if (!decoder.process_single()) break;
          const FLAC__StreamDecoderState s = decoder.get_state();
          if (s == FLAC__STREAM_DECODER_END_OF_STREAM || s == FLAC__STREAM_DECODER_ABORTED) break;
        }
        // A callback's own code comes first because it names the cause. No header means no frame
        // was accepted, which is also the case when a stop arrives before the first one.
        if (decoder.failure() != 0)
          result = decoder.failure();
        else if (!decoder.headerWritten())
          result = kFlacErrSource;
        else if (decoder.updateWavDataChunkSize(out, wavPathUnits(dst)) != 0)
          result = kFlacErrWrite;
      }
      if (info) decoder.getFlacFilesInformation(info);
      decoder.finish();
    }
  }
  // Flush and close can only turn a success into kFlacErrWrite; an earlier code is kept.
  if (v_flush(out) != 0) result = result == kFlacOk ? kFlacErrWrite : result;
  if (v_close(out) != 0 && result == kFlacOk) result = kFlacErrWrite;
  if (result != kFlacOk) v_rm(wavPathUnits(dst));
  return result;
}

// ---- worker ----------------------------------------------------------------

namespace {

// The decode fills info in its own request, so the thread object's copy changes only in
// commandFinished.
struct tFlacRequest : workerRequest {
  QString source;
  QString destination;
  tFileOpenMode mode = kFileOpenNew;
  std::atomic<int>* progress = nullptr;
  tID3tagInfo* tag = nullptr;
  tFlacFileInfo info{1, 44100, 2, 16};
};

}  // namespace

flac2wavThread::flac2wavThread(QObject* parent) : workerQueue(QThread::NormalPriority, parent) {}

// Called here, while the overrides and members of this class still exist; from the base
// destructor, virtual calls would no longer reach them.
flac2wavThread::~flac2wavThread() { shutdown(); }

void flac2wavThread::setParameters(QString source, QString destination, tFileOpenMode mode,
                                   std::atomic<int>* progress, tID3tagInfo* tag) {
  std::unique_lock<std::mutex> lock(mMutex);
  mSource = source;
  mDestination = destination;
  mMode = mode;
  mProgress = progress;
  mTag = tag;
}

void flac2wavThread::getFlacFileInfo(tFlacFileInfo* info) const {
  if (!info) return;
  // The lock keeps the four values from being a mix of two decodes.
  std::unique_lock<std::mutex> lock(mMutex);
  *info = mInfo;
}

std::unique_ptr<workerRequest> flac2wavThread::takeRequest(workerCommand*) {
  // A later setParameters affects the next request, not this one. The progress and tag pointers
  // are copied as pointers, so the decode writes straight into the caller's objects.
  auto r = std::make_unique<tFlacRequest>();
  r->source = mSource;
  r->destination = mDestination;
  r->mode = mMode;
  r->progress = mProgress;
  r->tag = mTag;
  return r;
}

long long flac2wavThread::applyCommand(flacTransaction* cmd, workerRequest* req) {
  // The cast holds because takeRequest creates nothing but tFlacRequest objects.
  auto* r = static_cast<tFlacRequest*>(req);
  return cmd->apply(r->source, r->destination, cancelFlag(), r->progress, r->tag, &r->info);
}

void flac2wavThread::commandFinished(workerRequest* req, long long result, bool) {
  auto* r = static_cast<tFlacRequest*>(req);
  // Facts and record are filled in before the signal, so a receiver sees those of the decode that
  // just ended.
  mInfo = r->info;
  mMessages.result = int(result);
  mMessages.source = r->source;
  mMessages.destination = r->destination;
  mMessages.mode = r->mode;
  emit flac2wavCompleted(&mMessages);
}
