// Trajectory access: names, descriptions and abscissa range of a
// TrajectoryRecord, and the fast evaluation of selected signals at any
// abscissa value with events (equal consecutive abscissas in a data matrix).
//
// Conventions
// - Signals are counted from 0 here (name row i is signal i); dataInfo keeps
//   its 1-based data matrix and column numbers.
// - The evaluator belongs to the record (traj->evaluator): built by
//   atrajEvalInit, moved forward by atrajEvalNextEvent, cleared by
//   atrajEvalReset, freed with the record (atrajEvalFree, files/atraj.h).
//   Segments only move forward; going back in time needs a new build.
// - Until an event is stepped over, times at or beyond it are served by the
//   points before it (the left limit); afterwards by those after it.
// - Failures never print: the text goes into lastErrorMessage.
//
// Evaluation between points: dataInfo column 3 = 0 linear, 1..4 a convex
// spline of that order of continuity through the polygon's midpoints (and
// its first and last point); outside the range (column 4): -1 and 0 hold the
// first or last value, 1 continues the first or last side linearly.
#ifndef VANTREL_FILES_ATRAJEVAL_H
#define VANTREL_FILES_ATRAJEVAL_H

#include "files/atraj.h"

// npoints := n when n > 1 (sample points of signal extraction).
void atrajSetNpoints(TrajectoryRecord* traj, long n);
// Number of signal names (0 without a record).
long atrajGetNname(const TrajectoryRecord* traj);
// Name or description of signal i (from 0); absent when i is out of range
// or there is no description.
const char* atrajGetName(const TrajectoryRecord* traj, long i);
const char* atrajGetDescription(const TrajectoryRecord* traj, long i);
// First or last abscissa of the first data matrix among data_1 and data_2
// that has rows (float data widened); 0 when none has rows.
double atrajGetTfirst(const TrajectoryRecord* traj);
double atrajGetTlast(const TrajectoryRecord* traj);

// atrajEvalInit: builds (or rebuilds) the evaluator for the NNAME signals
// named in NAMES, or for all signals when NAMES is absent, positioned at T0.
// Returns
//   0  all signals found
//   1  some names were not found: their outputs are always 0, and
//      lastErrorMessage lists them, one "   name\n" line each
//   2  failure (message in lastErrorMessage; no signal entries are left)
int atrajEvalInit(TrajectoryRecord* traj, const char* const* names, long nname, double t0);
// The time of the next event and in *FOUND (may be absent) whether one is
// pending; without a pending event the end of the data. 0 (and *FOUND 0)
// without an evaluator.
double atrajEvalEventTime(const TrajectoryRecord* traj, int* found);
// Steps every cursor over the pending event and finds the next one (nothing
// without a pending event).
void atrajEvalNextEvent(TrajectoryRecord* traj);
// Values of the selected signals at T in the order of selection into OUT:
// atrajEvalR for realMatrix data (floats), atrajEvalD for doubleMatrix,
// atrajEvalDrow for doubleRowMatrix (linear interpolation only).
// Returns 0, or 1 on failure: with an evaluator all outputs are 0, without
// one (no successful atrajEvalInit) OUT is left untouched.
int atrajEvalR(TrajectoryRecord* traj, double t, float* out);
int atrajEvalD(TrajectoryRecord* traj, double t, double* out);
int atrajEvalDrow(TrajectoryRecord* traj, double t, double* out);
// Frees the signal entries, sets every slot to -1 and clears the counts and
// the event data; the cursors stay allocated.
void atrajEvalReset(TrajectoryRecord* traj);

#endif
