// The evaluation entry of a compiled model and the generic template around
// its equations.
#include "model/mdlentry.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "driver/msg.h"
#include "dsblock/dsblock.h"
#include "equations/delay.h"
#include "model/dsmodel.h"
#include "model/mdlhooks.h"
#include "source/dsblock5/anticipation.h"
#include "source/dsblock5/modelerror.h"

namespace {

// Marks that no step is recorded yet. Initialisation and mdlResetMemory store it in lastStepTime,
// and mdlUpdatePreValues replaces it at the first recorded call.
constexpr double kNoStepTime = -1e33;

// Keeps the count of armed traps right on every way out of a frame.
struct TrapArm {
  // The count goes up before the try block and comes down in the destructor, so an early return, a
  // normal end and an exception all leave it balanced. Copying is deleted because a copy would
  // count down without having counted up.
  TrapArm() { ++modelState.trapDepth; }
  ~TrapArm() { --modelState.trapDepth; }
  TrapArm(const TrapArm&) = delete;
  TrapArm& operator=(const TrapArm&) = delete;
};

void clearEvaluatedFlags(RelationMemory* rel, int nRel) {
  for (int i = 1; i <= nRel; ++i) rel[i].evaluated = 0;
}

// The value a ModelValueRef names in the vectors of the current call.
double valueOf(const ModelValueRef& ref, const double* X, const double* F, const double* Y,
               const double* W, const double* DP, const double* U) {
  // Only the vector named by the reference is read, so the others may be null. The index is not
  // checked against the vector's size, and an unknown vector number gives 0.0.
  switch (ref.vector) {
    case mdlVectorX:
      return X[ref.index];
    case mdlVectorF:
      return F[ref.index];
    case mdlVectorY:
      return Y[ref.index];
    case mdlVectorW:
      return W[ref.index];
    case mdlVectorDP:
      return DP[ref.index];
    case mdlVectorU:
      return U[ref.index];
    default:
      return 0.0;
  }
}

// The protocol of one call (steps 2 to 14); model errors leave it by the
// exception of msgModelError.
void evaluate(int* demandLevel, int* computedLevel, double* time, double* X, double* XD, double* U,
              double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* Z,
              double* DUSER, int* IUSER, int* LUSER, int* error) {
  ModelState& ms = modelState;
  const ModelDefinition& md = modelDefinition;
  const int nRel = md.dimensions[7];
  RelationMemory* rel = md.relations;

  ms.modelTime = *time;
  ms.demandLevel = *demandLevel;
  ms.initialFlag = (*demandLevel == mdlLevelStart) ? 1 : 0;
  // A call that is not an initialisation never restores Initial after its
  // loop, also when an earlier initialisation was abandoned by a model error.
  ms.savedInitialFlag = ms.initialFlag;

  // New parameters: every initialisation, and a fresh call at the start time.
  // A call that perturbs the model for a difference quotient is neither: it
  // must see the relations as they were decided at the point it perturbs.
  if (ms.initialFlag || (*demandLevel >= 1 && *computedLevel <= 0 &&
                         ms.modelTime == ms.modelStartTime && jacobianFlag == 0)) {
    ++ms.parameterChangeCount;
  }
  // Comparing the two counts makes the flag last for one call: with count 4 and previous count 3
  // it is 1, and the next call finds 4 and 4 and gets 0 unless the count rose again.
  ms.newParametersFlag = (ms.parameterChangeCount != ms.previousParameterChangeCount) ? 1 : 0;
  ms.previousParameterChangeCount = ms.parameterChangeCount;

  // New parameters alone make the call an event, so a fresh call at the start time with demand
  // level 1 runs the event iteration too.
  ms.eventFlag = (ms.initialFlag || *demandLevel == mdlLevelEvent ||
                  *demandLevel == mdlLevelTerminal || ms.newParametersFlag)
                     ? 1
                     : 0;
  if (ms.initialFlag) ++ms.initialisationCount;
  ms.modelStatus = mdlStatusOk;

  if (ms.initialFlag) {
    ms.lastStepTime = kNoStepTime;
    ms.modelStartTime = ms.modelTime;
    // The defaults are stored first because the calls below write into the same fields. The type
    // number selects the setting: 2 debug word, 3 pass limit, 4 event epsilon, 5 solver tolerance,
    // which gets no default here.
    ms.debugFlags = 0;
    ms.maxEventIterations = 25;
    ms.eventEpsilon = 1e-10;
    int32_t type = 2, ierr = 0;
    BLO3SII(&type, &ms.debugFlags, &ierr);
    type = 3;
    BLO3SII(&type, &ms.maxEventIterations, &ierr);
    type = 4;
    BLO3SID(&type, &ms.eventEpsilon, &ierr);
    type = 5;
    BLO3SID(&type, &ms.solverTolerance, &ierr);
    mdlHookNlsMachineConstants();
    for (int k = 0; k < md.nNonlinearSystems; ++k) {
      if (md.nlsResidualCounts) md.nlsResidualCounts[k] = 0;
      if (md.nlsJacobianCounts) md.nlsJacobianCounts[k] = 0;
    }
    // The local array is thrown away; the call is made for its side effect of storing the ten
    // words in modelState.dimensions.
    int d[10];
    mdlDimensionsInternal(&d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7], &d[8], &d[9]);
  }
  // Cleared before the equations run, so that a request they raise during the passes below is not
  // wiped here.
  if (ms.eventFlag) ms.stepEventRequest = 0;
  if (ms.initialFlag) {
    // Relation i owns two neighbouring indicators, for example relation 3 owns Z[4] and Z[5].
    // Starting at 1.0 keeps a relation that no pass evaluates from matching the 0.0 test after the
    // loop.
    for (int i = 1; i <= nRel; ++i) Z[2 * i - 2] = Z[2 * i - 1] = 1.0;
    for (int k = 0; k < md.nDiscrete; ++k) md.discretePreValues[k] = 0.0;
  }

  ms.eventIteration = 0;
  // Calls at other levels keep the flags, and so the relation state, left by earlier calls.
  if (*demandLevel == mdlLevelIndicators || ms.eventFlag) clearEvaluatedFlags(rel, nRel);

  // The event iteration: passes until the discrete values settle.
  for (;;) {
    // Before passes 11, 22, ...: set every relation's hysteresis up afresh.
    if (ms.eventIteration % 11 == 10) clearEvaluatedFlags(rel, nRel);
    // The requests are cleared before each pass, so after the equations return they tell only what
    // that pass asked for. The pass number is raised first, so the equations see 1 in the first
    // pass.
    ms.restartRequest = 0;
    ++ms.eventIteration;
    ms.discreteChanged = 0;
    md.equations(demandLevel, computedLevel, time, X, XD, U, DP, IP, LP, F, Y, W, Z, DUSER, IUSER,
                 LUSER, error);
    // A requested restart repeats the pass at once, but counts against the
    // limit like every other pass.
    if (ms.restartRequest) {
      if (ms.eventIteration >= ms.maxEventIterations) break;
      // Unlike the path further down, this leaves initialFlag, newParametersFlag and computedLevel
      // alone, so a restarted initial pass is still an initial pass.
      continue;
    }
    // An initial pass of a model with relations is always followed by a second one. That pass runs
    // with initialFlag 0, so from then on only a changed discrete value keeps the loop going.
    const bool another = (ms.initialFlag && nRel > 0) || ms.discreteChanged;
    if (!another) break;
    if (ms.eventIteration >= ms.maxEventIterations) break;
    if (ms.modelStatus != 0) {
      if (*error == 0) *error = ms.modelStatus;
      return;
    }
    if (ms.debugFlags & 0x2) msgLine("Iterating to find consistent restart conditions.");
    // Later passes run as plain events: mdlUpdatePreValues then compares current values with the
    // pre values instead of loading start values again. Setting computedLevel to 0 makes the
    // equations compute everything anew with the changed pre values.
    ms.initialFlag = 0;
    ms.newParametersFlag = 0;
    ms.eventFlag = 1;
    *computedLevel = 0;
  }

  // The test looks only at the pass count, whichever way the loop ended, so with a limit of 25 the
  // values must settle by pass 24.
  if (ms.eventIteration >= ms.maxEventIterations) {
    msgLine("");
    msgRealValue("ERROR: Finding consistent restart conditions failed at time: ", ms.modelTime);
    msgLine("");
    *error = mdlStatusError;
    ms.modelStatus = mdlStatusError;
    ms.savedInitialFlag = 0;
    return;
  }

  // The loop may have cleared initialFlag after its first pass. It is restored here because the
  // delay restart, the anticipation and the hook below must still know that this call was an
  // initialisation.
  ms.initialFlag = ms.savedInitialFlag;
  ms.savedInitialFlag = 0;
  if ((ms.debugFlags & 0x2) &&
      ((ms.initialFlag && nRel > 0) || ms.discreteChanged || ms.eventIteration > 1)) {
    msgRealValue("      during event at Time : ", ms.modelTime);
  }
  if (ms.initialFlag) dlyRestartCallOrder();
  // The relations are handed over through a global before the call. The number of states is passed
  // only in mode 1; other modes pass 0.
  if (anticipationMode != 0) {
    anticipationRelations = rel;
    evtAnticipateFixedStep(ms.modelTime, ms.initialFlag, ms.eventFlag, Z, md.dimensions[6], F,
                           anticipationMode == 1 ? md.dimensions[0] : 0);
  }
  mdlAfterEventHook(ms.initialFlag, F, XD);
  if (ms.eventFlag) {
    for (int i = 1; i <= nRel; ++i) {
      if (rel[i].evaluated == 0) {
        // Example with a value word of 6: an unevaluated relation has bit 1 set, so both
        // indicators become 0.1 and the word becomes 0. An evaluated one keeps its indicators and
        // ends with 2.
        if ((rel[i].value & 2) || Z[2 * i - 1] == 0.0) Z[2 * i - 2] = Z[2 * i - 1] = 0.1;
        rel[i].value &= 1;
      } else {
        rel[i].value &= 3;
      }
    }
  }
  *computedLevel = *demandLevel;

  // An error code already set by the equations wins over the model status.
  if (ms.modelStatus != 0 && *error == 0) *error = ms.modelStatus;
}

}  // namespace

// The return value is 0 even after a failure; callers must look at *error. Only ModelErrorSignal
// is caught, and after it computedLevel is not raised to the demanded level.
int mdlEvaluate(int* demandLevel, int* computedLevel, double* time, double* X, double* XD,
                double* U, double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* Z,
                double* DUSER, int* IUSER, int* LUSER, int* error) {
  TrapArm arm;
  try {
    evaluate(demandLevel, computedLevel, time, X, XD, U, DP, IP, LP, F, Y, W, Z, DUSER, IUSER,
             LUSER, error);
  } catch (const ModelErrorSignal&) {
    // The abandoned evaluation never reached the end of its chain: give its
    // temporary array memory back here, or every later evaluation fails.
    mdlHookResetTemporaryMemory();
    // The exception skipped the end of evaluate, where these fields are normally settled, so they
    // are put in order here.
    modelState.callStack = nullptr;
    modelState.savedInitialFlag = 0;
    modelState.modelStatus = mdlStatusError;
    *error = mdlStatusError;
  }
  return 0;
}

// Runs fn with the same trap as mdlEvaluate and returns 1 if it ended in a model error, else 0. It
// does not give back temporary array memory, so that is left to the caller.
int mdlProtectedCall(void (*fn)(void* context), void* context) {
  TrapArm arm;
  try {
    fn(context);
  } catch (const ModelErrorSignal&) {
    modelState.callStack = nullptr;
    modelState.modelStatus = mdlStatusError;
    return 1;
  }
  return 0;
}

void mdlResetMemory() {
  const ModelDefinition& md = modelDefinition;
  if (md.discreteStartValues) {
    std::memset(md.discreteStartValues, 0, sizeof(double) * md.nDiscreteStartValues);
  }
  if (md.discretePreValues) std::memset(md.discretePreValues, 0, sizeof(double) * md.nDiscrete);
  if (md.iterationStartValues) {
    std::memset(md.iterationStartValues, 0, sizeof(double) * md.nIterationValues);
  }
  if (md.whenArmed) std::memset(md.whenArmed, 0, sizeof(int32_t) * md.nWhen);
  if (md.whenArmedNext) std::memset(md.whenArmedNext, 0, sizeof(int32_t) * md.nWhen);
  if (md.sampleCounters) std::memset(md.sampleCounters, 0, sizeof(double) * md.nSamples);
  if (md.sampleCountersNext) {
    std::memset(md.sampleCountersNext, 0, sizeof(double) * md.nSamples);
  }
  if (md.relations) {
    // One record more than the number of relations, because slot 0 exists but is unused: 4
    // relations take 5 records.
    std::memset(md.relations, 0, sizeof(RelationMemory) * (md.dimensions[7] + 1));
  }
  // These blocks are zeroed before the external objects are destroyed. A block must therefore not
  // contain an object pointer, or the loop below would find null and skip the destructor.
  for (int k = 0; k < md.nExtraMemory; ++k) {
    std::memset(md.extraMemory[k].data, 0, md.extraMemory[k].bytes);
  }
  evtAnticipationClearHistories();
  modelState.lastStepTime = kNoStepTime;
  for (int k = 0; k < md.nExternalObjects; ++k) {
    const ModelExternalObject& obj = md.externalObjects[k];
    // Clearing the pointer after the destructor makes a second reset pass over the object instead
    // of destroying it twice.
    if (obj.object && *obj.object) {
      if (obj.destructor) obj.destructor(*obj.object);
      *obj.object = nullptr;
    }
  }
  if (md.resetHook) md.resetHook();
  dlyFreeAll();
}

// Reports nine of the ten words: d[6], the number of crossing functions, is left out, so d7
// receives the number of relations. mdlDimensionsInternal reports all ten.
int mdlDimensions(int* d1, int* d2, int* d3, int* d4, int* d5, int* d6, int* d7, int* d8, int* d9) {
  const int32_t* d = modelDefinition.dimensions;
  *d1 = d[0];
  *d2 = d[1];
  *d3 = d[2];
  *d4 = d[3];
  *d5 = d[4];
  *d6 = d[5];
  *d7 = d[7];
  *d8 = d[8];
  *d9 = d[9];
  return 0;
}

int mdlDimensionsInternal(int* d1, int* d2, int* d3, int* d4, int* d5, int* d6, int* d7, int* d8,
                          int* d9, int* d10) {
  int* out[10] = {d1, d2, d3, d4, d5, d6, d7, d8, d9, d10};
  for (int k = 0; k < 10; ++k) {
    modelState.dimensions[k] = modelDefinition.dimensions[k];
    *out[k] = modelDefinition.dimensions[k];
  }
  return 0;
}

int mdlAfterEventHook(int initial, double* F, double* XD) {
  if (modelDefinition.afterEventHook) return modelDefinition.afterEventHook(initial, F, XD);
  return 0;
}

int mdlUpdatePreValues(double* time, double* X, double* /*XD*/, double* U, double* DP, int* /*IP*/,
                       int* /*LP*/, double* F, double* Y, double* W, double* /*Z*/,
                       double* /*DUSER*/, int* /*IUSER*/, int* /*LUSER*/, int kind, int init,
                       int event, int step) {
  ModelState& ms = modelState;
  const ModelDefinition& md = modelDefinition;
  if (init || event) {
    for (int k = 0; k < md.nDiscrete; ++k) {
      const ModelDiscreteVariable& var = md.discreteVariables[k];
      if (init) {
        // Loading a start value does not set discreteChanged; a difference from the computed value
        // shows up in the next pass, which compares.
        md.discretePreValues[k] = var.startValue;
      } else {
        const double current = valueOf(var.current, X, F, Y, W, DP, U);
        // An exact comparison is enough because these variables are Boolean, held as 0.0 or 1.0.
        if (current != md.discretePreValues[k]) {
          ms.discreteChanged = 1;
          if (ms.debugFlags & 0x2) mdlLogDiscreteChange(var.name, current, ms.modelTime);
          md.discretePreValues[k] = current;
        }
      }
    }
  }
  // Evaluations that perturb the model for a Jacobian are kept out by the last condition, since
  // their values would spoil the start values of later iterations. The start of an event pass,
  // kind 0, is recorded only when step or init is set.
  const bool record =
      step || init || (event && kind != 0) || (kind != 0 && postStepFlag == 0 && jacobianFlag == 0);
  if (record) {
    ms.lastStepTime = *time;
    for (int k = 0; k < md.nIterationValues; ++k) {
      md.iterationStartValues[k] = valueOf(md.iterationVariables[k], X, F, Y, W, DP, U);
    }
  }
  if (event && kind == 0) {
    // Starting from the current flags lets a when-clause that the pass does not touch keep its
    // state when the copy is committed at the end.
    for (int k = 0; k < md.nWhen; ++k) md.whenArmedNext[k] = md.whenArmed[k];
  }
  if (event && kind != 0) {
    for (int k = 0; k < md.nWhen; ++k) md.whenArmed[k] = md.whenArmedNext[k];
    for (int k = 0; k < md.nSamples; ++k) md.sampleCounters[k] = md.sampleCountersNext[k];
  }
  return 0;
}

int mdlEventActive() { return modelState.eventFlag; }

// Does not return: msgModelError throws. The double result type only lets the call stand inside an
// expression. Each text is cut to 400 characters, so the message fits the buffer.
double mdlDivisionByZero(const char* numText, double num, const char* denText, double den) {
  char text[1000];
  std::snprintf(text, sizeof text,
                "\nModel error - division by zero: (%.400s) / (%.400s) = (%g) / (%g)\n",
                numText ? numText : "", denText ? denText : "", num, den);
  msgModelError(text);
}

// Bit 0 of flags picks the wording and bit 1 makes the error fatal. With flags 1 the message is
// printed and the caller continues; with 3 the evaluation is abandoned.
void mdlSingularScalarEquation(const char* name, const char* numText, const char* denText,
                               double num, double den, int flags) {
  const char* kind =
      (flags & 1) ? "Scalar system is always singular" : "Singular inconsistent scalar system";
  char text[1000];
  std::snprintf(text, sizeof text, "Error: %s for %.400s = (%.200s)/(%.200s) = %g/%g", kind,
                name ? name : "", numText ? numText : "", denText ? denText : "", num, den);
  if (flags & 2) msgModelError(text);
  msgLine(text);
}

void mdlMinimumNormNote(const char* name, double value) {
  char text[1000];
  std::snprintf(text, sizeof text,
                "Singular scalar system. Using minimum norm solution for %.400s = %g\n",
                name ? name : "", value);
  msgLine(text);
}

double mdlLogDiscreteChange(const char* name, double value, double time) {
  char text[1000];
  std::snprintf(text, sizeof text, "  Variable %.400s = %g at time %g", name ? name : "", value,
                time);
  msgLine(text);
  // The constant result lets the call be used as an operand; mdlUpdatePreValues ignores it.
  return 1.0;
}

double mdlCheckedPower(const char* baseText, double base, const char* expText, double exponent) {
  // Rejects 0 to a power of zero or less, so 0 ** 0 is an error although std::pow would give 1,
  // and a negative base with a fractional exponent. (-2) ** 3 passes because floor(3) equals 3,
  // and gives -8. Overflow is not tested here, so a huge result comes back as infinity.
  if ((base == 0.0 && exponent <= 0.0) || (base < 0.0 && std::floor(exponent) != exponent)) {
    mdlPowerError(baseText, base, expText, exponent);
  }
  return std::pow(base, exponent);
}

double mdlPowerError(const char* baseText, double base, const char* expText, double exponent) {
  char text[1000];
  std::snprintf(text, sizeof text, "\nModel error - power: (%.400s) ** (%.400s) = (%g) ** (%g)\n",
                baseText ? baseText : "", expText ? expText : "", base, exponent);
  msgModelError(text);
}
