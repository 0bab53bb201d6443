// The interface between the integration driver and the integration methods:
// everything the two exchange, and nothing of the driver's state.
//
// - IdidCode: the result of a call.
// - IntegratorInfo (with the names of its INFO positions),
//   IntegratorSettings and IntegratorStatistics: the option vector and the
//   records the driver prepares and the method reports into.
// - ModelCallControl (dsblock/modelcall.h): the three control words passed
//   first to every callback.
// - The callback types through which a method evaluates the model.
// - The method entries, one calling sequence per method family.
//
// A method includes this header, methods/services.h (the services it may
// call) and methods/common/methodcommon.h (the shared stateless helpers);
// nothing of integration/. The driver knows a method only through its row of
// the method table (integration/methodtable.cpp): name, properties, work-size
// rule, option set-up and the call adapter that passes the entry's argument
// list. Adding a method: fill its folder under methods/ and give its row the
// work-size rule (and option set-up where it needs one).
//
// Conventions: classic calling style, every argument by address. Vectors are
// plain C arrays; where comments write Y(i), INFO(k), PD(i,j) the index is
// 1-based (element Y[i-1], INFO->at(k) = INFO->info[k-1],
// PD[(i-1) + (j-1)*NROWPD]).
//
// Scaling: the methods work on scaled states Y(i) = x(i) / xScale(i) and
// scaled derivatives YPRIME(i) = xd(i) / xScale(i). The callbacks unscale
// before calling the model and scale its results back.
#ifndef VANTREL_METHODS_METHOD_H
#define VANTREL_METHODS_METHOD_H

#include "dsblock/modelcall.h"

// ---------------------------------------------------------------------------
// IDID: the result of a call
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
// Records exchanged between the driver and the methods
// ---------------------------------------------------------------------------
enum { kIntegratorInfoLength = 25 };

// The INFO positions the driver sets (1-based). All other elements are 0
// when the driver starts an integration; their use belongs to the method.
//
// | position          | k  | meaning                                               |
// |-------------------|----|-------------------------------------------------------|
// | INFO_START        | 1  | 0 first call (start, restart), 1 continue, -1 error   |
// | INFO_VECTOR_TOL   | 2  | 1: RTOL and ATOL are vectors (always)                 |
// | INFO_ONE_STEP     | 3  | 1: return after every step (grid 3)                   |
// | INFO_TSTOP        | 4  | 1: do not step past SETTINGS->TSTOP                   |
// | INFO_JACOBIAN     | 5  | 1: the JAC callback gives the Jacobian                |
// | INFO_BANDED       | 6  | 1: banded iteration matrix (DASSL)                    |
// | INFO_HMAX         | 7  | 1: SETTINGS->HMAX given (fixed step: the step)        |
// | INFO_H0           | 8  | 1: SETTINGS->H0 given                                 |
// | INFO_MAXORD       | 9  | 1: STATS->MAXORD given (fixed step: the order)        |
// | INFO_NONNEGATIVE  | 10 | 1: keep Y >= 0 (DASSL family)                         |
// | INFO_INITIAL_YPRIME | 11 | 1: compute a consistent YPRIME first (DASSL family) |
// | INFO_ROW_SCALING  | 12 | 1: scale the rows ML..MU of the matrix (ODASSL)       |
// | INFO_BDF          | 16 | 1: backward differentiation formulas (LSODE2)         |
// | INFO_STEP_EVENTS  | 18 | 1: poll the model for step events after every step    |
// | INFO_HMIN         | 19 | 1: SETTINGS->HMIN given                               |
// | INFO_INLINE       | 20 | 1: inline DAE model                                   |
enum IntegratorInfoIndex {
  INFO_START = 1,
  INFO_VECTOR_TOL = 2,
  INFO_ONE_STEP = 3,
  INFO_TSTOP = 4,
  INFO_JACOBIAN = 5,
  INFO_BANDED = 6,
  INFO_HMAX = 7,
  INFO_H0 = 8,
  INFO_MAXORD = 9,
  INFO_NONNEGATIVE = 10,
  INFO_INITIAL_YPRIME = 11,
  INFO_ROW_SCALING = 12,
  INFO_BDF = 16,
  INFO_STEP_EVENTS = 18,
  INFO_HMIN = 19,
  INFO_INLINE = 20
};

// INFO(1..25): info[k-1] is INFO(k); at(k) reads and writes it 1-based.
struct IntegratorInfo {
  int info[kIntegratorInfoLength];
  int& at(int k) { return info[k - 1]; }
  int at(int k) const { return info[k - 1]; }
};

// Step-size settings and results (a record of 15 doubles, in this order).
struct IntegratorSettings {
  double TSTOP;     // in: time not to be passed (INFO(4))
  double HMAX;      // in: maximum step size (INFO(7)); fixed-step methods: the step
  double H0;        // in: first step size (INFO(8))
  double HLAST;     // out: step size used last
  double HNEXT;     // out: step size to be tried next
  double TOLSCALE;  // out: factor by which the tolerances were increased (IDID -2)
  double TCUR;      // out: time reached by the integrator
  double TSWITCH;   // reserved (LSODAR: time of its last method switch)
  double HMINUSED;  // out: smallest step size used (DAE solvers)
  double HMAXUSED;  // out: largest step size used (DAE solvers)
  double reserved[4];
  double HMIN;  // in: minimum step size (INFO(19))
};

// Counters and order settings (a record of 16 ints, in this order). The
// driver resets ORDLAST, NFE, NGE, NJE and NSTEP at every start and restart.
struct IntegratorStatistics {
  int ML, MU;   // in: band widths (not used by the driver)
  int MAXORD;   // in: maximum order (INFO(9))
  int MAXORD2;  // in: second maximum order (LSODAR stiff part)
  int ORDLAST;  // out: order used last
  int ORDNEXT;  // out: order to be used next
  int NFE;      // out: right-hand-side or residual evaluations
  int NGE;      // out: indicator evaluations
  int NJE;      // out: Jacobian evaluations
  int reserved1;
  int NSTEP;  // out: steps taken
  int IMXER;  // reserved (LSODE/LSODAR: component of largest local error)
  int NETF;   // out: error-test failures
  int NCFN;   // out: convergence failures
  int MUSED;  // out: method of the last step (LSODAR: 1 Adams, 2 BDF)
  int MCUR;   // out: method for the next step (LSODAR)
};

// ---------------------------------------------------------------------------
// Callback types. Every callback returns 0 on success and 1 on a fatal
// failure (message printed, error level kErrorLevelReported stored and the
// routine name recorded in the error trace; see methods/services.h). CTRL:
// the method's ModelCallControl record; after the call it holds the driver's
// control words. RPAR/IPAR: one double and one integer passed through;
// nobody reads them.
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

// One set of callbacks: the driver's (integration/integrator.h) evaluate the
// model; tests wrap their own functions in one.
struct IntegratorCallbacks {
  IntegratorRhs f;                     // aadsff
  IntegratorMexxProblem fMexx;         // aadsff_mexx
  IntegratorResidual res;              // AADSFD
  IntegratorInlineResidual resInline;  // AADSFI
  IntegratorIndicators g;              // AADSFH
  IntegratorOdeJacobian jacOde;        // AADSJ1
  IntegratorDaeJacobian jacDae;        // AADSJ2
};

// ---------------------------------------------------------------------------
// Method entries. Every entry returns 0 when IDID tells the outcome and 1
// after a fatal failure that was already reported (INFO(1) = -1, the routine
// name in the error trace).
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
//
// RPDOA1 (DEABM): Adams-Bashforth-Moulton, orders 1..12, output by
// interpolation. Reads INFO(1..4) and INFO(18); RTOL/ATOL vectors when
// INFO(2) = 1, else scalars; TSTOP from SETTINGS when INFO(4) = 1. Needs
// LRW >= 130 + 21*NEQ, LIW >= 50. IDID: 1 one step (INFO(3) = 1), 2 TOUT
// reached by a step (or the start when T = TOUT), 3 TOUT by interpolation or
// at TSTOP, 5 step event; -1 500 step attempts in this call, -2 tolerances
// increased by SETTINGS->TOLSCALE, -3 an error weight is 0, -4 -1 with the
// problem looking stiff. Five calls in a row that leave T unchanged (IDID -2
// apart) make the sixth fail with message 24; a first call starts that
// count afresh. STATS: ORDLAST, ORDNEXT, NFE, NSTEP, NETF (failed steps).
//
// RPDOL1 (DOPRI5) and RPDOM1 (DOPRI8): Prince-Dormand 5(4) and 8(7) pairs,
// output points hit by shortening the step. Read INFO(1), INFO(3), INFO(18);
// RTOL(1) and ATOL(1) are the (scalar) tolerances. Need LRW >= 6*NEQ + 6
// (DOPRI5) or 8*NEQ + 6 (DOPRI8) and LIW >= 6. IDID: 1 one step, 2 TOUT
// reached, 5 step event; -1 500 steps in this call, -2 RTOL raised to
// 2*UROUND + 1e-14 (nothing integrated), -3 an error weight <= 0, -5 100
// output intervals in a row shorter than half the step, -6 a rejected step
// fell below 26*UROUND*|T|. A step costs 6 (DOPRI5) or 13 (DOPRI8)
// evaluations; STATS: NFE, NSTEP.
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

// 2, 3 LSODE1/LSODE2 (INFO(16) = 1: LSODE2), 7 GRK4T: the ODE sequence with
// the Jacobian last.
//
// RPDOR1 (GRK4T): the Rosenbrock method of Kaps and Rentrop, order 4(3).
// Every step takes the Jacobian (JAC when INFO(5) = 1, else NEQ difference
// quotients) and df/dt (one difference quotient) at its start. Reads INFO(1)
// to INFO(5), INFO(7), INFO(8), INFO(18); HMAX, H0 and TSTOP from SETTINGS.
// Needs LRW >= 2*NEQ*(NEQ + 3) + 3, LIW >= NEQ + 13. IDID: 1 one step, 2 TOUT
// reached by a full step, 3 by a short last step or an extrapolation, 5 step
// event; -1 500 steps in this call, -2 tolerances scaled up by
// SETTINGS->TOLSCALE, -3 an error weight is 0, -5 at least 11 steps cut by
// output points and more than 90 % of the steps, -6 T + 0.1 H = T. STATS:
// NFE (with the difference quotients), NJE, NSTEP (accepted), NETF
// (rejected).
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

// 8 DASSL without (RPDAA1) and with root finding (RPDAB1, used when the model
// declares indicators).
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

// 9 ODASSL: NEQ all equations of the active HDAE parts (NEQ >= NY), NY = NX
// states; without (RPDAC1) and with root finding (RPDAB1_odassl, used when
// the model declares indicators; the root-finding arguments as RPDAB1).
int RPDAC1(IntegratorResidual RES, const int* NEQ, const int* NY, double* T, double* Y,
           double* YPRIME, const double* TOUT, IntegratorInfo* INFO, double* RTOL, double* ATOL,
           IntegratorSettings* SETTINGS, IntegratorStatistics* STATS, int* IDID, double* RWORK,
           const int* LRW, int* IWORK, const int* LIW, double* RPAR, int* IPAR,
           IntegratorDaeJacobian JAC);
int RPDAB1_odassl(IntegratorResidual RES, const int* NEQ, const int* NY, double* T, double* Y,
                  double* YPRIME, const double* TOUT, IntegratorInfo* INFO, double* RTOL,
                  double* ATOL, IntegratorSettings* SETTINGS, IntegratorStatistics* STATS,
                  int* IDID, double* RWORK, const int* LRW, int* IWORK, const int* LIW,
                  double* RPAR, int* IPAR, IntegratorDaeJacobian JAC, IntegratorIndicators G,
                  const int* NG, const int* JCROSS, int* JROOT);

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
