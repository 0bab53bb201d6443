// Time events, the sample() operator, terminate(), the re-initialisation
// request, memory accessors for external functions and the start time, as
// generated model code calls them during an evaluation.
//
// Sample instances are numbered from 0 (instance k uses the model's
// sampleCounters[k], model/dsmodel.h). Times are model times in seconds.
#ifndef VANTREL_SOURCE_DSBLOCK5_TIMEEVENTS_H
#define VANTREL_SOURCE_DSBLOCK5_TIMEEVENTS_H

// A time of 1e30 or more means "no event".
constexpr double evtNoEvent = 1e30;
// What the start and event wrappers put into nextTimeEvent before they
// call the model.
constexpr double evtNoEventReset = 1e37;

// Process-wide time-event state.
struct TimeEventState {
  // Time of the next time event requested by the model (>= 1e30: none).
  // The start and event wrappers reset it to 1e37 before they call the model
  // entry and hand it to the driver as TEVENT(1) afterwards.
  double nextTimeEvent;
  // The smallest registered time since nextTimeEvent was last "none".
  double timeEventCandidate;
  // The largest |start| of all sample instances initialised so far; it
  // scales the time tolerances.
  double sampleTimeScale;
};
extern TimeEventState timeEvents;

// nextTimeEvent := 1e37, timeEventCandidate := 1e37, sampleTimeScale := 0.
void evtTimeEventsReset();

// modelState.modelStartTime (the model time at the last initialisation).
double evtStartTime();

// Registers T as a time-event candidate. Candidates closer than
// (|T| + sampleTimeScale) * 6 * 2^-52 to the smallest candidate are merged;
// the event is then taken at the latest of the merged times.
void evtRegisterTimeEvent(double t);

// ceil((t - start) / interval) as a double.
double evtSampleCount(double t, double start, double interval);

// The sample(start, interval) operator of instance K.
//   mode  0 normal, 1 initialisation of the instance, 2 answer 0 at once
//         (the model passes Initial)
//   event 0: answer 0 (the model passes Event)
// Returns 1 at a sample instant, else 0; registers the next instant as a
// time event. Model errors: interval <= 0 ("Sample did not have positive
// sample interval"); an instance outside the model's sample instances.
int evtSample(double time, double start, double interval, int k, int mode, int event);
// Older form: no interval check, no mode 2, counts in sampleCounters itself.
int evtSampleLegacy(double time, double start, double interval, int k, int mode, int event);

// terminate(MESSAGE): unless modelStatus is already -999, prints
// "Simulation successfully terminated" and MESSAGE, modelStatus := -999.
void evtTerminate(const char* message);
// Requests a re-initialisation: modelStatus := -998.
void evtRequestReinit();

// Memory accessors of external functions: MEMORY must not be 1 x 1
// (model errors "Memory argument to getMemory must be a vector." and
// "Memory argument to putMemory must be a vector.").
double getMemory(double* memory, int rows, int columns);
// Stores VALUE into MEMORY[0] when FLAG != 0; returns 0.0.
double putMemory(int flag, double* memory, int rows, int columns, double value);

#endif
