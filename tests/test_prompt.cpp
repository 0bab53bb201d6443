// Interrupts and the interactive prompt: the interrupt state machine with a
// fake clock, the prompt's commands with a fake input, and boiler runs
// interrupted with Ctrl-C through a pseudo-terminal.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/interrupt.h"
#include "driver/msg.h"
#include "driver/report.h"
#include "equations/las.h"
#include "model/mdlentry.h"
#include "tests/testutil.h"

namespace {

// The lines the fake input hands to the prompt, one per read; end of input
// after the last.
std::vector<std::string> fakeLines;
size_t fakeNext = 0;

int readFakeLine(char* line, int size) {
  if (fakeNext >= fakeLines.size()) return 0;
  std::snprintf(line, static_cast<size_t>(size), "%s", fakeLines[fakeNext++].c_str());
  return 1;
}

// Level-0 text goes to a temporary stream; the prompt reads the fake input.
// The test runs in a fresh folder: an end of the run writes the control
// files.
class PromptFixture {
 public:
  explicit PromptFixture(std::vector<std::string> lines) : stream_(std::tmpfile()) {
    char* cwd = getcwd(nullptr, 0);
    old_ = cwd ? cwd : ".";
    std::free(cwd);
    EXPECT_EQ(chdir(dir_.path().c_str()), 0);
    saved_ = msgState.textStream;
    msgState.textStream = stream_;
    fakeLines = std::move(lines);
    fakeNext = 0;
    simSetPromptReader(readFakeLine);
    signalStateReset();
    modelState.debugFlags = 0;
    allowSingularSystems = 0;
  }
  ~PromptFixture() {
    simSetPromptReader(nullptr);
    msgState.textStream = saved_;
    std::fclose(stream_);
    signalStateReset();
    modelState.debugFlags = 0;
    allowSingularSystems = 0;
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    EXPECT_EQ(chdir(old_.c_str()), 0);
  }
  // The text printed since the previous call.
  std::string text() {
    const std::string all = tu::readStream(stream_);
    std::fseek(stream_, 0, SEEK_END);
    const std::string t = all.substr(shown_);
    shown_ = all.size();
    return t;
  }
  size_t linesRead() const { return fakeNext; }

 private:
  tu::TempDir dir_;
  std::string old_;
  FILE* stream_;
  FILE* saved_;
  size_t shown_ = 0;
};

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

const char* const kHint = "Press CTRL-C twice to interrupt vantrel.exe\n\n";
const char* const kMenu = "Enter command: continue(c), quit(q),\n";

}  // namespace

TEST(Interrupt, HintOrPromptByCountAndTwoSecondRule) {
  PromptFixture f({});
  fakeLines.assign(20, "c");
  enum Outcome { none, hint, prompt };
  struct Row {
    std::vector<double> arrivals;  // processor seconds of the interrupts before the check point
    Outcome outcome;
  } rows[] = {
      {{}, none},
      {{10.0}, hint},          // the first interrupt ever
      {{15.0}, hint},          // 5 s after the previous one
      {{16.5}, prompt},        // within 2 s of the previous one
      {{30.0}, hint},          // the rule is taken anew at every interrupt
      {{40.0, 40.5}, prompt},  // two before one check point
      {{50.0, 60.0}, prompt},  // two before one check point, however far apart
      {{70.0}, hint},
      {{71.999}, prompt},
      {{74.0}, hint},  // just over 2 s
      {{76.0}, hint},  // exactly 2 s is not within
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.arrivals.empty() ? -1.0 : r.arrivals.back());
    for (double t : r.arrivals) EXPECT_EQ(simInterruptArrive(t), 0);
    const size_t before = f.linesRead();
    EXPECT_EQ(simInterruptPoll(-1, 0, nullptr, nullptr), 0);
    const std::string out = f.text();
    EXPECT_EQ(signalState.interruptCount, 0);
    EXPECT_EQ(count(out, "Integration status probed at T = "), r.outcome == none ? 0u : 1u) << out;
    EXPECT_EQ(count(out, kHint), r.outcome == hint ? 1u : 0u) << out;
    EXPECT_EQ(count(out, kMenu), r.outcome == prompt ? 1u : 0u) << out;
    EXPECT_EQ(f.linesRead() - before, r.outcome == prompt ? 1u : 0u);
    if (r.outcome != none) {
      EXPECT_EQ(out.rfind("\n\nIntegration status probed at T = ", 0), 0u);
    }
  }
  // The fifth interrupt before a check point asks the handler to end the
  // process at once.
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(simInterruptArrive(100.0 + i), i == 5 ? 1 : 0) << i;
}

TEST(Interrupt, PromptCommands) {
  const std::string usage =
      "Logging command: log event(le), log norm(ln), log singular(ls)=log and continue for "
      "singular systems\n"
      " log iterationsnonlinear(li), log debugnonlinear(ld), log resultnonlinear(lr)\n"
      "How to use: log event true, log norm false, and log norm reset\n";
  struct Case {
    std::vector<std::string> lines;
    int debugBefore;
    bool fromSolver;
    int result;
    std::vector<std::string> printed;  // in this order
    int debugAfter;
    int singularAfter;
    size_t menus;
  } cases[] = {
      {{"c"}, 0, false, 0, {}, 0, 0, 1},
      {{"le true", "c"}, 0, false, 0, {"Write event status =  true\n"}, 0x2, 0, 2},
      {{"log event=false", "c"}, 0x2, false, 0, {"Write event status = false\n"}, 0, 0, 2},
      {{"lo e 1", "le", "c"},
       0,
       false,
       0,
       {"Write event status =  true\n", "Write event status =  true\n"},
       0x2,
       0,
       3},
      {{"ln reset", "c"},
       0x8000,
       false,
       0,
       {"Write dominating component in norm was reset\n"},
       0x8000,
       0,
       2},
      {{"log norm 0", "c"},
       0x8000,
       false,
       0,
       {"Write dominating component in norm = false\n"},
       0,
       0,
       2},
      {{"ls t", "c"}, 0, false, 0, {"Allow inconsistent singular systems =  true\n"}, 0, 1, 2},
      {{"li 1", "ld 1", "lr 1", "c"},
       0,
       false,
       0,
       {"Write non linear iterations =  true\n", "Write debug information for nonlinear =  true\n",
        "Write results of solving nonlinear systems =  true\n"},
       0x1c0,
       0,
       4},
      {{"lx", "c"}, 0, false, 0, {usage}, 0, 0, 2},
      {{"l", "c"}, 0, false, 0, {usage}, 0, 0, 2},
      {{"x", "", " c", "c"}, 0, false, 0, {}, 0, 0, 4},
      {{"s"},
       0,
       true,
       1,
       {"In non-linear solver after 7 function evaluations:\n",
        "Enter command: continue(c), "
        "quit(q), stop non-linear with "
        "diagnostics(s),\n"},
       0,
       0,
       1},
      {{"c"}, 0, true, 0, {"In non-linear solver after 7 function evaluations:\n"}, 0, 0, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.lines.front());
    PromptFixture f(k.lines);
    modelState.debugFlags = k.debugBefore;
    simNormStatsAllocate(2);
    reportState.limitCount[0] = 5;
    simInterruptArrive(1.0);
    simInterruptArrive(1.5);
    const double x[2] = {1.25, -3.0};
    const char* names[2] = {"a", "b"};
    EXPECT_EQ(simInterruptPoll(k.fromSolver ? 7 : -1, 2, x, names), k.result);
    const std::string out = f.text();
    size_t at = 0;
    for (const std::string& p : k.printed) {
      at = out.find(p, at);
      ASSERT_NE(at, std::string::npos) << p << "\nin:\n" << out;
    }
    EXPECT_EQ(modelState.debugFlags, k.debugAfter);
    EXPECT_EQ(allowSingularSystems, k.singularAfter);
    EXPECT_EQ(f.linesRead(), k.lines.size());
    EXPECT_EQ(count(out, k.fromSolver ? "Enter command: continue(c), quit(q), stop" : kMenu),
              k.menus)
        << out;
    // Only a reset of the norm switch clears the statistics.
    EXPECT_EQ(reportState.limitCount[0], k.lines.front() == "ln reset" ? 0 : 5);
    simReportReset();
  }
}

TEST(Interrupt, QuitStopOutsideTheSolverAndEndOfInputEndTheRun) {
  // The line after q and s would continue the run: only the command itself
  // can end it.
  for (const std::vector<std::string>& lines :
       {std::vector<std::string>{"q", "c"}, {"s", "c"}, {"le t"}, {}}) {
    SCOPED_TRACE(lines.empty() ? "end of input" : lines.front());
    EXPECT_EXIT(
        {
          PromptFixture f(lines);
          simInterruptArrive(1.0);
          simInterruptArrive(1.1);
          simInterruptPoll(-1, 0, nullptr, nullptr);
          std::exit(0);  // not reached
        },
        ::testing::ExitedWithCode(2), "");
  }
}

namespace {

// vantrel run in DIR on a pseudo-terminal: its standard input, output and
// error are the terminal, so a Ctrl-C typed into it interrupts the run.
class TerminalRun {
 public:
  explicit TerminalRun(const std::string& dir) {
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      execl(VANTREL_EXE, VANTREL_EXE, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~TerminalRun() {
    if (pid_ > 0 && code_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  bool started() const { return pid_ > 0 && master_ >= 0; }
  int pid() const { return pid_; }
  // Everything the terminal showed so far.
  const std::string& screen() const { return screen_; }
  void type(const std::string& keys) {
    ssize_t n = write(master_, keys.data(), keys.size());
    (void)n;
  }
  // Reads until TEXT appears behind position FROM (npos: behind all that
  // was seen when called); false after SECONDS.
  bool waitFor(const std::string& text, double seconds, size_t from = std::string::npos) {
    if (from == std::string::npos) from = screen_.size();
    return tu::waitUntil(
        [&] {
          drain();
          return screen_.find(text, from) != std::string::npos;
        },
        seconds);
  }
  // The exit code once the run ended, reading the terminal meanwhile; -1
  // after SECONDS.
  int wait(double seconds) {
    int status = 0;
    const bool ended = tu::waitUntil(
        [&] {
          drain();
          return waitpid(pid_, &status, WNOHANG) == pid_;
        },
        seconds);
    if (!ended) return -1;
    drain();
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return code_;
  }

 private:
  void drain() {
    for (;;) {
      fd_set in;
      FD_ZERO(&in);
      FD_SET(master_, &in);
      struct timeval none {};
      if (select(master_ + 1, &in, nullptr, nullptr, &none) <= 0) return;
      char buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return;
      screen_.append(buffer, static_cast<size_t>(n));
    }
  }
  int pid_ = -1;
  int master_ = -1;
  int code_ = -1;
  std::string screen_;
};

// A boiler run long enough to be interrupted (a few seconds of processor
// time), its template's control files removed.
void interruptibleRun(const tu::TempDir& dir, const char* intervals) {
  ASSERT_NE(tu::boilerInput(dir.path(),
                            {{"StopTime", "2000"}, {"nInterval", intervals}, {"Algorithm", "14"}}),
            "");
  for (const char* name : {"success.", "failure.", "status."}) std::remove(dir.file(name).c_str());
}

// The times of the probe reports on SCREEN.
std::vector<double> probedTimes(const std::string& screen) {
  std::vector<double> times;
  const std::string head = "Integration status probed at T = ";
  for (size_t at = screen.find(head); at != std::string::npos; at = screen.find(head, at + 1))
    times.push_back(std::stod(screen.substr(at + head.size())));
  return times;
}

// Interrupts once, sees the hint, and interrupts again at once: the prompt
// opens.
void openPrompt(TerminalRun& run) {
  ASSERT_TRUE(run.waitFor("Integration started at T = 0", 60.0, 0)) << run.screen();
  run.type("\x03");
  ASSERT_TRUE(run.waitFor("Press CTRL-C twice to interrupt vantrel.exe\r\n\r\n", 60.0, 0))
      << run.screen();
  run.type("\x03");
  ASSERT_TRUE(run.waitFor("Enter command: continue(c), quit(q),\r\n", 60.0, 0)) << run.screen();
}

const char* const kSigint = "\nvantrel terminated since signal 2 raised (= SIGINT; <CTRL> C).\n";

// The pseudo-terminal shows line ends as CR LF.
std::string lines(const std::string& screen) {
  std::string s;
  for (char c : screen)
    if (c != '\r') s += c;
  return s;
}

}  // namespace

TEST(PromptRun, HintThenPromptWithLogSwitchesThenContinueToTheEnd) {
  tu::TempDir dir;
  interruptibleRun(dir, "400000");
  TerminalRun run(dir.path());
  ASSERT_TRUE(run.started());
  openPrompt(run);
  // The hint did not stop the run: the second probe lies later.
  const std::vector<double> probes = probedTimes(run.screen());
  ASSERT_EQ(probes.size(), 2u) << run.screen();
  EXPECT_GT(probes[1], probes[0]);
  run.type("le true\n");
  EXPECT_TRUE(run.waitFor("Write event status =  true\r\n", 30.0)) << run.screen();
  run.type("lx\n");
  EXPECT_TRUE(
      run.waitFor("How to use: log event true, log norm false, and log norm reset\r\n", 30.0))
      << run.screen();
  run.type("ln reset\n");
  EXPECT_TRUE(run.waitFor("Write dominating component in norm was reset\r\n", 30.0))
      << run.screen();
  run.type("c\n");
  ASSERT_EQ(run.wait(120.0), 0) << run.screen();
  const std::string out = lines(run.screen());
  EXPECT_NE(out.find("Integration terminated successfully at T = 2000\n"), std::string::npos)
      << out;
  // The event switch reached the model: its event log starts after the
  // prompt, not before.
  const std::string eventLog = "Iterating to find consistent restart conditions.";
  const size_t prompt = out.find("Enter command: continue(c), quit(q),\n");
  EXPECT_EQ(out.rfind(eventLog, prompt), std::string::npos);
  EXPECT_NE(out.find(eventLog, prompt), std::string::npos) << out;
  EXPECT_EQ(tu::readFile(dir.file("success.")), "Finished\n\n");
  EXPECT_FALSE(tu::fileExists(dir.file("failure.")));
}

TEST(PromptRun, QuitEndOfInputAndSignalsAtThePromptEndTheRunInOrder) {
  const std::string sigterm =
      "\nvantrel terminated since signal 15 raised (= SIGTERM; kill <process-ID>).\n";
  struct Case {
    const char* name;
    const char* keys;  // typed at the prompt; null: the terminate signal
    std::string tail;
  } cases[] = {
      {"quit", "q\n", kSigint},
      {"end of input", "\x04", kSigint},
      {"interrupt while the prompt waits", "\x03", kSigint},
      {"terminate signal while the prompt waits", nullptr, sigterm},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    tu::TempDir dir;
    interruptibleRun(dir, "2000000");
    TerminalRun run(dir.path());
    ASSERT_TRUE(run.started());
    // Let the run write rows for a while first (the progress line comes about
    // once per processor second), however loaded the machine is.
    for (int i = 0; i < 600 && tu::readFile(dir.file("status.")).find("Simulating: Time=") ==
                                   std::string::npos;
         ++i)
      usleep(100000);
    openPrompt(run);
    if (k.keys)
      run.type(k.keys);
    else
      kill(run.pid(), SIGTERM);
    ASSERT_EQ(run.wait(60.0), 2) << run.screen();
    const std::string out = lines(run.screen());
    ASSERT_GE(out.size(), k.tail.size());
    EXPECT_EQ(out.substr(out.size() - k.tail.size()), k.tail) << out;
    EXPECT_NE(out.find("Integration terminated before reaching \"StopTime\" at T = "),
              std::string::npos);
    EXPECT_EQ(tu::readFile(dir.file("failure.")), "Failed\n\n");
    EXPECT_EQ(tu::readFile(dir.file("status.")), "Failed\n\n");
    EXPECT_FALSE(tu::fileExists(dir.file("success.")));
    // Every row so far loads; the final states start where the run stopped:
    // at the last row, or within the step it was taking (one communication
    // interval of 0.001 s; the rows are floats).
    const std::vector<double> probes = probedTimes(out);
    ASSERT_FALSE(probes.empty());
    tu::RunResult py = tu::runPython(dir.path(), R"PY(
import scipy.io, numpy as np, re
m = scipy.io.loadmat('dsres.mat')
t = m['data_2'].T[:, 0]
start = float(re.search(r'\n\s*(\S+)\s+# StartTime', open('dsfinal.txt').read()).group(1))
print(len(t) > 10, t[0] == 0.0, bool(np.all(np.diff(t) >= 0)), t[-1] < 2000.0,
      abs(start - t[-1]) <= 0.0011)
)PY");
    ASSERT_EQ(py.code, 0) << py.err;
    EXPECT_EQ(py.out, "True True True True True\n");
  }
}

TEST(PromptRun, FiveQuickInterruptsEndTheRunInOrder) {
  tu::TempDir dir;
  interruptibleRun(dir, "2000000");
  TerminalRun run(dir.path());
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.waitFor("Integration started at T = 0", 60.0, 0)) << run.screen();
  for (int i = 0; i < 5; ++i) {
    run.type("\x03");
    usleep(30000);
  }
  ASSERT_EQ(run.wait(60.0), 2) << run.screen();
  const std::string out = lines(run.screen());
  EXPECT_NE(out.find(kSigint), std::string::npos) << out;
  EXPECT_EQ(tu::readFile(dir.file("failure.")), "Failed\n\n");
  tu::RunResult py = tu::runPython(dir.path(),
                                   "import scipy.io\n"
                                   "m = scipy.io.loadmat('dsres.mat')\n"
                                   "print(m['data_2'].shape[1] > 10)\n");
  ASSERT_EQ(py.code, 0) << py.err;
  EXPECT_EQ(py.out, "True\n");
}
