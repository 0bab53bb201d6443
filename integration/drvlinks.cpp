// The services of other components that the driver loop and the methods
// use, reached through one place: messages, input signals, the model's run
// flags, the step-event poll and the run report. This file sees both the
// declarations of methods/services.h and the components' own headers, so a
// service that drifts from its component does not compile here.
#include "driver/catalog.h"
#include "driver/classic.h"
#include "driver/report.h"
#include "dsblock/work.h"
#include "files/insig.h"
#include "integration/drvloop.h"
#include "model/mdlentry.h"
#include "source/dsblock5/anticipation.h"

DrvLoopState drvLoopState = {nullptr, 0, nullptr, 0};

void drvMessage(int level, int number, const double* reals, const int* ints, const char* text,
                int textLen) {
  static const char blank[] = " ";
  if (!text) {
    text = blank;
    textLen = 1;
  }
  dserrs_(&level, &number, reals, ints, text, &textLen);
}

void drvInputsAt(double t) {
  DriverCommon& dc = driverCommon;
  if (dc.NU > 0 && dc.posRowU > 0) dsuGetInputs(t, workD(dc.posRowU));
}
void drvInputNextEvent(double* tu, int* exists) {
  *exists = 0;
  *tu = driverCommon.T;
  dsuNextEvent(tu, exists);
}
void drvInputAdvance() { dsuAdvance(); }

int drvAnticipationMode() { return anticipationMode; }
double drvAnticipationScale() { return anticipationScale; }
void drvSetAnticipationMode(int mode) { anticipationMode = mode; }
void drvSetFixedStepSize(double step) { fixedStepSize = step; }

int drvInlineIntegration() { return inlineIntegrationFlag; }

int drvPollStepEvent(IntegratorRhs F, ModelCallControl* CTRL, const double* T, const double* Y,
                     double* SCRATCH, double* RPAR, int* IPAR, int* REQUESTED) {
  CTRL->eventPoll = 1;
  const int result = F(CTRL, T, Y, SCRATCH, RPAR, IPAR);
  *REQUESTED = CTRL->eventPoll == 1 ? 1 : 0;
  return result;
}

int drvPollStepEventResidual(IntegratorResidual RES, ModelCallControl* CTRL, const double* T,
                             const double* Y, const double* YPRIME, double* DELTA, double* RPAR,
                             int* IPAR, int* REQUESTED) {
  int ires = 0;
  CTRL->eventPoll = 1;
  const int result = RES(CTRL, T, Y, YPRIME, DELTA, &ires, RPAR, IPAR);
  *REQUESTED = CTRL->eventPoll == 1 ? 1 : 0;
  return result;
}
int drvDebugFlags() { return modelState.debugFlags; }

void drvPrintNormStats() { simNormStatsPrint(); }
