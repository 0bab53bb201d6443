// IDASSL (method 15): without the inline flag against DASSL (NSPLIT = NEQ)
// and against exact solutions (NSPLIT < NEQ); with the inline flag a model
// that solves its corrector equations with idasslInlineNewton, its
// convergence, the repeat with a new matrix after a non-convergence with an
// old one, and a model that leaves the status alone; the consistent initial
// derivative with NSPLIT < NEQ; the numbered refusals and work lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/classic.h"
#include "driver/msg.h"
#include "methods/idassl/idassl.h"
#include "methods/machconst.h"
#include "methods/method.h"
#include "tests/driverfixture.h"
#include "tests/method_problems.h"
#include "tests/method_runner.h"
#include "tests/testutil.h"

namespace {

const MethodProblem* problem = nullptr;

int odeResidual(ModelCallControl* ctrl, const double* t, const double* y, const double* yp,
                double* delta, int* ires, double*, int*) {
  return methodOdeResidual(*problem, ctrl, *t, y, yp, delta, ires);
}

void oscillator(double, const double* y, double* f) {
  f[0] = y[1];
  f[1] = -y[0];
}
const MethodProblem kOscillator = methodOdeOnly("oscillator", 2, oscillator, 1e-8);

// ---------------------------------------------------------------------------
// The inline model: the oscillator x1' = x2, x2' = -x1 solved by the model
// itself with idasslInlineNewton. Unknown 1 is corrected through its
// derivative (R1 = x1', Y1 = CJ*R1 + history), unknown 2 through its value
// (R2 = x2, its derivative from the BDF relation x2' = xd2_pred + (R2 -
// x2_pred)/CJ, the prediction being what the step passes in).
// ---------------------------------------------------------------------------
struct InlineSeen {
  std::vector<int> jcalc;    // the header's JCALC at each inline call
  std::vector<double> t;     // the time of each inline call
  int forceFailAt = 0;       // > 0: that call reports status 1 (not converged)
  bool leaveStatus = false;  // the model solves exactly and leaves the status at -1
  int evaluations = 0, factorizations = 0;
};
InlineSeen inl;
double A[4];
int IPVT[2];

int inlineResidual(ModelCallControl*, const double* T, double* X, double* XD, double* BLOCK,
                   const int*, int* IRES) {
  const IdasslInlineHeader& hd = idasslInline;
  inl.jcalc.push_back(hd.JCALC);
  inl.t.push_back(*T);
  *IRES = 0;
  const double cj = BLOCK[hd.posCJ - 1], hist = BLOCK[0];
  const double x2pred = X[1], xd2pred = XD[1];
  if (inl.leaveStatus) {
    // Linear: solve the 2 x 2 system exactly and write the values.
    // R1 - R2 = 0; (R2 - x2pred)/cj + xd2pred + cj*R1 + hist = 0.
    const double r1 = -(xd2pred - x2pred / cj + hist) / (cj + 1.0 / cj);
    X[0] = cj * r1 + hist;
    XD[0] = r1;
    X[1] = r1;
    return 0;
  }
  const int n = 2, map[2] = {-1, 2};
  double R[2] = {XD[0], X[1]}, F[2];
  int job = -1, result[3] = {0, 0, 0};
  for (int turn = 0; turn < 100; ++turn) {
    idasslInlineNewton(&job, &n, map, R, F, A, IPVT, BLOCK, result);
    if (job == 0) break;
    const double x1 = cj * R[0] + hist;
    const double xd2 = xd2pred + (R[1] - x2pred) / cj;
    F[0] = R[0] - R[1];
    F[1] = xd2 + x1;
  }
  inl.evaluations += result[1];
  inl.factorizations += result[2];
  X[0] = cj * R[0] + hist;
  XD[0] = R[0];
  X[1] = R[1];
  if (inl.forceFailAt == static_cast<int>(inl.jcalc.size())) idasslInline.status = 1;
  return 0;
}

// This solver refuses a plain residual for an inline model.
int noResidual(ModelCallControl*, const double*, const double*, const double*, double*, int* ires,
               double*, int*) {
  *ires = -2;
  ADD_FAILURE() << "the plain residual was called for the inline model";
  return 1;
}

FILE* errorOut = nullptr;

struct IdasslRun : df::MethodCallState {
  int dims[2];
  bool dassl;
  IntegratorResidual res;

  IdasslRun(IntegratorResidual r, int neq, int nsplit, std::vector<double> y0,
            std::vector<double> yp0, double tol, bool useDassl = false)
      : dims{neq, nsplit}, dassl(useDassl), res(r) {
    y = std::move(y0);
    yp = std::move(yp0);
    df::methodCleanStartOneStream(&errorOut);
    idasslReset();
    inl = InlineSeen();
    rtol.assign(neq, tol);
    atol.assign(neq, tol);
    lrw = 40 + 9 * neq + neq * neq + (useDassl ? 0 : 5 * neq + 1);
    liw = neq + 20;
    rwork.assign(lrw, 0.0);
    iwork.assign(liw, 0);
    info.at(INFO_VECTOR_TOL) = 1;
  }
  int call(double to) {
    tout = to;
    if (dassl)
      return RPDAA1(res, &dims[0], &t, y.data(), yp.data(), &tout, &info, rtol.data(), atol.data(),
                    &settings, &stats, &idid, rwork.data(), &lrw, iwork.data(), &liw, &rpar, &ipar,
                    nullptr);
    return RPDAA1_inline(res, inlineResidual, dims, &t, y.data(), yp.data(), &tout, &info,
                         rtol.data(), atol.data(), &settings, &stats, &idid, rwork.data(), &lrw,
                         iwork.data(), &liw, &rpar, &ipar, nullptr);
  }
  std::string errors() { return tu::readStream(errorOut); }
};

}  // namespace

// Without the inline flag and with NSPLIT = NEQ every unknown is corrected
// through its derivative: the method is DASSL with the reciprocal leading
// coefficient: on the ODE problems of the method table it takes DASSL's
// steps with DASSL's counters and gives DASSL's solution to rounding.
TEST(IdasslOde, MatchesDasslWithNsplitEqualNeq) {
  for (const char* name : {"vdp_mu1", "robertson", "hires"}) {
    SCOPED_TRACE(name);
    problem = methodProblem(name);
    const MethodProblem& p = *problem;
    IdasslRun o(odeResidual, p.n, p.n, {p.y0, p.y0 + p.n}, methodStartDerivatives(p), p.rtol);
    IdasslRun d(odeResidual, p.n, p.n, {p.y0, p.y0 + p.n}, methodStartDerivatives(p), p.rtol, true);
    for (int i = 0; i < p.n; ++i) o.atol[i] = d.atol[i] = p.atol[i];
    double worstRef = 0.0, worstDassl = 0.0, apart = 0.0;
    for (int k = 0; k < p.nout; ++k) {
      ASSERT_EQ(o.call(p.tout[k]), 0) << o.errors();
      ASSERT_EQ(o.idid, IDID_TOUT);
      ASSERT_EQ(d.call(p.tout[k]), 0) << d.errors();
      const double* ref = p.refRows == p.nout ? p.yref + k * p.n
                          : k == p.nout - 1   ? p.yref
                                              : nullptr;
      if (ref) {
        worstRef = std::fmax(worstRef, methodScaledError(p, o.y.data(), ref));
        worstDassl = std::fmax(worstDassl, methodScaledError(p, d.y.data(), ref));
      }
      apart = std::fmax(apart, methodScaledError(p, o.y.data(), d.y.data()));
    }
    // The same formulas in the reciprocal coefficient: the same steps and
    // evaluations as DASSL, the same solution to rounding.
    EXPECT_LE(apart, 1e-4);  // in units of the tolerance
    EXPECT_EQ(o.stats.NSTEP, d.stats.NSTEP);
    EXPECT_EQ(o.stats.NFE, d.stats.NFE);
    EXPECT_EQ(o.stats.NJE, d.stats.NJE);
    EXPECT_EQ(o.stats.NETF, d.stats.NETF);
    EXPECT_EQ(o.stats.NCFN, d.stats.NCFN);
    EXPECT_LE(worstRef, worstDassl + 1e-6);
    std::printf("%-10s IDASSL NST %d NRE %d NJE %d err %.3g | DASSL NST %d NRE %d err %.3g\n", name,
                o.stats.NSTEP, o.stats.NFE, o.stats.NJE, worstRef, d.stats.NSTEP, d.stats.NFE,
                worstDassl);
  }
}

// The semi-explicit DAE y1' = y2, 0 = y2 - cos(t) (y1 = sin t, y2 = cos t):
// the differential unknown is corrected through its derivative, the
// algebraic one through its value (NSPLIT = 1); the row of y2 has no
// derivative in it.
int daeResidual(ModelCallControl* ctrl, const double* t, const double* y, const double* yp,
                double* delta, int* ires, double*, int*) {
  *ires = 0;
  if (ctrl->eventPoll == 1) {
    ctrl->eventPoll = 0;
    return 0;
  }
  delta[0] = y[1] - yp[0];
  delta[1] = y[1] - std::cos(*t);
  return 0;
}

// With NSPLIT < NEQ the remaining unknowns are corrected through their
// values and their derivatives follow the BDF relation YPRIME = prediction
// + (change of Y)/CJ: the DAE meets sin and cos within the tolerance, and
// the derivative of the algebraic unknown is -sin t.
TEST(IdasslOde, SplitCorrectionMeetsTheExactSolution) {
  IdasslRun r(daeResidual, 2, 1, {0.0, 1.0}, {1.0, 0.0}, 1e-8);
  for (int k = 1; k <= 10; ++k) {
    ASSERT_EQ(r.call(k), 0) << r.errors();
    ASSERT_EQ(r.idid, IDID_TOUT);
    EXPECT_NEAR(r.y[0], std::sin(k), 1e-6) << k;
    EXPECT_NEAR(r.y[1], std::cos(k), 1e-6) << k;
    EXPECT_NEAR(r.yp[0], std::cos(k), 1e-5) << k;
    EXPECT_NEAR(r.yp[1], -std::sin(k), 1e-3) << k;
  }
}

// A residual gone NaN from t = 0.5 on is a failure there, with the finite
// solution before it, not a successful step to TOUT with NaN (the weighted
// norm of a NaN correction is NaN, not 0).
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

TEST(IdasslOde, NaNResidualIsAFailureNotASolution) {
  IdasslRun r(nanFromHalf, 1, 1, {1.0}, {-1.0}, 1e-6);
  ASSERT_EQ(r.call(1.0), 0) << r.errors();
  EXPECT_LT(r.idid, 0);
  EXPECT_LE(r.t, 0.5);
  EXPECT_NEAR(r.y[0], std::exp(-r.t), 1e-4);
}

// A first call whose tolerances are too small returns IDID -2 before its
// first step, with the tolerances raised just to the limit; with twice
// those the continuation (INFO(1) = 1) starts the method and meets sin and
// cos.
TEST(IdasslOde, TolerancesRaisedBeforeTheFirstStep) {
  IdasslRun r(daeResidual, 2, 1, {0.0, 1.0}, {1.0, 0.0}, 1e-15);
  ASSERT_EQ(r.call(1.0), 0) << r.errors();
  ASSERT_EQ(r.idid, IDID_TOL_SMALL);
  EXPECT_EQ(r.t, 0.0);
  EXPECT_EQ(r.stats.NSTEP, 0);
  EXPECT_GT(r.rtol[0], 1e-14);
  EXPECT_EQ(r.info.at(INFO_START), -1);
  for (int i = 0; i < 2; ++i) {
    r.rtol[i] *= 2.0;
    r.atol[i] *= 2.0;
  }
  r.info.at(INFO_START) = 1;
  ASSERT_EQ(r.call(1.0), 0) << r.errors();
  ASSERT_EQ(r.idid, IDID_TOUT);
  EXPECT_GT(r.stats.NSTEP, 0);
  EXPECT_NEAR(r.y[0], std::sin(1.0), 1e-9);
  EXPECT_NEAR(r.y[1], std::cos(1.0), 1e-9);
}

// The consistent initial derivative (INFO(11) = 1) of the DAE from a wrong
// YPRIME: after the call the solution and the derivative of the
// differential unknown are right.
TEST(IdasslOde, ConsistentInitialDerivativeWithSplitUnknowns) {
  IdasslRun r(daeResidual, 2, 1, {0.0, 1.0}, {0.3, 0.5}, 1e-8);
  r.info.at(11) = 1;
  ASSERT_EQ(r.call(1.0), 0) << r.errors();
  ASSERT_EQ(r.idid, IDID_TOUT);
  EXPECT_NEAR(r.y[0], std::sin(1.0), 1e-5);
  EXPECT_NEAR(r.y[1], std::cos(1.0), 1e-6);
  EXPECT_NEAR(r.yp[0], std::cos(1.0), 1e-4);
}

// With the inline flag the step never calls the plain residual: the model
// solves the corrector equations with idasslInlineNewton (one unknown
// through its derivative, one through its value), every solve converges,
// and the solution is the oscillator's. The first solve forms the matrix
// (the step starts with JCALC = -1), later ones reuse it.
TEST(IdasslInline, ModelSolvesTheCorrectorEquations) {
  IdasslRun r(noResidual, 2, 1, {1.0, 0.0}, {0.0, -1.0}, 1e-8);
  r.info.at(INFO_INLINE) = 1;
  for (int k = 1; k <= 5; ++k) {
    ASSERT_EQ(r.call(k), 0) << r.errors();
    ASSERT_EQ(r.idid, IDID_TOUT);
    EXPECT_NEAR(r.y[0], std::cos(k), 2e-6) << k;
    EXPECT_NEAR(r.y[1], -std::sin(k), 2e-6) << k;
  }
  ASSERT_FALSE(inl.jcalc.empty());
  EXPECT_EQ(inl.jcalc[0], -1);
  EXPECT_GT(inl.factorizations, 0);
  EXPECT_LT(inl.factorizations, static_cast<int>(inl.jcalc.size()));
  EXPECT_EQ(r.stats.NFE, static_cast<int>(inl.jcalc.size()));  // one inline call per solve
}

// A solve that does not converge with an old matrix is repeated at once,
// at the same time, with a new one (JCALC = -1 for the inline solver).
TEST(IdasslInline, NonConvergenceWithAnOldMatrixRepeatsWithANewOne) {
  IdasslRun r(noResidual, 2, 1, {1.0, 0.0}, {0.0, -1.0}, 1e-8);
  r.info.at(INFO_INLINE) = 1;
  // Find a call that used an old matrix: run once and look.
  ASSERT_EQ(r.call(1.0), 0);
  int old = -1;
  for (size_t i = 0; i < inl.jcalc.size() && old < 0; ++i)
    if (inl.jcalc[i] == 1) old = static_cast<int>(i) + 1;
  ASSERT_GT(old, 0);
  IdasslRun f(noResidual, 2, 1, {1.0, 0.0}, {0.0, -1.0}, 1e-8);
  f.info.at(INFO_INLINE) = 1;
  inl.forceFailAt = old;
  ASSERT_EQ(f.call(1.0), 0) << f.errors();
  EXPECT_EQ(f.idid, IDID_TOUT);
  ASSERT_GT(inl.jcalc.size(), static_cast<size_t>(old));
  EXPECT_EQ(inl.jcalc[old - 1], 1);
  EXPECT_EQ(inl.jcalc[old], -1);          // the repeat forms a new matrix
  EXPECT_EQ(inl.t[old], inl.t[old - 1]);  // of the same attempt
  EXPECT_EQ(f.stats.NCFN, 0);             // not a convergence failure of the step
  EXPECT_NEAR(f.y[0], std::cos(1.0), 2e-6);
}

// A model that solves exactly and leaves the status at -1: each solve
// counts as converged, with E the change of Y the model made.
TEST(IdasslInline, StatusLeftAtMinusOneCountsAsConverged) {
  IdasslRun r(noResidual, 2, 1, {1.0, 0.0}, {0.0, -1.0}, 1e-8);
  r.info.at(INFO_INLINE) = 1;
  inl.leaveStatus = true;
  ASSERT_EQ(r.call(2.0), 0) << r.errors();
  EXPECT_EQ(r.idid, IDID_TOUT);
  EXPECT_NEAR(r.y[0], std::cos(2.0), 2e-6);
  EXPECT_NEAR(r.y[1], -std::sin(2.0), 2e-6);
}

// The refusals: the numbered messages of DASSL's driver (traced as
// "RPDAA1"), INFO(20) among the 0-or-1 elements, the work lengths with the
// communication block.
TEST(IdasslRefusals, NumberedMessages) {
  struct Case {
    const char* what;
    void (*prepare)(IdasslRun& r);
    const char* message;
  };
  const std::vector<Case> cases = {
      {"INFO(20) = 2", [](IdasslRun& r) { r.info.at(INFO_INLINE) = 2; },
       "Some element of INFO vector is not zero or one.\n"},
      {"no unknowns", [](IdasslRun& r) { r.dims[0] = 0; }, "Number of equations NEQ (=0) <= 0.\n"},
      {"MAXORD 0",
       [](IdasslRun& r) {
         r.info.at(INFO_MAXORD) = 1;
         r.stats.MAXORD = 0;
       },
       "Maximum order MAXORD (=0) out of range.\n"},
      {"RWORK one short", [](IdasslRun& r) { --r.lrw; },
       "Length needed for double precision work array DUM is 73,\nexceeds actual length = 72"},
      {"IWORK one short", [](IdasslRun& r) { --r.liw; },
       "Length needed for integer work array IDUM is 22,\nexceeds actual length = 21"},
      {"TOUT = T", [](IdasslRun& r) { r.tout = 0.0; },
       "Output time TOUT is equal to starting time T (=0.000000e+00)."},
      {"negative ATOL", [](IdasslRun& r) { r.atol[1] = -1.0; }, "ATOL"},
      {"TSTOP at the start, before TOUT",  // not a first step of length 0
       [](IdasslRun& r) {
         r.info.at(INFO_TSTOP) = 1;
         r.settings.TSTOP = 0.0;
       },
       "INFO(4) = 1 and TSTOP (=0.000000e+00) before TOUT (=1.000000e+00).\n"},
      {"the error state", [](IdasslRun& r) { r.info.at(INFO_START) = -1; },
       "INFO(1) = -1. May have one of the following reasons:\n"},
  };
  problem = &kOscillator;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IdasslRun r(odeResidual, 2, 2, {1.0, 0.0}, {0.0, -1.0}, 1e-6);
    r.tout = 1.0;
    c.prepare(r);
    EXPECT_EQ(r.call(r.tout), 1);
    EXPECT_EQ(r.info.at(INFO_START), -1);
    EXPECT_EQ(r.t, 0.0);
    const std::string e = r.errors();
    EXPECT_NE(e.find("\n... Error message from"), std::string::npos) << e;
    EXPECT_NE(e.find(c.message), std::string::npos) << e;
  }
}
