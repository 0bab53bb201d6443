// The boiler model: the cost of one evaluation of the model entry at each
// demand level (a fresh time point each call, so every block of the level
// runs), of the initialisation, and of the whole example run from 0 to
// 2000 s with the vantrel executable (LSODAR at Tolerance 1e-6) with the
// steps and evaluations of its run report.
//
// Usage: bench_boiler [calls] [--no-run]   (default 200000 calls per level)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/msg.h"
#include "dsblock/dsblock.h"
#include "equations/las.h"
#include "equations/nls.h"
#include "equations/tbl.h"
#include "model/boiler.h"
#include "model/mdlentry.h"
#include "model/vartable.h"
#include "source/dsblock5/timeevents.h"
#include "tests/boilervectors.h"

namespace {

struct Vectors : BoilerVectors {
  int call(int level, double t) {
    int computed = -1;
    return evaluate(level, &computed, t, X.data());
  }
};

void fresh() { boilerFreshRun(); }

double seconds(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

}  // namespace

int main(int argc, char** argv) {
  long calls = 200000;
  bool run = true;
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--no-run") == 0)
      run = false;
    else
      calls = std::atol(argv[k]);
  }
  if (calls < 1) calls = 1;

  // Initialisation (nonlinear and linear systems, event iteration).
  {
    const int n = 2000;
    double total = 0;
    for (int k = 0; k < n; ++k) {
      fresh();
      Vectors v;
      const auto t0 = std::chrono::steady_clock::now();
      if (v.call(mdlLevelStart, 0.0) != 0) {
        std::printf("initialisation failed\n");
        return 1;
      }
      total += seconds(t0);
    }
    std::printf("level 0 (initialisation): %9.3f us per call\n", 1e6 * total / n);
  }

  fresh();
  Vectors v;
  if (v.call(mdlLevelStart, 0.0) != 0) return 1;
  const std::vector<double> x0 = v.X;
  const int levels[] = {mdlLevelOutputs, mdlLevelDerivatives, mdlLevelAuxiliaries,
                        mdlLevelIndicators, mdlLevelEvent};
  const char* names[] = {"1 (outputs)", "2 (derivatives)", "3 (auxiliaries)", "4 (indicators)",
                         "5 (event)"};
  for (int l = 0; l < 5; ++l) {
    const long n = levels[l] == mdlLevelEvent ? calls / 10 + 1 : calls;
    double sink = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (long k = 0; k < n; ++k) {
      // Times before the first time event; small state changes.
      v.X = x0;
      v.X[bx_water_tempL] += 1e-6 * static_cast<double>(k % 100);
      if (v.call(levels[l], 1.0 + 1e-6 * static_cast<double>(k)) != 0) {
        std::printf("level %s failed\n", names[l]);
        return 1;
      }
      sink += v.F[bx_vapor_tempG];
    }
    const double s = seconds(t0);
    std::printf("level %-16s %9.3f us per call  (%ld calls, check %g)\n", names[l],
                1e6 * s / static_cast<double>(n), n, sink);
  }

  if (run) {
    // The whole example run with the executable, in a fresh folder.
    char dir[] = "/tmp/bench_boilerXXXXXX";
    if (mkdtemp(dir) == nullptr) return 1;
    const std::string cmd = std::string("cd ") + dir + " && " + VANTREL_EXE + " " +
                            VANTREL_SOURCE_DIR + "/examples/boiler_dsin.txt >" + dir +
                            "/out.txt 2>&1";
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = std::system(cmd.c_str());
    const double s = seconds(t0);
    if (rc == 0) {
      // The run report's counts of the example (LSODAR, Tolerance 1e-6).
      std::printf("example run 0..2000 s (LSODAR, Tolerance 1e-6): %.3f s\n", s);
      FILE* f = std::fopen((std::string(dir) + "/out.txt").c_str(), "r");
      char line[256];
      while (f && std::fgets(line, sizeof line, f))
        if (std::strstr(line, "Number of (successful) steps") ||
            std::strstr(line, "Number of F-evaluations") ||
            std::strstr(line, "Number of H-evaluations") ||
            std::strstr(line, "Number of Jacobian-evaluations") ||
            std::strstr(line, "Number of state    events"))
          std::printf("  %s", line + std::strspn(line, " "));
      if (f) std::fclose(f);
    } else
      std::printf("example run failed (status %d) after %.3f s\n", rc, s);
    std::system((std::string("rm -rf ") + dir).c_str());
  }
  return 0;
}
