// GRK4T (method 7): the linearly implicit (Rosenbrock-type) generalized
// Runge-Kutta method of Kaps and Rentrop, order 4 with an embedded order-3
// error estimate, coefficient set GRK4T (gamma = 0.231), for moderately stiff
// ODEs. No dense output and no root finding: output points are hit by
// cutting the step.
//
// Every step evaluates the Jacobian J = df/dy at its start (from JAC, or by
// forward differences), the time derivative df/dt by a forward difference
// (so that non-autonomous models keep the order), factors I - gamma h J once
// with DGEFA and solves four linear systems with DGESL. The stages are taken
// in the transformed form u_i = sum_{j<=i} gamma_ij k_i:
//   (I - gamma h J) u_i = gamma h (f(t + c_i h, y + sum_j A_ij u_j)
//                                  + sum_j C_ij / h u_j + h D_i df/dt),
// the fourth stage reusing the f value of the third; y_new = y + sum B_i u_i
// and the error estimate is sum E_i u_i.
//
// RWORK (1-based, n = NEQ), 2n(n + 3) + 3 doubles:
//   | HNEXT 1 | HLAST 2 | HPLANNED 3 | J: 4 .. n*n + 3 | LU: next n*n |
//   | U1..U4: next 4n | F0 (f at the current point): next n | FT (df/dt): next n |
// IWORK (1-based), n + 13 integers: the pivots 1..n, then
//   | n+1 NFE | n+2 NJE | n+3 decompositions | n+4 step attempts |
//   | n+5 rejected | n+6 steps cut by an output point | n+7 initialized |
//   | n+8 F0 valid | n+9 direction of the last step | n+10 attempts at the
//   last -5 return | n+11 cut steps at that return | n+12 initial step
//   chosen | n+13 unused |
#include <cfloat>
#include <cmath>
#include <initializer_list>

#include "methods/common/methodcommon.h"
#include "methods/linpack.h"
#include "methods/method.h"
#include "methods/services.h"

namespace {

// Transformed-form coefficients of GRK4T (Kaps and Rentrop; the values as
// published with the Rosenbrock code ROS4 of Hairer and Wanner).
constexpr double kGamma = 0.2310000000000000e+00;
constexpr double kA21 = 0.2000000000000000e+01;
constexpr double kA31 = 0.4524708207373116e+01;
constexpr double kA32 = 0.4163528788597648e+01;
constexpr double kC21 = -0.5071675338776316e+01;
constexpr double kC31 = 0.6020152728650786e+01;
constexpr double kC32 = 0.1597506846727117e+00;
constexpr double kC41 = -0.1856343618686113e+01;
constexpr double kC42 = -0.8505380858179826e+01;
constexpr double kC43 = -0.2084075136023187e+01;
constexpr double kB[4] = {0.3957503746640777e+01, 0.4624892388363313e+01, 0.6174772638750108e+00,
                          0.1282612945269037e+01};
constexpr double kE[4] = {0.2302155402932996e+01, 0.3073634485392623e+01, -0.8732808018045032e+00,
                          -0.1282612945269037e+01};
constexpr double kC2 = 0.4620000000000000e+00;
constexpr double kC3 = 0.8802083333333334e+00;
constexpr double kD[4] = {0.2310000000000000e+00, -0.3962966775244303e-01, 0.5507789395789127e+00,
                          -0.5535098457052764e-01};

// IWORK state positions after the pivots (1-based offsets from n).
enum {
  kIwNfe = 1,
  kIwNje = 2,
  kIwDecompositions = 3,
  kIwAttempts = 4,
  kIwRejected = 5,
  kIwCut = 6,
  kIwInit = 7,
  kIwF0Valid = 8,
  kIwDirection = 9,
  kIwAttemptsAtWarning = 10,
  kIwCutAtWarning = 11,
  kIwStepChosen = 12,
  kGrkIntegers = 13
};

enum { kMaxSteps = 500, kMinCutSteps = 11 };

int lengthReal(int n) { return 2 * n * (n + 3) + 3; }

int refuse(int number, const double* reals, const int* ints, IntegratorInfo* INFO) {
  return methodFailMessage(number, reals, ints, "RPDOR1", INFO);
}

int evaluationFailed(IntegratorInfo* INFO) {
  msgErrorTrace("RPDOR2", 6);
  return methodFail("RPDOR1", INFO);
}

// RWORK positions (1-based) of the scalars; the arrays follow from J on.
enum { kRwHnext = 1, kRwHlast = 2, kRwHplanned = 3, kRwJacobian = 4 };

// The callbacks and the named slices of RWORK and IWORK (the table at the
// top), laid out once by the entry.
struct Grk {
  IntegratorRhs F;
  IntegratorOdeJacobian JAC;
  int n;
  double* RPAR;
  int* IPAR;
  double& hNext;     // the next step
  double& hLast;     // the last step taken
  double& hPlanned;  // the last step planned (before output-point cuts)
  double *jac, *lu, *u[4], *f0, *ft;
  int* ipvt;
  int* state;  // IWORK after the pivots, 1-based: state[k - 1]
  int& at(int k) { return state[k - 1]; }
  int eval(double t, const double* y, double* f) {
    ModelCallControl ctrl = {0, 0, 0};
    at(kIwNfe) += 1;
    return F(&ctrl, &t, y, f, RPAR, IPAR);
  }
};

Grk grkPartition(IntegratorRhs F, IntegratorOdeJacobian JAC, int n, double* RPAR, int* IPAR,
                 double* RWORK, int* IWORK) {
  double* jac = RWORK + kRwJacobian - 1;
  double* lu = jac + n * n;
  double* u1 = lu + n * n;
  return Grk{F,
             JAC,
             n,
             RPAR,
             IPAR,
             RWORK[kRwHnext - 1],
             RWORK[kRwHlast - 1],
             RWORK[kRwHplanned - 1],
             jac,
             lu,
             {u1, u1 + n, u1 + 2 * n, u1 + 3 * n},
             u1 + 4 * n,
             u1 + 5 * n,
             IWORK,
             IWORK + n};
}

// f at the current point, when it is not known yet.
int currentDerivative(Grk& g, double t, const double* y) {
  if (g.at(kIwF0Valid)) return 0;
  if (g.eval(t, y, g.f0) != 0) return 1;
  g.at(kIwF0Valid) = 1;
  return 0;
}

struct ColumnContext {
  Grk* g;
  double t;
};

// max(sqrt(UROUND) |y_j|, 0.01 sqrt(UROUND)), signed like y_j.
double columnIncrement(int, double yj, const void*) {
  const double sq = std::sqrt(machineConstants.UROUND);
  return std::copysign(std::fmax(sq * std::fabs(yj), 0.01 * sq), yj);
}

int perturbedRhs(int, double, const double* y, double* out, void* data) {
  ColumnContext* c = static_cast<ColumnContext*>(data);
  return c->g->eval(c->t, y, out);
}

// J at (t, y): from JAC, or by forward differences (the shared loop, with
// the increment above). Then df/dt by a forward difference in t. F0 must
// hold f(t, y).
int jacobian(Grk& g, double t, double* y, double direction, bool analytic) {
  const int n = g.n;
  if (analytic) {
    ModelCallControl ctrl = {0, 0, 0};
    for (int k = 0; k < n * n; ++k) g.jac[k] = 0.0;
    if (g.JAC(&ctrl, &t, y, g.jac, &n, g.RPAR, g.IPAR) != 0) return 1;
  } else {
    ColumnContext c = {&g, t};
    if (methodDifferenceJacobian(n, y, g.f0, columnIncrement, nullptr, perturbedRhs, &c, 1.0, g.jac,
                                 n, g.ft) != 0)
      return 1;
  }
  g.at(kIwNje) += 1;
  const double dt =
      std::copysign(std::sqrt(machineConstants.UROUND * std::fmax(1e-5, std::fabs(t))), direction);
  const double tp = t + dt;
  if (g.eval(tp, y, g.ft) != 0) return 1;
  const double step = tp - t;
  for (int i = 0; i < n; ++i) g.ft[i] = (g.ft[i] - g.f0[i]) / step;
  return 0;
}

// One step attempt of size h from (t, y): U1..U4. Returns 0, 1 after a
// failed evaluation, 2 when I - gamma h J is singular.
int step(Grk& g, double t, const double* y, double h) {
  const int n = g.n;
  const double gh = kGamma * h;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) g.lu[i + j * n] = (i == j ? 1.0 : 0.0) - gh * g.jac[i + j * n];
  int info = 0;
  DGEFA(g.lu, &n, &n, g.ipvt, &info);
  g.at(kIwDecompositions) += 1;
  if (info != 0) return 2;
  const int job = 0;
  double *u1 = g.u[0], *u2 = g.u[1], *u3 = g.u[2], *u4 = g.u[3];
  // Stage 1.
  for (int i = 0; i < n; ++i) u1[i] = gh * (g.f0[i] + h * kD[0] * g.ft[i]);
  DGESL(g.lu, &n, &n, g.ipvt, u1, &job);
  // Stage 2: its argument in U3, f into U2.
  for (int i = 0; i < n; ++i) u3[i] = y[i] + kA21 * u1[i];
  if (g.eval(t + kC2 * h, u3, u2) != 0) return 1;
  for (int i = 0; i < n; ++i) u2[i] = gh * (u2[i] + kC21 / h * u1[i] + h * kD[1] * g.ft[i]);
  DGESL(g.lu, &n, &n, g.ipvt, u2, &job);
  // Stage 3: its argument in U4, f into U3 and kept in U4 for stage 4.
  for (int i = 0; i < n; ++i) u4[i] = y[i] + kA31 * u1[i] + kA32 * u2[i];
  if (g.eval(t + kC3 * h, u4, u3) != 0) return 1;
  for (int i = 0; i < n; ++i) {
    u4[i] = u3[i];
    u3[i] = gh * (u3[i] + kC31 / h * u1[i] + kC32 / h * u2[i] + h * kD[2] * g.ft[i]);
  }
  DGESL(g.lu, &n, &n, g.ipvt, u3, &job);
  // Stage 4.
  for (int i = 0; i < n; ++i)
    u4[i] =
        gh * (u4[i] + kC41 / h * u1[i] + kC42 / h * u2[i] + kC43 / h * u3[i] + h * kD[3] * g.ft[i]);
  DGESL(g.lu, &n, &n, g.ipvt, u4, &job);
  return 0;
}

// The new solution's component i.
inline double newValue(const Grk& g, const double* y, int i) {
  return y[i] + kB[0] * g.u[0][i] + kB[1] * g.u[1][i] + kB[2] * g.u[2][i] + kB[3] * g.u[3][i];
}

// Root mean square of error / weight, weights RTOL(i) max(|y_old|, |y_new|)
// + ATOL(i), in the scaled form that cannot overflow. Returns -1 when a
// weight is 0, infinity when a quotient is not finite.
double errorNorm(const Grk& g, const double* y, const double* rtol, const double* atol,
                 bool vector) {
  double scale = 0.0, sum = 1.0;
  for (int i = 0; i < g.n; ++i) {
    const int k = vector ? i : 0;
    const double w = rtol[k] * std::fmax(std::fabs(y[i]), std::fabs(newValue(g, y, i))) + atol[k];
    if (w <= 0.0) return -1.0;
    const double e = kE[0] * g.u[0][i] + kE[1] * g.u[1][i] + kE[2] * g.u[2][i] + kE[3] * g.u[3][i];
    const double q = std::fabs(e / w);
    // A NaN or an overflow (from a model that returned one) rejects the
    // step with the largest cut.
    if (!(q <= DBL_MAX)) return HUGE_VAL;
    if (q == 0.0) continue;
    if (q > scale) {
      sum = 1.0 + sum * (scale / q) * (scale / q);
      scale = q;
    } else {
      sum += (q / scale) * (q / scale);
    }
  }
  return scale == 0.0 ? 0.0 : scale * std::sqrt(sum / g.n);
}

// The step-event poll after a step (INFO(18)); U1 serves as its scratch
// vector. Returns 0 (EVENT out), or 1 after a failed evaluation.
int grkPoll(Grk& g, const double* T, const double* Y, const IntegratorInfo* INFO, bool* event) {
  *event = false;
  if (INFO->at(INFO_STEP_EVENTS) != 1) return 0;
  ModelCallControl ctrl = {0, 0, 0};
  int requested = 0;
  if (drvPollStepEvent(g.F, &ctrl, T, Y, g.u[0], g.RPAR, g.IPAR, &requested) != 0) return 1;
  *event = requested == 1;
  return 0;
}

// The initial step from the norms of J at the start (J computed here) or
// H0. Returns 0, or 1 after a failed evaluation.
int grkInitialStep(Grk& g, double T, double* Y, double tout, double hmin, double dir, bool analytic,
                   const IntegratorInfo* INFO, const IntegratorSettings* SETTINGS,
                   bool* jacobianHere) {
  const int n = g.n;
  if (INFO->at(INFO_H0) == 1) {
    g.hNext = SETTINGS->H0;
  } else {
    if (jacobian(g, T, Y, dir, analytic) != 0) return 1;
    *jacobianHere = true;
    double normInf = 0.0, norm1 = 0.0;
    for (int i = 0; i < n; ++i) {
      double row = 0.0, col = 0.0;
      for (int j = 0; j < n; ++j) {
        row += std::fabs(g.jac[i + j * n]);
        col += std::fabs(g.jac[j + i * n]);
      }
      normInf = std::fmax(normInf, row);
      norm1 = std::fmax(norm1, col);
    }
    const double z =
        std::fmax(std::sqrt(normInf * norm1), 100.0 / std::fmax(std::fabs(T), std::fabs(tout)));
    g.hNext = std::fmax(10.0 * hmin, 1.0 / z);
  }
  g.hNext = std::copysign(std::fabs(g.hNext), dir);
  g.hPlanned = g.hNext;
  return 0;
}

// Tolerances that no solution value can meet: the largest weight below
// UROUND^(3/4) scales RTOL and ATOL up (true, the factor in SETTINGS).
bool grkTolerancesRaised(const Grk& g, const double* Y, double* RTOL, double* ATOL, bool vector,
                         IntegratorSettings* SETTINGS) {
  const int n = g.n;
  const double tolFloor = std::pow(machineConstants.UROUND, 0.75);
  double largest = 0.0;
  for (int i = 0; i < n; ++i) {
    const int k = vector ? i : 0;
    largest = std::fmax(largest, RTOL[k] * std::fabs(Y[i]) + ATOL[k]);
  }
  if (largest >= tolFloor) return false;
  const double factor = tolFloor / largest;
  for (int k = 0; k < (vector ? n : 1); ++k) {
    RTOL[k] *= factor;
    ATOL[k] *= factor;
  }
  SETTINGS->TOLSCALE = factor;
  return true;
}

// The step of this attempt: the planned one, limited by HMAX, cut at TSTOP
// (or halved to it) and at TOUT. PLANNED out: the step before the cuts;
// CUT: a cut applied; REACHES: the step ends at TOUT.
double grkStepToTake(const Grk& g, double T, double tout, double dir, const IntegratorInfo* INFO,
                     const IntegratorSettings* SETTINGS, double* planned, bool* cut,
                     bool* reaches) {
  double h = std::copysign(std::fabs(g.hNext), dir);
  if (INFO->at(INFO_HMAX) == 1 && std::fabs(h) > SETTINGS->HMAX)
    h = std::copysign(SETTINGS->HMAX, dir);
  *planned = h;
  *cut = *reaches = false;
  if (INFO->at(INFO_TSTOP) == 1) {
    const double toStop = SETTINGS->TSTOP - T;
    if ((T + h - SETTINGS->TSTOP) * dir > 0.0) {
      h = toStop;
      *cut = true;
    } else if ((T + 2.0 * h - SETTINGS->TSTOP) * dir > 0.0) {
      h = 0.5 * toStop;
      *cut = true;
    }
  }
  if ((T + h - tout) * dir >= 0.0) {
    h = tout - T;
    *cut = *reaches = true;
  }
  return h;
}

// Attempts of the step H from (T, Y) until one passes the error test. FAC
// out: the step factor of the accepted attempt. Returns 0 accepted, 1 after
// a failed evaluation, or an IDID (-3, -6) that ends the call.
int grkAttempts(Grk& g, double T, const double* Y, const double* RTOL, const double* ATOL,
                bool vector, double* h, double* fac, bool* rejected, bool* reaches) {
  for (;;) {
    g.at(kIwAttempts) += 1;
    const int r = step(g, T, Y, *h);
    if (r == 1) return 1;
    double err = r == 2 ? 16.0 : errorNorm(g, Y, RTOL, ATOL, vector);
    if (err < 0.0) return IDID_BAD_WEIGHT;
    *fac = std::fmin(2.5, std::fmax(0.4, std::pow(err, 0.25) / 0.9));
    if (*rejected) *fac = std::fmax(*fac, 1.0);
    if (err <= 1.0) return 0;
    *rejected = true;
    g.at(kIwRejected) += 1;
    *h /= *fac;
    *reaches = false;
    if (T + 0.1 * *h == T) return IDID_ERROR_TEST;
  }
}

// Output points that force nearly every step: at least 11 steps cut since
// the last such return and more than 90 % of the accepted ones (IDID -5).
bool grkForcedByOutput(Grk& g) {
  const int accepted = g.at(kIwAttempts) - g.at(kIwRejected) - g.at(kIwAttemptsAtWarning);
  const int cutSteps = g.at(kIwCut) - g.at(kIwCutAtWarning);
  if (cutSteps < kMinCutSteps || cutSteps <= 0.9 * accepted) return false;
  g.at(kIwAttemptsAtWarning) = g.at(kIwAttempts) - g.at(kIwRejected);
  g.at(kIwCutAtWarning) = g.at(kIwCut);
  return true;
}

// The steps towards TOUT. Returns 0 with IDID set, or 1 after a failed
// evaluation.
int grkSteps(Grk& g, double* T, double* Y, double tout, double dir, bool jacobianHere,
             IntegratorInfo* INFO, double* RTOL, double* ATOL, IntegratorSettings* SETTINGS,
             int* IDID) {
  const int n = g.n;
  const bool vector = INFO->at(INFO_VECTOR_TOL) == 1;
  const bool analytic = INFO->at(INFO_JACOBIAN) == 1 && g.JAC != nullptr;
  int stepsThisCall = 0;
  for (;;) {
    if (stepsThisCall >= kMaxSteps) {
      *IDID = IDID_MUCH_WORK;
      return 0;
    }
    if (grkTolerancesRaised(g, Y, RTOL, ATOL, vector, SETTINGS)) {
      *IDID = IDID_TOL_SMALL;
      return 0;
    }
    double planned = 0.0;
    bool cut = false, reaches = false;
    double h = grkStepToTake(g, *T, tout, dir, INFO, SETTINGS, &planned, &cut, &reaches);
    if (*T + 0.1 * h == *T) {
      *IDID = IDID_ERROR_TEST;
      SETTINGS->HNEXT = h;
      return 0;
    }
    if (!jacobianHere) {
      if (jacobian(g, *T, Y, dir, analytic) != 0) return 1;
      jacobianHere = true;
    }
    bool rejected = false;
    double fac = 1.0;
    const int r = grkAttempts(g, *T, Y, RTOL, ATOL, vector, &h, &fac, &rejected, &reaches);
    if (r == 1) return 1;
    if (r != 0) {
      *IDID = r;
      if (r == IDID_ERROR_TEST) SETTINGS->HNEXT = h;
      return 0;
    }
    // Accepted.
    for (int i = 0; i < n; ++i) Y[i] = newValue(g, Y, i);
    *T = reaches ? tout : *T + h;
    g.hLast = h;
    ++stepsThisCall;
    g.at(kIwF0Valid) = 0;
    jacobianHere = false;
    g.at(kIwDirection) = dir > 0 ? 1 : -1;
    g.hNext = h / fac;
    // A step cut to an output point or stop time does not shrink the next.
    if (cut && !rejected && std::fabs(g.hNext) < std::fabs(planned)) g.hNext = planned;
    g.hPlanned = planned;
    if (std::fabs(h) < 0.8 * std::fabs(planned)) g.at(kIwCut) += 1;
    if (currentDerivative(g, *T, Y) != 0) return 1;

    bool event = false;
    if (grkPoll(g, T, Y, INFO, &event) != 0) return 1;
    if (event) {
      *IDID = IDID_STEP_EVENT;
      return 0;
    }
    if (grkForcedByOutput(g)) {
      *IDID = IDID_INTERVAL;
      return 0;
    }
    if (reaches) {
      *IDID = std::fabs(h) > 0.2 * std::fabs(planned) ? IDID_TSTOP : IDID_TOUT;
      return 0;
    }
    if (INFO->at(INFO_ONE_STEP) == 1) {
      *IDID = IDID_STEP;
      return 0;
    }
  }
}

// The integration from T towards TOUT. Returns 0 with IDID set, or 1 after
// a failed evaluation.
int RPDOR2(Grk& g, double* T, double* Y, double tout, IntegratorInfo* INFO, double* RTOL,
           double* ATOL, IntegratorSettings* SETTINGS, int* IDID) {
  const int n = g.n;
  const bool first = INFO->at(INFO_START) == 0;
  const double dir = tout >= *T ? 1.0 : -1.0;
  if (first) {
    for (int k : {kIwNfe, kIwNje, kIwDecompositions, kIwAttempts, kIwRejected, kIwCut, kIwF0Valid,
                  kIwAttemptsAtWarning, kIwCutAtWarning, kIwStepChosen})
      g.at(k) = 0;
    g.hLast = 0.0;
    g.at(kIwDirection) = dir > 0 ? 1 : -1;
  }
  if (currentDerivative(g, *T, Y) != 0) return 1;

  const double hmin =
      100.0 * machineConstants.UROUND * std::fmax(std::fabs(tout), std::fabs(tout - *T));
  if (std::fabs(tout - *T) <= hmin) {
    const double dt = tout - *T;
    for (int i = 0; i < n; ++i) Y[i] += dt * g.f0[i];
    *T = tout;
    g.at(kIwF0Valid) = 0;
    bool event = false;
    if (grkPoll(g, T, Y, INFO, &event) != 0) return 1;
    *IDID = event ? IDID_STEP_EVENT : IDID_TOUT;
    return 0;
  }

  bool jacobianHere = false;  // J and df/dt belong to the current point
  const bool analytic = INFO->at(INFO_JACOBIAN) == 1 && g.JAC != nullptr;
  // The initial step, on the first call that does not end by the
  // extrapolation above (a first call with TOUT = T chooses none).
  if (!g.at(kIwStepChosen)) {
    g.at(kIwStepChosen) = 1;
    g.at(kIwDirection) = dir > 0 ? 1 : -1;
    if (grkInitialStep(g, *T, Y, tout, hmin, dir, analytic, INFO, SETTINGS, &jacobianHere) != 0)
      return 1;
  }
  return grkSteps(g, T, Y, tout, dir, jacobianHere, INFO, RTOL, ATOL, SETTINGS, IDID);
}

}  // namespace

int RPDOR1(IntegratorRhs F, const int* NEQ, double* T, double* Y, const double* TOUT,
           IntegratorInfo* INFO, double* RTOL, double* ATOL, IntegratorSettings* SETTINGS,
           IntegratorStatistics* STATS, int* IDID, double* RWORK, const int* LRW, int* IWORK,
           const int* LIW, double* RPAR, int* IPAR, IntegratorOdeJacobian JAC) {
  if (INFO->at(INFO_START) == -1) return refuse(RPDERR_ERROR_STATE, nullptr, nullptr, INFO);
  static const int flags[] = {INFO_START,    INFO_VECTOR_TOL, INFO_ONE_STEP, INFO_TSTOP,
                              INFO_JACOBIAN, INFO_HMAX,       INFO_H0,       INFO_STEP_EVENTS};
  if (!methodInfoFlagsValid(INFO, flags, 8))
    return refuse(RPDERR_INFO_NOT_0_OR_1, nullptr, nullptr, INFO);
  const int n = *NEQ;
  if (n < 1) return refuse(RPDERR_NEQ, nullptr, NEQ, INFO);
  if (*LRW < lengthReal(n)) {
    const int lengths[2] = {lengthReal(n), *LRW};
    return refuse(RPDERR_RWORK_SHORT, nullptr, lengths, INFO);
  }
  if (*LIW < n + kGrkIntegers) {
    const int lengths[2] = {n + kGrkIntegers, *LIW};
    return refuse(RPDERR_IWORK_SHORT, nullptr, lengths, INFO);
  }
  const int ntol = INFO->at(INFO_VECTOR_TOL) == 1 ? n : 1;
  for (int k = 0; k < ntol; ++k)
    if (RTOL[k] < 0.0) return refuse(RPDERR_RTOL_NEGATIVE, nullptr, nullptr, INFO);
  for (int k = 0; k < ntol; ++k)
    if (ATOL[k] < 0.0) return refuse(RPDERR_ATOL_NEGATIVE, nullptr, nullptr, INFO);
  for (int k = 0; k < ntol; ++k)
    if (RTOL[k] == 0.0 && ATOL[k] == 0.0)
      return refuse(RPDERR_WEIGHT_NOT_POSITIVE, nullptr, nullptr, INFO);
  int* state = IWORK + n;  // behind the pivots
  const bool first = INFO->at(INFO_START) == 0;
  if (!first && state[kIwInit - 1] != 1)
    return refuse(RPDERR_NOT_INITIALIZED, nullptr, nullptr, INFO);
  const double tout = *TOUT;
  // A stop time between T and TOUT (one before T is the next check's).
  if (INFO->at(INFO_TSTOP) == 1 && (SETTINGS->TSTOP - *T) * (tout - *T) >= 0.0 &&
      std::fabs(SETTINGS->TSTOP - *T) < std::fabs(tout - *T)) {
    const double reals[2] = {SETTINGS->TSTOP, tout};
    return refuse(RPDERR_TSTOP_BEFORE_TOUT, reals, nullptr, INFO);
  }
  // A step limit that is not positive admits no step.
  if (INFO->at(INFO_HMAX) == 1 && !(SETTINGS->HMAX > 0.0))
    return refuse(RPDERR_HMAX_NEGATIVE, &SETTINGS->HMAX, nullptr, INFO);
  if ((first || state[kIwStepChosen - 1] != 1) && INFO->at(INFO_H0) == 1 && SETTINGS->H0 == 0.0)
    return refuse(RPDERR_H0_ZERO, nullptr, nullptr, INFO);
  if (INFO->at(INFO_TSTOP) == 1 && (SETTINGS->TSTOP - *T) * (tout - *T) < 0.0) {
    const double reals[2] = {SETTINGS->TSTOP, *T};
    return refuse(RPDERR_TSTOP_BEFORE_T, reals, nullptr, INFO);
  }
  // A continuation call has to go somewhere.
  if (!first && tout == *T) return refuse(RPDERR_TOUT_EQUALS_T, T, nullptr, INFO);
  // (A first call to TOUT = T set no direction.)
  if (!first && state[kIwStepChosen - 1] == 1 && (tout - *T) * state[kIwDirection - 1] < 0.0)
    return refuse(RPDERR_DIRECTION_CHANGED, &tout, nullptr, INFO);
  if (first) state[kIwInit - 1] = 1;

  Grk g = grkPartition(F, JAC, n, RPAR, IPAR, RWORK, IWORK);
  const int r = RPDOR2(g, T, Y, tout, INFO, RTOL, ATOL, SETTINGS, IDID);
  if (r != 0) return evaluationFailed(INFO);
  STATS->NFE = g.at(kIwNfe);
  STATS->NJE = g.at(kIwNje);
  STATS->NETF = g.at(kIwRejected);
  STATS->NSTEP = g.at(kIwAttempts) - g.at(kIwRejected);
  STATS->ORDLAST = STATS->ORDNEXT = 4;
  SETTINGS->HLAST = g.hLast;
  if (*IDID != IDID_ERROR_TEST) SETTINGS->HNEXT = g.hNext;
  SETTINGS->TCUR = *T;
  INFO->at(INFO_START) = *IDID < 1 ? -1 : 1;
  return 0;
}
