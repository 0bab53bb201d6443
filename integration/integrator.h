// The interface between the integration driver and the integration methods:
// the integrator's result code, the model callbacks that every method uses to
// evaluate the model, and the entry points of the fifteen methods.
//
// The records exchanged with every method (IntegratorInfo, IntegratorSettings,
// IntegratorStatistics, ModelCallControl) are defined with the driver state in
// integration/drvcommon.h.
//
// Conventions: classic calling style, every argument by address. Vectors are
// plain C arrays; where comments write Y(i), INFO(k), PD(i,j) the index is
// 1-based (element Y[i-1], INFO.info[k-1], PD[(i-1) + (j-1)*NROWPD]). CTRL is
// the caller's ModelCallControl record (computed level, auxiliaries-stored
// word, event poll).
//
// Scaling: the methods work on scaled states Y(i) = x(i) / xScale(i) and
// scaled derivatives YPRIME(i) = xd(i) / xScale(i). The callbacks unscale
// before calling the model and scale its results back.
#ifndef VANTREL_INTEGRATION_INTEGRATOR_H
#define VANTREL_INTEGRATION_INTEGRATOR_H

#include "integration/drvcommon.h"

// ---------------------------------------------------------------------------
// IDID: the integrator's result
// ---------------------------------------------------------------------------
enum IdidCode {
  IDID_STEP = 1,             // one step taken (INFO(3) = 1)
  IDID_TSTOP = 2,            // TSTOP, or TOUT by a step ending exactly there
  IDID_TOUT = 3,             // TOUT reached (as a rule by interpolation)
  IDID_ROOT = 4,             // a root of the indicator functions was found
  IDID_STEP_EVENT = 5,       // the model requested a step event during the poll
  IDID_MUCH_WORK = -1,       // too much work in one call: warning, continue
  IDID_TOL_SMALL = -2,       // tolerances too small, increased: warning, continue
  IDID_BAD_WEIGHT = -3,      // an error weight became <= 0: error
  IDID_STIFF = -4,           // the method judges the problem stiff: warning
  IDID_INTERVAL = -5,        // output interval too small for the method: warning
  IDID_ERROR_TEST = -6,      // repeated error-test failures: error
  IDID_CONVERGENCE = -7,     // repeated corrector convergence failures: error
  IDID_SINGULAR = -8,        // singular iteration matrix: error
  IDID_CONV_AFTER_ERR = -9,  // convergence failures after error-test failures
  IDID_IRES_M1 = -10,        // the residual returned IRES = -1 repeatedly
  IDID_IRES_M2 = -11,        // the residual returned IRES = -2
  IDID_INITIAL_XD = -12      // consistent initial derivatives not found
};

// ---------------------------------------------------------------------------
// Callback types. Every callback returns 0 on success and 1 on a fatal
// failure (message printed, error level 12345 stored by msgErrorSignal and
// the routine name recorded by msgErrorTrace). RPAR/IPAR: one double and one
// integer passed through; nobody reads them.
// ---------------------------------------------------------------------------

// Right-hand side of an ODE: YDOT := f(T, Y), scaled.
typedef int (*IntegratorRhs)(ModelCallControl* CTRL, const double* T, const double* Y, double* YDOT,
                             double* RPAR, int* IPAR);
// Problem function of MEXX: SELECT(1..3) choose the HDAE parts placed in F.
typedef int (*IntegratorMexxProblem)(ModelCallControl* CTRL, const int* SELECT, const double* T,
                                     const double* Y, double* F, double* RPAR, int* IPAR);
// DAE residual DELTA := F(T, Y, YPRIME); IRES out: 0 ok, -1 retry with a
// smaller step, -2 give up.
typedef int (*IntegratorResidual)(ModelCallControl* CTRL, const double* T, const double* Y,
                                  const double* YPRIME, double* DELTA, int* IRES, double* RPAR,
                                  int* IPAR);
// Inline-integration residual of IDASSL (X, XD unscaled; XI the solver's
// NXI extra iteration variables).
typedef int (*IntegratorInlineResidual)(ModelCallControl* CTRL, const double* T, double* X,
                                        double* XD, double* XI, const int* NXI, int* IRES);
// Indicator functions GOUT(1..NZ) at (T, Y).
typedef int (*IntegratorIndicators)(ModelCallControl* CTRL, const double* T, const double* Y,
                                    double* GOUT, double* RPAR, int* IPAR);
// ODE Jacobian PD(i,j) = d f_i / d y_j, column-major with leading dim NROWPD.
typedef int (*IntegratorOdeJacobian)(ModelCallControl* CTRL, const double* T, const double* Y,
                                     double* PD, const int* NROWPD, double* RPAR, int* IPAR);
// DAE iteration matrix PD = dF/dY + CJ * dF/dYPRIME.
typedef int (*IntegratorDaeJacobian)(ModelCallControl* CTRL, const double* T, const double* Y,
                                     const double* YPRIME, double* PD, const int* NROWPD,
                                     const double* CJ, double* RPAR, int* IPAR);

// The driver's model callbacks, handed to the methods.
struct IntegratorCallbacks {
  IntegratorRhs f;                     // aadsff
  IntegratorMexxProblem fMexx;         // aadsff_mexx
  IntegratorResidual res;              // AADSFD
  IntegratorInlineResidual resInline;  // AADSFI
  IntegratorIndicators g;              // AADSFH
  IntegratorOdeJacobian jacOde;        // AADSJ1
  IntegratorDaeJacobian jacDae;        // AADSJ2
};
extern const IntegratorCallbacks integratorCallbacks;

// ---------------------------------------------------------------------------
// The callbacks (model evaluation through block 1 of the DSblock interface)
// ---------------------------------------------------------------------------

// aadsff: ODE right-hand side. Reads the inputs at T, counts the evaluation
// in driverCommon.NFEVAL unless CTRL->eventPoll = 1, unscales Y into
// the result row's x, calls subroutine F and scales the derivatives into
// YDOT(1..NX). On return CTRL holds the driver's control words (after a poll
// eventPoll = 1 means the model requests a step event). Returns 0 or 1 (fatal).
int aadsff(ModelCallControl* CTRL, const double* T, const double* Y, double* YDOT, double* RPAR,
           int* IPAR);

// aadsff_mexx: MEXX problem function; SELECT(1) != 0 gives the F_1 part
// (scaled), SELECT(2) != 0 the active F_4 part, SELECT(3) != 0 the active
// F_5 part, one after the other in F. Returns 0 or 1 (fatal, name "aadsff").
int aadsff_mexx(ModelCallControl* CTRL, const int* SELECT, const double* T, const double* Y,
                double* F, double* RPAR, int* IPAR);

// AADSFD: DAE residual for FTYPE 0 (xd/xScale - YPRIME), 1 (F/xScale) and 2
// (HDAE parts packed). A model failure is not fatal: it prints "Solver will
// attempt to handle this problem." and sets IRES = -1. Another FTYPE: error
// -99, IRES = -2, returns 1. Otherwise returns 0.
int AADSFD(ModelCallControl* CTRL, const double* T, const double* Y, const double* YPRIME,
           double* DELTA, int* IRES, double* RPAR, int* IPAR);

// AADSFI: inline-integration residual (FTYPE 3 only). NXI larger than the
// inline capacity 5*NX+1: error 76, IRES = -2, returns 0. Model failure:
// returns 1 with IRES = -2. Otherwise IRES = 0, returns 0.
int AADSFI(ModelCallControl* CTRL, const double* T, double* X, double* XD, double* XI,
           const int* NXI, int* IRES);

// AADSFH: indicator functions into GOUT(1..NZ); also copied into the
// result row's z when lz = 1. The first argument is not read. At the time
// of the last evaluation the computed level is kept once after a derivative
// evaluation and reset for any further call; at a new time the inputs are
// refreshed. Returns 0 or 1 (fatal).
int AADSFH(ModelCallControl* CTRL, const double* T, const double* Y, double* GOUT, double* RPAR,
           int* IPAR);

// AADSJ1: ODE Jacobian through subroutine J, rescaled to the scaled states:
// PD(i,j) *= xScale(j) / xScale(i). Returns 0 or 1 (fatal).
int AADSJ1(ModelCallControl* CTRL, const double* T, const double* Y, double* PD, const int* NROWPD,
           double* RPAR, int* IPAR);

// AADSJ2: DAE iteration matrix through subroutine J (CJ passed; for an ODE
// model CJ is subtracted from the diagonal), rescaled as AADSJ1.
int AADSJ2(ModelCallControl* CTRL, const double* T, const double* Y, const double* YPRIME,
           double* PD, const int* NROWPD, const double* CJ, double* RPAR, int* IPAR);

// AADSJK: Jacobian restricted to index lists ROWS(1..NROWS), COLS(1..NCOLS)
// through subroutine K, rescaled like AADSJ1. Nothing in this system calls
// it. Returns 0 or 1 (fatal).
int AADSJK(ModelCallControl* CTRL, const double* T, const double* Y, const double* YPRIME,
           const double* CJ, double* PD, const int* ROWS, const int* NROWS, const int* COLS,
           const int* NCOLS, const int* LDPD);

// drvStepAccepted: called by the DAE step routine after every step that
// passed its error test; runs the model's post-step update.
void drvStepAccepted(const double* T);

// drvPrintInitial: prints the initial conditions, the scales, the inputs
// note and the communication time grid. Nothing in this system calls it.
void drvPrintInitial();

// ---------------------------------------------------------------------------
// Method entry points. Every entry returns 0 when IDID tells the outcome and
// 1 after a fatal failure that was already reported (INFO(1) = -1).
// ---------------------------------------------------------------------------

// 11..14 EULER, RKFIX2, RKFIX3, RKFIX4: fixed-step explicit Runge-Kutta of
// order MAXORD (INFO(9) = 1; 1..4, above 4 taken as 4; default 4) with the
// step HMAX (INFO(7) = 1 and HMAX > 0; else one step over the interval).
// Z: indicator values after the last step; ZOLD: values at the start of the
// call (sign changes between them are state events, IDID 4); NGEVAL: the
// caller's indicator-evaluation counter, incremented per evaluation.
// RWORK needs NEQ*(2*order-1) doubles. IDID out: 2, 4 or 5.
int RPDOF1(IntegratorRhs F, const int* NEQ, double* T, double* Y, const double* TOUT,
           IntegratorInfo* INFO, IntegratorSettings* SETTINGS, IntegratorStatistics* STATS,
           int* IDID, double* RWORK, const int* LRW, double* RPAR, int* IPAR, double* Z,
           const double* ZOLD, const int* NZ, int* NGEVAL);

// 1 DEABM, 5 DOPRI5, 6 DOPRI8: the ODE calling sequence.
int RPDOA1(IntegratorRhs F, const int* NEQ, double* T, double* Y, const double* TOUT,
           IntegratorInfo* INFO, double* RTOL, double* ATOL, IntegratorSettings* SETTINGS,
           IntegratorStatistics* STATS, int* IDID, double* RWORK, const int* LRW, int* IWORK,
           const int* LIW, double* RPAR, int* IPAR);
int RPDOL1(IntegratorRhs F, const int* NEQ, double* T, double* Y, const double* TOUT,
           IntegratorInfo* INFO, double* RTOL, double* ATOL, IntegratorSettings* SETTINGS,
           IntegratorStatistics* STATS, int* IDID, double* RWORK, const int* LRW, int* IWORK,
           const int* LIW, double* RPAR, int* IPAR);
int RPDOM1(IntegratorRhs F, const int* NEQ, double* T, double* Y, const double* TOUT,
           IntegratorInfo* INFO, double* RTOL, double* ATOL, IntegratorSettings* SETTINGS,
           IntegratorStatistics* STATS, int* IDID, double* RWORK, const int* LRW, int* IWORK,
           const int* LIW, double* RPAR, int* IPAR);

// 2, 3 LSODE1/LSODE2, 7 GRK4T: the ODE sequence with the Jacobian last.
int RPDOB1(IntegratorRhs F, const int* NEQ, double* T, double* Y, const double* TOUT,
           IntegratorInfo* INFO, double* RTOL, double* ATOL, IntegratorSettings* SETTINGS,
           IntegratorStatistics* STATS, int* IDID, double* RWORK, const int* LRW, int* IWORK,
           const int* LIW, double* RPAR, int* IPAR, IntegratorOdeJacobian JAC);
int RPDOR1(IntegratorRhs F, const int* NEQ, double* T, double* Y, const double* TOUT,
           IntegratorInfo* INFO, double* RTOL, double* ATOL, IntegratorSettings* SETTINGS,
           IntegratorStatistics* STATS, int* IDID, double* RWORK, const int* LRW, int* IWORK,
           const int* LIW, double* RPAR, int* IPAR, IntegratorOdeJacobian JAC);

// 4 LSODAR: as RPDOB1, then the indicators G, NG, the crossing directions
// JCROSS(1..NG) (-1, 0, +1) and the root flags JROOT(1..NG) (out).
int RPDOC1(IntegratorRhs F, const int* NEQ, double* T, double* Y, const double* TOUT,
           IntegratorInfo* INFO, double* RTOL, double* ATOL, IntegratorSettings* SETTINGS,
           IntegratorStatistics* STATS, int* IDID, double* RWORK, const int* LRW, int* IWORK,
           const int* LIW, double* RPAR, int* IPAR, IntegratorOdeJacobian JAC,
           IntegratorIndicators G, const int* NG, const int* JCROSS, int* JROOT);

// 8 DASSL without (RPDAA1) and with root finding (RPDAB1, used when NZMAX > 0).
int RPDAA1(IntegratorResidual RES, const int* NEQ, double* T, double* Y, double* YPRIME,
           const double* TOUT, IntegratorInfo* INFO, double* RTOL, double* ATOL,
           IntegratorSettings* SETTINGS, IntegratorStatistics* STATS, int* IDID, double* RWORK,
           const int* LRW, int* IWORK, const int* LIW, double* RPAR, int* IPAR,
           IntegratorDaeJacobian JAC);
int RPDAB1(IntegratorResidual RES, const int* NEQ, double* T, double* Y, double* YPRIME,
           const double* TOUT, IntegratorInfo* INFO, double* RTOL, double* ATOL,
           IntegratorSettings* SETTINGS, IntegratorStatistics* STATS, int* IDID, double* RWORK,
           const int* LRW, int* IWORK, const int* LIW, double* RPAR, int* IPAR,
           IntegratorDaeJacobian JAC, IntegratorIndicators G, const int* NG, const int* JCROSS,
           int* JROOT);

// 9 ODASSL: NEQ all equations of the active HDAE parts, NY = NX states; the
// root-finding arguments as RPDAB1.
int RPDAC1(IntegratorResidual RES, const int* NEQ, const int* NY, double* T, double* Y,
           double* YPRIME, const double* TOUT, IntegratorInfo* INFO, double* RTOL, double* ATOL,
           IntegratorSettings* SETTINGS, IntegratorStatistics* STATS, int* IDID, double* RWORK,
           const int* LRW, int* IWORK, const int* LIW, double* RPAR, int* IPAR,
           IntegratorDaeJacobian JAC, IntegratorIndicators G, const int* NG, const int* JCROSS,
           int* JROOT);

// 10 MEXX: DIMS = (NF_1, active NF_4, active NF_5).
int mexxDriver(IntegratorMexxProblem FPROB, const int* DIMS, double* T, double* Y, double* YPRIME,
               const double* TOUT, IntegratorInfo* INFO, double* RTOL, double* ATOL,
               IntegratorSettings* SETTINGS, IntegratorStatistics* STATS, int* IDID, double* RWORK,
               const int* LRW, int* IWORK, const int* LIW, double* RPAR, int* IPAR,
               IntegratorOdeJacobian JAC);

// 15 IDASSL: DIMS = (NX, NX - NF_1 for FTYPE != 0, else NX).
int RPDAA1_inline(IntegratorResidual RES, IntegratorInlineResidual RESI, const int* DIMS, double* T,
                  double* Y, double* YPRIME, const double* TOUT, IntegratorInfo* INFO, double* RTOL,
                  double* ATOL, IntegratorSettings* SETTINGS, IntegratorStatistics* STATS,
                  int* IDID, double* RWORK, const int* LRW, int* IWORK, const int* LIW,
                  double* RPAR, int* IPAR, IntegratorDaeJacobian JAC);

#endif
