// The control channel: progress, stop requests and the end report through
// files of the working directory.
#include "driver/control.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "driver/msg.h"
#include "files/result.h"
#include "integration/drvcommon.h"
#include "model/mdlentry.h"

const char* const ctlRequestFile = "request.";
const char* const ctlStatusFile = "status.";
const char* const ctlStopFile = "stop.";
const char* const ctlSuccessFile = "success.";
const char* const ctlFailureFile = "failure.";
const char* const ctlRequestTakenFile = "request.bak";
const char* const ctlStopTakenFile = "stop.bak";

ControlState controlState = {0, -2.0, 0, 0};

volatile sig_atomic_t ctlFinishReported = 0;

void ctlReset() {
  controlState = ControlState{0, -2.0, 0, 0};
  ctlFinishReported = 0;
}

namespace {

const int kOpenAttempts = 100;
const double kPollTicks = 1000.0;

// Opens PATH without waiting (a FIFO or a device would block the run at
// its open) and keeps it only when it is a regular file: the channel's
// messages are plain files. -1 otherwise.
int openRegular(const char* path, int flags) {
  const int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Writes TEXT whole to FD; false after a write error.
bool writeAll(int fd, const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t done = write(fd, text, left);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    text += done;
    left -= static_cast<size_t>(done);
  }
  return true;
}

// Moves PATH aside to PATH+"bak" (an older one is removed first) and opens
// the moved file; null when there was nothing to move. Only a regular file
// is taken: anything else of the name is left where it is. *TAKEN receives
// the name to remove after reading.
FILE* takeFile(const char* path, char (&taken)[200]) {
  std::snprintf(taken, sizeof taken, "%.190sbak", path);
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  unlink(taken);
  if (std::rename(path, taken) != 0) return nullptr;
  const int fd = openRegular(taken, O_RDONLY);
  FILE* f = fd >= 0 ? fdopen(fd, "r") : nullptr;
  if (!f) {
    if (fd >= 0) {
      close(fd);
      unlink(taken);
    } else {
      std::rename(taken, path);  // replaced by something else meanwhile
    }
  }
  return f;
}

// Drops the rest of a line that did not fit the buffer.
void skipRestOfLine(FILE* f, const char* buffer) {
  const size_t n = std::strlen(buffer);
  if (n > 0 && buffer[n - 1] == '\n') return;
  int c;
  while ((c = std::fgetc(f)) != EOF && c != '\n') {
  }
}

// One "Stop" line of "request." sets the sticky flag. Windows line ends are
// the controller's own: "Stop\r\n" counts as "Stop\n".
int requestLine(const char* line) {
  char copy[2000];
  std::snprintf(copy, sizeof copy, "%s", line);
  const size_t n = std::strlen(copy);
  if (n >= 2 && copy[n - 2] == '\r' && copy[n - 1] == '\n') {
    copy[n - 2] = '\n';
    copy[n - 1] = '\0';
  }
  return ctlIsStopLine(copy);
}

}  // namespace

int ctlIsStopLine(const char* line) {
  if (line && (std::strcmp(line, "Stop\n") == 0 || std::strcmp(line, "Stop") == 0)) {
    controlState.ctlStopRequested = 1;
    return 0;
  }
  return 1;
}

int ctlDeleteFile(const char* path) {
  if (unlink(path) == 0 || errno == ENOENT) return 0;
  std::printf("Error: Cannot delete file '%s'\n", path);
  return -1;
}

int ctlWriteLine(const char* path, const char* text) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    const int fd = openRegular(path, O_WRONLY | O_CREAT);
    if (fd < 0) {
      // Something that is no regular file holds the name: no attempt helps.
      struct stat st;
      if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return 0;
      }
      continue;
    }
    // Truncated only once it is known to be a regular file; a full disk
    // shows at the write or, on some file systems, only at the close.
    const bool written = ftruncate(fd, 0) == 0 && writeAll(fd, text) && writeAll(fd, "\n");
    const int err = errno;
    if (close(fd) != 0 || !written) {
      if (!written) errno = err;
      return 0;
    }
    return 1;
  }
  return 0;
}

int ctlTakeLine(const char* path, char* buffer) {
  char taken[200];
  buffer[0] = '\0';
  FILE* f = takeFile(path, taken);
  if (!f) return 0;
  if (!std::fgets(buffer, 100, f)) buffer[0] = '\0';
  std::fclose(f);
  unlink(taken);
  return 1;
}

int ctlTakeLines(const char* path, int (*first)(const char*), int (*second)(const char*)) {
  char taken[200];
  FILE* f = takeFile(path, taken);
  if (!f) return 0;
  char line[2000];
  while (std::fgets(line, sizeof line, f)) {
    skipRestOfLine(f, line);
    if (first) first(line);
    if (second) second(line);
  }
  std::fclose(f);
  unlink(taken);
  return 1;
}

int ctlPollRequest() {
  ctlTakeLines(ctlRequestFile, requestLine, nullptr);
  return controlState.ctlStopRequested;
}

void ctlSwitchOff() {
  controlState.ctlOff = 1;
  ctlFinishReported = 1;  // nor from a signal handler
}

int ctlPoll(const double* t) {
  ControlState& s = controlState;
  if (s.ctlOff) return 0;
  s.ctlCallCount += 1;
  if (s.ctlLastTicks == -2.0) s.ctlLastTicks = simRawClockMs();
  if (s.ctlCallCount < 10) return 0;
  if (inlineIntegrationFlag != 0 && driverCommon.fixedStepFrequency > 10.0) return 0;
  const double now = simRawClockMs();
  s.ctlCallCount = 0;
  if (!(now == -1.0 || now >= s.ctlLastTicks + kPollTicks || now < s.ctlLastTicks)) return 0;
  s.ctlLastTicks = now;
  if (resultStoreOpen) {
    char line[64];
    std::snprintf(line, sizeof line, "Simulating: Time= %-10.4g\n", t ? *t : 0.0);
    ctlWriteLine(ctlStatusFile, line);
  }
  if (ctlPollRequest()) return 1;
  char buffer[100];
  return ctlTakeLine(ctlStopFile, buffer) ? 1 : 0;
}

void ctlReportFinish(const int* status) {
  ctlFinishReported = 1;
  if (controlState.ctlOff) return;
  const bool success = status && *status == 1;
  const char* text = success ? "Finished\n" : "Failed\n";
  // An end report of an earlier run in the same folder would contradict
  // this one: only this run's report stays.
  unlink(success ? ctlFailureFile : ctlSuccessFile);
  for (const char* path : {success ? ctlSuccessFile : ctlFailureFile, ctlStatusFile}) {
    if (!ctlWriteLine(path, text))
      msgPrintf(1,
                "The control file \"%s\" could not be written: %s\nIt does not report \"%.*s\".\n",
                path, std::strerror(errno), static_cast<int>(std::strlen(text) - 1), text);
  }
}

void ctlSendSimulate() {
  ctlDeleteFile(ctlSuccessFile);
  ctlDeleteFile(ctlFailureFile);
  ctlDeleteFile(ctlStopFile);
  if (!ctlWriteLine(ctlRequestFile, "Simulate") || !ctlWriteLine(ctlStatusFile, " "))
    std::printf("Error when sending message to simulation.\n");
}

void ctlSendStop() {
  ctlWriteLine(ctlRequestFile, "Stop");
  ctlWriteLine(ctlStopFile, "Stop");
}
