// Diagnostics printers, the model error report outside the entry, time
// events, samples, terminate and the memory accessors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "driver/msg.h"
#include "model/dsmodel.h"
#include "model/mdlentry.h"
#include "source/dsblock5/anticipation.h"
#include "source/dsblock5/modelerror.h"
#include "source/dsblock5/timeevents.h"
#include "tests/mdlfixture.h"
#include "tests/testutil.h"

namespace {

TEST(ModelPrinters, LinesAsTheModelSidePrintsThem) {
  fixtureReset();
  OutputCapture out;
  msgRealValue("ERROR: Finding consistent restart conditions failed at time: ", 0.5);
  msgRealValue("x", 1.0 / 3.0);
  EXPECT_EQ(msgRealValueZero("y", -2.0), 0);
  msgIntegerValue("Number of impulses:", 12);
  msgMatrixElement("A", 2, 3, 1.5);
  const double v[] = {1.0, 2.5};
  msgRealVector("X", v, 2);
  msgRealVector("X", v, 0);
  EXPECT_EQ(out.text(),
            "ERROR: Finding consistent restart conditions failed at time:  0.5\n"
            "x 0.3333333333333333\n"
            "y -2\n"
            "Number of impulses: 12\n"
            "  A[2, 3] = 1.5\n"
            "X = {1, 2.5}\n"
            "X = {}\n");
}

TEST(ModelPrinters, RealValueCutsTheTextAt160Characters) {
  fixtureReset();
  OutputCapture out;
  msgRealValue(std::string(300, 't').c_str(), 1.0);
  EXPECT_EQ(out.text(), std::string(160, 't') + " 1\n");
}

TEST(ModelPrinters, LongVectorIsBoundedAndClosed) {
  fixtureReset();
  std::vector<double> values(600, -1.234567e-100);
  OutputCapture out;
  msgRealVector("X", values.data(), static_cast<int>(values.size()));
  const std::string line = out.text();
  ASSERT_FALSE(line.empty());
  EXPECT_LE(line.size(), 999u);
  EXPECT_EQ(line.substr(0, 18), "X = {-1.23457E-100");
  EXPECT_EQ(line.substr(line.size() - 7), ", ...}\n");
}

TEST(ModelPrinters, MatrixRowsWithBreaksOfLongRows) {
  fixtureReset();
  {
    OutputCapture out;
    const double a[] = {1, 3, 2, 4};  // column-major rows (1, 2) and (3, 4)
    msgRealMatrix("A", a, 2, 2, 2);
    EXPECT_EQ(out.text(), "A = {\n\n{1, 2}, \n{3, 4}\n\n};\n");
  }
  // One row of 40 values of 12 characters each: broken after the first
  // value that brings the line beyond 200 characters.
  std::vector<double> row(40, -1.23457e-100);
  OutputCapture out;
  msgRealMatrix("B", row.data(), 1, 40, 1);
  const std::string text = out.text();
  size_t lines = 0, longest = 0, start = 0;
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\n') {
      ++lines;
      longest = std::max(longest, k - start);
      start = k + 1;
    }
  }
  EXPECT_EQ(lines, 2u + 3u + 2u);  // head, empty, three row lines, empty, close
  EXPECT_LE(longest, 215u);
  EXPECT_NE(text.find("{-1.23457E-100, "), std::string::npos);
}

TEST(ModelPrinters, ScatterColumnsWritesOneElementPerColumn) {
  double m[3 * 2] = {0, 0, 0, 0, 0, 0};
  const int rows[] = {3, 1};
  const double values[] = {5.0, 6.0};
  mdlScatterColumns(m, 3, 0, rows, values, 2);
  const double expected[] = {0, 0, 5.0, 6.0, 0, 0};
  for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(m[k], expected[k]) << k;
}

// msgModelError outside every evaluation has no caller to return to: the
// process ends with exit code 2 and says so.
TEST(ModelErrorReport, OutsideAnEvaluationEndsTheProcess) {
  fixtureReset();
  EXPECT_EXIT(
      {
        msgState.textStream = stderr;
        msgModelError("stray error");
      },
      ::testing::ExitedWithCode(2), "Model error outside a model evaluation:\nstray error");
}

// ---------------------------------------------------------------------------
// Time events.

TEST(TimeEvents, CandidatesAreMergedAndTheLatestMergedTimeTaken) {
  fixtureReset();
  timeEvents.nextTimeEvent = evtNoEventReset;
  evtRegisterTimeEvent(2.0);
  EXPECT_EQ(timeEvents.nextTimeEvent, 2.0);
  EXPECT_EQ(timeEvents.timeEventCandidate, 2.0);
  evtRegisterTimeEvent(2.0 + 1e-15);  // within the tolerance of the candidate, later
  EXPECT_EQ(timeEvents.nextTimeEvent, 2.0 + 1e-15);
  evtRegisterTimeEvent(1.0);
  EXPECT_EQ(timeEvents.nextTimeEvent, 1.0);
  evtRegisterTimeEvent(3.0);
  EXPECT_EQ(timeEvents.nextTimeEvent, 1.0);
  // A new round after the wrapper reset to "none".
  timeEvents.nextTimeEvent = evtNoEventReset;
  evtRegisterTimeEvent(5.0);
  EXPECT_EQ(timeEvents.nextTimeEvent, 5.0);
  EXPECT_EQ(timeEvents.timeEventCandidate, 5.0);
}

// Runs the sample operator of instance 0 as the model does in its passes:
// kind-0 and kind-1 bookkeeping around it commits the counters.
struct SampleRun {
  double start, interval;
  int call(double time, int initial, int event) {
    const int hit = evtSample(time, start, interval, 0, initial, event);
    if (event) modelDefinition.sampleCounters[0] = modelDefinition.sampleCountersNext[0];
    return hit;
  }
};

TEST(Samples, InstantsAreAnsweredOnceAndTheNextIsRegistered) {
  fixtureReset();
  SampleRun s{0.5, 1.0};
  timeEvents.nextTimeEvent = evtNoEventReset;
  EXPECT_EQ(s.call(0.0, 1, 1), 0);  // initialisation at time 0
  EXPECT_EQ(modelDefinition.sampleCounters[0], 0.0);
  EXPECT_EQ(timeEvents.nextTimeEvent, 0.5);
  timeEvents.nextTimeEvent = evtNoEventReset;
  EXPECT_EQ(s.call(0.5, 0, 1), 1);
  EXPECT_EQ(timeEvents.nextTimeEvent, 1.5);
  // A second pass of the same event: the committed counter includes the
  // instant, so the operator answers 0.
  timeEvents.nextTimeEvent = evtNoEventReset;
  EXPECT_EQ(s.call(0.5, 0, 1), 0);
  EXPECT_EQ(timeEvents.nextTimeEvent, 1.5);
  // Outside event calls the operator answers 0 and registers nothing.
  timeEvents.nextTimeEvent = evtNoEventReset;
  EXPECT_EQ(s.call(1.0, 0, 0), 0);
  EXPECT_EQ(timeEvents.nextTimeEvent, evtNoEventReset);
  // Mode 2 answers 0 at once.
  EXPECT_EQ(evtSample(1.5, 0.5, 1.0, 0, 2, 1), 0);
}

TEST(Samples, ToleranceAndResynchronisation) {
  fixtureReset();
  SampleRun s{0.5, 1.0};
  s.call(0.0, 1, 1);
  // Just before the instant, within 5e-14 * (|t| + scale): counts as it.
  timeEvents.nextTimeEvent = evtNoEventReset;
  EXPECT_EQ(s.call(0.5 - 1e-15, 0, 1), 1);
  // A jump over several instants answers 1 once and re-synchronises.
  timeEvents.nextTimeEvent = evtNoEventReset;
  EXPECT_EQ(s.call(4.7, 0, 1), 0);
  EXPECT_EQ(modelDefinition.sampleCounters[0], 5.0);
  EXPECT_EQ(timeEvents.nextTimeEvent, 5.5);
  timeEvents.nextTimeEvent = evtNoEventReset;
  EXPECT_EQ(s.call(5.5, 0, 1), 1);
  EXPECT_EQ(timeEvents.nextTimeEvent, 6.5);
  EXPECT_EQ(timeEvents.sampleTimeScale, 0.5);
}

TEST(Samples, LegacyFormCountsInTheCommittedCounter) {
  fixtureReset();
  timeEvents.nextTimeEvent = evtNoEventReset;
  EXPECT_EQ(evtSampleLegacy(0.0, 0.0, 0.25, 0, 1, 1), 1);
  EXPECT_EQ(modelDefinition.sampleCounters[0], 1.0);
  EXPECT_EQ(timeEvents.nextTimeEvent, 0.25);
  EXPECT_EQ(evtSampleLegacy(0.0, 0.0, 0.25, 0, 0, 1), 0);
}

TEST(Samples, BadIntervalOrInstanceIsAModelError) {
  fixtureReset();
  struct Case {
    double interval;
    int instance;
    const char* text;
  } cases[] = {
      {0.0, 0, "Sample did not have positive sample interval"},
      {-1.0, 0, "Sample did not have positive sample interval"},
      {1.0, 1, "Sample instance 1 is not defined by the model."},
      {1.0, -1, "Sample instance -1 is not defined by the model."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    OutputCapture out;
    static const Case* current;
    current = &c;
    EXPECT_EQ(mdlProtectedCall(
                  [](void*) { evtSample(1.0, 0.0, current->interval, current->instance, 0, 1); },
                  nullptr),
              1);
    EXPECT_EQ(out.text(),
              std::string("The following error was detected at time: 0\n") + c.text + "\n");
  }
}

TEST(Terminate, PrintedOncePerEvaluation) {
  fixtureReset();
  OutputCapture out;
  evtTerminate("first");
  evtTerminate("second");
  EXPECT_EQ(modelState.modelStatus, mdlStatusTerminate);
  EXPECT_EQ(out.text(), "Simulation successfully terminated\nfirst\n");
  evtRequestReinit();
  EXPECT_EQ(modelState.modelStatus, mdlStatusReinit);
}

TEST(Memory, AccessorsRefuseAScalarMemory) {
  fixtureReset(0x400);
  double mem[2] = {1.5, 0.0};
  EXPECT_EQ(getMemory(mem, 2, 1), 1.5);
  EXPECT_EQ(putMemory(0, mem, 1, 2, 7.0), 0.0);
  EXPECT_EQ(mem[0], 1.5);
  EXPECT_EQ(putMemory(1, mem, 1, 2, 7.0), 0.0);
  EXPECT_EQ(mem[0], 7.0);
  static double scalar[1] = {3.0};
  EXPECT_EQ(mdlProtectedCall([](void*) { getMemory(scalar, 1, 1); }, nullptr), 1);
  EXPECT_EQ(mdlProtectedCall([](void*) { putMemory(1, scalar, 1, 1, 9.0); }, nullptr), 1);
  EXPECT_EQ(scalar[0], 3.0);
}

TEST(StartTime, IsTheTimeOfTheLastInitialisation) {
  fixtureReset();
  FixtureVectors v;
  int computed = -1;
  v.evaluate(mdlLevelStart, &computed, 12.5);
  EXPECT_EQ(evtStartTime(), 12.5);
}

}  // namespace
