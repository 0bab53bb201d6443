// Event anticipation for fixed-step methods (not built yet: the regular
// step is kept, see anticipation.h).
#include "source/dsblock5/anticipation.h"

int anticipationMode = 0;
double anticipationScale = 1.0;
double anticipationStep = 0.0;

void evtAnticipateFixedStep(double /*t*/, int /*initial*/, int /*event*/, const double* /*z*/,
                            int /*nCross*/, double* /*f*/, int /*nScaled*/) {
  // Without anticipation the step keeps its regular length.
  anticipationScale = 1.0;
}

void evtAnticipationReset() {
  anticipationMode = 0;
  anticipationScale = 1.0;
  anticipationStep = 0.0;
}

void evtAnticipationClearHistories() {
  // No histories are kept while the anticipation is not built.
}
