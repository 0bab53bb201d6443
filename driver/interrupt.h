// Interrupt (SIGINT) and terminate (SIGTERM) signals. The handlers only
// record the signal (async-signal-safe); the orderly end runs outside them,
// at the check points (simInterruptPoll) and between result rows.
// The interactive prompt is a placeholder, owner later: an interrupt seen at
// a check point ends the run in order, as a terminate signal does.
#ifndef VANTREL_DRIVER_INTERRUPT_H
#define VANTREL_DRIVER_INTERRUPT_H

#include <csignal>

struct SignalState {
  volatile sig_atomic_t interruptCount;   // interrupts since the last check point
  volatile sig_atomic_t terminateSignal;  // recorded terminate signal, 0 none
};
extern SignalState signalState;
// Forgets recorded signals (tests).
void signalStateReset();

// Installs simOnInterrupt for SIGINT and simOnSignal for SIGTERM with
// sigaction; they stay installed. 0 ok, 1 when an installation failed.
int simInstallSignalHandlers();
// The handlers. A fifth interrupt before a check point, or a second
// terminate signal before the first was handled, ends the process at once
// (exit code 2): the handler writes the line "<program> terminated since
// signal N raised ..." to standard output and exits without closing files.
void simOnInterrupt(int signalNumber);
void simOnSignal(int signalNumber);

// simInterruptPoll: at a check point; runs the orderly end for a recorded
// signal, else returns 0. EVALUATIONS < 0: not called by the nonlinear
// solver; N, VALUES, NAMES the solver's current vector.
int simInterruptPoll(int evaluations, int n, const double* values, const char* const* names);
// simInterruptPrompt: the prompt after an interrupt (placeholder: ends the
// run in order).
int simInterruptPrompt(int evaluations, int n, const double* values, const char* const* names);
// simSignalEnd: the orderly end of a run stopped by SIGNALNUMBER: closes the
// model and the result file, prints "\nNAME terminated since signal N
// raised ...", and ends the process with exit code 2. Does not return.
[[noreturn]] void simSignalEnd(int signalNumber);
// simCheckSignals: simSignalEnd when a signal was recorded, else nothing.
void simCheckSignals();

#endif
