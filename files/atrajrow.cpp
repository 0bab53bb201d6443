// Trajectory row access and signal extraction (direct or resampled with the
// trajectory's evaluator).
#include "files/atrajrow.h"

#include <cerrno>
#include <cstdlib>
#include <initializer_list>

#include "files/amatfmt.h"
#include "files/atrajeval.h"
#include "files/atrajeval_impl.h"

using atrajacc::element;

namespace {

// Serves trajectory values in two ways: one stored row of signals, or two signals as a pair of
// arrays. Both read the info matrix, which gives for a signal its data matrix, its signed column
// and its interpolation, and both check that table and the storage type before touching data.
// Extraction first tries to use the stored points; failing that, it rebuilds the trajectory's
// evaluator and walks it forward from event to event, so a trajectory cannot serve two extractions
// at once. The exported functions mostly look up names and pass on to rowSub or xyCore, with float
// or double chosen by the flag they hand over.
int32_t infoAt(const TrajectoryRecord* t, long row, long col) {
  return static_cast<const int32_t*>(t->info.data)[row + col * t->info.nrow];
}

// Has to hold before infoAt is called for the row, because infoAt does no range check of its own.
bool hasInfoRow(const TrajectoryRecord* t, long row) {
  return t->info.data && t->info.ncol >= 4 && row >= 0 && row < t->info.nrow;
}

// Keeps a null name out of the "%s" of messages and out of the evaluator's name list.
const char* nameOr(const TrajectoryRecord* t, long i) {
  const char* s = atrajGetName(t, i);
  return s ? s : "";
}

// Every data matrix has the storage the caller serves: realMatrix for the
// float versions, doubleMatrix or doubleRowMatrix for the double ones.
bool storageServed(const TrajectoryRecord* t, bool isFloat, const char* signal) {
  // The loop covers both matrices even if one of them is not used, so a trajectory of mixed float
  // and double storage is refused as a whole.
  for (long k = 0; k < t->nData; ++k) {
    const AmatMatrixType type = t->data[k].type;
    const bool ok = isFloat ? type == realMatrix : type == doubleMatrix || type == doubleRowMatrix;
    if (!ok) {
      amatSetMessage("Signal \"%s\" has not type \"%s\".\n", signal,
                     isFloat ? "realMatrix" : "doubleMatrix");
      return false;
    }
  }
  return true;
}

// Row and column count from 0 here, while the info matrix counts columns from 1; callers subtract
// 1.
double valueAt(const AmatMatrix& m, long row, long column) {
  return element(m.data, m.type, m.nrow, row, column);
}

// Copies the signals start to end-1 of one row, so start=2 and end=5 fill out[0] to out[2]. An
// empty range (start equal to end) succeeds and writes nothing. An error found at a later signal
// leaves the values before it already written in OUT. The flag isFloat must agree with T.
template <typename T>
int rowSub(const TrajectoryRecord* traj, long irow, T* out, long start, long end, bool isFloat) {
  const long nrowAll = atrajGetNrow(traj);
  // The message is already set. Past this point traj is not null, has one or two matrices and has
  // its data array.
  if (nrowAll < 0) return 1;
  const long nname = atrajGetNname(traj);
  if (end < start) {
    amatSetMessage("Index to atrajGetRow{D,R}sub %d..%d is must be increasing.\n",
                   static_cast<int>(start), static_cast<int>(end));
    return 1;
  }
  if (start < 0 || end > nname) {
    amatSetMessage("Index to atrajGetRow{D,R}sub %d..%d is not in range 0..%d.\n",
                   static_cast<int>(start), static_cast<int>(end), static_cast<int>(nname));
    return 1;
  }
  if (!storageServed(traj, isFloat, nameOr(traj, 0))) return 1;
  if (irow < 0 || irow >= nrowAll) {
    amatSetMessage("irow=%d of atrajGetRow is not in range 0..%d.\n", static_cast<int>(irow),
                   static_cast<int>(nrowAll - 1));
    return 1;
  }
  for (long i = start; i < end; ++i) {
    if (!hasInfoRow(traj, i)) {
      amatSetMessage(
          "Wrong argument traj->info of function atrajGetRow\n(data matrix index (= %ld) is out "
          "of range 1..%ld).\n",
          0L, static_cast<long>(traj->nData));
      return 1;
    }
    const long j = infoAt(traj, i, 0);
    const long k = infoAt(traj, i, 1);
    // A negative column number means that the stored column is used with its sign reversed: k = -3
    // reads column 3 and negates it.
    long column = k < 0 ? -k : k;
    long matrix, row = irow;
    // With a single matrix the matrix number in info is not consulted; the column number alone
    // locates the signal.
    if (traj->nData == 1) {
      matrix = 0;
    } else if (j == 2) {
      matrix = 1;
    } else if (j == 1) {
      matrix = 0;
      row = 0;  // the constants of data_1
    } else if (j == 0) {
      matrix = 1;
      column = 1;  // the common abscissa
    } else {
      amatSetMessage(
          "Wrong argument traj->info of function atrajGetRow\n(data matrix index (= %ld) is out "
          "of range 1..%ld).\n",
          j, static_cast<long>(traj->nData));
      return 1;
    }
    const AmatMatrix& m = traj->data[matrix];
    // Column 0 is refused too, since it would become index -1 below.
    if (column < 1 || column > m.ncol) {
      amatSetMessage(
          "Wrong argument traj->info of function atrajGetRow\n(column (= %ld) is out of range "
          "1..%ld).\n",
          column, static_cast<long>(m.ncol));
      return 1;
    }
    // The range check of irow used the last matrix. This one is still needed for data_1, where row
    // 0 does not exist if the matrix is empty.
    if (row >= m.nrow || !m.data) {
      amatSetMessage(
          "Matrix \"data_%ld\" of the trajectory has no rows: signal \"%s\" has no value.\n",
          matrix + 1, nameOr(traj, i));
      return 1;
    }
    // The abscissa is taken as stored, whatever sign its info entry has.
    const double sign = k < 0 && j != 0 ? -1.0 : 1.0;
    out[i - start] = static_cast<T>(sign * valueAt(m, row, column - 1));
  }
  return 0;
}

// Values of the evaluator's signals at t (as doubles) for the storage of
// the trajectory.
int evaluateAt(TrajectoryRecord* traj, double t, double* out, long count) {
  // The caller's array is double, so float results go through a local pair first. That pair bounds
  // COUNT at 2, which is as many signals as xyCore asks for. The evaluator must have been
  // initialised.
  switch (traj->evaluator->storageType) {
    case realMatrix: {
      float v[2] = {0.0f, 0.0f};
      const int rc = atrajEvalR(traj, t, v);
      for (long i = 0; i < count; ++i) out[i] = v[i];
      return rc;
    }
    case doubleRowMatrix:
      return atrajEvalDrow(traj, t, out);
    default:
      return atrajEvalD(traj, t, out);
  }
}

struct SignalInfo {
  long j;  // data matrix (1-based), 0 for the common abscissa
  long column;
  int sign;
  int interpolation;
};

// Splits the signed column of info: -3 becomes column 3 with sign -1. Nothing is range checked
// here; xyCore checks the matrix number and, on the direct path, the column.
SignalInfo signalInfo(const TrajectoryRecord* t, long row) {
  const long k = infoAt(t, row, 1);
  return SignalInfo{infoAt(t, row, 0), k < 0 ? -k : k, k < 0 ? -1 : 1, infoAt(t, row, 2)};
}

// Allocates the abscissa and ordinate arrays of COUNT values each for a
// trajectory; false, with the message set and nothing held, when the
// storage is not there.
template <typename T>
bool allocatePair(size_t count, T** ax, T** ay) {
  *ax = static_cast<T*>(std::malloc(count * sizeof(T)));
  *ay = static_cast<T*>(std::malloc(count * sizeof(T)));
  if (*ax && *ay) return true;
  // One of the two may have succeeded; free accepts the null pointer of the other.
  std::free(*ax);
  std::free(*ay);
  *ax = *ay = nullptr;
  amatSetMessage("Not possible to allocate enough storage for a trajectory:\n%s\n",
                 amatfmt::systemText(ENOMEM));
  return false;
}

// Common body of the extractions. The outputs are cleared first, so each failure return leaves n =
// 0 and null arrays. T and isFloat must agree, because the direct path casts the matrix data to T
// without converting.
template <typename T>
int xyCore(TrajectoryRecord* traj, const char* xname, long ix, const char* yname, long iy, long* n,
           T** x, T** y, double window, bool isFloat) {
  *n = 0;
  *x = *y = nullptr;
  if (ix < 0 || !hasInfoRow(traj, ix)) {
    amatSetMessage("Signal \"%s\" is not contained in trajectory.\n", xname ? xname : "");
    return 2;
  }
  if (iy < 0 || !hasInfoRow(traj, iy)) {
    amatSetMessage("Signal \"%s\" is not contained in trajectory.\n", yname ? yname : "");
    return 2;
  }
  if (traj->nData <= 0 || !traj->data) {
    amatSetMessage("Trajectory has no data.\n");
    return 2;
  }
  if (!storageServed(traj, isFloat, nameOr(traj, iy))) return 2;
  const SignalInfo sx = signalInfo(traj, ix), sy = signalInfo(traj, iy);
  for (const SignalInfo& s : {sx, sy}) {
    // Zero is allowed and means the common abscissa; the upper limit keeps data[j - 1] inside the
    // array.
    if (s.j < 0 || s.j > traj->nData) {
      amatSetMessage(
          "Wrong argument traj->info of function atrajGetXY\n(data matrix index (= %ld) is out of "
          "range 1..%ld).\n",
          s.j, static_cast<long>(traj->nData));
      return 2;
    }
  }
  // Stored points can be used if both signals lie on the same rows and interpolate linearly (code
  // 0). The abscissa shares rows with any matrix, so for it just the other signal counts. Signals
  // from matrices 1 and 2 fail this test and are resampled.
  const bool direct =
      window <= 0.0 &&
      ((sx.j == 0 && sy.interpolation == 0) || (sy.j == 0 && sx.interpolation == 0) ||
       (sx.j == sy.j && sx.interpolation == 0 && sy.interpolation == 0));
  if (direct) {
    // If both signals are the abscissa, no matrix is named, and the last one supplies it.
    const long d = sy.j != 0 ? sy.j : (sx.j != 0 ? sx.j : traj->nData);
    const AmatMatrix& m = traj->data[d - 1];
    const long cx = sx.j == 0 ? 1 : sx.column, cy = sy.j == 0 ? 1 : sy.column;
    const int gx = sx.j == 0 ? 1 : sx.sign, gy = sy.j == 0 ? 1 : sy.sign;
    if (cx < 1 || cx > m.ncol || cy < 1 || cy > m.ncol || !m.data) {
      amatSetMessage(
          "Wrong argument traj->info of function atrajGetXY\n(column (= %ld) is out of range "
          "1..%ld).\n",
          cx < 1 || cx > m.ncol ? cx : cy, static_cast<long>(m.ncol));
      return 2;
    }
    // Pointers into the storage work only if a column is contiguous and needs no sign change. With
    // 100 rows, column 3 then starts at base + 200. Row-wise storage or a negated signal is copied
    // instead.
    if (gx == 1 && gy == 1 && m.type != doubleRowMatrix) {
      T* base = static_cast<T*>(m.data);
      *x = base + (cx - 1) * m.nrow;
      *y = base + (cy - 1) * m.nrow;
      *n = m.nrow;
      return 0;
    }
    T *ax, *ay;
    // A matrix without rows still asks for one element, as malloc may return null for size zero.
    if (!allocatePair(static_cast<size_t>(m.nrow > 0 ? m.nrow : 1), &ax, &ay)) return 2;
    for (long i = 0; i < m.nrow; ++i) {
      ax[i] = static_cast<T>(gx * valueAt(m, i, cx - 1));
      ay[i] = static_cast<T>(gy * valueAt(m, i, cy - 1));
    }
    *x = ax;
    *y = ay;
    *n = m.nrow;
    return 1;
  }

  // Resampling: the evaluated signals and the data matrices they use.
  const bool xAbscissa = sx.j == 0, yAbscissa = sy.j == 0 && !xAbscissa;
  const char* evalNames[2];
  long count = 0;
  long matrices[2];
  long xPos = -1, yPos = -1;
  if (!xAbscissa) {
    xPos = count;
    evalNames[count] = nameOr(traj, ix);
    matrices[count++] = sx.j;
  }
  if (!yAbscissa) {
    yPos = count;
    evalNames[count] = nameOr(traj, iy);
    matrices[count++] = sy.j == 0 ? traj->nData : sy.j;
  }
  double t0 = 0.0, t1 = 0.0;
  bool any = false;
  // The range runs from the smallest first abscissa to the largest last one; empty matrices add
  // nothing to it.
  for (long i = 0; i < count; ++i) {
    const AmatMatrix& m = traj->data[matrices[i] - 1];
    if (m.nrow <= 0 || !m.data) continue;
    const double first = atrajacc::abscissaAt(m, 0), last = atrajacc::abscissaAt(m, m.nrow - 1);
    if (!any || first < t0) t0 = first;
    if (!any || last > t1) t1 = last;
    any = true;
  }
  if (!any) {
    amatSetMessage("Trajectory has no data.\n");
    return 2;
  }
  // With two matrices the end is taken from the time series, not from the constants. A range 0..10
  // with window 3 becomes 7..10; a window longer than the range changes nothing.
  if (window > 0.0) {
    if (traj->nData == 2 && traj->data[1].nrow > 0)
      t1 = atrajacc::abscissaAt(traj->data[1], traj->data[1].nrow - 1);
    if (t1 - t0 > window) t0 = t1 - window;
  }
  const int rc = atrajEvalInit(traj, evalNames, count, t0);
  if (rc == 2) return 2;
  // Some name was not found; a negative cursor marks which one, so that the message can name it.
  if (rc == 1) {
    for (long i = 0; i < count; ++i) {
      if (traj->evaluator->signals[i].cursor < 0) {
        amatSetMessage("Signal \"%s\" is not contained in trajectory.\n", evalNames[i]);
        break;
      }
    }
    return 2;
  }
  // Events are counted on the abscissa columns, so the evaluator stays at t0.
  long events = atrajacc::countEventsAfter(traj->data[matrices[0] - 1], t0);
  // Signals from one matrix share their events, which must not be counted twice.
  if (count == 2 && matrices[1] != matrices[0])
    events += atrajacc::countEventsAfter(traj->data[matrices[1] - 1], t0);
  // At least two points, otherwise the step below would divide by zero.
  const long npoints = traj->npoints > 1 ? traj->npoints : 2;
  // Two extra values per event, for its left and right limits: 501 points and 3 events give room
  // for 507.
  const long capacity = npoints + 2 * events;
  T *ax, *ay;
  if (!allocatePair(static_cast<size_t>(capacity), &ax, &ay)) return 2;
  const double eps = atrajacc::epsilonOf(traj->evaluator->storageType);
  const double delta = (t1 - t0) / static_cast<double>(npoints - 1);
  const double stop = atrajacc::down(t1, eps);
  long grid = 0, stored = 0;
  bool failed = false;
  // Stores the values at t; false when the arrays are full or the
  // evaluation failed.
  auto store = [&](double t) {
    // Tested before evaluating, so full arrays end the walk without being overrun. This case keeps
    // the points stored so far, unlike a failed evaluation.
    if (stored >= capacity) return false;
    double v[2] = {0.0, 0.0};
    if (evaluateAt(traj, t, v, count) != 0) {
      failed = true;
      return false;
    }
    ax[stored] = static_cast<T>(xAbscissa ? t : v[xPos]);
    ay[stored] = static_cast<T>(sy.j == 0 && yPos < 0 ? t : v[yPos]);
    ++stored;
    return true;
  };
  // Computed from the index rather than by adding delta repeatedly, so rounding errors do not
  // build up.
  auto gridTime = [&]() { return t0 + static_cast<double>(grid) * delta; };
  double previous = t0;
  bool first = true;
  // Each pass stores the grid times before the next event, the event's left limit and its right
  // limit. For 0..1 with 5 points and an event at 0.5, the stored times are 0, 0.25, 0.5, 0.5,
  // 0.75 and 1.
  for (;;) {
    int pending = 0;
    double e = atrajEvalEventTime(traj, &pending);
    if (!pending || e > t1) e = t1;
    // Guards against an endless loop. The first pass is exempt because an event may lie at t0
    // itself.
    if (!first && e <= previous) break;  // the evaluator did not move on
    first = false;
    bool full = false;
    while (grid < npoints && gridTime() <= atrajacc::down(e, eps) && gridTime() <= stop) {
      if (!store(gridTime())) {
        full = true;
        break;
      }
      ++grid;
    }
    if (full || !store(e)) break;  // the left limit, or the last point
    if (e >= stop || stored >= capacity) break;
    // Has to come between the two stores at e: before it the evaluator gives the left limit, after
    // it the right one.
    atrajEvalNextEvent(traj);
    if (!store(e)) break;  // the right limit
    while (grid < npoints && gridTime() <= atrajacc::up(e, eps)) ++grid;
    previous = e;
  }
  if (failed) {
    std::free(ax);
    std::free(ay);
    return 2;
  }
  *x = ax;
  *y = ay;
  *n = stored;
  return 1;
}

}  // namespace

// A null trajectory is reported as nData = 0. With two matrices the rows of the time series count,
// not those of the constants.
long atrajGetNrow(const TrajectoryRecord* traj) {
  const long nData = traj ? traj->nData : 0;
  if ((nData == 1 || nData == 2) && traj->data) return traj->data[nData - 1].nrow;
  amatSetMessage("Function atrajGetRow requires traj.nData=1 or 2 and not =%d.\n",
                 static_cast<int>(nData));
  return -1;
}

int atrajGetRowRsub(const TrajectoryRecord* traj, long irow, float* out, long start, long end) {
  return rowSub(traj, irow, out, start, end, true);
}

int atrajGetRowDsub(const TrajectoryRecord* traj, long irow, double* out, long start, long end) {
  return rowSub(traj, irow, out, start, end, false);
}

// OUT must have room for one value per signal name.
int atrajGetRowR(const TrajectoryRecord* traj, long irow, float* out) {
  return atrajGetRowRsub(traj, irow, out, 0, atrajGetNname(traj));
}

int atrajGetRowD(const TrajectoryRecord* traj, long irow, double* out) {
  return atrajGetRowDsub(traj, irow, out, 0, atrajGetNname(traj));
}

int atrajGetSignalR(TrajectoryRecord* traj, const char* yname, long* n, float** x, float** y) {
  // Checked first, because the name of signal 0 is used as the abscissa below.
  if (atrajGetNname(traj) <= 0) {
    *n = 0;
    *x = *y = nullptr;
    amatSetMessage("Trajectory has no signals and is empty.\n");
    return 2;
  }
  return atrajGetXYR(traj, atrajGetName(traj, 0), yname, n, x, y);
}

int atrajGetSignalD(TrajectoryRecord* traj, const char* yname, long* n, double** x, double** y) {
  if (atrajGetNname(traj) <= 0) {
    *n = 0;
    *x = *y = nullptr;
    amatSetMessage("Trajectory has no signals and is empty.\n");
    return 2;
  }
  return atrajGetXYD(traj, atrajGetName(traj, 0), yname, n, x, y);
}

// A name that is not found gives a negative index, which xyCore turns into the message and result
// 2.
int atrajGetXYR(TrajectoryRecord* traj, const char* xname, const char* yname, long* n, float** x,
                float** y) {
  const long ix = traj ? amatTextFind(traj->name, xname) : -1;
  const long iy = traj ? amatTextFind(traj->name, yname) : -1;
  if (!traj) {
    *n = 0;
    *x = *y = nullptr;
    amatSetMessage("Signal \"%s\" is not contained in trajectory.\n", xname ? xname : "");
    return 2;
  }
  return xyCore(traj, xname, ix, yname, iy, n, x, y, 0.0, true);
}

int atrajGetXYD(TrajectoryRecord* traj, const char* xname, const char* yname, long* n, double** x,
                double** y) {
  // A null trajectory is not searched; the index -1 travels on to atrajGetXYDcore, which reports
  // it.
  const long ix = traj ? amatTextFind(traj->name, xname) : -1;
  const long iy = traj ? amatTextFind(traj->name, yname) : -1;
  return atrajGetXYDindex(traj, xname, ix, yname, iy, n, x, y);
}

int atrajGetXYDindex(TrajectoryRecord* traj, const char* xname, long ix, const char* yname, long iy,
                     long* n, double** x, double** y) {
  return atrajGetXYDcore(traj, xname, ix, yname, iy, n, x, y, 0.0);
}

int atrajGetXYDcore(TrajectoryRecord* traj, const char* xname, long ix, const char* yname, long iy,
                    long* n, double** x, double** y, double window) {
  // xyCore reads the trajectory at once, so null has to be caught here.
  if (!traj) {
    *n = 0;
    *x = *y = nullptr;
    amatSetMessage("Signal \"%s\" is not contained in trajectory.\n", xname ? xname : "");
    return 2;
  }
  return xyCore(traj, xname, ix, yname, iy, n, x, y, window, false);
}
