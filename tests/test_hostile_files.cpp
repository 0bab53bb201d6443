// Damaged and hostile files: each small file that once made a reader
// allocate gigabytes is refused at once with its message, a growing
// trajectory whose row count runs ahead of its data is not trusted, and the
// program runs on the reference BLAS and LAPACK with one thread, also under
// a 2 GB address-space limit.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "files/amat.h"
#include "files/atraj.h"
#include "testutil.h"

#if defined(__SANITIZE_ADDRESS__)
#define VANTREL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTREL_ASAN 1
#endif
#endif

namespace {

std::string regression(const char* name) { return tu::sourceDir() + "/fuzz/regressions/" + name; }

enum Reader { firstMatrix, trajectoryClass, trajectory };

#ifndef VANTREL_ASAN
// The data segment of this process in bytes (VmData), 0 when unknown.
long dataSegmentBytes() {
  FILE* f = fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long kb = 0;
  while (fgets(line, sizeof line, f))
    if (sscanf(line, "VmData: %ld kB", &kb) == 1) break;
  fclose(f);
  return kb * 1024;
}
#endif

// Runs the reader in a child process whose data segment is limited to 256 MB,
// or with HEADROOM > 0 to that many bytes above what it holds already (except
// under AddressSanitizer, which needs its own address space), so a reader
// that asks for more than the file can back fails there instead of taking
// the machine. Returns the reader's status (0 read, 1 refused) and its
// message.
int readIsolated(Reader reader, const std::string& path, std::string* message, long headroom = 0) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
#ifdef VANTREL_ASAN
    (void)headroom;
#else
    rlim_t bytes = 256u << 20;
    if (headroom > 0) bytes = static_cast<rlim_t>(dataSegmentBytes() + headroom);
    struct rlimit lim = {bytes, bytes};
    setrlimit(RLIMIT_DATA, &lim);
#endif
    int status = 1;
    if (reader == firstMatrix) {
      AmatMatrix m;
      amatInit(&m);
      status = amatReadFirst(path.c_str(), &m) == 0 ? 0 : 1;
      amatFree(&m);
    } else if (reader == trajectoryClass) {
      AmatReadFile f;
      status = amatGetOpen(path.c_str(), "Atrajectory", nullptr, &f) == 0 ? 0 : 1;
      if (status == 0) amatGetClose(&f);
    } else {
      TrajectoryRecord* t = atrajRead(path.c_str(), atrajDouble);
      status = t ? 0 : 1;
      atrajFree(t);
    }
    size_t n = strlen(lastErrorMessage);
    if (write(fds[1], lastErrorMessage, n) != static_cast<ssize_t>(n)) status = 2;
    _exit(status);
  }
  close(fds[1]);
  message->clear();
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) message->append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int ws = 0;
  waitpid(pid, &ws, 0);
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
}

// The example experiment, stopped at STOP seconds, as dir/dsin.txt.
bool writeShortExample(const tu::TempDir& dir, const std::string& stop) {
  std::string text = tu::readFile(tu::sourceDir() + "/examples/boiler_dsin.txt");
  const std::string line = "    2000                   # StopTime";
  const size_t at = text.find(line);
  if (at == std::string::npos) return false;
  std::string value = std::string(8 - stop.size(), ' ') + stop;
  text.replace(at, line.size(), value + "                   # StopTime");
  tu::writeFile(dir.file("dsin.txt"), text);
  return true;
}

}  // namespace

TEST(HostileFiles, TinyFilesDeclaringHugeMatricesAreRefusedAtOnce) {
  struct Case {
    const char* file;
    Reader reader;
    const char* text;
  } cases[] = {
      // Rows of 0 columns take no bytes of a binary file but memory each.
      {"binary-char-0cols-1e9rows.mat", firstMatrix,
       "Error reading data of text matrix \"(1074266112,0)\" from file"},
      {"binary-class-matrix-20M-rows.mat", trajectoryClass,
       "Error reading data of text matrix \"Aclass(20000000,0)\" from file"},
      // A data matrix number beyond what the file can hold.
      {"trajectory-datainfo-2e9.txt", trajectory,
       "because it refers to matrix \"data_2000000000\", but the rest of the file cannot "
       "hold\n2000000000 data matrices."},
      // A class-less matrix without rows would only cost 2^31 signal names.
      {"classless-0rows-2e9cols.mat", trajectory,
       "Error when reading matrix \"t(0,2147483647)\" from file"},
      {"classless-0rows-2e9cols.txt", trajectory, "because number of matrix elements is zero."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string message;
    EXPECT_EQ(readIsolated(c.reader, regression(c.file), &message), 1);
    EXPECT_NE(message.find(c.text), std::string::npos) << message;
  }
}

// A binary header may declare a name of up to 2^20 bytes; a 30-byte file
// holds 10 of them. The reader, limited to 256 KB of new memory, refuses the
// file as truncated instead of taking storage for the declared name.
TEST(HostileFiles, BinaryNameLongerThanTheFileIsRefusedWithoutItsStorage) {
  tu::TempDir dir;
  const std::string p = dir.file("longname.mat");
  const int32_t header[5] = {0, 1, 1, 0, 1 << 20};
  std::string bytes(reinterpret_cast<const char*>(header), sizeof header);
  bytes += "abcdefghij";
  ASSERT_EQ(bytes.size(), 30u);
  tu::writeFile(p, bytes);
  std::string message;
  EXPECT_EQ(readIsolated(firstMatrix, p, &message, 256 << 10), 1);
  EXPECT_EQ(message,
            "Error reading matrix header from file \"" + p + "\":\nEnd-Of-File reached.\n");
}

// A trajectory of two signals whose data_2 is written row by row to a binary
// file, rows (k, k + 1) for k = 0, 1, ..., and a reader that follows it.
struct GrowingFile {
  std::string path;
  AmatWriteFile w;
  TrajectoryRecord* t = nullptr;
  TrajectoryOnline on;
  TrajectoryRecord* live = nullptr;
  int written = 0;

  // Writes ROWS rows, then opens the reader; false when anything fails.
  bool start(const std::string& p, int rows) {
    path = p;
    memset(&on, 0, sizeof on);
    t = atrajNew(2, atrajDouble);
    if (!t) return false;
    t->title = strdup("growing");
    t->name.data = amatTextGen("s", 2);
    t->name.nrow = 2;
    t->name.ncol = 2;
    int32_t info[8] = {0, 2, 1, 2, 0, 0, 0, 0};
    t->info.data = malloc(sizeof info);
    memcpy(t->info.data, info, sizeof info);
    t->info.nrow = 2;
    t->data[0].type = doubleMatrix;
    t->data[0].data = calloc(2, sizeof(double));
    t->data[0].nrow = 1;
    t->data[0].ncol = 2;
    t->data[1].type = doubleMatrix;
    t->data[1].ncol = 2;
    if (atrajWriteBegin(path.c_str(), t, 1, amatBinaryFormat, &w) != 0) {
      atrajFree(t);
      t = nullptr;
      return false;
    }
    for (int k = 0; k < rows; k++)
      if (!putRow()) return false;
    live = atrajReadExt(path.c_str(), atrajDoubleRow, &on);
    return live && live->data[1].nrow == rows;
  }
  bool putRow() { return putRowAt(written); }
  // A row (time, written + 1).
  bool putRowAt(double time) {
    const double row[2] = {time, written + 1.0};
    ++written;
    return atrajPutRowD(&w, row) == 0;
  }
  // Another program rewrites the row count in the header of data_2.
  void rewriteRowCount(int32_t rows) {
    int32_t header[5];
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(w.rowPos);
    f.read(reinterpret_cast<char*>(header), sizeof header);
    const int countAt = header[1] == 2 ? 2 : 1;  // the word that is not the row length
    ASSERT_EQ(header[countAt], written);
    header[countAt] = rows;
    f.seekp(w.rowPos);
    f.write(reinterpret_cast<const char*>(header), sizeof header);
  }
  ~GrowingFile() {
    atrajCloseUpdate(&on);
    atrajFree(live);
    if (t) {
      EXPECT_EQ(0, atrajWriteEnd(&w, t, 1)) << lastErrorMessage;
    }
    atrajFree(t);
  }
};

TEST(HostileFiles, GrowingTrajectoryWhoseRowCountRunsAheadOfItsData) {
  tu::TempDir dir;
  GrowingFile g;
  ASSERT_TRUE(g.start(dir.file("grow.mat"), 1)) << lastErrorMessage;
  // The row count of data_2 is rewritten to 20 million rows.
  g.rewriteRowCount(20000000);
  // Nothing new is taken and nothing is allocated for the missing rows.
  EXPECT_EQ(atrajUpdate(&g.on), 0);
  EXPECT_EQ(g.live->data[1].nrow, 1);
  EXPECT_LT(g.live->data[1].rowCapacity, 1000);
  // The writer's next row puts the true count back: the reader goes on.
  ASSERT_TRUE(g.putRow());
  EXPECT_EQ(atrajUpdate(&g.on), 1);
  ASSERT_EQ(g.live->data[1].nrow, 2);
  EXPECT_EQ(static_cast<double**>(g.live->data[1].data)[1][1], 2.0);
}

// A row count below the rows already read means the file was rewritten: the
// rows read stay as they are and the file is no longer followed (before,
// the count dropped and later rows were read into the wrong places).
TEST(HostileFiles, GrowingTrajectoryWhoseRowCountShrinks) {
  tu::TempDir dir;
  GrowingFile g;
  ASSERT_TRUE(g.start(dir.file("grow.mat"), 2)) << lastErrorMessage;
  g.rewriteRowCount(1);
  EXPECT_EQ(atrajUpdate(&g.on), 0);
  EXPECT_EQ(g.on.traj, nullptr);
  EXPECT_NE(std::string(lastErrorMessage).find("because it has fewer rows than the 2 rows read"),
            std::string::npos)
      << lastErrorMessage;
  ASSERT_EQ(g.live->data[1].nrow, 2);
  EXPECT_EQ(static_cast<double**>(g.live->data[1].data)[1][1], 2.0);
}

// Rows appended with a time that is not a finite number or that falls back
// are refused like such rows in a whole file: the rows read before stay, the
// new ones are dropped and the file is no longer followed (before, they were
// taken as they came).
TEST(HostileFiles, GrowingTrajectoryWhoseNewRowsBreakTheTimeOrder) {
  struct Case {
    const char* label;
    double time;
    const char* text;
  } cases[] = {
      {"nan", std::nan(""), "because abscissa value (3,1) is not a number."},
      {"inf", HUGE_VAL, "because abscissa value (3,1) is infinite."},
      {"back", 0.5, "((2,1) = 2 < (3,1) = 0)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    tu::TempDir dir;
    GrowingFile g;
    ASSERT_TRUE(g.start(dir.file("grow.mat"), 2)) << lastErrorMessage;
    // A good row, then the bad one: both arrive in one update.
    ASSERT_TRUE(g.putRow());
    ASSERT_TRUE(g.putRowAt(c.time));
    EXPECT_EQ(atrajUpdate(&g.on), 0);
    EXPECT_EQ(g.on.traj, nullptr);
    EXPECT_NE(std::string(lastErrorMessage).find(c.text), std::string::npos) << lastErrorMessage;
    ASSERT_EQ(g.live->data[1].nrow, 2);
    EXPECT_EQ(g.live->data[1].rowsDone, 2);
    EXPECT_EQ(static_cast<double**>(g.live->data[1].data)[1][0], 1.0);
  }
  // Rows that keep the order are taken.
  tu::TempDir dir;
  GrowingFile g;
  ASSERT_TRUE(g.start(dir.file("grow.mat"), 2)) << lastErrorMessage;
  ASSERT_TRUE(g.putRowAt(1.0));  // a repeated time: an event
  ASSERT_TRUE(g.putRowAt(3.0));
  EXPECT_EQ(atrajUpdate(&g.on), 2);
  EXPECT_EQ(g.live->data[1].nrow, 4);
}

// A short boiler run that, at its end, records the process's status and
// mappings through the -c command (run while the process still lives).
TEST(ReferenceLibraries, OneThreadAndTheReferenceBlasAndLapack) {
  tu::TempDir dir;
  ASSERT_TRUE(writeShortExample(dir, "20"));
  tu::RunResult r = tu::runVantrel(
      dir.path(), {"-c", "cat /proc/$PPID/status > status.txt; cat /proc/$PPID/maps > maps.txt"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const std::string status = tu::readFile(dir.file("status.txt"));
  EXPECT_NE(status.find("\nThreads:\t1\n"), std::string::npos) << status;
  const std::string maps = tu::readFile(dir.file("maps.txt"));
  EXPECT_NE(maps.find("/blas/libblas.so"), std::string::npos) << maps;
  EXPECT_NE(maps.find("/lapack/liblapack.so"), std::string::npos) << maps;
  EXPECT_EQ(maps.find("openblas"), std::string::npos) << maps;
  // Where OpenBLAS is installed too, the plain library names lead to it: the
  // executable's own run path must name the reference folders.
  tu::RunResult elf = tu::runProgram(dir.path(), {"readelf", "-d", VANTREL_EXE});
  ASSERT_EQ(elf.code, 0) << elf.err;
  EXPECT_NE(elf.out.find("/blas:"), std::string::npos) << elf.out;
  EXPECT_NE(elf.out.find("/lapack"), std::string::npos) << elf.out;
}

TEST(ReferenceLibraries, BoilerRunCompletesUnderA2GBAddressSpaceLimit) {
#ifdef VANTREL_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#else
  tu::TempDir dir;
  ASSERT_TRUE(writeShortExample(dir, "200"));
  tu::RunResult r = tu::runProgram(
      dir.path(), {"sh", "-c", std::string("ulimit -v 2000000; exec ") + VANTREL_EXE});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Integration terminated successfully at T = 200"), std::string::npos)
      << r.out;
#endif
}

TEST(HostileFiles, LineEndsInTextRowsOfABinaryFileKeepTheTextFormatReadable) {
  tu::TempDir dir;
  const std::string bin = dir.file("names.mat"), text = dir.file("names.txt");
  AmatMatrix m;
  amatInit(&m);
  const char* rows[] = {"two\nlines", "cr\rinside", "plain"};
  m.name = strdup("name");
  m.type = charMatrix;
  m.nrow = 3;
  m.ncol = 10;
  m.data = amatTextGen("", 3);
  for (int i = 0; i < 3; i++) {
    free(static_cast<char**>(m.data)[i]);
    static_cast<char**>(m.data)[i] = strdup(rows[i]);
  }
  for (const std::string& path : {bin, text}) {
    AmatWriteFile w;
    ASSERT_EQ(0, amatPutOpen(path.c_str(), path == bin ? amatBinaryFormat : amatTextFormat,
                             binNormal, nullptr, nullptr, nullptr, &w))
        << lastErrorMessage;
    if (path == text) {
      // What a text writer gets from a binary input file.
      AmatMatrix fromBinary;
      amatInit(&fromBinary);
      ASSERT_EQ(0, amatReadFirst(bin.c_str(), &fromBinary)) << lastErrorMessage;
      ASSERT_STREQ(static_cast<char**>(fromBinary.data)[0], "two\nlines");
      ASSERT_EQ(0, amatPutMatrix(&w, &fromBinary, nullptr, nullptr, 0, ' ')) << lastErrorMessage;
      amatFree(&fromBinary);
    } else {
      ASSERT_EQ(0, amatPutMatrix(&w, &m, nullptr, nullptr, 0, ' ')) << lastErrorMessage;
    }
    ASSERT_EQ(0, amatPutClose(&w)) << lastErrorMessage;
  }
  amatFree(&m);
  AmatMatrix back;
  amatInit(&back);
  ASSERT_EQ(0, amatReadFirst(text.c_str(), &back)) << lastErrorMessage << tu::readFile(text);
  ASSERT_EQ(back.nrow, 3);
  EXPECT_STREQ(static_cast<char**>(back.data)[0], "two lines");
  EXPECT_STREQ(static_cast<char**>(back.data)[1], "cr inside");
  EXPECT_STREQ(static_cast<char**>(back.data)[2], "plain");
  amatFree(&back);
}
