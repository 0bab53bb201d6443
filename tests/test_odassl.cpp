// ODASSL (method 9): with NEQ = NY against DASSL on the ODE problems of the
// method table, the planar pendulum as an overdetermined system (position
// and velocity constraints after every step, the period), the numbered
// refusals and work lengths, the counters, the stop at TSTOP, the mended
// faults (the count of singular matrices reset by a first call, no room for
// an empty constraint block), and the boiler run against the RKFIX4 run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/classic.h"
#include "driver/msg.h"
#include "files/atraj.h"
#include "methods/machconst.h"
#include "methods/method.h"
#include "methods/odassl/odassl_impl.h"
#include "methods/services.h"
#include "tests/driverfixture.h"
#include "tests/method_problems.h"
#include "tests/method_runner.h"
#include "tests/testutil.h"

namespace {

const double kG = 9.81;
const int kGuard = 16;
const double kCanary = -12345.678;

// What the residual saw.
struct Seen {
  int counted = 0;               // calls the method counts in NFE
  int columns = 0;               // difference-quotient calls
  int singularUntilColumns = 0;  // the residual is constant until this many columns were taken
  int attempts = 0;              // step attempts: counted calls at a time other than the last
  double lastT = -1e300;
};
Seen seen;

const MethodProblem* problem = nullptr;

int odeResidual(ModelCallControl* ctrl, const double* t, const double* y, const double* yp,
                double* delta, int* ires, double*, int*) {
  *ires = 0;
  if (ctrl->eventPoll == 1) {
    ctrl->eventPoll = 0;
    return 0;
  }
  if (jacobianFlag != 0)
    ++seen.columns;
  else
    ++seen.counted;
  if (seen.columns < seen.singularUntilColumns ||
      (jacobianFlag != 0 && seen.columns == seen.singularUntilColumns)) {
    for (int i = 0; i < problem->n; ++i) delta[i] = 1.0;  // no dependence: a zero matrix
    return 0;
  }
  problem->f(*t, y, delta);
  for (int i = 0; i < problem->n; ++i) delta[i] -= yp[i];
  return 0;
}

// The pendulum y = (p1, p2, v1, v2, lambda): four rows of motion, the
// velocity constraint p.v (which determines lambda) and the position
// constraint |p|^2 - 1: NEQ = 6 rows in NY = 5 unknowns.
int pendulumResidual(ModelCallControl* ctrl, const double* t, const double* y, const double* yp,
                     double* d, int* ires, double*, int*) {
  *ires = 0;
  if (ctrl->eventPoll == 1) {
    ctrl->eventPoll = 0;
    return 0;
  }
  if (jacobianFlag != 0) {
    ++seen.columns;
  } else {
    ++seen.counted;
    // Every corrector call of one step attempt is at its time X + H.
    if (*t != seen.lastT) ++seen.attempts;
    seen.lastT = *t;
  }
  d[0] = y[2] - yp[0];
  d[1] = y[3] - yp[1];
  d[2] = -y[4] * y[0] - yp[2];
  d[3] = -y[4] * y[1] - kG - yp[3];
  d[4] = y[0] * y[2] + y[1] * y[3];
  d[5] = y[0] * y[0] + y[1] * y[1] - 1.0;
  return 0;
}

FILE* errorOut = nullptr;

// One integration through an entry: RPDAC1 (or DASSL's RPDAA1 for the
// comparison), work arrays of exactly the required length with guard
// elements behind them.
struct OdasslRun : df::MethodCallState {
  IntegratorResidual res;
  int neq, ny;
  bool dassl = false;

  OdasslRun(IntegratorResidual r, int neqIn, int nyIn, std::vector<double> y0,
            std::vector<double> yp0, double tol, bool useDassl = false)
      : res(r), neq(neqIn), ny(nyIn), dassl(useDassl) {
    y = std::move(y0);
    yp = std::move(yp0);
    df::methodCleanStartOneStream(&errorOut);
    odasslReset();
    seen = Seen();
    rtol.assign(ny, tol);
    atol.assign(ny, tol);
    lrw = useDassl ? 40 + 9 * neq + neq * neq : 40 + neq + 8 * ny + neq * (neq + 2);
    liw = useDassl ? neq + 20 : neq + 22;
    rwork.assign(lrw + kGuard, kCanary);
    iwork.assign(liw, 0);
    info.at(INFO_VECTOR_TOL) = 1;
  }
  int call(double to) {
    tout = to;
    if (dassl)
      return RPDAA1(res, &neq, &t, y.data(), yp.data(), &tout, &info, rtol.data(), atol.data(),
                    &settings, &stats, &idid, rwork.data(), &lrw, iwork.data(), &liw, &rpar, &ipar,
                    nullptr);
    return RPDAC1(res, &neq, &ny, &t, y.data(), yp.data(), &tout, &info, rtol.data(), atol.data(),
                  &settings, &stats, &idid, rwork.data(), &lrw, iwork.data(), &liw, &rpar, &ipar,
                  nullptr);
  }
  bool guardsIntact() const {
    for (int i = 0; i < kGuard; ++i)
      if (rwork[lrw + i] != kCanary) return false;
    return true;
  }
  std::string errors() { return tu::readStream(errorOut); }
};

}  // namespace

// With NEQ = NY the corrector is DASSL's Newton step with the NY x NY
// matrix: on the ODE problems of the method table ODASSL meets the
// reference as closely as DASSL does (Van der Pol at 1e-6: both about 30
// tolerance units, the global error of the classic codes there), and the
// two agree within ten units of their tolerance at every output. (Their corrector constants differ:
// ODASSL starts the rate factor at 100 in every corrector call, DASSL keeps it from step to step;
// so the step sequences are close but not equal.) The whole of RWORK is used and nothing behind it:
// the empty constraint blocks take no room.
TEST(OdasslOde, AgreesWithDassl) {
  for (const char* name : {"vdp_mu1", "robertson", "hires"}) {
    SCOPED_TRACE(name);
    problem = methodProblem(name);
    ASSERT_NE(problem, nullptr);
    const MethodProblem& p = *problem;
    OdasslRun o(odeResidual, p.n, p.n, {p.y0, p.y0 + p.n}, methodStartDerivatives(p), p.rtol);
    OdasslRun d(odeResidual, p.n, p.n, {p.y0, p.y0 + p.n}, methodStartDerivatives(p), p.rtol, true);
    for (int i = 0; i < p.n; ++i) o.atol[i] = d.atol[i] = p.atol[i];
    double worstRef = 0.0, worstApart = 0.0, worstDassl = 0.0;
    for (int k = 0; k < p.nout; ++k) {
      problem = &p;
      ASSERT_EQ(o.call(p.tout[k]), 0) << o.errors();
      ASSERT_EQ(o.idid, IDID_TOUT) << k;
      ASSERT_EQ(d.call(p.tout[k]), 0) << d.errors();
      ASSERT_EQ(d.idid, IDID_TOUT) << k;
      ASSERT_EQ(o.t, p.tout[k]);
      const double* ref = p.refRows == p.nout ? p.yref + k * p.n
                          : k == p.nout - 1   ? p.yref
                                              : nullptr;
      if (ref) worstRef = std::fmax(worstRef, methodScaledError(p, o.y.data(), ref));
      if (ref) worstDassl = std::fmax(worstDassl, methodScaledError(p, d.y.data(), ref));
      worstApart = std::fmax(worstApart, methodScaledError(p, o.y.data(), d.y.data()));
    }
    EXPECT_LE(worstRef, 2.0 * worstDassl + 5.0);
    EXPECT_LE(worstApart, 10.0);
    EXPECT_TRUE(o.guardsIntact());
    std::printf(
        "%-10s ODASSL NST %d NRE %d NJE %d err %.3g | DASSL NST %d NRE %d NJE %d err %.3g"
        " | apart %.3g\n",
        name, o.stats.NSTEP, o.stats.NFE, o.stats.NJE, worstRef, d.stats.NSTEP, d.stats.NFE,
        d.stats.NJE, worstDassl, worstApart);
  }
}

// The pendulum: after every step the position and the velocity constraint
// hold as closely as the corrector converged (each Newton correction meets
// the linearized constraint rows exactly; what remains is the last
// correction with a matrix from an earlier step): within the tolerance, and
// below 1e-10 at a tolerance of 1e-10 for the position. Lambda is the one
// the motion needs, and after one period the pendulum is back at rest in
// the horizontal. The counters: NFE counts the residual calls but
// the difference columns (NY per matrix), NJE the matrices formed, NSTEP
// the accepted steps, NETF and NCFN the failed attempts.
TEST(OdasslPendulum, ConstraintsPeriodAndCounters) {
  const double tol = 1e-6, period = df::pendulumPeriod(kG);
  OdasslRun r(pendulumResidual, 6, 5, {1.0, 0.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, -kG, 0.0}, tol);
  r.atol[4] = 1e8 * tol;  // lambda out of the error test, as the driver sets it
  r.info.at(INFO_ONE_STEP) = 1;
  r.info.at(INFO_TSTOP) = 1;
  r.settings.TSTOP = period;
  int steps = 0;
  double worstPosition = 0.0, worstVelocity = 0.0;
  while (r.idid != IDID_TSTOP) {
    ASSERT_EQ(r.call(period), 0) << r.errors();
    ASSERT_TRUE(r.idid == IDID_STEP || r.idid == IDID_TSTOP) << r.idid;
    ++steps;
    const double* y = r.y.data();
    worstPosition = std::fmax(worstPosition, std::fabs(y[0] * y[0] + y[1] * y[1] - 1.0));
    worstVelocity = std::fmax(worstVelocity, std::fabs(y[0] * y[2] + y[1] * y[3]));
    if (r.idid == IDID_STEP) {
      const double lambda = y[2] * y[2] + y[3] * y[3] - kG * y[1];
      EXPECT_NEAR(y[4], lambda, 1e-2 * (1.0 + std::fabs(lambda))) << r.t;
    }
    ASSERT_LT(steps, 20000);
  }
  EXPECT_EQ(r.t, period);
  EXPECT_LE(worstPosition, 0.1 * tol);
  EXPECT_LE(worstVelocity, 10.0 * tol);
  EXPECT_NEAR(r.y[0], 1.0, 1e-3);
  EXPECT_LE(std::fabs(r.y[3]) / kG, 1e-3) << "period error";
  EXPECT_EQ(r.stats.NFE, seen.counted);
  EXPECT_EQ(seen.columns, 5 * r.stats.NJE);
  EXPECT_EQ(r.stats.NSTEP, steps);  // the last step stops short of TSTOP and returns there
  // Each failed attempt is retried at a smaller step, so at another time:
  // the attempts the residual saw less the accepted steps are the failures,
  // and some steps of the pendulum fail the error test at this tolerance.
  EXPECT_EQ(seen.attempts - r.stats.NSTEP, r.stats.NETF + r.stats.NCFN);
  EXPECT_GT(r.stats.NETF, 0);
  std::printf("pendulum 1e-6: NST %d NRE %d NJE %d NETF %d NCFN %d position %.2g velocity %.2g\n",
              r.stats.NSTEP, r.stats.NFE, r.stats.NJE, r.stats.NETF, r.stats.NCFN, worstPosition,
              worstVelocity);
}

// RPDAC1 never steps onto TSTOP: the last step ends short of it by a few
// rounding units, and the call returns T = TSTOP with the values of that
// step (IDID 2).
TEST(OdasslStops, TstopIsReachedWithoutAStepOntoIt) {
  static const MethodProblem decay = methodOdeOnly(
      "decay", 1, [](double, const double* y, double* f) { f[0] = -y[0]; }, 1e-6);
  problem = &decay;
  OdasslRun r(odeResidual, 1, 1, {1.0}, {-1.0}, 1e-6);
  r.info.at(INFO_TSTOP) = 1;
  r.settings.TSTOP = 1.0;
  ASSERT_EQ(r.call(1.0), 0) << r.errors();
  EXPECT_EQ(r.idid, IDID_TSTOP);
  EXPECT_EQ(r.t, 1.0);
  const double tn = r.rwork[3];
  EXPECT_LT(tn, 1.0);
  EXPECT_GT(tn, 1.0 - 1e-12);
  EXPECT_NEAR(r.y[0], std::exp(-1.0), 1e-5);
}

// What the catalogue prints for message NUMBER with REALS and INTS.
std::string catalogueText(int number, const std::vector<double>& reals,
                          const std::vector<int>& ints) {
  FILE* saveError = msgState.errorStream;
  FILE* saveText = msgState.textStream;
  FILE* f = std::tmpfile();
  msgState.errorStream = f;
  msgState.textStream = f;
  rpderr_(&number, reals.empty() ? nullptr : reals.data(), ints.empty() ? nullptr : ints.data());
  const std::string text = tu::readStream(f);
  std::fclose(f);
  msgState.errorStream = saveError;
  msgState.textStream = saveText;
  return text;
}

// Each refusal prints exactly its numbered message of the catalogue with
// its values (the table of the method), returns 1 with INFO(1) = -1 and
// calls no residual. Message 37 has no text of its own in the catalogue;
// the values follow it.
TEST(OdasslRefusals, NumberedMessages) {
  struct Case {
    const char* what;
    void (*prepare)(OdasslRun& r);
    int number;
    std::vector<double> reals;
    std::vector<int> ints;
    const char* after;  // printed behind the catalogue's text
  };
  const char* neqNy =
      "Number of equations NEQ (=%d) and of unknowns NY (=%d):\nNEQ >= NY >= 1 is required.\n";
  const std::vector<Case> cases = {
      {"INFO(12) not 0 or 1", [](OdasslRun& r) { r.info.at(12) = 2; }, 1, {}, {}, ""},
      {"INFO(18) not 0 or 1",
       [](OdasslRun& r) { r.info.at(INFO_STEP_EVENTS) = -1; },
       1,
       {},
       {},
       ""},
      {"fewer equations than unknowns", [](OdasslRun& r) { r.neq = 4; }, 37, {}, {4, 5}, neqNy},
      {"no unknowns", [](OdasslRun& r) { r.ny = 0; }, 37, {}, {6, 0}, neqNy},
      {"MAXORD 6",
       [](OdasslRun& r) {
         r.info.at(INFO_MAXORD) = 1;
         r.stats.MAXORD = 6;
       },
       3,
       {},
       {6},
       ""},
      {"row range starting at 0",
       [](OdasslRun& r) {
         r.info.at(12) = 1;
         r.stats.ML = 0;
         r.stats.MU = 3;
       },
       16,
       {},
       {0},
       ""},
      {"row range ending behind the last row",
       [](OdasslRun& r) {
         r.info.at(12) = 1;
         r.stats.ML = 1;
         r.stats.MU = 7;
       },
       16,
       {},
       {1},
       ""},
      {"row range ending before it starts",
       [](OdasslRun& r) {
         r.info.at(12) = 1;
         r.stats.ML = 4;
         r.stats.MU = 3;
       },
       17,
       {},
       {3},
       ""},
      {"RWORK one short", [](OdasslRun& r) { --r.lrw; }, 4, {}, {134, 133}, ""},
      {"IWORK one short", [](OdasslRun& r) { --r.liw; }, 5, {}, {28, 27}, ""},
      {"TOUT = T", [](OdasslRun& r) { r.tout = 0.0; }, 18, {0.0}, {}, ""},
      {"HMAX zero", [](OdasslRun& r) { r.info.at(INFO_HMAX) = 1; }, 10, {0.0}, {}, ""},
      {"negative RTOL", [](OdasslRun& r) { r.rtol[2] = -1.0; }, 6, {}, {}, ""},
      {"negative ATOL", [](OdasslRun& r) { r.atol[4] = -1e-9; }, 7, {}, {}, ""},
      {"all tolerances zero",
       [](OdasslRun& r) {
         r.rtol.assign(5, 0.0);
         r.atol.assign(5, 0.0);
       },
       8,
       {},
       {},
       ""},
      {"H0 zero", [](OdasslRun& r) { r.info.at(INFO_H0) = 1; }, 12, {}, {}, ""},
      {"H0 away from TOUT",
       [](OdasslRun& r) {
         r.info.at(INFO_H0) = 1;
         r.settings.H0 = -0.1;
       },
       11,
       {1.0, 0.0},
       {},
       ""},
      {"a zero weight", [](OdasslRun& r) { r.rtol[2] = r.atol[2] = 0.0; }, 13, {}, {}, ""},
      {"TSTOP at the start, before TOUT",  // not a first step of length 0
       [](OdasslRun& r) {
         r.info.at(INFO_TSTOP) = 1;
         r.settings.TSTOP = 0.0;
       },
       9,
       {0.0, 1.0},
       {},
       ""},
      {"TSTOP behind T",
       [](OdasslRun& r) {
         r.info.at(INFO_TSTOP) = 1;
         r.settings.TSTOP = -1.0;
       },
       15,
       {-1.0, 0.0},
       {},
       ""},
      {"the error state", [](OdasslRun& r) { r.info.at(INFO_START) = -1; }, 21, {}, {}, ""},
      {"INFO(1) unknown", [](OdasslRun& r) { r.info.at(INFO_START) = 2; }, 1, {}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OdasslRun r(pendulumResidual, 6, 5, {1.0, 0.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, -kG, 0.0}, 1e-6);
    r.tout = 1.0;
    c.prepare(r);
    const double tout = r.tout;
    EXPECT_EQ(r.call(tout), 1);
    EXPECT_EQ(r.info.at(INFO_START), -1);
    EXPECT_EQ(r.t, 0.0);
    EXPECT_EQ(seen.counted + seen.columns, 0);
    const std::string got = r.errors();
    char after[200] = "";
    if (c.ints.size() == 2) std::snprintf(after, sizeof after, c.after, c.ints[0], c.ints[1]);
    EXPECT_EQ(got, catalogueText(c.number, c.reals, c.ints) + after);
  }
}

// The count of singular matrices in a row carries over from step to step
// and call to call, but a first call starts it afresh: after an
// integration that ended with three singular matrices (IDID -8), a new
// integration whose first matrix is singular recovers with a quarter of the
// step.
TEST(OdasslFaults, FirstCallResetsTheSingularCount) {
  static const MethodProblem decay = methodOdeOnly(
      "decay", 1, [](double, const double* y, double* f) { f[0] = -y[0]; }, 1e-6);
  problem = &decay;
  OdasslRun r(odeResidual, 1, 1, {1.0}, {-1.0}, 1e-6);
  seen.singularUntilColumns = 1000000;  // singular for good
  ASSERT_EQ(r.call(1.0), 0);
  EXPECT_EQ(r.idid, IDID_SINGULAR);
  EXPECT_EQ(r.stats.NJE, 3);
  // A new integration (INFO(1) = 0) whose first matrix only is singular.
  r.info.at(INFO_START) = 0;
  r.t = 0.0;
  r.y = {1.0};
  r.yp = {-1.0};
  seen = Seen();
  seen.singularUntilColumns = 1;
  ASSERT_EQ(r.call(1.0), 0) << r.errors();
  EXPECT_EQ(r.idid, IDID_TOUT);
  EXPECT_GE(r.stats.NCFN, 1);
  EXPECT_NEAR(r.y[0], std::exp(-1.0), 1e-5);
}

// The boiler 0..2000 s with ODASSL (the root-finding driver: the boiler has
// indicators) at Tolerance 1e-6 against the example run with RKFIX4: the
// plant's states agree to 1e-4 relative at every grid point. (At the
// example's own Tolerance 1e-4 they differ by up to 3.3e-4.)
TEST(OdasslBoiler, AgreesWithTheFixedStepRun) {
  tu::TempDir od, rk;
  const std::string example = tu::readFile(tu::sourceDir() + "/examples/boiler_dsin.txt");
  tu::writeFile(od.file("dsin.txt"),
                tu::withSetting(tu::withSetting(example, "Algorithm", "9"), "Tolerance", "1e-6"));
  tu::writeFile(rk.file("dsin.txt"), example);
  const tu::RunResult r1 = tu::runVantrel(od.path(), {});
  ASSERT_EQ(r1.code, 0) << r1.out << r1.err;
  EXPECT_NE(r1.out.find("using integration method ODASSL\n"), std::string::npos) << r1.out;
  const tu::RunResult r2 = tu::runVantrel(rk.path(), {});
  ASSERT_EQ(r2.code, 0) << r2.out << r2.err;
  TrajectoryRecord* a = atrajRead(od.file("dsres.mat").c_str(), atrajDouble);
  TrajectoryRecord* b = atrajRead(rk.file("dsres.mat").c_str(), atrajDouble);
  ASSERT_NE(a, nullptr) << lastErrorMessage;
  ASSERT_NE(b, nullptr) << lastErrorMessage;
  EXPECT_NO_FATAL_FAILURE(df::expectPlantAgrees(a, b, 1e-4));
  atrajFree(a);
  atrajFree(b);
}

// At a tolerance of 1e-10 the position constraint holds below 1e-10 after
// every step.
TEST(OdasslPendulum, PositionConstraintAtTightTolerance) {
  const double tol = 1e-10, tend = 0.6;
  OdasslRun r(pendulumResidual, 6, 5, {1.0, 0.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, -kG, 0.0}, tol);
  r.atol[4] = 1e8 * tol;
  r.info.at(INFO_ONE_STEP) = 1;
  double worst = 0.0;
  int calls = 0;
  while (r.t < tend && calls < 100000) {
    ASSERT_EQ(r.call(tend), 0) << r.errors();
    ++calls;
    worst = std::fmax(worst, std::fabs(r.y[0] * r.y[0] + r.y[1] * r.y[1] - 1.0));
  }
  EXPECT_LE(worst, 1e-10);
}

// With no constraint rows (NC = 0) the constraint blocks take no room in WM:
// with row scaling on (which writes the row norms behind them) an
// integration in RWORK of exactly the required length writes nothing behind
// it, and the scaled rows give the same solution.
TEST(OdasslFaults, NoRoomForAnEmptyConstraintBlock) {
  static const MethodProblem decay = methodOdeOnly(
      "decay", 1, [](double, const double* y, double* f) { f[0] = -3.0 * y[0]; }, 1e-6);
  problem = &decay;
  OdasslRun r(odeResidual, 1, 1, {1.0}, {-3.0}, 1e-6);
  r.info.at(12) = 1;
  r.stats.ML = 1;
  r.stats.MU = 1;
  ASSERT_EQ(r.call(1.0), 0) << r.errors();
  EXPECT_EQ(r.idid, IDID_TOUT);
  EXPECT_NEAR(r.y[0], std::exp(-3.0), 1e-6);
  EXPECT_TRUE(r.guardsIntact());
}

// The root-finding driver (used for models with indicators) on the falling
// ball: the first call returns at the impact with IDID 4, JROOT set, T the
// exact impact time within the tolerance; the root search counts its
// indicator evaluations.
int ballIndicators(ModelCallControl*, const double* t, const double* y, double* g, double*, int*) {
  problem->g(*t, y, g);
  return 0;
}

TEST(OdasslRoots, FallingBallImpact) {
  problem = methodProblem("falling_ball");
  ASSERT_NE(problem, nullptr);
  const MethodProblem& p = *problem;
  OdasslRun r(odeResidual, p.n, p.n, {p.y0, p.y0 + p.n}, methodStartDerivatives(p), p.rtol);
  const int ng = p.ng;
  r.lrw += 10 + 3 * ng;
  r.rwork.assign(r.lrw, 0.0);
  int jroot[4] = {0, 0, 0, 0};
  r.tout = p.tout[0];
  const int result = RPDAB1_odassl(
      odeResidual, &r.neq, &r.ny, &r.t, r.y.data(), r.yp.data(), &r.tout, &r.info, r.rtol.data(),
      r.atol.data(), &r.settings, &r.stats, &r.idid, r.rwork.data(), &r.lrw, r.iwork.data(), &r.liw,
      &r.rpar, &r.ipar, nullptr, ballIndicators, &ng, p.jcross, jroot);
  ASSERT_EQ(result, 0) << r.errors();
  EXPECT_EQ(r.idid, IDID_ROOT);
  EXPECT_EQ(jroot[0], 1);
  EXPECT_NEAR(r.t, p.rootTime, 1e-5);
  EXPECT_NEAR(r.y[0], 0.0, 1e-5);
  EXPECT_NEAR(r.y[1], p.yref[1], 1e-4);
  EXPECT_GT(r.stats.NGE, 0);
}

namespace {

// The last row of a result file's data_2 (the values at the reached time),
// empty when the file cannot be read.
std::vector<double> lastResultRow(const std::string& path) {
  std::vector<double> row;
  TrajectoryRecord* tr = atrajRead(path.c_str(), atrajDouble);
  if (tr == nullptr) return row;
  const AmatMatrix& m = tr->data[1];
  const double* d = static_cast<const double*>(m.data);
  for (int j = 0; j < m.ncol; ++j) row.push_back(d[(m.nrow - 1) + static_cast<long>(j) * m.nrow]);
  atrajFree(tr);
  return row;
}

}  // namespace

// The boiler 0..200 s at Tolerance 1e-14: the first call raises the
// tolerances before its first step (IDID -2) and the integration continues
// with the method not yet started. ODASSL ends where DASSL does, with the
// same values to 1e-7 relative (both run at the raised tolerance 7e-13),
// and every value finite.
TEST(OdasslBoiler, TolerancesRaisedBeforeTheFirstStep) {
  const std::string example = tu::readFile(tu::sourceDir() + "/examples/boiler_dsin.txt");
  const std::string input =
      tu::withSetting(tu::withSetting(example, "StopTime", "200"), "Tolerance", "1e-14");
  tu::TempDir od, da;
  tu::writeFile(od.file("dsin.txt"), tu::withSetting(input, "Algorithm", "9"));
  tu::writeFile(da.file("dsin.txt"), tu::withSetting(input, "Algorithm", "8"));
  for (const tu::TempDir* dir : {&od, &da}) {
    const tu::RunResult r = tu::runVantrel(dir->path(), {});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Integration terminated successfully at T = 200\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Assertion failed"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("the error tolerances are too stringent."), std::string::npos) << r.err;
  }
  const std::vector<double> a = lastResultRow(od.file("dsres.mat"));
  const std::vector<double> b = lastResultRow(da.file("dsres.mat"));
  ASSERT_FALSE(a.empty());
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(a[0], 200.0);
  for (size_t j = 0; j < a.size(); ++j) {
    SCOPED_TRACE(j);
    ASSERT_TRUE(std::isfinite(a[j]));
    EXPECT_NEAR(a[j], b[j], 1e-7 * std::fmax(std::fabs(b[j]), 1e-3));
  }
}

// A wild start: the boiling table's last pressure at -3e15 (what a trim with
// an absurd weight on that table entry once produced). The boiling switch
// then chatters: after every state event its indicator crosses again within
// a few 1e-15 s, far below the smallest step the method resolves, and an
// integration that restarts at each of those roots never ends (LSODAR and
// DASSL fail on their steps there). ODASSL refuses the root as one too near
// the initial point and the run fails at once.
TEST(OdasslBoiler, ChatteringFromAWildStartFails) {
  tu::TempDir dir;
  std::string input =
      tu::boilerInput(dir.path(), {{"StopTime", "200"}, {"Tolerance", "1e-6"}, {"Algorithm", "9"}});
  ASSERT_FALSE(input.empty());
  const size_t name = input.find("# steamPowerBoilerOpen1.Planta.boil.table[19, 2]\n");
  ASSERT_NE(name, std::string::npos);
  const size_t rowEnd = input.rfind('\n', name);
  const size_t rowStart = input.rfind('\n', rowEnd - 1) + 1;
  const std::string value = "4.299569899434080E+02";
  const size_t at = input.find(value, rowStart);
  ASSERT_LT(at, rowEnd);
  input.replace(at, value.size(), "-2.999970000099570E+15");
  tu::writeFile(dir.file("dsin.txt"), input);
  tu::BackgroundRun run(dir.path(), {});
  ASSERT_EQ(run.wait(20.0), 2) << tu::readFile(dir.file("stdout.txt"));
  EXPECT_NE(tu::readFile(dir.file("stderr.txt"))
                .find("\n... Error message from vantrel\nA root too near to initial point "
                      "detected.\n"),
            std::string::npos)
      << tu::readFile(dir.file("stderr.txt"));
}

// Two roots in one step, returned by two calls: y' = 1 with y = t, the
// indicators y - 0.5 and y - (0.5 + 1e-6). The first call stops at 0.5; the
// second finds the other root in the part of the step the first left
// behind, at the start of the call and without a step of its own; the third
// goes on to TOUT.
int unitSlope(ModelCallControl* ctrl, const double*, const double*, const double* yp, double* delta,
              int* ires, double*, int*) {
  *ires = 0;
  if (ctrl->eventPoll == 1) {
    ctrl->eventPoll = 0;
    return 0;
  }
  delta[0] = 1.0 - yp[0];
  return 0;
}

int twoThresholds(ModelCallControl*, const double*, const double* y, double* g, double*, int*) {
  g[0] = y[0] - 0.5;
  g[1] = y[0] - (0.5 + 1e-6);
  return 0;
}

TEST(OdasslRoots, TwoRootsCloseTogetherAcrossCalls) {
  OdasslRun r(unitSlope, 1, 1, {0.0}, {1.0}, 1e-6);
  const int ng = 2;
  const int jcross[2] = {0, 0};
  r.lrw += 10 + 3 * ng;
  r.rwork.assign(r.lrw, 0.0);
  r.tout = 2.0;
  auto call = [&](int* jroot) {
    return RPDAB1_odassl(unitSlope, &r.neq, &r.ny, &r.t, r.y.data(), r.yp.data(), &r.tout, &r.info,
                         r.rtol.data(), r.atol.data(), &r.settings, &r.stats, &r.idid,
                         r.rwork.data(), &r.lrw, r.iwork.data(), &r.liw, &r.rpar, &r.ipar, nullptr,
                         twoThresholds, &ng, jcross, jroot);
  };
  int jroot[2] = {0, 0};
  ASSERT_EQ(call(jroot), 0) << r.errors();
  ASSERT_EQ(r.idid, IDID_ROOT);
  EXPECT_EQ(jroot[0], 1);
  EXPECT_EQ(jroot[1], 0);
  EXPECT_NEAR(r.t, 0.5, 1e-12);
  EXPECT_NEAR(r.y[0], 0.5, 1e-12);
  const int steps = r.stats.NSTEP;
  ASSERT_GT(r.settings.TCUR, 0.5 + 1e-6) << "the step ends before the second root";
  jroot[0] = jroot[1] = 0;
  ASSERT_EQ(call(jroot), 0) << r.errors();
  ASSERT_EQ(r.idid, IDID_ROOT);
  EXPECT_EQ(jroot[0], 0);
  EXPECT_EQ(jroot[1], 1);
  EXPECT_NEAR(r.t, 0.5 + 1e-6, 1e-12);
  EXPECT_NEAR(r.y[0], 0.5 + 1e-6, 1e-12);
  EXPECT_EQ(r.stats.NSTEP, steps);
  ASSERT_EQ(call(jroot), 0) << r.errors();
  EXPECT_EQ(r.idid, IDID_TOUT);
  EXPECT_NEAR(r.y[0], 2.0, 1e-9);
}

// Two indicators of y' = -y, y(0) = 1, with roots 3e-14 apart at t = ln(1/0.3),
// and an output time far away (TOUT = 100, so HMIN = 4e-12 is larger than
// the root search resolves there). The first call stops at the first root
// just past it, before the second; the restart there (INFO(1) = 0, as after
// every event) finds the second one within HMIN of its start: a legitimate
// root, reported as such, and the restart after it goes on to TOUT.
int decay(ModelCallControl* ctrl, const double*, const double* y, const double* yp, double* delta,
          int* ires, double*, int*) {
  *ires = 0;
  if (ctrl->eventPoll == 1) {
    ctrl->eventPoll = 0;
    return 0;
  }
  delta[0] = -y[0] - yp[0];
  return 0;
}

int nearlyEqualThresholds(ModelCallControl*, const double*, const double* y, double* g, double*,
                          int*) {
  g[0] = y[0] - 0.3;
  g[1] = y[0] - (0.3 - 1e-14);
  return 0;
}

TEST(OdasslRoots, SecondRootWithinHminOfARestart) {
  OdasslRun r(decay, 1, 1, {1.0}, {-1.0}, 1e-8);
  const int ng = 2;
  const int jcross[2] = {0, 0};
  r.lrw += 10 + 3 * ng;
  r.rwork.assign(r.lrw, 0.0);
  r.tout = 100.0;
  int jroot[2] = {0, 0};
  auto call = [&]() {
    jroot[0] = jroot[1] = 0;
    return RPDAB1_odassl(decay, &r.neq, &r.ny, &r.t, r.y.data(), r.yp.data(), &r.tout, &r.info,
                         r.rtol.data(), r.atol.data(), &r.settings, &r.stats, &r.idid,
                         r.rwork.data(), &r.lrw, r.iwork.data(), &r.liw, &r.rpar, &r.ipar, nullptr,
                         nearlyEqualThresholds, &ng, jcross, jroot);
  };
  ASSERT_EQ(call(), 0) << r.errors();
  ASSERT_EQ(r.idid, IDID_ROOT);
  EXPECT_EQ(jroot[0], 1);
  ASSERT_EQ(jroot[1], 0) << "both roots at once: the case does not arise";
  EXPECT_NEAR(r.t, std::log(1.0 / 0.3), 1e-8);
  const double first = r.t;
  r.info.at(INFO_START) = 0;
  ASSERT_EQ(call(), 0) << r.errors();
  ASSERT_EQ(r.idid, IDID_ROOT);
  EXPECT_EQ(jroot[0], 0);
  EXPECT_EQ(jroot[1], 1);
  ASSERT_LT(r.t - first, 4e-14 * 100.0) << "the second root is not within HMIN of the restart";
  EXPECT_NEAR(r.t, std::log(1.0 / 0.3), 1e-8);
  r.info.at(INFO_START) = 0;
  ASSERT_EQ(call(), 0) << r.errors();
  EXPECT_EQ(r.idid, IDID_TOUT);
  EXPECT_NEAR(r.y[0], std::exp(-100.0), 1e-8);
  EXPECT_EQ(r.errors(), "");
}

// A residual that turns into NaN from t = 0.5 on (a model expression such as
// 0/0 that no check catches). The weighted norm of a NaN correction or error
// estimate is NaN, so no corrector converges and no error test passes there:
// DASSL and ODASSL fail at 0.5 with finite values, never return TOUT with
// NaN. (A norm blind to NaN elements gave 0 and the step was accepted.)
int nanFromHalf(ModelCallControl* ctrl, const double* t, const double* y, const double* yp,
                double* delta, int* ires, double*, int*) {
  *ires = 0;
  if (ctrl->eventPoll == 1) {
    ctrl->eventPoll = 0;
    return 0;
  }
  delta[0] = *t < 0.5 ? -y[0] - yp[0] : std::nan("");
  return 0;
}

TEST(OdasslFaults, NaNResidualIsAFailureNotASolution) {
  for (bool dassl : {true, false}) {
    SCOPED_TRACE(dassl ? "DASSL" : "ODASSL");
    OdasslRun r(nanFromHalf, 1, 1, {1.0}, {-1.0}, 1e-6, dassl);
    ASSERT_EQ(r.call(1.0), 0) << r.errors();
    EXPECT_LT(r.idid, 0);
    EXPECT_TRUE(std::isfinite(r.y[0])) << r.y[0];
    EXPECT_LE(r.t, 0.5);
    EXPECT_NEAR(r.y[0], std::exp(-r.t), 1e-4);
  }
}

// The difference columns of the iteration matrix run with jacobianFlag 1
// (not the column number) and leave it 0, also when the residual of a
// column gives up (IRES = -2, IDID -11).
int flagSeen[4] = {0, 0, 0, 0};  // calls seen with jacobianFlag 0, 1, 2, other
int failingColumn(ModelCallControl* ctrl, const double*, const double* y, const double* yp,
                  double* delta, int* ires, double*, int*) {
  *ires = 0;
  if (ctrl->eventPoll == 1) {
    ctrl->eventPoll = 0;
    return 0;
  }
  ++flagSeen[jacobianFlag >= 0 && jacobianFlag <= 2 ? jacobianFlag : 3];
  delta[0] = -y[0] - yp[0];
  delta[1] = -2.0 * y[1] - yp[1];
  if (jacobianFlag != 0 && flagSeen[1] == 2) *ires = -2;  // the second column
  return 0;
}

TEST(OdasslFaults, DifferenceColumnsSetAndClearTheJacobianFlag) {
  OdasslRun r(failingColumn, 2, 2, {1.0, 1.0}, {-1.0, -2.0}, 1e-6);
  ASSERT_EQ(r.call(1.0), 0) << r.errors();
  EXPECT_EQ(r.idid, IDID_IRES_M2);
  EXPECT_EQ(jacobianFlag, 0);
  EXPECT_EQ(flagSeen[1], 2);
  EXPECT_EQ(flagSeen[2], 0);
  EXPECT_EQ(flagSeen[3], 0);
  EXPECT_GT(flagSeen[0], 0);
}
