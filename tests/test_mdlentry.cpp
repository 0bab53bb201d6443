// The model evaluation entry on a small fixture model: level gating, new
// parameters at the start time, the event iteration and its limit, the
// error trap, pre values, reset, and the support routines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dsblock/dsblock.h"
#include "model/dsmodel.h"
#include "model/mdlentry.h"
#include "source/matrixop/arrays.h"
#include "tests/mdlfixture.h"

namespace {

// Initialises the fixture at time 0 and clears the trace.
void initialise(FixtureVectors& v) {
  int computed = -1;
  ASSERT_EQ(v.evaluate(mdlLevelStart, &computed, 0.0), 0);
  ASSERT_EQ(computed, 0);
  fixture.trace.clear();
  fixture.evaluatedTrace.clear();
  fixture.calls = 0;
  fixture.section3Runs = 0;
}

TEST(ModelEntry, InitialisationRunsEveryBlockAndASecondPass) {
  fixtureReset(0x2);
  OutputCapture out;
  FixtureVectors v;
  v.x[0] = 7.0;
  int computed = -1;
  EXPECT_EQ(v.evaluate(mdlLevelStart, &computed, 0.0), 0);
  // The first pass is the initialisation; a model with relations always
  // iterates once more, as an event pass (no init or parameter block).
  EXPECT_EQ(fixture.trace, "IP12a2b3|12a2b3|");
  EXPECT_EQ(computed, 0);
  EXPECT_DOUBLE_EQ(v.x[0], 1.0);
  EXPECT_DOUBLE_EQ(v.w[1], 1.0);
  EXPECT_DOUBLE_EQ(v.y[0], 2.0);
  EXPECT_DOUBLE_EQ(v.f[0], -1.0);
  EXPECT_EQ(modelState.initialisationCount, 1);
  EXPECT_DOUBLE_EQ(modelState.modelStartTime, 0.0);
  EXPECT_EQ(out.text(),
            "Iterating to find consistent restart conditions.\n"
            "      during event at Time :  0\n");
}

struct GatingCase {
  int demand;
  int computedIn;
  double time;
  const char* trace;
  int computedOut;
};

TEST(ModelEntry, LevelGatingRunsOnlyTheMissingBlocks) {
  const GatingCase cases[] = {
      {mdlLevelOutputs, 0, 1.0, "1|", 1},
      {mdlLevelDerivatives, 1, 1.0, "2a2b|", 2},
      {mdlLevelDerivatives, 0, 1.0, "12a2b|", 2},
      {mdlLevelAuxiliaries, 2, 1.0, "3|", 3},
      {mdlLevelAuxiliaries, 0, 1.0, "12a2b3|", 3},
      {mdlLevelDerivatives, 2, 1.0, "|", 2},
      // Indicators run every block whatever was computed.
      {mdlLevelIndicators, 3, 1.0, "12a2b3|", 4},
      // Event calls run every block, no parameter block.
      {mdlLevelEvent, 0, 1.0, "12a2b3|", 5},
      {mdlLevelTerminal, 0, 1.0, "12a2b3|", 7},
      // A fresh call at the start time counts as new parameters.
      {mdlLevelOutputs, 0, 0.0, "P12a2b3|", 1},
      {mdlLevelOutputs, 1, 0.0, "|", 1},
  };
  for (const GatingCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.demand) + "/" + std::to_string(c.computedIn) + " at " +
                 std::to_string(c.time));
    fixtureReset();
    FixtureVectors v;
    initialise(v);
    int computed = c.computedIn;
    EXPECT_EQ(v.evaluate(c.demand, &computed, c.time), 0);
    EXPECT_EQ(fixture.trace, c.trace);
    EXPECT_EQ(computed, c.computedOut);
  }
}

TEST(ModelEntry, ParameterChangeCountsFreshCallsAtTheStartTimeOnly) {
  fixtureReset();
  FixtureVectors v;
  initialise(v);
  const int before = modelState.parameterChangeCount;
  int computed = 0;
  v.evaluate(mdlLevelDerivatives, &computed, 0.0);
  EXPECT_EQ(modelState.parameterChangeCount, before + 1);
  EXPECT_EQ(modelState.newParametersFlag, 1);
  computed = 0;
  v.evaluate(mdlLevelDerivatives, &computed, 0.5);
  EXPECT_EQ(modelState.parameterChangeCount, before + 1);
  EXPECT_EQ(modelState.newParametersFlag, 0);
}

struct IterationCase {
  int changePasses;  // passes that still change a discrete value
  int restart;       // every pass requests a restart
  int error;
  int passes;
};

TEST(ModelEntry, EventIterationSettlesWithinTheLimitOrFails) {
  const std::string failure =
      "\nERROR: Finding consistent restart conditions failed at time:  1.5\n\n";
  const IterationCase cases[] = {
      {0, 0, 0, 1},                    // nothing changes: one pass
      {1, 0, 0, 2},   {23, 0, 0, 24},  // settles in pass 24: success
      {24, 0, 1, 25},                  // settles only in pass 25: failure
      {30, 0, 1, 25},                  // still changing in pass 25: failure
      {0, 1, 1, 25},                   // a restart in every pass stops at the limit too
  };
  for (const IterationCase& c : cases) {
    SCOPED_TRACE("changes " + std::to_string(c.changePasses) + " restart " +
                 std::to_string(c.restart));
    fixtureReset(0, 25);
    FixtureVectors v;
    initialise(v);
    fixture.changePasses = c.changePasses;
    fixture.restartAlways = c.restart;
    OutputCapture out;
    int computed = 0;
    EXPECT_EQ(v.evaluate(mdlLevelEvent, &computed, 1.5), c.error);
    EXPECT_EQ(modelState.eventIteration, c.passes);
    EXPECT_EQ(fixture.calls, c.passes);
    EXPECT_EQ(out.text(), c.error ? failure : "");
    // A failed call keeps the level its last pass reached.
    EXPECT_EQ(computed, c.error ? mdlLevelAuxiliaries : mdlLevelEvent);
    EXPECT_EQ(modelState.modelStatus, c.error);
  }
}

TEST(ModelEntry, LaterEventPassesRunAsEventPassesAndClearRelationsBeforePass11) {
  fixtureReset(0, 25);
  FixtureVectors v;
  initialise(v);
  fixture.changePasses = 11;
  int computed = 0;
  EXPECT_EQ(v.evaluate(mdlLevelEvent, &computed, 2.0), 0);
  EXPECT_EQ(modelState.eventIteration, 12);
  EXPECT_EQ(modelState.initialFlag, 0);
  EXPECT_EQ(modelState.eventFlag, 1);
  // Whether the relation counted as evaluated when section 3 reached it, per
  // pass: cleared at the event call and again before pass 11.
  EXPECT_EQ(fixture.evaluatedTrace, "011111111101");
}

TEST(ModelEntry, RelationsAndDiscreteValuesChangeOnlyAtEvents) {
  fixtureReset(0x2);
  FixtureVectors v;
  initialise(v);
  // At initialisation x = 1 > p1 = 0.25: the relation holds, the pre value
  // of the discrete variable follows it.
  EXPECT_EQ(modelDefinition.relations[1].value & 1, 1);
  EXPECT_DOUBLE_EQ(v.w[2], 1.0);
  EXPECT_DOUBLE_EQ(modelDefinition.discretePreValues[0], 1.0);

  // Between events the relation keeps its value; the indicators track x - p1.
  v.x[0] = 0.2;
  int computed = 0;
  v.evaluate(mdlLevelIndicators, &computed, 1.0);
  EXPECT_EQ(modelDefinition.relations[1].value & 1, 1);
  EXPECT_DOUBLE_EQ(v.z[0], 0.2 - 0.25);
  EXPECT_DOUBLE_EQ(v.z[1], 0.2 - 0.25);

  // At the event the relation switches, the discrete variable changes and
  // the pass is repeated once; the change is logged.
  OutputCapture out;
  computed = 0;
  fixture.calls = 0;
  EXPECT_EQ(v.evaluate(mdlLevelEvent, &computed, 1.0), 0);
  EXPECT_EQ(modelDefinition.relations[1].value & 1, 0);
  EXPECT_DOUBLE_EQ(v.w[2], 0.0);
  EXPECT_DOUBLE_EQ(modelDefinition.discretePreValues[0], 0.0);
  EXPECT_EQ(fixture.calls, 2);
  EXPECT_EQ(out.text(),
            "  Variable fix.above = 0 at time 1\n"
            "Iterating to find consistent restart conditions.\n"
            "      during event at Time :  1\n");
}

TEST(ModelEntry, UnevaluatedRelationWithZeroIndicatorGetsOffsetAfterEvent) {
  // A model error in pass 1 leaves the relation unevaluated; run an event
  // where the relation section is skipped by a restart-free error-free path:
  // emulate by clearing the flag and calling the bookkeeping of an event.
  // Either trigger alone gives the indicator pair the offset 0.1: the
  // reserved bit 1 of the relation's value, or its second indicator at 0.
  struct Case {
    const char* name;
    int value;    // the relation's value before the event
    double z2;    // its second indicator before the event
    bool offset;  // both indicators become 0.1
  };
  const Case cases[] = {
      {"both triggers", 3, 0.0, true},
      {"reserved bit alone", 3, 0.5, true},
      {"zero indicator alone", 1, 0.0, true},
      {"neither", 1, 0.5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtureReset();
    FixtureVectors v;
    initialise(v);
    modelDefinition.relations[1].value = c.value;
    fixture.terminateInPass = 1;
    v.z[1] = c.z2;
    const double z1 = v.z[0];
    if (!c.offset) {
      ASSERT_NE(z1, 0.1);
    }
    int computed = 0;
    EXPECT_EQ(v.evaluate(mdlLevelEvent, &computed, 1.0), mdlStatusTerminate);
    EXPECT_DOUBLE_EQ(v.z[0], c.offset ? 0.1 : z1);
    EXPECT_DOUBLE_EQ(v.z[1], c.offset ? 0.1 : c.z2);
    EXPECT_EQ(modelDefinition.relations[1].value, 1);  // the reserved bit is cleared
  }
}

TEST(ModelEntry, ModelErrorDeepInASectionStopsTheChainWithErrorOne) {
  fixtureReset();
  FixtureVectors v;
  initialise(v);
  fixture.errorInPass = 1;
  fixture.section3Runs = 0;
  OutputCapture out;
  int computed = 0;
  EXPECT_EQ(v.evaluate(mdlLevelDerivatives, &computed, 1.5), 1);
  EXPECT_EQ(fixture.section3Runs, 0);  // the rest of the chain did not run
  EXPECT_EQ(fixture.trace, "12a2b");   // section 2 stopped at the error
  EXPECT_EQ(computed, 2);              // the level reached before the error
  EXPECT_EQ(modelState.modelStatus, 1);
  EXPECT_EQ(modelState.trapDepth, 0);
  EXPECT_EQ(out.text(),
            "The following error was detected at time: 1.5\n"
            "\nModel error - division by zero: (fix.num) / (fix.den) = (1) / (0)\n\n");
}

TEST(ModelEntry, ModelErrorInALaterPassKeepsThatPassesLevel) {
  fixtureReset();
  FixtureVectors v;
  initialise(v);
  fixture.changePasses = 5;
  fixture.errorInPass = 3;
  OutputCapture out;
  int computed = 0;
  EXPECT_EQ(v.evaluate(mdlLevelEvent, &computed, 1.0), 1);
  EXPECT_EQ(fixture.calls, 3);
  EXPECT_EQ(modelState.eventIteration, 3);
  EXPECT_EQ(computed, 2);  // pass 3 had reached level 2 (computed level reset to 0 before it)
}

TEST(ModelEntry, ModelErrorPrintsAndEmptiesTheCallStack) {
  for (int silent = 0; silent <= 1; ++silent) {
    SCOPED_TRACE(silent ? "with 0x400" : "printing");
    fixtureReset(silent ? 0x400 : 0);
    FixtureVectors v;
    initialise(v);
    fixture.errorInPass = 1;
    fixture.pushCallStack = 1;
    OutputCapture out;
    int computed = 0;
    EXPECT_EQ(v.evaluate(mdlLevelOutputs, &computed, 0.25), 1);
    EXPECT_EQ(modelState.callStack, nullptr);  // no record of an abandoned frame is kept
    EXPECT_EQ(modelState.modelStatus, 1);
    EXPECT_EQ(out.text(),
              silent ? ""
                     : "The following error was detected at time: 0.25\n"
                       "\nModel error - division by zero: (fix.num) / (fix.den) = (1) / (0)\n\n"
                       "The stack of functions is:\n"
                       "fix.innerFunction\n"
                       "fix.outerFunction\n");
  }
}

// Raising model errors over and over, with heap objects in the abandoned
// frames, leaves no leak (checked by the sanitizer build) and no stale state:
// every evaluation in between computes the right values, and the temporary
// array memory taken by each abandoned evaluation is given back (without
// that the pool would be exhausted after some fifty errors).
TEST(ModelEntry, RepeatedModelErrorsLeaveTheStateIntact) {
  fixtureReset(0x400);
  FixtureVectors v;
  initialise(v);
  fixture.useTemporary = 1;
  fixture.pushCallStack = 1;
  fixture.arrayTake = 1000;
  for (int k = 0; k < 2000; ++k) {
    const double t = 1.0 + k * 1e-3;
    fixture.errorInPass = (k % 3 == 0) ? 0 : 1;
    v.x[0] = 0.5 + k;
    int computed = 0;
    const int error = v.evaluate(k % 2 ? mdlLevelEvent : mdlLevelAuxiliaries, &computed, t);
    ASSERT_EQ(error, fixture.errorInPass) << k;
    ASSERT_EQ(modelState.trapDepth, 0);
    ASSERT_EQ(modelState.callStack, nullptr);
    ASSERT_EQ(currentMark.place.Realbuffer, initialMark.place.Realbuffer);
    if (error == 0) {
      ASSERT_DOUBLE_EQ(v.f[0], -(0.5 + k));
      ASSERT_DOUBLE_EQ(v.w[0], 0.5 + k + v.dp[0]);
    }
  }
  fixture.errorInPass = 0;
  int computed = 0;
  v.x[0] = 3.0;
  EXPECT_EQ(v.evaluate(mdlLevelAuxiliaries, &computed, 9.0), 0);
  EXPECT_DOUBLE_EQ(v.y[0], 6.0);
  EXPECT_EQ(modelState.modelStatus, 0);
}

TEST(ModelEntry, ProtectedCallTrapsModelErrorsOfItsOwnAndNests) {
  fixtureReset(0x400);
  struct Ctx {
    int reached = 0;
  } ctx;
  auto failing = [](void* p) {
    static_cast<Ctx*>(p)->reached = 1;
    mdlCheckedPower("b", 0.0, "e", -1.0);
    static_cast<Ctx*>(p)->reached = 2;
  };
  EXPECT_EQ(mdlProtectedCall(failing, &ctx), 1);
  EXPECT_EQ(ctx.reached, 1);
  EXPECT_EQ(modelState.modelStatus, 1);
  EXPECT_EQ(modelState.trapDepth, 0);
  auto fine = [](void* p) { static_cast<Ctx*>(p)->reached = 3; };
  EXPECT_EQ(mdlProtectedCall(fine, &ctx), 0);
  EXPECT_EQ(ctx.reached, 3);
  // An inner trap catches the error; the outer call completes normally.
  auto outer = [](void* p) {
    Ctx inner;
    auto fail = [](void* q) {
      static_cast<Ctx*>(q)->reached = 4;
      mdlDivisionByZero("1", 1.0, "0", 0.0);
    };
    static_cast<Ctx*>(p)->reached = mdlProtectedCall(fail, &inner) == 1 ? 5 : -1;
  };
  EXPECT_EQ(mdlProtectedCall(outer, &ctx), 0);
  EXPECT_EQ(ctx.reached, 5);
}

TEST(ModelEntry, TerminateAndReinitRequestsReachTheCaller) {
  fixtureReset();
  FixtureVectors v;
  initialise(v);
  OutputCapture out;
  fixture.terminateInPass = 1;
  int computed = 0;
  EXPECT_EQ(v.evaluate(mdlLevelDerivatives, &computed, 1.0), mdlStatusTerminate);
  EXPECT_EQ(fixture.section3Runs, 0);
  EXPECT_EQ(out.text(), "Simulation successfully terminated\nfix: stop condition reached\n");
  fixture.terminateInPass = 0;
  fixture.reinitCalls = 1;
  computed = 0;
  EXPECT_EQ(v.evaluate(mdlLevelEvent, &computed, 1.0), mdlStatusReinit);
  computed = 0;
  EXPECT_EQ(v.evaluate(mdlLevelEvent, &computed, 1.0), 0);
}

// An initialisation that ends early (a terminate request in its first pass,
// or a model error) must not hand its Initial flag to the next call.
TEST(ModelEntry, AnAbandonedInitialisationDoesNotLeakInitial) {
  for (int viaError = 0; viaError <= 1; ++viaError) {
    SCOPED_TRACE(viaError ? "model error" : "terminate");
    fixtureReset(0x400);
    FixtureVectors v;
    fixture.terminateInPass = viaError ? 0 : 1;
    fixture.errorInPass = viaError ? 1 : 0;
    int computed = -1;
    EXPECT_EQ(v.evaluate(mdlLevelStart, &computed, 0.0), viaError ? 1 : mdlStatusTerminate);
    fixture.terminateInPass = fixture.errorInPass = 0;
    fixture.trace.clear();
    computed = 0;
    EXPECT_EQ(v.evaluate(mdlLevelDerivatives, &computed, 1.0), 0);
    EXPECT_EQ(fixture.trace, "12a2b|");
    EXPECT_EQ(modelState.initialFlag, 0);
    EXPECT_EQ(mdlEventActive(), 0);
  }
}

TEST(ModelEntry, PreValueUpdateRecordsIterationValuesAndCommitsMemories) {
  fixtureReset();
  FixtureVectors v;
  initialise(v);
  const ModelDefinition& md = modelDefinition;
  // An accepted step records the iteration start values and the step time.
  v.x[0] = 4.0;
  v.f[0] = -4.0;
  double t = 2.0;
  mdlUpdatePreValues(&t, v.x, v.xd, v.u, v.dp, v.ip, v.lp, v.f, v.y, v.w, v.z, v.duser, v.iuser,
                     v.luser, 1, 0, 0, 1);
  EXPECT_DOUBLE_EQ(md.iterationStartValues[0], 4.0);
  EXPECT_DOUBLE_EQ(md.iterationStartValues[1], -4.0);
  EXPECT_DOUBLE_EQ(modelState.lastStepTime, 2.0);
  // During a Jacobian perturbation after a post-step update nothing is recorded.
  postStepFlag = 1;
  jacobianFlag = 1;
  v.x[0] = 5.0;
  t = 2.5;
  mdlUpdatePreValues(&t, v.x, v.xd, v.u, v.dp, v.ip, v.lp, v.f, v.y, v.w, v.z, v.duser, v.iuser,
                     v.luser, 1, 0, 0, 0);
  EXPECT_DOUBLE_EQ(md.iterationStartValues[0], 4.0);
  EXPECT_DOUBLE_EQ(modelState.lastStepTime, 2.0);
  jacobianFlag = 0;
  // Event passes: kind 0 copies the committed when-memory, kind 1 commits.
  md.whenArmed[0] = 1;
  md.whenArmedNext[0] = 0;
  md.sampleCountersNext[0] = 3.0;
  mdlUpdatePreValues(&t, v.x, v.xd, v.u, v.dp, v.ip, v.lp, v.f, v.y, v.w, v.z, v.duser, v.iuser,
                     v.luser, 0, 0, 1, 0);
  EXPECT_EQ(md.whenArmedNext[0], 1);
  md.whenArmedNext[0] = 0;
  mdlUpdatePreValues(&t, v.x, v.xd, v.u, v.dp, v.ip, v.lp, v.f, v.y, v.w, v.z, v.duser, v.iuser,
                     v.luser, 1, 0, 1, 0);
  EXPECT_EQ(md.whenArmed[0], 0);
  EXPECT_DOUBLE_EQ(md.sampleCounters[0], 3.0);
}

TEST(ModelEntry, ResetMemoryClearsEveryModelMemory) {
  fixtureReset();
  FixtureVectors v;
  initialise(v);
  const ModelDefinition& md = modelDefinition;
  md.discreteStartValues[3] = 7.0;
  md.whenArmed[0] = 1;
  md.sampleCounters[0] = 2.0;
  static_cast<double*>(md.extraMemory[0].data)[2] = 9.0;
  md.relations[1].hysteresis = 1e-3;
  mdlResetMemory();
  EXPECT_DOUBLE_EQ(md.discreteStartValues[3], 0.0);
  EXPECT_DOUBLE_EQ(md.discretePreValues[0], 0.0);
  EXPECT_DOUBLE_EQ(md.iterationStartValues[0], 0.0);
  EXPECT_EQ(md.whenArmed[0], 0);
  EXPECT_DOUBLE_EQ(md.sampleCounters[0], 0.0);
  EXPECT_DOUBLE_EQ(static_cast<double*>(md.extraMemory[0].data)[2], 0.0);
  EXPECT_DOUBLE_EQ(md.relations[1].hysteresis, 0.0);
  EXPECT_EQ(md.relations[1].value, 0);
  EXPECT_DOUBLE_EQ(modelState.lastStepTime, -1e33);
}

TEST(ModelEntry, DimensionReports) {
  fixtureReset();
  int d[10];
  mdlDimensionsInternal(&d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7], &d[8], &d[9]);
  const int expected10[10] = {kFixNx, 1, 0, 0, kFixNw, kFixNdp, 1, 1, 0, 0};
  for (int k = 0; k < 10; ++k) {
    EXPECT_EQ(d[k], expected10[k]) << k;
    EXPECT_EQ(modelState.dimensions[k], expected10[k]) << k;
  }
  mdlDimensions(&d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7], &d[8]);
  const int expected9[9] = {kFixNx, 1, 0, 0, kFixNw, kFixNdp, 1, 0, 0};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(d[k], expected9[k]) << k;
}

// ---------------------------------------------------------------------------
// Support routines.

struct PowerCase {
  double base, exponent;
  bool error;
  double value;
};

TEST(SupportRoutines, CheckedPowerRefusesItsDomainErrors) {
  fixtureReset();
  const PowerCase cases[] = {
      {0.0, 0.0, true, 0},
      {0.0, -1.0, true, 0},
      {-8.0, 0.5, true, 0},
      {-8.0, 3.0, false, -512.0},
      {2.0, 0.5, false, std::sqrt(2.0)},
      {0.0, 2.0, false, 0.0},
      {-2.0, -2.0, false, 0.25},
  };
  for (const PowerCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.base) + " ** " + std::to_string(c.exponent));
    struct Ctx {
      PowerCase c;
      double result;
    } ctx{c, -1.0};
    OutputCapture out;
    const int trapped = mdlProtectedCall(
        [](void* p) {
          Ctx* x = static_cast<Ctx*>(p);
          x->result = mdlCheckedPower("T", x->c.base, "3", x->c.exponent);
        },
        &ctx);
    EXPECT_EQ(trapped, c.error ? 1 : 0);
    if (c.error) {
      char expected[300];
      std::snprintf(expected, sizeof expected,
                    "The following error was detected at time: 0\n"
                    "\nModel error - power: (T) ** (3) = (%g) ** (%g)\n\n",
                    c.base, c.exponent);
      EXPECT_EQ(out.text(), expected);
    } else {
      EXPECT_DOUBLE_EQ(ctx.result, c.value);
    }
  }
}

TEST(SupportRoutines, SingularScalarEquationAndNotes) {
  fixtureReset();
  {
    OutputCapture out;
    mdlSingularScalarEquation("a.x", "a.n", "a.d", 1.0, 0.0, 0);
    mdlMinimumNormNote("a.x", 2.5);
    EXPECT_EQ(mdlLogDiscreteChange("a.b", 1.0, 3.0), 1.0);
    EXPECT_EQ(out.text(),
              "Error: Singular inconsistent scalar system for a.x = (a.n)/(a.d) = 1/0\n"
              "Singular scalar system. Using minimum norm solution for a.x = 2.5\n\n"
              "  Variable a.b = 1 at time 3\n");
  }
  OutputCapture out;
  EXPECT_EQ(
      mdlProtectedCall([](void*) { mdlSingularScalarEquation("a.x", "a.n", "a.d", 0.0, 0.0, 3); },
                       nullptr),
      1);
  EXPECT_EQ(out.text(),
            "The following error was detected at time: 0\n"
            "Error: Scalar system is always singular for a.x = (a.n)/(a.d) = 0/0\n");
}

TEST(SupportRoutines, LongTextsAreCutNotOverrun) {
  fixtureReset();
  const std::string longText(5000, 'n');
  OutputCapture out;
  struct Ctx {
    const std::string* text;
  } ctx{&longText};
  EXPECT_EQ(mdlProtectedCall(
                [](void* p) {
                  const char* t = static_cast<Ctx*>(p)->text->c_str();
                  mdlDivisionByZero(t, 1.0, t, 0.0);
                },
                &ctx),
            1);
  const std::string expected =
      "The following error was detected at time: 0\n\nModel error - "
      "division by zero: (" +
      std::string(400, 'n') + ") / (" + std::string(400, 'n') + ") = (1) / (0)\n\n";
  EXPECT_EQ(out.text(), expected);
  OutputCapture out2;
  mdlSingularScalarEquation(longText.c_str(), longText.c_str(), longText.c_str(), 1, 0, 0);
  const std::string line = out2.text();
  EXPECT_EQ(line, "Error: Singular inconsistent scalar system for " + std::string(400, 'n') +
                      " = (" + std::string(200, 'n') + ")/(" + std::string(200, 'n') + ") = 1/0\n");
}

}  // namespace
