// Nonlinear solver: published test problems of the Moré-Garbow-Hillstrom
// collection from their standard starting points, problems built to need
// the fallbacks (failed evaluations, difference quotients, bisection), the
// reverse-communication protocol as model code drives it, counters, traces
// and reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "eqcapture.h"
#include "equations/nls.h"
#include "model/mdlentry.h"

namespace {

// Residual (and Jacobian, column by column) at x; returns false when the
// evaluation fails.
using Residual = std::function<bool(const double* x, double* f)>;
using Jacobian = std::function<void(const double* x, double* J)>;

struct Problem {
  const char* name;
  int n;
  std::vector<double> x0;
  Residual f;
  Jacobian jac;                  // empty: difference quotients only
  std::vector<double> solution;  // empty: check the residual only
  double xTolerance;
};

struct Outcome {
  std::vector<double> x, f;
  int result = -1, error = 0, requests = 0, jacobianRequests = 0, maxInfo = 0;
  int residualCount = 0, jacobianCount = 0;
  std::vector<int> infos;         // every INFO the solver returned
  std::vector<double> requested;  // x[0] at every request
  std::vector<int> pivots;        // the n ints after the 20 state words at the end
};

// Drives nlsSolveSystem the way generated model code does: evaluate at the
// requested point, pass a failed evaluation back as INFO + 100.
Outcome drive(const Problem& p, int mode, int debug = 0, int startInfo = -1,
              std::vector<double>* workKeep = nullptr, std::vector<double>* jacKeep = nullptr,
              const std::vector<double>* xStart = nullptr, bool pivoting = true,
              std::vector<int>* blockKeep = nullptr) {
  Outcome o;
  const int n = p.n;
  o.x = xStart ? *xStart : p.x0;
  o.f.assign(static_cast<size_t>(n), 0.0);
  std::vector<double> J(static_cast<size_t>(n * n), 0.0);
  std::vector<double> work(static_cast<size_t>(nlsWorkLength(n)), 0.0);
  std::vector<int> block(static_cast<size_t>(nlsBlockLength(n)), 0);
  if (workKeep && !workKeep->empty()) work = *workKeep;
  if (jacKeep && !jacKeep->empty()) J = *jacKeep;
  if (blockKeep && !blockKeep->empty()) block = *blockKeep;
  int info = startInfo, result = -1, error = 0;
  int resCounts[1] = {0}, jacCounts[1] = {0};
  if (startInfo <= -10) {
    p.f(o.x.data(), o.f.data());
    if (startInfo >= -19 && startInfo <= -11) p.jac(o.x.data(), J.data());
  }
  for (int guard = 0; guard < 100000; ++guard) {
    NonlinearSystemCall c;
    c.INFO = &info;
    c.mode = mode;
    c.n = n;
    c.x = o.x.data();
    c.residual = o.f.data();
    c.jacobian = J.data();
    c.tolerance1 = 1e-10;
    c.tolerance2 = 1e-10;
    c.result = &result;
    c.work = work.data();
    c.workLength = static_cast<int>(work.size());
    c.workBlock = block.data();
    c.debugFlags = debug;
    c.systemNumber = 1;
    c.time = 0.0;
    c.residualCounts = resCounts;
    c.jacobianCounts = jacCounts;
    c.countedSystems = 1;
    c.names = nullptr;
    c.nominal = nullptr;
    c.error = &error;
    if (pivoting)
      nlsSolveSystem(c);
    else
      nlsSolveSystemNoPivot(c);
    if (info == 0) break;
    o.infos.push_back(info);
    o.requested.push_back(o.x[0]);
    ++o.requests;
    o.maxInfo = std::max(o.maxInfo, info);
    bool ok = p.f(o.x.data(), o.f.data());
    if (ok && info == 2) {
      ++o.jacobianRequests;
      p.jac(o.x.data(), J.data());
    }
    if (!ok) info += 100;
  }
  o.result = result;
  o.error = error;
  o.residualCount = resCounts[0];
  o.jacobianCount = jacCounts[0];
  if (workKeep) *workKeep = work;
  if (jacKeep) *jacKeep = J;
  if (blockKeep) *blockKeep = block;
  o.pivots.assign(block.begin() + 20, block.end());
  return o;
}

// Jacobian of (x0^2 + c0, x1 + c1).
void squareAndLinearJacobian(const double* x, double* J) {
  J[0] = 2 * x[0];
  J[1] = 0;
  J[2] = 0;
  J[3] = 1;
}

double maxAbs(const std::vector<double>& v) {
  double m = 0;
  for (double e : v) m = std::fmax(m, std::fabs(e));
  return m;
}

// ---------------------------------------------------------------------------
// Published problems (Moré, Garbow, Hillstrom 1981), Jacobians analytic.

Problem rosenbrock() {
  return {"Rosenbrock",
          2,
          {-1.2, 1.0},
          [](const double* x, double* f) {
            f[0] = 10 * (x[1] - x[0] * x[0]);
            f[1] = 1 - x[0];
            return true;
          },
          [](const double* x, double* J) {
            J[0] = -20 * x[0];
            J[1] = -1;
            J[2] = 10;
            J[3] = 0;
          },
          {1.0, 1.0},
          1e-8};
}

Problem powellSingular() {
  const double s5 = std::sqrt(5.0), s10 = std::sqrt(10.0);
  return {"Powell singular",
          4,
          {3, -1, 0, 1},
          [=](const double* x, double* f) {
            f[0] = x[0] + 10 * x[1];
            f[1] = s5 * (x[2] - x[3]);
            f[2] = (x[1] - 2 * x[2]) * (x[1] - 2 * x[2]);
            f[3] = s10 * (x[0] - x[3]) * (x[0] - x[3]);
            return true;
          },
          [=](const double* x, double* J) {
            for (int k = 0; k < 16; ++k) J[k] = 0;
            J[0 + 0 * 4] = 1;
            J[0 + 1 * 4] = 10;
            J[1 + 2 * 4] = s5;
            J[1 + 3 * 4] = -s5;
            J[2 + 1 * 4] = 2 * (x[1] - 2 * x[2]);
            J[2 + 2 * 4] = -4 * (x[1] - 2 * x[2]);
            J[3 + 0 * 4] = 2 * s10 * (x[0] - x[3]);
            J[3 + 3 * 4] = -2 * s10 * (x[0] - x[3]);
          },
          {0, 0, 0, 0},
          1e-3};
}

Problem powellBadlyScaled() {
  return {"Powell badly scaled",
          2,
          {0, 1},
          [](const double* x, double* f) {
            f[0] = 1e4 * x[0] * x[1] - 1;
            f[1] = std::exp(-x[0]) + std::exp(-x[1]) - 1.0001;
            return true;
          },
          [](const double* x, double* J) {
            J[0] = 1e4 * x[1];
            J[1] = -std::exp(-x[0]);
            J[2] = 1e4 * x[0];
            J[3] = -std::exp(-x[1]);
          },
          {1.098159329699759e-05, 9.106146739866429},
          1e-7};
}

Problem freudensteinRoth() {
  return {"Freudenstein-Roth",
          2,
          {0.5, -2},
          [](const double* x, double* f) {
            f[0] = -13 + x[0] + ((5 - x[1]) * x[1] - 2) * x[1];
            f[1] = -29 + x[0] + ((x[1] + 1) * x[1] - 14) * x[1];
            return true;
          },
          [](const double* x, double* J) {
            J[0] = 1;
            J[1] = 1;
            J[2] = (10 - 3 * x[1]) * x[1] - 2;
            J[3] = (3 * x[1] + 2) * x[1] - 14;
          },
          {5, 4},
          1e-8};
}

Problem helicalValley() {
  return {"Helical valley",
          3,
          {-1, 0, 0},
          [](const double* x, double* f) {
            const double pi = 3.14159265358979323846;
            double theta = std::atan(x[1] / x[0]) / (2 * pi);
            if (x[0] < 0) theta += 0.5;
            f[0] = 10 * (x[2] - 10 * theta);
            f[1] = 10 * (std::sqrt(x[0] * x[0] + x[1] * x[1]) - 1);
            f[2] = x[2];
            return true;
          },
          [](const double* x, double* J) {
            const double pi = 3.14159265358979323846;
            const double r2 = x[0] * x[0] + x[1] * x[1], r = std::sqrt(r2);
            J[0] = 100 * x[1] / (2 * pi * r2);
            J[3] = -100 * x[0] / (2 * pi * r2);
            J[6] = 10;
            J[1] = 10 * x[0] / r;
            J[4] = 10 * x[1] / r;
            J[7] = 0;
            J[2] = 0;
            J[5] = 0;
            J[8] = 1;
          },
          {1, 0, 0},
          1e-8};
}

Problem wood() {
  return {"Wood",
          4,
          {-3, -1, -3, -1},
          [](const double* x, double* f) {
            f[0] = -200 * x[0] * (x[1] - x[0] * x[0]) - (1 - x[0]);
            f[1] = 200 * (x[1] - x[0] * x[0]) + 20.2 * (x[1] - 1) + 19.8 * (x[3] - 1);
            f[2] = -180 * x[2] * (x[3] - x[2] * x[2]) - (1 - x[2]);
            f[3] = 180 * (x[3] - x[2] * x[2]) + 20.2 * (x[3] - 1) + 19.8 * (x[1] - 1);
            return true;
          },
          [](const double* x, double* J) {
            for (int k = 0; k < 16; ++k) J[k] = 0;
            J[0] = -200 * (x[1] - 3 * x[0] * x[0]) + 1;
            J[0 + 4] = -200 * x[0];
            J[1] = -400 * x[0];
            J[1 + 4] = 220.2;
            J[1 + 12] = 19.8;
            J[2 + 8] = -180 * (x[3] - 3 * x[2] * x[2]) + 1;
            J[2 + 12] = -180 * x[2];
            J[3 + 8] = -360 * x[2];
            J[3 + 12] = 200.2;
            J[3 + 4] = 19.8;
          },
          // From the standard start the hybrid method ends at this point,
          // a root of this system (the gradient of Wood's function) other
          // than (1, 1, 1, 1): the test checks the residual there as well.
          {-0.9679741, 0.9471391, -0.9695163, 0.9512477},
          1e-7};
}

class Nonlinear : public ::testing::Test {
 protected:
  void SetUp() override {
    mdlStateReset();
    nlsReset();
    nlsSetMachineConstants();
  }
  void TearDown() override { mdlStateReset(); }
};

TEST_F(Nonlinear, PublishedProblemsFromStandardStartingPoints) {
  const std::vector<Problem> problems = {rosenbrock(), powellSingular(), powellBadlyScaled(),
                                         helicalValley(), wood()};
  for (const Problem& p : problems) {
    for (int mode : {1, 2, 3})
      for (bool pivoting : {true, false}) {
        SCOPED_TRACE(std::string(p.name) + " mode " + std::to_string(mode) +
                     (pivoting ? " pivoting" : " no pivoting"));
        MsgCapture out;
        const Outcome o = drive(p, mode, 0, -1, nullptr, nullptr, nullptr, pivoting);
        EXPECT_EQ(o.result, nlsSolved) << out.text();
        EXPECT_EQ(o.error, 0);
        for (int j = 0; j < p.n; ++j)
          EXPECT_NEAR(o.x[j], p.solution[j], p.xTolerance * (1 + std::fabs(p.solution[j])));
        EXPECT_LE(maxAbs(o.f), 1e-6);
        // The reported residual is the one at the reported x.
        std::vector<double> f(static_cast<size_t>(p.n));
        p.f(o.x.data(), f.data());
        for (int j = 0; j < p.n; ++j) EXPECT_NEAR(o.f[j], f[j], 1e-12 * (1 + std::fabs(f[j])));
        if (mode == 2) {
          EXPECT_EQ(o.jacobianRequests, 0);
        }
        if (mode == 3) {
          EXPECT_LE(o.jacobianRequests, 1);
        }
        EXPECT_EQ(o.residualCount, o.requests);
      }
  }
}

TEST_F(Nonlinear, FreudensteinRothEndsAtThePublishedLocalMinimum) {
  // From (0.5, -2) the residual norm has a local minimum without a root at
  // (11.4128, -0.896805), sum of squares 48.9842536792 (Moré, Garbow,
  // Hillstrom); the solver must stop there with "no progress" and report it.
  const Problem p = freudensteinRoth();
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    MsgCapture out;
    const Outcome o = drive(p, mode);
    EXPECT_EQ(o.result, nlsNoProgress);
    EXPECT_EQ(o.error, 1);
    EXPECT_NEAR(o.x[0], 11.4128, 1e-4);
    EXPECT_NEAR(o.x[1], -0.896805, 1e-6);
    EXPECT_NEAR(o.f[0] * o.f[0] + o.f[1] * o.f[1], 48.9842536792, 1e-8);
    EXPECT_TRUE(out.contains("   Iteration is not making good progress.\n"));
  }
}

Problem linear3() {
  // A x = b with x = (1, 2, 3).
  return {"linear",
          3,
          {0, 0, 0},
          [](const double* x, double* f) {
            f[0] = 4 * x[0] + x[1] + 2 * x[2] - 12;
            f[1] = x[0] + 5 * x[1] + x[2] - 14;
            f[2] = 2 * x[0] + x[1] + 6 * x[2] - 22;
            return true;
          },
          [](const double*, double* J) {
            const double A[] = {4, 1, 2, 1, 5, 1, 2, 1, 6};
            for (int k = 0; k < 9; ++k) J[k] = A[k];
          },
          {1, 2, 3},
          1e-14};
}

TEST_F(Nonlinear, LinearSystemSolvedByTheFirstStep) {
  const Outcome o = drive(linear3(), 1);
  EXPECT_EQ(o.result, nlsSolved);
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(o.x[j], j + 1.0, 1e-13);
  // Start residual, Jacobian, the exact step, the negligible step.
  ASSERT_EQ(o.infos.size(), 4u);
  EXPECT_EQ(o.infos[0], 1);
  EXPECT_EQ(o.infos[1], 2);
  EXPECT_EQ(o.infos[2], 4);
  EXPECT_EQ(o.infos[3], 4);
}

TEST_F(Nonlinear, StartCodesCountAndReuse) {
  Problem p = linear3();
  // -11: residual and Jacobian evaluated before; counted once each.
  Outcome o = drive(p, 1, 0, -11);
  EXPECT_EQ(o.result, nlsSolved);
  EXPECT_EQ(o.jacobianCount, o.jacobianRequests + 1);
  EXPECT_EQ(o.residualCount, o.requests + 1);
  EXPECT_EQ(o.infos.front(), 4);
  // -20 on the same storage after a solve of a neighbouring problem: the
  // kept factorization gives the first trial point at once.
  std::vector<double> work, J;
  o = drive(p, 1, 0, -1, &work, &J);
  ASSERT_EQ(o.result, nlsSolved);
  Problem shifted = p;
  shifted.f = [](const double* x, double* f) {
    f[0] = 4 * x[0] + x[1] + 2 * x[2] - 12.001;
    f[1] = x[0] + 5 * x[1] + x[2] - 14;
    f[2] = 2 * x[0] + x[1] + 6 * x[2] - 22;
    return true;
  };
  const Outcome r = drive(shifted, 1, 0, -20, &work, &J, &o.x);
  EXPECT_EQ(r.result, nlsSolved);
  EXPECT_EQ(r.infos.front(), 4);
  EXPECT_EQ(r.jacobianRequests, 0);
  EXPECT_EQ(r.residualCount, r.requests + 1);
  EXPECT_LE(maxAbs(r.f), 1e-10);
}

TEST_F(Nonlinear, FallbacksForFailedEvaluations) {
  // exp(x) = 2 from x = -3: the first Newton step lands at 36, where the
  // evaluation fails; the step is rejected and the region shrinks.
  Problem expo = {"exp",
                  1,
                  {-3},
                  [](const double* x, double* f) {
                    if (x[0] > 5) return false;
                    f[0] = std::exp(x[0]) - 2;
                    return true;
                  },
                  [](const double* x, double* J) { J[0] = std::exp(x[0]); },
                  {std::log(2.0)},
                  1e-10};
  Outcome o = drive(expo, 1);
  EXPECT_EQ(o.result, nlsSolved);
  EXPECT_NEAR(o.x[0], std::log(2.0), 1e-10);

  // The start point fails once: one retry at a point moved by 1e-8 relative.
  int calls = 0;
  Problem startFails = {"start fails",
                        2,
                        {1, 1},
                        [&calls](const double* x, double* f) {
                          if (calls++ == 0) return false;
                          f[0] = x[0] * x[0] - 4;
                          f[1] = x[1] - 3;
                          return true;
                        },
                        squareAndLinearJacobian,
                        {2, 3},
                        1e-10};
  o = drive(startFails, 1);
  EXPECT_EQ(o.result, nlsSolved);
  EXPECT_NEAR(o.x[0], 2, 1e-10);
  EXPECT_EQ(o.infos[0], 1);
  EXPECT_EQ(o.infos[1], 1);

  // Every evaluation fails: result 4 after the retry, and the report says
  // that no residual could be evaluated.
  Problem never = {"never",
                   2,
                   {1, 1},
                   [](const double*, double*) { return false; },
                   [](const double*, double*) {},
                   {},
                   0};
  MsgCapture out;
  o = drive(never, 1);
  EXPECT_EQ(o.result, nlsNoProgress);
  EXPECT_EQ(o.error, 1);
  EXPECT_EQ(o.requests, 2);
  EXPECT_TRUE(
      out.contains("   Failed to evaluate any residual. Try to give better start-values.\n"));
  EXPECT_FALSE(out.contains("   Last values of residual vector:"));
}

TEST_F(Nonlinear, FailedJacobianFallsBackToDifferenceQuotients) {
  // Every evaluation that comes with a Jacobian request fails.
  Problem p = rosenbrock();
  int info2 = 0;
  {
    const int n = 2;
    std::vector<double> x = p.x0, f(2), J(4), work(static_cast<size_t>(nlsWorkLength(n)));
    std::vector<int> block(static_cast<size_t>(nlsBlockLength(n)));
    int info = -1, result = -1;
    for (int guard = 0; guard < 10000; ++guard) {
      KorNL(&info, 1, n, x.data(), f.data(), J.data(), 1e-10, 1e-10, &result, work.data(),
            static_cast<int>(work.size()), block.data(), nullptr, nullptr, nullptr);
      if (info == 0) break;
      p.f(x.data(), f.data());
      if (info == 2) {
        ++info2;
        info += 100;
      }
    }
    EXPECT_EQ(result, nlsSolved);
    EXPECT_NEAR(x[0], 1, 1e-8);
    EXPECT_NEAR(x[1], 1, 1e-8);
  }
  EXPECT_EQ(info2, 1);  // after the failure only difference quotients
}

TEST_F(Nonlinear, OneUnknownBisectsABracket) {
  // atan(x) from 1.5: Newton's method diverges from there.
  Problem at = {"atan",
                1,
                {1.5},
                [](const double* x, double* f) {
                  f[0] = std::atan(x[0]);
                  return true;
                },
                [](const double* x, double* J) { J[0] = 1 / (1 + x[0] * x[0]); },
                {0},
                0};
  modelState.debugFlags = 0x180;
  MsgCapture out;
  Outcome o = drive(at, 1);
  EXPECT_EQ(o.result, nlsSolved);
  EXPECT_NEAR(o.x[0], 0, 1e-9);
  // A step function: the residual never gets smaller than at the start, so
  // no step is accepted; the region shrinks until a rejected trial on the
  // near side leaves the start outside the bracket, and from then on the
  // trials bisect the bracket down to the switching point.
  Problem step = {"sign change",
                  1,
                  {0.3},
                  [](const double* x, double* f) {
                    f[0] = x[0] < 0.7 ? -1 - x[0] : 1 + x[0];
                    return true;
                  },
                  [](const double*, double* J) { J[0] = 1; },
                  {},
                  0};
  o = drive(step, 1);
  EXPECT_NE(o.result, nlsSolved);
  double closest = 1;
  for (double xr : o.requested) closest = std::fmin(closest, std::fabs(xr - 0.7));
  EXPECT_LT(closest, 1e-6);
  EXPECT_TRUE(out.contains("Using bisection\n"));
}

TEST_F(Nonlinear, SignChangeSearchFindsARootNewtonCyclesAround) {
  // x^3 - 2x + 2 = 0: Newton's method cycles between 0 and 1 from 0; the
  // derivative changes its sign, the search walks out with growing steps
  // of alternating direction until a negative residual is seen, and the
  // bracket leads to the only real root.
  Problem cyc = {"cycle",
                 1,
                 {0},
                 [](const double* x, double* f) {
                   f[0] = x[0] * x[0] * x[0] - 2 * x[0] + 2;
                   return true;
                 },
                 [](const double* x, double* J) { J[0] = 3 * x[0] * x[0] - 2; },
                 {-1.769292354238631},
                 0};
  modelState.debugFlags = 0x180;
  MsgCapture out;
  const Outcome o = drive(cyc, 1);
  EXPECT_EQ(o.result, nlsSolved);
  EXPECT_NEAR(o.x[0], -1.769292354238631, 1e-10);
  EXPECT_TRUE(out.contains("Line search to find interval with sign change\n"));
  EXPECT_NE(std::find(o.infos.begin(), o.infos.end(), 6), o.infos.end());
}

TEST_F(Nonlinear, SingularPointEscape) {
  // x1^2 + x2^2 = 1, x1^2 = x2^2 from (0, 0): the Jacobian is zero there
  // and its second column stays zero while x2 = 0, so Newton's method alone
  // never moves x2. The escape moves x1, then x2, by 1e-5 and continues
  // from the first point with a non-singular Jacobian.
  Problem sym = {"symmetric",
                 2,
                 {0, 0},
                 [](const double* x, double* f) {
                   f[0] = x[0] * x[0] + x[1] * x[1] - 1;
                   f[1] = x[0] * x[0] - x[1] * x[1];
                   return true;
                 },
                 [](const double* x, double* J) {
                   J[0] = 2 * x[0];
                   J[1] = 2 * x[0];
                   J[2] = 2 * x[1];
                   J[3] = -2 * x[1];
                 },
                 {},
                 0};
  modelState.debugFlags = 0x100;
  MsgCapture out;
  Outcome o = drive(sym, 1);
  EXPECT_EQ(o.result, nlsSolved);
  EXPECT_NEAR(o.x[0], std::sqrt(0.5), 1e-10);
  EXPECT_NEAR(o.x[1], std::sqrt(0.5), 1e-10);
  ASSERT_GE(o.infos.size(), 4u);
  EXPECT_EQ((std::vector<int>(o.infos.begin(), o.infos.begin() + 4)),
            (std::vector<int>{1, 2, 2, 2}));
  EXPECT_EQ(o.requested[2], 1e-5);
  EXPECT_TRUE(out.contains("Singular Jacobian matrix\n"));

  // A residual that does not depend on x2 (a zero column everywhere) and
  // has no root: the escape sweeps with growing steps, gives up beyond 0.2
  // and goes on with difference quotients, which cannot help either.
  Problem flat = {"zero column",
                  2,
                  {0, 0},
                  [](const double* x, double* f) {
                    f[0] = x[0] - 1;
                    f[1] = 2 * x[0] - 3;
                    return true;
                  },
                  [](const double*, double* J) {
                    J[0] = 1;
                    J[1] = 2;
                    J[2] = 0;
                    J[3] = 0;
                  },
                  {},
                  0};
  MsgCapture out2;
  o = drive(flat, 1);
  EXPECT_NE(o.result, nlsSolved);
  EXPECT_TRUE(out2.contains("Using Numeric Jacobian\n"));
  // Steps 1e-5, -1e-5, 1e-4, -1e-4, 1e-3, -1e-3, then doubling up to
  // +-0.128: 20 sweeps of two moves, each with a new Jacobian, then only
  // difference quotients.
  const auto firstNonJacobian =
      std::find_if(o.infos.begin() + 1, o.infos.end(), [](int i) { return i != 2; });
  EXPECT_EQ(firstNonJacobian - o.infos.begin(), 1 + 1 + 2 * 20);
  EXPECT_EQ(*firstNonJacobian, 3);
  EXPECT_EQ(std::count(firstNonJacobian, o.infos.end(), 2), 0);
}

TEST_F(Nonlinear, JacobianFlagKeepsTheFullNewtonStep) {
  Problem far = {"far",
                 1,
                 {0},
                 [](const double* x, double* f) {
                   f[0] = x[0] - 1e6;
                   return true;
                 },
                 [](const double*, double* J) { J[0] = 1; },
                 {1e6},
                 0};
  for (int flag : {0, 1}) {
    jacobianFlag = flag;
    std::vector<double> x = {0}, f(1), J(1), work(static_cast<size_t>(nlsWorkLength(1)));
    std::vector<int> block(static_cast<size_t>(nlsBlockLength(1)));
    int info = -1, result = 0;
    double firstTrial = 0;
    for (int guard = 0; guard < 1000; ++guard) {
      KorNL(&info, 1, 1, x.data(), f.data(), J.data(), 1e-10, 1e-10, &result, work.data(), 0,
            block.data(), nullptr, nullptr, nullptr);
      if (info == 0) break;
      if (info == 4 && firstTrial == 0) firstTrial = x[0];
      far.f(x.data(), f.data());
      if (info == 2) far.jac(x.data(), J.data());
    }
    EXPECT_EQ(result, nlsSolved);
    if (flag) {
      EXPECT_EQ(firstTrial, 1e6);
    } else {
      EXPECT_LT(firstTrial, 1e6);
    }
  }
  jacobianFlag = 0;
}

TEST_F(Nonlinear, ImproperInput) {
  std::vector<double> x = {1}, f(1), J(1), work(static_cast<size_t>(nlsWorkLength(1)));
  std::vector<int> block(static_cast<size_t>(nlsBlockLength(1)));
  const double badNominal[] = {0.0};
  struct Case {
    int mode, n;
    const double* nominal;
  } cases[] = {{0, 1, nullptr}, {4, 1, nullptr}, {1, 0, nullptr}, {1, 1, badNominal}};
  for (const Case& c : cases) {
    int info = -1, result = -1;
    KorNL(&info, c.mode, c.n, x.data(), f.data(), J.data(), 1e-10, 1e-10, &result, work.data(), 0,
          block.data(), c.nominal, nullptr, nullptr);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(result, nlsImproperInput);
  }
}

// x^2 + 1 = 0 from x = 3: no real root, every solve fails.
const Problem kNoRoot = {"no root",
                         1,
                         {3},
                         [](const double* x, double* f) {
                           f[0] = x[0] * x[0] + 1;
                           return true;
                         },
                         [](const double* x, double* J) { J[0] = 2 * x[0]; },
                         {},
                         0};

TEST_F(Nonlinear, NoRootEndsWithFailureReport) {
  MsgCapture out;
  const Outcome o = drive(kNoRoot, 1);
  EXPECT_NE(o.result, nlsSolved);
  EXPECT_EQ(o.error, 1);
  const std::string text = out.text();
  EXPECT_EQ(text.rfind("ERROR: Failed to solve non-linear system using Newton solver.\n"
                       "To get more information: Turn on Simulation/Setup/Debug/Nonlinear solver "
                       "diagnostics/Details\n"
                       "Solution to systems of equations not found at time = 0\n"
                       "   Nonlinear system of equations number = 1\n",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("   Last values of solution vector:\n{ "), std::string::npos);
  EXPECT_NE(text.find("   Last values of residual vector:\n{ "), std::string::npos);
}

TEST_F(Nonlinear, FailedSolveWithDiagnosticsPrintsTheLinePlot) {
  Problem none = {"no root",
                  2,
                  {3, 1},
                  [](const double* x, double* f) {
                    f[0] = x[0] * x[0] + 1;
                    f[1] = x[1] - 1;
                    return true;
                  },
                  squareAndLinearJacobian,
                  {},
                  0};
  modelState.debugFlags = 0x100;
  MsgCapture out;
  const Outcome o = drive(none, 1);
  EXPECT_NE(o.result, nlsSolved);
  const std::string text = out.text();
  const size_t head =
      text.find("Line search: DX-norm scaled-residua-norm residual (unscaled)\nSearch direction{ ");
  ASSERT_NE(head, std::string::npos) << text;
  const size_t amat = text.find(
      "commands in the Korvex command window:\n  Amat={<...>};\n  "
      "plotArray(Amat[:,1],Amat[:,2],-1);"
      "\nIf the graph has discontinuities, local minima above zero,\n and/or knees this explains "
      "the "
      "problem.\nAmat={\n{ ",
      head);
  ASSERT_NE(amat, std::string::npos);
  const size_t end = text.find("};\nplotArray(Amat[:,1],Amat[:,2],-1);\n", amat);
  ASSERT_NE(end, std::string::npos);
  // One row per plot point, every plot point requested with INFO 5 and
  // none of them traced or counted as a solution step.
  size_t rows = 0;
  for (size_t p = amat; (p = text.find("\n{ ", p)) != std::string::npos && p < end; ++p) ++rows;
  const size_t plotRequests = static_cast<size_t>(std::count(o.infos.begin(), o.infos.end(), 5));
  EXPECT_GE(plotRequests, 20u);
  EXPECT_EQ(rows, plotRequests);
  // The reported point is the last accepted one, not a plot point.
  std::vector<double> f(2);
  none.f(o.x.data(), f.data());
  EXPECT_NEAR(o.f[0], f[0], 1e-12 * std::fabs(f[0]));
  EXPECT_TRUE(text.find("ERROR: Failed to solve non-linear system", end) != std::string::npos);
}

TEST_F(Nonlinear, ReportSwitches) {
  struct Case {
    int debug;
    bool failurePrinted;
  } cases[] = {{0, true}, {0x400, false}, {0x440, true}};
  for (const Case& c : cases) {
    MsgCapture out;
    const Outcome o = drive(kNoRoot, 1, c.debug);
    EXPECT_EQ(o.error, 1);
    EXPECT_EQ(out.contains("ERROR: Failed to solve"), c.failurePrinted) << c.debug;
  }
}

TEST_F(Nonlinear, SuccessReportHeaderAndTrace) {
  MsgCapture out;
  Problem p = {"one",
               1,
               {0},
               [](const double* x, double* f) {
                 f[0] = 2 * x[0] - 1;
                 return true;
               },
               [](const double*, double* J) { J[0] = 2; },
               {0.5},
               0};
  const Outcome o = drive(p, 1, 0x40);
  ASSERT_EQ(o.result, nlsSolved);
  EXPECT_EQ(out.text(),
            " \n"
            "Solving nonlinear system of equations number = 1\n"
            "        iteratively at Time = 0\n"
            "  Solution: Infinity-norm of residue = 0\n"
            "            Acc. number of residue     calc.: 4\n"
            "            Acc. number of symbolic Jacobian calc.: 1\n"
            "{ 0.5 }\n"
            "Residual:\n"
            "{ 0 }\n");
}

TEST_F(Nonlinear, TraceSkipsDifferencePoints) {
  MsgCapture out;
  Problem p = linear3();
  const Outcome o = drive(p, 2, 0x80);
  ASSERT_EQ(o.result, nlsSolved);
  size_t traced = 0;
  for (size_t pos = 0; (pos = out.text().find("Residual:\n", pos)) != std::string::npos; ++pos)
    ++traced;
  size_t notDifference = 0;
  for (int info : o.infos) notDifference += info != 3;
  EXPECT_EQ(traced, notDifference);  // one trace per request answered, except INFO 3
}

TEST_F(Nonlinear, SystemNumberOutsideTheCountersIsNotCounted) {
  int counts[2] = {0, 0}, jac[2] = {0, 0};
  double x[1] = {0}, f[1] = {0}, J[1] = {0};
  std::vector<double> work(static_cast<size_t>(nlsWorkLength(1)));
  std::vector<int> block(static_cast<size_t>(nlsBlockLength(1)));
  int info = 1, result = 0, error = 0;
  for (int sys : {0, 3, -5, 2}) {
    NonlinearSystemCall c{
        &info,        1, 1,   x,   f,          J,       1e-10, 1e-10,   &result, work.data(), 0,
        block.data(), 0, sys, 0.0, counts + 0, jac + 0, 1,     nullptr, nullptr, &error};
    info = -1;
    nlsSolveSystem(c);  // start: nothing counted
    info = 2;
    // Re-entry with INFO 2: counted only for system 1 of one counter.
    nlsSolveSystem(c);
  }
  EXPECT_EQ(counts[0], 0);
  EXPECT_EQ(counts[1], 0);
  EXPECT_EQ(jac[1], 0);
}

}  // namespace

namespace {

// A x = b with x = (1, -2, 3) whose columns have norms of very different
// size, so that pivoting reorders them: column 3 is the largest, column 1
// the smallest.
Problem unevenColumns() {
  return {"uneven",
          3,
          {0, 0, 0},
          [](const double* x, double* f) {
            f[0] = 1e-3 * x[0] + 2 * x[1] + 300 * x[2] - 896.001;
            f[1] = 2e-3 * x[0] + 1 * x[1] + 100 * x[2] - 298.002;
            f[2] = -1e-3 * x[0] + 3 * x[1] + 500 * x[2] - 1493.999;
            return true;
          },
          [](const double*, double* J) {
            const double A[] = {1e-3, 2e-3, -1e-3, 2, 1, 3, 300, 100, 500};
            for (int k = 0; k < 9; ++k) J[k] = A[k];
          },
          {1, -2, 3},
          1e-9};
}

}  // namespace

TEST_F(Nonlinear, ColumnPivotingWritesThePivotsAndIsKeptForTheRestart) {
  const Problem p = unevenColumns();
  // Pivoting entry: the pivots are written, the largest column first.
  std::vector<double> work, J;
  std::vector<int> block;
  const Outcome piv = drive(p, 1, 0, -1, &work, &J, nullptr, true, &block);
  ASSERT_EQ(piv.result, nlsSolved);
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(piv.x[j], p.solution[j], 1e-9);
  // The row scaling weighs every row by its own size; column 3 stays the
  // largest and column 1 the smallest after it.
  EXPECT_EQ(piv.pivots, (std::vector<int>{3, 2, 1}));
  // No-pivot entry: the same root, the pivot slots untouched.
  const Outcome plain = drive(p, 1, 0, -1, nullptr, nullptr, nullptr, false);
  ASSERT_EQ(plain.result, nlsSolved);
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(plain.x[j], p.solution[j], 1e-9);
  EXPECT_EQ(plain.pivots, (std::vector<int>{0, 0, 0}));

  // -20 restart on the kept storage of the pivoted solve: the kept R (in
  // pivoted column order) and Q give the root of the shifted system with
  // the first trial point; a step taken in R's column order without
  // undoing the pivots would land elsewhere.
  Problem shifted = p;
  shifted.f = [](const double* x, double* f) {
    f[0] = 1e-3 * x[0] + 2 * x[1] + 300 * x[2] - 897.001;
    f[1] = 2e-3 * x[0] + 1 * x[1] + 100 * x[2] - 298.002;
    f[2] = -1e-3 * x[0] + 3 * x[1] + 500 * x[2] - 1493.999;
    return true;
  };
  const Outcome r = drive(shifted, 1, 0, -20, &work, &J, &piv.x, true, &block);
  ASSERT_EQ(r.result, nlsSolved);
  EXPECT_EQ(r.jacobianRequests, 0);
  EXPECT_EQ(r.infos.front(), 4);
  EXPECT_LE(maxAbs(r.f), 1e-9);
  // The exact root of the shifted system, by hand: the change of b is
  // (1, 0, 0), solved against A.
  const double A[] = {1e-3, 2e-3, -1e-3, 2, 1, 3, 300, 100, 500};
  double res[3];
  for (int i = 0; i < 3; ++i) {
    res[i] = -(i == 0 ? 1.0 : 0.0);
    for (int j = 0; j < 3; ++j) res[i] += A[i + 3 * j] * (r.x[j] - p.solution[j]);
  }
  for (double e : res) EXPECT_NEAR(e, 0.0, 1e-9);
}

TEST_F(Nonlinear, FurtherStartCodesCountDownStepsWithOneFactorization) {
  // Newton-chord steps on f(x) = x^2 - 2 from x = 1 with the derivative of
  // the start point kept (J = 2): x_{k+1} = x_k - (x_k^2 - 2) / 2, so
  // 1 -> 1.5 -> 1.375 -> 1.4296875 -> 1.407684326171875 (exact in binary).
  const Problem sq = {"sqrt2",
                      1,
                      {1.0},
                      [](const double* x, double* f) {
                        f[0] = x[0] * x[0] - 2;
                        return true;
                      },
                      [](const double* x, double* J) { J[0] = 2 * x[0]; },
                      {},
                      0};
  const double chord[] = {1.5, 1.375, 1.4296875, 1.407684326171875};
  struct Case {
    int start;
    std::vector<int> infos;
  } cases[] = {
      {-12, {12, 11}},
      {-14, {14, 13, 12, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    const Outcome o = drive(sq, 1, 0, c.start);
    EXPECT_EQ(o.result, nlsSolved);
    EXPECT_EQ(o.infos, c.infos);
    EXPECT_EQ(o.jacobianRequests, 0);
    for (size_t k = 0; k < c.infos.size(); ++k) EXPECT_DOUBLE_EQ(o.requested[k], chord[k]);
    // Counted: the start (residual and Jacobian) and each trial residual.
    EXPECT_EQ(o.residualCount, static_cast<int>(c.infos.size()) + 1);
    EXPECT_EQ(o.jacobianCount, 1);
  }
  // -22 after a regular solve on the same storage: the kept factorization
  // (a slope close to the derivative at the root, 2 sqrt(2)) serves two
  // chord steps for x^2 - 2.1 from the old root, both with the same slope.
  std::vector<double> work, J;
  std::vector<int> block;
  const Outcome first = drive(sq, 1, 0, -1, &work, &J, nullptr, true, &block);
  ASSERT_EQ(first.result, nlsSolved);
  ASSERT_NEAR(first.x[0], std::sqrt(2.0), 1e-12);
  Problem shifted = sq;
  shifted.f = [](const double* x, double* f) {
    f[0] = x[0] * x[0] - 2.1;
    return true;
  };
  const Outcome r = drive(shifted, 1, 0, -22, &work, &J, &first.x, true, &block);
  EXPECT_EQ(r.result, nlsSolved);
  EXPECT_EQ(r.infos, (std::vector<int>{12, 11}));
  ASSERT_EQ(r.requested.size(), 2u);
  const double x0 = first.x[0], x1 = r.requested[0];
  const double slope = -(x0 * x0 - 2.1) / (x1 - x0);
  EXPECT_NEAR(slope, 2 * std::sqrt(2.0), 1e-4);
  EXPECT_NEAR(r.requested[1], x1 - (x1 * x1 - 2.1) / slope, 1e-12);
  // A failed evaluation in the countdown falls back to the regular method,
  // which then solves.
  Problem failing = sq;
  int calls = 0;
  failing.f = [&calls](const double* x, double* f) {
    f[0] = x[0] * x[0] - 2;
    return ++calls != 2;  // the first trial of the countdown fails
  };
  const Outcome fb = drive(failing, 1, 0, -13);
  EXPECT_EQ(fb.result, nlsSolved);
  EXPECT_EQ(fb.infos.front(), 13);
  EXPECT_NEAR(fb.x[0], std::sqrt(2.0), 1e-10);
}

TEST_F(Nonlinear, CentralDifferencesAfterSlowJacobiansReportDisagreeingQuotients) {
  // |x1 - 0.7| + 1 has no root and a kink at 0.7: Jacobians keep being
  // slow, difference quotients become central, and at the kink the
  // backward (-1) and forward (+1) quotients of element (1,1) disagree. The
  // reported sum is the column's: both quotients of both rows (row 2 adds
  // |-1| twice).
  Problem kink = {"kink",
                  2,
                  {0.3, 1},
                  [](const double* x, double* f) {
                    f[0] = std::fabs(x[0] - 0.7) + 1;
                    f[1] = x[1] - x[0];
                    return true;
                  },
                  nullptr,
                  {},
                  0};
  modelState.debugFlags = 0x180;
  MsgCapture out;
  const Outcome o = drive(kink, 2);
  EXPECT_NE(o.result, nlsSolved);
  const std::string t = out.text();
  const size_t at = t.find("Jacobian element(1 ,1)= is ");
  ASSERT_NE(at, std::string::npos);
  double backward = 0, forward = 0, sum = 0;
  ASSERT_EQ(sscanf(t.c_str() + at, "Jacobian element(1 ,1)= is %lg or %lg [sum=%lg]", &backward,
                   &forward, &sum),
            3);
  EXPECT_LT(backward * forward, 0);
  EXPECT_NEAR(sum, std::fabs(backward) + std::fabs(forward) + 2, 1e-4 * sum);
}
