// The extrapolation solver MEXX (method 10) for models in HDAE form: F_1
// gives the derivatives of the NF1 differential unknowns, F_4 determines the
// NF4 algebraic unknowns, F_5 gives NF5 further constraints on the
// differential unknowns. A half-explicit basic step (explicit in the
// differential part, a simplified Newton iteration for the algebraic
// unknowns) is repeated with the step-number sequence 2, 4, 6, 8, 10, 12,
// 16, 20, 24, 32, 40, 48, smoothed by Gragg's step and extrapolated in h^2;
// the number of rows and the step size follow the work per unit step, and
// every accepted solution is projected onto the constraints. For an ODE
// model (NF4 = NF5 = 0) only the explicit part remains and nothing is
// projected.
//
// RWORK partition (in this order; see mexx_impl.h for the table layout):
//
// | block | size               | content                                            |
// |-------|--------------------|----------------------------------------------------|
// | TAB   | KM*(2*NF1 + NF4)   | extrapolation table: differential values, algebraic |
// |       |                    | values, derivatives of every row                   |
// | M     | NT*NT              | Jacobian, then the augmented projection matrix (LU) |
// | U     | NF1*(NF4 + NF5)    | upper right block [D, G_5^T] of the augmented matrix |
// | S4    | NF4*NF4            | G_4*D, the Newton matrix of the basic step (LU)     |
// | SCAL  | NF1                | scale vector of the error norms                    |
// | V1-V4 | NT each            | problem-function output; previous, current and next |
// |       |                    | point of the midpoint rule (V2 also the projection's |
// |       |                    | iterate, V3 the extrapolated solution)             |
//
// LRW >= NF1 + KM*(NF4 + 2*NF1) + 1 + NT^2 + NF1*(NF4 + NF5) + NF4^2 + 4*NT;
// LIW >= NT (the pivots of M and of S4; S4 is factored last).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "methods/common/methodcommon.h"
#include "methods/linpack.h"
#include "methods/method.h"
#include "methods/mexx/mexx_impl.h"
#include "methods/services.h"

MexxState mexxState;

void mexxReset() { std::memset(&mexxState, 0, sizeof mexxState); }

int mexxStartRows(double tolmin, int km) {
  int k = static_cast<int>(1.5 - 0.6 * std::log10(tolmin));
  k = std::min(k, km - 2);
  k = std::max(k, 3);
  return std::max(2, std::min(k, std::max(2, km - 1)));
}

double mexxNorm(int NF1, const double* d, const double* RTOL, const double* ATOL, int vector,
                const double* SCAL) {
  double sum = 0.0;
  for (int i = 0; i < NF1; ++i) {
    const double rtol = vector ? RTOL[i] : RTOL[0];
    const double atol = vector ? ATOL[i] : ATOL[0];
    // A quotient that is not a number counts at the bound as well: the
    // step or iteration that produced it fails like one with a huge error.
    const double q = std::fabs(d[i]) / (SCAL[i] * rtol + atol);
    const double e = q < 1e20 ? q : 1e20;
    sum += e * e;
  }
  return std::sqrt(sum / NF1);
}

namespace {

MexxState& S = mexxState;

const char kRoutine[] = "mexxDriver";
const int kSequence[kMexxMaxRows] = {2, 4, 6, 8, 10, 12, 16, 20, 24, 32, 40, 48};
const double kFreshContraction = 1e5;
const int kMaxSweeps = 14;
const int kMaxAttemptsPerCall = 500;
const int kMaxRejectionsInRow = 20;

// What every routine of one call needs of the caller.
struct MexxCall {
  IntegratorMexxProblem FPROB;
  IntegratorOdeJacobian JAC;
  double* RTOL;  // raised at the first call where it is too small
  const double* ATOL;
  int vector;  // INFO(2)
  int jac;     // INFO(5)
  double* RPAR;
  int* IPAR;
  double* scratch;  // NF1 doubles for error vectors (the caller's YPRIME)
};

// Results of the pieces.
enum StageResult { kStageDone = 0, kStageFailed = 1, kStageFatal = 2 };
enum ProjectResult { kProjected = 0, kNoConvergence = 1, kSingular = 2, kProjectFatal = 3 };

double norm(const MexxCall& p, const double* d) {
  return mexxNorm(S.NF1, d, p.RTOL, p.ATOL, p.vector, S.SCAL);
}

// The problem function with the parts SEL = (s1, s4, s5) at (t, y). OUT (NT
// doubles) receives F_1 at 1..NF1, F_4 at NF1+1..NQ and F_5 at NQ+1..NT;
// the callback places the requested parts one behind the other, so the
// output starts at the first requested part.
int evaluate(const MexxCall& p, int s1, int s4, int s5, double t, const double* y, double* out) {
  const int sel[3] = {s1, s4, s5};
  double* base = s1 != 0 ? out : s4 != 0 ? out + S.NF1 : out + S.NQ;
  return p.FPROB(&S.ctrl, sel, &t, y, base, p.RPAR, p.IPAR);
}

inline double& tab(int row, int component) {
  return S.tab[(row - 1) + static_cast<long>(component - 1) * S.KM];
}
inline double& Mat(int i, int j) { return S.M[(i - 1) + static_cast<long>(j - 1) * S.NT]; }

// ---------------------------------------------------------------------------
// Newton convergence test shared by the basic step and the projection:
// sweep m with correction norm NB against LIMIT; Q the contraction factor,
// NBPREV the norm of the sweep before. Returns 1 converged, -1 failed, 0
// continue.
// ---------------------------------------------------------------------------
int newtonTest(int m, double nb, double limit, double* q, double* nbPrev) {
  if (m > 1) {
    const double theta = nb / *nbPrev;
    if (theta >= 1.0) return -1;
    if (std::pow(theta, kMaxSweeps + 1 - m) / (1.0 - theta) * nb > limit) return -1;
    *q = theta / (1.0 - theta);
  }
  if (nb * *q <= limit) return 1;
  *nbPrev = std::max(nb, S.c.UROUND);
  return 0;
}

// ---------------------------------------------------------------------------
// mexxSubstep: the basic step from the previous point YPREV over the current
// point (TCUR, YCUR) to TNEW: y_new := y_prev + STEP*F_1(t_cur, y_cur), the
// algebraic unknowns of the current point chosen by a simplified Newton
// iteration so that F_4(t_new, y_new) = 0. Returns 0 converged, 1 Newton
// failure, 2 fatal FPROB result.
// ---------------------------------------------------------------------------
int mexxSubstep(const MexxCall& p, const double* yPrev, double tCur, double* yCur, double tNew,
                double* yNew, double step) {
  const int nf1 = S.NF1, nq = S.NQ;
  double q = std::pow(std::max(S.qOld, S.c.UROUND), 0.8);
  for (int i = nf1; i < nq; ++i) yCur[i] = yPrev[i];
  ++S.NFE;
  if (evaluate(p, 1, 0, 0, tCur, yCur, S.V1) != 0) return 2;
  for (int i = 0; i < nf1; ++i) yNew[i] = yPrev[i] + step * S.V1[i];
  if (S.NF4 == 0) return 0;
  for (int i = nf1; i < nq; ++i) yNew[i] = yCur[i];
  double* f4 = S.V1 + nf1;
  double* b = p.scratch;
  double nbPrev = 0.0;
  const int job = 0;
  for (int m = 1; m <= kMaxSweeps; ++m) {
    ++S.NFE;
    if (evaluate(p, 0, 1, 0, tNew, yNew, S.V1) != 0) return 2;
    DGESL(S.S4, &S.LDF, &S.NF4, S.ipvt, f4, &job);
    for (int i = 0; i < S.NF4; ++i) yCur[nf1 + i] -= f4[i] / step;
    ++S.NFE;
    if (evaluate(p, 2, 0, 0, tCur, yCur, S.V1) != 0) return 2;
    for (int i = 0; i < nf1; ++i) {
      b[i] = yPrev[i] + step * S.V1[i] - yNew[i];
      yNew[i] += b[i];
    }
    const int r = newtonTest(m, norm(p, b), 0.01, &q, &nbPrev);
    if (r < 0) return 1;
    if (r > 0) break;
  }
  S.qOld = q;
  return 0;
}

// A stage that failed: half the step, the attempt counts as rejected and
// starts again.
void stageFailed() {
  S.H *= S.c.halve;
  S.rejected = 1;
  ++S.rejectionsInRow;
  S.restart = 1;
}

// ---------------------------------------------------------------------------
// mexxStage: row J of the extrapolation table for the step (T, Y) -> T + H.
// Returns kStageDone, kStageFailed (H halved, restart asked for) or
// kStageFatal.
// ---------------------------------------------------------------------------
int mexxStage(const MexxCall& p, int j, double T, const double* Y) {
  const int nf1 = S.NF1, nq = S.NQ, nj = S.nseq[j];
  const double h = S.H / nj;
  S.qOld = kFreshContraction;
  double* prev = S.V2;
  double* cur = S.V3;
  double* next = S.V4;
  for (int i = 0; i < nq; ++i) prev[i] = cur[i] = Y[i];
  int r = mexxSubstep(p, prev, T, cur, T + h, next, h);
  if (r == 2) return kStageFatal;
  if (r == 1) {
    ++S.NCFN;
    stageFailed();
    return kStageFailed;
  }
  std::swap(prev, cur);  // the start point (with its algebraic values) ...
  std::swap(cur, next);  // ... and the point at T + h
  double* d = p.scratch;
  for (int m = 1; m <= nj; ++m) {
    r = mexxSubstep(p, prev, T + m * h, cur, T + (m + 1) * h, next, 2.0 * h);
    if (r == 2) return kStageFatal;
    if (r == 1) {
      ++S.NCFN;
      stageFailed();
      return kStageFailed;
    }
    if (m == 1 && j <= 2) {
      for (int i = 0; i < nf1; ++i) d[i] = cur[i] - prev[i];
      const double d1 = norm(p, d);
      for (int i = 0; i < nf1; ++i) d[i] = next[i] - 2.0 * cur[i] + prev[i];
      const double d2 = norm(p, d);
      if (d2 > 2.0 * d1) {
        stageFailed();
        return kStageFailed;
      }
    }
    if (m == nj) break;
    double* old = prev;
    prev = cur;
    cur = next;
    next = old;
  }
  // Gragg's smoothing at T + H; the algebraic values and derivatives of the
  // point at T + H.
  for (int i = 1; i <= nf1; ++i) tab(j, i) = 0.25 * (prev[i - 1] + 2.0 * cur[i - 1] + next[i - 1]);
  for (int i = nf1 + 1; i <= nq; ++i) tab(j, i) = cur[i - 1];
  for (int i = 1; i <= nf1; ++i) tab(j, nq + i) = S.V1[i - 1];
  if (j == 1) return kStageDone;

  // Aitken-Neville in h^2, in place: row 1 ends with the most extrapolated
  // values, row 2 with the second.
  const int width = nq + nf1;
  for (int l = j - 1; l >= 1; --l) {
    const double ratio = static_cast<double>(nj) / S.nseq[l];
    const double fac = ratio * ratio - 1.0;
    for (int c = 1; c <= width; ++c) tab(l, c) = tab(l + 1, c) + (tab(l + 1, c) - tab(l, c)) / fac;
  }
  for (int i = 1; i <= nf1; ++i) {
    const double rtol = p.vector ? p.RTOL[i - 1] : p.RTOL[0];
    const double atol = p.vector ? p.ATOL[i - 1] : p.ATOL[0];
    S.SCAL[i - 1] = std::max(std::max(std::fabs(tab(1, i)), std::fabs(tab(j, i))), atol / rtol);
    d[i - 1] = tab(1, i) - tab(2, i);
  }
  const double err = norm(p, d);
  S.errRow[j] = err;
  if (j > 2 && err >= S.errOld) {
    stageFailed();
    return kStageFailed;
  }
  S.errOld = std::max(err, 0.8);
  const double e = 1.0 / (2 * j - 2);
  const double facmin = std::pow(S.c.fac1, e);
  double fac = std::pow(err / S.c.safe1, e) / S.c.safe2;
  fac = std::min(S.c.fac2 / facmin, std::max(facmin, fac));
  S.hRow[j] = std::min(S.H / fac, S.HMAX);
  S.wRow[j] = S.A[j] / S.hRow[j];
  return kStageDone;
}

// sqrt(UROUND * max(|y_j|, 1e-5)).
double mexxIncrement(int, double yj, const void*) {
  return std::sqrt(S.c.UROUND * std::max(std::fabs(yj), 1e-5));
}

// The parts of one block at the perturbed point.
struct MexxPerturbed {
  const MexxCall* p;
  double t;
  int s1, s4, s5;
};

int mexxPerturbedParts(int, double, const double* y, double* out, void* data) {
  const MexxPerturbed* e = static_cast<const MexxPerturbed*>(data);
  return evaluate(*e->p, e->s1, e->s4, e->s5, e->t, y, out);
}

// ---------------------------------------------------------------------------
// mexxJacobian: difference quotients of the two blocks the projection
// reads: dF_1/d(algebraic unknowns) into rows 1..NF1 of columns NF1+1..NQ,
// d(F_4, F_5)/d(differential unknowns) into rows NF1+1..NT of columns
// 1..NF1 (this block takes its increment unrounded). jacobianFlag is 1
// while the model is perturbed. Returns 0, or 1 after a fatal FPROB result.
// ---------------------------------------------------------------------------
int mexxJacobian(const MexxCall& p, double t, double* y) {
  const int nf1 = S.NF1, nq = S.NQ, nt = S.NT;
  double* base = S.V2;
  if (evaluate(p, 1, 1, 1, t, y, base) != 0) return 1;
  MexxPerturbed dF1 = {&p, t, 2, 0, 0};
  const MethodJacobianBlock byAlgebraic = {1, nf1, nf1 + 1, nq, true, 1};
  if (methodDifferenceJacobianBlock(byAlgebraic, y, base, mexxIncrement, nullptr,
                                    mexxPerturbedParts, &dF1, S.M, nt, S.V1) != 0)
    return 1;
  if (nt == nf1) return 0;
  MexxPerturbed dG = {&p, t, 0, 1, 1};
  const MethodJacobianBlock byDifferential = {nf1 + 1, nt, 1, nf1, false, 1};
  return methodDifferenceJacobianBlock(byDifferential, y, base, mexxIncrement, nullptr,
                                       mexxPerturbedParts, &dG, S.M, nt, S.V1) != 0
             ? 1
             : 0;
}

// ---------------------------------------------------------------------------
// mexxProject: moves the differential values Y(1..NF1) at time T onto the
// constraints F_4 = 0 and F_5 = 0 (Y(NF1+1..NQ) are the algebraic values the
// Jacobian is taken at; they are not changed), and leaves S4 factored for
// the basic steps. Returns a ProjectResult.
// ---------------------------------------------------------------------------
int mexxProject(const MexxCall& p, double t, double* y) {
  const int nf1 = S.NF1, nf4 = S.NF4, nf5 = S.NF5, nq = S.NQ, nt = S.NT;
  ++S.NJE;
  if (p.jac) {
    if (p.JAC(&S.ctrl, &t, y, S.M, &S.NT, p.RPAR, p.IPAR) != 0) return kProjectFatal;
  } else if (mexxJacobian(p, t, y) != 0) {
    return kProjectFatal;
  }
  // S4 := G_4 * D.
  for (int b = 1; b <= nf4; ++b)
    for (int a = 1; a <= nf4; ++a) {
      double s = 0.0;
      for (int i = 1; i <= nf1; ++i) s += Mat(nf1 + a, i) * Mat(i, nf1 + b);
      S.S4[(a - 1) + (b - 1) * S.LDF] = s;
    }
  double* z = S.V2;
  double* r = S.V4;
  const int job = 0;
  int info = 0;
  if (nf5 > 0) {
    // The augmented matrix [I, D, G_5^T; G_4, 0, 0; G_5, 0, 0]; U keeps its
    // upper right block [D, G_5^T].
    for (int c = 1; c <= nf4 + nf5; ++c)
      for (int i = 1; i <= nf1; ++i)
        S.U[(i - 1) + (c - 1) * nf1] = c <= nf4 ? Mat(i, nf1 + c) : Mat(nq + c - nf4, i);
    for (int j = 1; j <= nt; ++j)
      for (int i = 1; i <= nt; ++i) {
        if (i <= nf1 && j <= nf1)
          Mat(i, j) = i == j ? 1.0 : 0.0;
        else if (i <= nf1)
          Mat(i, j) = S.U[(i - 1) + (j - nf1 - 1) * nf1];
        else if (j > nf1)
          Mat(i, j) = 0.0;
      }
    DGEFA(S.M, &S.NT, &S.NT, S.ipvt, &info);
    if (info != 0) return kSingular;
    for (int i = 0; i < nt; ++i) z[i] = i < nf1 ? y[i] : 0.0;
    double q = kFreshContraction, nbPrev = 0.0;
    int converged = 0;
    for (int m = 1; m <= kMaxSweeps && !converged; ++m) {
      ++S.NFE;
      if (evaluate(p, 0, 1, 1, t, z, S.V1) != 0) return kProjectFatal;
      for (int i = 0; i < nf1; ++i) {
        double s = z[i] - y[i];
        for (int c = 0; c < nf4 + nf5; ++c) s += S.U[i + c * nf1] * z[nf1 + c];
        r[i] = s;
      }
      for (int i = nf1; i < nt; ++i) r[i] = S.V1[i];
      DGESL(S.M, &S.NT, &S.NT, S.ipvt, r, &job);
      for (int i = 0; i < nt; ++i) z[i] -= r[i];
      const int test = newtonTest(m, norm(p, r), 0.1, &q, &nbPrev);
      if (test < 0) return kNoConvergence;
      converged = test > 0;
    }
    for (int i = 0; i < nf1; ++i) y[i] = z[i];
  }
  if (nf4 > 0) {
    DGEFA(S.S4, &S.LDF, &S.NF4, S.ipvt, &info);
    if (info != 0) return kSingular;
  }
  if (nf5 > 0 || nf4 == 0) return kProjected;

  // Only F_4: corrections along the range of D, z := z - D*S4^-1*F_4(z). The
  // algebraic places of z hold the values the Jacobian was taken at.
  for (int i = 0; i < nq; ++i) z[i] = y[i];
  double q = kFreshContraction, nbPrev = 0.0;
  for (int m = 1; m <= kMaxSweeps; ++m) {
    ++S.NFE;
    if (evaluate(p, 0, 1, 0, t, z, S.V1) != 0) return kProjectFatal;
    double* w = S.V1 + nf1;
    DGESL(S.S4, &S.LDF, &S.NF4, S.ipvt, w, &job);
    for (int i = 1; i <= nf1; ++i) {
      double s = 0.0;
      for (int c = 1; c <= nf4; ++c) s += Mat(i, nf1 + c) * w[c - 1];
      r[i - 1] = s;
      z[i - 1] -= s;
    }
    const int test = newtonTest(m, norm(p, r), 0.1, &q, &nbPrev);
    if (test < 0) return kNoConvergence;
    if (test > 0) break;
  }
  for (int i = 0; i < nf1; ++i) y[i] = z[i];
  return kProjected;
}

// The outcome of building the table for one attempt.
enum Decision { kAccept, kReject, kRestart, kFatal };

// Row k+1 after row k, when its error promises convergence.
Decision afterRowK(const MexxCall& p, double T, const double* Y, int* used) {
  const int k = S.k;
  if (k + 1 <= S.KM && S.errRow[k] <= static_cast<double>(S.nseq[k + 1]) * S.nseq[k + 1]) {
    const int r = mexxStage(p, k + 1, T, Y);
    if (r != kStageDone) return r == kStageFatal ? kFatal : kRestart;
    *used = k + 1;
    if (S.errRow[k + 1] <= S.c.errMax) return kAccept;
  }
  return kReject;
}

Decision buildTable(const MexxCall& p, double T, const double* Y, bool firstOrLast, int* used) {
  const int k = S.k;
  const int rows = firstOrLast ? k : k - 1;
  for (int j = 1; j <= rows; ++j) {
    const int r = mexxStage(p, j, T, Y);
    if (r != kStageDone) return r == kStageFatal ? kFatal : kRestart;
    *used = j;
    if (firstOrLast && j >= 2 && S.errRow[j] <= S.c.errMax) return kAccept;
  }
  if (!firstOrLast) {
    if (k > 2 && !S.rejected) {
      if (S.errRow[k - 1] <= S.c.errMax) return kAccept;
      const double limit = static_cast<double>(S.nseq[k]) * S.nseq[k + 1];
      if (S.errRow[k - 1] > limit * limit) return kReject;
    }
    const int r = mexxStage(p, k, T, Y);
    if (r != kStageDone) return r == kStageFatal ? kFatal : kRestart;
    *used = k;
    if (S.errRow[k] <= S.c.errMax) return kAccept;
  }
  return afterRowK(p, T, Y, used);
}

// Keeps the planned rows inside the table.
void clampRows() { S.k = std::max(2, std::min(S.k, std::max(2, S.KM - 1))); }

// The next number of rows after an accepted step with J rows.
int nextRows(int j) {
  const double* W = S.wRow;
  int K;
  if (j == 2) {
    K = S.rejected ? 2 : 3;
  } else if (j > S.k) {
    K = j - 1;
    if (j > 3 && W[j - 2] < 0.9 * W[j - 1]) K = j - 2;
    if (W[j] < 1.0 * W[K]) K = std::min(j, S.KM - 1);
  } else {
    K = j;
    if (W[j - 1] < 0.9 * W[j]) K = j - 1;
    if (W[j] < 1.0 * W[j - 1]) K = std::min(j + 1, S.KM - 1);
  }
  return std::max(K, 2);
}

// TOUT reached within rounding of the larger time.
double reachTolerance(double T, double TOUT) {
  return S.c.UROUND * std::max(std::fabs(T), std::fabs(TOUT));
}

// The end of a call after a failed projection: IDID -7 or -8 with result 0,
// or IDID -11 and the fatal exit after a fatal callback result.
int projectionFailed(int r, IntegratorInfo* INFO, int* IDID) {
  if (r == kProjectFatal) {
    *IDID = IDID_IRES_M2;
    return methodFail(kRoutine, INFO);
  }
  *IDID = r == kNoConvergence ? IDID_CONVERGENCE : IDID_SINGULAR;
  return 0;
}

// Step 1, the first call of an integration: counters, the work of the rows,
// HMAX and the first step, the tolerance checks, the first number of rows
// and the scale vector. False with IDID set when the call ends here: -3
// for an ATOL not positive; -2 for an RTOL not above 100*UROUND, which is
// raised to the next number above it, the integration started with it, so
// that the next call (INFO(1) = 1) goes on from T.
bool mexxStart(const MexxCall& p, double T, const double* Y, double tout, IntegratorInfo* INFO,
               const IntegratorSettings* SETTINGS, int* IDID) {
  const int nf1 = S.NF1;
  INFO->at(INFO_START) = 1;
  S.NFE = S.NJE = S.NSTEP = S.NETF = S.NCFN = 0;
  S.A[1] = 6.0;
  for (int j = 2; j <= kMexxMaxRows; ++j) S.A[j] = S.A[j - 1] + S.nseq[j];
  // Without a given HMAX the step is not capped: the first TOUT - T is no
  // bound for later intervals (after an event restart it may be tiny).
  S.HMAX = INFO->at(INFO_HMAX) == 1 ? SETTINGS->HMAX : machineConstants.BIG;
  S.H = INFO->at(INFO_H0) == 1 ? SETTINGS->H0 : std::min(S.HMAX, tout - T);
  const int ntol = p.vector ? nf1 : 1;
  const double rtolLimit = 100.0 * S.c.UROUND;
  bool raised = false;
  double tolmin = 1.0;
  for (int i = 0; i < ntol; ++i) {
    if (p.RTOL[i] <= rtolLimit) {
      p.RTOL[i] = std::nextafter(rtolLimit, 1.0);
      raised = true;
    }
    if (p.ATOL[i] <= 0.0) {
      *IDID = IDID_BAD_WEIGHT;
      return false;
    }
    tolmin = std::min(tolmin, p.RTOL[i] + p.ATOL[i]);
  }
  if (!p.vector) tolmin = p.RTOL[0] + p.ATOL[0];
  S.k = mexxStartRows(tolmin, S.KM);
  for (int i = 0; i < nf1; ++i) {
    const double rtol = p.vector ? p.RTOL[i] : p.RTOL[0];
    const double atol = p.vector ? p.ATOL[i] : p.ATOL[0];
    S.SCAL[i] = std::max(std::fabs(Y[i]), atol / rtol);
  }
  S.rejected = S.restart = 0;
  S.rejectionsInRow = 0;
  S.errOld = 0.0;
  if (raised) {
    *IDID = IDID_TOL_SMALL;
    return false;
  }
  return true;
}

// A rejected table of USED rows: fewer rows where they work better, the
// step of the planned row. False when this was one rejection in a row too
// many (IDID -6).
bool mexxReject(int used, int* IDID) {
  S.k = std::min(S.k, used);
  if (S.k > 2 && S.wRow[S.k - 1] < 0.9 * S.wRow[S.k]) --S.k;
  clampRows();
  S.H = S.hRow[S.k];
  ++S.NETF;
  if (++S.rejectionsInRow > kMaxRejectionsInRow) {
    *IDID = IDID_ERROR_TEST;
    return false;
  }
  S.rejected = 1;
  return true;
}

// The distance of the projected solution SOL from the extrapolated one
// (table row 1), RMS-weighted over the differential unknowns.
double projectionDistance(const MexxCall& p, const double* sol) {
  double sum = 0.0;
  for (int i = 1; i <= S.NF1; ++i) {
    const double rtol = p.vector ? p.RTOL[i - 1] : p.RTOL[0];
    const double atol = p.vector ? p.ATOL[i - 1] : p.ATOL[0];
    const double e = (sol[i - 1] - tab(1, i)) / (rtol * S.SCAL[i - 1] + atol);
    sum += e * e;
  }
  return std::sqrt(sum / S.NF1);
}

// Step 5, an accepted step of USED rows with the projected solution SOL:
// T, Y and YPRIME advance, the next number of rows and step are chosen.
void mexxAccept(int used, const double* sol, double* T, double* Y, double* YPRIME, double tout,
                IntegratorSettings* SETTINGS, IntegratorStatistics* STATS) {
  const int nf1 = S.NF1, nq = S.NQ;
  S.rejectionsInRow = 0;
  SETTINGS->HLAST = S.H;
  STATS->ORDLAST = 2 * used;
  *T = S.lastStep ? tout : *T + S.H;
  for (int i = 0; i < nf1; ++i) Y[i] = sol[i];
  for (int i = nf1 + 1; i <= nq; ++i) Y[i - 1] = tab(1, i);
  for (int i = 1; i <= nf1; ++i) YPRIME[i - 1] = tab(1, nq + i);
  const int K = nextRows(used);
  if (S.rejected) {
    S.k = std::min(K, used);
    clampRows();
    S.H = std::min(S.H, S.hRow[S.k]);
    S.rejected = 0;
  } else {
    S.k = K;
    S.H = K > used ? S.hRow[used] * S.A[used + 1] / S.A[used] : S.hRow[K];
    clampRows();
  }
  STATS->ORDNEXT = 2 * S.k;
  SETTINGS->HNEXT = S.H;
}

// Step 6, the step-event poll at (T, Y): 1 when the model asks for a step
// event, 0 when not, -1 after a fatal FPROB result.
int mexxPoll(const MexxCall& p, double T, const double* Y) {
  S.ctrl.computedLevel = 0;
  S.ctrl.eventPoll = 1;
  if (evaluate(p, 1, 1, 1, T, Y, S.V1) != 0) {
    S.ctrl.eventPoll = 0;
    return -1;
  }
  const bool requested = S.ctrl.eventPoll == 1;
  S.ctrl.eventPoll = 0;
  return requested ? 1 : 0;
}

// ---------------------------------------------------------------------------
// mexxIntegrate: the integration from T toward TOUT. Returns 0 (IDID tells)
// or 1 after a fatal callback result (IDID -11).
// ---------------------------------------------------------------------------
int mexxIntegrate(const MexxCall& p, double* T, double* Y, double* YPRIME, const double* TOUT,
                  IntegratorInfo* INFO, IntegratorSettings* SETTINGS, IntegratorStatistics* STATS,
                  int* IDID) {
  const double tout = *TOUT;
  const int nq = S.NQ;
  const bool constraints = S.NF4 + S.NF5 > 0;
  if (INFO->at(INFO_START) == 0 && !mexxStart(p, *T, Y, tout, INFO, SETTINGS, IDID)) return 0;
  S.attemptsThisCall = 0;
  for (;;) {
    // Step 2: the step toward TOUT.
    const double eps = reachTolerance(*T, tout);
    if (tout - *T <= eps) {
      *T = tout;
      *IDID = IDID_TSTOP;
      return 0;
    }
    S.H = std::min(std::min(S.H, tout - *T), S.HMAX);
    S.lastStep = tout - *T - eps <= S.H;
    if (S.lastStep) S.H = tout - *T;
    // A step too small to change T (only the last step before TOUT sets T
    // to TOUT itself): the integration cannot go on.
    if (!S.lastStep && *T + 0.1 * S.H == *T) {
      *IDID = IDID_ERROR_TEST;
      return 0;
    }
    if (S.NSTEP == 0 && constraints) {
      const int r = mexxProject(p, *T, Y);
      if (r != kProjected) return projectionFailed(r, INFO, IDID);
    }
    // Step 4: one attempt.
    const bool firstOrLast = S.NSTEP == 0 || S.lastStep;
    if (++S.attemptsThisCall >= kMaxAttemptsPerCall && !firstOrLast) {
      *IDID = IDID_MUCH_WORK;
      return 0;
    }
    ++S.NSTEP;
    S.ctrl.auxStored = 0;
    S.restart = 0;
    int used = 0;
    const Decision d = buildTable(p, *T, Y, firstOrLast, &used);
    if (d == kFatal) {
      *IDID = IDID_IRES_M2;
      return methodFail(kRoutine, INFO);
    }
    if (d == kRestart) continue;
    if (d == kReject) {
      if (!mexxReject(used, IDID)) return 0;
      continue;
    }

    // Step 5: project the extrapolated solution and accept it.
    double* sol = S.V3;
    for (int i = 1; i <= nq; ++i) sol[i - 1] = tab(1, i);
    if (constraints) {
      const int r = mexxProject(p, *T + S.H, sol);
      if (r != kProjected) return projectionFailed(r, INFO, IDID);
      const double P = projectionDistance(p, sol);
      if (P > 10.0) {
        ++S.NETF;
        S.H *= std::max(0.45, 0.9 / P);
        S.rejected = 1;
        continue;
      }
    }
    mexxAccept(used, sol, T, Y, YPRIME, tout, SETTINGS, STATS);

    // Step 6: the step-event poll and the one-step return.
    if (INFO->at(INFO_STEP_EVENTS) == 1) {
      const int event = mexxPoll(p, *T, Y);
      if (event < 0) {
        *IDID = IDID_IRES_M2;
        return methodFail(kRoutine, INFO);
      }
      if (event > 0) {
        *IDID = IDID_STEP_EVENT;
        return 0;
      }
    }
    if (INFO->at(INFO_ONE_STEP) == 1) {
      *IDID = tout - reachTolerance(*T, tout) > *T ? IDID_STEP : IDID_TSTOP;
      return 0;
    }
  }
}

// ---------------------------------------------------------------------------
// mexxDriver: checks, work partition and statistics; see methods/method.h.
// ---------------------------------------------------------------------------

// The INFO elements that must each be 0 or 1: INFO(1) to INFO(20).
enum { kMexxInfoChecked = 20 };

// The rows of the extrapolation table: MAXORD/2 when given, 2..12.
int mexxTableRows(const IntegratorInfo* INFO, const IntegratorStatistics* STATS) {
  if (INFO->at(INFO_MAXORD) != 1) return kMexxMaxRows;
  return std::min<int>(kMexxMaxRows, std::max(2, STATS->MAXORD / 2));
}

// The argument checks of the entry, each refusal printed with its message.
// Returns 0, or 1 after a refusal (the fatal exit taken).
int mexxCheckArguments(const int* DIMS, int km, const double* T, const double* TOUT,
                       IntegratorInfo* INFO, const double* RTOL, const double* ATOL,
                       IntegratorSettings* SETTINGS, const int* LRW, const int* LIW) {
  const int nf1 = DIMS[0], nf4 = DIMS[1], nf5 = DIMS[2];
  const int nt = nf1 + nf4 + nf5;
  for (int k = INFO_START; k <= kMexxInfoChecked; ++k) {
    const int v = INFO->at(k);
    if (v != 0 && v != 1)
      return methodFailMessage(RPDERR_INFO_NOT_0_OR_1, nullptr, nullptr, kRoutine, INFO);
  }
  if (nf1 < 1) return methodFailMessage(RPDERR_NEQ, nullptr, &nf1, kRoutine, INFO);
  const long long need =
      static_cast<long long>(nf1) + static_cast<long long>(km) * (nf4 + 2 * nf1) + 1 +
      static_cast<long long>(nt) * nt + static_cast<long long>(nf1) * (nf4 + nf5) +
      static_cast<long long>(nf4) * nf4 + 4LL * nt;
  if (need > *LRW) {
    const int ints[2] = {static_cast<int>(std::min<long long>(need, 2147483647LL)), *LRW};
    return methodFailMessage(RPDERR_RWORK_SHORT, nullptr, ints, kRoutine, INFO);
  }
  if (*LIW < nt) {
    const int ints[2] = {nt, *LIW};
    return methodFailMessage(RPDERR_IWORK_SHORT, nullptr, ints, kRoutine, INFO);
  }
  const int ntol = INFO->at(INFO_VECTOR_TOL) ? nf1 : 1;
  bool anyNonZero = false;
  for (int i = 0; i < ntol; ++i) {
    if (RTOL[i] < 0.0)
      return methodFailMessage(RPDERR_RTOL_NEGATIVE, nullptr, nullptr, kRoutine, INFO);
    if (ATOL[i] < 0.0)
      return methodFailMessage(RPDERR_ATOL_NEGATIVE, nullptr, nullptr, kRoutine, INFO);
    if (RTOL[i] != 0.0 || ATOL[i] != 0.0) anyNonZero = true;
  }
  if (!anyNonZero) return methodFailMessage(RPDERR_TOL_ALL_ZERO, nullptr, nullptr, kRoutine, INFO);
  // A given HMAX of 0 would make every step 0: refused like a negative one.
  if (INFO->at(INFO_HMAX) == 1 && !(SETTINGS->HMAX > 0.0))
    return methodFailMessage(RPDERR_HMAX_NEGATIVE, &SETTINGS->HMAX, nullptr, kRoutine, INFO);
  if (*T >= *TOUT) {
    const double reals[2] = {*TOUT, *T};
    return methodFailMessage(RPDERR_TOUT_BEFORE_T, reals, nullptr, kRoutine, INFO);
  }
  if (INFO->at(INFO_H0) == 1 && !(SETTINGS->H0 > 0.0))
    return methodFailMessage(RPDERR_H0_ZERO, nullptr, nullptr, kRoutine, INFO);
  return 0;
}

// The work partition of the module comment: the named slices of RWORK and
// IWORK in the state record, and the problem sizes.
void mexxPartition(const int* DIMS, int km, double* RWORK, int* IWORK) {
  const int nf1 = DIMS[0], nf4 = DIMS[1], nf5 = DIMS[2];
  const int nt = nf1 + nf4 + nf5;
  S.KM = km;
  S.NF1 = nf1;
  S.NF4 = nf4;
  S.NF5 = nf5;
  S.NT = nt;
  S.NQ = nf1 + nf4;
  S.LDF = std::max(1, nf4);
  double* w = RWORK;
  S.tab = w;
  w += static_cast<long>(km) * (2 * nf1 + nf4);
  S.M = w;
  w += static_cast<long>(nt) * nt;
  S.U = w;
  w += static_cast<long>(nf1) * (nf4 + nf5);
  S.S4 = w;
  w += static_cast<long>(nf4) * nf4;
  S.SCAL = w;
  w += nf1;
  S.V1 = w;
  S.V2 = w + nt;
  S.V3 = w + 2 * nt;
  S.V4 = w + 3 * nt;
  S.ipvt = IWORK;
}

}  // namespace

int mexxDriver(IntegratorMexxProblem FPROB, const int* DIMS, double* T, double* Y, double* YPRIME,
               const double* TOUT, IntegratorInfo* INFO, double* RTOL, double* ATOL,
               IntegratorSettings* SETTINGS, IntegratorStatistics* STATS, int* IDID, double* RWORK,
               const int* LRW, int* IWORK, const int* LIW, double* RPAR, int* IPAR,
               IntegratorOdeJacobian JAC) {
  const int km = mexxTableRows(INFO, STATS);
  if (mexxCheckArguments(DIMS, km, T, TOUT, INFO, RTOL, ATOL, SETTINGS, LRW, LIW) != 0) return 1;
  if (INFO->at(INFO_START) == 0) {
    mexxReset();
    S.c = {machineConstants.UROUND, 0.8, 0.1, 4.0, 0.93, 0.5, 1.0};
    for (int j = 1; j <= kMexxMaxRows; ++j) S.nseq[j] = kSequence[j - 1];
    S.nseq[kMexxMaxRows + 1] = 2 * kSequence[kMexxMaxRows - 1];
  }
  mexxPartition(DIMS, km, RWORK, IWORK);
  S.ctrl = ModelCallControl{};

  const MexxCall p = {FPROB, JAC,  RTOL,  ATOL, INFO->at(INFO_VECTOR_TOL), INFO->at(INFO_JACOBIAN),
                      RPAR,  IPAR, YPRIME};
  const int result = mexxIntegrate(p, T, Y, YPRIME, TOUT, INFO, SETTINGS, STATS, IDID);
  STATS->NFE = S.NFE;
  STATS->NJE = S.NJE;
  STATS->NSTEP = S.NSTEP;
  STATS->NETF = S.NETF;
  if (result == 0) STATS->NCFN = S.NCFN;
  return result;
}
