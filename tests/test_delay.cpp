// Delays, derivative buffers and transport buffers, called the way model
// code calls them: by ID and by call order, with their model errors and
// warnings.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "equations/delay.h"
#include "tests/eqcapture.h"

namespace {

void clean() {
  dlyFreeAll();
  dlyFreeByOrder();
}

// Runs FN and returns what it wrote to standard output.
template <typename F>
std::string stdoutOf(F fn) {
  testing::internal::CaptureStdout();
  fn();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST(DelayById, ConstantHistoryOverwritingAndGoingBack) {
  clean();
  const double id = dlyCreate(1.0, 100.0, 0.0, 5.0);
  EXPECT_EQ(id, 0.0);
  EXPECT_EQ(dlyReadChecked(id, 1.0, 0.5), 5.0);  // s = -0.5: the constant history
  dlyStoreSample(id, 1.0, 10.0);
  dlyStoreSample(id, 1.0, 11.0);  // the same time again: only (1, 11) stays
  EXPECT_EQ(dlyReadChecked(id, 0.0, 1.0), 11.0);
  EXPECT_EQ(dlyReadChecked(id, 0.5, 1.0), 8.0);  // between (0, 5) and (1, 11)
  dlyStoreSample(id, 0.5, 7.0);                  // back in time: (1, 11) is dropped
  EXPECT_EQ(dlyReadChecked(id, 0.0, 0.5), 7.0);
  // After the newest sample: the line through (0, 5) and (0.5, 7).
  EXPECT_DOUBLE_EQ(dlyReadChecked(id, 0.0, 1.0), 9.0);
  // dlyEvaluate stores first, then reads.
  EXPECT_DOUBLE_EQ(dlyEvaluate(id, 0.25, 1.0, 9.0), 8.0);
  clean();
}

TEST(DelayById, FullRingLosesItsOldestSampleAndReadsBeforeItFail) {
  clean();
  const double id = dlyCreate(2.5, 4.0, 0.0, 0.0);
  for (int k = 1; k <= 3; ++k) dlyStoreSample(id, k, k);  // fifth sample: oldest lost
  EXPECT_DOUBLE_EQ(dlyReadChecked(id, 2.5, 3.0), 0.5);
  EXPECT_EQ(modelErrorReport([&] { dlyReadChecked(id, 3.5, 3.0); }),
            "The following error was detected at time: 0\n"
            "Extrapolation to past occured in Delay-Block No. 0: \n"
            "Buffersize(=4) too small or DelayTime(=3.5 sec) too big\n"
            "for chosen simulation settings\n"
            "You might increase the double Buffersize=... in korvex/source/dsblock5\n");
  clean();
}

// A sine delayed by 0.3 s through a ring that holds much less than the
// whole run: the reads interpolate between the stored samples.
// A sample earlier than every kept one: the backward walk stops at the
// oldest sample (which stays) and the sample goes right after it; walking
// on around a full ring would never end.
TEST(DelayById, StoreEarlierThanEverySampleStopsAtTheOldest) {
  clean();
  const double id = dlyCreate(1.0, 3.0, 0.0, 5.0);
  dlyStoreSample(id, 1.0, 6.0);  // the ring of 3 is full
  dlyStoreSample(id, -2e6, 7.0);
  const DelayRecord& r = delayState.delays[0];
  EXPECT_EQ(r.time[r.first], -1000001.0);
  EXPECT_EQ(r.last, (r.first + 1) % r.size);
  EXPECT_EQ(r.time[r.last], -2e6);
  EXPECT_EQ(r.value[r.last], 7.0);
  clean();
}

TEST(DelayById, DelayedSineThroughASmallRing) {
  clean();
  const double id = dlyCreate(0.3, 50.0, 0.0, 0.0);
  double worst = 0.0;
  for (int k = 1; k <= 1000; ++k) {
    const double t = 0.01 * k;
    const double y = dlyEvaluate(id, 0.3, t, std::sin(t));
    const double exact = t < 0.3 ? 0.0 : std::sin(t - 0.3);
    if (t > 0.32) worst = std::max(worst, std::fabs(y - exact));
  }
  EXPECT_LT(worst, 2e-5);  // linear interpolation over 0.01 s steps
  clean();
}

TEST(DelayById, RefusedArguments) {
  clean();
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* text;
  };
  const Case cases[] = {
      {"buffer of one sample", [] { dlyCreate(1.0, 1.0, 0.0, 0.0); },
       "A delay buffer of 1 samples is too small: it needs at least 2 samples.\n"},
      {"transport buffer below n + 4", [] { dlyCreatePrefilled(3.0, 0.0, 0.0); },
       "A delay buffer of 3 samples is too small: it needs at least 4 samples.\n"},
      {"unknown delay ID", [] { dlyReadChecked(1.0, 0.0, 0.0); },
       "Delay ID 1 is not a created delay (number of delays: 1).\n"},
      {"negative delay ID", [] { dlyStoreSample(-1.0, 0.0, 0.0); },
       "Delay ID -1 is not a created delay (number of delays: 1).\n"},
      {"NaN delay ID", [] { dlyStoreSample(std::nan(""), 0.0, 0.0); },
       "Delay ID nan is not a created delay (number of delays: 1).\n"},
      {"unknown derivative ID", [] { dlyDerivativeSlope(0.0, 0.0); },
       "Derivative ID 0 is not a created derivative (number of derivatives: 0).\n"},
  };
  dlyCreate(1.0, 10.0, 0.0, 0.0);
  for (const Case& c : cases) {
    const std::string report = modelErrorReport(c.call);
    EXPECT_EQ(report, std::string("The following error was detected at time: 0\n") + c.text)
        << c.what;
  }
  EXPECT_EQ(delayState.lastDelayId, 0);  // nothing was created by the refusals
  clean();
}

TEST(DelayById, The2001stDelayIsAModelError) {
  clean();
  for (int k = 0; k < 2000; ++k) ASSERT_EQ(dlyCreate(1.0, 2.0, 0.0, 0.0), k);
  EXPECT_EQ(modelErrorReport([] { dlyCreate(1.0, 2.0, 0.0, 0.0); }),
            "The following error was detected at time: 0\n"
            "The maximum number of delays (= 2000) is reached.\n"
            "No more delay memory is available\n\n");
  for (int k = 0; k < 2000; ++k) ASSERT_EQ(dlyCreateDerivative(0.0, 0.0), k);
  EXPECT_EQ(modelErrorReport([] { dlyCreateDerivative(0.0, 0.0); }),
            "The following error was detected at time: 0\n"
            "The maximum number of derivatives (= 2000) is reached.\n"
            "No more delay memory is available\n\n");
  clean();
  EXPECT_EQ(delayState.lastDelayId, -1);
  EXPECT_EQ(dlyCreate(1.0, 2.0, 0.0, 0.0), 0.0);  // free again
  clean();
}

TEST(DelayDerivative, MergedSamplesAndTheBackwardWalk) {
  clean();
  const double id = dlyCreateDerivative(0.0, 0.0);
  EXPECT_DOUBLE_EQ(dlyDerivativeEvaluate(id, 1.0, 2.0), 2.0);
  // Within 1e-11 of the newest time: not stored, t replaces the newest time.
  EXPECT_NEAR(dlyDerivativeEvaluate(id, 1.0 + 1e-12, 5.0), 2.0, 1e-9);
  // The ring of 5 wraps: the slope is always that of the two newest.
  EXPECT_DOUBLE_EQ(dlyDerivativeEvaluate(id, 2.0, 4.0), 2.0);
  for (int k = 3; k <= 9; ++k) EXPECT_DOUBLE_EQ(dlyDerivativeEvaluate(id, k, k * k), 2 * k - 1);
  // Back in time: stored after the newest older sample (7, 49).
  EXPECT_DOUBLE_EQ(dlyDerivativeEvaluate(id, 7.5, 50.0), 2.0);
  // Earlier than every sample kept (the oldest is (5, 25)): the walk stops
  // at the oldest one and the sample is stored after it.
  EXPECT_DOUBLE_EQ(dlyDerivativeEvaluate(id, -1e7, 1.0), -24.0 / (-1e7 - 5.0));
  clean();
}

// spatialDistribution-like transport: with x = -t the value entering at
// the left end leaves the right end one time unit later; with x = t the
// value entering at the right leaves the left end.
TEST(DelayTransport, ProfileMovesThroughTheUnitInterval) {
  clean();
  const double right = dlyCreatePrefilled(300.0, 0.0, -1.0);
  const double left = dlyCreatePrefilled(300.0, 0.0, -1.0);
  double out0 = 0, out1 = 0;
  double worst = 0.0;
  for (int k = 0; k <= 250; ++k) {
    const double t = 0.01 * k;
    dlyStoreAndRead(t, 0.0, -t, 1, right, &out0, &out1);
    EXPECT_EQ(out0, t);
    const double expect = t <= 1.0 ? -1.0 : t - 1.0;
    if (t < 0.99 || t > 1.01) worst = std::max(worst, std::fabs(out1 - expect));
    dlyStoreAndRead(0.0, 2 * t, t, 0, left, &out0, &out1);
    EXPECT_EQ(out1, 2 * t);
    const double expectLeft = t <= 1.0 ? -1.0 : 2 * (t - 1.0);
    if (t < 0.99 || t > 1.01) worst = std::max(worst, std::fabs(out0 - expectLeft));
  }
  EXPECT_LT(worst, 1e-9);
  clean();
}

TEST(DelayByOrder, RegistrationReplayAndWarnings) {
  clean();
  MsgCapture msg;
  // First pass: two buffers registered in call order.
  EXPECT_EQ(dlyEvaluateByOrder(1.0, 0.0, 3.0, 2.0), 3.0);
  std::string out = stdoutOf([] { EXPECT_EQ(dlyEvaluateByOrder(-200.0, 0.0, 8.0, 10.0), 8.0); });
  EXPECT_NE(out.find("Warning: Extrapolation to future 100 at time 0 \n"), std::string::npos);
  EXPECT_EQ(msg.text(), "Extrapolation limit into future exeeded; DelayTime < -100s\n");
  EXPECT_EQ(delayState.registeredCount, 2);
  dlyRestartCallOrder();
  // Later passes meet the same buffers in the same order.
  out = stdoutOf([] {
    EXPECT_EQ(dlyEvaluateByOrder(1.0, 0.5, 4.0, 2.0), 3.0);  // s = -0.5: initial history
  });
  EXPECT_EQ(out, "");
  out = stdoutOf([] {
    // s = 0.5 + 100 beyond the newest sample: warned, limited to (8, 9).
    EXPECT_EQ(dlyEvaluateByOrder(-100.0, 0.5, 9.0, 10.0), 9.0);
  });
  EXPECT_EQ(out, "Warning: Extrapolation to future 100.5 at time 0.5 \n");
  EXPECT_EQ(delayState.callPosition, 0);  // wrapped after the last buffer
  // Buffer 0 holds two samples: (0, 3) is lost when (1, 5) arrives.
  out = stdoutOf([] {
    EXPECT_EQ(dlyEvaluateByOrder(1.0, 1.0, 5.0, 2.0), 4.0);  // s = 0 < oldest 0.5
  });
  EXPECT_EQ(out, "");  // reads before time 0 are silent, s = 0 too
  out = stdoutOf([] {
    dlyStoreByOrder(0, 2.0, 6.0);           // keeps (1, 5) and (2, 6)
    EXPECT_EQ(dlyReadWarn(0, 2.25), 5.25);  // s = 1.25
    EXPECT_EQ(dlyReadWarn(0, 1.75), 5.0);   // s = 0.75: first interval, limited to 5
  });
  EXPECT_EQ(out, "Warning: Extrapolation to past 0.75 at 1.75 \n");
  clean();
}

TEST(DelayByOrder, DerivativeAndLimits) {
  clean();
  EXPECT_EQ(dlyDerivativeByOrder(0.0, 1.0), 0.0);
  dlyRestartCallOrder();
  EXPECT_DOUBLE_EQ(dlyDerivativeByOrder(0.5, 2.0), 2.0);
  EXPECT_NEAR(dlyDerivativeByOrder(0.5 + 1e-12, 7.0), 2.0, 1e-9);
  clean();
  // The 1001st registration is refused; buffer 0 stays intact.
  for (int k = 0; k < 1000; ++k) ASSERT_EQ(dlyRegisterByOrder(1.0, 2.0, k), k);
  EXPECT_EQ(modelErrorReport([] { dlyRegisterByOrder(1.0, 2.0, 0.0); }),
            "The following error was detected at time: 0\n"
            "Maximum number of delays (maxid) exeeded\n");
  EXPECT_EQ(dlyReadWarn(0, 0.5), 0.0);
  EXPECT_EQ(dlyReadWarn(999, 0.5), 999.0);
  clean();
  EXPECT_EQ(modelErrorReport([] { dlyRegisterByOrder(1.0, 1.0, 0.0); }),
            "The following error was detected at time: 0\n"
            "A delay buffer of 1 samples is too small: it needs at least 2 samples.\n");
  EXPECT_EQ(modelErrorReport([] { dlyReadWarn(0, 0.0); }),
            "The following error was detected at time: 0\n"
            "Delay 0 is not registered by call order (number of registered delays: 0).\n");
  dlyRestartCallOrder();
  EXPECT_EQ(modelErrorReport([] { dlyEvaluateByOrder(1.0, 0.0, 0.0, 2.0); }),
            "The following error was detected at time: 0\n"
            "A delay is called by call order, but no delay was registered in the first "
            "evaluation.\n");
  clean();
}

// The two interfaces never share a buffer.
TEST(DelayInterfaces, IdAndCallOrderKeepTheirOwnBuffers) {
  clean();
  const double id = dlyCreate(0.0, 10.0, 0.0, 1.0);
  EXPECT_EQ(dlyRegisterByOrder(0.0, 10.0, 2.0), 0);
  dlyStoreSample(id, 1.0, 10.0);
  dlyStoreByOrder(0, 1.0, 20.0);
  EXPECT_EQ(dlyReadChecked(id, 0.0, 1.0), 10.0);
  EXPECT_EQ(dlyReadWarn(0, 1.0), 20.0);
  dlyFreeAll();  // the model reset frees the ID buffers only
  EXPECT_EQ(dlyReadWarn(0, 1.0), 20.0);
  clean();
}

}  // namespace
