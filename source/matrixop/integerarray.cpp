// Integer and Boolean arrays.
#include "source/matrixop/integerarray.h"

#include <climits>
#include <cmath>

#include "source/matrixop/arrayfamily.h"

using arrfam::check;

// Gives integer and Boolean arrays their named functions, most of which just instantiate a shared
// arrfam template for IntegerArray. The variadic ones open the argument list, lend its address to
// the template and close it again before returning. The range constructor, the Boolean operations
// and IntegerWhen are written out at the end and use the allocation, matching and counting
// wrappers above them. Descriptors travel by value but hold pointers, so a write through data
// reaches the caller's elements.
int IntegerMatchingSizes(IntegerArray a, IntegerArray b) {
  return arrfam::famMatchingSizes<IntegerArray>(a, b);
}

int IntegerNrElements(IntegerArray a) { return arrfam::famNrElements<IntegerArray>(a); }

IntegerArray IntegerDescriptor(int ndims, const int* dims) {
  return arrfam::famDescriptor<IntegerArray>(ndims, dims);
}

IntegerArray IntegerAllocDims(int ndims, const int* dims) {
  return arrfam::famAllocDims<IntegerArray>(ndims, dims);
}

IntegerArray IntegerAllocLike(IntegerArray a) { return arrfam::famAllocLike<IntegerArray>(a); }

IntegerArray IntegerAlloc(int ndims, ...) {
  va_list args;
  va_start(args, ndims);
  // The template gets the address of args, so its reads advance this very list. va_end still has
  // to run here, in the function that called va_start, which is why the result waits in a local.
  IntegerArray result = arrfam::famAlloc<IntegerArray>(ndims, &args);
  va_end(args);
  return result;
}

IntegerArray IntegerAllocMatrix(int rows, int cols) {
  return arrfam::famAllocMatrix<IntegerArray>(rows, cols);
}

IntegerArray IntegerAllocVector(int n) { return arrfam::famAllocVector<IntegerArray>(n); }

IntegerArray IntegerCopy(IntegerArray a) { return arrfam::famCopy<IntegerArray>(a); }

IntegerArray IntegerArrayOfScalars(int n, ...) {
  va_list args;
  va_start(args, n);
  IntegerArray result = arrfam::famArrayOfScalars<IntegerArray>(n, &args);
  va_end(args);
  return result;
}

IntegerArray IntegerArrayOfArrays(int n, ...) {
  va_list args;
  va_start(args, n);
  IntegerArray result = arrfam::famArrayOfArrays<IntegerArray>(n, &args);
  va_end(args);
  return result;
}

IntegerArray IntegerFill(int v, int ndims, ...) {
  va_list args;
  va_start(args, ndims);
  IntegerArray result = arrfam::famFill<IntegerArray>(v, ndims, &args);
  va_end(args);
  return result;
}

IntegerArray IntegerFillAssign(IntegerArray a, int v) {
  return arrfam::famFillAssign<IntegerArray>(a, v);
}

IntegerArray IntegerFillArray(IntegerArray src, int n, ...) {
  va_list args;
  va_start(args, n);
  IntegerArray result = arrfam::famFillArray<IntegerArray>(src, n, &args);
  va_end(args);
  return result;
}

int IntegerGet(IntegerArray a, ...) {
  va_list args;
  va_start(args, a);
  int result = arrfam::famGet<IntegerArray>(a, &args);
  va_end(args);
  return result;
}

// The value comes first because the variable arguments have to follow the last named parameter,
// here a.
void IntegerPut(int v, IntegerArray a, ...) {
  va_list args;
  va_start(args, a);
  arrfam::famPut<IntegerArray>(v, a, &args);
  va_end(args);
}

int IntegerSize(IntegerArray a, int i) { return arrfam::famSize<IntegerArray>(a, i); }

IntegerArray IntegerSizeVector(IntegerArray a) { return arrfam::famSizeVector<IntegerArray>(a); }

int IntegerScalar(IntegerArray a) { return arrfam::famScalar<IntegerArray>(a); }

void IntegerGatherRecursive(IntegerArray a, IntegerArray res, int block) {
  arrfam::famGatherRecursive<IntegerArray>(a, res, block);
}

void IntegerScatterRecursive(IntegerArray a, IntegerArray src, int block) {
  arrfam::famScatterRecursive<IntegerArray>(a, src, block);
}

IntegerArray IntegerGetSub(IntegerArray a, ...) {
  va_list args;
  va_start(args, a);
  IntegerArray result = arrfam::famGetSub<IntegerArray>(a, &args);
  va_end(args);
  return result;
}

void IntegerPutSub(IntegerArray b, IntegerArray out, ...) {
  va_list args;
  // va_start must name out, the last named parameter; naming b would be undefined.
  va_start(args, out);
  arrfam::famPutSub<IntegerArray>(b, out, &args);
  va_end(args);
}

IntegerArray IntegerSubArray(int k, int index, IntegerArray a) {
  return arrfam::famSubArray<IntegerArray>(k, index, a);
}

IntegerArray IntegerPromote(IntegerArray a, int n) {
  return arrfam::famPromote<IntegerArray>(a, n);
}

IntegerArray IntegerPromoteScalar(int x, int n) {
  return arrfam::famPromoteScalar<IntegerArray>(x, n);
}

IntegerArray IntegerVector(IntegerArray a) { return arrfam::famVector<IntegerArray>(a); }

IntegerArray IntegerToMatrix(IntegerArray a) { return arrfam::famToMatrix<IntegerArray>(a); }

IntegerArray IntegerTranspose(IntegerArray a) { return arrfam::famTranspose<IntegerArray>(a); }

IntegerArray IntegerCat(int k, int n, ...) {
  va_list args;
  // Both k and n are fixed arguments, so the list starts with whatever follows n.
  va_start(args, n);
  IntegerArray result = arrfam::famCat<IntegerArray>(k, n, &args);
  va_end(args);
  return result;
}

void IntegerReverseDimsStart(IntegerArray a, IntegerArray r) {
  arrfam::famReverseDimsStart<IntegerArray>(a, r);
}

void IntegerReverseDimsCopy(IntegerArray a, IntegerArray r) {
  arrfam::famReverseDimsCopy<IntegerArray>(a, r);
}

IntegerArray IntegerReverseDims(IntegerArray a) { return arrfam::famReverseDims<IntegerArray>(a); }

IntegerArray IntegerAssign(IntegerArray dest, IntegerArray src) {
  return arrfam::famAssign<IntegerArray>(dest, src);
}

void IntegerPrint(IntegerArray a) { arrfam::famPrint<IntegerArray>(a); }

IntegerArray IntegerIdentity(int n) { return arrfam::famIdentity<IntegerArray>(n); }

IntegerArray IntegerAddAssign(IntegerArray res, IntegerArray a, IntegerArray b) {
  return arrfam::famAddAssign<IntegerArray>(res, a, b);
}

IntegerArray IntegerAdd(IntegerArray a, IntegerArray b) {
  return arrfam::famAdd<IntegerArray>(a, b);
}

IntegerArray IntegerSubtractAssign(IntegerArray res, IntegerArray a, IntegerArray b) {
  return arrfam::famSubtractAssign<IntegerArray>(res, a, b);
}

IntegerArray IntegerSubtract(IntegerArray a, IntegerArray b) {
  return arrfam::famSubtract<IntegerArray>(a, b);
}

IntegerArray IntegerScaleAssign(IntegerArray res, IntegerArray a, int s) {
  return arrfam::famScaleAssign<IntegerArray>(res, a, s);
}

IntegerArray IntegerScale(IntegerArray a, int s) { return arrfam::famScale<IntegerArray>(a, s); }

IntegerArray IntegerNegateAssign(IntegerArray res, IntegerArray a) {
  return arrfam::famNegateAssign<IntegerArray>(res, a);
}

IntegerArray IntegerNegate(IntegerArray a) { return arrfam::famNegate<IntegerArray>(a); }

int IntegerSum(IntegerArray a) { return arrfam::famSum<IntegerArray>(a); }

int IntegerAbsSum(IntegerArray a) { return arrfam::famAbsSum<IntegerArray>(a); }

int IntegerProduct(IntegerArray a) { return arrfam::famProduct<IntegerArray>(a); }

int IntegerMax(IntegerArray a) { return arrfam::famMax<IntegerArray>(a); }

int IntegerMin(IntegerArray a) { return arrfam::famMin<IntegerArray>(a); }

IntegerArray IntegerOuterProduct(IntegerArray a, IntegerArray b) {
  return arrfam::famOuterProduct<IntegerArray>(a, b);
}

IntegerArray IntegerSymmetric(IntegerArray a) { return arrfam::famSymmetric<IntegerArray>(a); }

IntegerArray IntegerDiagonal(IntegerArray v) { return arrfam::famDiagonal<IntegerArray>(v); }

IntegerArray IntegerCross(IntegerArray x, IntegerArray y) {
  return arrfam::famCross<IntegerArray>(x, y);
}

IntegerArray IntegerSkew(IntegerArray x) { return arrfam::famSkew<IntegerArray>(x); }

IntegerArray IntegerMatMulAssign(IntegerArray res, IntegerArray a, IntegerArray b) {
  return arrfam::famMatMulAssign<IntegerArray>(res, a, b);
}

IntegerArray IntegerMatMul(IntegerArray a, IntegerArray b) {
  return arrfam::famMatMul<IntegerArray>(a, b);
}

IntegerArray IntegerMatVecAssign(IntegerArray res, IntegerArray a, IntegerArray b) {
  return arrfam::famMatVecAssign<IntegerArray>(res, a, b);
}

IntegerArray IntegerMatVec(IntegerArray a, IntegerArray b) {
  return arrfam::famMatVec<IntegerArray>(a, b);
}

IntegerArray IntegerVecMatAssign(IntegerArray res, IntegerArray a, IntegerArray b) {
  return arrfam::famVecMatAssign<IntegerArray>(res, a, b);
}

IntegerArray IntegerVecMat(IntegerArray a, IntegerArray b) {
  return arrfam::famVecMat<IntegerArray>(a, b);
}

int IntegerScalarProduct(IntegerArray a, IntegerArray b) {
  return arrfam::famScalarProduct<IntegerArray>(a, b);
}

IntegerArray IntegerPower(IntegerArray a, int n) { return arrfam::famPower<IntegerArray>(a, n); }

// Builds start, start+step and so on, as far as stop is not passed in the direction of step. 1 to
// 9 by 3 gives 1, 4, 7, and 5 to 1 by -2 gives 5, 3, 1. A stop that lies on the wrong side of
// start gives an empty vector.
IntegerArray IntegerRange(int start, int stop, int step) {
  // Has to precede the division: in floating point a zero step would not trap but yield an
  // infinite or undefined count.
  check<IntegerArray>(step != 0, "stride!=0", "range requires non-zero stride");
  // The difference is taken in double because stop - start can overflow an int; a double holds it
  // exactly for 32-bit values. For 1 to 9 by 3 the count is floor(8/3)+1 = 3, for 5 to 1 by 1 it
  // is -4+1 = -3, which becomes 0 below.
  const double count =
      std::floor((static_cast<double>(stop) - static_cast<double>(start)) * 1.0 / step) + 1;
  // More elements than an int counts (INT_MIN .. INT_MAX by 1) cannot fit
  // in the pool either: INT_MAX lets the allocation refuse them.
  const int n = count > 0 ? (count < 2147483647.0 ? static_cast<int>(count) : INT_MAX) : 0;
  IntegerArray r = IntegerAllocVector(n);
  // Each element comes from its index and not from its predecessor: with start 5 and step -2, i =
  // 2 gives 5+2*(-2) = 1.
  for (int i = 0; i < n; ++i) r.data[i] = arrfam::elemAdd(start, arrfam::elemMul(i, step));
  return r;
}

// Works element by element on the flat data, whatever the number of dimensions. The result takes
// its shape from a, which the size check then requires b to share.
IntegerArray BooleanAnd(IntegerArray a, IntegerArray b) {
  IntegerArray r = IntegerAllocLike(a);
  // Must come before the loop, which counts the elements of a and reads b at the same positions.
  check<IntegerArray>(IntegerMatchingSizes(a, b), "@MatchingSizes(a,b)",
                      "and of arrays require arguments of matching size");
  const int n = IntegerNrElements(a);
  // The conditional applies to the whole conjunction. Nonzero values count as true and the result
  // is reduced to 0 or 1: {2, 0} and {1, 3} give {1, 0}.
  for (int i = 0; i < n; ++i) r.data[i] = a.data[i] != 0 && b.data[i] != 0 ? 1 : 0;
  return r;
}

// Follows the same steps as BooleanAnd, including the size check before b is read.
IntegerArray BooleanOr(IntegerArray a, IntegerArray b) {
  IntegerArray r = IntegerAllocLike(a);
  check<IntegerArray>(IntegerMatchingSizes(a, b), "@MatchingSizes(a,b)",
                      "or of arrays require arguments of matching size");
  const int n = IntegerNrElements(a);
  // {0, 2, 0} or {0, 0, 1} gives {0, 1, 1}; the 2 is not carried into the result.
  for (int i = 0; i < n; ++i) r.data[i] = a.data[i] != 0 || b.data[i] != 0 ? 1 : 0;
  return r;
}

// Needs no size check, as the result is shaped after its sole argument. The input stays unchanged,
// and applying the function twice turns any nonzero value into 1.
IntegerArray BooleanNot(IntegerArray a) {
  IntegerArray r = IntegerAllocLike(a);
  const int n = IntegerNrElements(a);
  for (int i = 0; i < n; ++i) r.data[i] = a.data[i] == 0 ? 1 : 0;
  return r;
}

// Decides whether a when clause with several conditions fires, returning 1 if at least one element
// does. An element fires if its condition holds, its eval entry is nonzero and enable is nonzero.
// For cond {1, 0, 1}, eval {1, 1, 0} and enable 1, the first fires, the second is armed again and
// the third leaves next as it was, so next becomes {0, 1, old value}.
int IntegerWhen(IntegerArray cond, IntegerArray eval, IntegerArray next, int enable,
                int* eventFlag) {
  // Both checks run before anything is written. cond and eval must match in their sizes, whereas
  // for next the number of elements is compared and its shape may differ.
  check<IntegerArray>(IntegerMatchingSizes(cond, eval), "@MatchingSizes(cond,eval)",
                      "Internal error in array when.");
  // next receives one element per element of cond.
  check<IntegerArray>(IntegerNrElements(next) == IntegerNrElements(cond),
                      "@NrElements(next)==@NrElements(cond)", "Internal error in array when.");
  int result = 0;
  const int n = IntegerNrElements(cond);
  // The loop does not stop at the first element that fires, because the later entries of next
  // still need their update.
  for (int i = 0; i < n; ++i) {
    if (cond.data[i] == 0) {
      // A false condition arms the element whatever enable says. If next serves as eval in a later
      // call, the element can then fire when its condition turns true.
      next.data[i] = 1;
    } else if (enable != 0 && eval.data[i] != 0) {
      // The flag is set here and cleared nowhere in this function, so several calls can collect
      // into one flag if the caller zeroes it beforehand.
      result = 1;
      *eventFlag = 1;
      // Disarms the element: with next passed on as eval, a condition that stays true does not
      // fire again until it has been false. A true condition that does not fire reaches neither
      // branch, so next must already hold a meaningful value.
      next.data[i] = 0;
    }
  }
  return result;
}
