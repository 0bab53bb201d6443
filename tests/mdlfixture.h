// A small compiled model for the tests of the model template, the block
// wrappers and the model error report: one state x (der(x) = -x), one
// output y = 2x, auxiliaries w0 = x + p0, w1 = 2 p0 (parameter block),
// w2 = the discrete value of the relation x > p1, one relation (two
// indicators, both x - p1), one sample instance, one when-clause.
//
// The chain has three sections; the level-2 block starts in section 1 and
// continues in section 2. What ran is written into fixture.trace, one
// letter group per block and pass:
//   "I"  initialisation block      "P"  parameter block
//   "1"  level-1 block             "2a"/"2b" level-2 block (both halves)
//   "3"  level-3 block             "|"  end of a pass (last section)
// The controls below make the model misbehave on purpose.
#ifndef VANTREL_TESTS_MDLFIXTURE_H
#define VANTREL_TESTS_MDLFIXTURE_H

#include <cstdio>
#include <string>

#include "model/dsmodel.h"

struct FixtureControl {
  int changePasses;     // event passes <= this set discreteChanged
  int restartAlways;    // every pass requests a restart
  int errorInPass;      // pass in which section 2 raises a model error (0 never)
  int terminateInPass;  // pass in which section 2 calls terminate (0 never)
  int reinitCalls;      // this many calls request a re-initialisation
  double timeEvent;     // registered in event calls when > 0
  int useSample;        // call the sample operator in section 3
  double sampleStart, sampleInterval;
  int sampleHits;     // number of sample instants answered 1
  int pushCallStack;  // push two call-stack records before the error
  int useTemporary;   // take a heap object in the frames of the error
  int arrayTake;      // reals taken from the array runtime before the error
  // Observations.
  std::string trace;
  std::string evaluatedTrace;  // '0'/'1': relation evaluated flag when section 3 starts
  int calls;                   // chain runs (passes) since the last clear
  int section3Runs;
  int lastPass;
  double* seenDense;    // the dense Jacobian matrix seen during the last pass
  double* seenIndexed;  // the index-list matrix seen during the last pass
};
extern FixtureControl fixture;

enum { kFixNx = 1, kFixNy = 1, kFixNw = 3, kFixNz = 2, kFixNdp = 2 };

// Clears the controls and observations, the template state, the model's
// memories, the wrappers' state and the time events; imports simulator
// settings (debug word DEBUG, EVITER event iterations).
void fixtureReset(int debug = 0, int eviter = 25);

// Calls mdlEvaluate with the fixture's vectors.
struct FixtureVectors {
  double x[kFixNx] = {1.0};
  double xd[kFixNx] = {0.0};
  double u[1] = {0.0};
  double dp[kFixNdp] = {0.5, 0.25};
  int ip[1] = {0};
  int lp[1] = {0};
  double f[kFixNx] = {0.0};
  double y[kFixNy] = {0.0};
  double w[kFixNw] = {0.0, 0.0, 0.0};
  double z[kFixNz] = {0.0, 0.0};
  double duser[1] = {0.0};
  int iuser[1] = {0};
  int luser[1] = {0};
  int evaluate(int demand, int* computed, double t);
};

// Captures what the message output writes to the text stream.
class OutputCapture {
 public:
  OutputCapture();
  ~OutputCapture();
  std::string text();  // everything captured so far
 private:
  std::FILE* file_;
};

#endif
