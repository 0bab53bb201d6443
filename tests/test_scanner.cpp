// String scanners against tables of texts, the start-index check, the
// smooth step and its derivatives against central differences of itself,
// and the visualization codes.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "eqcapture.h"
#include "model/mdlentry.h"
#include "modelica/scanner.h"
#include "source/matrixop/arrays.h"

namespace {

// Feeds tables of inputs to free functions and compares the results with literals, or with numeric
// differences for the derivatives. The fixture holds no data; it resets the model state and the
// temporary array memory around each test, so no test depends on what another left behind. Scans
// take a 1-based start index and return the index to go on from with the value. A scan that finds
// nothing returns the start index unchanged with a zero or empty value.
class Scanner : public ::testing::Test {
 protected:
  void SetUp() override {
    mdlStateReset();
    arrResetTemporaryMemory();
  }
  // GoogleTest also calls this after a failed assertion, so the temporary memory is released on
  // that path too.
  void TearDown() override { arrResetTemporaryMemory(); }
};

// In "  -42 " the number fills positions 3 to 5, so the next index is 6; with the unsigned flag
// the sign is refused and the index stays 1. A number that goes on as a real ("12.5", "3e2") is
// refused whole, not cut to its integer part, while "+7x" simply ends at the letter. One past
// INT_MAX counts as nothing found.
TEST_F(Scanner, Integers) {
  struct Case {
    const char* text;
    int start, isUnsigned;
    int next, value;
  } cases[] = {
      {"  -42 ", 1, 0, 6, -42},
      {"  -42 ", 1, 1, 1, 0},
      {"12.5", 1, 0, 1, 0},
      {"3e2", 1, 0, 1, 0},
      {"+7x", 1, 0, 3, 7},
      {"7", 1, 1, 2, 7},
      {"x 15", 2, 0, 5, 15},
      {"", 1, 0, 1, 0},
      {"  ", 1, 0, 1, 0},
      {"2147483647", 1, 0, 11, INT_MAX},
      {"-2147483648", 1, 0, 12, INT_MIN},
      {"2147483648", 1, 0, 1, 0},
      {"99999999999999999999", 1, 0, 1, 0},
      {"abc", 4, 0, 4, 0},
  };
  for (const Case& c : cases) {
    const ExtScanIntegerResult r = extScanIntegerCall(c.text, c.start, c.isUnsigned);
    EXPECT_EQ(r.nextIndex, c.next) << '"' << c.text << '"';
    EXPECT_EQ(r.value, c.value) << '"' << c.text << '"';
  }
}

// An exponent without digits voids the whole number: "1e" gives no 1.0. The unsigned flag bars a
// leading sign only. Values are compared exactly.
TEST_F(Scanner, Reals) {
  struct Case {
    const char* text;
    int start, isUnsigned;
    int next;
    double value;
  } cases[] = {
      {"3.5e-2x", 1, 0, 7, 0.035}, {".5", 1, 0, 3, 0.5},   {"1e", 1, 0, 1, 0.0},
      {".", 1, 0, 1, 0.0},         {"-", 1, 0, 1, 0.0},    {" -1.5E+3;", 1, 0, 9, -1500.0},
      {"-1", 1, 1, 1, 0.0},        {"+2.", 1, 0, 4, 2.0},  {"7 8", 2, 0, 4, 8.0},
      {"1e5", 1, 1, 4, 1e5},       {"12e+", 1, 0, 1, 0.0},
  };
  for (const Case& c : cases) {
    const ExtScanRealResult r = extScanRealCall(c.text, c.start, c.isUnsigned);
    EXPECT_EQ(r.nextIndex, c.next) << '"' << c.text << '"';
    EXPECT_EQ(r.value, c.value) << '"' << c.text << '"';
  }
}

// The escaped quote does not end the string, and its backslash stays in the result. An empty
// literal returns the start index, just like a missing one.
TEST_F(Scanner, StringsAndIdentifiers) {
  struct Case {
    bool identifier;
    const char* text;
    int start;
    int next;
    const char* result;
  } cases[] = {
      {false, "\"ab\\\"c\"", 1, 8, "ab\\\"c"},
      {false, "\"\"", 1, 1, ""},
      {false, "  \"x\" y", 1, 6, "x"},
      {false, "\"abc", 1, 1, ""},
      {false, "abc", 1, 1, ""},
      {true, "  x_1+y", 1, 6, "x_1"},
      {true, "_a", 1, 1, ""},
      {true, "1a", 2, 3, "a"},
      {true, "\xe4x", 1, 1, ""},  // a byte above 127 is no letter
  };
  for (const Case& c : cases) {
    const ExtScanTextResult r =
        c.identifier ? extScanIdentifierCall(c.text, c.start) : extScanStringCall(c.text, c.start);
    EXPECT_EQ(r.nextIndex, c.next) << c.text;
    EXPECT_EQ(std::string(r.text), c.result) << c.text;
  }
}

// For "abc" the index 4, just behind the last character, is still valid; 0 and 5 are the nearest
// refused values.
TEST_F(Scanner, StartIndexOutsideTheTextIsRefused) {
  const std::string expect =
      "The following error was detected at time: 0\n"
      "The start index (= 5) of a scan is outside the text (1 .. 4).\n";
  EXPECT_EQ(modelErrorReport([] { extScanIntegerCall("abc", 5, 0); }), expect);
  EXPECT_EQ(modelErrorReport([] { extScanRealCall("abc", 5, 0); }), expect);
  EXPECT_EQ(modelErrorReport([] { extScanStringCall("abc", 5); }), expect);
  EXPECT_EQ(modelErrorReport([] { extScanIdentifierCall("abc", 5); }), expect);
  EXPECT_EQ(modelErrorReport([] { extScanIntegerCall("abc", 0, 0); }),
            "The following error was detected at time: 0\n"
            "The start index (= 0) of a scan is outside the text (1 .. 4).\n");
}

TEST_F(Scanner, SmoothStepValues) {
  EXPECT_EQ(smoothStep(0, 1), 0.5);
  EXPECT_EQ(smoothStep(1, 1), 1.0);
  EXPECT_EQ(smoothStep(-1, 1), 0.0);
  EXPECT_EQ(smoothStep(5, 1), 1.0);
  // A negative width mirrors the step.
  EXPECT_EQ(smoothStep(0.5, -1), smoothStep(-0.5, 1));
  EXPECT_LT(smoothStep(0.1, 1), smoothStep(0.2, 1));
  EXPECT_DOUBLE_EQ(smoothStep(0.3, 1) + smoothStep(-0.3, 1), 1.0);
}

// x(t) = x0 + xd t, dx(t) = d0 + dd t: the derivatives against central
// differences of smoothStep itself.
TEST_F(Scanner, SmoothStepDerivativesMatchCentralDifferences) {
  struct Case {
    double x0, xd, d0, dd;
  } cases[] = {
      {0.3, 0.2, 1.0, 0.1}, {-0.6, 1.5, 2.0, -0.3}, {0.2, -0.4, -1.0, 0.2}, {0.0, 1.0, 0.5, 0.0}};
  // With this h the truncation error (order h squared) and the rounding error (about 1e-16 / h)
  // both stay well below the 1e-7 tolerance.
  const double h = 1e-6;
  for (const Case& c : cases) {
    auto y = [&](double t) { return smoothStep(c.x0 + c.xd * t, c.d0 + c.dd * t); };
    const double numeric = (y(h) - y(-h)) / (2 * h);
    // Argument order: both values first, then both time derivatives.
    const double analytic = smoothStepDerivative(c.x0, c.d0, c.xd, c.dd);
    EXPECT_NEAR(analytic, numeric, 1e-7 * (1 + std::fabs(numeric))) << c.x0 << " " << c.d0;
    // The blend y pos + (1 - y) neg with pos = 2 + 3 t and neg = -1 + 0.5 t.
    auto blend = [&](double t) { return y(t) * (2 + 3 * t) + (1 - y(t)) * (-1 + 0.5 * t); };
    EXPECT_NEAR(smoothBlendDerivative(2, -1, c.x0, c.d0, 3, 0.5, c.xd, c.dd),
                (blend(h) - blend(-h)) / (2 * h), 1e-7 * (1 + std::fabs(numeric)));
  }
  // At x = 2 with width 1 the step is saturated, so its slope is exactly zero.
  EXPECT_EQ(smoothStepDerivative(2, 1, 1, 0), 0.0);
  // The side without weight does not enter, not even when infinite.
  EXPECT_EQ(smoothBlendDerivative(1, 2, 3, 1, 0.25, INFINITY, 1, 0), 0.25);
  // Multiplying the NaN by a zero weight would still give NaN, so the weightless side has to be
  // left out of the sum.
  EXPECT_EQ(smoothBlendDerivative(1, 2, -3, 1, NAN, 0.75, 1, 0), 0.75);
}

// Names match case-sensitively; other text gives 200 plus its leading integer, so "12abc" is 212,
// "-3" is 197 and "Box" is 200.
TEST_F(Scanner, VisualizationCodes) {
  struct Case {
    const char* shape;
    double code;
  } shapes[] = {
      {"box", 101},    {"sphere", 102},  {"cylinder", 103},  {"cone", 104},   {"pipe", 105},
      {"beam", 106},   {"wirebox", 107}, {"gearwheel", 108}, {"vector", 109}, {"pipecylinder", 110},
      {"spring", 111}, {"tire", 112},    {"tyre", 112},      {"57", 257},     {"Box", 200},
      {"", 200},       {"12abc", 212},   {"-3", 197}};
  for (const Case& c : shapes) EXPECT_EQ(visShapeCode(c.shape), c.code) << c.shape;
  // The code packs decimal digits, two for each of the first three arguments and one for the last,
  // cut off rather than rounded: 99, 00, 49, 2.
  EXPECT_EQ(visMaterialCode(1, 0, 0.5, 0.3), 9900492);
  EXPECT_EQ(visMaterialCode(2, -1, 0.999, 5), 9900999);  // each part within its range
  // NaN counts as zero and its leading digits vanish: 00, 09, 19, 0 reads 9190.
  EXPECT_EQ(visMaterialCode(NAN, 0.1, 0.2, 0), 9190);
}

}  // namespace
