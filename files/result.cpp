// Placeholder of the result file: refuses to open, so that a simulation
// ends with a clear error instead of running without its results.
#include "files/result.h"

#include "driver/msg.h"

int resultStoreOpen = 0;

int resOpen(const char* name, int) {
  msgPrintf(2, "Writing the result file \"%s\" is not available yet.\n", name ? name : "");
  return 1;
}

int resWriteRow() {
  msgPrint(2, "Writing result rows is not available yet.\n");
  return 1;
}

void resClose() {}

void resEnableReport() {}
