// Dirac impulses through the start and event block wrappers of a one-state
// fixture model: no handler without impulses, the registration refusals, a
// symmetric impulse solved to the handler's tolerance, an edge impulse
// integrated over its pseudo-time, failures of the handler passed on, and
// work storage that grows with a later, larger set-up.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dsblock/dsblock.h"
#include "equations/blockwrap.h"
#include "equations/impulse.h"
#include "model/dsmodel.h"
#include "source/dsblock5/modelerror.h"
#include "source/dsblock5/timeevents.h"
#include "tests/eqcapture.h"

namespace {

// What the model does, set by each test.
struct Control {
  int impulses = 0;  // impInit(impulses, log) at initialisation
  int log = 0;
  int mode = 0;               // 0 none, 1 symmetric, 2 edge
  int impulseNr = 0;          // number registered
  int edge = 0;               // edge impulse: the Boolean edge (1 entering)
  double gain = 2.0;          // state change per unit impulse
  double failBelow = -1e300;  // the model fails for x below this
  int evaluations = 0;
};
Control control;

// The symmetric impulse drives v1(x) = x - 0.5 + 0.3 x^2 to zero.
double v1Of(double x) { return x - 0.5 + 0.3 * x * x; }
const double kRoot = (-1.0 + std::sqrt(1.6)) / 0.6;

RelationMemory relations[1];

int equations(int* demandLevel, int* computedLevel, double* /*time*/, double* X, double* /*XD*/,
              double* /*U*/, double* /*DP*/, int* /*IP*/, int* /*LP*/, double* F, double* /*Y*/,
              double* /*W*/, double* /*Z*/, double* /*DUSER*/, int* /*IUSER*/, int* /*LUSER*/,
              int* error) {
  if (!mdlSectionActive(error)) return 0;
  ++control.evaluations;
  if (modelState.initialFlag) impInit(control.impulses, control.log);
  if (mdlBlockLevel(2, demandLevel, computedLevel)) {
    if (X[0] < control.failBelow) msgModelError("fixture: state below its limit");
    double impulse = 0.0;
    if (control.mode == 1) impulse = impSymmetric(1, v1Of(X[0]), control.impulseNr);
    if (control.mode == 2) impulse = impEdge(control.edge, 2.0, -2.0, control.impulseNr);
    F[0] = 1.0 + control.gain * impulse;
  }
  mdlSectionEnd(error);
  return 0;
}

}  // namespace

extern const ModelDefinition modelDefinition = {
    {1, 1, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 0, 0, 0, 0, 0, 0, 0},
    {1},
    {1, 0, 0, 0},
    equations,
    nullptr,
    nullptr,
    relations,
    nullptr,
    0,
};

namespace {

struct Block {
  double t = 0.0;
  double x[1] = {3.0};
  double xd[1] = {0.0};
  double u[1] = {0.0};
  double dp[1] = {0.0};
  int32_t ip[1] = {0}, lp[1] = {0};
  double duser[8] = {};
  int32_t iuser[5] = {1, 0, 0, 0, 0};
  int32_t luser[1] = {0};
  int start() {
    double tevent[2] = {0, 0};
    int32_t hcross[2] = {0, 0}, dimnew[2] = {0, 0}, ierr = 0;
    dsbModelStart(&t, x, xd, u, dp, ip, lp, tevent, hcross, dimnew, duser, iuser, luser, &ierr);
    return ierr;
  }
  int event() {
    ModelCallControl ctrl{};
    double teventnow = 1.0, z[2] = {0, 0}, tevent[2] = {0, 0};
    int32_t jroot[2] = {0, 0}, hcross[2] = {0, 0}, dimnew[2] = {0, 0}, iprior[2] = {0, 0};
    int32_t info = 0;
    dsbModelEvent(&ctrl, &teventnow, &t, x, xd, u, dp, ip, lp, z, jroot, tevent, hcross, dimnew,
                  iprior, duser, iuser, luser, &info);
    return info;
  }
};

void reset(const Control& c) {
  control = c;
  impReset();
  mdlStateReset();
  mdlResetMemory();
  blockWrapReset();
  evtTimeEventsReset();
  double dvals[5] = {0.0, 0.0, 0.0, 1e-10, 1e-4};
  int32_t ivals[4] = {2, 0, 25, 0};
  dsbImportSimulatorSettings(dvals, ivals);
}

TEST(Impulse, WithoutImpulsesTheHandlerIsNotCalled) {
  Control c;
  c.log = 1;  // impInit(0, 1): the handler would log "Called Handle"
  reset(c);
  Block b;
  MsgCapture out;
  EXPECT_EQ(b.start(), 0);
  EXPECT_EQ(b.event(), 1);
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(b.x[0], 3.0);
  EXPECT_EQ(Korvex_totalImpulses, 0);
}

TEST(Impulse, RegistrationRefusals) {
  Control c;
  c.impulses = 1;
  c.mode = 1;
  c.impulseNr = 1;
  reset(c);
  Block b;
  MsgCapture out;
  EXPECT_NE(b.start(), 0);
  EXPECT_EQ(out.text(),
            "Assertion failed: impulseNr>=0 && impulseNr<Korvex_totalImpulses\n"
            "The following error was detected at time: 0\n"
            "Legal impulseNr\n");
  impReset();
  impulseRegistrationActive = 1;
  EXPECT_EQ(modelErrorReport([] { impPositive(1, 0.0, 0.0, 0); }),
            "Assertion failed: condv!=0\n"
            "The following error was detected at time: 0\n"
            "Initialized Impulses\n");
  impulseRegistrationActive = 0;
  EXPECT_EQ(impPositive(1, 0.0, 0.0, 0), 0.0);  // inactive: nothing registered
}

TEST(Impulse, SymmetricImpulseSettlesItsValue) {
  Control c;
  c.impulses = 1;
  c.mode = 1;
  reset(c);
  Block b;
  EXPECT_EQ(b.start(), 0);
  // The handler stops when the residual plus the last change is < 0.001.
  EXPECT_LT(std::fabs(v1Of(b.x[0])), 1e-3);
  EXPECT_NEAR(b.x[0], kRoot, 1e-3);
  // At an event the same impulse is handled again from where x stands now.
  b.x[0] = 0.0;
  EXPECT_EQ(b.event(), 1);
  EXPECT_LT(std::fabs(v1Of(b.x[0])), 1e-3);
  EXPECT_NEAR(b.x[0], kRoot, 1e-3);
}

TEST(Impulse, EdgeImpulseJumpsOnceByItsSize) {
  Control c;
  c.impulses = 1;
  c.mode = 2;
  reset(c);
  Block b;
  b.x[0] = 1.0;
  EXPECT_EQ(b.start(), 0);  // edge impulses are not integrated at the start
  EXPECT_EQ(b.x[0], 1.0);
  control.edge = 1;
  EXPECT_EQ(b.event(), 1);
  EXPECT_DOUBLE_EQ(b.x[0], 1.0 + 2.0 * 2.0);  // gain * entering size
  // The edge stays entered: a further event changes nothing.
  EXPECT_EQ(b.event(), 1);
  EXPECT_DOUBLE_EQ(b.x[0], 5.0);
  control.edge = 0;
  EXPECT_EQ(b.event(), 1);
  EXPECT_DOUBLE_EQ(b.x[0], 5.0 - 4.0);  // leaving: gain * leaving size
}

TEST(Impulse, FailedHandlerIsPassedOn) {
  Control c;
  c.impulses = 1;
  c.mode = 1;
  c.failBelow = 2.0;  // the jump leads below 2: the evaluations there fail
  reset(c);
  Block b;
  {
    MsgCapture out;
    EXPECT_NE(b.start(), 0);
    EXPECT_TRUE(out.contains("fixture: state below its limit"));
  }
  b.x[0] = 3.0;
  MsgCapture out;
  EXPECT_EQ(b.event(), 2);
  EXPECT_TRUE(out.contains("fixture: state below its limit"));
}

TEST(Impulse, LaterLargerSetUpGrowsTheWorkStorage) {
  Control c;
  c.impulses = 1;
  c.mode = 1;
  reset(c);
  Block b;
  EXPECT_EQ(b.start(), 0);
  // A second set-up with more impulses: impulse 7 is legal and has storage.
  control.impulses = 8;
  control.impulseNr = 7;
  b.x[0] = 3.0;
  modelState.initialFlag = 0;
  EXPECT_EQ(b.start(), 0);
  EXPECT_EQ(Korvex_totalImpulses, 8);
  EXPECT_NEAR(b.x[0], kRoot, 1e-3);
}

}  // namespace
