// The evaluation entry of a compiled model and the generic template around
// its equations: the run state of the model evaluation, the relation
// memories, the demand levels and their block gating, the event-iteration
// loop, pre values, reset, dimension reports and the support routines that
// generated equations call when a division, power or scalar equation fails.
//
// The template is the same for every model; it reaches the model-specific
// code and data (sizes, section chain, discrete memories) only through
// model/dsmodel.h.
//
// Conventions: relation numbers are 1-based (relation i owns the indicator
// slots Z[2i-2] and Z[2i-1] of the C arrays, i.e. Z(2i-1), Z(2i)); vector
// indices in model/dsmodel.h are 0-based. All entries take their arguments
// by address in the classic style.
#ifndef VANTREL_MODEL_MDLENTRY_H
#define VANTREL_MODEL_MDLENTRY_H

#include <cstdint>

#include "source/dsblock5/modelerror.h"

// ---------------------------------------------------------------------------
// Demand levels of mdlEvaluate.
enum ModelDemandLevel {
  mdlLevelStart = 0,        // S: initialisation and first event iteration
  mdlLevelOutputs = 1,      // G: blocks up to level 1
  mdlLevelDerivatives = 2,  // F, J, K: everything the derivatives need
  mdlLevelAuxiliaries = 3,  // P: auxiliaries wanted at output points
  mdlLevelIndicators = 4,   // H: every block, for the indicators
  mdlLevelEvent = 5,        // V: event call with event iteration
  mdlLevelTerminal = 7      // T: terminal call, treated as an event call
};

// Status codes in the error word of mdlEvaluate (and in modelStatus).
enum ModelStatusCode {
  mdlStatusOk = 0,
  mdlStatusError = 1,
  mdlStatusTerminate = -999,
  mdlStatusReinit = -998
};

// ---------------------------------------------------------------------------
// Process-wide run state of the model evaluation (single instance).
struct ModelState {
  double modelTime;          // time of the current call
  int initialFlag;           // Initial
  int savedInitialFlag;      // copy of Initial restored after the event loop
  int eventFlag;             // Event
  int newParametersFlag;     // parameterChangeCount changed since the previous call
  int parameterChangeCount;  // raised at initialisation and fresh calls at the start time
  int previousParameterChangeCount;
  int initialisationCount;     // raised at every initialisation call
  int modelStatus;             // 0, 1 model error, -999 terminate, -998 re-initialise
  int trapDepth;               // armed error traps (mdlEvaluate, mdlProtectedCall);
                               // takes the role of the saved execution context
  CallStackRecord* callStack;  // generated functions in progress
  int restartRequest;          // set by a section: repeat the pass at once
  int discreteChanged;         // a discrete value changed: another pass
  int eventIteration;          // number of the current pass, from 1
  double modelStartTime;       // modelTime of the last initialisation
  int maxEventIterations;      // EvIter (25 by default)
  double eventEpsilon;         // EvEps (1e-10 by default)
  double solverTolerance;      // TolRel
  int debugFlags;              // the simulator's log switches (fetched at initialisation)
  int stepEventRequest;        // step-event request of the model
  double lastStepTime;         // last accepted step or event (-1e33 after reset)
  int demandLevel;             // demand level of the current call
  int blockFlag;               // decision of the block being run (see mdlBlock* below)
  int32_t dimensions[10];      // ModelDimensions (mdlDimensionsInternal)
};
extern ModelState modelState;

// Per-relation memory, kept between calls (the model holds one array of
// nRelations + 1 records; slot 0 is not used).
struct RelationMemory {
  int value;           // bit 0 truth value, bit 1 reserved (cleared after event calls)
  int evaluated;       // set by the section when it evaluated the relation in this call
  double crossing;     // v, the difference of the relation's operands
  double scale;        // max(|a|, 1) of the left operand a
  double hysteresis;   // kept by evtRelation
  double sideEpsilon;  // kept by evtRelation
};

// Flags shared with the integration methods, the driver and the
// initial-value calculation that the model side reads.
// Non-zero while a difference-quotient Jacobian perturbs the model (the
// DASSL iteration-matrix routine holds the current column in it).
extern int jacobianFlag;
// The model's inline-integration switch and step (0 for the boiler).
extern int inlineIntegrationFlag;
extern double inlineIntegrationStep;

// Zeroes modelState (then lastStepTime -1e33, maxEventIterations 25,
// eventEpsilon 1e-10), jacobianFlag and the inline-integration values. For
// tests and a fresh start; does not touch the model's memories (see
// mdlResetMemory).
void mdlStateReset();

// ---------------------------------------------------------------------------
// The entry.
//
// mdlEvaluate(demandLevel, computedLevel, time, X, XD, U, DP, IP, LP, F, Y,
//             W, Z, DUSER, IUSER, LUSER, error)
//   demandLevel   in: 0..5 or 7 (ModelDemandLevel)
//   computedLevel in/out: level already computed at this time point; equal
//                 to demandLevel after a successful call; after a model
//                 error it keeps the value reached before the error
//   time          in: model time
//   X             in/out: states (start values at initialisation)
//   XD            in: state derivatives of the integrator
//   U, DP, IP, LP in: inputs and parameters
//   F, Y, W, Z    out: derivatives, outputs, auxiliaries, indicators
//   DUSER, IUSER, LUSER  pass-through work areas of the block
//   error         in/out: 0 ok, 1 error, -999 terminate, -998 re-initialise;
//                 the equation sections do nothing while it is non-zero
// Returns 0. A model error inside the evaluation gives error 1; a failed
// event iteration prints "ERROR: Finding consistent restart conditions
// failed at time: " with the time between two empty lines and gives error 1.
int mdlEvaluate(int* demandLevel, int* computedLevel, double* time, double* X, double* XD,
                double* U, double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* Z,
                double* DUSER, int* IUSER, int* LUSER, int* error);

// One section of the model's equations (the same 17 arguments). A section
// runs only while mdlSectionActive(error) holds; after its blocks it calls
// mdlSectionEnd(error) and then the next section while mdlSectionActive(error)
// still holds, so a terminate or re-initialisation request stops the
// remaining sections. Returns 0.
typedef int (*ModelSection)(int* demandLevel, int* computedLevel, double* time, double* X,
                            double* XD, double* U, double* DP, int* IP, int* LP, double* F,
                            double* Y, double* W, double* Z, double* DUSER, int* IUSER, int* LUSER,
                            int* error);

// ---------------------------------------------------------------------------
// Helpers for the generated sections (inline: they run at every call).

// The section protocol: blocks run while no restart is requested and no error
// is set.
inline bool mdlSectionActive(const int* error) {
  return modelState.restartRequest == 0 && *error == 0;
}
// End of a section: error := modelStatus when that is non-zero.
inline void mdlSectionEnd(int* error) {
  if (modelState.modelStatus != 0) *error = modelState.modelStatus;
}
// Initialisation block: decision Initial; a running block sets computedLevel 0.
inline bool mdlBlockInitial(int* computedLevel) {
  modelState.blockFlag = modelState.initialFlag;
  if (modelState.blockFlag) *computedLevel = 0;
  return modelState.blockFlag != 0;
}
// Parameter block: decision newParametersFlag.
inline bool mdlBlockParameters() {
  modelState.blockFlag = modelState.newParametersFlag;
  return modelState.blockFlag != 0;
}
// Level-k block (k = 1, 2, 3): runs when (demandLevel >= k and computedLevel
// < k) or new parameters or Event or demandLevel 4; a running block first
// sets computedLevel := k.
inline bool mdlBlockLevel(int k, const int* demandLevel, int* computedLevel) {
  const int run = (*demandLevel >= k && *computedLevel < k) || modelState.newParametersFlag ||
                  modelState.eventFlag || *demandLevel == mdlLevelIndicators;
  modelState.blockFlag = run;
  if (run) *computedLevel = k;
  return run != 0;
}
// A block continued in the next section runs under the kept decision.
inline bool mdlBlockContinued() { return modelState.blockFlag != 0; }

// Runs FN(CONTEXT) under a model-error trap of its own (the re-armed jump
// buffer of the nonlinear-system code). Returns 0 when FN returned, 1 when
// it raised a model error: modelState.modelStatus is then 1 and the caller
// decides what follows (the temporary array memory is not reset here).
int mdlProtectedCall(void (*fn)(void* context), void* context);

// ---------------------------------------------------------------------------
// Template routines.

// Clears every model memory before a new run (discrete start values, pre
// values, iteration start values, when-clause memories, relation memories,
// sample counters, the model's extra memories and external objects, the
// anticipation histories), lastStepTime := -1e33, then releases the delays.
void mdlResetMemory();
// Nine words: states, 1, 0, 0, auxiliaries, parameters, relations, 0, 0.
int mdlDimensions(int* d1, int* d2, int* d3, int* d4, int* d5, int* d6, int* d7, int* d8, int* d9);
// Ten words into modelState.dimensions and the outputs: states, 1, 0, 0,
// auxiliaries, parameters, crossing functions, relations, 0, 0.
int mdlDimensionsInternal(int* d1, int* d2, int* d3, int* d4, int* d5, int* d6, int* d7, int* d8,
                          int* d9, int* d10);
// After every settled event iteration: the model's hook, 0 when it has none.
int mdlAfterEventHook(int initial, double* F, double* XD);
// Discrete bookkeeping: pre values of the Boolean discrete variables,
// iteration start values, when-clause memories, sample counters.
//   kind 0 at the start of the chain, 2 inside an initialisation block, 1 at
//   the end of the chain and after accepted steps; init, event, step 0/1.
int mdlUpdatePreValues(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP,
                       double* F, double* Y, double* W, double* Z, double* DUSER, int* IUSER,
                       int* LUSER, int kind, int init, int event, int step);
// Event (for the time tables).
int mdlEventActive();

// Support routines for generated equations. Texts are cut at 400 (names of
// operands) or 200 characters; every message is formatted with a bound.
// "\nModel error - division by zero: (NUM) / (DEN) = (n) / (d)\n", then
// msgModelError. Does not return.
[[noreturn]] double mdlDivisionByZero(const char* numText, double num, const char* denText,
                                      double den);
// "Error: <Scalar system is always singular | Singular inconsistent scalar
// system> for NAME = (NUM)/(DEN) = n/d" (flags bit 0 selects the first);
// flags bit 1: as a model error (does not return), else one log line.
void mdlSingularScalarEquation(const char* name, const char* numText, const char* denText,
                               double num, double den, int flags);
// "Singular scalar system. Using minimum norm solution for NAME = v\n".
void mdlMinimumNormNote(const char* name, double value);
// "  Variable NAME = v at time t"; returns 1.0.
double mdlLogDiscreteChange(const char* name, double value, double time);
// BASE ** EXPONENT; a = 0 with b <= 0, or a < 0 with b not integral, is
// the model error of mdlPowerError.
double mdlCheckedPower(const char* baseText, double base, const char* expText, double exponent);
// "\nModel error - power: (BASE) ** (EXP) = (a) ** (b)\n", then
// msgModelError. Does not return.
[[noreturn]] double mdlPowerError(const char* baseText, double base, const char* expText,
                                  double exponent);

#endif
