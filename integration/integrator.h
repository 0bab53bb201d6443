// The driver's model callbacks handed to the integration methods: they
// evaluate the model through block 1 of the DSblock interface, translate
// between the methods' scaled variables and the model's, keep the inputs
// current and count evaluations. The records, callback types and method
// entries they serve are those of methods/method.h; drvStepAccepted is one of
// the services of methods/services.h.
//
// Conventions: classic calling style, every argument by address; Y(i),
// PD(i,j) 1-based in the comments (see methods/method.h). CTRL is the
// caller's ModelCallControl record.
#ifndef VANTREL_INTEGRATION_INTEGRATOR_H
#define VANTREL_INTEGRATION_INTEGRATOR_H

#include "methods/method.h"

// The driver's callbacks, in one record (integratorCallbacks.f is aadsff, ...).
extern const IntegratorCallbacks integratorCallbacks;

// ---------------------------------------------------------------------------
// The callbacks (model evaluation through block 1 of the DSblock interface)
// ---------------------------------------------------------------------------

// aadsff: ODE right-hand side. Reads the inputs at T, counts the evaluation
// in driverCommon.NFEVAL unless CTRL->eventPoll = 1, unscales Y into
// the result row's x, calls subroutine F and scales the derivatives into
// YDOT(1..NX). On return CTRL holds the driver's control words (after a poll
// eventPoll = 1 means the model requests a step event). Returns 0 or 1 (fatal).
int aadsff(ModelCallControl* CTRL, const double* T, const double* Y, double* YDOT, double* RPAR,
           int* IPAR);

// aadsff_mexx: MEXX problem function; SELECT(1) != 0 gives the F_1 part
// (scaled), SELECT(2) != 0 the active F_4 part, SELECT(3) != 0 the active
// F_5 part, one after the other in F. Returns 0 or 1 (fatal, name "aadsff").
int aadsff_mexx(ModelCallControl* CTRL, const int* SELECT, const double* T, const double* Y,
                double* F, double* RPAR, int* IPAR);

// AADSFD: DAE residual for FTYPE 0 (xd/xScale - YPRIME), 1 (F/xScale) and 2
// (HDAE parts packed). A model failure is not fatal: it prints "Solver will
// attempt to handle this problem." and sets IRES = -1. Another FTYPE: error
// -99, IRES = -2, returns 1. Otherwise returns 0.
int AADSFD(ModelCallControl* CTRL, const double* T, const double* Y, const double* YPRIME,
           double* DELTA, int* IRES, double* RPAR, int* IPAR);

// AADSFI: inline-integration residual (FTYPE 3 only). NXI larger than the
// inline capacity 5*NX+1: error 76, IRES = -2, returns 0. Model failure:
// returns 1 with IRES = -2. Otherwise IRES = 0, returns 0.
int AADSFI(ModelCallControl* CTRL, const double* T, double* X, double* XD, double* XI,
           const int* NXI, int* IRES);

// AADSFH: indicator functions into GOUT(1..NZ); also copied into the
// result row's z when lz = 1. The first argument is not read. At the time
// of the last evaluation the computed level is kept once after a derivative
// evaluation and reset for any further call; at a new time the inputs are
// refreshed. Returns 0 or 1 (fatal).
int AADSFH(ModelCallControl* CTRL, const double* T, const double* Y, double* GOUT, double* RPAR,
           int* IPAR);

// AADSJ1: ODE Jacobian through subroutine J, rescaled to the scaled states:
// PD(i,j) *= xScale(j) / xScale(i). Returns 0 or 1 (fatal).
int AADSJ1(ModelCallControl* CTRL, const double* T, const double* Y, double* PD, const int* NROWPD,
           double* RPAR, int* IPAR);

// AADSJ2: DAE iteration matrix through subroutine J (CJ passed; for an ODE
// model CJ is subtracted from the diagonal), rescaled as AADSJ1.
int AADSJ2(ModelCallControl* CTRL, const double* T, const double* Y, const double* YPRIME,
           double* PD, const int* NROWPD, const double* CJ, double* RPAR, int* IPAR);

// AADSJK: Jacobian restricted to index lists ROWS(1..NROWS), COLS(1..NCOLS)
// through subroutine K, rescaled like AADSJ1. Nothing in this system calls
// it. Returns 0 or 1 (fatal).
int AADSJK(ModelCallControl* CTRL, const double* T, const double* Y, const double* YPRIME,
           const double* CJ, double* PD, const int* ROWS, const int* NROWS, const int* COLS,
           const int* NCOLS, const int* LDPD);

// drvPrintInitial: prints the initial conditions, the scales, the inputs
// note and the communication time grid. Nothing in this system calls it.
void drvPrintInitial();

#endif
