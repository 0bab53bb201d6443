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

namespace {

// How a column's increment DEL is applied to Y(j) = SAVED, from the rule's
// D: as given (Y(j) := SAVED + D, DEL := D), as applied (Y(j) := SAVED + D,
// DEL := Y(j) - SAVED), or rounded first (DEL := (SAVED + D) - SAVED,
// Y(j) := SAVED + DEL). The methods differ here, and each keeps its own
// arithmetic to the bit.
enum ColumnIncrement { kIncrementAsGiven, kIncrementAsApplied, kIncrementRoundedFirst };

struct ColumnLoop {
  int first, last;            // the columns perturbed (1-based)
  ColumnIncrement mode;       // how the increment is applied
  int flag;                   // jacobianFlag while perturbing: 0 the column number, else this
  MethodIncrementRule retry;  // a second try of a column (null: none)
  const void* retryData;
};

// The one forward-difference loop: perturbs each column of LOOP in turn,
// evaluates FUNCTION there, restores Y(j) and hands the column to STORE.
// jacobianFlag is 0 again on every exit; Y is always restored. Returns 0,
// or the FUNCTION or STORE result that ended the loop.
int differenceColumnLoop(const ColumnLoop& loop, double* y, MethodIncrementRule increment,
                         const void* incrementData, MethodPerturbedFunction function,
                         void* functionData, MethodColumnStore store, void* storeData,
                         double* work) {
  for (int j = loop.first; j <= loop.last; ++j) {
    const double saved = y[j - 1];
    double d = increment(j, saved, incrementData);
    int result = 0;
    double del = 0.0;
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (loop.mode == kIncrementRoundedFirst) {
        del = (saved + d) - saved;
        y[j - 1] = saved + del;
      } else {
        y[j - 1] = saved + d;
        del = loop.mode == kIncrementAsApplied ? y[j - 1] - saved : d;
      }
      jacobianFlag = loop.flag != 0 ? loop.flag : j;
      result = function(j, del, y, work, functionData);
      y[j - 1] = saved;
      if (result != METHOD_COLUMN_RETRY || attempt > 0 || loop.retry == nullptr) break;
      d = loop.retry(j, saved, loop.retryData);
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

// The column sinks of the dense matrices: PD(i, j) := (WORK(i) - F0(i)) *
// (SCALE / DEL) for rows 1..N, or := (WORK(i) - F0(i)) / DEL for the rows
// of a block.
struct DenseColumns {
  const double* f0;
  double* pd;
  int ldpd;
  int firstRow, lastRow;
  bool divide;  // true: divide by the increment (the block form), else scale / DEL
  double scale;
};

int storeDenseColumn(int j, double del, const double* work, void* data) {
  const DenseColumns& c = *static_cast<const DenseColumns*>(data);
  double* column = c.pd + static_cast<long>(j - 1) * c.ldpd;
  if (!c.divide) {
    const double factor = c.scale / del;
    for (int i = c.firstRow; i <= c.lastRow; ++i)
      column[i - 1] = (work[i - 1] - c.f0[i - 1]) * factor;
  } else {
    for (int i = c.firstRow; i <= c.lastRow; ++i) column[i - 1] = (work[i - 1] - c.f0[i - 1]) / del;
  }
  return 0;
}

}  // namespace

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
  const ColumnLoop loop = {1, n, kIncrementAsApplied, flag, nullptr, nullptr};
  DenseColumns columns = {f0, pd, ldpd, 1, n, false, scale};
  return differenceColumnLoop(loop, y, increment, incrementData, function, functionData,
                              storeDenseColumn, &columns, work);
}

int methodDifferenceJacobianBlock(const MethodJacobianBlock& block, double* y, const double* f0,
                                  MethodIncrementRule increment, const void* incrementData,
                                  MethodPerturbedFunction function, void* functionData, double* pd,
                                  int ldpd, double* work) {
  const ColumnLoop loop = {
      block.firstColumn, block.lastColumn, block.rounded ? kIncrementAsApplied : kIncrementAsGiven,
      block.flag,        nullptr,          nullptr};
  DenseColumns columns = {f0, pd, ldpd, block.firstRow, block.lastRow, true, 0.0};
  return differenceColumnLoop(loop, y, increment, incrementData, function, functionData,
                              storeDenseColumn, &columns, work);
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
  const ColumnLoop loop = {1, ncol, kIncrementRoundedFirst, columnFlag ? 0 : 1, retry, retryData};
  return differenceColumnLoop(loop, y, increment, incrementData, function, functionData, store,
                              storeData, work);
}
