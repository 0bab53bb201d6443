// The DAE method DASSL (RPDAA1, RPDAB1 and their core): step and evaluation
// counts against the classic code, the classic problems, genuine DAEs,
// root finding, the stop modes, the refusals with their messages, the
// difference-quotient flag, the post-step hook, and the boiler run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "driver/classic.h"
#include "driver/msg.h"
#include "dsblock/dsblock.h"
#include "dsblock/work.h"
#include "files/atraj.h"
#include "integration/drvcommon.h"
#include "methods/dassl/dassl.h"
#include "methods/machconst.h"
#include "methods/method.h"
#include "model/mdlentry.h"
#include "tests/driverfixture.h"
#include "tests/method_problems.h"
#include "tests/method_runner.h"
#include "tests/testutil.h"

bool runDassl(const MethodProblem& p, const MethodRunOptions& o, MethodRun* run);

namespace {

const double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------------------
// Direct calls: a residual system, its callbacks and one call record
// ---------------------------------------------------------------------------

struct Dae {
  int n;
  void (*res)(double t, const double* y, const double* yp, double* delta);
  // dF/dY + CJ dF/dYPRIME, column-major with leading dimension ld; may be null
  void (*pd)(double t, const double* y, const double* yp, double cj, double* pd, int ld);
  void (*g)(double t, const double* y, double* gout);  // may be null
};

const Dae* dae = nullptr;

enum { kMaxDense = 25 };  // the largest dense matrix of these systems

// What the callbacks saw and how they misbehave.
struct Seen {
  std::vector<int> flagsInRes;  // jacobianFlag at every residual call
  std::vector<int> flagsInJac;
  int failResAtFlag = 0;    // residual is fatal while jacobianFlag has this value
  int iresM1AtFlag = 0;     // residual answers IRES = -1 while jacobianFlag has this value
  bool failJac = false;     // JAC is fatal
  int pollEventAtStep = 0;  // the poll after this step (NST) asks for a step event
  const int* nst = nullptr;
  int polls = 0;
  std::vector<double> pollTimes;
  int ml = -1, mu = -1;            // band widths of a banded JAC (ml < 0: dense)
  bool bigIncrementFails = false;  // IRES = -1 when y(1) moves more than 1e-9 from y0
  double y0 = 0.0;
};
Seen seen;

int resCb(ModelCallControl* ctrl, const double* t, const double* y, const double* yp, double* delta,
          int* ires, double*, int*) {
  if (ctrl->eventPoll == 1) {
    ++seen.polls;
    seen.pollTimes.push_back(*t);
    ctrl->eventPoll = (seen.pollEventAtStep > 0 && seen.nst && *seen.nst == seen.pollEventAtStep);
    return 0;
  }
  seen.flagsInRes.push_back(jacobianFlag);
  if (seen.failResAtFlag != 0 && jacobianFlag == seen.failResAtFlag) return 1;
  if (seen.iresM1AtFlag != 0 && jacobianFlag == seen.iresM1AtFlag) {
    *ires = -1;
    return 0;
  }
  if (seen.bigIncrementFails && std::fabs(y[0] - seen.y0) > 1e-9) {
    *ires = -1;
    return 0;
  }
  dae->res(*t, y, yp, delta);
  return 0;
}

int jacCb(ModelCallControl*, const double* t, const double* y, const double* yp, double* pd,
          const int* ld, const double* cj, double*, int*) {
  seen.flagsInJac.push_back(jacobianFlag);
  if (seen.failJac) return 1;
  if (seen.ml < 0) {
    dae->pd(*t, y, yp, *cj, pd, *ld);
    return 0;
  }
  // Band storage: element (i, j) in row i - j + ML + MU of column j.
  const int n = dae->n;
  double full[kMaxDense];
  dae->pd(*t, y, yp, *cj, full, n);
  for (int j = 0; j < n; ++j)
    for (int i = std::max(0, j - seen.mu); i <= std::min(n - 1, j + seen.ml); ++i)
      pd[(i - j + seen.ml + seen.mu) + j * *ld] = full[i + j * n];
  return 0;
}

int gCb(ModelCallControl*, const double* t, const double* y, double* g, double*, int*) {
  dae->g(*t, y, g);
  return 0;
}

enum { kMaxN = 5, kLrw = 600, kLiw = 40 };

struct Call {
  IntegratorInfo info{};
  IntegratorSettings settings{};
  IntegratorStatistics stats{};
  double t = 0.0;
  double y[kMaxN] = {}, yp[kMaxN] = {}, rtol[kMaxN] = {}, atol[kMaxN] = {};
  double rwork[kLrw] = {};
  int iwork[kLiw] = {};
  int jcross[4] = {}, jroot[4] = {};
  int neq = 0, ng = 0, lrw = kLrw, liw = kLiw, idid = 0;
  bool roots = false;  // call RPDAB1

  Call(const Dae& d, double tol) {
    dae = &d;
    neq = d.n;
    info.info[1] = 1;
    for (int i = 0; i < kMaxN; ++i) rtol[i] = atol[i] = tol;
    seen.nst = &iwork[10];
  }
  int& INFO(int k) { return info.info[k - 1]; }
  int operator()(double tout) {
    double rpar = 0.0;
    int ipar = 0;
    if (roots)
      return RPDAB1(resCb, &neq, &t, y, yp, &tout, &info, rtol, atol, &settings, &stats, &idid,
                    rwork, &lrw, iwork, &liw, &rpar, &ipar, jacCb, gCb, &ng, jcross, jroot);
    return RPDAA1(resCb, &neq, &t, y, yp, &tout, &info, rtol, atol, &settings, &stats, &idid, rwork,
                  &lrw, iwork, &liw, &rpar, &ipar, jacCb);
  }
};

FILE* errorOut = nullptr;

void cleanStart() {
  df::methodCleanStart(&errorOut);
  jacobianFlag = 0;
  seen = Seen{};
}

std::string errors() { return tu::readStream(errorOut); }

// ---- y = (sin t, cos t) as the residual y' - (y2, -y1) ---------------------
void oscRes(double, const double* y, const double* yp, double* d) {
  d[0] = yp[0] - y[1];
  d[1] = yp[1] + y[0];
}
void oscPd(double, const double*, const double*, double cj, double* pd, int ld) {
  pd[0] = cj;
  pd[1] = 1.0;
  pd[ld] = -1.0;
  pd[ld + 1] = cj;
}
void oscG(double, const double* y, double* g) { g[0] = y[0] - 0.5; }
void oscGFalling(double, const double* y, double* g) { g[0] = 0.5 - y[0]; }
// A root 3e-14 before t = 1: at the output time 1 up to roundoff.
void nearG(double t, const double*, double* g) { g[0] = t - (1.0 - 3e-14); }
// Exactly zero at t = 1.
void exactG(double t, const double*, double* g) { g[0] = t - 1.0; }
void zeroG(double, const double*, double* g) { g[0] = 0.0; }
const Dae kOsc = {2, oscRes, oscPd, oscG};

void startOsc(Call& c) {
  c.y[0] = 0.0;
  c.y[1] = 1.0;
  c.yp[0] = 1.0;
  c.yp[1] = 0.0;
}

// ---- Robertson in its algebraic form: 0 = y1 + y2 + y3 - 1 ------------------
void robDaeRes(double, const double* y, const double* yp, double* d) {
  d[0] = yp[0] - (-0.04 * y[0] + 1e4 * y[1] * y[2]);
  d[1] = yp[1] - (0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] * y[1]);
  d[2] = y[0] + y[1] + y[2] - 1.0;
}
void robDaePd(double, const double* y, const double*, double cj, double* pd, int ld) {
  auto P = [pd, ld](int i, int j) -> double& { return pd[i + j * ld]; };
  P(0, 0) = cj + 0.04;
  P(0, 1) = -1e4 * y[2];
  P(0, 2) = -1e4 * y[1];
  P(1, 0) = -0.04;
  P(1, 1) = cj + 1e4 * y[2] + 6e7 * y[1];
  P(1, 2) = 1e4 * y[1];
  P(2, 0) = P(2, 1) = P(2, 2) = 1.0;
}
const Dae kRobertsonDae = {3, robDaeRes, robDaePd, nullptr};

// ---- pendulum of length 1 in index-1 form: (x, y, u, v, lambda) -------------
const double kG = 9.81;
void pendRes(double, const double* y, const double* yp, double* d) {
  d[0] = yp[0] - y[2];
  d[1] = yp[1] - y[3];
  d[2] = yp[2] + y[4] * y[0];
  d[3] = yp[3] + y[4] * y[1] + kG;
  d[4] = y[4] * (y[0] * y[0] + y[1] * y[1]) - (y[2] * y[2] + y[3] * y[3] - kG * y[1]);
}
void pendPd(double, const double* y, const double*, double cj, double* pd, int ld) {
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 5; ++i) pd[i + j * ld] = 0.0;
  auto P = [pd, ld](int i, int j) -> double& { return pd[i + j * ld]; };
  P(0, 0) = cj;
  P(0, 2) = -1.0;
  P(1, 1) = cj;
  P(1, 3) = -1.0;
  P(2, 0) = y[4];
  P(2, 2) = cj;
  P(2, 4) = y[0];
  P(3, 1) = y[4];
  P(3, 3) = cj;
  P(3, 4) = y[1];
  P(4, 0) = 2.0 * y[4] * y[0];
  P(4, 1) = 2.0 * y[4] * y[1] + kG;
  P(4, 2) = -2.0 * y[2];
  P(4, 3) = -2.0 * y[3];
  P(4, 4) = y[0] * y[0] + y[1] * y[1];
}
const Dae kPendulum = {5, pendRes, pendPd, nullptr};

// ---- y' = A y with A = tridiag(1, -2, 1), n = 5: a banded matrix ---------
void heatRes(double, const double* y, const double* yp, double* d) {
  for (int i = 0; i < 5; ++i) {
    double f = -2.0 * y[i];
    if (i > 0) f += y[i - 1];
    if (i < 4) f += y[i + 1];
    d[i] = yp[i] - f;
  }
}
void heatPd(double, const double*, const double*, double cj, double* pd, int ld) {
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 5; ++i)
      pd[i + j * ld] = i == j ? cj + 2.0 : (i - j == 1 || j - i == 1 ? -1.0 : 0.0);
}
const Dae kHeat = {5, heatRes, heatPd, nullptr};

}  // namespace

// ---------------------------------------------------------------------------
// Counts and accuracy on the classic problems
// ---------------------------------------------------------------------------

// Robertson with the difference-quotient matrix follows DDASSL (UROUND
// 1e-14, the residual y' - f(t, y), y'(0) = f(0, y0)) step for step: the
// counts at every output are those of the reference-count data set
// (variant uround_1e-14), within 2% for the rounding of a different build.
TEST(DasslCounts, RobertsonFollowsTheClassicCode) {
  struct Ref {
    long nst, nre, nje;
    double y[3];  // DDASSL's solution
  };
  const Ref ref[12] = {
      {76, 99, 22, {0.985170962787564, 3.3863749051601355e-05, 0.014795173463383736}},
      {90, 117, 24, {0.9055074224852757, 2.2403388957290457e-05, 0.0944701741257644}},
      {126, 166, 27, {0.7158242686212547, 9.185413970287042e-06, 0.28416654596477203}},
      {176, 244, 33, {0.45050924216369437, 3.2227434965451795e-06, 0.5494875350928063}},
      {227, 318, 36, {0.18315603578103645, 8.939607694871011e-07, 0.8168430702581894}},
      {277, 383, 41, {0.03898515141857246, 1.6218412478404238e-07, 0.9610146863973006}},
      {323, 442, 45, {0.00493878124869047, 1.985197644240778e-08, 0.9950611988993299}},
      {354, 484, 49, {0.0005176321382150052, 2.0715865641941493e-09, 0.9994823657901958}},
      {379, 516, 53, {5.190687733743889e-05, 2.076381597586195e-10, 0.9999480929150241}},
      {393, 536, 57, {5.881771816402983e-06, 2.3527226133874316e-11, 0.9999941182046573}},
      {401, 548, 61, {7.053923379552808e-07, 2.821571400514556e-12, 0.999999294604838}},
      {406, 557, 65, {-7.300078521648355e-07, -2.9200314347388288e-12, 1.0000007300112501}}};
  cleanStart();
  const MethodProblem& p = *methodProblem("robertson");
  static MethodRun run;
  ASSERT_TRUE(runDassl(p, {p.rtol, 1.0, false}, &run)) << run.message;
  ASSERT_EQ(run.nout, 12);
  for (int k = 0; k < 12; ++k) {
    SCOPED_TRACE(p.tout[k]);
    const MethodRunOutput& o = run.out[k];
    EXPECT_EQ(o.idid, IDID_TOUT);
    EXPECT_EQ(o.ncalls, 1);
    EXPECT_NEAR(o.nst, ref[k].nst, 0.02 * ref[k].nst);
    EXPECT_NEAR(o.nfe, ref[k].nre, 0.02 * ref[k].nre);
    EXPECT_NEAR(o.nje, ref[k].nje, 0.02 * ref[k].nje);
    // The same solution as the classic code, far inside the tolerance ...
    EXPECT_LT(methodScaledError(p, o.y, ref[k].y), 0.01);
    // ... and so the same error against the exact solution: at most 2.39
    // times the tolerance (at t = 4000; 0.78 at the end).
    EXPECT_LT(methodScaledError(p, o.y, p.yref + k * p.n), 2.5);
  }
}

// The rows of the problem x method table for DASSL: the stiff problems and
// the falling ball with its root, with both iteration matrices.
TEST(DasslCounts, ClassicProblemsMeetTheirTolerance) {
  struct Case {
    const char* problem;
    double bound;  // largest error in units of the tolerance
  };
  // Robertson: the classic code's own error reaches 2.39 times the tolerance.
  // vdp_mu1000: the phase error of the relaxation oscillation, as the table
  // allows it (problem record).
  const Case cases[] = {
      {"robertson", 2.5}, {"hires", 2.0}, {"vdp_mu1000", 1000.0}, {"falling_ball", 1.0}};
  for (const Case& c : cases) {
    for (bool jac : {false, true}) {
      SCOPED_TRACE(std::string(c.problem) + (jac ? " with JAC" : " by difference quotients"));
      cleanStart();
      const MethodProblem& p = *methodProblem(c.problem);
      static MethodRun run;
      ASSERT_TRUE(runDassl(p, {p.rtol, 1.0, jac}, &run)) << run.message;
      ASSERT_GT(run.nout, 0);
      const MethodRunOutput& last = run.out[run.nout - 1];
      EXPECT_GT(last.nje, 0);
      if (p.refRows == p.nout) {
        for (int k = 0; k < run.nout; ++k)
          EXPECT_LT(methodScaledError(p, run.out[k].y, p.yref + k * p.n), c.bound) << k;
      } else if (p.refRows == 1) {
        EXPECT_LT(methodScaledError(p, last.y, p.yref), c.bound);
      } else {
        EXPECT_EQ(run.nout, p.nout);  // no reference: the run reaches every output
        EXPECT_EQ(last.t, p.tout[p.nout - 1]);
      }
      if (p.stopAtFirstRoot) {
        ASSERT_EQ(run.nroots, 1);
        EXPECT_NEAR(run.rootT[0], p.rootTime, 1e-8);
        EXPECT_EQ(run.rootDir[0], -1);
        // The run returned the solution at the root: the root function
        // vanishes there.
        double g[kMethodRunMaxN];
        p.g(last.t, last.y, g);
        EXPECT_NEAR(g[run.rootIndex[0] - 1], 0.0, 1e-7);
      }
    }
  }
}

// Robertson with the roots of y1 = 1e-4 (falling) and y3 = 0.01 (rising),
// in interval mode past every root: each is found once, where an
// independent computation at 1e-14 puts it, within a few units of the state
// tolerance divided by the rate of change there.
TEST(DasslCounts, RobertsonRoots) {
  const double rootTimes[2] = {2.0795496883022479e+07, 0.26401907818763593};
  const double rootTol[2] = {5.0 * 1.01e-6 / 4.8e-12, 5.0 * 2.0e-6 / 0.039};
  for (bool jac : {false, true}) {
    SCOPED_TRACE(jac ? "JAC" : "difference quotients");
    cleanStart();
    const MethodProblem& p = *methodProblem("robertson_roots");
    static MethodRun run;
    ASSERT_TRUE(runDassl(p, {p.rtol, 1.0, jac}, &run)) << run.message;
    ASSERT_EQ(run.nout, p.nout);
    ASSERT_EQ(run.nroots, 2);
    EXPECT_EQ(run.rootIndex[0], 2);
    EXPECT_EQ(run.rootDir[0], 1);
    EXPECT_NEAR(run.rootT[0], rootTimes[1], rootTol[1]);
    EXPECT_EQ(run.rootIndex[1], 1);
    EXPECT_EQ(run.rootDir[1], -1);
    EXPECT_NEAR(run.rootT[1], rootTimes[0], rootTol[0]);
    for (int k = 0; k < p.nout; ++k)
      EXPECT_LT(methodScaledError(p, run.out[k].y, p.yref + k * p.n), 2.5) << k;
  }
}

// ---------------------------------------------------------------------------
// Genuine DAEs, with the difference-quotient and the analytic matrix
// ---------------------------------------------------------------------------

// Robertson with the algebraic equation; the derivatives at the start are
// left at 0 and made consistent by the code (INFO(11) = 1).
TEST(DasslDae, RobertsonAlgebraicFormWithConsistentDerivatives) {
  const MethodProblem& p = *methodProblem("robertson");
  for (int jac : {0, 1}) {
    SCOPED_TRACE(jac ? "JAC" : "difference quotients");
    cleanStart();
    Call c(kRobertsonDae, p.rtol);
    c.y[0] = 1.0;
    for (int i = 0; i < 3; ++i) c.atol[i] = p.atol[i];
    c.INFO(5) = jac;
    c.INFO(11) = 1;
    for (int k = 0; k < p.nout; ++k) {
      SCOPED_TRACE(p.tout[k]);
      int calls = 0;
      do {
        if (c.idid == IDID_MUCH_WORK) c.INFO(1) = 1;
        ASSERT_EQ(c(p.tout[k]), 0) << errors();
      } while (c.idid == IDID_MUCH_WORK && ++calls < 10);
      ASSERT_EQ(c.idid, IDID_TOUT);
      EXPECT_EQ(c.t, p.tout[k]);
      EXPECT_LT(methodScaledError(p, c.y, p.yref + k * 3), 2.5);
      // The algebraic equation holds to the corrector's accuracy.
      EXPECT_NEAR(c.y[0] + c.y[1] + c.y[2], 1.0, 1e-9);
    }
  }
}

// A pendulum released at rest 60 degrees from the vertical: after a quarter
// period it passes the bottom with speed sqrt(2 g (1 - cos 60)), after half
// a period it is at rest on the other side, after a period back at the
// start. The period is 4 K(sin 30) / sqrt(g) with the complete elliptic
// integral K (by the arithmetic-geometric mean). The iteration matrix dense
// and banded (bands as wide as the matrix), by difference quotients and
// from JAC.
TEST(DasslDae, PendulumInIndexOneForm) {
  const double theta = kPi / 3.0;
  double a = 1.0, b = std::sqrt(1.0 - 0.25);
  for (int i = 0; i < 10; ++i) {
    const double m = 0.5 * (a + b);
    b = std::sqrt(a * b);
    a = m;
  }
  const double period = 4.0 * (kPi / (2.0 * a)) / std::sqrt(kG);
  const double s = std::sin(theta), co = std::cos(theta);
  const double speed = std::sqrt(2.0 * kG * (1.0 - co));
  struct Point {
    double t;
    double y[5];
  };
  const Point points[3] = {
      {0.25 * period, {0.0, -1.0, -speed, 0.0, speed * speed + kG}},
      {0.5 * period, {-s, -co, 0.0, 0.0, kG * co}},
      {period, {s, -co, 0.0, 0.0, kG * co}},
  };
  for (int kind = 0; kind < 4; ++kind) {
    const int jac = kind % 2, banded = kind / 2;
    SCOPED_TRACE(std::string(jac ? "JAC" : "difference quotients") + (banded ? ", banded" : ""));
    cleanStart();
    Call c(kPendulum, 1e-9);
    if (banded) {
      // Both band widths 4: the whole matrix of the pendulum.
      c.INFO(6) = 1;
      c.stats.ML = seen.ml = 4;
      c.stats.MU = seen.mu = 4;
    }
    c.y[0] = s;
    c.y[1] = -co;
    c.y[4] = kG * co;
    c.yp[2] = -c.y[4] * c.y[0];
    c.yp[3] = -c.y[4] * c.y[1] - kG;
    c.INFO(5) = jac;
    for (const Point& pt : points) {
      SCOPED_TRACE(pt.t);
      ASSERT_EQ(c(pt.t), 0) << errors();
      ASSERT_EQ(c.idid, IDID_TOUT);
      for (int i = 0; i < 5; ++i) EXPECT_NEAR(c.y[i], pt.y[i], 1e-5 * (i == 4 ? kG : 1.0)) << i;
    }
    EXPECT_EQ(c.stats.NCFN, 0);
  }
}

// A tridiagonal system (band widths 1) from the sum of two eigenvectors:
// y(t) = exp(l1 t) v1 + exp(l3 t) v3 with vk(j) = sin(j k pi / 6) and
// lk = -2 + 2 cos(k pi / 6). The banded matrix by grouped difference
// columns (stride 3) and from JAC, against the dense one.
TEST(DasslDae, BandedIterationMatrix) {
  auto exact = [](double t, int j) {
    double y = 0.0;
    for (int k : {1, 3})
      y += std::exp((-2.0 + 2.0 * std::cos(k * kPi / 6.0)) * t) * std::sin((j + 1) * k * kPi / 6.0);
    return y;
  };
  IntegratorStatistics dense[2] = {};
  for (int kind = 0; kind < 4; ++kind) {
    const int jac = kind % 2, banded = kind / 2;
    SCOPED_TRACE(std::string(jac ? "JAC" : "difference quotients") + (banded ? ", banded" : ""));
    cleanStart();
    Call c(kHeat, 1e-9);
    if (banded) {
      c.INFO(6) = 1;
      c.stats.ML = seen.ml = 1;
      c.stats.MU = seen.mu = 1;
    }
    c.INFO(5) = jac;
    for (int j = 0; j < 5; ++j) c.y[j] = exact(0.0, j);
    double f[5];
    heatRes(0.0, c.y, c.yp, f);  // f = -A y with yp = 0
    for (int j = 0; j < 5; ++j) c.yp[j] = -f[j];
    for (double tout : {1.0, 3.0}) {
      ASSERT_EQ(c(tout), 0) << errors();
      ASSERT_EQ(c.idid, IDID_TOUT);
      for (int j = 0; j < 5; ++j) EXPECT_NEAR(c.y[j], exact(tout, j), 1e-7) << j;
    }
    EXPECT_EQ(c.stats.NCFN, 0);
    // The same matrix in band storage: the same steps and evaluations, up
    // to the rounding of other difference columns and another factorisation.
    if (banded) {
      EXPECT_NEAR(c.stats.NSTEP, dense[jac].NSTEP, 0.02 * dense[jac].NSTEP);
      EXPECT_NEAR(c.stats.NFE, dense[jac].NFE, 0.02 * dense[jac].NFE);
      EXPECT_NEAR(c.stats.NJE, dense[jac].NJE, 0.02 * dense[jac].NJE);
    } else {
      dense[jac] = c.stats;
    }
  }
}

// The iteration matrix itself: the solve with the factors of every matrix
// type against the solve with the analytic dense matrix CJ*I - A, at a
// point of the tridiagonal system; no matrix (type 3) solves nothing.
TEST(DasslDae, IterationMatrixOfEveryType) {
  cleanStart();
  dae = &kHeat;
  const int n = 5;
  double y[5] = {0.3, -1.0, 2.0, 0.5, -0.7}, yp[5] = {1.0, 0.2, -0.4, 0.0, 3.0};
  double wt[5] = {1e-6, 1e-6, 1e-6, 1e-6, 1e-6};
  double delta[5], e[5];
  const double x = 0.5, cj = 40.0, h = 0.025, uround = 1e-14;
  heatRes(x, y, yp, delta);
  const double b[5] = {1.0, -2.0, 3.0, -4.0, 5.0};
  double expected[5];
  {
    // Dense CJ*I - A by hand, solved by Gaussian elimination without pivoting
    // (diagonally dominant).
    double a[25];
    heatPd(x, y, yp, cj, a, n);
    for (int i = 0; i < n; ++i) expected[i] = b[i];
    for (int k = 0; k < n; ++k)
      for (int i = k + 1; i < n; ++i) {
        const double m = a[i + k * n] / a[k + k * n];
        for (int j = k; j < n; ++j) a[i + j * n] -= m * a[k + j * n];
        expected[i] -= m * expected[k];
      }
    for (int k = n - 1; k >= 0; --k) {
      for (int j = k + 1; j < n; ++j) expected[k] -= a[k + j * n] * expected[j];
      expected[k] /= a[k + k * n];
    }
  }
  struct Case {
    int mtype, ml, mu;
  };
  for (const Case& c : {Case{1, -1, -1}, Case{2, -1, -1}, Case{3, -1, -1}, Case{4, 1, 1},
                        Case{5, 1, 1}, Case{5, 2, 1}}) {
    SCOPED_TRACE("MTYPE " + std::to_string(c.mtype) + " ML " + std::to_string(c.ml));
    seen = Seen{};
    seen.ml = c.mtype == 4 ? c.ml : -1;
    seen.mu = c.mtype == 4 ? c.mu : -1;
    int iwm[20 + 5] = {};
    iwm[0] = c.ml;
    iwm[1] = c.mu;
    iwm[2] = 5;
    iwm[3] = c.mtype;
    const int lenpd = c.ml >= 0 ? (2 * c.ml + c.mu + 1) * n : n * n;
    double wm[64] = {};
    const int ntemp = 1 + lenpd;
    int ier = -1, ires = 0;
    double rpar = 0.0;
    int ipar = 0;
    ModelCallControl ctrl = {0, 0, 0};
    double ycopy[5], ypcopy[5];
    for (int i = 0; i < n; ++i) {
      ycopy[i] = y[i];
      ypcopy[i] = yp[i];
    }
    ASSERT_EQ(RPDAZ8(&n, &x, ycopy, ypcopy, delta, &cj, &h, &ier, wt, e, wm, iwm, &ctrl, resCb,
                     &ires, &uround, jacCb, &rpar, &ipar, &ntemp),
              0);
    EXPECT_EQ(ier, 0);
    EXPECT_EQ(ires, 0);
    EXPECT_EQ(jacobianFlag, 0);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(ycopy[i], y[i]);  // restored after the difference columns
      EXPECT_EQ(ypcopy[i], yp[i]);
    }
    double v[5];
    for (int i = 0; i < n; ++i) v[i] = b[i];
    dasslSolve(&n, v, wm, iwm);
    for (int i = 0; i < n; ++i)
      EXPECT_NEAR(v[i], c.mtype == 3 ? b[i] : expected[i], 1e-6 * std::fabs(expected[i])) << i;
  }
}

// A residual that cannot be evaluated for a large increment of y(1): the
// column is tried once more with sqrt(UROUND) * max(|y|, |h y'|) when the
// weight made the increment large; otherwise the failure is passed on.
TEST(DasslDae, DifferenceColumnRetriedWithTheSmallerIncrement) {
  for (bool weightDominates : {true, false}) {
    SCOPED_TRACE(weightDominates ? "the weight gave the increment" : "y(1) gave the increment");
    cleanStart();
    dae = &kHeat;
    const int n = 5;
    // The first increment of y(1) is 1e-7 (sqrt(UROUND) times the weight 1,
    // or times y(1) = 1): it fails. The retry takes 1e-7 * 1e-3.
    const double y1 = weightDominates ? 1e-3 : 1.0, w1 = weightDominates ? 1.0 : 1e-6;
    double y[5] = {y1, -1.0, 2.0, 0.5, -0.7}, yp[5] = {0.0, 0.2, -0.4, 0.0, 3.0};
    double wt[5] = {w1, 1e-6, 1e-6, 1e-6, 1e-6};
    double delta[5], e[5], wm[25] = {};
    const double x = 0.0, cj = 40.0, h = 0.025, uround = 1e-14;
    heatRes(x, y, yp, delta);
    seen.bigIncrementFails = true;
    seen.y0 = y[0];
    int iwm[25] = {0, 0, 5, DASSL_DENSE_DQ};
    int ier = -1, ires = 0, ipar = 0;
    const int ntemp = 26;
    double rpar = 0.0;
    ModelCallControl ctrl = {0, 0, 0};
    ASSERT_EQ(RPDAZ8(&n, &x, y, yp, delta, &cj, &h, &ier, wt, e, wm, iwm, &ctrl, resCb, &ires,
                     &uround, jacCb, &rpar, &ipar, &ntemp),
              0);
    EXPECT_EQ(jacobianFlag, 0);
    EXPECT_EQ(y[0], y1);
    if (weightDominates) {
      // retried with the smaller increment, and formed
      EXPECT_EQ(ires, 0);
      EXPECT_EQ(ier, 0);
      EXPECT_EQ(std::count(seen.flagsInRes.begin(), seen.flagsInRes.end(), 1), 2);
    } else {
      // the increment was not the weight's: no retry
      EXPECT_EQ(ires, -1);
      EXPECT_EQ(std::count(seen.flagsInRes.begin(), seen.flagsInRes.end(), 1), 1);
      EXPECT_EQ(std::count(seen.flagsInRes.begin(), seen.flagsInRes.end(), 2), 0);
    }
  }
}

// ---------------------------------------------------------------------------
// Roots
// ---------------------------------------------------------------------------

TEST(DasslRoots, CrossingDirections) {
  const double up = kPi / 6.0, down = 5.0 * kPi / 6.0;  // sin t = 0.5 rising, falling
  struct Case {
    void (*g)(double, const double*, double*);
    int jcross;
    std::vector<double> roots;
  };
  const Case cases[] = {
      {oscG, 0, {up, down}},        {oscG, 1, {up}},          {oscG, -1, {down}},
      {oscGFalling, 0, {up, down}}, {oscGFalling, 1, {down}}, {oscGFalling, -1, {up}},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(std::string(cs.g == oscG ? "sin t - 0.5" : "0.5 - sin t") + ", JCROSS " +
                 std::to_string(cs.jcross));
    cleanStart();
    Dae d = kOsc;
    d.g = cs.g;
    Call c(d, 1e-11);
    startOsc(c);
    c.roots = true;
    c.ng = 1;
    c.jcross[0] = cs.jcross;
    std::vector<double> found;
    for (int calls = 0; calls < 10; ++calls) {
      ASSERT_EQ(c(3.0), 0) << errors();
      if (c.idid != IDID_ROOT) break;
      EXPECT_EQ(c.jroot[0], 1);
      found.push_back(c.t);
      EXPECT_NEAR(c.y[0], std::sin(c.t), 1e-9);
    }
    EXPECT_EQ(c.idid, IDID_TOUT);
    ASSERT_EQ(found.size(), cs.roots.size());
    for (size_t k = 0; k < found.size(); ++k) EXPECT_NEAR(found[k], cs.roots[k], 1e-8);
  }
}

// A root within roundoff of the output time 1 is reported at that time
// exactly (the root locator moves a trial point that close onto TOUT), and
// only once: the next call looks just behind the root before it searches
// on. In interval mode and in one-step mode.
TEST(DasslRoots, RootOnAnOutputTimeIsReportedThereOnce) {
  for (auto g : {nearG, exactG})
    for (int oneStep : {0, 1}) {
      SCOPED_TRACE(std::string(oneStep ? "one-step mode" : "interval mode") +
                   (g == nearG ? ", root 3e-14 before" : ", exact zero"));
      cleanStart();
      Dae d = kOsc;
      d.g = g;
      Call c(d, 1e-8);
      startOsc(c);
      c.roots = true;
      c.ng = 1;
      c.INFO(3) = oneStep;
      int roots = 0;
      double tout = 1.0;
      for (int calls = 0; calls < 2000 && !(c.idid == IDID_TOUT && tout == 2.0); ++calls) {
        ASSERT_EQ(c(tout), 0) << errors();
        if (c.idid == IDID_ROOT) {
          ++roots;
          EXPECT_EQ(c.t, 1.0);
          tout = 2.0;
        }
        if (c.idid == IDID_TOUT && tout == 1.0) tout = 2.0;
      }
      EXPECT_EQ(c.idid, IDID_TOUT);
      EXPECT_EQ(c.t, 2.0);
      EXPECT_EQ(roots, 1);
    }
}

// ---------------------------------------------------------------------------
// Stop modes
// ---------------------------------------------------------------------------

// TSTOP = 0.7 (a time the method must not step past) with the outputs 0.5,
// 0.7 and 1: the call for 0.5 stays behind TSTOP, the call for 0.7 ends
// exactly there, and without TSTOP the integration goes on.
TEST(DasslStops, TstopBetweenOutputs) {
  for (bool roots : {false, true}) {
    SCOPED_TRACE(roots ? "RPDAB1" : "RPDAA1");
    cleanStart();
    Call c(kOsc, 1e-10);
    startOsc(c);
    c.roots = roots;
    c.ng = 0;
    c.INFO(4) = 1;
    c.settings.TSTOP = 0.7;
    ASSERT_EQ(c(0.5), 0) << errors();
    EXPECT_EQ(c.idid, IDID_TOUT);
    EXPECT_EQ(c.t, 0.5);
    EXPECT_LE(c.settings.TCUR, 0.7);
    ASSERT_EQ(c(0.7), 0) << errors();
    EXPECT_TRUE(c.idid == IDID_TSTOP || c.idid == IDID_TOUT) << c.idid;
    EXPECT_EQ(c.t, 0.7);
    EXPECT_NEAR(c.settings.TCUR, 0.7, 1e-14);
    EXPECT_NEAR(c.y[0], std::sin(0.7), 1e-8);
    c.INFO(4) = 0;
    ASSERT_EQ(c(1.0), 0) << errors();
    EXPECT_EQ(c.idid, IDID_TOUT);
    EXPECT_EQ(c.t, 1.0);
    EXPECT_NEAR(c.y[0], std::sin(1.0), 1e-8);
  }
}

TEST(DasslStops, OneStepModeReturnsEveryStep) {
  cleanStart();
  Call c(kOsc, 1e-6);
  startOsc(c);
  c.INFO(3) = 1;
  int steps = 0;
  double hsum = 0.0;
  for (int calls = 0; calls < 1000; ++calls) {
    const double before = c.t;
    ASSERT_EQ(c(2.0), 0) << errors();
    if (c.idid == IDID_TOUT) break;
    ASSERT_EQ(c.idid, IDID_STEP);
    ++steps;
    EXPECT_EQ(c.stats.NSTEP, steps);
    EXPECT_EQ(c.t, c.settings.TCUR);  // the step's own time
    EXPECT_GT(c.t, before);
    EXPECT_NEAR(c.y[0], std::sin(c.t), 1e-5);
    hsum += c.settings.HLAST;
    EXPECT_NEAR(hsum, c.t, 1e-12);
  }
  EXPECT_EQ(c.idid, IDID_TOUT);
  EXPECT_EQ(c.t, 2.0);
  EXPECT_GT(steps, 10);
}

TEST(DasslStops, FiveHundredStepsWarnAndTheRunGoesOn) {
  cleanStart();
  Call c(kOsc, 1e-10);
  startOsc(c);
  int warnings = 0;
  for (int calls = 0; calls < 100; ++calls) {
    ASSERT_EQ(c(1000.0), 0) << errors();
    if (c.idid != IDID_MUCH_WORK) break;
    ++warnings;
    EXPECT_EQ(c.INFO(1), -1);
    EXPECT_EQ(c.stats.NSTEP, 500 * warnings);
    EXPECT_EQ(c.t, c.settings.TCUR);
    c.INFO(1) = 1;
  }
  EXPECT_GE(warnings, 2);
  EXPECT_EQ(c.idid, IDID_TOUT);
  EXPECT_EQ(c.t, 1000.0);
  EXPECT_NEAR(c.y[0], std::sin(1000.0), 1e-5);
  EXPECT_EQ(errors(), "");
}

// Tolerances below what the arithmetic can give are raised before the first
// step (IDID -2); the run continues with INFO(1) = 1 from the start of the
// method, as after any later warning, and meets the raised tolerance.
TEST(DasslStops, TolerancesRaisedOnTheFirstCallAndTheRunGoesOn) {
  for (bool roots : {false, true}) {
    SCOPED_TRACE(roots ? "RPDAB1" : "RPDAA1");
    cleanStart();
    Call c(kOsc, 1e-16);
    startOsc(c);
    c.roots = roots;
    c.ng = roots ? 1 : 0;
    ASSERT_EQ(c(0.5), 0) << errors();
    ASSERT_EQ(c.idid, IDID_TOL_SMALL);
    EXPECT_EQ(c.INFO(1), -1);
    EXPECT_EQ(c.stats.NSTEP, 0);
    EXPECT_GT(c.rtol[0], 1e-15);
    // Raised to the limit itself, the tolerances may be found too small
    // again by rounding, and grow by an ulp or so with each call (here
    // some 150 times) until they pass.
    for (int calls = 0; calls < 1000 && c.idid == IDID_TOL_SMALL; ++calls) {
      c.INFO(1) = 1;
      ASSERT_EQ(c(0.5), 0) << errors();
    }
    ASSERT_EQ(c.idid, IDID_TOUT);
    EXPECT_EQ(c.t, 0.5);
    EXPECT_NEAR(c.y[0], std::sin(0.5), 1e-10);
    EXPECT_NEAR(c.y[1], std::cos(0.5), 1e-10);
    EXPECT_GT(c.stats.NSTEP, 20);
    EXPECT_EQ(c.stats.NCFN, 0);
  }
}

// A continuation call whose tolerances are found too small before its first
// step returns at the integrator's time TN, with the solution there rather
// than the one the last call interpolated at its output time.
TEST(DasslStops, TolerancesRaisedOnAContinuationReturnTheSolutionAtTheTimeReturned) {
  for (bool roots : {false, true}) {
    SCOPED_TRACE(roots ? "RPDAB1" : "RPDAA1");
    cleanStart();
    Call c(kOsc, 1e-8);
    startOsc(c);
    c.roots = roots;
    c.ng = 0;
    ASSERT_EQ(c(0.3), 0) << errors();
    ASSERT_EQ(c.idid, IDID_TOUT);
    ASSERT_GT(c.settings.TCUR, 0.3);  // the last step went past the output time
    for (int i = 0; i < 2; ++i) c.rtol[i] = c.atol[i] = 1e-17;
    ASSERT_EQ(c(1.0), 0) << errors();
    ASSERT_EQ(c.idid, IDID_TOL_SMALL);
    EXPECT_EQ(c.t, c.settings.TCUR);
    EXPECT_NEAR(c.y[0], std::sin(c.t), 1e-7);
    EXPECT_NEAR(c.y[1], std::cos(c.t), 1e-7);
    EXPECT_NEAR(c.yp[0], std::cos(c.t), 1e-6);
    EXPECT_NEAR(c.yp[1], -std::sin(c.t), 1e-6);
  }
}

// The model's step-event request after a step ends the call there, at the
// time of that step; every poll evaluates at the time of its state.
TEST(DasslStops, StepEventPollAtTheStepTime) {
  cleanStart();
  Call c(kOsc, 1e-6);
  startOsc(c);
  c.INFO(18) = 1;
  seen.pollEventAtStep = 5;
  ASSERT_EQ(c(2.0), 0) << errors();
  EXPECT_EQ(c.idid, IDID_STEP_EVENT);
  EXPECT_EQ(c.stats.NSTEP, 5);
  EXPECT_EQ(c.t, c.settings.TCUR);
  EXPECT_NEAR(c.y[0], std::sin(c.t), 1e-5);
  ASSERT_EQ(seen.polls, 5);  // after each of the five steps
  EXPECT_EQ(seen.pollTimes.back(), c.t);
  // Polls without a request: one after every step but the last, one at TOUT.
  seen.pollEventAtStep = 0;
  seen.polls = 0;
  seen.pollTimes.clear();
  const int before = c.stats.NSTEP;
  ASSERT_EQ(c(2.0), 0) << errors();
  EXPECT_EQ(c.idid, IDID_TOUT);
  EXPECT_EQ(seen.polls, c.stats.NSTEP - before);
  EXPECT_EQ(seen.pollTimes.back(), 2.0);
}

// ---------------------------------------------------------------------------
// Refusals
// ---------------------------------------------------------------------------

TEST(DasslMessages, InputErrors) {
  struct Case {
    const char* name;
    std::function<void(Call&)> change;
    const char* message;
    double tout = 1.0;
  };
  const std::vector<Case> cases = {
      {"INFO element not 0 or 1", [](Call& c) { c.INFO(5) = 2; },
       "Some element of INFO vector is not zero or one.\n"},
      {"INFO(18) not 0 or 1", [](Call& c) { c.INFO(18) = -1; },
       "Some element of INFO vector is not zero or one.\n"},
      {"unknown INFO(1)", [](Call& c) { c.INFO(1) = 2; },
       "Some element of INFO vector is not zero or one.\n"},
      {"no equations", [](Call& c) { c.neq = 0; }, "Number of equations NEQ (=0) <= 0.\n"},
      {"order above 5",
       [](Call& c) {
         c.INFO(9) = 1;
         c.stats.MAXORD = 6;
       },
       "Maximum order MAXORD (=6) out of range.\n"},
      {"RWORK one short", [](Call& c) { c.lrw = 40 + 9 * 2 + 4 - 1; },
       "Length needed for double precision work array DUM is 62,\nexceeds actual length = 61.\n"},
      {"RWORK one short, roots",
       [](Call& c) {
         c.roots = true;
         c.ng = 1;
         c.lrw = 50 + 3 + 9 * 2 + 4 - 1;
       },
       "Length needed for double precision work array DUM is 75,\nexceeds actual length = 74.\n"},
      {"RWORK one short, banded difference quotients",
       [](Call& c) {
         c.INFO(6) = 1;
         c.stats.ML = 1;
         c.stats.MU = 0;
         // LENPD (2*1 + 0 + 1) * 2 = 6, MSAVE 2/2 + 1 = 2
         c.lrw = 40 + 9 * 2 + 6 + 4 - 1;
       },
       "Length needed for double precision work array DUM is 68,\nexceeds actual length = 67.\n"},
      {"IWORK one short", [](Call& c) { c.liw = 2 + 20 - 1; },
       "Length needed for integer work array IDUM is 22,\nexceeds actual length = 21.\n"},
      {"negative RTOL", [](Call& c) { c.rtol[1] = -1e-6; },
       "Some element of relative tolerance vector RTOL is < 0.\n"},
      {"negative ATOL", [](Call& c) { c.atol[0] = -1e-6; },
       "Some element of absolute tolerance vector ATOL is < 0.\n"},
      {"all tolerances zero",
       [](Call& c) {
         for (int i = 0; i < 2; ++i) c.rtol[i] = c.atol[i] = 0.0;
       },
       "All elements of relative and absolute tolerance vectors\nRTOL and ATOL are zero.\n"},
      {"TSTOP before TOUT",
       [](Call& c) {
         c.INFO(4) = 1;
         c.settings.TSTOP = 0.5;
       },
       "INFO(4) = 1 and TSTOP (=5.000000e-01) before TOUT (=1.000000e+00).\n"},
      {"TSTOP at the start, before TOUT",  // not a first step of length 0
       [](Call& c) { c.INFO(4) = 1; },
       "INFO(4) = 1 and TSTOP (=0.000000e+00) before TOUT (=1.000000e+00).\n"},
      {"HMAX not positive", [](Call& c) { c.INFO(7) = 1; },
       "Maximum step size HMAX (=0.000000e+00) < 0.0.\n"},
      {"H0 away from TOUT",
       [](Call& c) {
         c.INFO(8) = 1;
         c.settings.H0 = -0.1;
       },
       "Next output time TOUT (=1.000000e+00) before last\noutput time T (=0.000000e+00).\n"},
      {"H0 zero", [](Call& c) { c.INFO(8) = 1; },
       "INFO(8)=1 and required initial stepsize H0=0.0\n"},
      {"zero weight", [](Call& c) { c.rtol[0] = c.atol[0] = 0.0; },
       "Some element of error weight vector WT is <= 0.0\n"},
      {"TOUT too close",
       [](Call& c) {
         c.t = 1.0;
         c.INFO(8) = 0;
       },
       "Next output point TOUT (=1.000000e+00) too close to\ninitial/event time T "
       "(=1.000000e+00) to start integration.\n",
       1.0 + 1e-14},
      {"TSTOP behind T",
       [](Call& c) {
         c.INFO(4) = 1;
         c.settings.TSTOP = -1.0;
       },
       "INFO(4)=1 and TSTOP (=-1.000000e+00) before actual\ntime instant T (=0.000000e+00).\n"},
      {"ML out of range",
       [](Call& c) {
         c.INFO(6) = 1;
         c.stats.ML = 2;
       },
       "Lower band width ML (=2) of Jacobian out of range\n"},
      {"MU out of range",
       [](Call& c) {
         c.INFO(6) = 1;
         c.stats.MU = -1;
       },
       "Upper band width MU (=-1) of Jacobian out of range\n"},
      {"TOUT equal to T", [](Call& c) { c.t = 2.0; },
       "Output time TOUT is equal to starting time T (=2.000000e+00).\n", 2.0},
      {"negative NG",
       [](Call& c) {
         c.roots = true;
         c.ng = -1;
       },
       "Number of root equations NG (=-1) < 0.\n"},
      {"root at the start",
       [](Call& c) {
         c.roots = true;
         c.ng = 1;
         static Dae d = kOsc;
         d.g = zeroG;
         dae = &d;
       },
       "A root too near to initial point detected.\n"},
      {"error state", [](Call& c) { c.INFO(1) = -1; },
       "INFO(1) = -1. May have one of the following reasons:\n"},
      {"JCROSS not -1, 0 or 1",
       [](Call& c) {
         c.roots = true;
         c.ng = 1;
         c.jcross[0] = 2;
       },
       "Some element of crossing type vector JCROSS is not -1, 0 or 1\n(JCROSS(1) = "
       "2.000000e+00).\n"},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    cleanStart();
    Call c(kOsc, 1e-6);
    startOsc(c);
    cs.change(c);
    EXPECT_EQ(c(cs.tout), 1);
    EXPECT_EQ(c.INFO(1), -1);
    const std::string e = errors();
    EXPECT_NE(e.find(cs.message), std::string::npos) << e;
    EXPECT_TRUE(seen.flagsInRes.empty());  // refused before any residual evaluation
  }
  // A continuation call with TOUT = T and one with TOUT before T.
  for (double tout : {0.5, 0.25}) {
    SCOPED_TRACE(tout);
    cleanStart();
    Call c(kOsc, 1e-6);
    startOsc(c);
    ASSERT_EQ(c(0.5), 0);
    ASSERT_EQ(c.idid, IDID_TOUT);
    EXPECT_EQ(c(tout), 1);
    EXPECT_EQ(c.INFO(1), -1);
    EXPECT_NE(errors().find(tout == 0.5 ? "Output time TOUT is equal to starting time T "
                                          "(=5.000000e-01).\n"
                                        : "Next output time TOUT (=2.500000e-01) before last\n"
                                          "output time T (=5.000000e-01).\n"),
              std::string::npos);
  }
}

// ---------------------------------------------------------------------------
// The difference-quotient flag and the post-step hook
// ---------------------------------------------------------------------------

TEST(DasslHooks, JacobianFlagDuringDifferenceColumnsOnly) {
  // Difference quotients: 0 in corrector evaluations, the column during a
  // column's evaluation; JAC sees 1; 0 after every return.
  for (int jac : {0, 1}) {
    SCOPED_TRACE(jac ? "JAC" : "difference quotients");
    cleanStart();
    Call c(kOsc, 1e-6);
    startOsc(c);
    c.INFO(5) = jac;
    ASSERT_EQ(c(1.0), 0);
    EXPECT_EQ(jacobianFlag, 0);
    int counts[3] = {0, 0, 0};
    for (int f : seen.flagsInRes) {
      ASSERT_GE(f, 0);
      ASSERT_LE(f, 2);
      ++counts[f];
    }
    EXPECT_EQ(counts[0], c.stats.NFE);
    EXPECT_EQ(counts[1], jac ? 0 : c.stats.NJE);
    EXPECT_EQ(counts[2], jac ? 0 : c.stats.NJE);
    EXPECT_EQ(seen.flagsInJac.size(), jac ? static_cast<size_t>(c.stats.NJE) : 0u);
    for (int f : seen.flagsInJac) EXPECT_EQ(f, 1);
  }
  // Error returns: a fatal residual during a column, a fatal JAC, and a
  // column that cannot be evaluated until the step size gives up.
  struct Case {
    const char* name;
    int failAt, iresAt;
    bool failJac;
    int result, idid;
  };
  const Case cases[] = {{"fatal residual in column 2", 2, 0, false, 1, 0},
                        {"fatal JAC", 0, 0, true, 1, 0},
                        {"IRES = -1 in column 1", 0, 1, false, 0, IDID_IRES_M1}};
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    cleanStart();
    Call c(kOsc, 1e-6);
    startOsc(c);
    c.INFO(5) = cs.failJac ? 1 : 0;
    seen.failResAtFlag = cs.failAt;
    seen.iresM1AtFlag = cs.iresAt;
    seen.failJac = cs.failJac;
    EXPECT_EQ(c(1.0), cs.result);
    if (cs.result == 0) {
      EXPECT_EQ(c.idid, cs.idid);
    }
    EXPECT_EQ(c.INFO(1), -1);
    EXPECT_EQ(jacobianFlag, 0);
  }
}

namespace {

std::vector<double> postStepTimes;
std::vector<int> postStepNst;
const int* postStepIwork = nullptr;

int countPostStep(double* t, double*, double*, double*, double*, int32_t*, int32_t*, double*,
                  double*, int32_t*, int32_t*) {
  postStepTimes.push_back(*t);
  postStepNst.push_back(postStepIwork ? postStepIwork[10] : -1);
  return 0;
}

}  // namespace

// drvStepAccepted runs the model's post-step update once per accepted step,
// at the step's time and before the step is counted, never for a rejected
// attempt (Robertson has error-test failures).
TEST(DasslHooks, PostStepOncePerAcceptedStep) {
  cleanStart();
  workReset();
  dsbReset();
  int32_t ierr = 0;
  const int32_t pos = workAllocateOne(1, workInteger, &ierr);
  ASSERT_EQ(ierr, 0);
  workI(pos)[0] = 3;  // the block has states
  blockStorage.iuser = pos;
  blockStorage.niuser = 1;
  DsblockInterface block{};
  block.step = countPostStep;
  dsbRegisterBlock(&block);
  postStepTimes.clear();
  postStepNst.clear();

  const MethodProblem& p = *methodProblem("robertson");
  static const Dae robOde = {3,
                             [](double t, const double* y, const double* yp, double* d) {
                               double f[3];
                               methodProblem("robertson")->f(t, y, f);
                               for (int i = 0; i < 3; ++i) d[i] = yp[i] - f[i];
                             },
                             nullptr, nullptr};
  Call c(robOde, p.rtol);
  postStepIwork = c.iwork;
  for (int i = 0; i < 3; ++i) {
    c.y[i] = p.y0[i];
    c.atol[i] = p.atol[i];
  }
  p.f(0.0, c.y, c.yp);
  std::vector<double> stepTimes;
  c.INFO(3) = 1;  // one step per call: the step times are the returned times
  for (int calls = 0; calls < 10000 && c.idid != IDID_TOUT; ++calls) {
    ASSERT_EQ(c(4e5), 0) << errors();
    if (c.idid == IDID_STEP) stepTimes.push_back(c.t);
  }
  postStepIwork = nullptr;
  EXPECT_GT(c.stats.NETF, 0);
  ASSERT_EQ(static_cast<int>(postStepTimes.size()), c.stats.NSTEP);
  for (size_t k = 0; k < postStepNst.size(); ++k) EXPECT_EQ(postStepNst[k], static_cast<int>(k));
  for (size_t k = 0; k < stepTimes.size(); ++k) EXPECT_EQ(postStepTimes[k], stepTimes[k]) << k;
  dsbReset();
  workReset();
}

// ---------------------------------------------------------------------------
// The boiler
// ---------------------------------------------------------------------------

namespace {

struct Signals {
  TrajectoryRecord* traj = nullptr;
  ~Signals() {
    if (traj) atrajFree(traj);
  }
  int column(const std::string& name) const { return df::signalColumn(traj, name); }
  int rows() const { return traj->data[1].nrow; }
  double at(int row, int col) const { return df::signalValue(traj, row, col); }
};

}  // namespace

// The boiler 0..2000 s with DASSL at Tolerance 1e-6 against the example run
// with RKFIX4 (step 0.005 s): pressure, temperatures and water volume agree to 1e-4
// relative at every grid point, and the boiling switches are the same. The
// fixed-step run sees a switch at the end of its step of 0.005 s, so its
// switch time lies up to one step after the true one.
TEST(DasslBoiler, AgreesWithTheFixedStepRun) {
  tu::TempDir dassl, rk;
  const std::string example = tu::readFile(tu::sourceDir() + "/examples/boiler_dsin.txt");
  tu::writeFile(dassl.file("dsin.txt"),
                tu::withSetting(tu::withSetting(example, "Algorithm", "8"), "Tolerance", "1e-6"));
  tu::writeFile(rk.file("dsin.txt"), tu::withSetting(tu::withSetting(example, "Algorithm", "14"),
                                                     "MaxFixedStep", "0.005"));
  const tu::RunResult r1 = tu::runVantrel(dassl.path(), {});
  ASSERT_EQ(r1.code, 0) << r1.out << r1.err;
  EXPECT_NE(r1.out.find("using integration method DASSL\n"), std::string::npos) << r1.out;
  const tu::RunResult r2 = tu::runVantrel(rk.path(), {});
  ASSERT_EQ(r2.code, 0) << r2.out << r2.err;
  EXPECT_NE(r2.out.find("using integration method RKFIX4\n"), std::string::npos) << r2.out;
  Signals a, b;
  a.traj = atrajRead(dassl.file("dsres.mat").c_str(), atrajDouble);
  b.traj = atrajRead(rk.file("dsres.mat").c_str(), atrajDouble);
  ASSERT_NE(a.traj, nullptr) << lastErrorMessage;
  ASSERT_NE(b.traj, nullptr) << lastErrorMessage;
  const std::string plant = "steamPowerBoilerOpen1.Planta.";
  ASSERT_NO_FATAL_FAILURE(df::expectPlantAgrees(a.traj, b.traj, 1e-4));
  auto switches = [&plant](const Signals& s) {
    std::vector<std::pair<double, double>> out;
    const int c = s.column(plant + "boil.boiling");
    for (int i = 1; i < s.rows(); ++i)
      if (s.at(i, c) != s.at(i - 1, c)) out.push_back({s.at(i, 1), s.at(i, c)});
    return out;
  };
  const auto sa = switches(a), sb = switches(b);
  ASSERT_GT(sb.size(), 4u);
  ASSERT_EQ(sa.size(), sb.size());
  for (size_t k = 0; k < sa.size(); ++k) {
    SCOPED_TRACE(sb[k].first);
    EXPECT_EQ(sa[k].second, sb[k].second);
    EXPECT_LE(sa[k].first, sb[k].first + 1e-3);
    EXPECT_GE(sa[k].first, sb[k].first - 0.005 - 1e-3);
  }
}
