// Initial value calculation (trim): classifies the initial values of the
// input record as known values, tuners, residues and desired values, starts
// the integration, solves for the free ones by the nonlinear equation
// solver (tuners and residues equal in number, nothing desired) or by the
// min-max optimizer (more tuners than residues), handles an event at the
// start point and writes the values used back into the record.
//
// Conventions: positions in the problem arrays are counted from 0; the
// pointers of tuners and residues are positions in their model vector.
#ifndef VANTREL_INTEGRATION_IVC_H
#define VANTREL_INTEGRATION_IVC_H

#include <cstdint>

struct SimInputRecord;

// Where a tuner, residue or desired value lives in the model.
enum IvcVector {
  ivcParameters = 1,   // double parameter vector
  ivcStates = 2,       // x0
  ivcDerivatives = 3,  // xd0 (the result row's xd after an evaluation)
  ivcOutputs = 4,      // y (result row)
  ivcInputs = 5,       // u (result row)
  ivcAuxiliaries = 6   // w (result row)
};

struct IvcPointer {
  int32_t vector;   // IvcVector
  int32_t element;  // from 0
};

// One initial value calculation. Arrays sized by the counts; freed together
// by ivcFreeProblem.
struct InitialValueProblem {
  int32_t action;  // 0 none, 1 nonlinear equations, 2 optimization
  int32_t nTuner, nResidue, nDesired, nFunctions;
  double* tuner;    // unknowns
  double* residue;  // nFunctions: residues, then the criterion
  double* tunerScale;
  double* residueScale;
  double* outputScale;
  double* ones;
  double* tunerWeight;
  double* outputWeight;
  double* desiredTuner;
  double* desiredOutput;
  double* fixedOutput;
  double* tunerMin;
  double* tunerMax;
  double* lowerBound;
  double* upperBound;
  IvcPointer* tunerPointer;
  IvcPointer* fixedOutputPointer;
  IvcPointer* desiredOutputPointer;
  const char** tunerName;  // texts of the record
  const char** residueName;
  int32_t tunerNameWidth, residueNameWidth;
  char message[600];
  int32_t evaluations;   // model evaluations so far
  double* initialTuner;  // tuner values at the start (|tuner - initial|)
};

// ivcCalculate: REC the run's input record (values updated in place),
// DEFAULTWEIGHTS 1: entries get their default kind and weight 0 (-n).
// 0 success, 1 error (the run ends), -1 stopped at the iteration limit.
int ivcCalculate(SimInputRecord* rec, int defaultWeights);
// ivcNominalOrOne: NOMINAL when > 0, else 1.0 (MIN and MAX not used).
double ivcNominalOrOne(double min, double max, double nominal);
// ivcEvaluate: evaluates the model at T with the current start vectors:
// subroutine F (states), G (outputs), P (auxiliaries, control word 2 := 1).
// STARTFLAG 1: the start point (terminate request and start event rules).
// Control word 1 is reset first, so that nothing cached is reused.
// 0 ok, 1 failure ("error when evaluating model.\n" printed).
int ivcEvaluate(int startFlag);
// ivcSaveIndicators: indicators at the current point into the driver's
// previous-indicator vector (the pre-event row's z).
void ivcSaveIndicators();
// ivcHandleStartEvents: *RESTART 1 when an indicator crossed (in its
// direction) since it was saved; the event subroutine then ran once.
// 0 ok, 1 failure.
int ivcHandleStartEvents(int* restart, InitialValueProblem* p);
// ivcOptimize: the optimizer path (min-max optimizer on the residues as
// equality constraints and the criterion, tuners with a range scaled to
// [-1, 1]); 0 solved, -1 stopped at the iteration limit (the values
// reached are kept), 1 failure (message printed).
int ivcOptimize(InitialValueProblem* p);
// Debug output of the problem and of the current solution (MODE 1 adds
// the criterion).
void ivcDumpProblem(const InitialValueProblem* p);
void ivcPrintSolution(int mode, const InitialValueProblem* p);
void ivcFreeProblem(InitialValueProblem* p);

// ivcEntryPlaces: PLACES[i] := where entry i of REC lives in the model
// (the entries follow the variable table's records of categories 1..6).
// 0, or 1 when the record does not follow the table (each category's
// entries then take the elements of its vector in order).
int ivcEntryPlaces(const SimInputRecord* rec, IvcPointer* places);
// ivcEntryValue: the current value at PLACE (0 when it does not exist).
double ivcEntryValue(const IvcPointer* place);

#endif
