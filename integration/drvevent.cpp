// Events and output points of the integration driver: the result row at a
// communication point, the left- and right-limit rows of an event with the
// model's event iteration in between, and the model's terminal section.
#include <cmath>
#include <cstring>

#include "driver/catalog.h"
#include "driver/msg.h"
#include "dsblock/dsblock.h"
#include "dsblock/work.h"
#include "files/result.h"
#include "integration/drvloop.h"
#include "integration/methodtable.h"

namespace {

DriverCommon& dc = driverCommon;
ExperimentCommon& ec = experimentCommon;

inline double* vec(int pos) { return workD(pos); }

// Copies the stored parts of the result row into the pre-event row, or
// tells whether any of them differs (COMPARE).
bool storedParts(bool compare) {
  const int* flags[5] = {&ec.lx, &ec.lxd, &ec.ly, &ec.lz, &ec.lw};
  const int rowPos[5] = {dc.posRowX, dc.posRowXD, dc.posRowY, dc.posRowZ, dc.posRowW};
  const int prePos[5] = {dc.posPreX, dc.posPreXD, dc.posPreY, dc.posPreZ, dc.posPreW};
  const int len[5] = {dc.NX, dc.NX, dc.NY, dc.NZ, dc.NW};
  for (int p = 0; p < 5; ++p) {
    if (*flags[p] != 1 || len[p] <= 0) continue;
    double* row = vec(rowPos[p]);
    double* pre = vec(prePos[p]);
    if (compare) {
      for (int i = 0; i < len[p]; ++i)
        if (row[i] != pre[i]) return true;
    } else {
      std::memcpy(pre, row, sizeof(double) * len[p]);
    }
  }
  return false;
}

void copyInputsToPre() {
  if (dc.NU > 0) std::memcpy(vec(dc.posPreU), vec(dc.posRowU), sizeof(double) * dc.NU);
}

// Full copy of the result row (all but its time) before the event
// iteration, and its restoration after a failure.
void snapshotRow() {
  if (drvLoopState.snapshot && drvLoopState.lenSnapshot == dc.NROW)
    std::memcpy(drvLoopState.snapshot, vec(dc.posRow), sizeof(double) * dc.NROW);
}
// Exchanges the result row (all but its time) with the snapshot.
void swapRowWithSnapshot() {
  if (!drvLoopState.snapshot || drvLoopState.lenSnapshot != dc.NROW) return;
  double* row = vec(dc.posRow);
  for (int i = 1; i < dc.NROW; ++i) {
    const double v = row[i];
    row[i] = drvLoopState.snapshot[i];
    drvLoopState.snapshot[i] = v;
  }
}
void restoreRow() {
  if (drvLoopState.snapshot && drvLoopState.lenSnapshot == dc.NROW && dc.NROW > 1)
    std::memcpy(vec(dc.posRow) + 1, drvLoopState.snapshot + 1, sizeof(double) * (dc.NROW - 1));
}

// XS := x / xScale (and XDS := xd / xScale for a method that carries
// YPRIME).
void scaledFromRow() {
  double* xs = vec(dc.posXS);
  const double* x = vec(dc.posRowX);
  const double* s = vec(dc.posXScale);
  for (int i = 0; i < dc.NX; ++i) xs[i] = x[i] / s[i];
  if (drvMethodHas(drvMethodRow(ec.Algorithm), kMethodCarriesDerivatives)) {
    double* xds = vec(dc.posXDS);
    const double* xd = vec(dc.posRowXD);
    for (int i = 0; i < dc.NX; ++i) xds[i] = xd[i] / s[i];
  }
}

int defaultWriter() { return resWriteRow(); }

// A dimension the model changes at an event within range: note MESSAGE
// (level 1, old and new value) and count it as a change (*VINFO := 1)
// unless the event already reported one.
void dimensionChangeNote(int newDim, int current, int message, int32_t* vinfo) {
  if (*vinfo == 0 && newDim != current) {
    const int ints[2] = {current, newDim};
    drvMessage(1, message, &dc.T, ints);
    *vinfo = 1;
  }
}

}  // namespace

int drvConsistentDerivatives(double* x, double* hdaeXd, double* xdOut) {
  int32_t ierr = 0;
  double* u = vec(dc.posRowU);
  const double* s = vec(dc.posXScale);
  double* xds = vec(dc.posXDS);
  if (dc.FTYPE == 0) {
    double* out = xdOut ? xdOut : vec(dc.posV1);
    dsblockF(&dc.IDBLO, &dc.ctrl, &dc.T, x, vec(dc.posPreXD), u, out, &ierr);
    if (ierr == 0)
      for (int i = 0; i < dc.NX; ++i) xds[i] = out[i] / s[i];
  } else if (dc.FTYPE == 2) {
    double* v1 = vec(dc.posV1);
    dc.hdaeFlags[0] = 1;
    dsblockF(&dc.IDBLO, &dc.ctrl, &dc.T, x, hdaeXd, u, v1, &ierr);
    if (ierr == 0) {
      for (int i = 0; i < dc.NF[0]; ++i) {
        if (xdOut) xdOut[i] = v1[i];
        xds[i] = v1[i] / s[i];
      }
      for (int i = dc.NF[0]; i < dc.NXMAX; ++i) {
        if (xdOut) xdOut[i] = 0.0;
        xds[i] = 0.0;
      }
    }
  }
  return ierr != 0;
}

bool drvDimensionInRange(int value, int maximum, int message, const double* t) {
  if (value >= 0 && value <= maximum) return true;
  const int ints[2] = {value, maximum};
  drvMessage(2, message, t, ints);
  return false;
}

void drvSetRowWriter(DrvRowWriter writer) { drvLoopState.writer = writer; }

int drvOutputPoint(const int* MODE, int* STATUS, int* OUTSTATUS) {
  *STATUS = 0;
  *OUTSTATUS = 0;
  double t = dc.T;
  *vec(dc.posRowTime) = t;
  // Outputs are evaluated afresh at every point: the level reached last may
  // belong to an intermediate stage of the method at this time.
  dc.ctrl.computedLevel = 0;
  double* x = vec(dc.posRowX);
  double* xd = vec(dc.posRowXD);
  double* u = vec(dc.posRowU);
  int32_t ierr = 0;
  if (*MODE == 2 &&
      ((ec.lxd == 1 && dc.NXMAX > 0) || dc.KXD == 1 || (ec.ly == 1 && dc.NY > 0 && dc.GXD == 1))) {
    int pos = 0, e = 0;
    drvMethodDerivatives(&pos, &e);
    if (e != 0) {
      ierr = 1;
    } else if (pos > 0) {
      const double* xds = vec(pos);
      const double* s = vec(dc.posXScale);
      for (int i = 0; i < dc.NX; ++i) xd[i] = s[i] * xds[i];
    }
  }
  if (ierr == 0 && ec.ly == 1 && dc.NY > 0)
    dsblockG(&dc.IDBLO, &dc.ctrl, &t, x, xd, u, vec(dc.posRowY), &ierr);
  if (ierr == 0 && ec.lz == 1 && dc.NZMAX > 0 && t != dc.tLastIndicator) {
    dc.nIndicatorEvals += 1;
    dc.tLastIndicator = t;
    dsblockH(&dc.IDBLO, &dc.ctrl, &t, x, vec(dc.posPreXD), u, vec(dc.posRowZ), &ierr);
  }
  if (ierr != 0) {
    if (postStepFlag == 0) {
      *STATUS = 2;
      *OUTSTATUS = 2;
    } else {
      if ((drvDebugFlags() & 0x400) == 0)
        msgPrint(0, "Skipping output point due to failure to evaluate model.\n");
      *STATUS = 1;
    }
    return 0;
  }
  dc.ctrl.auxStored = ec.lw != 0 ? 1 : 0;
  dsblockP(&dc.IDBLO, &dc.ctrl, &t, x, xd, u, vec(dc.posRowW), &ierr);
  dc.nOutputPoints += 1;
  dc.outputRequest = 1;
  if (ierr != 0) *OUTSTATUS = 2;
  return 0;
}

int drvEvent(int* STATUS, int* OUTSTATUS) {
  *STATUS = -1;
  *OUTSTATUS = 0;
  dc.outputRequest = 1;
  const int mode2 = 2;
  int rowKind = 0;
  if (dc.atPoint || ec.evgrid == 1) {
    rowKind = dc.atPoint ? 2 : 1;
    int st = 0, ost = 0;
    drvOutputPoint(&mode2, &st, &ost);
    if (st != 0) {
      *STATUS = st;
      *OUTSTATUS = 2;
      return 0;
    }
    *STATUS = 0;
    if (ost != 0) {
      *OUTSTATUS = ost;
      return 0;
    }
  } else {
    dc.outputRequest = 0;
  }
  if (dc.T >= dc.tLast && ec.grid < 4) {
    if (rowKind == 0) *STATUS = 1;
    *OUTSTATUS = 1;
    return 0;
  }
  if (dc.stateEvent && dc.T != dc.tLastIndicator && (rowKind == 0 || ec.lz == 0)) {
    int32_t ierr = 0;
    dc.ctrl.eventPoll = 0;
    dc.nIndicatorEvals += 1;
    dc.tLastIndicator = dc.T;
    dsblockH(&dc.IDBLO, &dc.ctrl, &dc.T, vec(dc.posRowX), vec(dc.posPreXD), vec(dc.posRowU),
             vec(dc.posRowZ), &ierr);
    if (ierr != 0) {
      *STATUS = 2;
      *OUTSTATUS = 2;
      return 0;
    }
  }
  if (rowKind != 0) {
    *vec(dc.posPreTime) = dc.T;
    storedParts(false);
  }
  if (rowKind != 0 || dc.inputEvent) copyInputsToPre();
  snapshotRow();

  auto failAtEvent = [&]() {
    restoreRow();
    *STATUS = 0;
    *OUTSTATUS = 2;
    return 0;
  };

  bool twoRows = false;
  bool inputsChanged = false;
  if (dc.inputEvent) {
    drvInputAdvance();
    double tu = 0.0;
    int exists = 0;
    drvInputNextEvent(&tu, &exists);
    // A fixed-step method takes the input event at the end of its step:
    // further discontinuities it passed within that step are stepped over
    // with it (each step moves the next one strictly later).
    while (ec.method.fixedStep == 1 && exists && tu <= dc.T) {
      const double passed = tu;
      drvInputAdvance();
      drvInputNextEvent(&tu, &exists);
      if (exists && tu <= passed) break;
    }
    dc.hasInputEvent = exists;
    dc.TU = tu;
    if (exists && tu <= dc.T) {
      const double reals[2] = {tu, dc.T};
      drvMessage(2, DSERRS_INPUT_DISCONTINUITY_BEFORE_T, reals, nullptr);
      return failAtEvent();
    }
    drvInputsAt(dc.T);
    if (dc.NU > 0 && std::memcmp(vec(dc.posRowU), vec(dc.posPreU), sizeof(double) * dc.NU) != 0) {
      inputsChanged = true;
      if (ec.evgrid > 0 && ec.lu == 1) twoRows = true;
    }
    dc.tLastEval = dc.T;
  }

  int32_t vinfo = 0;
  if (dc.TEVENTNOW || dc.stateEvent || dc.stepEvent || inputsChanged) {
    const double previous[2] = {dc.modelTEVENT[0], dc.modelTEVENT[1]};
    dc.modelTEVENT[0] = dc.modelTEVENT[1] = dc.T;
    int32_t dimnew[2] = {dc.NX, dc.NZ};
    dc.IPRIOR = 50;
    double teventNow = dc.TEVENTNOW ? 1.0 : 0.0;
    dsblockV(&dc.IDBLO, &dc.ctrl, &teventNow, &dc.T, vec(dc.posRowX), vec(dc.posRowXD),
             vec(dc.posRowU), workDOrNull(dc.posRowZ), workIOrNull(dc.posJROOT), dc.modelTEVENT,
             workIOrNull(dc.posHCROSS), dimnew, &dc.IPRIOR, &vinfo);
    switch (vinfo) {
      case 0:
      case 1:
        break;
      case 2:
        return failAtEvent();
      case 3:
        *STATUS = 1;
        scaledFromRow();
        if (ec.evgrid == 1 && dc.outputRequest != 0) {
          // The pending row is the left limit, as it was before V.
          DrvRowWriter w = drvLoopState.writer ? drvLoopState.writer : defaultWriter;
          swapRowWithSnapshot();
          w();
          swapRowWithSnapshot();
          dc.outputRequest = 0;
        }
        *OUTSTATUS = 2;
        return 0;
      default: {
        drvMessage(2, DSERRS_BLOCKV_INFO_RANGE, &dc.T, &vinfo);
        return failAtEvent();
      }
    }
    // States (errors 63/64), then indicators (65/66).
    if (!drvDimensionInRange(dimnew[0], dc.NXMAX, DSERRS_BLOCKV_NX_TOO_LARGE, &dc.T))
      return failAtEvent();
    dimensionChangeNote(dimnew[0], dc.NX, DSERRS_BLOCKV_NX_CHANGED, &vinfo);
    if (!drvDimensionInRange(dimnew[1], dc.NZMAX, DSERRS_BLOCKV_NZ_TOO_LARGE, &dc.T))
      return failAtEvent();
    dimensionChangeNote(dimnew[1], dc.NZ, DSERRS_BLOCKV_NZ_CHANGED, &vinfo);
    if (dc.IPRIOR < 1 || dc.IPRIOR > 100) {
      drvMessage(1, DSERRS_BLOCKV_IPRIOR_RANGE, &dc.T, &dc.IPRIOR);
      dc.IPRIOR = 50;
    }
    if (dc.modelTEVENT[0] <= dc.T) {
      if (dc.TEVENTNOW) {
        dc.hasTimeEvent = 0;
      } else {
        dc.modelTEVENT[0] = previous[0];
        dc.modelTEVENT[1] = previous[1];
      }
    } else {
      dc.hasTimeEvent = 1;
    }
    if (dimnew[0] != dc.NX && ec.lx == 1) twoRows = true;
    dc.NX = dimnew[0];
    if (dimnew[1] != dc.NZ && ec.lz == 1) twoRows = true;
    dc.NZ = dimnew[1];
    scaledFromRow();
  }

  const bool restart = vinfo == 1 || inputsChanged;
  drvMergeEvents();
  if (restart) {
    dc.tLastIndicator = dc.T - 1.0;
    drvRestartMethod();
    if (dc.NX >= 1 && (ec.lxd == 1 || ec.method.daeMethod == 1)) {
      // Consistent derivatives at the right limit.
      if (drvConsistentDerivatives(vec(dc.posRowX), vec(dc.posPreXD), vec(dc.posRowXD)) != 0)
        return failAtEvent();
    }
  }

  if (ec.evgrid != 1) {
    if (rowKind == 2) {
      // The point's row is the left limit: the row keeps the values made at
      // the point before the event (the method continues from XS).
      restoreRow();
      *STATUS = 0;
      return 0;
    }
    dc.outputRequest = 0;
    *STATUS = ec.levent == 1 ? 0 : -1;
    return 0;
  }
  const int mode1 = 1;
  int st = 0, ost = 0;
  drvOutputPoint(&mode1, &st, &ost);
  if (st != 0) {
    *STATUS = 0;
    *OUTSTATUS = 2;
    return 0;
  }
  if (twoRows || storedParts(true)) {
    dc.outputRequest = 2;
  } else {
    dc.outputRequest = 1;
    dc.nOutputPoints -= 1;
  }
  *STATUS = 0;
  if (ost != 0) *OUTSTATUS = ost;
  return 0;
}

int drvTerminate() {
  int32_t status = dc.finalStatus;
  int32_t ierr = 0;
  dsblockT(&dc.IDBLO, &status, &dc.T, vec(dc.posRowX), vec(dc.posRowXD), vec(dc.posRowU), &ierr);
  if (dc.finalStatus != 0) drvMethodFree();
  return (ierr == 0 || ierr == -999) ? 1 : 0;
}
