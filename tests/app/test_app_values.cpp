// Value texts of a file's facts, the play-rate index, the reset of a tag
// record and the file-name helper.
#include <gtest/gtest.h>

#include "app/audioFileChecker.h"
#include "app/valueText.h"
#include "engine/tonmorphTypes.h"

// Checks the small helpers that turn a file's facts into display text or an index, mostly with
// tables of input and expected result. They keep no state between calls, so the cases can stand in
// any order. The exception in kind is gInitTagInfo, which changes a record and the text buffers it
// points to, so its test fills every field first and then looks at what was cleared and what was
// kept.
TEST(ValueText, RateTexts) {
  // The megahertz texts are cut, not rounded: 11289600 gives 11.2 and 22579200 gives 22.5.
  const struct {
    int fs;
    const char* text;
  } cases[] = {
      {44100, "44.1kHz"},
      {48000, "48kHz"},
      {88200, "88.2kHz"},
      {96000, "96kHz"},
      {176400, "176.4kHz"},
      {192000, "192kHz"},
      {352800, "352.8kHz"},
      {384000, "384kHz"},
      {705600, "705.6kHz"},
      {768000, "768kHz"},
      {2822400, "2.8MHz"},
      {5644800, "5.6MHz"},
      {11289600, "11.2MHz"},
      {22579200, "22.5MHz"},
      // any other rate: the truncated kilohertz
      {50000, "50kHz"},
      {32000, "32kHz"},
      {22050, "22kHz"},
      {999, "0kHz"},
      {0, "0kHz"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(getFreqTextFromRawValue(c.fs).toStdString(), c.text) << c.fs;
}

TEST(ValueText, TypeChannelAndBitTexts) {
  const char* types[] = {"WAV(PCM)", "FLAC(PCM)", "DSF(DSD)", "DSDIFF(DSD)", "WSD(1bit)"};
  for (int t = 0; t < 5; ++t) EXPECT_EQ(getFileTypeStringFromParam(t).toStdString(), types[t]);
  EXPECT_TRUE(getFileTypeStringFromParam(5).isEmpty());
  EXPECT_TRUE(getFileTypeStringFromParam(-1).isEmpty());

  EXPECT_EQ(getChStringFromParam(2), "STEREO");
  EXPECT_EQ(getChStringFromParam(1), "MONO");
  EXPECT_EQ(getChStringFromParam(6), "6Channels");
  EXPECT_EQ(getChStringFromParam(0), "0Channels");

  // The depths in this list take the singular "bit"; 8 and 20 below get "bits".
  for (int b : {1, 16, 24, 32, 64}) EXPECT_EQ(getBitStringFromParam(b), QString::number(b) + "bit");
  EXPECT_EQ(getBitStringFromParam(8), "8bits");
  EXPECT_EQ(getBitStringFromParam(20), "20bits");
}

// The index jumps from 9 for 768000 to 16 for 2822400, so it is not a running count of the rates.
// Unknown, zero and negative rates share 0 with 44100, and a caller cannot tell them apart by the
// result.
TEST(ValueText, RateIndex) {
  const struct {
    int fs, index;
  } cases[] = {{44100, 0},    {48000, 1},    {88200, 2},     {96000, 3},     {176400, 4},
               {192000, 5},   {352800, 6},   {384000, 7},    {705600, 8},    {768000, 9},
               {2822400, 16}, {5644800, 17}, {11289600, 18}, {22579200, 19}, {32000, 0},
               {0, 0},        {-48000, 0}};
  for (const auto& c : cases) EXPECT_EQ(getFreqIndexFromFsValue(c.fs), c.index) << c.fs;
}

TEST(ValueText, InitTagInfoClearsTextsAndKeepsTotalArtPathAndStart) {
  // The record only points to these arrays, so they must outlive it, and a reset can be seen
  // directly in them.
  short title[4] = {'a', 'b', 0, 0}, artist[2] = {'x', 0}, album[2] = {'y', 0},
        comment[2] = {'z', 0}, genre[2] = {'g', 0}, art[3] = {'p', 'q', 0};
  tID3tagInfo tag{};
  tag.title = title;
  tag.artist = artist;
  tag.album = album;
  tag.comment = comment;
  tag.genre = genre;
  tag.albumArtPath = art;
  tag.track = 7;
  tag.trackTotal = 12;
  tag.year = 2020;
  tag.month = 5;
  tag.day = 3;
  tag.hour = 10;
  tag.minute = 20;
  tag.tcSecond = 30;
  tag.tcFrame = 4;
  tag.albumArtValid = true;
  tag.startSample = 123456;
  gInitTagInfo(&tag);
  for (short* t : {title, artist, album, comment, genre}) EXPECT_EQ(t[0], 0);
  EXPECT_EQ(title[1], 'b');  // only the first unit changes; the buffer stays
  EXPECT_EQ(tag.title, title);
  EXPECT_EQ(tag.track, 0);
  // Zero is a real hour, minute, second or frame, so -1 marks those as unset, as it does the year;
  // track, month and day use 0.
  EXPECT_EQ(tag.year, -1);
  EXPECT_EQ(tag.month, 0);
  EXPECT_EQ(tag.day, 0);
  EXPECT_EQ(tag.hour, -1);
  EXPECT_EQ(tag.minute, -1);
  EXPECT_EQ(tag.tcSecond, -1);
  EXPECT_EQ(tag.tcFrame, -1);
  EXPECT_FALSE(tag.albumArtValid);
  EXPECT_EQ(tag.trackTotal, 12);
  EXPECT_EQ(tag.albumArtPath, art);
  EXPECT_EQ(art[0], 'p');
  EXPECT_EQ(tag.startSample, 123456u);
}

// A path that ends in a slash has an empty name, and one without a slash is the name as a whole.
TEST(FileChecks, FileNameIsThePartAfterTheLastSlash) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {{"/a/b/c.wav", "c.wav"}, {"c.wav", "c.wav"}, {"/a/b/", ""}, {"", ""}, {"/x", "x"}};
  for (const auto& c : cases) {
    const QString p = QString::fromUtf8(c.path);
    EXPECT_EQ(fileNameString(&p).toStdString(), c.name) << c.path;
  }
}
