/*
 * Checks the iXML document from its lines in memory to the chunk in a WAV file. A record passes
 * through giXMLControl, which fills the line store of giXMLHandler; giXML_rdwr joins the lines
 * into one bounded document and saves or loads it. These objects are global and shared by the
 * tests, so the fixture initialises list 0 again before each test and replaces the clock with a
 * constant one, which makes the identifier in the document predictable.
 */
#include "formats/ixml.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "formats/audioFile.h"
#include "formats/chunk.h"
#include "formats/wav.h"
#include "tests/support/testEnv.h"
#include "tests/support/wavFixture.h"

namespace {

// Month, day, hour, minute and second are single digits, so the identifier shows whether each is
// padded to two. tm_mon counts from 0, so 2 is March.
void clock0905(struct tm* t) {
  std::memset(t, 0, sizeof *t);
  t->tm_year = 2017 - 1900;
  t->tm_mon = 2;
  t->tm_mday = 3;
  t->tm_hour = 9;
  t->tm_min = 5;
  t->tm_sec = 7;
}

// The values are chosen for what the document test looks up: take 7 becomes "Take007", tcType 3
// gives 30000/1001 with drop frame, and the two bits in channelMask 3 give two tracks.
tiXMLData record() {
  tiXMLData d{};
  std::snprintf(d.takeName, sizeof d.takeName, "Take");
  d.takeNumber = 7;
  d.sampleRate = 96000;
  d.bitDepth = 24;
  d.tcType = 3;
  d.timeStampLo = 100;
  d.timeStampHi = 2;
  d.channelMask = 3;
  std::snprintf(d.trackName, sizeof d.trackName, "Mic");
  d.sceneFlag = -1;
  return d;
}

struct IxmlTest : tb::ScratchDir {
  void SetUp() override {
    tb::ScratchDir::SetUp();
    wav_setClock(clock0905);
    // The entry with -1 ends the table; the array is passed without a length.
    static const tiXMLSupport all[] = {{1, 0, 1},  {2, 0, 1},  {3, 0, 1},  {4, 0, 1},  {5, 0, 1},
                                       {6, 0, 1},  {7, 0, 1},  {8, 0, 1},  {11, 0, 1}, {12, 0, 1},
                                       {13, 0, 1}, {16, 0, 1}, {18, 0, 1}, {19, 0, 1}, {21, 0, 1},
                                       {22, 0, 1}, {23, 0, 1}, {29, 0, 1}, {30, 0, 1}, {31, 0, 1},
                                       {32, 0, 1}, {33, 0, 1}, {34, 0, 1}, {35, 0, 1}, {36, 0, 1},
                                       {38, 0, 1}, {39, 0, 1}, {40, 0, 1}, {41, 0, 1}, {-1, 0, 0}};
    ASSERT_EQ(giXMLControl.init(0, all), 0);
    ASSERT_EQ(giXMLHandler.init(0), 0);
  }
  void TearDown() override {
    // Puts the normal clock back, since the replacement would otherwise outlive this test.
    wav_setClock(nullptr);
    tb::ScratchDir::TearDown();
  }
};

TEST_F(IxmlTest, FamilyIdentifierFromTheClock) {
  char uid[64];
  ASSERT_EQ(giXMLControl.makeFamilyUid(uid), 0);
  EXPECT_STREQ(uid, "MOQX4212345201703030905070150000");
}

TEST_F(IxmlTest, DocumentIsWellFormedWithMatchingTags) {
  tiXMLData d = record();
  ASSERT_EQ(giXMLControl.createiXMLData(0, &d), 0);
  std::string doc = ixml_document(0);
  // rfind with position 0 can only match at the start, so this checks the prefix.
  EXPECT_EQ(doc.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r<BWFXML>\r", 0), 0u);
  EXPECT_NE(doc.find("<TIMECODE_RATE>30000/1001</TIMECODE_RATE>\r"), std::string::npos);
  EXPECT_NE(doc.find("<TIMECODE_FLAG>DF</TIMECODE_FLAG>\r"), std::string::npos);
  EXPECT_NE(doc.find("<TAKE>Take007</TAKE>\r"), std::string::npos);
  EXPECT_NE(doc.find("<SCENE>MODRIK App</SCENE>"), std::string::npos);
  EXPECT_NE(doc.find("<UBITS>78563412</UBITS>"), std::string::npos);
  EXPECT_NE(doc.find("<USER>Recorder : Sculpt Editor 0.08 build 0001</USER>"), std::string::npos);
  EXPECT_NE(doc.find("<TRACK_COUNT>2</TRACK_COUNT>"), std::string::npos);
  EXPECT_NE(doc.find("<FAMILY_UID>MOQX4212345201703030905070150000</FAMILY_UID>"),
            std::string::npos);
  EXPECT_EQ(doc.find("FAMYLY"), std::string::npos);
  EXPECT_EQ(doc.substr(doc.size() - 9), "</BWFXML>");
  // Creating the document marks list 0 as changed.
  unsigned mod = 0;
  giXMLHandler.getModifyFlag(0, &mod);
  EXPECT_EQ(mod, 1u);
  // Every open tag is closed by its own name, in nesting order.
  tb::writeFile(path("doc.xml"), std::vector<uint8_t>(doc.begin(), doc.end()));
  std::string out;
  // The parser rejects mismatched or badly nested tags, and the script then ends with a non-zero
  // code. The printed number of TRACK elements has to agree with TRACK_COUNT.
  std::string py = std::string(tb::python()) +
                   " -c \"import xml.dom.minidom,sys; d=xml.dom.minidom.parse(sys.argv[1]); "
                   "print(len(d.getElementsByTagName('TRACK')))\" " +
                   tb::shellQuote(path("doc.xml"));
  ASSERT_EQ(tb::run(py, &out), 0) << doc;
  EXPECT_EQ(out, "2\n");
}

TEST_F(IxmlTest, BadTimeCodeTypeIsRefused) {
  tiXMLData d = record();
  d.tcType = 7;
  EXPECT_EQ(giXMLControl.createiXMLData(0, &d), -17);
  // The type is checked for list 2 too, which the fixture hasn't initialised.
  EXPECT_EQ(giXMLControl.createiXMLData(2, &d), -17);
}

TEST_F(IxmlTest, DocumentBufferIsBounded) {
  // One line becomes 3 + 250 + 4 characters plus a line end, 258 in all. Forty of them are 10320,
  // while the document holds 8192.
  std::string longLine(250, 'x');
  for (int i = 0; i < 40; ++i)
    ASSERT_EQ(giXMLHandler.addTag(0, -3, "<N>", longLine.c_str(), "</N>", nullptr), 0);
  // 40 lines of 258 characters exceed the 8 KiB document: refused, not overrun.
  ASSERT_TRUE(tb::simpleWav(1, 16, 8000, 10).writeFile(path("w.wav")));
  FILE* f = tb::openFile(path("w.wav"), "rb+");
  EXPECT_EQ(giXML_rdwr.save(f, 0, 0), -1);
  std::fclose(f);
  // A last argument of 0 starts the document over and 1 appends. The first line and 31 more hold
  // 32 * 250 = 8000 characters; one more would pass 8192 and is refused.
  EXPECT_EQ(giXML_rdwr.write(0, longLine.c_str(), 0), 0);
  for (int i = 0; i < 31; ++i) ASSERT_EQ(giXML_rdwr.write(0, longLine.c_str(), 1), 0);
  EXPECT_EQ(giXML_rdwr.write(0, longLine.c_str(), 1), -1);
  // The line store holds 500 lines.
  giXMLHandler.init(0);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(giXMLHandler.addTag(0, -3, "a", "", "", nullptr), 0);
  EXPECT_EQ(giXMLHandler.addTag(0, -3, "a", "", "", nullptr), -25);
}

TEST_F(IxmlTest, ChunkReplacedAndRiffSizeKept) {
  ASSERT_TRUE(tb::simpleWav(1, 16, 8000, 11).writeFile(path("w.wav")));  // odd length
  FILE* f = tb::openFile(path("w.wav"), "rb+");
  tiXMLData d = record();
  // A file without the chunk gives -1, so the 0 after the save shows that the chunk was added.
  EXPECT_EQ(giXML_rdwr.load(f, 0), -1);
  ASSERT_EQ(giXMLControl.saveFile(f, 0, &d), 0);
  EXPECT_EQ(giXML_rdwr.load(f, 0), 0);
  // Same length: rewritten in place; another length: removed and re-appended.
  ASSERT_EQ(giXMLControl.saveFile(f, 0, &d), 0);
  // "Take1234" is one character longer than "Take007", so the chunk no longer fits its old place
  // and takes the other path.
  d.takeNumber = 1234;  // one more character
  ASSERT_EQ(giXMLControl.saveFile(f, 0, &d), 0);
  std::fclose(f);
  auto b = tb::readFile(path("w.wav"));
  // The RIFF size leaves out its own 8-byte header. It has to stay right through the append, the
  // rewrite in place and the replacement.
  EXPECT_EQ(tb::rd32le(&b[4]), b.size() - 8);
  EXPECT_EQ(b.size() % 2, 0u);
  f = tb::openFile(path("w.wav"), "rb");
  unsigned long long off = 0;
  unsigned size = 0;
  ASSERT_EQ(gChunk_searchSpecifiedChunkSize(f, "iXML", &off, &size, 0), 0);
  std::fclose(f);
  // The offset points to the chunk header, so 8 bytes of id and size are skipped to reach the
  // text.
  std::string text(b.begin() + long(off) + 8, b.begin() + long(off) + 8 + size);
  EXPECT_NE(text.find("<TAKE>Take1234</TAKE>"), std::string::npos);
  EXPECT_EQ(std::string(ixml_document(0)), text);
  // Samples stay intact ahead of the chunk.
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
}

TEST(Ixml, RateBase) {
  // 47952 is 48000 * 0.999 and 48048 is 48000 * 1.001. Both pulled rates map to their base, and a
  // base rate stays as it is.
  EXPECT_EQ(convRealFsToBase(47952), 48000u);
  EXPECT_EQ(convRealFsToBase(48048), 48000u);
  EXPECT_EQ(convRealFsToBase(44100), 44100u);
}

}  // namespace
