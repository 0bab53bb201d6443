// Result file: the description of what is stored (built in the variable
// table's result trajectory), the file with data_1 written whole and data_2
// written row by row at every output point and event, and its closing.
#include "files/result.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "driver/msg.h"
#include "dsblock/dsblock.h"
#include "dsblock/work.h"
#include "files/atraj.h"
#include "files/shareinfo.h"
#include "files/vartab.h"
#include "integration/drvcommon.h"

int resultStoreOpen = 0;
ResultState resultState = {};

namespace {

AmatWriteFile resultFile;

// The name of the time row; a non-const text because the name matrix lends
// its rows, which are never freed through it.
char timeName[] = "Time";
char indexName[] = "Index";
char timeDescription[] = "Time in [s]";

const double* resultRow() { return workDOrNull(driverCommon.posRow); }
const double* preEventRow() { return workDOrNull(driverCommon.posPre); }
const double* parameters() { return workDOrNull(parameterVector.dp); }

// Whether the category of the record that holds the values is stored.
bool categoryStored(int category) {
  const ExperimentCommon& e = experimentCommon;
  switch (category) {
    case rvParameter:
      return true;
    case rvState:
      return e.lx != 0;
    case rvDerivative:
      return e.lxd != 0;
    case rvOutput:
      return e.ly != 0;
    case rvInput:
      return e.lu != 0;
    case rvAuxiliary:
      return e.lw != 0;
    default:
      return false;  // time and indicator signals
  }
}

// Whether the attribute word lets a record be stored by itself.
bool attributesAllow(int attributes) {
  const int mark = attributes & rvStoreMask;
  if (mark == rvNeverStored) return false;
  if (mark == rvPerformance) return experimentCommon.lperf != 0;
  return true;
}

// A record stored by itself (non-alias, category and attributes allow it).
bool storedByItself(const RunVariable& r) {
  return r.category != rvAlias && attributesAllow(r.attributes) && categoryStored(r.category);
}

// The record that holds the values of record i (itself, or an alias's
// target), or -1 when record i is not selected for the result.
int selectedHolder(int i) {
  const RunVariable& r = vartab.runVariables[i];
  if (r.category != rvAlias) return storedByItself(r) ? i : -1;
  // An alias needs la and its own attribute word's consent; its target's
  // attribute word does not matter (a hidden target comes in through it).
  if (!experimentCommon.la || !attributesAllow(r.attributes)) return -1;
  const int target = vartabAliasTarget(i);
  if (target <= 0) return -1;  // unresolved
  return categoryStored(vartab.runVariables[target].category) ? target : -1;
}

// Gives record `holder` its column: data_1 for a constant (value written
// into both rows of data_1), data_2 for a time-varying one (its element is
// appended to the column list).
void assignColumn(int holder, int* next1, int* next2, AmatMatrix* data1, int prec) {
  RunVariable& h = vartab.runVariables[holder];
  if (!h.isConstant) {
    h.storageKind = 2;
    h.resultColumn = (*next2)++;
    vartab.columnList[h.resultColumn - 2] = h.elementIndex;
    return;
  }
  h.storageKind = 1;
  h.resultColumn = (*next1)++;
  double value = 0.0;
  const double* src = h.category == rvParameter ? parameters() : resultRow();
  if (src) value = src[h.elementIndex];
  const int rows = data1->nrow;
  for (int row = 0; row < rows; ++row) {
    const long at = row + static_cast<long>(h.resultColumn - 1) * rows;
    if (prec)
      static_cast<double*>(data1->data)[at] = value;
    else
      static_cast<float*>(data1->data)[at] = static_cast<float>(value);
  }
}

void setInfo(int row, int nvar, int matrix, int column, int extrapolation) {
  int32_t* info = vartab.dataInfo;
  info[row] = matrix;
  info[row + nvar] = column;
  info[row + 2 * nvar] = 0;
  info[row + 3 * nvar] = extrapolation;
}

int longestRow(char** rows, int n) {
  size_t longest = 0;
  for (int i = 0; i < n; ++i)
    if (rows[i] && std::strlen(rows[i]) > longest) longest = std::strlen(rows[i]);
  return static_cast<int>(longest);
}

// Releases the data of a data matrix and leaves it empty with its name.
void emptyData(AmatMatrix* m) {
  std::free(m->data);
  m->data = nullptr;
  m->nrow = 0;
  m->ncol = 0;
}

void freeBuffers() {
  std::free(resultState.rowFloat);
  std::free(resultState.rowDouble);
  resultState.rowFloat = nullptr;
  resultState.rowDouble = nullptr;
}

// Appends [T, row(column list)] to data_2.
int putRow(const double* row) {
  ResultState& s = resultState;
  const int32_t* list = vartab.columnList;
  int rc;
  if (s.precision) {
    s.rowDouble[0] = row[0];
    for (int c = 1; c < s.nres; ++c) s.rowDouble[c] = row[list[c - 1]];
    rc = atrajPutRowD(&resultFile, s.rowDouble);
  } else {
    s.rowFloat[0] = static_cast<float>(row[0]);
    for (int c = 1; c < s.nres; ++c) s.rowFloat[c] = static_cast<float>(row[list[c - 1]]);
    rc = atrajPutRowR(&resultFile, s.rowFloat);
  }
  if (rc != 0) {
    s.writeFailed = 1;
    msgPrint(2, lastErrorMessage);
    return 1;
  }
  ++s.rowsWritten;
  return 0;
}

}  // namespace

TrajectoryRecord* resDescribe(int* nres, const int32_t** columnList, int inputHandle) {
  const ExperimentCommon& e = experimentCommon;
  const int prec = e.lprec ? 1 : 0;
  if (!vartab.runVariables || !vartab.resultAllocated || vartab.result.nData < 2) {
    msgPrint(2, "Not enough storage for result data\n");
    return nullptr;
  }
  resClearDescription();

  // Counting pass.
  const int nrec = vartab.next;
  for (int i = 1; i < nrec; ++i) {
    RunVariable& r = vartab.runVariables[i];
    if (r.category != rvAlias) {
      r.resultColumn = 0;
      r.storageKind = 0;
    }
  }
  int n1 = 0, n2 = 0, nvar = 1;
  {
    // A target hidden by its attribute word is counted once, through its
    // first alias; the marks are undone below.
    for (int i = 1; i < nrec; ++i) {
      const int holder = selectedHolder(i);
      if (holder < 0) continue;
      ++nvar;
      RunVariable& h = vartab.runVariables[holder];
      const bool counted = holder == i || (!storedByItself(h) && h.storageKind == 0);
      if (!counted) continue;
      if (holder != i) h.storageKind = -1;
      if (h.isConstant)
        ++n1;
      else
        ++n2;
    }
    for (int i = 1; i < nrec; ++i)
      if (vartab.runVariables[i].storageKind == -1) vartab.runVariables[i].storageKind = 0;
  }
  if (nvar > vartab.nrec) {
    msgPrint(2, "Not enough storage for result data\n");
    return nullptr;
  }

  TrajectoryRecord* traj = &vartab.result;
  AmatMatrix* data1 = &traj->data[0];
  AmatMatrix* data2 = &traj->data[1];
  const AmatMatrixType type = prec ? doubleMatrix : realMatrix;
  data1->type = type;
  data2->type = type;
  if (n1 > 0) {
    const int rows = e.StartTime < e.StopTime ? 2 : 1;
    const size_t count = static_cast<size_t>(rows) * (n1 + 1);
    void* data = std::calloc(count, prec ? sizeof(double) : sizeof(float));
    if (!data) {
      msgPrint(2, "Not enough storage for result data\n");
      return nullptr;
    }
    data1->data = data;
    data1->nrow = rows;
    data1->ncol = n1 + 1;
    for (int row = 0; row < rows; ++row) {
      const double t = row == 0 ? e.StartTime : e.StopTime;
      if (prec)
        static_cast<double*>(data)[row] = t;
      else
        static_cast<float*>(data)[row] = static_cast<float>(t);
    }
  }
  data2->nrow = 0;
  data2->ncol = n2 + 1;

  // Row 0: the time (or the index of an indexed input-signal file).
  char** names = vartab.resultNames;
  char** descriptions = vartab.resultDescriptions;
  names[0] = inputHandle ? indexName : timeName;
  descriptions[0] = timeDescription;
  setInfo(0, nvar, 0, 1, -1);

  // First pass: names and descriptions of every selected record; columns
  // of the records stored by themselves.
  int next1 = 2, next2 = 2, k = 1;
  for (int i = 1; i < nrec; ++i) {
    if (selectedHolder(i) < 0) continue;
    RunVariable& r = vartab.runVariables[i];
    names[k] = r.name;
    descriptions[k] = r.description;
    if (r.category != rvAlias) {
      assignColumn(i, &next1, &next2, data1, prec);
      setInfo(k, nvar, r.storageKind, r.resultColumn, r.storageKind == 2 ? -1 : 0);
    }
    ++k;
  }
  // Second pass: the aliases point at their target's column with their sign;
  // a target not stored by itself gets its column here, once.
  k = 1;
  for (int i = 1; i < nrec; ++i) {
    const int holder = selectedHolder(i);
    if (holder < 0) continue;
    if (holder != i) {
      RunVariable& h = vartab.runVariables[holder];
      if (h.storageKind == 0) assignColumn(holder, &next1, &next2, data1, prec);
      const int sign = vartab.runVariables[i].aliasSign < 0 ? -1 : 1;
      setInfo(k, nvar, h.storageKind, sign * h.resultColumn, h.storageKind == 2 ? -1 : 0);
    }
    ++k;
  }

  amatSet(traj->name.name, nvar, longestRow(names, nvar), charMatrix, names, &traj->name);
  amatSet(traj->description.name, nvar, longestRow(descriptions, nvar), charMatrix, descriptions,
          &traj->description);
  amatSet(traj->info.name, nvar, 4, integerMatrix, vartab.dataInfo, &traj->info);
  vartab.nResultNames = nvar;
  vartab.nResultColumns = n2 + 1;
  *nres = n2 + 1;
  if (columnList) *columnList = vartab.columnList;
  return traj;
}

void resClearDescription() {
  if (!vartab.resultAllocated) return;
  TrajectoryRecord* traj = &vartab.result;
  AmatMatrix* lent[3] = {&traj->name, &traj->description, &traj->info};
  for (AmatMatrix* m : lent) {
    m->nrow = 0;
    m->ncol = 0;
    m->data = nullptr;
  }
  for (int q = 0; q < traj->nData; ++q) emptyData(&traj->data[q]);
}

namespace {

// The lock this run holds on its result file while it writes it (-1: none).
// Another run refuses to remove or write a file whose lock it cannot take.
int resultLock = -1;

void releaseLock() {
  if (resultLock >= 0) close(resultLock);
  resultLock = -1;
}

// Takes the lock of result file NAME before it is written. 0, or 1 with the
// message printed: the file is a pipe or a socket (a result file is
// rewritten after every row, so it must be a file that can be positioned),
// or another run holds its lock. Nothing is written or truncated here.
int lockResultFile(const char* name) {
  struct stat st;
  const bool exists = stat(name, &st) == 0;
  if (exists && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
    msgPrintf(2,
              "The result file \"%s\" is a pipe or a socket. The result file is rewritten\n"
              "after every row: give the name of a regular file (or of a device such as\n"
              "/dev/null).\n",
              name);
    return 1;
  }
  if (exists && !S_ISREG(st.st_mode)) return 0;  // a device: no lock
  const int fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return 0;  // the writer says why it cannot be opened
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    close(fd);
    msgPrintf(2,
              "The result file \"%s\" is being written by another run.\n"
              "This run does not write it: wait until the other run has ended, or give\n"
              "this run another result file.\n",
              name);
    return 1;
  }
  resultLock = fd;
  return 0;
}

// True when the stream writes the file that the lock was taken on.
bool lockedFileIsWritten(FILE* stream) {
  if (resultLock < 0 || !stream) return true;
  struct stat a, b;
  if (fstat(resultLock, &a) != 0 || fstat(fileno(stream), &b) != 0) return true;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

int resOpen(const char* name, int inputHandle) {
  const ExperimentCommon& e = experimentCommon;
  ResultState& s = resultState;
  resClose();
  int nres = 0;
  TrajectoryRecord* traj = resDescribe(&nres, nullptr, inputHandle);
  if (!traj) return 1;
  s.nres = nres;
  s.precision = e.lprec ? 1 : 0;
  s.rowsWritten = 0;
  s.writeFailed = 0;
  s.rowFloat = static_cast<float*>(std::calloc(nres, sizeof(float)));
  s.rowDouble = static_cast<double*>(std::calloc(nres, sizeof(double)));
  if (!s.rowFloat || !s.rowDouble) {
    msgPrint(2, "Not enough storage for work arrays\n");
    freeBuffers();
    resClearDescription();
    return 1;
  }
  if (e.lres == 0) {
    resultStoreOpen = 1;
    resClearDescription();
    return 0;
  }
  if (lockResultFile(name) != 0) {
    freeBuffers();
    resClearDescription();
    return 1;
  }
  if (atrajWriteBegin(name, traj, 1, e.lform ? amatBinaryFormat : amatTextFormat, &resultFile) !=
      0) {
    msgPrint(2, lastErrorMessage);
    releaseLock();
    freeBuffers();
    resClearDescription();
    return 1;
  }
  if (!lockedFileIsWritten(resultFile.stream)) {
    // Another program replaced the file between the lock and the opening.
    msgPrintf(2, "The result file \"%s\" was replaced by another program while it was opened.\n",
              name);
    amatPutClose(&resultFile);
    releaseLock();
    freeBuffers();
    resClearDescription();
    return 1;
  }
  resultStoreOpen = 1;
  s.fileOpen = 1;
  return 0;
}

int resFirstUnstorableState(const double* x, int n) {
  const double limit = experimentCommon.lprec == 1 ? DBL_MAX : FLT_MAX;
  for (int i = 0; x && i < n; ++i)
    if (!(std::fabs(x[i]) <= limit)) return i;
  return -1;
}

int resWriteRow() {
  const ResultState& s = resultState;
  const DriverCommon& d = driverCommon;
  const int request = d.outputRequest;
  if (experimentCommon.lres == 0 || request == 0 || !s.fileOpen) return 0;
  if (s.writeFailed) return 1;
  const double* row = resultRow();
  if (!row) return 0;
  // A row whose states cannot be stored is left out: the driver ends the
  // run at the first such state with its error, and the last row that the
  // end of such a run writes would carry them.
  auto storable = [&](int posX) { return resFirstUnstorableState(workDOrNull(posX), d.NX) < 0; };
  if (request == 2) {
    const double* pre = preEventRow();
    if (pre && storable(d.posPreX) && putRow(pre) != 0) return 1;
  }
  return storable(d.posRowX) ? putRow(row) : 0;
}

void resClose() {
  ResultState& s = resultState;
  freeBuffers();
  if (s.fileOpen) {
    s.fileOpen = 0;
    if (atrajWriteEnd(&resultFile, &vartab.result, 1) != 0) msgPrint(2, lastErrorMessage);
  }
  releaseLock();
  resClearDescription();
}

void resEnableReport() { resultState.reportEnabled = 1; }

int resSendRealtime(int withParameters, const double* peerData, int* status) {
  (void)peerData;
  ResultState& s = resultState;
  const double* row = resultRow();
  if (s.rowDouble && row) {
    s.rowDouble[0] = row[0];
    for (int c = 1; c < s.nres; ++c) s.rowDouble[c] = row[vartab.columnList[c - 1]];
  }
  // The realtime exchange of this system always refuses (no realtime
  // interface is available), with or without parameters.
  if (status) *status = 0;
  (void)withParameters;
  return 2;
}

void resReset() {
  ResultState& s = resultState;
  if (s.fileOpen) {
    amatPutClose(&resultFile);
    s.fileOpen = 0;
  }
  releaseLock();
  freeBuffers();
  s = ResultState{};
  resultStoreOpen = 0;
  resultFile = AmatWriteFile{};
}
