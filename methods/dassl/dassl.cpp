// Placeholder entry of the integration method DASSL: refuses the call until the
// method is built.
#include "methods/method.h"
#include "methods/unavailable.h"

int RPDAA1(IntegratorResidual, const int*, double*, double*, double*, const double*,
           IntegratorInfo* INFO, double*, double*, IntegratorSettings*, IntegratorStatistics*, int*,
           double*, const int*, int*, const int*, double*, int*, IntegratorDaeJacobian) {
  return methodUnavailable("DASSL", "RPDAA1", INFO);
}

int RPDAB1(IntegratorResidual, const int*, double*, double*, double*, const double*,
           IntegratorInfo* INFO, double*, double*, IntegratorSettings*, IntegratorStatistics*, int*,
           double*, const int*, int*, const int*, double*, int*, IntegratorDaeJacobian,
           IntegratorIndicators, const int*, const int*, int*) {
  return methodUnavailable("DASSL", "RPDAB1", INFO);
}
