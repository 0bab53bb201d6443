// Relation decisions with hysteresis and event-epsilon adaptation.
#include "equations/evt.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "driver/msg.h"
#include "equations/las.h"

namespace {

// Decides relations, roundings, Boolean changes and crossing statuses for event handling,
// reporting changes through discreteChanged and, when debug asks, in the log. Both relation
// routines take their result from decide and differ in how they set the hysteresis that the next
// decision subtracts; evtRelationLatched wraps evtRelation with a trial run on copies. The two
// crossing routines share one status update and one placement of the bounds. Nothing is remembered
// here: values, hysteresis and flags live in the caller's variables and must persist from call to
// call.
void logDecision(const char* relText, const char* exprText, int result, double v) {
  char line[1000];
  snprintf(line, sizeof line, "Expression %.400s became %s ( %.400s = %g )", relText,
           result ? "true" : "false", exprText, v);
  msgLine(line);
}

// Steps 1 to 4 of a decision: the crossing value against the hysteresis,
// the raw result, the side epsilon and the (possibly inverted) result.
struct Decision {
  bool negativeSide;  // s: the hysteresis sign below is negative
  int result;
};

// Example with direction 0 and eps 0.001: v = 0.5 gives raw 1 and side epsilon -0.001. Once that
// is the hysteresis, the next call tests v + 0.001 > 0, so v = -0.0005 still counts as true and v
// = -0.001 becomes false.
Decision decide(double v, double hysteresis, double eps, int evaluated, int direction, int negate,
                double* sideEpsilon) {
  const double w = evaluated != 0 ? v - hysteresis : v;
  const int raw = direction == 0 ? (w > 0) : (w < 0);
  // True for a met "v > 0" and an unmet "v < 0": both lie on the upper side, which a negative
  // hysteresis extends downwards. Negate comes later so that it cannot flip this sign.
  const bool s = raw != direction;
  *sideEpsilon = s ? -eps : eps;
  Decision d;
  d.negativeSide = s;
  d.result = negate != 0 ? !raw : raw;
  return d;
}

// Hysteresis of a relation decided for the first time.
double firstHysteresis(double v, double eps, double sideEpsilon) {
  // Far from the switch the band shrinks to a millionth: with eps 0.001, |v| = 0.2 gives 1e-9,
  // while |v| = 0.05 gives the full 0.001.
  return std::fabs(v) >= 100 * eps ? sideEpsilon * 1e-6 : sideEpsilon;
}

// The result serves as a %.*s precision, so at most 400 characters of the name are read and a
// negative length prints nothing.
int boundedLength(int nameLength) {
  return nameLength < 0 ? 0 : (nameLength > 400 ? 400 : nameLength);
}

void logIfAsked(const char* relText, const char* exprText, int result, int previous, double v,
                int initial, int debug, int evaluated) {
  if ((debug & 2) == 0) return;
  // During initialisation bit 0x4 is needed too, and repeated decisions with the same result stay
  // silent.
  if (initial == 0 || ((debug & 4) != 0 && (evaluated == 0 || result != previous)))
    logDecision(relText, exprText, result, v);
}

}  // namespace

void evtRelation(const char* relText, const char* exprText, int* value, double* hysteresis,
                 double* sideEpsilon, double eps, double v, int initial, int debug,
                 int* discreteChanged, int direction, int negate, int evaluated, double limit,
                 int adapt) {
  const Decision d = decide(v, *hysteresis, eps, evaluated, direction, negate, sideEpsilon);
  const int previous = *value;
  // An unchanged result outside initialisation ends here. Only a first decision may still adjust
  // the hysteresis; later ones leave it alone, so widening happens on switches and not on mere
  // re-evaluation.
  if (d.result == previous) {
    if (initial == 0) {
      if (evaluated == 0) {
        if (std::fabs(v) < eps)
          *hysteresis = *sideEpsilon;
        else if (std::fabs(v) > limit && std::fabs(v) > 100 * eps)
          *hysteresis = *sideEpsilon * 1e-6;
      }
      *value = d.result;
      return;
    }
  } else if (initial == 0) {
    *discreteChanged = 1;
  }
  const double sign = d.negativeSide ? -1.0 : 1.0;
  if (evaluated == 0) {
    *hysteresis = firstHysteresis(v, eps, *sideEpsilon);
  } else if (std::fabs(v) >= limit || adapt == 0) {
    *hysteresis = sign * std::fmax(std::fabs(*hysteresis), eps);
  } else {
    // Each pass multiplies the band by ten up to limit, never below eps. With eps 1e-4, limit 5e-3
    // and |hysteresis| 1e-4, successive switches give 1e-3, then 5e-3, and stay there.
    const double m = std::fmax(eps, std::fmin(limit, 10 * std::fabs(*hysteresis)));
    *hysteresis = sign * m;
    if (m > eps && (debug & 2) != 0) {
      char line[600];
      snprintf(line, sizeof line, "Warning: Event epsilon of %.400s increased to %g.\n", relText,
               m);
      msgLine(line);
    }
  }
  logIfAsked(relText, exprText, d.result, previous, v, initial, debug, evaluated);
  *value = d.result;
}

void evtRelationPlain(const char* relText, const char* exprText, int* value, double* hysteresis,
                      double* sideEpsilon, double eps, double v, int initial, int debug,
                      int* discreteChanged, int direction, int negate, int evaluated) {
  const Decision d = decide(v, *hysteresis, eps, evaluated, direction, negate, sideEpsilon);
  const int previous = *value;
  // Unlike evtRelation, an unchanged result outside initialisation leaves the hysteresis alone
  // even on the first decision.
  if (d.result != previous || initial != 0) {
    if (d.result != previous && initial == 0) *discreteChanged = 1;
    *hysteresis = evaluated == 0 ? firstHysteresis(v, eps, *sideEpsilon) : *sideEpsilon;
    logIfAsked(relText, exprText, d.result, previous, v, initial, debug, evaluated);
  }
  *value = d.result;
}

void evtRoundedChange(const char* text, double (*fn)(double), double arg, double* previous,
                      double* output, int initial, int debug, int* discreteChanged) {
  const double rounded = fn(arg);
  *output = rounded;
  if (rounded != *previous) {
    if (initial == 0) *discreteChanged = 1;
    if ((debug & 2) != 0) {
      char line[600];
      snprintf(line, sizeof line, "Expression %.400s became %g ( unrounded = %.12g )", text,
               rounded, arg);
      msgLine(line);
    }
  }
  *previous = rounded;
}

void evtBooleanChange(const char* name, int* previous, const int* current, int debug,
                      int* discreteChanged, int nameLength) {
  // Truth values are compared, so 1 against 2 is no change. There is no initial flag: a change
  // during initialisation sets discreteChanged as well.
  if ((*previous != 0) != (*current != 0)) {
    *discreteChanged = 1;
    if ((debug & 2) != 0) {
      char line[600];
      const int len = boundedLength(nameLength);
      snprintf(line, sizeof line, "Variable %.*s changed to %s", len, name,
               *current != 0 ? "true." : "false.");
      msgLine(line);
    }
  }
  *previous = *current;
}

int evtRelationLatched(const char* relText, const char* exprText, int* state, double* hysteresis,
                       double* sideEpsilon, double eps, double v, double* crossing, int initial,
                       int commit, int latch, int debug, int* discreteChanged, int direction,
                       int negate, int* evaluated, double limit, int adapt) {
  const int held = *state & 1;
  const bool near = std::fabs(v) < 0.1;
  // The decision first without effects (evtRelation writes only through
  // its pointers), so that a held change is neither taken nor logged.
  int value = held, changed = 0;
  // The trial works on copies and with debug 0, so the caller's hysteresis, side epsilon and
  // discreteChanged stay as they were if the change is held back.
  double hyst = *hysteresis, side = *sideEpsilon;
  evtRelation(relText, exprText, &value, &hyst, &side, eps, v, initial, 0, &changed, direction,
              negate, *evaluated, limit, adapt);
  int word = near ? 2 : 0;
  if (latch != 0 && commit == 0 && near && value != held) {
    value = held;
    word |= 4;
  } else {
    // The second run must start from the old value again, otherwise it would see no change and
    // neither set discreteChanged nor widen the hysteresis.
    value = held;
    evtRelation(relText, exprText, &value, hysteresis, sideEpsilon, eps, v, initial, debug,
                discreteChanged, direction, negate, *evaluated, limit, adapt);
  }
  *state = (*state & ~7) | word | value;
  const double m = std::fabs(*hysteresis);
  // Each function falls to zero at one edge of the band: with |hysteresis| 0.01 and v = 0.004 they
  // are 0.006 and 0.014, and the first reaches 0 at v = 0.01. Away from the switch both are a
  // constant positive 0.1.
  crossing[0] = near ? m - v : 0.1;
  crossing[1] = near ? m + v : 0.1;
  *evaluated = 1;
  return value;
}

namespace {

int crossingStatusOf(double value, double eps) {
  if (value > 1e-5 * eps) return 1;
  if (value < -1e-5 * eps) return -1;
  return 0;
}

// With eps 1, a value of 0.95 moves the upper bound to 0.9 and leaves the lower one at -1.
void placeBounds(double value, double eps, double* upper, double* lower) {
  *upper = std::fabs(value - eps) < 0.1 * eps ? 0.9 * eps : eps;
  *lower = std::fabs(value + eps) < 0.1 * eps ? -0.9 * eps : -eps;
}

// The status part shared by both crossing routines; returns whether the
// status changed.
bool updateCrossingStatus(const char* name, int* status, double value, const int* initial,
                          int debug, double eps, int* discreteChanged, int nameLength) {
  const int next = crossingStatusOf(value, eps);
  const bool changed = next != *status;
  if (changed) {
    // During initialisation the new status is recorded without raising an event.
    if (*initial == 0) *discreteChanged = 1;
    if ((debug & 2) != 0) {
      char text[440];
      const int len = boundedLength(nameLength);
      snprintf(text, sizeof text, "Expression %.*s became", len, name);
      msgTextRealText(text, value, next > 0 ? " ( > 0)." : (next < 0 ? " ( < 0)." : " ( == 0)."),
                      static_cast<int>(strlen(text)), 9);
    }
  }
  *status = next;
  return changed;
}

}  // namespace

void evtCrossingStatus(const char* name, int* status, double* upper, double* lower,
                       const double* value, const int* initial, int debug, const double* eps,
                       int* discreteChanged, int nameLength) {
  updateCrossingStatus(name, status, *value, initial, debug, *eps, discreteChanged, nameLength);
  placeBounds(*value, *eps, upper, lower);
}

// The status is judged with the old eps and the bounds are placed with the widened one. The struct
// is a copy but its pointers are the caller's, so the larger eps persists; nothing here reduces it
// again.
void evtCrossingStatusAdaptive(CrossingStatusCall c) {
  const bool changed = updateCrossingStatus(c.name, c.status, *c.value, c.initial, c.debug, *c.eps,
                                            c.discreteChanged, c.nameLength);
  if (changed && c.adapt != 0 && std::fabs(*c.value) < c.limit) {
    const double m = std::fmax(*c.eps, std::fmin(c.limit, 10 * *c.eps));
    if (m > *c.eps && (c.debug & 2) != 0) {
      // The fixed text, 400 name characters and the terminator need exactly 440 bytes; a longer
      // wording needs a larger buffer.
      char text[440];
      const int len = boundedLength(c.nameLength);
      snprintf(text, sizeof text, "Warning: Event epsilon of %.*s increased to", len, c.name);
      msgTextReal(text, m, static_cast<int>(strlen(text)));
    }
    *c.eps = m;
  }
  placeBounds(*c.value, *c.eps, c.upper, c.lower);
}
