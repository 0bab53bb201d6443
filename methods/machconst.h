// Solver machine constants shared by the integration driver, every
// integration method and the optimizer.
//
// The values are fixed, not probed from the arithmetic: UROUND is 1e-14 (not
// the IEEE double roundoff of about 2.2e-16), so every tolerance floor,
// difference increment and step-too-small test of the solvers scales with
// 1e-14. Both fields are 0 until drvSetMachineConstants has run and never
// change afterwards.
#ifndef VANTREL_METHODS_MACHCONST_H
#define VANTREL_METHODS_MACHCONST_H

struct MachineConstants {
  double UROUND;  // relative machine precision used by all solvers (1e-14)
  double BIG;     // "infinity" for step-size and error comparisons (1e30)
};

// The process-wide constants (read-only after start-up).
extern MachineConstants machineConstants;

// Stores UROUND = 1e-14 and BIG = 1e30. Called once by the run sequence
// before the model start-up. Returns 0.
int drvSetMachineConstants();

// Sets both fields back to 0 (tests start clean with it).
void machineConstantsReset();

#endif
