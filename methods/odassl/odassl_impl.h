// Private header of ODASSL (method 9): the slots where its drivers keep
// what DASSL's keep elsewhere, and the process-wide state they keep besides
// the work arrays. Tests include it to start each case clean.
#ifndef VANTREL_METHODS_ODASSL_ODASSL_IMPL_H
#define VANTREL_METHODS_ODASSL_ODASSL_IMPL_H

#include "methods/dassl/dassl.h"
#include "methods/method.h"

// IWORK slots of ODASSL's drivers that differ from DasslIwmSlot (slots 3,
// 7..15 and 19, 20 are DASSL's).
//
// | slot | RPDAC1            | root driver                          |
// |------|-------------------|--------------------------------------|
// | 1, 2 | FIRST, LAST rows  | same                                 |
// | 6    | MTYPE (1 JAC, 2 DQ) | same                               |
// | 16   | IPHASE            | NGE                                  |
// | 17   | JCALC             | IPHASE                               |
// | 18   |                   | JCALC                                |
// | 21   |                   | IRFND                                |
// | 22   |                   | LENPD                                |
// | 23.. | IPVT (NEQ)        | IPVT (NEQ)                           |
enum OdasslIworkSlot {
  ODASSL_IW_FIRST = 1,
  ODASSL_IW_LAST = 2,
  ODASSL_IW_MTYPE = 6,
  ODASSL_IW_IPHASE = 16,
  ODASSL_IW_JCALC = 17,
  ODASSL_IW_IPHASE_ROOTS = 17,
  ODASSL_IW_JCALC_ROOTS = 18,
  ODASSL_IW_IRFND = 21,
  ODASSL_IW_LENPD = 22,
  ODASSL_IW_IPVT = 23
};

struct OdasslState {
  int singularCount;      // consecutive singular iteration matrices (reset by a first call)
  ModelCallControl ctrl;  // RPDAC1's control words (the root driver uses a fresh record)
  int nearStartRoots;     // the root driver's first calls in a row ended at a root within
                          // HMIN of their start (kept across the restarts after events)
};

extern OdasslState odasslState;

void odasslReset();

#endif
