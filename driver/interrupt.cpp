// Signal handlers that only record, and the orderly end outside them.
#include "driver/interrupt.h"

#include <unistd.h>

#include <cstdlib>

#include "driver/control.h"
#include "driver/msg.h"
#include "driver/report.h"
#include "driver/simmain.h"
#include "dsblock/dsblock.h"
#include "files/result.h"
#include "files/shareinfo.h"
#include "integration/drvcommon.h"

SignalState signalState = {0, 0};

void signalStateReset() {
  signalState.interruptCount = 0;
  signalState.terminateSignal = 0;
}

namespace {

// The ending line of a signal, the same text the orderly end prints.
const char* signalTail(int signalNumber) {
  return signalNumber == SIGINT    ? " (= SIGINT; <CTRL> C).\n"
         : signalNumber == SIGTERM ? " (= SIGTERM; kill <process-ID>).\n"
                                   : ".\n";
}

void writeText(const char* text) {
  size_t n = 0;
  while (text[n] != '\0') ++n;
  ssize_t ignored = write(STDOUT_FILENO, text, n);
  (void)ignored;
}

// Ends the process from inside a handler when the run cannot wait for the
// next check point: only async-signal-safe calls (write and _exit), so the
// files of the run are not closed.
[[noreturn]] void emergencyExit(int signalNumber) {
  char number[12];
  int k = sizeof number - 1;
  number[k] = '\0';
  unsigned value = signalNumber > 0 ? static_cast<unsigned>(signalNumber) : 0u;
  do {
    number[--k] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && k > 0);
  writeText("\n");
  writeText(msgState.programBaseName);
  writeText(" terminated since signal ");
  writeText(number + k);
  writeText(" raised");
  writeText(signalTail(signalNumber));
  _exit(2);
}

}  // namespace

void simOnInterrupt(int) {
  // The fifth interrupt before a check point: a model stuck between check
  // points can always be stopped.
  if (signalState.interruptCount >= 4) emergencyExit(SIGINT);
  signalState.interruptCount = signalState.interruptCount + 1;
}

void simOnSignal(int signalNumber) {
  if (signalState.terminateSignal != 0) emergencyExit(signalNumber);
  signalState.terminateSignal = signalNumber;
}

int simInstallSignalHandlers() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  int failed = 0;
  action.sa_handler = simOnInterrupt;
  if (sigaction(SIGINT, &action, nullptr) != 0) failed = 1;
  action.sa_handler = simOnSignal;
  if (sigaction(SIGTERM, &action, nullptr) != 0) failed = 1;
  return failed;
}

void simSignalEnd(int signalNumber) {
  msgPrint(0, "\n");
  rtStop();
  if (simRun.modelSetUp) {
    int32_t idblo = 1, reason = driverCommon.finalStatus != 0 ? 3 : 0, ierr = 0;
    dsblockC(&idblo, &reason, &ierr);
  }
  if (resultStoreOpen) resClose();
  // A simulation whose start banner was printed gets its end report: the
  // run did not reach StopTime.
  if (resultState.reportEnabled) {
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

int simInterruptPrompt(int, int, const double*, const char* const*) {
  signalState.interruptCount = 0;
  msgPrint(2, "The interactive prompt is not available yet; the run is stopped.\n");
  simSignalEnd(SIGINT);
}

int simInterruptPoll(int evaluations, int n, const double* values, const char* const* names) {
  if (signalState.terminateSignal != 0) simSignalEnd(signalState.terminateSignal);
  if (signalState.interruptCount > 0) return simInterruptPrompt(evaluations, n, values, names);
  return 0;
}
