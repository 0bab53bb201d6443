// Settings check (entry points not available yet).
#include <cstdio>

#include "integration/drvcommon.h"

namespace {
int notYet(const char* name, int* IERR) {
  std::fprintf(stderr, "\n*** Error: %s is not available yet\n", name);
  if (IERR) *IERR = 1;
  return 0;
}
}  // namespace

int drvCheckSettings(int* IERR) { return notYet("drvCheckSettings", IERR); }
int drvCheckExperiment(const int*, int* IERR) { return notYet("drvCheckExperiment", IERR); }
int drvCheckMethodSetting(const int*, int* IERR) { return notYet("drvCheckMethodSetting", IERR); }
int drvCheckTimeGrid() { return 0; }
int drvCheckResultFlag(const int*, int* IERR) { return notYet("drvCheckResultFlag", IERR); }
