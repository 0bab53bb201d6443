// Array memory and Real array operations: pools, marks and release,
// subscripts and sub-arrays, the operations of the family as tables of
// cases against known results, and the assertion reports of bad calls.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "eqcapture.h"
#include "model/mdlentry.h"
#include "modelica/strings.h"
#include "source/matrixop/realarray.h"

namespace {

// Runs fn and hands back the error text it produced. An empty string means the call went through,
// which is how the tests below check for success.
std::string report(const std::function<void()>& fn) { return modelErrorReport(fn); }

// Copies the elements out in storage order, row by row for a matrix, so the result stays valid
// when the pools are reset or the array is overwritten later.
std::vector<double> values(RealArray a) {
  return std::vector<double>(a.data, a.data + RealNrElements(a));
}
// Compared as a whole vector, so a wrong number of dimensions fails as well as a wrong extent.
std::vector<int> sizes(RealArray a) { return std::vector<int>(a.dims, a.dims + a.ndims); }

// The array lives in the temporary pools and needs no freeing, but it must not be used after a
// release or reset that goes back past it.
RealArray vec(std::vector<double> v) {
  RealArray r = RealAllocVector(static_cast<int>(v.size()));
  for (size_t i = 0; i < v.size(); ++i) r.data[i] = v[i];
  return r;
}
// Fills row by row: mat(2, 3, {1, 2, 3, 4, 5, 6}) has 4 as the first element of row 2. A list
// shorter than rows * cols leaves the remaining elements unwritten here, which suits cases that
// only need a shape. A longer list would write past the array.
RealArray mat(int rows, int cols, std::vector<double> v) {
  RealArray r = RealAllocMatrix(rows, cols);
  for (size_t i = 0; i < v.size(); ++i) r.data[i] = v[i];
  return r;
}
// Assembled by hand from two pools: the single extent comes from the sizes pool and the elements
// from the integer pool, so both places advance.
IntegerArray ivec(std::vector<int> v) {
  IntegerArray r;
  r.ndims = 1;
  r.dims = arrAllocSizes(1);
  r.dims[0] = static_cast<int>(v.size());
  r.data = arrAllocIntegers(static_cast<int>(v.size()));
  for (size_t i = 0; i < v.size(); ++i) r.data[i] = v[i];
  return r;
}

// The pools and the model state are global. Each test therefore starts from reset memory, which
// the checks against the start of a buffer depend on, and leaves none of its allocations to the
// next test.
class Arrays : public ::testing::Test {
 protected:
  void SetUp() override {
    mdlStateReset();
    arrResetTemporaryMemory();
  }
  void TearDown() override { arrResetTemporaryMemory(); }
};

// ---------------------------------------------------------------------------
// Memory.

TEST_F(Arrays, PoolLimitsAreStrict) {
  // One row per pool. The lambdas drop the returned pointer so that allocators of different
  // element types fit one signature. Condition and message are compared as exact text, so
  // rewording an assertion in the allocator means changing it here too.
  struct Pool {
    const char* name;
    std::function<void(int)> alloc;
    int capacity;
    const char* condition;
    const char* message;
  } pools[] = {
      {"reals", [](int n) { arrAllocReals(n); }, arrRealCapacity,
       "currentMark.place.Realbuffer<(Realbuffer+sizeof(Realbuffer)/sizeof(*Realbuffer))",
       "Out of memory for reals\nIt could due to too large matrices, infinite recursion, or "
       "uninitialized variables.\nYou can increase the size of 'Realbuffer' in "
       "korvex/source/matrixop."},
      {"integers", [](int n) { arrAllocIntegers(n); }, arrIntegerCapacity,
       "currentMark.place.Integerbuffer<(Integerbuffer+sizeof(Integerbuffer)/"
       "sizeof(*Integerbuffer))",
       "Out of memory for integers\nIt could due to too large matrices, infinite recursion, or "
       "uninitialized variables.\nYou can increase the size of 'Integerbuffer' in "
       "korvex/source/matrixop."},
      {"sizes", [](int n) { arrAllocSizes(n); }, arrSizeCapacity,
       "currentMark.place.Sizebuffer<(Sizebuffer+sizeof(Sizebuffer)/sizeof(*Sizebuffer))",
       "Out of memory for array dimensions\nIt could due to too many matrices, infinite recursion, "
       "or uninitialized variables.\nYou can increase the size of 'Sizebuffer' in "
       "korvex/source/matrixop."},
      {"strings", [](int n) { arrAllocStrings(n); }, arrStringCapacity,
       "currentMark.place.Stringbuffer<(Stringbuffer+sizeof(Stringbuffer)/sizeof(*Stringbuffer))",
       "Out of memory for strings\nIt could due to too large matrices, infinite recursion, or "
       "uninitialized variables.\nYou can increase the size of 'Stringbuffer' in "
       "korvex/source/matrixop."},
  };
  for (const Pool& p : pools) {
    SCOPED_TRACE(p.name);
    // Both halves of the check start from an empty pool, so the second one does not depend on
    // where the refused request left the place.
    arrResetTemporaryMemory();
    p.alloc(10);
    // The place must stay strictly below the end of the buffer. 10 + (capacity - 10) lands exactly
    // on the end and is refused, although that many elements would fit.
    EXPECT_EQ(report([&] { p.alloc(p.capacity - 10); }), assertionReport(p.condition, p.message));
    arrResetTemporaryMemory();
    p.alloc(10);
    // One element less, 10 + (capacity - 11) = capacity - 1, is the largest total accepted.
    EXPECT_EQ(report([&] { p.alloc(p.capacity - 11); }), "");
    // Negative counts would move the place backwards: refused.
    EXPECT_EQ(report([&] { p.alloc(-1); }),
              assertionReport("n>=0", "Negative number of array elements requested"));
  }
  // A reset covers all the pools together, including the characters behind strAllocate: the next
  // request to each returns the very start of its buffer.
  arrResetTemporaryMemory();
  EXPECT_EQ(arrAllocReals(1), Realbuffer);
  EXPECT_EQ(arrAllocIntegers(1), Integerbuffer);
  EXPECT_EQ(arrAllocSizes(1), Sizebuffer);
  EXPECT_EQ(arrAllocStrings(1), Stringbuffer);
  EXPECT_EQ(strAllocate(3), simplestring);
}

// Marks work as a stack: releasing one drops everything allocated since it was taken, in every
// pool, and brings back the mark that was current before it.
TEST_F(Arrays, NestedMarksRestoreExactly) {
  arrAllocReals(5);
  arrAllocSizes(2);
  // A plain copy taken before the first mark, as the reference for both the places and the
  // enclosing last mark.
  const ArrayMark before = currentMark;
  const ArrayMark outer = arrMark();
  arrAllocReals(7);
  arrAllocIntegers(3);
  const ArrayMark inner = arrMark();
  arrAllocReals(11);
  arrAllocStrings(4);
  // A request for zero elements is valid. It returns the current place and does not move it, so
  // the pointer may equal that of the next allocation.
  double* zero = arrAllocReals(0);
  EXPECT_EQ(zero, currentMark.place.Realbuffer);
  arrRelease(inner);
  // 5 + 7 = 12 reals were in use when the inner mark was taken; the 11 allocated after it are
  // gone.
  EXPECT_EQ(currentMark.place.Realbuffer, Realbuffer + 12);
  // Strings were first allocated after the inner mark, so this pool is back at its start.
  EXPECT_EQ(currentMark.place.Stringbuffer, Stringbuffer);
  arrRelease(outer);
  EXPECT_EQ(currentMark.place.Realbuffer, before.place.Realbuffer);
  EXPECT_EQ(currentMark.place.Integerbuffer, before.place.Integerbuffer);
  EXPECT_EQ(currentMark.place.Sizebuffer, before.place.Sizebuffer);
  // The last mark has to be restored along with the places, otherwise a later arrResetToMark would
  // go back to a mark already released.
  EXPECT_EQ(currentMark.lastMark.Realbuffer, before.lastMark.Realbuffer);
  // arrResetToMark goes back to the last mark's places.
  arrMark();
  // The mark was taken with 5 reals in use, so the reset drops these 9 and returns to 5.
  arrAllocReals(9);
  arrResetToMark();
  EXPECT_EQ(currentMark.place.Realbuffer, before.place.Realbuffer);
}

// Subscripts count from 1 and the result is an offset from 0, with the last subscript running
// fastest.
TEST_F(Arrays, LinearIndexAndSubscriptList) {
  const int dims[] = {3, 4};
  const int idx[] = {2, 3};
  // (2 - 1) * 4 + (3 - 1) = 6.
  EXPECT_EQ(arrLinearIndex(2, dims, idx), 6);
  // With no dimensions the subscripts are not looked at and the offset is 0, the single element of
  // a scalar.
  EXPECT_EQ(arrLinearIndex(0, dims, idx), 0);
  for (std::vector<int> bad :
       {std::vector<int>{0, 1}, std::vector<int>{4, 1}, std::vector<int>{1, 5}})
    EXPECT_EQ(report([&] { arrLinearIndex(2, dims, bad.data()); }),
              assertionReport("(j>=1)&&(j<=dim)", "Index out of bounds"));
  // 95 subscripts and the end fit; 96 do not.
  auto parse = [](int count) {
    // The named parameter exists only because va_start needs one; its value is not used. The list
    // is passed by address, as arrParseSubscripts expects.
    auto call = [](int n, ...) {
      va_list ap;
      va_start(ap, n);
      arrParseSubscripts(&ap);
      va_end(ap);
    };
    // A list of `count` one-index subscripts built as a call with many
    // arguments: use the index tag repeatedly.
    switch (count) {
// A subscript is a tag followed by its operands: tag 4 takes one index, here 1, and tag 5 ends the
// list. The 4 in the name is that tag, not a count, while S10 and S90 do count subscripts. Macros
// are used because the number of arguments must be fixed at compile time.
#define S4 4, 1
#define S10 S4, S4, S4, S4, S4, S4, S4, S4, S4, S4
#define S90 S10, S10, S10, S10, S10, S10, S10, S10, S10
      case 95:
        // 90 + 5 = 95 subscripts, then the end tag.
        call(0, S90, S4, S4, S4, S4, S4, 5);
        break;
      case 96:
        // 90 + 6 = 96 subscripts, one more than the table accepts.
        call(0, S90, S4, S4, S4, S4, S4, S4, 5);
        break;
#undef S90
#undef S10
#undef S4
    }
  };
  EXPECT_EQ(report([&] { parse(95); }), "");
  // The parsed list is left in the global VA_handler: 95 subscripts fill entries 0 to 94, and the
  // end takes entry 95.
  EXPECT_EQ(VA_handler[94].kind, arrSubIndex);
  EXPECT_EQ(VA_handler[95].kind, arrSubEnd);
  EXPECT_EQ(
      report([&] { parse(96); }),
      assertionReport("i+4<sizeof(VA_handler)/sizeof(*VA_handler)", "Out of memory for va_list"));
}

// ---------------------------------------------------------------------------
// Operations with known results.

TEST_F(Arrays, ConstructionAndShapeCases) {
  // The operation is stored as a function and not as a result, so it runs inside report() in the
  // loop below and a failure is shown under the name of its case.
  struct Case {
    const char* name;
    std::function<RealArray()> make;
    std::vector<int> dims;
    std::vector<double> data;
  };
  // Operations with a variable argument list take a count before the items: RealFill(7.0, 2, 2, 3)
  // is the value 7, then two dimensions, then their sizes 2 and 3. A wrong count makes the callee
  // read arguments that were not passed.
  const std::vector<Case> cases = {
      {"identity", [] { return RealIdentity(2); }, {2, 2}, {1, 0, 0, 1}},
      {"scalars", [] { return RealArrayOfScalars(3, 1.5, -2.0, 4.0); }, {3}, {1.5, -2, 4}},
      {"array of arrays",
       [] {
         // The new dimension goes in front: two vectors of 2 become the rows of a 2 x 2 matrix.
         return RealArrayOfArrays(2, vec({1, 2}), vec({3, 4}));
       },
       {2, 2},
       {1, 2, 3, 4}},
      {"fill", [] { return RealFill(7.0, 2, 2, 3); }, {2, 3}, {7, 7, 7, 7, 7, 7}},
      {"fill array",
       [] {
         // One leading dimension of size 3 is put before the vector's own, so {2} becomes {3, 2}
         // and the vector repeats as each row.
         return RealFillArray(vec({7, 8}), 1, 3);
       },
       {3, 2},
       {7, 8, 7, 8, 7, 8}},
      {"range 0:0.1:1",
       [] { return RealRange(0, 1, 0.1); },
       {11},
       {0, 0.1, 0.2, 0.30000000000000004, 0.4, 0.5, 0.6000000000000001, 0.7000000000000001, 0.8,
        0.9, 1}},
      {"range empty", [] { return RealRange(1, 0, 1); }, {0}, {}},
      {"range down", [] { return RealRange(3, 1, -1); }, {3}, {3, 2, 1}},
      {"linspace", [] { return RealLinspace(0, 1, 5); }, {5}, {0, 0.25, 0.5, 0.75, 1}},
      {"from integer",
       [] {
         return RealFromInteger(ivec({-1, 4}));
       },
       {2},
       {-1, 4}},
      {"copy",
       [] {
         return RealCopy(mat(1, 2, {5, 6}));
       },
       {1, 2},
       {5, 6}},
      {"promote",
       [] {
         // Promotion appends dimensions of size 1 at the end, {2} to {2, 1, 1}, so the element
         // order is unchanged.
         return RealPromote(vec({1, 2}), 3);
       },
       {2, 1, 1},
       {1, 2}},
      {"promote scalar", [] { return RealPromoteScalar(4, 2); }, {1, 1}, {4}},
      {"vector",
       [] {
         // Drops the dimensions of size 1. At most one dimension may differ from 1; BadCallsReport
         // has the refused case.
         return RealVector(mat(1, 3, {1, 2, 3}));
       },
       {3},
       {1, 2, 3}},
      {"to matrix",
       [] {
         return RealToMatrix(vec({1, 2}));
       },
       {2, 1},
       {1, 2}},
      {"transpose",
       [] {
         return RealTranspose(mat(2, 3, {1, 2, 3, 4, 5, 6}));
       },
       {3, 2},
       {1, 4, 2, 5, 3, 6}},
      {"transpose 3d",
       [] {
         // Only the first two dimensions are swapped, {2, 1, 2} to {1, 2, 2}. As one of them has
         // size 1, the elements keep their storage order.
         RealArray a = RealAlloc(3, 2, 1, 2);
         for (int i = 0; i < 4; ++i) a.data[i] = i;
         return RealTranspose(a);
       },
       {1, 2, 2},
       {0, 1, 2, 3}},
      {"cat 1",
       [] {
         // The first argument is the dimension to join along, the second the number of arrays.
         // Rows add up, 1 + 2 = 3, and the column counts must agree.
         return RealCat(1, 2, mat(1, 2, {1, 2}), mat(2, 2, {3, 4, 5, 6}));
       },
       {3, 2},
       {1, 2, 3, 4, 5, 6}},
      {"cat 2",
       [] {
         // Joining along columns interleaves the storage: row 1 is 1 followed by 3, 4 and row 2 is
         // 2 followed by 5, 6.
         return RealCat(2, 2, mat(2, 1, {1, 2}), mat(2, 2, {3, 4, 5, 6}));
       },
       {2, 3},
       {1, 3, 4, 2, 5, 6}},
      {"reverse dims",
       [] {
         return RealReverseDims(mat(2, 3, {1, 2, 3, 4, 5, 6}));
       },
       {3, 2},
       {1, 4, 2, 5, 3, 6}},
      {"outer",
       [] {
         return RealOuterProduct(vec({1, 2}), vec({3, 4, 5}));
       },
       {2, 3},
       {3, 4, 5, 6, 8, 10}},
      {"symmetric",
       [] {
         // The upper triangle wins: the 3 below the diagonal is replaced by the 2 above it.
         return RealSymmetric(mat(2, 2, {1, 2, 3, 4}));
       },
       {2, 2},
       {1, 2, 2, 4}},
      {"diagonal",
       [] {
         return RealDiagonal(vec({2, 3}));
       },
       {2, 2},
       {2, 0, 0, 3}},
      {"cross",
       [] {
         return RealCross(vec({1, 0, 0}), vec({0, 1, 0}));
       },
       {3},
       {0, 0, 1}},
      {"skew",
       [] {
         // The matrix S for which S * w equals the cross product of the vector with w.
         return RealSkew(vec({1, 2, 3}));
       },
       {3, 3},
       {0, -3, 2, 3, 0, -1, -2, 1, 0}},
      {"add",
       [] {
         return RealAdd(vec({1, 2}), vec({10, 20}));
       },
       {2},
       {11, 22}},
      {"subtract",
       [] {
         return RealSubtract(vec({1, 2}), vec({10, 20}));
       },
       {2},
       {-9, -18}},
      {"scale",
       [] {
         return RealScale(vec({1, -2}), 3);
       },
       {2},
       {3, -6}},
      {"negate",
       [] {
         return RealNegate(vec({1, -2}));
       },
       {2},
       {-1, 2}},
      {"scale div",
       [] {
         return RealScaleDiv(vec({1, 2}), 4);
       },
       {2},
       {0.25, 0.5}},
      {"matmul",
       [] {
         // 1 * 5 + 2 * 6 = 17 and 3 * 5 + 4 * 6 = 39. The next case has the same numbers but
         // returns a vector with one dimension.
         return RealMatMul(mat(2, 2, {1, 2, 3, 4}), mat(2, 1, {5, 6}));
       },
       {2, 1},
       {17, 39}},
      {"matvec",
       [] {
         return RealMatVec(mat(2, 2, {1, 2, 3, 4}), vec({5, 6}));
       },
       {2},
       {17, 39}},
      {"vecmat",
       [] {
         // The vector multiplies from the left, so it runs down the columns: 5 * 1 + 6 * 3 = 23
         // and 5 * 2 + 6 * 4 = 34.
         return RealVecMat(vec({5, 6}), mat(2, 2, {1, 2, 3, 4}));
       },
       {2},
       {23, 34}},
      {"power 0",
       [] {
         return RealPower(mat(2, 2, {1, 1, 0, 1}), 0);
       },
       {2, 2},
       {1, 0, 0, 1}},
      {"power 5",
       [] {
         // The n-th power of this matrix has n in its upper right corner, so a wrong number of
         // multiplications shows at once.
         return RealPower(mat(2, 2, {1, 1, 0, 1}), 5);
       },
       {2, 2},
       {1, 5, 0, 1}},
      {"power 4 fibonacci",
       [] {
         // The fourth power holds the Fibonacci numbers 5, 3, 3, 2.
         return RealPower(mat(2, 2, {1, 1, 1, 0}), 4);
       },
       {2, 2},
       {5, 3, 3, 2}},
      {"invert",
       [] {
         // The determinant is 4 * 6 - 7 * 2 = 10, so the inverse is {6, -7, -2, 4} / 10.
         return RealInvert(mat(2, 2, {4, 7, 2, 6}));
       },
       {2, 2},
       {0.6, -0.7, -0.2, 0.4}},
      {"invert singular 1x1", [] { return RealInvert(mat(1, 1, {0})); }, {1, 1}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RealArray r{};
    // A failed assertion ends the test here, before the checks below look at a result that was
    // never assigned.
    ASSERT_EQ(report([&] { r = c.make(); }), "");
    EXPECT_EQ(sizes(r), c.dims);
    const std::vector<double> got = values(r);
    ASSERT_EQ(got.size(), c.data.size());
    // The tolerance covers rounding, as in the inverse and in range elements such as 3 * 0.1.
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.data[i], 1e-14) << i;
  }
}

// Some operations return the storage of their operand instead of a copy, so writing to the result
// changes the operand too. The pointer comparisons pin which ones do.
TEST_F(Arrays, ViewsShareStorage) {
  RealArray a = mat(2, 2, {1, 2, 3, 4});
  EXPECT_EQ(RealVector(mat(1, 1, {1})).ndims, 1);
  EXPECT_EQ(RealPromote(a, 3).data, a.data);
  EXPECT_EQ(RealToMatrix(a).data, a.data);
  // The first power is the operand itself, dimensions included, with nothing copied.
  const RealArray p = RealPower(a, 1);
  EXPECT_EQ(p.data, a.data);
  EXPECT_EQ(p.dims, a.dims);
  RealArray v = vec({1, 2});
  EXPECT_EQ(RealReverseDims(v).data, v.data);
  // Index 1 selects the second row, at offset 2, so this index counts from 0, unlike the
  // subscripts of RealGet.
  RealArray sub = RealSubArray(1, 1, a);
  EXPECT_EQ(sub.ndims, 1);
  EXPECT_EQ(sub.data, a.data + 2);
  EXPECT_EQ(RealFromInteger(ivec({1, 2})).ndims, 1);
  // Assign forms write into the given array.
  RealArray res = vec({0, 0});
  EXPECT_EQ(RealAddAssign(res, v, v).data, res.data);
  EXPECT_EQ(res.data[1], 4);
  RealAssign(res, vec({8, 9}));
  EXPECT_EQ(values(res), (std::vector<double>{8, 9}));
  RealFillAssign(res, -1);
  EXPECT_EQ(values(res), (std::vector<double>{-1, -1}));
  RealSubtractAssign(res, vec({1, 1}), vec({3, 5}));
  EXPECT_EQ(values(res), (std::vector<double>{-2, -4}));
  // The result may be an operand of a matrix product.
  RealArray m = mat(2, 2, {1, 2, 3, 4});
  // Writing products straight into m would spoil the operands: with 7 already stored in the first
  // element, the second would become 7 * 2 + 2 * 4 = 22 instead of 1 * 2 + 2 * 4 = 10.
  RealMatMulAssign(m, m, m);
  EXPECT_EQ(values(m), (std::vector<double>{7, 10, 15, 22}));
}

TEST_F(Arrays, ElementsSizesReductions) {
  RealArray a = mat(2, 3, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(RealGet(a, 2, 3), 6);
  // The value comes first, then the array and its subscripts from 1; (1, 2) is offset 1.
  RealPut(-1, a, 1, 2);
  EXPECT_EQ(a.data[1], -1);
  EXPECT_EQ(RealSize(a, 2), 3);
  IntegerArray s = RealSizeVector(a);
  EXPECT_EQ(s.dims[0], 2);
  EXPECT_EQ(s.data[1], 3);
  // A scalar may be taken from any number of dimensions as long as there is exactly one element.
  RealArray one = RealAlloc(3, 1, 1, 1);
  one.data[0] = 4.5;
  EXPECT_EQ(RealScalar(one), 4.5);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The single negative element shows that the maximum comes from the elements and not from a
  // starting value of 0. All the numbers are exact in binary, so the results are compared without
  // a tolerance.
  struct Case {
    std::vector<double> v;
    double sum, abssum, product, max, min;
  } cases[] = {
      {{1, -2, 3}, 2, 6, -6, 3, -2},
      {{-0.5}, -0.5, 0.5, -0.5, -0.5, -0.5},
  };
  for (const Case& c : cases) {
    RealArray x = vec(c.v);
    EXPECT_EQ(RealSum(x), c.sum);
    EXPECT_EQ(RealAbsSum(x), c.abssum);
    EXPECT_EQ(RealProduct(x), c.product);
    EXPECT_EQ(RealMax(x), c.max);
    EXPECT_EQ(RealMin(x), c.min);
  }
  // With a NaN among the elements the result depends on their order: the minimum of 1, NaN, 2 is
  // 2, the maximum of 1, NaN, 0.5 is 1, and a leading NaN stays as the maximum. Turning a
  // comparison round in either function can change these results.
  EXPECT_EQ(RealMin(vec({1, nan, 2})), 2);
  EXPECT_EQ(RealMax(vec({1, nan, 0.5})), 1);
  EXPECT_TRUE(std::isnan(RealMax(vec({nan, 3}))));
  EXPECT_DOUBLE_EQ(RealDiff(vec({1, 3}), vec({2, 3})), 0.5);
  EXPECT_EQ(RealScalarProduct(vec({1, 2, 3}), vec({4, 5, 6})), 32);
  // Rounds towards minus infinity and not towards zero, hence -2 here and -1 for -0.2 below.
  EXPECT_EQ(RealFloorInt(-1.5), -2);
  IntegerArray f = RealFloorToInteger(vec({1.7, -0.2}));
  EXPECT_EQ(f.data[0], 1);
  EXPECT_EQ(f.data[1], -1);
}

TEST_F(Arrays, SubArrays) {
  RealArray a = mat(3, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  RealArray five = vec({1, 2, 3, 4, 5});
  struct Case {
    const char* name;
    std::function<RealArray()> get;
    std::vector<int> dims;
    std::vector<double> data;
  };
  // Subscript tags: 0 takes the whole dimension, 1 a range start, stop, 2 a range start, step,
  // stop, 3 an integer vector, 4 a single index, which removes the dimension, and 5 ends the list.
  // Dimensions without a subscript are taken whole. In the block case rows 2:3 and columns 1:2:4,
  // that is 1 and 3, give 5, 7, 9, 11.
  const std::vector<Case> cases = {
      {"row 2", [&] { return RealGetSub(a, 4, 2, 5); }, {4}, {5, 6, 7, 8}},
      {"column 3", [&] { return RealGetSub(a, 0, 4, 3, 5); }, {3}, {3, 7, 11}},
      {"block", [&] { return RealGetSub(a, 1, 2, 3, 2, 1, 2, 4, 5); }, {2, 2}, {5, 7, 9, 11}},
      {"empty range", [&] { return RealGetSub(five, 2, 4, 2, 3, 5); }, {0}, {}},
      {"backwards", [&] { return RealGetSub(five, 2, 5, -2, 1, 5); }, {3}, {5, 3, 1}},
      {"index vector",
       [&] {
         return RealGetSub(a, 3, ivec({3, 1}), 5);
       },
       {2, 4},
       {9, 10, 11, 12, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RealArray r{};
    ASSERT_EQ(report([&] { r = c.get(); }), "");
    EXPECT_EQ(sizes(r), c.dims);
    EXPECT_EQ(values(r), c.data);
  }
  // Overlapping assignment a[2:3] := a[1:2].
  RealArray v = vec({1, 2, 3, 4});
  // An element by element copy within v would read the 1 just written to position 2 and give 1, 1,
  // 1, 4.
  RealPutSub(RealGetSub(v, 1, 1, 2, 5), v, 1, 2, 3, 5);
  EXPECT_EQ(values(v), (std::vector<double>{1, 1, 2, 4}));
  RealArray m = mat(2, 2, {0, 0, 0, 0});
  // The source comes first, then the target with its subscripts: row 2, all columns.
  RealPutSub(vec({7, 8}), m, 4, 2, 0, 5);
  EXPECT_EQ(values(m), (std::vector<double>{0, 0, 7, 8}));
  // The index vector sets the order of the targets: 1 goes to row 2 and 2 to row 1, both in column
  // 1.
  RealPutSub(vec({1, 2}), m, 3, ivec({2, 1}), 4, 1, 5);
  EXPECT_EQ(values(m), (std::vector<double>{2, 0, 1, 8}));
}

TEST_F(Arrays, BadCallsReport) {
  // Only the shapes of a matter in these cases, so its elements are left unset.
  RealArray a = mat(3, 4, {});
  RealArray three = vec({1, 2, 3});
  // Each call breaks one precondition and names the check that must catch it. Surplus subscripts
  // meet different checks: two single indices on a vector fail ndims>0, three whole dimensions on
  // a matrix fail the count of subscripts. The calls run twice, so they must be repeatable.
  struct Case {
    std::function<void()> call;
    const char* condition;
    const char* message;
  } cases[] = {
      {[&] { RealGetSub(three, 2, 1, 2, 4, 5); }, "(stop >=1)&&(stop <=a.dims[a_dim])",
       "Range subscripting: end out of range"},
      {[&] { RealGetSub(three, 2, 0, 1, 2, 5); }, "(start>=1)&&(start<=a.dims[a_dim])",
       "Range subscripting: start out of range"},
      {[&] { RealGetSub(three, 2, 1, 0, 3, 5); }, "step!=0",
       "Range subscripting requires a non-zero step"},
      {[&] { RealPutSub(three, three, 2, 1, 0, 3, 5); }, "step!=0",
       "Range subscripting requires a non-zero step"},
      {[&] { RealGetSub(three, 4, 1, 4, 1, 5); }, "ndims>0",
       "Internal error in subscriptring of array"},
      {[&] { RealGetSub(a, 0, 0, 0, 5); }, "nargs<=a.ndims", "Too many subscripts for array"},
      {[&] { RealGetSub(three, 4, 4, 5); }, "(i>=1)&&(i<=a.dims[a_dim])",
       "Array subscripting: scalar index out of range"},
      {[&] {
         RealGetSub(three, 3, ivec({1, 4}), 5);
       },
       "(v.data[i]>=1)&&(v.data[i]<=a.dims[a_dim])",
       "Array subscripting: vector index out of range"},
      {[&] {
         // The range 1:3 selects three elements but the source has two; sizes must be equal,
         // nothing is repeated or cut off.
         RealPutSub(vec({1, 2}), three, 1, 1, 3, 5);
       },
       "a.dims[a_dim]==num", "Assignment array subscripting: A[a:b]=B must have identical sizes"},
      {[&] { RealPutSub(vec({1}), three, 4, 0, 5); }, "(i>=1)&&(i<=out.dims[out_dim])",
       "Assignment array subscripting: scalar index out of bounds"},
      {[&] { RealGet(a, 4, 1); }, "(j>=1)&&(j<=dim)", "Index out of bounds"},
      {[&] { RealSize(a, 3); }, "(i>=1)&&(i<=a.ndims)",
       "Size must be between 1 and ndims of array"},
      {[&] { RealScalar(RealAllocVector(0)); }, "RealNrElements(a)==1",
       "scalar requires exactly one element"},
      {[&] { RealRange(0, 1, 0); }, "stride!=0", "range requires non-zero stride"},
      {[&] { RealLinspace(0, 1, 1); }, "n>=2", "Linspace number of point>=2"},
      {[&] { RealAlloc(2, 3, -1); }, "dims[j]>=0", "Negative array dimension"},
      {[&] { RealArrayOfArrays(2, three, a); }, "RealMatchingSizes(first,next)",
       "Arrays in array must be of equal sizes"},
      {[&] { RealAssign(three, a); }, "RealMatchingSizes(a,b)", "Array dimensions did not match"},
      {[&] { RealAdd(three, vec({1})); }, "RealMatchingSizes(a,b)",
       "Add of arrays require arguments of matching size"},
      {[&] { RealSubtractAssign(vec({1}), three, three); }, "RealMatchingSizes(res,a)",
       "Subtract of arrays require result of matching size"},
      {[&] { RealScaleAssign(vec({1}), three, 2); }, "RealMatchingSizes(res,a)",
       "Array times scalar require result of matching size"},
      {[&] { RealScaleDiv(three, 0); }, "t!=0", "Division by zero in function RealScaleDiv"},
      {[&] { RealPromote(a, 1); }, "n>=a.ndims", "Promote cannot decrease number of dimensions"},
      {[&] { RealVector(a); }, "!found_non_one",
       "vector requires exactly one vector non-unit dimension"},
      {[&] { RealTranspose(three); }, "a.ndims>=2", "transpose requires ndims>=2"},
      {[&] { RealCat(1, 2, three, a); }, "a.ndims==first.ndims",
       "Number of dimensions must match for cat"},
      {[&] { RealCat(3, 2, a, a); }, "(k>=1)&&(k<=first.ndims)", "Dimension of cat out of range"},
      {[&] { RealCat(1, 2, a, mat(1, 2, {})); }, "first.dims[j]==a.dims[j]",
       "Sizes must match for cat"},
      {[&] {
         // The first argument is a valid 3-vector, so the check of the second one is reached.
         RealCross(three, vec({1, 2}));
       },
       "y.dims[0]==3", "cross requires 3-vector input for second argument"},
      {[&] { RealMatMul(a, a); }, "a.dims[1]==b.dims[0]",
       "Matrix multiply requires that inner dimensions of operands match"},
      {[&] { RealMatVec(a, three); }, "a.dims[1]==b.dims[0]",
       "Matrix times vector: requires size(M,2)==size(v,1)"},
      {[&] { RealScalarProduct(three, vec({1})); }, "a.dims[0]==b.dims[0]",
       "Scalar product requires vectors of matching size"},
      {[&] { RealPower(a, 2); }, "a.dims[0]==a.dims[1]",
       "Matrix raised to a positive integer requires a square matrix as first operand"},
      {[&] { RealPower(mat(2, 2, {}), -1); }, "n>=0",
       "Matrices can only be raised to positive integer"},
      {[&] {
         // 1 * 4 - 2 * 2 = 0, so the matrix is singular and the failure is reported, whereas the 1
         // x 1 zero matrix above returns 0 without a report.
         RealInvert(mat(2, 2, {1, 2, 2, 4}));
       },
       "IError==0", "Inverse failed"},
      {[&] { RealDiff(three, vec({1})); }, "max_elem==RealNrElements(b)", "Diff"},
  };
  modelState.debugFlags = 0x400;  // the solver's own lines are not wanted here
  for (const Case& c : cases) {
    const std::string text = report(c.call);
    // Looks only for the line with the condition, so this pass can include the singular inverse;
    // the exact text is compared in the second pass.
    EXPECT_NE(text.find(std::string("Assertion failed: ") + c.condition + "\n"), std::string::npos)
        << c.condition << "\n"
        << text;
  }
  modelState.debugFlags = 0;
  for (const Case& c : cases) {
    // With the flags at 0 the solver adds lines of its own, so this report would not equal the
    // plain assertion text. The std::string makes the comparison one of text and not of pointers.
    if (std::string(c.condition) == "IError==0") continue;
    EXPECT_EQ(report(c.call), assertionReport(c.condition, c.message));
  }
}

TEST_F(Arrays, PrintAndReset) {
  // Has to exist before the print, as it collects the messages issued from here on.
  MsgCapture out;
  RealPrint(mat(1, 2, {1.5, -2}));
  // The number of dimensions comes first, then each size on its own line, then the elements in
  // storage order.
  EXPECT_EQ(out.text(), "Dims:  2\n  1\n  2\n  [0, 1] = 1.5\n  [1, 1] = -2\n");
  arrAllocReals(100);
  strAllocate(10);
  // Both the reals and the string characters were in use, so the two checks below show that one
  // reset clears both.
  arrResetTemporaryMemory();
  EXPECT_EQ(arrAllocReals(1), Realbuffer);
  EXPECT_EQ(strAllocate(0), simplestring);
}

}  // namespace
