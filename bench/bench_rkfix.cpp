// Fixed-step RKFIX4 through the integration driver: a fixture model of 8
// states integrated for 10^6 steps, timed against the same number of model
// evaluations called directly. Goal: the driver and the method add less
// than 20 % to the model evaluations.
//
// Two fixtures: "light", four coupled damped pendulums (four sines per
// evaluation, far cheaper than a compiled physical model), and "property",
// the same pendulums whose damping comes from a small property correlation
// per pendulum (exp, log, pow), closer to the cost of a model with
// thermodynamic functions.
//
// Usage: bench_rkfix [steps [repeats [light|property]]]
//   (default 1000000 steps, best of 3, both fixtures). Under
//   valgrind --tool=callgrind the inclusive counts of runDriver and
//   runModelAlone give the same comparison in instructions, free of the
//   noise of a busy machine.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/msg.h"
#include "dsblock/dsblock.h"
#include "dsblock/work.h"
#include "integration/aadsbs.h"
#include "integration/drvcommon.h"
#include "methods/machconst.h"

namespace {

constexpr int kStates = 8;

// Four pendulums on a line, neighbours coupled by springs, with damping:
// phi_i'' = -sin(phi_i) - c (2 phi_i - phi_{i-1} - phi_{i+1}) - d phi_i'.
void pendulums(const double* x, double* f) {
  const double c = 0.3, d = 0.05;
  for (int i = 0; i < 4; ++i) {
    const double phi = x[2 * i], om = x[2 * i + 1];
    const double left = i > 0 ? x[2 * i - 2] : phi;
    const double right = i < 3 ? x[2 * i + 2] : phi;
    f[2 * i] = om;
    f[2 * i + 1] = -std::sin(phi) - c * (2.0 * phi - left - right) - d * om;
  }
}

// The damping from a viscosity-like correlation of the angular velocity.
void pendulumsWithProperties(const double* x, double* f) {
  pendulums(x, f);
  for (int i = 0; i < 4; ++i) {
    const double om = x[2 * i + 1];
    const double temp = 300.0 + 50.0 * std::tanh(om);
    const double mu = std::exp(-3.7 + 578.9 / (temp - 137.5)) * std::pow(temp / 300.0, 0.25);
    f[2 * i + 1] -= 0.01 * std::log1p(mu) * om;
  }
}

void (*modelRhs)(const double* x, double* f) = pendulums;

int blockF(ModelCallControl* ctrl, double*, double* x, double*, double*, double*, int32_t*,
           int32_t*, double* f, double*, int32_t*, int32_t*, int32_t* ierr) {
  *ierr = 0;
  if (ctrl->eventPoll == 1) {
    ctrl->eventPoll = 0;
    return 0;
  }
  modelRhs(x, f);
  return 0;
}

int blockQuiet(ModelCallControl*, double*, double*, double*, double*, double*, int32_t*, int32_t*,
               double*, double*, int32_t*, int32_t*, int32_t* ierr) {
  *ierr = 0;
  return 0;
}

int rowsWritten = 0;
int countRows() {
  rowsWritten += driverCommon.outputRequest;
  return 0;
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

bool setUp(long steps) {
  msgReset();
  workReset();
  dsbReset();
  drvCommonReset();
  drvSetMachineConstants();
  driverCommon.UROUND = machineConstants.UROUND;
  driverCommon.IDBLO = 1;
  DsblockInterface block = {};
  block.F = blockF;
  block.G = blockQuiet;
  block.P = blockQuiet;
  dsbRegisterBlock(&block);
  const double h = 0.001;
  const double stop = h * static_cast<double>(steps);
  const int info[3] = {0, 0, 0};
  int dim[20] = {kStates};
  const double dvals[9] = {0, stop, stop / 1000.0, 0, 0, 0, 1e-6, 0, h};
  const int ivals[7] = {0, 0, 0, 0, 2, 3, 0};
  int ierr = 0;
  drvSetDefaults(info, dim, dvals, ivals, &ierr);
  if (ierr) return false;
  int32_t e = 0;
  driverCommon.posX0 = workAllocateOne(kStates, workDouble, &e);
  driverCommon.posXD0 = workAllocateOne(kStates, workDouble, &e);
  driverCommon.posXScale = workAllocateOne(kStates, workDouble, &e);
  for (int i = 0; i < kStates; ++i) {
    workD(driverCommon.posX0)[i] = (i % 2 == 0) ? 0.1 * (i + 1) : 0.0;
    workD(driverCommon.posXScale)[i] = 1.0;
  }
  ExperimentCommon& ec = experimentCommon;
  ec.StartTime = 0.0;
  ec.StopTime = stop;
  ec.Increment = stop / 1000.0;
  ec.nInterval = 0;
  ec.MaxFixedStep = h;
  ec.grid = 1;
  int method = METHOD_RKFIX4, mode = 0;
  char name[8];
  drvMethodSelect(&method, name, &mode, &ierr, 8);
  drvSetRowWriter(countRows);
  drvStartIntegration(&ierr);
  if (ierr) return false;
  drvSetupGrid(&ierr);
  return ierr == 0;
}

// One run of the driver over the whole interval: its time, the final
// status and the sum of the final states.
struct DriverRun {
  double seconds;
  int status;
  double stateSum;
};

__attribute__((noinline)) bool runDriver(long steps, DriverRun* run) {
  if (!setUp(steps)) return false;
  rowsWritten = 0;
  const auto t0 = std::chrono::steady_clock::now();
  int status = 0;
  do {
    aadsbs(&status);
    if (status == 0) countRows();
  } while (status == 0);
  const auto t1 = std::chrono::steady_clock::now();
  run->seconds = seconds(t0, t1);
  run->status = status;
  run->stateSum = 0.0;
  for (int i = 0; i < kStates; ++i) run->stateSum += workD(driverCommon.posRowX)[i];
  return true;
}

// The same number of model evaluations, each a call of the block's
// derivative routine as the dispatcher makes it, on states that move like
// the integration's; returns the time.
__attribute__((noinline)) double runModelAlone(long evaluations, double* check) {
  double x[kStates], f[kStates], xd[kStates] = {}, u[1] = {0}, tt = 0.0;
  for (int i = 0; i < kStates; ++i) x[i] = workD(driverCommon.posX0)[i];
  DsbRoutineVec volatile routine = blockF;
  ModelCallControl ctrl = {0, 0, 0};
  int32_t ierr = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (long k = 0; k < evaluations; ++k) {
    routine(&ctrl, &tt, x, xd, u, nullptr, nullptr, nullptr, f, nullptr, nullptr, nullptr, &ierr);
    for (int i = 0; i < kStates; ++i) x[i] += 2.5e-4 * f[i];
  }
  const auto t1 = std::chrono::steady_clock::now();
  for (int i = 0; i < kStates; ++i) *check += x[i];
  return seconds(t0, t1);
}

// Runs the driver and the direct evaluations for one fixture, each REPEATS
// times, and compares the shortest times (the others are disturbed by
// whatever else the machine does); returns the final status of the run.
int measure(const char* title, long steps, int repeats) {
  DriverRun best = {0.0, 0, 0.0};
  for (int r = 0; r < repeats; ++r) {
    DriverRun run;
    if (!runDriver(steps, &run)) {
      std::fprintf(stderr, "set-up failed\n");
      return 2;
    }
    if (r == 0 || run.seconds < best.seconds) best = run;
  }
  const long taken = driverCommon.totalNSTEP + driverCommon.stats.NSTEP;
  const long evaluations = driverCommon.NFEVAL;
  double check = 0.0, model = 0.0;
  for (int r = 0; r < repeats; ++r) {
    const double s = runModelAlone(evaluations, &check);
    if (r == 0 || s < model) model = s;
  }

  const double total = best.seconds;
  std::printf("%s model, RKFIX4, %d states: %ld steps, %ld model evaluations, %d result rows\n",
              title, kStates, taken, evaluations, rowsWritten);
  std::printf("driver run:        %.3f s  (%.1f ns per step, best of %d)\n", total,
              1e9 * total / taken, repeats);
  std::printf("model evaluations: %.3f s  (%.1f ns per step, best of %d)\n", model,
              1e9 * model / taken, repeats);
  std::printf("driver and method overhead: %.1f %% of the total (goal below 20 %%)\n",
              100.0 * (total - model) / total);
  // The final states to all digits: a change of the hot path must leave
  // them as they are.
  std::printf("(sum of the final states %.17g; checksum %.6e)\n\n", best.stateSum, check);
  return best.status;
}

}  // namespace

int main(int argc, char** argv) {
  const long steps = argc > 1 ? std::atol(argv[1]) : 1000000L;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  if (steps < 1000 || repeats < 1) return 1;
  const char* only = argc > 3 ? argv[3] : "";
  int light = 1, property = 1;
  if (std::strcmp(only, "property") != 0) {
    modelRhs = pendulums;
    light = measure("light", steps, repeats);
  }
  if (std::strcmp(only, "light") != 0) {
    modelRhs = pendulumsWithProperties;
    property = measure("property", steps, repeats);
  }
  return light == 1 && property == 1 ? 0 : 1;
}
