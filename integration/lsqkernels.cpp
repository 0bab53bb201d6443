// Least-squares kernels of the SQP method: Householder and Givens
// transformations, non-negative least squares and least distance (Lawson
// and Hanson), least distance with equality rows, the subproblem of the SQP
// iteration and the factored quasi-Newton update.
#include <cmath>
#include <cstring>

#include "driver/catalog.h"
#include "driver/classic.h"
#include "equations/las.h"
#include "integration/sqp.h"

namespace {

int fail(int code, const char* text, const char* routine) {
  const int width = static_cast<int>(std::strlen(text));
  RPERRT(&code, text, &width);
  msgErrorTrace(routine, static_cast<int>(std::strlen(routine)));
  return 1;
}

int trace(const char* routine) {
  msgErrorTrace(routine, static_cast<int>(std::strlen(routine)));
  return 1;
}

double norm(int n, const double* x, int inc = 1) {
  if (n <= 0) return 0.0;
  return lasSafeNormRef(&n, x, &inc);
}

double dot(int n, const double* x, int incx, const double* y, int incy) {
  double s = 0.0;
  for (int k = 0; k < n; ++k) s += x[k * incx] * y[k * incy];
  return s;
}

// H12 with plain arguments; positions 1-based as in the prologue.
void householder(int mode, int lpivot, int l1, int m, double* u, int iue, double* up, double* c,
                 int ice, int icv, int ncv) {
  if (lpivot <= 0 || lpivot >= l1 || l1 > m) return;
  auto U = [&](int j) -> double& { return u[(j - 1) * iue]; };
  double cl = std::fabs(U(lpivot));
  if (mode == 1) {
    for (int j = l1; j <= m; ++j) cl = std::fmax(std::fabs(U(j)), cl);
    if (cl <= 0.0) return;
    const double clinv = 1.0 / cl;
    double sm = (U(lpivot) * clinv) * (U(lpivot) * clinv);
    for (int j = l1; j <= m; ++j) sm += (U(j) * clinv) * (U(j) * clinv);
    cl *= std::sqrt(sm);
    if (U(lpivot) > 0.0) cl = -cl;
    *up = U(lpivot) - cl;
    U(lpivot) = cl;
  } else if (cl <= 0.0) {
    return;
  }
  if (ncv <= 0) return;
  double b = *up * U(lpivot);
  if (b >= 0.0) return;
  b = 1.0 / b;
  int i2 = 1 - icv + ice * (lpivot - 1);
  const int incr = ice * (l1 - lpivot);
  for (int j = 1; j <= ncv; ++j) {
    i2 += icv;
    int i3 = i2 + incr;
    int i4 = i3;
    double sm = c[i2 - 1] * *up;
    for (int i = l1; i <= m; ++i) {
      sm += c[i3 - 1] * U(i);
      i3 += ice;
    }
    if (sm == 0.0) continue;
    sm *= b;
    c[i2 - 1] += sm * *up;
    for (int i = l1; i <= m; ++i) {
      c[i4 - 1] += sm * U(i);
      i4 += ice;
    }
  }
}

void givensMake(double a, double b, double* cs, double* sn, double* sig) {
  if (std::fabs(a) > std::fabs(b)) {
    const double xr = b / a;
    const double yr = std::sqrt(1.0 + xr * xr);
    *cs = std::copysign(1.0 / yr, a);
    *sn = *cs * xr;
    *sig = std::fabs(a) * yr;
  } else if (b != 0.0) {
    const double xr = a / b;
    const double yr = std::sqrt(1.0 + xr * xr);
    *sn = std::copysign(1.0 / yr, b);
    *cs = *sn * xr;
    *sig = std::fabs(b) * yr;
  } else {
    *sig = 0.0;
    *cs = 0.0;
    *sn = 1.0;
  }
}

void givensApply(double cs, double sn, double* x, double* y) {
  const double xr = cs * *x + sn * *y;
  *y = cs * *y - sn * *x;
  *x = xr;
}

// Solves the upper triangular system of the passive set: Z(1..nsetp)
// holds the transformed right-hand side and receives the solution.
void solveTriangular(const double* a, int mda, const int* index, int nsetp, double* z) {
  auto A = [&](int i, int j) { return a[(i - 1) + (j - 1) * mda]; };
  for (int l = 1; l <= nsetp; ++l) {
    const int ip = nsetp + 1 - l;
    if (l != 1) {
      const int jj = index[ip];  // column of the previous pivot
      for (int ii = 1; ii <= ip; ++ii) z[ii - 1] -= A(ii, jj) * z[ip];
    }
    const int jj = index[ip - 1];
    z[ip - 1] /= A(ip, jj);
  }
}

}  // namespace

int lsHouseholder(const int* MODE, const int* LPIVOT, const int* L1, const int* M, double* U,
                  const int* IUE, double* UP, double* C, const int* ICE, const int* ICV,
                  const int* NCV) {
  householder(*MODE, *LPIVOT, *L1, *M, U, *IUE, UP, C, *ICE, *ICV, *NCV);
  return 0;
}

int lsGivensMake(const double* A, const double* B, double* COS, double* SIN, double* SIG) {
  givensMake(*A, *B, COS, SIN, SIG);
  return 0;
}

int lsGivensApply(const double* COS, const double* SIN, double* X, double* Y) {
  givensApply(*COS, *SIN, X, Y);
  return 0;
}

int RPNNLS(double* a, const int* MDA, const int* M, const int* N, double* b, double* x,
           double* RNORM, double* w, double* z, int* index) {
  const int mda = *MDA, m = *M, n = *N;
  if (m <= 0 || n <= 0) return fail(12, "Dimension error: M.le.0 or N.le.0", "RPNNLS");
  auto A = [&](int i, int j) -> double& { return a[(i - 1) + (j - 1) * mda]; };
  auto col = [&](int j) { return a + (j - 1) * mda; };
  const double factor = 0.01;
  const int itmax = 3 * n;
  int iter = 0;
  bool exceeded = false;
  // index(1..nsetp) is the passive set P, index(iz1..iz2) the zero set Z.
  for (int i = 1; i <= n; ++i) {
    index[i - 1] = i;
    x[i - 1] = 0.0;
  }
  const int iz2 = n;
  int iz1 = 1, nsetp = 0, npp1 = 1;
  double up = 0.0;

  for (;;) {
    // Main loop: the dual vector of the zero set.
    if (iz1 > iz2 || nsetp >= m) break;
    for (int iz = iz1; iz <= iz2; ++iz) {
      const int j = index[iz - 1];
      w[j - 1] = dot(m - nsetp, &A(npp1, j), 1, &b[npp1 - 1], 1);
    }
    int j = 0, iz = 0;
    bool accepted = false;
    for (;;) {
      double wmax = 0.0;
      int izmax = 0;
      for (int k = iz1; k <= iz2; ++k) {
        const int jj = index[k - 1];
        if (w[jj - 1] > wmax) {
          wmax = w[jj - 1];
          izmax = k;
        }
      }
      if (wmax <= 0.0) break;
      iz = izmax;
      j = index[iz - 1];
      // Trial: move column j into P; the new pivot must not be negligible
      // against the triangular part above it, and the trial coefficient
      // must be positive.
      const double asave = A(npp1, j);
      const int l1 = npp1 + 1;
      householder(1, npp1, l1, m, col(j), 1, &up, z, 1, 1, 0);
      const double unorm = norm(nsetp, col(j));
      if ((unorm + std::fabs(A(npp1, j)) * factor) - unorm > 0.0) {
        for (int l = 1; l <= m; ++l) z[l - 1] = b[l - 1];
        householder(2, npp1, l1, m, col(j), 1, &up, z, 1, 1, 1);
        const double ztest = z[npp1 - 1] / A(npp1, j);
        if (ztest > 0.0) {
          accepted = true;
          break;
        }
      }
      A(npp1, j) = asave;
      w[j - 1] = 0.0;
    }
    if (!accepted) break;
    // Column j joins P.
    for (int l = 1; l <= m; ++l) b[l - 1] = z[l - 1];
    index[iz - 1] = index[iz1 - 1];
    index[iz1 - 1] = j;
    ++iz1;
    nsetp = npp1;
    ++npp1;
    for (int jz = iz1; jz <= iz2; ++jz) {
      const int jj = index[jz - 1];
      householder(2, nsetp, npp1, m, col(j), 1, &up, col(jj), 1, mda, 1);
    }
    for (int l = npp1; l <= m; ++l) A(l, j) = 0.0;
    w[j - 1] = 0.0;
    solveTriangular(a, mda, index, nsetp, z);

    // Secondary loop: step back while a passive coefficient is not positive.
    for (;;) {
      ++iter;
      if (iter > itmax) {
        exceeded = true;
        break;
      }
      double alpha = 2.0;
      int jj = 0;
      for (int ip = 1; ip <= nsetp; ++ip) {
        const int l = index[ip - 1];
        if (z[ip - 1] <= 0.0) {
          const double t = -x[l - 1] / (z[ip - 1] - x[l - 1]);
          if (alpha > t) {
            alpha = t;
            jj = ip;
          }
        }
      }
      if (alpha == 2.0) break;
      for (int ip = 1; ip <= nsetp; ++ip) {
        const int l = index[ip - 1];
        x[l - 1] += alpha * (z[ip - 1] - x[l - 1]);
      }
      // Move coefficient i (and every other one that is not positive) from
      // P to Z, retriangularizing with Givens rotations.
      int i = index[jj - 1];
      for (;;) {
        x[i - 1] = 0.0;
        if (jj != nsetp) {
          ++jj;
          for (int jr = jj; jr <= nsetp; ++jr) {
            const int ii = index[jr - 1];
            index[jr - 2] = ii;
            double cc, ss;
            givensMake(A(jr - 1, ii), A(jr, ii), &cc, &ss, &A(jr - 1, ii));
            A(jr, ii) = 0.0;
            for (int l = 1; l <= n; ++l)
              if (l != ii) givensApply(cc, ss, &A(jr - 1, l), &A(jr, l));
            givensApply(cc, ss, &b[jr - 2], &b[jr - 1]);
          }
        }
        npp1 = nsetp;
        --nsetp;
        --iz1;
        index[iz1 - 1] = i;
        // Any further passive coefficient at or below zero goes as well.
        bool more = false;
        for (jj = 1; jj <= nsetp; ++jj) {
          i = index[jj - 1];
          if (x[i - 1] <= 0.0) {
            more = true;
            break;
          }
        }
        if (!more) break;
      }
      for (int l = 1; l <= m; ++l) z[l - 1] = b[l - 1];
      solveTriangular(a, mda, index, nsetp, z);
    }
    if (exceeded) break;
    for (int ip = 1; ip <= nsetp; ++ip) x[index[ip - 1] - 1] = z[ip - 1];
  }
  // Termination: the residual norm; the dual vector is zero when P is full.
  double sm = 0.0;
  if (npp1 <= m) {
    sm = norm(m - npp1 + 1, &b[npp1 - 1]);
  } else {
    for (int jj = 1; jj <= n; ++jj) w[jj - 1] = 0.0;
  }
  *RNORM = sm;
  if (exceeded) return fail(13, "Iteration count exceeded; more than 3*N iterations", "RPNNLS");
  return 0;
}

int RPLDPI(const double* g, const int* LG, const int* M, const int* N, const double* h, double* x,
           double* XNORM, double* w, int* jw) {
  const int lg = *LG, m = *M, n = *N;
  if (n < 0) return fail(15, "Dimension error: N is less or equal 0", "RPLDPI");
  for (int j = 0; j < n; ++j) x[j] = 0.0;
  *XNORM = 0.0;
  if (m == 0) return 0;
  // The dual problem: the (N+1) x M matrix with column j = (G(j, :), H(j))
  // and the right-hand side (0, .., 0, 1) in non-negative least squares.
  const int n1 = n + 1;
  int iw = 0;
  for (int j = 0; j < m; ++j) {
    for (int i = 0; i < n; ++i) w[iw++] = g[j + i * lg];
    w[iw++] = h[j];
  }
  const int ifv = iw;
  for (int i = 0; i < n; ++i) w[iw++] = 0.0;
  w[iw] = 1.0;
  const int iz = iw + 1;
  const int iy = iz + n1;
  const int iwdual = iy + m;
  double rnorm = 0.0;
  if (RPNNLS(w, &n1, &n1, M, w + ifv, w + iy, &rnorm, w + iwdual, w + iz, jw) != 0)
    return trace("RPLDPI");
  if (rnorm <= 0.0) return fail(16, "The inequality constraints are incompatible", "RPLDPI");
  double fac = 1.0 - dot(m, h, 1, w + iy, 1);
  if ((1.0 + fac) - 1.0 <= 0.0)
    return fail(16, "The inequality constraints are incompatible", "RPLDPI");
  fac = 1.0 / fac;
  for (int j = 0; j < n; ++j) x[j] = fac * dot(m, g + j * lg, 1, w + iy, 1);
  *XNORM = norm(n, x);
  for (int j = 0; j < m; ++j) w[j] = fac * w[iy + j];
  return 0;
}

int RPLDPC(double* e, const int* LE, const int* ME, const int* N, double* f, double* g,
           const int* LG, const int* MG, double* h, double* x, double* XNORM, double* w, int* jw) {
  const int le = *LE, me = *ME, n = *N, lg = *LG, mg = *MG;
  auto E = [&](int i, int j) -> double& { return e[(i - 1) + (j - 1) * le]; };
  auto G = [&](int i, int j) -> double& { return g[(i - 1) + (j - 1) * lg]; };
  for (int j = 0; j < n; ++j) x[j] = 0.0;
  *XNORM = 0.0;
  if (me == 0) {
    if (mg == 0) return 0;
    if (RPLDPI(g, LG, MG, N, h, x, XNORM, w, jw) != 0) return trace("RPLDPC");
    return 0;
  }
  // More equality rows than variables cannot all be independent.
  if (me > n) return fail(14, "The matrix AE is singular", "RPLDPC");
  const int nr = n - me;
  double* ldpWork = w + me;
  double* ups = ldpWork + (nr + 1) * (mg + 2) + 2 * mg;
  // Triangularize E from the right: E*Q = [Lower 0].
  for (int i = 1; i <= me; ++i) {
    const int j = i < me ? i + 1 : me;
    householder(1, i, i + 1, n, &E(i, 1), le, &ups[i - 1], &E(j, 1), le, 1, me - i);
  }
  // A diagonal element at rounding level of its row: the row depends on
  // the ones above it (or is zero).
  const double eps = 2.220446049250313e-16;
  for (int i = 1; i <= me; ++i) {
    double scale = 0.0;
    for (int k = 1; k <= i; ++k) scale = std::fmax(scale, std::fabs(E(i, k)));
    if (!(std::fabs(E(i, i)) > 4.0 * eps * scale))
      return fail(14, "The matrix AE is singular", "RPLDPC");
  }
  for (int i = 1; i <= me; ++i) {
    double s = f[i - 1];
    for (int k = 1; k < i; ++k) s -= E(i, k) * x[k - 1];
    x[i - 1] = s / E(i, i);
  }
  for (int i = 1; i <= me; ++i) f[i - 1] = x[i - 1];
  if (mg > 0) {
    for (int i = 1; i <= me; ++i)
      householder(2, i, i + 1, n, &E(i, 1), le, &ups[i - 1], g, lg, 1, mg);
    for (int r = 1; r <= mg; ++r) h[r - 1] -= dot(me, &G(r, 1), lg, x, 1);
    double xn = 0.0;
    const int mgv = mg;
    if (RPLDPI(&G(1, me + 1), LG, &mgv, &nr, h, x + me, &xn, ldpWork, jw) != 0)
      return trace("RPLDPC");
    // Multipliers of the inequality rows now in W(ME+1..ME+MG).
    for (int i = 1; i <= me; ++i) f[i - 1] = x[i - 1] - dot(mg, &G(1, i), 1, ldpWork, 1);
  }
  for (int i = me; i >= 1; --i) householder(2, i, i + 1, n, &E(i, 1), le, &ups[i - 1], x, 1, 1, 1);
  *XNORM = norm(n, x);
  // Equality multipliers: Lower' * W(1..ME) = F.
  for (int i = me; i >= 1; --i) {
    double s = f[i - 1];
    for (int k = i + 1; k <= me; ++k) s -= E(k, i) * w[k - 1];
    w[i - 1] = s / E(i, i);
  }
  return 0;
}

int RPLLSQ(const int* M, const int* MEQ, const int* LA, const int* N, const int* LDR,
           const double* r, const double* z, const double* a, const double* c, const double* u,
           const double* v, double* s, double* gm, const int* LDG, double* hv, double* em,
           const int* LDE, double* y, double* wm, int* jw) {
  const int m = *M, meq = *MEQ, la = *LA, n = *N, ldr = *LDR, ldg = *LDG, lde = *LDE;
  // R(i, j), j <= i, is stored at (j, i).
  auto R = [&](int i, int j) { return r[(j - 1) + (i - 1) * ldr]; };
  // t := R^{-1} b (forward substitution).
  auto forward = [&](double* t) {
    for (int k = 1; k <= n; ++k) {
      double sum = t[k - 1];
      for (int j = 1; j < k; ++j) sum -= R(k, j) * t[j - 1];
      t[k - 1] = sum / R(k, k);
    }
  };
  const int mg = m - meq + 2 * n;
  double* hineq = hv + meq;
  // Rows of the constraints: A(i, :) R^{-T}, right-hand side row'Z - C(i).
  for (int i = 1; i <= m; ++i) {
    double* t = y;
    for (int j = 1; j <= n; ++j) t[j - 1] = a[(i - 1) + (j - 1) * la];
    forward(t);
    const double rhs = dot(n, t, 1, z, 1) - c[i - 1];
    if (i <= meq) {
      for (int j = 1; j <= n; ++j) em[(i - 1) + (j - 1) * lde] = t[j - 1];
      hv[i - 1] = rhs;
    } else {
      const int row = i - meq;
      for (int j = 1; j <= n; ++j) gm[(row - 1) + (j - 1) * ldg] = t[j - 1];
      hineq[row - 1] = rhs;
    }
  }
  // Bounds: e_j' R^{-T} y >= U(j) + row'Z and the negated row for V(j).
  for (int j = 1; j <= n; ++j) {
    double* t = y;
    for (int k = 1; k <= n; ++k) t[k - 1] = k == j ? 1.0 : 0.0;
    forward(t);
    const double tz = dot(n, t, 1, z, 1);
    const int lower = m - meq + j, upper = m - meq + n + j;
    for (int k = 1; k <= n; ++k) {
      gm[(lower - 1) + (k - 1) * ldg] = t[k - 1];
      gm[(upper - 1) + (k - 1) * ldg] = -t[k - 1];
    }
    hineq[lower - 1] = u[j - 1] + tz;
    hineq[upper - 1] = -v[j - 1] - tz;
  }
  double ynorm = 0.0;
  if (RPLDPC(em, LDE, MEQ, N, hv, gm, LDG, &mg, hineq, y, &ynorm, wm, jw) != 0)
    return trace("RPLLSQ");
  // S := R^{-T}(y - Z) by back substitution.
  for (int k = n; k >= 1; --k) {
    double sum = y[k - 1] - z[k - 1];
    for (int j = k + 1; j <= n; ++j) sum -= R(j, k) * s[j - 1];
    s[k - 1] = sum / R(k, k);
  }
  return 0;
}

int sqpLdlUpdate(const int* N, const int* LDL, double* l, double* d, double* z, double* w) {
  const int n = *N, ldl = *LDL;
  auto L = [&](int i, int j) -> double& { return l[(i - 1) + (j - 1) * ldl]; };
  // Positive part, composite-t method: L D L' + z z'.
  double t = 1.0;
  for (int i = 1; i <= n; ++i) {
    const double vi = z[i - 1];
    const double tn = t + vi * vi / d[i - 1];
    const double ratio = tn / t;
    const double beta = vi / (tn * d[i - 1]);
    d[i - 1] *= ratio;
    for (int k = i + 1; k <= n; ++k) {
      if (ratio > 4.0) {
        const double old = L(k, i);
        L(k, i) = old / ratio + beta * z[k - 1];
        z[k - 1] -= vi * old;
      } else {
        z[k - 1] -= vi * L(k, i);
        L(k, i) += beta * z[k - 1];
      }
    }
    t = tn;
  }
  // Negative part: L D L' - w w' = L (D - p p') L' with L p = w.
  for (int i = 1; i <= n; ++i) {
    double sum = w[i - 1];
    for (int k = 1; k < i; ++k) sum -= L(i, k) * w[k - 1];
    w[i - 1] = sum;
  }
  double alpha = 1.0;
  for (int i = 1; i <= n; ++i) alpha -= w[i - 1] * w[i - 1] / d[i - 1];
  if (alpha < 2.22e-14) alpha = 2.22e-14;
  // z accumulates sum over k > i of L(:, k) p(k) (old L).
  for (int i = 1; i <= n; ++i) z[i - 1] = 0.0;
  for (int i = n; i >= 1; --i) {
    const double pi = w[i - 1];
    const double an = alpha + pi * pi / d[i - 1];
    const double beta = -pi / (d[i - 1] * alpha);
    for (int k = i + 1; k <= n; ++k) {
      const double old = L(k, i);
      L(k, i) = old + beta * z[k - 1];
      z[k - 1] += old * pi;
    }
    z[i - 1] = pi;
    d[i - 1] *= alpha / an;
    alpha = an;
  }
  return 0;
}
