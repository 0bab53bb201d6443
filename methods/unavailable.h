// Common failure exit of an integration method that this build does not
// contain yet: prints a level-2 error naming the method, records the routine
// name in the error trace, puts INFO(1) into the error state and returns 1
// (the fatal return of every method entry).
#ifndef VANTREL_METHODS_UNAVAILABLE_H
#define VANTREL_METHODS_UNAVAILABLE_H

#include "methods/method.h"

int methodUnavailable(const char* methodName, const char* routineName, IntegratorInfo* INFO);

#endif
