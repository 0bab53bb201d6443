// The boiler model's equations: the section chain mdlEquations1 .. 5.
#include "model/boiler.h"
#include "model/boiler_memory.h"
#include "model/mdlentry.h"

int mdlEquations1(int* /*demandLevel*/, int* /*computedLevel*/, double* /*time*/, double* /*X*/,
                  double* /*XD*/, double* /*U*/, double* /*DP*/, int* /*IP*/, int* /*LP*/,
                  double* /*F*/, double* /*Y*/, double* /*W*/, double* /*Z*/,
                  double* /*DUSER*/, int* /*IUSER*/, int* /*LUSER*/, int* error) {
  mdlSectionEnd(error);
  return 0;
}
