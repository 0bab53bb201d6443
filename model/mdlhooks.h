// Calls of the model template into the equation-support components
// (nonlinear-solver machine constants, the temporary memory of the array
// runtime). Private to the template; kept in one place.
#ifndef VANTREL_MODEL_MDLHOOKS_H
#define VANTREL_MODEL_MDLHOOKS_H

#include "equations/nls.h"
#include "source/matrixop/arrays.h"

// The nonlinear solver's machine constants, set at every initialisation.
inline void mdlHookNlsMachineConstants() { nlsSetMachineConstants(); }

// Resets the array runtime's temporary memory to its initial mark; called
// on the model-error path, where the chain never reaches its own reset.
inline void mdlHookResetTemporaryMemory() { arrResetTemporaryMemory(); }

#endif
