// Array memory of model code: the array descriptor shared by all array
// functions, four fixed static pools with bump allocation, marks that give
// back everything taken since them in one step, the 1-based subscript to
// offset conversion, the parser of variadic subscript lists, and the reset
// of all temporary memory (array pools and the string pool) after each
// model evaluation. Nothing here uses the heap.
//
// Every failure is an assertion report: "Assertion failed: <condition>"
// through msgLine, then msgModelError(<message>), which ends the model
// evaluation and never returns.
//
// Conventions: subscripts passed by model code are 1-based; elements are
// stored row-major (the last index varies fastest).
#ifndef VANTREL_SOURCE_MATRIXOP_ARRAYS_H
#define VANTREL_SOURCE_MATRIXOP_ARRAYS_H

#include <cstdarg>

// ---------------------------------------------------------------------------
// Descriptors (passed and returned by value; they own nothing).
struct RealArray {
  int ndims;  // 0: a scalar array with exactly one element
  int* dims;  // ndims sizes, first dimension first (sizes may be 0)
  double* data;
};
struct IntegerArray {
  int ndims;
  int* dims;
  int* data;  // also Boolean arrays (0 and 1)
};
struct StringArray {
  int ndims;
  int* dims;
  char** data;  // pointers only: the characters belong to others
};

// ---------------------------------------------------------------------------
// Pools (zero at start, live for the whole run).
enum {
  arrRealCapacity = 50000,
  arrIntegerCapacity = 10000,
  arrSizeCapacity = 50000,
  arrStringCapacity = 1000
};
extern double Realbuffer[arrRealCapacity];
extern int Integerbuffer[arrIntegerCapacity];
extern int Sizebuffer[arrSizeCapacity];
extern char* Stringbuffer[arrStringCapacity];

struct ArrayPlaces {
  double* Realbuffer;
  int* Integerbuffer;
  int* Sizebuffer;
  char** Stringbuffer;
};
// The allocation state: next free element of each pool and the places at
// the most recent arrMark.
struct ArrayMark {
  ArrayPlaces place;
  ArrayPlaces lastMark;
};
extern ArrayMark currentMark;        // the live state
extern const ArrayMark initialMark;  // every pointer at its pool's start

// Allocation of n elements (n >= 0). A negative n, or a request that does
// not leave the advanced place strictly before the pool's end, is an
// assertion report (the last element of each pool is never handed out).
double* arrAllocReals(int n);
int* arrAllocIntegers(int n);
int* arrAllocSizes(int n);
char** arrAllocStrings(int n);

// Returns currentMark as it was, then currentMark.lastMark := place.
ArrayMark arrMark();
// currentMark := mark (all eight pointers).
void arrRelease(ArrayMark mark);
// currentMark.place := currentMark.lastMark.
void arrResetToMark();
// currentMark := initialMark and the string pool back to its start. The
// model calls it at the end of each evaluation and on the model-error path.
void arrResetTemporaryMemory();

// Row-major offset of the 1-based indices (ndims of them); each index must
// lie in 1..dims[j] ("Index out of bounds"). ndims 0 gives 0.
int arrLinearIndex(int ndims, const int* dims, const int* indices);

// ---------------------------------------------------------------------------
// Subscript lists: per dimension a tag and its words, closed by tag 5.
enum {
  arrSubAll = 0,     // ':'                         no words
  arrSubRange = 1,   // start:stop                  start, stop (ints)
  arrSubStep = 2,    // start:step:stop             start, step, stop (ints)
  arrSubVector = 3,  // index vector                an IntegerArray by value
  arrSubIndex = 4,   // one index                   index (int)
  arrSubEnd = 5      // end of the list
};
// One parsed subscript {kind, a, b, c}: range a = start, b = step, c = stop;
// vector: vector; index: a.
struct VaEntry {
  int kind;
  int a, b, c;
  IntegerArray vector;
};
enum { arrVaCapacity = 100 };
extern VaEntry VA_handler[arrVaCapacity];

// Fills VA_handler from the list read from *args (at most 95 subscripts and
// the end; more: "Out of memory for va_list"). Returns VA_handler.
VaEntry* arrParseSubscripts(va_list* args);

// Makes the assertion report for CONDITION with MESSAGE (never returns).
[[noreturn]] void arrAssertionFailed(const char* condition, const char* message);

// Number of elements of a descriptor shape (1 for ndims 0).
int arrElementCount(int ndims, const int* dims);

// Back to the start state: currentMark := initialMark (tests).
void arrReset();

#endif
