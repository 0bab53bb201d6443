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

// No input trajectory is ever loaded yet: the inputs are zero, without
// discontinuities.
void dsuGetInputs(double, double* u) {
  const int nu = vartabInputCount();
  for (int i = 0; i < nu; ++i) u[i] = 0.0;
}

void dsuNextEvent(double*, int* exists) { *exists = 0; }

void dsuAdvance() {}

void dsuFree() {}
