// The boiler model's equations: the section chain mdlEquations1 .. 5 with
// its initialisation blocks, parameter bindings, the nonlinear system of the
// limiter input, the linear system of the transfer function, and the level-2
// and level-3 blocks (balances, valve, pump, heat source, the two control
// loops, the mixed boiling system, assertion and terminate condition).
//
// Vector positions are 0-based (bp_* in DP, bw_* in W, bx_* in X and F);
// relation numbers are 1-based (relation i owns Z[2i-2] and Z[2i-1]).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "driver/msg.h"
#include "dsblock/dsblock.h"
#include "equations/evt.h"
#include "equations/las.h"
#include "equations/nls.h"
#include "equations/tbl.h"
#include "methods/blas.h"
#include "model/boiler.h"
#include "model/boiler_memory.h"
#include "model/mdlentry.h"
#include "source/dsblock5/modelerror.h"
#include "source/dsblock5/timeevents.h"
#include "source/matrixop/arrays.h"

namespace {

#define PLANT "steamPowerBoilerOpen1.Planta."

// ---------------------------------------------------------------------------
// Relations: texts as passed to evtRelation.

const char* const kRelationText[boilerRelations + 1] = {
    "",
    "limiter.u > limiter.uMax",
    "limiter.u < limiter.uMin",
    PLANT "water.fluidVun > " PLANT "vessel.vesselVolumeInitial",
    PLANT "valveG.inMol.pressG > " PLANT "valveG.outMol.pressG",
    PLANT "valveG.inMol.pressG*(" PLANT "valveG.inMol.pressG-" PLANT "valveG.outMol.pressG)  >  0",
    PLANT "valveG.outMol.pressG*(" PLANT "valveG.outMol.pressG-" PLANT "valveG.inMol.pressG)  >  0",
    PLANT "water.tempL < " PLANT "boil.tempBoiling",
    PLANT "boil.totalMassF <  -" PLANT "boil.eps",
    PLANT "water.massL[1] > " PLANT "boil.eps",
    "PID_Volume.limiter.u > PID_Volume.limiter.uMax",
    "PID_Volume.limiter.u < PID_Volume.limiter.uMin",
    PLANT "liqSource.totalMassFSP > 0",
    PLANT "water.massL[1] < 1E-005",
    PLANT "liqSource.inMass.pressL > " PLANT "liqSource.pmin",
    PLANT "liqSource.inMass.pressL > " PLANT "liqSource.peps",
    PLANT "liqSource.inMass.pressL < " PLANT "liqSource.pcodo",
    PLANT "liqSource.inMass.pressL < " PLANT "liqSource.pmax",
    PLANT "water.massL[1] > 0",
    PLANT "valveG.totalMolF > 0",
    PLANT "water.fluidVun < " PLANT "water.percentVolSmallStep*" PLANT "vessel.vesselVolumeInitial",
    PLANT "valveG.inMol.pressG > 10000.0",
    PLANT "water.fluidV > 0.99*" PLANT "vesselVolumeInitial",
};

// The expression texts "(left)-(right)": the texts around the operator, one
// blank on each side of it belonging to the operator. Built once.
struct RelationTexts {
  std::string expr[boilerRelations + 1];
  int direction[boilerRelations + 1];  // 0 for ">", 1 for "<"
  RelationTexts() {
    for (int i = 1; i <= boilerRelations; ++i) {
      const std::string t = kRelationText[i];
      size_t op = t.find(" > ");
      size_t lt = t.find(" < ");
      const bool less = op == std::string::npos || (lt != std::string::npos && lt < op);
      const size_t p = (less ? lt : op) + 1;  // position of the operator
      direction[i] = less ? 1 : 0;
      expr[i] = "(" + t.substr(0, p - 1) + ")-(" + t.substr(p + 2) + ")";
    }
  }
};
const RelationTexts& relationTexts() {
  static const RelationTexts texts;
  return texts;
}

// The decision of relation i with hysteresis in an event call: kept out of
// line, so that the many non-event evaluations pay only for the indicators.
__attribute__((noinline)) void relationEvent(int i, double v, double scale) {
  ModelState& ms = modelState;
  RelationMemory& r = boilerMemory.relations[i];
  const RelationTexts& t = relationTexts();
  evtRelation(kRelationText[i], t.expr[i].c_str(), &r.value, &r.hysteresis, &r.sideEpsilon,
              ms.eventEpsilon * scale, v, ms.initialFlag, ms.debugFlags, &ms.discreteChanged,
              t.direction[i], 0, r.evaluated, 1e-4 * scale, ms.eventIteration > 5 ? 1 : 0);
}

// Evaluates relation i with crossing value v and scale: in event calls the
// decision with hysteresis, in every call both indicators; returns the truth
// value.
inline __attribute__((always_inline)) bool relationValue(int i, double v, double scale, double* Z) {
  RelationMemory& r = boilerMemory.relations[i];
  r.crossing = v;
  r.scale = scale;
  if (modelState.eventFlag) relationEvent(i, v, scale);
  Z[2 * i - 2] = v - r.hysteresis;
  Z[2 * i - 1] = Z[2 * i - 2];
  r.evaluated = 1;
  return (r.value & 1) != 0;
}

// Relation a > b or a < b (scale max(|a|, 1)).
inline __attribute__((always_inline)) bool relation(int i, double a, double b, double* Z) {
  return relationValue(i, a - b, std::fabs(a) > 1.0 ? std::fabs(a) : 1.0, Z);
}

// ---------------------------------------------------------------------------
// Checked arithmetic of the generated equations.

double quotient(const char* numText, double num, const char* denText, double den) {
  if (den == 0.0) mdlDivisionByZero(numText, num, denText, den);
  return num / den;
}

// den * x = num solved for x. A denominator fixed by the parameters alone
// (fixedDenominator) is always singular at 0; otherwise 0/0 keeps the value
// x had (kept) as the minimum-norm solution.
double scalarEquation(const char* name, const char* numText, double num, const char* denText,
                      double den, bool fixedDenominator, double kept) {
  if (den != 0.0) return num / den;
  if (fixedDenominator) {
    mdlSingularScalarEquation(name, numText, denText, num, den, 3);
  } else if (num != 0.0) {
    mdlSingularScalarEquation(name, numText, denText, num, den, 2);
  } else if (modelState.debugFlags & 0x1000) {
    mdlMinimumNormNote(name, kept);
  }
  return kept;
}

// ---------------------------------------------------------------------------
// Memos of pure functions, keyed by the bit patterns of their arguments: a
// hit returns exactly what the computation would (-0 and +0 are different
// keys, NaN keys match only themselves bit for bit), so no memo needs to be
// told when parameters or states change.

inline uint64_t bitsOf(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// The powers 3 to 7 of one base, each computed on first use. The checked
// power's domain check cannot fire for these exponents (positive integers),
// so the C library's pow is called directly, with the same arguments.
struct PowerMemoSlot {
  uint64_t key;
  unsigned computed;  // bit k set: p[k] holds base**k
  double p[8];
};
struct PowerMemo {
  PowerMemoSlot slot[8];
  int used;  // slots in use
  int next;  // slot replaced next once all are in use
};
PowerMemo powerMemo;

double integerPower(double base, int k) {
  const uint64_t key = bitsOf(base);
  PowerMemoSlot* s = nullptr;
  for (int i = 0; i < powerMemo.used; ++i)
    if (powerMemo.slot[i].key == key) {
      s = &powerMemo.slot[i];
      break;
    }
  if (s == nullptr) {
    if (powerMemo.used < 8) {
      s = &powerMemo.slot[powerMemo.used++];
    } else {
      s = &powerMemo.slot[powerMemo.next];
      powerMemo.next = (powerMemo.next + 1) % 8;
    }
    s->key = key;
    s->computed = 0;
  }
  const unsigned bit = 1u << k;
  if (!(s->computed & bit)) {
    s->p[k] = std::pow(base, static_cast<double>(k));
    s->computed |= bit;
  }
  return s->p[k];
}

// Bases below this bound in magnitude have finite powers up to 7, and so
// have the differences of two such powers.
const double kFinitePowerBound = 1e40;
inline bool finitePowers(double x) { return std::fabs(x) < kFinitePowerBound; }

// Whether adding the term power * c, with c = +-0 and a finite power, to the
// partial sum s can be left out: the term is a zero, and s + (+-0) is s bit
// for bit unless s is a zero itself (-0 + +0 is +0) or NaN (the result's
// payload is left to the hardware).
inline bool zeroTermSkippable(double c, bool finitePower, double s) {
  return c == 0.0 && finitePower && s != 0.0 && !std::isnan(s);
}

// first + second, and the NaN of first when both are NaN (as the hardware
// adds them). The compiler may exchange the operands of a plain sum, which
// changes the bits of a NaN result; the polynomials below fix per term which
// NaN a sum of two keeps, as their results have always had it (pow turns
// the sign of a NaN raised to an odd power, so the choice shows).
inline double sumKeepingNaNOf(double first, double second) {
  return std::isnan(first) ? first : first + second;
}

// The terms of T^3 to T^7 of the enthalpy integral added to the partial
// sum h one by one (kept out of line: with the model's data none is added).
// Of two NaNs the sum keeps that of the terms of T^3, T^5 and T^6 and that
// of the partial sum at T^4 and T^7.
__attribute__((noinline)) double enthalpyHigherTerms(const double* c, double T, double Tr, double h,
                                                     bool finite) {
  static const double factor[8] = {
      0.0, 0.0, 0.0, 0.333333333333333, 0.25, 0.2, 0.166666666666667, 0.142857142857143};
  static const bool termNaNKept[8] = {false, false, false, true, false, true, true, false};
  for (int k = 3; k <= 7; ++k) {
    if (zeroTermSkippable(c[k - 1], finite, h)) continue;
    const double term = (integerPower(T, k) - integerPower(Tr, k)) * (c[k - 1] * factor[k]);
    h = termNaNKept[k] ? sumKeepingNaNOf(term, h) : sumKeepingNaNOf(h, term);
  }
  return h;
}

// Enthalpy integral H(c, T, Tr, h0), partial sums in this order.
inline double enthalpy(const double* c, double T, double Tr, double h0) {
  const double h = (T * T - Tr * Tr) * c[1] * 0.5 + (T - Tr) * c[0] + h0;
  const bool finite = finitePowers(T) && finitePowers(Tr);
  // Every term skippable (a skipped term leaves h as it was): the common
  // quadratic polynomial.
  if (zeroTermSkippable(0.0, finite, h) && c[2] == 0.0 && c[3] == 0.0 && c[4] == 0.0 &&
      c[5] == 0.0 && c[6] == 0.0)
    return h;
  return enthalpyHigherTerms(c, T, Tr, h, finite);
}

// The terms of T^3 to T^6 of the heat capacity added to the partial sum s.
// Of two NaNs the sum keeps that of the term of T^3 and then that of the
// partial sum.
__attribute__((noinline)) double heatCapacityHigherTerms(const double* c, double T, double s,
                                                         bool finite) {
  for (int k = 3; k <= 6; ++k) {
    if (zeroTermSkippable(c[k], finite, s)) continue;
    const double term = integerPower(T, k) * c[k];
    s = k == 3 ? sumKeepingNaNOf(term, s) : sumKeepingNaNOf(s, term);
  }
  return s;
}

// Heat capacity CP(c, T): the sum c0 + c1 T + c2 T^2 first, then the terms
// of T^3 to T^6 added one by one.
inline double heatCapacity(const double* c, double T) {
  const double s = T * T * c[2] + c[1] * T + c[0];
  const bool finite = finitePowers(T);
  if (zeroTermSkippable(0.0, finite, s) && c[3] == 0.0 && c[4] == 0.0 && c[5] == 0.0 && c[6] == 0.0)
    return s;
  return heatCapacityHigherTerms(c, T, s, finite);
}

// The parameter-only factors of the liquid's hydrostatic pressure
// (1/section)*g*massL*sin(angle): (1/section)*g and sin(angle), kept for the
// parameter values of the key. A zero section is never kept, so its division
// error is reported at every evaluation.
struct HydrostaticFactors {
  bool valid;
  uint64_t section, g, angle;
  double scaledG, sinAngle;
};
HydrostaticFactors hydrostaticMemo;

const HydrostaticFactors& hydrostaticFactors(double section, double g, double angle) {
  HydrostaticFactors& m = hydrostaticMemo;
  if (!m.valid || m.section != bitsOf(section) || m.g != bitsOf(g) || m.angle != bitsOf(angle)) {
    m.valid = false;
    m.scaledG = quotient("1", 1.0, PLANT "water.sectionInitial", section) * g;
    m.sinAngle = std::sin(angle);
    m.section = bitsOf(section);
    m.g = bitsOf(g);
    m.angle = bitsOf(angle);
    m.valid = true;
  }
  return m;
}

// sin of the last argument of the step-size signal (one time is evaluated
// many times, e.g. for a difference-quotient Jacobian).
struct SineMemo {
  bool valid;
  uint64_t key;
  double value;
};
SineMemo timeSineMemo;

double memoSine(SineMemo& m, double x) {
  const uint64_t key = bitsOf(x);
  if (!m.valid || m.key != key) {
    m.value = std::sin(x);
    m.key = key;
    m.valid = true;
  }
  return m.value;
}

// ---------------------------------------------------------------------------
// Initialisation and parameter blocks.

void structuralConstants(double* W) {
  const int ones[] = {bw_vapor_nComp,
                      bw_vapor_inMol_nComp,
                      bw_vapor_inHeat_nComp,
                      bw_water_nComp,
                      bw_water_inMassTop_nComp,
                      bw_water_inMassBot_nComp,
                      bw_water_inHeat_nComp,
                      bw_boil_nComp,
                      bw_boil_inMass_nComp,
                      bw_boil_outMol_nComp,
                      bw_boil_calcBoilingTemp_n,
                      bw_valveG_nComp,
                      bw_valveG_inMol_nComp,
                      bw_valveG_outMol_nComp,
                      bw_valveG_inHeat_nComp,
                      bw_liqSource_nComp,
                      bw_liqSource_inMass_nComp,
                      bw_FlowVaporControl_nx,
                      bw_Lumbrant,
                      bw_heatSource_nComp,
                      bw_heatSource_setPointSignal_dim,
                      bw_heatSourceCntrl_setPointSignal_dim,
                      bw_outValvePress_nComp,
                      bw_sourceLiqCtrl_nComp,
                      bw_liqSource_massFractSP_1,
                      bw_boil_compVaporBoil_1,
                      bw_boil_flowIsPosit,
                      bw_liqSource_setPointSignal_signal_2,
                      bw_liqSource_volFractSP_1,
                      bw_outValvePress_inHeat_matter_1,
                      bw_outValvePress_inMol_molG_1,
                      bw_sourceLiqCtrl_setPointSignal_signal_2,
                      bw_sourceLiqCtrl_volFractSP_1,
                      bw_valveG_outMol_molG_1,
                      bw_valveG_totalMolO};
  for (int k : ones) W[k] = 1.0;
  W[bw_boil_calcBoilingTemp_columns_1] = 2.0;
  W[bw_FlowVaporControl_na] = 2.0;
  W[bw_FlowVaporControl_nb] = 2.0;
  W[bw_liqSource_setPointSignal_dim] = 3.0;
  W[bw_Kro] = 0.0;
  W[bw_boil_calcBoilingTemp_tableOnFile] = 0.0;
  W[bw_outValvePress_inHeat_heatF] = 0.0;
  W[bw_valveG_inHeat_heatF] = 0.0;
  W[bw_vapor_inHeat_heatF] = 0.0;
}

void parameterBindings(const double* DP, double* W) {
  W[bw_top_molVaporInitialV_1] = DP[bp_top_molVaporInitial];
  W[bw_top_massWaterInitialV_1] = DP[bp_top_massWaterInitial];
  W[bw_vesselVolumeInitial] = DP[bp_top_vesselVolume];
  W[bw_molVaporInitial_1] = W[bw_top_molVaporInitialV_1];
  W[bw_tempVaporInitial] = DP[bp_top_tempVaporInitial];
  W[bw_massWaterInitial_1] = W[bw_top_massWaterInitialV_1];
  W[bw_tempWaterInitial] = DP[bp_top_tempWaterInitial];
  W[bw_Kvalve] = quotient("1.1E-007", 1.1e-07, PLANT "molecWeigth[1]", DP[bp_molecWeigth_1]);

  W[bw_vapor_molGinitial_1] = W[bw_molVaporInitial_1];
  W[bw_vapor_tempGinitial] = W[bw_tempVaporInitial];
  W[bw_vapor_perfGasConst] = DP[bp_perfGasConst];
  for (int j = 0; j < 7; ++j) W[bw_vapor_CpCoefN_1_1 + j] = DP[bp_CpCoefNG_1_1 + j];
  W[bw_vapor_molEnthalpyRef_1] = DP[bp_molEnthalpyGRef_1];
  W[bw_vapor_tempRef] = DP[bp_tempRef];

  W[bw_water_massLinitial_1] = W[bw_massWaterInitial_1];
  W[bw_water_tempLinitial] = W[bw_tempWaterInitial];
  W[bw_water_sectionInitial] = DP[bp_sectionInitial];
  for (int j = 0; j < 7; ++j) W[bw_water_CpCoefMInitial_1_1 + j] = DP[bp_CpCoefML_1_1 + j];
  W[bw_water_densityInitial_1] = DP[bp_density_1];
  W[bw_water_massEnthalpyRefInitial_1] = DP[bp_massEnthalpyLRef_1];
  W[bw_water_tempRefInitial] = DP[bp_tempRef];
  W[bw_vessel_vesselVolumeInitial] = W[bw_vesselVolumeInitial];

  W[bw_boil_massEnthalpyLRef_1] = DP[bp_massEnthalpyLRef_1];
  W[bw_boil_molEnthalpyGRef_1] = DP[bp_molEnthalpyGRef_1];
  W[bw_boil_tempRef] = DP[bp_tempRef];
  for (int j = 0; j < 7; ++j) W[bw_boil_CpCoefML_1_1 + j] = DP[bp_CpCoefML_1_1 + j];
  for (int j = 0; j < 7; ++j) W[bw_boil_CpCoefNG_1_1 + j] = DP[bp_CpCoefNG_1_1 + j];
  W[bw_boil_molecWeigth_1] = DP[bp_molecWeigth_1];
  W[bw_boil_Kprop] = DP[bp_Kprop];
  for (int k = 0; k < 56; ++k) W[bw_boil_calcBoilingTemp_table_1_1 + k] = DP[bp_boil_table_1_1 + k];

  W[bw_heatSource_inHeat_nComp] = W[bw_heatSource_nComp];
  for (int j = 0; j < 7; ++j) W[bw_valveG_CpCoefN_1_1 + j] = DP[bp_CpCoefNG_1_1 + j];
  W[bw_valveG_molEnthalpyRef_1] = DP[bp_molEnthalpyGRef_1];
  W[bw_valveG_tempRef] = DP[bp_tempRef];
  W[bw_valveG_Kv] = W[bw_Kvalve];
  W[bw_outValvePress_inMol_nComp] = W[bw_outValvePress_nComp];
  W[bw_outValvePress_inHeat_nComp] = W[bw_outValvePress_nComp];

  for (int j = 0; j < 7; ++j) W[bw_liqSource_CpCoefMInitial_1_1 + j] = DP[bp_CpCoefML_1_1 + j];
  W[bw_liqSource_massEnthalpyRefInitial_1] = DP[bp_massEnthalpyLRef_1];
  W[bw_liqSource_tempRefInitial] = DP[bp_tempRef];
  W[bw_liqSource_densityInitial_1] = DP[bp_density_1];
  W[bw_sourceLiqCtrl_setPointSignal_dim] = W[bw_sourceLiqCtrl_nComp] + 2.0;

  W[bw_PID_Volume_limiter_uMax] = DP[bp_PID_Volume_yMax];
  W[bw_PID_Volume_limiter_uMin] = DP[bp_PID_Volume_yMin];
  W[bw_PID_Volume_addP_k1] = DP[bp_PID_Volume_wp];
  W[bw_PID_Volume_addD_k1] = DP[bp_PID_Volume_wd];
  W[bw_PID_Volume_I_k] = quotient("1", 1.0, "PID_Volume.Ti", DP[bp_PID_Volume_Ti]);
  W[bw_PID_Volume_I_y_start] = DP[bp_PID_Volume_y_start];
  W[bw_PID_Volume_D_k] = DP[bp_PID_Volume_Td];
  {
    const double t =
        quotient("PID_Volume.Td", DP[bp_PID_Volume_Td], "PID_Volume.Nd", DP[bp_PID_Volume_Nd]);
    W[bw_PID_Volume_D_T] = t > 1e-14 ? t : 1e-14;
  }
  W[bw_PID_Volume_gainPID_k] = DP[bp_PID_Volume_k];
  W[bw_PID_Volume_gainTrack_k] =
      quotient("1", 1.0, "PID_Volume.k*PID_Volume.Ni", DP[bp_PID_Volume_k] * DP[bp_PID_Volume_Ni]);

  W[bw_FlowVaporPulse_T_width] = DP[bp_FlowVaporPulse_period] * 0.01 * DP[bp_FlowVaporPulse_width];
  W[bw_VolumePulse_T_width] = DP[bp_VolumePulse_period] * 0.01 * DP[bp_VolumePulse_width];

  W[bw_valveG_outMol_pressG] = DP[bp_outValvePress_atm] == 0.0
                                   ? DP[bp_top_pressG_downStream]
                                   : DP[bp_top_pressG_downStream] * 101325.0;
}

// ---------------------------------------------------------------------------
// Pulse sources.

struct PulseSpec {
  int instance, clause;
  int startTime, period, amplitude, offset;  // DP positions
  int T0, T_width, output;                   // W positions
  int startedFlag, widthFlag;                // positions in pulseFlags
};
const PulseSpec kFlowPulse = {0,
                              boilerWhenFlowPulse,
                              bp_FlowVaporPulse_startTime,
                              bp_FlowVaporPulse_period,
                              bp_FlowVaporPulse_amplitude,
                              bp_FlowVaporPulse_offset,
                              bw_FlowVaporPulse_T0,
                              bw_FlowVaporPulse_T_width,
                              bw_FlowVaporPulse_y,
                              0,
                              1};
const PulseSpec kVolumePulse = {1,
                                boilerWhenVolumePulse,
                                bp_VolumePulse_startTime,
                                bp_VolumePulse_period,
                                bp_VolumePulse_amplitude,
                                bp_VolumePulse_offset,
                                bw_VolumePulse_T0,
                                bw_VolumePulse_T_width,
                                bw_PID_Volume_addI_u1,
                                2,
                                3};

// The pulse value (steps 4 to 6): start and width edges as time events.
void pulseValue(const PulseSpec& p, double time, const double* DP, double* W) {
  const ModelState& ms = modelState;
  int32_t* flags = boilerMemory.pulseFlags;
  const double tol = (std::fabs(time) + timeEvents.sampleTimeScale) * 4e-14;
  if (ms.initialFlag || ms.eventFlag) {
    flags[p.startedFlag] = (DP[p.startTime] - tol <= time) ? 1 : 0;
    if (!flags[p.startedFlag]) evtRegisterTimeEvent(DP[p.startTime]);
  }
  double value = 0.0;
  if (flags[p.startedFlag]) {
    if (ms.initialFlag || ms.eventFlag) {
      flags[p.widthFlag] = (W[p.T0] + W[p.T_width] - tol <= time) ? 1 : 0;
      if (!flags[p.widthFlag]) evtRegisterTimeEvent(W[p.T0] + W[p.T_width]);
    }
    if (!flags[p.widthFlag]) value = DP[p.amplitude];
  }
  W[p.output] = value + DP[p.offset];
}

// The whole pulse source: the period start as a sample when-clause, then
// the value.
void pulse(const PulseSpec& p, double time, const double* DP, double* W) {
  ModelState& ms = modelState;
  BoilerMemory& m = boilerMemory;
  const int c = ms.eventFlag ? evtSample(time, DP[p.startTime], DP[p.period], p.instance,
                                         ms.initialFlag, ms.eventFlag)
                             : 0;
  if (ms.initialFlag) m.whenArmed[p.clause] = m.whenArmedNext[p.clause] = 1;
  if (c == 0) {
    if (m.whenArmed[p.clause] == 0) m.whenArmedNext[p.clause] = 1;
  } else if (m.whenArmed[p.clause] == 1 && ms.eventFlag) {
    ms.discreteChanged = 1;
    if (m.whenArmedNext[p.clause]) W[p.T0] = time;
    m.whenArmedNext[p.clause] = 0;
  }
  pulseValue(p, time, DP, W);
}

// ---------------------------------------------------------------------------
// The steam loop quantities that the initialisation and the level-2 block
// share, in dependency order: liquid volume, gas volume, gas pressure.

void volumes(double* W, double* Z) {
  const bool full = relation(3, W[bw_water_fluidVun], W[bw_vessel_vesselVolumeInitial], Z);
  W[bw_water_isFull] = full ? 1.0 : 0.0;
  W[bw_water_fluidV] =
      W[bw_water_isFull] != 0.0 ? W[bw_vessel_vesselVolumeInitial] : W[bw_water_fluidVun];
  W[bw_vapor_constraintV_vcF] = W[bw_vessel_vesselVolumeInitial] - W[bw_water_fluidV];
}

const char* const kFluidVunName = PLANT "water.fluidVun";
const char* const kMassLText = PLANT "water.massL[1]";
const char* const kDensityText = PLANT "water.densityInitial[1]";
const char* const kPressGName = PLANT "valveG.inMol.pressG";
const char* const kPressGNum =
    PLANT "vapor.molG[1]*" PLANT "vapor.perfGasConst*" PLANT "vapor.tempG";
const char* const kPressGDen = PLANT "vapor.constraintV.vcF+" PLANT "vapor.eps";

double gasPressureNumerator(const double* X, const double* W) {
  return X[bx_vapor_molG] * W[bw_vapor_perfGasConst] * X[bx_vapor_tempG];
}
double gasPressureDenominator(const double* DP, const double* W) {
  return W[bw_vapor_constraintV_vcF] + DP[bp_vapor_eps];
}

// Valve flow (relations 4 to 6).
void valveFlow(const double* DP, double* W, double* Z) {
  const double pin = W[bw_valveG_inMol_pressG];
  const double pout = W[bw_valveG_outMol_pressG];
  const double k = DP[bp_top_valveOpening] * W[bw_valveG_Kv];
  if (!relation(4, pin, pout, Z)) {
    const double v = (pout - pin) * pout;
    const double w = relationValue(6, v, 1.0, Z) ? v : -v;
    const double root = w > 0.0 ? std::sqrt(w) : 0.0;
    W[bw_valveG_totalMolF] = -k * root;
  } else {
    const double v = (pin - pout) * pin;
    const double w = relationValue(5, v, 1.0, Z) ? v : -v;
    const double root = w > 0.0 ? std::sqrt(w) : 0.0;
    W[bw_valveG_totalMolF] = k * root;
  }
}

// ---------------------------------------------------------------------------
// Nonlinear system 1: the limiter input limiter.u.

struct NonlinearSystem1 {
  double x[1], residual[1], jacobian[1], savedX[1], reference[1];
  double work[28];
  int block[21];
  int result;
  int INFO;
  int initialisationCopy;
  int saved;  // saved its vectors during the current Jacobian perturbation
};
NonlinearSystem1 nls1;

const char* const kNls1Names[1] = {"limiter.u"};
const double kNls1Scale[1] = {1.0};

struct LimiterContext {
  double* DP;
  double* W;
  double* Z;
  bool jacobian;
};

// The limiter output y(u) with relations 1 and 2; dy/du into *slope.
double limiterOutput(double u, const double* W, const double* DP, double* Z, double* slope) {
  *slope = 0.0;
  if (relation(1, u, DP[bp_limiter_uMax], Z)) return DP[bp_limiter_uMax];
  if (relation(2, u, DP[bp_limiter_uMin], Z)) return DP[bp_limiter_uMin];
  *slope = 1.0;
  (void)W;
  return u;
}

void limiterResidual(void* context) {
  LimiterContext* c = static_cast<LimiterContext*>(context);
  double slope = 0.0;
  const double y = limiterOutput(nls1.x[0], c->W, c->DP, c->Z, &slope);
  nls1.residual[0] = c->W[bw_heatSourceCntrl_heatFlowSP] - y;
  if (c->jacobian) nls1.jacobian[0] = -slope;
}

// Solves r(u) = heatFlowSP - y(u) = 0, with the global homotopy
// r(u) - lambda r(u0) = 0 when the plain solve fails. Returns false when the
// section must end (error set).
bool solveNonlinearSystem1(double time, double* DP, double* W, double* Z, int* error) {
  ModelState& ms = modelState;
  double lambda = -2.0;
  for (;;) {
    // 1. Start.
    nls1.initialisationCopy = ms.initialisationCount;
    nls1.INFO = -11;
    // 2. Reference vectors of a Jacobian perturbation.
    if (jacobianFlag && !nls1.saved) {
      nls1.savedX[0] = nls1.x[0];
      nls1.reference[0] = nls1.residual[0];
      nls1.saved = 1;
    } else if (nls1.saved) {
      nls1.x[0] = nls1.savedX[0];
      nls1.saved = jacobianFlag ? 1 : 0;
    }
    // 3. Start from the current value.
    nls1.x[0] = W[bw_limiter_u];
    // 4. Reverse communication with the solver.
    for (;;) {
      LimiterContext ctx = {DP, W, Z, nls1.INFO == 2 || (nls1.INFO > -20 && nls1.INFO < -10)};
      if (mdlProtectedCall(limiterResidual, &ctx) != 0) {
        arrResetTemporaryMemory();
        ms.modelStatus = 0;
        if (nls1.INFO > 0) {
          nls1.INFO += 100;
          if (!(ms.debugFlags & 0x400))
            msgLine("Non-linear solver will attempt to handle this problem.\n");
        } else {
          if (!(ms.debugFlags & 0x400)) msgLine("First evaluation failed for non-linear solver.\n");
          if (postStepFlag) ms.lastStepTime = -1e40;
          nls1.INFO = -1;
        }
      }
      if (nls1.INFO == 0) break;
      const double tol2 = std::fmin(0.01 * ms.solverTolerance, 0.5 * ms.eventEpsilon);
      const double tol1 = (lambda < 0.0 && !jacobianFlag) ? tol2 : ms.solverTolerance;
      if (lambda == -2.0 && !jacobianFlag && (nls1.INFO == 1 || nls1.INFO < -1)) {
        nls1.reference[0] = nls1.residual[0];
        lambda = -1.0;
      }
      if (lambda > 0.0) {
        nls1.residual[0] -= lambda * nls1.reference[0];
        arrResetTemporaryMemory();
      }
      if (jacobianFlag && nls1.saved) nls1.residual[0] -= nls1.reference[0];
      NonlinearSystemCall call;
      call.INFO = &nls1.INFO;
      call.mode = 1;
      call.n = 1;
      call.x = nls1.x;
      call.residual = nls1.residual;
      call.jacobian = nls1.jacobian;
      call.tolerance1 = tol1;
      call.tolerance2 = tol2;
      call.result = &nls1.result;
      call.work = nls1.work;
      call.workLength = 28;
      call.workBlock = nls1.block;
      call.debugFlags = ms.debugFlags;
      call.systemNumber = 1;
      call.time = time;
      call.residualCounts = boilerMemory.nlsResidualCounts;
      call.jacobianCounts = boilerMemory.nlsJacobianCounts;
      call.countedSystems = 1;
      call.names = kNls1Names;
      call.nominal = kNls1Scale;
      call.error = error;
      nlsSolveSystem(call);
      if (*error != 0 && !(*error >= 1 && *error <= 4 && lambda == -1.0)) return false;
      W[bw_limiter_u] = nls1.x[0];
    }
    // 5. Homotopy fallback and its steps.
    if (*error >= 1 && *error <= 4 && lambda == -1.0) {
      *error = 0;
      lambda = 1.0;
      if (!(ms.debugFlags & 0x400))
        msgLine("Trying to solve non-linear system using global homotopy-method.");
      continue;
    }
    if (lambda > 0.0) {
      lambda -= 0.1;
      if (lambda - 0.001 < 0.0) lambda = 0.0;
      continue;
    }
    return true;
  }
}

// ---------------------------------------------------------------------------
// Linear system 1: der(FlowVaporControl.x[1]) and FlowVaporControl.x[1].

struct LinearSystem1 {
  double A[4], b[2], guess[2];
  double work[16];  // lasWorkLength(2)
  int iwork[5];     // lasIworkLength(2)
  int stateFlags;
  int parameterCopy;
  int status;
};
LinearSystem1 las1;
const char* const kLas1Names[2] = {"der(FlowVaporControl.x[1])", "FlowVaporControl.x[1]"};

bool solveLinearSystem1(double time, double* X, double* DP, double* F, double* W, int* error) {
  ModelState& ms = modelState;
  if (ms.initialFlag || ms.parameterChangeCount != las1.parameterCopy) {
    las1.stateFlags = 0;
    las1.A[0] = -DP[bp_FlowVaporControl_a_1];
    las1.A[1] = -DP[bp_FlowVaporControl_b_1];
    las1.A[2] = -DP[bp_FlowVaporControl_a_2];
    las1.A[3] = -DP[bp_FlowVaporControl_b_2];
  }
  las1.parameterCopy = ms.parameterChangeCount;
  las1.b[0] = -W[bw_FlowVaporControl_u];
  las1.b[1] = -W[bw_limiter_u];
  las1.guess[0] = las1.guess[1] = 0.0;
  const char trans = 'N';
  const int two = 2, one = 1, sysnr = 1, mode = 3;
  const double minusOne = -1.0, plusOne = 1.0;
  dgemv_(&trans, &two, &two, &minusOne, las1.A, &two, las1.guess, &one, &plusOne, las1.b, &one, 1);
  const int printFlag = ms.eventFlag;
  const int debug = ms.debugFlags;
  lasSolveLinearSystem(&sysnr, &mode, las1.A, &two, &two, las1.b, &time, &printFlag, &debug,
                       las1.work, las1.iwork, &las1.stateFlags, kLas1Names, &las1.status);
  daxpy_(&two, &plusOne, las1.b, &one, las1.guess, &one);
  if (las1.status != 0) {
    *error = las1.status;
    return false;
  }
  F[bx_FlowVaporControl_x] = las1.guess[0];
  X[bx_FlowVaporControl_x] = las1.guess[1];
  return true;
}

// ---------------------------------------------------------------------------
// The mixed boiling system: boil.boiling and boil.totalMassF.

// The new value of boil.boiling from the pre values and relations 7 to 9.
double boilingCondition(const double* X, const double* DP, const double* W, double* Z) {
  const double* pre = boilerMemory.discretePreValues;
  if (pre[1] != 0.0 && !relation(7, X[bx_water_tempL], W[bw_boil_tempBoiling], Z)) return 1.0;
  if (pre[0] != 0.0 && !relation(8, W[bw_boil_totalMassF], -DP[bp_boil_eps], Z) &&
      relation(9, X[bx_water_massL], DP[bp_boil_eps], Z))
    return 1.0;
  return 0.0;
}

// The new boiling flag of one attempt (sub-step 1): changed when it
// differs, unless a Jacobian is being perturbed.
void boilingAttempt(double time, const double* X, const double* DP, double* W, double* Z,
                    bool* changed) {
  const ModelState& ms = modelState;
  const double next = boilingCondition(X, DP, W, Z);
  if (!jacobianFlag && next != W[bw_boil_boiling]) {
    *changed = true;
    W[bw_boil_boiling] = next;
    if (ms.debugFlags & 0x2)
      mdlLogDiscreteChange("steamPowerBoilerOpen1_Planta_boil_boiling",
                           boilingCondition(X, DP, W, Z), time);
  }
}

// Sub-step 2 of a shortened attempt: the fraction s of the change of
// boil.totalMassF at which the first of relations 7 to 9 changes sign, and
// the bound sHi above it.
void shortenedFraction(const double* saved, double* s, double* sHi) {
  const int relations[3] = {7, 8, 9};
  for (int k = 0; k < 3; ++k) {
    const double c = boilerMemory.relations[relations[k]].crossing;
    if (saved[k] * c < 0.0) {
      const double f = saved[k] / (saved[k] - c);
      if (*s <= f) {
        if (f < *sHi - 1e-12 && *s + 1e-12 < f) *sHi = f;
      } else {
        if (f < *s - 1e-12) *sHi = *s;
        *s = f;
      }
    }
  }
}

// The mixed system of boil.boiling and boil.totalMassF: a fixed-point
// iteration of at most 13 passes; in event calls a change of the flow that
// makes a relation cross is shortened to just past the crossing, and the
// relations are decided once more there.
void mixedBoilingSystem(double time, const double* X, const double* DP, double* W, double* Z) {
  ModelState& ms = modelState;
  double& sPrev = boilerMemory.intermediate[0];
  bool changed = true;
  int pass = 0;
  while (changed) {
    changed = false;
    ++pass;
    if (pass >= 14) {
      if (ms.debugFlags & 0x2) msgRealValue("Fix point iteration did not converge at time :", time);
      break;
    }
    W[bw_boil_totalMassF] = W[bw_boil_boiling] != 0.0 ? W[bw_boil_Kprop] * W[bw_boil_error] : 0.0;
    const bool shorten = ms.eventFlag && pass >= 2;
    // Attempt -1: the crossing values before this pass.
    double saved[3] = {0.0, 0.0, 0.0};
    if (shorten) {
      const int relations[3] = {7, 8, 9};
      for (int k = 0; k < 3; ++k) {
        const RelationMemory& r = boilerMemory.relations[relations[k]];
        saved[k] = r.evaluated ? r.crossing : 0.0;
      }
    }
    // Attempt 0.
    double s = 1.0, sHi = 1.0;
    boilingAttempt(time, X, DP, W, Z, &changed);
    if (shorten) shortenedFraction(saved, &s, &sHi);
    if (s >= 1.0 - 0.001) {
      s = 1.0;
    } else {
      changed = true;
      s = std::fmin((s + sHi) / 2.0, s + 0.001);
      if (ms.debugFlags & 0x2) msgRealValue("Shorter attempt for mixed equation system", s);
      W[bw_boil_totalMassF] = (W[bw_boil_totalMassF] - sPrev) * s + sPrev;
      // Attempt 1, at the shortened flow.
      double s1 = 1.0, sHi1 = 1.0;
      boilingAttempt(time, X, DP, W, Z, &changed);
      shortenedFraction(saved, &s1, &sHi1);
    }
    sPrev = W[bw_boil_totalMassF];
  }
}

// The condition of the step-size when-clauses (relation 20).
bool stepSizeCondition(const double* DP, const double* W, double* Z) {
  const bool small = boilerMemory.discretePreValues[2] != 0.0;
  const bool below =
      relation(20, W[bw_water_fluidVun],
               DP[bp_water_percentVolSmallStep] * W[bw_vessel_vesselVolumeInitial], Z);
  return small ? below : !below;
}

// A when-clause on a condition: true when it fires in this call.
bool whenFires(int clause, bool condition) {
  ModelState& ms = modelState;
  BoilerMemory& m = boilerMemory;
  if (ms.initialFlag) m.whenArmed[clause] = m.whenArmedNext[clause] = 1;
  if (!condition) {
    if (m.whenArmed[clause] == 0) m.whenArmedNext[clause] = 1;
    return false;
  }
  if (m.whenArmed[clause] && ms.eventFlag) {
    ms.discreteChanged = 1;
    const bool first = m.whenArmedNext[clause] != 0;
    m.whenArmedNext[clause] = 0;
    return first;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Level-2 block, first part (section 4): volumes, pressure, boiling, gas
// balance, steam loop and the level loop up to the PID sum.
void level2First(double time, double* X, double* DP, double* F, double* W, double* Z) {
  const double* kept = boilerMemory.iterationStartValues;
  // 1.
  W[bw_water_fluidVun] =
      scalarEquation(kFluidVunName, kMassLText, X[bx_water_massL], kDensityText,
                     W[bw_water_densityInitial_1], true, kept[boilerIterFluidVun]);
  // 2.
  volumes(W, Z);
  // 3.
  W[bw_valveG_inMol_pressG] =
      scalarEquation(kPressGName, kPressGNum, gasPressureNumerator(X, W), kPressGDen,
                     gasPressureDenominator(DP, W), false, kept[boilerIterPressG]);
  // 4.
  W[bw_boil_tempBoiling] =
      tblValue1D(W[bw_boil_calcBoilingTemp_tableID], 2.0, W[bw_valveG_inMol_pressG]);
  W[bw_boil_error] = X[bx_water_tempL] - W[bw_boil_tempBoiling];
  // 5.
  mixedBoilingSystem(time, X, DP, W, Z);
  // 6.
  W[bw_boil_outMol_molGF_1] = scalarEquation(
      PLANT "boil.outMol.molGF[1]", " -" PLANT "boil.totalMassF", -W[bw_boil_totalMassF],
      PLANT "boil.molecWeigth[1]", W[bw_boil_molecWeigth_1], true, kept[boilerIterMolGF]);
  // 7.
  valveFlow(DP, W, Z);
  // 8.
  F[bx_vapor_molG] = -(W[bw_boil_outMol_molGF_1] + W[bw_valveG_totalMolF]);
  // 9.
  pulse(kFlowPulse, time, DP, W);
  W[bw_FlowVaporControl_u] = W[bw_FlowVaporPulse_y] - W[bw_valveG_totalMolF];
  // 10.
  F[bx_FlowVaporControl_x] = scalarEquation(
      "der(FlowVaporControl.x[1])",
      "FlowVaporControl.a[2]*FlowVaporControl.x[1]-FlowVaporControl.u",
      DP[bp_FlowVaporControl_a_2] * X[bx_FlowVaporControl_x] - W[bw_FlowVaporControl_u],
      " -FlowVaporControl.a[1]", -DP[bp_FlowVaporControl_a_1], true, kept[boilerIterDerControlX]);
  // 11.
  W[bw_boil_molEnthalpyG_1] = enthalpy(&W[bw_boil_CpCoefNG_1_1], X[bx_water_tempL],
                                       W[bw_boil_tempRef], W[bw_boil_molEnthalpyGRef_1]);
  W[bw_boil_outMol_energyGF] = W[bw_boil_outMol_molGF_1] * W[bw_boil_molEnthalpyG_1];
  // 12.
  pulse(kVolumePulse, time, DP, W);
  // 13.
  W[bw_PID_Volume_addP_y] = DP[bp_PID_Volume_addP_k2] * W[bw_water_fluidV] +
                            W[bw_PID_Volume_addP_k1] * W[bw_PID_Volume_addI_u1];
  W[bw_PID_Volume_addPID_u1] = DP[bp_PID_Volume_P_k] * W[bw_PID_Volume_addP_y];
  W[bw_PID_Volume_D_u] = DP[bp_PID_Volume_addD_k2] * W[bw_water_fluidV] +
                         W[bw_PID_Volume_addD_k1] * W[bw_PID_Volume_addI_u1];
  // 14.
  W[bw_PID_Volume_addPID_u2] =
      std::fabs(W[bw_PID_Volume_D_k]) < 1e-15
          ? 0.0
          : quotient("PID_Volume.D.k*(PID_Volume.D.u-PID_Volume.D.x)",
                     W[bw_PID_Volume_D_k] * (W[bw_PID_Volume_D_u] - X[bx_PID_Volume_D_x]),
                     "PID_Volume.D.T", W[bw_PID_Volume_D_T]);
  // 15.
  W[bw_PID_Volume_gainPID_u] = DP[bp_PID_Volume_addPID_k3] * X[bx_PID_Volume_I_y] +
                               DP[bp_PID_Volume_addPID_k2] * W[bw_PID_Volume_addPID_u2] +
                               DP[bp_PID_Volume_addPID_k1] * W[bw_PID_Volume_addPID_u1];
  W[bw_PID_Volume_limiter_u] = W[bw_PID_Volume_gainPID_k] * W[bw_PID_Volume_gainPID_u];
}

// Level-2 block, second part (section 5): PID limiter, pump, heat source,
// liquid and gas energy balances, step-size control, assertion, terminate.
void level2Second(double time, double* X, double* DP, double* F, double* W, double* Z) {
  const double* kept = boilerMemory.iterationStartValues;
  // 16.
  double y;
  if (relation(10, W[bw_PID_Volume_limiter_u], W[bw_PID_Volume_limiter_uMax], Z))
    y = W[bw_PID_Volume_limiter_uMax];
  else if (relation(11, W[bw_PID_Volume_limiter_u], W[bw_PID_Volume_limiter_uMin], Z))
    y = W[bw_PID_Volume_limiter_uMin];
  else
    y = W[bw_PID_Volume_limiter_u];
  W[bw_sourceLiqCtrl_flowVSP] = -y;
  W[bw_liqSource_totalMassFSP] = W[bw_sourceLiqCtrl_flowVSP] * W[bw_liqSource_densityInitial_1];
  // 17.
  W[bw_liqSource_flowIsPosit] = relation(12, W[bw_liqSource_totalMassFSP], 0.0, Z) ? 1.0 : 0.0;
  // 18.
  if (W[bw_water_isFull] == 0.0) {
    W[bw_water_inMassTop_pressL] = W[bw_valveG_inMol_pressG];
  } else {
    const double r = quotient(PLANT "water.fluidVun", W[bw_water_fluidVun],
                              PLANT "vessel.vesselVolumeInitial", W[bw_vessel_vesselVolumeInitial]);
    W[bw_water_inMassTop_pressL] =
        quotient(PLANT "water.fluidVun/" PLANT "vessel.vesselVolumeInitial-1", r - 1.0,
                 PLANT "water.compressCoef", DP[bp_water_compressCoef]);
  }
  // 19.
  const HydrostaticFactors& hf =
      hydrostaticFactors(W[bw_water_sectionInitial], DP[bp_water_g], DP[bp_water_angle]);
  W[bw_liqSource_inMass_pressL] =
      hf.scaledG * X[bx_water_massL] * hf.sinAngle + W[bw_water_inMassTop_pressL];
  // 20. Pump characteristic.
  const bool posit = W[bw_liqSource_flowIsPosit] != 0.0;
  const double pL = W[bw_liqSource_inMass_pressL];
  const double fsp = W[bw_liqSource_totalMassFSP];
  double flow = 0.0;
  if (posit && relation(13, X[bx_water_massL], 1e-05, Z)) {
    flow = 0.0;
  } else if (posit && relation(14, pL, DP[bp_liqSource_pmin], Z)) {
    flow = fsp;
  } else if (posit && relation(15, pL, DP[bp_liqSource_peps], Z)) {
    flow = quotient(
        PLANT "liqSource.totalMassFSP*(" PLANT "liqSource.inMass.pressL-" PLANT "liqSource.peps)",
        fsp * (pL - DP[bp_liqSource_peps]), PLANT "liqSource.pmin-" PLANT "liqSource.peps",
        DP[bp_liqSource_pmin] - DP[bp_liqSource_peps]);
  } else if (!posit) {
    if (relation(16, pL, DP[bp_liqSource_pcodo], Z)) {
      flow = fsp;
    } else if (relation(17, pL, DP[bp_liqSource_pmax], Z)) {
      flow = quotient(
          PLANT "liqSource.totalMassFSP*(" PLANT "liqSource.pmax-" PLANT "liqSource.inMass.pressL)",
          fsp * (DP[bp_liqSource_pmax] - pL), PLANT "liqSource.pmax-" PLANT "liqSource.pcodo",
          DP[bp_liqSource_pmax] - DP[bp_liqSource_pcodo]);
    }
  }
  W[bw_water_inMassBot_massLF_1] = -flow;
  // 21.
  W[bw_liqSource_tempF] = posit ? X[bx_water_tempL] : DP[bp_top_tempSP_sourceLiqCntrl];
  W[bw_liqSource_aux_1] = enthalpy(&W[bw_liqSource_CpCoefMInitial_1_1], W[bw_liqSource_tempF],
                                   W[bw_liqSource_tempRefInitial], 0.0);
  W[bw_liqSource_inMass_energyLF] =
      (W[bw_liqSource_massEnthalpyRefInitial_1] + W[bw_liqSource_aux_1]) *
      (-W[bw_water_inMassBot_massLF_1]);
  // 22.
  W[bw_heatSource_empty] = 1.0 - (relation(18, X[bx_water_massL], 0.0, Z) ? 1.0 : 0.0);
  // 23.
  W[bw_limiter_u] = DP[bp_FlowVaporControl_b_2] * X[bx_FlowVaporControl_x] +
                    DP[bp_FlowVaporControl_b_1] * F[bx_FlowVaporControl_x];
  // 24.
  if (relation(1, W[bw_limiter_u], DP[bp_limiter_uMax], Z))
    W[bw_heatSourceCntrl_heatFlowSP] = DP[bp_limiter_uMax];
  else if (relation(2, W[bw_limiter_u], DP[bp_limiter_uMin], Z))
    W[bw_heatSourceCntrl_heatFlowSP] = DP[bp_limiter_uMin];
  else
    W[bw_heatSourceCntrl_heatFlowSP] = W[bw_limiter_u];
  W[bw_heatSource_inHeat_heatF] =
      W[bw_heatSource_empty] == 0.0 ? -W[bw_heatSourceCntrl_heatFlowSP] : 0.0;
  // 25.
  W[bw_water_dEnthalpy] = (W[bw_boil_outMol_energyGF] - W[bw_liqSource_inMass_energyLF]) -
                          W[bw_heatSource_inHeat_heatF];
  // 26.
  W[bw_water_massEnthalpy_1] =
      enthalpy(&W[bw_water_CpCoefMInitial_1_1], X[bx_water_tempL] + DP[bp_water_eps],
               W[bw_water_tempRefInitial], W[bw_water_massEnthalpyRefInitial_1]);
  W[bw_water_aux_1] = heatCapacity(&W[bw_water_CpCoefMInitial_1_1], X[bx_water_tempL]);
  // 27.
  F[bx_water_tempL] = scalarEquation(
      "der(" PLANT "water.tempL)",
      "(" PLANT "water.inMassBot.massLF[1]-" PLANT "boil.totalMassF)*" PLANT
      "water.massEnthalpy[1]-" PLANT "water.dEnthalpy",
      (W[bw_water_inMassBot_massLF_1] - W[bw_boil_totalMassF]) * W[bw_water_massEnthalpy_1] -
          W[bw_water_dEnthalpy],
      " -(" PLANT "water.massL[1]+" PLANT "water.eps)*" PLANT "water.aux[1]",
      -(X[bx_water_massL] + DP[bp_water_eps]) * W[bw_water_aux_1], false, kept[boilerIterDerTempL]);
  // 28.
  W[bw_PID_Volume_gainTrack_u] = DP[bp_PID_Volume_addSat_k2] * W[bw_PID_Volume_limiter_u] -
                                 DP[bp_PID_Volume_addSat_k1] * W[bw_sourceLiqCtrl_flowVSP];
  W[bw_PID_Volume_gainTrack_y] = W[bw_PID_Volume_gainTrack_k] * W[bw_PID_Volume_gainTrack_u];
  W[bw_PID_Volume_addI_y] = DP[bp_PID_Volume_addI_k3] * W[bw_PID_Volume_gainTrack_y] +
                            DP[bp_PID_Volume_addI_k2] * W[bw_water_fluidV] +
                            DP[bp_PID_Volume_addI_k1] * W[bw_PID_Volume_addI_u1];
  F[bx_PID_Volume_I_y] = W[bw_PID_Volume_I_k] * W[bw_PID_Volume_addI_y];
  // 29.
  F[bx_PID_Volume_D_x] =
      std::fabs(W[bw_PID_Volume_D_k]) < 1e-15
          ? 0.0
          : quotient("PID_Volume.D.u-PID_Volume.D.x", W[bw_PID_Volume_D_u] - X[bx_PID_Volume_D_x],
                     "PID_Volume.D.T", W[bw_PID_Volume_D_T]);
  // 30.
  F[bx_water_massL] = W[bw_water_inMassBot_massLF_1] - W[bw_boil_totalMassF];
  // 31.
  W[bw_valveG_flowIsPosit] = relation(19, W[bw_valveG_totalMolF], 0.0, Z) ? 1.0 : 0.0;
  W[bw_valveG_inHeat_tempF] =
      W[bw_valveG_flowIsPosit] != 0.0 ? X[bx_vapor_tempG] : DP[bp_top_tempG_downStream];
  W[bw_valveG_molEnthalpy_1] = enthalpy(&W[bw_valveG_CpCoefN_1_1], W[bw_valveG_inHeat_tempF],
                                        W[bw_valveG_tempRef], W[bw_valveG_molEnthalpyRef_1]);
  W[bw_valveG_inMol_energyGF] = W[bw_valveG_totalMolF] * W[bw_valveG_molEnthalpy_1];
  W[bw_vapor_dIntEnergy] = -(W[bw_boil_outMol_energyGF] + W[bw_valveG_inMol_energyGF]);
  // 32.
  W[bw_vapor_molIntEnergy_1] =
      enthalpy(&W[bw_vapor_CpCoefN_1_1], X[bx_vapor_tempG] + DP[bp_vapor_eps], W[bw_vapor_tempRef],
               W[bw_vapor_molEnthalpyRef_1] - W[bw_vapor_perfGasConst] * X[bx_vapor_tempG]);
  W[bw_vapor_aux_1] =
      heatCapacity(&W[bw_vapor_CpCoefN_1_1], X[bx_vapor_tempG]) - W[bw_vapor_perfGasConst];
  // 33.
  F[bx_vapor_tempG] = scalarEquation(
      "der(" PLANT "vapor.tempG)",
      "der(" PLANT "vapor.molG[1])*" PLANT "vapor.molIntEnergy[1]-" PLANT "vapor.dIntEnergy",
      F[bx_vapor_molG] * W[bw_vapor_molIntEnergy_1] - W[bw_vapor_dIntEnergy],
      " -(" PLANT "vapor.molG[1]+" PLANT "vapor.eps)*" PLANT "vapor.aux[1]",
      -(X[bx_vapor_molG] + DP[bp_vapor_eps]) * W[bw_vapor_aux_1], false, kept[boilerIterDerTempG]);
  // 34. Step-size scale.
  if (whenFires(boilerWhenTimeScale, stepSizeCondition(DP, W, Z))) {
    const bool wasSmall = boilerMemory.discretePreValues[2] != 0.0;
    W[bw_water_timeScale] =
        (!wasSmall || W[bw_water_fluidVun] >=
                          DP[bp_water_percentVolSmallStep] * W[bw_vessel_vesselVolumeInitial])
            ? DP[bp_water_compressCoef]
            : 1.0;
  }
  // 35.
  F[bx_water_dummyFrec] = memoSine(
      timeSineMemo, time * quotient("1", 1.0, PLANT "water.timeScale", W[bw_water_timeScale]));
  // 36.
  if (!relation(21, W[bw_valveG_inMol_pressG], 10000.0, Z)) {
    msgLine("Assertion failed: steamPowerBoilerOpen1.Planta.valveG.inMol.pressG > 10000.0");
    msgModelError("The model of the boiling process is outside of its experimental frame");
  }
  // 37. Terminate.
  if (whenFires(boilerWhenTerminate,
                relation(22, W[bw_water_fluidV], 0.99 * W[bw_vesselVolumeInitial], Z)))
    evtTerminate("Boiler full of water");
}

// Level-3 block.
void level3(double* X, double* DP, double* W, double* Z) {
  const double* pre = boilerMemory.discretePreValues;
  // 1.
  bool noBoiling = false;
  if (pre[0] != 0.0 && (relation(8, W[bw_boil_totalMassF], -DP[bp_boil_eps], Z) ||
                        !relation(9, X[bx_water_massL], DP[bp_boil_eps], Z)))
    noBoiling = true;
  else if (pre[1] != 0.0 && relation(7, X[bx_water_tempL], W[bw_boil_tempBoiling], Z))
    noBoiling = true;
  W[bw_boil_noBoiling] = noBoiling ? 1.0 : 0.0;
  // 2. Step-size flag.
  if (whenFires(boilerWhenStepFlag, stepSizeCondition(DP, W, Z)))
    W[bw_water_integStepIsSmall] = 1.0 - pre[2];
  // 3.
  W[bw_boil_massEnthalpyL_1] = enthalpy(&W[bw_boil_CpCoefML_1_1], X[bx_water_tempL],
                                        W[bw_boil_tempRef], W[bw_boil_massEnthalpyLRef_1]);
  // 4.
  W[bw_boil_massHeatPhaseChg] =
      -quotient(PLANT "boil.outMol.molGF[1]*" PLANT "boil.molEnthalpyG[1]+" PLANT
                      "boil.totalMassF*" PLANT "boil.massEnthalpyL[1]",
                W[bw_boil_totalMassF] * W[bw_boil_massEnthalpyL_1] +
                    W[bw_boil_outMol_molGF_1] * W[bw_boil_molEnthalpyG_1],
                PLANT "boil.totalMassF+" PLANT "boil.eps", W[bw_boil_totalMassF] + DP[bp_boil_eps]);
  // 5.
  W[bw_water_liqHeight] = quotient(PLANT "water.fluidV", W[bw_water_fluidV],
                                   PLANT "water.sectionInitial", W[bw_water_sectionInitial]);
  // 6.
  W[bw_boil_molEnthalpyL_1] = scalarEquation(
      PLANT "boil.molEnthalpyL[1]", PLANT "boil.massEnthalpyL[1]", W[bw_boil_massEnthalpyL_1],
      PLANT "boil.molecWeigth[1]", W[bw_boil_molecWeigth_1], true,
      boilerMemory.iterationStartValues[boilerIterMolEnthalpyL]);
  // 7.
  W[bw_boil_massEnthalpyG_1] = W[bw_boil_molecWeigth_1] * W[bw_boil_molEnthalpyG_1];
}

}  // namespace

// ---------------------------------------------------------------------------
// The section chain.

#define SECTION_ARGS                                                                           \
  int *demandLevel, int *computedLevel, double *time, double *X, double *XD, double *U,        \
      double *DP, int *IP, int *LP, double *F, double *Y, double *W, double *Z, double *DUSER, \
      int *IUSER, int *LUSER, int *error
#define PASS_ARGS \
  demandLevel, computedLevel, time, X, XD, U, DP, IP, LP, F, Y, W, Z, DUSER, IUSER, LUSER, error

int mdlEquations2(SECTION_ARGS);
int mdlEquations3(SECTION_ARGS);
int mdlEquations4(SECTION_ARGS);
int mdlEquations5(SECTION_ARGS);

// Section 1: structural constants, parameter bindings, initial states, the
// start of the chain's discrete bookkeeping and the start of the
// initialisation block C.
int mdlEquations1(SECTION_ARGS) {
  ModelState& ms = modelState;
  double* dsv = boilerMemory.discreteStartValues;
  if (mdlSectionActive(error)) {
    if (mdlBlockInitial(computedLevel)) structuralConstants(W);
    if (mdlBlockParameters()) parameterBindings(DP, W);
    if (mdlBlockInitial(computedLevel)) {
      W[bw_FlowVaporPulse_T0] = DP[bp_FlowVaporPulse_startTime];
      W[bw_VolumePulse_T0] = DP[bp_VolumePulse_startTime];
      X[bx_vapor_molG] = W[bw_vapor_molGinitial_1];
      X[bx_vapor_tempG] = W[bw_vapor_tempGinitial];
      X[bx_water_massL] = W[bw_water_massLinitial_1];
      X[bx_water_tempL] = W[bw_water_tempLinitial];
      X[bx_PID_Volume_I_y] = W[bw_PID_Volume_I_y_start];
    }
    mdlUpdatePreValues(time, X, XD, U, DP, IP, LP, F, Y, W, Z, DUSER, IUSER, LUSER, 0,
                       ms.initialFlag, ms.eventFlag, 0);
    if (mdlBlockInitial(computedLevel)) {
      // 1. Start values of the discrete variables as the run placed them.
      dsv[0] = W[bw_FlowVaporPulse_T0];
      dsv[1] = W[bw_VolumePulse_T0];
      dsv[2] = W[bw_boil_boiling];
      dsv[3] = W[bw_boil_noBoiling];
      dsv[4] = W[bw_water_integStepIsSmall];
      dsv[5] = W[bw_water_timeScale];
      // 2., 3.
      parameterBindings(DP, W);
      dsv[0] = DP[bp_FlowVaporPulse_startTime];
      W[bw_FlowVaporPulse_T0] = dsv[0];
      dsv[1] = DP[bp_VolumePulse_startTime];
      W[bw_VolumePulse_T0] = dsv[1];
      W[bw_water_timeScale] = dsv[5];
      // 4. The boiling-temperature table (28 rows of pressure, temperature).
      W[bw_boil_calcBoilingTemp_tableID] =
          korTableInit(1.0, DP[bp_boil_calcBoilingTemp_smoothness], "NoName", "NoName",
                       &W[bw_boil_calcBoilingTemp_table_1_1], 28, 2, 0.0);
      // 5.
      X[bx_vapor_molG] = W[bw_vapor_molGinitial_1];
      X[bx_water_massL] = W[bw_water_massLinitial_1];
      X[bx_vapor_tempG] = W[bw_vapor_tempGinitial];
    }
    mdlSectionEnd(error);
    if (mdlSectionActive(error)) mdlEquations2(PASS_ARGS);
    return 0;
  }
  mdlSectionEnd(error);
  return 0;
}

// Section 2: nonlinear system 1 (initialisation block C, continued).
int mdlEquations2(SECTION_ARGS) {
  if (mdlSectionActive(error)) {
    bool go = true;
    if (mdlBlockContinued()) go = solveNonlinearSystem1(*time, DP, W, Z, error);
    mdlSectionEnd(error);
    if (go && mdlSectionActive(error)) mdlEquations3(PASS_ARGS);
    return 0;
  }
  mdlSectionEnd(error);
  return 0;
}

// Section 3: the initial values of the steam loop, in dependency order, and
// linear system 1 (initialisation block C, continued).
int mdlEquations3(SECTION_ARGS) {
  if (mdlSectionActive(error)) {
    bool go = true;
    if (mdlBlockContinued()) {
      pulseValue(kFlowPulse, *time, DP, W);
      W[bw_water_fluidVun] =
          quotient(kMassLText, X[bx_water_massL], kDensityText, W[bw_water_densityInitial_1]);
      volumes(W, Z);
      // The pressure follows from the gas volume just computed.
      W[bw_valveG_inMol_pressG] = quotient(kPressGNum, gasPressureNumerator(X, W), kPressGDen,
                                           gasPressureDenominator(DP, W));
      valveFlow(DP, W, Z);
      W[bw_FlowVaporControl_u] = W[bw_FlowVaporPulse_y] - W[bw_valveG_totalMolF];
      go = solveLinearSystem1(*time, X, DP, F, W, error);
    }
    mdlSectionEnd(error);
    if (go && mdlSectionActive(error)) mdlEquations4(PASS_ARGS);
    return 0;
  }
  mdlSectionEnd(error);
  return 0;
}

// Section 4: end of the initialisation block C, the level-1 gate and the
// first part of the level-2 block.
int mdlEquations4(SECTION_ARGS) {
  ModelState& ms = modelState;
  const double* dsv = boilerMemory.discreteStartValues;
  if (mdlSectionActive(error)) {
    if (mdlBlockContinued()) {
      X[bx_water_tempL] = W[bw_water_tempLinitial];
      X[bx_PID_Volume_I_y] = W[bw_PID_Volume_I_y_start];
      W[bw_water_integStepIsSmall] = dsv[4];
      W[bw_boil_noBoiling] = dsv[3];
      W[bw_boil_boiling] = dsv[2];
      ms.initialFlag = 0;
      mdlUpdatePreValues(time, X, XD, U, DP, IP, LP, F, Y, W, Z, DUSER, IUSER, LUSER, 2, 0,
                         ms.eventFlag, 0);
      ms.initialFlag = 1;
      if (!(DP[bp_PID_Volume_yMax] >= DP[bp_PID_Volume_yMin])) {
        msgLine("Assertion failed: PID_Volume.yMax >= PID_Volume.yMin");
        msgModelError("PID: Limits must be consistent");
      }
    }
    mdlBlockLevel(1, demandLevel, computedLevel);
    if (mdlBlockLevel(2, demandLevel, computedLevel)) level2First(*time, X, DP, F, W, Z);
    mdlSectionEnd(error);
    if (mdlSectionActive(error)) mdlEquations5(PASS_ARGS);
    return 0;
  }
  mdlSectionEnd(error);
  return 0;
}

// Section 5: the rest of the level-2 block, the level-3 block and the end
// of the chain's discrete bookkeeping.
int mdlEquations5(SECTION_ARGS) {
  ModelState& ms = modelState;
  if (mdlSectionActive(error)) {
    if (mdlBlockContinued()) level2Second(*time, X, DP, F, W, Z);
    if (mdlSectionActive(error) && mdlBlockLevel(3, demandLevel, computedLevel))
      level3(X, DP, W, Z);
    if (mdlSectionActive(error)) {
      mdlUpdatePreValues(time, X, XD, U, DP, IP, LP, F, Y, W, Z, DUSER, IUSER, LUSER, 1,
                         ms.initialFlag, ms.eventFlag, 0);
      arrResetTemporaryMemory();
    }
  }
  mdlSectionEnd(error);
  return 0;
}

// Forgets the equation systems' own memories (a new run starts clean).
void boilerEquationsReset() {
  std::memset(&nls1, 0, sizeof nls1);
  std::memset(&las1, 0, sizeof las1);
  std::memset(&powerMemo, 0, sizeof powerMemo);
  std::memset(&hydrostaticMemo, 0, sizeof hydrostaticMemo);
  std::memset(&timeSineMemo, 0, sizeof timeSineMemo);
}
