// Time tables: intervals that move only at events, the next table time
// announced as a time event, jumps, the hold / linear / periodic
// extrapolation with its start time and period shift, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "equations/tbl.h"
#include "files/amat.h"
#include "model/mdlentry.h"
#include "source/dsblock5/timeevents.h"
#include "tests/eqcapture.h"

namespace {

void clean(double startTime = 0.0) {
  tblFreeAll();
  evtTimeEventsReset();
  modelState.eventFlag = 0;
  modelState.modelStartTime = startTime;
}

// The time event announced since the last call (1e37: none).
double announced() {
  const double t = timeEvents.nextTimeEvent;
  evtTimeEventsReset();
  return t;
}

// Value of an extrapolating table, in event mode when EVENT is set.
double valueAt(double id, double t, bool event) {
  modelState.eventFlag = event ? 1 : 0;
  const double v = tblTimeValueExtrapolation(static_cast<int>(id), 2, t);
  modelState.eventFlag = 0;
  return v;
}

// Times 0, 1, 1, 2 (a jump at 1), column-wise data.
const double kJump[8] = {0, 1, 1, 2, 0, 10, 20, 30};

TEST(TimeTable, JumpTakenOnlyInTheEvent) {
  clean();
  for (double type : {0.0, 1.0}) {
    const double id = tblTimeInit(0.0, type, nullptr, nullptr, kJump, 4, 2, 1);
    EXPECT_EQ(announced(), 1.0);
    EXPECT_DOUBLE_EQ(tblTimeValue(id, 2, 0.5, 0), 5.0);
    EXPECT_DOUBLE_EQ(tblTimeValue(id, 2, 1.0, 0), 10.0);  // no event: the left limit
    EXPECT_EQ(announced(), 1e37);
    EXPECT_DOUBLE_EQ(tblTimeValue(id, 2, 1.0, 1), 20.0);  // the event moves past both 1s
    EXPECT_EQ(announced(), 1e37);                         // 2 is the last table time
    EXPECT_DOUBLE_EQ(tblTimeValue(id, 2, 1.5, 0), 25.0);
    EXPECT_DOUBLE_EQ(tblTimeValue(id, 2, 3.0, 1), 40.0);  // the last interval continues
  }
  clean();
}

TEST(TimeTable, EventBeforeTheTableTimeAnnouncesItAgain) {
  clean();
  const double times[6] = {0, 1, 2, 0, 1, 4};
  const double id = tblTimeInit(0.0, 0, nullptr, nullptr, times, 3, 2, 1);
  announced();
  EXPECT_DOUBLE_EQ(tblTimeValue(id, 2, 0.5, 1), 0.5);
  EXPECT_EQ(announced(), 1.0);
  // Within the relative tolerance of 1e-6 the table time counts as reached.
  EXPECT_NEAR(tblTimeValue(id, 2, 1.0 - 1e-7, 1), 1.0 - 3e-7, 1e-12);
  EXPECT_EQ(announced(), 1e37);  // 2 is the last table time
  // Initialised in the middle: the interval of that time, its end announced.
  const double late = tblTimeInit(1.5, 0, nullptr, nullptr, times, 3, 2, 1);
  EXPECT_EQ(announced(), 1e37);  // the interval (1, 2) ends at the last time
  EXPECT_DOUBLE_EQ(tblTimeValue(late, 2, 1.5, 0), 2.5);
  clean();
}

// A table that ends in a jump holds the value after the jump, for linear
// interpolation and for splines; a spline does not look across a jump.
TEST(TimeTable, TableEndingInAJumpAndSplinesAroundJumps) {
  clean();
  const double ending[6] = {0, 1, 1, 0, 10, 20};
  for (double type : {0.0, 1.0}) {
    const double id = tblTimeInit(0.0, type, nullptr, nullptr, ending, 3, 2, 1);
    EXPECT_DOUBLE_EQ(tblTimeValue(id, 2, 1.0, 1), 20.0) << type;
    EXPECT_DOUBLE_EQ(tblTimeValue(id, 2, 5.0, 1), 20.0) << type;
  }
  // Spline over 0, 1, 2 | 2, 3, 4: each run is interpolated on its own; a
  // quadratic run is not exact for Akima, but it meets every point.
  const double runs[12] = {0, 1, 2, 2, 3, 4, 0, 1, 4, 100, 101, 102};
  const double id = tblTimeInit(0.0, 1, nullptr, nullptr, runs, 6, 2, 1);
  for (double t = 0.0; t < 4.0; t += 0.25) {
    const double v = tblTimeValue(id, 2, t, 1);
    EXPECT_TRUE(std::isfinite(v)) << t;
    if (t == 1.0) {
      EXPECT_DOUBLE_EQ(v, 1.0);
    }
    if (t == 2.0) {
      EXPECT_DOUBLE_EQ(v, 100.0);
    }
    if (t > 2.0) {
      EXPECT_DOUBLE_EQ(v, 98.0 + t);  // the second run is a straight line
    }
  }
  clean();
}

// Without jumps a spline time table is Akima's spline of the whole table,
// the one the 1D table gives: its end derivatives need the slopes two
// intervals to either side, and no farther, on uneven times.
TEST(TimeTable, SplineWithoutJumpsIsTheTablesAkimaSpline) {
  clean();
  const int n = 40;
  std::vector<double> table(2 * n);
  for (int i = 0; i < n; ++i) {
    table[i] = i + 0.3 * std::sin(i);
    table[n + i] = std::cos(0.7 * i) + 0.01 * i * i;
  }
  const double timeId = tblTimeInit(0.0, 1, nullptr, nullptr, table.data(), n, 2, 1);
  const double oneD = korTableInit(1, 1, nullptr, nullptr, table.data(), n, 2, 1);
  for (double t = 0.0; t < table[n - 1]; t += 0.13) {
    const double v = tblTimeValue(timeId, 2, t, 1);
    EXPECT_NEAR(v, tblValue1D(oneD, 2, t), 1e-13) << t;
  }
  clean();
}

TEST(TimeTableExtrapolation, HoldWithStartTime) {
  clean();
  const double table[6] = {0, 1, 2, 1, 2, 3};
  const double id = tblTimeInitExtrapolation(99.0, 10.0, 0, 0, nullptr, nullptr, table, 3, 2, 1);
  EXPECT_EQ(announced(), 10.0);
  EXPECT_EQ(valueAt(id, 5.0, false), 0.0);
  EXPECT_EQ(valueAt(id, 5.0, true), 0.0);
  EXPECT_EQ(announced(), 10.0);
  EXPECT_EQ(valueAt(id, 10.0, true), 1.0);
  EXPECT_EQ(announced(), 11.0);
  EXPECT_DOUBLE_EQ(valueAt(id, 10.5, false), 1.5);
  EXPECT_EQ(valueAt(id, 11.0, true), 2.0);
  EXPECT_EQ(announced(), 12.0);
  EXPECT_EQ(valueAt(id, 12.0, true), 3.0);
  EXPECT_EQ(announced(), 1e37);
  EXPECT_EQ(valueAt(id, 20.0, false), 3.0);  // held
  // Table times from 1: before the first one the first value is held.
  const double later[4] = {1, 2, 5, 7};
  const double id2 = tblTimeInitExtrapolation(0.0, 0.0, 0, 0, nullptr, nullptr, later, 2, 2, 1);
  EXPECT_EQ(announced(), 1.0);
  EXPECT_EQ(valueAt(id2, 0.5, false), 5.0);
  EXPECT_EQ(valueAt(id2, 1.0, true), 5.0);
  EXPECT_EQ(announced(), 2.0);
  clean();
}

TEST(TimeTableExtrapolation, LinearContinuesTheLastInterval) {
  clean();
  const double table[6] = {0, 1, 2, 0, 1, 3};
  const double id = tblTimeInitExtrapolation(0.0, 0.0, 0, 1, nullptr, nullptr, table, 3, 2, 1);
  EXPECT_EQ(announced(), 1.0);
  EXPECT_EQ(valueAt(id, 1.0, true), 1.0);
  EXPECT_EQ(announced(), 2.0);
  EXPECT_EQ(valueAt(id, 2.0, true), 3.0);
  EXPECT_EQ(announced(), 1e37);
  EXPECT_DOUBLE_EQ(valueAt(id, 3.0, false), 5.0);
  clean();
}

TEST(TimeTableExtrapolation, PeriodicShiftsByWholePeriods) {
  clean();
  const double table[6] = {0, 1, 2, 0, 1, 0};
  const double id = tblTimeInitExtrapolation(0.0, 0.0, 0, 2, nullptr, nullptr, table, 3, 2, 1);
  EXPECT_EQ(announced(), 1.0);
  EXPECT_EQ(valueAt(id, 1.0, true), 1.0);
  EXPECT_EQ(announced(), 2.0);
  EXPECT_EQ(valueAt(id, 2.0, true), 0.0);  // a new period: shift 2
  EXPECT_EQ(tables[static_cast<int>(id)].periodShift, 2.0);
  EXPECT_EQ(announced(), 3.0);
  EXPECT_DOUBLE_EQ(valueAt(id, 2.5, false), 0.5);
  EXPECT_EQ(valueAt(id, 5.0, true), 1.0);  // local time 1
  EXPECT_EQ(tables[static_cast<int>(id)].periodShift, 4.0);
  EXPECT_EQ(announced(), 6.0);
  // Started in the middle of a later period.
  clean(7.5);
  const double id2 = tblTimeInitExtrapolation(0.0, 0.0, 0, 2, nullptr, nullptr, table, 3, 2, 1);
  EXPECT_EQ(tables[static_cast<int>(id2)].periodShift, 6.0);
  EXPECT_EQ(announced(), 8.0);
  EXPECT_DOUBLE_EQ(valueAt(id2, 7.5, false), 0.5);
  clean();
}

// A table of one row is a constant: no table time ahead is announced (but
// the first one, held from before it), and nothing past the row is read
// (the table is a heap block of exactly one row, for the sanitizer build).
TEST(TimeTableExtrapolation, OneRowIsAConstant) {
  struct Case {
    int extrapolation, colWise;
    double time;      // the row's table time
    double announce;  // at the start time 0
  } cases[] = {
      {0, 0, 0.0, 1e37}, {0, 1, 0.0, 1e37}, {0, 0, 3.0, 3.0},  {1, 0, 0.0, 1e37},
      {1, 1, 0.0, 1e37}, {2, 0, 0.0, 1e37}, {2, 1, 0.0, 1e37}, {2, 1, 3.0, 1e37},
  };
  for (const Case& c : cases) {
    clean();
    std::vector<double> row = {c.time, 5.0};
    const double id = tblTimeInitExtrapolation(0.0, 0.0, 0, c.extrapolation, nullptr, nullptr,
                                               row.data(), 1, 2, c.colWise);
    EXPECT_EQ(announced(), c.announce) << c.extrapolation << " " << c.colWise << " " << c.time;
    EXPECT_EQ(valueAt(id, 0.0, false), 5.0);
    EXPECT_EQ(valueAt(id, 4.0, true), 5.0);
    EXPECT_EQ(valueAt(id, 4.5, false), 5.0);
  }
  clean();
}

TEST(TimeTableExtrapolation, RefusalsAndLimits) {
  clean();
  const double table[6] = {0, 1, 2, 0, 1, 0};
  amatReset();
  const std::string report = modelErrorReport(
      [&] { tblTimeInitExtrapolation(0.0, 0.0, 0, 3, nullptr, nullptr, table, 3, 2, 1); });
  EXPECT_EQ(std::string(lastErrorMessage),
            "Extrapolation argument for table \"NoName(3,2)\"\nis 3, which is wrong (should be "
            "0, 1 or 2).\n");
  EXPECT_NE(report.find("is 3, which is wrong"), std::string::npos);
  EXPECT_EQ(lastTableId, -1);  // the refused table is not kept

  const double id = tblTimeInit(0.0, 0, nullptr, nullptr, table, 3, 2, 1);
  EXPECT_EQ(tblTimeMin(static_cast<int>(id)), 0.0);
  EXPECT_EQ(tblTimeMax(static_cast<int>(id)), 2.0);
  amatReset();
  EXPECT_EQ(tblTimeMax(4), 0.0);
  EXPECT_EQ(std::string(lastErrorMessage), "ID (= 4) of a table is not in the range 0 .. 0\n");
  modelErrorReport([&] { tblTimeValue(id, 3, 0.0, 0); });
  EXPECT_EQ(std::string(lastErrorMessage),
            "Table \"NoName(3,2)\" is used for time-interpolation\nin column 3, which is out of "
            "range.\n");
  const double oneD = korTableInit(1, 0, nullptr, nullptr, table, 3, 2, 1);
  modelErrorReport([&] { tblTimeValue(oneD, 2, 0.0, 0); });
  EXPECT_EQ(std::string(lastErrorMessage),
            "Table \"NoName(3,2)\" is not defined for time-interpolation\n(table defined for "
            "1D-interpolation).\n");
  clean();
}

}  // namespace
