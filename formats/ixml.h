#pragma once
// iXML documents: built from a description record into a store of text
// lines (two handlers), and read from or written to a WAV file's "iXML" chunk.
#include <cstdio>

#include "formats/tmExport.h"

enum {
  kiXMLHandlers = 2,
  kiXMLLines = 500,
  kiXMLDocBytes = 8192,
  kiXMLRows = 43,
};

struct tiXMLSupport {
  int id;  // row id; a negative id ends the list
  char decode;
  char enable;
};

struct tiXMLData {
  char takeName[64];
  unsigned takeNumber;
  unsigned sampleRate;
  unsigned bitDepth;
  int tcType;  // 0..6
  unsigned timeStampLo;
  unsigned timeStampHi;
  int circled;           // 0 FALSE, 1 TRUE
  int currentTrack;      // > 0: one track with this number
  unsigned channelMask;  // one track per set bit when no current track
  int interleaveIndex;
  char trackName[64];
  int split;      // one file per channel
  int newFamily;  // make a new family identifier
  int sceneFlag;  // -1: the default scene text
  char sceneText[64];
};

struct tiXMLControlTable {
  int (*init)(int handler, const tiXMLSupport* support);
  int (*createiXMLData)(int handler, const tiXMLData* data);
  int (*loadFile)(FILE* file, int handler);
  int (*saveFile)(FILE* file, int handler, const tiXMLData* data);
  int (*writeTrackTag)(int handler);
  int (*readTrackTag)(int handler);
  int (*makeFamilyUid)(char* out);                      // out: 64 bytes
  int (*getFileUid)(const tiXMLData* data, char* out);  // out: 64 bytes
};

struct tiXMLHandlerTable {
  int (*init)(int handler);
  // Stores open + value + close as one line behind element `after` (-3:
  // behind the current line), then moves the current line on.
  int (*addTag)(int handler, int after, const char* open, const char* value, const char* close,
                int* lines);
  int (*delTag)(int handler, int n);
  int (*searchTag)(int handler, const char* tag);
  int (*getTag)(int handler, int n, char* out);
  int (*setModifyFlag)(int handler);
  int (*clrModifyFlag)(int handler);
  int (*getModifyFlag)(int handler, unsigned* out);
  int (*getTagCnt)(int handler, int* out);
};

struct tiXMLRdWrTable {
  int (*load)(FILE* file, int handler);
  int (*save)(FILE* file, int handler, int replace);
  int (*read)(int handler);
  int (*write)(int handler, const char* text, int mode);
};

TM_EXPORT const tiXMLControlTable giXMLControl;
TM_EXPORT const tiXMLHandlerTable giXMLHandler;
TM_EXPORT const tiXMLRdWrTable giXML_rdwr;

// 47952 and 48048 give 48000; other rates are returned unchanged.
unsigned convRealFsToBase(unsigned rate);
// The joined document of a handler (at most kiXMLDocBytes - 1 bytes).
const char* ixml_document(int handler);
