// Linear equation systems of model code, the overflow-safe Euclidean norm
// and the message-line helpers through which the equation-support solvers
// print.
//
// lasSolveLinearSystem solves A x = b: by LU factorization when A is well
// enough conditioned, otherwise by the minimum-norm least-squares solution
// (QR with column pivoting and a complete orthogonal factorization), which
// is accepted only when its residual is below the tolerance. A
// factorization can be kept in the caller's work storage between calls.
//
// Conventions: matrices are column by column with a leading dimension;
// variable numbers in messages and in the marks are 1-based (mark i-1 is
// variable i). Every argument of the classic entries is passed by address.
#ifndef VANTREL_EQUATIONS_LAS_H
#define VANTREL_EQUATIONS_LAS_H

// ---------------------------------------------------------------------------
// Process-wide state.

// Tolerance chosen at the first call of lasSolveLinearSystem (bound of the
// reciprocal condition number, of the rank decision and of the residual
// check): 2.220446049250313e-09, or 2.220446049250313e-05 when
// anticipationMode is not 0 at that moment. 0 until chosen.
extern double linearSystemTolerance;
// The prompt's "ls" switch: while not 0, non-finite solutions and large
// residuals are printed but no longer make the solver reject the solution.
extern int allowSingularSystems;

// Forgets the tolerances of both entries and clears allowSingularSystems
// (tests start clean with it).
void lasReset();

// Values of the state flags word (bits 0-1 stored factorization, bits 8-9
// the scaling applied to it).
enum {
  lasStoredNone = 0,
  lasStoredLU = 1,
  lasStoredQR = 2,
  lasStoredMask = 3,
  lasScaledRows = 256,
  lasScaledColumns = 512
};

// Work sizes for order n: doubles and ints.
inline int lasWorkLength(int n) { return n * (n + 6); }
inline int lasIworkLength(int n) { return 2 * n + 1; }

// ---------------------------------------------------------------------------
// Entries.

// lasSolveLinearSystem: solves A x = b for the model.
//   sysnr      system number, printed in messages
//   mode       bit 0: skip the LU attempt; bit 1: equilibrate first (the
//              model passes 3)
//   A, lda, n  matrix (not changed), leading dimension, order
//   b          right-hand side in, solution out
//   time       model time for the messages
//   printFlag  1 allows the note about an accepted singular system
//   debug      the model's debug word (the note needs a value >= 80)
//   work       lasWorkLength(n) doubles, iwork lasIworkLength(n) ints: pivots
//              (n), rank (1), marks (n, 1 = not uniquely determined)
//   stateFlags owned by the caller; set it to 0 whenever A changed
//   names      n variable names or null
//   error      out: 0 solved (also an accepted minimum-norm solution),
//              1 rejected (non-finite solution or residual too large)
// Returns 0.
int lasSolveLinearSystem(const int* sysnr, const int* mode, const double* A, const int* lda,
                         const int* n, double* b, const double* time, const int* printFlag,
                         const int* debug, double* work, int* iwork, int* stateFlags,
                         const char* const* names, int* error);
// The same without names (13 arguments).
int lasSolveLinearSystemUnnamed(const int* sysnr, const int* mode, const double* A, const int* lda,
                                const int* n, double* b, const double* time, const int* printFlag,
                                const int* debug, double* work, int* iwork, int* stateFlags,
                                int* error);

// lasSolveMinNorm: the solver itself (see lasSolveLinearSystem for the
// arguments). iwork: n pivots and the rank (n + 1 ints); marks: n ints.
// result: 0 solved, 1 minimum-norm solution of a singular system accepted,
// 2 rejected. Returns 0.
int lasSolveMinNorm(const int* mode, const double* A, const int* lda, const int* n, double* b,
                    const double* tolerance, int* iwork, double* work, int* marks, int* stateFlags,
                    int* result, const int* sysnr, const char* const* names);

// Overflow-safe Euclidean norm: n <= 0 (or incx < 1) gives 0; n = 1 gives
// |x1|; any infinite or NaN element gives 1.7976931348623157e308.
double lasSafeNorm(int n, const double* x);
double lasSafeNormStrided(int n, const double* x, int incx);
double lasSafeNormRef(const int* n, const double* x, const int* incx);

// ---------------------------------------------------------------------------
// Older entries (library only; the current model code does not call them).

// KORLIN: reverse-communication solver for res(x) = A x - b evaluated by the
// caller. invRev 1 start (after x := 0 with invRev < 0), 3 collecting
// columns, 0 done. a1..a4 are passed to lasSolveLegacy (work n*(n+6)
// doubles, iwork 2n+1 ints, marks n ints, time). Returns 0.
int KORLIN(int* invRev, const int* n, double* x, const double* res, double* A, const int* lda,
           double* r, int* column, double* a1, int* a2, int* a3, const double* a4, int* error);
// lasSolveLegacy(sysnr, mode, A, lda, n, b, time, printFlag, debug, work,
// iwork, marks, error): the older solver entry (tolerance always
// 2.220446049250313e-09, no kept factorization). Returns 0.
int lasSolveLegacy(const int* sysnr, const int* mode, const double* A, const int* lda, const int* n,
                   double* b, const double* time, const int* printFlag, const int* debug,
                   double* work, int* iwork, int* marks, int* error);
// lasSolveMinNormLegacy: mode 0 LU with the condition test, 1 minimum norm;
// result 0, 1 or 2 as lasSolveMinNorm. Returns 0.
int lasSolveMinNormLegacy(const int* mode, const double* A, const int* lda, const int* n, double* b,
                          const double* tolerance, int* marks, double* work, int* iwork,
                          int* result);
// lasSolveCondition: LINPACK DGECO/DGESL in place (A is overwritten by its
// LU factors, b by x); error 1 after the singular-system message. Returns 0.
int lasSolveCondition(double* A, const int* lda, const int* n, double* b, double* rcond, int* ipvt,
                      int* error);
// lasClearMatrix: clears the leading n x n block of A and v; error 1 when
// n > maxMat. Returns 0.
int lasClearMatrix(double* A, const int* maxMat, const int* n, double* v, int* error);

// ---------------------------------------------------------------------------
// Message-line helpers: each prints one line through msgLine. A text is
// read up to LENGTH characters or a NUL; trailing blanks are removed (one
// character always stays).

// The text alone (at most 198 characters).
void msgTextLine(const char* text, int length);
// The text (at most 178) followed by " %G" of x.
void msgTextReal(const char* text, double x, int length);
// text, " %G" of x, then text2 cut so that the line stays within 198.
void msgTextRealText(const char* text, double x, const char* text2, int length, int length2);
// The text (at most 183) followed by " %ld" of i.
void msgTextInteger(const char* text, long i, int length);
// The text, "{", the values as " %G" separated by ",", and " }"; a new line
// (starting with " ") after every five values; no value is added once a
// line has reached 180 characters.
void msgTextVector(const char* text, const double* x, int n, int length);

#endif
