// QR kernels of the nonlinear solver (the MINPACK routines of the hybrid
// method): Householder factorization, forming Q, rank-one update of a packed
// triangle and applying the update rotations. Indices in comments are
// 1-based as in the published routines; storage is column by column and the
// triangle R is packed row by row.
#ifndef VANTREL_EQUATIONS_NLSQR_H
#define VANTREL_EQUATIONS_NLSQR_H

// Householder QR of the n x n matrix a (leading dimension lda):
// a P = Q R. With ipvt not null the columns are pivoted (largest remaining
// norm first) and ipvt(k) (1-based) is the column of a that became column
// k of R; with ipvt null P is the identity. rdiag := diagonal of R,
// acnorm := column norms of a; wa: n doubles of scratch.
void nlsQrFactor(int n, double* a, int lda, int* ipvt, double* rdiag, double* acnorm, double* wa);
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
