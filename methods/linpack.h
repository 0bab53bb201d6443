// Dense and banded LU factorisation and solve (the LINPACK routines DGEFA,
// DGESL, DGECO, DGBFA, DGBSL).
//
// Conventions: matrices are stored by columns, all indices are 1-based in
// the descriptions below (element (i,j) of a dense matrix A with leading
// dimension LDA is A[(i-1) + (j-1)*LDA]); every argument is passed by
// address. The routines keep no state, allocate nothing and print nothing:
// a zero pivot is reported only through INFO (or RCOND for DGECO).
//
// Band storage: column j of the matrix is column j of ABD, element (i,j)
// lies in row i - j + M of ABD with M = ML + MU + 1; rows 1..ML of ABD are
// work space for the fill-in of the factorisation, so LDA >= 2*ML + MU + 1.
#ifndef VANTREL_METHODS_LINPACK_H
#define VANTREL_METHODS_LINPACK_H

// LU factorisation with partial pivoting (first element of largest absolute
// value in the column). On return A holds U and the multipliers of the unit
// lower triangle with reversed sign; IPVT(k) is the row exchanged with row k
// at step k (IPVT(N) = N). INFO = 0, or the index k of the last step whose
// pivot is exactly zero (the factorisation still runs to the end; a solve
// with such factors divides by zero, so callers test INFO). Returns 0.
int DGEFA(double* A, const int* LDA, const int* N, int* IPVT, int* INFO);

// Solves A*x = b (JOB = 0) or transpose(A)*x = b (JOB != 0) with the factors
// of DGEFA or DGECO. B is overwritten by x. No test for a zero pivot.
// Returns 0.
int DGESL(const double* A, const int* LDA, const int* N, const int* IPVT, double* B,
          const int* JOB);

// DGEFA plus the estimate RCOND of the reciprocal 1-norm condition number.
// Z (N doubles) is work space; it ends as an approximate null vector when A
// is close to singular. RCOND = 0 when the 1-norm of A is 0. Returns 0.
int DGECO(double* A, const int* LDA, const int* N, int* IPVT, double* RCOND, double* Z);

// Band LU factorisation with partial pivoting; INFO as for DGEFA. Returns 0.
int DGBFA(double* ABD, const int* LDA, const int* N, const int* ML, const int* MU, int* IPVT,
          int* INFO);

// Band solve with the factors of DGBFA; JOB as for DGESL. Returns 0.
int DGBSL(const double* ABD, const int* LDA, const int* N, const int* ML, const int* MU,
          const int* IPVT, double* B, const int* JOB);

#endif
