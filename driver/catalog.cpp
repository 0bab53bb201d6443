// The numbered message catalogues: lookup, the template expander and the
// forwarders of the classic callers.
#include "driver/catalog.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "driver/catalogtexts.h"
#include "driver/msg.h"
#include "files/amat.h"

int optimizerErrorCode = 0;

namespace {

const int expandSize = 2000;

// Bounded output buffer of the expander.
struct Out {
  char* buf;
  int size;
  int len;
  void put(char c) {
    if (len < size - 1) buf[len++] = c;
  }
  void put(const char* s, int n) {
    for (int i = 0; i < n; ++i) put(s[i]);
  }
  void putf(const char* fmt, double v) {
    char t[64];
    int n = std::snprintf(t, sizeof t, fmt, v);
    put(t, n < (int)sizeof t ? n : (int)sizeof t - 1);
  }
  void putl(long v) {
    char t[32];
    int n = std::snprintf(t, sizeof t, "%ld", v);
    put(t, n);
  }
};

bool isTrailingSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Prints NUMBER of a catalogue whose table has COUNT entries at LEVEL.
void printEntry(int level, const char* name, const char* const* table, int count, int index,
                int number, const double* reals, const int* ints, const char* text, int textLen) {
  int own = number;
  if (index < 1 || index >= count) {
    index = 0;
    ints = &own;  // entry 0 names the number itself
  }
  msgExpand(&level, name, table[index], reals, ints, text, &textLen);
}

}  // namespace

const char* msgCatalogueText(int catalogue, int number) {
  switch (catalogue) {
    case catalogueRpderr:
      return rpderrTexts[(number >= 1 && number <= 50) ? number : 0];
    case catalogueDserrs:
      return dserrsTexts[(number >= 1 && number <= 79) ? number : 0];
    case catalogueDserru:
      return dserruTexts[(number >= 1001 && number <= 1053) ? number - 1000 : 0];
    case catalogueDserrr:
      return dserrrTexts[(number >= 1 && number <= 7) ? number : 0];
    default:
      return rpderrTexts[0];
  }
}

int msgExpandText(const char* templ, const double* reals, const int* ints, const char* text,
                  int textLen, char* outBuf, int outSize) {
  if (!outBuf || outSize < 1) return 0;
  Out out{outBuf, outSize, 0};
  int ni = 0, nr = 0;
  const char* next = text;  // the text of the next "%s"
  for (const char* p = templ ? templ : ""; *p; ++p) {
    if (*p != '%') {
      out.put(*p);
      continue;
    }
    char c = p[1];
    if (c == 'd' && ints) {
      out.putl(static_cast<long>(ints[ni++]));
      ++p;
    } else if (c == 'e' && reals) {
      out.putf("%e", reals[nr++]);
      ++p;
    } else if (c == 's') {
      ++p;
      if (!next) continue;
      if (textLen > 0) {
        // One fixed-length field: trailing white space dropped; a NUL met
        // on the way ends the field there; at least one character stays.
        int n = textLen;
        while (n > 1) {
          char t = next[n - 1];
          if (t == '\0') {
            --n;
            break;
          }
          if (!isTrailingSpace(t)) break;
          --n;
        }
        for (int i = 0; i < n && next[i] != '\0'; ++i) out.put(next[i]);
        next += textLen;
      } else {
        int n = static_cast<int>(std::strlen(next));
        out.put(next, n);
        next += n + 1;
      }
    } else if (c == '\0') {
      out.put('%');
    } else {
      // Any other pair (also a "%d" or "%e" without a list) is copied.
      out.put('%');
      out.put(c);
      ++p;
    }
  }
  out.buf[out.len] = '\0';
  return out.len;
}

void msgExpand(const int* level, const char* /*catalogue*/, const char* templ, const double* reals,
               const int* ints, const char* text, const int* textLen) {
  char buffer[expandSize];
  msgExpandText(templ, reals, ints, text, textLen ? *textLen : 0, buffer, expandSize);
  msgPrint(level ? *level : 2, buffer);
}

int rpderr_(const int* number, const double* reals, const int* ints) {
  int n = *number;
  int level = (n == 34 || n == 36 || n == 50) ? 1 : 2;
  printEntry(level, "rpderr_", rpderrTexts, 51, n, n, reals, ints, " ", 1);
  return 1;
}

int dserrs_(const int* level, const int* number, const double* reals, const int* ints,
            const char* text, const int* textLen) {
  printEntry(*level, "dserrs_", dserrsTexts, 80, *number, *number, reals, ints, text,
             textLen ? *textLen : 0);
  return 0;
}

int dserru_(const int* level, const int* number, const double* reals, const int* ints,
            const char* text, const int* textLen) {
  printEntry(*level, "dserru_", dserruTexts, 54, *number - 1000, *number, reals, ints, text,
             textLen ? *textLen : 0);
  return 0;
}

int dserrr_(const int* level, const int* number, const double* reals, const int* ints,
            const char* text, const int* textLen) {
  printEntry(*level, "dserrr_", dserrrTexts, 8, *number, *number, reals, ints, text,
             textLen ? *textLen : 0);
  return 0;
}

int msgDserrs(const int* number, const char* /*inlineText*/, const int* level, const int* ints,
              const double* reals, const char* text, const int* textLen) {
  int l = *level + 1;
  return dserrs_(&l, number, reals, ints, text, textLen);
}

int msgDserrsNumber(const int* number, const char* /*inlineText*/, const int* level) {
  int l = *level + 1, one = 1;
  return dserrs_(&l, number, nullptr, nullptr, " ", &one);
}

int msgDserru(const int* number, const char* /*inlineText*/, const int* level, const int* ints,
              const double* reals, const char* text, const int* textLen) {
  int l = *level + 1;
  return dserru_(&l, number, reals, ints, text, textLen);
}

int msgDserruNumber(const int* number, const char* /*inlineText*/, const int* level) {
  int l = *level + 1, one = 1;
  return dserru_(&l, number, nullptr, nullptr, " ", &one);
}

namespace {

// TEXT (LEN characters) equals WORD when both are blank-padded to the
// length of WORD.
bool paddedEquals(const char* text, int len, const char* word) {
  int w = static_cast<int>(std::strlen(word));
  for (int i = 0; i < w; ++i) {
    char c = (text && i < len) ? text[i] : ' ';
    if (c != word[i]) return false;
  }
  return true;
}

int storageMessage(int number, const int* ints, const char* text, int textLen) {
  int level = 2;
  return dserrr_(&level, &number, nullptr, ints, text, &textLen);
}

}  // namespace

int msgStorageError(const int* code, const char* name, int nameLen) {
  return storageMessage(1, code, name, nameLen);
}

int msgCharStorageError(const char* text, int textLen) {
  return storageMessage(paddedEquals(text, textLen, "NOT") ? 2 : 3, nullptr, " ", 1);
}

int msgNumStorageError(const char* text, int textLen) {
  return storageMessage(paddedEquals(text, textLen, "***** ILLEGAL") ? 4 : 5, nullptr, " ", 1);
}

int RPERRT(const int* code, const char* text, const int* width) {
  int w = (width && *width > 0) ? *width : 0;
  // The text may be longer than the message store: it is cut there.
  std::snprintf(lastErrorMessage, sizeof lastErrorMessage, "\nRPERRT ERROR %d: %-*.*s\n", *code, w,
                w, text ? text : "");
  optimizerErrorCode = *code;
  return 1;
}

namespace {

// Puts the formatted TEXT (N characters) at the start of FIELD and blank-
// pads it; fills the field with '*' when the text does not fit.
void toField(const char* text, int n, char* field, int length) {
  if (length <= 0) return;
  if (n < 0 || n > length) {
    std::memset(field, '*', length);
    return;
  }
  std::memcpy(field, text, n);
  std::memset(field + n, ' ', length - n);
}

}  // namespace

int msgIntToField(const int* value, char* field, int length) {
  char t[32];
  int n = std::snprintf(t, sizeof t, "%ld", static_cast<long>(*value));
  toField(t, n, field, length);
  return 0;
}

int msgRealToField(const double* value, const int* width, const int* digits, char* field,
                   int length) {
  int w = *width, d = *digits;
  if (w < 0) w = 0;
  if (d < 0) d = 0;
  if (w > length || d > length) {  // cannot fit: no need to format at all
    toField(nullptr, -1, field, length);
    return 0;
  }
  std::vector<char> t(static_cast<size_t>(length) + 32);
  int n = std::snprintf(t.data(), t.size(), "%*.*e", w, d, *value);
  toField(t.data(), n, field, length);
  return 0;
}
