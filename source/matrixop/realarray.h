// Real array operations of model code: construction, indexing, slicing,
// concatenation, element-wise arithmetic, reductions, matrix products,
// powers and inverses. Results are new arrays taken from the pools of
// source/matrixop/arrays.h, or views of their arguments (RealPromote,
// RealVector, RealToMatrix, RealSubArray); the Assign forms write into the
// given array and return it. Every failed check is an assertion report
// that ends the model evaluation.
//
// Conventions: indices passed by model code are 1-based (RealSubArray's
// block index counts from 0); variadic size and index lists are ints,
// variadic values are doubles.
#ifndef VANTREL_SOURCE_MATRIXOP_REALARRAY_H
#define VANTREL_SOURCE_MATRIXOP_REALARRAY_H

#include "source/matrixop/arrays.h"

// Construction.
int RealMatchingSizes(RealArray a, RealArray b);
int RealNrElements(RealArray a);
RealArray RealDescriptor(int ndims, const int* dims);
RealArray RealAllocDims(int ndims, const int* dims);
RealArray RealAllocLike(RealArray a);
RealArray RealAlloc(int ndims, ...);  // sizes d1..dn (ints)
RealArray RealAllocMatrix(int rows, int cols);
RealArray RealAllocVector(int n);
RealArray RealCopy(RealArray a);
RealArray RealIdentity(int n);
RealArray RealArrayOfScalars(int n, ...);      // n doubles
RealArray RealArrayOfArrays(int n, ...);       // n RealArray
RealArray RealFill(double v, int ndims, ...);  // sizes d1..dn
RealArray RealFillAssign(RealArray a, double v);
RealArray RealFillArray(RealArray A, int n, ...);  // sizes d1..dn
RealArray RealRange(double start, double stop, double step);
RealArray RealLinspace(double x1, double x2, int n);
RealArray RealFromInteger(IntegerArray a);
IntegerArray RealFloorToInteger(RealArray a);
int RealFloorInt(double x);

// Elements and sizes.
double RealGet(RealArray a, ...);  // a.ndims indices
void RealPut(double v, RealArray a, ...);
int RealSize(RealArray a, int i);
IntegerArray RealSizeVector(RealArray a);
double RealScalar(RealArray a);
void RealPrint(RealArray a);

// Sub-arrays (subscript lists as in arrays.h).
RealArray RealGetSub(RealArray a, ...);
void RealPutSub(RealArray b, RealArray a, ...);
RealArray RealSubArray(int k, int index, RealArray a);

// Shape.
RealArray RealPromote(RealArray a, int n);
RealArray RealPromoteScalar(double x, int n);
RealArray RealVector(RealArray a);
RealArray RealToMatrix(RealArray a);
RealArray RealTranspose(RealArray a);
RealArray RealCat(int k, int n, ...);  // n RealArray
RealArray RealReverseDims(RealArray a);

// Element-wise.
RealArray RealAssign(RealArray dest, RealArray src);
RealArray RealAddAssign(RealArray res, RealArray a, RealArray b);
RealArray RealAdd(RealArray a, RealArray b);
RealArray RealSubtractAssign(RealArray res, RealArray a, RealArray b);
RealArray RealSubtract(RealArray a, RealArray b);
RealArray RealScaleAssign(RealArray res, RealArray a, double s);
RealArray RealScale(RealArray a, double s);
RealArray RealNegateAssign(RealArray res, RealArray a);
RealArray RealNegate(RealArray a);
RealArray RealScaleDiv(RealArray a, double t);

// Reductions.
double RealSum(RealArray a);
double RealAbsSum(RealArray a);
double RealProduct(RealArray a);
double RealMax(RealArray a);
double RealMin(RealArray a);
double RealDiff(RealArray a, RealArray b);

// Linear algebra.
RealArray RealOuterProduct(RealArray a, RealArray b);
RealArray RealSymmetric(RealArray a);
RealArray RealDiagonal(RealArray v);
RealArray RealCross(RealArray x, RealArray y);
RealArray RealSkew(RealArray x);
RealArray RealMatMulAssign(RealArray res, RealArray a, RealArray b);
RealArray RealMatMul(RealArray a, RealArray b);
RealArray RealMatVecAssign(RealArray res, RealArray a, RealArray b);
RealArray RealMatVec(RealArray a, RealArray b);
RealArray RealVecMatAssign(RealArray res, RealArray a, RealArray b);
RealArray RealVecMat(RealArray a, RealArray b);
double RealScalarProduct(RealArray a, RealArray b);
RealArray RealPower(RealArray a, int n);
RealArray RealInvert(RealArray A);

#endif
