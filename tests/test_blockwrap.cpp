// The block wrappers on the fixture model: which subroutine evaluates at
// which level, what is copied back, status mapping (terminate,
// re-initialisation, errors), the step-event poll, time events and samples
// handed to the driver.
#include <gtest/gtest.h>

#include <string>

#include "driver/interrupt.h"
#include "driver/msg.h"
#include "equations/blockwrap.h"
#include "model/dsmodel.h"
#include "model/mdlentry.h"
#include "source/dsblock5/timeevents.h"
#include "tests/mdlfixture.h"

namespace {

// The block storage of the fixture: DUSER = F | Y | W | Z | rest.
struct Block {
  double t = 0.0;
  double x[1] = {1.0};
  double xd[1] = {0.0};
  double u[1] = {0.0};
  double dp[2] = {0.5, 0.25};
  int32_t ip[1] = {0};
  int32_t lp[1] = {0};
  double duser[16] = {};
  int32_t iuser[5] = {kFixNx, kFixNy, kFixNw, kFixNz, 0};
  int32_t luser[1] = {0};
  ModelCallControl ctrl{0, 0, 0};
  // The second entry holds -7.0 as a marker. The start hands over a single time event, so the
  // tests can tell that it writes the first entry and leaves this one alone.
  double tevent[2] = {0.0, -7.0};
  // 77 is no crossing direction, so an entry that still holds it after the start was not written.
  int32_t hcross[8] = {77, 77, 77, 77, 77, 77, 77, 77};
  int32_t dimnew[1] = {0};

  int32_t start() {
    // Preset to a nonzero value, so a routine that never writes its error code cannot pass for one
    // that reported 0.
    int32_t ierr = 55;
    dsbModelStart(&t, x, xd, u, dp, ip, lp, tevent, hcross, dimnew, duser, iuser, luser, &ierr);
    return ierr;
  }
  int32_t event(int computed = 3) {
    // The default of 3 claims that every level is already computed. The event tests still expect
    // the full trace 12a2b3, so an event must evaluate whatever level is recorded here.
    ctrl.computedLevel = computed;
    double teventnow = 0, z[2] = {0, 0};
    int32_t jroot[2] = {0, 0}, iprior[1] = {0}, info = 0;
    dsbModelEvent(&ctrl, &teventnow, &t, x, xd, u, dp, ip, lp, z, jroot, tevent, hcross, dimnew,
                  iprior, duser, iuser, luser, &info);
    return info;
  }
  // G, F, P and H share one signature, so one helper serves them all. The control record outlives
  // the call: the level one routine stores decides what the next one may skip, and a test that
  // wants a new evaluation first sets computedLevel back to 0.
  int32_t vector(int (*routine)(ModelCallControl*, double*, double*, double*, double*, double*,
                                int32_t*, int32_t*, double*, double*, int32_t*, int32_t*, int32_t*),
                 double* out) {
    int32_t ierr = 55;
    routine(&ctrl, &t, x, xd, u, dp, ip, lp, out, duser, iuser, luser, &ierr);
    return ierr;
  }
};

// Clears the record of past calls but none of the fixture's settings, so requests made before it
// stay in force.
void clearTrace() {
  fixture.trace.clear();
  fixture.calls = 0;
}

// A started block at time 0 with a clear trace.
void started(Block& b) {
  // ASSERT_EQ needs a function returning void. A failure leaves only this helper, and the calling
  // test carries on.
  ASSERT_EQ(b.start(), 0);
  clearTrace();
}

TEST(BlockStart, InitialisesAndHandsOverTimeEventAndCrossingDirections) {
  struct Case {
    int nz;
    int32_t hcross[6];
  } cases[] = {
      {2, {1, -1, 77, 77, 77, 77}},
      {5, {1, -1, 1, -1, 77, 77}},  // odd count: the last one keeps its value
      {0, {77, 77, 77, 77, 77, 77}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nz);
    // The fixture is shared by all tests, so each case resets it first and only then makes its
    // settings.
    fixtureReset();
    fixture.timeEvent = 2.5;
    Block b;
    b.iuser[3] = c.nz;
    EXPECT_EQ(b.start(), 0);
    EXPECT_EQ(fixture.trace.substr(0, 2), "IP");
    EXPECT_EQ(b.tevent[0], 2.5);
    EXPECT_EQ(b.tevent[1], -7.0);
    // Directions are written in pairs of 1 and -1. With NZ = 5 there are two whole pairs, entries
    // 0 to 3, and entry 4 keeps 77; with NZ = 0 nothing is written.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(b.hcross[k], c.hcross[k]) << k;
  }
  // Without a registered time event TEVENT(1) says "none".
  fixtureReset();
  Block b;
  EXPECT_EQ(b.start(), 0);
  EXPECT_EQ(b.tevent[0], 1e37);
}

TEST(BlockStart, TerminateAtTheStartFailsUnlessTheRunContinues) {
  for (int continuing = 0; continuing <= 1; ++continuing) {
    SCOPED_TRACE(continuing);
    fixtureReset();
    blockWrap.continueSimulationFlag = continuing;
    fixture.terminateInPass = 1;
    Block b;
    OutputCapture out;
    EXPECT_EQ(b.start(), continuing ? 0 : mdlStatusTerminate);
    // The whole output is compared. The first two lines are the same in both runs, and the last
    // one tells whether the terminate request was ignored or made the start fail.
    EXPECT_EQ(out.text(),
              std::string("Simulation successfully terminated\nfix: stop condition reached\n") +
                  (continuing ? "Ignoring terminate at starting point and continuing simulating.\n"
                              : "Error: Terminate command at starting point.\n"));
  }
  // A re-initialisation request at the start is dropped silently.
  fixtureReset();
  fixture.reinitCalls = 1;
  Block b;
  OutputCapture out;
  EXPECT_EQ(b.start(), 0);
  EXPECT_EQ(out.text(), "");
}

TEST(BlockVectors, EachSubroutineEvaluatesOnlyWhatIsMissing) {
  fixtureReset();
  Block b;
  started(b);
  b.t = 1.0;
  double y[1] = {0}, f[1] = {0}, w[3] = {0, 0, 0}, z[2] = {0, 0};
  // The start ran at x = 1. The results expected below (6, -3, 3.5 and 2.75) belong to x = 3, so
  // they have to come from evaluations made after this line.
  b.x[0] = 3.0;
  b.ctrl.computedLevel = 0;
  EXPECT_EQ(b.vector(dsbModelOutputs, y), 0);
  EXPECT_EQ(fixture.trace, "1|");
  EXPECT_EQ(y[0], 6.0);
  EXPECT_EQ(b.ctrl.computedLevel, 1);
  clearTrace();
  EXPECT_EQ(b.vector(dsbModelDerivatives, f), 0);
  // G has left level 1 in the control record, so F adds sections 2a and 2b without running section
  // 1 again.
  EXPECT_EQ(fixture.trace, "2a2b|");
  EXPECT_EQ(f[0], -3.0);
  // F again at the same point: copied, not evaluated.
  clearTrace();
  // Overwrites the caller's copy, so the -3 expected next must have been copied from the block
  // storage.
  f[0] = 0.0;
  EXPECT_EQ(b.vector(dsbModelDerivatives, f), 0);
  EXPECT_EQ(fixture.calls, 0);
  EXPECT_EQ(f[0], -3.0);
  // P evaluates always; W copied.
  clearTrace();
  EXPECT_EQ(b.vector(dsbModelOutputPoint, w), 0);
  EXPECT_EQ(fixture.trace, "3|");
  EXPECT_EQ(w[0], 3.5);
  EXPECT_EQ(w[1], 1.0);
  // H runs every block once, then only copies.
  clearTrace();
  EXPECT_EQ(b.vector(dsbModelIndicators, z), 0);
  // P has just run section 3, yet H runs all sections again: what was evaluated for the outputs
  // does not count as evaluated indicators.
  EXPECT_EQ(fixture.trace, "12a2b3|");
  EXPECT_EQ(z[0], 3.0 - 0.25);
  clearTrace();
  EXPECT_EQ(b.vector(dsbModelIndicators, z), 0);
  EXPECT_EQ(fixture.calls, 0);
}

TEST(BlockVectors, EmptyVectorsEvaluateNothing) {
  fixtureReset();
  Block b;
  started(b);
  b.t = 1.0;
  // The -1 entries show whether a routine writes to its vector at all when the block says it has
  // no such elements.
  double y[1] = {-1}, z[2] = {-1, -1}, f[1] = {-1};
  b.iuser[1] = 0;  // no outputs
  EXPECT_EQ(b.vector(dsbModelOutputs, y), 0);
  b.iuser[3] = 0;  // no indicators
  EXPECT_EQ(b.vector(dsbModelIndicators, z), 0);
  // Counts both calls above, G without outputs and H without indicators, since the trace was last
  // cleared in started().
  EXPECT_EQ(fixture.calls, 0);
  EXPECT_EQ(y[0], -1);
  EXPECT_EQ(z[0], -1);
  // ... unless the model integrates inline.
  inlineIntegrationFlag = 1;
  EXPECT_EQ(b.vector(dsbModelIndicators, z), 0);
  // NZ is still 0 here, so this one evaluation is due to the inline integration flag alone.
  EXPECT_EQ(fixture.calls, 1);
  // The flag is not part of the block, so it has to be put back by hand before the checks that
  // follow.
  inlineIntegrationFlag = 0;
  // No states but indicators: F(1) := 0 without evaluation.
  clearTrace();
  b.iuser[0] = 0;
  b.iuser[3] = 2;
  // With level 0 nothing counts as computed, so the missing evaluation below follows from NX = 0
  // and not from a result already at hand.
  b.ctrl.computedLevel = 0;
  EXPECT_EQ(b.vector(dsbModelDerivatives, f), 0);
  EXPECT_EQ(fixture.calls, 0);
  EXPECT_EQ(f[0], 0.0);
}

TEST(BlockVectors, ModelErrorsAndStopRequestsReachIerr) {
  fixtureReset(0x400);
  Block b;
  started(b);
  b.t = 1.0;
  double w[3], f[1];
  // Set after the start, which must succeed. The level goes back to 0 before each call below, so
  // each wrapper really evaluates and meets the error; the last call shows that the error does not
  // stick once its cause is gone.
  fixture.errorInPass = 1;
  b.ctrl.computedLevel = 0;
  EXPECT_EQ(b.vector(dsbModelOutputPoint, w), 1);
  b.ctrl.computedLevel = 0;
  EXPECT_EQ(b.vector(dsbModelDerivatives, f), 1);
  fixture.errorInPass = 0;
  b.ctrl.computedLevel = 0;
  EXPECT_EQ(b.vector(dsbModelOutputPoint, w), 0);
}

struct PollCase {
  int request;  // stepEventRequest before the poll
  int hook;     // -1 none, else the hook's answer
  int poll;     // CTRL(3) after
};
// The hook is a plain function without arguments, so each case passes its answer through this
// variable.
int hookAnswer = 0;
int answerHook() { return hookAnswer; }

TEST(BlockVectors, StepEventPollEvaluatesNothingAndClearsTheRequest) {
  // The answer is 1 if either source asks for an event: a pending request stays 1 even when the
  // hook says 0, as in the last case.
  const PollCase cases[] = {
      {0, -1, 0}, {1, -1, 1}, {0, 1, 1}, {0, 0, 0}, {1, 0, 1},
  };
  for (const PollCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.request) + "/" + std::to_string(c.hook));
    fixtureReset();
    Block b;
    started(b);
    if (c.hook >= 0) {
      hookAnswer = c.hook;
      blockWrap.stepEventHook = answerHook;
    }
    modelState.stepEventRequest = c.request;
    // With the poll set, F is only asked whether a step event is due. The answer replaces the 1 in
    // this same field, and f keeps its -9.
    b.ctrl.eventPoll = 1;
    double f[1] = {-9.0};
    EXPECT_EQ(b.vector(dsbModelDerivatives, f), 0);
    EXPECT_EQ(b.ctrl.eventPoll, c.poll);
    EXPECT_EQ(modelState.stepEventRequest, 0);
    EXPECT_EQ(fixture.calls, 0);
    EXPECT_EQ(f[0], -9.0);
  }
}

TEST(BlockEvent, StatusMapsOntoInfo) {
  struct Case {
    int reinit, terminate, error;
    int info;
    const char* trace;
  } cases[] = {
      {0, 0, 0, 1, "12a2b3|"},
      {1, 0, 0, 1, "12a2b3|IP12a2b3|12a2b3|"},  // once re-evaluated as initialisation
      // A second request (in the initialisation) ends that call at once and
      // is accepted as success.
      {2, 0, 0, 1, "12a2b3|IP12a2b3|"},
      // terminate: the rest of its section runs, the later sections do not
      {0, 1, 0, 3, "12a2b3"},
      {0, 0, 1, 2, "12a2b"},  // model error
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    fixtureReset(0x400);
    Block b;
    started(b);
    b.t = 2.0;
    // Made after the start so that the event call meets them. One re-initialisation request gives
    // three evaluations: the event itself, one as initialisation (IP) and a closing ordinary one.
    fixture.reinitCalls = c.reinit;
    fixture.terminateInPass = c.terminate;
    fixture.errorInPass = c.error;
    modelState.stepEventRequest = 1;
    // A value the event would not hand over, so finding 1e37 afterwards proves the entry was
    // written, also when the call ends in an error or a terminate.
    b.tevent[0] = -1.0;
    OutputCapture out;
    // Info counts differently from the ierr of the other wrappers: 1 is success, 2 a model error
    // and 3 a terminate request.
    EXPECT_EQ(b.event(), c.info);
    // The closing bar is part of the comparison: an evaluation cut short by a terminate or an
    // error leaves none.
    EXPECT_EQ(fixture.trace, c.trace);
    EXPECT_EQ(b.tevent[0], 1e37);  // written in any case
    EXPECT_EQ(modelState.stepEventRequest, 0);
  }
}

int newParametersHook(double*, double*, double*, double*, double*) { return 1; }

TEST(BlockEvent, PreEventHookMakesTheCallOneWithNewParameters) {
  fixtureReset();
  Block b;
  started(b);
  b.t = 2.0;
  blockWrap.preEventHook = newParametersHook;
  EXPECT_EQ(b.event(), 1);
  EXPECT_EQ(fixture.trace, "P12a2b3|");
}

TEST(BlockEvent, TimeEventsAndSamplesReachTheDriver) {
  fixtureReset();
  fixture.useSample = 1;
  fixture.sampleStart = 0.5;
  fixture.sampleInterval = 1.0;
  Block b;
  EXPECT_EQ(b.start(), 0);
  EXPECT_EQ(b.tevent[0], 0.5);
  EXPECT_EQ(fixture.sampleHits, 0);
  double t = 0.5;
  // Events at 0.5, 1.5, 2.5 and 3.5 each hit a sample and announce the next one a second later.
  // These times are exact in binary, so they can be compared with EXPECT_EQ.
  for (int k = 0; k < 4; ++k, t += 1.0) {
    b.t = t;
    EXPECT_EQ(b.event(), 1);
    EXPECT_EQ(fixture.sampleHits, k + 1);
    EXPECT_EQ(b.tevent[0], t + 1.0);
  }
  // A model time event before the next sample instant wins.
  fixture.timeEvent = 4.0;
  b.t = 3.75;
  EXPECT_EQ(b.event(), 1);
  // The next sample would be at 4.5, so the model's own event at 4.0 comes first. 3.75 is no
  // sample instant, which is why the hit count stays at 4.
  EXPECT_EQ(b.tevent[0], 4.0);
  EXPECT_EQ(fixture.sampleHits, 4);
}

TEST(BlockOthers, TerminalJacobianResetAndStepUpdate) {
  fixtureReset();
  Block b;
  started(b);
  b.t = 3.0;
  // The 5 in ierr shows that the terminal call reports success even when it skips the evaluation.
  int32_t status = 2, ierr = 5;
  dsbModelTerminal(&status, &b.t, b.x, b.xd, b.u, b.dp, b.ip, b.lp, b.duser, b.iuser, b.luser,
                   &ierr);
  EXPECT_EQ(fixture.calls, 0);  // a failed run is not evaluated
  EXPECT_EQ(ierr, 0);
  status = 1;
  dsbModelTerminal(&status, &b.t, b.x, b.xd, b.u, b.dp, b.ip, b.lp, b.duser, b.iuser, b.luser,
                   &ierr);
  EXPECT_EQ(fixture.trace, "12a2b3|");
  EXPECT_EQ(ierr, 0);

  // J: level 2 with the dense matrix visible during the evaluation only.
  clearTrace();
  double pd[4] = {0, 0, 0, 0}, cj = 1.0;
  int32_t ldpd = 2;
  // F would take level 2 as done and only copy, but J still runs sections 1, 2a and 2b, since the
  // matrix is filled during an evaluation.
  b.ctrl.computedLevel = 2;  // not used by J
  dsbModelJacobianDense(&b.ctrl, &b.t, b.x, b.xd, b.u, b.dp, b.ip, b.lp, &cj, pd, &ldpd, b.duser,
                        b.iuser, b.luser, &ierr);
  EXPECT_EQ(fixture.trace, "12a2b|");
  EXPECT_EQ(fixture.seenDense, pd);
  // The request must not keep the caller's matrix after the call, or a later evaluation would
  // still see it.
  EXPECT_EQ(blockWrap.jacobianRequest.dense, nullptr);
  EXPECT_EQ(blockWrap.jacobianRequest.denseLd, 0);
  clearTrace();
  int32_t rows[1] = {1}, cols[1] = {1};
  dsbModelJacobianIndexed(&b.ctrl, &b.t, b.x, b.xd, b.u, b.dp, b.ip, b.lp, &cj, pd, rows, cols,
                          &ldpd, b.duser, b.iuser, b.luser, &ierr);
  EXPECT_EQ(fixture.trace, "12a2b|");
  EXPECT_EQ(fixture.seenIndexed, pd);
  // The indexed form offers only its own array; the dense pointer of the call before must not show
  // up again.
  EXPECT_EQ(fixture.seenDense, nullptr);
  EXPECT_EQ(blockWrap.jacobianRequest.indexed, nullptr);
  EXPECT_EQ(blockWrap.jacobianRequest.rows, nullptr);

  // The post-step update records the step without evaluating.
  clearTrace();
  b.t = 3.5;
  b.x[0] = 8.0;
  double w[3];
  dsbModelStepUpdate(&b.t, b.x, b.xd, b.u, b.dp, b.ip, b.lp, w, b.duser, b.iuser, b.luser);
  EXPECT_EQ(fixture.calls, 0);
  EXPECT_EQ(modelState.lastStepTime, 3.5);
  EXPECT_EQ(modelDefinition.iterationStartValues[0], 8.0);

  // C resets the model's memories whatever the reason.
  modelDefinition.whenArmed[0] = 1;
  int32_t reason = 4;
  ierr = 0;
  dsbModelReset(&reason, b.duser, b.iuser, b.luser, &ierr);
  EXPECT_EQ(modelDefinition.whenArmed[0], 0);
  EXPECT_EQ(modelState.lastStepTime, -1e33);
  EXPECT_EQ(ierr, 0);
}

// The interrupt check points: a recorded terminate signal ends the run at
// the next wrapper that offers one, but never inside V, the post-step update
// or the reset.
TEST(BlockCheckPoints, OfferedByEveryWrapperButEventStepAndReset) {
  struct Case {
    const char* name;
    bool checks;
    void (*call)(Block&);
  } cases[] = {
      {"S", true, [](Block& b) { b.start(); }},
      {"G", true,
       [](Block& b) {
         double y[1];
         b.vector(dsbModelOutputs, y);
       }},
      {"F", true,
       [](Block& b) {
         double f[1];
         b.vector(dsbModelDerivatives, f);
       }},
      {"P", true,
       [](Block& b) {
         double w[3];
         b.vector(dsbModelOutputPoint, w);
       }},
      {"H", true,
       [](Block& b) {
         double z[2];
         b.vector(dsbModelIndicators, z);
       }},
      {"T", true,
       [](Block& b) {
         // With status 2 the terminal call evaluates nothing, so the exit has to come from the
         // wrapper's own check point.
         int32_t status = 2, ierr = 0;
         dsbModelTerminal(&status, &b.t, b.x, b.xd, b.u, b.dp, b.ip, b.lp, b.duser, b.iuser,
                          b.luser, &ierr);
       }},
      {"none", true,
       [](Block& b) {
         int32_t ierr = 0;
         dsbModelNoCall(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, b.duser,
                        b.iuser, b.luser, &ierr);
       }},
      {"V", false, [](Block& b) { b.event(); }},
      {"step", false,
       [](Block& b) {
         double w[3];
         dsbModelStepUpdate(&b.t, b.x, b.xd, b.u, b.dp, b.ip, b.lp, w, b.duser, b.iuser, b.luser);
       }},
      {"C", false,
       [](Block& b) {
         int32_t reason = 0, ierr = 0;
         dsbModelReset(&reason, b.duser, b.iuser, b.luser, &ierr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtureReset(0x400);
    Block b;
    // The start offers a check point itself, so it has to be over before the signal is recorded.
    started(b);
    b.t = 1.0;
    if (c.checks) {
      // The statement runs in a child process, so the signal and the redirected stream do not
      // reach this one. The text is matched against the child's stderr, hence the redirection.
      EXPECT_EXIT(
          {
            msgState.textStream = stderr;
            signalState.terminateSignal = 15;
            c.call(b);
          },
          ::testing::ExitedWithCode(2), "terminated since signal 15");
    } else {
      signalState.terminateSignal = 15;
      c.call(b);
      EXPECT_EQ(signalState.terminateSignal, 15);  // still pending: no check point ran
      // This branch runs in the test process itself, so the signal is taken back here before a
      // later wrapper with a check point can act on it.
      signalState.terminateSignal = 0;
    }
  }
}

TEST(BlockOthers, WrapperRecordNamesEveryRoutineButB) {
  DsblockInterface block;
  dsbModelWrappers(&block);
  // F, G, H and P have the same type, so a swap among them would compile; comparing slot by slot
  // finds it.
  EXPECT_EQ(block.B, nullptr);
  EXPECT_EQ(block.C, dsbModelReset);
  EXPECT_EQ(block.F, dsbModelDerivatives);
  EXPECT_EQ(block.G, dsbModelOutputs);
  EXPECT_EQ(block.H, dsbModelIndicators);
  EXPECT_EQ(block.J, dsbModelJacobianDense);
  EXPECT_EQ(block.K, dsbModelJacobianIndexed);
  EXPECT_EQ(block.P, dsbModelOutputPoint);
  EXPECT_EQ(block.S, dsbModelStart);
  EXPECT_EQ(block.T, dsbModelTerminal);
  EXPECT_EQ(block.V, dsbModelEvent);
  EXPECT_EQ(block.step, dsbModelStepUpdate);
  EXPECT_EQ(block.none, dsbModelNoCall);
}

}  // namespace
