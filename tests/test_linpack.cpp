// Dense and banded LU routines and the machine constants, checked against
// systems with known exact solutions (integer matrices and solutions, so the
// right-hand sides are exact) and against known singular cases.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "methods/linpack.h"
#include "methods/machconst.h"

namespace {

// A matrix given by rows (for readability) with an exact solution.
struct DenseCase {
  const char* name;
  int n;
  std::vector<double> rows;  // n*n, row by row
  std::vector<double> x;     // exact solution
};

std::vector<double> toColumns(const std::vector<double>& rows, int n, int lda) {
  std::vector<double> a(static_cast<size_t>(lda) * n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) a[i + static_cast<size_t>(j) * lda] = rows[i * n + j];
  return a;
}

// b = A*x (transposed: A^T*x), exact for the integer data used here.
std::vector<double> multiply(const std::vector<double>& rows, int n, const std::vector<double>& x,
                             bool transposed) {
  std::vector<double> b(n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) b[i] += (transposed ? rows[j * n + i] : rows[i * n + j]) * x[j];
  return b;
}

const std::vector<DenseCase>& denseCases() {
  static const std::vector<DenseCase> cases = {
      {"one by one", 1, {4}, {-2.5}},
      {"needs row exchange", 2, {0, 1, 1, 0}, {3, -7}},
      {"general 3x3", 3, {2, 1, 1, 4, -6, 0, -2, 7, 2}, {1, 2, 3}},
      {"nonsymmetric 4x4", 4, {1, 2, 0, 3, 4, 0, 1, -1, -2, 5, 3, 0, 0, 1, -4, 2}, {1, -1, 2, 0.5}},
      {"small first pivot", 3, {1e-3, 1, 1, 1, 1, 0, 2, 0, 3}, {1, 2, -1}},
  };
  return cases;
}

}  // namespace

TEST(MachineConstants, FixedValuesAfterSetting) {
  machineConstantsReset();
  EXPECT_EQ(machineConstants.UROUND, 0.0);
  EXPECT_EQ(machineConstants.BIG, 0.0);
  EXPECT_EQ(drvSetMachineConstants(), 0);
  EXPECT_EQ(machineConstants.UROUND, 1e-14);  // not the arithmetic's roundoff
  EXPECT_EQ(machineConstants.BIG, 1e30);
}

// Every dense case, solved directly and transposed, with a leading
// dimension larger than n (the rows beyond n must not be used).
TEST(DenseLU, SolvesKnownSystemsBothWays) {
  for (const DenseCase& c : denseCases()) {
    SCOPED_TRACE(c.name);
    const int n = c.n;
    const int lda = n + 2;
    for (int job : {0, 1}) {
      std::vector<double> a = toColumns(c.rows, n, lda);
      for (int j = 0; j < n; ++j)
        for (int i = n; i < lda; ++i) a[i + j * lda] = 1e300;  // must stay unread
      std::vector<int> ipvt(n, -1);
      int info = -1;
      EXPECT_EQ(DGEFA(a.data(), &lda, &n, ipvt.data(), &info), 0);
      EXPECT_EQ(info, 0);
      EXPECT_EQ(ipvt[n - 1], n);
      std::vector<double> b = multiply(c.rows, n, c.x, job != 0);
      EXPECT_EQ(DGESL(a.data(), &lda, &n, ipvt.data(), b.data(), &job), 0);
      for (int i = 0; i < n; ++i) EXPECT_NEAR(b[i], c.x[i], 1e-12 * (1 + std::fabs(c.x[i])));
    }
  }
}

TEST(DenseLU, PivotIsFirstLargestElement) {
  // Column 1 holds 3, -5, 5: the first of the two largest magnitudes (row 2)
  // is the pivot; the multipliers are stored with reversed sign.
  const int n = 3, lda = 3;
  std::vector<double> rows = {3, 1, 0, -5, 2, 1, 5, 0, 4};
  std::vector<double> a = toColumns(rows, n, lda);
  std::vector<int> ipvt(n);
  int info = -1;
  DGEFA(a.data(), &lda, &n, ipvt.data(), &info);
  EXPECT_EQ(info, 0);
  EXPECT_EQ(ipvt[0], 2);
  EXPECT_DOUBLE_EQ(a[0], -5.0);       // pivot moved to (1,1)
  EXPECT_DOUBLE_EQ(a[1], 3.0 / 5.0);  // -(3 / -5)
  EXPECT_DOUBLE_EQ(a[2], 5.0 / 5.0);  // -(5 / -5)
}

// Singular matrices: INFO is the last step whose pivot is exactly zero and
// the factorisation still completes for the other columns.
TEST(DenseLU, ReportsSingularMatrices) {
  struct Case {
    const char* name;
    int n;
    std::vector<double> rows;
    int info;
  };
  const std::vector<Case> cases = {
      {"zero 1x1", 1, {0}, 1},
      {"zero column 2", 3, {1, 0, 2, 3, 0, 4, 5, 0, 7}, 2},
      {"zero last pivot", 3, {1, 2, 3, 2, 4, 7, 4, 8, 12}, 3},
      {"two zero columns", 3, {0, 1, 0, 0, 2, 0, 0, 3, 0}, 3},
      {"zero matrix", 2, {0, 0, 0, 0}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = c.n, lda = n;
    std::vector<double> a = toColumns(c.rows, n, lda);
    std::vector<int> ipvt(n, -1);
    int info = -1;
    DGEFA(a.data(), &lda, &n, ipvt.data(), &info);
    EXPECT_EQ(info, c.info);
    EXPECT_EQ(ipvt[n - 1], n);
    for (int k = 0; k < n; ++k) {
      EXPECT_GE(ipvt[k], k + 1);
      EXPECT_LE(ipvt[k], n);
    }
  }
}

TEST(DenseLU, ZeroColumnLeavesOtherFactorsUsable) {
  // Column 2 is zero, so step 2 has a zero pivot (INFO = 2). The first
  // column still gives a valid elimination: U(1,:) is the pivot row.
  const int n = 3, lda = 3;
  std::vector<double> rows = {1, 0, 2, 3, 0, 4, 5, 0, 7};
  std::vector<double> a = toColumns(rows, n, lda);
  std::vector<int> ipvt(n);
  int info = 0;
  DGEFA(a.data(), &lda, &n, ipvt.data(), &info);
  ASSERT_EQ(info, 2);
  EXPECT_EQ(ipvt[0], 3);
  EXPECT_DOUBLE_EQ(a[0 + 0 * lda], 5.0);
  EXPECT_DOUBLE_EQ(a[0 + 2 * lda], 7.0);
  // column 3 after step 1: row 1 of the original, 2 - 7/5, ends as pivot 3
  EXPECT_NEAR(std::fabs(a[2 + 2 * lda]), 0.6, 1e-15);
}

TEST(DenseLU, ConditionEstimate) {
  struct Case {
    const char* name;
    int n;
    std::vector<double> rows;
    double rcond;  // exact reciprocal 1-norm condition number
    double upper;  // the estimate lies in [rcond, upper] (it bounds the inverse's norm from below)
  };
  const std::vector<Case> cases = {
      {"identity", 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1.0, 1.0},
      {"diagonal", 2, {1, 0, 0, 1e-3}, 1e-3, 2e-3},
      {"zero matrix", 2, {0, 0, 0, 0}, 0.0, 0.0},
      // [[1,1],[1,1+e]]: norm1 = 2+e, inverse norm1 = (2+e)/e
      {"nearly singular", 2, {1, 1, 1, 1 + 1e-8}, 1e-8 / ((2 + 1e-8) * (2 + 1e-8)), 10 * 1e-8 / 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = c.n, lda = n;
    std::vector<double> a = toColumns(c.rows, n, lda);
    std::vector<int> ipvt(n);
    std::vector<double> z(n);
    double rcond = -1;
    EXPECT_EQ(DGECO(a.data(), &lda, &n, ipvt.data(), &rcond, z.data()), 0);
    EXPECT_GE(rcond, c.rcond * (1 - 1e-7));
    EXPECT_LE(rcond, c.upper * (1 + 1e-12));
  }
  // An exactly singular matrix counts as singular by the test rcond*0.01+1 == 1.
  const int n = 3, lda = 3;
  std::vector<double> a = toColumns({1, 2, 3, 2, 4, 7, 4, 8, 12}, n, lda);
  std::vector<int> ipvt(n);
  std::vector<double> z(n);
  double rcond = -1;
  DGECO(a.data(), &lda, &n, ipvt.data(), &rcond, z.data());
  EXPECT_EQ(rcond * 0.01 + 1.0, 1.0);
  // DGECO leaves the same factors as DGEFA: a solve with a regular matrix works
  std::vector<double> rows = {2, 1, 1, 4, -6, 0, -2, 7, 2};
  a = toColumns(rows, n, lda);
  DGECO(a.data(), &lda, &n, ipvt.data(), &rcond, z.data());
  std::vector<double> b = multiply(rows, n, {1, 2, 3}, false);
  const int job = 0;
  DGESL(a.data(), &lda, &n, ipvt.data(), b.data(), &job);
  EXPECT_NEAR(b[0], 1, 1e-13);
  EXPECT_NEAR(b[1], 2, 1e-13);
  EXPECT_NEAR(b[2], 3, 1e-13);
}

namespace {

struct BandCase {
  const char* name;
  int n, ml, mu;
  std::vector<double> rows;  // full matrix, zero outside the band
  std::vector<double> x;
};

// Band storage: element (i,j) in row i - j + m (1-based), m = ml + mu + 1.
std::vector<double> toBand(const BandCase& c, int lda, double fill) {
  const int n = c.n, m = c.ml + c.mu + 1;
  std::vector<double> abd(static_cast<size_t>(lda) * n, fill);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      const double v = c.rows[(i - 1) * n + (j - 1)];
      if (i - j > c.ml || j - i > c.mu) {
        EXPECT_EQ(v, 0.0) << "case data outside the band";
        continue;
      }
      abd[(i - j + m - 1) + static_cast<size_t>(j - 1) * lda] = v;
    }
  return abd;
}

const std::vector<BandCase>& bandCases() {
  static const std::vector<BandCase> cases = {
      {"diagonal", 4, 0, 0, {2, 0, 0, 0, 0, -4, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0.5}, {1, 2, 3, 4}},
      {"tridiagonal",
       5,
       1,
       1,
       {2, -1, 0, 0, 0, -1, 2, -1, 0, 0, 0, -1, 2, -1, 0, 0, 0, -1, 2, -1, 0, 0, 0, -1, 2},
       {1, 2, 3, 4, 5}},
      {"pivoting with fill-in",
       5,
       2,
       1,
       {1e-3, 1, 0, 0, 0, 3, 1, 2, 0, 0, 1, 4, 0, 1, 0, 0, 2, 5, 1, 3, 0, 0, 1, 1, 2},
       {1, -1, 2, 0, 3}},
      {"lower only", 4, 1, 0, {1, 0, 0, 0, 3, 2, 0, 0, 0, -1, 4, 0, 0, 0, 2, 1}, {2, 1, -1, 3}},
      {"upper only", 4, 0, 2, {1, 2, 3, 0, 0, 1, 1, 1, 0, 0, 2, 1, 0, 0, 0, 4}, {1, 2, 3, 4}},
  };
  return cases;
}

}  // namespace

TEST(BandLU, SolvesKnownSystemsBothWays) {
  for (const BandCase& c : bandCases()) {
    SCOPED_TRACE(c.name);
    const int n = c.n, ml = c.ml, mu = c.mu;
    const int lda = 2 * ml + mu + 1;
    for (int job : {0, 1}) {
      // The fill-in rows 1..ml start as garbage: the factorisation clears them.
      std::vector<double> abd = toBand(c, lda, 777.0);
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < ml; ++i) abd[i + j * lda] = 777.0;
      std::vector<int> ipvt(n, -1);
      int info = -1;
      EXPECT_EQ(DGBFA(abd.data(), &lda, &n, &ml, &mu, ipvt.data(), &info), 0);
      EXPECT_EQ(info, 0);
      EXPECT_EQ(ipvt[n - 1], n);
      std::vector<double> b = multiply(c.rows, n, c.x, job != 0);
      EXPECT_EQ(DGBSL(abd.data(), &lda, &n, &ml, &mu, ipvt.data(), b.data(), &job), 0);
      for (int i = 0; i < n; ++i) EXPECT_NEAR(b[i], c.x[i], 1e-12 * (1 + std::fabs(c.x[i])));
    }
  }
}

TEST(BandLU, DiagonalBandLeavesOtherRowsUntouched) {
  // ML = MU = 0 with a leading dimension of 3: only row 1 of ABD is the
  // matrix; rows 2 and 3 must keep their contents.
  const int n = 3, ml = 0, mu = 0, lda = 3;
  std::vector<double> abd = {2, 111, 222, 4, 111, 222, -8, 111, 222};
  std::vector<int> ipvt(n);
  int info = -1;
  DGBFA(abd.data(), &lda, &n, &ml, &mu, ipvt.data(), &info);
  EXPECT_EQ(info, 0);
  std::vector<double> b = {2, 8, 16};
  const int job = 0;
  DGBSL(abd.data(), &lda, &n, &ml, &mu, ipvt.data(), b.data(), &job);
  EXPECT_EQ(b, (std::vector<double>{1, 2, -2}));
  for (int j = 0; j < n; ++j) {
    EXPECT_EQ(abd[1 + j * lda], 111);
    EXPECT_EQ(abd[2 + j * lda], 222);
    EXPECT_EQ(ipvt[j], j + 1);
  }
}

TEST(BandLU, ReportsSingularMatrices) {
  struct Case {
    BandCase c;
    int info;
  };
  const std::vector<Case> cases = {
      {{"zero 1x1", 1, 0, 0, {0}, {0}}, 1},
      {{"zero diagonal element", 3, 0, 0, {1, 0, 0, 0, 0, 0, 0, 0, 3}, {0, 0, 0}}, 2},
      {{"dependent rows", 3, 1, 1, {1, 2, 0, 2, 4, 0, 0, 1, 1}, {0, 0, 0}}, 3},
      {{"zero last column", 3, 1, 1, {1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 0, 0}}, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.c.name);
    const int n = k.c.n, ml = k.c.ml, mu = k.c.mu, lda = 2 * ml + mu + 1;
    std::vector<double> abd = toBand(k.c, lda, 0.0);
    std::vector<int> ipvt(n, -1);
    int info = -1;
    DGBFA(abd.data(), &lda, &n, &ml, &mu, ipvt.data(), &info);
    EXPECT_EQ(info, k.info);
    EXPECT_EQ(ipvt[n - 1], n);
  }
}

// The band routines agree with the dense ones on the same matrix (same
// pivots, so the same rounding); a wide band equals the dense case.
TEST(BandLU, MatchesDenseFactorisationOfFullBand) {
  BandCase c = {"full band",    4, 3, 3, {2, -1, 3, 1, 4, 1, 0, 2, -2, 5, 1, 0, 1, 0, 2, 3},
                {1, 2, -1, 0.5}};
  const int n = c.n, ml = c.ml, mu = c.mu, lda = 2 * ml + mu + 1;
  std::vector<double> abd = toBand(c, lda, 0.0);
  std::vector<int> ipb(n), ipd(n);
  int info = -1;
  DGBFA(abd.data(), &lda, &n, &ml, &mu, ipb.data(), &info);
  ASSERT_EQ(info, 0);
  std::vector<double> a = toColumns(c.rows, n, n);
  DGEFA(a.data(), &n, &n, ipd.data(), &info);
  ASSERT_EQ(info, 0);
  EXPECT_EQ(ipb, ipd);
  std::vector<double> bb = multiply(c.rows, n, c.x, false), bd = bb;
  const int job = 0;
  DGBSL(abd.data(), &lda, &n, &ml, &mu, ipb.data(), bb.data(), &job);
  DGESL(a.data(), &n, &n, ipd.data(), bd.data(), &job);
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(bb[i], c.x[i], 1e-13);
    EXPECT_NEAR(bd[i], c.x[i], 1e-13);
  }
}
