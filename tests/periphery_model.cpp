// A small compiled model for the end-to-end runs of the delays and the time
// tables (the executable vantrel_periphery):
//   der(x1) = w0,  w0 = delay(sin(time), 1)   (ID delay, history 0)
//   der(x2) = w1,  w1 = timeTable(time)       (linear, a jump at 1)
// and one relation whose indicators never cross (the template defines an
// indicator signal for every model).
// The delay and the table are created in the first initialisation; the
// table moves on in the start and event evaluations, where it announces the
// next table time as a time event.
#include "tests/periphery_model.h"

#include <cmath>

#include "equations/delay.h"
#include "equations/tbl.h"
#include "model/dsmodel.h"

namespace {

RelationMemory relations[2];
double delayId = -1.0;
double tableId = -1.0;

void resetHook() {
  delayId = -1.0;
  tableId = -1.0;
  tblFreeAll();
}

int equations(int* demandLevel, int* computedLevel, double* time, double* /*X*/, double* /*XD*/,
              double* /*U*/, double* /*DP*/, int* /*IP*/, int* /*LP*/, double* F, double* /*Y*/,
              double* W, double* Z, double* /*DUSER*/, int* /*IUSER*/, int* /*LUSER*/, int* error) {
  if (!mdlSectionActive(error)) return 0;
  ModelState& ms = modelState;
  if (ms.initialFlag && delayId < 0) {
    delayId = dlyCreate(1.0, 1000.0, *time, 0.0);
    tableId = tblTimeInit(*time, 0, nullptr, nullptr, peripheryTable, peripheryTableRows, 2, 1);
  }
  // The template's one indicator signal, never crossing.
  Z[0] = Z[1] = 1.0;
  if (mdlBlockLevel(2, demandLevel, computedLevel)) {
    W[0] = dlyEvaluate(delayId, 1.0, *time, std::sin(*time));
    W[1] = tblTimeValue(tableId, 2, *time, ms.initialFlag || ms.eventFlag);
    F[0] = W[0];
    F[1] = W[1];
  }
  mdlSectionEnd(error);
  return 0;
}

const ModelVariableEntry variables[6] = {
    {17410, "x1", "integral of the delayed sine", 0.0, 0.0, 0.0, 0.0, 0, 0},
    {17410, "x2", "integral of the time table", 0.0, 0.0, 0.0, 0.0, 1, 0},
    {16387, "der(x1)", "", 0.0, 0.0, 0.0, 0.0, 0, 0},
    {16387, "der(x2)", "", 0.0, 0.0, 0.0, 0.0, 1, 0},
    {16390, "delayed", "sin(time - 1)", 0.0, 0.0, 0.0, 0.0, 0, 0},
    {16390, "table", "time table value", 0.0, 0.0, 0.0, 0.0, 0, 0},
};

}  // namespace

extern const ModelDefinition modelDefinition = {
    {2, 1, 0, 0, 2, 0, 2, 1, 0, 0},                                // dimensions
    {2, 0, 0, 1, 2, 0, 0, 0},                                      // sig
    {2, 0, 0, 2, 2, 0, 0, 0, 0, 4, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0},  // dim
    {2, 0, 2, 2},                                                  // block layout
    equations,
    nullptr,
    resetHook,
    relations,
    variables,
    6,
};
