// Stateless helpers shared by the integration methods: the fatal exit with
// the routine's name, the 0-or-1 check of INFO elements, weighted RMS and max
// norms, and one difference-quotient Jacobian loop. None keeps state between
// calls and none allocates. The LU routines are those of methods/linpack.h.
//
// Conventions: vectors are C arrays of N elements; column j and INFO(k) are
// 1-based where the comments say so.
#ifndef VANTREL_METHODS_COMMON_METHODCOMMON_H
#define VANTREL_METHODS_COMMON_METHODCOMMON_H

#include "methods/method.h"

// ---------------------------------------------------------------------------
// Fatal exits of a method entry
// ---------------------------------------------------------------------------

// methodFail: records ROUTINE (NUL-terminated) in the error trace and puts
// INFO(1) into the error state -1 (INFO may be null). Returns 1, the fatal
// return of every entry: `return methodFail("RPDOF1", INFO);`.
int methodFail(const char* routine, IntegratorInfo* INFO);

// methodFailMessage: prints integrator message NUMBER (rpderr_, with REALS
// and INTS as its text takes them) and then exits as methodFail.
int methodFailMessage(int number, const double* reals, const int* ints, const char* routine,
                      IntegratorInfo* INFO);

// ---------------------------------------------------------------------------
// Argument checks
// ---------------------------------------------------------------------------

// methodInfoFlagsValid: true when every INFO(K(i)), i = 1..COUNT (1-based
// positions, IntegratorInfoIndex), is 0 or 1.
bool methodInfoFlagsValid(const IntegratorInfo* INFO, const int* K, int count);

// ---------------------------------------------------------------------------
// Weighted norms. W(i) multiplies V(i): pass the reciprocal error weights
// 1/EWT(i) (LSODE's convention).
// ---------------------------------------------------------------------------

// sqrt(sum over i of (V(i)*W(i))^2 / N); 0 for N < 1.
double methodRmsNorm(int n, const double* v, const double* w);
// max over i of |V(i)*W(i)|; 0 for N < 1.
double methodMaxNorm(int n, const double* v, const double* w);

// ---------------------------------------------------------------------------
// Difference-quotient Jacobian
// ---------------------------------------------------------------------------

// The increment of column J (1-based) for the component value YJ. DATA: the
// caller's context (error weights, step size, ...).
typedef double (*MethodIncrementRule)(int j, double yj, const void* data);

// The function at the perturbed state: OUT := f(Y) with Y(J) perturbed by
// INCREMENT (the increment actually applied). A DAE residual perturbs its
// YPRIME(J) by CJ*INCREMENT itself and restores it before returning.
// Returns 0, or non-zero on a failure (which ends the loop).
typedef int (*MethodPerturbedFunction)(int j, double increment, const double* y, double* out,
                                       void* data);

// methodDifferenceJacobian: one forward-difference quotient per column j =
// 1..N: del := INCREMENT(j, Y(j)), Y(j) := Y(j) + del, del := Y(j) - old Y(j)
// (the increment actually applied), jacobianFlag := j, WORK := FUNCTION, Y(j)
// restored, column j of PD (leading dimension LDPD >= N) := (WORK - F0) *
// (SCALE / del). WORK: N doubles. jacobianFlag is 0 again on every exit,
// also when FUNCTION fails; Y is always restored. Returns 0, or the failing
// FUNCTION result (the columns from the failing one on are not written).
int methodDifferenceJacobian(int n, double* y, const double* f0, MethodIncrementRule increment,
                             const void* incrementData, MethodPerturbedFunction function,
                             void* functionData, double scale, double* pd, int ldpd, double* work);

// A block of a Jacobian that is not square or not at the origin: the rows
// and columns a method reads, as a 1-based range each.
struct MethodJacobianBlock {
  int firstRow, lastRow;        // rows of PD written (F0 and WORK hold them at the same rows)
  int firstColumn, lastColumn;  // the components of Y perturbed
  bool rounded;                 // true: del := (Y(j) + del) - Y(j), as applied
  int flag;                     // jacobianFlag while perturbing: 0 the column number, else this
};

// methodDifferenceJacobianBlock: the forward-difference quotients of one
// BLOCK: for each column j: del := INCREMENT(j, Y(j)), Y(j) := Y(j) + del
// (del then rounded as the block says), jacobianFlag set, WORK := FUNCTION,
// Y(j) restored, PD(i, j) := (WORK(i) - F0(i)) / del for the block's rows i
// (PD leading dimension LDPD; WORK and F0 indexed by row). jacobianFlag is
// 0 again on every exit, also when FUNCTION fails; Y is always restored.
// Returns 0, or the failing FUNCTION result (the columns from the failing
// one on are not written).
int methodDifferenceJacobianBlock(const MethodJacobianBlock& block, double* y, const double* f0,
                                  MethodIncrementRule increment, const void* incrementData,
                                  MethodPerturbedFunction function, void* functionData, double* pd,
                                  int ldpd, double* work);

// methodDifferenceJacobianFlagged: as methodDifferenceJacobian, with
// jacobianFlag := FLAG while any column is perturbed (FLAG 0: the column
// number, as methodDifferenceJacobian sets it).
int methodDifferenceJacobianFlagged(int flag, int n, double* y, const double* f0,
                                    MethodIncrementRule increment, const void* incrementData,
                                    MethodPerturbedFunction function, void* functionData,
                                    double scale, double* pd, int ldpd, double* work);

// methodBandDifferenceJacobian: the difference quotients of a band matrix
// (lower and upper band widths ML, MU; MBAND = ML + MU + 1): for each group
// j = 1..min(MBAND, N) the columns k = j, j + MBAND, ... (they touch
// disjoint rows) are perturbed together, Y(k) := Y0(k) + INCREMENT(k,
// Y0(k)); jacobianFlag := FLAG (0: j); WORK := FUNCTION (called with J = j
// and INCREMENT 0); Y(k) := Y0(k) again; then element (i, k), k - MU <= i
// <= k + ML, := (WORK(i) - F0(i)) * (SCALE / INCREMENT(k, Y(k))), the
// increment of the rule, at PD[(ML + MU + i - k) + (k - 1)*LDPD] (LINPACK
// band storage, LDPD >= 2*ML + MU + 1; other elements are not written). Y0
// holds the unperturbed state (it may not be Y). jacobianFlag is 0 again on
// every exit; Y is always restored. Returns 0, or the failing FUNCTION
// result (no element of the failing group is written).
int methodBandDifferenceJacobian(int flag, int n, int ml, int mu, double* y, const double* y0,
                                 const double* f0, MethodIncrementRule increment,
                                 const void* incrementData, MethodPerturbedFunction function,
                                 void* functionData, double scale, double* pd, int ldpd,
                                 double* work);

// The sink of one difference column: stores column J (1-based) from WORK,
// the function at the state perturbed by INCREMENT (the increment actually
// applied). Returns 0, or non-zero to end the loop.
typedef int (*MethodColumnStore)(int j, double increment, const double* work, void* data);

// methodDifferenceColumns: the difference-quotient loop of an iteration
// matrix whose columns the caller forms itself (rows other than the
// columns, blocks, a factor per column): for each column j = 1..NCOL:
// del := INCREMENT(j, Y(j)), del := (Y(j) + del) - Y(j) (the increment the
// arithmetic can apply), Y(j) := Y(j) + del, jacobianFlag := j when
// COLUMNFLAG, else 1; WORK := FUNCTION; Y(j) restored; then STORE(j, del,
// WORK). jacobianFlag is 0 again on every exit, also when FUNCTION or STORE
// ends the loop; Y is always restored. Returns 0, or the FUNCTION or STORE
// result that ended the loop.
int methodDifferenceColumns(int ncol, double* y, MethodIncrementRule increment,
                            const void* incrementData, MethodPerturbedFunction function,
                            void* functionData, MethodColumnStore store, void* storeData,
                            bool columnFlag, double* work);

// FUNCTION's answer that asks methodDifferenceColumnsRetry for one more try
// of the column (and, when none is left, its result).
enum { METHOD_COLUMN_RETRY = -1 };

// methodDifferenceColumnsRetry: methodDifferenceColumns with one more try
// of a column: when FUNCTION answers METHOD_COLUMN_RETRY the column is
// evaluated once more with the increment RETRY(j, Y(j), RETRYDATA) (rounded
// as the first); RETRY 0, or a second METHOD_COLUMN_RETRY, ends the loop with
// METHOD_COLUMN_RETRY. RETRY null: no second try.
int methodDifferenceColumnsRetry(int ncol, double* y, MethodIncrementRule increment,
                                 const void* incrementData, MethodIncrementRule retry,
                                 const void* retryData, MethodPerturbedFunction function,
                                 void* functionData, MethodColumnStore store, void* storeData,
                                 bool columnFlag, double* work);

#endif
