// The numerical core of the DASSL family: weights, norm, interpolation,
// linear solve, iteration matrix, consistent initial derivative and one BDF
// step (see dassl.h).
#include <algorithm>
#include <cmath>

#include "methods/common/methodcommon.h"
#include "methods/dassl/dassl.h"
#include "methods/linpack.h"
#include "methods/services.h"

namespace {

// Advances an implicit system given by its residual RES with BDF formulas of variable order and
// step size. dasslFirstCall sets the weights, limits and first step size, RPDAZ3 takes a damped
// backward Euler step that makes YPRIME consistent, and RPDAZ5 takes one BDF step per call,
// retrying inside until the step is accepted or given up. Both step routines get a factored
// iteration matrix from RPDAZ8 and solve with it through dasslSolve. PHI, PSI, K, KOLD, HOLD and
// NS carry the history between calls, so a failed attempt has to be undone before the next one
// starts.
inline int& slot(int* IWM, int k) { return IWM[k - 1]; }
inline int slot(const int* IWM, int k) { return IWM[k - 1]; }

// Fortran SIGN(a, b): |a| with the sign of b (b = 0 counts as positive).
inline double signOf(double a, double b) { return b >= 0.0 ? std::fabs(a) : -std::fabs(a); }

// Returns 1 so that a caller can report its name and leave with its fatal result in one statement.
int traced(const char* name) {
  msgErrorTrace(name, 6);
  return 1;
}

// Leading dimension of the band storage.
inline int bandRows(const int* IWM) { return 2 * slot(IWM, DASSL_ML) + slot(IWM, DASSL_MU) + 1; }

// The increment of a difference column: sqrt(UROUND) times the largest of
// |Y|, |H*YPRIME| and |WT|, signed like H*YPRIME and rounded to what the
// addition to Y really gives.
inline double columnIncrement(double squr, double y, double hyp, double wt) {
  // All three magnitudes take part so that the increment does not vanish with Y: for Y = 0,
  // H*YPRIME = 0 and WT = 1e-6 it is still sqrt(UROUND)*1e-6. Callers divide by it.
  double del = squr * std::max(std::max(std::fabs(y), std::fabs(hyp)), std::fabs(wt));
  del = signOf(del, hyp);
  // Must not be simplified algebraically: the detour through Y is what removes the digits of del
  // that the sum cannot hold.
  return (y + del) - y;
}

}  // namespace

// IWT = 0 applies the first RTOL and ATOL to the whole vector, otherwise each component has its
// own pair. RTOL = 1e-3, ATOL = 1e-6 and Y = -2 give the weight 0.002001. A zero ATOL with Y = 0
// gives weight 0, which dasslFirstCall refuses because dasslNorm divides by it.
int dasslWeights(const int* NEQ, const int* IWT, const double* RTOL, const double* ATOL,
                 const double* Y, double* WT, double*, int*) {
  double rtoli = RTOL[0], atoli = ATOL[0];
  for (int i = 0; i < *NEQ; ++i) {
    if (*IWT != 0) {
      rtoli = RTOL[i];
      atoli = ATOL[i];
    }
    WT[i] = rtoli * std::fabs(Y[i]) + atoli;
  }
  return 0;
}

// Root mean square of V/WT, so 1 means as large as the tolerance. Scaling by the largest quotient
// keeps the squares from overflowing: quotients 3 and 4 give vmax = 4, a sum of 0.5625 + 1 and
// 4*sqrt(0.78125) = 3.54, the same as sqrt(12.5).
double dasslNorm(const int* NEQ, const double* V, const double* WT, double*, int*) {
  const int n = *NEQ;
  if (n < 1) return 0.0;
  double vmax = 0.0;
  for (int i = 0; i < n; ++i) {
    const double a = std::fabs(V[i] / WT[i]);
    // A NaN element makes the norm NaN: every test on it fails (a maximum
    // that passed over it would take a NaN correction or error for 0).
    if (std::isnan(a)) return a;
    if (a > vmax) vmax = a;
  }
  // All quotients are 0 here, and the loop below would divide by vmax.
  if (vmax <= 0.0) return 0.0;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const double q = (V[i] / WT[i]) / vmax;
    sum += q * q;
  }
  return vmax * std::sqrt(sum / n);
}

// Returns 0 with HMIN and H0 set, or 1 with the answer of REFUSE in RESULT. The order counts: the
// weights are tested before dasslNorm divides by them, and H0 has its sign and its HMAX limit
// before it is compared with TSTOP.
int dasslFirstCall(const int* NEQ, const double* T, const double* TOUT, const int* INFO,
                   const double* RTOL, const double* ATOL, const double* Y, const double* YPRIME,
                   double* WT, double* RWORK, const IntegratorSettings* SET, const double* UROUND,
                   double* RPAR, int* IPAR, double* HMIN, double* H0, DasslRefusal REFUSE,
                   const void* ARGS, int* RESULT) {
  auto I = [INFO](int k) { return INFO[k - 1]; };
  auto rw = [RWORK](int k) -> double& { return RWORK[k - 1]; };
  auto refuse = [&](int number, const double* reals) {
    *RESULT = REFUSE(ARGS, number, reals, nullptr);
    return 1;
  };
  const double t = *T, tout = *TOUT;
  dasslWeights(NEQ, &INFO[INFO_VECTOR_TOL - 1], RTOL, ATOL, Y, WT, RPAR, IPAR);
  for (int i = 0; i < *NEQ; ++i)
    if (WT[i] <= 0.0) return refuse(RPDERR_WEIGHT_NOT_POSITIVE, nullptr);
  rw(DASSL_RW_UROUND) = *UROUND;
  rw(DASSL_RW_HMAX) = SET->HMAX;
  rw(DASSL_RW_H) = SET->H0;
  *HMIN = 4.0 * *UROUND * std::fmax(std::fabs(t), std::fabs(tout));
  const double tdist = std::fabs(tout - t);
  if (tdist < *HMIN) {
    const double reals[2] = {tout, t};
    return refuse(RPDERR_TOUT_TOO_CLOSE, reals);
  }
  double h0;
  if (I(INFO_H0) == 1) {
    h0 = rw(DASSL_RW_H);
    if ((tout - t) * h0 < 0.0) {
      const double reals[2] = {tout, t};
      return refuse(RPDERR_TOUT_BEFORE_T, reals);
    }
    if (h0 == 0.0) return refuse(RPDERR_H0_ZERO, nullptr);
  } else {
    // Without a given H0, start from a thousandth of the interval, cut so that H0 times the norm
    // of YPRIME is at most 0.5. An interval of 10 gives 0.01; a norm of 200 is above 0.5/0.01 = 50
    // and lowers it to 0.0025.
    h0 = 0.001 * tdist;
    const double ypnorm = dasslNorm(NEQ, YPRIME, WT, RPAR, IPAR);
    if (ypnorm > 0.5 / h0) h0 = 0.5 / ypnorm;
    h0 = tout - t >= 0.0 ? std::fabs(h0) : -std::fabs(h0);
  }
  if (I(INFO_HMAX) == 1) {
    const double rh = std::fabs(h0) / rw(DASSL_RW_HMAX);
    // Dividing by the ratio keeps the sign: H0 = -4 with HMAX = 1 has rh = 4 and becomes -1.
    if (rh > 1.0) h0 = h0 / rh;
  }
  if (I(INFO_TSTOP) == 1) {
    // Both tests in the direction of TOUT, before the first step is cut to
    // TSTOP: a TSTOP at T would otherwise cut it to 0 and pass the second.
    const double tstop = rw(DASSL_RW_TSTOP);
    const double dir = tout - t;
    if ((tstop - t) * dir < 0.0) {
      const double reals[2] = {tstop, t};
      return refuse(RPDERR_TSTOP_BEFORE_T, reals);
    }
    if ((tstop - tout) * dir < 0.0) {
      const double reals[2] = {tstop, tout};
      return refuse(RPDERR_TSTOP_BEFORE_TOUT, reals);
    }
    // Positive only when T + H0 lies beyond TSTOP in the direction of the step, so one test serves
    // both directions: T = 0, H0 = -2, TSTOP = -1 gives (-1)*(-2) = 2, and H0 becomes -1.
    if ((t + h0 - tstop) * h0 > 0.0) h0 = tstop - t;
  }
  *H0 = h0;
  return 0;
}

double dasslColumnIncrement(int j, double yj, const void* data) {
  const DasslIncrement& d = *static_cast<const DasslIncrement*>(data);
  const double hyp = d.H * d.YPRIME[j - 1];
  const double del =
      d.squr * std::max(std::max(std::fabs(yj), std::fabs(hyp)), std::fabs(d.WT[j - 1]));
  return std::copysign(del, hyp);
}

// Evaluates the history polynomial and its derivative at XOUT from KOLD + 1 columns of PHI. At
// XOUT = X, YOUT is column 1 exactly. With KOLD = 1 and XOUT one step back, gamma and c are -1 and
// d is 1/PSI(1), so YOUT is column 1 minus column 2 and YPOUT is column 2 divided by PSI(1).
int dasslInterpolate(const double* X, const double* XOUT, double* YOUT, double* YPOUT,
                     const int* NEQ, const int* KOLD, const double* PHI, const double* PSI) {
  const int n = *NEQ;
  const double temp1 = *XOUT - *X;
  for (int i = 0; i < n; ++i) {
    YOUT[i] = PHI[i];
    YPOUT[i] = 0.0;
  }
  double c = 1.0, d = 0.0;
  double gamma = temp1 / PSI[0];
  for (int j = 2; j <= *KOLD + 1; ++j) {
    // d is the derivative of the product c, so it must be updated first, while c and gamma still
    // have their old values.
    d = d * gamma + c / PSI[j - 2];
    c = c * gamma;
    // The last pass reads PSI[KOLD] although gamma is not used again, so PSI needs KOLD + 1
    // readable elements.
    gamma = (temp1 + PSI[j - 2]) / PSI[j - 1];
    const double* phij = PHI + (j - 1) * n;
    for (int i = 0; i < n; ++i) {
      YOUT[i] = YOUT[i] + c * phij[i];
      YPOUT[i] = YPOUT[i] + d * phij[i];
    }
  }
  return 0;
}

// Solves in place: DELTA enters as the right-hand side and leaves as the correction. The factors
// and pivots are those RPDAZ8 left in WM and IWM, so it must have finished with IER = 0 for the
// same MTYPE. An MTYPE outside the four cases leaves DELTA unchanged.
int dasslSolve(const int* NEQ, double* DELTA, const double* WM, const int* IWM) {
  // Job 0 makes the LINPACK solvers treat the matrix itself, not its transpose.
  const int job = 0;
  switch (slot(IWM, DASSL_MTYPE)) {
    case DASSL_DENSE_JAC:
    case DASSL_DENSE_DQ:
      DGESL(WM, NEQ, NEQ, IWM + DASSL_IPVT - 1, DELTA, &job);
      break;
    case DASSL_BAND_JAC:
    case DASSL_BAND_DQ: {
      const int lda = bandRows(IWM);
      DGBSL(WM, &lda, NEQ, IWM + DASSL_ML - 1, IWM + DASSL_MU - 1, IWM + DASSL_IPVT - 1, DELTA,
            &job);
      break;
    }
    default:
      break;
  }
  return 0;
}

namespace {

// The dense difference columns of RPDAZ8: Y(i) and YPRIME(i) perturbed by
// DEL and CJ*DEL together, column i := (E - DELTA)/DEL.
struct DenseColumns {
  IntegratorResidual RES;
  ModelCallControl* CTRL;
  double* RPAR;
  int* IPAR;
  const double* X;
  // Changed for the length of one residual call and put back by denseResidual.
  double* YPRIME;
  const double* WT;
  // The residual at the unperturbed point. It has to stay intact until the last column is done,
  // which is why the perturbed residuals go to a separate vector.
  const double* DELTA;
  double* WM;
  int* IRES;
  double squr, h, cj;
  int n;
};

// Set apart from other nonzero results: RPDAZ8 answers this one with 1 and the others with 0.
enum { kFatalResidual = 1 };

// The sign follows H*YPRIME, so the perturbed point lies on the side towards which the solution is
// moving.
double denseIncrement(int j, double yj, const void* data) {
  const DenseColumns& c = *static_cast<const DenseColumns*>(data);
  const double hyp = c.h * c.YPRIME[j - 1];
  return signOf(c.squr * std::max(std::max(std::fabs(yj), std::fabs(hyp)), std::fabs(c.WT[j - 1])),
                hyp);
}

// A residual that cannot be evaluated at the perturbed point gets one more
// try with a smaller increment when the weight made the increment large.
double denseRetryIncrement(int j, double yj, const void* data) {
  const DenseColumns& c = *static_cast<const DenseColumns*>(data);
  const double hyp = c.h * c.YPRIME[j - 1];
  const double m = std::max(std::fabs(yj), std::fabs(hyp));
  // 0 stands for no smaller increment to offer: either WT was not the largest magnitude, or
  // nothing but WT is nonzero. With |Y| = 1e-8, H*YPRIME = 0 and WT = 1e-3 the second increment is
  // smaller by a factor of 1e5.
  if (!(std::fabs(c.WT[j - 1]) > m && m > 0.0)) return 0.0;
  // The floor keeps the increment away from underflow, since the column is divided by it.
  return signOf(c.squr * (m < 1e-100 ? 1e-100 : m), hyp);
}

// Y arrives with component J already perturbed, so only YPRIME is changed here. It is restored
// before the result is looked at, and a failed call therefore leaves no trace in it.
int denseResidual(int j, double del, const double* y, double* out, void* data) {
  DenseColumns& c = *static_cast<DenseColumns*>(data);
  const double ypsave = c.YPRIME[j - 1];
  c.YPRIME[j - 1] = ypsave + c.cj * del;
  *c.IRES = 0;
  const int r = c.RES(c.CTRL, c.X, y, c.YPRIME, out, c.IRES, c.RPAR, c.IPAR);
  c.YPRIME[j - 1] = ypsave;
  if (r != 0) return kFatalResidual;
  return *c.IRES < 0 ? METHOD_COLUMN_RETRY : 0;
}

int denseColumn(int j, double del, const double* e, void* data) {
  const DenseColumns& c = *static_cast<const DenseColumns*>(data);
  const double delinv = 1.0 / del;
  double* col = c.WM + (j - 1) * c.n;
  for (int l = 0; l < c.n; ++l) col[l] = (e[l] - c.DELTA[l]) * delinv;
  return 0;
}

}  // namespace

// Fills WM as MTYPE says and factors it in place. A return of 1 means a fatal callback result, but
// 0 alone does not promise a usable matrix: the caller must also test IRES < 0 and IER != 0, the
// zero pivot. For the difference modes DELTA must hold the residual at the current X, Y and
// YPRIME.
int RPDAZ8(const int* NEQ, const double* X, double* Y, double* YPRIME, const double* DELTA,
           const double* CJ, const double* H, int* IER, const double* WT, double* E, double* WM,
           int* IWM, ModelCallControl* CTRL, IntegratorResidual RES, int* IRES,
           const double* UROUND, IntegratorDaeJacobian JAC, double* RPAR, int* IPAR,
           const int* NTEMP) {
  const int n = *NEQ;
  const double cj = *CJ, h = *H;
  int* ipvt = IWM + DASSL_IPVT - 1;
  *IER = 0;
  jacobianFlag = 1;
  switch (slot(IWM, DASSL_MTYPE)) {
    case DASSL_DENSE_JAC: {
      // WM still holds the factors of the previous matrix, so elements that JAC does not store
      // must be cleared beforehand.
      for (int k = 0; k < n * n; ++k) WM[k] = 0.0;
      if (JAC(CTRL, X, Y, YPRIME, WM, NEQ, CJ, RPAR, IPAR) != 0) {
        jacobianFlag = 0;
        return traced("RPDAZ8");
      }
      DGEFA(WM, NEQ, NEQ, ipvt, IER);
      break;
    }
    case DASSL_DENSE_DQ: {
      DenseColumns c = {RES, CTRL, RPAR, IPAR, X, YPRIME, WT, DELTA, WM, IRES, std::sqrt(*UROUND),
                        h,   cj,   n};
      const int r = methodDifferenceColumnsRetry(n, Y, denseIncrement, &c, denseRetryIncrement, &c,
                                                 denseResidual, &c, denseColumn, &c, true, E);
      if (r == kFatalResidual) return traced("RPDAZ8");
      // A column could not be formed, so leave before DGEFA factors an incomplete matrix.
      if (r != 0) return 0;
      DGEFA(WM, NEQ, NEQ, ipvt, IER);
      break;
    }
    case DASSL_BAND_JAC: {
      // ML + MU + 1 rows hold the band itself; the other ML rows at the top take the fill-in from
      // the pivoting in DGBFA. ML = 1 and MU = 2 need 5 rows.
      const int lda = bandRows(IWM);
      for (int k = 0; k < lda * n; ++k) WM[k] = 0.0;
      if (JAC(CTRL, X, Y, YPRIME, WM, &lda, CJ, RPAR, IPAR) != 0) {
        jacobianFlag = 0;
        return traced("RPDAZ8");
      }
      DGBFA(WM, &lda, NEQ, IWM + DASSL_ML - 1, IWM + DASSL_MU - 1, ipvt, IER);
      break;
    }
    case DASSL_BAND_DQ: {
      const int ml = slot(IWM, DASSL_ML), mu = slot(IWM, DASSL_MU);
      // Columns mband apart have no row of the band in common, so one residual call can perturb
      // them together. With N = 7 and ML = MU = 1, mband is 3 and three calls serve the columns 1,
      // 4, 7, then 2, 5, then 3, 6; msave = 7/3 + 1 = 3 holds the largest group.
      const int mband = ml + mu + 1;
      const int mba = std::min(mband, n);
      const int meband = mband + ml;
      const int meb1 = meband - 1;
      const int msave = n / mband + 1;
      // 0-based starts of the saved Y and YPRIME values in WM
      double* ysave = WM + (*NTEMP - 1);
      double* ypsave = ysave + msave;
      const double squr = std::sqrt(*UROUND);
      for (int j = 1; j <= mba; ++j) {
        for (int nn = j; nn <= n; nn += mband) {
          const int k = (nn - j) / mband;
          ysave[k] = Y[nn - 1];
          ypsave[k] = YPRIME[nn - 1];
          const double del = columnIncrement(squr, Y[nn - 1], h * YPRIME[nn - 1], WT[nn - 1]);
          Y[nn - 1] = Y[nn - 1] + del;
          YPRIME[nn - 1] = YPRIME[nn - 1] + cj * del;
        }
        *IRES = 0;
        const int r = RES(CTRL, X, Y, YPRIME, E, IRES, RPAR, IPAR);
        // Restored before the result is tested, so that early returns leave Y and YPRIME as they
        // came and the loop further down recomputes exactly the same increments from the original
        // values.
        for (int nn = j; nn <= n; nn += mband) {
          const int k = (nn - j) / mband;
          Y[nn - 1] = ysave[k];
          YPRIME[nn - 1] = ypsave[k];
        }
        if (r != 0) {
          jacobianFlag = 0;
          return traced("RPDAZ8");
        }
        if (*IRES < 0) {
          jacobianFlag = 0;
          return 0;
        }
        for (int nn = j; nn <= n; nn += mband) {
          const double del = columnIncrement(squr, Y[nn - 1], h * YPRIME[nn - 1], WT[nn - 1]);
          const double delinv = 1.0 / del;
          // Only rows nn - MU to nn + ML depend on column nn; the other changes in E belong to
          // other columns of the group.
          const int i1 = std::max(1, nn - mu);
          const int i2 = std::min(n, nn + ml);
          // element (i, nn) of the band lies at 1-based position nn*meb1 - ml + i
          const int ii = nn * meb1 - ml;
          // With ML = MU = 1 and nn = 2, meb1 is 3 and ii is 5: element (1, 2) goes to position 6,
          // the second of the four rows of column 2, just above the diagonal.
          for (int i = i1; i <= i2; ++i) WM[ii + i - 1] = (E[i - 1] - DELTA[i - 1]) * delinv;
        }
      }
      DGBFA(WM, &meband, NEQ, IWM + DASSL_ML - 1, IWM + DASSL_MU - 1, ipvt, IER);
      break;
    }
    default:
      break;
  }
  jacobianFlag = 0;
  return 0;
}

// Returns 1 only after a fatal callback result. Otherwise IDID is 1 with X, Y and YPRIME at the
// end of the step, or -12 with all three back at their starting values. H may come back smaller
// than it was given.
int RPDAZ3(double* X, double* Y, double* YPRIME, const int* NEQ, ModelCallControl* CTRL,
           IntegratorResidual RES, IntegratorDaeJacobian JAC, double* H, double* WT, int* IDID,
           double* RPAR, int* IPAR, double* PHI, double* DELTA, double* E, double* WM, int* IWM,
           const double* HMIN, const double* UROUND, const int* NONNEG, const int* NTEMP) {
  const int maxit = 10, mjac = 5;
  // Even with an exact matrix a linear problem keeps a quarter of its error in each iteration, so
  // the measured rate tends to 0.25 and s to 1/3.
  const double damp = 0.75;
  const int n = *NEQ;
  double* phi1 = PHI;
  double* phi2 = PHI + n;

  *IDID = 1;
  int nef = 0, ncf = 0, nsf = 0;
  const double xold = *X;
  const double ynorm = dasslNorm(NEQ, Y, WT, RPAR, IPAR);
  for (int i = 0; i < n; ++i) {
    // The first two columns of PHI are the save area for a retry here, so PHI must not hold a
    // history yet.
    phi1[i] = Y[i];
    phi2[i] = YPRIME[i];
  }

  for (;;) {
    // One backward Euler step of size H.
    double cj = 1.0 / *H;
    *X = *X + *H;
    // From here on Y = Yold + H*YPRIME holds. Each correction subtracts DELTA from Y and cj*DELTA
    // from YPRIME, which keeps this relation because cj = 1/H.
    for (int i = 0; i < n; ++i) Y[i] = Y[i] + *H * YPRIME[i];
    int jcalc = -1, m = 0, ier = 0, ires = 0;
    bool convgd = true;
    double s = 0.0, oldnrm = 0.0, err = 0.0;

    for (;;) {
      slot(IWM, DASSL_NRE) += 1;
      ires = 0;
      if (RES(CTRL, X, Y, YPRIME, DELTA, &ires, RPAR, IPAR) != 0) return traced("RPDAZ3");
      if (ires < 0) {
        convgd = false;
        break;
      }
      if (jcalc == -1) {
        slot(IWM, DASSL_NJE) += 1;
        jcalc = 0;
        if (RPDAZ8(NEQ, X, Y, YPRIME, DELTA, &cj, H, &ier, WT, E, WM, IWM, CTRL, RES, &ires, UROUND,
                   JAC, RPAR, IPAR, NTEMP) != 0)
          return traced("RPDAZ3");
        // No rate is known yet. A first correction then passes only below a norm of 3.3e-7,
        // otherwise a second iteration has to measure the rate.
        s = 1e6;
        if (ires < 0 || ier != 0) {
          convgd = false;
          break;
        }
        nsf = 0;
      }
      for (int i = 0; i < n; ++i) DELTA[i] = DELTA[i] * damp;
      dasslSolve(NEQ, DELTA, WM, IWM);
      for (int i = 0; i < n; ++i) {
        Y[i] = Y[i] - DELTA[i];
        YPRIME[i] = YPRIME[i] - cj * DELTA[i];
      }
      const double delnrm = dasslNorm(NEQ, DELTA, WT, RPAR, IPAR);
      bool done = delnrm <= 100.0 * *UROUND * ynorm;
      if (!done) {
        if (m > 0) {
          // Mean reduction per iteration since the first correction. A fall from 1 to 0.04 at m =
          // 2 gives rate 0.2 and s = 0.25; s*delnrm estimates the sum of the corrections still to
          // come.
          const double rate = std::pow(delnrm / oldnrm, 1.0 / m);
          if (rate > 0.9) {
            convgd = false;
            break;
          }
          s = rate / (1.0 - rate);
        } else {
          oldnrm = delnrm;
        }
        done = s * delnrm <= 0.33;
      }
      if (done) {
        if (*NONNEG != 0) {
          // DELTA takes the negative parts of Y, so subtracting it lifts them to 0. A norm above
          // 0.33 is too much to cut away and counts as failed convergence.
          for (int i = 0; i < n; ++i) DELTA[i] = std::min(Y[i], 0.0);
          if (dasslNorm(NEQ, DELTA, WT, RPAR, IPAR) > 0.33) {
            convgd = false;
            break;
          }
          for (int i = 0; i < n; ++i) {
            Y[i] = Y[i] - DELTA[i];
            YPRIME[i] = YPRIME[i] - cj * DELTA[i];
          }
        }
        break;
      }
      m = m + 1;
      if (m >= maxit) {
        convgd = false;
        break;
      }
      // With maxit = 10 this asks for a fresh matrix once, at m = 5.
      if ((m / mjac) * mjac == m) jcalc = -1;
    }

    if (convgd) {
      for (int i = 0; i < n; ++i) E[i] = Y[i] - phi1[i];
      err = dasslNorm(NEQ, E, WT, RPAR, IPAR);
      simNormStatsAdd(n, WT, E, err, 1.0 / std::sqrt(static_cast<double>(n)), 1);
      // A NaN err fails this comparison and so leads to a retry with a smaller step.
      if (err <= 1.0) return 0;
    }

    // The step failed: back to the start, smaller step, try again.
    *X = xold;
    for (int i = 0; i < n; ++i) {
      Y[i] = phi1[i];
      YPRIME[i] = phi2[i];
    }
    if (!convgd) {
      // Each kind of failure has its own counter: a zero pivot is given up at the third time,
      // failed convergence and a large error at the tenth. IRES of -2 or less ends the search at
      // once.
      if (ier != 0) {
        nsf = nsf + 1;
        *H = *H * 0.25;
        if (nsf < 3 && std::fabs(*H) >= *HMIN) continue;
        *IDID = -12;
        return 0;
      }
      if (ires <= -2) {
        *IDID = -12;
        return 0;
      }
      ncf = ncf + 1;
      *H = *H * 0.25;
      if (ncf < 10 && std::fabs(*H) >= *HMIN) continue;
      *IDID = -12;
      return 0;
    }
    nef = nef + 1;
    double r = 0.9 / (2.0 * err + 0.0001);
    // err = 1.8 gives about 0.25. The limits make the step shrink at least by half and at most
    // tenfold.
    r = std::max(0.1, std::min(0.5, r));
    *H = *H * r;
    if (std::fabs(*H) >= *HMIN && nef < 10) continue;
    *IDID = -12;
    return 0;
  }
}

// ---------------------------------------------------------------------------
// The parts of one BDF step (dassl.h)
// ---------------------------------------------------------------------------

int dasslStepCoefficients(const int* NEQ, double H, double HOLD, int K, int KOLD, int* NS,
                          double* ALPHA, double* BETA, double* GAMMA, double* PSI, double* SIGMA,
                          double* PHI, double* ALPHAS, double* ALPHA0, double* CK) {
  const int n = *NEQ;
  auto A = [ALPHA](int j) -> double& { return ALPHA[j - 1]; };
  auto B = [BETA](int j) -> double& { return BETA[j - 1]; };
  auto G = [GAMMA](int j) -> double& { return GAMMA[j - 1]; };
  auto P = [PSI](int j) -> double& { return PSI[j - 1]; };
  auto Sg = [SIGMA](int j) -> double& { return SIGMA[j - 1]; };
  const int kp1 = K + 1;
  // NS counts the steps of equal size and order including this one, up to KOLD + 2. Columns up to
  // NS have BETA = 1 and need no scaling, so the loop at the end starts at NS + 1.
  if (H != HOLD || K != KOLD) *NS = 0;
  *NS = std::min(*NS + 1, KOLD + 2);
  const int nsp1 = *NS + 1;
  // When NS exceeds K + 1, the coefficients have reached their constant-step values and are kept.
  if (kp1 >= *NS) {
    B(1) = 1.0;
    A(1) = 1.0;
    double temp1 = H;
    G(1) = 0.0;
    Sg(1) = 1.0;
    for (int i = 2; i <= kp1; ++i) {
      // Read before it is overwritten: the old PSI(i-1) plus H is the new PSI(i).
      const double temp2 = P(i - 1);
      P(i - 1) = temp1;
      // Example for K = 1 after the step was halved from 2 to 1: the old PSI(1) = 2 gives BETA(2)
      // = 0.5, PSI(2) = 3 and ALPHA(2) = SIGMA(2) = 1/3.
      B(i) = B(i - 1) * P(i - 1) / temp2;
      temp1 = temp2 + H;
      A(i) = H / temp1;
      Sg(i) = (i - 1) * Sg(i - 1) * A(i);
      G(i) = G(i - 1) + A(i - 1) / H;
    }
    P(kp1) = temp1;
  }
  double alphas = 0.0, alpha0 = 0.0;
  // alphas depends on K alone, alpha0 on the step sizes as well. At constant step they agree: for
  // K = 2 both are -1.5, which leaves CK = ALPHA(3) = 1/3.
  for (int i = 1; i <= K; ++i) {
    alphas = alphas - 1.0 / i;
    alpha0 = alpha0 - A(i);
  }
  *ALPHAS = alphas;
  *ALPHA0 = alpha0;
  *CK = std::max(std::fabs(A(kp1) + alphas - alpha0), A(kp1));
  // PHI to PHI*: scale the differences for the changed step sizes.
  for (int j = nsp1; j <= kp1; ++j) {
    double* c = PHI + (j - 1) * n;
    for (int i = 0; i < n; ++i) c[i] = B(j) * c[i];
  }
  return nsp1;
}

// Extrapolates the history to the new X: Y is the plain sum of K + 1 columns, YPRIME the sum
// weighted with GAMMA. This holds only for columns already scaled by dasslStepCoefficients for the
// same step.
void dasslPredict(const int* NEQ, int K, const double* PHI, const double* GAMMA, double* Y,
                  double* YPRIME) {
  const int n = *NEQ;
  for (int i = 0; i < n; ++i) {
    Y[i] = PHI[i];
    YPRIME[i] = 0.0;
  }
  for (int j = 2; j <= K + 1; ++j) {
    const double* c = PHI + (j - 1) * n;
    for (int i = 0; i < n; ++i) {
      Y[i] = Y[i] + c[i];
      YPRIME[i] = YPRIME[i] + GAMMA[j - 1] * c[i];
    }
  }
}

// The inverse of dasslStepCoefficients for a rejected attempt. It needs the H, BETA and NSP1 of
// that attempt, so it must run before H or K is changed for the retry.
void dasslRestoreHistory(const int* NEQ, int K, int NSP1, double H, const double* BETA, double* PSI,
                         double* PHI) {
  const int n = *NEQ, kp1 = K + 1;
  for (int j = NSP1; j <= kp1; ++j) {
    const double temp1 = 1.0 / BETA[j - 1];
    double* c = PHI + (j - 1) * n;
    for (int i = 0; i < n; ++i) c[i] = temp1 * c[i];
  }
  // Goes upwards so that each PSI(i) is read before it is overwritten. PSI = (1, 3) with H = 1
  // gives back PSI(1) = 2.
  for (int i = 2; i <= kp1; ++i) PSI[i - 2] = PSI[i - 1] - H;
}

// Runs after an accepted step and does two things: it picks K and H for the next step, then adds
// the correction E to the differences. The update goes by e.k, the order just used, since K may
// already be the next one.
void dasslNextOrderAndStep(const int* NEQ, const DasslErrorEstimates& e, int kdiff, int MAXORD,
                           int NS, const double* WT, const double* E, double* PHI, double* DELTA,
                           int* K, int* IPHASE, double* H, double* RPAR, int* IPAR) {
  const int n = *NEQ;
  const int k = e.k, kp1 = k + 1, kp2 = k + 2, km1 = k - 1;
  auto phi = [PHI, n](int j) { return PHI + (j - 1) * n; };  // column j (1-based)
  double est = e.est;
  bool raiseAndDouble = false;
  // While IPHASE is 0, each accepted step raises the order and doubles H. A suggested lower order
  // or reaching MAXORD ends this starting phase; so does a failed attempt in RPDAZ5.
  if (e.knew == km1 || k == MAXORD) *IPHASE = 1;
  if (*IPHASE == 0) {
    raiseAndDouble = true;
  } else if (e.knew == km1) {
    *K = km1;
    est = e.erkm1;
  } else if (k != MAXORD && !(kp1 >= NS || kdiff == 1)) {
    // Estimate the error at order K+1.
    const double* pk2 = phi(kp2);
    // Column K+2 holds the E that the previous step stored, so this is the next higher difference.
    // It must be read before the update below overwrites the column.
    for (int i = 0; i < n; ++i) DELTA[i] = E[i] - pk2[i];
    const double erkp1 = (1.0 / (k + 2)) * dasslNorm(NEQ, DELTA, WT, RPAR, IPAR);
    const double terkp1 = (k + 2) * erkp1;
    // At K = 1 there is no lower order to weigh against, so raising it asks for more: the estimate
    // must fall below half of terk.
    if (k > 1) {
      if (e.terkm1 <= std::min(e.terk, terkp1)) {
        *K = km1;
        est = e.erkm1;
      } else if (!(terkp1 >= e.terk || k == MAXORD)) {
        *K = kp1;
        est = erkp1;
      }
    } else if (!(terkp1 >= 0.5 * e.terk)) {
      *K = kp1;
      est = erkp1;
    }
  }
  if (raiseAndDouble) {
    *K = kp1;
    *H = *H * 2.0;
  } else {
    // Step size for the next step.
    double hnew = *H;
    // Goes with the new K and its estimate. For K = 1, est = 0.1 gives r = 2.24 and doubles H, 0.2
    // gives 1.58 and keeps it, and 0.5 gives just under 1 and cuts it to 0.9*H. Keeping H between
    // 1 and 2 lets NS grow and the matrix be reused.
    const double r = std::pow(2.0 * est + 0.0001, -1.0 / (*K + 1));
    if (r >= 2.0) {
      hnew = 2.0 * *H;
    } else if (r <= 1.0) {
      hnew = *H * std::max(0.5, std::min(0.9, r));
    }
    *H = hnew;
  }
  // Update the differences for the next step (KOLD is K of this step).
  if (k != MAXORD) {
    double* pk2 = phi(kp2);
    for (int i = 0; i < n; ++i) pk2[i] = E[i];
  }
  double* pk1 = phi(kp1);
  for (int i = 0; i < n; ++i) pk1[i] = pk1[i] + E[i];
  // Runs downwards so that each column adds the already updated one above it. For K = 1 the
  // columns a, b become a + b + E, b + E, and column 1 is then the corrected solution.
  for (int j = kp1 - 1; j >= 1; --j) {
    double* c = phi(j);
    const double* c1 = phi(j + 1);
    for (int i = 0; i < n; ++i) c[i] = c[i] + c1[i];
  }
}

// The first failure relies on the estimate, the second only on its order, and from the third on
// the order drops to 1. With KNEW = 1 and EST = 2 the first failure gives r = 0.9/sqrt(4.0001) =
// 0.45.
void dasslErrorTestFailed(int NEF, int KNEW, double EST, int* K, double* H) {
  if (NEF == 1) {
    *K = KNEW;
    const double r = 0.9 * std::pow(2.0 * EST + 0.0001, -1.0 / (*K + 1));
    *H = *H * std::max(0.25, std::min(0.9, r));
  } else if (NEF == 2) {
    *K = KNEW;
    *H = 0.25 * *H;
  } else {
    *K = 1;
    *H = 0.25 * *H;
  }
}

namespace {

// RPDAZ5's corrector: from the prediction of order K at X (PHI*, GAMMA),
// the modified Newton iteration with the iteration matrix (formed when
// JCALC = -1). CONVGD false on a failure; IER the zero pivot of a new
// matrix, IRES the last residual answer; NSF := 0 after a new matrix.
// Returns 0, or 1 after a fatal callback result (traced).
int dasslCorrector(double* X, double* Y, double* YPRIME, const int* NEQ, ModelCallControl* CTRL,
                   IntegratorResidual RES, IntegratorDaeJacobian JAC, double* H, double* WT,
                   double* RPAR, int* IPAR, double* PHI, double* DELTA, double* E, double* WM,
                   int* IWM, const double* GAMMA, double* CJ, double* CJOLD, double* S,
                   const double* UROUND, int* JCALC, int K, const int* NONNEG, const int* NTEMP,
                   bool* CONVGD, int* IER, int* IRES, int* NSF) {
  const int maxit = 4;
  const int n = *NEQ;
  bool& convgd = *CONVGD;
  int& ier = *IER;
  int& ires = *IRES;
  double pnorm = 0.0;
  for (;;) {
    // Every pass starts again from the prediction, because a failed iteration has already moved Y
    // and YPRIME.
    dasslPredict(NEQ, K, PHI, GAMMA, Y, YPRIME);
    pnorm = dasslNorm(NEQ, Y, WT, RPAR, IPAR);
    convgd = true;
    int m = 0;
    double oldnrm = 0.0;
    slot(IWM, DASSL_NRE) += 1;
    ires = 0;
    if (RES(CTRL, X, Y, YPRIME, DELTA, &ires, RPAR, IPAR) != 0) return traced("RPDAZ5");
    if (ires < 0) {
      convgd = false;
      break;
    }
    // JCALC is -1 when a matrix is wanted, 0 when it was formed in this attempt and 1, set by
    // RPDAZ5, when it is left from an earlier one.
    if (*JCALC == -1) {
      slot(IWM, DASSL_NJE) += 1;
      *JCALC = 0;
      if (RPDAZ8(NEQ, X, Y, YPRIME, DELTA, CJ, H, &ier, WT, E, WM, IWM, CTRL, RES, &ires, UROUND,
                 JAC, RPAR, IPAR, NTEMP) != 0)
        return traced("RPDAZ5");
      *CJOLD = *CJ;
      *S = 100.0;
      if (ires < 0 || ier != 0) {
        convgd = false;
        break;
      }
      *NSF = 0;
    }
    for (int i = 0; i < n; ++i) E[i] = 0.0;
    bool failedWithOldMatrix = false;
    for (;;) {
      // Makes up for a matrix formed with another CJ: CJ/CJOLD = 5/3 scales the correction by
      // 0.75, an unchanged CJ by 1.
      const double temp1 = 2.0 / (1.0 + *CJ / *CJOLD);
      for (int i = 0; i < n; ++i) DELTA[i] = DELTA[i] * temp1;
      dasslSolve(NEQ, DELTA, WM, IWM);
      for (int i = 0; i < n; ++i) {
        Y[i] = Y[i] - DELTA[i];
        // E collects the corrected minus the predicted Y, the quantity on which the error test and
        // the update of PHI are built.
        E[i] = E[i] - DELTA[i];
        YPRIME[i] = YPRIME[i] - *CJ * DELTA[i];
      }
      const double delnrm = dasslNorm(NEQ, DELTA, WT, RPAR, IPAR);
      if (delnrm <= 100.0 * *UROUND * pnorm) break;
      bool diverging = false;
      if (m > 0) {
        const double rate = std::pow(delnrm / oldnrm, 1.0 / m);
        if (rate > 0.9)
          diverging = true;
        else
          *S = rate / (1.0 - rate);
      } else {
        oldnrm = delnrm;
      }
      if (!diverging) {
        // S survives from earlier steps while CJ stays the same, so one iteration may do: S = 0.25
        // accepts a first norm up to 1.32, the reset value 100 only up to 0.0033.
        if (*S * delnrm <= 0.33) break;
        m = m + 1;
        if (m < maxit) {
          slot(IWM, DASSL_NRE) += 1;
          ires = 0;
          if (RES(CTRL, X, Y, YPRIME, DELTA, &ires, RPAR, IPAR) != 0) return traced("RPDAZ5");
          // Fails at once, without the second try with a new matrix.
          if (ires < 0) {
            convgd = false;
            break;
          }
          continue;
        }
      }
      // No convergence: with an old matrix try once more with a new one.
      if (*JCALC == 0) {
        convgd = false;
      } else {
        failedWithOldMatrix = true;
      }
      break;
    }
    if (failedWithOldMatrix) {
      *JCALC = -1;
      continue;
    }
    if (convgd && *NONNEG != 0) {
      for (int i = 0; i < n; ++i) DELTA[i] = std::min(Y[i], 0.0);
      if (dasslNorm(NEQ, DELTA, WT, RPAR, IPAR) > 0.33) {
        convgd = false;
      } else {
        // Only E changes here; the lifted values reach the solution when E is added to PHI.
        for (int i = 0; i < n; ++i) E[i] = E[i] - DELTA[i];
      }
    }
    break;
  }
  return 0;
}

// RPDAZ5's error estimates at orders K, K-1, K-2 of the converged
// corrector (E), the order KNEW they suggest, and the error test. Returns
// whether the step passed.
bool dasslErrorTest(const int* NEQ, int k, double ck, const double* SIGMA, const double* PHI,
                    const double* E, double* DELTA, const double* WT, double* RPAR, int* IPAR,
                    DasslErrorEstimates* est) {
  const int n = *NEQ, kp1 = k + 1;
  auto phi = [PHI, n](int j) { return PHI + (j - 1) * n; };  // column j (1-based)
  auto Sg = [SIGMA](int j) { return SIGMA[j - 1]; };
  int knew = k;
  double erkm1 = 0.0, terkm1 = 0.0;
  const double enorm = dasslNorm(NEQ, E, WT, RPAR, IPAR);
  const double erk = Sg(k + 1) * enorm;
  // The factor K + 1 turns the error estimate into a scaled difference that can be compared
  // between orders.
  const double terk = (k + 1) * erk;
  double estk = erk;
  if (k > 1) {
    const double* pk1 = phi(kp1);
    for (int i = 0; i < n; ++i) DELTA[i] = pk1[i] + E[i];
    erkm1 = Sg(k) * dasslNorm(NEQ, DELTA, WT, RPAR, IPAR);
    terkm1 = k * erkm1;
    bool lower;
    if (k > 2) {
      const double* pk = phi(k);
      // Builds on the sum already in DELTA, so the estimate for K-1 must be finished first.
      for (int i = 0; i < n; ++i) DELTA[i] = pk[i] + DELTA[i];
      const double erkm2 = Sg(k - 1) * dasslNorm(NEQ, DELTA, WT, RPAR, IPAR);
      const double terkm2 = (k - 1) * erkm2;
      lower = std::max(terkm1, terkm2) <= terk;
    } else {
      // At K = 2 no estimate for K-2 backs the choice, so the one for order 1 has to be at most
      // half as large.
      lower = terkm1 <= 0.5 * terk;
    }
    if (lower) {
      knew = k - 1;
      estk = erkm1;
    }
  }
  // The step is judged with CK, while SIGMA serves only to compare orders. The estimates are
  // stored on failure too, because dasslErrorTestFailed uses them.
  const double err = ck * enorm;
  simNormStatsAdd(n, WT, E, err, ck / std::sqrt(static_cast<double>(n)), 1);
  *est = DasslErrorEstimates{k, knew, estk, erkm1, terk, terkm1};
  return err <= 1.0;
}

}  // namespace

// Returns 1 only after a fatal callback result. With IDID = 1, H and K are already those of the
// next step and HUSED is the size just taken. With a negative IDID, X is back at the start of the
// step.
int RPDAZ5(double* X, double* Y, double* YPRIME, const int* NEQ, ModelCallControl* CTRL,
           IntegratorResidual RES, IntegratorDaeJacobian JAC, double* H, double* HUSED, double* WT,
           int* JSTART, int* IDID, double* RPAR, int* IPAR, double* PHI, double* DELTA, double* E,
           double* WM, int* IWM, double* ALPHA, double* BETA, double* GAMMA, double* PSI,
           double* SIGMA, double* CJ, double* CJOLD, double* HOLD, double* S, const double* HMIN,
           const double* UROUND, int* IPHASE, int* JCALC, int* K, int* KOLD, int* NS,
           const int* NONNEG, const int* NTEMP) {
  const double xrate = 0.25;
  const int maxord = slot(IWM, DASSL_MAXORD);

  *IDID = 1;
  int ncf = 0, nsf = 0, nef = 0;
  if (*JSTART == 0) {
    slot(IWM, DASSL_ETF) = 0;
    slot(IWM, DASSL_CTF) = 0;
    *K = 1;
    *KOLD = 0;
    *HOLD = 0.0;
    *JSTART = 1;
    // Makes BETA(2) = 1 and GAMMA(2) = 1/H in the first step, so column 2 of PHI has to hold
    // H*YPRIME on entry.
    PSI[0] = *H;
    *CJOLD = 1.0 / *H;
    *CJ = *CJOLD;
    *S = 100.0;
    *JCALC = -1;
    *IPHASE = 0;
    *NS = 0;
  }

  for (;;) {
    // Coefficients of the formulas for this step.
    const int k = *K;
    const double xold = *X;
    double alphas, alpha0, ck;
    const int nsp1 = dasslStepCoefficients(NEQ, *H, *HOLD, k, *KOLD, NS, ALPHA, BETA, GAMMA, PSI,
                                           SIGMA, PHI, &alphas, &alpha0, &ck);
    const double cjlast = *CJ;
    *CJ = -alphas / *H;
    // xrate = 0.25 gives the range 0.6 to 1.67. Within it the old matrix is kept and
    // dasslCorrector scales its corrections instead.
    const double lo = (1.0 - xrate) / (1.0 + xrate);
    const double hi = 1.0 / lo;
    if (*CJ / *CJOLD < lo || *CJ / *CJOLD > hi) *JCALC = -1;
    // A convergence rate measured with another CJ no longer applies.
    if (*CJ != cjlast) *S = 100.0;
    *X = *X + *H;

    // Predict, then correct by the modified Newton iteration.
    bool convgd = true;
    int ier = 0, ires = 0;
    if (dasslCorrector(X, Y, YPRIME, NEQ, CTRL, RES, JAC, H, WT, RPAR, IPAR, PHI, DELTA, E, WM, IWM,
                       GAMMA, CJ, CJOLD, S, UROUND, JCALC, k, NONNEG, NTEMP, &convgd, &ier, &ires,
                       &nsf) != 0)
      return 1;
    *JCALC = 1;

    // Error estimates at orders K, K-1, K-2 and the error test.
    DasslErrorEstimates est = {k, k, 0.0, 0.0, 0.0, 0.0};
    const bool passed =
        convgd && dasslErrorTest(NEQ, k, ck, SIGMA, PHI, E, DELTA, WT, RPAR, IPAR, &est);

    if (passed) {
      // The model sees the accepted solution before anything else changes.
      drvStepAccepted(X);
      *IDID = 1;
      slot(IWM, DASSL_NST) += 1;
      // Taken before KOLD is overwritten. A value of 1 means the order has just gone up, which
      // holds off another estimate for raising it.
      const int kdiff = k - *KOLD;
      *KOLD = k;
      *HOLD = *H;
      *HUSED = *H;
      dasslNextOrderAndStep(NEQ, est, kdiff, maxord, *NS, WT, E, PHI, DELTA, K, IPHASE, H, RPAR,
                            IPAR);
      return 0;
    }

    // The attempt failed: restore X, PHI and PSI.
    *IPHASE = 1;
    *X = xold;
    dasslRestoreHistory(NEQ, k, nsp1, *H, BETA, PSI, PHI);

    bool giveUp = false;
    if (!convgd) {
      slot(IWM, DASSL_CTF) += 1;
      if (ier != 0) {
        // The corrector clears nsf after each usable new matrix, so it counts zero pivots in a
        // row, while ncf and nef count over the whole call.
        nsf = nsf + 1;
        *H = *H * 0.25;
        if (!(nsf < 3 && std::fabs(*H) >= *HMIN)) {
          *IDID = -8;
          giveUp = true;
        }
      } else if (ires <= -2) {
        *IDID = -11;
        giveUp = true;
      } else {
        ncf = ncf + 1;
        *H = *H * 0.25;
        if (!(ncf < 10 && std::fabs(*H) >= *HMIN)) {
          *IDID = -7;
          // The later assignment wins: three or more failed error tests in this call give -9 even
          // if IRES is negative.
          if (ires < 0) *IDID = -10;
          if (nef >= 3) *IDID = -9;
          giveUp = true;
        }
      }
    } else {
      nef = nef + 1;
      slot(IWM, DASSL_ETF) += 1;
      dasslErrorTestFailed(nef, est.knew, est.est, K, H);
      // nef has no upper limit here; each failure shrinks H, so HMIN ends the retries.
      if (std::fabs(*H) < *HMIN) {
        *IDID = -6;
        giveUp = true;
      }
    }
    if (giveUp) {
      // The corrector left trial values in Y and YPRIME. Interpolating at X itself brings back
      // column 1 of the restored history and its derivative.
      dasslInterpolate(X, X, Y, YPRIME, NEQ, K, PHI, PSI);
      return 0;
    }
  }
}
