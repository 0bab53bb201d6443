// Process-wide state of the run and the default file names.
#include "driver/simmain.h"

// Defines the default file names and the one simRun record, which simMain resets before option
// parsing writes into it.
const char* const simDefaultInputFile = "dsin.txt";
const char* const simDefaultResultText = "dsres.txt";
const char* const simDefaultResultBinary = "dsres.mat";
const char* const simDefaultLinearText = "dslin.txt";
const char* const simDefaultLinearBinary = "dslin.mat";
const char* const simDefaultShareInfoFile = "dsshare.txt";
const char* const simDefaultFinalStatesFile = "dsfinal.txt";

SimRunState simRun = {"vantrel", "vantrel", "dsfinal.txt", 0, 0, 0, simActionSimulate, nullptr};

// Keep these values in step with the static initializer above; both fill the fields by position.
void simRunReset() {
  simRun = SimRunState{"vantrel", "vantrel", simDefaultFinalStatesFile, 0,
                       0,         0,         simActionSimulate,         nullptr};
}
