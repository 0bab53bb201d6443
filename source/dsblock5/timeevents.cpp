// Time events, samples, terminate, re-initialisation request, memory
// accessors and the start time.
#include "source/dsblock5/timeevents.h"

#include <cmath>
#include <cstdio>

#include "driver/msg.h"
#include "model/dsmodel.h"
#include "model/mdlentry.h"
#include "source/dsblock5/anticipation.h"
#include "source/dsblock5/modelerror.h"

double evtStartTime() { return modelState.modelStartTime; }

void evtRegisterTimeEvent(double t) {
  TimeEventState& te = timeEvents;
  const double tol = (std::fabs(t) + te.sampleTimeScale) * 1.3322676295501878e-15;
  if (te.nextTimeEvent >= evtNoEvent) te.timeEventCandidate = te.nextTimeEvent;
  if (t >= te.nextTimeEvent + tol) return;  // clearly after the pending event
  if (t < te.timeEventCandidate) {
    te.timeEventCandidate = t;
    if (t + tol < te.nextTimeEvent) te.nextTimeEvent = t;
  } else if (t <= te.timeEventCandidate + tol && t > te.nextTimeEvent) {
    // Merged with the smallest candidate: take the event at the later time.
    te.nextTimeEvent = t;
  }
}

double evtSampleCount(double t, double start, double interval) {
  return std::ceil((t - start) / interval);
}

namespace {

// The model's counters of instance K; a model error for an instance the
// model does not have.
void checkInstance(int k) {
  if (k < 0 || k >= modelDefinition.nSamples || modelDefinition.sampleCounters == nullptr) {
    char text[200];
    std::snprintf(text, sizeof text, "Sample instance %d is not defined by the model.", k);
    msgModelError(text);
  }
}

}  // namespace

namespace {

// The sample operator of instance K. LEGACY: the older form, which counts
// in the committed counter itself and has no interval check and no mode 2.
int sampleOperator(double time, double start, double interval, int k, int mode, int event,
                   bool legacy) {
  if (!legacy && !(interval > 0.0)) msgModelError("Sample did not have positive sample interval");
  checkInstance(k);
  double* counters = modelDefinition.sampleCounters;
  double* counting = legacy ? counters : modelDefinition.sampleCountersNext;
  if (mode != 0) {
    if (mode == 2 && !legacy) return 0;
    timeEvents.sampleTimeScale = std::fmax(timeEvents.sampleTimeScale, std::fabs(start));
    counters[k] = evtSampleCount(time > start ? time : start, start, interval);
  }
  if (event == 0) return 0;
  double next = start + interval * counters[k];
  const double tol = (std::fabs(time) + timeEvents.sampleTimeScale) * 5e-14;
  if (time - tol - std::fmax(2.0 * anticipationStep, fixedStepSize) > next) {
    // The counter lags behind (a jump in time): re-synchronise it.
    counters[k] = evtSampleCount(time - tol, start, interval);
    next = start + interval * counters[k];
  }
  counting[k] = counters[k];
  int result = 0;
  if (time + tol >= next) {
    counting[k] += 1.0;
    next = start + interval * counting[k];
    result = 1;
  }
  evtRegisterTimeEvent(next);
  return result;
}

}  // namespace

int evtSample(double time, double start, double interval, int k, int mode, int event) {
  return sampleOperator(time, start, interval, k, mode, event, false);
}

int evtSampleLegacy(double time, double start, double interval, int k, int mode, int event) {
  return sampleOperator(time, start, interval, k, mode, event, true);
}

void evtTerminate(const char* message) {
  if (modelState.modelStatus == mdlStatusTerminate) return;
  msgLine("Simulation successfully terminated");
  msgLine(message ? message : "");
  modelState.modelStatus = mdlStatusTerminate;
}

void evtRequestReinit() { modelState.modelStatus = mdlStatusReinit; }

double getMemory(double* memory, int rows, int columns) {
  if (rows == 1 && columns == 1) msgModelError("Memory argument to getMemory must be a vector.");
  return memory[0];
}

double putMemory(int flag, double* memory, int rows, int columns, double value) {
  if (rows == 1 && columns == 1) msgModelError("Memory argument to putMemory must be a vector.");
  if (flag != 0) memory[0] = value;
  return 0.0;
}
