// Method runners of the multistep family: LSODE1 (Adams, functional
// iteration: MF 10), LSODE2 (BDF, dense iteration matrix from difference
// quotients: MF 22), LSODE2+jac (BDF with the analytic Jacobian: MF 21) and
// LSODAR (automatic Adams/BDF switching with difference quotients, JT 2, and
// root finding), each called through its entry as the classic drivers call
// DLSODE and DLSODAR: one call per output time, ITASK 1, vector tolerances.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "methods/machconst.h"
#include "methods/method.h"
#include "methods/services.h"
#include "tests/method_runner.h"

namespace {

// The problem being run: the integrator callbacks are plain functions.
const MethodProblem* current = nullptr;

int rhs(ModelCallControl*, const double* T, const double* Y, double* YDOT, double*, int*) {
  current->f(*T, Y, YDOT);
  return 0;
}

int jacobian(ModelCallControl*, const double* T, const double* Y, double* PD, const int* NROWPD,
             double*, int*) {
  double full[kMethodRunMaxN * kMethodRunMaxN];
  const int n = current->n;
  current->jac(*T, Y, full);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) PD[i + j * *NROWPD] = full[i + j * n];
  return 0;
}

int indicators(ModelCallControl*, const double* T, const double* Y, double* GOUT, double*, int*) {
  current->g(*T, Y, GOUT);
  return 0;
}

enum Variant { lsode1, lsode2, lsode2Jac, lsodar };

// Rising (+1) or falling (-1) at (t, y): the sign of dg/dt along f.
int crossingDirection(const MethodProblem& p, double t, const double* y, int k) {
  double f[kMethodRunMaxN], y2[kMethodRunMaxN], g1[16], g2[16];
  p.f(t, y, f);
  const double eps = 1e-7;
  for (int i = 0; i < p.n; ++i) y2[i] = y[i] + eps * f[i];
  p.g(t, y, g1);
  p.g(t + eps, y2, g2);
  return g2[k] - g1[k] >= 0.0 ? 1 : -1;
}

bool runMultistep(Variant v, const MethodProblem& p, const MethodRunOptions& o, MethodRun* run) {
  drvSetMachineConstants();
  current = &p;
  const int n = p.n;
  const int ng = v == lsodar ? p.ng : 0;
  double y[kMethodRunMaxN], rtol[kMethodRunMaxN], atol[kMethodRunMaxN];
  for (int i = 0; i < n; ++i) {
    y[i] = p.y0[i];
    rtol[i] = o.rtol;
    atol[i] = p.atol[i] * o.atolScale;
  }
  std::vector<double> rwork(22 + 9 * n + 2 * n * n + 16 * n + 3 * ng + 20);
  std::vector<int> iwork(20 + n);
  const int lrw = static_cast<int>(rwork.size()), liw = static_cast<int>(iwork.size());
  IntegratorInfo info{};
  info.info[1] = 1;                                      // vector tolerances
  if (v == lsode2 || v == lsode2Jac) info.info[15] = 1;  // BDF with chord iteration
  if (v == lsode2Jac) info.info[4] = 1;                  // analytic Jacobian
  IntegratorSettings settings{};
  IntegratorStatistics stats{};
  std::vector<int> jroot(ng > 0 ? ng : 1);
  double rpar = 0.0;
  int ipar = 0;
  double t = p.t0;
  run->ok = true;
  run->nout = 0;
  run->nroots = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < p.nout && run->ok; ++k) {
    MethodRunOutput& out = run->out[run->nout];
    out.ncalls = 0;
    for (;;) {
      int idid = 0;
      int fatal = 0;
      if (v == lsodar)
        fatal = RPDOC1(rhs, &n, &t, y, &p.tout[k], &info, rtol, atol, &settings, &stats, &idid,
                       rwork.data(), &lrw, iwork.data(), &liw, &rpar, &ipar, jacobian, indicators,
                       &ng, p.jcross, jroot.data());
      else
        fatal = RPDOB1(rhs, &n, &t, y, &p.tout[k], &info, rtol, atol, &settings, &stats, &idid,
                       rwork.data(), &lrw, iwork.data(), &liw, &rpar, &ipar, jacobian);
      out.ncalls += 1;
      out.idid = idid;
      if (fatal != 0 || (idid < 0 && idid != IDID_MUCH_WORK)) {
        run->ok = false;
        std::snprintf(run->message, sizeof run->message, "call at t = %g ended with %s %d", t,
                      fatal ? "result" : "IDID", fatal ? fatal : idid);
        break;
      }
      if (idid == IDID_MUCH_WORK) {
        info.info[0] = 1;
        continue;
      }
      if (idid == IDID_ROOT) {
        for (int g = 0; g < ng; ++g)
          if (jroot[g] == 1 && run->nroots < kMethodRunMaxRoots) {
            run->rootT[run->nroots] = t;
            run->rootIndex[run->nroots] = g + 1;
            run->rootDir[run->nroots] = crossingDirection(p, t, y, g);
            run->nroots += 1;
          }
        if (p.stopAtFirstRoot) break;
        continue;
      }
      break;
    }
    methodRecordOutput(&out, t, y, n, stats);
    run->nout += 1;
    if (p.stopAtFirstRoot && run->nroots > 0) break;
  }
  run->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return true;
}

}  // namespace

bool runLsode1(const MethodProblem& p, const MethodRunOptions& o, MethodRun* run) {
  return runMultistep(lsode1, p, o, run);
}
bool runLsode2(const MethodProblem& p, const MethodRunOptions& o, MethodRun* run) {
  return runMultistep(o.analyticJac ? lsode2Jac : lsode2, p, o, run);
}
bool runLsodar(const MethodProblem& p, const MethodRunOptions& o, MethodRun* run) {
  return runMultistep(lsodar, p, o, run);
}

// Adams with functional iteration is for non-stiff problems; LSODE has no root
// finding; the analytic variant needs the problem's Jacobian.
bool supportsLsode1(const MethodProblem& p) { return !p.stiff && p.ng == 0; }
bool supportsLsode2(const MethodProblem& p) { return p.ng == 0; }
bool supportsLsode2Jac(const MethodProblem& p) { return p.ng == 0 && p.jac != nullptr; }
bool supportsLsodar(const MethodProblem&) { return true; }
