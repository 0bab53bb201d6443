// Interpolation tables: linear and Akima interpolation against known values
// and the polynomials they reproduce exactly, extrapolation, table files
// read through the matrix reader (once per file), user tables, bad tables
// refused with their messages, and the listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "eqcapture.h"
#include "equations/tbl.h"
#include "files/amat.h"
#include "model/mdlentry.h"
#include "testutil.h"

namespace {

// Runs fn under a model-error trap; returns the error text ("" when fn
// returned normally).
std::string modelError(const std::function<void()>& fn) {
  struct Ctx {
    const std::function<void()>* fn;
  } ctx{&fn};
  amatReset();
  const int failed = mdlProtectedCall([](void* c) { (*static_cast<Ctx*>(c)->fn)(); }, &ctx);
  modelState.modelStatus = 0;
  return failed ? std::string(lastErrorMessage) : std::string();
}

double reg(double nipo, double type, const char* name, const char* file,
           const double* data = nullptr, int nrow = 0, int ncol = 0, double colWise = 0) {
  double id = -1;
  const std::string err =
      modelError([&] { id = korTableInit(nipo, type, name, file, data, nrow, ncol, colWise); });
  EXPECT_EQ(err, "");
  return id;
}

class Tables : public ::testing::Test {
 protected:
  void SetUp() override {
    tblFreeAll();
    mdlStateReset();
    modelState.debugFlags = 0x400;  // the error texts are checked, not printed
  }
  void TearDown() override {
    tblFreeAll();
    mdlStateReset();
  }
};

TEST_F(Tables, UserTablesLinearKnownValues) {
  const double t1 = reg(1, 0, "TestTable_1", "NoName");
  const double t2 = reg(1, 0, "TestTable_2", "NoName");
  const double t3 = reg(2, 0, "TestTable_3", "NoName");
  struct Case {
    double id, col, u, expected;
  } cases[] = {{t1, 2, 2.5, 6.5}, {t1, 2, 6, 34},     {t1, 2, -1, -1},   {t1, 2, 0, 0},
               {t1, 2, 5, 25},    {t2, 3, 1.5, 0.75}, {t2, 2, 2.25, 4.5}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(tblValue1D(c.id, c.col, c.u), c.expected) << c.u;
  EXPECT_DOUBLE_EQ(tblDerivative1D(t1, 2, 2.5, 2.0), 2 * 5.0);
  EXPECT_DOUBLE_EQ(tblValue2D(t3, 0, 2), 5);
  EXPECT_DOUBLE_EQ(tblValue2D(t3, 1.5, 3), 17.5);
  // Outside the grid the border cell continues: u1 in [1, 2], u2 in [2, 4].
  EXPECT_DOUBLE_EQ(tblValue2D(t3, 3, 5), 35);
}

TEST_F(Tables, SplineReproducesQuadraticOnUniformGrid) {
  const double t1 = reg(1, 1, "TestTable_1", "NoName");
  for (double u : {0.0, 0.3, 1.0, 2.5, 3.7, 4.99, 5.0}) {
    EXPECT_NEAR(tblValue1D(t1, 2, u), u * u, 1e-12) << u;
    EXPECT_NEAR(tblDerivative1D(t1, 2, u, 1.0), 2 * u, 1e-12) << u;
  }
}

TEST_F(Tables, LinesAreExactForBothMethodsAlsoOutside) {
  // Non-uniform abscissas, two value columns: y = 3 - 2u and y = 0.5u.
  const std::vector<double> xs = {-1, 0, 0.5, 2, 7};
  std::vector<double> rows;
  for (double x : xs) rows.insert(rows.end(), {x, 3 - 2 * x, 0.5 * x});
  for (int type : {0, 1}) {
    const double id = reg(1, type, "NoName", "NoName", rows.data(), 5, 3, 0);
    for (double u : {-4.0, -1.0, 0.2, 1.9, 6.0, 7.0, 12.0}) {
      EXPECT_NEAR(tblValue1D(id, 2, u), 3 - 2 * u, 1e-12) << type << " " << u;
      EXPECT_NEAR(tblValue1D(id, 3, u), 0.5 * u, 1e-12);
      EXPECT_NEAR(tblDerivative1D(id, 2, u, 3.0), -6, 1e-12);
    }
  }
}

TEST_F(Tables, AkimaKnownValuesOnANonUniformGrid) {
  // Akima (1970) on x = 0, 1, 3, 4, 6, y = 0, 1, 1, 0, 2: the cubic
  // reproduces the data points and is continuous with its derivative; the
  // derivative at x = 1 is worked out by hand below.
  const double rows[] = {0, 0, 1, 1, 3, 1, 4, 0, 6, 2};
  const double id = reg(1, 1, "NoName", "NoName", rows, 5, 2, 0);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(tblValue1D(id, 2, rows[2 * i]), rows[2 * i + 1], 1e-14);
  for (int i = 1; i < 4; ++i) {
    const double x = rows[2 * i], e = 1e-7;
    EXPECT_NEAR(tblValue1D(id, 2, x - e), tblValue1D(id, 2, x + e), 1e-6);
    EXPECT_NEAR(tblDerivative1D(id, 2, x - e, 1), tblDerivative1D(id, 2, x + e, 1), 1e-5);
  }
  // t_1 from slopes m_-1.., m_0 = 1, m_1 = 0, m_2 = -1: weights |m_2 - m_1| = 1
  // and |m_0 - m_-1| = |1 - 2| = 1, so t_1 = (m_0 + m_1)/2 = 0.5.
  EXPECT_NEAR(tblDerivative1D(id, 2, 1.0, 1), 0.5, 1e-12);
}

TEST_F(Tables, BilinearFunctionReproducedByBothMethods) {
  // z = 1 + 2 u1 + 3 u2 + 4 u1 u2 on a non-uniform 4 x 3 grid.
  const double g1[] = {0, 0.5, 2, 3}, g2[] = {-1, 1, 1.5};
  auto z = [](double a, double b) { return 1 + 2 * a + 3 * b + 4 * a * b; };
  std::vector<double> rows(5 * 4, 0.0);
  for (int j = 0; j < 3; ++j) rows[1 + j] = g2[j];
  for (int i = 0; i < 4; ++i) {
    rows[(i + 1) * 4] = g1[i];
    for (int j = 0; j < 3; ++j) rows[(i + 1) * 4 + 1 + j] = z(g1[i], g2[j]);
  }
  for (int type : {0, 1}) {
    const double id = reg(2, type, "NoName", "NoName", rows.data(), 5, 4, 0);
    for (double a : {0.0, 0.3, 1.7, 2.9, 3.0})
      for (double b : {-1.0, 0.2, 1.2, 1.5}) {
        EXPECT_NEAR(tblValue2D(id, a, b), z(a, b), 1e-12) << type << " " << a << " " << b;
        EXPECT_NEAR(tblDerivative2D(id, a, b, 1, 0), 2 + 4 * b, 1e-11);
        EXPECT_NEAR(tblDerivative2D(id, a, b, 0, 2), 2 * (3 + 4 * a), 1e-11);
      }
    EXPECT_NEAR(tblValue2D(id, 4, 2), z(4, 2), 1e-11);  // beyond the grid
    EXPECT_NEAR(tblValue2D(id, -1, -2), z(-1, -2), 1e-11);
  }
}

TEST_F(Tables, SpecialSizes) {
  const double oneRow[] = {2, 7};
  const double id = reg(1, 1, "NoName", "NoName", oneRow, 1, 2, 0);
  for (double u : {-5.0, 2.0, 100.0}) {
    EXPECT_EQ(tblValue1D(id, 2, u), 7);
    EXPECT_EQ(tblDerivative1D(id, 2, u, 1), 0);
  }
  const double single[] = {0, 1, 2, 42};  // 2 x 2: one grid value each way
  const double id2 = reg(2, 1, "NoName", "NoName", single, 2, 2, 0);
  EXPECT_EQ(tblValue2D(id2, 9, -9), 42);
  EXPECT_EQ(tblDerivative2D(id2, 9, -9, 1, 1), 0);
  // Two points: Akima degenerates to the line through them.
  const double two[] = {0, 1, 2, 5};
  const double id3 = reg(1, 1, "NoName", "NoName", two, 2, 2, 0);
  EXPECT_NEAR(tblValue1D(id3, 2, 1), 3, 1e-14);
  EXPECT_NEAR(tblValue1D(id3, 2, -1), -1, 1e-14);
  EXPECT_NEAR(tblValue1D(id3, 2, 4), 9, 1e-14);
}

TEST_F(Tables, ColumnWiseArrays) {
  // The same table as TestTable_2 stored column by column.
  const double cols[] = {0, 1, 2, 3, 0, 2, 4, 6, 0, 0.5, 1, 1.5};
  const double id = reg(1, 0, "NoName", "NoName", cols, 4, 3, 1.0);
  EXPECT_DOUBLE_EQ(tblValue1D(id, 3, 2.5), 1.25);
  EXPECT_DOUBLE_EQ(tblValue1D(id, 2.4, 2.5), 5.0);   // column rounded to 2
  EXPECT_DOUBLE_EQ(tblValue1D(id, 2.5, 2.5), 1.25);  // halves away from zero: 3
  EXPECT_DOUBLE_EQ(tblValue1D(id + 0.4, 3, 2.5), 1.25);
}

TEST_F(Tables, BadTablesAreRefusedWithTheirTexts) {
  const double notIncreasing[] = {0, 1, 1, 2, 1, 3};
  const double fine[] = {0, 1, 1, 2};
  struct Case {
    std::function<void()> call;
    std::string text;
  } cases[] = {
      {[&] { korTableInit(3, 0, "NoName", "NoName", fine, 2, 2, 0); },
       "Argument 1 (nipo=3) of function \"korTableInit\"\nhas to be 0 (time-interpolation), 1 "
       "(1D-interpolation)\nor 2 (2D-interpolation).\n"},
      {[&] { korTableInit(1, 2, "NoName", "NoName", fine, 2, 2, 0); },
       "Argument 1 (nipoType=2) of function \"korTableInit\"\nhas to be 0 (linear), or 1 "
       "(spline)\n"},
      {[&] { korTableInit(1, 0, "NoName", "tables.txt", fine, 2, 2, 0); },
       "The file name for a table (= \"tables.txt\") is defined,\nbut not the corresponding table "
       "name (tableName).\n"},
      {[&] { korTableInit(1, 0, "  ", "NoName", fine, 2, 1, 0); },
       "Table matrix \"NoName(2,1)\" does not have appropriate\ndimensions for 1D "
       "interpolation.\n"},
      {[&] { korTableInit(2, 0, "NoName", "NoName", fine, 1, 4, 0); },
       "Table matrix \"NoName(1,4)\" does not have appropriate\ndimensions for 2D "
       "interpolation.\n"},
      {[&] { korTableInit(1, 0, "NoName", "NoName", notIncreasing, 3, 2, 0); },
       "The values of the first column of table \"NoName(3,2)\" are\nNOT STRICT monotonically "
       "increasing because\n   NoName(2,1) (=  1.000000000000000e+00) >=\n   NoName(3,1) (=  "
       "1.000000000000000e+00).\n"},
      {[&] { korTableInit(1, 0, "TestTable_9", "NoName", nullptr, 0, 0, 0); },
       "The table matrix \"TestTable_9\" was not found in the user\nsupplied function \"usertab\" "
       "on file \"usertab\".\n"},
      {[&] { korTableInit(1, 0, "TestTable_3", "NoName", nullptr, 0, 0, 0); },
       "1D-interpolation required for 2D-table \"TestTable_3\"\n"},
      {[&] { tblValue1D(5, 2, 0); }, "ID (= 5) of a table is not in the range 0 .. 0\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(modelError(c.call), c.text);
  // A time that is not a number is refused, in a table of one row too.
  const double nanTime[] = {0, 1, std::nan(""), 2};
  EXPECT_EQ(modelError([&] { korTableInit(0, 0, "NoName", "NoName", nanTime, 2, 2, 0); }),
            "The first column of table \"NoName(2,2)\" holds a value\nthat is not a number in "
            "row 2.\n");
  EXPECT_EQ(modelError([&] { korTableInit(0, 0, "NoName", "NoName", nanTime + 2, 1, 2, 0); }),
            "The first column of table \"NoName(1,2)\" holds a value\nthat is not a number in "
            "row 1.\n");
  // An infinite time or grid value made the values next to it not a number
  // (a time table starting at -inf gave not a number at every time).
  const double inf = HUGE_VAL;
  const double minusInfTime[] = {-inf, 1, 1, 2, 2, 3};
  const double infLast[] = {0, 1, 1, 2, inf, 3};
  const double infGrid[] = {0, 1, inf, 1, 1, 2};
  EXPECT_EQ(
      modelError([&] { korTableInit(0, 0, "NoName", "NoName", minusInfTime, 3, 2, 0); }),
      "The first column of table \"NoName(3,2)\" holds a value\nthat is infinite in row 1.\n");
  EXPECT_EQ(
      modelError([&] { korTableInit(1, 0, "NoName", "NoName", infLast, 3, 2, 0); }),
      "The first column of table \"NoName(3,2)\" holds a value\nthat is infinite in row 3.\n");
  EXPECT_EQ(
      modelError([&] { korTableInit(2, 0, "NoName", "NoName", infGrid, 2, 3, 0); }),
      "The first row of table \"NoName(2,3)\" holds a value\nthat is infinite in column 3.\n");
  // A time table may repeat an abscissa.
  const double id = reg(0, 0, "NoName", "NoName", notIncreasing, 3, 2, 0);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(modelError([] { tblValue1D(0, 2, 0); }),
            "Table \"NoName(3,2)\" is not defined for 1D-interpolation\n(table defined for "
            "0D-interpolation).\n");
  const double id1 = reg(1, 0, "TestTable_2", "NoName");
  EXPECT_EQ(modelError([&] { tblValue1D(id1, 4, 0); }),
            "Table \"TestTable_2(4,3)\" is used for 1D-interpolation\nin column 4, which is out of "
            "range.\n");
  EXPECT_EQ(modelError([&] { tblValue2D(id1, 0, 0); }),
            "Table \"TestTable_2(4,3)\" is not defined for 2D-interpolation\n(table defined for "
            "1D-interpolation).\n");
  // An ID that is not a number or lies beyond the int range is refused, not
  // taken for table 0.
  EXPECT_EQ(modelError([] { tblValue1D(std::nan(""), 2, 0); }),
            "ID (= -2147483648) of a table is not in the range 0 .. 1\n");
  EXPECT_EQ(modelError([] { tblValue1D(-1e300, 2, 0); }),
            "ID (= -2147483648) of a table is not in the range 0 .. 1\n");
  EXPECT_EQ(modelError([] { tblValue1D(4294967296.0, 2, 0); }),
            "ID (= 2147483647) of a table is not in the range 0 .. 1\n");
}

TEST_F(Tables, MaximumNumberOfTables) {
  // Distinct arrays are distinct tables.
  std::vector<double> fine;
  for (int k = 0; k <= tblMaxTables; ++k) fine.insert(fine.end(), {0, 1, 1, 2.0 + k});
  for (int k = 0; k < tblMaxTables; ++k)
    ASSERT_EQ(reg(1, 0, "NoName", "NoName", &fine[4 * k], 2, 2, 0), k);
  EXPECT_EQ(
      modelError([&] { korTableInit(1, 0, "NoName", "NoName", &fine[4 * tblMaxTables], 2, 2, 0); }),
      "The maximum number of tables (= 800) is reached.\nNo more table memory is available\n");
  // A table registered again, also in a full store, keeps its ID.
  EXPECT_EQ(reg(1, 0, "NoName", "NoName", &fine[4 * 7], 2, 2, 0), 7);
  tblFreeAll();
  EXPECT_EQ(reg(1, 0, "NoName", "NoName", fine.data(), 2, 2, 0), 0);
}

TEST_F(Tables, RepeatedInitialisationsReuseTheirTables) {
  // A model that initialises many times (a trim, repeated runs in one
  // process) registers its tables every time.
  const double grid[] = {0, 1, 1, 3, 2, 7};
  const double other[] = {0, 1, 1, 3, 2, 7};
  for (int k = 0; k < 3 * tblMaxTables; ++k) {
    ASSERT_EQ(reg(1, 0, "NoName", "NoName", grid, 3, 2, 0), 0);
    ASSERT_EQ(reg(1, 1, "NoName", "NoName", grid, 3, 2, 0), 1);  // spline: another table
    ASSERT_EQ(reg(1, 0, "TestTable_1", "NoName"), 2);
  }
  EXPECT_EQ(reg(1, 0, "NoName", "NoName", other, 3, 2, 0), 3);
  EXPECT_EQ(lastTableId, 3);
  EXPECT_EQ(tblValue1D(0, 2, 1.5), 5.0);
  EXPECT_EQ(tblValue1D(0, 2, 0.5), 2.0);  // the interval cache was reset
}

TEST_F(Tables, TableFilesAreReadOnceAndNamesCopied) {
  tu::TempDir dir;
  const std::string path = dir.file("Tables.txt");
  tu::writeFile(path,
                "#1\n"
                "double tab1(3,2)\n0 0\n1 10\n2 40\n"
                "float tab2(2,2)\n0 1\n1 2\n"
                "double tab3(2,3)\n0 1 2\n1 3 6\n");
  MsgCapture out;
  char name[16] = "tab1";
  std::string upper = path;
  upper.replace(upper.size() - 10, 10, "TABLES.TXT");
  const double a = reg(1, 0, name, path.c_str());
  const double b = reg(1, 0, "tab3", upper.c_str());
  const std::string printed = out.text();
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
  EXPECT_TRUE(out.contains("\" loading (tables for interpolation)\n"));
  EXPECT_DOUBLE_EQ(tblValue1D(a, 2, 1.5), 25);
  EXPECT_DOUBLE_EQ(tblValue1D(b, 3, 0.5), 4);
  EXPECT_EQ(modelError([&] { korTableInit(1, 0, "tab2", path.c_str(), nullptr, 0, 0, 0); }),
            "Table matrix \"tab2\" has not the required datatype\n");
  EXPECT_EQ(modelError([&] { korTableInit(1, 0, "tab9", path.c_str(), nullptr, 0, 0, 0); }),
            "Matrix \"tab9\" not found on file \"" + path + "\".\n");
  EXPECT_NE(
      modelError([&] { korTableInit(1, 0, "x", dir.file("none.txt").c_str(), nullptr, 0, 0, 0); }),
      "");
  // The registered name is a copy: overwriting the caller's text changes
  // nothing.
  strcpy(name, "zzzz");
  EXPECT_STREQ(tables[0].tableName, "tab1");
}

TEST_F(Tables, Listing) {
  reg(1, 0, "TestTable_1", "NoName");
  const double rows[] = {0, 1, 1, 2};
  reg(1, 0, "NoName", "NoName", rows, 2, 2, 0);
  MsgCapture out;
  tblPrint();
  EXPECT_EQ(out.text(),
            " file name  table\n"
            " ________________\n"
            "\n"
            "            TestTable_1(6,2)\n"
            "                       (2,2)\n"
            " \n");
}

}  // namespace
