// The boiler with EULER at the example's step (0.005 s) over its first 20 s
// (five state events), with and without the event anticipation, against
// RKFIX4 at a tenth of the step. Each run goes through the driver's road
// (model start-up, initial values, grid, main loop) in a child process of
// its own, so every run starts from clean process-wide state.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/msg.h"
#include "driver/simmain.h"
#include "dsblock/dsblock.h"
#include "dsblock/work.h"
#include "equations/blockwrap.h"
#include "files/dsin.h"
#include "files/vartab.h"
#include "integration/aadsbs.h"
#include "integration/drvcommon.h"
#include "integration/integrator.h"
#include "integration/ivc.h"
#include "methods/machconst.h"
#include "model/vartable.h"
#include "source/dsblock5/anticipation.h"
#include "tests/testutil.h"

namespace {

constexpr double kStop = 20.0;

struct Outcome {
  std::vector<double> stateEvents;          // times of the state events
  std::vector<std::vector<double>> states;  // x at t = 0, 1, ..., kStop
};

// The run in this process: the driver main's road without files.
int runHere(int method, double step, bool anticipate, FILE* out) {
  FILE* sink = std::tmpfile();
  msgState.textStream = sink;
  msgState.errorStream = sink;
  if (simStartModel() != 0) return 1;
  int ierr = 0;
  ExperimentCommon& e = experimentCommon;
  e.StartTime = 0.0;
  e.StopTime = kStop;
  e.Increment = 0.0;
  e.nInterval = static_cast<int>(kStop);
  e.Tolerance = 1e-4;
  e.MaxFixedStep = step;
  e.Algorithm = method;
  e.evgrid = 1;
  e.lres = 0;
  driverCommon.T = 0.0;
  drvCheckSettings(&ierr);
  if (ierr != 0) return 2;
  SimInputRecord rec;
  dsinDefaults(&rec);
  int32_t np = 0, nx = 0, ny = 0, nu = 0, nw = 0;
  InitialValueEntry* entries = nullptr;
  char** names = vartabInitialTables(&np, &nx, &ny, &nu, &nw, &entries);
  if (dsinSetEntries(&rec, np, nx, ny, nu, nw, names, vartabInitialDescriptions(), entries) != 0)
    return 3;
  if (ivcCalculate(&rec, 0) != 0) return 4;
  if (!anticipate) anticipationMode = 0;
  drvSetupGrid(&ierr);
  if (ierr != 0) return 5;
  const DriverCommon& dc = driverCommon;
  int status = 0, events = 0;
  double lastRow = -1.0;
  for (;;) {
    aadsbs(&status);
    if (status != 0) break;
    if (dc.nStateEvents > events) {
      events = dc.nStateEvents;
      std::fprintf(out, "E %.17g\n", dc.T);
    }
    const double t = dc.T;
    if (dc.outputRequest >= 1 && t > lastRow && std::fabs(t - std::round(t)) < 1e-9) {
      lastRow = t;
      std::fprintf(out, "X");
      const double* x = workD(dc.posRowX);
      for (int i = 0; i < dc.NX; ++i) std::fprintf(out, " %.17g", x[i]);
      std::fprintf(out, "\n");
    }
  }
  return status == 1 ? 0 : 6;
}

// The run in a child process; its event times and states.
Outcome simulate(int method, double step, bool anticipate) {
  tu::TempDir dir;
  const std::string path = dir.file("run.txt");
  const pid_t pid = fork();
  if (pid == 0) {
    FILE* out = std::fopen(path.c_str(), "w");
    const int rc = out ? runHere(method, step, anticipate, out) : 7;
    if (out) std::fclose(out);
    _exit(rc);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Outcome r;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "run failed: " << status;
  FILE* in = std::fopen(path.c_str(), "r");
  if (!in) return r;
  char line[1 << 16];
  while (std::fgets(line, sizeof line, in)) {
    if (line[0] == 'E') {
      r.stateEvents.push_back(std::atof(line + 2));
    } else if (line[0] == 'X') {
      std::vector<double> x;
      char* p = line + 1;
      char* end = nullptr;
      for (double v = std::strtod(p, &end); end != p; v = std::strtod(p, &end)) {
        x.push_back(v);
        p = end;
      }
      r.states.push_back(x);
    }
  }
  std::fclose(in);
  return r;
}

// Per state: the largest deviation from the reference over the grid,
// relative to the state's largest magnitude.
std::vector<double> stateErrors(const Outcome& r, const Outcome& ref) {
  std::vector<double> err;
  if (r.states.size() != ref.states.size() || ref.states.empty()) return err;
  for (size_t i = 0; i < ref.states[0].size(); ++i) {
    double scale = 0.0, worst = 0.0;
    for (size_t k = 0; k < ref.states.size(); ++k) {
      scale = std::max(scale, std::fabs(ref.states[k][i]));
      worst = std::max(worst, std::fabs(r.states[k][i] - ref.states[k][i]));
    }
    err.push_back(scale > 0.0 ? worst / scale : worst);
  }
  return err;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? NAN : v[v.size() / 2];
}

}  // namespace

TEST(BoilerEuler, AnticipationBringsTheStatesCloserToTheReference) {
  const Outcome ref = simulate(METHOD_RKFIX4, 0.0005, false);
  const Outcome with = simulate(METHOD_EULER, 0.005, true);
  const Outcome without = simulate(METHOD_EULER, 0.005, false);
  ASSERT_EQ(ref.states.size(), static_cast<size_t>(kStop) + 1);
  ASSERT_EQ(with.states.size(), ref.states.size());
  ASSERT_EQ(without.states.size(), ref.states.size());
  // The same state events, each at the first step end after its crossing
  // (the fixed step cannot stop between its points).
  ASSERT_EQ(ref.stateEvents.size(), 5u);
  ASSERT_EQ(with.stateEvents.size(), ref.stateEvents.size());
  ASSERT_EQ(without.stateEvents.size(), ref.stateEvents.size());
  for (size_t i = 0; i < ref.stateEvents.size(); ++i) {
    std::printf("state event %zu: reference %.4f, with anticipation %.4f, without %.4f\n", i + 1,
                ref.stateEvents[i], with.stateEvents[i], without.stateEvents[i]);
    EXPECT_NEAR(with.stateEvents[i], ref.stateEvents[i], 0.025) << i;
  }
  const std::vector<double> e1 = stateErrors(with, ref), e0 = stateErrors(without, ref);
  ASSERT_EQ(e1.size(), e0.size());
  int better = 0, worse = 0;
  for (size_t i = 0; i < e1.size(); ++i) {
    if (e1[i] < e0[i] * (1 - 1e-3)) ++better;
    if (e1[i] > e0[i] * (1 + 1e-3)) ++worse;
  }
  std::printf("states: %zu, closer with anticipation %d, farther %d; median error %.4g vs %.4g\n",
              e1.size(), better, worse, median(e1), median(e0));
  EXPECT_GT(better, static_cast<int>(e1.size()) / 2);
  EXPECT_EQ(worse, 0);
  EXPECT_LT(median(e1), median(e0));
}
