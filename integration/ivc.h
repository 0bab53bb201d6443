// Initial value calculation (trim): consistent start values, fixed, free and
// desired initial values, before every action but -i.
// Placeholder: ivcCalculate is not built yet (level-2 error, result 1).
#ifndef VANTREL_INTEGRATION_IVC_H
#define VANTREL_INTEGRATION_IVC_H

struct SimInputRecord;

// ivcCalculate: REC the run's input record (values updated in place),
// DEFAULTWEIGHTS 1: use default weights in the written record (-n).
// 0 success, 1 error (the run ends), -1 stopped at the iteration limit.
int ivcCalculate(SimInputRecord* rec, int defaultWeights);
// ivcNominalOrOne: NOMINAL when > 0, else 1.0 (MIN and MAX not used).
double ivcNominalOrOne(double min, double max, double nominal);

#endif
