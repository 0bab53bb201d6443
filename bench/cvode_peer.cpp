// SUNDIALS CVODE behind method 4's calling sequence, for the peer benchmark:
// the same driver, model callbacks and events, with CVODE (BDF, dense Newton
// with its own difference-quotient Jacobian, or the driver's JAC when INFO(5)
// asks for it) and CVODE's root finding on the model's indicators with their
// crossing directions. A first call (INFO(1) = 0, as the driver makes at the
// start and after every event) is a fresh start through CVodeReInit.
//
// The work arrays are not used (CVODE keeps its own memory, created once per
// problem size). Step events, HMIN and the error-norm statistics are not
// served; the boiler asks for none of them.
#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "methods/method.h"

namespace {

struct Peer {
  SUNContext ctx = nullptr;
  void* mem = nullptr;
  N_Vector y = nullptr, atol = nullptr;
  SUNMatrix A = nullptr;
  SUNLinearSolver LS = nullptr;
  int n = -1, ng = -1;
  bool roots = false;
  std::vector<int> dirs, found;
  // Per call
  IntegratorRhs F = nullptr;
  IntegratorOdeJacobian JAC = nullptr;
  IntegratorIndicators G = nullptr;
  double* rpar = nullptr;
  int* ipar = nullptr;
  ModelCallControl ctrl{};
};

Peer peer;

void freshControl() {
  peer.ctrl.computedLevel = 0;
  peer.ctrl.auxStored = 0;
  peer.ctrl.eventPoll = 0;
}

int rhs(sunrealtype t, N_Vector y, N_Vector ydot, void*) {
  freshControl();
  double tt = t;
  return peer.F(&peer.ctrl, &tt, N_VGetArrayPointer(y), N_VGetArrayPointer(ydot), peer.rpar,
                peer.ipar) == 0
             ? 0
             : -1;
}

int roots(sunrealtype t, N_Vector y, sunrealtype* gout, void*) {
  freshControl();
  double tt = t;
  return peer.G(&peer.ctrl, &tt, N_VGetArrayPointer(y), gout, peer.rpar, peer.ipar) == 0 ? 0 : -1;
}

int jacobian(sunrealtype t, N_Vector y, N_Vector, SUNMatrix J, void*, N_Vector, N_Vector,
             N_Vector) {
  freshControl();
  double tt = t;
  int n = peer.n;
  return peer.JAC(&peer.ctrl, &tt, N_VGetArrayPointer(y), SUNDenseMatrix_Data(J), &n, peer.rpar,
                  peer.ipar) == 0
             ? 0
             : -1;
}

void release() {
  if (peer.mem) CVodeFree(&peer.mem);
  if (peer.LS) SUNLinSolFree(peer.LS);
  if (peer.A) SUNMatDestroy(peer.A);
  if (peer.y) N_VDestroy(peer.y);
  if (peer.atol) N_VDestroy(peer.atol);
  peer.LS = nullptr;
  peer.A = nullptr;
  peer.y = peer.atol = nullptr;
  peer.n = peer.ng = -1;
}

int fail(const char* what, int flag, int* IDID, IntegratorInfo* INFO) {
  fprintf(stderr, "CVODE peer: %s failed (flag %d)\n", what, flag);
  *IDID = IDID_ERROR_TEST;
  INFO->at(INFO_START) = -1;
  return 1;
}

// A fresh start at T with Y: the CVODE memory is made once per problem size,
// then only re-initialised.
int start(int n, double t, const double* Y, const double* RTOL, const double* ATOL,
          const IntegratorInfo* INFO, const IntegratorSettings* S, const IntegratorStatistics* ST,
          int ng, const int* JCROSS, int* IDID, IntegratorInfo* info) {
  if (n != peer.n || ng != peer.ng) {
    release();
    if (!peer.ctx && SUNContext_Create(nullptr, &peer.ctx) != 0)
      return fail("SUNContext_Create", -1, IDID, info);
    peer.y = N_VNew_Serial(n, peer.ctx);
    peer.atol = N_VNew_Serial(n, peer.ctx);
    peer.mem = CVodeCreate(CV_BDF, peer.ctx);
    for (int i = 0; i < n; i++) NV_Ith_S(peer.y, i) = Y[i];
    int flag = CVodeInit(peer.mem, rhs, t, peer.y);
    if (flag != CV_SUCCESS) return fail("CVodeInit", flag, IDID, info);
    peer.A = SUNDenseMatrix(n, n, peer.ctx);
    peer.LS = SUNLinSol_Dense(peer.y, peer.A, peer.ctx);
    flag = CVodeSetLinearSolver(peer.mem, peer.LS, peer.A);
    if (flag != CV_SUCCESS) return fail("CVodeSetLinearSolver", flag, IDID, info);
    peer.n = n;
    peer.ng = ng;
    peer.dirs.assign(ng > 0 ? ng : 1, 0);
    peer.found.assign(ng > 0 ? ng : 1, 0);
    if (ng > 0) {
      flag = CVodeRootInit(peer.mem, ng, roots);
      if (flag != CV_SUCCESS) return fail("CVodeRootInit", flag, IDID, info);
    }
  } else {
    for (int i = 0; i < n; i++) NV_Ith_S(peer.y, i) = Y[i];
    int flag = CVodeReInit(peer.mem, t, peer.y);
    if (flag != CV_SUCCESS) return fail("CVodeReInit", flag, IDID, info);
  }
  for (int i = 0; i < n; i++)
    NV_Ith_S(peer.atol, i) = INFO->at(INFO_VECTOR_TOL) ? ATOL[i] : ATOL[0];
  CVodeSVtolerances(peer.mem, RTOL[0], peer.atol);
  if (INFO->at(INFO_VECTOR_TOL)) {
    // CVODE takes one relative tolerance: the driver's vector holds one value.
    for (int i = 1; i < n; i++)
      if (RTOL[i] != RTOL[0]) return fail("relative tolerances differ", 0, IDID, info);
  }
  CVodeSetMaxNumSteps(peer.mem, 500);
  CVodeSetMaxOrd(peer.mem,
                 INFO->at(INFO_MAXORD) && ST->MAXORD > 0 && ST->MAXORD < 5 ? ST->MAXORD : 5);
  CVodeSetMaxStep(peer.mem, INFO->at(INFO_HMAX) ? S->HMAX : 0.0);
  CVodeSetInitStep(peer.mem, INFO->at(INFO_H0) ? S->H0 : 0.0);
  CVodeSetJacFn(peer.mem, INFO->at(INFO_JACOBIAN) ? jacobian : nullptr);
  if (ng > 0) {
    // JCROSS: +1 rising only, -1 falling only, 0 both, as CVODE's directions.
    for (int i = 0; i < ng; i++) peer.dirs[i] = JCROSS[i];
    CVodeSetRootDirection(peer.mem, peer.dirs.data());
  }
  return 0;
}

}  // namespace

int cvodePeerRPDOC1(IntegratorRhs F, const int* NEQ, double* T, double* Y, const double* TOUT,
                    IntegratorInfo* INFO, double* RTOL, double* ATOL, IntegratorSettings* SETTINGS,
                    IntegratorStatistics* STATS, int* IDID, double*, const int*, int*, const int*,
                    double* RPAR, int* IPAR, IntegratorOdeJacobian JAC, IntegratorIndicators G,
                    const int* NG, const int* JCROSS, int* JROOT) {
  peer.F = F;
  peer.JAC = JAC;
  peer.G = G;
  peer.rpar = RPAR;
  peer.ipar = IPAR;
  const int n = *NEQ, ng = *NG;
  if (INFO->at(INFO_START) == 0) {
    if (start(n, *T, Y, RTOL, ATOL, INFO, SETTINGS, STATS, ng, JCROSS, IDID, INFO)) return 1;
    INFO->at(INFO_START) = 1;
  } else if (INFO->at(INFO_START) != 1 || n != peer.n) {
    return fail("continuation without a start", 0, IDID, INFO);
  }
  if (*TOUT == *T && !INFO->at(INFO_ONE_STEP)) {
    *IDID = IDID_TOUT;
    return 0;
  }
  if (INFO->at(INFO_TSTOP)) CVodeSetStopTime(peer.mem, SETTINGS->TSTOP);
  double t = *T;
  int flag = CVode(peer.mem, *TOUT, peer.y, &t, INFO->at(INFO_ONE_STEP) ? CV_ONE_STEP : CV_NORMAL);
  for (int i = 0; i < n; i++) Y[i] = NV_Ith_S(peer.y, i);
  *T = t;
  switch (flag) {
    case CV_SUCCESS:
      *IDID = INFO->at(INFO_ONE_STEP) ? IDID_STEP : IDID_TOUT;
      break;
    case CV_TSTOP_RETURN:
      *IDID = IDID_TSTOP;
      break;
    case CV_ROOT_RETURN:
      CVodeGetRootInfo(peer.mem, peer.found.data());
      for (int i = 0; i < ng; i++) JROOT[i] = peer.found[i] != 0 ? 1 : 0;
      *IDID = IDID_ROOT;
      break;
    case CV_TOO_MUCH_WORK:
      *IDID = IDID_MUCH_WORK;
      break;
    case CV_TOO_MUCH_ACC:
      *IDID = IDID_TOL_SMALL;
      break;
    case CV_ERR_FAILURE:
      *IDID = IDID_ERROR_TEST;
      break;
    case CV_CONV_FAILURE:
      *IDID = IDID_CONVERGENCE;
      break;
    default:
      return fail("CVode", flag, IDID, INFO);
  }
  long nst = 0, nfe = 0, nje = 0, nge = 0, nfeLs = 0;
  int q = 0;
  double hu = 0, hcur = 0, tcur = 0;
  CVodeGetNumSteps(peer.mem, &nst);
  CVodeGetNumRhsEvals(peer.mem, &nfe);
  CVodeGetNumLinRhsEvals(peer.mem, &nfeLs);
  CVodeGetNumJacEvals(peer.mem, &nje);
  CVodeGetNumGEvals(peer.mem, &nge);
  CVodeGetLastOrder(peer.mem, &q);
  CVodeGetLastStep(peer.mem, &hu);
  CVodeGetCurrentStep(peer.mem, &hcur);
  CVodeGetCurrentTime(peer.mem, &tcur);
  STATS->NSTEP = static_cast<int>(nst);
  STATS->NFE = static_cast<int>(nfe + nfeLs);
  STATS->NJE = static_cast<int>(nje);
  STATS->NGE = static_cast<int>(nge);
  STATS->ORDLAST = q;
  STATS->MUSED = STATS->MCUR = 2;
  SETTINGS->HLAST = hu;
  SETTINGS->HNEXT = hcur;
  SETTINGS->TCUR = tcur;
  return 0;
}
