// Every service of the rest of the system that an integration method may
// call, declared in one place. A method includes methods/method.h, this
// header and methods/common/methodcommon.h, and nothing else of the system
// (the LU routines of methods/linpack.h and the BLAS/LAPACK prototypes of
// methods/blas.h apart).
//
// | service                   | what it is for                                             |
// |---------------------------|------------------------------------------------------------|
// | rpderr_, RpderrNumber     | numbered integrator messages (the method's refusals)       |
// | msgPrint                  | a text of its own (0 text, 1 warning, 2 error)             |
// | msgErrorTrace             | the routine name of a fatal exit                           |
// | msgErrorClear             | forget a failure the method recovered from                 |
// | msgErrorSetLevel          | the stored error level back to 0 after a recovered failure |
// | kErrorLevelReported       | the error level a failing callback leaves behind           |
// | machineConstants          | UROUND and BIG (methods/machconst.h)                       |
// | jacobianFlag              | set while a difference quotient perturbs the model         |
// | drvStepAccepted           | the model's post-step update (DAE step routines)           |
// | drvPollStepEvent(Residual)| the step-event poll after a step (INFO(18))                |
// | simNormStatsAdd           | the error-norm statistics of a step's error estimate       |
// | AADSFH                    | the indicators, for a sequence without G (RPDOF1)          |
// | drvInlineIntegration      | the model's inline-integration switch                      |
// | drvAnticipationMode/Scale | event anticipation of the fixed-step methods               |
#ifndef VANTREL_METHODS_SERVICES_H
#define VANTREL_METHODS_SERVICES_H

#include "methods/machconst.h"
#include "methods/method.h"

// ---------------------------------------------------------------------------
// Messages and the error trace
// ---------------------------------------------------------------------------

// Numbers of the integrator catalogue rpderr_ (the texts are the
// catalogue's; "%d", "%e" take the INTS and REALS of the call in order).
enum RpderrNumber {
  RPDERR_INFO_NOT_0_OR_1 = 1,       // some element of INFO is not zero or one
  RPDERR_NEQ = 2,                   // ints: NEQ <= 0
  RPDERR_MAXORD = 3,                // ints: MAXORD out of range
  RPDERR_RWORK_SHORT = 4,           // ints: length needed, actual length of RWORK
  RPDERR_IWORK_SHORT = 5,           // ints: length needed, actual length of IWORK
  RPDERR_RTOL_NEGATIVE = 6,         // some RTOL(i) < 0
  RPDERR_ATOL_NEGATIVE = 7,         // some ATOL(i) < 0
  RPDERR_TOL_ALL_ZERO = 8,          // all RTOL and ATOL are zero
  RPDERR_TSTOP_BEFORE_TOUT = 9,     // reals: TSTOP, TOUT
  RPDERR_HMAX_NEGATIVE = 10,        // reals: HMAX
  RPDERR_TOUT_BEFORE_T = 11,        // reals: TOUT, T
  RPDERR_H0_ZERO = 12,              // INFO(8) = 1 and H0 = 0
  RPDERR_WEIGHT_NOT_POSITIVE = 13,  // some error weight <= 0
  RPDERR_TOUT_TOO_CLOSE = 14,       // reals: TOUT, T
  RPDERR_TSTOP_BEFORE_T = 15,       // reals: TSTOP, T
  RPDERR_ML_RANGE = 16,             // ints: ML
  RPDERR_MU_RANGE = 17,             // ints: MU
  RPDERR_TOUT_EQUALS_T_FIRST = 18,  // reals: T (first call)
  RPDERR_NG_NEGATIVE = 19,          // ints: NG
  RPDERR_ROOT_AT_START = 20,        // a root too near the initial point
  RPDERR_ERROR_STATE = 21,          // INFO(1) = -1
  RPDERR_ILLEGAL_INPUT_5 = 22,      // five consecutive illegal inputs
  RPDERR_JCROSS = 23,               // ints: i; reals: JCROSS(i)
  RPDERR_NO_PROGRESS = 24,          // reals: T (five calls without progress)
  RPDERR_TOUT_EQUALS_T = 25,        // reals: T (continuation call)
  RPDERR_T_CHANGED = 26,            // reals: old T, new T
  RPDERR_DIRECTION_CHANGED = 27,    // reals: TOUT
  RPDERR_NOT_INITIALIZED = 28,      // INFO(1) = 1 without a first call
  RPDERR_NEQ_INCREASED = 31,        // ints: old NEQ, new NEQ
  RPDERR_RWORK_TOO_SMALL_AT = 32,   // reals: T; ints: LRW
  RPDERR_IWORK_TOO_SMALL_AT = 33,   // reals: T; ints: LIW
  RPDERR_EWT_NOT_POSITIVE = 34,     // reals: T, EWT(i); ints: i (printed as a warning)
  RPDERR_H_TOO_SMALL = 36,          // reals: T, H (warning, no final newline)
  RPDERR_NEQ_NY = 37,               // ints: NEQ, NY (no text of its own)
  RPDERR_HMIN_NEGATIVE = 42,        // reals: HMIN
  RPDERR_EWT_NEGATIVE = 43,         // ints: i; reals: EWT(i)
  RPDERR_INTERPOLATION_ORDER = 48,  // ints: K
  RPDERR_INTERPOLATION_TIME = 49,   // reals: T, TCUR - HU, TCUR
  RPDERR_SUPPRESSED = 50            // ints: count (warning)
};

// rpderr_: integrator message NUMBER; 34, 36 and 50 are warnings, every
// other number an error. REALS/INTS may be null when the text takes none.
// Returns 1.
int rpderr_(const int* number, const double* reals, const int* ints);

// msgPrint: TEXT (NUL-terminated, with its line ends) at LEVEL 0 (text),
// 1 (warning) or 2 (error, framed by the error banner).
void msgPrint(int level, const char* text);

// msgErrorTrace: called with the routine NAME (NAMELEN characters) on every
// fatal exit. Returns 0.
int msgErrorTrace(const char* name, int nameLen);

// msgErrorClear: clears the stored error level (a failure the method
// recovered from must not be reported later). Returns 0.
int msgErrorClear();
// msgErrorSetLevel: the stored error level := *LEVEL. Returns 1. A method
// that recovered from a failing callback sets it back to 0, so that a later
// failure is not reported with the stale level.
int msgErrorSetLevel(const int* level);

// simNormStatsAdd: one error-norm evaluation of N components for the
// error-norm statistics of the run report: e_j = |SCALE * (DIVIDE ? B_j / A_j
// : A_j * B_j)| against NORM. Records only while the statistics are on.
void simNormStatsAdd(int n, const double* a, const double* b, double norm, double scale,
                     int divide);

// The error level a callback stores when the model failed and the failure
// was reported (the driver then adds no message of its own).
enum { kErrorLevelReported = 12345 };

// ---------------------------------------------------------------------------
// Flags of the model
// ---------------------------------------------------------------------------

// Non-zero while a difference-quotient Jacobian perturbs the model (the
// column number, 1-based, or 1); 0 otherwise. The model reads it. Set and
// cleared by methodDifferenceJacobian (methods/common/methodcommon.h).
extern int jacobianFlag;

// 1 when the model integrates itself inline (then the fixed-step methods
// check the indicators after every step even without indicators), else 0.
int drvInlineIntegration();
// Event anticipation of the fixed-step methods: mode 2 scales the Euler
// step by drvAnticipationScale() when that is not 0.
int drvAnticipationMode();
double drvAnticipationScale();

// ---------------------------------------------------------------------------
// Model services during a step
// ---------------------------------------------------------------------------

// drvStepAccepted: called by a DAE step routine after every step that passed
// its error test (T the new time); runs the model's post-step update.
void drvStepAccepted(const double* T);

// drvPollStepEvent: asks the model through F whether it requests a step
// event at (T, Y): CTRL(3) := 1, F into SCRATCH (NEQ doubles whose content is
// of no use afterwards). *REQUESTED := 1 when CTRL(3) came back as 1, else 0.
// The poll is not counted as an evaluation. Returns F's result (1: fatal).
int drvPollStepEvent(IntegratorRhs F, ModelCallControl* CTRL, const double* T, const double* Y,
                     double* SCRATCH, double* RPAR, int* IPAR, int* REQUESTED);
// The same poll through a DAE residual: IRES := 0, CTRL(3) := 1, RES into
// DELTA. Returns RES's result (1: fatal).
int drvPollStepEventResidual(IntegratorResidual RES, ModelCallControl* CTRL, const double* T,
                             const double* Y, const double* YPRIME, double* DELTA, double* RPAR,
                             int* IPAR, int* REQUESTED);

// AADSFH: the driver's indicator callback (an IntegratorIndicators),
// GOUT(1..NZ) at (T, Y). The fixed-step methods, whose calling sequence has
// no indicator argument, call it directly. Returns 0 or 1 (fatal).
int AADSFH(ModelCallControl* CTRL, const double* T, const double* Y, double* GOUT, double* RPAR,
           int* IPAR);

#endif
