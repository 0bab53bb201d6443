// Trajectory library: named signals over one abscissa (time), held in a
// TrajectoryRecord and stored as a matrix file of class "Atrajectory"
// (versions "1.0" and "1.1"), or read from a plain numeric matrix file.
//
// Conventions
// - Signals, data matrices and dataInfo columns are counted from 1 where the
//   file format counts them (data_1 .. data_n, dataInfo(i,1..4)); array
//   positions in C are counted from 0.
// - Failures never print: the text goes into lastErrorMessage (files/amat.h)
//   and the function returns absent or 1.
#ifndef VANTREL_FILES_ATRAJ_H
#define VANTREL_FILES_ATRAJ_H

#include "files/amat.h"

// Fast-evaluation structure of trajectory access; absent until built.
struct TrajectoryEvaluator;

struct TrajectoryRecord {
  char* title;             // owned, may be absent
  int32_t nData;           // number of data matrices
  AmatMatrix name;         // charMatrix "name": one signal name per row
  AmatMatrix description;  // charMatrix "description": one per signal, or none
  AmatMatrix info;         // integerMatrix "dataInfo": nname x 4
  AmatMatrix* data;        // nData matrices "data_1".. of one storage type
  TrajectoryEvaluator* evaluator;
  int32_t npoints;  // sample points of signal extraction (201)
};

// Storage precision index: 0 realMatrix, 1 doubleMatrix, 2 doubleRowMatrix.
enum { atrajFloat = 0, atrajDouble = 1, atrajDoubleRow = 2 };

// A trajectory file kept open for re-reading the rows appended to it.
struct TrajectoryOnline {
  AmatFilePos headerPos;  // header of the last data matrix
  AmatFilePos dataPos;    // behind its last row read
  AmatReadFile file;
  TrajectoryRecord* traj;  // not owned
};

// Records.
// atrajNew: a new record initialised by atrajInit; absent on failure.
TrajectoryRecord* atrajNew(long nData, int precision);
// atrajInit: empty record with nData empty data matrices; 0 or 1
// (negative nData, no memory). An absent traj gives 0.
int atrajInit(TrajectoryRecord* traj, long nData, int precision);
// atrajResize: creates nDataNew empty data matrices on a record without any.
int atrajResize(TrajectoryRecord* traj, long nDataNew, int precision);
void atrajClear(TrajectoryRecord* traj);
void atrajFree(TrajectoryRecord* traj);
// Releases the evaluator of traj (absent: nothing); used by atrajClear.
void atrajEvalFree(TrajectoryRecord* traj);

// Reading. Returns a new record (free with atrajFree) or absent. online
// (absent, or a handle cleared here) keeps the file open for atrajUpdate;
// only with precision 2.
TrajectoryRecord* atrajReadExt(const char* path, int precision, TrajectoryOnline* online);
TrajectoryRecord* atrajRead(const char* path, int precision);
// Reads the rows appended since the last read; their number (0 when none or
// on failure, a failure closes the handle).
long atrajUpdate(TrajectoryOnline* online);
void atrajCloseUpdate(TrajectoryOnline* online);

// Writing. format 0 text, 1 binary. atrajWriteBegin with k >= 0 writes
// data_1..data_k whole and starts data_(k+1) row-wise, leaving file open;
// with k < 0 writes everything and closes. 0 or 1 (file closed on failure).
int atrajWriteBegin(const char* path, TrajectoryRecord* traj, long k, int format,
                    AmatWriteFile* file);
int atrajPutRowR(AmatWriteFile* file, const float* row);
int atrajPutRowD(AmatWriteFile* file, const double* row);
// Ends data_(k+1), writes data_(k+2)..data_nData whole, closes the file.
int atrajWriteEnd(AmatWriteFile* file, TrajectoryRecord* traj, long k);
int atrajWrite(const char* path, TrajectoryRecord* traj, int format);

#endif
