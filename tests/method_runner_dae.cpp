// Method runners of the HDAE family on the ODE problems: MEXX (method 10)
// on the non-stiff ones as an HDAE model without algebraic parts (NF4 = NF5
// = 0), ODASSL (method 9) as an overdetermined system without constraint
// rows (NEQ = NY), IDASSL (method 15) without the inline flag. MEXX and
// IDASSL find no roots and take the problems without root functions; ODASSL
// takes them too, through its root-finding driver.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "methods/idassl/idassl.h"
#include "methods/machconst.h"
#include "methods/method.h"
#include "methods/mexx/mexx_impl.h"
#include "methods/odassl/odassl_impl.h"
#include "tests/method_runner.h"

namespace {

const MethodProblem* current = nullptr;

// The output loop of both runners: for every output point of P, CALL(tout,
// &idid) is repeated while the method reports too much work (at most 1000
// calls), then the point's T, Y, IDID and the counters of STATS are
// recorded in RUN. An IDID other than DONE at an output point ends the run
// as failed, the message naming the method NAME.
// A root return (IDID 4) is recorded by ROOT(run) and ends the run when the
// problem stops at its first root; otherwise the same output time is asked
// for again.
template <class Call, class Root>
void runOutputs(const char* name, const MethodProblem& p, int done, const double& t,
                const std::vector<double>& y, const IntegratorStatistics& stats, Call call,
                Root root, MethodRun* run) {
  run->ok = true;
  for (int k = 0; k < p.nout && k < kMethodRunMaxOut; ++k) {
    const double tout = p.tout[k];
    MethodRunOutput& out = run->out[k];
    int idid = 0;
    bool stop = false;
    do {
      ++out.ncalls;
      call(tout, &idid);
      if (idid == IDID_ROOT) {
        root(run);
        stop = p.stopAtFirstRoot;
      }
    } while ((idid == IDID_MUCH_WORK || (idid == IDID_ROOT && !stop)) && out.ncalls < 1000);
    methodRecordOutput(&out, t, y.data(), p.n, stats);
    out.idid = idid;
    run->nout = k + 1;
    if (stop) break;
    if (idid != done) {
      run->ok = false;
      std::snprintf(run->message, sizeof run->message, "%s ended with IDID %d at t = %g", name,
                    idid, t);
      break;
    }
  }
}

// F_1 is the right-hand side; the problem has no F_4 and F_5 parts.
int mexxProblem(ModelCallControl* ctrl, const int* select, const double* t, const double* y,
                double* f, double*, int*) {
  if (ctrl->eventPoll == 1) {
    ctrl->eventPoll = 0;  // no step events
    return 0;
  }
  if (select[0] != 0) current->f(*t, y, f);
  return 0;
}

}  // namespace

// MEXX is explicit in the differential part: no stiff problems, and no roots.
bool mexxRunnerSupports(const MethodProblem& p) {
  return !p.stiff && p.ng == 0 && p.n <= kMethodRunMaxN;
}

bool mexxRunner(const MethodProblem& p, const MethodRunOptions& o, MethodRun* run) {
  const auto start = std::chrono::steady_clock::now();
  *run = MethodRun{};
  current = &p;
  if (machineConstants.UROUND == 0.0) drvSetMachineConstants();
  mexxReset();
  const int n = p.n;
  const int dims[3] = {n, 0, 0};
  std::vector<double> y(p.y0, p.y0 + n), yp(n, 0.0), rtol(n, o.rtol), atol(n);
  for (int i = 0; i < n; ++i) atol[i] = p.atol[i] * o.atolScale;
  int lrw = n + 12 * 2 * n + 1 + n * n + 4 * n, liw = n;
  std::vector<double> rwork(lrw, 0.0);
  std::vector<int> iwork(liw, 0);
  IntegratorInfo info{};
  info.at(INFO_VECTOR_TOL) = 1;
  IntegratorSettings settings{};
  IntegratorStatistics stats{};
  double t = p.t0, rpar = 0.0;
  int ipar = 0;
  runOutputs(
      "MEXX", p, IDID_TSTOP, t, y, stats,
      [&](const double& tout, int* idid) {
        const int r = mexxDriver(mexxProblem, dims, &t, y.data(), yp.data(), &tout, &info,
                                 rtol.data(), atol.data(), &settings, &stats, idid, rwork.data(),
                                 &lrw, iwork.data(), &liw, &rpar, &ipar, nullptr);
        if (r != 0) *idid = IDID_IRES_M2;
      },
      [](MethodRun*) {}, run);
  run->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return run->ok;
}

int methodOdeResidual(const MethodProblem& p, ModelCallControl* ctrl, double t, const double* y,
                      const double* yp, double* delta, int* ires) {
  *ires = 0;
  if (ctrl->eventPoll == 1) {
    ctrl->eventPoll = 0;
    return 0;
  }
  p.f(t, y, delta);
  for (int i = 0; i < p.n; ++i) delta[i] -= yp[i];
  return 0;
}

// ODASSL and IDASSL on the ODE problems: the residual f(t, y) - y' (ODASSL
// with NEQ = NY, no constraint rows, the root-finding driver for a problem
// with root functions; IDASSL without the inline flag, every unknown
// corrected through its derivative), the consistent y'(0) = f(t0, y0),
// vector tolerances, the iteration matrix by difference quotients; work
// arrays that fit all of them.
namespace {

int odasslResidual(ModelCallControl* ctrl, const double* t, const double* y, const double* yp,
                   double* delta, int* ires, double*, int*) {
  return methodOdeResidual(*current, ctrl, *t, y, yp, delta, ires);
}

int odasslIndicators(ModelCallControl*, const double* t, const double* y, double* g, double*,
                     int*) {
  current->g(*t, y, g);
  return 0;
}

}  // namespace

bool odasslRunnerSupports(const MethodProblem& p) {
  return p.n <= kMethodRunMaxN && p.ng <= kMethodRunMaxN;
}
bool idasslRunnerSupports(const MethodProblem& p) { return p.ng == 0 && p.n <= kMethodRunMaxN; }

namespace {

int jroot[kMethodRunMaxN];

// One call of the DASSL variant under test.
typedef int (*DaeCall)(const int* n, double* t, double* y, double* yp, const double* tout,
                       IntegratorInfo* info, double* rtol, double* atol,
                       IntegratorSettings* settings, IntegratorStatistics* stats, int* idid,
                       double* rwork, const int* lrw, int* iwork, const int* liw);

int callOdassl(const int* n, double* t, double* y, double* yp, const double* tout,
               IntegratorInfo* info, double* rtol, double* atol, IntegratorSettings* settings,
               IntegratorStatistics* stats, int* idid, double* rwork, const int* lrw, int* iwork,
               const int* liw) {
  double rpar = 0.0;
  int ipar = 0;
  if (current->ng > 0)
    return RPDAB1_odassl(odasslResidual, n, n, t, y, yp, tout, info, rtol, atol, settings, stats,
                         idid, rwork, lrw, iwork, liw, &rpar, &ipar, nullptr, odasslIndicators,
                         &current->ng, current->jcross, jroot);
  return RPDAC1(odasslResidual, n, n, t, y, yp, tout, info, rtol, atol, settings, stats, idid,
                rwork, lrw, iwork, liw, &rpar, &ipar, nullptr);
}

// IDASSL without the inline flag and NSPLIT = NEQ.
int callIdassl(const int* n, double* t, double* y, double* yp, const double* tout,
               IntegratorInfo* info, double* rtol, double* atol, IntegratorSettings* settings,
               IntegratorStatistics* stats, int* idid, double* rwork, const int* lrw, int* iwork,
               const int* liw) {
  double rpar = 0.0;
  int ipar = 0;
  const int dims[2] = {*n, *n};
  return RPDAA1_inline(odasslResidual, nullptr, dims, t, y, yp, tout, info, rtol, atol, settings,
                       stats, idid, rwork, lrw, iwork, liw, &rpar, &ipar, nullptr);
}

bool runDae(const char* name, DaeCall entry, const MethodProblem& p, const MethodRunOptions& o,
            MethodRun* run) {
  const auto start = std::chrono::steady_clock::now();
  *run = MethodRun{};
  current = &p;
  if (machineConstants.UROUND == 0.0) drvSetMachineConstants();
  odasslReset();
  idasslReset();
  const int n = p.n;
  std::vector<double> y(p.y0, p.y0 + n), yp = methodStartDerivatives(p), rtol(n, o.rtol), atol(n);
  for (int i = 0; i < n; ++i) atol[i] = p.atol[i] * o.atolScale;
  int lrw = 51 + 3 * p.ng + 9 * n + n * (n + 5), liw = n + 22;
  std::vector<double> rwork(lrw, 0.0);
  std::vector<int> iwork(liw, 0);
  IntegratorInfo info{};
  info.at(INFO_VECTOR_TOL) = 1;
  IntegratorSettings settings{};
  IntegratorStatistics stats{};
  double t = p.t0;
  runOutputs(
      name, p, IDID_TOUT, t, y, stats,
      [&](const double& tout, int* idid) {
        // DASSL's protocol: a call after too much work continues with INFO(1) = 1.
        if (*idid == IDID_MUCH_WORK) info.at(INFO_START) = 1;
        const int r = entry(&n, &t, y.data(), yp.data(), &tout, &info, rtol.data(), atol.data(),
                            &settings, &stats, idid, rwork.data(), &lrw, iwork.data(), &liw);
        if (r != 0) *idid = IDID_IRES_M2;
      },
      [&](MethodRun* r) {
        // Each root function with a root here, and the direction it crosses
        // in along the solution.
        for (int i = 0; i < p.ng && r->nroots < kMethodRunMaxRoots; ++i) {
          if (jroot[i] != 1) continue;
          const double dt = 1e-7 * std::fmax(1.0, std::fabs(t));
          double ys[kMethodRunMaxN], g0[kMethodRunMaxN], g1[kMethodRunMaxN];
          for (int j = 0; j < n; ++j) ys[j] = y[j] + dt * yp[j];
          p.g(t, y.data(), g0);
          p.g(t + dt, ys, g1);
          r->rootT[r->nroots] = t;
          r->rootIndex[r->nroots] = i + 1;
          r->rootDir[r->nroots] = g1[i] > g0[i] ? 1 : -1;
          ++r->nroots;
        }
      },
      run);
  run->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return run->ok;
}

}  // namespace

bool odasslRunner(const MethodProblem& p, const MethodRunOptions& o, MethodRun* run) {
  return runDae("ODASSL", callOdassl, p, o, run);
}

// IDASSL without the inline flag, NSPLIT = NEQ.
bool idasslRunner(const MethodProblem& p, const MethodRunOptions& o, MethodRun* run) {
  return runDae("IDASSL", callIdassl, p, o, run);
}
