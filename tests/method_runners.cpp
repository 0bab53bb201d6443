#include "tests/method_runner.h"
#include "tests/method_runner_explicit.h"

// One line per method runner; each family defines its runner in its own file.
// (Declarations of the runners go here as they are added.)

// DASSL (tests/method_runner_dassl.cpp): the residual y' - f(t, y).
bool runDassl(const MethodProblem& p, const MethodRunOptions& o, MethodRun* run);
bool dasslSupports(const MethodProblem& p);
bool dasslJacSupports(const MethodProblem& p);
// MEXX (tests/method_runner_dae.cpp): the ODE as an HDAE model with F_1 only.
bool mexxRunner(const MethodProblem& p, const MethodRunOptions& o, MethodRun* run);
bool mexxRunnerSupports(const MethodProblem& p);
// ODASSL (tests/method_runner_dae.cpp): the residual f(t, y) - y', NEQ = NY.
bool odasslRunner(const MethodProblem& p, const MethodRunOptions& o, MethodRun* run);
bool odasslRunnerSupports(const MethodProblem& p);
// IDASSL (tests/method_runner_dae.cpp): the same residual, NSPLIT = NEQ.
bool idasslRunner(const MethodProblem& p, const MethodRunOptions& o, MethodRun* run);
bool idasslRunnerSupports(const MethodProblem& p);

// tests/method_runner_lsode.cpp
bool runLsode1(const MethodProblem& p, const MethodRunOptions& o, MethodRun* run);
bool runLsode2(const MethodProblem& p, const MethodRunOptions& o, MethodRun* run);
bool runLsodar(const MethodProblem& p, const MethodRunOptions& o, MethodRun* run);
bool supportsLsode1(const MethodProblem& p);
bool supportsLsode2(const MethodProblem& p);
bool supportsLsode2Jac(const MethodProblem& p);
bool supportsLsodar(const MethodProblem& p);

const MethodRunnerEntry kMethodRunners[] = {
    {"DASSL", runDassl, dasslSupports, false},
    {"DASSL+jac", runDassl, dasslJacSupports, true},
    {"MEXX", mexxRunner, mexxRunnerSupports, false},
    {"ODASSL", odasslRunner, odasslRunnerSupports, false},
    {"IDASSL", idasslRunner, idasslRunnerSupports, false},
    {"DEABM", runDeabm, supportsNonStiffWithoutRoots, false},
    {"DOPRI5", runDopri5, supportsNonStiffWithoutRoots, false},
    {"DOPRI8", runDopri8, supportsNonStiffWithoutRoots, false},
    {"GRK4T", runGrk4t, supportsWithoutRoots, false},
    {"GRK4T+jac", runGrk4t, supportsWithoutRootsWithJacobian, true},
    {"LSODE1", runLsode1, supportsLsode1, false},
    {"LSODE2", runLsode2, supportsLsode2, false},
    {"LSODE2+jac", runLsode2, supportsLsode2Jac, true},
    {"LSODAR", runLsodar, supportsLsodar, false},
    {nullptr, nullptr, nullptr, false},  // end mark; the table test skips it
};
const int kMethodRunnerCount = sizeof(kMethodRunners) / sizeof(kMethodRunners[0]) - 1;

void methodRecordOutput(MethodRunOutput* out, double t, const double* y, int n,
                        const IntegratorStatistics& stats) {
  out->t = t;
  for (int i = 0; i < n; ++i) out->y[i] = y[i];
  out->nst = stats.NSTEP;
  out->nfe = stats.NFE;
  out->nje = stats.NJE;
  out->nge = stats.NGE;
}
