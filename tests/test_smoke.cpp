#include <gtest/gtest.h>

#include "tests/testutil.h"

// The executable starts and ends with an exit code (the full command line is
// tested with the program entry).
TEST(Smoke, ExecutableRuns) {
  tu::TempDir dir;
  tu::RunResult r = tu::runVantrel(dir.path(), {"-h"});
  EXPECT_GE(r.code, 0);
}
