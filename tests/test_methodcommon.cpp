// The stateless helpers shared by the integration methods: fatal exits, the
// 0-or-1 INFO check, the weighted norms against hand values, and the
// difference-quotient Jacobian loop against an analytic Jacobian, with
// jacobianFlag during and after the loop; and the step-event poll service.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/classic.h"
#include "driver/msg.h"
#include "methods/common/methodcommon.h"
#include "methods/services.h"
#include "tests/driverfixture.h"
#include "tests/testutil.h"

namespace {

FILE* errorOut = nullptr;

void cleanStart() {
  df::methodCleanStartOneStream(&errorOut);
  jacobianFlag = 0;
}

}  // namespace

TEST(MethodExits, FailSetsTheErrorStateAndReturnsOne) {
  cleanStart();
  IntegratorInfo info{};
  info.at(INFO_START) = 1;
  EXPECT_EQ(methodFail("RPDOX1", &info), 1);
  EXPECT_EQ(info.at(INFO_START), -1);
  EXPECT_EQ(methodFail("RPDOX1", nullptr), 1);
  EXPECT_EQ(tu::readStream(errorOut), "");  // the exit itself prints nothing

  info.at(INFO_START) = 0;
  const int neq = 0;
  EXPECT_EQ(methodFailMessage(RPDERR_NEQ, nullptr, &neq, "RPDOX1", &info), 1);
  EXPECT_EQ(info.at(INFO_START), -1);
  const std::string e = tu::readStream(errorOut);
  EXPECT_NE(e.find("... Error message from"), std::string::npos) << e;
  EXPECT_NE(e.find("Number of equations NEQ (=0) <= 0.\n"), std::string::npos) << e;
}

TEST(MethodChecks, InfoFlagsMustBeZeroOrOne) {
  const int checked[] = {INFO_HMAX, INFO_MAXORD, INFO_STEP_EVENTS};
  struct Case {
    int position, value;
    bool valid;
  };
  const std::vector<Case> cases = {
      {INFO_HMAX, 1, true},    {INFO_STEP_EVENTS, 0, true},
      {INFO_MAXORD, 2, false}, {INFO_STEP_EVENTS, -1, false},
      {INFO_HMAX, 7, false},   {INFO_JACOBIAN, 7, true},  // not one of the checked positions
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("INFO(" + std::to_string(c.position) + ") = " + std::to_string(c.value));
    IntegratorInfo info{};
    info.at(c.position) = c.value;
    EXPECT_EQ(methodInfoFlagsValid(&info, checked, 3), c.valid);
  }
  // 1-based positions: INFO(18) is info[17]
  IntegratorInfo info{};
  info.info[17] = 2;
  EXPECT_FALSE(methodInfoFlagsValid(&info, checked, 3));
}

TEST(MethodNorms, WeightedRmsAndMaxByHand) {
  // v*w = (1, -3, 1, 1): RMS sqrt(12/4) = sqrt(3), max 3. Dividing by the
  // weights instead would give (4, -12, 0.25, 16).
  const double v[4] = {2.0, -6.0, 0.5, 4.0};
  const double w[4] = {0.5, 0.5, 2.0, 0.25};
  EXPECT_DOUBLE_EQ(methodRmsNorm(4, v, w), std::sqrt(3.0));
  EXPECT_EQ(methodMaxNorm(4, v, w), 3.0);
  // one element: |v*w|
  EXPECT_EQ(methodRmsNorm(1, v + 1, w + 1), 3.0);
  EXPECT_EQ(methodMaxNorm(1, v + 1, w + 1), 3.0);
  EXPECT_EQ(methodRmsNorm(0, v, w), 0.0);
  EXPECT_EQ(methodMaxNorm(0, v, w), 0.0);
  // The max norm passes over a NaN element wherever it stands, as fmax
  // does; only NaN elements give 0.
  const double nan = std::nan("");
  const double withNan[3][4] = {
      {nan, -6.0, 0.5, 4.0}, {2.0, -6.0, nan, 4.0}, {2.0, -6.0, 0.5, nan}};
  for (const double* x : withNan) EXPECT_EQ(methodMaxNorm(4, x, w), 3.0);
  const double allNan[2] = {nan, nan};
  EXPECT_EQ(methodMaxNorm(2, allNan, w), 0.0);
}

namespace {

// f(y) = (y1^2 y2, sin(y1) + y3, y1 y2 y3) and its Jacobian.
void f3(const double* y, double* f) {
  f[0] = y[0] * y[0] * y[1];
  f[1] = std::sin(y[0]) + y[2];
  f[2] = y[0] * y[1] * y[2];
}
void jac3(const double* y, double* pd, int ld) {
  const double j[3][3] = {{2 * y[0] * y[1], y[0] * y[0], 0.0},
                          {std::cos(y[0]), 0.0, 1.0},
                          {y[1] * y[2], y[0] * y[2], y[0] * y[1]}};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) pd[i + k * ld] = j[i][k];
}

struct Seen {
  std::vector<int> flags;       // jacobianFlag at every evaluation
  std::vector<int> columns;     // the column argument
  std::vector<double> applied;  // the increment argument
  int failAtColumn = 0;
  int failResult = 0;
};

int perturbed(int j, double increment, const double* y, double* out, void* data) {
  Seen* seen = static_cast<Seen*>(data);
  seen->flags.push_back(jacobianFlag);
  seen->columns.push_back(j);
  seen->applied.push_back(increment);
  if (j == seen->failAtColumn) return seen->failResult;
  f3(y, out);
  return 0;
}

// sqrt(UROUND) * max(|yj|, 1), scaled by *data.
double relativeIncrement(int, double yj, const void* data) {
  return *static_cast<const double*>(data) * std::sqrt(machineConstants.UROUND) *
         std::fmax(std::fabs(yj), 1.0);
}

double fixedIncrement(int, double, const void* data) { return *static_cast<const double*>(data); }

int identity(int, double, const double* y, double* out, void*) {
  out[0] = y[0];
  return 0;
}

}  // namespace

TEST(MethodJacobian, DifferenceQuotientsMatchTheAnalyticJacobian) {
  cleanStart();
  double y[3] = {0.7, -1.3, 2.1};
  const std::vector<double> y0(y, y + 3);
  double f0[3], work[3], exact[16], pd[16];
  f3(y, f0);
  const int ld = 4;  // leading dimension above N: row 4 stays untouched
  jac3(y, exact, ld);
  for (double scale : {1.0, -0.25}) {
    SCOPED_TRACE(scale);
    for (double& p : pd) p = 99.0;
    Seen seen;
    const double factor = 1.0;
    ASSERT_EQ(methodDifferenceJacobian(3, y, f0, relativeIncrement, &factor, perturbed, &seen,
                                       scale, pd, ld, work),
              0);
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(pd[i + k * ld], scale * exact[i + k * ld], 1e-6) << i << "," << k;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(pd[3 + k * ld], 99.0);
    EXPECT_EQ(seen.columns, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(seen.flags, (std::vector<int>{1, 2, 3}));  // the column while it is perturbed
    EXPECT_EQ(jacobianFlag, 0);
    EXPECT_EQ(std::vector<double>(y, y + 3), y0);  // restored exactly
  }
}

// A method whose model sees only "a Jacobian is being formed" (LSODE) holds
// one flag value for every column; the quotients are those of the column
// flag variant.
TEST(MethodJacobian, FlaggedVariantHoldsItsFlagForEveryColumn) {
  cleanStart();
  double y[3] = {0.7, -1.3, 2.1};
  double f0[3], work[3], pd[9], byColumn[9];
  f3(y, f0);
  const double factor = 1.0;
  Seen seen;
  ASSERT_EQ(methodDifferenceJacobianFlagged(1, 3, y, f0, relativeIncrement, &factor, perturbed,
                                            &seen, -0.5, pd, 3, work),
            0);
  EXPECT_EQ(seen.columns, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(seen.flags, (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(jacobianFlag, 0);
  Seen again;
  ASSERT_EQ(methodDifferenceJacobian(3, y, f0, relativeIncrement, &factor, perturbed, &again, -0.5,
                                     byColumn, 3, work),
            0);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(pd[k], byColumn[k]) << k;
}

namespace {

// A tridiagonal f (band widths 1, 1): f_i = y_i^2 + sin(y_(i-1)) + y_i y_(i+1).
const int kBandN = 5;
int bandFunction(int j, double, const double* y, double* out, void* data) {
  Seen* seen = static_cast<Seen*>(data);
  seen->flags.push_back(jacobianFlag);
  seen->columns.push_back(j);
  if (j == seen->failAtColumn) return seen->failResult;
  for (int i = 0; i < kBandN; ++i)
    out[i] =
        y[i] * y[i] + (i > 0 ? std::sin(y[i - 1]) : 0.0) + (i + 1 < kBandN ? y[i] * y[i + 1] : 0.0);
  return 0;
}

}  // namespace

// Three groups of columns (1, 4), (2, 5), (3) give the band of the analytic
// Jacobian in LINPACK band storage (row ML + MU + 1 + i - k of column k);
// the state is restored and the flag is that of the caller.
TEST(MethodJacobian, BandGroupsGiveTheBandOfTheJacobian) {
  cleanStart();
  double y[kBandN] = {0.3, -0.7, 1.1, 0.5, -1.4};
  const std::vector<double> y0(y, y + kBandN);
  double f0[kBandN], work[kBandN];
  Seen base;
  base.failAtColumn = -1;
  bandFunction(0, 0.0, y, f0, &base);
  const int ml = 1, mu = 1, ld = 2 * ml + mu + 1;
  double pd[ld * kBandN];
  for (double& p : pd) p = 99.0;
  Seen seen;
  const double factor = 1.0;
  ASSERT_EQ(methodBandDifferenceJacobian(1, kBandN, ml, mu, y, y0.data(), f0, relativeIncrement,
                                         &factor, bandFunction, &seen, -2.0, pd, ld, work),
            0);
  EXPECT_EQ(seen.columns, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(seen.flags, (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(jacobianFlag, 0);
  EXPECT_EQ(std::vector<double>(y, y + kBandN), y0);
  for (int k = 1; k <= kBandN; ++k)
    for (int i = std::max(1, k - mu); i <= std::min(kBandN, k + ml); ++i) {
      const double yi = y[i - 1];
      double exact = 0.0;
      if (i == k) exact = 2.0 * yi + (i < kBandN ? y[i] : 0.0);
      if (k == i - 1) exact = std::cos(y[k - 1]);
      if (k == i + 1) exact = yi;
      EXPECT_NEAR(pd[(ml + mu + i - k) + (k - 1) * ld], -2.0 * exact, 2e-6) << i << "," << k;
    }
  EXPECT_EQ(pd[0], 99.0);  // row 1 holds no element of the band
  // A failing group: the state restored, the flag cleared, its columns unwritten.
  for (double& p : pd) p = 99.0;
  Seen failing;
  failing.failAtColumn = 2;
  failing.failResult = 3;
  EXPECT_EQ(methodBandDifferenceJacobian(1, kBandN, ml, mu, y, y0.data(), f0, relativeIncrement,
                                         &factor, bandFunction, &failing, 1.0, pd, ld, work),
            3);
  EXPECT_EQ(jacobianFlag, 0);
  EXPECT_EQ(std::vector<double>(y, y + kBandN), y0);
  EXPECT_NE(pd[(ml + mu) + 0 * ld], 99.0);  // column 1 (group 1) written
  EXPECT_EQ(pd[(ml + mu) + 1 * ld], 99.0);  // column 2 (group 2) not
}

TEST(MethodJacobian, QuotientUsesTheIncrementActuallyApplied) {
  // 1 + 1e-10 is not 1 + 1e-10 in binary: the applied increment differs
  // from the requested one by about 1e-6 of it; the identity's derivative
  // is 1 only when divided by the applied increment.
  cleanStart();
  const double requested = 1e-10;
  ASSERT_NE((1.0 + requested) - 1.0, requested);
  double y[1] = {1.0}, f0[1] = {1.0}, work[1], pd[1];
  ASSERT_EQ(methodDifferenceJacobian(1, y, f0, fixedIncrement, &requested, identity, nullptr, 1.0,
                                     pd, 1, work),
            0);
  EXPECT_NEAR(pd[0], 1.0, 1e-14);
}

TEST(MethodJacobian, FailureEndsTheLoopAndClearsTheFlag) {
  cleanStart();
  double y[3] = {0.7, -1.3, 2.1};
  const std::vector<double> y0(y, y + 3);
  double f0[3], work[3], pd[9];
  f3(y, f0);
  for (double& p : pd) p = 99.0;
  Seen seen;
  seen.failAtColumn = 2;
  seen.failResult = 7;
  const double factor = 1.0;
  jacobianFlag = 5;  // whatever it was before
  EXPECT_EQ(methodDifferenceJacobian(3, y, f0, relativeIncrement, &factor, perturbed, &seen, 1.0,
                                     pd, 3, work),
            7);
  EXPECT_EQ(jacobianFlag, 0);
  EXPECT_EQ(seen.columns, (std::vector<int>{1, 2}));
  EXPECT_EQ(seen.flags, (std::vector<int>{1, 2}));
  EXPECT_EQ(std::vector<double>(y, y + 3), y0);
  EXPECT_NE(pd[0], 99.0);  // column 1 was written
  for (int k = 3; k < 9; ++k) EXPECT_EQ(pd[k], 99.0) << k;
}

// One block of rows and columns: rows 2..3 of columns 1..2 of the same
// function, with the increment as computed (not as applied) and the flag 1
// throughout; nothing outside the block is written. A failure in the second
// column ends the loop, restores Y and clears the flag.
TEST(MethodJacobian, BlockOfRowsAndColumns) {
  cleanStart();
  double y[3] = {0.7, -1.3, 2.1};
  const std::vector<double> y0(y, y + 3);
  double f0[3], work[3], exact[9], pd[9];
  f3(y, f0);
  jac3(y, exact, 3);
  for (double& p : pd) p = 99.0;
  const double factor = 1.0;
  const MethodJacobianBlock block = {2, 3, 1, 2, false, 1};
  Seen seen;
  ASSERT_EQ(methodDifferenceJacobianBlock(block, y, f0, relativeIncrement, &factor, perturbed,
                                          &seen, pd, 3, work),
            0);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) {
      if (i >= 1 && k <= 1)
        EXPECT_NEAR(pd[i + 3 * k], exact[i + 3 * k], 1e-6) << i << "," << k;
      else
        EXPECT_EQ(pd[i + 3 * k], 99.0) << i << "," << k;
    }
  EXPECT_EQ(seen.columns, (std::vector<int>{1, 2}));
  EXPECT_EQ(seen.flags, (std::vector<int>{1, 1}));
  for (int k = 0; k < 2; ++k) EXPECT_EQ(seen.applied[k], relativeIncrement(k + 1, y0[k], &factor));
  EXPECT_EQ(jacobianFlag, 0);
  EXPECT_EQ(std::vector<double>(y, y + 3), y0);

  Seen failing;
  failing.failAtColumn = 2;
  failing.failResult = 3;
  EXPECT_EQ(methodDifferenceJacobianBlock(block, y, f0, relativeIncrement, &factor, perturbed,
                                          &failing, pd, 3, work),
            3);
  EXPECT_EQ(jacobianFlag, 0);
  EXPECT_EQ(failing.columns, (std::vector<int>{1, 2}));
  EXPECT_EQ(std::vector<double>(y, y + 3), y0);
}

// A rounded block divides by the increment as applied (1 + 1e-10 - 1 is
// not 1e-10 in binary): the identity's derivative comes out as 1; the
// unrounded block divides by the increment as computed and is off by about
// 1e-6. A block with flag 0 holds the column number in jacobianFlag, as the
// square loop does.
TEST(MethodJacobian, RoundedBlockUsesTheIncrementActuallyApplied) {
  cleanStart();
  const double requested = 1e-10;
  ASSERT_NE((1.0 + requested) - 1.0, requested);
  double y[1] = {1.0}, f0[1] = {1.0}, work[1], pd[1];
  const MethodJacobianBlock rounded = {1, 1, 1, 1, true, 1};
  ASSERT_EQ(methodDifferenceJacobianBlock(rounded, y, f0, fixedIncrement, &requested, identity,
                                          nullptr, pd, 1, work),
            0);
  EXPECT_NEAR(pd[0], 1.0, 1e-14);
  const MethodJacobianBlock asComputed = {1, 1, 1, 1, false, 1};
  ASSERT_EQ(methodDifferenceJacobianBlock(asComputed, y, f0, fixedIncrement, &requested, identity,
                                          nullptr, pd, 1, work),
            0);
  EXPECT_GT(std::fabs(pd[0] - 1.0), 1e-9);

  double y3[3] = {0.7, -1.3, 2.1};
  double f3v[3], work3[3], pd3[9];
  f3(y3, f3v);
  const double factor = 1.0;
  const MethodJacobianBlock square = {1, 3, 1, 3, true, 0};
  Seen seen;
  ASSERT_EQ(methodDifferenceJacobianBlock(square, y3, f3v, relativeIncrement, &factor, perturbed,
                                          &seen, pd3, 3, work3),
            0);
  EXPECT_EQ(seen.flags, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(jacobianFlag, 0);
}

namespace {

int pollAnswer = 0;  // what the model answers to a poll
int pollFails = 0;   // the callback fails
ModelCallControl seenCtrl;
int seenIres = -1;

int pollRhs(ModelCallControl* ctrl, const double*, const double*, double* ydot, double*, int*) {
  seenCtrl = *ctrl;
  ydot[0] = 42.0;  // scratch
  if (ctrl->eventPoll == 1) ctrl->eventPoll = pollAnswer;
  return pollFails;
}

int pollRes(ModelCallControl* ctrl, const double*, const double*, const double*, double* delta,
            int* ires, double*, int*) {
  seenCtrl = *ctrl;
  seenIres = *ires;
  delta[0] = 42.0;
  if (ctrl->eventPoll == 1) ctrl->eventPoll = pollAnswer;
  return pollFails;
}

}  // namespace

// The step-event poll: CTRL(3) := 1 for the call, the model's answer comes
// back in CTRL(3) and *REQUESTED, a failing callback is passed on.
TEST(MethodServices, StepEventPoll) {
  struct Case {
    int answer, fails;
  };
  for (const Case c : {Case{1, 0}, Case{0, 0}, Case{1, 1}}) {
    SCOPED_TRACE("answer " + std::to_string(c.answer) + " fails " + std::to_string(c.fails));
    pollAnswer = c.answer;
    pollFails = c.fails;
    const double t = 0.5, y[1] = {1.0}, yp[1] = {0.0};
    double scratch[1] = {0.0}, rpar = 0.0;
    int ipar = 0;
    for (int residual = 0; residual < 2; ++residual) {
      ModelCallControl ctrl = {3, 1, 0};
      seenCtrl = {};
      seenIres = -1;
      int requested = -1;
      const int result =
          residual ? drvPollStepEventResidual(pollRes, &ctrl, &t, y, yp, scratch, &rpar, &ipar,
                                              &requested)
                   : drvPollStepEvent(pollRhs, &ctrl, &t, y, scratch, &rpar, &ipar, &requested);
      EXPECT_EQ(result, c.fails);
      EXPECT_EQ(seenCtrl.eventPoll, 1);  // the callback was asked to poll
      EXPECT_EQ(requested, c.answer);
      EXPECT_EQ(ctrl.eventPoll, c.answer);
      EXPECT_EQ(scratch[0], 42.0);
      if (residual) {
        EXPECT_EQ(seenIres, 0);
      }
    }
  }
}
