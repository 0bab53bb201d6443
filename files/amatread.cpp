// Matrix file reader: opens text ("#1") or binary files, checks the class
// matrix, reads matrices one by one (also continued reading of a growing
// row-wise matrix) or a whole file into a list of expected matrices.
#include <locale.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "files/amat.h"
#include "files/amatfmt.h"

using namespace amatfmt;

namespace {

// Absent names and rows are printed as empty text, because passing a null pointer to a %s
// conversion is undefined.
const char* str(const char* s) { return s ? s : ""; }
const char* const eofText = "End-Of-File reached.";

// Text rows of 0 columns cost no bytes of a binary file: this many are read
// from any file, more only from a file at least that much larger.
const long kFreeEmptyTextRows = 65536;

// The first three limits size the fixed character arrays of the text header. maxBinaryName
// (1048576) bounds the length word of a binary header before storage is taken for the name.
enum { maxDeclaration = 199, maxTypeWord = 10, maxName = 100, maxBinaryName = 1 << 20 };

// Header of the matrix being read.
struct Header {
  // Filled by the header readers when they succeed. Code that passes the name on to a record sets
  // this field to null, so that the pointer has one owner.
  char* name = nullptr;  // owned
  // The dimensions are held as long and not as int32_t, so that where long has 64 bits the product
  // of two 32-bit values is computed without overflow.
  long nrow = 0;
  long ncol = 0;
  AmatMatrixType type = voidMatrix;  // charMatrix or a numeric type
  // Stays 0 for text files, whose data are converted without looking at it.
  int precision = 0;                 // binary: P digit
};

// Fixed set of six characters, so the result does not depend on the process locale as isspace
// would.
bool isWhite(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Skips white space and "#" comments. Returns the next character (left in
// the stream) or EOF.
int skipWhite(FILE* s) {
  // The unlocked calls avoid taking the stream lock for every character, so no other thread may
  // use the same stream meanwhile.
  for (;;) {
    int c = getc_unlocked(s);
    if (c == EOF) return EOF;
    if (isWhite(c)) continue;
    if (c == '#') {
      do c = getc_unlocked(s);
      while (c != EOF && c != '\n');
      if (c == EOF) return EOF;
      continue;
    }
    // One pushed-back character is what the C library guarantees, and it is all that is needed:
    // the caller then reads the declaration line from its first character.
    ungetc(c, s);
    return c;
  }
}

// Tells an input error from a plain end of file. A stream can carry its error flag while errno is
// 0, in which case EIO supplies a usable text.
const char* textEnd(FILE* s) { return ferror(s) ? systemText(errno ? errno : EIO) : eofText; }

// Bytes left in the stream behind the current position (-1: unknown).
int64_t bytesLeft(FILE* s) {
  struct stat st;
  // On a pipe ftello fails, and for a device the size says nothing about the data, so both give
  // -1. A file cut shorter than the position gives a negative number as well; callers test for
  // left >= 0 and then do without the size check.
  off_t pos = ftello(s);
  if (pos < 0 || fstat(fileno(s), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size) - static_cast<int64_t>(pos);
}

// Reads one dimension and leaves p behind its last digit. From " 12,5" it returns 12 with p at the
// comma. ok is set to false on failure but not to true on success, so the caller must start it as
// true; one variable can then serve both dimensions.
long parseDim(const char*& p, bool& ok) {
  while (*p == ' ' || *p == '\t') p++;
  // strtol would itself skip line ends and other white space. This look ahead insists on a digit,
  // or a sign followed by a digit, directly behind the blanks.
  const char* q = p;
  if (*q == '+' || *q == '-') q++;
  if (*q < '0' || *q > '9') {
    ok = false;
    return 0;
  }
  // strtol reports overflow through errno and leaves it alone otherwise, so a value left from an
  // earlier call would look like an overflow.
  errno = 0;
  char* end = nullptr;
  long v = strtol(p, &end, 10);
  if (errno || v > INT32_MAX || v < INT32_MIN) ok = false;
  p = end;
  return v;
}

// Scans "<type> <name>(<rows>,<cols>)...". false when it does not.
bool scanDeclaration(const char* line, Header& h, char* nameOut) {
  // For "double A(3,4)" the word becomes "double", nameOut becomes "A" and the dimensions 3 and 4.
  // Text behind the column count is not examined. nameOut needs maxName + 1 bytes, and h is
  // changed once the word, name and dimensions have been scanned.
  const char* p = line;
  char word[maxTypeWord + 1];
  int k = 0;
  while (*p && !isWhite(*p)) {
    // Checked before storing, so that one byte of the array is left for the terminating NUL.
    if (k >= maxTypeWord) return false;
    word[k++] = *p++;
  }
  word[k] = 0;
  if (*p != ' ' && *p != '\t') return false;
  while (*p == ' ' || *p == '\t') p++;
  k = 0;
  while (*p && *p != '(' && *p != ' ' && *p != '\t' && *p != '\n') {
    if (k >= maxName) return false;
    nameOut[k++] = *p++;
  }
  nameOut[k] = 0;
  if (k == 0 || *p != '(') return false;
  p++;
  bool ok = true;
  long r = parseDim(p, ok);
  if (!ok || *p != ',') return false;
  p++;
  long c = parseDim(p, ok);
  if (!ok) return false;
  h.type = textTypeOfWord(word);
  if (h.type == voidMatrix) return false;
  h.nrow = r;
  h.ncol = c;
  return true;
}

// Reads the whole declaration line including its line end. This matters for text matrices, whose
// first row is the very next line. The result 3 is given when nothing but white space and comments
// is left; a read error gives 4, a wrong name 2.
int readTextHeader(AmatReadFile* f, const char* required, Header& h) {
  FILE* s = f->stream;
  if (skipWhite(s) == EOF) {
    if (ferror(s)) {
      amatSetMessage("Error reading matrix header from file \"%s\":\n%s\n", f->fileName,
                     systemText(errno ? errno : EIO));
      return 4;
    }
    amatSetMessage("Error reading matrix header from file \"%s\":\n%s\n", f->fileName,
                   "End-of-File reached");
    return 3;
  }
  char line[maxDeclaration + 2];
  int n = 0;
  bool tooLong = false;
  int c;
  // An overlong line is still read to its end, while its first 199 characters are kept for the
  // message.
  while ((c = getc_unlocked(s)) != EOF && c != '\n') {
    if (n < maxDeclaration)
      line[n++] = static_cast<char>(c);
    else
      tooLong = true;
  }
  if (c == EOF && ferror(s)) {
    amatSetMessage("Error reading matrix header from file \"%s\":\n%s\n", f->fileName,
                   systemText(errno ? errno : EIO));
    return 4;
  }
  // A line written with CR LF keeps its CR after the loop; it is dropped so that the declaration
  // in a message ends cleanly.
  if (n > 0 && line[n - 1] == '\r') n--;
  line[n] = 0;
  char name[maxName + 1];
  if (tooLong || !scanDeclaration(line, h, name)) {
    amatSetMessage(
        "Error scanning the following declaration on file \"%s\":\n%s\n%sExpected is: "
        "<type> <name> (<row_dimension>, <column_dimension>)\nwhere <type> is "
        "\"integer\", \"real\", \"double\" or \"char\" and\n<name> is the name of the "
        "matrix.\n",
        f->fileName, line, tooLong ? "(the declaration line is longer than 199 characters)\n" : "");
    return 4;
  }
  if (required && strcmp(required, name) != 0) {
    amatSetMessage(
        "Error scanning the following declaration on file \"%s\":\n%s\nName of matrix is "
        "wrong, should be \"%s\".\n",
        f->fileName, line, required);
    return 2;
  }
  // The name is copied to the heap last, so the earlier failure returns have nothing to free.
  h.name = strdup(name);
  if (!h.name) {
    amatSetMessage(
        "Error when reading matrix from file \"%s\",\nbecause it is not possible to "
        "allocate storage for\nthe matrix name (length = %ld)\n:%s\n",
        f->fileName, static_cast<long>(strlen(name) + 1), systemText(ENOMEM));
    return 4;
  }
  return 0;
}

// Reads the five header words and then the name, checking each word before it is used. Every
// failure behind the allocation of the name frees it, so the caller receives a name with the
// result 0 and at no other time.
int readBinaryHeader(AmatReadFile* f, const char* required, Header& h) {
  FILE* s = f->stream;
  unsigned char hb[headerBytes];
  // With an element size of 1 the result counts bytes, which separates a clean end (0 bytes) from
  // a header cut off in the middle (1 to 19 bytes).
  size_t got = fread(hb, 1, headerBytes, s);
  if (got != headerBytes) {
    if (ferror(s)) {
      amatSetMessage("Error reading matrix header from file \"%s\":\n%s\n", f->fileName,
                     systemText(errno ? errno : EIO));
      return 4;
    }
    amatSetMessage("Error reading matrix header from file \"%s\":\n%s\n", f->fileName, eofText);
    // A partial header is a truncated file, not the normal end.
    return got == 0 ? 3 : 4;
  }
  int32_t w[headerWords];
  decodeHeader(hb, w);
  int32_t type = w[hType];
  // The thousands of the type word name the machine, and 0 is little-endian. A word 10 stored in
  // the opposite byte order arrives as 167772160, so typeMachine gives 167772 and the file is
  // refused. Text characters taken as a word end here in the same way.
  if (type < 0 || typeMachine(type) != 0) {
    amatSetMessage(
        "Not possible to read matrix \"%s\" from file \"%s\",\neither because it was a "
        "textual file not starting with #1, or\nbecause binary file format was generated "
        "on a machine\nwhich cannot be read on the current machine\n(type flag on file "
        "= %ld, should be %ld.\n type = 0: IEEE Little Endian (PC, DEC Risc)\n      = 1: "
        "IEEE Big Endian (Macintosh, SPARC, Apollo, SGI, HP9000)\n      = 2: VAX "
        "D-float\n      = 3: VAX G-float\n      = 4: Cray).\n",
        str(required), f->fileName, static_cast<long>(type / 1000), 0L);
    return 4;
  }
  int32_t nameLen = w[hNameLen];
  // The length counts the terminating NUL, so even an empty name has length 1.
  if (nameLen <= 0 || nameLen > maxBinaryName) {
    amatSetMessage(
        "Wrong name length (= %ld) of matrix \"%s\" on file \"%s\".\nThe length must be "
        ">= 1 (damaged header).\n",
        static_cast<long>(nameLen), str(required), f->fileName);
    return 4;
  }
  // The name must be in the file: a longer one is a truncated or damaged
  // header, refused before its storage is taken.
  int64_t left = bytesLeft(s);
  if (left >= 0 && nameLen > left) {
    amatSetMessage("Error reading matrix header from file \"%s\":\n%s\n", f->fileName, eofText);
    return 4;
  }
  char* name = static_cast<char*>(malloc(static_cast<size_t>(nameLen)));
  if (!name) {
    amatSetMessage(
        "Error when reading matrix from file \"%s\",\nbecause it is not possible to "
        "allocate storage for\nthe matrix name (length = %ld)\n:%s\n",
        f->fileName, static_cast<long>(nameLen), systemText(ENOMEM));
    return 4;
  }
  if (fread(name, 1, static_cast<size_t>(nameLen), s) != static_cast<size_t>(nameLen)) {
    amatSetMessage("Error reading matrix header from file \"%s\":\n%s\n", f->fileName, textEnd(s));
    free(name);
    return 4;
  }
  // The name is used with string functions from here on, so a NUL must lie within the bytes read.
  // It may come before the last byte; the name then ends there.
  if (memchr(name, 0, static_cast<size_t>(nameLen)) == nullptr) {
    amatSetMessage(
        "Name of matrix on file \"%s\" is not terminated by a NUL character\n(name "
        "length = %ld, damaged header).\n",
        f->fileName, static_cast<long>(nameLen));
    free(name);
    return 4;
  }
  if (required && strcmp(required, name) != 0) {
    amatSetMessage(
        "Error when reading matrix \"%s\" from file \"%s\",\nbecause matrix-name = \"%s\" "
        "required.\n",
        name, f->fileName, required);
    free(name);
    return 2;
  }
  // Type word 51 gives T = 1 and P = 5, a text matrix of 8-bit codes; 10 gives T = 0 and P = 1, a
  // matrix of floats. The hundreds digit is not looked at.
  int t = typeText(type);
  int p = typePrecision(type);
  if (t != 0 && t != 1) {
    amatSetMessage(
        "Wrong type flag (= %d) of matrix \"%s\" on file \"%s\".\nThe type flag must be 0 "
        "(= numeric matrix) or 1 (= character matrix).\n",
        t, name, f->fileName);
    free(name);
    return 4;
  }
  // The precision digit of a text matrix is not judged here; readTextRows accepts 0 or 5 and
  // refuses others.
  if (t == 1) {
    h.type = charMatrix;
  } else if (p == precDouble) {
    h.type = doubleMatrix;
  } else if (p == precFloat) {
    h.type = realMatrix;
  } else if (p == precInt32) {
    h.type = integerMatrix;
  } else {
    amatSetMessage(
        "Wrong precision flag (= %d) of numeric matrix \"%s\" on file \"%s\"\nFlag must "
        "be 0 (= 64-bit) or 1 (32-bit).\n",
        p, name, f->fileName);
    free(name);
    return 4;
  }
  if (w[hImag] != 0) {
    amatSetMessage(
        "Matrix \"%s\" on file \"%s\" has an imaginary part (imagf = %ld).\nComplex "
        "matrices are not supported.\n",
        name, f->fileName, static_cast<long>(w[hImag]));
    free(name);
    return 4;
  }
  h.precision = p;
  h.name = name;
  // A row-order file stores the transposed matrix, so its two dimension words are exchanged. With
  // the words 3 and 100 the caller sees 100 rows of 3 columns.
  if (f->transposed) {
    h.nrow = w[hCols];
    h.ncol = w[hRows];
  } else {
    h.nrow = w[hRows];
    h.ncol = w[hCols];
  }
  return 0;
}

int readHeader(AmatReadFile* f, const char* required, Header& h) {
  return f->format == amatBinaryFormat ? readBinaryHeader(f, required, h)
                                       : readTextHeader(f, required, h);
}

const char* numericWord(AmatMatrixType t) {
  return t == integerMatrix ? "integer" : t == realMatrix ? "real" : "double";
}

// voidMatrix is not numeric here, so a record without a type passes both type checks in readMatrix
// and accepts whatever the file holds.
bool isNumeric(int t) {
  return t == integerMatrix || t == realMatrix || t == doubleMatrix || t == doubleRowMatrix;
}

// Where the values go: a block (column by column, column length ld) or the
// rows of a row matrix.
struct Sink {
  // Selects the storage used: rows for doubleRowMatrix, block for the integer, real and double
  // kinds.
  AmatMatrixType type;
  void* block;
  // Element (i, j) lies at i + j * ld in the block; readMatrix sets ld to the row count found in
  // the file.
  long ld;
  double** rows;
};

// Created at the first call and kept for the life of the process. It makes strtod_l expect "." as
// the decimal point whatever locale the program has set.
locale_t cLocale() {
  static locale_t loc = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

}  // namespace

namespace amatfmt {

namespace {

// Powers of ten that a double holds exactly.
const double exactPow10d[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

#if defined(__x86_64__) && LDBL_MANT_DIG == 64
// Defined where long double is the 80-bit x87 type. Elsewhere fastDecimal leaves values outside
// its plain double range to the slower conversion.
#define AMAT_EXTENDED_DECIMAL 1
// Powers of ten that the 64-bit-significand long double holds exactly.
const long double exactPow10l[28] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,
                                     1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
                                     1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L,
                                     1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
#endif

// Characters below '0' wrap round to large unsigned values, so one comparison tests both ends of
// the range.
inline bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// The value of eight decimal digits (first character in the lowest byte):
// pairs, then groups of four, then all eight are combined by multiplying.
inline uint32_t eightDigitValue(uint64_t w) {
  // For "12345678" the next two lines leave the pairs 12, 34, 56 and 78 in every second byte. The
  // first product adds 12 * 1000000 + 56 * 100 in its upper half, the second 34 * 10000 + 78, and
  // the sum there is 12345678. The first character must be in the lowest byte, which holds on a
  // little-endian host.
  w -= 0x3030303030303030u;
  w = w * 10 + (w >> 8);
  const uint64_t mask = 0x000000FF000000FFu;
  const uint64_t mul1 = 100 + (uint64_t{1000000} << 32);
  const uint64_t mul2 = 1 + (uint64_t{10000} << 32);
  return static_cast<uint32_t>((((w & mask) * mul1) + (((w >> 16) & mask) * mul2)) >> 32);
}

// Copying with memcpy permits any alignment of p. Eight bytes must be readable there, which
// appendDigits tests first.
inline uint64_t load8(const char* p) {
  uint64_t w;
  memcpy(&w, p, sizeof w);
  return w;
}

// Number of decimal digits at the start of eight characters (0..8).
inline int leadingDigits(uint64_t w) {
  uint64_t x = w ^ 0x3030303030303030u;  // a digit becomes its value 0..9
  // The high bit of a byte is set where it is no digit; a carry out of a
  // byte only changes the bytes above it, which do not matter.
  uint64_t bad = ((x + 0x7676767676767676u) | x) & 0x8080808080808080u;
  // In "123.5678" the lowest marked bit is bit 31, in the byte of the point, and 31 >> 3 gives 3
  // digits. The zero case is separate because __builtin_ctzll is undefined for 0.
  return bad ? __builtin_ctzll(bad) >> 3 : 8;
}

// Indexed by the number of digits appended in one step, 0 to 8.
const uint64_t pow10u[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Appends the digits at p to w, eight at a time while the buffer allows.
// Returns the new position, or absent when there are more than 19
// significant digits (sig counts them).
inline const char* appendDigits(const char* p, const char* lim, uint64_t& w, int& sig) {
  while (lim - p >= 8) {
    uint64_t chunk = load8(p);
    int k = leadingDigits(chunk);
    if (k == 0) return p;
    // The largest number of 19 digits is below 2^64, so w cannot overflow as long as no more are
    // taken.
    if (sig + k > 19) return nullptr;
    // Move the k digits to the top and fill with "0" in front.
    uint64_t digits = k == 8 ? chunk : (chunk << (8 * (8 - k))) | (0x3030303030303030u >> (8 * k));
    // With "123.5678" the shift leaves "00000123", so w becomes w * 1000 + 123.
    w = w * pow10u[k] + eightDigitValue(digits);
    sig += k;
    p += k;
    // Fewer than eight digits means that p now stands on a character that is no digit.
    if (k < 8) return p;
  }
  // Fewer than eight bytes remain in the buffer, so an eight-byte load would read past lim.
  for (; p < lim && isDigit(*p); p++, sig++) {
    if (sig == 19) return nullptr;
    w = w * 10 + static_cast<unsigned>(*p - '0');
  }
  return p;
}

}  // namespace

bool fastDecimal(const char* p, const char* lim, bool extended, const char** end, double* v) {
  // The constant is collected as w * 10^exp10 and converted by a single operation. "0.0025" gives
  // w = 25 and exp10 = -4, hence 25 / 10^4; "-12.5e1" gives w = 125, exp10 = 0 and the sign.
  // Success says nothing about the character behind the constant, so callers compare *end with the
  // end of their token.
  const char* b = p;
  bool neg = false;
  if (p < lim && (*p == '+' || *p == '-')) neg = *p++ == '-';
  uint64_t w = 0;  // the significant digits, at most 19
  int sig = 0;
  int exp10 = 0;
  bool any = false;
  // Leading zeros are passed over without counting towards the 19 digits, but they do make the
  // text a number: "0" has no significant digit and is still valid.
  while (p < lim && *p == '0') {
    p++;
    any = true;
  }
  const char* q = appendDigits(p, lim, w, sig);
  if (!q) return false;
  any = any || q != p;
  p = q;
  if (p < lim && *p == '.') {
    p++;
    // Zeros directly behind the point of a number below 1 only move the exponent. In "0.0025" they
    // contribute -2, and the digits 25 another -2.
    if (sig == 0) {
      for (; p < lim && *p == '0'; p++) {
        exp10--;
        any = true;
      }
    }
    int before = sig;
    q = appendDigits(p, lim, w, sig);
    if (!q) return false;
    any = any || q != p;
    exp10 -= sig - before;
    p = q;
  }
  // A lone sign or point holds no digit at all.
  if (!any) return false;
  if (p < lim && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    bool eneg = false;
    if (q < lim && (*q == '+' || *q == '-')) eneg = *q++ == '-';
    if (!(q < lim && isDigit(*q))) return false;
    int x = 0;
    // x stops growing once it has reached 100000, so at most 999999 is held and a long exponent
    // cannot overflow. Such an exponent is outside the tables anyway and matters no more when all
    // digits are zero.
    for (; q < lim && isDigit(*q); q++)
      if (x < 100000) x = x * 10 + (*q - '0');
    exp10 += eneg ? -x : x;
    p = q;
  }
  // The slower path refuses tokens above this length, so the fast path must not accept them
  // either.
  if (p - b > maxNumberToken) return false;
  *end = p;
  double d;
  if (w == 0) {
    // Zero is decided before the exponent is looked at, so "0e500" is zero. The sign is applied at
    // the end and keeps -0.0 apart from 0.0.
    d = 0.0;
  } else if (w <= (uint64_t{1} << 53) && exp10 >= -22 && exp10 <= 22) {
    // Both operands are exact, so the one correctly rounded operation gives
    // the correctly rounded value.
    d = static_cast<double>(w);
    d = exp10 >= 0 ? d * exactPow10d[exp10] : d / exactPow10d[-exp10];
  } else {
#ifdef AMAT_EXTENDED_DECIMAL
    // The table ends at 10^27 because 5^27, about 7.45e18, still fits into 64 bits. Without true
    // 64-bit arithmetic the halfway test below would examine a result that had already been
    // rounded.
    if (!extended || exp10 < -27 || exp10 > 27) return false;
    // One correctly rounded operation on exact operands to 64 bits, then
    // the rounding to 53 bits. That second rounding can differ from the
    // direct one only when the 64-bit result lies exactly halfway between
    // two doubles (its lowest 11 bits 10000000000); such values go to the
    // exact conversion.
    long double x = static_cast<long double>(w);
    x = exp10 >= 0 ? x * exactPow10l[exp10] : x / exactPow10l[-exp10];
    uint64_t significand;
    // The x87 format stores all 64 significand bits, including the leading one, in its first eight
    // bytes.
    memcpy(&significand, &x, sizeof significand);
    if ((significand & 0x7ff) == 0x400) return false;
    d = static_cast<double>(x);
#else
    (void)extended;
    return false;
#endif
  }
  *v = neg ? -d : d;
  return true;
}

// Tries the fast conversion and otherwise checks the grammar with from_chars and takes the value
// from strtod_l. When the result is false, v may already have been changed: in "12abc" the fast
// path stores 12 before the end of the token is compared.
bool parseNumber(const char* b, const char* e, double& v) {
  const char* end = nullptr;
  if (fastDecimal(b, e, extendedDecimal(), &end, &v) && end == e) return true;
  // The grammar of a C floating constant as before (an optional "+" in
  // front); the value from the C library in the "C" locale.
  const char* p = b;
  // from_chars takes a leading "-" but no "+", so the plus is passed over here. The next line
  // refuses a second sign, as in "+-5".
  if (p < e && *p == '+') p++;
  if (p < e && (*p == '+' || *p == '-') && p != b) return false;
  double probe;
  std::from_chars_result r = std::from_chars(p, e, probe, std::chars_format::general);
  // The value in probe is not used. An out-of-range result still proves that the token is a
  // number; strtod_l then gives infinity, zero or a tiny value for it. Requiring r.ptr == e
  // refuses trailing characters.
  if (r.ptr != e || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range)) return false;
  char tmp[maxNumberToken + 8];
  size_t n = static_cast<size_t>(e - b);
  // The token is not NUL-terminated in its buffer, so strtod_l needs a copy; 80 bytes hold the
  // longest token of 72 with its NUL.
  if (n >= sizeof tmp) return false;
  memcpy(tmp, b, n);
  tmp[n] = 0;
  v = strtod_l(tmp, nullptr, cLocale());
  return true;
}

}  // namespace amatfmt

namespace {

bool parseDouble(const char* b, const char* e, double& v) { return amatfmt::parseNumber(b, e, v); }

// Converts straight to float, because going through double would round twice and could change the
// last bit. Text beyond the float range is clamped: "1e39" becomes FLT_MAX, while "1e-60" is
// converted through double and becomes 0.
bool parseFloat(const char* b, const char* e, float& v) {
  const char* p = b;
  if (p < e && *p == '+') p++;
  if (p < e && (*p == '+' || *p == '-') && p != b) return false;
  std::from_chars_result r = std::from_chars(p, e, v, std::chars_format::general);
  if (r.ptr != e) return false;
  if (r.ec == std::errc::result_out_of_range) {
    double d;
    if (!parseDouble(b, e, d)) return false;
    // Deliberate saturation at the float range; tiny values round normally.
    if (d > FLT_MAX)
      v = FLT_MAX;
    else if (d < -FLT_MAX)
      v = -FLT_MAX;
    else
      v = static_cast<float>(d);
    return true;
  }
  return r.ec == std::errc();
}

// Double to float with deliberate saturation (NaN stays NaN).
float toFloat(double d) {
  // A finite value too large for a float becomes plus or minus FLT_MAX, but an infinity stays an
  // infinity. NaN fails both comparisons and reaches the cast.
  if (d > FLT_MAX) return d == HUGE_VAL ? HUGE_VALF : FLT_MAX;
  if (d < -FLT_MAX) return d == -HUGE_VAL ? -HUGE_VALF : -FLT_MAX;
  return static_cast<float>(d);
}

// Double to a 32-bit integer by truncation; false when it does not fit.
bool toInt(double d, int32_t& v) {
  // The bounds are exclusive and one unit wider than the integer range, because truncation drops
  // the fraction: 2147483647.9 gives 2147483647 and -2147483648.5 gives -2147483648. Casting a
  // value outside them would be undefined.
  if (!(d > -2147483649.0 && d < 2147483648.0)) return false;  // also NaN
  v = static_cast<int32_t>(d);
  return true;
}

int intRangeFailure(const AmatReadFile* f, const Header& h, double d) {
  amatSetMessage(
      "Error when reading numeric data of matrix \"%s(%ld,%ld)\" from file\n\"%s\"\n(value "
      "%g does not fit into a 32-bit integer).\n",
      str(h.name), h.nrow, h.ncol, f->fileName, d);
  return 4;
}

// The element count comes as long double, since it is reported in cases where the product may be
// too large for an integer.
int numericStorageFailure(const AmatReadFile* f, const Header& h, long double count) {
  amatSetMessage(
      "Error when reading numeric matrix \"%s(%ld,%ld)\" from file\n\"%s\", since it is "
      "not possible to allocate storage for\n%.0Lf numeric elements.\n",
      str(h.name), h.nrow, h.ncol, f->fileName, count);
  return 4;
}

// The caller passes the result code: 3 where the file ends too early, 4 for other failures.
int numericDataFailure(const AmatReadFile* f, const Header& h, int code) {
  amatSetMessage("Error when reading numeric data of matrix \"%s(%ld,%ld)\" from file\n\"%s\"\n",
                 str(h.name), h.nrow, h.ncol, f->fileName);
  return code;
}

// Stores value d (already of the sink's kind when exact) at (i, j).
inline int storeDouble(const AmatReadFile* f, const Header& h, const Sink& s, long i, long j,
                       double d) {
  // Of the four kinds the integer matrix alone can fail, with result 4 and the message set. Real
  // values saturate, and the default branch is the row matrix, where each row is its own array.
  switch (s.type) {
    case integerMatrix: {
      int32_t v;
      if (!toInt(d, v)) return intRangeFailure(f, h, d);
      static_cast<int32_t*>(s.block)[i + j * s.ld] = v;
      return 0;
    }
    case realMatrix:
      static_cast<float*>(s.block)[i + j * s.ld] = toFloat(d);
      return 0;
    case doubleMatrix:
      static_cast<double*>(s.block)[i + j * s.ld] = d;
      return 0;
    default:
      s.rows[i][j] = d;
      return 0;
  }
}

// Buffered scanning of numeric text: reads large blocks from the stream and
// puts the stream back to the logical position when done.
struct Cursor {
  FILE* st;
  // The logical position in the file is base + pos. need and restore rely on this, so base must
  // grow by exactly the bytes dropped from the buffer.
  off_t base = 0;  // file position of buf[0]
  // 0 <= pos <= len <= sizeof buf; the characters from pos up to len have been read but not yet
  // consumed.
  size_t len = 0, pos = 0;
  // end stays set once a read has returned nothing, and err tells whether an input error was the
  // reason.
  bool end = false, err = false;
  char buf[1 << 16];
  explicit Cursor(FILE* s) : st(s) {}
  // Keeps at least k characters ahead of pos, unless the file ends.
  void need(size_t k) {
    // Moves the unread rest to the front of buf before filling up, so pointers into buf taken
    // earlier are no longer valid afterwards. k must not exceed the buffer size; the calls here
    // ask for 1 or 73.
    if (len - pos >= k || end) return;
    size_t keep = len - pos;
    memmove(buf, buf + pos, keep);
    base += static_cast<off_t>(pos);
    pos = 0;
    len = keep;
    // A short read is not taken as the end of the file. The loop goes on until enough is present
    // or a read delivers nothing.
    while (len < k && !end) {
      size_t got = fread(buf + len, 1, sizeof buf - len, st);
      len += got;
      if (got == 0) {
        end = true;
        err = ferror(st) != 0;
      }
    }
  }
  // Skips white space and comments; false at the end of the file.
  bool skip() {
    for (;;) {
      while (pos < len) {
        unsigned char c = static_cast<unsigned char>(buf[pos]);
        // Most characters of a numeric file are settled by this one comparison, since everything
        // above a blank except "#" begins a token.
        if (c > ' ' && c != '#') return true;
        if (c == '#') {
          // A comment runs to the end of its line.
          for (;;) {
            const void* nl = memchr(buf + pos, '\n', len - pos);
            if (nl) {
              pos = static_cast<size_t>(static_cast<const char*>(nl) - buf) + 1;
              break;
            }
            // The comment goes on beyond the buffer: its part so far is dropped and more is read,
            // so a comment may be longer than the buffer.
            pos = len;
            need(1);
            if (pos >= len) return false;
          }
        } else if (isWhite(c)) {
          pos++;
        } else {
          // A control character that is not white space also begins a token; the number conversion
          // then refuses it.
          return true;
        }
      }
      need(1);
      if (pos >= len) return false;
    }
  }
  // The stream has been read ahead by up to a whole buffer. Without seeking back, the header of
  // the next matrix would be lost.
  bool restore() { return fseeko(st, base + static_cast<off_t>(pos), SEEK_SET) == 0; }
};

// Text numeric data, rows firstRow .. nrow-1, row order.
int readTextNumbers(AmatReadFile* f, const Header& h, const Sink& s, long firstRow) {
  // Values come row by row in the file, although a block stores them column by column. Rows before
  // firstRow are not skipped here, so the stream must already stand at the first value of
  // firstRow.
  FILE* st = f->stream;
  // The cursor holds a 64 KiB buffer and is therefore kept off the stack. malloc reports a lack of
  // memory as null, which becomes an ordinary failure code; the type needs no destructor call
  // before free.
  Cursor* cur = static_cast<Cursor*>(malloc(sizeof(Cursor)));
  if (!cur) return numericStorageFailure(f, h, static_cast<long double>(h.nrow) * h.ncol);
  new (cur) Cursor(st);
  cur->base = ftello(st);
  // Numeric text needs a stream with a file position, because the cursor must put it back at the
  // end. On a pipe the read stops here.
  if (cur->base < 0) {
    free(cur);
    return numericDataFailure(f, h, 4);
  }
  const size_t maxToken = maxNumberToken;
  const bool extended = extendedDecimal();
  int rc = 0;
  for (long i = firstRow; i < h.nrow && !rc; i++) {
    for (long j = 0; j < h.ncol; j++) {
      if (!cur->skip()) {
        if (cur->err) {
          rc = numericDataFailure(f, h, 4);
          break;
        }
        amatSetMessage(
            "Error when reading numeric data of matrix \"%s(%ld,%ld)\" from file\n\"%s\"\n"
            "(End-of-File reached)\n",
            str(h.name), h.nrow, h.ncol, f->fileName);
        // The end of the file has its own code, so a caller following a growing file can tell it
        // from damaged data.
        rc = 3;
        break;
      }
      // Asks for one character more than the longest token, so that the token and its end lie in
      // the buffer together. A token still unfinished after 72 characters is refused below.
      if (cur->len - cur->pos <= maxToken) cur->need(maxToken + 1);
      const char* b = cur->buf + cur->pos;
      const char* lim = cur->buf + cur->len;
      const char* e = b;
      double d;
      // The common case: a plain decimal number, converted while it is
      // scanned. It must end the token, otherwise the token is examined
      // whole below (and refused when it is no number).
      if (s.type != realMatrix && fastDecimal(b, lim, extended, &e, &d) &&
          (e == lim || isWhite(static_cast<unsigned char>(*e)) || *e == '#')) {
        // The common double block is stored here without a call. The break leaves the inner loop,
        // and the outer loop then stops because rc is set.
        if (s.type == doubleMatrix)
          static_cast<double*>(s.block)[i + j * s.ld] = d;
        else if ((rc = storeDouble(f, h, s, i, j, d)) != 0)
          break;
        cur->pos += static_cast<size_t>(e - b);
        continue;
      }
      e = b;
      while (e < lim && !isWhite(static_cast<unsigned char>(*e)) && *e != '#') e++;
      // This also keeps the token within the size that parseNumber can copy.
      if (static_cast<size_t>(e - b) > maxToken) {
        rc = numericDataFailure(f, h, 4);
        break;
      }
      // Real matrices go through parseFloat and skip the fast path above, so that a value is not
      // rounded first to double and then to float.
      if (s.type == realMatrix) {
        float v;
        if (!parseFloat(b, e, v)) {
          rc = numericDataFailure(f, h, 4);
          break;
        }
        static_cast<float*>(s.block)[i + j * s.ld] = v;
      } else {
        if (!parseDouble(b, e, d)) {
          rc = numericDataFailure(f, h, 4);
          break;
        }
        if (s.type == doubleMatrix)
          static_cast<double*>(s.block)[i + j * s.ld] = d;
        else if ((rc = storeDouble(f, h, s, i, j, d)) != 0)
          break;
      }
      cur->pos += static_cast<size_t>(e - b);
    }
  }
  // The stream is put back after a failure too. A failing seek is reported when nothing went wrong
  // before, so that the earlier message and code are kept.
  if (!cur->restore() && !rc) rc = numericDataFailure(f, h, 4);
  free(cur);
  return rc;
}

// Valid for the numeric digits 0, 1 and 2. The 8-bit digit of text matrices is handled in
// readTextRows.
size_t precisionBytes(int p) { return p == precDouble ? 8 : 4; }

// Both floats and 32-bit integers are represented exactly by a double, so passing through double
// loses nothing when the target has the same kind. memcpy avoids an unaligned access.
double fileValue(const unsigned char* p, int prec) {
  if (prec == precDouble) {
    double d;
    memcpy(&d, p, 8);
    return d;
  }
  if (prec == precFloat) {
    float v;
    memcpy(&v, p, 4);
    return v;
  }
  int32_t v;
  memcpy(&v, p, 4);
  return v;
}

// Binary numeric data. Row-order files (transposed) are read from row
// firstRow on; column-order files whole.
int readBinaryNumbers(AmatReadFile* f, const Header& h, const Sink& s, long firstRow) {
  FILE* st = f->stream;
  int prec = h.precision;
  size_t es = precisionBytes(prec);
  // When the element kind in the file equals the kind in memory, the bytes can be read straight
  // into a block without converting each value.
  bool same = (s.type == doubleMatrix && prec == precDouble) ||
              (s.type == integerMatrix && prec == precInt32) ||
              (s.type == realMatrix && prec == precFloat);
  // firstRow plays no part in column order: new rows would be spread over all columns, which is
  // why readMatrix refuses a continued read of such a file.
  if (!f->transposed) {
    if (same && s.ld == h.nrow) {
      size_t count = static_cast<size_t>(h.nrow) * static_cast<size_t>(h.ncol);
      if (fread(s.block, es, count, st) != count) return numericDataFailure(f, h, 4);
      return 0;
    }
    // 8192 bytes hold 1024 doubles or 2048 four-byte values, so no element is split between two
    // chunks.
    unsigned char buf[8192];
    long total = h.nrow * h.ncol, k = 0;
    while (k < total) {
      long chunk = total - k;
      long cap = static_cast<long>(sizeof buf / es);
      if (chunk > cap) chunk = cap;
      if (fread(buf, es, static_cast<size_t>(chunk), st) != static_cast<size_t>(chunk))
        return numericDataFailure(f, h, 4);
      for (long q = 0; q < chunk; q++, k++) {
        // Turns the running number in the file into row and column: with 3 rows, element 7 is row
        // 1 of column 2.
        long i = k % h.nrow, j = k / h.nrow;
        if (int rc = storeDouble(f, h, s, i, j, fileValue(buf + q * es, prec))) return rc;
      }
    }
    return 0;
  }
  // Row by row.
  if (s.type == doubleRowMatrix && prec == precDouble) {
    // Each row has its own array, so every row takes its own read. The stream must already stand
    // at firstRow.
    for (long i = firstRow; i < h.nrow; i++)
      if (fread(s.rows[i], 8, static_cast<size_t>(h.ncol), st) != static_cast<size_t>(h.ncol))
        return numericDataFailure(f, h, 4);
    return 0;
  }
  unsigned char buf[8192];
  long perChunk = static_cast<long>(sizeof buf / es);
  for (long i = firstRow; i < h.nrow; i++) {
    long j = 0;
    while (j < h.ncol) {
      // A chunk ends at the row end at the latest, so i stays fixed while the chunk is stored.
      long chunk = h.ncol - j;
      if (chunk > perChunk) chunk = perChunk;
      if (fread(buf, es, static_cast<size_t>(chunk), st) != static_cast<size_t>(chunk))
        return numericDataFailure(f, h, 4);
      for (long q = 0; q < chunk; q++, j++)
        if (int rc = storeDouble(f, h, s, i, j, fileValue(buf + q * es, prec))) return rc;
    }
  }
  return 0;
}

int textStorageFailure(const AmatReadFile* f, const Header& h, long chars) {
  amatSetMessage(
      "Error when reading text matrix \"%s(%ld,%ld)\" from file \"%s\",\nsince it is not "
      "possible to allocate storage for\n%ld characters.\n",
      str(h.name), h.nrow, h.ncol, f->fileName, chars);
  return 4;
}

// The end of the file inside the rows is reported like the end inside
// numeric data (3), so that callers see "the file ended inside a matrix".
int textDataFailure(const AmatReadFile* f, const Header& h) {
  amatSetMessage("Error reading data of text matrix \"%s(%ld,%ld)\" from file \"%s\":\n%s\n",
                 str(h.name), h.nrow, h.ncol, f->fileName, textEnd(f->stream));
  return ferror(f->stream) ? 4 : 3;
}

// Removes trailing white space (trim) or trailing NULs, then ends the row at
// its first NUL. Returns the resulting length.
long trimRow(char* r, long len, int trim) {
  // r must have len + 1 bytes. For "ab", two blanks and two NULs, trim gives "ab" with length 2,
  // and without trim the blanks stay and the length is 4. A NUL in the middle also ends the text,
  // because the result is measured with strlen.
  while (len > 0 && (trim ? (isWhite(static_cast<unsigned char>(r[len - 1])) || r[len - 1] == 0)
                          : r[len - 1] == 0))
    len--;
  r[len] = 0;
  return static_cast<long>(strlen(r));
}

// Reads the text rows into rows[0..nrow-1]; *width := longest row.
int readTextRows(AmatReadFile* f, const Header& h, char** rows, long* width, int trim) {
  // rows must have h.nrow entries. After a failure, the rows read so far stay in the array and the
  // caller decides about freeing them.
  FILE* st = f->stream;
  *width = 0;
  if (f->format == amatTextFormat) {
    // One character more than the declared width is kept, so that the CR of a full-width row still
    // fits and can be recognised. With 5 columns, "abcde" plus CR fills all 6 places and the CR is
    // then removed.
    long keep = h.ncol + 1;
    // A row cannot be longer than what is left of the file.
    int64_t left = bytesLeft(st);
    // Keeps an exaggerated column count in a damaged header from asking for a huge buffer.
    if (left >= 0 && keep > left + 1) keep = static_cast<long>(left + 1);
    char* buf = static_cast<char*>(malloc(static_cast<size_t>(keep) + 2));
    if (!buf) return textStorageFailure(f, h, keep + 2);
    for (long i = 0; i < h.nrow; i++) {
      long n = 0;
      bool cut = false;
      int c = getc_unlocked(st);
      // The file has fewer lines than rows declared. A last line with characters but without a
      // line end is accepted.
      if (c == EOF) {
        free(buf);
        return textDataFailure(f, h);
      }
      while (c != EOF && c != '\n') {
        if (n < keep)
          buf[n++] = static_cast<char>(c);
        else
          cut = true;
        c = getc_unlocked(st);
      }
      if (c == EOF && ferror(st)) {
        free(buf);
        return textDataFailure(f, h);
      }
      // A line ending in CR LF: the CR is part of the line end, not the text.
      if (!cut && n > 0 && buf[n - 1] == '\r') n--;
      buf[n] = 0;
      rows[i] = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
      if (!rows[i]) {
        free(buf);
        return textStorageFailure(f, h, n + 1);
      }
      memcpy(rows[i], buf, static_cast<size_t>(n) + 1);
      if (n > *width) *width = n;
    }
    free(buf);
    return 0;
  }
  int prec = h.precision;
  if (prec != precDouble && prec != precUint8) {
    amatSetMessage(
        "Wrong precision flag (= %d) of character matrix \"%s(%ld,%ld)\"\non file "
        "\"%s\".\nFlag must be 0 (= 64-bit) or 5 (= 8-bit unsigned integer).\n",
        prec, str(h.name), h.nrow, h.ncol, f->fileName);
    return 4;
  }
  size_t es = prec == precDouble ? 8 : 1;
  long total = h.nrow * h.ncol;
  // Collects all characters row by row, since a column-order file delivers the first row complete
  // only near its end. The extra byte avoids a request for 0 bytes when there are no columns.
  char* all = static_cast<char*>(malloc(static_cast<size_t>(total) + 1));
  if (!all) return textStorageFailure(f, h, total + 1);
  unsigned char buf[8192];
  long k = 0;
  while (k < total) {
    long chunk = total - k;
    long cap = static_cast<long>(sizeof buf / es);
    if (chunk > cap) chunk = cap;
    if (fread(buf, es, static_cast<size_t>(chunk), st) != static_cast<size_t>(chunk)) {
      free(all);
      return textDataFailure(f, h);
    }
    for (long q = 0; q < chunk; q++, k++) {
      int ch;
      if (es == 1) {
        ch = buf[q];
      } else {
        double d;
        memcpy(&d, buf + q * 8, 8);
        // Character codes stored as doubles are truncated; a value outside 0 up to 255, or NaN,
        // becomes NUL.
        ch = (d >= 0.0 && d < 256.0) ? static_cast<int>(d) : 0;
      }
      // Gather into row-major order.
      long i, j;
      // With 4 columns in row order, k = 6 is row 1, column 2; with 3 rows in column order, k = 7
      // is the same place. Neither divisor can be 0, as the loop does not run for an empty total.
      if (f->transposed) {
        i = k / h.ncol;
        j = k % h.ncol;
      } else {
        i = k % h.nrow;
        j = k / h.nrow;
      }
      all[i * h.ncol + j] = static_cast<char>(ch);
    }
  }
  for (long i = 0; i < h.nrow; i++) {
    char* r = static_cast<char*>(malloc(static_cast<size_t>(h.ncol) + 1));
    if (!r) {
      free(all);
      return textStorageFailure(f, h, h.ncol + 1);
    }
    memcpy(r, all + i * h.ncol, static_cast<size_t>(h.ncol));
    long len = trimRow(r, h.ncol, trim);
    rows[i] = r;
    // The width is taken after trimming, so the column count given to the record is the longest
    // text and not the padded width in the file.
    if (len > *width) *width = len;
  }
  free(all);
  return 0;
}

// Size in memory, unlike precisionBytes, which is the size in the file. A text matrix counts one
// row pointer for each element, a generous estimate.
size_t elementBytes(AmatMatrixType t) {
  return t == doubleMatrix || t == doubleRowMatrix ? 8 : t == charMatrix ? sizeof(char*) : 4;
}

// Works in fixed stages: obtain the header, compare type and dimensions with the presets in m,
// compare the size with the file, provide storage, read the data, and fill in m. Keeping this
// order means damaged headers are refused before large allocations, and dimensions and type change
// after the data are complete.
int readMatrix(AmatReadFile* f, AmatMatrix* m, AmatMatrixType want, const AmatFilePos* pos,
               int trim) {
  Header h;
  int rc;
  if (f->headerPending) {
    // amatGetName has already consumed this header from the stream. Its name is not compared with
    // m->name here, so whoever calls amatGetName must choose the right record; amatReadAll does so
    // by the name returned.
    f->headerPending = 0;
    h.name = f->header.name;
    // The name now belongs to h; leaving it in the file record as well would free it twice.
    f->header.name = nullptr;
    h.nrow = f->header.nrow;
    h.ncol = f->header.ncol;
    h.type = f->header.type;
    h.precision = f->pendingPrecision;
  } else {
    rc = readHeader(f, m->name, h);
    // On a failure the header reader has not handed over a name, so nothing needs freeing yet.
    if (rc) return rc;
  }
  // From here on h.name is owned locally; messages name the matrix by it.
  struct Cleanup {
    // Frees the name on every return below. Where the name passes to m, h.name is set to null
    // first.
    Header& h;
    ~Cleanup() { free(h.name); }
  } cleanup{h};

  // pos has an effect when m is a row matrix that already has storage. On the first read it is
  // ignored, so a caller may pass it every time.
  bool continued = pos && m->type == doubleRowMatrix && m->data;
  if (m->type == charMatrix && h.type != charMatrix) {
    amatSetMessage(
        "Error when reading matrix \"%s(%ld,%ld)\" from file \"%s\",\nbecause matrix should "
        "be of type \"char\" and not of type \"%s\".\n",
        h.name, h.nrow, h.ncol, f->fileName, numericWord(h.type));
    return 2;
  }
  if (isNumeric(m->type) && h.type == charMatrix) {
    amatSetMessage(
        "Error when reading matrix \"%s(%ld,%ld)\" from file \"%s\",\nbecause matrix should "
        "be of type \"integer\", \"real\" or \"double\"\nand not of type \"%s\".\n",
        h.name, h.nrow, h.ncol, f->fileName, "char");
    return 2;
  }
  if (h.nrow < 0) {
    amatSetMessage(
        "Wrong row dimension (= %ld) of matrix \"%s\" on file \"%s\".\nDimension must be >= 0.\n",
        h.nrow, h.name, f->fileName);
    return 4;
  }
  if (h.ncol < 0) {
    amatSetMessage(
        "Wrong column dimension (= %ld) of matrix \"%s\" on file \"%s\".\nDimension must be "
        ">= 0.\n",
        h.ncol, h.name, f->fileName);
    return 4;
  }
  if (m->type < voidMatrix || m->type > doubleRowMatrix) {
    amatSetMessage(
        "Error should never occur when reading matrix \"%s(%ld,%ld)\"\nfrom file \"%s\" "
        "(matrix->type = %ld)\n",
        h.name, h.nrow, h.ncol, f->fileName, static_cast<long>(m->type));
    return 4;
  }
  // A type preset in m is kept and the values are converted to it. With voidMatrix the file
  // decides, and want can exchange float and double: a file of doubles read with realMatrix gives
  // floats, while an integer matrix stays integer.
  AmatMatrixType type = m->type;
  if (type == voidMatrix) {
    type = h.type;
    if ((type == realMatrix || type == doubleMatrix) &&
        (want == realMatrix || want == doubleMatrix))
      type = want;
  }
  bool empty = h.nrow == 0 || h.ncol == 0;
  if (empty) {
    amatSetMessage(
        "Error when reading matrix \"%s(%ld,%ld)\" from file \"%s\",\nbecause number of "
        "matrix elements is zero.\n",
        h.name, h.nrow, h.ncol, f->fileName);
    // Text rows that are all empty are stored with 0 columns: read them.
    if (!(type == charMatrix && h.nrow > 0)) {
      // A growing matrix whose file declares no rows yet leaves the record as it is.
      if (continued) return 0;
      // The record describes what was read; supplied storage stays with it.
      m->nrow = static_cast<int32_t>(h.nrow);
      m->ncol = static_cast<int32_t>(h.ncol);
      m->type = type;
      if (type != doubleRowMatrix) {
        m->rowCapacity = 0;
        m->rowsDone = 0;
      }
      if (!m->name) {
        m->name = h.name;
        h.name = nullptr;
      }
      return 0;
    }
  } else if (!continued) {
    // Preset dimensions follow their sign: a positive number must be met exactly, a negative one
    // is an upper limit, and 0 accepts anything. With m->nrow = -10, files of 1 to 10 rows pass
    // and 11 rows are refused.
    const char* fmt = nullptr;
    long req = 0;
    if (m->nrow > 0 && h.nrow != m->nrow) {
      fmt =
          "Error when reading matrix \"%s(%ld,%ld)\" from file \"%s\",\nbecause row dimension = "
          "%ld required.\n";
      req = m->nrow;
    } else if (m->ncol > 0 && h.ncol != m->ncol) {
      fmt =
          "Error when reading matrix \"%s(%ld,%ld)\" from file \"%s\",\nbecause column dimension = "
          "%ld required.\n";
      req = m->ncol;
    } else if (m->nrow < 0 && h.nrow > -static_cast<long>(m->nrow)) {
      fmt =
          "Error when reading matrix \"%s(%ld,%ld)\" from file \"%s\",\nbecause row dimension <= "
          "%ld required.\n";
      req = -static_cast<long>(m->nrow);
    } else if (m->ncol < 0 && h.ncol > -static_cast<long>(m->ncol)) {
      fmt =
          "Error when reading matrix \"%s(%ld,%ld)\" from file \"%s\",\nbecause column dimension "
          "<= %ld required.\n";
      req = -static_cast<long>(m->ncol);
    }
    if (fmt) {
      amatSetMessage(fmt, h.name, h.nrow, h.ncol, f->fileName, req);
      return 2;
    }
  } else if (h.ncol != m->ncol) {
    // The existing rows were allocated for m->ncol values, so a continued read cannot change the
    // width.
    amatSetMessage(
        "Error when reading matrix \"%s(%ld,%ld)\" from file \"%s\",\nbecause column "
        "dimension = %ld required.\n",
        h.name, h.nrow, h.ncol, f->fileName, static_cast<long>(m->ncol));
    return 2;
  } else if (h.nrow < m->rowsDone) {
    // A growing matrix never loses rows: this file was rewritten, and its
    // rows no longer line up with those read before.
    amatSetMessage(
        "Error when reading matrix \"%s(%ld,%ld)\" from file \"%s\",\nbecause it has fewer "
        "rows than the %ld rows read before.\n",
        h.name, h.nrow, h.ncol, f->fileName, static_cast<long>(m->rowsDone));
    return 4;
  }

  // Storage.
  long double count = static_cast<long double>(h.nrow) * static_cast<long double>(h.ncol);
  // Measured directly behind the header, where the data of the whole matrix begin. In a continued
  // read the seek to *pos comes later, so comparing with all rows and not just the new ones is
  // right.
  int64_t left = bytesLeft(f->stream);
  if (type != charMatrix && !empty) {
    // A file cannot hold more values than it has bytes: refuse such a
    // (damaged) header before allocating anything.
    long double minBytes = f->format == amatBinaryFormat
                               ? count * static_cast<long double>(precisionBytes(h.precision))
                               : count;
    if (left >= 0 && minBytes > static_cast<long double>(left) + 1) {
      // A growing file whose rewritten row count runs ahead of its data: the
      // rows are not there yet (end of file, try again later).
      if (continued) return numericDataFailure(f, h, 3);
      // In a text file each value needs at least one character, so too few bytes mean the file
      // ends inside the data, the same result 3 that readTextNumbers would give after scanning.
      return f->format == amatBinaryFormat ? numericDataFailure(f, h, 4)
                                           : numericDataFailure(f, h, 3);
    }
  }
  if (type == charMatrix && left >= 0) {
    // In a text file even an empty row costs its line end, so nrow is the least number of bytes;
    // binary rows cost ncol characters of 1 or 8 bytes each.
    long double minBytes = f->format == amatBinaryFormat
                               ? count * (h.precision == precDouble ? 8 : 1)
                               : static_cast<long double>(h.nrow);
    // Binary rows of 0 columns take no bytes in the file but a row each in
    // memory: beyond a few thousand, their count must be backed by the file.
    if (f->format == amatBinaryFormat && h.ncol == 0)
      minBytes = static_cast<long double>(h.nrow - kFreeEmptyTextRows);
    if (minBytes > static_cast<long double>(left) + 1) return textDataFailure(f, h);
  }
  // Past this point the size computations for storage cannot overflow.
  if (count * elementBytes(type) > static_cast<long double>(PTRDIFF_MAX / 2))
    return numericStorageFailure(f, h, count);

  Sink sink{type, nullptr, h.nrow, nullptr};
  void* newData = nullptr;
  int32_t newCapacity = 0;
  long firstRow = 0;
  if (continued) {
    // Rows added later must lie behind the earlier ones. In column order they would fall between
    // existing values, so no single position could mark where they begin.
    if (!(f->format == amatTextFormat || f->transposed)) {
      amatSetMessage(
          "Matrix \"%s\" on file \"%s\" is not stored row by row,\nso it cannot be read "
          "continued.\n",
          h.name, f->fileName);
      return 4;
    }
    double** rows = static_cast<double**>(m->data);
    if (h.nrow > m->rowCapacity) {
      // Doubling keeps the number of reallocations small when rows arrive one at a time: from
      // capacity 10, 11 rows give 20 and 35 rows give 35. The limit is there because rowCapacity
      // is a 32-bit field.
      long cap = 2L * m->rowCapacity;
      if (cap < h.nrow) cap = h.nrow;
      if (cap > INT32_MAX) cap = INT32_MAX;
      double** grown =
          static_cast<double**>(realloc(rows, static_cast<size_t>(cap) * sizeof(double*)));
      if (!grown) return numericStorageFailure(f, h, count);
      // Null marks a row without an array yet; the loop below relies on it.
      for (long i = m->rowCapacity; i < cap; i++) grown[i] = nullptr;
      // Stored at once, because realloc may have released the old array. A failure further down
      // must not leave the record with the old pointer.
      m->data = grown;
      m->rowCapacity = static_cast<int32_t>(cap);
      rows = grown;
    }
    // Every new row gets its own array.
    for (long i = m->nrow; i < h.nrow; i++) {
      // A row may already have its array from an earlier attempt that failed while reading; it is
      // used again.
      if (!rows[i]) {
        rows[i] = static_cast<double*>(
            calloc(static_cast<size_t>(h.ncol > 0 ? h.ncol : 1), sizeof(double)));
        if (!rows[i]) return numericStorageFailure(f, h, count);
      }
    }
    // *pos must be the place where row rowsDone begins, for instance the result of amatGetPosition
    // after the previous read.
    if (fseeko(f->stream, static_cast<off_t>(*pos), SEEK_SET) != 0)
      return numericStorageFailure(f, h, count);
    sink.rows = rows;
    firstRow = m->rowsDone;
    if (firstRow > h.nrow) firstRow = h.nrow;
  } else if (m->data) {
    // Supplied storage carries no size of its own, so the presets checked above are the sole bound
    // on what is written into it. A negative limit counts as preset too; the block is then filled
    // with the column length of the file, not with that of the limit.
    if (m->nrow == 0 || (m->ncol == 0 && m->type != charMatrix) || m->type == voidMatrix) {
      amatSetMessage(
          "Programming error when reading matrix \"%s(%ld,%ld)\" from file \"%s\".\nFunction "
          "amatGetMatrix is called with storage supplied for the\nmatrix data (matrix.data != "
          "NULL), but row dimension, column dimension\nand matrix type are not all "
          "predefined\n(matrix.nrow = %ld, matrix.ncol = %ld, matrix.type = %s)\n",
          h.name, h.nrow, h.ncol, f->fileName, static_cast<long>(m->nrow),
          static_cast<long>(m->ncol), typeName(m->type));
      return 4;
    }
    if (type == doubleRowMatrix)
      sink.rows = static_cast<double**>(m->data);
    else
      sink.block = m->data;
  } else {
    if (type == charMatrix) {
      // Cleared storage matters here: when reading fails halfway, the rows not reached are null
      // and amatTextFree can be called for the whole array.
      newData = calloc(static_cast<size_t>(h.nrow > 0 ? h.nrow : 1), sizeof(char*));
      if (!newData) return textStorageFailure(f, h, h.nrow);
    } else if (type == doubleRowMatrix) {
      // At least 10 row pointers are taken, so that a matrix starting with few rows can grow
      // without an immediate reallocation. calloc leaves the spare ones null.
      long cap = h.nrow > 10 ? h.nrow : 10;
      double** rows = static_cast<double**>(calloc(static_cast<size_t>(cap), sizeof(double*)));
      if (!rows) return numericStorageFailure(f, h, count);
      for (long i = 0; i < h.nrow; i++) {
        rows[i] = static_cast<double*>(malloc(static_cast<size_t>(h.ncol) * sizeof(double)));
        if (!rows[i]) {
          for (long k = 0; k < i; k++) free(rows[k]);
          free(rows);
          return numericStorageFailure(f, h, count);
        }
      }
      newData = rows;
      newCapacity = static_cast<int32_t>(cap);
      sink.rows = rows;
    } else {
      newData = malloc(static_cast<size_t>(count) * elementBytes(type));
      if (!newData) return numericStorageFailure(f, h, count);
      sink.block = newData;
    }
  }

  // Data.
  long width = h.ncol;
  if (type == charMatrix) {
    char** rows = newData ? static_cast<char**>(newData) : static_cast<char**>(m->data);
    rc = readTextRows(f, h, rows, &width, trim);
    // Frees what this call allocated; storage supplied by the caller is left alone.
    if (rc && newData) amatTextFree(static_cast<char**>(newData), h.nrow);
    if (rc) return rc;
  } else {
    rc = f->format == amatBinaryFormat ? readBinaryNumbers(f, h, sink, firstRow)
                                       : readTextNumbers(f, h, sink, firstRow);
    if (rc) {
      // All h.nrow row arrays were allocated before reading began, so all of them are freed. For
      // supplied storage newData is null and free does nothing.
      if (newData && type == doubleRowMatrix) {
        double** rows = static_cast<double**>(newData);
        for (long i = 0; i < h.nrow; i++) free(rows[i]);
      }
      free(newData);
      return rc;
    }
  }

  // Result.
  if (!m->name) {
    m->name = h.name;
    h.name = nullptr;
  }
  if (newData) m->data = newData;
  m->nrow = static_cast<int32_t>(h.nrow);
  // For text this is the longest row found, which may differ from the number in the header.
  m->ncol = static_cast<int32_t>(width);
  m->type = type;
  if (type == doubleRowMatrix) {
    // A row matrix in supplied storage keeps its capacity, raised when it would be below the row
    // count.
    if (newData)
      m->rowCapacity = newCapacity;
    else if (m->rowCapacity < m->nrow)
      m->rowCapacity = m->nrow;
    // The next continued read starts behind these rows. As a failed read does not get here, it is
    // repeated from the same row.
    m->rowsDone = m->nrow;
  } else {
    m->rowCapacity = 0;
    m->rowsDone = 0;
  }
  return 0;
}

void emptyFile(AmatReadFile* f) {
  // Overwrites without freeing, so whatever the record owned must have been released before.
  memset(f, 0, sizeof *f);
  amatInit(&f->classMatrix);
  amatInit(&f->header);
}

char* takeClassRow(AmatReadFile* f, long row) {
  if (!f || !f->classMatrix.data || f->classMatrix.nrow <= row) return nullptr;
  char** rows = static_cast<char**>(f->classMatrix.data);
  char* r = rows[row];
  // The caller owns the text from now on. The null entry keeps amatGetClose from freeing it and
  // makes a second request return null.
  rows[row] = nullptr;
  return r;
}

}  // namespace

int amatGetOpen(const char* path, const char* className, const char* version, AmatReadFile* file) {
  // The old content is discarded without being freed, so a record in use must go through
  // amatGetClose before it is opened again.
  emptyFile(file);
  if (!path) path = "";
  FILE* s = fopen(path, "rb");
  if (!s) {
    amatSetMessage("Not possible to open file \"%s\": %s\n", path, systemText(errno));
    return 5;
  }
  int c = getc(s);
  if (c == EOF) {
    amatSetMessage("Error reading first character from file \"%s\":\n%s\n", path, textEnd(s));
    fclose(s);
    return 5;
  }
  // The first byte decides the format. A binary file begins with the low byte of its type word;
  // the writer's words 0, 10, 20 and 51 all differ from the code of "#", which is 35.
  if (c != textMark) {
    file->format = amatBinaryFormat;
    // The byte just read belongs to the binary header, so reading starts again at the beginning.
    if (fseeko(s, 0, SEEK_SET) != 0) {
      amatSetMessage("Not possible to open file \"%s\": %s\n", path, systemText(errno));
      fclose(s);
      return 5;
    }
  } else {
    file->format = amatTextFormat;
    int c2 = getc(s);
    if (c2 == EOF) {
      if (ferror(s)) {
        amatSetMessage("Error reading matrix header from file \"%s\":\n%s\n", path,
                       systemText(errno));
        fclose(s);
        return 5;
      }
      amatSetMessage("Error reading matrix header from file \"%s\":\n%s\n", path, eofText);
      fclose(s);
      return 4;
    }
    if (c2 != textVersion) {
      const char expected[2] = {textVersion, 0};
      amatSetMessage(
          "Error reading format and version information in first line of \nfile \"%s\": "
          "\"#%s\" expected, but \"#%c\" found.\n",
          path, expected, c2);
      fclose(s);
      return 5;
    }
    // The rest of the first line may hold a comment.
  }
  // From here on the record owns the stream, so the later failures release everything through
  // amatGetClose.
  file->stream = s;
  file->fileName = strdup(path);
  if (!file->fileName) {
    amatSetMessage(
        "Not possible to allocate enough storage in order to open\nfile \"%s\" for reading "
        "of matrices:\n%s\n",
        path, systemText(ENOMEM));
    fclose(s);
    emptyFile(file);
    return 5;
  }
  if (file->format == amatTextFormat) {
    // "#1" and whatever follows on its line is a comment.
    int ch;
    do ch = getc(s);
    while (ch != EOF && ch != '\n');
  }
  // No class matrix is read, so transposed stays 0 and binary matrices are taken as stored column
  // by column. The version is not compared either.
  if (className && strcmp(className, "NoClass") == 0) return 0;

  file->classMatrix.type = charMatrix;
  // transposed is still 0 here, so a binary class matrix is read in column order even when the
  // rest of the file is in row order.
  int rc = readMatrix(file, &file->classMatrix, voidMatrix, nullptr, 1);
  int code = 0;
  // Neither a name nor dimensions were preset, so a mismatch can mean nothing but a first matrix
  // that is not text.
  if (rc == 2)
    code = 1;
  else if (rc == 3)
    code = 4;
  else if (rc != 0)
    code = 5;
  char** rows = static_cast<char**>(file->classMatrix.data);
  if (!code) {
    const char* nm = str(file->classMatrix.name);
    if (strcmp(nm, classMatrixName) != 0 && strcmp(nm, classMatrixOldName) != 0) {
      amatSetMessage(
          "Not possible to read matrices from file \"%s\",\nbecause the first matrix on file "
          "(=\"%s\")\nhas not the name \"class\" or \"Aclass\".\n",
          path, nm);
      code = 2;
    } else if (file->classMatrix.nrow < 3 || !rows) {
      amatSetMessage(
          "Not possible to read matrices from file \"%s\",\nbecause matrix \"Aclass\" has less "
          "than 3 rows.\n(in the first row the class-name, in the second row\nthe "
          "version-number and in the third row the description text\nmust be stored)\n",
          path);
      code = 5;
    } else if (strcmp(str(rows[0]), str(className)) != 0 || !className) {
      // An absent className is refused even when the class row is empty, because str turns both
      // into the same text.
      amatSetMessage(
          "Not possible to read matrices from file \"%s\",\nbecause the class name (= \"%s\") "
          "does not correspond to\nthe required class name (= \"%s\").\nNote, that the class "
          "name is stored in the first row\nof the first matrix \"Aclass\" on file.\n",
          path, str(rows[0]), str(className));
      code = 2;
    } else if (version && strcmp(str(rows[1]), version) != 0) {
      amatSetMessage(
          "Not possible to read matrices from file \"%s\",\nbecause the version number  (= "
          "\"%s\") does not correspond to\nthe required version number (= \"%s\").\nNote, "
          "that the version number is stored in the second row\nof the first matrix "
          "\"Aclass\" on file.\n",
          path, str(rows[1]), version);
      code = 3;
    }
  }
  if (code) {
    amatGetClose(file);
    return code;
  }
  // Files with three class rows, or another word in the fourth, are read in column order. This is
  // set last so that it applies to the matrices behind the class matrix.
  if (file->classMatrix.nrow >= 4 && rows[3] && strcmp(rows[3], layoutWord(binTrans)) == 0)
    file->transposed = 1;
  return 0;
}

void amatGetClose(AmatReadFile* file) {
  if (!file) return;
  if (file->stream) fclose(file->stream);
  free(file->fileName);
  amatFree(&file->classMatrix);
  // Releases a header that amatGetName read and no amatGetMatrix took over.
  amatFree(&file->header);
  emptyFile(file);
}

char* amatGetClassName(AmatReadFile* file) { return takeClassRow(file, 0); }
char* amatGetVersion(AmatReadFile* file) { return takeClassRow(file, 1); }
char* amatGetDescription(AmatReadFile* file) { return takeClassRow(file, 2); }

int amatGetMatrix(AmatReadFile* file, AmatMatrix* m, AmatMatrixType type, const AmatFilePos* pos,
                  int trim) {
  // A closed record has no stream, so a read after amatGetClose ends here with a message.
  if (!file || !file->stream || !m) {
    amatSetMessage("Error when reading matrix \"%s\": no file is open for reading.\n",
                   m ? str(m->name) : "");
    return 4;
  }
  return readMatrix(file, m, type, pos, trim);
}

int amatGetNext(AmatReadFile* f, AmatMatrix* m) {
  return amatGetMatrix(f, m, voidMatrix, nullptr, 1);
}

int amatGetMatrixAs(AmatReadFile* f, AmatMatrix* m, AmatMatrixType t) {
  return amatGetMatrix(f, m, t, nullptr, 1);
}

int amatGetMatrixAt(AmatReadFile* f, AmatMatrix* m, AmatMatrixType t, const AmatFilePos* p) {
  return amatGetMatrix(f, m, t, p, 1);
}

char* amatGetName(AmatReadFile* file, int* atEnd) {
  if (atEnd) *atEnd = 0;
  if (!file || !file->stream) {
    amatSetMessage("Error when reading a matrix header: no file is open for reading.\n");
    return nullptr;
  }
  // A pending header is dropped, but the stream does not move past its data. After a success
  // amatGetMatrix must therefore come next; otherwise the next header would be looked for inside
  // the data.
  amatFree(&file->header);
  file->headerPending = 0;
  Header h;
  int rc = readHeader(file, nullptr, h);
  if (rc) {
    if (atEnd && rc == 3) *atEnd = 1;
    return nullptr;
  }
  // Two copies are needed: the caller frees one, while the other stays in the record and passes to
  // the matrix.
  char* copy = strdup(h.name);
  if (!copy) {
    amatSetMessage(
        "Error when reading matrix from file \"%s\",\nbecause it is not possible to "
        "allocate storage for\nthe matrix name (length = %ld)\n:%s\n",
        file->fileName, static_cast<long>(strlen(h.name) + 1), systemText(ENOMEM));
    free(h.name);
    return nullptr;
  }
  file->header.name = h.name;
  file->header.nrow = static_cast<int32_t>(h.nrow);
  file->header.ncol = static_cast<int32_t>(h.ncol);
  file->header.type = h.type;
  file->pendingPrecision = h.precision;
  file->headerPending = 1;
  return copy;
}

int64_t amatGetBytesLeft(AmatReadFile* file) {
  if (!file || !file->stream) return -1;
  return bytesLeft(file->stream);
}

AmatFilePos amatGetPosition(AmatReadFile* file) {
  // Taken after a read, this is the place directly behind the last value, also for numeric text,
  // where the cursor has put the stream back. It can be passed as pos for the next continued read.
  if (!file || !file->stream) return -1;
  return static_cast<AmatFilePos>(ftello(file->stream));
}

// The message of a call of amatReadAll whose item K has its dimension
// FIELD already set to VALUE although DIM_NAME asks to take it from the file.
static void presetDimension(const char* path, long k, const char* field, long value,
                            const char* dimName) {
  amatSetMessage(
      "Programming error detected when reading file \"%s\":\nFunction amatReadAll is "
      "called with m[%ld].matrix.%s = %ld (!= 0),\nalthough m[%ld].%s > 0. This "
      "is not allowed.\n",
      path, k, field, value, k, dimName);
}

int amatReadAll(AmatReadFile* file, AmatReadItem* items, int n) {
  const char* path = file ? str(file->fileName) : "";
  int code = 0;
  // The presets of all items are checked before the first matrix is read, so a wrong call changes
  // no matrix.
  for (int k = 0; k < n && !code; k++) {
    AmatMatrix& m = items[k].matrix;
    // Negative presets are upper limits, so their absolute value counts as the number of elements
    // the storage has to hold.
    long elements = std::labs(static_cast<long>(m.nrow)) * std::labs(static_cast<long>(m.ncol));
    if (elements > 0 && !m.data && m.type != charMatrix) {
      amatSetMessage(
          "Programming error detected when reading file \"%s\":\nFunction amatReadAll is "
          "called, without providing storage for\narray \"%s\", (although %ld number of "
          "elements required).\n",
          path, m.name ? m.name : "????", elements);
      code = 5;
    } else if (items[k].rowDim > 0 && m.nrow != 0) {
      presetDimension(path, k, "nrow", m.nrow, "rowDim");
      code = 5;
    } else if (items[k].colDim > 0 && m.ncol != 0) {
      presetDimension(path, k, "ncol", m.ncol, "colDim");
      code = 5;
    }
  }
  // Done even after a failed check, so that found has a defined value in every item on return.
  for (int k = 0; k < n; k++) items[k].found = 0;
  while (!code) {
    int atEnd = 0;
    char* name = amatGetName(file, &atEnd);
    if (!name) {
      // The end of the file in front of a header is the normal end of the loop and keeps code 0.
      if (!atEnd) code = 4;
      break;
    }
    // Matrices may come in any order in the file. An item without a name matches nothing and so
    // stays not found.
    int k = 0;
    while (k < n && !(items[k].matrix.name && strcmp(items[k].matrix.name, name) == 0)) k++;
    if (k == n) {
      amatSetMessage("Matrix \"%s\" is not expected on file \"%s\".\n", name, path);
      free(name);
      code = 5;
      break;
    }
    if (items[k].found) {
      // A second copy would be read over the first one's storage.
      amatSetMessage("Matrix \"%s\" is stored more than once on file \"%s\".\n", name, path);
      free(name);
      code = 5;
      break;
    }
    free(name);
    // Takes the header that amatGetName has just read, so the matrix goes into the item chosen by
    // its name.
    int rc = amatGetMatrix(file, &items[k].matrix, voidMatrix, nullptr, 1);
    if (rc == 3)
      code = 4;
    else if (rc)
      code = 5;
    else
      items[k].found = 1;
  }
  // Matrices without elements count as missing. This is a separate pass because a rule below may
  // refer to an item later in the list, whose flag must be final by then.
  for (int k = 0; k < n && !code; k++) {
    AmatReadItem& it = items[k];
    if (it.found && (it.matrix.nrow == 0 || it.matrix.ncol == 0)) it.found = 0;
  }
  for (int k = 0; k < n && !code; k++) {
    AmatReadItem& it = items[k];
    if (it.found) {
      // The first pass checks the row rule, the second the column rule. With colDim = 1 and
      // colIndex = 0 the column count must equal the row count of item 0; with colDim = 2 it must
      // equal its column count.
      for (int pass = 0; pass < 2 && !code; pass++) {
        int rule = pass == 0 ? it.rowDim : it.colDim;
        int ref = pass == 0 ? it.rowIndex : it.colIndex;
        if (rule != 1 && rule != 2) continue;
        if (ref < 0 || ref >= n) {
          amatSetMessage(
              "Programming error detected when reading file \"%s\":\nIndex rowIndex/colIndex "
              "(= %ld) stored in %ld-th matrix \"%s\"\nis not in the required range 0 <= Index "
              "< %ld.\n",
              path, static_cast<long>(ref), static_cast<long>(k), str(it.matrix.name),
              static_cast<long>(n));
          code = 5;
          break;
        }
        const AmatReadItem& r = items[ref];
        // An item that is present needs the one it refers to, even when that one is not marked as
        // required.
        if (!r.found) {
          amatSetMessage(
              "Error when reading matrix \"%s(%ld,%ld)\" from file \"%s\",\nbecause matrix "
              "\"%s\" is not stored in this file (which is required)\n",
              str(it.matrix.name), static_cast<long>(it.matrix.nrow),
              static_cast<long>(it.matrix.ncol), path, str(r.matrix.name));
          code = 5;
          break;
        }
        long mine = pass == 0 ? it.matrix.nrow : it.matrix.ncol;
        long theirs = rule == 1 ? r.matrix.nrow : r.matrix.ncol;
        if (mine != theirs) {
          amatSetMessage(
              "Error when reading matrix \"%s(%ld,%ld)\" from file \"%s\",\nbecause %s "
              "dimension does not agree with %s dimension of\nmatrix \"%s(%ld,%ld)\".\n",
              str(it.matrix.name), static_cast<long>(it.matrix.nrow),
              static_cast<long>(it.matrix.ncol), path, pass == 0 ? "row" : "column",
              rule == 1 ? "row" : "column", str(r.matrix.name), static_cast<long>(r.matrix.nrow),
              static_cast<long>(r.matrix.ncol));
          code = 5;
        }
      }
    } else if (it.required) {
      amatSetMessage("Matrix \"%s\" has to be present on file \"%s\"\nwhich is not the case.\n",
                     str(it.matrix.name), path);
      code = 5;
    }
  }
  // Reached on success and on failure alike, so the caller must not close the file again for its
  // sake. The items keep the matrices read so far.
  amatGetClose(file);
  return code;
}

int amatReadAllFile(const char* path, const char* className, const char* version,
                    AmatReadItem* items, int n) {
  AmatReadFile f;
  int rc = amatGetOpen(path, className, version, &f);
  // When opening fails, the items are untouched, including their found flags. The codes 4 and 5
  // can come from either step; the message tells which.
  if (rc) return rc;
  return amatReadAll(&f, items, n);
}

int amatReadFirst(const char* path, AmatMatrix* m) {
  AmatReadFile f;
  // The version text has no effect, as amatGetOpen returns before the version check for "NoClass".
  if (amatGetOpen(path, "NoClass", "0.0", &f) != 0) return 1;
  int rc = amatGetMatrix(&f, m, voidMatrix, nullptr, 1);
  amatGetClose(&f);
  // The detailed code of the read is reduced to 2, while lastErrorMessage keeps the reason.
  // Presets in m still apply, so a mismatch gives 2 as well.
  return rc ? 2 : 0;
}
