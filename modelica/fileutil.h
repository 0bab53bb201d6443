// File, directory and environment services of model functions: the names in
// a directory, line N of a text file, and environment variables, with the
// calling wrappers through which generated code receives several results.
//
// The directory stream is a small layer over the platform's directory
// reading (opendir/readdir) with open, read, close, rewind, tell and seek;
// it reports through errno and null results: 2 no such directory, 12 out
// of memory, 14 null stream or name, 20 not a directory or empty name, 22
// damaged stream or bad position (every operation first sets errno to 0).
// It delivers the entries in the platform's order, "." and ".." included,
// at most 32767 per directory.
//
// The line cache keeps one file open after a line was read from it, so that
// reading the lines of a file in increasing order opens it once. Text files
// may end their lines with LF or CR LF (the CR is not part of the line).
//
// fileListDirectory, fileOpenAtLine and fileReadLine end the model
// evaluation on failure (utilFormatError), after closing what they opened.
#ifndef VANTREL_MODELICA_FILEUTIL_H
#define VANTREL_MODELICA_FILEUTIL_H

#include <cstdint>
#include <cstdio>

#include "source/matrixop/arrays.h"

struct DirEntry {
  int inode;             // always 0
  int16_t recordLength;  // always 0
  int16_t nameLength;
  char* name;  // the name in the stream's own record
};

enum { dirNameCapacity = 261 };

struct DirStream {
  char findName[dirNameCapacity];  // the entry found last
  DirEntry entry;
  void* search;      // the running directory reading, or null
  int16_t position;  // -1 finished or failed, 0 not started, k entries returned
  char* pattern;     // the directory name
};

DirStream* dirOpen(const char* name);
DirEntry* dirRead(DirStream* stream);
int dirClose(DirStream* stream);
void dirRewind(DirStream* stream);
int dirTell(DirStream* stream);
void dirSeek(DirStream* stream, int position);

// Fills names[0..nNames-1] with the names of the directory's entries ("."
// and ".." skipped, texts from the string pool); the directory must hold
// exactly nNames of them.
void fileListDirectory(const char* directory, int nNames, char** names);
// Line lineNumber (from 1) of the file without its line end; past the end
// of the file an empty text with *endOfFile = 1 (and the file closed).
char* fileReadLine(const char* fileName, int lineNumber, int* endOfFile);
// The file opened for reading and positioned after `skip` lines (taken from
// the line cache when it holds the file at or before that line).
FILE* fileOpenAtLine(const char* fileName, int skip);
// Puts the stream (after line lineNumber) into the line cache, closing the
// file kept before; a name of 299 characters or more is not kept (the
// stream is closed).
void fileKeepOpen(FILE* stream, const char* fileName, int lineNumber);
// Closes the file of the line cache, if any.
void fileCloseCache();

// The value of an environment variable (string pool); convertToSlash 1
// turns every backslash into '/'. *exist := 1, or 0 with an empty text when
// the variable is not set.
char* ModelicaInternal_getenv(const char* name, int convertToSlash, int* exist);
// Replaces every backslash by '/' in place.
void strToSlashes(char* text);

// Calling wrappers of generated code.
struct ExtReadLineResult {
  char* string;
  int endOfFile;
};
struct ExtGetenvResult {
  char* content;
  int exist;
};
ExtReadLineResult extReadLineCall(const char* fileName, int lineNumber);
// With a call-stack record "ModelicaInternal_getenv" while it runs.
ExtGetenvResult extGetenvCall(const char* name, int convertToSlash);
// A vector of nNames names of the directory.
StringArray extReadDirectoryCall(const char* directory, int nNames);

#endif
