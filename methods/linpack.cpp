// Dense and banded LU factorisation and solve with partial pivoting, in the
// loop order and sign conventions of LINPACK. Pivot search and scaling go
// through the reference BLAS (IDAMAX, DSCAL, DASUM); the column updates and
// dot products are plain loops that skip a zero multiplier, as DAXPY does.
#include "methods/linpack.h"

#include <cmath>

#include "methods/blas.h"

namespace {

// The BLAS routines take every argument by address, so the stride of 1 needs an object to point
// at.
const int kOne = 1;

// y := y + a*x over n elements; nothing when a is zero.
inline void axpy(int n, double a, const double* x, double* y) {
  // With a zero multiplier y stays untouched even when x holds an infinity or NaN.
  if (n <= 0 || a == 0.0) return;
  for (int i = 0; i < n; ++i) y[i] += a * x[i];
}

inline double dot(int n, const double* x, const double* y) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += x[i] * y[i];
  return s;
}

// A zero b counts as positive, so the result is never forced to zero by b.
inline double sign(double a, double b) { return b >= 0.0 ? std::fabs(a) : -std::fabs(a); }

}  // namespace

// Overwrites A with U on and above the diagonal and the negated multipliers of L below it. INFO
// ends as the index of the last zero pivot, or 0. For rows (1,2) and (3,4), IPVT becomes (2,2), U
// has 3, 4 and 2/3, and the stored multiplier is -1/3.
int DGEFA(double* A, const int* LDA, const int* N, int* IPVT, int* INFO) {
  const int lda = *LDA;
  const int n = *N;
  // Storage is by columns, LDA apart, so LDA must be at least N. The cast makes the offset product
  // a long.
  auto a = [&](int i, int j) -> double& { return A[(i - 1) + (long)(j - 1) * lda]; };
  *INFO = 0;
  const int nm1 = n - 1;
  for (int k = 1; k <= nm1; ++k) {
    const int kp1 = k + 1;
    // pivot: first element of largest magnitude in column k from row k
    int len = n - k + 1;
    // IDAMAX counts from 1 within the slice that starts at row k; adding k - 1 gives the matrix
    // row.
    const int l = idamax_(&len, &a(k, k), &kOne) + k - 1;
    IPVT[k - 1] = l;
    if (a(l, k) == 0.0) {
      *INFO = k;
      // The column is already zero from row k down, so there is nothing to eliminate. Factoring
      // goes on, but IPVT(k) is still set.
      continue;
    }
    if (l != k) {
      const double t = a(l, k);
      a(l, k) = a(k, k);
      a(k, k) = t;
    }
    // multipliers, sign reversed
    double t = -1.0 / a(k, k);
    len = n - k;
    dscal_(&len, &t, &a(k + 1, k), &kOne);
    // row elimination with column indexing
    for (int j = kp1; j <= n; ++j) {
      t = a(l, j);
      // Only columns from k rightwards are interchanged. Multipliers of earlier columns stay where
      // they were, so the solvers must apply each swap just before or after its own column, not
      // all at once.
      if (l != k) {
        a(l, j) = a(k, j);
        a(k, j) = t;
      }
      axpy(n - k, t, &a(k + 1, k), &a(k + 1, j));
    }
  }
  if (n >= 1) {
    IPVT[n - 1] = n;
    if (a(n, n) == 0.0) *INFO = n;
  }
  return 0;
}

// Needs the A and IPVT left by DGEFA and overwrites B with the solution. JOB 0 solves A*x = b, any
// other value trans(A)*x = b. The diagonal is divided by untested, so INFO must have been 0. With
// the factors of (1,2),(3,4) and b = (5,11), the forward pass gives (11, 4/3) and the back pass
// (1,2).
int DGESL(const double* A, const int* LDA, const int* N, const int* IPVT, double* B,
          const int* JOB) {
  const int lda = *LDA;
  const int n = *N;
  auto a = [&](int i, int j) -> double { return A[(i - 1) + (long)(j - 1) * lda]; };
  auto ap = [&](int i, int j) -> const double* { return &A[(i - 1) + (long)(j - 1) * lda]; };
  const int nm1 = n - 1;
  if (*JOB == 0) {
    // solve L*y = b
    for (int k = 1; k <= nm1; ++k) {
      const int l = IPVT[k - 1];
      const double t = B[l - 1];
      if (l != k) {
        B[l - 1] = B[k - 1];
        B[k - 1] = t;
      }
      axpy(n - k, t, ap(k + 1, k), &B[k]);
    }
    // solve U*x = y
    for (int kb = 1; kb <= n; ++kb) {
      const int k = n + 1 - kb;
      B[k - 1] = B[k - 1] / a(k, k);
      const double t = -B[k - 1];
      axpy(k - 1, t, ap(1, k), &B[0]);
    }
  } else {
    // solve trans(U)*y = b
    for (int k = 1; k <= n; ++k) {
      const double t = dot(k - 1, ap(1, k), &B[0]);
      B[k - 1] = (B[k - 1] - t) / a(k, k);
    }
    // solve trans(L)*x = y
    for (int kb = 1; kb <= nm1; ++kb) {
      const int k = n - kb;
      // The multipliers are stored negated, hence the addition. The swap follows the dot product
      // because the transposed solve undoes the factor steps in reverse order.
      B[k - 1] += dot(n - k, ap(k + 1, k), &B[k]);
      const int l = IPVT[k - 1];
      if (l != k) {
        const double t = B[l - 1];
        B[l - 1] = B[k - 1];
        B[k - 1] = t;
      }
    }
  }
  return 0;
}

int DGECO(double* A, const int* LDA, const int* N, int* IPVT, double* RCOND, double* Z) {
  const int lda = *LDA;
  const int n = *N;
  auto a = [&](int i, int j) -> double& { return A[(i - 1) + (long)(j - 1) * lda]; };
  auto z = [&](int i) -> double& { return Z[i - 1]; };

  // 1-norm of A
  double anorm = 0.0;
  for (int j = 1; j <= n; ++j) {
    // The norm must be taken before DGEFA overwrites A.
    const double s = dasum_(N, &a(1, j), &kOne);
    if (s > anorm) anorm = s;
  }
  int info = 0;
  // info is not consulted: the zero-pivot branches below let the estimate run to its end on a
  // singular matrix.
  DGEFA(A, LDA, N, IPVT, &info);

  // Estimate: solve trans(A)*y = e with e chosen to make y large, then
  // A*z = y; rcond = norm(y)/norm(z)/norm(A) with the scalings of LINPACK.
  // solve trans(U)*w = e
  double ek = 1.0;
  for (int j = 1; j <= n; ++j) z(j) = 0.0;
  for (int k = 1; k <= n; ++k) {
    // ek takes the sign opposite to z(k), so the two magnitudes add up in ek - z(k).
    if (z(k) != 0.0) ek = sign(ek, -z(k));
    // Shrinks z and ek together so that the quotient wk cannot exceed 1 in magnitude, which guards
    // against overflow.
    if (std::fabs(ek - z(k)) > std::fabs(a(k, k))) {
      double s = std::fabs(a(k, k)) / std::fabs(ek - z(k));
      dscal_(N, &s, Z, &kOne);
      ek = s * ek;
    }
    double wk = ek - z(k);
    double wkm = -ek - z(k);
    double s = std::fabs(wk);
    double sm = std::fabs(wkm);
    if (a(k, k) != 0.0) {
      wk = wk / a(k, k);
      wkm = wkm / a(k, k);
    } else {
      wk = 1.0;
      wkm = 1.0;
    }
    const int kp1 = k + 1;
    if (kp1 <= n) {
      for (int j = kp1; j <= n; ++j) {
        // Both choices, +ek and -ek, are tried; sm must read z(j) before the next line updates it
        // for the first choice.
        sm = sm + std::fabs(z(j) + wkm * a(k, j));
        z(j) = z(j) + wk * a(k, j);
        s = s + std::fabs(z(j));
      }
      // The second choice promises larger growth, so z is corrected by the difference of the two
      // instead of being recomputed.
      if (s < sm) {
        const double t = wkm - wk;
        wk = wkm;
        for (int j = kp1; j <= n; ++j) z(j) = z(j) + t * a(k, j);
      }
    }
    z(k) = wk;
  }
  double s = 1.0 / dasum_(N, Z, &kOne);
  dscal_(N, &s, Z, &kOne);

  // solve trans(L)*y = w
  for (int kb = 1; kb <= n; ++kb) {
    const int k = n + 1 - kb;
    if (k < n) z(k) = z(k) + dot(n - k, &a(k + 1, k), &z(k + 1));
    if (std::fabs(z(k)) > 1.0) {
      s = 1.0 / std::fabs(z(k));
      dscal_(N, &s, Z, &kOne);
    }
    // IPVT(n) is n, so the swap changes nothing for the last k.
    const int l = IPVT[k - 1];
    const double t = z(l);
    z(l) = z(k);
    z(k) = t;
  }
  s = 1.0 / dasum_(N, Z, &kOne);
  dscal_(N, &s, Z, &kOne);

  // From here each rescaling of z is also applied to ynorm, so the ratio of the two norms
  // survives.
  double ynorm = 1.0;
  // solve L*v = y
  for (int k = 1; k <= n; ++k) {
    const int l = IPVT[k - 1];
    const double t = z(l);
    z(l) = z(k);
    z(k) = t;
    if (k < n) axpy(n - k, t, &a(k + 1, k), &z(k + 1));
    if (std::fabs(z(k)) > 1.0) {
      s = 1.0 / std::fabs(z(k));
      dscal_(N, &s, Z, &kOne);
      ynorm = s * ynorm;
    }
  }
  s = 1.0 / dasum_(N, Z, &kOne);
  dscal_(N, &s, Z, &kOne);
  ynorm = s * ynorm;

  // solve U*z = v
  for (int kb = 1; kb <= n; ++kb) {
    const int k = n + 1 - kb;
    if (std::fabs(z(k)) > std::fabs(a(k, k))) {
      // For a zero pivot and a nonzero z(k) this factor is 0, which makes ynorm and so RCOND 0;
      // z(k) is then set to 1 to keep z nonzero.
      s = std::fabs(a(k, k)) / std::fabs(z(k));
      dscal_(N, &s, Z, &kOne);
      ynorm = s * ynorm;
    }
    if (a(k, k) != 0.0) z(k) = z(k) / a(k, k);
    if (a(k, k) == 0.0) z(k) = 1.0;
    const double t = -z(k);
    axpy(k - 1, t, &a(1, k), &z(1));
  }
  // make znorm = 1.0
  s = 1.0 / dasum_(N, Z, &kOne);
  dscal_(N, &s, Z, &kOne);
  // For the 1 by 1 matrix (4), z ends as 1/4, s is 4 and ynorm 4; divided by the norm 4 this gives
  // RCOND 1.
  ynorm = s * ynorm;

  *RCOND = anorm != 0.0 ? ynorm / anorm : 0.0;
  return 0;
}

// Band form of DGEFA. Element (i,j) of the matrix sits at abd(i-j+m, j), so row m is the diagonal.
// The first ML rows receive fill-in from the interchanges, so LDA must be at least 2*ML+MU+1.
int DGBFA(double* ABD, const int* LDA, const int* N, const int* ML, const int* MU, int* IPVT,
          int* INFO) {
  const int lda = *LDA;
  const int n = *N;
  const int ml = *ML;
  const int mu = *MU;
  auto abd = [&](int i, int j) -> double& { return ABD[(i - 1) + (long)(j - 1) * lda]; };
  const int m = ml + mu + 1;
  *INFO = 0;

  // zero the initial fill-in columns
  const int j0 = mu + 2;
  const int j1 = (n < m ? n : m) - 1;
  for (int jz = j0; jz <= j1; ++jz) {
    // Rows above i0 would lie above matrix row 1. With ML = 2 and MU = 1, m is 4 and column 3
    // starts at row 2, which is element (1,3).
    const int i0 = m + 1 - jz;
    for (int i = i0; i <= ml; ++i) abd(i, jz) = 0.0;
  }
  int jz = j1;
  int ju = 0;

  const int nm1 = n - 1;
  for (int k = 1; k <= nm1; ++k) {
    const int kp1 = k + 1;
    // zero the next fill-in column
    jz = jz + 1;
    // jz runs ML+MU columns ahead of k, the furthest a pivot row can reach, so the space is
    // cleared before any update uses it.
    if (jz <= n) {
      for (int i = 1; i <= ml; ++i) abd(i, jz) = 0.0;
    }
    // pivot
    const int lm = (ml < n - k) ? ml : n - k;
    int len = lm + 1;
    const int l = idamax_(&len, &abd(m, k), &kOne) + m - 1;
    // Turns the band row into a matrix row: with m = 3, k = 2 and l = 4 the pivot row is 3.
    IPVT[k - 1] = l + k - m;
    if (abd(l, k) == 0.0) {
      *INFO = k;
      continue;
    }
    if (l != m) {
      const double t = abd(l, k);
      abd(l, k) = abd(m, k);
      abd(m, k) = t;
    }
    double t = -1.0 / abd(m, k);
    dscal_(&lm, &t, &abd(m + 1, k), &kOne);
    // row elimination with column indexing
    {
      // A pivot row p extends to column p + MU. ju keeps the largest reach so far, since earlier
      // swaps may have carried entries further right.
      const int a = mu + IPVT[k - 1];
      const int b = ju > a ? ju : a;
      ju = b < n ? b : n;
    }
    int mm = m;
    for (int j = kp1; j <= ju; ++j) {
      mm = mm - 1;
      // One column to the right, the same matrix row lies one band row higher, so ll and mm move
      // up together.
      const int ll = l - (j - k);
      t = abd(ll, j);
      if (ll != mm) {
        abd(ll, j) = abd(mm, j);
        abd(mm, j) = t;
      }
      axpy(lm, t, &abd(m + 1, k), &abd(mm + 1, j));
    }
  }
  if (n >= 1) {
    IPVT[n - 1] = n;
    if (abd(m, n) == 0.0) *INFO = n;
  }
  return 0;
}

// Takes the output of DGBFA with the same ML and MU; B and JOB work as in DGESL, and the diagonal
// must again be nonzero.
int DGBSL(const double* ABD, const int* LDA, const int* N, const int* ML, const int* MU,
          const int* IPVT, double* B, const int* JOB) {
  const int lda = *LDA;
  const int n = *N;
  const int ml = *ML;
  const int mu = *MU;
  auto abd = [&](int i, int j) -> double { return ABD[(i - 1) + (long)(j - 1) * lda]; };
  auto ap = [&](int i, int j) -> const double* { return &ABD[(i - 1) + (long)(j - 1) * lda]; };
  const int m = mu + ml + 1;
  const int nm1 = n - 1;
  if (*JOB == 0) {
    // solve L*y = b
    if (ml != 0) {
      for (int k = 1; k <= nm1; ++k) {
        const int lm = (ml < n - k) ? ml : n - k;
        const int l = IPVT[k - 1];
        const double t = B[l - 1];
        if (l != k) {
          B[l - 1] = B[k - 1];
          B[k - 1] = t;
        }
        axpy(lm, t, ap(m + 1, k), &B[k]);
      }
    }
    // solve U*x = y
    for (int kb = 1; kb <= n; ++kb) {
      const int k = n + 1 - kb;
      B[k - 1] = B[k - 1] / abd(m, k);
      // Pivoting widens U to ML+MU superdiagonals, fewer in the first columns. With ML = MU = 1
      // and k = 5, lm is 2, la 1 and lb 3, so B(3) and B(4) are updated.
      const int lm = (k < m ? k : m) - 1;
      const int la = m - lm;
      const int lb = k - lm;
      const double t = -B[k - 1];
      axpy(lm, t, ap(la, k), &B[lb - 1]);
    }
  } else {
    // solve trans(U)*y = b
    for (int k = 1; k <= n; ++k) {
      const int lm = (k < m ? k : m) - 1;
      const int la = m - lm;
      const int lb = k - lm;
      const double t = dot(lm, ap(la, k), &B[lb - 1]);
      B[k - 1] = (B[k - 1] - t) / abd(m, k);
    }
    // solve trans(L)*x = y
    if (ml != 0) {
      // Columns go from n-1 down to 1, each swap after its dot product; without subdiagonals there
      // are no multipliers or swaps to undo.
      for (int kb = 1; kb <= nm1; ++kb) {
        const int k = n - kb;
        const int lm = (ml < n - k) ? ml : n - k;
        B[k - 1] += dot(lm, ap(m + 1, k), &B[k]);
        const int l = IPVT[k - 1];
        if (l != k) {
          const double t = B[l - 1];
          B[l - 1] = B[k - 1];
          B[k - 1] = t;
        }
      }
    }
  }
  return 0;
}
