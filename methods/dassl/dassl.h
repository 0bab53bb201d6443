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

// Integer slots of IWM that the core reads or writes (IWM is the driver's
// IWORK).
//
// | slot | name   | use                                                       |
// |------|--------|-----------------------------------------------------------|
// | 1    | ML     | lower band width (MTYPE 4, 5)                             |
// | 2    | MU     | upper band width (MTYPE 4, 5)                             |
// | 3    | MAXORD | maximum order 1..5                                        |
// | 4    | MTYPE  | kind of iteration matrix (table below)                    |
// | 11   | NST    | accepted steps                                            |
// | 12   | NRE    | residual evaluations (difference columns not counted)     |
// | 13   | NJE    | iteration matrices formed                                 |
// | 14   | ETF    | error-test failures                                       |
// | 15   | CTF    | convergence failures                                      |
// | 21.. | IPVT   | pivot vector of the LU factorisation (NEQ)                |
enum DasslIwmSlot {
  DASSL_ML = 1,
  DASSL_MU = 2,
  DASSL_MAXORD = 3,
  DASSL_MTYPE = 4,
  DASSL_NST = 11,
  DASSL_NRE = 12,
  DASSL_NJE = 13,
  DASSL_ETF = 14,
  DASSL_CTF = 15,
  DASSL_IPVT = 21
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
// NEQ < 1 or VMAX <= 0, else VMAX * sqrt(sum((V(i)/WT(i)/VMAX)^2) / NEQ).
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

#endif
