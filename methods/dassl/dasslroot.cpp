// Root finding of the DASSL family: the root check RPDAB2 around each step
// and the Illinois root locator dasslRootLocate (see dassl.h).
#include <cmath>

#include "methods/dassl/dassl.h"
#include "methods/services.h"

namespace {

// The sign-transfer rule: 0 counts as positive.
inline bool positive(double g) { return g >= 0.0; }

// A sign change of indicator i between a and b that its crossing direction
// lets count.
inline bool countedChange(double a, double b, int jcross) {
  if (positive(a) == positive(b)) return false;
  if (jcross == 1 && positive(a)) return false;    // falling: only rising ones count
  if (jcross == -1 && !positive(a)) return false;  // rising: only falling ones count
  return true;
}

inline bool anyZero(int ng, const double* g) {
  for (int i = 0; i < ng; ++i)
    if (std::fabs(g[i]) <= 0.0) return true;
  return false;
}

inline void copy(int n, const double* from, double* to) {
  for (int i = 0; i < n; ++i) to[i] = from[i];
}

int traced() {
  msgErrorTrace("RPDAB2", 6);
  return 1;
}

}  // namespace

int dasslRootLocate(const int* NG, const double* HMIN, int* JFLAG, double* X0, double* X1,
                    double* G0, double* G1, double* GX, double* X, const int* JCROSS, int* JROOT,
                    int* IMAX, int* LAST, double* ALPHA, double* X2, const double* TOL,
                    const double* TOUT) {
  const int ng = *NG;
  const double hmin = *HMIN;
  bool xroot = false;

  if (*JFLAG != 1) {
    // Start: a counted sign change or a zero at X1?
    *IMAX = 0;
    double tmax = 0.0;
    bool zroot = false;
    for (int i = 0; i < ng; ++i) {
      if (std::fabs(G1[i]) <= 0.0) {
        zroot = true;
        continue;
      }
      if (!countedChange(G0[i], G1[i], JCROSS[i])) continue;
      const double t2 = std::fabs(G1[i] / (G1[i] - G0[i]));
      if (t2 > tmax) {
        tmax = t2;
        *IMAX = i + 1;
      }
    }
    if (*IMAX == 0) {
      for (int i = 0; i < ng; ++i) JROOT[i] = 0;
      copy(ng, G1, GX);
      *X = *X1;
      if (zroot) {
        for (int i = 0; i < ng; ++i) JROOT[i] = std::fabs(G1[i]) <= 0.0 ? 1 : 0;
        *JFLAG = 3;
      } else {
        *JFLAG = 4;
      }
      return 0;
    }
    // A sign change: search for the first root in the interval.
    *LAST = 1;
    *ALPHA = 1.0;
  } else {
    // GX = G(X2) is there: which side keeps the sign change?
    const int imxold = *IMAX;
    *IMAX = 0;
    double tmax = 0.0;
    bool zroot = false;
    for (int i = 0; i < ng; ++i) {
      if (std::fabs(GX[i]) <= 0.0) {
        zroot = true;
        continue;
      }
      if (!countedChange(G0[i], GX[i], JCROSS[i])) continue;
      const double t2 = std::fabs(GX[i] / (GX[i] - G0[i]));
      if (t2 > tmax) {
        tmax = t2;
        *IMAX = i + 1;
      }
    }
    const bool sgnchg = *IMAX > 0;
    if (!sgnchg) *IMAX = imxold;
    const int nxlast = *LAST;
    if (sgnchg) {
      *X1 = *X2;
      copy(ng, GX, G1);
      *LAST = 1;
    } else if (zroot) {
      *X1 = *X2;
      copy(ng, GX, G1);
      xroot = true;
    } else {
      copy(ng, GX, G0);
      *X0 = *X2;
      *LAST = 0;
    }
    if (std::fabs(*X1 - *X0) <= hmin) xroot = true;
    if (!xroot) {
      // Illinois: halve or double the weight of the end that stayed twice.
      if (nxlast != *LAST)
        *ALPHA = 1.0;
      else if (*LAST != 0)
        *ALPHA = 0.5 * *ALPHA;
      else
        *ALPHA = 2.0 * *ALPHA;
    }
  }

  if (xroot) {
    *JFLAG = 2;
    *X = *X1;
    copy(ng, G1, GX);
    for (int i = 0; i < ng; ++i) {
      JROOT[i] = 0;
      if (std::fabs(G1[i]) <= 0.0)
        JROOT[i] = 1;
      else if (positive(G0[i]) != positive(G1[i]))
        JROOT[i] = 1;
    }
    return 0;
  }

  // The next trial point: the weighted secant, kept away from X0 and moved
  // onto TOUT when it falls within roundoff of it.
  const int im = *IMAX - 1;
  double x2 = *X1 - (*X1 - *X0) * G1[im] / (G1[im] - *ALPHA * G0[im]);
  if (std::fabs(x2 - *X0) < hmin) {
    if (std::fabs(*X1 - *X0) > 10.0 * hmin)
      x2 = *X0 + 0.1 * (*X1 - *X0);
    else if (std::fabs(x2 - *X0) < 0.5 * hmin)
      x2 = *X0 + (*X1 >= *X0 ? 0.5 * hmin : -0.5 * hmin);
  }
  if (std::fabs(x2 - *TOUT) < *TOL && *TOL < 0.5 * hmin) x2 = *TOUT;
  *X2 = x2;
  *X = x2;
  *JFLAG = 1;
  return 0;
}

int RPDAB2(const int* JOB, ModelCallControl* CTRL, IntegratorIndicators G, const int* NG,
           const int* NEQ, const double* TN, const double* TOUT, double* Y, double* YP,
           const double* PHI, const double* PSI, const int* KOLD, double* G0, double* G1,
           double* GX, const int* JCROSS, int* JROOT, int* IRT, const double* UROUND,
           const int* INFO3, double* RWORK, int* IWORK, double* RPAR, int* IPAR) {
  const int ng = *NG, n = *NEQ;
  const double h = PSI[0];
  const double tn = *TN;
  double& t0 = RWORK[DASSL_RW_T0 - 1];
  int& nge = IWORK[DASSL_IW_NGE - 1];
  const double* phi1 = PHI;
  const double* phi2 = PHI + n;
  *IRT = 0;
  for (int i = 0; i < ng; ++i) JROOT[i] = 0;
  const double hming = (std::fabs(tn) + std::fabs(h)) * *UROUND * 100.0;
  const double tol = 6.0 * *UROUND * std::fmax(std::fabs(tn), std::fabs(*TOUT));
  const double step = h >= 0.0 ? hming : -hming;

  if (*JOB == 1) {
    dasslInterpolate(TN, &t0, Y, YP, NEQ, KOLD, PHI, PSI);
    if (G(CTRL, &t0, Y, G0, RPAR, IPAR) != 0) return traced();
    nge = 1;
    if (!anyZero(ng, G0)) return 0;
    // G is zero at T: look a little further on.
    t0 = t0 + step;
    const double temp2 = step / h;
    for (int i = 0; i < n; ++i) Y[i] = Y[i] + temp2 * phi2[i];
    if (G(CTRL, &t0, Y, G0, RPAR, IPAR) != 0) return traced();
    nge += 1;
    if (anyZero(ng, G0)) *IRT = -1;
    return 0;
  }

  if (*JOB == 2) {
    if (IWORK[DASSL_IW_IRFND - 1] != 0) {
      // A root was returned last: is G still zero at T0?
      dasslInterpolate(TN, &t0, Y, YP, NEQ, KOLD, PHI, PSI);
      if (G(CTRL, &t0, Y, G0, RPAR, IPAR) != 0) return traced();
      nge += 1;
      if (anyZero(ng, G0)) {
        t0 = t0 + step;
        if ((t0 - tn) * h < 0.0) {
          dasslInterpolate(TN, &t0, Y, YP, NEQ, KOLD, PHI, PSI);
        } else {
          const double temp2 = step / h;
          for (int i = 0; i < n; ++i) Y[i] = Y[i] + temp2 * phi2[i];
        }
        if (G(CTRL, &t0, Y, G0, RPAR, IPAR) != 0) return traced();
        nge += 1;
        bool zroot = false;
        for (int i = 0; i < ng; ++i) {
          if (std::fabs(G0[i]) > 0.0) continue;
          JROOT[i] = 1;
          zroot = true;
        }
        if (zroot) {
          *IRT = 1;
          return 0;
        }
      }
    }
    if (tn == RWORK[DASSL_RW_TLAST - 1]) return 0;
  }

  // JOB 3 (and the rest of JOB 2): search (T0, T1] with T1 = TN or TOUT,
  // whichever comes first.
  double t1;
  if (*INFO3 == 1 || (*TOUT - tn) * h >= 0.0) {
    t1 = tn;
    for (int i = 0; i < n; ++i) Y[i] = phi1[i];
  } else {
    t1 = *TOUT;
    if ((t1 - t0) * h <= 0.0) return 0;
    dasslInterpolate(TN, &t1, Y, YP, NEQ, KOLD, PHI, PSI);
  }
  if (G(CTRL, &t1, Y, G1, RPAR, IPAR) != 0) return traced();
  nge += 1;
  int jflag = 0;
  double x = 0.0;
  for (;;) {
    dasslRootLocate(NG, &hming, &jflag, &t0, &t1, G0, G1, GX, &x, JCROSS, JROOT,
                    &IWORK[DASSL_IW_IMAX - 1], &IWORK[DASSL_IW_LAST - 1],
                    &RWORK[DASSL_RW_ALPHA - 1], &RWORK[DASSL_RW_X2 - 1], &tol, TOUT);
    if (jflag > 1) break;
    dasslInterpolate(TN, &x, Y, YP, NEQ, KOLD, PHI, PSI);
    if (G(CTRL, &x, Y, GX, RPAR, IPAR) != 0) return traced();
    nge += 1;
  }
  t0 = x;
  copy(ng, GX, G0);
  if (jflag == 4) return 0;
  dasslInterpolate(TN, &x, Y, YP, NEQ, KOLD, PHI, PSI);
  *IRT = 1;
  return 0;
}
