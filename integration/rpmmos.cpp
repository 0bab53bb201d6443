// Min-max optimizer front end: the smooth envelope of the minimized
// functions, the constraint vector of the SQP method, difference gradients
// and the reverse communication with the caller.
#include <cmath>
#include <cstring>

#include "driver/catalog.h"
#include "driver/classic.h"
#include "integration/optimizer.h"
#include "integration/sqp.h"
#include "methods/machconst.h"

namespace {

// State of the optimization in progress; 0-based offsets into W and IW.
struct MmosState {
  int active;
  int n, m, nmin, meq, mc, la;
  int xl, xu, g, c, c0, c1, a, sqpW, sqpLW, sqpJW;
  int itermx, sqpMode, diffState, j, idiff;
  double delta, h, xsave, f0, f1, objective;
};
MmosState mm;

int fail(int code, const char* text, int* MODE) {
  const int width = static_cast<int>(std::strlen(text));
  RPERRT(&code, text, &width);
  msgErrorTrace("RPMMOS", 6);
  *MODE = optFinished;
  mm.active = 0;
  return 1;
}

double uround() { return machineConstants.UROUND > 0.0 ? machineConstants.UROUND : 1e-14; }

// The start of a difference loop: the step factor and usable scales.
void startLoop(double* xscale, const double* delta) {
  if (*delta > 0.0)
    mm.delta = *delta;
  else
    mm.delta = mm.idiff == 1 ? 10.0 * std::sqrt(uround()) : std::cbrt(uround());
  if (xscale[0] <= 0.0)
    for (int k = 0; k < mm.n; ++k) xscale[k] = 1.0;
  // A zero or negative scale of any other variable would give a zero or
  // undefined step.
  for (int k = 0; k < mm.n; ++k)
    if (!(xscale[k] > 0.0)) xscale[k] = 1.0;
}

double stepOf(double x, const double* xscale, int j) {
  return std::fmax(std::fabs(x), 1.0 / xscale[j]) * mm.delta;
}

// Moves the difference loop on to unknown NEXT: saves it and steps it
// forward (diffState 1), or ends the loop (diffState 0) when all unknowns
// are done.
void perturbNext(double* X, const double* xscale, int next) {
  if (next >= mm.n) {
    mm.diffState = 0;
    return;
  }
  mm.j = next;
  mm.xsave = X[next];
  mm.h = stepOf(X[next], xscale, next);
  X[next] = mm.xsave + mm.h;
  mm.diffState = 1;
}

// One step of the forward difference loop (objective at the current X).
void mmosForwardStep(double* X, double* W, double* xscale, const double* delta, double objective) {
  double* G = W + mm.g;
  const double* c0 = W + mm.c0;
  const double* c1 = W + mm.c1;
  double* A = W + mm.a;
  int next;
  if (mm.diffState == 0) {
    startLoop(xscale, delta);
    next = 0;
  } else {
    const int j = mm.j;
    X[j] = mm.xsave;
    G[j] = (objective - mm.f0) / mm.h;
    for (int i = 0; i < mm.mc; ++i) A[i + j * mm.la] = (c1[i] - c0[i]) / mm.h;
    next = j + 1;
  }
  perturbNext(X, xscale, next);
}

// One step of the central difference loop.
void mmosCentralStep(double* X, double* W, double* xscale, const double* delta) {
  double* G = W + mm.g;
  const double* c0 = W + mm.c0;
  const double* c1 = W + mm.c1;
  double* A = W + mm.a;
  int next = -1;
  switch (mm.diffState) {
    case 0:
      startLoop(xscale, delta);
      next = 0;
      break;
    case 1:
      X[mm.j] = mm.xsave - mm.h;
      mm.diffState = 2;
      return;
    default: {
      const int j = mm.j;
      X[j] = mm.xsave;
      G[j] = (mm.f1 - mm.f0) / (2.0 * mm.h);
      for (int i = 0; i < mm.mc; ++i) A[i + j * mm.la] = (c1[i] - c0[i]) / (2.0 * mm.h);
      next = j + 1;
      break;
    }
  }
  perturbNext(X, xscale, next);
}

}  // namespace

int mmosWorkLength(int n, int m) { return n * (5 * n + 4 * m + 29) + 11 * m + 24; }
int mmosIntWorkLength(int n, int m) { return 2 * (n + m) + 2; }

void mmosReset() {
  std::memset(&mm, 0, sizeof mm);
  sqpReset();
}

int RPMMOS(double* X, const int* N, const double* F, const int* M, const int* ITYPE,
           const double* ACC, int* ITER, const double* DELTA, double* XSCALE, const double* XL,
           const double* XU, const int* IDIFF, const int* IPRINT, int* MODE, double* W, int* IW) {
  (void)IPRINT;
  if (*MODE < 0 || *MODE > 3 || (*MODE != 0 && !mm.active))
    return fail(1, "Invalide value for MODE", MODE);
  if (*MODE == 0) {
    const int n = *N, m = *M;
    std::memset(&mm, 0, sizeof mm);
    mm.n = n;
    mm.m = m;
    mm.idiff = *IDIFF;
    // Function indices by role: minimized, equalities, inequalities.
    int k = 0;
    for (int i = 0; i < m; ++i)
      if (ITYPE[i] == 0) IW[k++] = i;
    mm.nmin = k;
    for (int i = 0; i < m; ++i)
      if (ITYPE[i] == 2) IW[k++] = i;
    mm.meq = k - mm.nmin;
    for (int i = 0; i < m; ++i)
      if (ITYPE[i] == 1) IW[k++] = i;
    mm.mc = k - mm.nmin;
    if (mm.nmin == 0) return fail(2, "At least one function has to be minimized", MODE);
    mm.la = mm.mc > 1 ? mm.mc : 1;
    mm.xl = 0;
    mm.xu = mm.xl + n;
    mm.g = mm.xu + n;
    mm.c = mm.g + n;
    mm.c0 = mm.c + m;
    mm.c1 = mm.c0 + m;
    mm.a = mm.c1 + m;
    // The Jacobian area holds column N+1 for the relaxed subproblem too; it
    // reaches beyond M*N doubles only when there are more constraints than
    // variables, and the SQP work is shortened by as much.
    const int area = m * n > mm.la * (n + 1) ? m * n : mm.la * (n + 1);
    mm.sqpW = mm.a + area;
    mm.sqpLW = mmosWorkLength(n, m) - mm.sqpW;
    mm.sqpJW = m;
    for (int j = 0; j < n; ++j) {
      W[mm.xl + j] = XL[j];
      W[mm.xu + j] = XU[j];
    }
    for (int i = 0; i < area; ++i) W[mm.a + i] = 0.0;
    mm.itermx = *ITER;
    *ITER = 0;
    mm.sqpMode = 0;
    mm.diffState = 0;
    mm.active = 1;
  }
  const int* minimized = IW;
  const int* constraint = IW + mm.nmin;
  double* C = W + mm.c;
  double* c0 = W + mm.c0;
  double* c1 = W + mm.c1;

  // 1. The objective: the function itself, or the smooth envelope.
  double objective = F[minimized[0]];
  if (mm.nmin > 1) {
    double fmax = objective;
    for (int k = 1; k < mm.nmin; ++k) fmax = std::fmax(fmax, F[minimized[k]]);
    double sum = 0.0;
    for (int k = 0; k < mm.nmin; ++k) sum += std::exp(20.0 * (F[minimized[k]] - fmax));
    objective = fmax + std::log(sum) / 20.0;
  }
  // 2. Values at an iterate (never at a difference point).
  if (mm.sqpMode != -1 && mm.diffState == 0) {
    mm.objective = objective;
    for (int i = 0; i < mm.mc; ++i) C[i] = 1.0 - F[constraint[i]];
  }
  // 3. Gradients.
  if (mm.sqpMode != 1) {
    if (mm.idiff == 1) {
      if (mm.diffState == 0) {
        mm.f0 = objective;
        for (int i = 0; i < mm.mc; ++i) c0[i] = -F[constraint[i]];
      } else {
        for (int i = 0; i < mm.mc; ++i) c1[i] = -F[constraint[i]];
      }
      mmosForwardStep(X, W, XSCALE, DELTA, objective);
      if (mm.diffState == 1) {
        *MODE = optDifference;
        return 0;
      }
    } else {
      if (mm.diffState == 2) {
        for (int i = 0; i < mm.mc; ++i) c0[i] = -F[constraint[i]];
        mm.f0 = objective;
      } else if (mm.diffState == 1) {
        for (int i = 0; i < mm.mc; ++i) c1[i] = -F[constraint[i]];
        mm.f1 = objective;
      }
      mmosCentralStep(X, W, XSCALE, DELTA);
      if (mm.diffState != 0) {
        *MODE = optDifference;
        return 0;
      }
    }
  }
  // 4. The SQP method.
  const int iterBefore = *ITER;
  if (mm.sqpMode == 0) *ITER = mm.itermx;
  if (RPSLS1(&mm.mc, &mm.meq, &mm.la, &mm.n, X, W + mm.xl, W + mm.xu, &mm.objective, C, W + mm.g,
             W + mm.a, ACC, ITER, &mm.sqpMode, W + mm.sqpW, &mm.sqpLW, IW + mm.sqpJW) != 0) {
    msgErrorTrace("RPMMOS", 6);
    *MODE = optFinished;
    mm.active = 0;
    return 1;
  }
  // 5. What the SQP method asks for.
  if (mm.sqpMode == 1) {
    *MODE = *ITER == iterBefore ? optLineSearch : optNewIteration;
    return 0;
  }
  if (mm.sqpMode == -1) {
    // With forward differences the base point is evaluated afresh.
    if (mm.idiff != 1) mmosCentralStep(X, W, XSCALE, DELTA);
    *MODE = optDifference;
    return 0;
  }
  *MODE = optFinished;
  mm.active = 0;
  return 0;
}
