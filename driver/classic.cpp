// Classic-style utility routines: text lines, wrapped texts, the error-
// control interface and the fixed-length text helpers.
#include "driver/classic.h"

#include <cstring>

#include "driver/catalog.h"
#include "dsblock/dsblock.h"

// Text output funnels into msgLines, which hands each line to dserrr_ at level 0; the wrapping
// routine cuts its text first and sends the pieces down the same path. The keyword routines build
// on each other: completion calls the matcher, which measures the abbreviation with
// mstrTrimmedLength. The only state kept between calls is this level, written by msgErrorSetLevel,
// msgErrorSignal and classicReset and read back by msgErrorQuery; printing does not consult it.
int lastErrorLevel = 0;

namespace {

void setZero(int* ierr) {
  if (ierr) *ierr = 0;
}

// Strips NUL characters as well as blanks, unlike mstrTrimmedLength, and returns at least 1 even
// for a blank field.
int trimmed(const char* text, int len) {
  int n = len;
  while (n > 1 && (text[n - 1] == ' ' || text[n - 1] == '\0')) --n;
  return n < 1 ? 1 : n;
}

// Cuts the text when it is longer than the field and writes no terminating NUL.
void copyPadded(char* field, int fieldLen, const char* text, int textLen) {
  for (int i = 0; i < fieldLen; ++i) field[i] = i < textLen ? text[i] : ' ';
}

}  // namespace

int msgLines(const int* n, const char* text, int len, int* ierr) {
  const int level = 0, blank = 6, line = 7, one = 1;
  for (int i = 0; i < *n; ++i) dserrr_(&level, &blank, nullptr, nullptr, " ", &one);
  if (text) {
    // A length of zero or less still prints one line, holding a single blank.
    int l = len > 0 ? len : 1;
    dserrr_(&level, &line, nullptr, nullptr, len > 0 ? text : " ", &l);
  }
  setZero(ierr);
  return 0;
}

int msgPrintAfterBlank(const int* n, const char* text, int len, int* ierr) {
  return msgLines(n, text, len, ierr);
}

int msgPrintIfFlag(const int* flag, const int* n, const char* text, int len, int* ierr) {
  setZero(ierr);
  if (*flag == 1) msgLines(n, text, len, ierr);
  return 0;
}

int msgPrintHeading(const int* n, const char* text, int len, int* ierr) {
  return msgLines(n, text, len, ierr);
}

int msgBlankLines(const int* n, int* ierr) { return msgLines(n, nullptr, 0, ierr); }

int msgPrintText(const char* text, int len, int* ierr) {
  const int none = 0;
  return msgLines(&none, text, len, ierr);
}

int msgInputNote(const int* nu, int* ierr) {
  const char* t = *nu > 0 ? "... All U signals are zero." : "... No signal U defined";
  return msgPrintText(t, static_cast<int>(std::strlen(t)), ierr);
}

int msgPrintWrapped(const int* flag, const int* n, const char* text, int len, const int* indent,
                    int* ierr) {
  setZero(ierr);
  int in = *indent;
  // Beyond this check the indent lies in 1..80, so each continuation line has room for at least
  // one character.
  if (in < 1 || in > 80) return msgPrintIfFlag(flag, n, text, len, ierr);
  // 1-based positions into a 255-character copy of the text.
  char f[256];
  copyPadded(f + 1, 255, text, len < 255 ? len : 255);
  const int c = trimmed(f + 1, 255);
  static const char breaks[] = ", .:;!+-_)*&";
  char line[96];
  // Positions start..e form the window of the current line; lowest is the earliest place a break
  // is accepted, so that a break near the start cannot leave a very short line.
  int start = 1, e = 80, lowest = in + 15;
  bool first = true;
  int error = 0;
  while (start <= c && error <= 0) {
    if (c > e) {
      // Searches backwards for a break character, which stays at the end of its line. If none is
      // found, e is unchanged and the text is cut at the full width.
      for (int k = e; k >= lowest; --k) {
        if (std::strchr(breaks, f[k])) {
          e = k;
          break;
        }
      }
    }
    int end = e < c ? e : c;
    int pad = first ? 0 : in - 1;
    std::memset(line, ' ', pad);
    std::memcpy(line + pad, f + start, end - start + 1);
    int zero = 0;
    msgPrintIfFlag(flag, first ? n : &zero, line, pad + end - start + 1, &error);
    first = false;
    start = e + 1;
    lowest = start + 15;
    // A continuation line holds 81 - in characters behind in - 1 blanks, 80 columns in total. With
    // indent 5 and a break at 76, the next window is 77..152: 76 characters after 4 blanks.
    e = e + 81 - in;
  }
  if (ierr) *ierr = error;
  return 0;
}

int msgPrintWrapped3(const int* n, const char* text, int len, const int* indent, int* ierr) {
  // Only the pass with flag 1 prints, because msgPrintIfFlag ignores other values.
  for (int flag = 1; flag <= 3; ++flag) msgPrintWrapped(&flag, n, text, len, indent, ierr);
  return 0;
}

int msgScreenSize(int* lines, int* columns) {
  *lines = 25;
  *columns = 80;
  return 0;
}

int msgErrorClear() { return 0; }
int msgErrorTrace(const char*, int) { return 0; }
int msgErrorReport() { return 0; }

int msgErrorQuery(const int* mode, int* level, char* name, int nameLen) {
  *level = *mode == 1 ? lastErrorLevel : 0;
  if (name && nameLen > 0) std::memset(name, ' ', nameLen);
  return 0;
}

int msgErrorSetLevel(const int* level) {
  lastErrorLevel = *level;
  return 1;
}

int msgErrorSignal(const int* level, const char*, int) {
  lastErrorLevel = *level;
  return 1;
}

void classicReset() { lastErrorLevel = 0; }

// A path ending in a separator yields a pointer to its terminating NUL, an empty name.
const char* mstrBaseName(const char* path) {
  const char* b = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') b = p + 1;
  return b;
}

int mstrLogicalMarker(const int* flag, char* field, int* length, int fieldLen) {
  if (*flag != 0) {
    copyPadded(field, fieldLen, "++++", 4);
    *length = fieldLen < 4 ? fieldLen : 4;
  } else {
    copyPadded(field, fieldLen, " ", 1);
    *length = 1;
  }
  return 0;
}

int mstrTrimmedLength(const char* text, int* length, int textLen) {
  int n = textLen;
  while (n > 1 && text[n - 1] == ' ') --n;
  *length = n < 1 ? 1 : n;
  return 0;
}

int mstrIntToText(const int* value, char* field, int* length, int fieldLen) {
  long long v = *value;
  // Negating in the unsigned type gives the magnitude of the lowest int too, which has no positive
  // int counterpart.
  unsigned long long a = v < 0 ? -static_cast<unsigned long long>(v) : v;
  char digits[32];
  int k = 0;
  do {
    digits[k++] = static_cast<char>('0' + a % 10);
    a /= 10;
  } while (a);
  if (v < 0) digits[k++] = '-';
  // The sign counts towards the width: -42 needs three characters, so a field of two becomes "**".
  if (k > fieldLen) {
    if (fieldLen > 0) std::memset(field, '*', fieldLen);
    *length = fieldLen;
    return 0;
  }
  for (int i = 0; i < k; ++i) field[i] = digits[k - 1 - i];
  for (int i = k; i < fieldLen; ++i) field[i] = ' ';
  *length = k;
  return 0;
}

int mstrMatchKeyword(const char* abbrev, const char* list, const int* count, int* result,
                     int* index, int abbrevLen, int entryLen) {
  int len = 0;
  mstrTrimmedLength(abbrev, &len, abbrevLen);
  *result = 1;
  *index = 0;
  // An abbreviation longer than an entry cannot match, and leaving here keeps memcmp inside the
  // entry.
  if (len > entryLen || *count < 1) return 0;
  int matches = 0, found = 0;
  for (int i = 1; i <= *count; ++i) {
    const char* entry = list + static_cast<long>(i - 1) * entryLen;
    if (std::memcmp(entry, abbrev, len) != 0) continue;
    bool exact = true;
    for (int k = len; k < entryLen; ++k)
      if (entry[k] != ' ') exact = false;
    // An exact entry wins at once, even after several prefix matches: with "STEPS" and "STEP"
    // listed, "STEP" gives result 4, while "STE" is ambiguous.
    if (exact) {
      *result = 4;
      *index = i;
      return 0;
    }
    ++matches;
    found = i;
  }
  if (matches == 1) {
    *result = 3;
    *index = found;
  } else {
    *result = matches == 0 ? 1 : 2;
  }
  return 0;
}

int mstrCompleteKeyword(char* abbrev, const int* mode, const char* list, const int* count,
                        int* index, int* ierr, int abbrevLen, int entryLen) {
  *ierr = 0;
  int result = 0;
  mstrMatchKeyword(abbrev, list, count, &result, index, abbrevLen, entryLen);
  if (*index <= 0) {
    *ierr = 2;
    return 0;
  }
  if (*mode != 0) {
    // Wraps from the last entry to the first: with 3 entries, index 3 becomes 3 % 3 + 1 = 1. The
    // caller receives this advanced index. A match implies a count of at least 1, so the modulus
    // is not zero.
    if (*mode < 0) *index = *index % *count + 1;
    copyPadded(abbrev, abbrevLen, list + static_cast<long>(*index - 1) * entryLen, entryLen);
  }
  return 0;
}

int dsuClearHandle(int* word) {
  *word = 0;
  return 0;
}

int dsbBlankSubname(char* name, int* w1, int* w2, int nameLen) {
  if (name && nameLen > 0) std::memset(name, ' ', nameLen);
  *w1 = 0;
  *w2 = 0;
  return 0;
}

int dsbStoreDescription() { return 0; }
int dsbDescriptionSize() { return 0; }
int dsbAllocateHook() { return 0; }
int dsbReleaseHook() { return 0; }
void dsbAuxiliaryHook() {}

double simSetSampleTime(double t) {
  dsbSetSampleTime(&t);
  return 0.0;
}
