// The program entry as a user meets it: command line, usage and examples,
// option errors, log file, line prefix, stale files, the -c command, and the
// signal handlers.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/control.h"
#include "driver/interrupt.h"
#include "driver/msg.h"
#include "tests/testutil.h"

namespace {

std::string usage(const std::string& name) {
  return "  Usage: " + name +
         " [-ehilst] [-bdfoprvc] [file_in [file_out]]\n"
         "         simulate, trim, linearize a model with vantrel\n"
         "  Use at most ONE of the ACTION options (default: -s)\n"
         "    -e       list command examples\n"
         "    -h       list this command summary\n"
         "    -i       generate Vantrel input file\n"
         "    -l       linearize at initial value\n"
         "    -s       simulate\n"
         "    -t       trim (= implicit for -l,-s; initial value calculation)\n"
         "  Use any of the additional options\n"
         "    -b       generate file in binary format (only for -i, -t)\n"
         "    -c cmd   execute command cmd after simulation end\n"
         "    -d file  use input defaults from \"file\"\n"
         "    -f file  store final states on \"file\" (default: \"dsfinal.txt\"; only for -s)\n"
         "    -n       if -t successful, use default weights in output file (only for -t)\n"
         "    -o       generate input file in old format (only for -i)\n"
         "    -p       precede output lines by program name (useful for multi-processes)\n"
         "    -r       generate Vantrel input file using timer defaults (only for -i)\n"
         "    -u file  read input signals from \"file\" (default: \"dsu.txt\")\n"
         "    -v       verify input (store complete input in \"dsinver.txt\")\n"
         "    -w file  write log output (default: \"dslog.txt\"; no log for file=\"nolog\")";
}

const std::string examples =
    "  Examples for using vantrel:\n"
    "\n"
    "    vantrel -i                     -- generate vantrel input file dsin.txt\n"
    "    vantrel -ib dsin.mat           -- generate vantrel input file dsin.mat\n"
    "                                   -- in Matlab binary format\n"
    "    vantrel -s                     -- simulate (read from dsin.txt and\n"
    "                                   -- write on dsres.mat or dsres.txt)\n"
    "    vantrel -tn dsin.txt dsin2.txt -- perform initial value calculation\n"
    "                                   -- (read from dsin.txt, write to dsin2.txt)\n"
    "    vantrel -s  dsin2.txt res.mat  -- perform simulation\n"
    "                                   -- (read from dsin2.txt, write to res.mat)\n"
    "    vantrel -s -u u.mat            -- perform simulation using input signals\n"
    "                                   -- from u.mat\n";

std::string errorFrame(const std::string& text) {
  return "\n... Error message from vantrel\n" + text + "\n";
}

// The log's text behind its two header lines and the blank line; "" when
// the header is not as it should be.
std::string logBody(const std::string& log, const std::string& programPath) {
  const std::string head = "Log-file of program " + programPath + "\n(generated: ";
  if (log.compare(0, head.size(), head) != 0) return "";
  // The calendar time in its 24-character form, closed by ')'.
  if (log.size() < head.size() + 27 || log.compare(head.size() + 24, 3, ")\n\n") != 0) return "";
  return log.substr(head.size() + 27);
}

}  // namespace

TEST(Driver, HelpAndExamplesListTheirTextsAndSucceed) {
  const std::string oneAction =
      errorFrame("only ONE of the action options \"ehilst\" is allowed.\n");
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
  } cases[] = {
      {{"-h"}, "vantrel started\n" + usage("vantrel"), ""},
      {{"-e"}, "vantrel started\n" + examples, ""},
      {{"-eb"}, "vantrel started\n" + examples, ""},
      // With several action letters the last decides; the error is still told.
      {{"-t", "-h"}, "vantrel started\n" + usage("vantrel"), oneAction},
      {{"-e", "-x"},
       "vantrel started\n" + examples,
       errorFrame("vantrel: illegal option \"x\".\n")},
      {{"-h", "-f"}, "vantrel started\n" + usage("vantrel"), ""},
  };
  for (const Case& k : cases) {
    tu::TempDir dir;
    tu::RunResult r = tu::runVantrel(dir.path(), k.args);
    EXPECT_EQ(r.code, 0) << k.args[0];
    EXPECT_EQ(r.out, k.out) << k.args[0];
    EXPECT_EQ(r.err, k.err) << k.args[0];
    // Everything shown is in the log as well, in the order it was printed.
    EXPECT_EQ(logBody(tu::readFile(dir.file("dslog.txt")), VANTREL_EXE),
              "vantrel started\n" + r.err + r.out.substr(16));
  }
}

TEST(Driver, OptionErrorsPrintTheirMessageAndTheUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string err;  // the error output
    std::string out;  // standard output behind "vantrel started\n"
  } cases[] = {
      {{"-x"}, errorFrame("vantrel: illegal option \"x\".\n"), usage("vantrel")},
      {{"-sxq"}, errorFrame("vantrel: illegal option \"q\".\n"), usage("vantrel")},
      {{"-w"}, errorFrame("vantrel: argument for option -w is missing.\n"), usage("vantrel")},
      {{"-d"}, errorFrame("vantrel: argument for option -d is missing.\n"), usage("vantrel")},
      {{"-c"}, errorFrame("vantrel: argument for option -c is missing.\n"), usage("vantrel")},
      {{"-u"}, errorFrame("vantrel: argument for option -u is missing.\n"), usage("vantrel")},
      {{"-f"}, "", usage("vantrel")},
      {{"-s", "-t"},
       errorFrame("only ONE of the action options \"ehilst\" is allowed.\n"),
       usage("vantrel")},
      {{"-st", "-x"},
       errorFrame("only ONE of the action options \"ehilst\" is allowed.\n"),
       usage("vantrel")},
      {{"a.txt", "b.txt", "c.txt"},
       "",
       "vantrel: more than two file names given\n\n" + usage("vantrel")},
      {{"-s", "in.txt", "-h", "out.txt"},
       "",
       "vantrel: more than two file names given\n\n" + usage("vantrel")},
  };
  for (const Case& k : cases) {
    tu::TempDir dir;
    tu::RunResult r = tu::runVantrel(dir.path(), k.args);
    EXPECT_EQ(r.code, 2) << k.args[0];
    EXPECT_EQ(r.out, "vantrel started\n" + k.out) << k.args[0];
    EXPECT_EQ(r.err, k.err) << k.args[0];
  }
}

TEST(Driver, ProgramNameIsTheBaseNameOfTheCall) {
  tu::TempDir dir;
  ASSERT_EQ(mkdir(dir.file("bin").c_str(), 0755), 0);
  const std::string names[] = {"mysim", std::string(200, 'n')};
  for (const std::string& name : names) {
    std::string link = dir.file("bin/" + name);
    ASSERT_EQ(symlink(VANTREL_EXE, link.c_str()), 0);
    tu::RunResult r = tu::runProgram(dir.path(), {link, "-x"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, name + " started\n" + usage(name));
    EXPECT_EQ(r.err,
              "\n... Error message from " + name + "\n" + name + ": illegal option \"x\".\n\n");
    EXPECT_EQ(logBody(tu::readFile(dir.file("dslog.txt")), link),
              name + " started\n" + r.err + usage(name));
  }
}

TEST(Driver, LogFileChoices) {
  {
    // -wb log.txt: w takes log.txt, the b of its group is ignored.
    tu::TempDir dir;
    tu::RunResult r = tu::runVantrel(dir.path(), {"-wb", "log.txt", "-h"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(logBody(tu::readFile(dir.file("log.txt")), VANTREL_EXE),
              "vantrel started\n" + usage("vantrel"));
    EXPECT_FALSE(tu::fileExists(dir.file("dslog.txt")));
  }
  {
    // An argument beginning with '-' is taken as well.
    tu::TempDir dir;
    tu::RunResult r = tu::runVantrel(dir.path(), {"-w", "-odd.txt", "-e"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(logBody(tu::readFile(dir.file("-odd.txt")), VANTREL_EXE), r.out);
  }
  {
    tu::TempDir dir;
    tu::RunResult r = tu::runVantrel(dir.path(), {"-w", "nolog", "-h"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "vantrel started\n" + usage("vantrel"));
    EXPECT_FALSE(tu::fileExists(dir.file("nolog")));
    EXPECT_FALSE(tu::fileExists(dir.file("dslog.txt")));
  }
  {
    // A log that cannot be opened leaves the output on the console.
    tu::TempDir dir;
    tu::RunResult r = tu::runVantrel(dir.path(), {"-w", "no/such/dir/log.txt", "-e"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "vantrel started\n" + examples);
    EXPECT_EQ(r.err, "");
  }
}

TEST(Driver, LinePrefixMarksEveryLineInTheLogOnly) {
  tu::TempDir dir;
  tu::RunResult r = tu::runVantrel(dir.path(), {"-p", "a", "b", "c"});
  EXPECT_EQ(r.code, 2);
  // The start line is printed before the prefix is switched on.
  EXPECT_EQ(r.out, "vantrel started\n");
  EXPECT_EQ(r.err, "");
  std::string prefixed;
  std::string text = usage("vantrel");
  prefixed = "vantrel | ";
  for (char c : text) {
    prefixed += c;
    if (c == '\n') prefixed += "vantrel | ";
  }
  EXPECT_EQ(logBody(tu::readFile(dir.file("dslog.txt")), VANTREL_EXE),
            "vantrel started\n"
            "vantrel | vantrel: more than two file names given\nvantrel | \n" +
                prefixed);
}

TEST(Driver, StaleOutputFilesGoButInputsStay) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> removed, kept;
  } cases[] = {
      {{}, {"dsres.txt", "dsres.mat", "dsshare.txt"}, {"dslin.txt", "dslin.mat", "dsin.txt"}},
      {{"-l"}, {"dslin.txt", "dslin.mat", "dsshare.txt"}, {"dsres.txt", "dsres.mat"}},
      {{"-s", "dsres.txt"}, {"dsres.mat", "dsshare.txt"}, {"dsres.txt"}},
      // The same file under another name is still the input.
      {{"-s", "./dsres.txt"}, {"dsres.mat", "dsshare.txt"}, {"dsres.txt"}},
      {{"-s", "sub/../dsres.mat"}, {"dsres.txt", "dsshare.txt"}, {"dsres.mat"}},
      // A result file that is the input file is refused before anything
      // is removed.
      {{"-s", "dsin.txt", "./dsin.txt"}, {}, {"dsin.txt", "dsres.txt", "dsres.mat", "dsshare.txt"}},
      {{"-s", "dsin.txt", "other.mat"}, {"other.mat"}, {"dsin.txt"}},
      {{"-s", "dsshare.txt"}, {"dsres.txt", "dsres.mat"}, {"dsshare.txt"}},
      // Defaults and input-signal files are read too.
      {{"-d", "dsres.mat"}, {"dsres.txt", "dsshare.txt"}, {"dsres.mat"}},
      {{"-u", "./dsres.txt"}, {"dsres.mat", "dsshare.txt"}, {"dsres.txt"}},
      // The log this run writes is not stale.
      {{"-w", "dsres.txt"}, {"dsres.mat", "dsshare.txt"}, {"dsres.txt"}},
      {{"-w", "dsshare.txt", "-l"}, {"dslin.txt", "dslin.mat"}, {"dsshare.txt"}},
  };
  for (const Case& k : cases) {
    tu::TempDir dir;
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    for (const char* name : {"dsres.txt", "dsres.mat", "dslin.txt", "dslin.mat", "dsshare.txt",
                             "dsin.txt", "other.mat"})
      tu::writeFile(dir.file(name), "keep me\n");
    tu::RunResult r = tu::runVantrel(dir.path(), k.args);
    std::string label = k.args.empty() ? "(none)" : k.args.back();
    for (const std::string& name : k.removed)
      EXPECT_FALSE(tu::fileExists(dir.file(name))) << label << ": " << name;
    for (const std::string& name : k.kept)
      EXPECT_TRUE(tu::fileExists(dir.file(name))) << label << ": " << name;
    if (k.args.size() >= 2 && k.args[0] == "-w") {
      EXPECT_EQ(tu::readFile(dir.file(k.args[1])).rfind("Log-file of program ", 0), 0u) << label;
    }
  }
}

TEST(Driver, StaleRemovalLeavesDirectories) {
  // An (empty) directory that carries an output name is not a stale file.
  tu::TempDir dir;
  ASSERT_EQ(mkdir(dir.file("dsres.mat").c_str(), 0755), 0);
  tu::runVantrel(dir.path(), {});
  struct stat st;
  ASSERT_EQ(stat(dir.file("dsres.mat").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(Driver, RunWithoutUsableInputEndsWithAnError) {
  // Whatever stage stops it (a missing input file or a part that is not
  // built), the run says so as an error and exits 2.
  tu::TempDir dir;
  tu::RunResult r = tu::runVantrel(dir.path(), {});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out.rfind("vantrel started\n", 0), 0u) << r.out;
  EXPECT_NE(r.err.find("\n... Error message from vantrel\n"), std::string::npos) << r.err;
}

TEST(Driver, CommandRunsAtTheEndOfEveryRoad) {
  struct Case {
    std::vector<std::string> args;
    int code;
  } cases[] = {{{"-c", "echo done > ran.txt", "-h"}, 0},
               {{"-c", "echo done > ran.txt", "-x"}, 2},
               {{"-c", "echo done > ran.txt", "-s", "missing.txt"}, 2}};
  for (const Case& k : cases) {
    tu::TempDir dir;
    tu::RunResult r = tu::runVantrel(dir.path(), k.args);
    EXPECT_EQ(r.code, k.code) << k.args[2];
    EXPECT_EQ(tu::readFile(dir.file("ran.txt")), "done\n") << k.args[2];
  }
}

TEST(Driver, SignalHandlersOnlyRecord) {
  ASSERT_EQ(simInstallSignalHandlers(), 0);
  signalStateReset();
  ASSERT_EQ(raise(SIGINT), 0);
  ASSERT_EQ(raise(SIGINT), 0);
  EXPECT_EQ(signalState.interruptCount, 2);
  ASSERT_EQ(raise(SIGTERM), 0);
  EXPECT_EQ(signalState.terminateSignal, SIGTERM);
  // The handlers stay installed.
  struct sigaction current {};
  sigaction(SIGTERM, nullptr, &current);
  EXPECT_EQ(current.sa_handler, simOnSignal);
  sigaction(SIGINT, nullptr, &current);
  EXPECT_EQ(current.sa_handler, simOnInterrupt);
  signalStateReset();
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
}

TEST(Driver, RecordedTerminateSignalEndsTheRunInOrder) {
  // The orderly end, outside the handler, at a check point: the handler only
  // records the signal and the run goes on; the next poll ends it with the
  // end message and exit code 2. In a folder of its own: the end writes
  // the control files.
  tu::TempDir dir;
  EXPECT_EXIT(
      {
        if (chdir(dir.path().c_str()) != 0) std::exit(1);
        msgState.textStream = stderr;
        msgState.errorStream = stderr;
        simInstallSignalHandlers();
        raise(SIGTERM);
        std::fputs("still running after the signal\n", stderr);
        simInterruptPoll(-1, 0, nullptr, nullptr);
        std::fputs("still running after the poll\n", stderr);
      },
      ::testing::ExitedWithCode(2),
      "^still running after the signal\n\n\n[^\n]* terminated since signal 15 raised \\(= SIGTERM; "
      "kill <process-ID>\\)\\.\n$");
}

TEST(DriverInput, GeneratedInputReadsBackUnchanged) {
  // -i writes the model's defaults; reading that file and writing it again
  // (-v) must give the same file: nothing is lost or changed on the way
  // through the record and the driver.
  tu::TempDir dir;
  tu::RunResult gen = tu::runVantrel(dir.path(), {"-i"});
  ASSERT_EQ(gen.code, 0) << gen.err;
  EXPECT_EQ(gen.out, "vantrel started\n... \"dsin.txt\" creating (vantrel input file).\n");
  tu::RunResult ver = tu::runVantrel(dir.path(), {"-v"});
  EXPECT_EQ(ver.out.rfind("vantrel started\n"
                          "... \"dsin.txt\" loading (vantrel input file)\n"
                          "... \"dsinver.txt\" creating (vantrel verify input file)\n",
                          0),
            0u)
      << ver.out << ver.err;
  std::string original = tu::readFile(dir.file("dsin.txt"));
  ASSERT_FALSE(original.empty());
  EXPECT_EQ(tu::readFile(dir.file("dsinver.txt")), original);
}

TEST(DriverInput, GenerateRoads) {
  struct Case {
    std::vector<std::string> args;
    std::string file, message;
  } cases[] = {
      {{"-i", "my.txt"}, "my.txt", "... \"my.txt\" creating (vantrel input file).\n"},
      {{"-ib", "dsin.mat"}, "dsin.mat", "... \"dsin.mat\" creating (vantrel input file).\n"},
      {{"-io"},
       "dsin.txt",
       "... \"dsin.txt\" creating (vantrel input file of vantrel version 4.1).\n"},
  };
  for (const Case& k : cases) {
    tu::TempDir dir;
    tu::RunResult r = tu::runVantrel(dir.path(), k.args);
    EXPECT_EQ(r.code, 0) << k.args[0] << r.err;
    EXPECT_EQ(r.out, "vantrel started\n" + k.message);
    EXPECT_TRUE(tu::fileExists(dir.file(k.file))) << k.file;
    // The input file of -i is written, not read: no other file appears.
    EXPECT_FALSE(tu::fileExists(dir.file(k.file == "dsin.txt" ? "my.txt" : "dsin.txt")));
  }
  tu::TempDir dir;
  ASSERT_EQ(tu::runVantrel(dir.path(), {"-io"}).code, 0);
  std::string old = tu::readFile(dir.file("dsin.txt"));
  EXPECT_EQ(old.substr(0, 38), "#1\nchar Aclass(3,20)\nAvantrel\n1.1\nGene") << old.substr(0, 60);
}

TEST(DriverInput, TimerDefaultsAndDefaultsFileReachTheGeneratedFile) {
  tu::TempDir dir;
  ASSERT_EQ(tu::runVantrel(dir.path(), {"-ir", "timer.txt"}).code, 0);
  std::string timer = tu::readFile(dir.file("timer.txt"));
  struct Case {
    const char* setting;
    const char* value;
  } cases[] = {{"Increment", "1.000000000000000E-01"},
               {"nInterval", "0"},
               {"Algorithm", "11"},
               {"grid", "5"},
               {"shared", "1"},
               {"lshare", "1"}};
  for (const Case& k : cases) EXPECT_EQ(tu::settingValue(timer, k.setting), k.value) << k.setting;

  // A defaults file is read over the model's defaults before -i writes.
  ASSERT_EQ(tu::runVantrel(dir.path(), {"-i"}).code, 0);
  std::string base = tu::readFile(dir.file("dsin.txt"));
  ASSERT_NE(tu::settingValue(base, "StopTime"), "");
  tu::writeFile(dir.file("defaults.txt"), tu::withSetting(base, "StopTime", "7.5"));
  tu::RunResult r = tu::runVantrel(dir.path(), {"-d", "defaults.txt", "-i", "new.txt"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "vantrel started\n"
            "... \"defaults.txt\" loading (vantrel default input file)\n"
            "... \"new.txt\" creating (vantrel input file).\n");
  EXPECT_EQ(tu::settingValue(tu::readFile(dir.file("new.txt")), "StopTime"),
            "7.500000000000000E+00");
}

TEST(DriverInput, UnreadableInputEndsWithItsMessage) {
  struct Case {
    std::vector<std::string> args;
    std::string loading;
  } cases[] = {
      {{"-s", "missing.txt"}, "... \"missing.txt\" loading (vantrel input file)\n"},
      {{"-d", "nodefaults.txt", "-i"},
       "... \"nodefaults.txt\" loading (vantrel default input file)\n"},
  };
  for (const Case& k : cases) {
    tu::TempDir dir;
    tu::RunResult r = tu::runVantrel(dir.path(), k.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "vantrel started\n" + k.loading);
    // The reader's own text follows the error banner.
    const std::string banner = "\n... Error message from vantrel\n";
    ASSERT_EQ(r.err.rfind(banner, 0), 0u) << r.err;
    EXPECT_GT(r.err.size(), banner.size() + 2);
    EXPECT_FALSE(tu::fileExists(dir.file("dsin.txt")));
  }
}

TEST(DriverInput, FilesThatCannotBeWrittenEndWithTheWritersMessage) {
  // The writers put their reason into the library message; the user must
  // see it with the failing exit code, for the trim result as for the rest.
  struct Case {
    std::vector<std::string> args;
    std::string creating, file;
  } cases[] = {
      {{"-i", "missing/gen.txt"},
       "... \"missing/gen.txt\" creating (vantrel input file).\n",
       "missing/gen.txt"},
      {{"-t", "dsin.txt", "missing/trim.txt"},
       "... \"missing/trim.txt\" creating (initial value result file)\n",
       "missing/trim.txt"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.args[0]);
    tu::TempDir dir;
    ASSERT_EQ(tu::runVantrel(dir.path(), {"-i"}).code, 0);
    tu::RunResult r = tu::runVantrel(dir.path(), k.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.out.find(k.creating), std::string::npos) << r.out;
    EXPECT_EQ(r.err,
              errorFrame("Error opening file \"" + k.file + "\": No such file or directory\n"));
  }
}

namespace {

// True once process PID catches signal SIG (its handler is installed).
bool catchesSignal(pid_t pid, int sig) {
  std::string status = tu::readFile("/proc/" + std::to_string(pid) + "/status");
  size_t at = status.find("SigCgt:");
  if (at == std::string::npos) return false;
  unsigned long long mask = std::stoull(status.substr(at + 7), nullptr, 16);
  return (mask >> (sig - 1)) & 1ULL;
}

// Starts vantrel -w logpipe -i in DIR, where logpipe is a FIFO that nobody
// reads yet: the run waits in opening its log. Returns once the run's
// signal handlers are installed.
pid_t startWaitingOnTheLog(const tu::TempDir& dir) {
  const std::string fifo = dir.file("logpipe");
  if (mkfifo(fifo.c_str(), 0600) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    FILE* out = std::freopen("stdout.txt", "w", stdout);
    FILE* err = std::freopen("stderr.txt", "w", stderr);
    if (!out || !err) _exit(127);
    execl(VANTREL_EXE, VANTREL_EXE, "-w", "logpipe", "-i", static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 2000 && pid > 0 && !catchesSignal(pid, SIGTERM); ++i) usleep(5000);
  return pid;
}

}  // namespace

TEST(Driver, TerminateSignalDuringASimulationKeepsTheRowsAndReports) {
  // A long fixed-step run of the boiler is stopped by the terminate signal
  // once rows reach the result file: the file is closed with the rows written
  // so far, and the end report says where the run stopped.
  tu::TempDir dir;
  ASSERT_EQ(tu::runVantrel(dir.path(), {"-i"}).code, 0);
  std::string input = tu::readFile(dir.file("dsin.txt"));
  input = tu::withSetting(input, "StopTime", "2000");
  input = tu::withSetting(input, "nInterval", "2000000");
  input = tu::withSetting(input, "Algorithm", "14");
  tu::writeFile(dir.file("dsin.txt"), input);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    FILE* out = std::freopen("stdout.txt", "w", stdout);
    FILE* err = std::freopen("stderr.txt", "w", stderr);
    if (!out || !err) _exit(127);
    execl(VANTREL_EXE, VANTREL_EXE, "-s", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Rows are written only after the start banner: wait until the result
  // file has grown well beyond its description.
  const std::string result = dir.file("dsres.mat");
  long first = -1;
  bool running = false;
  for (int i = 0; i < 4000 && !running; ++i) {
    struct stat st {};
    if (stat(result.c_str(), &st) == 0) {
      if (first < 0) first = static_cast<long>(st.st_size);
      running = static_cast<long>(st.st_size) > first + 65536;
    }
    if (!running) usleep(5000);
  }
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(running) << tu::readFile(dir.file("stdout.txt"))
                       << tu::readFile(dir.file("stderr.txt"));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  const std::string out = tu::readFile(dir.file("stdout.txt"));
  EXPECT_NE(out.find("\nIntegration started at T = 0 using integration method RKFIX4\n"),
            std::string::npos)
      << out;
  const std::string stopped = "Integration terminated before reaching \"StopTime\" at T = ";
  const size_t at = out.find(stopped);
  ASSERT_NE(at, std::string::npos) << out;
  const double stopTime = std::stod(out.substr(at + stopped.size()));
  EXPECT_GT(stopTime, 0.0);
  EXPECT_LT(stopTime, 2000.0);
  const std::string end =
      "\nvantrel terminated since signal 15 raised (= SIGTERM; kill <process-ID>).\n";
  ASSERT_GE(out.size(), end.size());
  EXPECT_EQ(out.substr(out.size() - end.size()), end);
  // The rows written so far load: times from the start on, never decreasing.
  EXPECT_EQ(tu::resultRowsSoFar(dir.path()), "True True True True\n");
}

TEST(Driver, SignalsThatCannotWaitEndTheProcessAtOnce) {
  // While the run waits in opening its log no check point comes: the fifth
  // interrupt ends the process from the handler with the signal's line. (A
  // terminate signal cuts the wait short and ends the run in order.)
  struct Case {
    int signal, count;
    std::string line;
  } cases[] = {
      {SIGINT, 5, "\nvantrel terminated since signal 2 raised (= SIGINT; <CTRL> C).\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line);
    tu::TempDir dir;
    tu::writeFile(dir.file("success."), "Finished\n\n");  // of an earlier run
    pid_t pid = startWaitingOnTheLog(dir);
    ASSERT_GT(pid, 0);
    // A run left waiting by a failed check is not left behind.
    struct Reaper {
      pid_t pid;
      bool done = false;
      ~Reaper() {
        if (done) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    } reaper{pid};
    ASSERT_TRUE(catchesSignal(pid, SIGTERM));
    int status = 0;
    pid_t ended = 0;
    // One at a time, so that none is merged with the one before.
    for (int i = 0; i < k.count && ended == 0; ++i) {
      ASSERT_EQ(kill(pid, k.signal), 0);
      usleep(50000);
      ended = waitpid(pid, &status, WNOHANG);
      // Fewer signals than the count leave the run waiting.
      if (i + 1 < k.count) {
        EXPECT_EQ(ended, 0) << "after signal " << i + 1;
      }
    }
    // Bounded: a run that is still waiting fails the test instead of
    // hanging it (the reaper ends it).
    if (ended == 0)
      tu::waitUntil([&] { return (ended = waitpid(pid, &status, WNOHANG)) != 0; }, 30.0);
    reaper.done = ended == pid;
    ASSERT_EQ(ended, pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(tu::readFile(dir.file("stdout.txt")), k.line);
    EXPECT_FALSE(tu::fileExists(dir.file("dsin.txt")));
    // A controlling program learns that the run ended.
    EXPECT_EQ(tu::readFile(dir.file("failure.")), "Failed\n\n");
    EXPECT_EQ(tu::readFile(dir.file("status.")), "Failed\n\n");
    EXPECT_FALSE(tu::fileExists(dir.file("success.")));
  }
}

TEST(Driver, LastResortAfterTheEndReportLeavesTheReport) {
  // A second terminate signal while the -c command runs: the run's own end
  // report stands, no "Failed" is written beside it.
  tu::TempDir dir;
  EXPECT_EXIT(
      {
        if (chdir(dir.path().c_str()) != 0) std::exit(1);
        simInstallSignalHandlers();
        const int finished = 1;
        ctlReportFinish(&finished);
        raise(SIGTERM);
        raise(SIGTERM);
        std::exit(0);  // not reached
      },
      ::testing::ExitedWithCode(2), "");
  EXPECT_EQ(tu::readFile(dir.file("success.")), "Finished\n\n");
  EXPECT_EQ(tu::readFile(dir.file("status.")), "Finished\n\n");
  EXPECT_FALSE(tu::fileExists(dir.file("failure.")));
}

TEST(Driver, OneFileInTwoRolesIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    std::vector<std::string> args;
    std::string roles, name;  // of the message
  } cases[] = {
      {{"dsin.txt", "dsin.txt"}, "input file and the result file", "dsin.txt"},
      {{"-w", "dsin.txt"}, "input file and the log file (-w)", "dsin.txt"},
      {{"-w", "sub/../dsin.txt"}, "input file and the log file (-w)", "sub/../dsin.txt"},
      {{"-d", "s.txt", "dsin.txt", "s.txt"}, "defaults file (-d) and the result file", "s.txt"},
      {{"-u", "u.txt", "s.txt", "u.txt"}, "input-signal file (-u) and the result file", "u.txt"},
      {{"s.txt", "dsfinal.txt"}, "result file and the final-states file (-f)", "dsfinal.txt"},
      // Neither file exists yet: the names decide.
      {{"-f", "r.mat", "s.txt", "r.mat"}, "result file and the final-states file (-f)", "r.mat"},
      {{"-w", "r.mat", "s.txt", "./r.mat"}, "log file (-w) and the result file", "./r.mat"},
      {{"-w", "dsfinal.txt"}, "log file (-w) and the final-states file (-f)", "dsfinal.txt"},
      {{"-i", "-w", "dsin.txt"}, "generated input file and the log file (-w)", "dsin.txt"},
      {{"-t", "s.txt", "s.txt"}, "input file and the initial value result file", "s.txt"},
      // The complete input of -v is written while the log and before the
      // result file are open.
      {{"-v", "-w", "dsinver.txt"}, "log file (-w) and the verify file (-v)", "dsinver.txt"},
      {{"-v", "s.txt", "dsinver.txt"}, "result file and the verify file (-v)", "dsinver.txt"},
      // The default result name, known once the input is read (lform = 0).
      {{"dsres.txt"}, "input file and the result file", "dsres.txt"},
      {{"dsshare.txt"}, "input file and the share-info file", "dsshare.txt"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.args.back());
    tu::TempDir dir;
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    ASSERT_NE(tu::boilerInput(dir.path(), {{"StopTime", "1"}}), "");
    const std::string input = tu::readFile(dir.file("dsin.txt"));
    tu::writeFile(dir.file("s.txt"), input);
    tu::writeFile(dir.file("dsres.txt"), tu::withSetting(input, "lform", "0"));
    tu::writeFile(dir.file("dsshare.txt"), tu::withSetting(input, "lshare", "1"));
    tu::writeFile(dir.file("dsfinal.txt"), "keep me\n");
    tu::writeFile(dir.file("u.txt"), "keep me\n");
    const char* names[] = {"dsin.txt", "s.txt", "dsres.txt", "dsshare.txt", "dsfinal.txt", "u.txt"};
    std::vector<std::string> before;
    for (const char* name : names) before.push_back(tu::readFile(dir.file(name)));
    tu::RunResult r = tu::runVantrel(dir.path(), k.args);
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    EXPECT_NE(r.err.find(errorFrame("vantrel: the " + k.roles + " are the same file \"" + k.name +
                                    "\".\nGive them different names.\n")),
              std::string::npos)
        << r.err;
    // Files with the default output names are stale unless they are read:
    // a refusal that needs the input file comes after their removal.
    for (size_t i = 0; i < before.size(); ++i) {
      const std::string name = names[i];
      if ((name == "dsres.txt" || name == "dsshare.txt") && name != k.name) continue;
      EXPECT_TRUE(tu::readFile(dir.file(names[i])) == before[i]) << name << " changed";
    }
    EXPECT_FALSE(tu::fileExists(dir.file("r.mat")));
    EXPECT_FALSE(tu::fileExists(dir.file("dsres.mat")));
    EXPECT_FALSE(tu::fileExists(dir.file("dsinver.txt")));
    EXPECT_EQ(tu::readFile(dir.file("failure.")), "Failed\n\n");
  }
  // A file read at the start may be written at the end: the generated input
  // file from a defaults file of the same name, the final states over the
  // input file.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-i", "-d", "dsin.txt"}, {"-f", "dsin.txt"}}) {
    SCOPED_TRACE(args.back());
    tu::TempDir dir;
    ASSERT_NE(tu::boilerInput(dir.path(), {{"StopTime", "1"}, {"Algorithm", "14"}}), "");
    tu::RunResult r = tu::runVantrel(dir.path(), args);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
  }
}

TEST(Driver, ControlChannelNamesAreNoFilesOfTheRun) {
  // The control channel overwrites "status.", "success." and "failure.",
  // and takes and removes "request.", "stop." and their ".bak" names: a
  // file of the run under one of them is refused before anything is
  // written, and the refusal writes no end report into it.
  struct Case {
    std::vector<std::string> args;
    std::string role, name;  // of the message
  } cases[] = {
      {{"status.", "r.mat"}, "input file", "status."},
      {{"-i", "success."}, "generated input file", "success."},
      {{"-w", "failure."}, "log file (-w)", "failure."},
      {{"dsin.txt", "request."}, "result file", "request."},
      {{"-f", "stop."}, "final-states file (-f)", "stop."},
      {{"-d", "stop.bak", "-i", "new.txt"}, "defaults file (-d)", "stop.bak"},
      {{"-u", "request.bak"}, "input-signal file (-u)", "request.bak"},
      {{"-t", "dsin.txt", "./status."}, "initial value result file", "status."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    tu::TempDir dir;
    const std::string input = tu::boilerInput(dir.path(), {{"StopTime", "1"}});
    ASSERT_NE(input, "");
    // The end report of the run that wrote the input.
    for (const char* report : {"status.", "success."}) unlink(dir.file(report).c_str());
    tu::writeFile(dir.file(k.name), input);
    tu::RunResult r = tu::runVantrel(dir.path(), k.args);
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    EXPECT_NE(r.err.find(errorFrame("vantrel: the " + k.role +
                                    " and the control-channel file are the same file \"" + k.name +
                                    "\".\nGive them different names.\n")),
              std::string::npos)
        << r.err;
    EXPECT_EQ(tu::readFile(dir.file(k.name)), input);
    for (const char* other : {"status.", "success.", "failure.", "r.mat", "new.txt"}) {
      if (other == k.name) continue;
      EXPECT_FALSE(tu::fileExists(dir.file(other))) << other;
    }
  }
}

namespace {

// The boiler example stopped at STOP seconds (with more settings changed).
std::string shortExample(const std::string& stop,
                         const std::vector<std::pair<std::string, std::string>>& more = {}) {
  std::string text = tu::readFile(tu::sourceDir() + "/examples/boiler_dsin.txt");
  text = tu::withSetting(text, "StopTime", stop);
  for (const auto& s : more) text = tu::withSetting(text, s.first, s.second);
  return text;
}

mode_t fileType(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

}  // namespace

TEST(Driver, DevicesAndPipesThatCarryAnOutputNameAreNeverReplaced) {
  // A character device as the result and final-states file takes what is
  // written; a pipe as the result file, which is rewritten after every row,
  // is refused at once. None of them is removed or replaced by a file.
  tu::TempDir dir;
  tu::writeFile(dir.file("dsin.txt"), shortExample("20"));
  if (mknod(dir.file("mynull").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "creating a device node needs root: " << std::strerror(errno);
  ASSERT_EQ(mknod(dir.file("finalnull").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  tu::RunResult r = tu::runVantrel(dir.path(), {"-f", "finalnull", "-s", "dsin.txt", "mynull"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(fileType(dir.file("mynull")), S_IFCHR);
  EXPECT_EQ(fileType(dir.file("finalnull")), S_IFCHR);

  ASSERT_EQ(mkfifo(dir.file("mypipe").c_str(), 0600), 0);
  // Bounded: a run that opened the pipe would wait for a reader.
  r = tu::runProgram(dir.path(), {"timeout", "60", VANTREL_EXE, "-s", "dsin.txt", "mypipe"});
  EXPECT_EQ(r.code, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("The result file \"mypipe\" is a pipe or a socket."), std::string::npos)
      << r.err;
  EXPECT_EQ(fileType(dir.file("mypipe")), S_IFIFO);
}

TEST(Driver, SymbolicLinksThatCarryAnOutputNameAreWrittenThrough) {
  // The result and final-states names are symbolic links to files in
  // another folder (the final states' not made yet): the links stay, and the
  // files they lead to take the new result and final states (a link is not
  // a stale file: the result name /dev/stdout, a link, must not be deleted).
  tu::TempDir dir;
  tu::writeFile(dir.file("dsin.txt"), shortExample("20"));
  ASSERT_EQ(mkdir(dir.file("store").c_str(), 0755), 0);
  const std::string earlier = "earlier contents\n";
  tu::writeFile(dir.file("store/res.mat"), earlier);
  for (const char* name : {"res.mat", "final.txt"})
    ASSERT_EQ(symlink((std::string("store/") + name).c_str(), dir.file(name).c_str()), 0);
  tu::RunResult r = tu::runVantrel(dir.path(), {"-f", "final.txt", "-s", "dsin.txt", "res.mat"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  for (const char* name : {"res.mat", "final.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fileType(dir.file(name)), S_IFLNK);
    const std::string now = tu::readFile(dir.file("store/") + name);
    EXPECT_NE(now, earlier);
    EXPECT_GT(now.size(), 1000u);
  }
}

TEST(Driver, FileWrittenWholeInAFolderThatTakesNoNewFileIsLeftAsItWas) {
  // The final-states file may be written, but its folder takes no new file,
  // so the temporary file it is written to first cannot be made: the
  // message names the temporary file and says that the earlier file stays.
  tu::TempDir dir;
  tu::writeFile(dir.file("dsin.txt"), shortExample("20", {{"lres", "0"}}));
  const std::string folder = dir.file("ro"), final = dir.file("ro/final.txt");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string earlier = "earlier contents\n";
  tu::writeFile(final, earlier);
  std::vector<std::string> argv;
  if (geteuid() == 0) {
    // The superuser writes into any folder: the run drops to user nobody.
    for (const std::string& p : {dir.path(), dir.file("dsin.txt"), folder, final})
      ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
    argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  argv.insert(argv.end(), {VANTREL_EXE, "-f", "ro/final.txt"});
  tu::RunResult r = tu::runProgram(dir.path(), argv);
  chmod(folder.c_str(), 0755);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("Error opening file \"ro/final.txt\": the temporary file \"" + folder +
                       "/.final.txt."),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("that it is written to first cannot be created: Permission denied\n"
                       "The file \"ro/final.txt\" is left as it was.\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(tu::readFile(final), earlier);
}

TEST(Driver, RunThatWouldRemoveTheResultOfARunningOneIsRefusedTouchingNothing) {
  // A long run writes its result; a second run in the same folder (which
  // would remove that file as stale at its start) is refused at once: the
  // first run's result, log and control files are left to it.
  tu::TempDir dir;
  tu::writeFile(dir.file("dsin.txt"),
                shortExample("2000", {{"nInterval", "2000000"}, {"Algorithm", "14"}}));
  tu::BackgroundRun first(dir.path(), {});
  const std::string result = dir.file("dsres.mat");
  auto size = [&](const std::string& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1L;
  };
  ASSERT_TRUE(tu::waitUntil([&] { return size(result) > 200000; }, 60.0))
      << tu::readFile(dir.file("stderr.txt"));
  struct stat before {};
  ASSERT_EQ(stat(result.c_str(), &before), 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"-t"}}) {
    SCOPED_TRACE(args.empty() ? "-s" : args[0]);
    const long grown = size(result);
    tu::RunResult r = tu::runVantrel(dir.path(), args);
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("the result file \"dsres.mat\" is being written by another run.\n"),
              std::string::npos)
        << r.err;
    struct stat now {};
    ASSERT_EQ(stat(result.c_str(), &now), 0) << "the running result was removed";
    EXPECT_EQ(now.st_ino, before.st_ino);
    EXPECT_TRUE(tu::waitUntil([&] { return size(result) > grown; }, 30.0));
    EXPECT_NE(tu::readFile(dir.file("dslog.txt")).find("Integration started at T = 0"),
              std::string::npos);
    EXPECT_FALSE(tu::fileExists(dir.file("failure.")));
    EXPECT_FALSE(tu::fileExists(dir.file("dsres.txt")));
  }
  // A file written whole (here a generated input file) does not replace the
  // result either.
  const long grown = size(result);
  tu::RunResult r = tu::runVantrel(dir.path(), {"-w", "nolog", "-i", "dsres.mat"});
  EXPECT_EQ(r.code, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("Error opening file \"dsres.mat\": it is being written by another run.\n"
                       "The file \"dsres.mat\" is left as it was.\n"),
            std::string::npos)
      << r.err;
  struct stat now {};
  ASSERT_EQ(stat(result.c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, before.st_ino) << "the running result was replaced";
  EXPECT_TRUE(tu::waitUntil([&] { return size(result) > grown; }, 30.0));
  ASSERT_EQ(kill(first.pid(), SIGTERM), 0);
  EXPECT_EQ(first.wait(60.0), 2);
}

TEST(Driver, ControlFilesThatAFullDiskCannotTakeAreReportedOnTheConsole) {
  // In a folder on a full file system nothing can be written: the end
  // report in "failure." and "status." fails at its close, and the console
  // says so instead of leaving empty control files as the only trace.
  tu::TempDir dir;
  if (mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{dir.path()};
  tu::writeFile(dir.file("dsin.txt"), shortExample("20"));
  {
    FILE* filler = std::fopen(dir.file("filler").c_str(), "w");
    ASSERT_NE(filler, nullptr);
    std::string block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
    }
    std::fclose(filler);
  }
  tu::RunResult r = tu::runVantrel(dir.path(), {});
  EXPECT_EQ(r.code, 2) << r.out << r.err;
  for (const char* file : {"failure.", "status."}) {
    EXPECT_NE(r.err.find(std::string("The control file \"") + file +
                         "\" could not be written: No space left on device\n"
                         "It does not report \"Failed\".\n"),
              std::string::npos)
        << r.err;
  }
}
