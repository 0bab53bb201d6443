// Linear equation systems: LU path with a condition test, minimum-norm path
// (QR with column pivoting, two-level rank decision, trapezoid reduction)
// with its residual check, the safe norm and the message-line helpers.
#include "equations/las.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "driver/msg.h"
#include "methods/blas.h"
#include "methods/linpack.h"
#include "source/dsblock5/anticipation.h"

// Zero means not chosen yet: lasSolveLinearSystem then picks a value from anticipationMode and
// keeps it until lasReset, so a later change of the mode has no effect by itself. The one value
// serves as limit for the reciprocal condition number, for the QR rank decision and, as an
// absolute size, for the residual.
double linearSystemTolerance = 0.0;
// When nonzero, non-finite solutions and too large residuals are still printed, but they no longer
// turn the result into 2, so the solve is not reported as failed.
int allowSingularSystems = 0;

namespace {

// These are 1e7 and 1e11 times 2^-52. A matrix with reciprocal condition 1e-7 therefore passes the
// LU test with the regular value but goes to the QR path with the anticipation value.
constexpr double tolRegular = 2.220446049250313e-09;
constexpr double tolAnticipation = 2.220446049250313e-05;
constexpr double machinePrecision = 2.220446049250313e-16;  // 2^-52

// Kept apart from linearSystemTolerance so that the older entries use tolRegular whatever the
// anticipation mode is. Zero again means not chosen yet.
double legacyTolerance = 0.0;

// A NaN fails both comparisons. DBL_MAX itself also counts as not finite, so the value
// lasSafeNormStrided returns for bad input is recognised here too.
bool finiteValue(double x) { return x > -DBL_MAX && x < DBL_MAX; }

// Where the parts of the caller's work array lie (n*(n+6) doubles). The
// factored matrix, the row and column scale factors and the two reflector
// coefficient vectors are kept between calls; the last two vectors are
// scratch (incremental condition vectors, copy of the right-hand side).
// While the LU path estimates the condition, the four vectors from
// tauQR on serve as its 4n scratch; while QR runs, tauTZ and the two scratch
// vectors serve as its 3n scratch.
struct WorkLayout {
  double* F;
  double* rowScale;
  double* colScale;
  double* tauQR;
  double* tauTZ;
  double* scratch1;
  double* scratch2;
  // The offsets add up to n*n + 6n. For n = 3, F takes 0 to 8, rowScale starts at 9, colScale at
  // 12, tauQR at 15, tauTZ at 18, scratch1 at 21 and scratch2 at 24, which ends at 27 = 3 * 9.
  WorkLayout(double* work, int n) {
    F = work;
    rowScale = work + static_cast<size_t>(n) * n;
    colScale = rowScale + n;
    tauQR = colScale + n;
    tauTZ = tauQR + n;
    scratch1 = tauTZ + n;
    scratch2 = scratch1 + n;
  }
};

// Packs A column by column because lda may exceed n, while F has leading dimension n throughout. A
// itself stays intact, which the residual check relies on.
void copyMatrix(const double* A, int lda, int n, double* F) {
  for (int j = 0; j < n; ++j)
    memcpy(F + static_cast<size_t>(j) * n, A + static_cast<size_t>(j) * lda,
           sizeof(double) * static_cast<size_t>(n));
}

// Scales the copy as the equilibration did (same product order as DLAQGE).
void applyScaling(double* F, int n, int scaling, const double* r, const double* c) {
  // Needed because an LU attempt overwrites the scaled copy: the QR path copies A again and
  // repeats the scaling from the stored factors. With scaling 0 the copy stays as it is.
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      double& a = F[i + static_cast<size_t>(j) * n];
      if ((scaling & lasScaledRows) && (scaling & lasScaledColumns))
        a = c[j] * r[i] * a;
      else if (scaling & lasScaledColumns)
        a = c[j] * a;
      else if (scaling & lasScaledRows)
        a = r[i] * a;
    }
}

// Equilibration with DGEEQU/DLAQGE. Returns the scaling bits, or -1 when the
// factors could not be computed (then nothing is scaled).
int equilibrate(double* F, int n, double* r, double* c) {
  double rowcnd = 0, colcnd = 0, amax = 0;
  int info = 0;
  // DGEEQU only computes factors and reports a nonzero info for an exactly zero row or column.
  // DLAQGE then decides whether scaling is worthwhile and tells through equed what it really
  // applied.
  dgeequ_(&n, &n, F, &n, r, c, &rowcnd, &colcnd, &amax, &info);
  if (info != 0) return -1;
  char equed = 'N';
  dlaqge_(&n, &n, F, &n, r, c, &rowcnd, &colcnd, &amax, &equed, 1);
  switch (equed) {
    case 'B':
      return lasScaledRows | lasScaledColumns;
    case 'C':
      return lasScaledColumns;
    case 'R':
      return lasScaledRows;
    default:
      return 0;
  }
}

// LU factorization with the condition test. true: accepted (factors in F,
// pivots in ipiv). intScratch: n ints.
bool factorLU(double* F, int n, int* ipiv, double* scratch4n, int* intScratch, double tolerance) {
  // The norm must be taken before DGETRF replaces the matrix by its factors, since DGECON needs
  // the norm of the original matrix.
  const double anorm = dlange_("1", &n, &n, F, &n, scratch4n, 1);
  int info = 0;
  dgetrf_(&n, &n, F, &n, ipiv, &info);
  // A positive info means an exactly zero pivot, so the factors cannot be used for a solve.
  if (info != 0) return false;
  double rcond = 0;
  dgecon_("1", &n, F, &n, &anorm, &rcond, scratch4n, intScratch, &info, 1);
  // A NaN estimate fails the comparison, so such a matrix is handed to the QR path as well.
  return info == 0 && rcond > tolerance;
}

// QR with column pivoting and the rank decision of the complete orthogonal
// factorization. Returns the accepted rank; *machineRank the rank at the
// precision 2^-52.
int factorQR(double* F, int n, int* jpvt, const WorkLayout& w, double tolerance, int* machineRank) {
  // DGEQPF moves columns with a nonzero entry to the front and pivots only among the others. The
  // array may still hold LU pivots, so it has to be cleared to leave all columns free.
  for (int j = 0; j < n; ++j) jpvt[j] = 0;
  int info = 0;
  dgeqpf_(&n, &n, F, &n, jpvt, w.tauQR, w.tauTZ, &info);
  double* xmin = w.scratch1;
  double* xmax = w.scratch2;
  // Column pivoting puts the largest column norm at R(1,1), so a zero here means that the whole
  // matrix is zero and the rank is 0.
  const double r11 = std::fabs(F[0]);
  if (r11 == 0.0) {
    *machineRank = 0;
    return 0;
  }
  // xmin and xmax are the approximate singular vectors of the leading triangle found so far.
  // DLAIC1 uses them to estimate its smallest and largest singular value after one more column,
  // without a full decomposition.
  xmin[0] = 1.0;
  xmax[0] = 1.0;
  double smax = r11, smin = r11;
  int rank = 1, accepted = 1;
  bool acceptedStopped = false;
  const int jobMin = 2, jobMax = 1;
  while (rank < n) {
    const int i = rank;  // 0-based column of the next candidate
    double sminpr = 0, smaxpr = 0, s1 = 0, c1 = 0, s2 = 0, c2 = 0;
    const double* column = F + static_cast<size_t>(i) * n;
    dlaic1_(&jobMin, &rank, xmin, &smin, column, &column[i], &sminpr, &s1, &c1);
    dlaic1_(&jobMax, &rank, xmax, &smax, column, &column[i], &smaxpr, &s2, &c2);
    // Written in negated form so that a NaN estimate ends the loop instead of raising the rank.
    if (!(smaxpr * machinePrecision <= sminpr)) break;
    // Both ranks describe a leading block, so the accepted rank is frozen at the first column that
    // fails the tolerance. With diagonal 1, 1e-6, 1e-12 and tolerance 2.2e-9, the second column
    // passes and the third does not: accepted is 2, while the machine rank goes on to 3.
    if (!acceptedStopped) {
      if (smaxpr * tolerance <= sminpr)
        accepted = rank + 1;
      else
        acceptedStopped = true;
    }
    // Extends both vectors by the new column: the old part is multiplied by the sine, and the
    // cosine becomes the new last entry.
    for (int k = 0; k < rank; ++k) {
      xmin[k] *= s1;
      xmax[k] *= s2;
    }
    xmin[rank] = c1;
    xmax[rank] = c2;
    smin = sminpr;
    smax = smaxpr;
    ++rank;
  }
  *machineRank = rank;
  return accepted;
}

// Reduces [R11 R12] (rank rows) to [T11 0] when the rank is below n.
void reduceTrapezoid(double* F, int n, int rank, double* tauTZ) {
  // At full rank there is no R12 block to remove, and at rank 0 there is no row to reduce.
  if (rank >= n || rank == 0) return;
  int info = 0;
  dtzrqf_(&rank, &n, F, &n, tauTZ, &info);
}

// Minimum-norm solution with the stored QR factors: b := Q'b, components
// beyond the rank := 0 and marked, triangle, trapezoid back-transformation,
// column permutation undone (marks move with the values).
void solveQR(const WorkLayout& w, int n, int rank, const int* jpvt, double* b, int* marks) {
  const int one = 1;
  int info = 0;
  double dwork[1];
  for (int i = 0; i < n; ++i) marks[i] = 0;
  // The unblocked routine applied from the left needs one work element per right-hand side, so a
  // single double is enough here.
  dorm2r_("L", "T", &n, &one, &n, w.F, &n, w.tauQR, b, &n, dwork, &info, 1, 1);
  // These components cannot be reached by the accepted columns. Dropping them gives the
  // least-squares part of the solution; what was lost shows up later as a residual.
  for (int i = rank; i < n; ++i) {
    b[i] = 0.0;
    marks[i] = 1;
  }
  if (rank > 0) {
    const double alpha = 1.0;
    dtrsm_("L", "U", "N", "N", &rank, &one, &alpha, w.F, &n, b, &n, 1, 1, 1, 1);
    if (rank < n) {
      // Reflector i changes b[i] and the n - rank trailing components. For n = 5 and rank = 3 that
      // is m = 3: b[i], b[3] and b[4]. Its vector lies in row i of F from column rank on, hence
      // the stride n.
      const int m = n - rank + 1;
      for (int i = 0; i < rank; ++i)
        dlatzm_("L", &m, &one, w.F + i + static_cast<size_t>(rank) * n, &n, &w.tauTZ[i], &b[i],
                &b[rank], &n, dwork, 1);
    }
  }
  // Undo the column permutation: x(jpvt(i)) := b(i); the marks move with
  // the values (before the move, mark i was set for i >= rank).
  double* x = w.scratch1;
  // jpvt is 1-based, and a separate target is needed because moving in place would overwrite
  // values not yet read. With jpvt = {3, 1, 2} and rank 2, b[0] goes to x[2], b[1] to x[0], and
  // b[2] goes to x[1] with its mark.
  for (int i = 0; i < n; ++i) {
    x[jpvt[i] - 1] = b[i];
    marks[jpvt[i] - 1] = i >= rank ? 1 : 0;
  }
  memcpy(b, x, sizeof(double) * static_cast<size_t>(n));
}

// Only reports. The solve continues, and its effect on the solution is judged by the later checks.
void printRhsProblems(int n, const double* b, int sysnr) {
  for (int i = 0; i < n; ++i)
    if (!finiteValue(b[i])) {
      char line[200];
      snprintf(line, sizeof line, "Rhs component %ld of system %ld is %e", static_cast<long>(i + 1),
               static_cast<long>(sysnr), b[i]);
      msgLine(line);
    }
}

// Non-finite solution components: printed; true when one was found.
bool printSolutionProblems(int n, const double* x, int sysnr, const char* const* names) {
  // The loop does not stop at the first hit, so the log shows all bad components of the system.
  bool bad = false;
  for (int i = 0; i < n; ++i)
    if (!finiteValue(x[i])) {
      bad = true;
      char line[300];
      if (names != nullptr)
        snprintf(line, sizeof line, "In system %ld %.50s = %e", static_cast<long>(sysnr),
                 names[i] ? names[i] : "", x[i]);
      else
        snprintf(line, sizeof line, "Solution component %ld of system %ld is %e",
                 static_cast<long>(i + 1), static_cast<long>(sysnr), x[i]);
      msgLine(line);
    }
  return bad;
}

// One pass of the solver. retry: the rank used is the machine rank. Returns
// true when the residual asks for the retry with the machine rank.
bool minNormPass(int mode, const double* A, int lda, int n, double* b, double tol, int* iwork,
                 double* work, int* marks, int* stateFlags, int* result, int sysnr,
                 const char* const* names, bool retry, bool* reused) {
  WorkLayout w(work, n);
  // iwork[0..n-1] holds the LU pivots or the QR column permutation, and iwork[n] the rank.
  // Together with the factors in work and with stateFlags they form the stored factorization and
  // must be kept unchanged between calls.
  int* pivots = iwork;
  int* storedRank = iwork + n;
  int machineRank = n;
  *reused = (*stateFlags & lasStoredMask) != 0;
  // With a stored factorization A is not factored again. A caller that changes A must clear the
  // stored bits in stateFlags first: a stored LU would otherwise solve with the old matrix, and no
  // residual is computed on that path.
  if (!*reused) {
    copyMatrix(A, lda, n, w.F);
    int scaling = 0;
    bool equilibrationFailed = false;
    // Bit 2 of mode asks for equilibration, bit 1 skips the LU attempt.
    if (mode & 2) {
      const int s = equilibrate(w.F, n, w.rowScale, w.colScale);
      if (s < 0) {
        equilibrationFailed = true;
        copyMatrix(A, lda, n, w.F);
      } else {
        scaling = s;
      }
    }
    // LU is tried only when mode allows it and the scale factors exist; failed factors already
    // point to a singular matrix. A retry skips it because it is there to raise the QR rank. marks
    // is lent as integer scratch and is set properly during the solve.
    bool haveLU = false;
    if ((mode & 1) == 0 && !equilibrationFailed && !retry)
      haveLU = factorLU(w.F, n, pivots, w.tauQR, marks, tol);
    if (haveLU) {
      *stateFlags = scaling | lasStoredLU;
    } else {
      // F may now hold rejected LU factors, so the matrix is copied and scaled afresh.
      copyMatrix(A, lda, n, w.F);
      applyScaling(w.F, n, scaling, w.rowScale, w.colScale);
      const int accepted = factorQR(w.F, n, pivots, w, tol, &machineRank);
      const int rank = retry ? machineRank : accepted;
      reduceTrapezoid(w.F, n, rank, w.tauTZ);
      *storedRank = rank;
      *stateFlags = scaling | lasStoredQR;
    }
  }
  const int flags = *stateFlags;
  const bool qr = (flags & lasStoredMask) == lasStoredQR;
  // The LU path implies full rank; storedRank is meaningful only for QR factors.
  const int rank = qr ? *storedRank : n;
  const bool deficient = qr && rank < n;
  // The copy of b for the residual check (solveQR uses scratch1 only).
  double* savedB = w.scratch2;
  // Saved before row scaling, because the residual is formed with the unscaled A. The factors
  // belong to R*A*C, so b is multiplied by R before the solve and the result by C afterwards.
  if (deficient) memcpy(savedB, b, sizeof(double) * static_cast<size_t>(n));
  if (flags & lasScaledRows)
    for (int i = 0; i < n; ++i) b[i] *= w.rowScale[i];
  if (!qr) {
    // Clears what the condition estimate may have left in marks.
    for (int i = 0; i < n; ++i) marks[i] = 0;
    const int one = 1;
    int info = 0;
    dgetrs_("N", &n, &one, w.F, &n, pivots, b, &n, &info, 1);
  } else {
    *result = 1;
    solveQR(w, n, rank, pivots, b, marks);
    if (rank == n) *result = 0;
  }
  if (flags & lasScaledColumns)
    for (int i = 0; i < n; ++i) b[i] *= w.colScale[i];

  // At full rank only non-finite values lead to a rejection. A QR solution with rank n counts as
  // regular, with result 0.
  if (!deficient) {
    if (printSolutionProblems(n, b, sysnr, names) && allowSingularSystems == 0) *result = 2;
    return false;
  }
  // Residual r := A x - b with the matrix as passed and the saved b; also
  // for rank 0, where x is the zero vector. A NaN residual never passes.
  double* r = w.scratch1;
  // scratch1 is free again once solveQR has returned. Starting from r = b, DGEMV with alpha 1 and
  // beta -1 yields A x - b.
  memcpy(r, savedB, sizeof(double) * static_cast<size_t>(n));
  {
    const int one = 1;
    const double alpha = 1.0, beta = -1.0;
    dgemv_("N", &n, &n, &alpha, A, &lda, b, &one, &beta, r, &one, 1);
  }
  // A retry makes sense only if something can change: either the factors came from an earlier
  // call, or the machine rank is larger than the accepted one. The pass with retry set cannot ask
  // again, which bounds the number of passes.
  const bool mayRetry = !retry && (*reused || rank < machineRank);
  for (int i = 0; i < n; ++i) {
    if (std::fabs(r[i]) <= tol) continue;
    if (mayRetry) {
      // Puts back the right-hand side and clears the flags, so the next pass factors A again
      // instead of reusing the rejected factors.
      memcpy(b, savedB, sizeof(double) * static_cast<size_t>(n));
      *stateFlags = 0;
      return true;
    }
    char line[200];
    snprintf(line, sizeof line, "Residual component %ld of system %ld is %e",
             static_cast<long>(i + 1), static_cast<long>(sysnr), r[i]);
    msgLine(line);
    if (allowSingularSystems == 0) *result = 2;
  }
  return false;
}

// Marks belong to the solution after the column permutation was undone, so they index x directly.
// The printed numbers count from 1.
void printMarkedVariables(int n, const double* x, const int* marks, const char* const* names) {
  if (names != nullptr) {
    msgTextLine("... Variables which cannot be uniquely computed:", 200);
    for (int i = 0; i < n; ++i)
      if (marks[i] == 1) {
        char text[120];
        snprintf(text, sizeof text, "%.70s = ", names[i] ? names[i] : "");
        msgTextReal(text, x[i], static_cast<int>(strlen(text)));
      }
  } else {
    msgTextLine("...    Variables X(i) which cannot be uniquely computed:", 200);
    for (int i = 0; i < n; ++i)
      if (marks[i] == 1) msgTextInteger("...     ", i + 1, 8);
  }
}

}  // namespace

void lasReset() {
  linearSystemTolerance = 0.0;
  legacyTolerance = 0.0;
  allowSingularSystems = 0;
}

// b holds the right-hand side on entry and the solution on return. The outcome is in *result, as
// the return value is 0 in all cases: 0 regular, 1 minimum-norm solution accepted, 2 rejected. For
// n <= 0 nothing else is touched.
int lasSolveMinNorm(const int* mode, const double* A, const int* lda, const int* n, double* b,
                    const double* tolerance, int* iwork, double* work, int* marks, int* stateFlags,
                    int* result, const int* sysnr, const char* const* names) {
  *result = 0;
  const int nn = *n;
  if (nn <= 0) return 0;
  printRhsProblems(nn, b, *sysnr);
  bool reused = false;
  bool again = minNormPass(*mode, A, *lda, nn, b, *tolerance, iwork, work, marks, stateFlags,
                           result, *sysnr, names, false, &reused);
  // At most three passes run: stored factors, fresh factors with the accepted rank, fresh factors
  // with the machine rank. Without stored factors the first pass is already fresh, so the middle
  // one is skipped. The result is cleared before each further pass because the rejected one had
  // set it to 1.
  if (again) {
    *result = 0;
    if (reused) {
      // The stored factorization did not fit this right-hand side: factor
      // afresh, which may itself ask for the machine rank.
      again = minNormPass(*mode, A, *lda, nn, b, *tolerance, iwork, work, marks, stateFlags, result,
                          *sysnr, names, false, &reused);
    }
    if (again) {
      *result = 0;
      minNormPass(*mode, A, *lda, nn, b, *tolerance, iwork, work, marks, stateFlags, result, *sysnr,
                  names, true, &reused);
    }
  }
  return 0;
}

// iwork needs 2n + 1 ints: for n = 3 the pivots take 0 to 2, the rank 3 and the marks 4 to 6. A
// singular but consistent system is no error and is logged only at debug level 80 or more; a
// rejected one is logged regardless and sets *error to 1, with the rejected solution left in b.
int lasSolveLinearSystem(const int* sysnr, const int* mode, const double* A, const int* lda,
                         const int* n, double* b, const double* time, const int* printFlag,
                         const int* debug, double* work, int* iwork, int* stateFlags,
                         const char* const* names, int* error) {
  if (linearSystemTolerance == 0.0)
    linearSystemTolerance = anticipationMode != 0 ? tolAnticipation : tolRegular;
  *error = 0;
  const int nn = *n;
  int result = 0;
  int* marks = iwork + (nn > 0 ? nn : 0) + 1;
  lasSolveMinNorm(mode, A, lda, n, b, &linearSystemTolerance, iwork, work, marks, stateFlags,
                  &result, sysnr, names);
  if (result == 1) {
    if (*printFlag == 1 && *debug >= 80) {
      msgTextReal("... System of equations is singular at Time = ", *time, 200);
      msgTextInteger("...    Linear system of equations number = ", *sysnr, 200);
      printMarkedVariables(nn, b, marks, names);
      msgTextLine("... Simulation continues with minimum norm solution.", 200);
    }
  } else if (result == 2) {
    msgTextReal("LINEAR SYSTEM OF EQUATIONS IS SINGULAR AT TIME = ", *time, 200);
    msgTextInteger("...    Linear system of equations number = ", *sysnr, 200);
    printMarkedVariables(nn, b, marks, names);
    msgTextLine("... NOT ACCEPTING SINCE TOO LARGE RESDIUAL", 200);
    *error = 1;
  }
  return 0;
}

int lasSolveLinearSystemUnnamed(const int* sysnr, const int* mode, const double* A, const int* lda,
                                const int* n, double* b, const double* time, const int* printFlag,
                                const int* debug, double* work, int* iwork, int* stateFlags,
                                int* error) {
  return lasSolveLinearSystem(sysnr, mode, A, lda, n, b, time, printFlag, debug, work, iwork,
                              stateFlags, nullptr, error);
}

// ---------------------------------------------------------------------------
// Safe norm.

double lasSafeNormStrided(int n, const double* x, int incx) {
  // Keeps the sum of squares seen so far equal to scale^2 * ssq, with scale the largest magnitude,
  // so that squaring cannot overflow. For {3, 4}: after 3, scale is 3 and ssq 1; then q = 0.75,
  // ssq = 1.5625, scale = 4, and the result is 4 * 1.25 = 5.
  if (n <= 0 || incx < 1) return 0.0;
  if (n == 1) return std::fabs(x[0]);
  double scale = 0.0, ssq = 1.0;
  for (int i = 0; i < n; ++i) {
    const double v = x[static_cast<size_t>(i) * static_cast<size_t>(incx)];
    if (!finiteValue(v)) return DBL_MAX;
    // Leading zeros must be skipped: scale would still be 0 and the else branch would divide 0 by
    // 0.
    if (v == 0.0) continue;
    const double a = std::fabs(v);
    if (scale < a) {
      const double q = scale / a;
      ssq = 1.0 + ssq * q * q;
      scale = a;
    } else {
      const double q = a / scale;
      ssq += q * q;
    }
  }
  return scale * std::sqrt(ssq);
}

double lasSafeNorm(int n, const double* x) { return lasSafeNormStrided(n, x, 1); }

double lasSafeNormRef(const int* n, const double* x, const int* incx) {
  return lasSafeNormStrided(*n, x, *incx);
}

// ---------------------------------------------------------------------------
// Message-line helpers.

namespace {

// Copies at most min(length, limit) characters (stopping at a NUL) and
// removes trailing blanks, keeping at least one character.
int takeText(const char* text, int length, int limit, char* out) {
  // out needs room for limit + 1 characters because of the closing NUL. A null text gives an empty
  // string.
  int len = 0;
  const int max = length < limit ? length : limit;
  if (text != nullptr)
    while (len < max && text[len] != '\0') {
      out[len] = text[len];
      ++len;
    }
  while (len > 1 && out[len - 1] == ' ') --len;
  out[len] = '\0';
  return len;
}

}  // namespace

void msgTextLine(const char* text, int length) {
  char line[200];
  takeText(text, length, 198, line);
  msgLine(line);
}

void msgTextReal(const char* text, double x, int length) {
  msgTextRealText(text, x, "", length, 0);
}

void msgTextRealText(const char* text, double x, const char* text2, int length, int length2) {
  char head[200], line[400];
  // The caps keep the line within 198 characters: the second text gets what the head and the
  // number leave over. A head of 20 characters and the value 1.5 use 24, so up to 174 remain.
  takeText(text, length, 178, head);
  int used = snprintf(line, sizeof line, "%s %G", head, x);
  if (used < 0) used = 0;
  if (used < 198) {
    char tail[200];
    takeText(text2, length2, 198 - used, tail);
    snprintf(line + used, sizeof line - static_cast<size_t>(used), "%s", tail);
  }
  msgLine(line);
}

void msgTextInteger(const char* text, long i, int length) {
  char head[200], line[260];
  takeText(text, length, 183, head);
  snprintf(line, sizeof line, "%s %ld", head, i);
  msgLine(line);
}

// Starts a new line after five values, with the comma ending the old one. Seven values print as
// the text with five values, then a continuation line with two and the closing brace.
void msgTextVector(const char* text, const double* x, int n, int length) {
  char line[260];
  int len = takeText(text, length, 178, line);
  len += snprintf(line + len, sizeof line - static_cast<size_t>(len), "{");
  for (int i = 0; i < n; ++i) {
    if (i > 0) len += snprintf(line + len, sizeof line - static_cast<size_t>(len), ",");
    if (i > 0 && i % 5 == 0) {
      msgLine(line);
      len = snprintf(line, sizeof line, " ");
    }
    if (len < 180) len += snprintf(line + len, sizeof line - static_cast<size_t>(len), " %G", x[i]);
  }
  snprintf(line + len, sizeof line - static_cast<size_t>(len), " }");
  msgLine(line);
}

// ---------------------------------------------------------------------------
// Older entries.

int lasSolveMinNormLegacy(const int* mode, const double* A, const int* lda, const int* n, double* b,
                          const double* tolerance, int* marks, double* work, int* iwork,
                          int* result) {
  // Unlike lasSolveMinNorm this entry neither scales nor keeps factors, so each valid call factors
  // A anew. Another mode or n <= 0 returns with result 0 and b unchanged.
  const int nn = *n;
  *result = 0;
  if ((*mode != 0 && *mode != 1) || nn <= 0) return 0;
  WorkLayout w(work, nn);
  copyMatrix(A, *lda, nn, w.F);
  if (*mode == 0 && factorLU(w.F, nn, iwork, w.tauQR, marks, *tolerance)) {
    for (int i = 0; i < nn; ++i) marks[i] = 0;
    const int one = 1;
    int info = 0;
    dgetrs_("N", &nn, &one, w.F, &nn, iwork, b, &nn, &info, 1);
    return 0;
  }
  copyMatrix(A, *lda, nn, w.F);
  int machineRank = 0;
  const int rank = factorQR(w.F, nn, iwork, w, *tolerance, &machineRank);
  reduceTrapezoid(w.F, nn, rank, w.tauTZ);
  // Components of Q'b beyond the rank must be negligible.
  double* qb = w.scratch2;
  // Works on a copy because solveQR applies Q' to b itself, and because b must stay unchanged when
  // the system is rejected.
  memcpy(qb, b, sizeof(double) * static_cast<size_t>(nn));
  {
    const int one = 1;
    int info = 0;
    double dwork[1];
    dorm2r_("L", "T", &nn, &one, &nn, w.F, &nn, w.tauQR, qb, &nn, dwork, &info, 1, 1);
  }
  // Consistency is judged on Q'b before solving. For the matrix with rows (1, 0) and (0, 0), b =
  // (1, 1) leaves a component of size 1 and gives result 2, while b = (1, 0) gives x = (1, 0) and
  // result 1. The negated comparison also rejects NaN.
  for (int i = rank; i < nn; ++i)
    if (!(std::fabs(qb[i]) <= *tolerance)) {
      *result = 2;
      return 0;
    }
  solveQR(w, nn, rank, iwork, b, marks);
  *result = rank < nn ? 1 : 0;
  return 0;
}

int lasSolveLegacy(const int* sysnr, const int* mode, const double* A, const int* lda, const int* n,
                   double* b, const double* time, const int* printFlag, const int* debug,
                   double* work, int* iwork, int* marks, int* error) {
  if (legacyTolerance == 0.0) legacyTolerance = tolRegular;
  *error = 0;
  int result = 0;
  lasSolveMinNormLegacy(mode, A, lda, n, b, &legacyTolerance, marks, work, iwork, &result);
  // The singular message depends on a bit of debug here, not on a level as in
  // lasSolveLinearSystem.
  if (result == 1 && *printFlag == 1 && (*debug & 0x1000) != 0) {
    msgTextReal("... System of equations is singular at Time = ", *time, 200);
    msgTextInteger("...    Linear system of equations number = ", *sysnr, 200);
    printMarkedVariables(*n, b, marks, nullptr);
    msgTextLine("... Simulation continues with minimum norm solution.", 200);
  } else if (result == 2) {
    msgLine(" ");
    msgTextReal("LINEAR SYSTEM OF EQUATIONS IS SINGULAR AT TIME = ", *time, 200);
    msgTextInteger("   linear system of equations number = ", *sysnr, 200);
    msgLine(" ");
    *error = 1;
  }
  return 0;
}

// Solves a linear system known only through its residual, by reverse communication: after each
// return with nonzero *invRev the caller evaluates res at x and calls again. No state is kept
// inside, so invRev, column, r and A must survive between calls. For res = 2x - 6: r = 6, res(1) =
// -4, A = -4 + 6 = 2, and x = 3.
int KORLIN(int* invRev, const int* n, double* x, const double* res, double* A, const int* lda,
           double* r, int* column, double* a1, int* a2, int* a3, const double* a4, int* error) {
  const int nn = *n;
  const size_t ld = static_cast<size_t>(*lda);
  auto unitVector = [&](int k) {
    for (int i = 0; i < nn; ++i) x[i] = 0.0;
    if (k >= 1 && k <= nn) x[k - 1] = 1.0;
  };
  if (*invRev < 0) {
    for (int i = 0; i < nn; ++i) x[i] = 0.0;
    *invRev = 1;
    return 0;
  }
  if (*invRev == 1) {
    // res was evaluated at x = 0, so its negative is the right-hand side. Adding it to a later
    // residual removes the constant part.
    for (int i = 0; i < nn; ++i) r[i] = -res[i];
    *column = 1;
    unitVector(1);
    *invRev = 3;
    return 0;
  }
  if (*invRev == 3) {
    // res belongs to the unit vector of this column, so res + r is that column of A.
    const int c = *column;
    if (c >= 1 && c <= nn)
      for (int i = 0; i < nn; ++i) A[i + static_cast<size_t>(c - 1) * ld] = res[i] + r[i];
    *column = c + 1;
    if (*column > nn) {
      const int sysnr = 0, mode = 0, printFlag = 1, debug = 0;
      // The solver overwrites its right-hand side, so r is copied to x and the solution appears
      // there. With debug 0 a minimum-norm solution is accepted without a message.
      for (int i = 0; i < nn; ++i) x[i] = r[i];
      lasSolveLegacy(&sysnr, &mode, A, lda, n, x, a4, &printFlag, &debug, a1, a2, a3, error);
      *invRev = 0;
    } else {
      unitVector(*column);
    }
    return 0;
  }
  msgTextInteger("... Wrong input argument of KORLIN, InvRev = ", *invRev, 200);
  *invRev = 0;
  *error = 1;
  return 0;
}

int lasSolveCondition(double* A, const int* lda, const int* n, double* b, double* rcond, int* ipvt,
                      int* error) {
  *error = 0;
  std::vector<double> z(static_cast<size_t>(*n > 0 ? *n : 1));
  DGECO(A, lda, n, ipvt, rcond, z.data());
  // Adding to 1 drops whatever is below rounding: a reciprocal condition of 1e-13 passes, 1e-15
  // does not. NaN is rejected too. In that case A already holds the DGECO factors, but b is
  // unchanged.
  if (!(*rcond * 0.01 + 1.0 > 1.0)) {
    msgLine("--- Error in Korvex model:");
    msgLine("---    System of equations is singular.");
    msgTextReal("---   Condition number = ", *rcond, 200);
    *error = 1;
    return 0;
  }
  const int job = 0;
  DGESL(A, lda, n, ipvt, b, &job);
  return 0;
}

// maxMat is the leading dimension, so only the leading n x n block is cleared. If n exceeds it,
// neither A nor v is written.
int lasClearMatrix(double* A, const int* maxMat, const int* n, double* v, int* error) {
  if (*n > *maxMat) {
    msgLine("--- Too large matrix. MaxMat in dsmodel.c needs to be increased.");
    *error = 1;
    return 0;
  }
  for (int j = 0; j < *n; ++j)
    for (int i = 0; i < *n; ++i) A[i + static_cast<size_t>(j) * *maxMat] = 0.0;
  for (int i = 0; i < *n; ++i) v[i] = 0.0;
  *error = 0;
  return 0;
}
