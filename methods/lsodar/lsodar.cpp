// LSODAR (method LSODAR, entry RPDOC1): LSODE's Nordsieck multistep integrator
// that starts with the Adams formulas, switches to BDF when the problem looks
// stiff and back when it no longer does (Petzold's LSODA), and locates the
// roots of the indicator functions G with the Illinois secant search of
// Hiebert and Shampine. The step, the Jacobian preparation and the driver body
// live with LSODE (methods/lsode); this file holds the entry and the root
// finding.
//
// Differences from the published root finder: a crossing counts only in the
// directions that JCROSS allows; the secant point is kept at least half the
// root resolution from the left end; a point within roundoff of TOUT is moved
// onto TOUT.
#include <cmath>
#include <cstring>

#include "methods/common/methodcommon.h"
#include "methods/lsode/lsode.h"

namespace {

MultistepState& S = multistepState;
LsodarState& R = lsodarState;

// Search outcomes (JFLAG of the published routine).
enum { rootAskG = 1, rootFound = 2, rootAtRightEnd = 3, rootNone = 4 };

// State of one search between its calls (the search asks for G at X).
struct RootSearch {
  double x0, x1;
  double hmin, tol2;
  bool xroot;
  int nxlast;
};

inline double sgn(double v) { return v < 0.0 ? -1.0 : 1.0; }

// Whether component i crosses from LEFT to NEWV in a direction JCROSS allows.
inline bool allowedCrossing(int jcross, double left, double newv) {
  if (sgn(left) == sgn(newv)) return false;
  return jcross == 0 || (jcross == 1 && left <= 0.0) || (jcross == -1 && left >= 0.0);
}

// False only when every G0[i] * G1[i] is positive: then no G1[i] is zero and
// none has another sign than G0[i], and the interval holds no root (the common
// case after a step). A product that underflows to zero or is NaN only sends
// the interval to the full search.
inline bool mayHoldRoot(int ng, const double* g0, const double* g1) {
  for (int i = 0; i < ng; ++i)
    if (!(g0[i] * g1[i] > 0.0)) return true;
  return false;
}

}  // namespace

// One step of the root search on [X0, X1] with values G0, G1 (DROOTS). JFLAG
// in: 0 to start, 1 after GX was evaluated at X. Out: 1 evaluate GX at X and
// call again, 2 root at X (the first in the interval), 3 zero at the right end
// and no sign change, 4 no root (X = X1).
int lsodarRootSearch(int NG, RootSearch& s, int* JFLAG, double* G0, double* G1, double* GX,
                     double* X, const int* JCROSS, int* JROOT) {
  int imax = 0;
  bool zroot = false;
  if (*JFLAG != 1 && !mayHoldRoot(NG, G0, G1)) {
    *X = s.x1;
    std::memcpy(GX, G1, sizeof(double) * NG);
    *JFLAG = rootNone;
    return 0;
  }
  if (*JFLAG != 1) {
    double tmax = 0.0;
    for (int i = 0; i < NG; ++i) {
      if (std::fabs(G1[i]) <= 0.0) {
        zroot = true;
        continue;
      }
      if (!allowedCrossing(JCROSS ? JCROSS[i] : 0, G0[i], G1[i])) continue;
      const double t2 = std::fabs(G1[i] / (G1[i] - G0[i]));
      if (t2 > tmax) {
        tmax = t2;
        imax = i + 1;
      }
    }
    if (imax == 0) {
      *X = s.x1;
      for (int i = 0; i < NG; ++i) GX[i] = G1[i];
      if (!zroot) {
        *JFLAG = rootNone;
        return 0;
      }
      for (int i = 0; i < NG; ++i) JROOT[i] = std::fabs(G1[i]) <= 0.0 ? 1 : 0;
      *JFLAG = rootAtRightEnd;
      return 0;
    }
    R.IMAX = imax;
    s.xroot = false;
    s.nxlast = 0;
    R.LAST = 1;
  } else {
    // GX is known at X2: which subinterval holds the crossing?
    const int imxold = R.IMAX;
    double tmax = 0.0;
    for (int i = 0; i < NG; ++i) {
      if (std::fabs(GX[i]) <= 0.0) {
        zroot = true;
        continue;
      }
      if (!allowedCrossing(JCROSS ? JCROSS[i] : 0, G0[i], GX[i])) continue;
      const double t2 = std::fabs(GX[i] / (GX[i] - G0[i]));
      if (t2 > tmax) {
        tmax = t2;
        imax = i + 1;
      }
    }
    const bool sgnchg = imax > 0;
    R.IMAX = sgnchg ? imax : imxold;
    s.nxlast = R.LAST;
    if (sgnchg) {
      s.x1 = R.X2;
      for (int i = 0; i < NG; ++i) G1[i] = GX[i];
      R.LAST = 1;
      s.xroot = false;
    } else if (zroot) {
      s.x1 = R.X2;
      for (int i = 0; i < NG; ++i) G1[i] = GX[i];
      s.xroot = true;
    } else {
      for (int i = 0; i < NG; ++i) G0[i] = GX[i];
      s.x0 = R.X2;
      R.LAST = 0;
      s.xroot = false;
    }
    if (std::fabs(s.x1 - s.x0) <= s.hmin) s.xroot = true;
  }

  if (s.xroot) {
    *JFLAG = rootFound;
    *X = s.x1;
    for (int i = 0; i < NG; ++i) {
      GX[i] = G1[i];
      JROOT[i] = 0;
      if (std::fabs(G1[i]) <= 0.0)
        JROOT[i] = 1;
      else if (allowedCrossing(JCROSS ? JCROSS[i] : 0, G0[i], G1[i]))
        JROOT[i] = 1;
    }
    return 0;
  }
  // the next secant point, with the Illinois weight
  if (s.nxlast != R.LAST)
    R.ALPHA = 1.0;
  else if (R.LAST != 0)
    R.ALPHA = 0.5 * R.ALPHA;
  else
    R.ALPHA = 2.0 * R.ALPHA;
  const int k = R.IMAX - 1;
  double x2 = s.x1 - (s.x1 - s.x0) * G1[k] / (G1[k] - R.ALPHA * G0[k]);
  if (std::fabs(x2 - s.x0) < s.hmin) {
    if (std::fabs(s.x1 - s.x0) > 10.0 * s.hmin)
      x2 = s.x0 + 0.1 * (s.x1 - s.x0);
    else if (std::fabs(x2 - s.x0) < 0.5 * s.hmin)
      x2 = s.x0 + std::copysign(0.5 * s.hmin, s.x1 - s.x0);
  }
  if (std::fabs(x2 - R.TOUTC) < s.tol2 && s.tol2 < 0.5 * s.hmin) x2 = R.TOUTC;
  R.X2 = x2;
  *X = x2;
  *JFLAG = rootAskG;
  return 0;
}

int RPDOC4(const int* JOB, ModelCallControl* ctrl, IntegratorIndicators G, const int* NEQ,
           double* Y, const double* YH, const int* NYH, double* G0, double* G1, double* GX,
           const int* JCROSS, int* JROOT, int* IRT, double* RPAR, int* IPAR) {
  const int n = *NEQ, ng = R.NGC;
  const double* yh2 = YH + *NYH;
  const int k0 = 0;
  auto failed = []() { return methodFail("RPDOC4", nullptr); };
  auto anyZero = [ng](const double* g) {
    for (int i = 0; i < ng; ++i)
      if (std::fabs(g[i]) <= 0.0) return true;
    return false;
  };
  *IRT = 0;
  for (int i = 0; i < ng; ++i) JROOT[i] = 0;
  const double hming = (std::fabs(S.TN) + std::fabs(S.H)) * S.UROUND * 100.0;

  if (*JOB == 1) {
    R.T0 = S.TN;
    if (G(ctrl, &R.T0, Y, G0, RPAR, IPAR) != 0) return failed();
    R.NGE = 1;
    if (!anyZero(G0)) return 0;
    // a zero at the start: look just beyond it
    const double temp1 = std::copysign(hming, S.H);
    R.T0 += temp1;
    const double temp2 = temp1 / S.H;
    for (int i = 0; i < n; ++i) Y[i] += temp2 * yh2[i];
    if (G(ctrl, &R.T0, Y, G0, RPAR, IPAR) != 0) return failed();
    R.NGE += 1;
    if (anyZero(G0)) *IRT = -1;
    return 0;
  }

  if (*JOB == 2) {
    if (R.IRFND != 0) {
      // after a root: start the next search just beyond it
      if (RPDOZ3(&R.T0, &k0, YH, NYH, Y) != 0) return failed();
      if (G(ctrl, &R.T0, Y, G0, RPAR, IPAR) != 0) return failed();
      R.NGE += 1;
      if (anyZero(G0)) {
        const double temp1 = std::copysign(hming, S.H);
        R.T0 += temp1;
        if ((R.T0 - S.TN) * S.H < 0.0) {
          if (RPDOZ3(&R.T0, &k0, YH, NYH, Y) != 0) return failed();
        } else {
          const double temp2 = temp1 / S.H;
          for (int i = 0; i < n; ++i) Y[i] += temp2 * yh2[i];
        }
        if (G(ctrl, &R.T0, Y, G0, RPAR, IPAR) != 0) return failed();
        R.NGE += 1;
        bool zroot = false;
        for (int i = 0; i < ng; ++i)
          if (std::fabs(G0[i]) <= 0.0) {
            JROOT[i] = 1;
            zroot = true;
          }
        if (zroot) {
          *IRT = 1;
          return 0;
        }
      }
    }
    if (S.TN == R.TLAST) return 0;
  }

  // JOB 3 and the rest of JOB 2: search [T0, T1], T1 = TN or TOUTC.
  double t1;
  const bool oneStep = R.ITASKC == 2 || R.ITASKC == 3 || R.ITASKC == 5;
  if (oneStep || (R.TOUTC - S.TN) * S.H >= 0.0) {
    t1 = S.TN;
    std::memcpy(Y, YH, sizeof(double) * n);
  } else {
    t1 = R.TOUTC;
    if ((t1 - R.T0) * S.H <= 0.0) return 0;
    if (RPDOZ3(&t1, &k0, YH, NYH, Y) != 0) return failed();
  }
  if (G(ctrl, &t1, Y, G1, RPAR, IPAR) != 0) return failed();
  R.NGE += 1;
  RootSearch s{R.T0,  t1, hming, 3.0 * S.UROUND * std::fmax(std::fabs(S.TN), std::fabs(R.TOUTC)),
               false, 0};
  int jflag = 0;
  double x = 0.0;
  for (;;) {
    lsodarRootSearch(ng, s, &jflag, G0, G1, GX, &x, JCROSS, JROOT);
    if (jflag > rootAskG) break;
    if (RPDOZ3(&x, &k0, YH, NYH, Y) != 0) return failed();
    if (G(ctrl, &x, Y, GX, RPAR, IPAR) != 0) return failed();
    R.NGE += 1;
  }
  R.T0 = x;
  std::memcpy(G0, GX, sizeof(double) * ng);
  if (jflag == rootNone) return 0;
  if (RPDOZ3(&x, &k0, YH, NYH, Y) != 0) return failed();
  *IRT = 1;
  return 0;
}

int RPDOC1(IntegratorRhs F, const int* NEQ, double* T, double* Y, const double* TOUT,
           IntegratorInfo* INFO, double* RTOL, double* ATOL, IntegratorSettings* SETTINGS,
           IntegratorStatistics* STATS, int* IDID, double* RWORK, const int* LRW, int* IWORK,
           const int* LIW, double* RPAR, int* IPAR, IntegratorOdeJacobian JAC,
           IntegratorIndicators G, const int* NG, const int* JCROSS, int* JROOT) {
  return multistepDriver(multistepLsodar, F, NEQ, T, Y, TOUT, INFO, RTOL, ATOL, SETTINGS, STATS,
                         IDID, RWORK, LRW, IWORK, LIW, RPAR, IPAR, JAC, G, NG, JCROSS, JROOT);
}
