// The extrapolation solver MEXX (method 10): ODE problems with known
// solutions (y' = y, the Arenstorf orbit), the planar pendulum in HDAE form
// called directly and as a fixture model through the DSblock interface and
// the integration driver, the planned number of rows, the counters, the
// numbered refusals and IDID results, and the mended faults (no state
// events, no step cap from the first interval, no projection of an ODE
// model, the end of an interval at large times). The boiler run with MEXX
// is refused with message 45.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/classic.h"
#include "driver/msg.h"
#include "dsblock/dsblock.h"
#include "dsblock/work.h"
#include "integration/aadsbs.h"
#include "integration/drvcommon.h"
#include "methods/machconst.h"
#include "methods/method.h"
#include "methods/mexx/mexx_impl.h"
#include "methods/services.h"
#include "tests/driverfixture.h"
#include "tests/method_problems.h"
#include "tests/method_runner.h"
#include "tests/testutil.h"

namespace {

// ---------------------------------------------------------------------------
// Problems, written as the integration driver's problem function behaves:
// the requested parts one behind the other in F.
// ---------------------------------------------------------------------------
const double kG = 9.81;

// The calls the method made, by kind.
struct Calls {
  int counted = 0;   // calls MEXX must count in NFE
  int jacobian = 0;  // calls of its difference quotients (not counted)
  int bases = 0;     // all parts at once outside a poll: the Jacobian's base point
  int polls = 0;
  int firstK = 0;             // planned rows at the first call of the problem function
  int failAt = 0;             // > 0: the call with this number fails fatally
  double eventAfter = 1e300;  // the model asks for a step event once t passes this
};
Calls calls;
int callNumber = 0;

void note(const ModelCallControl* ctrl, const int* sel) {
  if (++callNumber == 1) calls.firstK = mexxState.k;
  if (ctrl->eventPoll == 1)
    ++calls.polls;
  else if (jacobianFlag != 0)
    ++calls.jacobian;
  else if (sel[0] != 0 && sel[1] != 0 && sel[2] != 0)
    ++calls.bases;
  else
    ++calls.counted;
}

// y' = y (one component), or any right-hand side of a problem record.
const MethodProblem* odeProblem = nullptr;
void growth(double, const double* y, double* f) { f[0] = y[0]; }

int odeF(ModelCallControl* ctrl, const int* sel, const double* t, const double* y, double* f,
         double*, int*) {
  note(ctrl, sel);
  if (calls.failAt > 0 && callNumber == calls.failAt) return 1;
  if (ctrl->eventPoll == 1) {
    ctrl->eventPoll = *t > calls.eventAfter ? 1 : 0;
    return 0;
  }
  if (sel[0] != 0) odeProblem->f(*t, y, f);
  return 0;
}

// The pendulum of length 1 in HDAE form: y = (p1, p2, v1, v2, lambda);
// F_1 = (v, -lambda p - g e2), F_4 = p.v (the velocity constraint that
// determines lambda), F_5 = |p|^2 - 1.
int pendulumF(ModelCallControl* ctrl, const int* sel, const double* t, const double* y, double* f,
              double*, int*) {
  note(ctrl, sel);
  if (ctrl->eventPoll == 1) {
    ctrl->eventPoll = *t > calls.eventAfter ? 1 : 0;
    return 0;
  }
  int k = 0;
  if (sel[0] != 0) {
    f[k++] = y[2];
    f[k++] = y[3];
    f[k++] = -y[4] * y[0];
    f[k++] = -y[4] * y[1] - kG;
  }
  if (sel[1] != 0) f[k++] = y[0] * y[2] + y[1] * y[3];
  if (sel[2] != 0) f[k++] = y[0] * y[0] + y[1] * y[1] - 1.0;
  return 0;
}

// ---------------------------------------------------------------------------
// Direct calls of the entry
// ---------------------------------------------------------------------------
FILE* errorOut = nullptr;

struct MexxRun : df::MethodCallState {
  IntegratorMexxProblem f;
  int dims[3];

  MexxRun(IntegratorMexxProblem fn, int nf1, int nf4, int nf5, std::vector<double> y0, double tol,
          int km = 12)
      : f(fn), dims{nf1, nf4, nf5} {
    y = std::move(y0);
    df::methodCleanStartOneStream(&errorOut);
    mexxReset();
    calls = Calls();
    callNumber = 0;
    const int nt = nf1 + nf4 + nf5;
    yp.assign(nf1, 0.0);
    rtol.assign(nf1, tol);
    atol.assign(nf1, tol);
    lrw = nf1 + km * (nf4 + 2 * nf1) + 1 + nt * nt + nf1 * (nf4 + nf5) + nf4 * nf4 + 4 * nt;
    liw = nt;
    rwork.assign(lrw, 0.0);
    iwork.assign(liw, 0);
    info.at(INFO_VECTOR_TOL) = 1;
    if (km != 12) {
      info.at(INFO_MAXORD) = 1;
      stats.MAXORD = 2 * km;
    }
  }
  int call(double to) {
    tout = to;
    return mexxDriver(f, dims, &t, y.data(), yp.data(), &tout, &info, rtol.data(), atol.data(),
                      &settings, &stats, &idid, rwork.data(), &lrw, iwork.data(), &liw, &rpar,
                      &ipar, nullptr);
  }
  std::string errors() { return tu::readStream(errorOut); }
};

const MethodProblem kGrowth = methodOdeOnly("growth", 1, growth, 1e-8);

}  // namespace

// y' = y to t = 1 and the Arenstorf orbit over one period, both at 1e-8 as
// ODE models (NF4 = NF5 = 0): e within a few units of the tolerance, the
// orbit back at its start point; nothing is projected, so no Jacobian is
// formed and every problem-function call is an evaluation of a basic step.
TEST(MexxOde, GrowthAndArenstorfAtTightTolerance) {
  {
    odeProblem = &kGrowth;
    MexxRun r(odeF, 1, 0, 0, {1.0}, 1e-8);
    ASSERT_EQ(r.call(1.0), 0) << r.errors();
    EXPECT_EQ(r.idid, IDID_TSTOP);
    EXPECT_EQ(r.t, 1.0);
    EXPECT_LE(std::fabs(r.y[0] - M_E), 10.0 * 1e-8 * M_E);
    EXPECT_NEAR(r.yp[0], M_E, 10.0 * 1e-8 * M_E);
    EXPECT_EQ(r.stats.NJE, 0);
    EXPECT_EQ(calls.jacobian + calls.bases, 0);
    EXPECT_EQ(r.stats.NFE, calls.counted);
    EXPECT_GT(r.stats.NSTEP, 0);
  }
  // The orbit passes the moon at the start and at the end of its period;
  // the errors of those steps (the error per step is held at the
  // tolerance) grow by about 1e4 over the orbit. What is claimed: the
  // global error falls with the tolerance, and at 1e-8 it stays below 1e-3.
  odeProblem = methodProblem("arenstorf");
  ASSERT_NE(odeProblem, nullptr);
  const MethodProblem& p = *odeProblem;
  double error[2] = {0.0, 0.0};
  for (int i = 0; i < 2; ++i) {
    const double tol = i == 0 ? 1e-8 : 1e-10;
    MexxRun r(odeF, 4, 0, 0, std::vector<double>(p.y0, p.y0 + 4), tol);
    ASSERT_EQ(r.call(p.tout[0]), 0) << r.errors();
    EXPECT_EQ(r.idid, IDID_TSTOP);
    EXPECT_EQ(r.t, p.tout[0]);
    for (int c = 0; c < 4; ++c) error[i] = std::fmax(error[i], std::fabs(r.y[c] - p.yref[c]));
    EXPECT_EQ(r.stats.NJE, 0);
    EXPECT_EQ(r.stats.NFE, calls.counted);
    std::printf("arenstorf %g: NSTEP %d NETF %d NFE %d error %.3g\n", tol, r.stats.NSTEP,
                r.stats.NETF, r.stats.NFE, error[i]);
  }
  EXPECT_LE(error[0], 1e-3);
  EXPECT_LE(error[1], error[0] / 30.0);
}

// The first step plans trunc(1.5 - 0.6*log10(TOLMIN)) rows, at most KM - 2
// and at least 3; a small table keeps the rows inside it.
TEST(MexxRows, StartingNumberOfRows) {
  struct Case {
    double tolmin;
    int km, k;
  };
  for (const Case& c :
       {Case{1e-6, 12, 5}, Case{1e-2, 12, 3}, Case{1e-10, 12, 7}, Case{1e-20, 12, 10},
        Case{1e-6, 4, 3}, Case{1e-6, 3, 2}, Case{1e-6, 2, 2}}) {
    SCOPED_TRACE(std::to_string(c.tolmin) + " KM " + std::to_string(c.km));
    EXPECT_EQ(mexxStartRows(c.tolmin, c.km), c.k);
  }
  // The same through the entry: TOLMIN = RTOL + ATOL of the tightest pair.
  odeProblem = &kGrowth;
  for (const Case& c : {Case{0.5e-6, 12, 5}, Case{0.5e-2, 12, 3}}) {
    MexxRun r(odeF, 1, 0, 0, {1.0}, c.tolmin);
    ASSERT_EQ(r.call(1.0), 0) << r.errors();
    EXPECT_EQ(calls.firstK, c.k) << c.tolmin;
  }
  // A table of 3 rows (MAXORD 6) never computes a fourth.
  MexxRun r(odeF, 1, 0, 0, {1.0}, 1e-10, 3);
  ASSERT_EQ(r.call(1.0), 0) << r.errors();
  EXPECT_LE(r.stats.ORDLAST, 6);
  EXPECT_NEAR(r.y[0], M_E, 1e-8);
}

// The pendulum: after every accepted step the position and velocity
// constraints hold within the tolerance, lambda is the one the motion
// needs, one Jacobian is formed for every projection (the start and each
// accepted step), and after one period the pendulum is back at rest in the
// horizontal: its vertical velocity, which changes at g there, gives the
// period error.
TEST(MexxPendulum, ConstraintsPeriodAndJacobians) {
  const double tol = 1e-6;
  MexxRun r(pendulumF, 4, 1, 1, {1.0, 0.0, 0.0, 0.0, 0.0}, tol);
  r.info.at(INFO_ONE_STEP) = 1;
  const double period = df::pendulumPeriod(kG);
  int accepted = 0;
  double worstDrift = 0.0, worstVelocity = 0.0;
  while (r.t < period) {
    ASSERT_EQ(r.call(period), 0) << r.errors();
    ASSERT_TRUE(r.idid == IDID_STEP || r.idid == IDID_TSTOP) << r.idid;
    ++accepted;
    const double* y = r.y.data();
    worstDrift = std::fmax(worstDrift, std::fabs(std::hypot(y[0], y[1]) - 1.0));
    worstVelocity = std::fmax(worstVelocity, std::fabs(y[0] * y[2] + y[1] * y[3]));
    // lambda = |v|^2 - g p2 on the constraints
    const double lambda = y[2] * y[2] + y[3] * y[3] - kG * y[1];
    EXPECT_NEAR(y[4], lambda, 1e-3 * (1.0 + std::fabs(lambda))) << r.t;
    ASSERT_LT(accepted, 5000);
  }
  EXPECT_EQ(r.idid, IDID_TSTOP);
  EXPECT_EQ(r.t, period);
  EXPECT_LE(worstDrift, tol);
  EXPECT_LE(worstVelocity, tol);
  EXPECT_NEAR(r.y[0], 1.0, 1e-4);
  EXPECT_NEAR(r.y[1], 0.0, 1e-4);
  EXPECT_LE(std::fabs(r.y[3]) / kG, 1e-4) << "period error";
  // One Jacobian per projection: at the start and for every table that
  // passed, which is then accepted or, projected too far from the
  // extrapolation, rejected (counted in NETF).
  EXPECT_GE(r.stats.NJE, accepted + 1);
  EXPECT_LE(r.stats.NJE, accepted + 1 + r.stats.NETF);
  EXPECT_EQ(r.stats.NJE, calls.bases);
  EXPECT_EQ(r.stats.NFE, calls.counted);
  EXPECT_GE(r.stats.NSTEP, accepted + r.stats.NETF);
  std::printf("pendulum 1e-6: %d steps, NSTEP %d NETF %d NCFN %d NFE %d NJE %d drift %.2g\n",
              accepted, r.stats.NSTEP, r.stats.NETF, r.stats.NCFN, r.stats.NFE, r.stats.NJE,
              worstDrift);
}

// ---------------------------------------------------------------------------
// Refusals and IDID results
// ---------------------------------------------------------------------------

// Each refusal prints its numbered message, returns 1 with INFO(1) = -1 and
// leaves T and Y alone.
TEST(MexxRefusals, NumberedMessages) {
  struct Case {
    const char* what;
    void (*prepare)(MexxRun& r);
    const char* message;
  };
  const std::vector<Case> cases = {
      {"INFO(1) in the error state", [](MexxRun& r) { r.info.at(INFO_START) = -1; },
       "Some element of INFO vector is not zero or one.\n"},
      {"INFO(20) not 0 or 1", [](MexxRun& r) { r.info.at(20) = 2; },
       "Some element of INFO vector is not zero or one.\n"},
      {"no differential unknowns", [](MexxRun& r) { r.dims[0] = 0; },
       "Number of equations NEQ (=0) <= 0.\n"},
      {"RWORK one short", [](MexxRun& r) { --r.lrw; },
       "Length needed for double precision work array DUM is 182,\nexceeds actual length = "
       "181"},
      {"IWORK one short", [](MexxRun& r) { --r.liw; },
       "Length needed for integer work array IDUM is 6,\nexceeds actual length = 5"},
      {"negative RTOL", [](MexxRun& r) { r.rtol[3] = -1e-6; }, "RTOL"},
      {"negative ATOL", [](MexxRun& r) { r.atol[3] = -1e-6; }, "ATOL"},
      {"all tolerances zero",
       [](MexxRun& r) {
         r.rtol.assign(4, 0.0);
         r.atol.assign(4, 0.0);
       },
       "RTOL"},
      {"HMAX not positive",
       [](MexxRun& r) {
         r.info.at(INFO_HMAX) = 1;
         r.settings.HMAX = 0.0;
       },
       "HMAX"},
      {"TOUT not after T", [](MexxRun& r) { r.t = 2.0; },
       "Next output time TOUT (=1.000000e+00) before last\noutput time T (=2.000000e+00).\n"},
      {"H0 zero", [](MexxRun& r) { r.info.at(INFO_H0) = 1; },
       "INFO(8)=1 and required initial stepsize H0=0.0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MexxRun r(pendulumF, 4, 1, 1, {1.0, 0.0, 0.0, 0.0, 0.0}, 1e-6);
    c.prepare(r);
    const double t = r.t;
    const std::vector<double> y = r.y;
    EXPECT_EQ(r.call(1.0), 1);
    EXPECT_EQ(r.info.at(INFO_START), -1);
    EXPECT_EQ(r.t, t);
    EXPECT_EQ(r.y, y);
    EXPECT_EQ(callNumber, 0);
    const std::string e = r.errors();
    EXPECT_NE(e.find("\n... Error message from"), std::string::npos) << e;
    EXPECT_NE(e.find(c.message), std::string::npos) << e;
  }
}

// The numbered messages with their texts where the previous case only
// named the key: the catalogue's texts for 6, 7, 8 and 10.
TEST(MexxRefusals, ToleranceAndStepMessagesAreTheCataloguesTexts) {
  struct Case {
    int number;
    void (*prepare)(MexxRun& r);
  };
  for (const Case& c : {Case{6, [](MexxRun& r) { r.rtol[0] = -1.0; }},
                        Case{7, [](MexxRun& r) { r.atol[0] = -1.0; }},
                        Case{8,
                             [](MexxRun& r) {
                               r.rtol.assign(4, 0.0);
                               r.atol.assign(4, 0.0);
                             }},
                        Case{10, [](MexxRun& r) {
                               r.info.at(INFO_HMAX) = 1;
                               r.settings.HMAX = -1.0;
                             }}}) {
    SCOPED_TRACE(c.number);
    MexxRun r(pendulumF, 4, 1, 1, {1.0, 0.0, 0.0, 0.0, 0.0}, 1e-6);
    c.prepare(r);
    EXPECT_EQ(r.call(1.0), 1);
    const std::string got = r.errors();
    msgReset();
    FILE* f = std::tmpfile();
    msgState.errorStream = f;
    msgState.textStream = f;
    const double hmax = -1.0;
    rpderr_(&c.number, &hmax, nullptr);
    const std::string want = tu::readStream(f);
    std::fclose(f);
    EXPECT_EQ(got, want);
  }
}

// Tolerances the method cannot meet are IDID -2 and -3 with result 0 on the
// first call; RTOL = 100*UROUND is not above the limit.
TEST(MexxIdid, ToleranceResultsOnTheFirstCall) {
  odeProblem = &kGrowth;
  {
    MexxRun r(odeF, 1, 0, 0, {1.0}, 1e-6);
    r.rtol[0] = 100.0 * machineConstants.UROUND;
    EXPECT_EQ(r.call(1.0), 0);
    EXPECT_EQ(r.idid, IDID_TOL_SMALL);
    EXPECT_EQ(r.t, 0.0);
  }
  {
    MexxRun r(odeF, 1, 0, 0, {1.0}, 1e-6);
    r.rtol[0] = 1.0000001 * 100.0 * machineConstants.UROUND;
    EXPECT_EQ(r.call(0.1), 0);
    EXPECT_EQ(r.idid, IDID_TSTOP);
  }
  {
    MexxRun r(odeF, 1, 0, 0, {1.0}, 1e-6);
    r.atol[0] = 0.0;
    EXPECT_EQ(r.call(1.0), 0);
    EXPECT_EQ(r.idid, IDID_BAD_WEIGHT);
  }
}

// A fast oscillation takes more than 500 attempts in one call: the 500th
// ends it with IDID -1 after 499 attempts, T at the last accepted step; the
// next call continues from there and reaches TOUT.
const MethodProblem* kFastOscillator() {
  static const MethodProblem p = methodOdeOnly(
      "fast", 2,
      [](double, const double* y, double* f) {
        f[0] = 200.0 * y[1];
        f[1] = -200.0 * y[0];
      },
      1e-8);
  return &p;
}

TEST(MexxIdid, FiveHundredAttemptsEndTheCall) {
  odeProblem = kFastOscillator();
  MexxRun r(odeF, 2, 0, 0, {1.0, 0.0}, 1e-8);
  const double tout = 30.0;
  ASSERT_EQ(r.call(tout), 0) << r.errors();
  ASSERT_EQ(r.idid, IDID_MUCH_WORK);
  EXPECT_EQ(r.stats.NSTEP, 499);
  EXPECT_GT(r.t, 0.0);
  EXPECT_LT(r.t, tout);
  EXPECT_NEAR(r.y[0], std::cos(200.0 * r.t), 1e-5);
  int calls = 1;
  while (r.idid == IDID_MUCH_WORK && calls < 50) {
    ASSERT_EQ(r.call(tout), 0) << r.errors();
    ++calls;
  }
  EXPECT_EQ(r.idid, IDID_TSTOP);
  EXPECT_EQ(r.t, tout);
  EXPECT_NEAR(r.y[0], std::cos(200.0 * tout), 1e-4);
}

// The poll after every accepted step (INFO(18)) returns IDID 5 at the first
// step past the model's request; a fatal problem-function result ends the
// call with IDID -11, result 1 and INFO(1) = -1.
TEST(MexxIdid, StepEventPollAndFatalResult) {
  odeProblem = &kGrowth;
  {
    MexxRun r(odeF, 1, 0, 0, {1.0}, 1e-6);
    r.info.at(INFO_STEP_EVENTS) = 1;
    calls.eventAfter = 2.0;
    ASSERT_EQ(r.call(10.0), 0);
    EXPECT_EQ(r.idid, IDID_STEP_EVENT);
    EXPECT_GT(r.t, 2.0);
    EXPECT_LT(r.t, 10.0);
    EXPECT_NEAR(r.y[0], std::exp(r.t), 1e-5 * std::exp(r.t));
    EXPECT_GT(calls.polls, 0);
    EXPECT_EQ(r.stats.NFE, calls.counted);  // the polls are not evaluations
  }
  {
    MexxRun r(odeF, 1, 0, 0, {1.0}, 1e-6);
    calls.failAt = 7;
    EXPECT_EQ(r.call(1.0), 1);
    EXPECT_EQ(r.idid, IDID_IRES_M2);
    EXPECT_EQ(r.info.at(INFO_START), -1);
  }
}

// ---------------------------------------------------------------------------
// The mended faults
// ---------------------------------------------------------------------------

// Without a given HMAX the step is not capped at the first call's TOUT - T:
// a first interval of 1e-6 (as after an event restart close to an output
// point) leaves the next interval of length 1 to a handful of steps.
TEST(MexxFaults, NoStepCapFromTheFirstInterval) {
  odeProblem = &kGrowth;
  MexxRun r(odeF, 1, 0, 0, {1.0}, 1e-6);
  ASSERT_EQ(r.call(1e-6), 0);
  ASSERT_EQ(r.idid, IDID_TSTOP);
  ASSERT_EQ(r.call(1.0), 0);
  EXPECT_EQ(r.idid, IDID_TSTOP);
  EXPECT_EQ(r.t, 1.0);
  EXPECT_LT(r.stats.NSTEP, 50);
  EXPECT_NEAR(r.y[0], M_E, 1e-5);
  // A given HMAX still caps every step.
  MexxRun capped(odeF, 1, 0, 0, {1.0}, 1e-6);
  capped.info.at(INFO_HMAX) = 1;
  capped.settings.HMAX = 0.01;
  ASSERT_EQ(capped.call(1.0), 0);
  EXPECT_GE(capped.stats.NSTEP, 100);
}

// The end of the interval is judged relative to the times: a first step
// that falls short of TOUT = 101 by less than the rounding of times near
// 100 ends there, with T = TOUT exactly and no further step.
TEST(MexxFaults, EndOfIntervalAtLargeTimes) {
  static const MethodProblem ramp = methodOdeOnly(
      "ramp", 1, [](double, const double*, double* f) { f[0] = 1.0; }, 1e-6);
  odeProblem = &ramp;
  MexxRun r(odeF, 1, 0, 0, {0.0}, 1e-6);
  r.t = 100.0;
  r.info.at(INFO_H0) = 1;
  r.settings.H0 = 1.0 - 3e-14;
  ASSERT_EQ(r.call(101.0), 0) << r.errors();
  EXPECT_EQ(r.idid, IDID_TSTOP);
  EXPECT_EQ(r.t, 101.0);
  EXPECT_EQ(r.stats.NSTEP, 1);
  EXPECT_NEAR(r.y[0], 1.0, 1e-12);
}

// The boiler has 44 indicators: run with MEXX it is refused with message 45
// (before the fault was mended, MEXX integrated straight past its events).
TEST(MexxBoiler, RunIsRefusedWithMessage45) {
  tu::TempDir dir;
  std::string text = tu::readFile(tu::sourceDir() + "/examples/boiler_dsin.txt");
  // The Algorithm line of the example, whatever method it selects.
  const size_t key = text.find("                   # Algorithm    Integration");
  ASSERT_NE(key, std::string::npos);
  const size_t at = text.rfind('\n', key) + 1;
  text.replace(at, key - at, "      10");
  tu::writeFile(dir.file("dsin.txt"), text);
  const tu::RunResult r = tu::runVantrel(dir.path(), {"-s"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("\n... Error message from vantrel\nIntegration will be terminated, since "
                       "actual number of\nindicator signals NZ = 44 is not zero and the choosen\n"
                       "integration method MEXX cannot handle state events.\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("Integration terminated before reaching \"StopTime\" at T = 0"),
            std::string::npos)
      << r.out;
}

// Tolerances below the limit: the first call returns IDID -2 with RTOL
// raised to the smallest value the method accepts, and the call the driver
// makes next (INFO(1) = 1) continues a properly started integration. It
// used to take one step over the whole interval with a single row of the
// table (no error estimate) and report TOUT reached with e off by 0.09.
TEST(MexxFaults, TooSmallToleranceIsRaisedAndTheIntegrationGoesOn) {
  odeProblem = &kGrowth;
  MexxRun r(odeF, 1, 0, 0, {1.0}, 1e-6);
  const double limit = 100.0 * machineConstants.UROUND;
  r.rtol[0] = limit;
  r.atol[0] = 1e-12;
  ASSERT_EQ(r.call(1.0), 0) << r.errors();
  ASSERT_EQ(r.idid, IDID_TOL_SMALL);
  EXPECT_EQ(r.t, 0.0);
  EXPECT_GT(r.rtol[0], limit);
  EXPECT_LE(r.rtol[0], 1.001 * limit);
  EXPECT_EQ(r.info.at(INFO_START), 1);
  ASSERT_EQ(r.call(1.0), 0) << r.errors();
  EXPECT_EQ(r.idid, IDID_TSTOP);
  EXPECT_EQ(r.t, 1.0);
  EXPECT_NEAR(r.y[0], M_E, 1e-9);
  EXPECT_GT(r.stats.ORDLAST, 2);  // more than one row of the table
}

// A model that cannot be evaluated where a step overshoots (y' = -y, not
// a number for y < 0, as a logarithm or a root of y would be): the first
// step of the whole interval swings the midpoint values below 0, and that
// step is rejected like one with a huge error, so the step shrinks. A
// quotient that is not a number used to pass the norm's bound: the step
// grew with every rejection and the run ended at the start with IDID -6.
TEST(MexxFaults, NotANumberRejectsTheStep) {
  static const MethodProblem logDecay = {"log decay",
                                         1,
                                         false,
                                         [](double, const double* y, double* f) {
                                           f[0] = y[0] < 0.0 ? std::nan("") : -y[0]; },
                                         nullptr,
                                         0,
                                         nullptr,
                                         nullptr,
                                         false,
                                         0.0,
                                         nullptr,
                                         1e-6,
                                         nullptr,
                                         0,
                                         nullptr,
                                         0,
                                         nullptr,
                                         0.0,
                                         "exact",
                                         nullptr,
                                         nullptr,
                                         0.0};
  odeProblem = &logDecay;
  MexxRun r(odeF, 1, 0, 0, {1.0}, 1e-8);
  ASSERT_EQ(r.call(10.0), 0) << r.errors();
  EXPECT_EQ(r.idid, IDID_TSTOP);
  EXPECT_EQ(r.t, 10.0);
  EXPECT_NEAR(r.y[0], std::exp(-10.0), 1e-8);
  // The norm counts a quotient that is not a number at its bound.
  const double d[2] = {std::nan(""), 0.0};
  const double tol[2] = {1e-6, 1e-6}, scal[2] = {1.0, 1.0};
  EXPECT_DOUBLE_EQ(mexxNorm(2, d, tol, tol, 1, scal), 1e20 / std::sqrt(2.0));
}

// The pendulum of a model that breaks down at t = 0.5: past it the velocity
// constraint cannot be met (F_4 = 1), so every basic step that reaches
// beyond 0.5 fails and halves the step. The steps close in on 0.5 until
// they no longer change T: the call ends there with IDID -6. There was no
// such end: the step shrank below the rounding of T, steps "accepted"
// without moving and every call ended with IDID -1, which the driver
// answers with the next call, for ever.
TEST(MexxFaults, AStepTooSmallForTheTimeEndsTheIntegration) {
  const IntegratorMexxProblem broken = [](ModelCallControl* ctrl, const int* sel, const double* t,
                                          const double* y, double* f, double* rpar, int* ipar) {
    const int result = pendulumF(ctrl, sel, t, y, f, rpar, ipar);
    if (sel[1] != 0 && *t > 0.5 && ctrl->eventPoll != 1) f[sel[0] != 0 ? 4 : 0] = 1.0;
    return result;
  };
  MexxRun r(broken, 4, 1, 1, {1.0, 0.0, 0.0, 0.0, 0.0}, 1e-6);
  int calls = 0;
  do {
    ASSERT_EQ(r.call(2.0), 0) << r.errors();
    ++calls;
  } while (r.idid == IDID_MUCH_WORK && calls < 20);
  EXPECT_EQ(r.idid, IDID_ERROR_TEST);
  EXPECT_LE(r.t, 0.5);
  EXPECT_GT(r.t, 0.5 - 1e-9);
  EXPECT_LT(mexxState.H, 1e-9);
  // T and Y are those of the last step that moved.
  EXPECT_NEAR(std::hypot(r.y[0], r.y[1]), 1.0, 1e-6);
}
