// Interrupt (SIGINT) and terminate (SIGTERM, and SIGHUP from a closed
// terminal or session, taken as SIGTERM) signals and the interactive prompt.
// The handlers only record (async-signal-safe); everything else runs on the
// computation thread at the next check point (simInterruptPoll: the block
// wrappers and the nonlinear solver) or between result rows
// (simCheckSignals). A terminate signal interrupts an open or read that
// waits (a FIFO, a slow device); the run then ends in order at once. A
// closed standard output (SIGPIPE) is ignored: its write errors are.
//
// Interrupts are counted. At a check point the integration status is
// printed; the prompt opens when two or more interrupts arrived since the
// previous check point or the last two came within 2 seconds of processor
// time; otherwise a hint to press the key twice is printed and the run goes
// on. The prompt continues (c), quits (q), stops a nonlinear solution with
// diagnostics (s, from the nonlinear solver only) or switches log outputs
// (l...). An interrupt while the prompt waits, the quit command, end of
// console input and the terminate signal end the run in order
// (simSignalEnd, exit code 2). A fifth interrupt before a check point, or a
// second signal before the first was handled, ends the process from the
// handler at once.
//
// Log switches of the prompt:
//   letter | word, bit                   | label printed
//   e      | debugFlags 0x2              | "Write event status"
//   n      | debugFlags 0x8000           | "Write dominating component in norm"
//   s      | allowSingularSystems 0x1    | "Allow inconsistent singular systems"
//   i      | debugFlags 0x80             | "Write non linear iterations"
//   d      | debugFlags 0x100            | "Write debug information for nonlinear"
//   r      | debugFlags 0x40             | "Write results of solving nonlinear systems"
#ifndef VANTREL_DRIVER_INTERRUPT_H
#define VANTREL_DRIVER_INTERRUPT_H

#include <csignal>

struct SignalState {
  volatile sig_atomic_t interruptCount;   // interrupts since the last check point
  volatile sig_atomic_t terminateSignal;  // recorded terminate signal, 0 none
  volatile sig_atomic_t promptMode;       // 1: the next check point opens the prompt
  volatile sig_atomic_t seenBefore;       // an interrupt arrived before
  volatile double previousTime;           // processor seconds of the previous interrupt
};
extern SignalState signalState;
// Forgets recorded signals and the prompt state (tests).
void signalStateReset();

// Installs simOnInterrupt for SIGINT and simOnSignal for SIGTERM and SIGHUP
// (unless SIGHUP was ignored at the start, as under nohup) with sigaction,
// and ignores SIGPIPE; they stay installed. 0 ok, 1 when one failed.
int simInstallSignalHandlers();
// The handlers. A fifth interrupt before a check point, or a second
// terminate signal before the first was handled, ends the process at once
// (exit code 2): the handler writes the line "<program> terminated since
// signal N raised ..." to the log and standard output (both have their
// text line by line, so nothing printed before is lost), writes "Failed"
// into "failure." and "status." unless the end of the run was reported
// already, and exits without closing files.
void simOnInterrupt(int signalNumber);
void simOnSignal(int signalNumber);
// simInterruptArrive: the interrupt handler's bookkeeping for an interrupt
// at SECONDS of processor time: prompt mode := SECONDS < previous + 2 when
// an interrupt was seen before (else the seen-before flag is set), the
// count grows. Returns 1 for the fifth interrupt since the last check point.
int simInterruptArrive(double seconds);

// simInterruptPoll: at a check point. Runs the orderly end for a recorded
// terminate signal; with interrupts counted, the result of
// simInterruptPrompt; else 0. EVALUATIONS < 0: not called by the nonlinear
// solver; N, VALUES, NAMES the solver's current vector.
int simInterruptPoll(int evaluations, int n, const double* values, const char* const* names);
// simInterruptPrompt: prints the status and the hint or the prompt (see the
// top). 1 when the nonlinear solver is to stop with diagnostics, else 0.
// Quit, end of input and a signal while it waits do not return.
int simInterruptPrompt(int evaluations, int n, const double* values, const char* const* names);
// simLogSwitch: TEXT the rest of a log command from the switch's letter on
// (the word, blanks or '=', then 0/f clear, 1/t set, r reset). Prints LABEL
// " was reset\n" and returns 1 for a reset (the bit unchanged); otherwise
// prints LABEL " = " and " true\n" or "false\n" and returns 0.
int simLogSwitch(const char* text, int* word, int bit, const char* label);
// The prompt's line source: reads one line (at most SIZE - 1 characters, no
// newline; the rest of a longer line is dropped) into LINE. 1 a line, 0 end
// of input, -1 interrupted by a signal. Null restores standard input (tests
// replace it).
void simSetPromptReader(int (*reader)(char* line, int size));
// simSignalEnd: the orderly end of a run stopped by SIGNALNUMBER: writes
// the final states of a started simulation (the last result row: its time
// and values; none before the first row), closes the model and the result
// file, prints the end report and "\nNAME terminated since signal N raised
// ...", reports "Failed" through the control channel and ends the process
// with exit code 2. Does not return. Meanwhile a further ending signal only
// interrupts a call that waits (an open of a FIFO): the end goes on.
[[noreturn]] void simSignalEnd(int signalNumber);
// simCheckSignals: between result rows: simSignalEnd for a recorded
// terminate signal, the prompt for counted interrupts.
void simCheckSignals();

#endif
