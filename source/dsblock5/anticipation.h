// Event anticipation for fixed-step methods: from the recent history of the
// indicator functions and from the next time event, predicts whether an
// event lies within the next two steps and then splits them into a shortened
// step that ends at the predicted event (factor f, 0 < f < 1) and a
// lengthened one (2 - f) that returns to the regular grid.
//
// Mode 1 scales the state derivatives F directly; mode 2 publishes the
// factor in anticipationScale, which the fixed-step method applies to its
// step (the time still advances by the regular step). The start of
// integration selects mode 2 for EULER and 0 (off) otherwise.
//
// Indicators are counted from 0: indicator k belongs to relation k / 2 + 1
// (1-based, as in the model's relation memories) and forms a pair with its
// partner 2 (k / 2) + (1 - k % 2).
#ifndef VANTREL_SOURCE_DSBLOCK5_ANTICIPATION_H
#define VANTREL_SOURCE_DSBLOCK5_ANTICIPATION_H

struct RelationMemory;

// 0 off, 1 scale the state derivatives, 2 publish a step scale (set by the
// start of integration: 2 for EULER, else 0).
extern int anticipationMode;
// Factor for the next fixed step (1.0: the regular step).
extern double anticipationScale;
// Step length observed by the anticipation (0 until measured); the sample
// operator allows a margin of twice this step.
extern double anticipationStep;
// The step of the selected fixed-step method (0 for the other methods), set
// by the start of integration. A fixed-step method takes a time event at the
// end of the step in which it lies, so the sample operator allows a margin
// of one such step as well.
extern double fixedStepSize;
// The model's relation memories (slot 0 unused), whose evaluated flags say
// which indicators take part; set by the model entry. Absent: none.
extern const RelationMemory* anticipationRelations;

// Called at the end of every successful model evaluation while
// anticipationMode != 0, with the model time, Initial, Event, the indicator
// values Z (2 * nCross of them, at most 44 are used), the state derivatives
// F and the number of derivatives to scale (the number of states in mode 1,
// else 0). Reads the next time event (timeevents.h).
void evtAnticipateFixedStep(double t, int initial, int event, const double* z, int nCross,
                            double* f, int nScaled);

// anticipationMode := 0, anticipationScale := 1.0, anticipationStep := 0,
// fixedStepSize := 0, and the scalar state as after an initialisation at
// time 0.
void evtAnticipationReset();
// Clears the indicator histories (model reset); the mode stays.
void evtAnticipationClearHistories();

#endif
