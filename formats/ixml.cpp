// iXML document builder and "iXML" chunk input/output.
#include "formats/ixml.h"

#include <cstring>
#include <ctime>

#include "formats/audioFile.h"
#include "formats/chunk.h"
#include "formats/queue.h"
#include "formats/vfs.h"
#include "formats/wav.h"

namespace {

struct Handler {
  tQueueControl ctrl;
  tQueueNode nodes[kiXMLLines];
  tQueue q;
  int modify;
  char doc[kiXMLDocBytes];
  int docLen;
  bool ready;
};
Handler sHandler[kiXMLHandlers];

struct Row {
  int id;
  char decode;
  char enable;
  const char* open;
  const char* close;
};

Row sTagTable[kiXMLRows] = {
    {0, 0, 1, "<BWFXML>\r", "</BWFXML>"},
    {1, 0, 1, "<IXML_VERSION>", "</IXML_VERSION>\r"},
    {2, 0, 1, "<PROJECT>", "</PROJECT>\r"},
    {3, 0, 1, "<SCENE>", "</SCENE>\r"},
    {4, 0, 1, "<TAKE>", "</TAKE>\r"},
    {5, 0, 1, "<TAPE>", "</TAPE>\r"},
    {6, 0, 1, "<CIRCLED>", "</CIRCLED>\r"},
    {7, 0, 1, "<FILE_UID>", "</FILE_UID>\r"},
    {8, 0, 1, "<UBITS>", "</UBITS>\r"},
    {9, 0, 1, "<NOTE>", "</NOTE>\r"},
    {10, 0, 1, "<BEXT>", "</BEXT>\r"},
    {11, 0, 1, "<USER>", "</USER>\r"},
    {12, 0, 1, "<SPEED>\r", "</SPEED>\r"},
    {13, 1, 1, "<TRACK_LIST>\r", "</TRACK_LIST>\r"},
    {14, 0, 1, "<SYNC_POINT_LIST>\r", "</SYNC_POINT_LIST>\r"},
    {15, 0, 1, "<HISTORY>\r", "</HISTORY>\r"},
    {16, 0, 1, "<FILE_SET>\r", "</FILE_SET>\r"},
    {17, 0, 0, nullptr, nullptr},
    {18, 0, 1, "<TRACK_COUNT>", "</TRACK_COUNT>\r"},
    {19, 0, 1, "<TRACK>\r", "</TRACK>\r"},
    {20, 0, 0, nullptr, nullptr},
    {21, 0, 1, "<CHANNEL_INDEX>", "</CHANNEL_INDEX>\r"},
    {22, 0, 1, "<INTERLEAVE_INDEX>", "</INTERLEAVE_INDEX>\r"},
    {23, 0, 1, "<NAME>", "</NAME>\r"},
    {24, 0, 1, "<FUNCTION>", "</FUNCTION>\r"},
    {25, 0, 0, nullptr, nullptr},
    {26, 0, 1, "<NOTE>", "</NOTE>\r"},
    {27, 0, 1, "<MASTER_SPEED>", "</MASTER_SPEED>\r"},
    {28, 0, 1, "<CURRENT_SPEED>", "</CURRENT_SPEED>\r"},
    {29, 0, 1, "<TIMECODE_FLAG>", "</TIMECODE_FLAG>\r"},
    {30, 0, 1, "<TIMECODE_RATE>", "</TIMECODE_RATE>\r"},
    {31, 0, 1, "<FILE_SAMPLE_RATE>", "</FILE_SAMPLE_RATE>\r"},
    {32, 0, 1, "<AUDIO_BIT_DEPTH>", "</AUDIO_BIT_DEPTH>\r"},
    {33, 0, 1, "<DIGITIZER_SAMPLE_RATE>", "</DIGITIZER_SAMPLE_RATE>\r"},
    {34, 0, 1, "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>", "</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>\r"},
    {35, 0, 1, "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>", "</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>\r"},
    {36, 0, 1, "<TIMESTAMP_SAMPLE_RATE>", "</TIMESTAMP_SAMPLE_RATE>\r"},
    {37, 0, 0, nullptr, nullptr},
    {38, 0, 1, "<TOTAL_FILES>", "</TOTAL_FILES>\r"},
    {39, 0, 1, "<FAMILY_UID>", "</FAMILY_UID>\r"},
    {40, 0, 1, "<FAMILY_NAME>", "</FAMILY_NAME>"},
    {41, 0, 1, "<FILE_SET_INDEX>", "</FILE_SET_INDEX>"},
    {42, 0, 0, nullptr, nullptr},
};

const char* const tcRateTbl[7] = {"24000/1001", "24/1", "25/1", "30000/1001",
                                  "30000/1001", "30/1", "30/1"};
const char* const tcFlagTbl[7] = {"NDF", "NDF", "NDF", "DF", "NDF", "DF", "NDF"};
const char* const sCircleName[2] = {"FALSE", "TRUE"};

char sFamilyUid[64] = "";

Handler* get(int h) {
  if (h < 0 || h >= kiXMLHandlers) return nullptr;
  Handler* p = &sHandler[h];
  if (!p->ready) {
    gQueueCtrl.create(&p->q, &p->ctrl, p->nodes, kiXMLLines);
    p->modify = 0;
    p->doc[0] = 0;
    p->docLen = 0;
    p->ready = true;
  }
  return p;
}

int hInit(int h) {
  Handler* p = get(h);
  if (!p) return -17;
  gQueueCtrl.create(&p->q, &p->ctrl, p->nodes, kiXMLLines);
  p->modify = 0;
  p->doc[0] = 0;
  p->docLen = 0;
  return 0;
}

int hAddTag(int h, int after, const char* open, const char* value, const char* close, int* lines) {
  Handler* p = get(h);
  if (!p) return -17;
  char line[kQueueNameMax + 1];
  std::snprintf(line, sizeof line, "%s%s%s", open ? open : "", value ? value : "",
                close ? close : "");
  int used = 0;
  gQueueCtrl.getRegCnt(&p->q, &used);
  int at = after;
  if (after == -3) {
    at = p->ctrl.curSeq;
    if (used == 0) at = -2;
  }
  int r = gQueueCtrl.add(&p->q, at, line, 0, 0, nullptr, 0);
  if (r != 0) return r;
  if (used > 0) gQueueCtrl.seek(&p->q, 1, 1);
  if (lines) gQueueCtrl.getRegCnt(&p->q, lines);
  return 0;
}

int hDelTag(int, int) { return 0; }
int hSearchTag(int, const char*) { return 0; }

int hGetTag(int h, int n, char* out) {
  Handler* p = get(h);
  if (!p || !out) return -17;
  return gQueueCtrl.getName(&p->q, n, out);
}
int hSetModifyFlag(int h) {
  Handler* p = get(h);
  if (!p) return -17;
  p->modify = 1;
  return 0;
}
int hClrModifyFlag(int h) {
  Handler* p = get(h);
  if (!p) return -17;
  p->modify = 0;
  return 0;
}
int hGetModifyFlag(int h, unsigned* out) {
  Handler* p = get(h);
  if (!p || !out) return -17;
  *out = unsigned(p->modify);
  return 0;
}
int hGetTagCnt(int h, int* out) {
  Handler* p = get(h);
  if (!p || !out) return -17;
  return gQueueCtrl.getRegCnt(&p->q, out);
}

// ---- document -------------------------------------------------------------

int addLine(int h, int row, const char* value) {
  return hAddTag(h, -3, sTagTable[row].open, value, sTagTable[row].close, nullptr);
}
int openRow(int h, int row) { return hAddTag(h, -3, sTagTable[row].open, "", "", nullptr); }
int closeRow(int h, int row) { return hAddTag(h, -3, sTagTable[row].close, "", "", nullptr); }

bool on(int row) { return sTagTable[row].enable != 0; }

int popcount(unsigned v) {
  int n = 0;
  for (; v; v &= v - 1) ++n;
  return n;
}

int fileIndex(const tiXMLData* d) { return d->currentTrack > 0 ? d->currentTrack : 0; }
int totalFiles(const tiXMLData* d) {
  if (!d->split) return 1;
  return d->currentTrack > 0 ? 1 : popcount(d->channelMask);
}

int makeFamilyUid(char* out);

int fileUid(const tiXMLData* d, char* out) {
  if (!sFamilyUid[0]) makeFamilyUid(sFamilyUid);
  char base[29];
  size_t n = std::strlen(sFamilyUid);
  if (n > 28) n = 28;
  std::memcpy(base, sFamilyUid, n);
  base[n] = 0;
  if (d->split && d->currentTrack <= 0)
    std::snprintf(out, 64, "%s000A", base);
  else
    std::snprintf(out, 64, "%s%04d", base, fileIndex(d) % 10000);
  return 0;
}

int addTrack(int h, const tiXMLData* d, int track, int interleave) {
  char v[96];
  int r = 0;
  if (on(19)) {
    r |= openRow(h, 19);
    if (on(21)) {
      std::snprintf(v, sizeof v, "%d", track);
      r |= addLine(h, 21, v);
    }
    if (on(22)) {
      std::snprintf(v, sizeof v, "%d", interleave);
      r |= addLine(h, 22, v);
    }
    if (on(23)) {
      if (d->split)
        std::snprintf(v, sizeof v, "%.60s%s", d->trackName, track == 1 ? "L" : "R");
      else
        std::snprintf(v, sizeof v, "%.60s", d->trackName);
      r |= addLine(h, 23, v);
    }
    r |= closeRow(h, 19);
  }
  return r;
}

int createDoc(int h, const tiXMLData* d) {
  Handler* p = get(h);
  if (!p || !d) return -17;
  if (d->tcType < 0 || d->tcType > 6) return -17;
  if (d->newFamily || !sFamilyUid[0]) makeFamilyUid(sFamilyUid);
  gQueueCtrl.create(&p->q, &p->ctrl, p->nodes, kiXMLLines);
  int r = hAddTag(h, -3, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r", "", "", nullptr);
  r |= openRow(h, 0);
  char v[128];
  for (int row = 1; row < kiXMLRows && sTagTable[row].open; ++row) {
    if (!on(row)) continue;
    switch (row) {
      case 1:
        r |= addLine(h, row, "1.5");
        break;
      case 2:
        r |= addLine(h, row, "MODRIK DSDPCM");
        break;
      case 3:
        r |= addLine(h, row, d->sceneFlag == -1 ? "MODRIK App" : d->sceneText);
        break;
      case 4:
        std::snprintf(v, sizeof v, "%.60s%03u", d->takeName, d->takeNumber);
        r |= addLine(h, row, v);
        break;
      case 5:
        r |= addLine(h, row, "MODRIK App");
        break;
      case 6:
        r |= addLine(h, row, sCircleName[d->circled ? 1 : 0]);
        break;
      case 7:
        fileUid(d, v);
        r |= addLine(h, row, v);
        break;
      case 8: {
        static const unsigned long kUbits[8] = {7, 8, 5, 6, 3, 4, 1, 2};
        int n = 0;
        for (unsigned long u : kUbits) n += std::snprintf(v + n, sizeof v - size_t(n), "%lx", u);
        r |= addLine(h, row, v);
        break;
      }
      case 11:
        std::snprintf(v, sizeof v, "Recorder : %s %d.%02d build %04d", "Sculpt Editor", 0, 8, 1);
        r |= addLine(h, row, v);
        break;
      case 12:
        r |= openRow(h, 12);
        for (int c = 26; c <= 36; ++c) {
          if (!on(c)) continue;
          switch (c) {
            case 29:
              r |= addLine(h, c, tcFlagTbl[d->tcType]);
              break;
            case 30:
              r |= addLine(h, c, tcRateTbl[d->tcType]);
              break;
            case 31:
            case 33:
            case 36:
              std::snprintf(v, sizeof v, "%u", d->sampleRate);
              r |= addLine(h, c, v);
              break;
            case 32:
              std::snprintf(v, sizeof v, "%u", d->bitDepth);
              r |= addLine(h, c, v);
              break;
            case 34:
              std::snprintf(v, sizeof v, "%u", d->timeStampHi);
              r |= addLine(h, c, v);
              break;
            case 35:
              std::snprintf(v, sizeof v, "%u", d->timeStampLo);
              r |= addLine(h, c, v);
              break;
            default:
              break;  // no encoder
          }
        }
        r |= closeRow(h, 12);
        break;
      case 13: {
        r |= openRow(h, 13);
        if (on(18)) {
          int count = d->currentTrack > 0 ? 1 : popcount(d->channelMask);
          std::snprintf(v, sizeof v, "%d", count);
          r |= addLine(h, 18, v);
        }
        if (d->currentTrack > 0) {
          r |= addTrack(h, d, d->currentTrack, d->interleaveIndex > 0 ? d->interleaveIndex : 1);
        } else {
          int running = 0;
          for (int bit = 0; bit < 32; ++bit)
            if (d->channelMask & (1u << bit)) r |= addTrack(h, d, bit + 1, ++running);
        }
        r |= closeRow(h, 13);
        break;
      }
      case 16:
        r |= openRow(h, 16);
        if (on(38)) {
          std::snprintf(v, sizeof v, "%d", totalFiles(d));
          r |= addLine(h, 38, v);
        }
        if (on(39)) r |= addLine(h, 39, sFamilyUid);
        if (on(41)) {
          if (d->split && d->currentTrack <= 0)
            std::snprintf(v, sizeof v, "A");
          else
            std::snprintf(v, sizeof v, "%d", fileIndex(d));
          r |= addLine(h, 41, v);
        }
        r |= closeRow(h, 16);
        break;
      default:
        break;  // NOTE, BEXT and rows without an encoder add nothing
    }
  }
  r |= hAddTag(h, -3, sTagTable[0].close, "", "", nullptr);
  p->modify = 1;
  return r ? -25 : 0;
}

// Joins the lines into the document buffer; -1 when it would not fit.
int joinLines(Handler* p) {
  int n = 0;
  gQueueCtrl.getRegCnt(&p->q, &n);
  int len = 0;
  char line[kQueueNameMax + 1];
  for (int i = 0; i < n; ++i) {
    gQueueCtrl.getName(&p->q, i, line);
    int l = int(std::strlen(line));
    if (len + l >= kiXMLDocBytes) {
      p->doc[0] = 0;
      p->docLen = 0;
      return -1;
    }
    std::memcpy(p->doc + len, line, size_t(l));
    len += l;
  }
  p->doc[len] = 0;
  p->docLen = len;
  return 0;
}

int rwSave(FILE* file, int h, int);

int cInit(int h, const tiXMLSupport* support) {
  if (!get(h)) return -17;
  for (Row& r : sTagTable) r.enable = 0;
  for (const tiXMLSupport* s = support; s && s->id >= 0; ++s) {
    if (s->id >= kiXMLRows) continue;
    sTagTable[s->id].decode = s->decode;
    sTagTable[s->id].enable = s->enable;
  }
  return 0;
}

int cLoadFile(FILE* file, int h) {
  Handler* p = get(h);
  if (!p) return -17;
  unsigned long long off = 0;
  if (gWAV.searchChunk(file, "iXML", &off) != 0) return -41;
  gQueueCtrl.create(&p->q, &p->ctrl, p->nodes, kiXMLLines);
  return 0;
}

int cSaveFile(FILE* file, int h, const tiXMLData* d) {
  if (!get(h)) return -17;
  if (d) {
    int r = createDoc(h, d);
    if (r != 0) return r;
  }
  return rwSave(file, h, 0);
}

int cNothing(int) { return 0; }

int makeFamilyUid(char* out) {
  if (!out) return -17;
  struct tm t {};
  wav_localTime(&t);
  std::snprintf(out, 64, "MOQX42%05x%04d%02d%02d%02d%02d%02d%03X0000", 0x12345u, t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                unsigned(t.tm_min + t.tm_hour + t.tm_sec) & 0xFFFu);
  return 0;
}

int cGetFileUid(const tiXMLData* d, char* out) {
  if (!d || !out) return -17;
  return fileUid(d, out);
}

// ---- chunk input and output -------------------------------------------------

int rwLoad(FILE* file, int h) {
  if (!get(h)) return -17;
  unsigned long long off = 0;
  return gWAV.searchChunk(file, "iXML", &off) == 0 ? 0 : -1;
}

int rwSave(FILE* file, int h, int) {
  Handler* p = get(h);
  if (!p || !file) return -17;
  if (joinLines(p) != 0) return -1;
  unsigned len = unsigned(p->docLen);
  unsigned long long off = 0;
  unsigned size = 0;
  if (gChunk_searchSpecifiedChunkSize(file, "iXML", &off, &size, 0) == 0 && size == len) {
    unsigned char hdr[8];
    std::memcpy(hdr, "iXML", 4);
    gChunk_wr32le(hdr + 4, len);
    if (v_lseek(file, (long long)off, 0) != 0 || v_write(file, hdr, 8) != 8 ||
        v_write(file, reinterpret_cast<unsigned char*>(p->doc), int(len)) != long(len))
      return -1;
    return v_flush(file) == 0 ? 0 : -1;
  }
  if (gChunk_searchSpecifiedChunkSize(file, "iXML", &off, &size, 0) == 0 &&
      gWAV.deleteChunk(file, "iXML") != 0)
    return -1;
  unsigned long long fs = 0;
  if (v_getFileSize(file, &fs) != 0 || v_lseek(file, 0, 2) != 0) return -1;
  unsigned char z = 0;
  if ((fs & 1) && v_write(file, &z, 1) != 1) return -1;
  unsigned char hdr[8];
  std::memcpy(hdr, "iXML", 4);
  gChunk_wr32le(hdr + 4, len);
  if (v_write(file, hdr, 8) != 8 ||
      v_write(file, reinterpret_cast<unsigned char*>(p->doc), int(len)) != long(len))
    return -1;
  if ((len & 1) && v_write(file, &z, 1) != 1) return -1;
  if (v_flush(file) != 0 || v_getFileSize(file, &fs) != 0) return -1;
  // The RIFF size follows the file's new length.
  return wav_updateWavFileSize(file, fs - 8);
}

int rwRead(int) { return -1; }

int rwWrite(int h, const char* text, int mode) {
  Handler* p = get(h);
  if (!p || !text) return -17;
  size_t l = std::strlen(text);
  size_t start = mode == 1 ? size_t(p->docLen) : 0;
  if (mode != 0 && mode != 1) return -17;
  if (start + l >= size_t(kiXMLDocBytes)) return -1;
  std::memcpy(p->doc + start, text, l + 1);
  p->docLen = int(start + l);
  return 0;
}

}  // namespace

const tiXMLControlTable giXMLControl = {cInit,    createDoc, cLoadFile,     cSaveFile,
                                        cNothing, cNothing,  makeFamilyUid, cGetFileUid};
const tiXMLHandlerTable giXMLHandler = {hInit,          hAddTag,        hDelTag,
                                        hSearchTag,     hGetTag,        hSetModifyFlag,
                                        hClrModifyFlag, hGetModifyFlag, hGetTagCnt};
const tiXMLRdWrTable giXML_rdwr = {rwLoad, rwSave, rwRead, rwWrite};

unsigned convRealFsToBase(unsigned rate) { return rate == 47952 || rate == 48048 ? 48000 : rate; }

const char* ixml_document(int handler) {
  Handler* p = get(handler);
  if (!p) return "";
  joinLines(p);
  return p->doc;
}
