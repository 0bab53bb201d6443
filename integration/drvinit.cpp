// Driver start-up and method table (entry points not available yet).
#include <cstdio>
#include <cstring>

#include "integration/drvcommon.h"

ExperimentCommon experimentCommon;
DriverCommon driverCommon;

namespace {
int notYet(const char* name, int* IERR) {
  std::fprintf(stderr, "\n*** Error: %s is not available yet\n", name);
  if (IERR) *IERR = 1;
  return 0;
}
}  // namespace

void drvCommonReset() {
  std::memset(&experimentCommon, 0, sizeof experimentCommon);
  std::memset(&driverCommon, 0, sizeof driverCommon);
}
void drvSetTimeGrid(int n, const double* tgrid) {
  driverCommon.ntgrid = n > 0 ? n : 0;
  driverCommon.tgrid = n > 0 ? tgrid : nullptr;
}
int drvInitialize(const int*, const int*, const char*, int* IERR, int) {
  return notYet("drvInitialize", IERR);
}
int drvSetDefaults(const int*, const int*, const double*, const int*, int* IERR) {
  return notYet("drvSetDefaults", IERR);
}
int drvMethodDefault(const int*, int* IERR) { return notYet("drvMethodDefault", IERR); }
int drvMethodDescribe(const int*, int* IERR) { return notYet("drvMethodDescribe", IERR); }
int drvMethodAllocate(int* IERR) { return notYet("drvMethodAllocate", IERR); }
int drvMethodSetInfo(int* IERR) { return notYet("drvMethodSetInfo", IERR); }
int drvMethodRestart() { return notYet("drvMethodRestart", nullptr); }
int drvMethodDerivatives(int* POS, int* IERR) {
  *POS = 0;
  return notYet("drvMethodDerivatives", IERR);
}
int drvMethodSelect(const int*, char*, const int*, int* IERR, int) {
  return notYet("drvMethodSelect", IERR);
}
int drvMethodFree() { return 0; }
const char* drvMethodNameText(int) { return nullptr; }
const char* drvMethodDescriptionText(int) { return nullptr; }
const MethodProperties* drvMethodPropertiesOf(int) { return nullptr; }
int drvMethodWorkSizes(int, int, int, int, const int*, int, int* liw, int* lrw) {
  *liw = *lrw = 0;
  return -1;
}
