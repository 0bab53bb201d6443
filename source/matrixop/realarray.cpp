// Real array operations: the Real members of the array families
// (source/matrixop/arrayfamily.h) and the members only the Real family has.
#include "source/matrixop/realarray.h"

#include <cmath>
#include <cstring>

#include "equations/las.h"
#include "model/mdlentry.h"
#include "source/dsblock5/modelerror.h"
#include "source/matrixop/arrayfamily.h"

using arrfam::check;

// Supplies the bodies of the Real array functions. Up to RealPower each one forwards to a family
// template instantiated for RealArray, and the variadic ones first open their trailing arguments
// as a va_list. The remaining functions do their own work: ranges, conversions to and from int, a
// relative difference and the inverse. Where these build an array its storage comes from the
// pools, and a refused argument is reported through the same check as in the templates. RealInvert
// also borrows workspace, which it returns by a mark and release pair around its solver calls.
int RealMatchingSizes(RealArray a, RealArray b) {
  return arrfam::famMatchingSizes<RealArray>(a, b);
}

int RealNrElements(RealArray a) { return arrfam::famNrElements<RealArray>(a); }

// Neither argument carries an element type, so the explicit template argument is what selects the
// Real family here and in the allocators.
RealArray RealDescriptor(int ndims, const int* dims) {
  return arrfam::famDescriptor<RealArray>(ndims, dims);
}

RealArray RealAllocDims(int ndims, const int* dims) {
  return arrfam::famAllocDims<RealArray>(ndims, dims);
}

RealArray RealAllocLike(RealArray a) { return arrfam::famAllocLike<RealArray>(a); }

// The template receives the address of the va_list, so it reads the sizes from this frame's list.
// va_start and va_end must stay in this function, which is why the result is held in a local until
// the list is closed.
RealArray RealAlloc(int ndims, ...) {
  va_list args;
  va_start(args, ndims);
  RealArray result = arrfam::famAlloc<RealArray>(ndims, &args);
  va_end(args);
  return result;
}

RealArray RealAllocMatrix(int rows, int cols) {
  return arrfam::famAllocMatrix<RealArray>(rows, cols);
}

RealArray RealAllocVector(int n) { return arrfam::famAllocVector<RealArray>(n); }

RealArray RealCopy(RealArray a) { return arrfam::famCopy<RealArray>(a); }

// Arguments passed through the ellipsis are not converted to double: a caller has to write 1.0,
// because a plain 1 would be passed as an int and read as something else.
RealArray RealArrayOfScalars(int n, ...) {
  va_list args;
  va_start(args, n);
  RealArray result = arrfam::famArrayOfScalars<RealArray>(n, &args);
  va_end(args);
  return result;
}

RealArray RealArrayOfArrays(int n, ...) {
  va_list args;
  va_start(args, n);
  RealArray result = arrfam::famArrayOfArrays<RealArray>(n, &args);
  va_end(args);
  return result;
}

RealArray RealFill(double v, int ndims, ...) {
  va_list args;
  va_start(args, ndims);
  RealArray result = arrfam::famFill<RealArray>(v, ndims, &args);
  va_end(args);
  return result;
}

RealArray RealFillAssign(RealArray a, double v) { return arrfam::famFillAssign<RealArray>(a, v); }

RealArray RealFillArray(RealArray src, int n, ...) {
  va_list args;
  va_start(args, n);
  RealArray result = arrfam::famFillArray<RealArray>(src, n, &args);
  va_end(args);
  return result;
}

// There is no count argument; the number of indices has to agree with a.ndims, and the compiler
// cannot check it.
double RealGet(RealArray a, ...) {
  va_list args;
  va_start(args, a);
  double result = arrfam::famGet<RealArray>(a, &args);
  va_end(args);
  return result;
}

// The value comes first because va_start needs the last named parameter, here the array. The array
// struct is passed by value, but its data pointer still leads to the caller's elements.
void RealPut(double v, RealArray a, ...) {
  va_list args;
  va_start(args, a);
  arrfam::famPut<RealArray>(v, a, &args);
  va_end(args);
}

int RealSize(RealArray a, int i) { return arrfam::famSize<RealArray>(a, i); }

IntegerArray RealSizeVector(RealArray a) { return arrfam::famSizeVector<RealArray>(a); }

double RealScalar(RealArray a) { return arrfam::famScalar<RealArray>(a); }

void RealGatherRecursive(RealArray a, RealArray res, int block) {
  arrfam::famGatherRecursive<RealArray>(a, res, block);
}

void RealScatterRecursive(RealArray a, RealArray src, int block) {
  arrfam::famScatterRecursive<RealArray>(a, src, block);
}

RealArray RealGetSub(RealArray a, ...) {
  va_list args;
  va_start(args, a);
  RealArray result = arrfam::famGetSub<RealArray>(a, &args);
  va_end(args);
  return result;
}

void RealPutSub(RealArray b, RealArray out, ...) {
  va_list args;
  va_start(args, out);
  arrfam::famPutSub<RealArray>(b, out, &args);
  va_end(args);
}

RealArray RealSubArray(int k, int index, RealArray a) {
  return arrfam::famSubArray<RealArray>(k, index, a);
}

// As the result is a view, writing to its elements also changes a; take a RealCopy first where the
// two must be independent.
RealArray RealPromote(RealArray a, int n) { return arrfam::famPromote<RealArray>(a, n); }

RealArray RealPromoteScalar(double x, int n) { return arrfam::famPromoteScalar<RealArray>(x, n); }

RealArray RealVector(RealArray a) { return arrfam::famVector<RealArray>(a); }

RealArray RealToMatrix(RealArray a) { return arrfam::famToMatrix<RealArray>(a); }

RealArray RealTranspose(RealArray a) { return arrfam::famTranspose<RealArray>(a); }

RealArray RealCat(int k, int n, ...) {
  va_list args;
  va_start(args, n);
  RealArray result = arrfam::famCat<RealArray>(k, n, &args);
  va_end(args);
  return result;
}

void RealReverseDimsStart(RealArray a, RealArray r) {
  arrfam::famReverseDimsStart<RealArray>(a, r);
}

void RealReverseDimsCopy(RealArray a, RealArray r) { arrfam::famReverseDimsCopy<RealArray>(a, r); }

RealArray RealReverseDims(RealArray a) { return arrfam::famReverseDims<RealArray>(a); }

RealArray RealAssign(RealArray dest, RealArray src) {
  return arrfam::famAssign<RealArray>(dest, src);
}

void RealPrint(RealArray a) { arrfam::famPrint<RealArray>(a); }

RealArray RealIdentity(int n) { return arrfam::famIdentity<RealArray>(n); }

RealArray RealAddAssign(RealArray res, RealArray a, RealArray b) {
  return arrfam::famAddAssign<RealArray>(res, a, b);
}

RealArray RealAdd(RealArray a, RealArray b) { return arrfam::famAdd<RealArray>(a, b); }

RealArray RealSubtractAssign(RealArray res, RealArray a, RealArray b) {
  return arrfam::famSubtractAssign<RealArray>(res, a, b);
}

RealArray RealSubtract(RealArray a, RealArray b) { return arrfam::famSubtract<RealArray>(a, b); }

RealArray RealScaleAssign(RealArray res, RealArray a, double s) {
  return arrfam::famScaleAssign<RealArray>(res, a, s);
}

RealArray RealScale(RealArray a, double s) { return arrfam::famScale<RealArray>(a, s); }

RealArray RealNegateAssign(RealArray res, RealArray a) {
  return arrfam::famNegateAssign<RealArray>(res, a);
}

RealArray RealNegate(RealArray a) { return arrfam::famNegate<RealArray>(a); }

double RealSum(RealArray a) { return arrfam::famSum<RealArray>(a); }

double RealAbsSum(RealArray a) { return arrfam::famAbsSum<RealArray>(a); }

double RealProduct(RealArray a) { return arrfam::famProduct<RealArray>(a); }

double RealMax(RealArray a) { return arrfam::famMax<RealArray>(a); }

double RealMin(RealArray a) { return arrfam::famMin<RealArray>(a); }

RealArray RealOuterProduct(RealArray a, RealArray b) {
  return arrfam::famOuterProduct<RealArray>(a, b);
}

RealArray RealSymmetric(RealArray a) { return arrfam::famSymmetric<RealArray>(a); }

RealArray RealDiagonal(RealArray v) { return arrfam::famDiagonal<RealArray>(v); }

RealArray RealCross(RealArray x, RealArray y) { return arrfam::famCross<RealArray>(x, y); }

RealArray RealSkew(RealArray x) { return arrfam::famSkew<RealArray>(x); }

RealArray RealMatMulAssign(RealArray res, RealArray a, RealArray b) {
  return arrfam::famMatMulAssign<RealArray>(res, a, b);
}

RealArray RealMatMul(RealArray a, RealArray b) { return arrfam::famMatMul<RealArray>(a, b); }

RealArray RealMatVecAssign(RealArray res, RealArray a, RealArray b) {
  return arrfam::famMatVecAssign<RealArray>(res, a, b);
}

RealArray RealMatVec(RealArray a, RealArray b) { return arrfam::famMatVec<RealArray>(a, b); }

RealArray RealVecMatAssign(RealArray res, RealArray a, RealArray b) {
  return arrfam::famVecMatAssign<RealArray>(res, a, b);
}

RealArray RealVecMat(RealArray a, RealArray b) { return arrfam::famVecMat<RealArray>(a, b); }

double RealScalarProduct(RealArray a, RealArray b) {
  return arrfam::famScalarProduct<RealArray>(a, b);
}

RealArray RealPower(RealArray a, int n) { return arrfam::famPower<RealArray>(a, n); }

// ---------------------------------------------------------------------------
// Members of the Real family alone.

RealArray RealRange(double start, double stop, double step) {
  // The step is a divisor below, so zero has to be refused before the count is computed.
  check<RealArray>(step != 0, "stride!=0", "range requires non-zero stride");
  double d = stop - start, s = step;
  // A falling range is counted as its mirror image: 5 to 1 by -2 gives d = 4 and s = 2, hence 3
  // elements. The original step is kept for the elements, which are 5, 3, 1.
  if (step < 0) {
    d = -d;
    s = -s;
  }
  // Rounding can push a quotient just under a whole number and lose the last element. For 0 to 0.3
  // by 0.1, d / s is 2.9999999999999996, which would give 3 elements; the allowance of 0.6 units
  // lifts it past 3 and gives 4. A whole step and a whole distance add no allowance.
  double allowance = 0.0;
  if (std::floor(s) != s) allowance += std::fabs(d);
  if (std::floor(d) != d) allowance += std::fabs(start) + std::fabs(stop);
  const double count = std::floor((allowance * 1.11022302462516e-16 + d) / s) + 1;
  // A range that runs the wrong way is empty: 1 to 0 by 1 has d = -1, so the count is 0. A NaN
  // count also fails the comparison and gives 0.
  int n = count > 0 ? static_cast<int>(count) : 0;
  if (n < 0) n = 0;
  RealArray r = RealAllocVector(n);
  // Multiplying by i, rather than adding the step repeatedly, keeps rounding errors from building
  // up along the range.
  for (int i = 0; i < n; ++i) r.data[i] = start + i * step;
  return r;
}

// Gives n evenly spaced points with both ends included: 0 to 1 with n = 5 has spacing 0.25.
RealArray RealLinspace(double x1, double x2, int n) {
  RealArray r = RealAllocVector(n > 0 ? n : 0);
  const double spacing = (x2 - x1) / (n - 1);
  // Has to come before the writes: with n = 0 the last assignment would address an element before
  // the array.
  check<RealArray>(n >= 2, "n>=2", "Linspace number of point>=2");
  for (int i = 0; i < n - 1; ++i) r.data[i] = x1 + i * spacing;
  // The end point is stored directly, so it equals x2 exactly whatever the rounding of spacing.
  r.data[n - 1] = x2;
  return r;
}

// The result takes over the argument's dims as they are; only the elements get new storage. Every
// int is exactly representable as a double.
RealArray RealFromInteger(IntegerArray a) {
  RealArray r;
  r.ndims = a.ndims;
  r.dims = a.dims;
  const int n = arrElementCount(a.ndims, a.dims);
  r.data = arrAllocReals(n);
  for (int i = 0; i < n; ++i) r.data[i] = a.data[i];
  return r;
}

// Rounds towards minus infinity, where a bare cast would cut towards zero: -2.5 becomes -3, not
// -2. The floored value must fit in an int.
int RealFloorInt(double x) { return static_cast<int>(std::floor(x)); }

IntegerArray RealFloorToInteger(RealArray a) {
  IntegerArray r;
  r.ndims = a.ndims;
  r.dims = a.dims;
  const int n = RealNrElements(a);
  r.data = arrAllocIntegers(n);
  for (int i = 0; i < n; ++i) r.data[i] = RealFloorInt(a.data[i]);
  return r;
}

// Multiplies by the reciprocal, so the last bit may differ from a true division: 49 scaled by 1 /
// 49 gives 0.9999999999999999.
RealArray RealScaleDiv(RealArray a, double t) {
  check<RealArray>(t != 0, "t!=0", "Division by zero in function RealScaleDiv");
  return RealScale(a, 1 / t);
}

// Sums the element differences, each relative to |a| + 1, where the 1 keeps a zero element from
// dividing by zero. It is not symmetric: a = 3 and b = 5 give 2 / 4, swapped they give 2 / 6. Only
// the element counts are compared, not the shapes, and empty arrays give 0.
double RealDiff(RealArray a, RealArray b) {
  const int maxElem = RealNrElements(a);
  check<RealArray>(maxElem == RealNrElements(b), "max_elem==RealNrElements(b)", "Diff");
  double s = 0.0;
  for (int i = 0; i < maxElem; ++i)
    s += std::fabs(a.data[i] - b.data[i]) / (std::fabs(a.data[i]) + 1);
  return s;
}

RealArray RealInvert(RealArray A) {
  // The rank is tested first because dims[1] exists only for two or more dimensions.
  check<RealArray>(A.ndims == 2, "A.ndims==2", "Can only invert matrices");
  check<RealArray>(A.dims[0] == A.dims[1], "A.dims[0]==A.dims[1]",
                   "Can only invert square matrices");
  const int n = A.dims[0];
  // The result must be allocated before the mark is taken; otherwise the release at the end would
  // give back its storage too.
  RealArray r = RealAllocLike(A);
  if (n == 1 && A.data[0] == 0.0) {
    // A singular 1 x 1 matrix has the inverse 0 by convention, silently.
    r.data[0] = 0.0;
    return r;
  }
  const ArrayMark mark = arrMark();
  double* work = arrAllocReals(n * (n + 6) + 4);
  int* iwork = arrAllocIntegers(2 * n + 1);
  // These are set once, outside the loop, so that state, work and iwork carry over from one solver
  // call to the next.
  int state = 0, error = 0;
  const int sysnr = 0, mode = 3, printFlag = 0, debug = 0;
  const double time = modelState.modelTime;
  // Each pass writes unit vector i into row i of r and passes that row to the solver, so the
  // solution needs no separate buffer. The first error ends the loop.
  for (int i = 0; i < n && error == 0; ++i) {
    double* row = r.data + static_cast<long>(i) * n;
    for (int j = 0; j < n; ++j) row[j] = i == j ? 1.0 : 0.0;
    lasSolveLinearSystemUnnamed(&sysnr, &mode, A.data, &n, &n, row, &time, &printFlag, &debug, work,
                                iwork, &state, &error);
  }
  // A failed 1 x 1 solve gets the same result 0 as the exact zero above, and clearing the error
  // lets it pass the check. Larger matrices keep their error.
  if (error != 0 && n == 1) {
    r.data[0] = 0.0;
    error = 0;
  }
  // The workspace is given back before the check, since a failed check ends the evaluation and
  // would skip the release.
  arrRelease(mark);
  check<RealArray>(error == 0, "IError==0", "Inverse failed");
  return r;
}
