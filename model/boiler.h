// The boiler model: its sizes, its variable table and the positions of its
// variables in the model vectors.
#ifndef VANTREL_MODEL_BOILER_H
#define VANTREL_MODEL_BOILER_H

#include "model/boiler_index.h"
#include "model/dsmodel.h"

enum {
  boilerVariableCount = 574,  // entries of the variable table
  boilerStates = 8,
  boilerAuxiliaries = 249,
  boilerParameters = 141,
  boilerRelations = 22,
  boilerIndicators = 44,
  boilerAliases = 168
};

// State positions in X (and derivative positions in F).
enum BoilerStateIndex {
  bx_vapor_molG = 0,
  bx_vapor_tempG = 1,
  bx_water_massL = 2,
  bx_water_tempL = 3,
  bx_water_dummyFrec = 4,
  bx_FlowVaporControl_x = 5,
  bx_PID_Volume_I_y = 6,
  bx_PID_Volume_D_x = 7
};

// The constant variable table, in table order.
extern const ModelVariableEntry boilerVariableTable[boilerVariableCount];

#endif
