// QR kernels of the nonlinear solver (the MINPACK routines of the hybrid
// method): Householder factorization, forming Q, rank-one update of a packed
// triangle and applying the update rotations. Indices in comments are
// 1-based as in the published routines; storage is column by column and the
// triangle R is packed row by row.
#ifndef VANTREL_EQUATIONS_NLSQR_H
#define VANTREL_EQUATIONS_NLSQR_H

// Householder QR of the n x n matrix a (leading dimension lda) without
// pivoting; rdiag := diagonal of R, acnorm := column norms of a.
void nlsQrFactor(int n, double* a, int lda, double* rdiag, double* acnorm);
// Accumulates Q in place of the Householder vectors; wa: n doubles.
void nlsQrForm(int n, double* q, int ldq, double* wa);
// Q' f for the factored a (Householder vectors in a): f overwritten.
void nlsQrApplyTranspose(int n, const double* a, int lda, double* f);
// Rank-one update of the packed upper triangle s (R + u v' = Q R'), returns
// true when the new triangle is singular.
bool nlsRankOneUpdate(int n, double* s, const double* u, double* v, double* w);
// Applies the rotations of nlsRankOneUpdate to the m x n matrix a.
void nlsApplyRotations(int m, int n, double* a, int lda, const double* v, const double* w);

#endif
