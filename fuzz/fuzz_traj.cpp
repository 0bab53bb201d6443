/*
 * Reads a trajectory file in double storage, checks its structure and then rereads it in float and
 * row storage to compare names, dataInfo and values. The order matters: compareStorage indexes the
 * double record without range checks, relying on what consistent has established. In replay a
 * failed fuzzCheck returns, so the code must itself stop before it follows a bad pointer or index.
 */
#include "fuzz/fuzz_traj.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "files/atrajeval.h"
#include "files/atrajeval_impl.h"
#include "fuzz/fuzz_input.h"

namespace {

long infoAt(const TrajectoryRecord* t, long i, long col) {
  // Stored by columns, both indices from 0: with 5 rows, element (2, 1) is entry 2 + 1 * 5 = 7.
  return static_cast<const int32_t*>(t->info.data)[i + col * t->info.nrow];
}

bool sameDouble(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// A float read from the file against the double read from it: the same
// value rounded to float (text is parsed to float directly, which may round
// the last bit the other way). Values beyond the float range are saturated
// differently by the two paths and are not compared.
bool sameFloat(float f, double d) {
  if (std::isnan(d)) return std::isnan(f);
  if (!(std::fabs(d) <= FLT_MAX)) return true;
  const float r = static_cast<float>(d);
  // One float step either way is accepted.
  return f == r || f == std::nextafter(r, HUGE_VALF) || f == std::nextafter(r, -HUGE_VALF);
}

// Names, dataInfo and the data matrices hang together as the reader promises.
bool consistent(const char* path, const TrajectoryRecord* t) {
  const long nname = atrajGetNname(t);
  bool ok = true;
  // fuzzCheck returns nothing, so the result is also gathered in ok, which stays false after the
  // first failure.
  auto check = [&ok, path](bool c, const char* what, long a, long b) {
    fuzzCheck(c, "%s: %s (%ld, %ld)", path, what, a, b);
    ok = ok && c;
  };
  check(nname >= 2 && t->name.data, "at least 2 signal names", nname, 0);
  check(t->info.nrow == nname && t->info.ncol == 4 && t->info.data, "dataInfo is nname x 4",
        t->info.nrow, t->info.ncol);
  check(t->nData >= 1 && t->data, "at least one data matrix", t->nData, 0);
  if (!ok) return false;
  for (long k = 0; k < t->nData; k++) {
    const AmatMatrix& m = t->data[k];
    check(m.type == doubleMatrix, "data matrix in double storage", k + 1, m.type);
    // A 0 x 3 matrix passes, even without data; a 3 x 0 matrix fails.
    check(m.nrow >= 0 && m.ncol >= 0 && (m.nrow * m.ncol == 0 || m.data) &&
              (m.nrow == 0 || m.ncol >= 1),
          "data matrix dimensions", m.nrow, m.ncol);
    if (!ok) return false;
    // Equal neighbours pass, and so does NaN, since its comparison is false; the finiteness loop
    // below catches that.
    for (long i = 1; i < m.nrow && m.ncol > 0; i++)
      check(!(fuzzDataValue(m, i, 0) < fuzzDataValue(m, i - 1, 0)), "abscissa does not decrease",
            k + 1, i);
    for (long i = 0; i < m.nrow && m.ncol > 0; i++)
      check(std::isfinite(fuzzDataValue(m, i, 0)), "abscissa is a finite number", k + 1, i);
  }
  const AmatMatrix& last = t->data[t->nData - 1];
  check(last.nrow >= 1 && last.ncol >= 1, "last data matrix has elements", last.nrow, last.ncol);
  for (long i = 0; i < nname && ok; i++) {
    // The sign of the column reference is dropped: -3 and 3 both refer to column 3, counted from
    // 1.
    const long j = infoAt(t, i, 0), k = std::labs(infoAt(t, i, 1));
    // Only the first signal may name matrix 0.
    check(j >= (i == 0 ? 0 : 1) && j <= t->nData, "dataInfo names a data matrix", i + 1, j);
    check(infoAt(t, i, 2) >= 0 && infoAt(t, i, 2) <= 4, "interpolation 0..4", i + 1,
          infoAt(t, i, 2));
    check(infoAt(t, i, 3) >= -1 && infoAt(t, i, 3) <= 1, "extrapolation -1..1", i + 1,
          infoAt(t, i, 3));
    // ok is tested first because data[j - 1] is valid only once j has passed its range check.
    if (ok && j > 0)
      check(k >= 1 && k <= t->data[j - 1].ncol, "dataInfo column in range", i + 1, k);
  }
  return ok;
}

// The same file in another storage: the same signals and the same values.
void compareStorage(const char* path, const TrajectoryRecord* d, int precision) {
  TrajectoryRecord* o = atrajRead(path, precision);
  fuzzCheck(o != nullptr, "%s: read in double storage but not in storage %d: %s", path, precision,
            lastErrorMessage);
  if (!o) return;
  // Both loops below depend on same: with unequal counts they would index past the end of the
  // smaller record.
  bool same = atrajGetNname(o) == atrajGetNname(d) && o->nData == d->nData &&
              o->info.nrow == d->info.nrow && o->info.ncol == d->info.ncol;
  fuzzCheck(same, "%s: storage %d reads other counts", path, precision);
  for (long i = 0; same && i < atrajGetNname(d); i++) {
    const char *a = atrajGetName(d, i), *b = atrajGetName(o, i);
    fuzzCheck((!a && !b) || (a && b && strcmp(a, b) == 0), "%s: storage %d: name %ld differs", path,
              precision, i + 1);
    for (long c = 0; c < 4; c++)
      fuzzCheck(infoAt(d, i, c) == infoAt(o, i, c), "%s: storage %d: dataInfo(%ld,%ld) differs",
                path, precision, i + 1, c + 1);
  }
  for (long k = 0; same && k < d->nData; k++) {
    const AmatMatrix &md = d->data[k], &mo = o->data[k];
    if (mo.nrow != md.nrow || mo.ncol != md.ncol) {
      fuzzCheck(false, "%s: storage %d: data_%ld is %ldx%ld, in double storage %ldx%ld", path,
                precision, k + 1, static_cast<long>(mo.nrow), static_cast<long>(mo.ncol),
                static_cast<long>(md.nrow), static_cast<long>(md.ncol));
      // The value loops run over the dimensions of md, so a matrix of another size cannot be
      // compared.
      continue;
    }
    long bad = 0, at = -1;
    for (long i = 0; i < md.nrow; i++) {
      for (long j = 0; j < md.ncol; j++) {
        const double v = fuzzDataValue(md, i, j), w = fuzzDataValue(mo, i, j);
        const bool equal =
            precision == atrajFloat ? sameFloat(static_cast<float>(w), v) : sameDouble(v, w);
        // bad rises only on a mismatch, and at keeps the first one, counted row by row: with 4
        // columns, i = 2 and j = 1 give 9, reported as row 9 / 4 + 1 = 3.
        if (!equal && bad++ == 0) at = i * md.ncol + j;
      }
    }
    fuzzCheck(bad == 0, "%s: storage %d: %ld values of data_%ld differ, the first in row %ld", path,
              precision, bad, k + 1, md.ncol > 0 ? at / md.ncol + 1 : 0);
  }
  atrajFree(o);
}

}  // namespace

double fuzzDataValue(const AmatMatrix& m, long i, long j) {
  return atrajacc::element(m.data, m.type, m.nrow, i, j);
}

TrajectoryRecord* fuzzReadTrajectory(const char* path) {
  TrajectoryRecord* t = atrajRead(path, atrajDouble);
  if (!t) return nullptr;
  if (consistent(path, t)) {
    compareStorage(path, t, atrajFloat);
    compareStorage(path, t, atrajDoubleRow);
  }
  // An inconsistent record is returned too when replaying, so that the caller can still free it.
  return t;
}
