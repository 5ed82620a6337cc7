// Format dispatch: the table of per-format tables and its forwarders.
#include "formats/audioFile.h"
#include "formats/dsdiff.h"
#include "formats/dsf.h"
#include "formats/id3v2.h"
#include "formats/vfs.h"

#include <cstring>

namespace {

// Turns a type number into its table of operations. A negative or too large type gives null
// instead of an out-of-range read, and the forwarders below turn that null into kAfNotThisFormat.
const tAudioFileAccess* table(int type) {
  if (type < 0 || type >= kFileTypeTableCount) return nullptr;
  return gAudioFile[type];
}

}  // namespace

// The type number is the index, so the order here must match the kFileType values. FLAC shares the
// WAV table, which means a change to a WAV operation also reaches FLAC files.
const tAudioFileAccess* const gAudioFile[kFileTypeTableCount] = {
    &gWAV,     // WAV
    &gWAV,     // FLAC (WAV operations)
    &gDSF,     // DSF
    &gDSDIFF,  // DSDIFF
    &gWSD,     // WSD
};

// Expands to a declaration and two returns, so it has to be the whole body of a function whose
// parameter is named type. The format's result is passed back unchanged. The slot is called
// without a null test, so a table must fill each slot forwarded to.
#define AF_FORWARD(slot, ...)              \
  const tAudioFileAccess* t = table(type); \
  if (!t) return kAfNotThisFormat;         \
  return t->slot(__VA_ARGS__)

int audiofile_checkHeader(int type, FILE* file, tRiffStatus* kind) {
  AF_FORWARD(checkHeader, file, kind);
}
int audiofile_searchData(int type, FILE* file, unsigned long long* dataOffset,
                         unsigned long long* dataSize, unsigned long long* dataSize2) {
  AF_FORWARD(searchData, file, dataOffset, dataSize, dataSize2);
}
int audiofile_searchChunk(int type, FILE* file, const char* id, unsigned long long* offset) {
  AF_FORWARD(searchChunk, file, id, offset);
}
int audiofile_searchFmtChunk(int type, FILE* file, unsigned* rate, unsigned* bits,
                             unsigned* channels, unsigned short* formatTag) {
  AF_FORWARD(searchFmtChunk, file, rate, bits, channels, formatTag);
}
int audiofile_searchBextChunk(int type, FILE* file, unsigned long long* start) {
  AF_FORWARD(searchBextChunk, file, start);
}
int audiofile_deleteChunk(int type, FILE* file, const char* id) {
  AF_FORWARD(deleteChunk, file, id);
}
int audiofile_createHeader(int type, FILE* file, tBwfHdrParam* param, unsigned arg) {
  AF_FORWARD(createHeader, file, param, arg);
}
int audiofile_updateDataSize(int type, FILE* file, unsigned long long dataBytes,
                             unsigned long long frames) {
  AF_FORWARD(updateDataSize, file, dataBytes, frames);
}
int audiofile_divide(int type, FILE* src, FILE* second, FILE* temp, unsigned long long splitPos) {
  AF_FORWARD(divide, src, second, temp, splitPos);
}
int audiofile_combine(int type, FILE* head, FILE* tail, FILE* temp, tBwfHdrParam* param,
                      unsigned handler) {
  AF_FORWARD(combine, head, tail, temp, param, handler);
}
int audiofile_saveCueData(int type, FILE* file, int placement, int list,
                          unsigned long long totalFrames) {
  AF_FORWARD(saveCueData, file, placement, list, totalFrames);
}
int audiofile_saveCueDataNew(int type, FILE* file, int placement, int list,
                             unsigned long long totalFrames) {
  AF_FORWARD(saveCueDataNew, file, placement, list, totalFrames);
}
// Here totalFrames comes before list, the reverse of the save calls. Both are integers, so swapped
// arguments would still compile.
int audiofile_loadCueData(int type, FILE* file, unsigned long long totalFrames, int list) {
  AF_FORWARD(loadCueData, file, totalFrames, list);
}
int audiofile_setStartSample(int type, FILE* file, unsigned long long start) {
  AF_FORWARD(setStartSample, file, start);
}
int audiofile_getStartSample(int type, FILE* file, unsigned long long* start) {
  AF_FORWARD(getStartSample, file, start);
}
// The result is a size, not a status, so an unknown type gives 0 and the forwarding macro cannot
// be used.
int audiofile_getReserveSize(int type) {
  const tAudioFileAccess* t = table(type);
  return t ? t->getReserveSize() : 0;
}
int audioFIle_loadTagData(int type, FILE* file, tID3tagInfoAFile* tag) {
  AF_FORWARD(loadTagData, file, tag);
}
int audioFile_registerTagData(int type, tID3tagInfoAFile* tag) { AF_FORWARD(registerTagData, tag); }

// Finds which bytes of the audio data hold count bytes per channel, starting at byte first of each
// channel. The start is relative to the data, not to the file. DSF computes its own span; PCM
// types are refused.
int audiofile_dsdChannelSpan(int type, unsigned long long first, unsigned long long count,
                             unsigned channels, tAfDsdSpan* out) {
  if (!out || channels == 0) return kAfNotThisFormat;
  if (type == kFileTypeDSF) {
    *out = dsf_channelSpan(first, count, channels);
    return kAfOk;
  }
  if (type != kFileTypeDSDIFF && type != kFileTypeWSD) return kAfNotThisFormat;
  *out = tAfDsdSpan{};
  // One byte per channel in turn: with 2 channels, first 100 and count 50 give start 200 and span
  // 100.
  out->start = first * channels;
  out->span = count * channels;
  return kAfOk;
}

// ---- the per-file handle ----------------------------------------------------

int audiofile_open(tAfFile* h, FILE* file, int type) {
  *h = tAfFile{};
  // The handle only borrows the file; nothing here closes it, even on failure. Fields are filled
  // step by step, so after an error the handle may be partly set and only the return code tells
  // whether it is usable.
  h->file = file;
  h->type = type;
  if (type == kFileTypeDSF) return dsf_open(file, h);
  tRiffStatus kind = kRiffStatusNone;
  if (audiofile_checkHeader(type, file, &kind) != 0) return kAfOpenHeader;
  unsigned rate = 0, bits = 0, channels = 0;
  unsigned short formatTag = 0;
  // A zero rate, bit depth or channel count is refused, even when the format's own search reports
  // success.
  if (audiofile_searchFmtChunk(type, file, &rate, &bits, &channels, &formatTag) != 0 || rate == 0 ||
      bits == 0 || channels == 0)
    return kAfOpenFormat;
  h->rate = rate;
  h->bits = bits;
  h->channels = channels;
  h->formatTag = formatTag;
  // Every format but DSF interleaves its frames (DSD: one byte per channel,
  // eight samples).
  const bool dsd = type == kFileTypeDSDIFF || type == kFileTypeWSD;
  // For PCM, 2 channels of 24 bits give 6 bytes per frame; for DSD, 2 channels give 2 bytes.
  h->frameBytes = dsd ? channels : unsigned(1ULL * channels * bits / 8);
  unsigned long long dataOffset = 0, dataBytes = 0, dataBytes2 = 0;
  if (audiofile_searchData(type, file, &dataOffset, &dataBytes, &dataBytes2) != 0)
    return kAfOpenData;
  h->dataOffset = dataOffset;
  h->dataBytes = dataBytes;
  return kAfOpenDone;
}

// Reads a window that may begin before frame 0 or run past the end; frames outside the file come
// back as zeros. The buffer must hold count times frameBytes bytes.
int audiofile_readPcmFrames(const tAfFile& h, long long first, unsigned long long count,
                            unsigned char* buf) {
  const unsigned long long fb = h.frameBytes;
  // Clearing first also covers a short read: only a negative read result counts as failure, and
  // bytes that did not arrive stay zero.
  std::memset(buf, 0, count * fb);
  const long long total = static_cast<long long>(h.frames());
  const long long f0 = first > 0 ? first : 0;
  const long long end = first + static_cast<long long>(count);
  const long long f1 = end < total ? end : total;
  // The window misses the file entirely, so the zeros already are the answer.
  if (f1 <= f0) return kAfReadDone;
  if (v_lseek(h.file, static_cast<long long>(h.dataOffset + f0 * fb), SEEK_SET) != 0)
    return kAfReadSeek;
  // The destination shifts by the frames missing in front. With first -10, count 100, 50 frames in
  // the file and 4 bytes each, 200 bytes land at buffer offset 40.
  if (v_read(h.file, buf + (f0 - first) * fb, static_cast<int>((f1 - f0) * fb)) < 0)
    return kAfReadFailed;
  return kAfReadDone;
}

int audiofile_dsdChannelSpan(const tAfFile& h, unsigned long long first, unsigned long long count,
                             tAfDsdSpan* out) {
  return audiofile_dsdChannelSpan(h.type, first, count, h.channels, out);
}

namespace {
// Splits raw file bytes into one buffer per channel. Only DSF needs blockOffset, the position
// within a block where the span begins.
int formatToChannels(const tAfFile& h, const unsigned char* raw, unsigned long long count,
                     unsigned blockOffset, unsigned char* const* chans) {
  if (h.type == kFileTypeDSF) return dsf_readFrames(chans, h.channels, raw, count, blockOffset);
  if (h.type == kFileTypeDSDIFF || h.type == kFileTypeWSD)
    return dsdiff_readFrames(chans, h.channels, raw, count);
  return kAfNotThisFormat;
}

// Fewer channels than lanes: the rest are silence.
__attribute__((noinline)) int toChannelsPadded(const tAfFile& h, const unsigned char* raw,
                                               unsigned long long count, unsigned blockOffset,
                                               unsigned char* const* chans, unsigned lanes) {
  // A file with more channels than lanes is an error; no channel is silently dropped.
  if (h.channels == 0 || h.channels > lanes) return kAfFail;
  const int r = formatToChannels(h, raw, count, blockOffset, chans);
  if (r != kAfOk) return r;
  for (unsigned c = h.channels; c < lanes; ++c)
    std::memset(chans[c], kAfDsdSilenceByte, size_t(count));
  return kAfOk;
}
}  // namespace

int audiofile_dsdToChannels(const tAfFile& h, const unsigned char* raw, unsigned long long count,
                            unsigned blockOffset, unsigned char* const* chans, unsigned lanes) {
  // Every lane a channel of the file (the common case) goes straight to the
  // format's reader.
  if (h.channels != lanes || lanes == 0)
    return toChannelsPadded(h, raw, count, blockOffset, chans, lanes);
  return formatToChannels(h, raw, count, blockOffset, chans);
}

// Locates the span, reads it into raw, then splits it into the lanes. Here count is bytes per
// channel, so raw needs room for the whole span across all channels; a smaller rawBytes is refused
// before anything is written.
int audiofile_readDsdFrames(const tAfFile& h, unsigned long long first, unsigned long long count,
                            unsigned char* raw, unsigned long long rawBytes,
                            unsigned char* const* chans, unsigned lanes) {
  tAfDsdSpan at;
  if (audiofile_dsdChannelSpan(h, first, count, &at) != kAfOk || at.span > rawBytes)
    return kAfReadLayout;
  // Bytes past the end of the file read as the stored silence.
  std::memset(raw, at.silence, size_t(at.span));
  if (at.span > 0) {
    // The span's start counts from the audio data, so the data offset is added to get a file
    // position.
    if (v_lseek(h.file, static_cast<long long>(h.dataOffset + at.start), SEEK_SET) != 0)
      return kAfReadSeek;
    if (v_read(h.file, raw, static_cast<int>(at.span)) < 0) return kAfReadFailed;
  }
  return audiofile_dsdToChannels(h, raw, count, at.blockOffset, chans, lanes) == kAfOk
             ? kAfReadDone
             : kAfReadLayout;
}

// Packs samples into out and reports in bytes how much of it is filled; nothing is written to a
// file here. The carry in the target links one call to the next, so blocks of one target must be
// passed in order.
int audiofile_writeDsdFrames(tAfTarget* t, unsigned char* out, const unsigned char* const* chans,
                             unsigned samples, bool final, unsigned long long* bytes) {
  *bytes = 0;
  if (t->type == kFileTypeDSDIFF) {
    // Only whole bytes of every channel are written; a partial last byte
    // waits in the carry (mono calls come in whole bytes).
    const unsigned before = t->channels == 1 ? 0 : t->carry.offset % 8;
    // The carry offset was taken before this call because the writer receives the carry and may
    // change it. With 3 bits waiting, 13 samples and 2 channels, 16 / 8 = 2 bytes per channel, 4
    // in all.
    if (dsdiff_writeFrames(&t->carry, out, chans, t->channels, samples) < 0) return kAfFail;
    *bytes = 1ULL * ((before + samples) / 8) * t->channels;
    return kAfOk;
  }
  if (t->type != kFileTypeDSF) return kAfNotThisFormat;
  unsigned count = 0, emitted = 0;
  // The writer sets count in samples per channel, hence the division by 8 below.
  if (dsf_writeFrames(&t->carry, out, chans, t->channels, samples, final, &count, &emitted) < 0)
    return kAfFail;
  *bytes = 1ULL * count * t->channels / 8;
  return kAfOk;
}

// The frame total is used only by formats other than DSF.
int audiofile_loadMarks(const tAfFile& h, unsigned long long frames, int list) {
  // A DSF file's marks are in its tag; the rate that scales its millisecond
  // stamps is already known.
  if (h.type == kFileTypeDSF) return id3_loadCueData(h.file, h.rate, list);
  return audiofile_loadCueData(h.type, h.file, frames, list);
}

// The buffer needs at least 6 bytes, for ".flac" and its terminator. An unknown type falls back to
// ".wav", as does a negative number, which becomes a huge unsigned one.
void audiofile_getFileExtention(unsigned type, char* out) {
  static const char* const kExt[] = {".wav", ".flac", ".dsf", ".dff", ".wsd", ".aif", ".mp3"};
  if (!out) return;
  const char* e = type < sizeof kExt / sizeof kExt[0] ? kExt[type] : kExt[0];
  std::memcpy(out, e, std::strlen(e) + 1);
}
