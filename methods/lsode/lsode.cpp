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
// and (dense) divides by the increment actually applied; tolerances too small
// for the unit roundoff are raised in RTOL and ATOL by the reported scale
// factor, and a first call that ended so before its first step is started
// afresh by the next call.
//
// The slots of the work arrays are named in lsode.h (LsodeSlot).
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
  const double* matrix = WM + LSODE_WM_MATRIX - 1;
  const int* pivots = IWM + LSODE_IW_PIVOTS - 1;
  if (S.MITER == 1 || S.MITER == 2) {
    DGESL(matrix, &S.N, &S.N, pivots, X, &job);
  } else if (S.MITER == 4 || S.MITER == 5) {
    const int meband = 2 * S.ML + S.MU + 1;
    DGBSL(matrix, &meband, &S.N, &S.ML, &S.MU, pivots, X, &job);
  }
}

int RPDOZ3(const double* T, const int* K, const double* YH, const int* NYH, double* DKY) {
  const int k = *K;
  if (k < 0 || k > S.NQ) {
    const int number = RPDERR_INTERPOLATION_ORDER;
    rpderr_(&number, nullptr, K);
    return 1;
  }
  // The last step's interval widened by a roundoff margin at both ends, in
  // the direction of integration (HU < 0 when integrating backwards).
  const double d = std::copysign(100.0 * S.UROUND * (std::fabs(S.TN) + std::fabs(S.HU)), S.HU);
  const double lo = S.TN - S.HU - d, hi = S.TN + d;
  if ((*T - lo) * (*T - hi) > 0.0) {
    const int number = RPDERR_INTERPOLATION_TIME;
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

namespace {

// The increment of the difference quotients of column j: max(sqrt(UROUND)
// |Y(j)|, R0 / EWT(j)).
struct ColumnIncrement {
  double srur, r0;
  const double* ewt;
};

double columnIncrement(int j, double yj, const void* data) {
  const ColumnIncrement& d = *static_cast<const ColumnIncrement*>(data);
  return std::fmax(d.srur * std::fabs(yj), d.r0 / d.ewt[j - 1]);
}

// F at the perturbed state, at TN.
struct PerturbedRhs {
  ModelCallControl* ctrl;
  IntegratorRhs F;
  double* RPAR;
  int* IPAR;
};

int perturbedRhs(int, double, const double* y, double* out, void* data) {
  PerturbedRhs& p = *static_cast<PerturbedRhs*>(data);
  return p.F(p.ctrl, &S.TN, y, out, p.RPAR, p.IPAR);
}

}  // namespace

int lsodePrepareJacobian(MultistepKind kind, const int* NEQ, double* Y, const double* YH,
                         double* EWT, double* SAVF, double* FTEM, double* WM, int* IWM,
                         ModelCallControl* ctrl, IntegratorRhs F, IntegratorOdeJacobian JAC,
                         double* RPAR, int* IPAR) {
  const int n = S.N;
  S.NJE += 1;
  S.JCUR = 1;
  S.IERPJ = 0;
  const double hl0 = S.H * S.EL0;
  double* pd = WM + LSODE_WM_MATRIX - 1;
  int* pivots = IWM + LSODE_IW_PIVOTS - 1;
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
    double r0 = 1000.0 * std::fabs(S.H) * S.UROUND * n * norm(n, SAVF, EWT);
    if (r0 == 0.0) r0 = 1.0;
    const ColumnIncrement rule = {WM[LSODE_WM_SRUR - 1], r0, EWT};
    PerturbedRhs rhs = {ctrl, F, RPAR, IPAR};
    int failed = 0;
    if (S.MITER == 2) {
      failed = methodDifferenceJacobianFlagged(1, n, Y, SAVF, columnIncrement, &rule, perturbedRhs,
                                               &rhs, -hl0, pd, n, FTEM);
      if (failed == 0) S.NFE += n;
    } else {
      // The columns of a group are perturbed from YH(:,1), the state Y
      // holds, and divided by the increment of the rule.
      for (int i = 0; i < lenp; ++i) pd[i] = 0.0;
      failed = methodBandDifferenceJacobian(1, n, ml, mu, Y, YH, SAVF, columnIncrement, &rule,
                                            perturbedRhs, &rhs, -hl0, pd, meband, FTEM);
      if (failed == 0) S.NFE += mband < n ? mband : n;
    }
    jacobianFlag = 0;
    if (failed != 0) return 1;
  }
  (void)NEQ;
  if (kind == multistepLsodar)
    R.PDNORM = (band ? lsodarBandMatrixNorm(n, pd + ml, meband, ml, mu, EWT)
                     : lsodarFullMatrixNorm(n, pd, EWT)) /
               std::fabs(hl0);
  int ier = 0;
  if (band) {
    for (int i = 0, ii = mband + 1; i < n; ++i, ii += meband) WM[ii] += 1.0;
    DGBFA(pd, &meband, &S.N, &S.ML, &S.MU, pivots, &ier);
  } else {
    for (int i = 0; i < n; ++i) pd[i + i * n] += 1.0;
    DGEFA(pd, &S.N, &S.N, pivots, &ier);
  }
  if (ier != 0) S.IERPJ = 1;
  return 0;
}

// ---------------------------------------------------------------------------
// The step: the published routine's labelled sections, each a function that
// names the section to run next (multistepStep runs them in turn).

namespace {

enum StepSection {
  kControlsChanged,     // the caller changed the method or the maximum order
  kCoefficients,        // the coefficient tables of the method
  kOrderSetUp,          // EL, CONIT of the order NQ
  kRatioFromHold,       // the step size was changed from outside
  kBoundRatio,          // RH at least HMIN/|H|
  kRescale,             // RH within its limits, the history rescaled
  kPredict,             // TN := TN + H, the predicted history
  kCorrectorStart,      // F at the prediction, the iteration matrix if due
  kCorrectorIteration,  // one corrector iteration and its convergence test
  kNotConverged,        // retry with a fresh iteration matrix if that helps
  kConvergenceFailed,   // retract the prediction, smaller step
  kErrorTest,           // the local error test, acceptance, method switch
  kErrorTestFailed,     // retract the prediction, new step and order
  kSelectOrder,         // step and order selection after a step
  kChooseRatio,         // the largest of the three ratios
  kKeepStep,            // ratio below 1.1: keep H
  kApplyRatio,          // the chosen ratio at the same or the next order
  kNewOrder,            // NQ := NEWQ
  kRestartAtOrder1,     // repeated error-test failures
  kFailedRepeatedly,    // KFLAG -1: error test failed repeatedly
  kNoConvergence,       // KFLAG -2: convergence failed repeatedly
  kSingular,            // KFLAG -3
  kAccepted,            // the step taken with H unchanged
  kScaleCorrection,     // ACOR scaled for the caller
  kEnd,                 // HOLD := H, JSTART := 1
  kFatal                // a model failure that ends the integration
};

// The step's arguments and its locals, shared by the sections.
struct StepContext {
  MultistepKind kind;
  bool lsodar;
  double (*norm)(int, const double*, const double*);
  int n, nyh;
  const int* NEQ;
  double *Y, *YH, *EWT, *SAVF, *ACOR, *WM;
  int* IWM;
  ModelCallControl* ctrl;
  IntegratorRhs F;
  IntegratorOdeJacobian JAC;
  double* RPAR;
  int* IPAR;
  double told;
  double delp, del, rh, dsm, rhup, rhsm, rhdn, pnorm, rate, pdh;
  int m, newq;
  bool modelFailed;  // a model failure this step was recovered from
  double* col(int j) const { return YH + (j - 1) * nyh; }
};

StepSection stepStart(StepContext& c) {
  S.KFLAG = 0;
  c.told = S.TN;
  S.NCF = 0;
  S.IERPJ = 0;
  S.IERSL = 0;
  S.JCUR = 0;
  S.ICF = 0;
  if (S.JSTART > 0) return kPredict;
  if (S.JSTART == -1) return kControlsChanged;
  if (S.JSTART == -2) return kRatioFromHold;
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
  if (!c.lsodar) return kCoefficients;
  R.ICOUNT = 20;
  R.IRFLAG = 0;
  R.PDEST = 0.0;
  R.PDLAST = 0.0;
  R.RATIO = 5.0;
  lsodeCoefficients(2, S.ELCO, S.TESCO);
  for (int i = 1; i <= 5; ++i) R.CM2[i - 1] = S.TESCO[i - 1][1] * S.ELCO[i - 1][i];
  lsodeCoefficients(1, S.ELCO, S.TESCO);
  for (int i = 1; i <= 12; ++i) R.CM1[i - 1] = S.TESCO[i - 1][1] * S.ELCO[i - 1][i];
  return kOrderSetUp;
}

StepSection stepControlsChanged(StepContext& c) {
  S.IPUP = S.MITER;
  S.LMAX = S.MAXORD + 1;
  if (S.IALTH == 1) S.IALTH = 2;
  if (c.lsodar) {
    if (S.METH == R.MUSED) return kRatioFromHold;
    lsodeCoefficients(S.METH, S.ELCO, S.TESCO);
    S.IALTH = S.L;
    S.IRET = 1;
    return kOrderSetUp;
  }
  if (S.METH != S.MEO) {
    lsodeCoefficients(S.METH, S.ELCO, S.TESCO);
    S.MEO = S.METH;
    if (S.NQ <= S.MAXORD) {
      S.IALTH = S.L;
      S.IRET = 1;
      return kOrderSetUp;
    }
  } else if (S.NQ <= S.MAXORD) {
    return kRatioFromHold;
  }
  // the order is above the new maximum: reduce it
  S.NQ = S.MAXORD;
  S.L = S.LMAX;
  for (int i = 0; i < S.L; ++i) S.EL[i] = S.ELCO[S.NQ - 1][i];
  S.NQNYH = S.NQ * c.nyh;
  S.RC = S.RC * S.EL[0] / S.EL0;
  S.EL0 = S.EL[0];
  S.CONIT = 0.5 / (S.NQ + 2);
  const double ddn = c.norm(c.n, c.SAVF, c.EWT) / S.TESCO[S.L - 1][0];
  const double exdn = 1.0 / S.L;
  c.rh = std::fmin(1.0 / (1.3 * std::pow(ddn, exdn) + 0.0000013), 1.0);
  S.IREDO = 3;
  if (S.H == S.HOLD) return kBoundRatio;
  c.rh = std::fmin(c.rh, std::fabs(S.H / S.HOLD));
  S.H = S.HOLD;
  return kRescale;
}

StepSection stepOrderSetUp(StepContext& c) {
  for (int i = 0; i < S.L; ++i) S.EL[i] = S.ELCO[S.NQ - 1][i];
  S.NQNYH = S.NQ * c.nyh;
  S.RC = S.RC * S.EL[0] / S.EL0;
  S.EL0 = S.EL[0];
  S.CONIT = 0.5 / (S.NQ + 2);
  if (S.IRET == 2) return kBoundRatio;
  if (S.IRET == 3) return kPredict;
  return kRatioFromHold;
}

StepSection stepRatioFromHold(StepContext& c) {
  if (S.H == S.HOLD) return kPredict;
  c.rh = S.H / S.HOLD;
  S.H = S.HOLD;
  S.IREDO = 3;
  return kRescale;
}

StepSection stepRescale(StepContext& c) {
  c.rh = std::fmin(c.rh, S.RMAX);
  c.rh = c.rh / std::fmax(1.0, std::fabs(S.H) * S.HMXI * c.rh);
  if (c.lsodar && S.METH == 1) {
    // Adams: keep the step inside the stability region.
    R.IRFLAG = 0;
    c.pdh = std::fmax(std::fabs(S.H) * R.PDLAST, 0.000001);
    if (c.rh * c.pdh * 1.00001 >= kSm1[S.NQ - 1]) {
      c.rh = kSm1[S.NQ - 1] / c.pdh;
      R.IRFLAG = 1;
    }
  }
  double r = 1.0;
  for (int j = 2; j <= S.L; ++j) {
    r *= c.rh;
    double* cj = c.col(j);
    for (int i = 0; i < c.n; ++i) cj[i] *= r;
  }
  S.H = S.H * c.rh;
  S.RC = S.RC * c.rh;
  S.IALTH = S.L;
  if (S.IREDO == 0) return kAccepted;
  return kPredict;
}

StepSection stepPredict(StepContext& c) {
  if (std::fabs(S.RC - 1.0) > S.CCMAX) S.IPUP = S.MITER;
  if (S.NST >= S.NSLP + S.MSBP) S.IPUP = S.MITER;
  S.TN = S.TN + S.H;
  shiftHistory(c.YH, 1);
  if (c.lsodar) c.pnorm = lsodarMaxNorm(c.n, c.YH, c.EWT);
  R.PNORM = c.pnorm;
  return kCorrectorStart;
}

StepSection stepCorrectorStart(StepContext& c) {
  c.m = 0;
  c.rate = 0.0;
  c.del = 0.0;
  for (int i = 0; i < c.n; ++i) c.Y[i] = c.YH[i];
  if (c.F(c.ctrl, &S.TN, c.Y, c.SAVF, c.RPAR, c.IPAR) != 0) return kFatal;
  S.NFE += 1;
  if (S.IPUP > 0) {
    if (lsodePrepareJacobian(c.kind, c.NEQ, c.Y, c.YH, c.EWT, c.SAVF, c.ACOR, c.WM, c.IWM, c.ctrl,
                             c.F, c.JAC, c.RPAR, c.IPAR) != 0)
      return kFatal;
    S.IPUP = 0;
    S.RC = 1.0;
    S.NSLP = S.NST;
    S.CRATE = 0.7;
    if (S.IERPJ != 0) return kConvergenceFailed;
  }
  for (int i = 0; i < c.n; ++i) c.ACOR[i] = 0.0;
  return kCorrectorIteration;
}

// Whether the corrector has converged (LSODAR also updates its Lipschitz
// estimate PDEST).
bool correctorConverged(StepContext& c) {
  if (!c.lsodar) {
    if (c.m != 0) S.CRATE = std::fmax(0.2 * S.CRATE, c.del / c.delp);
    const double dcon = c.del * std::fmin(1.0, 1.5 * S.CRATE) / (S.TESCO[S.NQ - 1][1] * S.CONIT);
    return dcon <= 1.0;
  }
  if (c.del <= 100.0 * c.pnorm * S.UROUND) return true;
  if (c.m == 0 && S.METH == 1) return false;
  if (c.m != 0) {
    double rm = 1024.0;
    if (c.del <= 1024.0 * c.delp) rm = c.del / c.delp;
    c.rate = std::fmax(c.rate, rm);
    S.CRATE = std::fmax(0.2 * S.CRATE, rm);
  }
  const double dcon = c.del * std::fmin(1.0, 1.5 * S.CRATE) / (S.TESCO[S.NQ - 1][1] * S.CONIT);
  if (dcon > 1.0) return false;
  R.PDEST = std::fmax(R.PDEST, c.rate / std::fabs(S.H * S.EL[0]));
  if (R.PDEST != 0.0) R.PDLAST = R.PDEST;
  return true;
}

StepSection stepCorrectorIteration(StepContext& c) {
  const int n = c.n;
  const double* yh1 = c.YH;
  const double* yh2 = c.col(2);
  if (S.MITER == 0) {
    // functional iteration
    for (int i = 0; i < n; ++i) {
      c.SAVF[i] = S.H * c.SAVF[i] - yh2[i];
      c.Y[i] = c.SAVF[i] - c.ACOR[i];
    }
    c.del = c.norm(n, c.Y, c.EWT);
    for (int i = 0; i < n; ++i) {
      c.Y[i] = yh1[i] + S.EL[0] * c.SAVF[i];
      c.ACOR[i] = c.SAVF[i];
    }
  } else {
    // chord iteration: solve with the iteration matrix
    for (int i = 0; i < n; ++i) c.Y[i] = S.H * c.SAVF[i] - (yh2[i] + c.ACOR[i]);
    lsodeSolveCorrector(c.WM, c.IWM, c.Y);
    if (S.IERSL < 0) return kConvergenceFailed;
    if (S.IERSL > 0) return kNotConverged;
    c.del = c.norm(n, c.Y, c.EWT);
    for (int i = 0; i < n; ++i) {
      c.ACOR[i] += c.Y[i];
      c.Y[i] = yh1[i] + S.EL[0] * c.ACOR[i];
    }
  }
  if (correctorConverged(c)) return kErrorTest;
  c.m += 1;
  if (c.m == S.MAXCOR) return kNotConverged;
  if (c.m >= 2 && c.del > 2.0 * c.delp) return kNotConverged;
  c.delp = c.del;
  if (c.F(c.ctrl, &S.TN, c.Y, c.SAVF, c.RPAR, c.IPAR) != 0) {
    // A model failure inside the iteration: try again as after a
    // convergence failure.
    msgPrint(0, "Solver will attempt to handle this problem.\n");
    c.modelFailed = true;
    S.NFE += 1;
    return kNotConverged;
  }
  S.NFE += 1;
  return kCorrectorIteration;
}

StepSection stepNotConverged(StepContext&) {
  if (S.MITER != 0 && S.JCUR != 1) {
    S.ICF = 1;
    S.IPUP = S.MITER;
    return kCorrectorStart;
  }
  return kConvergenceFailed;
}

StepSection stepConvergenceFailed(StepContext& c) {
  S.ICF = 2;
  S.NCF += 1;
  S.RMAX = 2.0;
  S.TN = c.told;
  shiftHistory(c.YH, -1);
  if (S.IERPJ < 0 || S.IERSL < 0) return kSingular;
  if (std::fabs(S.H) <= S.HMIN * 1.00001) return kNoConvergence;
  if (S.NCF == S.MXNCF) return kNoConvergence;
  c.rh = 0.25;
  S.IPUP = S.MITER;
  S.IREDO = 1;
  return kBoundRatio;
}

// LSODAR's switch test after an accepted Adams step: would BDF allow a step
// RATIO times larger? True when it switches (RH, NQ, L set).
bool switchToBdf(StepContext& c) {
  const int l = S.L, nq = S.NQ;
  if (nq > 5) return false;
  double rh2 = 0.0;
  int nqm2 = 0;
  bool doSwitch = false;
  if (c.dsm > 100.0 * c.pnorm * S.UROUND && R.PDEST != 0.0) {
    const double exsm = 1.0 / l;
    double rh1 = 1.0 / (1.2 * std::pow(c.dsm, exsm) + 0.0000012);
    double rh1it = 2.0 * rh1;
    c.pdh = R.PDLAST * std::fabs(S.H);
    if (c.pdh * rh1 > 0.00001) rh1it = kSm1[nq - 1] / c.pdh;
    rh1 = std::fmin(rh1, rh1it);
    if (nq > R.MXORDS) {
      nqm2 = R.MXORDS;
      const int lm2 = R.MXORDS + 1;
      const double exm2 = 1.0 / lm2;
      const double dm2 = c.norm(c.n, c.col(lm2 + 1), c.EWT) / R.CM2[R.MXORDS - 1];
      rh2 = 1.0 / (1.2 * std::pow(dm2, exm2) + 0.0000012);
    } else {
      const double dm2 = c.dsm * (R.CM1[nq - 1] / R.CM2[nq - 1]);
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
  if (!doSwitch) return false;
  c.rh = rh2;
  R.ICOUNT = 20;
  S.METH = 2;
  S.MITER = R.JTYP;
  R.PDLAST = 0.0;
  S.NQ = nqm2;
  S.L = S.NQ + 1;
  return true;
}

// The switch test after an accepted BDF step: would Adams allow a step at
// least as large? True when it switches.
bool switchToAdams(StepContext& c) {
  const int l = S.L, nq = S.NQ;
  const double exsm = 1.0 / l;
  double dm1, rh1, exm1;
  int nqm1;
  if (R.MXORDN < nq) {
    nqm1 = R.MXORDN;
    const int lm1 = R.MXORDN + 1;
    exm1 = 1.0 / lm1;
    dm1 = c.norm(c.n, c.col(lm1 + 1), c.EWT) / R.CM1[R.MXORDN - 1];
    rh1 = 1.0 / (1.2 * std::pow(dm1, exm1) + 0.0000012);
  } else {
    dm1 = c.dsm * (R.CM2[nq - 1] / R.CM1[nq - 1]);
    rh1 = 1.0 / (1.2 * std::pow(dm1, exsm) + 0.0000012);
    nqm1 = nq;
    exm1 = exsm;
  }
  double rh1it = 2.0 * rh1;
  c.pdh = R.PDNORM * std::fabs(S.H);
  if (c.pdh * rh1 > 0.00001) rh1it = kSm1[nqm1 - 1] / c.pdh;
  rh1 = std::fmin(rh1, rh1it);
  const double rh2 = 1.0 / (1.2 * std::pow(c.dsm, exsm) + 0.0000012);
  if (rh1 * R.RATIO < 5.0 * rh2) return false;
  const double alpha = std::fmax(0.001, rh1);
  dm1 = std::pow(alpha, exm1) * dm1;
  if (dm1 <= 1000.0 * S.UROUND * c.pnorm) return false;
  c.rh = rh1;
  R.ICOUNT = 20;
  S.METH = 1;
  S.MITER = 0;
  R.PDLAST = 0.0;
  S.NQ = nqm1;
  S.L = S.NQ + 1;
  return true;
}

StepSection stepErrorTest(StepContext& c) {
  const int n = c.n;
  S.JCUR = 0;
  if (c.m == 0)
    c.dsm = c.del / S.TESCO[S.NQ - 1][1];
  else
    c.dsm = c.norm(n, c.ACOR, c.EWT) / S.TESCO[S.NQ - 1][1];
  S.DSM = c.dsm;
  if (c.lsodar) simNormStatsAdd(n, c.EWT, c.ACOR, c.dsm, 1.0 / S.TESCO[S.NQ - 1][1], 0);
  // A step at the minimum step size is accepted even when the test fails.
  if (c.dsm > 1.0 && !(std::fabs(S.H) <= S.HMIN * 1.00001)) return kErrorTestFailed;

  // the step is accepted
  if (c.modelFailed) {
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
  if (c.lsodar) R.MUSED = S.METH;
  for (int j = 1; j <= S.L; ++j) {
    double* cj = c.col(j);
    const double e = S.EL[j - 1];
    for (int i = 0; i < n; ++i) cj[i] += e * c.ACOR[i];
  }
  if (c.lsodar) {
    R.ICOUNT -= 1;
    if (R.ICOUNT < 0 && (S.METH == 1 ? switchToBdf(c) : switchToAdams(c))) return kBoundRatio;
  }
  // no switch: the usual step and order selection
  S.IALTH -= 1;
  if (S.IALTH == 0) return kSelectOrder;
  if (S.IALTH > 1) return kScaleCorrection;
  if (S.L == S.LMAX) return kScaleCorrection;
  double* cl = c.col(S.LMAX);
  for (int i = 0; i < n; ++i) cl[i] = c.ACOR[i];
  return kScaleCorrection;
}

StepSection stepErrorTestFailed(StepContext& c) {
  S.KFLAG -= 1;
  S.TN = c.told;
  shiftHistory(c.YH, -1);
  S.RMAX = 2.0;
  if (S.KFLAG <= -3) return kRestartAtOrder1;
  S.IREDO = 2;
  c.rhup = 0.0;
  return kChooseRatio;
}

StepSection stepSelectOrder(StepContext& c) {
  c.rhup = 0.0;
  if (S.L != S.LMAX) {
    const double* cl = c.col(S.LMAX);
    for (int i = 0; i < c.n; ++i) c.SAVF[i] = c.ACOR[i] - cl[i];
    const double dup = c.norm(c.n, c.SAVF, c.EWT) / S.TESCO[S.NQ - 1][2];
    const double exup = 1.0 / (S.L + 1);
    c.rhup = 1.0 / (1.4 * std::pow(dup, exup) + 0.0000014);
  }
  return kChooseRatio;
}

StepSection stepChooseRatio(StepContext& c) {
  const double exsm = 1.0 / S.L;
  c.rhsm = 1.0 / (1.2 * std::pow(c.dsm, exsm) + 0.0000012);
  c.rhdn = 0.0;
  if (S.NQ != 1) {
    const double ddn = c.norm(c.n, c.col(S.L), c.EWT) / S.TESCO[S.NQ - 1][0];
    const double exdn = 1.0 / S.NQ;
    c.rhdn = 1.0 / (1.3 * std::pow(ddn, exdn) + 0.0000013);
  }
  if (c.lsodar && S.METH == 1) {
    c.pdh = std::fmax(std::fabs(S.H) * R.PDLAST, 0.000001);
    if (S.L < S.LMAX) c.rhup = std::fmin(c.rhup, kSm1[S.L - 1] / c.pdh);
    c.rhsm = std::fmin(c.rhsm, kSm1[S.NQ - 1] / c.pdh);
    if (S.NQ > 1) c.rhdn = std::fmin(c.rhdn, kSm1[S.NQ - 2] / c.pdh);
    R.PDEST = 0.0;
  }
  if (c.rhsm >= c.rhup) {
    if (c.rhsm >= c.rhdn) {
      c.newq = S.NQ;
      c.rh = c.rhsm;
      return kApplyRatio;
    }
  } else if (c.rhup > c.rhdn) {
    c.newq = S.L;
    c.rh = c.rhup;
    if (c.rh < 1.1) return kKeepStep;
    const double r = S.EL[S.L - 1] / S.L;
    double* cq = c.col(c.newq + 1);
    for (int i = 0; i < c.n; ++i) cq[i] = c.ACOR[i] * r;
    return kNewOrder;
  }
  c.newq = S.NQ - 1;
  c.rh = c.rhdn;
  if (S.KFLAG < 0 && c.rh > 1.0) c.rh = 1.0;
  return kApplyRatio;
}

StepSection stepApplyRatio(StepContext& c) {
  // With Adams limited by stability the 10 % rule does not apply.
  if (!(c.lsodar && S.METH == 1 && c.rh * c.pdh * 1.00001 >= kSm1[c.newq - 1]))
    if (S.KFLAG == 0 && c.rh < 1.1) return kKeepStep;
  if (S.KFLAG <= -2) c.rh = std::fmin(c.rh, 0.2);
  if (c.newq == S.NQ) return kBoundRatio;
  return kNewOrder;
}

StepSection stepRestartAtOrder1(StepContext& c) {
  if (S.KFLAG == -10) return kFailedRepeatedly;
  c.rh = std::fmax(S.HMIN / std::fabs(S.H), 0.1);
  S.H = S.H * c.rh;
  for (int i = 0; i < c.n; ++i) c.Y[i] = c.YH[i];
  if (c.F(c.ctrl, &S.TN, c.Y, c.SAVF, c.RPAR, c.IPAR) != 0) return kFatal;
  S.NFE += 1;
  double* c2 = c.col(2);
  for (int i = 0; i < c.n; ++i) c2[i] = S.H * c.SAVF[i];
  S.IPUP = S.MITER;
  S.IALTH = 5;
  if (S.NQ == 1) return kPredict;
  S.NQ = 1;
  S.L = 2;
  S.IRET = 3;
  return kOrderSetUp;
}

// One step of either kind (DSTODE / DSTODA); see lsodeStep / lsodarStep.
int multistepStep(MultistepKind kind, const int* NEQ, double* Y, double* YH, double* EWT,
                  double* SAVF, double* ACOR, double* WM, int* IWM, ModelCallControl* ctrl,
                  IntegratorRhs F, IntegratorOdeJacobian JAC, double* RPAR, int* IPAR) {
  const bool lsodar = kind == multistepLsodar;
  StepContext c = {kind, lsodar, lsodar ? lsodarMaxNorm : lsodeRmsNorm,
                   S.N,  S.NYH,  NEQ,
                   Y,    YH,     EWT,
                   SAVF, ACOR,   WM,
                   IWM,  ctrl,   F,
                   JAC,  RPAR,   IPAR,
                   0.0,  0.0,    0.0,
                   0.0,  0.0,    0.0,
                   0.0,  0.0,    0.0,
                   0.0,  0.0,    0,
                   0,    false};
  StepSection next = stepStart(c);
  for (;;) {
    switch (next) {
      case kControlsChanged:
        next = stepControlsChanged(c);
        break;
      case kCoefficients:
        lsodeCoefficients(S.METH, S.ELCO, S.TESCO);
        next = kOrderSetUp;
        break;
      case kOrderSetUp:
        next = stepOrderSetUp(c);
        break;
      case kRatioFromHold:
        next = stepRatioFromHold(c);
        break;
      case kBoundRatio:
        c.rh = std::fmax(c.rh, S.HMIN / std::fabs(S.H));
        next = kRescale;
        break;
      case kRescale:
        next = stepRescale(c);
        break;
      case kPredict:
        next = stepPredict(c);
        break;
      case kCorrectorStart:
        next = stepCorrectorStart(c);
        break;
      case kCorrectorIteration:
        next = stepCorrectorIteration(c);
        break;
      case kNotConverged:
        next = stepNotConverged(c);
        break;
      case kConvergenceFailed:
        next = stepConvergenceFailed(c);
        break;
      case kErrorTest:
        next = stepErrorTest(c);
        break;
      case kErrorTestFailed:
        next = stepErrorTestFailed(c);
        break;
      case kSelectOrder:
        next = stepSelectOrder(c);
        break;
      case kChooseRatio:
        next = stepChooseRatio(c);
        break;
      case kKeepStep:
        S.IALTH = 3;
        next = kScaleCorrection;
        break;
      case kApplyRatio:
        next = stepApplyRatio(c);
        break;
      case kNewOrder:
        S.NQ = c.newq;
        S.L = S.NQ + 1;
        S.IRET = 2;
        next = kOrderSetUp;
        break;
      case kRestartAtOrder1:
        next = stepRestartAtOrder1(c);
        break;
      case kFailedRepeatedly:
        S.KFLAG = -1;
        next = kEnd;
        break;
      case kNoConvergence:
        S.KFLAG = -2;
        next = kEnd;
        break;
      case kSingular:
        S.KFLAG = -3;
        next = kEnd;
        break;
      case kAccepted:
        S.RMAX = 10.0;
        next = kScaleCorrection;
        break;
      case kScaleCorrection: {
        const double r = 1.0 / S.TESCO[S.NQU - 1][1];
        for (int i = 0; i < c.n; ++i) ACOR[i] *= r;
        next = kEnd;
        break;
      }
      case kEnd:
        S.HOLD = S.H;
        S.JSTART = 1;
        return 0;
      case kFatal:
        return 1;
    }
  }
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
// The entry body shared by RPDOB1 and RPDOC1: the entry checks the arguments,
// decodes the options and lays out the work arrays; the core runs the first
// call's set-up or the continuation, the step loop and the returns.

namespace {

// The named slices of the work arrays (set by the partition).
struct MultistepArrays {
  double *yh, *wm, *ewt, *savf, *acor;
  double *g0, *g1, *gx;  // LSODAR's indicator values
  int* iwm;
};

// One call of the entry: its arguments, the decoded options, the slices and
// the outcome of the call.
struct MultistepCall {
  MultistepKind kind;
  bool lsodar;
  const char* name;
  IntegratorRhs F;
  IntegratorOdeJacobian JAC;
  IntegratorIndicators G;
  const int* NEQ;
  int n;
  double* T;
  double* Y;
  const double* TOUT;
  IntegratorInfo* INFO;
  double *RTOL, *ATOL;
  IntegratorSettings* SETTINGS;
  IntegratorStatistics* STATS;
  int* IDID;
  double* RWORK;
  const int* LRW;
  int* IWORK;
  const int* LIW;
  double* RPAR;
  int* IPAR;
  const int* NG;
  const int* JCROSS;
  int* JROOT;
  double (*norm)(int, const double*, const double*);
  // options: tolerance kind, task, iteration-matrix type, method, iteration
  int itol, itask, jt, meth, miter, istate;
  MultistepArrays a;
  ModelCallControl ctrl;
  // outcome: stop time hit, root found, poll deferred to the next call,
  // failure state, stop time
  bool ihit, root, deferred;
  int istateOut;
  double tcrit;
  double& rw(int k) { return RWORK[k - 1]; }
  int& iw(int k) { return IWORK[k - 1]; }
  int& info(int k) { return INFO->at(k); }
};

// What the core does next: take steps, one of the returns, or end with
// result 1 (nextFatal: a failure a callback or the interpolation reported;
// nextRefused: an input error, already reported).
enum CallNext { nextSteps, nextSuccess, nextFailure, nextWriteBack, nextFatal, nextRefused };

// Input errors: counted, the fifth in a row reported as message 22.
int inputError(MultistepCall& c, int number, const double* reals, const int* ints) {
  S.ILLIN += 1;
  if (S.ILLIN >= 5) {
    number = RPDERR_ILLEGAL_INPUT_5;
    reals = nullptr;
    ints = nullptr;
  }
  return methodFailMessage(number, reals, ints, c.name, c.INFO);
}

// A fatal failure already reported by a callback or the interpolation.
int fatal(MultistepCall& c) {
  jacobianFlag = 0;
  return methodFail(c.name, c.INFO);
}

// The INFO elements each entry reads (each must be 0 or 1).
const int kLsodeInfoRead[] = {INFO_START,    INFO_VECTOR_TOL,   INFO_ONE_STEP,     INFO_TSTOP,
                              INFO_JACOBIAN, LSODE_INFO_BANDED, INFO_HMAX,         INFO_H0,
                              INFO_MAXORD,   INFO_BDF,          LSODE_INFO_SWITCH, INFO_STEP_EVENTS,
                              INFO_HMIN};
const int kLsodarInfoRead[] = {INFO_START,    INFO_VECTOR_TOL,   INFO_ONE_STEP, INFO_TSTOP,
                               INFO_JACOBIAN, LSODE_INFO_BANDED, INFO_HMAX,     INFO_H0,
                               INFO_MAXORD,   INFO_STEP_EVENTS,  INFO_HMIN};

// ITOL, ITASK, the iteration-matrix type JT (1 dense with JAC, 2 dense by
// difference quotients, 4 banded with JAC, 5 banded by difference
// quotients), METH, MITER and ISTATE from INFO.
void decodeOptions(MultistepCall& c) {
  c.itol = c.info(INFO_VECTOR_TOL) == 1 ? 4 : 1;
  const bool oneStep = c.info(INFO_ONE_STEP) == 1, tstop = c.info(INFO_TSTOP) == 1;
  c.itask = oneStep ? (tstop ? 5 : 2) : (tstop ? 4 : 1);
  const bool jac = c.info(INFO_JACOBIAN) == 1;
  c.jt = c.info(LSODE_INFO_BANDED) == 1 ? (jac ? 4 : 5) : (jac ? 1 : 2);
  c.meth = 1;
  c.miter = 0;
  if (!c.lsodar) {
    c.meth = c.info(INFO_BDF) == 1 ? 2 : 1;
    const bool chord =
        c.meth == 1 ? c.info(LSODE_INFO_SWITCH) == 1 : c.info(LSODE_INFO_SWITCH) == 0;
    c.miter = chord ? c.jt : 0;
  }
  // A first call that ended before its first step (tolerances raised) is
  // continued with INFO(1) = 1, but nothing was integrated yet: start afresh.
  c.istate = c.info(INFO_START) == 0 || S.RESTART == 1 ? 1 : 2;
}

// Options into the work arrays (as far as the arrays hold their slots; a
// shorter array is refused by the length check of a first call).
void copyOptions(MultistepCall& c) {
  if (*c.LIW < LSODAR_IW_MXORDS || *c.LRW < LSODE_RW_TOLSF) return;
  const bool banded = c.info(LSODE_INFO_BANDED) == 1, maxord = c.info(INFO_MAXORD) == 1;
  c.iw(LSODE_IW_ML) = banded ? c.STATS->ML : 0;
  c.iw(LSODE_IW_MU) = banded ? c.STATS->MU : 0;
  if (c.lsodar) {
    c.iw(LSODAR_IW_MXORDN) = maxord ? c.STATS->MAXORD : 0;
    c.iw(LSODAR_IW_MXORDS) = maxord ? c.STATS->MAXORD2 : 0;
    if (c.istate == 1) {
      c.iw(LSODAR_IW_IXPR) = 0;
      c.iw(LSODE_IW_MXSTEP) = 0;
      c.iw(LSODE_IW_MXHNIL) = 5;
      c.rw(LSODE_RW_TOLSF) = 0.0;
    }
  } else {
    c.iw(LSODE_IW_MAXORD) = maxord ? c.STATS->MAXORD : 0;
    c.iw(LSODE_IW_MXSTEP) = 0;
    c.iw(LSODE_IW_MXHNIL) = 0;
  }
  c.rw(LSODE_RW_TCRIT) = c.info(INFO_TSTOP) == 1 ? c.SETTINGS->TSTOP : 0.0;
  c.rw(LSODE_RW_H0) = c.info(INFO_H0) == 1 ? c.SETTINGS->H0 : 0.0;
  c.rw(LSODE_RW_HMAX) = c.info(INFO_HMAX) == 1 ? c.SETTINGS->HMAX : 0.0;
  c.rw(LSODE_RW_HMIN) = c.info(INFO_HMIN) == 1 ? c.SETTINGS->HMIN : 0.0;
}

void partition(MultistepCall& c) {
  MultistepArrays& a = c.a;
  a.yh = c.RWORK + S.LYH - 1;
  a.wm = c.RWORK + S.LWM - 1;
  a.ewt = c.RWORK + S.LEWT - 1;
  a.savf = c.RWORK + S.LSAVF - 1;
  a.acor = c.RWORK + S.LACOR - 1;
  if (c.lsodar) {
    a.g0 = c.RWORK + R.LG0 - 1;
    a.g1 = c.RWORK + R.LG1 - 1;
    a.gx = c.RWORK + R.LGX - 1;
  }
  a.iwm = c.IWORK;
}

// First call: the problem size, band widths, indicators and maximum orders.
// Returns 0 or 1 (input error reported).
int checkProblem(MultistepCall& c) {
  const int n = c.n;
  if (n < 1) return inputError(c, RPDERR_NEQ, nullptr, c.NEQ);
  S.N = n;
  S.METH = c.meth;
  S.MITER = c.miter;
  if (c.lsodar) R.JTYP = c.jt;
  S.ML = S.MU = 0;
  if ((c.jt == 4 || c.jt == 5) && (c.lsodar || c.miter == 4 || c.miter == 5)) {
    S.ML = c.iw(LSODE_IW_ML);
    S.MU = c.iw(LSODE_IW_MU);
    if (S.ML < 0 || S.ML >= n) return inputError(c, RPDERR_ML_RANGE, nullptr, &S.ML);
    if (S.MU < 0 || S.MU >= n) return inputError(c, RPDERR_MU_RANGE, nullptr, &S.MU);
  }
  if (!c.lsodar) {
    int mx = c.iw(LSODE_IW_MAXORD);
    if (mx < 0) return inputError(c, RPDERR_MAXORD, nullptr, &mx);
    if (mx == 0) mx = 100;
    const int cap = c.meth == 1 ? 12 : 5;
    S.MAXORD = mx < cap ? mx : cap;
    S.MXSTEP = 500;
    S.MXHNIL = 10;
    return 0;
  }
  if (*c.NG < 0) return inputError(c, RPDERR_NG_NEGATIVE, nullptr, c.NG);
  for (int i = 0; i < *c.NG; ++i)
    if (c.JCROSS[i] < -1 || c.JCROSS[i] > 1) {
      const int idx = i + 1;
      const double v = c.JCROSS[i];
      return inputError(c, RPDERR_JCROSS, &v, &idx);
    }
  R.NGC = *c.NG;
  S.MXSTEP = 500;
  S.MXHNIL = c.iw(LSODE_IW_MXHNIL);
  R.IXPR = 0;
  const int orderSlots[2] = {LSODAR_IW_MXORDN, LSODAR_IW_MXORDS};
  for (int slot : orderSlots) {
    int mx = c.iw(slot);
    if (mx < 0) return inputError(c, RPDERR_MAXORD, nullptr, &mx);
    if (mx == 0) mx = 100;
    const int cap = slot == LSODAR_IW_MXORDN ? 12 : 5;
    if (mx > cap) mx = cap;
    (slot == LSODAR_IW_MXORDN ? R.MXORDN : R.MXORDS) = mx;
  }
  return 0;
}

// First call: the positions of the solver's arrays in RWORK and the lengths
// needed. Returns 0 or 1 (input error reported).
int layOutWork(MultistepCall& c) {
  // the slots before the solver's arrays and before the pivots
  const int kFixedReals = LSODE_RW_ARRAYS - 1, kFixedInts = LSODE_IW_PIVOTS - 1;
  const int n = c.n;
  S.NYH = n;
  int lenwm = 0;
  const int mt = c.lsodar ? c.jt : c.miter;
  if (mt == 1 || mt == 2) lenwm = n * n + 2;
  if (mt == 4 || mt == 5) lenwm = (2 * S.ML + S.MU + 1) * n + 2;
  int leniw = 0;
  if (c.lsodar) {
    const int ng = R.NGC;
    R.LG0 = LSODE_RW_ARRAYS;
    R.LG1 = R.LG0 + ng;
    R.LGX = R.LG1 + ng;
    S.LYH = R.LGX + ng;
    S.LWM = S.LYH + (R.MXORDS + 1) * n;
    const int len1n = kFixedReals + 3 * ng + (R.MXORDN + 1) * n;
    const int len1s = kFixedReals + 3 * ng + (R.MXORDS + 1) * n + lenwm;
    S.LEWT = (len1n > len1s ? len1n : len1s) + 1;
    leniw = kFixedInts + n;
    S.MAXORD = R.MXORDN;
  } else {
    S.LYH = LSODE_RW_ARRAYS;
    S.LWM = S.LYH + (S.MAXORD + 1) * n;
    S.LEWT = S.LWM + lenwm;
    leniw = c.miter == 0 ? kFixedInts : kFixedInts + n;
  }
  S.LSAVF = S.LEWT + n;
  S.LACOR = S.LSAVF + n;
  const int lenrw = S.LACOR + n - 1;
  S.LIWM = 1;
  if (*c.LIW >= LSODE_IW_LENIW) {
    c.iw(LSODE_IW_LENRW) = lenrw;
    c.iw(LSODE_IW_LENIW) = leniw;
  }
  if (*c.LRW < lenrw) {
    const int ints[2] = {lenrw, *c.LRW};
    return inputError(c, RPDERR_RWORK_SHORT, nullptr, ints);
  }
  if (*c.LIW < leniw) {
    const int ints[2] = {leniw, *c.LIW};
    return inputError(c, RPDERR_IWORK_SHORT, nullptr, ints);
  }
  partition(c);
  return 0;
}

// The initial step of LSODE: from the tolerance and the size of F (FNORM:
// the weighted norm of F at the start). Returns 0 or 1 (TOUT too close, reported).
int initialStep(MultistepCall& c, double fnorm, double* h0) {
  const int n = c.n;
  const double T = *c.T, TOUT = *c.TOUT;
  const double tdist = std::fabs(TOUT - T);
  const double w0 = std::fmax(std::fabs(T), std::fabs(TOUT));
  if (tdist < 2.0 * S.UROUND * w0) {
    const double reals[2] = {TOUT, T};
    return inputError(c, RPDERR_TOUT_TOO_CLOSE, reals, nullptr);
  }
  const bool rv = c.itol == 3 || c.itol == 4, av = c.itol == 2 || c.itol == 4;
  double tol = c.RTOL[0];
  if (rv)
    for (int i = 0; i < n; ++i) tol = std::fmax(tol, c.RTOL[i]);
  if (tol <= 0.0)
    for (int i = 0; i < n; ++i) {
      const double ayi = std::fabs(c.Y[i]);
      if (ayi != 0.0) tol = std::fmax(tol, c.ATOL[av ? i : 0] / ayi);
    }
  tol = std::fmax(tol, 100.0 * S.UROUND);
  tol = std::fmin(tol, 0.001);
  const double sum = 1.0 / (tol * w0 * w0) + tol * fnorm * fnorm;
  *h0 = std::fmin(1.0 / std::sqrt(sum), tdist);
  *h0 = std::copysign(*h0, TOUT - T);
  return 0;
}

// First call after the checks: tolerances, stop time, the solver's start
// values, F at the start, the error weights and the first step; LSODAR's
// root check at the start. Returns 0 (go on with the tolerance test) or 1.
int startIntegration(MultistepCall& c, double h0) {
  const int n = c.n;
  MultistepArrays& a = c.a;
  const bool rv = c.itol == 3 || c.itol == 4, av = c.itol == 2 || c.itol == 4;
  for (int i = 0; i < n; ++i) {
    if (c.RTOL[rv ? i : 0] < 0.0) return inputError(c, RPDERR_RTOL_NEGATIVE, nullptr, nullptr);
    if (c.ATOL[av ? i : 0] < 0.0) return inputError(c, RPDERR_ATOL_NEGATIVE, nullptr, nullptr);
  }
  S.UROUND = machineConstants.UROUND;
  c.iw(LSODE_IW_POLL) = 0;
  S.TN = *c.T;
  if (c.lsodar) R.TSW = *c.T;
  if (c.itask == 4 || c.itask == 5) {
    c.tcrit = c.rw(LSODE_RW_TCRIT);
    if ((c.tcrit - *c.TOUT) * (*c.TOUT - *c.T) < 0.0) {
      const double reals[2] = {c.tcrit, *c.TOUT};
      return inputError(c, RPDERR_TSTOP_BEFORE_TOUT, reals, nullptr);
    }
    if (h0 != 0.0 && (*c.T + h0 - c.tcrit) * h0 > 0.0) h0 = c.tcrit - *c.T;
  }
  S.JSTART = 0;
  if (c.lsodar || c.miter != 0) a.wm[LSODE_WM_SRUR - 1] = std::sqrt(S.UROUND);
  S.NHNIL = S.NST = S.NJE = S.NSLAST = S.NQU = 0;
  S.HU = 0.0;
  S.CCMAX = 0.3;
  S.MAXCOR = 3;
  S.MSBP = 20;
  S.MXNCF = 10;
  if (c.lsodar) {
    R.MUSED = 0;
    S.MITER = 0;
  }
  double* yh2 = a.yh + n;
  if (c.F(&c.ctrl, c.T, c.Y, yh2, c.RPAR, c.IPAR) != 0) return fatal(c);
  S.NFE = 1;
  for (int i = 0; i < n; ++i) a.yh[i] = c.Y[i];
  S.NQ = 1;
  S.H = 1.0;
  lsodeErrorWeights(n, c.itol, c.RTOL, c.ATOL, a.yh, a.ewt);
  for (int i = 0; i < n; ++i) {
    if (a.ewt[i] <= 0.0) {
      const int idx = i + 1;
      return inputError(c, RPDERR_EWT_NEGATIVE, &a.ewt[i], &idx);
    }
    a.ewt[i] = 1.0 / a.ewt[i];
  }
  if (h0 == 0.0 && initialStep(c, c.norm(n, yh2, a.ewt), &h0) != 0) return 1;
  const double rh = std::fabs(h0) * S.HMXI;
  if (rh > 1.0) h0 = h0 / rh;
  S.H = h0;
  for (int i = 0; i < n; ++i) yh2[i] *= h0;
  if (!c.lsodar) return 0;
  R.IRFND = 0;
  R.TOUTC = *c.TOUT;
  R.ITASKC = c.itask;
  if (R.NGC == 0) return 0;
  const int job = 1;
  int irt = 0;
  if (RPDOC4(&job, &c.ctrl, c.G, c.NEQ, c.Y, a.yh, &S.NYH, a.g0, a.g1, a.gx, c.JCROSS, c.JROOT,
             &irt, c.RPAR, c.IPAR) != 0)
    return fatal(c);
  if (irt < 0) return inputError(c, RPDERR_ROOT_AT_START, nullptr, nullptr);
  return 0;
}

// First call (ISTATE 1). Returns 0 (go on with the tolerance test), 1, or 2
// for the early return of a call with TOUT = T.
int firstCall(MultistepCall& c) {
  if (*c.TOUT == *c.T) {
    S.NTREP += 1;
    if (S.NTREP < 5) {
      *c.IDID = IDID_TOUT;
      return 2;
    }
    S.NTREP = 0;
    return inputError(c, RPDERR_NO_PROGRESS, c.T, nullptr);
  }
  {
    // A fresh integration: nothing of an earlier run stays behind, except
    // the count of consecutive input errors.
    const int illin = S.ILLIN;
    multistepStateReset();
    S.ILLIN = illin;
  }
  if (checkProblem(c) != 0) return 1;
  const double h0 = c.rw(LSODE_RW_H0);
  if (h0 != 0.0 && (*c.TOUT - *c.T) * h0 < 0.0) {
    const double reals[2] = {*c.TOUT, *c.T};
    return inputError(c, RPDERR_TOUT_BEFORE_T, reals, nullptr);
  }
  const double hmax = c.rw(LSODE_RW_HMAX);
  if (hmax < 0.0) return inputError(c, RPDERR_HMAX_NEGATIVE, &hmax, nullptr);
  S.HMXI = hmax > 0.0 ? 1.0 / hmax : 0.0;
  const double hmin = c.rw(LSODE_RW_HMIN);
  if (hmin < 0.0) return inputError(c, RPDERR_HMIN_NEGATIVE, &hmin, nullptr);
  S.HMIN = hmin;
  if (layOutWork(c) != 0) return 1;
  return startIntegration(c, h0);
}

// Y := the interpolated state at TOUT, T := TOUT. Returns 0 or 1.
int interpolateToTout(MultistepCall& c) {
  const int k = 0;
  if (RPDOZ3(c.TOUT, &k, c.a.yh, &S.NYH, c.Y) != 0) return 1;
  *c.T = *c.TOUT;
  return 0;
}

// Y := YH(:,1), T := TIME.
void stateAtTn(MultistepCall& c, double time) {
  for (int i = 0; i < c.n; ++i) c.Y[i] = c.a.yh[i];
  *c.T = time;
}

// Whether TN is within roundoff of the stop time.
bool stopTimeHit(const MultistepCall& c) {
  const double hmx = std::fabs(S.TN) + std::fabs(S.H);
  return std::fabs(S.TN - c.tcrit) <= 100.0 * S.UROUND * hmx;
}

// Task 4 (TN at or past TOUT: Y interpolated at TOUT) and the stop time
// (TN within roundoff of it: Y := YH(:,1) at the stop time): nextSuccess
// when either ends the call, nextSteps when not.
CallNext toutOrStopTimeReached(MultistepCall& c) {
  if (c.itask == 4 && (S.TN - *c.TOUT) * S.H >= 0.0)
    return interpolateToTout(c) != 0 ? nextFatal : nextSuccess;
  c.ihit = stopTimeHit(c);
  if (!c.ihit) return nextSteps;
  stateAtTn(c, c.tcrit);
  return nextSuccess;
}

// The step towards the stop time does not pass it.
void limitStepToStopTime(const MultistepCall& c) {
  const double tnext = S.TN + S.H * (1.0 + 4.0 * S.UROUND);
  if ((tnext - c.tcrit) * S.H > 0.0) {
    S.H = (c.tcrit - S.TN) * (1.0 - 4.0 * S.UROUND);
    S.JSTART = -2;
  }
}

// LSODAR at a continuation: a root at the start of the call (IDID 4), or
// the one-step return after a root.
CallNext continueRoots(MultistepCall& c) {
  R.ITASKC = c.itask;
  const int irfp = R.IRFND;
  if (R.NGC > 0) {
    if (c.itask == 1 || c.itask == 4) R.TOUTC = *c.TOUT;
    const int job = 2;
    int irt = 0;
    if (RPDOC4(&job, &c.ctrl, c.G, c.NEQ, c.Y, c.a.yh, &S.NYH, c.a.g0, c.a.g1, c.a.gx, c.JCROSS,
               c.JROOT, &irt, c.RPAR, c.IPAR) != 0)
      return nextFatal;
    if (irt == 1) {
      R.IRFND = 1;
      c.root = true;
      *c.T = R.T0;
      return nextSuccess;
    }
  }
  R.IRFND = 0;
  if (irfp == 1 && R.TLAST != S.TN && c.itask == 2) {
    stateAtTn(c, S.TN);
    return nextSuccess;
  }
  return nextSteps;
}

// Continuation (ISTATE 2): the task handling before any step.
CallNext continuation(MultistepCall& c) {
  partition(c);
  S.NSLAST = S.NST;
  if (c.lsodar) {
    const CallNext next = continueRoots(c);
    if (next != nextSteps) return next;
  }
  switch (c.itask) {
    case 1:
      if ((S.TN - *c.TOUT) * S.H < 0.0) return nextSteps;
      if (interpolateToTout(c) != 0) return nextFatal;
      if (S.TN == *c.TOUT) {
        c.iw(LSODE_IW_POLL) = 1;
      } else {
        c.iw(LSODE_IW_POLL) = 0;
        c.deferred = true;
      }
      return nextSuccess;
    case 2:
      return nextSteps;
    default:  // 4, 5
      c.tcrit = c.rw(LSODE_RW_TCRIT);
      if ((S.TN - c.tcrit) * S.H > 0.0) {
        const double reals[2] = {c.tcrit, S.TN};
        inputError(c, RPDERR_TSTOP_BEFORE_T, reals, nullptr);
        return nextRefused;
      }
      if (c.itask == 4 && (c.tcrit - *c.TOUT) * S.H < 0.0) {
        const double reals[2] = {c.tcrit, *c.TOUT};
        inputError(c, RPDERR_TSTOP_BEFORE_TOUT, reals, nullptr);
        return nextRefused;
      }
      {
        const CallNext next = toutOrStopTimeReached(c);
        if (next != nextSteps) return next;
      }
      limitStepToStopTime(c);
      return nextSteps;
  }
}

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

// The poll of a step end at TN before the next step: a step event returns
// IDID 5 at TN.
CallNext pollAtTn(MultistepCall& c) {
  const int ev = pollStepEvent(&c.ctrl, c.F, S.TN, c.a.yh, c.a.acor, c.RPAR, c.IPAR);
  if (ev < 0) return nextFatal;
  if (ev == 0) return nextSteps;
  stateAtTn(c, S.TN);
  *c.IDID = IDID_STEP_EVENT;
  c.info(INFO_START) = 1;
  return nextWriteBack;
}

// Before a step: the pending poll, the step budget of the call and the error
// weights.
CallNext beforeStep(MultistepCall& c) {
  if (c.iw(LSODE_IW_POLL) == 1) {
    c.iw(LSODE_IW_POLL) = 0;
    if (c.info(INFO_STEP_EVENTS) == 1) {
      for (int i = 0; i < c.n; ++i) c.Y[i] = c.a.yh[i];
      const CallNext next = pollAtTn(c);
      if (next != nextSteps) return next;
    }
  }
  if (S.NST - S.NSLAST >= S.MXSTEP) {
    c.istateOut = -1;
    return nextFailure;
  }
  double* ewt = c.a.ewt;
  lsodeErrorWeights(c.n, c.itol, c.RTOL, c.ATOL, c.a.yh, ewt);
  for (int i = 0; i < c.n; ++i) {
    if (ewt[i] <= 0.0) {
      // Reported with its component, then returned as the error it is.
      const int number = RPDERR_EWT_NOT_POSITIVE, idx = i + 1;
      const double reals[2] = {S.TN, ewt[i]};
      rpderr_(&number, reals, &idx);
      c.istateOut = -3;
      return nextFailure;
    }
    ewt[i] = 1.0 / ewt[i];
  }
  return nextSteps;
}

// Too much accuracy asked for: the tolerances grow by the scale factor (the
// caller sees the values used from now on). True when they were raised.
bool tolerancesRaised(MultistepCall& c) {
  const double tolsf = S.UROUND * c.norm(c.n, c.a.yh, c.a.ewt);
  if (tolsf <= (c.lsodar ? 0.01 : 1.0)) return false;
  double& factor = c.rw(LSODE_RW_TOLSF);
  factor = tolsf * (c.lsodar ? 200.0 : 2.0);
  const int count = c.itol == 4 ? c.n : 1;
  for (int i = 0; i < count; ++i) {
    c.RTOL[i] *= factor;
    c.ATOL[i] *= factor;
  }
  S.RESTART = S.INIT == 0 ? 1 : 0;
  c.istateOut = -2;
  return true;
}

// T + H = T: warned at most MXHNIL times; the step is taken all the same.
void warnStepTooSmall(const MultistepCall& c) {
  if (S.TN + S.H != S.TN) return;
  S.NHNIL += 1;
  if (S.NHNIL > S.MXHNIL) return;
  const int number = RPDERR_H_TOO_SMALL;
  const double reals[2] = {c.lsodar ? S.TN : *c.T, S.H};
  rpderr_(&number, reals, nullptr);
  if (S.NHNIL == S.MXHNIL) {
    const int suppressed = RPDERR_SUPPRESSED;
    rpderr_(&suppressed, nullptr, &S.MXHNIL);
  }
}

// One step and its immediate outcome: a failed step (IMXER), LSODAR's method
// switch and root check.
CallNext takeStep(MultistepCall& c) {
  MultistepArrays& a = c.a;
  const int failed = c.lsodar ? lsodarStep(c.NEQ, c.Y, a.yh, &S.NYH, a.ewt, a.savf, a.acor, a.wm,
                                           a.iwm, &c.ctrl, c.F, c.JAC, c.RPAR, c.IPAR)
                              : lsodeStep(c.NEQ, c.Y, a.yh, &S.NYH, a.ewt, a.savf, a.acor, a.wm,
                                          a.iwm, &c.ctrl, c.F, c.JAC, c.RPAR, c.IPAR);
  if (failed != 0) return nextFatal;
  c.iw(LSODE_IW_POLL) = 1;
  if (S.KFLAG == -1 || S.KFLAG == -2) {
    c.istateOut = S.KFLAG == -1 ? -4 : -5;
    int imxer = 1;
    double big = 0.0;
    for (int i = 0; i < c.n; ++i) {
      const double size = std::fabs(a.acor[i] * a.ewt[i]);
      if (big < size) {
        big = size;
        imxer = i + 1;
      }
    }
    c.iw(LSODE_IW_IMXER) = imxer;
    return nextFailure;
  }
  S.INIT = 1;
  if (!c.lsodar) return nextSteps;
  if (S.METH != R.MUSED) {
    R.TSW = S.TN;
    S.MAXORD = S.METH == 2 ? R.MXORDS : R.MXORDN;
    if (S.METH == 2) a.wm[LSODE_WM_SRUR - 1] = std::sqrt(S.UROUND);
    S.JSTART = -1;
  }
  if (R.NGC == 0) return nextSteps;
  const int job = 3;
  int irt = 0;
  if (RPDOC4(&job, &c.ctrl, c.G, c.NEQ, c.Y, a.yh, &S.NYH, a.g0, a.g1, a.gx, c.JCROSS, c.JROOT,
             &irt, c.RPAR, c.IPAR) != 0)
    return nextFatal;
  if (irt != 1) return nextSteps;
  R.IRFND = 1;
  c.root = true;
  *c.T = R.T0;
  c.iw(LSODE_IW_POLL) = 0;
  c.deferred = true;
  return nextSuccess;
}

// After a step: has the task been done? nextSteps for another step.
CallNext taskDone(MultistepCall& c) {
  switch (c.itask) {
    case 1:
      if ((S.TN - *c.TOUT) * S.H < 0.0) return nextSteps;
      if (interpolateToTout(c) != 0) return nextFatal;
      if (S.TN != *c.TOUT) {
        c.iw(LSODE_IW_POLL) = 0;
        c.deferred = true;
      }
      return nextSuccess;
    case 2:
      stateAtTn(c, S.TN);
      return nextSuccess;
    case 4: {
      const CallNext reached = toutOrStopTimeReached(c);
      if (reached != nextSteps) return reached;
      c.iw(LSODE_IW_POLL) = 0;
      if (c.info(INFO_STEP_EVENTS) == 1) {
        const CallNext next = pollAtTn(c);
        if (next != nextSteps) return next;
      }
      limitStepToStopTime(c);
      return nextSteps;
    }
    default:  // 5
      c.ihit = stopTimeHit(c);
      stateAtTn(c, c.ihit ? c.tcrit : S.TN);
      return nextSuccess;
  }
}

// The step loop until the task is done or the call fails. A first call
// enters it at the tolerance test.
CallNext stepLoop(MultistepCall& c, bool atToleranceTest) {
  for (;;) {
    if (!atToleranceTest) {
      const CallNext next = beforeStep(c);
      if (next != nextSteps) return next;
    }
    atToleranceTest = false;
    if (tolerancesRaised(c)) return nextFailure;
    warnStepTooSmall(c);
    CallNext next = takeStep(c);
    if (next != nextSteps) return next;
    next = taskDone(c);
    if (next != nextSteps) return next;
  }
}

// The counters of the solver into the work arrays.
void storeCounters(MultistepCall& c) {
  c.rw(LSODE_RW_HU) = S.HU;
  c.rw(LSODE_RW_HCUR) = S.H;
  c.rw(LSODE_RW_TCUR) = S.TN;
  c.iw(LSODE_IW_NST) = S.NST;
  c.iw(LSODE_IW_NFE) = S.NFE;
  c.iw(LSODE_IW_NJE) = S.NJE;
  c.iw(LSODE_IW_NQU) = S.NQU;
  c.iw(LSODE_IW_NQCUR) = S.NQ;
  S.ILLIN = 0;
}

// The successful return: the pending poll at (T, Y) and IDID. Returns 0 or 1.
int successReturn(MultistepCall& c) {
  storeCounters(c);
  if (c.lsodar) {
    c.rw(LSODAR_RW_TSW) = R.TSW;
    c.iw(LSODAR_IW_NGE) = R.NGE;
    c.iw(LSODAR_IW_MUSED) = R.MUSED;
    c.iw(LSODAR_IW_MCUR) = S.METH;
    R.TLAST = *c.T;
  }
  if (c.iw(LSODE_IW_POLL) == 1) {
    c.iw(LSODE_IW_POLL) = 0;
    if (c.info(INFO_STEP_EVENTS) == 1) {
      const int ev = pollStepEvent(&c.ctrl, c.F, *c.T, c.Y, c.a.acor, c.RPAR, c.IPAR);
      if (ev < 0) return fatal(c);
      if (ev == 1) {
        *c.IDID = IDID_STEP_EVENT;
        return 0;
      }
    }
  } else if (c.deferred) {
    c.iw(LSODE_IW_POLL) = 1;
  }
  if (c.root)
    *c.IDID = IDID_ROOT;
  else if (c.ihit)
    *c.IDID = IDID_TSTOP;
  else if (c.itask == 2 || c.itask == 5)
    *c.IDID = IDID_STEP;
  else
    *c.IDID = IDID_TOUT;
  c.info(INFO_START) = 1;
  return 0;
}

// The failure return: T and Y at TN, IDID by the failure.
void failureReturn(MultistepCall& c) {
  stateAtTn(c, S.TN);
  storeCounters(c);
  switch (c.istateOut) {
    case -1:
      *c.IDID = IDID_MUCH_WORK;
      break;
    case -2:
      *c.IDID = IDID_TOL_SMALL;
      break;
    case -3:
      *c.IDID = IDID_BAD_WEIGHT;
      break;
    case -4:
      *c.IDID = IDID_ERROR_TEST;
      break;
    default:
      *c.IDID = IDID_CONVERGENCE;
      break;
  }
  c.info(INFO_START) = -1;
}

// The settings and statistics for the driver.
void writeBack(MultistepCall& c) {
  IntegratorSettings& st = *c.SETTINGS;
  IntegratorStatistics& ss = *c.STATS;
  st.HLAST = S.HU;
  st.HNEXT = S.H;
  st.TOLSCALE = c.rw(LSODE_RW_TOLSF);
  st.TCUR = S.TN;
  ss.ORDLAST = S.NQU;
  ss.ORDNEXT = S.NQ;
  ss.NFE = S.NFE;
  ss.NJE = S.NJE;
  ss.NSTEP = S.NST;
  ss.IMXER = c.iw(LSODE_IW_IMXER);
  if (c.lsodar) {
    st.TSWITCH = R.TSW;
    ss.NGE = R.NGE;
    ss.MUSED = R.MUSED;
    ss.MCUR = S.METH;
  }
}

// The core: the first call's set-up or the continuation, the steps and the
// return. Returns 0 (IDID tells) or 1.
int multistepCore(MultistepCall& c) {
  CallNext next = nextSteps;
  bool atToleranceTest = false;
  if (c.istate == 1) {
    const int rc = firstCall(c);
    if (rc == 2) return 0;
    if (rc != 0) return 1;
    atToleranceTest = true;
  } else {
    next = continuation(c);
  }
  if (next == nextSteps) next = stepLoop(c, atToleranceTest);
  switch (next) {
    case nextFatal:
      return fatal(c);
    case nextRefused:
      return 1;
    case nextSuccess:
      if (successReturn(c) != 0) return 1;
      break;
    case nextFailure:
      failureReturn(c);
      break;
    default:
      break;
  }
  writeBack(c);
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
  MultistepCall c = {};
  c.kind = kind;
  c.lsodar = lsodar;
  c.name = lsodar ? "RPDOC1" : "RPDOB1";
  c.F = F;
  c.JAC = JAC;
  c.G = G;
  c.NEQ = NEQ;
  c.n = *NEQ;
  c.T = T;
  c.Y = Y;
  c.TOUT = TOUT;
  c.INFO = INFO;
  c.RTOL = RTOL;
  c.ATOL = ATOL;
  c.SETTINGS = SETTINGS;
  c.STATS = STATS;
  c.IDID = IDID;
  c.RWORK = RWORK;
  c.LRW = LRW;
  c.IWORK = IWORK;
  c.LIW = LIW;
  c.RPAR = RPAR;
  c.IPAR = IPAR;
  c.NG = NG;
  c.JCROSS = JCROSS;
  c.JROOT = JROOT;
  c.norm = lsodar ? lsodarMaxNorm : lsodeRmsNorm;
  c.istateOut = 2;
  c.a.iwm = IWORK;

  if (c.info(INFO_START) == -1) return inputError(c, RPDERR_ERROR_STATE, T, nullptr);
  const bool flagsValid =
      lsodar ? methodInfoFlagsValid(INFO, kLsodarInfoRead, sizeof kLsodarInfoRead / sizeof(int))
             : methodInfoFlagsValid(INFO, kLsodeInfoRead, sizeof kLsodeInfoRead / sizeof(int));
  if (!flagsValid) return inputError(c, RPDERR_INFO_NOT_0_OR_1, nullptr, nullptr);
  decodeOptions(c);
  copyOptions(c);
  if (c.istate == 2 && S.INIT == 0) return inputError(c, RPDERR_NOT_INITIALIZED, nullptr, nullptr);
  return multistepCore(c);
}

int RPDOB1(IntegratorRhs F, const int* NEQ, double* T, double* Y, const double* TOUT,
           IntegratorInfo* INFO, double* RTOL, double* ATOL, IntegratorSettings* SETTINGS,
           IntegratorStatistics* STATS, int* IDID, double* RWORK, const int* LRW, int* IWORK,
           const int* LIW, double* RPAR, int* IPAR, IntegratorOdeJacobian JAC) {
  return multistepDriver(multistepLsode, F, NEQ, T, Y, TOUT, INFO, RTOL, ATOL, SETTINGS, STATS,
                         IDID, RWORK, LRW, IWORK, LIW, RPAR, IPAR, JAC, nullptr, nullptr, nullptr,
                         nullptr);
}
