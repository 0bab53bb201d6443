// The model's signal definition (subroutine B of DSblock 1) and the generic
// walker over the model's constant variable table (ModelVariableEntry,
// model/dsmodel.h).
//
// Conventions: INFO(1..3), SIG(1..8), DIM(1..20) and IUSER(1..4) are written
// 1-based in the prologues and are C arrays counted from 0. DP and X
// positions in the table entries are 0-based; alias targets are handed to
// the DSblock definitions 1-based (index + 1).
#ifndef VANTREL_MODEL_VARTABLE_H
#define VANTREL_MODEL_VARTABLE_H

#include <cstdint>

#include "model/dsmodel.h"

// Kinds of ModelVariableEntry (flags bits 0-2).
enum ModelVariableKind {
  mdlKindParameter = 1,
  mdlKindState = 2,
  mdlKindDerivative = 3,
  mdlKindOutput = 4,
  mdlKindInput = 5,
  mdlKindAuxiliary = 6,
  mdlKindAlias = 7
};
// Flags bit 5 of an output, input or auxiliary: a constant signal.
enum { mdlConstantSignalFlag = 32 };

inline int mdlEntryKind(const ModelVariableEntry& e) { return e.flags & 7; }
inline int mdlEntryCode(const ModelVariableEntry& e) { return (e.flags >> 3) & 7; }
inline int32_t mdlEntryAttribute(const ModelVariableEntry& e) { return e.flags >> 6; }

// The walker's own state: count mode and one running number per kind 1..6
// (counters[kind], element 0 unused).
struct VariableWalkState {
  int countMode;
  int32_t counters[7];
};
extern VariableWalkState variableWalk;
void variableWalkReset();

// mdlDefineSignals: subroutine B of DSblock 1 (DsbRoutineB of dsblock.h).
//   IOPT 1  nothing
//   IOPT 2  dimensions: INFO(2) := 1 when a step-event hook is installed
//           (INFO(1), INFO(3) stay); SIG(1..8) := the model's words; DIM :=
//           the model's non-zero words, DIM(9) := DIM(1)+DIM(3)+DIM(4)+
//           DIM(5)+DIM(16); other DIM words keep the caller's values
//   IOPT 3  IUSER(1..4) := nx, ny, nw, nz; the indicator vector "Z"; then
//           every parameter and signal of the table (define mode)
//   IOPT 4  start values, limits and nominal values of every parameter and
//           signal into the initial-value table (count mode)
//   other   nothing
// Every call ends with IERR := modelStatus when that is non-zero. Returns 0.
int mdlDefineSignals(int32_t* iopt, int32_t* info, int32_t* sig, int32_t* dim, double* t0,
                     double* x0, double* xd0, double* dp, int32_t* ip, int32_t* lp, double* duser,
                     int32_t* iuser, int32_t* luser, int32_t* ierr);
// Forwards to mdlWalkVariableTable.
int mdlDefineVariables(double* x0, double* dp, int32_t* ierr);
// Define mode: each entry becomes its DSblock definition (blo3pDouble,
// blo3sState, ... with its attribute word when flags >= 64; DP[index] and
// X0[index] take the values of parameters and states; constant signals get
// blo3co). Count mode: each entry of kind 1..6 passes its value, limits and
// nominal to vartabSetStartValue with its running number among its kind.
// Entries of other kinds are skipped. IERR is not changed (the definition
// routines count their own errors). Returns 0.
int mdlWalkVariableTable(double* x0, double* dp, int32_t* ierr);

#endif
