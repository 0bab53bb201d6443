// Matrix-file library: named two-dimensional matrices of integers, floats,
// doubles or text, stored in a line-oriented text format (files beginning
// with "#1") or in the binary level-4 MAT-file layout, optionally preceded
// by the class matrix "Aclass" (class name, version, description, layout).
//
// Conventions
// - Element positions inside AmatMatrix.data are counted from 0: element
//   (i, j) of a numeric matrix is at i + j * nrow (column by column).
// - No function prints. Every failing function replaces the content of
//   lastErrorMessage with one message (lines ending in "\n") and returns a
//   failure code; a succeeding function leaves it unchanged.
// - Binary header words are 32-bit little-endian integers; file positions
//   are 64-bit (AmatFilePos). Numbers are read and written in the "C" locale.
#ifndef VANTREL_FILES_AMAT_H
#define VANTREL_FILES_AMAT_H

#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

enum AmatMatrixType : int32_t {
  voidMatrix = 0,      // type not yet specified (reader: take the file's)
  integerMatrix = 1,   // 32-bit signed integers, one block
  realMatrix = 2,      // 32-bit IEEE floats, one block
  doubleMatrix = 3,    // 64-bit IEEE doubles, one block
  charMatrix = 4,      // char** of nrow separately owned row texts
  doubleRowMatrix = 5  // double** of rowCapacity row pointers, nrow used
};

// File formats and binary layouts.
enum { amatTextFormat = 0, amatBinaryFormat = 1 };
enum { binNormal = 0, binTrans = 1 };

typedef int64_t AmatFilePos;  // a stream position (ftello/fseeko)

struct AmatMatrix {
  char* name;  // NUL-terminated, owned, may be absent
  int32_t nrow;
  int32_t ncol;  // charMatrix: length of the longest row
  AmatMatrixType type;
  void* data;           // owned, see AmatMatrixType
  int32_t rowCapacity;  // doubleRowMatrix: row pointers allocated (>= nrow)
  int32_t rowsDone;     // doubleRowMatrix: rows already filled by reading
};

// The last failure text of the library (and of the trajectory library, the
// table loader, the input file, ...): 500 characters, initially "No message.".
enum { amatMessageSize = 500 };
extern char lastErrorMessage[amatMessageSize];

// Replaces lastErrorMessage with a formatted text, cut to 499 characters.
void amatSetMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Resets the library's process-wide state (lastErrorMessage := "No message.").
void amatReset();

// Record helpers.
// amatNew: a new record with every field zero (voidMatrix); absent when memory
//   is exhausted ("Not possible to allocate storage for a matrix.\n").
AmatMatrix* amatNew();
// amatInit: every field zero or absent; frees nothing.
void amatInit(AmatMatrix* m);
// amatSet: takes over name and data as they are; rowCapacity, rowsDone := 0.
void amatSet(char* name, int32_t nrow, int32_t ncol, AmatMatrixType type, void* data,
             AmatMatrix* m);
// amatFree: frees name and data (rows of char and row matrices too) and
//   re-initialises the record. An absent record is accepted.
void amatFree(AmatMatrix* m);
// amatDelete: amatFree, then frees a record made by amatNew.
void amatDelete(AmatMatrix* m);

// Text-matrix helpers (arrays of separately owned row texts, rows may be
// absent). Rows are counted from 0.
void amatTextFree(char** rows, long n);
char** amatTextGen(const char* prefix, long n);
char** amatTextGenElem(char** rows, const char* prefix, long first, long end);
char** amatTextResize(char** rows, long n, long m, const char* prefix);
long amatTextFind(AmatMatrix m, const char* text);
// A new int array (free()) of list.nrow indexes into names; -1 for a name not
// found, or absent (strict != 0) with "Name \"%s\" in matrix \"%s\" is unknown.\n".
int* amatTextIndex(AmatMatrix names, AmatMatrix list, int strict);

// ---------------------------------------------------------------------------
// Reader
// ---------------------------------------------------------------------------

struct AmatReadFile {
  char* fileName;  // owned copy of the path
  FILE* stream;
  int32_t format;            // 0 text, 1 binary
  int32_t transposed;        // class row 4 is "binTrans"
  AmatMatrix classMatrix;    // charMatrix, empty with "NoClass"
  int32_t headerPending;     // amatGetName has read the next header
  int32_t pendingPrecision;  // precision digit P of that binary header
  AmatMatrix header;         // header of the matrix being read
};

struct AmatReadItem {
  AmatMatrix matrix;  // name looked for; type/dimensions/storage may be preset
  int32_t required;
  int32_t rowDim;  // 0 none; 1 nrow == nrow of item rowIndex; 2 == its ncol
  int32_t colDim;  // 0 none; 1 ncol == nrow of item colIndex; 2 == its ncol
  int32_t rowIndex;
  int32_t colIndex;
  int32_t found;  // set: read with at least one element
};

// amatGetOpen: opens path and checks the class ("NoClass": no check) and,
// when version is present, the version.
// Returns 0 opened; 1 first matrix not a text matrix; 2 no class matrix or
// another class; 3 another version; 4 file ends in the class matrix; 5 cannot
// open/read, text without "#1", class matrix with < 3 rows, no memory.
// On failure the file is closed and the record emptied.
int amatGetOpen(const char* path, const char* className, const char* version, AmatReadFile* file);
// Closes the stream when open, frees the path and the class matrix.
void amatGetClose(AmatReadFile* file);
// Hand over row 1, 2 or 3 of the class matrix (caller owns it; absent if none).
char* amatGetClassName(AmatReadFile* file);
char* amatGetVersion(AmatReadFile* file);
char* amatGetDescription(AmatReadFile* file);
// amatGetMatrix: reads the next matrix into m. type: realMatrix/doubleMatrix
// asked for when m is voidMatrix and the file holds reals (else ignored).
// pos: position for continued reading of a doubleRowMatrix, or absent.
// trim: remove trailing white space from binary text rows.
// Returns 0 read (also without elements); 2 mismatch of name, type or
// dimension; 3 end of file before the header or inside numeric text data;
// 4 any other failure. On failure m keeps its previous content.
int amatGetMatrix(AmatReadFile* file, AmatMatrix* m, AmatMatrixType type, const AmatFilePos* pos,
                  int trim);
int amatGetNext(AmatReadFile* file, AmatMatrix* m);
int amatGetMatrixAs(AmatReadFile* file, AmatMatrix* m, AmatMatrixType type);
int amatGetMatrixAt(AmatReadFile* file, AmatMatrix* m, AmatMatrixType type, const AmatFilePos* pos);
// Reads only the next header; returns its name (caller owns) or absent;
// *atEnd := 1 when the file ended before a header.
char* amatGetName(AmatReadFile* file, int* atEnd);
// Reads the rest of an opened file into the items and closes it.
// Returns 0 all rules hold; 4 a header could not be read or the file ended
// inside a matrix; 5 any other failure.
int amatReadAll(AmatReadFile* file, AmatReadItem* items, int n);
int amatReadAllFile(const char* path, const char* className, const char* version,
                    AmatReadItem* items, int n);
// First matrix of a file (no class check): 0, 1 cannot open, 2 cannot read.
int amatReadFirst(const char* path, AmatMatrix* m);

// Current position of a reader's stream (-1 on failure).
AmatFilePos amatGetPosition(AmatReadFile* file);
// Bytes of the file behind the reader's position (-1: unknown, e.g. a pipe).
int64_t amatGetBytesLeft(AmatReadFile* file);

// ---------------------------------------------------------------------------
// Writer
// ---------------------------------------------------------------------------

struct AmatWriteFile {
  char* fileName;  // owned copy; absent for standard output
  FILE* stream;
  int32_t format;        // 0 text, 1 binary
  int32_t bstruct;       // binNormal / binTrans
  int32_t isFile;        // opened by amatPutOpen as a named file
  int32_t rowHeader[5];  // type, mrows, ncols, imagf, namelen
  char* rowName;         // row-wise matrix being written, owned
  AmatFilePos rowPos;    // where its row count is rewritten
  AmatMatrixType rowType;
  int32_t rowLength;
  int32_t rowsWritten;
  int32_t ownsStream;  // amatPutClose closes only streams opened here
  // Row-wise writing goes past the stream, straight to its file: the row is
  // formatted into rowBuffer and written at rowEnd (the end of the rows
  // written so far), then the row count is rewritten at rowPos.
  char* rowBuffer;  // owned, rowBufferSize bytes, from amatPutRinit to amatPutRclose
  int64_t rowBufferSize;
  AmatFilePos rowEnd;
  int32_t rowFailed;  // a row could not be written: no further row is taken
};

struct AmatWriteItem {
  AmatMatrix* matrix;
  int32_t commentIndent;
  const char* const* rowComments;  // nrow texts or absent (text files only)
  const char* comment;             // or absent (text files only)
};

// amatPutOpen: creates path (absent/empty: standard output); format 0 text,
// 1 binary; bstruct binNormal/binTrans; with a non-empty className writes the
// class matrix. 0 or 1.
int amatPutOpen(const char* path, int format, int bstruct, const char* className,
                const char* version, const char* description, AmatWriteFile* file);
// Ends a pending row-wise matrix, closes a stream opened by amatPutOpen (never
// an attached one or standard output) and empties the record. 0, or 1 when
// closing the file failed.
int amatPutClose(AmatWriteFile* file);
// Writes text-format matrices into an open stream (named name in messages).
void amatPutAttach(FILE* stream, const char* name, AmatWriteFile* file);
// Writes m by the file's format. comment, rowComments, commentIndent: text
// files only; padChar: binary text matrices only. 0 or 1.
int amatPutMatrix(AmatWriteFile* file, const AmatMatrix* m, const char* comment,
                  const char* const* rowComments, int commentIndent, char padChar);
int amatPutMatrixComment(AmatWriteFile* file, const AmatMatrix* m, const char* comment,
                         const char* const* rowComments, int commentIndent);
int amatPutMatrixPlain(AmatWriteFile* file, const AmatMatrix* m);
int amatPutMatrixPad(AmatWriteFile* file, const AmatMatrix* m, char padChar);
// amatWriteOne, amatWriteAll: a file written whole, all or nothing. The
// matrices go to a temporary file in the folder of PATH (of its final target
// when PATH is a symbolic link), which replaces PATH only once complete and
// on the disk; on a failure the earlier file stays as it was (or none is
// made) and the message says so. A PATH that is a device or a pipe is
// written as a stream. 0 or 1.
int amatWriteOne(const char* path, int format, const AmatMatrix* m);
int amatWriteAll(const char* path, int format, const char* className, const char* version,
                 const char* description, AmatWriteItem* items, int n);

// Row-wise writing (file opened binTrans): amatPutRinit, then rows, then
// amatPutRclose. type realMatrix or doubleMatrix. 0 or 1.
// After every row the file is complete: its row count matches its rows.
// Appending a row (its bytes, then the count) runs with the asynchronous
// signals blocked, so that an exit from a signal handler never falls
// between the two. A row that cannot be written whole (a full disk) is
// taken back: the file keeps the rows before it, declared and readable;
// the call returns 1 and every further row is refused.
int amatPutRinit(AmatWriteFile* file, const char* name, int rowLength, AmatMatrixType type);
int amatPutRfloat(AmatWriteFile* file, const float* row);
int amatPutRdouble(AmatWriteFile* file, const double* row);
int amatPutRclose(AmatWriteFile* file);

#endif
