// The fixture model of the model-template tests (see mdlfixture.h).
#include "tests/mdlfixture.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "driver/msg.h"
#include "dsblock/dsblock.h"
#include "equations/blockwrap.h"
#include "source/dsblock5/anticipation.h"
#include "source/dsblock5/timeevents.h"
#include "source/matrixop/arrays.h"
#include "tests/testutil.h"

// The sections read their controls from here and write their observations back, so both last from
// call to call until fixtureReset.
FixtureControl fixture;

namespace {

// The model's one relation is entry 1; the sections leave entry 0 alone.
RelationMemory relations[2];
double preValues[1];
double iterationValues[2];
int32_t whenArmed[1], whenArmedNext[1];
double sampleCounters[1], sampleCountersNext[1];
double discreteStart[4];
int32_t nlsResiduals[1], nlsJacobians[1];
double scratch[3];
int resetHookCalls = 0;

// Refers to W[2], which section 3 sets from the relation's discrete value.
const ModelDiscreteVariable discreteVars[1] = {{"fix.above", {mdlVectorW, 2}, 1.0}};
const ModelValueRef iterationVars[2] = {{mdlVectorX, 0}, {mdlVectorF, 0}};
const ModelMemoryBlock extraMemory[1] = {{scratch, sizeof scratch}};

void resetHook() { ++resetHookCalls; }

// Three frames deep with objects that own heap memory, as model code in
// C++ may hold them: the error must unwind them all.
[[noreturn]] void failDeep(int depth, double t) {
  // Without useTemporary the vector is empty, and its size times 0.0 leaves the time passed down
  // unchanged either way.
  std::vector<double> temporary(fixture.useTemporary ? 64 : 0, t);
  std::string label = "frame " + std::to_string(depth);
  if (depth < 3) failDeep(depth + 1, t + temporary.size() * 0.0);
  mdlDivisionByZero("fix.num", 1.0, "fix.den", 0.0);
}

// Last section of the chain: it updates the relation, then applies the controls that ask for
// another pass, a restart, a time event, a sample or a re-initialisation.
int section3(int* demandLevel, int* computedLevel, double* time, double* X, double* XD, double* U,
             double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* Z,
             double* DUSER, int* IUSER, int* LUSER, int* error) {
  if (!mdlSectionActive(error)) return 0;
  ++fixture.section3Runs;
  ModelState& ms = modelState;
  // Relation x > p1, decided at events only.
  RelationMemory& r = relations[1];
  // Read before the flag is set to 1 below, so the trace shows whether it was cleared since the
  // last pass.
  fixture.evaluatedTrace += r.evaluated ? '1' : '0';
  r.crossing = X[0] - DP[1];
  r.scale = 1.0;
  // Bit 0 of value holds the truth and the other bits are kept. With p1 = 0.25, x = 1 gives
  // crossing 0.75 and truth 1. If x then falls to 0.2 between events, crossing becomes -0.05 but
  // W[2] stays 1 until an event pass.
  if (ms.eventFlag) {
    const int truth = r.crossing > 0 ? 1 : 0;
    if ((r.value & 1) != truth && !ms.initialFlag) ms.discreteChanged = 1;
    r.value = (r.value & ~1) | truth;
  }
  Z[0] = Z[1] = r.crossing;
  r.evaluated = 1;
  W[2] = (r.value & 1) ? 1.0 : 0.0;
  if (ms.eventFlag && ms.eventIteration <= fixture.changePasses) ms.discreteChanged = 1;
  if (fixture.restartAlways) ms.restartRequest = 1;
  if (ms.eventFlag && fixture.timeEvent > 0) evtRegisterTimeEvent(fixture.timeEvent);
  if (fixture.useSample) {
    fixture.sampleHits += evtSample(*time, fixture.sampleStart, fixture.sampleInterval, 0,
                                    ms.initialFlag, ms.eventFlag);
  }
  // Only pass 1 uses up a request, so further passes of the same event do not lower the count.
  if (fixture.reinitCalls > 0 && ms.eventIteration == 1) {
    --fixture.reinitCalls;
    evtRequestReinit();
  }
  // Section 1 makes this call with 0 before its blocks; here it comes with 1, once W[2] holds the
  // value of this pass.
  mdlUpdatePreValues(time, X, XD, U, DP, IP, LP, F, Y, W, Z, DUSER, IUSER, LUSER, 1, ms.initialFlag,
                     ms.eventFlag, 0);
  // A pass in which section 2 raises its error never gets here and leaves no end mark.
  fixture.trace += "|";
  mdlSectionEnd(error);
  (void)demandLevel;
  (void)computedLevel;
  return 0;
}

int section2(int* demandLevel, int* computedLevel, double* time, double* X, double* XD, double* U,
             double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* Z,
             double* DUSER, int* IUSER, int* LUSER, int* error) {
  if (!mdlSectionActive(error)) return 0;
  ModelState& ms = modelState;
  // This is the second half of the level-2 block opened in section 1, so it takes no level of its
  // own.
  if (mdlBlockContinued()) {
    fixture.trace += "2b";
    F[0] = -X[0];
  }
  // The error comes after the level-2 block but before level 3, so W[0] keeps its old value. Reals
  // taken from the array runtime are still held when it is raised.
  if (fixture.errorInPass == ms.eventIteration) {
    if (fixture.arrayTake > 0) arrAllocReals(fixture.arrayTake);
    // The records are linked from inner to outer to the previous top, and live in this frame, so
    // the links are valid only until it is left.
    CallStackRecord outer{"fix.outerFunction", ms.callStack};
    CallStackRecord inner{"fix.innerFunction", &outer};
    if (fixture.pushCallStack) ms.callStack = &inner;
    failDeep(1, *time);
  }
  if (fixture.terminateInPass == ms.eventIteration) evtTerminate("fix: stop condition reached");
  if (mdlBlockLevel(3, demandLevel, computedLevel)) {
    fixture.trace += "3";
    W[0] = X[0] + DP[0];
  }
  mdlSectionEnd(error);
  if (mdlSectionActive(error)) {
    section3(demandLevel, computedLevel, time, X, XD, U, DP, IP, LP, F, Y, W, Z, DUSER, IUSER,
             LUSER, error);
  }
  return 0;
}

// Entry of the chain. Each section ends itself before it calls the next, and the next runs only
// while mdlSectionActive holds. A pass in which every block runs writes "IP12a2b3|" to the trace.
int section1(int* demandLevel, int* computedLevel, double* time, double* X, double* XD, double* U,
             double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* Z,
             double* DUSER, int* IUSER, int* LUSER, int* error) {
  if (!mdlSectionActive(error)) return 0;
  ++fixture.calls;
  // Only the pointers are kept, not the matrix contents.
  fixture.seenDense = blockWrap.jacobianRequest.dense;
  fixture.seenIndexed = blockWrap.jacobianRequest.indexed;
  fixture.lastPass = modelState.eventIteration;
  mdlUpdatePreValues(time, X, XD, U, DP, IP, LP, F, Y, W, Z, DUSER, IUSER, LUSER, 0,
                     modelState.initialFlag, modelState.eventFlag, 0);
  if (mdlBlockInitial(computedLevel)) {
    fixture.trace += "I";
    // Set before the other blocks, so they already use the start value: y = 2, and with p0 = 0.5
    // also w0 = 1.5.
    X[0] = 1.0;
  }
  if (mdlBlockParameters()) {
    fixture.trace += "P";
    W[1] = 2.0 * DP[0];
  }
  if (mdlBlockLevel(1, demandLevel, computedLevel)) {
    fixture.trace += "1";
    Y[0] = 2.0 * X[0];
  }
  if (mdlBlockLevel(2, demandLevel, computedLevel)) fixture.trace += "2a";
  mdlSectionEnd(error);
  if (mdlSectionActive(error)) {
    section2(demandLevel, computedLevel, time, X, XD, U, DP, IP, LP, F, Y, W, Z, DUSER, IUSER,
             LUSER, error);
  }
  return 0;
}

}  // namespace

// The literal counts must match the arrays they go with, such as 2 for the iteration values and 4
// for discreteStart. The null pointer and 0 after relations mean that there is no variable table.
extern const ModelDefinition modelDefinition = {
    {kFixNx, 1, 0, 0, kFixNw, kFixNdp, 1, 1, 0, 0},  // dimensions
    {1, 0, 1, 1, kFixNw, kFixNdp, 0, 0},             // sig
    {kFixNx, 0, kFixNy, kFixNz, kFixNw, kFixNdp},    // dim (rest 0)
    {kFixNx, kFixNy, kFixNw, kFixNz},                // block layout
    section1,
    nullptr,
    resetHook,
    relations,
    nullptr,
    0,
    preValues,
    discreteVars,
    1,
    iterationValues,
    iterationVars,
    2,
    whenArmed,
    whenArmedNext,
    1,
    sampleCounters,
    sampleCountersNext,
    1,
    discreteStart,
    4,
    nlsResiduals,
    nlsJacobians,
    1,
    extraMemory,
    1,
};

// A test must set its controls after this call, since the fresh FixtureControl turns them all off
// and empties the traces.
void fixtureReset(int debug, int eviter) {
  fixture = FixtureControl{};
  mdlStateReset();
  mdlResetMemory();
  blockWrapReset();
  evtTimeEventsReset();
  evtAnticipationReset();
  postStepFlag = 0;
  double dvals[5] = {0.0, 0.0, 0.0, 1e-10, 1e-4};
  int32_t ivals[4] = {2, debug, eviter, 0};
  // Imported last, so that the resets above cannot undo the settings.
  dsbImportSimulatorSettings(dvals, ivals);
}

// The vectors keep their contents between calls, so a later evaluation starts from what the
// earlier one left. DEMAND is passed as a local copy, while COMPUTED is the caller's own variable.
int FixtureVectors::evaluate(int demand, int* computed, double t) {
  int error = 0;
  mdlEvaluate(&demand, computed, &t, x, xd, u, dp, ip, lp, f, y, w, z, duser, iuser, luser, &error);
  return error;
}

// Both streams share one file, so error messages and text output appear together in the order
// written.
OutputCapture::OutputCapture() : file_(std::tmpfile()) {
  msgState.textStream = file_;
  msgState.errorStream = file_;
}

// The streams become null rather than their earlier values, so captures must not be nested. They
// are detached before the file is closed, so msgState never points to a closed stream.
OutputCapture::~OutputCapture() {
  msgState.textStream = nullptr;
  msgState.errorStream = nullptr;
  if (file_) std::fclose(file_);
}

std::string OutputCapture::text() { return tu::readStream(file_); }
