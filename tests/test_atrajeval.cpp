// Trajectory access: evaluation of signals with events, splines and
// extrapolation, the abscissa range, row access and signal extraction, on
// trajectory files read in float and double precision.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/atraj.h"
#include "files/atrajeval.h"
#include "files/atrajrow.h"
#include "tests/testutil.h"

namespace {

using Info = std::array<int, 4>;
using Matrix = std::vector<std::vector<double>>;  // rows

std::string msg() { return lastErrorMessage; }

// A version 1.1 trajectory text file with the given names, dataInfo rows
// and data matrices.
std::string trajText(const std::vector<std::string>& names, const std::vector<Info>& info,
                     const std::vector<Matrix>& data) {
  size_t width = 1;
  for (const std::string& n : names) width = std::max(width, n.size());
  std::string s = "#1\nchar Aclass(3,11)\nAtrajectory\n1.1\nt\n\nchar name(" +
                  std::to_string(names.size()) + "," + std::to_string(width) + ")\n";
  for (const std::string& n : names) s += n + "\n";
  s += "\nchar description(0,0)\n\nint dataInfo(" + std::to_string(info.size()) + ",4)\n";
  for (const Info& r : info)
    s += std::to_string(r[0]) + " " + std::to_string(r[1]) + " " + std::to_string(r[2]) + " " +
         std::to_string(r[3]) + "\n";
  for (size_t k = 0; k < data.size(); ++k) {
    const Matrix& m = data[k];
    s += "\ndouble data_" + std::to_string(k + 1) + "(" + std::to_string(m.size()) + "," +
         std::to_string(m.empty() ? 2 : m[0].size()) + ")\n";
    for (const auto& row : m) {
      for (double v : row) {
        char b[40];
        std::snprintf(b, sizeof b, "%.17g ", v);
        s += b;
      }
      s += "\n";
    }
  }
  return s;
}

// Reads the trajectory text in the given precision (absent on failure).
TrajectoryRecord* readTraj(const tu::TempDir& dir, const std::string& text, int precision) {
  const std::string path = dir.file("traj.txt");
  tu::writeFile(path, text);
  TrajectoryRecord* t = atrajRead(path.c_str(), precision);
  EXPECT_NE(t, nullptr) << msg();
  return t;
}

// Evaluates the selected signals at t with the evaluation of the
// trajectory's precision; returns them as doubles (empty on failure).
std::vector<double> evalAt(TrajectoryRecord* t, double time, long n) {
  std::vector<double> out(n, 0.0);
  int rc;
  if (t->data[0].type == realMatrix) {
    std::vector<float> f(n, 0.0f);
    rc = atrajEvalR(t, time, f.data());
    for (long i = 0; i < n; ++i) out[i] = f[i];
  } else if (t->data[0].type == doubleRowMatrix) {
    rc = atrajEvalDrow(t, time, out.data());
  } else {
    rc = atrajEvalD(t, time, out.data());
  }
  if (rc != 0) {
    ADD_FAILURE() << "evaluation failed at " << time << ": " << msg();
    return {};
  }
  return out;
}

double eval1(TrajectoryRecord* t, double time) {
  std::vector<double> v = evalAt(t, time, 1);
  return v.empty() ? NAN : v[0];
}

const char* const kU[] = {"u"};

// Time, u over abscissa 0, 1, 1, 2 (an event at 1), linear, held outside.
std::string eventWalkText() {
  return trajText({"time", "u"}, {{0, 1, 0, 0}, {1, 2, 0, 0}},
                  {{{0, 0}, {1, 10}, {1, 20}, {2, 30}}});
}

}  // namespace

TEST(AtrajEval, EventWalkHoldsTheLeftLimitUntilTheEventIsTaken) {
  for (int precision : {atrajFloat, atrajDouble, atrajDoubleRow}) {
    SCOPED_TRACE(precision);
    tu::TempDir dir;
    TrajectoryRecord* t = readTraj(dir, eventWalkText(), precision);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(atrajEvalInit(t, kU, 1, 0.0), 0) << msg();
    int found = -1;
    EXPECT_EQ(atrajEvalEventTime(t, &found), 1.0);
    EXPECT_EQ(found, 1);
    struct Point {
      double t, u;
    };
    for (const Point& p : {Point{0.0, 0.0}, Point{0.5, 5.0}, Point{1.0, 10.0}, Point{1.5, 10.0}})
      EXPECT_DOUBLE_EQ(eval1(t, p.t), p.u) << "before the event, t = " << p.t;
    atrajEvalNextEvent(t);
    for (const Point& p : {Point{1.0, 20.0}, Point{1.5, 25.0}, Point{2.0, 30.0}, Point{3.0, 30.0}})
      EXPECT_DOUBLE_EQ(eval1(t, p.t), p.u) << "after the event, t = " << p.t;
    EXPECT_EQ(atrajEvalEventTime(t, &found), 2.0);
    EXPECT_EQ(found, 0);
    // Nothing more to step over.
    atrajEvalNextEvent(t);
    EXPECT_DOUBLE_EQ(eval1(t, 1.5), 25.0);

    // Built at the event time, the evaluator starts with the right limit.
    ASSERT_EQ(atrajEvalInit(t, kU, 1, 1.0), 0) << msg();
    EXPECT_DOUBLE_EQ(eval1(t, 1.0), 20.0);
    EXPECT_EQ(atrajEvalEventTime(t, &found), 2.0);
    EXPECT_EQ(found, 0);
    atrajFree(t);
  }
}

TEST(AtrajEval, TwoDataMatricesKeepTheirOwnEvents) {
  // a in data_1 jumps at 1, b in data_2 jumps at 2; the common abscissa.
  tu::TempDir dir;
  TrajectoryRecord* t =
      readTraj(dir,
               trajText({"time", "a", "b"}, {{0, 1, 0, 0}, {1, 2, 0, 0}, {2, 2, 0, 0}},
                        {{{0, 0}, {1, 1}, {1, 5}, {3, 7}}, {{0, 0}, {2, 20}, {2, 40}, {3, 50}}}),
               atrajDouble);
  ASSERT_NE(t, nullptr);
  const char* const names[] = {"a", "b"};
  ASSERT_EQ(atrajEvalInit(t, names, 2, 0.0), 0) << msg();
  int found = 0;
  EXPECT_EQ(atrajEvalEventTime(t, &found), 1.0);
  EXPECT_EQ(found, 1);
  std::vector<double> v = evalAt(t, 1.5, 2);
  EXPECT_DOUBLE_EQ(v[0], 1.0);   // a: left limit held
  EXPECT_DOUBLE_EQ(v[1], 15.0);  // b: still on its first segment
  atrajEvalNextEvent(t);
  EXPECT_EQ(atrajEvalEventTime(t, &found), 2.0);  // b's event stays pending
  EXPECT_EQ(found, 1);
  v = evalAt(t, 1.5, 2);
  EXPECT_DOUBLE_EQ(v[0], 5.5);
  EXPECT_DOUBLE_EQ(v[1], 15.0);
  v = evalAt(t, 2.5, 2);
  EXPECT_DOUBLE_EQ(v[1], 20.0);  // b: left limit held
  atrajEvalNextEvent(t);
  EXPECT_EQ(atrajEvalEventTime(t, &found), 3.0);
  EXPECT_EQ(found, 0);
  v = evalAt(t, 2.5, 2);
  EXPECT_DOUBLE_EQ(v[0], 6.5);
  EXPECT_DOUBLE_EQ(v[1], 45.0);
  atrajFree(t);
}

TEST(AtrajEval, SplineOrderOneIsTheBezierCurveOverThePolygon) {
  for (int precision : {atrajFloat, atrajDouble}) {
    SCOPED_TRACE(precision);
    tu::TempDir dir;
    TrajectoryRecord* t = readTraj(
        dir, trajText({"time", "u"}, {{0, 1, 0, 0}, {1, 2, 1, 0}}, {{{0, 0}, {1, 1}, {2, 0}}}),
        precision);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(atrajEvalInit(t, kU, 1, 0.0), 0) << msg();
    const double tol = precision == atrajFloat ? 1e-6 : 1e-13;
    EXPECT_NEAR(eval1(t, 0.0), 0.0, tol);
    EXPECT_NEAR(eval1(t, 0.5), 0.375, tol);
    EXPECT_NEAR(eval1(t, 1.0), 0.5, tol);  // the curve's midpoint, not the corner 1
    EXPECT_NEAR(eval1(t, 1.5), 0.375, tol);
    EXPECT_NEAR(eval1(t, 2.0), 0.0, tol);
    atrajFree(t);
  }
}

TEST(AtrajEval, HigherSplinesTouchThePolygonAndStayInsideItsRange) {
  // A zigzag polygon: every order passes through the first and last point
  // and the midpoints of the inner sides (the first piece runs from the
  // first point to the midpoint of the second side, the last one from the
  // midpoint of the last but one side to the last point), and stays within
  // the values' range.
  const Matrix pts = {{0, 0}, {1, 2}, {2, 1}, {3, 3}, {4, 0}, {5, 0.5}};
  for (int order = 1; order <= 4; ++order) {
    SCOPED_TRACE(order);
    tu::TempDir dir;
    TrajectoryRecord* t = readTraj(
        dir, trajText({"time", "u"}, {{0, 1, 0, 0}, {1, 2, order, 0}}, {pts}), atrajDouble);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(atrajEvalInit(t, kU, 1, 0.0), 0) << msg();
    EXPECT_NEAR(eval1(t, 0.0), 0.0, 1e-12);
    for (size_t i = 1; i + 2 < pts.size(); ++i) {
      const double mx = 0.5 * (pts[i][0] + pts[i + 1][0]), my = 0.5 * (pts[i][1] + pts[i + 1][1]);
      EXPECT_NEAR(eval1(t, mx), my, 1e-12) << "midpoint " << mx;
    }
    EXPECT_NEAR(eval1(t, 5.0), 0.5, 1e-12);
    for (int k = 0; k <= 500; ++k) {
      const double x = 0.01 * k;
      const double v = eval1(t, x);
      EXPECT_GE(v, -1e-12) << x;
      EXPECT_LE(v, 3.0 + 1e-12) << x;
    }
    // Smooth across a junction: the values left and right of the midpoint
    // at 2.5 agree to first order.
    EXPECT_NEAR(eval1(t, 2.5 - 1e-7), eval1(t, 2.5 + 1e-7), 1e-5);
    atrajFree(t);
  }
}

TEST(AtrajEval, ExtrapolationAndSign) {
  // Points (1, 10), (2, 20), (3, 40); column 3 holds the same values.
  const Matrix data = {{1, 10, 10}, {2, 20, 20}, {3, 40, 40}};
  struct Case {
    int extrapolation, column;
    double before, after;  // at t = 0 and t = 4
  } cases[] = {
      {-1, 2, 10, 40}, {0, 2, 10, 40}, {1, 2, 0, 60}, {0, -3, -10, -40}, {1, -3, 0, -60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.extrapolation) + " " + std::to_string(c.column));
    tu::TempDir dir;
    TrajectoryRecord* t = readTraj(
        dir, trajText({"time", "u"}, {{0, 1, 0, 0}, {1, c.column, 0, c.extrapolation}}, {data}),
        atrajDouble);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(atrajEvalInit(t, kU, 1, 0.0), 0) << msg();
    EXPECT_DOUBLE_EQ(eval1(t, 0.0), c.before);
    EXPECT_DOUBLE_EQ(eval1(t, 2.5), c.column > 0 ? 30.0 : -30.0);
    EXPECT_DOUBLE_EQ(eval1(t, 4.0), c.after);
    atrajFree(t);
  }
}

TEST(AtrajEval, MissingSignalsAreListedAndGiveZero) {
  tu::TempDir dir;
  TrajectoryRecord* t = readTraj(dir, eventWalkText(), atrajDouble);
  ASSERT_NE(t, nullptr);
  const char* const names[] = {"nope", "u", "zz"};
  EXPECT_EQ(atrajEvalInit(t, names, 3, 0.0), 1);
  EXPECT_EQ(msg(), "   nope\n   zz\n");
  std::vector<double> v = evalAt(t, 0.5, 3);
  EXPECT_EQ(v, (std::vector<double>{0.0, 5.0, 0.0}));
  // All signals when no names are given: time and u.
  ASSERT_EQ(atrajEvalInit(t, nullptr, 0, 0.0), 0) << msg();
  EXPECT_EQ(evalAt(t, 0.5, 2), (std::vector<double>{0.5, 5.0}));
  // A long list is cut below 495 characters, a whole line at a time.
  std::vector<std::string> many;
  std::vector<const char*> ptrs;
  for (int i = 0; i < 60; ++i) many.push_back("missing_signal_" + std::to_string(i));
  for (const std::string& s : many) ptrs.push_back(s.c_str());
  EXPECT_EQ(atrajEvalInit(t, ptrs.data(), 60, 0.0), 1);
  const std::string list = msg();
  EXPECT_LT(list.size(), 495u);
  EXPECT_EQ(list.substr(0, 23), "   missing_signal_0\n   ") << list;
  EXPECT_EQ(list.back(), '\n');
  atrajFree(t);
}

TEST(AtrajEval, RefusedTrajectoriesAndEvaluationWithoutEvaluator) {
  // Two data matrices of different storage types.
  TrajectoryRecord* t = atrajNew(2, atrajDouble);
  ASSERT_NE(t, nullptr);
  t->data[0].type = realMatrix;
  EXPECT_EQ(atrajEvalInit(t, kU, 1, 0.0), 2);
  EXPECT_EQ(msg(), "Trajectory has different precisions for its data matrices.\n");
  t->data[0].type = integerMatrix;
  EXPECT_EQ(atrajEvalInit(t, kU, 1, 0.0), 2);
  EXPECT_EQ(msg(),
            "Trajectory data has not real or double precision type\n(data_1.type = "
            "\"integerMatrix\").\n");
  // After a failed build, and before any build, evaluation fails and leaves
  // the outputs alone.
  double out[2] = {7.0, 7.0};
  EXPECT_EQ(atrajEvalD(t, 0.0, out), 1);
  EXPECT_EQ(out[0], 7.0);
  atrajFree(t);
  t = atrajNew(1, atrajDouble);
  EXPECT_EQ(atrajEvalD(t, 0.0, out), 1);
  EXPECT_EQ(out[0], 7.0);
  int found = 5;
  EXPECT_EQ(atrajEvalEventTime(t, &found), 0.0);
  EXPECT_EQ(found, 0);
  atrajFree(t);
  EXPECT_EQ(atrajEvalInit(nullptr, kU, 1, 0.0), 2);
  EXPECT_EQ(msg(), "Argument traj=Null of function atrajEvalInit.\n");

  // The evaluation of the other precision is refused with zero outputs.
  tu::TempDir dir;
  t = readTraj(dir, eventWalkText(), atrajFloat);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(atrajEvalInit(t, kU, 1, 0.0), 0);
  out[0] = 7.0;
  EXPECT_EQ(atrajEvalD(t, 0.5, out), 1);
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(msg(), "Signal \"u\" has not type \"doubleMatrix\".\n");
  EXPECT_EQ(atrajEvalInit(t, kU, 0, 0.0), 2);
  EXPECT_EQ(msg(), "Argument nname=0 is wrong.\n");
  atrajFree(t);
}

TEST(AtrajAccess, NamesAndAbscissaRange) {
  tu::TempDir dir;
  // One data matrix in float storage; two with an empty data_1.
  TrajectoryRecord* t =
      readTraj(dir, trajText({"time", "u"}, {{0, 1, 0, 0}, {1, 2, 0, 0}}, {{{0.5, 1}, {2.25, 3}}}),
               atrajFloat);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(atrajGetTfirst(t), 0.5);
  EXPECT_EQ(atrajGetTlast(t), 2.25);
  EXPECT_EQ(atrajGetNname(t), 2);
  EXPECT_STREQ(atrajGetName(t, 1), "u");
  EXPECT_EQ(atrajGetName(t, 2), nullptr);
  EXPECT_EQ(atrajGetDescription(t, 0), nullptr);
  atrajFree(t);
  t = readTraj(dir,
               trajText({"time", "p", "x"}, {{0, 1, 0, 0}, {1, 2, 0, 0}, {2, 2, 0, 0}},
                        {{}, {{-1, 4}, {3, 5}}}),
               atrajDouble);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(atrajGetTfirst(t), -1.0);
  EXPECT_EQ(atrajGetTlast(t), 3.0);
  atrajFree(t);
  EXPECT_EQ(atrajGetTfirst(nullptr), 0.0);
}

// ---------------------------------------------------------------------------
// Row access
// ---------------------------------------------------------------------------

namespace {

// A result-file-like trajectory: time, p (constant in data_1), x, minus_x.
std::string resultText() {
  return trajText({"time", "p", "x", "minus_x"},
                  {{0, 1, 0, 0}, {1, 2, 0, 0}, {2, 2, 0, 0}, {2, -2, 0, 0}},
                  {{{0, 3.5}, {4, 3.5}}, {{0, 1}, {1, 2}, {2, 4}, {3, 8}, {4, 16}}});
}

}  // namespace

TEST(AtrajRow, RowsOfAResultTrajectory) {
  tu::TempDir dir;
  TrajectoryRecord* t = readTraj(dir, resultText(), atrajDouble);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(atrajGetNrow(t), 5);
  double row[4] = {0, 0, 0, 0};
  ASSERT_EQ(atrajGetRowD(t, 3, row), 0) << msg();
  EXPECT_EQ(std::vector<double>(row, row + 4), (std::vector<double>{3, 3.5, 8, -8}));
  struct Case {
    long irow, start, end;
    const char* text;  // null: accepted
  } cases[] = {
      {5, 0, 4, "irow=5 of atrajGetRow is not in range 0..4.\n"},
      {-1, 0, 4, "irow=-1 of atrajGetRow is not in range 0..4.\n"},
      {0, 2, 1, "Index to atrajGetRow{D,R}sub 2..1 is must be increasing.\n"},
      {0, -1, 2, "Index to atrajGetRow{D,R}sub -1..2 is not in range 0..4.\n"},
      {0, 1, 5, "Index to atrajGetRow{D,R}sub 1..5 is not in range 0..4.\n"},
      {4, 2, 4, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.irow) + " " + std::to_string(c.start));
    double out[4] = {9, 9, 9, 9};
    const int rc = atrajGetRowDsub(t, c.irow, out, c.start, c.end);
    if (c.text) {
      EXPECT_EQ(rc, 1);
      EXPECT_EQ(msg(), c.text);
    } else {
      ASSERT_EQ(rc, 0) << msg();
      EXPECT_EQ(out[0], 16.0);
      EXPECT_EQ(out[1], -16.0);
      EXPECT_EQ(out[2], 9.0);  // nothing beyond end - start values
    }
  }
  // Float access to double storage is refused instead of reading floats.
  float f[4];
  EXPECT_EQ(atrajGetRowR(t, 0, f), 1);
  EXPECT_EQ(msg(), "Signal \"time\" has not type \"realMatrix\".\n");
  atrajFree(t);

  // The float version on float storage.
  t = readTraj(dir, resultText(), atrajFloat);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(atrajGetRowR(t, 4, f), 0) << msg();
  EXPECT_EQ(std::vector<float>(f, f + 4), (std::vector<float>{4, 3.5f, 16, -16}));
  EXPECT_EQ(atrajGetRowD(t, 0, row), 1);
  atrajFree(t);

  // A foreign file whose data_1 has no rows: its signal has no value.
  t = readTraj(dir,
               trajText({"time", "p", "x"}, {{0, 1, 0, 0}, {1, 2, 0, 0}, {2, 2, 0, 0}},
                        {{}, {{0, 1}, {1, 2}}}),
               atrajDouble);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(atrajGetRowDsub(t, 1, row, 0, 3), 1);
  EXPECT_EQ(msg(), "Matrix \"data_1\" of the trajectory has no rows: signal \"p\" has no value.\n");
  row[0] = row[1] = 0;
  ASSERT_EQ(atrajGetRowDsub(t, 1, row, 2, 3), 0) << msg();
  EXPECT_EQ(row[0], 2.0);
  atrajFree(t);

  TrajectoryRecord* three = atrajNew(3, atrajDouble);
  EXPECT_EQ(atrajGetNrow(three), -1);
  EXPECT_EQ(msg(), "Function atrajGetRow requires traj.nData=1 or 2 and not =3.\n");
  atrajFree(three);
}

// ---------------------------------------------------------------------------
// Signal extraction
// ---------------------------------------------------------------------------

TEST(AtrajExtract, StoredPointsAreReturnedDirectlyOrCopied) {
  tu::TempDir dir;
  TrajectoryRecord* t = readTraj(dir, resultText(), atrajDouble);
  ASSERT_NE(t, nullptr);
  long n = 0;
  double *x = nullptr, *y = nullptr;
  ASSERT_EQ(atrajGetSignalD(t, "x", &n, &x, &y), 0) << msg();
  EXPECT_EQ(n, 5);
  EXPECT_EQ(x, static_cast<double*>(t->data[1].data));  // the stored columns
  EXPECT_EQ(y, static_cast<double*>(t->data[1].data) + 5);
  ASSERT_EQ(atrajGetSignalD(t, "minus_x", &n, &x, &y), 1) << msg();
  EXPECT_EQ(std::vector<double>(y, y + n), (std::vector<double>{-1, -2, -4, -8, -16}));
  EXPECT_EQ(std::vector<double>(x, x + n), (std::vector<double>{0, 1, 2, 3, 4}));
  std::free(x);
  std::free(y);
  // A window keeps the last 2 s of the time series, always resampled.
  atrajSetNpoints(t, 3);
  ASSERT_EQ(atrajGetXYDcore(t, "time", 0, "x", 2, &n, &x, &y, 2.0), 1) << msg();
  EXPECT_EQ(std::vector<double>(x, x + n), (std::vector<double>{2, 3, 4}));
  EXPECT_EQ(std::vector<double>(y, y + n), (std::vector<double>{4, 8, 16}));
  std::free(x);
  std::free(y);
  EXPECT_EQ(atrajGetXYD(t, "nope", "x", &n, &x, &y), 2);
  EXPECT_EQ(msg(), "Signal \"nope\" is not contained in trajectory.\n");
  EXPECT_EQ(x, nullptr);
  atrajFree(t);
}

TEST(AtrajExtract, ResamplingGivesBothLimitsAtEachEvent) {
  // A spline signal is always resampled; npoints 3 over [0, 2] with an
  // event at 1: 0, 1 before, 1 after, 2 (the grid point 1 is not repeated).
  for (int precision : {atrajFloat, atrajDouble, atrajDoubleRow}) {
    SCOPED_TRACE(precision);
    tu::TempDir dir;
    TrajectoryRecord* t = readTraj(dir,
                                   trajText({"time", "u"}, {{0, 1, 0, 0}, {1, 2, 1, 0}},
                                            {{{0, 0}, {1, 10}, {1, 20}, {2, 30}}}),
                                   precision);
    ASSERT_NE(t, nullptr);
    atrajSetNpoints(t, 3);
    atrajSetNpoints(t, 1);  // ignored
    ASSERT_EQ(t->npoints, 3);
    long n = 0;
    std::vector<double> xs, ys;
    if (precision == atrajFloat) {
      float *x = nullptr, *y = nullptr;
      ASSERT_EQ(atrajGetSignalR(t, "u", &n, &x, &y), 1) << msg();
      xs.assign(x, x + n);
      ys.assign(y, y + n);
      std::free(x);
      std::free(y);
    } else {
      double *x = nullptr, *y = nullptr;
      ASSERT_EQ(atrajGetSignalD(t, "u", &n, &x, &y), 1) << msg();
      xs.assign(x, x + n);
      ys.assign(y, y + n);
      std::free(x);
      std::free(y);
    }
    EXPECT_EQ(xs, (std::vector<double>{0, 1, 1, 2}));
    EXPECT_EQ(ys, (std::vector<double>{0, 10, 20, 30}));
    atrajFree(t);
  }
}

TEST(AtrajExtract, ManyEventsWithFewPointsStayInsideTheArrays) {
  // x in data_1 jumps at every integer 1..150, y in data_2 at every
  // half-integer 0.5..149.5; two sample points. Every event gives its left
  // and right value; the evaluator still starts at the beginning.
  Matrix d1 = {{0, 0}}, d2 = {{0, 0}};
  for (int k = 1; k <= 150; ++k) {
    d1.push_back({double(k), double(k - 1)});
    d1.push_back({double(k), double(k)});
    d2.push_back({k - 0.5, -(k - 1.0)});
    d2.push_back({k - 0.5, -double(k)});
  }
  d1.push_back({151, 150});
  d2.push_back({151, -150});
  tu::TempDir dir;
  TrajectoryRecord* t = readTraj(
      dir, trajText({"time", "x", "y"}, {{0, 1, 0, 0}, {1, 2, 0, 0}, {2, 2, 0, 0}}, {d1, d2}),
      atrajDouble);
  ASSERT_NE(t, nullptr);
  atrajSetNpoints(t, 2);
  long n = 0;
  double *x = nullptr, *y = nullptr;
  ASSERT_EQ(atrajGetXYD(t, "x", "y", &n, &x, &y), 1) << msg();
  ASSERT_EQ(n, 2 + 2 * 300);
  EXPECT_EQ(x[0], 0.0);
  EXPECT_EQ(y[0], 0.0);
  // At 0.5: y jumps, x is 0 on its first segment.
  EXPECT_EQ(x[1], 0.0);
  EXPECT_EQ(y[1], 0.0);
  EXPECT_EQ(y[2], -1.0);
  // At 1: x jumps from 0 to 1.
  EXPECT_EQ(x[3], 0.0);
  EXPECT_EQ(x[4], 1.0);
  EXPECT_EQ(x[n - 1], 150.0);
  EXPECT_EQ(y[n - 1], -150.0);
  std::free(x);
  std::free(y);
  atrajFree(t);
}
