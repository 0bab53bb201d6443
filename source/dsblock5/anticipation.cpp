// Event anticipation for fixed-step methods.
#include "source/dsblock5/anticipation.h"

#include <cmath>
#include <cstring>

#include "model/mdlentry.h"
#include "source/dsblock5/timeevents.h"

// Predicts events from past indicator values and the next time event, and scales two successive
// steps so that the first ends near the event. Each evaluation measures the step if needed, shifts
// the histories when time has advanced, and makes a new decision once the previous window has
// passed. The state lives in static storage between calls, so evaluations must follow in time
// order after an initial one.
int anticipationMode = 0;
double anticipationScale = 1.0;
double anticipationStep = 0.0;
double fixedStepSize = 0.0;
const RelationMemory* anticipationRelations = nullptr;

namespace {

// At most 44 indicators are used, an even number, so both partners of a pair stay inside the
// arrays.
enum { kHistory = 45 };

struct AnticipationState {
  double lastEventTime;
  double previousTime;        // time of the previous evaluation
  double beforePreviousTime;  // time of the one before
  double stepStart;
  double q, qPrev;  // current and previous step in units of the step h
  double windowLo, windowHi;
  double factor;  // f of the last decision
  double scale;   // 2 - f, for the lengthened step
  // Indicator values now and one, two, three time points back.
  double z0[kHistory], z1[kHistory], z2[kHistory], z3[kHistory];
};
AnticipationState as;

void resetScalars(double t) {
  anticipationStep = 0.0;
  // The far future keeps the step unmeasured until an event has been recorded.
  as.lastEventTime = 1e30;
  as.previousTime = -1e30;
  as.beforePreviousTime = t;
  as.stepStart = t;
  as.q = as.qPrev = 1.0;
  as.windowLo = as.windowHi = -1e30;
  as.factor = 1.0;
  as.scale = 1.0;
}

bool evaluated(int relation) {
  return anticipationRelations && anticipationRelations[relation].evaluated != 0;
}

// The predicted crossing of indicator k in units of the step, or 0 when
// none is predicted within 2.4 steps.
double crossing(const double* z, int k) {
  const double y = z[k];
  const double d = (y - as.z1[k]) / as.q;
  const int pair = 2 * (k / 2);
  // Passing the first test means d is nonzero and opposite in sign to y, so the division below is
  // defined. Partners of unequal sign, or a zero, give no prediction.
  if (!((y + 2.0 * (1.2 * d)) * y < 0.0) || !evaluated(k / 2 + 1) || !(z[pair] * z[pair + 1] > 0.0))
    return 0.0;
  double c = -y / d + 0.19999999999999996;
  const double z1 = as.z1[k], z2 = as.z2[k], z3 = as.z3[k];
  const bool turning = (z1 <= 0.0 && z2 < z1) || (z1 > 0.0 && z2 > z1);
  // Taken when the indicator was already nearing zero one interval earlier. For values 2.5, 1.5,
  // 0.5 at unit spacing the linear estimate is 0.7, and the quadratic replaces it with 0.54.
  if (as.beforePreviousTime > -1e30 && turning) {
    // Quadratic through (0, y), (-q, z1), (-(q + qPrev), z2).
    const double q = as.q, S = as.q + as.qPrev;
    const double D = q * S * as.qPrev;
    const double B = ((z1 - y) * S * S - (z2 - y) * q * q) / D;
    const double A4 = 4.0 * y * (((z2 - y) * q + (z1 - y) * (-S)) / D);
    const bool kept = (z1 <= 0.0 && z2 <= z3) || (z1 > 0.0 && z3 <= z2);
    const double w = kept ? 0.7 : 0.4;
    // Neither weighting raises disc above the plain B * B - A4, so the root is never predicted
    // earlier than the unweighted one.
    const double disc = A4 <= 0.0 ? B * B - (1.0 - w) * A4 : B * B - (1.0 + w) * A4;
    if (disc >= 0.0) {
      const double sigma = B > 0.0 ? 1.0 : -1.0;
      const double root = disc == 0.0 ? 0.0 : std::sqrt(disc);
      // Giving root the sign of B avoids cancellation and selects the root nearest to now.
      const double r = -(2.0 * y) / (-B - sigma * root) + 0.040000000000000036;
      if (r > -0.5 && r < 2.5) c = r;
    }
  }
  return c;
}

}  // namespace

void evtAnticipateFixedStep(double t, int initial, int event, const double* z, int nCross,
                            double* f, int nScaled) {
  int nz = 2 * nCross;
  if (nz > kHistory - 1) nz = kHistory - 1;
  if (nz < 0) nz = 0;
  if (initial) resetScalars(t);
  double& h = anticipationStep;
  // Must precede the update of lastEventTime, or an event call would compare t with itself.
  if (h == 0.0 && t > as.lastEventTime) h = t - as.lastEventTime;
  if (event) as.lastEventTime = t;
  // Repeated evaluations at one time only refresh z0; shifting then would fill the history with
  // copies of the same point.
  if (t > as.previousTime) {
    as.beforePreviousTime = as.previousTime;
    as.qPrev = as.q;
    if (h != 0.0) {
      if (as.windowLo <= t && t < as.windowHi)
        as.q = (as.windowLo - as.stepStart) / h;
      else
        as.q = (t - as.stepStart) / h;
    }
    const size_t bytes = sizeof(double) * static_cast<size_t>(nz);
    // Oldest first, otherwise the newest values would overwrite all the older ones.
    std::memcpy(as.z3, as.z2, bytes);
    std::memcpy(as.z2, as.z1, bytes);
    std::memcpy(as.z1, as.z0, bytes);
  }
  for (int k = 0; k < nz; ++k) as.z0[k] = evaluated(k / 2 + 1) ? z[k] : 0.0;

  if (h != 0.0 && t >= as.windowHi) {
    double factor = 0.0;
    const double tev = (timeEvents.nextTimeEvent - t) / h;
    if (tev > 0.0 && tev < 2.0) factor = tev;
    for (int k = 0; k < nz; ++k) {
      const double c = crossing(z, k);
      // The largest candidate below two steps wins: 0.3 and 0.8 give 0.8.
      if (c > 0.0 && c < 2.0 && c > factor) factor = c;
    }
    as.factor = factor;
    // An event one step or more away needs no scaling yet; 1.4 now leaves a regular step, after
    // which the decision is repeated.
    if (factor == 1e30 || factor == 0.0 || factor >= 1.0) {
      as.scale = 1.0;
      as.windowLo = as.windowHi = t;
    } else {
      as.scale = 2.0 - factor;
      // With factor 0.6 the steps are 0.6 h and 1.4 h, together 2 h. The bounds lie just before
      // the grid points so that rounding in t does not miss them.
      as.windowLo = t + 0.9999999999 * h;
      as.windowHi = t + 1.9999999999 * h;
    }
  }
  as.previousTime = t;
  as.stepStart = t;
  anticipationScale = 1.0;
  if (t < as.windowLo) {
    anticipationScale = as.factor;
    for (int i = 0; i < nScaled; ++i) f[i] *= as.factor;
  } else if (t < as.windowHi) {
    anticipationScale = as.scale;
    for (int i = 0; i < nScaled; ++i) f[i] *= as.scale;
    as.stepStart = as.windowLo;
  }
}

// Leaves the histories and anticipationRelations as they are.
void evtAnticipationReset() {
  anticipationMode = 0;
  anticipationScale = 1.0;
  fixedStepSize = 0.0;
  resetScalars(0.0);
}

void evtAnticipationClearHistories() {
  std::memset(as.z0, 0, sizeof as.z0);
  std::memset(as.z1, 0, sizeof as.z1);
  std::memset(as.z2, 0, sizeof as.z2);
  std::memset(as.z3, 0, sizeof as.z3);
}
