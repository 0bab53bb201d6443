// The trajectory reader on any bytes: with and without class matrix (the
// reader decides), in double and float storage, and continued reading of a
// growing file: the first half of the input is opened for continued reading,
// then the second half is appended and read as new rows. An accepted file is
// checked to be consistent and to read the same in every storage, and a
// growing file only ever gains rows.
#include <cmath>
#include <cstring>

#include "files/atraj.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_traj.h"

namespace {

// One update of a growing file: rows are only ever added, and the count
// returned is the number added.
void update(const char* path, TrajectoryOnline* online, TrajectoryRecord* t) {
  if (t->nData < 1) return;
  const AmatMatrix& m = t->data[t->nData - 1];
  const long before = m.nrow;
  const long added = atrajUpdate(online);
  fuzzCheck(added >= 0 && m.nrow == before + added,
            "%s: update from %ld rows returned %ld, now %ld", path, before, added,
            static_cast<long>(m.nrow));
  // The rows added keep the abscissa rules of a whole file.
  for (long i = before > 0 ? before : 0; i < m.nrow && m.ncol > 0; i++) {
    const double v = fuzzDataValue(m, i, 0);
    fuzzCheck(std::isfinite(v) && (i == 0 || !(v < fuzzDataValue(m, i - 1, 0))),
              "%s: row %ld added with abscissa %g", path, i, v);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* path = fuzzWriteInput(data, size, ".mat");
  if (!path) return 0;
  atrajFree(fuzzReadTrajectory(path));

  size_t half = size / 2;
  path = fuzzWriteInput(data, half, ".mat");
  if (!path) return 0;
  TrajectoryOnline online;
  memset(&online, 0, sizeof online);
  TrajectoryRecord* t = atrajReadExt(path, atrajDoubleRow, &online);
  if (t) {
    update(path, &online, t);
    if (fuzzAppend(path, data + half, size - half)) {
      update(path, &online, t);
      update(path, &online, t);
    }
    atrajCloseUpdate(&online);
    atrajFree(t);
  }
  return 0;
}
