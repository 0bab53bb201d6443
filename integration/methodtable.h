// The table of the 15 integration methods: one row per method, the one place
// of the driver that knows a method. A row holds
//   - the name, the description and the eight properties (drvcommon.h),
//   - flags: whether the entry checks its work lengths,
//     what its statistics report, whether it carries YPRIME,
//   - the work-size rule (LIW and LRW of the work arrays),
//   - the option set-up the method adds to the common INFO set-up,
//   - the call adapter that passes the method's own argument list.
// The driver's start-up (drvinit.cpp), main loop (aadsbs.cpp) and events
// (drvevent.cpp) look a method up here and never switch on its number.
//
// Adding a method: build its entry in its folder under methods/ (the
// interface is methods/method.h), then in its row of methodtable.cpp set
// kMethodChecksLengths when the entry refuses short work arrays with
// messages 4 and 5, and give the row the work-size rule the entry's length
// check asks for. tests/test_methodtable.cpp then runs the
// method on its small problems and its refusals.
#ifndef VANTREL_INTEGRATION_METHODTABLE_H
#define VANTREL_INTEGRATION_METHODTABLE_H

#include "integration/drvcommon.h"
#include "methods/method.h"

// Everything any method entry takes, in one record; a row's call adapter
// passes the part its entry's argument list needs. Pointers are not owned.
struct MethodCall {
  const IntegratorCallbacks* cb;  // the model callbacks
  ModelCallControl* ctrl;         // the caller's control words (the fixed-step methods'
                                  // indicator evaluation at a first call)
  int neq;                        // NEQ: the integrator equations
  int nx;                         // NX: the states (ODASSL's NY)
  int nz;                         // NZ: the indicators of the model now
  int nzDeclared;                 // NZMAX: DASSL takes its root-finding entry when > 0
  const int* mexxDims;            // MEXX: (NF_1, active NF_4, active NF_5)
  const int* idasslDims;          // IDASSL: (NX, NX - NF_1 for FTYPE != 0, else NX)
  double* t;                      // T in/out
  const double* tout;             // TOUT
  double* y;                      // Y(1..NEQ), scaled states
  double* yprime;                 // YPRIME(1..NEQ), scaled derivatives (DAE methods, MEXX)
  IntegratorInfo* info;
  double* rtol;
  double* atol;
  IntegratorSettings* settings;
  IntegratorStatistics* stats;
  double* rwork;
  int lrw;
  int* iwork;
  int liw;
  double* rpar;
  int* ipar;
  const int* jcross;  // JCROSS(1..NZ), root-finding methods
  int* jroot;         // JROOT(1..NZ) out, root-finding methods
  double* z;          // fixed-step methods: the indicators after the call
  double* zold;       // fixed-step methods: the indicators at the start of the call
  int* ngeval;        // fixed-step methods: the caller's indicator-evaluation counter
};

// What a work-size rule is given: n states, nz indicators (the declared
// ones, so that a root-finding variant always fits), the ordmax setting, the
// active HDAE part sizes nf[0..4] (may be null: NF_1 = n, the rest 0), neq
// their sum, and the method's order from the table.
struct MethodWorkDims {
  long long n, nz;
  int ordmax;
  const int* nf;
  long long neq;
  int order;
};

struct MethodRow;

// LIW and LRW for the dimensions (64-bit: the caller refuses what does not
// fit an int).
typedef void (*MethodWorkSizeRule)(const MethodWorkDims& dims, long long* liw, long long* lrw);
// What the method adds to the common INFO set-up of drvMethodSetInfo, after
// it (options, order and step settings, its dimension record).
typedef void (*MethodInfoSetup)(const MethodRow& row, const ExperimentCommon& e, DriverCommon& d);
// Calls the method's entry once with the arguments of CALL. Returns the
// entry's result (0, or 1 after a fatal failure); the outcome is in *IDID.
typedef int (*MethodCallAdapter)(const MethodCall& call, int* IDID);

// Row flags.
enum MethodRowFlag {
  kMethodChecksLengths = 2,       // the entry refuses work arrays below the rule (msgs 4, 5)
  kMethodReportsOrder = 4,        // STATS->ORDLAST counts towards the highest order used
  kMethodReportsStepRange = 8,    // HMINUSED/HMAXUSED give the step range (else HLAST)
  kMethodCarriesDerivatives = 16  // YPRIME is the method's state as Y is: XDS and the
                                  // row's xd are exchanged with XS and x
};

struct MethodRow {
  const char* name;         // e.g. "DEABM" (at most kMethodNameLength characters)
  const char* description;  // the text of the run report
  MethodProperties props;   // copied into ExperimentCommon when the method is selected
  int flags;                // MethodRowFlag bits
  MethodWorkSizeRule workSizes;
  MethodInfoSetup setInfo;  // null: nothing beyond the common set-up
  MethodCallAdapter call;
};

// The row of method 1..15, or null.
const MethodRow* drvMethodRow(int method);
// True when ROW (may be null) has every bit of FLAG.
inline bool drvMethodHas(const MethodRow* row, int flag) {
  return row != nullptr && (row->flags & flag) == flag;
}

#endif
