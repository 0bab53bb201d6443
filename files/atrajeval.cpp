// Trajectory access and the fast evaluator: per data matrix a cursor on the
// current segment between events, per selected signal its column with its
// interpolation, extrapolation and sign.
#include "files/atrajeval.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "files/amatfmt.h"
#include "files/atrajeval_impl.h"

using atrajacc::element;
using atrajacc::up;

namespace {

// The convex spline of order k = 1..4 between two polygon midpoints:
// x(s) = C.x + s W.x + A_k(s^2) D.x (y likewise), with B_k = 2 dA_k/du.
const double splineA[4][5] = {{0.5, -0.5, 0, 0, 0},
                              {0.625, -0.75, 0.125, 0, 0},
                              {0.6875, -0.9375, 0.3125, -0.0625, 0},
                              {0.7265625, -1.09375, 0.546875, -0.21875, 0.0390625}};
// The factor 2 comes from d/ds A_k(s^2) = 2 s A_k'(s^2), so x'(s) = W.x + s B_k(s^2) D.x. In each
// row A_k(1) is 0 and B_k(1) is -1: at s = -1 and s = 1 the curve sits on the two end points and
// runs along the polygon sides there, so neighbouring pieces join smoothly. Change both tables
// together.
const double splineB[4][4] = {{-1, 0, 0, 0},
                              {-1.5, 0.5, 0, 0},
                              {-1.875, 1.25, -0.375, 0},
                              {-2.1875, 2.1875, -1.3125, 0.3125}};
// Chooses the start value of the Newton iteration.
const double splineStart[4] = {0.625, 0.6875, 0.7265625, -1.0};

// Horner evaluation from the highest coefficient down; c must hold degree + 1 values.
double poly(const double* c, int degree, double u) {
  double v = c[degree];
  for (int i = degree - 1; i >= 0; --i) v = v * u + c[i];
  return v;
}

// Checked before any abscissa is read, because element() gives 0.0 for other types instead of
// failing.
bool numericType(AmatMatrixType t) {
  return t == realMatrix || t == doubleMatrix || t == doubleRowMatrix;
}

// dataInfo is stored column by column: with 3 rows, row 1 and column 2 give index 1 + 2 * 3 = 7.
// Nothing is checked here, so the caller must have verified the data pointer, the row and the four
// columns.
int32_t infoAt(const TrajectoryRecord* t, long row, long col) {
  return static_cast<const int32_t*>(t->info.data)[row + col * t->info.nrow];
}

// Abscissa of row i of a cursor's data matrix.
double xAt(const TrajectoryCursor& c, long i) {
  return element(c.abscissa, c.storageType, c.nrow, i, 0);
}

// Value of row i of a signal.
double yAt(const TrajectorySignal& s, const TrajectoryCursor& c, long i) {
  // With row storage s.data holds the row pointers, so the column is needed here. Otherwise s.data
  // already points at the start of the signal's column, and column 0 is read.
  if (c.storageType == doubleRowMatrix) return static_cast<double* const*>(s.data)[i][s.column];
  return element(s.data, c.storageType, c.nrow, i, 0);
}

// Walks forward from the cached interval over every row whose abscissa is
// <= up(t); the last row passed (never before the cached one).
void locate(TrajectoryCursor& c, double t, double eps) {
  if (c.nrow <= 0) return;
  // The walk never goes back, so a caller that wants an earlier t must reset interval first. A t
  // before the first row leaves row 0. For abscissas 0, 1, 1, 2 and t = 1 it passes both equal
  // rows and ends at row 2.
  long j = c.interval < 0 ? 0 : c.interval;
  const double ut = up(t, eps);
  while (j + 1 < c.nrow && xAt(c, j + 1) <= ut) ++j;
  c.interval = j;
}

// From segmentStart over equal abscissas: the segment begins with the
// right limit of an event there.
void skipEqual(TrajectoryCursor& c, double eps) {
  // Each row is compared with its direct predecessor, so a group of three or more equal rows is
  // crossed as a whole, ending at its last row.
  long j = c.segmentStart;
  while (j + 1 < c.nrow && xAt(c, j + 1) <= up(xAt(c, j), eps)) ++j;
  c.segmentStart = c.interval = j;
}

// The first pair of equal abscissas from row interval + 1 on.
void findNext(TrajectoryCursor& c, double eps) {
  // The pair (interval, interval + 1) is not tested, so interval must already be the last row of
  // its group. For abscissas 0, 1, 2, 2, 3 and interval 0 the match is at i = 2: segmentEnd
  // becomes 2, the left row of the pair, and eventTime 2.
  for (long i = c.interval + 1; i + 1 < c.nrow; ++i) {
    if (xAt(c, i + 1) <= up(xAt(c, i), eps)) {
      c.segmentEnd = i;
      c.eventTime = xAt(c, i);
      c.eventFound = 1;
      return;
    }
  }
  // Without a further event the segment runs to the last row. An empty matrix gets segmentEnd -1
  // and time 0.
  c.segmentEnd = c.nrow - 1;
  c.eventTime = c.nrow > 0 ? xAt(c, c.nrow - 1) : 0.0;
  c.eventFound = 0;
}

// nextEvent and eventPending from the used cursors; without any event the
// largest end of data, not below FLOOR.
void formNextEvent(TrajectoryEvaluator* ev, double floor) {
  bool found = false;
  double next = 0.0, last = floor;
  for (long c = 0; c < ev->usedCursors; ++c) {
    const TrajectoryCursor& k = ev->cursors[c];
    if (k.eventFound) {
      // The earliest event over all used cursors wins; the ends of data count only when no cursor
      // has an event.
      if (!found || k.eventTime < next) next = k.eventTime;
      found = true;
    } else if (k.eventTime > last) {
      last = k.eventTime;
    }
  }
  ev->eventPending = found ? 1 : 0;
  ev->nextEvent = found ? next : last;
}

void clearEvaluator(TrajectoryEvaluator* ev) {
  std::free(ev->signals);
  ev->signals = nullptr;
  // Slots are indexed by data matrix, not by cursor position, so the loop covers cursorCount
  // entries and not just the used ones. A slot left over would make the next build skip the set-up
  // of its cursor.
  for (long f = 0; f < ev->cursorCount; ++f) ev->cursors[f].slot = -1;
  ev->usedCursors = 0;
  ev->signalCount = 0;
  ev->eventPending = 0;
  ev->nextEvent = 0.0;
}

int noStorage(size_t bytes) {
  amatSetMessage(
      "Not possible to allocate enough storage (= %ld bytes) to build\ninternal datastructure for "
      "fast evaluation of a trajectory.\n",
      static_cast<long>(bytes));
  return 2;
}

// Straight line through rows a and b of a signal at t.
double line(const TrajectorySignal& s, const TrajectoryCursor& c, long a, long b, double t,
            double eps) {
  const double xa = xAt(c, a), xb = xAt(c, b);
  const double ya = yAt(s, c, a), yb = yAt(s, c, b);
  // Abscissas that are practically equal would divide by almost zero, so the value of row b is
  // taken. Otherwise t may lie outside a..b, which is how extrapolation uses this: rows (1, 10)
  // and (3, 20) give 15 at t = 2 and 25 at t = 4.
  if (std::fabs(xb - xa) <= eps) return yb;
  return ya + (t - xa) * (yb - ya) / (xb - xa);
}

// The spline of order k in the segment lo..hi at t in interval j.
double spline(const TrajectorySignal& s, const TrajectoryCursor& c, int k, long lo, long hi, long j,
              double t, double eps) {
  // n is the number of polygon sides in the segment; a single side has no corner to round, so it
  // stays a straight line.
  const long n = hi - lo;
  if (n <= 1) return line(s, c, j, j + 1, t, eps);
  auto px = [&](long i) { return xAt(c, lo + i); };
  auto py = [&](long i) { return yAt(s, c, lo + i); };
  auto mx = [&](long i) { return 0.5 * (px(i) + px(i + 1)); };
  auto my = [&](long i) { return 0.5 * (py(i) + py(i + 1)); };
  // Each piece rounds one corner, row corner + 1, and runs from the midpoint of the side before it
  // to the midpoint of the side after it. The first and last pieces reach out to the segment's end
  // points. With abscissas 0, 1, 2, 3, t = 1.2 uses the piece 0..1.5 around row 1, and t = 1.7 the
  // piece 1.5..3 around row 2.
  const long jj = j - lo;
  long corner;
  if (jj == 0)
    corner = 0;
  else if (t >= mx(jj) && jj < n - 1)
    corner = jj;
  else
    corner = jj - 1;
  const double ax = corner == 0 ? px(0) : mx(corner);
  const double ay = corner == 0 ? py(0) : my(corner);
  const double bx = corner + 2 < n ? mx(corner + 1) : px(n);
  const double by = corner + 2 < n ? my(corner + 1) : py(n);
  // C is the middle of the chord, W half the chord and D the way from C to the corner. The curve
  // passes below the corner, not through it: for points (0, 0), (1, 1), (2, 0) and k = 1, t = 1
  // gives s = 0 and the value 0.5.
  const double cx = 0.5 * (ax + bx), cy = 0.5 * (ay + by);
  const double wx = bx - cx, wy = by - cy;
  const double dx = px(corner + 1) - cx, dy = py(corner + 1) - cy;
  const double* A = splineA[k - 1];
  const double* B = splineB[k - 1];
  const double sgn = dx >= 0.0 ? 1.0 : -1.0;
  double v = 0.0;
  if (splineStart[k - 1] * dx > sgn * (t - cx)) v = dx >= 0.0 ? -1.0 : 1.0;
  // Newton iteration solves x(s) = t for s; y is then taken at the same s. If the slope vanishes
  // or 49 steps do not converge, the straight line of interval j serves as the result.
  for (int it = 0; it < 49; ++it) {
    const double u = v * v;
    const double f = cx + v * wx + poly(A, k, u) * dx;
    const double df = wx + v * poly(B, k - 1, u) * dx;
    if (df == 0.0 || !std::isfinite(df)) break;
    const double step = (t - f) / df;
    v += step;
    if (std::fabs(step) <= eps) return cy + v * wy + poly(A, k, v * v) * dy;
  }
  return line(s, c, j, j + 1, t, eps);
}

// Evaluation of every selected signal at t into OUT (float or double).
// WANTED: the storage type the caller serves; LINEARONLY: every
// interpolation 0..4 is linear.
template <typename Out>
int evaluate(TrajectoryRecord* traj, double t, Out* out, AmatMatrixType wanted,
             const char* wantedName, bool linearOnly) {
  // Works in two passes: first each used cursor is moved to the interval of t, then each signal
  // reads the interval of its cursor. Signals of one data matrix thus share a single search. The
  // search position is written back, so evaluating changes the record's evaluator.
  TrajectoryEvaluator* ev = traj ? traj->evaluator : nullptr;
  if (!ev || !ev->signals) {
    // The number of outputs is known only from the evaluator, so out cannot be zeroed here.
    amatSetMessage("The trajectory has no evaluator (atrajEvalInit did not succeed).\n");
    return 1;
  }
  auto fail = [&]() {
    // Overwrites values already stored too, so a failure halfway leaves no mixture of results.
    for (long i = 0; i < ev->signalCount; ++i) out[i] = 0;
    return 1;
  };
  if (ev->storageType != wanted) {
    amatSetMessage("Signal \"%s\" has not type \"%s\".\n",
                   ev->signalCount > 0 && ev->signals[0].name ? ev->signals[0].name : "",
                   wantedName);
    return fail();
  }
  const double eps = atrajacc::epsilonOf(wanted);
  for (long k = 0; k < ev->usedCursors; ++k) {
    TrajectoryCursor& c = ev->cursors[k];
    if (c.nrow <= 0) continue;
    // The search stays inside the current segment, which keeps rows behind a pending event out of
    // reach. Within the segment t may go backwards as well as forwards.
    const long lo = c.segmentStart, hi = c.segmentEnd;
    long j = c.interval;
    if (j < lo) j = lo;
    if (j > hi) j = hi;
    if (xAt(c, j) <= t) {
      while (j + 1 <= hi && xAt(c, j + 1) < t) ++j;
    } else {
      while (j > lo && xAt(c, j) > t) --j;
    }
    c.interval = j;
  }
  for (long i = 0; i < ev->signalCount; ++i) {
    const TrajectorySignal& s = ev->signals[i];
    if (s.cursor < 0) {
      out[i] = 0;
      continue;
    }
    const TrajectoryCursor& c = ev->cursors[s.cursor];
    if (c.nrow <= 0) {
      out[i] = 0;
      continue;
    }
    // j equals hi only when t is not below the abscissa of hi or the segment has one row. Those
    // cases are taken by the extrapolation branches, so j + 1 is a valid row wherever
    // interpolation is reached.
    const long lo = c.segmentStart, hi = c.segmentEnd, j = c.interval;
    double v;
    if (hi < lo) {
      v = yAt(s, c, hi);
    } else if (t < xAt(c, lo)) {
      v = s.extrapolation < 1 || lo == hi ? yAt(s, c, lo) : line(s, c, lo, lo + 1, t, eps);
    } else if (t >= xAt(c, hi)) {
      // Also yields the left limit at an event. For abscissas 0, 1, 1, 2 with values 0, 5, 7, 9, t
      // = 1 gives 5 while the event is pending and 7 once it has been stepped over. A one-row
      // segment has no side to continue, so its value is held.
      v = s.extrapolation < 1 || lo == hi ? yAt(s, c, hi) : line(s, c, hi - 1, hi, t, eps);
    } else if (s.interpolation == 0 ||
               (linearOnly && s.interpolation >= 1 && s.interpolation <= 4)) {
      v = line(s, c, j, j + 1, t, eps);
    } else if (s.interpolation >= 1 && s.interpolation <= 4) {
      v = spline(s, c, s.interpolation, lo, hi, j, t, eps);
    } else {
      // Codes outside 0..4 fail only when t lies inside the segment, since extrapolation does not
      // look at the interpolation code.
      amatSetMessage("Interpolation type = %d of signal \"%s\" is unknown.\n", s.interpolation,
                     s.name ? s.name : "");
      return fail();
    }
    out[i] = static_cast<Out>(s.sign * v);
  }
  return 0;
}

}  // namespace

namespace atrajacc {

long countEventsAfter(const AmatMatrix& m, double t0) {
  if (m.nrow <= 0 || !m.data || !numericType(m.type)) return 0;
  // A local cursor lets the evaluator's search routines be reused without touching any evaluator.
  TrajectoryCursor c = {};
  c.abscissa = m.data;
  c.nrow = m.nrow;
  c.storageType = m.type;
  const double eps = epsilonOf(m.type);
  locate(c, t0, eps);
  c.segmentStart = c.interval;
  long events = 0;
  for (;;) {
    skipEqual(c, eps);
    findNext(c, eps);
    if (!c.eventFound) return events;
    ++events;
    // Restarting on the event's left row lets skipEqual cross the whole group, so it counts once.
    // Abscissas 0, 1, 1, 2, 2, 2, 3 give 2 events from t0 = 0 and 1 from t0 = 1, because an event
    // at t0 itself is already passed.
    c.segmentStart = c.segmentEnd;
  }
}

}  // namespace atrajacc

void atrajSetNpoints(TrajectoryRecord* traj, long n) {
  if (traj && n > 1) traj->npoints = static_cast<int32_t>(n);
}

long atrajGetNname(const TrajectoryRecord* traj) {
  return traj && traj->name.data ? traj->name.nrow : 0;
}

const char* atrajGetName(const TrajectoryRecord* traj, long i) {
  // The returned text belongs to the record and must not be freed by the caller.
  if (!traj || !traj->name.data || i < 0 || i >= traj->name.nrow) return nullptr;
  return static_cast<char* const*>(traj->name.data)[i];
}

const char* atrajGetDescription(const TrajectoryRecord* traj, long i) {
  if (!traj || !traj->description.data || i < 0 || i >= traj->description.nrow) return nullptr;
  return static_cast<char* const*>(traj->description.data)[i];
}

namespace {

// The first of data_1 and data_2 (as far as they exist) with rows.
const AmatMatrix* firstWithRows(const TrajectoryRecord* traj) {
  if (!traj || !traj->data) return nullptr;
  const long n = traj->nData < 2 ? traj->nData : 2;
  for (long k = 0; k < n; ++k) {
    const AmatMatrix& m = traj->data[k];
    // Matrices that are empty or not numeric are passed over, so callers may read row 0 and row
    // nrow - 1 unchecked.
    if (m.nrow > 0 && m.ncol > 0 && m.data && numericType(m.type)) return &m;
  }
  return nullptr;
}

}  // namespace

double atrajGetTfirst(const TrajectoryRecord* traj) {
  const AmatMatrix* m = firstWithRows(traj);
  return m ? atrajacc::abscissaAt(*m, 0) : 0.0;
}

double atrajGetTlast(const TrajectoryRecord* traj) {
  const AmatMatrix* m = firstWithRows(traj);
  return m ? atrajacc::abscissaAt(*m, m->nrow - 1) : 0.0;
}

void atrajEvalReset(TrajectoryRecord* traj) {
  // Evaluation fails after this until atrajEvalInit succeeds again, which reuses the cursors if
  // nData is unchanged.
  if (traj && traj->evaluator) clearEvaluator(traj->evaluator);
}

void atrajEvalFree(TrajectoryRecord* traj) {
  if (!traj || !traj->evaluator) return;
  std::free(traj->evaluator->signals);
  std::free(traj->evaluator->cursors);
  std::free(traj->evaluator);
  // Clearing the pointer makes a second call do nothing and lets atrajEvalInit build afresh.
  traj->evaluator = nullptr;
}

int atrajEvalInit(TrajectoryRecord* traj, const char* const* names, long nname, double t0) {
  if (!traj) {
    amatSetMessage("Argument traj=Null of function atrajEvalInit.\n");
    return 2;
  }
  if (names && nname <= 0) {
    amatSetMessage("Argument nname=%ld is wrong.\n", nname);
    return 2;
  }
  if (traj->nData <= 0 || !traj->data) {
    amatSetMessage("Trajectory has no data.\n");
    return 2;
  }
  TrajectoryEvaluator* ev = traj->evaluator;
  // The cursor array has one entry per data matrix and is indexed by matrix below, so a changed
  // nData needs a new array.
  if (ev && ev->cursorCount != traj->nData) {
    atrajEvalFree(traj);
    ev = nullptr;
  }
  if (ev) {
    clearEvaluator(ev);
  } else {
    const size_t bytes =
        sizeof(TrajectoryEvaluator) + static_cast<size_t>(traj->nData) * sizeof(TrajectoryCursor);
    ev = static_cast<TrajectoryEvaluator*>(std::calloc(1, sizeof(TrajectoryEvaluator)));
    TrajectoryCursor* cursors = static_cast<TrajectoryCursor*>(
        std::calloc(static_cast<size_t>(traj->nData), sizeof(TrajectoryCursor)));
    // Both allocations are tested together: free accepts a null pointer, so one path releases
    // whichever succeeded. The evaluator is attached to the record only once it is complete.
    if (!ev || !cursors) {
      std::free(ev);
      std::free(cursors);
      return noStorage(bytes);
    }
    ev->cursors = cursors;
    ev->cursorCount = traj->nData;
    for (long f = 0; f < ev->cursorCount; ++f) ev->cursors[f].slot = -1;
    traj->evaluator = ev;
  }
  const AmatMatrixType type = traj->data[0].type;
  if (!numericType(type)) {
    amatSetMessage(
        "Trajectory data has not real or double precision type\n(data_%d.type = \"%s\").\n", 1,
        amatfmt::typeName(type));
    return 2;
  }
  // The evaluator keeps a single storage type and fills a single output type, so mixed matrices
  // are refused, even those holding no selected signal.
  for (long k = 1; k < traj->nData; ++k) {
    if (traj->data[k].type != type) {
      amatSetMessage("Trajectory has different precisions for its data matrices.\n");
      return 2;
    }
  }
  ev->storageType = type;
  const long count = names ? nname : atrajGetNname(traj);
  // Room for at least one entry, because malloc(0) may return null and would look like a lack of
  // memory.
  const size_t bytes = static_cast<size_t>(count > 0 ? count : 1) * sizeof(TrajectorySignal);
  TrajectorySignal* signals = static_cast<TrajectorySignal*>(std::malloc(bytes));
  if (!signals) return noStorage(bytes);
  ev->signals = signals;

  // Missing names are gathered locally and become the message only at the end, so a later hard
  // failure can report its own text.
  char missing[amatMessageSize];
  missing[0] = '\0';
  size_t missingLength = 0;
  int result = 0;
  auto fail = [&]() {
    clearEvaluator(ev);
    return 2;
  };
  for (long i = 0; i < count; ++i) {
    const char* name = names ? names[i] : atrajGetName(traj, i);
    const long row = names ? amatTextFind(traj->name, name) : i;
    TrajectorySignal& s = signals[i];
    // Starts as a name that was not found: cursor -1 makes evaluation deliver 0 and keeps the
    // output positions in the order of selection.
    s = TrajectorySignal{-1, nullptr, 0, 0, 1, name, 0};
    ev->signalCount = i + 1;
    if (row < 0) {
      result = 1;
      const size_t add = std::strlen("   \n") + (name ? std::strlen(name) : 0);
      // Names that no longer fit are left out of the list, but the result is still 1.
      if (missingLength + add < 495) {
        std::snprintf(missing + missingLength, sizeof missing - missingLength, "   %s\n",
                      name ? name : "");
        missingLength += add;
      }
      continue;
    }
    if (!traj->info.data || row >= traj->info.nrow || traj->info.ncol < 4) {
      amatSetMessage(
          "Wrong argument traj->info of function atrajEvalInit\n(data matrix index (= %ld) is out "
          "of range 1..%ld).\n",
          0L, static_cast<long>(traj->nData));
      return fail();
    }
    long j = infoAt(traj, row, 0);
    const long k = infoAt(traj, row, 1);
    // Only the first signal may have data matrix 0, which then means the last one: with nData = 2
    // it is read from data_2. For other rows 0 fails the range check.
    if (j == 0 && row == 0) j = traj->nData;  // the common abscissa
    if (j < 1 || j > traj->nData) {
      amatSetMessage(
          "Wrong argument traj->info of function atrajEvalInit\n(data matrix index (= %ld) is out "
          "of range 1..%ld).\n",
          j, static_cast<long>(traj->nData));
      return fail();
    }
    const AmatMatrix& m = traj->data[j - 1];
    // A negative column number selects the same column with its sign reversed: -3 reads column
    // index 2 and negates the value.
    const long column = k < 0 ? -k : k;
    if (column < 1 || column > m.ncol) {
      amatSetMessage(
          "Wrong argument traj->info of function atrajEvalInit\n(column (= %ld) is out of range "
          "1..%ld).\n",
          column, static_cast<long>(m.ncol));
      return fail();
    }
    // Cursors are handed out in order of first use. For signals in data_2, data_1, data_2, cursor
    // 0 serves data_2 and cursor 1 data_1, and the third signal shares cursor 0. Slot is therefore
    // looked up by data matrix, the other fields by cursor position.
    long c = ev->cursors[j - 1].slot;
    if (c < 0) {
      c = ev->usedCursors++;
      ev->cursors[j - 1].slot = c;
      ev->cursors[c].dataMatrix = j - 1;
    }
    s.cursor = c;
    s.column = column - 1;
    // These pointers, like the cursors' abscissas, refer to the record's own matrices; after those
    // are reallocated or freed the evaluator must be rebuilt.
    if (type == doubleRowMatrix)
      s.data = m.data;
    else if (type == realMatrix)
      s.data = static_cast<const float*>(m.data) + (column - 1) * m.nrow;
    else
      s.data = static_cast<const double*>(m.data) + (column - 1) * m.nrow;
    s.sign = k < 0 ? -1 : 1;
    s.interpolation = infoAt(traj, row, 2);
    s.extrapolation = infoAt(traj, row, 3);
    // A found signal refers to the record's name, while one not found keeps the caller's pointer.
    s.name = atrajGetName(traj, row);
  }
  const double eps = atrajacc::epsilonOf(type);
  for (long c = 0; c < ev->usedCursors; ++c) {
    TrajectoryCursor& k = ev->cursors[c];
    const AmatMatrix& m = traj->data[k.dataMatrix];
    k.abscissa = m.data;
    k.nrow = m.data ? m.nrow : 0;
    k.storageType = type;
    k.segmentEnd = k.nrow - 1;
    k.eventFound = 0;
    // Reused cursors still hold their old position, and locate only moves forward; without this
    // reset a rebuild at an earlier t0 would start too late.
    k.interval = 0;
    locate(k, t0, eps);
    k.segmentStart = k.interval;
    // Equal rows at the start are crossed even when t0 lies before them, which findNext relies on.
    // An event at t0 counts as passed, so evaluation begins with its right limit.
    skipEqual(k, eps);
    findNext(k, eps);
  }
  formNextEvent(ev, 0.0);
  // Passed through "%s" because a signal name may itself contain percent signs.
  if (result == 1) amatSetMessage("%s", missing);
  return result;
}

double atrajEvalEventTime(const TrajectoryRecord* traj, int* found) {
  const TrajectoryEvaluator* ev = traj ? traj->evaluator : nullptr;
  if (found) *found = ev ? ev->eventPending : 0;
  return ev ? ev->nextEvent : 0.0;
}

void atrajEvalNextEvent(TrajectoryRecord* traj) {
  TrajectoryEvaluator* ev = traj ? traj->evaluator : nullptr;
  if (!ev || !ev->eventPending) return;
  const double t = ev->nextEvent;
  const double eps = atrajacc::epsilonOf(ev->storageType);
  for (long c = 0; c < ev->usedCursors; ++c) {
    TrajectoryCursor& k = ev->cursors[c];
    if (k.nrow <= 0) continue;
    // Passes both rows of an event at t, so the cursor lands on the right limit. Events of several
    // matrices at the same time within the tolerance are stepped over in one call.
    locate(k, t, eps);
    if (k.interval < k.segmentEnd) continue;  // its event lies later
    k.segmentStart = k.interval;
    findNext(k, eps);
  }
  // With t as the floor, the reported end of data is not earlier than the event just passed.
  formNextEvent(ev, t);
}

int atrajEvalR(TrajectoryRecord* traj, double t, float* out) {
  return evaluate(traj, t, out, realMatrix, "realMatrix", false);
}

int atrajEvalD(TrajectoryRecord* traj, double t, double* out) {
  return evaluate(traj, t, out, doubleMatrix, "doubleMatrix", false);
}

int atrajEvalDrow(TrajectoryRecord* traj, double t, double* out) {
  // The last argument makes spline orders 1..4 evaluate as straight lines; other unknown codes
  // still fail.
  return evaluate(traj, t, out, doubleRowMatrix, "doubleMatrix", true);
}
