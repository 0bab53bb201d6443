// Private header of the extrapolation solver MEXX (method 10): its
// process-wide state record and the routines below the entry mexxDriver
// (methods/method.h). Tests include it to start each case clean and to check
// the pieces of the algorithm on their own.
//
// Conventions: the comments write vectors 1-based (Y(i), A(j)); the code
// keeps them in C arrays (Y[i-1]). The state arrays A, H_j, W_j and ERR_j are
// sized KMAX + 2 and used from index 1 (slot 0 unused). The extrapolation
// table is stored by columns with leading dimension KM: component c of row j
// is TAB[(j-1) + (c-1)*KM].
#ifndef VANTREL_METHODS_MEXX_MEXX_IMPL_H
#define VANTREL_METHODS_MEXX_MEXX_IMPL_H

#include "methods/method.h"

enum { kMexxMaxRows = 12 };

// The method constants, set at a first call.
struct MexxConstants {
  double UROUND;
  double safe1;   // 0.8: target error of the step-size choice
  double fac1;    // 0.1: lower step-factor bound
  double fac2;    // 4.0: upper step-factor bound
  double safe2;   // 0.93: safety factor
  double halve;   // 0.5: step reduction after a failed stage
  double errMax;  // 1.0: error limit
};

// Everything MEXX keeps between calls and between the routines of one call.
struct MexxState {
  MexxConstants c;
  int KM;                           // rows of the table
  int nseq[kMexxMaxRows + 2];       // step numbers n_j
  double A[kMexxMaxRows + 2];       // work of rows 1..j
  double hRow[kMexxMaxRows + 2];    // step proposal H_j of row j
  double wRow[kMexxMaxRows + 2];    // work per unit step W_j = A_j / H_j
  double errRow[kMexxMaxRows + 2];  // error estimate ERR_j of row j
  int k;                            // planned number of rows
  double H;                         // step size
  double HMAX;                      // step-size cap
  int NFE, NJE, NSTEP, NETF, NCFN;  // counters
  int lastStep;                     // 1: this step ends at TOUT
  int rejected;                     // 1: the previous attempt was rejected
  int restart;                      // 1: a stage failed, the step starts again
  int rejectionsInRow;              // rejections since the last accepted step
  double errOld;                    // error of the previous row
  double qOld;                      // contraction factor left by the last basic step
  int attemptsThisCall;             // attempts of the current call
  ModelCallControl ctrl;            // the solver's control words for FPROB
  // Problem sizes and the work partition (pointers into RWORK/IWORK).
  int NF1, NF4, NF5, NT, NQ, LDF;
  double *tab, *M, *U, *S4, *SCAL, *V1, *V2, *V3, *V4;
  int* ipvt;
};

extern MexxState mexxState;

// Clears the state (a test starts each case with it).
void mexxReset();

// The first number of rows for the smallest tolerance TOLMIN and a table of
// KM rows: trunc(1.5 - 0.6*log10(TOLMIN)), at most KM - 2, at least 3, and
// never more than the table allows (at most KM - 1 rows planned, at least 2).
int mexxStartRows(double tolmin, int km);

// Scaled RMS norm over the NF1 differential components:
// sqrt(sum of min(|d(i)| / (SCAL(i)*RTOL(i) + ATOL(i)), 1e20)^2 / NF1), with
// RTOL(1), ATOL(1) for every i when VECTOR is 0; a quotient that is not a
// number counts as 1e20.
double mexxNorm(int NF1, const double* d, const double* RTOL, const double* ATOL, int vector,
                const double* SCAL);

#endif
