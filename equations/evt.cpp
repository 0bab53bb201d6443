// Relation decisions with hysteresis and event-epsilon adaptation.
#include "equations/evt.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "driver/msg.h"

namespace {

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

Decision decide(double v, double hysteresis, double eps, int evaluated, int direction,
                int negate, double* sideEpsilon) {
  const double w = evaluated != 0 ? v - hysteresis : v;
  const int raw = direction == 0 ? (w > 0) : (w < 0);
  const bool s = raw != direction;
  *sideEpsilon = s ? -eps : eps;
  Decision d;
  d.negativeSide = s;
  d.result = negate != 0 ? !raw : raw;
  return d;
}

// Hysteresis of a relation decided for the first time.
double firstHysteresis(double v, double eps, double sideEpsilon) {
  return std::fabs(v) >= 100 * eps ? sideEpsilon * 1e-6 : sideEpsilon;
}

void logIfAsked(const char* relText, const char* exprText, int result, int previous, double v,
                int initial, int debug, int evaluated) {
  if ((debug & 2) == 0) return;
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
  if ((*previous != 0) != (*current != 0)) {
    *discreteChanged = 1;
    if ((debug & 2) != 0) {
      char line[600];
      const int len = nameLength < 0 ? 0 : (nameLength > 400 ? 400 : nameLength);
      snprintf(line, sizeof line, "Variable %.*s changed to %s", len, name,
               *current != 0 ? "true." : "false.");
      msgLine(line);
    }
  }
  *previous = *current;
}
