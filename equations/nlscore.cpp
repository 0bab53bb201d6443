// The nonlinear solver core: the Powell hybrid method as a reverse-
// communication state machine, with row and column scaling, difference-
// quotient Jacobians, bisection for one unknown and recovery from failed
// evaluations. All state between calls lives in the caller's work array
// (20 doubles + vectors) and work block (20 ints).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "driver/interrupt.h"
#include "driver/msg.h"
#include "equations/las.h"
#include "equations/nls.h"
#include "equations/nlsqr.h"
#include "model/mdlentry.h"

NlsMachineConstants nlsMachineConstants = {0.0, 0.0};

void nlsSetMachineConstants() {
  nlsMachineConstants.epsmch = 2.220446049250313e-16;
  nlsMachineConstants.dwarfBig = DBL_MAX;
}

namespace {

constexpr double epsmch = 2.220446049250313e-16;
constexpr double big = DBL_MAX;

// Internal request codes (returned in INFO).
enum Request {
  reqStart = 1,           // residual at the start point (or a moved start point)
  reqJacobian = 2,        // residual and Jacobian
  reqDifference = 3,      // residual at a difference-quotient point
  reqTrial = 4,           // residual at a trial point
  reqPlot = 5,            // residual at a point of the diagnostic line plot
  reqSearch = 6,          // residual during the sign-change search (n = 1)
  reqEscape = 21,         // residual at a point moved by the escape (returned as INFO 1)
  reqHalfway = 88,        // residual halfway back during the escape
  reqCountdownLast = 11,  // countdown states of the further start codes:
  reqCountdownFirst = 19  // 19 down to 11
};

// Saved integer state (the first 20 ints of the work block).
struct IntState {
  int phase;  // request being answered
  int mode;   // 1 caller's Jacobian, 2 difference quotients
  int nfev, njev, iter;
  int ncsuc, ncfail, nslow1, nslow2;
  int jeval;          // the factorization comes from a fresh Jacobian
  int plotCode;       // result of a solve whose line plot is running (0: none)
  int bracket;        // n = 1: 1 negative seen, 2 positive seen, 4 bisection step
  int dqColumn;       // difference quotients: current column (0-based)
  int dqBackward;     // 1 while the backward point of a central difference is out
  int startFailures;  // failed evaluations at the start point
  int maxfev;
  int slowJacobians;  // slow Jacobian evaluations so far (for scaling and eps)
  int searched;       // n = 1: the sign-change search has run
  int plotCount;      // samples of the line plot; coordinate of the singular-point escape
  int regionSet;      // 0 region not set, 1 set, 2 bounded by the first step
};
// Saved real state (the first 20 doubles of the work array).
struct RealState {
  double fnorm, fnorm1, delta, pnorm, actred, prered, ratio;
  double xneg, xpos;  // n = 1: last points with negative / positive residual
  double xtol, ftol, xnorm;
  double dqH, dqX, dqEps;
  // The sign-change search and the singular-point escape never run at the
  // same time; they share these three values.
  double searchBase;  // search: accepted point; escape: reference residual norm
  double searchStep;  // search: current offset; escape: perturbation step
  double lastStep;    // step of the last trial; escape: the move of the coordinate
  double plotT;       // offset of the line plot as a multiple of the direction
  double plotNorm;    // scaled residual norm at the start of the plot
};
static_assert(sizeof(IntState) <= 20 * sizeof(int), "int state fits the work block");
static_assert(sizeof(RealState) <= 20 * sizeof(double), "real state fits the work array");

// The solver's view of one call.
struct Solver {
  int* INFO;
  int n;
  double* x;
  double* fvec;
  double* fjac;
  int* result;
  const double* nominal;
  const char* const* names;
  IntState s;
  RealState r;
  double* diag;  // scale factors of the unknowns
  double* rs;    // row scale factors of the residual
  double* qtf;
  double* wa1;  // step
  double* wa2;  // accepted x during a trial; update vector
  double* wa3;
  double* wa4;  // accepted residual during a trial / Jacobian
  double* R;    // packed upper triangle
  int* pivots;  // column pivots of R (1-based), or null: R is of J itself
  int debug;

  // Column of the Jacobian that is column k of R (0-based).
  int column(int k) const { return pivots != nullptr ? pivots[k] - 1 : k; }

  bool diagnostics() const { return (debug & 0x100) != 0; }
  bool detailed() const { return (debug & 0x180) == 0x180; }
  double nominalOf(int j) const { return nominal != nullptr ? nominal[j] : 1.0; }
  double scaledNorm() const { return lasSafeNorm(n, fvec); }
};

double safeNorm(int n, const double* v) {
  const double value = lasSafeNorm(n, v);
  return std::isnan(value) ? big : value;
}

void request(Solver& S, int code) {
  S.s.phase = code;
  *S.INFO = code == reqEscape ? reqStart : code;
}

// Residual in fvec is the caller's (unscaled): scale it in place.
void scaleResidual(Solver& S) {
  for (int i = 0; i < S.n; ++i) S.fvec[i] *= S.rs[i];
}
void unscaleResidual(Solver& S) {
  for (int i = 0; i < S.n; ++i) S.fvec[i] /= S.rs[i];
}

void finish(Solver& S, int code) {
  if (code != nlsSolved && S.diagnostics() && S.n == 1 && (S.s.bracket & 3) == 3)
    msgLine("Had interval with sign-change and still failed");
  // The caller gets the residual at x in its own units.
  unscaleResidual(S);
  *S.result = code == 5 ? nlsNoProgress : code;
  S.s.phase = 0;
  *S.INFO = 0;
}

// n = 1: remember where the residual was negative and positive. Once both
// signs are known, a point replaces its side only when it lies inside the
// bracket, so the bracket only shrinks (a re-evaluation at an old point
// outside it does not widen it again).
void recordSign(Solver& S) {
  if (S.n != 1) return;
  const double x = S.x[0];
  const bool both = (S.s.bracket & 3) == 3;
  const bool inside = x > std::fmin(S.r.xneg, S.r.xpos) && x < std::fmax(S.r.xneg, S.r.xpos);
  if (S.fvec[0] < 0) {
    if (!both || inside) S.r.xneg = x;
    S.s.bracket |= 1;
  } else if (S.fvec[0] > 0) {
    if (!both || inside) S.r.xpos = x;
    S.s.bracket |= 2;
  }
}

// Prepares a new Jacobian at the accepted point: keeps the accepted residual
// (unscaled) in wa4 and asks the caller or starts the difference quotients.
void needJacobian(Solver& S);
void differencePoint(Solver& S);

void startDifferences(Solver& S) {
  S.s.dqColumn = 0;
  S.s.dqBackward = 0;
  S.r.dqEps = S.s.slowJacobians > 5 ? 1e-6 : std::sqrt(epsmch);
  differencePoint(S);
}

void differencePoint(Solver& S) {
  const int j = S.s.dqColumn;
  double h = S.r.dqEps * std::fmax(std::fabs(S.x[j]), S.nominalOf(j));
  if (h == 0.0) h = S.r.dqEps;
  S.r.dqH = h;
  S.r.dqX = S.x[j];
  const bool central = S.s.slowJacobians > 5;
  S.s.dqBackward = central && S.s.dqBackward == 0 ? 1 : (central ? 2 : 0);
  // dqBackward: 0 forward only, 1 backward point out, 2 forward point out.
  S.x[j] = S.s.dqBackward == 1 ? S.r.dqX - h : S.r.dqX + h;
  request(S, reqDifference);
}

void needJacobian(Solver& S) {
  unscaleResidual(S);
  memcpy(S.wa4, S.fvec, sizeof(double) * static_cast<size_t>(S.n));
  if (S.s.mode == 1) {
    request(S, reqJacobian);
    return;
  }
  startDifferences(S);
}

void factorAndStep(Solver& S);

// Step 1-4 of an iteration: scaling, QR, dogleg; asks for the trial point.
void takeStep(Solver& S);

// What the factorization found: whether R has zero pivots, how many, and
// how many rows of the Jacobian are zero with a zero residual.
struct FactorInfo {
  bool singular;
  int zeroPivots;
  int zeroRowsZeroResidual;
};

FactorInfo factor(Solver& S) {
  const int n = S.n;
  FactorInfo info{false, 0, 0};
  for (int i = 0; i < n; ++i) {
    bool zero = S.fvec[i] == 0.0;
    for (int j = 0; j < n && zero; ++j) zero = S.fjac[i + static_cast<size_t>(j) * n] == 0.0;
    info.zeroRowsZeroResidual += zero;
  }
  // Row scaling 1/(1 + sum |J(i,j)| (nominal(j) + |x(j)|)).
  for (int i = 0; i < n; ++i) {
    double sum = 0.0;
    for (int j = 0; j < n; ++j)
      sum +=
          std::fabs(S.fjac[i + static_cast<size_t>(j) * n]) * (S.nominalOf(j) + std::fabs(S.x[j]));
    if (S.detailed()) {
      char line[120];
      snprintf(line, sizeof line, "Residual scale row %d, J_sum=%g", i + 1, sum);
      msgLine(line);
    } else if (S.diagnostics() && sum == 0.0) {
      char line[120];
      snprintf(line, sizeof line, "Row %d of Jacobian is zero", i + 1);
      msgLine(line);
    }
    S.rs[i] = std::isfinite(sum) ? 1.0 / (1.0 + sum) : 1.0;
  }
  if (S.diagnostics())
    for (int j = 0; j < n; ++j) {
      bool zero = true;
      for (int i = 0; i < n && zero; ++i) zero = S.fjac[i + static_cast<size_t>(j) * n] == 0.0;
      if (!zero) continue;
      char line[520];
      if (S.names != nullptr)
        snprintf(line, sizeof line, "Column %d (%.400s) of Jacobian is zero", j + 1,
                 S.names[j] ? S.names[j] : "");
      else
        snprintf(line, sizeof line, "Column %d of Jacobian is zero", j + 1);
      msgLine(line);
    }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) S.fjac[i + static_cast<size_t>(j) * n] *= S.rs[i];
  scaleResidual(S);
  S.r.fnorm = safeNorm(n, S.fvec);
  // Scale factors of the unknowns.
  for (int j = 0; j < n; ++j) {
    const double d = 1.0 / (S.nominalOf(j) + std::fabs(S.x[j]));
    if (S.s.iter == 1 || S.s.slowJacobians < 6 || d < S.diag[j]) S.diag[j] = d;
  }
  // QR, Q' f, R and Q.
  nlsQrFactor(n, S.fjac, n, S.pivots, S.wa1, S.wa2, S.wa3);
  memcpy(S.qtf, S.fvec, sizeof(double) * static_cast<size_t>(n));
  nlsQrApplyTranspose(n, S.fjac, n, S.qtf);
  bool singular = false;
  double rmax = 0.0, rmin = big;
  for (int j = 0; j < n; ++j) {
    int l = j;
    for (int i = 0; i < j; ++i) {
      S.R[l] = S.fjac[i + static_cast<size_t>(j) * n];
      l += n - i - 1;
    }
    S.R[l] = S.wa1[j];
    if (S.wa1[j] == 0.0) {
      singular = true;
      info.zeroPivots += 1;
    }
    rmax = std::fmax(rmax, std::fabs(S.wa1[j]));
    rmin = std::fmin(rmin, std::fabs(S.wa1[j]));
  }
  if (S.detailed() && rmin > 0.0)
    msgRealValue("Condition estimate of Jacobian matrix", rmax / rmin);
  if (S.diagnostics() && singular) msgLine("Singular Jacobian matrix");
  nlsQrForm(n, S.fjac, n, S.wa1);
  S.s.jeval = 1;
  S.s.ncfail = 0;
  if (S.s.iter == 1 && S.s.regionSet == 0) {
    // The region is set once: after a failed first trial it keeps shrinking.
    for (int j = 0; j < n; ++j) S.wa3[j] = S.diag[j] * S.x[j];
    S.r.xnorm = lasSafeNorm(n, S.wa3);
    S.r.delta = 100.0;
    S.s.regionSet = 1;
  }
  info.singular = singular;
  return info;
}

// Packed position of (i, j) of R, 0-based, i <= j.
struct PackedPosition {
  int n;
  int operator()(int i, int j) const { return i * n - (i * (i - 1)) / 2 + (j - i); }
};

// Gauss-Newton direction: R x = Q'f by back substitution, in the column
// order of R; a component above 1e200 in magnitude scales what is computed
// so far by 1e-50 instead of overflowing.
void gaussNewton(const Solver& S, double* x) {
  const int n = S.n;
  const double* r = S.R;
  const double* qtb = S.qtf;
  const PackedPosition pos{n};
  double scale = 1.0;  // applied to the right-hand side not yet used
  for (int j = n - 1; j >= 0; --j) {
    double sum = 0.0;
    for (int i = j + 1; i < n; ++i) sum += r[pos(j, i)] * x[i];
    double temp = r[pos(j, j)];
    if (temp == 0.0) {
      for (int i = 0; i <= j; ++i) temp = std::fmax(temp, std::fabs(r[pos(i, j)]));
      temp = epsmch * temp;
      if (temp == 0.0) temp = epsmch;
    }
    double v = (qtb[j] * scale - sum) / temp;
    if (std::fabs(v) > 1e200) {
      scale *= 1e-50;
      for (int i = j + 1; i < n; ++i) x[i] *= 1e-50;
      v = (qtb[j] * scale - sum * 1e-50) / temp;
    }
    x[j] = v;
  }
}

// The dogleg step (MINPACK DOGLEG) into wa1, with the overflow-protected
// Gauss-Newton direction and the full Gauss-Newton step while a
// difference-quotient Jacobian of an integrator perturbs the model. The
// step is computed in the column order of R: diag holds the scale factors
// in that order.
void dogleg(Solver& S, const double* diag) {
  const int n = S.n;
  double* x = S.wa1;
  double* wa1 = S.wa2;
  double* wa2 = S.wa3;
  const double* r = S.R;
  const double* qtb = S.qtf;
  const PackedPosition pos{n};
  gaussNewton(S, x);
  if (jacobianFlag != 0) return;
  for (int j = 0; j < n; ++j) {
    wa1[j] = 0.0;
    wa2[j] = diag[j] * x[j];
  }
  const double qnorm = lasSafeNorm(n, wa2);
  if (qnorm <= S.r.delta) return;
  for (int j = 0; j < n; ++j) {
    const double temp = qtb[j];
    for (int i = j; i < n; ++i) wa1[i] += r[pos(j, i)] * temp;
    wa1[j] /= diag[j];
  }
  const double gnorm = lasSafeNorm(n, wa1);
  double sgnorm = 0.0;
  double alpha = S.r.delta / qnorm;
  if (gnorm != 0.0) {
    for (int j = 0; j < n; ++j) wa1[j] = (wa1[j] / gnorm) / diag[j];
    for (int j = 0; j < n; ++j) {
      double sum = 0.0;
      for (int i = j; i < n; ++i) sum += r[pos(j, i)] * wa1[i];
      wa2[j] = sum;
    }
    const double temp = lasSafeNorm(n, wa2);
    sgnorm = (gnorm / temp) / temp;
    alpha = 0.0;
    if (sgnorm < S.r.delta) {
      const double bnorm = lasSafeNorm(n, qtb);
      const double dq = S.r.delta / qnorm, sd = sgnorm / S.r.delta;
      double t = (bnorm / gnorm) * (bnorm / qnorm) * sd;
      t = t - dq * sd * sd + std::sqrt((t - dq) * (t - dq) + (1.0 - dq * dq) * (1.0 - sd * sd));
      alpha = (dq * (1.0 - sd * sd)) / t;
    }
  }
  const double temp = (1.0 - alpha) * std::fmin(sgnorm, S.r.delta);
  for (int j = 0; j < n; ++j) x[j] = temp * wa1[j] + alpha * x[j];
}

void takeStep(Solver& S) {
  const int n = S.n;
  if (S.pivots != nullptr) {
    // wa4 is free until the accepted residual is kept below.
    for (int k = 0; k < n; ++k) S.wa4[k] = S.diag[S.column(k)];
    dogleg(S, S.wa4);
    for (int k = 0; k < n; ++k) S.wa2[S.column(k)] = S.wa1[k];
    memcpy(S.wa1, S.wa2, sizeof(double) * static_cast<size_t>(n));
  } else {
    dogleg(S, S.diag);
  }
  for (int j = 0; j < n; ++j) S.wa1[j] = -S.wa1[j];
  S.s.bracket &= ~4;
  if (n == 1 && (S.s.bracket & 3) == 3) {
    const double lo = std::fmin(S.r.xneg, S.r.xpos), hi = std::fmax(S.r.xneg, S.r.xpos);
    const double xt = S.x[0] + S.wa1[0];
    if (!(xt > lo && xt < hi)) {
      S.wa1[0] = 0.5 * (S.r.xneg + S.r.xpos) - S.x[0];
      S.s.bracket |= 4;
      if (S.detailed()) msgLine("Using bisection");
    }
  }
  for (int j = 0; j < n; ++j) S.wa3[j] = S.diag[j] * S.wa1[j];
  S.r.pnorm = lasSafeNorm(n, S.wa3);
  if (S.s.iter == 1 && S.s.regionSet == 1) {
    S.r.delta = std::fmin(S.r.delta, S.r.pnorm);
    S.s.regionSet = 2;
  }
  // Keep the accepted point and residual; the caller evaluates at the trial.
  memcpy(S.wa2, S.x, sizeof(double) * static_cast<size_t>(n));
  memcpy(S.wa4, S.fvec, sizeof(double) * static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) S.x[j] += S.wa1[j];
  request(S, reqTrial);
}

// n = 1 without a bracket: walk away from the accepted point with a step
// that changes sign and grows by 1.1 per evaluation until residuals of both
// signs are known.
bool searchWanted(const Solver& S) {
  return S.n == 1 && (S.s.bracket & 3) != 3 && S.s.searched == 0;
}

void startSearch(Solver& S) {
  if (S.detailed()) msgLine("Line search to find interval with sign change");
  S.s.searched = 1;
  S.r.searchBase = S.x[0];
  double step = S.r.lastStep;
  if (step == 0.0) step = 1e-3 * (std::fabs(S.x[0]) + S.nominalOf(0));
  S.r.searchStep = step;
  S.wa4[0] = S.fvec[0];  // the accepted residual (scaled)
  S.x[0] = S.r.searchBase + S.r.searchStep;
  request(S, reqSearch);
}

void afterSearch(Solver& S, bool failed) {
  if (!failed) {
    scaleResidual(S);
    recordSign(S);
  }
  if ((S.s.bracket & 3) == 3) {
    // Both signs known: back to the accepted point, new Jacobian; the
    // bracket now guides the steps.
    S.x[0] = S.r.searchBase;
    S.fvec[0] = S.wa4[0];
    needJacobian(S);
    return;
  }
  S.r.searchStep *= -1.1;
  if (std::fabs(S.r.searchStep) > 1e9 || S.s.nfev >= S.s.maxfev) {
    S.x[0] = S.r.searchBase;
    S.fvec[0] = S.wa4[0];
    finish(S, std::fabs(S.r.searchStep) > 1e9 ? 5 : nlsBudgetUsed);
    return;
  }
  S.x[0] = S.r.searchBase + S.r.searchStep;
  request(S, reqSearch);
}

// Diagnostic line plot at the end of a failed solve: the scaled residual
// norm at points along the last search direction (in wa1), on both sides
// at growing distance, printed as a matrix the user can plot.
void plotPoint(Solver& S) {
  for (int j = 0; j < S.n; ++j) S.x[j] = S.wa2[j] + S.r.plotT * S.wa1[j];
  request(S, reqPlot);
}

void startPlot(Solver& S, int code) {
  const int n = S.n;
  S.s.plotCode = code;
  S.s.plotCount = 0;
  S.r.plotNorm = S.r.fnorm;
  S.r.plotT = 0.001;
  // The accepted point and residual are kept in wa2 and wa4.
  memcpy(S.wa2, S.x, sizeof(double) * static_cast<size_t>(n));
  memcpy(S.wa4, S.fvec, sizeof(double) * static_cast<size_t>(n));
  msgLine("Line search: DX-norm scaled-residua-norm residual (unscaled)");
  msgTextVector("Search direction ", S.wa1, n, 17);
  msgLine("To investigate the properties of the function, you can plot the ");
  msgLine("function in the search direction by pasting the following ");
  msgLine("commands in the Korvex command window:");
  msgLine("  Amat={<...>};");
  msgLine("  plotArray(Amat[:,1],Amat[:,2],-1);");
  msgLine("If the graph has discontinuities, local minima above zero,");
  msgLine(" and/or knees this explains the problem.");
  msgLine("Amat={");
  plotPoint(S);
}

void endPlot(Solver& S) {
  memcpy(S.x, S.wa2, sizeof(double) * static_cast<size_t>(S.n));
  memcpy(S.fvec, S.wa4, sizeof(double) * static_cast<size_t>(S.n));
  const int code = S.s.plotCode;
  S.s.plotCode = 0;
  finish(S, code);
}

void afterPlot(Solver& S, bool failed) {
  const int n = S.n;
  if (failed) {
    msgLine("};");
    endPlot(S);
    return;
  }
  S.s.plotCount += 1;
  char line[2000];
  double offsetNorm = 0.0;
  for (int j = 0; j < n; ++j) S.wa3[j] = S.r.plotT * S.wa1[j] * S.diag[j];
  offsetNorm = lasSafeNorm(n, S.wa3);
  for (int i = 0; i < n; ++i) S.wa3[i] = S.fvec[i] * S.rs[i];
  const double norm = safeNorm(n, S.wa3);
  int len =
      snprintf(line, sizeof line, "{ %.16g, %.16g", S.r.plotT < 0 ? -offsetNorm : offsetNorm, norm);
  for (int i = 0; i < n && len < 1900; ++i)
    len += snprintf(line + len, sizeof line - static_cast<size_t>(len), ", %.16g", S.fvec[i]);
  const double nextT = S.r.plotT * -1.1;
  const bool more =
      (norm < 1.1 * S.r.plotNorm || S.s.plotCount < 20 || (n == 1 && norm < 1000 * S.r.plotNorm)) &&
      std::fabs(nextT) * lasSafeNorm(n, S.wa1) < 1e100 && S.s.plotCount < 2000;
  snprintf(line + len, sizeof line - static_cast<size_t>(len), more ? "}," : "};");
  msgLine(line);
  if (!more) {
    msgLine("plotArray(Amat[:,1],Amat[:,2],-1);");
    endPlot(S);
    return;
  }
  S.r.plotT = nextT;
  plotPoint(S);
}

// Termination tests after a trial (order matters). Returns the code or 0.
int terminationCode(Solver& S) {
  const bool small = S.r.pnorm <= S.r.ftol && S.r.fnorm <= S.r.ftol;
  if (small) return nlsSolved;
  int code = 0;
  if (S.s.nfev >= S.s.maxfev) {
    code = nlsBudgetUsed;
  } else if (0.1 * std::fmax(0.1 * S.r.delta, S.r.pnorm) <= epsmch) {
    code = nlsNoImprovement;
    if (S.diagnostics()) msgRealValue("Cannot reach precision since step bound is", S.r.delta);
  } else if (S.s.nslow2 >= 10) {
    code = nlsNoProgress;
    if (S.diagnostics()) msgLine("Too many Jacobian evaluations due to slow iterations");
  } else if (S.s.nslow1 >= 45) {
    code = 5;
    if (S.diagnostics()) msgLine("Too many slow iterations with no progress");
  }
  if (code != 0 && S.r.pnorm <= S.r.xtol && S.r.fnorm <= S.r.xtol) return nlsSolved;
  return code;
}

// The trial residual is in fvec (or failed): ratio test, acceptance,
// counters, termination, update or new Jacobian.
void afterTrial(Solver& S, bool failed) {
  const int n = S.n;
  S.r.lastStep = S.wa1[0];
  if (failed) {
    if (S.detailed()) msgLine("Handled error by setting error to max");
    S.r.fnorm1 = big;
  } else {
    scaleResidual(S);
    S.r.fnorm1 = safeNorm(n, S.fvec);
    recordSign(S);
  }
  S.r.actred = -1.0;
  if (S.r.fnorm1 < S.r.fnorm) {
    const double q = S.r.fnorm1 / S.r.fnorm;
    S.r.actred = 1.0 - q * q;
  }
  // Predicted reduction from R and Q'f: wa3 := qtf + R p.
  for (int i = 0, l = 0; i < n; ++i) {
    double sum = 0.0;
    for (int j = i; j < n; ++j) sum += S.R[l++] * S.wa1[S.column(j)];
    S.wa3[i] = S.qtf[i] + sum;
  }
  const double temp = lasSafeNorm(n, S.wa3);
  S.r.prered = 0.0;
  if (temp < S.r.fnorm) {
    const double q = temp / S.r.fnorm;
    S.r.prered = 1.0 - q * q;
  }
  S.r.ratio = S.r.prered > 0.0 ? S.r.actred / S.r.prered : 0.0;
  if (S.detailed()) {
    msgRealValue("Old Residual", S.r.fnorm);
    msgRealValue("Predicted relative decrease", S.r.prered);
    if (failed)
      msgLine("Failed to evaluate");
    else
      msgRealValue("Actual relative decrease", S.r.actred);
  }
  if (S.r.ratio < 0.1) {
    S.s.ncsuc = 0;
    S.s.ncfail += 1;
    S.r.delta *= 0.5;
  } else {
    S.s.ncfail = 0;
    S.s.ncsuc += 1;
    if (S.r.ratio >= 0.5 || S.s.ncsuc > 1) S.r.delta = std::fmax(S.r.delta, S.r.pnorm / 0.5);
    if (std::fabs(S.r.ratio - 1.0) <= 0.1) S.r.delta = S.r.pnorm / 0.5;
  }
  const double oldFnorm = S.r.fnorm;
  const bool accepted = S.r.ratio >= 1e-4 && !failed;
  if (accepted) {
    // wa2 (the previous point) is free once the step is accepted; wa3 still
    // holds qtf + R p for the update.
    for (int j = 0; j < n; ++j) S.wa2[j] = S.diag[j] * S.x[j];
    S.r.xnorm = lasSafeNorm(n, S.wa2);
    S.r.fnorm = S.r.fnorm1;
    S.s.iter += 1;
  }
  S.s.nslow1 += 1;
  if (S.r.actred >= 0.001) S.s.nslow1 = 0;
  if (S.s.jeval) S.s.nslow2 += 1;
  if (S.r.actred >= 0.1) S.s.nslow2 = 0;
  if (S.s.jeval && S.r.actred < 0.1) S.s.slowJacobians += 1;

  // Broyden sums need the (scaled) trial residual while it is still in fvec.
  const bool newJacobian =
      failed || S.s.ncfail >= 3 || (S.r.fnorm1 >= 10.0 * oldFnorm && S.r.actred <= -1.0);
  if (!accepted) {
    // Back to the accepted point; wa2 becomes free.
    memcpy(S.x, S.wa2, sizeof(double) * static_cast<size_t>(n));
  }
  int code = terminationCode(S);
  if (code == 0 && !newJacobian) {
    for (int j = 0; j < n; ++j) {
      double sum = 0.0;
      for (int i = 0; i < n; ++i) sum += S.fjac[i + static_cast<size_t>(j) * n] * S.fvec[i];
      S.wa2[j] = (sum - S.wa3[j]) / S.r.pnorm;
      S.wa1[j] = S.diag[j] * ((S.diag[j] * S.wa1[j]) / S.r.pnorm);
      if (accepted) S.qtf[j] = sum;
    }
  }
  if (!accepted) memcpy(S.fvec, S.wa4, sizeof(double) * static_cast<size_t>(n));
  if (code != 0) {
    if (code != nlsSolved && S.diagnostics()) {
      startPlot(S, code);
      return;
    }
    finish(S, code);
    return;
  }
  if (searchWanted(S) && S.s.nslow1 > 4) {
    startSearch(S);
    return;
  }
  if (newJacobian) {
    needJacobian(S);
    return;
  }
  // The update vector in the column order of R (wa4 is free here).
  const double* u = S.wa1;
  if (S.pivots != nullptr) {
    for (int k = 0; k < n; ++k) S.wa4[k] = S.wa1[S.column(k)];
    u = S.wa4;
  }
  const bool sing = nlsRankOneUpdate(n, S.R, u, S.wa2, S.wa3);
  nlsApplyRotations(n, n, S.fjac, n, S.wa2, S.wa3);
  nlsApplyRotations(1, n, S.qtf, 1, S.wa2, S.wa3);
  S.s.jeval = 0;
  if (sing) {
    needJacobian(S);
    return;
  }
  takeStep(S);
}

// Singular-point escape (bracket bits 32 active, 64 given up): from a point
// with a singular Jacobian and a non-zero residual the coordinates are
// moved in turn by step * max(|x(j)|, 1), each followed by a new residual
// and Jacobian, until a non-singular Jacobian is found. After each sweep the
// step changes sign and, when it was negative, grows tenfold (twofold from
// 0.00015 on); beyond 0.2 the escape gives up and difference quotients are
// used from then on. The residual in fvec is unscaled while moving.
enum { escapeActive = 32, escapeGivenUp = 64 };

bool escapeWanted(const Solver& S, const FactorInfo& fi) {
  return fi.singular && S.r.fnorm > 0.0 && fi.zeroPivots != fi.zeroRowsZeroResidual &&
         (S.s.bracket & (escapeActive | escapeGivenUp)) == 0 &&
         !(S.n == 1 && (S.s.bracket & 3) == 3);
}

void moveCoordinate(Solver& S) {
  if (S.s.nfev >= S.s.maxfev) {
    scaleResidual(S);
    S.s.bracket &= ~escapeActive;
    finish(S, nlsBudgetUsed);
    return;
  }
  const int j = S.s.plotCount;
  memcpy(S.wa4, S.fvec, sizeof(double) * static_cast<size_t>(S.n));
  S.r.lastStep = S.r.searchStep * std::fmax(std::fabs(S.x[j]), 1.0);
  S.x[j] += S.r.lastStep;
  request(S, S.s.mode == 1 ? reqJacobian : reqEscape);
}

void giveUpEscape(Solver& S) {
  S.s.bracket = (S.s.bracket & ~escapeActive) | escapeGivenUp;
  if (S.diagnostics() && S.s.mode != 2) msgLine("Using Numeric Jacobian");
  S.s.mode = 2;
  scaleResidual(S);
  needJacobian(S);
}

void advanceEscape(Solver& S) {
  S.s.plotCount += 1;
  if (S.s.plotCount >= S.n) {
    S.s.plotCount = 0;
    double& step = S.r.searchStep;
    if (step > 0)
      step = -step;
    else
      step = -step * (std::fabs(step) >= 0.00015 ? 2.0 : 10.0);
    if (std::fabs(step) > 0.2) {
      giveUpEscape(S);
      return;
    }
  }
  moveCoordinate(S);
}

void startEscape(Solver& S) {
  S.s.bracket |= escapeActive;
  S.r.searchBase = S.r.fnorm;
  S.r.searchStep = 1e-5;
  S.s.plotCount = 0;
  unscaleResidual(S);
  moveCoordinate(S);
}

// A moved point could not be evaluated: back to where it was, next one.
void escapeFailedPoint(Solver& S) {
  S.x[S.s.plotCount] -= S.r.lastStep;
  memcpy(S.fvec, S.wa4, sizeof(double) * static_cast<size_t>(S.n));
  advanceEscape(S);
}

// The moved point's Jacobian is factored (fvec scaled, fnorm its norm).
void escapeAfterJacobian(Solver& S, const FactorInfo& fi) {
  if (fi.singular) {
    unscaleResidual(S);
    advanceEscape(S);
    return;
  }
  if (S.r.fnorm > S.r.searchBase) {
    if (S.diagnostics()) msgLine("Have found non-singular matrix, but larger error");
    S.x[S.s.plotCount] -= 0.5 * S.r.lastStep;
    request(S, reqHalfway);
    return;
  }
  S.s.bracket &= ~escapeActive;
  if (S.s.iter == 1) S.r.delta = std::fmin(S.r.delta, std::fabs(0.1 * S.r.searchStep));
  takeStep(S);
}

void afterHalfway(Solver& S, bool failed) {
  S.s.bracket &= ~escapeActive;
  if (failed) {
    S.x[S.s.plotCount] -= 0.5 * S.r.lastStep;
    memcpy(S.fvec, S.wa4, sizeof(double) * static_cast<size_t>(S.n));
    giveUpEscape(S);
    return;
  }
  scaleResidual(S);
  needJacobian(S);
}

void afterEscapeResidual(Solver& S, bool failed) {
  if (failed) {
    escapeFailedPoint(S);
    return;
  }
  memcpy(S.wa4, S.fvec, sizeof(double) * static_cast<size_t>(S.n));
  startDifferences(S);
}

void factorAndStep(Solver& S) {
  bool signFlip = false;
  if (S.n == 1) {
    // Bracket flags 8/16: the sign of the derivative at the first Jacobian.
    const bool positive = S.fjac[0] > 0;
    if ((S.s.bracket & 8) == 0) {
      S.s.bracket |= 8 | (positive ? 16 : 0);
    } else {
      signFlip = positive != ((S.s.bracket & 16) != 0) && S.fjac[0] != 0.0;
    }
  }
  const FactorInfo fi = factor(S);
  if ((S.s.bracket & escapeActive) != 0) {
    escapeAfterJacobian(S, fi);
    return;
  }
  if (escapeWanted(S, fi)) {
    startEscape(S);
    return;
  }
  if (signFlip && searchWanted(S)) {
    startSearch(S);
    return;
  }
  takeStep(S);
}

// A difference point was evaluated (or failed).
void afterDifference(Solver& S, bool failed) {
  const int n = S.n;
  const int j = S.s.dqColumn;
  double* col = S.fjac + static_cast<size_t>(j) * n;
  if (failed) {
    if (S.detailed()) msgLine("Error for numeric Jacobian");
    // Take the difference on the other side instead; a second failure
    // leaves the column zero.
    if (S.s.dqBackward == 0 && S.r.dqH > 0) {
      S.r.dqH = -S.r.dqH;
      S.x[j] = S.r.dqX + S.r.dqH;
      S.s.dqBackward = 3;
      request(S, reqDifference);
      return;
    }
    for (int i = 0; i < n; ++i) col[i] = 0.0;
  } else if (S.s.dqBackward == 1) {
    // Backward point: keep its quotient, then the forward one.
    for (int i = 0; i < n; ++i) col[i] = (S.wa4[i] - S.fvec[i]) / S.r.dqH;
    S.x[j] = S.r.dqX + S.r.dqH;
    S.s.dqBackward = 2;
    request(S, reqDifference);
    return;
  } else if (S.s.dqBackward == 2) {
    // The column's sum of magnitudes (both quotients) bounds the
    // disagreement that is reported.
    double sumMag = 0.0;
    for (int i = 0; i < n; ++i)
      sumMag += std::fabs((S.fvec[i] - S.wa4[i]) / S.r.dqH) + std::fabs(col[i]);
    for (int i = 0; i < n; ++i) {
      const double forward = (S.fvec[i] - S.wa4[i]) / S.r.dqH;
      if (S.detailed() && std::fabs(forward - col[i]) > 0.001 * sumMag) {
        char line[600];
        snprintf(line, sizeof line, "Jacobian element(%d %.400s,%d)= is %g or %g [sum=%g]", i + 1,
                 S.names && S.names[j] ? S.names[j] : "", j + 1, col[i], forward, sumMag);
        msgLine(line);
      }
      col[i] = 0.5 * (forward + col[i]);
    }
  } else {
    for (int i = 0; i < n; ++i) col[i] = (S.fvec[i] - S.wa4[i]) / S.r.dqH;
  }
  S.x[j] = S.r.dqX;
  S.s.dqColumn += 1;
  if (S.s.dqColumn < n) {
    S.s.dqBackward = 0;
    differencePoint(S);
    return;
  }
  // All columns: the residual at the accepted point is the base residual.
  memcpy(S.fvec, S.wa4, sizeof(double) * static_cast<size_t>(n));
  factorAndStep(S);
}

void afterStartEvaluation(Solver& S, bool failed) {
  const int n = S.n;
  if (failed) {
    S.s.startFailures += 1;
    if (S.s.startFailures == 1) {
      if (S.detailed()) msgLine("Trying to modify values.");
      for (int j = 0; j < n; ++j) S.x[j] += (std::fabs(S.x[j]) + S.nominalOf(j)) * 1e-8;
      request(S, reqStart);
      return;
    }
    for (int i = 0; i < n; ++i) S.fvec[i] = big;
    S.r.fnorm = big;
    finish(S, 5);
    return;
  }
  S.r.fnorm = safeNorm(n, S.fvec);
  recordSign(S);
  needJacobian(S);
}

void afterJacobian(Solver& S, bool failed) {
  if (failed && (S.s.bracket & escapeActive) != 0) {
    escapeFailedPoint(S);
    return;
  }
  if (failed) {
    // Fall back to difference quotients around the accepted point.
    memcpy(S.fvec, S.wa4, sizeof(double) * static_cast<size_t>(S.n));
    if (S.diagnostics() && S.s.mode != 2) msgLine("Using Numeric Jacobian");
    S.s.mode = 2;
    startDifferences(S);
    return;
  }
  S.s.njev += 1;
  recordSign(S);
  factorAndStep(S);
}

// qtf := Q' fvec with the orthogonal factor kept in fjac.
void applyKeptQ(Solver& S) {
  const int n = S.n;
  for (int j = 0; j < n; ++j) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += S.fjac[i + static_cast<size_t>(j) * n] * S.fvec[i];
    S.qtf[j] = sum;
  }
}

// Further start codes (-12..-19, -21..-30): a countdown of full
// Gauss-Newton steps with one factorization, kept unchanged. The residual
// at each trial point is requested with INFO = the countdown state
// (19..11); after the one of state 11 the solve ends as solved, otherwise
// the next step follows with the state one lower. A failed evaluation
// returns to the last point and continues with the regular iteration.
void countdownStep(Solver& S, int state) {
  const int n = S.n;
  gaussNewton(S, S.wa1);
  for (int k = 0; k < n; ++k) S.wa2[S.column(k)] = -S.wa1[k];
  memcpy(S.wa1, S.wa2, sizeof(double) * static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) S.wa3[j] = S.diag[j] * S.wa1[j];
  S.r.pnorm = lasSafeNorm(n, S.wa3);
  memcpy(S.wa2, S.x, sizeof(double) * static_cast<size_t>(n));
  memcpy(S.wa4, S.fvec, sizeof(double) * static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) S.x[j] += S.wa1[j];
  request(S, state);
}

void afterCountdown(Solver& S, bool failed) {
  const int n = S.n;
  if (failed) {
    memcpy(S.x, S.wa2, sizeof(double) * static_cast<size_t>(n));
    memcpy(S.fvec, S.wa4, sizeof(double) * static_cast<size_t>(n));
    needJacobian(S);
    return;
  }
  scaleResidual(S);
  S.r.fnorm = safeNorm(n, S.fvec);
  recordSign(S);
  if (S.s.phase <= reqCountdownLast) {
    finish(S, nlsSolved);
    return;
  }
  applyKeptQ(S);
  countdownStep(S, S.s.phase - 1);
}

// The kept pivots of a restart: 1..n each once.
bool isPermutation(int n, const int* p) {
  long seen = 0;
  for (int k = 0; k < n; ++k) {
    if (p[k] < 1 || p[k] > n) return false;
    seen += p[k];
  }
  if (seen != static_cast<long>(n) * (n + 1) / 2) return false;
  for (int k = 0; k < n; ++k)
    for (int l = k + 1; l < n; ++l)
      if (p[k] == p[l]) return false;
  return true;
}

}  // namespace

int KorNL(int* INFO, int mode, int n, double* x, double* fvec, double* fjac, double tol1,
          double tol2, int* result, double* work, int /*lwork*/, int* iblock, const double* nominal,
          const char* const* names, int* pivots) {
  Solver S;
  S.INFO = INFO;
  S.n = n;
  S.x = x;
  S.fvec = fvec;
  S.fjac = fjac;
  S.result = result;
  S.nominal = nominal;
  S.names = names;
  S.pivots = pivots;
  S.debug = modelState.debugFlags;
  if (n < 1 || work == nullptr || iblock == nullptr) {
    *result = nlsImproperInput;
    *INFO = 0;
    return 0;
  }
  S.diag = work + 20;
  S.rs = S.diag + n;
  S.qtf = S.rs + n;
  S.wa1 = S.qtf + n;
  S.wa2 = S.wa1 + n;
  S.wa3 = S.wa2 + n;
  S.wa4 = S.wa3 + n;
  S.R = S.wa4 + n;

  if (*INFO <= 0) {
    const int start = *INFO;
    const bool restart = start <= -20 && start >= -30;
    IntState previous{};
    memcpy(&previous, iblock, sizeof previous);
    S.s = IntState{};
    S.r = RealState{};
    if (restart) {
      // The kept factorization is reused; the region starts afresh and is
      // bounded by the first step.
      S.r.delta = 100.0;
      S.s.regionSet = 1;
      S.s.slowJacobians = previous.slowJacobians;
    }
    S.s.mode = mode == 3 ? 1 : mode;
    if (mode < 1 || mode > 3) {
      *result = nlsImproperInput;
      *INFO = 0;
      return 0;
    }
    S.r.xtol = std::sqrt(static_cast<double>(n)) * tol1;
    if (!(S.r.xtol > 0)) S.r.xtol = std::sqrt(epsmch);
    S.r.ftol = std::fmin(std::sqrt(static_cast<double>(n)) * tol2, S.r.xtol);
    S.s.maxfev = (mode == 2 ? 200 : 100) * (n + 1);
    bool proper = S.r.xtol >= 0;
    if (nominal != nullptr)
      for (int j = 0; j < n; ++j) proper = proper && nominal[j] > 0;
    if (!proper) {
      *result = nlsImproperInput;
      *INFO = 0;
      return 0;
    }
    S.s.iter = 1;
    if (!restart) {
      for (int j = 0; j < n; ++j) {
        S.diag[j] = nominal != nullptr ? nominal[j] : 1.0;
        S.rs[j] = 1.0;
      }
    }
    if (restart && pivots != nullptr && !isPermutation(n, pivots)) {
      // The kept factorization was made without pivoting.
      for (int k = 0; k < n; ++k) pivots[k] = k + 1;
    }
    if (restart) {
      // Residual at x evaluated; reuse scaling, R and Q (in fjac).
      S.s.nfev = 1;
      scaleResidual(S);
      S.r.fnorm = safeNorm(n, fvec);
      recordSign(S);
      applyKeptQ(S);
      for (int j = 0; j < n; ++j) S.wa3[j] = S.diag[j] * x[j];
      S.r.xnorm = lasSafeNorm(n, S.wa3);
      if (start == -20)
        takeStep(S);
      else
        countdownStep(S, std::min(static_cast<int>(reqCountdownFirst), -start - 10));
    } else if (start <= -12 && start >= -19) {
      // Residual and Jacobian at x evaluated: one factorization for the
      // countdown.
      S.s.nfev = 1;
      S.s.njev = 1;
      S.r.fnorm = safeNorm(n, fvec);
      recordSign(S);
      factor(S);
      if (mode == 3) S.s.mode = 2;
      countdownStep(S, -start);
    } else if (start == -11) {
      // Residual and Jacobian at x were evaluated just before.
      S.s.nfev = 1;
      S.s.njev = 1;
      S.r.fnorm = safeNorm(n, fvec);
      recordSign(S);
      memcpy(S.wa4, fvec, sizeof(double) * static_cast<size_t>(n));
      factorAndStep(S);
      if (mode == 3) S.s.mode = 2;
    } else {
      request(S, reqStart);
    }
  } else {
    memcpy(&S.s, iblock, sizeof S.s);
    memcpy(&S.r, work, sizeof S.r);
    int code = *INFO;
    const bool failed = code > 100;
    if (failed) code -= 100;
    S.s.nfev += 1;
    if (simInterruptPoll(S.s.nfev, n, x, names) == 1 && S.s.plotCode == 0) {
      // Stopped from the prompt with diagnostics: the line plot along the
      // last step from the accepted point, then result 5 (reported 4).
      if (S.s.phase == reqTrial) {
        memcpy(S.x, S.wa2, sizeof(double) * static_cast<size_t>(n));
        memcpy(S.fvec, S.wa4, sizeof(double) * static_cast<size_t>(n));
        startPlot(S, 5);
      } else {
        finish(S, 5);
      }
    } else {
      switch (S.s.phase) {
        case reqStart:
          afterStartEvaluation(S, failed);
          break;
        case reqJacobian:
          afterJacobian(S, failed);
          if (mode == 3) S.s.mode = 2;
          break;
        case reqDifference:
          afterDifference(S, failed);
          break;
        case reqTrial:
          afterTrial(S, failed);
          break;
        case reqSearch:
          afterSearch(S, failed);
          break;
        case reqPlot:
          afterPlot(S, failed);
          break;
        case reqEscape:
          afterEscapeResidual(S, failed);
          break;
        case reqHalfway:
          afterHalfway(S, failed);
          break;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:
        case 19:
          afterCountdown(S, failed);
          break;
        default:
          *result = nlsImproperInput;
          *INFO = 0;
          S.s.phase = 0;
          break;
      }
    }
  }
  memcpy(iblock, &S.s, sizeof S.s);
  memcpy(work, &S.r, sizeof S.r);
  return 0;
}

int nlsSolvePlain(int* INFO, const int* mode, const int* n, double* x, double* fvec, double* fjac,
                  const double* tol1, const double* tol2, int* result, double* work,
                  const int* lwork, int* iblock) {
  return KorNL(INFO, *mode, *n, x, fvec, fjac, *tol1, *tol2, result, work, *lwork, iblock, nullptr,
               nullptr, nullptr);
}
