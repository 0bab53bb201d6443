// Matrix files read and written by model code.
#include "modelica/matfile.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "files/amat.h"
#include "modelica/strings.h"
#include "modelica/utility.h"
#include "source/matrixop/integerarray.h"
#include "source/matrixop/realarray.h"
#include "source/matrixop/stringarray.h"

namespace {

// A file opened for reading; closed on every way out of the scope (also
// when the model evaluation ends inside it).
struct Reader {
  AmatReadFile file;
  bool open = false;
  Reader() { std::memset(&file, 0, sizeof file); }
  ~Reader() { close(); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  int openFile(const char* fileName) {
    const int ret = amatGetOpen(fileName, "NoClass", nullptr, &file);
    open = ret == 0;
    return ret;
  }
  void close() {
    if (open) amatGetClose(&file);
    open = false;
  }
};

// A matrix record freed on every way out of the scope.
struct Record {
  AmatMatrix m;
  Record() { amatInit(&m); }
  ~Record() { amatFree(&m); }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
};

// A file opened for writing, closed on every way out of the scope.
struct Writer {
  AmatWriteFile file;
  bool open = false;
  Writer() { std::memset(&file, 0, sizeof file); }
  ~Writer() {
    if (open) amatPutClose(&file);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  int openFile(const char* fileName) {
    const int ret =
        amatPutOpen(fileName, amatBinaryFormat, binNormal, nullptr, nullptr, nullptr, &file);
    open = ret == 0;
    return ret;
  }
  int close() {
    open = false;
    return amatPutClose(&file);
  }
};

void openOrFail(Reader& r, const char* fileName) {
  if (r.openFile(fileName) != 0) arrAssertionFailed("ret==0", lastErrorMessage);
}

// Reads matrices into rec until one is named NAME: 0 found, else the read
// result that ended the scan (rec then empty).
int scanFor(Reader& r, const char* name, Record& rec, bool textRows = false) {
  for (;;) {
    amatFree(&rec.m);
    const int ret = textRows ? amatGetMatrix(&r.file, &rec.m, voidMatrix, nullptr, 0)
                             : amatGetNext(&r.file, &rec.m);
    if (ret != 0) return ret;
    if (rec.m.name != nullptr && std::strcmp(rec.m.name, name) == 0) return 0;
  }
}

// Element k (column-major) of a numeric record as a double.
double numberAt(const AmatMatrix& m, long k) {
  switch (m.type) {
    case integerMatrix:
      return static_cast<const int32_t*>(m.data)[k];
    case realMatrix:
      return static_cast<const float*>(m.data)[k];
    default:
      return static_cast<const double*>(m.data)[k];
  }
}

void checkNumeric(const AmatMatrix& m) {
  if (m.type != doubleMatrix && m.type != realMatrix && m.type != integerMatrix)
    arrAssertionFailed(
        "amatrix.type==doubleMatrix || amatrix.type==realMatrix || amatrix.type==integerMatrix",
        "No string matrices allowed");
}

// Row-major copy of a numeric record into R (sizes already those of m).
void fillReal(RealArray r, const AmatMatrix& m) {
  // A matrix without columns may declare any number of rows at no cost in
  // the file: there is nothing to copy, so do not walk its rows.
  if (m.ncol <= 0) return;
  for (int i = 0; i < m.nrow; ++i)
    for (int j = 0; j < m.ncol; ++j)
      r.data[static_cast<long>(i) * m.ncol + j] = numberAt(m, i + static_cast<long>(j) * m.nrow);
}

void checkDims(int ndims, bool textVector) {
  if (textVector) {
    if (!(ndims <= 1 && ndims >= 1))
      arrAssertionFailed("(ndims<=1)&&(ndims>=1)",
                         "Current version can only read scalars and vectors");
  } else if (!(ndims <= 2 && ndims >= 1)) {
    arrAssertionFailed("(ndims<=2)&&(ndims>=1)",
                       "Current version can only read scalars, vectors, and matrices");
  }
}

// The texts read by matReadStringArray outlive the model evaluation. Each
// distinct text is kept once: model code that reads the same matrix at
// every evaluation gets the same texts back instead of new copies, so the
// store grows with the number of distinct texts read, not with the number
// of reads. The texts must not be changed by their users.
std::set<std::string, std::less<>> keptTexts;

char* keepText(const char* text) {
  auto it = keptTexts.find(text);
  if (it == keptTexts.end()) it = keptTexts.emplace(text).first;
  return const_cast<char*>(it->c_str());
}

// Writes one item; false when the write failed.
bool writeItem(AmatWriteFile* file, const char* name, int type, int ndims, va_list* args) {
  AmatMatrix m;
  amatInit(&m);
  m.name = const_cast<char*>(name);
  if (ndims == 0) {
    int i = 0;
    double d = 0.0;
    char* text = nullptr;
    m.nrow = m.ncol = 1;
    switch (type) {
      case matItemInteger:
        i = va_arg(*args, int);
        m.type = integerMatrix;
        m.data = &i;
        return amatPutMatrixPlain(file, &m) == 0;
      case matItemReal:
        d = va_arg(*args, double);
        m.type = doubleMatrix;
        m.data = &d;
        return amatPutMatrixPlain(file, &m) == 0;
      case matItemString:
        text = va_arg(*args, char*);
        m.type = charMatrix;
        m.ncol = text ? static_cast<int32_t>(std::strlen(text)) : 0;
        m.data = &text;
        return amatPutMatrixPad(file, &m, '\0') == 0;
      default:
        return false;
    }
  }
  const ArrayMark mark = arrMark();
  bool ok = false;
  if (type == matItemInteger) {
    const IntegerArray a = IntegerReverseDims(IntegerToMatrix(va_arg(*args, IntegerArray)));
    m.nrow = a.dims[1];  // reversed: the first size is last
    m.ncol = a.dims[0];
    m.type = integerMatrix;
    m.data = a.data;
    ok = amatPutMatrixPlain(file, &m) == 0;
  } else if (type == matItemReal) {
    const RealArray a = RealReverseDims(RealToMatrix(va_arg(*args, RealArray)));
    m.nrow = a.dims[1];
    m.ncol = a.dims[0];
    m.type = doubleMatrix;
    m.data = a.data;
    ok = amatPutMatrixPlain(file, &m) == 0;
  } else if (type == matItemString) {
    // A text matrix holds one text per row: vectors and one-column matrices.
    const StringArray a = StringToMatrix(va_arg(*args, StringArray));
    if (a.dims[1] == 1) {
      m.nrow = a.dims[0];
      m.type = charMatrix;
      for (int k = 0; k < m.nrow; ++k) {
        const int32_t len = a.data[k] ? static_cast<int32_t>(std::strlen(a.data[k])) : 0;
        if (len > m.ncol) m.ncol = len;
      }
      m.data = a.data;
      // Shorter rows are padded with NUL, as a single text is, so that they
      // read back as written (blanks would be read as part of the text).
      ok = amatPutMatrixPad(file, &m, '\0') == 0;
    }
  }
  arrRelease(mark);
  return ok;
}

}  // namespace

RealArray matReadRealMatrix(const char* fileName, const char* matrixName, int rows, int cols) {
  const RealArray result = RealAllocMatrix(rows, cols);
  Reader r;
  openOrFail(r, fileName);
  Record rec;
  if (scanFor(r, matrixName, rec) != 0) arrAssertionFailed("ret<=1", lastErrorMessage);
  if (!(rows == rec.m.nrow && cols == rec.m.ncol))
    arrAssertionFailed("rows==amatrix.nrow && cols==amatrix.ncol", "Matrix dimension incorrect");
  checkNumeric(rec.m);
  fillReal(result, rec.m);
  return result;
}

IntegerArray matReadMatrixSize(const char* fileName, const char* matrixName) {
  const IntegerArray result = IntegerAllocVector(2);
  Reader r;
  openOrFail(r, fileName);
  Record rec;
  if (scanFor(r, matrixName, rec) != 0) arrAssertionFailed("ret<=1", lastErrorMessage);
  result.data[0] = rec.m.nrow;
  result.data[1] = rec.m.ncol;
  return result;
}

StringArray matListMatrices(const char* fileName) {
  int n = 0;
  {
    Reader r;
    openOrFail(r, fileName);
    Record rec;
    for (;;) {
      amatFree(&rec.m);
      if (amatGetNext(&r.file, &rec.m) != 0) break;
      ++n;
    }
  }
  const StringArray result = StringAllocMatrix(n, 2);
  for (int k = 0; k < 2 * n; ++k) result.data[k] = utilAllocateString(0);
  Reader r;
  if (r.openFile(fileName) != 0) return result;
  Record rec;
  for (int k = 0; k < n; ++k) {
    amatFree(&rec.m);
    if (amatGetNext(&r.file, &rec.m) != 0) break;
    result.data[2 * k] = strConcat(rec.m.name, "");
    const char* kind = rec.m.type == integerMatrix                                ? "Integer"
                       : (rec.m.type == realMatrix || rec.m.type == doubleMatrix) ? "Real"
                                                                                  : "Unknown";
    result.data[2 * k + 1] = strConcat(kind, "");
  }
  return result;
}

RealArray matReadRealArray(const char* fileName, const char* matrixName, int ndims) {
  Reader r;
  openOrFail(r, fileName);
  checkDims(ndims, false);
  Record rec;
  if (scanFor(r, matrixName, rec) != 0) arrAssertionFailed("ret<=1", lastErrorMessage);
  checkNumeric(rec.m);
  const RealArray result = RealAllocMatrix(rec.m.nrow, rec.m.ncol);
  fillReal(result, rec.m);
  return ndims == 1 ? RealVector(result) : result;
}

double matReadRealScalar(const char* fileName, const char* matrixName) {
  return RealScalar(matReadRealArray(fileName, matrixName, 2));
}

IntegerArray matReadIntegerArray(const char* fileName, const char* matrixName, int ndims) {
  Reader r;
  openOrFail(r, fileName);
  checkDims(ndims, false);
  Record rec;
  if (scanFor(r, matrixName, rec) != 0) arrAssertionFailed("found", "Read of matrix failed");
  if (rec.m.type != integerMatrix)
    arrAssertionFailed("amatrix.type==integerMatrix", "Integer matrix required");
  const IntegerArray result = IntegerAllocMatrix(rec.m.nrow, rec.m.ncol);
  const int32_t* data = static_cast<const int32_t*>(rec.m.data);
  for (int i = 0; rec.m.ncol > 0 && i < rec.m.nrow; ++i)
    for (int j = 0; j < rec.m.ncol; ++j)
      result.data[static_cast<long>(i) * rec.m.ncol + j] =
          data[i + static_cast<long>(j) * rec.m.nrow];
  return ndims == 1 ? IntegerVector(result) : result;
}

int matReadIntegerScalar(const char* fileName, const char* matrixName) {
  return IntegerScalar(matReadIntegerArray(fileName, matrixName, 2));
}

StringArray matReadStringArray(const char* fileName, const char* matrixName, int ndims) {
  Reader r;
  openOrFail(r, fileName);
  checkDims(ndims, true);
  Record rec;
  if (scanFor(r, matrixName, rec, true) != 0) arrAssertionFailed("ret<=1", lastErrorMessage);
  if (rec.m.type != charMatrix)
    arrAssertionFailed("amatrix.type==charMatrix", "Only string matrices allowed");
  const StringArray result = StringAllocVector(rec.m.nrow);
  char** rows = static_cast<char**>(rec.m.data);
  for (int i = 0; i < rec.m.nrow; ++i) result.data[i] = keepText(rows && rows[i] ? rows[i] : "");
  return StringVector(result);
}

char* matReadStringScalar(const char* fileName, const char* matrixName) {
  return StringScalar(matReadStringArray(fileName, matrixName, 1));
}

int matWriteItems(const char* fileName, int n, ...) {
  Writer w;
  if (w.openFile(fileName) != 0) arrAssertionFailed("false", "failed to open output file");
  va_list args;
  va_start(args, n);
  for (int k = 0; k < n; ++k) {
    const char* name = va_arg(args, const char*);
    const int type = va_arg(args, int);
    const int ndims = va_arg(args, int);
    if (ndims < 0 || ndims > 2) {
      va_end(args);
      arrAssertionFailed("ndims>=0 && ndims<=2",
                         "Current version can only write scalars, vectors and matrices");
    }
    if (!writeItem(&w.file, name, type, ndims, &args)) {
      va_end(args);
      arrAssertionFailed("ret==0", "Write of matrix must succeed");
    }
  }
  va_end(args);
  return w.close();
}

int matWriteRealMatrix(const char* fileName, const char* matrixName, RealArray matrix, int append) {
  if (matrix.ndims != 2) arrAssertionFailed("mat.ndims==2", "Only writing of matrices");
  const ArrayMark mark = arrMark();
  const RealArray columns = RealReverseDims(matrix);
  AmatMatrix m;
  amatInit(&m);
  m.name = const_cast<char*>(matrixName);
  m.nrow = matrix.dims[0];
  m.ncol = matrix.dims[1];
  m.type = doubleMatrix;
  m.data = columns.data;
  if (!append) {
    const int ret = amatWriteOne(fileName, amatBinaryFormat, &m);
    arrRelease(mark);
    return ret == 0 ? 1 : 0;
  }
  // Every matrix of the old file but one of the same name, in file order.
  struct Kept {
    std::vector<AmatMatrix> list;
    ~Kept() {
      for (AmatMatrix& k : list) amatFree(&k);
    }
  } kept;
  {
    Reader r;
    if (r.openFile(fileName) == 0) {
      for (;;) {
        AmatMatrix next;
        amatInit(&next);
        const int ret = amatGetNext(&r.file, &next);
        if (ret != 0) {
          amatFree(&next);
          if (ret == 3) break;  // the end of the file
          arrRelease(mark);
          return 0;  // the old file cannot be read whole: keep it as it is
        }
        if (next.name != nullptr && std::strcmp(next.name, matrixName) == 0) {
          amatFree(&next);
          continue;
        }
        kept.list.push_back(next);
      }
    }
  }
  // The new file beside the old one, renamed over it when complete.
  const std::string temporary = std::string(fileName) + ".tmp";
  bool ok = false, created = false;
  {
    Writer w;
    if (w.openFile(temporary.c_str()) == 0) {
      ok = created = true;
      for (const AmatMatrix& k : kept.list)
        if (ok) ok = amatPutMatrixPlain(&w.file, &k) == 0;
      if (ok) ok = amatPutMatrixPlain(&w.file, &m) == 0;
      if (w.close() != 0) ok = false;
    }
  }
  arrRelease(mark);
  if (ok && std::rename(temporary.c_str(), fileName) == 0) return 1;
  if (created) std::remove(temporary.c_str());
  return 0;
}
