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
  m.ipvt = IWORK + ODASSL_IW_IPVT - 1;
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
// RPDAC4's difference columns: the residual at Y with Y(j) and YPRIME(j)
// perturbed together, the column stored in A11, A21 and B.
struct DifferenceColumns {
  const Problem* p;
  const Matrix* m;
  double X;
  double* YPRIME;
  double CJ;
  const double* DELTA;
  int* IRES;
};

enum { kFatalResidual = 1, kResidualFailed = 2 };

int perturbedResidual(int j, double del, const double* y, double* out, void* data) {
  DifferenceColumns& c = *static_cast<DifferenceColumns*>(data);
  const double ypsave = c.YPRIME[j - 1];
  c.YPRIME[j - 1] = ypsave + c.CJ * del;
  *c.IRES = 0;
  const int r = c.p->RES(c.p->CTRL, &c.X, y, c.YPRIME, out, c.IRES, c.p->RPAR, c.p->IPAR);
  c.YPRIME[j - 1] = ypsave;
  if (r != 0) return kFatalResidual;
  return *c.IRES != 0 ? kResidualFailed : 0;
}

int storeColumn(int j, double del, const double* w, void* data) {
  const DifferenceColumns& c = *static_cast<const DifferenceColumns*>(data);
  const Matrix& m = *c.m;
  const int ny = m.ny, nc = m.nc;
  double* a11 = m.A11 + static_cast<long>(j - 1) * ny;
  for (int i = 0; i < ny; ++i) a11[i] = (w[i] - c.DELTA[i]) / del;
  for (int k = 0; k < nc; ++k) {
    const double v = (w[ny + k] - c.DELTA[ny + k]) / del;
    m.A21[k + static_cast<long>(j - 1) * nc] = v;
    m.B[(j - 1) + static_cast<long>(k) * ny] = v;
  }
  return 0;
}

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
    const DasslIncrement inc = {YPRIME, WT, H, std::sqrt(UROUND)};
    DifferenceColumns c = {&p, &m, X, YPRIME, CJ, DELTA, IRES};
    const int r = methodDifferenceColumns(ny, Y, dasslColumnIncrement, &inc, perturbedResidual, &c,
                                          storeColumn, &c, false, m.W);
    if (r == kFatalResidual) return traced("RPDAC4");
    if (r != 0) return 0;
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
// RPDAC2: one BDF step (see dassl.h).
// ---------------------------------------------------------------------------
}  // namespace

namespace {

// The error estimates of RPDAC2's attempt of order K at orders K, K-1, K-2
// (the weight of the estimate at K-2 taken before its norm), the order they
// suggest and the error test. Returns whether the step passed.
bool odasslErrorTest(const BdfStep& s, int k, double ck, DasslErrorEstimates* out) {
  const int n = s.n, kp1 = k + 1, km1 = k - 1;
  const double* PHI = s.PHI;
  auto phi = [PHI, n](int j) { return PHI + static_cast<long>(j - 1) * n; };
  auto Sg = [&s](int j) { return s.SIGMA[j - 1]; };
  const double* E = s.E;
  int knew = k;
  double erkm1 = 0.0, terkm1 = 0.0;
  const double enorm = dasslNorm(&n, E, s.WT, s.RPAR, s.IPAR);
  const double erk = Sg(kp1) * enorm;
  const double terk = kp1 * erk;
  double est = erk;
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
  *out = DasslErrorEstimates{k, knew, est, erkm1, terk, terkm1};
  return err <= 1.0;
}

}  // namespace

int RPDAC2(BdfStep& s, int* IDID) {
  const int n = s.n;
  int* IW = s.IWORK;
  auto iw = [IW](int k) -> int& { return IW[k - 1]; };
  const int maxord = iw(DASSL_MAXORD);
  double* PHI = s.PHI;
  double& H = *s.H;
  double* Y = s.Y;
  double* YPRIME = s.YPRIME;
  double* E = s.E;

  *IDID = 1;
  int ncf = 0, nef = 0;
  if (*s.JSTART == 0) {
    iw(DASSL_ETF) = 0;
    iw(DASSL_CTF) = 0;
    *s.K = 1;
    *s.KOLD = 0;
    *s.HOLD = 0.0;
    *s.JSTART = 1;
    s.PSI[0] = H;
    *s.CJOLD = 1.0 / H;
    *s.CJ = *s.CJOLD;
    *s.S = 100.0;
    *s.JCALC = -1;
    *s.IPHASE = 0;
    *s.NS = 0;
  }
  for (;;) {
    const int k = *s.K;
    const double xold = *s.X;
    double alphas, alpha0, ck;
    const int nsp1 = dasslStepCoefficients(&n, H, *s.HOLD, k, *s.KOLD, s.NS, s.ALPHA, s.BETA,
                                           s.GAMMA, s.PSI, s.SIGMA, PHI, &alphas, &alpha0, &ck);
    const double cjlast = *s.CJ;
    *s.CJ = -alphas / H;
    const double ratio = *s.CJ / *s.CJOLD;
    if (ratio < 0.6 || ratio > 1.0 / 0.6) *s.JCALC = -1;
    if (*s.CJ != cjlast) *s.S = 100.0;
    *s.X = *s.X + H;

    // Prediction and correction.
    dasslPredict(&n, k, PHI, s.GAMMA, Y, YPRIME);
    int conv = 0, ires = 0;
    if (s.corrector(s.data, *s.X, H, *s.CJ, s.CJOLD, s.JCALC, s.S, s.UROUND, Y, YPRIME, E,
                    &iw(DASSL_NRE), &iw(DASSL_NJE), &conv, &ires) != 0)
      return traced(s.name);
    const bool convgd = conv == 0 && ires == 0;
    *s.JCALC = 1;

    DasslErrorEstimates est = {k, k, 0.0, 0.0, 0.0, 0.0};
    const bool passed = convgd && odasslErrorTest(s, k, ck, &est);
    if (passed) {
      iw(DASSL_NST) += 1;
      const int kdiff = k - *s.KOLD;
      *s.KOLD = k;
      *s.HOLD = H;
      dasslNextOrderAndStep(&n, est, kdiff, maxord, *s.NS, s.WT, E, PHI, s.DELTA, s.K, s.IPHASE,
                            s.H, s.RPAR, s.IPAR);
      return 0;
    }

    // A failed attempt: X, PHI and PSI restored.
    *s.IPHASE = 1;
    *s.X = xold;
    dasslRestoreHistory(&n, k, nsp1, H, s.BETA, s.PSI, PHI);
    bool giveUp = false;
    if (!convgd) {
      if (conv == 2 || conv == 3) {
        iw(DASSL_CTF) += 1;
        H *= 0.25;
        if (conv == 3 || std::fabs(H) < s.HMIN) {
          *IDID = IDID_SINGULAR;
          giveUp = true;
        }
      } else if (ires == -2) {
        *IDID = IDID_IRES_M2;
        giveUp = true;
      } else {
        iw(DASSL_CTF) += 1;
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
      iw(DASSL_ETF) += 1;
      dasslErrorTestFailed(nef, est.knew, est.est, s.K, s.H);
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
// The step of the drivers with a corrector of their own (dassl.h)
// ---------------------------------------------------------------------------

BdfStep bdfStepOn(const DasslArgs& a, const DasslWork& w, int iphaseSlot, int jcalcSlot) {
  double* RW = a.RWORK;
  int* IW = a.IWORK;
  BdfStep s;
  s.n = w.n;
  s.name = "RPDAC2";
  s.corrector = nullptr;
  s.data = nullptr;
  s.RPAR = a.RPAR;
  s.IPAR = a.IPAR;
  s.X = RW + DASSL_RW_TN - 1;
  s.Y = a.Y;
  s.YPRIME = a.YPRIME;
  s.H = RW + DASSL_RW_H - 1;
  s.WT = w.WT;
  s.PHI = w.PHI;
  s.DELTA = w.DELTA;
  s.E = w.E;
  s.ALPHA = RW + DASSL_RW_ALPHA6 - 1;
  s.BETA = RW + DASSL_RW_BETA - 1;
  s.GAMMA = RW + DASSL_RW_GAMMA - 1;
  s.PSI = w.PSI;
  s.SIGMA = RW + DASSL_RW_SIGMA - 1;
  s.CJ = RW + DASSL_RW_CJ - 1;
  s.CJOLD = RW + DASSL_RW_CJOLD - 1;
  s.HOLD = RW + DASSL_RW_HOLD - 1;
  s.S = RW + DASSL_RW_S - 1;
  s.HMIN = 0.0;
  s.UROUND = 0.0;
  s.IPHASE = IW + iphaseSlot - 1;
  s.JCALC = IW + jcalcSlot - 1;
  s.K = IW + DASSL_K - 1;
  s.KOLD = IW + DASSL_KOLD - 1;
  s.NS = IW + DASSL_NS - 1;
  s.IWORK = IW;
  s.JSTART = &a.INFO->at(INFO_START);
  return s;
}

int dasslBdfStep(void* data, const DasslArgs& a, const DasslWork&, double hmin, double uround,
                 double* hused, int* IDID) {
  BdfStep& s = *static_cast<BdfStep*>(data);
  s.HMIN = hmin;
  s.UROUND = uround;
  const int r = RPDAC2(s, IDID);
  *hused = a.RWORK[DASSL_RW_HOLD - 1];
  return r;
}

// ---------------------------------------------------------------------------
// ODASSL's drivers RPDAC1 and RPDAB1_odassl
// ---------------------------------------------------------------------------
namespace {

int& iw(const DasslArgs& a, int k) { return a.IWORK[k - 1]; }

// The INFO elements that must be 0 or 1.
const int kFlagElements[] = {
    INFO_VECTOR_TOL,  INFO_ONE_STEP,       INFO_TSTOP,       INFO_JACOBIAN,
    INFO_BANDED,      INFO_HMAX,           INFO_H0,          INFO_MAXORD,
    INFO_NONNEGATIVE, INFO_INITIAL_YPRIME, INFO_ROW_SCALING, INFO_STEP_EVENTS};

// Message 37 has no text of its own in the catalogue: the values follow it
// so that the user sees what is wrong. Returns 1.
int refuseDimensions(const DasslArgs& a) {
  const int neq = *a.NEQ, ny = *a.NY;
  const int ints[2] = {neq, ny};
  const int number = RPDERR_NEQ_NY;
  rpderr_(&number, nullptr, ints);
  char text[160];
  std::snprintf(text, sizeof text,
                "Number of equations NEQ (=%d) and of unknowns NY (=%d):\n"
                "NEQ >= NY >= 1 is required.\n",
                neq, ny);
  msgPrint(0, text);
  return methodFail(a.name, a.INFO);
}

// The checks of a first call and the slots it starts: the INFO flags, NEQ
// and NY, NG, MAXORD, the row range, the lengths of the work arrays; the
// matrix type. Returns 0, or 1 after a refusal.
int odasslFirstCallChecks(const DasslArgs& a) {
  const int neq = *a.NEQ, ny = *a.NY;
  const int ng = a.roots ? *a.NG : 0;
  const IntegratorInfo& info = *a.INFO;
  if (!methodInfoFlagsValid(a.INFO, kFlagElements, 12))
    return dasslRefuse(a, RPDERR_INFO_NOT_0_OR_1, nullptr, nullptr);
  if (neq < 1 || ny < 1 || neq < ny) return refuseDimensions(a);
  if (a.roots && ng < 0) return dasslRefuse(a, RPDERR_NG_NEGATIVE, nullptr, a.NG);
  int maxord = 5;
  if (info.at(INFO_MAXORD) == 1) {
    maxord = a.ST->MAXORD;
    if (maxord < 1 || maxord > 5) return dasslRefuse(a, RPDERR_MAXORD, nullptr, &maxord);
  }
  if (info.at(INFO_ROW_SCALING) == 1) {
    const int firstRow = a.ST->ML, lastRow = a.ST->MU;
    if (firstRow < 1 || lastRow > neq) return dasslRefuse(a, RPDERR_ML_RANGE, nullptr, &firstRow);
    if (lastRow < firstRow) return dasslRefuse(a, RPDERR_MU_RANGE, nullptr, &lastRow);
    iw(a, ODASSL_IW_FIRST) = firstRow;
    iw(a, ODASSL_IW_LAST) = lastRow;
  }
  const long long base = (a.roots ? DASSL_RW_VECTORS_ROOTS : DASSL_RW_VECTORS) - 1 + 3LL * ng;
  const long long lenpd = static_cast<long long>(neq) * (neq + 2);
  const long long needRw = base + neq + static_cast<long long>(maxord + 3) * ny + lenpd;
  if (*a.LRW < needRw) {
    const int ints[2] = {needRw > 2147483647LL ? 2147483647 : static_cast<int>(needRw), *a.LRW};
    return dasslRefuse(a, RPDERR_RWORK_SHORT, nullptr, ints);
  }
  if (*a.LIW < neq + ODASSL_IW_IPVT - 1) {
    const int ints[2] = {neq + ODASSL_IW_IPVT - 1, *a.LIW};
    return dasslRefuse(a, RPDERR_IWORK_SHORT, nullptr, ints);
  }
  if (dasslFirstCallLimits(a) != 0) return 1;
  iw(a, DASSL_MAXORD) = maxord;
  for (int k = DASSL_MTYPE; k <= ODASSL_IW_IRFND; ++k) iw(a, k) = 0;
  iw(a, ODASSL_IW_MTYPE) = info.at(INFO_JACOBIAN) == 1 ? 1 : 2;
  if (a.roots) iw(a, ODASSL_IW_LENPD) = static_cast<int>(lenpd);
  for (int k = DASSL_RW_CJ; k <= DASSL_RW_S; ++k) a.RWORK[k - 1] = 0.0;
  odasslState.singularCount = 0;
  if (!a.roots) odasslState.ctrl = ModelCallControl{0, 0, 0};
  *a.IDID = 1;
  return 0;
}

int odasslEntry(const DasslArgs& a) {
  bool first = false;
  if (dasslCallKind(a, &first) != 0) return 1;
  if (first) {
    if (odasslFirstCallChecks(a) != 0) return 1;
  } else {
    iw(a, DASSL_NSTL) = iw(a, DASSL_NST);
  }
  if (dasslEveryCallChecks(a, *a.NY) != 0) return 1;
  // RPDAC1 keeps its control words between calls, the root driver starts
  // each call with fresh ones.
  ModelCallControl local = {0, 0, 0};
  const DasslWork w = dasslLayout(a, 0, a.roots ? &local : &odasslState.ctrl);
  CorrectorData cdata;
  cdata.p = {a.RES,
             a.JAC,
             w.ctrl,
             a.RPAR,
             a.IPAR,
             iw(a, ODASSL_IW_MTYPE),
             a.INFO->at(INFO_ROW_SCALING),
             iw(a, ODASSL_IW_FIRST),
             iw(a, ODASSL_IW_LAST)};
  cdata.m = partition(*a.NEQ, *a.NY, w.WM, a.IWORK);
  cdata.WT = w.WT;
  cdata.DELTA = w.DELTA;
  BdfStep s = a.roots ? bdfStepOn(a, w, ODASSL_IW_IPHASE_ROOTS, ODASSL_IW_JCALC_ROOTS)
                      : bdfStepOn(a, w, ODASSL_IW_IPHASE, ODASSL_IW_JCALC);
  s.corrector = odasslCorrector;
  s.data = &cdata;
  // RPDAC1: 5000 steps a call, steps end short of TSTOP; the root driver
  // handles TSTOP as DASSL does.
  const DasslPolicy policy = {a.roots ? 500 : 5000,
                              !a.roots,
                              false,
                              ODASSL_IW_IRFND,
                              false,
                              false,
                              false,
                              false,
                              a.roots ? &odasslState.nearStartRoots : nullptr};
  const DasslStepper m = {dasslBdfStep, nullptr, &s};
  return dasslDrive(a, policy, w, m, first);
}

}  // namespace

int RPDAC1(IntegratorResidual RES, const int* NEQ, const int* NY, double* T, double* Y,
           double* YPRIME, const double* TOUT, IntegratorInfo* INFO, double* RTOL, double* ATOL,
           IntegratorSettings* SETTINGS, IntegratorStatistics* STATS, int* IDID, double* RWORK,
           const int* LRW, int* IWORK, const int* LIW, double* RPAR, int* IPAR,
           IntegratorDaeJacobian JAC) {
  const DasslArgs a = {"RPDAC1", false, RES,  NEQ,      NY,      T,       Y,       YPRIME, TOUT,
                       INFO,     RTOL,  ATOL, SETTINGS, STATS,   IDID,    RWORK,   LRW,    IWORK,
                       LIW,      RPAR,  IPAR, JAC,      nullptr, nullptr, nullptr, nullptr};
  return odasslEntry(a);
}

int RPDAB1_odassl(IntegratorResidual RES, const int* NEQ, const int* NY, double* T, double* Y,
                  double* YPRIME, const double* TOUT, IntegratorInfo* INFO, double* RTOL,
                  double* ATOL, IntegratorSettings* SETTINGS, IntegratorStatistics* STATS,
                  int* IDID, double* RWORK, const int* LRW, int* IWORK, const int* LIW,
                  double* RPAR, int* IPAR, IntegratorDaeJacobian JAC, IntegratorIndicators G,
                  const int* NG, const int* JCROSS, int* JROOT) {
  const DasslArgs a = {"RPDAB1", true, RES,  NEQ,      NY,    T,    Y,      YPRIME, TOUT,
                       INFO,     RTOL, ATOL, SETTINGS, STATS, IDID, RWORK,  LRW,    IWORK,
                       LIW,      RPAR, IPAR, JAC,      G,     NG,   JCROSS, JROOT};
  return odasslEntry(a);
}
