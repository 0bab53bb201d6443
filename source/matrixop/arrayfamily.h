// The array families of model code (Real, Integer, String) built from one
// set of templates over the descriptor type A: construction, indexing,
// slicing, concatenation, element-wise arithmetic, reductions and matrix
// products. realarray.cpp, integerarray.cpp and stringarray.cpp give each
// family its named entry points; a family uses only the members it has.
//
// Failed checks are assertion reports: a condition that names the family
// is written with '@' in place of the family name ("@MatchingSizes(a,b)").
// Variadic entry points pass their argument list as a va_list*, which the
// templates read with va_copy (some lists are read twice).
//
// Integer arithmetic wraps around (two's complement) instead of
// overflowing: the element helpers compute in unsigned arithmetic.
#ifndef VANTREL_SOURCE_MATRIXOP_ARRAYFAMILY_H
#define VANTREL_SOURCE_MATRIXOP_ARRAYFAMILY_H

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>

#include "source/dsblock5/modelerror.h"
#include "source/matrixop/arrays.h"

namespace arrfam {

// Gives model code dense row-major arrays held by small descriptors passed by value, so a copied
// descriptor still refers to the same elements. ArrayTraits ties a descriptor type to its element
// type, printed name and allocator, and the templates are written against it. Operations check
// shapes with check and write through data; the plain arithmetic forms allocate a result and
// delegate to the Assign forms, which fill an array supplied by the caller. Subscripted access
// first validates the argument list, then has arrParseSubscripts fill the shared VA_handler table,
// which walk follows to move blocks.
template <class A>
struct ArrayTraits;
template <>
struct ArrayTraits<RealArray> {
  using T = double;
  static constexpr const char* name = "Real";
  static double* alloc(int n) { return arrAllocReals(n); }
};
template <>
struct ArrayTraits<IntegerArray> {
  using T = int;
  static constexpr const char* name = "Integer";
  static int* alloc(int n) { return arrAllocIntegers(n); }
};
// The elements are pointers, so copying, filling or slicing a String array duplicates the pointers
// and leaves the text shared. The element helpers below have no char* overload, so arithmetic
// members cannot be instantiated for this family.
template <>
struct ArrayTraits<StringArray> {
  using T = char*;
  static constexpr const char* name = "String";
  static char** alloc(int n) { return arrAllocStrings(n); }
};
template <class A>
using Elem = typename ArrayTraits<A>::T;

// The element type selects the overload, so one template body serves Real and Integer. These
// double forms follow floating-point rules and have no wrap-around.
inline double elemAdd(double a, double b) { return a + b; }
inline double elemSub(double a, double b) { return a - b; }
inline double elemMul(double a, double b) { return a * b; }
inline double elemNeg(double a) { return -a; }
// Signed overflow would be undefined behaviour, so the sum is formed in unsigned and converted
// back: 2147483647 + 1 gives -2147483648.
inline int elemAdd(int a, int b) {
  return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b));
}
inline int elemSub(int a, int b) {
  return static_cast<int>(static_cast<unsigned>(a) - static_cast<unsigned>(b));
}
// Only the low 32 bits of the product survive with a 32-bit int: 65536 * 65536 gives 0.
inline int elemMul(int a, int b) {
  return static_cast<int>(static_cast<unsigned>(a) * static_cast<unsigned>(b));
}
// Subtracting from 0u also covers the smallest int, which has no positive counterpart and comes
// back unchanged.
inline int elemNeg(int a) { return static_cast<int>(0u - static_cast<unsigned>(a)); }

// The assertion report with '@' in CONDITION replaced by the family name.
template <class A>
[[noreturn]] inline void familyFailed(const char* condition, const char* message) {
  // A condition such as "@MatchingSizes(a,b)" becomes "RealMatchingSizes(a,b)" for the Real
  // family, so one template reports under each family's own name.
  std::string c;
  for (const char* p = condition; *p; ++p) {
    if (*p == '@')
      c += ArrayTraits<A>::name;
    else
      c += *p;
  }
  // The pointer handed over belongs to c, so c has to stay alive for the duration of this call.
  arrAssertionFailed(c.c_str(), message);
}

// CONDITION is only the label printed in the report; the test itself is the value OK, which the
// caller has already computed. When a test changes, its text must be changed with it. The label is
// expanded only on failure, so a passing check inside a loop costs one branch.
template <class A>
inline void check(bool ok, const char* condition, const char* message) {
  if (!ok) familyFailed<A>(condition, message);
}

// For helpers that do not depend on a family: CONDITION is printed as it stands, without '@'
// replacement.
inline void checkPlain(bool ok, const char* condition, const char* message) {
  if (!ok) arrAssertionFailed(condition, message);
}
// Declarations first: the members call each other in any order.
template <class A>
A fresh(int ndims, const int* dims);
template <class A>
int famMatchingSizes(A a, A b);
template <class A>
int famNrElements(A a);
template <class A>
A famDescriptor(int ndims, const int* dims);
template <class A>
A famAllocDims(int ndims, const int* dims);
template <class A>
A famAllocLike(A a);
template <class A>
A famAlloc(int ndims, va_list* args);
template <class A>
A famAllocMatrix(int rows, int cols);
template <class A>
A famAllocVector(int n);
template <class A>
A famCopy(A a);
template <class A>
A famIdentity(int n);
template <class A>
A famArrayOfScalars(int n, va_list* args);
template <class A>
A famArrayOfArrays(int n, va_list* args);
template <class A>
A famFill(Elem<A> v, int ndims, va_list* args);
template <class A>
A famFillAssign(A a, Elem<A> v);
template <class A>
A famFillArray(A src, int n, va_list* args);
template <class A>
int offsetFromList(A a, va_list* ap);
template <class A>
Elem<A> famGet(A a, va_list* args);
template <class A>
void famPut(Elem<A> v, A a, va_list* args);
template <class A>
int famSize(A a, int i);
template <class A>
IntegerArray famSizeVector(A a);
template <class A>
Elem<A> famScalar(A a);
template <class A>
void famPrint(A a);
template <class A>
void walk(const A& a, const A& other, int entry, int dim, long aBlock, long otherBlock, int block,
          bool scatter);
template <class A>
void famGatherRecursive(A a, A res, int block);
template <class A>
void famScatterRecursive(A a, A src, int block);
template <class A>
A famGetSub(A a, va_list* args);
template <class A>
void famPutSub(A b, A out, va_list* args);
template <class A>
A famSubArray(int k, int index, A a);
template <class A>
A famPromote(A a, int n);
template <class A>
A famPromoteScalar(Elem<A> x, int n);
template <class A>
A famVector(A a);
template <class A>
A famToMatrix(A a);
template <class A>
A famTranspose(A a);
template <class A>
A famCat(int k, int n, va_list* args);
template <class A>
void famReverseDimsStart(A a, A r);
template <class A>
void famReverseDimsCopy(A a, A r);
template <class A>
A famReverseDims(A a);
template <class A>
A famAssign(A dest, A src);
template <class A>
A famAddAssign(A res, A a, A b);
template <class A>
A famAdd(A a, A b);
template <class A>
A famSubtractAssign(A res, A a, A b);
template <class A>
A famSubtract(A a, A b);
template <class A>
A famScaleAssign(A res, A a, Elem<A> s);
template <class A>
A famScale(A a, Elem<A> s);
template <class A>
A famNegateAssign(A res, A a);
template <class A>
A famNegate(A a);
template <class A>
Elem<A> famSum(A a);
template <class A>
Elem<A> famAbsSum(A a);
template <class A>
Elem<A> famProduct(A a);
template <class A>
Elem<A> famMax(A a);
template <class A>
Elem<A> famMin(A a);
template <class A>
A famOuterProduct(A a, A b);
template <class A>
A famSymmetric(A a);
template <class A>
A famDiagonal(A v);
template <class A>
A famCross(A x, A y);
template <class A>
A famSkew(A x);
template <class A>
A famMatMulAssign(A res, A a, A b);
template <class A>
A famMatMul(A a, A b);
template <class A>
A matrixVectorInto(A res, int n, int m, const Elem<A>* M, int si, int sj, const Elem<A>* v);
template <class A>
A famMatVecAssign(A res, A a, A b);
template <class A>
A famMatVec(A a, A b);
template <class A>
A famVecMatAssign(A res, A a, A b);
template <class A>
A famVecMat(A a, A b);
template <class A>
Elem<A> famScalarProduct(A a, A b);
template <class A>
A famPower(A a, int n);

// Validates the whole list before allocating. The result is a separate list, so DIMS may point to
// a local array or a parameter of the caller.
inline int* copySizes(int ndims, const int* dims) {
  for (int j = 0; j < ndims; ++j)
    checkPlain(dims[j] >= 0, "dims[j]>=0", "Negative array dimension");
  int* d = arrAllocSizes(ndims);
  for (int j = 0; j < ndims; ++j) d[j] = dims[j];
  return d;
}

// Sizes are copied and checked first because the element count is computed from them. The elements
// are not given values here: the caller has to write them before anything reads them.
template <class A>
inline A fresh(int ndims, const int* dims) {
  A r;
  r.ndims = ndims;
  r.dims = copySizes(ndims, dims);
  r.data = ArrayTraits<A>::alloc(arrElementCount(ndims, r.dims));
  return r;
}

// Count of start:step:stop (0 when empty); a zero step is refused.
inline int rangeCount(int start, int step, int stop) {
  checkPlain(step != 0, "step!=0", "Range subscripting requires a non-zero step");
  // Dividing as double and rounding down keeps the count right for both directions: 1:2:6 gives
  // floor(2.5) + 1 = 3 (1, 3, 5), 5:-2:1 gives 2 + 1 = 3 (5, 3, 1), and 3:1:2 gives -1 + 1 = 0. A
  // range running further the wrong way gives a negative count, which is cut to 0.
  const long count = static_cast<long>(std::floor(static_cast<double>(stop - start) / step)) + 1;
  return count > 0 ? static_cast<int>(count) : 0;
}

// ---------------------------------------------------------------------------
// Construction.

template <class A>
inline int famMatchingSizes(A a, A b) {
  // The number of dimensions has to agree before the loop, which reads both size lists up to
  // a.ndims. Sizes are compared position by position, so 2 x 3 and 3 x 2 do not match although
  // both hold six elements.
  if (a.ndims != b.ndims) return 0;
  for (int j = 0; j < a.ndims; ++j)
    if (a.dims[j] != b.dims[j]) return 0;
  return 1;
}

template <class A>
inline int famNrElements(A a) {
  return arrElementCount(a.ndims, a.dims);
}

// Builds the shape only. Data stays null, so the caller must attach storage of the matching size
// before an element is accessed.
template <class A>
inline A famDescriptor(int ndims, const int* dims) {
  check<A>(ndims >= 0, "ndims>=0", "Negative number of dimensions");
  A r;
  r.ndims = ndims;
  r.dims = copySizes(ndims, dims);
  r.data = nullptr;
  return r;
}

template <class A>
inline A famAllocDims(int ndims, const int* dims) {
  check<A>(ndims >= 0, "ndims>=0", "Negative number of dimensions");
  return fresh<A>(ndims, dims);
}

// Takes over the shape but not the elements. The size list is a copy, which lets callers such as
// famTranspose change r.dims without altering the argument.
template <class A>
inline A famAllocLike(A a) {
  return fresh<A>(a.ndims, a.dims);
}

// The list must hold one int per dimension. Reading a va_copy leaves the caller's list where it
// was, so it can be read again from the start.
template <class A>
inline A famAlloc(int ndims, va_list* args) {
  check<A>(ndims >= 0, "ndims>=0", "Negative number of dimensions");
  int* d = arrAllocSizes(ndims);
  va_list ap;
  va_copy(ap, *args);
  for (int j = 0; j < ndims; ++j) d[j] = va_arg(ap, int);
  va_end(ap);
  // The sizes are checked in a loop of their own, after va_end, because a failed check does not
  // return and would otherwise leave the copied list open.
  for (int j = 0; j < ndims; ++j) check<A>(d[j] >= 0, "dims[j]>=0", "Negative array dimension");
  A r;
  r.ndims = ndims;
  r.dims = d;
  r.data = ArrayTraits<A>::alloc(arrElementCount(ndims, d));
  return r;
}

template <class A>
inline A famAllocMatrix(int rows, int cols) {
  const int dims[2] = {rows, cols};
  return famAllocDims<A>(2, dims);
}

// Passing the address of the parameter is enough since copySizes copies the value before this call
// ends.
template <class A>
inline A famAllocVector(int n) {
  return famAllocDims<A>(1, &n);
}

template <class A>
inline A famCopy(A a) {
  A r = famAllocLike<A>(a);
  const int n = famNrElements<A>(a);
  // An empty array is skipped, so memmove is never handed a data pointer that has no storage
  // behind it.
  if (n > 0) memmove(r.data, a.data, sizeof(Elem<A>) * static_cast<size_t>(n));
  return r;
}

template <class A>
inline A famIdentity(int n) {
  A r = famAllocMatrix<A>(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) r.data[i * n + j] = i == j ? 1 : 0;
  return r;
}

// Elements are read with the family's exact type. Double, int and char* pass through "..."
// unchanged, but no conversion takes place: a Real call must pass 1.0, because an int 1 would be
// read as the wrong type.
template <class A>
inline A famArrayOfScalars(int n, va_list* args) {
  A r = famAllocVector<A>(n);
  va_list ap;
  va_copy(ap, *args);
  for (int i = 0; i < n; ++i) r.data[i] = va_arg(ap, Elem<A>);
  va_end(ap);
  return r;
}

// Adds a leading dimension of size N in front of the common shape. Three vectors of size 2 give a
// 3 x 2 array with block 2, and the third vector is stored from offset 4.
template <class A>
inline A famArrayOfArrays(int n, va_list* args) {
  check<A>(n >= 1, "n>=1", "Array of arrays requires at least one array");
  va_list ap;
  va_copy(ap, *args);
  A first = va_arg(ap, A);
  va_end(ap);
  A r;
  r.ndims = first.ndims + 1;
  r.dims = arrAllocSizes(r.ndims);
  r.dims[0] = n;
  for (int j = 0; j < first.ndims; ++j) r.dims[j + 1] = first.dims[j];
  const int block = famNrElements<A>(first);
  r.data = ArrayTraits<A>::alloc(n * block);
  // The list is opened again from the start, so the first array, read above only for its shape, is
  // copied as item 0 like the others.
  va_copy(ap, *args);
  for (int i = 0; i < n; ++i) {
    A next = va_arg(ap, A);
    if (!famMatchingSizes<A>(first, next)) {
      // The list has to be closed before the report, which does not return here.
      va_end(ap);
      familyFailed<A>("@MatchingSizes(first,next)", "Arrays in array must be of equal sizes");
    }
    if (block > 0)
      memmove(r.data + i * block, next.data, sizeof(Elem<A>) * static_cast<size_t>(block));
  }
  va_end(ap);
  return r;
}

template <class A>
inline A famFill(Elem<A> v, int ndims, va_list* args) {
  check<A>(ndims >= 0, "ndims>=0", "Negative number of dimensions");
  int* d = arrAllocSizes(ndims);
  va_list ap;
  va_copy(ap, *args);
  for (int j = 0; j < ndims; ++j) d[j] = va_arg(ap, int);
  va_end(ap);
  for (int j = 0; j < ndims; ++j) check<A>(d[j] >= 0, "dims[j]>=0", "Negative array dimension");
  // The braces fill the descriptor in member order, so this depends on ndims, dims and data being
  // declared in that order.
  A r{ndims, d, ArrayTraits<A>::alloc(arrElementCount(ndims, d))};
  return famFillAssign<A>(r, v);
}

// Although the descriptor is passed by value, the writes go through its data pointer and change
// the caller's array. The returned descriptor denotes that same array.
template <class A>
inline A famFillAssign(A a, Elem<A> v) {
  const int n = famNrElements<A>(a);
  for (int i = 0; i < n; ++i) a.data[i] = v;
  return a;
}

// Repeats SRC over N new leading dimensions whose sizes come from the list. A source of size 2
// with the single size 3 gives a 3 x 2 array with three equal rows.
template <class A>
inline A famFillArray(A src, int n, va_list* args) {
  check<A>(n >= 0, "n>=0", "Negative number of dimensions");
  A r;
  r.ndims = n + src.ndims;
  r.dims = arrAllocSizes(r.ndims);
  va_list ap;
  va_copy(ap, *args);
  for (int j = 0; j < n; ++j) r.dims[j] = va_arg(ap, int);
  va_end(ap);
  for (int j = 0; j < n; ++j) check<A>(r.dims[j] >= 0, "dims[j]>=0", "Negative array dimension");
  for (int j = 0; j < src.ndims; ++j) r.dims[n + j] = src.dims[j];
  const int block = famNrElements<A>(src);
  // With N = 0 the result has the shape of SRC and must receive one copy, so arrElementCount has
  // to yield 1 for no dimensions.
  const int copies = arrElementCount(n, r.dims);
  r.data = ArrayTraits<A>::alloc(copies * block);
  for (int c = 0; c < copies; ++c)
    if (block > 0)
      memmove(r.data + c * block, src.data, sizeof(Elem<A>) * static_cast<size_t>(block));
  return r;
}

// ---------------------------------------------------------------------------
// Elements and sizes.

template <class A>
inline int offsetFromList(A a, va_list* ap) {
  // Accumulates the row-major offset one dimension at a time. For a 2 x 3 array, indices (2, 3)
  // give 0 * 2 + 1 = 1, then 1 * 3 + 2 = 5, the last element. The list must hold as many ints as
  // the array has dimensions, since no count is passed.
  int offset = 0;
  for (int j = 0; j < a.ndims; ++j) {
    const int i = va_arg(*ap, int);
    // Each index is tested against its own dimension, not only the final offset: (1, 4) in a 2 x 3
    // array would otherwise silently reach element (2, 1). A dimension of size 0 admits no index.
    check<A>(i >= 1 && i <= a.dims[j], "(j>=1)&&(j<=dim)", "Index out of bounds");
    offset = offset * a.dims[j] + i - 1;
  }
  return offset;
}

template <class A>
inline Elem<A> famGet(A a, va_list* args) {
  va_list ap;
  va_copy(ap, *args);
  const int offset = offsetFromList(a, &ap);
  va_end(ap);
  return a.data[offset];
}

// Stores into the caller's array through the shared data pointer. A bad index is reported inside
// offsetFromList, before anything is written.
template <class A>
inline void famPut(Elem<A> v, A a, va_list* args) {
  va_list ap;
  va_copy(ap, *args);
  const int offset = offsetFromList(a, &ap);
  va_end(ap);
  a.data[offset] = v;
}

template <class A>
inline int famSize(A a, int i) {
  check<A>(i >= 1 && i <= a.ndims, "(i>=1)&&(i<=a.ndims)",
           "Size must be between 1 and ndims of array");
  return a.dims[i - 1];
}

// The result is an Integer vector whatever the family of A, with its own copy of the sizes. An
// array with no dimensions yields an empty vector.
template <class A>
inline IntegerArray famSizeVector(A a) {
  IntegerArray r;
  r.ndims = 1;
  r.dims = arrAllocSizes(1);
  r.dims[0] = a.ndims;
  r.data = arrAllocIntegers(a.ndims);
  for (int j = 0; j < a.ndims; ++j) r.data[j] = a.dims[j];
  return r;
}

template <class A>
inline Elem<A> famScalar(A a) {
  // The count is tested rather than the number of dimensions, so a 1 x 1 x 1 array is accepted and
  // an empty one is refused before data[0] is read.
  check<A>(famNrElements<A>(a) == 1, "@NrElements(a)==1", "scalar requires exactly one element");
  return a.data[0];
}

// Prints the number of dimensions, one line per size and one line per element in storage order.
// The cast to double restricts this member to the numeric families.
template <class A>
inline void famPrint(A a) {
  msgIntegerValue("Dims: ", a.ndims);
  for (int j = 0; j < a.ndims; ++j) msgIntegerValue(" ", a.dims[j]);
  const int n = famNrElements<A>(a);
  for (int i = 0; i < n; ++i) msgMatrixElement("", i, 1, static_cast<double>(a.data[i]));
}

// ---------------------------------------------------------------------------
// Sub-arrays.

// Gathers (scatter false) or scatters the block index recursion over the
// parsed subscripts. entry: current VA_handler entry; dim: dimension of the
// indexed array; srcBlock/dstBlock: running block indices.
template <class A>
inline void walk(const A& a, const A& other, int entry, int dim, long aBlock, long otherBlock,
                 int block, bool scatter) {
  // One level handles one table entry and one dimension of a. Both block indices grow as in
  // offsetFromList: the old index times the size of the dimension, plus the position in it. With a
  // of size 3 x 4 and subscripts (2, 1:2), the index gives aBlock 1 and otherBlock 0; the range
  // then gives aBlock 4 and 5 with otherBlock 0 and 1.
  const VaEntry& e = VA_handler[entry];
  if (e.kind == arrSubEnd || dim >= a.ndims) {
    // Trailing dimensions are whole: they are part of the block.
    Elem<A>* to = scatter ? a.data + aBlock * block : other.data + otherBlock * block;
    // A is the indexed array in both directions. Scattering swaps only the source and destination,
    // and the index arithmetic stays the same.
    const Elem<A>* from = scatter ? other.data + otherBlock * block : a.data + aBlock * block;
    if (block > 0) memmove(to, from, sizeof(Elem<A>) * static_cast<size_t>(block));
    return;
  }
  const long size = a.dims[dim];
  switch (e.kind) {
    case arrSubAll:
      // The other array has the same size in this dimension, so one factor serves both indices.
      // Both callers establish that before the recursion starts.
      for (long k = 0; k < size; ++k)
        walk(a, other, entry + 1, dim + 1, aBlock * size + k, otherBlock * size + k, block,
             scatter);
      break;
    case arrSubRange:
    case arrSubStep: {
      // No bounds are tested here; famGetSub and famPutSub must have done so. The count comes from
      // the same function they use for the sizes, which keeps otherBlock inside the other array.
      const int count = rangeCount(e.a, e.b, e.c);
      for (int k = 0; k < count; ++k)
        walk(a, other, entry + 1, dim + 1, aBlock * size + (e.a - 1 + static_cast<long>(k) * e.b),
             otherBlock * count + k, block, scatter);
      break;
    }
    case arrSubVector: {
      const int count = e.vector.dims[0];
      for (int k = 0; k < count; ++k)
        walk(a, other, entry + 1, dim + 1, aBlock * size + (e.vector.data[k] - 1),
             otherBlock * count + k, block, scatter);
      break;
    }
    case arrSubIndex:
      // A scalar index removes the dimension from the other array, so otherBlock passes on
      // unchanged and only aBlock advances.
      walk(a, other, entry + 1, dim + 1, aBlock * size + (e.a - 1), otherBlock, block, scatter);
      break;
    default:
      break;
  }
}

// Reads the subscript list once for the checks (a copy of the list).
struct Sub {
  // Only the members belonging to the kind just read are meaningful: start, step and stop for
  // ranges, start alone for a scalar index, v for an index vector. The rest keep whatever an
  // earlier call left in them.
  int kind, start, step, stop;
  IntegerArray v;
};

inline int readSub(va_list* ap, Sub* s) {
  // The list is a sequence of kind codes, each followed by its operands. These reads must match
  // the number, order and types of the arguments passed, because one wrong read shifts everything
  // after it.
  s->kind = va_arg(*ap, int);
  switch (s->kind) {
    case arrSubRange:
      s->start = va_arg(*ap, int);
      // A plain range carries only start and stop in the list. Setting step to 1 lets callers
      // treat it like a stepped range.
      s->step = 1;
      s->stop = va_arg(*ap, int);
      break;
    case arrSubStep:
      s->start = va_arg(*ap, int);
      s->step = va_arg(*ap, int);
      s->stop = va_arg(*ap, int);
      break;
    case arrSubVector:
      // The index vector is passed as a whole descriptor by value, not as a pointer to one.
      s->v = va_arg(*ap, IntegerArray);
      break;
    case arrSubIndex:
      s->start = va_arg(*ap, int);
      break;
    case arrSubAll:
      break;
    default:
      // An unknown code is turned into the end mark, so the reading loops stop instead of
      // interpreting the following arguments.
      s->kind = arrSubEnd;
      break;
  }
  return s->kind;
}

template <class A>
inline void famGatherRecursive(A a, A res, int block) {
  walk(a, res, 0, 0, 0, 0, block, false);
}

template <class A>
inline void famScatterRecursive(A a, A src, int block) {
  walk(a, src, 0, 0, 0, 0, block, true);
}

template <class A>
inline A famGetSub(A a, va_list* args) {
  va_list ap;
  // First pass: count the subscripts and the result dimensions.
  va_copy(ap, *args);
  // The result starts with all dimensions of a and loses one per scalar index. A 2 x 3 x 4 array
  // with subscripts (2, :) therefore keeps two, the last being one that was not mentioned.
  int nargs = 0, ndims = a.ndims;
  Sub s;
  while (readSub(&ap, &s) != arrSubEnd) {
    ++nargs;
    if (s.kind == arrSubIndex) {
      check<A>(ndims > 0, "ndims>0", "Internal error in subscriptring of array");
      --ndims;
    }
  }
  va_end(ap);
  // This has to precede the second pass, which reads a.dims[d] for each subscript without testing
  // d.
  check<A>(nargs <= a.ndims, "nargs<=a.ndims", "Too many subscripts for array");
  // Second pass: checks and result sizes.
  int* dims = arrAllocSizes(ndims);
  int rd = 0, d = 0;
  va_copy(ap, *args);
  while (readSub(&ap, &s) != arrSubEnd) {
    const int size = a.dims[d];
    switch (s.kind) {
      case arrSubAll:
        dims[rd++] = size;
        break;
      case arrSubRange:
      case arrSubStep: {
        const int count = rangeCount(s.start, s.step, s.stop);
        // An empty range selects nothing, so its limits are not tested: 6:5 is accepted on a
        // dimension of size 5 and gives a result dimension of 0.
        if (count > 0) {
          check<A>(s.start >= 1 && s.start <= size, "(start>=1)&&(start<=a.dims[a_dim])",
                   "Range subscripting: start out of range");
          // The written stop is tested, not the last position reached. On a dimension of size 5,
          // 1:2:6 is refused although it would visit only 1, 3 and 5.
          check<A>(s.stop >= 1 && s.stop <= size, "(stop >=1)&&(stop <=a.dims[a_dim])",
                   "Range subscripting: end out of range");
        }
        dims[rd++] = count;
        break;
      }
      case arrSubVector:
        check<A>(s.v.ndims == 1, "v.ndims==1",
                 "Array subscripting: only vectors (and scalars) allowed as indicies");
        for (int i = 0; i < s.v.dims[0]; ++i)
          check<A>(s.v.data[i] >= 1 && s.v.data[i] <= size,
                   "(v.data[i]>=1)&&(v.data[i]<=a.dims[a_dim])",
                   "Array subscripting: vector index out of range");
        dims[rd++] = s.v.dims[0];
        break;
      case arrSubIndex:
        check<A>(s.start >= 1 && s.start <= size, "(i>=1)&&(i<=a.dims[a_dim])",
                 "Array subscripting: scalar index out of range");
        break;
      default:
        break;
    }
    ++d;
  }
  va_end(ap);
  int block = 1;
  // Dimensions without a subscript are taken whole and become the unit of copying. A 2 x 3 x 4
  // array with the single subscript 2 gives a 3 x 4 result moved as one block of 12 elements.
  for (int j = d; j < a.ndims; ++j) {
    dims[rd++] = a.dims[j];
    block *= a.dims[j];
  }
  A res{ndims, dims, ArrayTraits<A>::alloc(arrElementCount(ndims, dims))};
  va_copy(ap, *args);
  // The table filled here is shared by the process, so it is filled just before the gather and no
  // other subscript list may be parsed in between.
  arrParseSubscripts(&ap);
  va_end(ap);
  famGatherRecursive<A>(a, res, block);
  return res;
}

template <class A>
inline void famPutSub(A b, A out, va_list* args) {
  // The source is copied first because it may share elements with OUT. Assigning x[1:2] to x[2:3]
  // with x = {1, 2, 3} must give {1, 1, 2}; moving element by element from x itself would give {1,
  // 1, 1}.
  const A a = famCopy<A>(b);
  va_list ap;
  va_copy(ap, *args);
  // Two positions run side by side: outDim in the indexed array and aDim in the source. They drift
  // apart at scalar indices, which use up a dimension of OUT only.
  int outDim = 0, aDim = 0;
  Sub s;
  while (readSub(&ap, &s) != arrSubEnd) {
    switch (s.kind) {
      case arrSubAll:
        check<A>(outDim < out.ndims, "out_dim<out.ndims", "Internal error in subscripting (:)");
        check<A>(aDim < a.ndims, "a_dim<a.ndims", "Internal error in subscripting (:)");
        check<A>(out.dims[outDim] == a.dims[aDim], "out.dims[out_dim]==a.dims[a_dim]",
                 "Assignment array subscripting: A[:]=B must have identical sizes");
        ++outDim;
        ++aDim;
        break;
      case arrSubRange:
      case arrSubStep: {
        check<A>(outDim < out.ndims, "out_dim<out.ndims", "Internal error in subscripting: range");
        check<A>(aDim < a.ndims, "a_dim<a.ndims", "Internal error in subscripting: range ");
        const int num = rangeCount(s.start, s.step, s.stop);
        if (num > 0) {
          check<A>(s.start >= 1 && s.start <= out.dims[outDim],
                   "(start>=1)&&(start<=out.dims[out_dim])",
                   "Assignment array subscripting: start of range out of bounds");
          check<A>(s.stop >= 1 && s.stop <= out.dims[outDim],
                   "(stop>=1)&&(stop<=out.dims[out_dim])",
                   "Assignment array subscripting: end of range out of bounds");
        }
        // The source size must equal the number of selected positions exactly. An empty range
        // needs a source dimension of 0, and a single element is not spread over a range.
        check<A>(a.dims[aDim] == num, "a.dims[a_dim]==num",
                 "Assignment array subscripting: A[a:b]=B must have identical sizes");
        ++outDim;
        ++aDim;
        break;
      }
      case arrSubVector:
        check<A>(outDim < out.ndims, "out_dim<out.ndims", "Internal error in vector subscripting");
        check<A>(aDim < a.ndims, "a_dim<a.ndims", "Internal error in vector subscripting");
        check<A>(s.v.ndims == 1, "v.ndims==1",
                 "Assignment array subscripting: array index must be a vector");
        check<A>(a.dims[aDim] == s.v.dims[0], "a.dims[a_dim]==v.dims[0]",
                 "Assignment array subscripting: A[vect]=B must have identical sizes");
        for (int i = 0; i < s.v.dims[0]; ++i)
          check<A>(s.v.data[i] >= 1 && s.v.data[i] <= out.dims[outDim],
                   "(v.data[i]>=1)&&(v.data[i]<=out.dims[out_dim])",
                   "Assignment array subscripting: vector index out of bounds");
        ++outDim;
        ++aDim;
        break;
      case arrSubIndex:
        check<A>(outDim < out.ndims, "out_dim<out.ndims", "Internal error in scalar subscripting");
        check<A>(s.start >= 1 && s.start <= out.dims[outDim], "(i>=1)&&(i<=out.dims[out_dim])",
                 "Assignment array subscripting: scalar index out of bounds");
        // Only the target moves on: for OUT of size 3 x 4, subscripts (2, :) expect a source
        // vector of size 4.
        ++outDim;
        break;
      default:
        break;
    }
  }
  va_end(ap);
  // The dimensions left after the last subscript must agree in number here and in size below. They
  // form the block, so a short subscript list assigns whole trailing parts.
  check<A>(a.ndims - aDim == out.ndims - outDim, "a.ndims-a_dim==out.ndims-out_dim",
           "Assignment array subscripting: unequal number of dimensions");
  int block = 1;
  for (int i = aDim; i < a.ndims; ++i) {
    check<A>(a.dims[i] == out.dims[(i - aDim) + outDim], "a.dims[i]==out.dims[(i-a_dim)+out_dim]",
             "Internal error in subscripting");
    block *= a.dims[i];
  }
  va_copy(ap, *args);
  arrParseSubscripts(&ap);
  va_end(ap);
  // OUT goes first because walk applies the subscripts to its first array. Nothing in OUT has been
  // written before this point, so a failed check leaves it unchanged.
  famScatterRecursive<A>(out, a, block);
}

// Returns a view, not a copy: both the sizes and the elements belong to a. INDEX counts from 0 in
// row-major order over the K leading dimensions that are dropped, and neither argument is checked.
// For a 3 x 4 array with K = 1 and INDEX = 2, the view is a vector of 4 starting at offset 8.
template <class A>
inline A famSubArray(int k, int index, A a) {
  A r;
  r.ndims = a.ndims - k;
  r.dims = a.dims + k;
  r.data = a.data + static_cast<long>(index) * arrElementCount(r.ndims, r.dims);
  return r;
}

// ---------------------------------------------------------------------------
// Shape.

template <class A>
inline A famPromote(A a, int n) {
  // New dimensions of size 1 are added at the end, so a vector of 3 promoted to three dimensions
  // becomes 3 x 1 x 1. The element count does not change, and the result shares data with a, so
  // writing to one shows in the other.
  check<A>(n >= a.ndims, "n>=a.ndims", "Promote cannot decrease number of dimensions");
  A r;
  r.ndims = n;
  r.dims = arrAllocSizes(n);
  for (int j = 0; j < n; ++j) r.dims[j] = j < a.ndims ? a.dims[j] : 1;
  r.data = a.data;
  return r;
}

// Unlike famPromote there is no storage to share, so one element is allocated. With N = 0 the
// result has no dimensions but still holds the value.
template <class A>
inline A famPromoteScalar(Elem<A> x, int n) {
  check<A>(n >= 0, "n>=0", "Negative number of dimensions");
  A r;
  r.ndims = n;
  r.dims = arrAllocSizes(n);
  for (int j = 0; j < n; ++j) r.dims[j] = 1;
  r.data = ArrayTraits<A>::alloc(1);
  r.data[0] = x;
  return r;
}

// Drops dimensions of size 1 by giving the same data a single size: 1 x 3 x 1 becomes a vector of
// 3, while 2 x 3 is refused. Elements are shared with the argument.
template <class A>
inline A famVector(A a) {
  bool foundNonOne = false;
  for (int j = 0; j < a.ndims; ++j)
    if (a.dims[j] > 1) {
      check<A>(!foundNonOne, "!found_non_one",
               "vector requires exactly one vector non-unit dimension");
      foundNonOne = true;
    }
  A r;
  r.ndims = 1;
  r.dims = arrAllocSizes(1);
  r.dims[0] = famNrElements<A>(a);
  r.data = a.data;
  return r;
}

// Missing dimensions count as 1: a vector of 3 becomes 3 x 1 and an array with no dimensions
// becomes 1 x 1. The result is another view of the same elements.
template <class A>
inline A famToMatrix(A a) {
  A r;
  r.ndims = 2;
  r.dims = arrAllocSizes(2);
  r.dims[0] = a.ndims >= 1 ? a.dims[0] : 1;
  r.dims[1] = a.ndims >= 2 ? a.dims[1] : 1;
  r.data = a.data;
  // Comparing the counts verifies the dimensions beyond the second in one step: 2 x 3 x 1 passes
  // with 6 = 6, and 2 x 3 x 2 fails with 12 against 6.
  check<A>(famNrElements<A>(a) == famNrElements<A>(r), "@NrElements(a)==@NrElements(res)",
           "matrix requires size(x,i)=1 for i>2");
  return r;
}

template <class A>
inline A famTranspose(A a) {
  check<A>(a.ndims >= 2, "a.ndims>=2", "transpose requires ndims>=2");
  // Swapping two sizes keeps the number of elements, so storage allocated for the shape of a fits
  // the result.
  A r = famAllocLike<A>(a);
  r.dims[0] = a.dims[1];
  r.dims[1] = a.dims[0];
  const int rows = a.dims[0], cols = a.dims[1];
  // Only the first two dimensions are exchanged; the others move along as a block in unchanged
  // order. For a 2 x 3 matrix the block is 1, and the element at row 0, column 2 goes from offset
  // 2 to 2 * 2 + 0 = 4.
  const int block = arrElementCount(a.ndims - 2, a.dims + 2);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j)
      for (int k = 0; k < block; ++k)
        r.data[(static_cast<long>(j) * rows + i) * block + k] =
            a.data[(static_cast<long>(i) * cols + j) * block + k];
  return r;
}

template <class A>
inline A famCat(int k, int n, va_list* args) {
  va_list ap;
  va_copy(ap, *args);
  // The first array is read whatever N is, so the list must hold at least one. It sets the number
  // of dimensions and the sizes the others have to match.
  const A first = va_arg(ap, A);
  if (k < 1 || k > first.ndims) {
    va_end(ap);
    familyFailed<A>("(k>=1)&&(k<=first.ndims)", "Dimension of cat out of range");
  }
  int total = first.dims[k - 1];
  for (int i = 1; i < n; ++i) {
    const A a = va_arg(ap, A);
    if (a.ndims != first.ndims) {
      va_end(ap);
      familyFailed<A>("a.ndims==first.ndims", "Number of dimensions must match for cat");
    }
    for (int j = 0; j < first.ndims; ++j)
      if (j != k - 1 && first.dims[j] != a.dims[j]) {
        va_end(ap);
        familyFailed<A>("first.dims[j]==a.dims[j]", "Sizes must match for cat");
      }
    total += a.dims[k - 1];
  }
  va_end(ap);
  A r = famAllocLike<A>(first);
  r.dims[k - 1] = total;
  // Outer counts the index combinations before dimension K, and inner counts the elements behind
  // one index of it. Joining a 2 x 2 and a 2 x 1 matrix along K = 2 gives outer 2 and inner 1: row
  // 1 takes two elements, then one, and row 2 does the same. For K = 1 outer must be 1, again the
  // count for no dimensions.
  const int outer = arrElementCount(k - 1, first.dims);
  const int inner = arrElementCount(first.ndims - k, first.dims + k);
  long pos = 0;
  for (int o = 0; o < outer; ++o) {
    // The arguments alternate within each outer step, so the list is reopened for each step to
    // start from the first array again.
    va_copy(ap, *args);
    for (int i = 0; i < n; ++i) {
      const A a = va_arg(ap, A);
      const long slab = static_cast<long>(a.dims[k - 1]) * inner;
      if (slab > 0)
        memmove(r.data + pos, a.data + o * slab, sizeof(Elem<A>) * static_cast<size_t>(slab));
      pos += slab;
    }
    va_end(ap);
  }
  return r;
}

// The two descriptors need separate size lists: reversing in place would overwrite sizes that are
// still to be read.
template <class A>
inline void famReverseDimsStart(A a, A r) {
  for (int j = 0; j < a.ndims; ++j) r.dims[j] = a.dims[a.ndims - 1 - j];
}

// The sizes of r must already be reversed, since they are the factors of the new offset. In a 2 x
// 3 array, element 1 has indices (0, 1) and goes to offset 1 * 2 + 0 = 2. The two data areas must
// not overlap, because elements are written before later ones have been read.
template <class A>
inline void famReverseDimsCopy(A a, A r) {
  const int n = famNrElements<A>(a);
  const int nd = a.ndims;
  for (int e = 0; e < n; ++e) {
    // Indices of element e of a (row-major), then its place in r with the
    // index order reversed.
    int rest = e, offset = 0;
    // Holds one index per dimension; famReverseDims refuses more than 64 dimensions before
    // calling, and this loop does not test again.
    int idx[64];
    for (int j = nd - 1; j >= 0; --j) {
      // The divisor cannot be 0, because the loop over e runs only when the array has elements.
      idx[j] = rest % a.dims[j];
      rest /= a.dims[j];
    }
    for (int j = 0; j < nd; ++j) offset = offset * r.dims[j] + idx[nd - 1 - j];
    r.data[offset] = a.data[e];
  }
}

template <class A>
inline A famReverseDims(A a) {
  // With at most one dimension there is nothing to reverse, and the argument itself is returned,
  // sharing its elements. Otherwise the result is a new array.
  if (a.ndims <= 1) return a;
  check<A>(a.ndims <= 64, "a.ndims<=64", "Too many dimensions to reverse");
  A r = famAllocLike<A>(a);
  famReverseDimsStart<A>(a, r);
  famReverseDimsCopy<A>(a, r);
  return r;
}

// ---------------------------------------------------------------------------
// Element-wise.

template <class A>
inline A famAssign(A dest, A src) {
  // The destination is never resized, so the shapes must agree first. The memmove below allows
  // source and destination to overlap.
  check<A>(famMatchingSizes<A>(dest, src), "@MatchingSizes(a,b)", "Array dimensions did not match");
  const int n = famNrElements<A>(src);
  if (n > 0) memmove(dest.data, src.data, sizeof(Elem<A>) * static_cast<size_t>(n));
  return dest;
}

// Position i of the result depends only on position i of the operands, so RES may be a or b
// itself. The subtract, scale and negate forms work the same way.
template <class A>
inline A famAddAssign(A res, A a, A b) {
  check<A>(famMatchingSizes<A>(a, b), "@MatchingSizes(a,b)",
           "Add of arrays require arguments of matching size");
  check<A>(famMatchingSizes<A>(res, a), "@MatchingSizes(res,a)",
           "Add of arrays require result of matching size");
  const int n = famNrElements<A>(a);
  for (int i = 0; i < n; ++i) res.data[i] = elemAdd(a.data[i], b.data[i]);
  return res;
}

// The new array takes the shape of a, so only a mismatch between a and b can be reported.
template <class A>
inline A famAdd(A a, A b) {
  return famAddAssign<A>(famAllocLike<A>(a), a, b);
}

template <class A>
inline A famSubtractAssign(A res, A a, A b) {
  check<A>(famMatchingSizes<A>(a, b), "@MatchingSizes(a,b)",
           "Subtract of arrays require arguments of matching size");
  check<A>(famMatchingSizes<A>(res, a), "@MatchingSizes(res,a)",
           "Subtract of arrays require result of matching size");
  const int n = famNrElements<A>(a);
  for (int i = 0; i < n; ++i) res.data[i] = elemSub(a.data[i], b.data[i]);
  return res;
}

template <class A>
inline A famSubtract(A a, A b) {
  return famSubtractAssign<A>(famAllocLike<A>(a), a, b);
}

template <class A>
inline A famScaleAssign(A res, A a, Elem<A> s) {
  check<A>(famMatchingSizes<A>(res, a), "@MatchingSizes(res,a)",
           "Array times scalar require result of matching size");
  const int n = famNrElements<A>(a);
  for (int i = 0; i < n; ++i) res.data[i] = elemMul(s, a.data[i]);
  return res;
}

template <class A>
inline A famScale(A a, Elem<A> s) {
  return famScaleAssign<A>(famAllocLike<A>(a), a, s);
}

template <class A>
inline A famNegateAssign(A res, A a) {
  check<A>(famMatchingSizes<A>(res, a), "@MatchingSizes(res,a)",
           "Negating a matrix require result of matching size");
  const int n = famNrElements<A>(a);
  for (int i = 0; i < n; ++i) res.data[i] = elemNeg(a.data[i]);
  return res;
}

template <class A>
inline A famNegate(A a) {
  return famNegateAssign<A>(famAllocLike<A>(a), a);
}

// ---------------------------------------------------------------------------
// Reductions.

template <class A>
inline Elem<A> famSum(A a) {
  // An empty array sums to 0. Elements are added in storage order, which affects the rounding of
  // Real sums.
  Elem<A> s = 0;
  const int n = famNrElements<A>(a);
  for (int i = 0; i < n; ++i) s = elemAdd(s, a.data[i]);
  return s;
}

template <class A>
inline Elem<A> famAbsSum(A a) {
  Elem<A> s = 0;
  const int n = famNrElements<A>(a);
  for (int i = 0; i < n; ++i) {
    // Elements that are not positive are subtracted instead of negated and added: {3, -4} gives 3,
    // then 3 - (-4) = 7.
    if (a.data[i] > 0)
      s = elemAdd(s, a.data[i]);
    else
      s = elemSub(s, a.data[i]);
  }
  return s;
}

template <class A>
inline Elem<A> famProduct(A a) {
  // Starting from 1 makes the product of an empty array 1.
  Elem<A> p = 1;
  const int n = famNrElements<A>(a);
  for (int i = 0; i < n; ++i) p = elemMul(p, a.data[i]);
  return p;
}

template <class A>
inline Elem<A> famMax(A a) {
  const int n = famNrElements<A>(a);
  // The search starts from data[0], so an empty array has to be refused before it is read.
  check<A>(n > 0, "@NrElements(a)>0", "max requires at least one element");
  Elem<A> m = a.data[0];
  for (int i = 1; i < n; ++i)
    if (a.data[i] > m) m = a.data[i];
  return m;
}

template <class A>
inline Elem<A> famMin(A a) {
  const int n = famNrElements<A>(a);
  // As for famMax, there is no neutral start value, so at least one element is needed.
  check<A>(n > 0, "@NrElements(a)>0", "min requires at least one element");
  Elem<A> m = a.data[0];
  for (int i = 1; i < n; ++i)
    if (!(m <= a.data[i])) m = a.data[i];
  return m;
}

// ---------------------------------------------------------------------------
// Linear algebra.

template <class A>
inline A famOuterProduct(A a, A b) {
  check<A>(a.ndims == 1, "a.ndims==1", "Outerproduct require a vector as first argument");
  check<A>(b.ndims == 1, "b.ndims==1", "Outerproduct require a vector as second argument");
  // Allocation follows the checks because it reads dims[0] of both operands, which exists only if
  // they have a dimension.
  A r = famAllocMatrix<A>(a.dims[0], b.dims[0]);
  for (int i = 0; i < a.dims[0]; ++i)
    for (int j = 0; j < b.dims[0]; ++j) r.data[i * b.dims[0] + j] = elemMul(a.data[i], b.data[j]);
  return r;
}

template <class A>
inline A famSymmetric(A a) {
  check<A>(a.ndims == 2, "a.ndims==2", "symmetric requires ndims==2");
  check<A>(a.dims[0] == a.dims[1], "a.dims[0]==a.dims[1]", "symmetric requires square matrix");
  const int n = a.dims[0];
  A r = famAllocLike<A>(a);
  // On and below the diagonal the mirrored element is taken, so the result comes from the upper
  // triangle alone: rows {1, 2} and {3, 4} give {1, 2} and {2, 4}.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) r.data[i * n + j] = j <= i ? a.data[j * n + i] : a.data[i * n + j];
  return r;
}

template <class A>
inline A famDiagonal(A v) {
  check<A>(v.ndims == 1, "a.ndims==1", "diagonal requires vector input");
  const int n = v.dims[0];
  A r = famAllocMatrix<A>(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) r.data[i * n + j] = i == j ? v.data[i] : 0;
  return r;
}

template <class A>
inline A famCross(A x, A y) {
  // The result has storage of its own, so the operands stay intact while the three components are
  // formed. For x = (1, 0, 0) and y = (0, 1, 0) it is (0, 0, 1).
  A r = famAllocVector<A>(3);
  check<A>(x.ndims == 1 && y.ndims == 1, "(x.ndims==1)&&(y.ndims==1)",
           "cross requires vector input");
  check<A>(x.dims[0] == 3, "x.dims[0]==3", "cross requires 3-vector input for first argument");
  check<A>(y.dims[0] == 3, "y.dims[0]==3", "cross requires 3-vector input for second argument");
  const Elem<A>* a = x.data;
  const Elem<A>* b = y.data;
  r.data[0] = elemSub(elemMul(a[1], b[2]), elemMul(a[2], b[1]));
  r.data[1] = elemSub(elemMul(a[2], b[0]), elemMul(a[0], b[2]));
  r.data[2] = elemSub(elemMul(a[0], b[1]), elemMul(a[1], b[0]));
  return r;
}

template <class A>
inline A famSkew(A x) {
  A r = famAllocMatrix<A>(3, 3);
  check<A>(x.ndims == 1, "x.ndims==1", "skew requires vector input");
  check<A>(x.dims[0] == 3, "x.dims[0]==3", "skew requires 3-vector input");
  const Elem<A>* v = x.data;
  // The nine values are listed row by row. The matrix is arranged so that multiplying it by a
  // vector y gives the same as famCross(x, y); changing one sign breaks that.
  const Elem<A> m[9] = {0, elemNeg(v[2]), v[1], v[2], 0, elemNeg(v[0]), elemNeg(v[1]), v[0], 0};
  for (int i = 0; i < 9; ++i) r.data[i] = m[i];
  return r;
}

template <class A>
inline A famMatMulAssign(A res, A a, A b) {
  check<A>(res.ndims == 2, "res.ndims==2", "Matrix multiply gives a matrix as result");
  check<A>(a.ndims == 2, "a.ndims==2", "Matrix multiply requires that first operand is a matrix");
  check<A>(b.ndims == 2, "b.ndims==2", "Matrix multiply requires that second operand is a matrix");
  check<A>(res.dims[0] == a.dims[0], "res.dims[0]==a.dims[0]",
           "Matrix multiply requires that first dimension of result and first argument match");
  check<A>(res.dims[1] == b.dims[1], "res.dims[1]==b.dims[1]",
           "Matrix multiply requires that second dimension of result and second argument match");
  check<A>(a.dims[1] == b.dims[0], "a.dims[1]==b.dims[0]",
           "Matrix multiply requires that inner dimensions of operands match");
  const int n = a.dims[0], m = a.dims[1], p = b.dims[1];
  // The result may be one of the operands: sum into scratch first.
  const ArrayMark mark = arrMark();
  // The scratch is taken after the mark, while RES existed before it, so the release below gives
  // up only the scratch.
  Elem<A>* tmp = ArrayTraits<A>::alloc(n * p);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < p; ++j) {
      Elem<A> s = 0;
      // Rows of a are m elements apart and rows of b are p apart. If the inner dimension is 0 the
      // loop does not run and the result is filled with zeros.
      for (int k = 0; k < m; ++k) s = elemAdd(s, elemMul(a.data[i * m + k], b.data[k * p + j]));
      tmp[i * p + j] = s;
    }
  if (n * p > 0) memmove(res.data, tmp, sizeof(Elem<A>) * static_cast<size_t>(n * p));
  // The release has to come after the sums have been copied to the result, since they lie in the
  // storage being given back.
  arrRelease(mark);
  return res;
}

template <class A>
inline A famMatMul(A a, A b) {
  // An operand that is not a matrix contributes size 0 here instead of a size it may not have. The
  // call below then reports the wrong operand with its own message.
  A r = famAllocMatrix<A>(a.ndims == 2 ? a.dims[0] : 0, b.ndims == 2 ? b.dims[1] : 0);
  return famMatMulAssign<A>(r, a, b);
}

// res[i] := sum over j of M(i, j) v[j], i < n, j < m, with M(i, j) at
// M[i * si + j * sj], summed from 0.0 in j order into scratch first, so res
// may overlap the operands.
template <class A>
inline A matrixVectorInto(A res, int n, int m, const Elem<A>* M, int si, int sj, const Elem<A>* v) {
  // As in famMatMulAssign, RES must be allocated before this mark, or the release would give up
  // the result as well.
  const ArrayMark mark = arrMark();
  Elem<A>* tmp = ArrayTraits<A>::alloc(n);
  for (int i = 0; i < n; ++i) {
    Elem<A> s = 0;
    for (int j = 0; j < m; ++j) s = elemAdd(s, elemMul(M[i * si + j * sj], v[j]));
    tmp[i] = s;
  }
  if (n > 0) memmove(res.data, tmp, sizeof(Elem<A>) * static_cast<size_t>(n));
  arrRelease(mark);
  return res;
}

template <class A>
inline A famMatVecAssign(A res, A a, A b) {
  check<A>(a.ndims == 2, "a.ndims==2", "Matrix times vector requires a matrix as first operand");
  check<A>(b.ndims == 1, "b.ndims==1", "Matrix times vector requires a vector as second operand");
  check<A>(res.ndims == 1, "res.ndims==1", "Matrix times vector gives a vector result");
  check<A>(res.dims[0] == a.dims[0], "res.dims[0]==a.dims[0]",
           "Matrix times vector: requires size(M*v,1)=size(M,1)");
  check<A>(a.dims[1] == b.dims[0], "a.dims[1]==b.dims[0]",
           "Matrix times vector: requires size(M,2)==size(v,1)");
  const int n = a.dims[0], m = a.dims[1];
  // Strides m and 1 walk along row i of the matrix.
  return matrixVectorInto(res, n, m, a.data, m, 1, b.data);
}

template <class A>
inline A famMatVec(A a, A b) {
  // The size is read only from a real matrix; another operand gets a result of size 0 and is
  // refused in famMatVecAssign.
  A r = famAllocVector<A>(a.ndims == 2 ? a.dims[0] : 0);
  return famMatVecAssign<A>(r, a, b);
}

template <class A>
inline A famVecMatAssign(A res, A a, A b) {
  check<A>(a.ndims == 1, "a.ndims==1", "Vector times matrix requires a vector as first operand");
  check<A>(b.ndims == 2, "b.ndims==2", "Vector times matrix requires a matrix as second operand");
  check<A>(res.ndims == 1, "res.ndims==1", "Vector times matrix gives a vector result");
  check<A>(res.dims[0] == b.dims[1], "res.dims[0]==b.dims[1]",
           "Vector times matrix: requires size(v*M,1)=size(M,2)");
  check<A>(a.dims[0] == b.dims[0], "a.dims[0]==b.dims[0]",
           "Vector times matrix: requires size(v,1)=size(M,1)");
  const int n = b.dims[1], m = b.dims[0];
  // Strides 1 and n make the helper run down column i, so v * M needs no transposed copy. For a 2
  // x 3 matrix, i = 2 and j = 1 read offset 2 + 1 * 3 = 5.
  return matrixVectorInto(res, n, m, b.data, 1, n, a.data);
}

template <class A>
inline A famVecMat(A a, A b) {
  A r = famAllocVector<A>(b.ndims == 2 ? b.dims[1] : 0);
  return famVecMatAssign<A>(r, a, b);
}

template <class A>
inline Elem<A> famScalarProduct(A a, A b) {
  check<A>(a.ndims == 1, "a.ndims==1", "Scalar product requires vector as first operand");
  check<A>(b.ndims == 1, "b.ndims==1", "Scalar product requires vector as second operand");
  check<A>(a.dims[0] == b.dims[0], "a.dims[0]==b.dims[0]",
           "Scalar product requires vectors of matching size");
  // Two empty vectors pass the checks and give 0.
  Elem<A> s = 0;
  for (int i = 0; i < a.dims[0]; ++i) s = elemAdd(s, elemMul(a.data[i], b.data[i]));
  return s;
}

template <class A>
inline A famPower(A a, int n) {
  check<A>(n >= 0, "n>=0", "Matrices can only be raised to positive integer");
  check<A>(a.ndims == 2, "a.ndims==2",
           "Matrix raised to a positive integer requires a matrix as first operand");
  check<A>(a.dims[0] == a.dims[1], "a.dims[0]==a.dims[1]",
           "Matrix raised to a positive integer requires a square matrix as first operand");
  // The first power is the argument itself, not a copy, so the caller then holds two descriptors
  // of the same elements.
  if (n == 1) return a;
  if (n == 0) return famIdentity<A>(a.dims[0]);
  // An odd exponent gives up one factor, and an even one squares the half power. For n = 5 this
  // computes a^2, a^4 and a^4 * a, three products instead of four, and the saving grows with n.
  if (n % 2 == 1) return famMatMul<A>(famPower<A>(a, n - 1), a);
  const A h = famPower<A>(a, n / 2);
  return famMatMul<A>(h, h);
}

}  // namespace arrfam

#endif
