// The integration methods on the classic test problems: for every registered
// method runner, every problem it supports and three tolerances (the classic
// protocol's, 100 times tighter and 100 times looser) one line of steps,
// evaluations, the largest error in units of the requested tolerance, and
// the wall time of the run.
//
// Usage: bench_methods [--csv]
//   --csv prints the header line
//   method,problem,rtol,steps,f_evals,jac_evals,g_evals,max_scaled_error,seconds
//   and one row per (method, problem, tolerance); without it the same table
//   is printed in aligned columns.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "methods/machconst.h"
#include "tests/method_runner.h"

namespace {

// The error at every output with a reference, in units of the tolerances of
// this run (rtol and atol * atolScale).
double scaledError(const MethodProblem& p, const MethodRunOptions& o, const MethodRun& run) {
  double worst = 0.0;
  auto row = [&](const double* y, const double* ref) {
    for (int i = 0; i < p.n; ++i) {
      double e = std::fabs(y[i] - ref[i]) / (p.atol[i] * o.atolScale + o.rtol * std::fabs(ref[i]));
      if (!(e <= worst)) worst = e;
    }
  };
  if (p.refRows == 0 || run.nout == 0) return NAN;
  if (p.stopAtFirstRoot || p.refRows == 1) {
    row(run.out[run.nout - 1].y, p.yref);
  } else {
    for (int k = 0; k < run.nout && k < p.refRows; ++k) row(run.out[k].y, p.yref + k * p.n);
  }
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  const bool csv = argc > 1 && std::strcmp(argv[1], "--csv") == 0;
  drvSetMachineConstants();
  if (csv)
    std::printf("method,problem,rtol,steps,f_evals,jac_evals,g_evals,max_scaled_error,seconds\n");
  else
    std::printf("%-12s %-16s %8s %8s %8s %8s %8s %10s %9s\n", "method", "problem", "rtol", "steps",
                "f_evals", "jac", "g_evals", "max_err", "seconds");
  const double factors[3] = {1.0, 0.01, 100.0};
  for (int r = 0; r < kMethodRunnerCount; ++r) {
    const MethodRunnerEntry& m = kMethodRunners[r];
    for (int q = 0; q < kMethodProblemCount; ++q) {
      const MethodProblem& p = kMethodProblems[q];
      if (!m.supports(p)) continue;
      for (double f : factors) {
        MethodRunOptions o{p.rtol * f, f, m.analyticJac};
        static MethodRun run;
        run = MethodRun{};
        const bool ok = m.run(p, o, &run) && run.ok;
        const MethodRunOutput* last = run.nout > 0 ? &run.out[run.nout - 1] : nullptr;
        const double err = ok ? scaledError(p, o, run) : NAN;
        const long nst = last ? last->nst : 0, nfe = last ? last->nfe : 0;
        const long nje = last ? last->nje : 0, nge = last ? last->nge : 0;
        if (csv)
          std::printf("%s,%s,%g,%ld,%ld,%ld,%ld,%.4g,%.6f\n", m.name, p.name, o.rtol, nst, nfe, nje,
                      nge, err, run.seconds);
        else
          std::printf("%-12s %-16s %8.1e %8ld %8ld %8ld %8ld %10.3g %9.6f%s%s\n", m.name, p.name,
                      o.rtol, nst, nfe, nje, nge, err, run.seconds,
                      ok ? "" : "  failed: ", ok ? "" : run.message);
      }
    }
  }
  return 0;
}
