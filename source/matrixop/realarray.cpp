// Real array operations.
#include "source/matrixop/realarray.h"

#include <cmath>
#include <cstring>

#include "equations/las.h"
#include "model/mdlentry.h"
#include "source/dsblock5/modelerror.h"

namespace {

inline void check(bool ok, const char* condition, const char* message) {
  if (!ok) arrAssertionFailed(condition, message);
}

int* copySizes(int ndims, const int* dims) {
  for (int j = 0; j < ndims; ++j) check(dims[j] >= 0, "dims[j]>=0", "Negative array dimension");
  int* d = arrAllocSizes(ndims);
  for (int j = 0; j < ndims; ++j) d[j] = dims[j];
  return d;
}

RealArray fresh(int ndims, const int* dims) {
  RealArray r;
  r.ndims = ndims;
  r.dims = copySizes(ndims, dims);
  r.data = arrAllocReals(arrElementCount(ndims, r.dims));
  return r;
}

// Count of start:step:stop (0 when empty); a zero step is refused.
int rangeCount(int start, int step, int stop) {
  check(step != 0, "step!=0", "Range subscripting requires a non-zero step");
  const long count = static_cast<long>(std::floor(static_cast<double>(stop - start) / step)) + 1;
  return count > 0 ? static_cast<int>(count) : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction.

int RealMatchingSizes(RealArray a, RealArray b) {
  if (a.ndims != b.ndims) return 0;
  for (int j = 0; j < a.ndims; ++j)
    if (a.dims[j] != b.dims[j]) return 0;
  return 1;
}

int RealNrElements(RealArray a) { return arrElementCount(a.ndims, a.dims); }

RealArray RealDescriptor(int ndims, const int* dims) {
  check(ndims >= 0, "ndims>=0", "Negative number of dimensions");
  RealArray r;
  r.ndims = ndims;
  r.dims = copySizes(ndims, dims);
  r.data = nullptr;
  return r;
}

RealArray RealAllocDims(int ndims, const int* dims) {
  check(ndims >= 0, "ndims>=0", "Negative number of dimensions");
  return fresh(ndims, dims);
}

RealArray RealAllocLike(RealArray a) { return fresh(a.ndims, a.dims); }

RealArray RealAlloc(int ndims, ...) {
  check(ndims >= 0, "ndims>=0", "Negative number of dimensions");
  int* d = arrAllocSizes(ndims);
  va_list ap;
  va_start(ap, ndims);
  for (int j = 0; j < ndims; ++j) d[j] = va_arg(ap, int);
  va_end(ap);
  for (int j = 0; j < ndims; ++j) check(d[j] >= 0, "dims[j]>=0", "Negative array dimension");
  RealArray r;
  r.ndims = ndims;
  r.dims = d;
  r.data = arrAllocReals(arrElementCount(ndims, d));
  return r;
}

RealArray RealAllocMatrix(int rows, int cols) { return RealAlloc(2, rows, cols); }

RealArray RealAllocVector(int n) { return RealAlloc(1, n); }

RealArray RealCopy(RealArray a) {
  RealArray r = RealAllocLike(a);
  const int n = RealNrElements(a);
  if (n > 0) memmove(r.data, a.data, sizeof(double) * static_cast<size_t>(n));
  return r;
}

RealArray RealIdentity(int n) {
  RealArray r = RealAllocMatrix(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) r.data[i * n + j] = i == j ? 1.0 : 0.0;
  return r;
}

RealArray RealArrayOfScalars(int n, ...) {
  RealArray r = RealAllocVector(n);
  va_list ap;
  va_start(ap, n);
  for (int i = 0; i < n; ++i) r.data[i] = va_arg(ap, double);
  va_end(ap);
  return r;
}

RealArray RealArrayOfArrays(int n, ...) {
  check(n >= 1, "n>=1", "Array of arrays requires at least one array");
  va_list ap;
  va_start(ap, n);
  RealArray first = va_arg(ap, RealArray);
  va_end(ap);
  RealArray r;
  r.ndims = first.ndims + 1;
  r.dims = arrAllocSizes(r.ndims);
  r.dims[0] = n;
  for (int j = 0; j < first.ndims; ++j) r.dims[j + 1] = first.dims[j];
  const int block = RealNrElements(first);
  r.data = arrAllocReals(n * block);
  va_start(ap, n);
  for (int i = 0; i < n; ++i) {
    RealArray next = va_arg(ap, RealArray);
    if (!RealMatchingSizes(first, next)) {
      va_end(ap);
      arrAssertionFailed("RealMatchingSizes(first,next)", "Arrays in array must be of equal sizes");
    }
    if (block > 0)
      memmove(r.data + i * block, next.data, sizeof(double) * static_cast<size_t>(block));
  }
  va_end(ap);
  return r;
}

RealArray RealFill(double v, int ndims, ...) {
  check(ndims >= 0, "ndims>=0", "Negative number of dimensions");
  int* d = arrAllocSizes(ndims);
  va_list ap;
  va_start(ap, ndims);
  for (int j = 0; j < ndims; ++j) d[j] = va_arg(ap, int);
  va_end(ap);
  for (int j = 0; j < ndims; ++j) check(d[j] >= 0, "dims[j]>=0", "Negative array dimension");
  RealArray r{ndims, d, arrAllocReals(arrElementCount(ndims, d))};
  return RealFillAssign(r, v);
}

RealArray RealFillAssign(RealArray a, double v) {
  const int n = RealNrElements(a);
  for (int i = 0; i < n; ++i) a.data[i] = v;
  return a;
}

RealArray RealFillArray(RealArray A, int n, ...) {
  check(n >= 0, "n>=0", "Negative number of dimensions");
  RealArray r;
  r.ndims = n + A.ndims;
  r.dims = arrAllocSizes(r.ndims);
  va_list ap;
  va_start(ap, n);
  for (int j = 0; j < n; ++j) r.dims[j] = va_arg(ap, int);
  va_end(ap);
  for (int j = 0; j < n; ++j) check(r.dims[j] >= 0, "dims[j]>=0", "Negative array dimension");
  for (int j = 0; j < A.ndims; ++j) r.dims[n + j] = A.dims[j];
  const int block = RealNrElements(A);
  const int copies = arrElementCount(n, r.dims);
  r.data = arrAllocReals(copies * block);
  for (int c = 0; c < copies; ++c)
    if (block > 0) memmove(r.data + c * block, A.data, sizeof(double) * static_cast<size_t>(block));
  return r;
}

RealArray RealRange(double start, double stop, double step) {
  check(step != 0, "stride!=0", "range requires non-zero stride");
  double d = stop - start, s = step;
  if (step < 0) {
    d = -d;
    s = -s;
  }
  double allowance = 0.0;
  if (std::floor(s) != s) allowance += std::fabs(d);
  if (std::floor(d) != d) allowance += std::fabs(start) + std::fabs(stop);
  const double count = std::floor((allowance * 1.11022302462516e-16 + d) / s) + 1;
  int n = count > 0 ? static_cast<int>(count) : 0;
  if (n < 0) n = 0;
  RealArray r = RealAllocVector(n);
  for (int i = 0; i < n; ++i) r.data[i] = start + i * step;
  return r;
}

RealArray RealLinspace(double x1, double x2, int n) {
  RealArray r = RealAllocVector(n > 0 ? n : 0);
  const double spacing = (x2 - x1) / (n - 1);
  check(n >= 2, "n>=2", "Linspace number of point>=2");
  for (int i = 0; i < n - 1; ++i) r.data[i] = x1 + i * spacing;
  r.data[n - 1] = x2;
  return r;
}

RealArray RealFromInteger(IntegerArray a) {
  RealArray r;
  r.ndims = a.ndims;
  r.dims = a.dims;
  const int n = arrElementCount(a.ndims, a.dims);
  r.data = arrAllocReals(n);
  for (int i = 0; i < n; ++i) r.data[i] = a.data[i];
  return r;
}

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

// ---------------------------------------------------------------------------
// Elements and sizes.

namespace {
int offsetFromList(RealArray a, va_list* ap) {
  int offset = 0;
  for (int j = 0; j < a.ndims; ++j) {
    const int i = va_arg(*ap, int);
    check(i >= 1 && i <= a.dims[j], "(j>=1)&&(j<=dim)", "Index out of bounds");
    offset = offset * a.dims[j] + i - 1;
  }
  return offset;
}
}  // namespace

double RealGet(RealArray a, ...) {
  va_list ap;
  va_start(ap, a);
  const int offset = offsetFromList(a, &ap);
  va_end(ap);
  return a.data[offset];
}

void RealPut(double v, RealArray a, ...) {
  va_list ap;
  va_start(ap, a);
  const int offset = offsetFromList(a, &ap);
  va_end(ap);
  a.data[offset] = v;
}

int RealSize(RealArray a, int i) {
  check(i >= 1 && i <= a.ndims, "(i>=1)&&(i<=a.ndims)",
        "Size must be between 1 and ndims of array");
  return a.dims[i - 1];
}

IntegerArray RealSizeVector(RealArray a) {
  IntegerArray r;
  r.ndims = 1;
  r.dims = arrAllocSizes(1);
  r.dims[0] = a.ndims;
  r.data = arrAllocIntegers(a.ndims);
  for (int j = 0; j < a.ndims; ++j) r.data[j] = a.dims[j];
  return r;
}

double RealScalar(RealArray a) {
  check(RealNrElements(a) == 1, "RealNrElements(a)==1", "scalar requires exactly one element");
  return a.data[0];
}

void RealPrint(RealArray a) {
  msgIntegerValue("Dims: ", a.ndims);
  for (int j = 0; j < a.ndims; ++j) msgIntegerValue(" ", a.dims[j]);
  const int n = RealNrElements(a);
  for (int i = 0; i < n; ++i) msgMatrixElement("", i, 1, a.data[i]);
}

// ---------------------------------------------------------------------------
// Sub-arrays.

namespace {

// Gathers (scatter false) or scatters the block index recursion over the
// parsed subscripts. entry: current VA_handler entry; dim: dimension of the
// indexed array; srcBlock/dstBlock: running block indices.
void walk(const RealArray& a, const RealArray& other, int entry, int dim, long aBlock,
          long otherBlock, int block, bool scatter) {
  const VaEntry& e = VA_handler[entry];
  if (e.kind == arrSubEnd || dim >= a.ndims) {
    // Trailing dimensions are whole: they are part of the block.
    double* to = scatter ? a.data + aBlock * block : other.data + otherBlock * block;
    const double* from = scatter ? other.data + otherBlock * block : a.data + aBlock * block;
    if (block > 0) memmove(to, from, sizeof(double) * static_cast<size_t>(block));
    return;
  }
  const long size = a.dims[dim];
  switch (e.kind) {
    case arrSubAll:
      for (long k = 0; k < size; ++k)
        walk(a, other, entry + 1, dim + 1, aBlock * size + k, otherBlock * size + k, block,
             scatter);
      break;
    case arrSubRange:
    case arrSubStep: {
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
      walk(a, other, entry + 1, dim + 1, aBlock * size + (e.a - 1), otherBlock, block, scatter);
      break;
    default:
      break;
  }
}

// Reads the subscript list once for the checks (a copy of the list).
struct Sub {
  int kind, start, step, stop;
  IntegerArray v;
};

int readSub(va_list* ap, Sub* s) {
  s->kind = va_arg(*ap, int);
  switch (s->kind) {
    case arrSubRange:
      s->start = va_arg(*ap, int);
      s->step = 1;
      s->stop = va_arg(*ap, int);
      break;
    case arrSubStep:
      s->start = va_arg(*ap, int);
      s->step = va_arg(*ap, int);
      s->stop = va_arg(*ap, int);
      break;
    case arrSubVector:
      s->v = va_arg(*ap, IntegerArray);
      break;
    case arrSubIndex:
      s->start = va_arg(*ap, int);
      break;
    case arrSubAll:
      break;
    default:
      s->kind = arrSubEnd;
      break;
  }
  return s->kind;
}

}  // namespace

void RealGatherRecursive(RealArray a, RealArray res, int block) {
  walk(a, res, 0, 0, 0, 0, block, false);
}

void RealScatterRecursive(RealArray a, RealArray src, int block) {
  walk(a, src, 0, 0, 0, 0, block, true);
}

RealArray RealGetSub(RealArray a, ...) {
  va_list ap;
  // First pass: count the subscripts and the result dimensions.
  va_start(ap, a);
  int nargs = 0, ndims = a.ndims;
  Sub s;
  while (readSub(&ap, &s) != arrSubEnd) {
    ++nargs;
    if (s.kind == arrSubIndex) {
      check(ndims > 0, "ndims>0", "Internal error in subscriptring of array");
      --ndims;
    }
  }
  va_end(ap);
  check(nargs <= a.ndims, "nargs<=a.ndims", "Too many subscripts for array");
  // Second pass: checks and result sizes.
  int* dims = arrAllocSizes(ndims);
  int rd = 0, d = 0;
  va_start(ap, a);
  while (readSub(&ap, &s) != arrSubEnd) {
    const int size = a.dims[d];
    switch (s.kind) {
      case arrSubAll:
        dims[rd++] = size;
        break;
      case arrSubRange:
      case arrSubStep: {
        const int count = rangeCount(s.start, s.step, s.stop);
        if (count > 0) {
          check(s.start >= 1 && s.start <= size, "(start>=1)&&(start<=a.dims[a_dim])",
                "Range subscripting: start out of range");
          check(s.stop >= 1 && s.stop <= size, "(stop >=1)&&(stop <=a.dims[a_dim])",
                "Range subscripting: end out of range");
        }
        dims[rd++] = count;
        break;
      }
      case arrSubVector:
        check(s.v.ndims == 1, "v.ndims==1",
              "Array subscripting: only vectors (and scalars) allowed as indicies");
        for (int i = 0; i < s.v.dims[0]; ++i)
          check(s.v.data[i] >= 1 && s.v.data[i] <= size,
                "(v.data[i]>=1)&&(v.data[i]<=a.dims[a_dim])",
                "Array subscripting: vector index out of range");
        dims[rd++] = s.v.dims[0];
        break;
      case arrSubIndex:
        check(s.start >= 1 && s.start <= size, "(i>=1)&&(i<=a.dims[a_dim])",
              "Array subscripting: scalar index out of range");
        break;
      default:
        break;
    }
    ++d;
  }
  va_end(ap);
  int block = 1;
  for (int j = d; j < a.ndims; ++j) {
    dims[rd++] = a.dims[j];
    block *= a.dims[j];
  }
  RealArray res{ndims, dims, arrAllocReals(arrElementCount(ndims, dims))};
  va_start(ap, a);
  arrParseSubscripts(&ap);
  va_end(ap);
  RealGatherRecursive(a, res, block);
  return res;
}

void RealPutSub(RealArray b, RealArray out, ...) {
  const RealArray a = RealCopy(b);
  va_list ap;
  va_start(ap, out);
  int outDim = 0, aDim = 0;
  Sub s;
  while (readSub(&ap, &s) != arrSubEnd) {
    switch (s.kind) {
      case arrSubAll:
        check(outDim < out.ndims, "out_dim<out.ndims", "Internal error in subscripting (:)");
        check(aDim < a.ndims, "a_dim<a.ndims", "Internal error in subscripting (:)");
        check(out.dims[outDim] == a.dims[aDim], "out.dims[out_dim]==a.dims[a_dim]",
              "Assignment array subscripting: A[:]=B must have identical sizes");
        ++outDim;
        ++aDim;
        break;
      case arrSubRange:
      case arrSubStep: {
        check(outDim < out.ndims, "out_dim<out.ndims", "Internal error in subscripting: range");
        check(aDim < a.ndims, "a_dim<a.ndims", "Internal error in subscripting: range ");
        const int num = rangeCount(s.start, s.step, s.stop);
        if (num > 0) {
          check(s.start >= 1 && s.start <= out.dims[outDim],
                "(start>=1)&&(start<=out.dims[out_dim])",
                "Assignment array subscripting: start of range out of bounds");
          check(s.stop >= 1 && s.stop <= out.dims[outDim], "(stop>=1)&&(stop<=out.dims[out_dim])",
                "Assignment array subscripting: end of range out of bounds");
        }
        check(a.dims[aDim] == num, "a.dims[a_dim]==num",
              "Assignment array subscripting: A[a:b]=B must have identical sizes");
        ++outDim;
        ++aDim;
        break;
      }
      case arrSubVector:
        check(outDim < out.ndims, "out_dim<out.ndims", "Internal error in vector subscripting");
        check(aDim < a.ndims, "a_dim<a.ndims", "Internal error in vector subscripting");
        check(s.v.ndims == 1, "v.ndims==1",
              "Assignment array subscripting: array index must be a vector");
        check(a.dims[aDim] == s.v.dims[0], "a.dims[a_dim]==v.dims[0]",
              "Assignment array subscripting: A[vect]=B must have identical sizes");
        for (int i = 0; i < s.v.dims[0]; ++i)
          check(s.v.data[i] >= 1 && s.v.data[i] <= out.dims[outDim],
                "(v.data[i]>=1)&&(v.data[i]<=out.dims[out_dim])",
                "Assignment array subscripting: vector index out of bounds");
        ++outDim;
        ++aDim;
        break;
      case arrSubIndex:
        check(outDim < out.ndims, "out_dim<out.ndims", "Internal error in scalar subscripting");
        check(s.start >= 1 && s.start <= out.dims[outDim], "(i>=1)&&(i<=out.dims[out_dim])",
              "Assignment array subscripting: scalar index out of bounds");
        ++outDim;
        break;
      default:
        break;
    }
  }
  va_end(ap);
  check(a.ndims - aDim == out.ndims - outDim, "a.ndims-a_dim==out.ndims-out_dim",
        "Assignment array subscripting: unequal number of dimensions");
  int block = 1;
  for (int i = aDim; i < a.ndims; ++i) {
    check(a.dims[i] == out.dims[(i - aDim) + outDim], "a.dims[i]==out.dims[(i-a_dim)+out_dim]",
          "Internal error in subscripting");
    block *= a.dims[i];
  }
  va_start(ap, out);
  arrParseSubscripts(&ap);
  va_end(ap);
  RealScatterRecursive(out, a, block);
}

RealArray RealSubArray(int k, int index, RealArray a) {
  RealArray r;
  r.ndims = a.ndims - k;
  r.dims = a.dims + k;
  r.data = a.data + static_cast<long>(index) * arrElementCount(r.ndims, r.dims);
  return r;
}

// ---------------------------------------------------------------------------
// Shape.

RealArray RealPromote(RealArray a, int n) {
  check(n >= a.ndims, "n>=a.ndims", "Promote cannot decrease number of dimensions");
  RealArray r;
  r.ndims = n;
  r.dims = arrAllocSizes(n);
  for (int j = 0; j < n; ++j) r.dims[j] = j < a.ndims ? a.dims[j] : 1;
  r.data = a.data;
  return r;
}

RealArray RealPromoteScalar(double x, int n) {
  check(n >= 0, "n>=0", "Negative number of dimensions");
  RealArray r;
  r.ndims = n;
  r.dims = arrAllocSizes(n);
  for (int j = 0; j < n; ++j) r.dims[j] = 1;
  r.data = arrAllocReals(1);
  r.data[0] = x;
  return r;
}

RealArray RealVector(RealArray a) {
  bool foundNonOne = false;
  for (int j = 0; j < a.ndims; ++j)
    if (a.dims[j] > 1) {
      check(!foundNonOne, "!found_non_one",
            "vector requires exactly one vector non-unit dimension");
      foundNonOne = true;
    }
  RealArray r;
  r.ndims = 1;
  r.dims = arrAllocSizes(1);
  r.dims[0] = RealNrElements(a);
  r.data = a.data;
  return r;
}

RealArray RealToMatrix(RealArray a) {
  RealArray r;
  r.ndims = 2;
  r.dims = arrAllocSizes(2);
  r.dims[0] = a.ndims >= 1 ? a.dims[0] : 1;
  r.dims[1] = a.ndims >= 2 ? a.dims[1] : 1;
  r.data = a.data;
  check(RealNrElements(a) == RealNrElements(r), "RealNrElements(a)==RealNrElements(res)",
        "matrix requires size(x,i)=1 for i>2");
  return r;
}

RealArray RealTranspose(RealArray a) {
  check(a.ndims >= 2, "a.ndims>=2", "transpose requires ndims>=2");
  RealArray r = RealAllocLike(a);
  r.dims[0] = a.dims[1];
  r.dims[1] = a.dims[0];
  const int rows = a.dims[0], cols = a.dims[1];
  const int block = arrElementCount(a.ndims - 2, a.dims + 2);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j)
      for (int k = 0; k < block; ++k)
        r.data[(static_cast<long>(j) * rows + i) * block + k] =
            a.data[(static_cast<long>(i) * cols + j) * block + k];
  return r;
}

RealArray RealCat(int k, int n, ...) {
  va_list ap;
  va_start(ap, n);
  const RealArray first = va_arg(ap, RealArray);
  if (k < 1 || k > first.ndims) {
    va_end(ap);
    arrAssertionFailed("(k>=1)&&(k<=first.ndims)", "Dimension of cat out of range");
  }
  int total = first.dims[k - 1];
  for (int i = 1; i < n; ++i) {
    const RealArray a = va_arg(ap, RealArray);
    if (a.ndims != first.ndims) {
      va_end(ap);
      arrAssertionFailed("a.ndims==first.ndims", "Number of dimensions must match for cat");
    }
    for (int j = 0; j < first.ndims; ++j)
      if (j != k - 1 && first.dims[j] != a.dims[j]) {
        va_end(ap);
        arrAssertionFailed("first.dims[j]==a.dims[j]", "Sizes must match for cat");
      }
    total += a.dims[k - 1];
  }
  va_end(ap);
  RealArray r = RealAllocLike(first);
  r.dims[k - 1] = total;
  const int outer = arrElementCount(k - 1, first.dims);
  const int inner = arrElementCount(first.ndims - k, first.dims + k);
  long pos = 0;
  for (int o = 0; o < outer; ++o) {
    va_start(ap, n);
    for (int i = 0; i < n; ++i) {
      const RealArray a = va_arg(ap, RealArray);
      const long slab = static_cast<long>(a.dims[k - 1]) * inner;
      if (slab > 0)
        memmove(r.data + pos, a.data + o * slab, sizeof(double) * static_cast<size_t>(slab));
      pos += slab;
    }
    va_end(ap);
  }
  return r;
}

void RealReverseDimsStart(RealArray a, RealArray r) {
  for (int j = 0; j < a.ndims; ++j) r.dims[j] = a.dims[a.ndims - 1 - j];
}

void RealReverseDimsCopy(RealArray a, RealArray r) {
  const int n = RealNrElements(a);
  const int nd = a.ndims;
  for (int e = 0; e < n; ++e) {
    // Indices of element e of a (row-major), then its place in r with the
    // index order reversed.
    int rest = e, offset = 0;
    int idx[64];
    for (int j = nd - 1; j >= 0; --j) {
      idx[j] = rest % a.dims[j];
      rest /= a.dims[j];
    }
    for (int j = 0; j < nd; ++j) offset = offset * r.dims[j] + idx[nd - 1 - j];
    r.data[offset] = a.data[e];
  }
}

RealArray RealReverseDims(RealArray a) {
  if (a.ndims <= 1) return a;
  check(a.ndims <= 64, "a.ndims<=64", "Too many dimensions to reverse");
  RealArray r = RealAllocLike(a);
  RealReverseDimsStart(a, r);
  RealReverseDimsCopy(a, r);
  return r;
}

// ---------------------------------------------------------------------------
// Element-wise.

RealArray RealAssign(RealArray dest, RealArray src) {
  check(RealMatchingSizes(dest, src), "RealMatchingSizes(a,b)", "Array dimensions did not match");
  const int n = RealNrElements(src);
  if (n > 0) memmove(dest.data, src.data, sizeof(double) * static_cast<size_t>(n));
  return dest;
}

RealArray RealAddAssign(RealArray res, RealArray a, RealArray b) {
  check(RealMatchingSizes(a, b), "RealMatchingSizes(a,b)",
        "Add of arrays require arguments of matching size");
  check(RealMatchingSizes(res, a), "RealMatchingSizes(res,a)",
        "Add of arrays require result of matching size");
  const int n = RealNrElements(a);
  for (int i = 0; i < n; ++i) res.data[i] = a.data[i] + b.data[i];
  return res;
}

RealArray RealAdd(RealArray a, RealArray b) { return RealAddAssign(RealAllocLike(a), a, b); }

RealArray RealSubtractAssign(RealArray res, RealArray a, RealArray b) {
  check(RealMatchingSizes(a, b), "RealMatchingSizes(a,b)",
        "Subtract of arrays require arguments of matching size");
  check(RealMatchingSizes(res, a), "RealMatchingSizes(res,a)",
        "Subtract of arrays require result of matching size");
  const int n = RealNrElements(a);
  for (int i = 0; i < n; ++i) res.data[i] = a.data[i] - b.data[i];
  return res;
}

RealArray RealSubtract(RealArray a, RealArray b) {
  return RealSubtractAssign(RealAllocLike(a), a, b);
}

RealArray RealScaleAssign(RealArray res, RealArray a, double s) {
  check(RealMatchingSizes(res, a), "RealMatchingSizes(res,a)",
        "Array times scalar require result of matching size");
  const int n = RealNrElements(a);
  for (int i = 0; i < n; ++i) res.data[i] = s * a.data[i];
  return res;
}

RealArray RealScale(RealArray a, double s) { return RealScaleAssign(RealAllocLike(a), a, s); }

RealArray RealNegateAssign(RealArray res, RealArray a) {
  check(RealMatchingSizes(res, a), "RealMatchingSizes(res,a)",
        "Negating a matrix require result of matching size");
  const int n = RealNrElements(a);
  for (int i = 0; i < n; ++i) res.data[i] = -a.data[i];
  return res;
}

RealArray RealNegate(RealArray a) { return RealNegateAssign(RealAllocLike(a), a); }

RealArray RealScaleDiv(RealArray a, double t) {
  check(t != 0, "t!=0", "Division by zero in function RealScaleDiv");
  return RealScale(a, 1 / t);
}

// ---------------------------------------------------------------------------
// Reductions.

double RealSum(RealArray a) {
  double s = 0.0;
  const int n = RealNrElements(a);
  for (int i = 0; i < n; ++i) s += a.data[i];
  return s;
}

double RealAbsSum(RealArray a) {
  double s = 0.0;
  const int n = RealNrElements(a);
  for (int i = 0; i < n; ++i) {
    if (a.data[i] > 0)
      s += a.data[i];
    else
      s -= a.data[i];
  }
  return s;
}

double RealProduct(RealArray a) {
  double p = 1.0;
  const int n = RealNrElements(a);
  for (int i = 0; i < n; ++i) p *= a.data[i];
  return p;
}

double RealMax(RealArray a) {
  const int n = RealNrElements(a);
  check(n > 0, "RealNrElements(a)>0", "max requires at least one element");
  double m = a.data[0];
  for (int i = 1; i < n; ++i)
    if (a.data[i] > m) m = a.data[i];
  return m;
}

double RealMin(RealArray a) {
  const int n = RealNrElements(a);
  check(n > 0, "RealNrElements(a)>0", "min requires at least one element");
  double m = a.data[0];
  for (int i = 1; i < n; ++i)
    if (!(m <= a.data[i])) m = a.data[i];
  return m;
}

double RealDiff(RealArray a, RealArray b) {
  const int maxElem = RealNrElements(a);
  check(maxElem == RealNrElements(b), "max_elem==RealNrElements(b)", "Diff");
  double s = 0.0;
  for (int i = 0; i < maxElem; ++i)
    s += std::fabs(a.data[i] - b.data[i]) / (std::fabs(a.data[i]) + 1);
  return s;
}

// ---------------------------------------------------------------------------
// Linear algebra.

RealArray RealOuterProduct(RealArray a, RealArray b) {
  check(a.ndims == 1, "a.ndims==1", "Outerproduct require a vector as first argument");
  check(b.ndims == 1, "b.ndims==1", "Outerproduct require a vector as second argument");
  RealArray r = RealAllocMatrix(a.dims[0], b.dims[0]);
  for (int i = 0; i < a.dims[0]; ++i)
    for (int j = 0; j < b.dims[0]; ++j) r.data[i * b.dims[0] + j] = a.data[i] * b.data[j];
  return r;
}

RealArray RealSymmetric(RealArray a) {
  check(a.ndims == 2, "a.ndims==2", "symmetric requires ndims==2");
  check(a.dims[0] == a.dims[1], "a.dims[0]==a.dims[1]", "symmetric requires square matrix");
  const int n = a.dims[0];
  RealArray r = RealAllocLike(a);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) r.data[i * n + j] = j <= i ? a.data[j * n + i] : a.data[i * n + j];
  return r;
}

RealArray RealDiagonal(RealArray v) {
  check(v.ndims == 1, "a.ndims==1", "diagonal requires vector input");
  const int n = v.dims[0];
  RealArray r = RealAllocMatrix(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) r.data[i * n + j] = i == j ? v.data[i] : 0.0;
  return r;
}

RealArray RealCross(RealArray x, RealArray y) {
  RealArray r = RealAllocVector(3);
  check(x.ndims == 1 && y.ndims == 1, "(x.ndims==1)&&(y.ndims==1)", "cross requires vector input");
  check(x.dims[0] == 3, "x.dims[0]==3", "cross requires 3-vector input for first argument");
  check(y.dims[0] == 3, "y.dims[0]==3", "cross requires 3-vector input for second argument");
  const double* a = x.data;
  const double* b = y.data;
  r.data[0] = a[1] * b[2] - a[2] * b[1];
  r.data[1] = a[2] * b[0] - a[0] * b[2];
  r.data[2] = a[0] * b[1] - a[1] * b[0];
  return r;
}

RealArray RealSkew(RealArray x) {
  RealArray r = RealAllocMatrix(3, 3);
  check(x.ndims == 1, "x.ndims==1", "skew requires vector input");
  check(x.dims[0] == 3, "x.dims[0]==3", "skew requires 3-vector input");
  const double* v = x.data;
  const double m[9] = {0, -v[2], v[1], v[2], 0, -v[0], -v[1], v[0], 0};
  for (int i = 0; i < 9; ++i) r.data[i] = m[i];
  return r;
}

RealArray RealMatMulAssign(RealArray res, RealArray a, RealArray b) {
  check(res.ndims == 2, "res.ndims==2", "Matrix multiply gives a matrix as result");
  check(a.ndims == 2, "a.ndims==2", "Matrix multiply requires that first operand is a matrix");
  check(b.ndims == 2, "b.ndims==2", "Matrix multiply requires that second operand is a matrix");
  check(res.dims[0] == a.dims[0], "res.dims[0]==a.dims[0]",
        "Matrix multiply requires that first dimension of result and first argument match");
  check(res.dims[1] == b.dims[1], "res.dims[1]==b.dims[1]",
        "Matrix multiply requires that second dimension of result and second argument match");
  check(a.dims[1] == b.dims[0], "a.dims[1]==b.dims[0]",
        "Matrix multiply requires that inner dimensions of operands match");
  const int n = a.dims[0], m = a.dims[1], p = b.dims[1];
  // The result may be one of the operands: sum into scratch first.
  const ArrayMark mark = arrMark();
  double* tmp = arrAllocReals(n * p);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < p; ++j) {
      double s = 0.0;
      for (int k = 0; k < m; ++k) s += a.data[i * m + k] * b.data[k * p + j];
      tmp[i * p + j] = s;
    }
  if (n * p > 0) memmove(res.data, tmp, sizeof(double) * static_cast<size_t>(n * p));
  arrRelease(mark);
  return res;
}

RealArray RealMatMul(RealArray a, RealArray b) {
  RealArray r = RealAllocMatrix(a.ndims == 2 ? a.dims[0] : 0, b.ndims == 2 ? b.dims[1] : 0);
  return RealMatMulAssign(r, a, b);
}

namespace {

// res[i] := sum over j of M(i, j) v[j], i < n, j < m, with M(i, j) at
// M[i * si + j * sj], summed from 0.0 in j order into scratch first, so res
// may overlap the operands.
RealArray matrixVectorInto(RealArray res, int n, int m, const double* M, int si, int sj,
                           const double* v) {
  const ArrayMark mark = arrMark();
  double* tmp = arrAllocReals(n);
  for (int i = 0; i < n; ++i) {
    double s = 0.0;
    for (int j = 0; j < m; ++j) s += M[i * si + j * sj] * v[j];
    tmp[i] = s;
  }
  if (n > 0) memmove(res.data, tmp, sizeof(double) * static_cast<size_t>(n));
  arrRelease(mark);
  return res;
}

}  // namespace

RealArray RealMatVecAssign(RealArray res, RealArray a, RealArray b) {
  check(a.ndims == 2, "a.ndims==2", "Matrix times vector requires a matrix as first operand");
  check(b.ndims == 1, "b.ndims==1", "Matrix times vector requires a vector as second operand");
  check(res.ndims == 1, "res.ndims==1", "Matrix times vector gives a vector result");
  check(res.dims[0] == a.dims[0], "res.dims[0]==a.dims[0]",
        "Matrix times vector: requires size(M*v,1)=size(M,1)");
  check(a.dims[1] == b.dims[0], "a.dims[1]==b.dims[0]",
        "Matrix times vector: requires size(M,2)==size(v,1)");
  const int n = a.dims[0], m = a.dims[1];
  return matrixVectorInto(res, n, m, a.data, m, 1, b.data);
}

RealArray RealMatVec(RealArray a, RealArray b) {
  RealArray r = RealAllocVector(a.ndims == 2 ? a.dims[0] : 0);
  return RealMatVecAssign(r, a, b);
}

RealArray RealVecMatAssign(RealArray res, RealArray a, RealArray b) {
  check(a.ndims == 1, "a.ndims==1", "Vector times matrix requires a vector as first operand");
  check(b.ndims == 2, "b.ndims==2", "Vector times matrix requires a matrix as second operand");
  check(res.ndims == 1, "res.ndims==1", "Vector times matrix gives a vector result");
  check(res.dims[0] == b.dims[1], "res.dims[0]==b.dims[1]",
        "Vector times matrix: requires size(v*M,1)=size(M,2)");
  check(a.dims[0] == b.dims[0], "a.dims[0]==b.dims[0]",
        "Vector times matrix: requires size(v,1)=size(M,1)");
  const int n = b.dims[1], m = b.dims[0];
  return matrixVectorInto(res, n, m, b.data, 1, n, a.data);
}

RealArray RealVecMat(RealArray a, RealArray b) {
  RealArray r = RealAllocVector(b.ndims == 2 ? b.dims[1] : 0);
  return RealVecMatAssign(r, a, b);
}

double RealScalarProduct(RealArray a, RealArray b) {
  check(a.ndims == 1, "a.ndims==1", "Scalar product requires vector as first operand");
  check(b.ndims == 1, "b.ndims==1", "Scalar product requires vector as second operand");
  check(a.dims[0] == b.dims[0], "a.dims[0]==b.dims[0]",
        "Scalar product requires vectors of matching size");
  double s = 0.0;
  for (int i = 0; i < a.dims[0]; ++i) s += a.data[i] * b.data[i];
  return s;
}

RealArray RealPower(RealArray a, int n) {
  check(n >= 0, "n>=0", "Matrices can only be raised to positive integer");
  check(a.ndims == 2, "a.ndims==2",
        "Matrix raised to a positive integer requires a matrix as first operand");
  check(a.dims[0] == a.dims[1], "a.dims[0]==a.dims[1]",
        "Matrix raised to a positive integer requires a square matrix as first operand");
  if (n == 1) return a;
  if (n == 0) return RealIdentity(a.dims[0]);
  if (n % 2 == 1) return RealMatMul(RealPower(a, n - 1), a);
  const RealArray h = RealPower(a, n / 2);
  return RealMatMul(h, h);
}

RealArray RealInvert(RealArray A) {
  check(A.ndims == 2, "A.ndims==2", "Can only invert matrices");
  check(A.dims[0] == A.dims[1], "A.dims[0]==A.dims[1]", "Can only invert square matrices");
  const int n = A.dims[0];
  RealArray r = RealAllocLike(A);
  if (n == 1 && A.data[0] == 0.0) {
    // A singular 1 x 1 matrix has the inverse 0 by convention, silently.
    r.data[0] = 0.0;
    return r;
  }
  const ArrayMark mark = arrMark();
  double* work = arrAllocReals(n * (n + 6) + 4);
  int* iwork = arrAllocIntegers(2 * n + 1);
  int state = 0, error = 0;
  const int sysnr = 0, mode = 3, printFlag = 0, debug = 0;
  const double time = modelState.modelTime;
  for (int i = 0; i < n && error == 0; ++i) {
    double* row = r.data + static_cast<long>(i) * n;
    for (int j = 0; j < n; ++j) row[j] = i == j ? 1.0 : 0.0;
    lasSolveLinearSystemUnnamed(&sysnr, &mode, A.data, &n, &n, row, &time, &printFlag, &debug, work,
                                iwork, &state, &error);
  }
  if (error != 0 && n == 1) {
    r.data[0] = 0.0;
    error = 0;
  }
  arrRelease(mark);
  check(error == 0, "IError==0", "Inverse failed");
  return r;
}
