// The DASSL runner: the problem's ODE y' = f(t, y) as the residual
// delta = y' - f(t, y) (f evaluated first, then subtracted), the consistent
// y'(0) = f(t0, y0) given by the caller, vector tolerances, the dense
// iteration matrix by difference quotients or from the problem's Jacobian
// (dF/dY + CJ dF/dY' = CJ*I - df/dy). RPDAA1 for problems without roots,
// RPDAB1 otherwise.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "methods/machconst.h"
#include "methods/method.h"
#include "tests/method_runner.h"

namespace {

const MethodProblem* current = nullptr;
double fwork[kMethodRunMaxN];
double jwork[kMethodRunMaxN * kMethodRunMaxN];

int residual(ModelCallControl* ctrl, const double* t, const double* y, const double* yp,
             double* delta, int* ires, double*, int*) {
  if (ctrl->eventPoll == 1) {
    ctrl->eventPoll = 0;
    return 0;
  }
  current->f(*t, y, fwork);
  for (int i = 0; i < current->n; ++i) delta[i] = yp[i] - fwork[i];
  *ires = 0;
  return 0;
}

int iterationMatrix(ModelCallControl*, const double* t, const double* y, const double*, double* pd,
                    const int* ld, const double* cj, double*, int*) {
  const int n = current->n;
  current->jac(*t, y, jwork);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) pd[i + j * *ld] = -jwork[i + j * n] + (i == j ? *cj : 0.0);
  return 0;
}

int indicators(ModelCallControl*, const double* t, const double* y, double* g, double*, int*) {
  current->g(*t, y, g);
  return 0;
}

// The work of one run: kept static, nothing is allocated.
struct Work {
  IntegratorInfo info;
  IntegratorSettings settings;
  IntegratorStatistics stats;
  double y[kMethodRunMaxN], yp[kMethodRunMaxN], rtol[kMethodRunMaxN], atol[kMethodRunMaxN];
  double rwork[50 + 3 * kMethodRunMaxN + 9 * kMethodRunMaxN + kMethodRunMaxN * kMethodRunMaxN];
  int iwork[kMethodRunMaxN + 20];
  int jroot[kMethodRunMaxN];
  int lrw, liw;
};
Work work;

}  // namespace

// DASSL's rows: the stiff problems and the problems with roots (a BDF code
// is not what anyone runs on a non-stiff orbit).
bool dasslSupports(const MethodProblem& p) {
  return p.n <= kMethodRunMaxN && p.ng <= kMethodRunMaxN && (p.stiff || p.ng > 0);
}
bool dasslJacSupports(const MethodProblem& p) { return dasslSupports(p) && p.jac != nullptr; }

bool runDassl(const MethodProblem& p, const MethodRunOptions& o, MethodRun* run) {
  Work* w = &work;
  const auto start = std::chrono::steady_clock::now();
  current = &p;
  drvSetMachineConstants();
  *run = MethodRun{};
  run->ok = true;
  const int n = p.n;
  const int ng = p.ng;
  const bool roots = ng > 0;
  *w = Work{};
  w->info.info[1] = 1;                              // vector tolerances
  if (o.analyticJac && p.jac) w->info.info[4] = 1;  // the iteration matrix from JAC
  for (int i = 0; i < n; ++i) {
    w->y[i] = p.y0[i];
    w->rtol[i] = o.rtol;
    w->atol[i] = p.atol[i] * o.atolScale;
  }
  p.f(p.t0, w->y, w->yp);
  w->lrw = 50 + 3 * ng + 9 * n + n * n;
  w->liw = n + 20;
  double t = p.t0;
  double rpar = 0.0;
  int ipar = 0;
  for (int k = 0; k < p.nout && run->ok; ++k) {
    const double tout = p.tout[k];
    MethodRunOutput& out = run->out[run->nout];
    out.ncalls = 0;
    bool stop = false;
    for (;;) {
      int idid = 0, r;
      ++out.ncalls;
      if (roots)
        r = RPDAB1(residual, &n, &t, w->y, w->yp, &tout, &w->info, w->rtol, w->atol, &w->settings,
                   &w->stats, &idid, w->rwork, &w->lrw, w->iwork, &w->liw, &rpar, &ipar,
                   iterationMatrix, indicators, &ng, p.jcross, w->jroot);
      else
        r = RPDAA1(residual, &n, &t, w->y, w->yp, &tout, &w->info, w->rtol, w->atol, &w->settings,
                   &w->stats, &idid, w->rwork, &w->lrw, w->iwork, &w->liw, &rpar, &ipar,
                   iterationMatrix);
      out.idid = idid;
      if (r != 0 || (idid < 0 && idid != IDID_MUCH_WORK)) {
        run->ok = false;
        std::snprintf(run->message, sizeof run->message, "%s at t = %g: result %d, IDID %d",
                      roots ? "RPDAB1" : "RPDAA1", t, r, idid);
        break;
      }
      if (idid == IDID_MUCH_WORK) {
        w->info.info[0] = 1;
        continue;
      }
      if (idid == IDID_ROOT) {
        for (int i = 0; i < ng && run->nroots < kMethodRunMaxRoots; ++i) {
          if (w->jroot[i] != 1) continue;
          // The direction from the indicator's change along the solution.
          const double dt = 1e-7 * std::fmax(1.0, std::fabs(t));
          double ys[kMethodRunMaxN], g0[kMethodRunMaxN], g1[kMethodRunMaxN];
          for (int j = 0; j < n; ++j) ys[j] = w->y[j] + dt * w->yp[j];
          p.g(t, w->y, g0);
          p.g(t + dt, ys, g1);
          run->rootT[run->nroots] = t;
          run->rootIndex[run->nroots] = i + 1;
          run->rootDir[run->nroots] = g1[i] > g0[i] ? 1 : -1;
          ++run->nroots;
        }
        if (p.stopAtFirstRoot) {
          stop = true;
          break;
        }
        continue;  // on to the same output time
      }
      break;
    }
    if (!run->ok) break;
    methodRecordOutput(&out, t, w->y, n, w->stats);
    ++run->nout;
    if (stop) break;
  }
  run->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  current = nullptr;
  return run->ok;
}
