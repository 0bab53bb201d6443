// Solver machine constants.
#include "methods/machconst.h"

// Keeps one shared record that reads as zero before the setter runs and after a reset.
MachineConstants machineConstants = {0.0, 0.0};

int drvSetMachineConstants() {
  machineConstants.UROUND = 1e-14;
  machineConstants.BIG = 1e30;
  return 0;
}

void machineConstantsReset() {
  machineConstants.UROUND = 0.0;
  machineConstants.BIG = 0.0;
}
