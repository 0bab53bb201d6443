/*
 * Integrates a test problem with one of four ODE drivers and records state and counters at each
 * output time. The drivers are reached through a table of entries with one common signature, and
 * the small public runners only choose the row. The callbacks receive no problem argument, so the
 * run stores the problem in a file-level pointer before its first driver call. Two runs at once in
 * different threads would therefore overwrite each other's problem.
 */
#include "tests/method_runner_explicit.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "integration/drvcommon.h"

namespace {

const MethodProblem* current = nullptr;
bool useJacobian = false;

int problemRhs(ModelCallControl* ctrl, const double* t, const double* y, double* yp, double*,
               int*) {
  // A poll is answered by clearing the flag and leaving yp untouched. Without the early return, f
  // would be evaluated for a call that asks for no derivatives.
  if (ctrl->eventPoll == 1) {
    ctrl->eventPoll = 0;  // these problems have no step events
    return 0;
  }
  current->f(*t, y, yp);
  return 0;
}

int problemJac(ModelCallControl*, const double* t, const double* y, double* pd, const int* ld,
               double*, int*) {
  const int n = current->n;
  // The problem writes its Jacobian with column stride n, while the driver's matrix has stride ld,
  // hence the copy through j. With n = 2 and ld = 3, element (1,1) moves from j[3] to pd[4]. The
  // buffer limits n to kMethodRunMaxN.
  double j[kMethodRunMaxN * kMethodRunMaxN];
  current->jac(*t, y, j);
  for (int c = 0; c < n; ++c)
    for (int r = 0; r < n; ++r) pd[r + c * *ld] = j[r + c * n];
  return 0;
}

// Takes the Jacobian argument only to match the table's signature, and drops it because RPDOA1 is
// called without one.
int callDeabm(IntegratorRhs F, const int* NEQ, double* T, double* Y, const double* TOUT,
              IntegratorInfo* INFO, double* RTOL, double* ATOL, IntegratorSettings* SETTINGS,
              IntegratorStatistics* STATS, int* IDID, double* RWORK, const int* LRW, int* IWORK,
              const int* LIW, double* RPAR, int* IPAR, IntegratorOdeJacobian) {
  return RPDOA1(F, NEQ, T, Y, TOUT, INFO, RTOL, ATOL, SETTINGS, STATS, IDID, RWORK, LRW, IWORK, LIW,
                RPAR, IPAR);
}
int callDopri5(IntegratorRhs F, const int* NEQ, double* T, double* Y, const double* TOUT,
               IntegratorInfo* INFO, double* RTOL, double* ATOL, IntegratorSettings* SETTINGS,
               IntegratorStatistics* STATS, int* IDID, double* RWORK, const int* LRW, int* IWORK,
               const int* LIW, double* RPAR, int* IPAR, IntegratorOdeJacobian) {
  return RPDOL1(F, NEQ, T, Y, TOUT, INFO, RTOL, ATOL, SETTINGS, STATS, IDID, RWORK, LRW, IWORK, LIW,
                RPAR, IPAR);
}
int callDopri8(IntegratorRhs F, const int* NEQ, double* T, double* Y, const double* TOUT,
               IntegratorInfo* INFO, double* RTOL, double* ATOL, IntegratorSettings* SETTINGS,
               IntegratorStatistics* STATS, int* IDID, double* RWORK, const int* LRW, int* IWORK,
               const int* LIW, double* RPAR, int* IPAR, IntegratorOdeJacobian) {
  return RPDOM1(F, NEQ, T, Y, TOUT, INFO, RTOL, ATOL, SETTINGS, STATS, IDID, RWORK, LRW, IWORK, LIW,
                RPAR, IPAR);
}

struct EntryRow {
  ExplicitEntry entry;
  int method;  // number in the method table
};
// Indexed directly by the ExplicitMethod value, so the row order must follow that enumeration.
const EntryRow kEntries[] = {
    {callDeabm, METHOD_DEABM},
    {callDopri5, METHOD_DOPRI5},
    {callDopri8, METHOD_DOPRI8},
    {RPDOR1, METHOD_GRK4T},
};

}  // namespace

bool runExplicitMethod(ExplicitMethod method, const MethodProblem& p, const MethodRunOptions& o,
                       MethodRun* run) {
  *run = MethodRun();
  const auto start = std::chrono::steady_clock::now();
  current = &p;
  // Asking for the analytic Jacobian on a problem that has none falls back to a null callback with
  // info[4] left at 0.
  useJacobian = o.analyticJac && p.jac != nullptr;
  const EntryRow& row = kEntries[method];
  int liw = 0, lrw = 0;
  drvMethodWorkSizes(row.method, p.n, 0, 0, nullptr, p.n, &liw, &lrw);
  // At least one element is allocated so that data() points to real storage even for a size of 0;
  // the driver still gets the unmodified lrw and liw.
  std::vector<double> rwork(lrw > 0 ? lrw : 1, 0.0);
  std::vector<int> iwork(liw > 0 ? liw : 1, 0);
  std::vector<double> rtol(p.n, o.rtol), atol(p.n);
  for (int i = 0; i < p.n; ++i) atol[i] = p.atol[i] * o.atolScale;
  double y[kMethodRunMaxN];
  for (int i = 0; i < p.n; ++i) y[i] = p.y0[i];
  IntegratorInfo info{};
  info.info[1] = 1;  // vector tolerances
  if (useJacobian) info.info[4] = 1;
  IntegratorSettings set{};
  IntegratorStatistics st{};
  double t = p.t0, rpar = 0.0;
  int ipar = 0, idid = 0;
  run->ok = true;
  for (int k = 0; k < p.nout && k < kMethodRunMaxOut; ++k) {
    MethodRunOutput& out = run->out[k];
    out.ncalls = 0;
    for (;;) {
      ++out.ncalls;
      const int r = row.entry(problemRhs, &p.n, &t, y, &p.tout[k], &info, rtol.data(), atol.data(),
                              &set, &st, &idid, rwork.data(), &lrw, iwork.data(), &liw, &rpar,
                              &ipar, useJacobian ? problemJac : nullptr);
      if (r != 0 || idid < 0) {
        // Too much work repeats the same output time with info[0] = 1, and t, y and the work
        // arrays carry on from where they stopped. The 1000th such return counts as a failure,
        // which bounds the loop.
        if (r == 0 && idid == IDID_MUCH_WORK && out.ncalls < 1000) {
          info.info[0] = 1;
          continue;
        }
        run->ok = false;
        std::snprintf(run->message, sizeof run->message, "output %d: result %d, IDID %d at t = %g",
                      k + 1, r, idid, t);
      }
      break;
    }
    // Also reached after a failure, so the last recorded output shows where the run stopped.
    methodRecordOutput(&out, t, y, p.n, st);
    out.idid = idid;
    out.nge = 0;  // no root functions
    run->nout = k + 1;
    if (!run->ok) break;
  }
  run->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return run->ok;
}

bool runDeabm(const MethodProblem& p, const MethodRunOptions& o, MethodRun* run) {
  return runExplicitMethod(kRunDeabm, p, o, run);
}
bool runDopri5(const MethodProblem& p, const MethodRunOptions& o, MethodRun* run) {
  return runExplicitMethod(kRunDopri5, p, o, run);
}
bool runDopri8(const MethodProblem& p, const MethodRunOptions& o, MethodRun* run) {
  return runExplicitMethod(kRunDopri8, p, o, run);
}
bool runGrk4t(const MethodProblem& p, const MethodRunOptions& o, MethodRun* run) {
  return runExplicitMethod(kRunGrk4t, p, o, run);
}

bool supportsNonStiffWithoutRoots(const MethodProblem& p) { return !p.stiff && p.ng == 0; }
bool supportsWithoutRoots(const MethodProblem& p) { return p.ng == 0; }
// Requiring jac here keeps a Jacobian run from silently repeating the plain one.
bool supportsWithoutRootsWithJacobian(const MethodProblem& p) {
  return p.ng == 0 && p.jac != nullptr;
}
