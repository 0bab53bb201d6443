// Message output of the whole system: every text leaves through msgWrite.
// Levels: 0 plain text (standard output), 1 warning, 2 error (standard
// error). With a log file open, all levels go to the log and are echoed to
// their console stream; with the line prefix (-p) every line starts with the
// program's base name and " | " and nothing is echoed.
// Also the processor-clock helpers (ticks of one millisecond).
#ifndef VANTREL_DRIVER_MSG_H
#define VANTREL_DRIVER_MSG_H

#include <cstdio>

// Process-wide state of the message output (one instance, msgState).
struct MsgState {
  const char* programBaseName;                     // "?????" until msgOpenLog
  const char* logFileName;                         // the name given to msgOpenLog (may be null)
  FILE* textStream;                                // level-0 stream (null: standard output)
  FILE* errorStream;                               // level-1/2 stream (null: standard error)
  FILE* logFile;                                   // the open log file, or null
  int linePrefixFlag;                              // 1: prefix lines, no echo
  double lastClockTicks;                           // processor-clock value read last
  double clockWrapOffset;                          // multiples of 2^32 added after wraps
  double secondsPerTick;                           // 0.001
  double (*cpuTimeHook)(double* start, int mode);  // replaces simCpuTime when set
  double modelStopwatchStart;
  int modelStopwatchStarted;
};
extern MsgState msgState;

// Closes a log this process opened and restores the initial state (tests).
void msgReset();

// msgOpenLog: PROGRAMPATH (may be null), LOGNAME (may be null). Sets the
// streams to the console (standard output line-buffered, as the log); when LOGNAME is given, is not
// "nolog" and opens for writing, both streams go to that file and its header is written. Returns 1
// when a log file is open, else 0 (a failure is not reported).
int msgOpenLog(const char* programPath, const char* logName);

// msgWriteFromHandler: TEXT at level 0 as msgWrite writes it, with
// async-signal-safe calls only (write on the descriptors of the log and of
// standard output, each after poll), for a signal handler that ends the
// process. Text still held in a stream's buffer is not written first; a
// descriptor that takes nothing for a second (a full pipe that nobody
// reads) is given up.
void msgWriteFromHandler(const char* text);

// msgPrint: LEVEL 0 text, 1 warning, 2 error; TEXT NUL-terminated. Levels 1
// and 2 are framed by the banner "\n... Warning message from NAME\n" or
// "\n... Error message from NAME\n" and the trailer "\n".
void msgPrint(int level, const char* text);
// msgPrintN: as msgPrint for COUNT characters of TEXT (at most 998; a NUL
// within them ends the text early, then no newline), a newline appended.
void msgPrintN(const int* level, const char* text, int count);
// msgLine: one line (NUL-terminated text, newline appended, at most 998).
void msgLine(const char* text);
// msgLineN: one line of COUNT characters of TEXT.
void msgLineN(const char* text, int count);
// msgText: level-0 text, no newline added.
void msgText(const char* text);
// msgPrintAlias: the same as msgPrint.
void msgPrintAlias(int level, const char* text);
// msgWrite: TEXT to the level's stream, with echo or line prefix; no banner.
void msgWrite(int level, const char* text);
// Formats (size-limited to 2000 characters) and prints with msgPrint.
void msgPrintf(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// msgSetPrefix: switches on the line prefix (option -p).
void msgSetPrefix();
// msgProgramName: the program's base name ("?????" before msgOpenLog).
const char* msgProgramName();
// msgTextStream: the level-0 stream, for tables printed directly.
FILE* msgTextStream();
// msgFlush: flushes every open output stream unless MODE is 2.
void msgFlush(int mode);

// Processor clock in milliseconds (clock() rescaled from CLOCKS_PER_SEC);
// -1 when the clock is unavailable. The reading wraps at 2^32 like a 32-bit
// tick counter.
double simProcessorClockMs();
// Replaces the clock read by simClockTicks and simRawClockMs (tests; null
// restores clock()).
void msgSetClockSource(double (*source)());
// simRawClockMs: the clock as its source reads it, without wrap correction
// (-1 when unavailable).
double simRawClockMs();
// simClockTicks: clock ticks with wrap correction; 0.0 when unavailable.
double simClockTicks();
// simCpuTime: MODE 0 stores the tick count into *START (when START is given)
// and returns it; any other mode returns the seconds since *START (never
// negative: an unavailable clock gives 0.0).
double simCpuTime(double* start, int mode);
// simModelCpuTime: first call starts the stopwatch and returns the tick
// count, later calls return the seconds since the first call.
double simModelCpuTime();

#endif
