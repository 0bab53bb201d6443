// Placeholder entry of the integration method LSODAR: refuses the call until the
// method is built.
#include "methods/method.h"
#include "methods/unavailable.h"

int RPDOC1(IntegratorRhs, const int*, double*, double*, const double*, IntegratorInfo* INFO,
           double*, double*, IntegratorSettings*, IntegratorStatistics*, int*, double*, const int*,
           int*, const int*, double*, int*, IntegratorOdeJacobian, IntegratorIndicators, const int*,
           const int*, int*) {
  return methodUnavailable("LSODAR", "RPDOC1", INFO);
}
