// The services of other components that the driver loop and the methods
// use, reached through one place: messages, input signals, the model's run
// flags and the run report.
#include "driver/catalog.h"
#include "driver/classic.h"
#include "dsblock/work.h"
#include "integration/drvloop.h"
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

// Input signals: this build has no input-signal reader yet, so every input
// is zero and no discontinuity exists.
void drvInputsAt(double) {
  DriverCommon& dc = driverCommon;
  if (dc.NU > 0 && dc.posRowU > 0) {
    double* u = workD(dc.posRowU);
    for (int i = 0; i < dc.NU; ++i) u[i] = 0.0;
  }
}
void drvInputNextEvent(double* tu, int* exists) {
  *exists = 0;
  *tu = driverCommon.T;
}
void drvInputAdvance() {}

int drvAnticipationMode() { return anticipationMode; }
double drvAnticipationScale() { return anticipationScale; }
void drvSetAnticipationMode(int mode) { anticipationMode = mode; }

// Run flags of the model: the inline-integration switch and the log
// switches live with the model's run state, which runtime-only builds do
// not link; until they are reachable on their own the switch is off and no
// log switch is set (the boiler sets neither).
int drvInlineIntegration() { return 0; }
int drvDebugFlags() { return 0; }

void drvPrintNormStats() {}
