// The boiler model's equations evaluated through the model entry: the
// initial call (start values, the initial pressure, the equation systems,
// the first derivatives that follow from the parameters), the start values
// that the run places into W, relations and their texts, pulses, the
// assertions, the terminate condition and division checks, and a short
// fixed-step run with the physical identities that must hold along it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/msg.h"
#include "dsblock/dsblock.h"
#include "equations/las.h"
#include "equations/nls.h"
#include "equations/tbl.h"
#include "model/boiler.h"
#include "model/boiler_memory.h"
#include "model/mdlentry.h"
#include "model/vartable.h"
#include "source/dsblock5/timeevents.h"
#include "source/matrixop/arrays.h"
#include "tests/boilervectors.h"
#include "tests/testutil.h"

namespace {

// The model's vectors for direct calls of the entry.
struct Model : BoilerVectors {
  int computed = -1;
  std::string out;  // what the last call printed

  int call(int level, double t, bool fresh = false, bool capture = true) {
    if (fresh) computed = -1;
    if (capture) {
      ::testing::internal::CaptureStdout();
      ::testing::internal::CaptureStderr();
    }
    const int error = evaluate(level, &computed, t, X.data());
    if (capture)
      out = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    return error;
  }
  // The post-step update after an accepted step.
  void accepted(double t) {
    mdlUpdatePreValues(&t, X.data(), XD.data(), U, DP.data(), IP, LP, F.data(), Y, W.data(),
                       Z.data(), DUSER, IUSER, LUSER, 1, 0, 0, 1);
  }
  int init(double t = 0.0) { return call(mdlLevelStart, t, true); }
};

const std::string kPlant = "steamPowerBoilerOpen1.Planta.";

void resetRun(int debug = 0) { boilerFreshRun(debug); }

class BoilerModel : public ::testing::Test {
 protected:
  void SetUp() override { resetRun(); }
  void TearDown() override { resetRun(); }
};

// The enthalpy integral and heat capacity of a polynomial with the first
// two coefficients only (the model's data), in closed form.
double enthalpy2(double c1, double c2, double T, double Tr, double h0) {
  return h0 + c1 * (T - Tr) + 0.5 * c2 * (T * T - Tr * Tr);
}

constexpr double kR = 8.31;

// ---------------------------------------------------------------------------
// The initial call

TEST_F(BoilerModel, InitialCallSetsStatesPressureAndFlows) {
  Model m;
  ASSERT_EQ(m.init(), 0) << m.out;
  EXPECT_EQ(m.computed, 0);
  EXPECT_EQ(m.X[bx_vapor_molG], 700.0);
  EXPECT_EQ(m.X[bx_vapor_tempG], 450.0);
  EXPECT_EQ(m.X[bx_water_massL], 1600.0);
  EXPECT_EQ(m.X[bx_water_tempL], 300.0);
  EXPECT_EQ(m.X[bx_PID_Volume_I_y], 0.0);

  // Liquid volume 1600 kg / 1000 kg/m3, gas volume 3 - 1.6 m3, and the
  // perfect-gas pressure n R T / V of the gas in it.
  EXPECT_NEAR(m.W[bw_water_fluidV], 1.6, 1e-15);
  EXPECT_NEAR(m.W[bw_vapor_constraintV_vcF], 1.4, 1e-15);
  const double p = 700.0 * kR * 450.0 / (1.4 + 1e-10);
  EXPECT_NEAR(m.W[bw_valveG_inMol_pressG], 1.86975e6, 1e-3);
  EXPECT_NEAR(m.W[bw_valveG_inMol_pressG], p, p * 1e-14);

  // Valve flow Kv * opening * sqrt((p - pout) p), Kv = 1.1e-7 / 0.018.
  const double kv = 1.1e-7 / 0.018;
  const double flow = 0.7 * kv * std::sqrt((p - 120000.0) * p);
  EXPECT_NEAR(m.W[bw_valveG_totalMolF], flow, flow * 1e-13);
  EXPECT_NEAR(m.F[bx_vapor_molG], -flow, flow * 1e-13);

  // Steam-flow loop: pulse at its offset before the start time, limiter
  // input 0 solves the nonlinear system (set-point 0), and the linear
  // system of the transfer function in closed form.
  EXPECT_EQ(m.W[bw_FlowVaporPulse_y], 8.0);
  const double u = 8.0 - flow;
  EXPECT_NEAR(m.W[bw_FlowVaporControl_u], u, 1e-12);
  const double a1 = 7.87, a2 = 1, b1 = 4.4e7, b2 = 1.5e7, y = 0.0;
  const double x = (b1 * u - a1 * y) / (a2 * b1 - a1 * b2);
  EXPECT_NEAR(m.X[bx_FlowVaporControl_x], x, std::fabs(x) * 1e-12);
  EXPECT_NEAR(m.F[bx_FlowVaporControl_x], (u - a2 * x) / a1, 1e-12);
  EXPECT_NEAR(m.W[bw_limiter_u], 0.0, 1e-6);
  EXPECT_NEAR(m.W[bw_heatSourceCntrl_heatFlowSP], 0.0, 1e-6);

  // The discrete start values: not boiling, normal step-size scale.
  EXPECT_EQ(m.W[bw_boil_boiling], 0.0);
  EXPECT_EQ(m.W[bw_boil_noBoiling], 1.0);
  EXPECT_EQ(m.W[bw_water_integStepIsSmall], 0.0);
  EXPECT_EQ(m.W[bw_water_timeScale], 1.0);
  EXPECT_EQ(m.W[bw_boil_totalMassF], 0.0);
  EXPECT_EQ(m.W[bw_FlowVaporPulse_T0], 300.0);
  EXPECT_EQ(m.W[bw_VolumePulse_T0], 450.0);
}

TEST_F(BoilerModel, FirstDerivativesFollowFromTheParameters) {
  Model m;
  ASSERT_EQ(m.init(), 0) << m.out;
  const double p = 700.0 * kR * 450.0 / (1.4 + 1e-10);
  const double flow = 0.7 * (1.1e-7 / 0.018) * std::sqrt((p - 120000.0) * p);

  // Level loop: set-point 1.6 = volume 1.6; derivative filter D.u = -1.6
  // (set-point weight 0), D.T = Td / Nd = 0.01, D.k = Td = 0.1.
  EXPECT_NEAR(m.W[bw_PID_Volume_D_T], 0.01, 1e-17);
  EXPECT_NEAR(m.F[bx_PID_Volume_D_x], -1.6 / 0.01, 1e-10);
  const double pidIn = 0.1 * (-1.6) / 0.01;  // P part 0, integrator 0
  EXPECT_NEAR(m.W[bw_PID_Volume_limiter_u], pidIn, 1e-12);
  // Output clipped to [0, 0.01]: no feed-water flow; anti-windup input
  // y_lim - u = 16, integrator rate (1/Ti) * gainTrack * 16.
  EXPECT_EQ(m.W[bw_sourceLiqCtrl_flowVSP], -0.0);
  EXPECT_NEAR(m.F[bx_PID_Volume_I_y], (1.0 / 9.0) * (1.0 / 0.9) * (0.0 - pidIn), 1e-12);
  EXPECT_EQ(m.F[bx_water_massL], 0.0);

  // No heat input and no boiling: the water temperature stays.
  EXPECT_EQ(m.F[bx_water_tempL], 0.0);
  // The gas loses the enthalpy of the steam it lets out: with internal
  // energy u = h - R T, dT/dt = flow (h(T) - u(T + eps)) / (-(n + eps) (cp - R)).
  const double h0 = -241832.2, c1 = 55.486, c2 = 0.05424;
  const double h = enthalpy2(c1, c2, 450.0, 298.0, h0);
  const double uInt = enthalpy2(c1, c2, 450.0 + 1e-10, 298.0, h0 - kR * 450.0);
  const double cv = c1 + c2 * 450.0 - kR;
  const double dT = (-flow * uInt + flow * h) / (-(700.0 + 1e-10) * cv);
  EXPECT_NEAR(m.F[bx_vapor_tempG], dT, std::fabs(dT) * 1e-10);
  EXPECT_LT(m.F[bx_vapor_tempG], 0.0);
  // The dummy state oscillates with period 2 pi timeScale: sin(0) at t = 0.
  EXPECT_EQ(m.F[bx_water_dummyFrec], 0.0);
}

// The limiter input solves heatFlowSP = clip(limiter.u) from the value the
// run placed into W; the transfer-function state then follows in closed
// form. A set-point above the upper limit has no solution at all: the plain
// solve fails, the homotopy is tried once and fails as well.
TEST_F(BoilerModel, LimiterInputSystemAndItsHomotopyFallback) {
  const std::string homotopy = "Trying to solve non-linear system using global homotopy-method.";
  struct Case {
    const char* what;
    double setPoint, start;  // heatFlowSP and limiter.u before the first call
    int debug;
    int error;
    double u;  // solution (error 0)
    int homotopyMessages;
  };
  const Case cases[] = {
      {"set-point 0 below the lower limit", 0.0, -3.0, 0, 0, -3.0, 0},
      {"set-point inside the limits", 2e6, 1e6, 0, 0, 2e6, 0},
      {"set-point above the upper limit", 5.5e6, 1e6, 0, 1, 0, 1},
      {"the same without solver messages", 5.5e6, 1e6, 0x400, 1, 0, 0},
  };
  for (const Case& c : cases) {
    resetRun(c.debug);
    Model m;
    m.W[bw_heatSourceCntrl_heatFlowSP] = c.setPoint;
    m.W[bw_limiter_u] = c.start;
    EXPECT_EQ(m.init(), c.error) << c.what << "\n" << m.out;
    int n = 0;
    for (size_t p = m.out.find(homotopy); p != std::string::npos; p = m.out.find(homotopy, p + 1))
      ++n;
    EXPECT_EQ(n, c.homotopyMessages) << c.what << "\n" << m.out;
    if (c.error != 0) continue;
    // limiter.u is computed again from the transfer function's state and
    // derivative, b[2] x + b[1] der(x), with b of order 1e7.
    EXPECT_NEAR(m.W[bw_limiter_u], c.u, 1e-9 * std::fmax(1.0, std::fabs(c.u))) << c.what;
    EXPECT_NEAR(m.W[bw_heatSourceCntrl_heatFlowSP], std::fmin(5e6, std::fmax(0.0, c.u)),
                1e-9 * std::fmax(1.0, std::fabs(c.u)))
        << c.what;
    const double a1 = 7.87, a2 = 1, b1 = 4.4e7, b2 = 1.5e7;
    const double u = m.W[bw_FlowVaporControl_u];
    const double x = (b1 * u - a1 * c.u) / (a2 * b1 - a1 * b2);
    EXPECT_NEAR(m.X[bx_FlowVaporControl_x], x, 1e-12 * std::fmax(1.0, std::fabs(x))) << c.what;
    EXPECT_NEAR(m.F[bx_FlowVaporControl_x], (u - a2 * x) / a1, 1e-9) << c.what;
  }
}

// A volume set-point 0.2 m3 above the water volume drives the PID output
// to its upper limit 0.01 m3/s: the pump feeds 10 kg/s of water at the
// source temperature 300 K into water at 400 K, which cools at
// 10 (300 - 400) / 1600 K/s; the anti-windup feedback (y - u) / (k Ni)
// slows the integrator. The derivative state starts at its steady value.
TEST_F(BoilerModel, FeedWaterFlowCoolsTheWater) {
  Model m;
  m.DP[bp_top_tempWaterInitial] = 400.0;
  m.DP[bp_VolumePulse_offset] = 1.8;
  m.X[bx_PID_Volume_D_x] = -1.6;
  ASSERT_EQ(m.init(), 0) << m.out;
  const double p = 700.0 * kR * 450.0 / (1.4 + 1e-10);
  EXPECT_EQ(m.W[bw_boil_boiling], 0.0);
  EXPECT_NEAR(m.W[bw_PID_Volume_limiter_u], 0.2, 1e-14);
  EXPECT_EQ(m.W[bw_sourceLiqCtrl_flowVSP], -0.01);
  EXPECT_EQ(m.W[bw_liqSource_flowIsPosit], 0.0);
  // Hydrostatic pressure of 1600 kg over 1 m2 below the gas.
  EXPECT_NEAR(m.W[bw_liqSource_inMass_pressL], 9.8 * 1600.0 * std::sin(1.5707963) + p, 1e-9 * p);
  EXPECT_EQ(m.W[bw_water_inMassBot_massLF_1], 10.0);
  EXPECT_EQ(m.F[bx_water_massL], 10.0);
  EXPECT_EQ(m.W[bw_liqSource_tempF], 300.0);
  // Energy: dT/dt = m' (h(T) - h(Tin)) / (-(m) cp) with cp 4180, the heater off.
  const double heat = -m.W[bw_heatSource_inHeat_heatF];
  EXPECT_LT(std::fabs(heat), 1e-3);
  const double dT = (10.0 * 4180.0 * (400.0 + 1e-6 - 300.0) + heat) / (-(1600.0 + 1e-6) * 4180.0);
  EXPECT_NEAR(m.F[bx_water_tempL], dT, 1e-12);
  EXPECT_NEAR(m.F[bx_water_tempL], -0.625, 1e-6);
  // Integrator input: anti-windup (0.01 - 0.2) / 0.9 plus the error 0.2.
  EXPECT_NEAR(m.F[bx_PID_Volume_I_y], ((0.01 - 0.2) / 0.9 + 0.2) / 9.0, 1e-14);
  EXPECT_EQ(m.F[bx_PID_Volume_D_x], 0.0);
}

// The pump characteristic over the inlet pressure, feeding (set-point flow
// below 0, PID output at its upper limit 0.01 m3/s) and pumping out (lower
// PID limit -0.01 m3/s). Inlet pressures above the gas pressure come from
// an overfull vessel: (V_liquid / V - 1) / 1e-8 plus the hydrostatic part.
TEST_F(BoilerModel, PumpCharacteristicFollowsTheInletPressure) {
  auto fullPressure = [](double mass, double angle) {
    return (mass / 1000.0 / 3.0 - 1.0) / 1e-8 + 9.8 * mass * std::sin(angle);
  };
  const double a = 1.5707963;
  struct Case {
    const char* what;
    double offset, yMin, angle, mass;  // volume set-point, lower PID limit, kg
    double feed;                       // expected water.inMassBot.massLF[1], kg/s
    bool pumpOut;
  };
  const Case cases[] = {
      {"feeding into the ramp to pmax", 7.0, 0.0, a, 5925.0,
       10.0 * (1e8 - fullPressure(5925.0, a)) / 5e6, false},
      {"feeding above pmax", 7.0, 0.0, a, 6100.0, 0.0, false},
      {"pumping out above pmin", 1.5, -0.01, a, 1600.0, -10.0, true},
      {"pumping out of an empty vessel", -0.5, -0.01, a, 0.0, 0.0, true},
      {"pumping out on the ramp from peps to pmin", 1.5, -0.01, 0.0, 3000.00225,
       -10.0 * (fullPressure(3000.00225, 0.0) - 50.0) / 50.0, true},
  };
  for (const Case& c : cases) {
    resetRun();
    Model m;
    m.DP[bp_VolumePulse_offset] = c.offset;
    m.DP[bp_PID_Volume_yMin] = c.yMin;
    m.DP[bp_water_angle] = c.angle;
    m.DP[bp_top_tempSP_sourceLiqCntrl] = 320.0;
    ASSERT_EQ(m.init(), 0) << c.what << "\n" << m.out;
    m.X[bx_water_massL] = c.mass;
    // The derivative filter at rest on the new volume.
    m.X[bx_PID_Volume_D_x] = -std::fmin(c.mass / 1000.0, 3.0);
    const int error = m.call(mdlLevelEvent, 1.0, true);
    // An overfull vessel also ends the run ("Boiler full of water").
    EXPECT_EQ(error, c.mass / 1000.0 > 0.99 * 3.0 ? mdlStatusTerminate : 0) << c.what << m.out;
    EXPECT_EQ(m.W[bw_sourceLiqCtrl_flowVSP], c.pumpOut ? 0.01 : -0.01) << c.what;
    EXPECT_EQ(m.W[bw_liqSource_flowIsPosit], c.pumpOut ? 1.0 : 0.0) << c.what;
    EXPECT_NEAR(m.W[bw_water_inMassBot_massLF_1], c.feed, 1e-6 * std::fmax(1.0, std::fabs(c.feed)))
        << c.what;
    // Water pumped out leaves at the water temperature, fed water enters at
    // the source set-point.
    EXPECT_EQ(m.W[bw_liqSource_tempF], c.pumpOut ? m.X[bx_water_tempL] : 320.0) << c.what;
  }
}

TEST_F(BoilerModel, InitialCallIteratesAndLogsWithEventFlags) {
  resetRun(0x2);
  Model m;
  ASSERT_EQ(m.init(), 0) << m.out;
  EXPECT_NE(m.out.find("Iterating to find consistent restart conditions."), std::string::npos)
      << m.out;
  EXPECT_NE(m.out.find("      during event at Time : "), std::string::npos) << m.out;
}

// The parameter bindings of the parameter block.
TEST_F(BoilerModel, ParameterBindingsTable) {
  struct Case {
    const char* what;
    int dp;  // parameter changed (-1: none)
    double value;
    int w;  // auxiliary checked
    double expected;
  };
  const Case cases[] = {
      {"Kvalve", -1, 0, bw_Kvalve, 1.1e-07 / 0.018},
      {"valve coefficient", -1, 0, bw_valveG_Kv, 1.1e-07 / 0.018},
      {"D.T", -1, 0, bw_PID_Volume_D_T, 0.1 / 10.0},
      {"D.T floor", bp_PID_Volume_Td, 0.0, bw_PID_Volume_D_T, 1e-14},
      {"D.k", bp_PID_Volume_Td, 0.3, bw_PID_Volume_D_k, 0.3},
      {"pulse width", -1, 0, bw_FlowVaporPulse_T_width, 700 * 0.01 * 50},
      {"volume pulse width", -1, 0, bw_VolumePulse_T_width, 350 * 0.01 * 50},
      {"gainTrack", -1, 0, bw_PID_Volume_gainTrack_k, 1 / (1 * 0.9)},
      {"I.k", -1, 0, bw_PID_Volume_I_k, 1.0 / 9},
      {"atm", bp_outValvePress_atm, 1.0, bw_valveG_outMol_pressG, 120000.0 * 101325.0},
      {"no atm", -1, 0, bw_valveG_outMol_pressG, 120000.0},
      {"dim", -1, 0, bw_sourceLiqCtrl_setPointSignal_dim, 3.0},
      {"boiling table", -1, 0, bw_boil_calcBoilingTemp_table_28_2, 593.579036117979},
      {"first table of the run", -1, 0, bw_boil_calcBoilingTemp_tableID, 0.0},
  };
  for (const Case& c : cases) {
    resetRun();
    Model m;
    if (c.dp >= 0) m.DP[c.dp] = c.value;
    ASSERT_EQ(m.init(), 0) << c.what << "\n" << m.out;
    EXPECT_EQ(m.W[c.w], c.expected) << c.what;
    // Constant auxiliaries hold the value the table gives them (default
    // parameters only).
    if (c.dp < 0) {
      int w = 0;
      for (const ModelVariableEntry& e : boilerVariableTable) {
        if (mdlEntryKind(e) != mdlKindAuxiliary) continue;
        if (w == c.w) {
          EXPECT_EQ(e.value, c.expected) << c.what;
        }
        ++w;
      }
    }
  }
}

// The start values the run places into W decide the phase and keep the
// time scale finite.
TEST_F(BoilerModel, StartValuesInWDecidePhaseAndTimeScale) {
  // Water hotter than its boiling point at the initial pressure: the
  // boiler boils from the start.
  {
    resetRun();
    Model m;
    m.DP[bp_top_tempWaterInitial] = 480.0;
    ASSERT_EQ(m.init(), 0) << m.out;
    EXPECT_EQ(m.W[bw_boil_boiling], 1.0);
    EXPECT_EQ(m.W[bw_boil_noBoiling], 0.0);
    const double tb = m.W[bw_boil_tempBoiling];
    EXPECT_GT(tb, 429.956989943408);
    EXPECT_LT(tb, 479.595940075578);
    EXPECT_NEAR(m.W[bw_boil_totalMassF], 10.0 * (480.0 - tb), 1e-9);
    EXPECT_LT(m.F[bx_water_massL], 0.0);
  }
  // Had the run left the phase flag at zero, the same boiler could never
  // start to boil.
  {
    resetRun();
    Model m;
    m.DP[bp_top_tempWaterInitial] = 480.0;
    m.W[bw_boil_noBoiling] = 0.0;
    ASSERT_EQ(m.init(), 0) << m.out;
    EXPECT_EQ(m.W[bw_boil_boiling], 0.0);
  }
  // A time scale left at zero divides by zero in the first call.
  {
    resetRun();
    Model m;
    m.W[bw_water_timeScale] = 0.0;
    EXPECT_EQ(m.init(), 1);
    EXPECT_NE(m.out.find("Model error - division by zero: (1) / "
                         "(steamPowerBoilerOpen1.Planta.water.timeScale) = (1) / (0)"),
              std::string::npos)
        << m.out;
  }
}

// Boiling starts at the event where the water reaches its boiling point.
TEST_F(BoilerModel, BoilingStartsWhenWaterReachesBoilingTemperature) {
  Model m;
  ASSERT_EQ(m.init(), 0) << m.out;
  const double tb = m.W[bw_boil_tempBoiling];
  // Below the boiling point: no phase change in an event call.
  m.X[bx_water_tempL] = tb - 0.5;
  ASSERT_EQ(m.call(mdlLevelEvent, 10.0, true), 0) << m.out;
  EXPECT_EQ(m.W[bw_boil_boiling], 0.0);
  EXPECT_EQ(m.W[bw_boil_totalMassF], 0.0);
  // Above it: the event iteration switches boiling on, totalMassF =
  // Kprop * (T - Tb), and the noBoiling flag off.
  m.X[bx_water_tempL] = tb + 0.5;
  ASSERT_EQ(m.call(mdlLevelEvent, 20.0, true), 0) << m.out;
  EXPECT_EQ(m.W[bw_boil_boiling], 1.0);
  EXPECT_EQ(m.W[bw_boil_noBoiling], 0.0);
  EXPECT_NEAR(m.W[bw_boil_totalMassF], 10.0 * (m.X[bx_water_tempL] - m.W[bw_boil_tempBoiling]),
              1e-9);
  // Mass and mol balances: the liquid loses what the gas gains.
  EXPECT_NEAR(m.F[bx_water_massL], -m.W[bw_boil_totalMassF], 1e-12);
  EXPECT_NEAR(m.W[bw_boil_outMol_molGF_1], -m.W[bw_boil_totalMassF] / 0.018, 1e-9);
}

// Water a hair below its boiling point while boiling: the phase-change
// flow 10 (T - Tb) is just below -eps, so boiling stops, which takes the
// flow to 0 across the threshold. The mixed system shortens that change to
// just past the crossing of relation 8 (fraction f = v_old / (v_old - v_new)
// of the change, attempted at min((f + 1) / 2, f + 0.001)); at this
// boundary it does not settle within 13 passes, which is no error: the
// boiler ends up not boiling.
TEST_F(BoilerModel, MixedBoilingSystemShortensTheChangeAtTheCrossing) {
  resetRun(0x2);
  Model m;
  m.DP[bp_top_tempWaterInitial] = 480.0;
  ASSERT_EQ(m.init(), 0) << m.out;
  ASSERT_EQ(m.W[bw_boil_boiling], 1.0);
  const double tb = m.W[bw_boil_tempBoiling];
  m.X[bx_water_tempL] = tb - 1.5e-9;
  ASSERT_EQ(m.call(mdlLevelEvent, 1.0, true), 0) << m.out;
  EXPECT_EQ(m.W[bw_boil_boiling], 0.0);
  EXPECT_EQ(m.W[bw_boil_noBoiling], 1.0);
  EXPECT_EQ(m.W[bw_boil_totalMassF], 0.0);

  const double vOld = 10.0 * (m.X[bx_water_tempL] - tb) + 1e-8, vNew = 1e-8;
  const double f = vOld / (vOld - vNew);
  ASSERT_GT(f, 0.3);
  ASSERT_LT(f, 0.4);
  const std::string text = "Shorter attempt for mixed equation system ";
  const size_t at = m.out.find(text);
  ASSERT_NE(at, std::string::npos) << m.out;
  const double s = std::strtod(m.out.c_str() + at + text.size(), nullptr);
  EXPECT_NEAR(s, std::fmin((f + 1.0) / 2.0, f + 0.001), 1e-12);
  EXPECT_NE(m.out.find("Fix point iteration did not converge at time : 1"), std::string::npos)
      << m.out;
}

// ---------------------------------------------------------------------------
// Relations

TEST_F(BoilerModel, RelationTextsInTheEventLog) {
  // Log every decision, also during initialisation; boiling water reaches
  // relations 8 and 9 as well.
  resetRun(0x2 | 0x4);
  Model m;
  m.DP[bp_top_tempWaterInitial] = 480.0;
  ASSERT_EQ(m.init(), 0) << m.out;
  const std::string P = kPlant;
  const std::string expected[] = {
      "Expression limiter.u > limiter.uMax became false ( (limiter.u)-(limiter.uMax) = ",
      "Expression " + P + "water.fluidVun > " + P + "vessel.vesselVolumeInitial became false ( (" +
          P + "water.fluidVun)-(" + P + "vessel.vesselVolumeInitial) = ",
      "Expression " + P + "valveG.inMol.pressG*(" + P + "valveG.inMol.pressG-" + P +
          "valveG.outMol.pressG)  >  0 became true ( (" + P + "valveG.inMol.pressG*(" + P +
          "valveG.inMol.pressG-" + P + "valveG.outMol.pressG) )-( 0) = ",
      "Expression " + P + "water.massL[1] > " + P + "boil.eps became true",
      "Expression " + P + "water.tempL < " + P + "boil.tempBoiling became false",
      "Expression " + P + "water.massL[1] > 0 became true",
      "Expression " + P + "water.fluidVun < " + P + "water.percentVolSmallStep*" + P +
          "vessel.vesselVolumeInitial became true",
      "Expression " + P + "valveG.inMol.pressG > 10000.0 became true",
      "Expression " + P + "water.fluidV > 0.99*" + P + "vesselVolumeInitial became false",
      "Expression PID_Volume.limiter.u < PID_Volume.limiter.uMin became true",
      "Expression " + P + "liqSource.totalMassFSP > 0 became false",
      "Expression " + P + "liqSource.inMass.pressL < " + P + "liqSource.pcodo became true",
      "Expression " + P + "valveG.totalMolF > 0 became true",
  };
  for (const std::string& e : expected)
    EXPECT_NE(m.out.find(e), std::string::npos) << e << "\n" << m.out;
  // A boiler that starts boiling decides relation 8 already in the first
  // pass (its boiling flag placed into W as 1).
  resetRun(0x2 | 0x4);
  Model b;
  b.DP[bp_top_tempWaterInitial] = 480.0;
  b.W[bw_boil_boiling] = 1.0;
  ASSERT_EQ(b.init(), 0) << b.out;
  const std::string r8 = "Expression " + P + "boil.totalMassF <  -" + P +
                         "boil.eps became false ( (" + P + "boil.totalMassF)-( -" + P +
                         "boil.eps) = ";
  EXPECT_NE(b.out.find(r8), std::string::npos) << b.out;
}

TEST_F(BoilerModel, RelationsKeepTheirValueBetweenEvents) {
  Model m;
  ASSERT_EQ(m.init(), 0) << m.out;
  const double tb = m.W[bw_boil_tempBoiling];
  // A non-event call above the boiling point changes nothing discrete, but
  // the indicator of relation 7 (tempL < tempBoiling) crosses zero.
  m.X[bx_water_tempL] = tb + 0.5;
  ASSERT_EQ(m.call(mdlLevelIndicators, 5.0, true), 0) << m.out;
  EXPECT_EQ(m.W[bw_boil_boiling], 0.0);
  EXPECT_EQ(m.W[bw_boil_noBoiling], 1.0);
  const RelationMemory& r7 = boilerMemory.relations[7];
  EXPECT_NEAR(m.Z[12], 0.5 - r7.hysteresis, 1e-9);
  EXPECT_EQ(m.Z[12], m.Z[13]);
  EXPECT_EQ(r7.value & 1, 1);  // still "tempL < tempBoiling" from the last event
}

// The step-size control: when the unbounded liquid volume reaches
// percentVolSmallStep of the vessel, the flag turns on and the time scale
// of the dummy state becomes the compressibility coefficient; below it
// again both return. A threshold of 0.6 of the vessel (1.8 m3) keeps the
// vessel below its terminate level.
TEST_F(BoilerModel, StepSizeControlFollowsTheLiquidVolume) {
  Model m;
  m.DP[bp_water_percentVolSmallStep] = 0.6;
  ASSERT_EQ(m.init(), 0) << m.out;
  EXPECT_EQ(m.W[bw_water_integStepIsSmall], 0.0);
  EXPECT_EQ(m.W[bw_water_timeScale], 1.0);
  struct Step {
    double t, mass;  // event time and liquid mass (kg, 1000 kg/m3)
    double small, timeScale;
  };
  const Step steps[] = {{10.0, 1700.0, 0.0, 1.0},
                        {20.0, 1900.0, 1.0, 1e-8},
                        {30.0, 1850.0, 1.0, 1e-8},
                        {40.0, 1700.0, 0.0, 1.0},
                        {50.0, 1900.0, 1.0, 1e-8}};
  for (const Step& s : steps) {
    m.X[bx_water_massL] = s.mass;
    ASSERT_EQ(m.call(mdlLevelEvent, s.t, true), 0) << s.t << "\n" << m.out;
    EXPECT_EQ(m.W[bw_water_integStepIsSmall], s.small) << s.t;
    EXPECT_EQ(m.W[bw_water_timeScale], s.timeScale) << s.t;
    EXPECT_EQ(m.F[bx_water_dummyFrec], std::sin(s.t * (1.0 / s.timeScale))) << s.t;
    m.accepted(s.t);
  }
}

// The valve lets steam out while the vessel pressure is above the
// downstream pressure, and lets downstream gas in (at its temperature)
// when it is below.
TEST_F(BoilerModel, ValveFlowDirectionFollowsThePressures) {
  const double pin = 700.0 * kR * 450.0 / (1.4 + 1e-10);
  const double kv = 0.7 * 1.1e-7 / 0.018;
  struct Case {
    double downstream;
    double flow, tempF, posit;
  };
  const Case cases[] = {
      {1.2e5, kv * std::sqrt((pin - 1.2e5) * pin), 450.0, 1.0},
      {3e6, -kv * std::sqrt((3e6 - pin) * 3e6), 300.0, 0.0},
  };
  for (const Case& c : cases) {
    resetRun();
    Model m;
    m.DP[bp_top_pressG_downStream] = c.downstream;
    ASSERT_EQ(m.init(), 0) << c.downstream << "\n" << m.out;
    EXPECT_NEAR(m.W[bw_valveG_totalMolF], c.flow, 1e-13 * std::fabs(c.flow)) << c.downstream;
    EXPECT_EQ(m.W[bw_valveG_flowIsPosit], c.posit) << c.downstream;
    EXPECT_EQ(m.W[bw_valveG_inHeat_tempF], c.tempF) << c.downstream;
    EXPECT_NEAR(m.F[bx_vapor_molG], -c.flow, 1e-13 * std::fabs(c.flow)) << c.downstream;
  }
}

// ---------------------------------------------------------------------------
// Pulses

TEST_F(BoilerModel, PulseSetPointsSwitchAtTheirTimeEvents) {
  Model m;
  ASSERT_EQ(m.init(), 0) << m.out;
  // The first time event is the start of the flow pulse.
  EXPECT_EQ(timeEvents.nextTimeEvent, 300.0);
  struct Step {
    double t;
    double flowSetPoint, volumeSetPoint;
  };
  // Flow: offset 8, amplitude 0.5, start 300, period 700, width 350.
  // Volume: offset 1.6, amplitude 0.03, start 450, period 350, width 175.
  const Step steps[] = {{300, 8.5, 1.6},  {450, 8.5, 1.63}, {625, 8.5, 1.6},  {650, 8.0, 1.6},
                        {800, 8.0, 1.63}, {975, 8.0, 1.6},  {1000, 8.5, 1.6}, {1150, 8.5, 1.63}};
  for (const Step& s : steps) {
    timeEvents.nextTimeEvent = 1e37;
    ASSERT_EQ(m.call(mdlLevelEvent, s.t, true), 0) << s.t << "\n" << m.out;
    EXPECT_EQ(m.W[bw_FlowVaporPulse_y], s.flowSetPoint) << s.t;
    EXPECT_NEAR(m.W[bw_PID_Volume_addI_u1], s.volumeSetPoint, 1e-15) << s.t;
    EXPECT_GT(timeEvents.nextTimeEvent, s.t);
    // A controller error is the set-point minus the measurement.
    EXPECT_NEAR(m.W[bw_FlowVaporControl_u], m.W[bw_FlowVaporPulse_y] - m.W[bw_valveG_totalMolF],
                1e-12);
    EXPECT_NEAR(m.W[bw_PID_Volume_addP_y], m.W[bw_PID_Volume_addI_u1] - m.W[bw_water_fluidV],
                1e-12);
  }
  // Between two edges the values stay.
  ASSERT_EQ(m.call(mdlLevelDerivatives, 1200.0, true), 0) << m.out;
  EXPECT_EQ(m.W[bw_FlowVaporPulse_y], 8.5);
  EXPECT_NEAR(m.W[bw_PID_Volume_addI_u1], 1.63, 1e-15);
}

// ---------------------------------------------------------------------------
// Failures forced through the parameters

TEST_F(BoilerModel, AssertionsAndDivisionChecks) {
  struct Case {
    const char* what;
    int dp;
    double value;
    int error;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"PID limits",
       bp_PID_Volume_yMin,
       1.0,
       1,
       {"Assertion failed: PID_Volume.yMax >= PID_Volume.yMin", "PID: Limits must be consistent"}},
      {"gas pressure",
       bp_top_molVaporInitial,
       1.0,
       1,
       {"Assertion failed: steamPowerBoilerOpen1.Planta.valveG.inMol.pressG > 10000.0",
        "The model of the boiling process is outside of its experimental frame"}},
      {"integrator time",
       bp_PID_Volume_Ti,
       0.0,
       1,
       {"Model error - division by zero: (1) / (PID_Volume.Ti) = (1) / (0)"}},
      {"molecular weight",
       bp_molecWeigth_1,
       0.0,
       1,
       {"Model error - division by zero: (1.1E-007) / "
        "(steamPowerBoilerOpen1.Planta.molecWeigth[1]) = (1.1e-07) / (0)"}},
      {"density",
       bp_density_1,
       0.0,
       1,
       {"Model error - division by zero: (steamPowerBoilerOpen1.Planta.water.massL[1]) / "
        "(steamPowerBoilerOpen1.Planta.water.densityInitial[1]) = (1600) / (0)"}},
  };
  for (const Case& c : cases) {
    resetRun();
    Model m;
    m.DP[c.dp] = c.value;
    EXPECT_EQ(m.init(), c.error) << c.what << "\n" << m.out;
    for (const std::string& t : c.texts)
      EXPECT_NE(m.out.find(t), std::string::npos) << c.what << ": " << t << "\n" << m.out;
  }
}

TEST_F(BoilerModel, FullVesselTerminates) {
  Model m;
  // 2990 kg of water fill 2.99 of the 3 m3, above 0.99 of the vessel.
  m.DP[bp_top_massWaterInitial] = 2990.0;
  EXPECT_EQ(m.init(), mdlStatusTerminate) << m.out;
  EXPECT_NE(m.out.find("Simulation successfully terminated"), std::string::npos) << m.out;
  EXPECT_NE(m.out.find("Boiler full of water"), std::string::npos) << m.out;
}

// An overfull vessel: the liquid is compressed, the level pressure follows
// the numeric compressibility.
TEST_F(BoilerModel, OverfullVesselCompressesTheLiquid) {
  Model m;
  ASSERT_EQ(m.init(), 0) << m.out;
  m.X[bx_water_massL] = 3003.0;
  ASSERT_EQ(m.call(mdlLevelEvent, 10.0, true), mdlStatusTerminate) << m.out;
  EXPECT_EQ(m.W[bw_water_isFull], 1.0);
  EXPECT_EQ(m.W[bw_water_fluidV], 3.0);
  EXPECT_NEAR(m.W[bw_water_inMassTop_pressL], (3.003 / 3.0 - 1.0) / 1e-8, 1e-3);
  EXPECT_EQ(m.W[bw_water_liqHeight], 3.0);  // the bounded volume over 1 m2
}

// ---------------------------------------------------------------------------
// Demand levels

TEST_F(BoilerModel, LevelThreeAuxiliariesOnlyAtOutputPoints) {
  Model m;
  ASSERT_EQ(m.init(), 0) << m.out;
  m.W[bw_water_liqHeight] = -1.0;
  ASSERT_EQ(m.call(mdlLevelDerivatives, 1.0, true), 0) << m.out;
  EXPECT_EQ(m.computed, 2);
  EXPECT_EQ(m.W[bw_water_liqHeight], -1.0);
  ASSERT_EQ(m.call(mdlLevelAuxiliaries, 1.0), 0) << m.out;
  EXPECT_EQ(m.computed, 3);
  EXPECT_EQ(m.W[bw_water_liqHeight], 1.6);
  // Molar and specific enthalpies of the liquid and the vapour.
  EXPECT_NEAR(m.W[bw_boil_molEnthalpyL_1], m.W[bw_boil_massEnthalpyL_1] / 0.018, 1e-6);
  EXPECT_NEAR(m.W[bw_boil_massEnthalpyL_1], -15880000.0 + 4180.0 * (300.0 - 298.0), 1e-6);
}

// A boiler that boils from the start: the enthalpies of both phases, the
// heat of the phase change per kg (vapour minus liquid enthalpy), and the
// level over a cross-section of 2 m2. Once the water is gone (and has
// cooled below the boiling point) boiling stops and the heater is off.
TEST_F(BoilerModel, BoilingBoilerEnthalpiesAndDryOut) {
  Model m;
  m.DP[bp_top_tempWaterInitial] = 480.0;
  m.DP[bp_sectionInitial] = 2.0;
  ASSERT_EQ(m.init(), 0) << m.out;
  ASSERT_EQ(m.W[bw_boil_boiling], 1.0);
  const double flow = m.W[bw_boil_totalMassF];
  ASSERT_GT(flow, 0.0);
  const double hL = -15880000.0 + 4180.0 * (480.0 - 298.0);
  const double hG = enthalpy2(55.486, 0.05424, 480.0, 298.0, -241832.2);  // J/mol
  struct Value {
    const char* what;
    int w;
    double expected;
  };
  const Value values[] = {
      {"liquid enthalpy per kg", bw_boil_massEnthalpyL_1, hL},
      {"liquid enthalpy per mol", bw_boil_molEnthalpyL_1, hL / 0.018},
      {"vapour enthalpy per mol", bw_boil_molEnthalpyG_1, hG},
      {"vapour enthalpy per kg", bw_boil_massEnthalpyG_1, 0.018 * hG},
      {"heat of the phase change", bw_boil_massHeatPhaseChg,
       (hG / 0.018 - hL) * flow / (flow + 1e-8)},
      {"level", bw_water_liqHeight, 0.8},
      {"vapour mol flow", bw_boil_outMol_molGF_1, -flow / 0.018},
  };
  for (const Value& v : values)
    EXPECT_NEAR(m.W[v.w], v.expected, 1e-12 * std::fabs(v.expected)) << v.what;
  // About 2.46 MJ/kg with these heat capacities.
  EXPECT_NEAR(m.W[bw_boil_massHeatPhaseChg], 2.46e6, 0.01e6);
  EXPECT_LT(m.W[bw_heatSource_inHeat_heatF], 0.0 + 1e-3);

  m.X[bx_water_massL] = 0.0;
  m.X[bx_water_tempL] = 400.0;
  ASSERT_EQ(m.call(mdlLevelEvent, 1.0, true), 0) << m.out;
  EXPECT_EQ(m.W[bw_boil_boiling], 0.0);
  EXPECT_EQ(m.W[bw_boil_noBoiling], 1.0);
  EXPECT_EQ(m.W[bw_boil_totalMassF], 0.0);
  EXPECT_EQ(m.W[bw_heatSource_empty], 1.0);
  EXPECT_EQ(m.W[bw_heatSource_inHeat_heatF], 0.0);
  EXPECT_EQ(m.W[bw_water_fluidV], 0.0);
  EXPECT_EQ(m.W[bw_vapor_constraintV_vcF], 3.0);
}

// The enthalpy integrals and heat capacities with all seven coefficients
// of the polynomials set: h0 + sum c_k (T^k - Tr^k) / k and sum c_k T^(k-1).
TEST_F(BoilerModel, EnthalpyPolynomialsUseAllSevenCoefficients) {
  const double cL[7] = {4180.0, 0.5, 2e-3, 3e-6, 4e-9, 5e-12, 6e-15};
  const double cG[7] = {55.486, 0.05424, 1e-5, 2e-8, 3e-11, 4e-14, 5e-17};
  Model m;
  for (int j = 0; j < 7; ++j) {
    m.DP[bp_CpCoefML_1_1 + j] = cL[j];
    m.DP[bp_CpCoefNG_1_1 + j] = cG[j];
  }
  ASSERT_EQ(m.init(), 0) << m.out;
  auto h = [](const double* c, double T, double Tr, double h0) {
    double s = h0;
    for (int k = 1; k <= 7; ++k) s += c[k - 1] * (std::pow(T, k) - std::pow(Tr, k)) / k;
    return s;
  };
  auto cp = [](const double* c, double T) {
    double s = 0;
    for (int k = 1; k <= 7; ++k) s += c[k - 1] * std::pow(T, k - 1);
    return s;
  };
  struct Value {
    const char* what;
    int w;
    double expected;
  };
  const Value values[] = {
      {"liquid enthalpy", bw_boil_massEnthalpyL_1, h(cL, 300.0, 298.0, -15880000.0)},
      {"liquid enthalpy at T + eps", bw_water_massEnthalpy_1,
       h(cL, 300.0 + 1e-6, 298.0, -15880000.0)},
      {"feed-water enthalpy", bw_liqSource_aux_1, h(cL, 300.0, 298.0, 0.0)},
      {"liquid heat capacity", bw_water_aux_1, cp(cL, 300.0)},
      {"vapour enthalpy at the water temperature", bw_boil_molEnthalpyG_1,
       h(cG, 300.0, 298.0, -241832.2)},
      {"vapour leaving through the valve", bw_valveG_molEnthalpy_1, h(cG, 450.0, 298.0, -241832.2)},
      {"vapour internal energy", bw_vapor_molIntEnergy_1,
       h(cG, 450.0 + 1e-10, 298.0, -241832.2 - kR * 450.0)},
      {"vapour heat capacity at constant volume", bw_vapor_aux_1, cp(cG, 450.0) - kR},
  };
  for (const Value& v : values)
    EXPECT_NEAR(m.W[v.w], v.expected, 1e-12 * std::fabs(v.expected)) << v.what;
}

// The polynomial terms with zero coefficients still count where they change
// a bit: at T = Tr with negative c1, c2 and a reference enthalpy of -0 the
// partial sum of the liquid enthalpy is -0, and adding the zero term of T^3,
// (+0) * (+0), makes it +0.
TEST_F(BoilerModel, ZeroTermsTurnANegativeZeroEnthalpyPositive) {
  Model m;
  m.DP[bp_tempRef] = m.DP[bp_top_tempWaterInitial];
  m.DP[bp_CpCoefML_1_1] = -4180.0;
  m.DP[bp_CpCoefML_1_1 + 1] = -0.5;
  m.DP[bp_massEnthalpyLRef_1] = -0.0;
  ASSERT_EQ(m.init(), 0) << m.out;
  ASSERT_EQ(m.call(mdlLevelAuxiliaries, 0.0, true), 0) << m.out;
  ASSERT_EQ(m.X[bx_water_tempL], m.DP[bp_tempRef]);
  EXPECT_EQ(m.W[bw_boil_massEnthalpyL_1], 0.0);
  EXPECT_FALSE(std::signbit(m.W[bw_boil_massEnthalpyL_1]));
}

// A temperature that has become NaN (a diverging fixed-step run) is written
// to the result file, and so are the enthalpies and heat capacities made
// from it. Their NaN bits are the ones the polynomials have always given:
// pow turns the sign of a NaN raised to an odd power, and of two NaNs added
// the sum keeps the NaN of one operand, fixed per term (the heat capacity
// keeps that of its T^3 term, an enthalpy that of its T^6 term).
TEST_F(BoilerModel, NaNTemperaturesGiveTheNaNsOfTheirPolynomialTerms) {
  Model m;
  ASSERT_EQ(m.init(), 0) << m.out;
  uint64_t bits = 0xfff8000000000000u;  // the NaN an invalid operation gives
  double nan;
  std::memcpy(&nan, &bits, sizeof nan);
  m.X[bx_water_tempL] = nan;
  m.call(mdlLevelAuxiliaries, 0.5, true);
  auto bitsOf = [](double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
  };
  // The powers as the C library computes them at run time (the compiler
  // would fold a constant NaN's power differently).
  volatile double runtimeNaN = nan;
  const double cube = std::pow(runtimeNaN, 3.0), sixth = std::pow(runtimeNaN, 6.0);
  const double cubeTerm = cube * m.W[bw_water_CpCoefMInitial_1_1 + 3];
  ASSERT_NE(bitsOf(cubeTerm), bits) << "the T^3 term must carry another NaN than T";
  struct Value {
    const char* what;
    int w;
    double expected;
  };
  const Value values[] = {
      {"liquid heat capacity", bw_water_aux_1, cubeTerm},
      {"liquid enthalpy", bw_boil_massEnthalpyL_1, sixth},
      {"liquid enthalpy at T + eps", bw_water_massEnthalpy_1, sixth},
      {"vapour enthalpy at the water temperature", bw_boil_molEnthalpyG_1, sixth},
  };
  for (const Value& v : values) EXPECT_EQ(bitsOf(m.W[v.w]), bitsOf(v.expected)) << v.what;
}

// The entry keeps results of parameter-only terms and of powers between
// calls. A run that starts again with changed parameters (as the initial
// value calculation does between its iterations) must see the values of a
// model started afresh with those parameters, bit for bit.
TEST_F(BoilerModel, ChangedParametersGiveTheValuesOfAFreshStart) {
  const double cL[7] = {4180.0, 0.5, 2e-3, 3e-6, 4e-9, 5e-12, 6e-15};
  const double cG[7] = {55.486, 0.05424, 1e-5, 2e-8, 3e-11, 4e-14, 5e-17};
  struct Change {
    const char* what;
    int parameter;
    double value;
    bool allCoefficients;  // all seven polynomial coefficients set
  };
  const Change changes[] = {
      {"reference temperature, full polynomials", bp_tempRef, 290.0, true},
      {"reference temperature, model data", bp_tempRef, 290.0, false},
      {"angle", bp_water_angle, 0.5, false},
      {"gravitational acceleration", bp_water_g, 1.6, false},
      {"cross-section", bp_sectionInitial, 2.5, false},
  };
  auto prepare = [&](Model& m, const Change& c) {
    if (!c.allCoefficients) return;
    for (int j = 0; j < 7; ++j) {
      m.DP[bp_CpCoefML_1_1 + j] = cL[j];
      m.DP[bp_CpCoefNG_1_1 + j] = cG[j];
    }
  };
  auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
    for (size_t i = 0; i < a.size(); ++i)
      if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0) return static_cast<int>(i);
    return -1;
  };
  for (const Change& c : changes) {
    resetRun();
    Model fresh;
    prepare(fresh, c);
    fresh.DP[c.parameter] = c.value;
    ASSERT_EQ(fresh.init(), 0) << fresh.out;
    ASSERT_EQ(fresh.call(mdlLevelAuxiliaries, 0.5, true), 0) << fresh.out;

    resetRun();
    Model changed;
    prepare(changed, c);
    const std::vector<double> X0 = changed.X;
    ASSERT_EQ(changed.init(), 0) << changed.out;
    ASSERT_EQ(changed.call(mdlLevelAuxiliaries, 0.5, true), 0) << changed.out;
    changed.DP[c.parameter] = c.value;
    changed.X = X0;
    ASSERT_EQ(changed.init(), 0) << changed.out;
    ASSERT_EQ(changed.call(mdlLevelAuxiliaries, 0.5, true), 0) << changed.out;

    EXPECT_EQ(same(changed.F, fresh.F), -1) << c.what << ": first differing derivative";
    EXPECT_EQ(same(changed.W, fresh.W), -1) << c.what << ": first differing auxiliary";
  }
}

// ---------------------------------------------------------------------------
// A short run with the fixed-step Runge-Kutta method of order 4 through the
// derivative level of the entry: indicator sign changes after a step and
// due time events are handled by an event call at the end of the step.

TEST_F(BoilerModel, ShortRunKeepsIdentitiesAndPhysicalBounds) {
  Model m;
  ASSERT_EQ(m.init(), 0) << m.out;
  const double h = 0.005;
  const int n = boilerStates;
  std::vector<double> x0(n), xs(n), k(4 * n), zPrev;
  double t = 0.0;
  double valveMols = 0.0;  // integral of the valve flow, mol
  double feedMass = 0.0;   // integral of the feed-water flow, kg
  int events = 0;
  double feed[4];
  int stage = 0;
  auto deriv = [&](double tt, double* f) {
    EXPECT_EQ(m.call(mdlLevelDerivatives, tt, true, false), 0);
    for (int i = 0; i < n; ++i) f[i] = m.F[i];
    feed[stage++ % 4] = m.W[bw_water_inMassBot_massLF_1];
    return m.W[bw_valveG_totalMolF];
  };
  // Water in the vessel: liquid mass plus vapour moles times 0.018 kg/mol.
  const double water0 = m.X[bx_water_massL] + 0.018 * m.X[bx_vapor_molG];
  ASSERT_EQ(m.call(mdlLevelIndicators, t, true, false), 0);
  zPrev = m.Z;
  for (int step = 0; step < 50000 && !HasFailure(); ++step) {
    x0 = m.X;
    const double q1 = deriv(t, &k[0]);
    for (int i = 0; i < n; ++i) m.X[i] = x0[i] + 0.5 * h * k[i];
    const double q2 = deriv(t + 0.5 * h, &k[n]);
    for (int i = 0; i < n; ++i) m.X[i] = x0[i] + 0.5 * h * k[n + i];
    const double q3 = deriv(t + 0.5 * h, &k[2 * n]);
    for (int i = 0; i < n; ++i) m.X[i] = x0[i] + h * k[2 * n + i];
    const double q4 = deriv(t + h, &k[3 * n]);
    for (int i = 0; i < n; ++i)
      m.X[i] = x0[i] + h / 6.0 * (k[i] + 2 * k[n + i] + 2 * k[2 * n + i] + k[3 * n + i]);
    valveMols += h / 6.0 * (q1 + 2 * q2 + 2 * q3 + q4);
    feedMass += h / 6.0 * (feed[0] + 2 * feed[1] + 2 * feed[2] + feed[3]);
    t += h;
    ASSERT_EQ(m.call(mdlLevelIndicators, t, true, false), 0);
    bool crossed = timeEvents.nextTimeEvent <= t;
    for (int i = 0; i < boilerIndicators; ++i)
      if ((zPrev[i] > 0) != (m.Z[i] > 0)) crossed = true;
    if (crossed) {
      timeEvents.nextTimeEvent = 1e37;
      ASSERT_EQ(m.call(mdlLevelEvent, t, true), 0) << m.out;
      ++events;
    }
    m.accepted(t);
    zPrev = m.Z;
  }
  ASSERT_EQ(m.call(mdlLevelAuxiliaries, t, true), 0) << m.out;
  EXPECT_GT(events, 0);
  // The heater brings the water to its boiling point within the run.
  EXPECT_EQ(m.W[bw_boil_boiling], 1.0);
  EXPECT_GT(m.W[bw_boil_totalMassF], 0.0);
  EXPECT_NEAR(m.W[bw_boil_error], m.X[bx_water_tempL] - m.W[bw_boil_tempBoiling], 1e-12);
  // Water is conserved: what is in the vessel changes by the feed minus
  // the steam let out by the valve (to the accuracy of the steps).
  const double water = m.X[bx_water_massL] + 0.018 * m.X[bx_vapor_molG];
  EXPECT_NEAR(water, water0 + feedMass - 0.018 * valveMols, 1e-6 * water0);
  EXPECT_GT(valveMols, 1000.0);
  // Equation of state of the stored signals.
  const double p =
      m.X[bx_vapor_molG] * kR * m.X[bx_vapor_tempG] / (m.W[bw_vapor_constraintV_vcF] + 1e-10);
  EXPECT_NEAR(m.W[bw_valveG_inMol_pressG], p, p * 1e-14);
  EXPECT_NEAR(m.W[bw_vapor_constraintV_vcF] + m.W[bw_water_fluidV], 3.0, 1e-12);
  // Limiter outputs are their inputs clipped to the limits.
  const double lu = m.W[bw_limiter_u];
  EXPECT_NEAR(m.W[bw_heatSourceCntrl_heatFlowSP], std::fmin(5e6, std::fmax(0.0, lu)),
              1e-9 * std::fabs(lu) + 1e-9);
  const double pu = m.W[bw_PID_Volume_limiter_u];
  EXPECT_NEAR(-m.W[bw_sourceLiqCtrl_flowVSP], std::fmin(0.01, std::fmax(0.0, pu)), 1e-12);
  // Physical bounds.
  EXPECT_GT(m.W[bw_valveG_inMol_pressG], 1.2e5);
  EXPECT_LT(m.W[bw_valveG_inMol_pressG], 1e7);
  EXPECT_GT(m.X[bx_vapor_tempG], 273.0);
  EXPECT_LT(m.X[bx_vapor_tempG], 600.0);
  EXPECT_GT(m.X[bx_water_tempL], 300.0);
  EXPECT_LT(m.X[bx_water_tempL], 600.0);
  EXPECT_GT(m.W[bw_water_fluidV], 0.0);
  EXPECT_LT(m.W[bw_water_fluidV], 3.0);
}

// ---------------------------------------------------------------------------
// End to end: vantrel simulates the example experiment; the result file is
// read back with scipy.

// The example input with experiment lines and initial values replaced.
struct Input {
  std::vector<std::string> lines;
  Input() {
    const std::string text = tu::readFile(tu::sourceDir() + "/examples/boiler_dsin.txt");
    size_t a = 0;
    while (a <= text.size()) {
      size_t b = text.find('\n', a);
      if (b == std::string::npos) b = text.size();
      lines.push_back(text.substr(a, b - a));
      a = b + 1;
    }
  }
  // The experiment or method line whose comment names KEY.
  Input& experiment(const std::string& key, const std::string& value) {
    for (std::string& l : lines) {
      const size_t c = l.find("# " + key + " ");
      if (c != std::string::npos && l.find_first_not_of(' ') < c) {
        l = std::string(value.size() < 24 ? 24 - value.size() : 1, ' ') + value + "   " +
            l.substr(c);
        return *this;
      }
    }
    ADD_FAILURE() << "no line " << key;
    return *this;
  }
  // The value column of the initial value of NAME.
  Input& initial(const std::string& name, double value) {
    for (size_t i = 1; i < lines.size(); ++i) {
      const std::string& l = lines[i];
      const std::string tail = "# " + name;
      if (l.size() >= tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0) {
        std::vector<std::string> f;
        size_t a = lines[i - 1].find_first_not_of(' ');
        while (a != std::string::npos) {
          size_t b = lines[i - 1].find(' ', a);
          f.push_back(lines[i - 1].substr(a, b == std::string::npos ? b : b - a));
          a = lines[i - 1].find_first_not_of(' ', b == std::string::npos ? lines[i - 1].size() : b);
        }
        char v[64];
        std::snprintf(v, sizeof v, "%.17g", value);
        lines[i - 1] = " " + f[0] + " " + v + " " + f[2] + " " + f[3];
        return *this;
      }
    }
    ADD_FAILURE() << "no initial value " << name;
    return *this;
  }
  void write(const std::string& path) const {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += lines[i] + (i + 1 < lines.size() ? "\n" : "");
    tu::writeFile(path, text);
  }
};

// Python prelude: get(name) gives the stored signal (aliases with their
// sign, constants as a full row), t the time, grid the rows that are not
// the left limit of an event.
const char* const kReadResult = R"PY(
import sys, numpy as np, scipy.io
m = scipy.io.loadmat('dsres.mat', chars_as_strings=False)
names = [''.join(m['name'][:, j]).rstrip() for j in range(m['name'].shape[1])]
info = m['dataInfo']
def get(n):
    j = names.index(n)
    mat, col = info[0, j], info[1, j]
    if mat == 0: mat = 2
    d = m['data_%d' % mat]
    v = d[abs(col) - 1, :].astype(float) * np.sign(col)
    if mat == 1: v = np.full(m['data_2'].shape[1], v[0])
    return v
t = get('Time')
grid = np.r_[np.diff(t) != 0, True]
P = 'steamPowerBoilerOpen1.Planta.'
fail = []
def check(ok, what):
    if not ok: fail.append(what)
)PY";

const char* const kReportResult = R"PY(
print('\n'.join(fail) if fail else 'OK')
)PY";

// Writes IN into the new folder NAME below DIR and simulates there.
tu::RunResult simulateIn(const tu::TempDir& dir, const std::string& name, const Input& in) {
  const std::string sub = dir.file(name);
  EXPECT_EQ(tu::runProgram(dir.path(), {"mkdir", sub}).code, 0) << sub;
  in.write(sub + "/dsin.txt");
  return tu::runVantrel(sub, {});
}

// Runs the Python CODE in FOLDER; it prints "OK" or what it found wrong.
void expectPythonOk(const std::string& folder, const std::string& code) {
  tu::RunResult py = tu::runPython(folder, code);
  EXPECT_EQ(py.code, 0) << py.err;
  EXPECT_EQ(py.out, "OK\n") << py.err;
}

// The example as "make run" simulates it: scripts/run.sh writes the
// model's template input file into run/ and simulates the example there.
TEST(BoilerRun, ExampleRunPulsesIdentitiesAndTrajectory) {
  tu::TempDir top;
  tu::RunResult r =
      tu::runProgram(top.path(), {"bash", tu::sourceDir() + "/scripts/run.sh", VANTREL_EXE});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Integration terminated successfully at T = 2000"), std::string::npos)
      << r.out;
  char* real = realpath(top.path().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string run = std::string(real) + "/run";
  std::free(real);
  const std::string said = "Result: " + run + "/dsres.mat\n";
  EXPECT_EQ(r.out.size() >= said.size() ? r.out.substr(r.out.size() - said.size()) : r.out, said);
  ASSERT_TRUE(tu::fileExists(run + "/dsres.mat"));
  ASSERT_TRUE(tu::fileExists(run + "/dsfinal.txt"));
  // The template keeps the model's own experiment (StopTime 0).
  const std::string templ = tu::readFile(run + "/dsin.txt");
  const size_t stop = templ.find("# StopTime");
  ASSERT_NE(stop, std::string::npos);
  const size_t line = templ.rfind('\n', stop) + 1;
  EXPECT_EQ(templ.substr(line, stop - line).find_first_not_of(" 0"), std::string::npos)
      << templ.substr(line, stop - line);
  const std::string code = std::string(kReadResult) + R"PY(
check(t[0] == 0 and t[-1] == 2000, 'time window %g..%g' % (t[0], t[-1]))
# Pulse set-points: the values between their edges and the edge times.
def edges(v):
    i = np.nonzero(np.diff(v))[0]
    return list(t[i + 1])
fy = get('FlowVaporPulse.y'); vy = get('VolumePulse.y')
check(edges(fy) == [300, 650, 1000, 1350, 1700], 'flow pulse edges %s' % edges(fy))
check(edges(vy) == [450, 625, 800, 975, 1150, 1325, 1500, 1675, 1850], 'volume pulse edges %s' % edges(vy))
check(set(np.round(fy, 6)) == {8.0, 8.5}, 'flow pulse values')
check(set(np.round(vy, 6)) == {1.6, 1.63}, 'volume pulse values')
check(np.all(fy[(t > 300) & (t < 650)] == 8.5) and np.all(fy[t < 300] == 8), 'flow pulse levels')
# Controller errors: set-point minus measurement (single-precision storage).
u = get('FlowVaporControl.u'); flow = get(P + 'valveG.totalMolF')
check(np.max(np.abs(u - (fy - flow))) < 1e-5, 'steam-flow error %g' % np.max(np.abs(u - (fy - flow))))
e = get('PID_Volume.addP.y'); vol = get(P + 'water.fluidV')
check(np.max(np.abs(e - (vy - vol))) < 1e-6, 'volume error')
# Limiters: output = input clipped to the limits (rows off the event left limits).
li = get('limiter.u'); lo = get(P + 'heatSourceCntrl.heatFlowSP')
d = np.abs(lo - np.clip(li, 0, 5e6))[grid]
check(np.max(d) <= 1e-6 * 5e6, 'heat limiter %g' % np.max(d))
pi = get('PID_Volume.limiter.u'); po = -get(P + 'sourceLiqCtrl.flowVSP')
d = np.abs(po - np.clip(pi, 0, 0.01))[grid]
check(np.max(d) <= 1e-9, 'volume limiter %g' % np.max(d))
check(np.max(np.abs(get('steamPowerBoilerOpen1.flowVSPC') + get(P + 'sourceLiqCtrl.flowVSP'))) == 0, 'negated alias')
# Equation of state of the gas.
p = get(P + 'valveG.inMol.pressG'); n = get(P + 'vapor.molG[1]'); T = get(P + 'vapor.tempG')
V = get(P + 'vapor.constraintV.vcF')
check(np.max(np.abs(p - n * 8.31 * T / (V + 1e-10)) / p) < 1e-5, 'gas law')
check(abs(p[0] - 1.86975e6) < 1, 'initial pressure %g' % p[0])
check(np.max(np.abs(V + vol - 3.0)) < 1e-6, 'volumes add up to the vessel')
# A plausible trajectory.
TL = get(P + 'water.tempL')
check(p.min() > 1e5 and p.max() < 1e7, 'pressure range %g..%g' % (p.min(), p.max()))
check(T.min() > 273 and T.max() < 600 and TL.min() >= 300 - 1e-3 and TL.max() < 600, 'temperatures')
check(vol.min() > 1.5 and vol.max() < 1.7, 'water volume %g..%g' % (vol.min(), vol.max()))
b = get(P + 'boil.boiling'); Tb = get(P + 'boil.tempBoiling')
starts = np.nonzero((b[1:] == 1) & (b[:-1] == 0))[0] + 1
check(len(starts) >= 1 and b[0] == 0, 'boiling starts')
if len(starts):
    k = starts[0]
    check(TL[k] >= Tb[k] - 0.01 and TL[k - 1] <= Tb[k - 1] + 0.01, 'first boiling at the boiling point')
    check(np.all(b[:k] == 0) and t[k] > 50 and t[k] < 300, 'first boiling at %g' % t[k])
)PY" + kReportResult;
  tu::RunResult py = tu::runPython(run, code);
  EXPECT_EQ(py.code, 0) << py.err;
  EXPECT_EQ(py.out, "OK\n") << py.err;
}

TEST(BoilerRun, FixedStepMethodsAgree) {
  // 0 to 500 s: boiling starts, both pulses switch.
  struct Method {
    const char* algorithm;
    const char* folder;
    double tolerance;  // relative, against RKFIX4
  };
  const Method methods[] = {
      {"11", "euler", 1e-3}, {"12", "rkfix2", 1e-4}, {"13", "rkfix3", 1e-5}, {"14", "rkfix4", 0}};
  tu::TempDir dir;
  for (const Method& m : methods) {
    const std::string sub = dir.file(m.folder);
    ASSERT_EQ(tu::runProgram(dir.path(), {"mkdir", sub}).code, 0);
    Input in;
    in.experiment("StopTime", "500")
        .experiment("nInterval", "500")
        .experiment("Algorithm", m.algorithm);
    in.write(sub + "/dsin.txt");
    tu::RunResult r = tu::runVantrel(sub, {});
    ASSERT_EQ(r.code, 0) << m.folder << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find("Integration terminated successfully at T = 500"), std::string::npos)
        << r.out;
  }
  std::string code = R"PY(
import numpy as np, os
rows = {}
for folder in ['euler', 'rkfix2', 'rkfix3', 'rkfix4']:
    os.chdir(folder)
    exec(open('../prelude.py').read())
    keep = grid
    rows[folder] = {n: np.interp(np.arange(0, 501, 10.0), t[keep], get(n)[keep]) for n in
        [P + 'valveG.inMol.pressG', P + 'water.tempL', P + 'vapor.tempG', P + 'water.fluidV',
         P + 'vapor.molG[1]', P + 'water.massL[1]']}
    os.chdir('..')
bad = []
for folder, tol in [('euler', TOL11), ('rkfix2', TOL12), ('rkfix3', TOL13)]:
    for n, ref in rows['rkfix4'].items():
        d = np.max(np.abs(rows[folder][n] - ref) / np.abs(ref))
        if not d <= tol: bad.append('%s %s %g' % (folder, n, d))
print('\n'.join(bad) if bad else 'OK')
)PY";
  auto replace = [&](const std::string& key, double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    code.replace(code.find(key), key.size(), buf);
  };
  replace("TOL11", methods[0].tolerance);
  replace("TOL12", methods[1].tolerance);
  replace("TOL13", methods[2].tolerance);
  tu::writeFile(dir.file("prelude.py"), kReadResult);
  tu::RunResult py = tu::runPython(dir.path(), code);
  EXPECT_EQ(py.code, 0) << py.err;
  EXPECT_EQ(py.out, "OK\n") << py.err;
}

// The model's default method LSODAR: the template as "vantrel -i" writes it,
// with only StopTime changed, runs to the end at its default tolerance.
TEST(BoilerRun, TemplateWithStopTime2000RunsLsodarToTheEnd) {
  tu::TempDir dir;
  ASSERT_EQ(tu::runVantrel(dir.path(), {"-i"}).code, 0);
  std::string text = tu::readFile(dir.file("dsin.txt"));
  const size_t c = text.find("# StopTime");
  ASSERT_NE(c, std::string::npos);
  const size_t start = text.rfind('\n', c) + 1;
  text.replace(start, c - start, "    2000                   ");
  tu::writeFile(dir.file("dsin.txt"), text);
  tu::RunResult r = tu::runVantrel(dir.path(), {});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Integration started at T = 0 using integration method LSODAR\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Integration terminated successfully at T = 2000\n"), std::string::npos)
      << r.out;
}

// LSODAR at Tolerance 1e-6 (the example) against the fixed-step RKFIX4 run:
// the same trajectory and the same boiling switches. RKFIX4 notices a state
// event at the end of its 0.005 s step, LSODAR finds the root itself, so the
// switch times agree to within one fixed step.
TEST(BoilerRun, LsodarAgreesWithRkfix4) {
  tu::TempDir dir;
  for (const char* m : {"4", "14"}) {
    const std::string sub = dir.file(std::string("m") + m);
    ASSERT_EQ(tu::runProgram(dir.path(), {"mkdir", sub}).code, 0);
    Input in;
    in.experiment("Algorithm", m);
    in.write(sub + "/dsin.txt");
    tu::RunResult r = tu::runVantrel(sub, {});
    ASSERT_EQ(r.code, 0) << m << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find("Integration terminated successfully at T = 2000"), std::string::npos);
  }
  const std::string code = R"PY(
import numpy as np, os
res = {}
for folder in ['m4', 'm14']:
    os.chdir(folder)
    exec(open('../prelude.py').read())
    b = get(P + 'boil.boiling')
    sw = t[np.nonzero(np.diff(b))[0] + 1]
    res[folder] = (sw, {n: np.interp(np.arange(0, 2001, 1.0), t[grid], get(n)[grid]) for n in
        [P + 'valveG.inMol.pressG', P + 'water.tempL', P + 'vapor.tempG', P + 'water.fluidV']})
    os.chdir('..')
bad = []
for n, ref in res['m14'][1].items():
    d = np.max(np.abs(res['m4'][1][n] - ref) / np.abs(ref))
    if not d <= 1e-4: bad.append('%s %g' % (n, d))
a, b = res['m4'][0], res['m14'][0]
if len(a) != len(b) or len(a) < 2: bad.append('boiling switches %d vs %d' % (len(a), len(b)))
elif np.max(np.abs(a - b)) > 0.005 + 1e-3: bad.append('switch times %s vs %s' % (a, b))
print('\n'.join(bad) if bad else 'OK')
)PY";
  tu::writeFile(dir.file("prelude.py"), kReadResult);
  tu::RunResult py = tu::runPython(dir.path(), code);
  EXPECT_EQ(py.code, 0) << py.err;
  EXPECT_EQ(py.out, "OK\n") << py.err;
}

// A fixed-step method takes a time event at the end of the step in which it
// lies, not at the next communication point: with 20 s between the points
// (nInterval 100) and with 7 intervals, RKFIX4 and EULER (with its event
// anticipation) switch both pulses as often as LSODAR, each switch within one
// fixed step of LSODAR's, and end with the same water volume; also with a
// step of 0.007 s, on which the pulses' sample instants do not lie.
TEST(BoilerRun, FixedStepMethodsTakeTimeEventsWithinOneStep) {
  struct Run {
    const char* folder;
    const char* algorithm;
    const char* nInterval;
    const char* step;
  };
  const Run runs[] = {{"lsodar", "4", "100", "0.005"},    {"rkfix4", "14", "100", "0.005"},
                      {"rkfix4n7", "14", "7", "0.005"},   {"euler", "11", "100", "0.005"},
                      {"rkfix4h7", "14", "100", "0.007"}, {"eulerh7", "11", "100", "0.007"}};
  tu::TempDir dir;
  for (const Run& run : runs) {
    Input in;
    in.experiment("nInterval", run.nInterval)
        .experiment("MaxFixedStep", run.step)
        .experiment("Algorithm", run.algorithm);
    tu::RunResult r = simulateIn(dir, run.folder, in);
    ASSERT_EQ(r.code, 0) << run.folder << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find("Integration terminated successfully at T = 2000"), std::string::npos)
        << r.out;
  }
  const std::string code = R"PY(
import numpy as np, os
res = {}
steps = {'rkfix4': 0.005, 'rkfix4n7': 0.005, 'euler': 0.005, 'rkfix4h7': 0.007, 'eulerh7': 0.007}
for folder in ['lsodar'] + list(steps):
    os.chdir(folder)
    exec(open('../prelude.py').read())
    sw = {n: t[np.nonzero(np.diff(get(n)))[0] + 1] for n in ['FlowVaporPulse.y', 'VolumePulse.y']}
    res[folder] = (sw, get(P + 'water.fluidV')[-1])
    os.chdir('..')
bad = []
ref = res['lsodar']
for folder, h in steps.items():
    for n, a in ref[0].items():
        b = res[folder][0][n]
        if len(a) != len(b): bad.append('%s %s: %d switches, LSODAR %d' % (folder, n, len(b), len(a)))
        elif np.max(np.abs(b - a)) > h * (1 + 1e-6): bad.append('%s %s at %s' % (folder, n, b))
    if abs(res[folder][1] - ref[1]) > 1e-4:
        bad.append('%s water volume %.6f, LSODAR %.6f' % (folder, res[folder][1], ref[1]))
print('\n'.join(bad) if bad else 'OK')
)PY";
  tu::writeFile(dir.file("prelude.py"), kReadResult);
  expectPythonOk(dir.path(), code);
}

// A large but legal teps: near T = 450 the window 2 teps |T| around the
// reached time (0.9 s) is wider than the communication step (0.25 s). The
// points inside it are skipped: the run never steps backwards and ends at
// the stop time, with LSODAR and with RKFIX4, on the equidistant grid and on
// a time grid whose point 449.8 takes the pulse edge at 450 and whose next
// points lie behind (449.9) and inside (450.3) the window.
TEST(BoilerRun, LargeTepsSkipsThePointsInsideItsWindow) {
  struct Case {
    const char* folder;
    const char* algorithm;
    const char* tgrid;
  };
  const char* const tgrid = "0\n100\n449.8\n449.9\n450.3\n451\n500\n";
  const Case cases[] = {{"m4", "4", nullptr},
                        {"m14", "14", nullptr},
                        {"m4tgrid", "4", tgrid},
                        {"m14tgrid", "14", tgrid}};
  tu::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    Input in;
    in.experiment("StopTime", "500")
        .experiment("nInterval", "2000")
        .experiment("teps", "1e-3")
        .experiment("Algorithm", c.algorithm);
    if (c.tgrid) {
      in.experiment("grid", "2");
      in.lines.push_back("");
      in.lines.push_back("double tgrid(7,1)");
      in.lines.push_back(c.tgrid);
    }
    const std::string sub = dir.file(c.folder);
    tu::RunResult r = simulateIn(dir, c.folder, in);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Integration terminated successfully at T = 500\n"), std::string::npos)
        << r.out;
    const std::string code = std::string(kReadResult) +
                             (c.tgrid ? R"PY(
near = lambda p: np.min(np.abs(t - p)) < 1e-3
check(all(near(p) for p in [100, 450, 451]), 'rows at %s' % sorted(set(t)))
check(not near(449.9) and not near(450.3), 'rows inside the window at %s' % sorted(set(t)))
)PY"
                                      : R"PY(
check(len(t) > 1000, 'only %d rows' % len(t))
)PY") + R"PY(
check(t[0] == 0 and t[-1] == 500, 'time window %g..%g' % (t[0], t[-1]))
check(np.all(np.diff(t) >= 0), 'time goes back at %s' % t[1:][np.diff(t) < 0])
)PY" + kReportResult;
    expectPythonOk(sub, code);
  }
}

// With a large teps a pulse edge within 2 teps |T| of a communication point
// is taken at the point: LSODAR and DASSL (teps 2e-3, 20 s between points:
// the edge at 1675 with the point 1680) reach the point although the edge is
// their stop time, and switch every pulse edge within 2 teps |T| of LSODAR's
// run at the default teps; RKFIX4 (teps 1e-2) does not take the edge at
// 2025, within the window of the last point 2000, and ends at the stop time.
TEST(BoilerRun, LargeTepsTakesAnEdgeNearAPointAtThePointWithinTheRun) {
  struct Run {
    const char* folder;
    const char* algorithm;
    const char* teps;
  };
  const Run runs[] = {{"ref", "4", "1e-12"},
                      {"lsodar", "4", "2e-3"},
                      {"dassl", "8", "2e-3"},
                      {"rkfix4", "14", "1e-2"}};
  tu::TempDir dir;
  for (const Run& run : runs) {
    SCOPED_TRACE(run.folder);
    Input in;
    in.experiment("nInterval", "100")
        .experiment("teps", run.teps)
        .experiment("Algorithm", run.algorithm);
    tu::RunResult r = simulateIn(dir, run.folder, in);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Integration terminated successfully at T = 2000\n"), std::string::npos)
        << r.out;
  }
  const std::string code = R"PY(
import numpy as np, os
res = {}
for folder in ['ref', 'lsodar', 'dassl', 'rkfix4']:
    os.chdir(folder)
    exec(open('../prelude.py').read())
    res[folder] = (t, {n: t[np.nonzero(np.diff(get(n)))[0] + 1] for n in ['FlowVaporPulse.y', 'VolumePulse.y']})
    os.chdir('..')
bad = []
for folder in ['lsodar', 'dassl']:
    for n, a in res['ref'][1].items():
        b = res[folder][1][n]
        if len(a) != len(b) or np.any(np.abs(b - a) > 4e-3 * a): bad.append('%s %s at %s' % (folder, n, b))
t = res['rkfix4'][0]
if t[-1] != 2000 or np.any(t > 2000): bad.append('rkfix4 rows up to %g' % t.max())
print('\n'.join(bad) if bad else 'OK')
)PY";
  tu::writeFile(dir.file("prelude.py"), kReadResult);
  expectPythonOk(dir.path(), code);
}

// Runs that cannot go on end as failures (exit code 2) with an error that
// says why, never as "terminated successfully": RKFIX4 at MaxFixedStep 0.03
// diverges (PID_Volume.I.y grows past the single-precision range near 9 s
// and becomes NaN at 66 s); a fixed step below the spacing of doubles at
// T = -1e16 does not advance the time. The result rows made before the
// failure stay in the file and every row in it is finite: after a diverged
// run the file ends with the last grid row before the failure (the end of
// the run does not add one with the states that diverged), after a stalled
// one with the row at the time reached.
TEST(BoilerRun, DivergingOrStalledRunsFail) {
  struct Case {
    const char* folder;
    const char* algorithm;
    const char* maxFixedStep;
    const char* lprec;
    const char* startTime;
    const char* message;
    double lastRow;
  };
  const Case cases[] = {
      {"nan", "14", "0.03", "1", "0",
       "At time T (=6.633000e+01) the state PID_Volume.I.y is NaN.\n"
       "The integration diverged; integration is terminated.\n",
       65.34},
      {"float", "14", "0.03", "0", "0", "the state PID_Volume.I.y is -2.35544", 7.92},
      {"euler", "11", "0.05", "1", "-1e16",
       "At time T (=-1.000000e+16) the fixed step size H (=5.000000e-02) is too small:\n"
       "T + H = T, the time does not advance. Integration is terminated.\n",
       -1e16},
      {"rkfix4", "14", "0.05", "1", "-1e16",
       "At time T (=-1.000000e+16) the fixed step size H (=5.000000e-02) is too small:\n", -1e16},
  };
  tu::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    Input in;
    in.experiment("StartTime", c.startTime)
        .experiment("MaxFixedStep", c.maxFixedStep)
        .experiment("Algorithm", c.algorithm)
        .experiment("lprec", c.lprec);
    tu::RunResult r = simulateIn(dir, c.folder, in);
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    EXPECT_EQ(r.out.find("terminated successfully"), std::string::npos) << r.out;
    EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("Integration terminated before reaching \"StopTime\""), std::string::npos)
        << r.out;
    char failed[40];
    std::snprintf(failed, sizeof failed, "%.17g", c.lastRow);
    const std::string code = std::string(kReadResult) + R"PY(
d = m['data_2']
check(np.all(np.isfinite(d)), 'rows not finite at %s' % t[~np.all(np.isfinite(d), axis=0)])
check(len(t) >= 2 and abs(t[-1] - FAILED) <= 1e-6 * max(1, abs(FAILED)), 'last row at %r' % t[-1])
)PY" + kReportResult;
    std::string py = code;
    for (size_t at = py.find("FAILED"); at != std::string::npos; at = py.find("FAILED"))
      py.replace(at, 6, failed);
    expectPythonOk(dir.file(c.folder), py);
  }
}

// LSODE1 and LSODE2 find no roots: the boiler has state events.
TEST(BoilerRun, LsodeIsRefusedForAModelWithStateEvents) {
  for (const char* m : {"2", "3"}) {
    SCOPED_TRACE(m);
    tu::TempDir dir;
    Input in;
    in.experiment("Algorithm", m);
    in.write(dir.file("dsin.txt"));
    tu::RunResult r = tu::runVantrel(dir.path(), {});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("Integration will be terminated, since actual number of\nindicator "
                         "signals NZ = 44 is not zero and the choosen\nintegration method "),
              std::string::npos)
        << r.out << r.err;
  }
}

TEST(BoilerRun, VesselThatFillsUpTerminatesWithFinalStates) {
  // Little vapour, much water and a volume set-point above 0.99 of the
  // vessel: the feed pump fills the vessel within seconds.
  tu::TempDir dir;
  Input in;
  in.initial("steamPowerBoilerOpen1.massWaterInitial", 2900)
      .initial("steamPowerBoilerOpen1.molVaporInitial", 50)
      .initial("VolumePulse.offset", 2.99);
  in.write(dir.file("dsin.txt"));
  tu::RunResult r = tu::runVantrel(dir.path(), {});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Simulation successfully terminated\nBoiler full of water\n"),
            std::string::npos)
      << r.out;
  ASSERT_TRUE(tu::fileExists(dir.file("dsfinal.txt")));
  // The final states continue from the reached time with the vessel at
  // 0.99 of its volume (2.97 m3 of water at 1000 kg/m3).
  const std::string code = R"PY(
import re
text = open('dsfinal.txt').read()
start = float(re.search(r'\n\s*(\S+)\s+# StartTime', text).group(1))
stop = float(re.search(r'\n\s*(\S+)\s+# StopTime', text).group(1))
m = re.search(r'\n\s*(-?\d+)\s+(\S+)\s+\S+\s+\S+\s*\n\s*2\s+0\s+# steamPowerBoilerOpen1.Planta.water.massL\[1\]', text)
kind, mass = int(m.group(1)), float(m.group(2))
bad = []
if not (1 < start < 30): bad.append('start %g' % start)
if abs(stop - (2000 + start)) > 1e-9: bad.append('stop %g' % stop)
if kind != -2: bad.append('kind %d' % kind)
if not (2970 <= mass < 2971): bad.append('mass %g' % mass)
print('\n'.join(bad) if bad else 'OK')
)PY";
  tu::RunResult py = tu::runPython(dir.path(), code);
  EXPECT_EQ(py.out, "OK\n") << py.err;
}

TEST(BoilerRun, GasPressureOutsideTheModelFails) {
  // One mol of vapour in 1.4 m3 at 450 K: 2671 Pa, below the model's range.
  tu::TempDir dir;
  Input in;
  in.initial("steamPowerBoilerOpen1.molVaporInitial", 1);
  in.write(dir.file("dsin.txt"));
  tu::RunResult r = tu::runVantrel(dir.path(), {});
  EXPECT_EQ(r.code, 2) << r.out << r.err;
  const std::string all = r.out + r.err;
  EXPECT_NE(all.find("Assertion failed: steamPowerBoilerOpen1.Planta.valveG.inMol.pressG > "
                     "10000.0\n"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("The model of the boiling process is outside of its experimental frame"),
            std::string::npos)
      << all;
  EXPECT_EQ(all.find("Simulation successfully terminated"), std::string::npos) << all;
}

}  // namespace
