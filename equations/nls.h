// Nonlinear equation systems F(x) = 0 of model code and of the
// initial-value calculation.
//
// KorNL is the Powell hybrid method (trust region, dogleg step, Broyden
// updates of a QR factorization) as a reverse-communication state machine:
// it never calls the residual function. Each call returns a request in
// INFO; the caller evaluates at the current x and calls again:
//   start:  INFO <= 0. -11: residual and Jacobian at x were evaluated just
//           before; -20: restart, the residual at x was evaluated and the
//           scaling and factorization of the previous solve in the same
//           storage are reused (fjac must be unchanged since that solve);
//           -9..0 or below -30: nothing evaluated yet.
//           -12..-19 (residual and Jacobian evaluated) and -21..-30 (as
//           -20, factorization kept): a countdown of full Gauss-Newton
//           steps with that one factorization; the trial residuals are
//           requested with INFO = -code (-12..-19) or min(19, -code - 10)
//           (-21..-30) and then one lower each, and the solve ends as
//           solved after the residual of INFO 11 (so -12 and -22 take two
//           steps, -21 one). A failed evaluation there returns to the
//           last point and continues with the regular iteration.
//   INFO > 0 on return: evaluate the residual at x into fvec (and, when
//           INFO is 2, the Jacobian into fjac, column by column); call again
//           with INFO unchanged, or with INFO + 100 when the evaluation
//           failed.
//   INFO = 0 on return: finished; result 1 solved, 0 improper input,
//           2 evaluation budget used up, 3 no further improvement possible,
//           4 no progress.
// Modes: 1 the caller's Jacobian whenever INFO is 2; 2 difference quotients
// only (INFO 2 never requested); 3 the caller's Jacobian at the start,
// difference quotients afterwards.
//
// Storage owned by the caller: work of nlsWorkLength(n) doubles and a work
// block of 20 ints (+ n pivot indices for the pivoting entries). Variable
// numbers in messages are 1-based.
#ifndef VANTREL_EQUATIONS_NLS_H
#define VANTREL_EQUATIONS_NLS_H

// Work sizes for n unknowns.
inline int nlsWorkLength(int n) { return 20 + 7 * n + n * (n + 1) / 2; }
inline int nlsBlockLength(int n) { return 20 + n; }

// Solver results (result argument when INFO returns 0).
enum {
  nlsImproperInput = 0,
  nlsSolved = 1,
  nlsBudgetUsed = 2,
  nlsNoImprovement = 3,
  nlsNoProgress = 4
};

// Process-wide machine constants of the solver (2^-52 and the largest
// double), set by nlsSetMachineConstants.
struct NlsMachineConstants {
  double epsmch;
  double dwarfBig;
};
extern NlsMachineConstants nlsMachineConstants;
void nlsSetMachineConstants();

// KorNL(INFO, mode, n, x, fvec, fjac, tol1, tol2, result, work, lwork,
//       iblock, nominal, names, pivots)
//   tol1/tol2: xtol := sqrt(n)*tol1 (sqrt(2^-52) when not positive),
//              ftol := min(sqrt(n)*tol2, xtol)
//   nominal:   n positive nominal values or null (then 1)
//   names:     n names or null
//   pivots:    n ints or null; when given, the QR factorization of the
//              Jacobian pivots its columns and writes the pivot indices
//              (1-based: pivots[k] is the unknown of column k+1 of R); the
//              caller keeps them with the work block for a -20 restart
//              (a restart whose kept pivots are no permutation takes the
//              identity)
// Returns 0. Diagnostics are printed as bits 0x100/0x180 of the model's
// debugFlags ask.
int KorNL(int* INFO, int mode, int n, double* x, double* fvec, double* fjac, double tol1,
          double tol2, int* result, double* work, int lwork, int* iblock, const double* nominal,
          const char* const* names, int* pivots);
// The same with every argument by address, no nominal values, names or
// pivots (used by the initial-value calculation).
int nlsSolvePlain(int* INFO, const int* mode, const int* n, double* x, double* fvec, double* fjac,
                  const double* tol1, const double* tol2, int* result, double* work,
                  const int* lwork, int* iblock);

// ---------------------------------------------------------------------------
// Entries of model code: count evaluations per system, trace, report.

struct NonlinearSystemCall {
  int* INFO;         // reverse-communication code (see above)
  int mode;          // 1..3
  int n;             // number of unknowns
  double* x;         // unknowns
  double* residual;  // residual vector
  double* jacobian;  // n x n, column by column
  double tolerance1;
  double tolerance2;
  int* result;          // the solver's result (1 solved)
  double* work;         // nlsWorkLength(n) doubles
  int workLength;       // passed on
  int* workBlock;       // 20 ints of state followed by n pivot indices
  int debugFlags;       // the model's debugFlags
  int systemNumber;     // 1-based
  double time;          // model time, for messages
  int* residualCounts;  // one counter per counted system (index number - 1)
  int* jacobianCounts;
  int countedSystems;        // number of counters
  const char* const* names;  // names of the unknowns or null
  const double* nominal;     // nominal values or null
  int* error;                // set to 1 when the solve failed
};

// One reverse-communication step of a system; counts, traces (debug bit
// 0x80), calls KorNL and at the end prints the report (0x40 success; failure
// unless only 0x400 is set) and sets *error := 1 on failure. A system number
// outside 1..countedSystems is not counted. Returns 0.
int nlsSolveSystem(NonlinearSystemCall call);
// The same without pivot indices: the QR factorization keeps the column
// order and the n ints after the 20 state words are not touched.
int nlsSolveSystemNoPivot(NonlinearSystemCall call);

// Older entries (all arguments by address).
int nlsSolveNamed(int* INFO, const int* mode, const int* n, double* x, double* residual,
                  double* jacobian, const double* tol1, const double* tol2, int* result,
                  double* work, const int* workLength, int* workBlock, const int* debugFlags,
                  const int* systemNumber, const double* time, int* residualCounts,
                  int* jacobianCounts, const int* countedSystems, const char* const* names,
                  int* error);
int nlsSolveNamedPlain(int* INFO, const int* mode, const int* n, double* x, double* residual,
                       double* jacobian, const double* tol1, const double* tol2, int* result,
                       double* work, const int* workLength, int* workBlock, const int* debugFlags,
                       const int* systemNumber, const double* time, int* residualCounts,
                       int* jacobianCounts, const int* countedSystems, int* error);
int nlsSolveNamedOneTol(int* INFO, const int* mode, const int* n, double* x, double* residual,
                        double* jacobian, const double* tol, int* result, double* work,
                        const int* workLength, int* workBlock, const int* debugFlags,
                        const int* systemNumber, const double* time, int* residualCounts,
                        int* jacobianCounts, const int* countedSystems, int* error);
// Keeps its work block in one process-wide block shared by all systems.
int nlsSolveSystemRef(int* INFO, const int* mode, const int* n, double* x, double* residual,
                      double* jacobian, const double* tol, int* result, double* work,
                      const int* workLength, const int* debugFlags, const int* systemNumber,
                      const double* time, int* residualCounts, int* jacobianCounts,
                      const int* countedSystems, int* error);

// Prints x: one line per variable "NAME = %G" with names, else one vector.
void nlsPrintVector(int n, const double* x, const char* const* names);

// The reports at the end of a solve (counts may be null).
void nlsReportSuccess(int n, const double* x, const double* residual, const char* const* names,
                      int systemNumber, const int* residualCounts, const int* jacobianCounts,
                      int countedSystems);
void nlsReportFailure(int n, const double* x, const double* residual, const char* const* names,
                      int systemNumber, double time, int result, int mode, double tolerance1,
                      const int* residualCounts, const int* jacobianCounts, int countedSystems);

// Clears the process-wide state (shared work block, machine constants).
void nlsReset();

#endif
