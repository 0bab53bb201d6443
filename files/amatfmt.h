// Private helpers of the matrix-file library: the binary header layout,
// little-endian header words, system error texts and the number formatter
// shared by the reader and the writer.
#ifndef VANTREL_FILES_AMATFMT_H
#define VANTREL_FILES_AMATFMT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "files/amat.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "binary matrix data are read and written in the host's byte order");

namespace amatfmt {

// The binary header: five 32-bit little-endian words.
enum { headerWords = 5, headerBytes = 20 };
enum { hType = 0, hRows = 1, hCols = 2, hImag = 3, hNameLen = 4 };

// Type word digits: M*1000 + O*100 + P*10 + T.
inline int typeMachine(int32_t w) { return w / 1000; }
inline int typePrecision(int32_t w) { return (w / 10) % 10; }
inline int typeText(int32_t w) { return w % 10; }

// Precision digits P.
enum { precDouble = 0, precFloat = 1, precInt32 = 2, precUint8 = 5 };

// Type words the writer uses.
inline int32_t typeWordFor(AmatMatrixType t) {
  switch (t) {
    case integerMatrix:
      return 20;
    case realMatrix:
      return 10;
    case charMatrix:
      return 51;
    default:
      return 0;
  }
}

// Layout word of the class matrix's fourth row (binary files).
inline const char* layoutWord(int bstruct) {
  return bstruct == binTrans ? "binTrans" : "binNormal";
}

// The class matrix: written as "Aclass", read also as "class".
const char* const classMatrixName = "Aclass";
const char* const classMatrixOldName = "class";

// The text format: files begin with '#' and the version digit '1'.
const char textMark = '#';
const char textVersion = '1';

// Type word of a text declaration ("double" also for doubleRowMatrix).
inline const char* textTypeWord(AmatMatrixType t) {
  switch (t) {
    case integerMatrix:
      return "int";
    case realMatrix:
      return "float";
    case charMatrix:
      return "char";
    default:
      return "double";
  }
}

// Element type of a text declaration's type word; voidMatrix when unknown.
inline AmatMatrixType textTypeOfWord(const char* w) {
  const AmatMatrixType types[] = {integerMatrix, realMatrix, doubleMatrix, charMatrix};
  for (AmatMatrixType t : types)
    if (strcmp(w, textTypeWord(t)) == 0) return t;
  return voidMatrix;
}

inline void encodeHeader(const int32_t words[headerWords], unsigned char out[headerBytes]) {
  for (int k = 0; k < headerWords; k++) {
    uint32_t v = static_cast<uint32_t>(words[k]);
    out[4 * k + 0] = static_cast<unsigned char>(v & 0xff);
    out[4 * k + 1] = static_cast<unsigned char>((v >> 8) & 0xff);
    out[4 * k + 2] = static_cast<unsigned char>((v >> 16) & 0xff);
    out[4 * k + 3] = static_cast<unsigned char>((v >> 24) & 0xff);
  }
}

inline void decodeHeader(const unsigned char in[headerBytes], int32_t words[headerWords]) {
  for (int k = 0; k < headerWords; k++) {
    uint32_t v = static_cast<uint32_t>(in[4 * k]) | (static_cast<uint32_t>(in[4 * k + 1]) << 8) |
                 (static_cast<uint32_t>(in[4 * k + 2]) << 16) |
                 (static_cast<uint32_t>(in[4 * k + 3]) << 24);
    words[k] = static_cast<int32_t>(v);
  }
}

// The system's text for errno (never absent).
const char* systemText(int err);

// Formats v like printf("%.<prec>E", v) into out (at least 32 bytes);
// returns the number of characters (no NUL is written).
int formatE(char* out, double v, int prec);
// Formats v like printf("%*.<prec>E", width, v); returns the length.
int formatEWidth(char* out, double v, int prec, int width);
// Decimal digits of v (no sign) into out; returns the length.
int formatLong(char* out, int64_t v);
// printf("%*ld", width, v); returns the length.
int formatLongWidth(char* out, int64_t v, int width);

// Numbers in text data: a token longer than this is not a number.
enum { maxNumberToken = 72 };
// true when long double arithmetic carries its full 64-bit significand here
// (not under an emulator that computes it in double precision).
bool extendedDecimal();
// Fast conversion of a decimal constant ([sign] digits [. digits]
// [e [sign] digits], at most 19 significant digits) at the start of
// [p, lim): true with *v the correctly rounded double, the same as strtod
// gives, and *end behind the constant; false when it cannot decide exactly
// (the caller then converts with parseNumber). extended: extendedDecimal().
bool fastDecimal(const char* p, const char* lim, bool extended, const char** end, double* v);
// Converts the token [b, e) (a C floating constant filling it whole, an
// optional "+" in front) in the "C" locale; false when it is no number.
bool parseNumber(const char* b, const char* e, double& v);

// Closes a file after a failure without replacing the failure's message.
void closeKeepingMessage(AmatWriteFile* file);

// Name of an element type for messages ("voidMatrix" .. "unknown").
const char* typeName(int type);

}  // namespace amatfmt

#endif
