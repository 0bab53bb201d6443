#include "tests/method_runner.h"
#include "tests/method_runner_explicit.h"

// One line per method runner; each family defines its runner in its own file.
// (Declarations of the runners go here as they are added.)

const MethodRunnerEntry kMethodRunners[] = {
    {"DEABM", runDeabm, supportsNonStiffWithoutRoots, false},
    {"DOPRI5", runDopri5, supportsNonStiffWithoutRoots, false},
    {"DOPRI8", runDopri8, supportsNonStiffWithoutRoots, false},
    {"GRK4T", runGrk4t, supportsWithoutRoots, false},
    {"GRK4T+jac", runGrk4t, supportsWithoutRootsWithJacobian, true},
    {nullptr, nullptr, nullptr, false},  // end mark; the table test skips it
};
const int kMethodRunnerCount = sizeof(kMethodRunners) / sizeof(kMethodRunners[0]) - 1;
