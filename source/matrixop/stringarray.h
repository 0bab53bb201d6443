// String arrays of model code: the String members of the array families
// (source/matrixop/arrayfamily.h; each behaves as the Real member of the
// same suffix with text pointers as elements). Every member copies
// pointers, never characters: an element of a result and of its source
// point to the same text (which lives in the string pool, in the model's
// constants or with its owner). The elements are taken from Stringbuffer.
// Failed checks are assertion reports whose conditions name the String
// functions ("StringMatchingSizes(a,b)"). Indices are 1-based; variadic
// element values are char*.
#ifndef VANTREL_SOURCE_MATRIXOP_STRINGARRAY_H
#define VANTREL_SOURCE_MATRIXOP_STRINGARRAY_H

#include "source/matrixop/arrays.h"

int StringMatchingSizes(StringArray a, StringArray b);
int StringNrElements(StringArray a);
StringArray StringDescriptor(int ndims, const int* dims);
StringArray StringAllocDims(int ndims, const int* dims);
StringArray StringAllocLike(StringArray a);
StringArray StringAlloc(int ndims, ...);
StringArray StringAllocMatrix(int rows, int cols);
StringArray StringAllocVector(int n);
StringArray StringCopy(StringArray a);
StringArray StringArrayOfScalars(int n, ...);
StringArray StringArrayOfArrays(int n, ...);
StringArray StringFill(char* v, int ndims, ...);
StringArray StringFillAssign(StringArray a, char* v);
StringArray StringFillArray(StringArray src, int n, ...);
char* StringGet(StringArray a, ...);
void StringPut(char* v, StringArray a, ...);
int StringSize(StringArray a, int i);
IntegerArray StringSizeVector(StringArray a);
char* StringScalar(StringArray a);
void StringGatherRecursive(StringArray a, StringArray res, int block);
void StringScatterRecursive(StringArray a, StringArray src, int block);
StringArray StringGetSub(StringArray a, ...);
void StringPutSub(StringArray b, StringArray out, ...);
StringArray StringSubArray(int k, int index, StringArray a);
StringArray StringPromote(StringArray a, int n);
StringArray StringPromoteScalar(char* x, int n);
StringArray StringVector(StringArray a);
StringArray StringToMatrix(StringArray a);
StringArray StringTranspose(StringArray a);
StringArray StringCat(int k, int n, ...);
void StringReverseDimsStart(StringArray a, StringArray r);
void StringReverseDimsCopy(StringArray a, StringArray r);
StringArray StringReverseDims(StringArray a);
StringArray StringAssign(StringArray dest, StringArray src);
StringArray StringSymmetric(StringArray a);
// "Dims: " and the sizes as RealPrint prints them, then each element's
// text as one line.
void StringPrint(StringArray a);

#endif
