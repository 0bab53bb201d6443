// Set-up shared by the tests that run a fixture model or a method in this
// process: fresh message streams, the reset of the driver state, starting
// a fixture run and running it to the end, and the pendulum fixture's
// reference period.
#ifndef VANTREL_TESTS_DRIVERFIXTURE_H
#define VANTREL_TESTS_DRIVERFIXTURE_H

#include <cstdio>
#include <string>
#include <vector>

#include "files/atraj.h"
#include "integration/aadsbs.h"
#include "methods/method.h"

namespace df {

// Closes the streams of the previous run (when open) and routes the
// messages to fresh temporary files: the error messages to *ERROR_OUT and,
// when TEXT_OUT is given, the text output to *TEXT_OUT.
void freshMessageStreams(FILE** errorOut, FILE** textOut = nullptr);

// A clean start for a direct call of a method: fresh error stream, the
// classic and driver commons reset, and the machine constants set.
void methodCleanStart(FILE** errorOut);

// A clean start for a direct call of a method that writes both the error
// messages and the text output to one fresh stream *OUT: the classic
// common reset and the machine constants set (the driver common is left
// alone).
void methodCleanStartOneStream(FILE** out);

// A clean start for a run of a fixture model through the driver: fresh
// text and error streams, the classic, work, block and driver state reset,
// the machine constants set and copied to the driver, block 1 selected.
void driverCleanStart(FILE** textOut, FILE** errorOut);

// Allocates the driver's start states, start derivatives and scales for
// NX states in the work space.
void allocateStartStates(int nx);

// Starts the integration of the prepared run with WRITER recording the
// ready rows and sets the output grid up; returns the IERR of the first of
// the two that fails (0 when both succeed).
int startRun(DrvRowWriter writer);

// What a test of a direct method call keeps from call to call: the
// solution and its derivative, the tolerances, the work arrays with their
// lengths, the INFO flags, settings and counters, and the scalar arguments.
struct MethodCallState {
  std::vector<double> y, yp, rtol, atol, rwork;
  std::vector<int> iwork;
  IntegratorInfo info{};
  IntegratorSettings settings{};
  IntegratorStatistics stats{};
  double t = 0.0, tout = 0.0, rpar = 0.0;
  int lrw = 0, liw = 0, idid = 0, ipar = 0;
};

// Calls aadsbs at most MAX_CALLS times until the run ends, WRITER
// recording the ready rows after every call; returns the final status of
// aadsbs, or EXHAUSTED when it has not ended by then.
int runToEnd(DrvRowWriter writer, long maxCalls, int exhausted = -1);

// The signed column of signal NAME in the result matrix data_2 of a read
// result file (negative for a sign-inverted alias; 0 when absent), and the
// value of such a column at ROW, its sign applied.
int signalColumn(const TrajectoryRecord* traj, const std::string& name);
double signalValue(const TrajectoryRecord* traj, int row, int col);

// Compares the boiler plant's vapor pressure, vapor temperature, water
// temperature and water volume of two read result files at the times 0, 1,
// ..., 2000 (the last row of each, the right limit at events): fails when a
// signal or a grid time is missing, or the relative difference reaches
// BOUND.
void expectPlantAgrees(const TrajectoryRecord* a, const TrajectoryRecord* b, double bound);

// The period of the pendulum of length 1 released at rest from the
// horizontal under gravity G: 4 K(sin(pi/4)) / sqrt(G), K by the
// arithmetic-geometric mean.
double pendulumPeriod(double g);

// The factor by which one step of size H of an explicit Runge-Kutta method
// of order P multiplies y on y' = -y: the Taylor polynomial of exp(-H) of
// degree P.
double rkDecayFactor(int p, double h);

}  // namespace df

#endif
