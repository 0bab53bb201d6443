// String pool and String() conversions.
#include "modelica/strings.h"

#include <cstdio>
#include <cstring>

#include "driver/msg.h"
#include "source/dsblock5/modelerror.h"
#include "source/matrixop/arrays.h"

char simplestring[strPoolSize];
char* stringmark = simplestring;

namespace {

// The conversions' bound checks: the condition line, then a model error with
// an empty message.
[[noreturn]] void refuse(const char* condition) {
  char line[200];
  snprintf(line, sizeof line, "Assertion failed: %s", condition);
  msgLine(line);
  msgModelError("");
}

// Copies a formatted result into the pool.
char* keep(const char* buffer) {
  const int len = static_cast<int>(strlen(buffer));
  char* text = strAllocate(len);
  memcpy(text, buffer, static_cast<size_t>(len) + 1);
  return text;
}

}  // namespace

void strResetPool() { stringmark = simplestring; }

char* strAllocate(int len) {
  const long used = static_cast<long>(stringmark - simplestring);
  if (len < 0 || used + static_cast<long>(len) + 1 >= static_cast<long>(strPoolSize))
    arrAssertionFailed("stringmark+len+1<simplestring+sizeof(simplestring)",
                       "Room to allocate string");
  char* text = stringmark;
  stringmark += len + 1;
  return text;
}

const char* strOrEmpty(const char* text) {
  static const char empty[1] = "";
  return text != nullptr ? text : empty;
}

char* strConcat(const char* a, const char* b) {
  a = strOrEmpty(a);
  b = strOrEmpty(b);
  const size_t la = strlen(a), lb = strlen(b);
  char* text = strAllocate(static_cast<int>(la + lb));
  memcpy(text, a, la);
  memcpy(text + la, b, lb + 1);
  return text;
}

char* RealToStringWidth(double x, int minLength, int precision) {
  if (!(precision < 40 && minLength < 40)) refuse("precision<40 && minwidth<40");
  char buf[100];
  snprintf(buf, sizeof buf, "%*.*g", minLength, precision, x);
  return keep(buf);
}

char* IntegerToStringWidth(long i, int minLength, int precision) {
  if (!(precision < 40 && minLength < 40)) refuse("precision<40 && minwidth<40");
  char buf[100];
  snprintf(buf, sizeof buf, "%*.*ld", minLength, precision, i);
  return keep(buf);
}

char* RealToString(double x, int leftJustified, int minLength, int digits) {
  if (!(digits < 40 && minLength < 40)) refuse("precision<40 && minwidth<40");
  char buf[100];
  if (leftJustified != 0)
    snprintf(buf, sizeof buf, "%-*.*g", minLength, digits, x);
  else
    snprintf(buf, sizeof buf, "%*.*g", minLength, digits, x);
  return keep(buf);
}

char* RealToStringDefault(double x, int leftJustified, int minLength) {
  return RealToString(x, leftJustified, minLength, 6);
}

char* IntegerToString(long i, int leftJustified, int minLength) {
  if (!(minLength < 40)) refuse("minwidth<40");
  char buf[100];
  if (leftJustified != 0)
    snprintf(buf, sizeof buf, "%-*ld", minLength, i);
  else
    snprintf(buf, sizeof buf, "%*ld", minLength, i);
  return keep(buf);
}

char* BooleanToString(int b, int leftJustified, int minLength) {
  if (!(minLength < 40)) refuse("minwidth<40");
  const char* word = b != 0 ? "true" : "false";
  char buf[100];
  if (leftJustified != 0)
    snprintf(buf, sizeof buf, "%-*s", minLength, word);
  else
    snprintf(buf, sizeof buf, "%*s", minLength, word);
  return keep(buf);
}

namespace {

// A format accepted for one double: flags, digits for width, optionally '.'
// and digits for precision, then exactly one of e E f g G and nothing more.
// Width and precision are limited to two digits each, so the result of any
// accepted format fits in a few hundred characters at most.
bool singleRealConversion(const char* f) {
  while (*f && strchr("-+ #0", *f)) ++f;
  int digits = 0;
  while (*f >= '0' && *f <= '9') {
    ++f;
    if (++digits > 2) return false;
  }
  if (*f == '.') {
    ++f;
    digits = 0;
    while (*f >= '0' && *f <= '9') {
      ++f;
      if (++digits > 2) return false;
    }
  }
  if (*f == '\0' || !strchr("eEfgG", *f)) return false;
  return f[1] == '\0';
}

}  // namespace

char* RealToStringFormat(double x, const char* format) {
  const char* conversion = strOrEmpty(format);
  if (!singleRealConversion(conversion)) {
    char line[200];
    snprintf(line, sizeof line, "Assertion failed: format \"%.100s\" is one conversion of a Real",
             conversion);
    msgLine(line);
    msgModelError("String(x, format=...) requires a format of one Real conversion (e, f or g)");
  }
  const char* fullFormat = strConcat("%", conversion);
  char buf[100];
  // Formats into a larger buffer first, so that a long result is detected
  // without writing beyond the 100-character work buffer.
  char wide[512];
  const int len = snprintf(wide, sizeof wide, fullFormat, x);
  if (len < 0 || len > 99) refuse("buf[99]=='\\0'");
  memcpy(buf, wide, static_cast<size_t>(len) + 1);
  return keep(buf);
}
