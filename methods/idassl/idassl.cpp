// Placeholder entry of the integration method IDASSL: refuses the call until the
// method is built.
#include "methods/method.h"
#include "methods/unavailable.h"

int RPDAA1_inline(IntegratorResidual, IntegratorInlineResidual, const int*, double*, double*,
                  double*, const double*, IntegratorInfo* INFO, double*, double*,
                  IntegratorSettings*, IntegratorStatistics*, int*, double*, const int*, int*,
                  const int*, double*, int*, IntegratorDaeJacobian) {
  return methodUnavailable("IDASSL", "RPDAA1", INFO);
}
