// Fixed-step explicit Runge-Kutta integrator of orders 1 to 4 (methods
// EULER, RKFIX2, RKFIX3, RKFIX4). No error control; after every step the
// model is polled for a step event (INFO(18)) and the indicator functions
// are checked for a sign change against their values at the start of the
// call, which is how these methods find state events.
//
// RWORK partition (0-based offsets in units of NEQ doubles; a method of
// order p uses the first 2p - 1 blocks):
//
// | block | order | content                                   |
// |-------|-------|-------------------------------------------|
// | 0     | 1..4  | k1, the derivative at the step's start    |
// | 1, 2  | 2..4  | s2, k2: second stage state and derivative |
// | 3, 4  | 3..4  | s3, k3: third stage                       |
// | 5, 6  | 4     | s4, k4: fourth stage                      |
#include <cmath>
#include <cstdio>

#include "methods/common/methodcommon.h"
#include "methods/method.h"
#include "methods/services.h"

namespace {

const char kRoutine[] = "RPDOF1";

enum RworkBlock { kK1 = 0, kS2 = 1, kK2 = 2, kS3 = 3, kK3 = 4, kS4 = 5, kK4 = 6 };

// The INFO elements this method reads besides INFO(1); each must be 0 or 1.
const int kInfoFlags[] = {INFO_HMAX, INFO_MAXORD, INFO_STEP_EVENTS};

int fail(int number, const double* reals, const int* ints, IntegratorInfo* INFO) {
  return methodFailMessage(number, reals, ints, kRoutine, INFO);
}

// A failed model evaluation: the callback reported it already. T is the
// time of the state in Y: the start of a step whose stage failed.
int evaluationFailed(double* T, double tEnd, IntegratorInfo* INFO) {
  *T = tEnd;
  return methodFail(kRoutine, INFO);
}

// A step that leaves the time where it was (the step is below the spacing
// of doubles at T): the integration cannot go on. T stays at the time
// reached.
int stepDoesNotAdvance(double* T, double t, double h, IntegratorInfo* INFO) {
  char text[240];
  std::snprintf(text, sizeof text,
                "At time T (=%e) the fixed step size H (=%e) is too small:\n"
                "T + H = T, the time does not advance. Integration is terminated.\n",
                t, h);
  msgPrint(2, text);
  *T = t;
  return methodFail(kRoutine, INFO);
}

// The stage vectors live in RWORK apart from each other and from Y, so the
// loops below take non-overlapping arrays; that lets the compiler process
// two elements at a time without run-time overlap checks. Each element is
// computed by the same operations in the same order as a plain loop would.

// y := a + s * b over n elements.
inline void axpy(int n, const double* __restrict a, double s, const double* __restrict b,
                 double* __restrict y) {
  for (int i = 0; i < n; ++i) y[i] = a[i] + s * b[i];
}

// y := y + s * b over n elements.
inline void addScaled(int n, double* __restrict y, double s, const double* __restrict b) {
  for (int i = 0; i < n; ++i) y[i] += s * b[i];
}

// Third-order stage: s3 := y + dt * (2 k2 - k1).
inline void stage3(int n, const double* __restrict y, double dt, const double* __restrict k1,
                   const double* __restrict k2, double* __restrict s3) {
  for (int i = 0; i < n; ++i) s3[i] = y[i] + dt * (2.0 * k2[i] - k1[i]);
}

// Third-order update: y += c * (k1 + 4 k2 + k3), c = dt / 6.
inline void update3(int n, double* __restrict y, double c, const double* __restrict k1,
                    const double* __restrict k2, const double* __restrict k3) {
  for (int i = 0; i < n; ++i) y[i] += c * (k1[i] + 4.0 * k2[i] + k3[i]);
}

// Fourth-order update: y += c * (k1 + 2 (k2 + k3) + k4), c = dt / 6.
inline void update4(int n, double* __restrict y, double c, const double* __restrict k1,
                    const double* __restrict k2, const double* __restrict k3,
                    const double* __restrict k4) {
  for (int i = 0; i < n; ++i) y[i] += c * (k1[i] + 2.0 * (k2[i] + k3[i]) + k4[i]);
}

}  // namespace

int RPDOF1(IntegratorRhs F, const int* NEQ, double* T, double* Y, const double* TOUT,
           IntegratorInfo* INFO, IntegratorSettings* SETTINGS, IntegratorStatistics* STATS,
           int* IDID, double* RWORK, const int* LRW, double* RPAR, int* IPAR, double* Z,
           const double* ZOLD, const int* NZ, int* NGEVAL) {
  int order = 0;

  if (INFO->at(INFO_START) == 0) {
    if (!methodInfoFlagsValid(INFO, kInfoFlags, sizeof kInfoFlags / sizeof kInfoFlags[0]))
      return fail(RPDERR_INFO_NOT_0_OR_1, nullptr, nullptr, INFO);
    if (*NEQ <= 0) return fail(RPDERR_NEQ, nullptr, NEQ, INFO);
    if (INFO->at(INFO_MAXORD) == 1) {
      order = STATS->MAXORD;
      if (order < 1) return fail(RPDERR_MAXORD, nullptr, &order, INFO);
      if (order > 4) order = 4;
    } else {
      order = 4;
    }
    const int needed = *NEQ * (2 * order - 1);
    if (*LRW < needed) {
      const int lengths[2] = {needed, *LRW};
      return fail(RPDERR_RWORK_SHORT, nullptr, lengths, INFO);
    }
    SETTINGS->HLAST = 0.0;
    STATS->ORDLAST = order;
    STATS->NFE = 0;
    STATS->NSTEP = 0;
    if (*T == *TOUT) {
      // Nothing to integrate: TOUT is reached as it stands.
      INFO->at(INFO_START) = 1;
      *IDID = IDID_TSTOP;
      return 0;
    }
  } else if (INFO->at(INFO_START) == 1) {
    order = STATS->ORDLAST;
    if (order < 1 || order > 4) return fail(RPDERR_MAXORD, nullptr, &order, INFO);
    if (*TOUT == *T) return fail(RPDERR_TOUT_EQUALS_T, T, nullptr, INFO);
  } else if (INFO->at(INFO_START) == -1) {
    return fail(RPDERR_ERROR_STATE, nullptr, nullptr, INFO);
  } else {
    return fail(RPDERR_INFO_NOT_0_OR_1, nullptr, nullptr, INFO);
  }
  if (*TOUT < *T) {
    const double reals[2] = {*TOUT, *T};
    return fail(RPDERR_TOUT_BEFORE_T, reals, nullptr, INFO);
  }

  const int n = *NEQ;
  const int nz = *NZ;
  const double tout = *TOUT;
  const double span = tout - *T;
  const double h = (INFO->at(INFO_HMAX) == 1 && SETTINGS->HMAX > 0.0 && span > SETTINGS->HMAX)
                       ? SETTINGS->HMAX
                       : span;
  const double eps =
      machineConstants.UROUND * 100000.0 * std::fmax(std::fabs(span), std::fabs(tout));
  const bool checkIndicators = nz > 0 || drvInlineIntegration() != 0;
  const bool poll = INFO->at(INFO_STEP_EVENTS) == 1;

  double* k1 = RWORK + kK1 * n;
  double* s2 = RWORK + kS2 * n;
  double* k2 = RWORK + kK2 * n;
  double* s3 = RWORK + kS3 * n;
  double* k3 = RWORK + kK3 * n;
  double* s4 = RWORK + kS4 * n;
  double* k4 = RWORK + kK4 * n;

  ModelCallControl ctrl;
  double t = *T;
  for (;;) {
    const double tOld = t;
    t = t + h;
    bool last = false;
    if (t + eps >= tout) {
      t = tout;
      last = true;
    }
    if (!(t > tOld)) return stepDoesNotAdvance(T, tOld, h, INFO);
    const double dt = t - tOld;
    const double half = 0.5 * dt;
    const double tHalf = tOld + half;
    ctrl.computedLevel = 0;
    ctrl.auxStored = 0;
    ctrl.eventPoll = 0;

    if (F(&ctrl, &tOld, Y, k1, RPAR, IPAR) != 0) return evaluationFailed(T, tOld, INFO);
    switch (order) {
      case 1: {
        double step = dt;
        const double scale = drvAnticipationScale();
        if (drvAnticipationMode() == 2 && scale != 0.0) step = dt * scale;
        addScaled(n, Y, step, k1);
        break;
      }
      case 2:
        axpy(n, Y, half, k1, s2);
        if (F(&ctrl, &tHalf, s2, k2, RPAR, IPAR) != 0) return evaluationFailed(T, tOld, INFO);
        addScaled(n, Y, dt, k2);
        break;
      case 3:
        axpy(n, Y, half, k1, s2);
        if (F(&ctrl, &tHalf, s2, k2, RPAR, IPAR) != 0) return evaluationFailed(T, tOld, INFO);
        stage3(n, Y, dt, k1, k2, s3);
        if (F(&ctrl, &t, s3, k3, RPAR, IPAR) != 0) return evaluationFailed(T, tOld, INFO);
        update3(n, Y, dt / 6.0, k1, k2, k3);
        break;
      default:
        axpy(n, Y, half, k1, s2);
        if (F(&ctrl, &tHalf, s2, k2, RPAR, IPAR) != 0) return evaluationFailed(T, tOld, INFO);
        axpy(n, Y, half, k2, s3);
        if (F(&ctrl, &tHalf, s3, k3, RPAR, IPAR) != 0) return evaluationFailed(T, tOld, INFO);
        axpy(n, Y, dt, k3, s4);
        if (F(&ctrl, &t, s4, k4, RPAR, IPAR) != 0) return evaluationFailed(T, tOld, INFO);
        update4(n, Y, dt / 6.0, k1, k2, k3, k4);
        break;
    }
    STATS->NFE += order;
    STATS->NSTEP += 1;
    *IDID = IDID_TSTOP;

    if (poll) {
      int requested = 0;
      if (drvPollStepEvent(F, &ctrl, &t, Y, k1, RPAR, IPAR, &requested) != 0)
        return evaluationFailed(T, t, INFO);
      if (requested) {
        *IDID = IDID_STEP_EVENT;
        last = true;
      }
    }
    if (checkIndicators) {
      ctrl.computedLevel = 0;
      if (AADSFH(&ctrl, &t, Y, Z, RPAR, IPAR) != 0) return evaluationFailed(T, t, INFO);
      *NGEVAL += 1;
      for (int i = 0; i < nz; ++i) {
        if (Z[i] * ZOLD[i] <= 0.0) {
          *IDID = IDID_ROOT;
          break;
        }
      }
    }
    if (last || *IDID == IDID_ROOT) {
      *T = t;
      INFO->at(INFO_START) = 1;
      SETTINGS->HLAST = dt;
      return 0;
    }
  }
}
