// Run report: start and end banners with the run's counters and CPU time,
// the probe report of the prompt, warnings on suspicious event counts, and
// the per-state error-norm statistics that the integrators feed.
#ifndef VANTREL_DRIVER_REPORT_H
#define VANTREL_DRIVER_REPORT_H

// One block of the model's profiling table (this model fills none).
struct ReportBlockProfile {
  int calls;
  double maxTime, minTime, totalTime;  // seconds
  const char* name;
};

// Process-wide state of the report (simReportReset clears it for tests).
struct ReportState {
  double startClock;  // ticks at the start banner
  double cpuTime;     // CPU time of the integration (seconds), set by the end banner
  // Error-norm statistics: per state (limit stepsize, dominate error,
  // exceeds 10% of error).
  int nStates;
  long* limitCount;
  long* dominateCount;
  long* exceedCount;
  // Profiling table of model blocks (empty unless the model fills it).
  int nBlocks;
  ReportBlockProfile* blocks;
};
extern ReportState reportState;

// simReport: *MODE 0 start banner, 3 probe (prints, changes nothing), any
// other value (the driver's status 1 or 2) end banner: status 1 counts as
// success (finalStatus 1), anything else as failure (finalStatus 2).
// Returns 0.
int simReport(const int* mode);
// simElapsedSeconds: MODE 0 remembers the processor clock and returns 0;
// other modes return the seconds since then.
double simElapsedSeconds(int mode);
// Error-norm statistics for NX states (at least one slot). 0 ok, 1 no memory.
int simNormStatsAllocate(int nx);
void simNormStatsReset();
// One error-norm evaluation of N components: e_j = |SCALE * (DIVIDE ?
// B_j / A_j : A_j * B_j)| against NORM. Counts only with debugFlags 0x8000.
void simNormStatsAdd(int n, const double* a, const double* b, double norm, double scale,
                     int divide);
// Prints the table (debugFlags 0x8000 and counters present).
void simNormStatsPrint();
// Frees the statistics and clears the state (tests).
void simReportReset();

#endif
