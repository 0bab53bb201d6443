// Message output, log file and processor-clock helpers.
#include "driver/msg.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <ctime>

#include "driver/classic.h"

MsgState msgState = {"?????", nullptr, nullptr, nullptr, nullptr, 0,
                     0.0,     0.0,     0.001,   nullptr, 0.0,     0};

namespace {

char baseNameStore[256] = "?????";
char logNameStore[4096];
double (*clockSource)() = nullptr;
// The log's descriptor while it is open, for the writes of a signal handler.
volatile sig_atomic_t logDescriptor = -1;

FILE* consoleOf(int level) { return (level == 1 || level == 2) ? stderr : stdout; }

FILE* streamOf(int level) {
  FILE* s = (level == 1 || level == 2) ? msgState.errorStream : msgState.textStream;
  return s ? s : consoleOf(level);
}

void writePrefix(FILE* s) {
  std::fputs(msgState.programBaseName, s);
  std::fputs(" | ", s);
}

}  // namespace

void msgReset() {
  logDescriptor = -1;
  if (msgState.logFile) std::fclose(msgState.logFile);
  std::snprintf(baseNameStore, sizeof baseNameStore, "%s", "?????");
  msgState = MsgState{baseNameStore, nullptr, nullptr, nullptr, nullptr, 0,
                      0.0,           0.0,     0.001,   nullptr, 0.0,     0};
  clockSource = nullptr;
}

int msgOpenLog(const char* programPath, const char* logName) {
  if (msgState.logFile) {
    logDescriptor = -1;
    std::fclose(msgState.logFile);
    msgState.logFile = nullptr;
  }
  // Standard output line by line, as the log: a process that ends from a
  // signal handler, or is killed, leaves every complete line it printed (a
  // pipe or file would otherwise hold back up to a buffer of text).
  std::fflush(stdout);
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  msgState.textStream = stdout;
  msgState.errorStream = stderr;
  std::snprintf(baseNameStore, sizeof baseNameStore, "%s",
                programPath ? mstrBaseName(programPath) : "");
  msgState.programBaseName = baseNameStore;
  msgState.logFileName = nullptr;
  if (logName) {
    std::snprintf(logNameStore, sizeof logNameStore, "%s", logName);
    msgState.logFileName = logNameStore;
  }
  if (!logName || std::strcmp(logName, "nolog") == 0) return 0;
  FILE* f = std::fopen(logName, "w");
  if (!f) return 0;
  // Line-buffered, so that a run that is killed or ends from a signal handler
  // still leaves every complete line of its log.
  std::setvbuf(f, nullptr, _IOLBF, 0);
  msgState.logFile = f;
  logDescriptor = fileno(f);
  msgState.textStream = f;
  msgState.errorStream = f;
  // The calendar time in its 24-character form, its newline replaced by ')'.
  char date[64] = "";
  std::time_t now = std::time(nullptr);
  std::tm tmNow;
  if (localtime_r(&now, &tmNow)) std::strftime(date, sizeof date, "%a %b %e %H:%M:%S %Y", &tmNow);
  std::fprintf(f, "Log-file of program %s\n(generated: %s)\n\n", programPath ? programPath : "",
               date);
  return 1;
}

void msgWrite(int level, const char* text) {
  if (!text) return;
  FILE* s = streamOf(level);
  // Text written before a warning or error reaches a shared console first.
  if (level == 1 || level == 2) std::fflush(stdout);
  if (!msgState.linePrefixFlag) {
    std::fputs(text, s);
    FILE* console = consoleOf(level);
    if (s != console) std::fputs(text, console);
    return;
  }
  writePrefix(s);
  for (const char* p = text; *p; ++p) {
    std::fputc(*p, s);
    if (*p == '\n' && p[1] != '\0') writePrefix(s);
  }
}

namespace {

// How long a handler waits for a console that takes no text (a pipe that
// nobody reads): the process must end all the same.
const int kHandlerWaitMs = 1000;

// Writes the N characters of TEXT to FD from a signal handler; gives up
// when FD takes nothing within kHandlerWaitMs (poll and write only).
void writeAll(int fd, const char* text, size_t n) {
  while (n > 0) {
    struct pollfd ready = {fd, POLLOUT, 0};
    const int got = poll(&ready, 1, kHandlerWaitMs);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    const ssize_t done = write(fd, text, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;  // write errors are ignored
    text += done;
    n -= static_cast<size_t>(done);
  }
}

void writeAll(int fd, const char* text) { writeAll(fd, text, std::strlen(text)); }

}  // namespace

void msgWriteFromHandler(const char* text) {
  if (!text) return;
  const int log = logDescriptor;
  if (!msgState.linePrefixFlag) {
    if (log >= 0) writeAll(log, text);
    writeAll(STDOUT_FILENO, text);
    return;
  }
  const int fd = log >= 0 ? log : STDOUT_FILENO;
  const char* line = text;
  do {
    const char* end = std::strchr(line, '\n');
    const size_t n = end ? static_cast<size_t>(end - line + 1) : std::strlen(line);
    writeAll(fd, msgState.programBaseName);
    writeAll(fd, " | ");
    writeAll(fd, line, n);
    line += n;
  } while (*line != '\0');
}

void msgPrint(int level, const char* text) {
  if (level == 1 || level == 2) {
    char banner[320];
    std::snprintf(banner, sizeof banner, "\n... %s message from %s\n",
                  level == 1 ? "Warning" : "Error", msgState.programBaseName);
    msgWrite(level, banner);
  }
  msgWrite(level, text);
  if (level != 0) msgWrite(level, "\n");
}

void msgPrintAlias(int level, const char* text) { msgPrint(level, text); }

void msgPrintN(const int* level, const char* text, int count) {
  char buffer[1000];
  if (count > 997) count = 998;
  if (count < 0) count = 0;
  int n = 0;
  bool cut = false;
  while (n < count) {
    if (!text || text[n] == '\0') {
      cut = true;
      break;
    }
    buffer[n] = text[n];
    ++n;
  }
  if (!cut) buffer[n++] = '\n';
  buffer[n] = '\0';
  msgPrint(level ? *level : 0, buffer);
}

void msgLineN(const char* text, int count) {
  const int level = 0;
  msgPrintN(&level, text, count);
}

void msgLine(const char* text) {
  // Only the first 998 characters can be printed: look no further.
  const char* end = text ? static_cast<const char*>(std::memchr(text, '\0', 999)) : nullptr;
  msgLineN(text, end ? static_cast<int>(end - text) : (text ? 998 : 0));
}

void msgText(const char* text) { msgPrint(0, text); }

void msgPrintf(int level, const char* format, ...) {
  char buffer[2000];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  msgPrint(level, buffer);
}

void msgSetPrefix() { msgState.linePrefixFlag = 1; }

const char* msgProgramName() { return msgState.programBaseName; }

FILE* msgTextStream() { return streamOf(0); }

void msgFlush(int mode) {
  if (mode != 2) std::fflush(nullptr);
}

double simProcessorClockMs() {
  std::clock_t c = std::clock();
  if (c == static_cast<std::clock_t>(-1)) return -1.0;
  // Whole milliseconds, as a classic 1 ms tick counter.
  return static_cast<double>(c / (CLOCKS_PER_SEC / 1000));
}

void msgSetClockSource(double (*source)()) { clockSource = source; }

double simRawClockMs() { return clockSource ? clockSource() : simProcessorClockMs(); }

namespace {

// The wrap-corrected tick count; *UNAVAILABLE set when the clock reads -1.
double correctedTicks(bool* unavailable) {
  double value = simRawClockMs();
  *unavailable = false;
  if (value < msgState.lastClockTicks) {
    if (value == -1.0) {
      *unavailable = true;
      return 0.0;
    }
    msgState.clockWrapOffset += 4294967296.0;
  }
  msgState.lastClockTicks = value;
  return value + msgState.clockWrapOffset;
}

}  // namespace

double simClockTicks() {
  bool unavailable;
  return correctedTicks(&unavailable);
}

double simCpuTime(double* start, int mode) {
  if (msgState.cpuTimeHook) return msgState.cpuTimeHook(start, mode);
  bool unavailable;
  double ticks = correctedTicks(&unavailable);
  if (mode == 0) {
    if (start) *start = ticks;
    return ticks;
  }
  // An unavailable clock gives no time at all rather than a negative one.
  if (unavailable) return 0.0;
  double seconds = (ticks - (start ? *start : 0.0)) * msgState.secondsPerTick;
  return seconds > 0.0 ? seconds : 0.0;
}

double simModelCpuTime() {
  double t = simCpuTime(&msgState.modelStopwatchStart, msgState.modelStopwatchStarted);
  msgState.modelStopwatchStarted = 1;
  return t;
}
