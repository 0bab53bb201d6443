// Utility functions for external code and array adapters.
#include "modelica/utility.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "driver/msg.h"
#include "modelica/ModelicaUtilities.h"
#include "modelica/strings.h"
#include "source/dsblock5/modelerror.h"

namespace {

// Connects external C functions to the model's messages, errors, string pool and arrays. Texts
// with a format are built in one shared static buffer and then passed to msgText or msgModelError,
// so each formatting overwrites the text before it. The extern "C" functions at the end are thin
// entries to the same helpers. The array adapters read their sizes from the variable arguments.
char formatBuffer[utilFormatBufferSize];

// Formats into the work buffer (cut to 3999 characters, always terminated).
const char* formatted(const char* format, va_list args) {
  std::vsnprintf(formatBuffer, sizeof formatBuffer, format ? format : "", args);
  formatBuffer[sizeof formatBuffer - 1] = '\0';
  return formatBuffer;
}

// The list is passed by pointer so that reading advances the caller's own list, which the caller
// then ends. Sizes must be passed as int, the type va_arg reads here.
int* sizesFrom(int ndims, va_list* args) {
  if (ndims < 0) arrAssertionFailed("ndims>=0", "Negative number of dimensions");
  int* d = arrAllocSizes(ndims);
  for (int j = 0; j < ndims; ++j) {
    d[j] = va_arg(*args, int);
    if (d[j] < 0) arrAssertionFailed("dims[j]>=0", "Negative array dimension");
  }
  return d;
}

int truncated(double x) {
  // NaN must go first: it fails both range comparisons and would reach the cast, which is
  // undefined for it. Otherwise 2.9 gives 2, -2.9 gives -2 and 3e9 gives INT_MAX.
  if (std::isnan(x)) return 0;
  if (x <= static_cast<double>(INT_MIN)) return INT_MIN;
  if (x >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(x);
}

// A length of external code (size_t) as the pool's int length; beyond the
// int range it cannot fit.
int poolLength(size_t len) {
  // The -1 lands in the len < 0 branch of the allocators, giving a model error or null. Stopping
  // at INT_MAX - 1 keeps len + 1 within int.
  return len > static_cast<size_t>(INT_MAX - 1) ? -1 : static_cast<int>(len);
}

}  // namespace

void utilError(const char* text) { msgModelError(text ? text : ""); }

void utilVFormatError(const char* format, va_list args) { msgModelError(formatted(format, args)); }

void utilFormatError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const char* text = formatted(format, args);
  // Ended here because msgModelError does not return; text stays valid since it points to the
  // static buffer.
  va_end(args);
  msgModelError(text);
}

void utilMessage(const char* text) { msgText(text ? text : ""); }

void utilVFormatMessage(const char* format, va_list args) { msgText(formatted(format, args)); }

void utilFormatMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  utilVFormatMessage(format, args);
  va_end(args);
}

char* utilAllocateString(int len) {
  char* text = strAllocate(len);
  text[0] = '\0';
  return text;
}

char* utilAllocateStringOrNull(int len) {
  const long used = static_cast<long>(stringmark - simplestring);
  // The same condition as in strAllocate, so the call below finds room. With an empty pool, 9998
  // characters fit and 9999 give null.
  if (len < 0 || used + static_cast<long>(len) + 1 >= static_cast<long>(strPoolSize))
    return nullptr;
  return utilAllocateString(len);
}

void RealCopyOut(double* dest, RealArray a) {
  const int n = arrElementCount(a.ndims, a.dims);
  // Skipped for an empty array, whose data pointer then need not be valid.
  if (n > 0) std::memcpy(dest, a.data, sizeof(double) * static_cast<size_t>(n));
}

RealArray RealWrap(double* data, int ndims, ...) {
  va_list args;
  va_start(args, ndims);
  int* dims = sizesFrom(ndims, &args);
  va_end(args);
  return RealArray{ndims, dims, data};
}

IntegerArray IntegerWrap(int* data, int ndims, ...) {
  va_list args;
  va_start(args, ndims);
  int* dims = sizesFrom(ndims, &args);
  va_end(args);
  return IntegerArray{ndims, dims, data};
}

IntegerArray IntegerFromDoubles(const double* data, int ndims, ...) {
  va_list args;
  va_start(args, ndims);
  int* dims = sizesFrom(ndims, &args);
  va_end(args);
  const int n = arrElementCount(ndims, dims);
  IntegerArray r{ndims, dims, arrAllocIntegers(n)};
  for (int i = 0; i < n; ++i) r.data[i] = truncated(data[i]);
  return r;
}

// ---------------------------------------------------------------------------
// The standard names.

extern "C" {

void ModelicaMessage(const char* string) { utilMessage(string); }

void ModelicaFormatMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  utilVFormatMessage(format, args);
  va_end(args);
}

void ModelicaVFormatMessage(const char* format, va_list args) { utilVFormatMessage(format, args); }

void ModelicaError(const char* string) { utilError(string); }

void ModelicaFormatError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const char* text = formatted(format, args);
  va_end(args);
  msgModelError(text);
}

void ModelicaVFormatError(const char* format, va_list args) { utilVFormatError(format, args); }

char* ModelicaAllocateString(size_t len) { return utilAllocateString(poolLength(len)); }

char* ModelicaAllocateStringWithErrorReturn(size_t len) {
  return utilAllocateStringOrNull(poolLength(len));
}

}  // extern "C"
