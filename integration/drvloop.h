// Private to the integration driver loop, its events and output points and
// the model callbacks: the driver's own process-wide bookkeeping and the
// services of other components reached in one place. No method includes it:
// what a method may call is in methods/services.h.
#ifndef VANTREL_INTEGRATION_DRVLOOP_H
#define VANTREL_INTEGRATION_DRVLOOP_H

#include "integration/aadsbs.h"
#include "integration/drvcommon.h"
#include "integration/integrator.h"
#include "methods/services.h"

// Bookkeeping of the loop beyond DriverCommon.
struct DrvLoopState {
  double* snapshot;     // full copy of the result row taken before an event iteration
  int lenSnapshot;      // its length (NROW); allocated when the grid is set up
  DrvRowWriter writer;  // pending-row writer for a terminating event
  int unitScale;        // 1: every state scale is 1.0 (set when the grid is set up;
                        // the scales do not change during a run)
};
extern DrvLoopState drvLoopState;

// Restart of the method: NGE, NJE and NSTEP into the run totals, the
// control words and the counters cleared, INFO(1) := 0.
void drvRestartMethod();
// The next event from the current sources (drvNextEvent on DriverCommon).
void drvMergeEvents();

// Message of the simulation catalogue at LEVEL with reals, integers and an
// optional text field of TEXTLEN characters.
void drvMessage(int level, int number, const double* reals, const int* ints,
                const char* text = nullptr, int textLen = 0);

// Model inputs u at T into the result row's u (nothing without inputs).
void drvInputsAt(double t);
// The next discontinuity of the input signals: *EXISTS 0/1 and its time.
void drvInputNextEvent(double* tu, int* exists);
// Steps the input evaluation past the current discontinuity.
void drvInputAdvance();

// A state or indicator dimension the model returns: true when it lies in
// 0..MAXIMUM; otherwise the level-2 error MESSAGE with the value and the
// maximum (at time *T, or without time when T is null) and false.
bool drvDimensionInRange(int value, int maximum, int message, const double* t);

// A model failure inside a callback: error level 12345 and the routine name
// in the error trace; returns 1.
int drvCallbackFailed(const char* routine);

// Consistent scaled derivatives XDS at T from the model's subroutine F at the
// states X, for an ODE model (FTYPE 0) and an HDAE model (FTYPE 2); other
// model types leave XDS as it is. HDAEXD: the derivative argument of an HDAE
// model (an ODE model gets the pre-event row's xd, which it does not read).
// XDOUT null: the derivatives go through V1; otherwise they also go to XDOUT
// unscaled (an ODE model's F writes there directly; an HDAE model's F_1 part,
// 0 beyond it). Returns 0, or 1 when the model failed.
int drvConsistentDerivatives(double* x, double* hdaeXd, double* xdOut);

// The flags of the model run state the methods read are services of
// methods/services.h; the driver alone sets the anticipation mode.
void drvSetAnticipationMode(int mode);
// The fixed step of the selected method for the sample operator (0: none).
void drvSetFixedStepSize(double step);
int drvDebugFlags();
// Error-norm statistics of the run report (printed with warning 48).
void drvPrintNormStats();

#endif
