// Signal handlers that only record, the interactive prompt at the check
// points, and the orderly end outside the handlers.
#include "driver/interrupt.h"

#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "driver/control.h"
#include "driver/msg.h"
#include "driver/report.h"
#include "driver/simmain.h"
#include "driver/terminal.h"
#include "dsblock/dsblock.h"
#include "equations/las.h"
#include "equations/nls.h"
#include "files/result.h"
#include "files/shareinfo.h"
#include "integration/drvcommon.h"
#include "model/mdlentry.h"

SignalState signalState = {0, 0, 0, 0, 0.0};

void signalStateReset() {
  signalState.interruptCount = 0;
  signalState.terminateSignal = 0;
  signalState.promptMode = 0;
  signalState.seenBefore = 0;
  signalState.previousTime = 0.0;
}

namespace {

// The ending line of a signal, the same text the orderly end prints.
const char* signalTail(int signalNumber) {
  return signalNumber == SIGINT    ? " (= SIGINT; <CTRL> C).\n"
         : signalNumber == SIGTERM ? " (= SIGTERM; kill <process-ID>).\n"
                                   : ".\n";
}

// The control channel's "Failed" from inside a handler, as ctlReportFinish
// writes it: a controlling program learns that the run ended.
void reportFailedFromHandler() {
  if (ctlFinishReported) return;  // the run's own end report stands
  unlink(ctlSuccessFile);         // an earlier run's report
  ctlWriteLine(ctlFailureFile, "Failed\n");
  ctlWriteLine(ctlStatusFile, "Failed\n");
}

// Appends TEXT to the buffer LINE of SIZE characters at *AT (no stdio: the
// handler's line is built by hand).
void append(char* line, int size, int* at, const char* text) {
  while (*text != '\0' && *at < size - 1) line[(*at)++] = *text++;
  line[*at] = '\0';
}

// Ends the process from inside a handler when the run cannot wait for the
// next check point: only async-signal-safe calls (stat, open, fstat,
// ftruncate, poll, write, close and _exit). The line of the signal goes to the log and the console
// as every message does; the console and the log have their text line by line, so nothing printed
// before is lost; the files of the run are not closed; the control channel reports "Failed" unless
// the run's end was reported already.
[[noreturn]] void emergencyExit(int signalNumber) {
  char number[12];
  int k = sizeof number - 1;
  number[k] = '\0';
  unsigned value = signalNumber > 0 ? static_cast<unsigned>(signalNumber) : 0u;
  do {
    number[--k] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && k > 0);
  char line[400];
  int at = 0;
  line[0] = '\0';
  append(line, sizeof line, &at, "\n");
  append(line, sizeof line, &at, msgState.programBaseName);
  append(line, sizeof line, &at, " terminated since signal ");
  append(line, sizeof line, &at, number + k);
  append(line, sizeof line, &at, " raised");
  append(line, sizeof line, &at, signalTail(signalNumber));
  msgWriteFromHandler(line);
  reportFailedFromHandler();
  _exit(2);
}

// Processor seconds for the 2-second rule, read inside the handler:
// clock_gettime is async-signal-safe, clock() is not.
double handlerSeconds() {
  struct timespec ts {};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return 0.0;
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// SIGHUP ignored when the process started (nohup): it stays ignored.
bool hangupIgnored = false;

// The signals that end a run: terminate, hang-up (a closed terminal or
// session) and interrupt.
void endingSignals(sigset_t* set) {
  sigemptyset(set);
  sigaddset(set, SIGINT);
  sigaddset(set, SIGTERM);
  sigaddset(set, SIGHUP);
}

// Installs HANDLER for SIGINT, with RESTART: system calls interrupted by it
// resume (the prompt needs its wait interrupted), and simOnSignal for
// SIGTERM and SIGHUP without restart: a terminate signal interrupts an open
// or read that waits (a FIFO without a writer, a slow device), so that the
// run ends in order instead of waiting on. 0 ok, 1 when one failed.
int installHandlers(void (*interrupt)(int), bool restart) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = restart ? SA_RESTART : 0;
  action.sa_handler = interrupt;
  int failed = sigaction(SIGINT, &action, nullptr) != 0 ? 1 : 0;
  action.sa_flags = 0;
  action.sa_handler = simOnSignal;
  if (sigaction(SIGTERM, &action, nullptr) != 0) failed = 1;
  if (!hangupIgnored && sigaction(SIGHUP, &action, nullptr) != 0) failed = 1;
  return failed;
}

// A further ending signal while the run ends in order: it interrupts the
// call that waits, nothing more.
void interruptOnly(int) {}

void endingSignalsOnlyInterrupt() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  action.sa_handler = interruptOnly;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  if (!hangupIgnored) sigaction(SIGHUP, &action, nullptr);
  sigset_t ending;
  endingSignals(&ending);
  sigprocmask(SIG_UNBLOCK, &ending, nullptr);
}

// Reads one line from standard input. The signals are blocked except inside
// pselect, so a signal that arrives before the wait is not missed.
int readStandardInput(char* line, int size) {
  sigset_t block, old;
  endingSignals(&block);
  int n = 0;
  for (;;) {
    sigprocmask(SIG_BLOCK, &block, &old);
    if (signalState.terminateSignal != 0) {
      sigprocmask(SIG_SETMASK, &old, nullptr);
      return -1;
    }
    fd_set in;
    FD_ZERO(&in);
    FD_SET(STDIN_FILENO, &in);
    const int ready = pselect(STDIN_FILENO + 1, &in, nullptr, nullptr, nullptr, &old);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    char c = 0;
    const ssize_t got = read(STDIN_FILENO, &c, 1);
    if (got < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (got == 0 || c == '\n') {
      line[n] = '\0';
      return got == 0 && n == 0 ? 0 : 1;
    }
    if (n < size - 1) line[n++] = c;
  }
}

int (*promptReader)(char*, int) = readStandardInput;

struct LogSwitch {
  char letter;
  int* word;
  int bit;
  const char* label;
};

const LogSwitch* findSwitch(char letter) {
  static const LogSwitch switches[] = {
      {'e', &modelState.debugFlags, 0x2, "Write event status"},
      {'n', &modelState.debugFlags, 0x8000, "Write dominating component in norm"},
      {'s', &allowSingularSystems, 0x1, "Allow inconsistent singular systems"},
      {'i', &modelState.debugFlags, 0x80, "Write non linear iterations"},
      {'d', &modelState.debugFlags, 0x100, "Write debug information for nonlinear"},
      {'r', &modelState.debugFlags, 0x40, "Write results of solving nonlinear systems"},
  };
  for (const LogSwitch& s : switches)
    if (s.letter == letter) return &s;
  return nullptr;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A log command: "l", "lo" or "log", blanks, the switch letter and its word,
// the value.
void logCommand(const char* line) {
  const char* p = line + 1;
  if (*p == 'o') ++p;
  if (*p == 'g') ++p;
  while (isBlank(*p)) ++p;
  const LogSwitch* s = findSwitch(*p);
  if (!s) {
    msgPrint(0,
             "Logging command: log event(le), log norm(ln), log singular(ls)=log and continue for "
             "singular systems\n"
             " log iterationsnonlinear(li), log debugnonlinear(ld), log resultnonlinear(lr)\n"
             "How to use: log event true, log norm false, and log norm reset\n");
    return;
  }
  if (simLogSwitch(p, s->word, s->bit, s->label) == 1 && s->letter == 'n') simNormStatsReset();
}

void printMenu(bool fromSolver) {
  msgPrint(0, fromSolver ? "Enter command: continue(c), quit(q), stop non-linear with "
                           "diagnostics(s),\n"
                         : "Enter command: continue(c), quit(q),\n");
  msgPrint(0, " log event(le), log norm(ln), log singular(ls)=log & allow singular systems\n");
  msgPrint(0, " log iterationsnonlinear(li), log debugnonlinear(ld), log resultnonlinear(lr)\n");
  msgPrint(0, "Logging command syntax: log event true, log norm false, and log norm reset\n");
  msgFlush(0);
}

// The prompt itself; returns its result once the run goes on.
int prompt(bool fromSolver) {
  // While the prompt waits an interrupt ends the run: it is recorded as a
  // terminate signal and interrupts the wait.
  installHandlers(simOnSignal, false);
  for (;;) {
    printMenu(fromSolver);
    char line[100];
    const int got = promptReader(line, static_cast<int>(sizeof line));
    if (signalState.terminateSignal != 0) simSignalEnd(signalState.terminateSignal);
    if (got <= 0) simSignalEnd(SIGINT);  // end of input acts as quit
    switch (line[0]) {
      case 'c':
        installHandlers(simOnInterrupt, true);
        return 0;
      case 'l':
        logCommand(line);
        break;
      case 's':
        if (!fromSolver) simSignalEnd(SIGINT);
        installHandlers(simOnInterrupt, true);
        return 1;
      case 'q':
        simSignalEnd(SIGINT);
      default:
        break;
    }
  }
}

}  // namespace

int simInterruptArrive(double seconds) {
  SignalState& s = signalState;
  if (s.seenBefore)
    s.promptMode = seconds < s.previousTime + 2.0 ? 1 : 0;
  else
    s.seenBefore = 1;
  s.previousTime = seconds;
  s.interruptCount = s.interruptCount + 1;
  return s.interruptCount > 4 ? 1 : 0;
}

void simOnInterrupt(int) {
  // The fifth interrupt before a check point: a model stuck between check
  // points can always be stopped.
  if (simInterruptArrive(handlerSeconds())) emergencyExit(SIGINT);
}

void simOnSignal(int signalNumber) {
  if (signalState.terminateSignal != 0) emergencyExit(signalNumber);
  signalState.terminateSignal = signalNumber;
}

int simInstallSignalHandlers() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  // A console that went away (a closed pipe) is no reason to stop: its
  // write errors are ignored like every other console write error.
  action.sa_handler = SIG_IGN;
  int failed = sigaction(SIGPIPE, &action, nullptr) != 0 ? 1 : 0;
  // A file that reaches the file-size limit (ulimit -f) is a write that
  // fails, as on a full disk: the run says so and keeps what it has written,
  // instead of being killed in the middle of a row.
  if (sigaction(SIGXFSZ, &action, nullptr) != 0) failed = 1;
  struct sigaction hangup {};
  if (sigaction(SIGHUP, nullptr, &hangup) == 0)
    hangupIgnored = hangup.sa_handler == SIG_IGN && !(hangup.sa_flags & SA_SIGINFO);
  if (installHandlers(simOnInterrupt, true) != 0) failed = 1;
  return failed;
}

void simSetPromptReader(int (*reader)(char*, int)) {
  promptReader = reader ? reader : readStandardInput;
}

int simLogSwitch(const char* text, int* word, int bit, const char* label) {
  const char* p = text;
  while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')) ++p;
  while (isBlank(*p) || *p == '=') ++p;
  switch (*p) {
    case '0':
    case 'f':
      *word &= ~bit;
      break;
    case '1':
    case 't':
      *word |= bit;
      break;
    case 'r':
      msgPrintf(0, "%s was reset\n", label);
      return 1;
    default:
      break;
  }
  msgPrintf(0, "%s = %s", label, (*word & bit) ? " true\n" : "false\n");
  return 0;
}

void simSignalEnd(int signalNumber) {
  // The end is under way and must not be cut short by a handler's
  // immediate exit; a further signal only cuts short an open or read that
  // waits in it (a FIFO as the final-states file), and the end goes on.
  endingSignalsOnlyInterrupt();
  msgPrint(0, "\n");
  rtStop();
  // A started simulation leaves its final states, as every other end does.
  // The signal may have come in the middle of a step, where the row holds
  // the integrator's trial values and T may be past the last row: the final
  // states are the last result row, time and values, or none before the
  // first row. The model is not evaluated again.
  if (simRun.integrationStarted && simRun.record && simRun.action == simActionSimulate &&
      simRestoreKeptRow())
    simWriteFinalStates(*simRun.record);
  if (simRun.modelSetUp) {
    int32_t idblo = 1, reason = driverCommon.finalStatus != 0 ? 3 : 0, ierr = 0;
    dsblockC(&idblo, &reason, &ierr);
  }
  if (resultStoreOpen) resClose();
  // A simulation whose start banner was printed gets its end report: the
  // run did not reach StopTime. Once the end report was printed (a signal
  // in the terminal section) it stands: there is no second one.
  if (resultState.reportEnabled && driverCommon.finalStatus == 0) {
    const int stopped = 2;
    simReport(&stopped);
  }
  msgPrintf(0, "\n%s terminated since signal %d raised%s", msgProgramName(), signalNumber,
            signalTail(signalNumber));
  const int failed = 0;
  ctlReportFinish(&failed);
  msgFlush(0);
  std::exit(2);
}

void simCheckSignals() {
  if (signalState.terminateSignal != 0) simSignalEnd(signalState.terminateSignal);
  if (signalState.interruptCount > 0) simInterruptPrompt(-1, 0, nullptr, nullptr);
}

int simInterruptPrompt(int evaluations, int n, const double* values, const char* const* names) {
  // Take the count with the interrupt blocked, so that none is lost.
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigprocmask(SIG_BLOCK, &block, &old);
  const int count = signalState.interruptCount;
  signalState.interruptCount = 0;
  if (count > 1) signalState.promptMode = 1;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (count <= 0) return 0;

  const bool fromSolver = evaluations >= 0;
  msgPrint(0, "\n\n");
  if (fromSolver) {
    msgPrintf(0, "In non-linear solver after %d function evaluations:\n", evaluations);
    if (n > 0) nlsPrintVector(n, values, names);
  }
  const int probe = 3;
  simReport(&probe);
  if (!signalState.promptMode) {
    msgPrint(0, "Press CTRL-C twice to interrupt vantrel.exe\n\n");
    return 0;
  }
  return prompt(fromSolver);
}

int simInterruptPoll(int evaluations, int n, const double* values, const char* const* names) {
  if (signalState.terminateSignal != 0) simSignalEnd(signalState.terminateSignal);
  if (signalState.interruptCount > 0) return simInterruptPrompt(evaluations, n, values, names);
  return 0;
}
