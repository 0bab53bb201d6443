// The run state of the model evaluation and the flags shared with the
// driver and the integration methods. Kept apart from the entry so that
// components reading them do not need a compiled model to link.
#include <cstring>

#include "model/mdlentry.h"

ModelState modelState;
int jacobianFlag = 0;
int inlineIntegrationFlag = 0;
double inlineIntegrationStep = 0.0;

void mdlStateReset() {
  std::memset(&modelState, 0, sizeof modelState);
  modelState.callStack = nullptr;
  modelState.lastStepTime = -1e33;
  modelState.maxEventIterations = 25;
  modelState.eventEpsilon = 1e-10;
  jacobianFlag = 0;
  inlineIntegrationFlag = 0;
  inlineIntegrationStep = 0.0;
}
