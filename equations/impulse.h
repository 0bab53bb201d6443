// Dirac impulses of a model: the values the block wrappers look at.
//
// PLACEHOLDER: impulse registration and the impulse handler are not built
// yet. A model without impulses (Korvex_totalImpulses 0, as the boiler) never
// reaches the handler; a model with impulses gets a level-2 error from it.
#ifndef VANTREL_EQUATIONS_IMPULSE_H
#define VANTREL_EQUATIONS_IMPULSE_H

#include <cstdint>

// The model's number of Dirac impulses (0: no handler runs).
extern int Korvex_totalImpulses;
// 1 only during the start and event evaluations and their impulse handling.
extern int impulseRegistrationActive;

// The impulse handler after a start (atStart 1) or event (0) evaluation.
// Placeholder: prints "Dirac impulses are not available yet." at level 2,
// IERR := 1; returns 0 (the number of updates).
int impHandle(double* T, double* X, double* XD, double* U, double* DP, int32_t* IP, int32_t* LP,
              double* F, double* Y, double* W, double* Z, double* DUSER, int32_t* IUSER,
              int32_t* LUSER, int32_t* IERR, int atStart);

#endif
