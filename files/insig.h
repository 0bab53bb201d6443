// Input signals u(t) of the model, read from a trajectory file ("dsu.txt").
// Placeholder: a model without inputs needs no file and starts at once; a
// model with inputs gets a level-2 error and a failing result.
#ifndef VANTREL_FILES_INSIG_H
#define VANTREL_FILES_INSIG_H

struct SimInputRecord;

// simStartInputs: starts the input signals at the driver's time T. NAME the
// file (null: "dsu.txt"), WARN 0/1 (print the zero-input notes), *INDEXFLAG
// out: 1 when the file's first signal is "Index". Result 0 ok, 1 an input
// discontinuity lies before T, other: the loader's error word.
int simStartInputs(const char* name, SimInputRecord* rec, int warn, int* indexFlag);
// dsuGetInputs: u(1..NU) at time T (zeros while no inputs are loaded).
void dsuGetInputs(double t, double* u);
// dsuNextEvent: the next discontinuity time of the inputs; *EXISTS 0 when
// there is none (always while no inputs are loaded).
void dsuNextEvent(double* t, int* exists);
// dsuAdvance: steps past the current discontinuity (nothing while none).
void dsuAdvance();
// dsuFree: releases the input trajectory (nothing while none is loaded).
void dsuFree();

#endif
