// Placeholder of the linearization.
#include "integration/linearize.h"

#include <cstdlib>

#include "driver/msg.h"
#include "files/amat.h"

int linLinearize(SimInputRecord*, LinearSystemResult* result) {
  if (result) linClearResult(result);
  msgPrint(2, "The linearization is not available yet.\n");
  return 1;
}

int linWriteResult(const char*, int, LinearSystemResult, const char*) {
  amatSetMessage("Writing the linearization result is not available yet.\n");
  return 1;
}

void linFreeResult(LinearSystemResult* result) {
  if (!result) return;
  std::free(result->ABCD);
  linClearResult(result);
}

void linClearResult(LinearSystemResult* result) {
  if (result) *result = LinearSystemResult{0, 0, 0, nullptr};
}
