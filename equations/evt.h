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
