// The multistep solvers LSODE (methods LSODE1 and LSODE2, entry RPDOB1) and
// LSODAR (method LSODAR, entry RPDOC1): the process-wide solver records, the
// step routine, the Jacobian preparation, the corrector solve, the error
// weights, the norms, the coefficient tables and the interpolation shared by
// both entries.
//
// Conventions: the work arrays RWORK and IWORK and the positions LYH, LWM, ...
// are 1-based (the slots are named by LsodeSlot below and read through the
// accessors rw(k) and iw(k) of the entry); vectors
// handed to the routines (Y, YH, EWT, SAVF, ACOR, WM, IWM) are plain C arrays
// whose element (i) of the comments is [i-1]. YH holds the Nordsieck history:
// column j (1-based) at YH + (j-1)*NYH holds H^(j-1)/(j-1)! times the (j-1)-th
// derivative. EWT holds the reciprocals of the error weights.
#ifndef VANTREL_METHODS_LSODE_LSODE_H
#define VANTREL_METHODS_LSODE_LSODE_H

#include "methods/method.h"
#include "methods/services.h"

// ---------------------------------------------------------------------------
// Slots of the work arrays (1-based positions) and the INFO positions of the
// method beyond IntegratorInfoIndex. Slots marked "in" are copied from the
// driver's records at every call (only a first call reads them, TCRIT
// apart); "out" slots are written at every return that reaches the end.
//
// | name              | position | meaning                                         | default      |
// |-------------------|----------|-------------------------------------------------|--------------|
// | LSODE_RW_TCRIT    | RWORK 1  | in: stop time (TSTOP when INFO(4) = 1)          | 0            |
// | LSODE_RW_H0       | RWORK 5  | in: first step size (H0 when INFO(8) = 1)       | 0: computed  |
// | LSODE_RW_HMAX     | RWORK 6  | in: maximum step size (INFO(7))                 | 0: none      |
// | LSODE_RW_HMIN     | RWORK 7  | in: minimum step size (INFO(19))                | 0            |
// | LSODE_RW_HU       | RWORK 11 | out: step size used last                        |              |
// | LSODE_RW_HCUR     | RWORK 12 | out: step size to be tried next                 |              |
// | LSODE_RW_TCUR     | RWORK 13 | out: TN, the time the steps reached             |              |
// | LSODE_RW_TOLSF    | RWORK 14 | out: tolerance scale factor of an IDID -2       | 0            |
// | LSODAR_RW_TSW     | RWORK 15 | out: time of the last method switch             |              |
// | LSODE_RW_ARRAYS   | RWORK 21 | the solver's arrays: (LSODAR: G0, G1, GX,) YH,  |              |
// |                   |          | WM, EWT, SAVF, ACOR                             |              |
// | LSODE_IW_ML       | IWORK 1  | in: lower band width (ML when INFO(6) = 1)      | 0            |
// | LSODE_IW_MU       | IWORK 2  | in: upper band width (MU when INFO(6) = 1)      | 0            |
// | LSODE_IW_POLL     | IWORK 3  | 1: the last step end awaits the step-event poll | 0            |
// | LSODE_IW_MAXORD   | IWORK 5  | in, LSODE: maximum order (INFO(9))              | 0: 12 or 5   |
// | LSODAR_IW_IXPR    | IWORK 5  | in, LSODAR: switch-print flag (not printed)     | 0            |
// | LSODE_IW_MXSTEP   | IWORK 6  | in: steps per call (not read: 500)              | 0            |
// | LSODE_IW_MXHNIL   | IWORK 7  | in: T + H = T warnings (LSODAR reads it)        | 0; LSODAR 5  |
// | LSODAR_IW_MXORDN  | IWORK 8  | in: maximum Adams order (INFO(9))               | 0: 12        |
// | LSODAR_IW_MXORDS  | IWORK 9  | in: maximum BDF order (INFO(9))                 | 0: 5         |
// | LSODAR_IW_NGE     | IWORK 10 | out: indicator evaluations                      |              |
// | LSODE_IW_NST      | IWORK 11 | out: steps                                      |              |
// | LSODE_IW_NFE      | IWORK 12 | out: F evaluations                              |              |
// | LSODE_IW_NJE      | IWORK 13 | out: iteration matrices                         |              |
// | LSODE_IW_NQU      | IWORK 14 | out: order used last                            |              |
// | LSODE_IW_NQCUR    | IWORK 15 | out: order to be tried next                     |              |
// | LSODE_IW_IMXER    | IWORK 16 | out: component of the largest weighted error    |              |
// | LSODE_IW_LENRW    | IWORK 17 | out: RWORK length needed                        |              |
// | LSODE_IW_LENIW    | IWORK 18 | out: IWORK length needed                        |              |
// | LSODAR_IW_MUSED   | IWORK 19 | out: method of the last step (1 Adams, 2 BDF)   |              |
// | LSODAR_IW_MCUR    | IWORK 20 | out: method of the next step                    |              |
// | LSODE_IW_PIVOTS   | IWORK 21 | the pivots of the iteration matrix (N)          |              |
// | LSODE_WM_SRUR     | WM 1     | sqrt(UROUND), the relative increment            |              |
// | LSODE_WM_MATRIX   | WM 3     | the iteration matrix and its LU factors         |              |
// | LSODE_INFO_BANDED | INFO 6   | 1: banded iteration matrix (ML, MU in STATS)    | 0            |
// | LSODE_INFO_SWITCH | INFO 17  | LSODE: 1 swaps the iteration (Adams: chord,     | 0            |
// |                   |          | BDF: functional)                                |              |
enum LsodeSlot {
  LSODE_RW_TCRIT = 1,
  LSODE_RW_H0 = 5,
  LSODE_RW_HMAX = 6,
  LSODE_RW_HMIN = 7,
  LSODE_RW_HU = 11,
  LSODE_RW_HCUR = 12,
  LSODE_RW_TCUR = 13,
  LSODE_RW_TOLSF = 14,
  LSODAR_RW_TSW = 15,
  LSODE_RW_ARRAYS = 21,
  LSODE_IW_ML = 1,
  LSODE_IW_MU = 2,
  LSODE_IW_POLL = 3,
  LSODE_IW_MAXORD = 5,
  LSODAR_IW_IXPR = 5,
  LSODE_IW_MXSTEP = 6,
  LSODE_IW_MXHNIL = 7,
  LSODAR_IW_MXORDN = 8,
  LSODAR_IW_MXORDS = 9,
  LSODAR_IW_NGE = 10,
  LSODE_IW_NST = 11,
  LSODE_IW_NFE = 12,
  LSODE_IW_NJE = 13,
  LSODE_IW_NQU = 14,
  LSODE_IW_NQCUR = 15,
  LSODE_IW_IMXER = 16,
  LSODE_IW_LENRW = 17,
  LSODE_IW_LENIW = 18,
  LSODAR_IW_MUSED = 19,
  LSODAR_IW_MCUR = 20,
  LSODE_IW_PIVOTS = 21,
  LSODE_WM_SRUR = 1,
  LSODE_WM_MATRIX = 3,
  LSODE_INFO_BANDED = 6,
  LSODE_INFO_SWITCH = 17
};

// The solver state of LSODE, shared with LSODAR: only one multistep
// integration is active at a time.
struct MultistepState {
  // saved step values
  double CONIT, CRATE, EL[13], ELCO[12][13], TESCO[12][3], HOLD, RMAX;
  // step scalars
  double CCMAX, EL0, H, HMIN, HMXI, HU, RC, TN, UROUND;
  // driver integers
  int ILLIN, INIT, LYH, LEWT, LACOR, LSAVF, LWM, LIWM, MXSTEP, MXHNIL, NHNIL, NTREP, NSLAST, NYH;
  // step integers
  int IALTH, IPUP, LMAX, MEO, NQNYH, NSLP, ICF, IERPJ, IERSL, JCUR, JSTART, KFLAG, L, METH, MITER,
      MAXORD, MAXCOR, MSBP, MXNCF, N, NQ, NST, NFE, NJE, NQU;
  // kept between the step and its failure handling
  int IREDO, IRET, NCF;
  double DSM;
  // band widths of a banded iteration matrix
  int ML, MU;
  // 1 when a first call ended before its first step because the tolerances
  // were too small (IDID -2, RTOL and ATOL raised): the next call, made with
  // INFO(1) = 1, starts the integration afresh with the raised tolerances.
  int RESTART;
};

// The root-finding and method-switching state of LSODAR.
struct LsodarState {
  // root finding
  double ALPHA, X2, T0, TLAST, TOUTC;
  int LG0, LG1, LGX, IMAX, LAST, IRFND, ITASKC, NGC, NGE;
  // method switching
  double TSW, PDEST, PDLAST, RATIO, CM1[12], CM2[5], PDNORM, PNORM;
  int INSUFR, INSUFI, IXPR, ICOUNT, IRFLAG, JTYP, MUSED, MXORDN, MXORDS;
};

extern MultistepState multistepState;
extern LsodarState lsodarState;

// Zeroes both records: a first call (INFO(1) = 0) and every test start clean.
void multistepStateReset();

// The step routine variant: LSODE's (RMS norm, fixed method) or LSODAR's
// (max norm, Lipschitz estimate, stability-limited Adams steps, method switch).
enum MultistepKind { multistepLsode = 0, multistepLsodar = 1 };

// One step (DSTODE / DSTODA). Y: N doubles of work space (the predicted and
// corrected state); YH: the history; EWT, SAVF, ACOR: N doubles each; WM, IWM:
// the iteration matrix (WM(1) = sqrt(UROUND), WM(3..) the factors) and its
// pivots. KFLAG tells the outcome (0 step taken, -1 error test failed
// repeatedly, -2 corrector failed repeatedly). Returns 0, or 1 after a fatal
// model failure (reported by the callback).
int lsodeStep(const int* NEQ, double* Y, double* YH, const int* NYH, double* EWT, double* SAVF,
              double* ACOR, double* WM, int* IWM, ModelCallControl* ctrl, IntegratorRhs F,
              IntegratorOdeJacobian JAC, double* RPAR, int* IPAR);
int lsodarStep(const int* NEQ, double* Y, double* YH, const int* NYH, double* EWT, double* SAVF,
               double* ACOR, double* WM, int* IWM, ModelCallControl* ctrl, IntegratorRhs F,
               IntegratorOdeJacobian JAC, double* RPAR, int* IPAR);

// The iteration matrix I - H*EL0*J and its LU factors (DPREPJ / DPRJA, the
// latter also computes PDNORM). Y is the predicted state, SAVF gets F there.
// Returns 0 (IERPJ tells a singular matrix) or 1 (fatal model failure).
// FTEM: N doubles of work space.
int lsodePrepareJacobian(MultistepKind kind, const int* NEQ, double* Y, const double* YH,
                         double* EWT, double* SAVF, double* FTEM, double* WM, int* IWM,
                         ModelCallControl* ctrl, IntegratorRhs F, IntegratorOdeJacobian JAC,
                         double* RPAR, int* IPAR);

// Solves with the iteration matrix: X := (I - H*EL0*J)^-1 X.
void lsodeSolveCorrector(const double* WM, const int* IWM, double* X);

// EWT(i) := RTOL(i)*|YCUR(i)| + ATOL(i); ITOL 1 scalar RTOL and ATOL, 2 scalar
// RTOL and vector ATOL, 3 vector RTOL and scalar ATOL, 4 both vectors.
void lsodeErrorWeights(int N, int ITOL, const double* RTOL, const double* ATOL, const double* YCUR,
                       double* EWT);
// sqrt(sum((V(i)*W(i))^2)/N).
double lsodeRmsNorm(int N, const double* V, const double* W);
// max(|V(i)*W(i)|).
double lsodarMaxNorm(int N, const double* V, const double* W);
// Norm of a full matrix consistent with the weighted max-norm:
// max over i of W(i) * sum over j of |A(i,j)|/W(j).
double lsodarFullMatrixNorm(int N, const double* A, const double* W);
// The same over a band matrix: A(MU+1+i-j, j) (leading dimension NRA) holds
// element (i,j) for j-MU <= i <= j+ML.
double lsodarBandMatrixNorm(int N, const double* A, int NRA, int ML, int MU, const double* W);

// The Adams (METH 1, orders 1..12) or BDF (METH 2, orders 1..5) coefficients:
// ELCO[nq-1][i-1] is EL(i) of order nq, TESCO[nq-1][k-1] the test constants.
void lsodeCoefficients(int METH, double ELCO[12][13], double TESCO[12][3]);

// DKY := the K-th derivative of the interpolating polynomial at T. Messages
// 48 (K out of 0..NQ) and 49 (T outside the last step) end with result 1.
int RPDOZ3(const double* T, const int* K, const double* YH, const int* NYH, double* DKY);

// The root check of LSODAR around a step (JOB 1 first call, 2 continuation,
// 3 after a step). IRT out: 0 nothing, 1 root found (T0, Y at the root,
// JROOT set), -1 root too near the initial point. Returns 0 or 1 (fatal).
int RPDOC4(const int* JOB, ModelCallControl* ctrl, IntegratorIndicators G, const int* NEQ,
           double* Y, const double* YH, const int* NYH, double* G0, double* G1, double* GX,
           const int* JCROSS, int* JROOT, int* IRT, double* RPAR, int* IPAR);

// The shared entry body of RPDOB1 (kind LSODE) and RPDOC1 (kind LSODAR, with
// G, NG, JCROSS and JROOT): checks INFO, decodes the options, copies them
// into the work-array slots and runs the core (a first call: the set-up with
// the layout of the work arrays; a continuation: the task handling; then the
// steps and the return). Tolerances too small for the unit roundoff are
// raised in RTOL and ATOL by the scale factor SETTINGS->TOLSCALE (IDID -2);
// when that happens before the first step, the next call (INFO(1) = 1)
// starts the integration afresh with them.
int multistepDriver(MultistepKind kind, IntegratorRhs F, const int* NEQ, double* T, double* Y,
                    const double* TOUT, IntegratorInfo* INFO, double* RTOL, double* ATOL,
                    IntegratorSettings* SETTINGS, IntegratorStatistics* STATS, int* IDID,
                    double* RWORK, const int* LRW, int* IWORK, const int* LIW, double* RPAR,
                    int* IPAR, IntegratorOdeJacobian JAC, IntegratorIndicators G, const int* NG,
                    const int* JCROSS, int* JROOT);

#endif
