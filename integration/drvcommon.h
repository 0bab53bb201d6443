// Process-wide records of the integration driver and its start-up: the
// experiment, method and result settings (ExperimentCommon), the driver state
// (DriverCommon), the queries of the table of the 15 integration methods
// (its rows: integration/methodtable.h), and the settings check.
//
// Conventions: WorkArea positions are 1-based (0 means "not allocated");
// entries named like INFO(k), DIM(k), NF_k are 1-based in the comments and
// stored at index k-1 of the C arrays unless said otherwise. The classic-style
// entry points take every argument by address and return 0; their status is
// in IERR.
#ifndef VANTREL_INTEGRATION_DRVCOMMON_H
#define VANTREL_INTEGRATION_DRVCOMMON_H

// The records exchanged with every method (IntegratorInfo,
// IntegratorSettings, IntegratorStatistics, ModelCallControl).
#include "methods/method.h"

// ---------------------------------------------------------------------------
// Integration methods
// ---------------------------------------------------------------------------
enum IntegrationMethod {
  METHOD_DEABM = 1,
  METHOD_LSODE1 = 2,
  METHOD_LSODE2 = 3,
  METHOD_LSODAR = 4,
  METHOD_DOPRI5 = 5,
  METHOD_DOPRI8 = 6,
  METHOD_GRK4T = 7,
  METHOD_DASSL = 8,
  METHOD_ODASSL = 9,
  METHOD_MEXX = 10,
  METHOD_EULER = 11,
  METHOD_RKFIX2 = 12,
  METHOD_RKFIX3 = 13,
  METHOD_RKFIX4 = 14,
  METHOD_IDASSL = 15
};
enum { kMethodCount = 15, kMethodNameLength = 8, kMethodDescriptionLength = 132 };

// The eight properties of a method, copied into ExperimentCommon whenever a
// method is selected.
struct MethodProperties {
  int modelClass;      // 0 ODE, 1 DAE, 2 HDAE, 3 inline DAE
  int stateEvents;     // 1: handles state events (root finding)
  int usesStepLimits;  // 1: uses h0, hmax and ordmax
  int usesHmin;        // 1: uses hmin
  int usesJacobian;    // 1: uses a Jacobian
  int daeMethod;       // 1: DAE method (needs consistent derivatives)
  int order;           // order; negative: variable up to the absolute value
  int fixedStep;       // 1: fixed step size
};

// ---------------------------------------------------------------------------
// Experiment, method and result settings (names as in the input file)
// ---------------------------------------------------------------------------
struct ExperimentCommon {
  // experiment and real method settings
  double StartTime, StopTime, Increment, Tolerance, MaxFixedStep;
  double hmax, hmin, h0, teps, eveps, delaym, tscale;
  // integer settings
  int nInterval;
  int Algorithm;  // selected method 1..15
  int nt, evuord, pdebug, fmax, ordmax, eviter, memkey, grid, dense, evgrid, evu, error, jac, xd0c,
      f3, f4, f5, debug, fexcep, shared;
  // properties of the selected method
  MethodProperties method;
  // the 13 result flags, in input-file order
  int lprec, lx, lxd, lu, ly, lz, lw, la, lperf, levent, lres, lshare, lform;
};

// ---------------------------------------------------------------------------
// Driver state
// ---------------------------------------------------------------------------
struct DriverCommon {
  // --- model and block (drvInitialize / drvSetDefaults) ---
  int IDBLO;        // block number (1)
  char NODE[8];     // node text, blank-padded
  int FTYPE;        // model type INFO(1): 0 ODE, 1 DAE, 2 HDAE, 3 inline DAE
  int stepEvents;   // INFO(2): the model signals step events
  int analyticJac;  // INFO(3) != 0: subroutines J and K compute the Jacobian
  int inputHandle;  // input-signal handle
  int GXD, KXD;     // derivative options declared by the model
  double UROUND;    // copy of machineConstants.UROUND

  // --- dimensions ---
  int NXMAX, NX, NU, NY, NZMAX, NZ, NW;
  int NDUSER, NIUSER, NLUSER;  // DIM(9..11)
  int NF[5];                   // HDAE part sizes NF_1..NF_5 (NF[k-1]); active sizes after kind 2/3
  int NFDECL[5];               // HDAE part sizes as declared, DIM(12..16)
  int DIMRES[4];               // DIM(17..20)
  int NEQ;                     // number of integrator equations
  int NROW;                    // result-row length 1 + 2*NX + NU + NY + NZ + NW
  int hdaeFlags[5];            // evaluate F_1/F_2, F_2 present, F_3 active, F_4 active, F_5 active

  // --- WorkArea positions (double view unless said otherwise) ---
  int posX0, posXD0, posXScale;  // start vectors (from the DSblock set-up)
  // result row: time, x, u, y, z, w, xd (NROW doubles) + 5*NX+1 inline work
  int posRow, posRowTime, posRowX, posRowU, posRowY, posRowZ, posRowW, posRowXD;
  int lenRow;  // NROW + 5*NX + 1
  // pre-event row, same layout, NROW doubles
  int posPre, posPreTime, posPreX, posPreU, posPreY, posPreZ, posPreW, posPreXD;
  // integrator vectors (0 when NX = 0)
  int posV1, lenV1, posXS, posXDS, posATOL, posRTOL;
  // integer view: crossing directions and root flags (0 when NZ = 0)
  int posHCROSS, posJROOT;
  // integrator work arrays of the selected method (IWORK: integer view)
  int posIWORK, LIW, posRWORK, LRW;

  // --- integrator records ---
  IntegratorInfo info;
  IntegratorSettings settings;
  IntegratorStatistics stats;
  ModelCallControl ctrl;
  int mexxDims[3];    // NF_1, active NF_4, active NF_5
  int idasslDims[2];  // NX, NX - NF_1 (FTYPE != 0) or NX

  // --- selected method ---
  char methodName[kMethodNameLength];                // blank-padded
  char methodDescription[kMethodDescriptionLength];  // blank-padded

  // --- output time grid handed over by the driver main (not owned) ---
  int ntgrid;
  const double* tgrid;  // tgrid[0..ntgrid-1]

  // --- main loop state ---
  int ACTION;  // 1 before the first row, 2 after it, 3 after an output row, 4 after event rows
  double T, TOUT, TOUTprev, TNEXT;
  double tFirst, tLast, tEndThreshold, DT;
  int k, tgridIndex;
  double sampleBase;
  int sampleCount;
  double samplePrev;
  double realtimeNext;
  int realtimeResult;
  double fixedStepFrequency;

  // --- event bookkeeping ---
  double TEVENT, TSTOPB;
  int eventState;     // 0 none, 1 point before event, 2 event before point, 3 both
  int hasInputEvent;  // an input discontinuity exists
  int hasTimeEvent;   // a model time event exists
  int eventOrder;     // 0 one source, 1 input first, 2 equal, 3 model first
  double TU;
  double modelTEVENT[2];
  int atPoint, eventPending, TEVENTNOW, stateEvent, stepEvent, inputEvent;
  int outputRequest;  // 0 none, 1 current row, 2 pre-event row then current row
  int IPRIOR;
  int pointStatus;  // status of the last output point or event
  int outStatus;    // OUTSTATUS kept for the next call

  // --- status and counters ---
  int finalStatus;  // 0 at start, 1 success or linearization, 2 failure or stop
  int fmaxThreshold;
  int warnCount[12];  // per negative IDID
  double tLastEval;   // time of the last model evaluation
  int indicatorFlag;
  double tLastIndicator;  // time of the last indicator evaluation
  int nOutputPoints, nTimeEvents, nStateEvents, nStepEvents, nInputEvents, nEventRows;
  long totalNGE, totalNJE, totalNSTEP;
  int NFEVAL;  // derivative evaluations (compared with fmax)
  int nIndicatorEvals;
  double hMinUsed, hMaxUsed;
  int maxOrderUsed;
};

extern ExperimentCommon experimentCommon;
extern DriverCommon driverCommon;

// Zeroes both records and frees nothing (tests start clean with it).
void drvCommonReset();

// Hands the output time grid of the input file to the driver (not copied;
// the caller keeps the array alive for the run). n = 0: no time grid.
void drvSetTimeGrid(int n, const double* tgrid);

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

// drvInitialize: stores IDBLO and the node text (NODE: nodeLength characters,
// blank-padded to 8), copies UROUND, runs the DSblock set-up DSUSE and then
// drvSetDefaults. MODE: definition mode of the set-up (-1 list mode).
// IERR: 0 ok; the set-up's IERR when DSUSE failed; 1 when drvSetDefaults
// failed (the block's subroutine C was then called with reason 3).
int drvInitialize(const int* IDBLO, const int* MODE, const char* NODE, int* IERR, int nodeLength);

// drvSetDefaults: fills DriverCommon (type, dimensions, driver vectors in the
// WorkArea) and the defaults of ExperimentCommon. INFO(3) and DIM(20) as
// returned by subroutine B; DVALS[1..8] and IVALS[1..6] the model settings
// (element 0 is not read). IERR: 0 ok, 1 an allocation failed.
int drvSetDefaults(const int* INFO, const int* DIM, const double* DVALS, const int* IVALS,
                   int* IERR);

// ---------------------------------------------------------------------------
// Method table
// ---------------------------------------------------------------------------

// kind 0: selects the default method for the model (STIFF: stiffness hint).
int drvMethodDefault(const int* STIFF, int* IERR);
// kind 1: copies the description of the selected method into
// driverCommon.methodDescription (the first argument is not read).
int drvMethodDescribe(const int* unused, int* IERR);
// kind 2: sets NEQ and the active HDAE part sizes and allocates IWORK and
// RWORK of the selected method (each only when its length is >= 1).
// IERR: 0 ok, else the allocator's code.
int drvMethodAllocate(int* IERR);
// kind 3: sets up the IntegratorInfo vector and the settings for a new
// integration.
int drvMethodSetInfo(int* IERR);
// kind 4: INFO(1) := 0 and the statistics baseline reset.
int drvMethodRestart();
// kind 5: derivatives at an output point. POS receives the position of the
// scaled derivatives (XDS, or V1 after an evaluation). IERR: 0 ok, non-zero
// when the derivative evaluation of the model failed.
int drvMethodDerivatives(int* POS, int* IERR);
// kind 7: NUMBER != 0 selects that method (1..15) and writes its name into
// NAME; NUMBER = 0 and MODE != 0 completes NAME against the name table
// (abbreviations allowed; MODE > 0 takes the match, MODE < 0 steps to the
// next entry); NUMBER = 0 and MODE = 0 changes nothing. NAME is a field of
// nameLength characters (8 are written when it is at least 8 long).
// IERR: 0 ok, 2 no such method (nothing changed).
int drvMethodSelect(const int* NUMBER, char* NAME, const int* MODE, int* IERR, int nameLength);
// kind 8: frees IWORK and RWORK and zeroes their positions and lengths.
int drvMethodFree();

// Queries of the table (method number 1..15; anything else gives null / -1).
const char* drvMethodNameText(int method);         // NUL-terminated, e.g. "DEABM"
const char* drvMethodDescriptionText(int method);  // NUL-terminated description
const MethodProperties* drvMethodPropertiesOf(int method);
// Work-array lengths of a method for n states, nz indicators, the ordmax
// setting and the active HDAE part sizes nf[0..4] (NF_1..NF_5; neq their sum
// for ODASSL). Returns 0, or -1 for an unknown method.
int drvMethodWorkSizes(int method, int n, int nz, int ordmax, const int* nf, int neq, int* liw,
                       int* lrw);

// ---------------------------------------------------------------------------
// Settings check (run once after the input file was read)
// ---------------------------------------------------------------------------

// All checks in order, stopping at the first that fails. IERR 0: all passed
// (repairs may have been made); 1: a check failed after printing its message.
int drvCheckSettings(int* IERR);
// Experiment check K = 1..7 (6 checks nothing); any other K: consistency of
// method and model.
int drvCheckExperiment(const int* K, int* IERR);
// Method setting K = 1..27 (27, memkey, checks nothing).
int drvCheckMethodSetting(const int* K, int* IERR);
// Output time grid; never fails.
int drvCheckTimeGrid();
// Result flag K (1..13) must be 0 or 1; K outside 1..13 passes.
int drvCheckResultFlag(const int* K, int* IERR);

#endif
