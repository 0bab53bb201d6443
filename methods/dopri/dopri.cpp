// Placeholder entry of the integration method DOPRI5/DOPRI8: refuses the call until the
// method is built.
#include "methods/method.h"
#include "methods/unavailable.h"

int RPDOL1(IntegratorRhs, const int*, double*, double*, const double*, IntegratorInfo* INFO,
           double*, double*, IntegratorSettings*, IntegratorStatistics*, int*, double*, const int*,
           int*, const int*, double*, int*) {
  return methodUnavailable("DOPRI5", "RPDOL1", INFO);
}

int RPDOM1(IntegratorRhs, const int*, double*, double*, const double*, IntegratorInfo* INFO,
           double*, double*, IntegratorSettings*, IntegratorStatistics*, int*, double*, const int*,
           int*, const int*, double*, int*) {
  return methodUnavailable("DOPRI8", "RPDOM1", INFO);
}
