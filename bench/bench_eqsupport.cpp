// Cost of the equation-support calls that a model makes on every
// evaluation: a 2 x 2 linear system (fresh factorization and kept one), a
// table lookup with a slowly moving argument (linear and spline), a scalar
// nonlinear solve driven through reverse communication, and a mark/release
// pair of the array memory; a delay and a derivative buffer, a time table
// between events and a number scanner. Prints nanoseconds per call.
//   bench_eqsupport [million calls]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "equations/delay.h"
#include "equations/las.h"
#include "equations/nls.h"
#include "equations/tbl.h"
#include "modelica/scanner.h"
#include "source/matrixop/arrays.h"

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

volatile double sink = 0;

template <typename F>
void timeIt(const char* what, long calls, F f) {
  const double t0 = now();
  for (long k = 0; k < calls; ++k) f(k);
  const double t = now() - t0;
  printf("%-44s %9.1f ns/call\n", what, 1e9 * t / static_cast<double>(calls));
}

}  // namespace

int main(int argc, char** argv) {
  const double millions = argc > 1 ? atof(argv[1]) : 1.0;
  const long calls = static_cast<long>(millions * 1e6);
  lasReset();

  int n = 2, mode = 3, sysnr = 1, printFlag = 0, debug = 0, error = 0;
  double A[4] = {2, 1, 1, 3}, b[2], work[16], time = 0;
  int iwork[5], state = 0;
  timeIt("linear system 2x2, factored every call", calls, [&](long k) {
    A[0] = 2 + 1e-9 * static_cast<double>(k % 7);
    b[0] = 3;
    b[1] = 4;
    state = 0;
    lasSolveLinearSystem(&sysnr, &mode, A, &n, &n, b, &time, &printFlag, &debug, work, iwork,
                         &state, nullptr, &error);
    sink = sink + b[0];
  });
  timeIt("linear system 2x2, kept factorization", calls, [&](long) {
    b[0] = 3;
    b[1] = 4;
    lasSolveLinearSystem(&sysnr, &mode, A, &n, &n, b, &time, &printFlag, &debug, work, iwork,
                         &state, nullptr, &error);
    sink = sink + b[0];
  });

  std::vector<double> rows;
  for (int i = 0; i < 28; ++i) rows.insert(rows.end(), {1e5 * i, 373.15 + 10 * std::sqrt(i)});
  const double lin = korTableInit(1, 0, "NoName", "NoName", rows.data(), 28, 2, 0);
  const double spl = korTableInit(1, 1, "NoName", "NoName", rows.data(), 28, 2, 0);
  timeIt("table 28 rows, linear, moving argument", calls, [&](long k) {
    sink = sink + tblValue1D(lin, 2, 1e5 * 13.5 + std::sin(1e-4 * static_cast<double>(k)) * 1e5);
  });
  timeIt("table 28 rows, spline, moving argument", calls, [&](long k) {
    sink = sink + tblValue1D(spl, 2, 1e5 * 13.5 + std::sin(1e-4 * static_cast<double>(k)) * 1e5);
  });

  const long solves = calls / 20 + 1;
  double x[1], f[1], J[1], nwork[28];
  int block[21];
  timeIt("scalar nonlinear solve (x^3 = c), per solve", solves, [&](long k) {
    const double c = 2 + 1e-3 * static_cast<double>(k % 100);
    int info = -1, result = 0;
    x[0] = 1;
    for (int g = 0; g < 200; ++g) {
      KorNL(&info, 1, 1, x, f, J, 1e-10, 1e-10, &result, nwork, 28, block, nullptr, nullptr,
            nullptr);
      if (info == 0) break;
      f[0] = x[0] * x[0] * x[0] - c;
      J[0] = 3 * x[0] * x[0];
    }
    sink = sink + x[0];
  });

  // A delay of 1 s sampled every 1e-3 s (four stages per step, as RKFIX4
  // calls it), and its derivative buffer.
  const double delay = dlyCreate(1.0, 4000.0, 0.0, 0.0);
  const double stage[4] = {0.0, 0.5, 0.5, 1.0};  // stage times of a step of 1e-3 s
  timeIt("delay 1 s, store and read, 4 stages/step", calls, [&](long k) {
    const double t = 1e-3 * (static_cast<double>(k / 4) + stage[k % 4]);
    sink = sink + dlyEvaluate(delay, 1.0, t, std::sin(t));
  });
  const double derivative = dlyCreateDerivative(0.0, 0.0);
  timeIt("derivative buffer, store and slope", calls, [&](long k) {
    const double t = 1e-3 * static_cast<double>(k);
    sink = sink + dlyDerivativeEvaluate(derivative, t, std::sin(t));
  });
  dlyFreeAll();

  // A time table with 1000 points, read between events.
  std::vector<double> times(2000);
  for (int i = 0; i < 1000; ++i) {
    times[i] = i;
    times[1000 + i] = std::sin(0.1 * i);
  }
  const double timeTable = tblTimeInit(0.0, 0, nullptr, nullptr, times.data(), 1000, 2, 1);
  timeIt("time table 1000 rows, between events", calls, [&](long k) {
    sink = sink + tblTimeValue(timeTable, 2, 0.5 + 1e-7 * static_cast<double>(k % 1000), 0);
  });
  // The same times as a spline, positioned in the middle of the table: its
  // cost must not grow with the table's length.
  const double splineTable = tblTimeInit(500.0, 1, nullptr, nullptr, times.data(), 1000, 2, 1);
  timeIt("spline time table 1000 rows, between events", calls, [&](long k) {
    sink = sink + tblTimeValue(splineTable, 2, 500.5 + 1e-7 * static_cast<double>(k % 1000), 0);
  });

  char text[] = "  -12.5e-3 rest";
  timeIt("scanReal of \"  -12.5e-3 rest\"", calls, [&](long) {
    int next = 0;
    double v = 0;
    scanReal(text, 1, 0, &next, &v);
    sink = sink + v;
  });

  timeIt("array mark, 3 allocations, release", calls, [&](long) {
    const ArrayMark m = arrMark();
    sink = sink + *arrAllocReals(4) + *arrAllocSizes(2) + *arrAllocIntegers(1);
    arrRelease(m);
  });
  tblFreeAll();
  return sink == 12345.678 ? 1 : 0;
}
