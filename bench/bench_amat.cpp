// Matrix-file throughput: writes and reads a 100 MB double matrix in the
// binary and the text format and compares with a plain fwrite/fread of the
// same bytes; then appends rows of a result file's width (67 values, as the
// boiler's result) one at a time, as a simulation does, in the four forms
// (text/binary, float/double). Prints MB/s of file bytes (1 MB = 10^6 bytes)
// and, for the rows, the rows per second.
//   bench_amat [folder] [megabytes] [repeats]
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/amat.h"

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double fileMB(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? static_cast<double>(st.st_size) / 1e6 : 0.0;
}

void report(const char* what, double mb, double seconds) {
  printf("%-28s %9.1f MB in %7.3f s  %9.1f MB/s\n", what, mb, seconds, mb / seconds);
}

// Appends NROWS rows of NCOL values to a row-wise matrix of a new file, each
// row through the row writer (every row complete and readable in the file).
// Returns the seconds taken, or -1 on failure.
double appendRows(const std::string& p, int format, AmatMatrixType type, int ncol, long nrows,
                  const double* values) {
  AmatWriteFile w;
  double t0 = now();
  if (amatPutOpen(p.c_str(), format, binTrans, "Atrajectory", "1.1", "rows", &w) != 0 ||
      amatPutRinit(&w, "data_2", ncol, type) != 0)
    return -1;
  std::vector<float> frow(static_cast<size_t>(ncol));
  std::vector<double> drow(static_cast<size_t>(ncol));
  for (long r = 0; r < nrows; r++) {
    const double* v = values + (r % 1024) * static_cast<long>(ncol);
    int rc;
    if (type == realMatrix) {
      for (int j = 0; j < ncol; j++) frow[j] = static_cast<float>(v[j]);
      rc = amatPutRfloat(&w, frow.data());
    } else {
      for (int j = 0; j < ncol; j++) drow[j] = v[j];
      rc = amatPutRdouble(&w, drow.data());
    }
    if (rc != 0) return -1;
  }
  if (amatPutClose(&w) != 0) return -1;
  return now() - t0;
}

// Removes a file and lets the file system finish that work, so that it is
// not charged to the next measurement.
void removeFile(const std::string& p) {
  remove(p.c_str());
  sync();
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : "/tmp";
  double megabytes = argc > 2 ? atof(argv[2]) : 100.0;
  const int ncol = 8;
  int nrow = static_cast<int>(megabytes * 1e6 / 8 / ncol);
  size_t n = static_cast<size_t>(nrow) * ncol;
  double* data = static_cast<double*>(malloc(n * sizeof(double)));
  if (!data) return 1;
  for (size_t k = 0; k < n; k++)
    data[k] = std::sin(0.001 * static_cast<double>(k)) * 1e3 + 1e-7 * static_cast<double>(k);
  AmatMatrix m;
  amatInit(&m);
  m.name = const_cast<char*>("data");
  m.nrow = nrow;
  m.ncol = ncol;
  m.type = doubleMatrix;
  m.data = data;

  // Each measurement is repeated and the best run is reported, so that a
  // busy machine disturbs the comparison less.
  const int repeats = argc > 3 ? atoi(argv[3]) : 3;
  enum { plainW, plainR, binW, binR, textW, textR, nItems };
  const char* label[nItems] = {"plain fwrite",     "plain fread",     "amat binary write",
                               "amat binary read", "amat text write", "amat text read"};
  double best[nItems], size[nItems];
  for (int k = 0; k < nItems; k++) best[k] = 1e300, size[k] = 0;
  auto keep = [&](int k, double mb, double seconds) {
    size[k] = mb;
    if (seconds < best[k]) best[k] = seconds;
  };
  std::string raw = dir + "/bench_amat_raw.bin";
  for (int rep = 0; rep < repeats; rep++) {
    // The first large write after other work is often slowed by the
    // system; binary writes are measured twice in a row on each run.
    double t0 = 0;
    FILE* f = nullptr;
    for (int twice = 0; twice < 2; twice++) {
      t0 = now();
      f = fopen(raw.c_str(), "wb");
      if (!f || fwrite(data, sizeof(double), n, f) != n || fclose(f) != 0) return 1;
      keep(plainW, fileMB(raw), now() - t0);
    }
    // Into fresh memory, as the reader does.
    t0 = now();
    double* back = static_cast<double*>(malloc(n * sizeof(double)));
    f = fopen(raw.c_str(), "rb");
    if (!back || !f || fread(back, sizeof(double), n, f) != n) return 1;
    fclose(f);
    keep(plainR, fileMB(raw), now() - t0);
    free(back);
    removeFile(raw);

    for (int format : {amatBinaryFormat, amatTextFormat}) {
      std::string p = dir + (format ? "/bench_amat.mat" : "/bench_amat.txt");
      for (int twice = 0; twice < (format ? 2 : 1); twice++) {
        t0 = now();
        if (amatWriteOne(p.c_str(), format, &m) != 0) {
          fprintf(stderr, "%s", lastErrorMessage);
          return 1;
        }
        keep(format ? binW : textW, fileMB(p), now() - t0);
      }
      AmatMatrix r;
      amatInit(&r);
      t0 = now();
      if (amatReadFirst(p.c_str(), &r) != 0) {
        fprintf(stderr, "%s", lastErrorMessage);
        return 1;
      }
      keep(format ? binR : textR, fileMB(p), now() - t0);
      // Binary is exact; text keeps 16 significant digits.
      const double* rb = static_cast<const double*>(r.data);
      bool same = r.nrow == nrow;
      for (size_t k = 0; same && k < n; k++)
        same = format ? rb[k] == data[k] : std::fabs(rb[k] - data[k]) <= 1e-15 * std::fabs(data[k]);
      if (!same) {
        fprintf(stderr, "read back differs\n");
        return 1;
      }
      amatFree(&r);
      removeFile(p);
    }
  }
  printf("best of %d runs:\n", repeats);
  for (int k = 0; k < nItems; k++) report(label[k], size[k], best[k]);

  // Result rows: 67 values a row (the boiler's result row), values of a
  // simulation's magnitudes (times, pressures, small differences); then
  // 1000 values a row, where the system calls of a row weigh little.
  const int maxWidth = 1000;
  double* values = static_cast<double*>(malloc(1024 * maxWidth * sizeof(double)));
  if (!values) return 1;
  for (int k = 0; k < 1024 * maxWidth; k++)
    values[k] = (k % 5 == 0 ? 1e5 : 1.0) * std::sin(0.37 * k) + (k % 7 == 0 ? 0.0 : 1e-3 * k);
  struct RowCase {
    const char* label;
    int format;
    AmatMatrixType type;
    const char* file;
  } rowCases[] = {
      {"rows text float", amatTextFormat, realMatrix, "/bench_rows_f.txt"},
      {"rows text double", amatTextFormat, doubleMatrix, "/bench_rows_d.txt"},
      {"rows binary float", amatBinaryFormat, realMatrix, "/bench_rows_f.mat"},
      {"rows binary double", amatBinaryFormat, doubleMatrix, "/bench_rows_d.mat"},
  };
  for (int rowWidth : {67, maxWidth}) {
    printf("rows of %d values, appended one at a time (best of %d):\n", rowWidth, repeats);
    for (const RowCase& c : rowCases) {
      std::string p = dir + c.file;
      // About a fifth of the matrix size in file bytes.
      const double bytesPerRow =
          rowWidth * (c.format == amatBinaryFormat ? (c.type == realMatrix ? 4 : 8)
                                                   : (c.type == realMatrix ? 15.4 : 24.7));
      const long nrows = static_cast<long>(megabytes * 1e6 / 5 / bytesPerRow) + 1;
      double bestRows = 1e300, mb = 0;
      for (int rep = 0; rep < repeats; rep++) {
        double s = appendRows(p, c.format, c.type, rowWidth, nrows, values);
        if (s < 0) {
          fprintf(stderr, "%s", lastErrorMessage);
          return 1;
        }
        mb = fileMB(p);
        if (s < bestRows) bestRows = s;
        removeFile(p);
      }
      printf("%-28s %9.1f MB in %7.3f s  %9.1f MB/s  %9.0f rows/s\n", c.label, mb, bestRows,
             mb / bestRows, static_cast<double>(nrows) / bestRows);
    }
  }
  free(values);
  free(data);
  return 0;
}
