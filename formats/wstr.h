/*
 * Converts between byte text and zero-terminated 16-bit text, and copies, compares and edits such
 * strings as drive paths. Buffers belong to the caller, and most writers take no size, so room
 * must be ensured before the call; addPathName and strlcpy do take one. The path helpers look for
 * backslashes, so text with forward slashes goes through the slash converters first. Search and
 * path functions return pointers into their argument, while the drive getters hand out shared
 * constants.
 */
#pragma once
// 16-bit (UTF-16) strings and paths: the library's path type is `short*`.
#include <cstddef>

short* convAscToUni(short* out, const char* in);     // sign-extends: ASCII literals only
short* convLatin1ToUni(short* out, const char* in);  // zero-extends: text read from files
int checkFileExtention(const short* path, const short* ext);
short* w_strcpy(short* dst, const short* src);
size_t w_strlen(const short* s);
size_t strlcpy(char* dst, const char* src, size_t size);
int convUnitoSjisWithUnknownGlyph(char* out, const short* in);
int fs_utosj(char* out, const short* in);

short* w_strncpy(short* dst, const short* src, size_t n);
short* w_strcat(short* dst, const short* src);
short* w_strncat(short* dst, const short* src, size_t n);
int w_strcmp(const short* a, const short* b);
int w_strncmp(const short* a, const short* b, size_t n);
int w_strnicmp(const short* a, const short* b, size_t n);
int w_stricmp(const short* a, const short* b);
// The `_all` forms also fold Greek and Cyrillic letters; the plain ones fold only a to z.
int w_strnicmp_all(const short* a, const short* b, size_t n);
int w_stricmp_all(const short* a, const short* b);
short* w_strchr(const short* s, short c);
short* w_strrchr_(const short* s, short c);
char* convUniToAsc(char* out, const short* in);
int chk2byteCode(const short* s);
int chkAscFromUni(const short* s, int n);
int convSjistoUni(short* out, const char* in);
const short* getDrivePath(int drive);
const short* getDriveName(int drive);
short getDriveLetter(int drive);
const char* getDriveNameAsc(int drive);
int getDrvNoFromPath(const short* path);
short* getFileNameFromPath(short* path);
short* getPathNameFromPath(short* path);
short* delDrvNameFromath(short* path);
char* convertSlashtoYen(char* path);
char* convertYentoSlash(char* path);
short* convertSlashtoYenUni(short* path);
short* convertYentoSlashUni(short* path);
int addPathName(short* path, const short* name, int capacity);
short* changeFileExtention(short* path, const short* ext);
short* delFileExtention(short* path);
int pathComp(short* a, short* b);
