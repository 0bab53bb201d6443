// Running one integration method on one test problem with the classic drivers'
// protocol: one call per output time in increasing order, each continuing the
// previous one (interval mode), no stop time, no initial step, no HMAX; after a
// too-much-work return (IDID -1) the same output time is asked for again. A run
// with root functions records every root it reports and, where the problem says
// so, ends at the first one.
//
// Each method family provides one runner (in a file of its own) and lists it in
// the registry of tests/method_runners.cpp; the problem x method table and the
// method benchmark run every registered runner on every problem it supports.
#pragma once

#include "dsblock/modelcall.h"
#include "methods/method.h"
#include "tests/method_problems.h"

enum { kMethodRunMaxOut = 40, kMethodRunMaxN = 8, kMethodRunMaxRoots = 16 };

struct MethodRunOptions {
  double rtol;       // relative tolerance (scalar)
  double atolScale;  // absolute tolerances = problem's atol * atolScale
  bool analyticJac;  // use the problem's analytic Jacobian where the method takes one
};

// Counts are cumulative at each output, as the classic codes report them.
struct MethodRunOutput {
  double t;
  double y[kMethodRunMaxN];
  int idid;    // last IDID of this output's final call
  int ncalls;  // calls it took (more than 1 after IDID -1 returns)
  long nst;    // steps
  long nfe;    // right-hand side (or residual) evaluations, as the method counts them
  long nje;    // Jacobian (iteration matrix) evaluations
  long nge;    // root-function evaluations
};

struct MethodRun {
  bool ok;            // every call ended with a success code
  char message[240];  // why not, when !ok
  int nout;
  MethodRunOutput out[kMethodRunMaxOut];
  int nroots;  // roots reported (IDID 4)
  double rootT[kMethodRunMaxRoots];
  int rootIndex[kMethodRunMaxRoots];  // 1-based index of the root function found
  int rootDir[kMethodRunMaxRoots];    // +1 rising, -1 falling
  double seconds;                     // wall time of the whole run
};

typedef bool (*MethodRunner)(const MethodProblem& p, const MethodRunOptions& o, MethodRun* run);

struct MethodRunnerEntry {
  const char* name;  // as in the method table, "+jac" appended where the analytic Jacobian is used
  MethodRunner run;
  bool (*supports)(const MethodProblem& p);  // the skip rule, as code
  bool analyticJac;
};

// All registered runners.
extern const MethodRunnerEntry kMethodRunners[];
extern const int kMethodRunnerCount;

// The residual f(t, y) - y' of the ODE problem P written as a DAE, with the
// event poll of the model-call protocol answered: what a residual callback
// that hands an ODE problem to a DAE method computes.
int methodOdeResidual(const MethodProblem& p, ModelCallControl* ctrl, double t, const double* y,
                      const double* yp, double* delta, int* ires);

// Records the state Y (N values) at T and the cumulative counters of STATS
// after the calls of one output.
void methodRecordOutput(MethodRunOutput* out, double t, const double* y, int n,
                        const IntegratorStatistics& stats);
