// The table of the integration methods: one row per method with its work-size
// rule, option set-up and call adapter (see methodtable.h), and the queries
// of the table.
#include "integration/methodtable.h"

#include <algorithm>
#include <climits>

#include "methods/services.h"

namespace {

// ---------------------------------------------------------------------------
// Work-size rules. o(k): the order limit ordmax when it restricts the
// method's order k.
// ---------------------------------------------------------------------------

long long o(const MethodWorkDims& d, long long k) {
  // A limit of 0 or less means no restriction, and a limit above k has no effect. With k = 5,
  // ordmax 3 gives 3, while ordmax 0 or 9 gives 5.
  return d.ordmax > 0 && d.ordmax <= k ? d.ordmax : k;
}

// The part of the DASSL family's RWORK for the root finder.
long long rootPart(const MethodWorkDims& d) { return d.nz < 1 ? 40 : 3 * d.nz + 50; }

// The row declares no ordmax setting, so the length always covers the full order and the limit is
// not looked at. For n = 10 this gives LIW 50 and LRW 340.
void sizeDeabm(const MethodWorkDims& d, long long* liw, long long* lrw) {
  *liw = 50;
  *lrw = 21 * d.n + 130;
}

// No matrix is stored, so LRW grows linearly with n. For n = 10 it is 10 * 16 + 20 = 180 without a
// limit and 110 with ordmax 5.
void sizeLsode1(const MethodWorkDims& d, long long* liw, long long* lrw) {
  *liw = 20;
  *lrw = d.n * (o(d, 12) + 4) + 20;
}

// Unlike the non-stiff rule, this one has an n * n term for the iteration matrix and n more
// integers. For n = 10 without a limit, LRW is 10 * 19 + 22 = 212.
void sizeLsode2(const MethodWorkDims& d, long long* liw, long long* lrw) {
  *liw = d.n + 20;
  *lrw = d.n * (d.n + o(d, 5) + 4) + 22;
}

// The method can change between its non-stiff and stiff formulae during a run, so the array must
// hold the larger need. For n = 10, nz = 2 and no limit these are 186 and 318, so LRW is 318; for
// n = 1, nz = 0 the non-stiff 36 exceeds 33.
void sizeLsodar(const MethodWorkDims& d, long long* liw, long long* lrw) {
  // The one ordmax setting is capped separately for the two formula families: ordmax 8 leaves t =
  // 8 but s = 5.
  const long long t = d.ordmax > 0 ? std::min(d.ordmax, 12) : 12;
  const long long s = d.ordmax > 0 ? std::min(d.ordmax, 5) : 5;
  *liw = d.n + 20;
  *lrw = std::max(d.n * (t + 4) + 3 * d.nz + 20, d.n * (s + 2 * d.n + 4) + 3 * d.nz + 22);
}

// Shared by the DOPRI5 and DOPRI8 rows, although their orders differ; n = 10 gives LRW 123.
void sizeDopri(const MethodWorkDims& d, long long* liw, long long* lrw) {
  *liw = 6;
  *lrw = 12 * d.n + 3;
}

// The quadratic term makes this grow much faster than the rule of the explicit one-step methods: n
// = 10 gives LRW 2 * 10 * 13 + 3 = 263.
void sizeGrk4t(const MethodWorkDims& d, long long* liw, long long* lrw) {
  *liw = d.n + 13;
  *lrw = 2 * d.n * (d.n + 3) + 3;
}

// nz has to be the declared count, since callDassl picks its entry by that count. For n = 10 and
// no limit LRW is 190 + 40 = 230 without indicators and 190 + 56 = 246 with two.
void sizeDassl(const MethodWorkDims& d, long long* liw, long long* lrw) {
  *liw = d.n + 20;
  *lrw = d.n * (d.n + o(d, 5) + 4) + rootPart(d);
}

// Equations and states are counted separately here: the matrix part follows neq, the
// order-dependent part n. With neq = 12, n = 10, nz = 0 and no limit, LRW is 180 + 80 + 40 = 300.
void sizeOdassl(const MethodWorkDims& d, long long* liw, long long* lrw) {
  const long long e = d.neq;
  *liw = e + 22;
  *lrw = e * (e + 3) + d.n * (o(d, 5) + 3) + rootPart(d);
}

// The partition of the extrapolation solver: table KM*(2*NF1+NF4), M NT*NT,
// U NF1*(NF4+NF5), S4 NF4*NF4, SCAL NF1, four vectors NT, and one more
// element. KM is half the maximum order (at least 2 rows).
void sizeMexx(const MethodWorkDims& d, long long* liw, long long* lrw) {
  // Without part sizes the whole system counts as the first part. For n = 10 and no limit the
  // lengths are then LIW 10 and LRW 10 + 240 + 1 + 100 + 40 = 391.
  const long long f1 = d.nf ? d.nf[0] : d.n, f4 = d.nf ? d.nf[3] : 0, f5 = d.nf ? d.nf[4] : 0;
  const long long nt = f1 + f4 + f5;
  long long km = 12;
  // Integer division rounds odd orders down, and the result stays within 2..12: ordmax 1 gives 2,
  // 9 gives 4 and 30 gives 12. Below 1 the default of 12 rows stays, half the row's order of 24.
  if (d.ordmax >= 1) km = std::min(12, std::max(2, std::max(d.ordmax, 2) / 2));
  *liw = nt;
  *lrw = f1 + km * (f4 + 2 * f1) + 1 + nt * nt + f1 * (f4 + f5) + f4 * f4 + 4 * nt;
}

// k1 and the stage pairs of an explicit Runge-Kutta method of the row's order.
void sizeRkfix(const MethodWorkDims& d, long long* liw, long long* lrw) {
  *liw = 0;
  *lrw = d.n * (2 * d.order - 1);
}

// DASSL's RPDAA1 plus the communication block of 5*NEQ + 1.
void sizeIdassl(const MethodWorkDims& d, long long* liw, long long* lrw) {
  *liw = d.n + 20;
  *lrw = d.n * (d.n + o(d, 5) + 9) + 41;
}

// ---------------------------------------------------------------------------
// Option set-ups beyond the common one
// ---------------------------------------------------------------------------

void setInfoLsode2(const MethodRow&, const ExperimentCommon&, DriverCommon& d) {
  // Both LSODE rows go through callRpdob1, so this option is what selects the stiff formulae for
  // LSODE2.
  d.info.at(INFO_BDF) = 1;
}

// LSODAR has a second order limit of its own. An ordmax below 1 leaves that field as it was.
void setInfoLsodar(const MethodRow&, const ExperimentCommon& e, DriverCommon& d) {
  if (e.ordmax >= 1) d.stats.MAXORD2 = e.ordmax;
}

void setInfoMexx(const MethodRow&, const ExperimentCommon& e, DriverCommon& d) {
  // The floor of 2 matches sizeMexx, which also counts an ordmax of 1 as 2.
  if (e.ordmax >= 1) d.stats.MAXORD = std::max(e.ordmax, 2);
  // These are the same three part sizes that sizeMexx reads from nf, in the order the driver's
  // dimension argument expects; the two places must stay in step.
  d.mexxDims[0] = d.NF[0];
  d.mexxDims[1] = d.NF[3];
  d.mexxDims[2] = d.NF[4];
}

// A fixed-step method takes its step and its order, whatever ordmax is.
void setInfoFixedStep(const MethodRow& row, const ExperimentCommon& e, DriverCommon& d) {
  // Each option flag is set together with its value, here and for the order below.
  d.info.at(INFO_HMAX) = 1;
  d.settings.HMAX = e.MaxFixedStep;
  d.info.at(INFO_MAXORD) = 1;
  // The order is copied with its sign, so this set-up suits only rows with a positive order, such
  // as 3 for RKFIX3.
  d.stats.MAXORD = row.props.order;
}

void setInfoIdassl(const MethodRow&, const ExperimentCommon&, DriverCommon& d) {
  // With NX = 12 and NF_1 = 5 the pair is (12, 7) for a nonzero FTYPE and (12, 12) otherwise.
  d.idasslDims[0] = d.NX;
  d.idasslDims[1] = d.FTYPE != 0 ? d.NX - d.NF[0] : d.NX;
}

// ---------------------------------------------------------------------------
// Call adapters: one per calling sequence
// ---------------------------------------------------------------------------

// Fixed-step methods: the indicators at the start of the call go to ZOLD (at
// a first call they are evaluated first); the method finds state events as
// sign changes against them.
int callRpdof1(const MethodCall& c, int* idid) {
  // Under inline integration the indicator function is called at the start even with nz = 0; the
  // copy loop then does nothing.
  if (c.nz > 0 || drvInlineIntegration()) {
    if (c.info->at(INFO_START) == 0) {
      // A failed evaluation ends the adapter with 1 before the integrator runs. The counter is
      // then not raised and *idid is left untouched.
      if (c.cb->g(c.ctrl, c.t, c.y, c.z, c.rpar, c.ipar) != 0) return 1;
      ++*c.ngeval;
    }
    // The copy must come before the call, because the method overwrites z with the indicators
    // after the step.
    for (int i = 0; i < c.nz; ++i) c.zold[i] = c.z[i];
  }
  // No tolerances and no integer work array are passed, which fits the LIW of 0 from sizeRkfix.
  return RPDOF1(c.cb->f, &c.neq, c.t, c.y, c.tout, c.info, c.settings, c.stats, idid, c.rwork,
                &c.lrw, c.rpar, c.ipar, c.z, c.zold, &c.nz, c.ngeval);
}

int callRpdoa1(const MethodCall& c, int* idid) {
  return RPDOA1(c.cb->f, &c.neq, c.t, c.y, c.tout, c.info, c.rtol, c.atol, c.settings, c.stats,
                idid, c.rwork, &c.lrw, c.iwork, &c.liw, c.rpar, c.ipar);
}

int callRpdol1(const MethodCall& c, int* idid) {
  return RPDOL1(c.cb->f, &c.neq, c.t, c.y, c.tout, c.info, c.rtol, c.atol, c.settings, c.stats,
                idid, c.rwork, &c.lrw, c.iwork, &c.liw, c.rpar, c.ipar);
}

int callRpdom1(const MethodCall& c, int* idid) {
  return RPDOM1(c.cb->f, &c.neq, c.t, c.y, c.tout, c.info, c.rtol, c.atol, c.settings, c.stats,
                idid, c.rwork, &c.lrw, c.iwork, &c.liw, c.rpar, c.ipar);
}

// Serves LSODE1 and LSODE2 alike; the option set-up of the row makes the difference, not the
// argument list.
int callRpdob1(const MethodCall& c, int* idid) {
  return RPDOB1(c.cb->f, &c.neq, c.t, c.y, c.tout, c.info, c.rtol, c.atol, c.settings, c.stats,
                idid, c.rwork, &c.lrw, c.iwork, &c.liw, c.rpar, c.ipar, c.cb->jacOde);
}

int callRpdor1(const MethodCall& c, int* idid) {
  return RPDOR1(c.cb->f, &c.neq, c.t, c.y, c.tout, c.info, c.rtol, c.atol, c.settings, c.stats,
                idid, c.rwork, &c.lrw, c.iwork, &c.liw, c.rpar, c.ipar, c.cb->jacOde);
}

// The current count nz is passed, while the work arrays are sized by the drvMethodWorkSizes caller
// for the declared one.
int callRpdoc1(const MethodCall& c, int* idid) {
  return RPDOC1(c.cb->f, &c.neq, c.t, c.y, c.tout, c.info, c.rtol, c.atol, c.settings, c.stats,
                idid, c.rwork, &c.lrw, c.iwork, &c.liw, c.rpar, c.ipar, c.cb->jacOde, c.cb->g,
                &c.nz, c.jcross, c.jroot);
}

// DASSL: the root-finding driver whenever the model declares indicators.
int callDassl(const MethodCall& c, int* idid) {
  // The choice rests on the declared count, not on nz, so the entry stays the same when the
  // current count changes, even to 0.
  if (c.nzDeclared > 0)
    return RPDAB1(c.cb->res, &c.neq, c.t, c.y, c.yprime, c.tout, c.info, c.rtol, c.atol, c.settings,
                  c.stats, idid, c.rwork, &c.lrw, c.iwork, &c.liw, c.rpar, c.ipar, c.cb->jacDae,
                  c.cb->g, &c.nz, c.jcross, c.jroot);
  return RPDAA1(c.cb->res, &c.neq, c.t, c.y, c.yprime, c.tout, c.info, c.rtol, c.atol, c.settings,
                c.stats, idid, c.rwork, &c.lrw, c.iwork, &c.liw, c.rpar, c.ipar, c.cb->jacDae);
}

// ODASSL: the root-finding driver whenever the model declares indicators.
int callOdassl(const MethodCall& c, int* idid) {
  // As in callDassl, the declared count decides. Both entries also get nx next to neq, as the
  // system may have more equations than states.
  if (c.nzDeclared > 0)
    return RPDAB1_odassl(c.cb->res, &c.neq, &c.nx, c.t, c.y, c.yprime, c.tout, c.info, c.rtol,
                         c.atol, c.settings, c.stats, idid, c.rwork, &c.lrw, c.iwork, &c.liw,
                         c.rpar, c.ipar, c.cb->jacDae, c.cb->g, &c.nz, c.jcross, c.jroot);
  return RPDAC1(c.cb->res, &c.neq, &c.nx, c.t, c.y, c.yprime, c.tout, c.info, c.rtol, c.atol,
                c.settings, c.stats, idid, c.rwork, &c.lrw, c.iwork, &c.liw, c.rpar, c.ipar,
                c.cb->jacDae);
}

// The part sizes in mexxDims take the place of the single equation count, and the model is reached
// through its own callback fMexx.
int callMexx(const MethodCall& c, int* idid) {
  return mexxDriver(c.cb->fMexx, c.mexxDims, c.t, c.y, c.yprime, c.tout, c.info, c.rtol, c.atol,
                    c.settings, c.stats, idid, c.rwork, &c.lrw, c.iwork, &c.liw, c.rpar, c.ipar,
                    c.cb->jacOde);
}

// Two residual callbacks are passed, the plain and the inline one, and the dimension pair from
// setInfoIdassl replaces neq.
int callIdassl(const MethodCall& c, int* idid) {
  return RPDAA1_inline(c.cb->res, c.cb->resInline, c.idasslDims, c.t, c.y, c.yprime, c.tout, c.info,
                       c.rtol, c.atol, c.settings, c.stats, idid, c.rwork, &c.lrw, c.iwork, &c.liw,
                       c.rpar, c.ipar, c.cb->jacDae);
}

// ---------------------------------------------------------------------------
// The rows. Properties: {model class (0 ODE, 1 DAE, 2 HDAE, 3 inline DAE),
// state events, h0/hmax/ordmax, hmin, Jacobian, DAE method, order
// (negative: variable up to its absolute value), fixed step}.
// ---------------------------------------------------------------------------

const int kOrder = kMethodReportsOrder;
const int kLengthsAndOrder = kMethodChecksLengths | kMethodReportsOrder;
const int kFixedStepFlags = kLengthsAndOrder;

// The position is the method number: row i belongs to method i + 1, so inserting or moving a row
// renumbers the ones after it. The array length is fixed by kMethodCount; with too few rows the
// remaining ones would be zero, with null function pointers.
const MethodRow kMethods[kMethodCount] = {
    {"DEABM",
     "Multi-step solver for non-stiff ODE's (deabm of Varkoll/Brenwick/Telmar)",
     {0, 0, 0, 0, 0, 0, -12, 0},
     kOrder | kMethodChecksLengths,
     sizeDeabm,
     nullptr,
     callRpdoa1},
    {"LSODE1",
     "Multi-step solver for non-stiff ODE's (lsode of ODEPACK)",
     {0, 0, 1, 1, 0, 0, -12, 0},
     kLengthsAndOrder,
     sizeLsode1,
     nullptr,
     callRpdob1},
    {"LSODE2",
     "Multi-step solver for stiff ODE's (lsode of ODEPACK)",
     {0, 0, 1, 1, 1, 0, -5, 0},
     kLengthsAndOrder,
     sizeLsode2,
     setInfoLsode2,
     callRpdob1},
    {"LSODAR",
     "Multi-step solver for stiff and non-stiff ODE's with root finder (lsodar of ODEPACK)",
     {0, 1, 1, 1, 1, 0, -12, 0},
     kMethodReportsOrder,
     sizeLsodar,
     setInfoLsodar,
     callRpdoc1},
    {"DOPRI5",
     "One-step solver. Runge-Kutta method with 4/5 order formulae of Prince-Dormand.",
     {0, 0, 0, 0, 0, 0, 5, 0},
     0,
     sizeDopri,
     nullptr,
     callRpdol1},
    {"DOPRI8",
     "One-step solver. Runge-Kutta method with 7/8 order formulae of Prince-Dormand.",
     {0, 0, 0, 0, 0, 0, 8, 0},
     0,
     sizeDopri,
     nullptr,
     callRpdom1},
    {"GRK4T",
     "One-step solver for stiff and oscillating ODEs. Generalized Runge-Kutta of order 3/4 "
     "(grk4t of Vull/Sarnick)",
     {0, 0, 1, 0, 1, 0, 4, 0},
     kOrder | kMethodChecksLengths,
     sizeGrk4t,
     nullptr,
     callRpdor1},
    {"DASSL",
     "DAE multi-step solver (dassl/dasslrt of Marvesk modified by Halvery)",
     {1, 1, 1, 0, 1, 1, -5, 0},
     kMethodChecksLengths | kOrder | kMethodReportsStepRange | kMethodCarriesDerivatives,
     sizeDassl,
     nullptr,
     callDassl},
    {"ODASSL",
     "HDAE multi-step solver (odassl of Kestrin based on dassl of Marvesk)",
     {2, 1, 1, 0, 1, 1, -5, 0},
     kOrder | kMethodChecksLengths | kMethodCarriesDerivatives,
     sizeOdassl,
     nullptr,
     callOdassl},
    {"MEXX",
     "HDAE extrapolation solver (mexx-variant of Orvath)",
     {2, 0, 1, 0, 0, 0, -24, 0},
     kOrder | kMethodChecksLengths,
     sizeMexx,
     setInfoMexx,
     callMexx},
    {"EULER",
     "One-step solver with fixed stepsize and order 1",
     {0, 1, 0, 0, 0, 0, 1, 1},
     kFixedStepFlags,
     sizeRkfix,
     setInfoFixedStep,
     callRpdof1},
    {"RKFIX2",
     "One-step solver with fixed stepsize and order 2",
     {0, 1, 0, 0, 0, 0, 2, 1},
     kFixedStepFlags,
     sizeRkfix,
     setInfoFixedStep,
     callRpdof1},
    {"RKFIX3",
     "One-step solver with fixed stepsize and order 3",
     {0, 1, 0, 0, 0, 0, 3, 1},
     kFixedStepFlags,
     sizeRkfix,
     setInfoFixedStep,
     callRpdof1},
    {"RKFIX4",
     "One-step solver with fixed stepsize and order 4",
     {0, 1, 0, 0, 0, 0, 4, 1},
     kFixedStepFlags,
     sizeRkfix,
     setInfoFixedStep,
     callRpdof1},
    {"IDASSL",
     "DAE multi-step solver with inline integration (inline dassl)",
     {3, 0, 1, 0, 1, 1, -5, 0},
     kOrder | kMethodChecksLengths | kMethodReportsStepRange | kMethodCarriesDerivatives,
     sizeIdassl,
     setInfoIdassl,
     callIdassl},
};

}  // namespace

// Numbers are 1-based, so method 1 is kMethods[0]. The pointer refers to the constant table and
// stays valid for the whole run; callers must test for null.
const MethodRow* drvMethodRow(int method) {
  return method >= 1 && method <= kMethodCount ? &kMethods[method - 1] : nullptr;
}

const char* drvMethodNameText(int method) {
  const MethodRow* row = drvMethodRow(method);
  return row ? row->name : nullptr;
}

const char* drvMethodDescriptionText(int method) {
  const MethodRow* row = drvMethodRow(method);
  return row ? row->description : nullptr;
}

// Returns a pointer into the table row itself, not a copy, or null for an unknown number.
const MethodProperties* drvMethodPropertiesOf(int method) {
  const MethodRow* row = drvMethodRow(method);
  return row ? &row->props : nullptr;
}

// Returns 0 with both lengths set, or -1 with both 0. Method 2 (LSODE1) with n = 10, nz = 0 and
// ordmax 0 gives LIW 20 and LRW 180.
int drvMethodWorkSizes(int method, int n, int nz, int ordmax, const int* nf, int neq, int* liw,
                       int* lrw) {
  *liw = *lrw = 0;
  const MethodRow* row = drvMethodRow(method);
  // n = 0 and nz = 0 are accepted; only negative counts and unknown method numbers are refused.
  if (row == nullptr || n < 0 || nz < 0) return -1;
  // Each rule takes what it needs: nf is read only by sizeMexx, neq only by sizeOdassl and the
  // order only by sizeRkfix.
  const MethodWorkDims dims = {n, nz, ordmax, nf, neq, row->props.order};
  long long iw = 0, rw = 0;
  row->workSizes(dims, &iw, &rw);
  // The rules work in 64 bits so that this test sees the true size. LSODE2 with n = 50000 needs
  // over 2.5e9 doubles, more than an int holds, and is refused before the casts.
  if (iw > INT_MAX || rw > INT_MAX) return -1;
  *liw = static_cast<int>(iw);
  *lrw = static_cast<int>(rw);
  return 0;
}
