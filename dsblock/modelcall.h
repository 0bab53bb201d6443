// The record that travels with every model evaluation: passed first to the
// DSblock's evaluating subroutines F, G, H, J, K, P and V, and to every model
// callback of the integration methods (methods/method.h).
#ifndef VANTREL_DSBLOCK_MODELCALL_H
#define VANTREL_DSBLOCK_MODELCALL_H

// Three words, layout-compatible with int[3]: pass &ctrl.computedLevel where
// an int CTRL(3) is expected.
struct ModelCallControl {
  int computedLevel;  // CTRL(1): evaluation level already reached at this time and state
  int auxStored;      // CTRL(2): 1 when the output point stores auxiliaries
  int eventPoll;      // CTRL(3): 1 asks the model whether it requests a step event; the
                      // derivative subroutine answers instead of evaluating and leaves 1
                      // when it does (such calls are not counted as evaluations)
};

#endif
