// SQP iteration: quadratic subproblem (with the relaxed form for an
// inconsistent linearization), L1 merit line search and Powell's damped
// BFGS update of the factored quasi-Newton matrix, by reverse
// communication.
#include "integration/sqp.h"

#include <cmath>
#include <cstring>

#include "driver/catalog.h"
#include "driver/classic.h"
#include "equations/las.h"
#include "files/amat.h"

namespace {

// Iteration state between the calls of one optimization, with the 0-based
// offsets of the parts of W.
struct SqpState {
  // ITER arrives as the limit on the first call and then serves as the counter, so the limit is
  // kept in itermx. resetCount is cleared only by a call with MODE 0 and therefore counts restarts
  // over the whole optimization, while line counts the trials of the current line search.
  int itermx, resetCount, newIteration, line;
  int nSub;  // variables of the last subproblem (N, or N+1 when relaxed)
  double f0, t0, h3, h4, alpha;
  int q, d, mu, s, z, u, v, work;  // Q, D, MU, S, Z, U, V, work of the iteration
  int gm, hv, em, y, wm;           // parts of the work while a subproblem is solved
  int x0, glPrev, glCur, rs;       // parts of the work between subproblems
};
// There is one state for the program, so two optimizations cannot be interleaved; a call with MODE
// 0 replaces the offsets that a running one depends on.
SqpState sqp;

// Returns 1 so that a caller can leave with its result; MODE is not touched here and must be set
// before the call.
int fail(int code, const char* text) {
  const int width = static_cast<int>(std::strlen(text));
  RPERRT(&code, text, &width);
  msgErrorTrace("RPSLS1", 6);
  return 1;
}

double norm(int n, const double* x) {
  const int one = 1;
  return n > 0 ? lasSafeNormRef(&n, x, &one) : 0.0;
}

// Violation of constraint i (0-based): |c| for equalities, max(-c, 0) else.
double violation(int i, int meq, const double* c) {
  return i < meq ? std::fabs(c[i]) : std::fmax(-c[i], 0.0);
}

}  // namespace

void sqpReset() { std::memset(&sqp, 0, sizeof sqp); }

// The terms follow the layout set up in RPSLS1, sized for the relaxed problem with N+1 variables.
// For M = 1, MEQ = 0, N = 1: n1 = 2, mn2 = mineq = 5, eq = 2, and the sum is 4 + 10 + 1 + 15 + 2 +
// 21 + 10 + 2 = 65.
int sqpWorkLength(int m, int meq, int n) {
  const int n1 = n + 1, mn2 = m + 2 * n1, mineq = mn2 - meq;
  const int eq = meq * n1 > n1 ? meq * n1 : n1;
  return n1 * n1 + 5 * n1 + m + (n + 2) * mn2 + eq + (mineq + 2) * (n + 2) + 2 * mineq + n1;
}

int sqpAxpy(const int* n, const double* alpha, const double* x, const int* incx, const double* y,
            const int* incy, double* z, const int* incz) {
  const int nn = *n;
  if (nn <= 0) return 0;
  const double a = *alpha;
  if (*incx == 1 && *incy == 1 && *incz == 1) {
    int k = 0;
    // Blocks of four, then a tail: with n = 6 this loop handles 0 to 3 and the next one 4 and 5.
    for (; k + 4 <= nn; k += 4) {
      z[k] = a * x[k] + y[k];
      z[k + 1] = a * x[k + 1] + y[k + 1];
      z[k + 2] = a * x[k + 2] + y[k + 2];
      z[k + 3] = a * x[k + 3] + y[k + 3];
    }
    for (; k < nn; ++k) z[k] = a * x[k] + y[k];
    return 0;
  }
  // Negative strides start at the far end, as in the BLAS.
  int ix = *incx < 0 ? (1 - nn) * *incx : 0;
  // With n = 3 and stride -2 the start is (1 - 3) * -2 = 4, and the loop visits 4, 2, 0.
  int iy = *incy < 0 ? (1 - nn) * *incy : 0;
  int iz = *incz < 0 ? (1 - nn) * *incz : 0;
  for (int k = 0; k < nn; ++k) {
    z[iz] = a * x[ix] + y[iy];
    ix += *incx;
    iy += *incy;
    iz += *incz;
  }
  return 0;
}

int RPSLS1(const int* M, const int* MEQ, const int* LA, const int* N, double* X, const double* XL,
           const double* XU, const double* F, const double* C, const double* G, double* A,
           const double* ACC, int* ITER, int* MODE, double* W, const int* L_W, int* JW) {
  const int m = *M, meq = *MEQ, n = *N, n1 = n + 1;
  if (*MODE == 0) {
    // The length is tested before W is cleared or any offset is stored. The floor of 9 keeps the
    // reported length apart from the MODE values up to 8 that the iteration uses.
    const int required = sqpWorkLength(m, meq, n);
    if (*L_W < required) {
      *MODE = required > 9 ? required : 9;
      return fail(3, "Working space W is too small");
    }
    std::memset(W, 0, sizeof(double) * static_cast<size_t>(*L_W));
    // Starting inside the bounds makes XL - X <= 0 <= XU - X, so the zero step is within the step
    // bounds of the first subproblem.
    for (int j = 0; j < n; ++j) X[j] = std::fmin(std::fmax(X[j], XL[j]), XU[j]);
    const int mn2 = m + 2 * n1;
    SqpState& s = sqp;
    s.q = 0;
    s.d = s.q + n1 * n1;
    s.mu = s.d + n1;
    s.s = s.mu + m;
    s.z = s.s + n1;
    s.u = s.z + n1;
    s.v = s.u + n1;
    s.work = s.v + n1;
    s.gm = s.work;
    s.hv = s.gm + mn2 * n1;
    s.em = s.hv + mn2;
    s.y = s.em + (meq * n1 > n1 ? meq * n1 : n1);
    s.wm = s.y + n1;
    // These four vectors lie over GM and are lost whenever a subproblem is solved. They need 4N
    // doubles, which GM's (M + 2N + 2) * (N + 1) covers, so they never reach the multipliers at
    // wm, which must survive until the BFGS update.
    s.x0 = s.work;
    s.glPrev = s.x0 + n;
    s.glCur = s.glPrev + n;
    s.rs = s.glCur + n;
  }
  return sqpIterate(M, MEQ, LA, N, &n1, X, XL, XU, F, C, G, A, ACC, ITER, MODE, W, JW);
}

int sqpIterate(const int* M, const int* MEQ, const int* LA, const int* N, const int* N1, double* X,
               const double* XL, const double* XU, const double* F, const double* C,
               const double* G, double* A, const double* ACC, int* ITER, int* MODE, double* W,
               int* JW) {
  SqpState& st = sqp;
  const int m = *M, meq = *MEQ, la = *LA, n = *N, n1 = *N1;
  const double acc = *ACC;
  double* q = W + st.q;
  double* d = W + st.d;
  double* mu = W + st.mu;
  double* s = W + st.s;
  double* z = W + st.z;
  double* u = W + st.u;
  double* v = W + st.v;
  double* x0 = W + st.x0;
  double* glPrev = W + st.glPrev;
  double* glCur = W + st.glCur;
  double* rs = W + st.rs;
  double* lambda = W + st.wm;
  // One array holds two factors: L strictly below the diagonal, and R' = sqrt(D) L' on and above
  // it. The leading dimension stays N+1 even when only N variables are solved for.
  auto Q = [&](int i, int j) -> double& { return q[i + j * n1]; };  // 0-based here
  auto Aij = [&](int i, int j) -> double& { return A[i + j * la]; };

  // Lagrangian gradient G - lambda_lower + lambda_upper - A' lambda.
  auto lagrangian = [&](double* gl) {
    const double* lower = lambda + m;
    // The bound multipliers come in blocks of nSub, not N. With M = 2 and N = 3 the upper block
    // starts at 5, or at 6 after a relaxed subproblem.
    const double* upper = lambda + m + st.nSub;
    for (int j = 0; j < n; ++j) {
      double sum = G[j] - lower[j] + upper[j];
      for (int i = 0; i < m; ++i) sum -= Aij(i, j) * lambda[i];
      gl[j] = sum;
    }
  };
  auto meritViolation = [&]() {
    double sum = 0.0;
    for (int i = 0; i < m; ++i) sum += mu[i] * violation(i, meq, C);
    return sum;
  };
  auto totalViolation = [&]() {
    double sum = 0.0;
    for (int i = 0; i < m; ++i) sum += violation(i, meq, C);
    return sum;
  };

  // MODE 0 enters at kReset, a trial result goes back to kTrial or returns, and new gradients
  // enter at kHead. The loop below is left only by a return.
  enum Stage { kReset, kHead, kSubproblem, kTrial };
  Stage stage = kHead;
  bool resetThenSubproblem = false;
  st.newIteration = 1;
  switch (*MODE) {
    case 0:
      st.itermx = *ITER;
      *ITER = 0;
      st.resetCount = 0;
      stage = kReset;
      break;
    case 1: {
      // Merit function at the trial point.
      const double t = *F + meritViolation();
      // Comparable with t0 because the weights mu stay fixed during a line search.
      const double h1 = t - st.t0;
      // h3 is the predicted merit change for the current step, so a tenth of it must be reached:
      // with h3 = -2 the merit must fall by 0.2. The sixth trial is accepted whatever its merit.
      if (h1 <= 0.1 * st.h3 || st.line > 5) {
        *MODE = -1;
        for (int j = 0; j < n; ++j) rs[j] = X[j] - x0[j];
        if (std::fabs(*F - st.f0) >= acc * std::fabs(*F) && norm(n, rs) >= acc * norm(n, X))
          return 0;
        if (totalViolation() < acc) {
          *MODE = 0;
          ++*ITER;
        }
        return 0;
      }
      // Minimizer of the parabola with value 0 and slope h3 at the old point and value h1 at the
      // trial, kept from shrinking below a tenth. For h3 = -1 and h1 = 1 it gives -1 / (2 * -2) =
      // 0.25.
      st.alpha = std::fmax(st.h3 / (2.0 * (st.h3 - h1)), 0.1);
      stage = kTrial;
      break;
    }
    case -1: {
      // Damped BFGS update with the step S and the change of the
      // Lagrangian gradient.
      lagrangian(glCur);
      // Both gradients use the multipliers of the last subproblem, so the difference reflects only
      // the move from x0 to X.
      for (int j = 0; j < n; ++j) glCur[j] -= glPrev[j];  // y
      double* yv = glCur;
      double* bs = glPrev;  // free now
      for (int k = 0; k < n; ++k) {
        double sum = 0.0;
        for (int j = k; j < n; ++j) sum += Q(k, j) * s[j];  // R' S
        rs[k] = sum;
      }
      for (int i = 0; i < n; ++i) {
        double sum = 0.0;
        for (int k = 0; k <= i; ++k) sum += Q(k, i) * rs[k];  // R (R' S)
        bs[i] = sum;
      }
      double h2 = 0.0, h1 = 0.0;
      for (int k = 0; k < n; ++k) {
        h2 += rs[k] * rs[k];
        h1 += s[k] * yv[k];
      }
      *MODE = 7;
      // h2 is S'BS, a divisor below; a zero step ends here.
      if (h2 == 0.0) return fail(11, "Division by zero in LDL update.");
      // Powell's damping mixes in BS until S'y equals 0.2 S'BS, which keeps B positive definite
      // and the square root below real. With h2 = 1 and h1 = -1, theta = 0.8 / 2 = 0.4 and the new
      // S'y is -0.4 + 0.6 = 0.2.
      if (h1 < 0.2 * h2) {
        const double theta = (h2 - 0.2 * h2) / (h2 - h1);
        for (int k = 0; k < n; ++k) yv[k] = theta * yv[k] + (1.0 - theta) * bs[k];
        h1 = 0.2 * h2;
      }
      const double sy = 1.0 / std::sqrt(h1), sb = 1.0 / std::sqrt(h2);
      for (int k = 0; k < n; ++k) {
        yv[k] *= sy;
        bs[k] *= sb;
      }
      // The scaling turns the BFGS formula into B + yy' - (BS)(BS)', the form this update takes.
      // Only the leading N variables are passed, so the entry of the relaxation variable keeps its
      // weight.
      sqpLdlUpdate(N, N1, q, d, yv, bs);
      // R = L sqrt(D) into the upper triangle, then Z = R^{-1} G.
      for (int j = 0; j < n; ++j) {
        const double sd = std::sqrt(d[j]);
        Q(j, j) = sd;
        for (int i = j + 1; i < n; ++i) Q(j, i) = Q(i, j) * sd;
      }
      // Forward substitution; R(k, j) is read from its transposed place Q(j, k).
      for (int k = 0; k < n; ++k) {
        double sum = G[k];
        for (int j = 0; j < k; ++j) sum -= Q(j, k) * z[j];
        z[k] = sum / Q(k, k);
      }
      z[n] = 0.0;
      stage = kHead;
      break;
    }
    // The values 6, 7 and 8 left by a failure also land here, so a failed optimization can only be
    // started again with MODE 0.
    default: {
      int code = 1, width = 23;
      RPERRT(&code, "Invalide value for MODE", &width);
      msgErrorTrace("RPSLS1", 6);
      return 1;
    }
  }

  for (;;) {
    switch (stage) {
      case kReset:
        for (int i = 0; i < m; ++i) mu[i] = 0.0;
        for (int k = 0; k < n1 * n1; ++k) q[k] = 0.0;
        for (int j = 0; j < n1; ++j) d[j] = 1.0;
        for (int j = 0; j < n; ++j) Q(j, j) = 1.0;
        // Weight of the relaxation variable s: as an entry of R it adds (1000 s)^2 / 2 to the
        // objective, so s stays small unless the constraints need it.
        Q(n, n) = 1000.0;
        for (int j = 0; j < n; ++j) z[j] = G[j];
        z[n] = 0.0;
        stage = resetThenSubproblem ? kSubproblem : kHead;
        break;

      case kHead:
        if (st.newIteration) {
          ++*ITER;
          st.newIteration = 0;
        }
        *MODE = 8;
        // The count was raised just before, so a limit of 5 allows five iterations and the sixth
        // fails. A restart goes straight to the subproblem and is not counted.
        if (*ITER > st.itermx) return fail(8, "Iteration count exceeded");
        stage = kSubproblem;
        break;

      case kSubproblem: {
        const int mn2 = m + 2 * n1, lde = meq > 1 ? meq : 1;
        for (int j = 0; j < n; ++j) {
          u[j] = XL[j] - X[j];
          v[j] = XU[j] - X[j];
        }
        for (int j = 0; j < n1; ++j) s[j] = 0.0;
        s[n] = 1.0;
        st.h4 = 1.0;
        st.nSub = n;
        // A failure of the first attempt that the relaxed one recovers from
        // is no failure of the optimization.
        const int savedCode = optimizerErrorCode;
        char savedMessage[amatMessageSize];
        std::memcpy(savedMessage, lastErrorMessage, sizeof savedMessage);
        if (RPLLSQ(M, MEQ, LA, N, N1, q, z, A, C, u, v, s, W + st.gm, &mn2, W + st.hv, W + st.em,
                   &lde, W + st.y, lambda, JW) != 0) {
          // Inconsistent linearization: one more variable s in [0, 1]
          // relaxes every constraint by the factor (1 - s).
          for (int i = 0; i < m; ++i) Aij(i, n) = i < meq ? -C[i] : std::fmax(-C[i], 0.0);
          u[n] = 0.0;
          v[n] = 1.0;
          z[n] = 0.0;
          for (int j = 0; j < n1; ++j) s[j] = 0.0;
          s[n] = 1.0;
          st.nSub = n1;
          if (RPLLSQ(M, MEQ, LA, N1, N1, q, z, A, C, u, v, s, W + st.gm, &mn2, W + st.hv, W + st.em,
                     &lde, W + st.y, lambda, JW) != 0) {
            *MODE = 8;
            // The relaxed attempt's error number and text are left in place; only this routine's
            // name is added.
            msgErrorTrace("RPSLS1", 6);
            return 1;
          }
          // The relaxed step removes only this share of the linearized violation: s = 0.25 leaves
          // 0.75.
          st.h4 = 1.0 - s[n];
          optimizerErrorCode = savedCode;
          std::memcpy(lastErrorMessage, savedMessage, sizeof savedMessage);
        }
        // Trims rounding, so that X plus the step does not leave the bounds.
        for (int j = 0; j < n; ++j) s[j] = std::fmin(std::fmax(s[j], u[j]), v[j]);
        // Must follow the subproblem, whose GM shares this storage, and precede the caller's new G
        // and A.
        lagrangian(glPrev);
        st.f0 = *F;
        for (int j = 0; j < n; ++j) x0[j] = X[j];
        // Convergence: the predicted change and the violation.
        const double* lower = lambda + m;
        const double* upper = lambda + m + st.nSub;
        double gs = 0.0, ul = 0.0, vu = 0.0;
        for (int j = 0; j < n; ++j) {
          gs += G[j] * s[j];
          ul += u[j] * lower[j];
          vu += v[j] * upper[j];
        }
        double h1 = std::fabs(gs) + std::fabs(ul) + std::fabs(vu), h2 = 0.0;
        for (int i = 0; i < m; ++i) {
          const double al = std::fabs(lambda[i]);
          h1 += std::fabs(C[i]) * al;
          h2 += violation(i, meq, C);
          // A weight rises at once but falls only halfway: from 4 with |lambda| = 1 it becomes
          // 2.5, from 1 with |lambda| = 4 it becomes 4. It must be settled before t0 is formed.
          mu[i] = std::fmax(al, (al + mu[i]) / 2.0);
        }
        if (h1 < acc && h2 < acc) {
          *MODE = 0;
          return 0;
        }
        const double penalty = meritViolation();
        st.t0 = *F + penalty;
        // Slope of the merit function along the step: the objective part less the violation that
        // the step is predicted to remove.
        st.h3 = gs - penalty * st.h4;
        *MODE = 6;
        if (st.h3 >= 1e-6) {
          // No descent direction: start once more from the identity.
          ++st.resetCount;
          // A second occurrence anywhere in the same optimization ends it.
          if (st.resetCount >= 2) return fail(10, "Positive directional derivative.");
          resetThenSubproblem = true;
          stage = kReset;
          break;
        }
        st.alpha = 1.0;
        st.line = 0;
        stage = kTrial;
        break;
      }

      case kTrial:
        // h3 and S shrink together, so S is always the full step from x0 to X, as the
        // interpolation and the BFGS update expect.
        st.h3 *= st.alpha;
        ++st.line;
        for (int j = 0; j < n; ++j) {
          s[j] *= st.alpha;
          X[j] = x0[j] + s[j];
        }
        *MODE = 1;
        return 0;
    }
  }
}
