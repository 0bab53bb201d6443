#include "methods/unavailable.h"

#include <cstdio>
#include <cstring>

#include "driver/classic.h"
#include "driver/msg.h"
#include "integration/drvcommon.h"

int methodUnavailable(const char* methodName, const char* routineName, IntegratorInfo* INFO) {
  // One entry serves LSODE1 and LSODE2: name the variant the run selected.
  char selected[kMethodNameLength + 1];
  int len = 0;
  for (int i = 0; i < kMethodNameLength && driverCommon.methodName[i] != ' ' &&
                  driverCommon.methodName[i] != '\0';
       ++i)
    selected[len++] = driverCommon.methodName[i];
  selected[len] = '\0';
  if (len > 0 && std::strncmp(selected, methodName, std::strlen(methodName)) == 0)
    methodName = selected;
  char text[200];
  std::snprintf(text, sizeof text,
                "Integration method %s is not available in this version.\n"
                "Use EULER, RKFIX2, RKFIX3, RKFIX4, LSODE1, LSODE2 or LSODAR.\n",
                methodName);
  msgPrint(2, text);
  msgErrorTrace(routineName, static_cast<int>(std::strlen(routineName)));
  if (INFO) INFO->info[0] = -1;
  return 1;
}
