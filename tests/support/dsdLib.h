#pragma once
// Test helpers that drive the library's DSF and DSDIFF writers the way a
// conversion does, and read back what they wrote. Header-only so that only the
// test programs that include it need the library core.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "formats/dsdiff.h"
#include "formats/dsf.h"
#include "formats/id3v2.h"
#include "formats/markList.h"
#include "formats/vfs.h"
#include "tests/support/byteImage.h"
#include "tests/support/dsdFixtures.h"
#include "tests/support/testEnv.h"

namespace tb {
namespace dsd {

struct Mark {
  std::string name;
  unsigned long long position;
};

inline FILE* openFile(const std::string& path, const char* mode) {
  std::u16string p = u16(path);
  FILE* f = nullptr;
  v_open(&f, wp(p), mode);
  return f;
}

// Fills mark list 0 with the given marks (names kept as given).
inline void setMarks(const std::vector<Mark>& marks) {
  gMarkList.create(0);
  for (auto& m : marks) {
    char name[300];
    std::snprintf(name, sizeof name, "%s", m.name.c_str());
    gMarkList.addMark(0, 1, -1, name, m.position, m.position, kMarkAddKeepName);
  }
  gMarkList.setModifyFlag(0);
}

inline std::vector<Mark> getMarks(int list = 0) {
  std::vector<Mark> out;
  int n = 0;
  gMarkList.getMarkCnt(list, &n);
  for (int i = 0; i < n; ++i) {
    char name[300] = {0};
    unsigned long long pos = 0;
    markList_getMarkNameN(list, i, name, sizeof name);
    gMarkList.getMarkFs(list, i, &pos);
    out.push_back({name, pos});
  }
  return out;
}

// Owns the text buffers of a tag record.
struct TagRecord {
  std::u16string title, artist, album, comment, genre, art;
  tID3tagInfoAFile rec{};
  short buf[6][1024] = {};
  TagRecord() {
    rec.year = -1;
    rec.hour = -1;
    rec.minute = -1;
    bind();
  }
  // Copies the strings into the buffers and points the record at them.
  tID3tagInfoAFile* bind() {
    const std::u16string* s[6] = {&title, &artist, &album, &comment, &genre, &art};
    for (int i = 0; i < 6; ++i) {
      size_t n = s[i]->size() < 1023 ? s[i]->size() : 1023;
      for (size_t k = 0; k < n; ++k) buf[i][k] = short((*s[i])[k]);
      buf[i][n] = 0;
    }
    rec.title = buf[0];
    rec.artist = buf[1];
    rec.album = buf[2];
    rec.comment = buf[3];
    rec.genre = buf[4];
    rec.albumArtPath = buf[5];
    return &rec;
  }
  static std::u16string str(const short* p) {
    std::u16string s;
    while (p && *p) s.push_back(char16_t(*p++));
    return s;
  }
};

// Writes a DSF file as a conversion does: header, blocks, marks of list 0,
// the registered tag, the size update (first tag pass) and the driver's own
// second pass. Channel streams are given in file bit order.
inline int writeDsf(const std::string& path, const std::vector<Bytes>& channels, unsigned rate,
                    const std::vector<Mark>& marks, TagRecord* tag) {
  FILE* f = openFile(path, "w+b");
  if (!f) return -100;
  tBwfHdrParam p{};
  p.channels = (unsigned short)channels.size();
  p.bitsPerSample = 1;
  p.sampleRate = rate;
  int r = gDSF.createHeader(f, &p, 0);
  size_t perCh = channels.empty() ? 0 : channels[0].size();
  size_t groups = (perCh + 4095) / 4096;
  std::vector<uint8_t> block(4096);
  for (size_t g = 0; g < groups; ++g)
    for (auto& c : channels) {
      for (size_t i = 0; i < 4096; ++i) block[i] = g * 4096 + i < c.size() ? c[g * 4096 + i] : 0x96;
      std::fwrite(block.data(), 1, 4096, f);
    }
  setMarks(marks);
  if (tag) gDSF.registerTagData(tag->bind());
  if (r == 0) r = gDSF.updateDataSize(f, groups * 4096 * channels.size(), perCh * 8);
  if (r == 0) r = gDSF.saveCueData(f, 0, 0, 0);
  if (v_close(f) != 0 && r == 0) r = -101;
  return r;
}

// Writes a DSDIFF file as a conversion does: header, interleaved samples,
// size update, marks and registered tag, start time.
inline int writeDff(const std::string& path, unsigned channels, unsigned rate, const Bytes& data,
                    const std::vector<Mark>& marks, TagRecord* tag, unsigned long long start,
                    int* startResult = nullptr) {
  FILE* f = openFile(path, "w+b");
  if (!f) return -100;
  tBwfHdrParam p{};
  p.channels = (unsigned short)channels;
  p.bitsPerSample = 1;
  p.sampleRate = rate;
  int r = gDSDIFF.createHeader(f, &p, 0);
  if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
  unsigned long long frames = channels ? data.size() * 8 / channels : 0;
  if (r == 0) r = gDSDIFF.updateDataSize(f, data.size(), frames);
  setMarks(marks);
  if (tag) gDSDIFF.registerTagData(tag->bind());
  if (r == 0) r = gDSDIFF.saveCueData(f, 0, 0, frames);
  int s = gDSDIFF.setStartSample(f, start);
  if (startResult) *startResult = s;
  if (v_close(f) != 0 && r == 0) r = -101;
  return r;
}

// Channel c's byte stream of a DSF image (whole blocks, padding included).
inline Bytes dsfChannel(const Bytes& file, unsigned c, unsigned channels, size_t perCh) {
  Bytes out;
  size_t dataOff = 92;
  for (size_t k = 0; k < perCh; ++k) {
    size_t g = k / 4096, i = k % 4096;
    size_t pos = dataOff + (g * channels + c) * 4096 + i;
    out.push_back(pos < file.size() ? file[pos] : 0);
  }
  return out;
}

// Decodes a stereo DSD file with ffmpeg (through /usr/bin/python3 and numpy)
// and gives the decoded frame count and each channel's dominant frequency.
inline bool ffmpegTones(const std::string& file, long* frames, long* f0, long* f1,
                        std::string* out) {
  std::string script =
      "import numpy as np, subprocess, sys\n"
      "raw = "
      "subprocess.run(['ffmpeg','-v','error','-i',sys.argv[1],'-f','f32le','-acodec','pcm_f32le','-"
      "'],"
      "capture_output=True, check=True).stdout\n"
      "x = np.frombuffer(raw, dtype='<f4').reshape(-1, 2)\n"
      "print(x.shape[0])\n"
      "for c in range(2):\n"
      "  s = x[:, c] - x[:, c].mean()\n"
      "  f = np.abs(np.fft.rfft(s * np.hanning(len(s))))\n"
      "  print(round(np.argmax(f) * 352800 / len(s)))\n";
  writeFile("probe_tones.py", Bytes(script.begin(), script.end()));
  if (run(std::string(python()) + " probe_tones.py " + shellQuote(file), out) != 0) return false;
  std::istringstream is(*out);
  is >> *frames >> *f0 >> *f1;
  return bool(is);
}

// Scratch folder whose files the DSD tests open through the library's file layer.
class Scratch : public tb::ScratchDir {
 protected:
  FILE* open(const std::string& name, const char* mode) {
    FILE* f = openFile(path(name), mode);
    EXPECT_NE(f, nullptr) << name;
    return f;
  }
};

}  // namespace dsd
}  // namespace tb
