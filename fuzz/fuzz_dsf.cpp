// Fuzz target: the DSF read path (header, data, format, marks and the ID3v2
// tag with its picture) and the tag rewrite over whatever tag the file holds.
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "formats/dsf.h"
#include "formats/id3v2.h"
#include "formats/markList.h"
#include "formats/vfs.h"
#include "fuzz/fuzzTarget.h"
#include "tests/support/dsdFixtures.h"

namespace {

// mkdtemp replaces the X characters in place, so this must be a writable array. It is static so
// that the exit handler, which captures nothing, can still read the name.
char sDir[] = "/tmp/fuzz_dsfXXXXXX";

const std::string& workDir() {
  static std::string dir = [] {
    // The shared folder is the fallback, and no removal is registered for it.
    if (!mkdtemp(sDir)) return std::string("/tmp");
    std::atexit([] { rmdir(sDir); });  // its files go after every input
    return std::string(sDir);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = workDir() + "/in.dsf";
  // Opening with "w+b" empties the file, so nothing of the previous input remains.
  FILE* f = std::fopen(path.c_str(), "w+b");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fflush(f);
  tRiffStatus kind;
  unsigned long long off = 0, a = 0, b = 0;
  unsigned rate = 0, bits = 0, ch = 0;
  unsigned short tag = 0;
  gDSF.checkHeader(f, &kind);
  gDSF.searchData(f, &off, &a, &b);
  gDSF.searchFmtChunk(f, &rate, &bits, &ch, &tag);
  gDSF.loadCueData(f, b, 0);

  short title[kID3TextUnits], artist[kID3TextUnits], album[kID3TextUnits], genre[kID3TextUnits],
      comment[kID3CommentUnits], art[kID3PathUnits];
  std::string artPath = workDir() + "/art";
  // Runs up to and including size() so that the terminator is copied too.
  for (size_t i = 0; i <= artPath.size(); ++i) art[i] = short(artPath.c_str()[i]);
  tID3tagInfoAFile rec{};
  rec.title = title;
  rec.artist = artist;
  rec.album = album;
  rec.genre = genre;
  rec.comment = comment;
  rec.albumArtPath = art;
  // The arrays are not initialised where they are declared. Empty strings here keep them readable
  // when the loader fills nothing in.
  title[0] = artist[0] = album[0] = genre[0] = comment[0] = 0;
  gDSF.loadTagData(f, &rec);
  // The picture file has to go as well, because rmdir at exit removes only an empty folder.
  if (rec.albumArtValid) v_rm(art);

  // Rewrite the tag with one mark (carries the old frames over).
  gMarkList.create(0);
  char name[16] = "MARK01";
  gMarkList.addMark(0, 1, 1, name, 1000, 1000, 5);
  gDSF.saveCueData(f, 0, 0, 0);

  // Join a small valid file to what is left of the input, and the input to it.
  static const std::vector<uint8_t> other = [] {
    tb::dsd::DsfSpec s;
    // 5000 bytes per channel fill one 4096-byte DSF block and 904 bytes of a second, so the joins
    // meet a partly filled block.
    s.channels = {std::vector<uint8_t>(5000, 0x55), std::vector<uint8_t>(5000, 0xAA)};
    return tb::dsd::dsfImage(s);
  }();
  std::string otherPath = workDir() + "/other.dsf";
  // Written anew for each input, so changes made by earlier joins do not carry over.
  FILE* o = std::fopen(otherPath.c_str(), "w+b");
  FILE* t = std::tmpfile();
  if (o && t) {
    std::fwrite(other.data(), 1, other.size(), o);
    std::fflush(o);
    tBwfHdrParam p{};
    p.channels = 2;
    gDSF.combine(f, o, t, &p, 0);
    // Takes both files in the state the first join left them in.
    gDSF.combine(o, f, t, &p, 0);
  }
  if (o) std::fclose(o);
  if (t) std::fclose(t);
  std::remove(otherPath.c_str());
  std::fclose(f);
  std::remove(path.c_str());
  return 0;
}

void fuzzSeeds(std::vector<std::vector<uint8_t>>& seeds) {
  using namespace tb::dsd;
  DsfSpec s;
  s.channels = {tone(1000, 2822400, 5000), tone(2000, 2822400, 5000)};
  seeds.push_back(dsfImage(s));
  std::vector<uint8_t> sylt = {0, 'e', 'n', 'g', 2, 4, 0};
  const char sig[] = "MODRIK DSF MARK";
  // `sizeof` counts the literal's zero byte, which ends the text ahead of its four time bytes.
  sylt.insert(sylt.end(), sig, sig + sizeof sig);
  sylt.insert(sylt.end(), {0, 0, 1, 12});
  const char e[] = "MARK01      @fs=00000000002B1200   ";
  sylt.insert(sylt.end(), e, e + sizeof e);
  // The time of this entry, big-endian: 3 * 256 + 232 = 1000.
  sylt.insert(sylt.end(), {0, 0, 3, 0xE8});
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3};
  std::vector<uint8_t> apic = {0};
  const char mime[] = "image/png";
  apic.insert(apic.end(), mime, mime + sizeof mime);
  // An APIC frame has a picture type byte and a zero-terminated description, empty here, between
  // the MIME text and the image.
  apic.insert(apic.end(), {3, 0});
  apic.insert(apic.end(), png.begin(), png.end());
  // The same frames in ID3v2.3 and ID3v2.4 form. The two versions code frame sizes differently, so
  // the frames are built again for each.
  for (int v : {3, 4}) {
    s.tag =
        id3Tag(v,
               {id3Frame(v, "TIT2", utf16Text(u"Title")), id3Frame(v, "TPE1", latin1Text("Artist")),
                id3Frame(v, "TYER", latin1Text("2024")), id3Frame(v, "TDAT", latin1Text("2512")),
                id3Frame(v, "APIC", apic), id3Frame(v, "SYLT", sylt)},
               32);
    seeds.push_back(dsfImage(s));
  }
  // One channel of data far shorter than a block, with a tag using what ID3v2.4 added: UTF-8 text
  // and the TDRC date frame.
  s.channels = {tone(500, 2822400, 100)};
  s.tag = id3Tag(4, {id3Frame(4, "TALB", utf8Text("Alb\xc3\xa9")),
                     id3Frame(4, "TDRC", latin1Text("2020-01-02T03:04"))});
  seeds.push_back(dsfImage(s));
}
