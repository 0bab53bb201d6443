// Time delays of a model: the bookkeeping calls the model template makes.
//
// PLACEHOLDER: delays are not built yet. A model without delays (the
// boiler) needs neither call to do anything, which is what they do.
#ifndef VANTREL_EQUATIONS_DELAY_H
#define VANTREL_EQUATIONS_DELAY_H

// Restarts the call order of the delay buffers (after initialisation).
void dlyRestartCallOrder();
// Releases every delay buffer (model reset).
void dlyFreeAll();

#endif
