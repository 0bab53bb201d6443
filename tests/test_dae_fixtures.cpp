// The methods for models beyond ODEs on fixture models registered as block 1
// and integrated by the integration driver: the planar pendulum in HDAE form
// (F_1: p' = v, v' = -lambda p - g e2; F_4: p.v; F_5: |p|^2 - 1) with MEXX
// and ODASSL, checked on every result row against its constraints and the
// exact solution, and after one period against its start. A model with indicators is refused by a
// method without root finding (message 45). An inline DAE model (model type 3) that solves the
// corrector equations of IDASSL itself with idasslInlineNewton.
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
#include "methods/idassl/idassl.h"
#include "methods/machconst.h"
#include "tests/driverfixture.h"
#include "tests/testutil.h"

namespace {

DriverCommon& D() { return driverCommon; }
ExperimentCommon& E() { return experimentCommon; }

const double kG = 9.81;

// x = (p1, p2, v1, v2, lambda). Subroutine F of an HDAE model fills every
// part at its declared place: F_1 (4 values), F_4 (1), F_5 (1); the driver
// takes the parts the method asks for.
int pendulumF(ModelCallControl* ctrl, double*, double* x, double*, double*, double*, int32_t*,
              int32_t*, double* f, double*, int32_t*, int32_t*, int32_t* ierr) {
  *ierr = 0;
  if (ctrl->eventPoll == 1) {
    ctrl->eventPoll = 0;
    return 0;
  }
  f[0] = x[2];
  f[1] = x[3];
  f[2] = -x[4] * x[0];
  f[3] = -x[4] * x[1] - kG;
  f[4] = x[0] * x[2] + x[1] * x[3];
  f[5] = x[0] * x[0] + x[1] * x[1] - 1.0;
  return 0;
}

int indicatorH(ModelCallControl*, double*, double* x, double*, double*, double*, int32_t*, int32_t*,
               double* z, double*, int32_t*, int32_t*, int32_t* ierr) {
  *ierr = 0;
  z[0] = x[0];
  return 0;
}

int blockS(double*, double*, double*, double*, double*, int32_t*, int32_t*, double* tevent,
           int32_t*, int32_t*, double*, int32_t*, int32_t*, int32_t* ierr) {
  *ierr = 0;
  tevent[0] = tevent[1] = -1.0;
  return 0;
}

int blockT(int32_t*, double*, double*, double*, double*, double*, int32_t*, int32_t*, double*,
           int32_t*, int32_t*, int32_t* ierr) {
  *ierr = 0;
  return 0;
}

struct Row {
  double t;
  std::vector<double> x;
};
std::vector<Row> rows;

int recordPending() {
  auto take = [](int pos) {
    const double* r = workD(pos);
    return Row{r[0], std::vector<double>(r + 1, r + 1 + D().NX)};
  };
  if (D().outputRequest == 2) rows.push_back(take(D().posPre));
  if (D().outputRequest >= 1) rows.push_back(take(D().posRow));
  return 0;
}

FILE* textOut = nullptr;
FILE* errorOut = nullptr;

// Prepares a run of the pendulum (with NZ indicators) with METHOD over
// [0, STOP] in NINTERVAL intervals; returns the IERR of the start and grid
// set-up.
int preparePendulum(int method, double stop, int nInterval, double tolerance, int nz = 0) {
  df::driverCleanStart(&textOut, &errorOut);
  rows.clear();
  DsblockInterface block = {};
  block.F = pendulumF;
  block.H = indicatorH;
  block.S = blockS;
  block.T = blockT;
  dsbRegisterBlock(&block);
  const int info[3] = {2, 0, 0};
  int dim[20] = {};
  dim[0] = 5;
  dim[3] = nz;
  dim[11] = 4;  // F_1
  dim[14] = 1;  // F_4
  dim[15] = 1;  // F_5
  const double dvals[9] = {0, stop, 0, 0, 0, 0, tolerance, 0, 0};
  const int ivals[7] = {0, 0, 0, 0, 2, 3, nInterval};
  int ierr = -1;
  drvSetDefaults(info, dim, dvals, ivals, &ierr);
  if (ierr != 0) return ierr;
  df::allocateStartStates(5);
  const double x0[5] = {1.0, 0.0, 0.0, 0.0, 0.0};
  for (int i = 0; i < 5; ++i) {
    workD(D().posX0)[i] = x0[i];
    workD(D().posXD0)[i] = 0.0;
    workD(D().posXScale)[i] = 1.0;
  }
  workD(D().posXD0)[3] = -kG;
  E().StartTime = 0.0;
  E().StopTime = stop;
  E().Increment = 0.0;
  E().nInterval = nInterval;
  E().Tolerance = tolerance;
  E().grid = 1;
  int mode = 0;
  char name[8];
  drvMethodSelect(&method, name, &mode, &ierr, 8);
  drvSetTimeGrid(0, nullptr);
  return df::startRun(recordPending);
}

int runToEnd() { return df::runToEnd(recordPending, 1000000); }

// The exact position of the pendulum released at rest from the horizontal
// (amplitude pi/2 from the downward vertical): sin(theta/2) = k sn(K -
// sqrt(g) t | m) with m = k^2 = 1/2, and p = (sin theta, -cos theta). sn by
// the descending arithmetic-geometric mean (Abramowitz and Stegun 16.4).
void pendulumExact(double t, double* p1, double* p2) {
  const double m = 0.5;
  double a[12], c[12];
  a[0] = 1.0;
  c[0] = std::sqrt(m);
  double b = std::sqrt(1.0 - m);
  int n = 0;
  while (std::fabs(c[n]) > 1e-17 && n < 11) {
    a[n + 1] = 0.5 * (a[n] + b);
    c[n + 1] = 0.5 * (a[n] - b);
    b = std::sqrt(a[n] * b);
    ++n;
  }
  const double K = M_PI / (2.0 * a[n]);
  double phi = std::ldexp(a[n], n) * (K - std::sqrt(kG) * t);
  for (int i = n; i >= 1; --i) phi = 0.5 * (phi + std::asin(c[i] / a[i] * std::sin(phi)));
  const double s = std::sqrt(m) * std::sin(phi);  // sin(theta/2)
  *p1 = 2.0 * s * std::sqrt(1.0 - s * s);
  *p2 = 2.0 * s * s - 1.0;
}

// The largest distance of a result row's position from the exact one.
double worstPositionError() {
  double worst = 0.0;
  for (const Row& r : rows) {
    double p1, p2;
    pendulumExact(r.t, &p1, &p2);
    worst = std::fmax(worst, std::hypot(r.x[0] - p1, r.x[1] - p2));
  }
  return worst;
}

}  // namespace

// MEXX through the driver: every result row keeps |p| = 1 and p.v = 0 to
// the tolerance; after one period the pendulum is back at rest in the
// horizontal (its vertical velocity, changing at g there, measures the
// period error).
TEST(HdaePendulum, MexxKeepsTheConstraintsAndThePeriod) {
  const double tol = 1e-6, period = df::pendulumPeriod(kG);
  ASSERT_EQ(preparePendulum(METHOD_MEXX, period, 20, tol), 0) << tu::readStream(errorOut);
  ASSERT_EQ(runToEnd(), 1) << tu::readStream(errorOut);
  ASSERT_EQ(rows.size(), 21u);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.t);
    EXPECT_LE(std::fabs(std::hypot(r.x[0], r.x[1]) - 1.0), tol);
    EXPECT_LE(std::fabs(r.x[0] * r.x[2] + r.x[1] * r.x[3]), tol);
  }
  const Row& last = rows.back();
  EXPECT_EQ(last.t, period);
  EXPECT_NEAR(last.x[0], 1.0, 1e-4);
  EXPECT_LE(std::fabs(last.x[3]) / kG, 1e-4) << "period error";
  // Half a period: at rest at the other side.
  const Row& half = rows[10];
  EXPECT_NEAR(half.x[0], -1.0, 1e-4);
  EXPECT_LE(std::fabs(half.x[3]) / kG, 1e-4);
  // Every row against the exact solution, within ten times the tolerance
  // (the global error of a local error control).
  EXPECT_LE(worstPositionError(), 10.0 * tol);
  EXPECT_EQ(tu::readStream(errorOut), "");
}

// MEXX has no root finding: a model with indicators is refused before the
// integration starts, with message 45 naming the method.
TEST(HdaePendulum, MexxRefusesAModelWithIndicators) {
  EXPECT_EQ(preparePendulum(METHOD_MEXX, 1.0, 10, 1e-6, 1), 1);
  EXPECT_EQ(tu::readStream(errorOut),
            "\n... Error message from ?????\nIntegration will be terminated, since actual number "
            "of\nindicator signals NZ = 1 is not zero and the choosen\nintegration method MEXX "
            "cannot handle state events.\nUse one of the integration methods with root finder\n"
            "(e.g. lsodar (=4) or dassl (=8)).\n\n");
}

// ODASSL through the driver: the residual of the HDAE model has NEQ = 6 rows
// (F_1, F_4, F_5) in NY = 5 unknowns; lambda is out of the error test (the
// driver widens its absolute tolerance). Every result row keeps the
// constraints within the tolerance and the period is met.
TEST(HdaePendulum, OdasslKeepsTheConstraintsAndThePeriod) {
  const double tol = 1e-6, period = df::pendulumPeriod(kG);
  ASSERT_EQ(preparePendulum(METHOD_ODASSL, period, 20, tol), 0) << tu::readStream(errorOut);
  EXPECT_EQ(D().NEQ, 6);
  ASSERT_EQ(runToEnd(), 1) << tu::readStream(errorOut);
  ASSERT_EQ(rows.size(), 21u);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.t);
    EXPECT_LE(std::fabs(r.x[0] * r.x[0] + r.x[1] * r.x[1] - 1.0), tol);
    EXPECT_LE(std::fabs(r.x[0] * r.x[2] + r.x[1] * r.x[3]), 10.0 * tol);
  }
  const Row& last = rows.back();
  EXPECT_EQ(last.t, period);
  EXPECT_NEAR(last.x[0], 1.0, 1e-3);
  EXPECT_LE(std::fabs(last.x[3]) / kG, 1e-3) << "period error";
  const Row& half = rows[10];
  EXPECT_NEAR(half.x[0], -1.0, 1e-3);
  EXPECT_LE(worstPositionError(), 10.0 * tol);
  EXPECT_EQ(tu::readStream(errorOut), "");
}

namespace {

// The inline oscillator x1' = x2, x2' = -x1: subroutine F of an inline DAE
// model gets the block of the step behind its derivatives (XD area) and
// solves the corrector equations for its unknowns, both corrected through
// their values (the driver hands IDASSL NSPLIT = 0 for this model): with
// the prediction x_p, xd_p passed in, xd(R) = xd_p + (R - x_p)/CJ.
int inlineSolves = 0, inlineFailures = 0, inlineFailuresWithOldMatrix = 0;
double inlineA[4];
int inlineIpvt[2];

int inlineF(ModelCallControl* ctrl, double*, double* x, double* xd, double*, double*, int32_t*,
            int32_t*, double*, double*, int32_t*, int32_t*, int32_t* ierr) {
  *ierr = 0;
  if (ctrl->eventPoll == 1) {
    ctrl->eventPoll = 0;
    return 0;
  }
  double* block = xd + 2;
  const IdasslInlineHeader& hd = idasslInline;
  const double cj = block[hd.posCJ - 1];
  const double xp[2] = {x[0], x[1]}, xdp[2] = {xd[0], xd[1]};
  const int jcalcAtEntry = hd.JCALC;
  const int n = 2, map[2] = {1, 2};
  double R[2] = {x[0], x[1]}, F[2];
  int job = -1, result[3] = {0, 0, 0};
  for (int turn = 0; turn < 100 && job != 0; ++turn) {
    idasslInlineNewton(&job, &n, map, R, F, inlineA, inlineIpvt, block, result);
    if (job == 0) break;
    const double xd1 = xdp[0] + (R[0] - xp[0]) / cj, xd2 = xdp[1] + (R[1] - xp[1]) / cj;
    F[0] = xd1 - R[1];
    F[1] = xd2 + R[0];
  }
  ++inlineSolves;
  if (result[0] != 1) {
    ++inlineFailures;
    if (jcalcAtEntry == 1) ++inlineFailuresWithOldMatrix;
  }
  x[0] = R[0];
  x[1] = R[1];
  return 0;
}

int prepareInline(double stop, int nInterval) {
  df::driverCleanStart(&textOut, &errorOut);
  idasslReset();
  rows.clear();
  inlineSolves = inlineFailures = inlineFailuresWithOldMatrix = 0;
  DsblockInterface block = {};
  block.F = inlineF;
  block.S = blockS;
  block.T = blockT;
  dsbRegisterBlock(&block);
  const int info[3] = {3, 0, 0};
  int dim[20] = {};
  dim[0] = 2;
  const double dvals[9] = {0, stop, 0, 0, 0, 0, 1e-8, 0, 0};
  const int ivals[7] = {0, 0, 0, 0, 2, 3, nInterval};
  int ierr = -1;
  drvSetDefaults(info, dim, dvals, ivals, &ierr);
  if (ierr != 0) return ierr;
  df::allocateStartStates(2);
  const double x0[2] = {1.0, 0.0}, xd0[2] = {0.0, -1.0};
  for (int i = 0; i < 2; ++i) {
    workD(D().posX0)[i] = x0[i];
    workD(D().posXD0)[i] = xd0[i];
    workD(D().posXScale)[i] = 1.0;
  }
  E().StartTime = 0.0;
  E().StopTime = stop;
  E().Increment = 0.0;
  E().nInterval = nInterval;
  E().Tolerance = 1e-8;
  E().grid = 1;
  int method = METHOD_IDASSL, mode = 0;
  char name[8];
  drvMethodSelect(&method, name, &mode, &ierr, 8);
  drvSetTimeGrid(0, nullptr);
  return df::startRun(recordPending);
}

}  // namespace

// IDASSL through the driver on the inline model: the rows are cos and
// -sin; a solve of the model fails only with a matrix from an earlier step
// (the step then repeats it with a new one), never as a failure of the
// step.
TEST(InlineModel, IdasslWithTheModelsOwnNewtonSolve) {
  ASSERT_EQ(prepareInline(5.0, 10), 0) << tu::readStream(errorOut);
  ASSERT_EQ(runToEnd(), 1) << tu::readStream(errorOut);
  ASSERT_EQ(rows.size(), 11u);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.t);
    EXPECT_NEAR(r.x[0], std::cos(r.t), 1e-5);
    EXPECT_NEAR(r.x[1], -std::sin(r.t), 1e-5);
  }
  EXPECT_EQ(rows.back().t, 5.0);
  EXPECT_GT(inlineSolves, 10);
  EXPECT_EQ(inlineFailures, inlineFailuresWithOldMatrix);
  EXPECT_EQ(D().stats.NCFN, 0);
  EXPECT_EQ(tu::readStream(errorOut), "");
}

// A tolerance below what MEXX accepts: the method raises it (IDID -2), the
// driver warns with the raised value and calls again, and the run goes on
// with it: every row on the exact solution within 1e-8. The run used to end
// with an error: the next call went on from a start cut short.
TEST(HdaePendulum, MexxWithATooSmallToleranceGoesOnWithTheRaisedOne) {
  const double tol = 1e-13, period = df::pendulumPeriod(kG);
  ASSERT_EQ(preparePendulum(METHOD_MEXX, period, 20, tol), 0) << tu::readStream(errorOut);
  ASSERT_EQ(runToEnd(), 1) << tu::readStream(errorOut);
  ASSERT_EQ(rows.size(), 21u);
  EXPECT_EQ(rows.back().t, period);
  EXPECT_LE(worstPositionError(), 1e-8);
  const std::string e = tu::readStream(errorOut);
  EXPECT_NE(e.find("the error tolerances are too stringent. The tolerances were\nincreased to "
                   "appropriate values.\n(e.g. TolRel (1) = 1.000000e-12)."),
            std::string::npos)
      << e;
}
