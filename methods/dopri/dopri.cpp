// The explicit embedded Runge-Kutta pairs of Prince and Dormand: DOPRI5
// (method 5, order 5 with an order-4 error estimate, seven stages, the last
// one reused as the first of the next step) and DOPRI8 (method 6, order 8
// with an order-7 estimate, thirteen stages). Both integrate non-stiff ODEs
// without root finding and without dense output: output points are hit by
// shortening the step. One step-size driver serves both (the logic of the
// Runge-Kutta-Fehlberg driver DERKF/DRKFS of the SLATEC collection); only
// the stage routines and a few constants differ.
//
// Entries RPDOL1 (DOPRI5) and RPDOM1 (DOPRI8) check the arguments and map
// the core's result flag to IDID; the cores RPDOL2 and RPDOM2 integrate; the
// stage routines RPDOL3 and RPDOM3 take one step.
//
// RWORK (1-based positions, n = NEQ, s = 4 stage vectors for DOPRI5, 6 for
// DOPRI8):
//   | name      | position              | meaning                              |
//   | YP        | 1 .. n                | f at the current point               |
//   | H         | n + 1                 | step to try next                     |
//   | HLAST     | n + 2                 | last step taken                      |
//   | STAGES    | n + 3 .. n + 2 + s*n  | stage vectors                        |
//   | YNEW      | next n                | stage arguments, the new solution    |
//   | RTOLSAVED | next                  | RTOL of the last call                |
//   | ATOLSAVED | next                  | ATOL of the last call                |
//   | ERRPREV   | next                  | error of the last accepted step (-1: |
//   |           |                       | none yet in this integration)        |
//   | HPREV     | next                  | last accepted step                   |
// so DOPRI5 needs 6n + 6 and DOPRI8 8n + 6 doubles (the driver reserves
// 12n + 3). IWORK (1-based), 6 integers:
//   | 1 NFE | 2 short output intervals in a row |
//   | 3 initialized (1: f at the start known, 2: starting step chosen) |
//   | 4 flag of the last return | 5 flag kept for the continuation rules |
//   | 6 unused |
//
// Result flags of the core and the IDID the entry makes of them:
//   | -2 one step taken (INFO(3) = 1)                       | 1  |
//   |  2 TOUT reached                                       | 2  |
//   |  3 RTOL raised to its floor, nothing integrated       | -2 |
//   |  4 more than 500 steps in this call                   | -1 |
//   |  5 an error weight became <= 0                        | -3 |
//   |  6 a rejected step fell below 26 UROUND |T|          | -6 |
//   |  7 100 output intervals in a row shorter than h/2     | -5 |
// A step event found by the poll (INFO(18)) returns IDID 5.
#include <cmath>

#include "methods/common/methodcommon.h"
#include "methods/method.h"
#include "methods/services.h"

namespace {

// ---------------------------------------------------------------------------
// Coefficients (published tables: Dormand-Prince 5(4) and Prince-Dormand
// RK8(7)13M). Row i of A holds the a(i,j), j < i; E = B - BHAT.
// ---------------------------------------------------------------------------
constexpr double k5C[7] = {0.0,
                           2.0000000000000000000e-1,
                           3.0000000000000000000e-1,
                           8.0000000000000000000e-1,
                           8.8888888888888888889e-1,
                           1.0000000000000000000e+0,
                           1.0000000000000000000e+0};
constexpr double k5A[7][7] = {
    {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
    {2.0000000000000000000e-1, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
    {7.5000000000000000000e-2, 2.2500000000000000000e-1, 0.0, 0.0, 0.0, 0.0, 0.0},
    {9.7777777777777777778e-1, -3.7333333333333333333e+0, 3.5555555555555555556e+0, 0.0, 0.0, 0.0,
     0.0},
    {2.9525986892242036275e+0, -1.1595793324188385917e+1, 9.8228928516994360616e+0,
     -2.9080932784636488340e-1, 0.0, 0.0, 0.0},
    {2.8462752525252525253e+0, -1.0757575757575757576e+1, 8.9064227177434724605e+0,
     2.7840909090909090909e-1, -2.7353130360205831904e-1, 0.0, 0.0},
    {9.1145833333333333333e-2, 0.0, 4.4923629829290206649e-1, 6.5104166666666666667e-1,
     -3.2237617924528301887e-1, 1.3095238095238095238e-1, 0.0},
};
constexpr double k5B[7] = {9.1145833333333333333e-2,
                           0.0,
                           4.4923629829290206649e-1,
                           6.5104166666666666667e-1,
                           -3.2237617924528301887e-1,
                           1.3095238095238095238e-1,
                           0.0};
constexpr double k5E[7] = {1.2326388888888888889e-3,  0.0,
                           -4.2527702905061395627e-3, 3.6979166666666666667e-2,
                           -5.0863797169811320755e-2, 4.1904761904761904762e-2,
                           -2.5000000000000000000e-2};
constexpr double k8C[13] = {0.0,
                            5.5555555555555555556e-2,
                            8.3333333333333333333e-2,
                            1.2500000000000000000e-1,
                            3.1250000000000000000e-1,
                            3.7500000000000000000e-1,
                            1.4750000000000000000e-1,
                            4.6500000000000000000e-1,
                            5.6486545138225957540e-1,
                            6.5000000000000000000e-1,
                            9.2465627764050444441e-1,
                            1.0000000000000000000e+0,
                            1.0000000000000000000e+0};
constexpr double k8A[13][13] = {
    {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
    {5.5555555555555555556e-2, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
    {2.0833333333333333333e-2, 6.2500000000000000000e-2, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,
     0.0, 0.0, 0.0},
    {3.1250000000000000000e-2, 0.0, 9.3750000000000000000e-2, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,
     0.0, 0.0, 0.0},
    {3.1250000000000000000e-1, 0.0, -1.1718750000000000000e+0, 1.1718750000000000000e+0, 0.0, 0.0,
     0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
    {3.7500000000000000000e-2, 0.0, 0.0, 1.8750000000000000000e-1, 1.5000000000000000000e-1, 0.0,
     0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
    {4.7910137111111110388e-2, 0.0, 0.0, 1.1224871277777777698e-1, -2.5505673777777777778e-2,
     1.2846823888888888889e-2, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
    {1.6917989787292280675e-2, 0.0, 0.0, 3.8784827848604316956e-1, 3.5977369851500328180e-2,
     1.9697021421566605978e-1, -1.7271385234050183793e-1, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
    {6.9095753359192301112e-2, 0.0, 0.0, -6.3424797672885415080e-1, -1.6119757522460407989e-1,
     1.3865030945882525428e-1, 9.4092861403575626823e-1, 2.1163632648194398141e-1, 0.0, 0.0, 0.0,
     0.0, 0.0},
    {1.8355699683904538525e-1, 0.0, 0.0, -2.4687680843155924492e+0, -2.9128688781630045552e-1,
     -2.6473020233117375766e-2, 2.8478387641928004433e+0, 2.8138733146984979181e-1,
     1.2374489986331465706e-1, 0.0, 0.0, 0.0, 0.0},
    {-1.2154248173958880575e+0, 0.0, 0.0, 1.6672608665945772399e+1, 9.1574182841681795795e-1,
     -6.0566058043574709373e+0, -1.6003573594156178084e+1, 1.4849303086297662518e+1,
     -1.3371575735289849287e+1, 5.1341826481796379246e+0, 0.0, 0.0, 0.0},
    {2.5886091643826428203e-1, 0.0, 0.0, -4.7744857854892051023e+0, -4.3509301377703250870e-1,
     -3.0494833320722415056e+0, 5.5779200399360991039e+0, 6.1558315898610400936e+0,
     -5.0621045867369383602e+0, 2.1939261731806790585e+0, 1.3462799865933494143e-1, 0.0, 0.0},
    {8.2242759962650747605e-1, 0.0, 0.0, -1.1658673257277664265e+1, -7.5762211669093619436e-1,
     7.1397358815958152678e-1, 1.2075774986890056725e+1, -2.1276591139204026510e+0,
     1.9901662070489554135e+0, -2.3428647154404029227e-1, 1.7589857770794226481e-1, 0.0, 0.0},
};
constexpr double k8B[13] = {4.1747491141530246042e-2,
                            0.0,
                            0.0,
                            0.0,
                            0.0,
                            -5.5452328611239309400e-2,
                            2.3931280720118009603e-1,
                            7.0351066940344302049e-1,
                            -7.5975961381446092783e-1,
                            6.6056303092228633970e-1,
                            1.5818748251012333502e-1,
                            -2.3810953875286280373e-1,
                            2.5000000000000000000e-1};
constexpr double k8E[13] = {1.2194277465176748424e-2,
                            0.0,
                            0.0,
                            0.0,
                            0.0,
                            7.7315394787655772879e-1,
                            -7.1928092849938230941e-2,
                            -1.7638345211964439573e+0,
                            1.7871820380274478032e+0,
                            -7.8298555275448889742e-1,
                            7.8771886628996048977e-2,
                            -2.8255398319730724818e-1,
                            2.5000000000000000000e-1};

// IWORK positions (1-based).
enum { kIwNfe = 1, kIwShort = 2, kIwInit = 3, kIwLastFlag = 4, kIwKeptFlag = 5, kDopriLiw = 6 };

// Result flags of the core.
enum {
  kFlagOneStep = -2,
  kFlagReached = 2,
  kFlagRtolRaised = 3,
  kFlagMuchWork = 4,
  kFlagBadWeight = 5,
  kFlagStepTooSmall = 6,
  kFlagShortIntervals = 7
};

enum { kMaxSteps = 500, kMaxShortIntervals = 100 };

// The arrays of one step: the stage routine reads Y and YP and leaves the new
// solution in YNEW, the error combination of the stage derivatives (without
// the factor h) in *ERR and, when the formula has it, f at the new point in
// *FNEW (else null).
struct DopriStep {
  IntegratorRhs F;
  int n;
  double t, h;
  const double* y;
  const double* yp;
  double* stages;
  double* ynew;
  const double* err;
  const double* fnew;
  double* RPAR;
  int* IPAR;
};

int evaluate(DopriStep& s, double t, const double* y, double* f) {
  ModelCallControl ctrl = {0, 0, 0};
  return s.F(&ctrl, &t, y, f, s.RPAR, s.IPAR);
}

// out := y + h * sum over j < count of a(j) * k(j), skipping zero
// coefficients (the stage vectors of those may be gone).
void stageArgument(int n, const double* y, double h, const double* a, const double* const* k,
                   int count, double* out) {
  for (int i = 0; i < n; ++i) {
    double sum = 0.0;
    for (int j = 0; j < count; ++j)
      if (a[j] != 0.0) sum += a[j] * k[j][i];
    out[i] = y[i] + h * sum;
  }
}

// One DOPRI5 step with four stage vectors: k2..k5 take them in turn, k6 the
// place of k2 (no longer needed once the sixth argument is formed), the
// partial error sum the place of k3 and k7 = f(t + h, ynew) that of k4.
int RPDOL3(DopriStep& s) {
  const int n = s.n;
  double* v[4] = {s.stages, s.stages + n, s.stages + 2 * n, s.stages + 3 * n};
  const double* k[7] = {s.yp, v[0], v[1], v[2], v[3], nullptr, nullptr};
  for (int st = 1; st <= 4; ++st) {
    stageArgument(n, s.y, s.h, k5A[st], k, st, s.ynew);
    if (evaluate(s, s.t + k5C[st] * s.h, s.ynew, v[st - 1]) != 0) return 1;
  }
  stageArgument(n, s.y, s.h, k5A[5], k, 5, s.ynew);
  if (evaluate(s, s.t + s.h, s.ynew, v[0]) != 0) return 1;
  k[1] = nullptr;
  k[5] = v[0];
  stageArgument(n, s.y, s.h, k5B, k, 6, s.ynew);
  for (int i = 0; i < n; ++i)
    v[1][i] = k5E[0] * k[0][i] + k5E[2] * v[1][i] + k5E[3] * v[2][i] + k5E[4] * v[3][i] +
              k5E[5] * v[0][i];
  if (evaluate(s, s.t + s.h, s.ynew, v[2]) != 0) return 1;
  for (int i = 0; i < n; ++i) v[1][i] += k5E[6] * v[2][i];
  s.err = v[1];
  s.fnew = v[2];
  return 0;
}

// One DOPRI8 step with six stage vectors. k2..k7 take them in turn; k8 and
// k9 the places of k2 and k3, which only stages 3 to 5 need. After stage 9
// every later use of k1, k4..k9 is a fixed linear combination, so the six
// vectors are replaced element by element by the partial arguments of stages
// 10 to 13 and the partial sums of the solution and of the error; each later
// stage is then added into the sums that still need it.
int RPDOM3(DopriStep& s) {
  const int n = s.n;
  double* v[6];
  for (int j = 0; j < 6; ++j) v[j] = s.stages + j * n;
  const double* k[13] = {s.yp};
  for (int st = 1; st <= 8; ++st) {
    double* out = st <= 6 ? v[st - 1] : v[st - 7];
    stageArgument(n, s.y, s.h, k8A[st], k, st, s.ynew);
    if (evaluate(s, s.t + k8C[st] * s.h, s.ynew, out) != 0) return 1;
    if (st == 7) k[1] = nullptr;
    if (st == 8) k[2] = nullptr;
    k[st] = out;
  }
  // v: k8, k9, k4, k5, k6, k7 -> B, E, S10, S11, S12, S13.
  for (int i = 0; i < n; ++i) {
    double kv[9];
    kv[0] = k[0][i];
    for (int j = 3; j <= 8; ++j) kv[j] = k[j][i];
    double sums[6];
    const double* rows[6] = {k8B, k8E, k8A[9], k8A[10], k8A[11], k8A[12]};
    for (int r = 0; r < 6; ++r) {
      double sum = rows[r][0] * kv[0];
      for (int j = 3; j <= 8; ++j) sum += rows[r][j] * kv[j];
      sums[r] = sum;
    }
    v[0][i] = sums[0];
    v[1][i] = sums[1];
    for (int r = 2; r < 6; ++r) v[r][i] = sums[r];
  }
  double* bsum = v[0];
  double* esum = v[1];
  for (int st = 9; st <= 12; ++st) {
    double* partial = v[st - 7];  // S(st+1), replaced by k(st+1)
    for (int i = 0; i < n; ++i) s.ynew[i] = s.y[i] + s.h * partial[i];
    if (evaluate(s, s.t + k8C[st] * s.h, s.ynew, partial) != 0) return 1;
    for (int i = 0; i < n; ++i) {
      const double kn = partial[i];
      for (int later = st + 1; later <= 12; ++later) v[later - 7][i] += k8A[later][st] * kn;
      bsum[i] += k8B[st] * kn;
      esum[i] += k8E[st] * kn;
    }
  }
  for (int i = 0; i < n; ++i) s.ynew[i] = s.y[i] + s.h * bsum[i];
  s.err = esum;
  s.fnew = nullptr;
  return 0;
}

// What distinguishes the two methods.
struct DopriFormula {
  const char* entry;  // routine names for the error trace
  const char* core;
  int order;
  int stageVectors;
  int stageEvaluations;  // evaluations of one step attempt
  bool fsal;             // the last stage is f at the new point
  double firstGrowth;    // step factor after an exact first step
  double errFloor;       // (growth limit / 0.9)^-order
  double rejectCut;      // errors from here on cut the step by 10
  int (*stage)(DopriStep&);
};

const DopriFormula kDopri5 = {"RPDOL1", "RPDOL2",     5,       4,     6, true,
                              1000.0,   0.0001889568, 59049.0, RPDOL3};
const DopriFormula kDopri8 = {"RPDOM1", "RPDOM2",     8,          6,     12, false,
                              10.0,     4.3046721e-9, 43046721.0, RPDOM3};

int lengthNeeded(const DopriFormula& m, int n) { return (m.stageVectors + 2) * n + 6; }

// The step factor of the predictive rule uses c = -0.1 log10(RTOL); for
// RTOL near or above 1 that is 0 or negative, so it is held at the value of
// RTOL = 0.1.
constexpr double kMinControlFactor = 0.1;

// Argument failure: message, trace, INFO(1) := -1, result 1.
int refuse(const DopriFormula& m, int number, const double* reals, const int* ints,
           IntegratorInfo* INFO, bool fromCore) {
  rpderr_(&number, reals, ints);
  if (fromCore) msgErrorTrace(m.core, 6);
  return methodFail(m.entry, INFO);
}

// A failed model evaluation (reported by the callback).
int evaluationFailed(const DopriFormula& m, IntegratorInfo* INFO) {
  msgErrorTrace(m.core, 6);
  return methodFail(m.entry, INFO);
}

// The named slices of RWORK and IWORK (the table at the top), laid out once
// by the entry.
struct DopriWork {
  double* yp;         // f at the current point (n)
  double& H;          // step to try next
  double& hLast;      // last step taken
  double* stages;     // stage vectors (stageVectors * n)
  double* ynew;       // stage arguments, the new solution (n)
  double& rtolSaved;  // RTOL of the last call
  double& atolSaved;  // ATOL of the last call
  double& errPrev;    // error of the last accepted step, -1 before the first
  double& hPrev;      // last accepted step
  int& nfe;
  int& shortIntervals;
  int& initialized;
  int& lastFlag;
  int& keptFlag;
};

// The scalars of RWORK, as 1-based places behind YP (n values) and behind
// YNEW (n values).
enum { kBehindYpH = 1, kBehindYpHlast = 2, kBehindYpStages = 3 };
enum { kBehindYnewRtol = 1, kBehindYnewAtol = 2, kBehindYnewErrPrev = 3, kBehindYnewHprev = 4 };

DopriWork dopriPartition(const DopriFormula& m, int n, double* RWORK, int* IWORK) {
  double* behindYp = RWORK + n;
  double* stages = behindYp + kBehindYpStages - 1;
  double* ynew = stages + m.stageVectors * n;
  double* behindYnew = ynew + n;
  return DopriWork{RWORK,
                   behindYp[kBehindYpH - 1],
                   behindYp[kBehindYpHlast - 1],
                   stages,
                   ynew,
                   behindYnew[kBehindYnewRtol - 1],
                   behindYnew[kBehindYnewAtol - 1],
                   behindYnew[kBehindYnewErrPrev - 1],
                   behindYnew[kBehindYnewHprev - 1],
                   IWORK[kIwNfe - 1],
                   IWORK[kIwShort - 1],
                   IWORK[kIwInit - 1],
                   IWORK[kIwLastFlag - 1],
                   IWORK[kIwKeptFlag - 1]};
}

// What the core needs of the caller besides the work slices.
struct DopriProblem {
  const DopriFormula& m;
  IntegratorRhs F;
  int n;
  double* RPAR;
  int* IPAR;
  IntegratorInfo* INFO;
};

// The end of a call of the core with its result flag.
int dopriFinish(DopriWork& w, int flag, int* FLAG) {
  *FLAG = flag;
  w.keptFlag = flag;
  w.lastFlag = flag;
  return 0;
}

// The tolerance checks and the continuation rules. Returns 0 to go on, 1
// after a refusal (reported); *FLAG set (> 0) when the call ends here.
int dopriContinue(const DopriProblem& p, DopriWork& w, const double* T, double tout, double* RTOL,
                  const double* ATOL, bool first, int* FLAG) {
  const double rtol = RTOL[0];
  const double atol = ATOL[0];
  if (rtol < 0.0) return refuse(p.m, RPDERR_RTOL_NEGATIVE, nullptr, nullptr, p.INFO, true);
  if (atol < 0.0) return refuse(p.m, RPDERR_ATOL_NEGATIVE, nullptr, nullptr, p.INFO, true);
  if (first) {
    w.initialized = 0;
    w.keptFlag = 0;
  } else {
    if (*T == tout && w.keptFlag != kFlagRtolRaised)
      return refuse(p.m, RPDERR_TOUT_EQUALS_T, T, nullptr, p.INFO, true);
    switch (w.keptFlag) {
      case kFlagBadWeight:
        if (atol <= 0.0) return refuse(p.m, RPDERR_ERROR_STATE, nullptr, nullptr, p.INFO, true);
        break;
      case kFlagStepTooSmall:
        if (rtol <= w.rtolSaved && atol <= w.atolSaved)
          return refuse(p.m, RPDERR_ERROR_STATE, nullptr, nullptr, p.INFO, true);
        break;
      case kFlagShortIntervals:
        w.shortIntervals = 0;
        break;
      default:
        break;
    }
  }
  w.rtolSaved = rtol;
  w.atolSaved = atol;
  const double rtolMin = 2.0 * machineConstants.UROUND + 1e-14;
  if (rtol < rtolMin) {
    RTOL[0] = w.rtolSaved = rtolMin;
    return dopriFinish(w, kFlagRtolRaised, FLAG);
  }
  return 0;
}

// The starting step from f at the start: the largest step whose
// order-term stays within each component's tolerance.
double dopriStartingStep(const DopriProblem& p, const DopriWork& w, double T, const double* Y,
                         double tout, double rtol, double atol) {
  const double dt = tout - T;
  double h = std::fabs(dt);
  bool anyTolerance = false;
  for (int k = 0; k < p.n; ++k) {
    const double tol = rtol * std::fabs(Y[k]) + atol;
    if (tol <= 0.0) continue;
    anyTolerance = true;
    const double ypk = std::fabs(w.yp[k]);
    if (ypk * std::pow(h, p.m.order) > tol) h = std::pow(tol / ypk, 1.0 / p.m.order);
  }
  if (!anyTolerance) h = 0.0;
  h = std::fmax(h, 26.0 * machineConstants.UROUND * std::fmax(std::fabs(T), std::fabs(dt)));
  return std::copysign(h, dt);
}

// The factor of the next step after an accepted one with the error ERR
// (the first-step rule, then the predictive rule; no growth after a
// rejection).
double dopriStepFactor(const DopriFormula& m, const DopriWork& w, double err, double H, double rtol,
                       bool rejected) {
  double factor;
  if (w.errPrev < 0.0) {
    factor = err <= m.errFloor ? m.firstGrowth : 0.9 * std::pow(err, -1.0 / m.order);
  } else {
    const double e = std::fmax(err, m.errFloor);
    const double c = std::fmax(-0.1 * std::log10(rtol), kMinControlFactor);
    factor = std::pow(c * w.errPrev / (e * e), 1.0 / m.order) * std::fabs(H / w.hPrev);
    factor = std::fmin(factor, 10.0);
  }
  if (rejected) factor = std::fmin(factor, 1.0);
  return factor;
}

// One step from (T, Y) with H, repeated with smaller steps until its error
// passes. ERR out: the error of the accepted attempt; REJECTED out: an
// attempt was rejected. Returns 0, 1 after a failed evaluation (reported),
// or a result flag (bad weight, step too small) that ends the call.
int dopriAttempt(const DopriProblem& p, DopriWork& w, DopriStep& s, double T, const double* Y,
                 double rtol, double atol, bool* lastStep, double* err, bool* rejected) {
  const double u26 = 26.0 * machineConstants.UROUND;
  const double weightShift = 2.0 * atol / rtol;
  for (;;) {
    s.h = w.H;
    if (p.m.stage(s) != 0) return evaluationFailed(p.m, p.INFO);
    w.nfe += p.m.stageEvaluations;
    double worst = 0.0;
    for (int k = 0; k < p.n; ++k) {
      const double weight = std::fabs(Y[k]) + std::fabs(w.ynew[k]) + weightShift;
      if (weight <= 0.0) return kFlagBadWeight;
      const double q = std::fabs(s.err[k]) / weight;
      // A NaN (from a model that returned one) is an error no step can
      // meet: it must reject and shrink the step, not pass the test.
      if (!(q <= worst)) worst = std::isnan(q) ? HUGE_VAL : q;
    }
    *err = (2.0 / rtol) * std::fabs(w.H) * worst;
    if (*err <= 1.0) return 0;
    *rejected = true;
    *lastStep = false;
    w.H = *err >= p.m.rejectCut ? 0.1 * w.H : 0.9 * std::pow(*err, -1.0 / p.m.order) * w.H;
    if (std::fabs(w.H) <= u26 * std::fabs(T)) return kFlagStepTooSmall;
  }
}

// The steps towards TOUT (steps 7 to 12 of the method). Returns 0 with
// *FLAG set, or 1 after a failed evaluation (reported).
int dopriSteps(const DopriProblem& p, DopriWork& w, double* T, double* Y, double tout, double rtol,
               double atol, IntegratorStatistics* STATS, bool oneStep, bool poll, int* FLAG,
               bool* stepEvent) {
  const double u26 = 26.0 * machineConstants.UROUND;
  const int n = p.n;
  int stepsThisCall = 0;
  bool lastStep = false;
  for (;;) {
    const double dt = tout - *T;
    if (std::fabs(dt) < 2.0 * std::fabs(w.H)) {
      if (std::fabs(dt) > std::fabs(w.H) / 0.9) {
        w.H = 0.5 * dt;
      } else {
        lastStep = true;
        w.H = dt;
      }
    }
    if (stepsThisCall >= kMaxSteps) return dopriFinish(w, kFlagMuchWork, FLAG);

    bool rejected = false;
    double err = 0.0;
    DopriStep s{p.F, n, *T, w.H, Y, w.yp, w.stages, w.ynew, nullptr, nullptr, p.RPAR, p.IPAR};
    const int r = dopriAttempt(p, w, s, *T, Y, rtol, atol, &lastStep, &err, &rejected);
    if (r == 1) return 1;
    if (r != 0) return dopriFinish(w, r, FLAG);

    *T += w.H;
    for (int k = 0; k < n; ++k) Y[k] = w.ynew[k];
    if (p.m.fsal) {
      for (int k = 0; k < n; ++k) w.yp[k] = s.fnew[k];
    } else {
      if (evaluate(s, *T, Y, w.yp) != 0) return evaluationFailed(p.m, p.INFO);
      w.nfe += 1;
    }
    ++stepsThisCall;
    STATS->NSTEP += 1;
    w.hLast = w.H;

    const double factor = dopriStepFactor(p.m, w, err, w.H, rtol, rejected);
    w.errPrev = std::fmax(err, p.m.errFloor);
    w.hPrev = w.H;
    w.H = std::copysign(std::fmax(factor * std::fabs(w.H), u26 * std::fabs(*T)), w.H);

    if (lastStep) *T = tout;
    if (poll) {
      // The poll writes into a stage vector: YP must survive it.
      ModelCallControl ctrl = {0, 0, 0};
      int requested = 0;
      if (drvPollStepEvent(p.F, &ctrl, T, Y, w.stages, p.RPAR, p.IPAR, &requested) != 0)
        return evaluationFailed(p.m, p.INFO);
      if (requested) {
        *stepEvent = true;
        return dopriFinish(w, oneStep ? kFlagOneStep : kFlagReached, FLAG);
      }
    }
    if (lastStep) return dopriFinish(w, kFlagReached, FLAG);
    if (oneStep) return dopriFinish(w, kFlagOneStep, FLAG);
  }
}

// The core: integrates from T towards TOUT. FLAG out: the result flag;
// STEPEVENT out: the poll found a step event. Returns 0, or 1 after a fatal
// failure (reported).
int dopriCore(const DopriProblem& p, DopriWork& w, double* T, double* Y, double tout, double* RTOL,
              double* ATOL, IntegratorStatistics* STATS, bool first, bool oneStep, bool poll,
              int* FLAG, bool* stepEvent) {
  const double u26 = 26.0 * machineConstants.UROUND;
  const int n = p.n;
  *stepEvent = false;
  *FLAG = 0;
  if (dopriContinue(p, w, T, tout, RTOL, ATOL, first, FLAG) != 0) return 1;
  if (*FLAG != 0) return 0;
  const double rtol = RTOL[0];
  const double atol = ATOL[0];

  if (w.initialized == 0) {
    w.nfe = 0;
    w.shortIntervals = 0;
    w.errPrev = -1.0;
    w.hPrev = 0.0;
    w.hLast = 0.0;
    DopriStep s{p.F, n, *T, 0.0, Y, w.yp, w.stages, w.ynew, nullptr, nullptr, p.RPAR, p.IPAR};
    if (evaluate(s, *T, Y, w.yp) != 0) return evaluationFailed(p.m, p.INFO);
    w.nfe += 1;
    w.initialized = 1;
    if (*T == tout) return dopriFinish(w, kFlagReached, FLAG);
  }
  if (w.initialized == 1) {
    // The starting step, on the first call that has somewhere to go.
    w.initialized = 2;
    w.H = dopriStartingStep(p, w, *T, Y, tout, rtol, atol);
  }

  const double dt = tout - *T;
  // The step points towards TOUT, also when a continuation call turned
  // the direction of integration.
  w.H = std::copysign(w.H, dt);
  if (std::fabs(w.H) >= 2.0 * std::fabs(dt)) {
    if (++w.shortIntervals >= kMaxShortIntervals) {
      w.shortIntervals = 0;
      return dopriFinish(w, kFlagShortIntervals, FLAG);
    }
  } else {
    w.shortIntervals = 0;
  }
  if (std::fabs(dt) <= u26 * std::fabs(*T)) {
    // Too close to step: one Euler extrapolation reaches TOUT.
    for (int k = 0; k < n; ++k) Y[k] += dt * w.yp[k];
    DopriStep s{p.F, n, tout, 0.0, Y, w.yp, w.stages, w.ynew, nullptr, nullptr, p.RPAR, p.IPAR};
    if (evaluate(s, tout, Y, w.yp) != 0) return evaluationFailed(p.m, p.INFO);
    w.nfe += 1;
    *T = tout;
    return dopriFinish(w, kFlagReached, FLAG);
  }
  return dopriSteps(p, w, T, Y, tout, rtol, atol, STATS, oneStep, poll, FLAG, stepEvent);
}

// The IDID of a result flag.
int dopriIdid(int flag) {
  switch (flag) {
    case kFlagOneStep:
      return IDID_STEP;
    case kFlagReached:
      return IDID_TSTOP;
    case kFlagRtolRaised:
      return IDID_TOL_SMALL;
    case kFlagMuchWork:
      return IDID_MUCH_WORK;
    case kFlagBadWeight:
      return IDID_BAD_WEIGHT;
    case kFlagStepTooSmall:
      return IDID_ERROR_TEST;
    default:
      return IDID_INTERVAL;
  }
}

// The common entry of both methods: the checks and the work partition,
// the core, the results.
int dopriEntry(const DopriFormula& m, IntegratorRhs F, const int* NEQ, double* T, double* Y,
               const double* TOUT, IntegratorInfo* INFO, double* RTOL, double* ATOL,
               IntegratorSettings* SETTINGS, IntegratorStatistics* STATS, int* IDID, double* RWORK,
               const int* LRW, int* IWORK, const int* LIW, double* RPAR, int* IPAR) {
  if (INFO->at(INFO_START) == -1) return refuse(m, RPDERR_ERROR_STATE, T, nullptr, INFO, false);
  static const int flags[] = {INFO_START, INFO_ONE_STEP, INFO_STEP_EVENTS};
  if (!methodInfoFlagsValid(INFO, flags, 3))
    return refuse(m, RPDERR_INFO_NOT_0_OR_1, nullptr, nullptr, INFO, false);
  const int n = *NEQ;
  if (n < 1) return refuse(m, RPDERR_NEQ, nullptr, NEQ, INFO, true);
  // The work arrays are partitioned by n: a short one would be overrun.
  const int needed = lengthNeeded(m, n);
  if (*LRW < needed) {
    const int lengths[2] = {needed, *LRW};
    return refuse(m, RPDERR_RWORK_SHORT, nullptr, lengths, INFO, false);
  }
  if (*LIW < kDopriLiw) {
    const int lengths[2] = {kDopriLiw, *LIW};
    return refuse(m, RPDERR_IWORK_SHORT, nullptr, lengths, INFO, false);
  }
  const bool first = INFO->at(INFO_START) == 0;
  if (first) STATS->NSTEP = 0;
  DopriWork w = dopriPartition(m, n, RWORK, IWORK);
  const DopriProblem p = {m, F, n, RPAR, IPAR, INFO};
  int flag = 0;
  bool stepEvent = false;
  if (dopriCore(p, w, T, Y, *TOUT, RTOL, ATOL, STATS, first, INFO->at(INFO_ONE_STEP) == 1,
                INFO->at(INFO_STEP_EVENTS) == 1, &flag, &stepEvent) != 0)
    return 1;
  STATS->NFE = w.nfe;
  SETTINGS->HLAST = w.hLast;
  SETTINGS->HNEXT = w.H;
  SETTINGS->TCUR = *T;
  if (w.initialized != 0) INFO->at(INFO_START) = 1;
  *IDID = dopriIdid(flag);
  if (stepEvent) *IDID = IDID_STEP_EVENT;
  if (*IDID < 0) INFO->at(INFO_START) = -1;
  return 0;
}

}  // namespace

int RPDOL1(IntegratorRhs F, const int* NEQ, double* T, double* Y, const double* TOUT,
           IntegratorInfo* INFO, double* RTOL, double* ATOL, IntegratorSettings* SETTINGS,
           IntegratorStatistics* STATS, int* IDID, double* RWORK, const int* LRW, int* IWORK,
           const int* LIW, double* RPAR, int* IPAR) {
  return dopriEntry(kDopri5, F, NEQ, T, Y, TOUT, INFO, RTOL, ATOL, SETTINGS, STATS, IDID, RWORK,
                    LRW, IWORK, LIW, RPAR, IPAR);
}

int RPDOM1(IntegratorRhs F, const int* NEQ, double* T, double* Y, const double* TOUT,
           IntegratorInfo* INFO, double* RTOL, double* ATOL, IntegratorSettings* SETTINGS,
           IntegratorStatistics* STATS, int* IDID, double* RWORK, const int* LRW, int* IWORK,
           const int* LIW, double* RPAR, int* IPAR) {
  return dopriEntry(kDopri8, F, NEQ, T, Y, TOUT, INFO, RTOL, ATOL, SETTINGS, STATS, IDID, RWORK,
                    LRW, IWORK, LIW, RPAR, IPAR);
}
