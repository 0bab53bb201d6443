// One test suite over the method table: every row's properties and wiring,
// the work sizes of every method against the method's own length check, and
// for every method the same small problems (decay and the harmonic
// oscillator, against their exact solutions) and the same argument refusals,
// all called through the row's call adapter the way the driver calls it. A
// row whose entry refuses, or a row without its rule or adapter, fails here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/classic.h"
#include "driver/msg.h"
#include "integration/drvcommon.h"
#include "integration/methodtable.h"
#include "methods/machconst.h"
#include "tests/testutil.h"

namespace {

// ---------------------------------------------------------------------------
// Problems: linear ODEs y' = A y with their exact solutions
// ---------------------------------------------------------------------------
struct Problem {
  const char* name;
  int n;
  std::vector<double> a;   // A, row-major n x n
  std::vector<double> y0;  // y(0)
  void (*exact)(double t, double* y);
};

void decayExact(double t, double* y) { y[0] = std::exp(-t); }
void oscillatorExact(double t, double* y) {
  y[0] = std::cos(t);
  y[1] = -std::sin(t);
}

const Problem kDecay = {"decay", 1, {-1.0}, {1.0}, decayExact};
const Problem kOscillator = {"oscillator", 2, {0.0, 1.0, -1.0, 0.0}, {1.0, 0.0}, oscillatorExact};

const Problem* problem = &kDecay;

void rhs(const double* y, double* f) {
  const int n = problem->n;
  for (int i = 0; i < n; ++i) {
    f[i] = 0.0;
    for (int k = 0; k < n; ++k) f[i] += problem->a[i * n + k] * y[k];
  }
}

// The callbacks, as the driver's behave for an ODE model (FTYPE 0).
int cbF(ModelCallControl* ctrl, const double*, const double* y, double* ydot, double*, int*) {
  if (ctrl->eventPoll == 1) {
    ctrl->eventPoll = 0;  // no step events
    return 0;
  }
  rhs(y, ydot);
  return 0;
}
int cbFMexx(ModelCallControl*, const int* select, const double*, const double* y, double* f,
            double*, int*) {
  if (select[0] != 0) rhs(y, f);
  return 0;
}
int cbRes(ModelCallControl* ctrl, const double*, const double* y, const double* yp, double* delta,
          int* ires, double*, int*) {
  *ires = 0;
  if (ctrl->eventPoll == 1) {
    ctrl->eventPoll = 0;
    return 0;
  }
  rhs(y, delta);
  for (int i = 0; i < problem->n; ++i) delta[i] -= yp[i];
  return 0;
}
// The inline residual serves inline DAE models only (as the driver's).
int cbResInline(ModelCallControl*, const double*, double*, double*, double*, const int*,
                int* ires) {
  *ires = -2;
  return 1;
}
int cbG(ModelCallControl*, const double*, const double*, double*, double*, int*) { return 0; }
int cbJacOde(ModelCallControl*, const double*, const double*, double* pd, const int* ld, double*,
             int*) {
  const int n = problem->n;
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < n; ++k) pd[i + k * *ld] = problem->a[i * n + k];
  return 0;
}
int cbJacDae(ModelCallControl*, const double*, const double*, const double*, double* pd,
             const int* ld, const double* cj, double*, int*) {
  const int n = problem->n;
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < n; ++k) pd[i + k * *ld] = problem->a[i * n + k] - (i == k ? *cj : 0.0);
  return 0;
}
const IntegratorCallbacks kCallbacks = {cbF, cbFMexx, cbRes, cbResInline, cbG, cbJacOde, cbJacDae};

// ---------------------------------------------------------------------------
// One method on one problem: the driver's option set-up and work sizes, the
// arrays, and calls through the row.
// ---------------------------------------------------------------------------
FILE* errorOut = nullptr;

const double kTolerance = 1e-6;
const double kFixedStep = 0.01;

struct MethodRun {
  int method;
  const MethodRow* row;
  std::vector<double> y, yp, rtol, atol, rwork, z, zold;
  std::vector<int> iwork, jcross, jroot;
  IntegratorInfo info{};
  IntegratorSettings settings{};
  IntegratorStatistics stats{};
  ModelCallControl ctrl{};
  int mexxDims[3] = {0, 0, 0};
  int idasslDims[2] = {0, 0};
  double t = 0.0, tout = 0.0;
  int neq = 0, lrw = 0, liw = 0, ngeval = 0, idid = 0;
  double rpar = 0.0;
  int ipar = 0;

  // Sets the run up as drvSetupGrid does for an ODE model with N states.
  MethodRun(int m, int n, int ordmax = 0) : method(m), row(drvMethodRow(m)) {
    msgReset();
    if (errorOut) std::fclose(errorOut);
    errorOut = std::tmpfile();
    msgState.errorStream = errorOut;
    msgState.textStream = errorOut;
    classicReset();
    drvCommonReset();
    drvSetMachineConstants();
    DriverCommon& d = driverCommon;
    ExperimentCommon& e = experimentCommon;
    d.UROUND = machineConstants.UROUND;
    d.NX = d.NXMAX = n;
    e.Algorithm = m;
    e.method = row->props;
    e.Tolerance = kTolerance;
    e.MaxFixedStep = kFixedStep;
    e.ordmax = ordmax;
    e.grid = 1;
    e.dense = 3;
    int ierr = -1;
    drvMethodSetInfo(&ierr);
    EXPECT_EQ(ierr, 0);
    info = d.info;
    settings = d.settings;
    settings.TSTOP = 1.0;  // the stop time, as the driver sets it before each call
    stats = d.stats;
    for (int k = 0; k < 3; ++k) mexxDims[k] = d.mexxDims[k];
    for (int k = 0; k < 2; ++k) idasslDims[k] = d.idasslDims[k];
    neq = d.NEQ;
    EXPECT_EQ(drvMethodWorkSizes(m, n, 0, ordmax, d.NF, d.NEQ, &liw, &lrw), 0);
    rwork.assign(lrw > 0 ? lrw : 1, 0.0);
    iwork.assign(liw > 0 ? liw : 1, 0);
    y.assign(n > 0 ? n : 1, 0.0);
    yp.assign(y.size(), 0.0);
    rtol.assign(y.size(), kTolerance);
    atol.assign(y.size(), kTolerance);
    z.assign(1, 0.0);
    zold.assign(1, 0.0);
    jcross.assign(1, 0);
    jroot.assign(1, 0);
  }

  void start(const Problem& p) {
    problem = &p;
    for (int i = 0; i < p.n; ++i) y[i] = p.y0[i];
    rhs(y.data(), yp.data());  // consistent derivatives
    t = 0.0;
  }

  int call(double to) {
    tout = to;
    // As the driver does: with INFO(4) set the stop time lies just beyond TOUT.
    settings.TSTOP = to + 100.0 * machineConstants.UROUND * std::fabs(to);
    MethodCall c;
    c.cb = &kCallbacks;
    c.ctrl = &ctrl;
    c.neq = neq;
    c.nx = driverCommon.NX;
    c.nz = 0;
    c.nzDeclared = 0;
    c.mexxDims = mexxDims;
    c.idasslDims = idasslDims;
    c.t = &t;
    c.tout = &tout;
    c.y = y.data();
    c.yprime = yp.data();
    c.info = &info;
    c.rtol = rtol.data();
    c.atol = atol.data();
    c.settings = &settings;
    c.stats = &stats;
    c.rwork = rwork.data();
    c.lrw = lrw;
    c.iwork = iwork.data();
    c.liw = liw;
    c.rpar = &rpar;
    c.ipar = &ipar;
    c.jcross = jcross.data();
    c.jroot = jroot.data();
    c.z = z.data();
    c.zold = zold.data();
    c.ngeval = &ngeval;
    idid = 0;
    return row->call(c, &idid);
  }

  std::string errors() { return tu::readStream(errorOut); }
};

std::string nameOf(int m) { return drvMethodNameText(m); }

// y after k steps of size h of an explicit Runge-Kutta method of order p <=
// 4 with p stages on y' = A y: each step multiplies by the Taylor
// polynomial of exp(hA) of degree p.
std::vector<double> rkAmplified(const Problem& p, int order, double h, int k) {
  const int n = p.n;
  std::vector<double> y = p.y0;
  for (int step = 0; step < k; ++step) {
    std::vector<double> term = y, next = y;
    for (int m = 1; m <= order; ++m) {
      std::vector<double> t2(n, 0.0);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) t2[i] += h / m * p.a[i * n + j] * term[j];
      term = t2;
      for (int i = 0; i < n; ++i) next[i] += term[i];
    }
    y = next;
  }
  return y;
}

}  // namespace

// The properties of every row, as the run report and the settings check
// rely on them: {model class, state events, h0/hmax/ordmax, hmin, Jacobian,
// DAE method, order, fixed step}.
TEST(MethodTableRows, PropertiesAndWiring) {
  const int expected[kMethodCount][8] = {
      {0, 0, 0, 0, 0, 0, -12, 0}, {0, 0, 1, 1, 0, 0, -12, 0}, {0, 0, 1, 1, 1, 0, -5, 0},
      {0, 1, 1, 1, 1, 0, -12, 0}, {0, 0, 0, 0, 0, 0, 5, 0},   {0, 0, 0, 0, 0, 0, 8, 0},
      {0, 0, 1, 0, 1, 0, 4, 0},   {1, 1, 1, 0, 1, 1, -5, 0},  {2, 1, 1, 0, 1, 1, -5, 0},
      {2, 0, 1, 0, 0, 0, -24, 0}, {0, 1, 0, 0, 0, 0, 1, 1},   {0, 1, 0, 0, 0, 0, 2, 1},
      {0, 1, 0, 0, 0, 0, 3, 1},   {0, 1, 0, 0, 0, 0, 4, 1},   {3, 0, 1, 0, 1, 1, -5, 0},
  };
  for (int m = 1; m <= kMethodCount; ++m) {
    const MethodRow* row = drvMethodRow(m);
    ASSERT_NE(row, nullptr) << m;
    SCOPED_TRACE(row->name);
    const MethodProperties& p = row->props;
    const int got[8] = {p.modelClass,   p.stateEvents, p.usesStepLimits, p.usesHmin,
                        p.usesJacobian, p.daeMethod,   p.order,          p.fixedStep};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(got[k], expected[m - 1][k]) << "property " << k + 1;
    EXPECT_NE(row->workSizes, nullptr);
    EXPECT_NE(row->call, nullptr);
    EXPECT_EQ(drvMethodPropertiesOf(m), &row->props);
    // a fixed-step method reports its order and the driver sets it up
    if (p.fixedStep) {
      EXPECT_NE(row->setInfo, nullptr);
      EXPECT_TRUE(drvMethodHas(row, kMethodReportsOrder));
    }
  }
  EXPECT_EQ(drvMethodRow(0), nullptr);
  EXPECT_EQ(drvMethodRow(kMethodCount + 1), nullptr);
}

// A method that checks its work lengths runs with exactly what the driver
// allocates and refuses one element less with message 4 (RWORK) or 5
// (IWORK).
TEST(MethodTableRows, WorkSizesAgainstTheMethodsOwnLengthCheck) {
  int checked = 0;
  for (int m = 1; m <= kMethodCount; ++m) {
    if (!drvMethodHas(drvMethodRow(m), kMethodChecksLengths)) continue;
    for (const Problem* p : {&kDecay, &kOscillator}) {
      for (int ordmax : {0, 3}) {
        SCOPED_TRACE(nameOf(m) + " " + p->name + " ordmax " + std::to_string(ordmax));
        {
          MethodRun r(m, p->n, ordmax);
          r.start(*p);
          EXPECT_EQ(r.call(0.1), 0) << r.errors();
          EXPECT_EQ(r.errors().find("exceeds actual length"), std::string::npos);
        }
        {
          MethodRun r(m, p->n, ordmax);
          ASSERT_GT(r.lrw, 0);
          r.start(*p);
          r.lrw -= 1;
          EXPECT_EQ(r.call(0.1), 1);
          EXPECT_EQ(r.info.at(INFO_START), -1);
          EXPECT_NE(r.errors().find("Length needed for double precision work array DUM is " +
                                    std::to_string(r.lrw + 1) +
                                    ",\nexceeds actual length = " + std::to_string(r.lrw)),
                    std::string::npos);
        }
        MethodRun probe(m, p->n, ordmax);
        if (probe.liw > 0) {
          MethodRun r(m, p->n, ordmax);
          r.start(*p);
          r.liw -= 1;
          EXPECT_EQ(r.call(0.1), 1);
          EXPECT_NE(r.errors().find("Length needed for integer work array IDUM is " +
                                    std::to_string(r.liw + 1) +
                                    ",\nexceeds actual length = " + std::to_string(r.liw)),
                    std::string::npos);
        }
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 0);  // the fixed-step methods at least
}

// Every method integrates decay and the oscillator to the output
// points 0.25 .. 1 (continuation calls between them). The fixed-step
// methods (step 0.01) give exactly their amplification polynomial; the
// variable-step methods reach the exact solution within a few units of the
// tolerance 1e-6.
TEST(MethodTableRows, BuiltMethodsSolveTheSmallProblems) {
  int ran = 0;
  for (int m = 1; m <= kMethodCount; ++m) {
    const MethodRow* row = drvMethodRow(m);
    for (const Problem* p : {&kDecay, &kOscillator}) {
      SCOPED_TRACE(nameOf(m) + " " + p->name);
      MethodRun r(m, p->n);
      r.start(*p);
      for (int k = 1; k <= 4; ++k) {
        const double tout = 0.25 * k;
        ASSERT_EQ(r.call(tout), 0) << r.errors();
        EXPECT_TRUE(r.idid == IDID_TSTOP || r.idid == IDID_TOUT) << r.idid;
        EXPECT_EQ(r.t, tout);
        EXPECT_EQ(r.info.at(INFO_START), 1);
        std::vector<double> exact(p->n);
        p->exact(tout, exact.data());
        if (row->props.fixedStep) {
          const std::vector<double> expected =
              rkAmplified(*p, row->props.order, kFixedStep, 25 * k);
          for (int i = 0; i < p->n; ++i) EXPECT_NEAR(r.y[i], expected[i], 1e-13) << i;
        } else {
          for (int i = 0; i < p->n; ++i) {
            const double scaled =
                (r.y[i] - exact[i]) / (kTolerance * std::fabs(exact[i]) + kTolerance);
            EXPECT_LE(std::fabs(scaled), 10.0) << i;
          }
        }
      }
      EXPECT_EQ(r.errors(), "");
      ++ran;
    }
  }
  EXPECT_GT(ran, 0);
}

// The same argument refusals for every method: each call returns 1
// with INFO(1) = -1, prints its numbered message and leaves T and Y as they
// were.
TEST(MethodTableRows, BuiltMethodsRefuseTheSameArguments) {
  struct Case {
    const char* name;
    void (*prepare)(MethodRun& r);  // before the refused call
    const char* message;
    std::vector<std::pair<int, const char*>> own;  // a method's own message where it differs
    bool multistep = true;                         // refused by LSODE1, LSODE2 and LSODAR too
  };
  const std::vector<Case> cases = {
      // ODASSL reports its dimensions by message 37 with the values.
      {"no equations",
       [](MethodRun& r) {
         r.neq = 0;
         r.mexxDims[0] = 0;
         r.idasslDims[0] = 0;
       },
       "Number of equations NEQ (=0) <= 0.\n",
       {{METHOD_ODASSL,
         "Wrong error text (number 37)\n\nNumber of equations NEQ (=0) and of "
         "unknowns NY (=2):\nNEQ >= NY >= 1 is required.\n"}}},
      {"an INFO flag not 0 or 1",
       [](MethodRun& r) { r.info.at(INFO_STEP_EVENTS) = 2; },
       "Some element of INFO vector is not zero or one.\n",
       {}},
      // MEXX takes every INFO element but 0 and 1 for message 1.
      {"the error state",
       [](MethodRun& r) { r.info.at(INFO_START) = -1; },
       "INFO(1) = -1. May have one of the following reasons:\n",
       {{METHOD_MEXX, "Some element of INFO vector is not zero or one.\n"}}},
      // MEXX refuses T >= TOUT on every call (it integrates forward only).
      {"a continuation call at its own time",
       [](MethodRun& r) {
         ASSERT_EQ(r.call(0.5), 0) << r.errors();
         r.tout = r.t;
       },
       // (the first line of message 25, and of message 18 that DASSL and its
       // variants give)
       "Output time TOUT is equal to starting time T (=5.000000e-01).\n",
       {{METHOD_MEXX,
         "Next output time TOUT (=5.000000e-01) before last\noutput time T "
         "(=5.000000e-01).\n"}},
       // The multistep methods answer a continuation at TOUT = T from
       // their history (checked below).
       false},
  };
  int ran = 0;
  for (int m = 1; m <= kMethodCount; ++m) {
    for (const Case& c : cases) {
      SCOPED_TRACE(nameOf(m) + ": " + c.name);
      if (!c.multistep && (m == METHOD_LSODE1 || m == METHOD_LSODE2 || m == METHOD_LSODAR)) {
        MethodRun r(m, kOscillator.n);
        r.start(kOscillator);
        c.prepare(r);
        const std::vector<double> y = r.y;
        EXPECT_EQ(r.call(r.t), 0) << r.errors();
        EXPECT_TRUE(r.idid == IDID_TOUT || r.idid == IDID_TSTOP) << r.idid;
        EXPECT_EQ(r.t, 0.5);
        for (size_t i = 0; i < y.size(); ++i) EXPECT_NEAR(r.y[i], y[i], 1e-14);
        continue;
      }
      MethodRun r(m, kOscillator.n);
      r.start(kOscillator);
      c.prepare(r);
      const double t = r.t;
      const std::vector<double> y = r.y;
      const double tout = r.tout > r.t ? r.tout : r.t == 0.0 ? 1.0 : r.t;
      EXPECT_EQ(r.call(tout), 1);
      EXPECT_EQ(r.info.at(INFO_START), -1);
      EXPECT_EQ(r.t, t);
      EXPECT_EQ(r.y, y);
      const std::string e = r.errors();
      EXPECT_NE(e.find("... Error message from"), std::string::npos) << e;
      const char* message = c.message;
      for (const auto& own : c.own)
        if (own.first == m) message = own.second;
      EXPECT_NE(e.find(message), std::string::npos) << e;
      ++ran;
    }
  }
  EXPECT_GT(ran, 0);
}
