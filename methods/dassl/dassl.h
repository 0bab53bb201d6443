// The DASSL family's shared routines: error weights, the weighted norm, the
// interpolation of the solution history, the linear solve and the iteration
// matrix, the consistent initial derivative, one BDF step, and the root
// check with its root locator. The DASSL drivers (methods/dassl/dassl.cpp),
// ODASSL and the inline DAE solver call them.
//
// The method: backward differentiation formulas of orders 1..MAXORD (<= 5)
// with variable step size in fixed-leading-coefficient form on an implicit
// system F(t, Y, YPRIME) = 0. The history is kept as modified divided
// differences PHI; each step predicts, corrects by a modified Newton
// iteration with the iteration matrix dF/dY + CJ * dF/dYPRIME, tests the
// local error and picks the next order and step size.
//
// Conventions: every argument by address (classic style). Positions in
// IWM/IWORK/RWORK and columns of PHI are 1-based in the comments: IWM(k) is
// IWM[k-1], PHI(i,j) is PHI[(i-1) + (j-1)*NEQ]. The routines keep nothing
// between calls: all state lives in the caller's arrays. Routines that call
// a callback return 0 when the outcome is in IDID/IER/IRES and 1 after a
// fatal callback failure (their own name is then in the error trace).
// Nothing prints; the drivers report.
#ifndef VANTREL_METHODS_DASSL_DASSL_H
#define VANTREL_METHODS_DASSL_DASSL_H

#include "methods/method.h"

// Integer slots of IWM (the driver's IWORK) that the core and the drivers
// of the family read or write. ODASSL moves IPHASE, JCALC, IRFND and LENPD
// (methods/odassl/odassl_impl.h); the others are the same in every driver.
//
// | slot | name   | use                                                       |
// |------|--------|-----------------------------------------------------------|
// | 1    | ML     | lower band width (MTYPE 4, 5); ODASSL: FIRST row          |
// | 2    | MU     | upper band width (MTYPE 4, 5); ODASSL: LAST row           |
// | 3    | MAXORD | maximum order 1..5                                        |
// | 4    | MTYPE  | kind of iteration matrix (table below)                    |
// | 5    | JCALC  | -1 new matrix needed, 0 current, 1 formed earlier         |
// | 6    | IPHASE | 0 start-up phase, 1 normal                                |
// | 7    | K      | order of the next step (0 before the first step)          |
// | 8    | KOLD   | order of the last step                                    |
// | 9    | NS     | steps taken with constant step size                       |
// | 10   | NSTL   | NST at the start of this call                             |
// | 11   | NST    | accepted steps                                            |
// | 12   | NRE    | residual evaluations (difference columns not counted)     |
// | 13   | NJE    | iteration matrices formed                                 |
// | 14   | ETF    | error-test failures                                       |
// | 15   | CTF    | convergence failures                                      |
// | 16   | LENPD  | RPDAA1: length of the matrix; RPDAB1: NGE                 |
// | 17   | LENPD  | RPDAB1                                                    |
// | 18   | IRFND  | root drivers: 1 when the last return was at a root        |
// | 19   | LAST   | the root locator's LAST                                   |
// | 20   | IMAX   | the root locator's IMAX                                   |
// | 21.. | IPVT   | pivot vector of the LU factorisation (NEQ)                |
enum DasslIwmSlot {
  DASSL_ML = 1,
  DASSL_MU = 2,
  DASSL_MAXORD = 3,
  DASSL_MTYPE = 4,
  DASSL_JCALC = 5,
  DASSL_IPHASE = 6,
  DASSL_K = 7,
  DASSL_KOLD = 8,
  DASSL_NS = 9,
  DASSL_NSTL = 10,
  DASSL_NST = 11,
  DASSL_NRE = 12,
  DASSL_NJE = 13,
  DASSL_ETF = 14,
  DASSL_CTF = 15,
  DASSL_LENPD = 16,
  DASSL_LENPD_ROOTS = 17,
  DASSL_IPVT = 21
};

// Double slots of the drivers' RWORK (every driver of the family).
//
// | slot   | name   | use                                               |
// |--------|--------|---------------------------------------------------|
// | 1      | TSTOP  | the time not to be passed (INFO(4))               |
// | 2      | HMAX   | largest step (INFO(7))                            |
// | 3      | H      | the next step size                                |
// | 4      | TN     | the time the integrator reached                   |
// | 5..8   | CJ, CJOLD, HOLD, S | leading coefficient, the matrix's one, the last step, the rate
// factor | | 9      | UROUND | the unit roundoff the method works with           | | 11..40 |
// ALPHA, BETA, GAMMA, PSI, SIGMA | the method's coefficients, 6 each | | 41     | DELTA  | without
// roots: the vectors start here             | | 41..44 | T0, TLAST, ALPHA, X2 | root drivers: the
// root search   | | 51     | DELTA  | root drivers: the vectors start here              |
enum DasslRworkSlot {
  DASSL_RW_TSTOP = 1,
  DASSL_RW_HMAX = 2,
  DASSL_RW_H = 3,
  DASSL_RW_TN = 4,
  DASSL_RW_CJ = 5,
  DASSL_RW_CJOLD = 6,
  DASSL_RW_HOLD = 7,
  DASSL_RW_S = 8,
  DASSL_RW_UROUND = 9,
  DASSL_RW_ALPHA6 = 11,
  DASSL_RW_BETA = 17,
  DASSL_RW_GAMMA = 23,
  DASSL_RW_PSI = 29,
  DASSL_RW_SIGMA = 35,
  DASSL_RW_VECTORS = 41,
  DASSL_RW_VECTORS_ROOTS = 51
};

// | MTYPE | iteration matrix                  | storage in WM (LENPD doubles)         |
// |-------|-----------------------------------|---------------------------------------|
// | 1     | dense, from JAC                   | NEQ*NEQ by columns                    |
// | 2     | dense, by difference quotients    | NEQ*NEQ by columns                    |
// | 3     | none (forming and solving do nothing) | 0                                 |
// | 4     | banded, from JAC                  | (2*ML+MU+1)*NEQ, LINPACK band storage |
// | 5     | banded, by difference quotients   | as 4, then 2*MSAVE saved values,      |
// |       |                                   | MSAVE = NEQ/(ML+MU+1) + 1             |
// NTEMP is the position in WM of the save area (1 + LENPD).
enum DasslMatrixType {
  DASSL_DENSE_JAC = 1,
  DASSL_DENSE_DQ = 2,
  DASSL_NO_MATRIX = 3,
  DASSL_BAND_JAC = 4,
  DASSL_BAND_DQ = 5
};

// Positions of the root finder's values in RWORK and IWORK (RPDAB1 and the
// root-finding ODASSL driver keep them there for RPDAB2).
enum DasslRootSlot {
  DASSL_RW_T0 = 41,     // RWORK: left end of the root search interval
  DASSL_RW_TLAST = 42,  // RWORK: T returned by the last call
  DASSL_RW_ALPHA = 43,  // RWORK: ALPHA of the root locator
  DASSL_RW_X2 = 44,     // RWORK: X2 of the root locator
  DASSL_IW_NGE = 16,    // IWORK: indicator evaluations
  DASSL_IW_IRFND = 18,  // IWORK: 1 when the last return was at a root
  DASSL_IW_LAST = 19,   // IWORK: LAST of the root locator
  DASSL_IW_IMAX = 20    // IWORK: IMAX of the root locator
};

// WT(i) := RTOL_i * |Y(i)| + ATOL_i with RTOL(1), ATOL(1) for every i when
// IWT = 0 and RTOL(i), ATOL(i) otherwise. Does not test the weights.
// Returns 0.
int dasslWeights(const int* NEQ, const int* IWT, const double* RTOL, const double* ATOL,
                 const double* Y, double* WT, double* RPAR, int* IPAR);

// Weighted root-mean-square norm: with VMAX = max |V(i)/WT(i)|, 0 when
// NEQ < 1 or VMAX <= 0, else VMAX * sqrt(sum((V(i)/WT(i)/VMAX)^2) / NEQ);
// NaN when an element V(i)/WT(i) is NaN.
double dasslNorm(const int* NEQ, const double* V, const double* WT, double* RPAR, int* IPAR);

// A driver's refusal of an input error: message NUMBER with its REALS and
// INTS, for the driver's argument record ARGS. Returns the driver's result.
typedef int (*DasslRefusal)(const void* ARGS, int NUMBER, const double* REALS, const int* INTS);

// The set-up of a driver's first call, up to the consistent initial
// derivative (INFO is the 1-based INFO array, RWORK the driver's: TSTOP in
// RWORK(1), HMAX in (2), H0 in (3), UROUND in (9)). Forms the error weights
// WT of Y and refuses one that is not positive; stores UROUND, SET->HMAX and
// SET->H0 in RWORK; sets HMIN := 4 UROUND max(|T|, |TOUT|) and refuses a
// TOUT closer to T than that. H0 is SET->H0 when INFO(8) = 1 (refused when it
// points away from TOUT or is 0), else 0.001 |TOUT - T| or 0.5 over the
// norm of YPRIME when smaller, towards TOUT; bounded by HMAX when
// INFO(7) = 1. With INFO(4) = 1 it refuses a TSTOP behind T and one before
// TOUT, both in the direction of TOUT and before H0 is cut to end at TSTOP
// (a TSTOP at T would otherwise cut H0 to 0 and pass the second test).
// Returns 0 with HMIN and H0 set, or 1 after a refusal by REFUSE with ARGS,
// its value in RESULT.
int dasslFirstCall(const int* NEQ, const double* T, const double* TOUT, const int* INFO,
                   const double* RTOL, const double* ATOL, const double* Y, const double* YPRIME,
                   double* WT, double* RWORK, const IntegratorSettings* SET, const double* UROUND,
                   double* RPAR, int* IPAR, double* HMIN, double* H0, DasslRefusal REFUSE,
                   const void* ARGS, int* RESULT);

// Value YOUT and first derivative YPOUT at XOUT of the interpolating
// polynomial of order KOLD through the history PHI, PSI at X. Returns 0.
int dasslInterpolate(const double* X, const double* XOUT, double* YOUT, double* YPOUT,
                     const int* NEQ, const int* KOLD, const double* PHI, const double* PSI);

// DELTA := (iteration matrix)^-1 * DELTA with the factors in WM (MTYPE 1, 2
// by DGESL, 4, 5 by DGBSL; 3 leaves DELTA). Returns 0.
int dasslSolve(const int* NEQ, double* DELTA, const double* WM, const int* IWM);

// RPDAZ8: forms the iteration matrix dF/dY + CJ * dF/dYPRIME at X, Y, YPRIME
// (DELTA holds the residual there) in WM by the MTYPE of IWM(4) and factors
// it. The difference quotients (MTYPE 2, 5) perturb Y(i) by DEL and
// YPRIME(i) by CJ*DEL together, so the matrix is right for every residual;
// E is work space (NEQ). IER := 0 or the zero-pivot index; IRES < 0 when a
// residual call for a difference column failed (then nothing is factored).
// jacobianFlag: 1 on entry, the column number during a dense difference
// column, 0 on every exit. Y and YPRIME are restored on every exit.
int RPDAZ8(const int* NEQ, const double* X, double* Y, double* YPRIME, const double* DELTA,
           const double* CJ, const double* H, int* IER, const double* WT, double* E, double* WM,
           int* IWM, ModelCallControl* CTRL, IntegratorResidual RES, int* IRES,
           const double* UROUND, IntegratorDaeJacobian JAC, double* RPAR, int* IPAR,
           const int* NTEMP);

// RPDAZ3: makes YPRIME consistent with Y at X by one backward Euler step of
// size H (damped Newton iteration). Success: IDID = 1, X, Y, YPRIME those at
// the end of the step, H the step size used. Failure: IDID = -12, X, Y,
// YPRIME restored. PHI (2 columns), DELTA, E are work space.
int RPDAZ3(double* X, double* Y, double* YPRIME, const int* NEQ, ModelCallControl* CTRL,
           IntegratorResidual RES, IntegratorDaeJacobian JAC, double* H, double* WT, int* IDID,
           double* RPAR, int* IPAR, double* PHI, double* DELTA, double* E, double* WM, int* IWM,
           const double* HMIN, const double* UROUND, const int* NONNEG, const int* NTEMP);

// RPDAZ5: one step from X (repeated inside with smaller steps when an
// attempt fails). Success: IDID = 1, X the new time, Y and YPRIME the
// corrected values there, H the proposed next step, HOLD = HUSED the step
// taken; drvStepAccepted ran once with the new X. Failure: IDID -6..-11, X,
// PHI and PSI restored and Y, YPRIME interpolated at X. JSTART = 0 starts
// the method (and becomes 1).
int RPDAZ5(double* X, double* Y, double* YPRIME, const int* NEQ, ModelCallControl* CTRL,
           IntegratorResidual RES, IntegratorDaeJacobian JAC, double* H, double* HUSED, double* WT,
           int* JSTART, int* IDID, double* RPAR, int* IPAR, double* PHI, double* DELTA, double* E,
           double* WM, int* IWM, double* ALPHA, double* BETA, double* GAMMA, double* PSI,
           double* SIGMA, double* CJ, double* CJOLD, double* HOLD, double* S, const double* HMIN,
           const double* UROUND, int* IPHASE, int* JCALC, int* K, int* KOLD, int* NS,
           const int* NONNEG, const int* NTEMP);

// The parts of one BDF step that RPDAZ5 and the step of the variants with
// a corrector of their own (RPDAC2) share.
//
// dasslStepCoefficients: the coefficients ALPHA, BETA, GAMMA, PSI, SIGMA of
// order K for the step H (NS, the steps taken with constant step size,
// updated from HOLD and KOLD), ALPHAS = -sum 1/j, ALPHA0 = -sum ALPHA(j) and
// the error constant CK; PHI scaled to PHI* for the changed step sizes.
// Returns NS + 1, the first column that was scaled.
int dasslStepCoefficients(const int* NEQ, double H, double HOLD, int K, int KOLD, int* NS,
                          double* ALPHA, double* BETA, double* GAMMA, double* PSI, double* SIGMA,
                          double* PHI, double* ALPHAS, double* ALPHA0, double* CK);
// dasslPredict: the predicted Y and YPRIME of order K from PHI* and GAMMA.
void dasslPredict(const int* NEQ, int K, const double* PHI, const double* GAMMA, double* Y,
                  double* YPRIME);
// dasslRestoreHistory: undoes the scaling of PHI (columns NSP1..K+1) and
// the update of PSI after a failed attempt with step H.
void dasslRestoreHistory(const int* NEQ, int K, int NSP1, double H, const double* BETA, double* PSI,
                         double* PHI);
// The error estimates of an attempt of order K: the order KNEW they
// suggest, the estimate EST at that order, ERKM1 and the weighted TERK,
// TERKM1 of the published order selection.
struct DasslErrorEstimates {
  int k, knew;
  double est, erkm1, terk, terkm1;
};
// dasslNextOrderAndStep: after an accepted step of order E.k (KDIFF = K -
// KOLD before it, NS steps at constant step size): the order K and step H
// of the next step (the published selection: start-up phase doubling,
// lowering, raising on the estimate at order K+1) and the update of PHI by
// the correction E. DELTA is scratch.
void dasslNextOrderAndStep(const int* NEQ, const DasslErrorEstimates& E, int KDIFF, int MAXORD,
                           int NS, const double* WT, const double* CORRECTION, double* PHI,
                           double* DELTA, int* K, int* IPHASE, double* H, double* RPAR, int* IPAR);
// dasslErrorTestFailed: the order and step after the NEF-th error-test
// failure of a step (KNEW and EST of the estimates).
void dasslErrorTestFailed(int NEF, int KNEW, double EST, int* K, double* H);

// The increment of a dense difference column of the family (for
// methodDifferenceColumns): sqrt(UROUND) * max(|Y(j)|, |H*YPRIME(j)|,
// |WT(j)|) with the sign of H*YPRIME(j). DATA: a DasslIncrement.
struct DasslIncrement {
  const double* YPRIME;
  const double* WT;
  double H;
  double squr;  // sqrt(UROUND)
};
double dasslColumnIncrement(int j, double yj, const void* data);

// RPDAB2: root check of the root-finding drivers. JOB 1 at the start, 2 at
// the start of a continuation call, 3 after a step. IRT out: 0 nothing,
// 1 a root (RWORK(41) = T0 is the root, Y and YP interpolated there, JROOT
// set), -1 (JOB 1 only) G is zero at T and just after T. G0, G1, GX: NG
// values each. Uses RWORK(41..44) and IWORK(16, 18..20) (DasslRootSlot).
int RPDAB2(const int* JOB, ModelCallControl* CTRL, IntegratorIndicators G, const int* NG,
           const int* NEQ, const double* TN, const double* TOUT, double* Y, double* YP,
           const double* PHI, const double* PSI, const int* KOLD, double* G0, double* G1,
           double* GX, const int* JCROSS, int* JROOT, int* IRT, const double* UROUND,
           const int* INFO3, double* RWORK, int* IWORK, double* RPAR, int* IPAR);

// dasslRootLocate: one step of the modified regula falsi (Illinois) search
// for the first root of the NG indicators in (X0, X1], by reverse
// communication. JFLAG in: 0 start, 1 GX = G(X) has been evaluated. JFLAG
// out: 1 evaluate G at X into GX and call again; 2 root at X (JROOT set);
// 3 a zero at X1 without sign change (JROOT set); 4 no root in (X0, X1].
// A sign change of indicator i counts only in the direction JCROSS(i)
// allows (1 rising, -1 falling, 0 both); exact zeros count always. A trial
// point within TOL of TOUT is moved onto TOUT when TOL < HMIN/2. X0, G0 and
// X1, G1 are updated during the search. Returns 0.
int dasslRootLocate(const int* NG, const double* HMIN, int* JFLAG, double* X0, double* X1,
                    double* G0, double* G1, double* GX, double* X, const int* JCROSS, int* JROOT,
                    int* IMAX, int* LAST, double* ALPHA, double* X2, const double* TOL,
                    const double* TOUT);

// ---------------------------------------------------------------------------
// The drivers of the family: DASSL's RPDAA1 and RPDAB1, ODASSL's RPDAC1 and
// RPDAB1_odassl, the inline DAE solver's RPDAA1_inline. Each entry checks
// its arguments, lays out its work arrays and calls dasslDrive with its
// policy and its step; dasslDrive does the rest (the start of a first call,
// the stop tests of a continuation call, the step loop with the step-event
// poll and the root check, the returns and the statistics).
// ---------------------------------------------------------------------------

// The arguments of a driver call (the calling sequence of the entries; NY is
// NEQ for DASSL and the inline solver; G, NG, JCROSS, JROOT null without
// root finding).
struct DasslArgs {
  const char* name;  // traced on a fatal exit
  bool roots;
  IntegratorResidual RES;
  const int* NEQ;
  const int* NY;
  double* T;
  double* Y;
  double* YPRIME;
  const double* TOUT;
  IntegratorInfo* INFO;
  double* RTOL;
  double* ATOL;
  IntegratorSettings* SET;
  IntegratorStatistics* ST;
  int* IDID;
  double* RWORK;
  const int* LRW;
  int* IWORK;
  const int* LIW;
  double* RPAR;
  int* IPAR;
  IntegratorDaeJacobian JAC;
  IntegratorIndicators G;
  const int* NG;
  const int* JCROSS;
  int* JROOT;
};

// The slices of RWORK a driver works on, laid out once per call by
// dasslLayout, and the control words its callbacks receive.
struct DasslWork {
  int n;  // unknowns (NY): the length of E, WT and the columns of PHI
  double *DELTA, *G0, *G1, *GX, *BLOCK, *E, *WT, *PHI, *WM, *PSI;
  ModelCallControl* ctrl;
};

// From RWORK(41) (RWORK(51) with root finding): DELTA (NEQ), G0, G1, GX (NG
// each, root finding only), BLOCK (LBLOCK), E, WT (NY each), PHI (NY x
// (MAXORD+1)), WM. MAXORD is IWORK(3).
DasslWork dasslLayout(const DasslArgs& a, int lblock, ModelCallControl* ctrl);

// What the Parts let differ between the drivers.
struct DasslPolicy {
  int maxSteps;         // IDID -1 after this many steps in one call (500; RPDAC1 5000)
  bool tstopShort;      // RPDAC1: steps end short of TSTOP, which is returned without interpolation
  bool tstopSnap;       // RPDAA1: a step past TSTOP by less than HMIN ends on TSTOP
  int rootFlagSlot;     // IWORK slot of IRFND (DASSL 18, ODASSL 21; the root check uses 18)
  bool pollAtStepTime;  // DASSL polls at TN of the step just taken, ODASSL at the call's T
  bool finalPoll;       // DASSL polls once more at a successful return (IDID 1..3)
  bool solutionAtTn;  // DASSL returns Y at TN on a weight or tolerance error before the first step
  bool stepRange;     // SETTINGS HMINUSED and HMAXUSED are written (not by ODASSL)
  // Consecutive first calls that ended at a root closer than HMIN to their
  // start (null: not counted). Past 2*NG + 10 of them in a row the indicators
  // chatter and the root is refused as one too near the start.
  int* nearStartRoots;
};

// A driver's own numerical work: one BDF step (IDID 1, or -6..-11; HUSED the
// step taken) and, for INFO(11) = 1, the consistent initial derivative
// (IDID 1 or -12; null when the driver has none). Both return 0, or 1 after a
// fatal callback result.
struct DasslStepper {
  int (*step)(void* data, const DasslArgs& a, const DasslWork& w, double hmin, double uround,
              double* hused, int* IDID);
  int (*initialDerivative)(void* data, const DasslArgs& a, const DasslWork& w, double* h0,
                           double hmin, double uround, int* IDID);
  void* data;
};

// The refusal of an input error: message NUMBER with its REALS and INTS,
// the entry's name in the error trace, INFO(1) := -1. Returns 1.
int dasslRefuse(const DasslArgs& a, int number, const double* reals, const int* ints);

// The call's kind from INFO(1): FIRST true for 0, false for 1; refuses -1
// (message 21) and anything else (message 1). Returns 0, or 1 after a
// refusal.
int dasslCallKind(const DasslArgs& a, bool* first);

// The last checks of a first call, common to every driver: TOUT = T
// (message 18), HMAX not positive with INFO(7) = 1 (message 10). Returns 0,
// or 1 after a refusal.
int dasslFirstCallLimits(const DasslArgs& a);

// The checks of every call: the JCROSS values of a root driver (message
// 23) and the N tolerances (messages 6, 7, 8); then RWORK(1) := TSTOP.
// Returns 0, or 1 after a refusal.
int dasslEveryCallChecks(const DasslArgs& a, int n);

// The driver loop of the family for a call that passed its entry's checks.
// Returns 0 (IDID tells) or 1 (fatal, reported).
int dasslDrive(const DasslArgs& a, const DasslPolicy& policy, const DasslWork& w,
               const DasslStepper& m, bool first);

// The BDF step of the DASSL variants with a corrector of their own: ODASSL's
// RPDAC2 and the inline DAE solver's step share it. The corrector starts
// from the predicted Y, YPRIME at X; CJ is the leading coefficient in
// DASSL's form (-ALPHAS/H) and CJOLD the one of the iteration matrix (in and
// out); E (N) receives the change of Y (corrected - predicted). CONV out: 0
// converged, 1 not converged, 2 singular matrix, 3 singular for the third
// time in a row; IRES the last residual answer. Returns 0, or 1 fatal.
typedef int (*BdfCorrector)(void* data, double X, double H, double CJ, double* CJOLD, int* JCALC,
                            double* S, double UROUND, double* Y, double* YPRIME, double* E,
                            int* NRE, int* NJE, int* CONV, int* IRES);

// Everything the step works on: N unknowns, the history PHI (N x
// (MAXORD+1)), WT and E (N), DELTA (at least N) as scratch, the coefficient
// arrays and scalars in the caller's RWORK, the integer state in IWORK (K,
// KOLD, NS, IPHASE, JCALC as pointers; MAXORD, NST, NRE, NJE, ETF, CTF at
// their DasslIwmSlot positions).
struct BdfStep {
  int n;
  const char* name;  // traced on a fatal corrector result
  BdfCorrector corrector;
  void* data;
  double *X, *Y, *YPRIME, *H, *WT, *PHI, *DELTA, *E;
  double *ALPHA, *BETA, *GAMMA, *PSI, *SIGMA, *CJ, *CJOLD, *HOLD, *S;
  double HMIN, UROUND;
  int *IPHASE, *JCALC, *K, *KOLD, *NS, *IWORK, *JSTART;
  double* RPAR;
  int* IPAR;
};

// BDF step S over the slots of RWORK and IWORK and the slices of W (the
// integer state IPHASE and JCALC at the given IWORK slots).
BdfStep bdfStepOn(const DasslArgs& a, const DasslWork& w, int iphaseSlot, int jcalcSlot);

// RPDAC2: one step from X (repeated inside with smaller steps when an
// attempt fails). IDID 1: X, Y, YPRIME at the new time, H the next step,
// HOLD the step taken. IDID -6..-11: X restored, Y and YPRIME interpolated
// there. JSTART = 0 starts the method. No post-step hook. Returns 0, or 1
// after a fatal corrector result.
int RPDAC2(BdfStep& s, int* IDID);

// The step of a driver whose DATA is its BdfStep: RPDAC2 with HMIN and
// UROUND; HUSED := HOLD.
int dasslBdfStep(void* data, const DasslArgs& a, const DasslWork& w, double hmin, double uround,
                 double* hused, int* IDID);

#endif
