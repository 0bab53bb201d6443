// The integration driver main loop: start of integration, set-up of the
// communication grid, the loop that calls the selected method up to each
// communication point or event and classifies what it returns, and the
// release of the driver's storage.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/catalog.h"
#include "driver/classic.h"
#include "driver/msg.h"
#include "dsblock/dsblock.h"
#include "dsblock/work.h"
#include "files/result.h"
#include "files/shareinfo.h"
#include "files/vartab.h"
#include "integration/drvloop.h"
#include "integration/methodtable.h"
#include "methods/machconst.h"

namespace {

DriverCommon& dc = driverCommon;
ExperimentCommon& ec = experimentCommon;

inline double* vec(int pos) { return workD(pos); }
inline double* vecOrNull(int pos) { return workDOrNull(pos); }

bool isFixedStep() { return ec.method.fixedStep == 1; }

// The row of the selected method (drvSetupGrid refuses a run without one).
const MethodRow* selectedRow() { return drvMethodRow(ec.Algorithm); }

// ---------------------------------------------------------------------------
// Integrator restart and calls

// x := XS * xScale (and xd := XDS * xScale for a method that carries YPRIME)
// after a call.
void statesFromIntegrator() {
  double* x = vec(dc.posRowX);
  const double* xs = vec(dc.posXS);
  const double* s = vec(dc.posXScale);
  for (int i = 0; i < dc.NX; ++i) x[i] = xs[i] * s[i];
  if (drvMethodHas(selectedRow(), kMethodCarriesDerivatives)) {
    double* xd = vec(dc.posRowXD);
    const double* xds = vec(dc.posXDS);
    for (int i = 0; i < dc.NX; ++i) xd[i] = xds[i] * s[i];
  }
}

// Calls the selected method once from T to TOUT through its row. Returns its
// result (0, or 1 after a fatal failure); the outcome is in *IDID.
int callMethod(int* idid) {
  const MethodRow* row = selectedRow();
  if (row == nullptr) {
    char text[120];
    std::snprintf(text, sizeof text, "Integration method %d is not defined.\n", ec.Algorithm);
    msgPrint(2, text);
    return 1;
  }
  double rpar = 0.0;
  int ipar = 0;
  MethodCall c;
  c.cb = &integratorCallbacks;
  c.ctrl = &dc.ctrl;
  c.neq = dc.NEQ;
  c.nx = dc.NX;
  c.nz = dc.NZ;
  c.nzDeclared = dc.NZMAX;
  c.mexxDims = dc.mexxDims;
  c.idasslDims = dc.idasslDims;
  c.t = &dc.T;
  c.tout = &dc.TOUT;
  c.y = vec(dc.posXS);
  c.yprime = vec(dc.posXDS);
  c.info = &dc.info;
  c.rtol = vec(dc.posRTOL);
  c.atol = vec(dc.posATOL);
  c.settings = &dc.settings;
  c.stats = &dc.stats;
  c.rwork = vecOrNull(dc.posRWORK);
  c.lrw = dc.LRW;
  c.iwork = workIOrNull(dc.posIWORK);
  c.liw = dc.LIW;
  c.rpar = &rpar;
  c.ipar = &ipar;
  c.jcross = workIOrNull(dc.posHCROSS);
  c.jroot = workIOrNull(dc.posJROOT);
  c.z = vecOrNull(dc.posRowZ);
  c.zold = vecOrNull(dc.posPreZ);
  c.ngeval = &dc.nIndicatorEvals;
  return row->call(c, idid);
}

// After a fatal return: the error state of the error-control interface is
// cleared when the failure was already reported, otherwise reported.
void afterFatalReturn() {
  statesFromIntegrator();
  int mode = 1, level = 0;
  char name[8];
  msgErrorQuery(&mode, &level, name, 8);
  if (level == kErrorLevelReported || level == -99)
    msgErrorClear();
  else
    msgErrorReport();
}

// Step statistics after a normal return, as far as the method reports them.
void stepStatistics() {
  const MethodRow* row = selectedRow();
  if (drvMethodHas(row, kMethodReportsOrder) && dc.stats.ORDLAST > dc.maxOrderUsed)
    dc.maxOrderUsed = dc.stats.ORDLAST;
  if (drvMethodHas(row, kMethodReportsStepRange)) {
    if (dc.settings.HMINUSED < dc.hMinUsed) dc.hMinUsed = dc.settings.HMINUSED;
    if (dc.settings.HMAXUSED > dc.hMaxUsed) dc.hMaxUsed = dc.settings.HMAXUSED;
  } else if (dc.settings.HLAST < dc.hMinUsed) {
    dc.hMinUsed = dc.settings.HLAST;
  } else if (dc.settings.HLAST > dc.hMaxUsed) {
    dc.hMaxUsed = dc.settings.HLAST;
  }
}

// Warnings of the negative results that allow the integration to continue.
// Returns 0 to continue, 1 when the run fails.
int integratorWarning(int code) {
  const int shown = ec.error != 0 || dc.warnCount[-code - 1] < 2;
  // With error = 2 a warning ends the run as an error (the documented
  // meaning of the setting); otherwise it is printed and the run goes on.
  const int level = ec.error == 2 ? 2 : 1;
  if (shown) {
    switch (code) {
      case IDID_MUCH_WORK: {
        drvPrintNormStats();
        const double reals[3] = {dc.T, dc.TOUTprev, dc.TOUT};
        drvMessage(level, DSERRS_MUCH_WORK, reals, nullptr);
        break;
      }
      case IDID_TOL_SMALL: {
        const double* rtol = vec(dc.posRTOL);
        const double* atol = vec(dc.posATOL);
        const char* name = "TOLABS/TOLREL NOT MODIFIED";
        int index = 0;
        double value = 0.0;
        for (int i = 0; i < dc.NX && index == 0; ++i)
          if (rtol[i] != ec.Tolerance) {
            name = "TolRel";
            index = i + 1;
            value = rtol[i];
          }
        for (int i = 0; i < dc.NX && index == 0; ++i)
          if (atol[i] != ec.Tolerance) {
            name = "TolAbs";
            index = i + 1;
            value = atol[i];
          }
        const double reals[2] = {dc.T, value};
        drvMessage(level, DSERRS_TOLERANCES_RAISED, reals, &index, name, 0);
        break;
      }
      case IDID_STIFF: {
        const double reals[3] = {dc.T, dc.TOUTprev, dc.TOUT};
        drvMessage(level, DSERRS_MUCH_WORK_STIFF, reals, nullptr);
        break;
      }
      default: {
        drvMessage(level, DSERRS_OUTPUT_INTERVAL_TOO_SMALL, &dc.T, nullptr, dc.methodName,
                   kMethodNameLength);
        break;
      }
    }
  }
  return ec.error == 2 ? 1 : 0;
}

// Errors of the negative results that end the run.
void integratorError(int code) {
  const double reals[2] = {dc.T, dc.settings.HNEXT};
  switch (code) {
    case IDID_BAD_WEIGHT:
      drvMessage(2, DSERRS_ERROR_TEST_IMPOSSIBLE, reals, nullptr);
      break;
    case IDID_ERROR_TEST:
      drvMessage(2, DSERRS_ERROR_TEST_FAILURES, reals, nullptr);
      break;
    case IDID_CONVERGENCE:
      drvMessage(2, DSERRS_CORRECTOR_FAILED, reals, nullptr);
      break;
    case IDID_SINGULAR:
      drvMessage(2, DSERRS_JACOBIAN_SINGULAR, reals, nullptr);
      break;
    case IDID_CONV_AFTER_ERR:
      drvMessage(2, DSERRS_CONVERGENCE_AND_ERROR_FAILURES, reals, nullptr);
      break;
    case IDID_IRES_M1:
      drvMessage(2, DSERRS_IRES_MINUS_ONE, reals, nullptr);
      break;
    case IDID_IRES_M2:
      drvMessage(2, DSERRS_IRES_MINUS_TWO, reals, nullptr);
      break;
    default:
      drvMessage(2, DSERRS_INITIAL_DERIVATIVE_FAILED, reals, nullptr);
      break;
  }
}

// TEVENTNOW and inputEvent of a pending event at T.
void pendingSources() {
  dc.TEVENTNOW = dc.hasTimeEvent && dc.eventOrder != 1;
  dc.inputEvent = dc.hasInputEvent && dc.eventOrder != 3;
}

// Whether the reached time T covers the communication point TNEXT: TNEXT lies
// within 2 teps |T| of T or behind it.
bool pastPoint() { return dc.TNEXT - dc.T < 2.0 * ec.teps * std::fabs(dc.T); }

// The start values into the result row (x := x0, xd := xd0) and into the
// integrator's vectors (XS := x0 / xScale, XDS := xd0 / xScale) for the
// first N states; XS and XDS are zero beyond the first NSCALED.
void startValues(int n, int nScaled) {
  double* xs = vecOrNull(dc.posXS);
  double* xds = vecOrNull(dc.posXDS);
  double* x = vec(dc.posRowX);
  double* xd = vec(dc.posRowXD);
  const double* x0 = vecOrNull(dc.posX0);
  const double* xd0 = vecOrNull(dc.posXD0);
  const double* s = vecOrNull(dc.posXScale);
  for (int i = 0; i < n; ++i) {
    if (i < nScaled) {
      xs[i] = x0[i] / s[i];
      xds[i] = xd0[i] / s[i];
    } else {
      xs[i] = xds[i] = 0.0;
    }
    x[i] = x0[i];
    xd[i] = xd0[i];
  }
}

// Flags for a return at TOUT (results 2 and 3).
void classifyReached() {
  dc.stepEvent = 0;
  dc.stateEvent = 0;
  if (dc.eventState == 0 || dc.eventState == 1) {
    dc.atPoint = 1;
    dc.eventPending = dc.TEVENTNOW = dc.inputEvent = 0;
    return;
  }
  // A method that stops at its stop time, just past TOUT = TEVENT, has
  // reached the event: the event is taken at its own time. A fixed-step
  // method is where its steps took it: its time stays.
  if (dc.eventState == 2 && !isFixedStep() &&
      std::fabs(dc.T - dc.TEVENT) <= 2.0 * ec.teps * std::fabs(dc.TEVENT))
    dc.T = dc.TEVENT;
  dc.atPoint = dc.eventState == 3 ? 1 : (pastPoint() ? 1 : 0);
  dc.eventPending = 1;
  pendingSources();
}

// Time event or input discontinuity at a state or step event: at T, or, for
// a fixed-step method, passed within the step that ended at T.
void coincidingTimeEvent() {
  const double tol = ec.teps * std::fabs(dc.T);
  if (dc.eventState != 0 &&
      (std::fabs(dc.T - dc.TEVENT) <= tol || (isFixedStep() && dc.TEVENT <= dc.T))) {
    dc.TEVENT = dc.T;
    pendingSources();
  } else {
    dc.TEVENTNOW = dc.inputEvent = 0;
  }
}

// Classifies the non-negative result IDID. Returns 0, or 1 when the run
// fails.
int classify(int idid) {
  dc.eventPending = 0;
  switch (idid) {
    case IDID_STEP:
      dc.atPoint = 1;
      dc.TEVENTNOW = dc.stateEvent = dc.stepEvent = dc.inputEvent = 0;
      return 0;
    case IDID_TSTOP:
    case IDID_TOUT:
      classifyReached();
      return 0;
    case IDID_ROOT: {
      dc.stateEvent = 1;
      dc.eventPending = 1;
      dc.atPoint = pastPoint() ? 1 : 0;
      coincidingTimeEvent();
      dc.stepEvent = 0;
      if (dc.stepEvents) {
        ModelCallControl ctrl = {0, 0, 1};
        double rpar = 0.0;
        int ipar = 0;
        if (aadsff(&ctrl, &dc.T, vec(dc.posXS), vec(dc.posV1), &rpar, &ipar) != 0) {
          afterFatalReturn();
          return 1;
        }
        if (ctrl.eventPoll == 1) dc.stepEvent = 1;
      }
      return 0;
    }
    case IDID_STEP_EVENT:
      dc.stepEvent = 1;
      dc.eventPending = 1;
      dc.atPoint = std::fabs(dc.T - dc.TNEXT) <= ec.teps * std::fabs(dc.T) ? 1 : 0;
      // A step event on the communication point is that point.
      if (dc.atPoint) dc.TNEXT = dc.T;
      coincidingTimeEvent();
      dc.stateEvent = 0;
      return 0;
    default: {
      char text[160];
      std::snprintf(text, sizeof text,
                    "The integration method returned the unknown result IDID = %d at T = %e.\n",
                    idid, dc.T);
      msgPrint(2, text);
      return 1;
    }
  }
}

// One integration towards TOUT: calls the method, handles warnings by
// calling it again and classifies the final return. Returns 0, or 1 when
// the run fails.
int integrate() {
  if (dc.NX == 0) {
    dc.T = dc.TOUT;
    return classify(IDID_TOUT);
  }
  for (;;) {
    int idid = 0;
    if (callMethod(&idid) != 0) {
      afterFatalReturn();
      return 1;
    }
    statesFromIntegrator();
    if (idid >= 0) {
      stepStatistics();
      return classify(idid);
    }
    if (idid < -12) {
      classify(idid);  // reports the unknown result
      return 1;
    }
    dc.warnCount[-idid - 1] += 1;
    if (idid == IDID_MUCH_WORK || idid == IDID_TOL_SMALL || idid == IDID_STIFF ||
        idid == IDID_INTERVAL) {
      if (integratorWarning(idid) != 0) return 1;
      // The evaluation limit holds across repeated calls as well.
      if (ec.fmax > 0 && dc.fmaxThreshold > 0 && dc.NFEVAL >= dc.fmaxThreshold) return 2;
      dc.info.info[0] = 1;
      if (std::fabs(dc.TOUT - dc.T) > ec.teps * std::fabs(dc.T)) continue;
      return classify(IDID_TOUT);
    }
    integratorError(idid);
    return 1;
  }
}

// After an integration: the states in the result row must be numbers, and
// numbers the result file can hold (single precision unless lprec = 1). The
// first one that is NaN, infinite or beyond that range ends the run with an
// error naming it, before a row with it is made. Returns true when all are
// fine.
bool statesFinite() {
  const double* x = vecOrNull(dc.posRowX);
  const int i = resFirstUnstorableState(x, dc.NX);
  if (i < 0) return true;
  const char* name = vartabStateName(i);
  char what[120];
  if (std::isnan(x[i]))
    std::snprintf(what, sizeof what, "NaN");
  else if (std::isinf(x[i]))
    std::snprintf(what, sizeof what, "infinite");
  else
    std::snprintf(what, sizeof what, "%e,\nbeyond the range of the single-precision result file",
                  x[i]);
  char text[700];
  std::snprintf(text, sizeof text,
                "At time T (=%e) the state %.400s is %s.\n"
                "The integration diverged; integration is terminated.\n",
                dc.T, name ? name : "(unnamed)", what);
  msgPrint(2, text);
  return false;
}

// Error 47 when the derivative evaluations reached the limit.
bool evaluationLimitReached() {
  if (dc.fmaxThreshold > 0 && dc.NFEVAL >= dc.fmaxThreshold) {
    const int ints[3] = {dc.fmaxThreshold, dc.NFEVAL, ec.fmax};
    drvMessage(2, DSERRS_FMAX_EXCEEDED, &dc.T, ints);
    dc.fmaxThreshold += ec.fmax;
    return true;
  }
  return false;
}

// The end of the first fixed step from T at or after the event time TEVENT:
// the time at which a fixed-step method takes an event that lies before the
// next communication point. An event within rounding of a step end is taken
// at its own time. Returns false when that step end is the communication
// point itself (or the method takes the whole interval in one step).
bool fixedStepEventEnd(double* end) {
  const double h = dc.settings.HMAX;
  if (!(h > 0.0) || !(dc.TNEXT - dc.T > h)) return false;
  const double rounding = 1e-9 * std::fmax(std::fabs(dc.T), std::fabs(dc.TEVENT));
  double steps = std::ceil((dc.TEVENT - dc.T - rounding) / h);
  if (steps < 1.0) steps = 1.0;
  double t = dc.T + steps * h;
  if (std::fabs(t - dc.TEVENT) <= rounding) t = dc.TEVENT;
  if (t >= dc.TNEXT - rounding) return false;
  *end = t;
  return true;
}

// Target time TOUT and stop time TSTOP of the next integration.
void targetTimes() {
  double tstop = dc.TNEXT;
  auto denseStop = [&]() {
    if (ec.dense >= 3) tstop = dc.tLast <= dc.TSTOPB ? dc.tLast : dc.TSTOPB;
  };
  if (dc.eventState == 0) {
    dc.TOUT = dc.TNEXT;
    if (ec.dense >= 3) tstop = dc.tLast;
  } else {
    const double d = std::fabs(dc.TNEXT - dc.TEVENT);
    const double m = std::fabs(std::fmin(dc.TEVENT, dc.TNEXT));
    // An event after the last grid time is not taken, however near the point:
    // the run ends there.
    const bool beyondEnd = ec.grid < 4 && dc.TEVENT > dc.tLast;
    const bool coincide = !beyondEnd && d <= 2.0 * ec.teps * m;
    double fixedEnd = 0.0;
    if (!coincide && dc.TNEXT < dc.TEVENT) {
      dc.eventState = 1;
      dc.TOUT = dc.TNEXT;
      denseStop();
    } else if (!coincide && isFixedStep()) {
      // A fixed-step method cannot stop inside its step: it takes the event
      // at the end of the step in which the event lies, or at the
      // communication point when that step ends there.
      if (fixedStepEventEnd(&fixedEnd)) {
        dc.eventState = 2;
        dc.TOUT = fixedEnd;
      } else {
        dc.eventState = 3;
        dc.TOUT = dc.TNEXT;
        if (dc.TEVENT <= dc.TSTOPB && dc.TSTOPB < dc.TNEXT) dc.TSTOPB = dc.TNEXT;
        dc.TEVENT = dc.TOUT;
        denseStop();
      }
    } else if (!coincide) {
      dc.eventState = 2;
      dc.TOUT = dc.TEVENT;
      if (ec.dense >= 3)
        denseStop();
      else
        tstop = dc.TNEXT <= dc.TSTOPB ? dc.TNEXT : dc.TSTOPB;
    } else {
      // The point and the event coincide.
      dc.eventState = 3;
      dc.TOUT = std::fmax(dc.TEVENT, dc.TNEXT);
      if (dc.TEVENT <= dc.TSTOPB && dc.TSTOPB < dc.TNEXT) dc.TSTOPB = dc.TNEXT;
      dc.TEVENT = dc.TOUT;
      denseStop();
    }
  }
  dc.settings.TSTOP = tstop + 100.0 * dc.UROUND * std::fabs(tstop);
}

// The clock-driven grid needs the realtime exchange, which this platform
// refuses (with its message).
void realtimeRefused() { rtStart(nullptr, ec.shared, 0, ec.tscale, ec.Increment, &ec, nullptr); }

enum Step { NEXTPOINT, OUTER, INTEGRATE, FMAX, AFTER, END, FAIL };

int endRun(int* STATUS) {
  *STATUS = 1;
  dc.finalStatus = 1;
  return 0;
}
int failRun(int* STATUS) {
  *STATUS = 2;
  dc.finalStatus = 2;
  return 0;
}

// The next communication point. Returns the next step of the loop.
Step nextPoint() {
  dc.TOUTprev = dc.TOUT;
  dc.k += 1;
  if (ec.dense == 1 || dc.realtimeResult == 1) drvRestartMethod();
  switch (ec.grid) {
    case 2:
      dc.tgridIndex += 1;
      if (dc.tgridIndex > dc.ntgrid) return END;
      dc.TNEXT = dc.tgrid[dc.tgridIndex - 1];
      // As on the equidistant grid: the points the reached time covers are
      // skipped; the last one stays.
      while (dc.tgridIndex < dc.ntgrid && pastPoint()) {
        dc.tgridIndex += 1;
        dc.TNEXT = dc.tgrid[dc.tgridIndex - 1];
      }
      break;
    case 3:
      dc.TNEXT = dc.tLast;
      break;
    case 4: {
      dc.samplePrev = dc.DT;
      int32_t flag = 0;
      double ts = 0.0;
      dsbGetSampleTime(&flag, &ts);
      dc.DT = flag ? ts : 0.0;
      if (dc.DT <= 0.0) {
        dc.k -= 1;
        return END;
      }
      if (dc.DT == dc.samplePrev) {
        dc.sampleCount += 1;
      } else {
        dc.sampleBase = dc.T;
        dc.sampleCount = 1;
      }
      dc.TNEXT = dc.sampleBase + dc.sampleCount * dc.DT;
      break;
    }
    case 5:
      dc.TNEXT = dc.realtimeNext;
      break;
    default:
      // Points within 2 teps |T| of T (all of them: with a large teps the
      // window can be wider than DT) or behind it are skipped.
      dc.TNEXT = dc.tFirst + dc.k * dc.DT;
      while (dc.TNEXT < dc.tEndThreshold && pastPoint()) {
        dc.k += 1;
        dc.TNEXT = dc.tFirst + dc.k * dc.DT;
      }
      if (dc.TNEXT >= dc.tEndThreshold) dc.TNEXT = dc.tLast;
      break;
  }
  return OUTER;
}

// What comes after an integration: event, output point, limit check and
// the choice of the next integration. Returns the next step, or -1 when a
// status is to be returned (in *STATUS).
int after(int* STATUS) {
  if (dc.T != dc.tLastEval) {
    dc.tLastEval = dc.T;
    dc.ctrl.computedLevel = 0;
    dc.indicatorFlag = 0;
    drvInputsAt(dc.T);
  }
  if (dc.eventPending) {
    const int timeEvent = dc.TEVENTNOW, stateEvent = dc.stateEvent, stepEvent = dc.stepEvent,
              inputEvent = dc.inputEvent;
    int st = -1, ost = 0;
    drvEvent(&st, &ost);
    dc.nTimeEvents += timeEvent ? 1 : 0;
    dc.nStateEvents += stateEvent ? 1 : 0;
    dc.nStepEvents += stepEvent ? 1 : 0;
    dc.nInputEvents += inputEvent ? 1 : 0;
    if (ec.levent == 1 && st == 0) dc.nEventRows += dc.outputRequest;
    if (st != -1) {
      dc.ACTION = 4;
      dc.outStatus = ost;
      if (st == 1) return END;
      if (st == 2) return FAIL;
      *STATUS = st;
      return -1;
    }
    return FMAX;
  }
  if (ec.grid != 3 || (ec.nt > 0 && dc.k % ec.nt == 0) || dc.T >= dc.tEndThreshold) {
    const int mode = 2;
    int st = 0, ost = 0;
    drvOutputPoint(&mode, &st, &ost);
    if (st != 1) {
      dc.ACTION = 3;
      dc.outStatus = ost;
      if (st == 2) return FAIL;
      *STATUS = st;
      return -1;
    }
    if (dc.T >= dc.tEndThreshold && ec.grid < 4) return END;
  }
  return FMAX;
}

// Runs the loop from STEP until a status is to be returned.
int runLoop(Step step, int* STATUS) {
  for (;;) {
    switch (step) {
      case NEXTPOINT:
        step = nextPoint();
        break;
      case OUTER:
        targetTimes();
        step = INTEGRATE;
        break;
      case INTEGRATE: {
        const int r = integrate();
        if (r == 2) {
          step = evaluationLimitReached() ? FAIL : AFTER;
        } else {
          step = r != 0 ? FAIL : AFTER;
        }
        if (step == AFTER && !statesFinite()) step = FAIL;
        break;
      }
      case AFTER: {
        const int next = after(STATUS);
        if (next < 0) return 0;
        step = static_cast<Step>(next);
        break;
      }
      case FMAX:
        if (evaluationLimitReached()) {
          step = FAIL;
        } else if (dc.atPoint) {
          step = NEXTPOINT;
        } else if (!dc.eventPending && !dc.TEVENTNOW && !dc.inputEvent) {
          step = INTEGRATE;
        } else {
          step = OUTER;
        }
        break;
      case END:
        return endRun(STATUS);
      case FAIL:
        return failRun(STATUS);
    }
  }
}

// Consistent derivatives at the start for the DAE methods and for stored
// derivatives. Returns 0, or 1 when the model failed.
int startDerivatives() { return drvConsistentDerivatives(vec(dc.posX0), vec(dc.posXD0), nullptr); }

}  // namespace

// ---------------------------------------------------------------------------

void drvRestartMethod() {
  dc.totalNGE += dc.stats.NGE;
  dc.totalNJE += dc.stats.NJE;
  dc.totalNSTEP += dc.stats.NSTEP;
  dc.ctrl.computedLevel = 0;
  dc.ctrl.auxStored = 0;
  dc.ctrl.eventPoll = 0;
  dc.stats.NFE = dc.stats.NGE = dc.stats.NJE = dc.stats.NSTEP = 0;
  drvMethodRestart();
}

void drvMergeEvents() {
  double next[2];
  drvNextEvent(&dc.hasInputEvent, &dc.hasTimeEvent, &dc.TU, dc.modelTEVENT, &dc.eventOrder,
               &dc.eventState, next);
  dc.TEVENT = next[0];
  dc.TSTOPB = next[1];
}

int drvNextEvent(const int* HASINPUT, const int* HASTIME, const double* TU, double* TEV, int* ORDER,
                 int* STATE, double* NEXT) {
  if (TEV[1] < TEV[0]) TEV[1] = TEV[0];
  if (!*HASINPUT) {
    *ORDER = 0;
    NEXT[0] = TEV[0];
    NEXT[1] = TEV[1];
  } else if (!*HASTIME) {
    *ORDER = 0;
    NEXT[0] = NEXT[1] = *TU;
  } else {
    const double d = std::fabs(*TU - TEV[0]);
    const double m = std::fabs(std::fmin(TEV[0], *TU));
    const double teps = experimentCommon.teps;
    if (d > teps * m && *TU <= TEV[0]) {
      *ORDER = 1;
      NEXT[0] = NEXT[1] = *TU;
    } else if (d > teps * m) {
      *ORDER = 3;
      NEXT[0] = TEV[0];
      NEXT[1] = std::fmin(*TU, TEV[1]);
    } else {
      *ORDER = 2;
      if (TEV[0] <= *TU) {
        NEXT[0] = TEV[0];
        NEXT[1] = TEV[1];
      } else {
        NEXT[0] = *TU;
        NEXT[1] = std::fmax(*TU, TEV[1]);
      }
    }
  }
  // With any source the event stays pending, also when an event appears
  // after all earlier ones were handled.
  if (!*HASINPUT && !*HASTIME)
    *STATE = 0;
  else if (*STATE == 0)
    *STATE = 2;
  return 0;
}

int drvStartIntegration(int* IERR) {
  *IERR = 0;
  const int fixed = ec.method.fixedStep == 1;
  double dvals[5] = {ec.teps, ec.delaym, ec.StopTime, ec.eveps, ec.Tolerance};
  int debugWord = ec.debug & ~1;
  if (ec.debug & 1) {
    if (ec.pdebug >= 5) debugWord |= 0x2 | 0x4;
    if (ec.pdebug >= 10) debugWord |= 0x40;
    if (ec.pdebug >= 11) debugWord |= 0x80;
    if (ec.pdebug >= 80) debugWord |= 0x1000;
  }
  int32_t ivals[4] = {ec.lprec == 1 ? 3 : 2, debugWord, ec.eviter, fixed};
  dsbImportSimulatorSettings(dvals, ivals);

  drvSetAnticipationMode(fixed && ec.method.order <= 1 ? 2 : 0);
  drvSetFixedStepSize(0.0);
  if (drvInlineIntegration() && ec.Algorithm != METHOD_EULER) {
    drvMessage(1, DSERRS_INLINE_NEEDS_EULER, nullptr, nullptr);
    *IERR = 1;
    return 0;
  }
  dc.fixedStepFrequency = fixed && ec.MaxFixedStep > 0.0 ? 1.0 / ec.MaxFixedStep : 0.0;

  int32_t* hcross = workIOrNull(dc.posHCROSS);
  for (int i = 0; i < dc.NZMAX && hcross; ++i) hcross[i] = 0;
  double* xd = vec(dc.posRowXD);
  const double* xd0 = vecOrNull(dc.posXD0);
  for (int i = 0; i < dc.NXMAX; ++i) xd[i] = xd0[i];
  if (dc.FTYPE == 3) {
    const double* x0 = vec(dc.posX0);
    for (int i = 0; i < dc.NXMAX; ++i) xd[dc.NXMAX + i] = x0[i];
    xd[2 * dc.NXMAX] = 0.0;
  }
  dc.T = ec.StartTime;
  dc.modelTEVENT[0] = dc.modelTEVENT[1] = dc.T;
  int32_t dimnew[2] = {dc.NXMAX, dc.NZMAX};
  int32_t ierr = 0;
  dsblockS(&dc.IDBLO, &dc.T, vecOrNull(dc.posX0), xd, vec(dc.posRowU), dc.modelTEVENT, hcross,
           dimnew, &ierr);
  if (ierr != 0) {
    *IERR = 1;
    return 0;
  }
  double* xd0w = vecOrNull(dc.posXD0);
  for (int i = 0; i < dc.NXMAX; ++i) xd0w[i] = xd[i];
  if (!drvDimensionInRange(dimnew[0], dc.NXMAX, DSERRS_START_NX_TOO_LARGE, nullptr)) {
    *IERR = 1;
    return 0;
  }
  dc.NX = dimnew[0];
  if (!drvDimensionInRange(dimnew[1], dc.NZMAX, DSERRS_START_NZ_TOO_LARGE, nullptr)) {
    *IERR = 1;
    return 0;
  }
  dc.NZ = dimnew[1];
  for (int i = 0; i < dc.NZ; ++i) {
    if (hcross[i] < -1 || hcross[i] > 1) {
      const int ints[2] = {i + 1, hcross[i]};
      drvMessage(2, DSERRS_HCROSS_RANGE, nullptr, ints);
      *IERR = 1;
      return 0;
    }
  }
  return 0;
}

int drvSetupGrid(int* IERR) {
  *IERR = 0;
  dc.ACTION = 1;
  if (ec.grid == 5) {
    realtimeRefused();
    *IERR = 1;
    return 0;
  }
  {
    int number = ec.Algorithm, mode = 0, ierr = 0;
    char name[kMethodNameLength];
    std::memcpy(name, dc.methodName, kMethodNameLength);
    drvMethodSelect(&number, name, &mode, &ierr, kMethodNameLength);
    if (ierr != 0) {
      drvMessage(2, DSERRS_METHOD_UNDEFINED, nullptr, &number);
      *IERR = 1;
      return 0;
    }
  }
  // Communication step.
  const double span = ec.StopTime - ec.StartTime;
  if (ec.nInterval < 1) {
    if (ec.Increment <= 0.0) {
      drvMessage(2, DSERRS_GRID_SIZE_ZERO, nullptr, nullptr);
      *IERR = 1;
      return 0;
    }
    dc.DT = ec.Increment;
  } else if (ec.Increment <= 0.0) {
    dc.DT = span / ec.nInterval;
  } else {
    const double d = span / ec.nInterval;
    if (d < ec.Increment) {
      const double old = ec.Increment;
      ec.Increment = d;
      if (std::fabs(old - d) > 100.0 * dc.UROUND) {
        char text[120];
        std::snprintf(text, sizeof text, "... communication stepsize DT changed to %11.5e", d);
        msgLine(text);
      }
    } else if (d > ec.Increment) {
      long n = std::lround(span / ec.Increment);
      if (n < 1) n = 1;
      if (n != ec.nInterval) {
        ec.nInterval = static_cast<int>(n);
        char text[120];
        std::snprintf(text, sizeof text, "... number of communication intervals NCOM changed to %d",
                      ec.nInterval);
        msgLine(text);
      }
    }
    dc.DT = ec.Increment;
  }

  // A fixed-step method reaches the points only on multiples of its step.
  // A step that is not > 0 is no step (the method then takes each
  // communication interval in one step); a negative one would otherwise
  // turn the communication step into a wrong positive multiple of it.
  if (isFixedStep() && ec.MaxFixedStep > 0.0 && dc.DT != ec.MaxFixedStep) {
    const double old = dc.DT;
    char text[200];
    if (ec.MaxFixedStep > dc.DT) {
      std::snprintf(text, sizeof text,
                    "NOTE: Increasing communication step-size\n from %g to fixed step-size %g.",
                    old, ec.MaxFixedStep);
      msgLine(text);
      dc.DT = ec.MaxFixedStep;
    } else {
      const double q = dc.DT / ec.MaxFixedStep;
      double k = std::floor(q);
      // A quotient within rounding of an integer is that integer (0.3 / 0.1
      // is 2.9999999999999996).
      const double nearest = std::nearbyint(q);
      if (std::fabs(q - nearest) <= 1e-9 * std::fmax(1.0, q)) k = nearest;
      if (std::fabs(q - k) > 1e-6) {
        std::snprintf(text, sizeof text,
                      "NOTE: Adjusting communication step-size\n from %g to %g which is closest "
                      "multiple of fixed step-size",
                      old, k * ec.MaxFixedStep);
        msgLine(text);
      }
      dc.DT = k * ec.MaxFixedStep;
    }
  }

  // A fixed-step method takes each communication interval in one step when
  // it has no step of its own.
  if (isFixedStep()) drvSetFixedStepSize(ec.MaxFixedStep > 0.0 ? ec.MaxFixedStep : dc.DT);

  if (ec.grid == 2 && (dc.ntgrid < 1 || !dc.tgrid)) ec.grid = 1;
  if (ec.grid == 2) {
    dc.tFirst = dc.tgrid[0];
    dc.tLast = dc.tgrid[dc.ntgrid - 1];
  } else {
    dc.tFirst = ec.StartTime;
    dc.tLast = ec.StopTime;
  }

  startValues(dc.NXMAX, 0);

  int ierr = 0;
  drvMethodAllocate(&ierr);
  if (ierr == 0) drvMethodSetInfo(&ierr);
  if (ierr != 0) {
    drvMethodFree();
    *IERR = 1;
    return 0;
  }
  // Full copy of the result row for restoring it after a failed event.
  if (drvLoopState.lenSnapshot != dc.NROW) {
    double* p = static_cast<double*>(
        std::realloc(drvLoopState.snapshot, sizeof(double) * (dc.NROW > 0 ? dc.NROW : 1)));
    if (!p) {
      msgPrint(2, "Not possible to allocate the event storage of the integration driver.\n");
      drvMethodFree();
      *IERR = 1;
      return 0;
    }
    drvLoopState.snapshot = p;
    drvLoopState.lenSnapshot = dc.NROW;
  }

  drvLoopState.unitScale = 1;
  for (int i = 0; i < dc.NX; ++i)
    if (vec(dc.posXScale)[i] != 1.0) drvLoopState.unitScale = 0;

  dc.T = dc.tFirst;
  *vec(dc.posRowTime) = dc.T;
  *vec(dc.posPreTime) = dc.T;
  {
    double* atol = vecOrNull(dc.posATOL);
    double* rtol = vecOrNull(dc.posRTOL);
    for (int i = 0; i < dc.NX; ++i) atol[i] = rtol[i] = ec.Tolerance;
    if (dc.FTYPE == 2 && ec.f3 == 0 && ec.f4 == 1 && ec.Algorithm != METHOD_MEXX) {
      const int first = dc.NF[0] + dc.NF[1];
      for (int i = first; i < first + dc.NF[3] && i < dc.NXMAX; ++i) atol[i] = ec.Tolerance * 1e8;
    }
  }

  dc.tLastIndicator = dc.T - 1.0;
  dc.nOutputPoints = dc.nTimeEvents = dc.nStateEvents = dc.nStepEvents = dc.nInputEvents = 0;
  dc.nEventRows = 0;
  dc.totalNGE = dc.totalNJE = dc.totalNSTEP = 0;
  dc.NFEVAL = 0;
  dc.nIndicatorEvals = 0;
  dc.stats.NFE = dc.stats.NGE = dc.stats.NJE = dc.stats.NSTEP = 0;

  if (dc.NZ >= 1 && ec.method.stateEvents != 1) {
    drvMessage(2, DSERRS_NO_ROOT_FINDER, nullptr, &dc.NZ, dc.methodName, kMethodNameLength);
    drvMethodFree();
    *IERR = 1;
    return 0;
  }
  dc.hasTimeEvent = dc.T < dc.modelTEVENT[0];
  dc.eventState = 2;
  drvMergeEvents();
  startValues(dc.NX, dc.NX);
  if (ec.grid == 4) {
    int32_t flag = 0;
    double ts = 0.0;
    dsbGetSampleTime(&flag, &ts);
    if (!flag || ts <= 0.0) {
      drvMessage(1, DSERRS_NO_MODEL_INCREMENT, nullptr, nullptr);
      ec.grid = 1;
    } else {
      dc.DT = ts;
    }
  }
  dc.maxOrderUsed = ec.method.order > 0 ? ec.method.order : 0;
  dc.hMinUsed = dc.NX == 0 ? 0.0 : dc.tLast - dc.tFirst;
  dc.hMaxUsed = 0.0;
  dc.fmaxThreshold = ec.fmax;
  dc.TNEXT = dc.TOUT = dc.TOUTprev = dc.tFirst;
  dc.tgridIndex = 1;
  for (int& c : dc.warnCount) c = 0;
  dc.k = 0;
  dc.outputRequest = 0;
  dc.atPoint = 1;
  dc.eventPending = dc.TEVENTNOW = dc.stateEvent = dc.stepEvent = dc.inputEvent = 0;
  dc.tEndThreshold = dc.tLast - 10.0 * dc.UROUND * std::fabs(dc.tLast);
  dc.realtimeResult = 0;
  return 0;
}

int aadsbs(int* STATUS) {
  *STATUS = 0;
  switch (dc.ACTION) {
    case 1: {
      const bool dae = ec.method.daeMethod == 1;
      bool derived = false;
      if (ec.xd0c == 0 && dae && dc.NX > 0) {
        derived = true;
        if (dc.FTYPE == 0 || dc.FTYPE == 2) {
          if (startDerivatives() != 0) {
            drvMethodFree();
            return failRun(STATUS);
          }
        }
      }
      dc.ctrl.eventPoll = 0;
      if (dc.NX > 0 && ec.lxd == 1 && !derived && (dc.FTYPE == 0 || dc.FTYPE == 2)) {
        if (startDerivatives() != 0) {
          drvMethodFree();
          return failRun(STATUS);
        }
        if (dc.FTYPE == 0) {
          double* xd = vec(dc.posRowXD);
          const double* xds = vec(dc.posXDS);
          const double* s = vec(dc.posXScale);
          for (int i = 0; i < dc.NX; ++i) xd[i] = xds[i] * s[i];
        }
      }
      const int mode = 1;
      int st = 0, ost = 0;
      drvOutputPoint(&mode, &st, &ost);
      dc.ACTION = 2;
      dc.outStatus = ost;
      if (st == 2) return failRun(STATUS);
      if (st == 1) return endRun(STATUS);
      *STATUS = 0;
      return 0;
    }
    case 2:
      if (dc.outStatus == 1) return endRun(STATUS);
      if (dc.outStatus == 2) return failRun(STATUS);
      if (ec.grid == 5) {
        realtimeRefused();
        return failRun(STATUS);
      }
      dc.realtimeResult = 0;
      if (ec.grid > 3 || dc.tFirst < dc.tLast) {
        dc.sampleBase = dc.tFirst;
        dc.sampleCount = dc.k;
        return runLoop(NEXTPOINT, STATUS);
      }
      return endRun(STATUS);
    case 3:
      if (dc.outStatus == 1) return endRun(STATUS);
      if (dc.outStatus == 2) return failRun(STATUS);
      if (dc.T >= dc.tEndThreshold && ec.grid < 4) return endRun(STATUS);
      return runLoop(FMAX, STATUS);
    case 4:
      if (dc.outStatus == 1) return endRun(STATUS);
      if (dc.outStatus == 2) return failRun(STATUS);
      return runLoop(FMAX, STATUS);
    default: {
      drvMessage(2, DSERRS_ACTION_WRONG, nullptr, &dc.ACTION);
      *STATUS = 4;
      return 0;
    }
  }
}

void drvFreeStorage() {
  auto freeD = [](int& pos) {
    if (pos > 0) workFreeOne(pos, workDouble);
    pos = 0;
  };
  auto freeI = [](int& pos) {
    if (pos > 0) workFreeOne(pos, workInteger);
    pos = 0;
  };
  freeD(dc.posRow);
  freeD(dc.posPre);
  dc.posRowTime = dc.posRowX = dc.posRowU = dc.posRowY = dc.posRowZ = dc.posRowW = dc.posRowXD = 0;
  dc.posPreTime = dc.posPreX = dc.posPreU = dc.posPreY = dc.posPreZ = dc.posPreW = dc.posPreXD = 0;
  freeD(dc.posV1);
  freeD(dc.posXS);
  freeD(dc.posXDS);
  freeD(dc.posATOL);
  freeD(dc.posRTOL);
  freeI(dc.posHCROSS);
  freeI(dc.posJROOT);
  std::free(drvLoopState.snapshot);
  drvLoopState.snapshot = nullptr;
  drvLoopState.lenSnapshot = 0;
  drvLoopState.unitScale = 0;
  drvMethodFree();
  dsbParametersRelease();
  dsbSignalsRelease();
  dsbFreeBlockStorage();
  dc.posX0 = dc.posXD0 = dc.posXScale = 0;
}
