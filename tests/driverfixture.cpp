/*
 * Puts the process-wide message, driver and work state into a known condition for a test, steps a
 * run to its end, and reads signals back from result files. For a driver run, driverCleanStart
 * must come before allocateStartStates, because it resets the work space and the driver common
 * that holds the positions. startRun and then runToEnd follow. The numeric helpers at the end
 * touch no shared state and supply reference values.
 */
#include "tests/driverfixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "driver/classic.h"
#include "driver/msg.h"
#include "dsblock/dsblock.h"
#include "dsblock/work.h"
#include "integration/aadsbs.h"
#include "integration/drvcommon.h"
#include "methods/machconst.h"

namespace df {

// Each pointer must be null or an open stream on entry, because a non-null one is closed before it
// is replaced. Without TEXT_OUT the text stream stays as msgReset leaves it.
void freshMessageStreams(FILE** errorOut, FILE** textOut) {
  msgReset();
  if (*errorOut) std::fclose(*errorOut);
  *errorOut = std::tmpfile();
  msgState.errorStream = *errorOut;
  if (textOut) {
    if (*textOut) std::fclose(*textOut);
    *textOut = std::tmpfile();
    msgState.textStream = *textOut;
  }
}

void methodCleanStart(FILE** errorOut) {
  freshMessageStreams(errorOut);
  classicReset();
  drvCommonReset();
  drvSetMachineConstants();
}

void methodCleanStartOneStream(FILE** out) {
  freshMessageStreams(out);
  msgState.textStream = *out;
  classicReset();
  drvSetMachineConstants();
}

void driverCleanStart(FILE** textOut, FILE** errorOut) {
  freshMessageStreams(errorOut, textOut);
  classicReset();
  workReset();
  dsbReset();
  drvFreeStorage();
  drvCommonReset();
  drvSetMachineConstants();
  // This has to follow both drvCommonReset and drvSetMachineConstants, or the copy would be reset
  // or taken too early.
  driverCommon.UROUND = machineConstants.UROUND;
  driverCommon.IDBLO = 1;
}

void allocateStartStates(int nx) {
  int32_t e = 0;
  driverCommon.posX0 = workAllocateOne(nx, workDouble, &e);
  driverCommon.posXD0 = workAllocateOne(nx, workDouble, &e);
  driverCommon.posXScale = workAllocateOne(nx, workDouble, &e);
}

int startRun(DrvRowWriter writer) {
  int ierr = 0;
  drvSetRowWriter(writer);
  drvStartIntegration(&ierr);
  if (ierr != 0) return ierr;
  drvSetupGrid(&ierr);
  return ierr;
}

int runToEnd(DrvRowWriter writer, long maxCalls, int exhausted) {
  int status = 0;
  for (long call = 0; call < maxCalls; ++call) {
    aadsbs(&status);
    // A nonzero status returns before the writer is called, so the writer sees only calls that
    // left the run unfinished.
    if (status != 0) return status;
    writer();
  }
  return exhausted;
}

int signalColumn(const TrajectoryRecord* traj, const std::string& name) {
  char** names = static_cast<char**>(traj->name.data);
  const int32_t* info = static_cast<const int32_t*>(traj->info.data);
  for (int k = 0; k < traj->name.nrow; ++k) {
    std::string s = names[k];
    while (!s.empty() && s.back() == ' ') s.pop_back();
    // Info is stored by columns, so adding nrow reaches the second column: with 5 signals, the one
    // at k = 2 reads info[7].
    if (s == name) return info[k + traj->info.nrow];
  }
  return 0;
}

// COL counts from 1 and must not be 0. With 10 rows, row 4 and column -3 read d[4 + 2 * 10] =
// d[24] and negate it.
double signalValue(const TrajectoryRecord* traj, int row, int col) {
  const double* d = static_cast<const double*>(traj->data[1].data);
  return (col < 0 ? -1.0 : 1.0) *
         d[row + static_cast<long>(std::abs(col) - 1) * traj->data[1].nrow];
}

namespace {

// The last row at each of the times 0, 1, ..., LAST (-1 where none).
std::vector<int> gridRows(const TrajectoryRecord* traj, int last) {
  std::vector<int> rows(last + 1, -1);
  for (int i = 0; i < traj->data[1].nrow; ++i) {
    const double t = signalValue(traj, i, 1), k = std::round(t);
    // Later rows overwrite earlier ones: if rows 40 and 41 both have time 5, rows[5] ends as 41.
    if (std::fabs(t - k) < 1e-9 && k >= 0 && k <= last) rows[static_cast<int>(k)] = i;
  }
  return rows;
}

}  // namespace

void expectPlantAgrees(const TrajectoryRecord* a, const TrajectoryRecord* b, double bound) {
  const std::vector<int> ra = gridRows(a, 2000), rb = gridRows(b, 2000);
  const std::string plant = "steamPowerBoilerOpen1.Planta.";
  for (const char* v : {"vapor_pressure", "vapor_temp", "water_temp", "water_volume"}) {
    SCOPED_TRACE(v);
    const int ca = signalColumn(a, plant + v), cb = signalColumn(b, plant + v);
    // A failed ASSERT leaves the function at once, so column 0 never reaches signalValue.
    ASSERT_NE(ca, 0);
    ASSERT_NE(cb, 0);
    double worst = 0.0;
    for (int k = 0; k <= 2000; ++k) {
      ASSERT_GE(ra[k], 0) << k;
      ASSERT_GE(rb[k], 0) << k;
      const double x = signalValue(a, ra[k], ca), y = signalValue(b, rb[k], cb);
      worst = std::fmax(worst, std::fabs(x - y) / std::fabs(y));
    }
    EXPECT_LT(worst, bound);
  }
}

double pendulumPeriod(double g) {
  double a = 1.0, b = std::sqrt(0.5);
  for (int i = 0; i < 8; ++i) {
    const double m = 0.5 * (a + b);
    // B needs the old a, hence the new mean waits in m.
    b = std::sqrt(a * b);
    a = m;
  }
  return 4.0 * (M_PI / (2.0 * a)) / std::sqrt(g);
}

double rkDecayFactor(int p, double h) {
  double term = 1.0, sum = 1.0;
  for (int k = 1; k <= p; ++k) {
    // After pass k the term is (-h)^k / k!; p = 2 and h = 0.1 give 1 - 0.1 + 0.005 = 0.905.
    term *= -h / k;
    sum += term;
  }
  return sum;
}

}  // namespace df
