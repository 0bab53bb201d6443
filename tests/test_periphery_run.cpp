// End to end through an executable whose model delays a sine and integrates
// a time table (tests/periphery_model.cpp), simulated with RKFIX4: the
// delayed value against sin(t - 1), its integral against 1 - cos(t - 1),
// and every table time taken as an event, with the table's integral exact.
// RKFIX4 takes time events at communication points, so the table times lie
// on the grid.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "files/amat.h"
#include "files/atraj.h"
#include "tests/periphery_model.h"
#include "tests/testutil.h"

namespace {

// The signals of a result file by name, each with its values per row.
struct Result {
  std::vector<double> time;
  std::map<std::string, std::vector<double>> signal;
};

bool readResult(const std::string& path, Result* r) {
  TrajectoryRecord* t = atrajRead(path.c_str(), atrajDouble);
  if (!t) return false;
  const AmatMatrix& d2 = t->data[1];
  const double* data = static_cast<const double*>(d2.data);
  const int* info = static_cast<const int*>(t->info.data);
  char** names = static_cast<char**>(t->name.data);
  const int n = t->name.nrow;
  r->time.assign(data, data + d2.nrow);
  for (int i = 0; i < n; ++i) {
    const int matrix = info[i], column = info[n + i];
    if (matrix != 2) continue;
    std::vector<double>& v = r->signal[names[i]];
    const int c = std::abs(column) - 1;
    for (int row = 0; row < d2.nrow; ++row)
      v.push_back((column < 0 ? -1 : 1) * data[static_cast<long>(c) * d2.nrow + row]);
  }
  atrajFree(t);
  return true;
}

TEST(PeripheryRun, DelayedSineAndTimeTableWithRkfix4) {
  tu::TempDir dir;
  const tu::RunResult tmpl = tu::runProgram(dir.path(), {VANTREL_PERIPHERY_EXE, "-i"});
  ASSERT_EQ(tmpl.code, 0) << tmpl.out << tmpl.err;
  std::string input = tu::readFile(dir.file("dsin.txt"));
  for (const auto& s : std::vector<std::pair<std::string, std::string>>{{"StopTime", "3"},
                                                                        {"nInterval", "30"},
                                                                        {"MaxFixedStep", "0.01"},
                                                                        {"Algorithm", "14"},
                                                                        {"evgrid", "1"},
                                                                        {"lprec", "1"},
                                                                        {"levent", "1"}})
    input = tu::withSetting(input, s.first, s.second);
  tu::writeFile(dir.file("dsin.txt"), input);
  const tu::RunResult r = tu::runProgram(dir.path(), {VANTREL_PERIPHERY_EXE});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  Result res;
  ASSERT_TRUE(readResult(dir.file("dsres.mat"), &res)) << lastErrorMessage;
  const std::vector<double>& delayed = res.signal["delayed"];
  const std::vector<double>& x1 = res.signal["x1"];
  const std::vector<double>& x2 = res.signal["x2"];
  const std::vector<double>& table = res.signal["table"];
  ASSERT_EQ(delayed.size(), res.time.size());
  ASSERT_EQ(x2.size(), res.time.size());
  ASSERT_EQ(res.time.back(), 3.0);
  // The delayed sine: the reads at t - 1 meet the samples stored at the same
  // stage times a second earlier, so only rounding remains.
  double worstDelayed = 0.0, worstIntegral = 0.0;
  for (size_t k = 0; k < res.time.size(); ++k) {
    const double t = res.time[k];
    const double exact = t <= 1.0 ? 0.0 : std::sin(t - 1.0);
    const double integral = t <= 1.0 ? 0.0 : 1.0 - std::cos(t - 1.0);
    worstDelayed = std::max(worstDelayed, std::fabs(delayed[k] - exact));
    worstIntegral = std::max(worstIntegral, std::fabs(x1[k] - integral));
  }
  EXPECT_LT(worstDelayed, 1e-12);
  EXPECT_LT(worstIntegral, 1e-10);
  // Every interior table time is an event row; the jump gives rows with
  // both values at its time.
  const double* times = peripheryTable;
  const double* values = peripheryTable + peripheryTableRows;
  for (int i = 1; i < peripheryTableRows - 1; ++i) {
    bool found = false;
    for (size_t k = 0; k < res.time.size(); ++k)
      if (std::fabs(res.time[k] - times[i]) <= 1e-12 && table[k] == values[i]) found = true;
    EXPECT_TRUE(found) << "no row at table time " << times[i] << " with value " << values[i];
  }
  // The table is linear between events, so RKFIX4 integrates it exactly.
  double area = 0.0;
  for (int i = 1; i < peripheryTableRows; ++i)
    area += 0.5 * (values[i - 1] + values[i]) * (times[i] - times[i - 1]);
  EXPECT_NEAR(x2.back(), area, 1e-10);
}

}  // namespace
