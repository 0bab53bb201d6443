// Matrix file writer: text layout ("#1", fixed number formats and line
// breaks) and binary level-4 layout, whole matrices or row by row.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "files/amat.h"
#include "files/amatfmt.h"

using namespace amatfmt;

namespace {

const char* nameOf(const AmatWriteFile* f) { return f->fileName ? f->fileName : "stdout"; }
const char* str(const char* s) { return s ? s : ""; }

// A small output buffer in front of the stream so that numbers are formatted
// into memory and written in large blocks.
struct Out {
  FILE* f;
  size_t n = 0;
  bool failed = false;
  int err = 0;
  char buf[1 << 16];
  explicit Out(FILE* s) : f(s) {}
  void flush() {
    if (n && !failed) {
      if (fwrite(buf, 1, n, f) != n) {
        failed = true;
        err = errno;
      }
    }
    n = 0;
  }
  // Room for at least k more characters.
  char* room(size_t k) {
    if (n + k > sizeof buf) flush();
    return buf + n;
  }
  void put(const char* s, size_t len) {
    if (len > sizeof buf / 2) {
      flush();
      if (!failed && fwrite(s, 1, len, f) != len) {
        failed = true;
        err = errno;
      }
      return;
    }
    memcpy(room(len), s, len);
    n += len;
  }
  void puts(const char* s) { put(s, strlen(s)); }
  // One line of a text file: a line end inside s (a name read from a binary
  // file may hold one) would split the line and break the row count, so CR
  // and LF are written as blanks.
  void putLine(const char* s) {
    for (const char* p = s; *p; p++) putc(*p == '\n' || *p == '\r' ? ' ' : *p);
  }
  void putc(char c) {
    *room(1) = c;
    n++;
  }
  void blanks(int k) {
    while (k > 0) {
      int c = k > 64 ? 64 : k;
      memset(room(static_cast<size_t>(c)), ' ', static_cast<size_t>(c));
      n += static_cast<size_t>(c);
      k -= c;
    }
  }
  // true when everything reached the stream without error
  bool finish() {
    flush();
    if (!failed && ferror(f)) {
      failed = true;
      err = errno ? errno : EIO;
    }
    return !failed;
  }
};

// Largest row length of a text matrix (absent rows count as empty).
long longestRow(const AmatMatrix* m) {
  long w = 0;
  char** rows = static_cast<char**>(m->data);
  if (!rows) return 0;
  for (long i = 0; i < m->nrow; i++) {
    if (rows[i]) {
      long l = static_cast<long>(strlen(rows[i]));
      if (l > w) w = l;
    }
  }
  return w;
}

double elementAsDouble(const AmatMatrix* m, long i, long j) {
  long nr = m->nrow;
  switch (m->type) {
    case integerMatrix:
      return static_cast<const int32_t*>(m->data)[i + j * nr];
    case realMatrix:
      return static_cast<const float*>(m->data)[i + j * nr];
    case doubleMatrix:
      return static_cast<const double*>(m->data)[i + j * nr];
    case doubleRowMatrix:
      return static_cast<double* const*>(m->data)[i][j];
    default:
      return 0.0;
  }
}

bool integral(double v) { return std::isfinite(v) && v == std::trunc(v); }

int digitsOf(int64_t a) {
  int d = 1;
  while (a >= 10) {
    a /= 10;
    d++;
  }
  return d;
}

void rowComment(Out& o, const char* const* rowComments, long i, int indent) {
  if (!rowComments) return;
  if (indent > 0) {
    o.blanks(indent - 1);
    o.put("# ", 2);
  }
  o.puts(str(rowComments[i]));
}

void textInteger(Out& o, const AmatMatrix* m, const char* const* rc, int indent) {
  const int32_t* d = static_cast<const int32_t*>(m->data);
  long nr = m->nrow, nc = m->ncol;
  int64_t amax = 0;
  bool neg = false;
  for (long k = 0; k < nr * nc; k++) {
    int64_t v = d[k];
    if (v < 0) {
      neg = true;
      v = -v;
    }
    if (v > amax) amax = v;
  }
  int w = digitsOf(amax) + (neg ? 1 : 0);
  for (long i = 0; i < nr; i++) {
    for (long j = 0; j < nc; j++) {
      char* p = o.room(32);
      p[0] = ' ';
      o.n += 1 + static_cast<size_t>(formatLongWidth(p + 1, d[i + j * nr], w));
      if ((j + 1) % 7 == 0 && j + 1 < nc) o.put("\n    ", 5);
    }
    rowComment(o, rc, i, indent);
    o.putc('\n');
  }
}

// A value that is not a number is written as "NaN", an infinite one as
// "Inf" or "-Inf", right-aligned in the field of WIDTH characters (the
// leading blank included): every reader of numbers (this system's, the C
// library, numpy, MATLAB) takes them back as they were, where a clipped
// largest number would pass for a value. Returns 0 for a finite value.
int putNonFinite(char* p, double v, int width) {
  if (std::isfinite(v)) return 0;
  const char* word = std::isnan(v) ? "NaN" : v < 0 ? "-Inf" : "Inf";
  const int n = static_cast<int>(strlen(word));
  memset(p, ' ', static_cast<size_t>(width - n));
  memcpy(p + width - n, word, static_cast<size_t>(n));
  return width;
}

void textReal(Out& o, const AmatMatrix* m, const char* const* rc, int indent) {
  const float* d = static_cast<const float*>(m->data);
  long nr = m->nrow, nc = m->ncol;
  for (long i = 0; i < nr; i++) {
    for (long j = 0; j < nc; j++) {
      double v = d[i + j * nr];
      char* p = o.room(40);
      if (const int k = putNonFinite(p, v, 15)) {
        o.n += static_cast<size_t>(k);
        if ((j + 1) % 5 == 0 && j + 1 < nc) o.put("\n    ", 5);
        continue;
      }
      if (integral(v) && v >= -100000.0 && v <= 100000.0) {
        p[0] = ' ';
        int k = 1 + formatLongWidth(p + 1, static_cast<int64_t>(v), 7);
        memset(p + k, ' ', 7);
        o.n += static_cast<size_t>(k + 7);
      } else {
        p[0] = ' ';
        o.n += 1 + static_cast<size_t>(formatEWidth(p + 1, v, 7, 14));
      }
      if ((j + 1) % 5 == 0 && j + 1 < nc) o.put("\n    ", 5);
    }
    rowComment(o, rc, i, indent);
    o.putc('\n');
  }
}

// Returns false when the column widths cannot be allocated.
bool textDouble(Out& o, const AmatMatrix* m, const char* const* rc, int indent) {
  long nr = m->nrow, nc = m->ncol;
  int* width = static_cast<int*>(malloc((nc > 0 ? static_cast<size_t>(nc) : 1) * sizeof(int)));
  if (!width) return false;
  for (long j = 0; j < nc; j++) {
    int w = 0;
    for (long i = 0; i < nr; i++) {
      double v = elementAsDouble(m, i, j);
      if (!integral(v) || std::fabs(v) >= 1e7) {
        w = -1;
        break;
      }
      int dg = digitsOf(static_cast<int64_t>(std::fabs(v)));
      if (dg > w) w = dg;
    }
    width[j] = w;  // -1: no integer width
  }
  for (long i = 0; i < nr; i++) {
    int count = 0;
    for (long j = 0; j < nc; j++) {
      double v = elementAsDouble(m, i, j);
      char* p = o.room(48);
      p[0] = ' ';
      if (width[j] > 0) {
        o.n +=
            1 + static_cast<size_t>(formatLongWidth(p + 1, static_cast<int64_t>(v), width[j] + 1));
        count += width[j] + 2;
      } else {
        if (const int k = putNonFinite(p, v, 24)) {
          o.n += static_cast<size_t>(k);
        } else if (integral(v) && v >= -100000.0 && v <= 100000.0) {
          int k = 1 + formatLongWidth(p + 1, static_cast<int64_t>(v), 7);
          memset(p + k, ' ', 16);
          o.n += static_cast<size_t>(k + 16);
        } else {
          o.n += 1 + static_cast<size_t>(formatEWidth(p + 1, v, 15, 23));
        }
        count += 24;
      }
      if (count >= 71 && j + 1 < nc) {
        o.putc('\n');
        count = 0;
      }
    }
    rowComment(o, rc, i, indent);
    o.putc('\n');
  }
  free(width);
  return true;
}

int writeFailure(const AmatWriteFile* f, const AmatMatrix* m, int err) {
  amatSetMessage("Error when writing matrix \"%s(%ld,%ld)\" to file \"%s\":\n%s\n", str(m->name),
                 static_cast<long>(m->nrow), static_cast<long>(m->ncol), nameOf(f),
                 systemText(err ? err : EIO));
  return 1;
}

int putText(AmatWriteFile* f, const AmatMatrix* m, const char* comment, const char* const* rc,
            int indent) {
  Out o(f->stream);
  if (comment && comment[0]) {
    o.puts(comment);
    o.putc('\n');
  }
  const char* word = textTypeWord(m->type);
  long nrow = m->nrow < 0 ? 0 : m->nrow;
  long ncol = m->ncol < 0 ? 0 : m->ncol;
  if (m->type == charMatrix) ncol = longestRow(m);
  if (m->type != charMatrix && nrow * ncol > 0 && !m->data) nrow = 0;
  char decl[160];
  int dl = snprintf(decl, sizeof decl, "%s %s(%ld,%ld)\n", word, str(m->name), nrow, ncol);
  if (dl < 0 || dl >= static_cast<int>(sizeof decl)) {
    o.puts(word);
    o.putc(' ');
    o.puts(str(m->name));
    dl = snprintf(decl, sizeof decl, "(%ld,%ld)\n", nrow, ncol);
  }
  o.put(decl, static_cast<size_t>(dl));
  if (m->type == charMatrix) {
    // Absent rows (or no row array at all) are written as empty lines, so
    // the declared row count always holds.
    char** rows = static_cast<char**>(m->data);
    for (long i = 0; i < nrow; i++) {
      if (rows && rows[i]) o.putLine(rows[i]);
      o.putc('\n');
    }
  } else if (nrow > 0 && ncol > 0) {
    AmatMatrix v = *m;
    v.nrow = static_cast<int32_t>(nrow);
    v.ncol = static_cast<int32_t>(ncol);
    if (m->type == integerMatrix) {
      textInteger(o, &v, rc, indent);
    } else if (m->type == realMatrix) {
      textReal(o, &v, rc, indent);
    } else if (!textDouble(o, &v, rc, indent)) {
      o.finish();
      amatSetMessage("Error when writing matrix \"%s(%ld,%ld)\" to file \"%s\":\n%s\n",
                     str(m->name), nrow, ncol, nameOf(f), "not enough memory\n");
      return 1;
    }
  }
  o.putc('\n');
  if (!o.finish()) return writeFailure(f, m, o.err);
  return 0;
}

int putBinary(AmatWriteFile* f, const AmatMatrix* m, char pad) {
  Out o(f->stream);
  long nrow = m->nrow < 0 ? 0 : m->nrow;
  long ncol = m->ncol < 0 ? 0 : m->ncol;
  if (m->type == charMatrix) ncol = longestRow(m);
  if (m->type != charMatrix && !m->data) nrow = 0;
  bool trans = f->bstruct == binTrans;
  int32_t* h = f->rowHeader;
  h[hType] = typeWordFor(m->type);
  h[hRows] = static_cast<int32_t>(trans ? ncol : nrow);
  h[hCols] = static_cast<int32_t>(trans ? nrow : ncol);
  h[hImag] = 0;
  const char* name = str(m->name);
  h[hNameLen] = static_cast<int32_t>(strlen(name) + 1);
  unsigned char hb[headerBytes];
  encodeHeader(h, hb);
  o.put(reinterpret_cast<const char*>(hb), headerBytes);
  o.put(name, strlen(name) + 1);
  if (m->type == charMatrix) {
    char** rows = static_cast<char**>(m->data);
    long* len =
        static_cast<long*>(malloc((nrow > 0 ? static_cast<size_t>(nrow) : 1) * sizeof(long)));
    if (!len) {
      o.finish();
      amatSetMessage("Error when writing matrix \"%s(%ld,%ld)\" to file \"%s\":\n%s\n", name, nrow,
                     ncol, nameOf(f), "not enough memory\n");
      return 1;
    }
    for (long i = 0; i < nrow; i++)
      len[i] = (rows && rows[i]) ? static_cast<long>(strlen(rows[i])) : 0;
    if (!trans) {
      for (long c = 0; c < ncol; c++) {
        for (long i = 0; i < nrow; i++) {
          *o.room(1) = c < len[i] ? rows[i][c] : pad;
          o.n++;
        }
      }
    } else {
      for (long i = 0; i < nrow; i++) {
        if (len[i]) o.put(rows[i], static_cast<size_t>(len[i]));
        for (long c = len[i]; c < ncol; c++) o.putc(pad);
      }
    }
    free(len);
  } else if (nrow > 0 && ncol > 0) {
    size_t es = m->type == doubleMatrix || m->type == doubleRowMatrix ? 8 : 4;
    if (m->type == doubleRowMatrix) {
      double* const* rows = static_cast<double* const*>(m->data);
      if (trans) {
        for (long i = 0; i < nrow; i++) o.put(reinterpret_cast<const char*>(rows[i]), es * ncol);
      } else {
        for (long j = 0; j < ncol; j++)
          for (long i = 0; i < nrow; i++) {
            memcpy(o.room(8), &rows[i][j], 8);
            o.n += 8;
          }
      }
    } else if (!trans) {
      o.put(static_cast<const char*>(m->data), es * static_cast<size_t>(nrow) * ncol);
    } else {
      const char* d = static_cast<const char*>(m->data);
      for (long i = 0; i < nrow; i++)
        for (long j = 0; j < ncol; j++) {
          memcpy(o.room(es), d + (i + j * nrow) * es, es);
          o.n += es;
        }
    }
  }
  if (!o.finish()) return writeFailure(f, m, o.err);
  return 0;
}

// The asynchronous signals (everything but the faults raised by the
// instruction that runs), blocked while a row and its count are written.
const sigset_t& appendSignals() {
  static sigset_t set;
  static bool ready = false;
  if (!ready) {
    sigfillset(&set);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigdelset(&set, s);
    ready = true;
  }
  return set;
}

// Writes all N bytes of P at offset AT; 0, or the errno of the failure.
int writeAt(int fd, const char* p, size_t n, AmatFilePos at) {
  while (n > 0) {
    ssize_t k = pwrite(fd, p, n, static_cast<off_t>(at));
    if (k < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (k == 0) return EIO;
    p += k;
    n -= static_cast<size_t>(k);
    at += k;
  }
  return 0;
}

// The row count of the row-wise matrix as it stands at rowPos: the binary
// header, or "(rows,rowLength) " behind the name of the text declaration.
size_t formatRowCount(const AmatWriteFile* f, char* out) {
  if (f->format == amatBinaryFormat) {
    encodeHeader(f->rowHeader, reinterpret_cast<unsigned char*>(out));
    return headerBytes;
  }
  size_t n = 0;
  out[n++] = '(';
  n += static_cast<size_t>(formatLong(out + n, f->rowsWritten));
  out[n++] = ',';
  n += static_cast<size_t>(formatLong(out + n, f->rowLength));
  out[n++] = ')';
  out[n++] = ' ';
  return n;
}

// Writes the row count at rowPos; 0, or the errno of the failure.
int rewriteRowCount(AmatWriteFile* f) {
  char t[64];
  size_t n = formatRowCount(f, t);
  return writeAt(fileno(f->stream), t, n, f->rowPos);
}

// Bytes a text row of N values can take: " %22.15E" (or " %14.7E") fields,
// longer only by a three-digit exponent, the continuation breaks and "\n".
size_t textRowBytes(int n, AmatMatrixType type) {
  const size_t field = type == realMatrix ? 16 : 24;
  return static_cast<size_t>(n) * (field + 5) + 8;
}

// printf(" %<width>.<prec>E", v) at P; returns the end.
char* putE(char* p, double v, int prec, int width) {
  char t[48];
  const int n = formatE(t, v, prec);
  *p++ = ' ';
  for (int pad = width - n; pad > 0; pad--) *p++ = ' ';
  memcpy(p, t, static_cast<size_t>(n));
  return p + n;
}

// Formats one text row into the row buffer; returns its length.
size_t formatTextRow(AmatWriteFile* f, const void* row, AmatMatrixType type) {
  char* p = f->rowBuffer;
  const int per = type == realMatrix ? 5 : 3;
  const int n = f->rowLength;
  for (int j = 0; j < n; j++) {
    if (type == realMatrix)
      p = putE(p, static_cast<const float*>(row)[j], 7, 14);
    else
      p = putE(p, static_cast<const double*>(row)[j], 15, 22);
    if ((j + 1) % per == 0 && j + 1 < n) {
      memcpy(p, "\n    ", 5);
      p += 5;
    }
  }
  *p++ = '\n';
  return static_cast<size_t>(p - f->rowBuffer);
}

// Appends N bytes at rowEnd and then the row count (one more when they are
// a ROW), with the asynchronous signals blocked. When either write fails,
// the file is cut back to rowEnd and the count of the rows before is put
// back: the file is as it was before the call. 0, or the errno.
int appendRow(AmatWriteFile* f, const char* bytes, size_t n, int row) {
  sigset_t old;
  sigprocmask(SIG_BLOCK, &appendSignals(), &old);
  const int fd = fileno(f->stream);
  int err = writeAt(fd, bytes, n, f->rowEnd);
  if (!err) {
    f->rowsWritten += row;
    f->rowHeader[hCols] = f->rowsWritten;
    err = rewriteRowCount(f);
    if (err) {
      f->rowsWritten -= row;
      f->rowHeader[hCols] = f->rowsWritten;
    }
  }
  if (err) {
    if (ftruncate(fd, static_cast<off_t>(f->rowEnd)) == 0) rewriteRowCount(f);
  } else {
    f->rowEnd += static_cast<AmatFilePos>(n);
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return err;
}

int putRow(AmatWriteFile* f, const void* row, AmatMatrixType type) {
  if (!f || !f->stream || !f->rowName) {
    amatSetMessage("Not possible to write a row, because no matrix is being written row-wise.\n");
    return 1;
  }
  if (type != f->rowType) {
    amatSetMessage(
        "Wrong argument \"type\" (= %ld) in function amatPutRinit,\nwhen initializing "
        "writing of matrix \"%s\" to file \"%s\".\n(type = realMatrix or doubleMatrix "
        "required).\n",
        static_cast<long>(type), f->rowName, nameOf(f));
    return 1;
  }
  long rowNo = static_cast<long>(f->rowsWritten) + 1;
  if (f->rowFailed) {
    amatSetMessage(
        "Row %ld of matrix \"%s\" is not written to file \"%s\",\nbecause an earlier row "
        "could not be written (the file holds the %ld rows before it).\n",
        rowNo, f->rowName, nameOf(f), static_cast<long>(f->rowsWritten));
    return 1;
  }
  const char* bytes;
  size_t n;
  if (f->format == amatBinaryFormat) {
    bytes = static_cast<const char*>(row);
    n = (type == realMatrix ? 4 : 8) * static_cast<size_t>(f->rowLength);
  } else if (f->format == amatTextFormat) {
    n = formatTextRow(f, row, type);
    bytes = f->rowBuffer;
  } else {
    amatSetMessage(
        "Error should never occur when writing matrix \"%s\" to\nfile \"%s\" (file.format = %ld)\n",
        f->rowName, nameOf(f), static_cast<long>(f->format));
    return 1;
  }
  int err = appendRow(f, bytes, n, 1);
  if (err) {
    f->rowFailed = 1;
    amatSetMessage(
        "Error when writing row %ld of matrix \"%s\" row-wise\nto file \"%s\": %s\n"
        "The file holds the %ld rows before it.\n",
        rowNo, f->rowName, nameOf(f), systemText(err), static_cast<long>(f->rowsWritten));
    return 1;
  }
  return 0;
}

void freeRowWise(AmatWriteFile* f) {
  free(f->rowName);
  f->rowName = nullptr;
  free(f->rowBuffer);
  f->rowBuffer = nullptr;
  f->rowBufferSize = 0;
}

void emptyRecord(AmatWriteFile* f) {
  memset(f, 0, sizeof *f);
  f->rowType = voidMatrix;
}

}  // namespace

namespace {

const char* writeMode(int format) { return format == amatBinaryFormat ? "wb" : "w"; }

// A file written whole goes first to a temporary file in the folder of its
// target, which takes the target's name only once it is complete: a failed
// write leaves the earlier file as it was (or none).
struct Replacement {
  std::string target;  // the name replaced (a symbolic link's final target)
  std::string temp;    // the temporary file; empty when written in place
  bool existed = false;
};

// Adds to the message what became of the target of R: the earlier file is
// left as it was, or none is written.
void noteTarget(const Replacement& r, const char* path) {
  char keep[amatMessageSize];
  memcpy(keep, lastErrorMessage, sizeof keep);
  if (r.existed)
    amatSetMessage("%sThe file \"%s\" is left as it was.\n", keep, path);
  else
    amatSetMessage("%sNo file \"%s\" is written.\n", keep, path);
}

// The name that PATH leads to through its symbolic links (PATH itself when
// it is none); the last name may not exist yet, as for a link to a file
// that is written for the first time.
std::string linkTarget(const char* path) {
  std::string p = path;
  for (int hops = 0; hops < 40; hops++) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    char link[4096];
    const ssize_t n = readlink(p.c_str(), link, sizeof link);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof link)) break;
    std::string next(link, static_cast<size_t>(n));
    const size_t slash = p.rfind('/');
    if (next[0] != '/' && slash != std::string::npos) next = p.substr(0, slash + 1) + next;
    p = next;
  }
  return p;
}

// Opens the stream the whole file is written to: a new temporary file, or
// the target itself when it is no regular file (a device or a pipe is
// written as a stream; it cannot be renamed over). 0, or 1 with the message.
int replacementOpen(const char* path, int format, Replacement* r, FILE** stream) {
  r->target = linkTarget(path);
  r->temp.clear();
  struct stat st;
  r->existed = stat(path, &st) == 0;
  if (r->existed && !S_ISREG(st.st_mode)) {
    *stream = fopen(path, writeMode(format));
    if (*stream) return 0;
    amatSetMessage("Error opening file \"%s\": %s\n", path, systemText(errno));
    return 1;
  }
  if (r->existed) {
    // A file the user may not write is not replaced either.
    if (access(path, W_OK) != 0) {
      amatSetMessage("Error opening file \"%s\": %s\n", path, systemText(errno));
      noteTarget(*r, path);
      return 1;
    }
    // The result file of a running run is locked by it (flock): it is not
    // replaced under that run.
    const int held = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (held >= 0) {
      const bool busy = flock(held, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
      close(held);
      if (busy) {
        amatSetMessage("Error opening file \"%s\": it is being written by another run.\n", path);
        noteTarget(*r, path);
        return 1;
      }
    }
    char* real = realpath(path, nullptr);
    if (real) r->target = real;
    free(real);
  }
  const size_t slash = r->target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : r->target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? r->target : r->target.substr(slash + 1);
  int err = 0;
  for (int k = 0; k < 100; k++) {
    r->temp =
        folder + "." + base + "." + std::to_string(getpid()) + "-" + std::to_string(k) + ".tmp";
    int fd = open(r->temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      if (r->existed) fchmod(fd, st.st_mode & 07777);
      *stream = fdopen(fd, writeMode(format));
      if (*stream) return 0;
      err = errno;
      close(fd);
      unlink(r->temp.c_str());
      break;
    }
    err = errno;
    if (err != EEXIST) break;
  }
  if (!r->existed) {
    r->temp.clear();
    amatSetMessage("Error opening file \"%s\": %s\n", path, systemText(err));
    return 1;
  }
  // The folder takes no new file (a folder the user may not write): the
  // earlier file itself may be writable, but it is not written in place.
  amatSetMessage(
      "Error opening file \"%s\": the temporary file \"%s\"\nthat it is written to first cannot be "
      "created: %s\n",
      path, r->temp.c_str(), systemText(err));
  r->temp.clear();
  noteTarget(*r, path);
  return 1;
}

// Drops the temporary file after a failure and says what became of the
// target in the message.
void replacementAbandon(const Replacement& r, const char* path) {
  if (r.temp.empty()) return;
  unlink(r.temp.c_str());
  noteTarget(r, path);
}

// The complete temporary file reaches the disk and takes the target's name.
int replacementCommit(const Replacement& r, const char* path) {
  if (r.temp.empty()) return 0;
  if (rename(r.temp.c_str(), r.target.c_str()) != 0) {
    amatSetMessage("Error when replacing file \"%s\":\n%s\n", path, systemText(errno));
    replacementAbandon(r, path);
    return 1;
  }
  return 0;
}

// amatPutOpen on STREAM (opened by the caller for PATH) or, without one,
// on a new file PATH.
int putOpen(const char* path, FILE* stream, int format, int bstruct, const char* className,
            const char* version, const char* description, AmatWriteFile* file) {
  emptyRecord(file);
  bool named = path && path[0];
  if (named) {
    file->stream = stream ? stream : fopen(path, writeMode(format));
    if (!file->stream) {
      amatSetMessage("Error opening file \"%s\": %s\n", path, systemText(errno));
      return 1;
    }
    file->fileName = strdup(path);
    if (!file->fileName) {
      amatSetMessage(
          "Not possible to allocate enough storage in order to open\nfile \"%s\" for "
          "writing of matrices:\n%s\n",
          path, systemText(ENOMEM));
      fclose(file->stream);
      emptyRecord(file);
      return 1;
    }
    file->isFile = 1;
    file->ownsStream = 1;
  } else {
    file->stream = stdout;
  }
  file->format = format == amatBinaryFormat ? amatBinaryFormat : amatTextFormat;
  file->bstruct = binNormal;
  bool ok = true;
  if (file->format == amatTextFormat && fprintf(file->stream, "%c%c\n", textMark, textVersion) < 0)
    ok = false;
  if (ok && className && className[0]) {
    const char* rows[4] = {className, version && version[0] ? version : " ",
                           description && description[0] ? description : " ", layoutWord(bstruct)};
    AmatMatrix cm;
    amatInit(&cm);
    cm.name = const_cast<char*>(classMatrixName);
    cm.type = charMatrix;
    cm.nrow = file->format == amatBinaryFormat ? 4 : 3;
    cm.data = const_cast<char**>(rows);
    if (amatPutMatrixPlain(file, &cm) != 0) ok = false;
  }
  if (ok && fflush(file->stream) != 0) ok = false;
  if (!ok) {
    amatSetMessage("Error writing class description of class \"%s\" to\nfile \"%s\":\n%s\n",
                   str(className), named ? path : "stdout", systemText(errno ? errno : EIO));
    if (file->ownsStream) fclose(file->stream);
    free(file->fileName);
    emptyRecord(file);
    return 1;
  }
  file->bstruct = bstruct == binTrans ? binTrans : binNormal;
  return 0;
}

}  // namespace

int amatPutOpen(const char* path, int format, int bstruct, const char* className,
                const char* version, const char* description, AmatWriteFile* file) {
  return putOpen(path, nullptr, format, bstruct, className, version, description, file);
}

void amatfmt::closeKeepingMessage(AmatWriteFile* file) {
  char keep[amatMessageSize];
  memcpy(keep, lastErrorMessage, sizeof keep);
  amatPutClose(file);
  memcpy(lastErrorMessage, keep, sizeof keep);
}

int amatPutClose(AmatWriteFile* file) {
  if (!file) return 0;
  int rc = 0;
  if (file->rowName) rc = amatPutRclose(file);
  if (file->stream) {
    if (file->ownsStream) {
      if (fclose(file->stream) != 0 && rc == 0) {
        amatSetMessage("Error when closing file \"%s\":\n%s\n", nameOf(file), systemText(errno));
        rc = 1;
      }
    } else {
      fflush(file->stream);
    }
  }
  free(file->fileName);
  freeRowWise(file);
  emptyRecord(file);
  return rc;
}

void amatPutAttach(FILE* stream, const char* name, AmatWriteFile* file) {
  emptyRecord(file);
  file->stream = stream;
  file->fileName = name ? strdup(name) : nullptr;
  file->format = amatTextFormat;
  file->bstruct = binNormal;
}

int amatPutMatrix(AmatWriteFile* file, const AmatMatrix* m, const char* comment,
                  const char* const* rowComments, int commentIndent, char padChar) {
  if (!file || !file->stream) {
    amatSetMessage("Error when writing matrix \"%s\": no file is open for writing.\n",
                   m ? str(m->name) : "");
    return 1;
  }
  if (m->type == voidMatrix) {
    amatSetMessage(
        "Error when writing matrix \"%s(%ld,%ld)\" to file \"%s\":\nThe datatype of the "
        "matrix is not specified (matrix.type = voidMatrix).\n",
        str(m->name), static_cast<long>(m->nrow), static_cast<long>(m->ncol), nameOf(file));
    return 1;
  }
  if (m->type < voidMatrix || m->type > doubleRowMatrix) {
    amatSetMessage(
        "Error should never occur when writing matrix \"%s(%ld,%ld)\" to\nfile \"%s\" "
        "(matrix.type = %ld)\n",
        str(m->name), static_cast<long>(m->nrow), static_cast<long>(m->ncol), nameOf(file),
        static_cast<long>(m->type));
    return 1;
  }
  if (file->format == amatBinaryFormat) return putBinary(file, m, padChar);
  if (file->format == amatTextFormat) return putText(file, m, comment, rowComments, commentIndent);
  amatSetMessage(
      "Error should never occur when writing matrix \"%s\" to\nfile \"%s\" (file.format = %ld)\n",
      str(m->name), nameOf(file), static_cast<long>(file->format));
  return 1;
}

int amatPutMatrixComment(AmatWriteFile* f, const AmatMatrix* m, const char* comment,
                         const char* const* rowComments, int commentIndent) {
  return amatPutMatrix(f, m, comment, rowComments, commentIndent, ' ');
}

int amatPutMatrixPlain(AmatWriteFile* f, const AmatMatrix* m) {
  return amatPutMatrix(f, m, nullptr, nullptr, 0, ' ');
}

int amatPutMatrixPad(AmatWriteFile* f, const AmatMatrix* m, char padChar) {
  return amatPutMatrix(f, m, nullptr, nullptr, 0, padChar);
}

int amatWriteOne(const char* path, int format, const AmatMatrix* m) {
  AmatWriteItem item = {const_cast<AmatMatrix*>(m), 0, nullptr, nullptr};
  return amatWriteAll(path, format, nullptr, nullptr, nullptr, &item, 1);
}

int amatWriteAll(const char* path, int format, const char* className, const char* version,
                 const char* description, AmatWriteItem* items, int n) {
  AmatWriteFile f;
  Replacement r;
  FILE* stream = nullptr;
  if (path && path[0] && replacementOpen(path, format, &r, &stream) != 0) return 1;
  if (putOpen(path, stream, format, binNormal, className, version, description, &f) != 0) {
    replacementAbandon(r, path);
    return 1;
  }
  for (int k = 0; k < n; k++) {
    if (amatPutMatrix(&f, items[k].matrix, items[k].comment, items[k].rowComments,
                      items[k].commentIndent, ' ') != 0) {
      amatfmt::closeKeepingMessage(&f);
      replacementAbandon(r, path);
      return 1;
    }
  }
  if (!r.temp.empty() && (fflush(f.stream) != 0 || fsync(fileno(f.stream)) != 0)) {
    amatSetMessage("Error when closing file \"%s\":\n%s\n", path, systemText(errno));
    amatfmt::closeKeepingMessage(&f);
    replacementAbandon(r, path);
    return 1;
  }
  if (amatPutClose(&f) != 0) {
    replacementAbandon(r, path);
    return 1;
  }
  return replacementCommit(r, path);
}

int amatPutRinit(AmatWriteFile* file, const char* name, int rowLength, AmatMatrixType type) {
  if (!file || !file->stream) {
    amatSetMessage("Not possible to write matrix \"%s\" row-wise, because no file is open.\n",
                   str(name));
    return 1;
  }
  if (!file->isFile) {
    amatSetMessage(
        "Not possible to use functions amatPutRxxx, in order to write\nmatrix \"%s\" "
        "row-wise, because output stream is no file, but stdout.\n",
        str(name));
    return 1;
  }
  if (type == doubleRowMatrix) type = doubleMatrix;
  if (type != realMatrix && type != doubleMatrix) {
    amatSetMessage(
        "Wrong argument \"type\" (= %ld) in function amatPutRinit,\nwhen initializing "
        "writing of matrix \"%s\" to file \"%s\".\n(type = realMatrix or doubleMatrix "
        "required).\n",
        static_cast<long>(type), str(name), nameOf(file));
    return 1;
  }
  if (file->bstruct != binTrans) {
    amatSetMessage(
        "In order to write matrix \"%s\" row-wise to file \"%s\",\nthe file has to be "
        "opened with \"bstruct = binTrans\" and not\nwith \"bstruct = binNormal\" "
        "(function amatPutOpen).\n",
        str(name), nameOf(file));
    return 1;
  }
  // Every row rewrites the row count: the file must be one that can be
  // positioned (not a pipe or a terminal).
  if (lseek(fileno(file->stream), 0, SEEK_CUR) < 0) {
    amatSetMessage(
        "Not possible to write matrix \"%s\" row-wise to file \"%s\",\nbecause the file "
        "cannot be positioned (it is a pipe or a terminal).\n",
        str(name), nameOf(file));
    return 1;
  }
  if (rowLength < 0) rowLength = 0;
  if (file->rowName) {
    if (amatPutRclose(file) != 0) return 1;
  }
  file->rowName = strdup(str(name));
  const size_t bufferBytes = file->format == amatTextFormat ? textRowBytes(rowLength, type) : 0;
  file->rowBuffer = bufferBytes ? static_cast<char*>(malloc(bufferBytes)) : nullptr;
  if (!file->rowName || (bufferBytes && !file->rowBuffer)) {
    amatSetMessage(
        "Not possible to allocate enough storage in order to open\nfile \"%s\" for "
        "writing of matrix \"%s\":\n%s\n",
        nameOf(file), str(name), systemText(ENOMEM));
    freeRowWise(file);
    return 1;
  }
  file->rowBufferSize = static_cast<int64_t>(bufferBytes);
  file->rowLength = rowLength;
  file->rowType = type;
  file->rowsWritten = 0;
  file->rowFailed = 0;
  int err = 0;
  if (fflush(file->stream) != 0) err = errno;
  if (file->format == amatBinaryFormat) {
    file->rowPos = static_cast<AmatFilePos>(ftello(file->stream));
    int32_t* h = file->rowHeader;
    h[hType] = typeWordFor(type);
    h[hRows] = rowLength;
    h[hCols] = 0;
    h[hImag] = 0;
    h[hNameLen] = static_cast<int32_t>(strlen(file->rowName) + 1);
    unsigned char hb[headerBytes];
    encodeHeader(h, hb);
    if (!err && (fwrite(hb, 1, headerBytes, file->stream) != headerBytes ||
                 fwrite(file->rowName, 1, strlen(file->rowName) + 1, file->stream) !=
                     strlen(file->rowName) + 1))
      err = errno ? errno : EIO;
  } else {
    if (!err && fprintf(file->stream, "%s %s", textTypeWord(type), file->rowName) < 0)
      err = errno ? errno : EIO;
    if (!err && fflush(file->stream) != 0) err = errno;
    file->rowPos = static_cast<AmatFilePos>(ftello(file->stream));
    // "(0,n)" right behind the name, as every rewrite of the count puts it:
    // a file that ends before its first row reads as a matrix of no rows.
    if (!err && fprintf(file->stream, "(0,%ld)%30s\n", static_cast<long>(rowLength), "") < 0)
      err = errno ? errno : EIO;
  }
  if (!err && fflush(file->stream) != 0) err = errno;
  // The rows are written past the stream, behind what it holds now.
  file->rowEnd = static_cast<AmatFilePos>(ftello(file->stream));
  if (err || file->rowPos < 0 || file->rowEnd < 0) {
    amatSetMessage("Error when writing matrix \"%s\" row-wise to file \"%s\":\n%s\n", file->rowName,
                   nameOf(file), systemText(err ? err : EIO));
    freeRowWise(file);
    return 1;
  }
  return 0;
}

int amatPutRfloat(AmatWriteFile* file, const float* row) { return putRow(file, row, realMatrix); }

int amatPutRdouble(AmatWriteFile* file, const double* row) {
  return putRow(file, row, doubleMatrix);
}

int amatPutRclose(AmatWriteFile* file) {
  // Without an open row-wise matrix there is no position to rewrite.
  if (!file || !file->stream || !file->rowName) return 0;
  int err = 0;
  // Text files get the empty line that ends every matrix; the count of the
  // rows written is rewritten with it. After a row that could not be
  // written (a full disk) the file is left as it is: it reads without it.
  if (file->format == amatTextFormat && !file->rowFailed) {
    err = appendRow(file, "\n", 1, 0);
  } else {
    sigset_t old;
    sigprocmask(SIG_BLOCK, &appendSignals(), &old);
    err = rewriteRowCount(file);
    sigprocmask(SIG_SETMASK, &old, nullptr);
  }
  // Further matrices follow the rows.
  if (fseeko(file->stream, static_cast<off_t>(file->rowEnd), SEEK_SET) != 0 && !err)
    err = errno ? errno : EIO;
  if (err)
    amatSetMessage("Error when writing matrix \"%s\" row-wise to file \"%s\":\n%s\n", file->rowName,
                   nameOf(file), systemText(err));
  freeRowWise(file);
  return err ? 1 : 0;
}
