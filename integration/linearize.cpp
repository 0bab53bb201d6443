// Linearization: difference quotients of the model's derivatives and
// outputs around the start values (or the model's own Jacobian), and the
// "AlinearSystem" file.
#include "integration/linearize.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "driver/msg.h"
#include "dsblock/dsblock.h"
#include "dsblock/work.h"
#include "files/amat.h"
#include "files/dsin.h"
#include "files/vartab.h"
#include "integration/drvcommon.h"
#include "integration/ivc.h"
#include "model/mdlentry.h"

namespace {

// Turns the model into one matrix [A B; C D] by perturbing states and inputs one at a time and
// differencing the results. linLinearize checks the dimensions, takes its point and steps from the
// record, evaluates the base point, then fills the matrix column by column; linWriteResult stores
// it and linFreeResult releases it. The evaluations share the driver's time and control words
// through this reference.
DriverCommon& dc = driverCommon;

const double kRelativeStep = 1e-6;

// Derivatives passed to the subroutines as their XD argument (an explicit
// model does not read them): the driver's start derivatives, or a scratch.
double* derivativeInput() {
  // Stands in when the work array has no start derivatives, so the subroutines never get a null
  // XD.
  static double scratch[1] = {0.0};
  double* xd0 = workDOrNull(dc.posXD0);
  return xd0 ? xd0 : scratch;
}

// Clears the perturbation flag on every way out.
struct PerturbationScope {
  PerturbationScope() { jacobianFlag = 1; }
  ~PerturbationScope() { jacobianFlag = 0; }
};

}  // namespace

// The 0.001 share of the nominal value keeps the step nonzero at VALUE 0. With range [0, 10],
// nominal 1 and REL 1e-6, VALUE 0 gives h = 1e-9; the lower half step would leave the range, so
// *STEP becomes +1e-10. At VALUE 10, h is 1.0001e-5 and *STEP -1.0001e-6.
void linPerturbation(double value, double min, double max, double nominal, double rel,
                     int* oneSided, double* step) {
  const double b = std::fabs(value) + 0.001 * ivcNominalOrOne(min, max, nominal);
  const double h = rel * b;
  *oneSided = 0;
  *step = h;
  if (max <= min || value < min || value > max || max - min < h) return;
  if (value - h / 2 >= min && value + h / 2 <= max) return;
  *oneSided = 1;
  *step = value - h / 2 < min ? 0.1 * h : -0.1 * h;
}

int linEvaluate(double* x, double* u, double* xd, double* y) {
  ModelCallControl& c = dc.ctrl;
  int32_t idblo = dc.IDBLO, ierr = 0;
  static double none[1] = {0.0};
  // A new point: nothing the model computed before may be reused.
  c.computedLevel = 0;
  // Reset once, ahead of F and not again before G, so both calls belong to the same new point.
  c.auxStored = 0;
  c.eventPoll = 0;
  double* uu = u ? u : none;
  if (dc.NX > 0) dsblockF(&idblo, &c, &dc.T, x, derivativeInput(), uu, xd, &ierr);
  // Skipped after a failure in F; Y then keeps its old contents.
  if (ierr == 0 && dc.NY > 0) dsblockG(&idblo, &c, &dc.T, x, derivativeInput(), uu, y, &ierr);
  if (ierr != 0) {
    msgPrint(2, "error when evaluating model.\n");
    return 1;
  }
  return 0;
}

// Prints nothing on failure, since the caller can still fall back on difference quotients. Without
// states MATRIX is left untouched.
int linAnalyticJacobian(double* x, double* u, double* matrix, int ld) {
  if (dc.NX <= 0) return 0;
  ModelCallControl& c = dc.ctrl;
  int32_t idblo = dc.IDBLO, ierr = 0, ldpd = ld;
  static double none[1] = {0.0};
  double cj = 0.0;
  c.computedLevel = 0;
  c.auxStored = 0;
  c.eventPoll = 0;
  dsblockJ(&idblo, &c, &dc.T, x, derivativeInput(), u ? u : none, &cj, matrix, &ldpd, &ierr);
  return ierr != 0 ? 1 : 0;
}

// Only overwrites the pointers; arrays still owned by RESULT must go through linFreeResult first.
void linClearResult(LinearizationResult* result) {
  if (result) *result = LinearizationResult{0, 0, 0, nullptr, nullptr};
}

void linFreeResult(LinearizationResult* result) {
  if (!result) return;
  std::free(result->ABCD);
  std::free(result->names);
  linClearResult(result);
}

int linLinearize(SimInputRecord* rec, LinearizationResult* result) {
  msgPrintf(0, "... linearize\n    (relative precision = %8.2e, relative stepsize=%8.2e)\n",
            experimentCommon.Tolerance, kRelativeStep);
  // Done before the checks, so that every failure exit leaves RESULT empty.
  linClearResult(result);
  const int nx = dc.NX, nu = dc.NU, ny = dc.NY;
  int kx = 0, ku = 0;
  // The entry counts must match the model exactly, because the same categories later index v and
  // step without a bounds check.
  for (int i = 0; i < rec->ni; ++i) {
    if (rec->entries[i].category == ivState) ++kx;
    if (rec->entries[i].category == ivInput) ++ku;
  }
  if (rec->nx != nx || rec->nu != nu || kx != nx || ku != nu) {
    msgPrintf(2,
              "internal error due to incompatible dimensions\n(number of states = %d and %d\n "
              "number of inputs = %d and %d\n",
              rec->nx, nx, rec->nu, nu);
    return 1;
  }
  // Ensures at least one row and one column in the matrix.
  if (nx + ny < 1 || nx + nu < 1) {
    msgPrintf(2,
              "Not possible to linearize due to dimension error\n(number of inputs  = %d,\n "
              "number of outputs = %d,\n number of states  = %d)\n",
              nu, ny, nx);
    return 1;
  }
  const int rows = nx + ny, cols = nx + nu;
  double* abcd =
      static_cast<double*>(std::calloc(static_cast<size_t>(rows) * cols, sizeof(double)));
  char** names = vartabXuyNames();
  std::vector<double> work, step;
  std::vector<int> oneSided;
  bool stored = abcd && names;
  if (stored) {
    // A failed vector allocation is caught here because abcd and names are raw pointers that would
    // otherwise leak.
    try {
      work.assign(3 * static_cast<size_t>(rows + cols), 0.0);
      step.assign(static_cast<size_t>(cols), 0.0);
      oneSided.assign(static_cast<size_t>(cols), 0);
    } catch (...) {
      stored = false;
    }
  }
  if (!stored) {
    std::free(abcd);
    std::free(names);
    msgPrintf(2,
              "Not enough memory for linearization\n(number of inputs  = %d,\n number of outputs "
              "= %d,\n number of states  = %d)\n",
              nu, ny, nx);
    return 1;
  }
  // v = (x, u) from the entries, with the perturbation of each.
  double* v = work.data();
  double* f0 = v + cols;
  double* fp = f0 + rows;
  double* fm = fp + rows;
  kx = ku = 0;
  // States and inputs may be interleaved in the record: with nx = 2, the order state, input, state
  // gives positions 0, 2, 1.
  for (int i = 0; i < rec->ni; ++i) {
    const InitialValueEntry& e = rec->entries[i];
    int j = -1;
    if (e.category == ivState) j = kx++;
    if (e.category == ivInput) j = nx + ku++;
    if (j < 0) continue;
    v[j] = e.value;
    linPerturbation(e.value, e.min, e.max, e.nominal, kRelativeStep, &oneSided[j], &step[j]);
  }
  auto fail = [&] {
    std::free(abcd);
    std::free(names);
    return 1;
  };
  // The base point is evaluated before the perturbation flag is raised; one-sided columns subtract
  // f0.
  if (linEvaluate(v, v + nx, f0, f0 + nx) != 0) return fail();
  {
    PerturbationScope perturbing;
    // Without inputs and outputs ABCD is just A, so its leading dimension equals nx.
    bool analytic = nu == 0 && ny == 0 && rec->jac != 0 && dc.analyticJac != 0;
    if (analytic) {
      analytic = linAnalyticJacobian(v, v + nx, abcd, rows) == 0;
      if (analytic) msgPrint(0, "... used analytic Jacobian\n");
    }
    // Also runs after a failed analytic attempt and overwrites every column it may have partly
    // filled.
    for (int j = 0; !analytic && j < cols; ++j) {
      const double saved = v[j], h = step[j];
      double* column = abcd + static_cast<size_t>(j) * rows;
      if (oneSided[j]) {
        v[j] = saved + h;
        const int failed = linEvaluate(v, v + nx, fp, fp + nx);
        // Restored from the saved copy, free of rounding, and before the next column so that only
        // one variable is ever perturbed.
        v[j] = saved;
        if (failed) return fail();
        // h carries its sign, so a backward step also yields the correct slope.
        for (int i = 0; i < rows; ++i) column[i] = (fp[i] - f0[i]) / h;
      } else {
        v[j] = saved + h / 2;
        int failed = linEvaluate(v, v + nx, fp, fp + nx);
        if (!failed) {
          v[j] = saved - h / 2;
          failed = linEvaluate(v, v + nx, fm, fm + nx);
        }
        // Reached whether or not an evaluation failed.
        v[j] = saved;
        if (failed) return fail();
        for (int i = 0; i < rows; ++i) column[i] = (fp[i] - fm[i]) / h;
      }
    }
  }
  result->nx = nx;
  result->nu = nu;
  result->ny = ny;
  // Ownership of both arrays passes to RESULT; the caller releases them with linFreeResult.
  result->names = names;
  result->ABCD = abcd;
  return 0;
}

int linWriteResult(const char* name, int binary, LinearizationResult result,
                   const char* description) {
  // A local copy gives the matrix record an address that stays valid until the write below.
  int32_t nx = result.nx;
  AmatMatrix mnx, mnames, mabcd;
  amatSet(const_cast<char*>("nx"), 1, 1, integerMatrix, &nx, &mnx);
  amatSet(const_cast<char*>("xuyName"), result.nx + result.nu + result.ny, 0, charMatrix,
          result.names, &mnames);
  amatSet(const_cast<char*>("ABCD"), result.nx + result.ny, result.nx + result.nu, doubleMatrix,
          result.ABCD, &mabcd);
  AmatWriteItem items[3] = {{&mnx, 0, nullptr, "\n#  Number of states"},
                            {&mnames, 0, nullptr, "\n#  Names of states, inputs and outputs"},
                            {&mabcd, 0, nullptr, "\n#  Linear system matrix [A B;C D]"}};
  return amatWriteAll(name, binary ? amatBinaryFormat : amatTextFormat, "AlinearSystem", "1.0",
                      description, items, 3) != 0
             ? 1
             : 0;
}
