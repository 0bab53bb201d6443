// Placeholder entry of the integration method MEXX: refuses the call until the
// method is built.
#include "methods/method.h"
#include "methods/unavailable.h"

int mexxDriver(IntegratorMexxProblem, const int*, double*, double*, double*, const double*,
               IntegratorInfo* INFO, double*, double*, IntegratorSettings*, IntegratorStatistics*,
               int*, double*, const int*, int*, const int*, double*, int*, IntegratorOdeJacobian) {
  return methodUnavailable("MEXX", "mexxDriver", INFO);
}
