#include "tests/method_runner.h"

// One line per method runner; each family defines its runner in its own file.
// (Declarations of the runners go here as they are added.)

// tests/method_runner_dae.cpp
bool mexxRunner(const MethodProblem& p, const MethodRunOptions& o, MethodRun* run);
bool mexxRunnerSupports(const MethodProblem& p);

const MethodRunnerEntry kMethodRunners[] = {
    {"MEXX", mexxRunner, mexxRunnerSupports, false},
    {nullptr, nullptr, nullptr, false},  // end mark; the table test skips it
};
const int kMethodRunnerCount = sizeof(kMethodRunners) / sizeof(kMethodRunners[0]) - 1;
