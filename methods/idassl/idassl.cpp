// The inline DAE solver IDASSL (method 15): DASSL's method on NEQ unknowns
// split in two groups, the first NSPLIT corrected through their derivatives
// and the others through their values, with this solver's leading
// coefficient CJ = H/|ALPHAS| (the reciprocal of DASSL's). With the inline
// flag INFO(20) the step does not iterate itself: it hands the model the
// communication block (methods/idassl/idassl.h) and the inline header, calls
// the inline residual, and reads the outcome back; idasslInlineNewton is the
// Newton solver model code uses for that.
//
// The driver, the BDF step and the history are those of the DASSL family
// (methods/dassl/dassl.h, with DASSL's weights, norm, interpolation and
// solve); this file brings the corrector of both branches, the
// iteration matrix RPDAZ8_inline, the consistent initial derivative
// RPDAZ3_inline and the inline Newton solver.
//
// RWORK: 1..40 as DASSL's, DELTA (NEQ) from 41, BLOCK (5*NEQ + 1), E, WT
// (NEQ each), PHI (NEQ*(MAXORD+1)), WM (NEQ*NEQ). LRW >= 40 + (MAXORD+4)*NEQ
// + NEQ^2 + 5*NEQ + 1, LIW >= NEQ + 20. IWORK as DASSL's (MTYPE 4, JCALC 5,
// IPHASE 6, ..., IPVT from 21).
#include "methods/idassl/idassl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "methods/common/methodcommon.h"
#include "methods/dassl/dassl.h"
#include "methods/linpack.h"
#include "methods/machconst.h"
#include "methods/method.h"
#include "methods/services.h"

IdasslInlineHeader idasslInline;

namespace {

const int kMaxIterations = 4;
// Doubles of the communication block per unknown (and one more, CJ).
const int kBlockPerUnknown = 5;

// The process-wide state of the step's corrector and of the inline solver.
struct InlineState {
  int singularCount;  // singular matrices in a row (reset at each step and factorization)
  // idasslInlineNewton between its turns
  int column;  // difference column in progress (1-based), 0 none
  int iteration;
  double pnorm, delnrm0, del;
  int evaluations, factorizations;
};
InlineState st;

// What the corrector works on (bound by the driver to its work blocks).
struct Corrector {
  IntegratorResidual RES;
  IntegratorInlineResidual RESI;
  IntegratorDaeJacobian JAC;
  ModelCallControl* CTRL;
  double* RPAR;
  int* IPAR;
  int neq, nsplit, inlineFlag, nonneg;
  double* WM;
  int* IWORK;
  double* DELTA;
  double* BLOCK;
  const double* WT;
  double UROUND;
};

int traced(const char* name) {
  msgErrorTrace(name, 6);
  return 1;
}

double weightedNorm(int n, const double* v, const double* w) {
  return dasslNorm(&n, v, w, nullptr, nullptr);
}

}  // namespace

namespace {

// RPDAZ8_inline's difference columns: the residual at Y with Y(j)
// perturbed (and YPRIME(j) by DEL/CJ for j <= NSPLIT); column j of WM is
// the quotient, divided by CJ as well for j > NSPLIT.
struct DifferenceColumns {
  IntegratorResidual RES;
  ModelCallControl* CTRL;
  double* RPAR;
  int* IPAR;
  double X;
  double* YPRIME;
  double cj;
  int ns, n;
  const double* DELTA;
  double* WM;
  int* IRES;
};

enum { kFatalResidual = 1, kResidualFailed = 2 };

int perturbedResidual(int j, double del, const double* y, double* out, void* data) {
  DifferenceColumns& c = *static_cast<DifferenceColumns*>(data);
  const double ypsave = c.YPRIME[j - 1];
  if (j - 1 < c.ns) c.YPRIME[j - 1] = ypsave + del / c.cj;
  *c.IRES = 0;
  const int r = c.RES(c.CTRL, &c.X, y, c.YPRIME, out, c.IRES, c.RPAR, c.IPAR);
  c.YPRIME[j - 1] = ypsave;
  if (r != 0) return kFatalResidual;
  return *c.IRES < 0 ? kResidualFailed : 0;
}

int storeColumn(int j, double del, const double* e, void* data) {
  const DifferenceColumns& c = *static_cast<const DifferenceColumns*>(data);
  const double f = j - 1 < c.ns ? 1.0 / del : 1.0 / (del * c.cj);
  double* col = c.WM + static_cast<long>(j - 1) * c.n;
  for (int i = 0; i < c.n; ++i) col[i] = (e[i] - c.DELTA[i]) * f;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// RPDAZ8_inline: the iteration matrix in this solver's form at (X, Y,
// YPRIME), DELTA the residual there, factored in WM. CJ is this solver's
// coefficient. A difference column of an unknown corrected through its
// derivative perturbs Y(i) by DEL and YPRIME(i) by DEL/CJ (column (E -
// DELTA)/DEL = dF/dY + dF/dYPRIME/CJ); one corrected through its value
// perturbs Y(i) by DEL (column (E - DELTA)/(DEL*CJ)). So the matrix fits the
// corrector's scaling for every residual, also rows without YPRIME(i).
// From JAC (MTYPE 1): dF/dY + (1/CJ) dF/dYPRIME, the columns of the value
// unknowns divided by CJ. IER := zero-pivot index or 0. Returns 0, or 1.
// ---------------------------------------------------------------------------
int RPDAZ8_inline(const int* NEQ, const int* NSPLIT, const double* X, double* Y, double* YPRIME,
                  const double* DELTA, const double* CJ, const double* H, int* IER,
                  const double* WT, double* E, double* WM, int* IWM, ModelCallControl* CTRL,
                  IntegratorResidual RES, int* IRES, const double* UROUND,
                  IntegratorDaeJacobian JAC, double* RPAR, int* IPAR) {
  const int n = *NEQ, ns = *NSPLIT, mtype = IWM[DASSL_MTYPE - 1];
  const double cj = *CJ;
  *IER = 0;
  *IRES = 0;
  if (mtype == 3) return 0;
  jacobianFlag = 1;
  if (mtype == 1) {
    for (long i = 0; i < static_cast<long>(n) * n; ++i) WM[i] = 0.0;
    const double cjDassl = 1.0 / cj;
    if (JAC(CTRL, X, Y, YPRIME, WM, NEQ, &cjDassl, RPAR, IPAR) != 0) {
      jacobianFlag = 0;
      return traced("RPDAZ8");
    }
    for (int j = ns; j < n; ++j)
      for (int i = 0; i < n; ++i) WM[i + static_cast<long>(j) * n] /= cj;
  } else {
    const DasslIncrement inc = {YPRIME, WT, *H, std::sqrt(*UROUND)};
    DifferenceColumns c = {RES, CTRL, RPAR, IPAR, *X, YPRIME, cj, ns, n, DELTA, WM, IRES};
    const int r = methodDifferenceColumns(n, Y, dasslColumnIncrement, &inc, perturbedResidual, &c,
                                          storeColumn, &c, false, E);
    if (r == kFatalResidual) return traced("RPDAZ8");
    if (r != 0) return 0;
  }
  jacobianFlag = 0;
  int info = 0;
  DGEFA(WM, NEQ, NEQ, IWM + DASSL_IPVT - 1, &info);
  *IER = info;
  return 0;
}

namespace {

// The Newton step of the non-inline branch in the solver's unknowns: d(i)
// of a derivative unknown changes YPRIME by -d and Y by -CJ*d, of a value
// unknown Y by -d. DELTA holds d on entry; on exit the Y changes (the
// correction norm's vector).
void applyCorrection(const Corrector& c, double cj, double* Y, double* YPRIME, double* E) {
  for (int i = 0; i < c.neq; ++i) {
    double dy = c.DELTA[i];
    if (i < c.nsplit) {
      YPRIME[i] -= c.DELTA[i];
      dy = cj * c.DELTA[i];
    }
    Y[i] -= dy;
    E[i] -= dy;
    c.DELTA[i] = dy;
  }
}

// Back to the prediction: Y by E, the derivatives of the derivative
// unknowns with it.
void toPrediction(const Corrector& c, double cjDassl, double* Y, double* YPRIME, double* E) {
  for (int i = 0; i < c.neq; ++i) {
    Y[i] -= E[i];
    if (i < c.nsplit) YPRIME[i] -= cjDassl * E[i];
    E[i] = 0.0;
  }
}

// A factorization: the singular count (CONV 2, 3 at the third in a row) or
// its reset.
int singular(int* CONV) {
  ++st.singularCount;
  *CONV = st.singularCount >= 3 ? 3 : 2;
  return 0;
}

int inlineCorrector(void* data, double X, double H, double CJ, double* CJOLD, int* JCALC, double* S,
                    double UROUND, double* Y, double* YPRIME, double* E, int* NRE, int* NJE,
                    int* CONV, int* IRES) {
  const Corrector& c = *static_cast<const Corrector*>(data);
  const int n = c.neq, ns = c.nsplit;
  const double cj = 1.0 / CJ;  // this solver's form
  *CONV = 0;
  *IRES = 0;
  for (int i = 0; i < n; ++i) E[i] = 0.0;
  for (;;) {
    if (c.inlineFlag) {
      IdasslInlineHeader& hd = idasslInline;
      hd.UROUND = UROUND;
      hd.NEQ = n;
      hd.NSPLIT = ns;
      hd.MAXIT = kMaxIterations;
      hd.NTEMP = 1 + n * n;
      hd.posHistory = 1;
      hd.posCJ = ns + 1;
      hd.posWT = ns + 2;
      hd.posCorrection = ns + n + 2;
      hd.posWeights = ns + 2 * n + 2;
      hd.posSaved = ns + 3 * n + 2;
      hd.CJOLD = 1.0 / *CJOLD;
      hd.S = *S;
      hd.H = H;
      hd.ALPHAS = -H * CJ;
      hd.JCALC = *JCALC;
      hd.status = -1;
      for (int i = 0; i < ns; ++i) c.BLOCK[i] = Y[i] - cj * YPRIME[i];
      c.BLOCK[ns] = cj;
      for (int i = 0; i < n; ++i) {
        c.BLOCK[hd.posWT - 1 + i] = c.WT[i];
        c.BLOCK[hd.posCorrection - 1 + i] = 0.0;
        E[i] = Y[i];  // the prediction, until the model is back
      }
      const int lblock = 5 * n + 1;
      ++*NRE;
      *IRES = 0;
      if (c.RESI(c.CTRL, &X, Y, YPRIME, c.BLOCK, &lblock, IRES) != 0) return traced("RPDAZ5");
      if (*IRES < 0) {
        for (int i = 0; i < n; ++i) E[i] = Y[i] - E[i];
        *CONV = 1;
        return 0;
      }
      *CJOLD = 1.0 / hd.CJOLD;
      *S = hd.S;
      *JCALC = hd.JCALC;
      for (int i = 0; i < n; ++i) {
        const double corr = c.BLOCK[hd.posCorrection - 1 + i];
        E[i] = corr != 0.0 ? corr : Y[i] - E[i];
      }
      if (hd.status == -1 || hd.status == 0) break;
      if (hd.status == 1 && *JCALC != 0) {
        // Not converged with an old matrix: again from the prediction, and
        // the inline solver forms a new one.
        *JCALC = -1;
        toPrediction(c, CJ, Y, YPRIME, E);
        continue;
      }
      if (hd.status == 1) {
        *CONV = 1;
        return 0;
      }
      return singular(CONV);
    }

    // The solver's own modified Newton iteration.
    const double pnorm = weightedNorm(n, Y, c.WT);
    ++*NRE;
    *IRES = 0;
    if (c.RES(c.CTRL, &X, Y, YPRIME, c.DELTA, IRES, c.RPAR, c.IPAR) != 0) return traced("RPDAZ5");
    if (*IRES < 0) {
      *CONV = 1;
      return 0;
    }
    if (*JCALC == -1) {
      ++*NJE;
      *JCALC = 0;
      int ier = 0;
      if (RPDAZ8_inline(&c.neq, &c.nsplit, &X, Y, YPRIME, c.DELTA, &cj, &H, &ier, c.WT, E, c.WM,
                        c.IWORK, c.CTRL, c.RES, IRES, &UROUND, c.JAC, c.RPAR, c.IPAR) != 0)
        return traced("RPDAZ5");
      *CJOLD = CJ;
      *S = 100.0;
      for (int i = 0; i < n; ++i) E[i] = 0.0;
      if (*IRES < 0) {
        *CONV = 1;
        return 0;
      }
      if (ier != 0) return singular(CONV);
      st.singularCount = 0;
    }
    bool converged = false, retry = false;
    double oldnrm = 0.0;
    for (int m = 0;; ++m) {
      // In this solver's form: times 2/(1 + CJOLD/CJ), divided by CJ.
      const double f = 2.0 / (1.0 + CJ / *CJOLD) / cj;
      for (int i = 0; i < n; ++i) c.DELTA[i] *= f;
      dasslSolve(&c.neq, c.DELTA, c.WM, c.IWORK);
      applyCorrection(c, cj, Y, YPRIME, E);
      const double delnrm = weightedNorm(n, c.DELTA, c.WT);
      if (delnrm <= 100.0 * UROUND * pnorm) {
        converged = true;
        break;
      }
      double rate = 0.0;
      if (m > 0) {
        rate = std::pow(delnrm / oldnrm, 1.0 / m);
        if (rate <= 0.9) *S = rate / (1.0 - rate);
      } else {
        oldnrm = delnrm;
      }
      if (rate <= 0.9 && *S * delnrm <= 0.33) {
        converged = true;
        break;
      }
      if (rate > 0.9 || m + 1 >= kMaxIterations) {
        retry = *JCALC != 0;
        break;
      }
      ++*NRE;
      *IRES = 0;
      if (c.RES(c.CTRL, &X, Y, YPRIME, c.DELTA, IRES, c.RPAR, c.IPAR) != 0) return traced("RPDAZ5");
      if (*IRES < 0) break;
    }
    if (converged) break;
    if (retry) {
      *JCALC = -1;
      toPrediction(c, CJ, Y, YPRIME, E);
      continue;
    }
    *CONV = 1;
    return 0;
  }
  // DASSL's non-negativity correction (it enters E), then the derivatives of
  // the value unknowns from the BDF relation YPRIME = prediction + CJ_DASSL*E.
  if (c.nonneg) {
    for (int i = 0; i < n; ++i) c.DELTA[i] = std::min(Y[i], 0.0);
    if (weightedNorm(n, c.DELTA, c.WT) > 0.33) {
      *CONV = 1;
      return 0;
    }
    for (int i = 0; i < n; ++i) E[i] -= c.DELTA[i];
  }
  for (int i = ns; i < n; ++i) YPRIME[i] += CJ * E[i];
  *CONV = 0;
  return 0;
}

void bindCorrector(void* data, double* WM, int* IWORK, double* DELTA, double* BLOCK,
                   const double* WT, ModelCallControl* CTRL) {
  Corrector& c = *static_cast<Corrector*>(data);
  c.WM = WM;
  c.IWORK = IWORK;
  c.DELTA = DELTA;
  c.BLOCK = BLOCK;
  c.WT = WT;
  c.CTRL = CTRL;
}

}  // namespace

// ---------------------------------------------------------------------------
// RPDAZ3_inline: a consistent YPRIME for INFO(11) = 1 by one backward Euler
// step of size H (damped Newton iteration, DASSL's constants) in this
// solver's unknowns: the iteration matrix of RPDAZ8_inline with NSPLIT and
// CJ = H (this solver's form of 1/H). IDID 1, or -12 with X, Y, YPRIME
// restored.
// ---------------------------------------------------------------------------
namespace {

int RPDAZ3_inline(void* data, double* X, double* Y, double* YPRIME, double* H, double* WT,
                  int* IDID, double* PHI, double* E, double HMIN, double UROUND) {
  const Corrector& c = *static_cast<const Corrector*>(data);
  const int n = c.neq, ns = c.nsplit;
  const int maxit = 10, mjac = 5;
  const double damp = 0.75;
  double* phi1 = PHI;
  double* phi2 = PHI + n;
  *IDID = 1;
  int nef = 0, ncf = 0, nsf = 0;
  const double xold = *X;
  const double ynorm = weightedNorm(n, Y, WT);
  for (int i = 0; i < n; ++i) {
    phi1[i] = Y[i];
    phi2[i] = YPRIME[i];
  }
  int* iw = c.IWORK;
  for (;;) {
    const double cj = *H;
    *X = xold + *H;
    for (int i = 0; i < n; ++i) Y[i] = phi1[i] + *H * phi2[i];
    int jcalc = -1, ier = 0, ires = 0;
    bool convgd = true;
    double s = 0.0, oldnrm = 0.0;
    for (int m = 0;;) {
      iw[DASSL_NRE - 1] += 1;
      ires = 0;
      if (c.RES(c.CTRL, X, Y, YPRIME, c.DELTA, &ires, c.RPAR, c.IPAR) != 0) return traced("RPDAZ3");
      if (ires < 0) {
        convgd = false;
        break;
      }
      if (jcalc == -1) {
        iw[DASSL_NJE - 1] += 1;
        jcalc = 0;
        if (RPDAZ8_inline(&c.neq, &c.nsplit, X, Y, YPRIME, c.DELTA, &cj, H, &ier, WT, E, c.WM,
                          c.IWORK, c.CTRL, c.RES, &ires, &UROUND, c.JAC, c.RPAR, c.IPAR) != 0)
          return traced("RPDAZ3");
        s = 1e6;
        if (ires < 0 || ier != 0) {
          convgd = false;
          break;
        }
        nsf = 0;
      }
      for (int i = 0; i < n; ++i) c.DELTA[i] *= damp / cj;
      dasslSolve(&c.neq, c.DELTA, c.WM, c.IWORK);
      for (int i = 0; i < n; ++i) {
        // Y = Y0 + H*YPRIME is kept for both kinds of unknowns.
        const double dy = i < ns ? cj * c.DELTA[i] : c.DELTA[i];
        Y[i] -= dy;
        YPRIME[i] -= dy / cj;
        c.DELTA[i] = dy;
      }
      const double delnrm = weightedNorm(n, c.DELTA, WT);
      bool done = delnrm <= 100.0 * UROUND * ynorm;
      if (!done) {
        if (m > 0) {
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
      if (done) break;
      ++m;
      if (m >= maxit) {
        convgd = false;
        break;
      }
      if ((m / mjac) * mjac == m) jcalc = -1;
    }
    double err = 0.0;
    if (convgd) {
      for (int i = 0; i < n; ++i) E[i] = Y[i] - phi1[i];
      err = weightedNorm(n, E, WT);
      if (err <= 1.0) return 0;
    }
    *X = xold;
    for (int i = 0; i < n; ++i) {
      Y[i] = phi1[i];
      YPRIME[i] = phi2[i];
    }
    if (!convgd) {
      if (ier != 0) {
        ++nsf;
        *H *= 0.25;
        if (nsf < 3 && std::fabs(*H) >= HMIN) continue;
      } else if (ires > -2) {
        ++ncf;
        *H *= 0.25;
        if (ncf < 10 && std::fabs(*H) >= HMIN) continue;
      }
      *IDID = IDID_INITIAL_XD;
      return 0;
    }
    ++nef;
    *H *= std::max(0.1, std::min(0.5, 0.9 / (2.0 * err + 0.0001)));
    if (std::fabs(*H) >= HMIN && nef < 10) continue;
    *IDID = IDID_INITIAL_XD;
    return 0;
  }
}

}  // namespace

namespace {

int& iw(const DasslArgs& a, int k) { return a.IWORK[k - 1]; }

// The INFO elements that must be 0 or 1.
const int kFlagElements[] = {INFO_VECTOR_TOL,  INFO_ONE_STEP,       INFO_TSTOP,       INFO_JACOBIAN,
                             INFO_BANDED,      INFO_HMAX,           INFO_H0,          INFO_MAXORD,
                             INFO_NONNEGATIVE, INFO_INITIAL_YPRIME, INFO_STEP_EVENTS, INFO_INLINE};

// The checks of a first call and the slots it starts: the INFO flags, NEQ,
// MAXORD, the lengths of the work arrays (RWORK with the communication
// block); the matrix type. Returns 0, or 1 after a refusal.
int idasslFirstCallChecks(const DasslArgs& a) {
  const int neq = *a.NEQ;
  if (!methodInfoFlagsValid(a.INFO, kFlagElements, 12))
    return dasslRefuse(a, RPDERR_INFO_NOT_0_OR_1, nullptr, nullptr);
  if (neq < 1) return dasslRefuse(a, RPDERR_NEQ, nullptr, a.NEQ);
  int maxord = 5;
  if (a.INFO->at(INFO_MAXORD) == 1) {
    maxord = a.ST->MAXORD;
    if (maxord < 1 || maxord > 5) return dasslRefuse(a, RPDERR_MAXORD, nullptr, &maxord);
  }
  const long long needRw = DASSL_RW_VECTORS - 1 + static_cast<long long>(maxord + 4) * neq +
                           static_cast<long long>(neq) * neq + kBlockPerUnknown * neq + 1LL;
  if (*a.LRW < needRw) {
    const int ints[2] = {needRw > 2147483647LL ? 2147483647 : static_cast<int>(needRw), *a.LRW};
    return dasslRefuse(a, RPDERR_RWORK_SHORT, nullptr, ints);
  }
  if (*a.LIW < neq + DASSL_IPVT - 1) {
    const int ints[2] = {neq + DASSL_IPVT - 1, *a.LIW};
    return dasslRefuse(a, RPDERR_IWORK_SHORT, nullptr, ints);
  }
  if (dasslFirstCallLimits(a) != 0) return 1;
  iw(a, DASSL_MAXORD) = maxord;
  for (int k = DASSL_MTYPE; k <= DASSL_IPVT; ++k) iw(a, k) = 0;
  iw(a, DASSL_MTYPE) = a.INFO->at(INFO_JACOBIAN) == 1 ? 1 : 2;
  for (int k = DASSL_RW_CJ; k <= DASSL_RW_S; ++k) a.RWORK[k - 1] = 0.0;
  *a.IDID = 1;
  return 0;
}

// The consistent initial derivative of the driver: RPDAZ3_inline on the
// corrector of the step in DATA.
int initialDerivative(void* data, const DasslArgs& a, const DasslWork& w, double* h0, double hmin,
                      double uround, int* IDID) {
  const BdfStep& s = *static_cast<const BdfStep*>(data);
  return RPDAZ3_inline(s.data, s.X, a.Y, a.YPRIME, h0, w.WT, IDID, w.PHI, w.E, hmin, uround);
}

}  // namespace

int RPDAA1_inline(IntegratorResidual RES, IntegratorInlineResidual RESI, const int* DIMS, double* T,
                  double* Y, double* YPRIME, const double* TOUT, IntegratorInfo* INFO, double* RTOL,
                  double* ATOL, IntegratorSettings* SETTINGS, IntegratorStatistics* STATS,
                  int* IDID, double* RWORK, const int* LRW, int* IWORK, const int* LIW,
                  double* RPAR, int* IPAR, IntegratorDaeJacobian JAC) {
  const DasslArgs a = {"RPDAA1", false, RES,  DIMS,     DIMS,    T,       Y,       YPRIME, TOUT,
                       INFO,     RTOL,  ATOL, SETTINGS, STATS,   IDID,    RWORK,   LRW,    IWORK,
                       LIW,      RPAR,  IPAR, JAC,      nullptr, nullptr, nullptr, nullptr};
  bool first = false;
  if (dasslCallKind(a, &first) != 0) return 1;
  if (first) {
    if (idasslFirstCallChecks(a) != 0) return 1;
  } else {
    iw(a, DASSL_NSTL) = iw(a, DASSL_NST);
  }
  if (dasslEveryCallChecks(a, DIMS[0]) != 0) return 1;
  static Corrector corrector;
  corrector = Corrector{};
  corrector.RES = RES;
  corrector.RESI = RESI;
  corrector.JAC = JAC;
  corrector.RPAR = RPAR;
  corrector.IPAR = IPAR;
  corrector.neq = DIMS[0];
  corrector.nsplit = std::max(0, std::min(DIMS[1], DIMS[0]));
  corrector.inlineFlag = INFO->at(INFO_INLINE) == 1;
  corrector.nonneg = INFO->at(INFO_NONNEGATIVE) == 1;
  corrector.UROUND = machineConstants.UROUND;
  if (first) st.singularCount = 0;
  ModelCallControl ctrl = {0, 0, 0};
  const DasslWork w = dasslLayout(a, kBlockPerUnknown * DIMS[0] + 1, &ctrl);
  bindCorrector(&corrector, w.WM, IWORK, w.DELTA, w.BLOCK, w.WT, &ctrl);
  BdfStep s = bdfStepOn(a, w, DASSL_IPHASE, DASSL_JCALC);
  s.name = "RPDAZ5";
  s.corrector = inlineCorrector;
  s.data = &corrector;
  const DasslPolicy policy = {500,   false, false, DASSL_IW_IRFND, false,
                              false, false, true,  nullptr};
  const DasslStepper m = {dasslBdfStep, initialDerivative, &s};
  return dasslDrive(a, policy, w, m, first);
}

// ---------------------------------------------------------------------------
// idasslInlineNewton
// ---------------------------------------------------------------------------
void idasslReset() {
  idasslInline = IdasslInlineHeader{};
  st = InlineState{};
}

int idasslInlineNewton(int* JOB, const int* N, const int* MAP, double* R, double* F, double* A,
                       int* IPVT, double* BLOCK, int* RESULT) {
  IdasslInlineHeader& hd = idasslInline;
  const int n = *N;
  const double cj = BLOCK[hd.posCJ - 1];
  double* weights = BLOCK + hd.posWeights - 1;
  double* saved = BLOCK + hd.posSaved - 1;
  double* corr = BLOCK + hd.posCorrection - 1;
  auto yValue = [&](int i) { return MAP[i] >= 1 ? R[i] : cj * R[i] + BLOCK[-MAP[i] - 1]; };
  auto finish = [&](int status, int outcome) {
    hd.status = status;
    RESULT[0] = outcome;
    RESULT[1] = st.evaluations;
    RESULT[2] = st.factorizations;
    *JOB = 0;
    return 0;
  };
  // The increment of column C (1-based) and the perturbation of R(C).
  auto startColumn = [&](int c) {
    const int i = c - 1;
    const double yv = yValue(i);
    const double second = MAP[i] <= -1 ? hd.H * R[i] : hd.ALPHAS * (BLOCK[MAP[i] - 1] - R[i]);
    double del = std::sqrt(hd.UROUND) *
                 std::max(std::max(std::fabs(yv), std::fabs(second)), std::fabs(weights[i]));
    del = std::copysign(del, second);
    del = (yv + del) - yv;
    st.del = del;
    R[i] += MAP[i] <= -1 ? del / cj : del;
    st.column = c;
    *JOB = 3;
  };

  if (*JOB < 0) {
    for (int i = 0; i < n; ++i) {
      const int k = std::abs(MAP[i]);
      weights[i] = BLOCK[hd.posWT - 1 + k - 1];
      corr[k - 1] = 0.0;
      saved[i] = yValue(i);
    }
    st.pnorm = weightedNorm(n, saved, weights);
    st.column = 0;
    st.iteration = 0;
    st.evaluations = st.factorizations = 0;
    RESULT[0] = 0;
    *JOB = 1;
    return 0;
  }
  ++st.evaluations;
  if (*JOB == 1 && hd.JCALC == -1) {
    hd.JCALC = 0;
    for (int i = 0; i < n; ++i) saved[i] = F[i];
    startColumn(1);
    return 0;
  }
  if (*JOB == 3) {
    const int c = st.column, i = c - 1;
    const double f = MAP[i] <= -1 ? 1.0 / st.del : 1.0 / (st.del * cj);
    for (int k = 0; k < n; ++k) A[k + static_cast<long>(i) * n] = (F[k] - saved[k]) * f;
    R[i] -= MAP[i] <= -1 ? st.del / cj : st.del;
    if (c < n) {
      startColumn(c + 1);
      return 0;
    }
    st.column = 0;
    int info = 0;
    DGEFA(A, N, N, IPVT, &info);
    ++st.factorizations;
    hd.CJOLD = cj;
    hd.S = 100.0;
    if (info != 0) return finish(3, -1);
    for (int k = 0; k < n; ++k) F[k] = saved[k];
  }
  // One iteration with F at R.
  const double scale = 2.0 / (1.0 + hd.CJOLD / cj) / cj;
  for (int k = 0; k < n; ++k) F[k] *= scale;
  const int job = 0;
  DGESL(A, N, N, IPVT, F, &job);
  for (int i = 0; i < n; ++i) {
    R[i] -= F[i];
    const double dy = MAP[i] <= -1 ? cj * F[i] : F[i];
    corr[std::abs(MAP[i]) - 1] -= dy;
    F[i] = dy;
  }
  const double delnrm = weightedNorm(n, F, weights);
  const int m = st.iteration;
  if (delnrm <= 100.0 * hd.UROUND * st.pnorm) return finish(0, 1);
  double rate = 0.0;
  if (m > 0) {
    rate = std::pow(delnrm / st.delnrm0, 1.0 / m);
    if (rate <= 0.9) hd.S = rate / (1.0 - rate);
  } else {
    st.delnrm0 = delnrm;
  }
  if (rate <= 0.9 && hd.S * delnrm <= 0.33) return finish(0, 1);
  if (rate > 0.9 || m + 1 >= kMaxIterations) return finish(1, -1);
  st.iteration = m + 1;
  *JOB = 4;
  return 0;
}
