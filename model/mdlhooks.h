// Calls of the model template into the equation-support components
// (nonlinear-solver machine constants, the temporary memory of the array
// runtime). Private to the template; kept in one place so the calls follow
// those components' headers.
#ifndef VANTREL_MODEL_MDLHOOKS_H
#define VANTREL_MODEL_MDLHOOKS_H

// The nonlinear solver's machine constants, set at every initialisation.
inline void mdlHookNlsMachineConstants() {
  // The nonlinear solver takes its constants from methods/machconst.h until
  // it offers its own set-up entry.
}

// Resets the array runtime's temporary memory to its initial mark; called
// on the model-error path, where the chain never reaches its own reset.
inline void mdlHookResetTemporaryMemory() {
  // The array runtime has no temporary memory yet.
}

#endif
