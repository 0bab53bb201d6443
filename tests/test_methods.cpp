// The problem x method table: every registered method runner on every test
// problem it supports, with the classic drivers' protocol (one call per output
// time, interval mode). Each method must meet its tolerance at every output
// (max scaled error of a few units), keep Robertson's y1 + y2 + y3 = 1, and find
// the roots where the reference says they are. Each check runs on the pairs it
// applies to and no others: its case list leaves the rest out.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "methods/machconst.h"
#include "tests/method_runner.h"

namespace {

// "A few units" of the requested tolerance: the local error control of the
// classic codes does not bound the global error, which on these problems
// stays within this factor at the protocol tolerances.
constexpr double kMaxScaledError = 5.0;

struct Case {
  const MethodRunnerEntry* runner;
  const MethodProblem* problem;
};

// The pairs of a runner and a problem it supports for which APPLIES holds.
std::vector<Case> casesWhere(bool (*applies)(const MethodProblem&)) {
  std::vector<Case> cases;
  for (int r = 0; r < kMethodRunnerCount; ++r)
    for (int p = 0; p < kMethodProblemCount; ++p)
      if (kMethodRunners[r].supports(kMethodProblems[p]) && applies(kMethodProblems[p]))
        cases.push_back({&kMethodRunners[r], &kMethodProblems[p]});
  return cases;
}

bool everyProblem(const MethodProblem&) { return true; }
// Robertson's kinetics, with or without root functions.
bool robertsonKinetics(const MethodProblem& p) { return p.f == methodProblem("robertson")->f; }
bool hasRootFunctions(const MethodProblem& p) { return p.ng > 0; }

std::string caseName(const testing::TestParamInfo<Case>& info) {
  std::string s = std::string(info.param.runner->name) + "_" + info.param.problem->name;
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

// Every case starts as the program does: with the machine constants set.
class MethodCase : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override { drvSetMachineConstants(); }
};
class MethodTable : public MethodCase {};
class MethodTableRobertson : public MethodCase {};
class MethodTableRoots : public MethodCase {};

TEST_P(MethodTable, MeetsToleranceAtEveryOutput) {
  const MethodProblem& p = *GetParam().problem;
  const MethodRunnerEntry& m = *GetParam().runner;
  MethodRunOptions o{p.rtol, 1.0, m.analyticJac};
  MethodRun run{};
  ASSERT_TRUE(m.run(p, o, &run)) << run.message;
  ASSERT_TRUE(run.ok) << run.message;
  if (p.stopAtFirstRoot) {
    ASSERT_GE(run.nroots, 1);
    ASSERT_GE(run.nout, 1);
    // The run ends at its first root: every output before it at its time,
    // the last one short of its output time, at the time of the root.
    for (int k = 0; k + 1 < run.nout; ++k) EXPECT_EQ(run.out[k].t, p.tout[k]) << "output " << k;
    const MethodRunOutput& last = run.out[run.nout - 1];
    EXPECT_LT(last.t, p.tout[run.nout - 1]) << "the run ends at its first root";
    EXPECT_NEAR(last.t, p.rootTime, p.rootTimeTol[0]) << "the run ends at its first root";
    if (p.refRows > 0) {
      EXPECT_LE(methodScaledError(p, last.y, p.yref), kMaxScaledError);
    }
    return;
  }
  ASSERT_EQ(run.nout, p.nout);
  const double allowed = p.maxScaledError > 0.0 ? p.maxScaledError : kMaxScaledError;
  for (int k = 0; k < p.nout; ++k) {
    EXPECT_EQ(run.out[k].t, p.tout[k]) << "output " << k;
    const double* ref = nullptr;
    if (p.refRows == p.nout)
      ref = p.yref + k * p.n;
    else if (p.refRows == 1 && k == p.nout - 1)
      ref = p.yref;
    if (ref) {
      EXPECT_LE(methodScaledError(p, run.out[k].y, ref), allowed) << "at t = " << p.tout[k];
    }
  }
}

TEST_P(MethodTableRobertson, KeepsTheMassBalance) {
  const MethodProblem& p = *GetParam().problem;
  const MethodRunnerEntry& m = *GetParam().runner;
  MethodRunOptions o{p.rtol, 1.0, m.analyticJac};
  MethodRun run{};
  ASSERT_TRUE(m.run(p, o, &run) && run.ok) << run.message;
  // Linear multistep and Runge-Kutta formulas keep linear invariants exactly;
  // what remains is roundoff of the corrector solves.
  for (int k = 0; k < run.nout; ++k)
    EXPECT_NEAR(run.out[k].y[0] + run.out[k].y[1] + run.out[k].y[2], 1.0, 1e-9)
        << "at t = " << run.out[k].t;
}

TEST_P(MethodTableRoots, FindsTheRootsOfTheReference) {
  const MethodProblem& p = *GetParam().problem;
  const MethodRunnerEntry& m = *GetParam().runner;
  MethodRunOptions o{p.rtol, 1.0, m.analyticJac};
  MethodRun run{};
  ASSERT_TRUE(m.run(p, o, &run) && run.ok) << run.message;
  ASSERT_NE(p.rootTimes, nullptr) << "the problem has no reference root times";
  for (int g = 0; g < p.ng; ++g) {
    int found = -1;
    for (int r = 0; r < run.nroots && found < 0; ++r)
      if (run.rootIndex[r] == g + 1) found = r;
    ASSERT_GE(found, 0) << "root function " << g + 1 << " not reported";
    EXPECT_NEAR(run.rootT[found], p.rootTimes[g], p.rootTimeTol[g]) << "root function " << g + 1;
  }
  // Every reported root is a distinct crossing: no root twice.
  for (int r = 1; r < run.nroots; ++r)
    EXPECT_FALSE(run.rootIndex[r] == run.rootIndex[r - 1] && run.rootT[r] == run.rootT[r - 1])
        << "root " << r << " reported again";
  if (p.stopAtFirstRoot) {
    EXPECT_NEAR(run.rootT[0], p.rootTime, p.rootTimeTol[0]);
  }
}

INSTANTIATE_TEST_SUITE_P(AllMethods, MethodTable, testing::ValuesIn(casesWhere(everyProblem)),
                         caseName);
INSTANTIATE_TEST_SUITE_P(AllMethods, MethodTableRobertson,
                         testing::ValuesIn(casesWhere(robertsonKinetics)), caseName);
INSTANTIATE_TEST_SUITE_P(AllMethods, MethodTableRoots,
                         testing::ValuesIn(casesWhere(hasRootFunctions)), caseName);

// Every registered runner takes some problem and every problem is taken by
// some runner: a skip rule that drops a method or a problem altogether
// fails here.
TEST(MethodTableCases, EveryRunnerAndEveryProblemTakesPart) {
  const std::vector<Case> cases = casesWhere(everyProblem);
  for (int r = 0; r < kMethodRunnerCount; ++r) {
    bool found = false;
    for (const Case& c : cases) found = found || c.runner == &kMethodRunners[r];
    EXPECT_TRUE(found) << kMethodRunners[r].name << " runs no problem";
  }
  for (int p = 0; p < kMethodProblemCount; ++p) {
    bool found = false;
    for (const Case& c : cases) found = found || c.problem == &kMethodProblems[p];
    EXPECT_TRUE(found) << kMethodProblems[p].name << " is run by no method";
  }
}

}  // namespace
