// Matrix-file library: number formats, text layout, round trips in both
// formats, row-wise writing, reader rules, damaged files and scipy.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "files/amat.h"
#include "files/amatfmt.h"
#include "tests/testutil.h"

namespace {

// The reference text comes from the C library's own printf, so the expected strings below hold no
// hand-made digits. The widest number passed in is a %23.15E with sign and three-digit exponent,
// 23 characters (24 with a leading blank), so 64 bytes hold it without cutting.
std::string cformat(const char* fmt, double v) {
  char b[64];
  snprintf(b, sizeof b, fmt, v);
  return b;
}

// Owned matrix helpers for the tests.
struct Mat {
  AmatMatrix m;
  // Initialised at once, so that the destructor can free the matrix even when a test leaves before
  // anything was read or built.
  Mat() { amatInit(&m); }
  ~Mat() { amatFree(&m); }
  // Not copyable: a copy would share the name and data pointers, and both destructors would free
  // them.
  Mat(const Mat&) = delete;
  Mat& operator=(const Mat&) = delete;
};

// M as the matrix NAME(NR,NC) of TYPE holding COL_MAJOR in fresh storage.
template <typename T>
void makeNumeric(AmatMatrix* m, const char* name, int nr, int nc, const std::vector<T>& colMajor,
                 AmatMatrixType type) {
  // The storage is uninitialised or holds nothing yet, so the old fields are not freed. Do not
  // call this on a matrix that already has a name or data, because both would be lost.
  amatInit(m);
  // At least one element is requested, because malloc(0) may return null and a 0 x n matrix would
  // then look like one without data. Name and data come from the C heap and are handed on to
  // amatSet; no pointer to them is kept here.
  T* d = static_cast<T*>(malloc(sizeof(T) * (colMajor.size() ? colMajor.size() : 1)));
  for (size_t k = 0; k < colMajor.size(); k++) d[k] = colMajor[k];
  amatSet(strdup(name), nr, nc, type, d, m);
}

void makeDouble(AmatMatrix* m, const char* name, int nr, int nc,
                const std::vector<double>& colMajor) {
  makeNumeric(m, name, nr, nc, colMajor, doubleMatrix);
}

void makeInt(AmatMatrix* m, const char* name, int nr, int nc,
             const std::vector<int32_t>& colMajor) {
  makeNumeric(m, name, nr, nc, colMajor, integerMatrix);
}

void makeFloat(AmatMatrix* m, const char* name, int nr, int nc,
               const std::vector<float>& colMajor) {
  makeNumeric(m, name, nr, nc, colMajor, realMatrix);
}

// Null entries in ROWS stay null rows in the matrix, which is how the tests build text matrices
// with holes. The column count is the longest row: {"ab", null, "abcd"} becomes 3 rows of width 4.
void makeText(AmatMatrix* m, const char* name, const std::vector<const char*>& rows) {
  amatInit(m);
  char** r = static_cast<char**>(calloc(rows.size() ? rows.size() : 1, sizeof(char*)));
  size_t w = 0;
  for (size_t i = 0; i < rows.size(); i++) {
    r[i] = rows[i] ? strdup(rows[i]) : nullptr;
    if (rows[i] && strlen(rows[i]) > w) w = strlen(rows[i]);
  }
  amatSet(strdup(name), static_cast<int32_t>(rows.size()), static_cast<int32_t>(w), charMatrix, r,
          m);
}

// Input is by rows here, unlike the column-major helpers above: element (i,j) is rowMajor[i * nc +
// j]. Each row gets its own heap block behind an array of row pointers, which is the layout of
// doubleRowMatrix.
void makeRows(AmatMatrix* m, const char* name, int nr, int nc,
              const std::vector<double>& rowMajor) {
  amatInit(m);
  double** rows =
      static_cast<double**>(calloc(static_cast<size_t>(nr > 0 ? nr : 1), sizeof(double*)));
  for (int i = 0; i < nr; i++) {
    rows[i] = static_cast<double*>(malloc(sizeof(double) * static_cast<size_t>(nc)));
    for (int j = 0; j < nc; j++) rows[i][j] = rowMajor[static_cast<size_t>(i * nc + j)];
  }
  amatSet(strdup(name), nr, nc, doubleRowMatrix, rows, m);
  // amatSet has no argument for the capacity, so it is set by hand to the number of row pointers
  // allocated above.
  m->rowCapacity = nr;
}

// Writes one matrix as the only content of a text file and returns the text
// behind the "#1" line.
std::string textOf(const AmatMatrix* m, const char* comment = nullptr,
                   const char* const* rowComments = nullptr, int indent = 0) {
  tu::TempDir dir;
  std::string p = dir.file("m.txt");
  AmatWriteFile f;
  // Opened without a class name, so no class matrix is written and the text of M follows the "#1"
  // line directly. That lets callers compare the whole rest of the file.
  EXPECT_EQ(0, amatPutOpen(p.c_str(), amatTextFormat, binNormal, nullptr, nullptr, nullptr, &f));
  EXPECT_EQ(0, amatPutMatrixComment(&f, m, comment, rowComments, indent));
  EXPECT_EQ(0, amatPutClose(&f));
  std::string t = tu::readFile(p);
  EXPECT_EQ(t.substr(0, 3), "#1\n");
  return t.substr(3);
}

// Least significant byte first, whatever the machine: 51 gives the bytes 33 00 00 00 (hex). The
// cast to unsigned comes before the shift so that negative values keep their two's complement
// bytes, -3 giving FD FF FF FF.
std::string le32(int32_t v) {
  std::string s(4, '\0');
  for (int k = 0; k < 4; k++)
    s[static_cast<size_t>(k)] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * k)) & 0xff);
  return s;
}

// Five 4-byte integers, 20 bytes, followed by the name. NAMELEN is passed apart from NAMEBYTES so
// that a damaged header can declare a length the name does not have. For an intact file it counts
// the closing NUL, so the name "x" has length 2.
std::string binHeader(int32_t type, int32_t mrows, int32_t ncols, int32_t imagf, int32_t namelen,
                      const std::string& nameBytes) {
  return le32(type) + le32(mrows) + le32(ncols) + le32(imagf) + le32(namelen) + nameBytes;
}

// The bytes are copied in the machine's own order, so they agree with the little-endian headers of
// le32 on a little-endian machine.
std::string f64(double v) {
  std::string s(8, '\0');
  memcpy(&s[0], &v, 8);
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// Number formatter: byte-exact with printf for "%.7E"/"%.15E" and widths.
// ---------------------------------------------------------------------------

TEST(AmatFormat, ScientificMatchesPrintfOnManyValues) {
  // A fixed seed, so that a value that fails once fails in every run.
  std::mt19937_64 rng(12345);
  // Of the ties, 1234567890123456.5 must print as 1.234567890123456E+15 and 1234567890123457.5 as
  // 1.234567890123458E+15: both have exactly half a unit behind the 16th digit, and both go to the
  // even digit.
  std::vector<double> values = {
      0.0, -0.0, 1.0, -1.0, 0.5, 1e-300, 4.9e-324, DBL_MAX, -DBL_MAX, DBL_MIN,
      9.9999999999999995e22, 1e23, 0.1, 2.5, 1.25e-5, 123456789.0, 3.4028234663852886e38, 1.0 / 3.0,
      999999.95, 9.99999995e-5,
      // Exact ties at the last digit: to even.
      12345678.5, 12345677.5, -99999999.5, 1234567890123456.5, 1234567890123457.5};
  std::uniform_int_distribution<uint64_t> bits;
  for (int k = 0; k < 200000; k++) {
    // Random bit patterns reach the whole range of doubles, denormals included. NaN and infinity
    // are left out of this list; their text is checked with the writer's layout.
    uint64_t b = bits(rng);
    double v;
    memcpy(&v, &b, 8);
    if (std::isfinite(v)) values.push_back(v);
    values.push_back(
        std::ldexp(static_cast<double>(b % 1000003) / 7.0, static_cast<int>(b % 200) - 100));
    // Typical magnitudes of simulation results, and values near digit
    // boundaries (..9995, ..0005) where rounding decides the exponent.
    values.push_back(static_cast<double>(static_cast<int64_t>(b % 2000000001) - 1000000000) /
                     997.0);
    // The direct neighbour of a power of ten between 1e-20 and 1e19, below it for odd b and above
    // it for even b. An exponent estimated from the logarithm is easily off by one there.
    values.push_back(
        std::nextafter(std::pow(10.0, static_cast<int>(b % 40) - 20), (b & 1) ? 0.0 : 1e300));
    // Up to 99 steps of 5e-17 below a power of ten, where the printed digits are a long run of
    // nines.
    values.push_back((1.0 - 5e-17 * static_cast<double>(b % 100)) *
                     std::pow(10.0, static_cast<int>(b % 30) - 15));
  }
  char out[64];
  for (double v : values) {
    int n = amatfmt::formatEWidth(out, v, 15, 23);
    ASSERT_EQ(std::string(out, static_cast<size_t>(n)), cformat("%23.15E", v)) << v;
    // Width 22 is just enough for a negative number with a two-digit exponent. With three exponent
    // digits, as in -2.5E-300, the text needs 23 characters; printf then exceeds the width instead
    // of cutting, and the formatter has to do the same.
    n = amatfmt::formatEWidth(out, v, 15, 22);
    ASSERT_EQ(std::string(out, static_cast<size_t>(n)), cformat("%22.15E", v)) << v;
    // Rounded to float and widened again, as a float matrix element reaches the formatter. Values
    // at or beyond FLT_MAX are replaced by 1.5, because converting a double outside the float
    // range is undefined.
    double fv = static_cast<double>(static_cast<float>(std::fabs(v) < FLT_MAX ? v : 1.5));
    n = amatfmt::formatEWidth(out, fv, 7, 14);
    ASSERT_EQ(std::string(out, static_cast<size_t>(n)), cformat("%14.7E", fv)) << fv;
  }
  char ref[40];
  // The values include some longer than the field of 7: -2147483648 takes 11 characters and must
  // come out whole.
  for (int64_t v : {0LL, 7LL, -12LL, 100000LL, -100000LL, 2147483647LL, -2147483648LL}) {
    int n = amatfmt::formatLongWidth(out, v, 7);
    snprintf(ref, sizeof ref, "%7lld", static_cast<long long>(v));
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), ref);
  }
}

// ---------------------------------------------------------------------------
// Number scanner: every text it takes gives the double strtod gives.
// ---------------------------------------------------------------------------

namespace {

// Decimal texts around the places where conversions go wrong: the written
// formats, random digit strings with up to 21 digits and exponents around
// the exact powers of ten, halfway points between doubles, 2^53 and 2^64.
std::vector<std::string> decimalTexts() {
  // The generator is seeded here, so both tests that call this function get the same list.
  std::mt19937_64 rng(2718);
  // Above 2^53 = 9007199254740992 doubles are 2 apart, so the two odd integers are exact ties:
  // ...993 goes to ...992 and ...995 to ...996, the neighbours with an even mantissa.
  // 18446744073709551615 is 2^64 - 1, the largest digit string an unsigned 64-bit accumulator can
  // hold.
  std::vector<std::string> t = {"0",
                                "-0",
                                "+0",
                                "0.0",
                                "-0.0e5",
                                "00012",
                                "0.000123",
                                ".5",
                                "5.",
                                "-.5e-3",
                                "1e22",
                                "1e23",
                                "9007199254740992",
                                "9007199254740993",
                                "9007199254740994",
                                "9007199254740995",
                                "18446744073709551615",
                                "1844674407370955161.5",
                                "9999999999999999999",
                                "1234567890123456789e-27",
                                "4.9e-324",
                                "2.2250738585072014E-308",
                                "1.7976931348623157E+308",
                                "1e-400",
                                "1e400",
                                "123456789012345678901",
                                "0.1",
                                "0.2",
                                "0.3",
                                "2.5E-01",
                                "7.3E-05",
                                "-9.035940295806153E+02"};
  char b[64];
  std::uniform_int_distribution<uint64_t> bits;
  for (int k = 0; k < 40000; k++) {
    uint64_t u = bits(rng);
    double v;
    memcpy(&v, &u, 8);
    // Patterns that are NaN or infinite are replaced by their top 53 bits taken as an integer,
    // which a double holds exactly.
    if (!std::isfinite(v)) v = static_cast<double>(u >> 11);
    // Magnitudes up to about 1e6, scaled by 1e-6 to 1e6, then printed in each of the formats
    // below.
    double typical = static_cast<double>(static_cast<int64_t>(u % 2000000001) - 1000000000) /
                     997.0 * std::pow(10.0, static_cast<int>(u % 13) - 6);
    for (const char* fmt : {"%.15E", "%.16E", "%.17g", "%.7E", "%.3f", "%g"}) {
      snprintf(b, sizeof b, fmt, typical);
      t.push_back(b);
    }
    snprintf(b, sizeof b, "%.17g", v);
    t.push_back(b);
    // Exactly halfway between a double above 2^53 and its neighbour: an
    // integer the rounding must send to the even one.
    double big =
        std::ldexp(1.0 + static_cast<double>(u >> 12) * 0x1p-52, 53 + static_cast<int>(u % 11));
    snprintf(b, sizeof b, "%.0f", big + (std::nextafter(big, 1e300) - big) / 2);
    t.push_back(b);
    // Random digits, decimal point and exponent.
    std::string s = (u & 1) ? "-" : ((u & 2) ? "+" : "");
    int nd = 1 + static_cast<int>((u >> 8) % 21);
    // The position runs from -1 to nd. Position 0 puts the point first, while -1 and nd match no
    // digit in the loop and leave the number without a point. For nd = 3, position 1 gives "d.dd".
    int dot = static_cast<int>((u >> 16) % static_cast<uint64_t>(nd + 2)) - 1;
    for (int d = 0; d < nd; d++) {
      if (d == dot) s += '.';
      s += static_cast<char>('0' + (bits(rng) % 10));
    }
    // Half of the strings get an exponent between -30 and +30. The "%+d" writes its sign also when
    // it is positive, so "E+7" occurs as well as "e-7".
    if ((u >> 24) & 1) {
      snprintf(b, sizeof b, "%c%+d", (u >> 25) & 1 ? 'e' : 'E',
               static_cast<int>((u >> 32) % 61) - 30);
      s += b;
    }
    t.push_back(s);
  }
  return t;
}

// Compares the bits, not the values: 0.0 and -0.0 count as different, so a lost minus sign on zero
// is noticed, and two NaN with the same bits count as equal.
bool sameDouble(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(AmatNumberScan, FastPathAndFallbackAgreeWithStrtod) {
  // Asked once and passed to every call. Whether the fast path takes numbers with 16 digits and a
  // negative power of ten depends on it, so the table of forms below uses the same flag as the
  // expected answer.
  const bool extended = amatfmt::extendedDecimal();
  for (const std::string& s : decimalTexts()) {
    SCOPED_TRACE(s);
    char* stop = nullptr;
    double ref = strtod(s.c_str(), &stop);
    // strtod sets the standard twice: its value, and whether it used up the whole string.
    bool whole = stop == s.c_str() + s.size();
    const char* end = nullptr;
    double fast = 0;
    // The fast path may decline any text, and nothing is then asked of it. When it accepts, it
    // must have used the whole text and hit the very bits of strtod; being one unit off in the
    // last place is a failure.
    if (amatfmt::fastDecimal(s.data(), s.data() + s.size(), extended, &end, &fast)) {
      ASSERT_TRUE(whole);
      ASSERT_EQ(end, s.data() + s.size());
      ASSERT_TRUE(sameDouble(fast, ref)) << fast << " " << ref;
    }
    double any = 0;
    // parseNumber has no such freedom: it must accept exactly the texts strtod reads to their end,
    // by whichever path it takes.
    ASSERT_EQ(amatfmt::parseNumber(s.data(), s.data() + s.size(), any), whole);
    if (whole) {
      ASSERT_TRUE(sameDouble(any, ref)) << any << " " << ref;
    }
  }
  // The forms the writers produce take the fast path; texts that are no
  // plain decimal number (or not one as a whole) are left to the fallback.
  struct Form {
    const char* text;
    bool fast;
  } forms[] = {{"-8.035940295806153E+02", true},
               {"1.2345678E-05", true},
               {"100000", true},
               {"-0", true},
               {"9.999999333333416E-01", extended},
               {"-9.035940295806153E+02", extended},
               {"1.7976931348623157E+308", false},
               {"nan", false},
               {"inf", false},
               {"1e", false},
               {"1.5.2", false},
               {"0x1p3", false},
               {"--1", false}};
  for (const Form& f : forms) {
    const char* end = nullptr;
    double v;
    size_t n = strlen(f.text);
    // A scan that stops early does not count as taken. For "1.5.2" a scanner could return 1.5 with
    // END at the second point, and the reader would then have to notice the rest itself.
    bool took = amatfmt::fastDecimal(f.text, f.text + n, extended, &end, &v) && end == f.text + n;
    EXPECT_EQ(took, f.fast) << f.text;
  }
  double v;
  // Here parseNumber is stricter than strtod, which reads 0x1p3 as the hexadecimal number 8.
  EXPECT_FALSE(amatfmt::parseNumber("0x1p3", "0x1p3" + 5, v));
  EXPECT_FALSE(amatfmt::parseNumber("+-1", "+-1" + 3, v));
  // The words for infinity are accepted by parseNumber although the fast path leaves them alone.
  // Reading back the "-Inf" that the writer puts out depends on this.
  EXPECT_TRUE(amatfmt::parseNumber("-inf", "-inf" + 4, v));
  EXPECT_TRUE(std::isinf(v) && v < 0);
}

TEST(AmatNumberScan, TextMatrixReadsTheValuesStrtodGives) {
  // Many values, so that numbers straddle the reader's buffer refills;
  // separated by blanks, tabs, CR LF line ends and comments.
  std::vector<std::string> texts;
  for (const std::string& s : decimalTexts()) {
    char* stop = nullptr;
    // Only texts that are a number as a whole go into the file; one that is not would end the
    // reading with an error.
    strtod(s.c_str(), &stop);
    if (stop == s.c_str() + s.size()) texts.push_back(s);
  }
  const long ncol = 7;
  // Integer division: up to six texts at the end of the list do not fill a row and are left out.
  long nrow = static_cast<long>(texts.size()) / ncol;
  std::string body =
      "#1\r\ndouble v(" + std::to_string(nrow) + "," + std::to_string(ncol) + ")\r\n";
  const char* seps[] = {" ", "\t", "\r\n", "  # note\r\n", "\n\n"};
  // Five separators against seven columns: line ends and comments wander through all the columns,
  // so the reader has to count numbers and cannot take a line for a row.
  for (long k = 0; k < nrow * ncol; k++) body += texts[static_cast<size_t>(k)] + seps[k % 5];
  tu::TempDir dir;
  std::string p = dir.file("numbers.txt");
  tu::writeFile(p, body);
  Mat m;
  ASSERT_EQ(0, amatReadFirst(p.c_str(), &m.m)) << lastErrorMessage;
  ASSERT_EQ(m.m.nrow, nrow);
  const double* d = static_cast<const double*>(m.m.data);
  for (long i = 0; i < nrow; i++)
    for (long j = 0; j < ncol; j++) {
      const std::string& s = texts[static_cast<size_t>(i * ncol + j)];
      // The file holds the numbers row by row while the matrix is stored by columns, so text i *
      // ncol + j belongs at d[i + j * nrow]. "1e400" passes as infinity and "1e-400" as zero,
      // since strtod gives the same.
      ASSERT_TRUE(sameDouble(d[i + j * nrow], strtod(s.c_str(), nullptr))) << s;
    }
}

// ---------------------------------------------------------------------------
// Text layout of the writer.
// ---------------------------------------------------------------------------

TEST(AmatTextLayout, IntegerFieldWidths) {
  Mat a, b;
  makeInt(&a.m, "a", 1, 2, {7, -12});
  // One width for the whole matrix: the longest number, "-12", has 3 characters, plus one blank in
  // front makes fields of 4.
  EXPECT_EQ(textOf(&a.m), "int a(1,2)\n   7 -12\n\n");
  std::vector<int32_t> v;
  for (int k = 0; k < 10; k++) v.push_back(k);
  makeInt(&b.m, "b", 1, 10, v);
  // The line breaks after seven integers, and the continuation is indented by four blanks in front
  // of its first field. That is why the 7 stands behind five blanks.
  EXPECT_EQ(textOf(&b.m), "int b(1,10)\n 0 1 2 3 4 5 6\n     7 8 9\n\n");
}

TEST(AmatTextLayout, FloatIntegersAndExponents) {
  Mat a;
  // Values on both sides of the rule for whole numbers: up to 100000 in magnitude they are written
  // without exponent, and 100001 is already beyond it.
  makeFloat(&a.m, "f", 1, 6, {3.0f, 100000.0f, 100000.5f, 0.5f, 100001.0f, -2.0f});
  std::string expect = "float f(1,6)\n";
  // A whole number stands right-aligned in 8 characters with 7 blanks behind it. That makes 15,
  // the same width as " %14.7E", so the columns line up.
  expect += "       3       ";
  expect += "  100000       ";
  expect += cformat(" %14.7E", 100000.5) + cformat(" %14.7E", 0.5) + cformat(" %14.7E", 100001.0);
  // Five fields of 15 characters fill a line; the sixth value goes to a continuation line,
  // indented by four blanks.
  expect += "\n    ";
  expect += "      -2       \n\n";
  EXPECT_EQ(textOf(&a.m), expect);
}

TEST(AmatTextLayout, DoubleColumnWidthsAndLineBreaks) {
  Mat a;
  // The width is chosen for each column. The first column holds whole numbers only, the longest
  // with 3 digits, and gets 3 + 2 = 5 characters; the second needs the full 24.
  makeDouble(&a.m, "d", 3, 2, {1, 20, 300, 0.5, 0.25, 0.125});
  std::string expect = "double d(3,2)\n";
  expect += "    1" + cformat(" %23.15E", 0.5) + "\n";
  expect += "   20" + cformat(" %23.15E", 0.25) + "\n";
  expect += "  300" + cformat(" %23.15E", 0.125) + "\n\n";
  EXPECT_EQ(textOf(&a.m), expect);

  // Four 24-character fields: the line breaks after the third one.
  Mat b;
  makeDouble(&b.m, "e", 1, 4, {0.5, 1.5, 2.5, 3.5});
  // The continuation line of a double matrix has no extra indent, unlike those of the int and
  // float matrices above.
  std::string e2 = "double e(1,4)\n" + cformat(" %23.15E", 0.5) + cformat(" %23.15E", 1.5) +
                   cformat(" %23.15E", 2.5) + "\n" + cformat(" %23.15E", 3.5) + "\n\n";
  EXPECT_EQ(textOf(&b.m), e2);

  // 8 integral digits: no integer width, and outside +-100000: exponent form.
  // A NaN is written as "NaN" in the field (no made-up number), and read
  // back as not-a-number.
  Mat c;
  // One value with 8 digits costs the whole column its narrow width. The 4 is still written as a
  // whole number, but filled up with blanks to the 24 characters of the exponent form.
  makeDouble(&c.m, "c", 2, 1, {12345678.0, 4.0});
  EXPECT_EQ(textOf(&c.m), "double c(2,1)\n" + cformat(" %23.15E", 12345678.0) + "\n" +
                              "       4                \n\n");
  Mat n;
  makeDouble(&n.m, "n", 1, 1, {NAN});
  EXPECT_EQ(textOf(&n.m), "double n(1,1)\n                     NaN\n\n");
  Mat nf;
  makeFloat(&nf.m, "nf", 1, 2, {NAN, 0.5f});
  EXPECT_EQ(textOf(&nf.m), "float nf(1,2)\n            NaN" + cformat(" %14.7E", 0.5) + "\n\n");
  tu::TempDir dir;
  AmatWriteFile w;
  const std::string path = dir.file("nan.txt");
  ASSERT_EQ(0, amatPutOpen(path.c_str(), amatTextFormat, binNormal, nullptr, nullptr, nullptr, &w));
  ASSERT_EQ(0, amatPutMatrixPlain(&w, &n.m));
  ASSERT_EQ(0, amatPutClose(&w));
  AmatMatrix back;
  // This matrix is not wrapped in Mat, so it is initialised before each read and freed after it by
  // hand.
  amatInit(&back);
  ASSERT_EQ(0, amatReadFirst(path.c_str(), &back)) << lastErrorMessage;
  EXPECT_TRUE(std::isnan(static_cast<double*>(back.data)[0]));
  amatFree(&back);

  // Infinite values likewise: "Inf" and "-Inf", not the largest number,
  // and read back as infinite.
  Mat inf;
  makeDouble(&inf.m, "inf", 1, 2, {INFINITY, -INFINITY});
  EXPECT_EQ(textOf(&inf.m),
            "double inf(1,2)\n" + std::string(21, ' ') + "Inf" + std::string(20, ' ') + "-Inf\n\n");
  Mat inff;
  makeFloat(&inff.m, "inff", 1, 3, {INFINITY, -INFINITY, 0.5f});
  EXPECT_EQ(textOf(&inff.m),
            "float inff(1,3)\n            Inf           -Inf" + cformat(" %14.7E", 0.5) + "\n\n");
  // Opening the same path again has to replace the old content. Were the new matrix appended,
  // amatReadFirst would return the NaN matrix once more, and the type check below would fail.
  ASSERT_EQ(0, amatPutOpen(path.c_str(), amatTextFormat, binNormal, nullptr, nullptr, nullptr, &w));
  ASSERT_EQ(0, amatPutMatrixPlain(&w, &inff.m));
  ASSERT_EQ(0, amatPutClose(&w));
  amatInit(&back);
  ASSERT_EQ(0, amatReadFirst(path.c_str(), &back)) << lastErrorMessage;
  ASSERT_EQ(back.type, realMatrix);
  EXPECT_EQ(static_cast<float*>(back.data)[0], INFINITY);
  EXPECT_EQ(static_cast<float*>(back.data)[1], -INFINITY);
  amatFree(&back);
}

TEST(AmatTextLayout, RowCommentsAndCharWidthFromRows) {
  Mat a;
  makeDouble(&a.m, "x", 2, 1, {1, 2});
  const char* rc[] = {"first", "second"};
  // With an indent of 4 the writer itself puts three blanks, "#" and a blank before the row
  // comment. With an indent of 0, as in the next check, the text is joined to the last number as
  // it is, so the caller has to supply any blank and comment mark.
  EXPECT_EQ(textOf(&a.m, "# heading", rc, 4),
            "# heading\ndouble x(2,1)\n  1   # first\n  2   # second\n\n");
  EXPECT_EQ(textOf(&a.m, nullptr, rc, 0), "double x(2,1)\n  1first\n  2second\n\n");
  Mat t;
  makeText(&t.m, "t", {"ab", nullptr, "abcd"});
  t.m.ncol = 1;  // stale column count: the width comes from the rows
  // The null row comes out as an empty line and still counts among the 3 declared rows.
  EXPECT_EQ(textOf(&t.m), "char t(3,4)\nab\n\nabcd\n\n");
}

// ---------------------------------------------------------------------------
// Round trips in both formats and layouts, with the class matrix.
// ---------------------------------------------------------------------------

struct RoundTripCase {
  // Text is run with binNormal only; the storage order is a matter of the binary format, where
  // both orders are run.
  int format;
  int bstruct;
};

// Carries nothing but the parameter; each run makes its own directory and matrices.
class AmatRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(AmatRoundTrip, EveryElementTypeReadsBackUnchanged) {
  tu::TempDir dir;
  std::string p = dir.file("rt.mat");
  Mat i, r, d, t, w, e;
  // The smallest int32_t is spelled -2147483647 - 1, because 2147483648 does not fit an int and
  // its negation would have a wider type.
  makeInt(&i.m, "ints", 2, 3, {1, -2, 2147483647, -2147483647 - 1, 0, 99});
  // Eight significant digits, as "%.7E" writes them, do not identify every float; nine would be
  // needed. These values do come back from such a text, so the bitwise comparison below holds for
  // the text format too.
  makeFloat(&r.m, "reals", 2, 2, {1.5f, -3.25e-20f, 7.0f, 3.4028234e38f});
  makeDouble(&d.m, "doubles", 3, 2, {1.0 / 3.0, -2.5e-300, 1e300, 0.1, 123456789.0, -4.0});
  // An empty row and a blank inside a row, both of which must survive. Trailing blanks are not
  // used, since the binary reader cuts them off.
  makeText(&t.m, "texts", {"alpha", "", "be ta"});
  makeRows(&w.m, "rows", 2, 3, {1, 2, 3, 4.5, 5.5, 6.5});
  // No elements, but three columns: the column count has to survive without any data.
  makeDouble(&e.m, "empty", 0, 3, {});
  AmatWriteFile f;
  ASSERT_EQ(0, amatPutOpen(p.c_str(), GetParam().format, GetParam().bstruct, "Atest", "2.0",
                           "round trip", &f));
  // The file is read front to back, so this order is also the order of the reads below.
  for (AmatMatrix* m : {&i.m, &r.m, &d.m, &t.m, &w.m, &e.m})
    ASSERT_EQ(0, amatPutMatrixPlain(&f, m)) << lastErrorMessage;
  ASSERT_EQ(0, amatPutClose(&f));

  AmatReadFile rf;
  // Opening with a class name reads and checks the class matrix, so the first amatGetNext already
  // delivers "ints". With "NoClass" the class matrix would come first.
  ASSERT_EQ(0, amatGetOpen(p.c_str(), "Atest", "2.0", &rf)) << lastErrorMessage;
  EXPECT_EQ(rf.transposed,
            GetParam().format == amatBinaryFormat && GetParam().bstruct == binTrans ? 1 : 0);
  // The description is a heap copy that belongs to the caller.
  char* desc = amatGetDescription(&rf);
  EXPECT_STREQ(desc, "round trip");
  free(desc);
  Mat i2, r2, d2, t2, w2, e2;
  ASSERT_EQ(0, amatGetNext(&rf, &i2.m)) << lastErrorMessage;
  ASSERT_EQ(0, amatGetNext(&rf, &r2.m)) << lastErrorMessage;
  ASSERT_EQ(0, amatGetNext(&rf, &d2.m)) << lastErrorMessage;
  ASSERT_EQ(0, amatGetNext(&rf, &t2.m)) << lastErrorMessage;
  // A type set beforehand is a request: the numbers are to arrive as separate rows. The other
  // matrices leave the type as amatInit set it and get the type found on the file.
  w2.m.type = doubleRowMatrix;
  ASSERT_EQ(0, amatGetNext(&rf, &w2.m)) << lastErrorMessage;
  ASSERT_EQ(0, amatGetNext(&rf, &e2.m)) << lastErrorMessage;
  Mat none;
  // Code 3 is the end of the file, the normal way for a loop over all matrices to stop.
  EXPECT_EQ(3, amatGetNext(&rf, &none.m));
  amatGetClose(&rf);

  EXPECT_STREQ(i2.m.name, "ints");
  ASSERT_EQ(i2.m.type, integerMatrix);
  EXPECT_EQ(0, memcmp(i2.m.data, i.m.data, 6 * sizeof(int32_t)));
  ASSERT_EQ(r2.m.type, realMatrix);
  EXPECT_EQ(0, memcmp(r2.m.data, r.m.data, 4 * sizeof(float)));
  ASSERT_EQ(d2.m.type, doubleMatrix);
  ASSERT_EQ(d2.m.nrow, 3);
  ASSERT_EQ(d2.m.ncol, 2);
  EXPECT_EQ(
      0, memcmp(d2.m.data, d.m.data, 6 * sizeof(double)));  // these values need at most 16 digits,
                                                            // so "%.15E" text keeps them exactly
  ASSERT_EQ(t2.m.type, charMatrix);
  ASSERT_EQ(t2.m.nrow, 3);
  EXPECT_EQ(t2.m.ncol, 5);
  char** rows = static_cast<char**>(t2.m.data);
  EXPECT_STREQ(rows[0], "alpha");
  EXPECT_STREQ(rows[1], "");
  EXPECT_STREQ(rows[2], "be ta");
  ASSERT_EQ(w2.m.type, doubleRowMatrix);
  double** wr = static_cast<double**>(w2.m.data);
  EXPECT_EQ(wr[1][0], 4.5);
  EXPECT_EQ(wr[0][2], 3.0);
  // After a read all rows count as done, and the capacity must cover at least the rows present.
  EXPECT_EQ(w2.m.rowsDone, 2);
  EXPECT_GE(w2.m.rowCapacity, 2);
  EXPECT_EQ(e2.m.nrow, 0);
  EXPECT_EQ(e2.m.ncol, 3);
}

INSTANTIATE_TEST_SUITE_P(Formats, AmatRoundTrip,
                         ::testing::Values(RoundTripCase{amatTextFormat, binNormal},
                                           RoundTripCase{amatBinaryFormat, binNormal},
                                           RoundTripCase{amatBinaryFormat, binTrans}));

TEST(AmatBinaryLayout, TextMatrixPaddingAndTransposedBytes) {
  tu::TempDir dir;
  Mat t;
  makeText(&t.m, "s", {"ab", "abcd"});
  for (int bs : {binNormal, binTrans}) {
    // The constants are used as truth values here and below: binTrans is the nonzero one.
    std::string p = dir.file(bs ? "t.mat" : "n.mat");
    AmatWriteFile f;
    ASSERT_EQ(0, amatPutOpen(p.c_str(), amatBinaryFormat, bs, nullptr, nullptr, nullptr, &f));
    ASSERT_EQ(0, amatPutMatrixPlain(&f, &t.m));
    ASSERT_EQ(0, amatPutClose(&f));
    std::string bytes = tu::readFile(p);
    // The rows "ab  " and "abcd", padded to the same width, are stored by columns as "aabb c d".
    // Transposed, the header declares 4 x 2 instead of 2 x 4, and the same characters lie row
    // after row as "ab  abcd". The name is built with an explicit length, since its NUL would
    // otherwise end it.
    std::string expect = bs ? binHeader(51, 4, 2, 0, 2, std::string("s\0", 2)) + "ab  abcd"
                            : binHeader(51, 2, 4, 0, 2, std::string("s\0", 2)) + "aabb c d";
    EXPECT_EQ(bytes, expect);
  }
}

// ---------------------------------------------------------------------------
// Row-wise writing: the row count is rewritten after every row.
// ---------------------------------------------------------------------------

TEST(AmatRowWise, CountRewrittenAndReadableWhileGrowing) {
  tu::TempDir dir;
  for (int format : {amatTextFormat, amatBinaryFormat}) {
    std::string p = dir.file(format ? "rw.mat" : "rw.txt");
    AmatWriteFile f;
    // Row-wise writing requires binTrans, for the text format as well; with binNormal amatPutRinit
    // refuses.
    ASSERT_EQ(0, amatPutOpen(p.c_str(), format, binTrans, "Atest", "1.0", "rows", &f));
    ASSERT_EQ(0, amatPutRinit(&f, "grow", 5, doubleMatrix));
    for (int k = 0; k < 3; k++) {
      double row[5] = {k + 0.0, k + 0.5, -1.0 * k, 1e-3 * k, 7.0};
      ASSERT_EQ(0, amatPutRdouble(&f, row));
    }
    // Readable before the close.
    {
      // F is still open and has not been told to flush. Reading through a second handle therefore
      // shows that each row and its count had left the writer's buffers when amatPutRdouble
      // returned.
      AmatReadFile rf;
      ASSERT_EQ(0, amatGetOpen(p.c_str(), "Atest", nullptr, &rf)) << lastErrorMessage;
      Mat g;
      ASSERT_EQ(0, amatGetNext(&rf, &g.m)) << lastErrorMessage;
      EXPECT_EQ(g.m.nrow, 3);
      EXPECT_EQ(g.m.ncol, 5);
      // Row 3, column 2 of the 3 x 5 matrix: index 2 + 1 * 3. Row k was written with k + 0.5 in
      // that column, and k = 2 gives 2.5.
      EXPECT_EQ(static_cast<double*>(g.m.data)[2 + 1 * 3], 2.5);
      amatGetClose(&rf);
    }
    if (format == amatTextFormat) {
      std::string t = tu::readFile(p);
      // The declaration is followed by 30 blanks in all. They are the room in which a longer row
      // count can be written over the old one without moving the rows behind it.
      EXPECT_NE(t.find("double grow(3,5) " + std::string(29, ' ') + "\n"), std::string::npos) << t;
    }
    // Ends the row-wise matrix; other matrices may then follow in the same file.
    ASSERT_EQ(0, amatPutRclose(&f));
    Mat after;
    makeInt(&after.m, "after", 1, 1, {42});
    ASSERT_EQ(0, amatPutMatrixPlain(&f, &after.m));
    // A row-wise matrix without rows is complete after its close.
    ASSERT_EQ(0, amatPutRinit(&f, "none", 4, realMatrix));
    ASSERT_EQ(0, amatPutClose(&f));
    AmatReadFile rf;
    ASSERT_EQ(0, amatGetOpen(p.c_str(), "Atest", "1.0", &rf));
    Mat g, a, none;
    ASSERT_EQ(0, amatGetNext(&rf, &g.m));
    EXPECT_EQ(g.m.nrow, 3);
    ASSERT_EQ(0, amatGetNext(&rf, &a.m)) << lastErrorMessage;
    EXPECT_EQ(static_cast<int32_t*>(a.m.data)[0], 42);
    ASSERT_EQ(0, amatGetNext(&rf, &none.m)) << lastErrorMessage;
    EXPECT_STREQ(none.m.name, "none");
    EXPECT_EQ(none.m.nrow, 0);
    EXPECT_EQ(none.m.ncol, 4);
    amatGetClose(&rf);
  }
}

namespace {

// True when the file at P holds exactly one row-wise matrix whose row count
// matches its rows: the matrix reads, and nothing follows it.
bool completeRowWiseFile(const std::string& p, std::string* why) {
  AmatReadFile rf;
  if (amatGetOpen(p.c_str(), "NoClass", nullptr, &rf) != 0) {
    *why = lastErrorMessage;
    return false;
  }
  Mat g;
  int atEnd = 0;
  // Catches a count that is too high: fewer rows than declared make the read fail.
  bool ok = amatGetNext(&rf, &g.m) == 0;
  if (!ok) *why = lastErrorMessage;
  // Catches a count that is too low. With 4 rows declared and 5 present, the read succeeds and the
  // fifth row is left over, to be taken for the next declaration. Only a null name together with
  // atEnd = 1 means that nothing follows; a null name alone means bytes that could not be read as
  // a matrix.
  char* next = ok ? amatGetName(&rf, &atEnd) : nullptr;
  if (ok && (next || !atEnd)) {
    ok = false;
    *why = "bytes behind the " + std::to_string(g.m.nrow) + " declared rows";
  }
  // The name belongs to the caller; free accepts the null of the good case.
  free(next);
  amatGetClose(&rf);
  return ok;
}

// _exit may be called from a signal handler and, unlike exit, does not flush stdio. The file thus
// keeps exactly what the writer had handed to the system when the signal came.
void exitAtOnce(int) { _exit(0); }

}  // namespace

TEST(AmatRowWise, ExitFromASignalHandlerNeverFallsBetweenARowAndItsCount) {
  // A handler that ends the process at once (the last resort of a second
  // signal) comes while rows are appended, at times spread over the rows:
  // whenever it comes, the file declares every row it holds. The signal is
  // a timer's, taken when a system call returns, as a terminate signal is.
  tu::TempDir dir;
  for (int format : {amatTextFormat, amatBinaryFormat}) {
    for (int trial = 0; trial < 60; ++trial) {
      SCOPED_TRACE(std::to_string(format) + " trial " + std::to_string(trial));
      const std::string p = dir.file("sig" + std::to_string(trial) + (format ? ".mat" : ".txt"));
      // The child leaves through _exit on all its paths, so it does not flush output buffers
      // inherited from the parent, run exit handlers a second time or remove the directory the
      // parent still uses.
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        struct sigaction a {};
        a.sa_handler = exitAtOnce;
        // The handler is in place before the timer starts. Without it SIGALRM would kill the
        // child, which the WIFEXITED check below treats as a failure.
        sigaction(SIGALRM, &a, nullptr);
        AmatWriteFile f;
        // Exit codes tell the outcomes apart: 3 for a failed setup, 4 for a failed row, 5 when all
        // rows were written without a signal, and 0 from the handler alone.
        if (amatPutOpen(p.c_str(), format, binTrans, nullptr, nullptr, nullptr, &f) != 0 ||
            amatPutRinit(&f, "rows", 67, format ? realMatrix : doubleMatrix) != 0)
          _exit(3);
        // Zeroed, so the repeat interval is 0 and the timer fires once.
        struct itimerval t {};
        // Delays from 300 to 4299 microseconds: trial 0 gives 300, trial 1 gives 1297, trial 5
        // gives 300 + 4985 % 4000 = 1285. As 997 and 4000 share no factor, the 60 trials all
        // differ.
        t.it_value.tv_usec = 300 + (trial * 997) % 4000;
        // Started after amatPutRinit, so the signal falls among the rows and not into the opening
        // of the file.
        setitimer(ITIMER_REAL, &t, nullptr);
        double d[67];
        float r[67];
        // The timer comes within milliseconds; the rows are bounded (about
        // 30 MB of text) so that a signal that never comes fails the trial
        // instead of filling the disk.
        for (long k = 0; k < 20000; ++k) {
          // One assignment fills both arrays, because the binary trials write floats and the text
          // trials doubles.
          for (int j = 0; j < 67; ++j) r[j] = static_cast<float>(d[j] = k + 0.25 * j);
          if ((format ? amatPutRfloat(&f, r) : amatPutRdouble(&f, d)) != 0) _exit(4);
        }
        _exit(5);
      }
      int status = 0;
      // Polls without blocking for at most 60 seconds, so a child that hangs cannot hang the whole
      // test run.
      const bool ended = tu::waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60.0);
      if (!ended) {
        // Killed and then waited for, so that neither a running child nor a zombie stays behind
        // when the assertion below ends the test.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
      }
      ASSERT_TRUE(ended);
      ASSERT_TRUE(WIFEXITED(status));
      ASSERT_EQ(WEXITSTATUS(status), 0);
      std::string why;
      EXPECT_TRUE(completeRowWiseFile(p, &why)) << why;
      unlink(p.c_str());
    }
  }
}

TEST(AmatRowWise, FileThatEndsBeforeTheFirstRowReadsAsNoRows) {
  // A run that ends at once after its result file was opened (a second
  // signal, SIGKILL) leaves the row-wise matrix with no row and no close:
  // the file still reads, as a matrix of no rows, in both formats.
  tu::TempDir dir;
  for (int format : {amatTextFormat, amatBinaryFormat}) {
    SCOPED_TRACE(format);
    const std::string p = dir.file(format ? "open.mat" : "open.txt");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // F is neither closed nor flushed before _exit. What the reader finds must have been written
      // out by amatPutOpen and amatPutRinit themselves.
      AmatWriteFile f;
      if (amatPutOpen(p.c_str(), format, binTrans, nullptr, nullptr, nullptr, &f) != 0 ||
          amatPutRinit(&f, "rows", 67, format ? realMatrix : doubleMatrix) != 0)
        _exit(3);
      _exit(0);
    }
    int status = 0;
    // A blocking wait is enough here: the child only opens the file and exits.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string why;
    EXPECT_TRUE(completeRowWiseFile(p, &why)) << why;
  }
}

TEST(AmatRowWise, RefusalsAndCloseWithoutOpenMatrix) {
  tu::TempDir dir;
  std::string p = dir.file("n.txt");
  AmatWriteFile f;
  ASSERT_EQ(0, amatPutOpen(p.c_str(), amatTextFormat, binNormal, "Atest", nullptr, nullptr, &f));
  EXPECT_EQ(1, amatPutRinit(&f, "x", 2, doubleMatrix));
  EXPECT_NE(std::string(lastErrorMessage).find("bstruct = binTrans"), std::string::npos);
  // No row-wise matrix: nothing is rewritten, the file stays intact.
  EXPECT_EQ(0, amatPutRclose(&f));
  ASSERT_EQ(0, amatPutClose(&f));
  // The missing version and description are written as a single blank each, which keeps the class
  // matrix at its three rows. The refused matrix "x" has left no trace in the file.
  EXPECT_EQ(tu::readFile(p), "#1\nchar Aclass(3,5)\nAtest\n \n \n\n");

  ASSERT_EQ(0, amatPutOpen(p.c_str(), amatTextFormat, binTrans, nullptr, nullptr, nullptr, &f));
  // The storage order is right this time and the type is refused instead: row-wise matrices are
  // written here as float or double only.
  EXPECT_EQ(1, amatPutRinit(&f, "x", 2, integerMatrix));
  EXPECT_NE(std::string(lastErrorMessage).find("Wrong argument \"type\" (= 1)"), std::string::npos);
  ASSERT_EQ(0, amatPutClose(&f));
}

TEST(AmatWriter, CloseLeavesAttachedStreamOpen) {
  tu::TempDir dir;
  std::string p = dir.file("log.txt");
  FILE* log = fopen(p.c_str(), "w");
  ASSERT_NE(log, nullptr);
  AmatWriteFile f;
  // An attached stream gets no "#1" line and no class matrix, as the final text shows: it starts
  // with the matrix itself.
  amatPutAttach(log, "log", &f);
  Mat a;
  makeInt(&a.m, "a", 1, 1, {5});
  ASSERT_EQ(0, amatPutMatrixPlain(&f, &a.m));
  EXPECT_EQ(1, amatPutRinit(&f, "r", 1, doubleMatrix));  // not a file
  // The stream was opened by the caller and remains the caller's. Closing F only gives it up, so
  // the fprintf and fclose below must still work.
  ASSERT_EQ(0, amatPutClose(&f));
  EXPECT_GT(fprintf(log, "still open\n"), 0);
  EXPECT_EQ(0, fclose(log));
  EXPECT_EQ(tu::readFile(p), "int a(1,1)\n 5\n\nstill open\n");
}

TEST(AmatWriter, FullDeviceIsReportedAtOpen) {
  AmatWriteFile f;
  // On this device writes fail for lack of space, but through stdio that appears only when the
  // buffer is flushed. The open must therefore flush the class description and check the result,
  // or the failure would surface at some later matrix.
  EXPECT_EQ(1, amatPutOpen("/dev/full", amatTextFormat, binNormal, "Atest", "1.0", "x", &f));
  EXPECT_EQ(
      std::string(lastErrorMessage)
          .rfind("Error writing class description of class \"Atest\" to\nfile \"/dev/full\":\n", 0),
      0u)
      << lastErrorMessage;
  // After a failed open there is no stream left for the caller to close.
  EXPECT_EQ(f.stream, nullptr);
}

TEST(AmatWriter, VoidTypeAndBadPathAreRefused) {
  Mat v;
  v.m.name = strdup("v");
  // Both the path and the type are wrong in this call. The message about the path shows that the
  // file is opened before the matrix is examined.
  EXPECT_EQ(1, amatWriteOne("/nonexistent-dir/x.mat", amatBinaryFormat, &v.m));
  EXPECT_EQ(
      std::string(lastErrorMessage).rfind("Error opening file \"/nonexistent-dir/x.mat\": ", 0),
      0u);
  tu::TempDir dir;
  EXPECT_EQ(1, amatWriteOne(dir.file("v.mat").c_str(), amatBinaryFormat, &v.m));
  EXPECT_NE(std::string(lastErrorMessage).find("matrix.type = voidMatrix"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Reader rules.
// ---------------------------------------------------------------------------

TEST(AmatReader, TextSyntaxRules) {
  tu::TempDir dir;
  std::string p = dir.file("s.txt");
  // Each matrix breaks another habit: CR LF line ends, text behind a declaration, comments among
  // the numbers, rows spread over several lines, text rows longer than declared, and a matrix
  // without rows.
  tu::writeFile(p,
                "#1 comment behind the mark\r\n"
                "# comment line\r\n"
                "int i( 2, 2) trailing text\r\n"
                "2.7 -2.7 # comment between\r\n"
                "  1\t  2\r\n"
                "double d(1,3)\n1 2 # c\n 3e0\n"
                "char t(3,3)\nabcd\nabcdefgh\n\n"
                "char crlf(2,3)\r\nabc\r\nab\r\n"
                "float z(0,4)\n\n");
  AmatReadFile rf;
  ASSERT_EQ(0, amatGetOpen(p.c_str(), "NoClass", nullptr, &rf)) << lastErrorMessage;
  Mat i, d, t, z, end;
  ASSERT_EQ(0, amatGetNext(&rf, &i.m)) << lastErrorMessage;
  int32_t* iv = static_cast<int32_t*>(i.m.data);
  // The file gives 2.7 -2.7 1 2 by rows and the storage is by columns, so iv[2] is element (1,2)
  // and iv[1] is element (2,1). Conversion to int truncates towards zero: -2.7 becomes -2, not -3.
  EXPECT_EQ(iv[0], 2);   // (1,1) 2.7 truncated
  EXPECT_EQ(iv[2], -2);  // (1,2)
  EXPECT_EQ(iv[1], 1);
  EXPECT_EQ(iv[3], 2);
  d.m.type = doubleMatrix;
  ASSERT_EQ(0, amatGetNext(&rf, &d.m)) << lastErrorMessage;
  EXPECT_EQ(static_cast<double*>(d.m.data)[2], 3.0);
  ASSERT_EQ(0, amatGetNext(&rf, &t.m)) << lastErrorMessage;
  char** rows = static_cast<char**>(t.m.data);
  EXPECT_STREQ(rows[0], "abcd");  // ncol + 1 characters kept whole
  EXPECT_STREQ(rows[1], "abcd");  // longer: cut after ncol + 1
  EXPECT_STREQ(rows[2], "");
  // The resulting width follows the rows kept, so 3 declared columns become 4.
  EXPECT_EQ(t.m.ncol, 4);
  Mat crlf;
  ASSERT_EQ(0, amatGetNext(&rf, &crlf.m)) << lastErrorMessage;
  EXPECT_STREQ(static_cast<char**>(crlf.m.data)[0], "abc");  // CR LF ends the row
  EXPECT_STREQ(static_cast<char**>(crlf.m.data)[1], "ab");
  ASSERT_EQ(0, amatGetNext(&rf, &z.m));
  EXPECT_EQ(z.m.nrow, 0);
  EXPECT_EQ(z.m.ncol, 4);
  EXPECT_EQ(3, amatGetNext(&rf, &end.m));
  EXPECT_NE(std::string(lastErrorMessage).find("End-of-File reached"), std::string::npos);
  int atEnd = 0;
  // Asking again after the end is allowed and gives the same answer: no name, with atEnd set.
  EXPECT_EQ(nullptr, amatGetName(&rf, &atEnd));
  EXPECT_EQ(atEnd, 1);
  amatGetClose(&rf);
}

TEST(AmatReader, DeclaredTextWidthBeyondTheFileIsNotAllocated) {
  tu::TempDir dir;
  std::string p = dir.file("w.txt");
  tu::writeFile(p, "#1\nchar x(1,2000000000)\nabc\n");
  Mat m;
  // A row buffer of the declared width would take 2 GB for three letters. The read must succeed
  // with a width of 3, taken from the row itself.
  ASSERT_EQ(0, amatReadFirst(p.c_str(), &m.m)) << lastErrorMessage;
  EXPECT_STREQ(static_cast<char**>(m.m.data)[0], "abc");
  EXPECT_EQ(m.m.ncol, 3);
}

TEST(AmatReader, ClassVersionCodesAndConversions) {
  tu::TempDir dir;
  std::string p = dir.file("c.mat");
  {
    AmatWriteFile f;
    ASSERT_EQ(0,
              amatPutOpen(p.c_str(), amatBinaryFormat, binNormal, "Atrajectory", "1.1", "x", &f));
    Mat a, b;
    makeInt(&a.m, "i", 1, 2, {3, 4});
    makeFloat(&b.m, "r", 1, 2, {0.5f, 0.25f});
    ASSERT_EQ(0, amatPutMatrixPlain(&f, &a.m));
    ASSERT_EQ(0, amatPutMatrixPlain(&f, &b.m));
    ASSERT_EQ(0, amatPutClose(&f));
  }
  AmatReadFile rf;
  // Code 2 is a wrong class and code 3, two lines below, the right class with another version. A
  // null version leaves the version unchecked, so this call can fail over the class alone.
  EXPECT_EQ(2, amatGetOpen(p.c_str(), "Avantrel", nullptr, &rf));
  EXPECT_EQ(rf.stream, nullptr);
  EXPECT_EQ(3, amatGetOpen(p.c_str(), "Atrajectory", "1.0", &rf));
  ASSERT_EQ(0, amatGetOpen(p.c_str(), "NoClass", nullptr, &rf));
  Mat cls, i, r;
  ASSERT_EQ(0, amatGetNext(&rf, &cls.m));
  EXPECT_STREQ(cls.m.name, "Aclass");
  // In a binary file the class matrix has a fourth row naming the storage order, behind class,
  // version and description; a text file has three.
  EXPECT_EQ(cls.m.nrow, 4);
  ASSERT_EQ(0, amatGetNext(&rf, &i.m));
  EXPECT_EQ(i.m.type, integerMatrix);
  // The file holds floats; the requested type makes the reader widen them, and 0.25 is exact in
  // both types.
  ASSERT_EQ(0, amatGetMatrixAs(&rf, &r.m, doubleMatrix));
  EXPECT_EQ(r.m.type, doubleMatrix);
  EXPECT_EQ(static_cast<double*>(r.m.data)[1], 0.25);
  amatGetClose(&rf);

  // Out-of-range values are saturated deliberately when they become floats.
  std::string fl = dir.file("f.txt");
  tu::writeFile(fl, "#1\nfloat f(1,3)\n1e300 -1e300 1e-50\n");
  ASSERT_EQ(0, amatGetOpen(fl.c_str(), "NoClass", nullptr, &rf));
  Mat fm;
  ASSERT_EQ(0, amatGetNext(&rf, &fm.m)) << lastErrorMessage;
  EXPECT_EQ(static_cast<float*>(fm.m.data)[0], FLT_MAX);
  EXPECT_EQ(static_cast<float*>(fm.m.data)[1], -FLT_MAX);
  EXPECT_EQ(static_cast<float*>(fm.m.data)[2], 0.0f);
  amatGetClose(&rf);

  // Upper bounds on the dimensions.
  std::string q = dir.file("b.txt");
  tu::writeFile(q, "#1\ndouble v(5,1)\n1 2 3 4 5\ndouble w(6,1)\n1 2 3 4 5 6\n");
  ASSERT_EQ(0, amatGetOpen(q.c_str(), "NoClass", nullptr, &rf));
  Mat v, w;
  // A negative dimension set beforehand is an upper bound: -5 allows up to 5 rows. V has exactly 5
  // and is read, its nrow replaced by the true count; w has 6 and is refused with code 2.
  v.m.nrow = -5;
  w.m.nrow = -5;
  EXPECT_EQ(0, amatGetNext(&rf, &v.m));
  EXPECT_EQ(v.m.nrow, 5);
  EXPECT_EQ(2, amatGetNext(&rf, &w.m));
  EXPECT_NE(std::string(lastErrorMessage).find("because row dimension <= 5 required."),
            std::string::npos);
  EXPECT_EQ(w.m.nrow, -5);  // unchanged on failure
  amatGetClose(&rf);
}

TEST(AmatReader, BinaryTextPrecisionsAndTrimming) {
  tu::TempDir dir;
  std::string p = dir.file("p.mat");
  // "abc" padded to 6 with blanks, and an all-blank row; once as bytes (P=5),
  // once as doubles (P=0).
  std::string rows[2] = {"abc   ", "      "};
  std::string bytes = binHeader(51, 2, 6, 0, 2, std::string("u\0", 2));
  // Stored by columns, so the two rows alternate character by character.
  for (int c = 0; c < 6; c++)
    for (int r = 0; r < 2; r++) bytes += rows[r][static_cast<size_t>(c)];
  // The same text with every character code stored as a double, 'a' as 97.0. It must still arrive
  // as a text matrix.
  std::string dbl = binHeader(1, 2, 6, 0, 2, std::string("v\0", 2));
  for (int c = 0; c < 6; c++)
    for (int r = 0; r < 2; r++)
      dbl += f64(static_cast<unsigned char>(rows[r][static_cast<size_t>(c)]));
  tu::writeFile(p, bytes + dbl);
  AmatReadFile rf;
  ASSERT_EQ(0, amatGetOpen(p.c_str(), "NoClass", nullptr, &rf));
  Mat u, v;
  ASSERT_EQ(0, amatGetNext(&rf, &u.m)) << lastErrorMessage;
  ASSERT_EQ(0, amatGetNext(&rf, &v.m)) << lastErrorMessage;
  // Both forms give the same result: trailing blanks are cut, and the width shrinks from the 6 on
  // the file to the 3 of the longest remaining row.
  for (AmatMatrix* m : {&u.m, &v.m}) {
    ASSERT_EQ(m->type, charMatrix);
    EXPECT_STREQ(static_cast<char**>(m->data)[0], "abc");
    EXPECT_STREQ(static_cast<char**>(m->data)[1], "");
    EXPECT_EQ(m->ncol, 3);
  }
  amatGetClose(&rf);
}

TEST(AmatReader, ReadAllRules) {
  tu::TempDir dir;
  std::string p = dir.file("all.txt");
  // Writes a file with BODY behind the mark and reads it into two items: "name", which is
  // required, and "description", which is optional. TEXT is the part of the message to look for,
  // or null to check the code alone.
  auto run = [&](const std::string& body, int expect, const char* text) {
    tu::writeFile(p, "#1\n" + body);
    AmatReadItem it[2];
    // Zeroed first: a field left at 0 means not required and no dimension tied to another item.
    memset(it, 0, sizeof it);
    it[0].matrix.name = strdup("name");
    it[0].matrix.type = charMatrix;
    it[0].required = 1;
    it[1].matrix.name = strdup("description");
    it[1].matrix.type = charMatrix;
    // Ties the number of rows of "description" to the row dimension of item 0, "name". In the
    // second run below, 1 row against 2 gives code 5.
    it[1].rowDim = 1;
    it[1].rowIndex = 0;
    int rc = amatReadAllFile(p.c_str(), "NoClass", nullptr, it, 2);
    EXPECT_EQ(rc, expect) << body;
    if (text) {
      EXPECT_NE(std::string(lastErrorMessage).find(text), std::string::npos) << lastErrorMessage;
    }
    // Freed after failed reads too, since the names were allocated here before the call.
    amatFree(&it[0].matrix);
    amatFree(&it[1].matrix);
  };
  run("char name(2,1)\na\nb\nchar description(2,1)\nx\ny\n", 0, nullptr);
  run("char name(2,1)\na\nb\nchar description(1,1)\nx\n", 5,
      "because row dimension does not agree with row dimension of\nmatrix \"name(2,1)\".");
  run("char name(2,1)\na\nb\nchar other(1,1)\nx\n", 5, "Matrix \"other\" is not expected on file");
  run("char description(1,1)\nx\n", 5, "Matrix \"name\" has to be present on file");
  run("", 5, "Matrix \"name\" has to be present on file");
  // The file ends after one of two declared rows. Damaged content gives 4, while a file that reads
  // well but does not fit the items gives 5.
  run("char name(2,1)\na\n", 4, nullptr);
  run("char name(2,1)\na\nb\nchar name(2,1)\nc\nd\n", 5,
      "Matrix \"name\" is stored more than once on file");
}

// A caller that asks for a dimension from the file but presets it is told
// which item and which dimension, and nothing is read.
TEST(AmatReader, ReadAllRefusesPresetDerivedDimensions) {
  tu::TempDir dir;
  const std::string p = dir.file("all.txt");
  tu::writeFile(p, "#1\nchar name(2,1)\na\nb\nchar description(2,1)\nx\ny\n");
  struct Case {
    bool rows;  // the row dimension preset, else the column dimension
    const char* text;
  };
  const Case cases[] = {
      {true,
       "Function amatReadAll is called with m[1].matrix.nrow = 3 (!= 0),\nalthough "
       "m[1].rowDim > 0. This is not allowed.\n"},
      {false,
       "Function amatReadAll is called with m[1].matrix.ncol = 3 (!= 0),\nalthough "
       "m[1].colDim > 0. This is not allowed.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    AmatReadItem it[2];
    memset(it, 0, sizeof it);
    it[0].matrix.name = strdup("name");
    it[0].matrix.type = charMatrix;
    it[1].matrix.name = strdup("description");
    it[1].matrix.type = charMatrix;
    if (c.rows) {
      // A contradiction on purpose: the row dimension is to be taken from item 0 and is also
      // preset to 3.
      it[1].rowDim = 1;
      it[1].matrix.nrow = 3;
    } else {
      it[1].colDim = 1;
      it[1].matrix.ncol = 3;
    }
    EXPECT_EQ(amatReadAllFile(p.c_str(), "NoClass", nullptr, it, 2), 5);
    const std::string expected =
        "Programming error detected when reading file \"" + p + "\":\n" + c.text;
    EXPECT_NE(std::string(lastErrorMessage).find(expected), std::string::npos) << lastErrorMessage;
    // Nothing was read, so no rows belong to the preset 3. The dimensions go back to 0 to match
    // the empty data before the item is freed.
    it[1].matrix.nrow = it[1].matrix.ncol = 0;
    amatFree(&it[0].matrix);
    amatFree(&it[1].matrix);
  }
}

TEST(AmatTextHelpers, IndexFindResize) {
  Mat names, list;
  makeText(&names.m, "names", {"a", "b", "c"});
  makeText(&list.m, "list", {"a", "a", "c", "b"});
  int* idx = amatTextIndex(names.m, list.m, 0);
  ASSERT_NE(idx, nullptr);
  // One entry for each row of LIST, holding the zero-based row in NAMES: "c" is found at 2 and "b"
  // at 1. Repeated names are allowed, and the array is freed by the caller.
  EXPECT_EQ(std::vector<int>(idx, idx + 4), (std::vector<int>{0, 0, 2, 1}));
  free(idx);
  Mat unknown;
  makeText(&unknown.m, "wanted", {"b", "zz"});
  EXPECT_EQ(nullptr, amatTextIndex(names.m, unknown.m, 1));
  EXPECT_STREQ(lastErrorMessage, "Name \"zz\" in matrix \"wanted\" is unknown.\n");
  Mat holes;
  makeText(&holes.m, "h", {"x", nullptr, "y"});
  // The null row in the middle is passed over without being compared. Searching for null finds
  // nothing either, although the matrix has such a row.
  EXPECT_EQ(amatTextFind(holes.m, "y"), 2);
  EXPECT_EQ(amatTextFind(holes.m, nullptr), -1);
  char** g = amatTextGen("col_", 2);
  ASSERT_NE(g, nullptr);
  // Growing continues the numbering of amatTextGen, which starts at 1, so index 3 holds "col_4".
  // The old pointer is replaced by the returned one, and the old count has to be passed along.
  g = amatTextResize(g, 2, 4, "col_");
  ASSERT_NE(g, nullptr);
  EXPECT_STREQ(g[3], "col_4");
  g = amatTextResize(g, 4, 1, "col_");
  ASSERT_NE(g, nullptr);
  EXPECT_STREQ(g[0], "col_1");
  // The count must be the current one: 1 after the shrinking above, not the 4 rows held before.
  amatTextFree(g, 1);
}

// ---------------------------------------------------------------------------
// Damaged files: one code and one message each, never a crash.
// ---------------------------------------------------------------------------

struct DamagedCase {
  const char* label;
  std::string bytes;    // file content (empty label "missing": no file)
  int openCode;         // amatGetOpen with "NoClass"
  // Where the open already fails this is -1 and is not looked at.
  int readCode;         // amatGetNext on the first matrix (when opened)
  const char* message;  // part of lastErrorMessage
};

std::vector<DamagedCase> damagedCases() {
  // Built with its length, so that the closing NUL is part of the name bytes and agrees with the
  // name length 2 in the headers.
  std::string nm("x\0", 2);
  std::vector<DamagedCase> c;
  c.push_back({"missing", "", 5, -1, "Not possible to open file"});
  c.push_back({"empty", std::string("\0", 0), 5, -1, "Error reading first character"});
  c.push_back({"only-hash", "#", 4, -1, "End-Of-File reached."});
  c.push_back({"wrong-mark", "#2\n", 5, -1, "\"#1\" expected, but \"#2\" found."});
  c.push_back({"not-a-number", "#1\ndouble x(1,2)\n1.0 abc\n", 0, 4,
               "Error when reading numeric data of matrix \"x(1,2)\""});
  // Numbers that run out in a text file give 3, whereas something that is no number, as in the
  // case before, gives 4.
  c.push_back({"text-ends-in-data", "#1\ndouble x(1,3)\n1 2\n", 0, 3, "End-of-File reached"});
  c.push_back({"declaration-too-long", "#1\ndouble " + std::string(250, 'a') + "(1,1)\n1\n", 0, 4,
               "longer than 199 characters"});
  c.push_back({"blank-before-paren", "#1\ndouble x (1,1)\n1\n", 0, 4,
               "Error scanning the following declaration"});
  c.push_back({"unknown-type-word", "#1\ncomplex x(1,1)\n1\n", 0, 4, "Expected is: <type> <name>"});
  c.push_back({"negative-rows", "#1\ndouble x(-1,2)\n", 0, 4, "Wrong row dimension (= -1)"});
  c.push_back(
      {"int-too-large", "#1\nint x(1,1)\n3e10\n", 0, 4, "does not fit into a 32-bit integer"});
  c.push_back({"int-nan", "#1\nint x(1,1)\nnan\n", 0, 4, "does not fit into a 32-bit integer"});
  // The product is 4e18 elements, and their 3.2e19 bytes do not even fit in 64 bits. The reader
  // must report the missing data without relying on such a size.
  c.push_back(
      {"huge-text-matrix", "#1\ndouble x(2000000000,2000000000)\n1\n", 0, 3, "numeric data"});
  // Nine of the 20 header bytes: the file ends inside the third integer.
  c.push_back({"binary-partial-header", binHeader(0, 1, 1, 0, 2, "").substr(0, 9), 0, 4,
               "End-Of-File reached."});
  c.push_back({"binary-name-length-0", binHeader(0, 1, 1, 0, 0, "") + f64(1), 0, 4,
               "Wrong name length (= 0)"});
  c.push_back({"binary-name-length-negative", binHeader(0, 1, 1, 0, -3, "") + f64(1), 0, 4,
               "Wrong name length (= -3)"});
  // The length 2 is right, but both bytes are letters. Using them as a C string would run past
  // their end.
  c.push_back({"binary-name-without-nul", binHeader(0, 1, 1, 0, 2, "xy") + f64(1), 0, 4,
               "not terminated by a NUL"});
  c.push_back({"binary-complex", binHeader(0, 1, 1, 1, 2, nm) + f64(1) + f64(2), 0, 4,
               "has an imaginary part"});
  // The type flag is read by its decimal digits: the 1 in 1000 marks the foreign machine. In the
  // cases below, the last digit of 2 is a wrong type, and the tens digit of 30 and of 21 a wrong
  // precision.
  c.push_back({"binary-foreign-machine", binHeader(1000, 1, 1, 0, 2, nm) + f64(1), 0, 4,
               "(type flag on file = 1, should be 0."});
  c.push_back(
      {"binary-type-flag", binHeader(2, 1, 1, 0, 2, nm) + f64(1), 0, 4, "Wrong type flag (= 2)"});
  c.push_back({"binary-precision", binHeader(30, 1, 1, 0, 2, nm) + f64(1), 0, 4,
               "Wrong precision flag (= 3)"});
  // A 2 x 2 matrix needs 32 bytes of data and the file has 16.
  c.push_back({"binary-truncated-data", binHeader(0, 2, 2, 0, 2, nm) + f64(1) + f64(2), 0, 4,
               "Error when reading numeric data"});
  c.push_back({"binary-huge-dimensions", binHeader(0, 2000000000, 2000000000, 0, 2, nm) + f64(1), 0,
               4, "Error when reading numeric data"});
  c.push_back({"binary-negative-columns", binHeader(0, 1, -4, 0, 2, nm), 0, 4,
               "Wrong column dimension (= -4)"});
  c.push_back({"binary-text-precision", binHeader(21, 1, 1, 0, 2, nm) + "a", 0, 4,
               "Wrong precision flag (= 2) of character matrix"});
  // Six characters are declared and two present. A truncated text matrix gives 3, while truncated
  // binary numbers give 4.
  c.push_back({"binary-text-truncated", binHeader(51, 2, 3, 0, 2, nm) + "ab", 0, 3,
               "Error reading data of text matrix"});
  return c;
}

TEST(AmatDamaged, EveryDamageIsOneCodeAndOneMessage) {
  for (const DamagedCase& c : damagedCases()) {
    SCOPED_TRACE(c.label);
    tu::TempDir dir;
    std::string p = dir.file("d.mat");
    if (std::string(c.label) != "missing") tu::writeFile(p, c.bytes);
    // The message buffer is shared and outlives each call. It is overwritten here so that a
    // message left by the case before cannot pass for this one's.
    strcpy(lastErrorMessage, "No message.");
    AmatReadFile rf;
    int rc = amatGetOpen(p.c_str(), "NoClass", nullptr, &rf);
    ASSERT_EQ(rc, c.openCode) << lastErrorMessage;
    if (rc == 0) {
      Mat m;
      EXPECT_EQ(amatGetNext(&rf, &m.m), c.readCode) << lastErrorMessage;
      // A failed read must leave the matrix empty, with no half-filled data or name for the caller
      // to use or free.
      EXPECT_EQ(m.m.data, nullptr);
      EXPECT_EQ(m.m.name, nullptr);
      amatGetClose(&rf);
    }
    EXPECT_NE(std::string(lastErrorMessage).find(c.message), std::string::npos) << lastErrorMessage;
    // Strictly less, so there is room for the closing NUL even where the message quotes text from
    // the file.
    EXPECT_LT(strlen(lastErrorMessage), static_cast<size_t>(amatMessageSize));
  }
}

TEST(AmatDamaged, ClassMatrixFailuresMapToOpenCodes) {
  tu::TempDir dir;
  std::string p = dir.file("k.txt");
  struct K {
    std::string body;
    int code;
    const char* text;
  } cases[] = {
      {"#1\ndouble x(1,1)\n1\n", 1, "matrix should be of type \"char\""},
      {"#1\nchar Bclass(3,1)\na\nb\nc\n", 2, "has not the name \"class\" or \"Aclass\"."},
      {"#1\nchar Aclass(2,5)\nAtest\n1.0\n", 5, "has less than 3 rows."},
      {"#1\nchar Aclass(3,5)\nAtest\n1.0\n", 4, "Error reading data of text matrix"},
      {"#1\nchar class(3,5)\nAtest\n1.0\nd\n", 0, ""},
  };
  for (const K& k : cases) {
    tu::writeFile(p, k.body);
    AmatReadFile rf;
    // Asking for a class makes the open read the class matrix, so damage in it is reported here in
    // the codes of amatGetOpen. A class matrix cut short gives 4, because 3 stands for a wrong
    // version in this function.
    int rc = amatGetOpen(p.c_str(), "Atest", nullptr, &rf);
    EXPECT_EQ(rc, k.code) << k.body << lastErrorMessage;
    if (rc == 0)
      amatGetClose(&rf);
    else
      EXPECT_NE(std::string(lastErrorMessage).find(k.text), std::string::npos) << lastErrorMessage;
  }
  // A foreign-machine class matrix fails the open with code 5.
  std::string b = dir.file("f.mat");
  // The same thousands digit that gives code 4 from amatGetNext. The name length 7 counts "Aclass"
  // and its NUL.
  tu::writeFile(b, binHeader(1051, 3, 1, 0, 7, std::string("Aclass\0", 7)) + "abc");
  AmatReadFile rf;
  EXPECT_EQ(5, amatGetOpen(b.c_str(), "Atest", nullptr, &rf));
}

// ---------------------------------------------------------------------------
// scipy interoperability (MATLAB level-4 files).
// ---------------------------------------------------------------------------

TEST(AmatScipy, WrittenFileLoadsInScipyAndScipyFileReadsBack) {
  tu::TempDir dir;
  std::string p = dir.file("w.mat");
  {
    AmatWriteFile f;
    ASSERT_EQ(0, amatPutOpen(p.c_str(), amatBinaryFormat, binNormal, "Atest", "1.0", "scipy", &f));
    Mat d, i, t, r;
    // Given by columns, so scipy must see the rows 1.5 3.25 5.0 and -2.0 1e-300 6.0.
    makeDouble(&d.m, "d", 2, 3, {1.5, -2.0, 3.25, 1e-300, 5.0, 6.0});
    makeInt(&i.m, "i", 1, 2, {-7, 123456});
    makeText(&t.m, "t", {"ab", "abcd"});
    makeFloat(&r.m, "r", 2, 1, {0.5f, 1.0e30f});
    for (AmatMatrix* m : {&d.m, &i.m, &t.m, &r.m}) ASSERT_EQ(0, amatPutMatrixPlain(&f, m));
    ASSERT_EQ(0, amatPutClose(&f));
  }
  // The four class rows are expected with 9 characters, the length of "binNormal", because binary
  // text is padded to the longest row. The same script then writes s.mat in the level-4 format for
  // the second half of the test.
  std::string code =
      "import scipy.io, numpy as np\n"
      "m = scipy.io.loadmat('" +
      p +
      "', chars_as_strings=True)\n"
      "assert list(m['Aclass']) == ['Atest    ', '1.0      ', 'scipy    ', 'binNormal'], "
      "list(m['Aclass'])\n"
      "assert m['d'].shape == (2, 3)\n"
      "assert np.array_equal(m['d'], np.array([[1.5, 3.25, 5.0], [-2.0, 1e-300, 6.0]]))\n"
      "assert m['i'].dtype == np.int32 and m['i'].tolist() == [[-7, 123456]]\n"
      "assert list(m['t']) == ['ab  ', 'abcd']\n"
      "assert m['r'].dtype == np.float32 and m['r'][1, 0] == np.float32(1e30)\n"
      "scipy.io.savemat('" +
      dir.file("s.mat") +
      "', {'x': np.arange(6.0).reshape(2, 3),\n"
      "    'y': np.array([[1, -2]], dtype=np.int32), 'z': np.array(['hi ', 'you'])}, format='4')\n"
      "print('ok')\n";
  tu::RunResult r = tu::runPython(dir.path(), code);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // "ok" is printed last, so seeing it means that all assertions held and s.mat was saved.
  EXPECT_EQ(r.out, "ok\n");

  AmatReadFile rf;
  ASSERT_EQ(0, amatGetOpen(dir.file("s.mat").c_str(), "NoClass", nullptr, &rf)) << lastErrorMessage;
  // Matrices are recognised by name, because their order in the file is up to scipy. The count at
  // the end notices one that is missing.
  int found = 0;
  for (;;) {
    // Declared inside the loop, so each matrix is freed and the next read starts with an empty
    // one.
    Mat m;
    int rc = amatGetNext(&rf, &m.m);
    if (rc == 3) break;
    ASSERT_EQ(rc, 0) << lastErrorMessage;
    std::string n = m.m.name;
    if (n == "x") {
      ASSERT_EQ(m.m.type, doubleMatrix);
      ASSERT_EQ(m.m.nrow, 2);
      ASSERT_EQ(m.m.ncol, 3);
      double* v = static_cast<double*>(m.m.data);
      EXPECT_EQ(v[0 + 1 * 2], 1.0);  // x(1,2) = 1
      EXPECT_EQ(v[1 + 2 * 2], 5.0);  // x(2,3) = 5
      found++;
    } else if (n == "y") {
      // Either number type is accepted for y, since only its value matters here. Element (1,2) of
      // a 1 x 2 matrix has index 1 in both.
      double a = m.m.type == integerMatrix ? static_cast<int32_t*>(m.m.data)[1]
                                           : static_cast<double*>(m.m.data)[1];
      EXPECT_EQ(a, -2.0);
      found++;
    } else if (n == "z") {
      ASSERT_EQ(m.m.type, charMatrix);
      // Saved as "hi " to give both strings the same length; the reader cuts the trailing blank.
      EXPECT_STREQ(static_cast<char**>(m.m.data)[0], "hi");
      EXPECT_STREQ(static_cast<char**>(m.m.data)[1], "you");
      found++;
    }
  }
  amatGetClose(&rf);
  EXPECT_EQ(found, 3);
}
