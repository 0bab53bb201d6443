// Control channel: a controlling program and the running simulation talk
// through small files in the working directory. The simulation writes its
// progress into "status.", takes a stop request from "request." (a line
// "Stop") or from the mere existence of "stop.", and at the end writes
// "Finished" into "success." or "Failed" into "failure.", and the same text
// into "status.". A message file is read by moving it to its name followed
// by "bak" first, so that a writer never has its file taken half-written and
// every message is consumed exactly once.
//
// The simulation polls at every output point (ctlPoll); the poll touches no
// file during its first nine calls and afterwards acts at most once per
// 1000 clock ticks (milliseconds of the processor clock, simRawClockMs).
// Open failures after 100 attempts are silent (the message is lost);
// rename and remove failures are ignored. The channel takes and writes only
// regular files, opened without waiting: a FIFO, device or directory of a
// channel name is left alone and never blocks the run.
#ifndef VANTREL_DRIVER_CONTROL_H
#define VANTREL_DRIVER_CONTROL_H

#include <csignal>

// File names, as they stand (with the dot).
extern const char* const ctlRequestFile;  // "request."
extern const char* const ctlStatusFile;   // "status."
extern const char* const ctlStopFile;     // "stop."
extern const char* const ctlSuccessFile;  // "success."
extern const char* const ctlFailureFile;  // "failure."
// The names of "request." and "stop." while they are read.
extern const char* const ctlRequestTakenFile;  // "request.bak"
extern const char* const ctlStopTakenFile;     // "stop.bak"

// Process-wide state of the channel (ctlReset restores it, for tests).
struct ControlState {
  int ctlCallCount;      // polls since the last clock check
  double ctlLastTicks;   // clock of the last action; -2 = not yet read
  int ctlStopRequested;  // sticky stop request from "request."
  int ctlOff;            // 1: the channel's names are files of the user (ctlSwitchOff)
};
extern ControlState controlState;
void ctlReset();
// 1 once ctlReportFinish began: the end of the run is reported. Read by the
// signal handlers' last resort, which reports "Failed" itself otherwise.
extern volatile sig_atomic_t ctlFinishReported;

// ctlSwitchOff: the channel's names belong to files of the user in this
// run: no poll, no end report (not even from a signal handler).
void ctlSwitchOff();
// ctlPoll: *T the current time. Called at every output point. From the
// tenth call on, at most once per 1000 ticks (or at every tenth call when
// the clock is unavailable or wrapped): writes "Simulating: Time= %-10.4g\n"
// into "status." once the result store is open, takes "request." and
// "stop.". Nothing at all while inline integration runs at a step rate
// above 10 per second. Returns 1 when a stop is requested, else 0.
int ctlPoll(const double* t);
// ctlReportFinish: *STATUS 1 writes "Finished\n" into "success.", any other
// value "Failed\n" into "failure."; then the same text into "status.". The
// other of the two files, left by an earlier run, is removed.
void ctlReportFinish(const int* status);
// ctlPollRequest: takes "request."; returns the sticky stop flag.
int ctlPollRequest();
// ctlIsStopLine: LINE "Stop\n" or "Stop" sets the stop flag and gives 0;
// any other line gives non-zero.
int ctlIsStopLine(const char* line);
// ctlDeleteFile: 0 removed or missing; -1 any other failure, after
// "Error: Cannot delete file '%s'\n" on standard output.
int ctlDeleteFile(const char* path);
// ctlWriteLine: writes TEXT and a newline into PATH (truncating), opening
// up to 100 times. 1 written, 0 no open succeeded or PATH is no regular
// file. Only async-signal-safe calls: the signal handlers' last resort
// reports through it.
int ctlWriteLine(const char* path, const char* text);
// ctlTakeLine: moves PATH to PATH+"bak", reads its first line (at most 99
// characters, newline kept) into BUFFER (at least 100 characters) and
// removes it. 0 when there was no regular file to move (absent, or a FIFO,
// device or directory, which stays), else 1.
int ctlTakeLine(const char* path, char* buffer);
// ctlTakeLines: as ctlTakeLine, every line (at most 1999 characters) handed
// to FIRST and then to SECOND (either may be absent).
int ctlTakeLines(const char* path, int (*first)(const char*), int (*second)(const char*));

// Controller side (not used by the simulation itself).
// ctlSendSimulate: removes "success.", "failure." and "stop.", writes
// "Simulate" into "request." and " " into "status."; prints "Error when
// sending message to simulation.\n" on standard output when a file could not
// be opened.
void ctlSendSimulate();
// ctlSendStop: writes "Stop" into "request." and into "stop.".
void ctlSendStop();

#endif
