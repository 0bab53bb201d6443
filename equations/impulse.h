// Dirac impulses of a model: registration while the start and event
// evaluations run, and the impulse handler that the start and event block
// wrappers call afterwards to apply the state jumps.
//
// The model registers each impulse in every start and event evaluation:
// positive and symmetric impulses (impPositive, impSymmetric) with the
// impulse values v1, v2 that the jump must settle, edge impulses (impEdge,
// impValue, impIntegral) that release a size when a Boolean edge changes.
// The handler probes the model's derivatives with each impulse (a probed
// registration answers 0.001), builds the sensitivity matrices
//   M  (nx x n):  state change per unit impulse,
//   N1, N2 (n x nx): impulse values v1, v2 per unit state change,
// and solves for the impulse magnitudes; edge impulses are integrated over
// a pseudo-time with step doubling (at most 64 substeps).
//
// Conventions: impulse numbers count from 0; matrices are column-major;
// every model evaluation made here is mdlEvaluate at demand level 2 with
// computed level 0. Illegal impulse numbers and registrations before impInit
// are model errors (assertion reports).
#ifndef VANTREL_EQUATIONS_IMPULSE_H
#define VANTREL_EQUATIONS_IMPULSE_H

#include <cstdint>

// The model's number of Dirac impulses (0: the wrappers call no handler).
extern int Korvex_totalImpulses;
// 1 only during the start and event evaluations and their impulse handling.
extern int impulseRegistrationActive;

// Set-up for n impulses (n = 0 only stores the log switch). The work
// storage is sized from n and the model's state count and grows when a
// later call needs more. Unless the kinds are being kept (during the N
// computation) every registered kind is cleared.
void impInit(int n, int log);

// Registration (all return 0 while registration is inactive):
// kind 1 when condition != 0; 0.001 for the impulse being probed, else 0.
double impPositive(int condition, double v1, double v2, int impulseNr);
// As impPositive with kind 2 and v2 := 0.
double impSymmetric(int condition, double v, int impulseNr);
// Edge impulse (edge != 0: entering, size `entering`; else leaving, size
// `leaving`); size * 0.001 while the edge impulses are integrated, 0 when
// the edge did not change.
double impEdge(int edge, double entering, double leaving, int impulseNr);
// size * (1 - fraction) while the edge changes, else 0.
double impValue(int edge, double entering, double leaving, int impulseNr);
// While the edge changes: (1 - fraction) * previous + fraction * current
// (entering: previous b, current a; leaving: previous a, current b); else a
// (entering) or b (leaving).
double impIntegral(int edge, double a, double b, int impulseNr);
// Commits the edge states reached; fraction := 0.
void DiracUpdateState();

// The handler (after the start evaluation: atStart 1; after an event: 0).
// Applies the impulses to X. A failed model evaluation sets *error to its
// status and ends the handling. Returns the number of state updates.
int impHandle(double* T, double* X, double* XD, double* U, double* DP, int32_t* IP, int32_t* LP,
              double* F, double* Y, double* W, double* Z, double* DUSER, int32_t* IUSER,
              int32_t* LUSER, int32_t* error, int atStart);

// M(:, c) := (accumulate ? M(:, c) : 0) + (F - F0) * scale * 1000 for the
// c-th positive or symmetric impulse (probed one at a time). Returns the
// status of the model evaluations (0 ok).
int impComputeM(double* M, const double* F0, int n, int nx, int accumulate, double scale, double* T,
                double* X, double* XD, double* U, double* DP, int32_t* IP, int32_t* LP, double* F,
                double* Y, double* W, double* Z, double* DUSER, int32_t* IUSER, int32_t* LUSER);
// N1(r, j) := (v1 - v1c(r)) * 1000 (and N2 with v2, when N2 is given) after
// X(j) += 0.001, for the r-th of `rows` positive or symmetric impulses.
// Returns the status of the model evaluations (0 ok).
int impComputeN(double* N1, double* N2, const double* v1c, const double* v2c, int nx, int n,
                int rows, double* T, double* X, double* XD, double* U, double* DP, int32_t* IP,
                int32_t* LP, double* F, double* Y, double* W, double* Z, double* DUSER,
                int32_t* IUSER, int32_t* LUSER);

// Back to the state before any impInit (tests and a new model run).
void impReset();

#endif
