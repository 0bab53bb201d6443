// The integration driver with the fixed-step methods, run on small fixture
// models registered as block 1: accuracy order of EULER and RKFIX2..4
// against analytic solutions, state events of a bouncing ball with their
// left- and right-limit rows, model time events, the communication grid
// types, the grid set-up notes and refusals, statistics, and no heap
// allocation inside the loop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "driver/classic.h"
#include "driver/msg.h"
#include "dsblock/dsblock.h"
#include "dsblock/work.h"
#include "integration/aadsbs.h"
#include "integration/drvcommon.h"
#include "integration/integrator.h"
#include "methods/machconst.h"
#include "tests/driverfixture.h"
#include "tests/testutil.h"

// ---------------------------------------------------------------------------
// Counting allocator: counts operator new while `countAllocations` is set.
// ---------------------------------------------------------------------------
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static bool countAllocations = false;
static long allocationCount = 0;

void* operator new(std::size_t n) {
  if (countAllocations) ++allocationCount;
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

DriverCommon& D() { return driverCommon; }
ExperimentCommon& E() { return experimentCommon; }

// ---------------------------------------------------------------------------
// Fixture models
// ---------------------------------------------------------------------------
struct Fixture {
  int nx, ny, nz;
  std::vector<double> x0;
  void (*rhs)(double t, const double* x, double* f);
  void (*indicators)(double t, const double* x, double* z);
  // Event handling: may change x, returns the INFO of subroutine V and the
  // next time event in *tevent (<= t: none).
  int (*event)(int timeEventNow, double t, double* x, double* tevent);
  double firstTimeEvent;  // from subroutine S (<= start: none)
  // Step events: the answer of subroutine F to the event poll (null: the
  // model has no step events).
  bool (*stepEvent)(double t, const double* x) = nullptr;
};

const Fixture* model = nullptr;

// What the block routines saw.
struct Seen {
  std::vector<double> eventTimes;
  std::vector<int> eventTimeNow;
  int maxLevelAtOutputs = 0;
  double cachedX = 0.0;  // x(1) of the last derivative evaluation
  int fCalls = 0;
  int failEvent = 0;          // V modifies x and then: 1 reports an error, 2 asks for
                              // one state more than the model has
  std::vector<int> levelAtH;  // computed level seen by subroutine H
  double cjAtJ = -1.0;
  int levelAtJ = -1;
};
Seen seen;

int blockF(ModelCallControl* ctrl, double* t, double* x, double*, double*, double*, int32_t*,
           int32_t*, double* f, double*, int32_t*, int32_t*, int32_t* ierr) {
  *ierr = 0;
  if (ctrl->eventPoll == 1) {
    ctrl->eventPoll = model->stepEvent && model->stepEvent(*t, x) ? 1 : 0;
    return 0;
  }
  ++seen.fCalls;
  model->rhs(*t, x, f);
  if (model->nx > 0) seen.cachedX = x[0];
  ctrl->computedLevel = 2;  // derivatives and everything below them are computed
  return 0;
}

// y(1) = x(1); like generated code it reuses what the derivative evaluation
// computed when the level says so.
int blockG(ModelCallControl* ctrl, double*, double* x, double*, double*, double*, int32_t*,
           int32_t*, double* y, double*, int32_t*, int32_t*, int32_t* ierr) {
  *ierr = 0;
  if (ctrl->computedLevel > seen.maxLevelAtOutputs) seen.maxLevelAtOutputs = ctrl->computedLevel;
  y[0] = ctrl->computedLevel >= 2 ? seen.cachedX : x[0];
  return 0;
}

int blockH(ModelCallControl* ctrl, double* t, double* x, double*, double*, double*, int32_t*,
           int32_t*, double* z, double*, int32_t*, int32_t*, int32_t* ierr) {
  *ierr = 0;
  seen.levelAtH.push_back(ctrl->computedLevel);
  if (model->indicators) model->indicators(*t, x, z);
  ctrl->computedLevel = 4;
  return 0;
}

// PD = [1 3; 5 7] for two states.
int blockJ(ModelCallControl* ctrl, double*, double*, double*, double*, double*, int32_t*, int32_t*,
           double* cj, double* pd, int32_t* ld, double*, int32_t*, int32_t*, int32_t* ierr) {
  *ierr = 0;
  seen.levelAtJ = ctrl->computedLevel;
  seen.cjAtJ = *cj;
  pd[0] = 1.0;
  pd[1] = 5.0;
  pd[*ld] = 3.0;
  pd[*ld + 1] = 7.0;
  return 0;
}

int blockS(double*, double*, double*, double*, double*, int32_t*, int32_t*, double* tevent,
           int32_t*, int32_t*, double*, int32_t*, int32_t*, int32_t* ierr) {
  *ierr = 0;
  tevent[0] = tevent[1] = model->firstTimeEvent;
  return 0;
}

int blockV(ModelCallControl*, double* teventnow, double* t, double* x, double*, double*, double*,
           int32_t*, int32_t*, double*, int32_t*, double* tevent, int32_t*, int32_t* dimnew,
           int32_t*, double*, int32_t*, int32_t*, int32_t* info) {
  seen.eventTimes.push_back(*t);
  seen.eventTimeNow.push_back(*teventnow != 0.0);
  double next = *t;
  *info = model->event ? model->event(*teventnow != 0.0, *t, x, &next) : 0;
  tevent[0] = tevent[1] = next;
  if (seen.failEvent) {
    for (int i = 0; i < model->nx; ++i) x[i] = 1e6;
    if (seen.failEvent == 1)
      *info = 2;
    else
      dimnew[0] = model->nx + 1;
  }
  return 0;
}

int blockT(int32_t*, double*, double*, double*, double*, double*, int32_t*, int32_t*, double*,
           int32_t*, int32_t*, int32_t* ierr) {
  *ierr = 0;
  return 0;
}

// x' = -x
void decayRhs(double, const double* x, double* f) { f[0] = -x[0]; }
// Three decays at their own rates: an odd number of states, so that the
// element loops of the methods run over pairs and a single last element.
constexpr double kRates[3] = {1.0, 2.0, 0.5};
void decay3Rhs(double, const double* x, double* f) {
  for (int i = 0; i < 3; ++i) f[i] = -kRates[i] * x[i];
}
// x1' = x2, x2' = -x1
void oscRhs(double, const double* x, double* f) {
  f[0] = x[1];
  f[1] = -x[0];
}
// ball: h' = v, v' = -g; indicator h; at impact v := -e v and h := -h
constexpr double kG = 9.81, kE = 0.8;
void ballRhs(double, const double* x, double* f) {
  f[0] = x[1];
  f[1] = -kG;
}
void ballZ(double, const double* x, double* z) { z[0] = x[0]; }
int ballEvent(int, double, double* x, double*) {
  if (x[0] <= 0.0 && x[1] < 0.0) {
    x[0] = -x[0];
    x[1] = -kE * x[1];
    return 1;
  }
  return 0;
}
// x' = 0; every time event adds 1 to x; events at 0.3 and 0.7.
void zeroRhs(double, const double*, double* f) { f[0] = 0.0; }
int counterEvent(int now, double t, double* x, double* tevent) {
  if (!now) return 0;
  x[0] += 1.0;
  *tevent = t < 0.5 ? 0.7 : t;  // after 0.7 no further event
  return 1;
}
// One time event at 0.2 with no successor; a state event when t passes 0.45
// schedules a new time event at 0.8.
void clockRhs(double, const double*, double* f) {
  f[0] = 1.0;
  f[1] = 0.0;
}
void clockZ(double, const double* x, double* z) { z[0] = x[0] - 0.45; }
int lateEvent(int now, double t, double* x, double* tevent) {
  if (now) {
    x[1] += 1.0;
    *tevent = t;  // no further time event
    return 1;
  }
  if (x[0] >= 0.45 && t < 0.6) *tevent = 0.8;  // the state event schedules one
  return 0;
}

const Fixture kDecay = {1, 0, 0, {1.0}, decayRhs, nullptr, nullptr, -1.0};
const Fixture kDecayOut = {1, 1, 0, {1.0}, decayRhs, nullptr, nullptr, -1.0};
const Fixture kDecay3 = {3, 0, 0, {1.0, 1.0, 1.0}, decay3Rhs, nullptr, nullptr, -1.0};
const Fixture kOsc = {2, 0, 0, {1.0, 0.0}, oscRhs, nullptr, nullptr, -1.0};
const Fixture kBall = {2, 0, 1, {1.0, 0.0}, ballRhs, ballZ, ballEvent, -1.0};
const Fixture kCounter = {1, 0, 0, {0.0}, zeroRhs, nullptr, counterEvent, 0.3};
const Fixture kLate = {2, 0, 1, {0.0, 0.0}, clockRhs, clockZ, lateEvent, 0.2};

// ---------------------------------------------------------------------------
// Running a fixture
// ---------------------------------------------------------------------------
struct RunSetup {
  int method = METHOD_RKFIX4;
  double stop = 1.0;
  double increment = 0.1;
  int nInterval = 0;
  double maxFixedStep = 0.1;
  int grid = 1;
  int evgrid = 0;
  int lz = 0;
  std::vector<double> tgrid;
  double sampleTime = 0.0;  // declared by the model when > 0
  int nu = 0;
  std::vector<double> scales;  // state scales (default 1.0)
  int dense = 2;
};

struct Row {
  double t;
  std::vector<double> x;
  double y;
};
std::vector<Row> rows;
std::vector<double> tgridStore;

Row takeRow(int pos) {
  const double* r = workD(pos);
  Row row;
  row.t = r[0];
  row.x.assign(r + 1, r + 1 + D().NX);
  row.y = D().NY > 0 ? workD(pos + (D().posRowY - D().posRow))[0] : 0.0;
  return row;
}

// The recording sink in place of the result file.
int recordPending() {
  const bool counting = countAllocations;
  countAllocations = false;
  if (D().outputRequest == 2) rows.push_back(takeRow(D().posPre));
  if (D().outputRequest >= 1) rows.push_back(takeRow(D().posRow));
  countAllocations = counting;
  return 0;
}

FILE* textOut = nullptr;
FILE* errorOut = nullptr;

void cleanStart() {
  df::driverCleanStart(&textOut, &errorOut);
  rows.clear();
  seen = Seen();
}

// Prepares a run of model M; returns the IERR of the start and grid set-up.
int prepare(const Fixture& m, const RunSetup& r) {
  cleanStart();
  model = &m;
  DsblockInterface block = {};
  block.F = blockF;
  block.G = blockG;
  block.H = blockH;
  block.J = blockJ;
  block.S = blockS;
  block.V = blockV;
  block.T = blockT;
  dsbRegisterBlock(&block);
  const int info[3] = {0, m.stepEvent ? 1 : 0, 0};
  int dim[20] = {};
  dim[0] = m.nx;
  dim[1] = r.nu;
  dim[2] = m.ny;
  dim[3] = m.nz;
  const double dvals[9] = {0, r.stop, r.increment, 0, 0, 0, 1e-6, 0, r.maxFixedStep};
  const int ivals[7] = {0, 0, 0, 0, r.dense, 3, r.nInterval};
  int ierr = -1;
  drvSetDefaults(info, dim, dvals, ivals, &ierr);
  if (ierr != 0) return ierr;
  df::allocateStartStates(m.nx);
  for (int i = 0; i < m.nx; ++i) {
    workD(D().posX0)[i] = m.x0[i];
    workD(D().posXScale)[i] = r.scales.empty() ? 1.0 : r.scales[i];
  }
  E().StartTime = 0.0;
  E().StopTime = r.stop;
  E().Increment = r.increment;
  E().nInterval = r.nInterval;
  E().MaxFixedStep = r.maxFixedStep;
  E().grid = r.grid;
  E().evgrid = r.evgrid;
  E().lz = r.lz;
  E().ly = 1;
  int mode = 0;
  char name[8];
  drvMethodSelect(&r.method, name, &mode, &ierr, 8);
  tgridStore = r.tgrid;
  drvSetTimeGrid(static_cast<int>(tgridStore.size()), tgridStore.data());
  if (r.sampleTime > 0.0) {
    double ts = r.sampleTime;
    dsbSetSampleTime(&ts);
  }
  return df::startRun(recordPending);
}

// Calls aadsbs until the run ends, recording every ready row.
int runToEnd() { return df::runToEnd(recordPending, 10000000); }

long totalSteps() { return D().totalNSTEP + D().stats.NSTEP; }

std::vector<double> rowTimes() {
  std::vector<double> t;
  for (const Row& r : rows) t.push_back(r.t);
  return t;
}

}  // namespace

// ---------------------------------------------------------------------------
// Accuracy of the fixed-step methods
// ---------------------------------------------------------------------------

TEST(FixedStepAccuracy, DecayMatchesTheMethodsAmplificationFactor) {
  // Each step multiplies x_i by the method's polynomial in rate_i * h:
  // after n steps x_i = P(rate_i h)^n exactly (up to rounding).
  for (int order = 1; order <= 4; ++order) {
    SCOPED_TRACE(order);
    RunSetup r;
    r.method = METHOD_EULER + order - 1;
    r.maxFixedStep = 0.05;
    ASSERT_EQ(prepare(kDecay3, r), 0);
    ASSERT_EQ(runToEnd(), 1);
    ASSERT_EQ(rows.size(), 11u);
    for (size_t k = 0; k < rows.size(); ++k) {
      for (int i = 0; i < 3; ++i) {
        const double expected = std::pow(df::rkDecayFactor(order, kRates[i] * 0.05), 2.0 * k);
        EXPECT_NEAR(rows[k].x[i], expected, 1e-13) << "row " << k << ", state " << i + 1;
      }
      EXPECT_NEAR(rows[k].t, 0.1 * k, 1e-14);
    }
    EXPECT_EQ(rows.back().t, 1.0);
  }
}

TEST(FixedStepAccuracy, ErrorFallsWithTheOrderWhenTheStepHalves) {
  struct Case {
    const Fixture* model;
    const char* name;
  };
  for (const Case& c : {Case{&kDecay, "decay"}, Case{&kOsc, "oscillator"}}) {
    for (int order = 1; order <= 4; ++order) {
      SCOPED_TRACE(std::string(c.name) + " order " + std::to_string(order));
      double err[2];
      for (int half = 0; half < 2; ++half) {
        RunSetup r;
        r.method = METHOD_EULER + order - 1;
        r.maxFixedStep = half ? 0.025 : 0.05;
        ASSERT_EQ(prepare(*c.model, r), 0);
        ASSERT_EQ(runToEnd(), 1);
        const double t = rows.back().t;
        ASSERT_EQ(t, 1.0);
        const double exact = c.model == &kDecay ? std::exp(-t) : std::cos(t);
        err[half] = std::fabs(rows.back().x[0] - exact);
      }
      const double ratio = err[0] / err[1];
      const double expected = std::pow(2.0, order);
      EXPECT_GT(ratio, 0.85 * expected);
      EXPECT_LT(ratio, 1.15 * expected);
    }
  }
}

TEST(FixedStepStatistics, StepsAndEvaluationsPerMethod) {
  // dense 1 restarts the method at every point; the run totals stay the same.
  for (int run = 0; run < 8; ++run) {
    const int order = run % 4 + 1;
    SCOPED_TRACE("order " + std::to_string(order) + (run >= 4 ? ", dense 1" : ""));
    RunSetup r;
    r.method = METHOD_EULER + order - 1;
    r.maxFixedStep = 0.01;
    r.dense = run >= 4 ? 1 : 2;
    ASSERT_EQ(prepare(kOsc, r), 0);
    ASSERT_EQ(runToEnd(), 1);
    EXPECT_EQ(totalSteps(), 100);
    EXPECT_EQ(D().NFEVAL, 100 * order);
    EXPECT_EQ(D().nOutputPoints, 11);
    EXPECT_EQ(D().nIndicatorEvals, 0);
    EXPECT_EQ(D().nStateEvents + D().nTimeEvents + D().nStepEvents, 0);
    EXPECT_EQ(D().finalStatus, 1);
  }
}

// ---------------------------------------------------------------------------
// State events
// ---------------------------------------------------------------------------

TEST(StateEvents, BouncingBallLeftAndRightLimitRows) {
  // RK4 integrates the free flight exactly; the impact is found at the end
  // of the first step with h < 0: t = 0.46 (the impact is at 0.4515).
  const double tImpact = std::sqrt(2.0 / kG);
  ASSERT_GT(tImpact, 0.45);
  ASSERT_LT(tImpact, 0.46);
  const double te = 0.46;
  const double hLeft = 1.0 - 0.5 * kG * te * te, vLeft = -kG * te;
  for (int evgrid : {0, 1}) {
    SCOPED_TRACE(evgrid);
    RunSetup r;
    r.maxFixedStep = 0.01;
    r.evgrid = evgrid;
    ASSERT_EQ(prepare(kBall, r), 0);
    ASSERT_EQ(runToEnd(), 1);
    ASSERT_EQ(seen.eventTimes.size(), 1u);
    EXPECT_NEAR(seen.eventTimes[0], te, 1e-12);
    EXPECT_EQ(D().nStateEvents, 1);
    std::vector<double> expected = {0, 0.1, 0.2, 0.3, 0.4};
    if (evgrid) expected.insert(expected.end(), {te, te});
    expected.insert(expected.end(), {0.5, 0.6, 0.7, 0.8, 0.9, 1.0});
    const std::vector<double> times = rowTimes();
    ASSERT_EQ(times.size(), expected.size());
    for (size_t k = 0; k < times.size(); ++k) EXPECT_NEAR(times[k], expected[k], 1e-12);
    if (evgrid) {
      EXPECT_NEAR(rows[5].x[0], hLeft, 1e-12);
      EXPECT_NEAR(rows[5].x[1], vLeft, 1e-12);
      EXPECT_NEAR(rows[6].x[0], -hLeft, 1e-12);
      EXPECT_NEAR(rows[6].x[1], -kE * vLeft, 1e-12);
      EXPECT_LT(rows[5].x[0], 0.0);
      EXPECT_GT(rows[6].x[0], 0.0);
    }
    // After the bounce: flight from (−hLeft, −e·vLeft) at te.
    const double dt = 1.0 - te;
    EXPECT_NEAR(rows.back().x[0], -hLeft - kE * vLeft * dt - 0.5 * kG * dt * dt, 1e-10);
    EXPECT_NEAR(rows.back().x[1], -kE * vLeft - kG * dt, 1e-10);
    // One indicator evaluation per step plus one at each start (the run
    // start and the restart after the impact).
    EXPECT_EQ(D().nIndicatorEvals, totalSteps() + 2);
    EXPECT_EQ(totalSteps(), 100);
  }
}

TEST(StateEvents, IndicatorsOnlyWithARootFindingMethod) {
  // Every fixed-step method handles indicators; the set-up refuses none.
  for (int m = METHOD_EULER; m <= METHOD_RKFIX4; ++m) {
    RunSetup r;
    r.method = m;
    r.maxFixedStep = 0.01;
    EXPECT_EQ(prepare(kBall, r), 0) << m;
  }
  RunSetup r;
  r.method = METHOD_DEABM;
  EXPECT_EQ(prepare(kBall, r), 1);
  EXPECT_NE(tu::readStream(errorOut).find("indicator signals NZ = 1 is not zero"),
            std::string::npos);
}

TEST(StateEvents, FailedEventIterationRestoresTheRowAtTheEvent) {
  // Subroutine V overwrites the states and fails; the row must show the
  // state at the event, not the state of the last output point.
  struct Case {
    int failure;
    const char* message;  // printed by the driver ("" : the model reports)
  };
  for (const Case& c : {Case{1, ""}, Case{2, "modified to NX = DIMNEW(1) = 3."}}) {
    SCOPED_TRACE(c.failure);
    RunSetup r;
    r.maxFixedStep = 0.01;
    r.evgrid = 0;
    ASSERT_EQ(prepare(kBall, r), 0);
    seen.failEvent = c.failure;
    EXPECT_EQ(runToEnd(), 2);
    EXPECT_EQ(D().finalStatus, 2);
    const double te = 0.46;
    EXPECT_NEAR(D().T, te, 1e-12);
    EXPECT_NEAR(workD(D().posRowX)[0], 1.0 - 0.5 * kG * te * te, 1e-12);
    EXPECT_NEAR(workD(D().posRowX)[1], -kG * te, 1e-12);
    const std::string e = tu::readStream(errorOut);
    if (*c.message)
      EXPECT_NE(e.find(c.message), std::string::npos) << e;
    else
      EXPECT_EQ(e, "");
  }
}

// ---------------------------------------------------------------------------
// Time events
// ---------------------------------------------------------------------------

TEST(TimeEvents, HitExactlyOnTheirTimes) {
  for (int evgrid : {0, 1}) {
    SCOPED_TRACE(evgrid);
    RunSetup r;
    r.maxFixedStep = 0.05;
    r.evgrid = evgrid;
    ASSERT_EQ(prepare(kCounter, r), 0);
    ASSERT_EQ(runToEnd(), 1);
    ASSERT_EQ(seen.eventTimes.size(), 2u);
    EXPECT_NEAR(seen.eventTimes[0], 0.3, 1e-15);
    EXPECT_NEAR(seen.eventTimes[1], 0.7, 1e-15);
    EXPECT_EQ(seen.eventTimeNow, (std::vector<int>{1, 1}));
    EXPECT_EQ(D().nTimeEvents, 2);
    // x counts the events: 0 up to 0.3, 1 up to 0.7, 2 after.
    std::vector<std::pair<double, double>> expected;
    for (int k = 0; k <= 10; ++k) {
      const double t = 0.1 * k;
      if (evgrid && (k == 3 || k == 7)) {
        expected.push_back({t, k == 3 ? 0.0 : 1.0});  // left limit
        expected.push_back({t, k == 3 ? 1.0 : 2.0});  // right limit
      } else {
        // evgrid 0: the point's row is the left limit
        expected.push_back({t, k <= 3 ? 0.0 : k <= 7 ? 1.0 : 2.0});
      }
    }
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_NEAR(rows[i].t, expected[i].first, 1e-12) << i;
      EXPECT_EQ(rows[i].x[0], expected[i].second) << i;
    }
  }
}

TEST(TimeEvents, FixedStepMethodTakesAnEventBetweenPointsAtTheEndOfItsStep) {
  // Steps of 0.05 between the points 0.3 and 0.4: an event at 0.33 is taken
  // at 0.35 (also when teps 0.04 puts 0.35 within 2 teps |T| of the event:
  // the time stays where the steps took the states), one at 0.35 at its own
  // time; with the step of the whole interval (MaxFixedStep 0) at the point
  // 0.4.
  struct Case {
    double event, step, teps, taken;
  };
  for (const Case& c : {Case{0.33, 0.05, 1e-12, 0.35}, Case{0.33, 0.05, 0.04, 0.35},
                        Case{0.35, 0.05, 1e-12, 0.35}, Case{0.33, 0.0, 1e-12, 0.4}}) {
    SCOPED_TRACE(c.event);
    SCOPED_TRACE(c.step);
    SCOPED_TRACE(c.teps);
    Fixture m = kCounter;
    m.firstTimeEvent = c.event;
    RunSetup r;
    r.maxFixedStep = c.step;
    ASSERT_EQ(prepare(m, r), 0);
    E().teps = c.teps;
    ASSERT_EQ(runToEnd(), 1);
    ASSERT_GE(seen.eventTimes.size(), 1u);
    EXPECT_NEAR(seen.eventTimes[0], c.taken, 1e-12);
  }
}

TEST(TimeEvents, EventScheduledAfterAllEarlierOnesIsSeen) {
  // The only time event (0.2) has no successor; later a state event
  // schedules a new one at 0.8, which must still be taken.
  RunSetup r;
  r.maxFixedStep = 0.01;
  ASSERT_EQ(prepare(kLate, r), 0);
  ASSERT_EQ(runToEnd(), 1);
  ASSERT_EQ(seen.eventTimes.size(), 3u);
  EXPECT_NEAR(seen.eventTimes[0], 0.2, 1e-12);
  EXPECT_NEAR(seen.eventTimes[1], 0.45, 0.011);  // state event after x passes 0.45
  EXPECT_NEAR(seen.eventTimes[2], 0.8, 1e-12);
  EXPECT_EQ(seen.eventTimeNow, (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(workD(D().posRowX)[1], 2.0);
  EXPECT_EQ(D().nTimeEvents, 2);
  EXPECT_EQ(D().nStateEvents, 1);
}

// ---------------------------------------------------------------------------
// Communication grid
// ---------------------------------------------------------------------------

TEST(CommunicationGrid, OutputTimesByGridType) {
  struct Case {
    const char* name;
    RunSetup setup;
    std::vector<double> times;
  };
  std::vector<Case> cases;
  {
    Case c{"grid 1 from nInterval", {}, {}};
    c.setup.increment = 0.0;
    c.setup.nInterval = 500;
    c.setup.maxFixedStep = 0.0;
    for (int k = 0; k <= 500; ++k) c.times.push_back(k * 0.002);
    cases.push_back(c);
  }
  {
    Case c{"grid 2 from tgrid", {}, {0.0, 0.1, 0.25, 0.7, 1.0}};
    c.setup.grid = 2;
    c.setup.tgrid = c.times;
    c.setup.maxFixedStep = 0.01;
    cases.push_back(c);
  }
  {
    // a fixed-step method returns after every step: grid 3 becomes the
    // equidistant grid of the fixed step
    Case c{"grid 3 with a fixed-step method", {}, {}};
    c.setup.grid = 3;
    c.setup.increment = 0.25;
    c.setup.maxFixedStep = 0.25;
    c.times = {0.0, 0.25, 0.5, 0.75, 1.0};
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(prepare(kDecay, c.setup), 0);
    ASSERT_EQ(runToEnd(), 1);
    const std::vector<double> t = rowTimes();
    ASSERT_EQ(t.size(), c.times.size());
    for (size_t k = 0; k < t.size(); ++k) EXPECT_NEAR(t[k], c.times[k], 1e-13) << k;
    EXPECT_EQ(t.back(), c.times.back());
  }
}

namespace {
// Sample time 0.25 up to t = 1, then 0.5, and at t = 2 the model stops the
// grid (sample time 0).
int samplerEvent(int now, double t, double*, double* tevent) {
  if (!now) return 0;
  double ts = t < 1.5 ? 0.5 : 0.0;
  dsbSetSampleTime(&ts);
  *tevent = t < 1.5 ? 2.0 : t;
  return 0;
}
const Fixture kSampler = {1, 0, 0, {1.0}, decayRhs, nullptr, samplerEvent, 1.0};
}  // namespace

TEST(CommunicationGrid, ModelControlledGridRunsUntilTheModelStops) {
  // Grid 4 follows the model's sample time past the stop time until the
  // model sets it to 0.
  RunSetup r;
  r.grid = 4;
  r.maxFixedStep = 0.05;
  r.stop = 1.0;
  r.sampleTime = 0.25;
  ASSERT_EQ(prepare(kSampler, r), 0);
  ASSERT_EQ(runToEnd(), 1);
  const std::vector<double> expected = {0.0, 0.25, 0.5, 0.75, 1.0, 1.5, 2.0};
  const std::vector<double> t = rowTimes();
  ASSERT_EQ(t.size(), expected.size());
  for (size_t k = 0; k < t.size(); ++k) EXPECT_NEAR(t[k], expected[k], 1e-13) << k;
  EXPECT_NEAR(rows.back().x[0], std::pow(df::rkDecayFactor(4, 0.05), 40), 1e-13);
}

TEST(CommunicationGrid, ModelGridWithoutSampleTimeBecomesEquidistant) {
  RunSetup r;
  r.grid = 4;
  r.maxFixedStep = 0.05;
  ASSERT_EQ(prepare(kDecay, r), 0);
  EXPECT_EQ(E().grid, 1);
  EXPECT_NE(tu::readStream(errorOut).find("Grid = 4, but no stepsize was set in the model.\nGrid "
                                          "is changed to 1 (equidistant mode)."),
            std::string::npos);
  ASSERT_EQ(runToEnd(), 1);
  EXPECT_EQ(rows.size(), 11u);
}

TEST(CommunicationGrid, ClockDrivenGridIsRefused) {
  RunSetup r;
  r.grid = 5;
  EXPECT_EQ(prepare(kDecay, r), 1);
  EXPECT_EQ(tu::readStream(errorOut),
            "\n... Error message from ?????\nThe realtime-part of vantrel is not available for "
            "the machine\nwhere vantrel is running (i.e., grid=5 is not possible).\n\n");
}

TEST(CommunicationGrid, StepSetupNotesAndErrors) {
  struct Case {
    const char* name;
    int method;
    double increment;
    int nInterval;
    double maxFixedStep;
    int ierr;
    double dt;
    const char* note;  // level-0 text of the set-up
  };
  const std::vector<Case> cases = {
      {"multiple of the fixed step within rounding", METHOD_EULER, 0.3, 0, 0.1, 0, 0.3, ""},
      {"adjusted to the closest multiple", METHOD_EULER, 0.1, 0, 0.03, 0, 0.09,
       "NOTE: Adjusting communication step-size\n from 0.1 to 0.09 which is closest multiple "
       "of fixed step-size\n"},
      {"increased to the fixed step", METHOD_EULER, 0.02, 0, 0.03, 0, 0.03,
       "NOTE: Increasing communication step-size\n from 0.02 to fixed step-size 0.03.\n"},
      {"a negative fixed step is no fixed step", METHOD_EULER, 0.1, 0, -1.0, 0, 0.1, ""},
      {"increment and intervals disagree", METHOD_RKFIX4, 0.05, 10, 0.0, 0, 0.05,
       "... number of communication intervals NCOM changed to 20\n"},
      {"increment larger than the interval", METHOD_RKFIX4, 0.2, 10, 0.0, 0, 0.1,
       "... communication stepsize DT changed to 1.00000e-01\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunSetup r;
    r.method = c.method;
    r.increment = c.increment;
    r.nInterval = c.nInterval;
    r.maxFixedStep = c.maxFixedStep;
    ASSERT_EQ(prepare(kDecay, r), c.ierr);
    EXPECT_NEAR(D().DT, c.dt, 1e-15);
    EXPECT_EQ(tu::readStream(textOut), c.note);
  }
  // Both zero: error 40.
  RunSetup r;
  r.increment = 0.0;
  r.nInterval = 0;
  EXPECT_EQ(prepare(kDecay, r), 1);
  EXPECT_NE(tu::readStream(errorOut).find("are both zero. This is not allowed."),
            std::string::npos);
}

TEST(CommunicationGrid, ThirtyStepsOfATenthReachTheStopTime) {
  // 0.3 / 0.1 is 2.9999999999999996: the step stays 0.3 and every point is
  // reached by three fixed steps.
  RunSetup r;
  r.method = METHOD_EULER;
  r.increment = 0.3;
  r.maxFixedStep = 0.1;
  r.stop = 3.0;
  ASSERT_EQ(prepare(kDecay, r), 0);
  ASSERT_EQ(runToEnd(), 1);
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(rows.back().t, 3.0);
  EXPECT_EQ(totalSteps(), 30);
  EXPECT_NEAR(rows.back().x[0], std::pow(0.9, 30), 1e-13);
}

// ---------------------------------------------------------------------------
// Output points
// ---------------------------------------------------------------------------

TEST(OutputPoints, OutputsAreEvaluatedAtTheReachedState) {
  // The last stage of RK4 ends at the point's time with an intermediate
  // state; the output must not reuse what that stage computed.
  RunSetup r;
  r.maxFixedStep = 0.05;
  ASSERT_EQ(prepare(kDecayOut, r), 0);
  ASSERT_EQ(runToEnd(), 1);
  ASSERT_EQ(rows.size(), 11u);
  for (const Row& row : rows) EXPECT_EQ(row.y, row.x[0]) << row.t;
  EXPECT_EQ(seen.maxLevelAtOutputs, 0);
}

TEST(DriverLoop, InvalidActionIsReported) {
  RunSetup r;
  ASSERT_EQ(prepare(kDecay, r), 0);
  D().ACTION = 7;
  int status = 0;
  aadsbs(&status);
  EXPECT_EQ(status, 4);
  EXPECT_NE(tu::readStream(errorOut).find("Variable ACTION (= 7) is wrong."), std::string::npos);
}

TEST(DriverLoop, NoHeapAllocationInsideTheLoop) {
  RunSetup r;
  r.maxFixedStep = 0.001;
  r.evgrid = 1;
  ASSERT_EQ(prepare(kBall, r), 0);
  rows.reserve(64);
  seen.eventTimes.reserve(8);  // the fixture's own records
  seen.eventTimeNow.reserve(8);
  seen.levelAtH.reserve(4096);
  int status = 0;
  aadsbs(&status);  // first row
  ASSERT_EQ(status, 0);
  recordPending();
  allocationCount = 0;
  countAllocations = true;
  while (status == 0) {
    aadsbs(&status);
    if (status == 0) recordPending();
  }
  countAllocations = false;
  EXPECT_EQ(status, 1);
  EXPECT_EQ(D().nStateEvents, 1);
  EXPECT_EQ(allocationCount, 0);
}

// ---------------------------------------------------------------------------
// Event merging
// ---------------------------------------------------------------------------

TEST(NextEvent, MergesInputDiscontinuitiesAndModelEvents) {
  struct Case {
    const char* name;
    int hasInput, hasTime;
    double tu, tev1, tev2;
    int stateIn;
    int order, state;
    double next1, next2;
  };
  const double teps = 1e-12;
  const std::vector<Case> cases = {
      {"no source", 0, 0, 0.0, 5.0, 6.0, 2, 0, 0, 5.0, 6.0},
      {"model event only", 0, 1, 0.0, 5.0, 6.0, 2, 0, 2, 5.0, 6.0},
      {"model event raises the stop bound", 0, 1, 0.0, 5.0, 4.0, 1, 0, 1, 5.0, 5.0},
      {"input only", 1, 0, 3.0, 5.0, 6.0, 3, 0, 3, 3.0, 3.0},
      {"input first", 1, 1, 3.0, 5.0, 6.0, 2, 1, 2, 3.0, 3.0},
      {"model first", 1, 1, 5.5, 5.0, 6.0, 2, 3, 2, 5.0, 5.5},
      {"both at once", 1, 1, 5.0 + 1e-13, 5.0, 6.0, 2, 2, 2, 5.0, 6.0},
      {"both at once, input a little earlier", 1, 1, 5.0 - 1e-13, 5.0, 4.0, 2, 2, 2, 5.0 - 1e-13,
       5.0},
      {"a new event after none pending", 0, 1, 0.0, 8.0, 8.0, 0, 0, 2, 8.0, 8.0},
  };
  experimentCommon.teps = teps;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double tev[2] = {c.tev1, c.tev2}, next[2] = {-1, -1};
    int order = -1, state = c.stateIn;
    drvNextEvent(&c.hasInput, &c.hasTime, &c.tu, tev, &order, &state, next);
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(next[0], c.next1);
    EXPECT_EQ(next[1], c.next2);
  }
}

// ---------------------------------------------------------------------------
// Model callbacks
// ---------------------------------------------------------------------------

namespace {
const Fixture kOscZ = {2, 0, 1, {1.0, 0.0}, oscRhs, ballZ, nullptr, -1.0};

// The oscillator with state scales (2, 4) and scaled states (1.5, -0.5),
// that is x = (3, -2).
void scaledOscillator() {
  RunSetup r;
  r.nu = 1;
  r.scales = {2.0, 4.0};
  ASSERT_EQ(prepare(kOscZ, r), 0);
  seen.levelAtH.clear();
}
const double kY[2] = {1.5, -0.5};
}  // namespace

TEST(Callbacks, RightHandSideIsScaledAndCounted) {
  scaledOscillator();
  double t = 0.5, ydot[2] = {0, 0}, rpar = 0;
  int ipar = 0;
  const int before = D().NFEVAL;
  ModelCallControl ctrl = {7, 1, 0};
  ASSERT_EQ(aadsff(&ctrl, &t, kY, ydot, &rpar, &ipar), 0);
  // f(x) = (x2, -x1) = (-2, -3), divided by the scales
  EXPECT_EQ(ydot[0], -1.0);
  EXPECT_EQ(ydot[1], -0.75);
  EXPECT_EQ(workD(D().posRowX)[0], 3.0);
  EXPECT_EQ(workD(D().posRowX)[1], -2.0);
  EXPECT_EQ(D().NFEVAL, before + 1);
  EXPECT_EQ(ctrl.computedLevel, 2);  // the model's level comes back
  EXPECT_EQ(ctrl.auxStored, 1);
  // an event poll is answered, not counted
  ctrl = {0, 0, 1};
  ydot[0] = ydot[1] = 99.0;
  ASSERT_EQ(aadsff(&ctrl, &t, kY, ydot, &rpar, &ipar), 0);
  EXPECT_EQ(D().NFEVAL, before + 1);
  EXPECT_EQ(ctrl.eventPoll, 0);
}

TEST(Callbacks, ResidualOfAnOdeModel) {
  scaledOscillator();
  double t = 0.5, delta[2] = {0, 0}, rpar = 0;
  const double yprime[2] = {0.25, 1.0};
  int ipar = 0, ires = 5;
  ModelCallControl ctrl = {0, 0, 0};
  ASSERT_EQ(AADSFD(&ctrl, &t, kY, yprime, delta, &ires, &rpar, &ipar), 0);
  EXPECT_EQ(ires, 0);
  EXPECT_EQ(delta[0], -1.0 - 0.25);
  EXPECT_EQ(delta[1], -0.75 - 1.0);
}

TEST(Callbacks, JacobiansAreRescaled) {
  struct Case {
    const char* name;
    bool dae;
    double cj;
    double pd[4];  // column-major
  };
  const std::vector<Case> cases = {
      {"ODE Jacobian", false, 0.0, {1.0, 5.0 * 2 / 4, 3.0 * 4 / 2, 7.0}},
      {"iteration matrix of an ODE model", true, 0.5, {0.5, 5.0 * 2 / 4, 3.0 * 4 / 2, 6.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scaledOscillator();
    double t = 0.5, pd[4] = {}, rpar = 0;
    const double yprime[2] = {0, 0};
    int ipar = 0, ld = 2;
    ModelCallControl ctrl = {0, 0, 0};
    if (c.dae)
      ASSERT_EQ(AADSJ2(&ctrl, &t, kY, yprime, pd, &ld, &c.cj, &rpar, &ipar), 0);
    else
      ASSERT_EQ(AADSJ1(&ctrl, &t, kY, pd, &ld, &rpar, &ipar), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pd[i], c.pd[i]) << i;
    EXPECT_EQ(seen.cjAtJ, c.cj);
  }
}

TEST(Callbacks, JacobianAtANewTimeStartsAFreshEvaluation) {
  // At a new time the Jacobian callback drops the computed level and takes
  // the time as the time of the last evaluation (the inputs are read anew).
  scaledOscillator();
  double t = 0.5, ydot[2], pd[4] = {}, rpar = 0;
  int ipar = 0, ld = 2;
  ModelCallControl ctrl = {0, 0, 0};
  ASSERT_EQ(aadsff(&ctrl, &t, kY, ydot, &rpar, &ipar), 0);
  EXPECT_EQ(D().ctrl.computedLevel, 2);
  ASSERT_EQ(AADSJ1(&ctrl, &t, kY, pd, &ld, &rpar, &ipar), 0);
  EXPECT_EQ(seen.levelAtJ, 2);  // same time and state: the level is kept
  double later = 0.75;
  ASSERT_EQ(AADSJ1(&ctrl, &later, kY, pd, &ld, &rpar, &ipar), 0);
  EXPECT_EQ(seen.levelAtJ, 0);
  EXPECT_EQ(D().tLastEval, 0.75);
  // the same holds for the iteration-matrix callback
  const double yprime[2] = {0, 0}, cj = 0.5, evenLater = 0.875;
  ASSERT_EQ(AADSJ2(&ctrl, &evenLater, kY, yprime, pd, &ld, &cj, &rpar, &ipar), 0);
  EXPECT_EQ(seen.levelAtJ, 0);
  EXPECT_EQ(D().tLastEval, 0.875);
}

TEST(Callbacks, IndicatorsReuseTheLevelOnceAtTheSameState) {
  scaledOscillator();
  double t = 0.5, ydot[2], z[1], rpar = 0;
  int ipar = 0;
  ModelCallControl ctrl = {0, 0, 0};
  ASSERT_EQ(aadsff(&ctrl, &t, kY, ydot, &rpar, &ipar), 0);
  ASSERT_EQ(AADSFH(&ctrl, &t, kY, z, &rpar, &ipar), 0);  // after F: keeps level 2
  ASSERT_EQ(AADSFH(&ctrl, &t, kY, z, &rpar, &ipar), 0);  // again: from level 0
  EXPECT_EQ(z[0], 3.0);
  ASSERT_EQ(aadsff(&ctrl, &t, kY, ydot, &rpar, &ipar), 0);
  const double other[2] = {1.0, 0.0};  // same time, another state
  ASSERT_EQ(AADSFH(&ctrl, &t, other, z, &rpar, &ipar), 0);
  EXPECT_EQ(z[0], 2.0);
  double later = 0.6;
  ASSERT_EQ(AADSFH(&ctrl, &later, kY, z, &rpar, &ipar), 0);  // new time
  EXPECT_EQ(seen.levelAtH, (std::vector<int>{2, 0, 0, 0}));
  EXPECT_EQ(D().tLastIndicator, 0.6);
}

// ---------------------------------------------------------------------------
// Integrator results through a scripted method. The test defines the entry
// of method 1 itself (the linker then takes it in place of the library's),
// so the driver's handling of every result can be driven exactly.
// ---------------------------------------------------------------------------

namespace {
struct ScriptStep {
  int idid;         // result to return
  double fraction;  // how far towards TOUT T moves (1: TOUT)
  int evaluations;  // calls of the right-hand side
  int fatal;        // 1: fatal return
};
std::vector<ScriptStep> script;
size_t scriptPos = 0;
std::vector<double> scriptTouts;  // TOUT of every call
}  // namespace

int RPDOA1(IntegratorRhs F, const int*, double* T, double* Y, const double* TOUT,
           IntegratorInfo* INFO, double*, double*, IntegratorSettings* SETTINGS,
           IntegratorStatistics* STATS, int* IDID, double*, const int*, int*, const int*,
           double* RPAR, int* IPAR) {
  scriptTouts.push_back(*TOUT);
  ScriptStep s = scriptPos < script.size() ? script[scriptPos++] : ScriptStep{3, 1.0, 1, 0};
  double ydot[2];
  for (int k = 0; k < s.evaluations; ++k) {
    ModelCallControl ctrl = {0, 0, 0};
    if (F(&ctrl, T, Y, ydot, RPAR, IPAR) != 0) return 1;
  }
  if (s.fatal) {
    INFO->info[0] = -1;
    return 1;
  }
  *T = s.fraction >= 1.0 ? *TOUT : *T + s.fraction * (*TOUT - *T);
  *IDID = s.idid;
  STATS->NSTEP += 1;
  SETTINGS->HLAST = 0.01;
  INFO->info[0] = 1;
  return 0;
}

namespace {
const Fixture kStill = {1, 0, 0, {1.0}, zeroRhs, nullptr, nullptr, -1.0};

int runScript(const std::vector<ScriptStep>& steps, int error, int fmax = 0) {
  RunSetup r;
  r.method = METHOD_DEABM;
  r.increment = 0.25;
  EXPECT_EQ(prepare(kStill, r), 0);
  E().error = error;
  E().fmax = fmax;
  D().fmaxThreshold = fmax;
  script = steps;
  scriptPos = 0;
  scriptTouts.clear();
  return runToEnd();
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}
}  // namespace

TEST(IntegratorResults, WarningsAreShownAsTheErrorSettingSays) {
  // Too much work twice in the first interval, then the point is reached.
  const std::vector<ScriptStep> steps = {
      {-1, 0.3, 1, 0}, {-1, 0.3, 1, 0}, {3, 1.0, 1, 0}, {-4, 0.5, 1, 0}, {3, 1.0, 1, 0}};
  struct Case {
    int error;
    int status;
    size_t much, stiff;  // warnings 48 and 51 shown
    const char* banner;
  };
  for (const Case& c :
       {Case{0, 1, 1, 1, "... Warning message"}, Case{1, 1, 2, 1, "... Warning message"},
        Case{2, 2, 1, 0, "... Error message"}}) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(runScript(steps, c.error), c.status);
    const std::string e = tu::readStream(errorOut);
    EXPECT_EQ(count(e, "a large amount of work has been expended\n(about 500 steps)"), c.much);
    EXPECT_EQ(count(e, "problem is stiff. In the latter case"), c.stiff);
    EXPECT_NE(e.find(c.banner), std::string::npos);
    if (c.status == 1) {
      // every point reached once, the re-calls aim at the same point
      EXPECT_EQ(rowTimes(), (std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0}));
      EXPECT_EQ(scriptTouts[0], 0.25);
      EXPECT_EQ(scriptTouts[1], 0.25);
      EXPECT_EQ(scriptTouts[2], 0.25);
      EXPECT_EQ(D().warnCount[0], 2);
      EXPECT_EQ(D().warnCount[3], 1);
    }
  }
}

TEST(IntegratorResults, ResultAfterAWarningIsClassified) {
  // After the warning the method comes back with a step event short of the
  // point: the event is handled there, not taken as the point.
  const std::vector<ScriptStep> steps = {{-1, 0.2, 1, 0}, {5, 0.5, 1, 0}, {3, 1.0, 1, 0}};
  RunSetup r;
  r.method = METHOD_DEABM;
  r.increment = 0.25;
  r.evgrid = 1;
  ASSERT_EQ(prepare(kStill, r), 0);
  script = steps;
  scriptPos = 0;
  EXPECT_EQ(runToEnd(), 1);
  ASSERT_EQ(seen.eventTimes.size(), 1u);
  EXPECT_NEAR(seen.eventTimes[0], 0.15, 1e-15);  // 0.05 + 0.5 * (0.25 - 0.05)
  EXPECT_EQ(D().nStepEvents, 1);
  const std::vector<double> t = rowTimes();
  ASSERT_EQ(t.size(), 6u);
  EXPECT_NEAR(t[1], 0.15, 1e-15);
  EXPECT_EQ(t[2], 0.25);
}

TEST(IntegratorResults, EvaluationLimitHoldsAcrossWarningReturns) {
  // fmax 10: each call evaluates 6 times; the limit is passed during the
  // warning re-calls of the first interval.
  const std::vector<ScriptStep> steps = {
      {-1, 0.2, 6, 0}, {-1, 0.2, 6, 0}, {-1, 0.2, 6, 0}, {3, 1.0, 6, 0}};
  EXPECT_EQ(runScript(steps, 1, 10), 2);
  EXPECT_EQ(scriptPos, 2u);
  EXPECT_EQ(D().NFEVAL, 12);
  EXPECT_NE(
      tu::readStream(errorOut).find("more than\nfMax = 10 evaluations of the right hand side"),
      std::string::npos);
}

TEST(IntegratorResults, ErrorsEndTheRun) {
  struct Case {
    int idid;
    const char* text;
  };
  const std::vector<Case> cases = {
      {-3, "the local error test cannot be satisfied"},
      {-6, "the code had repeated error test failures"},
      {-7, "the corrector could not converge.\nRepeated"},
      {-8, "(= Jacobian) is singular"},
      {-9, "multiple\nconvergence test failures, preceeded"},
      {-10, "because IRES was equal to minus one"},
      {-11, "because IRES was equal to minus two"},
      {-12, "failed to\ncompute the initial derivative"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.idid);
    EXPECT_EQ(runScript({{c.idid, 0.5, 1, 0}}, 0), 2);
    EXPECT_EQ(D().finalStatus, 2);
    EXPECT_NE(tu::readStream(errorOut).find(c.text), std::string::npos);
    EXPECT_EQ(rows.size(), 1u);  // the first point only
  }
}

TEST(IntegratorResults, FatalReturnFailsWithoutAFurtherMessage) {
  // The method printed its message already; the driver adds none.
  EXPECT_EQ(runScript({{0, 0.0, 1, 1}}, 0), 2);
  EXPECT_EQ(D().finalStatus, 2);
  EXPECT_EQ(tu::readStream(errorOut), "");
  EXPECT_EQ(rows.size(), 1u);
}

namespace {
// Terminates the run at its first time event (0.33).
int terminateEvent(int now, double, double* x, double*) {
  if (!now) return 0;
  x[0] = 5.0;
  return 3;
}
const Fixture kTerminator = {1, 0, 0, {0.0}, zeroRhs, nullptr, terminateEvent, 0.33};
}  // namespace

TEST(TimeEvents, ModelTerminatesAtAnEvent) {
  // The event between points is taken at the end of its fixed step, 0.35; with evgrid 1
  // its left-limit row is written before the run ends normally, with
  // evgrid 0 the last row is left to the terminal section.
  for (int evgrid : {0, 1}) {
    SCOPED_TRACE(evgrid);
    RunSetup r;
    r.maxFixedStep = 0.05;
    r.evgrid = evgrid;
    ASSERT_EQ(prepare(kTerminator, r), 0);
    EXPECT_EQ(runToEnd(), 1);
    EXPECT_EQ(D().finalStatus, 1);
    EXPECT_NEAR(D().T, 0.35, 1e-12);
    const std::vector<double> t = rowTimes();
    ASSERT_EQ(t.size(), evgrid ? 5u : 4u);
    EXPECT_NEAR(t.back(), evgrid ? 0.35 : 0.3, 1e-12);
    EXPECT_EQ(rows.back().x[0], 0.0);  // the row before the event
  }
}

namespace {
// x' = 1; the model asks for a step event once x has passed 0.42 (V then
// moves x back by 1, so the request is answered only once).
void oneRhs(double, const double*, double* f) { f[0] = 1.0; }
bool passed(double, const double* x) { return x[0] >= 0.42; }
int stepBack(int, double, double* x, double*) {
  x[0] -= 1.0;
  return 1;
}
const Fixture kStepper = {1, 0, 0, {0.0}, oneRhs, nullptr, stepBack, -1.0, passed};
}  // namespace

TEST(StepEvents, PollAfterEveryStepFindsTheStepEvent) {
  RunSetup r;
  r.maxFixedStep = 0.05;
  r.evgrid = 1;
  ASSERT_EQ(prepare(kStepper, r), 0);
  EXPECT_EQ(D().info.info[17], 1);  // the method polls after every step
  ASSERT_EQ(runToEnd(), 1);
  ASSERT_EQ(seen.eventTimes.size(), 1u);
  EXPECT_NEAR(seen.eventTimes[0], 0.45, 1e-12);
  EXPECT_EQ(D().nStepEvents, 1);
  const std::vector<double> t = rowTimes();
  ASSERT_EQ(t.size(), 13u);
  EXPECT_NEAR(t[5], 0.45, 1e-12);
  EXPECT_NEAR(t[6], 0.45, 1e-12);
  EXPECT_NEAR(rows[5].x[0], 0.45, 1e-12);
  EXPECT_NEAR(rows[6].x[0], -0.55, 1e-12);
  EXPECT_NEAR(rows.back().x[0], 0.0, 1e-12);
  // the polls are not counted as evaluations
  EXPECT_EQ(D().NFEVAL, 4 * totalSteps());
}

TEST(CommunicationGrid, EveryStepOfAVariableStepMethod) {
  // Grid 3: the method returns after every step; nt thins the rows out.
  const std::vector<ScriptStep> steps = {{1, 0.3, 1, 0}, {1, 3.0 / 7.0, 1, 0}, {3, 1.0, 1, 0}};
  struct Case {
    int nt;
    std::vector<double> times;
  };
  for (const Case& c : {Case{1, {0.0, 0.3, 0.6, 1.0}}, Case{2, {0.0, 0.6, 1.0}}}) {
    SCOPED_TRACE(c.nt);
    RunSetup r;
    r.method = METHOD_DEABM;
    r.grid = 3;
    ASSERT_EQ(prepare(kStill, r), 0);
    EXPECT_EQ(D().info.info[2], 1);
    E().nt = c.nt;
    script = steps;
    scriptPos = 0;
    scriptTouts.clear();
    ASSERT_EQ(runToEnd(), 1);
    const std::vector<double> t = rowTimes();
    ASSERT_EQ(t.size(), c.times.size());
    for (size_t k = 0; k < t.size(); ++k) EXPECT_NEAR(t[k], c.times[k], 1e-14);
    for (double tout : scriptTouts) EXPECT_EQ(tout, 1.0);  // aiming at the stop time
  }
}
