// The DSblock block wrappers of block 1 (see blockwrap.h).
#include "equations/blockwrap.h"

#include <cstring>

#include "driver/control.h"
#include "driver/interrupt.h"
#include "driver/msg.h"
#include "equations/delay.h"
#include "equations/impulse.h"
#include "model/mdlentry.h"
#include "source/dsblock5/timeevents.h"

namespace {

// The block's double work area split into the model's vectors.
struct BlockParts {
  // All four stay 0 when there is no IUSER, and then every pointer below names the start of DUSER.
  int nx, ny, nw, nz;
  double *f, *y, *w, *z, *rest;
  int32_t* iuser;  // IUSER from element 5 on
};

// Lays the vectors end to end without checking the length of DUSER, which must hold at least nx +
// ny + nw + nz elements. With nx = 2, ny = 1, nw = 3 and nz = 4, F starts at offset 0, Y at 2, W
// at 3, Z at 6 and the rest at 10.
BlockParts split(double* duser, int32_t* iuser) {
  BlockParts p{};
  if (iuser != nullptr) {
    p.nx = iuser[0];
    p.ny = iuser[1];
    p.nw = iuser[2];
    p.nz = iuser[3];
    p.iuser = iuser + 4;
  }
  p.f = duser;
  p.y = p.f + p.nx;
  p.w = p.y + p.ny;
  p.z = p.w + p.nw;
  p.rest = p.z + p.nz;
  return p;
}

// The interrupt check point of the interactive prompt (not called by the
// nonlinear solver, no solver vector).
inline void interruptCheck() { simInterruptPoll(-1, 0, nullptr, nullptr); }

// The control channel's stop request at an output point (1: stop).
inline int32_t stopRequested(double* t) { return ctlPoll(t); }

// Demand is taken by value so that its address can be handed on without exposing the caller's
// variable. The computed level goes through as the caller's own pointer, so a change the model
// makes to it persists into the next gating test.
inline void evaluate(int demand, int* computed, double* T, double* X, double* XD, double* U,
                     double* DP, int32_t* IP, int32_t* LP, const BlockParts& p, int32_t* LUSER,
                     int32_t* status) {
  mdlEvaluate(&demand, computed, T, X, XD, U, DP, IP, LP, p.f, p.y, p.w, p.z, p.rest, p.iuser,
              LUSER, status);
}

// Skips the copy when the caller's vector is the work area itself, because memcpy must not be
// given overlapping memory, and when the vector is empty.
inline void copyOut(double* to, const double* from, int n) {
  if (n > 0 && to != from) std::memcpy(to, from, sizeof(double) * n);
}

}  // namespace

void dsbModelWrappers(DsblockInterface* block) {
  std::memset(block, 0, sizeof *block);
  block->C = dsbModelReset;
  block->F = dsbModelDerivatives;
  block->G = dsbModelOutputs;
  block->H = dsbModelIndicators;
  block->J = dsbModelJacobianDense;
  block->K = dsbModelJacobianIndexed;
  block->P = dsbModelOutputPoint;
  block->S = dsbModelStart;
  block->T = dsbModelTerminal;
  block->V = dsbModelEvent;
  block->step = dsbModelStepUpdate;
  block->none = dsbModelNoCall;
}

// Runs the level 0 evaluation, then settles the status, the first time event, the crossing
// directions and the impulses, in that order. Registration of impulses stays open from before the
// evaluation until after the handler.
int dsbModelStart(double* T, double* X, double* XD, double* U, double* DP, int32_t* IP, int32_t* LP,
                  double* TEVENT, int32_t* HCROSS, int32_t* /*DIMNEW*/, double* DUSER,
                  int32_t* IUSER, int32_t* LUSER, int32_t* IERR) {
  const BlockParts p = split(DUSER, IUSER);
  // Cleared first, so that TEVENT reports a time event of this evaluation and not one left over
  // from an earlier call.
  timeEvents.nextTimeEvent = evtNoEventReset;
  interruptCheck();
  impulseRegistrationActive = 1;
  int computed = -1;
  *IERR = 0;
  evaluate(mdlLevelStart, &computed, T, X, XD, U, DP, IP, LP, p, LUSER, IERR);
  // The model is already being evaluated at the start level, so a request to re-initialise counts
  // as success.
  if (*IERR == mdlStatusReinit) *IERR = 0;
  if (*IERR == mdlStatusTerminate) {
    if (blockWrap.continueSimulationFlag == 0) {
      msgLine("Error: Terminate command at starting point.");
    } else {
      // Clearing IERR also lets the impulse handling below run, since it needs a zero status.
      msgLine("Ignoring terminate at starting point and continuing simulating.");
      *IERR = 0;
    }
  }
  TEVENT[0] = timeEvents.nextTimeEvent;
  // Each relation's first indicator is watched for upward, its second for
  // downward crossings.
  for (int i = 1; i <= p.nz / 2; ++i) {
    // For nz = 4 this fills HCROSS with 1, -1, 1, -1. With an odd nz the last entry is left as the
    // caller set it.
    HCROSS[2 * i - 2] = 1;
    HCROSS[2 * i - 1] = -1;
  }
  // Ends the registration of call-order delays. It must follow the level 0 evaluation that
  // registers them; from here on the same calls are matched to their buffers by position.
  dlyRestartCallOrder();
  interruptCheck();
  // A failed start evaluation is not handled further; a failed handler
  // sets IERR.
  if (Korvex_totalImpulses != 0 && *IERR == 0) {
    // The last argument is 1 at the start and 0 when the event wrapper makes this call.
    impHandle(T, X, XD, U, DP, IP, LP, p.f, p.y, p.w, p.z, p.rest, p.iuser, LUSER, IERR, 1);
  }
  impulseRegistrationActive = 0;
  return 0;
}

int dsbModelOutputs(ModelCallControl* CTRL, double* T, double* X, double* XD, double* U, double* DP,
                    int32_t* IP, int32_t* LP, double* Y, double* DUSER, int32_t* IUSER,
                    int32_t* LUSER, int32_t* IERR) {
  const BlockParts p = split(DUSER, IUSER);
  *IERR = 0;
  if (p.ny > 0) {
    // When the level already reached is 1 or more, for example 2 after a derivative evaluation,
    // the model is not called again and Y is copied from what DUSER still holds.
    if (CTRL->computedLevel < mdlLevelOutputs) {
      evaluate(mdlLevelOutputs, &CTRL->computedLevel, T, X, XD, U, DP, IP, LP, p, LUSER, IERR);
    }
    copyOut(Y, p.y, p.ny);
  }
  interruptCheck();
  return 0;
}

int dsbModelDerivatives(ModelCallControl* CTRL, double* T, double* X, double* XD, double* U,
                        double* DP, int32_t* IP, int32_t* LP, double* F, double* DUSER,
                        int32_t* IUSER, int32_t* LUSER, int32_t* IERR) {
  *IERR = 0;
  // The poll returns before the work area is split, so it leaves F and computedLevel untouched.
  if (CTRL->eventPoll != 0) {
    // The step-event poll: nothing is evaluated.
    CTRL->eventPoll = modelState.stepEventRequest;
    // Without a hook the pending request is returned as it is. With a hook, a request already
    // pending answers 1 without asking the hook; otherwise the hook decides between 0 and 1.
    if (blockWrap.stepEventHook != nullptr) {
      if (CTRL->eventPoll == 0) {
        modelState.stepEventRequest = blockWrap.stepEventHook();
        if (modelState.stepEventRequest == 0) {
          CTRL->eventPoll = 0;
          return 0;
        }
      }
      CTRL->eventPoll = 1;
    }
    // The request is used up by being reported, so the next poll answers non-zero only if it is
    // raised again or the hook asks for an event.
    modelState.stepEventRequest = 0;
    return 0;
  }
  const BlockParts p = split(DUSER, IUSER);
  if (p.nx > 0) {
    if (CTRL->computedLevel < mdlLevelDerivatives) {
      evaluate(mdlLevelDerivatives, &CTRL->computedLevel, T, X, XD, U, DP, IP, LP, p, LUSER, IERR);
    }
    copyOut(F, p.f, p.nx);
  } else if (p.nz > 0) {
    // A caller passes F with one element for a model without states.
    F[0] = 0.0;
  }
  interruptCheck();
  return 0;
}

int dsbModelStepUpdate(double* T, double* X, double* XD, double* U, double* DP, int32_t* IP,
                       int32_t* LP, double* /*W*/, double* DUSER, int32_t* IUSER, int32_t* LUSER) {
  // Goes to mdlUpdatePreValues instead of mdlEvaluate. There is no CTRL and no status here, so the
  // caller's computed level stays as it was and no failure can be reported.
  const BlockParts p = split(DUSER, IUSER);
  mdlUpdatePreValues(T, X, XD, U, DP, IP, LP, p.f, p.y, p.w, p.z, p.rest, p.iuser, LUSER, 1, 0, 0,
                     1);
  return 0;
}

int dsbModelOutputPoint(ModelCallControl* CTRL, double* T, double* X, double* XD, double* U,
                        double* DP, int32_t* IP, int32_t* LP, double* W, double* DUSER,
                        int32_t* IUSER, int32_t* LUSER, int32_t* IERR) {
  const BlockParts p = split(DUSER, IUSER);
  // The model's status is kept apart from the stop request so that it takes precedence: status
  // -999 with stop 1 gives IERR -999, while status 0 with stop 1 gives 1.
  int32_t status = 0;
  evaluate(mdlLevelAuxiliaries, &CTRL->computedLevel, T, X, XD, U, DP, IP, LP, p, LUSER, &status);
  copyOut(W, p.w, p.nw);
  const int32_t stop = stopRequested(T);
  *IERR = status != 0 ? status : stop;
  interruptCheck();
  return 0;
}

int dsbModelIndicators(ModelCallControl* CTRL, double* T, double* X, double* XD, double* U,
                       double* DP, int32_t* IP, int32_t* LP, double* Z, double* DUSER,
                       int32_t* IUSER, int32_t* LUSER, int32_t* IERR) {
  const BlockParts p = split(DUSER, IUSER);
  *IERR = 0;
  // With inline integration the model is evaluated even when nz is 0; copyOut then has nothing to
  // copy.
  if (p.nz > 0 || inlineIntegrationFlag != 0) {
    if (CTRL->computedLevel < mdlLevelIndicators) {
      evaluate(mdlLevelIndicators, &CTRL->computedLevel, T, X, XD, U, DP, IP, LP, p, LUSER, IERR);
    }
    copyOut(Z, p.z, p.nz);
  }
  interruptCheck();
  return 0;
}

// Makes at most two passes over the model, then handles impulses if the evaluation succeeded. Both
// ways out clear the step-event request and close impulse registration, so a new exit must do the
// same.
int dsbModelEvent(ModelCallControl* CTRL, double* /*TEVENTNOW*/, double* T, double* X, double* XD,
                  double* U, double* DP, int32_t* IP, int32_t* LP, double* /*Z*/,
                  int32_t* /*JROOT*/, double* TEVENT, int32_t* /*HCROSS*/, int32_t* /*DIMNEW*/,
                  int32_t* /*IPRIOR*/, double* DUSER, int32_t* IUSER, int32_t* LUSER,
                  int32_t* INFO) {
  const BlockParts p = split(DUSER, IUSER);
  // Level 0 forces a fresh evaluation, whatever was computed before the event.
  CTRL->computedLevel = 0;
  int demand = mdlLevelEvent;
  bool retried = false;
  int32_t status = 0;
  for (;;) {
    status = 0;
    // Reset in each pass, so a time event from a pass that asked for re-initialisation does not
    // survive into the repeated one.
    timeEvents.nextTimeEvent = evtNoEventReset;
    impulseRegistrationActive = 1;
    // The hook is asked in each pass, so one event can raise the parameter change count twice.
    if (blockWrap.preEventHook != nullptr && blockWrap.preEventHook(T, X, XD, U, DP) != 0) {
      ++modelState.parameterChangeCount;  // treated as a call with new parameters
    }
    evaluate(demand, &CTRL->computedLevel, T, X, XD, U, DP, IP, LP, p, LUSER, &status);
    TEVENT[0] = timeEvents.nextTimeEvent;
    *INFO = 1;
    if (status != mdlStatusReinit) break;
    // A re-initialisation request: evaluate once more as an initialisation;
    // a second request is accepted as success.
    status = 0;
    // Status is already 0 here. A sequence of -998 and -998 therefore ends with INFO 1, while -998
    // followed by -999 ends with INFO 3.
    if (retried) break;
    demand = mdlLevelStart;
    CTRL->computedLevel = -1;
    retried = true;
  }
  if (status != 0) {
    *INFO = status == mdlStatusTerminate ? 3 : 2;
    modelState.stepEventRequest = 0;
    impulseRegistrationActive = 0;
    return 0;
  }
  if (Korvex_totalImpulses != 0) {
    int32_t impulseStatus = 0;
    impHandle(T, X, XD, U, DP, IP, LP, p.f, p.y, p.w, p.z, p.rest, p.iuser, LUSER, &impulseStatus,
              0);
    // A failed handler fails the event like a failed evaluation.
    if (impulseStatus != 0) *INFO = impulseStatus == mdlStatusTerminate ? 3 : 2;
  }
  modelState.stepEventRequest = 0;
  impulseRegistrationActive = 0;
  return 0;
}

int dsbModelReset(int32_t* /*REASON*/, double* /*DUSER*/, int32_t* /*IUSER*/, int32_t* /*LUSER*/,
                  int32_t* /*IERR*/) {
  mdlResetMemory();
  return 0;
}

int dsbModelJacobianDense(ModelCallControl* /*CTRL*/, double* T, double* X, double* XD, double* U,
                          double* DP, int32_t* IP, int32_t* LP, double* /*CJ*/, double* PD,
                          int32_t* LDPD, double* DUSER, int32_t* IUSER, int32_t* LUSER,
                          int32_t* IERR) {
  const BlockParts p = split(DUSER, IUSER);
  // The request lives in process-wide state because mdlEvaluate has no argument for PD. It has to
  // be filled in before the evaluation.
  JacobianRequest& jr = blockWrap.jacobianRequest;
  jr = JacobianRequest{PD, *LDPD, nullptr, nullptr, nullptr, 0};
  // A local 0 forces the level 2 evaluation even if the derivatives are current, and keeps CTRL
  // out of it.
  int computed = 0;
  *IERR = 0;
  evaluate(mdlLevelDerivatives, &computed, T, X, XD, U, DP, IP, LP, p, LUSER, IERR);
  // PD belongs to the caller, so the pointer must not outlive this call; an ordinary level 2
  // evaluation later would otherwise still see a Jacobian request.
  jr.dense = nullptr;
  jr.denseLd = 0;
  interruptCheck();
  return 0;
}

int dsbModelJacobianIndexed(ModelCallControl* /*CTRL*/, double* T, double* X, double* XD, double* U,
                            double* DP, int32_t* IP, int32_t* LP, double* /*CJ*/, double* PD,
                            int32_t* ROWS, int32_t* COLS, int32_t* LDPD, double* DUSER,
                            int32_t* IUSER, int32_t* LUSER, int32_t* IERR) {
  const BlockParts p = split(DUSER, IUSER);
  JacobianRequest& jr = blockWrap.jacobianRequest;
  // Clears the dense half while setting the indexed one, so only one form of request is present at
  // a time.
  jr = JacobianRequest{nullptr, 0, PD, ROWS, COLS, *LDPD};
  int computed = 0;
  *IERR = 0;
  evaluate(mdlLevelDerivatives, &computed, T, X, XD, U, DP, IP, LP, p, LUSER, IERR);
  jr.indexed = nullptr;
  jr.rows = nullptr;
  jr.cols = nullptr;
  jr.indexedLd = 0;
  interruptCheck();
  return 0;
}

int dsbModelTerminal(int32_t* STATUS, double* T, double* X, double* XD, double* U, double* DP,
                     int32_t* IP, int32_t* LP, double* DUSER, int32_t* IUSER, int32_t* LUSER,
                     int32_t* IERR) {
  const BlockParts p = split(DUSER, IUSER);
  *IERR = 0;
  // With any other STATUS the model is not called and IERR stays 0.
  if (*STATUS == 1) {
    int computed = 0;
    evaluate(mdlLevelTerminal, &computed, T, X, XD, U, DP, IP, LP, p, LUSER, IERR);
  }
  interruptCheck();
  return 0;
}

// Fills the unnamed slot of the interface: it offers the interrupt check point and leaves IERR as
// the caller set it.
int dsbModelNoCall(void* /*a1*/, void* /*a2*/, void* /*a3*/, void* /*a4*/, void* /*a5*/,
                   void* /*a6*/, void* /*a7*/, double* /*DUSER*/, int32_t* /*IUSER*/,
                   int32_t* /*LUSER*/, int32_t* /*IERR*/) {
  interruptCheck();
  return 0;
}
