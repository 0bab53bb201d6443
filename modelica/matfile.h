// Matrix files read and written by model code: Real, Integer and String
// matrices, vectors and scalars by name, sizes, the list of a file's
// matrices, several values written at once, and one Real matrix written
// into a new file or appended to an existing one.
//
// Files are opened with the class "NoClass" (any class, or none); written
// files are binary (MAT level 4) without a class matrix. The matrix file
// library stores column by column; the arrays of model code are row-major:
// element (i, j) of a stored matrix becomes element (i, j) of the result.
// Names are compared exactly (case-sensitive).
//
// Every failure ends the model evaluation with an assertion report; where
// the text is the library's lastErrorMessage, its description of the
// failure is printed. Files are closed and read records freed on every
// path, also when the evaluation ends. matWriteRealMatrix reports a failed
// write by its result instead.
#ifndef VANTREL_MODELICA_MATFILE_H
#define VANTREL_MODELICA_MATFILE_H

#include "source/matrixop/arrays.h"

// The rows x cols matrix of that name; stored as int, float or double of
// exactly that size ("Matrix dimension incorrect", "No string matrices
// allowed").
RealArray matReadRealMatrix(const char* fileName, const char* matrixName, int rows, int cols);
// (rows, cols) of the stored matrix.
IntegerArray matReadMatrixSize(const char* fileName, const char* matrixName);
// n x 2: per matrix its name and "Integer", "Real" or "Unknown" (text and
// other matrices).
StringArray matListMatrices(const char* fileName);
// The matrix of its stored size; ndims 1 (a vector: one size must be 1) or
// 2. The scalar reads take ndims 2 and need one element.
RealArray matReadRealArray(const char* fileName, const char* matrixName, int ndims);
double matReadRealScalar(const char* fileName, const char* matrixName);
// As matReadRealArray for matrices stored as int ("Integer matrix
// required"); a name not in the file: "Read of matrix failed".
IntegerArray matReadIntegerArray(const char* fileName, const char* matrixName, int ndims);
int matReadIntegerScalar(const char* fileName, const char* matrixName);
// A vector (ndims must be 1) with one element per stored text row; the
// texts are kept on the heap for the rest of the run, each distinct text
// once (reading the same texts again gives the same pointers), and must not
// be changed.
StringArray matReadStringArray(const char* fileName, const char* matrixName, int ndims);
char* matReadStringScalar(const char* fileName, const char* matrixName);

// Item types of matWriteItems.
enum { matItemInteger = 1, matItemReal = 3, matItemString = 4 };
// matWriteItems(fileName, n, then n items: name (const char*), type (int),
// ndims (int, 0..2), value): ndims 0: an int, a double or a char*; ndims 1
// or 2: the IntegerArray, RealArray or StringArray by value (String arrays
// must be vectors or have one column). Writes a new file with the items in
// order. Returns the result of closing the file (0 success).
int matWriteItems(const char* fileName, int n, ...);
// Writes MATRIX (2 dimensions: "Only writing of matrices") as matrixName:
// without append into a new file; with append after the matrices of the
// existing file (all of them, a matrix of the same name replaced; a missing
// file counts as empty). The new file is written beside the old one and
// renamed over it only when complete, so a failed write keeps the old file.
// Returns 1 when written, 0 when not.
int matWriteRealMatrix(const char* fileName, const char* matrixName, RealArray matrix, int append);

#endif
