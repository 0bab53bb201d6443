// Input signals end to end: a compiled model with two inputs (x1' = u1,
// x2' = u2, y = u1 + 2 u2; the executable fixture_inputs) driven from text
// and binary input-signal files, with a discontinuity of u2 at 0.5 as an
// event, missing and unreadable files, signals the file lacks, the realtime
// grid, and the boiler (no inputs), which never reads "dsu.txt".
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/atraj.h"
#include "files/atrajrow.h"
#include "tests/testutil.h"

namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

std::string withSettings(std::string text, const Settings& settings) {
  for (const auto& s : settings) text = tu::withSetting(text, s.first, s.second);
  return text;
}

tu::RunResult runFixture(const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(), FIXTURE_INPUTS);
  return tu::runProgram(dir, args);
}

// dsin.txt of the fixture (its template, 0 to 1 s, RKFIX4 with step 0.01,
// 10 intervals) with further changes.
void writeInput(const tu::TempDir& dir, const Settings& changes = {}) {
  tu::RunResult r = runFixture(dir.path(), {"-i", "template.txt"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  Settings all = {{"StopTime", "1"},
                  {"nInterval", "10"},
                  {"Algorithm", "14"},
                  {"MaxFixedStep", "0.01"},
                  {"lprec", "1"}};
  all.insert(all.end(), changes.begin(), changes.end());
  tu::writeFile(dir.file("dsin.txt"), withSettings(tu::readFile(dir.file("template.txt")), all));
}

// An input-signal file: u1 = t, u2 = 1 before and 3 after t = 0.5 (the
// time written twice); FIRST names the abscissa, TYPE the data's storage.
std::string signalText(const std::string& first = "time", const std::string& type = "float",
                       bool withU2 = true) {
  const std::string n = withU2 ? "3" : "2";
  std::string s = "#1\nchar Aclass(3,11)\nAtrajectory\n1.1\ninputs\n\nchar name(" + n + ",5)\n" +
                  first + "\nu1\n" + (withU2 ? "u2\n" : "") +
                  "\nchar description(0,0)\n\nint dataInfo(" + n + ",4)\n0 1 0 0\n1 2 0 0\n" +
                  (withU2 ? "1 3 0 0\n" : "") + "\n" + type + " data_1(4," + n + ")\n";
  s += withU2 ? "0 0 1\n0.5 0.5 1\n0.5 0.5 3\n1 1 3\n" : "0 0\n0.5 0.5\n0.5 0.5\n1 1\n";
  return s;
}

// A signal of the result file over time (empty when it cannot be read).
std::vector<double> resultSignal(const std::string& path, const char* name) {
  TrajectoryRecord* t = atrajRead(path.c_str(), atrajDouble);
  if (!t) {
    ADD_FAILURE() << lastErrorMessage;
    return {};
  }
  long n = 0;
  double *x = nullptr, *y = nullptr;
  const int rc = atrajGetSignalD(t, name, &n, &x, &y);
  std::vector<double> v;
  if (rc == 2) ADD_FAILURE() << lastErrorMessage;
  if (rc != 2) v.assign(y, y + n);
  if (rc == 1) {
    std::free(x);
    std::free(y);
  }
  atrajFree(t);
  return v;
}

std::string warning(const std::string& text) {
  return "\n... Warning message from fixture_inputs\n" + text + "\n";
}

std::string logOf(const tu::TempDir& dir) { return tu::readFile(dir.file("dslog.txt")); }

const char* const kZeroInputs =
    "The following model input signals are assumed to be zero during\nsimulation, since file ";

}  // namespace

TEST(InputSignals, TextAndBinaryFilesDriveTheInputsWithAnEventAtTheJump) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    const char* file;
    const char* firstName;
  } cases[] = {
      {"text file with float data, the default name", {}, "dsu.txt", "Time"},
      {"binary file with double data given by -u, indexed", {"-u", "u.mat"}, "u.mat", "Index"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    tu::TempDir dir;
    writeInput(dir, {{"evgrid", "1"}});
    const bool binary = c.args.size() == 2;
    if (binary) {
      tu::writeFile(dir.file("u.txt"), signalText("Index", "double"));
      TrajectoryRecord* t = atrajRead(dir.file("u.txt").c_str(), atrajDouble);
      ASSERT_NE(t, nullptr) << lastErrorMessage;
      ASSERT_EQ(atrajWrite(dir.file("u.mat").c_str(), t, amatBinaryFormat), 0) << lastErrorMessage;
      atrajFree(t);
    } else {
      tu::writeFile(dir.file("dsu.txt"), signalText());
    }
    tu::RunResult r = runFixture(dir.path(), c.args);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("... \"" + std::string(c.file) + "\" loading (input signals u)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("   Number of (U) time events     : 1\n"), std::string::npos) << r.out;
    const std::string res = dir.file("dsres.mat");
    const std::vector<double> time = resultSignal(res, c.firstName);
    const std::vector<double> u1 = resultSignal(res, "u1"), u2 = resultSignal(res, "u2");
    const std::vector<double> x1 = resultSignal(res, "x1"), x2 = resultSignal(res, "x2");
    const std::vector<double> y = resultSignal(res, "y");
    // 11 grid rows, the left and right limit at 0.5 (one of them the grid
    // row), the terminal section's last row.
    ASSERT_EQ(time.size(), 13u);
    ASSERT_EQ(u2.size(), 13u);
    EXPECT_EQ(time[5], 0.5);
    EXPECT_EQ(time[6], 0.5);
    EXPECT_EQ(u2[5], 1.0);  // left limit
    EXPECT_EQ(u2[6], 3.0);  // right limit
    for (size_t i = 0; i < time.size(); ++i) {
      EXPECT_NEAR(u1[i], time[i], 1e-12) << time[i];
      EXPECT_EQ(u2[i], time[i] < 0.5 || i == 5 ? 1.0 : 3.0) << time[i];
      EXPECT_NEAR(y[i], u1[i] + 2.0 * u2[i], 1e-12) << time[i];
      // x1 = t^2 / 2; x2 = t before 0.5, 0.5 + 3 (t - 0.5) after.
      EXPECT_NEAR(x1[i], 0.5 * time[i] * time[i], 1e-12) << time[i];
      EXPECT_NEAR(x2[i], time[i] <= 0.5 ? time[i] : 0.5 + 3.0 * (time[i] - 0.5), 1e-12) << time[i];
    }
  }
}

TEST(InputSignals, WithoutInputEventsTheJumpIsTakenWithoutEventRows) {
  tu::TempDir dir;
  writeInput(dir, {{"evgrid", "1"}, {"evu", "0"}});
  tu::writeFile(dir.file("dsu.txt"), signalText());
  tu::RunResult r = runFixture(dir.path(), {});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("   Number of (U) time events     : 0\n"), std::string::npos) << r.out;
  const std::vector<double> u2 = resultSignal(dir.file("dsres.mat"), "u2");
  const std::vector<double> x2 = resultSignal(dir.file("dsres.mat"), "x2");
  ASSERT_EQ(u2.size(), 12u);  // no event rows
  EXPECT_EQ(u2[4], 1.0);
  EXPECT_EQ(u2[6], 3.0);
  // The jump lands inside one step of 0.01: x2 within that step's error.
  EXPECT_NEAR(x2.back(), 2.0, 0.02);
}

TEST(InputSignals, AFixedStepMethodStepsOverTwoJumpsWithinOneStep) {
  // u2 jumps from 1 to 2 at 0.322 and to 3 at 0.327, both inside the fixed
  // step from 0.32 to 0.33; u1 = t, held after 0.322 until the event is
  // taken. RKFIX4 steps to 0.33 with the left limits and takes both jumps
  // there: x1(0.33) = 0.32^2 / 2 + 0.01 / 6 * (0.32 + 4 * 0.322 + 0.322),
  // then x1(1) = x1(0.33) + (1 - 0.33^2) / 2; x2(0.33) = 0.33, then
  // x2(1) = 0.33 + 3 * 0.67.
  tu::TempDir dir;
  writeInput(dir, {{"evgrid", "1"}});
  std::string text = signalText();
  const size_t at = text.find("float data_1(4,3)\n");
  ASSERT_NE(at, std::string::npos);
  text = text.substr(0, at) +
         "double data_1(6,3)\n0 0 1\n0.322 0.322 1\n0.322 0.322 2\n0.327 0.327 2\n0.327 0.327 "
         "3\n1 1 3\n";
  tu::writeFile(dir.file("dsu.txt"), text);
  tu::RunResult r = runFixture(dir.path(), {});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  const std::string res = dir.file("dsres.mat");
  const std::vector<double> time = resultSignal(res, "Time");
  const std::vector<double> u2 = resultSignal(res, "u2");
  const std::vector<double> x1 = resultSignal(res, "x1"), x2 = resultSignal(res, "x2");
  // 11 grid rows, the left and right limit at 0.33, the terminal section's
  // last row.
  ASSERT_EQ(time.size(), 14u);
  ASSERT_EQ(u2.size(), 14u);
  EXPECT_NEAR(time[4], 0.33, 1e-12);
  EXPECT_NEAR(time[5], 0.33, 1e-12);
  EXPECT_NEAR(time[6], 0.4, 1e-12);
  EXPECT_EQ(u2[4], 1.0);
  EXPECT_EQ(u2[5], 3.0);
  const double x1Event = 0.32 * 0.32 / 2 + 0.01 / 6 * (0.32 + 4 * 0.322 + 0.322);
  EXPECT_NEAR(x1[4], x1Event, 1e-12);
  EXPECT_NEAR(x2[4], 0.33, 1e-12);
  EXPECT_NEAR(x1.back(), x1Event + (1 - 0.33 * 0.33) / 2, 1e-12);
  EXPECT_NEAR(x2.back(), 0.33 + 3 * 0.67, 1e-12);
}

TEST(InputSignals, FilesThatCannotBeUsedGiveZeroInputsWithAWarning) {
  const std::string longName(600, 'n');
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string file;  // written as dsu.txt when not empty
    std::string warningText;
    double x2;  // at the end
  } cases[] = {
      {"missing file",
       {},
       "",
       warning(std::string(kZeroInputs) +
               "\"dsu.txt\" could not be opened\n(No such file or directory):\n   u1\n   u2\n"),
       0.0},
      {"missing file whose name holds a quote, a colon and a blank",
       {"-u", "in\": put"},
       "",
       warning(std::string(kZeroInputs) +
               "\"in\": put\" could not be opened\n(No such file or directory):\n   u1\n   u2\n"),
       0.0},
      {"unreadable file",
       {},
       "#1\nchar Aclass(3,11)\nAtrajectory\n1.7\nbad\n",
       warning("Error when reading a trajectory object from file \"dsu.txt\",\nbecause the version "
               "number (= 1.7) is not 1.0 or 1.1.\n") +
           warning(std::string(kZeroInputs) + "\"dsu.txt\" could not be read:\n   u1\n   u2\n"),
       0.0},
      {"a signal missing in the file",
       {},
       signalText("time", "float", false),
       warning("The following model input signals are not defined by the trajectory on\nfile "
               "\"dsu.txt\" and are assumed to be zero during simulation:\n   u2\n"),
       0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    tu::TempDir dir;
    writeInput(dir);
    if (!c.file.empty()) tu::writeFile(dir.file("dsu.txt"), c.file);
    tu::RunResult r = runFixture(dir.path(), c.args);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, c.warningText);
    EXPECT_NE(logOf(dir).find(c.warningText), std::string::npos);
    const std::vector<double> x2 = resultSignal(dir.file("dsres.mat"), "x2");
    ASSERT_FALSE(x2.empty());
    EXPECT_EQ(x2.back(), c.x2);
  }
  // A file name too long for the message: the warning is cut within the
  // message size, the run goes on.
  tu::TempDir dir;
  writeInput(dir);
  tu::RunResult r = runFixture(dir.path(), {"-u", longName});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const std::string head = warning(kZeroInputs).substr(0, 42);
  ASSERT_EQ(r.err.compare(0, head.size(), head), 0) << r.err;
  EXPECT_LE(r.err.size(), 42u + 499u + 1u);
}

TEST(InputSignals, ADiscontinuityAtTheStartIsPassedAndTheRunStartsWithTheRightLimit) {
  tu::TempDir dir;
  writeInput(dir, {{"StartTime", "0.5"}, {"nInterval", "5"}});
  tu::writeFile(dir.file("dsu.txt"), signalText());
  tu::RunResult r = runFixture(dir.path(), {});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("   Number of (U) time events     : 0\n"), std::string::npos) << r.out;
  const std::vector<double> u2 = resultSignal(dir.file("dsres.mat"), "u2");
  ASSERT_FALSE(u2.empty());
  EXPECT_EQ(u2.front(), 3.0);
  // The start values of the inputs in the verify file are those of the start time.
  r = runFixture(dir.path(), {"-v"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const std::string verify = tu::readFile(dir.file("dsinver.txt"));
  const size_t at = verify.find("   # u2\n");
  ASSERT_NE(at, std::string::npos) << verify;
  const size_t rowStart = verify.rfind('\n', at) + 1;
  int kind = 0;
  double value = 0.0;
  ASSERT_EQ(std::sscanf(verify.c_str() + rowStart, "%d %lf", &kind, &value), 2);
  EXPECT_EQ(value, 3.0) << verify.substr(rowStart, 80);
}

TEST(InputSignals, ATimeColumnWithANonNumberIsRefused) {
  struct Case {
    const char* label;
    const char* data;  // data_1 with its declaration
    const char* text;  // the reader's reason
  } cases[] = {
      // After a row without a number (nan) the time falls back to -1,
      // written twice, before the start time 0. Read as a time column, it
      // put a discontinuity before the start.
      {"nan", "float data_1(5,3)\n0 0 1\nnan 0 1\n-1 1 1\n-1 1 3\n1 1 3\n",
       "\"data_1 (5,3)\" from file \"dsu.txt\",\nbecause abscissa value (1,1) is not a number.\n"},
      // A time of -inf made every input not a number up to the next time:
      // the run integrated on them and ended with exit code 0.
      {"-inf", "float data_1(4,3)\n-inf 0 1\n0.5 0.5 1\n0.5 0.5 3\n1 1 3\n",
       "\"data_1 (4,3)\" from file \"dsu.txt\",\nbecause abscissa value (0,1) is infinite.\n"},
  };
  // The reader refuses such a time column like one out of order: the inputs
  // are zero, with the warnings.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    tu::TempDir dir;
    writeInput(dir);
    std::string text = signalText();
    const size_t at = text.find("float data_1(4,3)\n");
    ASSERT_NE(at, std::string::npos);
    text = text.substr(0, at) + c.data;
    tu::writeFile(dir.file("dsu.txt"), text);
    tu::RunResult r = runFixture(dir.path(), {});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, warning(std::string("Error when reading matrix ") + c.text) +
                         warning(std::string(kZeroInputs) +
                                 "\"dsu.txt\" could not be read:\n   u1\n   u2\n"));
    EXPECT_EQ(r.out.find("Next discontinuous point"), std::string::npos) << r.out;
    const std::vector<double> y = resultSignal(dir.file("dsres.mat"), "y");
    EXPECT_EQ(y.size(), 12u);
    for (double v : y) EXPECT_EQ(v, 0.0);
  }
}

TEST(InputSignals, TheRealtimeGridReadsNothing) {
  tu::TempDir dir;
  writeInput(dir, {{"grid", "5"}});
  tu::writeFile(dir.file("dsu.txt"), signalText());
  tu::RunResult r = runFixture(dir.path(), {});
  EXPECT_EQ(r.code, 2);  // the realtime exchange is refused on this platform
  EXPECT_EQ(r.out.find("input signals"), std::string::npos) << r.out;
  EXPECT_EQ(logOf(dir).find("dsu.txt"), std::string::npos);
}

TEST(InputSignals, TheBoilerHasNoInputsAndReadsNoSignalFile) {
  tu::TempDir dir;
  tu::writeFile(dir.file("dsin.txt"),
                withSettings(tu::readFile(tu::sourceDir() + "/examples/boiler_dsin.txt"),
                             {{"StopTime", "2"}, {"nInterval", "2"}}));
  tu::writeFile(dir.file("dsu.txt"), "not a matrix file\n");
  tu::RunResult r = tu::runVantrel(dir.path(), {});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.find("dsu.txt"), std::string::npos) << r.out;
}
