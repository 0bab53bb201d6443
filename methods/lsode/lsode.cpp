// LSODE, the variable-order, variable-step Nordsieck multistep solver of
// ODEPACK (Hindmarsh): Adams formulas of orders 1..12 with functional or chord
// iteration, BDF formulas of orders 1..5 with a dense or banded iteration
// matrix. The entry RPDOB1 serves the methods LSODE1 (Adams) and LSODE2 (BDF).
// The step routine, the Jacobian preparation, the interpolation and the driver
// body are shared with LSODAR (methods/lsodar), which adds the automatic
// switch between the two families and root finding.
//
// Differences from the published code: the unit roundoff is the fixed UROUND
// of the machine constants; messages go through the integrator catalogue; the
// model may be polled for step events after every step (INFO(18)); a model
// failure inside a corrector iteration counts as a convergence failure; a step
// that fails its error test at the minimum step size is accepted; the
// difference-quotient Jacobian evaluates F once more at the unperturbed point
// and divides by the increment actually applied.
#include "methods/lsode/lsode.h"

#include <cmath>

#include "methods/common/methodcommon.h"
#include "methods/linpack.h"

MultistepState multistepState;
LsodarState lsodarState;

void multistepStateReset() {
  multistepState = MultistepState{};
  lsodarState = LsodarState{};
}

namespace {

MultistepState& S = multistepState;
LsodarState& R = lsodarState;

// Stability limits of the Adams formulas of orders 1..12 (for the switch test
// and the Adams step-size bound of LSODAR).
const double kSm1[12] = {0.5, 0.575, 0.55, 0.45, 0.35, 0.25, 0.2, 0.15, 0.1, 0.075, 0.05, 0.025};

inline double& yhAt(double* YH, int i, int j, int nyh) { return YH[(i - 1) + (j - 1) * nyh]; }

// Pascal-triangle update of the history: the prediction (sign +1) or its
// retraction (sign -1).
void shiftHistory(double* YH, int sign) {
  const int nyh = S.NYH;
  int i1 = S.NQNYH + 1;
  for (int jb = 1; jb <= S.NQ; ++jb) {
    i1 -= nyh;
    if (sign > 0)
      for (int i = i1; i <= S.NQNYH; ++i) YH[i - 1] += YH[i - 1 + nyh];
    else
      for (int i = i1; i <= S.NQNYH; ++i) YH[i - 1] -= YH[i - 1 + nyh];
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Small helpers

void lsodeErrorWeights(int N, int ITOL, const double* RTOL, const double* ATOL, const double* YCUR,
                       double* EWT) {
  const bool rv = ITOL == 3 || ITOL == 4, av = ITOL == 2 || ITOL == 4;
  for (int i = 0; i < N; ++i) EWT[i] = RTOL[rv ? i : 0] * std::fabs(YCUR[i]) + ATOL[av ? i : 0];
}

double lsodeRmsNorm(int N, const double* V, const double* W) { return methodRmsNorm(N, V, W); }

double lsodarMaxNorm(int N, const double* V, const double* W) { return methodMaxNorm(N, V, W); }

double lsodarFullMatrixNorm(int N, const double* A, const double* W) {
  double an = 0.0;
  for (int i = 0; i < N; ++i) {
    double sum = 0.0;
    for (int j = 0; j < N; ++j) sum += std::fabs(A[i + j * N]) / W[j];
    an = std::fmax(an, sum * W[i]);
  }
  return an;
}

double lsodarBandMatrixNorm(int N, const double* A, int NRA, int ML, int MU, const double* W) {
  double an = 0.0;
  for (int i = 1; i <= N; ++i) {
    double sum = 0.0;
    const int i1 = i + MU + 1;
    const int jlo = i - ML > 1 ? i - ML : 1, jhi = i + MU < N ? i + MU : N;
    for (int j = jlo; j <= jhi; ++j) sum += std::fabs(A[(i1 - j - 1) + (j - 1) * NRA]) / W[j - 1];
    an = std::fmax(an, sum * W[i - 1]);
  }
  return an;
}

void lsodeCoefficients(int METH, double ELCO[12][13], double TESCO[12][3]) {
  double pc[12];
  if (METH == 1) {
    ELCO[0][0] = 1.0;
    ELCO[0][1] = 1.0;
    TESCO[0][0] = 0.0;
    TESCO[0][1] = 2.0;
    TESCO[1][0] = 1.0;
    TESCO[11][2] = 0.0;
    pc[0] = 1.0;
    double rqfac = 1.0;
    for (int nq = 2; nq <= 12; ++nq) {
      // pc: the coefficients of p(x) = (x+1)(x+2)...(x+nq-1)
      const double rq1fac = rqfac;
      rqfac = rqfac / nq;
      const int nqm1 = nq - 1;
      const double fnqm1 = nqm1;
      pc[nq - 1] = 0.0;
      for (int ib = 1; ib <= nqm1; ++ib) {
        const int i = nq + 1 - ib;
        pc[i - 1] = pc[i - 2] + fnqm1 * pc[i - 1];
      }
      pc[0] = fnqm1 * pc[0];
      // integrals of p(x) and x*p(x) from -1 to 0
      double pint = pc[0], xpin = pc[0] / 2.0, tsign = 1.0;
      for (int i = 2; i <= nq; ++i) {
        tsign = -tsign;
        pint += tsign * pc[i - 1] / i;
        xpin += tsign * pc[i - 1] / (i + 1);
      }
      ELCO[nq - 1][0] = pint * rq1fac;
      ELCO[nq - 1][1] = 1.0;
      for (int i = 2; i <= nq; ++i) ELCO[nq - 1][i] = rq1fac * pc[i - 1] / i;
      const double agamq = rqfac * xpin;
      const double ragq = 1.0 / agamq;
      TESCO[nq - 1][1] = ragq;
      if (nq < 12) TESCO[nq][0] = ragq * rqfac / (nq + 1);
      TESCO[nqm1 - 1][2] = ragq;
    }
    return;
  }
  pc[0] = 1.0;
  double rq1fac = 1.0;
  for (int nq = 1; nq <= 5; ++nq) {
    // pc: the coefficients of p(x) = (x+1)(x+2)...(x+nq)
    const double fnq = nq;
    pc[nq] = 0.0;
    for (int ib = 1; ib <= nq; ++ib) {
      const int i = nq + 2 - ib;
      pc[i - 1] = pc[i - 2] + fnq * pc[i - 1];
    }
    pc[0] = fnq * pc[0];
    for (int i = 1; i <= nq + 1; ++i) ELCO[nq - 1][i - 1] = pc[i - 1] / pc[1];
    ELCO[nq - 1][1] = 1.0;
    TESCO[nq - 1][0] = rq1fac;
    TESCO[nq - 1][1] = (nq + 1) / ELCO[nq - 1][0];
    TESCO[nq - 1][2] = (nq + 2) / ELCO[nq - 1][0];
    rq1fac = rq1fac / fnq;
  }
}

void lsodeSolveCorrector(const double* WM, const int* IWM, double* X) {
  S.IERSL = 0;
  const int job = 0;
  if (S.MITER == 1 || S.MITER == 2) {
    DGESL(WM + 2, &S.N, &S.N, IWM + 20, X, &job);
  } else if (S.MITER == 4 || S.MITER == 5) {
    const int meband = 2 * S.ML + S.MU + 1;
    DGBSL(WM + 2, &meband, &S.N, &S.ML, &S.MU, IWM + 20, X, &job);
  }
}

int RPDOZ3(const double* T, const int* K, const double* YH, const int* NYH, double* DKY) {
  const int k = *K;
  if (k < 0 || k > S.NQ) {
    const int number = 48;
    rpderr_(&number, nullptr, K);
    return 1;
  }
  const double d = 100.0 * S.UROUND * (std::fabs(S.TN) + std::fabs(S.HU));
  const double lo = S.TN - S.HU - d, hi = S.TN + d;
  if ((*T - lo) * (*T - hi) > 0.0) {
    const int number = 49;
    const double reals[3] = {*T, lo, S.TN};
    rpderr_(&number, reals, nullptr);
    return 1;
  }
  const int n = S.N, nyh = *NYH, l = S.NQ + 1;
  const double s = (*T - S.TN) / S.H;
  int ic = 1;
  for (int jj = l - k; jj <= S.NQ; ++jj) ic *= jj;
  double c = ic;
  for (int i = 0; i < n; ++i) DKY[i] = c * YH[i + (l - 1) * nyh];
  for (int j = S.NQ - 1; j >= k; --j) {
    const int jp1 = j + 1;
    ic = 1;
    for (int jj = jp1 - k; jj <= j; ++jj) ic *= jj;
    c = ic;
    for (int i = 0; i < n; ++i) DKY[i] = c * YH[i + (jp1 - 1) * nyh] + s * DKY[i];
  }
  if (k == 0) return 0;
  const double r = std::pow(S.H, -k);
  for (int i = 0; i < n; ++i) DKY[i] *= r;
  return 0;
}

// ---------------------------------------------------------------------------
// Iteration matrix

int lsodePrepareJacobian(MultistepKind kind, const int* NEQ, double* Y, const double* YH,
                         double* EWT, double* SAVF, double* FTEM, double* WM, int* IWM,
                         ModelCallControl* ctrl, IntegratorRhs F, IntegratorOdeJacobian JAC,
                         double* RPAR, int* IPAR) {
  const int n = S.N;
  S.NJE += 1;
  S.JCUR = 1;
  S.IERPJ = 0;
  const double hl0 = S.H * S.EL0;
  double* pd = WM + 2;
  const bool band = S.MITER == 4 || S.MITER == 5;
  const int ml = S.ML, mu = S.MU, mband = ml + mu + 1, meband = mband + ml;
  const int lenp = band ? meband * n : n * n;
  auto norm = kind == multistepLsodar ? lsodarMaxNorm : lsodeRmsNorm;
  if (S.MITER == 1 || S.MITER == 4) {
    for (int i = 0; i < lenp; ++i) pd[i] = 0.0;
    const int nrow = band ? meband : n;
    if (JAC(ctrl, &S.TN, Y, band ? pd + ml : pd, &nrow, RPAR, IPAR) != 0) return 1;
    const double con = -hl0;
    for (int i = 0; i < lenp; ++i) pd[i] *= con;
  } else {
    // F at the unperturbed point first: the model then evaluates the
    // perturbed states from a consistent start.
    if (F(ctrl, &S.TN, Y, SAVF, RPAR, IPAR) != 0) return 1;
    jacobianFlag = 1;
    const double srur = WM[0];
    double r0 = 1000.0 * std::fabs(S.H) * S.UROUND * n * norm(n, SAVF, EWT);
    if (r0 == 0.0) r0 = 1.0;
    if (S.MITER == 2) {
      for (int j = 0; j < n; ++j) {
        const double yj = Y[j];
        const double r = std::fmax(srur * std::fabs(yj), r0 / EWT[j]);
        Y[j] = yj + r;
        const double fac = -hl0 / (Y[j] - yj);
        const int failed = F(ctrl, &S.TN, Y, FTEM, RPAR, IPAR);
        Y[j] = yj;
        if (failed != 0) {
          jacobianFlag = 0;
          return 1;
        }
        for (int i = 0; i < n; ++i) pd[i + j * n] = (FTEM[i] - SAVF[i]) * fac;
      }
      S.NFE += n;
    } else {
      const int mba = mband < n ? mband : n;
      const int meb1 = meband - 1;
      for (int i = 0; i < lenp; ++i) pd[i] = 0.0;
      for (int j = 1; j <= mba; ++j) {
        for (int i = j; i <= n; i += mband) {
          const double yi = Y[i - 1];
          Y[i - 1] = yi + std::fmax(srur * std::fabs(yi), r0 / EWT[i - 1]);
        }
        const int failed = F(ctrl, &S.TN, Y, FTEM, RPAR, IPAR);
        for (int jj = j; jj <= n; jj += mband) {
          Y[jj - 1] = YH[jj - 1];
          const double yjj = Y[jj - 1];
          const double r = std::fmax(srur * std::fabs(yjj), r0 / EWT[jj - 1]);
          const double fac = -hl0 / r;
          const int i1 = jj - mu > 1 ? jj - mu : 1, i2 = jj + ml < n ? jj + ml : n;
          const int ii = jj * meb1 - ml + 2;
          if (failed == 0)
            for (int i = i1; i <= i2; ++i) WM[ii + i - 1] = (FTEM[i - 1] - SAVF[i - 1]) * fac;
        }
        if (failed != 0) {
          jacobianFlag = 0;
          return 1;
        }
      }
      S.NFE += mba;
    }
    jacobianFlag = 0;
  }
  (void)NEQ;
  if (kind == multistepLsodar)
    R.PDNORM = (band ? lsodarBandMatrixNorm(n, pd + ml, meband, ml, mu, EWT)
                     : lsodarFullMatrixNorm(n, pd, EWT)) /
               std::fabs(hl0);
  int ier = 0;
  if (band) {
    for (int i = 0, ii = mband + 1; i < n; ++i, ii += meband) WM[ii] += 1.0;
    DGBFA(pd, &meband, &S.N, &S.ML, &S.MU, IWM + 20, &ier);
  } else {
    for (int i = 0; i < n; ++i) pd[i + i * n] += 1.0;
    DGEFA(pd, &S.N, &S.N, IWM + 20, &ier);
  }
  if (ier != 0) S.IERPJ = 1;
  return 0;
}

// ---------------------------------------------------------------------------
// The step

namespace {

// One step of either kind; see lsodeStep / lsodarStep.
int multistepStep(MultistepKind kind, const int* NEQ, double* Y, double* YH, double* EWT,
                  double* SAVF, double* ACOR, double* WM, int* IWM, ModelCallControl* ctrl,
                  IntegratorRhs F, IntegratorOdeJacobian JAC, double* RPAR, int* IPAR) {
  const bool lsodar = kind == multistepLsodar;
  auto norm = lsodar ? lsodarMaxNorm : lsodeRmsNorm;
  const int n = S.N, nyh = S.NYH;
  double* yh1 = YH;
  auto col = [YH, nyh](int j) { return YH + (j - 1) * nyh; };

  S.KFLAG = 0;
  const double told = S.TN;
  S.NCF = 0;
  S.IERPJ = 0;
  S.IERSL = 0;
  S.JCUR = 0;
  S.ICF = 0;
  double delp = 0.0, del = 0.0, rh = 0.0, dsm = 0.0, rhup = 0.0, rhsm = 0.0, rhdn = 0.0;
  double pnorm = 0.0, rate = 0.0, pdh = 0.0;
  int m = 0, newq = 0;
  bool modelFailed = false;  // a model failure this step was recovered from

  if (S.JSTART > 0) goto L200;
  if (S.JSTART == -1) goto L100;
  if (S.JSTART == -2) goto L160;
  // First step: order 1, coefficients of the method.
  S.LMAX = S.MAXORD + 1;
  S.NQ = 1;
  S.L = 2;
  S.IALTH = 2;
  S.RMAX = 10000.0;
  S.RC = 0.0;
  S.EL0 = 1.0;
  S.CRATE = 0.7;
  S.HOLD = S.H;
  S.MEO = S.METH;
  S.NSLP = 0;
  S.IPUP = S.MITER;
  S.IRET = 3;
  if (lsodar) {
    R.ICOUNT = 20;
    R.IRFLAG = 0;
    R.PDEST = 0.0;
    R.PDLAST = 0.0;
    R.RATIO = 5.0;
    lsodeCoefficients(2, S.ELCO, S.TESCO);
    for (int i = 1; i <= 5; ++i) R.CM2[i - 1] = S.TESCO[i - 1][1] * S.ELCO[i - 1][i];
    lsodeCoefficients(1, S.ELCO, S.TESCO);
    for (int i = 1; i <= 12; ++i) R.CM1[i - 1] = S.TESCO[i - 1][1] * S.ELCO[i - 1][i];
    goto L150;
  }
  goto L140;

L100:  // the caller changed the controls (method or maximum order)
  S.IPUP = S.MITER;
  S.LMAX = S.MAXORD + 1;
  if (S.IALTH == 1) S.IALTH = 2;
  if (lsodar) {
    if (S.METH == R.MUSED) goto L160;
    lsodeCoefficients(S.METH, S.ELCO, S.TESCO);
    S.IALTH = S.L;
    S.IRET = 1;
    goto L150;
  }
  if (S.METH != S.MEO) {
    lsodeCoefficients(S.METH, S.ELCO, S.TESCO);
    S.MEO = S.METH;
    if (S.NQ <= S.MAXORD) {
      S.IALTH = S.L;
      S.IRET = 1;
      goto L150;
    }
  } else if (S.NQ <= S.MAXORD) {
    goto L160;
  }
  // the order is above the new maximum: reduce it
  S.NQ = S.MAXORD;
  S.L = S.LMAX;
  for (int i = 0; i < S.L; ++i) S.EL[i] = S.ELCO[S.NQ - 1][i];
  S.NQNYH = S.NQ * nyh;
  S.RC = S.RC * S.EL[0] / S.EL0;
  S.EL0 = S.EL[0];
  S.CONIT = 0.5 / (S.NQ + 2);
  {
    const double ddn = norm(n, SAVF, EWT) / S.TESCO[S.L - 1][0];
    const double exdn = 1.0 / S.L;
    rh = std::fmin(1.0 / (1.3 * std::pow(ddn, exdn) + 0.0000013), 1.0);
  }
  S.IREDO = 3;
  if (S.H == S.HOLD) goto L170;
  rh = std::fmin(rh, std::fabs(S.H / S.HOLD));
  S.H = S.HOLD;
  goto L175;

L140:
  lsodeCoefficients(S.METH, S.ELCO, S.TESCO);
L150:
  for (int i = 0; i < S.L; ++i) S.EL[i] = S.ELCO[S.NQ - 1][i];
  S.NQNYH = S.NQ * nyh;
  S.RC = S.RC * S.EL[0] / S.EL0;
  S.EL0 = S.EL[0];
  S.CONIT = 0.5 / (S.NQ + 2);
  if (S.IRET == 2) goto L170;
  if (S.IRET == 3) goto L200;
L160:
  if (S.H == S.HOLD) goto L200;
  rh = S.H / S.HOLD;
  S.H = S.HOLD;
  S.IREDO = 3;
  goto L175;
L170:
  rh = std::fmax(rh, S.HMIN / std::fabs(S.H));
L175:
  rh = std::fmin(rh, S.RMAX);
  rh = rh / std::fmax(1.0, std::fabs(S.H) * S.HMXI * rh);
  if (lsodar && S.METH == 1) {
    // Adams: keep the step inside the stability region.
    R.IRFLAG = 0;
    pdh = std::fmax(std::fabs(S.H) * R.PDLAST, 0.000001);
    if (rh * pdh * 1.00001 >= kSm1[S.NQ - 1]) {
      rh = kSm1[S.NQ - 1] / pdh;
      R.IRFLAG = 1;
    }
  }
  {
    double r = 1.0;
    for (int j = 2; j <= S.L; ++j) {
      r *= rh;
      double* c = col(j);
      for (int i = 0; i < n; ++i) c[i] *= r;
    }
  }
  S.H = S.H * rh;
  S.RC = S.RC * rh;
  S.IALTH = S.L;
  if (S.IREDO == 0) goto L690;

L200:  // predict
  if (std::fabs(S.RC - 1.0) > S.CCMAX) S.IPUP = S.MITER;
  if (S.NST >= S.NSLP + S.MSBP) S.IPUP = S.MITER;
  S.TN = S.TN + S.H;
  shiftHistory(YH, 1);
  if (lsodar) pnorm = lsodarMaxNorm(n, yh1, EWT);
  R.PNORM = pnorm;

L220:  // corrector iteration from the predicted value
  m = 0;
  rate = 0.0;
  del = 0.0;
  for (int i = 0; i < n; ++i) Y[i] = yh1[i];
  if (F(ctrl, &S.TN, Y, SAVF, RPAR, IPAR) != 0) return 1;
  S.NFE += 1;
  if (S.IPUP > 0) {
    if (lsodePrepareJacobian(kind, NEQ, Y, YH, EWT, SAVF, ACOR, WM, IWM, ctrl, F, JAC, RPAR,
                             IPAR) != 0)
      return 1;
    S.IPUP = 0;
    S.RC = 1.0;
    S.NSLP = S.NST;
    S.CRATE = 0.7;
    if (S.IERPJ != 0) goto L430;
  }
  for (int i = 0; i < n; ++i) ACOR[i] = 0.0;
L270:
  if (S.MITER == 0) {
    // functional iteration
    const double* yh2 = col(2);
    for (int i = 0; i < n; ++i) {
      SAVF[i] = S.H * SAVF[i] - yh2[i];
      Y[i] = SAVF[i] - ACOR[i];
    }
    del = norm(n, Y, EWT);
    for (int i = 0; i < n; ++i) {
      Y[i] = yh1[i] + S.EL[0] * SAVF[i];
      ACOR[i] = SAVF[i];
    }
  } else {
    // chord iteration: solve with the iteration matrix
    const double* yh2 = col(2);
    for (int i = 0; i < n; ++i) Y[i] = S.H * SAVF[i] - (yh2[i] + ACOR[i]);
    lsodeSolveCorrector(WM, IWM, Y);
    if (S.IERSL < 0) goto L430;
    if (S.IERSL > 0) goto L410;
    del = norm(n, Y, EWT);
    for (int i = 0; i < n; ++i) {
      ACOR[i] += Y[i];
      Y[i] = yh1[i] + S.EL[0] * ACOR[i];
    }
  }
  // convergence test
  if (lsodar) {
    if (del <= 100.0 * pnorm * S.UROUND) goto L450;
    if (!(m == 0 && S.METH == 1)) {
      if (m != 0) {
        double rm = 1024.0;
        if (del <= 1024.0 * delp) rm = del / delp;
        rate = std::fmax(rate, rm);
        S.CRATE = std::fmax(0.2 * S.CRATE, rm);
      }
      const double dcon = del * std::fmin(1.0, 1.5 * S.CRATE) / (S.TESCO[S.NQ - 1][1] * S.CONIT);
      if (dcon <= 1.0) {
        R.PDEST = std::fmax(R.PDEST, rate / std::fabs(S.H * S.EL[0]));
        if (R.PDEST != 0.0) R.PDLAST = R.PDEST;
        goto L450;
      }
    }
  } else {
    if (m != 0) S.CRATE = std::fmax(0.2 * S.CRATE, del / delp);
    const double dcon = del * std::fmin(1.0, 1.5 * S.CRATE) / (S.TESCO[S.NQ - 1][1] * S.CONIT);
    if (dcon <= 1.0) goto L450;
  }
  m += 1;
  if (m == S.MAXCOR) goto L410;
  if (m >= 2 && del > 2.0 * delp) goto L410;
  delp = del;
  if (F(ctrl, &S.TN, Y, SAVF, RPAR, IPAR) != 0) {
    // A model failure inside the iteration: try again as after a
    // convergence failure.
    msgPrint(0, "Solver will attempt to handle this problem.\n");
    modelFailed = true;
    S.NFE += 1;
    goto L410;
  }
  S.NFE += 1;
  goto L270;

L410:  // the corrector did not converge
  if (S.MITER != 0 && S.JCUR != 1) {
    S.ICF = 1;
    S.IPUP = S.MITER;
    goto L220;
  }
L430:
  S.ICF = 2;
  S.NCF += 1;
  S.RMAX = 2.0;
  S.TN = told;
  shiftHistory(YH, -1);
  if (S.IERPJ < 0 || S.IERSL < 0) goto L680;
  if (std::fabs(S.H) <= S.HMIN * 1.00001) goto L670;
  if (S.NCF == S.MXNCF) goto L670;
  rh = 0.25;
  S.IPUP = S.MITER;
  S.IREDO = 1;
  goto L170;

L450:  // converged: error test
  S.JCUR = 0;
  if (m == 0)
    dsm = del / S.TESCO[S.NQ - 1][1];
  else
    dsm = norm(n, ACOR, EWT) / S.TESCO[S.NQ - 1][1];
  S.DSM = dsm;
  if (lsodar) simNormStatsAdd(n, EWT, ACOR, dsm, 1.0 / S.TESCO[S.NQ - 1][1], 0);
  // A step at the minimum step size is accepted even when the test fails.
  if (dsm > 1.0 && !(std::fabs(S.H) <= S.HMIN * 1.00001)) goto L500;

  // the step is accepted
  if (modelFailed) {
    // The failure of the model call is handled: its stored level must not
    // make a later failure look already reported.
    const int cleared = 0;
    msgErrorClear();
    msgErrorSetLevel(&cleared);
  }
  S.KFLAG = 0;
  S.IREDO = 0;
  S.NST += 1;
  S.HU = S.H;
  S.NQU = S.NQ;
  if (lsodar) R.MUSED = S.METH;
  for (int j = 1; j <= S.L; ++j) {
    double* c = col(j);
    const double e = S.EL[j - 1];
    for (int i = 0; i < n; ++i) c[i] += e * ACOR[i];
  }
  if (lsodar) {
    R.ICOUNT -= 1;
    if (R.ICOUNT < 0) {
      const int l = S.L, nq = S.NQ;
      if (S.METH == 1) {
        // Adams now: would BDF allow a step RATIO times larger?
        if (nq <= 5) {
          double rh2 = 0.0;
          int nqm2 = 0;
          bool doSwitch = false;
          if (dsm > 100.0 * pnorm * S.UROUND && R.PDEST != 0.0) {
            const double exsm = 1.0 / l;
            double rh1 = 1.0 / (1.2 * std::pow(dsm, exsm) + 0.0000012);
            double rh1it = 2.0 * rh1;
            pdh = R.PDLAST * std::fabs(S.H);
            if (pdh * rh1 > 0.00001) rh1it = kSm1[nq - 1] / pdh;
            rh1 = std::fmin(rh1, rh1it);
            if (nq > R.MXORDS) {
              nqm2 = R.MXORDS;
              const int lm2 = R.MXORDS + 1;
              const double exm2 = 1.0 / lm2;
              const double dm2 = norm(n, col(lm2 + 1), EWT) / R.CM2[R.MXORDS - 1];
              rh2 = 1.0 / (1.2 * std::pow(dm2, exm2) + 0.0000012);
            } else {
              const double dm2 = dsm * (R.CM1[nq - 1] / R.CM2[nq - 1]);
              rh2 = 1.0 / (1.2 * std::pow(dm2, exsm) + 0.0000012);
              nqm2 = nq;
            }
            doSwitch = rh2 >= R.RATIO * rh1;
          } else if (R.IRFLAG != 0) {
            // error estimate at roundoff level, the step limited by stability
            rh2 = 2.0;
            nqm2 = nq < R.MXORDS ? nq : R.MXORDS;
            doSwitch = true;
          }
          if (doSwitch) {
            rh = rh2;
            R.ICOUNT = 20;
            S.METH = 2;
            S.MITER = R.JTYP;
            R.PDLAST = 0.0;
            S.NQ = nqm2;
            S.L = S.NQ + 1;
            goto L170;
          }
        }
      } else {
        // BDF now: would Adams allow a step at least as large?
        const double exsm = 1.0 / l;
        double dm1, rh1, exm1;
        int nqm1;
        if (R.MXORDN < nq) {
          nqm1 = R.MXORDN;
          const int lm1 = R.MXORDN + 1;
          exm1 = 1.0 / lm1;
          dm1 = norm(n, col(lm1 + 1), EWT) / R.CM1[R.MXORDN - 1];
          rh1 = 1.0 / (1.2 * std::pow(dm1, exm1) + 0.0000012);
        } else {
          dm1 = dsm * (R.CM2[nq - 1] / R.CM1[nq - 1]);
          rh1 = 1.0 / (1.2 * std::pow(dm1, exsm) + 0.0000012);
          nqm1 = nq;
          exm1 = exsm;
        }
        double rh1it = 2.0 * rh1;
        pdh = R.PDNORM * std::fabs(S.H);
        if (pdh * rh1 > 0.00001) rh1it = kSm1[nqm1 - 1] / pdh;
        rh1 = std::fmin(rh1, rh1it);
        const double rh2 = 1.0 / (1.2 * std::pow(dsm, exsm) + 0.0000012);
        if (rh1 * R.RATIO >= 5.0 * rh2) {
          const double alpha = std::fmax(0.001, rh1);
          dm1 = std::pow(alpha, exm1) * dm1;
          if (dm1 > 1000.0 * S.UROUND * pnorm) {
            rh = rh1;
            R.ICOUNT = 20;
            S.METH = 1;
            S.MITER = 0;
            R.PDLAST = 0.0;
            S.NQ = nqm1;
            S.L = S.NQ + 1;
            goto L170;
          }
        }
      }
    }
  }
  // no switch: the usual step and order selection
  S.IALTH -= 1;
  if (S.IALTH == 0) goto L520;
  if (S.IALTH > 1) goto L700;
  if (S.L == S.LMAX) goto L700;
  {
    double* c = col(S.LMAX);
    for (int i = 0; i < n; ++i) c[i] = ACOR[i];
  }
  goto L700;

L500:  // error test failed
  S.KFLAG -= 1;
  S.TN = told;
  shiftHistory(YH, -1);
  S.RMAX = 2.0;
  if (S.KFLAG <= -3) goto L640;
  S.IREDO = 2;
  rhup = 0.0;
  goto L540;

L520:  // regular step and order selection
  rhup = 0.0;
  if (S.L != S.LMAX) {
    const double* c = col(S.LMAX);
    for (int i = 0; i < n; ++i) SAVF[i] = ACOR[i] - c[i];
    const double dup = norm(n, SAVF, EWT) / S.TESCO[S.NQ - 1][2];
    const double exup = 1.0 / (S.L + 1);
    rhup = 1.0 / (1.4 * std::pow(dup, exup) + 0.0000014);
  }
L540 : {
  const double exsm = 1.0 / S.L;
  rhsm = 1.0 / (1.2 * std::pow(dsm, exsm) + 0.0000012);
  rhdn = 0.0;
  if (S.NQ != 1) {
    const double ddn = norm(n, col(S.L), EWT) / S.TESCO[S.NQ - 1][0];
    const double exdn = 1.0 / S.NQ;
    rhdn = 1.0 / (1.3 * std::pow(ddn, exdn) + 0.0000013);
  }
}
  if (lsodar && S.METH == 1) {
    pdh = std::fmax(std::fabs(S.H) * R.PDLAST, 0.000001);
    if (S.L < S.LMAX) rhup = std::fmin(rhup, kSm1[S.L - 1] / pdh);
    rhsm = std::fmin(rhsm, kSm1[S.NQ - 1] / pdh);
    if (S.NQ > 1) rhdn = std::fmin(rhdn, kSm1[S.NQ - 2] / pdh);
    R.PDEST = 0.0;
  }
  if (rhsm >= rhup) {
    if (rhsm >= rhdn) {
      newq = S.NQ;
      rh = rhsm;
      goto L620;
    }
  } else if (rhup > rhdn) {
    newq = S.L;
    rh = rhup;
    if (rh < 1.1) goto L610;
    const double r = S.EL[S.L - 1] / S.L;
    double* c = col(newq + 1);
    for (int i = 0; i < n; ++i) c[i] = ACOR[i] * r;
    goto L630;
  }
  newq = S.NQ - 1;
  rh = rhdn;
  if (S.KFLAG < 0 && rh > 1.0) rh = 1.0;
  goto L620;
L610:
  S.IALTH = 3;
  goto L700;
L620:
  // With Adams limited by stability the 10 % rule does not apply.
  if (!(lsodar && S.METH == 1 && rh * pdh * 1.00001 >= kSm1[newq - 1]))
    if (S.KFLAG == 0 && rh < 1.1) goto L610;
  if (S.KFLAG <= -2) rh = std::fmin(rh, 0.2);
  if (newq == S.NQ) goto L170;
L630:
  S.NQ = newq;
  S.L = S.NQ + 1;
  S.IRET = 2;
  goto L150;

L640:  // three or more error-test failures: restart at order 1
  if (S.KFLAG == -10) goto L660;
  rh = std::fmax(S.HMIN / std::fabs(S.H), 0.1);
  S.H = S.H * rh;
  for (int i = 0; i < n; ++i) Y[i] = yh1[i];
  if (F(ctrl, &S.TN, Y, SAVF, RPAR, IPAR) != 0) return 1;
  S.NFE += 1;
  {
    double* c = col(2);
    for (int i = 0; i < n; ++i) c[i] = S.H * SAVF[i];
  }
  S.IPUP = S.MITER;
  S.IALTH = 5;
  if (S.NQ == 1) goto L200;
  S.NQ = 1;
  S.L = 2;
  S.IRET = 3;
  goto L150;

L660:
  S.KFLAG = -1;
  goto L720;
L670:
  S.KFLAG = -2;
  goto L720;
L680:
  S.KFLAG = -3;
  goto L720;
L690:
  S.RMAX = 10.0;
L700 : {
  const double r = 1.0 / S.TESCO[S.NQU - 1][1];
  for (int i = 0; i < n; ++i) ACOR[i] *= r;
}
L720:
  S.HOLD = S.H;
  S.JSTART = 1;
  return 0;
}

}  // namespace

int lsodeStep(const int* NEQ, double* Y, double* YH, const int* NYH, double* EWT, double* SAVF,
              double* ACOR, double* WM, int* IWM, ModelCallControl* ctrl, IntegratorRhs F,
              IntegratorOdeJacobian JAC, double* RPAR, int* IPAR) {
  (void)NYH;
  return multistepStep(multistepLsode, NEQ, Y, YH, EWT, SAVF, ACOR, WM, IWM, ctrl, F, JAC, RPAR,
                       IPAR);
}

int lsodarStep(const int* NEQ, double* Y, double* YH, const int* NYH, double* EWT, double* SAVF,
               double* ACOR, double* WM, int* IWM, ModelCallControl* ctrl, IntegratorRhs F,
               IntegratorOdeJacobian JAC, double* RPAR, int* IPAR) {
  (void)NYH;
  return multistepStep(multistepLsodar, NEQ, Y, YH, EWT, SAVF, ACOR, WM, IWM, ctrl, F, JAC, RPAR,
                       IPAR);
}

// ---------------------------------------------------------------------------
// The entry body shared by RPDOB1 and RPDOC1

namespace {

// The step-event poll at (t, y): F with the poll word set; the derivatives go
// to the scratch vector. Returns 1 when the model asks for a step event, 0
// when not, -1 after a model failure.
int pollStepEvent(ModelCallControl* ctrl, IntegratorRhs F, double t, const double* y,
                  double* scratch, double* RPAR, int* IPAR) {
  int requested = 0;
  if (drvPollStepEvent(F, ctrl, &t, y, scratch, RPAR, IPAR, &requested) != 0) return -1;
  if (requested == 1) return 1;
  ctrl->auxStored = 0;
  ctrl->eventPoll = 0;
  return 0;
}

}  // namespace

int multistepDriver(MultistepKind kind, IntegratorRhs F, const int* NEQ, double* T, double* Y,
                    const double* TOUT, IntegratorInfo* INFO, double* RTOL, double* ATOL,
                    IntegratorSettings* SETTINGS, IntegratorStatistics* STATS, int* IDID,
                    double* RWORK, const int* LRW, int* IWORK, const int* LIW, double* RPAR,
                    int* IPAR, IntegratorOdeJacobian JAC, IntegratorIndicators G, const int* NG,
                    const int* JCROSS, int* JROOT) {
  const bool lsodar = kind == multistepLsodar;
  const char* name = lsodar ? "RPDOC1" : "RPDOB1";
  int* info = INFO->info;
  auto rw = [RWORK](int k) -> double& { return RWORK[k - 1]; };
  auto iw = [IWORK](int k) -> int& { return IWORK[k - 1]; };
  auto norm = lsodar ? lsodarMaxNorm : lsodeRmsNorm;
  ModelCallControl ctrl = {0, 0, 0};

  // Input errors: counted, the fifth in a row reported as message 22.
  auto inputError = [&](int number, const double* reals, const int* ints) {
    S.ILLIN += 1;
    if (S.ILLIN >= 5) {
      number = 22;
      reals = nullptr;
      ints = nullptr;
    }
    rpderr_(&number, reals, ints);
    msgErrorTrace(name, 6);
    info[0] = -1;
    return 1;
  };
  // A fatal failure already reported by a callback or the interpolation.
  auto fatal = [&]() {
    jacobianFlag = 0;
    msgErrorTrace(name, 6);
    info[0] = -1;
    return 1;
  };

  if (info[0] == -1) return inputError(21, T, nullptr);
  for (int k = 1; k <= 19; ++k) {
    const bool read = k <= 9 || k == 18 || k == 19 || (!lsodar && (k == 16 || k == 17));
    if (read && info[k - 1] != 0 && info[k - 1] != 1) return inputError(1, nullptr, nullptr);
  }
  const int itol = info[1] == 1 ? 4 : 1;
  const int itask = info[2] == 0 ? (info[3] == 0 ? 1 : 4) : (info[3] == 0 ? 2 : 5);
  // The iteration matrix: 1 dense with JAC, 2 dense by difference quotients,
  // 4 banded with JAC, 5 banded by difference quotients.
  const int jt = info[5] == 1 ? (info[4] == 1 ? 4 : 5) : (info[4] == 1 ? 1 : 2);
  int meth = 1, miter = 0;
  if (!lsodar) {
    meth = info[15] == 1 ? 2 : 1;
    const bool chord = meth == 1 ? info[16] == 1 : info[16] == 0;
    miter = chord ? jt : 0;
  }
  // A first call that ended before its first step (tolerances raised) is
  // continued with INFO(1) = 1, but nothing was integrated yet: start afresh.
  const int istate = info[0] == 0 || S.RESTART == 1 ? 1 : 2;
  // Options into the work arrays (as far as the arrays hold their slots; a
  // shorter array is refused by the length check of a first call).
  if (*LIW >= 9 && *LRW >= 14) {
    iw(1) = info[5] == 1 ? STATS->ML : 0;
    iw(2) = info[5] == 1 ? STATS->MU : 0;
    if (lsodar) {
      iw(8) = info[8] == 1 ? STATS->MAXORD : 0;
      iw(9) = info[8] == 1 ? STATS->MAXORD2 : 0;
      if (istate == 1) {
        iw(5) = 0;
        iw(6) = 0;
        iw(7) = 5;
        rw(14) = 0.0;
      }
    } else {
      iw(5) = info[8] == 1 ? STATS->MAXORD : 0;
      iw(6) = 0;
      iw(7) = 0;
    }
    rw(1) = info[3] == 1 ? SETTINGS->TSTOP : 0.0;
    rw(5) = info[7] == 1 ? SETTINGS->H0 : 0.0;
    rw(6) = info[6] == 1 ? SETTINGS->HMAX : 0.0;
    rw(7) = info[18] == 1 ? SETTINGS->HMIN : 0.0;
  }
  if (istate == 2 && S.INIT == 0) return inputError(28, nullptr, nullptr);

  const int n = *NEQ;
  bool ihit = false, root = false, deferred = false;
  int istateOut = 2;
  double tcrit = 0.0;
  double *yh = nullptr, *ewt = nullptr, *savf = nullptr, *acor = nullptr, *wm = nullptr;
  double *g0 = nullptr, *g1 = nullptr, *gx = nullptr;
  int* iwm = IWORK;
  auto partition = [&]() {
    yh = RWORK + S.LYH - 1;
    wm = RWORK + S.LWM - 1;
    ewt = RWORK + S.LEWT - 1;
    savf = RWORK + S.LSAVF - 1;
    acor = RWORK + S.LACOR - 1;
    if (lsodar) {
      g0 = RWORK + R.LG0 - 1;
      g1 = RWORK + R.LG1 - 1;
      gx = RWORK + R.LGX - 1;
    }
  };

  if (istate == 2) goto continuation;

  // ---- first call ----
  if (*TOUT == *T) {
    S.NTREP += 1;
    if (S.NTREP < 5) {
      *IDID = IDID_TOUT;
      return 0;
    }
    S.NTREP = 0;
    return inputError(24, T, nullptr);
  }
  {
    // A fresh integration: nothing of an earlier run stays behind, except
    // the count of consecutive input errors.
    const int illin = S.ILLIN;
    multistepStateReset();
    S.ILLIN = illin;
  }
  if (n < 1) return inputError(2, nullptr, NEQ);
  S.N = n;
  S.METH = meth;
  S.MITER = miter;
  if (lsodar) R.JTYP = jt;
  S.ML = S.MU = 0;
  if (jt == 4 || jt == 5) {
    if (lsodar || miter == 4 || miter == 5) {
      S.ML = iw(1);
      S.MU = iw(2);
      if (S.ML < 0 || S.ML >= n) return inputError(16, nullptr, &S.ML);
      if (S.MU < 0 || S.MU >= n) return inputError(17, nullptr, &S.MU);
    }
  }
  if (lsodar) {
    if (*NG < 0) return inputError(19, nullptr, NG);
    for (int i = 0; i < *NG; ++i)
      if (JCROSS[i] < -1 || JCROSS[i] > 1) {
        const int idx = i + 1;
        const double v = JCROSS[i];
        return inputError(23, &v, &idx);
      }
    R.NGC = *NG;
    S.MXSTEP = 500;
    S.MXHNIL = iw(7);
    R.IXPR = 0;
    for (int which = 8; which <= 9; ++which) {
      int mx = iw(which);
      if (mx < 0) return inputError(3, nullptr, &mx);
      if (mx == 0) mx = 100;
      const int cap = which == 8 ? 12 : 5;
      if (mx > cap) mx = cap;
      (which == 8 ? R.MXORDN : R.MXORDS) = mx;
    }
  } else {
    int mx = iw(5);
    if (mx < 0) return inputError(3, nullptr, &mx);
    if (mx == 0) mx = 100;
    const int cap = meth == 1 ? 12 : 5;
    S.MAXORD = mx < cap ? mx : cap;
    S.MXSTEP = 500;
    S.MXHNIL = 10;
  }
  {
    double h0 = rw(5);
    if (h0 != 0.0 && (*TOUT - *T) * h0 < 0.0) {
      const double reals[2] = {*TOUT, *T};
      return inputError(11, reals, nullptr);
    }
    const double hmax = rw(6);
    if (hmax < 0.0) return inputError(10, &hmax, nullptr);
    S.HMXI = hmax > 0.0 ? 1.0 / hmax : 0.0;
    const double hmin = rw(7);
    if (hmin < 0.0) return inputError(42, &hmin, nullptr);
    S.HMIN = hmin;

    // partition of the work arrays
    S.NYH = n;
    int lenwm = 0;
    const int mt = lsodar ? jt : miter;
    if (mt == 1 || mt == 2) lenwm = n * n + 2;
    if (mt == 4 || mt == 5) lenwm = (2 * S.ML + S.MU + 1) * n + 2;
    int lenrw = 0, leniw = 0;
    if (lsodar) {
      const int ng = R.NGC;
      R.LG0 = 21;
      R.LG1 = R.LG0 + ng;
      R.LGX = R.LG1 + ng;
      S.LYH = R.LGX + ng;
      S.LWM = S.LYH + (R.MXORDS + 1) * n;
      const int len1n = 20 + 3 * ng + (R.MXORDN + 1) * n;
      const int len1s = 20 + 3 * ng + (R.MXORDS + 1) * n + lenwm;
      S.LEWT = (len1n > len1s ? len1n : len1s) + 1;
      leniw = 20 + n;
      S.MAXORD = R.MXORDN;
    } else {
      S.LYH = 21;
      S.LWM = S.LYH + (S.MAXORD + 1) * n;
      S.LEWT = S.LWM + lenwm;
      leniw = miter == 0 ? 20 : 20 + n;
    }
    S.LSAVF = S.LEWT + n;
    S.LACOR = S.LSAVF + n;
    lenrw = S.LACOR + n - 1;
    S.LIWM = 1;
    if (*LIW >= 18) {
      iw(17) = lenrw;
      iw(18) = leniw;
    }
    if (*LRW < lenrw) {
      const int ints[2] = {lenrw, *LRW};
      return inputError(4, nullptr, ints);
    }
    if (*LIW < leniw) {
      const int ints[2] = {leniw, *LIW};
      return inputError(5, nullptr, ints);
    }
    partition();
    const bool rv = itol == 3 || itol == 4, av = itol == 2 || itol == 4;
    for (int i = 0; i < n; ++i) {
      if (RTOL[rv ? i : 0] < 0.0) return inputError(6, nullptr, nullptr);
      if (ATOL[av ? i : 0] < 0.0) return inputError(7, nullptr, nullptr);
    }
    S.UROUND = machineConstants.UROUND;
    iw(3) = 0;
    S.TN = *T;
    if (lsodar) R.TSW = *T;
    if (itask == 4 || itask == 5) {
      tcrit = rw(1);
      if ((tcrit - *TOUT) * (*TOUT - *T) < 0.0) {
        const double reals[2] = {tcrit, *TOUT};
        return inputError(9, reals, nullptr);
      }
      if (h0 != 0.0 && (*T + h0 - tcrit) * h0 > 0.0) h0 = tcrit - *T;
    }
    S.JSTART = 0;
    if (lsodar || miter != 0) wm[0] = std::sqrt(S.UROUND);
    S.NHNIL = S.NST = S.NJE = S.NSLAST = S.NQU = 0;
    S.HU = 0.0;
    S.CCMAX = 0.3;
    S.MAXCOR = 3;
    S.MSBP = 20;
    S.MXNCF = 10;
    if (lsodar) {
      R.MUSED = 0;
      S.MITER = 0;
    }
    double* yh2 = yh + n;
    if (F(&ctrl, T, Y, yh2, RPAR, IPAR) != 0) return fatal();
    S.NFE = 1;
    for (int i = 0; i < n; ++i) yh[i] = Y[i];
    S.NQ = 1;
    S.H = 1.0;
    lsodeErrorWeights(n, itol, RTOL, ATOL, yh, ewt);
    for (int i = 0; i < n; ++i) {
      if (ewt[i] <= 0.0) {
        const int idx = i + 1;
        return inputError(43, &ewt[i], &idx);
      }
      ewt[i] = 1.0 / ewt[i];
    }
    if (h0 == 0.0) {
      // The initial step of LSODE: from the tolerance and the size of F.
      const double tdist = std::fabs(*TOUT - *T);
      const double w0 = std::fmax(std::fabs(*T), std::fabs(*TOUT));
      if (tdist < 2.0 * S.UROUND * w0) {
        const double reals[2] = {*TOUT, *T};
        return inputError(14, reals, nullptr);
      }
      double tol = RTOL[0];
      if (rv)
        for (int i = 0; i < n; ++i) tol = std::fmax(tol, RTOL[i]);
      if (tol <= 0.0)
        for (int i = 0; i < n; ++i) {
          const double ayi = std::fabs(Y[i]);
          if (ayi != 0.0) tol = std::fmax(tol, ATOL[av ? i : 0] / ayi);
        }
      tol = std::fmax(tol, 100.0 * S.UROUND);
      tol = std::fmin(tol, 0.001);
      const double fn = norm(n, yh2, ewt);
      const double sum = 1.0 / (tol * w0 * w0) + tol * fn * fn;
      h0 = std::fmin(1.0 / std::sqrt(sum), tdist);
      h0 = std::copysign(h0, *TOUT - *T);
    }
    const double rh = std::fabs(h0) * S.HMXI;
    if (rh > 1.0) h0 = h0 / rh;
    S.H = h0;
    for (int i = 0; i < n; ++i) yh2[i] *= h0;
  }
  if (lsodar) {
    R.IRFND = 0;
    R.TOUTC = *TOUT;
    R.ITASKC = itask;
    if (R.NGC > 0) {
      const int job = 1;
      int irt = 0;
      if (RPDOC4(&job, &ctrl, G, NEQ, Y, yh, &S.NYH, g0, g1, gx, JCROSS, JROOT, &irt, RPAR, IPAR) !=
          0)
        return fatal();
      if (irt < 0) return inputError(20, nullptr, nullptr);
    }
  }
  goto toleranceTest;

continuation:
  partition();
  S.NSLAST = S.NST;
  if (lsodar) {
    R.ITASKC = itask;
    const int irfp = R.IRFND;
    if (R.NGC > 0) {
      if (itask == 1 || itask == 4) R.TOUTC = *TOUT;
      const int job = 2;
      int irt = 0;
      if (RPDOC4(&job, &ctrl, G, NEQ, Y, yh, &S.NYH, g0, g1, gx, JCROSS, JROOT, &irt, RPAR, IPAR) !=
          0)
        return fatal();
      if (irt == 1) {
        R.IRFND = 1;
        root = true;
        *T = R.T0;
        goto successReturn;
      }
    }
    R.IRFND = 0;
    if (irfp == 1 && R.TLAST != S.TN && itask == 2) {
      for (int i = 0; i < n; ++i) Y[i] = yh[i];
      *T = S.TN;
      goto successReturn;
    }
  }
  switch (itask) {
    case 1:
      if ((S.TN - *TOUT) * S.H < 0.0) goto stepLoop;
      {
        const int k = 0;
        if (RPDOZ3(TOUT, &k, yh, &S.NYH, Y) != 0) return fatal();
      }
      *T = *TOUT;
      if (S.TN == *TOUT) {
        iw(3) = 1;
      } else {
        iw(3) = 0;
        deferred = true;
      }
      goto successReturn;
    case 2:
      goto stepLoop;
    case 4:
    case 5:
      tcrit = rw(1);
      if ((S.TN - tcrit) * S.H > 0.0) {
        const double reals[2] = {tcrit, S.TN};
        return inputError(15, reals, nullptr);
      }
      if (itask == 4) {
        if ((tcrit - *TOUT) * S.H < 0.0) {
          const double reals[2] = {tcrit, *TOUT};
          return inputError(9, reals, nullptr);
        }
        if ((S.TN - *TOUT) * S.H >= 0.0) {
          const int k = 0;
          if (RPDOZ3(TOUT, &k, yh, &S.NYH, Y) != 0) return fatal();
          *T = *TOUT;
          goto successReturn;
        }
      }
      {
        const double hmx = std::fabs(S.TN) + std::fabs(S.H);
        ihit = std::fabs(S.TN - tcrit) <= 100.0 * S.UROUND * hmx;
        if (ihit) {
          for (int i = 0; i < n; ++i) Y[i] = yh[i];
          *T = tcrit;
          goto successReturn;
        }
        const double tnext = S.TN + S.H * (1.0 + 4.0 * S.UROUND);
        if ((tnext - tcrit) * S.H > 0.0) {
          S.H = (tcrit - S.TN) * (1.0 - 4.0 * S.UROUND);
          S.JSTART = -2;
        }
      }
      goto stepLoop;
  }

stepLoop:
  for (;;) {
    if (iw(3) == 1) {
      iw(3) = 0;
      if (info[17] == 1) {
        for (int i = 0; i < n; ++i) Y[i] = yh[i];
        const int ev = pollStepEvent(&ctrl, F, S.TN, yh, acor, RPAR, IPAR);
        if (ev < 0) return fatal();
        if (ev == 1) {
          *T = S.TN;
          *IDID = IDID_STEP_EVENT;
          info[0] = 1;
          goto writeBack;
        }
      }
    }
    if (S.NST - S.NSLAST >= S.MXSTEP) {
      istateOut = -1;
      goto failureReturn;
    }
    lsodeErrorWeights(n, itol, RTOL, ATOL, yh, ewt);
    for (int i = 0; i < n; ++i) {
      if (ewt[i] <= 0.0) {
        // Reported with its component, then returned as the error it is.
        const int number = 34, idx = i + 1;
        const double reals[2] = {S.TN, ewt[i]};
        rpderr_(&number, reals, &idx);
        istateOut = -3;
        goto failureReturn;
      }
      ewt[i] = 1.0 / ewt[i];
    }
  toleranceTest : {
    double tolsf = S.UROUND * norm(n, yh, ewt);
    if (tolsf > (lsodar ? 0.01 : 1.0)) {
      // Too much accuracy asked for: the tolerances grow by the scale factor
      // (the caller sees the values used from now on).
      rw(14) = tolsf * (lsodar ? 200.0 : 2.0);
      const int count = itol == 4 ? n : 1;
      for (int i = 0; i < count; ++i) {
        RTOL[i] *= rw(14);
        ATOL[i] *= rw(14);
      }
      S.RESTART = S.INIT == 0 ? 1 : 0;
      istateOut = -2;
      goto failureReturn;
    }
  }
    if (S.TN + S.H == S.TN) {
      S.NHNIL += 1;
      if (S.NHNIL <= S.MXHNIL) {
        const int number = 36;
        const double reals[2] = {lsodar ? S.TN : *T, S.H};
        rpderr_(&number, reals, nullptr);
        if (S.NHNIL == S.MXHNIL) {
          const int number50 = 50;
          rpderr_(&number50, nullptr, &S.MXHNIL);
        }
      }
    }
    {
      const int failed =
          lsodar
              ? lsodarStep(NEQ, Y, yh, &S.NYH, ewt, savf, acor, wm, iwm, &ctrl, F, JAC, RPAR, IPAR)
              : lsodeStep(NEQ, Y, yh, &S.NYH, ewt, savf, acor, wm, iwm, &ctrl, F, JAC, RPAR, IPAR);
      if (failed != 0) return fatal();
    }
    iw(3) = 1;
    if (S.KFLAG == -1 || S.KFLAG == -2) {
      istateOut = S.KFLAG == -1 ? -4 : -5;
      int imxer = 1;
      double big = 0.0;
      for (int i = 0; i < n; ++i) {
        const double size = std::fabs(acor[i] * ewt[i]);
        if (big < size) {
          big = size;
          imxer = i + 1;
        }
      }
      iw(16) = imxer;
      goto failureReturn;
    }
    S.INIT = 1;
    if (lsodar) {
      if (S.METH != R.MUSED) {
        R.TSW = S.TN;
        S.MAXORD = S.METH == 2 ? R.MXORDS : R.MXORDN;
        if (S.METH == 2) wm[0] = std::sqrt(S.UROUND);
        S.JSTART = -1;
      }
      if (R.NGC > 0) {
        const int job = 3;
        int irt = 0;
        if (RPDOC4(&job, &ctrl, G, NEQ, Y, yh, &S.NYH, g0, g1, gx, JCROSS, JROOT, &irt, RPAR,
                   IPAR) != 0)
          return fatal();
        if (irt == 1) {
          R.IRFND = 1;
          root = true;
          *T = R.T0;
          iw(3) = 0;
          deferred = true;
          goto successReturn;
        }
      }
    }
    switch (itask) {
      case 1:
        if ((S.TN - *TOUT) * S.H < 0.0) continue;
        {
          const int k = 0;
          if (RPDOZ3(TOUT, &k, yh, &S.NYH, Y) != 0) return fatal();
        }
        *T = *TOUT;
        if (S.TN != *TOUT) {
          iw(3) = 0;
          deferred = true;
        }
        goto successReturn;
      case 2:
        for (int i = 0; i < n; ++i) Y[i] = yh[i];
        *T = S.TN;
        goto successReturn;
      case 4: {
        if ((S.TN - *TOUT) * S.H >= 0.0) {
          const int k = 0;
          if (RPDOZ3(TOUT, &k, yh, &S.NYH, Y) != 0) return fatal();
          *T = *TOUT;
          goto successReturn;
        }
        const double hmx = std::fabs(S.TN) + std::fabs(S.H);
        ihit = std::fabs(S.TN - tcrit) <= 100.0 * S.UROUND * hmx;
        if (ihit) {
          for (int i = 0; i < n; ++i) Y[i] = yh[i];
          *T = tcrit;
          goto successReturn;
        }
        iw(3) = 0;
        if (info[17] == 1) {
          const int ev = pollStepEvent(&ctrl, F, S.TN, yh, acor, RPAR, IPAR);
          if (ev < 0) return fatal();
          if (ev == 1) {
            for (int i = 0; i < n; ++i) Y[i] = yh[i];
            *T = S.TN;
            *IDID = IDID_STEP_EVENT;
            info[0] = 1;
            goto writeBack;
          }
        }
        const double tnext = S.TN + S.H * (1.0 + 4.0 * S.UROUND);
        if ((tnext - tcrit) * S.H > 0.0) {
          S.H = (tcrit - S.TN) * (1.0 - 4.0 * S.UROUND);
          S.JSTART = -2;
        }
        continue;
      }
      case 5: {
        const double hmx = std::fabs(S.TN) + std::fabs(S.H);
        ihit = std::fabs(S.TN - tcrit) <= 100.0 * S.UROUND * hmx;
        for (int i = 0; i < n; ++i) Y[i] = yh[i];
        *T = ihit ? tcrit : S.TN;
        goto successReturn;
      }
    }
  }

successReturn:
  rw(11) = S.HU;
  rw(12) = S.H;
  rw(13) = S.TN;
  iw(11) = S.NST;
  iw(12) = S.NFE;
  iw(13) = S.NJE;
  iw(14) = S.NQU;
  iw(15) = S.NQ;
  S.ILLIN = 0;
  if (lsodar) {
    rw(15) = R.TSW;
    iw(10) = R.NGE;
    iw(19) = R.MUSED;
    iw(20) = S.METH;
    R.TLAST = *T;
  }
  if (iw(3) == 1) {
    iw(3) = 0;
    if (info[17] == 1) {
      const int ev = pollStepEvent(&ctrl, F, *T, Y, acor, RPAR, IPAR);
      if (ev < 0) return fatal();
      if (ev == 1) {
        *IDID = IDID_STEP_EVENT;
        goto writeBack;
      }
    }
  } else if (deferred) {
    iw(3) = 1;
  }
  if (root)
    *IDID = IDID_ROOT;
  else if (ihit)
    *IDID = IDID_TSTOP;
  else if (itask == 2 || itask == 5)
    *IDID = IDID_STEP;
  else
    *IDID = IDID_TOUT;
  info[0] = 1;
  goto writeBack;

failureReturn:
  for (int i = 0; i < n; ++i) Y[i] = yh[i];
  *T = S.TN;
  rw(11) = S.HU;
  rw(12) = S.H;
  rw(13) = S.TN;
  iw(11) = S.NST;
  iw(12) = S.NFE;
  iw(13) = S.NJE;
  iw(14) = S.NQU;
  iw(15) = S.NQ;
  S.ILLIN = 0;
  switch (istateOut) {
    case -1:
      *IDID = IDID_MUCH_WORK;
      break;
    case -2:
      *IDID = IDID_TOL_SMALL;
      break;
    case -3:
      *IDID = IDID_BAD_WEIGHT;
      break;
    case -4:
      *IDID = IDID_ERROR_TEST;
      break;
    default:
      *IDID = IDID_CONVERGENCE;
      break;
  }
  info[0] = -1;

writeBack:
  SETTINGS->HLAST = S.HU;
  SETTINGS->HNEXT = S.H;
  SETTINGS->TOLSCALE = rw(14);
  SETTINGS->TCUR = S.TN;
  STATS->ORDLAST = S.NQU;
  STATS->ORDNEXT = S.NQ;
  STATS->NFE = S.NFE;
  STATS->NJE = S.NJE;
  STATS->NSTEP = S.NST;
  STATS->IMXER = iw(16);
  if (lsodar) {
    SETTINGS->TSWITCH = R.TSW;
    STATS->NGE = R.NGE;
    STATS->MUSED = R.MUSED;
    STATS->MCUR = S.METH;
  }
  return 0;
}

int RPDOB1(IntegratorRhs F, const int* NEQ, double* T, double* Y, const double* TOUT,
           IntegratorInfo* INFO, double* RTOL, double* ATOL, IntegratorSettings* SETTINGS,
           IntegratorStatistics* STATS, int* IDID, double* RWORK, const int* LRW, int* IWORK,
           const int* LIW, double* RPAR, int* IPAR, IntegratorOdeJacobian JAC) {
  return multistepDriver(multistepLsode, F, NEQ, T, Y, TOUT, INFO, RTOL, ATOL, SETTINGS, STATS,
                         IDID, RWORK, LRW, IWORK, LIW, RPAR, IPAR, JAC, nullptr, nullptr, nullptr,
                         nullptr);
}
