// Trajectory row access and signal extraction, for programs that show or
// post-process results: one stored row of all (or a range of) signals, and
// one signal over the abscissa or over another signal as two plain arrays.
//
// Conventions
// - Rows and signals are counted from 0. Result files have one or two data
//   matrices; with two, data_1 holds constants (its first row is used) and
//   data_2 the time series.
// - Failures never print: the text goes into lastErrorMessage.
//
// Extraction results: 0 x and y point into the trajectory's storage (valid
// while it is unchanged; do not free), 1 x and y are new arrays the caller
// releases with free(), 2 failure (no arrays). *N receives the number of
// points. Extraction returns the stored points when both signals come from
// one data matrix and interpolate linearly; otherwise it resamples both with
// the trajectory's evaluator (which it rebuilds) on npoints equidistant
// times plus the left and right values at every event.
#ifndef VANTREL_FILES_ATRAJROW_H
#define VANTREL_FILES_ATRAJROW_H

#include "files/atraj.h"

// Rows of data_1 (one data matrix) or data_2 (two); -1 otherwise.
long atrajGetNrow(const TrajectoryRecord* traj);
// Values of signals start .. end-1 in row IROW into OUT: floats for
// realMatrix data, doubles for doubleMatrix / doubleRowMatrix data. 0 or 1.
int atrajGetRowRsub(const TrajectoryRecord* traj, long irow, float* out, long start, long end);
int atrajGetRowDsub(const TrajectoryRecord* traj, long irow, double* out, long start, long end);
// All signals of row IROW.
int atrajGetRowR(const TrajectoryRecord* traj, long irow, float* out);
int atrajGetRowD(const TrajectoryRecord* traj, long irow, double* out);

// Signal YNAME over the abscissa (the first signal).
int atrajGetSignalR(TrajectoryRecord* traj, const char* yname, long* n, float** x, float** y);
int atrajGetSignalD(TrajectoryRecord* traj, const char* yname, long* n, double** x, double** y);
// Signal YNAME over signal XNAME (realMatrix data, resp. double data).
int atrajGetXYR(TrajectoryRecord* traj, const char* xname, const char* yname, long* n, float** x,
                float** y);
int atrajGetXYD(TrajectoryRecord* traj, const char* xname, const char* yname, long* n, double** x,
                double** y);
// As atrajGetXYD with the name rows IX and IY known (negative: not found).
int atrajGetXYDindex(TrajectoryRecord* traj, const char* xname, long ix, const char* yname, long iy,
                     long* n, double** x, double** y);
// The common double version; WINDOW > 0 keeps only the last WINDOW of the
// abscissa range (always resampled), 0 none.
int atrajGetXYDcore(TrajectoryRecord* traj, const char* xname, long ix, const char* yname, long iy,
                    long* n, double** x, double** y, double window);

#endif
