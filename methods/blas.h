// Prototypes of the reference BLAS and LAPACK routines that the system calls
// (Fortran calling convention: every argument by reference, hidden string
// lengths at the end).
#ifndef VANTREL_METHODS_BLAS_H
#define VANTREL_METHODS_BLAS_H

extern "C" {
// BLAS level 1
double dasum_(const int* n, const double* x, const int* incx);
// Adds into y, so the old y is lost; sqpAxpy is the variant with a separate result vector.
void daxpy_(const int* n, const double* a, const double* x, const int* incx, double* y,
            const int* incy);
void dcopy_(const int* n, const double* x, const int* incx, double* y, const int* incy);
double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
void dscal_(const int* n, const double* a, double* x, const int* incx);
void dswap_(const int* n, double* x, const int* incx, double* y, const int* incy);
// The position is 1-based, so C code subtracts 1 before indexing; it is 0 when n is below 1.
int idamax_(const int* n, const double* x, const int* incx);
// BLAS levels 2 and 3
void dgemv_(const char* trans, const int* m, const int* n, const double* alpha, const double* a,
            const int* lda, const double* x, const int* incx, const double* beta, double* y,
            const int* incy, int trans_len);
void dger_(const int* m, const int* n, const double* alpha, const double* x, const int* incx,
           const double* y, const int* incy, double* a, const int* lda);
// Overwrites the right-hand side x with the solution and makes no test for a zero diagonal
// element.
void dtrsv_(const char* uplo, const char* trans, const char* diag, const int* n, const double* a,
            const int* lda, double* x, const int* incx, int uplo_len, int trans_len, int diag_len);
// With beta zero, c need not be set beforehand; c must not overlap a or b.
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
            const double* beta, double* c, const int* ldc, int transa_len, int transb_len);
// The order of the triangle a is m when it stands on the left and n when it stands on the right; b
// becomes the solution.
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m,
            const int* n, const double* alpha, const double* a, const int* lda, double* b,
            const int* ldb, int side_len, int uplo_len, int transa_len, int diag_len);

// LAPACK
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
// Needs the factors and pivots of dgetrf_. A positive info there means a zero pivot, by which this
// solve would divide.
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda,
             const int* ipiv, double* b, const int* ldb, int* info, int trans_len);
void dgetf2_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
// ipiv holds 1-based row numbers; a negative incx applies the interchanges in reverse order, which
// undoes them.
void dlaswp_(const int* n, double* a, const int* lda, const int* k1, const int* k2, const int* ipiv,
             const int* incx);
double dlange_(const char* norm, const int* m, const int* n, const double* a, const int* lda,
               double* work, int norm_len);
// anorm belongs to the matrix before factorization, so it has to be taken with dlange_ before
// dgetrf_ overwrites a.
void dgecon_(const char* norm, const int* n, const double* a, const int* lda, const double* anorm,
             double* rcond, double* work, int* iwork, int* info, int norm_len);
void dgeequ_(const int* m, const int* n, const double* a, const int* lda, double* r, double* c,
             double* rowcnd, double* colcnd, double* amax, int* info);
// dgeequ_ only computes the scale factors; this routine decides whether to apply them and reports
// that in equed, which the caller needs to scale the right-hand side and solution alike.
void dlaqge_(const int* m, const int* n, double* a, const int* lda, const double* r,
             const double* c, const double* rowcnd, const double* colcnd, const double* amax,
             char* equed, int equed_len);
// jpvt is also input: a nonzero entry moves that column to the front, so it is zeroed for free
// pivoting.
void dgeqpf_(const int* m, const int* n, double* a, const int* lda, int* jpvt, double* tau,
             double* work, int* info);
void dorm2r_(const char* side, const char* trans, const int* m, const int* n, const int* k,
             const double* a, const int* lda, const double* tau, double* c, const int* ldc,
             double* work, int* info, int side_len, int trans_len);
void dtzrqf_(const int* m, const int* n, double* a, const int* lda, double* tau, int* info);
// One step of incremental condition estimation: it updates a singular value estimate as a
// triangular matrix grows by one row, without a new factorization.
void dlaic1_(const int* job, const int* j, const double* x, const double* sest, const double* w,
             const double* gamma, double* sestpr, double* s, double* c);
void dlatzm_(const char* side, const int* m, const int* n, const double* v, const int* incv,
             const double* tau, double* c1, double* c2, const int* ldc, double* work, int side_len);
}

#endif
