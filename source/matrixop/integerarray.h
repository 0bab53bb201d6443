// Integer and Boolean arrays of model code: the Integer members of the
// array families (source/matrixop/arrayfamily.h; each behaves as the Real
// member of the same suffix with int elements), the integer range, the
// element-wise Boolean operations and the edge detection of a when-clause
// over a Boolean array. Boolean arrays are Integer arrays of 0 and 1.
//
// Integer arithmetic is 32-bit and wraps around on overflow (no overflow
// detection, no undefined behaviour). Failed checks are assertion reports
// whose conditions name the Integer functions ("IntegerMatchingSizes(a,b)").
// Indices passed by model code are 1-based; variadic lists are ints.
#ifndef VANTREL_SOURCE_MATRIXOP_INTEGERARRAY_H
#define VANTREL_SOURCE_MATRIXOP_INTEGERARRAY_H

#include "source/matrixop/arrays.h"

int IntegerMatchingSizes(IntegerArray a, IntegerArray b);
int IntegerNrElements(IntegerArray a);
IntegerArray IntegerDescriptor(int ndims, const int* dims);
IntegerArray IntegerAllocDims(int ndims, const int* dims);
IntegerArray IntegerAllocLike(IntegerArray a);
IntegerArray IntegerAlloc(int ndims, ...);
IntegerArray IntegerAllocMatrix(int rows, int cols);
IntegerArray IntegerAllocVector(int n);
IntegerArray IntegerCopy(IntegerArray a);
IntegerArray IntegerArrayOfScalars(int n, ...);
IntegerArray IntegerArrayOfArrays(int n, ...);
IntegerArray IntegerFill(int v, int ndims, ...);
IntegerArray IntegerFillAssign(IntegerArray a, int v);
IntegerArray IntegerFillArray(IntegerArray src, int n, ...);
int IntegerGet(IntegerArray a, ...);
void IntegerPut(int v, IntegerArray a, ...);
int IntegerSize(IntegerArray a, int i);
IntegerArray IntegerSizeVector(IntegerArray a);
int IntegerScalar(IntegerArray a);
void IntegerGatherRecursive(IntegerArray a, IntegerArray res, int block);
void IntegerScatterRecursive(IntegerArray a, IntegerArray src, int block);
IntegerArray IntegerGetSub(IntegerArray a, ...);
void IntegerPutSub(IntegerArray b, IntegerArray out, ...);
IntegerArray IntegerSubArray(int k, int index, IntegerArray a);
IntegerArray IntegerPromote(IntegerArray a, int n);
IntegerArray IntegerPromoteScalar(int x, int n);
IntegerArray IntegerVector(IntegerArray a);
IntegerArray IntegerToMatrix(IntegerArray a);
IntegerArray IntegerTranspose(IntegerArray a);
IntegerArray IntegerCat(int k, int n, ...);
void IntegerReverseDimsStart(IntegerArray a, IntegerArray r);
void IntegerReverseDimsCopy(IntegerArray a, IntegerArray r);
IntegerArray IntegerReverseDims(IntegerArray a);
IntegerArray IntegerAssign(IntegerArray dest, IntegerArray src);
void IntegerPrint(IntegerArray a);
IntegerArray IntegerIdentity(int n);
IntegerArray IntegerAddAssign(IntegerArray res, IntegerArray a, IntegerArray b);
IntegerArray IntegerAdd(IntegerArray a, IntegerArray b);
IntegerArray IntegerSubtractAssign(IntegerArray res, IntegerArray a, IntegerArray b);
IntegerArray IntegerSubtract(IntegerArray a, IntegerArray b);
IntegerArray IntegerScaleAssign(IntegerArray res, IntegerArray a, int s);
IntegerArray IntegerScale(IntegerArray a, int s);
IntegerArray IntegerNegateAssign(IntegerArray res, IntegerArray a);
IntegerArray IntegerNegate(IntegerArray a);
int IntegerSum(IntegerArray a);
int IntegerAbsSum(IntegerArray a);
int IntegerProduct(IntegerArray a);
int IntegerMax(IntegerArray a);
int IntegerMin(IntegerArray a);
IntegerArray IntegerOuterProduct(IntegerArray a, IntegerArray b);
IntegerArray IntegerSymmetric(IntegerArray a);
IntegerArray IntegerDiagonal(IntegerArray v);
IntegerArray IntegerCross(IntegerArray x, IntegerArray y);
IntegerArray IntegerSkew(IntegerArray x);
IntegerArray IntegerMatMulAssign(IntegerArray res, IntegerArray a, IntegerArray b);
IntegerArray IntegerMatMul(IntegerArray a, IntegerArray b);
IntegerArray IntegerMatVecAssign(IntegerArray res, IntegerArray a, IntegerArray b);
IntegerArray IntegerMatVec(IntegerArray a, IntegerArray b);
IntegerArray IntegerVecMatAssign(IntegerArray res, IntegerArray a, IntegerArray b);
IntegerArray IntegerVecMat(IntegerArray a, IntegerArray b);
int IntegerScalarProduct(IntegerArray a, IntegerArray b);
IntegerArray IntegerPower(IntegerArray a, int n);

// start, start + step, ... up to stop; floor((stop - start) / step) + 1
// elements computed in double arithmetic, none when negative. A zero step
// is refused ("range requires non-zero stride").
IntegerArray IntegerRange(int start, int stop, int step);

// Element-wise Boolean operations (results 0 and 1; the result of And and
// Or is allocated before the size check).
IntegerArray BooleanAnd(IntegerArray a, IntegerArray b);
IntegerArray BooleanOr(IntegerArray a, IntegerArray b);
IntegerArray BooleanNot(IntegerArray a);

// The edge detection of a when-clause with a Boolean array condition: for
// each element, cond 0 arms it again (next := 1); cond != 0 with enable !=
// 0 and eval != 0 fires it (result 1, *eventFlag := 1, next := 0). eval and
// next may be the same array; cond, eval and next must have as many
// elements ("Internal error in array when."). *eventFlag is only ever set.
int IntegerWhen(IntegerArray cond, IntegerArray eval, IntegerArray next, int enable,
                int* eventFlag);

#endif
