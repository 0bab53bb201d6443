// Nonlinear system entries (being completed): every entry ends a solve at
// once with "improper input" and reports that the solver is not available.
#include "equations/nls.h"

#include "driver/msg.h"

NlsMachineConstants nlsMachineConstants = {0.0, 0.0};

namespace {
void unavailable(int* INFO, int* result) {
  msgPrint(2, "The nonlinear equation solver is not available yet.");
  *INFO = 0;
  *result = nlsImproperInput;
}
}  // namespace

void nlsSetMachineConstants() {
  nlsMachineConstants.epsmch = 2.220446049250313e-16;
  nlsMachineConstants.dwarfBig = 1.7976931348623157e308;
}

void nlsReset() { nlsMachineConstants = {0.0, 0.0}; }

int KorNL(int* INFO, int, int, double*, double*, double*, double, double, int* result, double*,
          int, int*, const double*, const char* const*, int*) {
  unavailable(INFO, result);
  return 0;
}

int nlsSolvePlain(int* INFO, const int*, const int*, double*, double*, double*, const double*,
                  const double*, int* result, double*, const int*, int*) {
  unavailable(INFO, result);
  return 0;
}

int nlsSolveSystem(NonlinearSystemCall call) {
  unavailable(call.INFO, call.result);
  *call.error = 1;
  return 0;
}

int nlsSolveSystemNoPivot(NonlinearSystemCall call) { return nlsSolveSystem(call); }
