// The trajectory evaluator on any bytes read as a trajectory file, as the
// input signals use it: every signal evaluated from the first abscissa to the
// last, through every event; then the first and last row and one signal
// extracted over the abscissa (resampled where it needs to be).
#include <cmath>
#include <cstdlib>
#include <vector>

#include "files/atraj.h"
#include "files/atrajeval.h"
#include "files/atrajrow.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* path = fuzzWriteInput(data, size, ".txt");
  if (!path) return 0;
  TrajectoryRecord* t = atrajRead(path, atrajDouble);
  if (!t) return 0;
  long n = atrajGetNname(t);
  if (n > 64) n = 64;
  double t0 = atrajGetTfirst(t), t1 = atrajGetTlast(t);
  if (n > 0 && std::isfinite(t0) && std::isfinite(t1) && atrajEvalInit(t, nullptr, n, t0) != 2) {
    std::vector<double> out(static_cast<size_t>(n) + 1);
    for (int k = 0; k <= 16; k++) {
      double at = t0 + (t1 - t0) * k / 16.0;
      int found = 0;
      for (int e = 0; e < 64; e++) {
        double te = atrajEvalEventTime(t, &found);
        if (!found || !(te <= at)) break;
        atrajEvalD(t, te, out.data());
        atrajEvalNextEvent(t);
      }
      atrajEvalD(t, at, out.data());
    }
  }
  long rows = atrajGetNrow(t);
  long names = atrajGetNname(t);
  if (rows > 0 && names > 0 && names <= 4096) {
    std::vector<double> row(static_cast<size_t>(names));
    atrajGetRowD(t, 0, row.data());
    atrajGetRowD(t, rows - 1, row.data());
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
