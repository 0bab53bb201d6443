// Run report: start and end banners with the run's counters and CPU time,
// the probe report of the prompt, and the error-norm statistics.
// Placeholder, owner later: the banners print a level-2 error; the error-
// norm statistics count nothing and their table is not available.
#ifndef VANTREL_DRIVER_REPORT_H
#define VANTREL_DRIVER_REPORT_H

// simReport: *MODE 0 start banner, 3 probe, other (status 1 or 2) end banner.
int simReport(const int* mode);
// simElapsedSeconds: MODE 0 remembers the processor clock and returns 0;
// other modes return the seconds since then.
double simElapsedSeconds(int mode);
// Error-norm statistics for NX states (at least one slot).
int simNormStatsAllocate(int nx);
void simNormStatsReset();
void simNormStatsAdd(int n, const double* a, const double* b, double norm, double scale,
                     int divide);
void simNormStatsPrint();

#endif
