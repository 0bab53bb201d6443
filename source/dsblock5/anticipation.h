// Event anticipation for fixed-step methods: the values that the start of
// integration, the fixed-step methods, the sample operator and the linear
// solver share with it.
//
// PLACEHOLDER: the anticipation itself (predicting an event within the next
// two steps and shortening the step to it) is not built yet.
// evtAnticipateFixedStep leaves anticipationScale at 1.0 and F unchanged,
// so fixed-step methods keep their regular grid; every other part of the
// run is unaffected.
#ifndef VANTREL_SOURCE_DSBLOCK5_ANTICIPATION_H
#define VANTREL_SOURCE_DSBLOCK5_ANTICIPATION_H

// 0 off, 1 scale the state derivatives, 2 publish a step scale (set by the
// start of integration: 2 for EULER, else 0).
extern int anticipationMode;
// Factor for the next fixed step (1.0: the regular step).
extern double anticipationScale;
// Step length observed by the anticipation (0 until measured); the sample
// operator allows a margin of twice this step.
extern double anticipationStep;

// Called at the end of every successful model evaluation while
// anticipationMode != 0, with the model time, Initial, Event, the indicator
// values Z (2 * nCross of them), the state derivatives F and the number of
// derivatives to scale (the number of states in mode 1, else 0).
void evtAnticipateFixedStep(double t, int initial, int event, const double* z, int nCross,
                            double* f, int nScaled);

// anticipationMode := 0, anticipationScale := 1.0, anticipationStep := 0.
void evtAnticipationReset();
// Clears the indicator histories (model reset); the mode stays.
void evtAnticipationClearHistories();

#endif
