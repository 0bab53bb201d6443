// The driver of the DASSL family (dasslDrive, dassl.h) and the integration
// method DASSL (method 8) on it: the driver without root finding (RPDAA1)
// and the one with root finding (RPDAB1). Each entry checks its inputs and
// lays out its work arrays; dasslDrive chooses the first step, calls the
// entry's BDF step (DASSL's: RPDAZ5 of dasslcore.cpp) and returns at TOUT,
// at TSTOP, after one step, at a root of the indicators or at a step event
// the model asks for. What the drivers of the family do differently:
//
// | policy         | RPDAA1 | RPDAB1 | RPDAC1 | RPDAB1_odassl | RPDAA1_inline |
// |----------------|--------|--------|--------|---------------|---------------|
// | maxSteps       | 500    | 500    | 5000   | 500           | 500           |
// | tstopShort     | no     | no     | yes    | no            | no            |
// | tstopSnap      | yes    | no     | no     | no            | no            |
// | rootFlagSlot   | 18     | 18     | (21)   | 21            | (18)          |
// | pollAtStepTime | yes    | yes    | no     | no            | no            |
// | finalPoll      | yes    | yes    | no     | no            | no            |
// | solutionAtTn   | yes    | yes    | no     | no            | no            |
// | stepRange      | yes    | yes    | no     | no            | yes           |
// | nearStartRoots | -      | -      | -      | counted       | -             |
// nearStartRoots: the first calls in a row that ended at a root closer than
// HMIN to their start. A few are a cluster of nearly simultaneous roots (one
// or two per indicator); past 2*NG + 10 the indicators chatter (they cross
// again right after every event, and the restarts would never end): the root
// is refused as one too near the start (message 20).
//
// RWORK (1-based):
// | position | RPDAA1                         | RPDAB1                            |
// |----------|--------------------------------|-----------------------------------|
// | 1        | TSTOP                          | TSTOP                             |
// | 2        | HMAX                           | HMAX                              |
// | 3        | H (next step)                  | H                                 |
// | 4        | TN (time of the integrator)    | TN                                |
// | 5..8     | CJ, CJOLD, HOLD, S             | same                              |
// | 9        | UROUND                         | UROUND                            |
// | 11..40   | ALPHA, BETA, GAMMA, PSI, SIGMA | same                              |
// | 41       | DELTA (NEQ) starts here        | T0 (left end of the root search)  |
// | 42..44   |                                | TLAST, ALPHA and X2 of the search |
// | 51       |                                | DELTA (NEQ), then G0, G1, GX (NG) |
// | then     | E, WT (NEQ each), PHI (NEQ*(MAXORD+1)), WM (LENPD, + 2*MSAVE for  |
// |          | the banded difference quotient)                                    |
// LRW >= 40 + (MAXORD+4)*NEQ + LENPD (RPDAA1), 50 + 3*NG + (MAXORD+4)*NEQ +
// LENPD (RPDAB1), plus 2*MSAVE for MTYPE 5; LENPD = NEQ*NEQ (dense) or
// (2*ML+MU+1)*NEQ (banded), MSAVE = NEQ/(ML+MU+1) + 1. LIW >= NEQ + 20.
//
// IWORK (1-based): 1 ML, 2 MU, 3 MAXORD, 4 MTYPE, 5 JCALC, 6 IPHASE, 7 K,
// 8 KOLD, 9 NS, 10 NSTL (NST at the start of this call), 11 NST, 12 NRE,
// 13 NJE, 14 ETF, 15 CTF, 16 LENPD (RPDAA1) or NGE (RPDAB1), 17 LENPD
// (RPDAB1), 18 IRFND, 19 LAST and 20 IMAX of the root locator, 21.. IPVT.
//
// INFO (1-based) read: 1 start/continue/error, 2 vector tolerances, 3 one
// step per call, 4 TSTOP, 5 JAC gives the matrix, 6 banded, 7 HMAX, 8 H0,
// 9 MAXORD, 10 Y >= 0, 11 consistent YPRIME first, 18 step-event poll.
//
// | IDID | meaning                                                          |
// |------|------------------------------------------------------------------|
// | 1    | one step taken (one-step mode), T = TN                           |
// | 2    | TSTOP reached (by interpolation)                                 |
// | 3    | TOUT reached (by interpolation)                                  |
// | 4    | a root of the indicators at T (RPDAB1), JROOT set                |
// | 5    | the model asked for a step event; T is the time of that state    |
// | -1   | 500 steps in this call (INFO(1) = -1; continue with INFO(1) = 1) |
// | -2   | tolerances too small, scaled up                                  |
// | -3   | an error weight <= 0                                             |
// | -6.. | from the step (dassl.h); -12 no consistent initial YPRIME        |
//
// Refusals (message of rpderr_, INFO(1) := -1, result 1): 1 an INFO element
// not 0 or 1 (or INFO(1) unknown), 2 NEQ <= 0, 3 MAXORD outside 1..5, 4 LRW
// short, 5 LIW short, 6 an RTOL < 0, 7 an ATOL < 0, 8 all tolerances zero,
// 9 TSTOP before TOUT, 10 HMAX <= 0, 11 TOUT before T or H0 away from TOUT,
// 12 H0 = 0, 13 a weight <= 0 at the start, 14 TOUT too close to T, 15 TSTOP
// behind T, 16 ML and 17 MU out of range, 18 TOUT = T, 19 NG < 0, 20 a root
// too near the start, 21 INFO(1) = -1, 23 a JCROSS(i) not -1, 0 or 1.
#include "methods/dassl/dassl.h"

#include <cmath>

#include "methods/common/methodcommon.h"
#include "methods/services.h"

// ---------------------------------------------------------------------------
// The driver of the family (dassl.h)
// ---------------------------------------------------------------------------

int dasslRefuse(const DasslArgs& a, int number, const double* reals, const int* ints) {
  return methodFailMessage(number, reals, ints, a.name, a.INFO);
}

namespace {

int info(const DasslArgs& a, int k) { return a.INFO->at(k); }
double& rw(const DasslArgs& a, int k) { return a.RWORK[k - 1]; }
int& iw(const DasslArgs& a, int k) { return a.IWORK[k - 1]; }

// A fatal callback or step failure, already reported.
int fatal(const DasslArgs& a) { return methodFail(a.name, a.INFO); }

// dasslRefuse for the shared first-call set-up, whose ARGS is the record.
int refuseArgs(const void* args, int number, const double* reals, const int* ints) {
  return dasslRefuse(*static_cast<const DasslArgs*>(args), number, reals, ints);
}

}  // namespace

int dasslCallKind(const DasslArgs& a, bool* first) {
  const int start = info(a, INFO_START);
  *first = start == 0;
  if (start == -1) return dasslRefuse(a, RPDERR_ERROR_STATE, nullptr, nullptr);
  if (start != 0 && start != 1) return dasslRefuse(a, RPDERR_INFO_NOT_0_OR_1, nullptr, nullptr);
  return 0;
}

int dasslFirstCallLimits(const DasslArgs& a) {
  if (*a.TOUT == *a.T) return dasslRefuse(a, RPDERR_TOUT_EQUALS_T_FIRST, a.T, nullptr);
  if (info(a, INFO_HMAX) == 1 && !(a.SET->HMAX > 0.0))
    return dasslRefuse(a, RPDERR_HMAX_NEGATIVE, &a.SET->HMAX, nullptr);
  return 0;
}

int dasslEveryCallChecks(const DasslArgs& a, int n) {
  const int ng = a.roots ? *a.NG : 0;
  for (int i = 0; i < ng; ++i) {
    if (a.JCROSS[i] < -1 || a.JCROSS[i] > 1) {
      const int index = i + 1;
      const double value = a.JCROSS[i];
      return dasslRefuse(a, RPDERR_JCROSS, &value, &index);
    }
  }
  double rtoli = a.RTOL[0], atoli = a.ATOL[0];
  bool nonzero = false;
  for (int i = 0; i < n; ++i) {
    if (info(a, INFO_VECTOR_TOL) == 1) {
      rtoli = a.RTOL[i];
      atoli = a.ATOL[i];
    }
    if (rtoli > 0.0 || atoli > 0.0) nonzero = true;
    if (rtoli < 0.0) return dasslRefuse(a, RPDERR_RTOL_NEGATIVE, nullptr, nullptr);
    if (atoli < 0.0) return dasslRefuse(a, RPDERR_ATOL_NEGATIVE, nullptr, nullptr);
  }
  if (!nonzero) return dasslRefuse(a, RPDERR_TOL_ALL_ZERO, nullptr, nullptr);
  rw(a, DASSL_RW_TSTOP) = a.SET->TSTOP;
  return 0;
}

DasslWork dasslLayout(const DasslArgs& a, int lblock, ModelCallControl* ctrl) {
  const int neq = *a.NEQ, ny = *a.NY, ng = a.roots ? *a.NG : 0;
  DasslWork w;
  w.n = ny;
  w.DELTA = &rw(a, a.roots ? DASSL_RW_VECTORS_ROOTS : DASSL_RW_VECTORS);
  w.G0 = w.DELTA + neq;
  w.G1 = w.G0 + ng;
  w.GX = w.G1 + ng;
  w.BLOCK = w.GX + ng;
  w.E = w.BLOCK + lblock;
  w.WT = w.E + ny;
  w.PHI = w.WT + ny;
  w.WM = w.PHI + static_cast<long long>(iw(a, DASSL_MAXORD) + 1) * ny;
  w.PSI = &rw(a, DASSL_RW_PSI);
  w.ctrl = ctrl;
  return w;
}

namespace {

// Roots within HMIN of the start of a first call allowed in a row beyond two
// per indicator.
const int kNearStartRootsSlack = 10;

// The state of one call of dasslDrive.
struct Call {
  const DasslArgs& a;
  const DasslPolicy& policy;
  const DasslWork& w;
  const DasslStepper& m;
  bool first;
  double& tn;
  double& h;
  double hmin = 0.0;
  double uround;
  bool nearStartRoot = false;  // this call ends at a root within HMIN of its start
  bool stepTaken = false;      // a step was taken since the last poll
  bool firstOfCall = true;     // no step yet in this call (step-range statistics)

  Call(const DasslArgs& args, const DasslPolicy& p, const DasslWork& work, const DasslStepper& s,
       bool f)
      : a(args),
        policy(p),
        w(work),
        m(s),
        first(f),
        tn(rw(args, DASSL_RW_TN)),
        h(rw(args, DASSL_RW_H)),
        uround(f ? machineConstants.UROUND : rw(args, DASSL_RW_UROUND)) {}

  void interpolateTo(double tt) {
    dasslInterpolate(&tn, &tt, a.Y, a.YPRIME, a.NY, &iw(a, DASSL_KOLD), w.PHI, w.PSI);
  }
  // The root check of the root drivers; a driver that keeps IRFND elsewhere
  // trades it with what it keeps in slot 18 around the call.
  int rootCheck(int job, int* irt) {
    const int keep = iw(a, DASSL_IW_IRFND);
    iw(a, DASSL_IW_IRFND) = iw(a, policy.rootFlagSlot);
    const int r = RPDAB2(&job, w.ctrl, a.G, a.NG, a.NY, &tn, a.TOUT, a.Y, a.YPRIME, w.PHI, w.PSI,
                         &iw(a, DASSL_KOLD), w.G0, w.G1, w.GX, a.JCROSS, a.JROOT, irt,
                         &rw(a, DASSL_RW_UROUND), &a.INFO->at(INFO_ONE_STEP), a.RWORK, a.IWORK,
                         a.RPAR, a.IPAR);
    const int flag = iw(a, DASSL_IW_IRFND);
    iw(a, DASSL_IW_IRFND) = keep;
    iw(a, policy.rootFlagSlot) = flag;
    return r;
  }
  // Records a root return at T0.
  void rootReturn() {
    iw(a, policy.rootFlagSlot) = 1;
    *a.IDID = IDID_ROOT;
    *a.T = rw(a, DASSL_RW_T0);
  }
  double bounded(double hh) const {
    if (info(a, INFO_HMAX) == 1) {
      const double rh = std::fabs(hh) / rw(a, DASSL_RW_HMAX);
      if (rh > 1.0) hh = hh / rh;
    }
    return hh;
  }
  void statistics() {
    a.SET->HLAST = rw(a, DASSL_RW_HOLD);
    a.SET->HNEXT = h;
    a.SET->TCUR = tn;
    a.ST->ORDLAST = iw(a, DASSL_KOLD);
    a.ST->ORDNEXT = iw(a, DASSL_K);
    a.ST->NFE = iw(a, DASSL_NRE);
    a.ST->NJE = iw(a, DASSL_NJE);
    a.ST->NSTEP = iw(a, DASSL_NST);
    a.ST->NETF = iw(a, DASSL_ETF);
    a.ST->NCFN = iw(a, DASSL_CTF);
    if (a.roots) a.ST->NGE = iw(a, DASSL_IW_NGE);
  }
  // Asks the model through the residual whether it wants a step event at
  // (tt, Y, YPRIME). Returns 1 after a fatal failure.
  int poll(double tt, bool* requested) {
    int answer = 0;
    const int r = drvPollStepEventResidual(a.RES, w.ctrl, &tt, a.Y, a.YPRIME, w.DELTA, a.RPAR,
                                           a.IPAR, &answer);
    *requested = answer != 0;
    return r;
  }
  // An error return before the first step of a continuation call returns
  // T = TN: Y and YPRIME, still those the last call returned at its T, are
  // set to the solution at TN (a method not started yet has no history).
  void solutionAtTn() {
    if (policy.solutionAtTn && firstOfCall && iw(a, DASSL_K) != 0) interpolateTo(tn);
  }
  // TSTOP reached (within roundoff): the return there.
  bool atTstop() {
    const double tstop = rw(a, DASSL_RW_TSTOP);
    if (std::fabs(tn - tstop) > 100.0 * uround * (std::fabs(tn) + std::fabs(h))) return false;
    if (!policy.tstopShort) interpolateTo(tstop);
    *a.T = tstop;
    *a.IDID = IDID_TSTOP;
    return true;
  }
  // The next step does not pass TSTOP (RPDAC1: ends short of it).
  void cutForTstop() {
    const double tstop = rw(a, DASSL_RW_TSTOP);
    if (!policy.tstopShort) {
      if ((tn + h - tstop) * h > 0.0) h = tstop - tn;
    } else if ((tn + h * (1.0 + 4.0 * uround) - tstop) * h > 0.0) {
      h = (tstop - tn) * (1.0 - 4.0 * uround);
    }
  }
  void returnAt(double tt, int idid) {
    interpolateTo(tt);
    *a.T = tt;
    *a.IDID = idid;
  }

  enum Outcome { kStep, kSuccess, kError, kFatal };
  Outcome startFirstCall();
  Outcome continuationTests();
  Outcome stepOnce();
  Outcome stopTests();
};

// A first call: the error weights, the first step H0 and the history;
// with INFO(11) = 1 the consistent initial derivative; a root driver looks
// for a root at the start.
Call::Outcome Call::startFirstCall() {
  tn = *a.T;
  double h0;
  int result = 0;
  if (dasslFirstCall(a.NY, a.T, a.TOUT, a.INFO->info, a.RTOL, a.ATOL, a.Y, a.YPRIME, w.WT, a.RWORK,
                     a.SET, &uround, a.RPAR, a.IPAR, &hmin, &h0, refuseArgs, &a, &result) != 0)
    return kFatal;
  if (info(a, INFO_INITIAL_YPRIME) == 1 && m.initialDerivative != nullptr) {
    if (m.initialDerivative(m.data, a, w, &h0, hmin, uround, a.IDID) != 0) {
      fatal(a);
      return kFatal;
    }
  }
  h = h0;
  const int ny = w.n;
  for (int i = 0; i < ny; ++i) {
    w.PHI[i] = a.Y[i];
    w.PHI[ny + i] = h * a.YPRIME[i];
  }
  if (a.roots) {
    rw(a, DASSL_RW_T0) = *a.T;
    iw(a, policy.rootFlagSlot) = 0;
    w.PSI[0] = h;
    w.PSI[1] = 2.0 * h;
    iw(a, DASSL_KOLD) = 1;
  }
  if (*a.IDID == IDID_INITIAL_XD) return kError;
  if (!a.roots || *a.NG == 0) return kStep;
  int irt = 0;
  if (rootCheck(1, &irt) != 0) {
    fatal(a);
    return kFatal;
  }
  if (irt == -1) {
    dasslRefuse(a, RPDERR_ROOT_AT_START, nullptr, nullptr);
    return kFatal;
  }
  if (info(a, INFO_INITIAL_YPRIME) == 1) {
    // The consistent derivative took a step: look for a root on it.
    if (rootCheck(3, &irt) != 0) {
      fatal(a);
      return kFatal;
    }
    if (irt == 1) {
      rootReturn();
      return kSuccess;
    }
  }
  return kStep;
}

// A continuation call: the root left in the last step, then the stop tests
// before any step.
Call::Outcome Call::continuationTests() {
  if (a.roots && *a.NG > 0) {
    int irt = 0;
    if (rootCheck(2, &irt) != 0) {
      fatal(a);
      return kFatal;
    }
    if (irt == 1) {
      rootReturn();
      return kSuccess;
    }
    iw(a, policy.rootFlagSlot) = 0;
  }
  const double tout = *a.TOUT;
  h = bounded(h);
  if (*a.T == tout) {
    dasslRefuse(a, RPDERR_TOUT_EQUALS_T_FIRST, a.T, nullptr);
    return kFatal;
  }
  if ((*a.T - tout) * h > 0.0) {
    const double reals[2] = {tout, *a.T};
    dasslRefuse(a, RPDERR_TOUT_BEFORE_T, reals, nullptr);
    return kFatal;
  }
  const bool tstop = info(a, INFO_TSTOP) == 1;
  if (tstop) {
    const double ts = rw(a, DASSL_RW_TSTOP);
    if ((tn - ts) * h > 0.0) {
      const double reals[2] = {ts, tn};
      dasslRefuse(a, RPDERR_TSTOP_BEFORE_T, reals, nullptr);
      return kFatal;
    }
    if ((ts - tout) * h < 0.0) {
      const double reals[2] = {ts, tout};
      dasslRefuse(a, RPDERR_TSTOP_BEFORE_TOUT, reals, nullptr);
      return kFatal;
    }
  }
  if (info(a, INFO_ONE_STEP) == 0) {
    if ((tn - tout) * h >= 0.0) {
      returnAt(tout, IDID_TOUT);
      return kSuccess;
    }
  } else if ((tn - *a.T) * h > 0.0) {
    if ((tn - tout) * h > 0.0)
      returnAt(tout, IDID_TOUT);
    else
      returnAt(tn, IDID_STEP);
    return kSuccess;
  }
  if (tstop) {
    if (atTstop()) return kSuccess;
    cutForTstop();
  }
  return kStep;
}

// One turn of the step loop: the poll after the last step, the step budget,
// the weights and the accuracy test, the step, the root check.
Call::Outcome Call::stepOnce() {
  if (stepTaken) {
    // The model may ask for a step event after every step.
    if (info(a, INFO_STEP_EVENTS) == 1) {
      bool requested = false;
      if (poll(policy.pollAtStepTime ? tn : *a.T, &requested) != 0) {
        fatal(a);
        return kFatal;
      }
      if (requested) {
        *a.T = tn;
        *a.IDID = IDID_STEP_EVENT;
        return kSuccess;
      }
    }
    w.ctrl->auxStored = 0;
    w.ctrl->eventPoll = 0;
    stepTaken = false;
  }
  if (iw(a, DASSL_NST) - iw(a, DASSL_NSTL) >= policy.maxSteps) {
    *a.IDID = IDID_MUCH_WORK;
    return kError;
  }
  const int ny = w.n;
  dasslWeights(a.NY, &a.INFO->at(INFO_VECTOR_TOL), a.RTOL, a.ATOL, w.PHI, w.WT, a.RPAR, a.IPAR);
  bool badWeight = false;
  for (int i = 0; i < ny; ++i)
    if (w.WT[i] <= 0.0) badWeight = true;
  if (badWeight) {
    solutionAtTn();
    *a.IDID = IDID_BAD_WEIGHT;
    return kError;
  }
  const double r = dasslNorm(a.NY, w.PHI, w.WT, a.RPAR, a.IPAR) * 100.0 * uround;
  if (r > 1.0) {
    // Too much accuracy asked for: the tolerances grow by R.
    const int count = info(a, INFO_VECTOR_TOL) == 1 ? ny : 1;
    for (int i = 0; i < count; ++i) {
      a.RTOL[i] = r * a.RTOL[i];
      a.ATOL[i] = r * a.ATOL[i];
    }
    solutionAtTn();
    *a.IDID = IDID_TOL_SMALL;
    return kError;
  }
  hmin = 4.0 * uround * std::fmax(std::fabs(tn), std::fabs(*a.TOUT));
  // A first call that ended before its first step (tolerances raised) is
  // continued with INFO(1) = 1, but the method has not started yet: the
  // order K is still 0. Start it now rather than step from empty state.
  if (iw(a, DASSL_K) == 0) a.INFO->at(INFO_START) = 0;
  double hused = 0.0;
  if (m.step(m.data, a, w, hmin, uround, &hused, a.IDID) != 0) {
    fatal(a);
    return kFatal;
  }
  if (policy.tstopSnap && info(a, INFO_TSTOP) == 1 && *a.IDID == 1) {
    const double tstop = rw(a, DASSL_RW_TSTOP);
    if ((tn - tstop) * hused > 0.0 && std::fabs(tn - tstop) < hmin) tn = tstop;
  }
  if (*a.IDID < 0) return kError;
  if (policy.stepRange) {
    if (firstOfCall || hused < a.SET->HMINUSED) a.SET->HMINUSED = hused;
    if (firstOfCall || hused > a.SET->HMAXUSED) a.SET->HMAXUSED = hused;
  }
  firstOfCall = false;
  h = bounded(h);
  stepTaken = true;
  if (a.roots && *a.NG > 0) {
    int irt = 0;
    if (rootCheck(3, &irt) != 0) {
      fatal(a);
      return kFatal;
    }
    if (irt == 1) {
      // A root closer to the start of a first call than the smallest step
      // the method resolves advances the integration by less than HMIN. A
      // few in a row are roots that lie that close together; a model whose
      // indicators cross again right after every event would restart
      // without end: refuse it as a root too near the initial point.
      nearStartRoot = first && std::fabs(rw(a, DASSL_RW_T0) - *a.T) < hmin;
      if (nearStartRoot && policy.nearStartRoots != nullptr &&
          *policy.nearStartRoots >= 2 * *a.NG + kNearStartRootsSlack) {
        dasslRefuse(a, RPDERR_ROOT_AT_START, nullptr, nullptr);
        return kFatal;
      }
      rootReturn();
      return kSuccess;
    }
  }
  return stopTests();
}

// The stop tests after a step (as published).
Call::Outcome Call::stopTests() {
  const double tout = *a.TOUT;
  const bool reached = (tn - tout) * h >= 0.0;
  if (info(a, INFO_TSTOP) == 0) {
    if (reached) {
      returnAt(tout, IDID_TOUT);
    } else if (info(a, INFO_ONE_STEP) == 1) {
      *a.T = tn;
      *a.IDID = IDID_STEP;
    } else {
      return kStep;
    }
    return kSuccess;
  }
  if (reached) {
    returnAt(tout, IDID_TOUT);
  } else if (atTstop()) {
  } else if (info(a, INFO_ONE_STEP) == 1) {
    *a.T = tn;
    *a.IDID = IDID_STEP;
  } else {
    cutForTstop();
    return kStep;
  }
  return kSuccess;
}

}  // namespace

int dasslDrive(const DasslArgs& a, const DasslPolicy& policy, const DasslWork& w,
               const DasslStepper& m, bool first) {
  Call c(a, policy, w, m, first);
  Call::Outcome outcome = first ? c.startFirstCall() : c.continuationTests();
  while (outcome == Call::kStep) outcome = c.stepOnce();
  if (policy.nearStartRoots != nullptr)
    *policy.nearStartRoots =
        c.nearStartRoot && outcome == Call::kSuccess ? *policy.nearStartRoots + 1 : 0;
  if (outcome == Call::kFatal) return 1;
  if (outcome == Call::kError) {
    a.INFO->at(INFO_START) = -1;
    *a.T = c.tn;
    c.statistics();
    return 0;
  }
  if (a.roots) rw(a, DASSL_RW_TLAST) = *a.T;
  if (policy.finalPoll && *a.IDID <= IDID_TOUT && info(a, INFO_STEP_EVENTS) == 1) {
    bool requested = false;
    if (c.poll(*a.T, &requested) != 0) return fatal(a);
    if (requested) *a.IDID = IDID_STEP_EVENT;
  }
  c.statistics();
  return 0;
}

// ---------------------------------------------------------------------------
// DASSL's drivers RPDAA1 and RPDAB1
// ---------------------------------------------------------------------------
namespace {

// The INFO elements that must be 0 or 1.
const int kFlagElements[] = {INFO_VECTOR_TOL,  INFO_ONE_STEP,       INFO_TSTOP,      INFO_JACOBIAN,
                             INFO_BANDED,      INFO_HMAX,           INFO_H0,         INFO_MAXORD,
                             INFO_NONNEGATIVE, INFO_INITIAL_YPRIME, INFO_STEP_EVENTS};

// The checks of a first call and the slots it starts: the INFO flags, NEQ,
// NG, MAXORD, the band, the lengths of the work arrays; the matrix type and
// its length. Returns 0, or 1 after a refusal.
int dasslFirstCallChecks(const DasslArgs& a) {
  const int neq = *a.NEQ;
  const int ng = a.roots ? *a.NG : 0;
  if (!methodInfoFlagsValid(a.INFO, kFlagElements, 11))
    return dasslRefuse(a, RPDERR_INFO_NOT_0_OR_1, nullptr, nullptr);
  if (neq <= 0) return dasslRefuse(a, RPDERR_NEQ, nullptr, a.NEQ);
  if (a.roots && ng < 0) return dasslRefuse(a, RPDERR_NG_NEGATIVE, nullptr, a.NG);
  int maxord = 5;
  if (info(a, INFO_MAXORD) == 1) {
    maxord = a.ST->MAXORD;
    if (maxord < 1 || maxord > 5) return dasslRefuse(a, RPDERR_MAXORD, nullptr, &maxord);
  }
  int ml = 0, mu = 0;
  long long lenpd = static_cast<long long>(neq) * neq, msave = 0;
  const bool jac = info(a, INFO_JACOBIAN) == 1;
  int mtype = jac ? DASSL_DENSE_JAC : DASSL_DENSE_DQ;
  if (info(a, INFO_BANDED) == 1) {
    ml = a.ST->ML;
    mu = a.ST->MU;
    if (ml < 0 || ml >= neq) return dasslRefuse(a, RPDERR_ML_RANGE, nullptr, &ml);
    if (mu < 0 || mu >= neq) return dasslRefuse(a, RPDERR_MU_RANGE, nullptr, &mu);
    mtype = jac ? DASSL_BAND_JAC : DASSL_BAND_DQ;
    lenpd = static_cast<long long>(2 * ml + mu + 1) * neq;
    if (mtype == DASSL_BAND_DQ) msave = neq / (ml + mu + 1) + 1;
  }
  const long long base = (a.roots ? DASSL_RW_VECTORS_ROOTS : DASSL_RW_VECTORS) - 1 + 3LL * ng;
  const long long needRw = base + static_cast<long long>(maxord + 4) * neq + lenpd + 2 * msave;
  if (*a.LRW < needRw) {
    const int ints[2] = {needRw > 2147483647LL ? 2147483647 : static_cast<int>(needRw), *a.LRW};
    return dasslRefuse(a, RPDERR_RWORK_SHORT, nullptr, ints);
  }
  const long long needIw = neq + (DASSL_IPVT - 1LL);
  if (*a.LIW < needIw) {
    const int ints[2] = {static_cast<int>(needIw), *a.LIW};
    return dasslRefuse(a, RPDERR_IWORK_SHORT, nullptr, ints);
  }
  if (dasslFirstCallLimits(a) != 0) return 1;
  iw(a, DASSL_ML) = ml;
  iw(a, DASSL_MU) = mu;
  iw(a, DASSL_MAXORD) = maxord;
  iw(a, DASSL_MTYPE) = mtype;
  iw(a, a.roots ? DASSL_LENPD_ROOTS : DASSL_LENPD) = static_cast<int>(lenpd);
  for (int k = DASSL_JCALC; k <= DASSL_CTF; ++k) iw(a, k) = 0;
  if (a.roots) iw(a, DASSL_IW_NGE) = 0;
  for (int k = DASSL_RW_CJ; k <= DASSL_RW_S; ++k) rw(a, k) = 0.0;
  *a.IDID = 1;
  return 0;
}

// DASSL's step and consistent initial derivative on the driver's slices.
// DATA: the position NTEMP of the banded difference quotient's save area.
int dasslStep(void* data, const DasslArgs& a, const DasslWork& w, double hmin, double,
              double* hused, int* IDID) {
  const int* ntemp = static_cast<const int*>(data);
  return RPDAZ5(&rw(a, DASSL_RW_TN), a.Y, a.YPRIME, a.NEQ, w.ctrl, a.RES, a.JAC, &rw(a, DASSL_RW_H),
                hused, w.WT, &a.INFO->at(INFO_START), IDID, a.RPAR, a.IPAR, w.PHI, w.DELTA, w.E,
                w.WM, a.IWORK, &rw(a, DASSL_RW_ALPHA6), &rw(a, DASSL_RW_BETA),
                &rw(a, DASSL_RW_GAMMA), w.PSI, &rw(a, DASSL_RW_SIGMA), &rw(a, DASSL_RW_CJ),
                &rw(a, DASSL_RW_CJOLD), &rw(a, DASSL_RW_HOLD), &rw(a, DASSL_RW_S), &hmin,
                &rw(a, DASSL_RW_UROUND), &iw(a, DASSL_IPHASE), &iw(a, DASSL_JCALC), &iw(a, DASSL_K),
                &iw(a, DASSL_KOLD), &iw(a, DASSL_NS), &a.INFO->at(INFO_NONNEGATIVE), ntemp);
}

int dasslInitialDerivative(void* data, const DasslArgs& a, const DasslWork& w, double* h0,
                           double hmin, double, int* IDID) {
  const int* ntemp = static_cast<const int*>(data);
  return RPDAZ3(&rw(a, DASSL_RW_TN), a.Y, a.YPRIME, a.NEQ, w.ctrl, a.RES, a.JAC, h0, w.WT, IDID,
                a.RPAR, a.IPAR, w.PHI, w.DELTA, w.E, w.WM, a.IWORK, &hmin, &rw(a, DASSL_RW_UROUND),
                &a.INFO->at(INFO_NONNEGATIVE), ntemp);
}

const DasslPolicy kDasslPolicy = {500,  false, true, DASSL_IW_IRFND, true,
                                  true, true,  true, nullptr};

int dasslEntry(const DasslArgs& a) {
  bool first = false;
  if (dasslCallKind(a, &first) != 0) return 1;
  if (first) {
    if (dasslFirstCallChecks(a) != 0) return 1;
  } else {
    iw(a, DASSL_NSTL) = iw(a, DASSL_NST);
  }
  if (dasslEveryCallChecks(a, *a.NEQ) != 0) return 1;
  ModelCallControl ctrl = {0, 0, 0};
  const DasslWork w = dasslLayout(a, 0, &ctrl);
  int ntemp = 1 + iw(a, a.roots ? DASSL_LENPD_ROOTS : DASSL_LENPD);
  // Policy by driver: RPDAA1 snaps a step just past TSTOP onto it.
  DasslPolicy policy = kDasslPolicy;
  policy.tstopSnap = !a.roots;
  const DasslStepper m = {dasslStep, dasslInitialDerivative, &ntemp};
  return dasslDrive(a, policy, w, m, first);
}

}  // namespace

int RPDAA1(IntegratorResidual RES, const int* NEQ, double* T, double* Y, double* YPRIME,
           const double* TOUT, IntegratorInfo* INFO, double* RTOL, double* ATOL,
           IntegratorSettings* SETTINGS, IntegratorStatistics* STATS, int* IDID, double* RWORK,
           const int* LRW, int* IWORK, const int* LIW, double* RPAR, int* IPAR,
           IntegratorDaeJacobian JAC) {
  const DasslArgs a = {"RPDAA1", false, RES,  NEQ,      NEQ,     T,       Y,       YPRIME, TOUT,
                       INFO,     RTOL,  ATOL, SETTINGS, STATS,   IDID,    RWORK,   LRW,    IWORK,
                       LIW,      RPAR,  IPAR, JAC,      nullptr, nullptr, nullptr, nullptr};
  return dasslEntry(a);
}

int RPDAB1(IntegratorResidual RES, const int* NEQ, double* T, double* Y, double* YPRIME,
           const double* TOUT, IntegratorInfo* INFO, double* RTOL, double* ATOL,
           IntegratorSettings* SETTINGS, IntegratorStatistics* STATS, int* IDID, double* RWORK,
           const int* LRW, int* IWORK, const int* LIW, double* RPAR, int* IPAR,
           IntegratorDaeJacobian JAC, IntegratorIndicators G, const int* NG, const int* JCROSS,
           int* JROOT) {
  const DasslArgs a = {"RPDAB1", true, RES,  NEQ,      NEQ,   T,    Y,      YPRIME, TOUT,
                       INFO,     RTOL, ATOL, SETTINGS, STATS, IDID, RWORK,  LRW,    IWORK,
                       LIW,      RPAR, IPAR, JAC,      G,     NG,   JCROSS, JROOT};
  return dasslEntry(a);
}
