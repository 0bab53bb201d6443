// Placeholder entry of the integration method ODASSL: refuses the call until the
// method is built.
#include "methods/method.h"
#include "methods/unavailable.h"

int RPDAC1(IntegratorResidual, const int*, const int*, double*, double*, double*, const double*,
           IntegratorInfo* INFO, double*, double*, IntegratorSettings*, IntegratorStatistics*, int*,
           double*, const int*, int*, const int*, double*, int*, IntegratorDaeJacobian,
           IntegratorIndicators, const int*, const int*, int*) {
  return methodUnavailable("ODASSL", "RPDAC1", INFO);
}
