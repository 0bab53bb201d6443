// Runners of the methods DEABM, DOPRI5, DOPRI8 and GRK4T for the problem x
// method table (tests/method_runner.h), and the lower-level call they share,
// which the method tests use to run a problem with options of their own.
#pragma once

#include "integration/integrator.h"
#include "tests/method_runner.h"

// One method entry in the ODE calling sequence; JAC is passed to the entries
// that take one (GRK4T) and ignored by the others.
typedef int (*ExplicitEntry)(IntegratorRhs F, const int* NEQ, double* T, double* Y,
                             const double* TOUT, IntegratorInfo* INFO, double* RTOL, double* ATOL,
                             IntegratorSettings* SETTINGS, IntegratorStatistics* STATS, int* IDID,
                             double* RWORK, const int* LRW, int* IWORK, const int* LIW,
                             double* RPAR, int* IPAR, IntegratorOdeJacobian JAC);

enum ExplicitMethod { kRunDeabm, kRunDopri5, kRunDopri8, kRunGrk4t };

// Calls METHOD on problem P with the classic protocol (one call per output,
// continuing; a too-much-work return asks for the same output again) and
// fills RUN. Work arrays are sized by the method table's rule. Returns
// run->ok.
bool runExplicitMethod(ExplicitMethod method, const MethodProblem& p, const MethodRunOptions& o,
                       MethodRun* run);

bool runDeabm(const MethodProblem& p, const MethodRunOptions& o, MethodRun* run);
bool runDopri5(const MethodProblem& p, const MethodRunOptions& o, MethodRun* run);
bool runDopri8(const MethodProblem& p, const MethodRunOptions& o, MethodRun* run);
bool runGrk4t(const MethodProblem& p, const MethodRunOptions& o, MethodRun* run);

// Skip rules: the explicit methods and DEABM take non-stiff problems without
// roots; GRK4T takes every problem without roots.
bool supportsNonStiffWithoutRoots(const MethodProblem& p);
bool supportsWithoutRoots(const MethodProblem& p);
bool supportsWithoutRootsWithJacobian(const MethodProblem& p);
