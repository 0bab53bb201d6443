// Cost of the model evaluation protocol: a model of 8 states whose section
// chain (three sections) computes simple derivatives, evaluated through the
// derivative wrapper at demand level 2, against the same equations called
// directly; and the cost of one model error (report silenced) returning to
// the entry.
//
// Usage: bench_mdlentry [calls]   (default 2000000)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "dsblock/dsblock.h"
#include "equations/blockwrap.h"
#include "model/dsmodel.h"
#include "model/mdlentry.h"

namespace {

constexpr int kStates = 8;
// Zero during both timed comparisons; main sets it to 1 before the last loop, so one section chain
// serves both the normal and the failing evaluation.
int failNow = 0;

// Each state decays and is coupled to its successor, the last one wrapping round to x[0]. With the
// starting values 1 to 8, f[0] = -0.5 * 1 + 0.1 * 2 = -0.3 and f[7] = -0.5 * 8 + 0.1 * 1 = -3.9.
void equations(const double* x, double* f) {
  for (int i = 0; i < kStates; ++i) f[i] = -0.5 * x[i] + 0.1 * x[(i + 1) % kStates];
}

// Ends the chain: it computes nothing, so it adds only the cost of one more section. The unnamed
// parameters keep the signature shared by the sections.
int section3(int*, int*, double*, double*, double*, double*, double*, int*, int*, double*, double*,
             double*, double*, double*, int*, int*, int* error) {
  mdlSectionEnd(error);
  return 0;
}

int section2(int* dl, int* cl, double* t, double* X, double* XD, double* U, double* DP, int* IP,
             int* LP, double* F, double* Y, double* W, double* Z, double* DU, int* IU, int* LU,
             int* error) {
  // The level blocks are opened in section1; the derivatives are computed here only if such a
  // block is still running across the section boundary.
  if (mdlBlockContinued()) equations(X, F);
  // Stands outside the block test, so the error does not depend on whether the derivatives were
  // computed in this call.
  if (failNow) mdlDivisionByZero("a", 1.0, "b", 0.0);
  mdlSectionEnd(error);
  if (mdlSectionActive(error))
    section3(dl, cl, t, X, XD, U, DP, IP, LP, F, Y, W, Z, DU, IU, LU, error);
  return 0;
}

// Entry of the chain, reached through modelDefinition. Each section calls the next one only while
// mdlSectionActive holds after its own mdlSectionEnd, so the calls nest instead of returning to a
// common loop.
int section1(int* dl, int* cl, double* t, double* X, double* XD, double* U, double* DP, int* IP,
             int* LP, double* F, double* Y, double* W, double* Z, double* DU, int* IU, int* LU,
             int* error) {
  mdlBlockInitial(cl);
  mdlBlockParameters();
  mdlBlockLevel(1, dl, cl);
  mdlBlockLevel(2, dl, cl);
  mdlSectionEnd(error);
  if (mdlSectionActive(error))
    section2(dl, cl, t, X, XD, U, DP, IP, LP, F, Y, W, Z, DU, IU, LU, error);
  return 0;
}

RelationMemory relations[1];

}  // namespace

// A const object at namespace scope has internal linkage by default; extern makes this definition
// visible to the other translation units.
extern const ModelDefinition modelDefinition = {
    {kStates, 1, 0, 0, 0, 0, 0, 0, 0, 0},
    {kStates, 0, 0, 0, 0, 0, 0, 0},
    {kStates},
    {kStates, 0, 0, 0},
    section1,
    nullptr,
    nullptr,
    relations,
    nullptr,
    0,
};

int main(int argc, char** argv) {
  const long calls = argc > 1 ? std::atol(argv[1]) : 2000000L;
  mdlStateReset();
  // The simulator settings the start of integration imports: debug word 0,
  // 25 event iterations.
  double dvals[5] = {0.0, 0.0, 0.0, 1e-10, 1e-4};
  int32_t ivals[4] = {2, 0, 25, 0};
  dsbImportSimulatorSettings(dvals, ivals);
  double x[kStates], xd[kStates] = {}, u[1] = {}, dp[1] = {}, f[kStates];
  int32_t ip[1] = {}, lp[1] = {}, luser[1] = {};
  double duser[kStates + 4] = {};
  int32_t iuser[5] = {kStates, 0, 0, 0, 0};
  for (int i = 0; i < kStates; ++i) x[i] = 1.0 + i;
  double t = 0.0, tevent[2] = {0, 0};
  int32_t hcross[1] = {0}, dimnew[1] = {0}, ierr = 0;
  dsbModelStart(&t, x, xd, u, dp, ip, lp, tevent, hcross, dimnew, duser, iuser, luser, &ierr);

  using clock = std::chrono::steady_clock;
  double sink = 0.0;
  auto t0 = clock::now();
  for (long k = 0; k < calls; ++k) {
    // Gives every call its own time: the default 2000000 calls run from 1.0 to just under 3.0.
    t = 1.0 + k * 1e-6;
    // Built anew on each pass, so nothing written to it by one call reaches the next.
    ModelCallControl ctrl{0, 0, 0};
    dsbModelDerivatives(&ctrl, &t, x, xd, u, dp, ip, lp, f, duser, iuser, luser, &ierr);
    sink += f[k % kStates];
  }
  auto t1 = clock::now();
  for (long k = 0; k < calls; ++k) {
    equations(x, f);
    sink += f[k % kStates];
  }
  auto t2 = clock::now();
  // Set after t2, so the two loops above ran with the imported debug word 0.
  modelState.debugFlags = 0x400;
  failNow = 1;
  // A twentieth of the calls, 100000 by default; the lower bound of 1 keeps the division by errors
  // valid when fewer than 20 calls are requested.
  const long errors = calls / 20 > 0 ? calls / 20 : 1;
  for (long k = 0; k < errors; ++k) {
    ModelCallControl ctrl{0, 0, 0};
    dsbModelDerivatives(&ctrl, &t, x, xd, u, dp, ip, lp, f, duser, iuser, luser, &ierr);
    sink += ierr;
  }
  auto t3 = clock::now();
  // Converts total seconds to nanoseconds per call: 0.2 s over 2000000 calls gives 0.2 * 500 = 100
  // ns. The error loop has its own count and divides by errors instead.
  const double ns = 1e9 / static_cast<double>(calls);
  std::printf("derivative wrapper + entry:   %8.1f ns per call\n",
              std::chrono::duration<double>(t1 - t0).count() * ns);
  std::printf("model evaluations per second: %8.3g (wrapper + entry)\n",
              static_cast<double>(calls) / std::chrono::duration<double>(t1 - t0).count());
  std::printf("equations alone:              %8.1f ns per call\n",
              std::chrono::duration<double>(t2 - t1).count() * ns);
  std::printf("model error round trip:       %8.1f ns per error\n",
              std::chrono::duration<double>(t3 - t2).count() * 1e9 / static_cast<double>(errors));
  // Printing the sum makes the results observable, so the compiler cannot discard the timed work
  // as unused.
  std::printf("(checksum %g)\n", sink);
  return 0;
}
