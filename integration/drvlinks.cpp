// The services of other components that the driver loop and the methods
// use, reached through one place: messages, input signals, the model's run
// flags and the run report.
#include "driver/catalog.h"
#include "driver/classic.h"
#include "dsblock/work.h"
#include "integration/drvloop.h"

DrvLoopState drvLoopState = {0, 0, nullptr};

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

// Run flags of the model: no inline integration, no event anticipation and
// no log switches until the model's run state provides them.
static int anticipationModeWord = 0;
int drvInlineIntegration() { return 0; }
int drvAnticipationMode() { return anticipationModeWord; }
double drvAnticipationScale() { return 0.0; }
void drvSetAnticipationMode(int mode) { anticipationModeWord = mode; }
int drvDebugFlags() { return 0; }

void drvPrintNormStats() {}
