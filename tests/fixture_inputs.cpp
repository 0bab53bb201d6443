// A compiled model with two inputs, linked with the runtime into an
// executable of its own (the driver main as in vantrel), for the end-to-end
// tests of the input signals:
//
//   inputs u1, u2;  states x1' = u1, x2' = u2 (both 0 at the start);
//   output y = u1 + 2 u2;  one indicator, constant 1 (the model template
//   always defines the indicator vector)
#include "driver/simmain.h"
#include "model/dsmodel.h"
#include "model/vartable.h"

namespace {

RelationMemory relations[1];

int equations(int* demandLevel, int* computedLevel, double*, double*, double*, double* U, double*,
              int*, int*, double* F, double* Y, double*, double* Z, double*, int*, int*,
              int* error) {
  if (mdlSectionActive(error)) {
    Z[0] = 1.0;
    if (mdlBlockLevel(1, demandLevel, computedLevel)) Y[0] = U[0] + 2.0 * U[1];
    if (mdlBlockLevel(2, demandLevel, computedLevel)) {
      F[0] = U[0];
      F[1] = U[1];
    }
  }
  mdlSectionEnd(error);
  return 0;
}

const ModelVariableEntry variables[] = {
    {mdlKindState, "x1", "integral of u1", 0.0, 0.0, 0.0, 0.0, 0, 0},
    {mdlKindState, "x2", "integral of u2", 0.0, 0.0, 0.0, 0.0, 1, 0},
    {mdlKindDerivative, "der(x1)", "", 0.0, 0.0, 0.0, 0.0, 0, 0},
    {mdlKindDerivative, "der(x2)", "", 0.0, 0.0, 0.0, 0.0, 1, 0},
    {mdlKindInput, "u1", "first input", 0.0, 0.0, 0.0, 0.0, 0, 0},
    {mdlKindInput, "u2", "second input", 0.0, 0.0, 0.0, 0.0, 1, 0},
    {mdlKindOutput, "y", "u1 + 2 u2", 0.0, 0.0, 0.0, 0.0, 0, 0},
};

}  // namespace

extern const ModelDefinition modelDefinition = {
    {2, 1, 0, 0, 0, 0, 0, 0, 0, 0},                                // dimensions
    {2, 2, 1, 1, 0, 0, 0, 0},                                      // SIG
    {2, 2, 1, 1, 0, 0, 0, 0, 0, 4, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0},  // DIM
    {2, 1, 0, 1},                                                  // IUSER: nx, ny, nw, nz
    equations,
    nullptr,
    nullptr,
    relations,
    variables,
    sizeof variables / sizeof variables[0],
};

int main(int argc, char** argv) { return simMain(argc, argv); }
