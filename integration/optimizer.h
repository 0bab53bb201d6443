// Min-max optimizer: minimizes the largest of several functions of N
// variables within bounds, under equality and inequality constraints, by
// reverse communication. The minimized functions are joined into one
// smooth objective (the envelope fmax + ln(sum exp(20 (f_k - fmax)))/20, at
// most ln(NMIN)/20 above the maximum), the gradients are difference
// quotients (each difference point is one more evaluation request), and the
// SQP method RPSLS1 (integration/sqp.h) does the iteration.
//
// Conventions: arguments by reference; vector positions in the comments
// are 1-based (W(1) is w[0]). Failures are reported through RPERRT (text in
// lastErrorMessage, number in optimizerErrorCode, which this component
// never clears); nothing is printed.
//
// MODE protocol (OptimizerMode):
// | MODE    | direction | meaning                                             |
// | 0       | in        | first call; F holds the values at the starting X    |
// | 1       | out       | evaluate F at X and call again; a new iteration     |
// | 2       | out       | evaluate F at X and call again (line-search point)  |
// | 3       | out       | evaluate F at X and call again (difference point)   |
// | 1, 2, 3 | in        | continuation: F holds the values at the last X      |
// | 4       | out       | finished: result 0 converged, 1 failure             |
//
// Failure numbers of RPMMOS itself (the SQP's are listed in sqp.h):
// | 1 | "Invalide value for MODE"                   | MODE not 0..3, or none started |
// | 2 | "At least one function has to be minimized" | no function of type 0          |
#ifndef VANTREL_INTEGRATION_OPTIMIZER_H
#define VANTREL_INTEGRATION_OPTIMIZER_H

enum OptimizerMode {
  optStart = 0,
  optNewIteration = 1,
  optLineSearch = 2,
  optDifference = 3,
  optFinished = 4
};

// RPMMOS(X, N, F, M, ITYPE, ACC, ITER, DELTA, XSCALE, XL, XU, IDIFF, IPRINT,
//        MODE, W, IW)
//   X       in/out: the point to evaluate at on every return; the solution
//   N       variables;  F: the M function values at X (filled by the caller)
//   ITYPE   per function: 0 minimized, 1 constraint f <= 1, 2 constraint
//           f = 1; any other value leaves the function out
//   ACC     accuracy of the SQP method
//   ITER    in: iteration limit (first call); out: iterations made
//   DELTA   relative difference step; <= 0: 10*sqrt(UROUND) (forward),
//           UROUND^(1/3) (central)
//   XSCALE  reciprocal typical magnitudes; every element <= 0 is replaced
//           by 1 at the start of a difference loop (all of them when
//           XSCALE(1) <= 0); step h_j = max(|x_j|, 1/XSCALE(j)) * DELTA
//   XL, XU  bounds;  IDIFF: 1 forward, else central differences
//   IPRINT  no effect;  MODE: see the table above
//   W       LW = N*(5N + 4M + 29) + 11M + 24 doubles
//   IW      at least 2(N + M) + 2 ints
// Returns 0, or 1 after a failure (MODE 4, optimizerErrorCode set).
int RPMMOS(double* X, const int* N, const double* F, const int* M, const int* ITYPE,
           const double* ACC, int* ITER, const double* DELTA, double* XSCALE, const double* XL,
           const double* XU, const int* IDIFF, const int* IPRINT, int* MODE, double* W, int* IW);

// Work lengths of RPMMOS for N variables and M functions.
int mmosWorkLength(int n, int m);
int mmosIntWorkLength(int n, int m);

// Clears the optimizer's state between calls, and that of the SQP method.
void mmosReset();

#endif
