// Placeholder of the run report.
#include "driver/report.h"

#include "driver/msg.h"

namespace {
double elapsedStart = 0.0;
}

int simReport(const int* mode) {
  if (mode && *mode == 3) return 0;  // the probe report only adds counters
  msgPrint(2, "The run report is not available yet.\n");
  return 1;
}

double simElapsedSeconds(int mode) {
  if (mode == 0) {
    simCpuTime(&elapsedStart, 0);
    return 0.0;
  }
  return simCpuTime(&elapsedStart, 1);
}

int simNormStatsAllocate(int) { return 0; }
void simNormStatsReset() {}
void simNormStatsAdd(int, const double*, const double*, double, double, int) {}
void simNormStatsPrint() { msgPrint(2, "The error-norm statistics are not available yet.\n"); }
