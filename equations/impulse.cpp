// Dirac impulses (not built yet, see impulse.h).
#include "equations/impulse.h"

#include "driver/msg.h"

int Korvex_totalImpulses = 0;
int impulseRegistrationActive = 0;

int impHandle(double* /*T*/, double* /*X*/, double* /*XD*/, double* /*U*/, double* /*DP*/,
              int32_t* /*IP*/, int32_t* /*LP*/, double* /*F*/, double* /*Y*/, double* /*W*/,
              double* /*Z*/, double* /*DUSER*/, int32_t* /*IUSER*/, int32_t* /*LUSER*/,
              int32_t* IERR, int /*atStart*/) {
  msgPrint(2, "Dirac impulses are not available yet.");
  *IERR = 1;
  return 0;
}
