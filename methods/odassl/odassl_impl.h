// Private header of ODASSL (method 9): the process-wide state its drivers
// keep besides the work arrays. Tests include it to start each case clean.
#ifndef VANTREL_METHODS_ODASSL_ODASSL_IMPL_H
#define VANTREL_METHODS_ODASSL_ODASSL_IMPL_H

#include "methods/method.h"

struct OdasslState {
  int singularCount;      // consecutive singular iteration matrices (reset by a first call)
  ModelCallControl ctrl;  // RPDAC1's control words (the root driver uses a fresh record)
};

extern OdasslState odasslState;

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
// KOLD, NS, IPHASE, JCALC as pointers; MAXORD 3, NST 11, NRE 12, NJE 13,
// ETF 14, CTF 15).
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

// RPDAC2: one step from X (repeated inside with smaller steps when an
// attempt fails). IDID 1: X, Y, YPRIME at the new time, H the next step,
// HOLD the step taken. IDID -6..-11: X restored, Y and YPRIME interpolated
// there. JSTART = 0 starts the method. No post-step hook. Returns 0, or 1
// after a fatal corrector result.
int RPDAC2(BdfStep& s, int* IDID);

// What the inline DAE solver (methods/idassl) brings to the shared driver:
// its corrector, the binding of its work blocks (WM: the NEQ x NEQ matrix;
// IWORK as DASSL's, MTYPE 4, IPVT from 21; BLOCK: the communication block),
// and its consistent initial derivative for INFO(11) = 1 (IDID 1, or -12).
struct DasslInlineHooks {
  BdfCorrector corrector;
  void* data;
  void (*bind)(void* data, double* WM, int* IWORK, double* DELTA, double* BLOCK, const double* WT,
               ModelCallControl* CTRL);
  int (*initialDerivative)(void* data, double* X, double* Y, double* YPRIME, double* H, double* WT,
                           int* IDID, double* PHI, double* E, double HMIN, double UROUND);
};

// The arguments of the DASSL-variant drivers: RPDAC1 (roots false, hooks
// null), RPDAB1_odassl (roots true) and the inline DAE solver's RPDAA1_inline
// (hooks set; NY = NEQ; RWORK: DELTA from 41, then BLOCK (5*NEQ + 1), E,
// WT, PHI, WM; IWORK as DASSL's).
struct DasslDriveArgs {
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
  const DasslInlineHooks* hooks;
};

// The driver of the DASSL variants. Returns 0 (IDID tells) or 1 (fatal,
// reported).
int odasslDrive(const DasslDriveArgs& a);

void odasslReset();

#endif
