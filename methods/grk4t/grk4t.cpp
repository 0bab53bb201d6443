// Placeholder entry of the integration method GRK4T: refuses the call until the
// method is built.
#include "methods/method.h"
#include "methods/unavailable.h"

int RPDOR1(IntegratorRhs, const int*, double*, double*, const double*, IntegratorInfo* INFO,
           double*, double*, IntegratorSettings*, IntegratorStatistics*, int*, double*, const int*,
           int*, const int*, double*, int*, IntegratorOdeJacobian) {
  return methodUnavailable("GRK4T", "RPDOR1", INFO);
}
