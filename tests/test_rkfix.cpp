// The fixed-step Runge-Kutta integrator called directly: step sequence and
// end of interval, order selection, the step-event poll, argument refusals
// with their messages and the failure exit of a model evaluation.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/classic.h"
#include "driver/msg.h"
#include "integration/drvcommon.h"
#include "integration/integrator.h"
#include "methods/machconst.h"
#include "tests/driverfixture.h"
#include "tests/testutil.h"

namespace {

std::vector<double> stageTimes;  // times of every evaluation of F
int pollEventAt = -1;            // step number (1-based) whose poll signals an event
int failAtCall = -1;             // evaluation number that fails
int calls = 0;
int polls = 0;

int decay(ModelCallControl* ctrl, const double* t, const double* y, double* ydot, double*, int*) {
  if (ctrl->eventPoll == 1) {
    ++polls;
    if (polls != pollEventAt) ctrl->eventPoll = 0;
    return 0;
  }
  ++calls;
  if (calls == failAtCall) return 1;
  stageTimes.push_back(*t);
  ydot[0] = -y[0];
  return 0;
}

struct Call {
  IntegratorInfo info{};
  IntegratorSettings settings{};
  IntegratorStatistics stats{};
  double t = 0.0, tout = 1.0;
  double y[1] = {1.0};
  double rwork[8] = {};
  int lrw = 7, neq = 1, nz = 0, ngeval = 0, idid = 0;

  Call(int order, double hmax) {
    info.info[6] = 1;
    info.info[8] = 1;
    settings.HMAX = hmax;
    stats.MAXORD = order;
  }
  int run() {
    double rpar = 0.0;
    int ipar = 0;
    return RPDOF1(decay, &neq, &t, y, &tout, &info, &settings, &stats, &idid, rwork, &lrw, &rpar,
                  &ipar, nullptr, nullptr, &nz, &ngeval);
  }
};

FILE* errorOut = nullptr;

void cleanStart() {
  df::methodCleanStart(&errorOut);
  stageTimes.clear();
  pollEventAt = failAtCall = -1;
  calls = polls = 0;
}

std::string errors() { return tu::readStream(errorOut); }

}  // namespace

TEST(FixedStep, StepSequenceOverTheInterval) {
  struct Case {
    const char* name;
    double tout, hmax;
    int info7;
    std::vector<double> starts;  // start times of the steps (Euler: one evaluation each)
    double lastStep;
  };
  const std::vector<Case> cases = {
      {"2.5 steps: the last one is half", 0.25, 0.1, 1, {0.0, 0.1, 0.2}, 0.05},
      {"remainder below the end tolerance stretches the last step",
       0.2 + 1e-12,
       0.1,
       1,
       {0.0, 0.1},
       0.1 + 1e-12},
      {"no step size: one step over the interval", 0.25, 0.0, 1, {0.0}, 0.25},
      {"step size not given", 0.25, 0.1, 0, {0.0}, 0.25},
      {"step larger than the interval", 0.05, 0.1, 1, {0.0}, 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cleanStart();
    Call call(1, c.hmax);
    call.info.info[6] = c.info7;
    call.tout = c.tout;
    ASSERT_EQ(call.run(), 0);
    EXPECT_EQ(call.idid, IDID_TSTOP);
    EXPECT_EQ(call.t, c.tout);
    EXPECT_EQ(call.info.info[0], 1);
    ASSERT_EQ(stageTimes.size(), c.starts.size());
    for (size_t k = 0; k < c.starts.size(); ++k) EXPECT_NEAR(stageTimes[k], c.starts[k], 1e-15);
    EXPECT_NEAR(call.settings.HLAST, c.lastStep, 1e-15);
    EXPECT_EQ(call.stats.NSTEP, static_cast<int>(c.starts.size()));
    EXPECT_EQ(call.stats.NFE, static_cast<int>(c.starts.size()));
  }
}

TEST(FixedStep, OrderSelectionAndStageTimes) {
  struct Case {
    int maxord, info9;
    int order;
    std::vector<double> stages;  // evaluation times of one step of 0.1
  };
  const std::vector<Case> cases = {
      {1, 1, 1, {0.0}},
      {2, 1, 2, {0.0, 0.05}},
      {3, 1, 3, {0.0, 0.05, 0.1}},
      {4, 1, 4, {0.0, 0.05, 0.05, 0.1}},
      {7, 1, 4, {0.0, 0.05, 0.05, 0.1}},  // above 4: 4
      {2, 0, 4, {0.0, 0.05, 0.05, 0.1}},  // order not given: 4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxord);
    cleanStart();
    Call call(c.maxord, 0.1);
    call.info.info[8] = c.info9;
    call.tout = 0.1;
    ASSERT_EQ(call.run(), 0);
    EXPECT_EQ(call.stats.ORDLAST, c.order);
    EXPECT_EQ(call.stats.NFE, c.order);
    ASSERT_EQ(stageTimes.size(), c.stages.size());
    for (size_t k = 0; k < c.stages.size(); ++k) EXPECT_NEAR(stageTimes[k], c.stages[k], 1e-15);
    // the stepped value: exactly the method's amplification of one step
    const double p = df::rkDecayFactor(c.order, 0.1);
    EXPECT_NEAR(call.y[0], p, 1e-15);
    // continuation keeps the order
    call.tout = 0.2;
    ASSERT_EQ(call.run(), 0);
    EXPECT_EQ(call.stats.NFE, 2 * c.order);
    EXPECT_NEAR(call.y[0], p * p, 1e-15);
  }
}

TEST(FixedStep, StepEventPollEndsTheCall) {
  cleanStart();
  Call call(2, 0.1);
  call.info.info[17] = 1;
  pollEventAt = 2;
  ASSERT_EQ(call.run(), 0);
  EXPECT_EQ(call.idid, IDID_STEP_EVENT);
  EXPECT_NEAR(call.t, 0.2, 1e-15);
  EXPECT_EQ(call.stats.NSTEP, 2);
  EXPECT_EQ(call.stats.NFE, 4);  // the polls are not counted
  EXPECT_EQ(polls, 2);
  EXPECT_EQ(call.info.info[0], 1);
}

TEST(FixedStep, StartAtTheTargetTime) {
  cleanStart();
  Call call(4, 0.1);
  call.tout = 0.0;
  call.idid = -77;
  ASSERT_EQ(call.run(), 0);
  EXPECT_EQ(call.info.info[0], 1);
  EXPECT_EQ(call.idid, IDID_TSTOP);  // reached: nothing to integrate
  EXPECT_EQ(call.y[0], 1.0);
  EXPECT_EQ(calls, 0);
  // continuing with the same time is refused
  EXPECT_EQ(call.run(), 1);
  EXPECT_EQ(call.info.info[0], -1);
  EXPECT_NE(errors().find("Output time TOUT is equal to starting time T (=0.000000e+00).\nThis "
                          "is not allowed on continuation calls."),
            std::string::npos);
}

TEST(FixedStep, ArgumentRefusals) {
  struct Case {
    const char* name;
    int info1, info7, neq, maxord, lrw;
    double tout;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"INFO element not 0 or 1", 0, 2, 1, 4, 7, 1.0,
       "Some element of INFO vector is not zero or one.\n"},
      {"no equations", 0, 1, 0, 4, 7, 1.0, "Number of equations NEQ (=0) <= 0.\n"},
      {"order below 1", 0, 1, 1, 0, 7, 1.0, "Maximum order MAXORD (=0) out of range.\n"},
      {"work array too short", 0, 1, 1, 4, 6, 1.0,
       "Length needed for double precision work array DUM is 7,\nexceeds actual length = 6.\n"},
      {"target before the start", 0, 1, 1, 4, 7, -1.0,
       "Next output time TOUT (=-1.000000e+00) before last\noutput time T (=0.000000e+00).\n"},
      {"error state", -1, 1, 1, 4, 7, 1.0, "INFO(1) = -1. May have one of the following"},
      {"unknown INFO(1)", 3, 1, 1, 4, 7, 1.0, "Some element of INFO vector is not zero or one.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cleanStart();
    Call call(c.maxord, 0.1);
    call.info.info[0] = c.info1;
    call.info.info[6] = c.info7;
    call.neq = c.neq;
    call.lrw = c.lrw;
    call.tout = c.tout;
    EXPECT_EQ(call.run(), 1);
    EXPECT_EQ(call.info.info[0], -1);
    EXPECT_EQ(call.t, 0.0);
    EXPECT_EQ(call.y[0], 1.0);
    const std::string e = errors();
    EXPECT_NE(e.find("... Error message from"), std::string::npos);
    EXPECT_NE(e.find(c.message), std::string::npos) << e;
  }
}

TEST(FixedStep, FailedEvaluationEndsTheCall) {
  cleanStart();
  Call call(4, 0.1);
  failAtCall = 6;  // second stage of the second step
  EXPECT_EQ(call.run(), 1);
  EXPECT_EQ(call.info.info[0], -1);
  // T and Y belong together: both at the start of the step that failed
  EXPECT_NEAR(call.t, 0.1, 1e-15);
  const double h = 0.1;
  const double p = 1 - h + h * h / 2 - h * h * h / 6 + h * h * h * h / 24;
  EXPECT_NEAR(call.y[0], p, 1e-15);
  EXPECT_EQ(errors(), "");  // the callback reports, not the method
}

TEST(FixedStep, StepBelowTheSpacingOfDoublesAtTIsRefused) {
  // At T = -1e16 the doubles lie 2 apart: T + 0.05 = T. The first step that
  // does not advance the time ends the call with the error (EULER and
  // RKFIX4); T and Y stay at the start, nothing is evaluated.
  for (int order : {1, 4}) {
    SCOPED_TRACE(order);
    cleanStart();
    Call call(order, 0.05);
    failAtCall = 1000;  // ends a method that would step on for ever
    call.t = -1e16;
    call.tout = -1e16 + 1e14;
    EXPECT_EQ(call.run(), 1);
    EXPECT_EQ(call.info.info[0], -1);
    EXPECT_EQ(call.t, -1e16);
    EXPECT_EQ(call.y[0], 1.0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(call.stats.NSTEP, 0);
    EXPECT_NE(errors().find("At time T (=-1.000000e+16) the fixed step size H (=5.000000e-02) is "
                            "too small:\nT + H = T, the time does not advance. Integration is "
                            "terminated.\n"),
              std::string::npos)
        << errors();
  }
}
