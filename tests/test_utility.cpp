// The utility functions for external code, under the runtime's names and
// under the standard C names called from C, and the array adapters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "eqcapture.h"
#include "model/mdlentry.h"
#include "modelica/ModelicaUtilities.h"
#include "modelica/strings.h"
#include "modelica/utility.h"

// Checks the helper functions that external model code calls: error exits, messages, strings from
// the pool and array descriptors. The tests call them directly and, for some, through C functions,
// so both sets of names are covered. Errors are raised inside modelErrorReport, which gives back
// the reported text, and messages are collected by a MsgCapture that is alive during the call. The
// fixture resets the model state and the temporary array memory before a test starts.
extern "C" const char* externalCopy(const char* text);
extern "C" void externalFail(int code);

namespace {

class Utility : public ::testing::Test {
 protected:
  void SetUp() override {
    mdlStateReset();
    arrResetTemporaryMemory();
  }
  void TearDown() override { arrResetTemporaryMemory(); }
};

TEST_F(Utility, ErrorsEndTheEvaluationWithTheirText) {
  EXPECT_EQ(modelErrorReport([] { utilError("table file missing"); }),
            "The following error was detected at time: 0\ntable file missing\n");
  EXPECT_EQ(modelErrorReport([] { utilFormatError("bad value %d in \"%s\"", 7, "f"); }),
            "The following error was detected at time: 0\nbad value 7 in \"f\"\n");
  EXPECT_EQ(modelErrorReport([] { ModelicaError("from C++"); }),
            "The following error was detected at time: 0\nfrom C++\n");
  // Through a C function: the error leaves the C frames as well.
  EXPECT_EQ(modelErrorReport([] { externalFail(3); }),
            "The following error was detected at time: 0\nexternal failure 3\n");
}

TEST_F(Utility, MessagesAsGivenAndCutAt3999Characters) {
  MsgCapture out;
  utilMessage("no newline");
  utilFormatMessage(" %s=%g\n", "x", 0.5);
  EXPECT_EQ(out.text(), "no newline x=0.5\n");
  MsgCapture longOut;
  // Of the 5000 characters formatted, 3999 come out; the rest is dropped and no error is raised.
  utilFormatMessage("%s", std::string(5000, 'm').c_str());
  EXPECT_EQ(longOut.text(), std::string(3999, 'm'));
  MsgCapture fromC;
  EXPECT_EQ(std::string(externalCopy("abc")), "abc");
  EXPECT_EQ(fromC.text(), "copied 3 characters\n");
}

TEST_F(Utility, StringsFromThePool) {
  char* empty = utilAllocateString(0);
  EXPECT_EQ(std::string(empty), "");
  // The pool keeps its last character: len + 1 characters must end before it.
  const int rest = static_cast<int>(simplestring + strPoolSize - stringmark);
  // A string of rest - 1 characters needs rest with its terminator, and rest < rest fails. With
  // rest - 2 it needs rest - 1, the longest request that still fits.
  EXPECT_EQ(utilAllocateStringOrNull(rest - 1), nullptr);
  EXPECT_EQ(ModelicaAllocateStringWithErrorReturn(static_cast<size_t>(rest - 1)), nullptr);
  char* last = utilAllocateStringOrNull(rest - 2);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last[0], '\0');
  // The pool is used up by now, so one more character fails. This form raises the assertion
  // instead of returning null.
  EXPECT_EQ(modelErrorReport([] { utilAllocateString(1); }),
            "Assertion failed: stringmark+len+1<simplestring+sizeof(simplestring)\n"
            "The following error was detected at time: 0\nRoom to allocate string\n");
  EXPECT_EQ(ModelicaAllocateStringWithErrorReturn(static_cast<size_t>(-1)), nullptr);
}

TEST_F(Utility, ArrayAdapters) {
  double buffer[6] = {1, 2, 3, 4, 5, 6};
  const RealArray w = RealWrap(buffer, 2, 2, 3);
  ASSERT_EQ(w.ndims, 2);
  EXPECT_EQ(w.dims[0], 2);
  EXPECT_EQ(w.dims[1], 3);
  buffer[4] = 50.0;  // the descriptor sees the caller's storage
  EXPECT_EQ(w.data[4], 50.0);
  double out[6] = {};
  RealCopyOut(out, w);
  EXPECT_EQ(out[4], 50.0);
  EXPECT_EQ(out[5], 6.0);
  const double d[5] = {-2.7, 2.7, 0.0, 1e300, std::nan("")};
  // The fraction is cut towards zero, 1e300 is held at the largest int and a NaN becomes 0. A
  // plain cast would be undefined for the last two.
  const IntegerArray i = IntegerFromDoubles(d, 1, 5);
  EXPECT_EQ(i.dims[0], 5);
  EXPECT_EQ(i.data[0], -2);
  EXPECT_EQ(i.data[1], 2);
  EXPECT_EQ(i.data[2], 0);
  EXPECT_EQ(i.data[3], 2147483647);
  EXPECT_EQ(i.data[4], 0);
  int ints[2] = {4, 5};
  const IntegerArray iw = IntegerWrap(ints, 1, 2);
  ints[1] = 9;
  EXPECT_EQ(iw.data[1], 9);
}

}  // namespace
