// Trajectory files: whole and row-wise writing, re-reading a growing file,
// versions 1.0/1.1 and class-less files, and refused files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/atraj.h"
#include "tests/testutil.h"

namespace {

// The array and each string are separate C heap blocks, because the caller stores the result in a
// record that atrajFree later releases. An empty description stays a real zero-length string, not
// a null entry.
char** texts(const std::vector<const char*>& v) {
  char** r = static_cast<char**>(calloc(v.size(), sizeof(char*)));
  for (size_t i = 0; i < v.size(); i++) r[i] = strdup(v[i]);
  return r;
}

// A result-file-like trajectory: time, x (data_2 col 2), -x (negated), p
// (parameter in data_1 col 2).
TrajectoryRecord* sample(int precision) {
  // The record comes back incomplete on purpose: data_2 has its type and two columns but no rows
  // and no storage. A row-wise writer supplies the rows itself, while a test that writes the whole
  // record must first set nrow and data of data_2.
  TrajectoryRecord* t = atrajNew(2, precision);
  EXPECT_NE(t, nullptr);
  t->title = strdup("sample");
  t->name.data = texts({"Time", "x", "minus_x", "p"});
  t->name.nrow = 4;
  // The column counts of the text matrices are the longest entry without a terminator: 7 for
  // "minus_x" here and 11 for "Time in [s]" below.
  t->name.ncol = 7;
  t->description.data = texts({"Time in [s]", "a state", "", "a parameter"});
  t->description.nrow = 4;
  t->description.ncol = 11;
  // Stored column by column with four rows: 0, 2, 2, 1 are the matrix numbers and 1, 2, -2, 2 the
  // signed columns. The third signal therefore reads across as 2, -2, 0, 0: data_2, column 2 with
  // its sign reversed. Matrix 0 marks the abscissa, which belongs to no single data matrix.
  int32_t info[16] = {0, 2, 2, 1, 1, 2, -2, 2, 0, 0, 0, 0, 0, 0, 0, 0};
  t->info.data = malloc(sizeof info);
  memcpy(t->info.data, info, sizeof info);
  t->info.nrow = 4;
  double* d1 = static_cast<double*>(malloc(4 * sizeof(double)));
  double v1[4] = {0, 1, 3.5, 3.5};  // (t0, t1) x (Time, p), column by column
  memcpy(d1, v1, sizeof v1);
  t->data[0].type = doubleMatrix;
  t->data[0].data = d1;
  t->data[0].nrow = 2;
  t->data[0].ncol = 2;
  t->data[1].type = doubleMatrix;
  t->data[1].ncol = 2;
  return t;
}

// Returns a copy, so a text taken here stays the same when a later call sets another message.
std::string msg() { return lastErrorMessage; }

}  // namespace

TEST(AtrajWrite, RowWiseResultFileGrowsAndReadsBack) {
  for (int format : {amatTextFormat, amatBinaryFormat}) {
    SCOPED_TRACE(format);
    tu::TempDir dir;
    std::string p = dir.file(format ? "res.mat" : "res.txt");
    TrajectoryRecord* t = sample(atrajDouble);
    AmatWriteFile f;
    // With 1 as the third argument, data_1 is taken from the record now, and the rows put
    // afterwards become data_2. The same number is given again to atrajWriteEnd.
    ASSERT_EQ(0, atrajWriteBegin(p.c_str(), t, 1, format, &f)) << msg();
    double r1[2] = {0.0, 1.0}, r2[2] = {0.5, 0.75}, r3[2] = {1.0, 0.5};
    // One row goes out before the reader opens the file, so the live record starts with a data_2
    // of exactly one row.
    ASSERT_EQ(0, atrajPutRowD(&f, r1));

    TrajectoryOnline on;
    memset(&on, 0, sizeof on);
    // The file is read while the writer still has it open. The online state ties the file to this
    // record: atrajUpdate gets only that state, yet the row count of the live record grows.
    TrajectoryRecord* live = atrajReadExt(p.c_str(), atrajDoubleRow, &on);
    ASSERT_NE(live, nullptr) << msg();
    EXPECT_EQ(live->data[1].nrow, 1);
    ASSERT_EQ(0, atrajPutRowD(&f, r2));
    ASSERT_EQ(0, atrajPutRowD(&f, r3));
    ASSERT_EQ(0, atrajPutRowD(&f, r3));
    // The result is the number of rows added since the last look, not the total. The repeated r3
    // counts as a row of its own, giving 3, and a second call with nothing new gives 0.
    EXPECT_EQ(atrajUpdate(&on), 3);
    EXPECT_EQ(atrajUpdate(&on), 0);
    ASSERT_EQ(live->data[1].nrow, 4);
    // In row storage the data is an array of row pointers, indexed row first: [2][1] is the second
    // value of r3, and [1][0] on the next line is the time of r2.
    EXPECT_EQ(static_cast<double**>(live->data[1].data)[2][1], 0.5);
    EXPECT_EQ(static_cast<double**>(live->data[1].data)[1][0], 0.5);
    // Beyond the first row-pointer capacity: every new row has its own array.
    for (int k = 0; k < 20; k++) {
      // The times continue from 2.0 and the values fall from 0, so each appended row is distinct
      // and a misplaced row pointer shows up. Row k lands at index 4 + k, behind the four rows
      // already read.
      double r[2] = {2.0 + k, -1.0 * k};
      ASSERT_EQ(0, atrajPutRowD(&f, r));
    }
    EXPECT_EQ(atrajUpdate(&on), 20);
    ASSERT_EQ(live->data[1].nrow, 24);
    EXPECT_GE(live->data[1].rowCapacity, 24);
    for (int k = 0; k < 20; k++) {
      EXPECT_EQ(static_cast<double**>(live->data[1].data)[4 + k][0], 2.0 + k);
      EXPECT_EQ(static_cast<double**>(live->data[1].data)[4 + k][1], -1.0 * k);
    }
    // The update state is closed while the record it extends still exists; only then is the record
    // freed.
    atrajCloseUpdate(&on);
    atrajFree(live);

    // The record is needed once more to finish the file, so it must not be freed before this call.
    ASSERT_EQ(0, atrajWriteEnd(&f, t, 1)) << msg();
    atrajFree(t);
    if (format == amatBinaryFormat) {
      // Stored row by row, a level-4 reader sees data_2 transposed.
      tu::RunResult py =
          tu::runPython(dir.path(), "import scipy.io\nm = scipy.io.loadmat('" + p +
                                        "')\n"
                                        "print(m['data_2'].shape, m['data_2'][1][:4].tolist(), "
                                        "m['data_2'][:, 23].tolist(), m['Aclass'][3].strip())\n");
      ASSERT_EQ(py.code, 0) << py.err;
      // Each of the 24 rows appears as a column: index 1 of the first dimension runs through the x
      // values, and column 23 is the last row put, 2.0 + 19 and -1.0 * 19.
      EXPECT_EQ(py.out, "(2, 24) [1.0, 0.75, 0.5, 0.5] [21.0, -19.0] binTrans\n");
    }

    TrajectoryRecord* back = atrajRead(p.c_str(), atrajDouble);
    ASSERT_NE(back, nullptr) << msg();
    EXPECT_STREQ(back->title, "sample");
    ASSERT_EQ(back->nData, 2);
    EXPECT_EQ(back->name.nrow, 4);
    EXPECT_STREQ(static_cast<char**>(back->name.data)[2], "minus_x");
    EXPECT_STREQ(static_cast<char**>(back->description.data)[2], "");
    // Matrices read as atrajDouble are indexed column by column, as row + column * nrow. Here that
    // is row 2, column 1 of four rows; for data_2 below, 1 + 24 is row 1, column 1 of 24 rows, the
    // 0.75 of r2.
    EXPECT_EQ(static_cast<int32_t*>(back->info.data)[2 + 4], -2);
    EXPECT_EQ(back->data[1].nrow, 24);
    EXPECT_EQ(static_cast<double*>(back->data[1].data)[1 + 24], 0.75);
    EXPECT_EQ(static_cast<double*>(back->data[0].data)[3], 3.5);
    atrajFree(back);
    // The text form also carries explanations for a human reader, with each dataInfo row written
    // across and followed by its signal name.
    if (format == amatTextFormat) {
      std::string text = tu::readFile(p);
      EXPECT_NE(text.find("\n# Matrix with 4 columns defining the data of the signals:\n#\n"),
                std::string::npos);
      EXPECT_NE(text.find("int dataInfo(4,4)\n  0  1  0  0   # Time\n  2  2  0  0   # x\n  2 -2  0 "
                          " 0   # minus_x\n"),
                std::string::npos)
          << text;
    }
  }
}

TEST(AtrajWrite, WholeFloatTrajectoryAndScipyReadsIt) {
  tu::TempDir dir;
  std::string p = dir.file("f.mat");
  TrajectoryRecord* t = sample(atrajFloat);
  t->data[0].type = realMatrix;
  // The helper fills data_1 with doubles whatever the precision, so that block is replaced by
  // floats to match realMatrix. Changing the type alone would make the doubles be read as floats.
  free(t->data[0].data);
  float v1[4] = {0, 1, 3.5f, 3.5f};
  t->data[0].data = malloc(sizeof v1);
  memcpy(t->data[0].data, v1, sizeof v1);
  t->data[1].type = realMatrix;
  t->data[1].nrow = 2;
  // Column by column: times 0 and 1, then x values 2 and 4, so element [1,1] is 4.
  float v2[4] = {0, 1, 2, 4};
  t->data[1].data = malloc(sizeof v2);
  memcpy(t->data[1].data, v2, sizeof v2);
  ASSERT_EQ(0, atrajWrite(p.c_str(), t, amatBinaryFormat)) << msg();
  atrajFree(t);
  tu::RunResult r = tu::runPython(dir.path(), "import scipy.io\nm = scipy.io.loadmat('" + p +
                                                  "')\n"
                                                  "print(m['data_2'].dtype, m['data_2'].shape, "
                                                  "m['data_2'][1,1], m['dataInfo'][2].tolist())\n");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "float32 (2, 2) 4.0 [2, -2, 0, 0]\n");
  // A file stored as float can be read in double precision; 4.0 is exact in both, so plain
  // equality holds.
  TrajectoryRecord* back = atrajRead(p.c_str(), atrajDouble);
  ASSERT_NE(back, nullptr) << msg();
  EXPECT_EQ(static_cast<double*>(back->data[1].data)[3], 4.0);
  atrajFree(back);
}

TEST(AtrajRead, ClasslessAndVersion10Files) {
  tu::TempDir dir;
  std::string p = dir.file("xy.txt");
  tu::writeFile(p, "#1\ndouble xy(5,3)\n0 1 2\n1 2 3\n2 3 4\n3 4 5\n4 5 6\n");
  TrajectoryRecord* t = atrajRead(p.c_str(), atrajDouble);
  ASSERT_NE(t, nullptr) << msg();
  // Without a class header the matrix name becomes the title, the matrix itself is renamed data_1,
  // and signals are named after their column, counted from 1.
  EXPECT_STREQ(t->title, "xy");
  ASSERT_EQ(t->name.nrow, 3);
  EXPECT_STREQ(static_cast<char**>(t->name.data)[2], "col_3");
  EXPECT_STREQ(t->data[0].name, "data_1");
  EXPECT_EQ(t->nData, 1);
  int32_t* info = static_cast<int32_t*>(t->info.data);
  for (int i = 0; i < 3; i++) {
    // The generated table puts all three signals, the abscissa included, in matrix 1 at columns 1
    // to 3, with linear interpolation and extrapolation code -1. The offsets 3, 6 and 9 step
    // through its columns of three rows.
    EXPECT_EQ(info[i], 1);
    EXPECT_EQ(info[i + 3], i + 1);
    EXPECT_EQ(info[i + 6], 0);
    EXPECT_EQ(info[i + 9], -1);
  }
  atrajFree(t);

  std::string q = dir.file("v10.txt");
  // Version 1.0 has only names and one data matrix, without descriptions or dataInfo. The reader
  // presents it in the newer layout, so "names" comes back as "name".
  tu::writeFile(q,
                "#1\nchar Aclass(3,11)\nAtrajectory\n1.0\nold\n\nchar names(2,4)\ntime\nu\n\n"
                "float data(3,2)\n0 1\n1 1\n2 0\n");
  t = atrajRead(q.c_str(), atrajFloat);
  ASSERT_NE(t, nullptr) << msg();
  EXPECT_STREQ(t->title, "old");
  EXPECT_STREQ(t->name.name, "name");
  EXPECT_STREQ(static_cast<char**>(t->name.data)[1], "u");
  EXPECT_EQ(t->data[0].type, realMatrix);
  EXPECT_EQ(static_cast<float*>(t->data[0].data)[2 + 3], 0.0f);
  atrajFree(t);
}

TEST(AtrajRead, RefusedFiles) {
  // A valid version 1.1 start with two signals and an empty description matrix. Cases built on it
  // add their own dataInfo and data, so the header cannot be the cause of the refusal.
  const std::string head =
      "#1\nchar Aclass(3,11)\nAtrajectory\n1.1\nt\n\nchar name(2,1)\na\nb\n\nchar "
      "description(0,0)\n\n";
  struct Case {
    const char* label;
    std::string body;
    // Only a part of the expected message, since the full text may also name the file in a
    // temporary directory.
    const char* text;
  } cases[] = {
      {"version", "#1\nchar Aclass(3,11)\nAtrajectory\n1.2\nt\n",
       "because the version number (= 1.2) is not 1.0 or 1.1."},
      {"one-name", "#1\nchar Aclass(3,11)\nAtrajectory\n1.1\nt\n\nchar name(1,1)\na\n",
       "because matrix \"name\" does not have at least 2 rows."},
      {"row1-negative", head + "int dataInfo(2,4)\n-1 0 0 0\n1 2 0 0\ndouble data_1(1,2)\n0 1\n",
       "because element (1,1) = -1, is not valid."},
      {"row2-zero", head + "int dataInfo(2,4)\n0 0 0 0\n0 2 0 0\ndouble data_1(1,2)\n0 1\n",
       "because element (2,1) = 0, is not valid."},
      {"interpolation", head + "int dataInfo(2,4)\n0 0 0 0\n1 2 5 0\ndouble data_1(1,2)\n0 1\n",
       "element dataInfo(2,3) = 5 (= interpolation method)\nmust be in the range 0..4."},
      {"extrapolation", head + "int dataInfo(2,4)\n0 0 0 0\n1 2 0 2\ndouble data_1(1,2)\n0 1\n",
       "element dataInfo(2,4) = 2 (= extrapolation method)\nhas to be in the range -1..1."},
      {"column-range",
       head + "int dataInfo(2,4)\n0 0 0 0\n1 7 0 0\ndouble data_1(1,5)\n0 1 2 3 4\n",
       "because element (2,1:2) = [1, 7] references a column of\nmatrix \"data_1(1,5)\""},
      {"empty-last", head + "int dataInfo(2,4)\n0 0 0 0\n1 2 0 0\ndouble data_1(0,2)\n",
       "because number of matrix elements is zero."},
      {"abscissa",
       head + "int dataInfo(2,4)\n0 0 0 0\n1 2 0 0\ndouble data_1(3,2)\n0 0\n2 0\n1 0\n",
       "((1,1) = 2 < (2,1) = 1)."},
      {"row1-column-range", head + "int dataInfo(2,4)\n1 9 0 0\n1 2 0 0\ndouble data_1(1,2)\n0 1\n",
       "because element (1,1:2) = [1, 9] references a column of\nmatrix \"data_1(1,2)\""},
      {"abscissa-beyond-int",
       head + "int dataInfo(2,4)\n0 0 0 0\n1 2 0 0\ndouble data_1(2,2)\n1e300 0\n-1e300 0\n",
       "((0,1) = 2147483647 < (1,1) = -2147483648)."},
      {"one-column", "#1\ndouble xy(3,1)\n0\n1\n2\n", "must have at least\n2 columns."},
      // Not a number has no place in the order of the abscissa (the first
      // value too, where no comparison would see it).
      {"abscissa-nan",
       head + "int dataInfo(2,4)\n0 0 0 0\n1 2 0 0\ndouble data_1(3,2)\n0 0\nnan 0\n2 0\n",
       "because abscissa value (1,1) is not a number."},
      {"abscissa-first-nan", "#1\ndouble xy(2,2)\nnan 0\n1 0\n",
       "because abscissa value (0,1) is not a number."},
      // An infinite abscissa made the signals not a number from the start
      // to the next point (an input-signal file ran its model on them).
      {"abscissa-minus-inf",
       head + "int dataInfo(2,4)\n0 0 0 0\n1 2 0 0\ndouble data_1(3,2)\n-inf 0\n0 0\n2 1\n",
       "because abscissa value (0,1) is infinite."},
      {"abscissa-last-inf", "#1\ndouble xy(2,2)\n0 0\ninf 0\n",
       "because abscissa value (1,1) is infinite."},
      // Rows of no columns (no abscissa) in a data matrix that is not the last.
      {"rows-without-columns",
       "#1\nchar Aclass(3,11)\nAtrajectory\n1.1\nt\n\nchar name(2,1)\na\nb\n\nchar "
       "description(0,0)\n\nint dataInfo(2,4)\n0 1 0 0\n2 2 0 0\n"
       "double data_1(2000000000,0)\n\ndouble data_2(2,2)\n0 1\n1 2\n",
       "\"data_1(2000000000,0)\" from file"},
      // Version 1.0 without names would take a data matrix of any width.
      {"v10-no-names",
       "#1\nchar Aclass(3,11)\nAtrajectory\n1.0\nold\n\nchar names(0,0)\n\n"
       "double data(2,3)\n0 1 2\n1 2 3\n",
       "because matrix \"names\" does not have at least 2 rows."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    tu::TempDir dir;
    std::string p = dir.file("bad.txt");
    tu::writeFile(p, c.body);
    TrajectoryRecord* t = atrajRead(p.c_str(), atrajDouble);
    EXPECT_EQ(t, nullptr);
    // Null is the expected argument here; a record returned against expectation is still released.
    atrajFree(t);
    EXPECT_NE(msg().find(c.text), std::string::npos) << msg();
  }
  // Equal abscissas (an event) are accepted.
  tu::TempDir dir;
  std::string p = dir.file("ev.txt");
  // The abscissa runs 0, 1, 1, 2 while the value jumps from 0 to 1 at the repeated point. Only a
  // decrease is refused, as in the case above with 0, 2, 1.
  tu::writeFile(
      p, head + "int dataInfo(2,4)\n0 0 0 0\n1 2 0 0\ndouble data_1(4,2)\n0 0\n1 0\n1 1\n2 1\n");
  TrajectoryRecord* t = atrajRead(p.c_str(), atrajDouble);
  EXPECT_NE(t, nullptr) << msg();
  atrajFree(t);
}

TEST(AtrajRecord, InitResizeAndWriteBeginRefusals) {
  TrajectoryRecord t;
  EXPECT_EQ(1, atrajInit(&t, -1, atrajDouble));
  EXPECT_EQ(msg(), "Input argument nData=-1 of function atrajInit must be >= 0.\n");
  // The same record is initialised after the refused attempt with -1, and this time it gets two
  // data matrices.
  ASSERT_EQ(0, atrajInit(&t, 2, atrajDouble));
  EXPECT_EQ(t.npoints, 201);
  // Resizing demands a record without data matrices, so one that holds some is refused rather than
  // having them replaced.
  EXPECT_EQ(1, atrajResize(&t, 3, atrajDouble));
  EXPECT_EQ(msg(), "traj->nData (=2) of function atrajResize must be zero.\n");
  tu::TempDir dir;
  AmatWriteFile f;
  // With two data matrices, 2 would leave none to receive the rows. The refusal comes before the
  // file is created, which the check for a missing file confirms.
  EXPECT_EQ(1, atrajWriteBegin(dir.file("x.txt").c_str(), &t, 2, amatTextFormat, &f));
  EXPECT_NE(msg().find("has only 2 data matrices"), std::string::npos);
  EXPECT_FALSE(tu::fileExists(dir.file("x.txt")));
  // The record lives on the stack, so its contents are cleared in place instead of being passed to
  // atrajFree. Afterwards it holds no matrices and no stale pointer to them.
  atrajClear(&t);
  EXPECT_EQ(t.nData, 0);
  EXPECT_EQ(t.data, nullptr);
}
