// String scanners, smooth transition and visualization codes.
#include "modelica/scanner.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "modelica/strings.h"
#include "modelica/utility.h"

namespace {

// Scans numbers, quoted strings and identifiers out of text, and computes smooth transitions and
// numeric codes for shapes and colours. Text positions count from 1, and at() converts them to
// array offsets. Each scanner checks its start index, presets nextIndex to it, skips white space
// and moves nextIndex past the token only on success, so an unchanged nextIndex means that nothing
// was found. The transition and code functions are pure calculations that share no state with the
// scanners.
inline unsigned char at(const char* text, int i) { return static_cast<unsigned char>(text[i - 1]); }
// Bytes from 128 up, such as parts of UTF-8 characters, count neither as space nor as letter,
// whatever the locale.
inline bool isSpace(unsigned char c) { return c < 128 && std::isspace(c); }
inline bool isLetter(unsigned char c) { return c < 128 && std::isalpha(c); }
inline bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The text (null: empty) after the start-index check.
const char* checked(const char* text, int startIndex) {
  const char* t = strOrEmpty(text);
  const long length = static_cast<long>(std::strlen(t));
  // length + 1 is allowed: it is the position of the terminator, where a scan simply finds
  // nothing. This check keeps the unchecked reads of at() inside the text.
  if (startIndex < 1 || startIndex > length + 1)
    utilFormatError("The start index (= %d) of a scan is outside the text (1 .. %ld).", startIndex,
                    length + 1);
  return t;
}

// Takes n characters from the middle of a text, so the source needs no terminator at that point.
char* poolCopy(const char* from, int n) {
  char* s = utilAllocateString(n);
  std::memcpy(s, from, static_cast<size_t>(n));
  s[n] = '\0';
  return s;
}

}  // namespace

// Does not check i, which must lie between 1 and the terminator's position; the terminator stops
// the loop.
int scanSkipWhiteSpace(const char* text, int i) {
  while (at(text, i) != '\0' && isSpace(at(text, i))) ++i;
  return i;
}

// The terminator is not a digit, so the count cannot run past the end of the text.
int scanCountDigits(const char* text, int i) {
  int n = 0;
  while (isDigit(at(text, i + n))) ++n;
  return n;
}

void scanInteger(const char* text, int startIndex, int isUnsigned, int* nextIndex, int* value) {
  const char* t = checked(text, startIndex);
  *nextIndex = startIndex;
  *value = 0;
  const int i = scanSkipWhiteSpace(t, startIndex);
  const int sign = at(t, i) == '+' || at(t, i) == '-' ? 1 : 0;
  // 0 allows a sign, 1 accepts only a number without one, and any other value finds nothing.
  if (isUnsigned != 0 && !(isUnsigned == 1 && sign == 0)) return;
  // For two blanks followed by -42, scanned from 1, i is 3, sign 1 and n 2, so nextIndex becomes
  // 6.
  const int n = scanCountDigits(t, i + sign);
  // Sign and digits must leave room for the terminator in the 100-byte buffer.
  if (n <= 0 || sign + n >= 100) return;
  const unsigned char after = at(t, i + sign + n);
  // The start of a real number is refused whole: 12.5 does not yield 12.
  if (after == '.' || after == 'e' || after == 'E') return;
  char buffer[100];
  std::memcpy(buffer, t + i - 1, static_cast<size_t>(sign + n));
  buffer[sign + n] = '\0';
  errno = 0;
  const long v = std::strtol(buffer, nullptr, 10);
  // long may be wider than int, so both the ERANGE of strtol and the int limits are tested.
  if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return;  // outside the int range
  *value = static_cast<int>(v);
  *nextIndex = i + sign + n;
}

void scanReal(const char* text, int startIndex, int isUnsigned, int* nextIndex, double* value) {
  const char* t = checked(text, startIndex);
  *nextIndex = startIndex;
  *value = 0.0;
  const int i = scanSkipWhiteSpace(t, startIndex);
  int length = 0;
  if (at(t, i) == '+' || at(t, i) == '-') {
    if (isUnsigned == 1) return;
    length = 1;
  }
  // length grows part by part. For 1.5e-3 it is 1 after the digits, 3 after the fraction and 6
  // after the exponent. Digits may be missing on either side of the point.
  length += scanCountDigits(t, i + length);
  if (at(t, i + length) == '.') length += 1 + scanCountDigits(t, i + length + 1);
  if (at(t, i + length) == 'e' || at(t, i + length) == 'E') {
    const unsigned char s = at(t, i + length + 1);
    const int k = s == '+' || s == '-' ? 2 : 1;
    const int m = scanCountDigits(t, i + length + k);
    // An exponent mark without digits rejects the whole number, so 2e yields nothing rather than
    // 2.
    if (m == 0) return;
    length += k + m;
  }
  if (!(length > 0 && length < 100)) return;
  char buffer[100];
  std::memcpy(buffer, t + i - 1, static_cast<size_t>(length));
  buffer[length] = '\0';
  char* end = nullptr;
  const double v = std::strtod(buffer, &end);
  if (end == buffer) return;  // a sign or a point alone
  *value = v;
  *nextIndex = i + length;
}

void scanString(const char* text, int startIndex, int* nextIndex, char** string) {
  const char* t = checked(text, startIndex);
  *nextIndex = startIndex;
  const int i = scanSkipWhiteSpace(t, startIndex);
  if (at(t, i) == '"') {
    // i is the opening quote and j the candidate for the closing one. For "ab" at position 1, j
    // stops at 4, two characters are copied from t + i, and nextIndex becomes 5.
    for (int j = i + 1; at(t, j) != '\0'; ++j) {
      // A quote after a backslash does not end the string, and the backslash stays in the copied
      // text. Without a closing quote the loop runs out and nothing is found.
      if (at(t, j) != '"' || at(t, j - 1) == '\\') continue;
      // Treated as not found: the text is empty and nextIndex stays at the start.
      if (j == i + 1) break;  // an empty string literal
      *string = poolCopy(t + i, j - i - 1);
      *nextIndex = j + 1;
      return;
    }
  }
  *string = utilAllocateString(0);
}

void scanIdentifier(const char* text, int startIndex, int* nextIndex, char** identifier) {
  const char* t = checked(text, startIndex);
  *nextIndex = startIndex;
  const int i = scanSkipWhiteSpace(t, startIndex);
  // The first character must be a letter; digits and underscores are accepted only after it.
  if (!isLetter(at(t, i))) {
    *identifier = utilAllocateString(0);
    return;
  }
  int n = 1;
  while (isLetter(at(t, i + n)) || isDigit(at(t, i + n)) || at(t, i + n) == '_') ++n;
  *identifier = poolCopy(t + i - 1, n);
  *nextIndex = i + n;
}

// Like the three wrappers below, turns output parameters into one returned struct. A nextIndex
// equal to startIndex tells the caller that the scan failed.
ExtScanIntegerResult extScanIntegerCall(const char* text, int startIndex, int isUnsigned) {
  ExtScanIntegerResult r{0, 0};
  scanInteger(text, startIndex, isUnsigned, &r.nextIndex, &r.value);
  return r;
}

ExtScanRealResult extScanRealCall(const char* text, int startIndex, int isUnsigned) {
  ExtScanRealResult r{0, 0.0};
  scanReal(text, startIndex, isUnsigned, &r.nextIndex, &r.value);
  return r;
}

ExtScanTextResult extScanStringCall(const char* text, int startIndex) {
  ExtScanTextResult r{0, nullptr};
  scanString(text, startIndex, &r.nextIndex, &r.text);
  return r;
}

ExtScanTextResult extScanIdentifierCall(const char* text, int startIndex) {
  ExtScanTextResult r{0, nullptr};
  scanIdentifier(text, startIndex, &r.nextIndex, &r.text);
  return r;
}

// ---------------------------------------------------------------------------
// Smooth transition.

double smoothStep(double x, double dx) {
  // A negative dx mirrors the transition, so it falls from 1 to 0 as x grows.
  if (dx < 0) {
    x = -x;
    dx = -dx;
  }
  // These two exits also cover dx = 0, which gives a plain step, 0 at x = 0, without reaching the
  // division below.
  if (x <= -dx) return 0.0;
  if (x >= dx) return 1.0;
  const double halfPi = std::asin(1.0);
  // Here x / dx lies strictly between -1 and 1, which tan stretches over the whole real axis. x =
  // 0 gives 0.5; x = 0.5 with dx = 1 gives (tanh(1) + 1) / 2, about 0.881.
  return (std::tanh(std::tan((x / dx) * halfPi)) + 1) / 2;
}

double smoothStepDerivative(double x, double dx, double xDer, double dxDer) {
  if (dx < 0) {
    x = -x;
    dx = -dx;
    // The derivatives change sign together with the values they belong to.
    xDer = -xDer;
    dxDer = -dxDer;
  }
  // Outside the transition the step is constant. This also returns before dividing when dx is 0.
  if (!(-dx < x && x < dx)) return 0.0;
  const double halfPi = std::asin(1.0);
  const double s = (x / dx) * halfPi;
  const double c = std::cosh(std::tan(s)) * std::cos(s);
  // Chain rule through tanh, tan and x / dx, with dx itself varying in time. Near the edges cosh
  // may overflow to infinity, and the quotient then becomes 0, matching the value outside.
  return halfPi * (xDer - (x / dx) * dxDer) / (2 * dx) / (c * c);
}

double smoothBlendDerivative(double pos, double neg, double x, double dx, double posDer,
                             double negDer, double xDer, double dxDer) {
  const double y = smoothStep(x, dx);
  // A branch with zero weight is dropped rather than multiplied, because 0 times an infinite or
  // NaN derivative would be NaN.
  const double p = y > 0 ? posDer : 0.0;
  const double n = y < 1 ? negDer : 0.0;
  const double d = (y > 0 && y < 1) ? smoothStepDerivative(x, dx, xDer, dxDer) * (pos - neg) : 0.0;
  // Product rule for y * pos + (1 - y) * neg, where d is the part caused by the change of y.
  return y * p + (1 - y) * n + d;
}

// ---------------------------------------------------------------------------
// Visualization codes.

double visShapeCode(const char* shape) {
  static const struct {
    const char* name;
    int code;
  } kShapes[] = {{"box", 101},    {"sphere", 102},       {"cylinder", 103}, {"cone", 104},
                 {"pipe", 105},   {"beam", 106},         {"wirebox", 107},  {"gearwheel", 108},
                 {"vector", 109}, {"pipecylinder", 110}, {"spring", 111},   {"tire", 112},
                 {"tyre", 112}};
  const char* s = strOrEmpty(shape);
  // Names must match exactly, including case. Other texts become 200 plus their leading integer: 7
  // gives 207, and a text without one gives 200.
  for (const auto& k : kShapes)
    if (std::strcmp(s, k.name) == 0) return k.code;
  // The integer at the start of the text, as atoi reads it, within the int
  // range.
  long v = std::strtol(s, nullptr, 10);
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  return 200.0 + static_cast<double>(v);
}

namespace {
int colorPart(double c, double scale, int top) {
  // For scale 100, c = 0.5 gives 49.5 and is cut to 49, while c = 1 gives 99.5 and is limited to
  // 99. Both limits are applied before the cast, so the value fits an int.
  const double v = scale * c - 0.5;
  if (!(v > 0)) return 0;  // also NaN
  if (v >= top) return top;
  return static_cast<int>(v);
}
}  // namespace

double visMaterialCode(double r, double g, double b, double specular) {
  const int R = colorPart(r, 100, 99), G = colorPart(g, 100, 99), B = colorPart(b, 100, 99);
  const int S = colorPart(specular, 10, 9);
  // Packs decimal digits as RRGGBBS; the limits above keep a part from carrying into its
  // neighbour. r = 1, g = 0.5, b = 0 and specular = 0.5 give 99, 49, 0 and 4, hence 9949004.
  return R * 100000.0 + G * 1000.0 + B * 10.0 + S;
}
