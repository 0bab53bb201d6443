// Event anticipation of the fixed-step methods, scripted evaluation by
// evaluation: time events and linear indicator crossings within the next
// step shorten it to the event and lengthen the following one; further
// predictions, mixed-sign relation pairs and unevaluated relations do not.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/mdlentry.h"
#include "source/dsblock5/anticipation.h"
#include "source/dsblock5/timeevents.h"

namespace {

RelationMemory relations[3];

// A clean start in mode 2 with every relation evaluated and no time event.
void start() {
  evtAnticipationReset();
  evtAnticipationClearHistories();
  anticipationMode = 2;
  timeEvents.nextTimeEvent = evtNoEventReset;
  for (RelationMemory& r : relations) r = RelationMemory{};
  relations[1].evaluated = relations[2].evaluated = 1;
  anticipationRelations = relations;
}

// One evaluation at t; returns the published scale and, in *F, the scaled
// derivative 1.0 (mode 1 scaling of one state).
double evaluation(double t, std::vector<double> z, double* f = nullptr, int initial = 0) {
  double derivative = 1.0;
  evtAnticipateFixedStep(t, initial, initial, z.data(), static_cast<int>(z.size() / 2), &derivative,
                         f ? 1 : 0);
  if (f) *f = derivative;
  return anticipationScale;
}

constexpr double h = 0.25;  // the step of every script

}  // namespace

TEST(Anticipation, TimeEventWithinTheNextStepSplitsTwoSteps) {
  struct Case {
    double eventAfter;  // the time event, in steps after the second evaluation
    double first, second;
  } cases[] = {{0.5, 0.5, 1.5}, {0.25, 0.25, 1.75}, {2.0, 1.0, 1.0}, {3.0, 1.0, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.eventAfter);
    start();
    timeEvents.nextTimeEvent = h + c.eventAfter * h;
    // Before the step is measured nothing is scaled, even with the event
    // closer than a step.
    double f = 0.0;
    EXPECT_EQ(evaluation(0.0, {}, &f, 1), 1.0);
    EXPECT_EQ(f, 1.0);
    EXPECT_EQ(anticipationStep, 0.0);
    EXPECT_EQ(evaluation(h, {}, &f), c.first);
    EXPECT_EQ(anticipationStep, h);
    EXPECT_EQ(f, c.first);  // mode 1 scales the derivatives alike
    // A repeated evaluation at the same time keeps the decision.
    EXPECT_EQ(evaluation(h, {}), c.first);
    EXPECT_EQ(evaluation(2 * h, {}, &f), c.second);
    EXPECT_EQ(f, c.second);
    // The event lies behind: back to the regular step.
    timeEvents.nextTimeEvent = evtNoEventReset;
    EXPECT_EQ(evaluation(3 * h, {}), 1.0);
  }
}

TEST(Anticipation, LinearCrossingsOfIndicators) {
  // Relation 1 falls from 1.3 to 0.3 in one step (it crosses zero 0.3 steps
  // ahead); relation 2 as given by the case.
  struct Case {
    const char* label;
    double z2before, z2now;  // both indicators of relation 2
    double z1partner;        // the partner of relation 1's first indicator
    int evaluated2;
    double first, second;
  } cases[] = {
      {"crossing at 0.3 steps plus the margin", 5.0, 5.0, 0.3, 1, 0.5, 1.5},
      {"a later crossing at 0.9 switches it off", 1.9, 0.9, 0.3, 1, 1.0, 1.0},
      {"an unevaluated relation takes no part", 1.9, 0.9, 0.3, 0, 0.5, 1.5},
      {"a relation inside its hysteresis band takes no part", 5.0, 5.0, -0.3, 1, 1.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    start();
    relations[2].evaluated = c.evaluated2;
    const double partnerBefore = c.z1partner > 0 ? 1.3 : -1.3;
    EXPECT_EQ(evaluation(0.0, {1.3, partnerBefore, c.z2before, c.z2before}, nullptr, 1), 1.0);
    EXPECT_NEAR(evaluation(h, {0.3, c.z1partner, c.z2now, c.z2now}), c.first, 1e-12);
    EXPECT_NEAR(evaluation(2 * h, {-0.1, c.z1partner, c.z2now, c.z2now}), c.second, 1e-12);
  }
}

TEST(Anticipation, OffWhenNoIndicatorMoves) {
  start();
  EXPECT_EQ(evaluation(0.0, {1.0, 1.0}, nullptr, 1), 1.0);
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(evaluation(k * h, {1.0, 1.0}), 1.0) << k;
}

TEST(Anticipation, ADeceleratingIndicatorIsPredictedByTheParabolaThroughThreePoints) {
  // Relation 1's first indicator falls 12, 7, 3.5, 1 at steps 0..3 (its
  // partner stays 1). At steps 1 and 2 the predicted crossings lie beyond
  // the next step (linear 1.6 and 1.2 steps; at step 2 the parabola gives no
  // real root), so nothing is scaled. At step 3 the parabola through
  // (0, 1), (-1, 3.5), (-2, 7), 1 - 2 s + 0.5 s^2, with its discriminant
  // 4 - (1 + 0.4) * 2 = 1.2 (the indicator was falling one step earlier
  // too), crosses 2 / (2 + sqrt(1.2)) steps ahead, plus the margin 0.04;
  // the straight line would give 0.4 + 0.2.
  start();
  EXPECT_EQ(evaluation(0.0, {12.0, 1.0}, nullptr, 1), 1.0);
  EXPECT_EQ(evaluation(h, {7.0, 1.0}), 1.0);
  EXPECT_EQ(evaluation(2 * h, {3.5, 1.0}), 1.0);
  const double f = 2.0 / (2.0 + std::sqrt(1.2)) + 0.04;
  EXPECT_NEAR(evaluation(3 * h, {1.0, 1.0}), f, 1e-12);
  EXPECT_NEAR(evaluation(4 * h, {-0.5, 1.0}), 2.0 - f, 1e-12);
}
