#include "methods/unavailable.h"

#include <cstdio>

int methodUnavailable(const char* methodName, const char* routineName, IntegratorInfo* INFO) {
  char text[200];
  std::snprintf(text, sizeof text,
                "\n... Error message from vantrel\nIntegration method %s (%s) is not available "
                "in this version.\nUse EULER, RKFIX2, RKFIX3 or RKFIX4.\n\n",
                methodName, routineName);
  std::fputs(text, stderr);
  if (INFO) INFO->info[0] = -1;
  return 1;
}
