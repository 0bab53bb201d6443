// Real array operations.
#include "source/matrixop/realarray.h"

#include <cmath>
#include <cstring>

int RealMatchingSizes(RealArray a, RealArray b) {
  if (a.ndims != b.ndims) return 0;
  for (int j = 0; j < a.ndims; ++j)
    if (a.dims[j] != b.dims[j]) return 0;
  return 1;
}

int RealNrElements(RealArray a) { return arrElementCount(a.ndims, a.dims); }

RealArray RealAssign(RealArray dest, RealArray src) {
  if (!RealMatchingSizes(dest, src))
    arrAssertionFailed("RealMatchingSizes(a,b)", "Array dimensions did not match");
  const int n = RealNrElements(src);
  if (n > 0) memmove(dest.data, src.data, sizeof(double) * static_cast<size_t>(n));
  return dest;
}

RealArray RealFillAssign(RealArray a, double v) {
  const int n = RealNrElements(a);
  for (int i = 0; i < n; ++i) a.data[i] = v;
  return a;
}

RealArray RealSubtractAssign(RealArray res, RealArray a, RealArray b) {
  if (!RealMatchingSizes(a, b))
    arrAssertionFailed("RealMatchingSizes(a,b)",
                       "Subtract of arrays require arguments of matching size");
  if (!RealMatchingSizes(res, a))
    arrAssertionFailed("RealMatchingSizes(res,a)",
                       "Subtract of arrays require result of matching size");
  const int n = RealNrElements(a);
  for (int i = 0; i < n; ++i) res.data[i] = a.data[i] - b.data[i];
  return res;
}

RealArray RealAllocLike(RealArray a) {
  RealArray r;
  r.ndims = a.ndims;
  r.dims = arrAllocSizes(a.ndims);
  for (int j = 0; j < a.ndims; ++j) r.dims[j] = a.dims[j];
  r.data = arrAllocReals(RealNrElements(a));
  return r;
}

RealArray RealScaleAssign(RealArray res, RealArray a, double s) {
  if (!RealMatchingSizes(res, a))
    arrAssertionFailed("RealMatchingSizes(res,a)",
                       "Array times scalar require result of matching size");
  const int n = RealNrElements(a);
  for (int i = 0; i < n; ++i) res.data[i] = s * a.data[i];
  return res;
}

RealArray RealScale(RealArray a, double s) { return RealScaleAssign(RealAllocLike(a), a, s); }
