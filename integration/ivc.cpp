// Initial value calculation: range check and classification of the initial
// values, start of integration, solution for the free values by the
// nonlinear equation solver, events at the start point, write-back into
// the input record.
#include "integration/ivc.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/catalog.h"
#include "driver/msg.h"
#include "dsblock/dsblock.h"
#include "dsblock/work.h"
#include "equations/blockwrap.h"
#include "equations/nls.h"
#include "files/amat.h"
#include "files/dsin.h"
#include "files/vartab.h"
#include "integration/aadsbs.h"
#include "integration/drvcommon.h"
#include "integration/optimizer.h"

namespace {

// Positions such as dc.posX0 are offsets that workDOrNull turns into pointers. The code below
// looks them up again at the point of use, so it follows whatever the shared driver state
// currently holds.
DriverCommon& dc = driverCommon;

// Where the entries of the record live in the model, one per entry (built
// once per calculation; also used for the final states).
std::vector<IvcPointer> entryPlaces;

// Resolves a vector/element pair to an address in the model's work storage at the moment of the
// call. Null means that the category is unknown, the vector does not exist or the element lies
// outside it; valueOf and store turn that null into 0.0 and into no action.
double* placeOf(const IvcPointer& p) {
  double* base = nullptr;
  int length = 0;
  switch (p.vector) {
    case ivcParameters:
      base = workDOrNull(parameterVector.dp);
      // An element index runs through the three parameter groups one after the other, so the limit
      // is the sum of their counts.
      length = parameterVector.ndp + parameterVector.nip + parameterVector.nlp;
      break;
    case ivcStates:
      base = workDOrNull(dc.posX0);
      // The limit is the maximum dimension, not the current NX, so an entry for a state beyond the
      // present dimension still resolves.
      length = dc.NXMAX;
      break;
    case ivcDerivatives:
      base = workDOrNull(dc.posXD0);
      length = dc.NXMAX;
      break;
    case ivcOutputs:
      base = workDOrNull(dc.posRowY);
      length = dc.NY;
      break;
    case ivcInputs:
      base = workDOrNull(dc.posRowU);
      length = dc.NU;
      break;
    case ivcAuxiliaries:
      base = workDOrNull(dc.posRowW);
      length = dc.NW;
      break;
    default:
      return nullptr;
  }
  // Element -1 marks an entry without a place (see ivcEntryPlaces) and is rejected here together
  // with indices past the end.
  if (!base || p.element < 0 || p.element >= length) return nullptr;
  return base + p.element;
}

// A missing place reads as 0.0. Code that must tell a missing variable from one that is zero has
// to test placeOf itself, as the write-back in ivcCalculate does.
double valueOf(const IvcPointer& p) {
  const double* v = placeOf(p);
  return v ? *v : 0.0;
}

void store(const IvcPointer& p, double value) {
  double* v = placeOf(p);
  if (v) *v = value;
}

// The block's own copy of an output or auxiliary start value: its double
// work area holds F (nx), Y (ny), W (nw), Z (nz), with the counts in
// IUSER(1..4); the model's initialisation reads its start values there.
void storeBlockStartValue(const IvcPointer& p, double value) {
  double* duser = workDOrNull(blockStorage.duser);
  const int32_t* iuser = workIOrNull(blockStorage.iuser);
  // The three counts and their fourth companion must be present before they are read; otherwise
  // the start value is not copied.
  if (!duser || !iuser || blockStorage.niuser < 4) return;
  const int nx = iuser[0], ny = iuser[1], nw = iuser[2];
  // Stays -1 for the other categories and for elements out of range, which then write nothing.
  // With nx = 3 and ny = 2, output 1 goes to index 4 and auxiliary 1 to index 6.
  long at = -1;
  if (p.vector == ivcOutputs && p.element >= 0 && p.element < ny) at = nx + p.element;
  if (p.vector == ivcAuxiliaries && p.element >= 0 && p.element < nw) at = nx + ny + p.element;
  if (at >= 0 && at < blockStorage.nduser) duser[at] = value;
}

// Scaled deviation of V from the reference R with scale S.
double deviation(double v, double r, double s) {
  // Close to a zero reference the relative form would divide by almost nothing, so the difference
  // is measured against the scale. With s = 10, r = 0 and v = 0.5 the result is 0.05; with r = 2
  // and v = 2.1 the relative branch gives 0.05 as well. For a negative r the relative form has the
  // opposite sign to v - r, but it is still zero exactly at the target.
  if (std::fabs(r) <= 1e-4 * s) return (v - r) / s;
  return v / r - 1.0;
}

// The model reads its own vectors, not p->tuner, so a changed tuner has an effect only after this
// call. It therefore comes before ivcEvaluate.
void writeTuners(const InitialValueProblem* p) {
  for (int i = 0; i < p->nTuner; ++i) store(p->tunerPointer[i], p->tuner[i]);
}

// Residues (scaled deviations of the fixed variables) and the criterion.
void computeResidues(InitialValueProblem* p) {
  // The fixed variables are read from the model's vectors, so the model must have been evaluated
  // successfully at the current tuners first; otherwise the residues belong to another point.
  for (int i = 0; i < p->nResidue; ++i)
    p->residue[i] =
        deviation(valueOf(p->fixedOutputPointer[i]), p->fixedOutput[i], p->residueScale[i]);
  // Weighted sum of squared deviations over the tuners and the desired outputs. A weight of 2 with
  // a deviation of 0.1 adds 0.02.
  double criterion = 0.0;
  for (int i = 0; i < p->nTuner; ++i) {
    const double d = deviation(p->tuner[i], p->desiredTuner[i], p->tunerScale[i]);
    criterion += p->tunerWeight[i] * d * d;
  }
  for (int i = 0; i < p->nDesired; ++i) {
    const double d =
        deviation(valueOf(p->desiredOutputPointer[i]), p->desiredOutput[i], p->outputScale[i]);
    criterion += p->outputWeight[i] * d * d;
  }
  // The criterion sits in the slot after the residues, which is why nFunctions is nResidue + 1.
  p->residue[p->nResidue] = criterion;
}

// Sum of absolute values over the equations; the criterion in the last slot is left out.
double residueNorm(const InitialValueProblem* p) {
  double s = 0.0;
  for (int i = 0; i < p->nResidue; ++i) s += std::fabs(p->residue[i]);
  return s;
}

// Reads the debug bits that control the output here: 0x40 asks for the detailed success report,
// 0x40 or 0x80 for the progress at the model evaluations or iterations, and 0x100 for the dump of
// the problem.
int debugWord() {
  int32_t type = 2, value = 0, ierr = 0;
  BLO3SII(&type, &value, &ierr);
  return value;
}

// Needs the counts in P to be set. Counts of zero are raised to one, so that a null pointer can
// mean only that memory ran out. On failure the arrays obtained so far stay in P, and the caller
// releases them with ivcFreeProblem.
bool allocate(InitialValueProblem* p) {
  const int nt = p->nTuner > 0 ? p->nTuner : 1;
  const int nr = p->nResidue > 0 ? p->nResidue : 1;
  const int nd = p->nDesired > 0 ? p->nDesired : 1;
  const int nf = p->nFunctions > 0 ? p->nFunctions : 1;
  auto d = [](int n) { return static_cast<double*>(std::calloc(n, sizeof(double))); };
  p->tuner = d(nt);
  p->initialTuner = d(nt);
  p->residue = d(nf);
  p->tunerScale = d(nt);
  p->residueScale = d(nr);
  p->outputScale = d(nd);
  // Sized for the larger of the two counts, so it can serve as a vector over the tuners or over
  // the functions.
  p->ones = d(nt > nf ? nt : nf);
  p->tunerWeight = d(nt);
  p->outputWeight = d(nd);
  p->desiredTuner = d(nt);
  p->desiredOutput = d(nd);
  p->fixedOutput = d(nr);
  p->tunerMin = d(nt);
  p->tunerMax = d(nt);
  p->lowerBound = d(nt);
  p->upperBound = d(nt);
  p->tunerPointer = static_cast<IvcPointer*>(std::calloc(nt, sizeof(IvcPointer)));
  p->fixedOutputPointer = static_cast<IvcPointer*>(std::calloc(nr, sizeof(IvcPointer)));
  p->desiredOutputPointer = static_cast<IvcPointer*>(std::calloc(nd, sizeof(IvcPointer)));
  p->tunerName = static_cast<const char**>(std::calloc(nt, sizeof(char*)));
  p->residueName = static_cast<const char**>(std::calloc(nr, sizeof(char*)));
  return p->tuner && p->initialTuner && p->residue && p->tunerScale && p->residueScale &&
         p->outputScale && p->ones && p->tunerWeight && p->outputWeight && p->desiredTuner &&
         p->desiredOutput && p->fixedOutput && p->tunerMin && p->tunerMax && p->lowerBound &&
         p->upperBound && p->tunerPointer && p->fixedOutputPointer && p->desiredOutputPointer &&
         p->tunerName && p->residueName;
}

// The part an entry plays in the problem: tuners are the unknowns, residues the equations, and
// desired values enter the criterion. The other roles add neither an unknown nor an equation.
enum Role { roleKnown, roleContinue, roleTuner, roleResidue, roleDesired, roleUnused };

// ivcCalculate calls this once to count and again to fill the arrays, so the result must depend on
// the entry alone; a different answer the second time would trip its consistency checks.
Role roleOf(const InitialValueEntry& e) {
  switch (e.category) {
    case ivParameter:
    case ivInput:
      // Whatever is not fixed is a tuner here, including the kind ivContinue, whose value the
      // filling step stores explicitly.
      return e.kind == ivFixed ? roleKnown : roleTuner;
    case ivState:
      if (e.kind == ivFixed) return roleKnown;
      return e.kind == ivContinue ? roleContinue : roleTuner;
    default:
      // Derivatives, outputs and auxiliaries are results of the model. Fixing one therefore
      // creates an equation instead of removing an unknown, and a free one plays no part.
      if (e.kind == ivFixed) return roleResidue;
      if (e.kind == ivDesired) return roleDesired;
      if (e.kind == ivContinue) return roleContinue;
      return roleUnused;
  }
}

const char* entryName(const SimInputRecord* rec, int i) {
  return rec->names && rec->names[i] ? rec->names[i] : "";
}

// The nonlinear-solver path. Returns 0 solved, 1 not solved.
int solveNonlinear(InitialValueProblem* p) {
  // Reached only when the numbers of tuners and residues agree, so n is both the number of
  // unknowns and of equations, and the Jacobian is n by n.
  const int n = p->nTuner;
  const int lwork = n * (n + 15) / 2 + 20;
  std::vector<double> work, fjac;
  std::vector<int> block;
  try {
    // The longer of the two length formulas is used. The first one gives 2 * 17 / 2 + 20 = 37 for
    // n = 2.
    work.assign(static_cast<size_t>(lwork > nlsWorkLength(n) ? lwork : nlsWorkLength(n)), 0.0);
    fjac.assign(static_cast<size_t>(n) * n, 0.0);
    block.assign(static_cast<size_t>(nlsBlockLength(n)), 0);
  } catch (...) {
    msgPrintf(2, "Not enough memory to solve %d non-linear equations.\n", n);
    return 1;
  }
  const int d = debugWord();
  const double tol = experimentCommon.Tolerance;
  const int mode = 2;
  int result = 0;
  bool firstFailed = false;
  // A pass solves the equations and then looks for events at the solution. An event may change the
  // model, so the solver starts again from the values it left; the limit of ten stops a model that
  // keeps triggering events.
  for (int pass = 0; pass < 10; ++pass) {
    // Taken before the solver moves the tuners: ivcHandleStartEvents later compares the signs at
    // the solution with these.
    ivcSaveIndicators();
    // The solver works by reverse communication. It starts with -1 and returns a positive flag
    // whenever it needs the residues at the point it has put into p->tuner; zero or less ends the
    // pass, with the outcome in result.
    int flag = -1;
    bool first = true;
    const int workLength = static_cast<int>(work.size());
    for (;;) {
      nlsSolvePlain(&flag, &mode, &n, p->tuner, p->residue, fjac.data(), &tol, &tol, &result,
                    work.data(), &workLength, block.data());
      if (flag <= 0) break;
      if ((d & 0xc0) && flag != 3) {
        msgPrintf(0, "\n... model evaluation %d of initial value calculation:\n",
                  p->evaluations + 1);
        ivcPrintSolution(0, p);
      }
      writeTuners(p);
      const int failed = ivcEvaluate(0);
      ++p->evaluations;
      if (failed) {
        // Without one successful evaluation there are no residues to start from, so a failure at
        // the first point ends the attempt.
        if (first) {
          firstFailed = true;
          break;
        }
        // Tells the solver that the requested point could not be evaluated: a request 2 goes back
        // as 102. The residues are not updated in this case.
        flag += 100;
        if (d & 0xc0) msgPrintf(0, "\n... Communicating error to non-linear solver: %d\n", flag);
      } else {
        computeResidues(p);
      }
      if (first && (d & 0x100)) ivcDumpProblem(p);
      first = false;
    }
    if (firstFailed) return 1;
    int restart = 0;
    // Also evaluates the model at the tuners the solver returned, so the model's vectors belong to
    // that point afterwards.
    if (ivcHandleStartEvents(&restart, p) != 0) return 1;
    if (!restart) break;
  }
  const double norm = residueNorm(p);
  // Only the value 1 counts as solved; the others are turned into text below, and ivcCalculate
  // then tries the optimizer.
  if (result == 1) {
    if (d & 0x40) {
      msgPrint(0, "\nINITIAL VALUE PROBLEM SUCCESSFULLY SOLVED\n  Solution:\n");
      ivcPrintSolution(0, p);
      msgPrintf(0,
                "  Number of model evaluations                      = %d\n  Norm of residue vector "
                "(should be close to zero) = %e\n",
                p->evaluations, norm);
    } else {
      msgPrintf(0, "... initial value problem successfully solved with %d model evaluations\n",
                p->evaluations);
    }
    return 0;
  }
  msgPrint(0, "\n... Solution to initial value problem found so far (before error occured):\n");
  ivcPrintSolution(0, p);
  std::string text;
  char line[400];
  std::snprintf(
      line, sizeof line,
      "SOLUTION TO INITIAL VALUE PROBLEM NOT FOUND\n   Number of model evaluations        "
      "              = %d\n   Norm of residue vector (should be close to zero) = %e\n",
      p->evaluations, norm);
  text = line;
  switch (result) {
    case 0:
      text += "Improper input parameters (wrong initialization).\n";
      break;
    case 2:
      // The solver's budget of residual evaluations in mode 2 (difference
      // quotients for the Jacobian).
      std::snprintf(line, sizeof line,
                    "Number of calls to nonlinear equation solver has reached or exceeded\nthe "
                    "maximum allowed number of function calls = %d\n",
                    200 * (n + 1));
      text += line;
      break;
    case 3:
      std::snprintf(line, sizeof line,
                    "The tolerance of %e is too small. No further improvement\nin the approximate "
                    "solution is possible.\n",
                    tol);
      text += line;
      break;
    case 4:
      text += "Iteration is not making good progress.\n";
      break;
    default:
      std::snprintf(line, sizeof line, "Internal error (argument info=%d of solver is wrong)\n",
                    result);
      text += line;
      break;
  }
  msgPrint(2, text.c_str());
  return 1;
}

}  // namespace

// Supplies the scales by which deviation divides, so the result must be positive. A zero, negative
// or NaN nominal value fails the comparison and gives 1; the range arguments do not influence it.
double ivcNominalOrOne(double, double, double nominal) { return nominal > 0.0 ? nominal : 1.0; }

namespace {

// The vectors of the start point as the block subroutines take them (a
// missing vector is replaced by a zero scratch, so no subroutine sees null).
struct StartPoint {
  double scratch[2] = {0.0, 0.0};
  double *x0, *xd0, *xd, *u, *z;
  // The pointers may refer to the object's own scratch, so it is passed by reference; a copy would
  // still point into the original.
  StartPoint() {
    x0 = orScratch(workDOrNull(dc.posX0));
    xd = orScratch(workDOrNull(dc.posRowXD));
    double* d0 = workDOrNull(dc.posXD0);
    // Without separate storage for the start derivatives both pointers name the same vector.
    // ivcEvaluate tests for that before it chooses how to call the model.
    xd0 = d0 ? d0 : xd;
    u = orScratch(workDOrNull(dc.posRowU));
    z = orScratch(workDOrNull(dc.posRowZ));
  }
  double* orScratch(double* v) { return v ? v : scratch; }
};

// The event subroutine once at the start point (event window [T, T]).
// Returns its INFO, or 2 when the new dimensions exceed the maxima.
int startEvent(StartPoint& sp) {
  int32_t idblo = dc.IDBLO;
  double tevent[2] = {dc.T, dc.T};
  double teventnow = 0.0;
  // Goes in with the current dimensions and is compared with the maxima after the call, because an
  // event can change the number of states or indicators.
  int32_t dimnew[2] = {dc.NX, dc.NZ};
  int32_t iprior = 50, info = 0;
  int32_t none[2] = {0, 0};
  int32_t* jroot = workIOrNull(dc.posJROOT);
  int32_t* hcross = workIOrNull(dc.posHCROSS);
  dsblockV(&idblo, &dc.ctrl, &teventnow, &dc.T, sp.x0, sp.xd0, sp.u, sp.z, jroot ? jroot : none,
           tevent, hcross ? hcross : none, dimnew, &iprior, &info);
  // Tested before INFO is looked at, since the vectors have no room beyond the maxima. Both
  // callers treat 2 as the failure and accept other values.
  if (dimnew[0] > dc.NXMAX || dimnew[1] > dc.NZMAX) return 2;
  return info;
}

}  // namespace

// Evaluates the model at the values now in its vectors, in the order derivatives, outputs,
// auxiliaries; the later calls take the derivatives as input, and a failure skips what follows. A
// nonzero startFlag marks the direct start without a solver, which adds the handling of terminate
// and the start event. Returns 0 on success and 1 on failure.
int ivcEvaluate(int startFlag) {
  ModelCallControl& c = dc.ctrl;
  int32_t idblo = dc.IDBLO, ierr = 0;
  StartPoint sp;
  // A new point: nothing evaluated before may be reused.
  c.computedLevel = 0;
  c.auxStored = 0;
  c.eventPoll = 0;
  bool failed = false;
  if (dc.NX > 0) {
    // An explicit model delivers the derivatives themselves. They are computed into the start
    // vector with the old ones as input and then copied, so that both vectors agree for the calls
    // below.
    if (dc.FTYPE == 0 && sp.xd0 != sp.xd) {
      dsblockF(&idblo, &c, &dc.T, sp.x0, sp.xd, sp.u, sp.xd0, &ierr);
      if (ierr == 0) std::memcpy(sp.xd, sp.xd0, sizeof(double) * dc.NX);
    } else {
      // Residuals of an implicit model do not replace the derivatives.
      std::vector<double> residual(static_cast<size_t>(dc.NEQ > dc.NXMAX ? dc.NEQ : dc.NXMAX) + 1);
      // The buffer holds the larger of NEQ and NXMAX plus one element, so it is not empty even
      // when both are small.
      dsblockF(&idblo, &c, &dc.T, sp.x0, sp.xd0, sp.u, residual.data(), &ierr);
    }
    // -999 is the model's terminate request. It can be ignored only in a continued simulation at
    // the real start; during a solver's trial evaluations it counts as an ordinary failure.
    if (ierr == -999 && startFlag) {
      if (blockWrap.continueSimulationFlag) {
        msgLine("Ignoring terminate at starting point and continuing simulating.");
        ierr = 0;
      } else {
        msgLine("Error: Terminate command at starting point.");
      }
    }
    failed = ierr != 0;
  }
  if (!failed && dc.NY > 0) {
    dsblockG(&idblo, &c, &dc.T, sp.x0, sp.xd0, sp.u, workDOrNull(dc.posRowY), &ierr);
    failed = ierr != 0;
  }
  if (!failed && dc.NW > 0) {
    c.auxStored = 1;
    dsblockP(&idblo, &c, &dc.T, sp.x0, sp.xd0, sp.u, workDOrNull(dc.posRowW), &ierr);
    failed = ierr != 0;
  }
  // The start event of a continued simulation.
  if (!failed && startFlag && blockWrap.continueSimulationFlag) failed = startEvent(sp) == 2;
  if (failed) {
    msgPrint(2, "error when evaluating model.\n");
    return 1;
  }
  return 0;
}

// Stores the event indicators of the present point as the reference for ivcHandleStartEvents. It
// must run at the start of a pass, before trial points overwrite the model's vectors. Without
// indicators or storage for them nothing happens.
void ivcSaveIndicators() {
  double* zold = workDOrNull(dc.posPreZ);
  if (dc.NZ <= 0 || !zold) return;
  StartPoint sp;
  int32_t idblo = dc.IDBLO, ierr = 0;
  dsblockH(&idblo, &dc.ctrl, &dc.T, sp.x0, sp.xd0, sp.u, zold, &ierr);
}

// Evaluates the model at the tuners found, compares the indicator signs with those saved at the
// start of the pass and carries out the event if one was crossed. restart becomes 1 only then and
// asks the caller for another pass. Returns 1 when an evaluation fails or the event yields 2.
int ivcHandleStartEvents(int* restart, InitialValueProblem* p) {
  *restart = 0;
  // The last point a solver tried need not be the one it returned, so the returned point is
  // written and evaluated again.
  writeTuners(p);
  if (ivcEvaluate(0) != 0) return 1;
  double* zold = workDOrNull(dc.posPreZ);
  double* z = workDOrNull(dc.posRowZ);
  if (dc.NZ <= 0 || !zold || !z) return 0;
  StartPoint sp;
  const int32_t* hcross = workIOrNull(dc.posHCROSS);
  int32_t idblo = dc.IDBLO, ierr = 0;
  dsblockH(&idblo, &dc.ctrl, &dc.T, sp.x0, sp.xd0, sp.u, z, &ierr);
  if (ierr != 0) {
    msgPrint(2, "error when evaluating model.\n");
    return 1;
  }
  bool root = false;
  for (int i = 0; i < dc.NZ; ++i) {
    // Zero counts as not positive: a change from 0 to 1e-9 is a crossing, one from -1 to 0 is not.
    if ((zold[i] > 0.0) == (z[i] > 0.0)) continue;
    // The same directions as the integrators' root finders: 1 rising
    // crossings only, -1 falling crossings only, 0 both.
    const int dir = hcross ? hcross[i] : 0;
    // A change from -1 to 2 triggers an event for direction 1 or 0 but is passed over for
    // direction -1.
    if (dir == 0 || (dir == 1 && z[i] > 0.0) || (dir == -1 && z[i] <= 0.0)) root = true;
  }
  // The new signs become the reference whether or not an event follows, so the same crossing is
  // not found again against the old values.
  std::memcpy(zold, z, sizeof(double) * dc.NZ);
  if (!root) return 0;
  msgPrint(0, "Handling event during initialization\n");
  *restart = 1;
  if (startEvent(sp) == 2) return 1;
  // The event may have changed the tuners' variables.
  for (int i = 0; i < p->nTuner; ++i) p->tuner[i] = valueOf(p->tunerPointer[i]);
  return 0;
}

namespace {

// A tuner with a usable range is handed to the optimizer scaled to [-1, 1].
bool scaledTuner(const InitialValueProblem* p, int i) {
  // Equal, reversed or NaN limits fail the first test, and limits beyond 1e30 in size count as no
  // limit. Such a tuner goes to the optimizer unscaled.
  const double lo = p->tunerMin[i], hi = p->tunerMax[i];
  return lo < hi && std::fabs(lo) <= 1e30 && std::fabs(hi) <= 1e30;
}

double toOptimizer(const InitialValueProblem* p, int i, double x) {
  if (!scaledTuner(p, i)) return x;
  // With the range 0 to 10, the value 7.5 becomes (15 - 0 - 10) / 10 = 0.5 and the limits become
  // -1 and 1.
  return (2.0 * x - p->tunerMin[i] - p->tunerMax[i]) / (p->tunerMax[i] - p->tunerMin[i]);
}

double fromOptimizer(const InitialValueProblem* p, int i, double x) {
  if (!scaledTuner(p, i)) return x;
  // The exact inverse of toOptimizer, deciding by the same test: 0.5 in the range 0 to 10 gives (5
  // + 10 + 0) / 2 = 7.5. The two must be changed together.
  return ((p->tunerMax[i] - p->tunerMin[i]) * x + p->tunerMax[i] + p->tunerMin[i]) / 2.0;
}

// Evaluates the model at the optimizer's point X and fills its functions:
// the residues plus 1 (equalities f = 1) and the criterion.
void optimizerFunctions(InitialValueProblem* p, const double* x, double* f, int mode, int d) {
  for (int i = 0; i < p->nTuner; ++i) p->tuner[i] = fromOptimizer(p, i, x[i]);
  writeTuners(p);
  const int failed = ivcEvaluate(0);
  ++p->evaluations;
  if (failed) {
    // A point that cannot be evaluated is shown as one that meets the equations but has a huge
    // criterion, which drives the optimizer away from it. The value 1e100 is still finite, so
    // nonFiniteQuantity does not end the search because of it.
    for (int i = 0; i < p->nResidue; ++i) p->residue[i] = 0.0;
    p->residue[p->nResidue] = 1e100;
    if (d & 0xc0) msgPrintf(0, "\n... Communicating error to optimizer: %d\n", mode);
  } else {
    computeResidues(p);
  }
  for (int i = 0; i < p->nResidue; ++i) f[i] = p->residue[i] + 1.0;
  f[p->nResidue] = p->residue[p->nResidue];
}

// The first quantity of the optimization that is no longer a finite number
// (the criterion, a tuner or a residue), described for the failure message;
// empty while all are finite. The optimizer cannot compare such values, so a
// solution "found" through them would be meaningless.
std::string nonFiniteQuantity(const InitialValueProblem* p) {
  char line[600];
  const double criterion = p->residue[p->nResidue];
  if (!std::isfinite(criterion)) {
    std::snprintf(line, sizeof line,
                  "  The scaled criterion (= %e) is no longer a finite number\n  (the weights of "
                  "the desired values may be too large).\n",
                  criterion);
    return line;
  }
  for (int i = 0; i < p->nTuner; ++i) {
    if (std::isfinite(p->tuner[i])) continue;
    // The name is cut at 400 characters so that the rest of the message fits into the buffer.
    std::snprintf(line, sizeof line, "  Tuner %.400s (= %e) is no longer a finite number.\n",
                  p->tunerName[i] ? p->tunerName[i] : "", p->tuner[i]);
    return line;
  }
  for (int i = 0; i < p->nResidue; ++i) {
    if (std::isfinite(p->residue[i])) continue;
    std::snprintf(line, sizeof line, "  Residue of %.400s (= %e) is no longer a finite number.\n",
                  p->residueName[i] ? p->residueName[i] : "", p->residue[i]);
    return line;
  }
  return std::string();
}

}  // namespace

// Minimizes the criterion subject to the residues being zero, starting from p->tuner. Returns 0
// when solved, -1 when an iteration limit was reached and 1 for other failures; ivcCalculate
// continues after the first two.
int ivcOptimize(InitialValueProblem* p) {
  const int n = p->nTuner, m = p->nResidue, nf = m + 1;
  const int lw = mmosWorkLength(n, nf);
  const int liw = mmosIntWorkLength(n, nf) + nf;
  std::vector<double> w, x, f;
  std::vector<int> iw, itype;
  try {
    w.assign(static_cast<size_t>(lw), 0.0);
    iw.assign(static_cast<size_t>(liw), 0);
    x.assign(static_cast<size_t>(n), 0.0);
    f.assign(static_cast<size_t>(nf), 0.0);
    itype.assign(static_cast<size_t>(nf), 2);
  } catch (...) {
    msgPrintf(2,
              "Not enough memory for %d double and %d int values\nfor initial value problem "
              "(optimization with %d tuners)\n",
              lw, liw, n);
    return 1;
  }
  // Index m is the slot behind the residues, matching the place where computeResidues puts the
  // criterion.
  itype[m] = 0;  // the criterion; the residues are equalities
  for (int i = 0; i < n; ++i) {
    p->ones[i] = 1.0;
    // Scaled tuners are limited to -1 and 1, which are their own minimum and maximum. The others
    // get limits so wide that they are practically free, and their own range is compared with the
    // result only at the end of ivcCalculate.
    p->lowerBound[i] = scaledTuner(p, i) ? -1.0 : -1e20;
    p->upperBound[i] = scaledTuner(p, i) ? 1.0 : 1e20;
  }
  const double acc = experimentCommon.Tolerance, delta = 0.0;
  const int idiff = 1, iprint = 0;
  int d = 0, iter = 0, iterations = 0, mode = 0, failed = 0;
  bool first = true;
  std::string nonFinite;
  // Like the passes of the nonlinear solver: optimize, look for events, and repeat if one changed
  // the model, with a fixed limit on the repetitions.
  for (int pass = 0; pass < 11; ++pass) {
    ivcSaveIndicators();
    d = debugWord();
    // Set anew for each pass, because the optimizer receives it by address and it is read
    // afterwards as the number of iterations of that pass.
    iter = 200;
    // The code is global; one left from an earlier run would end this pass at once.
    optimizerErrorCode = 0;
    for (int i = 0; i < n; ++i) x[i] = toOptimizer(p, i, p->tuner[i]);
    mode = 0;
    // The optimizer expects the functions at its start point on the first call. This evaluation
    // also shows a criterion that is not finite before the optimizer has seen it.
    optimizerFunctions(p, x.data(), f.data(), mode, d);
    nonFinite = nonFiniteQuantity(p);
    if (first) {
      if (d & 0x100) ivcDumpProblem(p);
      if (d & 0xc0) {
        msgPrint(0, "\n... initial call of optimizer for initial value calculation\n");
        ivcPrintSolution(1, p);
      }
      first = false;
    }
    while (nonFinite.empty()) {
      // Reverse communication again: the optimizer puts a new point into x and returns, and the
      // functions are evaluated there before the next call. A failure, a mode above 3 or an error
      // code ends the loop.
      failed = RPMMOS(x.data(), &n, f.data(), &nf, itype.data(), &acc, &iter, &delta, p->ones,
                      p->lowerBound, p->upperBound, &idiff, &iprint, &mode, w.data(), iw.data());
      if (failed || mode > 3 || optimizerErrorCode != 0) break;
      optimizerFunctions(p, x.data(), f.data(), mode, d);
      nonFinite = nonFiniteQuantity(p);
      if (!nonFinite.empty()) break;
      if (mode == optNewIteration && (d & 0xc0)) {
        msgPrintf(0, "\n... iteration %d of initial value calculation\n", iter);
        ivcPrintSolution(1, p);
      }
    }
    iterations += iter;  // reported over all passes
    if (!nonFinite.empty()) break;
    // The point reached (the solution, or the last accepted point).
    for (int i = 0; i < n; ++i) p->tuner[i] = fromOptimizer(p, i, x[i]);
    int restart = 0;
    if (ivcHandleStartEvents(&restart, p) != 0) return 1;
    // The last function evaluation may belong to a rejected trial point, and an event may have
    // moved the tuners, so residues and criterion are computed anew for the point that is
    // reported.
    computeResidues(p);
    nonFinite = nonFiniteQuantity(p);
    // Another pass makes sense only after an event and when the optimizer has ended without an
    // error.
    if (failed || optimizerErrorCode != 0 || !restart || !nonFinite.empty()) break;
  }
  const double criterion = p->residue[m], norm = residueNorm(p);
  const int code = optimizerErrorCode;
  char line[600];
  if (!failed && code == 0 && nonFinite.empty()) {
    if (d & 0x40) {
      msgPrint(0, "\nINITIAL VALUE PROBLEM SUCCESSFULLY SOLVED\n  Solution:\n");
      ivcPrintSolution(0, p);
      msgPrintf(0,
                "  Number of iterations for optimization            = %d\n  Number of model "
                "evaluations                      = %d\n  Value of scaled criteria          "
                "               = %e\n  Norm of scaled residue vector (should be near 0) = "
                "%e\n\n",
                iterations, p->evaluations, criterion, norm);
    } else {
      msgPrintf(0,
                "... initial value problem successfully solved\n    (%d iterations, %d model "
                "evaluations)\n",
                iterations, p->evaluations);
    }
    return 0;
  }
  msgPrint(0, "\n... Solution to initial value problem found so far (before error occured):\n");
  ivcPrintSolution(0, p);
  // These codes are reported as the iteration limit, which is the one failure whose result is
  // still used.
  const bool limit = nonFinite.empty() && (code == 5 || code == 8 || code == 13);
  std::string text;
  const bool known = !nonFinite.empty() || limit || code == 6 || code == 16 || code == 7 ||
                     code == 9 || code == 14 || code == 10 || code == 11;
  // A code without its own text below is explained by the optimizer's last message, placed in
  // front of the summary.
  if (!known) text = lastErrorMessage;
  std::snprintf(line, sizeof line,
                "SOLUTION TO INITIAL VALUE PROBLEM NOT FOUND\n  Number of iterations for "
                "optimization            = %d\n  Number of model evaluations                "
                "      = %d\n  Value of scaled criteria                         = %e\n  Norm "
                "of scaled residue vector (should be near 0) = %e\n",
                iterations, p->evaluations, criterion, norm);
  text += line;
  if (!nonFinite.empty()) {
    text += nonFinite;
  } else if (limit) {
    std::snprintf(line, sizeof line,
                  "  Number of iterations (=%d) exceeded maximum number of iterations.\n", iter);
    text += line;
  } else if (code == 6 || code == 16) {
    text += "  Initial value problem not well-defined\n  (equality constraints are incompatible)\n";
  } else if (code == 7 || code == 9 || code == 14) {
    text += "  Initial value problem not well-defined (residue equations singular)\n";
  } else if (code == 10) {
    text += "  Positive directional derivative\n";
  } else if (code == 11) {
    text += "  Division by zero in LDL update\n";
  }
  msgPrint(2, text.c_str());
  // The negative value passes the test for result > 0 in ivcCalculate, so the best point reached
  // is written back although the message reports a failure.
  return limit ? -1 : 1;
}

// Prints tuner i beside residue i. The pairing is just the layout of the table and does not mean
// that the two belong together. Mode 1 adds the criterion.
void ivcPrintSolution(int mode, const InitialValueProblem* p) {
  // The minimum widths 6 and 13 are the lengths of the headings "tuners" and "residues from";
  // longer names widen the columns.
  const int wt = p->tunerNameWidth > 6 ? p->tunerNameWidth : 6;
  const int wr = p->residueNameWidth > 13 ? p->residueNameWidth : 13;
  char line[1200];
  std::snprintf(line, sizeof line,
                "    %-*s    values      |tuner-initial| | %-*s  residue values\n", wt, "tuners",
                wr, "residues from");
  std::string text = line;
  const size_t length = std::strlen(line) - 1;  // without the newline
  text += "    ";
  // The rule is as long as the heading without its indentation of four blanks, which has been
  // added already.
  if (length > 4) text.append(length - 4, '-');
  text += "\n";
  for (int i = 0; i < p->nResidue; ++i) {
    const char* tn = i < p->nTuner ? p->tunerName[i] : "";
    const double tv = i < p->nTuner ? p->tuner[i] : 0.0;
    const double dv = i < p->nTuner ? std::fabs(p->tuner[i] - p->initialTuner[i]) : 0.0;
    std::snprintf(line, sizeof line, "    %-*.*s %14.6e %14.6e  |  %-*.*s %14.6e\n", wt, 400,
                  tn ? tn : "", tv, dv, wr, 400, p->residueName[i] ? p->residueName[i] : "",
                  p->residue[i]);
    text += line;
  }
  // With more tuners than residues, as in an optimization, the remaining tuners get rows without a
  // right half.
  for (int i = p->nResidue; i < p->nTuner; ++i) {
    std::snprintf(line, sizeof line, "    %-*.*s %14.6e %14.6e  |\n", wt, 400,
                  p->tunerName[i] ? p->tunerName[i] : "", p->tuner[i],
                  std::fabs(p->tuner[i] - p->initialTuner[i]));
    text += line;
  }
  if (mode == 1) {
    std::snprintf(line, sizeof line, "    scaled criteria = %e\n", p->residue[p->nResidue]);
    text += line;
  }
  msgPrint(0, text.c_str());
}

// Called after the first evaluation, so the values read through the pointers are the model's
// results at the starting tuners.
void ivcDumpProblem(const InitialValueProblem* p) {
  msgPrint(0, "\nInitial value data structure:\n\n");
  msgPrintf(0,
            "  number of tuners           : %d\n  number of residue equations: %d\n  number of "
            "desired values   : %d\n\n",
            p->nTuner, p->nResidue, p->nDesired);
  FILE* out = msgTextStream();
  if (!out) out = stdout;
  AmatWriteFile file;
  amatPutAttach(out, "stdout", &file);
  std::vector<double> values;
  auto dump = [&](const char* heading, const char* name, const double* data, int n,
                  const char* const* rows) {
    msgPrint(0, heading);
    // The heading goes through the message system and the matrix directly to the stream. Flushing
    // before and after the matrix keeps the two in order.
    msgFlush(0);
    AmatMatrix m;
    amatInit(&m);
    m.name = const_cast<char*>(name);
    m.nrow = n;
    m.ncol = 1;
    m.type = doubleMatrix;
    m.data = const_cast<double*>(data);
    amatPutMatrixComment(&file, &m, nullptr, rows, 4);
    std::fflush(out);
  };
  auto pointerValues = [&](const IvcPointer* ptr, int n) {
    // The buffer is shared and overwritten by the next call, so its contents must be printed
    // before another pointer list is read.
    values.assign(static_cast<size_t>(n > 0 ? n : 1), 0.0);
    for (int i = 0; i < n; ++i) values[i] = valueOf(ptr[i]);
    return values.data();
  };
  const char* const* tn = p->tunerName;
  const char* const* rn = p->residueName;
  const int nt = p->nTuner, nr = p->nResidue, nd = p->nDesired;
  dump("\n... Initial tuner values:\n", "tuner", p->tuner, nt, tn);
  dump("\n... Magnitude of Tuners for optimization:\n", "tunerScale", p->tunerScale, nt, tn);
  dump("\n... Tuner weights for optimization:\n", "tunerWeight", p->tunerWeight, nt, tn);
  dump("\n... Desired tuner values for optimization:\n", "desiredTuner", p->desiredTuner, nt, tn);
  dump("\n... Minimum tuner values for optimization:\n", "tunerMin", p->tunerMin, nt, tn);
  dump("\n... Maximum tuner values for optimization:\n", "tunerMax", p->tunerMax, nt, tn);
  dump("\n... Initial values of FIXED explicit solvable variables (der(x), y):\n",
       "fixedOutputPointer", pointerValues(p->fixedOutputPointer, nr), nr, rn);
  dump("\n... Magnitude of FIXED explicit solvable variables:\n", "residueScale", p->residueScale,
       nr, rn);
  dump("\n... Required values of FIXED explicit solvable variables:\n", "fixedOutput",
       p->fixedOutput, nr, rn);
  dump("\n... Initial residue values:\n", "residue", p->residue, nr, rn);
  dump("\n... Initial values of DESIRED explicit solvable variables (der(x), y):\n",
       "desiredOutputPointer", pointerValues(p->desiredOutputPointer, nd), nd, nullptr);
  dump("\n... Pre-defined values of DESIRED explicit solvable variables:\n", "desiredOutput",
       p->desiredOutput, nd, nullptr);
  dump("\n... Magnitude of DESIRED explicit solvable variables for optimization:\n", "outputScale",
       p->outputScale, nd, nullptr);
  dump("\n... Weights of DESIRED explicit solvable variables:\n", "outputWeight", p->outputWeight,
       nd, nullptr);
  amatPutClose(&file);
}

// Accepts a partly allocated problem, because the structure was zeroed at first and freeing null
// does nothing. The name strings belong to the input record and are not freed, nor is the
// structure itself. An array added in allocate must be added here too.
void ivcFreeProblem(InitialValueProblem* p) {
  if (!p) return;
  double* doubles[] = {p->tuner,        p->initialTuner, p->residue,       p->tunerScale,
                       p->residueScale, p->outputScale,  p->ones,          p->tunerWeight,
                       p->outputWeight, p->desiredTuner, p->desiredOutput, p->fixedOutput,
                       p->tunerMin,     p->tunerMax,     p->lowerBound,    p->upperBound};
  for (double* d : doubles) std::free(d);
  std::free(p->tunerPointer);
  std::free(p->fixedOutputPointer);
  std::free(p->desiredOutputPointer);
  std::free(p->tunerName);
  std::free(p->residueName);
  // Leaves null pointers and zero counts, so a second call finds nothing to free.
  std::memset(p, 0, sizeof *p);
}

// Fills one place for each entry of the record; the caller provides room for rec->ni of them.
// Returns 0 when the variable table matched and 1 when the places had to be counted out.
int ivcEntryPlaces(const SimInputRecord* rec, IvcPointer* places) {
  // The entries follow the variable table's records of categories 1..6 in
  // table order; a record gives the element of its vector.
  int k = 0;
  for (int r = 1; r < vartab.next && k < rec->ni; ++r) {
    const RunVariable& v = vartab.runVariables[r];
    if (v.category < rvParameter || v.category > rvAuxiliary) continue;
    // A single mismatch shows that the record is not laid out like the table. The places assigned
    // so far are then overwritten by the fallback below.
    if (v.category != rec->entries[k].category) break;
    IvcPointer& p = places[k];
    // The table's categories and the vector codes used by placeOf share their numbers, so no
    // translation is needed.
    p.vector = v.category;
    p.element = v.category == rvParameter ? v.elementIndex : v.defElement;
    ++k;
  }
  if (k == rec->ni) return 0;
  // A record without the table's layout: the entries of each category
  // take the elements of its vector in order.
  int next[7] = {0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < rec->ni; ++i) {
    const int c = rec->entries[i].category;
    places[i].vector = c >= 1 && c <= 6 ? c : 0;
    // An unknown category gets element -1, which placeOf resolves to null.
    places[i].element = c >= 1 && c <= 6 ? next[c]++ : -1;
  }
  return 1;
}

double ivcEntryValue(const IvcPointer* place) { return valueOf(*place); }

// Carries out the whole calculation and changes REC: values can be moved into their range at the
// start, and results replace them at the end. Returns 0 on success, -1 when the optimizer reached
// its iteration limit and the values found were kept, and a positive number on failure. The order
// of the steps matters, since the arrays need the counts and the tuners need the started model.
int ivcCalculate(SimInputRecord* rec, int defaultWeights) {
  if (!rec) return 1;
  const int ni = rec->ni;
  // Until ivcEntryPlaces has run, the entries refer to no variable, so a record without entries
  // cannot reach an old place.
  entryPlaces.assign(static_cast<size_t>(ni > 0 ? ni : 1), IvcPointer{0, -1});
  if (ni > 0 && rec->entries) ivcEntryPlaces(rec, entryPlaces.data());

  // 1. Range check.
  bool rangeFailed = false;
  for (int i = 0; i < ni; ++i) {
    InitialValueEntry& e = rec->entries[i];
    // A range counts only if the minimum is below the maximum; equal limits mean no range. A NaN
    // value fails both comparisons and is therefore reported.
    if (!(e.min < e.max) || (e.value >= e.min && e.value <= e.max)) continue;
    msgPrintf(2, "Initial value %s = %e is not in the\ndefined range %e ... %e\n",
              entryName(rec, i), e.value, e.min, e.max);
    if (e.kind == ivContinue) {
      msgPrint(2, "Ignoring the range for continue simulation.\n");
      continue;
    }
    const double bound = e.value < e.min ? e.min : e.max;
    // Tolerates rounding at the limit. With the range 0 to 1 and no nominal value, 1.00005 is
    // moved to 1, whereas 1.01 is an error. The loop goes on after an error, so that one run
    // reports the violations of the remaining entries too.
    if (std::fabs(e.value - bound) < 1e-4 * ivcNominalOrOne(e.min, e.max, e.nominal)) {
      msgPrint(2, "Moving into range.\n");
      e.value = bound;
      // The model's copy is corrected together with the record, because the model is what the
      // later steps compute with.
      store(entryPlaces[i], bound);
    } else {
      rangeFailed = true;
    }
  }
  if (rangeFailed) return 1;

  // A weight or a desired value that is no finite number makes the
  // criterion infinite or NaN at every point, or its term constant, so no
  // optimizer result could mean anything.
  bool weightFailed = false;
  for (int i = 0; i < ni; ++i) {
    const InitialValueEntry& e = rec->entries[i];
    if (e.kind != ivDesired) continue;
    if (!std::isfinite(e.weight)) {
      msgPrintf(2, "Weight %e of initial value %s is not a finite number.\n", e.weight,
                entryName(rec, i));
      weightFailed = true;
    }
    if (!std::isfinite(e.value)) {
      msgPrintf(2, "Desired value %e of initial value %s is not a finite number.\n", e.value,
                entryName(rec, i));
      weightFailed = true;
    }
  }
  if (weightFailed) return 1;

  // 2. Classification.
  InitialValueProblem problem;
  std::memset(&problem, 0, sizeof problem);
  InitialValueProblem* p = &problem;
  // Global and possibly still set by an earlier calculation. One entry of kind ivContinue is
  // enough to set it again.
  blockWrap.continueSimulationFlag = 0;
  for (int i = 0; i < ni; ++i) {
    const InitialValueEntry& e = rec->entries[i];
    if (e.kind == ivContinue) blockWrap.continueSimulationFlag = 1;
    switch (roleOf(e)) {
      case roleTuner:
        ++p->nTuner;
        break;
      case roleResidue:
        ++p->nResidue;
        break;
      case roleDesired:
        ++p->nDesired;
        break;
      default:
        break;
    }
  }
  p->nFunctions = p->nResidue + 1;

  // 3. The action.
  const double tol = experimentCommon.Tolerance;
  // Tested first: a continued simulation starts from the given values whatever the counts say.
  if (blockWrap.continueSimulationFlag) {
    msgPrint(0, "... starting from known values.\n");
    p->action = 0;
  } else if (p->nTuner == 0 && p->nResidue == 0) {
    p->action = 0;
  } else if (dc.FTYPE != 0) {
    msgPrint(2,
             "Presently, initial value calculation via optimization or solution\nof a non-linear "
             "equation is only possible for ODEs. Since the \nmodel is no ODE, the initial value "
             "calculation is stopped\n");
    return 1;
  } else if (p->nTuner == p->nResidue) {
    p->action = 1;
    if (p->nDesired == 0)
      msgPrintf(0,
                "... solving initial value problem with non-linear equation solver\n    (%d "
                "non-linear equations, tolerance=%e).\n",
                p->nTuner, tol);
    else
      msgPrintf(0,
                "... solving initial value problem with non-linear equation solver\n    (%d "
                "non-linear equations, tolerance=%e,\n     %d desired values are ignored).\n",
                p->nTuner, tol, p->nDesired);
  } else if (p->nTuner > p->nResidue) {
    // Three tuners and one residue leave two degrees of freedom, which the criterion decides.
    p->action = 2;
    msgPrintf(0,
              "... solving initial value problem via optimization with\n    %d tuners and %d "
              "equality constraints (tolerance=%e).\n",
              p->nTuner, p->nResidue, tol);
  } else {
    msgPrintf(2,
              "Initial value problem is not well-defined:\n   Number of free or desired\n       "
              "states, parameters and inputs     = %d (nTuner)\n   Number of fixed state "
              "derivatives,\n       outputs and auxiliary variables   = %d (nResidue)\n\nOne of "
              "the following relations must hold:\n   - nTuner=0 and nResidue=0 (is directly "
              "solved)\n   - nTuner=nResidue (is solved by non-linear equation solver)\n   - "
              "nTuner>nResidue (is solved by optimization)\n\nIf e.g., nTuner < nResidue, the "
              "problem is overconstrained.\n",
              p->nTuner, p->nResidue);
    return 1;
  }

  // 4. Storage, start values of outputs and auxiliaries, start of integration.
  if (!allocate(p)) {
    ivcFreeProblem(p);
    msgPrint(2, "Not enough memory for initial value calculation.\n");
    return 1;
  }
  // Must precede the start of integration, since the model's initialisation reads these values.
  // Both copies are set, for outputs and auxiliaries of whatever role.
  for (int i = 0; i < ni; ++i) {
    const InitialValueEntry& e = rec->entries[i];
    if (e.category == ivOutput || e.category == ivAuxiliary) {
      store(entryPlaces[i], e.value);
      storeBlockStartValue(entryPlaces[i], e.value);
    }
  }
  int ierr = 0;
  drvStartIntegration(&ierr);
  if (ierr != 0) {
    ivcFreeProblem(p);
    return 1;
  }

  // 5. Filling.
  int it = 0, ir = 0, id = 0;
  size_t wt = 0, wr = 0;
  for (int i = 0; i < ni; ++i) {
    const InitialValueEntry& e = rec->entries[i];
    const IvcPointer& place = entryPlaces[i];
    const double scale = ivcNominalOrOne(e.min, e.max, e.nominal);
    switch (roleOf(e)) {
      case roleContinue:
        // Repeated after the start of integration, which may have changed the values, so the
        // evaluation starts from those in the record.
        store(place, e.value);
        storeBlockStartValue(place, e.value);
        break;
      case roleTuner:
        if (it >= p->nTuner) {
          msgPrintf(2, "internal error: iTuner (=%d) > nTuner (=%d)\n", it + 1, p->nTuner);
          ivcFreeProblem(p);
          return 1;
        }
        p->tunerPointer[it] = place;
        // Borrowed from the record, which must therefore outlive the problem.
        p->tunerName[it] = entryName(rec, i);
        if (std::strlen(p->tunerName[it]) > wt) wt = std::strlen(p->tunerName[it]);
        // The value in the record is the target in the criterion; the point where the search
        // starts is read from the model further down.
        p->desiredTuner[it] = e.value;
        p->tunerWeight[it] = e.weight;
        p->tunerMin[it] = e.min;
        p->tunerMax[it] = e.max;
        p->tunerScale[it] = scale;
        // Concerns parameters and inputs, which are tuners even when they are continued; states of
        // this kind have the role above.
        if (e.kind == ivContinue) store(place, e.value);
        ++it;
        break;
      case roleResidue:
        if (ir >= p->nResidue) {
          msgPrintf(2, "internal error: iResidue (=%d) > nResidue (=%d)\n", ir + 1, p->nResidue);
          ivcFreeProblem(p);
          return 1;
        }
        p->fixedOutputPointer[ir] = place;
        p->residueName[ir] = entryName(rec, i);
        if (std::strlen(p->residueName[ir]) > wr) wr = std::strlen(p->residueName[ir]);
        p->fixedOutput[ir] = e.value;
        p->residueScale[ir] = scale;
        ++ir;
        break;
      case roleDesired:
        if (id >= p->nDesired) {
          msgPrintf(2, "internal error: iDesired (=%d) > nDesired (=%d)\n", id + 1, p->nDesired);
          ivcFreeProblem(p);
          return 1;
        }
        p->desiredOutputPointer[id] = place;
        p->desiredOutput[id] = e.value;
        p->outputWeight[id] = e.weight;
        p->outputScale[id] = scale;
        ++id;
        break;
      default:
        break;
    }
  }
  if (it != p->nTuner || ir != p->nResidue || id != p->nDesired) {
    msgPrintf(2,
              "internal error: one of iTuner (=%d), nTuner (=%d),\niResidue (=%d), nResidue "
              "(=%d),\niDesired (=%d), nDesired (=%d) is wrong.\n",
              it, p->nTuner, ir, p->nResidue, id, p->nDesired);
    ivcFreeProblem(p);
    return 1;
  }
  p->tunerNameWidth = static_cast<int32_t>(wt);
  p->residueNameWidth = static_cast<int32_t>(wr);
  for (int i = 0; i < p->nTuner; ++i) {
    // Taken from the model after its initialisation and not from the record, because the start of
    // integration may have set other values. The copy in initialTuner serves the difference column
    // of ivcPrintSolution.
    p->tuner[i] = valueOf(p->tunerPointer[i]);
    p->initialTuner[i] = p->tuner[i];
  }

  // 6.-8. The action.
  int result = 0;
  if (p->action == 0) {
    // In a continued simulation tuners can exist here too; they keep the values just read from the
    // model.
    writeTuners(p);
    if (ivcEvaluate(1) != 0) result = 1;
  } else if (p->action == 1) {
    if (solveNonlinear(p) != 0) {
      // The optimizer continues from the tuners the solver left behind and adds to the same
      // evaluation count. Desired values, which the solver ignores, now count in the criterion.
      msgPrint(2, "NON LINEAR SOLVER FAILED TRYING OPTIMIZATION ROUTINE\n");
      result = ivcOptimize(p);
    }
  } else {
    result = ivcOptimize(p);
  }
  // Lets -1 through, so that a point found at the iteration limit is still written back.
  if (result > 0) {
    ivcFreeProblem(p);
    return result;
  }

  // 10. Write-back.
  writeTuners(p);
  double* xScale = workDOrNull(dc.posXScale);
  int kx = 0;
  for (int i = 0; i < ni; ++i) {
    InitialValueEntry& e = rec->entries[i];
    // An entry without a place keeps its input value instead of receiving the 0.0 that valueOf
    // would return.
    if (placeOf(entryPlaces[i])) e.value = valueOf(entryPlaces[i]);
    if (e.category == ivState) {
      const int element = entryPlaces[i].element;
      // A state without an element takes its position among the state entries, counted by kx.
      const int at = element >= 0 ? element : kx;
      if (xScale && at < dc.NXMAX) xScale[at] = ivcNominalOrOne(e.min, e.max, e.nominal);
      ++kx;
    }
    if (defaultWeights) {
      const bool known =
          e.category == ivParameter || e.category == ivState || e.category == ivInput;
      // Marks the known quantities as fixed and the computed ones as free. A later calculation
      // with this record then has neither tuners nor residues and only evaluates the model at the
      // values found. The weight is cleared only where the kind changes.
      const int kind = known ? ivFixed : ivFree;
      if (e.kind != kind) {
        e.kind = kind;
        e.weight = 0.0;
      }
    }
  }

  // 11. Calculated values outside their range.
  if (p->action != 0) {
    for (int i = 0; i < ni; ++i) {
      const InitialValueEntry& e = rec->entries[i];
      // Residues and unscaled tuners are not held inside their ranges during the search. A
      // violation gives a message here but leaves the result unchanged.
      if (e.min < e.max && (e.value < e.min || e.value > e.max))
        msgPrintf(1, "Calculated value %s = %e is not in the\nrequired range %e ... %e\n",
                  entryName(rec, i), e.value, e.min, e.max);
    }
  }
  ivcFreeProblem(p);
  return result;
}
