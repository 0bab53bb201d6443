// The narrow interface between the generic model template
// (vantrel_modeltemplate: mdlEvaluate, mdlUpdatePreValues, mdlResetMemory,
// the block wrappers, evtSample, ...) and the code and data of one compiled
// model.
//
// Who defines what
// - The compiled model (the boiler in vantrel_model; a test's fixture model
//   in the test itself, since tests link without vantrel_model) defines
//   exactly one object:
//
//       extern const ModelDefinition modelDefinition = { ... };
//
//   and the section functions and memories it points to. The template
//   reads nothing else of the model. Every pointer below belongs to the
//   model (static storage, sized by the model); the template writes through
//   the non-const ones.
// - The variable table (ModelVariableEntry, the walker and subroutine B,
//   mdlDefineSignals) is reached through variableTable/nVariables and the
//   sig/dim words; the walker itself belongs to the template.
//
// Sizes and numbering
// - dimensions[10] are the words that mdlDimensionsInternal reports:
//   [0] states nx, [1] 1, [2] 0, [3] 0, [4] auxiliaries nw, [5] real
//   parameters, [6] crossing functions, [7] relations, [8] 0, [9] 0. The
//   template uses [0] (anticipation), [6] and [7] (relation and indicator
//   loops: relation i, 1-based, owns Z[2i-2] and Z[2i-1]).
// - ModelValueRef indices are 0-based positions in the named vector.
// - Sample instances, when-clauses, discrete variables, iteration variables
//   and nonlinear systems are numbered from 0 in the arrays below.
//
// What the template does with the memories
// - relations[1..nRelations]: evaluated flags cleared at indicator and
//   event calls and before passes 11, 22, ...; after an event call the
//   value words keep bit 0 (bit 1 too for evaluated relations) and unevaluated
//   relations with bit 1 set or Z(2i) == 0.0 get both indicators 0.1.
// - discretePreValues[k] with discreteVariables[k] (name, current value, start
//   value): all 0.0 at initialisation, then start values (init) or compared
//   with the current value (event), see mdlUpdatePreValues.
// - iterationStartValues[k] := the value of iterationVariables[k] whenever a
//   step, initialisation or event is recorded.
// - whenArmed/whenArmedNext, sampleCounters/sampleCountersNext: committed at
//   the end of each event pass (kind != 0), copied at its start (kind 0).
// - discreteStartValues, extraMemory blocks: only cleared by mdlResetMemory.
// - nlsResidualCounts/nlsJacobianCounts: zeroed at initialisation.
// - externalObjects: mdlResetMemory calls the destructor for every non-null
//   object and clears the pointer.
//
// A minimal model (no relations, samples, when-clauses or discrete
// variables: null pointers with count 0 are fine everywhere except
// `relations`, which needs at least slot 0):
//
//   RelationMemory rel[1];
//   int eqs(int* dl, int* cl, double* t, double* X, double* XD, double* U,
//           double* DP, int* IP, int* LP, double* F, double* Y, double* W,
//           double* Z, double* DU, int* IU, int* LU, int* error) {
//     if (mdlSectionActive(error) && mdlBlockLevel(2, dl, cl)) F[0] = -X[0];
//     mdlSectionEnd(error);
//     return 0;
//   }
//   extern const ModelDefinition modelDefinition = {
//       {1, 1, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0}, {1},
//       {1, 0, 0, 0}, eqs, nullptr, nullptr, rel};
//
// Such a model is evaluated through the block wrappers of
// equations/blockwrap.h (dsbModelWrappers) with IUSER(1..4) = blockLayout
// and DUSER = F | Y | W | Z | rest; subroutine B (the definitions) is the
// caller's. The settings the entry fetches at initialisation (debug word,
// EvIter, EvEps, TolRel) come from BLO3SII/BLO3SID, i.e. from the DSblock
// set-up or dsbImportSimulatorSettings: without either, EvIter is 0 and
// every evaluation fails its event iteration.
#ifndef VANTREL_MODEL_DSMODEL_H
#define VANTREL_MODEL_DSMODEL_H

#include <cstddef>
#include <cstdint>

#include "model/mdlentry.h"

// A value of the model by vector and 0-based position.
enum ModelVector {
  mdlVectorX = 1,   // states
  mdlVectorF = 2,   // state derivatives computed by the model
  mdlVectorY = 3,   // outputs
  mdlVectorW = 4,   // auxiliaries
  mdlVectorDP = 5,  // real parameters
  mdlVectorU = 6    // inputs
};
struct ModelValueRef {
  int32_t vector;  // ModelVector
  int32_t index;   // 0-based
};

// A Boolean discrete variable with a pre value.
struct ModelDiscreteVariable {
  const char* name;       // full name, for the change log
  ModelValueRef current;  // where its current value is (an auxiliary)
  double startValue;      // its pre value at initialisation (0.0 / 1.0)
};

// A block of model memory that mdlResetMemory zeroes.
struct ModelMemoryBlock {
  void* data;
  size_t bytes;
};

// An external object of the model with its destructor.
struct ModelExternalObject {
  void** object;  // where the model keeps the object
  void (*destructor)(void* obj);
};

// One entry of the model's constant variable table (see the walker of the
// template). flags: bits 0-2 kind (1 parameter, 2 state, 3 derivative, 4
// output, 5 input, 6 auxiliary, 7 alias), bits 3-5 kind-specific code, bits
// 6 and up the attribute word.
struct ModelVariableEntry {
  int32_t flags;
  const char* name;
  const char* description;
  double value;  // parameter value, start value, constant value; alias: sign
  double min;
  double max;
  double nominal;
  int32_t index;  // parameter/state: 0-based position in DP/X; alias: target
  int32_t reserved;
};

struct ModelDefinition {
  // Sizes.
  int32_t dimensions[10];  // see above
  int32_t sig[8];          // SIG(1..8) answered by subroutine B with IOPT 2
  int32_t dim[20];         // DIM(1..20) answered with IOPT 2 (0: keep the caller's)
  int32_t blockLayout[4];  // IUSER(1..4) = nx, ny, nw, nz

  // Code.
  ModelSection equations;  // first section of the chain (mdlEquations1)
  // Called after every settled event iteration (may be null: returns 0).
  int (*afterEventHook)(int initial, double* F, double* XD);
  // Extra clean-up of the model's own state in mdlResetMemory (may be null).
  void (*resetHook)();

  // Relations: nRelations + 1 records, slot 0 unused.
  RelationMemory* relations;

  // The variable table.
  const ModelVariableEntry* variableTable;
  int32_t nVariables;

  // Optional model memories (a model without one leaves them out).
  // Boolean discrete variables with pre values.
  double* discretePreValues = nullptr;
  const ModelDiscreteVariable* discreteVariables = nullptr;
  int32_t nDiscrete = 0;

  // Iteration and tearing variables remembered at accepted steps.
  double* iterationStartValues = nullptr;
  const ModelValueRef* iterationVariables = nullptr;
  int32_t nIterationValues = 0;

  // When-clauses.
  int32_t* whenArmed = nullptr;
  int32_t* whenArmedNext = nullptr;
  int32_t nWhen = 0;

  // Sample instances.
  double* sampleCounters = nullptr;
  double* sampleCountersNext = nullptr;
  int32_t nSamples = 0;

  // Start values of discrete variables saved by the initialisation.
  double* discreteStartValues = nullptr;
  int32_t nDiscreteStartValues = 0;

  // Per nonlinear system: residual and Jacobian evaluation counts.
  int32_t* nlsResidualCounts = nullptr;
  int32_t* nlsJacobianCounts = nullptr;
  int32_t nNonlinearSystems = 0;

  // Further model memories cleared by mdlResetMemory.
  const ModelMemoryBlock* extraMemory = nullptr;
  int32_t nExtraMemory = 0;
  const ModelExternalObject* externalObjects = nullptr;
  int32_t nExternalObjects = 0;
};

// The one object a compiled model defines.
extern const ModelDefinition modelDefinition;

// The section chain of a model: mdlEquations1 -> ... (each calls the next).
// Declared for the boiler's sections; a fixture model names its own.
int mdlEquations1(int* demandLevel, int* computedLevel, double* time, double* X, double* XD,
                  double* U, double* DP, int* IP, int* LP, double* F, double* Y, double* W,
                  double* Z, double* DUSER, int* IUSER, int* LUSER, int* error);

#endif
