// The boiler model's definition for the generic template: sizes, section
// chain, memories and variable table.
#include "model/boiler.h"

#include "model/boiler_memory.h"
#include "model/dsmodel.h"

BoilerMemory boilerMemory;

namespace {

const ModelDiscreteVariable kDiscrete[3] = {
    {"steamPowerBoilerOpen1.Planta.boil.boiling", {mdlVectorW, bw_boil_boiling}, 0.0},
    {"steamPowerBoilerOpen1.Planta.boil.noBoiling", {mdlVectorW, bw_boil_noBoiling}, 1.0},
    {"steamPowerBoilerOpen1.Planta.water.integStepIsSmall",
     {mdlVectorW, bw_water_integStepIsSmall},
     0.0}};

const ModelValueRef kIteration[boilerIterationValues] = {
    {mdlVectorW, bw_water_fluidVun},      {mdlVectorW, bw_valveG_inMol_pressG},
    {mdlVectorW, bw_boil_outMol_molGF_1}, {mdlVectorF, bx_FlowVaporControl_x},
    {mdlVectorF, bx_water_tempL},         {mdlVectorF, bx_vapor_tempG},
    {mdlVectorW, bw_boil_molEnthalpyL_1}};

const ModelMemoryBlock kExtra[2] = {{boilerMemory.pulseFlags, sizeof boilerMemory.pulseFlags},
                                    {boilerMemory.intermediate, sizeof boilerMemory.intermediate}};

}  // namespace

extern const ModelDefinition modelDefinition = {
    // dimensions: states, 1, 0, 0, auxiliaries, parameters, crossing functions,
    // relations, 0, 0
    {boilerStates, 1, 0, 0, boilerAuxiliaries, boilerParameters, boilerRelations, boilerRelations,
     0, 0},
    // SIG(1..8): states, inputs, outputs, indicator signals, auxiliaries,
    // parameters, alias signals, alias elements
    {boilerStates, 0, 0, 1, boilerAuxiliaries, boilerParameters, boilerAliases, boilerAliases},
    // DIM(1..20): X U Y Z W DP IP LP DUSER IUSER LUSER F_1..F_5 (DUSER is
    // computed by subroutine B)
    {boilerStates,
     0,
     0,
     boilerIndicators,
     boilerAuxiliaries,
     boilerParameters,
     0,
     0,
     0,
     4,
     0,
     boilerStates,
     0,
     0,
     0,
     0,
     0,
     0,
     0,
     0},
    // IUSER(1..4): nx, ny, nw, nz
    {boilerStates, 0, boilerAuxiliaries, boilerIndicators},
    mdlEquations1,
    nullptr,
    boilerEquationsReset,
    boilerMemory.relations,
    boilerVariableTable,
    boilerVariableCount,
    boilerMemory.discretePreValues,
    kDiscrete,
    3,
    boilerMemory.iterationStartValues,
    kIteration,
    boilerIterationValues,
    boilerMemory.whenArmed,
    boilerMemory.whenArmedNext,
    boilerWhenClauses,
    boilerMemory.sampleCounters,
    boilerMemory.sampleCountersNext,
    boilerSampleInstances,
    boilerMemory.discreteStartValues,
    boilerDiscreteStartValues,
    boilerMemory.nlsResidualCounts,
    boilerMemory.nlsJacobianCounts,
    1,
    kExtra,
    2,
};
