// Linearization at the initial point: the matrices of dx/dt = A x + B u,
// y = C x + D u around the (trimmed) start values, as one matrix
// [A B; C D], written with the names of the states, inputs and outputs as a
// matrix file of class "AlinearSystem" version "1.0":
//
// | matrix  | type    | size                  | comment                                  |
// | nx      | integer | 1 x 1                 | "\n#  Number of states"                  |
// | xuyName | text    | nx + nu + ny rows     | "\n#  Names of states, inputs and outputs" |
// | ABCD    | double  | (nx + ny) x (nx + nu) | "\n#  Linear system matrix [A B;C D]"    |
//
// The derivatives are difference quotients of the model's derivatives
// (subroutine F) and outputs (G), with the step of linPerturbation and the
// relative step 1e-6; a model without inputs and outputs that supplies its
// own Jacobian (subroutine J) gives A analytically when jac is set.
//
// Conventions: positions from 0; ABCD column by column with leading
// dimension nx + ny.
#ifndef VANTREL_INTEGRATION_LINEARIZE_H
#define VANTREL_INTEGRATION_LINEARIZE_H

#include <cstdint>

struct SimInputRecord;

struct LinearizationResult {
  int32_t nx, nu, ny;
  char** names;  // nx + nu + ny texts: states, inputs, outputs (the array is
                 // owned, the texts belong to the variable table)
  double* ABCD;  // (nx + ny) x (nx + nu), owned
};

// linLinearize: linearizes the model at the values of REC's state and
// input entries. 0 success, 1 failure (message printed; RESULT empty).
int linLinearize(SimInputRecord* rec, LinearizationResult* result);
// linWriteResult: writes RESULT to NAME (binary MAT file when BINARY is
// set, else text with the comments). 0, or 1 with the reason in
// lastErrorMessage.
int linWriteResult(const char* name, int binary, LinearizationResult result,
                   const char* description);
// linFreeResult: frees ABCD and the name array and zeroes the record.
// linClearResult: zeroes it.
void linFreeResult(LinearizationResult* result);
void linClearResult(LinearizationResult* result);

// linEvaluate: derivatives XD (subroutine F, when the model has states)
// and outputs Y (G, when it has outputs) at the driver's time for the
// states X and inputs U; nothing computed before is reused. 0, or 1 after
// "error when evaluating model.\n".
int linEvaluate(double* x, double* u, double* xd, double* y);
// linAnalyticJacobian: the model's Jacobian df/dx (subroutine J) into
// MATRIX with leading dimension LD. 0, or 1 when the model reports an error.
int linAnalyticJacobian(double* x, double* u, double* matrix, int ld);
// linPerturbation: the difference for a variable with VALUE, range
// [MIN, MAX] (no range when MAX <= MIN) and NOMINAL, relative step REL:
// base b = |VALUE| + 0.001 * (NOMINAL > 0 ? NOMINAL : 1); central with
// *STEP = REL*b (*ONESIDED = 0) when there is no usable range, VALUE lies
// outside it, the range is narrower than REL*b, or VALUE -+ STEP/2 stays
// inside; else one-sided (*ONESIDED = 1) forward with REL*b/10 near MIN or
// backward with -REL*b/10 near MAX.
void linPerturbation(double value, double min, double max, double nominal, double rel,
                     int* oneSided, double* step);

#endif
