// The methods DEABM, DOPRI5, DOPRI8 and GRK4T called through their entries:
// accuracy on classic problems with known solutions, the order of each
// formula, evaluation counts against the classic codes, the step-size
// control at its edges, the numbered messages of the entries, and runs
// through the integration driver.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "driver/classic.h"
#include "driver/msg.h"
#include "integration/drvcommon.h"
#include "integration/integrator.h"
#include "methods/machconst.h"
#include "tests/driverfixture.h"
#include "tests/method_problems.h"
#include "tests/method_runner_explicit.h"
#include "tests/testutil.h"

namespace {

FILE* errorOut = nullptr;

void cleanStart() { df::methodCleanStart(&errorOut); }

std::string errors() { return tu::readStream(errorOut); }

// ---------------------------------------------------------------------------
// A scalar or small ODE given as a std::function, called through an entry.
// ---------------------------------------------------------------------------
struct Ode {
  int n = 1;
  std::function<void(double, const double*, double*)> f;
  std::function<void(double, const double*, double*)> jac;  // optional, column-major
  int calls = 0;                                            // evaluations of f (polls excluded)
  int polls = 0;
  int pollEventAt = -1;  // poll number that reports a step event
  int failAtCall = -1;   // evaluation that fails
};
Ode* ode = nullptr;

int odeRhs(ModelCallControl* ctrl, const double* t, const double* y, double* yp, double*, int*) {
  if (ctrl->eventPoll == 1) {
    ++ode->polls;
    if (ode->polls != ode->pollEventAt) ctrl->eventPoll = 0;
    return 0;
  }
  ++ode->calls;
  if (ode->calls == ode->failAtCall) return 1;
  ode->f(*t, y, yp);
  return 0;
}

int odeJac(ModelCallControl*, const double* t, const double* y, double* pd, const int* ld, double*,
           int*) {
  std::vector<double> j(ode->n * ode->n);
  ode->jac(*t, y, j.data());
  for (int c = 0; c < ode->n; ++c)
    for (int r = 0; r < ode->n; ++r) pd[r + c * *ld] = j[r + c * ode->n];
  return 0;
}

// One integration with one method, called as the driver calls it.
struct Call {
  ExplicitMethod method;
  int neq;
  IntegratorInfo info{};
  IntegratorSettings settings{};
  IntegratorStatistics stats{};
  double t = 0.0, tout = 1.0;
  std::vector<double> y, rtol, atol, rwork;
  std::vector<int> iwork;
  int lrw = 0, liw = 0, idid = 0;

  Call(ExplicitMethod m, Ode& o, std::vector<double> y0, double rt, double at)
      : method(m), neq(o.n), y(y0), rtol(o.n, rt), atol(o.n, at) {
    ode = &o;
    static const int numbers[] = {METHOD_DEABM, METHOD_DOPRI5, METHOD_DOPRI8, METHOD_GRK4T};
    drvMethodWorkSizes(numbers[m], o.n, 0, 0, nullptr, o.n, &liw, &lrw);
    rwork.assign(lrw + 8, 0.0);
    iwork.assign(liw + 8, 0);
    info.info[1] = 1;
    if (o.jac) info.info[4] = 1;
  }
  int run() {
    double rpar = 0.0;
    int ipar = 0;
    switch (method) {
      case kRunDeabm:
        return RPDOA1(odeRhs, &neq, &t, y.data(), &tout, &info, rtol.data(), atol.data(), &settings,
                      &stats, &idid, rwork.data(), &lrw, iwork.data(), &liw, &rpar, &ipar);
      case kRunDopri5:
        return RPDOL1(odeRhs, &neq, &t, y.data(), &tout, &info, rtol.data(), atol.data(), &settings,
                      &stats, &idid, rwork.data(), &lrw, iwork.data(), &liw, &rpar, &ipar);
      case kRunDopri8:
        return RPDOM1(odeRhs, &neq, &t, y.data(), &tout, &info, rtol.data(), atol.data(), &settings,
                      &stats, &idid, rwork.data(), &lrw, iwork.data(), &liw, &rpar, &ipar);
      default:
        return RPDOR1(odeRhs, &neq, &t, y.data(), &tout, &info, rtol.data(), atol.data(), &settings,
                      &stats, &idid, rwork.data(), &lrw, iwork.data(), &liw, &rpar, &ipar,
                      ode->jac ? odeJac : nullptr);
    }
  }
  // Calls until TOUT is reached, continuing after the warning returns the
  // driver continues after; returns the last IDID (or -100 after a fatal
  // return).
  int runTo(double target) {
    tout = target;
    for (int guard = 0; guard < 1000; ++guard) {
      if (run() != 0) return -100;
      if (idid == IDID_MUCH_WORK || idid == IDID_TOL_SMALL || idid == IDID_INTERVAL ||
          idid == IDID_STIFF) {
        info.info[0] = 1;
        if (t != tout) continue;
      }
      return idid;
    }
    return -101;
  }
};

const char* methodName(ExplicitMethod m) {
  static const char* names[] = {"DEABM", "DOPRI5", "DOPRI8", "GRK4T"};
  return names[m];
}

MethodRunOptions protocol(const MethodProblem& p, double rtol) {
  MethodRunOptions o;
  o.rtol = rtol;
  o.atolScale = rtol / p.rtol;
  o.analyticJac = false;
  return o;
}

}  // namespace

// ---------------------------------------------------------------------------
// Accuracy on problems with known solutions
// ---------------------------------------------------------------------------

TEST(ExplicitAccuracy, ArenstorfOrbitClosesAfterOnePeriod) {
  // The orbit is periodic: after one period the state is the start state.
  // Largest absolute deviation allowed per tolerance (this orbit passes close
  // to the moon and amplifies local errors by several orders of magnitude,
  // so the deviation is far above the tolerance; at the loosest tolerances
  // the orbit is still followed once round, not flung off).
  struct Case {
    ExplicitMethod method;
    double rtol;
    double limit;
  };
  const MethodProblem& p = *methodProblem("arenstorf");
  for (const Case& c :
       {Case{kRunDopri5, 1e-8, 1e-3}, Case{kRunDopri5, 1e-6, 0.1}, Case{kRunDopri5, 1e-4, 3.0},
        Case{kRunDopri8, 1e-11, 1e-7}, Case{kRunDopri8, 1e-9, 1e-5}, Case{kRunDopri8, 1e-6, 1e-2},
        Case{kRunDeabm, 1e-8, 1e-3}}) {
    SCOPED_TRACE(std::string(methodName(c.method)) + " " + std::to_string(c.rtol));
    cleanStart();
    MethodRun run;
    ASSERT_TRUE(runExplicitMethod(c.method, p, protocol(p, c.rtol), &run)) << run.message;
    EXPECT_EQ(run.out[0].t, p.tout[0]);
    double worst = 0.0;
    for (int i = 0; i < p.n; ++i) worst = std::fmax(worst, std::fabs(run.out[0].y[i] - p.yref[i]));
    EXPECT_LT(worst, c.limit);
  }
}

TEST(ExplicitAccuracy, VanDerPolMu1AgainstTheReference) {
  const MethodProblem& p = *methodProblem("vdp_mu1");
  for (ExplicitMethod m : {kRunDeabm, kRunDopri5, kRunDopri8, kRunGrk4t}) {
    SCOPED_TRACE(methodName(m));
    cleanStart();
    MethodRun run;
    ASSERT_TRUE(runExplicitMethod(m, p, protocol(p, p.rtol), &run)) << run.message;
    ASSERT_EQ(run.nout, p.nout);
    double worst = 0.0;
    for (int k = 0; k < p.nout; ++k)
      worst = std::fmax(worst, methodScaledError(p, run.out[k].y, p.yref + k * p.n));
    EXPECT_LT(worst, 20.0);
  }
}

namespace {
// Local error of one step of size h from (t0, y0), measured against the exact
// solution EXACT(t0 + h). The step is taken as the whole interval with a
// tolerance so loose that it is accepted.
double localError(ExplicitMethod m, Ode& o, double t0, std::vector<double> y0, double h,
                  const std::function<void(double, double*)>& exact) {
  cleanStart();
  Call call(m, o, y0, 10.0, 10.0);
  call.t = t0;
  call.tout = t0 + h;
  call.info.info[7] = 1;  // GRK4T: the first step is given (the others ignore it)
  call.settings.H0 = h;
  EXPECT_EQ(call.run(), 0);
  EXPECT_EQ(call.idid, IDID_TSTOP);
  EXPECT_EQ(call.stats.NSTEP, 1);
  std::vector<double> ye(o.n);
  exact(t0 + h, ye.data());
  double e = 0.0;
  for (int i = 0; i < o.n; ++i) e = std::fmax(e, std::fabs(call.y[i] - ye[i]));
  return e;
}
}  // namespace

TEST(ExplicitOrder, LocalErrorFallsWithTheOrderWhenTheStepHalves) {
  Ode decay;
  decay.f = [](double, const double* y, double* f) { f[0] = -2.0 * y[0]; };
  auto decayExact = [](double t, double* y) { y[0] = std::exp(-2.0 * t); };
  Ode tangent;  // y' = 1 + y^2, y = tan t
  tangent.f = [](double, const double* y, double* f) { f[0] = 1.0 + y[0] * y[0]; };
  auto tangentExact = [](double t, double* y) { y[0] = std::tan(t); };
  Ode gauss;  // y' = -2 t y, y = exp(-t^2): depends on t
  gauss.f = [](double t, const double* y, double* f) { f[0] = -2.0 * t * y[0]; };
  auto gaussExact = [](double t, double* y) { y[0] = std::exp(-t * t); };
  struct Case {
    ExplicitMethod m;
    int p;
    double h;
  };
  for (const Case& c :
       {Case{kRunDopri5, 5, 0.05}, Case{kRunDopri8, 8, 0.4}, Case{kRunGrk4t, 4, 0.05}}) {
    struct Problem {
      const char* name;
      Ode* o;
      double t0, y0;
      std::function<void(double, double*)> exact;
    };
    for (const Problem& pr : {Problem{"decay", &decay, 0.0, 1.0, decayExact},
                              Problem{"tangent", &tangent, 0.3, std::tan(0.3), tangentExact},
                              Problem{"gauss", &gauss, 1.0, std::exp(-1.0), gaussExact}}) {
      SCOPED_TRACE(std::string(methodName(c.m)) + " " + pr.name);
      const double e1 = localError(c.m, *pr.o, pr.t0, {pr.y0}, c.h, pr.exact);
      const double e2 = localError(c.m, *pr.o, pr.t0, {pr.y0}, c.h / 2, pr.exact);
      const double observed = std::log2(e1 / e2) - 1.0;
      // Close to the order, or above it where the next term of the error
      // expansion still shows; a wrong coefficient drops it well below.
      EXPECT_GT(observed, c.p - 0.3);
      EXPECT_LT(observed, c.p + 1.4);
    }
  }
}

// ---------------------------------------------------------------------------
// DOPRI5 and DOPRI8: counts and the step-size control at its edges
// ---------------------------------------------------------------------------

TEST(Dopri, EvaluationsPerStep) {
  // Without rejected steps a DOPRI5 step costs six evaluations (its last
  // stage is the first of the next step) and a DOPRI8 step thirteen; the
  // start costs one.
  struct Case {
    ExplicitMethod m;
    int perStep;
  };
  for (const Case& c : {Case{kRunDopri5, 6}, Case{kRunDopri8, 13}}) {
    SCOPED_TRACE(methodName(c.m));
    cleanStart();
    Ode o;
    o.f = [](double, const double* y, double* f) { f[0] = -y[0]; };
    Call call(c.m, o, {1.0}, 1e-6, 1e-6);
    ASSERT_EQ(call.runTo(3.0), IDID_TSTOP);
    EXPECT_GT(call.stats.NSTEP, 3);
    EXPECT_EQ(call.stats.NFE, c.perStep * call.stats.NSTEP + 1);
    EXPECT_EQ(o.calls, call.stats.NFE);
    EXPECT_NEAR(call.y[0], std::exp(-3.0), 1e-5);
    EXPECT_EQ(call.t, 3.0);
  }
}

TEST(Dopri, ExactFirstStepDoesNotCollapseTheNextStep) {
  // y' = 1 is integrated exactly: every error is 0. The next step must grow
  // from the first one instead of falling to its floor.
  for (ExplicitMethod m : {kRunDopri5, kRunDopri8}) {
    SCOPED_TRACE(methodName(m));
    cleanStart();
    Ode o;
    o.f = [](double, const double*, double* f) { f[0] = 1.0; };
    Call call(m, o, {0.0}, 1e-6, 1e-6);
    call.tout = 100.0;
    ASSERT_EQ(call.run(), 0);
    EXPECT_EQ(call.idid, IDID_TSTOP);
    EXPECT_NEAR(call.y[0], 100.0, 1e-9);
    EXPECT_LE(call.stats.NSTEP, 6);
  }
}

TEST(Dopri, RelativeToleranceOfOneOrMoreStillControlsTheStep) {
  for (ExplicitMethod m : {kRunDopri5, kRunDopri8}) {
    for (double rtol : {1.0, 5.0}) {
      SCOPED_TRACE(std::string(methodName(m)) + " " + std::to_string(rtol));
      cleanStart();
      Ode o;
      o.f = [](double, const double* y, double* f) { f[0] = -y[0]; };
      Call call(m, o, {1.0}, rtol, 1e-6);
      call.tout = 20.0;
      ASSERT_EQ(call.run(), 0);
      EXPECT_EQ(call.idid, IDID_TSTOP);
      EXPECT_EQ(call.t, 20.0);
      EXPECT_TRUE(std::isfinite(call.y[0]));
      EXPECT_LT(call.stats.NSTEP, 40);
      EXPECT_TRUE(std::isfinite(call.settings.HNEXT));
    }
  }
}

TEST(Dopri, TargetWithinRoundingOfTheStartIsReachedByExtrapolation) {
  for (ExplicitMethod m : {kRunDopri5, kRunDopri8}) {
    SCOPED_TRACE(methodName(m));
    cleanStart();
    Ode o;
    o.f = [](double, const double*, double* f) { f[0] = 2.0; };
    Call call(m, o, {1.0}, 1e-6, 1e-6);
    call.t = 1.0;
    call.tout = 1.0 + 1e-14;
    call.idid = -77;
    ASSERT_EQ(call.run(), 0);
    EXPECT_EQ(call.idid, IDID_TSTOP);  // a reached point, as on every other path
    EXPECT_EQ(call.info.info[0], 1);
    EXPECT_EQ(call.t, call.tout);
    EXPECT_NEAR(call.y[0], 1.0 + 2e-14, 1e-15);
    EXPECT_EQ(call.stats.NFE, 2);
    EXPECT_EQ(call.stats.NSTEP, 0);
  }
}

TEST(Dopri, ZeroRelativeToleranceIsRaisedBeforeIntegrating) {
  for (ExplicitMethod m : {kRunDopri5, kRunDopri8}) {
    SCOPED_TRACE(methodName(m));
    cleanStart();
    Ode o;
    o.f = [](double, const double* y, double* f) { f[0] = -y[0]; };
    Call call(m, o, {1.0}, 0.0, 1e-10);
    ASSERT_EQ(call.run(), 0);
    EXPECT_EQ(call.idid, IDID_TOL_SMALL);
    EXPECT_EQ(call.t, 0.0);
    EXPECT_EQ(o.calls, 0);
    EXPECT_DOUBLE_EQ(call.rtol[0], 2.0 * machineConstants.UROUND + 1e-14);
    call.info.info[0] = 1;
    ASSERT_EQ(call.run(), 0);
    EXPECT_EQ(call.idid, IDID_TSTOP);
    EXPECT_NEAR(call.y[0], std::exp(-1.0), 1e-10);
  }
}

TEST(Dopri, OneStepModeAndStepEventPoll) {
  for (ExplicitMethod m : {kRunDopri5, kRunDopri8}) {
    SCOPED_TRACE(methodName(m));
    cleanStart();
    Ode o;
    o.f = [](double, const double* y, double* f) { f[0] = -y[0]; };
    Call call(m, o, {1.0}, 1e-6, 1e-6);
    call.info.info[2] = 1;
    ASSERT_EQ(call.run(), 0);
    EXPECT_EQ(call.idid, IDID_STEP);
    EXPECT_EQ(call.stats.NSTEP, 1);
    EXPECT_GT(call.t, 0.0);
    EXPECT_LT(call.t, 1.0);
    EXPECT_EQ(call.settings.HLAST, call.t);
    // The poll after the third step reports an event: the call returns
    // there with IDID 5, in one-step mode too.
    for (int oneStep : {0, 1}) {
      cleanStart();
      Ode q;
      q.f = o.f;
      q.pollEventAt = 3;
      Call polled(m, q, {1.0}, 1e-6, 1e-6);
      polled.info.info[2] = oneStep;
      polled.info.info[17] = 1;
      polled.tout = 10.0;
      for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(polled.run(), 0);
        if (polled.idid != IDID_STEP) break;
        polled.info.info[0] = 1;
      }
      EXPECT_EQ(polled.idid, IDID_STEP_EVENT);
      EXPECT_EQ(polled.stats.NSTEP, 3);
      EXPECT_LT(polled.t, 10.0);
      EXPECT_NEAR(polled.y[0], std::exp(-polled.t), 1e-6);
      // the polls are not evaluations
      EXPECT_EQ(polled.stats.NFE, q.calls);
    }
  }
}

TEST(Dopri, OutputGridMuchFinerThanTheStepReturnsMinusFive) {
  for (ExplicitMethod m : {kRunDopri5, kRunDopri8}) {
    SCOPED_TRACE(methodName(m));
    cleanStart();
    Ode o;
    o.f = [](double, const double*, double* f) { f[0] = 1.0; };
    Call call(m, o, {0.0}, 1e-6, 1e-6);
    int k = 0, firstWarning = 0;
    for (k = 1; k <= 400 && firstWarning == 0; ++k) {
      call.tout = 1e-3 * k;
      ASSERT_EQ(call.run(), 0);
      if (call.idid == IDID_INTERVAL) firstWarning = k;
      call.info.info[0] = 1;
    }
    EXPECT_GT(firstWarning, 100);
    EXPECT_LT(firstWarning, 250);
    EXPECT_NEAR(call.y[0], call.t, 1e-12);
  }
}

TEST(ExplicitMethods, FirstCallAtTheOutputPointLeavesTheStartingStepToTheNext) {
  // A first call with TOUT = T only evaluates f; the next call must still
  // choose its starting step instead of taking what the work array held in
  // the slot of the step (0 in a fresh array, anything after other use).
  struct Case {
    ExplicitMethod m;
    int stepSlot;  // 0-based RWORK index of the step to try next, n = 1
    int firstIdid;
  };
  for (const Case& c : {Case{kRunDopri5, 1, IDID_TSTOP}, Case{kRunDopri8, 1, IDID_TSTOP},
                        Case{kRunGrk4t, 0, IDID_TOUT}, Case{kRunDeabm, 10, IDID_TSTOP}}) {
    for (double stale : {0.0, 1e-30, -5.0}) {
      for (double target : {1.0, -1.0}) {  // no step yet: either direction
        SCOPED_TRACE(std::string(methodName(c.m)) + " " + std::to_string(stale) + " to " +
                     std::to_string(target));
        cleanStart();
        Ode o;
        o.f = [](double, const double* y, double* f) { f[0] = -y[0]; };
        Call call(c.m, o, {1.0}, 1e-6, 1e-6);
        call.rwork[c.stepSlot] = stale;
        call.tout = 0.0;
        ASSERT_EQ(call.run(), 0);
        EXPECT_EQ(call.idid, c.firstIdid);
        EXPECT_EQ(call.t, 0.0);
        EXPECT_EQ(o.calls, 1);
        call.info.info[0] = 1;
        call.tout = target;
        ASSERT_EQ(call.run(), 0);
        EXPECT_TRUE(call.idid == IDID_TSTOP || call.idid == IDID_TOUT) << call.idid;
        EXPECT_EQ(call.t, target);
        EXPECT_NEAR(call.y[0], std::exp(-target), 1e-5);
        EXPECT_LT(call.stats.NSTEP, 60);
      }
    }
  }
}

TEST(ExplicitMethods, NotANumberFromTheModelEndsTheCallInsteadOfLooping) {
  // A model that yields NaN beyond some point: the error estimate is NaN,
  // which no step size cures. The step must shrink until the method gives
  // up, not accept the NaN, and not loop for ever: the Runge-Kutta methods
  // with their step-size failure -6; DEABM, whose smallest step otherwise
  // raises the tolerances with -2 (which would repeat at the same time for
  // ever), ends the call as after a failed evaluation.
  struct Case {
    ExplicitMethod m;
    bool fatal;
  };
  for (const Case& c : {Case{kRunDopri5, false}, Case{kRunDopri8, false}, Case{kRunGrk4t, false},
                        Case{kRunDeabm, true}}) {
    SCOPED_TRACE(methodName(c.m));
    cleanStart();
    Ode o;
    o.f = [](double t, const double* y, double* f) { f[0] = t > 0.5 ? std::nan("") : -y[0]; };
    o.failAtCall = 200000;  // bounds a looping method: the call then fails
    Call call(c.m, o, {1.0}, 1e-6, 1e-6);
    int result = 0;
    for (int calls = 0; calls < 50; ++calls) {
      result = call.run();
      if (result != 0 || call.idid != IDID_TOL_SMALL) break;
      call.info.info[0] = 1;
    }
    if (c.fatal) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(call.info.info[0], -1);
      EXPECT_EQ(call.t, 0.0);  // a fatal return leaves T and Y as they came
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(call.idid, IDID_ERROR_TEST);
      EXPECT_LT(call.t, 0.5 + 1e-6);
      EXPECT_GT(call.t, 0.5 - 1e-3);
    }
    EXPECT_NEAR(call.y[0], std::exp(-call.t), 1e-5);
    EXPECT_LT(o.calls, 200000);
  }
}

TEST(Dopri, VanishingWeightReturnsMinusThreeAndGoesOnWithAPositiveAbsoluteTolerance) {
  for (ExplicitMethod m : {kRunDopri5, kRunDopri8}) {
    SCOPED_TRACE(methodName(m));
    cleanStart();
    Ode o;
    o.f = [](double t, const double*, double* f) { f[0] = t >= 0.5 ? 1.0 : 0.0; };
    Call call(m, o, {0.0}, 1e-6, 0.0);  // y = 0, ATOL = 0: a pure relative test on 0
    ASSERT_EQ(call.run(), 0);
    EXPECT_EQ(call.idid, IDID_BAD_WEIGHT);
    EXPECT_EQ(call.info.info[0], -1);
    EXPECT_EQ(call.t, 0.0);
    call.info.info[0] = 1;
    call.atol[0] = 1e-8;
    ASSERT_EQ(call.run(), 0);
    EXPECT_EQ(call.idid, IDID_TSTOP);
    EXPECT_EQ(call.t, 1.0);
    EXPECT_NEAR(call.y[0], 0.5, 1e-6);
    EXPECT_EQ(errors(), "");
  }
}

TEST(Dopri, ContinuationBackTowardsTheStart) {
  // These entries have no direction check: a continuation call with TOUT
  // behind T integrates backwards.
  for (ExplicitMethod m : {kRunDopri5, kRunDopri8}) {
    SCOPED_TRACE(methodName(m));
    cleanStart();
    Ode o;
    o.f = [](double, const double* y, double* f) { f[0] = -y[0]; };
    Call call(m, o, {1.0}, 1e-8, 1e-8);
    ASSERT_EQ(call.runTo(1.0), IDID_TSTOP);
    call.info.info[0] = 1;
    // Step by step back: every step is of the size the control had
    // reached (about 0.1 at this tolerance), none at the floor of the step.
    call.info.info[2] = 1;
    call.tout = 0.25;
    for (int k = 0; k < 100 && call.t != 0.25; ++k) {
      SCOPED_TRACE(k);
      const double before = call.t;
      ASSERT_EQ(call.run(), 0);
      EXPECT_TRUE(call.idid == IDID_STEP || (call.idid == IDID_TSTOP && call.t == 0.25));
      EXPECT_GT(before - call.t, 1e-2);
      EXPECT_NEAR(call.y[0], std::exp(-call.t), 1e-7);
    }
    EXPECT_EQ(call.t, 0.25);
    EXPECT_NEAR(call.y[0], std::exp(-0.25), 1e-6);
    EXPECT_LT(call.stats.NSTEP, 200);
  }
}

TEST(Dopri, FailedEvaluationEndsTheCall) {
  for (ExplicitMethod m : {kRunDopri5, kRunDopri8}) {
    SCOPED_TRACE(methodName(m));
    cleanStart();
    Ode o;
    o.f = [](double, const double* y, double* f) { f[0] = -y[0]; };
    o.failAtCall = 20;
    Call call(m, o, {1.0}, 1e-6, 1e-6);
    EXPECT_EQ(call.run(), 1);
    EXPECT_EQ(call.info.info[0], -1);
    EXPECT_EQ(errors(), "");
    EXPECT_LT(call.t, 1.0);
  }
}

// ---------------------------------------------------------------------------
// GRK4T on stiff problems
// ---------------------------------------------------------------------------

TEST(Grk4t, ProtheroRobinsonWithStepsFarAboveTheStiffTimeScale) {
  // y' = -1000 (y - cos t) - sin t, y(0) = 1: y = cos t. The explicit time
  // dependence is followed only when the time-derivative terms are in.
  for (bool analytic : {false, true}) {
    SCOPED_TRACE(analytic);
    cleanStart();
    Ode o;
    o.f = [](double t, const double* y, double* f) {
      f[0] = -1000.0 * (y[0] - std::cos(t)) - std::sin(t);
    };
    if (analytic) o.jac = [](double, const double*, double* j) { j[0] = -1000.0; };
    Call call(kRunGrk4t, o, {1.0}, 1e-4, 1e-4);
    const int idid = call.runTo(10.0);
    EXPECT_TRUE(idid == IDID_TSTOP || idid == IDID_TOUT) << idid;
    EXPECT_EQ(call.t, 10.0);
    EXPECT_NEAR(call.y[0], std::cos(10.0), 1e-4);
    // an average step ten times the stiff time scale 1e-3 and more
    EXPECT_LT(call.stats.NSTEP, 1000);
    EXPECT_EQ(call.stats.NJE, call.stats.NSTEP);  // one Jacobian per step
  }
}

TEST(Grk4t, HiresAgainstThePublishedReference) {
  const MethodProblem& p = *methodProblem("hires");
  for (bool analytic : {false, true}) {
    SCOPED_TRACE(analytic);
    cleanStart();
    MethodRunOptions o = protocol(p, p.rtol);
    o.analyticJac = analytic;
    MethodRun run;
    ASSERT_TRUE(runExplicitMethod(kRunGrk4t, p, o, &run)) << run.message;
    EXPECT_EQ(run.out[0].t, p.tout[0]);
    const double e = methodScaledError(p, run.out[0].y, p.yref);
    EXPECT_LT(e, 20.0);
  }
}

TEST(Grk4t, EvaluationsPerStepAndJacobian) {
  // One Jacobian per step (a rejected attempt reuses it); per attempt two
  // stage evaluations; per step f at the new point and one evaluation for
  // the time derivative; the difference quotients add n per Jacobian.
  for (bool analytic : {false, true}) {
    SCOPED_TRACE(analytic);
    cleanStart();
    Ode o;
    o.n = 2;
    o.f = [](double, const double* y, double* f) {
      f[0] = y[1];
      f[1] = (1.0 - y[0] * y[0]) * y[1] - y[0];
    };
    if (analytic)
      o.jac = [](double, const double* y, double* j) {
        j[0] = 0.0;
        j[1] = -2.0 * y[0] * y[1] - 1.0;
        j[2] = 1.0;
        j[3] = 1.0 - y[0] * y[0];
      };
    Call call(kRunGrk4t, o, {2.0, 0.0}, 1e-5, 1e-5);
    const int idid = call.runTo(20.0);
    EXPECT_TRUE(idid == IDID_TSTOP || idid == IDID_TOUT) << idid;
    const IntegratorStatistics& s = call.stats;
    EXPECT_GT(s.NETF, 0);
    EXPECT_EQ(s.NJE, s.NSTEP);
    EXPECT_EQ(s.NFE, 1 + 2 * (s.NSTEP + s.NETF) + s.NSTEP + s.NJE + (analytic ? 0 : 2 * s.NJE));
    EXPECT_EQ(o.calls, s.NFE);
    EXPECT_NEAR(call.y[0], methodProblem("vdp_mu1")->yref[38], 2e-4);
  }
}

TEST(Grk4t, OutputGridThatCutsNearlyEveryStepReturnsMinusFive) {
  cleanStart();
  Ode o;
  o.f = [](double, const double* y, double* f) { f[0] = -y[0]; };
  Call call(kRunGrk4t, o, {1.0}, 1e-6, 1e-6);
  call.info.info[7] = 1;
  call.settings.H0 = 1e-4;
  int warningAt = 0;
  for (int k = 1; k <= 60 && warningAt == 0; ++k) {
    call.tout = 1e-4 * k;
    ASSERT_EQ(call.run(), 0);
    if (call.idid == IDID_INTERVAL)
      warningAt = k;
    else
      EXPECT_TRUE(call.idid == IDID_TSTOP || call.idid == IDID_TOUT) << call.idid;
    call.info.info[0] = 1;
  }
  EXPECT_GE(warningAt, 12);
  EXPECT_LE(warningAt, 20);
  EXPECT_NEAR(call.y[0], std::exp(-call.t), 1e-9);
  // the integration goes on after the warning
  call.tout = 1.0;
  ASSERT_EQ(call.run(), 0);
  EXPECT_NEAR(call.y[0], std::exp(-1.0), 1e-5);
}

// ---------------------------------------------------------------------------
// DEABM
// ---------------------------------------------------------------------------

TEST(Deabm, VanDerPolCountsFollowTheClassicCode) {
  // DDEABM (SLATEC) with UROUND = 1e-14 on Van der Pol mu = 1, RTOL = ATOL =
  // 1e-6, outputs 1..20 (reference-count data set, variant uround_1e-14):
  // successful steps, evaluations and the interpolated states at every
  // output. The code is deterministic, so a faithful step, order and
  // interpolation logic reproduces the classic code's numbers; the counts
  // are held to 2 % and the states to far below the tolerance.
  struct Reference {
    long nst, nfe;
    double y[2];
  };
  const Reference reference[20] = {{26, 57, {1.5081440795504464, -0.78021827675065336}},
                                   {35, 75, {0.32331011703565571, -1.8329791548043439}},
                                   {53, 112, {-1.8660812355923737, -1.0210439302937933}},
                                   {73, 152, {-1.7417686992362273, 0.62466744174837041}},
                                   {84, 174, {-0.8370770670596055, 1.3070892906687388}},
                                   {95, 197, {1.2790482381048733, 2.4378144225927674}},
                                   {118, 243, {1.9201532800933714, -0.43584031198763634}},
                                   {130, 267, {1.2132326401208959, -0.98781377195300935}},
                                   {141, 290, {-0.41291670625117999, -2.5269086366691744}},
                                   {161, 331, {-2.0083425184048065, 0.032908142020891124}},
                                   {176, 361, {-1.5049753865730076, 0.78444325194060804}},
                                   {188, 385, {-0.31377266532876169, 1.8440230315749901}},
                                   {205, 420, {1.8717701464358185, 0.99759434401605407}},
                                   {224, 458, {1.7386436439487742, -0.62715288331702257}},
                                   {233, 476, {0.83043994962086398, -1.3133620694948673}},
                                   {251, 514, {-1.2913844139019979, -2.423266995948993}},
                                   {274, 560, {-1.9179360993155763, 0.43961938925185007}},
                                   {287, 586, {-1.2082161750706251, 0.99161440296737147}},
                                   {298, 609, {0.42574953653859959, 2.5353575698604516}},
                                   {319, 652, {2.0081506541109309, -0.0425077378705985}}};
  const MethodProblem& p = *methodProblem("vdp_mu1");
  cleanStart();
  MethodRun run;
  ASSERT_TRUE(runExplicitMethod(kRunDeabm, p, protocol(p, p.rtol), &run)) << run.message;
  ASSERT_EQ(run.nout, 20);
  for (int k = 0; k < 20; ++k) {
    SCOPED_TRACE(k + 1);
    const Reference& r = reference[k];
    EXPECT_EQ(run.out[k].idid, IDID_TOUT);
    EXPECT_EQ(run.out[k].ncalls, 1);
    EXPECT_NEAR(run.out[k].nst, r.nst, 0.02 * r.nst);
    EXPECT_NEAR(run.out[k].nfe, r.nfe, 0.02 * r.nfe);
    EXPECT_NEAR(run.out[k].y[0], r.y[0], 1e-9);
    EXPECT_NEAR(run.out[k].y[1], r.y[1], 1e-9);
    EXPECT_LT(methodScaledError(p, run.out[k].y, p.yref + 2 * k), 25.0);
  }
}

TEST(Deabm, CircularTwoBodyOrbitOverTenPeriods) {
  // x'' = -x / r^3 from (1, 0) with velocity (0, 1): the unit circle, period
  // 2 pi, outputs every quarter period up to 20 pi. The orbit stays on the
  // circle (radius and speed 1) within 100 times the tolerance; the angle,
  // whose error adds up over the periods, within 10^4 times.
  for (double tol : {1e-6, 1e-8, 1e-10}) {
    SCOPED_TRACE(tol);
    cleanStart();
    Ode o;
    o.n = 4;
    o.f = [](double, const double* y, double* f) {
      const double r2 = y[0] * y[0] + y[1] * y[1];
      const double r3 = r2 * std::sqrt(r2);
      f[0] = y[2];
      f[1] = y[3];
      f[2] = -y[0] / r3;
      f[3] = -y[1] / r3;
    };
    Call call(kRunDeabm, o, {1.0, 0.0, 0.0, 1.0}, tol, tol);
    double worstRadius = 0.0, worstSpeed = 0.0, worstAngle = 0.0;
    for (int k = 1; k <= 40; ++k) {
      const double tout = k * M_PI / 2.0;
      ASSERT_EQ(call.runTo(tout), IDID_TOUT);
      ASSERT_EQ(call.t, tout);
      const double r = std::hypot(call.y[0], call.y[1]);
      const double v = std::hypot(call.y[2], call.y[3]);
      const double angle = std::remainder(std::atan2(call.y[1], call.y[0]) - tout, 2.0 * M_PI);
      worstRadius = std::fmax(worstRadius, std::fabs(r - 1.0));
      worstSpeed = std::fmax(worstSpeed, std::fabs(v - 1.0));
      worstAngle = std::fmax(worstAngle, std::fabs(angle));
    }
    EXPECT_LT(worstRadius, 100.0 * tol);
    EXPECT_LT(worstSpeed, 100.0 * tol);
    EXPECT_LT(worstAngle, 1e4 * tol);
  }
}

TEST(Deabm, OutputInsideTheLastStepNeedsNoEvaluation) {
  cleanStart();
  Ode o;
  o.f = [](double, const double* y, double* f) { f[0] = -y[0]; };
  Call call(kRunDeabm, o, {1.0}, 1e-8, 1e-8);
  ASSERT_EQ(call.runTo(1.0), IDID_TOUT);
  const double reached = call.settings.TCUR;  // the integrator's own time
  ASSERT_GT(reached, 1.0);
  const int calls = o.calls;
  const int steps = call.stats.NSTEP;
  for (double f : {0.25, 0.5, 1.0}) {
    SCOPED_TRACE(f);
    const double tout = 1.0 + f * (reached - 1.0);
    call.tout = tout;
    ASSERT_EQ(call.run(), 0);
    EXPECT_EQ(call.idid, f == 1.0 ? IDID_TSTOP : IDID_TOUT);
    EXPECT_EQ(call.t, tout);
    EXPECT_NEAR(call.y[0], std::exp(-tout), 1e-8);
    EXPECT_EQ(o.calls, calls);
    EXPECT_EQ(call.stats.NSTEP, steps);
  }
}

TEST(Deabm, StopTimeIsNeverPassed) {
  cleanStart();
  Ode o;
  o.f = [](double, const double* y, double* f) { f[0] = -y[0]; };
  Call call(kRunDeabm, o, {1.0}, 1e-8, 1e-8);
  call.info.info[3] = 1;
  for (double stop : {0.3, 0.7, 1.3}) {
    SCOPED_TRACE(stop);
    call.settings.TSTOP = stop;
    call.tout = stop;
    ASSERT_EQ(call.run(), 0);
    EXPECT_TRUE(call.idid == IDID_TSTOP || call.idid == IDID_TOUT) << call.idid;
    EXPECT_EQ(call.t, stop);
    EXPECT_LE(call.settings.TCUR, stop * (1.0 + 1e-13));
    EXPECT_NEAR(call.y[0], std::exp(-stop), 1e-7);
  }
}

TEST(Deabm, StepEventReturnsAtTheIntegratorsTime) {
  cleanStart();
  Ode o;
  o.f = [](double, const double* y, double* f) { f[0] = -y[0]; };
  o.pollEventAt = 4;
  Call call(kRunDeabm, o, {1.0}, 1e-6, 1e-6);
  call.info.info[17] = 1;
  call.tout = 10.0;
  ASSERT_EQ(call.run(), 0);
  EXPECT_EQ(call.idid, IDID_STEP_EVENT);
  EXPECT_EQ(call.stats.NSTEP, 4);
  EXPECT_EQ(call.t, call.settings.TCUR);
  EXPECT_LT(call.t, 10.0);
  EXPECT_NEAR(call.y[0], std::exp(-call.t), 1e-6);
  EXPECT_EQ(o.polls, 4);
  EXPECT_EQ(call.stats.NFE, o.calls);
  // the integration goes on from there
  ASSERT_EQ(call.run(), 0);
  EXPECT_EQ(call.idid, IDID_TOUT);
  EXPECT_NEAR(call.y[0], std::exp(-10.0), 1e-5);
}

TEST(Deabm, MuchWorkAndStiffnessWarnings) {
  struct Case {
    const char* name;
    std::function<void(double, const double*, double*)> f;
    double tol, tout;
    int warning;
  };
  const std::vector<Case> cases = {
      {"long oscillation",
       [](double, const double* y, double* f) {
         f[0] = y[1];
         f[1] = -y[0];
       },
       1e-10, 2000.0, IDID_MUCH_WORK},
      {"stiff",
       [](double t, const double* y, double* f) {
         f[0] = -1e4 * (y[0] - std::cos(t));
         f[1] = -1e4 * (y[1] - std::sin(t));
       },
       1e-6, 100.0, IDID_STIFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cleanStart();
    Ode o;
    o.n = 2;
    o.f = c.f;
    Call call(kRunDeabm, o, {1.0, 0.0}, c.tol, c.tol);
    call.tout = c.tout;
    ASSERT_EQ(call.run(), 0);
    EXPECT_EQ(call.idid, c.warning);
    EXPECT_EQ(call.info.info[0], -1);
    EXPECT_GT(call.t, 0.0);
    EXPECT_LT(call.t, c.tout);
    EXPECT_GE(call.stats.NSTEP + call.stats.NETF, 500);
    EXPECT_LE(call.stats.NSTEP + call.stats.NETF, 502);
    // continuing goes on from there
    const double reached = call.t;
    call.info.info[0] = 1;
    ASSERT_EQ(call.run(), 0);
    EXPECT_GT(call.t, reached);
  }
}

TEST(Deabm, RestartsAtOneTimeAreNotALoop) {
  // Five calls in a row that leave T where it was end with message 24 on
  // the next; a first call (a restart after an event) starts the count
  // afresh.
  cleanStart();
  Ode o;
  o.f = [](double, const double* y, double* f) { f[0] = -y[0]; };
  Call call(kRunDeabm, o, {0.0}, 1e-6, 0.0);  // y = 0 with ATOL 0: weight 0
  for (int k = 1; k <= 5; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(call.run(), 0);
    EXPECT_EQ(call.idid, IDID_BAD_WEIGHT);
    EXPECT_EQ(call.t, 0.0);
    call.info.info[0] = 1;
  }
  EXPECT_EQ(call.run(), 1);
  EXPECT_NE(errors().find("An apparent infinite loop has been detected. The integrator has made\n"
                          "repeated calls (5 times) at time T = 0.000000e+00 and integration has\n"
                          "not advanced."),
            std::string::npos);
  // Restarts at one time instant, as the driver makes them at events.
  cleanStart();
  Call restarted(kRunDeabm, o, {1.0}, 1e-6, 1e-6);
  for (int k = 1; k <= 8; ++k) {
    SCOPED_TRACE(k);
    restarted.info.info[0] = 0;
    restarted.tout = 0.0;
    ASSERT_EQ(restarted.run(), 0);
    EXPECT_EQ(restarted.idid, IDID_TSTOP);
  }
  restarted.info.info[0] = 0;
  EXPECT_EQ(restarted.runTo(1.0), IDID_TOUT);
  EXPECT_EQ(errors(), "");
}

TEST(Deabm, ComponentWithoutToleranceIsGivenTheSmallestOne) {
  cleanStart();
  Ode o;
  o.n = 2;
  o.f = [](double, const double* y, double* f) {
    f[0] = -y[0];
    f[1] = -y[1];
  };
  Call call(kRunDeabm, o, {1.0, 1.0}, 1e-6, 1e-6);
  call.rtol[1] = call.atol[1] = 0.0;
  ASSERT_EQ(call.run(), 0);
  EXPECT_EQ(call.idid, IDID_TOL_SMALL);
  EXPECT_EQ(call.t, 0.0);
  EXPECT_EQ(call.rtol[1], 4.0 * machineConstants.UROUND);
  EXPECT_EQ(call.rtol[0], 1e-6);
}

// ---------------------------------------------------------------------------
// The numbered messages of the four entries
// ---------------------------------------------------------------------------

TEST(ExplicitMessages, RefusedArgumentsPrintTheirMessage) {
  struct Case {
    ExplicitMethod m;
    const char* name;
    bool continuation;  // refused on the call after a first one to t = 1
    std::function<void(Call&)> setup;
    const char* message;
  };
  const char* info = "Some element of INFO vector is not zero or one.\n";
  const char* neq = "Number of equations NEQ (=0) <= 0.\n";
  const char* rtol = "Some element of relative tolerance vector RTOL is < 0.\n";
  const char* atol = "Some element of absolute tolerance vector ATOL is < 0.\n";
  const char* minusOne = "INFO(1) = -1. May have one of the following reasons:\n";
  const char* same =
      "Output time TOUT is equal to starting time T (=1.000000e+00).\nThis is not "
      "allowed on continuation calls.\n";
  auto shortReal = [](Call& c) { c.lrw -= 1; };
  auto shortInt = [](Call& c) { c.liw -= 1; };
  const std::vector<Case> cases = {
      // DEABM
      {kRunDeabm, "INFO(3) = 2", false, [](Call& c) { c.info.info[2] = 2; }, info},
      {kRunDeabm, "INFO(18) = 2", false, [](Call& c) { c.info.info[17] = 2; }, info},
      {kRunDeabm, "NEQ = 0", false, [](Call& c) { c.neq = 0; }, neq},
      {kRunDeabm, "RWORK one short", false, shortReal,
       "Length needed for double precision work array DUM is 151,\nexceeds actual length = 150.\n"},
      {kRunDeabm, "IWORK one short", false, shortInt,
       "Length needed for integer work array IDUM is 50,\nexceeds actual length = 49.\n"},
      {kRunDeabm, "RTOL < 0", false, [](Call& c) { c.rtol[0] = -1.0; }, rtol},
      {kRunDeabm, "ATOL < 0", false, [](Call& c) { c.atol[0] = -1.0; }, atol},
      {kRunDeabm, "no tolerance at all", false, [](Call& c) { c.rtol[0] = c.atol[0] = 0.0; },
       "All elements of relative and absolute tolerance vectors\nRTOL and ATOL are zero.\n"},
      {kRunDeabm, "TSTOP before TOUT", false,
       [](Call& c) {
         c.info.info[3] = 1;
         c.settings.TSTOP = 0.5;
       },
       "INFO(4) = 1 and TSTOP (=5.000000e-01) before TOUT (=1.000000e+00).\n"},
      {kRunDeabm, "TSTOP before T", false,
       [](Call& c) {
         c.info.info[3] = 1;
         c.settings.TSTOP = -1.0;
       },
       "INFO(4)=1 and TSTOP (=-1.000000e+00) before actual\ntime instant T (=0.000000e+00).\n"},
      {kRunDeabm, "INFO(1) = -1", false, [](Call& c) { c.info.info[0] = -1; }, minusOne},
      {kRunDeabm, "T = TOUT", true, [](Call& c) { c.tout = 1.0; }, same},
      {kRunDeabm, "T changed", true, [](Call& c) { c.t = 1.5; },
       "Not allowed to change the value of the actual time instant T.\nT was changed from "
       "1.000000e+00 to 1.500000e+00.\n"},
      {kRunDeabm, "direction changed", true, [](Call& c) { c.tout = 0.5; },
       "The direction of integration was changed at time TOUT = 5.000000e-01,\nwithout "
       "restarting the code.\n"},
      {kRunDeabm, "five calls without progress", false,
       [](Call& c) {
         c.y[0] = 0.0;  // with ATOL 0 the error weight is 0: IDID -3 where it started
         c.atol[0] = 0.0;
         for (int k = 0; k < 5; ++k) {
           ASSERT_EQ(c.run(), 0);
           ASSERT_EQ(c.idid, IDID_BAD_WEIGHT);
           c.info.info[0] = 1;
         }
       },
       "An apparent infinite loop has been detected. The integrator has made\nrepeated calls (5 "
       "times) at time T = 0.000000e+00 and integration has\nnot advanced. Check the way you "
       "have set the parameters for the\ncall to the code, particularly INFO(1).\n"},
      // DOPRI5 and DOPRI8
      {kRunDopri5, "INFO(1) = 2", false, [](Call& c) { c.info.info[0] = 2; }, info},
      {kRunDopri5, "INFO(3) = 2", false, [](Call& c) { c.info.info[2] = 2; }, info},
      {kRunDopri5, "NEQ = 0", false, [](Call& c) { c.neq = 0; }, neq},
      {kRunDopri5, "RWORK too short", false, [](Call& c) { c.lrw = 11; },
       "Length needed for double precision work array DUM is 12,\nexceeds actual length = 11.\n"},
      {kRunDopri8, "RWORK too short", false, [](Call& c) { c.lrw = 13; },
       "Length needed for double precision work array DUM is 14,\nexceeds actual length = 13.\n"},
      {kRunDopri5, "IWORK one short", false, shortInt,
       "Length needed for integer work array IDUM is 6,\nexceeds actual length = 5.\n"},
      {kRunDopri8, "RTOL < 0", false, [](Call& c) { c.rtol[0] = -1.0; }, rtol},
      {kRunDopri5, "ATOL < 0", false, [](Call& c) { c.atol[0] = -1.0; }, atol},
      {kRunDopri8, "INFO(1) = -1", false, [](Call& c) { c.info.info[0] = -1; }, minusOne},
      {kRunDopri5, "after -6 without a larger tolerance", false,
       [](Call& c) {
         ode->f = [](double, const double*, double* f) { f[0] = std::nan(""); };
         ASSERT_EQ(c.run(), 0);
         ASSERT_EQ(c.idid, IDID_ERROR_TEST);
         errors();
         c.info.info[0] = 1;
       },
       minusOne},
      {kRunDopri8, "after -3 with ATOL still 0", false,
       [](Call& c) {
         c.y[0] = 0.0;
         c.atol[0] = 0.0;
         ASSERT_EQ(c.run(), 0);
         ASSERT_EQ(c.idid, IDID_BAD_WEIGHT);
         errors();
         c.info.info[0] = 1;
       },
       minusOne},
      {kRunDopri5, "T = TOUT", true, [](Call& c) { c.tout = 1.0; }, same},
      {kRunDopri8, "T = TOUT", true, [](Call& c) { c.tout = 1.0; }, same},
      // GRK4T
      {kRunGrk4t, "INFO(1) = -1", false, [](Call& c) { c.info.info[0] = -1; }, minusOne},
      {kRunGrk4t, "INFO(8) = 2", false, [](Call& c) { c.info.info[7] = 2; }, info},
      {kRunGrk4t, "NEQ = 0", false, [](Call& c) { c.neq = 0; }, neq},
      {kRunGrk4t, "RWORK one short", false, shortReal,
       "Length needed for double precision work array DUM is 11,\nexceeds actual length = 10.\n"},
      {kRunGrk4t, "IWORK one short", false, shortInt,
       "Length needed for integer work array IDUM is 14,\nexceeds actual length = 13.\n"},
      {kRunGrk4t, "RTOL < 0", false, [](Call& c) { c.rtol[0] = -1.0; }, rtol},
      {kRunGrk4t, "ATOL < 0", false, [](Call& c) { c.atol[0] = -1.0; }, atol},
      {kRunGrk4t, "both tolerances 0", false, [](Call& c) { c.rtol[0] = c.atol[0] = 0.0; },
       "Some element of error weight vector WT is <= 0.0\n"},
      {kRunGrk4t, "never started", false, [](Call& c) { c.info.info[0] = 1; },
       "INFO(1) = 1, but integrator was not initialized.\n"},
      {kRunGrk4t, "TSTOP before TOUT", false,
       [](Call& c) {
         c.info.info[3] = 1;
         c.settings.TSTOP = 0.5;
       },
       "INFO(4) = 1 and TSTOP (=5.000000e-01) before TOUT (=1.000000e+00).\n"},
      {kRunGrk4t, "HMAX = 0", false, [](Call& c) { c.info.info[6] = 1; },
       "Maximum step size HMAX (=0.000000e+00) < 0.0.\n"},
      {kRunGrk4t, "H0 = 0", false, [](Call& c) { c.info.info[7] = 1; },
       "INFO(8)=1 and required initial stepsize H0=0.0\n"},
      {kRunGrk4t, "TSTOP before T", false,
       [](Call& c) {
         c.info.info[3] = 1;
         c.settings.TSTOP = -1.0;
       },
       "INFO(4)=1 and TSTOP (=-1.000000e+00) before actual\ntime instant T (=0.000000e+00).\n"},
      {kRunGrk4t, "direction changed", true, [](Call& c) { c.tout = 0.5; },
       "The direction of integration was changed at time TOUT = 5.000000e-01,\nwithout "
       "restarting the code.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(methodName(c.m)) + ": " + c.name);
    cleanStart();
    Ode o;
    o.f = [](double, const double* y, double* f) { f[0] = -y[0]; };
    Call call(c.m, o, {1.0}, 1e-6, 1e-6);
    if (c.continuation) {
      ASSERT_GE(call.runTo(1.0), 2);
      ASSERT_EQ(call.t, 1.0);
      errors();
    }
    c.setup(call);
    const double t = call.t, y = call.y[0];
    EXPECT_EQ(call.run(), 1);
    EXPECT_EQ(call.info.info[0], -1);
    EXPECT_EQ(call.t, t);
    EXPECT_EQ(call.y[0], y);
    const std::string e = errors();
    EXPECT_EQ(e.find("\n... Error message from"), 0u) << e;
    EXPECT_NE(e.find(c.message), std::string::npos) << e;
  }
}

TEST(ExplicitOneStep, EveryStepReturnsUntilTheOutputPoint) {
  // INFO(3) = 1 (the driver's grid 3): each call returns after one step with
  // IDID 1 and the solution there, until TOUT is reached.
  for (ExplicitMethod m : {kRunDeabm, kRunDopri5, kRunDopri8, kRunGrk4t}) {
    SCOPED_TRACE(methodName(m));
    cleanStart();
    Ode o;
    o.f = [](double, const double* y, double* f) { f[0] = -y[0]; };
    Call call(m, o, {1.0}, 1e-6, 1e-6);
    call.info.info[2] = 1;
    call.tout = 10.0;
    int returns = 0;
    double last = 0.0;
    for (; returns < 1000; ++returns) {
      ASSERT_EQ(call.run(), 0);
      if (call.idid != IDID_STEP) break;
      EXPECT_GT(call.t, last);
      EXPECT_LT(call.t, 10.0);
      EXPECT_NEAR(call.y[0], std::exp(-call.t), 1e-5);
      last = call.t;
    }
    EXPECT_TRUE(call.idid == IDID_TSTOP || call.idid == IDID_TOUT) << call.idid;
    EXPECT_EQ(call.t, 10.0);
    EXPECT_NEAR(call.y[0], std::exp(-10.0), 1e-5);
    EXPECT_GT(returns, 3);
    // one return per step (DEABM interpolates the output from the step past it)
    EXPECT_GE(call.stats.NSTEP, returns);
    EXPECT_LE(call.stats.NSTEP, returns + 1);
  }
}
