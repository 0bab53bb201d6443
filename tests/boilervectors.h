// The boiler model called directly through its entry, outside a run: its
// vectors filled as a run places them before the first call, and the reset
// of every model-side record between cases. Shared by the model tests and
// the model benchmark.
#ifndef VANTREL_TESTS_BOILERVECTORS_H
#define VANTREL_TESTS_BOILERVECTORS_H

#include <cstdint>
#include <vector>

#include "driver/msg.h"
#include "dsblock/dsblock.h"
#include "equations/las.h"
#include "equations/nls.h"
#include "equations/tbl.h"
#include "model/boiler.h"
#include "model/mdlentry.h"
#include "model/vartable.h"
#include "source/dsblock5/timeevents.h"
#include "source/matrixop/arrays.h"

struct BoilerVectors {
  std::vector<double> X = std::vector<double>(boilerStates, 0.0);
  std::vector<double> XD = std::vector<double>(boilerStates, 0.0);
  std::vector<double> F = std::vector<double>(boilerStates, 0.0);
  std::vector<double> W = std::vector<double>(boilerAuxiliaries, 0.0);
  std::vector<double> Z = std::vector<double>(boilerIndicators, 0.0);
  std::vector<double> DP = std::vector<double>(boilerParameters, 0.0);
  double U[1] = {0}, Y[1] = {0}, DUSER[1] = {0};
  int IP[1] = {0}, LP[1] = {0}, IUSER[1] = {0}, LUSER[1] = {0};

  // Parameter values and the start values of the states and auxiliaries
  // from the variable table.
  BoilerVectors() {
    int w = 0;
    for (const ModelVariableEntry& e : boilerVariableTable) {
      if (mdlEntryKind(e) == mdlKindParameter) DP[e.index] = e.value;
      if (mdlEntryKind(e) == mdlKindState) X[e.index] = e.value;
      if (mdlEntryKind(e) == mdlKindAuxiliary) W[w++] = e.value;
    }
  }
  // One evaluation of the entry at level LEVEL and time T with the states X.
  int evaluate(int level, int* computed, double t, double* x) {
    int error = 0;
    mdlEvaluate(&level, computed, &t, x, XD.data(), U, DP.data(), IP, LP, F.data(), Y, W.data(),
                Z.data(), DUSER, IUSER, LUSER, &error);
    return error;
  }
};

// Clears every model-side record and gives the model the simulator settings
// it asks for at initialisation: teps, delaym, StopTime, eveps, Tolerance;
// precision, DEBUG, eviter, fixed step.
inline void boilerFreshRun(int debug = 0) {
  msgReset();
  mdlStateReset();
  mdlResetMemory();
  evtTimeEventsReset();
  tblFreeAll();
  nlsReset();
  lasReset();
  arrReset();
  dsbReset();
  double d[5] = {1e-12, 0, 2000, 1e-10, 1e-4};
  int32_t i[4] = {2, debug, 25, 0};
  dsbImportSimulatorSettings(d, i);
}

#endif
