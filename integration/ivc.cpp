// Placeholder of the initial value calculation.
#include "integration/ivc.h"

#include "driver/msg.h"

int ivcCalculate(SimInputRecord*, int) {
  msgPrint(2, "The initial value calculation is not available yet.\n");
  return 1;
}

double ivcNominalOrOne(double, double, double nominal) { return nominal > 0.0 ? nominal : 1.0; }
