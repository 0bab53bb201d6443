// The terminal section that ends every run: the model's terminal and close
// subroutines, the last result row, the final states, release of storage,
// and the -c command.
#ifndef VANTREL_DRIVER_TERMINAL_H
#define VANTREL_DRIVER_TERMINAL_H

#include "files/dsin.h"

// simTerminal: OK 1 when the run succeeded so far; RECORD a copy of the
// run's input record; ACTION the SimAction; with COMMANDFLAG the COMMAND is
// run through the command interpreter at the very end (status ignored).
// Safe on every road: model subroutines are called only when the model was
// set up (simRun.modelSetUp). A terminate signal still pending (one that
// cut short an open or read) ends the run by simSignalEnd instead.
void simTerminal(int ok, SimInputRecord record, int action, int commandFlag, const char* command);
// simWriteFinalStates: writes the final states of a simulation: RECORD with
// its time window moved to the reached time and every entry taken from the
// current vectors, as an input file named simRun.finalStatesName. A failure
// is printed as a warning.
void simWriteFinalStates(const SimInputRecord& record);

// The last result row, kept for an end by a signal. simKeepRowStart:
// before the integration loop, sizes the copy and forgets any kept row.
// simKeepRow: after a row was handed to the result file, copies it.
// simRestoreKeptRow: makes the kept row the current row again and its time
// the current time T; 1 done, 0 when no row was kept.
void simKeepRowStart();
void simKeepRow();
int simRestoreKeptRow();

#endif
