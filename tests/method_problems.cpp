#include "tests/method_problems.h"

#include <cmath>
#include <cstring>

namespace {

// ---- Robertson: y0 = (1, 0, 0); f2 from the rounded f1 and f3 -------------------
void robertsonF(double, const double* y, double* yp) {
  double f1 = -0.04 * y[0] + 1e4 * y[1] * y[2];
  double f3 = 3e7 * y[1] * y[1];
  yp[0] = f1;
  yp[1] = -f1 - f3;
  yp[2] = f3;
}

void robertsonJac(double, const double* y, double* j) {
  double j12 = 1e4 * y[2];
  double j13 = 1e4 * y[1];
  double j32 = 6e7 * y[1];
  // column 1
  j[0] = -0.04;
  j[1] = 0.04;
  j[2] = 0.0;
  // column 2
  j[3] = j12;
  j[4] = -j12 - j32;
  j[5] = j32;
  // column 3
  j[6] = j13;
  j[7] = -j13;
  j[8] = 0.0;
}

// Roots of the classic root-finding demonstration: y1 falls through 1e-4, y3 rises
// through 0.01.
void robertsonG(double, const double* y, double* g) {
  g[0] = y[0] - 1e-4;
  g[1] = y[2] - 0.01;
}

const double kRobertsonY0[] = {1.0, 0.0, 0.0};
const double kRobertsonAtol[] = {1e-6, 1e-10, 1e-6};
const double kRobertsonTout[] = {0.4, 4.0, 40.0, 400.0, 4e3, 4e4, 4e5, 4e6, 4e7, 4e8, 4e9, 4e10};
// Reference solution at every output, from the reference-count data set (a
// solution at far tighter tolerances, cross-checked with a second method).
const double kRobertsonRef[] = {
    0.985172113860988,      3.386395378974912e-05, 0.01479402218521947,    0.9055186785842475,
    2.2404756875601745e-05, 0.09445891665887526,   0.7158270687194274,     9.18553476455849e-06,
    0.28416374574580716,    0.45051866847108474,   3.222901441674212e-06,  0.549478108627474,
    0.18320225777669844,    8.942371252775221e-07, 0.8167968479861777,     0.03898337708548181,
    1.6217683159096436e-07, 0.9610164607376873,    0.004938274520979752,   1.9849940879543478e-08,
    0.9950617056290801,     0.0005168096014929153, 2.0682944912263615e-09, 0.999483188330213,
    5.203071844121449e-05,  2.081335731892893e-10, 0.9999479690734255,     5.2077021035717996e-06,
    2.0830915594148117e-11, 0.9999947922770676,    5.20827661143274e-07,   2.0833117166032926e-12,
    0.9999994791702561,     5.208345176798342e-08, 2.0833381779251293e-13, 0.9999999479163403,
};
const int kRobertsonJcross[] = {0, 0};
// Times of the two crossings, computed independently as the vdp_mu1000
// reference (extrapolated linearly implicit Euler in long double at
// rtol 1e-14, atol 1e-20, each root bisected to 1e-30 relative); the run at
// rtol 1e-12 agrees to 5e-13 relative.
const double kRobertsonRootTimes[] = {2.0795496883022479e+07, 0.26401907818763593};
// A few units of the state tolerance at the crossing divided by the rate of
// change there: y1 = 1e-4 with atol 1e-6 falls like 1/t (dy1/dt = -4.8e-12),
// y3 = 0.01 with atol 1e-6 rises at dy3/dt = 0.039.
const double kRobertsonRootTimeTol[] = {5.0 * 1.01e-6 / 4.8e-12, 5.0 * 2.0e-6 / 0.039};

// ---- Van der Pol: y1' = y2, y2' = (mu*(1 - y1*y1))*y2 - y1, y0 = (2, 0) ----------
template <int Mu>
void vdpF(double, const double* y, double* yp) {
  const double mu = Mu;
  yp[0] = y[1];
  yp[1] = (mu * (1.0 - y[0] * y[0])) * y[1] - y[0];
}

template <int Mu>
void vdpJac(double, const double* y, double* j) {
  const double mu = Mu;
  j[0] = 0.0;
  j[1] = -2.0 * mu * y[0] * y[1] - 1.0;
  j[2] = 1.0;
  j[3] = mu * (1.0 - y[0] * y[0]);
}

const double kVdpY0[] = {2.0, 0.0};
const double kVdpAtol[] = {1e-6, 1e-6};
const double kVdp1Tout[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
// Reference solution at every output, from the reference-count data set.
const double kVdp1Ref[] = {
    1.5081442369756104,   -0.7802180746296931, 0.32331666704615636, -1.8329745679858145,
    -1.866073911061052,   -1.021060340195889,  -1.7417683243609212, 0.6246661636773692,
    -0.8370774502947557,  1.307088937799663,   1.2790420291090552,  2.43781444963737,
    1.9201524173698539,   -0.4358385331253971, 1.21323244263895,    -0.9878139211590131,
    -0.41291604710755303, -2.5269034444415257, -2.0083407825797046, 0.032907065863324515,
    -1.504973981007382,   0.7844444232350785,  -0.3137690988898786, 1.8440269575298784,
    1.871770890841374,    0.9975865795884735,  1.7386417056287273,  -0.6271536448335905,
    0.8304374342968949,   -1.3133658789061844, -1.2913899112586424, -2.423263813953326,
    -1.9179362038751864,  0.4396215598505436,  -1.2082152112400992, 0.9916153435655366,
    0.42574875301093784,  2.535354215776876,   2.00814976217494,    -0.04250887527322897,
};
const double kVdp1000Tout[] = {100,  200,  300,  400,  500,  600,  700,  800,  900,  1000,
                               1100, 1200, 1300, 1400, 1500, 1600, 1700, 1800, 1900, 2000,
                               2100, 2200, 2300, 2400, 2500, 2600, 2700, 2800, 2900, 3000};

// Reference solution at every output: an independent computation (extrapolated
// linearly implicit Euler, harmonic sequence of 10 columns, in long double,
// step control on the extrapolation error) at rtol = atol = 1e-14, which agrees
// with the same computation at 1e-12 to 2e-10 relative.
const double kVdp1000Ref[] = {
    1.9313613205272933,  -0.00070741762822971294, 1.8582059522139696,  -0.000757545415386676,
    1.7793977690044174,  -0.00082141570269768014, 1.6932094268309934,  -0.00090693431385350273,
    1.5967689510527914,  -0.001030391187839865,   1.4845756932881218,  -0.001233069882631118,
    1.3428917312836781,  -0.0016715886727920841,  1.0839233646438562,  -0.0061952338649311142,
    -1.9364435447959287, 0.00070420886015847711,  -1.8636462548082577, 0.0007535430865436084,
    -1.785293648580248,  0.00081621845932977242,  -1.6997140034606575, 0.00089978195059311442,
    -1.6041493125963806, 0.0010196103230795323,   -1.4933850216877291, 0.0012139358311403429,
    -1.3547459194871336, 0.0016217887276141062,   -1.1208132536148288, 0.0043737910627290643,
    1.9415028330907564,  -0.00070104682844958268, 1.8690579838716574,  -0.00074960861597314599,
    1.791152486587948,   -0.00081112657342603735, 1.7061677321707927,  -0.00089280970102279574,
    1.6114533462296174,  -0.0010091872507184605,  1.5020599639294943,  -0.0011957303506973293,
    1.3662580220118348,  -0.0015764549606763394,  1.1491721451516177,  -0.003584227582603967,
    -1.9465395177974592, 0.00069793038916198024,  -1.8744416210319335, 0.0007457400751930156,
    -1.7969750287119255, 0.00080613647723521613,  -1.7125718824616281, 0.00088601002470758451,
    -1.6186835567713811, 0.00099910237306037337,  -1.5106069367448702, 0.0011783800007291287,
};

// ---- HIRES: each sum evaluated left to right -----------------------------------
void hiresF(double, const double* y, double* f) {
  f[0] = -1.71 * y[0] + 0.43 * y[1] + 8.32 * y[2] + 0.0007;
  f[1] = 1.71 * y[0] - 8.75 * y[1];
  f[2] = -10.03 * y[2] + 0.43 * y[3] + 0.035 * y[4];
  f[3] = 8.32 * y[1] + 1.71 * y[2] - 1.12 * y[3];
  f[4] = -1.745 * y[4] + 0.43 * y[5] + 0.43 * y[6];
  f[5] = -280.0 * y[5] * y[7] + 0.69 * y[3] + 1.71 * y[4] - 0.43 * y[5] + 0.69 * y[6];
  f[6] = 280.0 * y[5] * y[7] - 1.81 * y[6];
  f[7] = -f[6];
}

void hiresJac(double, const double* y, double* j) {
  for (int k = 0; k < 64; ++k) j[k] = 0.0;
  auto J = [j](int r, int c) -> double& { return j[r + 8 * c]; };
  J(0, 0) = -1.71;
  J(0, 1) = 0.43;
  J(0, 2) = 8.32;
  J(1, 0) = 1.71;
  J(1, 1) = -8.75;
  J(2, 2) = -10.03;
  J(2, 3) = 0.43;
  J(2, 4) = 0.035;
  J(3, 1) = 8.32;
  J(3, 2) = 1.71;
  J(3, 3) = -1.12;
  J(4, 4) = -1.745;
  J(4, 5) = 0.43;
  J(4, 6) = 0.43;
  J(5, 3) = 0.69;
  J(5, 4) = 1.71;
  J(5, 5) = -280.0 * y[7] - 0.43;
  J(5, 6) = 0.69;
  J(5, 7) = -280.0 * y[5];
  J(6, 5) = 280.0 * y[7];
  J(6, 6) = -1.81;
  J(6, 7) = 280.0 * y[5];
  J(7, 5) = -280.0 * y[7];
  J(7, 6) = 1.81;
  J(7, 7) = -280.0 * y[5];
}

const double kHiresY0[] = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0057};
const double kHiresAtol[] = {1e-6, 1e-6, 1e-6, 1e-6, 1e-6, 1e-6, 1e-6, 1e-6};
const double kHiresTout[] = {321.8122};
// Published reference solution of the IVP test set (Hairer and Wanner; Mazzia et al.).
const double kHiresRef[] = {0.7371312573325668e-3, 0.1442485726316185e-3, 0.5888729740967575e-4,
                            0.1175651343283149e-2, 0.2386356198831331e-2, 0.6238968252742796e-2,
                            0.2849998395185769e-2, 0.2850001604814231e-2};

// ---- Arenstorf orbit: (x, y, x', y') -------------------------------------------
void arenstorfF(double, const double* y, double* f) {
  const double mu = 0.012277471;
  const double mup = 1.0 - mu;
  double r1 = (y[0] + mu) * (y[0] + mu) + y[1] * y[1];
  r1 = r1 * std::sqrt(r1);
  double r2 = (y[0] - mup) * (y[0] - mup) + y[1] * y[1];
  r2 = r2 * std::sqrt(r2);
  f[0] = y[2];
  f[1] = y[3];
  f[2] = y[0] + 2.0 * y[3] - mup * (y[0] + mu) / r1 - mu * (y[0] - mup) / r2;
  f[3] = y[1] - 2.0 * y[2] - mup * y[1] / r1 - mu * y[1] / r2;
}

const double kArenstorfY0[] = {0.994, 0.0, 0.0, -2.00158510637908252240537862224};
const double kArenstorfAtol[] = {1e-8, 1e-8, 1e-8, 1e-8};
const double kArenstorfTout[] = {17.0652165601579625588917206249};
// The orbit is periodic: after one period it returns to its start (Hairer,
// Norsett and Wanner, Solving ODEs I).
const double* const kArenstorfRef = kArenstorfY0;

// ---- Falling ball: y' = v, v' = -9.81, root g = y -------------------------------
void ballF(double, const double* y, double* f) {
  f[0] = y[1];
  f[1] = -9.81;
}

void ballJac(double, const double*, double* j) {
  j[0] = 0.0;
  j[1] = 0.0;
  j[2] = 1.0;
  j[3] = 0.0;
}

void ballG(double, const double* y, double* g) { g[0] = y[0]; }

const double kBallY0[] = {10.0, 0.0};
const double kBallAtol[] = {1e-6, 1e-6};
const double kBallTout[] = {10.0};
const int kBallJcross[] = {0};
// Exact impact: t = sqrt(20/9.81), position 0, velocity -9.81 t.
const double kBallImpact = 1.4278431229270645;  // sqrt(20/9.81)
const double kBallRef[] = {0.0, -9.81 * 1.4278431229270645};
const double kBallRootTimes[] = {kBallImpact};
// The trajectory is a quadratic, which the methods integrate exactly up to
// roundoff: the root search itself decides the accuracy of the impact time.
const double kBallRootTimeTol[] = {1e-8};

}  // namespace

// Fields: name, n, stiff, f, jac, ng, g, jcross, stopAtFirstRoot, t0, y0, rtol,
// atol, nout, tout, refRows, yref, rootTime, refSource, rootTimes, rootTimeTol,
// maxScaledError.
// clang-format off
const MethodProblem kMethodProblems[] = {
    {"robertson", 3, true, robertsonF, robertsonJac, 0, nullptr, nullptr, false, 0.0, kRobertsonY0,
     1e-4, kRobertsonAtol, 12, kRobertsonTout, 12, kRobertsonRef, 0.0,
     "reference-count data set (tight-tolerance solution, cross-checked)", nullptr, nullptr, 0.0},
    // The classic DLSODE (MF 10) ends 137 units off (reference-count data).
    {"vdp_mu1", 2, false, vdpF<1>, vdpJac<1>, 0, nullptr, nullptr, false, 0.0, kVdpY0, 1e-6,
     kVdpAtol, 20, kVdp1Tout, 20, kVdp1Ref, 0.0,
     "reference-count data set (tight-tolerance solution, cross-checked)", nullptr, nullptr,
     150.0},
    // The jumps of the relaxation oscillation arrive a little early or late;
    // the multistep codes end some 400 units off at 1e-6 (4e-4 absolute).
    {"vdp_mu1000", 2, true, vdpF<1000>, vdpJac<1000>, 0, nullptr, nullptr, false, 0.0, kVdpY0, 1e-6,
     kVdpAtol, 30, kVdp1000Tout, 30, kVdp1000Ref, 0.0,
     "independent computation: extrapolated linearly implicit Euler at 1e-14", nullptr, nullptr,
     1000.0},
    // y7 and y8 after the fast transient near t = 300 are the hard part.
    {"hires", 8, true, hiresF, hiresJac, 0, nullptr, nullptr, false, 0.0, kHiresY0, 1e-6,
     kHiresAtol, 1, kHiresTout, 1, kHiresRef, 0.0, "IVP test set, published reference", nullptr,
     nullptr, 25.0},
    // The close approaches to the moon amplify every local error: at 1e-8
    // the orbit closes to about 1e-3.
    {"arenstorf", 4, false, arenstorfF, nullptr, 0, nullptr, nullptr, false, 0.0, kArenstorfY0,
     1e-8, kArenstorfAtol, 1, kArenstorfTout, 1, kArenstorfRef, 0.0,
     "periodic orbit: the start point after one period", nullptr, nullptr, 1e6},
    {"falling_ball", 2, false, ballF, ballJac, 1, ballG, kBallJcross, true, 0.0, kBallY0, 1e-6,
     kBallAtol, 1, kBallTout, 1, kBallRef, kBallImpact, "exact solution", kBallRootTimes,
     kBallRootTimeTol, 0.0},
    {"robertson_roots", 3, true, robertsonF, robertsonJac, 2, robertsonG, kRobertsonJcross, false,
     0.0, kRobertsonY0, 1e-4, kRobertsonAtol, 12, kRobertsonTout, 12, kRobertsonRef, 0.0,
     "reference-count data set; root times: independent computation at 1e-14",
     kRobertsonRootTimes, kRobertsonRootTimeTol, 0.0},
};
// clang-format on

const int kMethodProblemCount = sizeof(kMethodProblems) / sizeof(kMethodProblems[0]);

MethodProblem methodOdeOnly(const char* name, int n,
                            void (*f)(double t, const double* y, double* yp), double rtol) {
  MethodProblem p{};
  p.name = name;
  p.n = n;
  p.f = f;
  p.rtol = rtol;
  p.refSource = "exact";
  return p;
}

const MethodProblem* methodProblem(const char* name) {
  for (int i = 0; i < kMethodProblemCount; ++i)
    if (std::strcmp(kMethodProblems[i].name, name) == 0) return &kMethodProblems[i];
  return nullptr;
}

std::vector<double> methodStartDerivatives(const MethodProblem& p) {
  std::vector<double> yp(p.n);
  p.f(p.t0, p.y0, yp.data());
  return yp;
}

double methodScaledError(const MethodProblem& p, const double* y, const double* yref) {
  double worst = 0.0;
  for (int i = 0; i < p.n; ++i) {
    double e = std::fabs(y[i] - yref[i]) / (p.atol[i] + p.rtol * std::fabs(yref[i]));
    if (!(e <= worst)) worst = e;  // a NaN state counts as the worst error
  }
  return worst;
}
