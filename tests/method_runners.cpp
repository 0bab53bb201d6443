#include "tests/method_runner.h"

// One line per method runner; each family defines its runner in its own file.
// (Declarations of the runners go here as they are added.)

const MethodRunnerEntry kMethodRunners[] = {
    {nullptr, nullptr, nullptr, false},  // end mark; the table test skips it
};
const int kMethodRunnerCount = sizeof(kMethodRunners) / sizeof(kMethodRunners[0]) - 1;
