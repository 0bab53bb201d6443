// The integration method DASSL (method 8): the driver without root finding
// (RPDAA1) and the one with root finding (RPDAB1). Both check the inputs,
// partition the work arrays, choose the first step, call the BDF step of
// the core (dasslcore.cpp) and return at TOUT, at TSTOP, after one step, at
// a root of the indicators or at a step event the model asks for.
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

namespace {

enum { kMaxSteps = 500 };

struct Args {
  const char* name;  // "RPDAA1" or "RPDAB1"
  bool roots;
  IntegratorResidual RES;
  const int* NEQ;
  double* T;
  double* Y;
  double* YPRIME;
  const double* TOUT;
  IntegratorInfo* INFO;
  double* RTOL;
  double* ATOL;
  IntegratorSettings* SET;
  IntegratorStatistics* ST;
  int* IDID;
  double* RWORK;
  const int* LRW;
  int* IWORK;
  const int* LIW;
  double* RPAR;
  int* IPAR;
  IntegratorDaeJacobian JAC;
  IntegratorIndicators G;
  const int* NG;
  const int* JCROSS;
  int* JROOT;
};

// An input error: message NUMBER, the routine in the error trace, INFO(1)
// := -1, the fatal result.
int refuse(const Args& a, int number, const double* reals, const int* ints) {
  return methodFailMessage(number, reals, ints, a.name, a.INFO);
}

// A fatal callback or core failure, already reported.
int fatal(const Args& a) { return methodFail(a.name, a.INFO); }

// refuse() for the shared first-call set-up, whose ARGS is the Args record.
int refuseArgs(const void* args, int number, const double* reals, const int* ints) {
  return refuse(*static_cast<const Args*>(args), number, reals, ints);
}

// The INFO elements that must be 0 or 1.
const int kFlagElements[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, INFO_STEP_EVENTS};

int drive(const Args& a) {
  int* info = a.INFO->info;
  auto I = [info](int k) -> int& { return info[k - 1]; };
  double* RWORK = a.RWORK;
  int* IWORK = a.IWORK;
  auto rw = [RWORK](int k) -> double& { return RWORK[k - 1]; };
  auto iw = [IWORK](int k) -> int& { return IWORK[k - 1]; };
  const int neq = *a.NEQ;
  const int ng = a.roots ? *a.NG : 0;
  const double tout = *a.TOUT;
  int* IDID = a.IDID;
  ModelCallControl ctrl = {0, 0, 0};

  bool first = false;
  if (I(1) == 0) {
    first = true;
  } else if (I(1) == -1) {
    return refuse(a, RPDERR_ERROR_STATE, nullptr, nullptr);
  } else if (I(1) != 1) {
    return refuse(a, RPDERR_INFO_NOT_0_OR_1, nullptr, nullptr);
  }

  if (first) {
    if (!methodInfoFlagsValid(a.INFO, kFlagElements, 11))
      return refuse(a, RPDERR_INFO_NOT_0_OR_1, nullptr, nullptr);
    if (neq <= 0) return refuse(a, RPDERR_NEQ, nullptr, a.NEQ);
    if (a.roots && ng < 0) return refuse(a, RPDERR_NG_NEGATIVE, nullptr, a.NG);
    int maxord = 5;
    if (I(9) == 1) {
      maxord = a.ST->MAXORD;
      if (maxord < 1 || maxord > 5) return refuse(a, RPDERR_MAXORD, nullptr, &maxord);
    }
    int ml = 0, mu = 0;
    long long lenpd = static_cast<long long>(neq) * neq, msave = 0;
    int mtype = I(5) == 1 ? DASSL_DENSE_JAC : DASSL_DENSE_DQ;
    if (I(6) == 1) {
      ml = a.ST->ML;
      mu = a.ST->MU;
      if (ml < 0 || ml >= neq) return refuse(a, RPDERR_ML_RANGE, nullptr, &ml);
      if (mu < 0 || mu >= neq) return refuse(a, RPDERR_MU_RANGE, nullptr, &mu);
      mtype = I(5) == 1 ? DASSL_BAND_JAC : DASSL_BAND_DQ;
      lenpd = static_cast<long long>(2 * ml + mu + 1) * neq;
      if (mtype == DASSL_BAND_DQ) msave = neq / (ml + mu + 1) + 1;
    }
    const long long base = a.roots ? 50 + 3LL * ng : 40;
    const long long needRw = base + static_cast<long long>(maxord + 4) * neq + lenpd + 2 * msave;
    if (*a.LRW < needRw) {
      const int ints[2] = {needRw > 2147483647LL ? 2147483647 : static_cast<int>(needRw), *a.LRW};
      return refuse(a, RPDERR_RWORK_SHORT, nullptr, ints);
    }
    const long long needIw = neq + 20LL;
    if (*a.LIW < needIw) {
      const int ints[2] = {static_cast<int>(needIw), *a.LIW};
      return refuse(a, RPDERR_IWORK_SHORT, nullptr, ints);
    }
    if (tout == *a.T) return refuse(a, RPDERR_TOUT_EQUALS_T_FIRST, a.T, nullptr);
    if (I(7) == 1 && !(a.SET->HMAX > 0.0))
      return refuse(a, RPDERR_HMAX_NEGATIVE, &a.SET->HMAX, nullptr);
    iw(1) = ml;
    iw(2) = mu;
    iw(3) = maxord;
    iw(4) = mtype;
    iw(a.roots ? 17 : 16) = static_cast<int>(lenpd);
    for (int k = 5; k <= 15; ++k) iw(k) = 0;
    if (a.roots) iw(16) = 0;
    for (int k = 5; k <= 8; ++k) rw(k) = 0.0;
    *IDID = 1;
  } else {
    iw(10) = iw(11);
  }

  if (a.roots) {
    for (int i = 0; i < ng; ++i) {
      if (a.JCROSS[i] < -1 || a.JCROSS[i] > 1) {
        const int index = i + 1;
        const double value = a.JCROSS[i];
        return refuse(a, RPDERR_JCROSS, &value, &index);
      }
    }
  }
  {
    double rtoli = a.RTOL[0], atoli = a.ATOL[0];
    bool nonzero = false;
    for (int i = 0; i < neq; ++i) {
      if (I(2) == 1) {
        rtoli = a.RTOL[i];
        atoli = a.ATOL[i];
      }
      if (rtoli > 0.0 || atoli > 0.0) nonzero = true;
      if (rtoli < 0.0) return refuse(a, RPDERR_RTOL_NEGATIVE, nullptr, nullptr);
      if (atoli < 0.0) return refuse(a, RPDERR_ATOL_NEGATIVE, nullptr, nullptr);
    }
    if (!nonzero) return refuse(a, RPDERR_TOL_ALL_ZERO, nullptr, nullptr);
  }
  rw(1) = a.SET->TSTOP;

  // Partition of the work arrays (0-based pointers).
  const int maxord = iw(3);
  const int lenpd = iw(a.roots ? 17 : 16);
  const int ldelta = a.roots ? 51 : 41;
  double* DELTA = RWORK + ldelta - 1;
  double* G0 = DELTA + neq;
  double* G1 = G0 + ng;
  double* GX = G1 + ng;
  double* E = a.roots ? GX + ng : DELTA + neq;
  double* WT = E + neq;
  double* PHI = WT + neq;
  double* WM = PHI + static_cast<long long>(maxord + 1) * neq;
  const int ntemp = 1 + lenpd;
  double* PSI = &rw(29);
  double& tn = rw(4);
  double& h = rw(3);
  double& t0 = rw(DASSL_RW_T0);
  int* KOLD = &iw(8);
  double hmin = 0.0;
  double hused = 0.0;

  auto interpolateTo = [&](double tt) {
    dasslInterpolate(&tn, &tt, a.Y, a.YPRIME, a.NEQ, KOLD, PHI, PSI);
  };
  auto rootCheck = [&](int job, int* irt) {
    return RPDAB2(&job, &ctrl, a.G, a.NG, a.NEQ, &tn, a.TOUT, a.Y, a.YPRIME, PHI, PSI, KOLD, G0, G1,
                  GX, a.JCROSS, a.JROOT, irt, &rw(9), &I(3), RWORK, IWORK, a.RPAR, a.IPAR);
  };
  auto bounded = [&](double hh) {
    if (I(7) == 1) {
      const double rh = std::fabs(hh) / rw(2);
      if (rh > 1.0) hh = hh / rh;
    }
    return hh;
  };
  auto statistics = [&]() {
    a.SET->HLAST = rw(7);
    a.SET->HNEXT = h;
    a.SET->TCUR = tn;
    a.ST->ORDLAST = iw(8);
    a.ST->ORDNEXT = iw(7);
    a.ST->NFE = iw(DASSL_NRE);
    a.ST->NJE = iw(DASSL_NJE);
    a.ST->NSTEP = iw(DASSL_NST);
    a.ST->NETF = iw(DASSL_ETF);
    a.ST->NCFN = iw(DASSL_CTF);
    if (a.roots) a.ST->NGE = iw(DASSL_IW_NGE);
  };
  // Asks the model through the residual whether it wants a step event at
  // (tt, Y, YPRIME). Returns 1 after a fatal failure.
  auto poll = [&](double tt, bool* requested) {
    int answer = 0;
    const int r =
        drvPollStepEventResidual(a.RES, &ctrl, &tt, a.Y, a.YPRIME, DELTA, a.RPAR, a.IPAR, &answer);
    *requested = answer != 0;
    return r;
  };

  enum { kStep, kSuccess, kError } outcome = kStep;

  bool stepTaken = false;   // a step was taken since the last poll
  bool firstOfCall = true;  // no step yet in this call (step-range statistics)
  // An error return before the first step of a continuation call returns
  // T = TN: Y and YPRIME, still those the last call returned at its T, are
  // set to the solution at TN (a method not started yet has no history).
  auto solutionAtTn = [&]() {
    if (firstOfCall && iw(7) != 0) interpolateTo(tn);
  };

  if (first) {
    tn = *a.T;
    const double uround = machineConstants.UROUND;
    double h0;
    int result = 0;
    if (dasslFirstCall(a.NEQ, a.T, a.TOUT, info, a.RTOL, a.ATOL, a.Y, a.YPRIME, WT, RWORK, a.SET,
                       &uround, a.RPAR, a.IPAR, &hmin, &h0, refuseArgs, &a, &result) != 0)
      return result;
    if (I(11) == 1) {
      if (RPDAZ3(&tn, a.Y, a.YPRIME, a.NEQ, &ctrl, a.RES, a.JAC, &h0, WT, IDID, a.RPAR, a.IPAR, PHI,
                 DELTA, E, WM, IWORK, &hmin, &rw(9), &I(10), &ntemp) != 0)
        return fatal(a);
    }
    h = h0;
    for (int i = 0; i < neq; ++i) {
      PHI[i] = a.Y[i];
      PHI[neq + i] = h * a.YPRIME[i];
    }
    if (a.roots) {
      t0 = *a.T;
      iw(DASSL_IW_IRFND) = 0;
      PSI[0] = h;
      PSI[1] = 2.0 * h;
      *KOLD = 1;
      if (ng > 0 && *IDID != -12) {
        int irt = 0;
        if (rootCheck(1, &irt) != 0) return fatal(a);
        if (irt == -1) return refuse(a, RPDERR_ROOT_AT_START, nullptr, nullptr);
        if (I(11) == 1) {
          // The consistent derivative took a step: look for a root on it.
          if (rootCheck(3, &irt) != 0) return fatal(a);
          if (irt == 1) {
            iw(DASSL_IW_IRFND) = 1;
            *IDID = IDID_ROOT;
            *a.T = t0;
            outcome = kSuccess;
          }
        }
      }
    }
  } else {
    // Continuation: the stop tests before any step.
    const double uround = rw(9);
    if (a.roots && ng > 0) {
      int irt = 0;
      if (rootCheck(2, &irt) != 0) return fatal(a);
      if (irt == 1) {
        iw(DASSL_IW_IRFND) = 1;
        *IDID = IDID_ROOT;
        *a.T = t0;
        outcome = kSuccess;
      } else {
        iw(DASSL_IW_IRFND) = 0;
      }
    }
    if (outcome == kStep) {
      h = bounded(h);
      if (*a.T == tout) return refuse(a, RPDERR_TOUT_EQUALS_T_FIRST, a.T, nullptr);
      if ((*a.T - tout) * h > 0.0) {
        const double reals[2] = {tout, *a.T};
        return refuse(a, RPDERR_TOUT_BEFORE_T, reals, nullptr);
      }
      if (I(4) == 0) {
        if (I(3) == 0) {
          if ((tn - tout) * h >= 0.0) {
            interpolateTo(tout);
            *a.T = tout;
            *IDID = IDID_TOUT;
            outcome = kSuccess;
          }
        } else if ((tn - *a.T) * h > 0.0) {
          if ((tn - tout) * h > 0.0) {
            interpolateTo(tout);
            *a.T = tout;
            *IDID = IDID_TOUT;
          } else {
            interpolateTo(tn);
            *a.T = tn;
            *IDID = IDID_STEP;
          }
          outcome = kSuccess;
        }
      } else {
        const double tstop = rw(1);
        if ((tn - tstop) * h > 0.0) {
          const double reals[2] = {tstop, tn};
          return refuse(a, RPDERR_TSTOP_BEFORE_T, reals, nullptr);
        }
        if ((tstop - tout) * h < 0.0) {
          const double reals[2] = {tstop, tout};
          return refuse(a, RPDERR_TSTOP_BEFORE_TOUT, reals, nullptr);
        }
        if (I(3) == 0) {
          if ((tn - tout) * h >= 0.0) {
            interpolateTo(tout);
            *a.T = tout;
            *IDID = IDID_TOUT;
            outcome = kSuccess;
          }
        } else if ((tn - *a.T) * h > 0.0) {
          if ((tn - tout) * h > 0.0) {
            interpolateTo(tout);
            *a.T = tout;
            *IDID = IDID_TOUT;
          } else {
            interpolateTo(tn);
            *a.T = tn;
            *IDID = IDID_STEP;
          }
          outcome = kSuccess;
        }
        if (outcome == kStep) {
          if (std::fabs(tn - tstop) <= 100.0 * uround * (std::fabs(tn) + std::fabs(h))) {
            interpolateTo(tstop);
            *a.T = tstop;
            *IDID = IDID_TSTOP;
            outcome = kSuccess;
          } else if ((tn + h - tstop) * h > 0.0) {
            h = tstop - tn;
          }
        }
      }
    }
  }

  // The step loop.
  while (outcome == kStep) {
    if (*IDID == IDID_INITIAL_XD) {
      outcome = kError;
      break;
    }
    if (stepTaken) {
      // The model may ask for a step event after every step; the poll
      // evaluates at the time of the step just taken.
      if (I(18) == 1) {
        bool requested = false;
        if (poll(tn, &requested) != 0) return fatal(a);
        if (requested) {
          *a.T = tn;
          *IDID = IDID_STEP_EVENT;
          outcome = kSuccess;
          break;
        }
      }
      ctrl.auxStored = 0;
      ctrl.eventPoll = 0;
      stepTaken = false;
    }
    if (iw(DASSL_NST) - iw(10) >= kMaxSteps) {
      *IDID = IDID_MUCH_WORK;
      outcome = kError;
      break;
    }
    dasslWeights(a.NEQ, &I(2), a.RTOL, a.ATOL, PHI, WT, a.RPAR, a.IPAR);
    bool badWeight = false;
    for (int i = 0; i < neq; ++i)
      if (WT[i] <= 0.0) badWeight = true;
    if (badWeight) {
      solutionAtTn();
      *IDID = IDID_BAD_WEIGHT;
      outcome = kError;
      break;
    }
    const double uround = rw(9);
    const double r = dasslNorm(a.NEQ, PHI, WT, a.RPAR, a.IPAR) * 100.0 * uround;
    if (r > 1.0) {
      // Too much accuracy asked for: the tolerances grow by R.
      const int count = I(2) == 1 ? neq : 1;
      for (int i = 0; i < count; ++i) {
        a.RTOL[i] = r * a.RTOL[i];
        a.ATOL[i] = r * a.ATOL[i];
      }
      solutionAtTn();
      *IDID = IDID_TOL_SMALL;
      outcome = kError;
      break;
    }
    hmin = 4.0 * uround * std::fmax(std::fabs(tn), std::fabs(tout));
    // A first call that ended before its first step (tolerances raised) is
    // continued with INFO(1) = 1, but the method has not started yet: the
    // order K is still 0. Start it now rather than step from empty state.
    if (iw(7) == 0) I(1) = 0;
    if (RPDAZ5(&tn, a.Y, a.YPRIME, a.NEQ, &ctrl, a.RES, a.JAC, &h, &hused, WT, &I(1), IDID, a.RPAR,
               a.IPAR, PHI, DELTA, E, WM, IWORK, &rw(11), &rw(17), &rw(23), PSI, &rw(35), &rw(5),
               &rw(6), &rw(7), &rw(8), &hmin, &rw(9), &iw(6), &iw(5), &iw(7), KOLD, &iw(9), &I(10),
               &ntemp) != 0)
      return fatal(a);
    if (!a.roots && I(4) == 1 && *IDID == 1) {
      const double tstop = rw(1);
      if ((tn - tstop) * hused > 0.0 && std::fabs(tn - tstop) < hmin) tn = tstop;
    }
    if (*IDID < 0) {
      outcome = kError;
      break;
    }
    if (firstOfCall) {
      a.SET->HMINUSED = hused;
      a.SET->HMAXUSED = hused;
      firstOfCall = false;
    } else if (hused < a.SET->HMINUSED) {
      a.SET->HMINUSED = hused;
    } else if (hused > a.SET->HMAXUSED) {
      a.SET->HMAXUSED = hused;
    }
    h = bounded(h);
    stepTaken = true;

    if (a.roots && ng > 0) {
      int irt = 0;
      if (rootCheck(3, &irt) != 0) return fatal(a);
      if (irt == 1) {
        iw(DASSL_IW_IRFND) = 1;
        *IDID = IDID_ROOT;
        *a.T = t0;
        outcome = kSuccess;
        break;
      }
    }

    // Stop tests after the step.
    if (I(4) == 0) {
      if (I(3) == 0) {
        if ((tn - tout) * h < 0.0) continue;
        interpolateTo(tout);
        *a.T = tout;
        *IDID = IDID_TOUT;
      } else if ((tn - tout) * h >= 0.0) {
        interpolateTo(tout);
        *a.T = tout;
        *IDID = IDID_TOUT;
      } else {
        *a.T = tn;
        *IDID = IDID_STEP;
      }
      outcome = kSuccess;
      break;
    }
    const double tstop = rw(1);
    const bool atTstop = std::fabs(tn - tstop) <= 100.0 * uround * (std::fabs(tn) + std::fabs(h));
    if ((tn - tout) * h >= 0.0) {
      interpolateTo(tout);
      *a.T = tout;
      *IDID = IDID_TOUT;
    } else if (atTstop) {
      interpolateTo(tstop);
      *a.T = tstop;
      *IDID = IDID_TSTOP;
    } else if (I(3) == 1) {
      *a.T = tn;
      *IDID = IDID_STEP;
    } else {
      if ((tn + h - tstop) * h > 0.0) h = tstop - tn;
      continue;
    }
    outcome = kSuccess;
  }

  if (outcome == kError) {
    I(1) = -1;
    *a.T = tn;
    statistics();
    return 0;
  }

  if (a.roots) rw(DASSL_RW_TLAST) = *a.T;
  if (*IDID <= IDID_TOUT && I(18) == 1) {
    bool requested = false;
    if (poll(*a.T, &requested) != 0) return fatal(a);
    if (requested) *IDID = IDID_STEP_EVENT;
  }
  statistics();
  return 0;
}

}  // namespace

int RPDAA1(IntegratorResidual RES, const int* NEQ, double* T, double* Y, double* YPRIME,
           const double* TOUT, IntegratorInfo* INFO, double* RTOL, double* ATOL,
           IntegratorSettings* SETTINGS, IntegratorStatistics* STATS, int* IDID, double* RWORK,
           const int* LRW, int* IWORK, const int* LIW, double* RPAR, int* IPAR,
           IntegratorDaeJacobian JAC) {
  const Args a = {"RPDAA1", false, RES,      NEQ,     T,       Y,       YPRIME, TOUT,  INFO,
                  RTOL,     ATOL,  SETTINGS, STATS,   IDID,    RWORK,   LRW,    IWORK, LIW,
                  RPAR,     IPAR,  JAC,      nullptr, nullptr, nullptr, nullptr};
  return drive(a);
}

int RPDAB1(IntegratorResidual RES, const int* NEQ, double* T, double* Y, double* YPRIME,
           const double* TOUT, IntegratorInfo* INFO, double* RTOL, double* ATOL,
           IntegratorSettings* SETTINGS, IntegratorStatistics* STATS, int* IDID, double* RWORK,
           const int* LRW, int* IWORK, const int* LIW, double* RPAR, int* IPAR,
           IntegratorDaeJacobian JAC, IntegratorIndicators G, const int* NG, const int* JCROSS,
           int* JROOT) {
  const Args a = {"RPDAB1", true, RES,      NEQ,   T,    Y,      YPRIME, TOUT,  INFO,
                  RTOL,     ATOL, SETTINGS, STATS, IDID, RWORK,  LRW,    IWORK, LIW,
                  RPAR,     IPAR, JAC,      G,     NG,   JCROSS, JROOT};
  return drive(a);
}
