// Private header of ODASSL (method 9): the process-wide state its drivers
// keep besides the work arrays. Tests include it to start each case clean.
#ifndef VANTREL_METHODS_ODASSL_ODASSL_IMPL_H
#define VANTREL_METHODS_ODASSL_ODASSL_IMPL_H

#include "methods/method.h"

struct OdasslState {
  int singularCount;      // consecutive singular iteration matrices (reset by a first call)
  ModelCallControl ctrl;  // RPDAC1's control words (the root driver uses a fresh record)
};

extern OdasslState odasslState;

void odasslReset();

#endif
