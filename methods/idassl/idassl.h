// The inline DAE solver IDASSL (method 15) as model code meets it: the
// inline header that the step routine fills for every inline call, and the
// reverse-communication Newton solver idasslInlineNewton with which model
// code solves the corrector equations of a step itself.
//
// The communication block BLOCK (1-based positions; NS = NSPLIT, N = NEQ):
// | 1 .. NS                | history term Y(i) - CJ*YPRIME(i) of the prediction  |
// | NS+1                   | CJ, this solver's leading coefficient H/|ALPHAS|   |
// | NS+2 .. NS+N+1         | the error weights WT                                |
// | NS+N+2 .. NS+2N+1      | corrections: the change of each unknown's Y value   |
// | NS+2N+2 .. NS+3N+1     | work: the weights of the inline solver's unknowns   |
// | NS+3N+2 .. NS+4N+1     | work: the saved residual of a difference column     |
// The unknowns 1..NSPLIT are corrected through their derivatives (Y value =
// CJ*derivative + history), the others through their values.
#ifndef VANTREL_METHODS_IDASSL_IDASSL_H
#define VANTREL_METHODS_IDASSL_IDASSL_H

// Filled by the step routine before each inline call; the inline solver
// writes CJOLD, S, JCALC and the status back.
struct IdasslInlineHeader {
  double UROUND;
  int NEQ, NSPLIT, MAXIT, NTEMP;
  int posHistory, posCJ, posWT, posCorrection, posWeights, posSaved;  // block positions
  double CJOLD;  // CJ of the matrix the solver factored last (this solver's form)
  double S;      // rate factor of the convergence test
  double H;
  double ALPHAS;
  int JCALC;   // -1: form a new matrix before iterating; 0: formed in this call; 1: an old one
  int status;  // -1 set by the step; 0 converged, 1 not converged, 3 singular matrix
};

extern IdasslInlineHeader idasslInline;

// idasslInlineNewton: one turn of the reverse-communication Newton solver.
//   JOB     in/out: < 0 start; the solver sets 1 (evaluate F at R), 3
//           (evaluate F at the perturbed R of a difference column), 4
//           (evaluate F for the next iteration), 0 finished. Call again
//           with the JOB it set after each evaluation.
//   N       the model's unknowns R(1..N); MAP(i) >= 1: unknown MAP(i) of the
//           integrator, corrected through its value R(i); MAP(i) <= -1: the
//           derivative of unknown -MAP(i) (<= NSPLIT); 0 is invalid.
//   F       the residual (N) the model evaluated at R.
//   A, IPVT the Newton matrix (N x N) and its pivots, kept by the model
//           between the turns.
//   BLOCK   the communication block of the step.
//   RESULT  out: (1) 1 converged, -1 failed, 0 running; (2) residual
//           evaluations; (3) factorizations.
// All other state is process-wide: one inline solve at a time. Returns 0.
int idasslInlineNewton(int* JOB, const int* N, const int* MAP, double* R, double* F, double* A,
                       int* IPVT, double* BLOCK, int* RESULT);

// Clears the inline header and the solver's state (tests).
void idasslReset();

#endif
