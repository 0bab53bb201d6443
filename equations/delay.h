// Time delays, numerical derivatives and transport buffers of model code.
//
// Every buffer is a ring of (time, value) samples with a search position, so
// that a read near the previous one costs a few comparisons. Two interfaces:
// - by ID: the model creates each buffer once (dlyCreate...) and passes the
//   returned ID on every call; IDs and sizes come as doubles and are
//   truncated after adding 0.1. IDs count from 0.
// - by call order: during the registering pass (after program start or
//   dlyFreeByOrder) every call registers a new buffer; dlyRestartCallOrder
//   ends that pass, and from then on the calls meet the same buffers in the
//   same order, the position wrapping after the last one.
// The two interfaces keep their buffers apart: the ID delays and transport
// buffers in `delays`, the ID derivative buffers in `derivativeBuffers`,
// the call-order buffers in `orderDelays`.
//
// Failures of the ID interface (limits, sizes, unknown IDs, extrapolation
// into the past) and of the call-order limits are model errors
// (msgModelError, never returns). The call-order reads only warn, on
// standard output.
#ifndef VANTREL_EQUATIONS_DELAY_H
#define VANTREL_EQUATIONS_DELAY_H

#include <cstdint>

// One ring buffer. Indices move around the ring: the successor of size - 1
// is 0. The samples first .. last (in ring order) are valid, their times
// strictly increasing.
struct DelayRecord {
  double* time;      // size sample times (one allocation holds both arrays)
  double* value;     // size sample values
  double delayTime;  // stored by the reading calls
  int32_t size;      // samples the ring holds
  int32_t first;     // oldest sample
  int32_t current;   // search position: right end of the interval used last
  int32_t last;      // newest sample
};

enum {
  dlyMaxDelays = 2000,       // ID delays and transport buffers; ID derivatives
  dlyMaxOrderDelays = 1000,  // buffers registered by call order
  dlyDerivativeSize = 5      // samples of a derivative buffer
};

struct DelayState {
  DelayRecord delays[dlyMaxDelays];
  DelayRecord derivativeBuffers[dlyMaxDelays];
  int32_t lastDelayId;       // -1 when none
  int32_t lastDerivativeId;  // -1 when none
  DelayRecord orderDelays[dlyMaxOrderDelays];
  int32_t callPosition;     // 0 at start
  int32_t registeredCount;  // 0 at start
  int32_t registering;      // 1 at start: the first pass registers buffers
};
extern DelayState delayState;

// ---------------------------------------------------------------------------
// ID interface.

// A delay buffer of truncate(bufferSize + 0.1) >= 2 samples describing the
// constant history initialValue: samples (startTime - |delayMax| - 1e6) and
// startTime. Returns the ID (0..1999).
double dlyCreate(double delayMax, double bufferSize, double startTime, double initialValue);
// Stores (t, u) and returns the value at t - delayTime.
double dlyEvaluate(double id, double delayTime, double t, double u);
// Stores (t, u): samples at or after t are dropped first; a full ring loses
// its oldest sample.
void dlyStoreSample(double id, double t, double u);
// The value at t - delayTime by linear interpolation (after the newest
// sample: extrapolated from the two newest). Before the oldest sample: the
// model error on extrapolation to the past.
double dlyReadChecked(double id, double delayTime, double t);

// A derivative buffer of 5 samples: (t - 1e6, initialValue), (t,
// initialValue). Returns its ID (0..1999).
double dlyCreateDerivative(double t, double initialValue);
// dlyDerivativeStore, then dlyDerivativeSlope.
double dlyDerivativeEvaluate(double id, double t, double u);
// Stores (t, u); a sample within 1e-11 of the newest time is not stored.
void dlyDerivativeStore(double id, double t, double u);
// Difference quotient of the interval reaching t (the newest time replaced
// by t when t is later).
double dlyDerivativeSlope(double id, double t);

// Transport buffer: a profile of (position, value) samples over x .. x + 1.
// n = truncate(bufferSize + 0.1) / 10 interior samples; the buffer must hold
// n + 4 samples. Returns the ID (shares the delay IDs).
double dlyCreatePrefilled(double bufferSize, double x0, double initialValue);
// positive != 0: (x, in0) becomes the oldest sample, else (x + 1, in1) the
// newest one.
void dlyStore(double in0, double in1, double x, int positive, double id);
// positive != 0: out0 := in0, out1 := the profile at x + 1; else out1 :=
// in1, out0 := the profile at x. Outside the samples: the end value.
void dlyRead(double in0, double in1, double x, int positive, double id, double* out0, double* out1);
void dlyStoreAndRead(double in0, double in1, double x, int positive, double id, double* out0,
                     double* out1);

// Frees every ID buffer (delays, transport and derivative buffers); both
// last IDs := -1. Called by the model's reset before every run.
void dlyFreeAll();

// ---------------------------------------------------------------------------
// Call-order interface (IDs are 0-based positions in the call order).

// Registering: a delay time below -100 is replaced by -100 (with a line);
// the 1001st registration is a model error; the buffer of
// truncate(bufferSize + 0.1) >= 2 samples holds (-1, initialValue),
// (0, initialValue). Otherwise the buffer at the current position gets the
// delay time. Returns the buffer's position; the position advances.
int dlyRegisterByOrder(double delayTime, double bufferSize, double initialValue);
// Register with initial value u, store (t, u), read with warnings.
double dlyEvaluateByOrder(double delayTime, double t, double u, double bufferSize);
void dlyStoreByOrder(int id, double t, double u);
// The value at t - delayTime, limited to the two sample values of the
// interval used; reads outside the samples use the end interval and warn on
// standard output (reads before time 0 are the initial history, silently).
double dlyReadWarn(int id, double t);
// Register a 5-sample buffer (delay 0, initial value u), store with merging,
// slope.
double dlyDerivativeByOrder(double t, double u);
void dlyDerivativeStoreByOrder(int id, double t, double u);
double dlyDerivativeSlopeByOrder(int id, double t);
// Ends the registering pass; call position := 0.
void dlyRestartCallOrder();
// Frees the registered buffers; position and count 0; registering again.
void dlyFreeByOrder();

#endif
