// End to end through an executable whose model delays a sine and integrates
// a time table (tests/periphery_model.cpp), simulated with a fixed-step and
// a variable-step method: the delayed value against sin(t - 1), its
// integral against 1 - cos(t - 1), and every table time taken as an event,
// with the table's integral exact.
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

// One run of the fixture per integration method:
// - RKFIX4 takes time events at communication points, so the table times
//   lie on its grid, and integrates the table, linear between events,
//   exactly.
// - DASSL chooses its steps (up to a quarter second here), rejects some and
//   evaluates again at earlier times, so the delay drops samples, and stops
//   at the announced table times. Between its samples the delay
//   interpolates linearly: h^2/12 of |sin''| <= 1 per unit time bounds the
//   error of the integral of the delayed sine by 0.01.
// The rows of the result are communication points and events, whose
// evaluations store their samples: the reads a second later meet those
// samples, so the delayed value in the rows is exact up to rounding.
struct RunCase {
  const char* method;
  std::vector<std::pair<std::string, std::string>> settings;
  double delayedBound, integralBound, areaBound;
};

TEST(PeripheryRun, DelayedSineAndTimeTable) {
  const RunCase cases[] = {
      {"RKFIX4",
       {{"Algorithm", "14"}, {"MaxFixedStep", "0.01"}, {"evgrid", "1"}},
       1e-12,
       1e-10,
       1e-10},
      {"DASSL", {{"Algorithm", "8"}, {"Tolerance", "1e-6"}}, 1e-12, 1e-2, 1e-5},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.method);
    tu::TempDir dir;
    const tu::RunResult tmpl = tu::runProgram(dir.path(), {VANTREL_PERIPHERY_EXE, "-i"});
    ASSERT_EQ(tmpl.code, 0) << tmpl.out << tmpl.err;
    std::string input = tu::readFile(dir.file("dsin.txt"));
    std::vector<std::pair<std::string, std::string>> settings = {
        {"StopTime", "3"}, {"nInterval", "30"}, {"lprec", "1"}, {"levent", "1"}};
    settings.insert(settings.end(), c.settings.begin(), c.settings.end());
    for (const auto& s : settings) input = tu::withSetting(input, s.first, s.second);
    tu::writeFile(dir.file("dsin.txt"), input);
    const tu::RunResult r = tu::runProgram(dir.path(), {VANTREL_PERIPHERY_EXE});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    ASSERT_NE(r.out.find("integration method " + std::string(c.method)), std::string::npos)
        << r.out;
    Result res;
    ASSERT_TRUE(readResult(dir.file("dsres.mat"), &res)) << lastErrorMessage;
    const std::vector<double>& delayed = res.signal["delayed"];
    const std::vector<double>& x1 = res.signal["x1"];
    const std::vector<double>& x2 = res.signal["x2"];
    const std::vector<double>& table = res.signal["table"];
    ASSERT_EQ(delayed.size(), res.time.size());
    ASSERT_EQ(x2.size(), res.time.size());
    ASSERT_EQ(res.time.back(), 3.0);
    // The delayed sine and its integral.
    double worstDelayed = 0.0, worstIntegral = 0.0;
    for (size_t k = 0; k < res.time.size(); ++k) {
      const double t = res.time[k];
      const double exact = t <= 1.0 ? 0.0 : std::sin(t - 1.0);
      const double integral = t <= 1.0 ? 0.0 : 1.0 - std::cos(t - 1.0);
      worstDelayed = std::max(worstDelayed, std::fabs(delayed[k] - exact));
      worstIntegral = std::max(worstIntegral, std::fabs(x1[k] - integral));
    }
    EXPECT_LT(worstDelayed, c.delayedBound);
    EXPECT_LT(worstIntegral, c.integralBound);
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
    // The table's integral, exact for a piecewise linear function.
    double area = 0.0;
    for (int i = 1; i < peripheryTableRows; ++i)
      area += 0.5 * (values[i - 1] + values[i]) * (times[i] - times[i - 1]);
    EXPECT_NEAR(x2.back(), area, c.areaBound);
  }
}

}  // namespace
