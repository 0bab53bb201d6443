// DEABM, DOPRI5, DOPRI8 and GRK4T through the integration driver: a small
// fixture model without indicators, registered as block 1, simulated over
// an output grid with a model time event and scaled states, and the boiler
// (44 indicators) refused by the executable with message 45.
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
#include "integration/integrator.h"
#include "methods/machconst.h"
#include "tests/driverfixture.h"
#include "tests/testutil.h"

namespace {

DriverCommon& D() { return driverCommon; }
ExperimentCommon& E() { return experimentCommon; }

// The model: x1' = x2, x2' = -x1 (x = (cos t, -sin t) from (1, 0)); at its
// time event t = 0.35 subroutine V adds 1 to x1, so afterwards
// x = (cos t + cos(t - 0.35), -sin t - sin(t - 0.35)). It declares step
// events (polled after every step, never requested).
double exact(int i, double t) {
  const double after = t >= 0.35 ? 1.0 : 0.0;
  return i == 0 ? std::cos(t) + after * std::cos(t - 0.35)
                : -std::sin(t) - after * std::sin(t - 0.35);
}

int eventsSeen = 0;

int blockF(ModelCallControl* ctrl, double*, double* x, double*, double*, double*, int32_t*,
           int32_t*, double* f, double*, int32_t*, int32_t*, int32_t* ierr) {
  *ierr = 0;
  if (ctrl->eventPoll == 1) {
    ctrl->eventPoll = 0;
    return 0;
  }
  f[0] = x[1];
  f[1] = -x[0];
  ctrl->computedLevel = 2;
  return 0;
}

int blockG(ModelCallControl*, double*, double* x, double*, double*, double*, int32_t*, int32_t*,
           double* y, double*, int32_t*, int32_t*, int32_t* ierr) {
  *ierr = 0;
  y[0] = x[0];
  return 0;
}

int blockH(ModelCallControl*, double*, double*, double*, double*, double*, int32_t*, int32_t*,
           double*, double*, int32_t*, int32_t*, int32_t* ierr) {
  *ierr = 0;
  return 0;
}

int blockJ(ModelCallControl*, double*, double*, double*, double*, double*, int32_t*, int32_t*,
           double*, double* pd, int32_t* ld, double*, int32_t*, int32_t*, int32_t* ierr) {
  *ierr = 0;
  pd[0] = 0.0;
  pd[1] = -1.0;
  pd[*ld] = 1.0;
  pd[*ld + 1] = 0.0;
  return 0;
}

int blockS(double*, double*, double*, double*, double*, int32_t*, int32_t*, double* tevent,
           int32_t*, int32_t*, double*, int32_t*, int32_t*, int32_t* ierr) {
  *ierr = 0;
  tevent[0] = tevent[1] = 0.35;
  return 0;
}

int blockV(ModelCallControl*, double* teventnow, double* t, double* x, double*, double*, double*,
           int32_t*, int32_t*, double*, int32_t*, double* tevent, int32_t*, int32_t*, int32_t*,
           double*, int32_t*, int32_t*, int32_t* info) {
  *info = 0;
  tevent[0] = tevent[1] = *t;
  if (*teventnow != 0.0) {
    ++eventsSeen;
    x[0] += 1.0;
    *info = 1;
  }
  return 0;
}

int blockT(int32_t*, double*, double*, double*, double*, double*, int32_t*, int32_t*, double*,
           int32_t*, int32_t*, int32_t* ierr) {
  *ierr = 0;
  return 0;
}

struct Row {
  double t, x[2];
};
std::vector<Row> rows;

int recordPending() {
  auto take = [](int pos) {
    const double* r = workD(pos);
    rows.push_back(Row{r[0], {r[1], r[2]}});
  };
  if (D().outputRequest == 2) take(D().posPre);
  if (D().outputRequest >= 1) take(D().posRow);
  return 0;
}

FILE* errorOut = nullptr;
FILE* textOut = nullptr;

// Runs the fixture with METHOD and Tolerance TOL from 0 to 1 in steps of
// 0.1 (jac: the model's Jacobian is used). Returns the final status of aadsbs.
int simulate(int method, double tol, int jac) {
  df::driverCleanStart(&textOut, &errorOut);
  rows.clear();
  eventsSeen = 0;
  DsblockInterface block = {};
  block.F = blockF;
  block.G = blockG;
  block.H = blockH;
  block.J = blockJ;
  block.S = blockS;
  block.V = blockV;
  block.T = blockT;
  dsbRegisterBlock(&block);
  const int info[3] = {0, 1, jac};  // step events: the methods poll after every step
  int dim[20] = {};
  dim[0] = 2;
  dim[2] = 1;
  const double dvals[9] = {0, 1.0, 0.1, 0, 0, 0, tol, 0, 0};
  const int ivals[7] = {0, 0, 0, 0, 2, 3, 0};
  int ierr = -1;
  drvSetDefaults(info, dim, dvals, ivals, &ierr);
  if (ierr != 0) return -1;
  df::allocateStartStates(2);
  workD(D().posX0)[0] = 1.0;
  workD(D().posX0)[1] = 0.0;
  workD(D().posXScale)[0] = 2.0;  // the methods work on x / xScale
  workD(D().posXScale)[1] = 4.0;
  E().StartTime = 0.0;
  E().StopTime = 1.0;
  E().Increment = 0.1;
  E().nInterval = 0;
  E().Tolerance = tol;
  E().ly = 1;
  int mode = 0;
  char name[8];
  drvMethodSelect(&method, name, &mode, &ierr, 8);
  drvSetRowWriter(recordPending);
  drvStartIntegration(&ierr);
  if (ierr != 0) return -2;
  drvSetupGrid(&ierr);
  if (ierr != 0) return -3;
  return df::runToEnd(recordPending, 100000, -4);
}

}  // namespace

TEST(ExplicitMethodsInTheDriver, FixtureModelWithATimeEvent) {
  struct Case {
    int method;
    const char* name;
    int jac;
  };
  for (const Case& c : {Case{METHOD_DEABM, "DEABM", 0}, Case{METHOD_DOPRI5, "DOPRI5", 0},
                        Case{METHOD_DOPRI8, "DOPRI8", 0}, Case{METHOD_GRK4T, "GRK4T", 0},
                        Case{METHOD_GRK4T, "GRK4T with the model's Jacobian", 1}}) {
    SCOPED_TRACE(c.name);
    const double tol = 1e-7;
    ASSERT_EQ(simulate(c.method, tol, c.jac), 1);
    EXPECT_EQ(D().finalStatus, 1);
    EXPECT_EQ(eventsSeen, 1);
    EXPECT_EQ(tu::readStream(errorOut), "");
    // Rows at 0, 0.1, .., 1 and the two limits of the event at 0.35.
    ASSERT_EQ(rows.size(), 13u);
    std::vector<double> times;
    for (const Row& r : rows) times.push_back(r.t);
    for (size_t k = 0; k < rows.size(); ++k) {
      SCOPED_TRACE(rows[k].t);
      const bool leftLimit = k + 1 < rows.size() && rows[k + 1].t == rows[k].t;
      const double t = rows[k].t;
      const double expect0 = leftLimit ? std::cos(t) : exact(0, t);
      const double expect1 = leftLimit ? -std::sin(t) : exact(1, t);
      EXPECT_NEAR(rows[k].x[0], expect0, 1e-5);
      EXPECT_NEAR(rows[k].x[1], expect1, 1e-5);
    }
    EXPECT_NEAR(rows[4].t, 0.35, 1e-12);
    EXPECT_NEAR(rows[5].t, 0.35, 1e-12);
    EXPECT_EQ(rows.back().t, 1.0);
    EXPECT_GT(D().totalNSTEP + D().stats.NSTEP, 5);
    EXPECT_EQ(D().info.info[17], 1);
  }
}

TEST(ExplicitMethodsInTheDriver, BoilerWithStateEventsIsRefused) {
  // The boiler has 44 indicator functions; none of these methods finds
  // roots, so the run ends before integrating, with message 45.
  struct Case {
    const char* number;
    const char* name;
  };
  for (const Case& c :
       {Case{"1", "DEABM"}, Case{"5", "DOPRI5"}, Case{"6", "DOPRI8"}, Case{"7", "GRK4T"}}) {
    SCOPED_TRACE(c.name);
    tu::TempDir dir;
    ASSERT_EQ(tu::runVantrel(dir.path(), {"-i"}).code, 0);
    std::string input = tu::readFile(dir.file("dsin.txt"));
    const size_t at = input.find("# Algorithm ");
    ASSERT_NE(at, std::string::npos);
    const size_t begin = input.rfind('\n', at) + 1;
    std::string field = c.number;
    field.resize(at - begin, ' ');
    input = input.substr(0, begin) + field + input.substr(at);
    tu::writeFile(dir.file("dsin.txt"), input);
    tu::RunResult r = tu::runVantrel(dir.path(), {});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(std::string("Integration will be terminated, since actual number of\n"
                                     "indicator signals NZ = 44 is not zero and the choosen\n"
                                     "integration method ") +
                         c.name +
                         " cannot handle state events.\nUse one of the integration methods with "
                         "root finder\n(e.g. lsodar (=4) or dassl (=8)).\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("Integration terminated before reaching \"StopTime\" at T = 0\n"),
              std::string::npos)
        << r.out;
  }
}
