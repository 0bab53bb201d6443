// End to end through the vantrel executable with the boiler model: the
// result file as a user reads it back, the terminal section's log lines and
// final states, a run continued from its final states, a run without a
// result file, and a run killed while it writes its result file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "files/amat.h"
#include "files/atraj.h"
#include "files/dsin.h"
#include "testutil.h"

namespace {

// The example input with some experiment, method or result lines replaced
// (each line is found by the comment that names its key).
// The runs below are those of the fixed-step example (RKFIX4, Tolerance 1e-4),
// whatever method the shipped example uses.
std::string exampleInput(std::vector<std::pair<std::string, std::string>> changes) {
  std::string text = tu::readFile(tu::sourceDir() + "/examples/boiler_dsin.txt");
  changes.insert(changes.begin(), {{"Algorithm", "14"}, {"Tolerance", "1e-4"}});
  for (const auto& c : changes) {
    const std::string key = "# " + c.first + " ";
    size_t at = 0;
    for (;;) {
      at = text.find(key, at);
      if (at == std::string::npos) break;
      const size_t lineStart = text.rfind('\n', at) + 1;
      // The line must hold a value in front of its comment.
      if (text.find_first_not_of(' ', lineStart) < at) {
        std::string value = c.second;
        value.insert(0, value.size() < 24 ? 24 - value.size() : 1, ' ');
        text.replace(lineStart, at - lineStart, value + "   ");
        break;
      }
      at += key.size();
    }
    if (at == std::string::npos) ADD_FAILURE() << "no line " << c.first;
  }
  return text;
}

size_t position(const std::string& text, const std::string& part) { return text.find(part); }

// Sets column 1 (kind) and column 2 (value) of the initialValue row of
// NAME in the example input text.
void setInitial(std::string* text, const std::string& name, const char* kind, const char* value) {
  const size_t at = text->find("   # " + name + "\n");
  if (at == std::string::npos) {
    ADD_FAILURE() << "no initial value " << name;
    return;
  }
  const size_t rowEnd = text->rfind('\n', at);
  const size_t rowStart = text->rfind('\n', rowEnd - 1) + 1;
  const std::string row = text->substr(rowStart, rowEnd - rowStart);
  // The row: kind, value, min, max; the next line holds category and type.
  char kindText[32], valueText[64], min[64], max[64];
  if (std::sscanf(row.c_str(), "%31s %63s %63s %63s", kindText, valueText, min, max) != 4) {
    ADD_FAILURE() << "unexpected row " << row;
    return;
  }
  text->replace(rowStart, rowEnd - rowStart,
                std::string(" ") + kind + "  " + value + "  " + min + "  " + max);
}

// Each of LINES occurs in LOG, in this order (and on the CONSOLE output
// when one is given).
void expectLinesInOrder(const std::string& log, const std::vector<std::string>& lines,
                        const std::string* console) {
  size_t last = 0;
  for (const std::string& l : lines) {
    const size_t at = position(log, l);
    ASSERT_NE(at, std::string::npos) << l << "\n" << log;
    EXPECT_GE(at, last) << l;
    last = at;
    if (console) {
      EXPECT_NE(position(*console, l), std::string::npos) << l;
    }
  }
}

// The count of the end report's result-points line (-1 without it).
long resultPointsOf(const std::string& log) {
  const std::string line = "   Number of result points       : ";
  const size_t at = position(log, line);
  return at == std::string::npos ? -1 : std::stol(log.substr(at + line.size()));
}

// Rows of data_2 of a result file (absent file or failed read: -1).
long resultRows(const std::string& path) {
  TrajectoryRecord* t = atrajRead(path.c_str(), atrajDouble);
  if (!t) return -1;
  const long rows = t->nData >= 2 ? t->data[1].nrow : -1;
  atrajFree(t);
  return rows;
}

TEST(ResultRun, SimulationEndsThroughTheTerminalSection) {
  tu::TempDir dir;
  tu::writeFile(dir.file("dsin.txt"), exampleInput({{"StopTime", "20"}, {"nInterval", "20"}}));
  tu::RunResult r = tu::runVantrel(dir.path(), {});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // The lines of the run in their order, in the log as on the console.
  const std::string log = tu::readFile(dir.file("dslog.txt"));
  expectLinesInOrder(
      log,
      {"vantrel started\n", "... \"dsin.txt\" loading (vantrel input file)\n",
       "... \"dsres.mat\" creating (simulation result file)\n",
       "\nIntegration started at T = 0 using integration method RKFIX4\n",
       "Integration terminated successfully at T = 20\n", "   Number of GRID   points       : 21\n",
       "Calling terminal section\n", "... \"dsfinal.txt\" creating (final states)\n"},
      &r.out);
  // One row per result point and the final row of the terminal section.
  const long resultPoints = resultPointsOf(log);
  ASSERT_GT(resultPoints, 0) << log;
  EXPECT_EQ(resultRows(dir.file("dsres.mat")), resultPoints + 1);
  SimInputRecord* fin = avantrelRead(dir.file("dsfinal.txt").c_str(), nullptr);
  ASSERT_NE(fin, nullptr) << lastErrorMessage;
  EXPECT_EQ(fin->StartTime, 20.0);
  EXPECT_EQ(fin->StopTime, 40.0);
  dsinDelete(fin);
}

TEST(ResultRun, ModelFailureDuringTheRunKeepsEveryRowAndWritesFinalStates) {
  // 20 mol of vapour vented to 100 Pa: the pressure falls below the model's
  // range after a few seconds and the model stops the run. The final states
  // go to the file of -f, and the -c command runs after everything else.
  tu::TempDir dir;
  std::string input = exampleInput({});
  setInitial(&input, "steamPowerBoilerOpen1.molVaporInitial", "-1", "20");
  setInitial(&input, "steamPowerBoilerOpen1.pressG_downStream", "-1", "100");
  tu::writeFile(dir.file("dsin.txt"), input);
  tu::RunResult r = tu::runVantrel(dir.path(), {"-f", "last.txt", "-c", "ls > listing.txt"});
  ASSERT_EQ(r.code, 2) << r.out << r.err;
  const std::string log = tu::readFile(dir.file("dslog.txt"));
  expectLinesInOrder(log,
                     {"Assertion failed: steamPowerBoilerOpen1.Planta.valveG.inMol.pressG > "
                      "10000.0\n",
                      "Integration terminated before reaching \"StopTime\" at T = ",
                      "Calling terminal section\n", "... \"last.txt\" creating (final states)\n"},
                     nullptr);
  EXPECT_EQ(position(log, "terminated successfully"), std::string::npos) << log;
  const long resultPoints = resultPointsOf(log);
  EXPECT_GT(resultPoints, 3) << log;
  EXPECT_FALSE(tu::fileExists(dir.file("dsfinal.txt")));
  EXPECT_NE(tu::readFile(dir.file("listing.txt")).find("last.txt\n"), std::string::npos);
  // Every row written before the failure and the final row, readable; the
  // final states start at the time of the last row, with the states of
  // that row as kind continue, the window shifted by its length (2000 s).
  tu::RunResult py = tu::runPython(dir.path(), R"PY(
import scipy.io, numpy as np, re
m = scipy.io.loadmat('dsres.mat', chars_as_strings=False)
names = [''.join(r).rstrip() for r in m['name'].T]
info = m['dataInfo'].T
d = m['data_2'].T
text = open('last.txt').read()
start = float(re.search(r'\n\s*(\S+)\s+# StartTime', text).group(1))
stop = float(re.search(r'\n\s*(\S+)\s+# StopTime', text).group(1))
bad = []
if np.any(np.diff(d[:, 0]) < 0): bad.append('time goes back')
if abs(d[-1, 0] - start) > 1e-6 * start: bad.append('start %g, last row %g' % (start, d[-1, 0]))
if abs(stop - start - 2000) > 1e-9: bad.append('stop %g' % stop)
for name in ['steamPowerBoilerOpen1.Planta.vapor.molG[1]', 'steamPowerBoilerOpen1.Planta.vapor.tempG']:
    row = re.search(r'\n\s*(-?\d+)\s+(\S+)\s+\S+\s+\S+\s*\n\s*2\s+0\s+# ' + re.escape(name) + '\n', text)
    kind, value = int(row.group(1)), float(row.group(2))
    k = names.index(name)
    if kind != -2: bad.append('%s kind %d' % (name, kind))
    if abs(value - d[-1, abs(info[k][1]) - 1]) > 1e-6 * abs(value): bad.append(name)
print(d.shape[0])
print('\n'.join(bad) if bad else 'OK')
)PY");
  ASSERT_EQ(py.code, 0) << py.err;
  EXPECT_EQ(py.out, std::to_string(resultPoints + 1) + "\nOK\n");
}

TEST(ResultRun, RunContinuesFromItsFinalStates) {
  tu::TempDir dir;
  tu::writeFile(dir.file("dsin.txt"), exampleInput({{"StopTime", "20"}, {"nInterval", "20"}}));
  ASSERT_EQ(tu::runVantrel(dir.path(), {"dsin.txt", "first.mat"}).code, 0);
  tu::RunResult r = tu::runVantrel(dir.path(), {"dsfinal.txt", "second.mat"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(position(r.out, "... starting from known values.\n"), std::string::npos) << r.out;
  EXPECT_NE(position(r.out, "Integration terminated successfully at T = 40\n"), std::string::npos);
  // The second run starts where the first ended: the states of the last row
  // of the first file equal those of the first row of the second (the final
  // states are written with 15 significant digits).
  tu::RunResult py = tu::runPython(dir.path(), R"PY(
import scipy.io, numpy as np
def load(f):
    m = scipy.io.loadmat(f, chars_as_strings=False)
    names = [''.join(r).rstrip() for r in m['name'].T]
    info = m['dataInfo'].T
    return names, info, m['data_2'].T
n1, i1, d1 = load('first.mat')
n2, i2, d2 = load('second.mat')
assert n1 == n2
a, b = d1[-1], d2[0]
print(d1[-1][0], d2[0][0], d2[-1][0])
bad = [n1[k] for k in range(len(n1)) if i1[k][0] == 2 and
       not np.allclose(a[abs(i1[k][1]) - 1], b[abs(i1[k][1]) - 1], rtol=1e-9, atol=1e-12)]
print('continuous' if not bad else 'jump in ' + ' '.join(bad))
)PY");
  ASSERT_EQ(py.code, 0) << py.err;
  EXPECT_EQ(py.out, "20.0 20.0 40.0\ncontinuous\n");
}

TEST(ResultRun, FinalStatesThatCannotBeWrittenAreReported) {
  // -f names a folder that does not exist: the simulation itself succeeded,
  // so the exit code stays 0, but the missing final states are told.
  tu::TempDir dir;
  tu::writeFile(dir.file("dsin.txt"), exampleInput({{"StopTime", "1"}, {"nInterval", "1"}}));
  tu::RunResult r = tu::runVantrel(dir.path(), {"-f", "missing/fin.txt"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(position(r.out, "... \"missing/fin.txt\" creating (final states)\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.err,
            "\n... Warning message from vantrel\nError opening file \"missing/fin.txt\": No such "
            "file or directory\n\n");
  EXPECT_FALSE(tu::fileExists(dir.file("dsfinal.txt")));
}

TEST(ResultRun, ResultFileForms) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> changes;
    const char* file;  // null: no result file
    const char* note;
  };
  const Case cases[] = {
      {"text",
       {{"lform", "0"}},
       "dsres.txt",
       "... \"dsres.txt\" creating (simulation result file)\n"},
      {"binary doubles",
       {{"lprec", "1"}},
       "dsres.mat",
       "... \"dsres.mat\" creating (simulation result file)\n"},
      {"no result file",
       {{"lres", "0"}},
       nullptr,
       "results will NOT be written to file \"dsres.mat\", because \"lres=0\".\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tu::TempDir dir;
    auto changes = c.changes;
    changes.push_back({"StopTime", "10"});
    changes.push_back({"nInterval", "10"});
    tu::writeFile(dir.file("dsin.txt"), exampleInput(changes));
    tu::RunResult r = tu::runVantrel(dir.path(), {});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(position(r.out, c.note), std::string::npos) << r.out;
    EXPECT_FALSE(tu::fileExists(
        dir.file(c.file && std::string(c.file) == "dsres.txt" ? "dsres.mat" : "dsres.txt")));
    if (c.file) {
      EXPECT_GE(resultRows(dir.file(c.file)), 12) << lastErrorMessage;
    } else {
      EXPECT_FALSE(tu::fileExists(dir.file("dsres.mat")));
    }
    EXPECT_TRUE(tu::fileExists(dir.file("dsfinal.txt")));
  }
}

TEST(ResultRun, PerformanceMarksOfAliasesAndTheirTargets) {
  // The plant's variables and most of its aliases carry the performance
  // mark (so does Planta.water_volume); a top-level alias without it brings its hidden target's
  // values in (water_volume = fluidV, 1600 kg of water at 1000 kg/m3 at the start).
  struct Case {
    const char* lperf;
    const char* expected;
  };
  const Case cases[] = {
      {"0", "alias 1.6\nfluidV absent\nplant alias absent\n"},
      {"1", "alias 1.6\nfluidV 1.6\nplant alias 1.6\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lperf);
    tu::TempDir dir;
    tu::writeFile(dir.file("dsin.txt"),
                  exampleInput({{"lperf", c.lperf}, {"StopTime", "2"}, {"nInterval", "2"}}));
    tu::RunResult r = tu::runVantrel(dir.path(), {});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    tu::RunResult py = tu::runPython(dir.path(), R"PY(
import scipy.io
m = scipy.io.loadmat('dsres.mat', chars_as_strings=False)
names = [''.join(r).rstrip() for r in m['name'].T]
info = m['dataInfo'].T
data = m['data_2'].T
def show(label, name):
    if name not in names:
        return label + ' absent'
    k = names.index(name)
    assert info[k][0] == 2
    return '%s %.2g' % (label, data[0][abs(info[k][1]) - 1])
print(show('alias', 'steamPowerBoilerOpen1.water_volume'))
print(show('fluidV', 'steamPowerBoilerOpen1.Planta.water.fluidV'))
print(show('plant alias', 'steamPowerBoilerOpen1.Planta.water_volume'))
)PY");
    EXPECT_EQ(py.out, c.expected) << py.err;
  }
}

TEST(ResultRun, RunRefusedAfterTheResultFileOpenedStillEndsIt) {
  // grid = 5 is refused after the result file was begun: the text file is
  // ended all the same (row count 0, closing empty line), and no final
  // states are written because nothing was integrated.
  tu::TempDir dir;
  tu::writeFile(dir.file("dsin.txt"), exampleInput({{"grid", "5"}, {"lform", "0"}}));
  tu::RunResult r = tu::runVantrel(dir.path(), {});
  EXPECT_EQ(r.code, 2) << r.out << r.err;
  EXPECT_NE(position(r.err, "grid=5 is not possible"), std::string::npos) << r.err;
  const std::string text = tu::readFile(dir.file("dsres.txt"));
  const size_t declaration = position(text, "float data_2(0,");
  ASSERT_NE(declaration, std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
  EXPECT_FALSE(tu::fileExists(dir.file("dsfinal.txt")));
}

TEST(ResultRun, RunsWithoutIntegrationWriteNoFinalStates) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool failedStart;  // 1 mol of vapour: the model refuses its start point
    int code;
  };
  const Case cases[] = {{"trim", {"-t"}, false, 0},
                        {"generate input", {"-i", "new.txt"}, false, 0},
                        {"failed start-up", {}, true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tu::TempDir dir;
    std::string input = exampleInput({});
    if (c.failedStart) setInitial(&input, "steamPowerBoilerOpen1.molVaporInitial", "-1", "1");
    tu::writeFile(dir.file("dsin.txt"), input);
    tu::RunResult r = tu::runVantrel(dir.path(), c.args);
    ASSERT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_EQ(position(r.out, "Calling terminal section"), std::string::npos) << r.out;
    EXPECT_EQ(position(r.out, "(final states)"), std::string::npos) << r.out;
    EXPECT_FALSE(tu::fileExists(dir.file("dsfinal.txt")));
  }
}

TEST(ResultRun, TrimSolvesForAFreeState) {
  // The vapour amount such that the gas pressure is 2 bar: n = p V / (R T)
  // with V = 3 - 1600/1000 m3, T = 450 K and R = 8.31 J/(mol K).
  tu::TempDir dir;
  std::string input = exampleInput({});
  setInitial(&input, "steamPowerBoilerOpen1.Planta.vapor.molG[1]", "0", "0");
  setInitial(&input, "steamPowerBoilerOpen1.Planta.valveG.inMol.pressG", "-1", "200000");
  tu::writeFile(dir.file("dsin.txt"), input);
  tu::RunResult r = tu::runVantrel(dir.path(), {"-t"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(position(r.out,
                     "... solving initial value problem with non-linear equation solver\n"
                     "    (1 non-linear equations, tolerance=1.000000e-04).\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(position(r.out, "... initial value problem successfully solved with "),
            std::string::npos);
  EXPECT_NE(position(r.out, "... \"dsres.txt\" creating (initial value result file)\n"),
            std::string::npos);
  EXPECT_EQ(position(r.out, "Calling terminal section"), std::string::npos);
  EXPECT_FALSE(tu::fileExists(dir.file("dsfinal.txt")));
  SimInputRecord* trimmed = avantrelRead(dir.file("dsres.txt").c_str(), nullptr);
  ASSERT_NE(trimmed, nullptr) << lastErrorMessage;
  EXPECT_EQ(trimmed->StopTime, 2000.0);
  const double expected = 200000.0 * 1.4 / (8.31 * 450.0);
  bool found = false;
  for (int i = 0; i < trimmed->ni; ++i) {
    const std::string name = trimmed->names[i];
    if (name == "steamPowerBoilerOpen1.Planta.vapor.molG[1]") {
      found = true;
      EXPECT_NEAR(trimmed->entries[i].value, expected, 1e-4 * expected);
    }
    if (name == "steamPowerBoilerOpen1.Planta.valveG.inMol.pressG") {
      EXPECT_NEAR(trimmed->entries[i].value, 200000.0, 200000.0 * 1e-4);
    }
  }
  EXPECT_TRUE(found);
  dsinDelete(trimmed);
}

// The value of NAME in an input-format file (NaN when missing).
double entryValue(const std::string& path, const std::string& name) {
  SimInputRecord* rec = avantrelRead(path.c_str(), nullptr);
  if (!rec) {
    ADD_FAILURE() << lastErrorMessage;
    return NAN;
  }
  double value = NAN;
  for (int i = 0; i < rec->ni; ++i)
    if (name == rec->names[i]) value = rec->entries[i].value;
  dsinDelete(rec);
  return value;
}

TEST(ResultRun, TrimByTheEquationSolverOrTheOptimizer) {
  // The boiler trimmed as a user sets it up in dsin.txt: free values and
  // conditions in the initialValue columns. The trimmed values are checked
  // by running the model at the trimmed point: the trim result (written
  // with -n, so that everything is known in it) trimmed again evaluates
  // the model once and writes what it computed.
  const std::string molG = "steamPowerBoilerOpen1.Planta.vapor.molG[1]";
  const std::string tempG = "steamPowerBoilerOpen1.Planta.vapor.tempG";
  const std::string pressG = "steamPowerBoilerOpen1.Planta.valveG.inMol.pressG";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> kinds;  // name, "kind value"
    std::string announcement;
    double tolerance;  // relative, of the pressure reached
  } cases[] = {
      {"as many free values as conditions",
       {{molG, "0 0"}, {pressG, "-1 200000"}},
       "... solving initial value problem with non-linear equation solver\n"
       "    (1 non-linear equations, tolerance=1.000000e-04).\n",
       1e-4},
      {"more free values than conditions",
       {{molG, "0 0"}, {tempG, "0 450"}, {pressG, "-1 200000"}},
       "... solving initial value problem via optimization with\n"
       "    2 tuners and 1 equality constraints (tolerance=1.000000e-04).\n",
       1e-4},
      {"a condition to minimise",
       {{molG, "0 0"}, {pressG, "1 200000"}},
       "... solving initial value problem via optimization with\n"
       "    1 tuners and 0 equality constraints (tolerance=1.000000e-04).\n",
       1e-3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tu::TempDir dir;
    std::string input = exampleInput({});
    for (const auto& k : c.kinds) {
      const size_t blank = k.second.find(' ');
      setInitial(&input, k.first, k.second.substr(0, blank).c_str(),
                 k.second.substr(blank + 1).c_str());
    }
    tu::writeFile(dir.file("dsin.txt"), input);
    tu::RunResult r = tu::runVantrel(dir.path(), {"-tn"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(position(r.out, c.announcement), std::string::npos) << r.out;
    EXPECT_NE(position(r.out, "... initial value problem successfully solved"), std::string::npos);
    EXPECT_NE(position(r.out, "... \"dsres.txt\" creating (initial value result file)\n"),
              std::string::npos);
    EXPECT_EQ(r.err, "");
    // The model at the trimmed point: its start equations would compute the
    // states from the parameters again, so the trimmed states are given
    // as values to continue from.
    const double n = entryValue(dir.file("dsres.txt"), molG);
    std::string trimmed = tu::readFile(dir.file("dsres.txt"));
    for (const auto& k : c.kinds) {
      if (k.first == pressG) continue;
      char value[40];
      std::snprintf(value, sizeof value, "%.17g", entryValue(dir.file("dsres.txt"), k.first));
      setInitial(&trimmed, k.first, "-2", value);
    }
    tu::writeFile(dir.file("check_in.txt"), trimmed);
    tu::RunResult check = tu::runVantrel(dir.path(), {"-t", "check_in.txt", "check.txt"});
    ASSERT_EQ(check.code, 0) << check.out << check.err;
    EXPECT_NE(position(check.out, "... starting from known values.\n"), std::string::npos);
    const double p = entryValue(dir.file("check.txt"), pressG);
    EXPECT_NEAR(p, 200000.0, c.tolerance * 200000.0);
    // The trim result holds the values the model was run with.
    EXPECT_EQ(entryValue(dir.file("check.txt"), molG), n);
    EXPECT_GT(n, 0.0);
  }
}

TEST(ResultRun, TrimThatTheOptimizerCannotSolveWritesNoResult) {
  // A condition on the start pressure that neither the valve opening nor
  // the downstream pressure can change.
  tu::TempDir dir;
  std::string input = exampleInput({});
  setInitial(&input, "steamPowerBoilerOpen1.valveOpening", "0", "0.7");
  setInitial(&input, "steamPowerBoilerOpen1.pressG_downStream", "0", "120000");
  setInitial(&input, "steamPowerBoilerOpen1.Planta.valveG.inMol.pressG", "-1", "300000");
  tu::writeFile(dir.file("dsin.txt"), input);
  tu::RunResult r = tu::runVantrel(dir.path(), {"-t"});
  EXPECT_EQ(r.code, 2) << r.out << r.err;
  EXPECT_NE(position(r.out,
                     "... solving initial value problem via optimization with\n"
                     "    2 tuners and 1 equality constraints (tolerance=1.000000e-04).\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(position(r.err,
                     "SOLUTION TO INITIAL VALUE PROBLEM NOT FOUND\n"
                     "  Number of iterations for optimization            = "),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(tu::fileExists(dir.file("dsres.txt")));
}

TEST(ResultRun, KilledRunLeavesEveryRowWrittenReadable) {
  // The result file is rewritten after every row, so a run ended by force
  // leaves a file that reads back with all rows written so far.
  tu::TempDir dir;
  tu::writeFile(dir.file("dsin.txt"),
                exampleInput({{"StopTime", "100000"}, {"nInterval", "100000"}}));
  tu::RunResult r = tu::runProgram(dir.path(), {"timeout", "-s", "KILL", "1", VANTREL_EXE});
  ASSERT_NE(r.code, 0);  // killed
  EXPECT_FALSE(tu::fileExists(dir.file("dsfinal.txt")));
  // The log keeps what was printed before the kill.
  EXPECT_NE(tu::readFile(dir.file("dslog.txt")).find("Integration started at T = 0"),
            std::string::npos);
  TrajectoryRecord* t = atrajRead(dir.file("dsres.mat").c_str(), atrajDouble);
  ASSERT_NE(t, nullptr) << lastErrorMessage;
  const AmatMatrix& d2 = t->data[1];
  ASSERT_GE(d2.nrow, 2);
  // Times of consecutive rows never decrease and the last row is complete.
  const double* data = static_cast<const double*>(d2.data);
  for (int i = 1; i < d2.nrow; ++i) EXPECT_GE(data[i], data[i - 1]);
  EXPECT_GT(data[d2.nrow - 1], 0.0);
  atrajFree(t);
}

}  // namespace

namespace {

// The temporary files of whole-file writers left in DIR (none expected).
std::vector<std::string> temporaryFiles(const std::string& dir) {
  tu::RunResult ls = tu::runProgram(dir, {"ls", "-a"});
  std::vector<std::string> left;
  size_t at = 0;
  while (at < ls.out.size()) {
    const size_t end = ls.out.find('\n', at);
    const std::string name = ls.out.substr(at, end - at);
    if (name.size() > 4 && name[0] == '.' && name.compare(name.size() - 4, 4, ".tmp") == 0)
      left.push_back(name);
    at = end == std::string::npos ? ls.out.size() : end + 1;
  }
  return left;
}

}  // namespace

TEST(ResultRun, FullDiskEndsTheRunAsFailedWithTheRowsBeforeItDeclared) {
  // The result file reaches the size limit during the run: the row that
  // does not fit is not in the file, the run fails (exit 2) naming it, and
  // the file holds the rows before it, declared, for every reader.
  const long limit = 300000;
  for (const char* lform : {"1", "0"}) {
    SCOPED_TRACE(std::string("lform ") + lform);
    tu::TempDir dir;
    tu::writeFile(dir.file("dsin.txt"), exampleInput({{"lform", lform}}));
    const std::string result = dir.file(lform[0] == '1' ? "dsres.mat" : "dsres.txt");
    tu::RunResult r = tu::runProgram(dir.path(), {VANTREL_EXE}, "", limit);
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    const std::string text = "Error when writing row ";
    const size_t at = r.err.find(text);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(text, at + 1), std::string::npos) << "one failed row only\n" << r.err;
    const long failed = std::stol(r.err.substr(at + text.size()));
    EXPECT_NE(r.err.find("The file holds the " + std::to_string(failed - 1) + " rows before it.\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("Integration terminated successfully"), std::string::npos) << r.out;
    EXPECT_EQ(resultRows(result), failed - 1);
    if (lform[0] == '1') {
      tu::RunResult py = tu::runPython(dir.path(),
                                       "import scipy.io\n"
                                       "print(scipy.io.loadmat('dsres.mat')['data_2'].shape[1])\n");
      ASSERT_EQ(py.code, 0) << py.err;
      EXPECT_EQ(py.out, std::to_string(failed - 1) + "\n");
    }
  }
}

TEST(ResultRun, FilesWrittenWholeStayAsTheyWereWhenTheDiskIsFull) {
  // Each file that is written whole reaches the size limit: the earlier file
  // stays as it was (or none is written), the message says so, and no
  // temporary file is left behind.
  struct Case {
    std::vector<std::string> args;
    std::string file;
    bool earlier;  // an earlier file of that name stays
    long limit;
    int code;
  } cases[] = {
      // The final states after a successful run (its exit code stands).
      {{}, "dsfinal.txt", true, 50000, 0},
      {{"-i", "gen.txt"}, "gen.txt", true, 50000, 2},
      {{"-v"}, "dsinver.txt", true, 50000, 2},
      // Removed at the start as a stale output file.
      {{"-t", "dsin.txt", "trim.txt"}, "trim.txt", false, 50000, 2},
      {{"-l"}, "dslin.mat", false, 600, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    tu::TempDir dir;
    tu::writeFile(dir.file("dsin.txt"), exampleInput({{"lres", "0"}}));
    const std::string earlier = "earlier contents\n";
    tu::writeFile(dir.file(k.file), earlier);
    std::vector<std::string> argv{VANTREL_EXE};
    argv.insert(argv.end(), k.args.begin(), k.args.end());
    tu::RunResult r = tu::runProgram(dir.path(), argv, "", k.limit);
    EXPECT_EQ(r.code, k.code) << r.out << r.err;
    const std::string note = k.earlier ? "The file \"" + k.file + "\" is left as it was.\n"
                                       : "No file \"" + k.file + "\" is written.\n";
    EXPECT_NE(r.err.find(note), std::string::npos) << r.err;
    if (k.earlier)
      EXPECT_EQ(tu::readFile(dir.file(k.file)).substr(0, 200), earlier);
    else
      EXPECT_FALSE(tu::fileExists(dir.file(k.file)));
    EXPECT_TRUE(temporaryFiles(dir.path()).empty()) << temporaryFiles(dir.path())[0];
  }
}
