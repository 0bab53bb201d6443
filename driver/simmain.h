// The driver main: reads the command line, opens the log, starts the model,
// builds and reads the simulation input and performs one action (examples,
// usage, generate input file, linearize, trim or simulate).
#ifndef VANTREL_DRIVER_SIMMAIN_H
#define VANTREL_DRIVER_SIMMAIN_H

// Actions of the command line.
enum SimAction {
  simActionExamples = 0,   // -e
  simActionHelp = 1,       // -h
  simActionGenerate = 2,   // -i
  simActionLinearize = 3,  // -l
  simActionTrim = 4,       // -t
  simActionSimulate = 5    // -s (default)
};

struct SimInputRecord;

// Process-wide state of the run that other components read.
struct SimRunState {
  const char* programPath;       // argv[0], or "vantrel"
  const char* programName;       // its base name
  const char* finalStatesName;   // "dsfinal.txt", or the -f argument
  int oldInputFormat;            // -o: input files written in version "1.1"
  int integrationStarted;        // 1 right before the first integration step
  int modelSetUp;                // 1 once the model start-up succeeded
  int action;                    // the SimAction of the run
  const SimInputRecord* record;  // the run's input record (simMain's), for the signal end
};
extern SimRunState simRun;

// Default file names.
extern const char* const simDefaultInputFile;        // "dsin.txt"
extern const char* const simDefaultResultText;       // "dsres.txt"
extern const char* const simDefaultResultBinary;     // "dsres.mat"
extern const char* const simDefaultLinearText;       // "dslin.txt"
extern const char* const simDefaultLinearBinary;     // "dslin.mat"
extern const char* const simDefaultShareInfoFile;    // "dsshare.txt"
extern const char* const simDefaultFinalStatesFile;  // "dsfinal.txt"

// simRunReset: the state of a fresh process (tests).
void simRunReset();

// simIntegrate: with the result file open, sets up the grid, prints the
// start banner, runs the integration driver and writes the pending result
// rows after each of its returns, then prints the end banner. Returns the
// driver's end status: 1 normal end, 2 failure, other values unexpected.
int simIntegrate();

// simStartModel: the model start-up: registers the compiled model as
// block 1, sets the machine constants and initializes the driver for it.
// Returns the driver's IERR; 0 (the model started) also sets
// simRun.modelSetUp.
int simStartModel();

// simMain: ARGC/ARGV as given to main. Returns the exit code: 0 listing,
// generation, trim, linearization done or simulation ended with status 1;
// 1 simulation ended with another status; 2 any failure.
int simMain(int argc, char** argv);

#endif
