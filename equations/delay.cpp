// Time delays, numerical derivatives and transport buffers.
#include "equations/delay.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "driver/msg.h"
#include "source/dsblock5/modelerror.h"

// Keeps time-stamped samples in ring buffers and answers reads between them by linear
// interpolation. Buffers are reached either by an ID returned at creation or by the order of the
// calls, which is recorded during the first evaluation and replayed after dlyRestartCallOrder.
// Delays, numerical derivatives and transport profiles share the same ring record and differ in
// how a sample is stored and read. A ring starts with two samples and keeps at least two, so there
// is always an interval to work on. Both interfaces keep their records in this one process-wide
// state, and each has its own routine to free them.
DelayState delayState = {{}, {}, -1, -1, {}, 0, 0, 1};

namespace {

const char* const kAllocationText =
    "Failed to allocate memory for delay.\n You might decrease the number of delays\n  or the "
    "'double Buffersize=%d;' in korvex/source/dsblock5\n";

// The values are passed as doubles, so a format given here must use %g even for counts. Callers go
// on to index arrays after their checks and rely on this not returning.
[[noreturn]] void failf(const char* format, double a, double b = 0.0, double c = 0.0) {
  char text[600];
  std::snprintf(text, sizeof text, format, a, b, c);
  msgModelError(text);
}

[[noreturn]] void failSizeText(int size, int needed) {
  char text[300];
  std::snprintf(text, sizeof text,
                "A delay buffer of %d samples is too small: it needs at least %d samples.", size,
                needed);
  msgModelError(text);
}

// Sizes and IDs come as doubles: truncated after adding 0.1. Negative
// values (-1 would truncate to 0), values beyond the int range and NaN give
// -1, which every check refuses.
int truncateArgument(double x) {
  // The 0.1 absorbs rounding in a whole number held as a double: 2.9999999 becomes 3.0999999 and
  // gives 3.
  const double v = x + 0.1;
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too. The
  // test must come before the cast, which is undefined for values outside the int range.
  if (!(v >= 0.0 && v < 2147483647.0)) return -1;
  return static_cast<int>(v);
}

// In a ring of 5 slots, slot 4 is followed by slot 0, and slot 0 is preceded by slot 4.
inline int next(const DelayRecord& r, int k) { return k + 1 == r.size ? 0 : k + 1; }
inline int prev(const DelayRecord& r, int k) { return k == 0 ? r.size - 1 : k - 1; }
// Ring distance from the oldest sample.
inline int age(const DelayRecord& r, int k) { return (k - r.first + r.size) % r.size; }
// All slots are in use when the one after the newest is the oldest; no slot is kept free as a
// separator.
inline bool full(const DelayRecord& r) { return next(r, r.last) == r.first; }

// The search position must be the right end of a valid interval.
void keepCurrent(DelayRecord& r) {
  // An age of 0 is the oldest sample, which has no left neighbour. With size 5, first 3 and last
  // 1, the ages of slots 3, 4, 0, 1 are 0 to 3, so current may be 4, 0 or 1, and slots 3 and 2 are
  // replaced by last.
  const int a = age(r, r.current);
  if (a < 1 || a > age(r, r.last)) r.current = r.last;
}

// Allocates the two arrays of R (sizes checked by the caller); the
// allocation failure is a model error.
void allocate(DelayRecord& r, int size) {
  // One block serves both arrays at 16 bytes a sample, times first and values behind them. The
  // samples are not initialised here; each creator fills in a history next.
  double* block = static_cast<double*>(std::malloc(16 * static_cast<size_t>(size)));
  if (block == nullptr) {
    char text[300];
    std::snprintf(text, sizeof text, kAllocationText, size);
    msgModelError(text);
  }
  r = DelayRecord{block, block + size, 0.0, size, 0, 1, 1};
}

void release(DelayRecord& r) {
  // This frees the values as well, since they lie in the same block. Clearing the record leaves
  // null pointers behind.
  std::free(r.time);
  r = DelayRecord{};
}

// Two samples of a constant history: (t0, v), (t1, v).
void constantHistory(DelayRecord& r, double t0, double t1, double v) {
  r.time[0] = t0;
  r.value[0] = v;
  r.time[1] = t1;
  r.value[1] = v;
  r.first = 0;
  r.current = 1;
  r.last = 1;
}

DelayRecord& delayById(double id) {
  const int k = truncateArgument(id);
  if (k < 0 || k > delayState.lastDelayId)
    failf("Delay ID %g is not a created delay (number of delays: %g).", id,
          delayState.lastDelayId + 1);
  return delayState.delays[k];
}

DelayRecord& derivativeById(double id) {
  const int k = truncateArgument(id);
  if (k < 0 || k > delayState.lastDerivativeId)
    failf("Derivative ID %g is not a created derivative (number of derivatives: %g).", id,
          delayState.lastDerivativeId + 1);
  return delayState.derivativeBuffers[k];
}

DelayRecord& delayByOrder(int id) {
  if (id < 0 || id >= delayState.registeredCount)
    failf("Delay %g is not registered by call order (number of registered delays: %g).", id,
          delayState.registeredCount);
  return delayState.orderDelays[id];
}

// Makes slot POS, holding (t, u), the newest sample of the ring.
void putNewest(DelayRecord& r, int pos, double t, double u) {
  // Last must be set before keepCurrent, which measures the valid range up to it. A caller that
  // overwrites the oldest sample has to move first beforehand.
  r.last = pos;
  r.time[pos] = t;
  r.value[pos] = u;
  keepCurrent(r);
}

// Moves r.current forward to the first sample at or after s (to the newest
// when s is beyond all of them).
void advanceTo(DelayRecord& r, double s) {
  keepCurrent(r);
  while (r.current != r.last && s > r.time[r.current]) r.current = next(r, r.current);
}

// Stores (t, u) into a delay ring: samples at or after t are dropped (never
// the oldest one); a full ring loses its oldest sample.
void storeDelaySample(DelayRecord& r, double t, double u) {
  int k = r.last;
  while (k != r.first && r.time[k] >= t) k = prev(r, k);
  // With times 0, 1, 2, 3 and t = 2, the samples at 3 and 2 are dropped and the new one takes the
  // slot after 1. A repeated time therefore replaces the earlier value.
  const int pos = next(r, k);
  // This happens only when the ring is full and nothing was dropped.
  if (pos == r.first) r.first = next(r, r.first);
  putNewest(r, pos, t, u);
}

// Moves r.current so that time[current - 1] < s <= time[current], for s
// within the samples.
void search(DelayRecord& r, double s) {
  // Starts from the previous position, so lookups at nearby times take few steps.
  advanceTo(r, s);
  // The second-oldest sample is the lowest right end that still has a left neighbour, so the
  // backward walk stops there.
  const int second = next(r, r.first);
  while (r.current != second && s <= r.time[prev(r, r.current)]) r.current = prev(r, r.current);
}

// Uses the line through sample k and the one before it, also for s outside them: (1, 10) and (3,
// 20) give 15 at s = 2 and 25 at s = 4. Two samples at the same time give the later value instead
// of a division by zero.
double interpolate(const DelayRecord& r, int k, double s) {
  const int j = prev(r, k);
  const double dt = r.time[k] - r.time[j];
  if (dt == 0.0) return r.value[k];
  return r.value[j] + (r.value[k] - r.value[j]) * (s - r.time[j]) / dt;
}

// Derivative ring: the first sample at a time is kept; a sample earlier than
// the newest goes after the newest older one (never before the oldest).
void storeDerivativeSample(DelayRecord& r, double t, double u) {
  // A repeated evaluation at the newest time changes nothing, unlike in a delay ring, where it
  // replaces the value.
  if (std::fabs(t - r.time[r.last]) <= 1e-11) return;
  int pos;
  if (t > r.time[r.last]) {
    pos = next(r, r.last);
    if (pos == r.first) r.first = next(r, r.first);
  } else {
    int k = r.last;
    while (k != r.first && r.time[k] - 1e-11 >= t) k = prev(r, k);
    // With times 0, 1, 2 and t = 1.5, the sample at 2 is given up and its slot takes the new one.
    pos = next(r, k);
  }
  putNewest(r, pos, t, u);
}

double derivativeSlope(DelayRecord& r, double t) {
  advanceTo(r, t);
  // Beyond the newest sample the interval is stretched to t with the newest value: (0, 0) and (1,
  // 2) read at t = 2 give a slope of 2 / 2 = 1.
  const double T = (r.current == r.last && t > r.time[r.last]) ? t : r.time[r.current];
  const int j = prev(r, r.current);
  return (r.value[r.current] - r.value[j]) / (T - r.time[j]);
}

// The profile of a transport buffer at position p (end values outside).
double profileAt(DelayRecord& r, double p) {
  // The two end tests also ensure that search gets a position strictly inside the samples.
  if (p <= r.time[r.first]) return r.value[r.first];
  if (p >= r.time[r.last]) return r.value[r.last];
  search(r, p);
  return interpolate(r, r.current, p);
}

}  // namespace

// ---------------------------------------------------------------------------
// ID interface.

double dlyCreate(double delayMax, double bufferSize, double startTime, double initialValue) {
  if (delayState.lastDelayId >= dlyMaxDelays - 1)
    failf("The maximum number of delays (= %g) is reached.\nNo more delay memory is available\n",
          dlyMaxDelays);
  const int size = truncateArgument(bufferSize);
  if (size < 2) failSizeText(size, 2);
  DelayRecord& r = delayState.delays[delayState.lastDelayId + 1];
  allocate(r, size);
  // Raised only after the allocation succeeded, so a failed creation does not leave an ID without
  // a buffer.
  ++delayState.lastDelayId;
  r.delayTime = delayMax;
  // For start time 0 and a delay of 2 the samples lie at -1000002 and 0, so reads before the start
  // find the initial value.
  constantHistory(r, startTime - std::fabs(delayMax) - 1000000.0, startTime, initialValue);
  return delayState.lastDelayId;
}

void dlyStoreSample(double id, double t, double u) { storeDelaySample(delayById(id), t, u); }

double dlyReadChecked(double id, double delayTime, double t) {
  DelayRecord& r = delayById(id);
  r.delayTime = delayTime;
  const double s = t - delayTime;
  // The time asked for is newer than all samples, as with a negative delay; the last interval is
  // extended in a straight line.
  if (s > r.time[r.last]) return interpolate(r, r.last, s);
  if (s < r.time[r.first]) {
    char text[600];
    std::snprintf(text, sizeof text,
                  "Extrapolation to past occured in Delay-Block No. %d: \nBuffersize(=%g) too "
                  "small or DelayTime(=%g sec) too big\nfor chosen simulation settings\nYou might "
                  "increase the double Buffersize=... in korvex/source/dsblock5",
                  truncateArgument(id), static_cast<double>(r.size), delayTime);
    msgModelError(text);
  }
  search(r, s);
  return interpolate(r, r.current, s);
}

double dlyEvaluate(double id, double delayTime, double t, double u) {
  // Storing first makes u at time t the newest sample, so a delay of 0 reads back the input just
  // given.
  dlyStoreSample(id, t, u);
  return dlyReadChecked(id, delayTime, t);
}

double dlyCreateDerivative(double t, double initialValue) {
  if (delayState.lastDerivativeId >= dlyMaxDelays - 1)
    failf(
        "The maximum number of derivatives (= %g) is reached.\nNo more delay memory is "
        "available\n",
        dlyMaxDelays);
  DelayRecord& r = delayState.derivativeBuffers[delayState.lastDerivativeId + 1];
  allocate(r, dlyDerivativeSize);
  ++delayState.lastDerivativeId;
  // Both samples hold the same value, so the slope is 0 until a different one is stored.
  constantHistory(r, t - 1000000.0, t, initialValue);
  return delayState.lastDerivativeId;
}

void dlyDerivativeStore(double id, double t, double u) {
  storeDerivativeSample(derivativeById(id), t, u);
}

double dlyDerivativeSlope(double id, double t) { return derivativeSlope(derivativeById(id), t); }

double dlyDerivativeEvaluate(double id, double t, double u) {
  dlyDerivativeStore(id, t, u);
  return dlyDerivativeSlope(id, t);
}

double dlyCreatePrefilled(double bufferSize, double x0, double initialValue) {
  const int size = truncateArgument(bufferSize);
  const int n = size / 10;
  if (size < n + 4) failSizeText(size, n + 4);
  // Used for the ID and the memory; the history it writes is replaced below.
  const double id = dlyCreate(1.0, bufferSize, x0 + 1.0, initialValue);
  DelayRecord& r = delayState.delays[static_cast<int>(id)];
  int k = 0;
  r.time[k++] = x0;
  r.time[k++] = x0 + 1e-9;
  // For size 20 and x0 = 0, n is 2 and the times are 0, 1e-9, 0.25, 0.75, 1 - 1e-9 and 1: n + 4
  // samples, the last in slot n + 3.
  for (int i = 0; i < n; ++i) r.time[k++] = x0 + (i + 0.5) / n;
  r.time[k++] = x0 + 1.0 - 1e-9;
  r.time[k++] = x0 + 1.0;
  for (int i = 0; i < k; ++i) r.value[i] = initialValue;
  r.first = 0;
  r.current = 1;
  r.last = n + 3;
  return id;
}

// The ring holds a profile over position, covering x to x + 1. With positive set, in0 enters at
// the left end x; otherwise in1 enters at x + 1, and the code mirrors the first case.
void dlyStore(double in0, double in1, double x, int positive, double id) {
  DelayRecord& r = delayById(id);
  // A new sample is added only if the end sample's neighbour is at least this far away; otherwise
  // the end sample itself is moved. For size 100 the gap is 0.007, so a neighbour 0.004 away leads
  // to a move.
  const double gap = 0.7 / r.size;
  if (positive) {
    const int o = r.first;
    if (r.time[o] == x) {
      r.value[o] = in0;
    } else if (r.time[o] > x && r.time[next(r, o)] - x >= gap) {
      // Room is made at the opposite end before first moves, because in a full ring the slot
      // before first is the newest sample.
      if (full(r)) r.last = prev(r, r.last);
      r.first = prev(r, r.first);
      r.time[r.first] = x;
      r.value[r.first] = in0;
    } else {
      // Drop the samples left of x from the old end (two samples stay);
      // the newest of them, or the oldest sample, takes (x, in0).
      int k = r.first;
      while (next(r, k) != r.last && r.time[next(r, k)] < x) k = next(r, k);
      r.first = k;
      r.time[k] = x;
      r.value[k] = in0;
    }
  } else {
    const double xe = x + 1.0;
    const int o = r.last;
    if (r.time[o] == xe) {
      r.value[o] = in1;
    } else if (r.time[o] < xe && xe - r.time[prev(r, o)] >= gap) {
      if (full(r)) r.first = next(r, r.first);
      r.last = next(r, r.last);
      r.time[r.last] = xe;
      r.value[r.last] = in1;
    } else {
      // Samples beyond xe are dropped from the new end, leaving at least two; the one the walk
      // stops at is then overwritten with the new end.
      int k = r.last;
      while (prev(r, k) != r.first && r.time[prev(r, k)] > xe) k = prev(r, k);
      r.last = k;
      r.time[k] = xe;
      r.value[k] = in1;
    }
  }
  keepCurrent(r);
}

void dlyRead(double in0, double in1, double x, int positive, double id, double* out0,
             double* out1) {
  DelayRecord& r = delayById(id);
  if (positive) {
    *out0 = in0;
    *out1 = profileAt(r, x + 1.0);
  } else {
    *out1 = in1;
    *out0 = profileAt(r, x);
  }
}

void dlyStoreAndRead(double in0, double in1, double x, int positive, double id, double* out0,
                     double* out1) {
  // The store must come first so that the read sees the profile with its end at the current x.
  dlyStore(in0, in1, x, positive, id);
  dlyRead(in0, in1, x, positive, id, out0, out1);
}

void dlyFreeAll() {
  for (int k = 0; k <= delayState.lastDelayId; ++k) release(delayState.delays[k]);
  for (int k = 0; k <= delayState.lastDerivativeId; ++k) release(delayState.derivativeBuffers[k]);
  delayState.lastDelayId = -1;
  delayState.lastDerivativeId = -1;
}

// ---------------------------------------------------------------------------
// Call-order interface.

int dlyRegisterByOrder(double delayTime, double bufferSize, double initialValue) {
  DelayState& s = delayState;
  // In replay the buffer size and the initial value are ignored and only the delay time is
  // updated. With three registered delays successive calls return 0, 1, 2, 0, so each evaluation
  // has to make its calls in the same order.
  if (!s.registering) {
    if (s.registeredCount == 0)
      msgModelError(
          "A delay is called by call order, but no delay was registered in the first "
          "evaluation.");
    const int id = s.callPosition;
    s.orderDelays[id].delayTime = delayTime;
    if (++s.callPosition >= s.registeredCount) s.callPosition = 0;
    return id;
  }
  if (delayTime < -100.0) {
    msgLine("Extrapolation limit into future exeeded; DelayTime < -100s");
    delayTime = -100.0;
  }
  // Past the last record the registrations would overwrite buffer 0.
  if (s.registeredCount >= dlyMaxOrderDelays)
    msgModelError("Maximum number of delays (maxid) exeeded");
  const int size = truncateArgument(bufferSize);
  if (size < 2) failSizeText(size, 2);
  const int id = s.registeredCount;
  DelayRecord& r = s.orderDelays[id];
  allocate(r, size);
  r.delayTime = delayTime;
  constantHistory(r, -1.0, 0.0, initialValue);
  ++s.registeredCount;
  s.callPosition = s.registeredCount;
  return id;
}

void dlyStoreByOrder(int id, double t, double u) { storeDelaySample(delayByOrder(id), t, u); }

double dlyReadWarn(int id, double t) {
  DelayRecord& r = delayByOrder(id);
  const double s = t - r.delayTime;
  int k;
  if (s > r.time[r.last]) {
    std::printf("Warning: Extrapolation to future %g at time %g \n", s, t);
    k = r.last;
  } else if (s < r.time[r.first]) {
    // Reads before the oldest sample are silent while the time asked for is not above 0.
    if (s > 0) std::printf("Warning: Extrapolation to past %g at %g \n", s, t);
    k = next(r, r.first);
  } else {
    search(r, s);
    k = r.current;
  }
  const double a = r.value[prev(r, k)], b = r.value[k];
  const double v = interpolate(r, k, s);
  // Limits the result to the two values of the interval, so extrapolation cannot run away: (1, 10)
  // and (2, 20) read at 3 would give 30 and return 20.
  const double lo = a < b ? a : b, hi = a < b ? b : a;
  return v < lo ? lo : (v > hi ? hi : v);
}

double dlyEvaluateByOrder(double delayTime, double t, double u, double bufferSize) {
  // On registration u also becomes the initial value, so the first read returns the current input.
  const int id = dlyRegisterByOrder(delayTime, bufferSize, u);
  dlyStoreByOrder(id, t, u);
  return dlyReadWarn(id, t);
}

void dlyDerivativeStoreByOrder(int id, double t, double u) {
  storeDerivativeSample(delayByOrder(id), t, u);
}

double dlyDerivativeSlopeByOrder(int id, double t) { return derivativeSlope(delayByOrder(id), t); }

double dlyDerivativeByOrder(double t, double u) {
  // Derivatives take their place in the same call sequence as delays and share the records and the
  // limit.
  const int id = dlyRegisterByOrder(0.0, dlyDerivativeSize, u);
  dlyDerivativeStoreByOrder(id, t, u);
  return dlyDerivativeSlopeByOrder(id, t);
}

void dlyRestartCallOrder() {
  // From now on a call is matched to an existing record instead of creating one.
  delayState.registering = 0;
  delayState.callPosition = 0;
}

void dlyFreeByOrder() {
  for (int k = 0; k < delayState.registeredCount; ++k) release(delayState.orderDelays[k]);
  delayState.registeredCount = 0;
  delayState.callPosition = 0;
  // Opens registration again, so the next evaluation builds a new sequence from record 0.
  delayState.registering = 1;
}
