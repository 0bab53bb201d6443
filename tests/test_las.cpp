// Linear equation systems: regular, singular consistent and inconsistent
// systems against known solutions, the kept factorization, the messages,
// the tolerance choice, the safe norm and the message-line helpers.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "eqcapture.h"
#include "equations/las.h"
#include "source/dsblock5/anticipation.h"

namespace {

const double nan_ = std::numeric_limits<double>::quiet_NaN();
const double inf_ = std::numeric_limits<double>::infinity();

// Owns everything the solver needs between calls, so several solves on one object can reuse a
// factorization. b goes in as the right-hand side and comes out as the solution, and must be
// filled again before each new solve. A still holds the matrix afterwards, which residualNorm
// depends on.
struct System {
  int n;
  std::vector<double> A;  // column by column
  std::vector<double> b;
  std::vector<int> marks;
  std::vector<double> work;
  std::vector<int> iwork;
  // Passed in and out by the solver. Setting it to 0 makes the next solve factor A afresh.
  int state = 0;
  // Starts at neither 0 nor 1, so a solver that never sets it cannot pass for success or refusal.
  int error = -1;

  // Tests write matrices row by row, and the loop reorders them: for n = 2, rowsA[1] is row 0,
  // column 1 and goes to A[2].
  System(int order, std::vector<double> rowsA, std::vector<double> rhs) : n(order), b(rhs) {
    A.resize(static_cast<size_t>(n * n));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) A[i + j * n] = rowsA[i * n + j];
    work.assign(static_cast<size_t>(lasWorkLength(n)), 0.0);
    iwork.assign(static_cast<size_t>(lasIworkLength(n)), 0);
  }
  // The solver takes its arguments by address, so the by-value parameters serve as the storage. n
  // is passed twice, as leading dimension and as order, because A is stored without padding.
  int solve(int mode, int printFlag = 0, int debug = 0, const char* const* names = nullptr,
            int sysnr = 1, double time = 0.0) {
    lasSolveLinearSystem(&sysnr, &mode, A.data(), &n, &n, b.data(), &time, &printFlag, &debug,
                         work.data(), iwork.data(), &state, names, &error);
    return error;
  }
  // The marks of variables that are not uniquely determined start at index n + 1 of iwork: for n =
  // 2 they are entries 3 and 4.
  int mark(int i) const { return iwork[static_cast<size_t>(n + 1 + i)]; }
  // Largest absolute component of A * b - rhs. The caller passes the original right-hand side
  // because b holds the solution by now.
  double residualNorm(const std::vector<double>& rhs) const {
    double m = 0;
    for (int i = 0; i < n; ++i) {
      double s = -rhs[i];
      for (int j = 0; j < n; ++j) s += A[i + j * n] * b[j];
      m = std::fmax(m, std::fabs(s));
    }
    return m;
  }
};

// The solver settings are global. They are reset before each test and again afterwards, so that
// switches set by one test do not reach the next.
class LinearSystems : public ::testing::Test {
 protected:
  void SetUp() override {
    lasReset();
    evtAnticipationReset();
  }
  void TearDown() override { lasReset(); }
};

struct SolveCase {
  const char* name;
  int n;
  std::vector<double> rows;
  std::vector<double> rhs;
  // Selects the solution method. The same singular system is run with 0 and with 1, and both must
  // end at the minimum norm solution.
  int mode;
  int expectedError;
  std::vector<double> expectedX;  // empty: not checked
  int expectedMarked;             // number of marked variables
  const char* expectedText;       // must appear in the output ("" none)
};

TEST_F(LinearSystems, TableOfSystems) {
  // Minimum norm by hand: of all x with x1 + 2 x2 = 3, the shortest is a multiple of (1, 2),
  // namely 3 / 5 * (1, 2) = (0.6, 1.2). Residuals are A x - b, so a zero matrix with right-hand
  // side 1 reports -1.
  const std::vector<SolveCase> cases = {
      // x = (1, -2, 3)
      {"regular LU",
       3,
       {4, 1, 2, 1, 5, 1, 2, 1, 6},
       {4 * 1 - 2 + 6, 1 - 10 + 3, 2 - 2 + 18},
       0,
       0,
       {1, -2, 3},
       0,
       ""},
      {"regular QR equilibrated",
       3,
       {4, 1, 2, 1, 5, 1, 2, 1, 6},
       {4 * 1 - 2 + 6, 1 - 10 + 3, 2 - 2 + 18},
       3,
       0,
       {1, -2, 3},
       0,
       ""},
      {"badly scaled regular", 2, {1e8, 1, 1, 1}, {1e8 + 2, 3}, 2, 0, {1, 2}, 0, ""},
      // x1 + 2 x2 = 3 twice: minimum norm (0.6, 1.2)
      {"singular consistent min norm", 2, {1, 2, 2, 4}, {3, 6}, 1, 0, {0.6, 1.2}, 1, ""},
      {"singular consistent via LU attempt", 2, {1, 2, 2, 4}, {3, 6}, 0, 0, {0.6, 1.2}, 1, ""},
      {"singular inconsistent",
       2,
       {1, 2, 2, 4},
       {3, 7},
       1,
       1,
       {},
       1,
       "... NOT ACCEPTING SINCE TOO LARGE RESDIUAL"},
      {"zero matrix zero rhs", 2, {0, 0, 0, 0}, {0, 0}, 3, 0, {0, 0}, 2, ""},
      {"zero matrix nonzero rhs refused",
       2,
       {0, 0, 0, 0},
       {1, 0},
       3,
       1,
       {},
       2,
       "Residual component 1 of system 1 is -1.000000e+00"},
      {"NaN residual refused",
       2,
       {1, 2, 2, 4},
       {nan_, nan_},
       1,
       1,
       {},
       1,
       "Rhs component 1 of system 1 is nan"},
      {"non-finite solution refused",
       2,
       {1, 0, 0, 1},
       {inf_, 1},
       0,
       1,
       {},
       0,
       "Solution component 1 of system 1 is "},
  };
  for (const SolveCase& c : cases) {
    SCOPED_TRACE(c.name);
    lasReset();
    // Must exist before the solve, since the messages are checked after it.
    MsgCapture out;
    System s(c.n, c.rows, c.rhs);
    EXPECT_EQ(s.solve(c.mode), c.expectedError);
    // The bound is absolute near zero and relative for large values: 4e-12 for an expected 3. An
    // empty expectedX skips the loop.
    for (size_t i = 0; i < c.expectedX.size(); ++i)
      EXPECT_NEAR(s.b[i], c.expectedX[i], 1e-12 * (1 + std::fabs(c.expectedX[i])));
    // Residual and marks are compared only for accepted systems. A refused one is judged by its
    // error code and message.
    if (c.expectedError == 0) {
      EXPECT_LE(s.residualNorm(c.rhs), 1e-9);
      int marked = 0;
      for (int i = 0; i < c.n; ++i) marked += s.mark(i);
      EXPECT_EQ(marked, c.expectedMarked);
    }
    if (*c.expectedText) {
      EXPECT_TRUE(out.contains(c.expectedText)) << out.text();
    }
    // An accepted system prints nothing when printFlag and debug are 0, even if it was singular.
    if (c.expectedError == 0) {
      EXPECT_EQ(out.text(), "");
    }
  }
}

TEST_F(LinearSystems, SingularNoteNeedsPrintFlagAndDebugAtLeast80) {
  const char* names[] = {"x1", "x2"};
  const std::string note =
      "... System of equations is singular at Time = 1.5\n"
      "...    Linear system of equations number = 7\n"
      "... Variables which cannot be uniquely computed:\n"
      "x1 = 0.6\n"
      "... Simulation continues with minimum norm solution.\n";
  // 80 and 79 bracket the debug threshold. The third row shows that a high debug value alone is
  // not enough, and 0x1000 is 4096, so it passes as a plain number.
  struct Case {
    int printFlag, debug;
    bool printed;
  } cases[] = {{1, 80, true}, {1, 79, false}, {0, 200, false}, {1, 0x1000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.debug);
    lasReset();
    MsgCapture out;
    System s(2, {1, 2, 2, 4}, {3, 6});
    // The note is only information: the singular system is solved with error 0 whether or not it
    // is printed.
    EXPECT_EQ(s.solve(1, c.printFlag, c.debug, names, 7, 1.5), 0);
    EXPECT_EQ(out.text(), c.printed ? note : "");
  }
}

TEST_F(LinearSystems, InconsistentReportAndAllowSwitch) {
  // No names are passed in this test, so the variable is listed by its index instead of as a name
  // with its value.
  const std::string tail =
      "LINEAR SYSTEM OF EQUATIONS IS SINGULAR AT TIME = 2\n"
      "...    Linear system of equations number = 3\n"
      "...    Variables X(i) which cannot be uniquely computed:\n"
      "... 1\n"
      "... NOT ACCEPTING SINCE TOO LARGE RESDIUAL\n";
  {
    MsgCapture out;
    System s(2, {1, 2, 2, 4}, {3, 7});
    EXPECT_EQ(s.solve(1, 0, 0, nullptr, 3, 2.0), 1);
    const std::string text = out.text();
    EXPECT_NE(text.find("Residual component 2 of system 3 is"), std::string::npos) << text;
    // Has to stop the test here: with a shorter text the unsigned subtraction below would wrap
    // around and substr would throw.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  }
  {
    // With the switch on, the same system is accepted. The residual is still reported, and only
    // the refusal line disappears.
    allowSingularSystems = 1;
    MsgCapture out;
    System s(2, {1, 2, 2, 4}, {3, 7});
    EXPECT_EQ(s.solve(1, 0, 0, nullptr, 3, 2.0), 0);
    EXPECT_TRUE(out.contains("Residual component 2 of system 3 is"));
    EXPECT_FALSE(out.contains("NOT ACCEPTING"));
  }
}

TEST_F(LinearSystems, KeptFactorizationIsReusedUntilStateFlagsAreCleared) {
  System s(2, {2, 1, 1, 3}, {3, 4});  // x = (1, 1)
  ASSERT_EQ(s.solve(3), 0);
  EXPECT_NEAR(s.b[0], 1, 1e-14);
  EXPECT_NEAR(s.b[1], 1, 1e-14);
  EXPECT_NE(s.state & lasStoredMask, 0);
  // Change A without telling the solver: the stored factors of the old A
  // still solve the new right-hand side (x = (2, -1) for the old A).
  s.A = {100, 0, 0, 100};
  s.b = {3, -1};
  ASSERT_EQ(s.solve(3), 0);
  EXPECT_NEAR(s.b[0], 2, 1e-14);
  EXPECT_NEAR(s.b[1], -1, 1e-14);
  // Cleared flags: factored afresh.
  s.state = 0;
  s.b = {3, -1};
  ASSERT_EQ(s.solve(3), 0);
  EXPECT_NEAR(s.b[0], 0.03, 1e-15);
  EXPECT_NEAR(s.b[1], -0.01, 1e-15);
}

TEST_F(LinearSystems, ReusedMinimumNormFactorsSolveLaterRightHandSides) {
  System s(2, {1, 2, 2, 4}, {3, 6});
  ASSERT_EQ(s.solve(3), 0);
  // The singular matrix must leave QR factors behind, as the later solves need them for the
  // minimum norm solution.
  EXPECT_EQ(s.state & lasStoredMask, lasStoredQR);
  // (1, 2) is consistent because the second row of A is twice the first. (1, 3) further down
  // breaks that ratio, so the residual check must also run when factors are reused.
  s.b = {1, 2};
  ASSERT_EQ(s.solve(3), 0);
  EXPECT_LE(s.residualNorm({1, 2}), 1e-12);
  // An inconsistent right-hand side with the kept factors is still refused.
  MsgCapture out;
  s.b = {1, 3};
  EXPECT_EQ(s.solve(3), 1);
}

TEST_F(LinearSystems, ToleranceChosenOnFirstCall) {
  // Must be set before the first solve, which reads it. Mode 2 gives 1e11 times DBL_EPSILON, and
  // mode 0 gives 1e7 times.
  anticipationMode = 2;
  System s(1, {2}, {4});
  s.solve(3);
  EXPECT_EQ(linearSystemTolerance, 2.220446049250313e-05);
  anticipationMode = 0;
  // Forces a new factorization, to show that even this does not choose the tolerance again. Only
  // after lasReset does mode 0 take effect.
  s.state = 0;
  s.solve(3);
  EXPECT_EQ(linearSystemTolerance, 2.220446049250313e-05);  // fixed for the run
  lasReset();
  s.solve(3);
  EXPECT_EQ(linearSystemTolerance, 2.220446049250313e-09);
}

TEST(SafeNorm, KnownValues) {
  // Squaring 1e300 would overflow and squaring 1e-300 would underflow, so those rows need scaling
  // inside the norm. A NaN, or an infinity beside a finite value, gives DBL_MAX, while a lone
  // infinity stays infinite. Stride 2 skips the 99, and stride 0 gives 0.
  struct Case {
    std::vector<double> x;
    int inc;
    double expected;
  } cases[] = {
      {{3, 4}, 1, 5},
      {{1, inf_}, 1, DBL_MAX},
      {{inf_}, 1, inf_},
      {{nan_, 1}, 1, DBL_MAX},
      {{1e300, 1e300}, 1, std::sqrt(2.0) * 1e300},
      {{1e-300, 1e-300, 0}, 1, std::sqrt(2.0) * 1e-300},
      {{3, 99, 4}, 2, 5},
      {{}, 1, 0},
      {{3, 4}, 0, 0},
  };
  for (const Case& c : cases) {
    // n counts the elements visited, not the length of x: three values at stride 2 are two
    // elements.
    const int n = c.inc == 2 ? 2 : static_cast<int>(c.x.size());
    const double v = lasSafeNormStrided(n, c.x.data(), c.inc);
    // EXPECT_NEAR cannot compare infinities, since their difference is NaN.
    if (std::isinf(c.expected))
      EXPECT_TRUE(std::isinf(v));
    else
      EXPECT_NEAR(v, c.expected, 1e-15 * c.expected);
    // The variant taking its arguments by address must return exactly the same value, so no
    // tolerance is used.
    EXPECT_EQ(lasSafeNormRef(&n, c.x.data(), &c.inc), v);
  }
  const double x[] = {3, 4};
  EXPECT_EQ(lasSafeNorm(2, x), 5);
}

TEST(MessageLines, Formats) {
  MsgCapture out;
  // The length is only an upper limit: the text ends earlier at its terminator, and trailing
  // blanks are dropped. A line of nothing but blanks keeps one.
  msgTextLine("abc   ", 10);
  msgTextLine("abcdef", 3);
  msgTextLine("   ", 3);
  // The trailing blank of the label is dropped and a single one is put before the number, so
  // "value = " and "count" are spaced alike.
  msgTextReal("value = ", 2.5, 8);
  msgTextInteger("count", 42, 5);
  msgTextRealText("t =", 1.0, " s and more", 3, 11);
  const double v[] = {1, 2, 3, 4, 5, 6, 7};
  // Five values go on a line, and the continuation is indented by two blanks.
  msgTextVector("x", v, 7, 1);
  msgTextVector("", v, 2, 0);
  EXPECT_EQ(out.text(),
            "abc\nabc\n \nvalue = 2.5\ncount 42\nt = 1 s and more\n"
            "x{ 1, 2, 3, 4, 5,\n  6, 7 }\n{ 1, 2 }\n");
}

TEST(MessageLines, LongTextsAreCut) {
  MsgCapture out;
  const std::string longText(400, 'a');
  msgTextLine(longText.c_str(), 400);
  msgTextReal(longText.c_str(), 1.0, 400);
  std::vector<double> many(200, 1.0);
  msgTextVector("v", many.data(), 200, 1);
  const std::string text = out.text();
  // The plain line keeps 198 characters, 199 with its newline, so the next message starts at
  // offset 199. There the label is cut to 178 characters, and " 1" and the newline make 181.
  EXPECT_EQ(text.substr(0, 199), std::string(198, 'a') + "\n");
  EXPECT_EQ(text.substr(199, 181), std::string(178, 'a') + " 1\n");
  size_t start = 0;
  // Walks over all lines, including those of the wrapped vector, and measures each without its
  // newline.
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    EXPECT_LE(end - start, 200u);
    start = end + 1;
  }
}

TEST(LegacyEntries, ClearMatrixAndConditionSolve) {
  MsgCapture out;
  std::vector<double> A(9, 5.0), v(3, 5.0);
  int maxMat = 3, n = 2, error = -1;
  lasClearMatrix(A.data(), &maxMat, &n, v.data(), &error);
  EXPECT_EQ(error, 0);
  // With leading dimension 3 and n = 2 the cleared block is entries 0, 1, 3 and 4. Entry 2 is row
  // 3 of the first column, outside the block, and must keep its 5.
  EXPECT_EQ(A[0] + A[1] + A[3] + A[4], 0.0);
  EXPECT_EQ(A[2], 5.0);
  // One more than maxMat allows, so the call has to report an error.
  n = 4;
  lasClearMatrix(A.data(), &maxMat, &n, v.data(), &error);
  EXPECT_EQ(error, 1);
  EXPECT_TRUE(out.contains("--- Too large matrix. MaxMat in dsmodel.c needs to be increased."));

  double M[] = {2, 1, 1, 3}, b[] = {3, 4}, rcond = 0;
  int ipvt[2], lda = 2;
  n = 2;
  // b is overwritten by the solution, here (1, 1) from 2 + 1 = 3 and 1 + 3 = 4.
  lasSolveCondition(M, &lda, &n, b, &rcond, ipvt, &error);
  EXPECT_EQ(error, 0);
  EXPECT_NEAR(b[0], 1, 1e-14);
  EXPECT_NEAR(b[1], 1, 1e-14);
  double S[] = {1, 2, 2, 4}, c[] = {1, 1};
  lasSolveCondition(S, &lda, &n, c, &rcond, ipvt, &error);
  EXPECT_EQ(error, 1);
  EXPECT_TRUE(out.contains("---    System of equations is singular."));
}

TEST(LegacyEntries, KorlinCollectsColumnsAndSolves) {
  // res(x) = A x - b with A = [[2, 1], [1, 3]], b = (3, 4): x = (1, 1).
  const double Ain[] = {2, 1, 1, 3}, bin[] = {3, 4};
  // invRev carries the dialogue: -1 starts it, a non-zero value on return asks for res at the
  // current x, and 0 means that x is the solution.
  int n = 2, lda = 2, invRev = -1, column = 0, error = 0;
  double x[2], res[2], A[4], r[2], work[16], time = 0;
  int iwork[5], marks[2];
  int calls = 0;
  // The limit of ten calls ends the loop if the routine never reports that it is finished.
  while (invRev != 0 && calls < 10) {
    KORLIN(&invRev, &n, x, res, A, &lda, r, &column, work, iwork, marks, &time, &error);
    if (invRev == 0) break;
    // Ain is stored by columns, so Ain[i + 2] is the second one. At x = (0, 0) the residual is -b
    // = (-3, -4). At (1, 0) it is (-1, -3), which differs from that by the first column (2, 1).
    for (int i = 0; i < 2; ++i) res[i] = Ain[i] * x[0] + Ain[i + 2] * x[1] - bin[i];
    ++calls;
  }
  EXPECT_EQ(error, 0);
  EXPECT_NEAR(x[0], 1, 1e-14);
  EXPECT_NEAR(x[1], 1, 1e-14);
  MsgCapture out;
  // Not a valid request, so the call must set the error and name the value it was given.
  invRev = 7;
  KORLIN(&invRev, &n, x, res, A, &lda, r, &column, work, iwork, marks, &time, &error);
  EXPECT_EQ(error, 1);
  EXPECT_EQ(out.text(), "... Wrong input argument of KORLIN, InvRev = 7\n");
}

}  // namespace
