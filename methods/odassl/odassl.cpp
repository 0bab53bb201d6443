// The integration method ODASSL (method 9) for overdetermined implicit
// systems F(t, Y, YPRIME) = 0: NEQ residual rows in NY unknowns, NEQ >= NY.
// The first NY rows determine the motion, the NC = NEQ - NY constraint rows
// must hold along the solution. It is DASSL's BDF method (the weights, the
// norm, the interpolation and the root search of methods/dassl) with its
// own corrector: every Newton correction x satisfies the linearized
// constraint rows exactly, A21*x = r2, and the first NY rows up to a term in
// the range of A21^T: A11*x = r1 + A21^T*mu.
//
// Drivers: RPDAC1 (no indicators) and RPDAB1_odassl (root finding, reports
// as "RPDAB1"); one step routine RPDAC2 serves both, with the corrector
// RPDAC3 and the iteration matrix RPDAC4.
//
// RWORK (1-based): 1 TSTOP, 2 HMAX, 3 H, 4 TN, 5 CJ, 6 CJOLD, 7 HOLD, 8 S,
// 9 UROUND, 11-40 ALPHA, BETA, GAMMA, PSI, SIGMA (6 each); RPDAC1: DELTA
// (NEQ) from 41; root driver: 41-44 T0, TLAST, ALPHA, X2 of the root
// locator, DELTA from 51, then G0, G1, GX (NG each); then E, WT (NY each),
// PHI (NY*(MAXORD+1)), WM (NEQ*(NEQ+2)).
// LRW >= 40 + NEQ + (MAXORD+3)*NY + NEQ*(NEQ+2) (root driver 50 + 3*NG +
// ...), LIW >= NEQ + 22.
//
// IWORK (1-based):
// | slot | RPDAC1                  | root driver                          |
// |------|-------------------------|--------------------------------------|
// | 1, 2 | FIRST, LAST row range   | same                                 |
// | 3    | MAXORD                  | same                                 |
// | 6    | MTYPE (1 JAC, 2 DQ)     | same                                 |
// | 7-9  | K, KOLD, NS             | same                                 |
// | 10   | NSTL                    | same                                 |
// | 11-15| NST, NRE, NJE, ETF, CTF | same                                 |
// | 16   | IPHASE                  | NGE                                  |
// | 17   | JCALC                   | IPHASE                               |
// | 18   |                         | JCALC                                |
// | 19   | step flag               | step flag (LAST of the root locator) |
// | 20   |                         | IMAX of the root locator             |
// | 21   |                         | IRFND                                |
// | 22   |                         | LENPD                                |
// | 23.. | IPVT (NEQ)              | IPVT (NEQ)                           |
//
// WM: W (NEQ), A11 (NY x NY), A21 (NC x NY, leading dimension NC), B (NY x
// NC), ROWNORM (NEQ), C (NC x NC); with NC = 0 A21, B and C take no room.
// Pivots of A11: IPVT(1..NY), of C: IPVT(NY+1..NEQ).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "methods/common/methodcommon.h"
#include "methods/dassl/dassl.h"
#include "methods/linpack.h"
#include "methods/machconst.h"
#include "methods/method.h"
#include "methods/odassl/odassl_impl.h"
#include "methods/services.h"

OdasslState odasslState;

void odasslReset() { odasslState = OdasslState{}; }

namespace {

enum { kMaxIterations = 4 };

enum IworkSlot {
  IW_FIRST = 1,
  IW_LAST = 2,
  IW_MAXORD = 3,
  IW_MTYPE = 6,
  IW_K = 7,
  IW_KOLD = 8,
  IW_NS = 9,
  IW_NSTL = 10,
  IW_NST = 11,
  IW_NRE = 12,
  IW_NJE = 13,
  IW_ETF = 14,
  IW_CTF = 15,
  IW_STEPFLAG = 19,
  IW_IPVT = 23
};

int traced(const char* name) {
  msgErrorTrace(name, 6);
  return 1;
}

// The blocks of WM.
struct Matrix {
  int neq, ny, nc;
  double *W, *A11, *A21, *B, *ROWNORM, *C;
  int* ipvt;
};

Matrix partition(int neq, int ny, double* WM, int* IWORK) {
  Matrix m;
  m.neq = neq;
  m.ny = ny;
  m.nc = neq - ny;
  m.W = WM;
  m.A11 = m.W + neq;
  m.A21 = m.A11 + static_cast<long>(ny) * ny;
  m.B = m.A21 + static_cast<long>(m.nc) * ny;
  m.ROWNORM = m.B + static_cast<long>(ny) * m.nc;
  m.C = m.ROWNORM + neq;
  m.ipvt = IWORK + IW_IPVT - 1;
  return m;
}

// The corrector's view of the problem.
struct Problem {
  IntegratorResidual RES;
  IntegratorDaeJacobian JAC;
  ModelCallControl* CTRL;
  double* RPAR;
  int* IPAR;
  int mtype;
  int scaleRows;  // INFO(12)
  int first, last;
};

// ---------------------------------------------------------------------------
// RPDAC4: forms the iteration matrix dF/dY + CJ*dF/dYPRIME at (X, Y,
// YPRIME), DELTA the residual there, and factors it. A difference column
// perturbs Y(j) by DEL and YPRIME(j) by CJ*DEL together, so the matrix is
// right also for rows without YPRIME(j) (the algebraic and constraint rows
// of an HDAE model), where subtracting CJ on the diagonal would not be. IER := 1 when singular;
// IRES the answer of a difference-quotient residual. Returns 0, or 1 after a fatal RES result.
// ---------------------------------------------------------------------------
int RPDAC4(const Problem& p, const Matrix& m, double X, double* Y, double* YPRIME,
           const double* DELTA, double UROUND, double CJ, double H, const double* WT, int* IRES,
           int* IER) {
  const int ny = m.ny, nc = m.nc;
  *IER = 0;
  *IRES = 0;
  jacobianFlag = 1;
  // JAC gives the one-block matrix dF/dY + CJ*dF/dYPRIME of a square
  // system; with constraint rows the matrix comes from difference quotients.
  const bool fromJac = p.mtype == 1 && nc == 0;
  if (fromJac) {
    for (long i = 0; i < static_cast<long>(ny) * ny; ++i) m.A11[i] = 0.0;
    if (p.JAC(p.CTRL, &X, Y, YPRIME, m.A11, &m.ny, &CJ, p.RPAR, p.IPAR) != 0) {
      jacobianFlag = 0;
      return traced("RPDAC4");
    }
  } else {
    const double squr = std::sqrt(UROUND);
    for (int j = 0; j < ny; ++j) {
      double del =
          squr * std::max(std::max(std::fabs(Y[j]), std::fabs(H * YPRIME[j])), std::fabs(WT[j]));
      del = std::copysign(del, H * YPRIME[j]);
      const double ysave = Y[j], ypsave = YPRIME[j];
      del = (ysave + del) - ysave;
      Y[j] = ysave + del;
      YPRIME[j] = ypsave + CJ * del;
      *IRES = 0;
      const int r = p.RES(p.CTRL, &X, Y, YPRIME, m.W, IRES, p.RPAR, p.IPAR);
      Y[j] = ysave;
      YPRIME[j] = ypsave;
      if (r != 0) {
        jacobianFlag = 0;
        return traced("RPDAC4");
      }
      if (*IRES != 0) {
        jacobianFlag = 0;
        return 0;
      }
      double* a11 = m.A11 + static_cast<long>(j) * ny;
      for (int i = 0; i < ny; ++i) a11[i] = (m.W[i] - DELTA[i]) / del;
      for (int k = 0; k < nc; ++k) {
        const double v = (m.W[ny + k] - DELTA[ny + k]) / del;
        m.A21[k + static_cast<long>(j) * nc] = v;
        m.B[j + static_cast<long>(k) * ny] = v;
      }
    }
  }
  jacobianFlag = 0;
  if (p.scaleRows) {
    for (int i = p.first; i <= std::min(p.last, ny); ++i) {
      double s = 0.0;
      for (int j = 0; j < ny; ++j)
        s +=
            m.A11[(i - 1) + static_cast<long>(j) * ny] * m.A11[(i - 1) + static_cast<long>(j) * ny];
      s = std::sqrt(s);
      if (s < UROUND) {
        *IER = 1;
        return 0;
      }
      m.ROWNORM[i - 1] = s;
      for (int j = 0; j < ny; ++j) m.A11[(i - 1) + static_cast<long>(j) * ny] /= s;
    }
    for (int k = std::max(p.first - ny, 1); k <= p.last - ny; ++k) {
      double s = 0.0;
      for (int j = 0; j < ny; ++j) {
        const double v = m.A21[(k - 1) + static_cast<long>(j) * nc];
        s += v * v;
      }
      s = std::sqrt(s);
      if (s < UROUND) {
        *IER = 1;
        return 0;
      }
      m.ROWNORM[ny + k - 1] = s;
      for (int j = 0; j < ny; ++j) {
        m.A21[(k - 1) + static_cast<long>(j) * nc] /= s;
        m.B[j + static_cast<long>(k - 1) * ny] /= s;
      }
    }
  }
  int info = 0;
  DGEFA(m.A11, &m.ny, &m.ny, m.ipvt, &info);
  if (info != 0) {
    *IER = 1;
    return 0;
  }
  if (nc > 0) {
    const int job = 0;
    for (int k = 0; k < nc; ++k)
      DGESL(m.A11, &m.ny, &m.ny, m.ipvt, m.B + static_cast<long>(k) * ny, &job);
    for (int c = 0; c < nc; ++c)
      for (int r = 0; r < nc; ++r) {
        double s = 0.0;
        for (int j = 0; j < ny; ++j)
          s += m.A21[r + static_cast<long>(j) * nc] * m.B[j + static_cast<long>(c) * ny];
        m.C[r + static_cast<long>(c) * nc] = s;
      }
    DGEFA(m.C, &m.nc, &m.nc, m.ipvt + ny, &info);
    if (info != 0) *IER = 1;
  }
  return 0;
}

// The solve of the corrector: DELTA(1..NY) := the correction x with
// A21*x = r2 exactly and A11*x = r1 + A21^T*mu; W holds A11^-1*r1.
void solve(const Matrix& m, double* DELTA) {
  const int ny = m.ny, nc = m.nc;
  const int job = 0;
  double* z = m.W;
  for (int i = 0; i < ny; ++i) z[i] = DELTA[i];
  DGESL(m.A11, &m.ny, &m.ny, m.ipvt, z, &job);
  if (nc == 0) {
    for (int i = 0; i < ny; ++i) DELTA[i] = z[i];
    return;
  }
  double* r = DELTA + ny;
  for (int k = 0; k < nc; ++k) {
    double s = 0.0;
    for (int j = 0; j < ny; ++j) s += m.A21[k + static_cast<long>(j) * nc] * z[j];
    r[k] -= s;
  }
  DGESL(m.C, &m.nc, &m.nc, m.ipvt + ny, r, &job);
  for (int i = 0; i < ny; ++i) {
    double s = z[i];
    for (int k = 0; k < nc; ++k) s += m.B[i + static_cast<long>(k) * ny] * r[k];
    DELTA[i] = s;
  }
}

// ---------------------------------------------------------------------------
// RPDAC3: the corrector iteration from the predicted Y, YPRIME at X. CONV
// out: 0 converged, 1 not converged, 2 singular matrix, 3 singular for the
// third time in a row; IRES the last residual answer. Returns 0, or 1 fatal.
// ---------------------------------------------------------------------------
int RPDAC3(const Problem& p, const Matrix& m, double X, double* Y, double* YPRIME, int* JCALC,
           double H, double CJ, double* CJOLD, double UROUND, int* NRE, int* NJE, const double* WT,
           double* E, double* DELTA, int* CONV, int* IRES) {
  const int ny = m.ny, neq = m.neq;
  for (int i = 0; i < ny; ++i) E[i] = 0.0;
  int it = 0;
  double s = 100.0, delnrm0 = 0.0;
  const double pnorm = dasslNorm(&m.ny, Y, WT, p.RPAR, p.IPAR);
  for (;;) {
    ++*NRE;
    *IRES = 0;
    if (p.RES(p.CTRL, &X, Y, YPRIME, DELTA, IRES, p.RPAR, p.IPAR) != 0) return traced("RPDAC3");
    if (*IRES != 0) {
      *CONV = 0;
      return 0;
    }
    if (*JCALC == -1) {
      *JCALC = 0;
      ++*NJE;
      int ier = 0;
      if (RPDAC4(p, m, X, Y, YPRIME, DELTA, UROUND, CJ, H, WT, IRES, &ier) != 0) return 1;
      *CJOLD = CJ;
      if (ier != 0) {
        ++odasslState.singularCount;
        *CONV = odasslState.singularCount >= 3 ? 3 : 2;
        return 0;
      }
      odasslState.singularCount = 0;
      if (*IRES != 0) {
        *CONV = 0;
        return 0;
      }
    }
    if (CJ != *CJOLD) {
      const double f = 2.0 / (1.0 + CJ / *CJOLD);
      for (int i = 0; i < neq; ++i) DELTA[i] *= f;
    }
    if (p.scaleRows)
      for (int i = p.first; i <= p.last; ++i) DELTA[i - 1] /= m.ROWNORM[i - 1];
    solve(m, DELTA);
    for (int i = 0; i < ny; ++i) {
      Y[i] -= DELTA[i];
      E[i] -= DELTA[i];
      YPRIME[i] -= CJ * DELTA[i];
    }
    const double delnrm = dasslNorm(&m.ny, DELTA, WT, p.RPAR, p.IPAR);
    if (delnrm <= 100.0 * UROUND * pnorm) break;
    double rate = 0.0;
    if (it > 0) {
      rate = std::pow(delnrm / delnrm0, 1.0 / it);
      s = rate / (1.0 - rate);
    } else {
      delnrm0 = delnrm;
    }
    if (rate <= 0.9 && s * delnrm <= 0.33) break;
    if (rate > 0.9 || it + 1 >= kMaxIterations) {
      if (*JCALC == 0) {
        *CONV = 1;
        return 0;
      }
      // An old matrix: back to the prediction with a new one.
      *JCALC = -1;
      for (int i = 0; i < ny; ++i) {
        Y[i] -= E[i];
        YPRIME[i] -= CJ * E[i];
        E[i] = 0.0;
      }
      it = 0;
      s = 100.0;
      continue;
    }
    ++it;
  }
  *CONV = 0;
  *JCALC = 1;
  return 0;
}

// ODASSL's corrector for the shared step: RPDAC3 on the problem and matrix
// of DATA; the rate factor S starts afresh in every corrector call.
struct CorrectorData {
  Problem p;
  Matrix m;
  double* WT;
  double* DELTA;
};

int odasslCorrector(void* data, double X, double H, double CJ, double* CJOLD, int* JCALC, double* S,
                    double UROUND, double* Y, double* YPRIME, double* E, int* NRE, int* NJE,
                    int* CONV, int* IRES) {
  const CorrectorData& c = *static_cast<const CorrectorData*>(data);
  const int r = RPDAC3(c.p, c.m, X, Y, YPRIME, JCALC, H, CJ, CJOLD, UROUND, NRE, NJE, c.WT, E,
                       c.DELTA, CONV, IRES);
  *S = 100.0;
  return r;
}

// ---------------------------------------------------------------------------
// RPDAC2: one BDF step (see odassl_impl.h).
// ---------------------------------------------------------------------------
}  // namespace

int RPDAC2(BdfStep& s, int* IDID) {
  const int n = s.n;
  int* IW = s.IWORK;
  auto iw = [IW](int k) -> int& { return IW[k - 1]; };
  const int maxord = iw(IW_MAXORD);
  double* PHI = s.PHI;
  auto phi = [PHI, n](int j) { return PHI + static_cast<long>(j - 1) * n; };
  auto A = [&s](int j) -> double& { return s.ALPHA[j - 1]; };
  auto B = [&s](int j) -> double& { return s.BETA[j - 1]; };
  auto G = [&s](int j) -> double& { return s.GAMMA[j - 1]; };
  auto P = [&s](int j) -> double& { return s.PSI[j - 1]; };
  auto Sg = [&s](int j) -> double& { return s.SIGMA[j - 1]; };
  double& H = *s.H;
  double* Y = s.Y;
  double* YPRIME = s.YPRIME;
  double* E = s.E;

  *IDID = 1;
  int ncf = 0, nef = 0;
  if (*s.JSTART == 0) {
    iw(IW_ETF) = 0;
    iw(IW_CTF) = 0;
    *s.K = 1;
    *s.KOLD = 0;
    *s.HOLD = 0.0;
    *s.JSTART = 1;
    P(1) = H;
    *s.CJOLD = 1.0 / H;
    *s.CJ = *s.CJOLD;
    *s.S = 100.0;
    *s.JCALC = -1;
    *s.IPHASE = 0;
    *s.NS = 0;
  }
  for (;;) {
    const int k = *s.K, kp1 = k + 1, kp2 = k + 2, km1 = k - 1;
    const double xold = *s.X;
    if (H != *s.HOLD || k != *s.KOLD) *s.NS = 0;
    *s.NS = std::min(*s.NS + 1, *s.KOLD + 2);
    const int nsp1 = *s.NS + 1;
    if (kp1 >= *s.NS) {
      B(1) = 1.0;
      A(1) = 1.0;
      double temp1 = H;
      G(1) = 0.0;
      Sg(1) = 1.0;
      for (int i = 2; i <= kp1; ++i) {
        const double temp2 = P(i - 1);
        P(i - 1) = temp1;
        B(i) = B(i - 1) * P(i - 1) / temp2;
        temp1 = temp2 + H;
        A(i) = H / temp1;
        Sg(i) = (i - 1) * Sg(i - 1) * A(i);
        G(i) = G(i - 1) + A(i - 1) / H;
      }
      P(kp1) = temp1;
    }
    double alphas = 0.0, alpha0 = 0.0;
    for (int i = 1; i <= k; ++i) {
      alphas -= 1.0 / i;
      alpha0 -= A(i);
    }
    const double cjlast = *s.CJ;
    *s.CJ = -alphas / H;
    const double ck = std::max(std::fabs(A(kp1) + alphas - alpha0), A(kp1));
    const double ratio = *s.CJ / *s.CJOLD;
    if (ratio < 0.6 || ratio > 1.0 / 0.6) *s.JCALC = -1;
    if (*s.CJ != cjlast) *s.S = 100.0;
    for (int j = nsp1; j <= kp1; ++j) {
      double* c = phi(j);
      for (int i = 0; i < n; ++i) c[i] *= B(j);
    }
    *s.X = *s.X + H;

    // Prediction and correction.
    for (int i = 0; i < n; ++i) {
      Y[i] = PHI[i];
      YPRIME[i] = 0.0;
    }
    for (int j = 2; j <= kp1; ++j) {
      const double* c = phi(j);
      for (int i = 0; i < n; ++i) {
        Y[i] += c[i];
        YPRIME[i] += G(j) * c[i];
      }
    }
    int conv = 0, ires = 0;
    if (s.corrector(s.data, *s.X, H, *s.CJ, s.CJOLD, s.JCALC, s.S, s.UROUND, Y, YPRIME, E,
                    &iw(IW_NRE), &iw(IW_NJE), &conv, &ires) != 0)
      return traced(s.name);
    const bool convgd = conv == 0 && ires == 0;
    *s.JCALC = 1;

    int knew = k;
    double est = 0.0, erkm1 = 0.0, terk = 0.0, terkm1 = 0.0;
    bool passed = false;
    if (convgd) {
      const double enorm = dasslNorm(&n, E, s.WT, s.RPAR, s.IPAR);
      const double erk = Sg(kp1) * enorm;
      terk = kp1 * erk;
      est = erk;
      if (k > 1) {
        const double* pk1 = phi(kp1);
        for (int i = 0; i < n; ++i) s.DELTA[i] = pk1[i] + E[i];
        erkm1 = Sg(k) * dasslNorm(&n, s.DELTA, s.WT, s.RPAR, s.IPAR);
        terkm1 = k * erkm1;
        bool lower;
        if (k > 2) {
          const double* pk = phi(k);
          for (int i = 0; i < n; ++i) s.DELTA[i] += pk[i];
          const double terkm2 = (k - 1) * Sg(k - 1) * dasslNorm(&n, s.DELTA, s.WT, s.RPAR, s.IPAR);
          lower = std::max(terkm1, terkm2) <= terk;
        } else {
          lower = terkm1 <= 0.5 * terk;
        }
        if (lower) {
          knew = km1;
          est = erkm1;
        }
      }
      const double err = ck * enorm;
      simNormStatsAdd(n, s.WT, E, err, ck / std::sqrt(static_cast<double>(n)), 1);
      passed = err <= 1.0;
    }

    if (passed) {
      iw(IW_NST) += 1;
      const int kdiff = k - *s.KOLD;
      *s.KOLD = k;
      *s.HOLD = H;
      bool raise = false;
      if (knew == km1 || k == maxord) *s.IPHASE = 1;
      if (*s.IPHASE == 0) {
        raise = true;
      } else if (knew == km1) {
        *s.K = km1;
        est = erkm1;
      } else if (k != maxord && !(kp1 >= *s.NS || kdiff == 1)) {
        const double* pk2 = phi(kp2);
        for (int i = 0; i < n; ++i) s.DELTA[i] = E[i] - pk2[i];
        const double erkp1 = (1.0 / (k + 2)) * dasslNorm(&n, s.DELTA, s.WT, s.RPAR, s.IPAR);
        const double terkp1 = (k + 2) * erkp1;
        if (k > 1) {
          if (terkm1 <= std::min(terk, terkp1)) {
            *s.K = km1;
            est = erkm1;
          } else if (!(terkp1 >= terk || k == maxord)) {
            *s.K = kp1;
            est = erkp1;
          }
        } else if (!(terkp1 >= 0.5 * terk)) {
          *s.K = kp1;
          est = erkp1;
        }
      }
      if (raise) {
        *s.K = kp1;
        H *= 2.0;
      } else {
        const double r = std::pow(2.0 * est + 0.0001, -1.0 / (*s.K + 1));
        if (r >= 2.0)
          H *= 2.0;
        else if (r <= 1.0)
          H *= std::max(0.5, std::min(0.9, r));
      }
      if (*s.KOLD != maxord) {
        double* pk2 = phi(kp2);
        for (int i = 0; i < n; ++i) pk2[i] = E[i];
      }
      double* pk1 = phi(kp1);
      for (int i = 0; i < n; ++i) pk1[i] += E[i];
      for (int j = kp1 - 1; j >= 1; --j) {
        double* c = phi(j);
        const double* c1 = phi(j + 1);
        for (int i = 0; i < n; ++i) c[i] += c1[i];
      }
      return 0;
    }

    // A failed attempt: X, PHI and PSI restored.
    *s.IPHASE = 1;
    *s.X = xold;
    for (int j = nsp1; j <= kp1; ++j) {
      const double f = 1.0 / B(j);
      double* c = phi(j);
      for (int i = 0; i < n; ++i) c[i] *= f;
    }
    for (int i = 2; i <= kp1; ++i) P(i - 1) = P(i) - H;
    bool giveUp = false;
    if (!convgd) {
      if (conv == 2 || conv == 3) {
        iw(IW_CTF) += 1;
        H *= 0.25;
        if (conv == 3 || std::fabs(H) < s.HMIN) {
          *IDID = IDID_SINGULAR;
          giveUp = true;
        }
      } else if (ires == -2) {
        *IDID = IDID_IRES_M2;
        giveUp = true;
      } else {
        iw(IW_CTF) += 1;
        ++ncf;
        H *= 0.25;
        if (ncf >= 10 || std::fabs(H) < s.HMIN) {
          *IDID = IDID_CONVERGENCE;
          if (ires < 0) *IDID = IDID_IRES_M1;
          if (nef >= 3) *IDID = IDID_CONV_AFTER_ERR;
          giveUp = true;
        }
      }
    } else {
      ++nef;
      iw(IW_ETF) += 1;
      if (nef == 1) {
        *s.K = knew;
        const double r = 0.9 * std::pow(2.0 * est + 0.0001, -1.0 / (*s.K + 1));
        H *= std::max(0.25, std::min(0.9, r));
      } else if (nef == 2) {
        *s.K = knew;
        H *= 0.25;
      } else {
        *s.K = 1;
        H *= 0.25;
      }
      if (std::fabs(H) < s.HMIN) {
        *IDID = IDID_ERROR_TEST;
        giveUp = true;
      }
    }
    if (giveUp) {
      dasslInterpolate(s.X, s.X, Y, YPRIME, &n, s.KOLD, PHI, s.PSI);
      return 0;
    }
  }
}

// ---------------------------------------------------------------------------
// The drivers (DasslDriveArgs in odassl_impl.h)
// ---------------------------------------------------------------------------
namespace {

typedef DasslDriveArgs Args;

int refuse(const Args& a, int number, const double* reals, const int* ints) {
  return methodFailMessage(number, reals, ints, a.name, a.INFO);
}

int fatal(const Args& a) { return methodFail(a.name, a.INFO); }

// refuse() for the shared first-call set-up, whose ARGS is the Args record.
int refuseArgs(const void* args, int number, const double* reals, const int* ints) {
  return refuse(*static_cast<const Args*>(args), number, reals, ints);
}

}  // namespace

int odasslDrive(const Args& a) {
  int* info = a.INFO->info;
  auto I = [info](int k) -> int& { return info[k - 1]; };
  double* RWORK = a.RWORK;
  int* IWORK = a.IWORK;
  auto rw = [RWORK](int k) -> double& { return RWORK[k - 1]; };
  auto iw = [IWORK](int k) -> int& { return IWORK[k - 1]; };
  const int neq = *a.NEQ, ny = *a.NY;
  const int ng = a.roots ? *a.NG : 0;
  const double tout = *a.TOUT;
  int* IDID = a.IDID;
  const bool inl = a.hooks != nullptr;  // the inline DAE solver's layout and checks
  const int iwIphase = inl ? 6 : a.roots ? 17 : 16, iwJcalc = inl ? 5 : a.roots ? 18 : 17;
  const int iwMtype = inl ? 4 : IW_MTYPE;
  const int kMaxSteps = a.roots || inl ? 500 : 5000;
  // DASSL's handling of TSTOP (interpolation onto it) in the root driver and
  // the inline solver; RPDAC1 stops short of it.
  const bool dasslTstop = a.roots || inl;
  // RPDAC1 keeps its control words between calls, the other drivers start
  // each call with fresh ones.
  ModelCallControl local = {0, 0, 0};
  ModelCallControl& ctrl = a.roots || inl ? local : odasslState.ctrl;

  bool first = false;
  if (I(1) == 0) {
    first = true;
  } else if (I(1) == -1) {
    return refuse(a, RPDERR_ERROR_STATE, nullptr, nullptr);
  } else if (I(1) != 1) {
    return refuse(a, RPDERR_INFO_NOT_0_OR_1, nullptr, nullptr);
  }
  if (first) {
    for (int k = 2; k <= (inl ? 11 : 12); ++k)
      if (I(k) != 0 && I(k) != 1) return refuse(a, RPDERR_INFO_NOT_0_OR_1, nullptr, nullptr);
    if (I(18) != 0 && I(18) != 1) return refuse(a, RPDERR_INFO_NOT_0_OR_1, nullptr, nullptr);
    if (inl && I(20) != 0 && I(20) != 1) return refuse(a, RPDERR_INFO_NOT_0_OR_1, nullptr, nullptr);
    if (inl && neq < 1) return refuse(a, RPDERR_NEQ, nullptr, a.NEQ);
    if (neq < 1 || ny < 1 || neq < ny) {
      // Message 37 has no text of its own in the catalogue: the values
      // follow it so that the user sees what is wrong.
      const int ints[2] = {neq, ny};
      const int number = 37;
      rpderr_(&number, nullptr, ints);
      char text[160];
      std::snprintf(text, sizeof text,
                    "Number of equations NEQ (=%d) and of unknowns NY (=%d):\n"
                    "NEQ >= NY >= 1 is required.\n",
                    neq, ny);
      msgPrint(0, text);
      return methodFail(a.name, a.INFO);
    }
    if (a.roots && ng < 0) return refuse(a, RPDERR_NG_NEGATIVE, nullptr, a.NG);
    int maxord = 5;
    if (I(9) == 1) {
      maxord = a.ST->MAXORD;
      if (maxord < 1 || maxord > 5) return refuse(a, RPDERR_MAXORD, nullptr, &maxord);
    }
    if (!inl && I(12) == 1) {
      const int firstRow = a.ST->ML, lastRow = a.ST->MU;
      if (firstRow < 1 || lastRow > neq) return refuse(a, RPDERR_ML_RANGE, nullptr, &firstRow);
      if (lastRow < firstRow) return refuse(a, RPDERR_MU_RANGE, nullptr, &lastRow);
      iw(IW_FIRST) = firstRow;
      iw(IW_LAST) = lastRow;
    }
    const long long base = a.roots ? 50 + 3LL * ng : 40;
    const long long needRw = inl ? 40 + static_cast<long long>(maxord + 4) * neq +
                                       static_cast<long long>(neq) * neq + 5LL * neq + 1
                                 : base + neq + static_cast<long long>(maxord + 3) * ny +
                                       static_cast<long long>(neq) * (neq + 2);
    if (*a.LRW < needRw) {
      const int ints[2] = {needRw > 2147483647LL ? 2147483647 : static_cast<int>(needRw), *a.LRW};
      return refuse(a, RPDERR_RWORK_SHORT, nullptr, ints);
    }
    if (*a.LIW < neq + (inl ? 20 : 22)) {
      const int ints[2] = {neq + (inl ? 20 : 22), *a.LIW};
      return refuse(a, RPDERR_IWORK_SHORT, nullptr, ints);
    }
    if (tout == *a.T) return refuse(a, RPDERR_TOUT_EQUALS_T_FIRST, a.T, nullptr);
    if (I(7) == 1 && !(a.SET->HMAX > 0.0))
      return refuse(a, RPDERR_HMAX_NEGATIVE, &a.SET->HMAX, nullptr);
    iw(IW_MAXORD) = maxord;
    for (int k = 4; k <= 21; ++k) iw(k) = 0;
    iw(iwMtype) = I(5) == 1 ? 1 : 2;
    if (a.roots) iw(22) = neq * (neq + 2);
    for (int k = 5; k <= 8; ++k) rw(k) = 0.0;
    odasslState.singularCount = 0;
    ctrl = ModelCallControl{0, 0, 0};
    *IDID = 1;
  } else {
    iw(IW_NSTL) = iw(IW_NST);
  }
  if (a.roots) {
    for (int i = 0; i < ng; ++i) {
      if (a.JCROSS[i] < -1 || a.JCROSS[i] > 1) {
        const int index = i + 1;
        const double value = a.JCROSS[i];
        return refuse(a, RPDERR_JCROSS, &value, &index);
      }
    }
  }
  {
    double rtoli = a.RTOL[0], atoli = a.ATOL[0];
    bool nonzero = false;
    for (int i = 0; i < ny; ++i) {
      if (I(2) == 1) {
        rtoli = a.RTOL[i];
        atoli = a.ATOL[i];
      }
      if (rtoli > 0.0 || atoli > 0.0) nonzero = true;
      if (rtoli < 0.0) return refuse(a, RPDERR_RTOL_NEGATIVE, nullptr, nullptr);
      if (atoli < 0.0) return refuse(a, RPDERR_ATOL_NEGATIVE, nullptr, nullptr);
    }
    if (!nonzero) return refuse(a, RPDERR_TOL_ALL_ZERO, nullptr, nullptr);
  }
  rw(1) = a.SET->TSTOP;

  // Partition.
  const int maxord = iw(IW_MAXORD);
  double* DELTA = RWORK + (a.roots ? 51 : 41) - 1;
  double* G0 = DELTA + neq;
  double* G1 = G0 + ng;
  double* GX = G1 + ng;
  double* BLOCK = inl ? DELTA + neq : nullptr;
  double* E = a.roots ? GX + ng : inl ? BLOCK + 5 * neq + 1 : DELTA + neq;
  double* WT = E + ny;
  double* PHI = WT + ny;
  double* WM = PHI + static_cast<long>(maxord + 1) * ny;
  if (inl) a.hooks->bind(a.hooks->data, WM, IWORK, DELTA, BLOCK, WT, &ctrl);
  double* PSI = &rw(29);
  double& tn = rw(4);
  double& h = rw(3);
  double& t0 = rw(DASSL_RW_T0);
  int* KOLD = &iw(IW_KOLD);
  double hmin = 0.0;

  CorrectorData cdata;
  cdata.p = {a.RES, a.JAC, &ctrl, a.RPAR, a.IPAR, iw(IW_MTYPE), I(12), iw(IW_FIRST), iw(IW_LAST)};
  cdata.m = partition(neq, ny, WM, IWORK);
  cdata.WT = WT;
  cdata.DELTA = DELTA;
  BdfStep s;
  s.n = ny;
  s.name = "RPDAC2";
  s.corrector = inl ? a.hooks->corrector : odasslCorrector;
  s.data = inl ? a.hooks->data : &cdata;
  if (inl) s.name = "RPDAZ5";
  s.RPAR = a.RPAR;
  s.IPAR = a.IPAR;
  s.X = &tn;
  s.Y = a.Y;
  s.YPRIME = a.YPRIME;
  s.H = &h;
  s.WT = WT;
  s.PHI = PHI;
  s.DELTA = DELTA;
  s.E = E;
  s.ALPHA = &rw(11);
  s.BETA = &rw(17);
  s.GAMMA = &rw(23);
  s.PSI = PSI;
  s.SIGMA = &rw(35);
  s.CJ = &rw(5);
  s.CJOLD = &rw(6);
  s.HOLD = &rw(7);
  s.S = &rw(8);
  s.IPHASE = &iw(iwIphase);
  s.JCALC = &iw(iwJcalc);
  s.K = &iw(IW_K);
  s.KOLD = KOLD;
  s.NS = &iw(IW_NS);
  s.IWORK = IWORK;
  s.JSTART = &I(1);

  auto interpolateTo = [&](double tt) {
    dasslInterpolate(&tn, &tt, a.Y, a.YPRIME, a.NY, KOLD, PHI, PSI);
  };
  // The root check of DASSL keeps its flag IRFND in IWORK(18), where this
  // driver keeps JCALC: the two trade places around the call.
  auto rootCheck = [&](int job, int* irt) {
    const int jcalc = iw(18);
    iw(DASSL_IW_IRFND) = iw(21);
    const int r =
        RPDAB2(&job, &ctrl, a.G, a.NG, a.NY, &tn, a.TOUT, a.Y, a.YPRIME, PHI, PSI, KOLD, G0, G1, GX,
               a.JCROSS, a.JROOT, irt, &rw(9), &I(3), RWORK, IWORK, a.RPAR, a.IPAR);
    iw(21) = iw(DASSL_IW_IRFND);
    iw(18) = jcalc;
    return r;
  };
  auto bounded = [&](double hh) {
    if (I(7) == 1) {
      const double rh = std::fabs(hh) / rw(2);
      if (rh > 1.0) hh /= rh;
    }
    return hh;
  };
  auto statistics = [&]() {
    a.SET->HLAST = rw(7);
    a.SET->HNEXT = h;
    a.SET->TCUR = tn;
    a.ST->ORDLAST = iw(IW_KOLD);
    a.ST->ORDNEXT = iw(IW_K);
    a.ST->NFE = iw(IW_NRE);
    a.ST->NJE = iw(IW_NJE);
    a.ST->NSTEP = iw(IW_NST);
    a.ST->NETF = iw(IW_ETF);
    a.ST->NCFN = iw(IW_CTF);
    if (a.roots) a.ST->NGE = iw(DASSL_IW_NGE);
  };

  enum { kStep, kSuccess, kError } outcome = kStep;
  const double uround = first ? machineConstants.UROUND : rw(9);
  // RPDAC1 never steps onto TSTOP: it stops short of it and returns there.
  auto cutForTstop = [&]() {
    const double tstop = rw(1);
    if (dasslTstop) {
      if ((tn + h - tstop) * h > 0.0) h = tstop - tn;
    } else if ((tn + h * (1.0 + 4.0 * uround) - tstop) * h > 0.0) {
      h = (tstop - tn) * (1.0 - 4.0 * uround);
    }
  };
  auto atTstop = [&]() {
    const double tstop = rw(1);
    if (std::fabs(tn - tstop) > 100.0 * uround * (std::fabs(tn) + std::fabs(h))) return false;
    if (dasslTstop) interpolateTo(tstop);
    *a.T = tstop;
    *IDID = IDID_TSTOP;
    return true;
  };

  if (first) {
    tn = *a.T;
    double h0;
    int result = 0;
    if (dasslFirstCall(a.NY, a.T, a.TOUT, info, a.RTOL, a.ATOL, a.Y, a.YPRIME, WT, RWORK, a.SET,
                       &uround, a.RPAR, a.IPAR, &hmin, &h0, refuseArgs, &a, &result) != 0)
      return result;
    if (inl && I(11) == 1) {
      if (a.hooks->initialDerivative(a.hooks->data, &tn, a.Y, a.YPRIME, &h0, WT, IDID, PHI, E, hmin,
                                     uround) != 0)
        return fatal(a);
      if (*IDID == IDID_INITIAL_XD) {
        I(1) = -1;
        *a.T = tn;
        statistics();
        return 0;
      }
    }
    h = h0;
    for (int i = 0; i < ny; ++i) {
      PHI[i] = a.Y[i];
      PHI[ny + i] = h * a.YPRIME[i];
    }
    if (a.roots) {
      t0 = *a.T;
      iw(21) = 0;
      PSI[0] = h;
      PSI[1] = 2.0 * h;
      *KOLD = 1;
      if (ng > 0) {
        int irt = 0;
        if (rootCheck(1, &irt) != 0) return fatal(a);
        if (irt == -1) return refuse(a, RPDERR_ROOT_AT_START, nullptr, nullptr);
        if (I(11) == 1) {
          if (rootCheck(3, &irt) != 0) return fatal(a);
          if (irt == 1) {
            iw(21) = 1;
            *IDID = IDID_ROOT;
            *a.T = t0;
            outcome = kSuccess;
          }
        }
      }
    }
  } else {
    if (a.roots && ng > 0) {
      int irt = 0;
      if (rootCheck(2, &irt) != 0) return fatal(a);
      if (irt == 1) {
        iw(21) = 1;
        *IDID = IDID_ROOT;
        *a.T = t0;
        outcome = kSuccess;
      } else {
        iw(21) = 0;
      }
    }
    if (outcome == kStep) {
      h = bounded(h);
      if (*a.T == tout) return refuse(a, RPDERR_TOUT_EQUALS_T_FIRST, a.T, nullptr);
      if ((*a.T - tout) * h > 0.0) {
        const double reals[2] = {tout, *a.T};
        return refuse(a, RPDERR_TOUT_BEFORE_T, reals, nullptr);
      }
      if (I(4) == 1) {
        const double tstop = rw(1);
        if ((tn - tstop) * h > 0.0) {
          const double reals[2] = {tstop, tn};
          return refuse(a, RPDERR_TSTOP_BEFORE_T, reals, nullptr);
        }
        if ((tstop - tout) * h < 0.0) {
          const double reals[2] = {tstop, tout};
          return refuse(a, RPDERR_TSTOP_BEFORE_TOUT, reals, nullptr);
        }
      }
      if (I(3) == 0) {
        if ((tn - tout) * h >= 0.0) {
          interpolateTo(tout);
          *a.T = tout;
          *IDID = IDID_TOUT;
          outcome = kSuccess;
        }
      } else if ((tn - *a.T) * h > 0.0) {
        if ((tn - tout) * h > 0.0) {
          interpolateTo(tout);
          *a.T = tout;
          *IDID = IDID_TOUT;
        } else {
          interpolateTo(tn);
          *a.T = tn;
          *IDID = IDID_STEP;
        }
        outcome = kSuccess;
      }
      if (outcome == kStep && I(4) == 1) {
        if (atTstop())
          outcome = kSuccess;
        else
          cutForTstop();
      }
    }
  }

  bool stepTaken = false, firstOfCall = true;
  while (outcome == kStep) {
    if (stepTaken) {
      if (I(18) == 1) {
        bool requested = false;
        int req = 0;
        if (drvPollStepEventResidual(a.RES, &ctrl, a.T, a.Y, a.YPRIME, DELTA, a.RPAR, a.IPAR,
                                     &req) != 0)
          return fatal(a);
        requested = req != 0;
        if (requested) {
          *a.T = tn;
          *IDID = IDID_STEP_EVENT;
          outcome = kSuccess;
          break;
        }
      }
      ctrl.auxStored = 0;
      ctrl.eventPoll = 0;
      stepTaken = false;
    }
    if (iw(IW_NST) - iw(IW_NSTL) >= kMaxSteps) {
      *IDID = IDID_MUCH_WORK;
      outcome = kError;
      break;
    }
    dasslWeights(a.NY, &I(2), a.RTOL, a.ATOL, PHI, WT, a.RPAR, a.IPAR);
    bool badWeight = false;
    for (int i = 0; i < ny; ++i)
      if (WT[i] <= 0.0) badWeight = true;
    if (badWeight) {
      *IDID = IDID_BAD_WEIGHT;
      outcome = kError;
      break;
    }
    const double r = dasslNorm(a.NY, PHI, WT, a.RPAR, a.IPAR) * 100.0 * uround;
    if (r > 1.0) {
      const int count = I(2) == 1 ? ny : 1;
      for (int i = 0; i < count; ++i) {
        a.RTOL[i] *= r;
        a.ATOL[i] *= r;
      }
      *IDID = IDID_TOL_SMALL;
      outcome = kError;
      break;
    }
    hmin = 4.0 * uround * std::fmax(std::fabs(tn), std::fabs(tout));
    s.HMIN = hmin;
    s.UROUND = uround;
    // A first call that ended before its first step (tolerances raised) is
    // continued with INFO(1) = 1, but the method has not started yet: the
    // order K is still 0. Start it now rather than step from empty state.
    if (iw(IW_K) == 0) I(1) = 0;
    if (RPDAC2(s, IDID) != 0) return fatal(a);
    if (*IDID < 0) {
      outcome = kError;
      break;
    }
    if (inl) {
      // The step range of this call, as DASSL reports it.
      const double hused = rw(7);
      if (firstOfCall || hused < a.SET->HMINUSED) a.SET->HMINUSED = hused;
      if (firstOfCall || hused > a.SET->HMAXUSED) a.SET->HMAXUSED = hused;
      firstOfCall = false;
    }
    h = bounded(h);
    stepTaken = true;
    if (a.roots && ng > 0) {
      int irt = 0;
      if (rootCheck(3, &irt) != 0) return fatal(a);
      // A root closer to the start of a first call than the smallest step
      // the method resolves is a root at the start: the integration would
      // advance by less than HMIN per restart. A model that chatters there
      // (its indicators cross again right after every event) would never
      // end; refuse it as a root too near the initial point.
      if (irt == 1 && first && std::fabs(t0 - *a.T) < hmin)
        return refuse(a, RPDERR_ROOT_AT_START, nullptr, nullptr);
      if (irt == 1) {
        iw(21) = 1;
        *IDID = IDID_ROOT;
        *a.T = t0;
        outcome = kSuccess;
        break;
      }
    }
    if (I(4) == 0) {
      if (I(3) == 0) {
        if ((tn - tout) * h < 0.0) continue;
        interpolateTo(tout);
        *a.T = tout;
        *IDID = IDID_TOUT;
      } else if ((tn - tout) * h >= 0.0) {
        interpolateTo(tout);
        *a.T = tout;
        *IDID = IDID_TOUT;
      } else {
        *a.T = tn;
        *IDID = IDID_STEP;
      }
      outcome = kSuccess;
      break;
    }
    if ((tn - tout) * h >= 0.0) {
      interpolateTo(tout);
      *a.T = tout;
      *IDID = IDID_TOUT;
    } else if (atTstop()) {
    } else if (I(3) == 1) {
      *a.T = tn;
      *IDID = IDID_STEP;
    } else {
      cutForTstop();
      continue;
    }
    outcome = kSuccess;
  }

  if (outcome == kError) {
    I(1) = -1;
    *a.T = tn;
    statistics();
    return 0;
  }
  if (a.roots) rw(DASSL_RW_TLAST) = *a.T;
  rw(3) = h;
  statistics();
  return 0;
}

int RPDAC1(IntegratorResidual RES, const int* NEQ, const int* NY, double* T, double* Y,
           double* YPRIME, const double* TOUT, IntegratorInfo* INFO, double* RTOL, double* ATOL,
           IntegratorSettings* SETTINGS, IntegratorStatistics* STATS, int* IDID, double* RWORK,
           const int* LRW, int* IWORK, const int* LIW, double* RPAR, int* IPAR,
           IntegratorDaeJacobian JAC) {
  const Args a = {"RPDAC1", false, RES,  NEQ,      NY,      T,       Y,       YPRIME,  TOUT,
                  INFO,     RTOL,  ATOL, SETTINGS, STATS,   IDID,    RWORK,   LRW,     IWORK,
                  LIW,      RPAR,  IPAR, JAC,      nullptr, nullptr, nullptr, nullptr, nullptr};
  return odasslDrive(a);
}

int RPDAB1_odassl(IntegratorResidual RES, const int* NEQ, const int* NY, double* T, double* Y,
                  double* YPRIME, const double* TOUT, IntegratorInfo* INFO, double* RTOL,
                  double* ATOL, IntegratorSettings* SETTINGS, IntegratorStatistics* STATS,
                  int* IDID, double* RWORK, const int* LRW, int* IWORK, const int* LIW,
                  double* RPAR, int* IPAR, IntegratorDaeJacobian JAC, IntegratorIndicators G,
                  const int* NG, const int* JCROSS, int* JROOT) {
  const Args a = {"RPDAB1", true, RES,  NEQ,      NY,    T,    Y,      YPRIME, TOUT,
                  INFO,     RTOL, ATOL, SETTINGS, STATS, IDID, RWORK,  LRW,    IWORK,
                  LIW,      RPAR, IPAR, JAC,      G,     NG,   JCROSS, JROOT,  nullptr};
  return odasslDrive(a);
}
