// String arrays.
#include "source/matrixop/stringarray.h"

#include "driver/msg.h"
#include "source/matrixop/arrayfamily.h"

// Forwards the String array functions to the family templates, instantiated for StringArray so
// that the elements are char pointers. Variadic functions open their argument list, pass its
// address to the template and close it before returning. StringPrint is the exception: it writes
// its output itself through the message functions. Since arrays share text instead of owning it,
// the text must outlive each array that points to it.
int StringMatchingSizes(StringArray a, StringArray b) {
  return arrfam::famMatchingSizes<StringArray>(a, b);
}

int StringNrElements(StringArray a) { return arrfam::famNrElements<StringArray>(a); }

StringArray StringDescriptor(int ndims, const int* dims) {
  return arrfam::famDescriptor<StringArray>(ndims, dims);
}

StringArray StringAllocDims(int ndims, const int* dims) {
  return arrfam::famAllocDims<StringArray>(ndims, dims);
}

StringArray StringAllocLike(StringArray a) { return arrfam::famAllocLike<StringArray>(a); }

// The sizes are read through a pointer to this function's va_list, which therefore has to be
// closed here, after the template returns.
StringArray StringAlloc(int ndims, ...) {
  va_list args;
  va_start(args, ndims);
  StringArray result = arrfam::famAlloc<StringArray>(ndims, &args);
  va_end(args);
  return result;
}

StringArray StringAllocMatrix(int rows, int cols) {
  return arrfam::famAllocMatrix<StringArray>(rows, cols);
}

StringArray StringAllocVector(int n) { return arrfam::famAllocVector<StringArray>(n); }

// Putting another pointer into the copy leaves the source alone, but changing characters through
// either one shows in both.
StringArray StringCopy(StringArray a) { return arrfam::famCopy<StringArray>(a); }

// Each value must really be a char pointer: the ellipsis converts nothing, so a bare 0 would be
// passed as an int.
StringArray StringArrayOfScalars(int n, ...) {
  va_list args;
  va_start(args, n);
  StringArray result = arrfam::famArrayOfScalars<StringArray>(n, &args);
  va_end(args);
  return result;
}

StringArray StringArrayOfArrays(int n, ...) {
  va_list args;
  va_start(args, n);
  StringArray result = arrfam::famArrayOfArrays<StringArray>(n, &args);
  va_end(args);
  return result;
}

// All elements receive the same pointer v, so editing that text in place changes what every
// element shows. Storing a new pointer in one element affects that element alone.
StringArray StringFill(char* v, int ndims, ...) {
  va_list args;
  va_start(args, ndims);
  StringArray result = arrfam::famFill<StringArray>(v, ndims, &args);
  va_end(args);
  return result;
}

StringArray StringFillAssign(StringArray a, char* v) {
  return arrfam::famFillAssign<StringArray>(a, v);
}

StringArray StringFillArray(StringArray src, int n, ...) {
  va_list args;
  va_start(args, n);
  StringArray result = arrfam::famFillArray<StringArray>(src, n, &args);
  va_end(args);
  return result;
}

// Returns the stored pointer itself, not a duplicate. The number of indices has to match a.ndims,
// as no count is passed.
char* StringGet(StringArray a, ...) {
  va_list args;
  va_start(args, a);
  char* result = arrfam::famGet<StringArray>(a, &args);
  va_end(args);
  return result;
}

// Only the pointer is stored, so v must not be a buffer that is reused or freed while the array is
// still read.
void StringPut(char* v, StringArray a, ...) {
  va_list args;
  va_start(args, a);
  arrfam::famPut<StringArray>(v, a, &args);
  va_end(args);
}

int StringSize(StringArray a, int i) { return arrfam::famSize<StringArray>(a, i); }

IntegerArray StringSizeVector(StringArray a) { return arrfam::famSizeVector<StringArray>(a); }

char* StringScalar(StringArray a) { return arrfam::famScalar<StringArray>(a); }

void StringGatherRecursive(StringArray a, StringArray res, int block) {
  arrfam::famGatherRecursive<StringArray>(a, res, block);
}

void StringScatterRecursive(StringArray a, StringArray src, int block) {
  arrfam::famScatterRecursive<StringArray>(a, src, block);
}

// The subscript list has no count argument, so a call whose list does not fit the dimensions of a
// is not caught by the compiler.
StringArray StringGetSub(StringArray a, ...) {
  va_list args;
  va_start(args, a);
  StringArray result = arrfam::famGetSub<StringArray>(a, &args);
  va_end(args);
  return result;
}

void StringPutSub(StringArray b, StringArray out, ...) {
  va_list args;
  va_start(args, out);
  arrfam::famPutSub<StringArray>(b, out, &args);
  va_end(args);
}

StringArray StringSubArray(int k, int index, StringArray a) {
  return arrfam::famSubArray<StringArray>(k, index, a);
}

// The result is a view, so a pointer stored through it replaces the one in a as well.
StringArray StringPromote(StringArray a, int n) { return arrfam::famPromote<StringArray>(a, n); }

// A char pointer does not name an array type, so the explicit template argument is needed to
// choose the String family.
StringArray StringPromoteScalar(char* x, int n) {
  return arrfam::famPromoteScalar<StringArray>(x, n);
}

StringArray StringVector(StringArray a) { return arrfam::famVector<StringArray>(a); }

StringArray StringToMatrix(StringArray a) { return arrfam::famToMatrix<StringArray>(a); }

StringArray StringTranspose(StringArray a) { return arrfam::famTranspose<StringArray>(a); }

StringArray StringCat(int k, int n, ...) {
  va_list args;
  va_start(args, n);
  StringArray result = arrfam::famCat<StringArray>(k, n, &args);
  va_end(args);
  return result;
}

void StringReverseDimsStart(StringArray a, StringArray r) {
  arrfam::famReverseDimsStart<StringArray>(a, r);
}

void StringReverseDimsCopy(StringArray a, StringArray r) {
  arrfam::famReverseDimsCopy<StringArray>(a, r);
}

StringArray StringReverseDims(StringArray a) { return arrfam::famReverseDims<StringArray>(a); }

StringArray StringAssign(StringArray dest, StringArray src) {
  return arrfam::famAssign<StringArray>(dest, src);
}

StringArray StringSymmetric(StringArray a) { return arrfam::famSymmetric<StringArray>(a); }

// The number of dimensions is reported first, then each size: a 2 x 3 array gives 2, then 2 and 3,
// then six text lines in storage order. An empty array prints its sizes only.
void StringPrint(StringArray a) {
  msgIntegerValue("Dims: ", a.ndims);
  for (int j = 0; j < a.ndims; ++j) msgIntegerValue(" ", a.dims[j]);
  const int n = StringNrElements(a);
  // An element may be null, and is printed as an empty line so that each element still has its own
  // line.
  for (int i = 0; i < n; ++i) msgLine(a.data[i] ? a.data[i] : "");
}
