// Relations with hysteresis and event epsilon: the decisions that generated
// model code makes for its relations (a > b, a < b) while it is evaluated in
// event mode, and the older relation routines of the library.
//
// A relation keeps a signed hysteresis whose magnitude is its current event
// epsilon, so that a value that just switched does not switch back on
// rounding noise; the hysteresis widens tenfold per event iteration (up to
// a limit) when the event iteration does not settle.
#ifndef VANTREL_EQUATIONS_EVT_H
#define VANTREL_EQUATIONS_EVT_H

// evtRelation(relText, exprText, value, hysteresis, sideEpsilon, eps, v,
//             initial, debug, discreteChanged, direction, negate, evaluated,
//             limit, adapt)
//   relText, exprText  texts for the log ("a > b", "(a)-(b)")
//   value          in: previous Boolean value; out: new value
//   hysteresis     in/out, signed
//   sideEpsilon    out: -eps or +eps
//   eps            event epsilon of this call (> 0)
//   v              crossing value a - b
//   initial        the model's Initial flag
//   debug          debugFlags (0x2 log, 0x4 log during initialisation too)
//   discreteChanged set to 1 on a change outside initialisation
//   direction      0 for "v > 0", 1 for "v < 0"
//   negate         1 inverts the result
//   evaluated      0 on the first decision of this relation
//   limit          upper bound of the widened hysteresis
//   adapt          1 allows widening
void evtRelation(const char* relText, const char* exprText, int* value, double* hysteresis,
                 double* sideEpsilon, double eps, double v, int initial, int debug,
                 int* discreteChanged, int direction, int negate, int evaluated, double limit,
                 int adapt);

// The first thirteen arguments of evtRelation; no limit and no widening.
void evtRelationPlain(const char* relText, const char* exprText, int* value, double* hysteresis,
                      double* sideEpsilon, double eps, double v, int initial, int debug,
                      int* discreteChanged, int direction, int negate, int evaluated);

// A relation whose Boolean value is kept in bit 0 of a per-relation state
// word; the decision, the hysteresis and its widening follow evtRelation
// (initial, debug, discreteChanged, direction, negate, limit and adapt as
// there). Bit 1 is set while |v| < 0.1 (close to the switch). With the latch
// switch on and the commit flag 0, a decision that differs from the value
// while bit 1 is set is not taken: the value, the hysteresis and the side
// epsilon are held and bit 2 (change pending) is set. Otherwise (latch off,
// commit flag set, or away from the switch) the decision is taken and bit 2
// cleared. crossing[0..1] := |hysteresis| - v and |hysteresis| + v while
// bit 1 is set, else 0.1 each. Sets *evaluated := 1; returns the value.
int evtRelationLatched(const char* relText, const char* exprText, int* state, double* hysteresis,
                       double* sideEpsilon, double eps, double v, double* crossing, int initial,
                       int commit, int latch, int debug, int* discreteChanged, int direction,
                       int negate, int* evaluated, double limit, int adapt);

// Three-valued status of a value: 1 above 1e-5 * eps, -1 below -1e-5 * eps,
// 0 between. The crossing bounds are *upper := +eps and *lower := -eps; a
// bound that lies within 0.1 * eps of the value is shrunk to 0.9 * eps (of
// its sign) so that the value does not sit on it. A changed status sets
// discreteChanged outside initialisation (*initial 0) and, with debug bit
// 0x2, logs "Expression NAME became VALUE ( > 0)." (or "( < 0).",
// "( == 0)."); nameLength bounds the name.
void evtCrossingStatus(const char* name, int* status, double* upper, double* lower,
                       const double* value, const int* initial, int debug, const double* eps,
                       int* discreteChanged, int nameLength);

// The items of evtCrossingStatus with a widening event epsilon: when the
// status changed, adapt is not 0 and |value| < limit, *eps := max(eps,
// min(limit, 10 * eps)) before the bounds are placed, logged with debug bit
// 0x2 as "Warning: Event epsilon of NAME increased to M" when it grew.
struct CrossingStatusCall {
  const char* name;
  int* status;
  double* upper;
  double* lower;
  const double* value;
  const int* initial;
  int debug;
  double* eps;
  int* discreteChanged;
  int nameLength;
  double limit;
  int adapt;
};
void evtCrossingStatusAdaptive(CrossingStatusCall call);

// Sets discreteChanged when a rounding that generates events (integer part
// and the like) changed its result outside initialisation; logs the change
// with debug bit 0x2 (arg is the unrounded value). *output := fn(arg);
// *previous keeps the last result.
void evtRoundedChange(const char* text, double (*fn)(double), double arg, double* previous,
                      double* output, int initial, int debug, int* discreteChanged);

// Sets discreteChanged when a Boolean variable changed (*previous !=
// *current) and logs "Variable NAME changed to true./false." with debug bit
// 0x2; nameLength bounds the name. *previous := *current.
void evtBooleanChange(const char* name, int* previous, const int* current, int debug,
                      int* discreteChanged, int nameLength);

#endif
