// Placeholder entry of the integration method LSODE1/LSODE2: refuses the call until the
// method is built.
#include "methods/method.h"
#include "methods/unavailable.h"

int RPDOB1(IntegratorRhs, const int*, double*, double*, const double*, IntegratorInfo* INFO,
           double*, double*, IntegratorSettings*, IntegratorStatistics*, int*, double*, const int*,
           int*, const int*, double*, int*, IntegratorOdeJacobian) {
  // One entry serves both variants; INFO(16) (BDF) tells LSODE2.
  return methodUnavailable(INFO && INFO->at(INFO_BDF) == 1 ? "LSODE2" : "LSODE1", "RPDOB1", INFO);
}
