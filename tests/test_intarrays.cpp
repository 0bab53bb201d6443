// Integer, Boolean and String arrays: the integer range, wrapping integer
// arithmetic, the members against known results, the String family's
// pointer semantics, the Boolean operations, the array when-clause and the
// assertion reports whose conditions name the family.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "eqcapture.h"
#include "model/mdlentry.h"
#include "source/matrixop/integerarray.h"
#include "source/matrixop/stringarray.h"

namespace {

// Copies the elements out in storage order, row by row for a matrix, so the vector stays valid
// when the pool is reset. Shape is lost here, which is why some tests check sizes() as well.
std::vector<int> values(IntegerArray a) {
  return std::vector<int>(a.data, a.data + IntegerNrElements(a));
}
std::vector<int> sizes(IntegerArray a) { return std::vector<int>(a.dims, a.dims + a.ndims); }
// Copies the characters, so comparisons on the result are by content. Pointer identity has to be
// checked on a.data itself, as StringMembersCopyPointers does.
std::vector<std::string> texts(StringArray a) {
  std::vector<std::string> t;
  for (int i = 0; i < StringNrElements(a); ++i) t.push_back(a.data[i]);
  return t;
}

// Takes the array from the integer pool, so each call moves currentMark. An empty v gives a vector
// of zero elements, which the empty-product check uses.
IntegerArray ivec(std::vector<int> v) {
  IntegerArray r = IntegerAllocVector(static_cast<int>(v.size()));
  for (size_t i = 0; i < v.size(); ++i) r.data[i] = v[i];
  return r;
}
// v lists the matrix row by row: {1, 2, 3, 4} with two columns has 1, 2 as its first row. It must
// hold exactly rows * cols values, since nothing here checks the length.
IntegerArray imat(int rows, int cols, std::vector<int> v) {
  IntegerArray r = IntegerAllocMatrix(rows, cols);
  for (size_t i = 0; i < v.size(); ++i) r.data[i] = v[i];
  return r;
}

// The arrays live in global pools, so temporary memory is released on both sides of each test and
// no test depends on what another one allocated.
class FamilyArrays : public ::testing::Test {
 protected:
  void SetUp() override {
    mdlStateReset();
    arrResetTemporaryMemory();
  }
  void TearDown() override { arrResetTemporaryMemory(); }
};

TEST_F(FamilyArrays, IntegerRange) {
  // The last element is the furthest one that does not pass stop: 1:3:9 ends at 7, and 4:2:3 is
  // empty because it starts beyond its stop. In the last row INT_MIN + INT_MAX = -1 and -1 +
  // INT_MAX = INT_MAX - 1, and a fourth step would pass INT_MAX.
  struct Case {
    int start, stop, step;
    std::vector<int> expect;
  } cases[] = {
      {1, 10, 3, {1, 4, 7, 10}},
      {4, 3, 2, {}},
      {5, 1, -2, {5, 3, 1}},
      {1, 9, 3, {1, 4, 7}},
      // The count in double arithmetic: no overflow of stop - start.
      {INT_MIN, INT_MAX, INT_MAX, {INT_MIN, -1, INT_MAX - 1}},
  };
  for (const Case& c : cases) {
    const IntegerArray r = IntegerRange(c.start, c.stop, c.step);
    EXPECT_EQ(values(r), c.expect) << c.start << ":" << c.step << ":" << c.stop;
    // An empty range is still a vector: one dimension of size 0, not zero dimensions.
    EXPECT_EQ(sizes(r), std::vector<int>{static_cast<int>(c.expect.size())});
  }
  EXPECT_EQ(modelErrorReport([] { IntegerRange(1, 2, 0); }),
            assertionReport("stride!=0", "range requires non-zero stride"));
  // 2^32 elements: more than an int counts; the pool refuses them.
  EXPECT_EQ(
      modelErrorReport([] { IntegerRange(INT_MIN, INT_MAX, 1); }),
      assertionReport("currentMark.place.Integerbuffer<(Integerbuffer+sizeof(Integerbuffer)/"
                      "sizeof(*Integerbuffer))",
                      "Out of memory for integers\nIt could due to too large matrices, infinite "
                      "recursion, or uninitialized variables.\nYou can increase the size of "
                      "'Integerbuffer' in korvex/source/matrixop."));
}

// 32-bit two's-complement results, without undefined behaviour (the
// sanitizer build checks the latter).
TEST_F(FamilyArrays, IntegerArithmeticWraps) {
  // Expected values follow from reduction modulo 2^32: INT_MAX + 1 becomes INT_MIN.
  EXPECT_EQ(values(IntegerAdd(ivec({INT_MAX, 1}), ivec({1, 2}))), (std::vector<int>{INT_MIN, 3}));
  EXPECT_EQ(values(IntegerSubtract(ivec({INT_MIN}), ivec({1}))), std::vector<int>{INT_MAX});
  // INT_MIN has no positive counterpart in 32 bits, so its negation wraps back to itself.
  EXPECT_EQ(values(IntegerNegate(ivec({INT_MIN, 5}))), (std::vector<int>{INT_MIN, -5}));
  // 2 * INT_MAX is 2^32 - 2, which wraps to -2.
  EXPECT_EQ(values(IntegerScale(ivec({INT_MAX, 3}), 2)), (std::vector<int>{-2, 6}));
  EXPECT_EQ(IntegerSum(ivec({INT_MAX, 1})), INT_MIN);
  // 65536 * 65536 is exactly 2^32, so every one of the low 32 bits is zero.
  EXPECT_EQ(IntegerProduct(ivec({65536, 65536})), 0);
  // The product over no elements is the neutral value 1.
  EXPECT_EQ(IntegerProduct(ivec({})), 1);
  EXPECT_EQ(IntegerAbsSum(ivec({-3, 4, 0})), 7);
  // The first term wraps to -2 and the second is 6, so the sum comes back into range as 4.
  EXPECT_EQ(IntegerScalarProduct(ivec({INT_MAX, 2}), ivec({2, 3})), 4);
  EXPECT_EQ(values(IntegerOuterProduct(ivec({1, 2}), ivec({3, 4, 5}))),
            (std::vector<int>{3, 4, 5, 6, 8, 10}));
}

TEST_F(FamilyArrays, IntegerMembers) {
  // The matrix is shared by most checks below. They rely on its original values until IntegerPut
  // changes it, so new checks on 1, 2, 3, 4 belong before that call.
  const IntegerArray a = imat(2, 2, {1, 2, 3, 4});
  EXPECT_EQ(values(IntegerMatMul(a, a)), (std::vector<int>{7, 10, 15, 22}));
  EXPECT_EQ(values(IntegerPower(a, 3)), (std::vector<int>{37, 54, 81, 118}));
  // The zeroth power is the identity matrix of the same order.
  EXPECT_EQ(values(IntegerPower(a, 0)), (std::vector<int>{1, 0, 0, 1}));
  // As a column vector, (1, -1) gives the differences within the rows: 1 - 2 and 3 - 4. The next
  // check uses it as a row vector, giving the differences between the rows: 1 - 3 and 2 - 4.
  EXPECT_EQ(values(IntegerMatVec(a, ivec({1, -1}))), (std::vector<int>{-1, -1}));
  EXPECT_EQ(values(IntegerVecMat(ivec({1, -1}), a)), (std::vector<int>{-2, -2}));
  EXPECT_EQ(values(IntegerTranspose(a)), (std::vector<int>{1, 3, 2, 4}));
  EXPECT_EQ(values(IntegerSymmetric(a)), (std::vector<int>{1, 2, 2, 4}));  // upper triangle
  EXPECT_EQ(values(IntegerDiagonal(ivec({5, 6}))), (std::vector<int>{5, 0, 0, 6}));
  EXPECT_EQ(values(IntegerCross(ivec({1, 0, 0}), ivec({0, 1, 0}))), (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(values(IntegerSkew(ivec({1, 2, 3}))), (std::vector<int>{0, -3, 2, 3, 0, -1, -2, 1, 0}));
  EXPECT_EQ(IntegerMax(ivec({3, 9, -1})), 9);
  EXPECT_EQ(IntegerMin(ivec({3, 9, -1})), -1);
  // Subscripts count from 1, so (2, 1) is the first element of the second row.
  EXPECT_EQ(IntegerGet(a, 2, 1), 3);
  // The value comes first, then the array and its subscripts. const covers only the descriptor, so
  // the write goes through to the elements and a keeps the 8 from here on.
  IntegerPut(8, a, 1, 2);
  EXPECT_EQ(values(a), (std::vector<int>{1, 8, 3, 4}));
  // FillArray of (7, 8) with sizes (3): three rows (7, 8).
  const IntegerArray f = IntegerFillArray(ivec({7, 8}), 1, 3);
  EXPECT_EQ(sizes(f), (std::vector<int>{3, 2}));
  EXPECT_EQ(values(f), (std::vector<int>{7, 8, 7, 8, 7, 8}));
  // Row 2 of the matrix by subscripts, then concatenated below a.
  const IntegerArray row = IntegerGetSub(a, arrSubIndex, 2, arrSubAll, arrSubEnd);
  EXPECT_EQ(values(row), (std::vector<int>{3, 4}));
  // row has one dimension, so it becomes a 2x1 column first, and the transpose turns that into the
  // 1x2 row which fits below the 2x2 matrix along dimension 1.
  const IntegerArray cat =
      IntegerCat(1, 2, a, IntegerToMatrix(IntegerTranspose(IntegerToMatrix(row))));
  EXPECT_EQ(sizes(cat), (std::vector<int>{3, 2}));
  EXPECT_EQ(values(cat), (std::vector<int>{1, 8, 3, 4, 3, 4}));
  MsgCapture out;
  IntegerPrint(ivec({7, -2}));
  EXPECT_EQ(out.text(), "Dims:  1\n  2\n  [0, 1] = 7\n  [1, 1] = -2\n");
}

TEST_F(FamilyArrays, StringMembersCopyPointers) {
  // Writable arrays instead of literals, because the test changes a character later to show who
  // shares the text.
  char first[] = "alpha";
  char second[] = "beta";
  char third[] = "gamma";
  const StringArray a = StringArrayOfScalars(3, first, second, third);
  const StringArray b = StringAllocVector(3);
  StringAssign(b, a);
  EXPECT_EQ(b.data[1], second);  // the same text, not a copy
  // Changing the text in place must show up in b, since the assignment copied only the pointer.
  first[0] = 'A';
  EXPECT_EQ(texts(b), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  EXPECT_EQ(std::string(StringGet(a, 3)), "gamma");
  // Replaces the pointer in b(1). The characters of first are untouched and appear again as
  // "Alpha" below.
  StringPut(third, b, 1);
  EXPECT_EQ(texts(b), (std::vector<std::string>{"gamma", "beta", "gamma"}));
  // m is [Alpha, beta; gamma, Alpha]. With two dimensions, reversing them equals transposing, and
  // the symmetric form puts the upper beta in place of gamma.
  const StringArray m = StringToMatrix(StringArrayOfArrays(
      2, StringArrayOfScalars(2, first, second), StringArrayOfScalars(2, third, first)));
  EXPECT_EQ(texts(StringTranspose(m)),
            (std::vector<std::string>{"Alpha", "gamma", "beta", "Alpha"}));
  EXPECT_EQ(texts(StringSymmetric(m)),
            (std::vector<std::string>{"Alpha", "beta", "beta", "Alpha"}));
  EXPECT_EQ(texts(StringReverseDims(m)),
            (std::vector<std::string>{"Alpha", "gamma", "beta", "Alpha"}));
  EXPECT_EQ(texts(StringFill(second, 1, 2)), (std::vector<std::string>{"beta", "beta"}));
  EXPECT_EQ(std::string(StringScalar(StringPromoteScalar(third, 2))), "gamma");
  MsgCapture out;
  StringPrint(m);
  EXPECT_EQ(out.text(), "Dims:  2\n  2\n  2\nAlpha\nbeta\ngamma\nAlpha\n");
}

TEST_F(FamilyArrays, BooleanOperations) {
  // The 7 shows that any non-zero value counts as true and that results are normalised: a bitwise
  // or of 1 and 7 would leave 7, not 1.
  const IntegerArray a = ivec({0, 1, 1, 0}), b = ivec({0, 0, 7, 1});
  EXPECT_EQ(values(BooleanAnd(a, b)), (std::vector<int>{0, 0, 1, 0}));
  EXPECT_EQ(values(BooleanOr(a, b)), (std::vector<int>{0, 1, 1, 1}));
  EXPECT_EQ(values(BooleanNot(b)), (std::vector<int>{1, 1, 0, 0}));
  // The result is taken before the size check.
  const int* before = currentMark.place.Integerbuffer;
  EXPECT_EQ(modelErrorReport([&] { BooleanAnd(a, ivec({1})); }),
            assertionReport("IntegerMatchingSizes(a,b)",
                            "and of arrays require arguments of matching size"));
  // Four elements for the result and one for the argument ivec({1}). The failed call does not give
  // them back, so the mark stays moved.
  EXPECT_EQ(currentMark.place.Integerbuffer, before + 4 + 1);
  EXPECT_EQ(modelErrorReport([&] { BooleanOr(a, ivec({1})); }),
            assertionReport("IntegerMatchingSizes(a,b)",
                            "or of arrays require arguments of matching size"));
}

TEST_F(FamilyArrays, ArrayWhenClause) {
  // An element with a false condition sets next to 1. One with a true condition and eval 1 fires
  // and sets next to 0. A true condition with eval 0 leaves next alone. With enable 0 nothing
  // fires, so in the second row next(2) keeps its 9.
  struct Case {
    // The start values 9, 5 and 6 differ from both 0 and 1, so an element that was left alone can
    // be told from one that was written.
    std::vector<int> cond, eval, next;
    int enable;
    std::vector<int> nextAfter;
    int result, flag;
  } cases[] = {
      {{0, 1}, {1, 1}, {9, 9}, 1, {1, 0}, 1, 1},
      {{0, 1}, {1, 1}, {9, 9}, 0, {1, 9}, 0, 0},
      {{1, 1}, {0, 1}, {9, 9}, 1, {9, 0}, 1, 1},
      {{1, 1}, {0, 0}, {5, 6}, 1, {5, 6}, 0, 0},
  };
  for (const Case& c : cases) {
    const IntegerArray next = ivec(c.next);
    int flag = 0;
    EXPECT_EQ(IntegerWhen(ivec(c.cond), ivec(c.eval), next, c.enable, &flag), c.result);
    EXPECT_EQ(values(next), c.nextAfter);
    EXPECT_EQ(flag, c.flag);
  }
  // eval and next may be one array.
  const IntegerArray armed = ivec({1, 1});
  // Element 1 fires and drops to 0, while element 2 has a false condition and is set to 1. Each
  // eval value has to be read before next is written over it.
  int flag = 0;
  EXPECT_EQ(IntegerWhen(ivec({1, 0}), armed, armed, 1, &flag), 1);
  EXPECT_EQ(values(armed), (std::vector<int>{0, 1}));
  // A result array with fewer elements than the condition is refused.
  EXPECT_EQ(modelErrorReport([&] {
              IntegerWhen(ivec({0, 1}), ivec({1, 1}), ivec({0}), 1, &flag);
            }),
            assertionReport("IntegerNrElements(next)==IntegerNrElements(cond)",
                            "Internal error in array when."));
  EXPECT_EQ(modelErrorReport([&] {
              // Here next has the right length, so the eval check is the one that reports.
              IntegerWhen(ivec({0, 1}), ivec({1}), ivec({0, 0}), 1, &flag);
            }),
            assertionReport("IntegerMatchingSizes(cond,eval)", "Internal error in array when."));
}

TEST_F(FamilyArrays, ConditionLinesNameTheFamily) {
  char text[] = "x";
  // Each call is stored as a function and runs only inside modelErrorReport, which turns the
  // failed assertion into text. In the matrix row, a 2x2x2 array has 8 elements and cannot fit a
  // 2x2 result.
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string report;
  } cases[] = {
      {"Integer add",
       [] {
         IntegerAdd(ivec({1}), ivec({1, 2}));
       },
       assertionReport("IntegerMatchingSizes(a,b)",
                       "Add of arrays require arguments of matching size")},
      {"Integer add result",
       [] {
         // The two operands match each other, so only the check of the result array can fail.
         IntegerAddAssign(ivec({1}), ivec({1, 2}), ivec({1, 2}));
       },
       assertionReport("IntegerMatchingSizes(res,a)",
                       "Add of arrays require result of matching size")},
      {"Integer scalar",
       [] {
         IntegerScalar(ivec({1, 2}));
       },
       assertionReport("IntegerNrElements(a)==1", "scalar requires exactly one element")},
      {"Integer array of arrays",
       [] {
         IntegerArrayOfArrays(2, ivec({1}), ivec({1, 2}));
       },
       assertionReport("IntegerMatchingSizes(first,next)",
                       "Arrays in array must be of equal sizes")},
      {"Integer matrix", [] { IntegerToMatrix(IntegerAlloc(3, 2, 2, 2)); },
       assertionReport("IntegerNrElements(a)==IntegerNrElements(res)",
                       "matrix requires size(x,i)=1 for i>2")},
      {"String assign", [] { StringAssign(StringAllocVector(1), StringAllocVector(2)); },
       assertionReport("StringMatchingSizes(a,b)", "Array dimensions did not match")},
      {"String scalar", [] { StringScalar(StringAllocVector(2)); },
       assertionReport("StringNrElements(a)==1", "scalar requires exactly one element")},
      {"String array of arrays",
       [&] { StringArrayOfArrays(2, StringFill(text, 1, 1), StringFill(text, 1, 2)); },
       assertionReport("StringMatchingSizes(first,next)",
                       "Arrays in array must be of equal sizes")},
      {"String index", [] { StringGet(StringAllocVector(2), 3); },
       assertionReport("(j>=1)&&(j<=dim)", "Index out of bounds")},
  };
  for (const Case& c : cases) EXPECT_EQ(modelErrorReport(c.call), c.report) << c.what;
}

}  // namespace
