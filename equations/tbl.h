// Interpolation tables of model code: 1D tables y = f(u) with one or more
// value columns, 2D tables z = f(u1, u2) on a rectangular grid and the
// records of time tables. A table is registered once (korTableInit) from an
// array of the model, a matrix file (read once, kept in a cache) or the
// compiled-in user tables (usertab); evaluations pass the ID and get the
// value or a derivative by linear interpolation or Akima's splines.
//
// Conventions: IDs, columns and kinds are passed as doubles and rounded to
// the nearest integer (halves away from zero). Table IDs count from 0;
// columns and rows in messages count from 1; element positions inside the
// data count from 0. Every error is a model error (msgModelError), with its
// text in lastErrorMessage; the table code does not continue after it.
#ifndef VANTREL_EQUATIONS_TBL_H
#define VANTREL_EQUATIONS_TBL_H

// One registered table.
struct TableRecord {
  char* tableName;     // owned copy, null for an anonymous table
  char* fileName;      // owned copy, null when not from a file
  const double* data;  // not owned: model array, file-cache matrix or user table
  double startTime;    // time tables with extrapolation only, else 0
  double periodShift;  // time tables with extrapolation only, else 0
  int colWise;         // 1: (i, j) at data[i + j*nrow]; 0: at data[i*ncol + j]
  int nipo;            // 0 time table, 1 1D, 2 2D
  int extrapolation;   // 0, 1 or 2 (time tables); 1 after korTableInit
  int nipoType;        // 0 linear, 1 spline
  int state;           // time-table state
  int nrow, ncol;
  int lastRow;     // cached interval index (rows)
  int lastColumn;  // cached interval index (columns, 2D tables)
};

enum { tblMaxTables = 800 };

// The registered tables (IDs 0..lastTableId; -1 when none).
extern TableRecord tables[tblMaxTables];
extern int lastTableId;

// korTableInit(nipo, nipoType, tableName, fileName, table, nrow, ncol,
//              colWise)
//   nipo      0 time table, 1 1D, 2 2D
//   nipoType  0 linear, 1 spline
//   tableName null, "NoName" or blanks: the model's array (table, nrow, ncol,
//             colWise) is used; with a file name: the matrix of that name
//             in the file; without a file name: usertab
// Returns the new ID as a double.
double korTableInit(double nipo, double nipoType, const char* tableName, const char* fileName,
                    const double* table, int nrow, int ncol, double colWise);

// Value of column `column` (2..ncol) of a 1D table at u.
double tblValue1D(double tableID, double column, double u);
// der_u times the derivative of that value with respect to u.
double tblDerivative1D(double tableID, double column, double u, double der_u);
// Value of a 2D table at (u1, u2).
double tblValue2D(double tableID, double u1, double u2);
// der_u1 * dz/du1 + der_u2 * dz/du2.
double tblDerivative2D(double tableID, double u1, double u2, double der_u1, double der_u2);

// usertab(tableName, nipo, dims, colWise, data): finds a compiled-in user
// table by name; dims[0] := nrow, dims[1] := ncol, *colWise := 0, *data :=
// its numbers. Returns 0, or 1 after reporting the model error (when
// msgModelError returns in tests of the table code it never does).
int usertab(const char* tableName, int nipo, int* dims, int* colWise, const double** data);

// Time tables (nipo 0): column 1 is the time, equal consecutive times are
// jumps. The interval used moves on only during events, and every table
// time ahead is announced with evtRegisterTimeEvent, so that the integrator
// sees one polynomial between events. A time t has reached a table time x
// when t >= x - |x| 1e-6 (periodic tables: minus (x_last - x_first) 1e-6
// more). A zero-length interval (a jump, also at the end of the table)
// gives the value at its right end.
//
// tblTimeInit: registers the table (korTableInit with nipo 0), positions it
// at time t and announces the next table time. Returns the ID.
double tblTimeInit(double t, double nipoType, const char* tableName, const char* fileName,
                   const double* table, int nrow, int ncol, double colWise);
// Value of column `column` (2..ncol) at t; event != 0 during event
// iterations (only then the table moves on).
double tblTimeValue(double tableID, double column, double t, int event);
// A table with a start time and extrapolation 0 hold, 1 linear, 2 periodic
// (anything else is a model error), positioned at the simulation's start
// time (evtStartTime; t is not used). Returns the ID.
double tblTimeInitExtrapolation(double t, double startTime, int nipoType, int extrapolation,
                                const char* tableName, const char* fileName, const double* table,
                                int nrow, int ncol, int colWise);
// Value at t; moves on only while the model is in event mode. Before the
// start time 0.
double tblTimeValueExtrapolation(int tableID, int column, double t);
// First and last table time; an invalid ID sets lastErrorMessage and gives 0
// without a model error.
double tblTimeMin(int tableID);
double tblTimeMax(int tableID);

// Writes the list of registered tables to the log.
void tblPrint();
// Frees the file cache and the table names; lastTableId := -1.
void tblFreeAll();

// Registration and lookup helpers used by the time tables.
// tblCheckId: the record of a rounded ID after the range check (model error
// otherwise).
TableRecord* tblCheckId(double tableID);
// Rounds a double argument to the nearest int (halves away from zero);
// beyond the int range the nearest end of it, NaN gives INT_MIN.
int tblRound(double x);

#endif
