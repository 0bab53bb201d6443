// The boiler model's own memories (besides the variable table): relation
// memories, discrete memories, and the states of its two equation systems
// and its pulses. Shared by the model definition and the equation sections.
#ifndef VANTREL_MODEL_BOILER_MEMORY_H
#define VANTREL_MODEL_BOILER_MEMORY_H

#include <cstdint>

#include "model/boiler.h"

enum {
  boilerDiscreteStartValues = 10006,
  boilerWhenClauses = 5,
  boilerSampleInstances = 2,
  boilerIterationValues = 7
};

// When-clauses: pulse period starts, step-size scale, terminate, step-size flag.
enum {
  boilerWhenFlowPulse = 0,
  boilerWhenVolumePulse = 1,
  boilerWhenTimeScale = 2,
  boilerWhenTerminate = 3,
  boilerWhenStepFlag = 4
};

// Positions in iterationStartValues.
enum {
  boilerIterFluidVun = 0,
  boilerIterPressG = 1,
  boilerIterMolGF = 2,
  boilerIterDerControlX = 3,
  boilerIterDerTempL = 4,
  boilerIterDerTempG = 5,
  boilerIterMolEnthalpyL = 6
};

struct BoilerMemory {
  RelationMemory relations[boilerRelations + 1];  // slot 0 unused
  double discretePreValues[3];                    // boiling, noBoiling, integStepIsSmall
  double iterationStartValues[boilerIterationValues];
  int32_t whenArmed[boilerWhenClauses];
  int32_t whenArmedNext[boilerWhenClauses];
  double sampleCounters[boilerSampleInstances];
  double sampleCountersNext[boilerSampleInstances];
  double discreteStartValues[boilerDiscreteStartValues];
  int32_t nlsResidualCounts[1];
  int32_t nlsJacobianCounts[1];
  // Per-pulse time-event flags: FlowVaporPulse started, its width passed,
  // VolumePulse started, its width passed (one spare word).
  int32_t pulseFlags[5];
  // Intermediate values of the equations kept between calls:
  // [0] s_prev of the mixed boiling system.
  double intermediate[7];
};
extern BoilerMemory boilerMemory;

// Clears the states of the model's equation systems (the reset hook of
// mdlResetMemory).
void boilerEquationsReset();

#endif
