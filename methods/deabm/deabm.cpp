// DEABM (method 1, and the method for any number the driver does not know):
// the variable-order (1 to 12), variable-step Adams-Bashforth-Moulton
// predictor-corrector code of Shampine and Gordon in its DDEABM form, for
// non-stiff ODEs, with output by interpolation.
//
// Routines: RPDOA1 (the entry: work-array checks, the no-progress check and
// the results), RPDOA2 (the integration loop of DDES: argument checks,
// output by interpolation, the step budget, the stiffness suspicion, the
// tolerance increase, the stop time), the interpolation (DINTP), RPDOA4 (the
// step, DSTEPS), RPDOA5 (the starting step, DHSTRT) and the maximum norm
// (DHVNRM).
//
// RWORK (1-based, n = NEQ), 130 + 21n doubles:
//   | TSTOP 1 | H 11 | EPS 12 (tolerance factor) | X 13 (internal time) |
//   | YPOUT 21 .. 20+n | TSTAR 21+n (T of the last call) |
//   | YP, YY, WT, P: n each | PHI: 16n | ALPHA, BETA, PSI, V, W: 12 each |
//   | SIG, G: 13 each | GI: 11 | XOLD, HOLD, TOLD, DELSGN, TWOU, FOURU |
// IWORK (1-based), 50 integers:
//   | IV 1..10 | IVC 11 | KGI 12 | KPREV 13 | KORD 14 | KOLD 15 | NS 16 |
//   | INIT 17 | KSTEPS 18 | KLE4 19 | NFE 20 | START 21 | PHASE1 22 |
//   | NORND 23 | STIFF 24 | INTOUT 25 (+1 true, -1 false) | NSTEP 26 |
//   | failed steps 27 | 28..50 unused |
#include <cmath>

#include "methods/common/methodcommon.h"
#include "methods/method.h"
#include "methods/services.h"

namespace {

// RWORK positions (1-based) of the scalars.
enum { kRwTstop = 1, kRwH = 11, kRwEps = 12, kRwX = 13, kRwYpout = 21 };

// The scalars behind GI (11 elements), as 1-based places of GI.
enum { kGiXold = 12, kGiHold, kGiTold, kGiDelsgn, kGiTwou, kGiFouru };

// IWORK positions (1-based).
enum {
  kIwIv = 1,
  kIwIvc = 11,
  kIwKgi = 12,
  kIwKprev = 13,
  kIwKord = 14,
  kIwKold = 15,
  kIwNs = 16,
  kIwInit = 17,
  kIwKsteps = 18,
  kIwKle4 = 19,
  kIwNfe = 20,
  kIwStart = 21,
  kIwPhase1 = 22,
  kIwNornd = 23,
  kIwStiff = 24,
  kIwIntout = 25,
  kIwNstep = 26,
  kIwFailed = 27,
  kDeabmLiw = 50
};

enum { kMaxSteps = 500, kMaxStalledCalls = 5 };

int lengthReal(int n) { return 130 + 21 * n; }

// Calls that ended at the time they started from, over all integrations of
// the run (the work arrays cannot hold it: the driver may hand in others).
struct DeabmProcessState {
  int stalledCalls;
};
DeabmProcessState deabmState = {0};

// The arrays and scalars of one integration, laid over RWORK and IWORK. The
// small arrays are 1-based views: element k of ALPHA is alpha[k], and IV(k)
// = iv[k] is IWORK(kIwIv + k - 1).
struct Deabm {
  IntegratorRhs F;
  int n;
  double* RPAR;
  int* IPAR;
  double *ypout, *yp, *yy, *wt, *p, *phiBase;
  double *alpha, *beta, *psi, *v, *w, *sig, *g, *gi;
  double &tstop, &h, &eps, &x, &tstar, &xold, &hold, &told, &delsgn, &twou, &fouru;
  int *iv, &ivc, &kgi, &kprev, &kord, &kold, &ns, &init, &ksteps, &kle4, &nfe, &nstep, &failed;
  bool start = false, phase1 = false, nornd = false, stiff = false, intout = false;

  Deabm(double* rw, int* iw, int neq)
      : n(neq),
        ypout(rw + kRwYpout - 1),
        yp(ypout + neq + 1),
        yy(yp + neq),
        wt(yy + neq),
        p(wt + neq),
        phiBase(p + neq),
        alpha(phiBase + 16 * neq - 1),
        beta(alpha + 12),
        psi(beta + 12),
        v(psi + 12),
        w(v + 12),
        sig(w + 12),
        g(sig + 13),
        gi(g + 13),
        tstop(rw[kRwTstop - 1]),
        h(rw[kRwH - 1]),
        eps(rw[kRwEps - 1]),
        x(rw[kRwX - 1]),
        tstar(rw[kRwYpout - 1 + neq]),
        xold(gi[kGiXold]),
        hold(gi[kGiHold]),
        told(gi[kGiTold]),
        delsgn(gi[kGiDelsgn]),
        twou(gi[kGiTwou]),
        fouru(gi[kGiFouru]),
        iv(iw + kIwIv - 2),
        ivc(iw[kIwIvc - 1]),
        kgi(iw[kIwKgi - 1]),
        kprev(iw[kIwKprev - 1]),
        kord(iw[kIwKord - 1]),
        kold(iw[kIwKold - 1]),
        ns(iw[kIwNs - 1]),
        init(iw[kIwInit - 1]),
        ksteps(iw[kIwKsteps - 1]),
        kle4(iw[kIwKle4 - 1]),
        nfe(iw[kIwNfe - 1]),
        nstep(iw[kIwNstep - 1]),
        failed(iw[kIwFailed - 1]) {}

  // PHI(l, i), l = 1..n, i = 1..16.
  double& phi(int l, int i) { return phiBase[(l - 1) + (i - 1) * n]; }
  double* column(int i) { return phiBase + (i - 1) * n; }

  int eval(double t, const double* y, double* f) {
    ModelCallControl ctrl = {0, 0, 0};
    ++nfe;
    return F(&ctrl, &t, y, f, RPAR, IPAR);
  }
};

// The maximum norm of V(1..n); 0 for n <= 0.
double deabmNorm(const double* v, int n) {
  double r = 0.0;
  for (int k = 0; k < n; ++k) r = std::fmax(r, std::fabs(v[k]));
  return r;
}

// RPDOA5 (DHSTRT): a starting step for a method of order MORDER from A
// towards B, from bounds on the first and second derivative of the solution
// (the latter from a difference estimate of df/dx and of the local Lipschitz
// constant), and the error tolerances ETOL. SPY, PV, YP, SF: work vectors.
// Returns 0, or 1 after a failed evaluation.
int RPDOA5(Deabm& s, double a, double b, const double* y, const double* yprime, const double* etol,
           int morder, double small, double big, double* spy, double* pv, double* yp, double* sf,
           double* hOut) {
  const int n = s.n;
  const double dx = b - a;
  const double absdx = std::fabs(dx);
  const double relper = std::pow(small, 0.375);

  // df/dx bound and a first bound on f.
  double da = std::copysign(
      std::fmax(std::fmin(relper * std::fabs(a), absdx), 100.0 * small * std::fabs(a)), dx);
  if (da == 0.0) da = relper * dx;
  if (s.eval(a + da, y, sf) != 0) return 1;
  for (int j = 0; j < n; ++j) yp[j] = sf[j] - yprime[j];
  double delf = deabmNorm(yp, n);
  double dfdxb = big;
  if (delf < big * std::fabs(da)) dfdxb = delf / std::fabs(da);
  double fbnd = deabmNorm(sf, n);

  // Local Lipschitz constant by up to three difference estimates.
  double dely = relper * deabmNorm(y, n);
  if (dely == 0.0) dely = relper;
  dely = std::copysign(dely, dx);
  delf = deabmNorm(yprime, n);
  fbnd = std::fmax(fbnd, delf);
  if (delf != 0.0) {
    for (int j = 0; j < n; ++j) {
      spy[j] = yprime[j];
      yp[j] = yprime[j];
    }
  } else {
    for (int j = 0; j < n; ++j) {
      spy[j] = 0.0;
      yp[j] = 1.0;
    }
    delf = deabmNorm(yp, n);
  }
  double dfdub = 0.0;
  const int lk = n + 1 < 3 ? n + 1 : 3;
  bool overflow = false;
  for (int k = 1; k <= lk; ++k) {
    for (int j = 0; j < n; ++j) pv[j] = y[j] + dely * (yp[j] / delf);
    if (k == 2) {
      if (s.eval(a + da, pv, yp) != 0) return 1;
      for (int j = 0; j < n; ++j) pv[j] = yp[j] - sf[j];
    } else {
      if (s.eval(a, pv, yp) != 0) return 1;
      for (int j = 0; j < n; ++j) pv[j] = yp[j] - yprime[j];
    }
    fbnd = std::fmax(fbnd, deabmNorm(yp, n));
    delf = deabmNorm(pv, n);
    if (delf >= big * std::fabs(dely)) {
      overflow = true;
      break;
    }
    dfdub = std::fmax(dfdub, delf / std::fabs(dely));
    if (k == lk) break;
    if (delf == 0.0) delf = 1.0;
    for (int j = 0; j < n; ++j) {
      double dy;
      if (k == 2) {
        dy = y[j];
        if (dy == 0.0) dy = dely / relper;
      } else {
        dy = std::fabs(pv[j]);
        if (dy == 0.0) dy = delf;
      }
      if (spy[j] == 0.0) spy[j] = yp[j];
      if (spy[j] != 0.0) dy = std::copysign(dy, spy[j]);
      yp[j] = dy;
    }
    delf = deabmNorm(yp, n);
  }
  if (overflow) dfdub = big;

  const double ydpb = dfdxb + dfdub * fbnd;

  // A tolerance in the middle of the range of the error tolerances.
  double tolmin = big, tolsum = 0.0;
  for (int k = 0; k < n; ++k) {
    const double tolexp = std::log10(etol[k]);
    tolmin = std::fmin(tolmin, tolexp);
    tolsum += tolexp;
  }
  const double tolp = std::pow(10.0, 0.5 * (tolsum / n + tolmin) / (morder + 1));

  double hh = absdx;
  if (ydpb == 0.0 && fbnd == 0.0) {
    if (tolp < 1.0) hh = absdx * tolp;
  } else if (ydpb == 0.0) {
    if (tolp < fbnd * absdx) hh = tolp / fbnd;
  } else {
    const double srydpb = std::sqrt(0.5 * ydpb);
    if (tolp < srydpb * absdx) hh = tolp / srydpb;
  }
  if (hh * dfdub > 1.0) hh = 1.0 / dfdub;
  hh = std::fmax(hh, 100.0 * small * std::fabs(a));
  if (hh == 0.0) hh = small * std::fabs(b);
  *hOut = std::copysign(hh, dx);
  return 0;
}

// The quantities of one step of RPDOA4 that its parts share: the orders
// around K, the error estimates at orders K-2..K+1, the order suggested by
// them, and the tolerance and round-off levels of the step.
struct DeabmStep {
  int kp1, kp2, km1, km2, nsp1;
  int knew;
  int ifail;
  double p5eps, round, absh;
  double erkm2, erkm1, erk, err;
};

// 2^k and the error constants of the orders, 1-based (element 0 unused).
const double kTwo[14] = {0,     2.0,   4.0,   8.0,    16.0,   32.0,   64.0,
                         128.0, 256.0, 512.0, 1024.0, 2048.0, 4096.0, 8192.0};
const double kGstr[14] = {0,      0.5,     0.0833,  0.0417,  0.0264,  0.0188,  0.0143,
                          0.0114, 0.00936, 0.00789, 0.00679, 0.00592, 0.00524, 0.00468};

// Block 0 of RPDOA4: the step and the tolerance against the machine
// precision (false with CRASH set, H or EPS then acceptable), and on the
// first step the differences, the starting step and the round-off control.
// Returns 0, or 1 after a failed evaluation.
int deabmStepStart(Deabm& s, DeabmStep& d, bool* crash) {
  const int n = s.n;
  const double* y = s.yy;
  const double* wt = s.wt;
  *crash = true;
  if (std::fabs(s.h) < s.fouru * std::fabs(s.x)) {
    s.h = std::copysign(s.fouru * std::fabs(s.x), s.h);
    return 0;
  }
  d.p5eps = 0.5 * s.eps;
  d.round = 0.0;
  for (int l = 0; l < n; ++l) d.round += (y[l] / wt[l]) * (y[l] / wt[l]);
  d.round = s.twou * std::sqrt(d.round);
  if (d.p5eps < d.round) {
    s.eps = 2.0 * d.round * (1.0 + s.fouru);
    return 0;
  }
  *crash = false;
  s.g[1] = 1.0;
  s.g[2] = 0.5;
  s.sig[1] = 1.0;
  if (!s.start) return 0;
  // YP holds f at the start (evaluated by the loop).
  for (int l = 1; l <= n; ++l) {
    s.phi(l, 1) = s.yp[l - 1];
    s.phi(l, 2) = 0.0;
  }
  double hs = 0.0;
  if (RPDOA5(s, s.x, s.x + s.h, y, s.yp, wt, 1, machineConstants.UROUND, machineConstants.BIG,
             s.column(3), s.column(4), s.column(5), s.column(6), &hs) != 0)
    return 1;
  s.h = hs;
  s.hold = 0.0;
  s.kord = 1;
  s.kold = 0;
  s.kprev = 0;
  s.start = false;
  s.phase1 = true;
  s.nornd = true;
  if (d.p5eps <= 100.0 * d.round) {
    s.nornd = false;
    for (int l = 1; l <= n; ++l) s.phi(l, 15) = 0.0;
  }
  return 0;
}

// Block 1, part of V and W: the g coefficients after an order or step
// change (NS > 1), updating V from the previous step.
void deabmUpdateVW(Deabm& s, const DeabmStep& d) {
  const int k = s.kord, ns = s.ns;
  double* v = s.v;
  double* w = s.w;
  double* alpha = s.alpha;
  if (k > s.kprev) {
    // The order was raised: update the diagonal part of V.
    int jv;
    if (s.ivc != 0) {
      jv = d.kp1 - s.iv[s.ivc];
      s.ivc = s.ivc - 1;
    } else {
      jv = 1;
      v[k] = 1.0 / (k * d.kp1);
      w[k] = v[k];
      if (k == 2) {
        s.kgi = 1;
        s.gi[1] = w[2];
      }
    }
    const int nsm2 = ns - 2;
    if (nsm2 >= jv) {
      int i = 0;
      for (int j = jv; j <= nsm2; ++j) {
        i = k - j;
        v[i] = v[i] - alpha[j + 1] * v[i + 1];
        w[i] = v[i];
      }
      if (i == 2) {
        s.kgi = ns - 1;
        s.gi[s.kgi] = w[2];
      }
    }
  }
  const int limit1 = d.kp1 - ns;
  const double temp5 = alpha[ns];
  for (int iq = 1; iq <= limit1; ++iq) {
    v[iq] = v[iq] - temp5 * v[iq + 1];
    w[iq] = v[iq];
  }
  s.g[d.nsp1] = w[1];
  if (limit1 != 1) {
    s.kgi = ns;
    s.gi[s.kgi] = w[2];
  }
  w[limit1 + 1] = v[limit1 + 1];
  if (k < s.kold) {
    s.ivc = s.ivc + 1;
    s.iv[s.ivc] = limit1 + 2;
  }
}

// Block 1 of RPDOA4: the coefficients of this step (psi, alpha, beta, sig
// and g); those that do not change with an unchanged step are not
// recomputed.
void deabmCoefficients(Deabm& s, DeabmStep& d) {
  const int k = s.kord;
  const double h = s.h;
  int& ns = s.ns;
  double* psi = s.psi;
  double* alpha = s.alpha;
  double* beta = s.beta;
  double* sig = s.sig;
  double* v = s.v;
  double* w = s.w;
  d.kp1 = k + 1;
  d.kp2 = k + 2;
  d.km1 = k - 1;
  d.km2 = k - 2;
  if (h != s.hold) ns = 0;
  if (ns <= s.kold) ns = ns + 1;
  d.nsp1 = ns + 1;
  if (k < ns) return;
  beta[ns] = 1.0;
  alpha[ns] = 1.0 / ns;
  double temp1 = h * ns;
  sig[d.nsp1] = 1.0;
  for (int i = d.nsp1; i <= k; ++i) {
    const int im1 = i - 1;
    const double temp2 = psi[im1];
    psi[im1] = temp1;
    beta[i] = beta[im1] * psi[im1] / temp2;
    temp1 = temp2 + h;
    alpha[i] = h / temp1;
    sig[i + 1] = i * alpha[i] * sig[i];
  }
  psi[k] = temp1;

  // The g coefficients: V and W first.
  if (ns <= 1) {
    for (int iq = 1; iq <= k; ++iq) {
      v[iq] = 1.0 / (iq * (iq + 1));
      w[iq] = v[iq];
    }
    s.ivc = 0;
    s.kgi = 0;
    if (k != 1) {
      s.kgi = 1;
      s.gi[1] = w[2];
    }
  } else {
    deabmUpdateVW(s, d);
  }
  // The g coefficients in the work vector W.
  s.kprev = k;
  for (int i = ns + 2; i <= d.kp1; ++i) {
    const int limit2 = d.kp2 - i;
    const double temp6 = alpha[i - 1];
    for (int iq = 1; iq <= limit2; ++iq) w[iq] = w[iq] - temp6 * w[iq + 1];
    s.g[i] = w[1];
  }
}

// Block 2 of RPDOA4: predict, evaluate at the prediction and estimate the
// errors at orders k, k-1, k-2 as if the step had been constant; KNEW the
// order they suggest. Returns 0, or 1 after a failed evaluation.
int deabmPredict(Deabm& s, DeabmStep& d) {
  const int n = s.n, k = s.kord, kp1 = d.kp1, kp2 = d.kp2, km1 = d.km1, km2 = d.km2;
  const double h = s.h;
  double* y = s.yy;
  double* p = s.p;
  const double* wt = s.wt;
  s.ksteps = s.ksteps + 1;
  for (int i = d.nsp1; i <= k; ++i) {
    const double temp1 = s.beta[i];
    double* c = s.column(i);
    for (int l = 0; l < n; ++l) c[l] = temp1 * c[l];
  }
  for (int l = 1; l <= n; ++l) {
    s.phi(l, kp2) = s.phi(l, kp1);
    s.phi(l, kp1) = 0.0;
    p[l - 1] = 0.0;
  }
  for (int j = 1; j <= k; ++j) {
    const int i = kp1 - j;
    const int ip1 = i + 1;
    const double temp2 = s.g[i];
    for (int l = 1; l <= n; ++l) {
      p[l - 1] = p[l - 1] + temp2 * s.phi(l, i);
      s.phi(l, i) = s.phi(l, i) + s.phi(l, ip1);
    }
  }
  if (s.nornd) {
    for (int l = 0; l < n; ++l) p[l] = y[l] + h * p[l];
  } else {
    for (int l = 1; l <= n; ++l) {
      const double tau = h * p[l - 1] - s.phi(l, 15);
      p[l - 1] = y[l - 1] + tau;
      s.phi(l, 16) = (p[l - 1] - y[l - 1]) - tau;
    }
  }
  s.xold = s.x;
  s.x = s.x + h;
  d.absh = std::fabs(h);
  if (s.eval(s.x, p, s.yp) != 0) return 1;

  double erkm2 = 0.0, erkm1 = 0.0, erk = 0.0;
  for (int l = 1; l <= n; ++l) {
    const double temp3 = 1.0 / wt[l - 1];
    const double temp4 = s.yp[l - 1] - s.phi(l, 1);
    if (km2 > 0) erkm2 += ((s.phi(l, km1) + temp4) * temp3) * ((s.phi(l, km1) + temp4) * temp3);
    if (km2 >= 0) erkm1 += ((s.phi(l, k) + temp4) * temp3) * ((s.phi(l, k) + temp4) * temp3);
    erk += (temp4 * temp3) * (temp4 * temp3);
  }
  if (km2 > 0) erkm2 = d.absh * s.sig[km1] * kGstr[km2] * std::sqrt(erkm2);
  if (km2 >= 0) erkm1 = d.absh * s.sig[k] * kGstr[km1] * std::sqrt(erkm1);
  const double temp5 = d.absh * std::sqrt(erk);
  d.err = temp5 * (s.g[k] - s.g[kp1]);
  d.erk = temp5 * s.sig[kp1] * kGstr[k];
  d.erkm1 = erkm1;
  d.erkm2 = erkm2;
  d.knew = k;
  if (km2 > 0) {
    if (std::fmax(erkm1, erkm2) <= d.erk) d.knew = km1;
  } else if (km2 == 0) {
    if (erkm1 <= 0.5 * d.erk) d.knew = km1;
  }
  return 0;
}

// Block 3 of RPDOA4: the step failed. Restore X, PHI and PSI; on the third
// failure in a row go to order one, after that use the optimal step. Returns
// 0 to try again, 1 with CRASH set when the step became too small for the
// machine precision (EPS doubled), -1 when the error is not a number.
int deabmStepFailed(Deabm& s, DeabmStep& d, bool* crash) {
  const int n = s.n, k = s.kord;
  double& h = s.h;
  s.phase1 = false;
  ++s.failed;
  s.x = s.xold;
  for (int i = 1; i <= k; ++i) {
    const double temp1 = 1.0 / s.beta[i];
    const int ip1 = i + 1;
    for (int l = 1; l <= n; ++l) s.phi(l, i) = temp1 * (s.phi(l, i) - s.phi(l, ip1));
  }
  for (int i = 2; i <= k; ++i) s.psi[i - 1] = s.psi[i] - h;
  ++d.ifail;
  double temp2 = 0.5;
  if (d.ifail > 3 && d.p5eps < 0.25 * d.erk) temp2 = std::sqrt(d.p5eps / d.erk);
  if (d.ifail >= 3) d.knew = 1;
  h = temp2 * h;
  s.kord = d.knew;
  s.ns = 0;
  if (std::fabs(h) >= s.fouru * std::fabs(s.x)) return 0;
  // An error estimate that is not a number (the model returned NaN) fails
  // at every step size and every tolerance: raising the tolerance would
  // only repeat this call for ever. The call ends as after a failed
  // evaluation.
  if (std::isnan(d.err)) return -1;
  *crash = true;
  h = std::copysign(s.fouru * std::fabs(s.x), h);
  s.eps = s.eps + s.eps;
  return 1;
}

// Block 4 of RPDOA4, first part: the step succeeded. Correct, evaluate at
// the corrected solution and update the differences. Returns 0, or 1 after
// a failed evaluation.
int deabmCorrect(Deabm& s, const DeabmStep& d) {
  const int n = s.n, k = s.kord, kp1 = d.kp1, kp2 = d.kp2;
  double* y = s.yy;
  double* p = s.p;
  const double* yp = s.yp;
  s.kold = k;
  s.hold = s.h;
  const double temp1 = s.h * s.g[kp1];
  if (s.nornd) {
    for (int l = 1; l <= n; ++l) {
      const double temp3 = y[l - 1];
      y[l - 1] = p[l - 1] + temp1 * (yp[l - 1] - s.phi(l, 1));
      p[l - 1] = temp3;
    }
  } else {
    for (int l = 1; l <= n; ++l) {
      const double temp3 = y[l - 1];
      const double rho = temp1 * (yp[l - 1] - s.phi(l, 1)) - s.phi(l, 16);
      y[l - 1] = p[l - 1] + rho;
      s.phi(l, 15) = (y[l - 1] - p[l - 1]) - rho;
      p[l - 1] = temp3;
    }
  }
  if (s.eval(s.x, y, s.yp) != 0) return 1;
  ++s.nstep;
  for (int l = 1; l <= n; ++l) {
    s.phi(l, kp1) = yp[l - 1] - s.phi(l, 1);
    s.phi(l, kp2) = s.phi(l, kp1) - s.phi(l, kp2);
  }
  for (int i = 1; i <= k; ++i)
    for (int l = 1; l <= n; ++l) s.phi(l, i) = s.phi(l, i) + s.phi(l, kp1);
  return 0;
}

// Block 4 of RPDOA4, second part: the order and the step of the next step.
void deabmNextOrderAndStep(Deabm& s, DeabmStep& d) {
  const int n = s.n, kp1 = d.kp1, kp2 = d.kp2, km1 = d.km1;
  int& k = s.kord;
  double& h = s.h;
  double erk = d.erk;
  double erkp1 = 0.0;
  if (d.knew == km1 || k == 12) s.phase1 = false;
  enum { RAISE, LOWER, KEEP } decision = KEEP;
  if (s.phase1) {
    decision = RAISE;
  } else if (d.knew == km1) {
    decision = LOWER;
  } else if (kp1 <= s.ns) {
    for (int l = 1; l <= n; ++l)
      erkp1 += (s.phi(l, kp2) / s.wt[l - 1]) * (s.phi(l, kp2) / s.wt[l - 1]);
    erkp1 = d.absh * kGstr[kp1] * std::sqrt(erkp1);
    if (k <= 1) {
      decision = erkp1 >= 0.5 * erk ? KEEP : RAISE;
    } else if (d.erkm1 <= std::fmin(erk, erkp1)) {
      decision = LOWER;
    } else if (erkp1 >= erk || k == 12) {
      decision = KEEP;
    } else {
      decision = RAISE;
    }
  }
  if (decision == RAISE) {
    k = kp1;
    erk = erkp1;
  } else if (decision == LOWER) {
    k = km1;
    erk = d.erkm1;
  }

  double hnew = h + h;
  if (!s.phase1 && d.p5eps < erk * kTwo[k + 1]) {
    hnew = h;
    if (d.p5eps < erk) {
      const double r = std::pow(d.p5eps / erk, 1.0 / (k + 1));
      hnew = d.absh * std::fmax(0.5, std::fmin(0.9, r));
      hnew = std::copysign(std::fmax(hnew, s.fouru * std::fabs(s.x)), h);
    }
  }
  h = hnew;
}

// RPDOA4 (DSTEPS): one step of the Adams code from X with the step H and
// the order K, on Y (YY of the loop), with the error tolerance EPS and the
// weights WT. On return X, Y, H, K and the differences are advanced, or
// CRASH is set when the step or the tolerance is too small for the machine
// precision (H or EPS then hold acceptable values). Returns 0, or 1 after
// a failed evaluation or an error estimate that stays NaN down to the
// smallest step.
int RPDOA4(Deabm& s, bool* crash) {
  DeabmStep d = {};
  if (deabmStepStart(s, d, crash) != 0) return 1;
  if (*crash) return 0;
  for (;;) {
    deabmCoefficients(s, d);
    if (deabmPredict(s, d) != 0) return 1;
    if (d.err <= s.eps) break;
    const int r = deabmStepFailed(s, d, crash);
    if (r < 0) return 1;
    if (r > 0) return 0;
  }
  if (deabmCorrect(s, d) != 0) return 1;
  deabmNextOrderAndStep(s, d);
  return 0;
}

// The interpolation (DINTP): the solution YOUT and its derivative YPOUT at
// XOUT from the differences of the last step (from XOLD with the solution
// OY to X with Y), consistent with the corrector of that step.
void deabmInterpolate(Deabm& s, double xout, double* yout, double* ypout) {
  const int n = s.n;
  const int kold = s.kold;
  const double* og = s.g;
  const double* ow = s.w;
  const double* oy = s.p;
  const double* alpha = s.alpha;
  const int kp1 = kold + 1;
  const int kp2 = kold + 2;
  const double hi = xout - s.xold;
  const double h = s.x - s.xold;
  const double xi = hi / h;
  const double xim1 = xi - 1.0;

  double g[14], c[14], w[14];
  double xiq = xi;
  double temp1 = 1.0;
  for (int iq = 1; iq <= kp1; ++iq) {
    xiq = xi * xiq;
    temp1 = iq * (iq + 1);
    w[iq] = xiq / temp1;
  }
  // The double integral term.
  double gdi;
  if (kold <= s.kgi) {
    gdi = s.gi[kold];
  } else {
    int m;
    if (s.ivc > 0) {
      const int iw = s.iv[s.ivc];
      gdi = ow[iw];
      m = kold - iw + 3;
    } else {
      gdi = 1.0 / temp1;
      m = 2;
    }
    for (int i = m; i <= kold; ++i) gdi = ow[kp2 - i] - alpha[i] * gdi;
  }
  g[1] = xi;
  g[2] = 0.5 * xi * xi;
  c[1] = 1.0;
  c[2] = xi;
  for (int i = 2; i <= kold; ++i) {
    const double alp = alpha[i];
    const double gamma = 1.0 + xim1 * alp;
    const int l = kp2 - i;
    for (int jq = 1; jq <= l; ++jq) w[jq] = gamma * w[jq] - alp * w[jq + 1];
    g[i + 1] = w[1];
    c[i + 1] = gamma * c[i];
  }
  const double sigma = (w[2] - xim1 * w[1]) / gdi;
  const double rmu = xim1 * c[kp1] / gdi;
  const double hmu = rmu / h;
  for (int l = 0; l < n; ++l) {
    yout[l] = 0.0;
    ypout[l] = 0.0;
  }
  for (int j = 1; j <= kold; ++j) {
    const int i = kp2 - j;
    const double gdif = og[i] - og[i - 1];
    const double temp2 = (g[i] - g[i - 1]) - sigma * gdif;
    const double temp3 = (c[i] - c[i - 1]) + rmu * gdif;
    for (int l = 1; l <= n; ++l) {
      yout[l - 1] += temp2 * s.phi(l, i);
      ypout[l - 1] += temp3 * s.phi(l, i);
    }
  }
  for (int l = 1; l <= n; ++l) {
    yout[l - 1] = ((1.0 - sigma) * oy[l - 1] + sigma * s.yy[l - 1]) +
                  h * (yout[l - 1] + (g[1] - sigma * og[1]) * s.phi(l, 1));
    ypout[l - 1] =
        hmu * (oy[l - 1] - s.yy[l - 1]) + (ypout[l - 1] + (c[1] + rmu * og[1]) * s.phi(l, 1));
  }
}

int refuse(int number, const double* reals, const int* ints, IntegratorInfo* INFO, bool fromLoop) {
  rpderr_(&number, reals, ints);
  if (fromLoop) msgErrorTrace("RPDOA2", 6);
  return methodFail("RPDOA1", INFO);
}

int evaluationFailed(IntegratorInfo* INFO) {
  msgErrorTrace("RPDOA2", 6);
  return methodFail("RPDOA1", INFO);
}

// The checks of RPDOA2 before anything is set up: the error state, the
// INFO flags, NEQ. Returns 0, or 1 after a refusal.
int deabmCheckFlags(Deabm& s, double* T, IntegratorInfo* INFO) {
  if (INFO->at(INFO_START) == -1) return refuse(RPDERR_ERROR_STATE, T, nullptr, INFO, true);
  static const int flags[] = {INFO_START, INFO_VECTOR_TOL, INFO_ONE_STEP, INFO_TSTOP,
                              INFO_STEP_EVENTS};
  if (!methodInfoFlagsValid(INFO, flags, 5))
    return refuse(RPDERR_INFO_NOT_0_OR_1, nullptr, nullptr, INFO, true);
  if (s.n < 1) return refuse(RPDERR_NEQ, nullptr, &s.n, INFO, true);
  return 0;
}

// The state of a first call (INFO(1) = 0), which then continues.
void deabmFirstCall(Deabm& s, IntegratorInfo* INFO) {
  const double u = machineConstants.UROUND;
  s.twou = 2.0 * u;
  s.fouru = 4.0 * u;
  s.init = 0;
  s.ksteps = 0;
  s.intout = false;
  s.stiff = false;
  s.kle4 = 0;
  s.start = true;
  s.phase1 = true;
  s.nornd = true;
  s.nfe = 0;
  s.nstep = 0;
  s.failed = 0;
  s.kord = 0;
  s.kold = 0;
  s.h = 0.0;
  s.hold = 0.0;
  s.eps = 1.0;
  INFO->at(INFO_START) = 1;
}

// The checks of the tolerances, the stop time and a continuation call.
// Returns 0, or 1 after a refusal.
int deabmCheckCall(Deabm& s, double* T, double tout, IntegratorInfo* INFO, const double* RTOL,
                   const double* ATOL) {
  const int ntol = INFO->at(INFO_VECTOR_TOL) == 1 ? s.n : 1;
  bool anyTolerance = false;
  for (int k = 0; k < ntol; ++k) {
    if (RTOL[k] < 0.0) return refuse(RPDERR_RTOL_NEGATIVE, nullptr, nullptr, INFO, true);
    if (ATOL[k] < 0.0) return refuse(RPDERR_ATOL_NEGATIVE, nullptr, nullptr, INFO, true);
    if (RTOL[k] + ATOL[k] > 0.0) anyTolerance = true;
  }
  if (!anyTolerance) return refuse(RPDERR_TOL_ALL_ZERO, nullptr, nullptr, INFO, true);
  if (INFO->at(INFO_TSTOP) == 1) {
    const double tstop = s.tstop;
    if ((tstop - *T) * (tout - *T) < 0.0) {
      const double reals[2] = {tstop, *T};
      return refuse(RPDERR_TSTOP_BEFORE_T, reals, nullptr, INFO, true);
    }
    // Stepping to a stop time before TOUT and extrapolating from there
    // would return a wrong solution at TOUT.
    if (std::fabs(tout - *T) > std::fabs(tstop - *T)) {
      const double reals[2] = {tstop, tout};
      return refuse(RPDERR_TSTOP_BEFORE_TOUT, reals, nullptr, INFO, true);
    }
  }
  if (s.init != 0) {
    if (*T == tout) return refuse(RPDERR_TOUT_EQUALS_T, T, nullptr, INFO, true);
    if (*T != s.told) {
      const double reals[2] = {s.told, *T};
      return refuse(RPDERR_T_CHANGED, reals, nullptr, INFO, true);
    }
    if (s.init != 1 && s.delsgn * (tout - *T) < 0.0)
      return refuse(RPDERR_DIRECTION_CHANGED, &tout, nullptr, INFO, true);
  }
  return 0;
}

// The current internal solution as the result of the call, with IDID.
int deabmReturnInternal(Deabm& s, double* T, double* Y, IntegratorInfo* INFO, int* IDID, int idid) {
  *IDID = idid;
  for (int l = 0; l < s.n; ++l) {
    Y[l] = s.yy[l];
    s.ypout[l] = s.yp[l];
  }
  *T = s.x;
  s.told = *T;
  s.intout = false;
  if (idid < 0) INFO->at(INFO_START) = -1;
  return 0;
}

// The loop of DDES from the internal state towards TOUT: output by
// interpolation, extrapolation at a stop time, the step budget, the error
// weights, one step, the stiffness suspicion, the step-event poll. Returns
// 0 with IDID set, or 1 after a failed evaluation.
int deabmLoop(Deabm& s, double* T, double* Y, double tout, IntegratorInfo* INFO, double* RTOL,
              double* ATOL, int* IDID) {
  const int n = s.n;
  const bool vector = INFO->at(INFO_VECTOR_TOL) == 1;
  const int ntol = vector ? n : 1;
  s.ksteps = 0;
  const double absdel = std::fabs(tout - *T);
  for (;;) {
    // Already past the output point: interpolate.
    if (std::fabs(s.x - *T) >= absdel) {
      deabmInterpolate(s, tout, Y, s.ypout);
      *IDID = IDID_TOUT;
      if (s.x == tout) {
        *IDID = IDID_TSTOP;
        s.intout = false;
      }
      *T = tout;
      s.told = *T;
      return 0;
    }
    // Not allowed past TSTOP and close enough to it: extrapolate.
    if (INFO->at(INFO_TSTOP) == 1 && std::fabs(s.tstop - s.x) < s.fouru * std::fabs(s.x)) {
      const double dt = tout - s.x;
      for (int l = 0; l < n; ++l) Y[l] = s.yy[l] + dt * s.yp[l];
      if (s.eval(tout, Y, s.ypout) != 0) return evaluationFailed(INFO);
      *IDID = IDID_TOUT;
      *T = tout;
      s.told = *T;
      return 0;
    }
    if (INFO->at(INFO_ONE_STEP) == 1 && s.intout)
      return deabmReturnInternal(s, T, Y, INFO, IDID, IDID_STEP);

    if (s.ksteps > kMaxSteps) {
      s.ksteps = 0;
      int idid = IDID_MUCH_WORK;
      if (s.stiff) {
        idid = IDID_STIFF;
        s.stiff = false;
        s.kle4 = 0;
      }
      return deabmReturnInternal(s, T, Y, INFO, IDID, idid);
    }

    double ha = std::fabs(s.h);
    if (INFO->at(INFO_TSTOP) == 1) ha = std::fmin(ha, std::fabs(s.tstop - s.x));
    s.h = std::copysign(ha, s.h);
    s.eps = 1.0;
    for (int l = 0; l < n; ++l) {
      const int lt = vector ? l : 0;
      s.wt[l] = RTOL[lt] * std::fabs(s.yy[l]) + ATOL[lt];
      if (s.wt[l] <= 0.0) return deabmReturnInternal(s, T, Y, INFO, IDID, IDID_BAD_WEIGHT);
    }
    bool crash = false;
    if (RPDOA4(s, &crash) != 0) return evaluationFailed(INFO);
    if (crash) {
      for (int l = 0; l < ntol; ++l) {
        RTOL[l] = s.eps * RTOL[l];
        ATOL[l] = s.eps * ATOL[l];
      }
      return deabmReturnInternal(s, T, Y, INFO, IDID, IDID_TOL_SMALL);
    }
    // The stiffness suspicion: 50 steps in a row at order 4 or less.
    s.kle4 = s.kle4 + 1;
    if (s.kold > 4) s.kle4 = 0;
    if (s.kle4 >= 50) s.stiff = true;
    s.intout = true;
    if (INFO->at(INFO_STEP_EVENTS) == 1) {
      // YPOUT serves as the scratch vector: it is written on return anyway.
      ModelCallControl ctrl = {0, 0, 0};
      const double x = s.x;
      int requested = 0;
      if (drvPollStepEvent(s.F, &ctrl, &x, s.yy, s.ypout, s.RPAR, s.IPAR, &requested) != 0)
        return evaluationFailed(INFO);
      if (requested) return deabmReturnInternal(s, T, Y, INFO, IDID, IDID_STEP_EVENT);
    }
  }
}

// RPDOA2 (DDES): the integration. Returns 0 with IDID set, or 1 after a
// refused argument or a failed evaluation.
int RPDOA2(Deabm& s, double* T, double* Y, double tout, IntegratorInfo* INFO, double* RTOL,
           double* ATOL, int* IDID) {
  const int n = s.n;
  if (deabmCheckFlags(s, T, INFO) != 0) return 1;
  if (INFO->at(INFO_START) == 0) deabmFirstCall(s, INFO);
  if (deabmCheckCall(s, T, tout, INFO, RTOL, ATOL) != 0) return 1;

  // A component without any tolerance gets the smallest reasonable one.
  const int ntol = INFO->at(INFO_VECTOR_TOL) == 1 ? n : 1;
  bool raised = false;
  for (int l = 0; l < ntol; ++l) {
    if (RTOL[l] + ATOL[l] > 0.0) continue;
    RTOL[l] = s.fouru;
    raised = true;
  }
  if (raised) {
    *IDID = IDID_TOL_SMALL;
    INFO->at(INFO_START) = -1;
    return 0;
  }

  if (s.init == 0) {
    s.init = 1;
    if (s.eval(*T, Y, s.yp) != 0) return evaluationFailed(INFO);
    if (*T == tout) {
      *IDID = IDID_TSTOP;
      for (int l = 0; l < n; ++l) s.ypout[l] = s.yp[l];
      s.told = *T;
      return 0;
    }
  }
  if (s.init == 1) {
    s.init = 2;
    s.x = *T;
    for (int l = 0; l < n; ++l) s.yy[l] = Y[l];
    s.delsgn = tout - *T >= 0.0 ? 1.0 : -1.0;
    s.h = std::copysign(std::fmax(s.fouru * std::fabs(s.x), std::fabs(tout - s.x)), tout - s.x);
  }
  return deabmLoop(s, T, Y, tout, INFO, RTOL, ATOL, IDID);
}

}  // namespace

int RPDOA1(IntegratorRhs F, const int* NEQ, double* T, double* Y, const double* TOUT,
           IntegratorInfo* INFO, double* RTOL, double* ATOL, IntegratorSettings* SETTINGS,
           IntegratorStatistics* STATS, int* IDID, double* RWORK, const int* LRW, int* IWORK,
           const int* LIW, double* RPAR, int* IPAR) {
  const int n = *NEQ;
  if (INFO->at(INFO_START) == 0) deabmState.stalledCalls = 0;
  if (n < 1) return refuse(RPDERR_NEQ, nullptr, NEQ, INFO, false);
  if (*LRW < lengthReal(n)) {
    const int lengths[2] = {lengthReal(n), *LRW};
    return refuse(RPDERR_RWORK_SHORT, nullptr, lengths, INFO, false);
  }
  if (*LIW < kDeabmLiw) {
    const int lengths[2] = {kDeabmLiw, *LIW};
    return refuse(RPDERR_IWORK_SHORT, nullptr, lengths, INFO, false);
  }
  RWORK[kRwTstop - 1] = SETTINGS->TSTOP;
  double& tstar = RWORK[kRwYpout - 1 + n];
  if (deabmState.stalledCalls >= kMaxStalledCalls && *T == tstar)
    return refuse(RPDERR_NO_PROGRESS, T, nullptr, INFO, false);
  tstar = *T;

  Deabm s(RWORK, IWORK, n);
  s.F = F;
  s.RPAR = RPAR;
  s.IPAR = IPAR;
  if (INFO->at(INFO_START) != 0) {
    s.start = IWORK[kIwStart - 1] == 1;
    s.phase1 = IWORK[kIwPhase1 - 1] == 1;
    s.nornd = IWORK[kIwNornd - 1] == 1;
    s.stiff = IWORK[kIwStiff - 1] == 1;
    s.intout = IWORK[kIwIntout - 1] == 1;
  }
  *IDID = 0;
  const int r = RPDOA2(s, T, Y, *TOUT, INFO, RTOL, ATOL, IDID);
  IWORK[kIwStart - 1] = s.start ? 1 : -1;
  IWORK[kIwPhase1 - 1] = s.phase1 ? 1 : -1;
  IWORK[kIwNornd - 1] = s.nornd ? 1 : -1;
  IWORK[kIwStiff - 1] = s.stiff ? 1 : -1;
  IWORK[kIwIntout - 1] = s.intout ? 1 : -1;
  if (r != 0) return 1;
  if (*IDID != IDID_TOL_SMALL) deabmState.stalledCalls += 1;
  if (*T != tstar) deabmState.stalledCalls = 0;

  STATS->ORDLAST = s.kold;
  STATS->ORDNEXT = s.kord;
  STATS->NFE = s.nfe;
  STATS->NSTEP = s.nstep;
  STATS->NETF = s.failed;
  SETTINGS->HLAST = s.hold;
  SETTINGS->HNEXT = s.h;
  SETTINGS->TOLSCALE = s.eps;
  SETTINGS->TCUR = s.x;
  return 0;
}
