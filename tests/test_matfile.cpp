// Matrix files read and written by model code: items written and read back
// by the model-code readers, the project's matrix reader and scipy, exact
// names, row-major results, the refusals with their texts, appending that
// keeps every matrix and never loses the old file, and no file left open
// or record left behind when a read ends the evaluation.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "eqcapture.h"
#include "files/amat.h"
#include "model/mdlentry.h"
#include "modelica/matfile.h"
#include "modelica/strings.h"
#include "modelica/utility.h"
#include "source/matrixop/integerarray.h"
#include "source/matrixop/realarray.h"
#include "source/matrixop/stringarray.h"
#include "testutil.h"

namespace {

std::vector<double> values(RealArray a) {
  return std::vector<double>(a.data, a.data + RealNrElements(a));
}

// A binary file of double matrices, name k holding the single value k.
void writeNumbered(const std::string& path, int count) {
  AmatWriteFile w;
  std::memset(&w, 0, sizeof w);
  ASSERT_EQ(amatPutOpen(path.c_str(), amatBinaryFormat, binNormal, nullptr, nullptr, nullptr, &w),
            0);
  for (int k = 0; k < count; ++k) {
    double v = k;
    std::string name = "m" + std::to_string(k);
    AmatMatrix m;
    amatInit(&m);
    m.name = const_cast<char*>(name.c_str());
    m.nrow = m.ncol = 1;
    m.type = doubleMatrix;
    m.data = &v;
    ASSERT_EQ(amatPutMatrixPlain(&w, &m), 0);
  }
  ASSERT_EQ(amatPutClose(&w), 0);
}

// The names of a file's matrices, read with the project's reader.
std::vector<std::string> namesIn(const std::string& path) {
  std::vector<std::string> names;
  AmatReadFile f;
  std::memset(&f, 0, sizeof f);
  if (amatGetOpen(path.c_str(), "NoClass", nullptr, &f) != 0) return names;
  AmatMatrix m;
  amatInit(&m);
  while (amatGetNext(&f, &m) == 0) {
    names.push_back(m.name ? m.name : "");
    amatFree(&m);
  }
  amatGetClose(&f);
  return names;
}

class MatFile : public ::testing::Test {
 protected:
  void SetUp() override {
    mdlStateReset();
    arrResetTemporaryMemory();
    amatReset();
  }
  void TearDown() override { arrResetTemporaryMemory(); }
  tu::TempDir dir;
};

TEST_F(MatFile, ItemsWrittenAreReadBackByEveryReader) {
  const std::string path = dir.file("items.mat");
  RealArray r = RealAllocMatrix(2, 3);
  for (int k = 0; k < 6; ++k) r.data[k] = 1.5 * k;  // row-major (0 1.5 3; 4.5 6 7.5)
  IntegerArray iv = IntegerRange(4, 6, 1);
  char t1[] = "first", t2[] = "second line";
  StringArray sv = StringArrayOfScalars(2, t1, t2);
  char s[] = "a text";
  ASSERT_EQ(
      matWriteItems(path.c_str(), 5, "n", matItemInteger, 0, 42, "R", matItemReal, 2, r, "s",
                    matItemString, 0, s, "iv", matItemInteger, 1, iv, "sv", matItemString, 1, sv),
      0);
  EXPECT_EQ(matReadIntegerScalar(path.c_str(), "n"), 42);
  EXPECT_EQ(values(matReadRealMatrix(path.c_str(), "R", 2, 3)), values(r));
  EXPECT_EQ(std::string(matReadStringScalar(path.c_str(), "s")), "a text");
  const IntegerArray back = matReadIntegerArray(path.c_str(), "iv", 1);
  EXPECT_EQ(std::vector<int>(back.data, back.data + 3), (std::vector<int>{4, 5, 6}));
  const StringArray texts = matReadStringArray(path.c_str(), "sv", 1);
  ASSERT_EQ(StringNrElements(texts), 2);
  EXPECT_EQ(std::string(texts.data[0]), "first");  // the shorter row as written
  EXPECT_EQ(std::string(texts.data[1]), "second line");
  const IntegerArray size = matReadMatrixSize(path.c_str(), "R");
  EXPECT_EQ(size.data[0], 2);
  EXPECT_EQ(size.data[1], 3);
  // The project's reader sees column-major storage.
  AmatMatrix m;
  amatInit(&m);
  AmatReadFile f;
  std::memset(&f, 0, sizeof f);
  ASSERT_EQ(amatGetOpen(path.c_str(), "NoClass", nullptr, &f), 0);
  amatGetNext(&f, &m);
  amatFree(&m);
  ASSERT_EQ(amatGetNext(&f, &m), 0);
  EXPECT_EQ(std::string(m.name), "R");
  EXPECT_EQ(m.type, doubleMatrix);
  const double* d = static_cast<const double*>(m.data);
  EXPECT_EQ(std::vector<double>(d, d + 6), (std::vector<double>{0, 4.5, 1.5, 6, 3, 7.5}));
  amatFree(&m);
  amatGetClose(&f);
  // scipy reads the same file.
  tu::RunResult py = tu::runPython(dir.path(), R"PY(
import scipy.io
m = scipy.io.loadmat('items.mat')
print(int(m['n'][0, 0]), m['R'].tolist(), m['iv'].ravel().tolist(), str(m['s'][0]).rstrip('\x00'))
print([str(r).rstrip('\x00') for r in m['sv']])
)PY");
  ASSERT_EQ(py.code, 0) << py.err;
  EXPECT_EQ(py.out,
            "42 [[0.0, 1.5, 3.0], [4.5, 6.0, 7.5]] [4, 5, 6] a text\n['first', 'second line']\n");
}

// Model code that reads a text matrix at every evaluation: the texts
// outlive each evaluation's string memory, and the reads do not pile up new
// copies (the same text comes back at the same place every time).
TEST_F(MatFile, TextsReadAtEveryEvaluationAreKeptOnce) {
  const std::string path = dir.file("texts.mat");
  char t1[] = "alpha", t2[] = "omega", t3[] = "gamma";
  ASSERT_EQ(matWriteItems(path.c_str(), 2, "sv", matItemString, 1, StringArrayOfScalars(2, t1, t2),
                          "s", matItemString, 0, t3),
            0);
  const StringArray first = matReadStringArray(path.c_str(), "sv", 1);
  const char* alpha = first.data[0];
  const char* beta = first.data[1];
  for (int evaluation = 0; evaluation < 1000; ++evaluation) {
    arrResetTemporaryMemory();  // the end of an evaluation
    // The string memory of the next evaluation is written all over.
    char* scratch = utilAllocateString(strPoolSize - 2);
    std::memset(scratch, 'x', strPoolSize - 2);
    arrResetTemporaryMemory();
    const StringArray again = matReadStringArray(path.c_str(), "sv", 1);
    ASSERT_EQ(again.data[0], alpha) << evaluation;
    ASSERT_EQ(again.data[1], beta) << evaluation;
    ASSERT_EQ(std::string(matReadStringScalar(path.c_str(), "s")), "gamma");
  }
  EXPECT_EQ(std::string(alpha), "alpha");
  EXPECT_EQ(std::string(beta), "omega");
}

TEST_F(MatFile, ListsNamesAndKinds) {
  const std::string path = dir.file("list.mat");
  RealArray b = RealAllocMatrix(1, 1);
  b.data[0] = 2.0;
  char c[] = "text";
  ASSERT_EQ(matWriteItems(path.c_str(), 3, "A", matItemInteger, 0, 1, "B", matItemReal, 2, b, "C",
                          matItemString, 0, c),
            0);
  const StringArray list = matListMatrices(path.c_str());
  ASSERT_EQ(list.ndims, 2);
  ASSERT_EQ(list.dims[0], 3);
  std::vector<std::string> cells;
  for (int k = 0; k < 6; ++k) cells.push_back(list.data[k]);
  EXPECT_EQ(cells, (std::vector<std::string>{"A", "Integer", "B", "Real", "C", "Unknown"}));
}

TEST_F(MatFile, FloatMatricesAndVectorsAsRowMajorReals) {
  const std::string path = dir.file("float.mat");
  AmatWriteFile w;
  std::memset(&w, 0, sizeof w);
  ASSERT_EQ(amatPutOpen(path.c_str(), amatBinaryFormat, binNormal, nullptr, nullptr, nullptr, &w),
            0);
  float f[6] = {1, 2, 3, 4, 5, 6};  // 3 x 2, column-major: (1 4; 2 5; 3 6)
  double row[4] = {7, 8, 9, 10};
  double square[4] = {1, 2, 3, 4};
  struct {
    const char* name;
    int nrow, ncol;
    AmatMatrixType type;
    void* data;
  } items[] = {{"F", 3, 2, realMatrix, f},
               {"row", 1, 4, doubleMatrix, row},
               {"sq", 2, 2, doubleMatrix, square}};
  for (auto& it : items) {
    AmatMatrix m;
    amatInit(&m);
    m.name = const_cast<char*>(it.name);
    m.nrow = it.nrow;
    m.ncol = it.ncol;
    m.type = it.type;
    m.data = it.data;
    ASSERT_EQ(amatPutMatrixPlain(&w, &m), 0);
  }
  ASSERT_EQ(amatPutClose(&w), 0);
  EXPECT_EQ(values(matReadRealMatrix(path.c_str(), "F", 3, 2)),
            (std::vector<double>{1, 4, 2, 5, 3, 6}));
  EXPECT_EQ(values(matReadRealArray(path.c_str(), "row", 1)), (std::vector<double>{7, 8, 9, 10}));
  EXPECT_EQ(values(matReadRealArray(path.c_str(), "sq", 2)), (std::vector<double>{1, 3, 2, 4}));
  EXPECT_EQ(modelErrorReport([&] { matReadRealScalar(path.c_str(), "sq"); }),
            assertionReport("RealNrElements(a)==1", "scalar requires exactly one element"));
}

TEST_F(MatFile, RefusalsWithTheirTexts) {
  const std::string path = dir.file("r.mat");
  writeNumbered(path, 3);
  const std::string missing = dir.file("missing.mat");
  amatReset();
  // The end-of-file text of the reader for a name not in the file.
  const std::string eof = modelErrorReport([&] { matReadRealMatrix(path.c_str(), "M1", 1, 1); });
  const std::string endText = lastErrorMessage;
  EXPECT_EQ(eof, assertionReport("ret<=1", endText));  // names are case-sensitive
  EXPECT_NE(endText, "No message.");
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string report;
  } cases[] = {
      {"size of a missing name", [&] { matReadMatrixSize(path.c_str(), "x"); },
       assertionReport("ret<=1", endText)},
      {"array of a missing name", [&] { matReadRealArray(path.c_str(), "x", 2); },
       assertionReport("ret<=1", endText)},
      {"integer of a missing name", [&] { matReadIntegerArray(path.c_str(), "x", 2); },
       assertionReport("found", "Read of matrix failed")},
      {"wrong size", [&] { matReadRealMatrix(path.c_str(), "m1", 2, 1); },
       assertionReport("rows==amatrix.nrow && cols==amatrix.ncol", "Matrix dimension incorrect")},
      {"integer of a double", [&] { matReadIntegerArray(path.c_str(), "m1", 2); },
       assertionReport("amatrix.type==integerMatrix", "Integer matrix required")},
      {"text of a double", [&] { matReadStringArray(path.c_str(), "m1", 1); },
       assertionReport("amatrix.type==charMatrix", "Only string matrices allowed")},
      {"three dimensions", [&] { matReadRealArray(path.c_str(), "m1", 3); },
       assertionReport("(ndims<=2)&&(ndims>=1)",
                       "Current version can only read scalars, vectors, and matrices")},
      {"text matrix", [&] { matReadStringArray(path.c_str(), "m1", 2); },
       assertionReport("(ndims<=1)&&(ndims>=1)",
                       "Current version can only read scalars and vectors")},
      {"write three dimensions",
       [&] {
         matWriteItems(dir.file("w.mat").c_str(), 1, "a", matItemReal, 3, RealAlloc(3, 1, 1, 1));
       },
       assertionReport("ndims>=0 && ndims<=2",
                       "Current version can only write scalars, vectors and matrices")},
      {"write an unknown type",
       [&] { matWriteItems(dir.file("w.mat").c_str(), 1, "a", 2, 0, 1.0); },
       assertionReport("ret==0", "Write of matrix must succeed")},
      {"write into a missing folder", [&] { matWriteItems(dir.file("no/w.mat").c_str(), 0); },
       assertionReport("false", "failed to open output file")},
  };
  for (const Case& c : cases) EXPECT_EQ(modelErrorReport(c.call), c.report) << c.what;
  // Opening a missing file fails the same way in every reader.
  for (auto call :
       std::vector<std::function<void()>>{[&] { matReadRealMatrix(missing.c_str(), "a", 1, 1); },
                                          [&] { matReadIntegerArray(missing.c_str(), "a", 1); },
                                          [&] { matReadStringArray(missing.c_str(), "a", 1); },
                                          [&] { matListMatrices(missing.c_str()); }}) {
    amatReset();
    const std::string report = modelErrorReport(call);
    EXPECT_EQ(report, assertionReport("ret==0", lastErrorMessage));
    EXPECT_NE(std::string(lastErrorMessage), "No message.");
  }
}

TEST_F(MatFile, VectorOfAMatrixIsRefused) {
  const std::string path = dir.file("v.mat");
  RealArray sq = RealAllocMatrix(2, 2);
  ASSERT_EQ(matWriteItems(path.c_str(), 1, "sq", matItemReal, 2, sq), 0);
  EXPECT_EQ(
      modelErrorReport([&] { matReadRealArray(path.c_str(), "sq", 1); }),
      assertionReport("!found_non_one", "vector requires exactly one vector non-unit dimension"));
}

// Reads that end the evaluation leave no file open (the sanitizer build
// also sees that no record leaks).
TEST_F(MatFile, FailedReadsCloseTheirFiles) {
  const std::string path = dir.file("r.mat");
  writeNumbered(path, 4);
  const int before = tu::openFileCount();
  for (int k = 0; k < 20; ++k) {
    modelErrorReport([&] { matReadRealMatrix(path.c_str(), "m2", 5, 5); });
    modelErrorReport([&] { matReadIntegerArray(path.c_str(), "m3", 2); });
    modelErrorReport([&] { matReadStringArray(path.c_str(), "none", 1); });
    modelErrorReport([&] { matReadRealArray(path.c_str(), "none", 2); });
  }
  EXPECT_EQ(tu::openFileCount(), before);
}

TEST_F(MatFile, AppendKeepsEveryMatrixAndTheOldFileOnFailure) {
  const std::string path = dir.file("a.mat");
  writeNumbered(path, 25);
  RealArray x = RealAllocMatrix(1, 2);
  x.data[0] = 3.0;
  x.data[1] = 4.0;
  EXPECT_EQ(matWriteRealMatrix(path.c_str(), "m7", x, 1), 1);  // replaces m7, appended last
  std::vector<std::string> expect;
  for (int k = 0; k < 25; ++k)
    if (k != 7) expect.push_back("m" + std::to_string(k));
  expect.push_back("m7");
  EXPECT_EQ(namesIn(path), expect);
  EXPECT_EQ(values(matReadRealMatrix(path.c_str(), "m7", 1, 2)), (std::vector<double>{3, 4}));
  EXPECT_EQ(matReadRealScalar(path.c_str(), "m24"), 24.0);
  EXPECT_FALSE(tu::fileExists(path + ".tmp"));
  // Into a missing file: just the new matrix.
  EXPECT_EQ(matWriteRealMatrix(dir.file("new.mat").c_str(), "x", x, 1), 1);
  EXPECT_EQ(namesIn(dir.file("new.mat")), std::vector<std::string>{"x"});
  // Without append: a new file with the one matrix.
  EXPECT_EQ(matWriteRealMatrix(path.c_str(), "only", x, 0), 1);
  EXPECT_EQ(namesIn(path), std::vector<std::string>{"only"});
  // A write that cannot complete leaves the old file as it was.
  writeNumbered(path, 3);
  const std::string old = tu::readFile(path);
  ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0700), 0);  // the new file cannot be created
  EXPECT_EQ(matWriteRealMatrix(path.c_str(), "x", x, 1), 0);
  EXPECT_EQ(tu::readFile(path), old);
  // A vector is refused before anything is written.
  EXPECT_EQ(modelErrorReport([&] { matWriteRealMatrix(path.c_str(), "v", RealAllocVector(2), 1); }),
            assertionReport("mat.ndims==2", "Only writing of matrices"));
  EXPECT_EQ(tu::readFile(path), old);
}

}  // namespace
