// Linearization at the initial point: the matrices A, B, C, D of the model
// around its (trimmed) start values, written as class "AlinearSystem".
// Placeholder: linLinearize is not built yet (level-2 error, result 1).
#ifndef VANTREL_INTEGRATION_LINEARIZE_H
#define VANTREL_INTEGRATION_LINEARIZE_H

struct SimInputRecord;

struct LinearSystemResult {
  int nx, nu, ny;
  double* ABCD;  // (nx+ny) x (nx+nu), column-major, owned
};

// linLinearize: 0 success, 1 failure (message printed).
int linLinearize(SimInputRecord* rec, LinearSystemResult* result);
// linWriteResult: 0 success, 1 failure (text in lastErrorMessage).
int linWriteResult(const char* name, int binary, LinearSystemResult result,
                   const char* description);
// linFreeResult: frees ABCD and zeroes the record. linClearResult: zeroes it.
void linFreeResult(LinearSystemResult* result);
void linClearResult(LinearSystemResult* result);

#endif
