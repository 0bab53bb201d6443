// The check of the experiment, method and result settings, as one table of
// cases: each setting that can be wrong, the repair, note or numbered message
// the user sees, and whether the run goes on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "driver/msg.h"
#include "integration/drvcommon.h"
#include "tests/testutil.h"

namespace {

// NaN fails each ordered comparison, so a check written as "refuse if x < 0" would let it through.
// The NaN cases below pin checks that accept a value only when the wanted relation holds, and the
// message then shows the value as "nan".
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Returns a reference to the one global object, so what a case changes through E() or D() stays
// changed after it. That is why the tests call baseline() before applying the next setup.
ExperimentCommon& E() { return experimentCommon; }
DriverCommon& D() { return driverCommon; }

// A valid experiment for an ODE model with two states and no indicators:
// 0..1 with 500 intervals, DEABM, the driver's defaults elsewhere.
void baseline() {
  // The reset has to come first, because it would undo the assignments below. Fields not assigned
  // here, such as h0, hmax, ordmax and jac, keep what the reset leaves in them, and the "valid
  // experiment" case shows that the whole set passes without a message.
  drvCommonReset();
  DriverCommon& d = D();
  ExperimentCommon& e = E();
  // FTYPE selects the model kind that the method checks look at: 0 is an ODE model here, and the
  // cases switch to 1 for a DAE, 2 for an HDAE and 3 for an inline DAE model.
  d.FTYPE = 0;
  d.NX = d.NXMAX = 2;
  d.UROUND = 1e-14;
  e.StartTime = 0.0;
  e.StopTime = 1.0;
  // With Increment 0 the 500 intervals alone define the grid. A case that sets only Increment
  // therefore still runs with nInterval 500 and must set nInterval itself to reach another branch
  // of the grid check.
  e.Increment = 0.0;
  e.nInterval = 500;
  e.Tolerance = 1e-4;
  e.Algorithm = METHOD_DEABM;
  e.grid = e.nt = e.evgrid = e.evu = e.fexcep = e.shared = 1;
  e.dense = 3;
  e.pdebug = 100;
  e.eviter = 20;
  e.teps = 1e-12;
  e.eveps = 1e-10;
  e.delaym = 0.0;
  e.tscale = 1.0;
  e.memkey = 2473;
  e.lprec = e.lx = e.ly = e.lu = e.lw = e.la = e.lres = e.lform = 1;
}

// Turns the baseline into an HDAE model. NFDECL and NF get the same five counts, and the arrays
// start at 0 while the messages count from 1: hdae(0, 2, 0, 0, 0) is reported as "NF2 = 2".
void hdae(int nf1, int nf2, int nf3, int nf4, int nf5) {
  D().FTYPE = 2;
  const int nf[5] = {nf1, nf2, nf3, nf4, nf5};
  for (int k = 0; k < 5; ++k) D().NFDECL[k] = D().NF[k] = nf[k];
}

std::string prog() { return msgProgramName(); }
// Builds the frame around an error text: a newline before the heading and one more after the text.
// Texts that already end in a newline therefore end in a blank line, which the byte-for-byte
// comparison needs. Plain notes such as "communication grid size dT changed" have no such frame
// and are written out in the cases.
std::string err(const std::string& text) {
  return "\n... Error message from " + prog() + "\n" + text + "\n";
}
std::string warn(const std::string& text) {
  return "\n... Warning message from " + prog() + "\n" + text + "\n";
}

// One row of the table. The setup holds just the difference from baseline(), and the two later
// functions are called after the check has run.
struct Case {
  const char* name;
  std::function<void()> setup;
  int ierr;                             // 0: the run goes on
  // A null function means that the text is not compared at all. A function returning an empty
  // string is stricter: it demands that nothing is printed.
  std::function<std::string()> output;  // everything printed, byte for byte
  std::function<void()> verify;         // the repaired settings
};

// Builds the rows without running them: the lambdas capture nothing and reach the settings through
// E() and D() when the test calls them. A new case needs no cleanup of the fields that baseline()
// sets.
std::vector<Case> cases() {
  const std::string none;
  return {
      // --- valid settings pass silently ---
      {"valid experiment", [] {}, 0, [] { return std::string(); },
       [] {
         EXPECT_EQ(E().nInterval, 500);
         EXPECT_EQ(E().Increment, 0.0);
         // Compares a prefix of 13 characters by explicit length, since the description is a
         // fixed-length field filled with blanks and not a string to be read up to a terminator.
         EXPECT_EQ(std::string(D().methodDescription, 13), "Multi-step so");
       }},
      // --- experiment ---
      {"stop before start", [] { E().StopTime = -1.0; }, 1,
       [] {
         return err(
             "Final simulation time tEnd (=-1.000000e+00) must be greater than or\n"
             "equal to initial time t0 (=0.000000e+00).\n");
       },
       nullptr},
      {"stop time NaN", [] { E().StopTime = kNaN; }, 1,
       [] {
         // No time is "greater than or equal" to another when one of them is NaN, so this must end
         // like a stop time before the start. A test for StopTime < StartTime would miss it.
         return err(
             "Final simulation time tEnd (=nan) must be greater than or\n"
             "equal to initial time t0 (=0.000000e+00).\n");
       },
       nullptr},
      {"start equals stop skips every grid repair",
       [] {
         // Increment 0.3 with 2 intervals is repaired in the next case. Here the span is 0, so
         // there is nothing to divide, and both values must come out exactly as they went in,
         // without a note.
         E().StopTime = 0.0;
         E().Increment = 0.3;
         E().nInterval = 2;
       },
       0, [] { return std::string(); },
       [] {
         EXPECT_EQ(E().Increment, 0.3);
         EXPECT_EQ(E().nInterval, 2);
       }},
      {"increment too large for the intervals",
       [] {
         // Over a span of 1, two intervals of 0.3 reach only 0.6. The number of intervals is
         // raised instead: 1 / 0.3 = 3.33 gives 3, and the increment is then stretched to 1/3 so
         // that the last point falls on the stop time. Both values change, hence two notes.
         E().Increment = 0.3;
         E().nInterval = 2;
       },
       0,
       [] {
         return std::string(
             "... number of communication intervals nCom changed to 3\n"
             "... communication grid size dT changed to 3.33333e-01\n");
       },
       [] {
         EXPECT_EQ(E().nInterval, 3);
         // Neighbouring doubles near 1/3 lie about 5.6e-17 apart, so this tolerance allows a
         // difference of one last binary digit and no more.
         EXPECT_NEAR(E().Increment, 1.0 / 3.0, 1e-16);
       }},
      {"increment larger than span/nInterval",
       [] {
         // Here 0.3 is far above 1 / 500 = 0.002, so nInterval wins. It stays at 500, the
         // increment drops to 0.002, and only the note on the increment appears.
         E().Increment = 0.3;
         E().nInterval = 500;
       },
       0, [] { return std::string("... communication grid size dT changed to 2.00000e-03\n"); },
       [] {
         EXPECT_EQ(E().nInterval, 500);
         EXPECT_EQ(E().Increment, 1.0 / 500);
       }},
      {"increment 0 with intervals", [] { E().nInterval = 10; }, 0, [] { return std::string(); },
       [] {
         EXPECT_EQ(E().nInterval, 10);
         // An increment of 0 is a valid request to use the interval count alone. The check leaves
         // the 0 in place and does not store the resulting step of 0.1.
         EXPECT_EQ(E().Increment, 0.0);
       }},
      {"increment and intervals both 0", [] { E().nInterval = 0; }, 1,
       [] {
         return err(
             "Either communication grid size dT (=0.000000e+00) or\n"
             "number of communication intervalls nCom (=0)\n"
             "must be greater than zero.\n");
       },
       nullptr},
      {"negative intervals without an increment", [] { E().nInterval = -5; }, 1,
       [] {
         // With Increment 0 a negative count gets the "either ... or" message, because neither
         // value gives a grid. The same -5 beside a positive increment gets a message of its own
         // in a later case.
         return err(
             "Either communication grid size dT (=0.000000e+00) or\n"
             "number of communication intervalls nCom (=-5)\n"
             "must be greater than zero.\n");
       },
       nullptr},
      {"negative increment", [] { E().Increment = -0.5; }, 1,
       [] {
         return err(
             "Communication time gride size dT (=-5.000000e-01)\n"
             "must be greater than or equal to zero.\n");
       },
       nullptr},
      {"increment NaN", [] { E().Increment = kNaN; }, 1,
       [] {
         return err(
             "Communication time gride size dT (=nan)\n"
             "must be greater than or equal to zero.\n");
       },
       nullptr},
      {"negative intervals with an increment",
       [] {
         // The positive increment would be enough to define a grid, yet the negative count is
         // refused and not ignored. Only a count of 0 leaves the grid to the increment.
         E().Increment = 0.1;
         E().nInterval = -5;
       },
       1,
       [] {
         return err(
             "Number of communication intervals nCom (=-5)\n"
             "must be greater than or equal to zero.\n");
       },
       nullptr},
      {"intervals of a tiny increment do not fit an integer",
       [] {
         // The quotient 1 / 1e-300 is about 1e300. Converting such a double to int is undefined in
         // C++, so the limit has to be tested before the conversion. The unchanged nInterval of 10
         // shows that the refusal comes before any repair is stored.
         E().Increment = 1e-300;
         E().nInterval = 10;
       },
       1,
       [] {
         return err(
             "Communication time grid size dT (=1.000000e-300) is too small for the\n"
             "simulation interval t0 (=0.000000e+00) ... tEnd (=1.000000e+00): the number of\n"
             "communication intervals nCom would exceed 2147483647.\n");
       },
       [] { EXPECT_EQ(E().nInterval, 10); }},
      // Without nInterval the grid is every Increment: as many points must
      // fit as with it.
      {"without intervals a tiny increment is refused as well",
       [] {
         E().StopTime = 1e10;
         E().Increment = 1e-10;
         E().nInterval = 0;
       },
       1,
       [] {
         return err(
             "Communication time grid size dT (=1.000000e-10) is too small for the\n"
             "simulation interval t0 (=0.000000e+00) ... tEnd (=1.000000e+10): the number of\n"
             "communication intervals nCom would exceed 2147483647.\n");
       },
       [] { EXPECT_EQ(E().nInterval, 0); }},
      {"without intervals the largest grid that fits passes",
       [] {
         // This span and step give exactly 2147483647 intervals, the largest 32-bit int. The next
         // case adds one and is refused. Doubles hold both numbers exactly, so the pair marks the
         // limit without rounding.
         E().StopTime = 2147483647.0;
         E().Increment = 1.0;
         E().nInterval = 0;
       },
       0, [] { return std::string(); }, [] { EXPECT_EQ(E().nInterval, 0); }},
      {"without intervals one point more does not fit",
       [] {
         E().StopTime = 2147483648.0;
         E().Increment = 1.0;
         E().nInterval = 0;
       },
       1, nullptr, nullptr},
      {"tolerance 0", [] { E().Tolerance = 0.0; }, 1,
       [] {
         return err("Relative tolerance TolRel (=0.000000e+00) must be\ngreater than zero.\n");
       },
       nullptr},
      {"tolerance NaN", [] { E().Tolerance = kNaN; }, 1,
       [] { return err("Relative tolerance TolRel (=nan) must be\ngreater than zero.\n"); },
       nullptr},
      // --- method selection against the model type ---
      {"ODE model with IDASSL", [] { E().Algorithm = METHOD_IDASSL; }, 1,
       [] { return err("IDASSL is only allowed for an inline DAE model\n"); }, nullptr},
      {"HDAE model with IDASSL",
       [] {
         // All equations sit in the first block and there are no algebraic parts, so the refusal
         // comes from the model type alone: IDASSL needs FTYPE 3.
         hdae(2, 0, 0, 0, 0);
         E().Algorithm = METHOD_IDASSL;
       },
       1, [] { return err("IDASSL is only allowed for an inline DAE model\n"); }, nullptr},
      {"inline DAE model with DASSL",
       [] {
         D().FTYPE = 3;
         E().Algorithm = METHOD_DASSL;
       },
       1,
       [] {
         return err(
             "Integration method DASSL is not allowed, since for an\n"
             "inline DAE-model only IDASSL is allowed.\n");
       },
       nullptr},
      {"DAE model with LSODAR",
       [] {
         D().FTYPE = 1;
         E().Algorithm = METHOD_LSODAR;
       },
       1,
       [] {
         return err(
             "Integration method LSODAR is not allowed, since for a\n"
             "DAE-model only DAE integration methods are possible\n"
             "(use method=DASSL).\n");
       },
       nullptr},
      {"HDAE model with algebraic parts and an ODE method", [] { hdae(1, 0, 1, 0, 0); }, 1,
       [] {
         // The algorithm is still DEABM from the baseline. One equation in NF3 is enough for the
         // refusal, and the message lists NF2 to NF4 so that the user sees which block caused it.
         return err(
             "ODE integration method DEABM is not allowed for a\n"
             "HDAE-model, if algebraic equations are present.\n"
             "(DIM(13) of blockB = NF2 = 0,\n DIM(14) of blockB = NF3 = 1,\n"
             " DIM(15) of blockB = NF4 = 0)\n");
       },
       nullptr},
      {"HDAE model with NF_2 and MEXX",
       [] {
         // For MEXX the message names just NF2. The later case "MEXX with F3" has NF3 = 1 and gets
         // past this check, so the rule for MEXX is narrower than the one for ODE methods above.
         hdae(0, 2, 0, 0, 0);
         E().Algorithm = METHOD_MEXX;
       },
       1,
       [] {
         return err(
             "HDAE integration method MEXX is not allowed for a\n"
             "HDAE-model, if algebraic equations are present\n"
             "(DIM(13) of blockB = NF2 = 2). \n");
       },
       nullptr},
      {"ODE model accepts EULER", [] { E().Algorithm = METHOD_EULER; }, 0,
       [] { return std::string(); },
       [] {
         // The eight characters include the blanks after EULER: the name is padded to its field
         // and has to be compared by length.
         EXPECT_EQ(std::string(D().methodName, 8), "EULER   ");
         EXPECT_EQ(E().method.fixedStep, 1);
         EXPECT_EQ(std::string(D().methodDescription, 47),
                   "One-step solver with fixed stepsize and order 1");
         // The last character of the field must be a blank as well, so the padding has to reach
         // the full kMethodDescriptionLength and not stop after the text.
         EXPECT_EQ(D().methodDescription[kMethodDescriptionLength - 1], ' ');
       }},
      // --- method settings, one wrong value each ---
      {"grid 0", [] { E().grid = 0; }, 1,
       [] {
         return err(
             "Type of communication grid \"Grid = 0\", must be 1..5.\n"
             "(Grid = 1: equidistant grid\n"
             "      = 2: vector of (monotonically increasing) grid points\n"
             "      = 3: automatic selection of grid by integrator\n"
             "      = 4: grid controlled by model (call to \"increment\" or to \"blosst\")\n"
             "      = 5: grid controlled by hardware-clock).\n");
       },
       nullptr},
      {"nt 0", [] { E().nt = 0; }, 1,
       [] { return err("Parameter nT (= 0) must be greater than 0.\n"); }, nullptr},
      {"evgrid 2", [] { E().evgrid = 2; }, 1,
       [] {
         return err(
             "Type of event grid EvGrid = 2, must be 0 or 1.\n"
             "(EvGrid= 0: Event points are not included in the output\n"
             "       = 1: Event points are included in the output).\n");
       },
       nullptr},
      {"jac 3", [] { E().jac = 3; }, 1, [] { return err("Parameter Jac = 3, must be 0 or 1.\n"); },
       nullptr},
      {"xd0c 2", [] { E().xd0c = 2; }, 1,
       [] { return err("Parameter xd0Comp = 2, must be 0 or 1.\n"); }, nullptr},
      {"f3 2", [] { E().f3 = 2; }, 1, [] { return err("Parameter f3 = 2, must be 0 or 1.\n"); },
       nullptr},
      {"f4 -1", [] { E().f4 = -1; }, 1, [] { return err("Parameter f4 = -1, must be 0 or 1.\n"); },
       nullptr},
      {"f5 2", [] { E().f5 = 2; }, 1, [] { return err("Parameter f5 = 2, must be 0 or 1.\n"); },
       nullptr},
      {"pdebug 0", [] { E().pdebug = 0; }, 1,
       [] { return err("Parameter PriDebug = 0, must be > 0.\n"); }, nullptr},
      {"ordmax -1", [] { E().ordmax = -1; }, 1,
       [] {
         return err(
             "Parameter OrdMax (= -1) must be greater than or equal to 0.\n"
             "(OrdMax = 0: order of integration method is not restricted\n"
             "        > 0: maximum order of integration method, if method order\n"
             "             can be varied).\n");
       },
       nullptr},
      {"hmax NaN", [] { E().hmax = kNaN; }, 1,
       [] {
         return err(
             "Parameter hMax (= nan) must be greater than or equal to 0.\n"
             "(hMax = 0: maximum stepsize of integration method is not restricted\n"
             "      > 0: maximum stepsize of integration method).\n");
       },
       nullptr},
      {"h0 negative", [] { E().h0 = -1.0; }, 1,
       [] {
         return err(
             "Parameter h0 (= -1.000000e+00) must be greater than or equal to 0.\n"
             "(h0 = 0: initial stepsize of integration method is selected\n"
             "         by integration method.\n"
             "    > 0: initial stepsize of integration method to be used).\n");
       },
       nullptr},
      {"eveps 0", [] { E().eveps = 0.0; }, 1,
       [] {
         return err(
             "Parameter EvEps (= 0.000000e+00) must be > 0\n"
             "(EvEps > 0: hysteresis epsilon at event points).\n");
       },
       nullptr},
      {"eviter 0", [] { E().eviter = 0; }, 1,
       [] {
         return err(
             "Parameter EvIter (= 0) must be > 0\n"
             "(EvIter > 0: maximum number of iterations at an event).\n");
       },
       nullptr},
      {"delaym NaN", [] { E().delaym = kNaN; }, 1,
       [] {
         return err(
             "Parameter DelayMin (= nan) must be\n"
             "greater than or equal to 0\n"
             "(DelayMin >= 0: minimum time increment in delay buffers).\n");
       },
       nullptr},
      {"dense 4", [] { E().dense = 4; }, 1,
       [] {
         return err(
             "Type of integrator behaviour at communication grid points\n"
             "Dense = 4, must be 1, 2 or 3\n"
             "(Dense = 1: step exactly to communication grid points and\n"
             "            restart integration.\n"
             "       = 2: step exactly to communication grid points and\n"
             "            continue integration.\n"
             "       = 3: interpolate at communication grid points if possible\n"
             "            by integration method). \n");
       },
       nullptr},
      {"evu 2", [] { E().evu = 2; }, 1,
       [] {
         return err(
             "EvU (= 2) must be 0 or 1.\n"
             "(EvU = 0: Discontinuities of input functions never induce time events.\n"
             "     = 1: Discontinuities of input functions induce time events\n"
             "          according to EvUord)\n");
       },
       nullptr},
      {"evuord -1", [] { E().evuord = -1; }, 1,
       [] {
         return err(
             "Event order of input functions EvUord = -1, must be\n"
             "greater than or equal to 0\n"
             "(If EvU = 1 then\n"
             "   EvUord =  0: discontinuities of input function points induce\n"
             "                time events\n"
             "          =  1: discontinuities in the function values and in its\n"
             "                first derivative induce time events\n"
             "          ...\n"
             " else EvUord has not effect (Discontinuities of inputs functions\n"
             "      do never induce time events).\n");
       },
       nullptr},
      {"error 3", [] { E().error = 3; }, 1,
       [] {
         return err(
             "Type of error message Error = 3, must be 0, 1 or 2\n"
             "(Error = 0: print only one warning message of every message type,\n"
             "            if integration can be potentially continued.\n"
             "       = 1: print warning message, if integration can be potentially\n"
             "            continued.\n"
             "       = 2: print error message and terminate integration, even if\n"
             "            it may be possible to continue integration).\n");
       },
       nullptr},
      {"debug -1", [] { E().debug = -1; }, 1,
       [] {
         // The text speaks of 0 or 1, but the next case passes 0x402 (1026) without a message.
         // Narrowing the check to the printed range would refuse values that are used as a set of
         // bits.
         return err(
             "Parameter Debug = -1, must be 0 or 1.\n"
             "(Debug = 0: do not print Debug information\n"
             "       = 1: print Debug information of priority \"PriDebug\").\n");
       },
       nullptr},
      {"debug is a bit word", [] { E().debug = 0x402; }, 0, [] { return std::string(); }, nullptr},
      {"fmax -1", [] { E().fmax = -1; }, 1,
       [] {
         return err(
             "Parameter fMax (= -1) must be greater than\n"
             "or equal to 0\n"
             "(fMax = 0: Number of function evaluations is not restricted\n"
             "      > 0: Integration is stopped after fMax evaluations of\n"
             "           right hand side).\n");
       },
       nullptr},
      {"hmin negative", [] { E().hmin = -0.5; }, 1,
       [] {
         // The baseline method DEABM does not use hmin, yet no "ignored" note is expected before
         // this error. The range of a single value is checked before its fit to the method.
         return err(
             "Parameter hMin (= -5.000000e-01) must be greater than or equal to 0.\n"
             "(hMin = 0: minimum stepsize of integration method is not restricted\n"
             "      > 0: minimum stepsize of integration method).\n"
             "hmin is presently only available for method LSODAR\n");
       },
       nullptr},
      {"teps negative", [] { E().teps = -1e-12; }, 1,
       [] {
         return err(
             "Parameter tEps (= -1.000000e-12) must be greater than or equal to 0\n"
             "(tEps >= 0: bound to check, whether two time instants should be treated\n"
             "            as equal).\n");
       },
       nullptr},
      {"tscale 0", [] { E().tscale = 0.0; }, 1,
       [] {
         return err(
             "Parameter \"tscale\" (= 0.000000e+00) must be > 0.\n"
             "(tscale = simulation-clock/hardware-clock, if grid=5\n"
             "        > 1: simulation is too slow; scale hardware-clock\n"
             "        = 1: simulation-time = real-time (hardware-clock)\n"
             "        < 1: hardware-clock is too slow; scale simulation).\n");
       },
       nullptr},
      {"fexcep 5 is repaired and the run goes on", [] { E().fexcep = 5; }, 0,
       [] {
         // An invalid fexcep does not stop the run: the value is set to 1, a warning tells the
         // user, and ierr stays 0. Code after the check can therefore count on a repaired value.
         return warn(
             "Parameter \"fexcep\" (= 5) must be 0 or 1. fexcep=1 assumed.\n"
             "(0/1 floating exception crashes/stops vantrel).\n");
       },
       [] { EXPECT_EQ(E().fexcep, 1); }},
      {"tscale NaN", [] { E().tscale = kNaN; }, 1,
       [] {
         return err(
             "Parameter \"tscale\" (= nan) must be > 0.\n"
             "(tscale = simulation-clock/hardware-clock, if grid=5\n"
             "        > 1: simulation is too slow; scale hardware-clock\n"
             "        = 1: simulation-time = real-time (hardware-clock)\n"
             "        < 1: hardware-clock is too slow; scale simulation).\n");
       },
       nullptr},
      {"shared 3 is repaired and the run goes on", [] { E().shared = 3; }, 0, nullptr,
       [] { EXPECT_EQ(E().shared, 1); }},
      {"jac 2 acts as 1",
       [] {
         // A jac of 2 passes silently while 3 is refused in an earlier case, although that message
         // names only 0 and 1. LSODE2 is set because methods such as DOPRI5 add a note when jac is
         // switched on, and this case expects no output.
         E().jac = 2;
         E().Algorithm = METHOD_LSODE2;
       },
       0, [] { return std::string(); }, nullptr},
      {"memkey is never checked", [] { E().memkey = -7; }, 0, [] { return std::string(); },
       nullptr},
      {"hmin above hmax is reduced",
       [] {
         // LSODAR is needed here: DOPRI5 and MEXX answer a set hmin with an "ignored" note. Both
         // step sizes are valid on their own, and only their order is wrong, so hmin comes down
         // from 0.5 to 0.1.
         E().Algorithm = METHOD_LSODAR;
         E().hmax = 0.1;
         E().hmin = 0.5;
       },
       0,
       [] {
         return std::string(
             "\n... minimum stepsize HMIN bigger than maximum stepsize HMAX.\n"
             "    Reduced to HMIN =  1.0e-01 (= HMAX)\n");
       },
       [] { EXPECT_EQ(E().hmin, 0.1); }},
      // --- consistency of method and settings ---
      {"DEABM ignores h0 and hmax",
       [] {
         E().h0 = 0.01;
         E().hmax = 1.0;
       },
       0,
       [] {
         // The blank line stands before the first note only, and the second follows directly. The
         // notes are one block, so the check has to know whether it has already printed one.
         return std::string(
             "\n... Initial stepsize H0 ignored for used integration method DEABM\n"
             "... Maximum stepsize HMAX ignored for used integration method DEABM\n");
       },
       nullptr},
      {"DOPRI5 ignores ordmax, hmin and jac",
       [] {
         E().Algorithm = METHOD_DOPRI5;
         E().ordmax = 3;
         E().hmin = 1e-6;
         E().jac = 1;
       },
       0,
       [] {
         // The order of the notes is fixed: order, minimum step size, Jacobian. Unlike the HDAE
         // case below, jac keeps its value 1 here, since the note only says that this method does
         // not use it.
         return std::string(
             "\n... Maximum integrator order ORDMAX ignored for used integration method DOPRI5\n"
             "... Minimum stepsize HMIN ignored for used integration method DOPRI5\n"
             "... Symbolic calculation of Jacobian not used by integration method DOPRI5\n");
       },
       [] { EXPECT_EQ(E().jac, 1); }},
      {"HDAE model gets no symbolic Jacobian",
       [] {
         // ODASSL is accepted for this model, so the run gets as far as the Jacobian rule. There
         // jac is really set to 0, with a warning, and the run continues.
         hdae(2, 0, 0, 0, 0);
         E().Algorithm = METHOD_ODASSL;
         E().jac = 1;
       },
       0,
       [] {
         return warn(
             "Only numeric calculation of Jacobian possible, therefore\n"
             "code for symbolic Jacobian will not be used.\n");
       },
       [] { EXPECT_EQ(E().jac, 0); }},
      {"HDAE model, ODE method and F5",
       [] {
         // NF2 to NF4 are 0, so DEABM passes the check for algebraic equations. The refusal then
         // comes from the f5 switch.
         hdae(2, 0, 0, 0, 1);
         E().f5 = 1;
       },
       1,
       [] {
         return err(
             "ODE integration method not allowed, if F5 equation activated\n"
             "(F5=1: solve overdetermined DAE using stabilization equation).\n");
       },
       nullptr},
      {"HDAE model, DAE method with F3 and F4",
       [] {
         // The message prints the switches f3, f4 and f5, not the equation counts. Having
         // equations in NF3 and NF4 is not what it complains about, but activating them together
         // with DASSL.
         hdae(2, 0, 1, 1, 0);
         E().Algorithm = METHOD_DASSL;
         E().f3 = E().f4 = 1;
       },
       1,
       [] {
         return err(
             "DAE integration method DASSL not allowed for overdetermined\n"
             "DAE with actual setting of F3/F4/F5\n(F3 = 1, F4 = 1, F5 = 0).\n");
       },
       nullptr},
      {"MEXX with F3",
       [] {
         hdae(2, 0, 1, 0, 0);
         E().Algorithm = METHOD_MEXX;
         E().f3 = 1;
       },
       1,
       [] {
         return err(
             "HDAE integration method MEXX not allowed for HDAE, if\n"
             "F3 equation activated (F3=1: use index-1 condition during integration).\n");
       },
       nullptr},
      {"RKFIX4 with grid 3",
       [] {
         // Grid 3 is inside the valid range 1..5, so only the combination with a fixed-step method
         // is refused. Contrast this with grid 2 without a vector, where RKFIX4 is moved to grid 1
         // and the run goes on.
         E().Algorithm = METHOD_RKFIX4;
         E().grid = 3;
       },
       1,
       [] {
         return err(
             "When using integration method rkfix, an automatic communication\n"
             "time grid (grid=3) is not possible.\n");
       },
       nullptr},
      {"consistency reports every error before failing",
       [] {
         // Two findings of the consistency check in one run: hmin gives a note and f3 an error.
         // Both must appear, note first, so neither may return early. The range checks behave
         // differently, as "only the first failure is reported" shows.
         hdae(2, 0, 1, 0, 0);
         E().Algorithm = METHOD_MEXX;
         E().f3 = 1;
         E().hmin = 0.5;
       },
       1,
       [] {
         return "\n... Minimum stepsize HMIN ignored for used integration method MEXX\n" +
                err("HDAE integration method MEXX not allowed for HDAE, if\n"
                    "F3 equation activated (F3=1: use index-1 condition during integration).\n");
       },
       nullptr},
      // --- output time grid ---
      {"grid 2 without a time grid", [] { E().grid = 2; }, 0,
       [] {
         // The replacement depends on the method: DEABM can choose its own output points and gets
         // grid 3, while RKFIX4 and EULER get grid 1 in the cases below. A fixed-step method sent
         // to grid 3 would end up in a combination that is refused for RKFIX4.
         return warn(
             "Grid = 2 and no communication time grid vector tgrid\n"
             "is provided. Grid is changed to 3 (automatic mode).\n");
       },
       [] { EXPECT_EQ(E().grid, 3); }},
      {"grid 2 without a time grid and RKFIX4",
       [] {
         E().grid = 2;
         E().Algorithm = METHOD_RKFIX4;
       },
       0,
       [] {
         return warn(
             "Grid = 2 and no communication time grid vector tgrid\n"
             "is provided. Grid is changed to 1 (equidistant mode).\n");
       },
       [] { EXPECT_EQ(E().grid, 1); }},
      {"time grid not increasing",
       [] {
         // The array is static because the check reads the settings after this lambda has
         // returned. That way the case holds whether or not drvSetTimeGrid keeps the pointer.
         static const double tg[4] = {0, 1, 1, 2};
         drvSetTimeGrid(4, tg);
         E().grid = 2;
       },
       0,
       [] {
         // The indexes count from 1: tg[2] = 1 is tCom( 3 ) and does not exceed tCom( 2 ) = 1, so
         // equal neighbours are refused too. Despite the error heading ierr stays 0. The vector no
         // longer counts as provided, which leads straight to the warning about grid 2.
         return err("Time instants of communication time grid vector tCom\n"
                    "are not strict monotonically increasing\n"
                    "(tCom( 3 ) = 1.000000e+00,\n tCom( 2 ) = 1.000000e+00).\n") +
                warn(
                    "Grid = 2 and no communication time grid vector tgrid\n"
                    "is provided. Grid is changed to 3 (automatic mode).\n");
       },
       [] { EXPECT_EQ(E().grid, 3); }},
      // A fixed-step method then runs on the equidistant grid: the warning
      // names that grid, not the automatic one.
      {"time grid not increasing and RKFIX4",
       [] {
         static const double tg[4] = {0, 1, 1, 2};
         drvSetTimeGrid(4, tg);
         E().grid = 2;
         E().Algorithm = METHOD_RKFIX4;
       },
       0,
       [] {
         return err("Time instants of communication time grid vector tCom\n"
                    "are not strict monotonically increasing\n"
                    "(tCom( 3 ) = 1.000000e+00,\n tCom( 2 ) = 1.000000e+00).\n") +
                warn(
                    "Grid = 2 and no communication time grid vector tgrid\n"
                    "is provided. Grid is changed to 1 (equidistant mode).\n");
       },
       [] { EXPECT_EQ(E().grid, 1); }},
      {"grid 2 without a time grid and EULER",
       [] {
         // This case follows cases that did pass a vector, so it also needs none of them to be
         // left over when it starts.
         E().grid = 2;
         E().Algorithm = METHOD_EULER;
       },
       0,
       [] {
         return warn(
             "Grid = 2 and no communication time grid vector tgrid\n"
             "is provided. Grid is changed to 1 (equidistant mode).\n");
       },
       [] { EXPECT_EQ(E().grid, 1); }},
      {"time grid with NaN",
       [] {
         // Grid 1 does not use the vector, but its points are checked all the same. NaN is not
         // greater than 0, so the pair 2 and 1 is reported. The warning about grid 2 is missing
         // because the equidistant grid needs no vector.
         static const double tg[3] = {0, kNaN, 2};
         drvSetTimeGrid(3, tg);
         E().grid = 1;
       },
       0,
       [] {
         return err(
             "Time instants of communication time grid vector tCom\n"
             "are not strict monotonically increasing\n"
             "(tCom( 2 ) = nan,\n tCom( 1 ) = 0.000000e+00).\n");
       },
       [] { EXPECT_EQ(E().grid, 1); }},
      {"increasing time grid",
       [] {
         // The points are unevenly spaced and the last one lies beyond the stop time of 1. Neither
         // matters to this check, which asks only that they increase.
         static const double tg[3] = {0, 0.5, 2};
         drvSetTimeGrid(3, tg);
         E().grid = 2;
       },
       0, [] { return std::string(); }, [] { EXPECT_EQ(E().grid, 2); }},
      // --- result flags ---
      {"lform 2", [] { E().lform = 2; }, 1,
       [] { return err("Input parameter lform (= 2) must be 0 or 1.\n"); }, nullptr},
      {"lprec -1", [] { E().lprec = -1; }, 1,
       [] { return err("Input parameter lprec (= -1) must be 0 or 1.\n"); }, nullptr},
      // --- the first failing check ends the run; earlier repairs stay ---
      {"only the first failure is reported",
       [] {
         // The value 7 left in fexcep shows that checking stopped at grid, before the repair of
         // fexcep was reached. Moving the fexcep check ahead of grid would change both the output
         // and this value.
         E().grid = 0;
         E().lform = 2;
         E().fexcep = 7;
       },
       1,
       [] {
         return err(
             "Type of communication grid \"Grid = 0\", must be 1..5.\n"
             "(Grid = 1: equidistant grid\n"
             "      = 2: vector of (monotonically increasing) grid points\n"
             "      = 3: automatic selection of grid by integrator\n"
             "      = 4: grid controlled by model (call to \"increment\" or to \"blosst\")\n"
             "      = 5: grid controlled by hardware-clock).\n");
       },
       [] { EXPECT_EQ(E().fexcep, 7); }},
      {"repairs stay when a later check fails",
       [] {
         // The failing flag lform is checked last, so the grid repair (2 to 3 intervals) and the
         // fexcep repair (5 to 1) have already been stored and are not rolled back. The text is
         // not compared, as earlier cases cover its parts.
         E().Increment = 0.3;
         E().nInterval = 2;
         E().fexcep = 5;
         E().lform = 2;
       },
       1, nullptr,
       [] {
         EXPECT_EQ(E().nInterval, 3);
         EXPECT_EQ(E().fexcep, 1);
       }},
  };
}

// Captures everything the message output prints (all levels, in order).
class Capture {
 public:
  // Both streams point to the same temporary file, so notes and errors land in the order in which
  // they were printed. With two files the expected strings could not fix that order.
  Capture() : file_(std::tmpfile()) {
    msgState.textStream = file_;
    msgState.errorStream = file_;
  }
  ~Capture() {
    // The message state must let go of the file before it is closed, or a later message would
    // write to a closed stream.
    msgState.textStream = nullptr;
    msgState.errorStream = nullptr;
    std::fclose(file_);
  }
  // Valid only while the object lives, because the destructor closes the file. Callers copy the
  // result out before the scope ends.
  std::string text() { return tu::readStream(file_); }

 private:
  FILE* file_;
};

}  // namespace

// Runs the table against drvCheckSettings directly, without a model or an integration. The order
// in the loop matters: reset the messages, restore the baseline, apply the one change, and only
// then capture and check.
TEST(SettingsCheck, TableOfCases) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    msgReset();
    baseline();
    c.setup();
    // Starts at a value that no case expects, so a check that forgets to set ierr fails for good
    // settings as well as for bad ones.
    int ierr = -1;
    std::string out;
    {
      // The inner scope ends the redirection before the results are compared, and the text has to
      // be taken while the capture still exists.
      Capture cap;
      drvCheckSettings(&ierr);
      out = cap.text();
    }
    EXPECT_EQ(ierr, c.ierr);
    // An empty std::function tests as false. Without this test, calling it would throw
    // std::bad_function_call.
    if (c.output) {
      EXPECT_EQ(out, c.output());
    }
    if (c.verify) c.verify();
  }
}

// The method-number errors print the overview of the methods after the
// number; the overview itself belongs to the catalogue.
TEST(SettingsCheck, UnknownMethodNumbers) {
  // Values at zero, below it and above the range. The 16 lies directly above 15, the number that
  // selects IDASSL in the input file test below.
  for (int number : {0, -3, 16}) {
    SCOPED_TRACE(number);
    msgReset();
    baseline();
    E().Algorithm = number;
    int ierr = -1;
    std::string out;
    {
      Capture cap;
      drvCheckSettings(&ierr);
      out = cap.text();
    }
    EXPECT_EQ(ierr, 1);
    const std::string head = "\n... Error message from " + prog() + "\nIntegration method " +
                             std::to_string(number) +
                             " is not defined.\nAllowed integration methods are:\n\n";
    // Starting at 0, substr returns a shorter string and does not throw when little was printed,
    // so missing output shows up as a plain mismatch.
    EXPECT_EQ(out.substr(0, head.size()), head);
    // The newline in the search text ties the row to the start of a line. One row proves that the
    // overview was printed, without fixing the rest of it here.
    EXPECT_NE(out.find("\nrkfix4  |"), std::string::npos) << out;
  }
}

namespace {

// Replaces the first line of the template that starts with the value field
// of the named setting ("   <value>   # <name> ...").
std::string setInTemplate(std::string text, const std::string& name, const std::string& value) {
  // The blank after the name keeps a short name from matching a longer one that begins with the
  // same letters.
  const std::string key = "# " + name + " ";
  const size_t at = text.find(key);
  // An unknown name gives the text back unchanged. The caller relies on this to notice that an
  // edit had no effect.
  if (at == std::string::npos) return text;
  // On the first line rfind finds no newline and returns npos. Adding 1 wraps that to 0, which is
  // the start of the text.
  const size_t lineStart = text.rfind('\n', at) + 1;
  std::string field = value;
  // Pads the value with blanks up to the comment sign, so the rest of the line does not move: in a
  // field of 7 characters "0.3" becomes "0.3" and four blanks. A value longer than the field would
  // be cut, so edits have to be short.
  field.resize(at - lineStart, ' ');
  text.replace(lineStart, at - lineStart, field);
  return text;
}

}  // namespace

// What a user sees who edits the template of the boiler: a refused setting
// ends the run before any integration; a repaired one is noted and the run
// goes on.
TEST(SettingsCheck, ThroughTheInputFile) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> edits;
    bool refused;
    std::string out;  // the lines after the loading line (refused: all of stdout after it)
    std::string err;  // everything on standard error (refused runs only)
  };
  // The program name is written out here because the real program prints these lines. The grid
  // case sets StopTime to 1 so that the span matches the table above: 0.3 and 2 become 3 intervals
  // of 0.333333.
  const std::vector<Case> cases = {
      {"tolerance 0",
       {{"StopTime", "1"}, {"Tolerance", "0"}},
       true,
       "",
       "\n... Error message from vantrel\nRelative tolerance TolRel (=0.000000e+00) must be\n"
       "greater than zero.\n\n"},
      {"a method for DAE models only",
       {{"StopTime", "1"}, {"Algorithm", "15"}},
       true,
       "",
       "\n... Error message from vantrel\nIDASSL is only allowed for an inline DAE model\n\n"},
      {"grid repaired",
       {{"StopTime", "1"}, {"Increment", "0.3"}, {"nInterval", "2"}},
       false,
       "... number of communication intervals nCom changed to 3\n"
       "... communication grid size dT changed to 3.33333e-01\n",
       ""},
  };
  const std::string golden = tu::readFile(tu::sourceDir() + "/tests/data/boiler_template_dsin.txt");
  ASSERT_FALSE(golden.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own directory, so a result file found later cannot come from an earlier
    // run.
    tu::TempDir dir;
    std::string text = golden;
    for (const auto& e : c.edits) {
      const std::string before = text;
      text = setInTemplate(text, e.first, e.second);
      // Stops the test if the name is not in the template or the field already held the same text.
      // Otherwise the program would run with unedited settings and the case would prove nothing.
      ASSERT_NE(text, before) << e.first;
    }
    tu::writeFile(dir.file("dsin.txt"), text);
    tu::RunResult r = tu::runVantrel(dir.path(), {"-s"});
    const std::string head = "vantrel started\n... \"dsin.txt\" loading (vantrel input file)\n";
    // This must be an ASSERT: if the output were shorter than the heading, the substr on the next
    // line would throw std::out_of_range.
    ASSERT_EQ(r.out.substr(0, head.size()), head);
    const std::string rest = r.out.substr(head.size());
    if (c.refused) {
      EXPECT_EQ(r.code, 2);
      EXPECT_EQ(rest, c.out);
      EXPECT_EQ(r.err, c.err);
      // The missing result file, together with the empty rest of standard output, shows that the
      // run ended at the check and not during the integration.
      EXPECT_FALSE(tu::fileExists(dir.file("dsres.mat")));
    } else {
      // Only the beginning is compared, because a run that goes on prints more lines after the
      // repair notes.
      EXPECT_EQ(rest.substr(0, c.out.size()), c.out);
      // Looks for the phrase used by the range errors and not for an empty stream, so other output
      // on standard error does not fail the case.
      EXPECT_EQ(r.err.find("must be"), std::string::npos) << r.err;
    }
  }
}
