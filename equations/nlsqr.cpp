// QR kernels of the hybrid method.
#include "equations/nlsqr.h"

#include <cfloat>
#include <cmath>

#include "equations/las.h"

namespace {
inline double& at(double* a, int lda, int i, int j) {  // 0-based
  // The widening to long comes before the multiplication, so where long is wider than int a large
  // j * lda does not overflow.
  return a[i + static_cast<long>(j) * lda];
}
// Rotation that eliminates b against a (MINPACK's choice of sine, cosine
// and the stored value tau from which both are recovered later).
void givens(double a, double b, double* sn, double* cs, double* tau) {
  // Dividing the smaller magnitude by the larger keeps the ratio within 1. b must not be zero,
  // since a = b = 0 would give 0/0; both callers test for that. For a = 3, b = 4: cotan = 0.75, sn
  // = 0.8, cs = 0.6 and tau = 1/0.6, from which fromTau gets 0.6 and 0.8 back.
  if (std::fabs(a) < std::fabs(b)) {
    const double cotan = a / b;
    *sn = 0.5 / std::sqrt(0.25 + 0.25 * cotan * cotan);
    *cs = *sn * cotan;
    *tau = 1.0;
    // When 1 / cs would overflow, tau stays 1, which fromTau reads as sn = 1, cs = 0.
    if (std::fabs(*cs) * DBL_MAX > 1.0) *tau = 1.0 / *cs;
  } else {
    const double tn = b / a;
    *cs = 0.5 / std::sqrt(0.25 + 0.25 * tn * tn);
    *sn = *cs * tn;
    *tau = *sn;
  }
}

// Sine and cosine back from a stored tau.
void fromTau(double tau, double* cs, double* sn) {
  // A tau of 0 yields the identity, so entries skipped during the update need no special case.
  if (std::fabs(tau) > 1.0) {
    *cs = 1.0 / tau;
    *sn = std::sqrt(1.0 - *cs * *cs);
  } else {
    *sn = tau;
    *cs = std::sqrt(1.0 - *sn * *sn);
  }
}

}  // namespace

void nlsQrFactor(int n, double* a, int lda, int* ipvt, double* rdiag, double* acnorm, double* wa) {
  for (int j = 0; j < n; ++j) {
    acnorm[j] = lasSafeNorm(n, &at(a, lda, 0, j));
    rdiag[j] = acnorm[j];
    wa[j] = rdiag[j];
    if (ipvt != nullptr) ipvt[j] = j + 1;
  }
  for (int j = 0; j < n; ++j) {
    if (ipvt != nullptr) {
      // Bring the column of largest remaining norm into the pivot position.
      int kmax = j;
      for (int k = j; k < n; ++k)
        if (rdiag[k] > rdiag[kmax]) kmax = k;
      if (kmax != j) {
        for (int i = 0; i < n; ++i) {
          const double temp = at(a, lda, i, j);
          at(a, lda, i, j) = at(a, lda, i, kmax);
          at(a, lda, i, kmax) = temp;
        }
        // Only kmax needs the old values of j: rdiag[j] is overwritten at the end of this step and
        // wa[j] is not read again.
        rdiag[kmax] = rdiag[j];
        wa[kmax] = wa[j];
        const int k = ipvt[j];
        ipvt[j] = ipvt[kmax];
        ipvt[kmax] = k;
      }
    }
    double ajnorm = lasSafeNorm(n - j, &at(a, lda, j, j));
    if (ajnorm != 0.0) {
      // Taking the sign of the diagonal element makes the scaled diagonal nonnegative, so adding 1
      // cannot cancel. A column (3, 4) has norm 5, becomes (0.6, 0.8), then the stored vector
      // (1.6, 0.8), and rdiag is -5.
      if (at(a, lda, j, j) < 0.0) ajnorm = -ajnorm;
      for (int i = j; i < n; ++i) at(a, lda, i, j) /= ajnorm;
      at(a, lda, j, j) += 1.0;
      for (int k = j + 1; k < n; ++k) {
        double sum = 0.0;
        for (int i = j; i < n; ++i) sum += at(a, lda, i, j) * at(a, lda, i, k);
        // The squared length of the Householder vector is twice its diagonal element, so dividing
        // by that element alone gives the reflection.
        const double temp = sum / at(a, lda, j, j);
        for (int i = j; i < n; ++i) at(a, lda, i, k) -= temp * at(a, lda, i, j);
        if (ipvt != nullptr && rdiag[k] != 0.0) {
          // Downdate the remaining norm of column k; recompute it when
          // cancellation has eaten its accuracy.
          const double t = at(a, lda, j, k) / rdiag[k];
          rdiag[k] *= std::sqrt(std::fmax(0.0, 1.0 - t * t));
          const double ratio = rdiag[k] / wa[k];
          // wa[k] holds the norm at its last exact computation. The test fires once the downdated
          // norm has shrunk to about 6.7e-8 of it.
          if (0.05 * ratio * ratio <= 2.220446049250313e-16) {
            rdiag[k] = lasSafeNorm(n - j - 1, &at(a, lda, j + 1, k));
            wa[k] = rdiag[k];
          }
        }
      }
    }
    rdiag[j] = -ajnorm;
  }
}

void nlsQrApplyTranspose(int n, const double* a, int lda, double* f) {
  for (int j = 0; j < n; ++j) {
    const double ajj = a[j + static_cast<long>(j) * lda];
    // A zero diagonal marks a column whose norm was zero in nlsQrFactor; its reflection is the
    // identity.
    if (ajj == 0.0) continue;
    double sum = 0.0;
    for (int i = j; i < n; ++i) sum += a[i + static_cast<long>(j) * lda] * f[i];
    const double temp = -sum / ajj;
    for (int i = j; i < n; ++i) f[i] += a[i + static_cast<long>(j) * lda] * temp;
  }
}

void nlsQrForm(int n, double* q, int ldq, double* wa) {
  // This wipes the part of R above the diagonal, so the caller must have copied it out first.
  for (int j = 1; j < n; ++j)
    for (int i = 0; i < j; ++i) at(q, ldq, i, j) = 0.0;
  // Going from the last reflection to the first means that only the trailing block from k on has
  // to be touched.
  for (int l = 0; l < n; ++l) {
    const int k = n - 1 - l;
    // The vector is saved in wa because its column is about to become a unit column.
    for (int i = k; i < n; ++i) {
      wa[i] = at(q, ldq, i, k);
      at(q, ldq, i, k) = 0.0;
    }
    at(q, ldq, k, k) = 1.0;
    if (wa[k] == 0.0) continue;
    for (int j = k; j < n; ++j) {
      double sum = 0.0;
      for (int i = k; i < n; ++i) sum += at(q, ldq, i, j) * wa[i];
      const double temp = sum / wa[k];
      for (int i = k; i < n; ++i) at(q, ldq, i, j) -= temp * wa[i];
    }
  }
}

bool nlsRankOneUpdate(int n, double* s, const double* u, double* v, double* w) {
  // 1-based packed positions: jj is the position of the diagonal element.
  auto S = [&](int l) -> double& { return s[l - 1]; };
  auto V = [&](int i) -> double& { return v[i - 1]; };
  auto W = [&](int i) -> double& { return w[i - 1]; };
  const int m = n;
  // With m = n this is n(n+1)/2, the last diagonal. For n = 3 it is 6, and the loop below steps to
  // 4 and 1.
  int jj = (n * (2 * m - n + 1)) / 2 - (m - n);
  int l = jj;
  for (int i = n; i <= m; ++i) W(i) = S(l++);
  // These rotations reduce v to a multiple of its last unit vector, so that the rank-one term
  // affects only the row held in w. The price is a full row w, which the second loop eliminates
  // again.
  for (int nmj = 1; nmj <= n - 1; ++nmj) {
    const int j = n - nmj;
    jj -= m - j + 1;
    W(j) = 0.0;
    if (V(j) == 0.0) continue;
    double sn, cs, tau;
    givens(V(n), V(j), &sn, &cs, &tau);
    V(n) = sn * V(j) + cs * V(n);
    // The slot of the eliminated element now carries the rotation for nlsApplyRotations.
    V(j) = tau;
    l = jj;
    for (int i = j; i <= m; ++i) {
      const double temp = cs * S(l) - sn * W(i);
      W(i) = sn * S(l) + cs * W(i);
      S(l) = temp;
      ++l;
    }
  }
  // V(n) is the one element of v left after the reduction, hence a single scaled addition of u.
  for (int i = 1; i <= m; ++i) W(i) += V(n) * u[i - 1];
  bool sing = false;
  for (int j = 1; j <= n - 1; ++j) {
    if (W(j) != 0.0) {
      double sn, cs, tau;
      givens(S(jj), W(j), &sn, &cs, &tau);
      l = jj;
      for (int i = j; i <= m; ++i) {
        const double temp = cs * S(l) + sn * W(i);
        W(i) = -sn * S(l) + cs * W(i);
        S(l) = temp;
        ++l;
      }
      W(j) = tau;
    }
    // Only an exact zero counts as singular; a tiny diagonal does not.
    if (S(jj) == 0.0) sing = true;
    jj += m - j + 1;
  }
  l = jj;
  // jj has walked back to the last diagonal, and W(n) is a matrix element here, not a tau.
  for (int i = n; i <= m; ++i) S(l++) = W(i);
  if (S(jj) == 0.0) sing = true;
  return sing;
}

void nlsApplyRotations(int m, int n, double* a, int lda, const double* v, const double* w) {
  // The order must match nlsRankOneUpdate: v from n-1 down to 1, then w upwards, with opposite
  // signs of sn in the two passes. Element n of v and w holds no rotation and is not read.
  for (int nmj = 1; nmj <= n - 1; ++nmj) {
    const int j = n - nmj;  // 1-based
    double cs, sn;
    fromTau(v[j - 1], &cs, &sn);
    for (int i = 0; i < m; ++i) {
      double& aj = at(a, lda, i, j - 1);
      double& an = at(a, lda, i, n - 1);
      const double temp = cs * aj - sn * an;
      an = sn * aj + cs * an;
      aj = temp;
    }
  }
  for (int j = 1; j <= n - 1; ++j) {
    double cs, sn;
    fromTau(w[j - 1], &cs, &sn);
    for (int i = 0; i < m; ++i) {
      double& aj = at(a, lda, i, j - 1);
      double& an = at(a, lda, i, n - 1);
      const double temp = cs * aj + sn * an;
      an = -sn * aj + cs * an;
      aj = temp;
    }
  }
}
