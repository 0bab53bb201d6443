// DSblock model interface: settings utilities, parameter and signal
// definitions, block description, the set-up DSUSE and the dispatchers
// dsblockB .. dsblockV.
//
// Conventions
// - Classic by-reference style: every numeric argument is passed by address.
//   Texts are fixed-length blank-padded fields (not NUL-terminated); their
//   character counts follow as the last arguments, by value, in the order of
//   the text arguments.
// - Vector arguments in the prologues are written 1-based (INFO(1..3),
//   SIG(1..8), DIM(1..20)) and are C arrays counted from 0 in the code
//   (INFO(1) is info[0]). WorkArea positions are 1-based (dsblock/work.h).
// - Every entry point returns 0; outcomes are in the error word (IERR, or
//   INFO for V). Refusals are printed by number through the DSblock utility
//   catalogue dserru_ (settings: warnings; definitions and set-up: errors).
// - Block number 1 is the only block ("dsblock").
#ifndef VANTREL_DSBLOCK_DSBLOCK_H
#define VANTREL_DSBLOCK_DSBLOCK_H

#include <cstdint>

#include "dsblock/modelcall.h"

// ---------------------------------------------------------------------------
// Records shared with the driver and the block wrappers

// ModelCallControl (the three words passed first to every model callback
// and to the evaluating subroutines F, G, H, J, K, P and V) is the record of
// dsblock/modelcall.h.

// What subroutine B returns with IOPT 2.
struct DsblockDimensions {
  int32_t info[3];  // model type (0 ODE,1 DAE,2 HDAE,3 inline DAE), step events, analytic Jacobian
  int32_t sig[8];   // signals: X U Y Z W, parameters, alias signals, alias elements
  int32_t dim[20];  // elements: X U Y Z W DP IP LP DUSER IUSER LUSER F_1..F_5, 4 reserved
};

// WorkArea positions of the block's vectors (0: no storage). DP, IP and LP
// hold position 10000 when their length is 0.
struct BlockStorage {
  int32_t dp, ip, lp;              // parameter vectors (double, integer, integer)
  int32_t duser, iuser, luser;     // block work areas (double, integer, integer)
  int32_t x0, xd0, xScale;         // start vectors and state scales (doubles)
  int32_t nduser, niuser, nluser;  // their lengths
  int32_t nx0, nxd0;               // lengths of x0/xScale and of xd0
};
extern BlockStorage blockStorage;

// Parameter vectors as the driver main, the terminal section, the result file
// and the initial-value calculation see them. DP holds the double parameters,
// then the integer parameters as doubles, then the logical ones as 0.0/1.0;
// after the set-up DP owns every parameter value (see blo3ParametersToDouble).
struct ParameterVector {
  int32_t dp, ip, lp;     // positions
  int32_t ndp, nip, nlp;  // element counts
};
extern ParameterVector parameterVector;

// Set by the post-step dispatcher when the block has states.
extern int32_t postStepFlag;

// Parameter type codes.
enum { dsbDouble = 3, dsbInteger = 1, dsbLogical = -1 };

// ---------------------------------------------------------------------------
// The per-block record of subroutines. The dispatchers call them with the
// dispatcher's arguments without the block number, DP, IP, LP inserted after
// U (for B after XD0) and DUSER, IUSER, LUSER inserted before the last
// argument. Each returns 0; the outcome is in IERR (INFO for V).

typedef int (*DsbRoutineB)(int32_t* iopt, int32_t* info, int32_t* sig, int32_t* dim, double* t0,
                           double* x0, double* xd0, double* dp, int32_t* ip, int32_t* lp,
                           double* duser, int32_t* iuser, int32_t* luser, int32_t* ierr);
typedef int (*DsbRoutineC)(int32_t* reason, double* duser, int32_t* iuser, int32_t* luser,
                           int32_t* ierr);
// F, G, H, P: the vector out is F, Y, Z or W.
typedef int (*DsbRoutineVec)(ModelCallControl* ctrl, double* t, double* x, double* xd, double* u,
                             double* dp, int32_t* ip, int32_t* lp, double* out, double* duser,
                             int32_t* iuser, int32_t* luser, int32_t* ierr);
typedef int (*DsbRoutineJ)(ModelCallControl* ctrl, double* t, double* x, double* xd, double* u,
                           double* dp, int32_t* ip, int32_t* lp, double* cj, double* pd,
                           int32_t* ldpd, double* duser, int32_t* iuser, int32_t* luser,
                           int32_t* ierr);
typedef int (*DsbRoutineK)(ModelCallControl* ctrl, double* t, double* x, double* xd, double* u,
                           double* dp, int32_t* ip, int32_t* lp, double* cj, double* pd,
                           int32_t* rows, int32_t* cols, int32_t* ldpd, double* duser,
                           int32_t* iuser, int32_t* luser, int32_t* ierr);
typedef int (*DsbRoutineS)(double* t, double* x0, double* xd, double* u, double* dp, int32_t* ip,
                           int32_t* lp, double* tevent, int32_t* hcross, int32_t* dimnew,
                           double* duser, int32_t* iuser, int32_t* luser, int32_t* ierr);
typedef int (*DsbRoutineT)(int32_t* status, double* t, double* x, double* xd, double* u, double* dp,
                           int32_t* ip, int32_t* lp, double* duser, int32_t* iuser, int32_t* luser,
                           int32_t* ierr);
typedef int (*DsbRoutineV)(ModelCallControl* ctrl, double* teventnow, double* t, double* x,
                           double* xd, double* u, double* dp, int32_t* ip, int32_t* lp, double* z,
                           int32_t* jroot, double* tevent, int32_t* hcross, int32_t* dimnew,
                           int32_t* iprior, double* duser, int32_t* iuser, int32_t* luser,
                           int32_t* info);
typedef int (*DsbRoutinePostStep)(double* t, double* x, double* xd, double* u, double* dp,
                                  int32_t* ip, int32_t* lp, double* w, double* duser,
                                  int32_t* iuser, int32_t* luser);
typedef int (*DsbRoutineNoCall)(void* a1, void* a2, void* a3, void* a4, void* a5, void* a6,
                                void* a7, double* duser, int32_t* iuser, int32_t* luser,
                                int32_t* ierr);

struct DsblockInterface {
  DsbRoutineB B;            // definition (mdlDefineSignals)
  DsbRoutineC C;            // close / reset (dsbModelReset)
  DsbRoutineVec F;          // derivatives or residuals (dsbModelDerivatives)
  DsbRoutineVec G;          // outputs (dsbModelOutputs)
  DsbRoutineVec H;          // indicators (dsbModelIndicators)
  DsbRoutineJ J;            // dense Jacobian (dsbModelJacobianDense)
  DsbRoutineK K;            // indexed Jacobian (dsbModelJacobianIndexed)
  DsbRoutineVec P;          // auxiliaries at an output point (dsbModelOutputPoint)
  DsbRoutineS S;            // start of integration (dsbModelStart)
  DsbRoutineT T;            // terminal section (dsbModelTerminal)
  DsbRoutineV V;            // event (dsbModelEvent)
  DsbRoutinePostStep step;  // post-step update (dsbModelStepUpdate)
  DsbRoutineNoCall none;    // interrupt check only (dsbModelNoCall)
};

// Registers the routines of block 1 (the record is copied). The driver main
// registers the model's wrappers before DSUSE; a test registers a fixture.
// A missing routine (null) makes its dispatcher do nothing but set IERR 0;
// DSUSE refuses a block without B (error 1011).
void dsbRegisterBlock(const DsblockInterface* block);
// The registered record (all null before registration).
const DsblockInterface* dsbRegisteredBlock();

// ---------------------------------------------------------------------------
// Set-up

// DSUSE: asks subroutine B for the dimensions (IOPT 1, 2), checks them,
// allocates the block storage, lets the model define its parameters, signals,
// settings and start values (IOPT 3), checks the definitions, reconciles the
// model's experiment settings and fills the initial-value table (IOPT 4).
//   IDBLO  block number (1)
//   MODE   definition mode: -1 list mode (registers every variable in the
//          run-time variable table; the only mode used), 0 count mode
//   INFO(3), DIM(20)  out: as returned by B with IOPT 2
//   T0     out: start time (B may set it with IOPT 3)
//   X0POS, XD0POS, XSCALEPOS  out: WorkArea positions (0 without states)
//   DVALS(0..8), IVALS(0..6)  out: model settings 1..8 and 1..6 (element 0
//          not written); GXD, KXD out: the derivative options
//   IERR   out: 0 ok, 1 any failure (its message was printed; no registered
//          block: error 1011)
int DSUSE(int32_t* idblo, int32_t* mode, int32_t* info, int32_t* dim, double* t0, int32_t* x0pos,
          int32_t* xd0pos, int32_t* xscalepos, double* dvals, int32_t* ivals, int32_t* gxd,
          int32_t* kxd, int32_t* ierr);
// The dimensions of the last DSUSE (B's answer to IOPT 2).
const DsblockDimensions* dsbDimensions();
// Reduced set-up: resets the block storage positions and the settings and
// calls B with IOPT 1; INFO(1) out is the instantiation type. Not called.
int dsbSetupInstantiation(int32_t* idblo, int32_t* info, int32_t* ierr);

// Releases DUSER, IUSER, LUSER, x0, xd0, xScale and zeroes their positions
// (parameters: dsbParametersRelease). For the driver's storage release.
void dsbFreeBlockStorage();
// Resets every process-wide record of this component (settings, parameter
// and signal definitions, block storage positions, description, registered
// block, postStepFlag); frees nothing of the work storage. For tests.
void dsbReset();

// ---------------------------------------------------------------------------
// Dispatchers: IERR := 0; block 1 calls its routine with the block storage;
// any other IDBLO: error 1010 with (IDBLO, 1) and IERR := 999 (V: INFO 999).

int dsblockB(int32_t* idblo, int32_t* iopt, int32_t* info, int32_t* sig, int32_t* dim, double* t0,
             double* x0, double* xd0, int32_t* ierr);
int dsblockC(int32_t* idblo, int32_t* reason, int32_t* ierr);
int dsblockF(int32_t* idblo, ModelCallControl* ctrl, double* t, double* x, double* xd, double* u,
             double* f, int32_t* ierr);
int dsblockG(int32_t* idblo, ModelCallControl* ctrl, double* t, double* x, double* xd, double* u,
             double* y, int32_t* ierr);
int dsblockH(int32_t* idblo, ModelCallControl* ctrl, double* t, double* x, double* xd, double* u,
             double* z, int32_t* ierr);
int dsblockJ(int32_t* idblo, ModelCallControl* ctrl, double* t, double* x, double* xd, double* u,
             double* cj, double* pd, int32_t* ldpd, int32_t* ierr);
int dsblockK(int32_t* idblo, ModelCallControl* ctrl, double* t, double* x, double* xd, double* u,
             double* cj, double* pd, int32_t* rows, int32_t* cols, int32_t* ldpd, int32_t* ierr);
int dsblockP(int32_t* idblo, ModelCallControl* ctrl, double* t, double* x, double* xd, double* u,
             double* w, int32_t* ierr);
int dsblockS(int32_t* idblo, double* t, double* x0, double* xd, double* u, double* tevent,
             int32_t* hcross, int32_t* dimnew, int32_t* ierr);
int dsblockT(int32_t* idblo, int32_t* status, double* t, double* x, double* xd, double* u,
             int32_t* ierr);
int dsblockV(int32_t* idblo, ModelCallControl* ctrl, double* teventnow, double* t, double* x,
             double* xd, double* u, double* z, int32_t* jroot, double* tevent, int32_t* hcross,
             int32_t* dimnew, int32_t* iprior, int32_t* info);
// Post-step call after every accepted step: when the block has an IUSER area
// and IUSER(1) (its number of states) > 0, postStepFlag := 1 and the block's
// post-step update runs; otherwise nothing happens.
int dsbPostStep(double* t, double* x, double* xd, double* u, double* w);
// The unnamed dispatcher (interrupt check of the block only). Not called.
int dsbDispatchUnnamed(int32_t* idblo, void* a1, void* a2, void* a3, void* a4, void* a5, void* a6,
                       void* a7, int32_t* ierr);

// Name routine (fields of 8 characters).
// dsbBlockNumber: blank NAME gives IDBLO 1; "dsblock" gives 1; else error 1011.
int dsbBlockNumber(const char* name, int32_t* idblo, int32_t* ierr, int nameLen);
// dsbBlankName: NAME := blanks, the two words := 0.
int dsbBlankName(char* name, int32_t* word1, int32_t* word2, int nameLen);
// dsbBlockName: IDBLO outside 1..1: error 1010 with (IDBLO, 1), IERR 1.
int dsbBlockName(int32_t* idblo, char* name, int32_t* ierr, int nameLen);
// dsbSubroutineNames: N < 11: error 1009 with (N, 11); IDBLO outside 1..1:
// error 1010; else SUBNAM(1..11) := "dsblockB" .. "dsblockV" (8 chars each).
int dsbSubroutineNames(int32_t* idblo, int32_t* n, char* subnam, int32_t* ierr, int subnamLen);

// ---------------------------------------------------------------------------
// Settings utilities (warnings through dserru_ at level 1; a refused
// declaration is ignored, an inquiry answers the fallback).

int dsbSettingsDefaults(int32_t* ierr);
int dsbSetXScaleTarget(int32_t* n, int32_t* pos);
// DVALS(1..8) model doubles, IVALS(1..6) model integers (C arrays of 8 and 6).
int dsbGetModelSettings(double* dvals, int32_t* ivals, int32_t* gxd, int32_t* kxd);
int dsbGetInputOption(int32_t* gu, int32_t* word);
// DVALS(1..5), IVALS(1..4): the simulator settings imported at the start of
// integration (teps, delaym, StopTime, eveps, Tolerance; precision, debug
// word, eviter, fixed-step flag).
int dsbImportSimulatorSettings(double* dvals, int32_t* ivals);
int dsbSetBlockDescription(const char* descr, const char* version, int descrLen, int versionLen);
int dsbSetBlockHelp(const char* text, int textLen);
int dsbSetModelDescription(const char* descr, const char* version, int descrLen, int versionLen);
int dsbSetModelHelp(const char* text, int textLen);
// BLO3DD: TYPE 1..8 (stop time, increment, h0, hmin, hmax, tolerance,
// delaym, MaxFixedStep); TYPE outside: warning 1015; TYPE 2..8 with DVAL not
// >= 0: warning 1016.
int BLO3DD(int32_t* type, double* dval);
// BLO3DE: state scaling vector DVEC(1..N); TYPE must be 1 (1019), N the
// number of states (1018), only after the set-up announced the states (1017).
int BLO3DE(int32_t* type, double* dvec, int32_t* n);
// BLO3DI: TYPE 1..6 (fmax > 0, ordmax >= 0, stiff 0/1, dense 1..3,
// precision 2/3, nInterval >= 0); warnings 1021..1026.
int BLO3DI(int32_t* type, int32_t* ival);
int dsbSetSampleTime(double* ts);
int dsbGetSampleTime(int32_t* flag, double* ts);
// BLO3UX: GU 0..2 (2 stored as 1), GXD 0/1, KXD 0/1; warnings 1031..1033
// and 1 assumed. The second argument is not read.
int BLO3UX(int32_t* gu, int32_t* unused, int32_t* gxd, int32_t* kxd);
// BLO3SID: simulator double TYPE 1..5; else warning 1034, DVAL 0, IERR 1.
int BLO3SID(int32_t* type, double* dval, int32_t* ierr);
// BLO3SII: simulator integer TYPE 1..4; else warning 1035, IVAL 0, IERR 1.
int BLO3SII(int32_t* type, int32_t* ival, int32_t* ierr);
int dsbGetBlockDescription(char* descr, char* version, int descrLen, int versionLen);
int dsbGetModelDescription(char* descr, char* version, int descrLen, int versionLen);
// Help queries: the stored text, or one blank when none is stored.
int dsbGetBlockHelp(char* text, int textLen);
int dsbGetModelHelp(char* text, int textLen);
// Model name: not blank: the name, LEN := its last non-blank (>= 1), KIND 1;
// else one blank, LEN 1, KIND 0.
int dsbGetModelName(char* text, int32_t* len, int32_t* kind, int textLen);

// ---------------------------------------------------------------------------
// Parameter definitions (errors 1038..1043 through dserru_ at level 2). The
// first error silences all later definitions and fails the check.

// BLOCK (8 chars), IDBLO, NP, NDIMS(3) = (ndp, nip, nlp), MODE, IERR out.
int dsbParametersBegin(const char* block, int32_t* idblo, int32_t* np, int32_t* ndims,
                       int32_t* mode, int32_t* ierr, int blockLen);
// Frees DP, IP and LP.
int dsbParametersRelease();
int BLO3MD(double* dmin, double* dmax, int32_t* attr1, int32_t* attr2);
int BLO3MI(int32_t* imin, int32_t* imax, int32_t* attr1, int32_t* attr2);
int blo3pDouble(const char* name, const char* descr, int nameLen, int descrLen);
int blo3pInteger(const char* name, const char* descr, int nameLen, int descrLen);
int blo3pLogical(const char* name, const char* descr, int nameLen, int descrLen);
int blo3rDouble(const char* name, const char* descr, int32_t* ndim, int32_t* dims, int nameLen,
                int descrLen);
int blo3rInteger(const char* name, const char* descr, int32_t* ndim, int32_t* dims, int nameLen,
                 int descrLen);
int blo3rLogical(const char* name, const char* descr, int32_t* ndim, int32_t* dims, int nameLen,
                 int descrLen);
int blo3ParameterAttribute(int32_t* attr);
// Completeness check after B; on success the integer and logical values set
// in IP and LP are merged into DP (which owns them from then on).
int dsbParametersCheck(int32_t* ierr);
// After the input file has set the parameter values in DP: refreshes IP and
// LP from DP (integers rounded to the nearest whole number, logicals true
// when non-zero) and writes the normalised values back into DP, so every
// value has DP as its one owner.
int blo3ParametersToDouble();
int dsbParametersHook(const char* a, const char* b, const char* c, int32_t* ierr, int aLen,
                      int bLen, int cLen);

// ---------------------------------------------------------------------------
// Signal definitions (errors 1045..1048, 1051, 1052 at level 2).
// Category numbers: 1 X, 2 U, 3 Y, 4 Z, 5 W, 6 D, 7 A (letters "XUYZWDA").

// SIGS(7), DIMS(7): announced signals and elements per category X U Y Z W D A.
int dsbSignalsBegin(int32_t* sigs, int32_t* dims, int32_t* mode, int32_t* ierr);
int dsbSignalsRelease();
int blo3sState(const char* name, const char* descr, int nameLen, int descrLen);
int blo3sDerivative(const char* name, const char* descr, int nameLen, int descrLen);
int blo3sInput(const char* name, const char* descr, int nameLen, int descrLen);
int blo3sOutput(const char* name, const char* descr, int nameLen, int descrLen);
int blo3sIndicator(const char* name, const char* descr, int nameLen, int descrLen);
int blo3sAuxiliary(const char* name, const char* descr, int nameLen, int descrLen);
// Alias of element INDEX (1-based) of category TYPE (1..6 signals, 7 parameters).
int blo3sAlias(const char* name, const char* descr, int32_t* type, int32_t* index, int16_t* sign,
               int nameLen, int descrLen);
int blo3sAliasByName(const char* name, const char* descr, const char* refname, int16_t* sign,
                     int nameLen, int descrLen, int refnameLen);
int blo3co(double* value);
int blo3SignalAttribute(int32_t* attr);
int blo3tState(const char* name, const char* descr, int32_t* ndim, int32_t* dims, int nameLen,
               int descrLen);
int blo3tDerivative(const char* name, const char* descr, int32_t* ndim, int32_t* dims, int nameLen,
                    int descrLen);
int blo3tInput(const char* name, const char* descr, int32_t* ndim, int32_t* dims, int nameLen,
               int descrLen);
int blo3tOutput(const char* name, const char* descr, int32_t* ndim, int32_t* dims, int nameLen,
                int descrLen);
int blo3tIndicator(const char* name, const char* descr, int32_t* ndim, int32_t* dims, int nameLen,
                   int descrLen);
int blo3tAuxiliary(const char* name, const char* descr, int32_t* ndim, int32_t* dims, int nameLen,
                   int descrLen);
int blo3tAlias(const char* name, const char* descr, int32_t* ndim, int32_t* dims, int32_t* type,
               int32_t* index, int16_t* sign, int nameLen, int descrLen);
int dsbSignalsCheck(int32_t* ierr);
int dsbCategoryHook(void* a, void* b, void* c);
int dsbSignalsHook(void* a, void* b, void* c, void* d, void* e);

// Block description.
int dsbDescriptionStore(const char* block, int32_t* instantiation, int32_t* modelType,
                        int32_t* stepEvents, int32_t* jacobian, int32_t* sig, int32_t* dim,
                        int blockLen);
// Prints the block report at level 0 through the wrapped text-line printer.
// The three arguments are not read.
int dsbDescriptionPrint(int32_t* n, int32_t* a2, int32_t* a3);

#endif
