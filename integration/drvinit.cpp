// Driver start-up and the operations on the selected method: the defaults of
// every experiment, method and result setting, the driver's vectors in the
// work storage, and the selection, work arrays and option vector of a method
// (each method's own part of them is its row of the method table,
// methodtable.cpp).
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dsblock/dsblock.h"
#include "dsblock/work.h"
#include "integration/drvcommon.h"
#include "integration/drvmsg.h"
#include "integration/methodtable.h"
#include "methods/machconst.h"
#include "model/mdlentry.h"

ExperimentCommon experimentCommon;
DriverCommon driverCommon;

namespace {

// Copies text into a blank-padded field of the given length.
void padCopy(char* field, int length, const char* text, int textLength) {
  const int n = std::min(length, std::max(textLength, 0));
  if (n > 0) std::memcpy(field, text, static_cast<size_t>(n));
  if (length > n) std::memset(field + n, ' ', static_cast<size_t>(length - n));
}

void padCopy(char* field, int length, const char* text) {
  padCopy(field, length, text, static_cast<int>(std::strlen(text)));
}

// The inline-integration request of the model: its switch and step.
bool inlineIntegrationRequested(double* step) {
  *step = inlineIntegrationStep;
  return inlineIntegrationFlag != 0;
}

// Selects method m (1..15): number, properties and name field.
void selectMethod(int m) {
  const MethodRow* row = drvMethodRow(m);
  experimentCommon.Algorithm = m;
  experimentCommon.method = row->props;
  padCopy(driverCommon.methodName, kMethodNameLength, row->name);
}

// Allocates one block; position 0 when length < 1 (nothing to allocate).
// Returns the allocator's code (0 ok).
int allocateBlock(int32_t* pos, int32_t length, int32_t type) {
  *pos = 0;
  if (length < 1) return 0;
  int32_t ierr = 0;
  const int32_t one = 1;
  workAllocate(pos, &length, &one, &type, &ierr);
  if (ierr != 0) *pos = 0;
  return ierr;
}

// Positions of the parts time, x, u, y, z, w, xd of a row starting at pos.
void layoutRow(int pos, int* t, int* x, int* u, int* y, int* z, int* w, int* xd) {
  const DriverCommon& d = driverCommon;
  *t = pos;
  *x = *t + 1;
  *u = *x + d.NX;
  *y = *u + d.NU;
  *z = *y + d.NY;
  *w = *z + d.NZ;
  *xd = *w + d.NW;
}

// Active HDAE part sizes and NEQ for the current model and settings.
void setActiveParts() {
  DriverCommon& d = driverCommon;
  const ExperimentCommon& e = experimentCommon;
  if (d.FTYPE == 2) {
    d.NF[0] = d.NFDECL[0];
    d.NF[1] = d.NFDECL[1];
    d.NF[2] = e.f3 == 1 ? d.NFDECL[2] : 0;
    d.NF[3] = e.f4 == 1 ? d.NFDECL[3] : 0;
    d.NF[4] = e.f5 == 1 ? d.NFDECL[4] : 0;
  } else {
    d.NF[0] = d.NX;
    d.NF[1] = d.NF[2] = d.NF[3] = d.NF[4] = 0;
  }
  d.NEQ = d.NF[0] + d.NF[1] + d.NF[2] + d.NF[3] + d.NF[4];
}

// Resets the statistics baseline of an integration start or restart.
void resetStatisticsBaseline() {
  DriverCommon& d = driverCommon;
  d.stats.ORDLAST = 0;
  d.stats.NFE = 0;
  d.stats.NGE = 0;
  d.settings.HLAST = 0.0;
  d.settings.HMINUSED = 0.0;
  d.settings.HMAXUSED = 0.0;
  d.settings.TCUR = experimentCommon.StartTime;
}

}  // namespace

void drvCommonReset() {
  std::memset(&experimentCommon, 0, sizeof experimentCommon);
  std::memset(&driverCommon, 0, sizeof driverCommon);
}

void drvSetTimeGrid(int n, const double* tgrid) {
  driverCommon.ntgrid = n > 0 && tgrid != nullptr ? n : 0;
  driverCommon.tgrid = driverCommon.ntgrid > 0 ? tgrid : nullptr;
}

int drvInitialize(const int* IDBLO, const int* MODE, const char* NODE, int* IERR, int nodeLength) {
  DriverCommon& d = driverCommon;
  *IERR = 0;
  d.IDBLO = *IDBLO;
  padCopy(d.NODE, 8, NODE != nullptr ? NODE : "", NODE != nullptr ? nodeLength : 0);
  d.UROUND = machineConstants.UROUND;

  int32_t idblo = *IDBLO, mode = *MODE;
  int32_t info[3] = {0, 0, 0};
  int32_t dim[20] = {0};
  double dvals[9] = {0};
  int32_t ivals[7] = {0};
  int32_t ierr = 0;
  DSUSE(&idblo, &mode, info, dim, &experimentCommon.StartTime, &d.posX0, &d.posXD0, &d.posXScale,
        dvals, ivals, &d.GXD, &d.KXD, &ierr);
  if (ierr != 0) {
    *IERR = ierr;
    return 0;
  }
  int err = 0;
  drvSetDefaults(info, dim, dvals, ivals, &err);
  if (err != 0) {
    int32_t reason = 3, cerr = 0;
    dsblockC(&idblo, &reason, &cerr);
    *IERR = 1;
  }
  return 0;
}

int drvSetDefaults(const int* INFO, const int* DIM, const double* DVALS, const int* IVALS,
                   int* IERR) {
  DriverCommon& d = driverCommon;
  ExperimentCommon& e = experimentCommon;
  *IERR = 0;

  // 1. model type and options
  d.FTYPE = INFO[0];
  d.stepEvents = INFO[1];
  d.analyticJac = INFO[2] != 0 ? 1 : 0;
  d.inputHandle = 0;

  // 2. dimensions
  d.NXMAX = d.NX = DIM[0];
  d.NU = DIM[1];
  d.NY = DIM[2];
  d.NZMAX = d.NZ = DIM[3];
  d.NW = DIM[4];
  d.NDUSER = DIM[8];
  d.NIUSER = DIM[9];
  d.NLUSER = DIM[10];
  for (int k = 0; k < 5; ++k) d.NF[k] = d.NFDECL[k] = DIM[11 + k];
  for (int k = 0; k < 4; ++k) d.DIMRES[k] = DIM[16 + k];
  d.NEQ = d.NF[0] + d.NF[1] + d.NF[2] + d.NF[3] + d.NF[4];
  d.NROW = 1 + 2 * d.NX + d.NU + d.NY + d.NZ + d.NW;

  // 3. result row (with the inline work area behind its xd part) and the
  // pre-event row, both time, x, u, y, z, w, xd
  d.lenRow = d.NROW + 5 * d.NX + 1;
  if (allocateBlock(&d.posRow, d.lenRow, workDouble) != 0) {
    *IERR = 1;
    return 0;
  }
  layoutRow(d.posRow, &d.posRowTime, &d.posRowX, &d.posRowU, &d.posRowY, &d.posRowZ, &d.posRowW,
            &d.posRowXD);
  if (allocateBlock(&d.posPre, d.NROW, workDouble) != 0) {
    *IERR = 1;
    return 0;
  }
  layoutRow(d.posPre, &d.posPreTime, &d.posPreX, &d.posPreU, &d.posPreY, &d.posPreZ, &d.posPreW,
            &d.posPreXD);

  // 4. integrator vectors
  d.posV1 = d.posXS = d.posXDS = d.posATOL = d.posRTOL = 0;
  d.lenV1 = 0;
  if (d.NX >= 1) {
    d.lenV1 = d.FTYPE == 2 ? std::max(d.NEQ, d.NX) : d.NX;
    if (allocateBlock(&d.posV1, d.lenV1, workDouble) != 0 ||
        allocateBlock(&d.posXS, d.NX, workDouble) != 0 ||
        allocateBlock(&d.posXDS, d.NX, workDouble) != 0 ||
        allocateBlock(&d.posATOL, d.NX, workDouble) != 0 ||
        allocateBlock(&d.posRTOL, d.NX, workDouble) != 0) {
      *IERR = 1;
      return 0;
    }
  }

  // 5. crossing directions and root flags
  d.posHCROSS = d.posJROOT = 0;
  if (d.NZ >= 1) {
    if (allocateBlock(&d.posHCROSS, d.NZ, workInteger) != 0 ||
        allocateBlock(&d.posJROOT, d.NZ, workInteger) != 0) {
      *IERR = 1;
      return 0;
    }
  }

  // 6. defaults of the settings: the model's where it declares them
  e.StopTime = DVALS[1];
  e.Increment = DVALS[2];
  e.h0 = DVALS[3];
  e.hmin = DVALS[4];
  e.hmax = DVALS[5];
  e.Tolerance = DVALS[6];
  e.delaym = DVALS[7];
  e.MaxFixedStep = DVALS[8];
  e.nInterval = IVALS[6];
  e.fmax = IVALS[1];
  e.ordmax = IVALS[2];
  e.dense = IVALS[4];
  e.grid = e.nt = e.evgrid = e.evu = e.fexcep = e.shared = 1;
  e.error = e.xd0c = e.evuord = e.debug = 0;
  e.jac = d.analyticJac;
  e.f3 = DIM[13] > 0 ? 1 : 0;
  e.f4 = DIM[14] > 0 ? 1 : 0;
  e.f5 = DIM[15] > 0 ? 1 : 0;
  e.pdebug = 100;
  e.eviter = 20;
  e.teps = 100.0 * d.UROUND;
  e.eveps = 1e-10;
  e.tscale = 1.0;
  e.memkey = 2473;
  int err = 0;
  const int stiff = IVALS[3];
  drvMethodDefault(&stiff, &err);

  // 7. an HDAE model gets no analytic Jacobian; the method's description
  if (e.jac != 0 && d.FTYPE == 2) e.jac = 0;
  drvMethodDescribe(nullptr, &err);

  // 8. result flags
  e.lprec = IVALS[5] == 2 ? 0 : 1;
  e.lx = e.lu = e.ly = e.lw = e.la = e.lres = e.lform = 1;
  e.lxd = e.lz = e.lperf = e.levent = e.lshare = 0;
  return 0;
}

// ---------------------------------------------------------------------------
// Method table
// ---------------------------------------------------------------------------

int drvMethodDefault(const int* STIFF, int* IERR) {
  *IERR = 0;
  double step = 0.0;
  int m;
  if (inlineIntegrationRequested(&step)) {
    m = METHOD_EULER;
    if (step > 0.0) experimentCommon.MaxFixedStep = step;
  } else {
    switch (driverCommon.FTYPE) {
      case 1:
        m = METHOD_DASSL;
        break;
      case 2:
        m = METHOD_ODASSL;
        break;
      case 3:
        m = METHOD_IDASSL;
        break;
      default:
        m = driverCommon.NZ >= 1 ? METHOD_LSODAR : (*STIFF != 0 ? METHOD_LSODE2 : METHOD_DEABM);
        break;
    }
  }
  selectMethod(m);
  return 0;
}

int drvMethodDescribe(const int*, int* IERR) {
  *IERR = 0;
  const char* description = drvMethodDescriptionText(experimentCommon.Algorithm);
  padCopy(driverCommon.methodDescription, kMethodDescriptionLength, description ? description : "");
  return 0;
}

int drvMethodAllocate(int* IERR) {
  DriverCommon& d = driverCommon;
  *IERR = 0;
  setActiveParts();
  drvMethodFree();
  // The root-finding variants are chosen by the number of indicators the
  // model declared; NZ can only shrink below it, so size with NZMAX.
  int liw = 0, lrw = 0;
  if (drvMethodWorkSizes(experimentCommon.Algorithm, d.NX, std::max(d.NZ, d.NZMAX),
                         experimentCommon.ordmax, d.NF, d.NEQ, &liw, &lrw) != 0) {
    *IERR = 3;  // cannot be allocated (as an exhausted store)
    return 0;
  }
  int code = allocateBlock(&d.posIWORK, liw, workInteger);
  if (code != 0) {
    *IERR = code;
    return 0;
  }
  d.LIW = d.posIWORK != 0 ? liw : 0;
  code = allocateBlock(&d.posRWORK, lrw, workDouble);
  if (code != 0) {
    *IERR = code;
    return 0;
  }
  d.LRW = d.posRWORK != 0 ? lrw : 0;
  return 0;
}

int drvMethodSetInfo(int* IERR) {
  DriverCommon& d = driverCommon;
  ExperimentCommon& e = experimentCommon;
  *IERR = 0;
  const MethodRow* row = drvMethodRow(e.Algorithm);
  const bool fixedStep = row != nullptr && row->props.fixedStep == 1;
  IntegratorInfo& info = d.info;

  // 1. all options off; vector tolerances
  for (int k = 1; k <= kIntegratorInfoLength; ++k) info.at(k) = 0;
  info.at(INFO_VECTOR_TOL) = 1;

  // 2. output grid
  if (e.grid == 3) {
    if (fixedStep)
      e.grid = 1;
    else
      info.at(INFO_ONE_STEP) = 1;
    info.at(INFO_TSTOP) = 1;
  } else if (e.grid < 3 || e.dense <= 2) {
    info.at(INFO_TSTOP) = 1;
  }

  // 3. step-size limits
  if (e.hmax > 0.0) {
    info.at(INFO_HMAX) = 1;
    d.settings.HMAX = e.hmax;
  }
  if (e.hmin > 0.0) {
    info.at(INFO_HMIN) = 1;
    d.settings.HMIN = e.hmin;
  }
  if (e.h0 > 0.0) {
    info.at(INFO_H0) = 1;
    d.settings.H0 = e.h0;
  }

  // 4. order limit
  if (e.ordmax >= 1) {
    info.at(INFO_MAXORD) = 1;
    d.stats.MAXORD = e.ordmax;
  }

  // 5. Jacobian, step events, inline DAE
  if (e.jac != 0) info.at(INFO_JACOBIAN) = 1;
  if (d.stepEvents != 0) info.at(INFO_STEP_EVENTS) = 1;
  if (d.FTYPE == 3) info.at(INFO_INLINE) = 1;

  // 6. model call control
  d.ctrl.computedLevel = d.ctrl.auxStored = d.ctrl.eventPoll = 0;

  // 7. HDAE flags and active parts
  setActiveParts();
  if (d.FTYPE == 2) {
    d.hdaeFlags[0] = 1;
    d.hdaeFlags[1] = d.NF[1] > 0 ? 1 : 0;
    d.hdaeFlags[2] = e.f3;
    d.hdaeFlags[3] = e.f4;
    d.hdaeFlags[4] = e.f5;
  } else {
    for (int k = 0; k < 5; ++k) d.hdaeFlags[k] = 0;
  }

  // 8. what the method adds: its options, order and step settings and its
  // dimension record
  if (row != nullptr && row->setInfo != nullptr) row->setInfo(*row, e, d);

  // 9. statistics baseline
  resetStatisticsBaseline();
  return 0;
}

int drvMethodRestart() {
  driverCommon.info.info[0] = 0;
  resetStatisticsBaseline();
  return 0;
}

int drvMethodDerivatives(int* POS, int* IERR) {
  DriverCommon& d = driverCommon;
  *IERR = 0;
  *POS = d.posXDS;
  if (d.NX <= 0) return 0;
  const double* xs = workD(d.posXS);
  const double* scale = workD(d.posXScale);
  double* x = workD(d.posRowX);
  for (int i = 0; i < d.NX; ++i) x[i] = scale[i] * xs[i];
  int32_t idblo = d.IDBLO, ierr = 0;
  double t = d.T;
  dsblockF(&idblo, &d.ctrl, &t, x, workDOrNull(d.posPreXD), workDOrNull(d.posRowU), workD(d.posV1),
           &ierr);
  if (ierr != 0) {
    // A failed evaluation must fail the output point: its values are not
    // derivatives.
    *IERR = ierr;
    return 0;
  }
  double* v1 = workD(d.posV1);
  for (int i = 0; i < d.NX; ++i) v1[i] /= scale[i];
  *POS = d.posV1;
  return 0;
}

int drvMethodSelect(const int* NUMBER, char* NAME, const int* MODE, int* IERR, int nameLength) {
  *IERR = 0;
  const int number = *NUMBER;
  if (number != 0) {
    if (number < 1 || number > kMethodCount) {
      *IERR = 2;
      return 0;
    }
    selectMethod(number);
    if (NAME != nullptr) padCopy(NAME, nameLength, drvMethodNameText(number));
    return 0;
  }
  if (*MODE == 0) return 0;
  const int m = drvCompleteMethodName(NAME, nameLength, *MODE);
  if (m == 0) {
    *IERR = 2;
    return 0;
  }
  selectMethod(m);
  return 0;
}

int drvMethodFree() {
  DriverCommon& d = driverCommon;
  if (d.posIWORK > 0) workFreeOne(d.posIWORK, workInteger);
  if (d.posRWORK > 0) workFreeOne(d.posRWORK, workDouble);
  d.posIWORK = d.posRWORK = 0;
  d.LIW = d.LRW = 0;
  return 0;
}
