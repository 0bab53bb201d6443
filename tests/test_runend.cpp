// How a run of the executable ends when its surroundings go away or stop
// it: terminate signals in quick succession, a hang-up, a closed standard
// output, opens and reads that wait, control-channel names that are no
// plain files, and the final states a stopped run leaves to continue from.
// Every run is a child process with bounded waits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/testutil.h"

namespace {

const std::string kSigtermLine =
    "\nvantrel terminated since signal 15 raised (= SIGTERM; kill <process-ID>).\n";

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The boiler example (LSODAR) from 0 to STOPTIME with one grid point per
// second, results in double precision, written into DIR as dsin.txt plus
// any further settings.
void writeExample(const tu::TempDir& dir, const std::string& stopTime,
                  const std::vector<std::pair<std::string, std::string>>& more = {}) {
  std::string input = tu::readFile(tu::sourceDir() + "/examples/boiler_dsin.txt");
  input = tu::withSetting(input, "StopTime", stopTime);
  input = tu::withSetting(input, "nInterval", stopTime);
  input = tu::withSetting(input, "lprec", "1");
  for (const auto& s : more) input = tu::withSetting(input, s.first, s.second);
  tu::writeFile(dir.file("dsin.txt"), input);
}

// True once the run has started its integration and its result file has
// grown by BYTES since (rows are being written), within SECONDS.
bool rowsAreWritten(const tu::TempDir& dir, long bytes, double seconds) {
  long first = -1;
  return tu::waitUntil(
      [&] {
        // The header and the description come before the integration: the
        // rows are counted from its start on.
        if (tu::readFile(dir.file("stdout.txt")).find("\nIntegration started at T = ") ==
            std::string::npos)
          return false;
        struct stat st {};
        if (stat(dir.file("dsres.mat").c_str(), &st) != 0) return false;
        if (first < 0) first = static_cast<long>(st.st_size);
        return static_cast<long>(st.st_size) > first + bytes;
      },
      seconds);
}

// The system call that process PID waits in (-1 while it runs or when
// unknown).
long waitingSyscall(pid_t pid) {
  const std::string text = tu::readFile("/proc/" + std::to_string(pid) + "/syscall");
  if (text.empty() || text[0] < '0' || text[0] > '9') return -1;
  return std::stol(text);
}

// Python: last(path) gives the time and {name: value} of the last row of a
// result file; final() the StartTime and {name: value} of the states in
// dsfinal.txt; span(path, name) the range of a signal over a result file.
const char* const kRowsAndFinalStates = R"PY(
import re, numpy as np, scipy.io
def load(path):
    m = scipy.io.loadmat(path, chars_as_strings=False)
    names = [''.join(m['name'][:, j]).rstrip() for j in range(m['name'].shape[1])]
    return m, names
def signal(m, names, n):
    j = names.index(n)
    mat, col = m['dataInfo'][0, j], m['dataInfo'][1, j]
    d = m['data_%d' % (mat or 2)]
    return d[abs(col) - 1, :] * np.sign(col)
def last(path):
    m, names = load(path)
    return signal(m, names, 'Time')[-1], {n: signal(m, names, n)[-1] for n in names}
def span(path, n):
    m, names = load(path)
    v = signal(m, names, n)
    return v.max() - v.min()
def final(path='dsfinal.txt'):
    lines = open(path).read().split('\n')
    at = [k for k, l in enumerate(lines) if l.startswith('double initialValue')][0]
    count = int(re.match(r'double initialValue\((\d+),', lines[at]).group(1))
    states = {}
    for e in range(count):
        value, about = lines[at + 1 + 2 * e].split(), lines[at + 2 + 2 * e]
        if int(about.split()[0]) == 2:  # a state
            states[about.split('#', 1)[1].strip()] = float(value[1])
    start = float(re.search(r'\n\s*(\S+)\s+# StartTime', '\n'.join(lines)).group(1))
    return start, states
def close(a, b, rel=1e-13):
    return abs(a - b) <= rel * max(1.0, abs(a), abs(b))
)PY";

// What CODE prints, run in DIR behind the helpers above ("python failed:"
// and its error output when it fails).
std::string rowsSay(const std::string& dir, const std::string& code) {
  tu::RunResult py = tu::runPython(dir, std::string(kRowsAndFinalStates) + code);
  return py.code == 0 ? py.out : "python failed: " + py.err;
}

// The control channel's report of a run that ended by a signal.
void expectFailedReport(const tu::TempDir& dir) {
  EXPECT_EQ(tu::readFile(dir.file("failure.")), "Failed\n\n");
  EXPECT_EQ(tu::readFile(dir.file("status.")), "Failed\n\n");
}

}  // namespace

TEST(RunEnd, TerminateSignalsInQuickSuccessionLoseNothingPrinted) {
  // timeout and a shell's kill of the process group send the terminate
  // signal twice: the second one comes before the first was handled and
  // ends the process from the handler. What was printed before is in the
  // console output and in the log all the same, and so is the signal's line.
  for (int attempt = 0; attempt < 5; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    tu::TempDir dir;
    writeExample(dir, "20000");
    tu::BackgroundRun run(dir.path(), {});
    ASSERT_TRUE(rowsAreWritten(dir, 16384, 60.0)) << tu::readFile(dir.file("stdout.txt"));
    // One signal and a burst behind it: some of them reach the handler
    // while the first is still pending.
    kill(run.pid(), SIGTERM);
    for (int i = 0; i < 20; ++i) kill(run.pid(), SIGTERM);
    ASSERT_EQ(run.wait(60.0), 2);
    const std::string out = tu::readFile(dir.file("stdout.txt"));
    const std::string log = tu::readFile(dir.file("dslog.txt"));
    for (const std::string* text : {&out, &log}) {
      EXPECT_NE(text->find("vantrel started\n"), std::string::npos) << *text;
      EXPECT_NE(text->find("\nIntegration started at T = 0 using integration method LSODAR\n"),
                std::string::npos)
          << *text;
      EXPECT_TRUE(endsWith(*text, kSigtermLine)) << *text;
    }
    expectFailedReport(dir);
  }
}

TEST(RunEnd, FinalStatesAfterATerminateSignalAreTheLastRowAndContinueTheRun) {
  // The signal comes at a random instant, mostly in the middle of a step.
  // The final states are the last result row, its time and its states; a
  // run continued from them reaches the end where one uninterrupted run
  // does.
  tu::TempDir whole;
  writeExample(whole, "20000");
  ASSERT_EQ(tu::runVantrel(whole.path(), {}).code, 0);
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<int> instant(50, 1200);  // milliseconds
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int ms = instant(random);
    SCOPED_TRACE("signal after " + std::to_string(ms) + " ms");
    tu::TempDir dir;
    writeExample(dir, "20000");
    tu::BackgroundRun run(dir.path(), {});
    usleep(static_cast<useconds_t>(ms) * 1000);
    kill(run.pid(), SIGTERM);
    const int code = run.wait(60.0);
    ASSERT_NE(code, -1);
    if (code == 0) continue;  // the run was done before the signal came
    ASSERT_EQ(code, 2) << tu::readFile(dir.file("stdout.txt"));
    if (!tu::fileExists(dir.file("dsfinal.txt"))) {
      // Only a run stopped before its first row leaves no final states (the
      // signal may come after the start banner, in the first step).
      const std::string out = tu::readFile(dir.file("stdout.txt"));
      EXPECT_TRUE(out.find("Integration started") == std::string::npos ||
                  out.find("\n   Number of result points       : 0\n") != std::string::npos)
          << out;
      continue;
    }
    EXPECT_EQ(rowsSay(dir.path(), R"PY(
t, row = last('dsres.mat')
start, states = final()
bad = [n for n in states if not close(states[n], row[n])]
print(close(start, t), len(states) > 0, bad[:3])
)PY"),
              "True True []\n");

    // Continued from the final states to the end of the whole run.
    tu::TempDir next;
    std::string input = tu::readFile(dir.file("dsfinal.txt"));
    input = tu::withSetting(input, "StopTime", "20000");
    input = tu::withSetting(input, "nInterval", "100");
    tu::writeFile(next.file("dsin.txt"), input);
    ASSERT_EQ(tu::runVantrel(next.path(), {}).code, 0);
    EXPECT_EQ(rowsSay(next.path(), "whole = '" + whole.file("dsres.mat") + "'\nstopped = '" +
                                       dir.file("dsfinal.txt") + "'\n" + R"PY(
t, row = last('dsres.mat')
tw, rw = last(whole)
_, states = final(stopped)
# Each state within a small part of its range over the whole run.
off = [n for n in states if abs(row[n] - rw[n]) > 5e-3 * max(span(whole, n), 1e-12)]
print(t == tw, off[:3])
)PY"),
              "True []\n");
  }
}

TEST(RunEnd, HangupEndsTheRunInOrder) {
  // A closed terminal or ssh session sends SIGHUP: the run ends as after
  // the terminate signal, with its end report and final states.
  tu::TempDir dir;
  writeExample(dir, "20000");
  tu::BackgroundRun run(dir.path(), {});
  ASSERT_TRUE(rowsAreWritten(dir, 16384, 60.0));
  kill(run.pid(), SIGHUP);
  ASSERT_EQ(run.wait(60.0), 2);
  const std::string out = tu::readFile(dir.file("stdout.txt"));
  EXPECT_TRUE(endsWith(out, "\nvantrel terminated since signal 1 raised.\n")) << out;
  EXPECT_NE(out.find("Integration terminated before reaching \"StopTime\" at T = "),
            std::string::npos)
      << out;
  expectFailedReport(dir);
  EXPECT_EQ(rowsSay(dir.path(), R"PY(
t, row = last('dsres.mat')
start, states = final()
print(close(start, t), 0 < t < 20000)
)PY"),
            "True True\n");
}

TEST(RunEnd, HangupIgnoredAtTheStartStaysIgnored) {
  // Started by nohup: the hang-up does not end the run.
  tu::TempDir dir;
  writeExample(dir, "5000");
  struct sigaction ignore = {};
  struct sigaction old = {};
  sigemptyset(&ignore.sa_mask);
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGHUP, &ignore, &old);
  tu::BackgroundRun run(dir.path(), {});  // inherits the ignored SIGHUP
  sigaction(SIGHUP, &old, nullptr);
  ASSERT_TRUE(rowsAreWritten(dir, 4096, 60.0));
  kill(run.pid(), SIGHUP);
  EXPECT_EQ(run.wait(60.0), 0);
  EXPECT_EQ(tu::readFile(dir.file("success.")), "Finished\n\n");
}

TEST(RunEnd, ClosedStandardOutputIsIgnored) {
  // vantrel | head -3: the reader goes away early. The console's write
  // errors are ignored and the run ends normally with all its files.
  tu::TempDir dir;
  writeExample(dir, "2000", {{"debug", "1"}});
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err < 0) _exit(127);
    dup2(fds[1], 1);
    dup2(err, 2);
    execl(VANTREL_EXE, VANTREL_EXE, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char first[64];
  ASSERT_GT(read(fds[0], first, sizeof first), 0);  // the run has started
  close(fds[0]);
  int status = 0;
  ASSERT_TRUE(tu::waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 120.0));
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(tu::readFile(dir.file("success.")), "Finished\n\n");
  EXPECT_EQ(tu::readFile(dir.file("status.")), "Finished\n\n");
  const std::string log = tu::readFile(dir.file("dslog.txt"));
  EXPECT_NE(log.find("Integration terminated successfully at T = 2000\n"), std::string::npos);
  EXPECT_EQ(rowsSay(dir.path(), R"PY(
t, row = last('dsres.mat')
start, states = final()
print(t == 2000, start == 2000)
)PY"),
            "True True\n");
}

TEST(RunEnd, ControlChannelNamesThatAreNoPlainFilesAreLeftAlone) {
  // A FIFO (with no other side) or a folder under a name of the control
  // channel: the channel takes and writes plain files only, so the run
  // neither waits at its polls or its end report nor takes the folder.
  struct Case {
    const char* name;
    bool fifo;
  } cases[] = {{"stop.", true},    {"request.", true}, {"status.", true},
               {"success.", true}, {"stop.", false},   {"request.", false}};
  // The polls act once per second of processor time: this run takes about
  // two seconds of it, and a plain "stop." is taken and stops it.
  const std::vector<std::pair<std::string, std::string>> longRun = {{"StopTime", "100000"},
                                                                    {"nInterval", "2000"}};
  {
    tu::TempDir dir;
    writeExample(dir, "100000", longRun);
    tu::writeFile(dir.file("stop."), "");
    tu::BackgroundRun run(dir.path(), {});
    ASSERT_EQ(run.wait(60.0), 2) << tu::readFile(dir.file("stdout.txt"));
    EXPECT_FALSE(tu::fileExists(dir.file("stop.")));
  }
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.name) + (k.fifo ? " FIFO" : " folder"));
    tu::TempDir dir;
    writeExample(dir, "100000", longRun);
    const std::string path = dir.file(k.name);
    ASSERT_EQ(k.fifo ? mkfifo(path.c_str(), 0600) : mkdir(path.c_str(), 0700), 0);
    tu::BackgroundRun run(dir.path(), {});
    ASSERT_EQ(run.wait(60.0), 0) << tu::readFile(dir.file("stdout.txt"));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(k.fifo ? S_ISFIFO(st.st_mode) : S_ISDIR(st.st_mode));
    EXPECT_FALSE(tu::fileExists(dir.file("stop.bak")));
    EXPECT_FALSE(tu::fileExists(dir.file("request.bak")));
    EXPECT_NE(tu::readFile(dir.file("stdout.txt"))
                  .find("Integration terminated successfully at T = 100000\n"),
              std::string::npos);
  }
}

TEST(RunEnd, TerminateSignalWhileAnOpenOrReadWaitsEndsTheRunInOrder) {
  // A FIFO as the input file (no writer: the open waits; a writer that
  // sends nothing: the read waits) or as the log (no reader): the run waits
  // there, and one terminate signal ends it as at any other point.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* fifo;
    bool writerWaits;  // a writer holds the FIFO open and writes nothing
    long syscall;      // the call the run waits in
    std::string out;
  } cases[] = {
      {"open of the input",
       {"in.fifo"},
       "in.fifo",
       false,
       SYS_openat,
       "vantrel started\n... \"in.fifo\" loading (vantrel input file)\n\n" + kSigtermLine},
      {"read of the input",
       {"in.fifo"},
       "in.fifo",
       true,
       SYS_read,
       "vantrel started\n... \"in.fifo\" loading (vantrel input file)\n\n" + kSigtermLine},
      {"open of the log",
       {"-w", "log.fifo", "-i"},
       "log.fifo",
       false,
       SYS_openat,
       "vantrel started\n\n" + kSigtermLine},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    tu::TempDir dir;
    const std::string fifo = dir.file(k.fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Read and write: the test's own end does not wait for the run's.
    const int writer = k.writerWaits ? open(fifo.c_str(), O_RDWR) : -1;
    tu::BackgroundRun run(dir.path(), k.args);
    ASSERT_TRUE(tu::waitUntil([&] { return waitingSyscall(run.pid()) == k.syscall; }, 30.0));
    kill(run.pid(), SIGTERM);
    const int code = run.wait(30.0);
    if (writer >= 0) close(writer);
    ASSERT_EQ(code, 2);
    EXPECT_EQ(tu::readFile(dir.file("stdout.txt")), k.out);
    EXPECT_EQ(tu::readFile(dir.file("stderr.txt")), "");
    EXPECT_FALSE(tu::fileExists(dir.file("dsin.txt")));
    EXPECT_EQ(tu::readFile(dir.file("failure.")), "Failed\n\n");
  }
}

TEST(RunEnd, AFinalStatesFileThatWaitsDoesNotHoldAStoppedRun) {
  // -f names a FIFO that nobody reads: the end of a run stopped by the
  // terminate signal waits in opening it. A further terminate signal cuts
  // that wait short, and the end goes on in order: the result file is
  // closed and readable, the end report and the signal's line are printed.
  tu::TempDir dir;
  writeExample(dir, "20000");
  const std::string fifo = dir.file("final.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  tu::BackgroundRun run(dir.path(), {"-f", "final.fifo"});
  ASSERT_TRUE(rowsAreWritten(dir, 16384, 60.0));
  kill(run.pid(), SIGTERM);
  ASSERT_TRUE(tu::waitUntil([&] { return waitingSyscall(run.pid()) == SYS_openat; }, 30.0));
  kill(run.pid(), SIGTERM);
  ASSERT_EQ(run.wait(30.0), 2);
  const std::string out = tu::readFile(dir.file("stdout.txt"));
  EXPECT_NE(out.find("... \"final.fifo\" creating (final states)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Integration terminated before reaching \"StopTime\" at T = "),
            std::string::npos)
      << out;
  EXPECT_TRUE(endsWith(out, kSigtermLine)) << out;
  expectFailedReport(dir);
  EXPECT_EQ(rowsSay(dir.path(), R"PY(
t, row = last('dsres.mat')
print(0 < t < 20000)
)PY"),
            "True\n");
}

TEST(RunEnd, TheLastResortOfASecondTerminateSignalLosesNothingPrinted) {
  // The process is stopped while a terminate signal and a hang-up arrive:
  // once it goes on, both handlers run before any check point, and the
  // second ends the process at once. Every line printed before is in the
  // console output and the log, and the signal's line behind it.
  tu::TempDir dir;
  writeExample(dir, "20000");
  tu::BackgroundRun run(dir.path(), {});
  ASSERT_TRUE(rowsAreWritten(dir, 16384, 60.0));
  ASSERT_EQ(kill(run.pid(), SIGSTOP), 0);
  ASSERT_TRUE(tu::waitUntil(
      [&] {
        const std::string stat = tu::readFile("/proc/" + std::to_string(run.pid()) + "/stat");
        const size_t at = stat.rfind(") ");
        return at != std::string::npos && stat.compare(at + 2, 1, "T") == 0;
      },
      30.0));
  kill(run.pid(), SIGTERM);
  kill(run.pid(), SIGHUP);
  kill(run.pid(), SIGCONT);
  ASSERT_EQ(run.wait(30.0), 2);
  const std::string out = tu::readFile(dir.file("stdout.txt"));
  const std::string log = tu::readFile(dir.file("dslog.txt"));
  for (const std::string* text : {&out, &log}) {
    EXPECT_NE(text->find("vantrel started\n... \"dsin.txt\" loading (vantrel input file)\n"),
              std::string::npos)
        << *text;
    EXPECT_NE(text->find("\nIntegration started at T = 0 using integration method LSODAR\n"),
              std::string::npos)
        << *text;
    // The last resort: no end report.
    EXPECT_EQ(text->find("Integration terminated"), std::string::npos) << *text;
    EXPECT_TRUE(endsWith(*text, "\nvantrel terminated since signal 1 raised.\n") ||
                endsWith(*text, kSigtermLine))
        << *text;
  }
  expectFailedReport(dir);
}

TEST(RunEnd, TerminateSignalWhileTheFinalStatesOpenWaitsEndsTheRunForTheSignal) {
  // The run reached StopTime and waits in opening its final-states file (a
  // FIFO nobody reads) when the terminate signal comes: the run ends for
  // the signal, with the one end report it printed before and the rows of
  // the whole run.
  tu::TempDir dir;
  writeExample(dir, "200");
  const std::string fifo = dir.file("final.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  tu::BackgroundRun run(dir.path(), {"-f", "final.fifo"});
  ASSERT_TRUE(tu::waitUntil([&] { return waitingSyscall(run.pid()) == SYS_openat; }, 30.0));
  kill(run.pid(), SIGTERM);
  ASSERT_EQ(run.wait(30.0), 2);
  const std::string out = tu::readFile(dir.file("stdout.txt"));
  const size_t report = out.find("Integration terminated");
  ASSERT_NE(report, std::string::npos) << out;
  EXPECT_EQ(out.compare(report, 47, "Integration terminated successfully at T = 200\n"), 0) << out;
  EXPECT_EQ(out.find("Integration terminated", report + 1), std::string::npos) << out;
  EXPECT_TRUE(endsWith(out, kSigtermLine)) << out;
  expectFailedReport(dir);
  EXPECT_EQ(rowsSay(dir.path(), R"PY(
t, row = last('dsres.mat')
print(t == 200)
)PY"),
            "True\n");
}

TEST(RunEnd, TheCommandGetsTheDefaultActionOfAClosedPipe) {
  // The run ignores SIGPIPE for itself; the -c command is the user's own
  // and gets the default (a pipeline in it ends as in a shell).
  tu::TempDir dir;
  tu::RunResult r =
      tu::runVantrel(dir.path(), {"-c", "grep '^SigIgn:' /proc/self/status > ignored.txt", "-h"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string line = tu::readFile(dir.file("ignored.txt"));
  ASSERT_EQ(line.compare(0, 7, "SigIgn:"), 0) << line;
  const unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << line;
}

TEST(RunEnd, AConsoleThatTakesNoTextDoesNotHoldTheLastResort) {
  // Standard output is a pipe that nobody reads (a stopped pager): once it
  // is full the run waits in writing to it. Terminate signals end the run
  // all the same: the last resort gives up on the console after a while,
  // the log has the signal's line and the control channel says "Failed".
  tu::TempDir dir;
  writeExample(dir, "20000", {{"debug", "1"}});
  const std::string fifo = dir.file("console.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int holder = open(fifo.c_str(), O_RDWR);  // a reader that reads nothing
  ASSERT_GE(holder, 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    const int out = open("console.fifo", O_WRONLY);
    const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execl(VANTREL_EXE, VANTREL_EXE, static_cast<char*>(nullptr));
    _exit(127);
  }
  const bool waits = tu::waitUntil([&] { return waitingSyscall(pid) == SYS_write; }, 30.0);
  int status = 0;
  bool ended = false;
  for (int i = 0; waits && i < 10 && !ended; ++i) {
    kill(pid, SIGTERM);
    ended = tu::waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 1.5);
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(holder);
  ASSERT_TRUE(waits);
  ASSERT_TRUE(ended);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_TRUE(endsWith(tu::readFile(dir.file("dslog.txt")), kSigtermLine));
  expectFailedReport(dir);
}
