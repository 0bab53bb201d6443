// Trajectory records and "Atrajectory" files: reading (versions 1.0 and 1.1
// and class-less numeric files), re-reading a growing file, writing whole or
// with the last data matrix row by row.
#include "files/atraj.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "files/amatfmt.h"

namespace {

const char* str(const char* s) { return s ? s : ""; }

// Maps the precision argument of the public functions to the matrix type used for storage. Any
// value other than the two tested ones ends up as doubleMatrix.
AmatMatrixType storageType(int precision) {
  return precision == atrajFloat       ? realMatrix
         : precision == atrajDoubleRow ? doubleRowMatrix
                                       : doubleMatrix;
}

// Returns 1 so that callers can set the message and fail in a single return statement.
int storageFailure() {
  amatSetMessage("Not possible to allocate enough storage for a trajectory:\n%s\n",
                 amatfmt::systemText(ENOMEM));
  return 1;
}

// The buffer must hold amatMessageSize bytes. The pair brackets cleanup calls that might overwrite
// the message describing the first failure.
void keepMessage(char* keep) { memcpy(keep, lastErrorMessage, amatMessageSize); }
void restoreMessage(const char* keep) { memcpy(lastErrorMessage, keep, amatMessageSize); }

// Value of element (i, j) of a numeric data matrix as a double.
double valueAt(const AmatMatrix& m, long i, long j) {
  // The two dense layouts and the integer one are stored column by column, so with 3 rows element
  // (1,2) lies at 1 + 2*3 = 7. doubleRowMatrix instead holds one pointer per row, which lets rows
  // be added without moving the old ones.
  switch (m.type) {
    case realMatrix:
      return static_cast<const float*>(m.data)[i + j * m.nrow];
    case doubleMatrix:
      return static_cast<const double*>(m.data)[i + j * m.nrow];
    case doubleRowMatrix:
      return static_cast<double* const*>(m.data)[i][j];
    case integerMatrix:
      return static_cast<const int32_t*>(m.data)[i + j * m.nrow];
    default:
      return 0.0;
  }
}

// Both indices count from 0, so column 0 here is dataInfo(i,1) in the messages. Nothing is
// checked: the info matrix must already hold int32 data with row i and column col present.
int32_t& infoAt(TrajectoryRecord* t, long i, long col) {
  return static_cast<int32_t*>(t->info.data)[i + col * t->info.nrow];
}

// A value shown as an integer in a message: truncated, limited to the int
// range (NaN as 0), never converted out of range.
int messageInt(double v) {
  // NaN is the only value that differs from itself.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  // The smallest int is written as a difference because 2147483648 itself does not fit an int
  // literal.
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(v);
}

// Checks that rows first .. nrow-1 of column 1 of data matrix k hold finite
// numbers that do not decrease (a value that is not a number has no place in
// the order, and an infinite one makes every signal not a number between it
// and its neighbour).
bool checkAbscissaRows(const AmatMatrix& m, long k, long first, const char* path) {
  // A matrix without elements has no abscissa to violate the rules, so it passes.
  if (m.nrow < 1 || m.ncol < 1 || !m.data) return true;
  for (long i = first; i < m.nrow; i++) {
    const double v = valueAt(m, i, 0);
    if (std::isfinite(v)) continue;
    amatSetMessage(
        "Error when reading matrix \"data_%d (%ld,%ld)\" from file \"%s\",\nbecause abscissa "
        "value (%d,1) is %s.\n",
        static_cast<int>(k + 1), static_cast<long>(m.nrow), static_cast<long>(m.ncol), path,
        static_cast<int>(i), std::isnan(v) ? "not a number" : "infinite");
    return false;
  }
  // Starts at row first, not first + 1, so that the first new row is also compared with the last
  // row accepted earlier. With 5 old rows, row index 5 is checked against index 4. Only a decrease
  // fails: 1, 2, 2, 3 is accepted.
  for (long i = first > 0 ? first : 1; i < m.nrow; i++) {
    const double prev = valueAt(m, i - 1, 0), v = valueAt(m, i, 0);
    if (v < prev) {
      amatSetMessage(
          "Error when reading matrix \"data_%d (%ld,%ld)\" from file \"%s\",\nbecause "
          "abscissa values are not strict monotonically increasing\n((%d,1) = %d < "
          "(%d,1) = %d).\n",
          static_cast<int>(k + 1), static_cast<long>(m.nrow), static_cast<long>(m.ncol), path,
          static_cast<int>(i - 1), messageInt(prev), static_cast<int>(i), messageInt(v));
      return false;
    }
  }
  return true;
}

// Checks every data matrix from its first row and stops at the first failure, whose message then
// stands.
bool checkAbscissa(TrajectoryRecord* t, const char* path) {
  for (long k = 0; k < t->nData; k++)
    if (!checkAbscissaRows(t->data[k], k, 0, path)) return false;
  return true;
}

// Fewer bytes than any matrix with one element takes in a file: a text
// matrix "int a(1,1)" with its number takes 12, a binary one 29.
const int64_t kMinMatrixBytes = 10;

// Implied dataInfo: signal i is column i of data_1, linear, undefined outside.
bool impliedInfo(TrajectoryRecord* t, long n) {
  // The new table is allocated before the old info matrix is released, so a failure here leaves
  // the record as it was. At least one row is requested because malloc(0) may return null without
  // being out of memory. The caller sets the message.
  int32_t* d =
      static_cast<int32_t*>(malloc(static_cast<size_t>(n > 0 ? n : 1) * 4 * sizeof(int32_t)));
  if (!d) return false;
  amatFree(&t->info);
  t->info.name = strdup("dataInfo");
  if (!t->info.name) {
    free(d);
    return false;
  }
  t->info.type = integerMatrix;
  t->info.nrow = static_cast<int32_t>(n);
  t->info.ncol = 4;
  t->info.data = d;
  // The table is stored by columns. For n = 3 it becomes 1,1,1, then 1,2,3, then 0,0,0, then
  // -1,-1,-1.
  for (long i = 0; i < n; i++) {
    d[i] = 1;
    d[i + n] = static_cast<int32_t>(i + 1);
    d[i + 2 * n] = 0;
    d[i + 3 * n] = -1;
  }
  return true;
}

// Reads name, description, dataInfo and then data_1 to data_n in file order, since each check
// relies on the matrices before it. On failure it returns 1 and leaves a partly filled record,
// which atrajReadExt frees.
int readVersion11(TrajectoryRecord* t, AmatReadFile* f, const char* path, AmatMatrixType type,
                  TrajectoryOnline* online) {
  int rc = amatGetNext(f, &t->name);
  if (rc) return 1;
  long nname = t->name.nrow;
  // A trajectory needs the abscissa and at least one signal.
  if (nname < 2) {
    amatSetMessage(
        "Error when reading a trajectory object from file \"%s\",\nbecause matrix \"name\" "
        "does not have at least 2 rows.\n",
        path);
    return 1;
  }
  if (amatGetNext(f, &t->description)) return 1;
  // Descriptions are optional: zero rows are accepted, otherwise there must be one per name.
  if (t->description.nrow != 0 && t->description.nrow != nname) {
    amatSetMessage(
        "Error when reading matrix \"description(%ld,%ld)\" from file \"%s\",\nbecause the "
        "number of rows is different to matrix \"name\" (= %ld rows).\n",
        static_cast<long>(t->description.nrow), static_cast<long>(t->description.ncol), path,
        nname);
    return 1;
  }
  t->info.ncol = 4;
  if (amatGetNext(f, &t->info)) return 1;
  if (t->info.nrow != nname || !t->info.data) {
    amatSetMessage(
        "Error when reading matrix \"dataInfo(%ld,%ld)\" from file \"%s\",\nbecause the "
        "number of rows is different to matrix \"name\" (= %ld rows).\n",
        static_cast<long>(t->info.nrow), static_cast<long>(t->info.ncol), path, nname);
    return 1;
  }
  long ni = t->info.nrow;
  long n = 0;
  for (long i = 0; i < ni; i++) {
    long j = infoAt(t, i, 0);
    // Only the first row may hold 0, the mark for the common abscissa. As there are at least two
    // rows and the second must name a matrix, n ends up at 1 or more and a last data matrix
    // exists.
    long minj = i == 0 ? 0 : 1;
    if (j < minj) {
      amatSetMessage(
          "Error when reading matrix \"dataInfo(%ld,%ld)\" from file \"%s\",\nbecause element "
          "(%ld,1) = %ld, is not valid.\n",
          ni, 4L, path, i + 1, j);
      return 1;
    }
    long ip = infoAt(t, i, 2);
    if (ip < 0 || ip > 4) {
      amatSetMessage(
          "Error when reading matrix \"dataInfo(%ld,%ld)\" from file \"%s\",\nbecause element "
          "dataInfo(%ld,3) = %ld (= interpolation method)\nmust be in the range 0..%ld.\n",
          ni, 4L, path, i + 1, ip, 4L);
      return 1;
    }
    long ex = infoAt(t, i, 3);
    if (ex < -1 || ex > 1) {
      amatSetMessage(
          "Error when reading matrix \"dataInfo(%ld,%ld)\" from file \"%s\",\nbecause element "
          "dataInfo(%ld,4) = %ld (= extrapolation method)\nhas to be in the range -1..%ld.\n",
          ni, 4L, path, i + 1, ex, 1L);
      return 1;
    }
    // The number of matrices is the largest one referred to, not the number of different ones. A
    // first column of 0, 1, 1, 3 gives n = 3, so data_2 is read even though no signal uses it.
    if (j > n) n = j;
  }
  // Every data matrix takes at least a header in the file: a dataInfo that
  // names more matrices than the rest of the file can hold is damaged.
  int64_t left = amatGetBytesLeft(f);
  // This comes before atrajResize so that a damaged number cannot cause a huge allocation. With 50
  // bytes left at most 5 matrices are accepted. A negative count of bytes left skips the test.
  if (left >= 0 && n > left / kMinMatrixBytes) {
    amatSetMessage(
        "Error when reading matrix \"dataInfo(%ld,%ld)\" from file \"%s\",\nbecause it refers "
        "to matrix \"data_%ld\", but the rest of the file cannot hold\n%ld data matrices.\n",
        ni, 4L, path, n, n);
    return 1;
  }
  // atrajResize takes a precision, so the matrix type is mapped back, the reverse of storageType.
  if (atrajResize(t, n,
                  type == realMatrix        ? atrajFloat
                  : type == doubleRowMatrix ? atrajDoubleRow
                                            : atrajDouble))
    return 1;
  for (long k = 0; k < n; k++) {
    bool last = k == n - 1;
    // Taken before the last matrix is read, because atrajUpdate returns to this header to find the
    // new row count. Only the last matrix can grow, as nothing follows it.
    if (last && online) online->headerPos = amatGetPosition(f);
    if (amatGetMatrixAs(f, &t->data[k], type)) return 1;
    // Rows without columns cost no bytes of the file, and have no abscissa.
    if (t->data[k].nrow > 0 && t->data[k].ncol == 0) {
      amatSetMessage(
          "Error when reading matrix \"data_%ld(%ld,%ld)\" from file \"%s\",\nbecause it has "
          "rows but no columns (column 1 is the abscissa).\n",
          k + 1, static_cast<long>(t->data[k].nrow), 0L, path);
      return 1;
    }
    if (last) {
      // Earlier matrices may be empty, but the last one must have elements.
      if (t->data[k].nrow == 0 || t->data[k].ncol == 0) return 1;  // the reader's "zero" text
      // Points just behind the rows read so far, which is where atrajUpdate continues.
      if (online) online->dataPos = amatGetPosition(f);
    }
  }
  // Row 1 with 0 in column 1 is the abscissa of all data matrices; every
  // other row names a column of its data matrix.
  for (long i = 0; i < ni; i++) {
    long j = infoAt(t, i, 0);
    if (j == 0) continue;
    long k = infoAt(t, i, 1);
    // A negative column number only flips the sign of the signal: -3 refers to column 3 and needs
    // a matrix with at least 3 columns.
    long ak = k < 0 ? -k : k;
    const AmatMatrix& d = t->data[j - 1];
    if (ak < 1 || ak > d.ncol) {
      amatSetMessage(
          "Error when reading matrix \"dataInfo(%ld,%ld)\" from file \"%s\",\nbecause element "
          "(%ld,1:2) = [%ld, %ld] references a column of\nmatrix \"data_%d(%ld,%ld)\" which is "
          "outside of the\nmatrix column range\n",
          ni, 4L, path, i + 1, j, ak, static_cast<int>(j), static_cast<long>(d.nrow),
          static_cast<long>(d.ncol));
      return 1;
    }
  }
  return 0;
}

// Version 1.0 (names, data) or a class-less file (first numeric matrix).
int readPlain(TrajectoryRecord* t, AmatReadFile* f, const char* path, AmatMatrixType type,
              bool classless, TrajectoryOnline* online) {
  if (!classless) {
    // Version 1.0 files call this matrix "names", while the record calls it "name". The file's
    // name is set for the read and the record's own is put back afterwards.
    amatFree(&t->name);
    t->name.name = strdup("names");
    t->name.type = charMatrix;
    if (!t->name.name) return storageFailure();
    if (amatGetNext(f, &t->name)) return 1;
    free(t->name.name);
    t->name.name = strdup("name");
    if (!t->name.name) return storageFailure();
    // Without names the data matrix would need no columns at all.
    if (t->name.nrow < 2) {
      amatSetMessage(
          "Error when reading a trajectory object from file \"%s\",\nbecause matrix \"names\" "
          "does not have at least 2 rows.\n",
          path);
      return 1;
    }
  }
  if (atrajResize(t, 1,
                  type == realMatrix        ? atrajFloat
                  : type == doubleRowMatrix ? atrajDoubleRow
                                            : atrajDouble))
    return 1;
  AmatMatrix& d = t->data[0];
  // The record's own name "data_1" is set aside while d.name holds the name used for reading.
  // Every way out below puts it back, so it is neither lost nor freed twice.
  char* keepName = d.name;
  d.name = classless ? nullptr : strdup("data");
  if (!classless && !d.name) {
    d.name = keepName;
    return storageFailure();
  }
  // In version 1.0 name i belongs to column i, so the number of names fixes the number of columns.
  // A class-less file has no names and brings its own column count.
  if (!classless) d.ncol = t->name.nrow > 0 ? t->name.nrow : 0;
  if (online) online->headerPos = amatGetPosition(f);
  int rc = amatGetMatrixAs(f, &d, type);
  if (rc == 0 && online) online->dataPos = amatGetPosition(f);
  // A matrix without rows holds no trajectory (the reader's "zero" text
  // says so); its columns would only cost names and signal records.
  if (rc == 0 && d.nrow == 0) rc = 1;
  // As with the names, one column is the abscissa and at least one more must hold a signal. The
  // message is built before d.name is released because it prints that name.
  if (rc == 0 && d.ncol < 2) {
    amatSetMessage(
        "Error when reading numeric matrix \"%s(%ld,%ld)\" from file \"%s\",\nbecause the "
        "matrix for a trajectory object must have at least\n2 columns.\n",
        str(d.name), static_cast<long>(d.nrow), static_cast<long>(d.ncol), path);
    rc = 1;
  }
  if (rc) {
    free(d.name);
    d.name = keepName;
    return 1;
  }
  if (classless) {
    free(t->title);
    // The string changes owner here and must not be freed in this function; atrajClear releases it
    // with the title.
    t->title = d.name;  // the matrix's name becomes the title
  } else {
    free(d.name);
  }
  d.name = keepName;
  if (classless) {
    // A class-less file has no signal names, so one is generated per column. The test for 2
    // columns above ensures that a last row exists for the width taken below.
    char** rows = amatTextGen("col_", d.ncol);
    if (!rows) return 1;
    amatFree(&t->name);
    t->name.name = strdup("name");
    t->name.type = charMatrix;
    t->name.data = rows;
    t->name.nrow = d.ncol;
    t->name.ncol = static_cast<int32_t>(strlen(rows[d.ncol - 1]));
    // Checked only after the rows are attached to the record, so that freeing the record on
    // failure releases them too.
    if (!t->name.name) return storageFailure();
  }
  if (!impliedInfo(t, t->name.nrow)) return storageFailure();
  return 0;
}

}  // namespace

// Existing contents are overwritten, not freed, so a record in use has to go through atrajClear
// first. On failure the record is left without storage of its own, and a null record counts as
// success.
int atrajInit(TrajectoryRecord* traj, long nData, int precision) {
  if (!traj) return 0;
  // Zeroing comes first so that atrajClear can run after a failure at any later step.
  memset(traj, 0, sizeof *traj);
  amatInit(&traj->name);
  amatInit(&traj->description);
  amatInit(&traj->info);
  traj->npoints = 201;
  if (nData < 0) {
    amatSetMessage("Input argument %s=%ld of function %s must be >= 0.\n", "nData", nData,
                   "atrajInit");
    return 1;
  }
  traj->name.name = strdup("name");
  traj->name.type = charMatrix;
  traj->description.name = strdup("description");
  traj->description.type = charMatrix;
  traj->info.name = strdup("dataInfo");
  traj->info.type = integerMatrix;
  traj->info.ncol = 4;
  // The three copies are tested together, since freeing a null pointer does nothing. The record is
  // cleared before the message is set, so the message is the last thing written.
  if (!traj->name.name || !traj->description.name || !traj->info.name) {
    atrajClear(traj);
    return storageFailure();
  }
  if (atrajResize(traj, nData, precision)) {
    char keep[amatMessageSize];
    // Keeps the reason given by atrajResize while the record is cleared.
    keepMessage(keep);
    atrajClear(traj);
    restoreMessage(keep);
    return 1;
  }
  return 0;
}

TrajectoryRecord* atrajNew(long nData, int precision) {
  TrajectoryRecord* t = static_cast<TrajectoryRecord*>(malloc(sizeof(TrajectoryRecord)));
  if (!t) {
    storageFailure();
    return nullptr;
  }
  if (atrajInit(t, nData, precision)) {
    // Only the struct is left to free, because a failed atrajInit has already released the
    // contents.
    free(t);
    return nullptr;
  }
  return t;
}

// Creates the data matrices of a record that has none yet; it does not grow or shrink an existing
// set. The matrices get a name and a type but no elements. The new array is attached only when
// complete, so a failure leaves the record unchanged.
int atrajResize(TrajectoryRecord* traj, long nDataNew, int precision) {
  if (!traj) return 0;
  if (nDataNew < 0) {
    amatSetMessage("Input argument %s=%ld of function %s must be >= 0.\n", "nDataNew", nDataNew,
                   "atrajResize");
    return 1;
  }
  // Asking for zero matrices does nothing, even when the record already has some.
  if (nDataNew == 0) return 0;
  if (traj->nData != 0) {
    amatSetMessage("traj->nData (=%ld) of function %s must be zero.\n",
                   static_cast<long>(traj->nData), "atrajResize");
    return 1;
  }
  AmatMatrix* d =
      static_cast<AmatMatrix*>(calloc(static_cast<size_t>(nDataNew), sizeof(AmatMatrix)));
  if (!d) return storageFailure();
  AmatMatrixType type = storageType(precision);
  for (long k = 0; k < nDataNew; k++) {
    amatInit(&d[k]);
    char nm[32];
    // Names count from 1 and the array from 0, so data[0] is "data_1".
    snprintf(nm, sizeof nm, "data_%d", static_cast<int>(k + 1));
    d[k].name = strdup(nm);
    d[k].type = type;
    if (!d[k].name) {
      // Entry k holds no storage as its name could not be copied, so only the entries before it
      // are released.
      for (long q = 0; q < k; q++) amatFree(&d[q]);
      free(d);
      return storageFailure();
    }
  }
  traj->data = d;
  traj->nData = static_cast<int32_t>(nDataNew);
  return 0;
}

// Releases everything the record owns but not the record itself. Pointers and counts are reset, so
// the record can be cleared again.
void atrajClear(TrajectoryRecord* traj) {
  if (!traj) return;
  free(traj->title);
  traj->title = nullptr;
  amatFree(&traj->name);
  amatFree(&traj->description);
  amatFree(&traj->info);
  atrajEvalFree(traj);
  for (long k = 0; k < traj->nData; k++) amatFree(&traj->data[k]);
  free(traj->data);
  traj->data = nullptr;
  traj->nData = 0;
}

void atrajFree(TrajectoryRecord* traj) {
  if (!traj) return;
  atrajClear(traj);
  free(traj);
}

// Returns a new record that the caller frees with atrajFree, or null with the message set. The
// online struct is read before it is reset, so it must be zeroed before its first use; a file it
// still follows is closed.
TrajectoryRecord* atrajReadExt(const char* path, int precision, TrajectoryOnline* online) {
  if (online) {
    if (online->file.stream) amatGetClose(&online->file);
    memset(online, 0, sizeof *online);
    online->headerPos = -1;
    online->dataPos = -1;
  }
  // A growing file can be followed only with row storage. With any other precision the caller's
  // struct stays reset, with both positions at -1 and no open file.
  if (precision != atrajDoubleRow) online = nullptr;
  TrajectoryRecord* t = atrajNew(0, precision);
  if (!t) return nullptr;
  AmatMatrixType type = storageType(precision);
  AmatReadFile f;
  int rc = amatGetOpen(path, "Atrajectory", nullptr, &f);
  bool classless = false;
  // Only code 1 leads to a second attempt as a class-less file; other errors end the read at once.
  if (rc == 1) {
    rc = amatGetOpen(path, "NoClass", nullptr, &f);
    classless = true;
  }
  if (rc) {
    atrajFree(t);
    return nullptr;
  }
  int fail = 0;
  if (!classless) {
    // The version string is released below, while the description becomes the title and belongs to
    // the record.
    char* version = amatGetVersion(&f);
    t->title = amatGetDescription(&f);
    // A missing version is treated as an empty string and so ends in the message about the version
    // number.
    const char* v = str(version);
    if (strcmp(v, "1.1") == 0) {
      fail = readVersion11(t, &f, path, type, online);
    } else if (strcmp(v, "1.0") == 0) {
      fail = readPlain(t, &f, path, type, false, online);
    } else {
      amatSetMessage(
          "Error when reading a trajectory object from file \"%s\",\nbecause the version number "
          "(= %s) is not 1.0 or 1.1.\n",
          path, v);
      fail = 1;
    }
    free(version);
  } else {
    fail = readPlain(t, &f, path, type, true, online);
  }
  if (!fail && !checkAbscissa(t, path)) fail = 1;
  if (fail) {
    amatGetClose(&f);
    atrajFree(t);
    // The file was closed through f and never handed over, so the struct must not keep the
    // positions noted during the failed read.
    if (online) memset(online, 0, sizeof *online);
    return nullptr;
  }
  if (online) {
    // The open file passes to the caller's struct and is therefore not closed here. The trajectory
    // is only referred to: the caller still owns it and must keep it while the file is followed.
    online->file = f;
    online->traj = t;
  } else {
    amatGetClose(&f);
  }
  return t;
}

TrajectoryRecord* atrajRead(const char* path, int precision) {
  return atrajReadExt(path, precision, nullptr);
}

// Returns the number of rows added to the last data matrix. The result 0 covers both no new rows
// and a failure; after a failure that ends the following, the file in the struct is closed and
// later calls return 0 at once.
long atrajUpdate(TrajectoryOnline* online) {
  if (!online || !online->file.stream || !online->traj || online->traj->nData < 1) return 0;
  AmatMatrix& m = online->traj->data[online->traj->nData - 1];
  // The row count before the read, needed to count the new rows and to take them back if they are
  // rejected.
  long before = m.rowsDone ? m.rowsDone : m.nrow;
  // Drop the buffered input (the C library keeps it across a seek that
  // lands inside the buffer; flushing an input stream discards it), so that
  // the rewritten header and the new rows are read from the file.
  clearerr(online->file.stream);
  fflush(online->file.stream);
  // Back to the header, whose row count the writer may have raised, while pos below names the end
  // of the rows already read.
  if (fseeko(online->file.stream, static_cast<off_t>(online->headerPos), SEEK_SET) != 0) return 0;
  AmatFilePos pos = online->dataPos;
  int rc = amatGetMatrixAt(&online->file, &m, voidMatrix, &pos);
  // Codes of 4 and more end the following. Smaller ones leave the file open and dataPos unchanged,
  // so the next call tries again from the same place.
  if (rc >= 4) {
    atrajCloseUpdate(online);
    return 0;
  }
  if (rc != 0) return 0;
  AmatFilePos now = amatGetPosition(&online->file);
  if (now < 0) {
    atrajCloseUpdate(online);
    return 0;
  }
  // The new rows are held to the abscissa rules of a whole file: otherwise
  // they are dropped and the file is no longer followed.
  if (!checkAbscissaRows(m, online->traj->nData - 1, before, str(online->file.fileName))) {
    // The cast holds because atrajReadExt fills the struct only for row storage, where each row is
    // a separate block.
    double** rows = static_cast<double**>(m.data);
    for (long i = before; i < m.nrow; i++) {
      free(rows[i]);
      rows[i] = nullptr;
    }
    // Both counts go back, so that the freed rows are no longer reached through the matrix.
    m.nrow = m.rowsDone = static_cast<int32_t>(before);
    atrajCloseUpdate(online);
    return 0;
  }
  // Moved forward only once the rows are accepted. With 100 rows before and 130 now, the result is
  // 30.
  online->dataPos = now;
  return m.nrow - before;
}

// Ends the following without freeing the trajectory, which stays valid with the rows read so far.
void atrajCloseUpdate(TrajectoryOnline* online) {
  if (!online) return;
  amatGetClose(&online->file);
  online->traj = nullptr;
}

// With negative k the whole trajectory is written and the file closed. Otherwise the matrices
// before index k are written, matrix k is opened for rows and the file stays open: the rows follow
// through atrajPutRowR or atrajPutRowD, then atrajWriteEnd with the same k.
int atrajWriteBegin(const char* path, TrajectoryRecord* traj, long k, int format,
                    AmatWriteFile* file) {
  if (!traj || !file) {
    amatSetMessage("Not possible to write a trajectory to file \"%s\": no trajectory given.\n",
                   str(path));
    return 1;
  }
  if (k >= 0 && k >= traj->nData) {
    amatSetMessage(
        "Not possible to write matrix \"data_%ld\" of a trajectory row-wise to file \"%s\",\n"
        "because the trajectory has only %ld data matrices.\n",
        k + 1, str(path), static_cast<long>(traj->nData));
    return 1;
  }
  if (amatPutOpen(path, format, k >= 0 ? binTrans : binNormal, "Atrajectory", "1.1", traj->title,
                  file))
    return 1;
  static const char* const infoComment =
      "\n# Matrix with 4 columns defining the data of the signals:\n#\n# dataInfo(i,1)=    j: name "
      "i data is "
      "stored in matrix \"data_j\".\n#                      (1,1)=0, means that name(1) is used as "
      "abscissa\n#                      for ALL data matrices!\n#\n# dataInfo(i,2)=    k: name i "
      "data is "
      "stored in column abs(k) of matrix\n#                      data_j with sign(k) used as "
      "sign.\n#\n# "
      "dataInfo(i,3)=    0: Linear interpolation of the column data\n#              = 1..4: "
      "Piecewise "
      "convex hermite spline interpolation\n#                      of the column data. Curve is "
      "differentiable upto\n#                      order 1..4. The spline is defined by a "
      "polygon.\n#      "
      "                It touches the polygon in the middle of every segment\n#                    "
      "  and "
      "at the beginning and final point. Between such\n#                      points the spline is "
      "convex. "
      "The polygon is also the\n#                      convex envelope of the spline.\n#\n# "
      "dataInfo(i,4)=   -1: name i is not defined outside of the defined time range\n#             "
      " =    0: "
      "Keep first/last value outside of time range\n#              =    1: Linear interpolation "
      "through "
      "first/last two points outside\n#                      of time range.\n#";
  int fail = amatPutMatrixPlain(file, &traj->name) || amatPutMatrixPlain(file, &traj->description);
  if (!fail) {
    // Names are passed along only when there is exactly one per row of dataInfo; otherwise null is
    // passed, so that no name beyond the end is read.
    const char* const* names =
        traj->name.nrow == traj->info.nrow ? static_cast<char**>(traj->name.data) : nullptr;
    fail = amatPutMatrixComment(file, &traj->info, infoComment, names, 4);
  }
  // The number of matrices written whole. With 3 matrices, k = -1 gives 3; k = 1 gives 1, so
  // data_1 is written here, data_2 row by row and data_3 in atrajWriteEnd.
  long m = k < 0 ? traj->nData : k;
  for (long q = 0; q < m && !fail; q++) fail = amatPutMatrixPlain(file, &traj->data[q]);
  if (!fail && k >= 0) {
    // Only the name, column count and type of this matrix are used; its own rows are not written.
    const AmatMatrix& d = traj->data[k];
    fail = amatPutRinit(file, d.name, d.ncol, d.type);
  }
  if (fail) {
    // The file is closed on failure too, and the message of the failed write survives the closing.
    amatfmt::closeKeepingMessage(file);
    return 1;
  }
  // The result of closing counts as the result of the write.
  if (k < 0) return amatPutClose(file);
  return 0;
}

// Each call adds one row to the matrix opened by atrajWriteBegin, so row must hold as many values
// as that matrix has columns.
int atrajPutRowR(AmatWriteFile* file, const float* row) { return amatPutRfloat(file, row); }

int atrajPutRowD(AmatWriteFile* file, const double* row) { return amatPutRdouble(file, row); }

// Ends the row-wise matrix and writes the matrices after index k, which must be the k given to
// atrajWriteBegin. With a null trajectory no further matrices are written. The file is closed in
// every case.
int atrajWriteEnd(AmatWriteFile* file, TrajectoryRecord* traj, long k) {
  int fail = amatPutRclose(file);
  if (traj) {
    for (long q = k + 1; q < traj->nData && !fail; q++)
      fail = amatPutMatrixPlain(file, &traj->data[q]);
  }
  if (fail) {
    amatfmt::closeKeepingMessage(file);
    return 1;
  }
  return amatPutClose(file);
}

int atrajWrite(const char* path, TrajectoryRecord* traj, int format) {
  AmatWriteFile f;
  // With k = -1 atrajWriteBegin also closes the file, so no atrajWriteEnd follows and the local
  // file struct may go out of scope.
  return atrajWriteBegin(path, traj, -1, format, &f);
}
