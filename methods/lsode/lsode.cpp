// Placeholder entry of the integration method LSODE1/LSODE2: refuses the call until the
// method is built.
#include "integration/integrator.h"
#include "methods/unavailable.h"

int RPDOB1(IntegratorRhs, const int*, double*, double*, const double*, IntegratorInfo* INFO,
           double*, double*, IntegratorSettings*, IntegratorStatistics*, int*, double*, const int*,
           int*, const int*, double*, int*, IntegratorOdeJacobian) {
  return methodUnavailable("LSODE", "RPDOB1", INFO);
}
