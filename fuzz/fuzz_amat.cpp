// The matrix reader on any bytes, as text or binary file: the first matrix
// alone, every matrix in turn, and the whole file by name as the input-file
// reader asks for it. A binary file is also walked here, header by header:
// every well-formed matrix must be read with the dimensions, name and values
// that its bytes declare.
#include <cstring>
#include <string>

#include "files/amat.h"
#include "fuzz/fuzz_input.h"

namespace {

int32_t word(const uint8_t* p) {
  uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  int32_t w;
  memcpy(&w, &v, sizeof w);
  return w;
}

bool isWhite(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Row i of a binary text matrix as a reader that trims gives it back.
std::string textRow(const uint8_t* d, long rows, long cols, int prec, long i) {
  std::string r;
  for (long j = 0; j < cols; j++) {
    const long k = i + j * rows;
    int c = d[k];
    if (prec == 0) {
      double v;
      memcpy(&v, d + 8 * k, sizeof v);
      c = v >= 0.0 && v < 256.0 ? static_cast<int>(v) : 0;
    }
    r += static_cast<char>(c);
  }
  while (!r.empty() && (isWhite(static_cast<unsigned char>(r.back())) || r.back() == 0))
    r.pop_back();
  return r.substr(0, strlen(r.c_str()));
}

// Compares the matrix read with the one at d (header words w, name, data).
void compareMatrix(const char* path, const AmatMatrix& m, const int32_t* w, const char* name,
                   const uint8_t* d, int t, int p) {
  const long rows = w[1], cols = w[2];
  fuzzCheck(m.name && strcmp(m.name, name) == 0, "%s: matrix \"%s\" read as \"%s\"", path, name,
            m.name ? m.name : "");
  fuzzCheck(m.nrow == rows, "%s: matrix \"%s\" of %ld rows read with %ld", path, name, rows,
            static_cast<long>(m.nrow));
  if (m.nrow != rows) return;
  if (t == 1) {
    fuzzCheck(m.type == charMatrix, "%s: text matrix \"%s\" read as type %d", path, name, m.type);
    if (m.type != charMatrix || rows == 0) return;
    long width = 0;
    for (long i = 0; i < rows; i++) {
      const std::string want = textRow(d, rows, cols, p, i);
      const char* got = static_cast<char**>(m.data)[i];
      fuzzCheck(got && want == got, "%s: row %ld of \"%s\" differs", path, i + 1, name);
      if (static_cast<long>(want.size()) > width) width = static_cast<long>(want.size());
    }
    fuzzCheck(m.ncol == width, "%s: \"%s\" is %ld wide, read as %ld", path, name, width,
              static_cast<long>(m.ncol));
    return;
  }
  const AmatMatrixType type = p == 0 ? doubleMatrix : p == 1 ? realMatrix : integerMatrix;
  fuzzCheck(m.type == type && m.ncol == cols,
            "%s: matrix \"%s\" (%ld columns, type %d) read as "
            "%ld columns of type %d",
            path, name, cols, type, static_cast<long>(m.ncol), m.type);
  if (m.type != type || m.ncol != cols || rows * cols == 0) return;
  const size_t bytes = static_cast<size_t>(rows * cols) * (p == 0 ? 8 : 4);
  fuzzCheck(memcmp(m.data, d, bytes) == 0, "%s: values of \"%s\" differ", path, name);
}

// Walks a binary file as far as its matrices are well formed.
void walkBinary(const char* path, const uint8_t* data, size_t size) {
  AmatReadFile f;
  if (amatGetOpen(path, "NoClass", nullptr, &f) != 0) return;
  size_t at = 0;
  for (int k = 0; k < 64 && size - at >= 20; k++) {
    int32_t w[5];
    for (int q = 0; q < 5; q++) w[q] = word(data + at + 4 * q);
    const int32_t type = w[0];
    const int t = type % 10, p = (type / 10) % 10;
    if (type < 0 || type / 1000 != 0 || w[1] < 0 || w[2] < 0 || w[3] != 0 || w[4] < 1) break;
    if (!(t == 0 && (p == 0 || p == 1 || p == 2)) && !(t == 1 && (p == 0 || p == 5))) break;
    if (t == 1 && w[2] == 0 && w[1] > 65536) break;  // rows without bytes: bounded
    const size_t es = t == 1 ? (p == 0 ? 8 : 1) : (p == 0 ? 8 : 4);
    const size_t bytes = static_cast<size_t>(w[1]) * static_cast<size_t>(w[2]) * es;
    const size_t nameLen = static_cast<size_t>(w[4]);
    if (size - at - 20 < nameLen || size - at - 20 - nameLen < bytes) break;
    const char* name = reinterpret_cast<const char*>(data + at + 20);
    if (!memchr(name, 0, nameLen)) break;
    AmatMatrix m;
    amatInit(&m);
    const int rc = amatGetNext(&f, &m);
    fuzzCheck(rc == 0, "%s: well-formed matrix %d (\"%s\") not read: %s", path, k + 1, name,
              lastErrorMessage);
    if (rc == 0) compareMatrix(path, m, w, name, data + at + 20 + nameLen, t, p);
    amatFree(&m);
    if (rc != 0) break;
    at += 20 + nameLen + bytes;
  }
  amatGetClose(&f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* path = fuzzWriteInput(data, size, ".mat");
  if (!path) return 0;
  AmatMatrix m;
  amatInit(&m);
  amatReadFirst(path, &m);
  amatFree(&m);

  AmatReadFile f;
  if (amatGetOpen(path, "NoClass", nullptr, &f) == 0) {
    for (int k = 0; k < 64; k++) {
      AmatMatrix next;
      amatInit(&next);
      int rc = amatGetNext(&f, &next);
      amatFree(&next);
      if (rc >= 3) break;
    }
    amatGetClose(&f);
  }

  AmatReadItem items[3];
  memset(items, 0, sizeof items);
  const char* names[3] = {"experiment", "method", "initialName"};
  for (int k = 0; k < 3; k++) {
    amatInit(&items[k].matrix);
    items[k].matrix.name = strdup(names[k]);
    items[k].matrix.type = k == 2 ? charMatrix : voidMatrix;
  }
  amatReadAllFile(path, "Avantrel", nullptr, items, 3);
  for (AmatReadItem& it : items) amatFree(&it.matrix);

  if (size > 0 && data[0] != '#') walkBinary(path, data, size);
  return 0;
}
