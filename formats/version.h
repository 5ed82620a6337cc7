#pragma once
// The library's version record, quoted by the DSF tag writer.
struct tDeviceVersion {
  unsigned short version;
  unsigned short build;
  unsigned short word2;
  unsigned short word3;
  const char* buildDate;
  const char* buildTime;
  const char* fpgaVersion;
  const char* text1;
  const char* text2;
  const char* pldVersion;
  unsigned short remoteVersion[2];
};

// A copy of the record with version 6101 and build 72; valid until the next call.
const tDeviceVersion* GetVersionMODRIK();
void SetFpgaVersion(const char* text);
void SetPLDVersion(const char* text);
void SetRemoteVersion(unsigned short a, unsigned short b);
const unsigned char* GetVersionInRom();
