// Placeholder of the input signals.
#include "files/insig.h"

#include "driver/msg.h"
#include "files/vartab.h"

int simStartInputs(const char* name, SimInputRecord*, int, int* indexFlag) {
  if (indexFlag) *indexFlag = 0;
  if (vartabInputCount() <= 0) return 0;  // no inputs: nothing to read
  msgPrintf(2, "Reading the input signals from \"%s\" is not available yet.\n",
            name && *name ? name : "dsu.txt");
  return 2;
}

void dsuFree() {}
