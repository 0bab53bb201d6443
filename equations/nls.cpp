// Nonlinear system entries of model code: evaluation counters per system,
// iteration trace, success and failure reports around KorNL.
#include "equations/nls.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "driver/msg.h"
#include "equations/las.h"

namespace {

// Work block of nlsSolveSystemRef, shared by all systems (one solve at a
// time).
int sharedBlock[20];

// Gives 0 for n <= 0. std::fmax returns the other operand when one is NaN, so NaN elements do not
// show in the result, while an infinite element makes it infinite.
double largestMagnitude(int n, const double* v) {
  double m = 0.0;
  for (int i = 0; i < n; ++i) m = std::fmax(m, std::fabs(v[i]));
  return m;
}

void printNamedValues(int n, const double* x, const char* const* names) {
  for (int i = 0; i < n; ++i) {
    char text[100];
    // The name is cut to 70 characters, so with " = " and the NUL at most 74 of the 100 bytes are
    // used. msgTextReal drops the trailing blank and puts its own before the number, so x1 with
    // 2.5 prints as "x1 = 2.5".
    snprintf(text, sizeof text, "%.70s = ", names[i] ? names[i] : "");
    msgTextReal(text, x[i], static_cast<int>(strlen(text)));
  }
}

// Counter of a system, or null when the number lies outside the counters
// (the model checks its capacity, but a wrong number must not write
// outside the arrays).
int* counterOf(int* counts, int systemNumber, int countedSystems) {
  if (counts == nullptr || systemNumber < 1 || systemNumber > countedSystems) return nullptr;
  // System numbers are 1-based: system 1 uses counts[0].
  return &counts[systemNumber - 1];
}

// Prints nothing when the system has no counter. A null jacobianCounts is read as a count of 0,
// which leaves out the Jacobian line and selects the longer residual label. The length 200 is only
// an upper bound, since the texts end at their NUL.
void printCounters(const int* residualCounts, const int* jacobianCounts, int systemNumber,
                   int countedSystems, bool failure) {
  if (systemNumber < 1 || systemNumber > countedSystems || residualCounts == nullptr) return;
  const int res = residualCounts[systemNumber - 1];
  const int jac = jacobianCounts != nullptr ? jacobianCounts[systemNumber - 1] : 0;
  // A residual count of 0 suppresses the Jacobian count as well.
  if (res <= 0) return;
  if (failure)
    msgTextInteger(jac > 0 ? "   Accumulated number of residue       calc.:"
                           : "   Accumulated number of residue calculations:",
                   res, 200);
  else
    msgTextInteger(jac > 0 ? "            Acc. number of residue     calc.:"
                           : "            Acc. number of residue calculations:",
                   res, 200);
  if (jac > 0)
    msgTextInteger(failure ? "   Accumulated number of symbolic Jacobian calc.:"
                           : "            Acc. number of symbolic Jacobian calc.:",
                   jac, 200);
}

// What differs between the entry families.
struct EntryStyle {
  bool headerOnAnyStart;  // header for every INFO < 0 (else only INFO == -1)
  bool traceResidual;     // trace prints the residual too
  bool plainVector;       // trace prints x as a vector even with names
  bool countStarts;       // start codes count evaluations
  // When set, the ints after the first 20 of the work block go to KorNL as pivot indices;
  // otherwise it gets null and keeps the column order.
  bool usePivots;
};

// Performs one step: trace and count what the caller has just evaluated, let KorNL advance, then
// either hand back its next request or finish with a report. The struct is a copy, but its
// pointers lead to the caller's storage, which carries the solver state from step to step and must
// stay the same until INFO returns 0.
int solveEntry(const EntryStyle& style, NonlinearSystemCall c) {
  // Kept because KorNL overwrites *INFO, while the header, trace and counters depend on the code
  // the caller came in with.
  const int infoIn = *c.INFO;
  // A restart with -20 prints the header only in the styles with headerOnAnyStart; a start with 0
  // prints it in none.
  const bool header = style.headerOnAnyStart ? infoIn < 0 : infoIn == -1;
  if (header && (c.debugFlags & 0x40) != 0) {
    msgLine(" ");
    msgTextInteger("Solving nonlinear system of equations number = ", c.systemNumber, 200);
    msgTextReal("        iteratively at Time = ", c.time, 200);
  }
  // The codes are compared exactly, so a failed evaluation coming back as 103 is traced although 3
  // is not.
  if ((c.debugFlags & 0x80) != 0 && infoIn != 3 && infoIn != 5) {
    if (c.names != nullptr && !style.plainVector)
      printNamedValues(c.n, c.x, c.names);
    else
      msgTextVector("", c.x, c.n, 0);
    // At -1 nothing has been evaluated yet, so the residual array has no values that belong to x.
    if (style.traceResidual && infoIn != -1) {
      msgLine("Residual:");
      msgTextVector("", c.residual, c.n, 0);
    }
    msgLine(" ");
  }
  int* resCount = counterOf(c.residualCounts, c.systemNumber, c.countedSystems);
  int* jacCount = counterOf(c.jacobianCounts, c.systemNumber, c.countedSystems);
  // These start codes say that the caller evaluated before the call, which no positive code will
  // report later. For example, -11 adds one to both counters and -20 only to the residual counter.
  if (style.countStarts && infoIn >= -30 && infoIn <= -10) {
    if (resCount) *resCount += 1;
    if (jacCount && infoIn >= -19 && infoIn <= -11) *jacCount += 1;
  }
  // A positive code reports an evaluation requested by the previous step. 2 counts a residual and
  // a Jacobian; 102, the failed form, counts only the residual.
  if (infoIn > 0) {
    if (resCount) *resCount += 1;
    if (jacCount && infoIn == 2) *jacCount += 1;
  }
  // The pivot indices start right behind the 20 state words, so a pivoting style needs a work
  // block of nlsBlockLength(n) ints.
  KorNL(c.INFO, c.mode, c.n, c.x, c.residual, c.jacobian, c.tolerance1, c.tolerance2, c.result,
        c.work, c.workLength, c.workBlock, c.nominal, c.names,
        style.usePivots && c.workBlock != nullptr ? c.workBlock + 20 : nullptr);
  // KorNL wants another evaluation at x. *result is not consulted and *error stays as it was until
  // the solve ends.
  if (*c.INFO > 0) return 0;
  if (*c.result != nlsSolved) {
    // Flags 0 and 0x440 print the failure report, 0x400 alone silences it. *error becomes 1 in
    // either case; success does not set it back to 0, so the caller clears it before the solve.
    if ((c.debugFlags & 0x40) != 0 || (c.debugFlags & 0x400) == 0)
      nlsReportFailure(c.n, c.x, c.residual, c.names, c.systemNumber, c.time, *c.result, c.mode,
                       c.tolerance1, c.residualCounts, c.jacobianCounts, c.countedSystems);
    *c.error = 1;
  } else if ((c.debugFlags & 0x40) != 0) {
    nlsReportSuccess(c.n, c.x, c.residual, c.names, c.systemNumber, c.residualCounts,
                     c.jacobianCounts, c.countedSystems);
  }
  return 0;
}

// The values follow the member order of EntryStyle, so a member inserted there shifts the meaning
// of these lists.
const EntryStyle currentStyle = {true, true, false, true, true};
const EntryStyle noPivotStyle = {true, true, false, true, false};
const EntryStyle namedStyle = {false, false, false, false, false};
// usePivots must stay false here: this style runs on sharedBlock, whose 20 ints leave no room for
// pivot indices.
const EntryStyle refStyle = {false, false, true, false, false};

// Reads the scalar arguments once into the struct and keeps INFO, result and error as pointers,
// because the step writes through them. The members have no default values, so a member added to
// NonlinearSystemCall must also be set here.
NonlinearSystemCall olderCall(int* INFO, const int* mode, const int* n, double* x, double* residual,
                              double* jacobian, double tol1, double tol2, int* result, double* work,
                              const int* workLength, int* workBlock, const int* debugFlags,
                              const int* systemNumber, const double* time, int* residualCounts,
                              int* jacobianCounts, const int* countedSystems,
                              const char* const* names, int* error) {
  NonlinearSystemCall c;
  c.INFO = INFO;
  c.mode = *mode;
  c.n = *n;
  c.x = x;
  c.residual = residual;
  c.jacobian = jacobian;
  c.tolerance1 = tol1;
  c.tolerance2 = tol2;
  c.result = result;
  c.work = work;
  c.workLength = *workLength;
  c.workBlock = workBlock;
  c.debugFlags = *debugFlags;
  c.systemNumber = *systemNumber;
  c.time = *time;
  c.residualCounts = residualCounts;
  c.jacobianCounts = jacobianCounts;
  c.countedSystems = *countedSystems;
  c.names = names;
  // The older entries have no argument for nominal values; with null, KorNL takes 1 for each
  // unknown.
  c.nominal = nullptr;
  c.error = error;
  return c;
}

}  // namespace

// Not to be called between the steps of a solve through nlsSolveSystemRef, whose state lives in
// sharedBlock from the start code until INFO returns 0.
void nlsReset() {
  nlsMachineConstants = {0.0, 0.0};
  memset(sharedBlock, 0, sizeof sharedBlock);
}

int nlsSolveSystem(NonlinearSystemCall call) { return solveEntry(currentStyle, call); }

int nlsSolveSystemNoPivot(NonlinearSystemCall call) { return solveEntry(noPivotStyle, call); }

// The two entries below forward to this one. Its style passes no pivots, so 20 ints are enough for
// workBlock.
int nlsSolveNamed(int* INFO, const int* mode, const int* n, double* x, double* residual,
                  double* jacobian, const double* tol1, const double* tol2, int* result,
                  double* work, const int* workLength, int* workBlock, const int* debugFlags,
                  const int* systemNumber, const double* time, int* residualCounts,
                  int* jacobianCounts, const int* countedSystems, const char* const* names,
                  int* error) {
  return solveEntry(namedStyle,
                    olderCall(INFO, mode, n, x, residual, jacobian, *tol1, *tol2, result, work,
                              workLength, workBlock, debugFlags, systemNumber, time, residualCounts,
                              jacobianCounts, countedSystems, names, error));
}

// Without names, the trace and both reports print x as a vector.
int nlsSolveNamedPlain(int* INFO, const int* mode, const int* n, double* x, double* residual,
                       double* jacobian, const double* tol1, const double* tol2, int* result,
                       double* work, const int* workLength, int* workBlock, const int* debugFlags,
                       const int* systemNumber, const double* time, int* residualCounts,
                       int* jacobianCounts, const int* countedSystems, int* error) {
  return nlsSolveNamed(INFO, mode, n, x, residual, jacobian, tol1, tol2, result, work, workLength,
                       workBlock, debugFlags, systemNumber, time, residualCounts, jacobianCounts,
                       countedSystems, nullptr, error);
}

// The one tolerance serves as both tol1 and tol2. With n = 4 and 1e-6, KorNL's xtol and ftol both
// become 2e-6.
int nlsSolveNamedOneTol(int* INFO, const int* mode, const int* n, double* x, double* residual,
                        double* jacobian, const double* tol, int* result, double* work,
                        const int* workLength, int* workBlock, const int* debugFlags,
                        const int* systemNumber, const double* time, int* residualCounts,
                        int* jacobianCounts, const int* countedSystems, int* error) {
  return nlsSolveNamed(INFO, mode, n, x, residual, jacobian, tol, tol, result, work, workLength,
                       workBlock, debugFlags, systemNumber, time, residualCounts, jacobianCounts,
                       countedSystems, nullptr, error);
}

// Steps of two systems must not be interleaved, since the second start would overwrite the state
// of the first. For the same reason a -20 restart has to follow directly on the previous solve of
// the same system.
int nlsSolveSystemRef(int* INFO, const int* mode, const int* n, double* x, double* residual,
                      double* jacobian, const double* tol, int* result, double* work,
                      const int* workLength, const int* debugFlags, const int* systemNumber,
                      const double* time, int* residualCounts, int* jacobianCounts,
                      const int* countedSystems, int* error) {
  return solveEntry(
      refStyle, olderCall(INFO, mode, n, x, residual, jacobian, *tol, *tol, result, work,
                          workLength, sharedBlock, debugFlags, systemNumber, time, residualCounts,
                          jacobianCounts, countedSystems, nullptr, error));
}

void nlsPrintVector(int n, const double* x, const char* const* names) {
  if (names != nullptr)
    printNamedValues(n, x, names);
  else
    msgTextVector("", x, n, 0);
}

void nlsReportSuccess(int n, const double* x, const double* residual, const char* const* names,
                      int systemNumber, const int* residualCounts, const int* jacobianCounts,
                      int countedSystems) {
  // The norm printed is the largest absolute residual component, not the Euclidean norm: for (3,
  // -4) it is 4.
  msgTextReal("  Solution: Infinity-norm of residue = ", largestMagnitude(n, residual), 200);
  printCounters(residualCounts, jacobianCounts, systemNumber, countedSystems, false);
  nlsPrintVector(n, x, names);
  msgLine("Residual:");
  msgTextVector("", residual, n, 0);
}

// Only prints; solveEntry sets *error itself. It needs the mode and the tolerance because some
// explanations below are built from them.
void nlsReportFailure(int n, const double* x, const double* residual, const char* const* names,
                      int systemNumber, double time, int result, int mode, double tolerance1,
                      const int* residualCounts, const int* jacobianCounts, int countedSystems) {
  msgLine("ERROR: Failed to solve non-linear system using Newton solver.");
  msgLine(
      "To get more information: Turn on Simulation/Setup/Debug/Nonlinear solver "
      "diagnostics/Details");
  msgTextReal("Solution to systems of equations not found at time =", time, 200);
  msgTextInteger("   Nonlinear system of equations number = ", systemNumber, 200);
  const double largest = n < 1 ? 0.0 : largestMagnitude(n, residual);
  // An infinite component, or one equal to the largest double, marks the residual as not
  // evaluated. The norm here and the residual vector at the end are then left out, as they would
  // show only the marker.
  const bool noneEvaluated = largest >= DBL_MAX;
  if (noneEvaluated)
    msgLine("   Failed to evaluate any residual. Try to give better start-values.");
  else
    msgTextReal("   Infinity-norm of residue = ", largest, 200);
  switch (result) {
    case nlsImproperInput:
      msgLine("   Improper input parameters (wrong initialization)");
      break;
    // The limit is worked out here from mode and n, not obtained from KorNL: with n = 4 it prints
    // 1000 for mode 2 and 500 for the other modes. A changed budget in the solver has to be
    // repeated here.
    case nlsBudgetUsed:
      msgLine("   Number of calls to nonlinear solver KorNL has reached or exceeded");
      msgTextInteger("   the maximum allowed number of function calls= ",
                     (mode == 2 ? 200L : 100L) * (n + 1), 200);
      break;
    case nlsNoImprovement:
      // Shows the tolerance as the caller passed it, before KorNL multiplies it by sqrt(n).
      msgTextReal("   The tolerance of ", tolerance1, 200);
      msgLine("   is too small. No further improvement");
      msgLine("   in the approximate solution is possible.");
      break;
    case nlsNoProgress:
      msgLine("   Iteration is not making good progress.");
      break;
    // Takes every result code without a case of its own, including nlsSolved if a caller reports
    // that as a failure. The number printed is the result argument.
    default:
      msgTextInteger("   Argument INFO = ", result, 200);
      msgLine("   of solver KorNL is wrong.");
      break;
  }
  // The totals already include the last evaluation, because solveEntry counts before it calls
  // KorNL.
  printCounters(residualCounts, jacobianCounts, systemNumber, countedSystems, true);
  msgLine("   Last values of solution vector:");
  nlsPrintVector(n, x, names);
  if (!noneEvaluated) {
    msgLine("   Last values of residual vector:");
    msgTextVector("", residual, n, 0);
    msgLine(" ");
  }
}
