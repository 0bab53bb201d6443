// The boiler from 0 to 2000 s through the same driver and model, with method
// 4's entry served once by the project's LSODAR and once by SUNDIALS CVODE
// (BDF, dense Newton, root finding on the model's indicators with their
// crossing directions, a fresh start at every event as the driver asks), at
// Tolerance 1e-4, 1e-6 and 1e-8: steps, F, Jacobian and indicator
// evaluations, state events, wall time (best of five) and the error of the
// states against a run at 1e-10; then the ratio LSODAR / CVODE.
//
// This executable is vantrel itself with RPDOC1 wrapped at link time
// (--wrap): `bench_peer --run [vantrel arguments]` simulates with the entry
// named by VANTREL_PEER ("cvode" or "lsodar"); without --run it runs the
// comparison and prints one CSV line per run.
//
// With --main-job it measures the example itself (examples/boiler_dsin.txt,
// StopTime 2000, 2000 intervals) as a user runs it: at Tolerance 1e-4, 1e-6
// and 1e-8 the wall time of LSODAR and of CVODE, best of N with the two
// runs alternated (so that a busy machine slows both alike), and their
// ratio; the number of model evaluations of the LSODAR run (every call of
// the model entry is counted) and that number divided by the run's best wall
// time: a throughput of the whole run (process start, input file,
// integrator, result file), not the cost of one evaluation (bench_boiler
// measures that, bench_mdlentry the entry's protocol alone); and RKFIX4 at
// MaxFixedStep 0.005 with the same two figures.
//
// Usage: bench_peer [--runs N]              (default 5 runs per case)
//        bench_peer --main-job [--runs N]   (default 7 runs per case)
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver/simmain.h"
#include "files/atraj.h"
#include "methods/method.h"
#include "model/boiler.h"
#include "model/vartable.h"

int cvodePeerRPDOC1(IntegratorRhs F, const int* NEQ, double* T, double* Y, const double* TOUT,
                    IntegratorInfo* INFO, double* RTOL, double* ATOL, IntegratorSettings* SETTINGS,
                    IntegratorStatistics* STATS, int* IDID, double* RWORK, const int* LRW,
                    int* IWORK, const int* LIW, double* RPAR, int* IPAR, IntegratorOdeJacobian JAC,
                    IntegratorIndicators G, const int* NG, const int* JCROSS, int* JROOT);

#define RPDOC1_ARGS                                                                                \
  IntegratorRhs F, const int *NEQ, double *T, double *Y, const double *TOUT, IntegratorInfo *INFO, \
      double *RTOL, double *ATOL, IntegratorSettings *SETTINGS, IntegratorStatistics *STATS,       \
      int *IDID, double *RWORK, const int *LRW, int *IWORK, const int *LIW, double *RPAR,          \
      int *IPAR, IntegratorOdeJacobian JAC, IntegratorIndicators G, const int *NG,                 \
      const int *JCROSS, int *JROOT
#define RPDOC1_SYMBOL                                                                             \
  "_Z6RPDOC1PFiP16ModelCallControlPKdS2_PdS3_PiEPKiS3_S3_S2_P14IntegratorInfoS3_S3_P18Integrator" \
  "SettingsP20IntegratorStatisticsS4_S3_S8_S4_S8_S3_S4_PFiS0_S2_S2_S3_S8_S3_S4_ES6_S8_S8_S4_"

int realRPDOC1(RPDOC1_ARGS) __asm__("__real_" RPDOC1_SYMBOL);
int wrapRPDOC1(RPDOC1_ARGS) __asm__("__wrap_" RPDOC1_SYMBOL);

// Every call of the model entry is counted; with VANTREL_COUNT_FILE set the
// count is written there at exit.
#define MDLEVALUATE_SYMBOL "_Z11mdlEvaluatePiS_PdS0_S0_S0_S0_S_S_S0_S0_S0_S0_S0_S_S_S_"
int realMdlEvaluate(int*, int*, double*, double*, double*, double*, double*, int*, int*, double*,
                    double*, double*, double*, double*, int*, int*,
                    int*) __asm__("__real_" MDLEVALUATE_SYMBOL);
int wrapMdlEvaluate(int*, int*, double*, double*, double*, double*, double*, int*, int*, double*,
                    double*, double*, double*, double*, int*, int*,
                    int*) __asm__("__wrap_" MDLEVALUATE_SYMBOL);

namespace {
long modelEvaluations = 0;
void writeEvaluationCount() {
  const char* path = getenv("VANTREL_COUNT_FILE");
  if (path == nullptr) return;
  if (FILE* f = fopen(path, "w")) {
    fprintf(f, "%ld\n", modelEvaluations);
    fclose(f);
  }
}
}  // namespace

int wrapMdlEvaluate(int* a1, int* a2, double* a3, double* a4, double* a5, double* a6, double* a7,
                    int* a8, int* a9, double* a10, double* a11, double* a12, double* a13,
                    double* a14, int* a15, int* a16, int* a17) {
  ++modelEvaluations;
  return realMdlEvaluate(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16,
                         a17);
}

int wrapRPDOC1(RPDOC1_ARGS) {
  static const bool cvode = [] {
    const char* p = getenv("VANTREL_PEER");
    return p && strcmp(p, "cvode") == 0;
  }();
  return (cvode ? cvodePeerRPDOC1 : realRPDOC1)(F, NEQ, T, Y, TOUT, INFO, RTOL, ATOL, SETTINGS,
                                                STATS, IDID, RWORK, LRW, IWORK, LIW, RPAR, IPAR,
                                                JAC, G, NG, JCROSS, JROOT);
}

namespace {

std::string self;

struct Run {
  bool ok = false;
  double seconds = 1e300;
  long steps = 0, fevals = 0, jevals = 0, hevals = 0, stateEvents = 0;
  std::string dir;
};

long counter(const std::string& report, const char* label) {
  size_t at = report.find(label);
  if (at == std::string::npos) return -1;
  at = report.find(':', at);
  return at == std::string::npos ? -1 : atol(report.c_str() + at + 1);
}

std::string readAll(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The input text with the value of setting KEY replaced.
bool setInputValue(std::string& text, const char* key, const std::string& value) {
  size_t at = text.find(std::string("# ") + key + " ");
  if (at == std::string::npos) return false;
  size_t start = text.rfind('\n', at) + 1;
  std::string v = value;
  v.insert(0, v.size() < 24 ? 24 - v.size() : 1, ' ');
  text.replace(start, at - start, v + "   ");
  return true;
}

// The template with StopTime 2000 and the tolerance; the default method 4.
bool writeInput(const std::string& dir, double tol) {
  std::string cmd = "cd '" + dir + "' && '" + self + "' --run -i >/dev/null 2>&1";
  if (system(cmd.c_str()) != 0) return false;
  std::string text = readAll(dir + "/dsin.txt");
  auto set = [&](const char* key, const std::string& value) {
    return setInputValue(text, key, value);
  };
  char t[32];
  snprintf(t, sizeof t, "%.1e", tol);
  if (!set("StopTime", "2000") || !set("Tolerance", t) || !set("nInterval", "2000")) return false;
  std::ofstream(dir + "/dsin.txt") << text;
  return true;
}

Run simulate(const char* peer, double tol, int runs) {
  Run r;
  char tmpl[] = "/tmp/vantrel-peer-XXXXXX";
  if (!mkdtemp(tmpl)) return r;
  r.dir = tmpl;
  if (!writeInput(r.dir, tol)) return r;
  for (int k = 0; k < runs; k++) {
    auto t0 = std::chrono::steady_clock::now();
    std::string cmd = "cd '" + r.dir + "' && VANTREL_PEER=" + peer + " '" + self +
                      "' --run -w nolog > report.txt 2>&1";
    int rc = system(cmd.c_str());
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (rc != 0) return r;
    if (s < r.seconds) r.seconds = s;
  }
  std::string rep = readAll(r.dir + "/report.txt");
  r.steps = counter(rep, "Number of (successful) steps");
  r.fevals = counter(rep, "Number of F-evaluations");
  r.jevals = counter(rep, "Number of Jacobian-evaluations");
  r.hevals = counter(rep, "Number of H-evaluations");
  r.stateEvents = counter(rep, "Number of state    events");
  r.ok = true;
  return r;
}

// States of the result file at the grid times, by name.
std::map<double, std::vector<double>> gridStates(const std::string& dir) {
  std::map<double, std::vector<double>> rows;
  TrajectoryRecord* t = atrajRead((dir + "/dsres.mat").c_str(), atrajDouble);
  if (!t) return rows;
  std::vector<int> cols;
  char** names = static_cast<char**>(t->name.data);
  const int32_t* info = static_cast<const int32_t*>(t->info.data);
  long ni = t->info.nrow;
  for (const ModelVariableEntry& e : boilerVariableTable) {
    if (mdlEntryKind(e) != mdlKindState) continue;
    for (long i = 0; i < t->name.nrow; i++)
      if (strcmp(names[i], e.name) == 0 && info[i] == 2) cols.push_back(info[i + ni] - 1);
  }
  const AmatMatrix& d = t->data[1];
  const double* v = static_cast<const double*>(d.data);
  for (long r = 0; r < d.nrow; r++) {
    double time = v[r];
    if (std::fabs(time - std::round(time)) > 1e-9) continue;  // event rows
    std::vector<double> x;
    for (int c : cols) x.push_back(v[r + static_cast<long>(std::abs(c)) * d.nrow]);
    rows[std::round(time)] = x;  // the last row at a time: its right limit
  }
  atrajFree(t);
  return rows;
}

// Largest error of a state over the grid, relative to that state's largest
// magnitude in the reference.
double stateError(const std::string& dir, const std::map<double, std::vector<double>>& ref) {
  auto rows = gridStates(dir);
  if (rows.empty() || ref.empty()) return NAN;
  size_t n = ref.begin()->second.size();
  std::vector<double> scale(n, 0.0), err(n, 0.0);
  for (const auto& [t, x] : ref)
    for (size_t i = 0; i < n; i++) scale[i] = std::fmax(scale[i], std::fabs(x[i]));
  for (const auto& [t, x] : rows) {
    auto it = ref.find(t);
    if (it == ref.end() || x.size() != n) continue;
    for (size_t i = 0; i < n; i++) err[i] = std::fmax(err[i], std::fabs(x[i] - it->second[i]));
  }
  double worst = 0;
  for (size_t i = 0; i < n; i++) worst = std::fmax(worst, err[i] / (scale[i] > 0 ? scale[i] : 1));
  return worst;
}

// ---------------------------------------------------------------------------
// The main job: the example's input file with one setting changed.

// A fresh folder holding the example with the given algorithm and tolerance.
std::string exampleFolder(int algorithm, const char* tolerance) {
  char tmpl[] = "/tmp/vantrel-mainjob-XXXXXX";
  if (!mkdtemp(tmpl)) return "";
  std::string text = readAll(std::string(VANTREL_SOURCE_DIR) + "/examples/boiler_dsin.txt");
  if (text.empty() || !setInputValue(text, "Algorithm", std::to_string(algorithm)) ||
      !setInputValue(text, "Tolerance", tolerance))
    return "";
  std::ofstream(std::string(tmpl) + "/dsin.txt") << text;
  return tmpl;
}

// One run of the example in DIR with PEER serving method 4: wall seconds,
// or a negative number when the run failed.
double timedRun(const std::string& dir, const char* peer) {
  auto t0 = std::chrono::steady_clock::now();
  std::string cmd = "cd '" + dir + "' && VANTREL_PEER=" + peer + " VANTREL_COUNT_FILE=count.txt '" +
                    self + "' --run -s dsin.txt > report.txt 2>&1";
  int rc = system(cmd.c_str());
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return rc == 0 ? s : -1.0;
}

void removeFolder(const std::string& dir) {
  std::string rm = "rm -rf '" + dir + "'";
  if (system(rm.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir.c_str());
}

int mainJob(int runs) {
  printf(
      "main job: examples/boiler_dsin.txt, best of %d wall times (LSODAR and CVODE "
      "alternated)\n",
      runs);
  printf(
      "tolerance,lsodar_seconds,cvode_seconds,ratio,lsodar_model_evaluations,"
      "model_evaluations_per_wall_second\n");
  int failures = 0;
  for (const char* tol : {"1e-4", "1e-6", "1e-8"}) {
    const std::string lsodar = exampleFolder(4, tol), cvode = exampleFolder(4, tol);
    if (lsodar.empty() || cvode.empty()) return 1;
    double best[2] = {1e300, 1e300};
    bool ok = true;
    for (int k = 0; k < runs && ok; ++k) {
      const double a = timedRun(lsodar, "lsodar");
      const double b = timedRun(cvode, "cvode");
      ok = a >= 0 && b >= 0;
      best[0] = std::fmin(best[0], a);
      best[1] = std::fmin(best[1], b);
    }
    if (!ok) {
      printf("%s,failed,,,,\n", tol);
      ++failures;
    } else {
      const long evaluations = atol(readAll(lsodar + "/count.txt").c_str());
      printf("%s,%.4f,%.4f,%.3f,%ld,%.0f\n", tol, best[0], best[1], best[0] / best[1], evaluations,
             evaluations / best[0]);
    }
    removeFolder(lsodar);
    removeFolder(cvode);
  }
  // RKFIX4 at the example's MaxFixedStep 0.005.
  const std::string rk = exampleFolder(14, "1e-6");
  if (rk.empty()) return 1;
  double best = 1e300;
  for (int k = 0; k < runs; ++k) {
    const double s = timedRun(rk, "lsodar");
    if (s < 0) {
      best = -1;
      break;
    }
    best = std::fmin(best, s);
  }
  if (best < 0) {
    printf("rkfix4 step 0.005: failed\n");
    ++failures;
  } else {
    const long evaluations = atol(readAll(rk + "/count.txt").c_str());
    printf("rkfix4 step 0.005: %.4f s, %ld model evaluations, %.0f per wall second\n", best,
           evaluations, evaluations / best);
  }
  removeFolder(rk);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "--run") == 0) {
    atexit(writeEvaluationCount);
    argv[1] = argv[0];
    return simMain(argc - 1, argv + 1);
  }
  const bool mainJobMode = argc > 1 && strcmp(argv[1], "--main-job") == 0;
  if (mainJobMode) {
    --argc;
    ++argv;
  }
  int runs = mainJobMode ? 7 : 5;
  if (argc > 2 && strcmp(argv[1], "--runs") == 0) runs = atoi(argv[2]);
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return 1;
  buf[n] = 0;
  self = buf;
  if (mainJobMode) return mainJob(runs < 1 ? 1 : runs);

  // The reference: CVODE at 1e-10 (and LSODAR at 1e-10 where it runs).
  Run refRun = simulate("cvode", 1e-10, 1);
  auto ref = gridStates(refRun.dir);
  printf(
      "method,tolerance,steps,f_evals,jac_evals,h_evals,state_events,seconds,max_rel_state_"
      "error\n");
  std::map<double, double> lsodarSeconds;
  std::map<double, double> cvodeSeconds;
  for (double tol : {1e-4, 1e-6, 1e-8}) {
    for (const char* peer : {"lsodar", "cvode"}) {
      Run r = simulate(peer, tol, runs);
      if (!r.ok) {
        printf("%s,%.0e,failed,,,,,,\n", peer, tol);
        continue;
      }
      double e = stateError(r.dir, ref);
      printf("%s,%.0e,%ld,%ld,%ld,%ld,%ld,%.3f,%.3e\n", peer, tol, r.steps, r.fevals, r.jevals,
             r.hevals, r.stateEvents, r.seconds, e);
      (strcmp(peer, "cvode") == 0 ? cvodeSeconds : lsodarSeconds)[tol] = r.seconds;
      std::string rm = "rm -rf '" + r.dir + "'";
      if (system(rm.c_str()) != 0) return 1;
    }
  }
  for (const auto& [tol, s] : lsodarSeconds)
    if (cvodeSeconds.count(tol))
      printf("ratio LSODAR/CVODE wall time at %.0e: %.2f\n", tol, s / cvodeSeconds[tol]);
  std::string rm = "rm -rf '" + refRun.dir + "'";
  return system(rm.c_str()) == 0 ? 0 : 1;
}
