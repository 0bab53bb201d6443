// Dirac impulses: registration and the impulse handler.
#include "equations/impulse.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "driver/msg.h"
#include "methods/blas.h"
#include "model/mdlentry.h"
#include "source/dsblock5/modelerror.h"
#include "source/matrixop/arrays.h"

// Collects the impulses that the model registers while it is evaluated and applies them to the
// state vector X. The registering functions store kinds and sizes in imp; impHandle reads them and
// evaluates the model again with small test impulses or shifted states to measure the effects.
// Edge impulses are integrated over a pseudo-time first, then positive and symmetric ones are
// solved as a linear system in their magnitudes. impInit must size the buffers before
// registration, and flags in imp tell the registering functions what a re-evaluation is for, so
// the code is not reentrant.
int Korvex_totalImpulses = 0;
// While this is 0, impPositive, impSymmetric and impEdge return 0.0 and leave imp untouched.
int impulseRegistrationActive = 0;

namespace {

// The process-wide impulse data. The vectors are sized by impInit from the
// number of impulses and the model's state count (never in the handler).
struct ImpulseData {
  // Sizes the per-impulse vectors; loops run to Korvex_totalImpulses, which may be smaller.
  int n = 0;       // capacity in impulses
  // Also the leading dimension of M, so it must be the current state count and not the allocated
  // one.
  int nx = 0;      // states
  int log = 0;     // log switch
  int setUps = 0;  // impInit calls with n != 0
  bool ready = false;
  // Per impulse.
  std::vector<int> kind, committed, symmetric, pivots;
  // v1 and v2 are indexed by impulse number and rewritten by every registering evaluation. v1c,
  // v2c, lambda and delta are indexed by solver row, counting only kinds 1 and 2.
  std::vector<double> v1, v2, v1c, v2c, lambda, delta;
  // Per state.
  std::vector<double> x0, F0, dF, xc;
  // Matrices, column-major.
  std::vector<double> M, N1, N2, N1M, N2M, work;
  // While set, impEdge returns its scaled impulse instead of 0.0.
  int integrating = 0;
  // Impulse that answers with the test magnitude 0.001; -1 when none does.
  int probed = -1;
  // Set by a registering function that returned a nonzero contribution path, so that computing M
  // can tell whether the probed impulse was reached.
  int probedFlag = 0;
  // While set, conditions are ignored and the kinds stay frozen, which keeps the solver rows in
  // place.
  int keepKinds = 0;
  // Share of the edge transition already passed, from 0 up to below 1; impValue and impIntegral
  // blend with it.
  double fraction = 0.0;
};
ImpulseData imp;

void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logLine(const char* format, ...) {
  if (!imp.log) return;
  char line[400];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  msgLine(line);
}

void checkRegistration(int i) {
  if (!imp.ready) arrAssertionFailed("condv!=0", "Initialized Impulses");
  if (i < 0 || i >= Korvex_totalImpulses)
    arrAssertionFailed("impulseNr>=0 && impulseNr<Korvex_totalImpulses", "Legal impulseNr");
}

// The model arguments handed through the handler.
struct ModelArgs {
  // Only pointers to the caller's arrays: evaluations overwrite F, and changes to X reach the
  // caller directly.
  double *T, *X, *XD, *U, *DP;
  int32_t *IP, *LP;
  double *F, *Y, *W, *Z, *DUSER;
  int32_t *IUSER, *LUSER;
};

int evaluate(const ModelArgs& a) {
  int demand = 2, computed = 0, error = 0;
  mdlEvaluate(&demand, &computed, a.T, a.X, a.XD, a.U, a.DP, a.IP, a.LP, a.F, a.Y, a.W, a.Z,
              a.DUSER, a.IUSER, a.LUSER, &error);
  return error;
}

// Kinds that take a row in the linear system; edges do not.
inline bool solverKind(int k) { return k == 1 || k == 2; }

// C (rows x rows) := A (rows x nx) * B (nx x rows), column-major.
void multiply(const double* A, const double* B, double* C, int rows, int nx, const char* name) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < rows; ++c) {
      double s = 0.0;
      for (int j = 0; j < nx; ++j) s += A[r + j * rows] * B[j + c * nx];
      C[r + c * rows] = s;
      logLine("%s[%d,%d]=%g", name, r + 1, c + 1, s);
    }
}

// Solves N1M * x = b in place with LAPACK; a singular system is reported
// and the solver's output kept.
void solve(int rows, double* b) {
  std::vector<double>& a = imp.work;  // sized n x n by impInit
  // dgetrf overwrites its matrix with the factors, so a copy is factorised and N1M stays usable.
  std::copy(imp.N1M.begin(), imp.N1M.begin() + rows * rows, a.begin());
  int info = 0, nrhs = 1;
  dgetrf_(&rows, &rows, a.data(), &rows, imp.pivots.data(), &info);
  if (info == 0) dgetrs_("N", &rows, &nrhs, a.data(), &rows, imp.pivots.data(), b, &rows, &info, 1);
  if (info != 0) msgIntegerValue(" Error solving Impulse-System!", info);
}

// X := base + M * lambda over the solver rows.
void applyM(double* X, const double* base, int rows) {
  // X is rebuilt from base each time, so repeated calls with a growing M do not add up their
  // increments.
  for (int r = 0; r < imp.nx; ++r) {
    double s = base[r];
    for (int c = 0; c < rows; ++c) s += imp.M[r + c * imp.nx] * imp.lambda[c];
    X[r] = s;
  }
}

int computeM(int accumulate, double scale, const ModelArgs& a) {
  return impComputeM(imp.M.data(), imp.F0.data(), Korvex_totalImpulses, imp.nx, accumulate, scale,
                     a.T, a.X, a.XD, a.U, a.DP, a.IP, a.LP, a.F, a.Y, a.W, a.Z, a.DUSER, a.IUSER,
                     a.LUSER);
}

int computeN(bool withN2, int rows, const ModelArgs& a) {
  return impComputeN(imp.N1.data(), withN2 ? imp.N2.data() : nullptr, imp.v1c.data(),
                     imp.v2c.data(), imp.nx, Korvex_totalImpulses, rows, a.T, a.X, a.XD, a.U, a.DP,
                     a.IP, a.LP, a.F, a.Y, a.W, a.Z, a.DUSER, a.IUSER, a.LUSER);
}

// Pseudo-time integration of the edge impulses (events only). Returns the
// evaluation status.
int integrateEdges(const ModelArgs& a) {
  const int nx = imp.nx;
  double* X = a.X;
  double* F = a.F;
  for (int r = 0; r < nx; ++r) {
    imp.x0[r] = X[r];
    // The caller's F is the reference without impulses, so on entry it must belong to the present
    // X.
    imp.F0[r] = F[r];
  }
  imp.integrating = 1;
  int status = evaluate(a);
  imp.integrating = 0;
  if (status != 0) return status;
  for (int r = 0; r < nx; ++r) {
    imp.dF[r] = F[r] - imp.F0[r];
    // impEdge delivers size * 0.001, so the factor 1000 restores the full jump. This one-step
    // result is the first one to compare with.
    imp.xc[r] = X[r] + 1000.0 * imp.dF[r];
  }
  int m = 2;
  for (;;) {
    for (int j = 0; j < m; ++j) {
      imp.fraction = static_cast<double>(j) / m;
      if (j == 0) {
        // The first step reuses dF, since the state is x0 again. Dividing by m * 0.001 takes 1/m
        // of the jump: size 2 with m = 2 adds 0.002 to F and moves X by 1 per step.
        for (int r = 0; r < nx; ++r) X[r] = imp.x0[r] + imp.dF[r] / (m * 0.001);
      } else {
        // Two evaluations at the same X and fraction, without and with the impulses, isolate their
        // contribution at this point of the path.
        if ((status = evaluate(a)) != 0) return status;
        for (int r = 0; r < nx; ++r) imp.F0[r] = F[r];
        imp.integrating = 1;
        status = evaluate(a);
        imp.integrating = 0;
        if (status != 0) return status;
        for (int r = 0; r < nx; ++r) X[r] += (F[r] - imp.F0[r]) / (m * 0.001);
      }
    }
    double change = 0.0;
    for (int r = 0; r < nx; ++r) change += std::fabs(X[r] - imp.xc[r]);
    // The step count doubles from 2 to at most 64, and the loop ends there even if the results
    // still differ.
    if (change < 0.001 || m > 32) break;
    for (int r = 0; r < nx; ++r) imp.xc[r] = X[r];
    m *= 2;
  }
  // Extrapolation for a first-order method: halving the step halves the error, so 1.02 followed by
  // 1.01 gives 1.00. It needs xc to hold the previous result, which is why the break comes before
  // the copy.
  for (int r = 0; r < nx; ++r) X[r] = 2.0 * X[r] - imp.xc[r];
  logLine("Handled dirac impulses by %d steps", m);
  return 0;
}

// Only symmetric impulses: Newton on the impulse values with M averaged
// over a pseudo-time path. Returns the evaluation status.
int solveSymmetric(int rows, const ModelArgs& a) {
  const int nx = imp.nx;
  double* X = a.X;
  // Symmetric impulses are to bring v1 to zero, hence N1M * lambda = -v1 as the first estimate.
  for (int k = 0; k < rows; ++k) imp.lambda[k] = -imp.v1c[k];
  if (imp.log) msgRealVector("-v1", imp.lambda.data(), rows);
  solve(rows, imp.lambda.data());
  for (int r = 0; r < nx; ++r) imp.x0[r] = X[r];
  applyM(X, imp.x0.data(), rows);
  for (int r = 0; r < nx; ++r) imp.xc[r] = X[r];
  int m = 2;
  int status = 0;
  for (;;) {
    logLine("Integrating symmetric with #steps= %d", m);
    for (int r = 0; r < nx; ++r) X[r] = imp.x0[r];
    for (int j = 0; j < m; ++j) {
      if ((status = evaluate(a)) != 0) return status;
      for (int r = 0; r < nx; ++r) imp.F0[r] = a.F[r];
      // The first step overwrites M and later ones add to it, each weighted 1/m. After step j the
      // sum covers (j + 1)/m of the path, so applyM moves X that far; after the last step M is the
      // path average.
      if ((status = computeM(j > 0, 1.0 / m, a)) != 0) return status;
      applyM(X, imp.x0.data(), rows);
    }
    if ((status = evaluate(a)) != 0) return status;
    // The impulse values registered at the new state.
    double residual = 0.0;
    // The evaluation above rewrote v1 and v2 per impulse; they are packed into rows again as the
    // reference for computeN and the next correction.
    for (int i = 0, k = 0; i < Korvex_totalImpulses; ++i) {
      if (!solverKind(imp.kind[i])) continue;
      if (imp.kind[i] == 2) residual += std::fabs(imp.v1[i]);
      imp.v1c[k] = imp.v1[i];
      imp.v2c[k] = imp.v2[i];
      ++k;
    }
    if (imp.log) msgRealValue("Residual:", residual);
    // Convergence needs both a vanishing v1 and a state that no longer moves between step counts.
    double change = residual;
    for (int r = 0; r < nx; ++r) {
      change += std::fabs(imp.xc[r] - X[r]);
      imp.xc[r] = X[r];
    }
    if (imp.log) {
      msgRealVector("X+", X, nx);
      msgRealValue("Error:", change);
    }
    if (change < 0.001 || m > 32) break;
    if ((status = computeN(false, rows, a)) != 0) return status;
    multiply(imp.N1.data(), imp.M.data(), imp.N1M.data(), rows, nx, "N1M");
    // Newton correction: delta solves N1M * delta = v1 at the new state and is subtracted from the
    // magnitudes, and the path is then repeated from x0 with twice the steps.
    std::copy(imp.v1c.begin(), imp.v1c.begin() + rows, imp.delta.begin());
    solve(rows, imp.delta.data());
    for (int k = 0; k < rows; ++k) imp.lambda[k] -= imp.delta[k];
    m *= 2;
  }
  return 0;
}

// Some positive impulses: Gauss-Seidel sweeps with non-negative magnitudes
// of the positive rows, then one solve of the remaining differences.
int solvePositive(int rows, const ModelArgs& a) {
  const int nx = imp.nx;
  double* X = a.X;
  int updates = 0;
  for (int sweep = 0; sweep < 2 * rows; ++sweep) {
    bool changed = false;
    for (int q = 0; q < rows; ++q) {
      // Even sweeps run upwards and odd ones downwards, so no row is favoured by its position.
      const int k = sweep % 2 == 0 ? q : rows - 1 - q;
      // Moves v1 of this row onto its present v2: v1c = -2, v2c = 1 and N1M = 0.5 give l = 6, and
      // v1c becomes 1. The diagonal element must not be zero.
      double l = -(imp.v1c[k] - imp.v2c[k]) / imp.N1M[k + k * rows];
      // A positive impulse can only push; a step that would pull is dropped.
      if (!imp.symmetric[k] && l < 0) l = 0.0;
      imp.lambda[k] = l;
      if (l == 0.0) continue;
      changed = true;
      ++updates;
      // State and all predicted values move together, so the next row already sees this impulse
      // without another model evaluation.
      for (int r = 0; r < nx; ++r) X[r] += imp.M[r + k * nx] * l;
      for (int r = 0; r < rows; ++r) {
        imp.v1c[r] += imp.N1M[r + k * rows] * l;
        imp.v2c[r] += imp.N2M[r + k * rows] * l;
      }
    }
    // A whole sweep without a step means no row asks for an admissible impulse any more, and the
    // final solve is not needed.
    if (!changed) return updates;
  }
  // After 2 * rows sweeps the remaining gaps v2 - v1 are closed in one linear solve, with negative
  // magnitudes of positive rows left out.
  for (int k = 0; k < rows; ++k) imp.lambda[k] = imp.v2c[k] - imp.v1c[k];
  if (imp.log) msgRealVector("v2-v1", imp.lambda.data(), rows);
  solve(rows, imp.lambda.data());
  if (imp.log) msgRealVector("Lambda", imp.lambda.data(), rows);
  for (int k = 0; k < rows; ++k) {
    if (imp.symmetric[k] || imp.lambda[k] > 0) {
      for (int r = 0; r < nx; ++r) X[r] += imp.M[r + k * nx] * imp.lambda[k];
      ++updates;
    } else {
      logLine("Negative Impulses ignored!");
    }
  }
  if (imp.log) msgRealVector("X___", X, nx);
  return updates;
}

}  // namespace

void impInit(int n, int log) {
  imp.log = log;
  // With n = 0 only the log switch and the kinds are touched; buffers and counts stay.
  if (n != 0) {
    ++imp.setUps;
    Korvex_totalImpulses = n;
    int d[9] = {};
    mdlDimensions(&d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7], &d[8]);
    const int nx = d[0] > 0 ? d[0] : 0;
    if (!imp.ready || n > imp.n || nx > imp.nx) {
      if (!imp.ready && log) msgLine("Allocating memory for impulse");
      // Sizes never go below the present ones, so growing keeps the committed edges.
      const size_t ni = static_cast<size_t>(n > imp.n ? n : imp.n);
      const size_t ns = static_cast<size_t>(nx > imp.nx ? nx : imp.nx);
      for (std::vector<int>* v : {&imp.kind, &imp.committed, &imp.symmetric, &imp.pivots})
        v->resize(ni, 0);
      for (std::vector<double>* v : {&imp.v1, &imp.v2, &imp.v1c, &imp.v2c, &imp.lambda, &imp.delta})
        v->resize(ni, 0.0);
      for (std::vector<double>* v : {&imp.x0, &imp.F0, &imp.dF, &imp.xc}) v->resize(ns, 0.0);
      for (std::vector<double>* v : {&imp.M, &imp.N1, &imp.N2}) v->resize(ns * ni, 0.0);
      for (std::vector<double>* v : {&imp.N1M, &imp.N2M, &imp.work}) v->resize(ni * ni, 0.0);
      imp.n = static_cast<int>(ni);
      imp.nx = static_cast<int>(ns);
      if (!imp.ready) std::fill(imp.committed.begin(), imp.committed.end(), 0);
      imp.ready = true;
    }
    imp.nx = nx;
  }
  // Kinds are cleared so that an impulse not registered again drops out, except during computeN,
  // where the rows must survive the evaluations.
  if (!imp.keepKinds && imp.ready) std::fill(imp.kind.begin(), imp.kind.end(), 0);
}

// Returns 0.0 except to the probing of impComputeM, which gets 0.001. v1 and v2 are stored for
// every active impulse, so each evaluation refreshes them for the solver.
double impPositive(int condition, double v1, double v2, int i) {
  if (!impulseRegistrationActive) return 0.0;
  checkRegistration(i);
  if (!imp.keepKinds) imp.kind[i] = condition ? 1 : 0;
  if (imp.kind[i] == 0) return 0.0;
  imp.committed[i] = 1;
  imp.v1[i] = v1;
  imp.v2[i] = v2;
  if (i == imp.probed) {
    imp.probedFlag = 1;
    return 0.001;
  }
  return 0.0;
}

double impSymmetric(int condition, double v, int i) {
  if (!impulseRegistrationActive) return 0.0;
  checkRegistration(i);
  if (!imp.keepKinds) imp.kind[i] = condition ? 2 : 0;
  if (imp.kind[i] == 0) return 0.0;
  imp.committed[i] = 2;
  imp.v1[i] = v;
  // A zero target lets symmetric rows share the v1 - v2 formulas of the positive ones.
  imp.v2[i] = 0.0;
  if (i == imp.probed) {
    imp.probedFlag = 1;
    return 0.001;
  }
  return 0.0;
}

double impEdge(int edge, double entering, double leaving, int i) {
  if (!impulseRegistrationActive) return 0.0;
  checkRegistration(i);
  // An edge already committed stays silent until the opposite edge comes, so a lasting condition
  // gives one impulse and not one per evaluation.
  if ((edge && imp.committed[i] == 4) || (!edge && imp.committed[i] == 3)) return 0.0;
  const double size = edge ? entering : leaving;
  imp.kind[i] = edge ? 4 : 3;
  imp.v2[i] = size;
  if (imp.integrating) {
    imp.probedFlag = 1;
    return size * 0.001;
  }
  return 0.0;
}

// The share of the impulse still to come during the transition; 0 once the edge is committed. It
// also answers while registration is inactive, but then records no kind.
double impValue(int edge, double entering, double leaving, int i) {
  const int k = edge ? 4 : 3;
  if (impulseRegistrationActive) checkRegistration(i);
  const bool known = imp.ready && i >= 0 && i < Korvex_totalImpulses;
  const double result =
      (!known || imp.committed[i] == k) ? 0.0 : (edge ? entering : leaving) * (1.0 - imp.fraction);
  if (impulseRegistrationActive && imp.committed[i] != k) imp.kind[i] = k;
  return result;
}

double impIntegral(int edge, double a, double b, int i) {
  const int k = edge ? 4 : 3;
  if (impulseRegistrationActive) checkRegistration(i);
  const bool known = imp.ready && i >= 0 && i < Korvex_totalImpulses;
  if (known && imp.committed[i] != k) {
    const double previous = edge ? b : a;
    const double current = edge ? a : b;
    // With previous 0, current 4 and fraction 0.25 the result is 1. After the commit the function
    // returns the current level directly.
    const double result = (1.0 - imp.fraction) * previous + current * imp.fraction;
    logLine("Dirac Integral %d PreVal %g fraction %g", i, previous, 1.0 - imp.fraction);
    if (impulseRegistrationActive) imp.kind[i] = k;
    return result;
  }
  return edge ? a : b;
}

// Marks the registered edges as dealt with, which silences impEdge and makes impValue 0 for them.
// Resetting the fraction ends the transition, so this has to follow integrateEdges.
void DiracUpdateState() {
  logLine("Called DiracUpdateState");
  for (int i = 0; i < Korvex_totalImpulses && imp.ready; ++i) {
    if (imp.kind[i] == 3 || imp.kind[i] == 4) {
      logLine("Updating Dirac %d to %d", i, imp.kind[i]);
      imp.committed[i] = imp.kind[i];
    }
  }
  imp.fraction = 0.0;
}

// Column c is the change of F caused by a unit impulse of solver row c: the probed impulse returns
// 0.001 and the difference is multiplied by 1000. F0 must be F at the same X without impulses.
int impComputeM(double* M, const double* F0, int n, int nx, int accumulate, double scale, double* T,
                double* X, double* XD, double* U, double* DP, int32_t* IP, int32_t* LP, double* F,
                double* Y, double* W, double* Z, double* DUSER, int32_t* IUSER, int32_t* LUSER) {
  const ModelArgs a{T, X, XD, U, DP, IP, LP, F, Y, W, Z, DUSER, IUSER, LUSER};
  int c = 0;
  int status = 0;
  for (int i = 0; i < n && status == 0; ++i) {
    if (!solverKind(imp.kind[i])) continue;
    imp.probedFlag = 0;
    imp.probed = i;
    status = evaluate(a);
    // A column is written only if the probed impulse registered during this evaluation.
    if (status == 0 && imp.probedFlag) {
      for (int r = 0; r < nx; ++r) {
        double& m = M[r + c * nx];
        m = (accumulate ? m : 0.0) + (F[r] - F0[r]) * scale * 1000.0;
        logLine("M[%d,%d]=%g", r + 1, c + 1, m);
      }
    }
    ++c;
  }
  imp.probed = -1;
  return status;
}

int impComputeN(double* N1, double* N2, const double* v1c, const double* v2c, int nx, int n,
                int rows, double* T, double* X, double* XD, double* U, double* DP, int32_t* IP,
                int32_t* LP, double* F, double* Y, double* W, double* Z, double* DUSER,
                int32_t* IUSER, int32_t* LUSER) {
  const ModelArgs a{T, X, XD, U, DP, IP, LP, F, Y, W, Z, DUSER, IUSER, LUSER};
  // A shifted state may flip a condition; frozen kinds keep each row tied to the same impulse.
  imp.keepKinds = 1;
  int status = 0;
  for (int j = 0; j < nx && status == 0; ++j) {
    const double saved = X[j];
    // Forward difference with step 0.001: v1 going from 0.2 to 0.203 gives the slope 3. Hence v1c
    // and v2c must belong to the unshifted X.
    X[j] = saved + 0.001;
    status = evaluate(a);
    // Restored before the status is checked, so a failed evaluation leaves X unshifted.
    X[j] = saved;
    if (status != 0) break;
    for (int i = 0, r = 0; i < n && r < rows; ++i) {
      if (!solverKind(imp.kind[i])) continue;
      N1[r + j * rows] = (imp.v1[i] - v1c[r]) * 1000.0;
      logLine("N1[%d,%d]=%g", r + 1, j + 1, N1[r + j * rows]);
      if (N2) {
        N2[r + j * rows] = (imp.v2[i] - v2c[r]) * 1000.0;
        logLine("N2[%d,%d]=%g", r + 1, j + 1, N2[r + j * rows]);
      }
      ++r;
    }
  }
  imp.keepKinds = 0;
  return status;
}

// Returns the number of updates made to X, 0 when there was nothing to do. error is written only
// when an evaluation fails, and X may then already be changed.
int impHandle(double* T, double* X, double* XD, double* U, double* DP, int32_t* IP, int32_t* LP,
              double* F, double* Y, double* W, double* Z, double* DUSER, int32_t* IUSER,
              int32_t* LUSER, int32_t* error, int atStart) {
  if (imp.log) msgIntegerValue("Called Handle", atStart);
  if (!imp.ready || Korvex_totalImpulses == 0) return 0;
  const ModelArgs a{T, X, XD, U, DP, IP, LP, F, Y, W, Z, DUSER, IUSER, LUSER};
  const int n = Korvex_totalImpulses, nx = imp.nx;
  int updates = 0;
  int edges = 0, sized = 0;
  for (int i = 0; i < n; ++i) {
    if (imp.kind[i] != 3 && imp.kind[i] != 4) continue;
    ++edges;
    if (imp.v2[i] != 0.0) ++sized;
    logLine("DiracImpulse size=%g edge=%s", imp.v2[i], imp.kind[i] == 4 ? "entering" : "leaving");
  }
  int status = 0;
  // At the start, and for edges of size zero, nothing is integrated; the edges are still committed
  // below.
  if (sized > 0 && !atStart) {
    if ((status = integrateEdges(a)) != 0) {
      *error = status;
      return updates;
    }
    ++updates;
  }
  if (edges > 0) DiracUpdateState();
  int rows = 0, positives = 0;
  for (int i = 0; i < n; ++i) {
    if (!solverKind(imp.kind[i])) continue;
    // The evaluations for M and N overwrite v1 and v2, so the values at the incoming state are
    // saved by row first.
    imp.v1c[rows] = imp.v1[i];
    imp.v2c[rows] = imp.v2[i];
    imp.symmetric[rows] = imp.committed[i] == 2;
    if (!imp.symmetric[rows]) ++positives;
    logLine("%sImpulse v1=%g v2=%g", imp.symmetric[rows] ? "Symmetric" : "Positive", imp.v1[i],
            imp.v2[i]);
    ++rows;
  }
  if (rows > 0) {
    // The probing evaluations overwrite F, so the reference needs its own copy.
    for (int r = 0; r < nx; ++r) imp.F0[r] = F[r];
    imp.keepKinds = 0;
    logLine("<<<<<<<<<<<<<<<Starting Calculation of M>>>>>>>>>>>>>>>>>>>");
    status = computeM(0, 1.0, a);
    if (status == 0) {
      logLine("<<<<<<<<<<<<<<<Starting Calculation of N>>>>>>>>>>>>>>>>>>>");
      status = computeN(true, rows, a);
    }
    if (status == 0) {
      multiply(imp.N1.data(), imp.M.data(), imp.N1M.data(), rows, nx, "N1M");
      multiply(imp.N2.data(), imp.M.data(), imp.N2M.data(), rows, nx, "N2M");
      // The path iteration allows magnitudes of either sign, so a single positive impulse sends
      // the whole system to the sweeps.
      if (positives == 0) {
        status = solveSymmetric(rows, a);
        if (status == 0) ++updates;
      } else {
        updates += solvePositive(rows, a);
      }
    }
    if (status != 0) {
      *error = status;
      return updates;
    }
  }
  if (imp.log && updates > 0) msgRealVector("Xnew", X, nx);
  return updates;
}

void impReset() {
  // Also clears ready and the committed edges, so impInit with a nonzero count has to come before
  // the next registration.
  imp = ImpulseData{};
  Korvex_totalImpulses = 0;
  impulseRegistrationActive = 0;
}
