// Check of every experiment, method and result setting after the input file
// was read: repairs of the communication grid, method selection against the
// model type, notes on settings the method does not use, the output time
// grid and the result flags.
//
// Every check of a real setting accepts only when its valid condition holds,
// so a NaN is refused like any other invalid value.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "driver/catalog.h"
#include "integration/drvcommon.h"
#include "integration/drvmsg.h"

namespace {

const int kError = 2;
const int kWarning = 1;

void reportInts(int level, int number, int a) { drvReport(level, number, nullptr, &a); }

void reportReal(int level, int number, double a) { drvReport(level, number, &a, nullptr); }

double span() { return experimentCommon.StopTime - experimentCommon.StartTime; }

// 100*UROUND: the absolute change of Increment worth a note.
double incrementNoteThreshold() { return 100.0 * driverCommon.UROUND; }

void noteIncrementChanged() {
  char line[128];
  std::snprintf(line, sizeof line, "... communication grid size dT changed to %11.5e",
                experimentCommon.Increment);
  drvNote(0, line);
}

void noteIntervalsChanged() {
  char line[128];
  std::snprintf(line, sizeof line, "... number of communication intervals nCom changed to %d",
                experimentCommon.nInterval);
  drvNote(0, line);
}

// True when the grid of span/Increment intervals fits the integer setting
// nInterval; otherwise false after an error message. Increment > 0 and
// StartTime < StopTime hold.
bool intervalsFit() {
  const ExperimentCommon& e = experimentCommon;
  const double v = span() / e.Increment + 0.5;
  if (!(v < 2147483648.0)) {
    char line[400];
    std::snprintf(line, sizeof line,
                  "Communication time grid size dT (=%e) is too small for the\n"
                  "simulation interval t0 (=%e) ... tEnd (=%e): the number of\n"
                  "communication intervals nCom would exceed %d.\n",
                  e.Increment, e.StartTime, e.StopTime, 2147483647);
    drvError(line);
    return false;
  }
  return true;
}

// nInterval := nearest integer of span/Increment (at least 1), with note B
// when it changed. Increment > 0 and StartTime < StopTime hold. A quotient
// that does not fit the integer setting is refused: returns false after an
// error message.
bool setIntervalsFromIncrement() {
  ExperimentCommon& e = experimentCommon;
  if (!intervalsFit()) return false;
  int n = static_cast<int>(span() / e.Increment + 0.5);
  if (n < 1) n = 1;
  const bool changed = n != e.nInterval;
  e.nInterval = n;
  if (changed) noteIntervalsChanged();
  return true;
}

// Increment := span/nInterval, with note A when the change exceeds 100*UROUND.
void setIncrementFromIntervals() {
  ExperimentCommon& e = experimentCommon;
  const double d = span() / e.nInterval;
  const double old = e.Increment;
  e.Increment = d;
  if (std::fabs(d - old) > incrementNoteThreshold()) noteIncrementChanged();
}

bool gridRepairApplies() {
  const ExperimentCommon& e = experimentCommon;
  return e.StartTime < e.StopTime && e.Increment > 0.0 && e.nInterval > 0;
}

// Method selection and model type (experiment check 7). Returns true when
// it passed.
bool checkMethodAndModel() {
  ExperimentCommon& e = experimentCommon;
  const DriverCommon& d = driverCommon;
  int err = 0;
  if (e.Algorithm >= 1) {
    const int mode = 1;
    drvMethodSelect(&e.Algorithm, driverCommon.methodName, &mode, &err, kMethodNameLength);
  }
  if (e.Algorithm < 1 || err != 0) {
    reportInts(kError, DSERRS_METHOD_UNDEFINED, e.Algorithm);
    return false;
  }
  const int cls = e.method.modelClass;
  const char* name = d.methodName;
  bool ok = true;
  switch (d.FTYPE) {
    case 1:
      if (cls != 1) {
        drvReport(kError, DSERRS_ODE_METHOD_FOR_DAE, nullptr, nullptr, name, kMethodNameLength);
        ok = false;
      }
      break;
    case 2: {
      const int nf2 = d.NFDECL[1], nf3 = d.NFDECL[2], nf4 = d.NFDECL[3];
      if (cls == 0 && (nf2 > 0 || nf3 > 0 || nf4 > 0)) {
        const int ints[3] = {nf2, nf3, nf4};
        drvReport(kError, DSERRS_ODE_METHOD_FOR_HDAE, nullptr, ints, name, kMethodNameLength);
        ok = false;
      } else if (e.Algorithm == METHOD_MEXX && nf2 > 0) {
        reportInts(kError, DSERRS_MEXX_WITH_ALGEBRAIC, nf2);
        ok = false;
      } else if (cls == 3) {
        drvReport(kError, DSERRS_IDASSL_NEEDS_INLINE, nullptr, nullptr);
        ok = false;
      }
      break;
    }
    case 3:
      if (cls != 3) {
        drvReport(kError, DSERRS_INLINE_NEEDS_IDASSL, nullptr, nullptr, name, kMethodNameLength);
        ok = false;
      }
      break;
    default:
      if (cls == 3) {
        drvReport(kError, DSERRS_IDASSL_NEEDS_INLINE, nullptr, nullptr);
        ok = false;
      }
      break;
  }
  if (ok) drvMethodDescribe(nullptr, &err);
  return ok;
}

// Consistency of method, model and settings (experiment check 0): every step
// runs; each error makes the check fail.
bool checkConsistency() {
  ExperimentCommon& e = experimentCommon;
  const DriverCommon& d = driverCommon;
  const MethodProperties& p = e.method;
  char name[kMethodNameLength + 1];
  std::memcpy(name, d.methodName, kMethodNameLength);
  name[kMethodNameLength] = '\0';
  int notes = 0;
  auto note = [&notes, &name](const char* what) {
    char line[200];
    std::snprintf(line, sizeof line, "... %s%s", what, name);
    drvNote(notes == 0 ? 1 : 0, line);
    ++notes;
  };
  bool ok = true;

  if (!p.usesStepLimits) {
    if (e.h0 > 0.0) note("Initial stepsize H0 ignored for used integration method ");
    if (e.hmax > 0.0) note("Maximum stepsize HMAX ignored for used integration method ");
    if (e.ordmax > 0) note("Maximum integrator order ORDMAX ignored for used integration method ");
  }
  if (!p.usesHmin && e.hmin > 0.0)
    note("Minimum stepsize HMIN ignored for used integration method ");
  if (e.jac != 0) {
    if (d.FTYPE == 2 || (d.FTYPE == 0 && p.modelClass == 2)) {
      drvReport(kWarning, DSERRS_NUMERIC_JACOBIAN_ONLY, nullptr, nullptr);
      e.jac = 0;
    } else if (!p.usesJacobian) {
      note("Symbolic calculation of Jacobian not used by integration method ");
    }
  }
  if (d.FTYPE == 2) {
    if (p.modelClass == 0 && e.f5 == 1) {
      drvReport(kError, DSERRS_ODE_WITH_F5, nullptr, nullptr);
      ok = false;
    }
    if (p.modelClass == 1 && (e.f5 == 1 || (e.f3 == 1 && e.f4 == 1))) {
      const int ints[3] = {e.f3, e.f4, e.f5};
      drvReport(kError, DSERRS_DAE_F345, nullptr, ints, d.methodName, kMethodNameLength);
      ok = false;
    }
    if (e.Algorithm == METHOD_MEXX && e.f3 == 1) {
      drvReport(kError, DSERRS_MEXX_WITH_F3, nullptr, nullptr);
      ok = false;
    }
  }
  if (e.Algorithm >= METHOD_RKFIX2 && e.Algorithm <= METHOD_RKFIX4 && e.grid == 3) {
    drvReport(kError, DSERRS_RKFIX_AUTOMATIC_GRID, nullptr, nullptr);
    ok = false;
  }
  return ok;
}

// After hmax and hmin passed: a minimum step above the maximum is reduced.
void reconcileStepSizes() {
  ExperimentCommon& e = experimentCommon;
  if (e.hmax > 0.0 && e.hmin > 0.0 && e.hmin > e.hmax) {
    e.hmin = e.hmax;
    drvNote(1, "... minimum stepsize HMIN bigger than maximum stepsize HMAX.");
    char line[96];
    std::snprintf(line, sizeof line, "    Reduced to HMIN = %8.1e (= HMAX)", e.hmin);
    drvNote(0, line);
  }
}

// One method setting: integer range [lo, hi] (hi < lo: no upper bound) or
// a real lower bound (strict or not).
struct MethodSetting {
  int* ivalue;
  double* rvalue;
  int lo, hi;
  bool strict;  // reals: value must be > 0 instead of >= 0
  int message;
};

MethodSetting methodSetting(int k) {
  ExperimentCommon& e = experimentCommon;
  switch (k) {
    case 1:
      return {&e.grid, nullptr, 1, 5, false, DSERRS_GRID_RANGE};
    case 2:
      return {&e.nt, nullptr, 1, 0, false, DSERRS_NT_RANGE};
    case 3:
      return {&e.dense, nullptr, 1, 3, false, DSERRS_DENSE_RANGE};
    case 4:
      return {&e.evgrid, nullptr, 0, 1, false, DSERRS_EVGRID_RANGE};
    case 5:
      return {&e.evu, nullptr, 0, 1, false, DSERRS_EVU_RANGE};
    case 6:
      return {&e.evuord, nullptr, 0, -1, false, DSERRS_EVUORD_RANGE};
    case 7:
      return {&e.error, nullptr, 0, 2, false, DSERRS_ERROR_RANGE};
    case 8:
      return {&e.jac, nullptr, 0, 2, false, DSERRS_JAC_RANGE};
    case 9:
      return {&e.xd0c, nullptr, 0, 1, false, DSERRS_XD0C_RANGE};
    case 10:
      return {&e.f3, nullptr, 0, 1, false, DSERRS_F3_RANGE};
    case 11:
      return {&e.f4, nullptr, 0, 1, false, DSERRS_F4_RANGE};
    case 12:
      return {&e.f5, nullptr, 0, 1, false, DSERRS_F5_RANGE};
    case 13:
      return {&e.debug, nullptr, 0, -1, false, DSERRS_DEBUG_RANGE};
    case 14:
      return {&e.pdebug, nullptr, 1, 0, false, DSERRS_PDEBUG_RANGE};
    case 15:
      return {&e.fmax, nullptr, 0, -1, false, DSERRS_FMAX_RANGE};
    case 16:
      return {&e.ordmax, nullptr, 0, -1, false, DSERRS_ORDMAX_RANGE};
    case 17:
      return {nullptr, &e.hmax, 0, 0, false, DSERRS_HMAX_RANGE};
    case 18:
      return {nullptr, &e.hmin, 0, 0, false, DSERRS_HMIN_RANGE};
    case 19:
      return {nullptr, &e.h0, 0, 0, false, DSERRS_H0_RANGE};
    case 20:
      return {nullptr, &e.teps, 0, 0, false, DSERRS_TEPS_RANGE};
    case 21:
      return {nullptr, &e.eveps, 0, 0, true, DSERRS_EVEPS_RANGE};
    case 22:
      return {&e.eviter, nullptr, 1, 0, false, DSERRS_EVITER_RANGE};
    case 23:
      return {nullptr, &e.delaym, 0, 0, false, DSERRS_DELAYM_RANGE};
    case 24:
      return {&e.fexcep, nullptr, 0, 1, false, DSERRS_FEXCEP_RANGE};
    case 25:
      return {nullptr, &e.tscale, 0, 0, true, DSERRS_TSCALE_RANGE};
    case 26:
      return {&e.shared, nullptr, 0, 2, false, DSERRS_SHARED_RANGE};
    default:
      return {nullptr, nullptr, 0, 0, false, 0};
  }
}

const char kResultFlagNames[13][9] = {"lprec   ", "lx      ", "lxd     ", "lu      ", "ly      ",
                                      "lz      ", "lw      ", "la      ", "lperf   ", "levent  ",
                                      "lres    ", "lshare  ", "lform   "};

int* resultFlag(int k) {
  ExperimentCommon& e = experimentCommon;
  int* flags[13] = {&e.lprec, &e.lx,    &e.lxd,    &e.lu,   &e.ly,     &e.lz,   &e.lw,
                    &e.la,    &e.lperf, &e.levent, &e.lres, &e.lshare, &e.lform};
  return k >= 1 && k <= 13 ? flags[k - 1] : nullptr;
}

}  // namespace

int drvCheckExperiment(const int* K, int* IERR) {
  ExperimentCommon& e = experimentCommon;
  *IERR = 0;
  switch (*K) {
    case 1:
      if (!(e.StopTime >= e.StartTime)) {
        const double reals[2] = {e.StopTime, e.StartTime};
        drvReport(kError, DSERRS_STOP_BEFORE_START, reals, nullptr);
        *IERR = 1;
      }
      break;
    case 2:
      if (gridRepairApplies()) {
        const double d = span() / e.nInterval;
        if (d <= e.Increment) {
          const double old = e.Increment;
          e.Increment = d;
          if (std::fabs(d - old) > incrementNoteThreshold()) noteIncrementChanged();
        } else if (!setIntervalsFromIncrement()) {
          *IERR = 1;
        }
      }
      break;
    case 3:
      if (!(e.Increment >= 0.0)) {
        reportReal(kError, DSERRS_INCREMENT_NEGATIVE, e.Increment);
        *IERR = 1;
      } else if (gridRepairApplies()) {
        if (!setIntervalsFromIncrement()) *IERR = 1;
      } else if (!(e.Increment > 0.0) && e.nInterval < 1) {
        drvReport(kError, DSERRS_NO_GRID_SIZE, &e.Increment, &e.nInterval);
        *IERR = 1;
      } else if (e.Increment > 0.0 && e.nInterval == 0 && e.StartTime < e.StopTime &&
                 !intervalsFit()) {
        // Without nInterval the grid is every Increment: as many output
        // points as the repaired grid would have, and as many rows.
        *IERR = 1;
      }
      break;
    case 4:
      if (e.nInterval < 0) {
        reportInts(kError, DSERRS_NINTERVAL_NEGATIVE, e.nInterval);
        *IERR = 1;
      } else if (e.nInterval == 0 && !(e.Increment > 0.0)) {
        drvReport(kError, DSERRS_NO_GRID_SIZE, &e.Increment, &e.nInterval);
        *IERR = 1;
      } else if (gridRepairApplies()) {
        setIncrementFromIntervals();
      }
      break;
    case 5:
      if (!(e.Tolerance > 0.0)) {
        reportReal(kError, DSERRS_TOLERANCE_NOT_POSITIVE, e.Tolerance);
        *IERR = 1;
      }
      break;
    case 6:
      break;
    case 7:
      if (!checkMethodAndModel()) *IERR = 1;
      break;
    default:
      if (!checkConsistency()) *IERR = 1;
      break;
  }
  return 0;
}

int drvCheckMethodSetting(const int* K, int* IERR) {
  *IERR = 0;
  const int k = *K;
  const MethodSetting s = methodSetting(k);
  if (s.message == 0) return 0;  // memkey and unknown numbers: nothing to check
  if (s.ivalue != nullptr) {
    const int v = *s.ivalue;
    const bool ok = v >= s.lo && (s.hi < s.lo || v <= s.hi);
    if (ok) return 0;
    if (k == 24) {
      reportInts(kWarning, DSERRS_FEXCEP_RANGE, v);
      *s.ivalue = 1;
    } else if (k == 26) {
      reportInts(kWarning, DSERRS_SHARED_RANGE, v);
      *s.ivalue = 1;  // the default: no communication, hardware clock
    } else {
      reportInts(kError, s.message, v);
      *IERR = 1;
    }
    return 0;
  }
  const double v = *s.rvalue;
  const bool ok = s.strict ? v > 0.0 : v >= 0.0;
  if (!ok) {
    reportReal(kError, s.message, v);
    *IERR = 1;
    return 0;
  }
  if (k == 17 || k == 18) reconcileStepSizes();
  return 0;
}

namespace {

// Grid 2 without a usable time grid: a fixed-step method runs on the
// equidistant grid (1), the others on the automatic one (3). The warning
// names the grid that the run then uses.
void abandonTimeGrid() {
  ExperimentCommon& e = experimentCommon;
  if (e.method.fixedStep == 1) {
    e.grid = 1;
    drvReport(kWarning, DSERRS_NO_TGRID_EQUIDISTANT, nullptr, nullptr);
  } else {
    e.grid = 3;
    drvReport(kWarning, DSERRS_NO_TGRID_AUTOMATIC, nullptr, nullptr);
  }
}

}  // namespace

int drvCheckTimeGrid() {
  ExperimentCommon& e = experimentCommon;
  const DriverCommon& d = driverCommon;
  if (d.ntgrid <= 0 || d.tgrid == nullptr) {
    if (e.grid == 2) abandonTimeGrid();
    return 0;
  }
  for (int k = 1; k <= d.ntgrid - 1; ++k) {
    const double next = d.tgrid[k], prev = d.tgrid[k - 1];
    if (next > prev) continue;
    const int ints[2] = {k + 1, k};
    const double reals[2] = {next, prev};
    drvReport(kError, DSERRS_TGRID_NOT_INCREASING, reals, ints);
    if (e.grid == 2) abandonTimeGrid();
    break;
  }
  return 0;
}

int drvCheckResultFlag(const int* K, int* IERR) {
  *IERR = 0;
  const int* flag = resultFlag(*K);
  if (flag == nullptr || *flag == 0 || *flag == 1) return 0;
  drvReport(kError, DSERRS_RESULT_FLAG_RANGE, nullptr, flag, kResultFlagNames[*K - 1], 8);
  *IERR = 1;
  return 0;
}

int drvCheckSettings(int* IERR) {
  *IERR = 0;
  int err = 0;
  for (int k : {1, 2, 3, 4, 5, 7}) {
    drvCheckExperiment(&k, &err);
    if (err != 0) {
      *IERR = 1;
      return 0;
    }
  }
  for (int k = 1; k <= 27; ++k) {
    drvCheckMethodSetting(&k, &err);
    if (err != 0) {
      *IERR = 1;
      return 0;
    }
  }
  const int consistency = 0;
  drvCheckExperiment(&consistency, &err);
  if (err != 0) {
    *IERR = 1;
    return 0;
  }
  drvCheckTimeGrid();
  for (int k = 1; k <= 13; ++k) {
    drvCheckResultFlag(&k, &err);
    if (err != 0) {
      *IERR = 1;
      return 0;
    }
  }
  return 0;
}
