// The trajectory evaluator on any bytes read as a trajectory file, as the
// input signals use it: every signal evaluated from the first abscissa to the
// last, through every event; then row access and one signal extracted over
// the abscissa (resampled where it needs to be). For a file the reader
// accepts, checks that row access gives the stored values and that a
// linearly interpolated signal evaluated at one of its stored abscissas
// (away from events) gives its stored value.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "files/atraj.h"
#include "files/atrajeval.h"
#include "files/atrajrow.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_traj.h"

namespace {

// Checked rows of a data matrix: evenly spread, at most this many.
const long kCheckedRows = 256;

long infoAt(const TrajectoryRecord* t, long i, long col) {
  return static_cast<const int32_t*>(t->info.data)[i + col * t->info.nrow];
}

double signOf(long k) { return k < 0 ? -1.0 : 1.0; }

bool sameDouble(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Every signal from the first abscissa to the last through every event.
void evaluateThrough(TrajectoryRecord* t, std::vector<double>& out) {
  const double t0 = atrajGetTfirst(t), t1 = atrajGetTlast(t);
  if (!std::isfinite(t0) || !std::isfinite(t1) || atrajEvalInit(t, nullptr, 0, t0) == 2) return;
  for (int k = 0; k <= 16; k++) {
    const double at = t0 + (t1 - t0) * k / 16.0;
    int found = 0;
    for (int e = 0; e < 64; e++) {
      const double te = atrajEvalEventTime(t, &found);
      if (!found || !(te <= at)) break;
      atrajEvalD(t, te, out.data());
      atrajEvalNextEvent(t);
    }
    atrajEvalD(t, at, out.data());
  }
}

// Row access (result files: one or two data matrices) gives the stored
// value of every signal: its column of the last data matrix, the first row
// of the constants in data_1, or the common abscissa.
void checkRows(const char* path, const TrajectoryRecord* t, std::vector<double>& out) {
  const long nname = atrajGetNname(t), nrow = atrajGetNrow(t);
  if (t->nData > 2 || nrow <= 0) return;
  for (long k = 0; k < t->nData; k++)
    if (t->data[k].nrow < 1) return;  // a constant without a row has no value
  const AmatMatrix& last = t->data[t->nData - 1];
  const long step = nrow > kCheckedRows ? nrow / kCheckedRows : 1;
  for (long r = 0; r < nrow; r += step) {
    const int rc = atrajGetRowD(t, r, out.data());
    fuzzCheck(rc == 0, "%s: row %ld of %ld not read: %s", path, r, nrow, lastErrorMessage);
    if (rc) return;
    for (long i = 0; i < nname; i++) {
      const long j = infoAt(t, i, 0), k = infoAt(t, i, 1);
      double want;
      if (j == 0)
        want = t->nData == 1 ? fuzzDataValue(last, r, std::labs(k) - 1) : fuzzDataValue(last, r, 0);
      else if (j == 1 && t->nData == 2)
        want = signOf(k) * fuzzDataValue(t->data[0], 0, std::labs(k) - 1);
      else
        want = signOf(k) * fuzzDataValue(last, r, std::labs(k) - 1);
      fuzzCheck(sameDouble(out[i], want), "%s: row %ld, signal %ld: %.17g, stored %.17g", path, r,
                i + 1, out[i], want);
    }
  }
}

// Two abscissas the evaluator could take for one event (it uses a relative
// tolerance of 2.2e-14); rows near such a pair are not checked.
bool near(double a, double b) {
  return std::fabs(b - a) <= 1e-9 * std::fmax(std::fmax(std::fabs(a), std::fabs(b)), 1.0);
}

// Values the linear interpolation reproduces at its points to rounding:
// finite, far from overflow, and abscissa gaps far from underflow.
bool tame(double v) { return std::isfinite(v) && std::fabs(v) <= 1e150; }

// Linearly interpolated signals of the last data matrix evaluated at its own
// abscissas, stepping over every event before them, give the stored values.
void checkEvaluation(const char* path, TrajectoryRecord* t, std::vector<double>& out) {
  const long nname = atrajGetNname(t);
  for (long k = 0; k < t->nData; k++)
    for (long i = 0; i < t->data[k].nrow && t->data[k].ncol > 0; i++)
      if (!std::isfinite(fuzzDataValue(t->data[k], i, 0))) return;
  const AmatMatrix& m = t->data[t->nData - 1];
  const double* x = static_cast<const double*>(m.data);
  std::vector<long> signals;  // of the last data matrix, linear
  for (long i = 0; i < nname; i++) {
    const long j = infoAt(t, i, 0);
    if ((j == 0 || j == t->nData) && infoAt(t, i, 2) == 0) signals.push_back(i);
  }
  if (signals.empty() || atrajEvalInit(t, nullptr, 0, x[0]) == 2) return;
  const long step = m.nrow > kCheckedRows ? m.nrow / kCheckedRows : 1;
  long stepped = 0;
  for (long r = 1; r + 1 < m.nrow; r += step) {
    if (near(x[r - 1], x[r]) || near(x[r], x[r + 1]) || !(x[r] - x[r - 1] >= 1e-100) ||
        !(x[r + 1] - x[r] >= 1e-100))
      continue;
    int found = 0;
    for (double te = atrajEvalEventTime(t, &found); found && te < x[r] && !near(te, x[r]);
         te = atrajEvalEventTime(t, &found)) {
      if (++stepped > 100000) return;
      atrajEvalNextEvent(t);
    }
    const int rc = atrajEvalD(t, x[r], out.data());
    fuzzCheck(rc == 0, "%s: evaluation at %.17g failed: %s", path, x[r], lastErrorMessage);
    if (rc) return;
    for (long i : signals) {
      const long c = std::labs(infoAt(t, i, 1)) - 1;
      const double a = fuzzDataValue(m, r - 1, c), y = fuzzDataValue(m, r, c),
                   b = fuzzDataValue(m, r + 1, c);
      if (!tame(a) || !tame(y) || !tame(b)) continue;
      const double want = signOf(infoAt(t, i, 1)) * y;
      const double scale = std::fmax(std::fmax(std::fabs(a), std::fabs(y)), std::fabs(b));
      fuzzCheck(std::fabs(out[i] - want) <= 1e-9 * scale + 1e-200,
                "%s: signal %ld at its abscissa %.17g (row %ld): %.17g, stored %.17g", path, i + 1,
                x[r], r + 1, out[i], want);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* path = fuzzWriteInput(data, size, ".txt");
  if (!path) return 0;
  TrajectoryRecord* t = fuzzReadTrajectory(path);
  if (!t) return 0;
  // Evaluation without a name list gives every signal: one value each.
  const long names = atrajGetNname(t);
  std::vector<double> out(static_cast<size_t>(names > 0 ? names : 1));
  evaluateThrough(t, out);
  if (names >= 2 && t->nData >= 1 && t->data[t->nData - 1].nrow >= 1) {
    checkRows(path, t, out);
    checkEvaluation(path, t, out);
  }
  if (names > 1) {
    atrajSetNpoints(t, 5);
    long np = 0;
    double *x = nullptr, *y = nullptr;
    const char* last = atrajGetName(t, names - 1);
    if (last && atrajGetSignalD(t, last, &np, &x, &y) == 1) {
      free(x);
      free(y);
    }
  }
  atrajFree(t);
  return 0;
}
