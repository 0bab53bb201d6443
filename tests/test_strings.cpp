// String pool and String() conversions: texts as tables of cases, the pool
// limit, the reset, and the refused bounds and formats.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "eqcapture.h"
#include "model/mdlentry.h"
#include "modelica/strings.h"
#include "source/matrixop/arrays.h"

namespace {

// An empty result means fn finished without a model error, so the tests compare with "" to assert
// success.
std::string report(const std::function<void()>& fn) { return modelErrorReport(fn); }

class Strings : public ::testing::Test {
 protected:
  // Each test starts with an empty pool, because some checks compare returned addresses with the
  // start of simplestring.
  void SetUp() override {
    mdlStateReset();
    arrResetTemporaryMemory();
  }
  void TearDown() override { arrResetTemporaryMemory(); }
};

TEST_F(Strings, Conversions) {
  struct Case {
    // The conversion is held as a callable so that it runs inside report(), where a model error
    // becomes text.
    std::function<const char*()> make;
    // For Reals the arguments after the value are the left-justify flag, minimum width and
    // precision. A negative width also left-justifies: -5 with flag 0 pads "1" on the right to
    // five characters.
    const char* expected;
  } cases[] = {
      {[] { return RealToStringDefault(3.1415927, 0, 0); }, "3.14159"},
      {[] { return RealToString(2.5, 1, 8, 3); }, "2.5     "},
      {[] { return RealToString(2.5, 0, 8, 3); }, "     2.5"},
      {[] { return RealToString(-1e-20, 0, 0, 3); }, "-1e-20"},
      {[] { return IntegerToString(-42, 0, 6); }, "   -42"},
      {[] { return IntegerToString(7, 1, 3); }, "7  "},
      {[] { return BooleanToString(0, 1, 7); }, "false  "},
      {[] { return BooleanToString(5, 0, 6); }, "  true"},
      {[] { return RealToStringWidth(0.5, 6, 2); }, "   0.5"},
      {[] { return IntegerToStringWidth(42, 6, 4); }, "  0042"},
      {[] { return RealToStringFormat(1234.5678, "10.2f"); }, "   1234.57"},
      {[] { return RealToStringFormat(0.000123, "-12.3e"); }, "1.230e-04   "},
      {[] { return RealToStringFormat(2.0, "g"); }, "2"},
      {[] { return strConcat("abc", ""); }, "abc"},
      {[] { return strConcat("ab", "cd"); }, "abcd"},
      {[] { return strOrEmpty(nullptr); }, ""},
      {[] { return RealToString(1.0, 0, -5, 2); }, "1    "},
  };
  for (const Case& c : cases) {
    const char* text = nullptr;
    // ASSERT leaves the test on an error, since text would still be null for the comparison below.
    ASSERT_EQ(report([&] { text = c.make(); }), "") << c.expected;
    EXPECT_STREQ(text, c.expected);
  }
}

TEST_F(Strings, PoolLimitAndReset) {
  const int used = 100;
  // The terminator takes one byte too, so a length of 99 uses 100.
  char* first = strAllocate(used - 1);
  EXPECT_EQ(first, simplestring);
  const int remaining = strPoolSize - used;
  // The bound is strict: 100 + (remaining - 1) + 1 equals strPoolSize and is refused, while
  // remaining - 2 below ends one byte short of it and fits.
  EXPECT_EQ(report([&] { strAllocate(remaining - 1); }),
            "Assertion failed: stringmark+len+1<simplestring+sizeof(simplestring)\n"
            "The following error was detected at time: 0\nRoom to allocate string\n");
  arrResetTemporaryMemory();
  strAllocate(used - 1);
  EXPECT_EQ(report([&] { strAllocate(remaining - 2); }), "");
  // A negative length would pass the upper bound, as it lowers the sum, so it has to be refused
  // separately.
  EXPECT_NE(report([&] { strAllocate(-3); }), "");
  arrResetTemporaryMemory();
  // Conversion results live in the pool, so a reset lets later strings overwrite earlier ones.
  EXPECT_EQ(RealToStringDefault(1, 0, 0), simplestring);
}

TEST_F(Strings, RefusedBoundsAndFormats) {
  // 40 is the first refused value, and the text is the same whichever of the two is too large.
  const std::string bounds =
      "Assertion failed: precision<40 && minwidth<40\nThe following error was detected at time: "
      "0\n\n";
  const std::string width =
      "Assertion failed: minwidth<40\nThe following error was detected at time: 0\n\n";
  EXPECT_EQ(report([] { RealToStringWidth(1, 40, 2); }), bounds);
  EXPECT_EQ(report([] { IntegerToStringWidth(1, 2, 40); }), bounds);
  EXPECT_EQ(report([] { RealToString(1, 0, 3, 45); }), bounds);
  EXPECT_EQ(report([] { RealToStringDefault(1, 0, 40); }), bounds);
  EXPECT_EQ(report([] { IntegerToString(1, 0, 40); }), width);
  EXPECT_EQ(report([] { BooleanToString(1, 0, 41); }), width);
  // Formats that are not one conversion of a Real are refused before use.
  for (const char* f : {"s", "d", "10.2f%s", "%n", "f f", "", "100f", "lld", "*.*g"})
    EXPECT_NE(report([&] { RealToStringFormat(1.0, f); }).find("String(x, format=...)"),
              std::string::npos)
        << f;
  // A result longer than 99 characters is refused without overrunning.
  EXPECT_EQ(report([] { RealToStringFormat(1e300, "f"); }),
            "Assertion failed: buf[99]=='\\0'\nThe following error was detected at time: 0\n\n");
  // The format itself is accepted, but 61 digits, the point and 40 decimals make 102 characters.
  EXPECT_EQ(report([] { RealToStringFormat(1e60, "50.40f"); }),
            "Assertion failed: buf[99]=='\\0'\nThe following error was detected at time: 0\n\n");
}

}  // namespace
