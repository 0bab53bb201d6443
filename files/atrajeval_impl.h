// Private to trajectory access (atrajeval.cpp, atrajrow.cpp): the records of
// the fast evaluator and the abscissa tolerance rules.
//
// Conventions: rows and columns of data matrices are counted from 0 here;
// dataInfo values (data matrix j, column k) keep their 1-based meaning.
#ifndef VANTREL_FILES_ATRAJEVAL_IMPL_H
#define VANTREL_FILES_ATRAJEVAL_IMPL_H

#include "files/atraj.h"

// One per data matrix that holds a selected signal: the current segment
// between two events and the next event.
struct TrajectoryCursor {
  const void* abscissa;  // column 0 of the data matrix (doubleRowMatrix: the row pointers)
  long nrow;
  AmatMatrixType storageType;
  long segmentStart;  // first row of the current segment
  long segmentEnd;    // left point of the next event, or the last row
  long interval;      // row of the interval last used
  int eventFound;
  double eventTime;  // next event, or the last abscissa
  long slot;         // for position f: the cursor that serves data matrix f, or -1
  long dataMatrix;   // index from 0 of the data matrix this cursor serves
};

struct TrajectorySignal {
  long cursor;       // position in cursors, -1 for a name that was not found
  const void* data;  // the signal's column (doubleRowMatrix: the row pointers)
  int interpolation;
  int extrapolation;
  int sign;
  const char* name;  // not owned
  long column;       // index from 0, used with doubleRowMatrix
};

struct TrajectoryEvaluator {
  TrajectoryCursor* cursors;
  TrajectorySignal* signals;
  AmatMatrixType storageType;
  long cursorCount;
  long usedCursors;
  long signalCount;
  int eventPending;
  double nextEvent;
};

namespace atrajacc {

// Tolerance of abscissa comparisons: 25 * 2^-21 for float data, 25 * 2^-50
// for double data.
constexpr double epsFloat = 1.1920928955078125e-05;
constexpr double epsDouble = 2.220446049250313e-14;
inline double epsilonOf(AmatMatrixType type) { return type == realMatrix ? epsFloat : epsDouble; }

// v shifted up or down by the relative tolerance (absolute near 0).
inline double up(double v, double eps) {
  if (v > eps) return v * (1.0 + eps);
  if (v >= -eps) return 2.0 * eps;
  return v * (1.0 - eps);
}
inline double down(double v, double eps) {
  if (v > eps) return v * (1.0 - eps);
  if (v >= -eps) return -2.0 * eps;
  return v * (1.0 + eps);
}

// Element (row, column) of a numeric data matrix of storage type TYPE with
// NROW rows, as a double (float, double or row-pointer storage).
inline double element(const void* data, AmatMatrixType type, long nrow, long row, long column) {
  switch (type) {
    case realMatrix:
      return static_cast<const float*>(data)[row + column * nrow];
    case doubleMatrix:
      return static_cast<const double*>(data)[row + column * nrow];
    case doubleRowMatrix:
      return static_cast<double* const*>(data)[row][column];
    default:
      return 0.0;
  }
}

// The abscissa (column 0) of row I of a data matrix.
inline double abscissaAt(const AmatMatrix& m, long i) {
  return element(m.data, m.type, m.nrow, i, 0);
}

// Number of events (groups of equal consecutive abscissas) of data matrix M
// that lie after the row that locating T0 gives.
long countEventsAfter(const AmatMatrix& m, double t0);

}  // namespace atrajacc

#endif
