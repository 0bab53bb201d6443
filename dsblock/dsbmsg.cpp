// Message helpers and text-field helpers of the DSblock utilities.
#include "dsblock/dsbmsg.h"

#include <climits>
#include <cstring>

#include "driver/catalog.h"
#include "dsblock/dsbprivate.h"

// Passes numbered messages to the catalogue routine and converts between C strings and
// fixed-length blank-padded fields. Null message arguments are replaced by one-element dummies
// here, so callers may leave out what a message doesn't use. dsbFillField and dsbTrim work in
// opposite directions, and dsbField80 builds message texts on the former.
void dsbErru(int level, int number, const double* reals, const int32_t* ints, const char* texts,
             int textLen) {
  const double noReal = 0.0;
  const int noInt = 0;
  dserru_(&level, &number, reals != nullptr ? reals : &noReal, ints != nullptr ? ints : &noInt,
          texts != nullptr ? texts : " ", &textLen);
}

void dsbFillField(char* dst, int dstLen, const char* src, int srcLen) {
  int n = 0;
  if (src != nullptr) {
    while (n < srcLen && n < dstLen && src[n] != '\0') {
      dst[n] = src[n];
      ++n;
    }
  }
  // A null source reaches this with n = 0 and gives an all-blank field. No NUL is appended.
  if (n < dstLen) std::memset(dst + n, ' ', static_cast<size_t>(dstLen - n));
}

std::string dsbTrim(const char* text, int len) {
  if (text == nullptr || len <= 0) return std::string();
  // The NUL is located first, so blanks just before it count as trailing.
  int n = 0;
  while (n < len && text[n] != '\0') ++n;
  while (n > 0 && text[n - 1] == ' ') --n;
  return std::string(text, static_cast<size_t>(n));
}

void dsbField80(char* field, const std::string& text) {
  dsbFillField(field, 80, text.c_str(), static_cast<int>(text.size()));
}

int dsbCheckDimensions(int32_t ndim, const int32_t* dims, int32_t* nelem, int32_t* ints) {
  *nelem = 1;
  if (ndim < 0 || ndim > 6) return 1;
  long n = 1;
  for (int32_t i = 0; i < ndim; ++i) {
    if (dims[i] < 1) {
      ints[0] = i + 1;
      ints[1] = dims[i];
      return 2;
    }
    n *= dims[i];
    if (n > INT32_MAX) n = INT32_MAX;
  }
  *nelem = static_cast<int32_t>(n);
  return 0;
}
