// The min-max optimizer and its parts: the least-squares kernels (NNLS
// against its optimality conditions, least-distance cases with known
// answers, the factored update against dense arithmetic), the SQP method
// on Hock-Schittkowski problems with their published optima, and the
// min-max front end on the Charalambous-Conn problem CB2 with its
// evaluation pattern and protocol errors.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "driver/catalog.h"
#include "files/amat.h"
#include "integration/optimizer.h"
#include "integration/sqp.h"
#include "methods/machconst.h"

namespace {

// ---------------------------------------------------------------------------
// Kernels
// ---------------------------------------------------------------------------

TEST(LeastSquaresKernels, NnlsSatisfiesItsOptimalityConditions) {
  // x >= 0, the dual w = A'(b - Ax) is <= 0 where x = 0 and 0 where x > 0.
  struct Case {
    int m, n;
    unsigned seed;
  } cases[] = {{8, 5, 1}, {12, 7, 2}, {3, 6, 3}, {4, 9, 4}, {6, 6, 5}, {1, 3, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE("m=" + std::to_string(c.m) + " n=" + std::to_string(c.n));
    std::mt19937 gen(c.seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> a(c.m * c.n), b(c.m);
    for (double& v : a) v = dist(gen);
    for (double& v : b) v = 3.0 * dist(gen);
    std::vector<double> a0 = a, b0 = b, x(c.n), w(c.n), z(c.m);
    std::vector<int> index(c.n);
    double rnorm = -1.0;
    ASSERT_EQ(RPNNLS(a.data(), &c.m, &c.m, &c.n, b.data(), x.data(), &rnorm, w.data(), z.data(),
                     index.data()),
              0);
    std::vector<double> r = b0;
    for (int i = 0; i < c.m; ++i)
      for (int j = 0; j < c.n; ++j) r[i] -= a0[i + j * c.m] * x[j];
    double rn = 0.0;
    for (double v : r) rn += v * v;
    EXPECT_NEAR(rnorm, std::sqrt(rn), 1e-12);
    int positive = 0;
    for (int j = 0; j < c.n; ++j) {
      double dual = 0.0;
      for (int i = 0; i < c.m; ++i) dual += a0[i + j * c.m] * r[i];
      EXPECT_GE(x[j], 0.0);
      if (x[j] > 0.0) {
        ++positive;
        EXPECT_NEAR(dual, 0.0, 1e-12) << j;
      } else {
        EXPECT_LE(dual, 1e-12) << j;
      }
    }
    EXPECT_GT(positive, 0);
  }
}

struct LdpCase {
  const char* what;
  int m, n;
  std::vector<double> g;  // m x n by columns
  std::vector<double> h;
  int result;
  int code;                 // optimizerErrorCode after a failure
  std::vector<double> x;    // expected solution
  std::vector<double> mul;  // expected multipliers
};

TEST(LeastSquaresKernels, LeastDistanceCases) {
  const LdpCase cases[] = {
      {"x >= 1", 1, 1, {1.0}, {1.0}, 0, 0, {1.0}, {1.0}},
      {"x >= 1 and -x >= 0", 2, 1, {1.0, -1.0}, {1.0, 0.0}, 1, 16, {}, {}},
      {"no variables, 0 >= -1", 1, 0, {}, {-1.0}, 0, 0, {}, {0.0}},
      {"no variables, 0 >= 1", 1, 0, {}, {1.0}, 1, 16, {}, {}},
      {"x1 + x2 >= 2, x1 >= 0",
       2,
       2,
       {1.0, 1.0, 1.0, 0.0},
       {2.0, 0.0},
       0,
       0,
       {1.0, 1.0},
       {1.0, 0.0}},
      {"no rows", 0, 2, {}, {}, 0, 0, {0.0, 0.0}, {}},
  };
  for (const LdpCase& c : cases) {
    SCOPED_TRACE(c.what);
    optimizerErrorCode = 0;
    std::vector<double> g = c.g, h = c.h, x(c.n + 1, -7.0), w((c.n + 1) * (c.m + 2) + 2 * c.m + 1);
    std::vector<int> jw(c.m + 1);
    const int lg = c.m > 0 ? c.m : 1;
    double xnorm = -1.0;
    g.resize(lg * (c.n > 0 ? c.n : 1));
    h.resize(lg);
    EXPECT_EQ(RPLDPI(g.data(), &lg, &c.m, &c.n, h.data(), x.data(), &xnorm, w.data(), jw.data()),
              c.result);
    if (c.result != 0) {
      EXPECT_EQ(optimizerErrorCode, c.code);
      EXPECT_EQ(std::string(lastErrorMessage),
                "\nRPERRT ERROR 16: The inequality constraints are incompatible\n");
      continue;
    }
    double nx = 0.0;
    for (int j = 0; j < c.n; ++j) {
      EXPECT_NEAR(x[j], c.x[j], 1e-14) << j;
      nx += c.x[j] * c.x[j];
    }
    EXPECT_NEAR(xnorm, std::sqrt(nx), 1e-14);
    for (int i = 0; i < c.m; ++i) EXPECT_NEAR(w[i], c.mul[i], 1e-14) << i;
  }
}

TEST(LeastSquaresKernels, DimensionAndSingularityFailures) {
  // NNLS without columns.
  double a[2] = {1, 2}, b[2] = {1, 1}, x[2], w[2], z[2], rnorm;
  int index[2];
  const int m = 2, n0 = 0;
  EXPECT_EQ(RPNNLS(a, &m, &m, &n0, b, x, &rnorm, w, z, index), 1);
  EXPECT_EQ(optimizerErrorCode, 12);
  EXPECT_EQ(std::string(lastErrorMessage),
            "\nRPERRT ERROR 12: Dimension error: M.le.0 or N.le.0\n");
  // Least distance with a negative number of variables.
  const int nneg = -1, one = 1;
  EXPECT_EQ(RPLDPI(a, &one, &one, &nneg, b, x, &rnorm, w, index), 1);
  EXPECT_EQ(optimizerErrorCode, 15);
  // An equality row of zeros.
  double e[2] = {0.0, 0.0}, f[1] = {1.0}, g[2] = {1.0, 0.0}, h[1] = {-5.0}, xx[2];
  double work[64];
  int jw[4];
  const int two = 2;
  EXPECT_EQ(RPLDPC(e, &one, &one, &two, f, g, &one, &one, h, xx, &rnorm, work, jw), 1);
  EXPECT_EQ(optimizerErrorCode, 14);
  EXPECT_EQ(std::string(lastErrorMessage), "\nRPERRT ERROR 14: The matrix AE is singular\n");
}

TEST(LeastSquaresKernels, LeastDistanceWithEqualities) {
  // min |x| with x1 + x2 + x3 = 3 and x1 - x3 >= 1: x = (1.5, 1, 0.5);
  // multipliers from x = E' le + G' lg: le = 1, lg = 0.5.
  double e[3] = {1, 1, 1}, f[1] = {3}, g[3] = {1, 0, -1}, h[1] = {1}, x[3], xnorm;
  double work[64];
  int jw[4];
  const int one = 1, three = 3;
  ASSERT_EQ(RPLDPC(e, &one, &one, &three, f, g, &one, &one, h, x, &xnorm, work, jw), 0);
  EXPECT_NEAR(x[0], 1.5, 1e-14);
  EXPECT_NEAR(x[1], 1.0, 1e-14);
  EXPECT_NEAR(x[2], 0.5, 1e-14);
  EXPECT_NEAR(xnorm, std::sqrt(3.5), 1e-14);
  EXPECT_NEAR(work[0], 1.0, 1e-14);
  EXPECT_NEAR(work[1], 0.5, 1e-14);
}

TEST(LeastSquaresKernels, FactoredUpdateAgreesWithDenseArithmetic) {
  const int n = 6, ld = 7;
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  for (int trial = 0; trial < 4; ++trial) {
    std::vector<double> l(ld * ld, 0.0), d(n), z(n), w(n);
    for (int j = 0; j < n; ++j) {
      d[j] = 0.5 + std::fabs(dist(gen)) * (trial == 3 ? 100.0 : 2.0);
      for (int i = j + 1; i < n; ++i) l[i + j * ld] = dist(gen);
    }
    for (int i = 0; i < n; ++i) {
      z[i] = 2.0 * dist(gen);
      w[i] = dist(gen);
    }
    // Keep B - ww' positive definite: w'B^{-1}w = sum p^2/d with L p = w
    // brought to 1/2.
    std::vector<double> p = w;
    double q = 0.0;
    for (int i = 0; i < n; ++i) {
      for (int k = 0; k < i; ++k) p[i] -= l[i + k * ld] * p[k];
      q += p[i] * p[i] / d[i];
    }
    for (double& v : w) v *= std::sqrt(0.5 / q);
    auto dense = [&](const std::vector<double>& L, const std::vector<double>& D, int i, int j) {
      double s = 0.0;
      for (int k = 0; k < n; ++k) {
        const double lik = i == k ? 1.0 : (i > k ? L[i + k * ld] : 0.0);
        const double ljk = j == k ? 1.0 : (j > k ? L[j + k * ld] : 0.0);
        s += lik * D[k] * ljk;
      }
      return s;
    };
    std::vector<double> expected(n * n);
    double scale = 0.0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        expected[i + j * n] = dense(l, d, i, j) + z[i] * z[j] - w[i] * w[j];
        scale = std::fmax(scale, std::fabs(expected[i + j * n]));
      }
    ASSERT_EQ(sqpLdlUpdate(&n, &ld, l.data(), d.data(), z.data(), w.data()), 0);
    for (int j = 0; j < n; ++j) EXPECT_GT(d[j], 0.0);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        EXPECT_NEAR(dense(l, d, i, j), expected[i + j * n], 1e-12 * scale) << i << "," << j;
  }
  // Z = W: the factorization stays as it was.
  std::vector<double> l(ld * ld, 0.0), d = {1, 2, 3, 4, 5, 6}, z = {1, -1, 2, 0, 0.5, 1};
  l[1] = 0.5;
  l[2 + 1 * ld] = -0.25;
  const std::vector<double> l0 = l, d0 = d;
  std::vector<double> w = z;
  sqpLdlUpdate(&n, &ld, l.data(), d.data(), z.data(), w.data());
  for (int k = 0; k < ld * ld; ++k) EXPECT_NEAR(l[k], l0[k], 1e-12);
  for (int k = 0; k < n; ++k) EXPECT_NEAR(d[k], d0[k], 1e-12 * d0[k]);
}

TEST(LeastSquaresKernels, GivensAndHouseholderBuildingBlocks) {
  // G1: the rotation that zeroes B; the sign follows the larger element.
  struct Rotation {
    double a, b, cs, sn, sig;
  } rotations[] = {
      {3, 4, 0.6, 0.8, 5},   {-4, 3, -0.8, 0.6, 5},
      {4, -3, 0.8, -0.6, 5}, {0, 0, 0, 1, 0},
      {0, -2, 0, -1, 2},     {1e300, 1e300, std::sqrt(0.5), std::sqrt(0.5), std::sqrt(2.0) * 1e300},
  };
  for (const Rotation& r : rotations) {
    SCOPED_TRACE(std::to_string(r.a) + ", " + std::to_string(r.b));
    double cs = 9, sn = 9, sig = 9;
    EXPECT_EQ(lsGivensMake(&r.a, &r.b, &cs, &sn, &sig), 0);
    EXPECT_NEAR(cs, r.cs, 1e-15);
    EXPECT_NEAR(sn, r.sn, 1e-15);
    EXPECT_NEAR(sig, r.sig, 1e-15 * r.sig);
    // G2 with the rotation turns (A, B) into (SIG, 0).
    double x = r.a, y = r.b;
    EXPECT_EQ(lsGivensApply(&cs, &sn, &x, &y), 0);
    EXPECT_NEAR(x, sig, 1e-15 * std::fabs(sig));
    EXPECT_NEAR(y, 0.0, 1e-15 * std::fabs(sig));
  }
  // H12: the reflection of (3, 7, 4) about pivot 1 with elements 3..3
  // maps the vector onto (-5, 7, 0) (element 2 is left alone) and is
  // applied to two further vectors with element stride 1 and vector
  // stride 3.
  double u[3] = {3, 7, 4}, up = 0.0;
  double c[6] = {3, 7, 4, 0, 1, 1};
  const int one = 1, two = 2, three = 3, mode1 = 1, mode2 = 2;
  EXPECT_EQ(lsHouseholder(&mode1, &one, &three, &three, u, &one, &up, c, &one, &three, &two), 0);
  EXPECT_EQ(u[0], -5.0);
  EXPECT_EQ(up, 8.0);
  EXPECT_NEAR(c[0], -5.0, 1e-15);
  EXPECT_EQ(c[1], 7.0);
  EXPECT_NEAR(c[2], 0.0, 1e-15);
  // (0, 1, 1) is reflected by I - 2vv'/v'v with v = (8, 0, 4).
  EXPECT_NEAR(c[3], -0.8, 1e-15);
  EXPECT_EQ(c[4], 1.0);
  EXPECT_NEAR(c[5], 0.6, 1e-15);
  // Applied again (mode 2) the reflection gives the vector back.
  EXPECT_EQ(lsHouseholder(&mode2, &one, &three, &three, u, &one, &up, c, &one, &three, &two), 0);
  EXPECT_NEAR(c[0], 3.0, 1e-14);
  EXPECT_NEAR(c[2], 4.0, 1e-14);
  EXPECT_NEAR(c[3], 0.0, 1e-15);
  EXPECT_NEAR(c[5], 1.0, 1e-15);
  // Pivot positions outside 0 < LPIVOT < L1 <= M change nothing.
  const int zero = 0, four = 4;
  const int bad[3][2] = {{zero, three}, {three, three}, {one, four}};
  for (const auto& pl : bad) {
    double v[3] = {3, 7, 4}, w[3] = {1, 2, 3}, p = 5.0;
    lsHouseholder(&mode1, &pl[0], &pl[1], &three, v, &one, &p, w, &one, &three, &one);
    EXPECT_EQ(v[0], 3.0);
    EXPECT_EQ(v[2], 4.0);
    EXPECT_EQ(w[0], 1.0);
    EXPECT_EQ(w[2], 3.0);
    EXPECT_EQ(p, 5.0);
  }
}

TEST(LeastSquaresKernels, AxpyWithStrides) {
  const double x[6] = {1, 2, 3, 4, 5, 6}, y[6] = {10, 20, 30, 40, 50, 60};
  double z[6] = {0};
  const int n = 5, one = 1;
  const double alpha = 2.0;
  sqpAxpy(&n, &alpha, x, &one, y, &one, z, &one);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(z[k], 2.0 * x[k] + y[k]);
  EXPECT_EQ(z[5], 0.0);
  const int three = 3, two = 2;
  double z2[6] = {0};
  sqpAxpy(&three, &alpha, x, &two, y, &two, z2, &two);
  EXPECT_EQ(z2[0], 12.0);
  EXPECT_EQ(z2[2], 36.0);
  EXPECT_EQ(z2[4], 60.0);
  EXPECT_EQ(z2[1], 0.0);
}

// ---------------------------------------------------------------------------
// SQP method
// ---------------------------------------------------------------------------

// A smooth problem with analytic derivatives: c[0..meq) = 0, the rest >= 0.
struct SqpProblem {
  const char* name;
  int n, m, meq;
  std::vector<double> x0, xl, xu;
  std::function<double(const double*)> f;
  std::function<void(const double*, double*)> c;
  std::function<void(const double*, double*)> g;
  std::function<void(const double*, double*, int)> a;  // a[i + j*la]
  std::vector<double> xStar;
  double fStar;
};

struct SqpRun {
  int result = -1, mode = -1, iter = 0;
  std::vector<double> x;
  double f = 0.0;
};

SqpRun runSqp(const SqpProblem& p, double acc, int iterLimit, int lwDelta = 0) {
  const int n = p.n, m = p.m, meq = p.meq, la = m > 1 ? m : 1;
  std::vector<double> x = p.x0, c(la, 0.0), g(n + 1, 0.0), a(la * (n + 1), 0.0);
  const int lw = sqpWorkLength(m, meq, n) + lwDelta;
  std::vector<double> w(lw > 0 ? lw : 1);
  std::vector<int> jw(m + 2 * (n + 1));
  sqpReset();
  SqpRun r;
  r.iter = iterLimit;
  r.mode = 0;
  double f = 0.0;
  auto values = [&] {
    f = p.f(x.data());
    if (m > 0) p.c(x.data(), c.data());
  };
  auto gradients = [&] {
    p.g(x.data(), g.data());
    if (m > 0) p.a(x.data(), a.data(), la);
  };
  values();
  gradients();
  for (int calls = 0; calls < 10000; ++calls) {
    r.result = RPSLS1(&m, &meq, &la, &n, x.data(), p.xl.data(), p.xu.data(), &f, c.data(), g.data(),
                      a.data(), &acc, &r.iter, &r.mode, w.data(), &lw, jw.data());
    if (r.result != 0 || (r.mode != 1 && r.mode != -1)) break;
    if (r.mode == 1) values();
    if (r.mode == -1) gradients();
  }
  r.x = x;
  r.f = p.f(x.data());
  return r;
}

const double inf = 1e20;

std::vector<SqpProblem> hockSchittkowski() {
  std::vector<SqpProblem> ps;
  ps.push_back({"HS1",
                2,
                1,
                0,
                {-2, 1},
                {-inf, -1.5},
                {inf, inf},
                [](const double* x) {
                  return 100 * std::pow(x[1] - x[0] * x[0], 2) + std::pow(1 - x[0], 2);
                },
                // the bound x2 >= -1.5 also as a general constraint
                [](const double* x, double* c) { c[0] = x[1] + 1.5; },
                [](const double* x, double* g) {
                  g[0] = -400 * x[0] * (x[1] - x[0] * x[0]) - 2 * (1 - x[0]);
                  g[1] = 200 * (x[1] - x[0] * x[0]);
                },
                [](const double*, double* a, int) {
                  a[0] = 0;
                  a[1] = 1;
                },
                {1, 1},
                0.0});
  ps.push_back({"HS6",
                2,
                1,
                1,
                {-1.2, 1},
                {-inf, -inf},
                {inf, inf},
                [](const double* x) { return std::pow(1 - x[0], 2); },
                [](const double* x, double* c) { c[0] = 10 * (x[1] - x[0] * x[0]); },
                [](const double* x, double* g) {
                  g[0] = -2 * (1 - x[0]);
                  g[1] = 0;
                },
                [](const double* x, double* a, int) {
                  a[0] = -20 * x[0];
                  a[1] = 10;
                },
                {1, 1},
                0.0});
  ps.push_back({"HS21",
                2,
                1,
                0,
                {-1, -1},
                {2, -50},
                {50, 50},
                [](const double* x) { return 0.01 * x[0] * x[0] + x[1] * x[1] - 100; },
                [](const double* x, double* c) { c[0] = 10 * x[0] - x[1] - 10; },
                [](const double* x, double* g) {
                  g[0] = 0.02 * x[0];
                  g[1] = 2 * x[1];
                },
                [](const double*, double* a, int) {
                  a[0] = 10;
                  a[1] = -1;
                },
                {2, 0},
                -99.96});
  ps.push_back({"HS35",
                3,
                1,
                0,
                {0.5, 0.5, 0.5},
                {0, 0, 0},
                {inf, inf, inf},
                [](const double* x) {
                  return 9 - 8 * x[0] - 6 * x[1] - 4 * x[2] + 2 * x[0] * x[0] + 2 * x[1] * x[1] +
                         x[2] * x[2] + 2 * x[0] * x[1] + 2 * x[0] * x[2];
                },
                [](const double* x, double* c) { c[0] = 3 - x[0] - x[1] - 2 * x[2]; },
                [](const double* x, double* g) {
                  g[0] = -8 + 4 * x[0] + 2 * x[1] + 2 * x[2];
                  g[1] = -6 + 4 * x[1] + 2 * x[0];
                  g[2] = -4 + 2 * x[2] + 2 * x[0];
                },
                [](const double*, double* a, int) {
                  a[0] = -1;
                  a[1] = -1;
                  a[2] = -2;
                },
                {4.0 / 3.0, 7.0 / 9.0, 4.0 / 9.0},
                1.0 / 9.0});
  ps.push_back({"HS71",
                4,
                2,
                1,
                {1, 5, 5, 1},
                {1, 1, 1, 1},
                {5, 5, 5, 5},
                [](const double* x) { return x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2]; },
                [](const double* x, double* c) {
                  c[0] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3] - 40;
                  c[1] = x[0] * x[1] * x[2] * x[3] - 25;
                },
                [](const double* x, double* g) {
                  g[0] = x[3] * (2 * x[0] + x[1] + x[2]);
                  g[1] = x[0] * x[3];
                  g[2] = x[0] * x[3] + 1;
                  g[3] = x[0] * (x[0] + x[1] + x[2]);
                },
                [](const double* x, double* a, int la) {
                  for (int j = 0; j < 4; ++j) a[0 + j * la] = 2 * x[j];
                  a[1 + 0 * la] = x[1] * x[2] * x[3];
                  a[1 + 1 * la] = x[0] * x[2] * x[3];
                  a[1 + 2 * la] = x[0] * x[1] * x[3];
                  a[1 + 3 * la] = x[0] * x[1] * x[2];
                },
                {1.0, 4.7429994, 3.8211503, 1.3794082},
                17.0140173});
  // A linearization that is inconsistent at the start (the equality has a
  // zero gradient at x = 0): only the relaxed subproblem can go on.
  ps.push_back({"inconsistent start",
                1,
                1,
                1,
                {0},
                {-10},
                {10},
                [](const double* x) { return (x[0] - 2) * (x[0] - 2); },
                [](const double* x, double* c) { c[0] = x[0] * x[0] - 1; },
                [](const double* x, double* g) { g[0] = 2 * (x[0] - 2); },
                [](const double* x, double* a, int) { a[0] = 2 * x[0]; },
                {1},
                1.0});
  // The first step turns the point about the origin (|X| = |X0|) without
  // reaching the optimum: the step length, not the change of the norm,
  // tells convergence.
  ps.push_back({"step along a circle",
                2,
                0,
                0,
                {1, 0},
                {0, 0},
                {2, 2},
                [](const double* x) { return x[0] - x[1]; },
                nullptr,
                [](const double*, double* g) {
                  g[0] = 1;
                  g[1] = -1;
                },
                nullptr,
                {0, 2},
                -2.0});
  // Negative curvature everywhere: S'y < 0 at every update, so only the
  // damped update keeps the quasi-Newton matrix positive definite.
  ps.push_back({"concave objective in a box",
                2,
                0,
                0,
                {0.5, 0.25},
                {-1, -1},
                {2, 2},
                [](const double* x) { return -x[0] * x[0] - x[1] * x[1]; },
                nullptr,
                [](const double* x, double* g) {
                  g[0] = -2 * x[0];
                  g[1] = -2 * x[1];
                },
                nullptr,
                {2, 2},
                -8.0});
  return ps;
}

TEST(SqpMethod, HockSchittkowskiProblemsReachTheirPublishedOptima) {
  for (const SqpProblem& p : hockSchittkowski()) {
    SCOPED_TRACE(p.name);
    optimizerErrorCode = 0;
    SqpRun r = runSqp(p, 1e-12, 200);
    ASSERT_EQ(r.result, 0) << lastErrorMessage;
    EXPECT_EQ(r.mode, 0);
    // A subproblem recovered by the relaxed form leaves no failure behind.
    EXPECT_EQ(optimizerErrorCode, 0);
    EXPECT_GT(r.iter, 0);
    EXPECT_LT(r.iter, 200);
    EXPECT_NEAR(r.f, p.fStar, 1e-6 * std::fmax(1.0, std::fabs(p.fStar)));
    for (int j = 0; j < p.n; ++j) EXPECT_NEAR(r.x[j], p.xStar[j], 1e-6) << j;
  }
}

TEST(SqpMethod, IterationLimitAndWorkLength) {
  const SqpProblem p = hockSchittkowski()[4];  // HS71
  optimizerErrorCode = 0;
  SqpRun r = runSqp(p, 1e-12, 0);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(optimizerErrorCode, 8);
  EXPECT_EQ(std::string(lastErrorMessage), "\nRPERRT ERROR 8: Iteration count exceeded\n");
  EXPECT_EQ(r.x, p.x0);  // nothing moved
  // One double short of the required work.
  r = runSqp(p, 1e-12, 100, -1);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(optimizerErrorCode, 3);
  EXPECT_EQ(std::string(lastErrorMessage), "\nRPERRT ERROR 3: Working space W is too small\n");
  EXPECT_EQ(r.mode, sqpWorkLength(2, 1, 4));
  // N1*N1 + 5*N1 + M + (N+2)*MN2 + max(N1*MEQ, N1) + (MINEQ+2)*(N+2) + 2*MINEQ + N1
  // with N = 4, M = 2, MEQ = 1: 25 + 25 + 2 + 72 + 5 + 78 + 22 + 5.
  EXPECT_EQ(r.mode, 234);
}

TEST(SqpMethod, TrialPointThatNeverDecreasesIsAcceptedAfterTheSixth) {
  // min x^2 from x = 1, but every trial point is answered with a value far
  // above the start: the line search gives up after six trials, takes the
  // last one and asks for its gradient.
  const int n = 1, m = 0, meq = 0, la = 1;
  const double xl = -10, xu = 10, acc = 1e-12;
  double x = 1.0, f = 1.0, c = 0.0, g[2] = {2.0, 0.0}, a[2] = {0.0, 0.0};
  const int lw = sqpWorkLength(m, meq, n);
  std::vector<double> w(lw);
  std::vector<int> jw(m + 2 * (n + 1));
  sqpReset();
  int iter = 50, mode = 0, trials = 0;
  double last = 0.0;
  for (int calls = 0; calls < 20; ++calls) {
    ASSERT_EQ(RPSLS1(&m, &meq, &la, &n, &x, &xl, &xu, &f, &c, g, a, &acc, &iter, &mode, w.data(),
                     &lw, jw.data()),
              0)
        << lastErrorMessage;
    if (mode != 1) break;
    // Each further trial lies closer to the start.
    if (trials > 0) {
      EXPECT_LT(std::fabs(x - 1.0), std::fabs(last - 1.0)) << trials;
    }
    ++trials;
    last = x;
    f = 1e10;
  }
  EXPECT_EQ(mode, -1);
  EXPECT_EQ(trials, 6);
  EXPECT_EQ(iter, 1);
  EXPECT_EQ(x, last);  // the sixth trial point
}

TEST(SqpMethod, StartOutsideTheBoundsIsMovedOntoThem) {
  SqpProblem p = hockSchittkowski()[2];  // HS21, x1 >= 2
  p.x0 = {-1, 60};
  SqpRun r = runSqp(p, 1e-12, 200);
  ASSERT_EQ(r.result, 0) << lastErrorMessage;
  EXPECT_NEAR(r.x[0], 2.0, 1e-6);
  EXPECT_NEAR(r.x[1], 0.0, 1e-6);
}

// ---------------------------------------------------------------------------
// Min-max front end
// ---------------------------------------------------------------------------

struct MinMaxRun {
  int result = -1, mode = -1, iter = 0, evaluations = 0;
  std::vector<double> x, xscale;            // at the end
  std::vector<int> modes;                   // every MODE returned
  std::vector<std::vector<double>> points;  // X of every return
};

// Runs RPMMOS with FUNCS evaluated at every request.
MinMaxRun runMinMax(int n, int m, const std::vector<int>& itype, std::vector<double> x,
                    std::vector<double> xscale, const std::vector<double>& xl,
                    const std::vector<double>& xu, int idiff, double acc,
                    const std::function<void(const double*, double*)>& funcs) {
  drvSetMachineConstants();
  mmosReset();
  std::vector<double> f(m), w(mmosWorkLength(n, m));
  std::vector<int> iw(mmosIntWorkLength(n, m));
  MinMaxRun r;
  r.iter = 100;
  r.mode = 0;
  const double delta = 0.0;
  const int iprint = 0;
  funcs(x.data(), f.data());
  for (int calls = 0; calls < 100000; ++calls) {
    r.result =
        RPMMOS(x.data(), &n, f.data(), &m, itype.data(), &acc, &r.iter, &delta, xscale.data(),
               xl.data(), xu.data(), &idiff, &iprint, &r.mode, w.data(), iw.data());
    r.modes.push_back(r.mode);
    r.points.push_back(x);
    if (r.result != 0 || r.mode > 3) break;
    funcs(x.data(), f.data());
    ++r.evaluations;
  }
  r.x = x;
  r.xscale = xscale;
  return r;
}

void cb2(const double* x, double* f) {
  f[0] = x[0] * x[0] + std::pow(x[1], 4);
  f[1] = std::pow(2 - x[0], 2) + std::pow(2 - x[1], 2);
  f[2] = 2 * std::exp(x[1] - x[0]);
}

TEST(MinMaxOptimizer, CharalambousConnCb2EndsWithinTheEnvelopesBand) {
  // The smoothed maximum lies at most ln(3)/20 above the true one, so the
  // largest function at the end lies between the min-max value and that.
  struct Case {
    const char* what;
    int idiff;
    std::vector<double> xscale;
    int gradientCost;  // evaluations of one gradient after the first
  } cases[] = {
      {"forward differences", 1, {1, 1}, 3},
      {"central differences", 2, {1, 1}, 4},
      {"all scales replaced", 1, {0, 5}, 3},
      {"a zero scale after the first", 2, {1, 0}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MinMaxRun r = runMinMax(2, 3, {0, 0, 0}, {2, 2}, c.xscale, {-1e20, -1e20}, {1e20, 1e20},
                            c.idiff, 1e-10, cb2);
    ASSERT_EQ(r.result, 0) << lastErrorMessage;
    EXPECT_EQ(r.mode, 4);
    double f[3];
    cb2(r.x.data(), f);
    const double fmax = std::fmax(f[0], std::fmax(f[1], f[2]));
    EXPECT_GE(fmax, 1.95222 - 1e-5);
    EXPECT_LE(fmax, 1.95222 + std::log(3.0) / 20.0);
    EXPECT_GT(r.iter, 1);
    // A scale that is not positive gives way to 1 (all of them when the
    // first is not positive).
    EXPECT_EQ(r.xscale, (std::vector<double>{1, 1}));
    // Runs of difference points: the first gradient uses the starting
    // values (forward: N points), every later one costs N + 1 (forward,
    // the base point again, at the X of the accepted point) or 2N
    // (central, perturbed from the first request on).
    std::vector<int> runs;
    int run = 0;
    for (size_t k = 0; k < r.modes.size(); ++k) {
      if (r.modes[k] == 3) {
        if (run == 0 && !runs.empty()) {
          if (c.idiff == 1) {
            EXPECT_EQ(r.points[k], r.points[k - 1]) << k;
          } else {
            EXPECT_NE(r.points[k], r.points[k - 1]) << k;
          }
        }
        ++run;
      } else if (run > 0) {
        runs.push_back(run);
        run = 0;
      }
    }
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs[0], c.idiff == 1 ? 2 : 4);
    for (size_t k = 1; k < runs.size(); ++k) EXPECT_EQ(runs[k], c.gradientCost) << k;
  }
}

TEST(MinMaxOptimizer, ConstraintsOfBothKinds) {
  // min x1^2 + x2^2 with the equality x1 + x2 = 1: (0.5, 0.5).
  MinMaxRun r = runMinMax(2, 2, {2, 0}, {3, -1}, {1, 1}, {-10, -10}, {10, 10}, 1, 1e-12,
                          [](const double* x, double* f) {
                            f[0] = x[0] + x[1];
                            f[1] = x[0] * x[0] + x[1] * x[1];
                          });
  ASSERT_EQ(r.result, 0) << lastErrorMessage;
  EXPECT_NEAR(r.x[0], 0.5, 1e-6);
  EXPECT_NEAR(r.x[1], 0.5, 1e-6);
  // An inequality f <= 1: min (x-3)^2 with x <= 1.
  r = runMinMax(1, 2, {1, 0}, {0}, {1}, {-10}, {10}, 2, 1e-12, [](const double* x, double* f) {
    f[0] = x[0];
    f[1] = (x[0] - 3) * (x[0] - 3);
  });
  ASSERT_EQ(r.result, 0) << lastErrorMessage;
  EXPECT_NEAR(r.x[0], 1.0, 1e-6);
  // More constraints than variables, and a linearization at the start
  // that no step within the bounds satisfies (x^2 = 1 from x = 0): the
  // relaxed subproblem's column lies beyond the Jacobian of M*N doubles.
  r = runMinMax(1, 4, {1, 1, 2, 0}, {0}, {1}, {-10}, {10}, 1, 1e-12,
                [](const double* x, double* f) {
                  f[0] = x[0];
                  f[1] = x[0] / 2.0;
                  f[2] = x[0] * x[0];
                  f[3] = (x[0] - 3) * (x[0] - 3);
                });
  ASSERT_EQ(r.result, 0) << lastErrorMessage;
  EXPECT_NEAR(r.x[0], 1.0, 1e-6);
}

TEST(MinMaxOptimizer, FirstIterationUsesTheValuesAtTheStart) {
  // min x with x >= 0 (f2 = 1 - x <= 1), started on the bound: the first
  // subproblem sees c = 0 there and stops at once. Values of the last
  // difference point (x + h) would move it off the start.
  MinMaxRun r =
      runMinMax(1, 2, {0, 1}, {0}, {1}, {-10}, {10}, 1, 1e-8, [](const double* x, double* f) {
        f[0] = x[0];
        f[1] = 1.0 - x[0];
      });
  ASSERT_EQ(r.result, 0) << lastErrorMessage;
  EXPECT_EQ(r.x[0], 0.0);
  EXPECT_EQ(r.iter, 1);
  EXPECT_EQ(r.evaluations, 1);  // the one difference point
}

TEST(MinMaxOptimizer, ProtocolErrors) {
  struct Case {
    const char* what;
    std::vector<int> itype;
    int mode;
    int code;
    const char* message;
  } cases[] = {
      {"nothing to minimize",
       {1, 2, 5},
       0,
       2,
       "\nRPERRT ERROR 2: At least one function has to be minimized\n"},
      {"MODE 5", {0, 0, 0}, 5, 1, "\nRPERRT ERROR 1: Invalide value for MODE\n"},
      {"MODE -1", {0, 0, 0}, -1, 1, "\nRPERRT ERROR 1: Invalide value for MODE\n"},
      {"continuation without a start",
       {0, 0, 0},
       2,
       1,
       "\nRPERRT ERROR 1: Invalide value for MODE\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drvSetMachineConstants();
    mmosReset();
    optimizerErrorCode = 0;
    std::vector<double> x = {2, 2}, f(3), xscale = {1, 1}, xl = {-1, -1}, xu = {5, 5};
    std::vector<double> w(mmosWorkLength(2, 3));
    std::vector<int> iw(mmosIntWorkLength(2, 3));
    cb2(x.data(), f.data());
    const int n = 2, m = 3, idiff = 1, iprint = 0;
    const double acc = 1e-6, delta = 0.0;
    int iter = 10, mode = c.mode;
    EXPECT_EQ(RPMMOS(x.data(), &n, f.data(), &m, c.itype.data(), &acc, &iter, &delta, xscale.data(),
                     xl.data(), xu.data(), &idiff, &iprint, &mode, w.data(), iw.data()),
              1);
    EXPECT_EQ(mode, 4);
    EXPECT_EQ(optimizerErrorCode, c.code);
    EXPECT_EQ(std::string(lastErrorMessage), c.message);
    EXPECT_EQ(x[0], 2.0);  // nothing evaluated or moved
  }
}

}  // namespace
