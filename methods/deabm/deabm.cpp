// Placeholder entry of the integration method DEABM: refuses the call until the
// method is built.
#include "methods/method.h"
#include "methods/unavailable.h"

int RPDOA1(IntegratorRhs, const int*, double*, double*, const double*, IntegratorInfo* INFO,
           double*, double*, IntegratorSettings*, IntegratorStatistics*, int*, double*, const int*,
           int*, const int*, double*, int*) {
  return methodUnavailable("DEABM", "RPDOA1", INFO);
}
