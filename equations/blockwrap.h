// The DSblock block wrappers of block 1: each turns one call of a DSblock
// subroutine (through the dispatchers of dsblock/dsblock.h) into a call of
// the model entry mdlEvaluate (model/mdlentry.h) at the demand level of the
// subroutine, splits the block's double work area DUSER into the model's
// vectors F | Y | W | Z | rest (sizes from IUSER(1..4) = nx, ny, nw, nz),
// passes IUSER from element 5 on and LUSER unchanged, copies the requested
// vector to the caller and maps the model's status onto the subroutine's
// return convention. All arguments by address; every routine returns 0 and
// puts its outcome into IERR (INFO for V).
//
// Status codes of the model in IERR: 0 ok, 1 error, -999 terminate
// requested, -998 re-initialisation requested.
//
// Demand levels and gating (CTRL is the caller's ModelCallControl; its
// computedLevel is handed to the model as its computed level):
//   S  level 0, computed level a local -1; always
//   G  level 1 when ny > 0 and computedLevel < 1; copies Y
//   F  level 2 when eventPoll = 0, nx > 0 and computedLevel < 2; copies F.
//      eventPoll != 0: answers the step-event poll, evaluates nothing
//   P  level 3 always; copies W; a stop request of the control channel gives
//      IERR 1 when the model succeeded
//   H  level 4 when (nz > 0 or inlineIntegrationFlag) and computedLevel < 4
//   V  level 5 with computedLevel := 0 first; one re-initialisation request
//      re-evaluates once at level 0 (computed level -1); INFO 1 ok, 2 error,
//      3 terminate
//   J, K  level 2 with a local computed level 0; the model writes PD itself
//   T  level 7 with a local computed level 0, only when STATUS = 1
// Every routine but V, the post-step update and the reset offers the
// interrupt check point of the interactive prompt.
#ifndef VANTREL_EQUATIONS_BLOCKWRAP_H
#define VANTREL_EQUATIONS_BLOCKWRAP_H

#include <cstdint>

#include "dsblock/dsblock.h"

// Optional hooks (none installed in this system).
// Step-event hook: answers non-zero when the model wants a step event.
typedef int (*StepEventHook)();
// Pre-event hook: non-zero when the event call must count as one with new
// parameters.
typedef int (*PreEventHook)(double* t, double* x, double* xd, double* u, double* dp);

// The analytic-Jacobian request of J and K, all zero outside a Jacobian call.
struct JacobianRequest {
  double* dense;      // PD of J
  int32_t denseLd;    // LDPD of J
  double* indexed;    // PD of K
  int32_t* rows;      // ROWS of K
  int32_t* cols;      // COLS of K
  int32_t indexedLd;  // LDPD of K
};

// Process-wide state of the wrappers (defined in a unit of its own, so that
// code which only reads or sets it links without the model entry).
struct BlockWrapState {
  StepEventHook stepEventHook;
  PreEventHook preEventHook;
  JacobianRequest jacobianRequest;
  // Set by the initial-value calculation when an initial value is of the
  // continue kind: the start then ignores a terminate request of the model.
  int continueSimulationFlag;
};
extern BlockWrapState blockWrap;

// Clears the hooks, the Jacobian request and continueSimulationFlag.
void blockWrapReset();

// Fills BLOCK with the wrappers of block 1 (C, F, G, H, J, K, P, S, T, V,
// post-step and the unnamed routine). B (the model's definition routine,
// mdlDefineSignals) is left null for the caller to set.
void dsbModelWrappers(DsblockInterface* block);

int dsbModelStart(double* T, double* X, double* XD, double* U, double* DP, int32_t* IP, int32_t* LP,
                  double* TEVENT, int32_t* HCROSS, int32_t* DIMNEW, double* DUSER, int32_t* IUSER,
                  int32_t* LUSER, int32_t* IERR);
int dsbModelOutputs(ModelCallControl* CTRL, double* T, double* X, double* XD, double* U, double* DP,
                    int32_t* IP, int32_t* LP, double* Y, double* DUSER, int32_t* IUSER,
                    int32_t* LUSER, int32_t* IERR);
int dsbModelDerivatives(ModelCallControl* CTRL, double* T, double* X, double* XD, double* U,
                        double* DP, int32_t* IP, int32_t* LP, double* F, double* DUSER,
                        int32_t* IUSER, int32_t* LUSER, int32_t* IERR);
int dsbModelStepUpdate(double* T, double* X, double* XD, double* U, double* DP, int32_t* IP,
                       int32_t* LP, double* W, double* DUSER, int32_t* IUSER, int32_t* LUSER);
int dsbModelOutputPoint(ModelCallControl* CTRL, double* T, double* X, double* XD, double* U,
                        double* DP, int32_t* IP, int32_t* LP, double* W, double* DUSER,
                        int32_t* IUSER, int32_t* LUSER, int32_t* IERR);
int dsbModelIndicators(ModelCallControl* CTRL, double* T, double* X, double* XD, double* U,
                       double* DP, int32_t* IP, int32_t* LP, double* Z, double* DUSER,
                       int32_t* IUSER, int32_t* LUSER, int32_t* IERR);
int dsbModelEvent(ModelCallControl* CTRL, double* TEVENTNOW, double* T, double* X, double* XD,
                  double* U, double* DP, int32_t* IP, int32_t* LP, double* Z, int32_t* JROOT,
                  double* TEVENT, int32_t* HCROSS, int32_t* DIMNEW, int32_t* IPRIOR, double* DUSER,
                  int32_t* IUSER, int32_t* LUSER, int32_t* INFO);
int dsbModelReset(int32_t* REASON, double* DUSER, int32_t* IUSER, int32_t* LUSER, int32_t* IERR);
int dsbModelJacobianDense(ModelCallControl* CTRL, double* T, double* X, double* XD, double* U,
                          double* DP, int32_t* IP, int32_t* LP, double* CJ, double* PD,
                          int32_t* LDPD, double* DUSER, int32_t* IUSER, int32_t* LUSER,
                          int32_t* IERR);
int dsbModelJacobianIndexed(ModelCallControl* CTRL, double* T, double* X, double* XD, double* U,
                            double* DP, int32_t* IP, int32_t* LP, double* CJ, double* PD,
                            int32_t* ROWS, int32_t* COLS, int32_t* LDPD, double* DUSER,
                            int32_t* IUSER, int32_t* LUSER, int32_t* IERR);
int dsbModelTerminal(int32_t* STATUS, double* T, double* X, double* XD, double* U, double* DP,
                     int32_t* IP, int32_t* LP, double* DUSER, int32_t* IUSER, int32_t* LUSER,
                     int32_t* IERR);
int dsbModelNoCall(void* a1, void* a2, void* a3, void* a4, void* a5, void* a6, void* a7,
                   double* DUSER, int32_t* IUSER, int32_t* LUSER, int32_t* IERR);

#endif
