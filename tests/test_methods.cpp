// The problem x method table: every registered method runner on every test
// problem it supports, with the classic drivers' protocol (one call per output
// time, interval mode). Each method must meet its tolerance at every output
// (max scaled error of a few units), keep Robertson's y1 + y2 + y3 = 1, and find
// the roots where the reference says they are.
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

std::vector<Case> allCases() {
  std::vector<Case> cases;
  for (int r = 0; r < kMethodRunnerCount; ++r)
    for (int p = 0; p < kMethodProblemCount; ++p)
      if (kMethodRunners[r].supports(kMethodProblems[p]))
        cases.push_back({&kMethodRunners[r], &kMethodProblems[p]});
  return cases;
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
  std::string s = std::string(info.param.runner->name) + "_" + info.param.problem->name;
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

// Every case starts as the program does: with the machine constants set.
class MethodTable : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override { drvSetMachineConstants(); }
};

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
    const MethodRunOutput& last = run.out[run.nout - 1];
    EXPECT_EQ(last.t, run.rootT[0]) << "the run ends at its first root";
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

TEST_P(MethodTable, RobertsonKeepsTheMassBalance) {
  const MethodProblem& p = *GetParam().problem;
  if (p.f != kMethodProblems[0].f) GTEST_SKIP() << "not a Robertson problem";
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

TEST_P(MethodTable, FindsTheRootsOfTheReference) {
  const MethodProblem& p = *GetParam().problem;
  if (p.ng == 0) GTEST_SKIP() << "no root functions";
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

INSTANTIATE_TEST_SUITE_P(AllMethods, MethodTable, testing::ValuesIn(allCases()), caseName);
// No runner registered yet is no failure of the table itself.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(MethodTable);

}  // namespace
