#include "tests/method_runner.h"

// One line per method runner; each family defines its runner in its own file.
// (Declarations of the runners go here as they are added.)

// tests/method_runner_lsode.cpp
bool runLsode1(const MethodProblem& p, const MethodRunOptions& o, MethodRun* run);
bool runLsode2(const MethodProblem& p, const MethodRunOptions& o, MethodRun* run);
bool runLsodar(const MethodProblem& p, const MethodRunOptions& o, MethodRun* run);
bool supportsLsode1(const MethodProblem& p);
bool supportsLsode2(const MethodProblem& p);
bool supportsLsode2Jac(const MethodProblem& p);
bool supportsLsodar(const MethodProblem& p);

const MethodRunnerEntry kMethodRunners[] = {
    {"LSODE1", runLsode1, supportsLsode1, false},
    {"LSODE2", runLsode2, supportsLsode2, false},
    {"LSODE2+jac", runLsode2, supportsLsode2Jac, true},
    {"LSODAR", runLsodar, supportsLsodar, false},
    {nullptr, nullptr, nullptr, false},  // end mark; the table test skips it
};
const int kMethodRunnerCount = sizeof(kMethodRunners) / sizeof(kMethodRunners[0]) - 1;
