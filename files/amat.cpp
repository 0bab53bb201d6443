// Matrix records, text-matrix helpers and the library's failure text.
#include "files/amat.h"

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "files/amatfmt.h"

// Manages matrix records that own heap memory, builds and searches arrays of heap strings, and
// turns numbers into text. The allocating functions return null on failure and leave the reason in
// the shared lastErrorMessage, where the next message replaces it. Records start with amatInit or
// amatSet and end with amatFree, which relies on type and row counts to find what to release. The
// number writers return a length and append no terminating null; formatE tries exact integer
// arithmetic first and falls back to std::to_chars.
char lastErrorMessage[amatMessageSize] = "No message.";

void amatSetMessage(const char* format, ...) {
  // Formatting goes through a local buffer so that lastErrorMessage itself may be one of the
  // arguments; longer text is cut to the buffer size.
  char buf[amatMessageSize];
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  if (n < 0) snprintf(buf, sizeof buf, "Error message could not be formatted.\n");
  memcpy(lastErrorMessage, buf, sizeof buf);
}

void amatReset() { snprintf(lastErrorMessage, sizeof lastErrorMessage, "No message."); }

void amatInit(AmatMatrix* m) {
  if (!m) return;
  m->name = nullptr;
  m->nrow = 0;
  m->ncol = 0;
  m->type = voidMatrix;
  m->data = nullptr;
  m->rowCapacity = 0;
  m->rowsDone = 0;
}

AmatMatrix* amatNew() {
  AmatMatrix* m = static_cast<AmatMatrix*>(malloc(sizeof(AmatMatrix)));
  if (!m) {
    amatSetMessage("Not possible to allocate storage for a matrix.\n");
    return nullptr;
  }
  amatInit(m);
  return m;
}

// Stores the pointers without copying and without releasing what m held before. Name and data must
// come from malloc if amatFree is to be called on the record later.
void amatSet(char* name, int32_t nrow, int32_t ncol, AmatMatrixType type, void* data,
             AmatMatrix* m) {
  m->name = name;
  m->nrow = nrow;
  m->ncol = ncol;
  m->type = type;
  m->data = data;
  m->rowCapacity = 0;
  m->rowsDone = 0;
}

// Row arrays lose their rows first, then the pointer array. The final amatInit clears the
// pointers, so a second call finds nothing left to free.
void amatFree(AmatMatrix* m) {
  if (!m) return;
  free(m->name);
  if (m->data) {
    if (m->type == charMatrix) {
      char** rows = static_cast<char**>(m->data);
      for (int32_t i = 0; i < m->nrow; i++) free(rows[i]);
    } else if (m->type == doubleRowMatrix) {
      double** rows = static_cast<double**>(m->data);
      int32_t n = m->nrow > m->rowCapacity ? m->nrow : m->rowCapacity;
      // Rows beyond nrow may have been allocated by continued reading.
      for (int32_t i = 0; i < n; i++) free(rows[i]);
    }
    free(m->data);
  }
  amatInit(m);
}

void amatDelete(AmatMatrix* m) {
  if (!m) return;
  amatFree(m);
  free(m);
}

void amatTextFree(char** rows, long n) {
  if (!rows) return;
  for (long i = 0; i < n; i++) free(rows[i]);
  free(rows);
}

// Fills rows[first..end-1] with the prefix and a number counted from 1: prefix "x", first 2, end 4
// gives "x3" and "x4". Entries below first must be null or heap strings, because a failure frees
// them together with the array; the caller's pointer is then dead.
char** amatTextGenElem(char** rows, const char* prefix, long first, long end) {
  if (!prefix) prefix = "";
  for (long i = first; i < end; i++) {
    // With size 0 snprintf only measures the text; the added 1 is for the terminating null.
    int need = snprintf(nullptr, 0, "%s%ld", prefix, i + 1) + 1;
    rows[i] = static_cast<char*>(malloc(static_cast<size_t>(need)));
    if (!rows[i]) {
      for (long k = 0; k < i; k++) free(rows[k]);
      free(rows);
      amatSetMessage(
          "Not possible to allocate storage for %ld characters, in\norder to generate a "
          "default name for text matrix element %ld.\n",
          static_cast<long>(need), i);
      return nullptr;
    }
    snprintf(rows[i], static_cast<size_t>(need), "%s%ld", prefix, i + 1);
  }
  return rows;
}

char** amatTextGen(const char* prefix, long n) {
  if (n < 0) n = 0;
  // At least one element is requested, so an empty matrix still gives a non-null result and null
  // can only mean failure.
  char** rows = static_cast<char**>(calloc(n > 0 ? static_cast<size_t>(n) : 1, sizeof(char*)));
  if (!rows) {
    amatSetMessage(
        "Not possible to allocate storage for %ld character pointers\nin order to generate "
        "a default text matrix.\n",
        n);
    return nullptr;
  }
  return amatTextGenElem(rows, prefix, 0, n);
}

// Shrinks or extends a text array from n to m rows, naming new rows as amatTextGen does. After a
// null result from a failed resize the old array is gone too, so the caller must keep only the
// returned pointer.
char** amatTextResize(char** rows, long n, long m, const char* prefix) {
  if (n == m) return rows;
  if (m < n) {
    for (long i = m; i < n; i++) {
      free(rows[i]);
      rows[i] = nullptr;
    }
  }
  char** r =
      static_cast<char**>(realloc(rows, (m > 0 ? static_cast<size_t>(m) : 1) * sizeof(char*)));
  if (!r) {
    amatSetMessage("Not possible to resize text matrix from %ld rows to %ld rows.\n", n, m);
    // A failed realloc leaves the old block in place. Its surplus rows were already freed above
    // when shrinking, so just the smaller count remains.
    amatTextFree(rows, m < n ? m : n);
    return nullptr;
  }
  if (m > n) {
    // New slots from realloc are indeterminate and are cleared before the names are generated.
    for (long i = n; i < m; i++) r[i] = nullptr;
    return amatTextGenElem(r, prefix, n, m);
  }
  return r;
}

// Exact, case-sensitive match; gives the first position from 0, or -1. The data is taken as string
// rows without looking at the type.
long amatTextFind(AmatMatrix m, const char* text) {
  if (!text || !m.data) return -1;
  char** rows = static_cast<char**>(m.data);
  for (long i = 0; i < m.nrow; i++) {
    if (rows[i] && strcmp(rows[i], text) == 0) return i;
  }
  return -1;
}

// Maps each entry of list to its position in names, in an array the caller frees. An unknown or
// null entry becomes -1, or ends the call with null when strict is set.
int* amatTextIndex(AmatMatrix names, AmatMatrix list, int strict) {
  long nl = list.nrow > 0 ? list.nrow : 0;
  int* index = static_cast<int*>(malloc((nl > 0 ? static_cast<size_t>(nl) : 1) * sizeof(int)));
  if (!index) {
    amatSetMessage("Not possible to allocate storage for %ld integer pointers.\n", nl);
    return nullptr;
  }
  char** nrows = static_cast<char**>(names.data);
  char** lrows = static_cast<char**>(list.data);
  long nn = (nrows && names.nrow > 0) ? names.nrow : 0;
  long start = 0;
  for (long k = 0; k < nl; k++) {
    const char* want = lrows ? lrows[k] : nullptr;
    long hit = -1;
    if (want) {
      for (long s = 0; s < nn; s++) {
        // The search starts behind the previous hit and wraps around. Lists in the same order
        // match at once, and repeated names get successive duplicates: names {a, b, a} with list
        // {a, a} gives 0 and 2.
        long i = (start + s) % nn;
        if (nrows[i] && strcmp(nrows[i], want) == 0) {
          hit = i;
          break;
        }
      }
    }
    if (hit < 0 && strict) {
      free(index);
      amatSetMessage("Name \"%s\" in matrix \"%s\" is unknown.\n", want ? want : "",
                     list.name ? list.name : "");
      return nullptr;
    }
    index[k] = static_cast<int>(hit);
    if (hit >= 0) start = hit + 1;
  }
  return index;
}

namespace amatfmt {

const char* systemText(int err) {
  const char* t = strerror(err);
  return t ? t : "unknown error";
}

bool extendedDecimal() {
#if LDBL_MANT_DIG >= 64
  // Emulators may carry long double at double precision; then the extended
  // arithmetic of the number conversions is not exact enough to be used.
  volatile long double one = 1.0L, tiny = 0x1p-63L;
  // 2^-63 is the last bit of a 64-bit mantissa at 1, so the sum differs from 1 only if that
  // precision is really there. The volatile operands force the addition to happen at run time.
  return one + tiny != one;
#else
  return false;
#endif
}

namespace {

typedef unsigned __int128 Wide;

// Powers of ten as 128-bit integers (10^0 .. 10^38).
const Wide* widePow10() {
  static Wide table[39];
  static bool ready = false;
  if (!ready) {
    Wide p = 1;
    for (int i = 0; i < 39; i++) {
      table[i] = p;
      p *= 10;
    }
    ready = true;
  }
  return table;
}

// The path of formatE for the common magnitudes, exact in integers: with v
// = m * 2^e (m of 53 bits), the prec+1 leading decimal digits are the
// quotient of m * 2^e * 10^k (k = prec - decimal exponent), its remainder
// deciding the rounding (to nearest, a tie to even, as printf rounds).
// Returns 0 when a product does not fit 128 bits (very large or very small
// values, about below 1e-7 for prec 15); the caller then formats otherwise.
int formatEFast(char* out, double v, int prec) {
  if (!(v != 0.0) || !std::isfinite(v) || prec < 1 || prec > 17) return 0;
  uint64_t bits;
  memcpy(&bits, &v, sizeof bits);
  const int field = static_cast<int>((bits >> 52) & 0x7ff);
  if (field == 0) return 0;  // subnormal
  // Normal numbers do not store their leading mantissa bit; it is added here.
  const uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  const int e = field - 1075;  // |v| = m * 2^e
  const int b2 = e + 53;       // |v| = fraction * 2^b2, fraction in [0.5, 1)
  const Wide* p10 = widePow10();
  const uint64_t lo = static_cast<uint64_t>(p10[prec]), hi = static_cast<uint64_t>(p10[prec + 1]);
  // Decimal exponent from the binary one; off by at most one, which the
  // loop below corrects.
  // (78913 / 2^18 is log10(2) to the precision needed here; the shift of a
  // negative product rounds down.)
  int ex = ((b2 - 1) * 78913) >> 18;
  for (int attempt = 0; attempt < 3; attempt++) {
    const int k = prec - ex;
    // Keeps k inside the power table and the shift counts below within 1 to 126.
    if (k > 38 || k < -38 || e > 126 || e < -126) return 0;
    Wide num = m, den = 1;
    if (k > 0 && __builtin_mul_overflow(num, p10[k], &num)) return 0;
    if (k < 0) den = p10[-k];
    if (e > 0) {
      // Bits that the left shift would push out make the fast path give up instead of losing
      // digits.
      if ((num >> (127 - e)) != 0) return 0;
      num <<= e;
    } else if (e < 0) {
      if ((den >> (127 + e)) != 0) return 0;
      den <<= -e;
    }
    Wide q, rem;
    if (k >= 0) {  // den is a power of two
      q = num >> (e < 0 ? -e : 0);
      rem = num & (den - 1);
    } else {
      q = num / den;
      rem = num - q * den;
    }
    if (q < lo) {
      ex--;
      continue;
    }
    // Too many digits means the exponent estimate was low. For 12 with prec 1 the estimate 0 gives
    // q = 120, not below hi = 100; exponent 1 then gives 12.
    if (q >= hi) {
      ex++;
      continue;
    }
    uint64_t digitsValue = static_cast<uint64_t>(q);
    const Wide rest = den - rem;
    // Comparing the remainder with its complement to den decides the half. With prec 1, 0.125 is a
    // tie at 12 and stays 1.2E-01, while 0.375 is a tie at 37 and becomes 3.8E-01.
    if (rem > rest || (rem == rest && (digitsValue & 1))) digitsValue++;
    int ee = ex;
    // Rounding can carry into a new digit: 9.96 with prec 1 goes from 99 to 100, which becomes 10
    // with exponent 1, written 1.0E+01.
    if (digitsValue >= hi) {
      digitsValue /= 10;  // 10^(prec+1) -> 10^prec
      ee++;
    }
    static const char pairs[] =
        "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243"
        "4445464748495051525354555657585960616263646566676869707172737475767778798081828384858687"
        "888990919293949596979899";
    char digits[24];
    int i = prec;
    // Digits are filled from the end, two per step. An odd prec uses up all prec+1 digits; an even
    // one leaves the leading digit for the line after the loop.
    for (; i >= 1; i -= 2) {
      const unsigned two = static_cast<unsigned>(digitsValue % 100);
      digitsValue /= 100;
      digits[i - 1] = pairs[2 * two];
      digits[i] = pairs[2 * two + 1];
    }
    if (i == 0) digits[0] = static_cast<char>('0' + digitsValue);
    int n = 0;
    if (v < 0) out[n++] = '-';
    out[n++] = digits[0];
    out[n++] = '.';
    memcpy(out + n, digits + 1, static_cast<size_t>(prec));
    n += prec;
    out[n++] = 'E';
    out[n++] = ee < 0 ? '-' : '+';
    int ae = ee < 0 ? -ee : ee;
    if (ae >= 100) out[n++] = static_cast<char>('0' + ae / 100);
    out[n++] = static_cast<char>('0' + (ae / 10) % 10);
    out[n++] = static_cast<char>('0' + ae % 10);
    return n;
  }
  return 0;
}

}  // namespace

// The buffer out must have room for 40 characters, enough for a sign, a three-digit exponent and
// prec up to 32. The fast path writes nothing when it returns 0, so the fallback starts afresh.
int formatE(char* out, double v, int prec) {
  int fast = formatEFast(out, v, prec);
  if (fast) return fast;
  // std::to_chars with a precision formats exactly as printf does in the
  // "C" locale; only the exponent letter and the special values differ in case.
  char* end = out + 40;
  std::to_chars_result r = std::to_chars(out, end, v, std::chars_format::scientific, prec);
  int n = static_cast<int>(r.ptr - out);
  for (int i = 0; i < n; i++) {
    char c = out[i];
    if (c >= 'a' && c <= 'z') out[i] = static_cast<char>(c - 'a' + 'A');
  }
  return n;
}

// Right-aligns with blanks. A number longer than width is written in full, so out must hold the
// larger of the two lengths.
int formatEWidth(char* out, double v, int prec, int width) {
  char tmp[48];
  int n = formatE(tmp, v, prec);
  int pad = width > n ? width - n : 0;
  memset(out, ' ', static_cast<size_t>(pad));
  memcpy(out + pad, tmp, static_cast<size_t>(n));
  return pad + n;
}

int formatLong(char* out, int64_t v) {
  char tmp[24];
  int n = 0;
  bool neg = v < 0;
  // Negating in unsigned arithmetic also covers the smallest int64_t, whose magnitude has no
  // signed counterpart.
  uint64_t u = neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  // Digits come out last first and are reversed below; testing at the end lets 0 produce one
  // digit.
  do {
    tmp[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  int k = 0;
  if (neg) out[k++] = '-';
  while (n) out[k++] = tmp[--n];
  return k;
}

// As in formatEWidth, width is a minimum: -42 in width 5 gets two leading blanks, in width 2 it
// still takes three characters.
int formatLongWidth(char* out, int64_t v, int width) {
  char tmp[24];
  int n = formatLong(tmp, v);
  int pad = width > n ? width - n : 0;
  memset(out, ' ', static_cast<size_t>(pad));
  memcpy(out + pad, tmp, static_cast<size_t>(n));
  return pad + n;
}

// Takes a plain int so that a code outside the enumeration still yields a printable text. The
// strings are static and must not be freed.
const char* typeName(int type) {
  switch (type) {
    case voidMatrix:
      return "voidMatrix";
    case integerMatrix:
      return "integerMatrix";
    case realMatrix:
      return "realMatrix";
    case doubleMatrix:
      return "doubleMatrix";
    case charMatrix:
      return "charMatrix";
    case doubleRowMatrix:
      return "doubleRowMatrix";
    default:
      return "unknown";
  }
}

}  // namespace amatfmt
