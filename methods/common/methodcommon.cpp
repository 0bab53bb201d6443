// Stateless helpers shared by the integration methods.
#include "methods/common/methodcommon.h"

#include <cmath>
#include <cstring>

#include "methods/services.h"

int methodFail(const char* routine, IntegratorInfo* INFO) {
  msgErrorTrace(routine, static_cast<int>(std::strlen(routine)));
  if (INFO) INFO->at(INFO_START) = -1;
  return 1;
}

int methodFailMessage(int number, const double* reals, const int* ints, const char* routine,
                      IntegratorInfo* INFO) {
  rpderr_(&number, reals, ints);
  return methodFail(routine, INFO);
}

bool methodInfoFlagsValid(const IntegratorInfo* INFO, const int* K, int count) {
  for (int i = 0; i < count; ++i) {
    const int v = INFO->at(K[i]);
    if (v != 0 && v != 1) return false;
  }
  return true;
}

double methodRmsNorm(int n, const double* v, const double* w) {
  if (n < 1) return 0.0;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const double e = v[i] * w[i];
    sum += e * e;
  }
  return std::sqrt(sum / n);
}

double methodMaxNorm(int n, const double* v, const double* w) {
  double m = 0.0;
  // As fmax(m, |v(i)*w(i)|): a NaN element is passed over (the comparison
  // is false), and m never becomes NaN.
  for (int i = 0; i < n; ++i) {
    const double a = std::fabs(v[i] * w[i]);
    m = a > m ? a : m;
  }
  return m;
}

int methodDifferenceJacobian(int n, double* y, const double* f0, MethodIncrementRule increment,
                             const void* incrementData, MethodPerturbedFunction function,
                             void* functionData, double scale, double* pd, int ldpd, double* work) {
  return methodDifferenceJacobianFlagged(0, n, y, f0, increment, incrementData, function,
                                         functionData, scale, pd, ldpd, work);
}

int methodDifferenceJacobianFlagged(int flag, int n, double* y, const double* f0,
                                    MethodIncrementRule increment, const void* incrementData,
                                    MethodPerturbedFunction function, void* functionData,
                                    double scale, double* pd, int ldpd, double* work) {
  for (int j = 1; j <= n; ++j) {
    const double saved = y[j - 1];
    y[j - 1] = saved + increment(j, saved, incrementData);
    const double del = y[j - 1] - saved;
    jacobianFlag = flag != 0 ? flag : j;
    const int result = function(j, del, y, work, functionData);
    y[j - 1] = saved;
    if (result != 0) {
      jacobianFlag = 0;
      return result;
    }
    const double factor = scale / del;
    double* column = pd + static_cast<long>(j - 1) * ldpd;
    for (int i = 0; i < n; ++i) column[i] = (work[i] - f0[i]) * factor;
  }
  jacobianFlag = 0;
  return 0;
}

int methodDifferenceJacobianBlock(const MethodJacobianBlock& block, double* y, const double* f0,
                                  MethodIncrementRule increment, const void* incrementData,
                                  MethodPerturbedFunction function, void* functionData, double* pd,
                                  int ldpd, double* work) {
  for (int j = block.firstColumn; j <= block.lastColumn; ++j) {
    const double saved = y[j - 1];
    double del = increment(j, saved, incrementData);
    y[j - 1] = saved + del;
    if (block.rounded) del = y[j - 1] - saved;
    jacobianFlag = block.flag != 0 ? block.flag : j;
    const int result = function(j, del, y, work, functionData);
    y[j - 1] = saved;
    if (result != 0) {
      jacobianFlag = 0;
      return result;
    }
    double* column = pd + static_cast<long>(j - 1) * ldpd;
    for (int i = block.firstRow; i <= block.lastRow; ++i)
      column[i - 1] = (work[i - 1] - f0[i - 1]) / del;
  }
  jacobianFlag = 0;
  return 0;
}

int methodBandDifferenceJacobian(int flag, int n, int ml, int mu, double* y, const double* y0,
                                 const double* f0, MethodIncrementRule increment,
                                 const void* incrementData, MethodPerturbedFunction function,
                                 void* functionData, double scale, double* pd, int ldpd,
                                 double* work) {
  const int mband = ml + mu + 1;
  const int groups = mband < n ? mband : n;
  for (int j = 1; j <= groups; ++j) {
    for (int k = j; k <= n; k += mband)
      y[k - 1] = y0[k - 1] + increment(k, y0[k - 1], incrementData);
    jacobianFlag = flag != 0 ? flag : j;
    const int result = function(j, 0.0, y, work, functionData);
    for (int k = j; k <= n; k += mband) y[k - 1] = y0[k - 1];
    if (result != 0) {
      jacobianFlag = 0;
      return result;
    }
    for (int k = j; k <= n; k += mband) {
      const double factor = scale / increment(k, y[k - 1], incrementData);
      const int i1 = k - mu > 1 ? k - mu : 1, i2 = k + ml < n ? k + ml : n;
      const long base = static_cast<long>(k - 1) * ldpd + ml + mu - k;
      for (int i = i1; i <= i2; ++i) pd[base + i] = (work[i - 1] - f0[i - 1]) * factor;
    }
  }
  jacobianFlag = 0;
  return 0;
}

int methodDifferenceColumns(int ncol, double* y, MethodIncrementRule increment,
                            const void* incrementData, MethodPerturbedFunction function,
                            void* functionData, MethodColumnStore store, void* storeData,
                            bool columnFlag, double* work) {
  return methodDifferenceColumnsRetry(ncol, y, increment, incrementData, nullptr, nullptr, function,
                                      functionData, store, storeData, columnFlag, work);
}

int methodDifferenceColumnsRetry(int ncol, double* y, MethodIncrementRule increment,
                                 const void* incrementData, MethodIncrementRule retry,
                                 const void* retryData, MethodPerturbedFunction function,
                                 void* functionData, MethodColumnStore store, void* storeData,
                                 bool columnFlag, double* work) {
  for (int j = 1; j <= ncol; ++j) {
    const double saved = y[j - 1];
    double d = increment(j, saved, incrementData);
    int result = 0;
    double del = 0.0;
    for (int attempt = 0; attempt < 2; ++attempt) {
      del = (saved + d) - saved;
      y[j - 1] = saved + del;
      jacobianFlag = columnFlag ? j : 1;
      result = function(j, del, y, work, functionData);
      y[j - 1] = saved;
      if (result != METHOD_COLUMN_RETRY || attempt > 0 || retry == nullptr) break;
      d = retry(j, saved, retryData);
      if (d == 0.0) break;
    }
    if (result == 0) result = store(j, del, work, storeData);
    if (result != 0) {
      jacobianFlag = 0;
      return result;
    }
  }
  jacobianFlag = 0;
  return 0;
}
