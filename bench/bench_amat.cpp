// Matrix-file throughput: writes and reads a 100 MB double matrix in the
// binary and the text format and compares with a plain fwrite/fread of the
// same bytes. Prints MB/s of file bytes (1 MB = 10^6 bytes).
//   bench_amat [folder] [megabytes]
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : "/tmp";
  double megabytes = argc > 2 ? atof(argv[2]) : 100.0;
  const int ncol = 8;
  int nrow = static_cast<int>(megabytes * 1e6 / 8 / ncol);
  size_t n = static_cast<size_t>(nrow) * ncol;
  double* data = static_cast<double*>(malloc(n * sizeof(double)));
  if (!data) return 1;
  for (size_t k = 0; k < n; k++) data[k] = std::sin(0.001 * static_cast<double>(k)) * 1e3 + 1e-7 * static_cast<double>(k);
  AmatMatrix m;
  amatInit(&m);
  m.name = const_cast<char*>("data");
  m.nrow = nrow;
  m.ncol = ncol;
  m.type = doubleMatrix;
  m.data = data;

  std::string raw = dir + "/bench_amat_raw.bin";
  double t0 = now();
  FILE* f = fopen(raw.c_str(), "wb");
  if (!f || fwrite(data, sizeof(double), n, f) != n || fclose(f) != 0) return 1;
  report("plain fwrite", fileMB(raw), now() - t0);
  double* back = static_cast<double*>(malloc(n * sizeof(double)));
  t0 = now();
  f = fopen(raw.c_str(), "rb");
  if (!f || fread(back, sizeof(double), n, f) != n) return 1;
  fclose(f);
  report("plain fread", fileMB(raw), now() - t0);
  free(back);
  remove(raw.c_str());

  for (int format : {amatBinaryFormat, amatTextFormat}) {
    std::string p = dir + (format ? "/bench_amat.mat" : "/bench_amat.txt");
    t0 = now();
    if (amatWriteOne(p.c_str(), format, &m) != 0) {
      fprintf(stderr, "%s", lastErrorMessage);
      return 1;
    }
    report(format ? "amat binary write" : "amat text write", fileMB(p), now() - t0);
    AmatMatrix r;
    amatInit(&r);
    t0 = now();
    if (amatReadFirst(p.c_str(), &r) != 0) {
      fprintf(stderr, "%s", lastErrorMessage);
      return 1;
    }
    report(format ? "amat binary read" : "amat text read", fileMB(p), now() - t0);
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
    remove(p.c_str());
  }
  free(data);
  return 0;
}
