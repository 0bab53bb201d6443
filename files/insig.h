// Input signals u(t) of the model, read from a trajectory file ("dsu.txt"
// by default, option -u) whose signals are matched to the model's input
// names. The driver asks for u(t) at every time it needs the inputs, for the
// next discontinuity (a time written twice in the file) and steps past it
// once it has been handled.
//
// Inputs that the file does not define, and all inputs when the file cannot
// be read, are zero. With grid = 5 (realtime) the file is not read and all
// inputs are zero. The file is read in double precision. The trajectory is
// process-wide; it lives from simStartInputs to dsuFree (terminal section).
#ifndef VANTREL_FILES_INSIG_H
#define VANTREL_FILES_INSIG_H

struct SimInputRecord;
struct TrajectoryRecord;

// simStartInputs: starts the input signals at the driver's time T: the
// driver's next input-event time := T and its flag := 0; a model with inputs
// loads NAME (null or empty: "dsu.txt"); the next discontinuity goes into
// the driver's words; u(T) into the record's input entries (category 5, in
// entry order) and the result row. WARN 0/1: print the zero-input notes.
// *INDEXFLAG out: 1 when the file's first signal is "Index".
// Result 0 ok; 1 the first discontinuity is not after T (error printed);
// otherwise the loader's error word (-1: the file could not be read, the
// inputs stay zero; the caller goes on).
int simStartInputs(const char* name, SimInputRecord* rec, int warn, int* indexFlag);
// dsuLoad: loads the input-signal file for the model's inputs at STARTTIME.
// SLOT and EVENTORDER are accepted for the interface; an EVENTORDER < 0
// (evu = 0) turns discontinuities into plain jumps without events.
// *ERROR := 0, or -1 when the file could not be opened or read (the text
// stays in lastErrorMessage, printed at level 1 with WARN). Returns *ERROR.
int dsuLoad(const char* name, TrajectoryRecord** slot, double startTime, int eventOrder, int* error,
            int warn, int* indexFlag);
// dsuGetInputs: u(1..NU) at time T (zeros while no inputs are loaded).
void dsuGetInputs(double t, double* u);
// dsuNextEvent: the next discontinuity time of the inputs into *T and
// whether one exists into *EXISTS; both untouched while no inputs are
// loaded or with grid = 5.
void dsuNextEvent(double* t, int* exists);
// dsuAdvance: steps past the current discontinuity (nothing while none).
void dsuAdvance();
// dsuFree: releases the input trajectory (nothing while none is loaded).
void dsuFree();

#endif
