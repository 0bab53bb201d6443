// Result file ("dsres.mat"/"dsres.txt", class "Atrajectory"): which
// variables are stored, under which names, descriptions and columns; opening
// the file, writing one row per output point and event, closing it.
//
// Conventions
// - The description lives in the run-time variable table (vartab.result and
//   the arrays vartab.resultNames, resultDescriptions, dataInfo, columnList).
// - Column list entries are positions in the driver's result row (from 0:
//   time, x, u, y, z, w, xd); data_2 column c (1-based, 1 = time) takes
//   row[columnList[c-2]] for c >= 2.
// - Failures are printed here at level 2 (from lastErrorMessage for the
//   trajectory writer's failures).
#ifndef VANTREL_FILES_RESULT_H
#define VANTREL_FILES_RESULT_H

#include <cstdint>

struct TrajectoryRecord;

// 1 once resOpen succeeded, whether or not a file is written (the control
// channel's progress line starts with it).
extern int resultStoreOpen;

// Process-wide state of the result file (resReset clears it for tests).
struct ResultState {
  int fileOpen;       // 1 while a result file is open (the terminate handler reads it)
  int reportEnabled;  // 1 after the start banner (the terminate handler prints the report)
  int nres;           // data_2 columns including the time
  int precision;      // 1 doubles, 0 floats (lprec of the open run)
  float* rowFloat;    // row buffers of nres values, from resOpen to resClose
  double* rowDouble;
  long rowsWritten;  // data_2 rows written so far
  int writeFailed;   // a row could not be written: the file keeps the rows before it
};
extern ResultState resultState;

// resDescribe: builds the description of the result in the variable
// table's result trajectory (names, descriptions, dataInfo, data_1 with the
// constants, an empty data_2) from the settings lx, lxd, lu, ly, lw, la,
// lperf, lprec and the attribute words. INPUTHANDLE non-zero names row 0
// "Index" (indexed input-signal file). *NRES := data_2 columns including the
// time, *COLUMNLIST := the variable table's column list (nres - 1 entries).
// Returns the trajectory, or null after "Not enough storage for result
// data\n" (level 2).
TrajectoryRecord* resDescribe(int* nres, const int32_t** columnList, int inputHandle);
// resClearDescription: rows, columns and data of name, description and
// dataInfo := 0 (without freeing: the arrays belong to the variable table);
// the data matrices are released.
void resClearDescription();

// resOpen: describes the result and opens NAME (binary with lform = 1,
// text otherwise); with lres = 0 no file is written. INPUTHANDLE as for
// resDescribe. A regular result file is locked (flock) until resClose; a
// file another run holds locked, a pipe or a socket is refused before it is
// touched. 0 ok, 1 failure (message printed; nothing stays open).
int resOpen(const char* name, int inputHandle);
// resWriteRow: writes the pending row(s) of the driver (output request 1:
// the current row; 2: the pre-event row, then the current row). Nothing
// with lres = 0, output request 0 or no open file. 0 ok, 1 write failure
// (message printed; every later call returns 1 without writing or printing,
// so the file keeps the rows before the failed one).
int resWriteRow();
// resFirstUnstorableState: the index of the first of the N states X that is
// NaN, infinite or, unless lprec = 1, beyond the single-precision range of
// the result file; -1 when every one can be stored.
int resFirstUnstorableState(const double* x, int n);
// resClose: frees the row buffers, ends the file (the row count is fixed)
// when one is open, clears the description. Safe to call at any time and
// more than once.
void resClose();
// resEnableReport: sets the report flag (start banner printed).
void resEnableReport();
// resSendRealtime: builds the current row in doubles and hands it to the
// realtime exchange (grid 5). WITHPARAMETERS 1: the exchange may change the
// double parameter vector and its status is stored in *STATUS; 0: *STATUS
// := 0. Returns 0, or 2 when the exchange refuses (always in this system).
int resSendRealtime(int withParameters, const double* peerData, int* status);

// Frees the buffers and clears the state (tests).
void resReset();

#endif
