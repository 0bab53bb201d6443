// Run-time variable table: one RunVariable per scalar element of every
// signal and parameter the model defines (in definition order), behind the
// time record 0. It serves the result file, the initial-value tables of the
// SimInputRecord, the name lists of the linearization, the share-info file,
// the input signals and the statistics print.
//
// Conventions
// - Records, elements and definition types are counted from 0 in the table;
//   the registration calls take 1-based indices where noted.
// - Names and descriptions are NUL-terminated texts owned by the table.
// - Definition types: 0 X state, 1 U input, 2 Y output, 3 Z indicator,
//   4 W auxiliary, 5 D state derivative, 6 P parameter. The registration
//   calls take the signal type as 1..6 (X U Y Z W D) and, for aliases, 7 for
//   parameters.
// - Every registration has an error word, set to 1 on failure (the message
//   was printed); counter overruns are errors (level 2), bad alias targets
//   warnings (level 1, the alias stays unresolved).
#ifndef VANTREL_FILES_VARTAB_H
#define VANTREL_FILES_VARTAB_H

#include <cstdint>

#include "files/atraj.h"

struct InitialValueEntry;  // files/dsin.h

// RunVariable.category
enum {
  rvTime = 0,  // time and indicator signals (never stored)
  rvParameter = 1,
  rvState = 2,
  rvDerivative = 3,
  rvOutput = 4,
  rvInput = 5,
  rvAuxiliary = 6,
  rvAlias = 7
};
// Definition types (index of the per-type tables).
enum { vtX = 0, vtU = 1, vtY = 2, vtZ = 3, vtW = 4, vtD = 5, vtP = 6, vtTypes = 7 };
// Attribute word bits.
enum { rvTypeMask = 0x3, rvNeverStored = 0x200, rvPerformance = 0x400, rvStoreMask = 0x600 };

struct RunVariable {
  int32_t category;      // rvTime .. rvAlias
  int32_t attributes;    // data type (0 real, 1 boolean, 2 integer) in bits 0-1; 0x200, 0x400
  int16_t isConstant;    // 1: the value does not change during the run
  int16_t storageKind;   // set by the result description: 1 data_1, 2 data_2
  int32_t resultColumn;  // column in its data matrix (1-based; 1 is the time)
  int32_t elementIndex;  // position in the driver's result row (parameters:
                         // position in the double parameter vector), from 0
  char* name;            // element name (vector elements with subscripts)
  char* description;     // the definition's description
  // Definition of a non-alias record: its type (vtX..vtP; -1 for the time)
  // and element number within the type (from 0).
  int16_t defType;
  int32_t defElement;
  // Alias records only: target type (vtX..vtP), target element (from 0) and
  // sign (+1/-1); -1, -1, 0 when unresolved.
  int16_t aliasType;
  int32_t aliasElement;
  int16_t aliasSign;
};

// Process-wide table state.
struct VartabState {
  RunVariable* runVariables;    // nrec records
  int32_t nrec;                 // records allocated
  int32_t next;                 // next free record (1 after allocation)
  int32_t lastFirst;            // first record of the last definition (-1: none)
  int32_t lastCount;            // its number of elements
  int32_t lastType;             // its definition type (vtX..vtP, 7 alias; -1 none)
  int32_t maxCount[vtTypes];    // maximum number of elements per type
  int32_t count[vtTypes];       // elements defined so far per type
  int32_t firstPos[vtTypes];    // first position in the result row (P: in DP)
  int32_t* element[vtTypes];    // record of each element, -1 while not defined
  int32_t* varNumber[vtTypes];  // running number (from 1) of each element
                                // among the records of categories 1..6
  int32_t varCounter;           // records of categories 1..6 numbered so far
  int32_t dpCount[3];           // parameter elements so far: double, integer, logical
  int32_t ndp, nip, nlp;        // announced parameter elements per type
  // Arrays for the result description, sized for every record: names and
  // descriptions (2 per record), dataInfo (4 per record), the column list.
  char** resultNames;
  char** resultDescriptions;
  int32_t* dataInfo;
  int32_t* columnList;
  int32_t nResultNames;    // names in use (set by the result description)
  int32_t nResultColumns;  // time-varying columns including the time
  // The result trajectory with two (empty, float) data matrices, set up with
  // the table; the result description fills it and may lend it the arrays
  // above (vartabReset takes them back before releasing it).
  TrajectoryRecord result;
  int32_t resultAllocated;
  // Initial-value tables (records of categories 1..6, in table order).
  int32_t ni;
  char** initialNames;  // texts shared with the records
  char** initialDescriptions;
  InitialValueEntry* initialEntries;
  int32_t np, nx, nu, ny, nw;  // counts of the initial-value table
};
extern VartabState vartab;

// Frees everything and returns the table to its empty state (tests, end of run).
void vartabReset();

// --- Registration ----------------------------------------------------------

// total: 1 (the time) + the element counts of X U Y Z W D and the alias
// elements; counts[7]: those counts per category X U Y Z W D A. The table gets
// total + the parameter maximum (vartabSetParameterCount, called before)
// records. *ierr 1 after "No signal elements defined.\n" or "Not enough
// storage in order to store all the signal names\n" (level 2).
void vartabAllocate(int32_t total, const int32_t* counts, int32_t* ierr);
// Scalar signal of type 1..6 (X U Y Z W D).
void aadcs_s__(const char* name, const char* descr, int32_t type, int32_t* ierr);
// Vector signal: one record per element, names with subscripts, first
// dimension fastest ("x(2,1)").
void aadcs_s_vector(const char* name, const char* descr, int32_t type, int32_t ndim,
                    const int32_t* dims, int32_t nelem, int32_t* ierr);
// Alias of element index (1-based) of type 1..7 (7 = parameter); sign +1/-1.
void aadcs_sa__(const char* name, const char* descr, int32_t type, int32_t index, int32_t sign,
                int32_t* ierr);
// Alias of the variable of that name (an unknown name: warning, unresolved).
void aadcs_sa_byname(const char* name, const char* descr, const char* refname, int32_t sign,
                     int32_t* ierr);
// Vector alias of type 1..6: element k (1..nelem) refers to element
// startIndex-1+k of the type.
void aadcs_sa_vector(const char* name, const char* descr, int32_t type, int32_t startIndex,
                     int32_t ndim, const int32_t* dims, int32_t nelem, int32_t sign, int32_t* ierr);
// Parameter maximum := ndp + nip + nlp.
void vartabSetParameterCount(int32_t ndp, int32_t nip, int32_t nlp, int32_t* ierr);
// Scalar parameter; type code 3 double, 1 integer, -1 logical.
void aadcp_s_scalar(const char* name, const char* descr, int32_t typeCode, int32_t* ierr);
// Array parameter with subscripted element names.
void aadcp_s__(const char* name, const char* descr, int32_t typeCode, int32_t ndim,
               const int32_t* dims, int32_t nelem, int32_t* ierr);
// Marks the elements of the last definition constant (inputs, outputs,
// indicators, auxiliaries); states, derivatives and others: warning only.
void vartabMarkConstant(double value, int32_t* ierr);
// Attribute word of every element of the last definition, when attr > 0.
void vartabSetSignalAttributes(int32_t attr);
void vartabSetParameterAttributes(int32_t attr);
// Nothing to release in list mode; return 0.
int vartabReleaseSignals();
int vartabReleaseParameters();

// --- Initial values --------------------------------------------------------

// Builds the initial-value tables (one entry per record of categories 1..6,
// in table order); 0, or 1 after a storage message (level 2). Nothing is done
// when they exist already.
int vartabAllocateInitial();
// category 1..6 (parameter, state, derivative, output, input, auxiliary),
// element counted from 1 among the elements of that category; type 1 fixed,
// 2 desired (weight 1.0 when it was 0), 3 free, other: kind unchanged.
// Nothing while the tables do not exist or the element is not defined.
void vartabSetStartValue(int32_t category, int32_t element, double value, double min, double max,
                         double nominal, int32_t type);
// The initial-value names (shared with the table; the caller copies them,
// see dsinSetEntries) and the counts; *entries the entry array.
char** vartabInitialTables(int32_t* np, int32_t* nx, int32_t* ny, int32_t* nu, int32_t* nw,
                           InitialValueEntry** entries);
char** vartabInitialDescriptions();
void vartabFreeInitial();

// --- Lookups and name lists --------------------------------------------------

// New arrays (the array is the caller's to free(), the texts stay the
// table's); null when memory is exhausted.
char** vartabParameterNames();           // parameter records in table order (>= 1 slot)
char** vartabXuyNames();                 // states, then inputs, then outputs
const char* vartabStateName(int32_t i);  // element i from 0; null outside
const char* vartabInputName(int32_t i);
int32_t vartabInputCount();
// The result description's names and, in *count, the number of time-varying
// result columns including the time.
char** vartabResultNames(int32_t* count);
// A new array (free(); the texts stay the table's) of the names of the
// time-varying result columns in column order, the time first: the name of
// column c is the first result name stored in data_2 column c (an alias
// with a negative sign only when no other name has the column). *COUNT the
// number of columns including the time. Null when there is no result
// description or memory is exhausted.
char** vartabResultColumnNames(int32_t* count);
// First non-alias record with exactly this name: its type (vtX..vtP) and
// element (from 0); -1, -1 when there is none.
void vartabFind(const char* name, int32_t* type, int32_t* element);
// As vartabFind with blanks ignored on both sides, aliases included (their
// target and sign; -1, -1, 0 for an unresolved alias); a non-alias has sign 1.
void vartabFindAlias(const char* name, int32_t* type, int32_t* element, int32_t* sign);
// Record of element `element` of type `type`, or -1 (not defined / outside).
int32_t vartabRecordOf(int32_t type, int32_t element);
// Record an alias record refers to, or -1 when it is unresolved.
int32_t vartabAliasTarget(int32_t record);

#endif
