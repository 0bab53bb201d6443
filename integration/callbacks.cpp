// The model callbacks of the integration methods: they translate between the
// methods' scaled variables and the model's variables, keep the inputs
// current, count evaluations and turn model failures into the methods'
// return conventions. Every evaluation goes to block 1 through the DSblock
// dispatchers.
#include <cstdio>

#include "driver/catalog.h"
#include "driver/classic.h"
#include "driver/msg.h"
#include "dsblock/dsblock.h"
#include "dsblock/work.h"
#include "integration/drvloop.h"

namespace {

DriverCommon& dc = driverCommon;

// Turns a position kept in driverCommon into a pointer to the vector stored there.
inline double* vec(int pos) { return workD(pos); }

// x := Y over n elements (x and Y apart).
inline void copyStates(int n, const double* __restrict Y, double* __restrict x) {
  for (int i = 0; i < n; ++i) x[i] = Y[i];
}

// x := Y * xScale over n elements (x apart from Y and xScale).
inline void multiplyStates(int n, const double* __restrict Y, const double* __restrict s,
                           double* __restrict x) {
  for (int i = 0; i < n; ++i) x[i] = Y[i] * s[i];
}

// x := Y * xScale into the result row's x.
inline void unscaleInto(const double* Y) {
  // Y may already be the result row's x. The copy helpers promise the compiler that their
  // arguments do not overlap, so that case is scaled in place instead, and with unit scaling it
  // needs no work.
  double* x = vec(dc.posRowX);
  if (x == Y) {
    if (!drvLoopState.unitScale)
      for (int i = 0; i < dc.NX; ++i) x[i] *= vec(dc.posXScale)[i];
  } else if (drvLoopState.unitScale) {
    copyStates(dc.NX, Y, x);
  } else {
    multiplyStates(dc.NX, Y, vec(dc.posXScale), x);
  }
}

// YDOT := F / xScale (F may be YDOT itself).
inline void scaleDerivatives(const double* F, double* YDOT) {
  if (drvLoopState.unitScale) {
    // F equals YDOT when the model wrote its derivatives straight into the method's array, so with
    // unit scaling nothing is left to do.
    if (F != YDOT)
      for (int i = 0; i < dc.NX; ++i) YDOT[i] = F[i];
  } else {
    const double* s = vec(dc.posXScale);
    // Since x = Y * s, the derivative of Y is that of x divided by s. With s = 10 and a model
    // derivative of 20, the method receives 2.
    for (int i = 0; i < dc.NX; ++i) YDOT[i] = F[i] / s[i];
  }
}

// As unscaleInto; returns 1 when x changed.
inline int unscaleStates(const double* Y) {
  double* x = vec(dc.posRowX);
  const double* s = vec(dc.posXScale);
  int changed = 0;
  for (int i = 0; i < dc.NX; ++i) {
    const double v = Y[i] * s[i];
    // The comparison is exact and must come before the store. Even a last-bit difference counts as
    // a change, because values computed for the old state would not belong to the new one. A NaN
    // also counts as changed.
    if (v != x[i]) changed = 1;
    x[i] = v;
  }
  return changed;
}

// Common first step of the derivative and residual callbacks.
inline void beginEvaluation(const ModelCallControl* CTRL, double t) {
  // The inputs must be current before the model is called, since the callbacks pass the row's u
  // along.
  if (dc.NU > 0) drvInputsAt(t);
  // Evaluations made with eventPoll equal to 1 are left out of the count.
  if (CTRL->eventPoll != 1) ++dc.NFEVAL;
  dc.tLastEval = t;
  // A new evaluation starts with nothing computed. Clearing indicatorFlag below lets the next
  // AADSFH call at this time and state reuse the level this evaluation reaches.
  dc.ctrl.computedLevel = 0;
  dc.ctrl.auxStored = CTRL->auxStored;
  dc.ctrl.eventPoll = CTRL->eventPoll;
  dc.indicatorFlag = 0;
}

// The Jacobian callbacks keep the computed level only at the time and state
// of the last evaluation.
inline void beginJacobian(double t, const double* Y) {
  // The states are converted before the time is compared, because the row needs them in either
  // case. At an unchanged time the result decides whether the level survives, so a Jacobian at a
  // perturbed state starts from level 0.
  const int changed = unscaleStates(Y);
  if (t != dc.tLastEval) {
    dc.tLastEval = t;
    dc.indicatorFlag = 0;
    drvInputsAt(t);
    dc.ctrl.computedLevel = 0;
  } else if (changed) {
    dc.ctrl.computedLevel = 0;
  }
}

// PD(i,j) *= xScale(j) / xScale(i) for i, j = 1..NX.
void rescaleJacobian(double* PD, int ld) {
  // PD is stored by columns with leading dimension ld. For s = (2, 10), element (1,2) is
  // multiplied by 10/2 = 5 and element (2,1) by 2/10 = 0.2, while the diagonal keeps its values.
  const double* s = vec(dc.posXScale);
  for (int j = 0; j < dc.NX; ++j)
    for (int i = 0; i < dc.NX; ++i) PD[i + j * ld] *= s[j] / s[i];
}

// Error -99 (no catalogue text) for a residual called for a model type it
// does not serve.
int wrongModelType(const char* routine, int* IRES) {
  drvMessage(2, DSERRS_NO_TEXT, nullptr, nullptr);
  int level = -99;
  msgErrorSignal(&level, routine, 6);
  msgErrorTrace(routine, 6);
  *IRES = -2;
  return 1;
}

}  // namespace

// Reports a failed model call under the callback's name, which must be zero-terminated because its
// length is counted here. The result is 1 so that a callback can return it directly as its own
// failure code.
int drvCallbackFailed(const char* routine) {
  int level = kErrorLevelReported;
  int len = 0;
  while (routine[len]) ++len;
  msgErrorSignal(&level, routine, len);
  msgErrorTrace(routine, len);
  return 1;
}

// The entries are matched to the members of IntegratorCallbacks by position, so their order must
// follow that type's declaration.
const IntegratorCallbacks integratorCallbacks = {aadsff, aadsff_mexx, AADSFD, AADSFI,
                                                 AADSFH, AADSJ1,      AADSJ2};

// Right-hand side in scaled variables: the states are unscaled into the row, the model is
// evaluated there and the result is divided by xScale. The control block is copied back even when
// the model fails.
int aadsff(ModelCallControl* CTRL, const double* T, const double* Y, double* YDOT, double*, int*) {
  double t = *T;
  beginEvaluation(CTRL, t);
  unscaleInto(Y);
  int32_t ierr = 0;
  // For FTYPE 0 the model writes directly into YDOT. Other types go through V1, from which the
  // first NX values are taken.
  double* out = dc.FTYPE != 0 ? vec(dc.posV1) : YDOT;
  dsblockF(&dc.IDBLO, &dc.ctrl, &t, vec(dc.posRowX), vec(dc.posPreXD), vec(dc.posRowU), out, &ierr);
  scaleDerivatives(out, YDOT);
  *CTRL = dc.ctrl;
  return ierr != 0 ? drvCallbackFailed("aadsff") : 0;
}

// Evaluates the model once into V1 and packs the parts chosen by SELECT into F without gaps:
// SELECT[0] stands for part 1, SELECT[1] for part 4 and SELECT[2] for part 5. Part 1 alone is
// divided by xScale.
int aadsff_mexx(ModelCallControl* CTRL, const int* SELECT, const double* T, const double* Y,
                double* F, double*, int*) {
  double t = *T;
  beginEvaluation(CTRL, t);
  unscaleStates(Y);
  // A selection of 2 is passed to the model as 1. The flags of parts 2 and 3 keep their earlier
  // values.
  dc.hdaeFlags[0] = SELECT[0] == 2 ? 1 : SELECT[0];
  dc.hdaeFlags[3] = SELECT[1];
  dc.hdaeFlags[4] = SELECT[2];
  double* v1 = vec(dc.posV1);
  int32_t ierr = 0;
  dsblockF(&dc.IDBLO, &dc.ctrl, &t, vec(dc.posRowX), vec(dc.posPreXD), vec(dc.posRowU), v1, &ierr);
  *CTRL = dc.ctrl;
  if (ierr != 0) return drvCallbackFailed("aadsff");
  const double* s = vec(dc.posXScale);
  const int nf1 = dc.NF[0];
  int k = 0;
  if (SELECT[0] != 0)
    for (int i = 0; i < nf1; ++i) F[k++] = v1[i] / s[i];
  // In V1 every part has its declared size: F_1, F_2, F_3, F_4, F_5.
  const int off4 = dc.NFDECL[0] + dc.NFDECL[1] + dc.NFDECL[2];
  // Offsets use declared sizes, while the loops copy NF entries. With NFDECL = (3, 1, 2, 2, 1),
  // part 4 starts at index 6 and part 5 at index 8.
  const int off5 = off4 + dc.NFDECL[3];
  if (SELECT[1] != 0)
    for (int i = 0; i < dc.NF[3]; ++i) F[k++] = v1[off4 + i];
  if (SELECT[2] != 0)
    for (int i = 0; i < dc.NF[4]; ++i) F[k++] = v1[off5 + i];
  return 0;
}

// Residual callback for FTYPE 0, 1 and 2. A model failure is reported through IRES = -1 with
// return value 0, which leaves the method free to try again; an unsupported type gives IRES = -2
// and returns 1.
int AADSFD(ModelCallControl* CTRL, const double* T, const double* Y, const double* YPRIME,
           double* DELTA, int* IRES, double*, int*) {
  double t = *T;
  beginEvaluation(CTRL, t);
  unscaleStates(Y);
  const double* s = vec(dc.posXScale);
  double* x = vec(dc.posRowX);
  double* u = vec(dc.posRowU);
  int32_t ierr = 0;
  switch (dc.FTYPE) {
    case 0:
      dsblockF(&dc.IDBLO, &dc.ctrl, &t, x, vec(dc.posPreXD), u, DELTA, &ierr);
      // The model supplies an explicit derivative here, so the residual is its scaled value minus
      // YPRIME.
      for (int i = 0; i < dc.NX; ++i) DELTA[i] = DELTA[i] / s[i] - YPRIME[i];
      break;
    case 1: {
      double* xd = vec(dc.posRowXD);
      // The model forms the residual itself in this case, so it needs the derivatives in its own
      // units and YPRIME is not subtracted afterwards.
      for (int i = 0; i < dc.NX; ++i) xd[i] = YPRIME[i] * s[i];
      dsblockF(&dc.IDBLO, &dc.ctrl, &t, x, xd, u, DELTA, &ierr);
      for (int i = 0; i < dc.NX; ++i) DELTA[i] /= s[i];
      break;
    }
    case 2: {
      double* v1 = vec(dc.posV1);
      dsblockF(&dc.IDBLO, &dc.ctrl, &t, x, vec(dc.posPreXD), u, v1, &ierr);
      const int nf1 = dc.NF[0];
      int k = 0;
      for (int i = 0; i < nf1; ++i, ++k) DELTA[k] = v1[i] / s[i] - YPRIME[i];
      // The read offset moves on by the declared size and the write index k by the entries
      // actually copied. A part that is switched off must therefore still advance the offset, or
      // later parts would be read from the wrong place.
      int off = dc.NFDECL[0];
      for (int i = 0; i < dc.NF[1]; ++i) DELTA[k++] = v1[off + i];
      off += dc.NFDECL[1];
      for (int part = 2; part < 5; ++part) {
        if (dc.hdaeFlags[part] != 0)
          for (int i = 0; i < dc.NF[part]; ++i) DELTA[k++] = v1[off + i];
        off += dc.NFDECL[part];
      }
      break;
    }
    default:
      *CTRL = dc.ctrl;
      return wrongModelType("AADSFD", IRES);
  }
  *CTRL = dc.ctrl;
  if (ierr != 0) {
    msgPrint(0, "Solver will attempt to handle this problem.\n");
    *IRES = -1;
  } else {
    *IRES = 0;
  }
  return 0;
}

// Unlike the other callbacks, this one passes X to the model as it comes, without xScale. XD and
// XI are in/out: they are copied into work storage and back, also when the model fails.
int AADSFI(ModelCallControl* CTRL, const double* T, double* X, double* XD, double* XI,
           const int* NXI, int* IRES) {
  double t = *T;
  beginEvaluation(CTRL, t);
  if (dc.FTYPE != 3) return wrongModelType("AADSFI", IRES);
  // XD and XI are laid end to end from the start of the row's xd, so XI must be bounded before it
  // is copied. With NX = 4 at most 21 values are accepted.
  const int capacity = 5 * dc.NX + 1;
  if (*NXI > capacity) {
    const int ints[2] = {*NXI, capacity};
    drvMessage(2, DSERRS_NWITER_TOO_LARGE, nullptr, ints);
    *IRES = -2;
    return 0;
  }
  double* area = vec(dc.posRowXD);
  for (int i = 0; i < dc.NX; ++i) area[i] = XD[i];
  for (int i = 0; i < *NXI; ++i) area[dc.NX + i] = XI[i];
  int32_t ierr = 0;
  dsblockF(&dc.IDBLO, &dc.ctrl, &t, X, area, vec(dc.posRowU), vec(dc.posV1), &ierr);
  for (int i = 0; i < dc.NX; ++i) XD[i] = area[i];
  for (int i = 0; i < *NXI; ++i) XI[i] = area[dc.NX + i];
  *CTRL = dc.ctrl;
  if (ierr != 0) {
    *IRES = -2;
    return drvCallbackFailed("AADSFI");
  }
  *IRES = 0;
  return 0;
}

// Evaluates the indicators at the given time and state. It takes its control block from
// driverCommon, so what the preceding derivative evaluation computed can be reused.
int AADSFH(ModelCallControl*, const double* T, const double* Y, double* GOUT, double*, int*) {
  double t = *T;
  const int changed = unscaleStates(Y);
  if (t == dc.tLastEval) {
    // The level computed by the derivative evaluation just before is valid
    // once, and only for the state it was computed at.
    if (dc.indicatorFlag == 0 && !changed) {
      dc.indicatorFlag = 1;
    } else {
      // Either the level was already used once or the state differs, so the model has to compute
      // again from level 0.
      dc.ctrl.computedLevel = 0;
      dc.indicatorFlag = 1;
    }
  } else {
    dc.ctrl.computedLevel = 0;
    dc.tLastEval = t;
    dc.indicatorFlag = 1;
    drvInputsAt(t);
  }
  dc.tLastIndicator = t;
  int32_t ierr = 0;
  dsblockH(&dc.IDBLO, &dc.ctrl, &t, vec(dc.posRowX), vec(dc.posPreXD), vec(dc.posRowU), GOUT,
           &ierr);
  if (ierr != 0) return drvCallbackFailed("AADSFH");
  // Keeps the row's z in step with the latest indicator values when lz asks for it; z may be the
  // output array itself.
  if (experimentCommon.lz == 1 && dc.NZ > 0) {
    double* z = vec(dc.posRowZ);
    if (z != GOUT)
      for (int i = 0; i < dc.NZ; ++i) z[i] = GOUT[i];
  }
  return 0;
}

int AADSJ1(ModelCallControl* CTRL, const double* T, const double* Y, double* PD, const int* NROWPD,
           double*, int*) {
  double t = *T;
  beginJacobian(t, Y);
  // This Jacobian belongs to the explicit form, which has no YPRIME term, so the weight cj is
  // zero.
  double cj = 0.0;
  int32_t ld = *NROWPD;
  int32_t ierr = 0;
  dsblockJ(&dc.IDBLO, &dc.ctrl, &t, vec(dc.posRowX), vec(dc.posPreXD), vec(dc.posRowU), &cj, PD,
           &ld, &ierr);
  *CTRL = dc.ctrl;
  if (ierr != 0) return drvCallbackFailed("AADSJ1");
  rescaleJacobian(PD, ld);
  return 0;
}

int AADSJ2(ModelCallControl* CTRL, const double* T, const double* Y, const double* YPRIME,
           double* PD, const int* NROWPD, const double* CJ, double*, int*) {
  double t = *T;
  beginJacobian(t, Y);
  double* xd = vec(dc.posRowXD);
  const double* s = vec(dc.posXScale);
  for (int i = 0; i < dc.NX; ++i) xd[i] = YPRIME[i] * s[i];
  double cj = *CJ;
  int32_t ld = *NROWPD;
  int32_t ierr = 0;
  dsblockJ(&dc.IDBLO, &dc.ctrl, &t, vec(dc.posRowX), xd, vec(dc.posRowU), &cj, PD, &ld, &ierr);
  *CTRL = dc.ctrl;
  if (ierr != 0) return drvCallbackFailed("AADSJ2");
  // The FTYPE 0 residual in AADSFD subtracts YPRIME, which contributes -cj on the diagonal. Doing
  // this before rescaling is harmless because the diagonal factor s[i] / s[i] is 1.
  if (dc.FTYPE == 0)
    for (int i = 0; i < dc.NX; ++i) PD[i + i * ld] -= cj;
  rescaleJacobian(PD, ld);
  return 0;
}

// Computes a block of the Jacobian for the listed rows and columns. YPRIME may be null; the stored
// derivatives at posPreXD are then used and the row's xd stays untouched.
int AADSJK(ModelCallControl* CTRL, const double* T, const double* Y, const double* YPRIME,
           const double* CJ, double* PD, const int* ROWS, const int* NROWS, const int* COLS,
           const int* NCOLS, const int* LDPD) {
  double t = *T;
  beginJacobian(t, Y);
  double* xd = vec(dc.posRowXD);
  const double* s = vec(dc.posXScale);
  if (YPRIME)
    for (int i = 0; i < dc.NX; ++i) xd[i] = YPRIME[i] * s[i];
  double cj = *CJ;
  int32_t ld = *LDPD;
  int32_t ierr = 0;
  dsblockK(&dc.IDBLO, &dc.ctrl, &t, vec(dc.posRowX), YPRIME ? xd : vec(dc.posPreXD),
           vec(dc.posRowU), &cj, PD, const_cast<int32_t*>(ROWS), const_cast<int32_t*>(COLS), &ld,
           &ierr);
  *CTRL = dc.ctrl;
  if (ierr != 0) return drvCallbackFailed("AADSJK");
  for (int j = 0; j < *NCOLS; ++j)
    for (int i = 0; i < *NROWS; ++i) {
      // ROWS and COLS hold 1-based model indices, whereas PD is packed by list position. With ROWS
      // = (3) and COLS = (1), PD[0] is multiplied by s[0] / s[2].
      const int r = ROWS[i] - 1, c = COLS[j] - 1;
      PD[i + j * ld] *= s[c] / s[r];
    }
  return 0;
}

// Only the time is handed over. The model sees the states and inputs the result row holds at this
// moment, so the row must already match the accepted step.
void drvStepAccepted(const double* T) {
  double t = *T;
  // Positions are 0 when no model has been set up (a method run on its own).
  dsbPostStep(&t, workDOrNull(dc.posRowX), workDOrNull(dc.posPreXD), workDOrNull(dc.posRowU),
              workDOrNull(dc.posPreXD));
}

// Prints the start values, scaling, inputs and output grid with 1-based indices. A vector that has
// not been allocated gets length 0, so its title appears without values and the null pointer is
// not read.
void drvPrintInitial() {
  int32_t n = 1, a = 0, b = 0;
  dsbDescriptionPrint(&n, &a, &b);
  char line[120];
  auto vectorLines = [&](const char* title, const double* v, int len) {
    msgLine(title);
    for (int i = 0; i < len; ++i) {
      std::snprintf(line, sizeof line, "  (%d) = %g", i + 1, v[i]);
      msgLine(line);
    }
  };
  vectorLines("Initial conditions x0:", workDOrNull(dc.posX0), dc.posX0 ? dc.NX : 0);
  if (dc.FTYPE != 0)
    vectorLines("Initial conditions xd0:", workDOrNull(dc.posXD0), dc.posXD0 ? dc.NX : 0);
  vectorLines("x-scale vector xScale:", workDOrNull(dc.posXScale), dc.posXScale ? dc.NX : 0);
  msgLine("Input vector U:");
  msgInputNote(&dc.NU);
  vectorLines("Communication time grid vector TCOM:", dc.tgrid, dc.tgrid ? dc.ntgrid : 0);
}
