// SQP method of the min-max optimizer and its least-squares kernels.
//
// RPSLS1 minimizes a smooth F(x) of N variables within XL <= x <= XU under
// M constraints c(x) (the first MEQ equalities c_i = 0, the rest c_i >= 0)
// by reverse communication: each iteration solves a quadratic subproblem
// (quasi-Newton model B = L*D*L' = R*R' of the Lagrangian, linearized
// constraints) as a least-distance problem, searches along the step with an
// L1 merit function and updates B by Powell's damped BFGS formula in
// factored form. The kernels are the Lawson-Hanson NNLS and LDP with the
// Householder (H12) and Givens (G1, G2) building blocks, the elimination of
// equality rows in front of LDP, and the composite-t update of L*D*L'.
//
// Conventions
// - Every argument is passed by reference, as in the classic codes.
// - Matrices are stored column by column with an explicit leading
//   dimension: element (i, j) of the prologues (1-based) is at
//   [(i-1) + (j-1)*ld]. Vector positions in the prologues are 1-based too
//   (W(1) is w[0]).
// - Failures are reported through RPERRT (text into lastErrorMessage,
//   number into optimizerErrorCode), the routine name is recorded with
//   msgErrorTrace, and the routine returns 1; nothing is printed.
// - No kernel allocates: all work lives in the arrays passed in.
//
// Failure numbers:
// | number | text                                                 | routine |
// | 3      | "Working space W is too small"                       | RPSLS1  |
// | 8      | "Iteration count exceeded"                           | SQP     |
// | 10     | "Positive directional derivative."                   | SQP     |
// | 11     | "Division by zero in LDL update."                    | SQP     |
// | 12     | "Dimension error: M.le.0 or N.le.0"                  | RPNNLS  |
// | 13     | "Iteration count exceeded; more than 3*N iterations" | RPNNLS  |
// | 14     | "The matrix AE is singular"                          | RPLDPC  |
// | 15     | "Dimension error: N is less or equal 0"              | RPLDPI  |
// | 16     | "The inequality constraints are incompatible"        | RPLDPI  |
#ifndef VANTREL_INTEGRATION_SQP_H
#define VANTREL_INTEGRATION_SQP_H

// ---------------------------------------------------------------------------
// SQP iteration

// RPSLS1(M, MEQ, LA, N, X, XL, XU, F, C, G, A, ACC, ITER, MODE, W, L_W, JW)
//   M, MEQ   constraints (0 allowed), of them MEQ equalities (first)
//   LA       leading dimension of A, >= max(1, M)
//   N        variables
//   X        in/out: the point (moved into the bounds on the first call)
//   XL, XU   bounds
//   F, C, G  objective, constraints (M) and objective gradient (N) at X
//   A        LA x (N+1): constraint Jacobian (row i = gradient of c_i);
//            column N+1 is written here for the relaxed subproblem
//   ACC      required accuracy
//   ITER     in: iteration limit (first call); out: iterations begun
//   MODE     in 0 on the first call; out 1: evaluate F and C at X and call
//            again, -1: evaluate G and A at X and call again, 0: converged
//   W        work of L_W doubles, L_W >= sqpWorkLength(M, MEQ, N)
//   JW       integer work of at least M + 2*(N+1) ints
// Returns 0 (MODE tells) or 1 after a failure (failure 3 sets MODE to the
// required length; the others leave MODE at 6, 7 or 8; X holds the last
// accepted point).
int RPSLS1(const int* M, const int* MEQ, const int* LA, const int* N, double* X, const double* XL,
           const double* XU, const double* F, const double* C, const double* G, double* A,
           const double* ACC, int* ITER, int* MODE, double* W, const int* L_W, int* JW);

// The required length of W:
// N1*N1 + 5*N1 + M + (N+2)*MN2 + max(N1*MEQ, N1) + (MINEQ+2)*(N+2)
// + 2*MINEQ + N1 with N1 = N+1, MN2 = M + 2*N1, MINEQ = MN2 - MEQ.
int sqpWorkLength(int m, int meq, int n);

// sqpIterate: the iteration of RPSLS1 (arguments as there, N1 = N+1 and
// the parts of W, 0-based offsets kept in the SQP state). 0 or 1.
int sqpIterate(const int* M, const int* MEQ, const int* LA, const int* N, const int* N1, double* X,
               const double* XL, const double* XU, const double* F, const double* C,
               const double* G, double* A, const double* ACC, int* ITER, int* MODE, double* W,
               int* JW);

// sqpAxpy: Z(k) := ALPHA*X(k) + Y(k), k = 1..N, each vector with its stride.
int sqpAxpy(const int* n, const double* alpha, const double* x, const int* incx, const double* y,
            const int* incy, double* z, const int* incz);

// Clears the SQP iteration state (tests start each case clean with it).
void sqpReset();

// ---------------------------------------------------------------------------
// Least-squares kernels

// RPLLSQ: the quadratic subproblem of the SQP iteration as a least-distance
// problem. With B = R*R' (R lower triangular; R(i,j), j <= i, is stored at
// (j, i), i.e. R' in the upper triangle of an LDR matrix) and Z = R^{-1}G it
// minimizes G'S + S'BS/2 under C(i) + A(i,:)S = 0 (i <= MEQ),
// C(i) + A(i,:)S >= 0 (i > MEQ) and U <= S <= V. Work: GM (LDG x N, LDG >=
// M - MEQ + 2N), HV (LDG + MEQ), EM (LDE x N, LDE >= max(MEQ, 1)), Y (N),
// WM (the multipliers: M general constraints, N lower and N upper bounds,
// followed by the solver's work), JW (M - MEQ + 2N ints).
// Returns 0, or 1 when the least-distance problem has no solution.
int RPLLSQ(const int* M, const int* MEQ, const int* LA, const int* N, const int* LDR,
           const double* R, const double* Z, const double* A, const double* C, const double* U,
           const double* V, double* S, double* GM, const int* LDG, double* HV, double* EM,
           const int* LDE, double* Y, double* WM, int* JW);

// RPLDPC: minimize norm(X) under E*X = F (ME rows) and G*X >= H (MG rows)
// for N variables. E and G are overwritten, F and H too. W: the ME
// equality multipliers, then the MG inequality multipliers, in all
// 2*ME + (N-ME+1)*(MG+2) + 2*MG doubles; JW: MG ints.
// Returns 0, or 1 (failure 14 for a singular E, or RPLDPI failed).
int RPLDPC(double* E, const int* LE, const int* ME, const int* N, double* F, double* G,
           const int* LG, const int* MG, double* H, double* X, double* XNORM, double* W, int* JW);

// RPLDPI: minimize norm(X) under G*X >= H (M rows, N variables; N = 0 is
// allowed). W: the multipliers (M), work of (N+1)*(M+2) + 2*M doubles in
// all; JW: M ints. Returns 0, or 1 (failures 15, 16, or RPNNLS failed).
int RPLDPI(const double* G, const int* LG, const int* M, const int* N, const double* H, double* X,
           double* XNORM, double* W, int* JW);

// RPNNLS: minimize norm(A*X - B) under X >= 0 (A: M x N, leading dimension
// MDA; A and B are overwritten). W: the dual vector (N), Z: work (M),
// INDEX: N ints. RNORM: the residual norm. Returns 0, or 1 (failures 12,
// 13; at 13 X and RNORM hold what was reached).
int RPNNLS(double* A, const int* MDA, const int* M, const int* N, double* B, double* X,
           double* RNORM, double* W, double* Z, int* INDEX);

// lsHouseholder (H12): MODE 1 constructs and applies, MODE 2 applies the
// transformation for pivot LPIVOT and elements L1..M of the vector U
// (stride IUE; UP keeps the pivot's extra value) to NCV vectors of C
// (element stride ICE, vector stride ICV). Does nothing unless
// 0 < LPIVOT < L1 <= M. Returns 0.
int lsHouseholder(const int* MODE, const int* LPIVOT, const int* L1, const int* M, double* U,
                  const int* IUE, double* UP, double* C, const int* ICE, const int* ICV,
                  const int* NCV);
// lsGivensMake (G1): COS, SIN and SIG = sqrt(A^2 + B^2) of the rotation
// that zeroes B. lsGivensApply (G2): (X, Y) := (COS*X + SIN*Y, COS*Y -
// SIN*X). Both return 0.
int lsGivensMake(const double* A, const double* B, double* COS, double* SIN, double* SIG);
int lsGivensApply(const double* COS, const double* SIN, double* X, double* Y);

// sqpLdlUpdate: L*D*L' := L*D*L' + Z*Z' - W*W' (L unit lower triangular,
// strictly below the diagonal of an LDL matrix; D diagonal). Z and W are
// overwritten. Returns 0.
int sqpLdlUpdate(const int* N, const int* LDL, double* L, double* D, double* Z, double* W);

#endif
