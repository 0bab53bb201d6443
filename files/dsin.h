// Simulation input record and input file ("dsin.txt", class "Avantrel").
//
// The record holds the experiment, the 27 method settings, the 13 result
// flags, the optional output time grid, the model's dimensions and the table
// of initial values. Entry positions are counted from 0.
//
// Ownership: a SimInputRecord always owns its arrays (tgrid, names,
// descriptions with their texts, entries). Arrays of other components (the
// run-time variable table) are copied into it with dsinSetEntries, never
// handed over; dsinFree releases only the record's own copies. A shallow
// copy of the record (struct assignment) shares the arrays and must not be
// freed separately; use dsinCopy for an independent copy.
//
// Failures of reading and writing are put into lastErrorMessage
// (files/amat.h) and returned as a code; the caller prints them. Only the
// notes on names not in the model (level 0) and the writers' out-of-memory
// error (level 2) are printed here.
#ifndef VANTREL_FILES_DSIN_H
#define VANTREL_FILES_DSIN_H

#include <cstdint>

// InitialValueEntry.kind
enum { ivFixed = 0, ivFree = 1, ivDesired = 2, ivContinue = 3 };
// InitialValueEntry.category
enum {
  ivParameter = 1,
  ivState = 2,
  ivStateDerivative = 3,
  ivOutput = 4,
  ivInput = 5,
  ivAuxiliary = 6
};
// InitialValueEntry.dataType
enum { ivReal = 0, ivBoolean = 1, ivInteger = 2 };

struct InitialValueEntry {
  double value;   // start, fixed, desired or continuing value by kind
  double weight;  // weight of a desired value; 0 for other kinds
  double min;     // search range; ignored when min >= max
  double max;
  double nominal;  // nominal value from the model (scaling)
  int32_t kind;
  int32_t category;
  int32_t dataType;
};

struct SimInputRecord {
  // experiment
  double StartTime;
  double StopTime;
  double Increment;
  int32_t nInterval;
  double Tolerance;
  double MaxFixedStep;
  int32_t Algorithm;
  // method settings (27)
  int32_t grid;
  int32_t nt;
  int32_t dense;
  int32_t evgrid;
  int32_t evu;
  int32_t evuord;
  int32_t error;
  int32_t jac;
  int32_t xd0c;
  int32_t f3, f4, f5;
  int32_t debug;
  int32_t pdebug;
  int32_t fmax;
  int32_t ordmax;
  double hmax, hmin, h0;
  double teps;
  double eveps;
  int32_t eviter;
  double delaym;
  int32_t fexcep;
  double tscale;
  int32_t shared;
  int32_t memkey;
  // result flags (13)
  int32_t lprec;
  int32_t lx, lxd, lu, ly, lz, lw, la;
  int32_t lperf;
  int32_t levent;
  int32_t lres;
  int32_t lshare;
  int32_t lform;
  // output time grid
  int32_t ntgrid;
  double* tgrid;  // owned
  // dimensions and initial values
  int32_t ndp, nip, nlp;
  int32_t np, nx, nu, ny, nw;
  int32_t ni;                  // np + 2*nx + ny + nu + nw
  char** names;                // ni texts, owned
  char** descriptions;         // ni texts, owned, may be absent
  InitialValueEntry* entries;  // ni entries, owned
};

// Sets every field of rec to its default (counts 0, arrays absent; frees
// nothing). Returns rec.
SimInputRecord* dsinDefaults(SimInputRecord* rec);
// A new record with defaults, or absent ("Not possible to allocate enough
// storage for vantrel input:\n%s\n"). Release with dsinDelete.
SimInputRecord* dsinNew();
// A new deep copy of rec, or absent (same message). Release with dsinDelete.
SimInputRecord* dsinCopy(const SimInputRecord* rec);
// Frees tgrid, names, descriptions and entries, zeroes the counts ntgrid,
// ndp, nip, nlp, np, nx, nu, ny, nw, ni. The record itself stays. Absent: no-op.
void dsinFree(SimInputRecord* rec);
// dsinFree, then releases a record of dsinNew, dsinCopy or avantrelRead.
void dsinDelete(SimInputRecord* rec);
// scales[k] := nominal of the k-th state entry when > 0, else 1.0.
void dsinStateScales(const SimInputRecord* rec, double* scales);
// Replaces the record's initial-value table by copies of the given arrays
// (ni = np + 2*nx + ny + nu + nw elements; descriptions may be absent; the
// texts are copied too). 0, or 1 with the storage message of dsinNew (the
// record then has no table).
int dsinSetEntries(SimInputRecord* rec, int np, int nx, int ny, int nu, int nw, char* const* names,
                   char* const* descriptions, const InitialValueEntry* entries);

// Reads an input file of versions "1.0" to "1.4" (text or binary) over rec,
// or, with rec absent, into a new record. Returns the record read into, or
// absent with the failure text in lastErrorMessage.
SimInputRecord* avantrelRead(const char* path, SimInputRecord* rec);
// Writes rec as version "1.4" (binary 1: binary matrix format, 0: text with
// comments). 0 or 1.
int dsinWriteV14(const char* path, int binary, const SimInputRecord* rec, const char* description);
// Writes rec as version "1.1"; stateScales is accepted and not written.
int dsinWriteV11(const char* path, int binary, const SimInputRecord* rec, const char* description,
                 const double* stateScales);

#endif
