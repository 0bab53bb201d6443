// File, directory and environment services of model functions.
#include "modelica/fileutil.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "model/mdlentry.h"
#include "modelica/utility.h"
#include "source/matrixop/stringarray.h"

namespace {

// Gives model code directory listings, single lines of text files and environment values. A
// directory stream is only checked when opened; the platform's search starts with the first read,
// and its position field decides whether a read starts, continues or refuses. Line reads pass
// through a one-file cache: a read takes the stream out, consumes a line and puts the stream back,
// so exactly one side owns it at a time. Returned texts are allocated by the string utilities, and
// the wrappers at the end pack results into structs or an array.
enum { lineBufferSize = 200, keptNameCapacity = 299 };

// The line cache: one open file, just after line `line`.
struct LineCache {
  // Null means the cache is empty; name and line count only while this is set, since taking the
  // stream out leaves their old values behind.
  FILE* stream = nullptr;
  char name[keptNameCapacity] = {};
  int line = 0;
};
LineCache cache;

// Clearing the pointer makes a second call harmless and keeps dirClose from closing the same
// search again.
void endSearch(DirStream* s) {
  if (s->search != nullptr) closedir(static_cast<DIR*>(s->search));
  s->search = nullptr;
}

// The next entry of the running search into the stream's record; false
// when there is none.
bool nextEntry(DirStream* s) {
  errno = 0;
  const dirent* e = readdir(static_cast<DIR*>(s->search));
  if (e == nullptr) return false;
  // Names longer than 260 characters are cut, and strncpy then writes no terminator, so the next
  // line sets it.
  std::strncpy(s->findName, e->d_name, dirNameCapacity - 1);
  s->findName[dirNameCapacity - 1] = '\0';
  return true;
}

// Closes a directory stream when the scope is left (also by a model error).
struct DirGuard {
  DirStream* s;
  ~DirGuard() {
    if (s) dirClose(s);
  }
  int close() {
    // The pointer is cleared before closing so that the destructor does not close the stream a
    // second time.
    DirStream* t = s;
    s = nullptr;
    return dirClose(t);
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Directory stream.

DirStream* dirOpen(const char* name) {
  errno = 0;
  if (name == nullptr) {
    errno = 14;
    return nullptr;
  }
  struct stat st;
  if (*name == '\0') {
    errno = 20;
    return nullptr;
  }
  if (stat(name, &st) != 0) {
    errno = 2;
    return nullptr;
  }
  if (!S_ISDIR(st.st_mode)) {
    errno = 20;
    return nullptr;
  }
  DirStream* s = new (std::nothrow) DirStream;
  // Allocated with malloc because dirClose releases it with free, while the stream itself pairs
  // new with delete.
  char* pattern = s ? static_cast<char*>(std::malloc(std::strlen(name) + 1)) : nullptr;
  // Covers both failed allocations: without a stream the pattern is null too, and deleting a null
  // pointer does nothing.
  if (pattern == nullptr) {
    delete s;
    errno = 12;
    return nullptr;
  }
  std::strcpy(pattern, name);
  s->findName[0] = '\0';
  // The entry points into the stream's own buffer, so each dirRead overwrites the name returned
  // before; callers must copy what they keep.
  s->entry = DirEntry{0, 0, 0, s->findName};
  s->search = nullptr;
  s->position = 0;
  s->pattern = pattern;
  return s;
}

DirEntry* dirRead(DirStream* s) {
  errno = 0;
  if (s == nullptr) {
    errno = 14;
    return nullptr;
  }
  // The pointer set by dirOpen doubles as an integrity check. A DirStream copied by value fails
  // it, because its entry still points into the original's buffer.
  if (s->entry.name != s->findName) {
    errno = 22;
    return nullptr;
  }
  // Once finished, a stream keeps returning null until dirRewind or dirSeek resets its position.
  if (s->position < 0) return nullptr;
  if (s->position == 0) {
    s->search = opendir(s->pattern);
    // A directory that cannot be opened here ends like an empty one, with position -1. endSearch
    // accepts the null search that this case leaves.
    if (s->search == nullptr || !nextEntry(s)) {
      endSearch(s);
      errno = 0;
      s->position = -1;
    } else {
      s->position = 1;
    }
  } else if (s->position >= 32767 || !nextEntry(s)) {
    // No further entry (a 16-bit position ends the search at 32767 too).
    errno = 0;
    endSearch(s);
    s->position = -1;
  } else {
    s->position = static_cast<int16_t>(s->position + 1);
  }
  if (s->position <= 0) return nullptr;
  s->entry.nameLength = static_cast<int16_t>(std::strlen(s->findName));
  return &s->entry;
}

// Frees everything dirOpen allocated, so neither the stream nor an entry obtained from it may be
// used afterwards.
int dirClose(DirStream* s) {
  errno = 0;
  if (s == nullptr) {
    errno = 14;
    return -1;
  }
  int result = 0;
  if (s->search != nullptr) result = closedir(static_cast<DIR*>(s->search));
  std::free(s->pattern);
  delete s;
  return result;
}

void dirRewind(DirStream* s) {
  errno = 0;
  if (s == nullptr) {
    errno = 14;
    return;
  }
  // Closing the search is enough to restart: position 0 makes the next dirRead open the directory
  // again.
  endSearch(s);
  s->position = 0;
}

int dirTell(DirStream* s) {
  errno = 0;
  if (s == nullptr) {
    errno = 14;
    return -1;
  }
  return s->position;
}

void dirSeek(DirStream* s, int position) {
  errno = 0;
  if (s == nullptr) {
    errno = 14;
    return;
  }
  if (position < -1) {
    errno = 22;
    return;
  }
  if (position == -1) {
    endSearch(s);
    s->position = -1;
    return;
  }
  // Seeking forward also starts over and reads entry by entry. Position 3 rewinds, reads three
  // entries and leaves the fourth for the next dirRead; in a directory with only two, the third
  // read fails and the position becomes -1.
  dirRewind(s);
  while (s->position < position && dirRead(s) != nullptr) {
  }
}

// ---------------------------------------------------------------------------
// Functions for model code.

void fileListDirectory(const char* directory, int nNames, char** names) {
  DirGuard dir{dirOpen(directory)};
  if (dir.s == nullptr)
    utilFormatError("1: Not possible to get file names of \"%s\":\n%s", directory,
                    std::strerror(errno));
  errno = 0;
  int count = 0;
  while (const DirEntry* e = dirRead(dir.s)) {
    if (std::strcmp(e->name, ".") == 0 || std::strcmp(e->name, "..") == 0) continue;
    // Checked before storing, so names is never written past nNames: with nNames = 2, a third
    // entry ends here.
    if (count >= nNames) {
      dir.close();
      utilFormatError(
          "Not possible to get file names of \"%s\":\nMore files in this directory as reported by "
          "nFiles (= %i)",
          directory, nNames);
    }
    char* text = utilAllocateStringOrNull(e->nameLength);
    if (text == nullptr) {
      // Saved first because dirClose sets errno to 0.
      const int error = errno;
      dir.close();
      if (error != 0)
        utilFormatError("Not possible to get file names of \"%s\":\n%s", directory,
                        std::strerror(error));
      utilFormatError("Not possible to get file names of \"%s\":\nNot enough storage", directory);
    }
    // The extra byte copies the terminator as well.
    std::memcpy(text, e->name, static_cast<size_t>(e->nameLength) + 1);
    names[count++] = text;
  }
  // dirRead returns null both at the end and for a rejected stream; errno separates the two.
  if (errno != 0) {
    const int error = errno;
    dir.close();
    utilFormatError("Not possible to get file names of \"%s\":\n%s", directory,
                    std::strerror(error));
  }
  if (count != nNames) {
    dir.close();
    utilFormatError(
        "Not possible to get file names of \"%s\":\nLess files (= %d) found as defined by argument "
        "nNames (= %d)",
        directory, count, nNames);
  }
  if (dir.close() != 0) utilFormatError("Not possible to get file names of \"%s\":\n", directory);
}

FILE* fileOpenAtLine(const char* fileName, int skip) {
  FILE* f = nullptr;
  if (cache.stream != nullptr && skip > 0 && skip >= cache.line &&
      std::strncmp(fileName, cache.name, 300) == 0) {
    f = cache.stream;
    // Ownership passes to the caller, who must close the stream or hand it to fileKeepOpen;
    // leaving it here would let the cache close it too.
    cache.stream = nullptr;
    skip -= cache.line;
  } else {
    f = std::fopen(fileName, "r");
    if (f == nullptr)
      utilFormatError("Not possible to open file \"%s\" for reading:\n%s\n", fileName,
                      std::strerror(errno));
  }
  for (int k = 0; k < skip; ++k) {
    int c;
    while ((c = std::fgetc(f)) != EOF && c != '\n') {
    }
    // A file with too few lines is no error here: the stream is returned at its end, which
    // fileReadLine then detects.
    if (c == EOF) break;
  }
  return f;
}

void fileKeepOpen(FILE* stream, const char* fileName, int lineNumber) {
  // The previous stream must be closed before its pointer is overwritten. The new one is owned
  // from here on, whether kept or closed.
  fileCloseCache();
  if (fileName != nullptr && std::strlen(fileName) < keptNameCapacity) {
    cache.stream = stream;
    std::strcpy(cache.name, fileName);
    cache.line = lineNumber;
  } else {
    std::fclose(stream);
  }
}

void fileCloseCache() {
  if (cache.stream != nullptr) std::fclose(cache.stream);
  cache.stream = nullptr;
  cache.name[0] = '\0';
  cache.line = 0;
}

char* fileReadLine(const char* fileName, int lineNumber, int* endOfFile) {
  // Lines before the first skip nothing (INT_MIN - 1 would overflow).
  FILE* f = fileOpenAtLine(fileName, lineNumber > 0 ? lineNumber - 1 : 0);
  auto fail = [&]() {
    const int error = errno;
    std::fclose(f);
    utilFormatError("Error when reading line %i from file\n\"%s\":\n%s", lineNumber, fileName,
                    std::strerror(error));
  };
  // A last line without a line end leaves the cached stream with its end flag set, so the next
  // line number is answered without reading.
  int c = std::feof(f) ? EOF : std::fgetc(f);
  if (c == EOF) {
    std::fclose(f);
    *endOfFile = 1;
    return utilAllocateString(0);
  }
  std::ungetc(c, f);
  // Remembered for lines that outgrow the buffer; a failed ftell matters only for those.
  const long start = std::ftell(f);
  char buffer[lineBufferSize];
  long count = 0;
  int last = 0;
  while ((c = std::fgetc(f)) != EOF && c != '\n') {
    // Counting goes on past the buffer, so one pass finds the full length while only the first 200
    // characters are stored.
    if (count < lineBufferSize) buffer[count] = static_cast<char>(c);
    ++count;
    last = c;
  }
  const bool newline = c == '\n';
  // CR LF ends a line as LF does.
  const bool carriageReturn = newline && count > 0 && last == '\r';
  // Only the count drops. A line of 200 characters plus CR counts 201, then 200, and still comes
  // whole from the buffer.
  if (carriageReturn) --count;
  // Keeps the length plus its terminator within the int range.
  if (count > 2147483646L) fail();
  char* text = utilAllocateStringOrNull(static_cast<int>(count));
  if (text == nullptr) fail();
  if (count <= lineBufferSize) {
    std::memcpy(text, buffer, static_cast<size_t>(count));
  } else {
    // A long line is read again directly into the text, then its line end.
    if (start < 0 || std::fseek(f, start, SEEK_SET) != 0) fail();
    if (std::fread(text, 1, static_cast<size_t>(count), f) != static_cast<size_t>(count)) fail();
    // Rereading stopped before the line end; consuming it puts the stream after this line, as the
    // cache's line count requires.
    if (carriageReturn) std::fgetc(f);
    if (newline) std::fgetc(f);
  }
  text[count] = '\0';
  fileKeepOpen(f, fileName, lineNumber);
  *endOfFile = 0;
  return text;
}

char* ModelicaInternal_getenv(const char* name, int convertToSlash, int* exist) {
  // A null name is treated as a variable that is not set.
  const char* value = name ? std::getenv(name) : nullptr;
  if (value == nullptr) {
    *exist = 0;
    return utilAllocateString(0);
  }
  const size_t n = std::strlen(value);
  char* text = utilAllocateString(static_cast<int>(n));
  std::memcpy(text, value, n + 1);
  if (convertToSlash == 1) strToSlashes(text);
  *exist = 1;
  return text;
}

void strToSlashes(char* text) {
  for (char* p = text; p && *p; ++p)
    if (*p == '\\') *p = '/';
}

ExtReadLineResult extReadLineCall(const char* fileName, int lineNumber) {
  ExtReadLineResult r{nullptr, 0};
  r.string = fileReadLine(fileName, lineNumber, &r.endOfFile);
  return r;
}

ExtGetenvResult extGetenvCall(const char* name, int convertToSlash) {
  CallStackRecord record{"ModelicaInternal_getenv", modelState.callStack};
  // The record lives in this stack frame, so it must be unlinked again before returning.
  modelState.callStack = &record;
  ExtGetenvResult r{nullptr, 0};
  r.content = ModelicaInternal_getenv(name, convertToSlash, &r.exist);
  modelState.callStack = record.next;
  return r;
}

StringArray extReadDirectoryCall(const char* directory, int nNames) {
  const StringArray names = StringAlloc(1, nNames);
  // Marked after the result vector is allocated, so the release below covers only what came later.
  const ArrayMark mark = arrMark();
  static char empty[1] = "";
  StringFillAssign(names, empty);
  fileListDirectory(directory, nNames, names.data);
  arrRelease(mark);
  return names;
}
