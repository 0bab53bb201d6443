// Run report: start and end banners, the probe report, event warnings, the
// CPU time and counters of the run, the profiling table, and the per-state
// error-norm statistics.
#include "driver/report.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/msg.h"
#include "files/result.h"
#include "files/vartab.h"
#include "integration/drvcommon.h"
#include "model/mdlentry.h"

// Prints what a run did and keeps the per-state error counts shown with it. simIntegrate calls
// simReport with 0 before its loop, which stores the processor clock in reportState, and again
// with its final status, which adds up the counters in driverCommon and takes the CPU time from
// that stored clock. simNormStatsAdd counts into arrays of reportState that simNormStatsAllocate
// must have created first; probe and end report both print them through simNormStatsPrint.
ReportState reportState = {};

namespace {

const int kNormStatsFlag = 0x8000;
double elapsedStart = 0.0;

// A blank-padded field as a text without trailing blanks.
std::string trimmed(const char* field, int length) {
  // The scan stops at a NUL or at length, so the field needs no terminator; "ab   " gives "ab" and
  // a field of blanks gives an empty text.
  int n = 0;
  while (n < length && field[n] != '\0') ++n;
  while (n > 0 && field[n - 1] == ' ') --n;
  return std::string(field, static_cast<size_t>(n));
}

void startBanner() {
  const DriverCommon& dc = driverCommon;
  const ExperimentCommon& ec = experimentCommon;
  const std::string name = trimmed(dc.methodName, kMethodNameLength);
  const std::string description = trimmed(dc.methodDescription, kMethodDescriptionLength);
  msgPrintf(0, "\nIntegration started at T = %.10g using integration method %s\n(%s)\n",
            ec.StartTime, name.c_str(), description.c_str());
  if (ec.grid == 4) {
    msgPrint(0, "   Integration runs forever under control of model (grid = 4)\n");
  } else if (ec.grid == 5) {
    msgPrint(0, "   Integration runs forever under control of\n   realtime interface (grid = 5)\n");
    if (ec.shared == 0)
      msgPrint(0, "   There is no process communication/shared memory (shared = 0)\n");
    else if (ec.shared == 1)
      msgPrint(0, "   Using hardware clock, but no process communication (shared = 1)\n");
    else
      msgPrintf(0, "   Process communication takes place via shared memory (memkey = %ld)\n",
                static_cast<long>(ec.memkey));
  }
  // Taken after the banner, so that its printing is not charged to the run; endReport subtracts
  // this value for a probe as well as at the end.
  reportState.startClock = simClockTicks();
  resEnableReport();
}

// Gives at most one hint, and none below 21 steps, where a few events would already pass the
// limits. With 100 steps, 11 state events warn (limit 10) and so do 10 time events (limit 9.1).
// State events are tested first and end the check.
void eventWarnings(int mode, long steps) {
  const DriverCommon& dc = driverCommon;
  const char* hint =
      mode == 3
          ? "Enable logging of events by pressing ctrl-c twice and then: log event true\ncontinue"
          : "Enable logging of event in Simulation/Setup/Debug/Events during simulation";
  if (dc.nStateEvents > 0.1 * static_cast<double>(steps) && steps >= 21) {
    msgPrintf(0, "  WARNING: You have many state events. It might be due to chattering.\n  %s\n",
              hint);
    return;
  }
  if (experimentCommon.method.fixedStep) return;
  const double d = 0.091 * static_cast<double>(steps);
  if (dc.nTimeEvents > d && steps >= 21) {
    msgPrintf(
        0, "  WARNING: You have many time events. This is probably due to fast sampling.\n  %s\n",
        hint);
  } else if (dc.nInputEvents > d && steps > 20) {
    msgPrint(0,
             "  WARNING: You have many input events. This is probably due to fast sampling of "
             "input.\n  If you have smooth input please contact Halvery.\n");
  }
}

// The smallest minTime of a called block serves as the cost of a call and is taken off the printed
// times. With minima of 2 and 5 us the overhead is 2 us, so 10 calls of the second block totalling
// 80 us become 60 us, with a mean of 6 us and a minimum of 3 us.
void profilingTable() {
  const ReportState& r = reportState;
  double overhead = 0.0;
  bool any = false;
  for (int i = 0; i < r.nBlocks; ++i) {
    const ReportBlockProfile& b = r.blocks[i];
    if (b.calls <= 0) continue;
    if (!any || b.minTime < overhead) overhead = b.minTime;
    any = true;
  }
  if (!any) return;
  double totalOverhead = 0.0;
  for (int i = 0; i < r.nBlocks; ++i)
    if (r.blocks[i].calls > 0) totalOverhead += r.blocks[i].calls * overhead;
  msgPrintf(
      0,
      "\nProfiling information for the blocks.\nEstimated overhead per call %11.2f[us] total "
      "%12.3f[s]\nthe estimated overhead has been subtracted below.\nName of block   , Block, "
      "Total CPU[s], Mean[us]    ( Min[us]    to Max[us]    ),   Called\n",
      overhead * 1e6, totalOverhead);
  for (int i = 0; i < r.nBlocks; ++i) {
    const ReportBlockProfile& b = r.blocks[i];
    // Also keeps the division by b.calls below from meeting zero.
    if (b.calls <= 0) continue;
    const double total = b.totalTime - b.calls * overhead;
    msgPrintf(0, "%16.16s: %5d, %12.3f, %11.2f (%11.2f to %11.2f), %8d\n", b.name ? b.name : "", i,
              total, total / b.calls * 1e6, (b.minTime - overhead) * 1e6,
              (b.maxTime - overhead) * 1e6, b.calls);
  }
}

// End banner (mode 1, 2, ...) and probe (mode 3). The probe only prints:
// it adds no counters and leaves the final status alone.
void endReport(int mode) {
  DriverCommon& dc = driverCommon;
  // Stored totals plus the counters not yet added, so 300 and 20 steps print as 320; a probe works
  // on these locals alone.
  long nge = dc.totalNGE + dc.stats.NGE;
  long nje = dc.totalNJE + dc.stats.NJE;
  long nstep = dc.totalNSTEP + dc.stats.NSTEP;
  if (mode == 3) {
    msgPrintf(0, "Integration status probed at T = %.10g\n", dc.T);
  } else {
    // The last integrator's counters join the run's totals once.
    dc.totalNGE = nge;
    dc.totalNJE = nje;
    dc.totalNSTEP = nstep;
    dc.stats.NGE = dc.stats.NJE = dc.stats.NSTEP = 0;
    if (mode == 1) {
      dc.finalStatus = 1;
      msgPrintf(0, "Integration terminated successfully at T = %.10g\n", dc.T);
    } else {
      dc.finalStatus = 2;
      msgPrintf(0, "Integration terminated before reaching \"StopTime\" at T = %.3g\n", dc.T);
    }
  }
  eventWarnings(mode, nstep);
  simNormStatsPrint();

  const double cpu = (simClockTicks() - reportState.startClock) * 0.001;
  if (mode != 3) reportState.cpuTime = cpu;
  const std::string node = trimmed(dc.NODE, 8);
  if (node.compare(0, 4, "++++") == 0 || node.empty() || node[0] == ' ')
    msgPrintf(0, "   CPU-time for integration      : %.3g seconds\n", cpu);
  else
    msgPrintf(0, "   CPU-time for integration      : %.3g seconds on node %s\n", cpu, node.c_str());
  // k counts intervals, not points: with k = 500 and 0.5 s this line shows 1 ms, and the count
  // below shows 501 points.
  if (dc.k > 0)
    msgPrintf(0, "   CPU-time for one GRID interval: %.3g milli-seconds\n", cpu * 1000.0 / dc.k);

  const int nx = dc.NXMAX > dc.NX ? dc.NXMAX : dc.NX;
  const int nz = dc.NZMAX > dc.NZ ? dc.NZMAX : dc.NZ;
  msgPrintf(0, "   Number of result points       : %ld\n", static_cast<long>(dc.nOutputPoints));
  msgPrintf(0, "   Number of GRID   points       : %ld\n", static_cast<long>(dc.k) + 1);
  msgPrintf(0, "   Number of (successful) steps  : %ld\n", nstep);
  if (nx > 0)
    msgPrintf(0, "   Number of F-evaluations       : %ld\n", static_cast<long>(dc.NFEVAL));
  if (nz > 0)
    msgPrintf(0, "   Number of H-evaluations       : %ld\n",
              nge + static_cast<long>(dc.nIndicatorEvals));
  if (nx > 0) msgPrintf(0, "   Number of Jacobian-evaluations: %ld\n", nje);
  msgPrintf(0, "   Number of (model) time events : %ld\n", static_cast<long>(dc.nTimeEvents));
  msgPrintf(0, "   Number of (U) time events     : %ld\n", static_cast<long>(dc.nInputEvents));
  msgPrintf(0, "   Number of state    events     : %ld\n", static_cast<long>(dc.nStateEvents));
  msgPrintf(0, "   Number of step     events     : %ld\n", static_cast<long>(dc.nStepEvents));
  // The smallest step starts at the span of the grid (0 without states);
  // a value not below that start means no step was measured.
  const double hStart = dc.NX == 0 ? 0.0 : dc.tLast - dc.tFirst;
  msgPrintf(0, "   Minimum integration stepsize  : %.3g\n",
            dc.hMinUsed < hStart ? dc.hMinUsed : 0.0);
  msgPrintf(0, "   Maximum integration stepsize  : %.3g\n", dc.hMaxUsed);
  msgPrintf(0, "   Maximum integration order     : %ld\n", static_cast<long>(dc.maxOrderUsed));
  profilingTable();
}

// Column width for a count that is not negative: 0 gives 1, 120 gives 3.
int digits(long v) {
  int n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

// limitCount stands for all three arrays, because simNormStatsAllocate sets all of them or none.
bool statsOn() { return (modelState.debugFlags & kNormStatsFlag) != 0 && reportState.limitCount; }

}  // namespace

// A null mode counts as 2, an unsuccessful end. simIntegrate leaves its loop only with a nonzero
// status, so its closing call cannot print the start banner again.
int simReport(const int* mode) {
  const int m = mode ? *mode : 2;
  if (m == 0)
    startBanner();
  else
    endReport(m);
  return 0;
}

double simElapsedSeconds(int mode) {
  if (mode == 0) {
    simCpuTime(&elapsedStart, 0);
    return 0.0;
  }
  return simCpuTime(&elapsedStart, 1);
}

int simNormStatsAllocate(int nx) {
  ReportState& r = reportState;
  std::free(r.limitCount);
  std::free(r.dominateCount);
  std::free(r.exceedCount);
  // Cleared before the new allocation, so that a failure leaves the statistics off instead of
  // pointing at freed memory.
  r.limitCount = r.dominateCount = r.exceedCount = nullptr;
  r.nStates = 0;
  // calloc with a count of 0 may return null, which would be taken for a lack of memory, so a
  // model without states gets one slot.
  const int n = nx > 1 ? nx : 1;
  long* a = static_cast<long*>(std::calloc(n, sizeof(long)));
  long* b = static_cast<long*>(std::calloc(n, sizeof(long)));
  long* c = static_cast<long*>(std::calloc(n, sizeof(long)));
  if (!a || !b || !c) {
    std::free(a);
    std::free(b);
    std::free(c);
    return 1;
  }
  r.limitCount = a;
  r.dominateCount = b;
  r.exceedCount = c;
  r.nStates = n;
  return 0;
}

void simNormStatsReset() {
  ReportState& r = reportState;
  if (!r.limitCount) return;
  for (int j = 0; j < r.nStates; ++j) r.limitCount[j] = r.dominateCount[j] = r.exceedCount[j] = 0;
}

void simNormStatsAdd(int n, const double* a, const double* b, double norm, double scale,
                     int divide) {
  ReportState& r = reportState;
  // An n above nStates is ignored as a whole, since counting it would write past the arrays.
  if (!statsOn() || n <= 0 || n > r.nStates) return;
  // Ties keep the lower index, since only a larger value replaces it. With norm 2 and values 0.1,
  // 0.5 and 1.5, the last two pass 10% of the norm (0.2), the last alone passes 1.0, and index 2
  // is counted as dominant.
  int largest = 0;
  double largestValue = 0.0;
  for (int j = 0; j < n; ++j) {
    const double e = std::fabs(scale * (divide ? b[j] / a[j] : a[j] * b[j]));
    if (e > 0.1 * norm) ++r.exceedCount[j];
    if (e > 1.0) ++r.limitCount[j];
    if (e > largestValue) {
      largestValue = e;
      largest = j;
    }
  }
  ++r.dominateCount[largest];
}

void simNormStatsPrint() {
  const ReportState& r = reportState;
  if (!statsOn()) return;
  long m1 = 0, m2 = 0, m3 = 0;
  // A first pass finds the largest count of each column, so that the rows line up: maxima of 7,
  // 120 and 45 give widths 1, 3 and 2.
  for (int j = 0; j < r.nStates; ++j) {
    if (r.limitCount[j] > m1) m1 = r.limitCount[j];
    if (r.dominateCount[j] > m2) m2 = r.dominateCount[j];
    if (r.exceedCount[j] > m3) m3 = r.exceedCount[j];
  }
  const int w1 = digits(m1), w2 = digits(m2), w3 = digits(m3);
  bool first = true;
  for (int j = 0; j < r.nStates; ++j) {
    if (r.limitCount[j] == 0 && r.dominateCount[j] == 0 && r.exceedCount[j] == 0) continue;
    if (first) {
      // Printed as text: the header holds a percent sign.
      msgPrint(0, "  Limit stepsize, Dominate error, Exceeds 10% of error Component (#number)\n");
      first = false;
    }
    const char* name = vartabStateName(j);
    char line[300];
    std::snprintf(line, sizeof line, "  %*ld %*ld %*ld %.100s (#%3d) ", w1, r.limitCount[j], w2,
                  r.dominateCount[j], w3, r.exceedCount[j], name ? name : "", j + 1);
    msgLine(line);
  }
}

void simReportReset() {
  ReportState& r = reportState;
  // The arrays are freed before the assignment below drops their pointers; blocks is only
  // forgotten, not freed.
  std::free(r.limitCount);
  std::free(r.dominateCount);
  std::free(r.exceedCount);
  r = ReportState{};
  elapsedStart = 0.0;
}
