// Model-side diagnostics printing and the model error report.
//
// These routines serve the code that runs inside a model evaluation
// (generated equations, the array runtime, tables, delays, the support
// routines of the model template). The printers write one log line each
// through the message output (level 0). msgModelError is the single way in
// which code inside an evaluation gives up: it prints a fixed diagnostic,
// marks the evaluation as failed (modelState.modelStatus := 1) and returns
// control directly to the evaluation entry mdlEvaluate (model/mdlentry.h),
// abandoning everything in between.
//
// How the non-local return works: msgModelError throws ModelErrorSignal.
// It is caught only by mdlEvaluate and by mdlProtectedCall (the trap that
// the nonlinear-system code of a model puts around its residual
// evaluations). Destructors of the abandoned frames run, so nothing leaks;
// code that can run inside an evaluation must therefore not be declared
// noexcept and must not catch (...) without rethrowing.
//
// Indices in the printed texts are as the caller passes them (the array
// runtime prints 1-based positions).
#ifndef VANTREL_SOURCE_DSBLOCK5_MODELERROR_H
#define VANTREL_SOURCE_DSBLOCK5_MODELERROR_H

// One element of the list of generated functions in progress. The record
// lives in the frame of the calling code: a generated wrapper around a model
// function pushes it before the call (next := modelState.callStack,
// modelState.callStack := &record) and pops it afterwards.
struct CallStackRecord {
  const char* name;       // the called function's name
  CallStackRecord* next;  // the record pushed before this one
};

// The exception object of the non-local return (carries nothing: the state
// is in modelState.modelStatus). Only the model entry and mdlProtectedCall
// catch it.
struct ModelErrorSignal {};

// One line "TEXT VALUE" ("%.160s %.16G").
void msgRealValue(const char* text, double value);
// msgRealValue, then 0.
int msgRealValueZero(const char* text, double value);
// One line "%.160s %li".
void msgIntegerValue(const char* text, long value);
// One line "  NAME[ROW, COLUMN] = VALUE" ("  %.160s[%li, %li] = %G").
void msgMatrixElement(const char* name, long row, long column, double value);
// One line "NAME = {v1, v2, ...}", each value "%G". The line holds at most
// 2000 characters: values that do not fit are left out and the line ends in
// ", ...}" so that it is never overrun. count <= 0 prints "NAME = {}".
void msgRealVector(const char* name, const double* values, int count);
// Prints the ROWS x COLUMNS matrix DATA (column-major, leading dimension LD)
// as "NAME = {", an empty line, one "{a, b, ...}" line per row (rows longer
// than 200 characters are broken), an empty line and "};".
void msgRealMatrix(const char* name, const double* data, int rows, int columns, int ld);
// For j = 1..count: MATRIX(rowIndex(j), j) := values(j) (column-major with
// leading dimension LD, 1-based row indices). The third argument is not read.
void mdlScatterColumns(double* matrix, int ld, int unused, const int* rowIndex,
                       const double* values, int count);

// Reports a model error and never returns:
// 1. unless modelState.debugFlags has bit 0x400: prints
//    "The following error was detected at time: <modelTime>", then TEXT, then,
//    when the call stack is not empty, "The stack of functions is:" and the
//    name of each record from the most recent one;
// 2. empties the call-stack list in every case (its records live in the
//    frames that are being abandoned);
// 3. modelState.modelStatus := 1;
// 4. returns non-locally to the innermost armed trap (mdlEvaluate or
//    mdlProtectedCall).
// Outside any evaluation (no trap armed) it prints TEXT as a level-2 error
// "Model error outside a model evaluation" and ends the process with exit
// code 2: there is nobody to return to.
[[noreturn]] void msgModelError(const char* text);

#endif
