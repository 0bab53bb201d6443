/*
 * Formats the refusal of an integration method, prints it and leaves through methodFail, whose
 * result it returns.
 */
#include "methods/unavailable.h"

#include <cstdio>

#include "methods/common/methodcommon.h"
#include "methods/services.h"

int methodUnavailable(const char* methodName, const char* routineName, IntegratorInfo* INFO) {
  char text[200];
  // Text beyond 199 characters is cut, so an overlong methodName loses the closing advice first.
  std::snprintf(text, sizeof text,
                "Integration method %s is not available in this version.\n"
                "Use EULER, RKFIX2, RKFIX3 or RKFIX4.\n",
                methodName);
  msgPrint(2, text);
  return methodFail(routineName, INFO);
}
